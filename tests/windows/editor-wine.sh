#!/usr/bin/env bash
# Opens the installed Windows plug-in's editor under Wine in a window of the VST3 test host's own, as a Windows DAW
# does, and checks what it paints (EditorView.cpp). With a Linux build, its screenshot tool first draws the same
# panel, whose pictures the captures must resemble region by region. Captures and pictures stay in CAPTURES.
# Usage: editor-wine.sh PREFIX HOST_EXE PLUGIN_DLL CLASSES CAPTURES [LINUX_BUILD]
set -uo pipefail
[ $# -ge 5 ] || { echo "editor-wine: usage: editor-wine.sh PREFIX HOST_EXE PLUGIN_DLL CLASSES CAPTURES [LINUX_BUILD]" >&2; exit 2; }
source "$(dirname "$0")/wine-session.sh"
wine_start "$1"
host=$2 plugin=$3 classes=$4 captures=$5 linux_build=${6:-}

if ! cmp -s "$(wine_bundle)/Contents/x86_64-win/VARNELO.vst3" "$plugin"; then
    echo "FAIL the installed library is not this build's plug-in (run the installer test first)"
    echo "0 passed, 1 failed"
    exit 1
fi
echo "ok   the installed library is this build's plug-in byte for byte"

mkdir -p "$captures"
rm -rf "$captures"/*.png "$captures/linux"

reference=()
if [ -n "$linux_build" ]; then
    screenshot="$linux_build/tools/screenshot/varnelo-screenshot"
    if [ ! -x "$screenshot" ]; then
        echo "FAIL no varnelo-screenshot in $linux_build: build the Linux tree first"
        exit 1
    fi
    # The Linux editor drawn on this session's own display, at the two sizes the Windows view is captured at.
    timeout 120 "$screenshot" --out "$captures/linux" --mode photographic --scale 1,1.5 >/dev/null || {
        echo "FAIL the Linux screenshot tool did not draw the panel"; exit 1; }
    reference=(--reference "$(winepath -w "$captures/linux")")
else
    echo "note: no Linux build given; the captures are not compared with the Linux editor's pictures"
fi

echo "--- the Windows plug-in's editor under Wine, loaded from the installed place"
start=$(date +%s%N)
timeout 300 wine "$host" 'C:\Program Files\Common Files\VST3\VARNELO.vst3\Contents\x86_64-win\VARNELO.vst3' \
    --classes "$classes" --editor "$(winepath -w "$captures")" "${reference[@]}"
status=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
printf '     the host ran %d.%03d s under Wine\n' $((elapsed / 1000)) $((elapsed % 1000))
exit $status
