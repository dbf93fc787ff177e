// The multi-tap delay: compiled coefficients, impulse responses against an independent model
// (tap positions by cross-correlation, gains, pan law, filters), solo and tap-on bits, bounded
// feedback at the extremes and across parameter changes, ramps and the line sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/dsp/multitap.h"
#include "tests/engine/effect_rig.h"

namespace {

// Pairs MTDELAY_Create with MTDELAY_Destroy, so a test that leaves early through a failed ASSERT
// still releases its effect. unique_ptr does not call it on a null pointer.
struct DelayDeleter {
    void operator()(MultiTapEffect* e) const { MTDELAY_Destroy(e); }
};
using DelayPtr = std::unique_ptr<MultiTapEffect, DelayDeleter>;

// The check is an EXPECT because gtest's ASSERT macros need a function returning void. A failed
// Init is therefore reported, but the test goes on with that effect.
DelayPtr MakeDelay(std::int32_t rate, std::int32_t block)
{
    DelayPtr e(MTDELAY_Create());
    EXPECT_EQ(MTDELAY_Init(e.get(), rate, block), 0);
    return e;
}

std::int32_t RunDelay(MultiTapEffect* e, const EffectRunArgs* a) { return MTDELAY_Process(e, a); }

// Takes a snapshot of e->params as they are at the call. Later edits to the parameters do not
// reach the returned set, so the tests compile again after each change, or keep several sets to
// switch between.
MultiTapCoefs Compile(MultiTapEffect* e)
{
    MultiTapCoefs c{};
    EXPECT_EQ(MTDELAY_ComputeParams(e, &c), 0);
    return c;
}

TEST(MultiTap, InitResultsAndLineSizes)
{
    EXPECT_EQ(MTDELAY_Init(nullptr, 48000, 256), -1);
    DelayPtr e(MTDELAY_Create());
    // Both refusals leave the effect without a usable set-up, which is why ComputeParams below
    // must answer -1 until an Init has succeeded.
    EXPECT_EQ(MTDELAY_Init(e.get(), 32000, 256), -2);
    EXPECT_EQ(MTDELAY_Init(e.get(), 192001, 256), -3);
    MultiTapCoefs c{};
    EXPECT_EQ(MTDELAY_ComputeParams(e.get(), &c), -1);
    ASSERT_EQ(MTDELAY_Init(e.get(), 192000, 512), 0);
    // 16 s at 192000 Hz. The buffer holds whole blocks with two to spare: 3072000 / 512 = 6000,
    // plus 2, times 512 gives 3073024 samples.
    EXPECT_EQ(e->lineLength, 3072000);
    EXPECT_EQ(e->line[0].count, 512 * (3072000 / 512 + 2));
    // The same effect is set up a second time, at another rate and without being destroyed first.
    // A negative block size is not an error: 256 is used instead.
    ASSERT_EQ(MTDELAY_Init(e.get(), 48000, -5), 0);
    EXPECT_EQ(e->block, 256);
    EXPECT_EQ(e->state, 0x10000001);
}

TEST(MultiTap, CompiledCoefficients)
{
    DelayPtr e = MakeDelay(48000, 256);
    MultiTapParams& p = e->params;
    MultiTapCoefs c = Compile(e.get());
    // Defaults: one tap at 0.5 s, full gain, centre, high-pass form with a = 0.97, no feedback.
    EXPECT_EQ(c.tap[0].delay, 24000);
    EXPECT_EQ(c.tap[0].gainL, 1.0f);
    EXPECT_EQ(c.tap[0].gainR, 1.0f);
    EXPECT_FLOAT_EQ(c.tap[0].a, 0.97f);
    // Compared with a tolerance because b is a - 1: subtracting 1 from the rounded 0.97f does not
    // give exactly the float nearest to -0.03.
    EXPECT_NEAR(c.tap[0].b, -0.03f, 1e-7);
    EXPECT_EQ(c.tap[0].mode, 1.0f);
    for (int t = 1; t < 8; t++)
        EXPECT_EQ(c.tap[t].gainL + c.tap[t].gainR, 0.0f);
    EXPECT_EQ(c.feedback, 0.0f);
    EXPECT_EQ(c.leftToLeft, 1.0f);
    EXPECT_EQ(c.leftToRight, 0.0f);
    EXPECT_EQ(c.rightToLeft, 0.0f);
    EXPECT_EQ(c.rightToRight, 1.0f);
    EXPECT_EQ(c.dry[0], 1e-10f);
    EXPECT_EQ(c.wet[1], 1.0f);

    // At balance 0 all four routes are fully open. A positive balance lowers only the route into
    // the left line, a negative one only the route into the right: 50 gives 1 - 0.5 into the left,
    // -25 gives 1 - 0.25 into the right.
    p.balance_left = p.balance_right = 0.0f;
    c = Compile(e.get());
    EXPECT_EQ(c.leftToLeft + c.leftToRight + c.rightToLeft + c.rightToRight, 4.0f);
    p.balance_left = 50.0f;
    p.balance_right = -25.0f;
    c = Compile(e.get());
    EXPECT_FLOAT_EQ(c.leftToLeft, 0.5f);
    EXPECT_FLOAT_EQ(c.leftToRight, 1.0f);
    EXPECT_FLOAT_EQ(c.rightToLeft, 1.0f);
    EXPECT_FLOAT_EQ(c.rightToRight, 0.75f);

    // A tap beyond the 16 s line is silent, the others play; a very short one waits 64.
    p.tapon[1] = p.tapon[2] = 1;
    // With the ratio of 2, tap 1 asks for 32 s, twice the line. Tap 2 asks for 0.0001 x 2 x 48000
    // = 9.6 samples and is raised to 64. Tap 0 doubles from 24000 to 48000.
    p.delay[1] = 16.0f;
    p.delay[2] = 0.0001f;
    p.timeratio = 2.0f;
    c = Compile(e.get());
    EXPECT_EQ(c.tap[1].gainL, 0.0f);
    EXPECT_EQ(c.tap[2].delay, 64);
    EXPECT_GT(c.tap[2].gainL, 0.0f);
    EXPECT_EQ(c.tap[0].delay, 48000);
    // Pre-delay and ratio: (int)(pre x rate) + (int)(ratio x rate x delay).
    p.predelay = 0.0125f;
    p.timeratio = 1.5f;
    c = Compile(e.get());
    EXPECT_EQ(c.tap[0].delay, 600 + 36000);

    // Filters: low-pass a = 0.0098 |f|; high-pass a = 1 - 0.003 f capped at 0.998; 0 is flat.
    p.filtergain[0] = -50.0f;
    // Tap 1 is still silent here, as 16 s x 1.5 is past the end of the line, yet its filter is
    // compiled like the others.
    p.filtergain[1] = 0.0f;
    // 1 - 0.003 x 0.5 = 0.9985 is above the cap, so 0.998 is used.
    p.filtergain[2] = 0.5f;
    c = Compile(e.get());
    EXPECT_FLOAT_EQ(c.tap[0].a, 0.49f);
    EXPECT_FLOAT_EQ(c.tap[0].b, 0.51f);
    EXPECT_EQ(c.tap[0].mode, 0.0f);
    EXPECT_EQ(c.tap[1].a, 0.0f);
    EXPECT_EQ(c.tap[1].b, 1.0f);
    EXPECT_FLOAT_EQ(c.tap[2].a, 0.998f);
    EXPECT_EQ(c.tap[2].mode, 1.0f);

    // Feedback over the sum of |gain| of the sounding taps.
    MTDELAY_DefaultParams(&p);
    // Dividing by the summed gains keeps the whole loop at 0.98 or less, however many taps sound.
    // Three full taps give 0.98 / 3, and the next two add 1 and |-0.5| to make 4.5.
    p.feedback = 100.0f;
    for (int t = 0; t < 3; t++) {
        p.tapon[t] = 1;
        p.gain[t] = 100.0f;
    }
    c = Compile(e.get());
    EXPECT_FLOAT_EQ(c.feedback, 0.98f / 3.0f);
    p.tapon[3] = 1;
    p.gain[3] = 100.0f;
    p.tapon[4] = 1;
    p.gain[4] = -50.0f;
    c = Compile(e.get());
    EXPECT_FLOAT_EQ(c.feedback, 0.98f / 4.5f);
    p.tapon[0] = 0;
    for (int t = 1; t < 5; t++)
        p.tapon[t] = 0;
    p.tapon[5] = 1;
    // A lone tap at 0.4 must not raise the feedback to 0.98 / 0.4 = 2.45: the divisor does not go
    // below 1.
    p.gain[5] = 40.0f;
    c = Compile(e.get());
    EXPECT_FLOAT_EQ(c.feedback, 0.98f);

    // Mute: wet and dry both 0.
    p.mute = 1;
    c = Compile(e.get());
    EXPECT_EQ(c.wet[0] + c.wet[1] + c.dry[0] + c.dry[1], 0.0f);
}

// Bit 1 switches a tap on and bit 2 solos it. While some tap is soloed only soloed taps sound,
// even one whose on bit is clear. Once the solo bits are gone, the on bits decide again.
TEST(MultiTap, SoloAndTapOnBits)
{
    DelayPtr e = MakeDelay(48000, 256);
    MultiTapParams& p = e->params;
    p.tapon[0] = 1;      // on
    p.tapon[1] = 0;      // off
    p.tapon[2] = 1 | 2;  // on and solo
    p.tapon[3] = 2;      // solo only
    p.tapon[4] = 1;
    MultiTapCoefs c = Compile(e.get());
    const bool sounds[8] = {false, false, true, true, false, false, false, false};
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(c.tap[t].gainL != 0.0f, sounds[t]) << t;
    p.tapon[2] = 1;
    p.tapon[3] = 0;
    c = Compile(e.get());
    const bool on[8] = {true, false, true, false, true, false, false, false};
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(c.tap[t].gainR != 0.0f, on[t]) << t;
}

// The model, from the description of the effect and nothing else: an impulse of height x into
// a line reaches tap t after D_t samples and leaves it as x (mode d[k] + b a^k) times the tap's
// pan-law gain.
struct TapModel {
    // In samples, pre-delay included.
    int delay;
    double gainL, gainR;
    double a, b, mode;
};

// Covers only taps that are on and fit in the line; it knows nothing of solo or of the 16 s limit,
// so the caller must choose such parameters.
TapModel ModelTap(const MultiTapParams& p, int t, int rate)
{
    TapModel m;
    const float r = static_cast<float>(rate);
    // Float arithmetic matters here, because the product is truncated. For a delay of 0.011f at
    // ratio 1.25 the exact product lies just below 660: float rounds it to 660, while double would
    // truncate to 659 and shift the model by a sample.
    m.delay = static_cast<int>(p.predelay * r) + static_cast<int>(p.timeratio * r * p.delay[t]);
    if (m.delay < 64)
        m.delay = 64;
    // The sign of the gain is kept, so a negative gain inverts the tap. Pan lowers only the far
    // side: -40 leaves the left at g and gives the right 0.6 g.
    const double g = p.gain[t] / 100.0, pan = p.pan[t] / 100.0;
    m.gainL = pan < 0 ? g : g * (1 - pan);
    m.gainR = pan < 0 ? g * (1 + pan) : g;
    const double f = p.filtergain[t];
    if (f <= 0) {
        m.a = 0.0098 * std::fabs(f);
        m.b = 1 - m.a;
        m.mode = 0;
    } else {
        // Here b / (1 - a) is -1 and cancels the direct pulse, so the whole response sums to 0 and
        // a constant input dies away. In the low-pass branch the same quotient is 1, so a constant
        // passes at full level.
        m.a = std::fmin(1 - 0.003 * f, 0.998);
        m.b = m.a - 1;
        m.mode = 1;
    }
    return m;
}

double TapShape(const TapModel& m, long k)
{
    if (k < 0)
        return 0;
    // At filter 0, a is 0, and pow(0, 0) is 1: the shape is then a single 1 at k = 0. For f = 100
    // it starts 1 - 0.3 = 0.7, then -0.21.
    return (k == 0 ? m.mode : 0.0) + m.b * std::pow(m.a, static_cast<double>(k));
}

TEST(MultiTap, ImpulseResponseMatchesAnIndependentModel)
{
    const int rate = 48000, block = 480;
    DelayPtr e = MakeDelay(rate, block);
    MultiTapParams& p = e->params;
    // Without the dry signal the output holds the taps alone, which is all the model adds up.
    p.dry = 0.0f;
    p.predelay = 0.0031f;
    p.timeratio = 1.25f;
    const float delays[8] = {0.011f, 0.0237f, 0.0402f, 0.0555f, 0.0731f, 0.0913f, 0.1129f, 0.1371f};
    const float gains[8] = {100, -80, 65, 50, -35, 90, 20, 75};
    const float pans[8] = {0, -100, 100, -40, 60, -75, 25, 0};
    const float filters[8] = {0, -100, 10, -30, 100, 45, -65, 0.4f};
    for (int t = 0; t < 8; t++) {
        p.tapon[t] = 1;
        p.delay[t] = delays[t];
        p.gain[t] = gains[t];
        p.pan[t] = pans[t];
        p.filtergain[t] = filters[t];
    }
    MultiTapCoefs c = Compile(e.get());
    EffectRig rig(block);
    rig.Take(&c);
    // The ramps must be over before the impulse goes in, or it would meet gains still on their way
    // and differ from the model.
    while (rig.pendingNew || rig.rampLeft > 0)
        rig.Step(e.get(), RunDelay);
    // 9600 samples. The last tap comes after about 8374 (148 of pre-delay and 8226 of its own), so
    // every tap falls inside.
    const long length = 20 * block;
    std::vector<float> outL, outR;
    for (long n = 0; n < length / block; n++) {
        // Step puts its output in the buffers that held the input, so they are cleared before each
        // block; otherwise the output would be fed back in.
        std::memset(rig.L(), 0, block * sizeof(float));
        std::memset(rig.R(), 0, block * sizeof(float));
        if (n == 0) {
            // Different heights on the two sides make swapped or mixed channels show up as an
            // error in level.
            rig.L()[0] = 1.0f;
            rig.R()[0] = 0.5f;
        }
        rig.Step(e.get(), RunDelay);
        outL.insert(outL.end(), rig.L(), rig.L() + block);
        outR.insert(outR.end(), rig.R(), rig.R() + block);
    }
    std::vector<double> modelL(length, 0.0), modelR(length, 0.0);
    TapModel taps[8];
    for (int t = 0; t < 8; t++) {
        taps[t] = ModelTap(p, t, rate);
        for (long k = taps[t].delay; k < length; k++) {
            modelL[k] += 1.0 * taps[t].gainL * TapShape(taps[t], k - taps[t].delay);
            modelR[k] += 0.5 * taps[t].gainR * TapShape(taps[t], k - taps[t].delay);
        }
    }
    double worst = 0;
    for (long k = 0; k < length; k++)
        worst = std::fmax(worst, std::fmax(std::fabs(outL[k] - modelL[k]), std::fabs(outR[k] - modelR[k])));
    EXPECT_LT(worst, 1e-5);

    // Each tap's own pulse shape, slid over the output: the best lag is 0.
    for (int t = 0; t < 8; t++) {
        // Uses the louder side, since a tap panned fully to one side has gain 0 on the other and
        // nothing to correlate with.
        const std::vector<float>& out = std::fabs(taps[t].gainL) >= std::fabs(taps[t].gainR) ? outL : outR;
        int bestLag = 0;
        double best = -1;
        // Neighbouring taps are at least about 760 samples apart, so a search of 40 either way
        // with a 32-sample window cannot lock on to another tap.
        for (int lag = -40; lag <= 40; lag++) {
            double sum = 0;
            for (long k = 0; k < 32; k++) {
                const long i = taps[t].delay + lag + k;
                if (i >= 0 && i < length)
                    sum += out[i] * TapShape(taps[t], k);
            }
            // Taps with negative gain correlate negatively, so the size of the sum is what counts.
            sum = std::fabs(sum);
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 0) << "tap " << t << " at " << taps[t].delay;
    }
    // Nothing before the first tap.
    for (long k = 0; k < taps[0].delay; k++)
        ASSERT_EQ(outL[k], 0.0f);
}

// Feedback at +-100 % with every tap on at its shortest and no filtering, over 60 s of loud
// noise: the output stays finite and stops growing.
TEST(MultiTap, FeedbackAtTheExtremesStaysBounded)
{
    const int rate = 48000, block = 512;
    for (float fb : {100.0f, -100.0f}) {
        for (float filter : {0.0f, 100.0f}) {
            DelayPtr e = MakeDelay(rate, block);
            MultiTapParams& p = e->params;
            p.feedback = fb;
            // Opens all four routes, so each channel feeds both lines: the hardest case for the
            // loop.
            p.balance_left = p.balance_right = 0.0f;
            p.dry = 1.0f;
            for (int t = 0; t < 8; t++) {
                p.tapon[t] = 1;
                // The taps sit about 7 samples apart from the 64-sample minimum upwards. With
                // alternating signs their gains would cancel in a plain sum, which is why the
                // limit has to rest on absolute values.
                p.delay[t] = static_cast<float>(64 + 7 * t) / rate;
                p.gain[t] = t % 2 ? -100.0f : 100.0f;
                p.filtergain[t] = filter;
            }
            MultiTapCoefs c = Compile(e.get());
            EffectRig rig(block);
            rig.Take(&c);
            TestNoise noise;
            float early = 0, late = 0;
            bool finite = true;
            const long blocks = 60L * rate / block;
            for (long n = 0; n < blocks; n++) {
                for (int k = 0; k < block; k++) {
                    rig.L()[k] = noise.Next(1.0f);
                    rig.R()[k] = noise.Next(1.0f);
                }
                rig.Step(e.get(), RunDelay);
                for (int k = 0; k < block; k++) {
                    // Tracked apart from the peaks because fmax drops a NaN in favour of its other
                    // argument, so a NaN would not show in early or late.
                    finite = finite && std::isfinite(rig.L()[k]) && std::isfinite(rig.R()[k]);
                    const float a = std::fmax(std::fabs(rig.L()[k]), std::fabs(rig.R()[k]));
                    if (n > blocks / 6 && n < blocks / 3)
                        early = std::fmax(early, a);
                    if (n > blocks * 5 / 6)
                        late = std::fmax(late, a);
                }
            }
            printf("feedback %+.0f, filter %.0f: peak %.2f (10-20 s), %.2f (50-60 s)\n", fb, filter, early, late);
            EXPECT_TRUE(finite);
            EXPECT_LT(late, 200.0f);
            // A loop slightly above unity could still be under the fixed limit after 60 s;
            // comparing with the earlier window catches slow growth.
            EXPECT_LT(late, 1.5f * early);
        }
    }
}

// Switching between many taps with a small feedback gain and one tap with a large one, every
// two seconds, under loud noise: the loop never runs above unity while the tap gains ramp.
TEST(MultiTap, FeedbackStaysBoundedAcrossParameterChanges)
{
    const int rate = 48000, block = 256;
    DelayPtr e = MakeDelay(rate, block);
    MultiTapParams& p = e->params;
    p.feedback = 100.0f;
    p.dry = 0.0f;
    for (int t = 0; t < 8; t++) {
        p.tapon[t] = 1;
        // 4.8 samples, raised to 64 for every tap, so all eight line up and add in phase.
        p.delay[t] = 0.0001f;
        p.gain[t] = 100.0f;
        p.filtergain[t] = 0.0f;
    }
    const MultiTapCoefs many = Compile(e.get());
    for (int t = 1; t < 8; t++)
        p.tapon[t] = 0;
    // The feedback is 0.98 / 8 = 0.1225 in the first set and 0.98 in this one. If the large value
    // took hold while all eight taps were still at full gain, the loop would run at 7.84.
    const MultiTapCoefs one = Compile(e.get());
    EffectRig rig(block);
    TestNoise noise;
    float peak = 0;
    for (long n = 0; n < 30L * rate / block; n++) {
        // 2 x 48000 / 256 = 375 blocks between switches. Even turns take the eight taps and odd
        // turns the single one, so the change is tried in both directions.
        if (n % (2 * rate / block) == 0)
            rig.Take((n / (2 * rate / block)) % 2 ? &one : &many);
        for (int k = 0; k < block; k++)
            rig.L()[k] = rig.R()[k] = noise.Next(1.0f);
        rig.Step(e.get(), RunDelay);
        for (int k = 0; k < block; k++)
            peak = std::fmax(peak, std::fabs(rig.L()[k]));
        ASSERT_TRUE(std::isfinite(peak)) << n;
    }
    // Steady state alone reaches about 1 / (1 - 0.98) x the noise at worst.
    EXPECT_LT(peak, 200.0f);
}

TEST(MultiTap, DryRampIsLinearAndMuteSilences)
{
    const int block = 256;
    DelayPtr e = MakeDelay(48000, block);
    MultiTapParams& p = e->params;
    // With its only default tap off the effect adds nothing of its own, and for an input of 1.0
    // the output is the dry gain itself.
    p.tapon[0] = 0;
    p.dry = 0.25f;
    const MultiTapCoefs a = Compile(e.get());
    p.dry = 1.25f;
    const MultiTapCoefs b = Compile(e.get());
    p.mute = 1;
    const MultiTapCoefs muted = Compile(e.get());
    EffectRig rig(block);
    rig.Take(&a);
    while (rig.pendingNew || rig.rampLeft > 0)
        rig.Step(e.get(), RunDelay);
    rig.Take(&b);
    std::vector<float> out;
    // 8 x 256 = 2048 samples. The ramp must not be longer than this, since the check below reads
    // out[k] over its whole length.
    for (int n = 0; n < 8; n++) {
        for (int k = 0; k < block; k++)
            rig.L()[k] = rig.R()[k] = 1.0f;
        rig.Step(e.get(), RunDelay);
        out.insert(out.end(), rig.R(), rig.R() + block);
    }
    const double step = 1.0 / rig.rampLength;
    // The first sample still has the old gain 0.25, and the new one is reached at k = rampLength.
    // The rise is exactly 1.0, hence the step of 1 / rampLength.
    for (int k = 0; k < rig.rampLength; k++)
        ASSERT_NEAR(out[k], 0.25 + step * k, 2e-5) << k;
    // Compared exactly: after the ramp the gain must be the target itself, with no rounding left
    // over from the steps.
    for (size_t k = rig.rampLength; k < out.size(); k++)
        ASSERT_EQ(out[k], 1.25f);
    rig.Take(&muted);
    for (int n = 0; n < 8; n++) {
        for (int k = 0; k < block; k++)
            rig.L()[k] = rig.R()[k] = 1.0f;
        rig.Step(e.get(), RunDelay);
    }
    // Only the last of the eight blocks is checked, when the ramp down is over. Mute has to give a
    // true 0 here, not the tiny 1e-10 of the default dry gain.
    for (int k = 0; k < block; k++)
        ASSERT_EQ(rig.L()[k], 0.0f);
}

} // namespace
