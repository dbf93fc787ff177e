/*
 * Checks two operations on mixer settings directly, with no window or audio running: copying a
 * strip's gain into its per-bus layers, and resetting the settings. Each test starts from the
 * default parameters and then sets values that the expected result can't be confused with. The
 * gain tests also compare the whole record byte for byte with a copy taken just before the call,
 * so a stray write elsewhere fails too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/app_context.h"

namespace {

struct GainCase {
    std::uint32_t selectedBuses; // bit b = bus b (A1..A5, B1..B3) carries the selection mark
    int strip;
    std::uint8_t expectCopied;   // bit k = layer k+1 received dblevel
};

TEST(StripGainToBuses, CopiesIntoAllOrSelectedLayers)
{
    // With no bus selected the gain goes to all eight layers, hence 0x00 gives 0xFF. Otherwise
    // only selected buses receive it: B3 alone is bit 7, giving 0x80.
    const GainCase table[] = {
        {0x00, 0, 0xFF},
        {0x00, 7, 0xFF},
        {(1u << BUS_A2) | (1u << BUS_B1), 3, 0x22}, // layers 2 and 6
        {1u << BUS_B3, 5, 0x80},
        {0xFF, 2, 0xFF},
    };
    for (const GainCase& c : table) {
        SCOPED_TRACE(testing::Message() << "strip " << c.strip << " selected " << c.selectedBuses);
        MixerParams p;
        DSPP_DefaultParams(nullptr, &p);
        for (int b = 0; b < MIXER_BUSES; b++) {
            if (c.selectedBuses & (1u << b))
                p.buses[b].flags |= BUS_SELECTED;
            // Layers start at -20 to -27, all different and none equal to -6.5, so a skipped or
            // misplaced copy shows.
            p.strips[c.strip].layer[b] = -20.0f - b;
        }
        p.strips[c.strip].dblevel = -6.5f;
        MixerParams before = p;
        MWMOUSE_StripGainToBuses(&p, c.strip);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(p.strips[c.strip].layer[k], (c.expectCopied >> k) & 1 ? -6.5f : -20.0f - k) << k;
        // Nothing outside the strip's layers moves.
        std::memcpy(before.strips[c.strip].layer, p.strips[c.strip].layer, sizeof p.strips[c.strip].layer);
        EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0);
    }
}

TEST(StripGainToBuses, StripOutOfRangeDoesNothing)
{
    MixerParams p;
    DSPP_DefaultParams(nullptr, &p);
    // A non-default gain on strip 0 exposes an index that gets clamped to 0 instead of refused.
    p.strips[0].dblevel = 3.0f;
    MixerParams before = p;
    MWMOUSE_StripGainToBuses(&p, 8);
    MWMOUSE_StripGainToBuses(&p, -1);
    EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0);
}

} // namespace

namespace {

TEST(ResetSettings, DefaultsKeepPatchFlagsAndReachTheEngine)
{
    static AppContext app; // large: static storage, zeroed like the program's own record
    std::memset(&app, 0, sizeof app);
    DSPP_DefaultParams(nullptr, &app.params);
    app.params.patchFlags = PATCH_COMPOSITE_POSTFADER | PATCH_INSERT_AFTER_STRIPS;
    app.params.strips[3].dblevel = -20.0f;
    app.params.K7BUSRoute = 0;
    MWCMD_ResetSettings(&app);
    EXPECT_EQ(app.params.patchFlags, 3u);
    EXPECT_EQ(app.params.strips[3].dblevel, 0.0f);
    EXPECT_EQ(app.params.K7BUSRoute, 0xC8000u);
    // The engine's copy was zeroed above, so equality proves the reset passed the new parameters
    // on.
    EXPECT_EQ(std::memcmp(&app.engine.params, &app.params, sizeof app.params), 0);
}

} // namespace
