#!/usr/bin/env bash
# The Windows test bed: a private Xvfb display, a PulseAudio server with named null sinks
# (Wine sees each sink as an output device and its monitor as an input device), a sine
# source and a throw-away Wine prefix with a persistent wineserver. Runs the command it is
# given inside it and tears everything down by pid on exit, whatever the command's result.
#
#   tools/testbed.sh <command> [args...]
#
# Exported to the command: DISPLAY, WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES, XDG_RUNTIME_DIR,
# PULSE_SERVER, SDX_TESTBED_DIR.
# Sinks (description in brackets, MME cuts names at 31 characters):
#   out1 [Speakers1] 48000 Hz 2 ch    out2 [Speakers2] 48000 Hz 2 ch
#   out3 [Speakers3] 44100 Hz 2 ch    out8 [Speakers8] 48000 Hz 8 ch
#   in1  [LineIn1]   48000 Hz 2 ch, fed with a 1 kHz sine (capture "Monitor of LineIn1")
#   in2  [LineIn2]   44100 Hz 2 ch, silent
set -uo pipefail

[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

TB=$(mktemp -d /tmp/sdx-testbed.XXXXXX)
export SDX_TESTBED_DIR=$TB
PIDS=()
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  fi
  for p in "${PIDS[@]}"; do kill "$p" >/dev/null 2>&1 || true; done
  for p in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" >/dev/null 2>&1 || true
  done
  [ -n "${SERVER_DIR:-}" ] && rm -rf /tmp/.wine-"$(id -u)/$SERVER_DIR" /tmp/wine-*/"$SERVER_DIR"
  rm -rf "$TB"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() { # seconds, command...
  local n=$(( $1 * 10 )); shift
  for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# X display
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$TB/display" >"$TB/xvfb.log" 2>&1 &
PIDS+=($!)
wait_for 20 test -s "$TB/display" || { echo "testbed: Xvfb did not start" >&2; exit 90; }
export DISPLAY=":$(head -n1 "$TB/display")"
wait_for 20 xdpyinfo -display "$DISPLAY" || { echo "testbed: display $DISPLAY does not answer" >&2; exit 90; }

# PulseAudio
export XDG_RUNTIME_DIR=$TB/run
mkdir -p "$XDG_RUNTIME_DIR" "$TB/home"
chmod 700 "$XDG_RUNTIME_DIR"
HOME=$TB/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --system=false --disable-shm=true \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
  -L "module-null-sink sink_name=out1 rate=48000 channels=2 sink_properties=device.description=Speakers1" \
  -L "module-null-sink sink_name=out2 rate=48000 channels=2 sink_properties=device.description=Speakers2" \
  -L "module-null-sink sink_name=out3 rate=44100 channels=2 sink_properties=device.description=Speakers3" \
  -L "module-null-sink sink_name=out8 rate=48000 channels=8 sink_properties=device.description=Speakers8" \
  -L "module-null-sink sink_name=in1 rate=48000 channels=2 sink_properties=device.description=LineIn1" \
  -L "module-null-sink sink_name=in2 rate=44100 channels=2 sink_properties=device.description=LineIn2" \
  -L "module-sine sink=in1 frequency=1000" \
  >"$TB/pulse.log" 2>&1 &
PIDS+=($!)
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
wait_for 20 pactl info || { echo "testbed: PulseAudio did not start" >&2; cat "$TB/pulse.log" >&2; exit 90; }
pactl set-default-sink out1 >/dev/null 2>&1 || true
pactl set-default-source out1.monitor >/dev/null 2>&1 || true

# Wine prefix: copied from a ready template, made once per machine.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
CACHE=${SDX_CACHE:-$HOME/.cache/sonderix}
TEMPLATE=$CACHE/wineprefix
if [ ! -f "$TEMPLATE/.ready" ]; then
  mkdir -p "$CACHE"
  rm -rf "$TEMPLATE.tmp"
  ( export WINEPREFIX=$TEMPLATE.tmp
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
    wineserver -w ) || true
  if [ -f "$TEMPLATE.tmp/system.reg" ]; then
    rm -rf "$TEMPLATE"; mv "$TEMPLATE.tmp" "$TEMPLATE"; touch "$TEMPLATE/.ready"
  else
    echo "testbed: could not make a Wine prefix" >&2; exit 90
  fi
fi
export WINEPREFIX=$TB/prefix
cp -a "$TEMPLATE" "$WINEPREFIX"
WINESERVER_BIN=/usr/lib/wine/wineserver64
[ -x "$WINESERVER_BIN" ] || WINESERVER_BIN=$(command -v wineserver)
"$WINESERVER_BIN" -f -p >"$TB/wineserver.log" 2>&1 &
PIDS+=($!)
# Wait for its socket: a Wine program started before it listens would start a server of its
# own, which then holds the program's output pipe open.
SERVER_DIR=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
server_up() { compgen -G "/tmp/.wine-$(id -u)/$SERVER_DIR/socket" || compgen -G "/tmp/wine-*/$SERVER_DIR/socket"; }
wait_for 30 server_up || { echo "testbed: wineserver did not start" >&2; exit 90; }
# Start Wine's own services now, with no pipe of ours to inherit and keep open.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
# A crashing program prints its backtrace and ends, instead of waiting on a crash dialog on
# the virtual display until the test's time-out.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1

"$@"
rc=$?
exit $rc
