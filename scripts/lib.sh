# What the scripts in this folder share: option parsing, the one way to configure a build tree, and
# fetching Debian source packages through apt without touching the machine's own apt setup.
# Sourced by the scripts (`source "$(dirname "$0")/lib.sh"`), never run. After sourcing, the working
# folder is the source tree ($root), `caller` the folder the script was started in, `script` the calling
# script's name and `jobs` the number of cores.
set -euo pipefail

script=$(basename "$0")
caller=$(pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
jobs=$(nproc)
# Tests that run once, in the main build: a render past 4 GiB takes a minute and 4.3 GB of disk, and
# what it proves (the file writer) is the same against either framework and with or without sanitizers.
once_only_tests='^RenderEdges\.RendersAnInputPastTwoGiBIntoAWavPastFourGiB$'

# Stops the script: usage_error for a wrong command line (status 2), fail for anything else (status 1).
usage_error() {
    echo "$script: $*" >&2
    exit 2
}
fail() {
    echo "$script: $*" >&2
    exit 1
}

# parse_options SPEC... -- ARGUMENTS...
# Each SPEC is one word list:
#   "--name VAR NOUN"     an option that takes a value into $VAR ("--name needs a NOUN" when it is missing)
#   "--name VAR=VALUE"    a flag that sets $VAR to VALUE
#   "* ARRAY"             every other argument is appended to the array ARRAY, in order
# Without a "* ARRAY" spec, any other argument is an unknown option.
parse_options() {
    # Locals carry a prefix, so that no variable the caller names is hidden by one of them.
    local -a _specs=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        _specs+=("$1")
        shift
    done
    [ $# -gt 0 ] || fail "parse_options: no '--' before the arguments"
    shift

    local _spec _name _target _noun _rest="" _matched
    for _spec in "${_specs[@]}"; do
        read -r _name _target _noun <<<"$_spec"
        [ "$_name" != "*" ] || _rest=$_target
    done

    while [ $# -gt 0 ]; do
        _matched=0
        for _spec in "${_specs[@]}"; do
            read -r _name _target _noun <<<"$_spec"
            [ "$_name" = "$1" ] || continue
            if [[ "$_target" == *=* ]]; then
                printf -v "${_target%%=*}" '%s' "${_target#*=}"
            else
                [ $# -ge 2 ] || usage_error "$1 needs a ${_noun:-value}"
                printf -v "$_target" '%s' "$2"
                shift
            fi
            _matched=1
            break
        done
        if [ "$_matched" = 0 ]; then
            [ -n "$_rest" ] || usage_error "unknown option '$1'"
            eval "$_rest+=(\"\$1\")"
        fi
        shift
    done
}

# in_caller PATH: PATH made absolute as seen from the folder the script was started in, so that options
# name files as the user typed them although the scripts work from the source tree.
in_caller() {
    (cd "$caller" && realpath -m -- "$1")
}

# configure BUILD_DIR [CMAKE_ARGUMENTS...]: the project's Release tree in BUILD_DIR, built with Ninja.
configure() {
    local build=$1
    shift
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

# --- Debian source packages --------------------------------------------------------------------------------
# The machine's own Debian archive, as its apt configuration names it: prints "URI KEYRING" of the first
# source for the machine's release (its plain suite, not -security or -updates), read from the deb822 files
# in /etc/apt/sources.list.d and the one-line /etc/apt/sources.list. No archive host is written here.
debian_archive() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || fail "cannot tell this machine's Debian release from /etc/os-release"
    local found
    found=$(
        {
            for file in /etc/apt/sources.list.d/*.sources; do
                [ -f "$file" ] || continue
                # One line per deb822 stanza: "Types|URIs|Suites|Signed-By".
                awk 'BEGIN { IGNORECASE = 1 }
                     function flush() { if (uris != "") print types "|" uris "|" suites "|" key; types = uris = suites = key = "" }
                     /^[ \t]*$/ { flush(); next }
                     /^#/ { next }
                     /^Types:/ { sub(/^[^:]*:[ \t]*/, ""); types = $0 }
                     /^URIs:/ { sub(/^[^:]*:[ \t]*/, ""); uris = $0 }
                     /^Suites:/ { sub(/^[^:]*:[ \t]*/, ""); suites = $0 }
                     /^Signed-By:/ { sub(/^[^:]*:[ \t]*/, ""); key = $0 }
                     END { flush() }' "$file"
            done
            for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
                [ -f "$file" ] || continue
                # "deb [options] URI suite components...": the same four fields.
                sed -n 's/^[ \t]*\(deb\)[ \t]\+\(\[[^]]*\]\)\?[ \t]*\([^ \t]\+\)[ \t]\+\([^ \t]\+\).*/\1|\3|\4|\2/p' "$file" |
                    sed 's/|\[.*signed-by=\([^] \t]*\).*\]$/|\1/; s/|\[.*\]$/|/'
            done
        } | awk -F'|' -v release="$codename" '
            $1 ~ /(^| )deb( |$)/ {
                n = split($3, suites, " ")
                for (i = 1; i <= n; i++) if (suites[i] == release) { split($2, uris, " "); print uris[1] " " $4; exit }
            }')
    [ -n "$found" ] || fail "no apt source for Debian $codename found in /etc/apt; the source packages come from it"
    local uri key
    read -r uri key <<<"$found"
    echo "$uri ${key:-/usr/share/keyrings/debian-archive-keyring.gpg}"
}

# debian_apt_setup DIR SUITE: a private apt setup in DIR whose only source is the deb-src entry of Debian's
# SUITE (main) on the machine's own archive; sets the array apt_options for apt-get to use it. The
# machine's apt lists and caches stay untouched.
debian_apt_setup() {
    local dir=$1 suite=$2 uri key
    read -r uri key < <(debian_archive)
    mkdir -p "$dir/sources" "$dir/lists/partial" "$dir/cache/archives/partial"
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$uri" "$suite" "$key" \
        >"$dir/sources/debian-$suite.sources"
    apt_options=(-o "Dir::Etc::SourceList=/dev/null"
                 -o "Dir::Etc::SourceParts=$dir/sources"
                 -o "Dir::State::Lists=$dir/lists"
                 -o "Dir::Cache=$dir/cache"
                 -o "APT::Sandbox::User=root")
    apt-get "${apt_options[@]}" -qq update
}

# fetch_debian_sources APT_DIR SUITE DEST [apt-get source options] PACKAGE=VERSION...: the pinned source
# packages of Debian's SUITE, fetched into DEST (unpacked with their patches applied, unless an option such
# as --download-only says otherwise). Stops the script with apt's output when a pin is not in the archive.
fetch_debian_sources() {
    local apt_dir=$1 suite=$2 dest=$3
    shift 3
    debian_apt_setup "$apt_dir" "$suite"
    mkdir -p "$dest"
    (cd "$dest" && apt-get "${apt_options[@]}" -qq source "$@") >"$dest/apt-source.log" 2>&1 \
        || { cat "$dest/apt-source.log" >&2; fail "could not fetch the source packages $* from Debian $suite"; }
}

# --- JUCE 8 ---------------------------------------------------------------------------------------------------
# The JUCE 8 that the test suite checks the sources against besides Debian 12's 7.0.5: the next Debian
# release's source package, built by scripts/build-juce8 into a cache folder outside the source tree.
juce8_suite=trixie
juce8_package=juce=8.0.6+ds-2
juce8_prefix=${VARNELO_JUCE8_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/varnelo/juce-8.0.6}
