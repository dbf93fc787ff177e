// The strip, bus and meter painters on a memory bitmap of the whole window, with the real skin.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/mw_geometry.h"
#include "app/skin.h"
#include "app/win32/mw_paint.h"
#include "skin_support.h"

using skintest::Picture;

namespace {

struct Painters : ::testing::Test {
    std::unique_ptr<AppContext> app{new AppContext()};
    HDC dc = nullptr;
    HBITMAP target = nullptr;
    HGDIOBJ oldTarget = nullptr;
    MwRecorderArmFn savedArm = g_mwRecorderArm;

    void SetUp() override
    {
        ASSERT_EQ(MWDRAW_Create(&app->drawing), 0);
        ASSERT_EQ(SKIN_Build(app.get(), nullptr), 0);
        for (StripParams& s : app->params.strips)
            s.dblimit = 12.0f;
        for (DeviceSlot& slot : app->host.slots)
            slot.label[0] = u' ';  // a label without visible text keeps the tracks clear
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        target = CreateCompatibleBitmap(screen, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H);
        ReleaseDC(nullptr, screen);
        oldTarget = SelectObject(dc, target);
        Erase();
    }
    void TearDown() override
    {
        g_mwRecorderArm = savedArm;
        SelectObject(dc, oldTarget);
        DeleteObject(target);
        DeleteDC(dc);
        SKIN_Free(app.get());
        MWDRAW_Free(&app->drawing);
    }
    // What the window's erase does: the background picture in one copy.
    void Erase()
    {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, static_cast<HBITMAP>(app->skin.background));
        BitBlt(dc, 0, 0, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    Picture Window()
    {
        SelectObject(dc, oldTarget);
        Picture p = skintest::ReadBitmap(target);
        SelectObject(dc, target);
        return p;
    }
    static Picture Piece(void* p) { return skintest::ReadBitmap(static_cast<HBITMAP>(p)); }
};

// The window's rectangle (x, y, w, h) equals the piece's part at (px, py).
::testing::AssertionResult Shows(const Picture& win, int x, int y, int w, int h, const Picture& piece, int px = 0,
                                 int py = 0)
{
    if (piece.w < px + w || piece.h < py + h)
        return ::testing::AssertionFailure() << "piece " << piece.w << " x " << piece.h << " too small";
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (win.At(x + i, y + j) != piece.At(px + i, py + j))
                return ::testing::AssertionFailure() << "at (" << x + i << ", " << y + j << ") " << std::hex
                                                     << win.At(x + i, y + j) << " want " << piece.At(px + i, py + j);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowsAtRow(const Picture& win, int row, void* piece)
{
    const LayoutRow& r = ControlLayoutTable[row];
    return Shows(win, r.x, r.y, r.w, r.h, Painters::Piece(piece));
}

// The lit or unlit track shows in the fader's slot (x 35..41 of the 48-pixel strip fader).
TEST_F(Painters, StripFaderChoosesTrackAndCapPicturesAtTheEdges)
{
    struct Case {
        float gain;
        int unlitY, litY;  // a slot row above the lit part (or -1) and one inside it
        bool hot;
    };
    const Case cases[] = {{-60.0f, 100, 245, false}, {12.0f, -1, 100, true}, {0.0f, 50 - 25, 150, false},
                          {0.05f, 50 - 25, 150, true}};
    const SkinBitmapSet& s = app->skin;
    const LayoutRow& r = ControlLayoutTable[LAYOUT_STRIP_FADER];
    for (const Case& c : cases) {
        app->params.strips[0].dblevel = c.gain;
        Erase();
        MWPAINT_Fader(app.get(), dc, LAYOUT_STRIP_FADER);
        Picture win = Window();
        FaderGeometry g = MWGEO_Fader(LAYOUT_STRIP_FADER, c.gain);
        Picture track = Piece(c.hot ? s.stripTrackHot : s.stripTrack);
        Picture lit = Piece(c.hot ? s.stripTrackLitHot : s.stripTrackLit);
        Picture cap = Piece(c.hot ? s.stripCapHot : s.stripCap);
        if (c.unlitY >= 0 && c.unlitY < g.capTop) {
            EXPECT_TRUE(Shows(win, r.x + 35, r.y + c.unlitY, 7, 1, track, 35, c.unlitY)) << c.gain;
        }
        EXPECT_TRUE(Shows(win, r.x + 35, r.y + c.litY, 7, 1, lit, 35, c.litY)) << c.gain;
        EXPECT_FALSE(Shows(win, r.x + 35, r.y + 150, 7, 1, c.gain > -20.0f ? track : lit, 35, 150)) << c.gain;
        // The cap above its value text; with a short value text, the cap's middle line, where
        // the hot cap differs from the normal one.
        EXPECT_TRUE(Shows(win, r.x, r.y + g.capTop, 48, 16, cap, 0, 0)) << c.gain;
        EXPECT_NE(Piece(s.stripCap).At(41, 24), Piece(s.stripCapHot).At(41, 24)) << "hot cap differs";
        if (c.gain > -1.0f && c.gain < 1.0f) {
            EXPECT_TRUE(Shows(win, r.x + 41, r.y + g.capTop + 23, 1, 3, cap, 41, 23)) << c.gain;
        }
    }
    EXPECT_NE(app->skin.faderWork, nullptr);
}

// The fader's name runs upwards along the track in the rotated font.
TEST_F(Painters, FaderLabelIsRotated)
{
    const char16_t name[] = u"MICROPHONE";
    std::memcpy(app->host.slots[0].label, name, sizeof name);
    app->params.strips[0].dblevel = 12.0f;  // the cap at the top, the label below it
    MWPAINT_Fader(app.get(), dc, LAYOUT_STRIP_FADER);
    Picture win = Window();
    const LayoutRow& r = ControlLayoutTable[LAYOUT_STRIP_FADER];
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = r.y + 60; y < r.y + r.h; y++)
        for (int x = r.x + 10; x < r.x + 38; x++) {
            std::uint32_t p = win.At(x, y);
            int red = p >> 16 & 255, green = p >> 8 & 255;
            if (red > 110 && green < 70) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    ASSERT_GE(maxX, 0) << "no label pixels";
    EXPECT_GT(maxY - minY, 3 * (maxX - minX)) << "the text runs vertically";
}

TEST_F(Painters, KnobsShowZeroPictureAndDotWhereTheValuePoints)
{
    const SkinBitmapSet& s = app->skin;
    app->params.strips[0].audibility_c = 0.0f;
    app->params.strips[1].audibility_c = 10.0f;
    MWPAINT_Knob(app.get(), dc, 128);
    MWPAINT_Knob(app.get(), dc, 129);
    Picture win = Window();
    // Outside the value text band and the dot: the zero and the normal picture.
    const LayoutRow& k0 = ControlLayoutTable[128];
    const LayoutRow& k1 = ControlLayoutTable[129];
    EXPECT_TRUE(Shows(win, k0.x, k0.y, 48, 12, Piece(s.knobZero)));
    EXPECT_TRUE(Shows(win, k1.x, k1.y, 48, 12, Piece(s.knob)));
    EXPECT_FALSE(Shows(win, k0.x, k0.y, 48, 12, Piece(s.knob))) << "zero and normal pictures differ";
    // At 10 the dot lies at lower right; its bottom half is clear of the text.
    int dx, dy;
    MWGEO_KnobDot(k1.x, k1.y, 48, 10.0f, 0, 10, 15, 3, 4, &dx, &dy);
    EXPECT_EQ(dx - k1.x, 24 + 10 - 3);
    EXPECT_TRUE(Shows(win, dx, dy + 4, 8, 4, Piece(s.knobDot), 0, 4));

    // Send knob and small knob at their own pictures.
    app->params.buses[0].retR = 0.0f;
    app->params.buses[0].retFx1 = 5.0f;
    MWPAINT_SendKnob(app.get(), dc, 242);
    MWPAINT_BusSmallKnob(app.get(), dc, 258);
    win = Window();
    const LayoutRow& sk = ControlLayoutTable[242];
    EXPECT_TRUE(Shows(win, sk.x, sk.y, 40, 10, Piece(s.sendKnobZero)));
    const LayoutRow& sm = ControlLayoutTable[258];
    MWGEO_KnobDot(sm.x, sm.y, 20, 5.0f, 0, 10, 6, 2, 2, &dx, &dy);
    EXPECT_EQ(dx, sm.x + 10 - 2);
    EXPECT_EQ(dy, sm.y + 10 - 5 - 2);
    EXPECT_TRUE(Shows(win, dx, dy, 4, 4, Piece(s.smallKnobDot)));
    EXPECT_TRUE(Shows(win, sm.x, sm.y + 12, 20, 8, Piece(s.smallKnob), 0, 12));
}

TEST_F(Painters, SwitchButtonsFollowTheirBits)
{
    const SkinBitmapSet& s = app->skin;
    app->params.strips[2].flags = (1u << 12) | (1u << 17) | 1u | 4u;  // A1, B2, mute, mono
    app->params.strips[6].karaoke = 9;                                  // clamped to picture 4
    app->params.buses[3].flags = (1u << 9) | 0x30 | (1u << 8) | (1u << 28);
    app->params.buses[4].flags = 0xC0;                                  // above 0xB0: mode 0 picture
    MWPAINT_BusAssignButtons(app.get(), dc);
    MWPAINT_MuteButtons(app.get(), dc);
    MWPAINT_MonoButtons(app.get(), dc);
    MWPAINT_SoloButtons(app.get(), dc);
    MWPAINT_VirtualStripButtons(app.get(), dc);
    MWPAINT_BusModeButtons(app.get(), dc);
    MWPAINT_BusSelButtons(app.get(), dc);
    Picture win = Window();
    int base = LAYOUT_STRIP_BUTTON + 22;
    EXPECT_TRUE(ShowsAtRow(win, base + 0, SKIN_BusAssignPicture(&s, 0, true)));
    EXPECT_TRUE(ShowsAtRow(win, base + 1, SKIN_BusAssignPicture(&s, 1, false)));
    EXPECT_TRUE(ShowsAtRow(win, base + 6, SKIN_BusAssignPicture(&s, 6, true)));
    EXPECT_TRUE(ShowsAtRow(win, base + 7, SKIN_BusAssignPicture(&s, 7, false)));
    EXPECT_TRUE(ShowsAtRow(win, base + 8, s.monoOn));
    EXPECT_TRUE(ShowsAtRow(win, base + 9, s.soloOff));
    EXPECT_TRUE(ShowsAtRow(win, base + 10, s.muteOn));
    EXPECT_TRUE(ShowsAtRow(win, 42, s.muteOff));
    EXPECT_TRUE(ShowsAtRow(win, 106, s.karaoke[4]));
    EXPECT_TRUE(ShowsAtRow(win, 95, s.mcOff));
    EXPECT_TRUE(ShowsAtRow(win, LAYOUT_BUS_MONO + 3, s.busMonoCross));
    EXPECT_TRUE(ShowsAtRow(win, LAYOUT_BUS_MODE + 3, s.channelMode[2]));
    EXPECT_TRUE(ShowsAtRow(win, LAYOUT_BUS_MODE + 4, s.channelMode[0]));
    EXPECT_TRUE(ShowsAtRow(win, LAYOUT_BUS_EQ + 3, s.eqOn));
    EXPECT_TRUE(ShowsAtRow(win, LAYOUT_BUS_SEL + 3, s.selOn));
    EXPECT_TRUE(ShowsAtRow(win, LAYOUT_BUS_SEL + 2, s.selOff));
    EXPECT_TRUE(ShowsAtRow(win, LAYOUT_BUS_MUTE + 3, s.muteOff));
}

TEST_F(Painters, LimitMarkBoxAndLine)
{
    const std::uint32_t box = 0x3C3C00, line = 0xFFFF1E;  // records 10 and 11 as 0xRRGGBB
    const LayoutRow& m = ControlLayoutTable[0];
    app->params.strips[0].dblimit = 0.0f;       // c = 36
    app->params.strips[1].dblimit = 11.9f;      // c = 1
    app->params.strips[2].dblimit = 12.0f;      // nothing
    Picture before = Window();
    for (int s = 0; s < 3; s++)
        MWPAINT_StripLimit(app.get(), dc, s);
    Picture win = Window();
    EXPECT_EQ(win.At(m.x + 1, m.y + 2), box);
    EXPECT_EQ(win.At(m.x + 1, m.y + 35), line);
    EXPECT_EQ(win.At(m.x + 24, m.y + 35), line);  // across both channel columns
    EXPECT_EQ(win.At(m.x + 1, m.y + 36), before.At(m.x + 1, m.y + 36));
    const LayoutRow& m1 = ControlLayoutTable[2];
    EXPECT_EQ(win.At(m1.x + 1, m1.y), line);
    EXPECT_EQ(win.At(m1.x + 1, m1.y + 1), before.At(m1.x + 1, m1.y + 1));
    const LayoutRow& m2 = ControlLayoutTable[4];
    for (int y = m2.y; y < m2.y + m2.h; y++)
        ASSERT_EQ(win.At(m2.x + 1, y), before.At(m2.x + 1, y));
}

TEST_F(Painters, MetersLightToTheLevelUnderTheLimit)
{
    const SkinBitmapSet& s = app->skin;
    EngineLevels& lv = app->meters.levels;
    for (float& g : lv.stripGain)
        g = 1.0f;
    lv.inputHeld[0] = 1.0f;                 // strip 0 left at 0 dB: 198 pixels
    lv.inputHeld[6] = 1.0f;                 // strip 3 left, limit -30 dB: at most 108 pixels
    app->params.strips[3].dblimit = -30.0f;
    lv.inputHeld[8] = 1.0f;                 // strip 4 left, factor 0: empty
    lv.stripGain[4] = 0.0f;
    lv.inputHeld[4] = 0.5f;                 // strip 2 left, silenced: the alternative lit picture
    lv.stripSilenced[2] = 1;
    lv.busHeld[0] = 1.0f;                   // A1 channel 1: 118 of 136 pixels
    lv.inputHeld[10] = 1.0f;                // virtual strip 5 channel 1: 51 of 60 pixels
    MWPAINT_Meters(app.get(), dc);
    Picture win = Window();
    Picture unlit = Piece(s.stripMeterUnlit), lit = Piece(s.stripMeterLit), alt = Piece(s.stripMeterLitAlt);
    const int H = 234;
    auto column = [&](int row, int height, const Picture& litPic, int lim) {
        const LayoutRow& r = ControlLayoutTable[row];
        EXPECT_TRUE(Shows(win, r.x, r.y + H - height, r.w, height, litPic, 0, H - height)) << "row " << row;
        EXPECT_TRUE(Shows(win, r.x, r.y + H - lim, r.w, lim - height, unlit, 0, H - lim)) << "row " << row;
    };
    column(0, 198, lit, 234);
    column(1, 0, lit, 234);
    column(6, 108, lit, 108);
    column(8, 0, lit, 234);
    column(4, MWGEO_StripMeterPixels(MWGEO_LevelToDb(0.5f)), alt, 234);
    EXPECT_FALSE(Shows(win, 13, 739 - 100, 14, 100, unlit, 0, 134)) << "lit and unlit pictures differ";
    Picture bus = Piece(s.busMeterLit), vlit = Piece(s.virtualMeterLit);
    EXPECT_TRUE(Shows(win, 1143, 608 + 136 - 118, 2, 118, bus, 0, 136 - 118));
    EXPECT_TRUE(Shows(win, 1145, 608, 2, 136, Piece(s.busMeterUnlit)));
    EXPECT_TRUE(Shows(win, 885, 277 + 60 - 51, 2, 51, vlit, 0, 60 - 51));
    // The default recorder arms every input: bar 0 follows strip 0's 0 dB, 35 of 38 pixels.
    EXPECT_TRUE(Shows(win, 1171, 164, 35, 2, Piece(s.recBarLit)));
    EXPECT_TRUE(Shows(win, 1171 + 35, 164, 3, 2, Piece(s.recBarUnlit), 35, 0));
}

// A refresh with unchanged levels draws nothing; a changed column is the only one redrawn.
TEST_F(Painters, MeterRefreshRedrawsOnlyWhatChanged)
{
    app->meters.levels.stripGain[0] = 1.0f;
    app->meters.levels.inputHeld[0] = 0.5f;
    MWPAINT_UpdatePeakHold(app.get());
    MWPAINT_Meters(app.get(), dc);
    RECT all = {0, 0, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H};
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, magenta);
    MWPAINT_UpdatePeakHold(app.get());
    MWPAINT_Meters(app.get(), dc);
    Picture win = Window();
    for (int y = 0; y < LAYOUT_WINDOW_H; y += 3)
        for (int x = 0; x < LAYOUT_WINDOW_W; x += 2)
            ASSERT_EQ(win.At(x, y), 0xFF00FFu) << "(" << x << ", " << y << ")";
    app->meters.levels.inputHeld[1] = 1.0f;  // strip 0 right channel
    MWPAINT_Meters(app.get(), dc);
    win = Window();
    const LayoutRow& right = ControlLayoutTable[1];
    EXPECT_NE(win.At(right.x + 2, right.y + 200), 0xFF00FFu);
    const LayoutRow& left = ControlLayoutTable[0];
    EXPECT_EQ(win.At(left.x + 2, left.y + 200), 0xFF00FFu);
    EXPECT_EQ(win.At(1143, 700), 0xFF00FFu);
    EXPECT_NE(win.At(1171 + 37, 167), 0xFF00FFu) << "recorder bar 1 follows the right channel";
    DeleteObject(magenta);
}

unsigned g_mode, g_arm;
void TestArm(unsigned* mode, unsigned* arm)
{
    *mode = g_mode;
    *arm = g_arm;
}

TEST_F(Painters, RecorderBarsFollowTheArmedBusesInBusMode)
{
    g_mwRecorderArm = TestArm;
    g_mode = 1;
    g_arm = (1u << 16) | (1u << 22);            // A1 and B2
    EngineLevels& lv = app->meters.levels;
    lv.busHeld[0 * 8 + 0] = 0.01f;               // A1 ch 1: -40 dB
    lv.busHeld[6 * 8 + 0] = 0.1f;                // B2 ch 1: -20 dB, the louder
    lv.busHeld[1 * 8 + 1] = 1.0f;                // A2 is not armed
    lv.inputHeld[0] = 1.0f;                      // inputs do not count in bus mode
    lv.stripGain[0] = 1.0f;
    MWPAINT_Meters(app.get(), dc);
    Picture win = Window();
    int len0 = MWGEO_RecorderBarPixels(-20.0f);
    EXPECT_EQ(len0, 20);
    EXPECT_TRUE(Shows(win, 1171, 164, len0, 2, Piece(app->skin.recBarLit)));
    EXPECT_TRUE(Shows(win, 1171 + len0, 164, 38 - len0, 2, Piece(app->skin.recBarUnlit), len0, 0));
    EXPECT_TRUE(Shows(win, 1171, 167, 38, 2, Piece(app->skin.recBarUnlit))) << "bar 1: nothing armed carries it";
}

}  // namespace
