#!/usr/bin/env bash
# Loads the installed Windows plug-in under Wine with the VST3 test host, and compares its audio with the Linux
# build's output for the same input and settings.
# Usage: plugin-wine.sh PREFIX HOST_EXE PLUGIN_DLL CLASSES [LINUX_BUILD]
#   LINUX_BUILD  a Linux build folder of this tree (with its vst3-host and VST3 plug-in): the audio reference
set -uo pipefail
[ $# -ge 4 ] || { echo "plugin-wine: usage: plugin-wine.sh PREFIX HOST_EXE PLUGIN_DLL CLASSES [LINUX_BUILD]" >&2; exit 2; }
source "$(dirname "$0")/wine-session.sh"
wine_start "$1"
host=$2 plugin=$3 classes=$4 linux_build=${5:-}

installed="$(wine_bundle)/Contents/x86_64-win/VARNELO.vst3"
if ! cmp -s "$installed" "$plugin"; then
    echo "FAIL the installed library is not this build's plug-in (run the installer test first)"
    echo "0 passed, 1 failed"
    exit 1
fi
echo "ok   the installed library is this build's plug-in byte for byte"

compare=()
if [ -n "$linux_build" ]; then
    linux_host="$linux_build/tests/windows/vst3-host"
    linux_plugin=$(find "$linux_build" -path '*/VST3/VARNELO.vst3/Contents/*-linux/VARNELO.so' -print -quit)
    if [ ! -x "$linux_host" ] || [ -z "$linux_plugin" ]; then
        echo "FAIL no vst3-host and Linux VARNELO.vst3 in $linux_build: build the Linux tree first"
        exit 1
    fi
    echo "--- Linux reference: $linux_plugin"
    timeout 120 "$linux_host" "$linux_plugin" --classes "$classes" --write "$wine_work/linux.f32" || {
        echo "FAIL the Linux plug-in did not pass the host's checks"; exit 1; }
    compare=(--compare "$(winepath -w "$wine_work/linux.f32")")
else
    echo "note: no Linux build given; the Windows output is not compared with the Linux one"
fi

echo "--- Windows plug-in under Wine, loaded from the installed place"
timeout 300 wine "$host" 'C:\Program Files\Common Files\VST3\VARNELO.vst3\Contents\x86_64-win\VARNELO.vst3' \
    --classes "$classes" "${compare[@]}"
