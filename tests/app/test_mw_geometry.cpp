/*
 * Checks the arithmetic that turns mixer values into pixel positions and display texts for the
 * main window. The functions take plain numbers and write to variables or buffers of the caller,
 * so no window or context is set up. Only the peak hold carries state from call to call, in the
 * caller's hold and count, so the order of its steps matters. Many expected values sit beside a
 * rounding or clamping edge, where a change of factor or of truncation would show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/layout.h"
#include "app/mw_geometry.h"

namespace {

TEST(MainWindowGeometry, FaderTravelCapAndLitPart)
{
    struct Case {
        int id;
        float gain;
        int lit, litTop, capTop;
        bool hot;
        const char* text;
    };
    // The lit part grows up from a fixed foot, so lit + litTop is 218 for the strips and 137 for
    // the buses. The cap lies 24 or 20 pixels above litTop. At 0 dB a strip has 60 of its 72 dB
    // below it: 186 * 60 / 72 = 155 lit, litTop 63, cap 39. At -24 dB a bus gives 54.5, cut to 54.
    // Gains outside -60 to 12 are clamped for the pixels but not for the text.
    const Case cases[] = {
        {16, -60.0f, 0, 218, 194, false, "-60.0"},  // no lit track, cap at the bottom
        {16, 12.0f, 186, 32, 8, true, "12.0"},      // cap at the top, hot pictures
        {16, 0.0f, 155, 63, 39, false, "0dB"},
        {16, 0.05f, 155, 63, 39, true, "0.1"},
        {16, -100.0f, 0, 218, 194, false, "-100.0"},
        {16, 40.0f, 186, 32, 8, true, "40.0"},
        {24, -60.0f, 0, 137, 117, false, "-60.0"},  // bus: L 109, C 28, cap offset 20
        {31, 12.0f, 109, 28, 8, true, "12.0"},
        {24, -24.0f, 54, 83, 63, false, "-24.0"},
    };
    for (const Case& c : cases) {
        FaderGeometry g = MWGEO_Fader(c.id, c.gain);
        EXPECT_EQ(g.track, c.id < 24 ? 186 : 109);
        EXPECT_EQ(g.lit, c.lit) << c.id << " " << c.gain;
        EXPECT_EQ(g.litTop, c.litTop) << c.id << " " << c.gain;
        EXPECT_EQ(g.capTop, c.capTop) << c.id << " " << c.gain;
        EXPECT_EQ(g.hot, c.hot) << c.id << " " << c.gain;
        char text[32];
        MWGEO_FaderValueText(c.gain, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(MainWindowGeometry, KnobAngleAndDot)
{
    const double kPi = 3.14159265358979;
    EXPECT_NEAR(MWGEO_KnobAngle(0, 0, 10), 1.25 * kPi, 1e-6);   // lower left
    EXPECT_NEAR(MWGEO_KnobAngle(5, 0, 10), 0.5 * kPi, 1e-6);    // top
    EXPECT_NEAR(MWGEO_KnobAngle(10, 0, 10), 1.75 * kPi, 1e-6);  // lower right, -45 degrees wrapped
    // The last argument is the span of the range, not its upper end: 0 lies halfway along the 24
    // units that start at -12, so the knob points straight up. The whole sweep is 270 degrees,
    // falling from 225 to -45.
    EXPECT_NEAR(MWGEO_KnobAngle(0, -12, 24), 0.5 * kPi, 1e-6);
    struct Case {
        float v;
        int x, y;
    };
    // Compressor knob of strip 0: row 128 (23, 285, 48), R 15, dot offset (3, 4). Straight up,
    // 15 sin(a) is a hair below 15 with the rounded angle constants, so it truncates to 14.
    const Case cases[] = {{5, 23 + 24 - 3, 285 + 24 - 14 - 4}, {10, 23 + 24 + 10 - 3, 285 + 24 + 10 - 4},
                          {0, 23 + 24 - 10 - 3, 285 + 24 + 10 - 4}};
    for (const Case& c : cases) {
        int x, y;
        // For the value 10 the angle is -45 degrees, and 15 * 0.707 = 10.6 is cut to 10. The dot
        // is then at x 23 + 24 + 10 - 3 = 54, y 285 + 24 + 10 - 4 = 315.
        MWGEO_KnobDot(23, 285, 48, c.v, 0, 10, 15, 3, 4, &x, &y);
        EXPECT_EQ(x, c.x) << c.v;
        EXPECT_EQ(y, c.y) << c.v;
    }
}

TEST(MainWindowGeometry, LimitBoxAndMeterScales)
{
    // The height is the part of the meter above the limit. Strips 0 and 4 use 3 pixels per dB from
    // -66 to 12, so a limit of 0 dB covers 12 * 3 = 36 pixels. At 11.9 the meter part is 233.7,
    // cut to 233, which leaves 1. Strips 5 to 7 use 0.75 pixel per dB from -68.
    EXPECT_EQ(MWGEO_LimitBoxHeight(0, 12.0f), 0);
    EXPECT_EQ(MWGEO_LimitBoxHeight(0, 11.9f), 1);
    EXPECT_EQ(MWGEO_LimitBoxHeight(0, 0.0f), 36);
    EXPECT_EQ(MWGEO_LimitBoxHeight(4, -30.0f), 234 - 108);  // at most 108 pixels of meter
    EXPECT_EQ(MWGEO_LimitBoxHeight(4, -40.0f), 234 - 78);
    EXPECT_EQ(MWGEO_LimitBoxHeight(5, 0.0f), 60 - 51);
    EXPECT_EQ(MWGEO_LimitBoxHeight(7, -40.0f), 60 - 21);
    EXPECT_EQ(MWGEO_LimitBoxHeight(6, 12.0f), 0);

    EXPECT_EQ(MWGEO_StripMeterPixels(-66.0f), 0);
    EXPECT_EQ(MWGEO_StripMeterPixels(12.0f), 234);
    // 59.98 dB above the foot times 3 is 179.94, and the fraction is dropped.
    EXPECT_EQ(MWGEO_StripMeterPixels(-6.02f), 179);
    EXPECT_EQ(MWGEO_VirtualMeterPixels(12.0f), 60);
    EXPECT_EQ(MWGEO_VirtualMeterPixels(-68.0f), 0);
    EXPECT_EQ(MWGEO_BusMeterPixels(12.0f), 137);
    EXPECT_EQ(MWGEO_BusMeterPixels(0.0f), 118);
    EXPECT_EQ(MWGEO_RecorderBarPixels(4.0f), 37);  // 37.99999 with the rounded factor
    EXPECT_EQ(MWGEO_RecorderBarPixels(5.0f), 38);
    EXPECT_EQ(MWGEO_RecorderBarPixels(-100.0f), -37);
    // Silence becomes -200 dB, far under the meter's foot at -66, and the pixel count goes
    // negative instead of stopping at zero.
    EXPECT_LT(MWGEO_StripMeterPixels(MWGEO_LevelToDb(0.0f)), 0);

    EXPECT_FLOAT_EQ(MWGEO_LevelToDb(1.0f), 0.0f);
    EXPECT_NEAR(MWGEO_LevelToDb(0.5f), -6.0206f, 1e-3);
    // A level of 1e-10 is exactly -200 dB, so the floor joins the curve without a jump. Zero and
    // negative levels take the floor too.
    EXPECT_EQ(MWGEO_LevelToDb(0.99e-10f), -200.0f);
    EXPECT_EQ(MWGEO_LevelToDb(-1.0f), -200.0f);
}

// A new maximum is shown for 50 refreshes, then the value follows the signal down, one step
// every 10 refreshes.
TEST(MainWindowGeometry, PeakHoldSequence)
{
    float hold = 0;
    std::int32_t count = 0;
    float loud[8] = {0, 0, -1.0f, 0, 0, 0, 0, 0};  // the largest magnitude counts, sign aside
    float quiet[8] = {0.1f, 0, 0, 0, 0, 0, 0, 0};
    char text[16];
    // The refresh that finds the new maximum counts as the first of the 50, so 49 remain.
    MWGEO_StepPeakHold(loud, &hold, &count);
    EXPECT_EQ(hold, 1.0f);
    EXPECT_EQ(count, 49);
    for (int i = 1; i < 50; i++) {
        MWGEO_StepPeakHold(quiet, &hold, &count);
        MWGEO_PeakText(hold, text, sizeof text);
        ASSERT_STREQ(text, "0") << "refresh " << i;
    }
    // The count has run down to 0 in the loop, so this call takes the quieter value and starts a
    // wait of 10 refreshes, itself included.
    MWGEO_StepPeakHold(quiet, &hold, &count);
    EXPECT_EQ(hold, 0.1f);
    EXPECT_EQ(count, 9);
    float silent[8] = {};
    for (int i = 0; i < 9; i++)
        MWGEO_StepPeakHold(silent, &hold, &count);
    EXPECT_EQ(hold, 0.1f);
    MWGEO_StepPeakHold(silent, &hold, &count);
    EXPECT_EQ(hold, 0.0f);
    MWGEO_PeakText(hold, text, sizeof text);
    EXPECT_STREQ(text, "-");
    MWGEO_PeakText(1.5e-5f, text, sizeof text);  // -96.5 dB
    EXPECT_STREQ(text, "-");
    MWGEO_PeakText(0.5f, text, sizeof text);
    EXPECT_STREQ(text, "-6");
}

TEST(MainWindowGeometry, ModePicturesAssignBitsAndPadDots)
{
    // The pictures do not follow the numeric order of the field: 0x30 comes before 0x20. Values
    // past 0xB0 fall back to picture 0, and the extra 0x101 shows that bits outside the field are
    // ignored.
    const std::uint32_t fields[] = {0x00, 0x10, 0x30, 0x20, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xF0};
    const int pictures[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0};
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(MWGEO_ModePicture(fields[i] | 0x101), pictures[i]) << std::hex << fields[i];
    // The fifth bus uses bit 19, after the other seven, so the bit cannot be worked out as 12 + b.
    const int bits[8] = {12, 13, 14, 15, 19, 16, 17, 18};
    for (int b = 0; b < 8; b++)
        EXPECT_EQ(MWGEO_BusAssignBit(b), 1u << bits[b]);

    int x, y;
    const LayoutRow& pad = ControlLayoutTable[LAYOUT_PAN_PAD];
    // The pad keeps a margin of 14 pixels on each side, which leaves 143 - 28 = 115 columns. x = 0
    // is in the middle, 57 after the cut, while y = 0 is at the bottom and grows upward.
    MWGEO_StripPadDot(pad.x, pad.y, pad.w, pad.h, 0.0f, 0.0f, &x, &y);
    EXPECT_EQ(x, 7 + 14 + 57);
    EXPECT_EQ(y, 129 + 128 - 15);
    MWGEO_StripPadDot(pad.x, pad.y, pad.w, pad.h, 3.0f, 2.0f, &x, &y);  // clamped to the pad
    EXPECT_EQ(x, 7 + 14 + 115);
    EXPECT_EQ(y, 129 + 128 - 15 - 88);
    // This pad runs from -0.5 to 0.5 on both axes, so -0.5 in y is its bottom, unlike the strip
    // pad, whose y starts at 0.
    MWGEO_VirtualPadDot(804, 273, -0.5f, -0.5f, &x, &y);
    EXPECT_EQ(x, 812);
    EXPECT_EQ(y, 333);
    MWGEO_VirtualPadDot(804, 273, 0.5f, 0.5f, &x, &y);
    EXPECT_EQ(x, 812 + 59);
    EXPECT_EQ(y, 333 - 52);
}

} // namespace

namespace {

TEST(MainWindowTexts, FormatPatchAndStatusTexts)
{
    char t[96];
    MWGEO_FormatText(44100, 512, t, sizeof t);
    EXPECT_STREQ(t, "44.1kHz | 512");
    MWGEO_FormatText(88200, 256, t, sizeof t);
    EXPECT_STREQ(t, "88.2kHz | 256");
    MWGEO_FormatText(176400, 1024, t, sizeof t);
    EXPECT_STREQ(t, "176.4kHz | 1024");
    MWGEO_FormatText(48000, 480, t, sizeof t);
    EXPECT_STREQ(t, "48kHz | 480");
    // The three rates above from the 44.1 family keep one decimal, but 22050 is cut to whole
    // kilohertz.
    MWGEO_FormatText(22050, 64, t, sizeof t);
    EXPECT_STREQ(t, "22kHz | 64");

    MWGEO_AsioPatchText("A1 ASIO input", 3, 4, t, sizeof t);
    EXPECT_STREQ(t, "A1 ASIO input (3 + 4)");
    // Channel 0 means not patched, so one missing side names the other, and two missing sides give
    // an empty text.
    MWGEO_AsioPatchText("A1 ASIO input", 3, 0, t, sizeof t);
    EXPECT_STREQ(t, "A1 ASIO input (Left: 3)");
    MWGEO_AsioPatchText("A1 ASIO input", 0, 9, t, sizeof t);
    EXPECT_STREQ(t, "A1 ASIO input (Right: 9)");
    MWGEO_AsioPatchText("A1 ASIO input", 0, 0, t, sizeof t);
    EXPECT_STREQ(t, "");

    const std::int32_t ch[8] = {0, 5, 6, 0, 0, 0, 0, 12};
    MWGEO_AsioOutputText(ch, 8, t, sizeof t);
    EXPECT_STREQ(t, "A1 ASIO 5, 6, 12");
    const std::int32_t none[8] = {};
    MWGEO_AsioOutputText(none, 8, t, sizeof t);
    EXPECT_STREQ(t, "");
    char small[12];
    MWGEO_AsioOutputText(ch, 8, small, sizeof small);
    EXPECT_EQ(std::string(small).size(), sizeof small - 1);  // cut, still ended

    MWGEO_VirtualStatusText(0, 512, false, t, sizeof t);
    EXPECT_STREQ(t, "no driver present");
    MWGEO_VirtualStatusText(48000, 512, false, t, sizeof t);
    EXPECT_STREQ(t, "48000 Hz / 512");
    // The flag changes only the separator here, while a rate of 0 replaces the whole text.
    MWGEO_VirtualStatusText(44100, 7168, true, t, sizeof t);
    EXPECT_STREQ(t, "44100 Hz - 7168");
}

// A virtual device's buffer below 3 engine buffers (at its own rate) plus 3 shows in red.
TEST(MainWindowTexts, VirtualBufferTooSmallRule)
{
    // 3 * 512 + 3 = 1539 is the smallest buffer that is not marked.
    EXPECT_TRUE(MWGEO_VirtualBufferTooSmall(48000, 512, 48000, 1538));
    EXPECT_FALSE(MWGEO_VirtualBufferTooSmall(48000, 512, 48000, 1539));
    EXPECT_TRUE(MWGEO_VirtualBufferTooSmall(48000, 480, 96000, 2882));  // 960 at the device rate
    EXPECT_FALSE(MWGEO_VirtualBufferTooSmall(48000, 480, 96000, 2883));
    EXPECT_FALSE(MWGEO_VirtualBufferTooSmall(1000, 512, 48000, 10));     // engine rate not above 1000
    // A device rate or buffer of 0 gives no mark, although 0 is below the limit.
    EXPECT_FALSE(MWGEO_VirtualBufferTooSmall(48000, 512, 0, 10));
    EXPECT_FALSE(MWGEO_VirtualBufferTooSmall(48000, 512, 48000, 0));
}

} // namespace
