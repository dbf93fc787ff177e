#!/usr/bin/env bash
# Inside the test bed: starts the program, waits for its main window, saves a screenshot of
# the screen and then ends the program.  run-headless.sh EXE SHOT [args...]
set -uo pipefail
EXE=$1; SHOT=$2; shift 2
wine "$EXE" "$@" >"$SDX_TESTBED_DIR/program.log" 2>&1 &
PID=$!
timeout 30 xdotool search --sync --onlyvisible --name '^Sonderix$' >/dev/null 2>&1 || echo "run: no main window appeared"
sleep 2
import -window root "$SHOT" && echo "screenshot: $SHOT"
wineserver -k >/dev/null 2>&1
wait "$PID" 2>/dev/null
exit 0
