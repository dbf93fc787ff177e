// The built skin on the screen of the test bed: a window shows the background picture as the
// main window does after start; a screenshot taken from the X side must show the generator's
// picture at probe points away from the places the builder paints over, and the painted-over
// colour where it erased. The screenshot is kept next to the test programs (skin_screenshot.png).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/hit_test.h"
#include "app/layout.h"
#include "app/skin.h"
#include "app/win32/mw_paint.h"
#include "controls/win32/cv2ctl.h"
#include "common/win32/host_shell.h"
#include "app/win32/skin_support.h"

namespace {

// The window procedure has no other way to the context. It is borrowed from the ShownSkin in use
// and set before the window exists.
AppContext* g_app;
// Set at the end of each WM_PAINT; Shoot waits for it before it takes the picture.
bool g_painted;
// False gives the bare background, true adds the painters on top. The destructor of ShownSkin
// clears it so that the next test starts with the background alone.
bool g_fullPaint;

LRESULT CALLBACK ShowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Claiming the erase as done keeps the default procedure from filling the window, since the
    // background picture covers it anyway.
    if (msg == WM_ERASEBKGND)
        return 1;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, static_cast<HBITMAP>(g_app->skin.background));
        BitBlt(dc, 0, 0, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, mem, 0, 0, SRCCOPY);
        // The skin's bitmap is taken out again before the memory DC goes, because a bitmap can be
        // selected into only one DC at a time.
        SelectObject(mem, old);
        DeleteDC(mem);
        if (g_fullPaint) {
            // The painters draw over the copied background, so the BitBlt has to come first.
            MWPAINT_All(g_app, dc);
            MWPAINT_UpdatePeakHold(g_app);
            MWPAINT_Meters(g_app, dc);
        }
        EndPaint(hwnd, &ps);
        g_painted = true;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void Pump(int ms)
{
    DWORD end = GetTickCount() + (DWORD)ms;
    // The signed difference keeps working when the tick count wraps: with end at 0x10 and the
    // clock at 0xFFFFFFF0 it gives 32 ms left. With ms at 0 the loop doesn't run and no message is
    // handled.
    while ((int)(end - GetTickCount()) > 0) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    }
}

// Places the builder changes: erased rows grown by one (and a pixel more), the lit meter
// places, the copied meter areas and the lit recorder bar.
bool Changed(int x, int y)
{
    // These are indexes into ControlLayoutTable. Their order has no effect, as one hit is enough.
    static const int kChangedRows[] = {
        293, 294, 295, 16, 17, 19, 18, 51, 62, 52, 53, 129, 323, 322, 296, 297, 25, 24, 27, 26, 43, 44, 45, 48, 49,
        276, 277, 278, 281, 282, 284, 285, 286, 287, 288, 289, 290, 291, 292, 327, 328, 329, 330, 331, 158, 149,
        150, 151, 152, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315,
        316, 317, 318, 319, 320, 321, 46, 47, 50, 279, 280, 283, 324, 275, 274, 0, 2, 10, 11, 13, 14};
    for (int row : kChangedRows) {
        const LayoutRow& r = ControlLayoutTable[row];
        // Two pixels are added on every side: a row with x = 100 and w = 20 covers 100 to 119 and
        // excludes 98 to 121.
        if (x >= r.x - 2 && x <= r.x + r.w + 1 && y >= r.y - 2 && y <= r.y + r.h + 1)
            return true;
    }
    // Only the areas one and two strip steps to the right are left out; the one at step 0 is still
    // probed.
    for (int k = 1; k < 3; k++) {
        int l = LAYOUT_VMETER_AREA_X + LAYOUT_VMETER_STRIP_STEP * k;
        if (x >= l && x < l + LAYOUT_VMETER_AREA_W && y >= LAYOUT_VMETER_AREA_Y &&
            y < LAYOUT_VMETER_AREA_Y + LAYOUT_VMETER_AREA_H)
            return true;
    }
    // A bar of 38 by 2 pixels: x from 1171 to 1208, y 164 and 165.
    return x >= 1171 && x < 1171 + 38 && y >= 164 && y < 166;
}

using skintest::Screen;

// A window showing the built skin at the screen's top-left corner.
struct ShownSkin {
    std::unique_ptr<AppContext> app{new AppContext()};
    HWND hwnd = nullptr;
    WNDCLASSW wc = {};
    bool libraryUp = false;
    // The skin is built last because it needs the window. A false return may leave some steps
    // done, and the destructor cleans up after those too. The result of CV2CTL_Init doesn't stop
    // the opening; it only decides whether the library is shut down later.
    bool Open()
    {
        g_app = app.get();
        g_painted = false;
        if (MWDRAW_Create(&app->drawing) != 0)
            return false;
        libraryUp = CV2CTL_Init(GetModuleHandleW(nullptr), "SonderixSkinTest", nullptr) >= 0;
        wc.lpfnWndProc = ShowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SonderixSkinShow";
        RegisterClassW(&wc);
        // A popup without a frame has a client area as large as the window, so it matches the
        // picture pixel for pixel. Topmost keeps other windows from covering it in the screenshot.
        hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Sonderix skin", WS_POPUP, 0, 0, LAYOUT_WINDOW_W,
                               LAYOUT_WINDOW_H, nullptr, nullptr, wc.hInstance, nullptr);
        return hwnd && SKIN_Build(app.get(), hwnd) == 0;
    }
    // Shows the window, waits for its paint and takes a screenshot into the test's folder.
    bool Shoot(const std::string& name, Screen* screen)
    {
        ShowWindow(hwnd, SW_SHOW);
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        // Up to 500 rounds of 10 ms, about five seconds, in case UpdateWindow did not bring the
        // paint about at once.
        for (int i = 0; i < 500 && !g_painted; i++)
            Pump(10);
        if (!g_painted)
            return false;
        // Painting and showing on the X side are separate steps, so the screen gets a little time
        // to catch up.
        Pump(300);
        return skintest::Shoot(skintest::CwdUnix() + "/" + name, screen);
    }
    // The window goes first, since its procedure paints from the skin's bitmap, and its class can
    // be unregistered only when no window uses it.
    ~ShownSkin()
    {
        if (hwnd)
            DestroyWindow(hwnd);
        SKIN_Free(app.get());
        MWDRAW_Free(&app->drawing);
        UnregisterClassW(wc.lpszClassName, wc.hInstance);
        if (libraryUp)
            CV2CTL_Uninit();
        g_fullPaint = false;
    }
};

TEST(SkinOnScreen, WindowAfterStartShowsTheGeneratorsPicture)
{
    if (TEST_BedDir().empty())
        GTEST_SKIP() << "needs the test bed's display (run inside tools/testbed.sh)";
    skintest::Picture src = skintest::ReadGeneratorPicture("skin_main.bmp");
    ASSERT_EQ(src.w, LAYOUT_WINDOW_W);
    ShownSkin shown;
    ASSERT_TRUE(shown.Open());
    Screen screen;
    ASSERT_TRUE(shown.Shoot("skin_screenshot.png", &screen));
    // The origin is asked for and not taken as 0, 0, so the probes still fit if the window was
    // placed elsewhere.
    POINT origin = {0, 0};
    ClientToScreen(shown.hwnd, &origin);
    int probes = 0, mismatches = 0;
    // The grid takes x = 5, 18, 31 and y = 3, 14, 25 and so on, which spreads the probes over the
    // window without reading every pixel.
    for (int y = 3; y < LAYOUT_WINDOW_H; y += 11)
        for (int x = 5; x < LAYOUT_WINDOW_W; x += 13) {
            if (Changed(x, y))
                continue;
            probes++;
            // Every mismatch is counted, but only the first ten are printed.
            if (screen.At(origin.x + x, origin.y + y) != src.At(x, y) && mismatches++ < 10)
                ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << screen.At(origin.x + x, origin.y + y)
                              << ", picture " << src.At(x, y);
        }
    EXPECT_EQ(mismatches, 0) << "of " << probes << " probe points";
    // Erased places show the painters' box colour: a fader, a knob, a button.
    for (int row : {16, 129, 51}) {
        const LayoutRow& r = ControlLayoutTable[row];
        // The middle of the box is read. All three rows are in the list of Changed, so the loop
        // above did not look there, and without the full paint no control is drawn over them.
        EXPECT_EQ(screen.At(origin.x + r.x + r.w / 2, origin.y + r.y + r.h / 2), 0x2C3D4Du) << "row " << row;
    }
}

// The whole window painted from parameters and levels, as it looks with every painter: kept as
// skin_fullpaint.png; the state pictures show on the screen where the parameters put them.
TEST(SkinOnScreen, FullPaintShowsTheStatePicturesOnTheScreen)
{
    if (TEST_BedDir().empty())
        GTEST_SKIP() << "needs the test bed's display (run inside tools/testbed.sh)";
    ShownSkin shown;
    ASSERT_TRUE(shown.Open());
    AppContext* app = shown.app.get();
    for (int s = 0; s < 8; s++) {
        StripParams& st = app->params.strips[s];
        // Levels rise by 4 from strip to strip, from -12 for strip 0 to 16 for strip 7, so the
        // strips look different.
        st.dblevel = -12.0f + 4.0f * s;
        st.dblimit = s == 3 ? -20.0f : 12.0f;
        // Bit 12 is set on all strips and bit 16 on the odd ones; bit 0 is set only on strip 2 and
        // bit 1 only on strip 4. The checks at the end depend on this pattern.
        st.flags = (1u << 12) | (s % 2 ? (1u << 16) : 0) | (s == 2 ? 1u : 0) | (s == 4 ? 2u : 0);
        st.audibility_c = (float)s;
        st.audibility_g = 10.0f - s;
        st.sendR = 2.5f;
        st.eqGain[2] = 3.0f;
        app->meters.levels.stripGain[s] = 1.0f;
    }
    for (int b = 0; b < 8; b++) {
        app->params.buses[b].dblevel = -6.0f * b;
        app->params.buses[b].flags = b == 1 ? 0x10 : 0;
        app->params.buses[b].retR = (float)b;
        // The levels lie in one flat array with eight channels to a bus: bus 2, channel 3 is entry
        // 19 and gets 0.5 / 6, about 0.083.
        for (int c = 0; c < 8; c++)
            app->meters.levels.busHeld[8 * b + c] = 0.5f / (1 + b + c);
    }
    for (int c = 0; c < 34; c++)
        app->meters.levels.inputHeld[c] = 0.7f / (1 + c % 5);
    app->params.freverb = 1;
    MWMOUSE_SetHitRects(app);
    const char16_t in1[] = u"Line In (test bed)", out1[] = u"Speakers (test bed)", mic[] = u"Vocal Mic";
    // The size of each array includes the closing zero, so the copied text is terminated whatever
    // the field held before.
    std::memcpy(app->host.slots[0].deviceName, in1, sizeof in1);
    std::memcpy(app->host.slots[0].label, mic, sizeof mic);
    std::memcpy(app->host.slots[AUDHOST_SLOT_A1].deviceName, out1, sizeof out1);
    const char16_t player[] = u"Player", stream[] = u"Stream";
    std::memcpy(app->settings.virtualStripLabel[1], player, sizeof player);
    std::memcpy(app->settings.virtualBusLabel[0], stream, sizeof stream);
    app->host.engineRunning = 1;
    app->host.engineRate = 48000;
    app->host.engineFrames = 512;
    app->cvanRouting.masterOn = 1;
    // Has to be set before Shoot, because the procedure reads it when the paint arrives.
    g_fullPaint = true;
    Screen screen;
    ASSERT_TRUE(shown.Shoot("skin_fullpaint.png", &screen));
    POINT o = {0, 0};
    ClientToScreen(shown.hwnd, &o);
    // Compares the whole rectangle of the row with the picture and stops at the first difference,
    // so the picture must be at least as large as the row.
    auto shows = [&](int row, void* piece) {
        skintest::Picture p = skintest::ReadBitmap(static_cast<HBITMAP>(piece));
        const LayoutRow& r = ControlLayoutTable[row];
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++)
                if (screen.At(o.x + r.x + x, o.y + r.y + y) != p.At(x, y))
                    return false;
        return true;
    };
    const SkinBitmapSet& s = app->skin;
    // A strip has 11 rows and strip 0 begins at row 32, so this is row 64, strip 2, whose bit 0 is
    // set. Strip 3 has it clear and shows the other picture at row 75.
    EXPECT_TRUE(shows(32 + 11 * 2 + 10, s.muteOn));
    EXPECT_TRUE(shows(32 + 11 * 3 + 10, s.muteOff));
    EXPECT_TRUE(shows(32 + 11 * 4 + 9, s.soloOn));
    // Strip 1 is odd and has bit 16, so row 48 is lit; strip 2 lacks it, so row 59 is not.
    EXPECT_TRUE(shows(32 + 11 * 1 + 5, SKIN_BusAssignPicture(&s, 5, true)));
    EXPECT_TRUE(shows(32 + 11 * 2 + 5, SKIN_BusAssignPicture(&s, 5, false)));
    // Only bus 1 was given flag 0x10, so bus 2 next to it must show mode 0.
    EXPECT_TRUE(shows(LAYOUT_BUS_MODE + 1, s.channelMode[1]));
    EXPECT_TRUE(shows(LAYOUT_BUS_MODE + 2, s.channelMode[0]));
}

}  // namespace
