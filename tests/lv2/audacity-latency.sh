#!/usr/bin/env bash
# Measures how Debian's Audacity applies the LV2 plug-in, headless: Audacity under a private Xvfb display,
# driven through its mod-script-pipe module, imports a stereo file (48 kHz, then 44.1 kHz) with an impulse
# at frame 1000 and another 50 frames before the end, applies VARNELO to the whole selection with its
# defaults and exports the result. It prints how late the first impulse comes out against the latency the
# plug-in reports (a compensating host leaves only the tape filters' own sample or so) and whether the
# last one survives.
# A manual measurement for the README's "Linux hosts" table, not a ctest test: it needs the
# `audacity` package, which scripts/setup does not install (apt-get install audacity), and takes about
# 20 s.
#   tests/lv2/audacity-latency.sh [BUILD_DIR]
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
bundles="$build/VARNELO_artefacts/Release/LV2"
[[ -f "$bundles/VARNELO.lv2/manifest.ttl" ]] || { echo "no LV2 bundle in $bundles" >&2; exit 2; }
command -v audacity >/dev/null || { echo "audacity is not installed (apt-get install audacity)" >&2; exit 2; }

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    rm -f "/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)"
    rm -rf "$work"
}
trap cleanup EXIT

# The module is enabled in Audacity's own settings; it records the module's date on the first start and
# asks again, so the first start only writes the settings.
mkdir -p "$work/home/.audacity-data"
settings="$work/home/.audacity-data/audacity.cfg"
printf '[Module]\nmod-script-pipe=1\n[ModulePath]\nmod-script-pipe=/usr/lib/audacity/modules/mod-script-pipe.so\n' >"$settings"

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
start_audacity() {
    HOME="$work/home" DISPLAY="$display" LV2_PATH="$bundles" audacity >/dev/null 2>&1 &
    pids+=($!)
}
start_audacity
sleep 10
kill "${pids[-1]}"
for _ in $(seq 20); do
    grep -q '^\[ModuleDateTime\]' "$settings" && break
    sleep 0.5
done
kill -9 "${pids[-1]}" 2>/dev/null || true
sed -i 's/^mod-script-pipe=[0-9]$/mod-script-pipe=1/' "$settings"
rm -f "/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)"
start_audacity
for _ in $(seq 120); do
    [[ -p "/tmp/audacity_script_pipe.to.$(id -u)" ]] && break
    sleep 0.5
done

python3 - "$work" <<'EOF'
import math, os, struct, sys, wave
work = sys.argv[1]
uid = os.getuid()
to = open(f"/tmp/audacity_script_pipe.to.{uid}", "w")
answers = open(f"/tmp/audacity_script_pipe.from.{uid}")
def command(text):
    to.write(text + "\n"); to.flush()
    reply = ""
    while not reply.rstrip().endswith(("finished: OK", "finished: Failed!")):
        line = answers.readline()
        if not line:
            break
        reply += line
    answers.readline()
    if not reply.rstrip().endswith("OK"):
        sys.exit(f"Audacity refused {text}: {reply.strip()}")

for rate in (48000, 44100):
    frames = rate
    impulse = os.path.join(work, f"impulse-{rate}.wav")
    out = os.path.join(work, f"applied-{rate}.wav")
    with wave.open(impulse, "wb") as w:
        w.setnchannels(2); w.setsampwidth(3); w.setframerate(rate)
        data = bytearray(6 * frames)
        for at, level in ((1000, 0.5), (frames - 50, 0.25)):
            sample = struct.pack("<i", int(level * 8388607))[:3]
            data[6 * at:6 * at + 6] = sample + sample
        w.writeframes(bytes(data))
    for text in ("SelectAll:", "RemoveTracks:", f"SetProject: Rate={rate}", f"Import2: Filename={impulse}",
                 "SelectAll:", "Varnelo:", f"Export2: Filename={out} NumChannels=2"):
        command(text)

    with wave.open(out) as w:
        n, width, raw, got = w.getnframes(), w.getsampwidth(), w.readframes(w.getnframes()), w.getframerate()
    def level(i):
        chunk = raw[i * 2 * width:i * 2 * width + width]
        return abs(int.from_bytes(chunk, "little", signed=True)) / float(1 << (8 * width - 1))
    peak = max(range(n // 2), key=level)
    reported = math.ceil(0.00065 * rate) + 59
    last = any(level(i) > 0.05 for i in range(n // 2, n))
    print(f"{got} Hz: {n} of {frames} frames out; the impulse at frame 1000 peaks {peak - 1000} frames later "
          f"(the plug-in reports {reported}: {peak - 1000 - reported} left if the host compensated it); "
          f"the impulse 50 frames before the end is " + ("kept" if last else "lost"))
EOF
