// The output limiter and the output delay lines against tables worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devices/host/output_dsp.h"

namespace {

TEST(OutputDelay, DelayInSamplesFollowsTheRoundingAndTheBounds)
{
    struct Case {
        int32_t rate;
        int32_t ms;
        int32_t samples;
    } cases[] = {
        {48000, 0, 0},     {48000, 1, 48},     {44100, 1, 44},      {44100, 3, 132},
        {44100, 5, 221},   // 220.5 rounds up
        {48000, 500, 23999}, {44100, 500, 22049}, {48000, 1000, 23999}, {48000, -20, 0},
        {96000, 250, 24000},
    };
    for (const Case& c : cases) {
        OutputDelayLine line{};
        ASSERT_EQ(OUTDSP_DelayLineInit(&line, c.rate, 0.5f), 0);
        EXPECT_EQ(line.length, c.rate / 2);
        EXPECT_EQ(OUTDSP_DelaySamples(&line, c.ms), c.samples) << c.rate << " " << c.ms;
        OUTDSP_DelayLineFree(&line);
    }
}

TEST(OutputDelay, ImpulseComesOutLateByTheDelayAcrossBlocksAndInPlace)
{
    OutputDelayLine line{};
    ASSERT_EQ(OUTDSP_DelayLineInit(&line, 48000, 0.5f), 0);
    // 10 ms = 480 samples, run in blocks of 100 in place, so the ring wraps many times.
    std::vector<float> all;
    for (int block = 0; block < 600; block++) {
        float buf[100] = {};
        if (block == 3)
            buf[7] = 1.0f; // sample 307
        OUTDSP_DelayLineRun(&line, buf, buf, 100, 10);
        all.insert(all.end(), buf, buf + 100);
    }
    for (size_t i = 0; i < all.size(); i++)
        ASSERT_EQ(all[i], i == 307 + 480 ? 1.0f : 0.0f) << i;
    OUTDSP_DelayLineFree(&line);
}

TEST(OutputDelay, ZeroDelayIsTheInputAndAChangeJumpsAtTheNextBlock)
{
    OutputDelayLine line{};
    ASSERT_EQ(OUTDSP_DelayLineInit(&line, 1000, 0.5f), 0); // 1 sample per ms, 500 samples
    std::vector<float> ramp(50), out(50);
    float t = 0;
    auto run = [&](int ms) {
        for (float& v : ramp)
            v = t++;
        OUTDSP_DelayLineRun(&line, out.data(), ramp.data(), 50, ms);
    };
    run(0);
    EXPECT_EQ(out, ramp);
    for (int i = 0; i < 6; i++)
        run(100); // 300 samples written
    EXPECT_EQ(out[0], 300.0f - 100.0f);
    run(10); // 90 ms back in time: the first output is the sample 10 before the block
    EXPECT_EQ(out[0], 350.0f - 10.0f);
    EXPECT_EQ(out[49], 399.0f - 10.0f);
    run(500); // clamped to 499 samples: reaches back before the first sample, still silence
    EXPECT_EQ(out[0], 0.0f);
    run(500);
    run(500);
    EXPECT_EQ(out[49], 549.0f - 499.0f);
    OUTDSP_DelayLineFree(&line);
}

TEST(OutputDelay, NullAndBufferlessLinesDoNothing)
{
    float in[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    EXPECT_EQ(OUTDSP_DelayLineInit(nullptr, 48000, 0.5f), -1);
    OUTDSP_DelayLineRun(nullptr, out, in, 4, 0);
    OutputDelayLine empty{};
    OUTDSP_DelayLineRun(&empty, out, in, 4, 0);
    EXPECT_EQ(out[0], 9.0f);
    OutputDelayLine zero{};
    EXPECT_EQ(OUTDSP_DelayLineInit(&zero, 0, 0.5f), -2);
    EXPECT_EQ(zero.buffer, nullptr);
    OUTDSP_DelayLineRun(&zero, out, in, 4, 0);
    EXPECT_EQ(out[3], 9.0f);
}

TEST(OutputLimiter, TableOfGroups)
{
    LimiterState st{};
    DSP_InitLimiterState(&st, 44100);
    const float r = st.recovery;
    // Group 1 is below the ceiling; group 2's first sample goes over: clipped, gain 1/peak;
    // group 3 falls, so the gain recovers by r; the remainder is scaled and clipped only.
    float x[14] = {0.5f, -0.5f, 0.25f, 0.0f, 2.0f, 1.0f, -0.5f, 0.25f, 0.4f, -0.4f, 0.2f, 0.1f, 3.0f, -0.1f};
    OUTDSP_PeakLimit(&st, x, 14);
    const float g = 0.5f * r;
    const float expected[14] = {0.5f, -0.5f, 0.25f, 0.0f, 0.99999f, 0.5f, -0.25f, 0.125f,
                                0.4f * g, -0.4f * g, 0.2f * g, 0.1f * g, 0.99999f, -0.1f * g};
    for (int i = 0; i < 14; i++)
        EXPECT_FLOAT_EQ(x[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(st.gain, g);
}

TEST(OutputLimiter, SquareAtTwoStaysAtTheCeilingFromTheFirstGroup)
{
    LimiterState st{};
    DSP_InitLimiterState(&st, 48000);
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); i++)
        x[i] = (i / 64) % 2 ? -2.0f : 2.0f;
    for (int block = 0; block < 8; block++)
        OUTDSP_PeakLimit(&st, x.data() + 512 * block, 512);
    for (size_t i = 0; i < x.size(); i++)
        ASSERT_EQ(std::fabs(x[i]), 0.99999f) << i;
    // A null state leaves the samples alone.
    float y[4] = {5, 5, 5, 5};
    OUTDSP_PeakLimit(nullptr, y, 4);
    EXPECT_EQ(y[0], 5.0f);
}

} // namespace
