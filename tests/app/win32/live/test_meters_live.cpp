// The meters and banners of the main window with the engine running on the test bed: the 1 kHz
// sine on hardware input 1 (monitor of LineIn1) through strip 1 to A1 (Speakers1); input 2 is
// the silent LineIn2. A window shows the built skin, the full paint and, every 30 ms, the
// meters from the engine's newest level snapshot, as the main window's timer does. The sine's
// level is measured independently from a recording of the input (parec), and the screenshot
// (kept as meters_screenshot.png) must show strip 1's meter and A1's meter lit to the heights
// that level gives, the silent strip unlit, and text in the banners and the format box.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/hit_test.h"
#include "app/layout.h"
#include "app/mw_geometry.h"
#include "app/skin.h"
#include "app/win32/mw_paint.h"
#include "app/win32/skin_support.h"
#include "common/win32/host_shell.h"
#include "controls/win32/cv2ctl.h"
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "engine/dsp_params.h"
#include "foundation/snapshot.h"
#include "settings/engine_options.h"
#include "tests/common/recording_measure.h"

namespace {

AppContext g_app;
bool g_paintAll;

void SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

LRESULT CALLBACK MeterWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND)
        return 1;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, static_cast<HBITMAP>(g_app.skin.background));
        BitBlt(dc, 0, 0, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        if (g_paintAll)
            MWPAINT_All(&g_app, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void Pump(int ms)
{
    DWORD end = GetTickCount() + (DWORD)ms;
    while ((int)(end - GetTickCount()) > 0) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

// Takes the newest snapshot into the window's copy and draws the meters, as the timer does on
// every second tick; true when a new snapshot was taken.
bool MeterTick(HWND hwnd, const void** last)
{
    const void* now = SNAP_GetLatest(&g_app.engine.levelSlots);
    if (!now || now == *last)
        return false;
    *last = now;
    std::memcpy(&g_app.meters.levels, now, sizeof g_app.meters.levels);
    MWPAINT_UpdatePeakHold(&g_app);
    HDC dc = GetDC(hwnd);
    MWPAINT_Meters(&g_app, dc);
    ReleaseDC(hwnd, dc);
    return true;
}

class MetersLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TEST_BedDir().empty())
            GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        std::memset(static_cast<void*>(&g_app), 0, sizeof g_app);
        ASSERT_EQ(ENGINE_Init(&g_app.engine), 0);
        EOPT_SetDefaults(&g_engineOptions);
        g_engineOptions.preferredSR = 48000;
        AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
        AUDHOST_ResetDeviceSlots(&g_app);
        MWMOUSE_SetHitRects(&g_app);
        libraryUp = CV2CTL_Init(GetModuleHandleW(nullptr), "SonderixMetersTest", nullptr) >= 0;
        ASSERT_EQ(MWDRAW_Create(&g_app.drawing), 0);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = MeterWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SonderixMetersShow";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Sonderix meters", WS_POPUP, 0, 0,
                               LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_EQ(SKIN_Build(&g_app, hwnd), 0);
        g_app.shell.mainWindow = hwnd;
        up = true;
    }
    void TearDown() override
    {
        if (!up)
            return;
        AUDHOST_Stop(&g_app);
        DestroyWindow(hwnd);
        SKIN_Free(&g_app);
        MWDRAW_Free(&g_app.drawing);
        if (libraryUp)
            CV2CTL_Uninit();
        ENGINE_Free(&g_app.engine);
        AUDDEV_Exit();
        EOPT_SetDefaults(&g_engineOptions);
        UnregisterClassW(L"SonderixMetersShow", GetModuleHandleW(nullptr));
        g_paintAll = false;
    }
    HWND hwnd = nullptr;
    bool up = false, libraryUp = false;
};

TEST_F(MetersLive, SineOnInputOneLightsItsStripAndBusA1)
{
    DeviceSlot* slots = g_app.host.slots;
    SetName(slots[AUDHOST_SLOT_A1].deviceName, u"Speakers1");
    slots[AUDHOST_SLOT_A1].deviceType = AUDDEV_TYPE_WDM;
    SetName(slots[0].deviceName, u"Monitor of LineIn1");
    slots[0].deviceType = AUDDEV_TYPE_WDM;
    SetName(slots[1].deviceName, u"Monitor of LineIn2");
    slots[1].deviceType = AUDDEV_TYPE_WDM;
    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    p.strips[0].flags |= STRIP_BUSA;
    p.strips[1].flags |= STRIP_BUSA;
    p.K7BUSRoute = 0;
    DSPP_OnParamsChanged(&g_app.engine, &p);

    // The input as recorded from the test bed's side.
    const std::string dir = TEST_BedDir() + "/meters-rec";
    TestScript rec;
    ASSERT_TRUE(TEST_StartScript("meters-rec",
                                 "D=" + dir + "; rm -rf $D; mkdir -p $D\n"
                                 "timeout 4 parec -d in1.monitor --rate=48000 --channels=2 --format=float32le "
                                 "--latency-msec=20 > $D/in1.raw 2> $D/in1.err\n"
                                 "touch $D/done\n",
                                 &rec, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/done", 30000));
    TestStereo in = TEST_SplitStereo(TEST_ReadFile(dir + "/in1.raw"));
    ASSERT_GT(in.left.size(), 24000u);
    float peak = 0;
    for (size_t i = in.left.size() / 4; i < in.left.size(); i++)
        peak = std::max(peak, std::fabs(in.left[i]));
    ASSERT_GT(peak, 0.001f);
    const float peakDb = MWGEO_LevelToDb(peak);

    ASSERT_EQ(AUDHOST_Start(&g_app, 1), 0) << g_app.host.a1ErrorText;
    ASSERT_EQ(g_app.host.engineRunning, 1);
    ShowWindow(hwnd, SW_SHOW);
    g_paintAll = true;
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    // Meter ticks until the captured sine shows in the snapshots and a while after.
    const void* last = nullptr;
    int withSignal = 0;
    for (int t = 0; t < 20000 && withSignal < 60; t += 30) {
        Pump(30);
        if (MeterTick(hwnd, &last) && g_app.meters.levels.inputHeld[0] > peak * 0.5f)
            withSignal++;
    }
    ASSERT_GE(withSignal, 60) << "the sine never reached strip 1's meter";
    // Redraw the banners once the engine runs (format box), then stop drawing the meters.
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    Pump(100);
    for (int k = 0; k < 5; k++) {
        Pump(30);
        MeterTick(hwnd, &last);
    }
    const EngineLevels shown = g_app.meters.levels;
    Pump(300);

    skintest::Screen screen;
    ASSERT_TRUE(skintest::Shoot(skintest::CwdUnix() + "/meters_screenshot.png", &screen));
    POINT o = {0, 0};
    ClientToScreen(hwnd, &o);

    skintest::Picture stripLit = skintest::ReadBitmap(static_cast<HBITMAP>(g_app.skin.stripMeterLit));
    skintest::Picture busLit = skintest::ReadBitmap(static_cast<HBITMAP>(g_app.skin.busMeterLit));
    skintest::Picture stripUnlit = skintest::ReadBitmap(static_cast<HBITMAP>(g_app.skin.stripMeterUnlit));
    skintest::Picture busUnlit = skintest::ReadBitmap(static_cast<HBITMAP>(g_app.skin.busMeterUnlit));
    // Strip 1, left channel: the height the recorded level gives, within a dB (3 pixels).
    const LayoutRow& m0 = ControlLayoutTable[0];
    int expectStrip = MWGEO_StripMeterPixels(peakDb);
    int litStrip = skintest::LitRows(screen, o.x + m0.x + 4, o.y + m0.y, m0.h, stripLit, stripUnlit, 4);
    EXPECT_NEAR(litStrip, expectStrip, 3) << "recorded peak " << peakDb << " dB, meter held "
                                          << MWGEO_LevelToDb(shown.inputHeld[0]) << " dB";
    EXPECT_GT(litStrip, 20);
    // The silent input 2 leaves strip 2's meter unlit.
    const LayoutRow& m2 = ControlLayoutTable[2];
    EXPECT_EQ(skintest::LitRows(screen, o.x + m2.x + 4, o.y + m2.y, m2.h, stripLit, stripUnlit, 4), 0);
    EXPECT_LT(shown.inputHeld[2], 1e-4f);
    // Bus A1, channel 1: the strip at 0 dB into A1 at 0 dB; the engine's own bus level decides
    // the height, which follows the input within a few dB.
    int litBus = skintest::LitRows(screen, o.x + 1143, o.y + 608, 136, busLit, busUnlit, 0);
    EXPECT_NEAR(litBus, std::clamp(MWGEO_BusMeterPixels(MWGEO_LevelToDb(shown.busHeld[0])), 0, 136), 1);
    EXPECT_NEAR(MWGEO_LevelToDb(shown.busHeld[0]), peakDb, 6.0);
    EXPECT_GT(litBus, 20);
    // A1's peak number follows the held bus peak.
    char peakText[16], expectText[16];
    MWGEO_PeakText(g_app.meters.shownPeak[0], peakText, sizeof peakText);
    std::snprintf(expectText, sizeof expectText, "%0.0f", MWGEO_LevelToDb(g_app.meters.holdPeak[0]));
    EXPECT_STREQ(peakText, expectText);
    EXPECT_NEAR(MWGEO_LevelToDb(g_app.meters.holdPeak[0]), peakDb, 6.0);

    // Text in the input banner, in A1's output line and in the format box.
    const std::uint32_t grey13 = 0xB4B4B4, caption5 = 0x6F8CA0;
    EXPECT_GT(skintest::CountColour(screen, o.x + 7, o.y + 70, o.x + 150, o.y + 93, grey13), 10)
        << "input 1 banner names its device";
    EXPECT_GT(skintest::CountColour(screen, o.x + 1249, o.y + 20, o.x + 1449, o.y + 34, grey13), 10)
        << "A1's device name";
    EXPECT_GT(skintest::CountColour(screen, o.x + 1355, o.y + 5, o.x + 1455, o.y + 20, caption5), 10)
        << "format box";
    char format[64];
    MWGEO_FormatText(g_app.host.engineRate, g_app.host.engineFrames, format, sizeof format);
    std::printf("format box: %s; recorded peak %.1f dB; strip meter %d px (expected %d); A1 meter %d px\n", format,
                peakDb, litStrip, expectStrip, litBus);
}

}  // namespace
