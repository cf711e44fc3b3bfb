#!/usr/bin/env bash
# scripts/install into a scratch home, then the demo rendered through the installed bundle as
# scripts/demo renders it. Usage: install-test.sh SOURCE_DIR BUILD_DIR RENDERER
set -euo pipefail
source_dir=$1 build=$2 render=$3

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
fail() { echo "FAIL: $*" >&2; exit 1; }

"$source_dir/scripts/install" "$build" >"$home/log" 2>&1 || fail "install: $(cat "$home/log")"
library=$(compgen -G "$home/.vst3/VARNELO.vst3/Contents/*/VARNELO.so" | head -n 1) || true
[ -n "$library" ] || fail "no VARNELO.so under ~/.vst3/VARNELO.vst3"
built=$(compgen -G "$build/VARNELO_artefacts/*/VST3/VARNELO.vst3/Contents/*/VARNELO.so" | head -n 1)
cmp -s "$library" "$built" || fail "installed library differs from $built"
built_lv2=$(compgen -G "$build/VARNELO_artefacts/*/LV2/VARNELO.lv2" | head -n 1)
for file in manifest.ttl VARNELO.ttl VARNELO.so; do
    cmp -s "$home/.lv2/VARNELO.lv2/$file" "$built_lv2/$file" \
        || fail "~/.lv2/VARNELO.lv2/$file missing or not the built one"
done

# A second install replaces the bundles as a whole: nothing of the older copy survives.
touch "$home/.vst3/VARNELO.vst3/stale" "$home/.lv2/VARNELO.lv2/stale"
"$source_dir/scripts/install" "$build" >"$home/log" 2>&1 || fail "second install: $(cat "$home/log")"
[ ! -e "$home/.vst3/VARNELO.vst3/stale" ] && [ ! -e "$home/.lv2/VARNELO.lv2/stale" ] || fail "stale file kept"
[ -z "$(compgen -G "$home/.vst3/*.installing")" ] || fail "temporary copy left behind"

# The installed bundle is a working plug-in.
"$render" --plugin "$home/.vst3/VARNELO.vst3" --out-dir "$home" >"$home/summary" 2>&1 || fail "render: $(cat "$home/summary")"
grep -q "VARNELO ($home/.vst3/VARNELO.vst3)" "$home/summary" || fail "render did not use the installed bundle"
[ -s "$home/varnelo-demo-processed.wav" ] || fail "no processed demo file"

# A build folder without bundles is refused in one line, with a non-zero exit.
mkdir "$home/empty-build"
if "$source_dir/scripts/install" "$home/empty-build" >"$home/out" 2>"$home/err"; then fail "installed from an empty build"; fi
[ "$(wc -l <"$home/err")" -eq 1 ] || fail "expected one line of error, got: $(cat "$home/err")"
grep -q "no built VARNELO.vst3" "$home/err" || fail "unclear error: $(cat "$home/err")"

echo "install: all checks passed"
