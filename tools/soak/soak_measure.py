#!/usr/bin/env python3
"""Measures a recording of a sine (float32 little-endian, interleaved) for drop-outs.

  soak_measure.py <file.raw> [channels] [rate] [expected seconds]

Prints, one "name value" per line: the recorded and expected duration, the runs of silence
longer than 2 ms between the first and the last sound (count, total and longest in ms), and
the discontinuities outside them: frames where the sine's own recurrence
x[n] = 2 cos(w) x[n-1] - x[n-2] misses by more than a tenth of the level (events closer than
1 ms are one). The sine's frequency is found from the recording itself."""
import array
import math
import sys


def measure(path, channels=2, rate=48000, expected=None):
    data = array.array("f")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) // (4 * channels) * 4 * channels])
    if sys.byteorder != "little":
        data.byteswap()
    x = data[0::channels]
    n = len(x)
    out = {"recordedSeconds": n / rate}
    if expected is not None:
        out["expectedSeconds"] = expected
    quiet = 1e-4
    first = next((i for i in range(n) if abs(x[i]) > quiet), n)
    last = next((i for i in range(n - 1, -1, -1) if abs(x[i]) > quiet), -1)
    out["soundSeconds"] = max(0, last - first + 1) / rate
    if last <= first:
        out.update(silentRuns=0, silentMs=0.0, longestSilentMs=0.0, discontinuities=0, peak=0.0)
        return out
    seg = x[first : last + 1]
    peak = max(abs(v) for v in seg[: min(len(seg), rate)])
    out["peak"] = peak
    # Frequency from the zero crossings of the first second.
    probe = seg[: min(len(seg), rate)]
    ups = [i for i in range(1, len(probe)) if probe[i - 1] < 0 <= probe[i]]
    freq = (len(ups) - 1) * rate / (ups[-1] - ups[0]) if len(ups) > 2 else 1000.0
    out["sineHz"] = round(freq, 2)
    k = 2 * math.cos(2 * math.pi * freq / rate)
    minRun = int(0.002 * rate)
    runs = []
    start = None
    for i, v in enumerate(seg):
        if abs(v) <= quiet:
            if start is None:
                start = i
        elif start is not None:
            if i - start > minRun:
                runs.append((start, i))
            start = None
    silent = bytearray(len(seg))
    for a, b in runs:
        for i in range(max(0, a - 48), min(len(seg), b + 48)):
            silent[i] = 1
    limit = 0.1 * peak
    events = 0
    lastEvent = -rate
    for i in range(2, len(seg)):
        if silent[i]:
            continue
        if abs(seg[i] - (k * seg[i - 1] - seg[i - 2])) > limit:
            if i - lastEvent > rate // 1000:
                events += 1
            lastEvent = i
    out["silentRuns"] = len(runs)
    out["silentMs"] = round(sum(b - a for a, b in runs) * 1000.0 / rate, 2)
    out["longestSilentMs"] = round(max((b - a for a, b in runs), default=0) * 1000.0 / rate, 2)
    out["discontinuities"] = events
    return out


def main():
    path = sys.argv[1]
    channels = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 48000
    expected = float(sys.argv[4]) if len(sys.argv) > 4 else None
    for key, value in measure(path, channels, rate, expected).items():
        print(key, value)


if __name__ == "__main__":
    main()
