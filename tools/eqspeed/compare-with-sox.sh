#!/bin/bash
# Runs the same equaliser work through sox and through our bus equaliser and prints the cost of
# each per channel-band and second of audio, and the ratio.
#
# The work: one bus, 8 channels x 6 peaking cells (48 channel-bands) on SECONDS of 48 kHz
# audio. sox runs six "equalizer" effects over an 8-channel raw float file (read from and
# written to memory-backed files); our side is the bus equaliser benchmark (512-frame buffers
# with every cell active), minimum of several repetitions.
#
#   tools/eqspeed/compare-with-sox.sh [build dir (default build/host)] [seconds (default 60)]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build/host}
SECONDS_OF_AUDIO=${2:-60}
BENCH=$BUILD/tests/engine_bench_dsp_eq
[ -x "$BENCH" ] || { echo "build $BENCH first (ninja -C $BUILD engine_bench_dsp_eq)" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is missing (tools/install-deps.sh)" >&2; exit 2; }

WORK=$(mktemp -d /dev/shm/eqspeed.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RATE=48000
sox -n -r $RATE -c 8 -b 32 -e floating-point -t raw "$WORK/in.raw" synth "$SECONDS_OF_AUDIO" whitenoise vol 0.3

# The six cells of the benchmark's bus: gains of 6 dB at 60, 240, 540, 960, 1500, 2160 Hz, Q 4.
EFFECTS=()
for j in 1 2 3 4 5 6; do EFFECTS+=(equalizer $((60 * j * j)) 4q 6); done

best=""
for rep in 1 2 3; do
    start=$(date +%s.%N)
    sox -r $RATE -c 8 -b 32 -e floating-point -t raw "$WORK/in.raw" \
        -r $RATE -c 8 -b 32 -e floating-point -t raw "$WORK/out.raw" "${EFFECTS[@]}"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done

ours=$("$BENCH" --benchmark_filter='BM_BusEqSignal' --benchmark_repetitions=5 --benchmark_min_time=0.2 \
        --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration" and not b.get("error_occurred")]
# The path the program chooses is the widest one available: the AVX2 rows when they ran.
wide = [b for b in runs if b["name"].endswith("avx2:1")]
rows = wide or runs
print(min(b["real_time"] for b in rows), "avx2" if wide else "sse2")')
read -r ours_ns path <<<"$ours"

python3 - "$best" "$ours_ns" "$SECONDS_OF_AUDIO" "$RATE" "$path" <<'PY'
import sys
sox_s, ours_ns, secs, rate, path = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
bands = 48
sox_ns = sox_s * 1e9 / (secs * rate * bands)   # ns per channel-band and frame
our_ns = ours_ns / (512 * bands)
print(f"sox:  {sox_s:.3f} s for {secs:g} s of 8-channel audio through 6 cells = {sox_ns:.3f} ns per channel-band frame")
print(f"ours: {ours_ns:.0f} ns per 512-frame buffer of 48 channel-bands ({path}) = {our_ns:.3f} ns per channel-band frame")
print(f"ratio (sox / ours): {sox_ns / our_ns:.1f}")
PY
