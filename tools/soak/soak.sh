#!/usr/bin/env bash
# Soak on the test bed: the engine host (soak.exe: A1 on Speakers1) and, at the same time, the
# control without our code (soak_control.exe: on Speakers2), both fed from the monitor of
# LineIn1's sine. Records both sinks with parec, then prints each program's counters and the
# measure of its recording, and the load average of the machine at the start and the end.
#
#   tools/soak/soak.sh <win64 build dir> <seconds> [result dir]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
out=${3:-$PWD/soak-result}
if [ -z "${SDX_TESTBED_DIR:-}" ]; then
  exec "$here/../testbed.sh" "$0" "$build" "$seconds" "$out"
fi
rm -rf "$out"; mkdir -p "$out"
echo "load.start $(cut -d' ' -f1-3 /proc/loadavg)" > "$out/load"
pids=()
for s in out1 out2 in1; do
  parec -d $s.monitor --rate=48000 --channels=2 --format=float32le --latency-msec=20 > "$out/$s.raw" 2>"$out/$s.err" &
  pids+=($!)
done
sleep 1
wine "$build/tools/soak/soak.exe" "$seconds" Speakers1 > "$out/ours.txt" 2>"$out/ours.err" &
ours=$!
wine "$build/tools/soak/soak_control.exe" "$seconds" Speakers2 > "$out/control.txt" 2>"$out/control.err" &
control=$!
wait $ours $control
sleep 1
for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
wait 2>/dev/null
echo "load.end $(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/load"
cat "$out/load"
for side in ours:out1 control:out2 source:in1; do
  name=${side%%:*}; sink=${side#*:}
  echo "== $name ($sink)"
  [ -f "$out/$name.txt" ] && tr -d '\r' < "$out/$name.txt"
  python3 "$here/soak_measure.py" "$out/$sink.raw" 2 48000 "$seconds"
done
