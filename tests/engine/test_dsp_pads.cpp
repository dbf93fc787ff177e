// Effect pads (mappings, tap lines, modulated delay) and the karaoke block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dsp/karaoke.h"
#include "engine/dsp/pads.h"

namespace {

// Checks the effect pads and the karaoke block at three levels: the mapping from a pad position to
// parameters, the delay lines those parameters drive, and the audio that results. The mapping
// tests compare fields with hand-computed figures. The audio tests allocate lines for a rate,
// preset the current gains in the line state, process blocks in place and free the lines again.
// Line state carries over from block to block, so delay glides, gain ramps and feedback tails
// depend on the order and length of the calls.
const double kPi = 3.14159265358979323846;

TEST(PadMapping, ThreeD) {
    Pad3DParams p;
    DSPP_Pad3D(48000, &p, 0.0f, 0.0f);
    EXPECT_EQ(p.gainL, 1.0f);
    EXPECT_EQ(p.gainR, 1.0f);
    EXPECT_EQ(p.delayL, 0);
    EXPECT_EQ(p.tapL, 0.0f);
    // With y = 0 there is no tap, and moving sideways lowers the dry gain of the opposite side by
    // 2|x|. At x = 0.5 the left gain is 1 - 1 = 0; at x = -0.3 below, the right gain is 1 - 0.6 =
    // 0.4.
    DSPP_Pad3D(48000, &p, 0.5f, 0.0f);
    EXPECT_EQ(p.gainL, 0.0f);
    EXPECT_EQ(p.gainR, 1.0f);
    EXPECT_EQ(p.tapL, 0.0f);
    EXPECT_EQ(p.tapR, 0.0f);
    DSPP_Pad3D(48000, &p, -0.3f, 0.0f);
    EXPECT_FLOAT_EQ(p.gainL, 1.0f);
    EXPECT_FLOAT_EQ(p.gainR, 0.4f);

    // (-0.5, 1): D = 1.118; the left tap is the near one.
    const int rate = 48000;
    DSPP_Pad3D(rate, &p, -0.5f, 1.0f);
    double d = std::sqrt(1.25);
    double nearS = 0.05 * d + 0.012;
    // The far tap trails the near one by an amount that grows with distance and angle. Here
    // atan2(1, -0.5) = 2.034 rad, or 1.295 quarter turns, so the lag is 0.008 x 1.118 x 1.295 =
    // 0.0116 s. At 48 kHz the truncated delays are 3259 and 3815 samples.
    double farS = nearS + 0.008 * d * std::atan2(1.0, -0.5) / (kPi / 2);
    EXPECT_NEAR(nearS, 0.0679, 1e-4);
    EXPECT_NEAR(farS, 0.0795, 1e-4);
    EXPECT_EQ(p.delayL, (int)(rate * nearS));
    EXPECT_EQ(p.delayR, (int)(rate * farS));
    EXPECT_NEAR(p.tapL, 0.131, 1e-3);
    EXPECT_NEAR(p.tapR, -0.131, 1e-3);
    EXPECT_NEAR(p.gainL, 0.530, 1e-3);
    EXPECT_NEAR(p.gainR, 0.0265, 1e-3);
    // Mirrored: the far side swaps, and out-of-range values are clamped.
    Pad3DParams q;
    DSPP_Pad3D(rate, &q, 0.9f, -3.0f);
    Pad3DParams m;
    DSPP_Pad3D(rate, &m, 0.5f, 1.0f);
    // Compares bytes, so both calls must give bit-identical fields. x = 0.9 is limited to 0.5, and
    // y = -3 gives the same result as y = 1, so at this edge the sign of y makes no difference.
    EXPECT_EQ(0, std::memcmp(&q, &m, sizeof q));
    EXPECT_EQ(m.delayR, p.delayL);
    EXPECT_GT(m.delayL, m.delayR);
    EXPECT_LT(m.tapL, 0.0f);
}

TEST(PadMapping, ColourAndModulation) {
    const int rate = 44100;
    float freq[3] = {80, 800, 13000};
    const float q[3] = {2.8f, 3.0f, 1.5f};
    PadColorParams c;
    PeakingEq3Coefs eq;
    DSPP_PadColor(rate, &c, &eq, freq, q, 0.0f, 0.0f);
    EXPECT_EQ(freq[1], 800.0f);  // left as they were
    EXPECT_EQ(c.delayL, 0);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(eq.b0[b], 1.0);  // flat
    // With x = 0 and y = 0.6 the mapping writes new centre frequencies into the caller's array:
    // 800 becomes 1000 and 13000 becomes 10000, while band 1 keeps its 80. The delay is 44100 x
    // 0.04 x 0.6 = 1058.4, truncated to 1058.
    DSPP_PadColor(rate, &c, &eq, freq, q, 0.0f, 0.6f);
    EXPECT_EQ(freq[0], 80.0f);
    EXPECT_EQ(freq[1], 1000.0f);
    EXPECT_EQ(freq[2], 10000.0f);
    EXPECT_EQ(c.delayL, (int)(rate * 0.04 * 0.6f));
    EXPECT_EQ(c.delayR, c.delayL);
    EXPECT_NEAR(c.tapL, 0.09, 1e-6);
    EXPECT_EQ(c.tapR, c.tapL);
    // Band 3 at 12 dB: |H| at 10 kHz.
    std::complex<double> z1 = std::polar(1.0, -2 * kPi * 10000.0 / rate), z2 = z1 * z1;
    // The denominator reuses b1 because a peaking filter has equal b1 and a1 once normalised. na2
    // holds the negated a2, hence the minus sign in front of it.
    double h = std::abs((eq.b0[2] + eq.b1[2] * z1 + eq.b2[2] * z2) / (1.0 + eq.b1[2] * z1 - eq.na2[2] * z2));
    EXPECT_NEAR(20 * std::log10(h), 12.0, 0.01);
    EXPECT_EQ(eq.b0[1], 1.0);  // x = 0: band 2 at 0 dB

    ModDelayParams m;
    DSPP_PadMod(rate, &m, 0.0f, 0.0f);
    EXPECT_EQ(m.dry, 1.0f);
    EXPECT_EQ(m.wet, 0.0f);
    // Delays on the modulated line count slots, four to a sample frame. 88 frames at 44.1 kHz are
    // about 2 ms, the shortest distance of the tap even when the pad is centred.
    EXPECT_EQ(m.baseSlots, 4 * 88);
    // x = -0.008 is where the LFO rate reaches 0; at x = -0.5 it is 1.23 Hz. Negative x selects
    // waveform 0 and positive x waveform 1, and the feedback for a given y differs between the two
    // sides.
    DSPP_PadMod(rate, &m, -0.008f, 0.5f);
    EXPECT_NEAR(m.lfoHz, 0.0f, 1e-6);
    EXPECT_EQ(m.waveform, 0);
    EXPECT_FLOAT_EQ(m.feedback, 0.7f);
    DSPP_PadMod(rate, &m, -0.5f, 1.0f);
    EXPECT_NEAR(m.lfoHz, 1.23f, 1e-5);
    EXPECT_FLOAT_EQ(m.feedback, 0.9f);
    EXPECT_FLOAT_EQ(m.damp, 0.6f);
    EXPECT_FLOAT_EQ(m.depthSlots, 0.025f * rate * 4);
    DSPP_PadMod(rate, &m, 0.2f, 0.8f);
    EXPECT_EQ(m.waveform, 1);
    EXPECT_FLOAT_EQ(m.dry, 0.4f);
    EXPECT_FLOAT_EQ(m.feedback, 0.4f);
    // Phase is counted in cycles, so one step is the LFO frequency divided by the sample rate, and
    // the offset of 0.3 is three tenths of a cycle.
    EXPECT_FLOAT_EQ(m.phaseStep, m.lfoHz / rate);
    EXPECT_FLOAT_EQ(m.phaseOffset, 0.3f);
}

TEST(PadLines, AllocationSizesAndLfoTables) {
    for (int rate : {44100, 48000, 96000}) {
        PadLines p;
        ColorLine c;
        ASSERT_EQ(DSPP_InitPadLines(rate, &p), 0);
        ASSERT_EQ(DSPP_InitColorLine(rate, &c), 0);
        int a = (int)(0.2 * rate) + 1;
        EXPECT_EQ(p.length, a);
        EXPECT_EQ(c.length, a);
        // Rounded down to whole groups of four slots so that a group never straddles the wrap. At
        // 48 kHz a = 9601, and 19202 becomes 19200.
        EXPECT_EQ(p.modLength, (2 * a) / 4 * 4);
        EXPECT_TRUE(std::all_of(p.line, p.line + a, [](float v) { return v == 0.0f; }));
        DSPP_FreePadLines(&p);
        DSPP_FreeColorLine(&c);
        EXPECT_EQ(p.line, nullptr);
    }
    const float* cosine = DSP_LfoTable(0);
    const float* tri = DSP_LfoTable(1);
    EXPECT_EQ(cosine[0], 0.0f);
    EXPECT_FLOAT_EQ(cosine[2500], 0.5f);
    EXPECT_FLOAT_EQ(cosine[5000], 1.0f);
    // One cycle spans 10000 entries, so index 1234 is phase 0.1234. Entries are rounded to six
    // decimals, and the expected value has to be rounded the same way.
    EXPECT_FLOAT_EQ(cosine[1234], (float)(std::round((0.5 - 0.5 * std::cos(2 * kPi * 0.1234)) * 1e6) / 1e6));
    EXPECT_FLOAT_EQ(tri[2500], 0.5f);
    EXPECT_FLOAT_EQ(tri[5000], 1.0f);
    EXPECT_FLOAT_EQ(tri[7500], 0.5f);
    // Both tables continue for at least four entries past the end of the cycle, so these reads are
    // within bounds.
    for (int i = 10000; i < 10004; ++i) EXPECT_EQ(cosine[i] + tri[i], 0.0f);
}

// An independent model of a tap line: the whole history in a growing vector, the delays
// following their targets one sample per 8 samples of each block.
struct TapModel {
    // Starts with a line's length of zeros, so a read at the longest delay stays inside the vector
    // from the first sample on.
    std::vector<float> hist;
    float s = 0.0f;
    int dl = 0, dr = 0;
    explicit TapModel(int length) : hist(length, 0.0f) {}
    void run(std::vector<float>& L, std::vector<float>& R, const Pad3DParams& t) {
        for (size_t i = 0; i < L.size(); ++i) {
            // The count restarts with every block, so the glide depends on how the audio is cut
            // up: a block of 37 moves the delay 5 times, a block of 1 once, a block of 9 twice.
            // Both sides must therefore see the same block lengths.
            if (i % 8 == 0) {
                dl += (t.delayL > dl) - (t.delayL < dl);
                dr += (t.delayR > dr) - (t.delayR < dr);
            }
            // A one-pole smoother over L + R. For a steady L = R = 1, s settles at 2 and the
            // stored s / 2 at 1, so the line holds the smoothed mean of the channels. The store
            // comes before the reads, so a delay of 0 returns the current sample.
            s = (L[i] + R[i] + s) * 0.5f;
            hist.push_back(s * 0.5f);
            float tl = hist[hist.size() - 1 - dl], tr = hist[hist.size() - 1 - dr];
            L[i] = t.gainL * L[i] + t.tapL * tl;
            R[i] = t.gainR * R[i] + t.tapR * tr;
        }
    }
};

TEST(PadTaps, ThreeDTapsMatchAnIndependentDelayLine) {
    const int rate = 48000;
    PadLines p;
    ASSERT_EQ(DSPP_InitPadLines(rate, &p), 0);
    TapModel model(p.length);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Pad3DParams t{0.8f, 0.6f, 0, 0, 0.5f, -0.25f};
    p.gainL = t.gainL;  // start at the targets: no ramp here
    p.gainR = t.gainR;
    p.tapL = t.tapL;
    p.tapR = t.tapR;
    PadRamp none{0, 0, 1.0f / 1024};
    // Each target lasts 60 blocks, about 3000 to 3300 delay steps. The left side gets from 0 to
    // 3000 in time, but the right side is still on its way to 7000 when the next target turns it
    // round. At the end the right delay is 615, not 0, so the final comparison also covers a glide
    // in progress.
    const int targets[][2] = {{0, 0}, {3000, 20}, {100, 7000}, {50000, 5}, {2, 9599}, {0, 0}};
    const int lengths[] = {37, 256, 1, 511, 2048, 64, 9};
    int step = 0;
    double maxErr = 0;
    for (auto& tg : targets) {
        t.delayL = tg[0];
        t.delayR = tg[1];
        // The engine is handed the raw target and has to limit it itself. The model indexes its
        // history unchecked, so its copy is limited here to the last valid delay, 9600 for a
        // target of 50000.
        Pad3DParams clamped = t;
        clamped.delayL = std::min(tg[0], p.length - 1);
        clamped.delayR = std::min(tg[1], p.length - 1);
        for (int rep = 0; rep < 60; ++rep) {
            // step runs on across targets, so each target starts at a different place in the list
            // of lengths.
            int n = lengths[step++ % 7];
            std::vector<float> L(n), R(n);
            for (int i = 0; i < n; ++i) {
                L[i] = u(rng);
                R[i] = u(rng);
            }
            auto mL = L, mR = R;
            ENGINE_Pad3DTaps(L.data(), R.data(), n, &t, &p, &none);
            model.run(mL, mR, clamped);
            for (int i = 0; i < n; ++i)
                maxErr = std::max(maxErr, (double)std::max(std::fabs(L[i] - mL[i]), std::fabs(R[i] - mR[i])));
        }
    }
    EXPECT_LT(maxErr, 1e-6);
    EXPECT_EQ(p.delayL, model.dl);
    EXPECT_EQ(p.delayR, model.dr);
    DSPP_FreePadLines(&p);
}

// A slow sine through the tap alone while the delay glides over thousands of samples: the
// output never steps by more than twice the input's own largest step (a delay that moves one
// sample per 8 reads at most two samples on), where a switched delay would jump.
TEST(PadTaps, DelayChangesGlideWithoutJumps) {
    const int rate = 48000, block = 480;
    for (int kind = 0; kind < 2; ++kind) {  // 0: colour line, 1: 3D line
        PadLines p;
        ColorLine c;
        ASSERT_EQ(DSPP_InitPadLines(rate, &p), 0);
        ASSERT_EQ(DSPP_InitColorLine(rate, &c), 0);
        PadRamp none{0, 0, 1.0f / 1024};
        double maxIn = 0, maxOut = 0;
        float prevIn = 0, prevOut = 0;
        int t = 0;
        // A block of 480 gives 60 delay steps, so 120 blocks allow 7200. That covers the longest
        // move, 6000 down to 0, and every target is reached. t runs on across targets to keep the
        // sine continuous.
        for (int target : {0, 4000, 300, 6000, 0}) {
            for (int b = 0; b < 120; ++b, t += block) {
                std::vector<float> L(block), R(block), Lin(block);
                for (int i = 0; i < block; ++i) L[i] = R[i] = Lin[i] = (float)std::sin(2 * kPi * 50.0 * (t + i) / rate);
                if (kind == 0) {
                    // The colour taps add to the dry signal: measure the tap alone on a second pair.
                    PadColorParams ct{target, target, 1.0f, 1.0f};
                    c.tapL = c.tapR = 1.0f;
                    std::vector<float> zl = L, zr = R;
                    ENGINE_ColorTaps(zl.data(), zr.data(), block, &ct, &c, &none);
                    for (int i = 0; i < block; ++i) L[i] = zl[i] - Lin[i];
                } else {
                    Pad3DParams pt{0.0f, 0.0f, target, target, 1.0f, 1.0f};
                    p.gainL = p.gainR = 0.0f;
                    p.tapL = p.tapR = 1.0f;
                    ENGINE_Pad3DTaps(L.data(), R.data(), block, &pt, &p, &none);
                }
                for (int i = 0; i < block; ++i) {
                    if (t + i > 0) {
                        maxIn = std::max(maxIn, (double)std::fabs(Lin[i] - prevIn));
                        maxOut = std::max(maxOut, (double)std::fabs(L[i] - prevOut));
                    }
                    prevIn = Lin[i];
                    prevOut = L[i];
                }
            }
        }
        // A silent tap would meet the upper bound below trivially, so some output movement is
        // required first.
        EXPECT_GT(maxOut, 0.0);
        // While the delay shrinks, the read position advances two samples at a step; while it
        // grows, the same sample is read twice. The 0.05 above 2 leaves room for rounding.
        EXPECT_LE(maxOut, 2.05 * maxIn) << "kind " << kind;  // the line holds (L + R) / 2 smoothed
        DSPP_FreePadLines(&p);
        DSPP_FreeColorLine(&c);
    }
}

TEST(PadTaps, GainsRampLinearlyAndLandOnTarget) {
    const int rate = 48000, block = 256, rampLength = 1024;
    PadLines p;
    ASSERT_EQ(DSPP_InitPadLines(rate, &p), 0);
    p.gainL = p.gainR = 1.0f;
    Pad3DParams t{0.5f, 0.25f, 0, 0, 0.0f, 0.0f};
    int left = rampLength;
    for (int b = 0; b < 8; ++b) {
        // The first field is set only in the block that starts the ramp, the second is the number
        // of samples still to ramp, and the third is the reciprocal of the full length. left goes
        // 1024, 768, 512, 256, then 0, so the ramp spans four blocks.
        PadRamp r{b == 0, left > 0 ? left : 0, 1.0f / rampLength};
        std::vector<float> L(block, 1.0f), R(block, 1.0f);
        ENGINE_Pad3DTaps(L.data(), R.data(), block, &t, &p, &r);
        for (int i = 0; i < block; ++i) {
            int n = b * block + i;
            if (n < rampLength) {
                // The first sample still has the old gain. Halfway, at n = 512, left is at 0.75
                // and right at 0.625. From n = 1024 on the match must be exact, so the ramp has to
                // end on the target itself and not on an accumulated sum.
                EXPECT_NEAR(L[i], 1.0 - 0.5 * n / rampLength, 1e-5) << n;
                EXPECT_NEAR(R[i], 1.0 - 0.75 * n / rampLength, 1e-5) << n;
            } else {
                ASSERT_EQ(L[i], 0.5f) << n;
                ASSERT_EQ(R[i], 0.25f) << n;
            }
        }
        left -= block;
    }
    DSPP_FreePadLines(&p);
}

TEST(PadTaps, CentredPadsAndMissingLinesAreTransparent) {
    const int rate = 44100, n = 300;
    PadLines p;
    ColorLine c;
    ASSERT_EQ(DSPP_InitPadLines(rate, &p), 0);
    ASSERT_EQ(DSPP_InitColorLine(rate, &c), 0);
    p.gainL = p.gainR = 1.0f;
    Pad3DParams t3;
    DSPP_Pad3D(rate, &t3, 0, 0);
    PadColorParams tc{0, 0, 0, 0};
    float freq[3] = {80, 800, 13000};
    const float q[3] = {2.8f, 3.0f, 1.5f};
    PeakingEq3Coefs eq;
    DSPP_PadColor(rate, &tc, &eq, freq, q, 0, 0);
    ModDelayParams md;
    DSPP_PadMod(rate, &md, 0, 0);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    PadRamp none{0, 0, 1.0f / 1024};
    for (int b = 0; b < 5; ++b) {
        std::vector<float> L(n), R(n);
        for (int i = 0; i < n; ++i) L[i] = u(rng), R[i] = u(rng);
        auto L0 = L, R0 = R;
        ENGINE_ModDelay(L.data(), R.data(), n, &md, &p);
        ENGINE_ColorTaps(L.data(), R.data(), n, &tc, &c, &none);
        ENGINE_Pad3DTaps(L.data(), R.data(), n, &t3, &p, &none);
        // Exact equality, although the lines are filled with noise meanwhile: a centred pad must
        // multiply by exactly 1 and add exactly 0.
        EXPECT_EQ(L, L0);
        EXPECT_EQ(R, R0);
    }
    // 1500 frames of four slots are 6000, short of the 17640 slots of this line, so the position
    // cannot have wrapped back to 0. A run of 4410 frames would bring it there.
    EXPECT_NE(p.modWrite, 0);  // the modulated line keeps running
    // Lines that could not be allocated leave the audio alone.
    PadLines empty{};
    ColorLine emptyC{};
    std::vector<float> L(64, 0.5f), R(64, -0.5f);
    // Gains of 2 and full taps would change the audio visibly if the missing line were not
    // noticed.
    Pad3DParams loud{2, 2, 10, 10, 1, 1};
    ModDelayParams mod = md;
    mod.wet = 1;
    ENGINE_ModDelay(L.data(), R.data(), 64, &mod, &empty);
    ENGINE_ColorTaps(L.data(), R.data(), 64, &tc, &emptyC, &none);
    ENGINE_Pad3DTaps(L.data(), R.data(), 64, &loud, &empty, &none);
    EXPECT_EQ(L, std::vector<float>(64, 0.5f));
    DSPP_FreePadLines(&p);
    DSPP_FreeColorLine(&c);
}

TEST(ModDelay, ImpulseArrivesAtTheTapAndFeedsBack) {
    const int rate = 48000;
    PadLines p;
    ASSERT_EQ(DSPP_InitPadLines(rate, &p), 0);
    ModDelayParams m{};
    m.dry = 0.0f;
    m.wet = 1.0f;
    m.damp = 0.0f;
    m.feedback = 0.5f;
    m.baseSlots = 4 * 96;  // the tap reads 96 groups of 4 slots behind the advanced write position
    m.depthSlots = 0.0f;
    m.phaseOffset = 0.3f;
    const int n = 400;
    std::vector<float> L(n, 0.0f), R(n, 0.0f);
    L[0] = 1.0f;
    ENGINE_ModDelay(L.data(), R.data(), n, &m, &p);
    for (int i = 0; i < n; ++i) {
        // The tap distance is measured from the position after the write, so 96 groups mean the
        // impulse appears at frame 95. Each further pass takes 96 frames and halves it: 191, 287,
        // 383. The left impulse comes out of both channels, and powers of two allow exact
        // comparison.
        float e = i == 95 ? 1.0f : i == 191 ? 0.5f : i == 287 ? 0.25f : i == 383 ? 0.125f : 0.0f;
        ASSERT_EQ(L[i], e) << i;
        ASSERT_EQ(R[i], e) << i;
    }
    DSPP_FreePadLines(&p);
}

TEST(ModDelay, MaximumFeedbackOnNoiseStaysBoundedAndClean) {
    const int rate = 48000, block = 512;
    PadLines p;
    ASSERT_EQ(DSPP_InitPadLines(rate, &p), 0);
    ModDelayParams m;
    DSPP_PadMod(rate, &m, -0.5f, 1.0f);  // feedback 0.9
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    float peak = 0;
    // Noise runs for 5625 blocks, followed by 937 of silence. Feedback of 0.9 can build up to 1 /
    // (1 - 0.9) = 10 times what enters the line, and the silence then lets the tail sink towards
    // 0, where subnormal values could appear.
    for (int b = 0; b < 70 * rate / block; ++b) {  // 60 s of noise, then 10 s of silence
        bool noise = b < 60 * rate / block;
        std::vector<float> L(block), R(block);
        for (int i = 0; i < block; ++i) L[i] = R[i] = noise ? u(rng) : 0.0f;
        ENGINE_ModDelay(L.data(), R.data(), block, &m, &p);
        for (int i = 0; i < block; ++i) {
            ASSERT_TRUE(std::isfinite(L[i]) && std::isfinite(R[i]));
            ASSERT_NE(std::fpclassify(L[i]), FP_SUBNORMAL);
            ASSERT_NE(std::fpclassify(R[i]), FP_SUBNORMAL);
            peak = std::max(peak, std::max(std::fabs(L[i]), std::fabs(R[i])));
        }
    }
    EXPECT_LT(peak, 20.0f);
    EXPECT_NE(std::fpclassify(p.u), FP_SUBNORMAL);
    EXPECT_NE(std::fpclassify(p.v), FP_SUBNORMAL);
    DSPP_FreePadLines(&p);
}

TEST(Karaoke, ModesOnIdenticalAndSideSignals) {
    const int rate = 44100, n = 1000;
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);

    KaraokeCoefs k1, k0, k2;
    DSPP_KaraokeCoefs(rate, 1, &k1);
    DSPP_KaraokeCoefs(rate, 0, &k0);
    DSPP_KaraokeCoefs(rate, 2, &k2);

    // Mode 1 on L = R: the side is 0 and the band gain 0, so both outputs are 0.
    KaraokeState st{};
    std::vector<float> L = x, R = x;
    ENGINE_Karaoke(L.data(), R.data(), n, &st, &k1);
    EXPECT_TRUE(std::all_of(L.begin(), L.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(R.begin(), R.end(), [](float v) { return v == 0.0f; }));
    // Mode 1 on L = -R: both get (L - R) x 0.7 = 1.4 L.
    L = x;
    R = x;
    for (float& v : R) v = -v;
    ENGINE_Karaoke(L.data(), R.data(), n, &st, &k1);
    for (int i = 0; i < n; ++i) {
        ASSERT_FLOAT_EQ(L[i], 1.4f * x[i]);
        ASSERT_EQ(L[i], R[i]);
    }
    EXPECT_EQ(st.active, 1.0f);

    // Mode 0 passes through and clears the histories once.
    L = x;
    R = x;
    ENGINE_Karaoke(L.data(), R.data(), n, &st, &k0);
    EXPECT_EQ(L, x);
    EXPECT_EQ(st.active, 0.0f);
    KaraokeState zero{};
    // A byte comparison: clearing must leave every field at positive zero, the active flag
    // included.
    EXPECT_EQ(0, std::memcmp(&st, &zero, sizeof st));

    // Back to a running mode: the output equals a freshly started block's.
    KaraokeState fresh{};
    std::vector<float> L2 = x, R2 = x;
    for (float& v : R2) v *= 0.3f;
    L = L2;
    R = R2;
    // Mode 2 follows mode 1 and a single pass of mode 0, so anything left over from the earlier
    // signal would show up against the fresh state. R at 0.3 L gives the block both a sum and a
    // difference to work on.
    ENGINE_Karaoke(L.data(), R.data(), n, &st, &k2);
    ENGINE_Karaoke(L2.data(), R2.data(), n, &fresh, &k2);
    EXPECT_EQ(L, L2);
    EXPECT_EQ(R, R2);
}

}  // namespace
