#!/usr/bin/env bash
# Installs the Debian packages the build and the test bed need, only those that are missing.
set -euo pipefail
PKGS="g++-mingw-w64-x86-64-posix wine wine64 xvfb x11-utils xdotool imagemagick pulseaudio
pulseaudio-utils sox libsox-fmt-mp3 mpg123 gstreamer1.0-plugins-good cmake ninja-build googletest
libgtest-dev libbenchmark-dev g++ clang libclang-rt-14-dev ffmpeg mediainfo"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
