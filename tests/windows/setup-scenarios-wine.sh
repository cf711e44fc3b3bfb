#!/usr/bin/env bash
# Runs SetupScenarios.exe under Wine: the installer's logic with the real Win32 operations and scripted
# message boxes (locked target, missing and empty payload, folder in the way).
# Usage: setup-scenarios-wine.sh PREFIX SETUP_SCENARIOS_EXE SETUP_EXE PAYLOAD EMPTY_PAYLOAD_DLL
set -uo pipefail
[ $# -eq 5 ] || { echo "setup-scenarios-wine: usage: PREFIX SETUP_SCENARIOS_EXE SETUP_EXE PAYLOAD EMPTY_PAYLOAD_DLL" >&2; exit 2; }
source "$(dirname "$0")/wine-session.sh"
wine_start "$1"

timeout 120 wine "$2" "$(winepath -w "$3")" "$(winepath -w "$4")" "$(winepath -w "$5")"
