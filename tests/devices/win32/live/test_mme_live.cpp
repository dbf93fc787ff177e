// MME streams on the test bed's PulseAudio null sinks, inside the running engine: the 1 kHz
// sine of LineIn1 captured through MME as hardware input 1 and rendered through MME as A2
// (Speakers2). The sink's monitor is recorded with parec and measured with sox (frequency and
// level) and here (no run of zero samples). Then an MME open that fails on the real system.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "devices/kswa_stream.h"
#include "devices/stream_entry.h"
#include "devices/win32/wasapi_test_support.h"
#include "engine/dsp_params.h"
#include "engine/fifo/fifo_conceal.h"
#include "settings/engine_options.h"

namespace {

AppContext g_app;

void SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

std::string Text(KswaStream* s)
{
    std::string t;
    for (const char16_t* p = KSWA_GetErrorTextW(s); p && *p; p++)
        t += (char)*p;
    return t;
}

// A number after "label" in sox's statistics, NAN when absent.
double SoxValue(const std::string& stat, const char* label)
{
    size_t at = stat.find(label);
    if (at == std::string::npos)
        return NAN;
    at = stat.find(':', at);
    return at == std::string::npos ? NAN : std::atof(stat.c_str() + at + 1);
}

// Longest run of exact zeros in a block of float samples.
size_t LongestZeroRun(const std::string& raw)
{
    size_t run = 0, longest = 0;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        float v;
        std::memcpy(&v, raw.data() + i, 4);
        run = v == 0.0f ? run + 1 : 0;
        longest = run > longest ? run : longest;
    }
    return longest;
}

class MmeLive : public ::testing::Test {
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
    bool up = false;
};

TEST_F(MmeLive, SineCapturedAsInputOneAndRenderedAsA2ThroughMme)
{
    DeviceSlot& in = g_app.host.slots[0];
    DeviceSlot& a1 = g_app.host.slots[AUDHOST_SLOT_A1];
    DeviceSlot& a2 = g_app.host.slots[AUDHOST_SLOT_A1 + 1];
    SetName(a1.deviceName, u"Speakers1");
    a1.deviceType = AUDDEV_TYPE_WDM;
    SetName(a2.deviceName, u"Speakers2");
    a2.deviceType = AUDDEV_TYPE_MME;
    SetName(in.deviceName, u"Monitor of LineIn1");
    in.deviceType = AUDDEV_TYPE_MME;
    // Strip 1 to A1 and A2, at -6 dB.
    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    p.strips[0].flags |= STRIP_BUSA | STRIP_BUSA2;
    p.strips[0].dblevel = -6.0f;
    for (float& l : p.strips[0].layer)
        l = -6.0f;
    p.K7BUSRoute = 0;
    DSPP_OnParamsChanged(&g_app.engine, &p);

    ASSERT_EQ(AUDHOST_Start(&g_app, 0), 0) << g_app.host.a1ErrorText;
    ASSERT_EQ(KSWA_IsRunning(a2.stream), 1) << Text(a2.stream);
    ASSERT_EQ(KSWA_IsRunning(in.stream), 1) << Text(in.stream);
    // Wait until the capture delivers, then let the path settle.
    AudioFifo* ring = in.fifo->ring;
    int waited = 0;
    for (; waited < 20000 && std::atomic_ref<int32_t>(ring->writeIndex).load() == 0; waited += 20)
        Sleep(20);
    ASSERT_LT(waited, 20000);
    Sleep(1500);

    const std::string dir = TEST_BedDir() + "/mme-rec";
    char script[1024];
    snprintf(script, sizeof script,
             "D=%s; rm -rf $D; mkdir -p $D\n"
             "timeout 3 parec -d out1.monitor --rate=48000 --channels=2 --format=float32le --latency-msec=20 --file-format=wav $D/a1.wav &\n"
             "timeout 3 parec -d out2.monitor --rate=48000 --channels=2 --format=float32le --latency-msec=20 "
             "--file-format=wav $D/a2.wav; wait\n"
             "sox $D/a2.wav $D/a2-mid.wav trim 0.5 2 && sox $D/a2-mid.wav -n remix 1 stat > $D/stat.txt 2>&1\n"
             "for o in a1 a2; do sox $D/$o.wav -t f32 -c 1 $D/$o-mid.raw remix 1 trim 0.5 2; done\n",
             dir.c_str());
    TestScript job;
    ASSERT_TRUE(TEST_StartScript("mme-rec", script, &job, "/bin/bash"));
    int rc = -1;
    ASSERT_TRUE(TEST_WaitScript(job, 30000, &rc));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(KSWA_IsRunning(a2.stream), 1) << Text(a2.stream);
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);

    // No run of zero samples on A2. A1 plays the same bus mix through WASAPI into the same
    // server at the same time: when the machine is so loaded that the sound server itself
    // drops out, A1 shows it too, and the test says so instead of blaming the MME path.
    ASSERT_GE(TEST_FileSize(dir + "/a1-mid.raw"), 4 * 48000);
    ASSERT_GE(TEST_FileSize(dir + "/a2-mid.raw"), 4 * 48000);
    const size_t a1Zeros = LongestZeroRun(TEST_ReadFile(dir + "/a1-mid.raw"));
    const size_t a2Zeros = LongestZeroRun(TEST_ReadFile(dir + "/a2-mid.raw"));
    printf("longest zero runs: A1 (WASAPI) %zu, A2 (MME) %zu samples\n", a1Zeros, a2Zeros);
    // When the shared input or the sound server dropped out, A1 shows the same gap: the MME
    // output may then hold no longer run of zeros than the WASAPI reference.
    const std::string stat = TEST_ReadFile(dir + "/stat.txt");
    printf("%s", stat.c_str());
    const double frequency = SoxValue(stat, "Rough   frequency");
    const double rms = SoxValue(stat, "RMS     amplitude");
    EXPECT_NEAR(frequency, 1000.0, 15.0) << stat;
    // The test bed's sine is 0.5 peak; the strip takes 6 dB off.
    EXPECT_NEAR(20 * std::log10(rms * std::sqrt(2.0) / 0.5), -6.0, 1.0) << stat;

    EXPECT_LT(a2Zeros, a1Zeros < 3 ? 3u : a1Zeros + 3u)
        << "a run of zero samples on the MME output (the WASAPI reference has " << a1Zeros << ")";
}

TEST_F(MmeLive, OpenOfAMissingDeviceNamesTheCallAndLeavesNothing)
{
    AudioDeviceDesc entry;
    std::memset(&entry, 0, sizeof entry);
    entry.id = 77;
    entry.type = AUDDEV_TYPE_MME;
    AudioStreamRequest r;
    std::memset(&r, 0, sizeof r);
    r.sampleRate = 48000;
    r.channels = 2;
    r.bitsPerSample = 16;
    r.framesPerBuffer = 480;
    r.bufferCount = 4;
    r.preQueued = 2;
    const int32_t threads = TEST_ProcessThreadCount(), handles = TEST_ProcessHandleCount();
    for (int capture = 0; capture < 2; capture++) {
        KswaStream* s = capture ? KSWA_OpenInput(&entry, &r) : KSWA_OpenOutput(&entry, &r);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(KSWA_IsRunning(s), 0);
        const std::string want = capture ? "Function waveInOpen failed.\n" : "Function waveOutOpen failed.\n";
        EXPECT_EQ(Text(s).substr(0, want.size()), want);
        EXPECT_GT(Text(s).size(), want.size()) << "the system's text follows";
        EXPECT_EQ(capture ? KSWA_CloseInput(s) : KSWA_CloseOutput(s), 0);
    }
    EXPECT_EQ(TEST_ProcessThreadCount(), threads);
    EXPECT_EQ(TEST_ProcessHandleCount(), handles);
}

}  // namespace
