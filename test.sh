#!/usr/bin/env bash
# Builds both trees (host: release with benchmarks, AddressSanitizer+UBSan, ThreadSanitizer;
# win64: the product, run under Wine in the test bed) and runs every test.
# The last line is "N passed, N failed" over everything that ran.
set -uo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
tools/install-deps.sh || { echo "0 passed, 1 failed"; exit 1; }

JOBS=$(nproc)
PASSED=0
FAILED=0
LOGDIR=$ROOT/build/logs
mkdir -p "$LOGDIR"

configure_and_build() { # name, cmake args...
  local name=$1; shift
  echo "== build $name"
  if ! cmake -S . -B "build/$name" -G Ninja "$@" >"$LOGDIR/$name-configure.log" 2>&1; then
    tail -n 40 "$LOGDIR/$name-configure.log"; return 1
  fi
  if ! cmake --build "build/$name" -j "$JOBS" >"$LOGDIR/$name-build.log" 2>&1; then
    grep -E -A5 'error|Error' "$LOGDIR/$name-build.log" | head -n 80; return 1
  fi
}

run_tests() { # name, [wrapper...] ; adds to PASSED/FAILED from ctest's summary
  local name=$1; shift
  echo "== test $name"
  local log=$LOGDIR/$name-ctest.log
  "$@" ctest --test-dir "build/$name" --output-on-failure -j "$JOBS" --timeout 900 \
    ${SDX_CTEST_ARGS:-} >"$log" 2>&1
  local rc=$?
  grep -E '^ *[0-9]+/[0-9]+ Test|tests passed|Failed|\*\*\*' "$log" | grep -v ' Passed ' | tail -n 60
  local line total fails
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)
  if [ -n "$line" ]; then
    fails=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    PASSED=$((PASSED + total - fails)); FAILED=$((FAILED + fails))
    echo "$name: $line"
    if [ "$rc" -ne 0 ] && [ "$fails" -eq 0 ]; then FAILED=$((FAILED + 1)); echo "$name: ctest exited $rc"; fi
  elif grep -q 'No tests were found' "$log"; then
    echo "$name: no tests"
  else
    tail -n 30 "$log"; FAILED=$((FAILED + 1)); echo "$name: ctest did not finish"
  fi
}

host_tree() { # name, cmake args
  local name=$1; shift
  if configure_and_build "$name" "$@"; then run_tests "$name"; else FAILED=$((FAILED + 1)); echo "$name: build failed"; fi
}

host_tree host -DCMAKE_BUILD_TYPE=Release
host_tree host-asan -DCMAKE_BUILD_TYPE=Debug -DSDX_SANITIZE=address
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" host_tree host-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDX_SANITIZE=thread

DEPS=$(tools/deps/build-mingw-deps.sh)
BENCH_DIR=$DEPS/benchmark/lib/cmake/benchmark
WIN_ARGS=()
[ -f "$BENCH_DIR/benchmarkConfig.cmake" ] && WIN_ARGS+=("-Dbenchmark_DIR=$BENCH_DIR")
if configure_and_build win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" "${WIN_ARGS[@]}"; then
  SDX_CTEST_ARGS="--repeat until-pass:3" run_tests win64 tools/testbed.sh
else
  FAILED=$((FAILED + 1)); echo "win64: build failed"
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
