#!/usr/bin/env python3
"""Writes engine/dsp/reverb_presets.cpp: the reverb's 30 preset rows.

Rows 0, 10 and 29 are fixed values; every other row is made here from a short recipe: a
target decay, comb sizes, damping, stereo spread and an all-pass set. Late comb feedback gains
follow 10^(-3 d / T60), so every late comb falls by 60 dB in the recipe's time; the early
combs fall twice as fast. Run it from the repository root after changing a recipe."""
import math

NAMES = ["Small Plate ", "Medium Plate ", "Long Plate ", "Ambiant Room", "Medium Room ", "Large Room ",
         "Hall ", "Big Hall ", "Cavern ", "Vocal short", "Vocal med", "Vocal Long", "Small Church",
         "Med Church", "Big Church", "Stadium 1", "Stadium 2", "Stadium 3", "Club short", "Club med",
         "Club long", "Soft Reverse", "Soft Hall", "Soft Church", "Small Pipe", "Medium Pipe", "Big Pipe",
         "Special", "Robot", "Galaga Reverb"]

EARLY_BASE = [0.33, 0.62, 1.0]
LATE_BASE = [0.221, 0.337, 0.499, 0.631, 0.740, 0.883, 1.0]
EARLY_CAP = [0.18, 0.4, 0.74]
LATE_CAP = [0.2, 0.29, 0.32, 0.4, 0.5, 0.53, 0.61]
AP_SETS = {
    "plate": ([0.02, 0.011, 0.007, 0.01461], [0.23, 0.26, 0.04, 0.09]),
    "room": ([0.0307, 0.0231, 0.0139, 0.0087], [0.35, 0.3, 0.25, 0.2]),
    "hall": ([0.04323, 0.03712, 0.02952, 0.01803], [0.425, 0.19, 0.17, 0.5]),
    "big": ([0.0613, 0.0517, 0.0431, 0.0291], [0.5, 0.45, 0.4, 0.35]),
    "pipe": ([0.0113, 0.0071, 0.0043, 0.0029], [0.6, 0.55, 0.5, 0.45]),
    "neg": ([0.0371, 0.0283, 0.0191, 0.0113], [-0.45, 0.4, -0.35, 0.3]),
}

# name index: (T60 s, early size s, late size s, early damp, late damp, right spread s,
#              predelay L, predelay R, all-pass set, wet scale, early cancel, signs)
R = {
    1: (1.8, 0.045, 0.085, 0.0, 0.3, 0.0091, 0.04, 0.034, "plate", 0.022, -0.5, None),
    2: (3.0, 0.055, 0.105, 0.0, 0.25, 0.0093, 0.035, 0.03, "plate", 0.018, -0.5, None),
    3: (0.6, 0.03, 0.06, 0.4, 0.45, 0.0061, 0.008, 0.006, "room", 0.05, -1.0, None),
    4: (1.0, 0.05, 0.09, 0.4, 0.4, 0.0071, 0.012, 0.01, "room", 0.04, -1.0, None),
    5: (1.6, 0.07, 0.13, 0.4, 0.4, 0.0083, 0.018, 0.015, "room", 0.032, -1.5, None),
    6: (2.2, 0.09, 0.17, 0.4, 0.45, 0.0091, 0.025, 0.02, "hall", 0.028, -2.0, None),
    7: (3.2, 0.12, 0.22, 0.45, 0.45, 0.0097, 0.035, 0.03, "big", 0.022, -2.0, None),
    8: (5.0, 0.16, 0.3, 0.35, 0.35, 0.0131, 0.06, 0.05, "big", 0.016, -2.5, None),
    9: (0.9, 0.08, 0.12, 0.5, 0.5, 0.0091, 0.02, 0.015, "hall", 0.045, -3.0, None),
    11: (2.5, 0.13, 0.23, 0.5, 0.5, 0.0091, 0.04, 0.03, "hall", 0.03, -3.0, None),
    12: (2.5, 0.1, 0.2, 0.3, 0.35, 0.0113, 0.03, 0.025, "big", 0.025, -1.5, None),
    13: (3.5, 0.13, 0.26, 0.3, 0.35, 0.0127, 0.045, 0.04, "big", 0.02, -1.5, None),
    14: (5.0, 0.17, 0.32, 0.3, 0.3, 0.0139, 0.06, 0.05, "big", 0.016, -1.5, None),
    15: (3.0, 0.17, 0.3, 0.45, 0.5, 0.0171, 0.08, 0.07, "big", 0.022, -2.0, None),
    16: (4.5, 0.17, 0.34, 0.45, 0.5, 0.0193, 0.09, 0.08, "big", 0.018, -2.0, None),
    17: (6.5, 0.17, 0.38, 0.4, 0.45, 0.0211, 0.1, 0.09, "big", 0.014, -2.0, None),
    18: (0.7, 0.04, 0.08, 0.5, 0.55, 0.0053, 0.01, 0.008, "room", 0.05, -1.0, None),
    19: (1.1, 0.06, 0.11, 0.5, 0.55, 0.0061, 0.015, 0.012, "room", 0.04, -1.0, None),
    20: (1.6, 0.08, 0.14, 0.5, 0.55, 0.0071, 0.02, 0.016, "room", 0.034, -1.0, None),
    21: (2.0, 0.1, 0.18, 0.6, 0.65, 0.0091, 0.03, 0.025, "neg", 0.03, 0.5, "alt"),
    22: (2.4, 0.1, 0.19, 0.65, 0.7, 0.0091, 0.03, 0.025, "hall", 0.03, -2.0, None),
    23: (3.5, 0.13, 0.26, 0.65, 0.7, 0.0117, 0.045, 0.04, "big", 0.024, -1.5, None),
    24: (1.0, 0.012, 0.022, 0.1, 0.1, 0.0013, 0.005, 0.004, "pipe", 0.03, -0.5, None),
    25: (1.8, 0.018, 0.034, 0.1, 0.1, 0.0017, 0.008, 0.006, "pipe", 0.025, -0.5, None),
    26: (3.0, 0.026, 0.05, 0.1, 0.15, 0.0023, 0.012, 0.01, "pipe", 0.02, -0.5, None),
    27: (2.2, 0.09, 0.17, 0.3, 0.4, 0.0173, 0.05, 0.02, "neg", 0.028, -1.0, "neg"),
    28: (1.2, 0.011, 0.012, 0.0, 0.05, 0.0007, 0.004, 0.004, "pipe", 0.03, -0.5, "robot"),
}

def fixed_rows():
    rows = {}
    sp = dict(pre=(0.046, 0.04),
              dl=[0.01333, 0.01688, 0.01862, 0.0488, 0.053, 0.055, 0.05666, 0.0598, 0.062, 0.066],
              dr=[0.02243, 0.02598, 0.02772, 0.0579, 0.0621, 0.0641, 0.06576, 0.0689, 0.0711, 0.0751],
              fb=[0.6681, 0.596, 0.565, 0.607, 0.58179, 0.577, 0.579, 0.561, 0.556, 0.505],
              damp=[0, 0, 0] + [0.3] * 7, apd=[0.02, 0.011, 0.007, 0.01461], apg=[0.23, 0.26, 0.04, 0.09],
              apl=[0, 0, 0.5, 1], wet=0.025, cancel=-0.5, cross=0.35)
    rows[0] = (sp, sp)
    vl = dict(pre=(0.03, 0.02),
              dl=[0.04013, 0.07554, 0.12111, 0.04782, 0.07286, 0.10786, 0.13631, 0.15998, 0.19087, 0.21618],
              dr=[0.04923, 0.08464, 0.13021, 0.04782, 0.07286, 0.10786, 0.13631, 0.16908, 0.19087, 0.21618],
              fb=[0.65, 0.65, 0.65, 0.5, 0.5, 0.44, 0.41, 0.42, 0.4, 0.36],
              damp=[0.5, 0.5, 0.5, 0.4, 0.4, 0.4, 0.5, 0.5, 0.6, 0.6], apd=[0.04323, 0.03712, 0.02952, 0.01803],
              apg=[0.425, 0.19, 0.17, 0.5], apl=[0, 0, 0.5, 1], wet=0.04, cancel=-3.0, cross=0.35)
    rows[10] = (vl, vl)
    gl = dict(pre=(0.036, 0.036), dl=[0.05, 0.15, 0.2] + [0.09 + 0.00001 * k for k in range(7)],
              dr=[0.05, 0.15, 0.2] + [0.0968 + 0.00001 * k for k in range(7)], fb=[0.9] * 3 + [0.7] * 7,
              damp=[0.3] * 3 + [0.0] * 7, apd=[0.052, 0.0521, 0.0522, 0.0523], apg=[0.645, 0.625, 0.625, 0.6],
              apl=[0, 0, 0, 0], wet=0.03, cancel=-1.0, cross=0.0)
    rows[29] = (gl, gl)
    return rows

def from_recipe(r):
    t60, es, ls, ed, ld, spread, pl, pr, ap, wet, cancel, signs = r
    if signs == "robot":
        dl = [es * b for b in EARLY_BASE] + [ls + 0.00001 * k for k in range(7)]
    else:
        dl = [es * b for b in EARLY_BASE] + [ls * b for b in LATE_BASE]
    dr = [d + spread * (1.0 if i < 3 else 0.5 + 0.1 * (i - 3)) for i, d in enumerate(dl)]
    fb = []
    for i, d in enumerate(dl):
        t = t60 * (0.5 if i < 3 else 1.0)
        f = 10.0 ** (-3.0 * d / t)
        f = min(f, 0.9)
        if signs == "alt" and i % 2 == 1:
            f = -f
        if signs == "neg" and i >= 3 and i % 3 == 0:
            f = -f
        if signs == "robot" and i >= 3:
            f = -f
        fb.append(round(f, 5))
    damp = [ed] * 3 + [ld] * 7
    apd, apg = AP_SETS[ap]
    line = dict(pre=(pl, pr), dl=[round(d, 5) for d in dl], dr=[round(d, 5) for d in dr], fb=fb, damp=damp,
                apd=apd, apg=apg, apl=[0, 0, 0.5, 1], wet=wet, cancel=cancel, cross=0.35)
    return line

def values(line, right):
    v = [0.0] * 69
    v[0] = line["pre"][1 if right else 0]
    v[1] = 1.0
    d = line["dr" if right else "dl"]
    for i in range(10):
        v[3 + i] = d[i]
        v[13 + i] = line["fb"][i]
        v[23 + i] = line["damp"][i]
    for k in range(4):
        v[36 + k] = line["apd"][k]
        v[40 + k] = line["apg"][k]
        v[44 + k] = line["apl"][k]
    v[48] = 1e-10
    v[49] = 1.0
    v[50] = line["wet"]
    v[51] = 0.0
    v[52] = line["cancel"]
    v[53] = v[54] = 1.0
    v[55:64] = [1, 0, 0, 2.810067, 2.870937, 1, 1, 2500, 80]
    v[64] = line["cross"]
    return v

def check(i, line):
    for d in line["dl"] + line["dr"]:
        assert 0 < d < 0.74, (i, d)
    for f in line["fb"]:
        assert -0.95 <= f <= 0.9 and f != 0, (i, f)
    assert line["apd"][0] <= 0.07 and all(a <= 0.06 for a in line["apd"][1:]), i
    assert all(g != 0 for g in line["apg"]), i
    assert max(line["pre"]) <= 0.1, i

def fmt(x):
    s = "%.9g" % x
    if "." not in s and "e" not in s:
        s += ".0"
    return s + "f"

def main():
    rows = fixed_rows()
    for i, r in R.items():
        line = from_recipe(r)
        rows[i] = (line, line)
    out = ["// The reverb's 30 preset rows (written by tools/reverb_presets/make_presets.py).",
           '#include "engine/dsp/reverb.h"', "", "const ReverbPreset REVDSP_Presets[REVDSP_PRESETS] = {"]
    for i in range(30):
        line = rows[i][0]
        check(i, line)
        out.append('    {"%s", 0, {' % NAMES[i])
        for right in (False, True):
            v = values(line, right)
            out.append("        {" + ", ".join(fmt(x) for x in v) + "},")
        out.append("    }},")
    out.append("};")
    open("engine/dsp/reverb_presets.cpp", "w").write("\n".join(out) + "\n")

main()
