// The built skin on the screen of the test bed: a window shows the background picture as the
// main window does after start; a screenshot taken from the X side must show the generator's
// picture at probe points away from the places the builder paints over, and the painted-over
// colour where it erased. The screenshot is kept next to the test programs (skin_screenshot.png).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/skin.h"
#include "common/win32/host_shell.h"
#include "app/win32/skin_support.h"

namespace {

AppContext* g_app;
bool g_painted;

LRESULT CALLBACK ShowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND)
        return 1;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, static_cast<HBITMAP>(g_app->skin.background));
        BitBlt(dc, 0, 0, LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        EndPaint(hwnd, &ps);
        g_painted = true;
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
        Sleep(10);
    }
}

std::string CwdUnix()
{
    char buf[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
    std::string p(buf, n);
    if (p.size() >= 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':')
        p = p.substr(2);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

// Places the builder changes: erased rows grown by one (and a pixel more), the lit meter
// places, the copied meter areas and the lit recorder bar.
bool Changed(int x, int y)
{
    static const int kChangedRows[] = {
        293, 294, 295, 16, 17, 19, 18, 51, 62, 52, 53, 129, 323, 322, 296, 297, 25, 24, 27, 26, 43, 44, 45, 48, 49,
        276, 277, 278, 281, 282, 284, 285, 286, 287, 288, 289, 290, 291, 292, 327, 328, 329, 330, 331, 158, 149,
        150, 151, 152, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315,
        316, 317, 318, 319, 320, 321, 46, 47, 50, 279, 280, 283, 324, 275, 274, 0, 2, 10, 11, 13, 14};
    for (int row : kChangedRows) {
        const LayoutRow& r = ControlLayoutTable[row];
        if (x >= r.x - 2 && x <= r.x + r.w + 1 && y >= r.y - 2 && y <= r.y + r.h + 1)
            return true;
    }
    for (int k = 1; k < 3; k++) {
        int l = LAYOUT_VMETER_AREA_X + LAYOUT_VMETER_STRIP_STEP * k;
        if (x >= l && x < l + LAYOUT_VMETER_AREA_W && y >= LAYOUT_VMETER_AREA_Y &&
            y < LAYOUT_VMETER_AREA_Y + LAYOUT_VMETER_AREA_H)
            return true;
    }
    return x >= 1171 && x < 1171 + 38 && y >= 164 && y < 166;
}

TEST(SkinOnScreen, WindowAfterStartShowsTheGeneratorsPicture)
{
    if (TEST_BedDir().empty())
        GTEST_SKIP() << "needs the test bed's display (run inside tools/testbed.sh)";
    skintest::Picture src = skintest::ReadGeneratorPicture("skin_main.bmp");
    ASSERT_EQ(src.w, LAYOUT_WINDOW_W);

    std::unique_ptr<AppContext> app(new AppContext());
    g_app = app.get();
    ASSERT_EQ(MWDRAW_Create(&app->drawing), 0);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ShowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SonderixSkinShow";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Sonderix skin", WS_POPUP, 0, 0,
                                LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_EQ(SKIN_Build(app.get(), hwnd), 0);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    for (int i = 0; i < 500 && !g_painted; i++)
        Pump(10);
    ASSERT_TRUE(g_painted);
    Pump(300);

    std::string shot = CwdUnix() + "/skin_screenshot.png";
    std::string raw = TEST_BedDir() + "/skin_screen.rgb";
    TestScript job;
    ASSERT_TRUE(TEST_StartScript("skinshot",
                                 "sleep 0.5\nimport -window root '" + shot + "' && convert '" + shot +
                                     "' -depth 8 'rgb:" + raw + "'\n",
                                 &job));
    int rc = -1;
    for (int i = 0; i < 6000 && !TEST_ScriptEnded(job, &rc); i++)
        Pump(10);
    ASSERT_EQ(rc, 0) << "screenshot script";
    std::string screen = TEST_ReadFile(raw);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_EQ(screen.size(), (size_t)sw * sh * 3);
    auto at = [&](int x, int y) {
        size_t i = ((size_t)y * sw + x) * 3;
        return (std::uint32_t)(std::uint8_t)screen[i] << 16 | (std::uint32_t)(std::uint8_t)screen[i + 1] << 8 |
               (std::uint8_t)screen[i + 2];
    };

    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    int probes = 0, mismatches = 0;
    for (int y = 3; y < LAYOUT_WINDOW_H; y += 11)
        for (int x = 5; x < LAYOUT_WINDOW_W; x += 13) {
            if (Changed(x, y))
                continue;
            probes++;
            if (at(origin.x + x, origin.y + y) != src.At(x, y) && mismatches++ < 10)
                ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << at(origin.x + x, origin.y + y)
                              << ", picture " << src.At(x, y);
        }
    EXPECT_EQ(mismatches, 0) << "of " << probes << " probe points";
    // Erased places show the painters' box colour: a fader, a knob, a button.
    for (int row : {16, 129, 51}) {
        const LayoutRow& r = ControlLayoutTable[row];
        EXPECT_EQ(at(origin.x + r.x + r.w / 2, origin.y + r.y + r.h / 2), 0x2C3D4Du) << "row " << row;
    }
    DestroyWindow(hwnd);
    SKIN_Free(app.get());
    MWDRAW_Free(&app->drawing);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
