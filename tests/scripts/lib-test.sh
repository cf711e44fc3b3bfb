#!/usr/bin/env bash
# The scripts' shared library (scripts/lib.sh), through small scripts that source it as scripts/ does:
# the options each kind of declaration takes, the errors a wrong command line gets (status 2, the
# script's name), paths as the caller typed them, and this machine's Debian archive as its apt setup
# names it. Usage: lib-test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failures=0

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
mkdir "$probe/scripts" "$probe/elsewhere"
cp "$source_dir/scripts/lib.sh" "$probe/scripts/"
cat >"$probe/scripts/lenient" <<'EOF'
#!/usr/bin/env bash
out=""
fix=0
rest=()
source "$(dirname "$0")/lib.sh"
parse_options "--out-dir out folder" "--fix fix=1" "* rest" -- "$@"
echo "out=$out fix=$fix rest=${rest[*]-} here=$(pwd)"
EOF
cat >"$probe/scripts/strict" <<'EOF'
#!/usr/bin/env bash
out=""
source "$(dirname "$0")/lib.sh"
parse_options "--out-dir out folder" -- "$@"
echo "out=$(in_caller "${out:-default}")"
EOF
chmod +x "$probe/scripts/lenient" "$probe/scripts/strict"

# expect STATUS OUTPUT COMMAND...: the command's exit status and its output (stdout and stderr together).
expect() {
    local status=$1 output=$2
    shift 2
    local got got_status
    got=$(cd "$probe/elsewhere" && "$@" 2>&1)
    got_status=$?
    if [ "$got_status" != "$status" ] || [ "$got" != "$output" ]; then
        echo "FAIL: $*"
        echo "  expected status $status, output: $output"
        echo "  got      status $got_status, output: $got"
        failures=$((failures + 1))
    fi
}

lenient=$probe/scripts/lenient
strict=$probe/scripts/strict
expect 0 "out= fix=0 rest= here=$probe" "$lenient"
expect 0 "out=a b fix=1 rest=x --set y z here=$probe" "$lenient" --out-dir "a b" x --fix --set "y z"
expect 0 "out=last fix=0 rest= here=$probe" "$lenient" --out-dir first --out-dir last
expect 2 "lenient: --out-dir needs a folder" "$lenient" --fix --out-dir
expect 2 "strict: unknown option '--fix'" "$strict" --fix
expect 2 "strict: unknown option 'extra'" "$strict" --out-dir x extra
expect 0 "out=$probe/elsewhere/sub/dir" "$strict" --out-dir sub/dir
expect 0 "out=/abs" "$strict" --out-dir /abs
expect 0 "out=$probe/elsewhere/default" "$strict"

# The archive: a URI and a keyring that exists, from the machine's own apt configuration.
archive=$(bash -c 'source "$1/scripts/lib.sh" && debian_archive' archive "$source_dir")
read -r uri keyring <<<"$archive"
if [[ ! "$uri" =~ ^[a-z+]+:// ]] || [ ! -f "$keyring" ]; then
    echo "FAIL: debian_archive printed '$archive'"
    failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "scripts/lib.sh: all checks passed"
exit $((failures > 0))
