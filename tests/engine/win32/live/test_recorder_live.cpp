// The recorder in a running engine on the test bed: the 1 kHz sine captured from the monitor
// of LineIn1 runs through strip 1 to bus A1, the recorder writes bus A1 into a broadcast-wave
// file, and sox on the host measures its frequency and level against the captured input.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_context.h"
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "devices/kswa_stream.h"
#include "engine/dsp_params.h"
#include "engine/fifo/audio_fifo.h"
#include "engine/fifo/fifo_conceal.h"
#include "engine/recorder.h"
#include "settings/engine_options.h"
#include "tests/common/recording_measure.h"
#include "tests/common/win32/host_shell.h"

namespace {

// Runs a whole engine on the bed's devices, records about five seconds of A1 while parec captures
// the same input, and compares the two results. The order matters: the capture runs before the
// engine starts, audio must be flowing before the record button is pressed, and the recorder's
// file must be closed before the engine is freed. Host scripts and the test signal each other
// through marker files in one directory. The engine state is global because the conditions given
// to WaitFor cannot capture locals.
AppContext g_app;

// Copies up to and including the terminator without a length check, so the field must have room
// for the text plus one.
void SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text[i]; i++) field[i] = text[i];
    field[i] = 0;
}

// Takes a plain function pointer, so a lambda passed here must capture nothing. The timeout counts
// the sleeps, not the time spent in condition, and a last check follows the final sleep.
bool WaitFor(bool (*condition)(), int timeoutMs)
{
    for (int t = 0; t < timeoutMs; t += 10) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

TEST(RecorderLive, BusA1RecordingHoldsTheInputSineAtItsLevel)
{
    if (TEST_BedDir().empty()) GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
    std::memset(static_cast<void*>(&g_app), 0, sizeof g_app);
    ASSERT_EQ(ENGINE_Init(&g_app.engine), 0);
    EOPT_SetDefaults(&g_engineOptions);
    g_engineOptions.preferredSR = 48000;
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
    AUDHOST_ResetDeviceSlots(&g_app);

    DeviceSlot& out = g_app.host.slots[AUDHOST_SLOT_A1];
    DeviceSlot& in = g_app.host.slots[0];
    SetName(out.deviceName, u"Speakers1");
    out.deviceType = AUDDEV_TYPE_WDM;
    SetName(in.deviceName, u"Monitor of LineIn1");
    in.deviceType = AUDDEV_TYPE_WDM;
    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    // Takes all strips off the buses first, so that after the next step strip 1 is the one strip
    // feeding A1 and the level measured is its own.
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    p.strips[0].flags |= STRIP_BUSA;
    // A gain of -6 dB is a factor of 10^(-6/20) = 0.501, the ratio the last check looks for
    // between recording and input.
    p.strips[0].dblevel = -6.0f;
    for (float& l : p.strips[0].layer) l = -6.0f;
    p.K7BUSRoute = 0;
    DSPP_OnParamsChanged(&g_app.engine, &p);

    const std::string dir = TEST_BedDir() + "/recorder-live";
    const std::string winDir = TEST_WindowsPath(dir);
    std::u16string folder(winDir.begin(), winDir.end());
    RECORDER_DefaultOptions();
    RecorderOptions o = g_recorderOptions;
    // Zeroing the field first leaves the copied path terminated, as long as it is shorter than the
    // field.
    std::memset(o.directory, 0, sizeof o.directory);
    for (size_t i = 0; i < folder.size(); i++) o.directory[i] = folder[i];
    o.fileType = AUDFILE_TYPE_BWF;
    o.bitDepthCode = 3;
    o.channels = 2;
    o.mode = RECMODE_BUS;
    o.arm = 1u << 16;
    o.targetRate = 44100;  // converted on the way
    std::strcpy(o.bwfDescription, "live take");
    RECORDER_SetOptions(nullptr, &o);

    // The input as the test bed plays it, for the level to compare with.
    char script[1024];
    // The script touches done after parec has been killed and waited for, so once that marker
    // exists in1.raw no longer grows.
    std::snprintf(script, sizeof script,
                  "D=%s; rm -rf $D; mkdir -p $D\n"
                  "parec -d in1.monitor --rate=48000 --channels=2 --format=float32le --latency-msec=20 > $D/in1.raw &\n"
                  "P=$!; touch $D/started\n"
                  "while [ ! -e $D/stop ]; do sleep 0.1; done\nkill $P; wait; touch $D/done\n",
                  dir.c_str());
    TestScript rec;
    ASSERT_TRUE(TEST_StartScript("recorder-live", script, &rec, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/started", 20000));

    ASSERT_EQ(AUDHOST_Start(&g_app, 1), 0) << g_app.host.a1ErrorText;
    TapeRecorder* recorder = g_app.engine.recorder;
    ASSERT_NE(nullptr, recorder);
    // Fifty callbacks show that the engine runs; the ring's write index moving off zero shows that
    // the input delivers too. Both are plain integers changed by other threads, hence the
    // atomic_ref reads.
    ASSERT_TRUE(WaitFor([] { return std::atomic_ref<uint32_t>(g_app.host.callbackCount).load() >= 50; }, 20000));
    ASSERT_TRUE(WaitFor([] {
        AudioFifo* ring = g_app.host.slots[0].fifo ? g_app.host.slots[0].fifo->ring : nullptr;
        return ring && std::atomic_ref<int32_t>(ring->writeIndex).load() != 0;
    }, 20000));
    Sleep(1000);

    RECORDER_RecordButton(recorder);
    ASSERT_TRUE(WaitFor([] { return RECORDER_FilesOpen(g_app.engine.recorder) == 1; }, 10000)) << recorder->errorText;
    Sleep(5000);
    EXPECT_EQ(0, RECORDER_StopButton(recorder));
    // The stop button's return does not mean the file is finished; the open count falling to zero
    // does, and sox needs a complete file.
    ASSERT_TRUE(WaitFor([] { return RECORDER_FilesOpen(g_app.engine.recorder) == 0; }, 20000));
    EXPECT_EQ(0u, RECORDER_GetState(recorder) & RECSTATE_ERROR) << recorder->errorText;
    // Read while the engine still exists, since the recorder is reached through it and ENGINE_Free
    // comes next.
    const int64_t fed = recorder->framesRecorded;
    const std::u16string path(recorder->options.currentPath);
    EXPECT_EQ(0, AUDHOST_Stop(&g_app));
    ENGINE_Free(&g_app.engine);
    AUDDEV_Exit();
    EOPT_SetDefaults(&g_engineOptions);

    TestScript stop;
    TEST_StartScript("recorder-live-stop", "touch " + dir + "/stop\n", &stop, "/bin/bash");
    ASSERT_TRUE(TEST_WaitForFile(dir + "/done", 20000));
    TestStereo input = TEST_SplitStereo(TEST_ReadFile(dir + "/in1.raw"));
    ASSERT_GT(input.left.size(), 48000u * 4);
    // One second from the middle of the capture, away from its start and end. The size check above
    // keeps the start index from going below zero.
    const double inRms = TEST_Rms(input.left, input.left.size() / 2 - 24000, 48000);
    // Rules out a silent input, which would make the ratio in dB below meaningless.
    ASSERT_GT(inRms, 0.01);

    // sox on the host: the length, the rate, and the level and frequency of the middle second
    // (the recording starts and ends on whatever the sine was doing).
    TestScript measure;
    const std::string measured = dir + "/measure.txt";
    // sox prints its stat figures on stderr, hence 2>>. The measured marker is touched whether or
    // not sox succeeds, so a failure shows up as missing values.
    ASSERT_TRUE(TEST_StartScript("recorder-live-sox",
                                 "cd " + dir + "; f=$(ls *.wav | head -1); sox --i \"$f\" > " + measured +
                                     "; sox \"$f\" -n trim 2 1 remix 1 stat 2>> " + measured + "; touch " + dir + "/measured\n",
                                 &measure, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/measured", 30000));
    const std::string m = TEST_ReadFile(measured);
    std::printf("%s", m.c_str());
    // Returns the number after the first colon that follows the key, or -1 if the key is absent.
    // The keys must match sox's spacing exactly, inner blanks included.
    auto value = [&](const char* key) {
        size_t at = m.find(key);
        return at == std::string::npos ? -1.0 : std::atof(m.c_str() + m.find(':', at) + 1);
    };
    EXPECT_EQ(44100.0, value("Sample Rate"));
    EXPECT_EQ(2.0, value("Channels"));
    // Converts the frame count from 48000 to 44100, with 24000 added to round to nearest: 100
    // frames give 91.875, which becomes 92.
    const int64_t frames = (fed * 44100 + 24000) / 48000;
    // The leading equals sign keeps a longer number that ends in the same digits from matching.
    EXPECT_NE(std::string::npos, m.find("= " + std::to_string(frames) + " samples")) << "fed " << fed;
    EXPECT_NEAR(1000.0, value("Rough   frequency"), 10.0);
    const double rms = value("RMS     amplitude");
    std::printf("input rms %.4f, recorded rms %.4f (%.2f dB)\n", inRms, rms, 20 * std::log10(rms / inRms));
    EXPECT_NEAR(-6.0, 20 * std::log10(rms / inRms), 0.5);
}

}  // namespace
