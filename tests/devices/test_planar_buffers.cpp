/*
 * These tests pin down how a set of per-channel float buffers is allocated, cleared and freed.
 * They rest on one rule: the channels share a single zeroed block that starts at channel[0], and
 * unused or failed entries hold null. A set goes from allocation through optional clearing to
 * release, with return codes 0, -1 and -2 telling success, no memory and refused counts apart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "devices/planar_buffers.h"

TEST(PlanarBuffers, OneZeroedBlockChannelAfterChannel)
{
    PlanarBufferSet set{};
    ASSERT_EQ(AUDHOST_AllocChannelBuffers(&set, 102, 512), 0);
    EXPECT_EQ(set.channels, 102);
    EXPECT_EQ(set.frames, 512);
    float* block = set.channel[0];
    ASSERT_NE(block, nullptr);
    // Channels lie back to back, 512 floats apart, so channel 101 starts at float 51,712 and ends
    // at float 52,223.
    for (int c = 0; c < 102; c++)
        EXPECT_EQ(set.channel[c], block + c * 512) << c;
    // The whole block (208,896 bytes) is zero and writable.
    for (int i = 0; i < 102 * 512; i++)
        ASSERT_EQ(block[i], 0.0f) << i;
    block[102 * 512 - 1] = 1.0f;
    AUDHOST_FreeChannelBuffers(&set);
    EXPECT_EQ(set.channel[0], nullptr);
}

TEST(PlanarBuffers, SmallSetLeavesUnusedEntriesNull)
{
    PlanarBufferSet set{};
    ASSERT_EQ(AUDHOST_AllocChannelBuffers(&set, 8, 64), 0);
    EXPECT_EQ(set.channel[7], set.channel[0] + 7 * 64);
    EXPECT_EQ(set.channel[8], nullptr);
    AUDHOST_FreeChannelBuffers(&set);
}

TEST(PlanarBuffers, ClearSkipsNullPointers)
{
    PlanarBufferSet set{};
    ASSERT_EQ(AUDHOST_AllocChannelBuffers(&set, 4, 16), 0);
    float* block = set.channel[0];
    for (int i = 0; i < 64; i++)
        block[i] = 1.0f;
    set.channel[1] = nullptr;
    set.channel[3] = nullptr;
    EXPECT_EQ(AUDHOST_ClearChannelBuffers(&set), 0);
    for (int i = 0; i < 64; i++) {
        // Channels 0 and 2 cover floats 0-15 and 32-47; the two nulled channels must keep their
        // 1.0.
        const bool cleared = i < 16 || (i >= 32 && i < 48);
        EXPECT_EQ(block[i], cleared ? 0.0f : 1.0f) << i;
    }
    // One free releases all four channels, because channel[0] is the start of the block.
    std::free(block);
}

TEST(PlanarBuffers, EmptyAndRefusedCounts)
{
    PlanarBufferSet set{};
    EXPECT_EQ(AUDHOST_AllocChannelBuffers(&set, 0, 512), 0);
    EXPECT_EQ(set.channel[0], nullptr);
    EXPECT_EQ(AUDHOST_ClearChannelBuffers(&set), 0);
    EXPECT_EQ(AUDHOST_AllocChannelBuffers(&set, 2, 0), 0);
    EXPECT_EQ(set.channel[0], nullptr);
    EXPECT_EQ(AUDHOST_ClearChannelBuffers(&set), 0);
    // 102 channels is the largest count accepted. Zero counts succeed without a block, while these
    // return -2.
    EXPECT_EQ(AUDHOST_AllocChannelBuffers(&set, 103, 16), -2);
    EXPECT_EQ(AUDHOST_AllocChannelBuffers(&set, -1, 16), -2);
    EXPECT_EQ(AUDHOST_AllocChannelBuffers(&set, 2, -1), -2);
    EXPECT_EQ(set.channel[0], nullptr);
}

TEST(PlanarBuffers, OutOfMemoryLeavesNoStalePointers)
{
    PlanarBufferSet set{};
    ASSERT_EQ(AUDHOST_AllocChannelBuffers(&set, 2, 16), 0);
    AUDHOST_FreeChannelBuffers(&set);
    float stale = 0.0f;
    set.channel[0] = &stale; // what a caller that freed the block but kept the set would hold
    set.channel[1] = &stale;
    // 102 x 2^31 floats cannot be allocated anywhere.
    EXPECT_EQ(AUDHOST_AllocChannelBuffers(&set, 102, 0x7FFFFFFF), -1);
    EXPECT_EQ(set.channels, 102);
    EXPECT_EQ(set.frames, 0x7FFFFFFF);
    for (int c = 0; c < PLANAR_MAX_CHANNELS; c++)
        EXPECT_EQ(set.channel[c], nullptr) << c;
    // The set still says 0x7FFFFFFF frames, so a leftover pointer to the single float would make
    // this clear overrun the stack.
    EXPECT_EQ(AUDHOST_ClearChannelBuffers(&set), 0);
}

// Lets the out-of-memory test see a null result from the allocator instead of a sanitizer
// report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// The sanitizer runtime looks these hooks up by name, hence the C linkage.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
