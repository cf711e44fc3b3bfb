# Sourced by the Wine tests: a private X display (Wine's message boxes need one: without a display they return
# 0 at once) and the build's private Wine prefix, created on first use. Everything started here is stopped
# when the test exits, however it exits. A test that cannot start Wine at all exits with 77, which ctest
# reports as skipped.

wine_skip() {
    echo "SKIP: $*"
    exit 77
}

wine_stop() {
    if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null; then
        wineserver -k 2>/dev/null
        timeout 30 wineserver -w 2>/dev/null
    fi
    if [ -n "${wine_xvfb_pid:-}" ]; then
        kill "$wine_xvfb_pid" 2>/dev/null
        wait "$wine_xvfb_pid" 2>/dev/null
    fi
    [ -n "${wine_work:-}" ] && rm -rf "$wine_work"
    return 0
}

# wine_start PREFIX: sets DISPLAY, WINEPREFIX and wine_work (a scratch folder removed on exit).
wine_start() {
    command -v wine >/dev/null || wine_skip "wine is not installed (scripts/setup installs it)"
    command -v Xvfb >/dev/null || wine_skip "Xvfb is not installed (scripts/setup installs it)"
    command -v xdotool >/dev/null || wine_skip "xdotool is not installed (scripts/setup installs it)"

    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko: their download prompts would block a fresh prefix.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    wine_work=$(mktemp -d)
    trap wine_stop EXIT
    trap 'exit 130' INT TERM

    # Xvfb picks a free display number itself and reports it: no race with other displays on the machine. The
    # screen holds the editor's largest window (2040 x 880) whole, so that captures of it have no part off screen.
    Xvfb -displayfd 3 -screen 0 2048x1152x24 -nolisten tcp 3>"$wine_work/display" >"$wine_work/xvfb.log" 2>&1 &
    wine_xvfb_pid=$!
    local waited=0
    while [ ! -s "$wine_work/display" ]; do
        kill -0 "$wine_xvfb_pid" 2>/dev/null || wine_skip "Xvfb did not start: $(tail -1 "$wine_work/xvfb.log")"
        [ $waited -lt 100 ] || wine_skip "Xvfb did not report a display within 10 s"
        sleep 0.1
        waited=$((waited + 1))
    done
    export DISPLAY=":$(head -1 "$wine_work/display")"

    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the Wine prefix $WINEPREFIX"
        mkdir -p "$(dirname "$WINEPREFIX")"
        # The registry files appear when the server has written them out, after the last process ended.
        timeout 300 wine wineboot -i >"$wine_work/wineboot.log" 2>&1
        timeout 120 wineserver -w
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            tail -5 "$wine_work/wineboot.log"
            rm -rf "$WINEPREFIX"
            wine_skip "Wine cannot start here"
        fi
    fi
}

# The bundle as the installer writes it, seen from the Linux side.
wine_bundle() {
    echo "$WINEPREFIX/drive_c/Program Files/Common Files/VST3/VARNELO.vst3"
}
