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

# Every factory preset, byte for byte, in its folder where VST3 hosts on Linux look.
preset_home="$home/.vst3/presets/Pellam Audio/VARNELO"
built_presets=$(cd "$build/presets/vst3" && find . -name '*.vstpreset' | sort)
[ "$(echo "$built_presets" | wc -l)" -ge 12 ] || fail "fewer than 12 built presets: $built_presets"
installed_presets=$(cd "$preset_home" && find . -name '*.vstpreset' | sort) || fail "no $preset_home"
[ "$installed_presets" = "$built_presets" ] || fail "installed presets differ: $installed_presets"
while IFS= read -r preset; do
    cmp -s "$build/presets/vst3/$preset" "$preset_home/$preset" || fail "installed $preset differs"
done <<<"$built_presets"

# A second install replaces the bundles as a whole: nothing of the older copy survives. It replaces
# a changed factory preset, and keeps a preset the user saved beside them.
touch "$home/.vst3/VARNELO.vst3/stale" "$home/.lv2/VARNELO.lv2/stale"
first_preset=$(echo "$built_presets" | head -n 1)
echo damaged >"$preset_home/$first_preset"
echo mine >"$preset_home/My Own.vstpreset"
"$source_dir/scripts/install" "$build" >"$home/log" 2>&1 || fail "second install: $(cat "$home/log")"
[ ! -e "$home/.vst3/VARNELO.vst3/stale" ] && [ ! -e "$home/.lv2/VARNELO.lv2/stale" ] || fail "stale file kept"
[ -z "$(compgen -G "$home/.vst3/*.installing")" ] || fail "temporary copy left behind"
cmp -s "$build/presets/vst3/$first_preset" "$preset_home/$first_preset" || fail "factory preset not replaced"
[ "$(cat "$preset_home/My Own.vstpreset")" = mine ] || fail "user preset not kept"
[ -z "$(find "$preset_home" -name '*.installing')" ] || fail "temporary preset left behind"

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
