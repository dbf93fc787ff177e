// Compressor, gate and limiter: static curves and time constants against their formulas,
// and the limiter's ceiling on loud noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dsp/coefs.h"
#include "engine/dsp/dsp_util.h"
#include "engine/dsp/dynamics.h"
#include "engine/dsp/limiter.h"

namespace {

double db(double v) { return 20.0 * std::log10(v); }

// Output level of a steady DC input of level a after the compressor has settled.
double compressSteady(const CompressorCoefs& k, double a, int rate) {
    CompressorState st{0, 0, 0, 1.0f};
    const int n = rate / 2;
    std::vector<float> l(n, (float)a), r(n, (float)-a);
    ENGINE_StripCompressor(&k, &st, l.data(), r.data(), n);
    EXPECT_FLOAT_EQ(l[n - 1], -r[n - 1]);
    return l[n - 1];
}

// The designed static curve, in the linear domain: unity gain up to the knee, then the line
// through (T, T) and (1, G); times the make-up 1/G.
struct Curve {
    double ratio, T = 0.01, G;
    explicit Curve(double amount) : ratio(1.0 + 0.1 * amount) {
        G = std::pow(10.0, (-40.0 + 40.0 / (ratio + 1e-6)) / 20.0);
    }
    double line(double a) const { return (T + (a - T) * (G - T) / (1.0 - T)) / G; }
};

TEST(Compressor, StaticCurveFollowsTheDesign) {
    const double envelopeGain = 262143.0 / 262144.0;  // 1.0 full scale is 262143 units of 2^-18
    for (int rate : {44100, 96000}) {
        for (double amount : {0.0, 10.0, 20.0, 30.0}) {
            CompressorCoefs k;
            DSPP_CompressorCoefs(rate, &k, (float)amount);
            Curve c(amount);
            double kneeEnd = k.kneeEndIndex / 262143.0, kneeStart = k.kneeStartIndex / 262143.0;
            for (double dbIn = -60.0; dbIn <= 0.0; dbIn += 3.0) {
                double a = std::pow(10.0, dbIn / 20.0);
                double out = compressSteady(k, a, rate);
                double expect = a < kneeStart ? a / c.G : a > kneeEnd * 1.001 ? c.line(a) : -1.0;
                if (expect < 0.0) continue;  // inside the knee: checked for continuity below
                EXPECT_NEAR(db(out), db(expect * envelopeGain), 0.02)
                    << "rate " << rate << " amount " << amount << " in " << dbIn << " dB";
            }
            if (amount == 0.0) {
                for (double a : {0.001, 0.01, 0.1, 0.5, 1.0})
                    EXPECT_NEAR(compressSteady(k, a, rate) / a, 1.0, 1e-4) << a;
            }
        }
    }
    // Amount 30: a ratio of 4, G = -30 dB and a make-up of +30 dB, so full scale stays full scale.
    CompressorCoefs k;
    DSPP_CompressorCoefs(48000, &k, 30.0f);
    EXPECT_NEAR(1.0 / (k.outputScale * 262144.0), 0.0316, 2e-4);
    EXPECT_NEAR(db(compressSteady(k, 1.0, 48000)), 0.0, 0.02);
}

TEST(Compressor, KneeIsContinuous) {
    CompressorCoefs k;
    DSPP_CompressorCoefs(48000, &k, 30.0f);
    ASSERT_GT(k.kneeEndIndex, k.kneeStartIndex);
    // Steps of 0.002 dB through the knee and past both ends: no jump in the output level.
    double lo = k.kneeStartIndex / 262143.0 * 0.9, hi = k.kneeEndIndex / 262143.0 * 1.1;
    double prev = db(compressSteady(k, lo, 48000));
    for (double a = lo * 1.00023; a < hi; a *= 1.00023) {
        double cur = db(compressSteady(k, a, 48000));
        EXPECT_GE(cur, prev - 1e-3) << a;  // the integer envelope index wobbles by ~1e-4 dB
        EXPECT_LT(std::fabs(cur - prev), 0.01) << a;
        prev = cur;
    }
}

TEST(Compressor, AttackAndReleaseTimes) {
    for (int rate : {44100, 48000, 96000}) {
        CompressorCoefs k;
        DSPP_CompressorCoefs(rate, &k, 20.0f);
        double h = rate / 2.0;
        EXPECT_NEAR(std::pow((double)k.attackFactor, 0.01 * h), 16.0, 16.0 * 1e-4);
        EXPECT_NEAR(std::pow((double)k.releaseFactor, 0.06 * h), 0.25, 0.25 * 1e-4);

        // Run: from an envelope of 100 units, 10 ms of full-scale input raise it by the attack
        // (x16) and the release that follows every update (0.25 per 60 ms, so 0.25^(1/6)).
        CompressorState st{100.0f, 1600.0f, 0, 1.0f};
        int n = (int)(0.01 * rate);
        std::vector<float> l(n, 1.0f), r(n, 1.0f);
        ENGINE_StripCompressor(&k, &st, l.data(), r.data(), n);
        double updates = (n + 1) / 2;  // every second sample, starting with the first
        double expect = std::pow(16.0 * std::pow(0.25, 1.0 / 6.0), updates / (0.01 * h));
        EXPECT_NEAR(st.env / 100.0 / expect, 1.0, 1e-3) << rate;

        // Silence: the envelope falls to a quarter in 60 ms.
        float start = st.env;
        int m = (int)(0.06 * rate);
        std::vector<float> z(m, 0.0f), z2(m, 0.0f);
        ENGINE_StripCompressor(&k, &st, z.data(), z2.data(), m);
        EXPECT_NEAR(st.env / start, 0.25, 0.001) << rate;
    }
    // Below 200 Hz the attack is instant.
    CompressorCoefs k;
    DSPP_CompressorCoefs(100, &k, 10.0f);
    EXPECT_EQ(k.attackFactor, 0.0f);
}

TEST(Gate, CoefficientsAtTheEnds) {
    GateCoefs g;
    DSPP_GateCoefs(48000, &g, 0.0f);
    EXPECT_FLOAT_EQ(g.lowLevel, (float)std::pow(10.0, -90.0 / 20.0));
    EXPECT_FLOAT_EQ(g.highLevel, (float)std::pow(10.0, -80.0 / 20.0));
    EXPECT_EQ(g.releaseStep, 0.0f);
    EXPECT_EQ(g.holdSamples, 9600);
    EXPECT_FLOAT_EQ(g.dropDb, 20.0f);
    DSPP_GateCoefs(48000, &g, 10.0f);
    EXPECT_FLOAT_EQ(g.lowLevel, 0.1f);
    EXPECT_FLOAT_EQ(g.highLevel, (float)std::pow(10.0, -0.5));
    EXPECT_FLOAT_EQ(g.releaseStep, 1.0f / (48000 * 0.25f));
    EXPECT_EQ(g.holdSamples, 4800);
    EXPECT_FLOAT_EQ(g.dropDb, 10.0f);
    DSPP_GateCoefs(48000, &g, 0.5f);  // 11.15 - 10x below 1
    EXPECT_FLOAT_EQ(g.releaseStep, (float)(1.0 / (48000 * 6.15)));
}

TEST(Gate, FastLogIsCloseToLog10) {
    for (double v = 1e-4; v <= 100.0; v *= 1.0007)
        ASSERT_NEAR(DSP_GateDb((float)v), 20.0 * std::log10((float)v), 0.07) << v;
    EXPECT_EQ(DSP_GateDb(0.00009f), -80.0f);
    EXPECT_EQ(DSP_GateDb(0.0f), -80.0f);
}

// Runs blocks of n samples of a constant level; returns the gain after each block.
std::vector<float> gateRun(const GateCoefs& g, GateState* st, float level, int blocks, int n) {
    std::vector<float> gains;
    std::vector<float> l(n), r(n);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < n; ++i) l[i] = r[i] = (i & 1) ? level : -level;
        ENGINE_StripGate(&g, st, l.data(), r.data(), n);
        gains.push_back(st->gain);
    }
    return gains;
}

TEST(Gate, ClosedGateOpensAboveTheHighLevelOnly) {
    GateCoefs g;
    DSPP_GateCoefs(48000, &g, 10.0f);  // low -20 dB, high -10 dB
    GateState st{0, 0, 0};
    gateRun(g, &st, 0.3f, 10, 64);  // between low and high: a closed gate stays closed
    EXPECT_EQ(st.gain, 0.0f);
    EXPECT_EQ(st.hold, 0);
    gateRun(g, &st, 0.33f, 1, 64);
    EXPECT_EQ(st.gain, 1.0f);
    EXPECT_EQ(st.hold, g.holdSamples - 64);
}

TEST(Gate, HoldThenReleaseToClosedInAQuarterSecond) {
    const int rate = 48000, n = 64;
    GateCoefs g;
    DSPP_GateCoefs(rate, &g, 10.0f);
    GateState st{0, 0, 0};
    auto open = gateRun(g, &st, 0.5f, 4, n);
    EXPECT_EQ(open.front(), 1.0f);  // fully open at the end of the first loud block

    // Silence: the fall against the loud block re-triggers the hold, so the gain stays 1 for
    // holdSamples (within a block), then falls by releaseStep per sample to 0.
    auto tail = gateRun(g, &st, 0.0f, rate / n, n);
    int firstFall = -1, closed = -1;
    for (size_t b = 0; b < tail.size(); ++b) {
        if (firstFall < 0 && tail[b] < 1.0f) firstFall = (int)b;
        if (closed < 0 && tail[b] == 0.0f) closed = (int)b;
    }
    ASSERT_GE(firstFall, 0);
    EXPECT_NEAR(firstFall * n, g.holdSamples, n);
    EXPECT_NEAR(tail[firstFall + 10] - tail[firstFall + 20], 10 * n / (rate * 0.25), 1e-4);
    EXPECT_NEAR((closed - firstFall) * n, 0.25 * rate, 2 * n);
}

TEST(Gate, AmountZeroNeverClosesAndDropsRetrigger) {
    const int rate = 48000, n = 128;
    GateCoefs g;
    DSPP_GateCoefs(rate, &g, 0.0f);
    GateState st{0, 0, 0};
    gateRun(g, &st, 0.3f, 2, n);
    auto tail = gateRun(g, &st, 0.0f, 10 * rate / n, n);
    EXPECT_EQ(tail.back(), 1.0f);

    // Amount 10 (low -20 dB, drop 10 dB): a fall from 0.9 to 0.05 (below the low level)
    // during the hold re-triggers it.
    DSPP_GateCoefs(rate, &g, 10.0f);
    st = GateState{0, 0, 0};
    gateRun(g, &st, 0.9f, 1, n);
    gateRun(g, &st, 0.35f, 1, n);  // above the low level: re-triggers
    gateRun(g, &st, 0.12f, 1, n);
    EXPECT_EQ(st.hold, g.holdSamples - n);
    gateRun(g, &st, 0.09f, 5, n);  // below the low level, a fall of 2.5 dB: counts down
    EXPECT_EQ(st.hold, g.holdSamples - 6 * n);
    gateRun(g, &st, 0.02f, 1, n);  // a 13 dB fall: re-triggered
    EXPECT_EQ(st.hold, g.holdSamples - n);
    gateRun(g, &st, 0.02f, 1, n);  // no fall: counts down
    EXPECT_EQ(st.hold, g.holdSamples - 2 * n);
}

TEST(Gate, PeaksAbove100CountAs100) {
    GateCoefs g;
    DSPP_GateCoefs(48000, &g, 5.0f);
    GateState st{0, 0, 0};
    std::vector<float> l(32, 1e6f), r(32, 0.0f);
    ENGINE_StripGate(&g, &st, l.data(), r.data(), 32);
    EXPECT_EQ(st.prevPeak, 100.0f);
}

StripLimiterParams limiterAt(double limitDb) {
    double out = std::pow(10.0, limitDb / 20.0);
    return StripLimiterParams{1, (float)(1.0 / out), (float)out};
}

TEST(Limiter, NeverExceedsTheCeilingOnLoudNoise) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> burst(0.0f, 8.0f);
    for (int rate : {44100, 96000}) {
        for (double limit : {-40.0, -12.0, 0.0, 6.0, 11.9}) {
            StripLimiterParams p = limiterAt(limit);
            const float ceiling = 0.99999f * p.outGain;
            LimiterState st;
            DSP_InitLimiterState(&st, rate);
            for (int rep = 0; rep < 20; ++rep) {
                for (int n = 1; n <= 67; ++n) {
                    float scale = burst(rng) * p.outGain;
                    std::vector<float> s(n);
                    for (float& v : s) v = u(rng) * scale;
                    ENGINE_StripLimiter(&p, &st, s.data(), n);
                    for (int i = 0; i < n; ++i)
                        ASSERT_LE(std::fabs(s[i]), ceiling) << "limit " << limit << " n " << n << " i " << i;
                }
            }
        }
    }
}

// Four channels with their own parameters limited together give the bits of four single
// runs: loud noise with overs, held and recovering gains, every remainder length.
TEST(Limiter, FourLanesEqualFourSingleRuns) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), burst(0.0f, 6.0f);
    StripLimiterParams p[4] = {limiterAt(-6.0), limiterAt(0.0), limiterAt(-40.0), limiterAt(11.0)};
    LimiterState one[4], four[4];
    for (int n = 0; n < 4; ++n) {
        DSP_InitLimiterState(&one[n], n < 2 ? 48000 : 96000);
        one[n].gain = 0.2f * (n + 1);
        four[n] = one[n];
    }
    for (int count : {512, 67, 1, 4, 3, 130, 2, 64}) {
        std::vector<float> single[4], lanes[4];
        for (int n = 0; n < 4; ++n) {
            single[n].resize(count);
            for (float& v : single[n]) v = u(rng) * burst(rng) * p[n].outGain;
            lanes[n] = single[n];
            ENGINE_StripLimiter(&p[n], &one[n], single[n].data(), count);
        }
        const StripLimiterParams* pp[4] = {&p[0], &p[1], &p[2], &p[3]};
        LimiterState* sp[4] = {&four[0], &four[1], &four[2], &four[3]};
        float* cp[4] = {lanes[0].data(), lanes[1].data(), lanes[2].data(), lanes[3].data()};
        ENGINE_StripLimiter4(pp, sp, cp, count);
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(0, std::memcmp(single[n].data(), lanes[n].data(), count * sizeof(float))) << count << " lane " << n;
            EXPECT_EQ(0, std::memcmp(&one[n], &four[n], sizeof one[n])) << count << " lane " << n;
        }
    }
}

TEST(Limiter, GroupRules) {
    StripLimiterParams p{1, 1.0f, 1.0f};
    LimiterState st;
    DSP_InitLimiterState(&st, 48000);
    // First sample over the ceiling: clipped, and the rest of the group scaled by 1/peak.
    float a[4] = {2.0f, 1.0f, -1.5f, 0.5f};
    ENGINE_StripLimiter(&p, &st, a, 4);
    EXPECT_EQ(a[0], 0.99999f);
    EXPECT_FLOAT_EQ(a[1], 0.5f);
    EXPECT_FLOAT_EQ(a[2], -0.75f);
    EXPECT_FLOAT_EQ(a[3], 0.25f);
    EXPECT_FLOAT_EQ(st.gain, 0.5f);

    // Third sample over: only that sample is clipped, the gain does not change.
    DSP_InitLimiterState(&st, 48000);
    float b[4] = {0.5f, 0.2f, 1.5f, -0.1f};
    ENGINE_StripLimiter(&p, &st, b, 4);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[1], 0.2f);
    EXPECT_EQ(b[2], 0.99999f);
    EXPECT_EQ(b[3], -0.1f);
    EXPECT_EQ(st.gain, 1.0f);

    // A remainder of 1..3 samples is clipped with the current gain; gain and peak stay.
    st.gain = 0.5f;
    st.prevPeak = 3.0f;
    float c[7] = {0.1f, 0.1f, 0.1f, 0.1f, 4.0f, -1.0f, 0.4f};
    ENGINE_StripLimiter(&p, &st, c, 7);
    float g = st.gain;
    EXPECT_EQ(st.prevPeak, 0.1f);
    EXPECT_EQ(c[4], 0.99999f);
    EXPECT_FLOAT_EQ(c[5], -g);
    EXPECT_FLOAT_EQ(c[6], 0.4f * g);
}

TEST(Limiter, RecoversAt48DbPerSecondAtAnyRate) {
    for (int rate : {22050, 44100, 96000, 192000}) {
        StripLimiterParams p{1, 1.0f, 1.0f};
        LimiterState st;
        DSP_InitLimiterState(&st, rate);
        std::vector<float> loud(64, 0.0f);
        loud[0] = 100.0f;  // gain drops to 1/100
        ENGINE_StripLimiter(&p, &st, loud.data(), 64);
        float g0 = st.gain;
        // A steady quiet level (never a rising peak): the gain recovers by r per group.
        int n = rate / 2;
        std::vector<float> q(n, 0.01f);
        ENGINE_StripLimiter(&p, &st, q.data(), n);
        double rateDb = (db(st.gain) - db(g0)) / 0.5;
        EXPECT_NEAR(rateDb, 47.9, 0.5) << rate;
        EXPECT_LT(st.gain, 1.0f);
    }
}

TEST(FloatMode, FlushToZeroHelper) {
    volatile float tiny = 1e-30f;
    volatile float scale = 1e-10f;
    volatile float denormal = 1e-40f;
    uint32_t saved = DSP_SetFlushDenormals();
    volatile float product = tiny * scale;  // 1e-40 would be subnormal: flushed to zero
    volatile float passed = denormal * 2.0f;  // a subnormal input counts as zero
    DSP_RestoreFloatMode(saved);
    EXPECT_EQ(product, 0.0f);
    EXPECT_EQ(passed, 0.0f);
    volatile float after = tiny * scale;
    EXPECT_NE(after, 0.0f);
}

}  // namespace
