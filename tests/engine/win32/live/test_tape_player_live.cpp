// The tape player in a running engine on the test bed: a sox-made 1 kHz sine played on the
// tape deck's route to A1 arrives at Speakers1 (recorded from its monitor with parec) at its
// pitch and level; a seek and a stop fade without clicks.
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
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "engine/dsp_params.h"
#include "engine/tape_player.h"
#include "settings/engine_options.h"
#include "tests/common/recording_measure.h"
#include "tests/common/win32/host_shell.h"

namespace {

// Plays a file through a whole engine, with the tape route as the one source sent to A1, and
// judges what parec captured at the far end. Playback, seek and stop are timed by sleeps, and the
// analysis starts after the engine is down and the capture script has reported done. The capture
// is then cut into runs of sound; the first run gives pitch and level, and the same run plus a
// short tail is searched for jumps.
AppContext g_app;

// A message-only window is never shown. The destructor also runs when a failed ASSERT returns
// early from the test.
struct MessageWindow {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"tape", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ~MessageWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
};

// Counts whole periods between the first and last rising crossing, each placed between two samples
// by a straight line, and scales by the capture's 48000 Hz. Returns 0 with fewer than two
// crossings. The indices are not checked, so to must not exceed x.size().
double Frequency(const std::vector<float>& x, size_t from, size_t to) {
    double first = -1, last = -1;
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = t;
            else ++n;
            last = t;
        }
    return n > 0 ? n * 48000.0 / (last - first) : 0;
}

TEST(TapePlayerLive, SineFileReachesA1AtItsPitchAndLevelAndSeeksAndStopsWithoutClicks) {
    if (TEST_BedDir().empty()) GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
    MessageWindow window;
    std::memset(static_cast<void*>(&g_app), 0, sizeof g_app);
    ASSERT_EQ(ENGINE_Init(&g_app.engine), 0);
    EOPT_SetDefaults(&g_engineOptions);
    g_engineOptions.preferredSR = 48000;
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
    AUDHOST_ResetDeviceSlots(&g_app);
    g_app.shell.mainWindow = window.hwnd;

    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    // With the strips off the buses, any sound they might carry stays out of the measured tone.
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    p.K7BUSRoute = STRIP_BUSA;
    DSPP_OnParamsChanged(&g_app.engine, &p);
    DeviceSlot& a1 = g_app.host.slots[AUDHOST_SLOT_A1];
    const char16_t name[] = u"Speakers1";
    // sizeof counts the terminator as well: nine letters plus one, at two bytes each, make 20
    // bytes.
    std::memcpy(a1.deviceName, name, sizeof name);
    a1.deviceType = AUDDEV_TYPE_WDM;

    const std::string dir = TEST_BedDir() + "/tape-live";
    std::string log;
    ASSERT_EQ(TEST_RunScript("tape-sox",
                             "rm -rf " + dir + "; mkdir -p " + dir + "; sox -n -r 44100 -c 2 -b 16 " + dir +
                                 "/sine.wav synth 8 sine 1000 vol 0.5\n",
                             &log),
              0)
        << log;
    char script[1024];
    snprintf(script, sizeof script,
             "D=%s\nparec -d out1.monitor --rate=48000 --channels=2 --format=float32le --latency-msec=20 > $D/out1.raw "
             "2> $D/out1.err & P=$!\ntouch $D/started\nwhile [ ! -e $D/stop ]; do sleep 0.1; done\nkill $P; wait\n"
             "touch $D/done\n",
             dir.c_str());
    TestScript rec;
    ASSERT_TRUE(TEST_StartScript("tape-rec", script, &rec, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/started", 20000));
    // The started marker says just that parec was launched; the first bytes in the file show that
    // it is capturing, so the beginning of playback is not lost.
    for (int t = 0; t < 20000 && TEST_FileSize(dir + "/out1.raw") <= 0; t += 50) Sleep(50);

    ASSERT_EQ(AUDHOST_Start(&g_app, 1), 0) << g_app.host.a1ErrorText;
    ASSERT_NE(g_app.engine.player, nullptr);
    const std::string win = TEST_WindowsPath(dir + "/sine.wav");
    std::u16string path(win.begin(), win.end());
    EXPECT_EQ(PLAYER_Play(g_app.engine.player, path.c_str(), 1), 0);
    int waited = 0;
    // playing is set from another thread once the load has gone through, hence the atomic read and
    // the polling for up to 20 s.
    for (; waited < 20000 && std::atomic_ref<int32_t>(g_app.engine.playerStatus.playing).load() == 0; waited += 20)
        Sleep(20);
    ASSERT_LT(waited, 20000) << "load error " << g_app.engine.playerStatus.loadError;
    Sleep(2500);
    PLAYER_Seek(g_app.engine.player, 5000);
    Sleep(1500);
    // The seek to 5000 and 1.5 s of play put the position near 6500 ms, and the 800 ms wait would
    // bring it to about 7300. The file lasts 8000, so playing reads 0 below because of the fade
    // and not the end of the file.
    PLAYER_FadeOut(g_app.engine.player, 100.0f);
    Sleep(800);
    EXPECT_EQ(std::atomic_ref<int32_t>(g_app.engine.playerStatus.playing).load(), 0);
    // Copied out before ENGINE_Free, because the player is reached through the engine.
    const int32_t late = g_app.engine.player->lateBuffers;
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);
    ENGINE_Free(&g_app.engine);
    AUDDEV_Exit();
    EOPT_SetDefaults(&g_engineOptions);
    TestScript stop;
    TEST_StartScript("tape-stop", "touch " + dir + "/stop\n", &stop, "/bin/bash");
    ASSERT_TRUE(TEST_WaitForFile(dir + "/done", 20000));

    TestStereo out = TEST_SplitStereo(TEST_ReadFile(dir + "/out1.raw"));
    // Envelope steps of 48 samples are 1 ms at 48 kHz, so run positions count milliseconds and are
    // multiplied by 48 to index samples.
    std::vector<float> env = TEST_Envelope(out.left, 48);
    std::vector<TestRun> runs = TEST_OnRuns(env, 0.5f, 500, 80);
    ASSERT_GE(runs.size(), 1u);
    const TestRun& r = runs.front();
    // Starts 600 ms into the run: a run beginning at 300 gives (300 + 600) * 48 = sample 43200.
    // The second measured from there ends at 1.6 s, ahead of the seek about 2.5 s in.
    const size_t mid = (r.start + 600) * 48;
    EXPECT_NEAR(Frequency(out.left, mid, mid + 48000), 1000.0, 1.0);
    EXPECT_NEAR(Frequency(out.right, mid, mid + 48000), 1000.0, 1.0);
    EXPECT_NEAR(TEST_Rms(out.left, mid, 48000), 0.5 / std::sqrt(2.0), 0.03);
    // No step larger than the sine's own (two overlapping while a seek cross-fades).
    const double own = 2.0 * 3.14159265 * 1000.0 / 48000.0 * 0.5;
    double big = 0;
    // Goes 4800 samples, or 100 ms, past the end of the run so that the last of the fade is
    // searched too, cut short if the capture ends sooner.
    for (size_t i = r.start * 48 + 1; i < std::min(out.left.size(), r.end * 48 + 4800); ++i)
        big = std::max(big, double(std::fabs(out.left[i] - out.left[i - 1])));
    // The sine's steepest step is about 0.065, so the limit comes to roughly 0.137.
    EXPECT_LE(big, 2.0 * own * 1.05);
    EXPECT_EQ(late, 0) << "the engine thread found the loader behind";
}

}  // namespace
