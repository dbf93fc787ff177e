// Filter coefficients and equaliser runs, checked against independent evaluations: the
// magnitude response computed in complex double from the stored coefficients, analogue
// design targets, sines driven through the run code, and a plain reference cascade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dsp/coefs.h"
#include "engine/dsp/equaliser.h"

namespace {

const double kPi = 3.14159265358979323846;
using cd = std::complex<double>;

// Amplitude ratio to decibels: 2.0 gives about 6.02 and 1.0 gives 0. A ratio of zero gives minus
// infinity, so deep notches are compared as plain ratios instead.
double db(double v) { return 20.0 * std::log10(v); }

// |H| of b0 + b1 z^-1 + b2 z^-2 over 1 - na1 z^-1 - na2 z^-2.
double mag(const double k[5], double f, double rate) {
    // z^-1 on the unit circle at f. At f = 0 it is 1 and at half the rate it is -1, so the band
    // ends reduce to sums and differences of the coefficients.
    cd z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    cd z2 = z1 * z1;
    // The feedback coefficients are stored negated, ready to be added in the run code, so they are
    // subtracted from 1 here. Passing unnegated a1 and a2 would give the response of a different
    // filter.
    return std::abs((k[0] + k[1] * z1 + k[2] * z2) / (1.0 - k[3] * z1 - k[4] * z2));
}

// Builds one switched-on cell: the top bit of the word is the on flag and the low byte the type.
// The order here is frequency, gain, Q, while DSPP_BusEqCell takes gain before frequency. The
// result is b0, b1, b2, na1, na2, as mag expects.
void cellCoefs(int rate, int type, float f, float g, float q, double k[5]) {
    DSPP_BusEqCell(rate, 0x80000000u | (uint32_t)type, g, f, q, k);
}

// Eight channel buffers plus the pointer array the run code takes. The pointers aim into the
// vectors' storage, so samples may be overwritten freely but the vectors must not be resized.
struct Bus {
    std::vector<std::vector<float>> ch;
    float* ptr[8];
    explicit Bus(int n) : ch(8, std::vector<float>(n)) {
        for (int c = 0; c < 8; ++c) ptr[c] = ch[c].data();
    }
};

// With b0 = 1 and the other coefficients zero, a cell computes y = x. Tests start from this bus
// and replace single cells, so a change in any other channel points to the run code.
void flatBus(BusEqCoefs* k) {
    std::memset(k, 0, sizeof *k);
    k->eqOn = 1;
    for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 8; ++c) k->b0[j][c] = 1.0f;
}

// Stores one cell and then refreshes the active marks. The marks have to come second, because they
// must reflect the coefficients just written.
void setCell(BusEqCoefs* k, int j, int c, const double v[5]) {
    DSPP_BusEqSetCell(k, j, c, v);
    DSPP_BusEqMarkActive(k);
}

// Steady-state RMS ratio of a sine at f through one bus EQ cell, measured on the run code.
double runSineRms(int rate, int j, int c, const double cell[5], double f, bool* othersExact) {
    BusEqCoefs k;
    flatBus(&k);
    setCell(&k, j, c, cell);
    // The history starts at zero and is carried through the whole loop, so the blocks behave as
    // one continuous signal.
    BusEqState st{};
    const int block = 480;
    const int settle = rate, measure = rate;  // 1 s each
    Bus bus(block);
    double sumIn = 0.0, sumOut = 0.0;
    *othersExact = true;
    // Whole blocks only, so the run may go slightly past two seconds. At 44100 Hz that is 184
    // blocks, or 88320 samples, and measuring starts at the first block boundary past one second,
    // sample 44160.
    for (int t0 = 0; t0 < settle + measure; t0 += block) {
        std::vector<float> in(block);
        // The phase comes from the absolute sample number t0 + i, so the sine has no step at block
        // boundaries. A step would add energy at other frequencies and disturb the measured ratio.
        for (int i = 0; i < block; ++i) in[i] = (float)(0.5 * std::sin(2.0 * kPi * f * (t0 + i) / rate));
        for (int cc = 0; cc < 8; ++cc) std::copy(in.begin(), in.end(), bus.ch[cc].begin());
        // The equaliser works in place, so the input is kept in a separate vector for the
        // comparisons that follow.
        ENGINE_BusEq(bus.ptr, block, &k, 1, &st);
        // The other seven channels pass only flat cells and must match the input bit for bit,
        // including during the settling second. One differing block clears the flag for good.
        for (int cc = 0; cc < 8; ++cc)
            if (cc != c && std::memcmp(bus.ch[cc].data(), in.data(), block * sizeof(float)) != 0)
                *othersExact = false;
        // The first second is left out so that the start-up transient of the filter does not count
        // towards the ratio.
        if (t0 >= settle)
            for (int i = 0; i < block; ++i) {
                sumIn += (double)in[i] * in[i];
                sumOut += (double)bus.ch[c][i] * bus.ch[c][i];
            }
    }
    // Both sums cover the same samples, so the sample count cancels and the root of their quotient
    // is already the RMS ratio.
    return std::sqrt(sumOut / sumIn);
}

// One design case. The gain is 0 for types whose target in expectDesign does not depend on it:
// notch, band pass, low pass and high pass.
struct CellCase {
    int type;
    float f, gainDb, q;
};

// Every type over frequencies, gains and Q values.
const CellCase kCells[] = {
    {BUSEQ_PEAKING, 100.0f, 12.0f, 3.0f},   {BUSEQ_PEAKING, 1000.0f, -12.0f, 1.0f},
    {BUSEQ_PEAKING, 8000.0f, 6.0f, 8.0f},   {BUSEQ_PEAKING, 15000.0f, -6.0f, 0.5f},
    {BUSEQ_NOTCH, 1000.0f, 0.0f, 2.0f},     {BUSEQ_NOTCH, 5000.0f, 0.0f, 6.0f},
    {BUSEQ_BANDPASS, 300.0f, 0.0f, 2.0f},   {BUSEQ_BANDPASS, 4000.0f, 0.0f, 8.0f},
    {BUSEQ_LOWPASS, 200.0f, 0.0f, 3.0f},    {BUSEQ_LOWPASS, 5000.0f, 0.0f, 9.0f},
    {BUSEQ_HIGHPASS, 80.0f, 0.0f, 3.0f},    {BUSEQ_HIGHPASS, 3000.0f, 0.0f, 1.0f},
    {BUSEQ_LOWSHELF, 150.0f, 9.0f, 3.0f},   {BUSEQ_LOWSHELF, 800.0f, -12.0f, 3.0f},
    {BUSEQ_HIGHSHELF, 6000.0f, 6.0f, 3.0f}, {BUSEQ_HIGHSHELF, 2000.0f, -9.0f, 3.0f},
};

// The design target of each type, from its analogue definition.
void expectDesign(int rate, const CellCase& cc, const double k[5]) {
    double a = std::pow(10.0, cc.gainDb / 20.0);
    double nyq = rate / 2.0;
    SCOPED_TRACE(::testing::Message() << "type " << cc.type << " f " << cc.f << " rate " << rate);
    switch (cc.type) {
    case BUSEQ_PEAKING:
        EXPECT_NEAR(db(mag(k, cc.f, rate)), cc.gainDb, 0.02);
        // Float coefficients leave a few thousandths of a dB at the far ends.
        EXPECT_NEAR(db(mag(k, 0.0, rate)), 0.0, 0.02);
        EXPECT_NEAR(db(mag(k, nyq, rate)), 0.0, 0.02);
        break;
    case BUSEQ_NOTCH:
        // A notch puts its zeros on the unit circle at f0, so the ideal value is 0. The limit of
        // 1e-3 is -60 dB and leaves room for coefficient rounding.
        EXPECT_LT(mag(k, cc.f, rate), 1e-3);
        EXPECT_NEAR(db(mag(k, 0.0, rate)), 0.0, 0.02);
        // Two octaves below the centre the notch should hardly be felt: within 5 % of unity even
        // for the wider of the tabled Q values.
        EXPECT_NEAR(mag(k, cc.f * 0.25, rate), 1.0, 0.05);
        break;
    case BUSEQ_BANDPASS:
        EXPECT_NEAR(db(mag(k, cc.f, rate)), 0.0, 0.02);
        EXPECT_LT(mag(k, cc.f * 0.1, rate), 0.2);
        break;
    case BUSEQ_LOWPASS:
    case BUSEQ_HIGHPASS: {
        // Bilinear Butterworth: |H|^2 = 1 / (1 + (tan(pi f/rate) / tan(pi fc/rate))^(+-4)).
        auto bw = [&](double f) {
            // The bilinear transform bends the frequency axis by a tangent, so the ratio is taken
            // between warped frequencies. At f = fc it is 1, which makes the response 1/sqrt(2),
            // or -3.0103 dB.
            double r = std::tan(kPi * f / rate) / std::tan(kPi * cc.f / rate);
            // The sign of the exponent picks the side that falls. For a low pass with a warped
            // ratio of 2, p is 16 and the response 1/sqrt(17), about -12.3 dB; a high pass gets
            // the same loss at a ratio of 1/2.
            double p = std::pow(r, cc.type == BUSEQ_LOWPASS ? 4.0 : -4.0);
            return 1.0 / std::sqrt(1.0 + p);
        };
        // The table gives these types Q values from 1 to 9, yet the corner is expected at -3.01 dB
        // each time: their Q must not shape the response.
        EXPECT_NEAR(db(mag(k, cc.f, rate)), -3.0103, 0.02);
        // One octave to either side of the corner. The bound keeps the tangent away from its pole
        // at half the rate, where a small error in f would swing the target widely.
        for (double f : {cc.f * 0.5, cc.f * 2.0})
            if (f < nyq * 0.95) {
                EXPECT_NEAR(db(mag(k, f, rate)), db(bw(f)), 0.05) << f;
            }
        break;
    }
    case BUSEQ_LOWSHELF:
        EXPECT_NEAR(db(mag(k, 0.0, rate)), cc.gainDb, 0.02);
        EXPECT_NEAR(db(mag(k, nyq, rate)), 0.0, 0.02);
        EXPECT_NEAR(db(mag(k, cc.f, rate)), cc.gainDb / 2.0, 0.05);  // half the shelf at f0
        break;
    case BUSEQ_HIGHSHELF:
        EXPECT_NEAR(db(mag(k, nyq, rate)), cc.gainDb, 0.02);
        EXPECT_NEAR(db(mag(k, 0.0, rate)), 0.0, 0.02);
        EXPECT_NEAR(db(mag(k, cc.f, rate)), cc.gainDb / 2.0, 0.05);
        break;
    }
    (void)a;
}

// Two links are checked in turn: the coefficients against the analogue design, then the run code
// against those coefficients. A failure in the second alone therefore points at the run code, not
// at the design.
TEST(BusEqCells, ResponsesMatchDesignAndRunCode) {
    int index = 0;
    for (int rate : {44100, 96000}) {
        for (const CellCase& cc : kCells) {
            double k[5];
            cellCoefs(rate, cc.type, cc.f, cc.gainDb, cc.q, k);
            expectDesign(rate, cc, k);

            // A sine through the run code, at f0 and off f0, against |H| from the coefficients.
            const double* cell = k;
            // Moves each case to another cell and channel. The pair repeats only after 24 cases,
            // the least common multiple of 6 and 8, so the first 24 of the 32 cases use different
            // places.
            int j = index % 6, c = (index * 5) % 8;
            ++index;
            for (double f : {(double)cc.f, cc.f * 0.7}) {
                bool othersExact = false;
                double r = runSineRms(rate, j, c, cell, f, &othersExact);
                double h = mag(k, f, rate);
                SCOPED_TRACE(::testing::Message() << "type " << cc.type << " f " << f << " rate " << rate);
                EXPECT_TRUE(othersExact) << "flat cells of other channels changed the signal";
                // Close to a null the decibel value swings on tiny residues, so there the measured
                // ratio is only bounded. Elsewhere it must match within 0.02 dB.
                if (h < 1e-2)
                    EXPECT_LT(r, 2e-2);
                else
                    EXPECT_NEAR(db(r), db(h), 0.02);
            }
        }
    }
}

TEST(BusEqCells, FlatCases) {
    const double identity[5] = {1, 0, 0, 0, 0};
    double c[5];
    // Off, above 0.47 x rate, unknown type: an identity whatever the gain.
    DSPP_BusEqCell(44100, BUSEQ_PEAKING, 12.0f, 1000.0f, 3.0f, c);
    // The comparison is by bytes, so the zeros must be positive zeros: a coefficient of -0.0 would
    // fail here although it equals 0.0.
    EXPECT_EQ(0, std::memcmp(c, identity, sizeof c));
    // The limit is 0.47 x 44100 = 20727 Hz, so 21000 Hz is already flat although it is still below
    // half the rate.
    DSPP_BusEqCell(44100, 0x80000000u | BUSEQ_PEAKING, 12.0f, 21000.0f, 3.0f, c);
    EXPECT_EQ(0, std::memcmp(c, identity, sizeof c));
    DSPP_BusEqCell(44100, 0x80000000u | 7u, 12.0f, 1000.0f, 3.0f, c);
    EXPECT_EQ(0, std::memcmp(c, identity, sizeof c));
    // Only the low byte names the type.
    DSPP_BusEqCell(44100, 0x80000100u | BUSEQ_LOWPASS, 0.0f, 1000.0f, 3.0f, c);
    double lp[5];
    DSPP_BusEqCell(44100, 0x80000000u | BUSEQ_LOWPASS, 0.0f, 1000.0f, 3.0f, lp);
    EXPECT_EQ(0, std::memcmp(c, lp, sizeof c));
    // Unusable Q for a type that needs it.
    DSPP_BusEqCell(44100, 0x80000000u | BUSEQ_PEAKING, 6.0f, 1000.0f, 0.0f, c);
    EXPECT_EQ(0, std::memcmp(c, identity, sizeof c));
    // Peaking and shelving cells at 0 dB (b = a) are stored as the identity the run skips.
    for (int type : {BUSEQ_PEAKING, BUSEQ_LOWSHELF, BUSEQ_HIGHSHELF}) {
        DSPP_BusEqCell(48000, 0x80000000u | (uint32_t)type, 0.0f, 700.0f, 3.0f, c);
        EXPECT_EQ(0, std::memcmp(c, identity, sizeof c)) << type;
    }
}

// The input rows are indexed channel first, the coefficient arrays cell first. Gain c - j and Q 1
// + c differ when the two indices are swapped, so a transposed copy cannot pass.
TEST(BusEqCoefs, RowsLandInCellChannelOrder) {
    struct Row {
        uint32_t word[6];
        float gain[6], freq[6], q[6];
    } rows[8];
    for (int c = 0; c < 8; ++c)
        for (int j = 0; j < 6; ++j) {
            rows[c].word[j] = 0x80000000u | (uint32_t)((c + j) % 7);
            rows[c].gain[j] = (float)(c - j);
            rows[c].freq[j] = 100.0f * (1 + j + c);
            rows[c].q[j] = 1.0f + c;
        }
    BusEqCoefs k;
    // A value that no coefficient computation would produce by chance: building the cells must
    // leave the on switch to the caller.
    k.eqOn = 7;
    DSPP_BusEqCoefs(48000, &k, rows);
    EXPECT_EQ(k.eqOn, 7);
    for (int c = 0; c < 8; ++c)
        for (int j = 0; j < 6; ++j) {
            double e[5];
            DSPP_BusEqCell(48000, rows[c].word[j], rows[c].gain[j], rows[c].freq[j], rows[c].q[j], e);
            // Exact equality: the bulk builder must give the same numbers as the single-cell
            // function, not merely close ones.
            EXPECT_EQ(k.b0[j][c], e[0]);
            EXPECT_EQ(k.b1[j][c], e[1]);
            EXPECT_EQ(k.b2[j][c], e[2]);
            EXPECT_EQ(k.na1[j][c], e[3]);
            EXPECT_EQ(k.na2[j][c], e[4]);
        }
}

// Peaking band of the strip equaliser: y = b0 x + b1 (x1 - y1) + b2 x2 + na2 y2.
double peakMag(const PeakingEq3Coefs& k, int b, double f, double rate) {
    // Multiplying out b1 (x1 - y1) gives a feedback term of -b1 y1, so na1 is -b1. The strip
    // stores that value once and mag needs it in both places.
    double c[5] = {k.b0[b], k.b1[b], k.b2[b], -k.b1[b], k.na2[b]};
    return mag(c, f, rate);
}

TEST(StripEq, PeakingBandsHitTheirGainAtF0) {
    for (int rate : {44100, 96000}) {
        const float freq[3] = {80.0f, 1000.0f, 13000.0f};
        const float q[3] = {2.8f, 3.0f, 1.5f};
        for (float g : {-12.0f, -3.0f, 0.0f, 4.5f, 12.0f}) {
            // The bands get different gains, so swapped bands show up whenever g is not zero.
            const float gains[3] = {g, -g, g * 0.5f};
            PeakingEq3Coefs k;
            DSPP_PeakingEq3(rate, &k, gains, freq, q);
            for (int b = 0; b < 3; ++b) {
                EXPECT_NEAR(db(peakMag(k, b, freq[b], rate)), gains[b], 0.01) << rate << " " << b;
                EXPECT_NEAR(peakMag(k, b, 0.0, rate), 1.0, 1e-9);
            }
            // The run code: a sine at the middle band's f0 through the tone bands and through a
            // virtual strip (other bands are far away, so their effect is taken from |H|).
            double f = freq[1];
            // The bands run in series, so their magnitudes multiply. The neighbours' small
            // contribution at 1 kHz is included rather than assumed to be 1.
            double expect = peakMag(k, 0, f, rate) * peakMag(k, 1, f, rate) * peakMag(k, 2, f, rate);
            ToneEqHistory hist{};
            VirtualEqState vst{};
            const int n = 2 * rate;
            std::vector<float> x(n), y(n);
            for (int i = 0; i < n; ++i) x[i] = (float)(0.25 * std::sin(2.0 * kPi * f * i / rate));
            y = x;
            // The tone equaliser gets the signal in one call and the virtual strip gets it in
            // blocks of 512. Their bits are compared below, so the result must not depend on how a
            // signal is cut up.
            ENGINE_ToneEq(&k, &hist, y.data(), n);
            std::vector<std::vector<float>> v(8, x);
            float* ptr[8];
            for (int c = 0; c < 8; ++c) ptr[c] = v[c].data();
            for (int t = 0; t < n; t += 512) {
                // The last block may be short: 88200 samples leave 136 after 172 full blocks.
                int m = std::min(512, n - t);
                float* p[8];
                for (int c = 0; c < 8; ++c) p[c] = ptr[c] + t;
                ENGINE_VirtualStripEq(p, m, &k, &vst);
            }
            double si = 0, so = 0;
            // Skips the first second, which holds the start-up transient.
            for (int i = rate; i < n; ++i) {
                si += (double)x[i] * x[i];
                so += (double)y[i] * y[i];
            }
            EXPECT_NEAR(db(std::sqrt(so / si)), db(expect), 0.02) << rate << " gain " << g;
            for (int c = 0; c < 8; ++c) EXPECT_EQ(0, std::memcmp(v[c].data(), y.data(), n * sizeof(float)));
        }
    }
}

TEST(StripEq, ZeroGainIsBitExactIdentity) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    const float gains[3] = {0, 0, 0}, freq[3] = {80, 800, 13000}, q[3] = {2.8f, 3.0f, 1.5f};
    PeakingEq3Coefs k;
    DSPP_PeakingEq3(44100, &k, gains, freq, q);
    VirtualEqState st{};
    std::vector<std::vector<float>> ch(8, std::vector<float>(1000));
    float* p[8];
    for (int c = 0; c < 8; ++c) {
        // Channel 3 carries values around 1e-20. They are tiny but far above the smallest normal
        // float, about 1.2e-38, so they too must come through unchanged.
        for (float& s : ch[c]) s = u(rng) * (c == 3 ? 1e-20f : 1.0f);
        p[c] = ch[c].data();
    }
    auto in = ch;
    ENGINE_VirtualStripEq(p, 1000, &k, &st);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(0, std::memcmp(in[c].data(), ch[c].data(), 1000 * sizeof(float)));
}

TEST(StripEq, BandsBeyondNyquistPassUnchanged) {
    const float gains[3] = {6, 6, 6}, freq[3] = {80, 800, 13000}, q[3] = {2.8f, 3.0f, 1.5f};
    PeakingEq3Coefs k;
    DSPP_PeakingEq3(22050, &k, gains, freq, q);  // 13 kHz is above 11025 Hz
    EXPECT_EQ(k.b0[2], 1.0);
    EXPECT_EQ(k.b1[2], 0.0);
    EXPECT_EQ(k.b2[2], 0.0);
    EXPECT_EQ(k.na2[2], 0.0);
    // The 800 Hz band must still be designed: only the band that does not fit is replaced by the
    // identity.
    EXPECT_NE(k.b0[1], 1.0);
}

TEST(Karaoke, FilterCoefsAreButterworthRoundedToFloat) {
    struct Row { int mode; double lp, hp, side, band; };
    // Modes 2, 3 and 4 have their own corners and factors. Modes 0, 1 and 9 expect the same
    // fallback values, so an unknown mode behaves like 0 and 1.
    const Row rows[] = {{2, 150, 8000, 0.7, 1}, {3, 200, 4000, 0.7, 1}, {4, 200, 4000, 0, 1},
                        {0, 50, 8000, 0.7, 0},  {1, 50, 8000, 0.7, 0},  {9, 50, 8000, 0.7, 0}};
    for (int rate : {44100, 96000}) {
        for (const Row& r : rows) {
            KaraokeCoefs k;
            DSPP_KaraokeCoefs(rate, r.mode, &k);
            // Index 2 is not a filter section: its slots carry the side factor, the band factor
            // and the mode number, which is kept as passed even when unknown, such as 9.
            EXPECT_EQ(k.b0[2], r.side);
            EXPECT_EQ(k.b1[2], r.band);
            EXPECT_EQ(k.na1[2], (double)r.mode);
            for (int f = 0; f < 2; ++f) {
                // The cast to float and back changes nothing only if the stored double was already
                // rounded to float.
                EXPECT_EQ(k.b0[f], (double)(float)k.b0[f]);
                // These sections have equal outer numerator coefficients, so b0 also serves as b2.
                // Section 0 is the low pass and section 1 the high pass.
                double c[5] = {k.b0[f], k.b1[f], k.b0[f], k.na1[f], k.na2[f]};
                EXPECT_NEAR(db(mag(c, f == 0 ? r.lp : r.hp, rate)), -3.0103, 0.02);
            }
            double lp[5] = {k.b0[0], k.b1[0], k.b0[0], k.na1[0], k.na2[0]};
            double hp[5] = {k.b0[1], k.b1[1], k.b0[1], k.na1[1], k.na2[1]};
            // Float rounding of a 50 Hz section at 96 kHz leaves about +0.06 dB at DC.
            EXPECT_NEAR(db(mag(lp, 0.0, rate)), 0.0, 0.1);
            EXPECT_NEAR(db(mag(hp, rate / 2.0, rate)), 0.0, 0.01);
        }
    }
}

// The reference: channel by channel, cell by cell over the whole buffer, in double
// throughout; the last cell's output is stored as float (flushed below 2^-95).
struct RefBusEq {
    // Indexed by channel, cell and history slot. It persists between calls, so the reference must
    // see the same blocks in the same order as the code under test.
    double h[8][6][4] = {};  // x1, x2, y1, y2
    void run(const BusEqCoefs& k, std::vector<std::vector<float>>& ch, int n) {
        for (int c = 0; c < 8; ++c) {
            // Running one cell over the whole buffer before the next gives the same cascade as
            // running sample by sample, because a cell depends only on present and past samples.
            std::vector<double> sig(ch[c].begin(), ch[c].begin() + n);
            for (int j = 0; j < 6; ++j) {
                double* s = h[c][j];
                for (int i = 0; i < n; ++i) {
                    double x = sig[i];
                    double y = k.b0[j][c] * x + k.b1[j][c] * s[0] + k.b2[j][c] * s[1] + k.na1[j][c] * s[2] +
                               k.na2[j][c] * s[3];
                    // The older value is moved before the newer one is overwritten. In the other
                    // order both slots would hold the current sample.
                    s[1] = s[0];
                    s[0] = x;
                    s[3] = s[2];
                    s[2] = y;
                    sig[i] = y;
                }
            }
            for (int i = 0; i < n; ++i) {
                float yf = (float)sig[i];
                // 2^-95 is about 2.5e-29. Only the output is flushed: the history keeps the
                // unflushed doubles, and a small negative result becomes positive zero.
                ch[c][i] = std::fabs(yf) < std::ldexp(1.0f, -95) ? 0.0f : yf;
            }
        }
    }
};

void randomBus(std::mt19937& rng, int rate, BusEqCoefs* k) {
    std::uniform_int_distribution<int> type(0, 6);
    // Frequencies are drawn evenly on a log scale, so low octaves are as likely as high ones. The
    // top, 0.45 x rate, stays below the 0.47 x rate limit above which cells turn flat.
    std::uniform_real_distribution<float> lf(std::log(30.0f), std::log(0.45f * rate));
    std::uniform_real_distribution<float> g(-15.0f, 15.0f), q(0.5f, 10.0f);
    k->eqOn = 1;
    for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 8; ++c) {
            double cell[5];
            DSPP_BusEqCell(rate, 0x80000000u | (uint32_t)type(rng), g(rng), std::exp(lf(rng)), q(rng), cell);
            setCell(k, j, c, cell);
        }
}

TEST(BusEqRun, MatchesPlainCascade) {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int rate : {44100, 96000}) {
        for (int trial = 0; trial < 4; ++trial) {
            BusEqCoefs k;
            randomBus(rng, rate, &k);
            BusEqState st{};
            RefBusEq ref;
            double maxErr = 0.0;
            // Uneven lengths, from a single sample to 2048, make the history cross block
            // boundaries at varying offsets. One pass is 2968 samples, and six passes run without
            // a reset.
            const int lengths[] = {1, 7, 64, 512, 333, 2048, 3};
            for (int rep = 0; rep < 6; ++rep)
                for (int n : lengths) {
                    Bus bus(n);
                    for (auto& ch : bus.ch)
                        for (float& s : ch) s = noise(rng);
                    // Copied before the run, because the equaliser overwrites its input and the
                    // reference must start from the same samples.
                    auto expect = bus.ch;
                    ENGINE_BusEq(bus.ptr, n, &k, 1, &st);
                    ref.run(k, expect, n);
                    for (int c = 0; c < 8; ++c)
                        for (int i = 0; i < n; ++i)
                            maxErr = std::max(maxErr, (double)std::fabs(bus.ch[c][i] - expect[c][i]));
                }
            EXPECT_LT(maxErr, 1e-6) << "rate " << rate << " trial " << trial;
        }
    }
}

TEST(BusEqRun, ZeroDbIsBitExactIdentity) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    std::uniform_real_distribution<float> lf(std::log(20.0f), std::log(20000.0f)), q(0.3f, 12.0f);
    struct Row {
        uint32_t word[6];
        float gain[6], freq[6], q[6];
    } rows[8];
    for (auto& r : rows)
        for (int j = 0; j < 6; ++j) {
            r.word[j] = j == 5 ? 0u : 0x80000000u;  // one cell off, others peaking at 0 dB
            r.gain[j] = j == 4 ? 9.0f : 0.0f;
            r.freq[j] = std::exp(lf(rng));
            r.q[j] = q(rng);
        }
    // The random frequencies end at about 20000 Hz, below the 20727 Hz limit, so this column is
    // the one that is flat by frequency. Its gain of 9 dB would be plainly audible otherwise.
    for (auto& r : rows) r.freq[4] = 21000.0f;  // above 0.47 x 44100: flat despite its gain
    BusEqCoefs k;
    DSPP_BusEqCoefs(44100, &k, rows);
    k.eqOn = 1;
    BusEqState st{};
    for (int n : {512, 37, 1}) {
        Bus bus(n);
        // Channel 2 holds values up to 4e-25 in size, to show that an all-flat bus passes very
        // quiet samples bit for bit too.
        for (int c = 0; c < 8; ++c)
            for (float& s : bus.ch[c]) s = u(rng) * (c == 2 ? 1e-25f : 1.0f);
        auto in = bus.ch;
        ENGINE_BusEq(bus.ptr, n, &k, 1, &st);
        for (int c = 0; c < 8; ++c) EXPECT_EQ(0, std::memcmp(in[c].data(), bus.ch[c].data(), n * sizeof(float)));
    }
}

TEST(BusEqRun, OffOrInactiveClearsHistoryOnce) {
    std::mt19937 rng(8);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    BusEqCoefs k;
    randomBus(rng, 48000, &k);
    auto fill = [&](Bus& b) {
        for (auto& ch : b.ch)
            for (float& s : ch) s = noise(rng);
    };
    // Both ways of stopping must act alike: the switch in the coefficients and the active argument
    // of the call.
    for (int mode = 0; mode < 2; ++mode) {  // 0: EQ switched off, 1: bus inactive
        BusEqState st{};
        Bus warm(256);
        fill(warm);
        ENGINE_BusEq(warm.ptr, 256, &k, 1, &st);
        EXPECT_EQ(st.wasOn, 1);

        Bus idle(256);
        fill(idle);
        auto untouched = idle.ch;
        BusEqCoefs off = k;
        if (mode == 0) off.eqOn = 0;
        ENGINE_BusEq(idle.ptr, 256, &off, mode == 0 ? 1 : 0, &st);
        // A stopped equaliser leaves the audio alone; its only effect is on the state.
        for (int c = 0; c < 8; ++c) EXPECT_EQ(untouched[c], idle.ch[c]);
        BusEqState zero{};
        // The whole state must be zero, the wasOn flag included. History left over from the
        // warm-up would otherwise ring into the first block after a restart.
        EXPECT_EQ(0, std::memcmp(&st, &zero, sizeof st));

        // Switched on again: the first block equals a freshly started filter's output.
        Bus a(300), b(300);
        fill(a);
        // Samples are copied one channel at a time. Assigning the whole Bus would also copy ptr,
        // and b would then work on a's buffers.
        for (int c = 0; c < 8; ++c) std::copy(a.ch[c].begin(), a.ch[c].end(), b.ch[c].begin());
        BusEqState fresh{};
        ENGINE_BusEq(a.ptr, 300, &k, 1, &st);
        ENGINE_BusEq(b.ptr, 300, &k, 1, &fresh);
        for (int c = 0; c < 8; ++c) EXPECT_EQ(a.ch[c], b.ch[c]);
    }
}

// Works for float and double, each judged by its own range: 1e-40 is subnormal as a float but
// normal as a double. Zero is not subnormal.
template <typename T>
bool anySubnormal(const T* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::fpclassify(p[i]) == FP_SUBNORMAL) return true;
    return false;
}

// Loud noise, then silence: every run reaches exactly 0 within a bounded time and never
// produces a subnormal on the way (the control word is left at its default here, so only the
// code's own flush can keep them out).
TEST(EqTails, LoudThenSilentReachesExactZero) {
    const int rate = 48000, block = 512;
    std::mt19937 rng(2);
    std::normal_distribution<float> noise(0.0f, 1.0f);

    BusEqCoefs k;
    k.eqOn = 1;
    for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 8; ++c) {
            double cell[5];
            // Resonant low cells decay slowest.
            DSPP_BusEqCell(rate, 0x80000000u | (uint32_t)(j % 3 == 0 ? BUSEQ_PEAKING : j % 3 == 1 ? BUSEQ_LOWSHELF : BUSEQ_BANDPASS),
                           12.0f, 40.0f + 30.0f * j + 5.0f * c, 10.0f, cell);
            setCell(&k, j, c, cell);
        }
    const float gains[3] = {12, -12, 12}, freq[3] = {80, 800, 13000}, q[3] = {2.8f, 3.0f, 1.5f};
    PeakingEq3Coefs pk;
    DSPP_PeakingEq3(rate, &pk, gains, freq, q);

    BusEqState bst{};
    VirtualEqState vst{};
    Bus bus(block), virt(block);
    int silentBuffers = 0, zeroAt = -1;
    // 20 seconds make 1875 buffers. The first 93, just under a second, are noise and the rest
    // silence.
    for (int b = 0; b < 20 * rate / block; ++b) {
        bool loud = b < rate / block;
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < block; ++i) bus.ch[c][i] = virt.ch[c][i] = loud ? noise(rng) : 0.0f;
        ENGINE_BusEq(bus.ptr, block, &k, 1, &bst);
        ENGINE_VirtualStripEq(virt.ptr, block, &pk, &vst);
        for (int c = 0; c < 8; ++c) {
            ASSERT_FALSE(anySubnormal(bus.ch[c].data(), block)) << "buffer " << b;
            ASSERT_FALSE(anySubnormal(virt.ch[c].data(), block)) << "buffer " << b;
        }
        // Scans four consecutive blocks of 48 values (6 cells by 8 channels) starting at x1, and
        // 24 values per block for the strip's 3 bands below. The counts rely on that layout, so a
        // change to the state structs must be followed here.
        ASSERT_FALSE(anySubnormal(&bst.x1[0][0], 4 * 48));
        ASSERT_FALSE(anySubnormal(&vst.x1[0][0], 4 * 24));
        if (!loud) {
            bool allZero = true;
            for (int c = 0; c < 8; ++c)
                for (int i = 0; i < block; ++i)
                    if (bus.ch[c][i] != 0.0f || virt.ch[c][i] != 0.0f) allZero = false;
            // Remembers the first silent buffer in which both equalisers give exact zeros. From
            // then on each buffer must stay zero, so a tail that merely passes through zero is
            // caught.
            if (allZero && zeroAt < 0) zeroAt = b;
            if (zeroAt >= 0) {
                EXPECT_TRUE(allZero) << "output came back after reaching 0 at buffer " << zeroAt;
                ++silentBuffers;
            }
        }
    }
    EXPECT_GE(zeroAt, 0) << "tail never reached exact 0 within 19 s";
    // Counts the buffers from the first zero one to the end, so zero must be reached with at least
    // 11 buffers left to show that it lasts.
    EXPECT_GT(silentBuffers, 10);
}

}  // namespace
