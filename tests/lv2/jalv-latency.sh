#!/usr/bin/env bash
# Measures what Debian's jalv tells JACK about the LV2 plug-in's latency: a private JACK server on the dummy
# driver (48 kHz, 256-frame periods, so 256 frames of capture and 512 of playback latency), jalv running the
# stereo plug-in with Input at +6 dB, the plug-in between the dummy capture and playback ports, then every
# port's latency ranges as jack_lsp reads them. A host that hands on the 91 samples correctly shows a
# capture latency of 256 + 91 on the plug-in's outputs and a playback latency of 512 + 91 on its inputs.
# A manual measurement for the README's "Linux hosts" table, not a ctest test: it needs the `jalv`
# and `jackd2` packages, which scripts/setup does not install, and takes about 5 s.
#   tests/lv2/jalv-latency.sh [BUILD_DIR]
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
bundles="$build/VARNELO_artefacts/Release/LV2"
[[ -f "$bundles/VARNELO.lv2/manifest.ttl" ]] || { echo "no LV2 bundle in $bundles" >&2; exit 2; }
for tool in jackd jalv jack_lsp jack_connect; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (apt-get install jalv jackd2)" >&2; exit 2; }
done

export JACK_DEFAULT_SERVER="varnelo-jalv-$$" JACK_NO_AUDIO_RESERVATION=1
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
pids+=($!)
sleep 1
# jalv's console reads commands from its standard input and ends at its end: keep it open.
sleep 30 | LV2_PATH="$bundles" jalv -n varnelo -c input=6 https://pellam-audio.com/plugins/varnelo >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 40); do
    jack_lsp 2>/dev/null | grep -q '^varnelo:out_r$' && break
    sleep 0.25
done
jack_connect system:capture_1 varnelo:in_l
jack_connect system:capture_2 varnelo:in_r
jack_connect varnelo:out_l system:playback_1
jack_connect varnelo:out_r system:playback_2
sleep 0.5
jack_lsp -l | grep -A2 -E '^(system:capture_1|system:playback_1|varnelo:.*)$'
