#!/usr/bin/env bash
# Builds every tree (host: release with benchmarks, AddressSanitizer+UBSan, ThreadSanitizer;
# fuzz: clang libFuzzer targets; win64: the product, run under Wine in the test bed) and runs
# every test and every fuzz target for a short fixed time.
#
# The last line is "N passed, N failed, N skipped" over everything that ran. A skipped test
# is not a pass. A win64 test is run again only when it died at start with no output at
# all (Wine's own start failure); every test that needed more than one attempt is listed
# and counted just above the last line. With CI=true a live test that skips although the
# test bed is up counts as failed.
#
#   SDX_CTEST_ARGS     extra ctest arguments for every tree (e.g. "-R Fifo")
#   SDX_FUZZ_SECONDS   time per fuzz target (default: 20, less when the whole set would take
#                      more than 3 minutes on this machine's cores)
#   SDX_TREES          trees to build and run (default "host host-asan host-tsan fuzz win64")
set -uo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
tools/install-deps.sh || { echo "0 passed, 1 failed, 0 skipped"; exit 1; }

JOBS=$(nproc)
PASSED=0
FAILED=0
SKIPPED=0
RETRIED=()  # "tree: test (what happened)" for every test that needed more than one attempt
LOGDIR=$ROOT/build/logs
mkdir -p "$LOGDIR"
TREES=" ${SDX_TREES:-host host-asan host-tsan fuzz win64} "
wanted() { [[ "$TREES" == *" $1 "* ]]; }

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

# "name<TAB>status" for every result line of a ctest console log (a parameterised test's name
# keeps its "  # GetParam() = ..." part, as ctest lists it); status is Passed, Skipped, or the
# failure text (Failed, Timeout, Exception: ..., Not Run ...).
results_of() { # console log
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+(  # GetParam\(\) = .*[^ .])?) \.*( |\*)*(Passed|\*\*\*Skipped|.*[^ ]) +[0-9.]+ sec$/\1\t\4/p' "$1" |
    sed -E 's/\t\*+/\t/; s/\tSubprocess aborted\*+/\t/'
}

# Names of the tests in ctest's detailed log whose run failed with no output at all.
died_at_start() { # LastTest.log
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; bytes = 0; inout = 0; next }
    /^Output:$/ { getline; inout = 1; next }
    /^<end of output>$/ { inout = 0; next }
    inout { if ($0 ~ /[^ \t\r]/) bytes++ ; next }
    /^Test Failed\.$/ || /^Test Failed/ { if (name != "" && bytes == 0) print name; name = "" }
    /^Test Passed\.$/ { name = "" }
  ' "$1"
}

regex_of() { # test names -> one anchored ctest regular expression
  local out="" n
  for n in "$@"; do out+="${out:+|}$(sed -E 's/[][\.*^$+?(){}|\\/]/\\&/g' <<<"$n")"; done
  echo "^($out)\$"
}

run_tests() { # name, [wrapper...] ; adds to PASSED/FAILED/SKIPPED
  local name=$1; shift
  local wrapper=("$@")
  local retry=${SDX_RETRY_START_DEATHS:-0} bed=0
  [ ${#wrapper[@]} -gt 0 ] && bed=1
  echo "== test $name"
  local log=$LOGDIR/$name-ctest.log
  "${wrapper[@]}" ctest --test-dir "build/$name" --output-on-failure -j "$JOBS" --timeout 900 \
    ${SDX_CTEST_ARGS:-} >"$log" 2>&1
  local rc=$?
  grep -E '^ *[0-9]+/[0-9]+ Test|tests passed|\*\*\*' "$log" | grep -v ' Passed ' | tail -n 60
  if ! grep -qE '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log"; then
    if grep -q 'No tests were found' "$log"; then echo "$name: no tests"; return; fi
    tail -n 30 "$log"; FAILED=$((FAILED + 1)); echo "$name: ctest did not finish"; return
  fi

  declare -A status=()
  local n s total
  while IFS=$'\t' read -r n s; do status[$n]=$s; done < <(results_of "$log")
  total=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1 | sed -E 's/.* out of ([0-9]+).*/\1/')
  # ctest's total leaves out disabled tests; their result lines are read all the same.
  local disabled=0
  for n in "${!status[@]}"; do [ "${status[$n]}" = "Not Run (Disabled)" ] && disabled=$((disabled + 1)); done
  if [ "${#status[@]}" -ne $((total + disabled)) ]; then
    FAILED=$((FAILED + 1)); echo "$name: read ${#status[@]} results of $total tests"
  fi

  # Wine's start failure: the test process died before it printed anything. Only those are
  # run again, at most twice, each time in a fresh test bed.
  if [ "$retry" = 1 ]; then
    local detail=build/$name/Testing/Temporary/LastTest.log attempt dead=() again=()
    [ -f "$detail" ] && mapfile -t dead < <(died_at_start "$detail")
    for attempt in 2 3; do
      [ ${#dead[@]} -gt 0 ] || break
      local rlog=$LOGDIR/$name-ctest-attempt$attempt.log
      echo "$name: ${#dead[@]} test(s) died at start with no output; attempt $attempt: ${dead[*]}"
      "${wrapper[@]}" ctest --test-dir "build/$name" --output-on-failure --timeout 900 \
        -R "$(regex_of "${dead[@]}")" >"$rlog" 2>&1
      declare -A now=()
      while IFS=$'\t' read -r n s; do now[$n]=$s; done < <(results_of "$rlog")
      again=()
      [ -f "$detail" ] && mapfile -t again < <(died_at_start "$detail")
      for n in "${dead[@]}"; do
        s=${now[$n]:-did not run}
        status[$n]=$s
        if [[ " ${again[*]} " == *" $n "* ]]; then
          [ "$attempt" = 3 ] && RETRIED+=("$name: $n (died at start with no output 3 times)")
        else
          RETRIED+=("$name: $n (died at start with no output, attempt $attempt: $s)")
        fi
      done
      dead=("${again[@]}")
      unset now
    done
  fi

  # Live tests that skip while the test bed is up did not test what they claim.
  declare -A live=()
  if [ "$bed" = 1 ] && [ "${CI:-}" = true ]; then
    while read -r n; do live[$n]=1; done < <(ctest --test-dir "build/$name" -N -L '-live$' 2>/dev/null |
      sed -nE 's/^ *Test +#[0-9]+: (.+)$/\1/p')
  fi

  local p=0 f=0 k=0
  for n in "${!status[@]}"; do
    case ${status[$n]} in
      Passed) p=$((p + 1)) ;;
      "Not Run (Disabled)") k=$((k + 1)) ;;  # the other half of a two-process test, run by it
      Skipped)
        if [ -n "${live[$n]:-}" ]; then
          f=$((f + 1)); echo "$name: $n skipped although the test bed is up (CI): failed"
        else
          k=$((k + 1))
        fi ;;
      *) f=$((f + 1)) ;;
    esac
  done
  PASSED=$((PASSED + p)); FAILED=$((FAILED + f)); SKIPPED=$((SKIPPED + k))
  echo "$name: $p passed, $f failed, $k skipped"
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && [ "$retry" != 1 ]; then
    FAILED=$((FAILED + 1)); echo "$name: ctest exited $rc"
  fi
}

host_tree() { # name, cmake args
  local name=$1; shift
  wanted "$name" || return 0
  if configure_and_build "$name" "$@"; then run_tests "$name"; else FAILED=$((FAILED + 1)); echo "$name: build failed"; fi
}

# Each libFuzzer target of the fuzz tree runs for SDX_FUZZ_SECONDS on its seed corpus
# (tests/fuzz/corpus/<name>/, read only) and the inputs it found before (build/fuzz-corpus/).
# A crash, a leak, undefined behaviour, a time-out or a missing corpus fails the target; the
# input is kept in build/logs/fuzz/.
fuzz_one() { # target binary
  local bin=$1 t n
  t=$(basename "$bin"); n=${t#fuzz_}
  local seeds=$ROOT/tests/fuzz/corpus/$n work=$ROOT/build/fuzz-corpus/$n out=$LOGDIR/fuzz
  if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "$t failed: no seed corpus in tests/fuzz/corpus/$n"; return
  fi
  mkdir -p "$work" "$out"
  if "$bin" -max_total_time="${SDX_FUZZ_SECONDS:-20}" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/$t-" "$work" "$seeds" >"$out/$t.log" 2>&1; then
    echo "$t passed: $(grep -E '^stat::number_of_executed_units' "$out/$t.log" | awk '{print $2}') runs"
  else
    echo "$t failed: $(grep -E '^SUMMARY|ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error' "$out/$t.log" | head -n 2 | tr '\n' ' ')"
    grep -E 'Test unit written to' "$out/$t.log" | sed 's/^/  /'
  fi
}

fuzz_tree() {
  wanted fuzz || return 0
  if ! configure_and_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDX_SANITIZE=fuzz \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
    FAILED=$((FAILED + 1)); echo "fuzz: build failed"; return
  fi
  local lines p=0 f=0 targets parallel n
  targets=$(find build/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
  n=$(grep -c . <<<"$targets")
  parallel=$(( JOBS > 3 ? JOBS / 2 : 1 ))
  if [ -z "${SDX_FUZZ_SECONDS:-}" ]; then
    local rounds=$(( (n + parallel - 1) / parallel ))
    SDX_FUZZ_SECONDS=$(( rounds > 0 ? 180 / rounds : 20 ))
    [ "$SDX_FUZZ_SECONDS" -gt 20 ] && SDX_FUZZ_SECONDS=20
    [ "$SDX_FUZZ_SECONDS" -lt 5 ] && SDX_FUZZ_SECONDS=5
  fi
  export SDX_FUZZ_SECONDS
  echo "== fuzz ($n targets, ${SDX_FUZZ_SECONDS} s each, $parallel at a time)"
  export -f fuzz_one; export ROOT LOGDIR
  lines=$(xargs -r -n1 -P "$parallel" bash -c 'fuzz_one "$1"' _ <<<"$targets")
  [ -n "$lines" ] && echo "$lines"
  p=$(grep -c ' passed: ' <<<"$lines"); f=$(grep -c ' failed: ' <<<"$lines")
  PASSED=$((PASSED + p)); FAILED=$((FAILED + f))
  echo "fuzz: $p passed, $f failed"
}

host_tree host -DCMAKE_BUILD_TYPE=Release
host_tree host-asan -DCMAKE_BUILD_TYPE=Debug -DSDX_SANITIZE=address
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" host_tree host-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDX_SANITIZE=thread
fuzz_tree

if wanted win64; then
  DEPS=$(tools/deps/build-mingw-deps.sh)
  BENCH_DIR=$DEPS/benchmark/lib/cmake/benchmark
  WIN_ARGS=()
  [ -f "$BENCH_DIR/benchmarkConfig.cmake" ] && WIN_ARGS+=("-Dbenchmark_DIR=$BENCH_DIR")
  if configure_and_build win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" "${WIN_ARGS[@]}"; then
    SDX_RETRY_START_DEATHS=1 run_tests win64 tools/testbed.sh
  else
    FAILED=$((FAILED + 1)); echo "win64: build failed"
  fi
fi

echo "${#RETRIED[@]} test(s) needed more than one attempt"
for r in "${RETRIED[@]}"; do echo "  $r"; done
echo "$PASSED passed, $FAILED failed, $SKIPPED skipped"
[ "$FAILED" -eq 0 ]
