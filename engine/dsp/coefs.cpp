/*
 * Turns user settings and a sample rate into the coefficients for the compressor, gate, three-band
 * equaliser, karaoke filters and bus equaliser. Both equalisers take their peaking bands from one
 * shared formula. Filters are divided by a0 and their feedback terms stored negated, so a sample
 * loop only has to add. A bus cell is computed, stored, and then counted in the activity mask,
 * which is derived from the stored coefficients and so has to come last.
 */
#include "engine/dsp/coefs.h"

#include <cmath>
#include <cstring>

namespace {

const double kTwoPi = 6.28318530718;  // the constant the equaliser windows draw with
const double kEnvelopeScale = 262143.0;  // 2^18 - 1: full scale in envelope units

// Rounds to float precision. The volatile keeps the round trip: GCC 12's block vectoriser
// drops a plain (double)(float) conversion in this kind of straight-line code.
double roundToFloat(double v) {
    volatile float f = (float)v;
    return f;
}

bool isUsable(double v) { return std::isfinite(v); }

// Keeps a user amount inside its range; anything unreadable counts as 0.
double clampAmount(float amount, double hi) {
    double a = amount;
    if (!(a > 0.0)) return 0.0;  // also NaN
    return a > hi ? hi : a;
}

// One peaking band in the cut/boost form shared by the strip and the bus equalisers.
// Writes b0, b1 (= a1), b2, a2 divided by a0.
void peakingBand(double a, double k, double w, double out[4]) {
    double k2 = k * k;
    double b0, b2, a0, a2;
    // A cut divides w by the gain in the denominator where a boost multiplies it in the numerator.
    // A cut with gain 1/a is therefore the exact inverse of a boost with gain a.
    if (a < 1.0) {
        b0 = 1.0 + w + k2;
        b2 = 1.0 - w + k2;
        a0 = 1.0 + w / a + k2;
        a2 = 1.0 - w / a + k2;
    } else {
        b0 = 1.0 + w * a + k2;
        b2 = 1.0 - w * a + k2;
        a0 = 1.0 + w + k2;
        a2 = 1.0 - w + k2;
    }
    // Numerator and denominator differ only in their w terms, which do not reach the middle
    // coefficient; one value serves as b1 and a1.
    double b1 = 2.0 * (k2 - 1.0);
    out[0] = b0 / a0;
    out[1] = b1 / a0;
    out[2] = b2 / a0;
    out[3] = a2 / a0;
}

// Each array has one entry per cell. In word, bit 31 switches the cell on and the low byte is its
// type.
struct BusEqRow {  // one BusEqChannel row as stored
    uint32_t word[6];
    float gain[6];
    float freq[6];
    float q[6];
};
static_assert(sizeof(BusEqRow) == 96, "bus equaliser row is 24 words");

}  // namespace

void DSPP_PeakingBand(double a, double k, double w, double out[4]) { peakingBand(a, k, w, out); }

void DSPP_CompressorCoefs(int32_t rate, CompressorCoefs* out, float amount) {
    const double T = 0.01;
    const double knee = 0.5;
    // Amounts 0 to 30 give ratios 1 to 4.
    double r = 1.0 + 0.1 * clampAmount(amount, 30.0);
    double h = rate / 2.0;  // the envelope moves every second sample

    // Factors per envelope step: 16 times up in 10 ms, down to a quarter in 60 ms. At 48000 Hz
    // that is 240 and 1440 steps, so about 1.0116 and 0.99904. A time shorter than one step gives
    // 0.
    double attack = 0.01 * h < 1.0 ? 0.0 : std::pow(16.0, 1.0 / (0.01 * h));
    double release = 0.06 * h < 1.0 ? 0.0 : std::pow(0.25, 1.0 / (0.06 * h));

    double tdb = 20.0 * std::log10(T);
    // The level at which a full-scale input leaves the curve: at ratio 4, -40 + 40/4 = -30 dB,
    // about 0.0316. The small addend keeps g below 1 even at ratio 1, so l stays below 1 and the
    // knee formula does not divide by zero.
    double g = std::pow(10.0, (tdb - tdb / (r + 0.000001)) / 20.0);
    double l = (g - T) / (1.0 - T);
    double m = 1.0 / l;
    double o = knee * T;

    double u = 0.0;
    int32_t kneeStart = (int32_t)(o * kEnvelopeScale);
    int32_t kneeEnd = 0;
    if (l < 1.0) {
        // The knee leaves the unity line at o with slope 1 and meets the line with slope l.
        u = (m - 1.0) * (m - 1.0) * l / (4.0 * (o - T) * (1.0 - l));
        // This reduces to 2T - o = 0.015 at every ratio, so the knee runs from index 1310 to 3932.
        kneeEnd = (int32_t)(((2.0 * o * u + 1.0 - m) / (2.0 * u)) * kEnvelopeScale);
    }

    out->inputScale = (float)(1.0 * kEnvelopeScale);
    out->attackFactor = (float)attack;
    out->releaseFactor = (float)release;
    out->kneeStartIndex = kneeStart;
    out->kneeEndIndex = kneeEnd;
    out->threshold = (float)T;
    out->slope = (float)l;
    out->kneeCurve = (float)u;
    out->inverseSlope = (float)m;
    out->kneeStart = (float)o;
    // 1/g is make-up gain, 30 dB at ratio 4; 2^-18 leaves envelope units.
    out->outputScale = (float)(1.0 * (1.0 / g) * std::ldexp(1.0, -18));
}

void DSPP_GateCoefs(int32_t rate, GateCoefs* out, float amount) {
    double x = clampAmount(amount, 10.0);
    // Amount 0 is a special case at -90 dB; above it the threshold climbs from just over -50 dB to
    // -20 dB at 10.
    double lowDb = x == 0.0 ? -90.0 : 3.0 * x - 50.0;
    double highDb = lowDb + 10.0;
    // Release time in seconds. The two lines meet at x = 1 with 1.15, and the second ends at 0.25
    // for x = 10.
    double d = x < 1.0 ? 11.15 - 10.0 * x : 1.25 - 0.1 * x;
    out->lowLevel = (float)std::pow(10.0, lowDb / 20.0);
    out->highLevel = (float)std::pow(10.0, highDb / 20.0);
    out->holdSamples = (int32_t)((0.2 - 0.01 * x) * rate);
    out->releaseStep = x == 0.0 ? 0.0f : (float)(1.0 / (rate * d));
    out->dropDb = (float)(20.0 - x);
}

void DSPP_PeakingEq3(int32_t rate, PeakingEq3Coefs* out, const float gainDb[3], const float freq[3],
                     const float q[3]) {
    for (int b = 0; b < 3; ++b) {
        double f = freq[b], qq = q[b], gdb = gainDb[b];
        // A band at or beyond Nyquist (or with no usable Q) would have unstable poles: pass it.
        if (!(f > 0.0 && f < 0.5 * rate && qq > 0.0 && isUsable(qq) && isUsable(gdb))) {
            out->b0[b] = 1.0;
            out->b1[b] = 0.0;
            out->b2[b] = 0.0;
            out->na2[b] = 0.0;
            continue;
        }
        double a = std::pow(10.0, gdb / 20.0);
        double k = std::tan(f * kTwoPi / rate * 0.5);
        // A setting of 4 means a true Q of 1 here; the bus equaliser halves its setting instead.
        double w = k / (qq * 0.25);
        double c[4];
        peakingBand(a, k, w, c);
        out->b0[b] = c[0];
        // Also serves as a1, so there is no separate na1 to fill.
        out->b1[b] = c[1];
        out->b2[b] = c[2];
        out->na2[b] = -c[3];
    }
}

void DSPP_KaraokeCoefs(int32_t rate, int32_t mode, KaraokeCoefs* out) {
    double lowHz = 50.0, highHz = 8000.0, side = 0.7, band = 0.0;
    switch (mode) {
    case 2: lowHz = 150.0; highHz = 8000.0; side = 0.7; band = 1.0; break;
    case 3: lowHz = 200.0; highHz = 4000.0; side = 0.7; band = 1.0; break;
    case 4: lowHz = 200.0; highHz = 4000.0; side = 0.0; band = 1.0; break;
    default: break;
    }
    // The low-pass keeps what lies under lowHz and the high-pass what lies over highHz. In both,
    // b2 equals b0 and is not stored.
    for (int i = 0; i < 2; ++i) {  // 0 low-pass, 1 high-pass; Butterworth, Q = 1/sqrt(2)
        double w = (i == 0 ? lowHz : highHz) * kTwoPi / rate;
        double c = std::cos(w);
        double alpha = std::sin(w) / std::sqrt(2.0);
        double b0 = i == 0 ? (1.0 - c) / 2.0 : (1.0 + c) / 2.0;
        double b1 = i == 0 ? 1.0 - c : -(1.0 + c);
        double a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        out->b0[i] = roundToFloat(b0 / a0);
        out->b1[i] = roundToFloat(b1 / a0);
        out->na1[i] = roundToFloat(-a1 / a0);
        out->na2[i] = roundToFloat(-a2 / a0);
    }
    // The third slot holds no filter: it carries the two mix amounts and the mode.
    out->b0[2] = side;
    out->b1[2] = band;
    out->na1[2] = (double)mode;
    out->na2[2] = 0.0;
}

bool DSPP_BusEqCellIsFlat(const double k[5]) {
    // Exact comparison works because a flat cell is stored as these literal values, not computed.
    return k[0] == 1.0 && k[1] == 0.0 && k[2] == 0.0 && k[3] == 0.0 && k[4] == 0.0;
}

void DSPP_BusEqCell(int32_t rate, uint32_t word, float gainDb, float freq, float q, double out[5]) {
    // Flat (off, above 0.47 x rate, types 7..255, unusable values) is an exact identity.
    out[0] = 1.0;
    out[1] = out[2] = out[3] = out[4] = 0.0;

    int type = (int)(word & 0xFFu);
    double f = freq, gdb = gainDb, qq = q;
    if (!(word & 0x80000000u) || type > BUSEQ_HIGHSHELF) return;
    // The negated test also rejects NaN. At 48000 Hz the upper limit is 22560 Hz.
    if (!(f > 0.0) || f > 0.47 * rate || !isUsable(gdb)) return;
    // The pass filters and shelves do not use q, but the pass filters may still be rejected for
    // it, depending on where their types sort.
    if (type <= BUSEQ_BANDPASS && !(qq > 0.0 && isUsable(qq))) return;
    // A peaking or shelving cell at 0 dB has b = a: the same identity, stored in the form the
    // run recognises and skips.
    if (gdb == 0.0 && (type == BUSEQ_PEAKING || type >= BUSEQ_LOWSHELF)) return;

    double a = std::pow(10.0, gdb / 20.0);
    double qp = (type == BUSEQ_LOWPASS || type == BUSEQ_HIGHPASS) ? 1.0 / std::sqrt(2.0) : qq * 0.5;
    double sa = std::sqrt(a);
    double w = f * kTwoPi / rate;
    double sn = std::sin(w), cs = std::cos(w);
    // For a shelf q is unchecked, so alpha may be infinite or NaN; the shelf cases never read it.
    double alpha = sn / (2.0 * qp);
    // Algebraically sqrt(2 x sa), the shelf's slope term.
    double s = std::sqrt(sa * sa + 1.0 - (sa - 1.0) * (sa - 1.0));
    double k = std::tan(w / 2.0);

    double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case BUSEQ_PEAKING: {
        double c[4];
        peakingBand(a, k, k / qp, c);
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        out[3] = -c[1];
        out[4] = -c[3];
        return;
    }
    case BUSEQ_NOTCH:
        b0 = 1.0; b1 = -2.0 * cs; b2 = 1.0;
        a0 = 1.0 + alpha; a1 = -2.0 * cs; a2 = 1.0 - alpha;
        break;
    case BUSEQ_BANDPASS:
        b0 = alpha; b1 = 1e-20; b2 = -alpha;
        a0 = 1.0 + alpha; a1 = -2.0 * cs; a2 = 1.0 - alpha;
        break;
    case BUSEQ_LOWPASS:
        b0 = (1.0 - cs) / 2.0; b1 = 1.0 - cs; b2 = (1.0 - cs) / 2.0;
        a0 = 1.0 + alpha; a1 = -2.0 * cs; a2 = 1.0 - alpha;
        break;
    case BUSEQ_HIGHPASS:
        b0 = (1.0 + cs) / 2.0; b1 = -(1.0 + cs); b2 = (1.0 + cs) / 2.0;
        a0 = 1.0 + alpha; a1 = -2.0 * cs; a2 = 1.0 - alpha;
        break;
    case BUSEQ_LOWSHELF:
        // With sa the square root of the gain, the shelf reaches sa x sa = a at 0 Hz and 1 at
        // Nyquist.
        b0 = sa * ((sa + 1.0) - (sa - 1.0) * cs + s * sn);
        b1 = 2.0 * sa * ((sa - 1.0) - (sa + 1.0) * cs);
        b2 = sa * ((sa + 1.0) - (sa - 1.0) * cs - s * sn);
        a0 = (sa + 1.0) + (sa - 1.0) * cs + s * sn;
        a1 = -2.0 * ((sa - 1.0) + (sa + 1.0) * cs);
        a2 = (sa + 1.0) + (sa - 1.0) * cs - s * sn;
        break;
    default:  // BUSEQ_HIGHSHELF
        b0 = sa * ((sa + 1.0) + (sa - 1.0) * cs + s * sn);
        b1 = -2.0 * sa * ((sa - 1.0) + (sa + 1.0) * cs);
        b2 = sa * ((sa + 1.0) + (sa - 1.0) * cs - s * sn);
        a0 = (sa + 1.0) - (sa - 1.0) * cs + s * sn;
        a1 = 2.0 * ((sa - 1.0) - (sa + 1.0) * cs);
        a2 = (sa + 1.0) - (sa - 1.0) * cs - s * sn;
        break;
    }
    out[0] = b0 / a0;
    out[1] = b1 / a0;
    out[2] = b2 / a0;
    out[3] = -(a1 / a0);
    out[4] = -(a2 / a0);
}

void DSPP_BusEqCoefs(int32_t rate, BusEqCoefs* out, const void* rows) {
    const unsigned char* p = static_cast<const unsigned char*>(rows);
    for (int c = 0; c < BUSEQ_CHANNELS; ++c) {
        BusEqRow row;
        // Copying the row out lets rows have any alignment.
        std::memcpy(&row, p + c * sizeof(BusEqRow), sizeof row);
        for (int j = 0; j < BUSEQ_CELLS; ++j) {
            double k[5];
            DSPP_BusEqCell(rate, row.word[j], row.gain[j], row.freq[j], row.q[j], k);
            DSPP_BusEqSetCell(out, j, c, k);
        }
    }
    DSPP_BusEqMarkActive(out);
}

// Leaves activeCells alone: after changing cells, call DSPP_BusEqMarkActive, or the run may skip a
// cell that is no longer flat.
void DSPP_BusEqSetCell(BusEqCoefs* k, int j, int c, const double cell[5]) {
    k->b0[j][c] = cell[0];
    k->b1[j][c] = cell[1];
    k->b2[j][c] = cell[2];
    k->na1[j][c] = cell[3];
    k->na2[j][c] = cell[4];
}

void DSPP_BusEqMarkActive(BusEqCoefs* k) {
    uint32_t active = 0;
    for (int j = 0; j < BUSEQ_CELLS; ++j)
        for (int c = 0; c < BUSEQ_CHANNELS; ++c) {
            const double cell[5] = {k->b0[j][c], k->b1[j][c], k->b2[j][c], k->na1[j][c], k->na2[j][c]};
            // One bit covers a cell on four channels: cell 3, channel 5 sets bit 2 x 3 + 1 = 7. A
            // single channel that is not flat makes all four run.
            if (!DSPP_BusEqCellIsFlat(cell)) active |= 1u << (2 * j + c / 4);
        }
    k->activeCells = active;
    k->reserved = 0;
}
