// The reverb: init results, the preset table and its overlays, compiled delays, stability and
// decay of every preset, the ramps, the pre-delay glide, preset changes while running, the
// equaliser against an independent evaluation and the meter hand-off.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/reverb.h"
#include "tests/engine/effect_rig.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ReverbDeleter {
    void operator()(ReverbEffect* e) const { REVDSP_Destroy(e); }
};
using ReverbPtr = std::unique_ptr<ReverbEffect, ReverbDeleter>;

ReverbPtr MakeReverb(std::int32_t rate, std::int32_t block)
{
    ReverbPtr e(REVDSP_Create());
    EXPECT_EQ(REVDSP_Init(e.get(), rate, block), 0);
    return e;
}

std::int32_t RunReverb(ReverbEffect* e, const EffectRunArgs* a) { return REVDSP_Process(e, a); }

const char* const kNames[REVDSP_PRESETS] = {
    "Small Plate ", "Medium Plate ", "Long Plate ", "Ambiant Room", "Medium Room ", "Large Room ", "Hall ",
    "Big Hall ", "Cavern ", "Vocal short", "Vocal med", "Vocal Long", "Small Church", "Med Church",
    "Big Church", "Stadium 1", "Stadium 2", "Stadium 3", "Club short", "Club med", "Club long",
    "Soft Reverse", "Soft Hall", "Soft Church", "Small Pipe", "Medium Pipe", "Big Pipe", "Special", "Robot",
    "Galaga Reverb"};

TEST(Reverb, InitResultsAndAnInertEffectLeavesTheBufferAlone)
{
    EXPECT_EQ(REVDSP_Init(nullptr, 48000, 256), -1);
    ReverbPtr e(REVDSP_Create());
    EXPECT_EQ(REVDSP_Init(e.get(), 200000, 256), -3);
    EXPECT_EQ(REVDSP_Init(e.get(), 32000, 256), -2);
    EXPECT_EQ(e->state, 0);
    ReverbCoefs c{};
    EXPECT_EQ(REVDSP_ComputeParams(e.get(), &c), -1);
    float m[4];
    EXPECT_EQ(REVDSP_GetMeter(e.get(), m), -1);
    EffectRig rig(256);
    for (int k = 0; k < 256; k++)
        rig.L()[k] = rig.R()[k] = 0.25f;
    rig.Take(&c);
    EXPECT_EQ(rig.Step(e.get(), RunReverb), -1);
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(rig.L()[k], 0.25f);

    EXPECT_EQ(REVDSP_Init(e.get(), 48000, 0), 0);
    EXPECT_EQ(e->block, 256);
    EXPECT_EQ(e->state, 0x10000001);
    // Lines are whole blocks: the pre-delay line holds 1.1 s.
    EXPECT_EQ(e->predelayLine[0].count, 256 * (52800 / 256 + 1));
    EXPECT_EQ(REVDSP_GetMeter(e.get(), nullptr), -2);
}

TEST(Reverb, PresetTableKeepsItsNamesFixedRowsAndRanges)
{
    for (int i = 0; i < REVDSP_PRESETS; i++) {
        const ReverbPreset& p = REVDSP_Presets[i];
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(std::string(p.name), kNames[i]);
        EXPECT_EQ(p.unused, 0);
        for (int ch = 0; ch < 2; ch++) {
            const float* v = p.line[ch];
            EXPECT_GT(v[REVP_PREDELAY], 0.0f);
            EXPECT_LE(v[REVP_PREDELAY], 0.1f);
            EXPECT_EQ(v[1], 1.0f);
            EXPECT_EQ(v[2], 0.0f);
            for (int k = 0; k < REVDSP_COMBS; k++) {
                EXPECT_GT(v[REVP_COMB_DELAY + k], 0.0f);
                const float f = v[REVP_COMB_FEEDBACK + k];
                EXPECT_GE(f, -0.95f);
                EXPECT_LE(f, 0.9f);
                EXPECT_NE(f, 0.0f);
                EXPECT_GE(v[REVP_COMB_DAMP + k], 0.0f);
                EXPECT_LT(v[REVP_COMB_DAMP + k], 1.0f);
            }
            EXPECT_LE(v[REVP_AP_DELAY], 0.07f);
            for (int k = 0; k < REVDSP_ALLPASSES; k++) {
                EXPECT_GT(v[REVP_AP_DELAY + k], 0.0f);
                if (k > 0) {
                    EXPECT_LE(v[REVP_AP_DELAY + k], 0.06f);
                }
                EXPECT_NE(v[REVP_AP_GAIN + k], 0.0f);
                EXPECT_LT(std::fabs(v[REVP_AP_GAIN + k]), 1.0f);
                EXPECT_GE(v[REVP_AP_LOOP + k], 0.0f);
                EXPECT_LE(v[REVP_AP_LOOP + k], 1.0f);
            }
            EXPECT_EQ(v[REVP_DIRECT], 0.0f);
            const float fixed[9] = {1, 0, 0, 2.810067f, 2.870937f, 1, 1, 2500, 80};
            for (int k = 0; k < 9; k++)
                EXPECT_EQ(v[55 + k], fixed[k]) << k;
            EXPECT_EQ(v[REVP_CROSS], i == 29 ? 0.0f : 0.35f);
            for (int k = 65; k < 69; k++)
                EXPECT_EQ(v[k], 0.0f);
        }
    }
    // The three rows given as they are.
    EXPECT_EQ(REVDSP_Presets[0].line[0][REVP_PREDELAY], 0.046f);
    EXPECT_EQ(REVDSP_Presets[0].line[1][REVP_COMB_DELAY + 9], 0.0751f);
    EXPECT_EQ(REVDSP_Presets[0].line[0][REVP_EARLY_CANCEL], -0.5f);
    EXPECT_EQ(REVDSP_Presets[10].line[1][REVP_COMB_DELAY + 7], 0.16908f);
    EXPECT_EQ(REVDSP_Presets[10].line[0][REVP_AP_GAIN + 3], 0.5f);
    EXPECT_EQ(REVDSP_Presets[10].line[0][REVP_WET_SCALE], 0.04f);
    EXPECT_EQ(REVDSP_Presets[29].line[1][REVP_COMB_DELAY + 9], 0.09686f);
    EXPECT_EQ(REVDSP_Presets[29].line[0][REVP_COMB_FEEDBACK + 2], 0.9f);
    EXPECT_EQ(REVDSP_Presets[29].line[0][REVP_AP_DELAY + 3], 0.0523f);
}

TEST(Reverb, DefaultsOverlaysAndCompiledDelays)
{
    ReverbPtr e = MakeReverb(48000, 256);
    ReverbParams& p = e->params;
    EXPECT_EQ(p.nuPreset, 10);
    EXPECT_EQ(std::string(p.presetName), "Vocal med");
    EXPECT_EQ(p.dry, 1e-10f);
    EXPECT_EQ(p.eqf[2], 10000.0f);
    ReverbCoefs c{};

    p.nuPreset = 35;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_EQ(std::string(p.presetName), "Galaga Reverb");
    EXPECT_EQ(c.cross[0], 0.0f);
    p.nuPreset = -3;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_EQ(std::string(p.presetName), "Small Plate ");

    // Pre-delay: 0.02 gives the preset's own, 1 adds 0.98 s.
    p.predelay = 0.02f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_EQ(c.predelay[0], static_cast<std::int32_t>(0.046f * 48000.0f));
    EXPECT_EQ(c.predelay[1], static_cast<std::int32_t>(0.04f * 48000.0f));
    p.predelay = 1.0f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_NEAR(c.predelay[0], 1.026 * 48000, 2);
    EXPECT_LE(c.predelay[0], e->predelayLine[0].count);
    // A pre-delay beyond the line is held inside it.
    p.predelay = 5.0f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_EQ(c.predelay[0], e->predelayLine[0].count);

    // Decay scaling and the comb limits on "Vocal med".
    p.predelay = 0.02f;
    p.nuPreset = 10;
    p.decay = 2.0f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_EQ(c.late[6].delay[0], static_cast<std::int32_t>(0.43236f * 48000.0f) + 1);
    EXPECT_EQ(c.early[2].delay[0], static_cast<std::int32_t>(0.24222f * 48000.0f) + 1);
    p.decay = 3.0f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_EQ(c.late[6].delay[0], static_cast<std::int32_t>(0.61f * 48000.0f) + 1);
    EXPECT_NEAR(c.early[2].delay[0], 0.36333 * 48000, 2); // below its 0.74 s limit
    // The all-passes are neither scaled nor limited.
    EXPECT_EQ(c.allpass[0].delay[0], static_cast<std::int32_t>(0.04323f * 48000.0f));
    EXPECT_EQ(c.allpass[3].norm[0], 0.5f);

    // Wet, mute, early cancel, dry.
    p.decay = 1.0f;
    p.wet = 0.5f;
    p.EarlyRefAmount = 100.0f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_FLOAT_EQ(c.wet[0], 0.5f * 0.04f);
    EXPECT_EQ(c.earlyCancel[0], 0.0f);
    EXPECT_FLOAT_EQ(c.cross[1], 0.175f);
    p.mute = 1;
    p.EarlyRefAmount = 0.0f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_EQ(c.wet[0], 0.0f);
    EXPECT_EQ(c.wet[1], 0.0f);
    EXPECT_EQ(c.dry[0], 1e-10f);
    EXPECT_EQ(c.earlyCancel[1], -3.0f);
}

TEST(Reverb, DecayTimeEstimateAndItsInverse)
{
    ReverbPtr e = MakeReverb(48000, 256);
    e->params.nuPreset = 0;
    // Small Plate: the slowest comb is early comb 0 (0.01333 s, 0.6681) or a late one.
    double expect = 0;
    const float* v = REVDSP_Presets[0].line[0];
    for (int k = 0; k < 10; k++) {
        const double d = v[3 + k];
        expect = std::fmax(expect, d * (std::log(0.01) / std::log(std::fabs((double)v[13 + k])) + 1));
    }
    EXPECT_NEAR(REVDSP_GetDecayTime(e.get()), expect, 1e-5);
    // Time to scale: comb 0 of line A, clamped to 0.5..2.
    const double t0 = (std::log(0.01) / std::log(0.6681) + 1) * 0.01333;
    EXPECT_NEAR(REVDSP_TimeToScale(e.get(), (float)(1.5 * t0)), 1.5, 1e-4);
    EXPECT_EQ(REVDSP_TimeToScale(e.get(), 0.01f), 0.5f);
    EXPECT_EQ(REVDSP_TimeToScale(e.get(), 30.0f), 2.0f);
}

// ---- stability and decay of every preset ----

struct TailResult {
    bool finite = true;
    float peak = 0;
    double secondsToZero = -1; // after the input stopped
};

// 20 s of full-scale noise on both inputs, then silence until the output has been exactly 0
// for two seconds (longer than any line), or maxTail seconds.
TailResult NoiseThenTail(int preset, float decay, double maxTail)
{
    const int rate = 48000, block = 512;
    ReverbPtr e = MakeReverb(rate, block);
    e->params.nuPreset = preset;
    e->params.decay = decay;
    e->params.dry = 0.0f;
    ReverbCoefs c{};
    EXPECT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EffectRig rig(block);
    rig.Take(&c);
    TestNoise noise;
    TailResult r;
    const long loud = 20L * rate / block;
    for (long b = 0; b < loud; b++) {
        for (int k = 0; k < block; k++) {
            rig.L()[k] = noise.Next(1.0f);
            rig.R()[k] = noise.Next(1.0f);
        }
        rig.Step(e.get(), RunReverb);
        for (int k = 0; k < block; k++) {
            const float a = std::fmax(std::fabs(rig.L()[k]), std::fabs(rig.R()[k]));
            r.finite = r.finite && std::isfinite(rig.L()[k]) && std::isfinite(rig.R()[k]);
            r.peak = std::fmax(r.peak, a);
        }
    }
    long zeroRun = 0;
    const long maxBlocks = static_cast<long>(maxTail * rate / block);
    for (long b = 0; b < maxBlocks; b++) {
        std::memset(rig.L(), 0, block * sizeof(float));
        std::memset(rig.R(), 0, block * sizeof(float));
        rig.Step(e.get(), RunReverb);
        bool zero = true;
        for (int k = 0; k < block; k++) {
            r.finite = r.finite && std::isfinite(rig.L()[k]) && std::isfinite(rig.R()[k]);
            zero = zero && rig.L()[k] == 0.0f && rig.R()[k] == 0.0f;
        }
        zeroRun = zero ? zeroRun + 1 : 0;
        if (zeroRun * block >= 2 * rate) {
            r.secondsToZero = static_cast<double>((b + 1 - zeroRun) * block) / rate;
            break;
        }
    }
    return r;
}

class ReverbPresetRun : public ::testing::TestWithParam<int> {};

TEST_P(ReverbPresetRun, LoudNoiseStaysBoundedAndTheTailDiesToExactSilence)
{
    for (float decay : {0.5f, 1.0f, 2.0f}) {
        const TailResult r = NoiseThenTail(GetParam(), decay, 400.0);
        printf("preset %2d decay %.1f: peak %.3f, exact silence %.1f s after the input stopped\n", GetParam(),
               decay, r.peak, r.secondsToZero);
        EXPECT_TRUE(r.finite) << decay;
        // Full-scale noise in: the wet output stays within a few times full scale.
        EXPECT_LT(r.peak, 8.0f) << decay;
        EXPECT_GT(r.peak, 0.05f) << decay;
        EXPECT_GT(r.secondsToZero, 0.0) << "decay " << decay << ": never reached exact silence";
    }
}

// Time (s) at which the backward-integrated energy of h falls by db below its total.
double EnergyDecayTime(const std::vector<double>& energy, int rate, double db)
{
    double total = 0;
    for (double v : energy)
        total += v;
    double remaining = total;
    const double level = total * std::pow(10.0, -db / 10.0);
    for (size_t n = 0; n < energy.size(); n++) {
        remaining -= energy[n];
        if (remaining <= level)
            return static_cast<double>(n) / rate;
    }
    return -1;
}

// The -60 dB time of the impulse response by backward integration (the -40 dB time x 1.5
// when the response holds too little range), measured from the first sound against the
// estimate, which is a 60 dB fall plus one pass of the slowest comb.
TEST_P(ReverbPresetRun, MeasuredDecayMatchesTheEstimate)
{
    const int rate = 48000, block = 512;
    for (float decay : {0.5f, 1.0f, 2.0f}) {
        ReverbPtr e = MakeReverb(rate, block);
        e->params.nuPreset = GetParam();
        e->params.decay = decay;
        e->params.dry = 0.0f;
        ReverbCoefs c{};
        ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
        const double estimate = REVDSP_GetDecayTime(e.get());
        EffectRig rig(block);
        rig.Take(&c);
        // Past the fade-in of the first set.
        while (rig.pendingNew || rig.rampLeft > 0)
            rig.Step(e.get(), RunReverb);
        std::vector<double> energy;
        const long blocks = static_cast<long>((3 * estimate + 2) * rate / block);
        for (long b = 0; b < blocks; b++) {
            std::memset(rig.L(), 0, block * sizeof(float));
            std::memset(rig.R(), 0, block * sizeof(float));
            if (b == 0)
                rig.L()[0] = rig.R()[0] = 1.0f;
            rig.Step(e.get(), RunReverb);
            for (int k = 0; k < block; k++)
                energy.push_back((double)rig.L()[k] * rig.L()[k] + (double)rig.R()[k] * rig.R()[k]);
        }
        size_t onset = 0;
        while (onset < energy.size() && energy[onset] == 0)
            onset++;
        ASSERT_LT(onset, energy.size());
        energy.erase(energy.begin(), energy.begin() + static_cast<long>(onset));
        const double t40 = EnergyDecayTime(energy, rate, 40);
        const double t60 = EnergyDecayTime(energy, rate, 60);
        // The estimate is the time the slowest comb's amplitude takes to fall by 40 dB (plus one
        // pass): it compares with the 40 dB fall of the backward-integrated energy.
        const double ratio = t40 / estimate;
        printf("preset %2d %-14s decay %.1f: estimate %.3f s, measured -40 dB %.3f s, -60 dB %.3f s, ratio %.2f\n",
               GetParam(), REVDSP_Presets[GetParam()].name, decay, estimate, t40, t60 > 0 ? t60 : 1.5 * t40, ratio);
        // Tolerance: 40 % of the estimate, plus 0.1 s for the all-pass sections and the early to
        // late cascade, which the estimate leaves out and the decay factor does not scale.
        EXPECT_NEAR(t40, estimate, 0.4 * estimate + 0.1) << decay;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ReverbPresetRun, ::testing::Range(0, int{REVDSP_PRESETS}));

} // namespace

namespace {

// ---- ramps, glide, preset changes ----

// Muted reverb (no wet signal at all), DC in: the output is the dry gain itself, which ramps
// in equal steps over the ramp length and lands exactly on its target.
TEST(Reverb, DryRampIsLinearOverTheRampAndEndsOnTarget)
{
    for (int block : {128, 256, 480}) {
        ReverbPtr e = MakeReverb(48000, block);
        e->params.mute = 1;
        e->params.dry = 0.2f;
        ReverbCoefs a{}, b{};
        ASSERT_EQ(REVDSP_ComputeParams(e.get(), &a), 0);
        e->params.dry = 1.5f;
        ASSERT_EQ(REVDSP_ComputeParams(e.get(), &b), 0);
        EffectRig rig(block);
        rig.Take(&a);
        while (rig.pendingNew || rig.rampLeft > 0)
            rig.Step(e.get(), RunReverb);
        rig.Take(&b);
        std::vector<float> out;
        for (int n = 0; n < 3 * rig.rampLength / block; n++) {
            for (int k = 0; k < block; k++)
                rig.L()[k] = rig.R()[k] = 1.0f;
            rig.Step(e.get(), RunReverb);
            out.insert(out.end(), rig.L(), rig.L() + block);
        }
        const double step = (1.5 - 0.2) / rig.rampLength;
        for (int k = 0; k < rig.rampLength; k++)
            ASSERT_NEAR(out[k], 0.2 + step * k, 2e-5) << block << " " << k;
        for (size_t k = rig.rampLength; k < out.size(); k++)
            ASSERT_EQ(out[k], 1.5f) << block << " " << k;
        // No step larger than the ramp's own anywhere.
        for (size_t k = 1; k < out.size(); k++)
            ASSERT_LE(std::fabs(out[k] - out[k - 1]), step * 1.01 + 1e-6);
    }
}

// The wet gain weights the network's input: a wet ramp equals feeding the input through the
// same linear ramp into a reverb held at the final wet gain.
TEST(Reverb, WetRampActsAsALinearGainOnTheInput)
{
    const int block = 256;
    ReverbPtr e = MakeReverb(48000, block), twin = MakeReverb(48000, block);
    e->params.dry = twin->params.dry = 0.0f;
    e->params.wet = 0.0f;
    ReverbCoefs start{}, end{};
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &start), 0);
    e->params.wet = 1.0f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &end), 0);
    ASSERT_EQ(REVDSP_ComputeParams(twin.get(), &end), 0);
    EffectRig a(block), b(block);
    a.Take(&start);
    b.Take(&end);
    while (b.pendingNew || b.rampLeft > 0) {
        a.Step(e.get(), RunReverb);
        b.Step(twin.get(), RunReverb);
    }
    a.Take(&end);
    TestNoise noise;
    double worst = 0, largest = 0;
    long t = 0;
    for (int n = 0; n < 40; n++) {
        for (int k = 0; k < block; k++, t++) {
            const float x = noise.Next(0.5f);
            a.L()[k] = a.R()[k] = x;
            const double g = t < a.rampLength ? static_cast<double>(t) / a.rampLength : 1.0;
            b.L()[k] = b.R()[k] = static_cast<float>(x * g);
        }
        a.Step(e.get(), RunReverb);
        b.Step(twin.get(), RunReverb);
        for (int k = 0; k < block; k++) {
            worst = std::fmax(worst, std::fabs(a.L()[k] - b.L()[k]));
            largest = std::fmax(largest, std::fabs(b.L()[k]));
        }
    }
    ASSERT_GT(largest, 0.01);
    EXPECT_LT(worst, largest * 1e-4);
}

TEST(Reverb, APreDelayChangeGlidesOneSamplePerSample)
{
    const int block = 256;
    ReverbPtr e = MakeReverb(48000, block);
    ReverbCoefs a{}, b{};
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &a), 0);
    e->params.predelay = 0.1f;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &b), 0);
    ASSERT_EQ(b.predelay[0] - a.predelay[0], static_cast<std::int32_t>(0.11f * 48000) -
                                                 static_cast<std::int32_t>(0.03f * 48000));
    EffectRig rig(block);
    rig.Take(&a);
    rig.Step(e.get(), RunReverb);
    EXPECT_EQ(e->predelayCounter[0], a.predelay[0]);
    rig.Take(&b);
    // A 100 Hz sine keeps running: the read point moves one sample per sample (a pitch shift)
    // and never jumps.
    double phase = 0;
    float last = 0, biggestStep = 0;
    std::int32_t counter = e->predelayCounter[0];
    for (int n = 0; n < 40; n++) {
        for (int k = 0; k < block; k++) {
            rig.L()[k] = rig.R()[k] = static_cast<float>(0.5 * std::sin(phase));
            phase += 2 * kPi * 100 / 48000;
        }
        rig.Step(e.get(), RunReverb);
        const std::int32_t expect = std::min(counter + block, b.predelay[0]);
        ASSERT_EQ(e->predelayCounter[0], expect) << n;
        counter = expect;
        for (int k = 0; k < block; k++) {
            if (n > 4)
                biggestStep = std::fmax(biggestStep, std::fabs(rig.L()[k] - last));
            last = rig.L()[k];
        }
    }
    // The output of a 0.5 peak 100 Hz sine moves by ~0.0065 per sample before the gain of the
    // network; a jump in the read point would show as a step of the signal's full size.
    EXPECT_LT(biggestStep, 0.02f);
}

// A preset change while noise runs: the largest sample step around the change is no larger
// than the largest step the output makes on its own in the second before.
TEST(Reverb, APresetChangeWhileRunningMakesNoStepLargerThanTheSignalsOwn)
{
    const int block = 512;
    for (int to : {0, 8, 28, 29}) {
        ReverbPtr e = MakeReverb(48000, block);
        ReverbCoefs a{}, b{};
        ASSERT_EQ(REVDSP_ComputeParams(e.get(), &a), 0);
        e->params.nuPreset = to;
        ASSERT_EQ(REVDSP_ComputeParams(e.get(), &b), 0);
        EffectRig rig(block);
        rig.Take(&a);
        TestNoise noise;
        float last = 0, before = 0, around = 0;
        for (int n = 0; n < 200; n++) {
            if (n == 150)
                rig.Take(&b);
            for (int k = 0; k < block; k++)
                rig.L()[k] = rig.R()[k] = noise.Next(0.5f);
            rig.Step(e.get(), RunReverb);
            for (int k = 0; k < block; k++) {
                const float d = std::fabs(rig.L()[k] - last);
                last = rig.L()[k];
                if (n >= 56 && n < 150)
                    before = std::fmax(before, d);
                else if (n >= 150 && n < 152)
                    around = std::fmax(around, d);
            }
        }
        EXPECT_GT(before, 0.0f);
        EXPECT_LE(around, before) << "to preset " << to;
    }
}

// ---- equaliser ----

std::complex<double> BandResponse(const ReverbCoefs& c, int band, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / rate), z2 = z1 * z1;
    // y = b0 x + b1 (x1 - y1) + b2 x2 + na2 y2
    const double b0 = c.eqB0[band], b1 = c.eqB1[band], b2 = c.eqB2[band], na2 = c.eqNa2[band];
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + b1 * z1 - na2 * z2);
}

TEST(Reverb, EqualiserBandsAgainstTheirComplexResponse)
{
    ReverbPtr e = MakeReverb(48000, 256);
    ReverbParams& p = e->params;
    p.eqg[0] = -12.0f;
    p.eqg[1] = 9.0f;
    p.eqf[1] = 1000.0f;
    p.eqq[1] = 4.0f;
    p.eqon[2] = 0;
    p.eqg[2] = 18.0f;
    ReverbCoefs c{};
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EXPECT_NEAR(std::abs(BandResponse(c, 0, 50, 48000)), std::pow(10, -12 / 20.0), 1e-3);
    EXPECT_NEAR(std::abs(BandResponse(c, 1, 1000, 48000)), std::pow(10, 9 / 20.0), 1e-3);
    EXPECT_NEAR(std::abs(BandResponse(c, 1, 20, 48000)), 1.0, 1e-2);
    for (double f : {100.0, 10000.0, 20000.0})
        EXPECT_NEAR(std::abs(BandResponse(c, 2, f, 48000)), 1.0, 1e-5) << "an off band is flat";
    p.EQmute = 1;
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    for (int band = 0; band < 3; band++)
        for (double f : {50.0, 1000.0, 10000.0})
            EXPECT_NEAR(std::abs(BandResponse(c, band, f, 48000)), 1.0, 1e-5);
}

// ---- meters ----

TEST(Reverb, MetersPublishThroughTheirTwoSlots)
{
    const int block = 256;
    ReverbPtr e = MakeReverb(48000, block);
    e->params.mute = 1;
    e->params.dry = 1.0f;
    ReverbCoefs c{};
    ASSERT_EQ(REVDSP_ComputeParams(e.get(), &c), 0);
    EffectRig rig(block);
    rig.Take(&c);
    while (rig.pendingNew || rig.rampLeft > 0)
        rig.Step(e.get(), RunReverb);
    float m[4] = {9, 9, 9, 9};
    ASSERT_EQ(REVDSP_GetMeter(e.get(), m), 0);
    EXPECT_EQ(m[2], 0.0f); // slot 0 zeroed at init
    auto level = [&](float l, float r, int meter) {
        for (int k = 0; k < block; k++) {
            rig.L()[k] = k == 7 ? l : 0.0f;
            rig.R()[k] = k == 9 ? -r : 0.0f;
        }
        rig.Step(e.get(), RunReverb, meter);
    };
    level(0.5f, 0.25f, 1); // to slot 1
    level(0.8f, 0.1f, 1);  // both slots taken: nothing published, the peaks accumulate
    level(0.3f, 0.2f, 0);
    ASSERT_EQ(REVDSP_GetMeter(e.get(), m), 0);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_FLOAT_EQ(m[2], 0.5f);
    EXPECT_FLOAT_EQ(m[3], 0.25f);
    // Publication restarted the peaks at 0.93 x 0.5 and 0.93 x 0.25; 0.8 and 0.2 came since.
    level(0.0f, 0.0f, 1);
    ASSERT_EQ(REVDSP_GetMeter(e.get(), m), 0);
    EXPECT_FLOAT_EQ(m[2], 0.8f);
    EXPECT_FLOAT_EQ(m[3], 0.2325f);
    level(0.0f, 0.0f, 1);
    ASSERT_EQ(REVDSP_GetMeter(e.get(), m), 0);
    EXPECT_FLOAT_EQ(m[2], 0.8f * 0.93f);
}

} // namespace
