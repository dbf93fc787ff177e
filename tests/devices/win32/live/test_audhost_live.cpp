// The engine host on the test bed's PulseAudio null sinks: a 1 kHz sine captured from the
// monitor of LineIn1 on hardware input 1 runs through strip 1 to A1 (Speakers1) and A2
// (Speakers2); the sinks' monitors are recorded with parec and measured here: levels after
// the strip's and the buses' gains, silence under mute, and the offset that msDelayA2 adds
// between the two outputs, by cross-correlation. Then the failure paths and 50 start/stop
// cycles counted for threads, handles and heap.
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
#include "devices/host/host_sys.h"
#include "devices/kswa_stream.h"
#include "devices/win32/wasapi_test_support.h"
#include "engine/dsp_params.h"
#include "engine/fifo/fifo_conceal.h"
#include "settings/engine_options.h"
#include "tests/common/recording_measure.h"
#include "tools/soak/soak_control_run.h"

namespace {

AppContext g_app;

void SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

// A message-only window that counts the commands the engine host posts to the main window.
struct CommandWindow {
    HWND hwnd = nullptr;
    CommandWindow()
    {
        hwnd = CreateWindowExW(0, L"STATIC", L"audhost", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~CommandWindow()
    {
        if (hwnd)
            DestroyWindow(hwnd);
    }
    int Count(int id)
    {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            n += LOWORD(msg.wParam) == id;
        return n;
    }
};

class AudioHostLive : public ::testing::Test {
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
        g_app.shell.mainWindow = window.hwnd;
        up = true;
    }
    void TearDown() override
    {
        if (!up)
            return;
        AUDHOST_Stop(&g_app);
        ENGINE_Free(&g_app.engine);
        AUDDEV_Exit();
        EOPT_SetDefaults(&g_engineOptions);
    }
    DeviceSlot& In(int i) { return g_app.host.slots[i]; }
    DeviceSlot& Out(int k) { return g_app.host.slots[AUDHOST_SLOT_A1 + k]; }
    // Strip 1 to A1 and A2 only, at stripDb into both; A2's bus at a2Db; every other strip off.
    void Route(float stripDb, float a2Db)
    {
        MixerParams& p = g_app.params;
        DSPP_DefaultParams(&g_app.engine, &p);
        for (StripParams& s : p.strips)
            s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB |
                         STRIP_BUSB2 | STRIP_BUSB3);
        StripParams& s = p.strips[0];
        s.flags |= STRIP_BUSA | STRIP_BUSA2;
        s.dblevel = stripDb;
        for (float& l : s.layer)
            l = stripDb;
        p.buses[BUS_A2].dblevel = a2Db;
        p.K7BUSRoute = 0;
        DSPP_OnParamsChanged(&g_app.engine, &p);
    }
    void SetMute(bool on)
    {
        uint32_t& f = g_app.params.strips[0].flags;
        f = on ? (f | STRIP_MUTE) : (f & ~STRIP_MUTE);
        DSPP_OnParamsChanged(&g_app.engine, &g_app.params);
    }
    void ChooseStandard()
    {
        SetName(Out(0).deviceName, u"Speakers1");
        Out(0).deviceType = AUDDEV_TYPE_WDM;
        SetName(Out(1).deviceName, u"Speakers2");
        Out(1).deviceType = AUDDEV_TYPE_WDM;
        SetName(In(0).deviceName, u"Monitor of LineIn1");
        In(0).deviceType = AUDDEV_TYPE_WDM;
    }
    bool WaitCallbacks(uint32_t n, int timeoutMs)
    {
        for (int t = 0; t < timeoutMs; t += 10) {
            if (std::atomic_ref<uint32_t>(g_app.host.callbackCount).load() >= n)
                return true;
            Sleep(10);
        }
        return false;
    }
    CommandWindow window;
    bool up = false;
};

std::string Describe(const std::vector<TestRun>& runs)
{
    std::string s;
    for (const TestRun& r : runs)
        s += std::to_string(r.start) + "-" + std::to_string(r.end) + " ";
    return s;
}

// parec on the monitors of the given sinks (e.g. "out1 out2") into <bed>/<tag>/<sink>.raw,
// float32 stereo at 48 kHz, from Start until Stop.
struct SinkRecording {
    std::string dir;
    TestScript job, stopJob;
    std::string tag;
    bool Start(const std::string& name, const std::vector<std::string>& sinks)
    {
        tag = name;
        dir = TEST_BedDir() + "/" + tag;
        std::string list;
        for (const std::string& s : sinks)
            list += s + " ";
        char script[2048];
        snprintf(script, sizeof script,
                 "D=%s; rm -rf $D; mkdir -p $D\n"
                 "for s in %s; do parec -d $s.monitor --rate=48000 --channels=2 --format=float32le "
                 "--latency-msec=20 > $D/$s.raw 2> $D/$s.err & echo $! >> $D/pids; done\n"
                 "touch $D/started\n"
                 "while [ ! -e $D/stop ]; do sleep 0.1; done\n"
                 "for p in $(cat $D/pids); do kill $p; done; wait\n"
                 "touch $D/done\n",
                 dir.c_str(), list.c_str());
        if (!TEST_StartScript(tag, script, &job, "/bin/bash") || !TEST_WaitForFile(dir + "/started", 20000))
            return false;
        for (const std::string& s : sinks)
            for (int t = 0; t < 20000 && TEST_FileSize(dir + "/" + s + ".raw") <= 0; t += 50)
                Sleep(50);
        return true;
    }
    bool Stop()
    {
        TEST_StartScript(tag + "-stop", "touch " + dir + "/stop\n", &stopJob, "/bin/bash");
        return TEST_WaitForFile(dir + "/done", 20000);
    }
    TestStereo Read(const std::string& sink) { return TEST_SplitStereo(TEST_ReadFile(dir + "/" + sink + ".raw")); }
};

const int kPattern[] = {400, 250, 150, 500, 300, 200, 600, 400}; // on, off, on, off ... (ms)

TEST_F(AudioHostLive, SineThroughStripOneReachesA1AndA2WithGainsMuteAndDelay)
{
    ChooseStandard();
    SetName(In(1).deviceName, u"No Such Input");
    Route(-6.0f, -6.0f);

    SinkRecording rec;
    ASSERT_TRUE(rec.Start("audhost-rec", {"out1", "out2", "in1"}));

    ASSERT_EQ(AUDHOST_Start(&g_app, 1), 0) << g_app.host.a1ErrorText;
    EXPECT_EQ(g_app.host.engineRunning, 1);
    EXPECT_EQ(g_app.host.engineRate, 48000);
    EXPECT_EQ(In(1).listIndex, -1); // the missing input leaves the rest running
    EXPECT_EQ(KSWA_IsRunning(Out(0).stream), 1);
    EXPECT_EQ(KSWA_IsRunning(Out(1).stream), 1);
    EXPECT_EQ(KSWA_IsRunning(In(0).stream), 1);
    ASSERT_TRUE(WaitCallbacks(50, 20000));
    // Wait for the capture to deliver (it starts up to two seconds after its stream).
    AudioFifo* ring = In(0).fifo->ring;
    int waited = 0;
    for (; waited < 20000 && std::atomic_ref<int32_t>(ring->writeIndex).load() == 0; waited += 20)
        Sleep(20);
    ASSERT_LT(waited, 20000);
    Sleep(800);

    Sleep(2500); // A: steady
    SetMute(true);
    Sleep(1500); // B: muted
    // C1, D1, C2, D2: the pattern at msDelayA2 = 0, 120, 0, 120.
    for (int segment = 0; segment < 4; segment++) {
        std::atomic_ref<int32_t>(g_engineOptions.msDelayA2).store(segment % 2 ? 120 : 0);
        Sleep(600);
        for (int i = 0; i < 8; i++) {
            SetMute(i % 2 == 1);
            Sleep(kPattern[i]);
        }
        SetMute(true);
    }
    Sleep(600);
    EXPECT_EQ(KSWA_IsRunning(Out(0).stream), 1);
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);
    for (int s = 0; s < AUDHOST_SLOTS; s++) {
        EXPECT_EQ(g_app.host.slots[s].stream, nullptr);
        EXPECT_EQ(g_app.host.slots[s].fifo, nullptr);
    }
    Sleep(300);
    ASSERT_TRUE(rec.Stop());

    TestStereo a1 = rec.Read("out1"), a2 = rec.Read("out2"), in = rec.Read("in1");
    ASSERT_GT(in.left.size(), 48000u * 5);
    const double inRms = TEST_Rms(in.left, in.left.size() / 2 - 24000, 48000);
    ASSERT_GT(inRms, 0.01);
    std::vector<float> e1 = TEST_Envelope(a1.left, 48), e2 = TEST_Envelope(a2.left, 48);
    const float inPeak = (float)(inRms * std::sqrt(2.0));
    const float l1 = inPeak * 0.5012f, l2 = inPeak * 0.2512f;
    // A gap shorter than 80 ms (a device that ran short for a moment on a loaded machine) does
    // not end a run: every pause of the test is longer.
    std::vector<TestRun> r1 = TEST_OnRuns(e1, l1, 100, 80), r2 = TEST_OnRuns(e2, l2, 100, 80);
    ASSERT_EQ(r1.size(), 17u) << "A1 runs " << Describe(r1);
    ASSERT_EQ(r2.size(), 17u) << "A2 runs " << Describe(r2);

    // Levels in the middle of the steady part: -6 dB on A1, -6 - 6 dB on A2.
    const size_t mid1 = (r1[0].start + r1[0].end) / 2 * 48, mid2 = (r2[0].start + r2[0].end) / 2 * 48;
    ASSERT_GT(r1[0].end - r1[0].start, 2000u);
    const double g1 = TEST_Rms(a1.left, mid1 - 24000, 48000) / inRms, g2 = TEST_Rms(a2.left, mid2 - 24000, 48000) / inRms;
    printf("input rms %.4f; A1 gain %.4f (%.2f dB), A2 gain %.4f (%.2f dB)\n", inRms, g1, 20 * std::log10(g1), g2,
           20 * std::log10(g2));
    EXPECT_NEAR(20 * std::log10(g1), -6.0, 0.5);
    EXPECT_NEAR(20 * std::log10(g2), -12.0, 0.5);

    // Mute: the 1.5 s after the steady part is silent on both.
    const size_t q1 = (r1[0].end + 300) * 48, q2 = (r2[0].end + 300) * 48;
    EXPECT_LT(TEST_Rms(a1.left, q1, 48000), 1e-4);
    EXPECT_LT(TEST_Rms(a2.left, q2, 48000), 1e-4);

    // The offset of A2 against A1 over each pattern; the recordings started at different
    // moments, so only the change from one pattern to the next is the delay. A device that
    // ran short on a loaded machine can shift one path's latency once: the middle one of the
    // three changes must be the delay.
    int lag[4];
    for (int k = 0; k < 4; k++)
        lag[k] = TEST_BestLag(e1, e2, l1, l2, r1[1 + 4 * k].start - 100, r1[4 + 4 * k].end + 100, -1500, 1500);
    int change[3] = {lag[1] - lag[0], lag[1] - lag[2], lag[3] - lag[2]};
    printf("lags %d %d %d %d ms\n", lag[0], lag[1], lag[2], lag[3]);
    std::sort(change, change + 3);
    EXPECT_NEAR(change[1], 120, 3);
}

// The losses of a recorded sine between its first and its last sound: runs of silence longer
// than 2 ms, breaks (frames where the sine's recurrence x[n] = 2 cos(w) x[n-1] - x[n-2] misses
// by more than a tenth of the level, outside the silent runs) and loss events (silent runs and
// breaks, those closer than 30 ms to the previous one taken as the same event).
struct Losses {
    size_t first = 0, last = 0;
    int silentRuns = 0, breaks = 0, events = 0;
};

Losses MeasureLosses(const std::vector<float>& x, double hz)
{
    Losses m;
    const float quiet = 1e-4f;
    while (m.first < x.size() && std::fabs(x[m.first]) <= quiet)
        m.first++;
    m.last = x.size();
    while (m.last > m.first && std::fabs(x[m.last - 1]) <= quiet)
        m.last--;
    if (m.last - m.first < 48000)
        return m;
    float peak = 0;
    for (size_t i = m.first; i < m.first + 48000; i++)
        peak = std::max(peak, std::fabs(x[i]));
    const float k = (float)(2 * std::cos(2 * 3.14159265358979 * hz / 48000));
    const float limit = 0.1f * peak;
    std::vector<uint8_t> silent(x.size());
    size_t lastEvent = 0, run = 0;
    bool anyEvent = false;
    auto event = [&](size_t at) {
        if (!anyEvent || at - lastEvent > 1440)
            m.events++;
        anyEvent = true;
        lastEvent = at;
    };
    for (size_t i = m.first; i < m.last; i++) {
        if (std::fabs(x[i]) <= quiet) {
            run++;
            continue;
        }
        if (run > 96) {
            m.silentRuns++;
            for (size_t j = i - run - std::min<size_t>(i - run, 48); j < i + 48 && j < x.size(); j++)
                silent[j] = 1;
            event(i);
        }
        run = 0;
    }
    size_t lastBreak = 0;
    for (size_t i = m.first + 2; i < m.last; i++) {
        if (silent[i] || std::fabs(x[i] - (k * x[i - 1] - x[i - 2])) <= limit)
            continue;
        if (m.breaks == 0 || i - lastBreak > 48)
            m.breaks++;
        lastBreak = i;
        event(i);
    }
    return m;
}

// The engine host from input 1 to A1 on Speakers1 while Wine's own capture-to-render path,
// with the same periods and buffers, runs beside it on Speakers2 from the same source: on this
// machine (shared and loaded) Wine and the sound server alone lose audio, so our losses are
// held against the control's, measured at the same time, with a margin.
TEST_F(AudioHostLive, InputToA1LosesNoMoreThanWinesOwnCaptureToRenderPath)
{
    SetName(Out(0).deviceName, u"Speakers1");
    Out(0).deviceType = AUDDEV_TYPE_WDM;
    SetName(In(0).deviceName, u"Monitor of LineIn1");
    In(0).deviceType = AUDDEV_TYPE_WDM;
    Route(0.0f, 0.0f);

    SinkRecording rec;
    ASSERT_TRUE(rec.Start("soak-rec", {"out1", "out2"}));

    ASSERT_EQ(soak_control::Start(L"Speakers2", L"Monitor of LineIn1"), 0);
    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0) << g_app.host.a1ErrorText;
    ASSERT_TRUE(WaitCallbacks(50, 20000));
    AudioFifo* ring = In(0).fifo->ring;
    for (int t = 0; t < 20000 && std::atomic_ref<int32_t>(ring->writeIndex).load() == 0; t += 20)
        Sleep(20);
    Sleep(20000);
    const AudioFifoConcealState st = In(0).fifo->state;
    const int32_t underruns = AFIFO_UnderrunCount(ring), overflows = AFIFO_OverflowCount(ring);
    const int32_t a1Errors = Out(0).stream->errorCount.load(), a1Empty = Out(0).stream->emptyCount.load(),
                  inGlitches = In(0).stream->glitchCount.load();
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);
    soak_control::Stop();
    Sleep(300);
    ASSERT_TRUE(rec.Stop());

    TestStereo ours = rec.Read("out1"), control = rec.Read("out2");
    const Losses o = MeasureLosses(ours.left, 1000), c = MeasureLosses(control.left, 1000);
    printf("ours: %.2f s of sound, %d silent runs, %d breaks, %d events; input ring %d under-runs, %d overflows, "
           "%d gaps, %d hard zero blocks, %d held, %d dropped; capture glitches %d; A1 %d errors, %d empty periods\n",
           (o.last - o.first) / 48000.0, o.silentRuns, o.breaks, o.events, underruns, overflows, st.gapCount,
           st.zeroBlocks, st.holdCount, st.dropCount, inGlitches, a1Errors, a1Empty);
    printf("control: %.2f s of sound, %d silent runs, %d breaks, %d events; ring %d under-runs, %d overflows; "
           "capture glitches %d; render %d empty periods\n",
           (c.last - c.first) / 48000.0, c.silentRuns, c.breaks, c.events, soak_control::g_ringUnderruns.load(),
           soak_control::g_ringOverflows.load(), soak_control::g_captureGlitches.load(),
           soak_control::g_renderEmpty.load());
    ASSERT_GT(c.last - c.first, 48000u * 5) << "the control played too little to compare with";
    // Both ran for the same time: ours sounds for most of what the control sounds.
    EXPECT_GT(o.last - o.first, (c.last - c.first) * 3 / 4);
    EXPECT_LE(o.events, 2 * c.events + 4);
    EXPECT_EQ(a1Errors, 0);
    EXPECT_EQ(st.holdLost, 0);
    EXPECT_EQ(st.sizeMismatch, 0);
    EXPECT_EQ(st.formatMismatch, 0);
}

TEST_F(AudioHostLive, MissingA1FailsQuietly)
{
    // No A1 at all: the start ends with -1 and posts nothing.
    EXPECT_EQ(AUDHOST_Start(&g_app, 0), -1);
    EXPECT_EQ(window.Count(APPCMD_A1_FAILED), 0);
    EXPECT_EQ(g_app.host.engineRunning, 0);
}

// The start's -20 at an engine rate A1 refuses has no live check: under Wine, shared mode
// takes every rate (a 22050 Hz null sink opens at 48000 Hz), so no test bed device refuses
// one. The host tests check it on the scripted platform.

// Open handles of this process, found by asking the system about every handle value (the
// process handle count is not kept by every system this runs on).
int32_t HandleCount()
{
    int32_t n = 0;
    for (uintptr_t h = 4; h < 0x20000; h += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags))
            n++;
    }
    return n;
}

// Bytes of busy blocks on every heap of the process.
int64_t HeapBytes()
{
    HANDLE heaps[64];
    DWORD n = GetProcessHeaps(64, heaps);
    int64_t total = 0;
    for (DWORD h = 0; h < n && h < 64; h++) {
        if (!HeapLock(heaps[h]))
            continue;
        PROCESS_HEAP_ENTRY e{};
        while (HeapWalk(heaps[h], &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += e.cbData;
        HeapUnlock(heaps[h]);
    }
    return total;
}

TEST_F(AudioHostLive, FiftyStartStopCyclesLeakNothing)
{
    ChooseStandard();
    Route(-6.0f, 0.0f);
    auto cycle = [&]() {
        ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0) << g_app.host.a1ErrorText;
        ASSERT_TRUE(WaitCallbacks(5, 20000));
        ASSERT_EQ(AUDHOST_Stop(&g_app), 0);
        for (int s = 0; s < AUDHOST_SLOTS; s++) {
            ASSERT_EQ(g_app.host.slots[s].stream, nullptr);
            ASSERT_EQ(g_app.host.slots[s].fifo, nullptr);
        }
        ASSERT_EQ(g_app.host.engineIo.channel[0], nullptr);
    };
    // Two cycles first: the system's own one-time set-up is not a leak.
    for (int i = 0; i < 2; i++)
        cycle();
    Sleep(200);
    const int32_t handles = HandleCount(), threads = TEST_ProcessThreadCount();
    const int64_t heap = HeapBytes();
    for (int i = 0; i < 50 && !HasFatalFailure(); i++)
        cycle();
    Sleep(500);
    const int32_t handlesAfter = HandleCount(), threadsAfter = TEST_ProcessThreadCount();
    const int64_t heapAfter = HeapBytes();
    printf("handles %d -> %d, threads %d -> %d, heap %lld -> %lld\n", handles, handlesAfter, threads, threadsAfter,
           (long long)heap, (long long)heapAfter);
    // One stream's thread, event or FIFO left behind per cycle would add 50 of each.
    EXPECT_GT(handles, 0);
    EXPECT_LE(handlesAfter - handles, 10);
    EXPECT_LE(threadsAfter - threads, 2);
    // The smallest block a start makes is an input FIFO of about 15 KB (the delay lines take
    // 3.8 MB). The device layer under Wine keeps about 200 bytes per stream opened, which
    // stays below this bound.
    EXPECT_LT(heapAfter - heap, 50 * 1024);
}

} // namespace
