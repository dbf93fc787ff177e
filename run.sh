#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine. Without a display it runs inside the
# test bed (Xvfb, PulseAudio null sinks), saves a screenshot to build/screenshot.png and ends
# the program after a few seconds.
set -uo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
tools/install-deps.sh || exit 1
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" >/dev/null || exit 1
cmake --build build/win64 -j "$(nproc)" --target Sonderix || exit 1
EXE=$ROOT/build/win64/app/Sonderix.exe
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec wine "$EXE" "$@"
fi
exec tools/testbed.sh tools/run-headless.sh "$EXE" "$ROOT/build/screenshot.png" "$@"
