#!/usr/bin/env bash
# Ardour, a second VST3 host written independently of the framework, lists the factory presets that
# scripts/install put in ~/.vst3/presets/Pellam Audio/VARNELO/. Its scanner records the installed
# bundle, then its headless Lua session creates the plug-in and asks for the presets it found for it.
# Usage: ardour-presets-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
fail() { echo "FAIL: $*" >&2; exit 1; }

lua=$(bash "$source_dir/tests/e2e/ardour-vst3-home.sh" "$source_dir" "$build" "$home")

cat >"$home/presets.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local session = create_session ("$home/session", "presets", 48000)
assert (session, "no session")
local processor = ARDOUR.LuaAPI.new_plugin (session, "VARNELO", ARDOUR.PluginType.VST3, "")
assert (not processor:isnil (), "Ardour did not find VARNELO")
for preset in processor:to_insert ():plugin (0):get_info ():get_presets (false):iter () do
  print ("preset|" .. preset.label .. "|" .. preset.uri)
end
print ("presets listed")
close_session ()
LUA
timeout 300 "$lua" "$home/presets.lua" >"$home/out" 2>&1 || true
grep -q "^presets listed" "$home/out" || fail "the Lua session did not finish: $(grep -v '^\[INFO\]' "$home/out" | tail -n 5)"

expected=$(cd "$build/presets/vst3" && ls -1 -- *.vstpreset | sed 's/\.vstpreset$//' | sort)
listed=$(grep '^preset|' "$home/out" | cut -d'|' -f2 | sort)
[ "$(echo "$expected" | wc -l)" -ge 12 ] || fail "fewer than 12 built presets"
[ "$listed" = "$expected" ] || fail "Ardour lists: [$listed] instead of [$expected]"
# Each as a preset file of this plug-in's component class.
while IFS='|' read -r _ label uri; do
    [ "$uri" = "VST3-S:ABCDEF019182FAEB506C6C6D56726E31:$label" ] || fail "unexpected preset URI $uri"
done < <(grep '^preset|' "$home/out")

echo "ardour presets: $(echo "$listed" | wc -l) listed"
