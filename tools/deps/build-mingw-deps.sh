#!/usr/bin/env bash
# Builds, once per machine, the third-party libraries the Windows tree needs that Debian does not
# ship for mingw, from Debian's own source packages, into a cache:
#   $SDX_CACHE/mingw/benchmark   Google Benchmark (the benchmarks of the Windows tree)
#   $SDX_CACHE/mingw/mpg123      libmpg123-0.dll, the MPEG audio decoder the media readers load
# Prints the cache folder. A library that cannot be built is left out; the build goes on without
# what needs it.
set -uo pipefail
CACHE=${SDX_CACHE:-$HOME/.cache/sonderix}
OUT=$CACHE/mingw
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$OUT"

# Downloads the source package $1 of bookworm into $2 (no signature check of the .dsc is
# needed for the tarballs apt fetches through its own signed index).
fetch_source() {
  local pkg=$1 dir=$2
  mkdir -p "$dir/lists/partial"
  local uri
  uri=$(grep -hoE '^URIs: *\S+' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1 | awk '{print $2}')
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  cat >"$dir/src.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir" -o Dir::State::Lists="$dir/lists")
  apt-get "${opts[@]}" update >"$dir/update.log" 2>&1
  ( cd "$dir" && apt-get "${opts[@]}" source --download-only "$pkg" >"$dir/source.log" 2>&1 )
  compgen -G "$dir/${pkg}_*.orig.tar.*" >/dev/null
}

build_benchmark() {
  local dest=$OUT/benchmark
  [ -f "$dest/.ready" ] && return 0
  local work
  work=$(mktemp -d /tmp/sdx-deps.XXXXXX)
  if fetch_source benchmark "$work"; then
    ( cd "$work" && tar xf benchmark_*.orig.tar.* && cd benchmark-*/ &&
      cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DCMAKE_INSTALL_PREFIX="$dest" &&
      cmake --build build -j "$(nproc)" && cmake --install build ) >"$work/build.log" 2>&1 \
      && touch "$dest/.ready"
  fi
  [ -f "$dest/.ready" ] || echo "deps: Google Benchmark for mingw could not be built; the Windows tree has no benchmarks" >&2
  rm -rf "$work"
}

build_mpg123() {
  local dest=$OUT/mpg123
  [ -f "$dest/.ready" ] && return 0
  local work
  work=$(mktemp -d /tmp/sdx-deps.XXXXXX)
  if fetch_source mpg123 "$work"; then
    mkdir -p "$dest"
    ( cd "$work" && tar xf mpg123_*.orig.tar.* && cd mpg123-*/ &&
      ./configure --host=x86_64-w64-mingw32 --enable-shared --disable-static --with-cpu=x86-64 \
        --disable-modules --with-audio=dummy --disable-network LDFLAGS=-static-libgcc &&
      make -j "$(nproc)" src/libmpg123/libmpg123.la &&
      cp src/libmpg123/.libs/libmpg123-0.dll "$dest/" ) >"$work/build.log" 2>&1 \
      && touch "$dest/.ready"
  fi
  [ -f "$dest/.ready" ] || echo "deps: libmpg123 for mingw could not be built; Windows builds decode no MPEG audio" >&2
  rm -rf "$work"
}

build_benchmark
build_mpg123
echo "$OUT"
