// Layout and defaults of the mixer parameter block. The layout is also pinned by static_asserts
// in the header; here a few offsets are checked again through raw bytes of a filled record, so
// that a field written in the wrong place shows up, and every default is checked in one place.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mixer_params.h"

namespace {

std::uint32_t WordAt(const MixerParams& p, std::size_t offset)
{
    std::uint32_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&p) + offset, 4);
    return w;
}

float FloatAt(const MixerParams& p, std::size_t offset)
{
    float f;
    std::memcpy(&f, reinterpret_cast<const char*>(&p) + offset, 4);
    return f;
}

class MixerDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&p, 0xA5, sizeof p);
        p.reserved = 7;
        p.patchFlags = PATCH_COMPOSITE_POSTFADER | PATCH_INSERT_AFTER_STRIPS;
        DSPP_DefaultParams(nullptr, &p);
    }
    MixerParams p;
};

TEST_F(MixerDefaults, EveryStrip)
{
    for (int s = 0; s < MIXER_STRIPS; s++) {
        SCOPED_TRACE(s);
        const std::size_t base = s * 112;
        EXPECT_EQ(WordAt(p, base), 0x111000u); // busa + busb + panel type 1
        for (int w = 1; w < 28; w++) {
            if (w == 16)
                EXPECT_EQ(FloatAt(p, base + 16 * 4), 12.0f);
            else
                EXPECT_EQ(WordAt(p, base + w * 4), 0u) << "word " << w;
        }
    }
}

TEST_F(MixerDefaults, EveryBusAndEqualiser)
{
    const float freqs[6] = {50, 200, 800, 2000, 8000, 12000};
    for (int b = 0; b < MIXER_BUSES; b++) {
        const std::size_t base = 896 + b * 792;
        for (int w = 0; w < 6; w++)
            EXPECT_EQ(WordAt(p, base + w * 4), 0u) << "bus " << b << " word " << w;
        for (int ch = 0; ch < 8; ch++) {
            const std::size_t eq = base + 24 + ch * 96;
            for (int c = 0; c < 6; c++) {
                EXPECT_EQ(WordAt(p, eq + c * 4), 0x80000000u);
                EXPECT_EQ(FloatAt(p, eq + 24 + c * 4), 0.0f);
                EXPECT_EQ(FloatAt(p, eq + 48 + c * 4), freqs[c]);
                EXPECT_EQ(FloatAt(p, eq + 72 + c * 4), 3.0f);
            }
        }
    }
}

TEST_F(MixerDefaults, TapePatchesAndSwitches)
{
    EXPECT_EQ(WordAt(p, 7236), 0xC8000u); // A4, B3, A5
    EXPECT_EQ(p.K7BUSRoute, STRIP_BUSA4 | STRIP_BUSB3 | STRIP_BUSA5);
    EXPECT_EQ(FloatAt(p, 7240), 0.0f);
    for (int c = 0; c < 34; c++)
        EXPECT_EQ(p.PatchInsert[c], 0) << c;
    const std::int32_t composite[8] = {0, 0, 1, 3, 5, 11, 19, 20};
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(static_cast<std::int32_t>(WordAt(p, 7280 + k * 4)), composite[k]) << k;
    EXPECT_EQ(WordAt(p, 7316), 0u);
    EXPECT_EQ(WordAt(p, 7320), 0u);
}

TEST_F(MixerDefaults, ResetKeepsReservedWordAndPatchFlags)
{
    EXPECT_EQ(WordAt(p, 7232), 7u);
    EXPECT_EQ(WordAt(p, 7312), 3u);
}

TEST(MixerParams, BusBitsFollowStripFlagLayout)
{
    const std::uint32_t expect[8] = {1u << 12, 1u << 13, 1u << 14, 1u << 15, 1u << 19, 1u << 16, 1u << 17, 1u << 18};
    for (int b = 0; b < 8; b++)
        EXPECT_EQ(MIXER_BusBit[b], expect[b]) << b;
}

TEST(MixerParams, BusModeCodes)
{
    const std::int32_t expect[16] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0};
    for (std::uint32_t v = 0; v < 16; v++) {
        // Other flag bits around the mode field must not leak into it.
        std::uint32_t flags = (v << 4) | BUS_MUTE | BUS_MONO | BUS_EQON | BUS_CROSS;
        EXPECT_EQ(MIXER_BusModeCode(flags), expect[v]) << v;
    }
}

} // namespace
