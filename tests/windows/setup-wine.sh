#!/usr/bin/env bash
# Runs the real Varnelo.Setup.exe under Wine and answers its message boxes with key presses, as a user would:
# Cancel and a closed box leave nothing behind, a first install and a second one write the payload byte for
# byte, and the boxes say what they must. The last run leaves the plug-in installed for the host test.
# Usage: setup-wine.sh PREFIX SETUP_EXE PAYLOAD
set -uo pipefail
[ $# -eq 3 ] || { echo "setup-wine: usage: setup-wine.sh PREFIX SETUP_EXE PAYLOAD" >&2; exit 2; }
source "$(dirname "$0")/wine-session.sh"
wine_start "$1"
setup=$2 payload=$3

bundle=$(wine_bundle)
target="$bundle/Contents/x86_64-win/VARNELO.vst3"

passed=0 failed=0
check() { # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok   $what"; passed=$((passed + 1)); else echo "FAIL $what"; failed=$((failed + 1)); fi
}

# The texts as Wine's message-box trace prints them: escaped, quoted, prefixed with L.
bundle_win='C:\\Program Files\\Common Files\\VST3\\VARNELO.vst3'
confirm_first="L\"This installs the VARNELO quarter-inch tape machine plug-in (VST3, 64-bit) to:\\n\\n$bundle_win\\n\\nClose your DAW before continuing.\\n\\nInstall now?\""
confirm_again="L\"This installs the VARNELO quarter-inch tape machine plug-in (VST3, 64-bit) to:\\n\\n$bundle_win\\n\\nAn earlier VARNELO is installed there and will be replaced.\\n\\nClose your DAW before continuing.\\n\\nInstall now?\""
success="L\"VARNELO is installed.\\n\\nOpen your DAW and rescan plug-ins if it doesn't appear: it's listed as Pellam Audio > VARNELO under VST3 effects.\\n\\nTo uninstall, delete the folder:\\n$bundle_win\""

folder_failed="L\"Couldn't create the folder:\\n\\n$bundle_win\\\\Contents\\\\x86_64-win\\n\\nRun the installer as administrator.\""

# Waits up to 30 s for a window captioned exactly "VARNELO Setup", gives it the focus and presses KEY, then
# waits until the box has gone.
answer() { # KEY
    local window="" i
    for i in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^VARNELO Setup$' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "     no \"VARNELO Setup\" box appeared" >&2; return 1; }
    sleep 0.3 # the box takes its focus after it is mapped
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key --clearmodifiers "$1"
    for i in $(seq 300); do
        xdotool search --onlyvisible --name '^VARNELO Setup$' 2>/dev/null | grep -qx "$window" || return 0
        sleep 0.1
    done
    echo "     the box did not close after $1" >&2
    return 1
}

# run KEY...: starts the installer, answers its boxes in turn, and leaves its exit code in $code and the
# texts of its boxes, one per line, in $texts.
run() {
    local pid answered=1
    WINEDEBUG=-all,+msgbox timeout 120 wine "$setup" 2>"$wine_work/trace" &
    pid=$!
    for key in "$@"; do answer "$key" || { answered=0; break; }; done
    if [ $answered = 0 ]; then kill "$pid" 2>/dev/null; wineserver -k 2>/dev/null; fi
    wait "$pid"
    code=$?
    texts=$(sed -n 's/^.*trace:msgbox:MSGBOX_OnInit //p' "$wine_work/trace")
    [ $answered = 1 ]
}

rm -rf "$bundle"
check "cancel: the confirmation box answers Escape" run Escape
check "cancel: exit code 0 ($code)" test "$code" = 0
check "cancel: one box, the first-install confirmation" test "$texts" = "$confirm_first"
check "cancel: no folder created" test ! -e "$bundle"

check "closed box: Alt+F4 closes the confirmation" run alt+F4
check "closed box: exit code 0 ($code)" test "$code" = 0
check "closed box: no folder created" test ! -e "$bundle"

# A file where the bundle folder belongs: the folder cannot be made, and the program must say so and fail.
mkdir -p "$(dirname "$bundle")"
printf 'not a folder' >"$bundle"
check "folder in the way: OK, then OK on the error box" run Return Return
check "folder in the way: exit code 1 ($code)" test "$code" = 1
check "folder in the way: the folder message names the architecture folder" \
    test "$texts" = "$confirm_first"$'\n'"$folder_failed"
rm -f "$bundle"

check "first install: OK, then OK on the success box" run Return Return
check "first install: exit code 0 ($code)" test "$code" = 0
check "first install: confirmation without the earlier-installation sentence, then success" \
    test "$texts" = "$confirm_first"$'\n'"$success"
check "first install: the installed library is the payload byte for byte" cmp -s "$target" "$payload"
check "first install: no .new file remains" test ! -e "$target.new"
check "first install: nothing else in the bundle" \
    test "$(cd "$bundle" && find . | sort | tr '\n' ' ')" = ". ./Contents ./Contents/x86_64-win ./Contents/x86_64-win/VARNELO.vst3 "

printf 'an earlier library' >"$target"
check "second install: OK, then OK on the success box" run Return Return
check "second install: exit code 0 ($code)" test "$code" = 0
check "second install: confirmation with the earlier-installation sentence, then success" \
    test "$texts" = "$confirm_again"$'\n'"$success"
check "second install: the earlier library is replaced by the payload" cmp -s "$target" "$payload"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
