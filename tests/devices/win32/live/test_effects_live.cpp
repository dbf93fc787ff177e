// The send effects in the running engine on the test bed's null sinks: the 1 kHz sine captured
// from the monitor of LineIn1 on hardware input 1 goes only to strip 1's reverb and delay
// sends; A1 (Speakers1) returns them. The sink's monitor is recorded with parec and measured:
// first the delay, with one tap panned hard left at 0.3 s and one hard right at 0.5 s and half
// gain, under an on/off pattern of the strip (both channels of one recording share a time
// base, so the lag between them is the taps' difference); then the reverb alone, whose steady
// level must match the same reverb run here on a sine of the measured input level.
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
#include "devices/win32/wasapi_test_support.h"
#include "engine/fifo/fifo_conceal.h"
#include "engine/dsp_params.h"
#include "settings/engine_options.h"
#include "tests/common/recording_measure.h"
#include "tests/engine/effect_rig.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

AppContext g_app;

void SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

const int kPattern[] = {300, 450, 200, 600, 350, 250, 500, 400}; // on, off, ... (ms)

class EffectsLive : public ::testing::Test {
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
    void Commit() { DSPP_OnParamsChanged(&g_app.engine, &g_app.params); }
    void SetStripOn(bool on)
    {
        std::uint32_t& f = g_app.params.strips[0].flags;
        f = on ? (f & ~STRIP_MUTE) : (f | STRIP_MUTE);
        Commit();
    }
    bool up = false;
};

TEST_F(EffectsLive, SineThroughTheSendsComesBackOnA1WithTheEffectsDelayAndLevel)
{
    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    p.K7BUSRoute = 0;
    StripParams& s = p.strips[0];
    // Post-fader sends at full level: the strip's mute switches them.
    s.flags |= STRIP_POSTR | STRIP_POSTD | STRIP_MUTE;
    s.sendD = 10.0f;
    s.sendR = 10.0f;
    p.buses[BUS_A1].retD = 10.0f;
    p.buses[BUS_A1].retR = 10.0f;
    p.fdelay = 1;
    p.freverb = 0;
    MultiTapParams& d = g_app.engine.delay->params;
    d.dry = 0.0f;
    d.tapon[0] = d.tapon[1] = 1;
    d.delay[0] = 0.3f;
    d.delay[1] = 0.5f;
    d.gain[0] = 100.0f;
    d.gain[1] = 50.0f;
    d.pan[0] = -100.0f;
    d.pan[1] = 100.0f;
    d.filtergain[0] = d.filtergain[1] = 0.0f;
    ReverbParams& rv = g_app.engine.reverb->params;
    rv.dry = 0.0f;
    Commit();

    SetName(g_app.host.slots[AUDHOST_SLOT_A1].deviceName, u"Speakers1");
    g_app.host.slots[AUDHOST_SLOT_A1].deviceType = AUDDEV_TYPE_WDM;
    SetName(g_app.host.slots[0].deviceName, u"Monitor of LineIn1");
    g_app.host.slots[0].deviceType = AUDDEV_TYPE_WDM;

    const std::string dir = TEST_BedDir() + "/effects-rec";
    char script[2048];
    snprintf(script, sizeof script,
             "D=%s; rm -rf $D; mkdir -p $D\n"
             "for s in out1 in1; do parec -d $s.monitor --rate=48000 --channels=2 --format=float32le "
             "--latency-msec=20 > $D/$s.raw 2> $D/$s.err & echo $! >> $D/pids; done\n"
             "touch $D/started\n"
             "while [ ! -e $D/stop ]; do sleep 0.1; done\n"
             "for p in $(cat $D/pids); do kill $p; done; wait\n"
             "touch $D/done\n",
             dir.c_str());
    TestScript recJob;
    ASSERT_TRUE(TEST_StartScript("effects-rec", script, &recJob, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/started", 20000));
    for (const char* f : {"out1", "in1"})
        for (int t = 0; t < 20000 && TEST_FileSize(dir + "/" + f + ".raw") <= 0; t += 50)
            Sleep(50);

    ASSERT_EQ(AUDHOST_Start(&g_app, 1), 0) << g_app.host.a1ErrorText;
    ASSERT_EQ(g_app.host.engineRate, 48000);
    EXPECT_EQ(g_app.engine.delay->state, 0x10000001);
    EXPECT_EQ(g_app.engine.reverb->state, 0x10000001);
    for (int t = 0; t < 20000 && std::atomic_ref<uint32_t>(g_app.host.callbackCount).load() < 50; t += 10)
        Sleep(10);
    AudioFifo* ring = g_app.host.slots[0].fifo->ring;
    int waited = 0;
    for (; waited < 20000 && std::atomic_ref<int32_t>(ring->writeIndex).load() == 0; waited += 20)
        Sleep(20);
    ASSERT_LT(waited, 20000);
    Sleep(1000);

    // Delay: the on/off pattern, twice.
    for (int rep = 0; rep < 2; rep++)
        for (int i = 0; i < 8; i++) {
            SetStripOn(i % 2 == 0);
            Sleep(kPattern[i]);
        }
    SetStripOn(false);
    Sleep(1200);
    // Reverb alone: 3 s on, then off.
    p.fdelay = 0;
    p.freverb = 1;
    Commit();
    Sleep(300);
    SetStripOn(true);
    Sleep(3000);
    SetStripOn(false);
    Sleep(1500);
    EXPECT_EQ(AUDHOST_Stop(&g_app), 0);
    TestScript stopJob;
    TEST_StartScript("effects-stop", "touch " + dir + "/stop\n", &stopJob, "/bin/bash");
    ASSERT_TRUE(TEST_WaitForFile(dir + "/done", 20000));

    const TestStereo out = TEST_SplitStereo(TEST_ReadFile(dir + "/out1.raw")),
                     in = TEST_SplitStereo(TEST_ReadFile(dir + "/in1.raw"));
    ASSERT_GT(in.left.size(), 48000u * 5);
    const double inRms = TEST_Rms(in.left, in.left.size() / 2 - 24000, 48000);
    ASSERT_GT(inRms, 0.01);
    const float inPeak = (float)(inRms * std::sqrt(2.0));
    const std::vector<float> eL = TEST_Envelope(out.left, 48), eR = TEST_Envelope(out.right, 48);
    // Gaps under 60 ms (a device that ran short for a moment) do not end a run.
    const std::vector<TestRun> rL = TEST_OnRuns(eL, inPeak, 150, 60), rR = TEST_OnRuns(eR, inPeak * 0.5f, 150, 60);
    // 8 delay runs per channel, then the reverb's 3 s.
    ASSERT_GE(rL.size(), 8u);
    ASSERT_GE(rR.size(), 8u);

    // A device that runs short on a loaded machine leaves a gap in the recording, which
    // shortens a run, lowers its level and shifts what follows. So each figure is the median
    // over the runs (levels over 50 ms windows inside each run).
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    auto level = [&](const std::vector<float>& x, const TestRun& r) {
        std::vector<double> w;
        for (size_t ms = r.start + 30; ms + 50 <= r.end - 20; ms += 50)
            w.push_back(TEST_Rms(x, ms * 48, 2400) / inRms);
        return median(w);
    };
    // Tap levels: the full tap on the left, the half tap on the right; and the lag of each
    // right run's start against the matching left run's: the taps' difference, 200 ms.
    std::vector<double> gainsL, gainsR, lags;
    for (size_t k = 0; k < 8; k++) {
        gainsL.push_back(level(out.left, rL[k]));
        gainsR.push_back(level(out.right, rR[k]));
        // The right run that starts nearest to 200 ms after this left one (runs of the pattern
        // start at least 450 ms apart, so the pairing is unambiguous).
        double nearest = 1e9;
        for (const TestRun& r : rR) {
            const double d = (double)r.start - (double)rL[k].start;
            if (std::fabs(d - 200) < std::fabs(nearest - 200))
                nearest = d;
        }
        lags.push_back(nearest);
    }
    const double gL = median(gainsL), gR = median(gainsR);
    // A gap between a left and a right transition moves that run's lag: the lag is the value
    // most runs agree on (within 3 ms), and at least three runs must agree.
    double lag = 0;
    int agree = 0;
    for (double c : lags) {
        int n = 0;
        for (double l : lags)
            n += std::fabs(l - c) <= 3;
        if (n > agree) {
            agree = n;
            lag = c;
        }
    }
    printf("input rms %.4f; tap 1 (left) gain %.3f (%.2f dB), tap 2 (right) gain %.3f (%.2f dB)\n", inRms, gL,
           20 * std::log10(gL), gR, 20 * std::log10(gR));
    printf("right against left: %.0f ms, %d runs agree (per run:", lag, agree);
    for (double l : lags)
        printf(" %.0f", l);
    printf(")\n");
    EXPECT_NEAR(20 * std::log10(gL), 0.0, 0.5);
    EXPECT_NEAR(20 * std::log10(gR), -6.02, 0.5);
    EXPECT_GE(agree, 3);
    EXPECT_NEAR(lag, 200, 3);

    // Reverb: the last long run on the left; its steady level against the same reverb run
    // here on a sine of the input's level.
    const TestRun& rev = rL.back();
    ASSERT_GT(rev.end - rev.start, 2500u) << "the reverb's run";
    const TestRun steady = {rev.end - 1300, rev.end - 100};
    const double revL = level(out.left, steady), revR = level(out.right, steady);

    ReverbEffect* model = REVDSP_Create();
    ASSERT_EQ(REVDSP_Init(model, 48000, 512), 0);
    model->params.dry = 0.0f;
    ReverbCoefs c{};
    ASSERT_EQ(REVDSP_ComputeParams(model, &c), 0);
    EffectRig rig(512);
    rig.Take(&c);
    std::vector<float> mL, mR;
    for (int n = 0; n < 3 * 48000 / 512; n++) {
        for (int k = 0; k < 512; k++) {
            const double t = (double)(n * 512 + k) / 48000.0;
            rig.L()[k] = rig.R()[k] = (float)(inPeak * std::sin(2 * kPi * 1000 * t));
        }
        rig.Step(model, REVDSP_Process);
        mL.insert(mL.end(), rig.L(), rig.L() + 512);
        mR.insert(mR.end(), rig.R(), rig.R() + 512);
    }
    REVDSP_Destroy(model);
    const double modelL = TEST_Rms(mL, mL.size() - 48000, 48000) / inRms;
    const double modelR = TEST_Rms(mR, mR.size() - 48000, 48000) / inRms;
    printf("reverb steady gain: left %.4f (model %.4f), right %.4f (model %.4f)\n", revL, modelL, revR, modelR);
    EXPECT_NEAR(20 * std::log10(revL / modelL), 0.0, 1.0);
    EXPECT_NEAR(20 * std::log10(revR / modelR), 0.0, 1.0);
    // After the strip goes off the reverb's tail dies out on A1.
    EXPECT_LT(TEST_Rms(out.left, (rev.end + 1000) * 48, 12000), 0.05 * revL * inRms);
}

} // namespace
