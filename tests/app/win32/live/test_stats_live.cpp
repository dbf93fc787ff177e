// The audio statistics window on the test bed's display: it opens and closes as a toggle, keeps
// its boxes empty until the timer draws them, then shows the engine, device and network
// stream counters (white text in the black boxes, read back from the window), and Escape or
// Enter closes it and frees its template.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>

#include "app/app_context.h"
#include "app/win32/main_window.h"
#include "common/win32/host_shell.h"
#include "controls/win32/cv2ctl.h"
#include "engine/fifo/fifo_conceal.h"
#include "remote/cvan_engine.h"

namespace {

// The check comes after the work, so waiting messages are handled at least once even when ms is 0.
void Pump(int ms)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(10);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

// Waits by pumping, since a message posted to a window of this thread is delivered only when the
// thread takes it from its queue. The condition is asked a last time after the final round.
template <class F>
bool PumpUntil(F condition, int timeoutMs = 30000)
{
    for (int t = 0; t < timeoutMs; t += 20) {
        if (condition())
            return true;
        Pump(20);
    }
    return condition();
}

int WhitePixels(HWND w, int l, int t, int r, int b)
{
    HDC dc = GetDC(w);
    int n = 0;
    // One pixel is left off on each side to keep the edge of the box out of the count: 380, 5,
    // 580, 25 reads 198 by 18 pixels. Only pure white counts, so shades at the edges of letters
    // add nothing.
    for (int y = t + 1; y < b - 1; ++y)
        for (int x = l + 1; x < r - 1; ++x)
            n += GetPixel(dc, x, y) == RGB(255, 255, 255);
    ReleaseDC(w, dc);
    return n;
}

class StatsWindow : public ::testing::Test {
protected:
    // The library is started once for all the tests here. Outside the test bed the flag stays
    // false, but SetUp skips before it looks at it.
    static void SetUpTestSuite()
    {
        if (!TEST_BedDir().empty())
            libraryUp = CV2CTL_Init(GetModuleHandleW(nullptr), "SonderixStatsTest", nullptr) >= 0;
    }
    void SetUp() override
    {
        if (TEST_BedDir().empty())
            GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        ASSERT_TRUE(libraryUp);
        app = std::make_unique<AppContext>();
        // Every pointer and counter starts at zero, so no window is open and no slot has a FIFO
        // until a test sets one.
        std::memset(app.get(), 0, sizeof(AppContext));
    }
    // This runs after a skipped SetUp as well, when app is still null. A window left open by a
    // failed test is destroyed while its context still exists.
    void TearDown() override
    {
        if (app && app->stats.window)
            DestroyWindow(static_cast<HWND>(app->stats.window));
        g_cvan.in = nullptr;
    }
    // QOSW_Create must return 1 here, meaning it opened a window; if one were still open, the call
    // would close it. The window is also looked up by its title and must be the one the context
    // holds. The caller has to check the result for null.
    HWND Open()
    {
        EXPECT_EQ(QOSW_Create(app.get(), nullptr, 100, 80), 1);
        PumpUntil([this] { return app->stats.window != nullptr; });
        HWND w = FindWindowA(nullptr, "AUDIO QOS Statistics...");
        EXPECT_EQ(w, static_cast<HWND>(app->stats.window));
        return w;
    }
    static bool libraryUp;
    std::unique_ptr<AppContext> app;
};
bool StatsWindow::libraryUp = false;

TEST_F(StatsWindow, OpensAtItsPlaceAndASecondCallCloses)
{
    HWND w = Open();
    ASSERT_NE(w, nullptr);
    RECT rc;
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.right - rc.left, 600);
    EXPECT_EQ(rc.bottom - rc.top, 550);
    EXPECT_EQ(rc.left, 100);
    EXPECT_EQ(rc.top, 80);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_NE(app->stats.templateMemory, nullptr);
    // With a window open, the same call closes it and returns 0; it is gone at once, without any
    // pumping.
    EXPECT_EQ(QOSW_Create(app.get(), nullptr, 0, 0), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(app->stats.window, nullptr);
    EXPECT_EQ(app->stats.templateMemory, nullptr);
}

TEST_F(StatsWindow, TickShowsEngineDeviceAndStreamCounters)
{
    AudioFifoConceal* fifo = AFIFO_ConcealCreate(4096, 2, 48000);
    ASSERT_NE(fifo, nullptr);
    fifo->state.holdCount = 3;
    fifo->state.gapCount = 4;
    app->host.slots[1].fifo = fifo; // hardware input 2
    // Static, because g_cvan keeps a pointer to it until TearDown; it is cleared by hand for the
    // same reason that the context is.
    static CvanInStream streams[CVAN_IN_SLOTS];
    std::memset(streams, 0, sizeof streams);
    streams[2].counters.lastFrame = 777;
    streams[2].counters.lost = 5;
    g_cvan.in = streams;
    app->host.callbackCount = 1234;
    app->host.startTick = 1000;
    // 2 h, 3 min and 4 s are 7384 s, so the tick time is 7384000 ms after the start tick.
    app->window.tickTime = 1000 + (2 * 3600 + 3 * 60 + 4) * 1000;

    HWND w = Open();
    ASSERT_NE(w, nullptr);
    Pump(300);
    // Until the timer's draw every box is empty.
    EXPECT_EQ(WhitePixels(w, 380, 5, 580, 25), 0);
    HDC dc = GetDC(w);
    // The drawing is called directly, so the test doesn't depend on the timer.
    QOSW_DrawCounters(app.get(), dc);
    ReleaseDC(w, dc);
    Pump(100);
    EXPECT_GT(WhitePixels(w, 380, 5, 580, 25), 20);   // engine box
    // The rows checked here are 22 pixels apart and start at 30: input 2 is at 52, output A2 at 30
    // + 5 * 22 = 140 and stream 3 at 30 + 16 * 22 = 382.
    EXPECT_GT(WhitePixels(w, 160, 52, 310, 72), 5);   // input 2: hold / gap
    EXPECT_GT(WhitePixels(w, 310, 52, 510, 72), 5);
    EXPECT_EQ(WhitePixels(w, 160, 30, 510, 50), 0);   // input 1 has no FIFO: empty row
    EXPECT_EQ(WhitePixels(w, 160, 140, 510, 160), 0); // output A2 neither
    EXPECT_GT(WhitePixels(w, 310, 382, 510, 402), 5); // stream 3
    // Drawing a stream's row marks its counters as shown.
    EXPECT_EQ(streams[2].counters.lastFrameShown, 777u);
    EXPECT_EQ(streams[2].counters.lostShown, 5u);
    PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntil([w] { return !IsWindow(w); }));
    EXPECT_EQ(app->stats.window, nullptr);
    EXPECT_EQ(app->stats.templateMemory, nullptr);
    // The slot still points to the FIFO, so it is destroyed only after the window that reads it
    // has closed.
    AFIFO_ConcealDestroy(fifo);
}

TEST_F(StatsWindow, EnterAndTheCloseBoxCloseIt)
{
    // The second round also shows that the first close left the context ready to open again, as
    // Open would otherwise get 0.
    for (UINT how : {0u, 1u}) {
        HWND w = Open();
        ASSERT_NE(w, nullptr);
        if (how == 0)
            PostMessageA(w, WM_KEYDOWN, VK_RETURN, 0);
        else
            PostMessageA(w, WM_CLOSE, 0, 0);
        EXPECT_TRUE(PumpUntil([w] { return !IsWindow(w); })) << how;
        EXPECT_EQ(app->stats.window, nullptr);
    }
}

} // namespace
