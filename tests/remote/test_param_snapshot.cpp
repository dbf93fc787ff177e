/*
 * Fills a parameter set with distinct values, packs it over a snapshot that already holds marker
 * bytes, and reads the result back at fixed byte offsets. Fields are read by offset rather than by
 * member name, so a shifted or reordered layout fails the test even if both structs still compile.
 * The markers show which bytes the packing must leave alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mixer_params.h"
#include "remote/remote_services.h"

namespace {

std::uint32_t Word(const RemoteStateSnapshot& s, std::size_t offset)
{
    // The copy avoids the alignment and aliasing trouble of a cast pointer; offset counts bytes,
    // not words.
    std::uint32_t w;
    std::memcpy(&w, reinterpret_cast<const std::uint8_t*>(&s) + offset, 4);
    return w;
}

float Float(const RemoteStateSnapshot& s, std::size_t offset)
{
    float f;
    std::memcpy(&f, reinterpret_cast<const std::uint8_t*>(&s) + offset, 4);
    return f;
}

TEST(ParamSnapshot, PacksEveryParameterWordInPlace)
{
    static RemoteStateSnapshot snap;
    std::memset(&snap, 0, sizeof snap);
    std::memset(reinterpret_cast<std::uint8_t*>(&snap) + 4292, 0x11, 128); // a label stays
    // Preset bits outside the delay and reverb flags, which must survive the packing.
    std::uint32_t effects = 0xF0;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&snap) + 13832, &effects, 4);

    MixerParams p;
    DSPP_DefaultParams(nullptr, &p);
    p.strips[2].flags = 0x123;
    p.strips[2].dblevel = -3.0f;
    p.strips[2].pad3dX = 0.25f;
    p.strips[2].eqGain[2] = 4.0f;
    p.strips[2].layer[0] = -7.0f;
    p.strips[2].layer[7] = -8.0f;
    p.strips[2].dblimit = -10.0f;
    p.strips[2].karaoke = 3;
    p.buses[6].flags = 0xABC;
    p.buses[6].eq[7].q[5] = 9.5f;
    p.reserved = 42;
    p.K7dblevel = -2.5f;
    p.PatchInsert[33] = 1;
    p.PatchComposite[7] = 0x122; // only the low byte is published
    p.patchFlags = 2;
    p.fdelay = 1;
    EXPECT_EQ(REMOTE_BuildParamSnapshot(&snap, &p), 0);

    // Each strip takes 240 bytes, a 128-byte label and then its words, so index 2 starts its words
    // at 4900.
    const std::size_t strip3 = 4292 + 2 * 240 + 128;
    EXPECT_EQ(Word(snap, strip3), 0x123u);
    EXPECT_EQ(Float(snap, strip3 + 4), -3.0f);
    EXPECT_EQ(Float(snap, strip3 + 8), 0.25f);       // 3DPanelx third
    EXPECT_EQ(Float(snap, strip3 + 40), 4.0f);       // EQGain3
    EXPECT_EQ(Float(snap, strip3 + 56), -7.0f);      // layer1 is word 14
    EXPECT_EQ(Float(snap, strip3 + 84), -8.0f);      // layer8 is word 21
    EXPECT_EQ(Float(snap, strip3 + 104), -10.0f);    // dblimit word 26
    EXPECT_EQ(Word(snap, strip3 + 108), 3u);         // karaoke word 27
    EXPECT_EQ(Word(snap, 4292), 0x11111111u);        // strip 1 label untouched
    const std::size_t bus7 = 6212 + 6 * 928 + 128;
    EXPECT_EQ(Word(snap, bus7), 0xABCu);
    // 24 bytes precede the eq channels of 96 bytes each, and q starts at byte 72 of a channel:
    // 11908 + 24 + 672 + 72 + 20 = 12696.
    EXPECT_EQ(Float(snap, bus7 + 24 + 7 * 96 + 72 + 5 * 4), 9.5f);
    EXPECT_EQ(Word(snap, bus7 + 792), 0u); // the 8 reserved bytes after the bus words
    EXPECT_EQ(Word(snap, 13636), 42u);
    EXPECT_EQ(Word(snap, 13640), 0xC8000u);
    EXPECT_EQ(Float(snap, 13680), -2.5f);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&snap)[13700 + 33], 1);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&snap)[13820 + 7], 0x22);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&snap)[13820 + 6], 19);
    EXPECT_EQ(Word(snap, 13828), 2u);
    EXPECT_EQ(Word(snap, 13832), 0xF2u); // delay bit set, reverb bit clear, others kept
}

} // namespace
