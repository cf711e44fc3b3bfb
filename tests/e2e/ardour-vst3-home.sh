#!/usr/bin/env bash
# A scratch home in which Ardour's headless Lua session finds the built VST3: scripts/install puts the
# bundle and the factory presets in HOME/.vst3, and Ardour's scanner records the bundle. Prints the Lua
# session host to run (ardour<N>-lua). Shared by the Ardour VST3 tests.
# Usage: ardour-vst3-home.sh SOURCE_DIR BUILD_DIR HOME
set -euo pipefail
source_dir=$1 build=$2 home=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

scanner=$(compgen -G "/usr/lib/ardour*/ardour-vst3-scanner" | sort | tail -n 1) || true
lua=$(compgen -c ardour | grep -E '^ardour[0-9]+-lua$' | sort -V | tail -n 1) || true
[ -n "$scanner" ] || fail "no ardour-vst3-scanner (Debian package ardour)"
[ -n "$lua" ] || fail "no ardour<N>-lua (Debian package ardour)"

HOME=$home "$source_dir/scripts/install" "$build" >"$home/install.log" 2>&1 || fail "install: $(cat "$home/install.log")"
# Ardour's scanner stamps its cache record with the module's time in whole seconds, and Ardour then
# takes a module modified within that second for newer than the record, and skips it. An installed
# bundle is older than its first scan; here it is set one second back.
find "$home/.vst3/VARNELO.vst3" -exec touch -d "@$(($(date +%s) - 1))" {} +
HOME=$home LD_LIBRARY_PATH=$(dirname "$scanner") timeout 120 "$scanner" --force "$home/.vst3/VARNELO.vst3" \
    >"$home/scan.log" 2>&1 || fail "scan: $(tail -n 5 "$home/scan.log")"
echo "$lua"
