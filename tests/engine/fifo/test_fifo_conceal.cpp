// Gap concealment on the reading side, held packets on the writing side, and a clock drift
// between producer and consumer over five minutes of audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/fifo/fifo_helpers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct StateHolder
{
    AudioFifoConcealState st{};
    StateHolder(int hold, int save, int channels) { EXPECT_EQ(AFIFO_ConcealInit(&st, hold, save, channels), 0); }
    ~StateHolder() { AFIFO_ConcealFree(&st); }
};

// Feeds one block into the state's own block (silence for a gap) and returns the output.
std::vector<float> PlanarStep(AudioFifoConcealState* st, const std::vector<float>* good)
{
    for (int c = 0; c < st->block.channels; ++c)
        for (int k = 0; k < st->block.frames; ++k)
            st->block.channel[c][k] = good ? (*good)[k] * (c + 1) : 0.0f;
    Planar dest(st->block.channels, st->block.frames, -9.0f);
    AFIFO_ReadPlanarConceal(st, &dest.set, good ? 0 : -10, 0);
    return std::vector<float>(dest.samples.begin(), dest.samples.end());
}

// Saved block 1,2,3,4 then g gap blocks then the good block 5,6,7,8 (channel 1 at twice the level).
struct SequenceCase
{
    int gaps;
    std::vector<std::vector<float>> expected; // every gap block, then the recovery block
};

const SequenceCase kSequences[] = {
    {1, {{4, 3, 2, 1}, {1, 3, 5, 7}}},
    {2, {{4, 3, 2, 1}, {1, 2, 3, 4}, {4, 3.75f, 4.5f, 6.25f}}},
    {3, {{4, 3, 2, 1}, {1, 2, 3, 4}, {4, 2.25f, 1, 0.25f}, {0, 1.5f, 3.5f, 6}}},
    {4, {{4, 3, 2, 1}, {1, 2, 3, 4}, {4, 2.25f, 1, 0.25f}, {0, 0, 0, 0}, {0, 1.5f, 3.5f, 6}}},
    {6, {{4, 3, 2, 1}, {1, 2, 3, 4}, {4, 2.25f, 1, 0.25f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1.5f, 3.5f, 6}}},
};

TEST(FifoConceal, PlanarRepairSequences)
{
    const std::vector<float> saved = {1, 2, 3, 4}, next = {5, 6, 7, 8};
    for (const SequenceCase& c : kSequences)
    {
        SCOPED_TRACE(testing::Message() << c.gaps << " gap blocks");
        StateHolder h(4, 4, 2);
        AudioFifoConcealState* st = &h.st;
        PlanarStep(st, &saved);
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            bool gap = static_cast<int>(i) < c.gaps;
            std::vector<float> out = PlanarStep(st, gap ? nullptr : &next);
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_FLOAT_EQ(out[k], c.expected[i][k]) << "block " << i << " frame " << k;
                EXPECT_FLOAT_EQ(out[4 + k], 2 * c.expected[i][k]) << "block " << i << " frame " << k;
            }
        }
        EXPECT_EQ(st->gapRun, 0);
        EXPECT_EQ(st->gapCount, c.gaps);
        // The recovered block is not saved; the next good block is.
        EXPECT_EQ(reinterpret_cast<float*>(st->saved)[3], 4.0f);
        PlanarStep(st, &next);
        EXPECT_EQ(reinterpret_cast<float*>(st->saved)[3], 8.0f);
    }
}

TEST(FifoConceal, GapRunLimitsAndNothingSaved)
{
    StateHolder h(4, 4, 1);
    std::vector<float> out = PlanarStep(&h.st, nullptr); // before any good block
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
    EXPECT_EQ(h.st.gapRun, 0);
    EXPECT_EQ(h.st.gapCount, 1);
    const std::vector<float> good = {1, 2, 3, 4};
    PlanarStep(&h.st, &good);
    for (int i = 0; i < 1000; ++i)
        PlanarStep(&h.st, nullptr);
    EXPECT_EQ(h.st.gapRun, 1000);
    for (int i = 0; i < 1000; ++i)
        PlanarStep(&h.st, nullptr);
    EXPECT_EQ(h.st.gapRun, 1024);
    // Hard zero blocks: the one with nothing saved, and every gap after the fade-out (the
    // first three gaps of the run are repaired).
    EXPECT_EQ(h.st.zeroBlocks, 1 + 1997);
}

TEST(FifoConceal, CopyAddsAndStaysInsideTheBlock)
{
    StateHolder h(4, 4, 2);
    const std::vector<float> good = {1, 2, 3, 4};
    for (int k = 0; k < 4; ++k)
        h.st.block.channel[0][k] = h.st.block.channel[1][k] = good[k];
    // A longer destination with more channels: only the block's frames and channels change.
    Planar dest(3, 8, 0.5f);
    AFIFO_ReadPlanarConceal(&h.st, &dest.set, 0, 1);
    EXPECT_EQ(dest.at(0, 3), 4.5f);
    EXPECT_EQ(dest.at(1, 0), 1.5f);
    EXPECT_EQ(dest.at(0, 4), 0.5f);
    EXPECT_EQ(dest.at(2, 0), 0.5f);
    AFIFO_ZeroPlanar(&dest.set);
    EXPECT_EQ(dest.at(2, 7), 0.0f);
}

TEST(FifoConceal, InterleavedSequenceThroughTheRing)
{
    // Stereo float32, 4-frame buffers from a 48-frame ring read by the device thread.
    AudioFifoConceal* rec = AFIFO_ConcealCreate(48, 2, 48000);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->state.heldCapacity, (48 >> 3) * 4 + 4);
    EXPECT_EQ(rec->state.saveFrames, 28);
    AudioFifo* ring = rec->ring;
    float good[8] = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f, 0.4f, -0.4f};
    ASSERT_EQ(AFIFO_Write(ring, good, sizeof good, 48000, 2, 32, 0), 0);
    ASSERT_EQ(AFIFO_Write(ring, good, 8, 48000, 2, 32, 0), 0); // the newest frame stays in the ring
    float buf[8];
    ASSERT_EQ(AFIFO_ReadConceal(&rec->state, ring, buf, sizeof buf, 48000, 2, 32), 0);
    EXPECT_EQ(rec->state.savedBytes, 32);
    // Gap 1: the saved packet backwards; gap 2: forwards; gap 3: backwards fading out.
    const float backwards[8] = {0.4f, -0.4f, 0.3f, -0.3f, 0.2f, -0.2f, 0.1f, -0.1f};
    EXPECT_NE(AFIFO_ReadConceal(&rec->state, ring, buf, sizeof buf, 48000, 2, 32), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(buf[i], backwards[i]);
    EXPECT_NE(AFIFO_ReadConceal(&rec->state, ring, buf, sizeof buf, 48000, 2, 32), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(buf[i], good[i]);
    EXPECT_NE(AFIFO_ReadConceal(&rec->state, ring, buf, sizeof buf, 48000, 2, 32), 0);
    for (int f = 0; f < 4; ++f)
        EXPECT_FLOAT_EQ(buf[2 * f], backwards[2 * f] * (1.0f - f / 4.0f));
    EXPECT_EQ(rec->state.gapRun, 3);
    // Data returns (enough to leave the refill state): frame f is multiplied by f/4.
    std::vector<float> more(2 * 30, 0.8f);
    ASSERT_EQ(AFIFO_Write(ring, more.data(), static_cast<int32_t>(more.size() * 4), 48000, 2, 32, 0), 0);
    ASSERT_EQ(AFIFO_ReadConceal(&rec->state, ring, buf, sizeof buf, 48000, 2, 32), 0);
    for (int f = 0; f < 4; ++f)
    {
        EXPECT_FLOAT_EQ(buf[2 * f], 0.8f * f / 4.0f);
        EXPECT_FLOAT_EQ(buf[2 * f + 1], 0.8f * f / 4.0f);
    }
    EXPECT_EQ(rec->state.gapCount, 3);
    EXPECT_EQ(rec->state.zeroBlocks, 0); // all three gaps were repaired
    EXPECT_EQ(AFIFO_ConcealDestroy(rec), 0);
    EXPECT_EQ(AFIFO_ConcealDestroy(nullptr), -1);
}

TEST(FifoConceal, InterleavedIntegerFormatsAndMismatches)
{
    AudioFifoConceal* rec = AFIFO_ConcealCreate(64, 1, 48000);
    ASSERT_TRUE(rec);
    AudioFifo* ring = rec->ring;
    int16_t saved[4] = {1000, 2000, -3000, 4000};
    ASSERT_EQ(AFIFO_Write(ring, saved, sizeof saved, 48000, 1, 16, 0), 0);
    ASSERT_EQ(AFIFO_Write(ring, saved, 2, 48000, 1, 16, 0), 0);
    int16_t buf[4];
    ASSERT_EQ(AFIFO_ReadConceal(&rec->state, ring, buf, sizeof buf, 48000, 1, 16), 0);
    ASSERT_NE(AFIFO_ReadConceal(&rec->state, ring, buf, sizeof buf, 48000, 1, 16), 0);
    // Backwards, in the packet's own integers (the ring's 32767/32768 scaling does not enter).
    EXPECT_EQ(buf[0], 3999);
    EXPECT_EQ(buf[1], -2999);
    EXPECT_EQ(buf[3], 999);
    // 8-bit packets conceal around 128.
    uint8_t b8[4];
    EXPECT_NE(AFIFO_ReadConceal(&rec->state, ring, b8, sizeof b8, 48000, 1, 8), 0);
    EXPECT_EQ(rec->state.formatMismatch, 1); // saved as 16-bit
    EXPECT_EQ(b8[0], 128);
    // A longer packet than the saved one is left alone.
    int16_t longer[8];
    EXPECT_NE(AFIFO_ReadConceal(&rec->state, ring, longer, sizeof longer, 48000, 1, 16), 0);
    EXPECT_EQ(rec->state.sizeMismatch, 1);
    // Float64 is neither concealed nor a crash.
    double f64[2];
    EXPECT_NE(AFIFO_ReadConceal(&rec->state, ring, f64, sizeof f64, 48000, 1, 5), 0);
    AFIFO_ConcealDestroy(rec);
}

TEST(FifoConceal, HeldPacketCrossfadesIntoTheNextWrite)
{
    AudioFifoConceal* rec = AFIFO_ConcealCreate(100, 1, 48000);
    ASSERT_TRUE(rec);
    AudioFifo* ring = rec->ring;
    float packet[8];
    int written = 0, r = 0;
    for (int i = 0; i < 8; ++i)
        packet[i] = 0.5f;
    while ((r = AFIFO_WriteConceal(&rec->state, ring, packet, sizeof packet, 48000, 1, 32, 0)) == 0)
        written += 8;
    EXPECT_EQ(r, -6);
    EXPECT_EQ(written, 96);
    EXPECT_EQ(rec->state.holdCount, 1);
    EXPECT_EQ(rec->state.heldPending, 1);
    // Two more writes while less than a third is free: dropped with the room test's -1.
    float other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(AFIFO_WriteConceal(&rec->state, ring, other, sizeof other, 48000, 1, 32, 0), -1);
    EXPECT_EQ(AFIFO_WriteConceal(&rec->state, ring, other, sizeof other, 48000, 1, 32, 0), -1);
    EXPECT_EQ(rec->state.dropCount, 2);
    Planar drain(1, 95);
    ASSERT_EQ(AFIFO_ReadPlanar(ring, &drain.set, 48000, 0), 0);
    float next[8];
    for (int i = 0; i < 8; ++i)
        next[i] = -0.25f;
    ASSERT_EQ(AFIFO_WriteConceal(&rec->state, ring, next, sizeof next, 48000, 1, 32, 0), 0);
    EXPECT_EQ(rec->state.heldPending, 0);
    Planar out(1, 8);
    ASSERT_EQ(AFIFO_ReadPlanar(ring, &out.set, 48000, 0), 0);
    EXPECT_EQ(out.at(0, 0), 0.5f); // the last frame written before the hold
    for (int f = 0; f < 7; ++f)
        EXPECT_FLOAT_EQ(out.at(0, f + 1), 0.5f * (1 - f / 8.0f) - 0.25f * f / 8.0f) << f;
    EXPECT_EQ(rec->state.holdLost, 0);
    // A format change drops the held packet unrepaired.
    while (AFIFO_WriteConceal(&rec->state, ring, packet, sizeof packet, 48000, 1, 32, 0) == 0)
        ;
    Planar drain2(1, 80);
    ASSERT_EQ(AFIFO_ReadPlanar(ring, &drain2.set, 48000, 0), 0);
    int16_t pcm[8] = {};
    EXPECT_EQ(AFIFO_WriteConceal(&rec->state, ring, pcm, sizeof pcm, 48000, 1, 16, 0), 0);
    EXPECT_EQ(rec->state.formatMismatch, 1);
    AFIFO_ConcealDestroy(rec);
}

TEST(FifoConceal, HeldPlanarBlocks)
{
    StateHolder h(256, 256, 2);
    Planar first(2, 256, 1.0f), next(2, 300, 0.0f), big(2, 600, 0.0f);
    for (int f = 0; f < 300; ++f)
        next.at(0, f) = next.at(1, f) = -1.0f;
    // No held block: the set itself.
    EXPECT_EQ(AFIFO_CrossfadeBlockPlanar(&h.st, &next.set), &next.set);
    AFIFO_SaveBlockPlanar(&h.st, &first.set);
    AFIFO_SaveBlockPlanar(&h.st, &first.set); // one is already held
    EXPECT_EQ(h.st.holdCount, 2);
    EXPECT_EQ(h.st.holdLost, 1);
    const void* q = AFIFO_CrossfadeBlockPlanar(&h.st, &next.set);
    ASSERT_EQ(q, h.st.held);
    const float* x = static_cast<const float*>(q);
    EXPECT_EQ(h.st.heldFrames, 300);
    EXPECT_EQ(h.st.heldBytes, 300 * 2 * 4);
    EXPECT_FLOAT_EQ(x[0], 1.0f);
    EXPECT_FLOAT_EQ(x[2 * 150 + 1], 1.0f * 0.5f - 0.5f);
    EXPECT_FLOAT_EQ(x[2 * 280], -280.0f / 300.0f); // past the held block: the new one fading in
    // Held 256 frames, then 600 > 2 x 256: written as it is.
    AFIFO_SaveBlockPlanar(&h.st, &first.set);
    EXPECT_EQ(AFIFO_CrossfadeBlockPlanar(&h.st, &big.set), &big.set);
    EXPECT_EQ(h.st.sizeMismatch, 1);
    // Channel count differs from the held block.
    AFIFO_SaveBlockPlanar(&h.st, &first.set);
    Planar mono(1, 100);
    EXPECT_EQ(AFIFO_CrossfadeBlockPlanar(&h.st, &mono.set), &mono.set);
    EXPECT_EQ(h.st.formatMismatch, 1);
    // A set wider than the state cannot be held.
    Planar wide(4, 16);
    AFIFO_SaveBlockPlanar(&h.st, &wide.set);
    EXPECT_EQ(h.st.heldPending, 0);
}

// One state used by both halves: what the interleaved half held or saved is never used by
// the planar half (and the other way round), whose buffers have another stride and width.
TEST(FifoConceal, HalvesNeverUseWhatTheOtherKept)
{
    StateHolder h(16, 16, 2); // held buffer: 16 frames x 2 channels x 8 bytes
    FifoPtr full = MakeFifo(48, 4, 48000);
    ASSERT_EQ(WriteFrames(full.get(), 44), 0);
    // A 4-channel float packet of 8 frames fits the held buffer's bytes and is held.
    std::vector<float> packet(4 * 8, 0.5f);
    ASSERT_NE(AFIFO_WriteConceal(&h.st, full.get(), packet.data(), 4 * 8 * 4, 48000, 4, 4, 0), 0);
    ASSERT_EQ(h.st.heldPending, 1);
    // The planar half may fade from 2 x 16 frames of 4 channels: more than the buffer holds.
    Planar wide(4, 32, 0.25f);
    EXPECT_EQ(AFIFO_CrossfadeBlockPlanar(&h.st, &wide.set), &wide.set);
    EXPECT_EQ(h.st.formatMismatch, 1);
    // A planar hold is not cross-faded into an interleaved packet.
    Planar block(2, 16, 1.0f);
    AFIFO_SaveBlockPlanar(&h.st, &block.set);
    ASSERT_EQ(h.st.heldPending, 1);
    FifoPtr roomy = MakeFifo(480, 2, 48000);
    std::vector<float> stereo(2 * 16, -0.5f);
    ASSERT_EQ(AFIFO_WriteConceal(&h.st, roomy.get(), stereo.data(), 2 * 16 * 4, 48000, 2, 4, 0), 0);
    EXPECT_EQ(h.st.formatMismatch, 2);

    // Saves: a planar block, then an interleaved packet; a planar gap is not filled from it.
    h.st.block.frames = 16;
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 16; ++f)
            h.st.block.channel[c][f] = 0.125f;
    AFIFO_ReadPlanarConceal(&h.st, nullptr, 0, 0);
    ASSERT_EQ(h.st.savedFrames, 16);
    FifoPtr ring = MakeFifo(480, 2, 48000);
    ASSERT_EQ(WriteFrames(ring.get(), 40, 0.75f), 0);
    std::vector<float> got(2 * 16);
    ASSERT_EQ(AFIFO_ReadConceal(&h.st, ring.get(), got.data(), 2 * 16 * 4, 48000, 2, 4), 0);
    ASSERT_NE(h.st.savedBytes, 0);
    for (int c = 0; c < 2; ++c)
        std::memset(h.st.block.channel[c], 0, 16 * sizeof(float));
    AFIFO_ReadPlanarConceal(&h.st, nullptr, -10, 0);
    for (int f = 0; f < 16; ++f)
        ASSERT_EQ(h.st.block.channel[0][f], 0.0f) << f;
    // And an interleaved gap is not filled from a planar save.
    h.st.gapRun = 0;
    AFIFO_ReadPlanarConceal(&h.st, nullptr, 0, 0);
    FifoPtr empty = MakeFifo(480, 2, 48000);
    EXPECT_NE(AFIFO_ReadConceal(&h.st, empty.get(), got.data(), 2 * 16 * 4, 48000, 2, 4), 0);
    for (float v : got)
        ASSERT_EQ(v, 0.0f);
}

TEST(FifoConceal, InitAndFree)
{
    AudioFifoConcealState st;
    std::memset(&st, 0x5A, sizeof st);
    EXPECT_EQ(AFIFO_ConcealInit(&st, 0, 16, 2), -2);
    EXPECT_EQ(st.held, nullptr); // zeroed after a failure
    EXPECT_EQ(st.heldBufferBytes, 0);
    EXPECT_EQ(AFIFO_ConcealInit(&st, 16, 16, 9), -2);
    ASSERT_EQ(AFIFO_ConcealInit(&st, 16, 32, 3), 0);
    EXPECT_EQ(st.heldBufferBytes, 16 * 3 * 8);
    EXPECT_EQ(st.saveBufferBytes, 32 * 3 * 4);
    EXPECT_EQ(st.heldFormat, 4);
    EXPECT_EQ(st.block.channel[2], st.block.channel[0] + 64);
    AFIFO_ConcealFree(&st);
    EXPECT_EQ(st.block.channel[0], nullptr);
    EXPECT_EQ(AFIFO_ConcealCreate(64, 9, 48000), nullptr);
    // A zeroed state holds and saves nothing and never crashes.
    AudioFifoConcealState zero{};
    float packet[4] = {};
    FifoPtr f = MakeFifo(4, 1, 48000);
    EXPECT_NE(AFIFO_WriteConceal(&zero, f.get(), packet, sizeof packet, 48000, 1, 32, 0), 0);
    EXPECT_EQ(zero.holdLost, 1);
    EXPECT_NE(AFIFO_ReadConceal(&zero, f.get(), packet, sizeof packet, 48000, 1, 32), 0);
}

// The device-input road: the device thread writes 480-frame packets through the hold, the
// engine reads 480-frame blocks through the concealment, and the two clocks differ by ppm.
struct DriftResult
{
    int holds, gaps, dropped;
    double maxStep;       // largest sample-to-sample step of the engine's output
    double maxRepairStep; // the same, over the blocks the reader repaired
};

DriftResult RunDrift(int ppm, bool conceal)
{
    const int rate = 48000, block = 480, channels = 2;
    const int64_t seconds = 300;
    AudioFifo* ring = AFIFO_Create(1032, channels, rate);
    AudioFifoConcealState st{};
    AFIFO_ConcealInit(&st, block, block, channels);
    st.block.frames = block;
    std::vector<float> packet(block * channels);
    // Device and engine periods in the same time unit; the device clock runs ppm faster.
    const int64_t devicePeriod = 1000000, enginePeriod = 1000000 + ppm;
    int64_t deviceTime = 0, engineTime = 2 * devicePeriod;
    int64_t produced = 0, blocks = 0, total = seconds * rate / block;
    double phase = 0, last = 0, maxStep = 0, maxRepair = 0;
    bool first = true;
    Planar plain(channels, block);
    DriftResult res{};
    while (blocks < total)
    {
        if (deviceTime <= engineTime)
        {
            for (int i = 0; i < block; ++i, ++produced)
            {
                float v = static_cast<float>(0.5 * std::sin(phase));
                phase += 2 * kPi * 440.0 / rate;
                packet[i * channels] = packet[i * channels + 1] = v;
            }
            int r = conceal ? AFIFO_WriteConceal(&st, ring, packet.data(), block * channels * 4, rate, channels, 32, 0)
                            : AFIFO_Write(ring, packet.data(), block * channels * 4, rate, channels, 32, 0);
            if (r != 0)
                ++res.dropped;
            deviceTime += devicePeriod;
        }
        else
        {
            PlanarBufferSet* into = conceal ? &st.block : &plain.set;
            int r = AFIFO_ReadPlanar(ring, into, rate, 0);
            int runBefore = st.gapRun;
            const float* out = into->channel[0];
            if (conceal)
            {
                AFIFO_ReadPlanarConceal(&st, nullptr, r, 0);
                out = st.block.channel[0];
            }
            bool repaired = conceal && (r != 0 || runBefore != 0);
            for (int i = 0; i < block; ++i)
            {
                if (!first)
                {
                    double step = std::fabs(out[i] - last);
                    maxStep = std::fmax(maxStep, step);
                    if (repaired)
                        maxRepair = std::fmax(maxRepair, step);
                }
                first = false;
                last = out[i];
            }
            ++blocks;
            engineTime += enginePeriod;
        }
    }
    res.holds = st.holdCount;
    res.gaps = conceal ? st.gapCount : ring->underrunCount;
    res.maxStep = maxStep;
    res.maxRepairStep = maxRepair;
    AFIFO_ConcealFree(&st);
    std::free(ring);
    return res;
}

TEST(FifoConceal, FiveMinutesOfClockDrift)
{
    // The sine's own largest step is 0.5 * 2 pi 440 / 48000 = 0.0288.
    const double sineStep = 0.5 * 2 * kPi * 440.0 / 48000.0;
    for (int ppm : {300, -300})
    {
        SCOPED_TRACE(testing::Message() << ppm << " ppm");
        DriftResult with = RunDrift(ppm, true);
        DriftResult without = RunDrift(ppm, false);
        std::printf("%+d ppm: holds %d, gaps %d, writes refused %d, max step %.4f (repaired blocks %.4f); "
                    "unconcealed: refused %d, underruns %d, max step %.4f\n",
                    ppm, with.holds, with.gaps, with.dropped, with.maxStep, with.maxRepairStep, without.dropped,
                    without.gaps, without.maxStep);
        if (ppm > 0)
            EXPECT_GT(with.holds, 0);
        else
            EXPECT_GT(with.gaps, 0);
        // Every repair keeps the waveform continuous to within a fade step.
        EXPECT_LT(with.maxStep, sineStep * 1.1 + 1.0 / 480);
        EXPECT_GT(without.maxStep, 0.2);
    }
}

} // namespace
