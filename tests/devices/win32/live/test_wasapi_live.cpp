// WASAPI streams on the test bed's PulseAudio null sinks: a sine rendered through
// KSWA_OpenOutput is recorded from the sink's monitor with parec and measured with sox;
// capture from a monitor fed with a 1 kHz sine delivers whole frames of that sine.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <audioclient.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/device_list.h"
#include "devices/kswa_stream.h"
#include "devices/stream_entry.h"
#include "devices/stream_request.h"
#include "devices/win32/wasapi_test_support.h"
#include "settings/engine_options.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class WasapiLive : public ::testing::Test {
protected:
    void SetUp() override {
        if (TEST_BedDir().empty()) GTEST_SKIP() << "needs the test bed (tools/testbed.sh)";
        AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
        up_ = true;
    }
    void TearDown() override {
        if (up_) AUDDEV_Exit();
    }
    bool up_ = false;
};

bool waitFor(const std::atomic<int64_t>& value, int64_t target, int timeoutMs) {
    for (int t = 0; t < timeoutMs && value.load() < target; t += 20) Sleep(20);
    return value.load() >= target;
}

struct SineSource {
    double phase = 0;
    double step = 0;
    std::atomic<int64_t> frames{0};
    std::atomic<int32_t> badBlocks{0};
    int32_t expectedFrames = 0;
};

void renderSine(void* user, PlanarBufferSet* set) {
    SineSource* src = static_cast<SineSource*>(user);
    if (set->frames != src->expectedFrames) src->badBlocks.fetch_add(1);
    for (int32_t f = 0; f < set->frames; ++f) {
        float v = (float)(0.5 * std::sin(src->phase));
        src->phase += src->step;
        if (src->phase > 2 * kPi) src->phase -= 2 * kPi;
        for (int32_t c = 0; c < set->channels; ++c) {
            if (set->channel[c]) set->channel[c][f] = v;
        }
    }
    src->frames.fetch_add(set->frames);
}

struct Measure {
    double frequency = 0;
    double rms = 0;
    double seconds = 0;
    int zeroRuns = 0;
    int32_t sharedMode = -1;
    bool exclusiveAllowed = false;
};

// Renders 5 s of a 1 kHz sine to Speakers1 while parec records its monitor, then measures
// the part of the recording that holds the sine.
void renderAndMeasure(int32_t engineMode, int32_t bits, Measure* m) {
    static int recording = 0;
    const std::string dir = TEST_BedDir() + "/wasapi-rec-" + std::to_string(++recording);
    char script[2048];
    snprintf(script, sizeof(script),
             "D=%s; rm -rf $D; mkdir -p $D\n"
             "parec -d out1.monitor --rate=48000 --channels=2 --format=float32le --latency-msec=100 > $D/rec.raw "
             "2> $D/parec.err &\nP=$!\n"
             "touch $D/started\n"
             "while [ ! -e $D/stop ]; do sleep 0.1; done\n"
             "kill $P; wait $P\n"
             "touch $D/done\n",
             dir.c_str());
    TestScript recJob;
    ASSERT_TRUE(TEST_StartScript("wasapi-rec", script, &recJob, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/started", 20000));
    // The monitor delivers silence as soon as parec is connected.
    for (int t = 0; t < 20000 && TEST_FileSize(dir + "/rec.raw") <= 0; t += 50) Sleep(50);
    ASSERT_GT(TEST_FileSize(dir + "/rec.raw"), 0);

    AudioDeviceDesc entry = TEST_WdmEntryByName("Speakers1", 0);
    ASSERT_GE(entry.id, 0);
    g_engineOptions.EngineMode = engineMode;

    AudioStreamRequest req{};
    req.sampleRate = 48000;
    req.channels = 2;
    req.bitsPerSample = bits;
    req.framesPerBuffer = 512;
    req.bufferCount = 4;
    req.preQueued = 2;
    int32_t exact = -1;
    m->exclusiveAllowed = TEST_ExclusiveAllowed(entry, 0);
    KSWA_ProbeOutput(&entry, &req, &exact);
    EXPECT_EQ(req.sampleRate, 48000);

    const int32_t threadsBefore = TEST_ProcessThreadCount();
    SineSource src;
    src.step = 2 * kPi * 1000.0 / req.sampleRate;
    req.framesPerBuffer = req.deviceFrames;
    src.expectedFrames = req.framesPerBuffer;
    req.floatCallback = renderSine;
    req.userData = &src;
    KswaStream* s = KSWA_OpenOutput(&entry, &req);
    ASSERT_NE(s, nullptr);
    std::string text(s->errorText);
    EXPECT_EQ(KSWA_IsRunning(s), 1) << text;
    // A little more than 5 s is made, so that 5 s have played when the stream stops.
    EXPECT_TRUE(waitFor(src.frames, 5 * (int64_t)req.sampleRate + req.sampleRate / 2, 60000)) << src.frames.load();
    EXPECT_EQ(KSWA_IsRunning(s), 1) << s->errorText;
    { UINT32 bf = 0; REFERENCE_TIME d = 0, mn = 0; static_cast<IAudioClient*>(s->audioClient)->GetBufferSize(&bf);
      static_cast<IAudioClient*>(s->audioClient)->GetDevicePeriod(&d, &mn); printf("buffer %u period %lld min %lld\n", bf, (long long)d, (long long)mn); }
    printf("mode 0x%x: %i Hz %i bits, block %i, shared %i, format %i, errors %i\n", engineMode, req.sampleRate,
           req.bitsPerSample, req.deviceFrames, req.sharedMode, req.sampleFormat, s->errorCount.load());
    m->sharedMode = req.sharedMode;
    // A block is asked for only when the buffer has room for it.
    EXPECT_EQ(s->errorCount.load(), 0);
    EXPECT_EQ(KSWA_CloseOutput(s), 0);
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore);
    EXPECT_EQ(src.badBlocks.load(), 0);

    // Let the recorder catch the tail, then stop it.
    Sleep(500);
    TestScript stopJob;
    TEST_StartScript("wasapi-stop", "touch " + dir + "/stop\n", &stopJob, "/bin/bash");
    ASSERT_TRUE(TEST_WaitForFile(dir + "/done", 20000));
    std::string raw = TEST_ReadFile(dir + "/rec.raw");
    size_t n = raw.size() / 8;
    if (n < 48000u * 5) {
        printf("recording holds only %zu frames\n", n);
        return;
    }
    std::vector<float> left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
        memcpy(&left[i], raw.data() + i * 8, 4);
        memcpy(&right[i], raw.data() + i * 8 + 4, 4);
    }
    size_t first = 0, last = n;
    while (first < n && std::fabs(left[first]) < 0.01f) ++first;
    while (last > first && std::fabs(left[last - 1]) < 0.01f) --last;
    if (first >= last) {
        printf("recording holds no sine\n");
        return;
    }
    // Runs of digital silence inside the sine are gaps: the device ran out of samples.
    int run = 0;
    for (size_t i = first; i < last; ++i) {
        if (left[i] == 0.0f && right[i] == 0.0f) {
            if (++run == 16) ++m->zeroRuns;
        } else {
            if (run >= 16) printf("gap of %i at %.3f s\n", run, (double)(i - run - first) / 48000.0);
            run = 0;
        }
    }
    m->seconds = (double)(last - first) / 48000.0;

    // Frequency and level of the sine part, measured by sox.
    snprintf(script, sizeof(script),
             "D=%s\n"
             "sox -t raw -r 48000 -c 2 -e floating-point -b 32 $D/rec.raw -n remix 1 trim %zus %zus stat "
             "2> $D/stat.txt\n"
             "touch $D/stat.done\n",
             dir.c_str(), first + 4800, (last - first) - 9600);
    TestScript statJob;
    ASSERT_TRUE(TEST_StartScript("wasapi-stat", script, &statJob, "/bin/bash"));
    ASSERT_TRUE(TEST_WaitForFile(dir + "/stat.done", 30000));
    std::string stat = TEST_ReadFile(dir + "/stat.txt");
    auto field = [&](const char* name) {
        size_t p = stat.find(name);
        if (p == std::string::npos) return -1.0;
        p = stat.find(':', p);
        return atof(stat.c_str() + p + 1);
    };
    m->frequency = field("Rough   frequency");
    m->rms = field("RMS     amplitude");
    if (m->frequency <= 0) printf("sox said: %s\n", stat.c_str());
}

}  // namespace

TEST_F(WasapiLive, RendersSineInSharedAndExclusiveMode) {
    const int32_t saved = g_engineOptions.EngineMode;
    struct Case {
        int32_t engineMode;
        int32_t bits;
    } cases[] = {{0x0, 16}, {0x200, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineMode);
        // On a loaded machine the system's own audio threads now and then stall or skip a
        // few milliseconds; one attempt without any gap is required, and no attempt may show
        // gaps all along (a stream that runs dry every period).
        int clean = 0;
        Measure last;
        for (int attempt = 0; attempt < 4 && !clean; ++attempt) {
            Measure m;
            renderAndMeasure(c.engineMode, c.bits, &m);
            if (HasFatalFailure()) {
                g_engineOptions.EngineMode = saved;
                return;
            }
            printf("%.1f Hz, rms %.4f, %.2f s, %i gaps\n", m.frequency, m.rms, m.seconds, m.zeroRuns);
            EXPECT_LT(m.zeroRuns, 5);
            // Exclusive mode where the endpoint allows it, else the shared fall-back.
            EXPECT_EQ(m.sharedMode, (c.engineMode & ENGINEMODE_RENDER_EXCLUSIVE) && m.exclusiveAllowed ? 0 : 1);
            clean = std::fabs(m.frequency - 1000.0) <= 10.0 && std::fabs(m.rms - 0.5 / std::sqrt(2.0)) <= 0.02 &&
                    m.seconds >= 4.0 && m.zeroRuns == 0;
            last = m;
        }
        if (!clean) {
            EXPECT_NEAR(last.frequency, 1000.0, 10.0);
            EXPECT_NEAR(last.rms, 0.5 / std::sqrt(2.0), 0.02);
            EXPECT_GE(last.seconds, 4.0);
            EXPECT_EQ(last.zeroRuns, 0);
        }
    }
    g_engineOptions.EngineMode = saved;
}

namespace {

struct CaptureSink {
    std::vector<int16_t> samples;  // interleaved 16-bit frames, preallocated
    std::atomic<int64_t> frames{0};
    std::atomic<int32_t> partial{0};
    std::atomic<int32_t> callbacks{0};
    int32_t blockAlign = 4;
    int32_t channels = 2;
    std::atomic<DWORD> firstTick{0};
};

void captureRaw(void* user, void* bytes, int32_t count) {
    CaptureSink* sink = static_cast<CaptureSink*>(user);
    if (sink->callbacks.fetch_add(1) == 0) sink->firstTick = GetTickCount();
    if (count % sink->blockAlign != 0) sink->partial.fetch_add(1);
    int64_t at = sink->frames.load();
    int64_t n = count / sink->blockAlign;
    if ((at + n) * sink->channels <= (int64_t)sink->samples.size()) {
        memcpy(sink->samples.data() + at * sink->channels, bytes, (size_t)n * sink->blockAlign);
    }
    sink->frames.store(at + n);
}

}  // namespace

TEST_F(WasapiLive, CapturesTheSineFromAMonitor) {
    const int32_t saved = g_engineOptions.EngineMode;
    const int32_t modes[] = {0x200, 0x201};  // polled, then event-driven (fast mode)
    AudioDeviceDesc entry = TEST_WdmEntryByName("Monitor of LineIn1", 1);
    ASSERT_GE(entry.id, 0);
    {
        // The system starts its own audio threads at the first capture; count after them.
        AudioStreamRequest warm{};
        warm.sampleRate = 48000;
        warm.channels = 2;
        warm.bitsPerSample = 16;
        warm.framesPerBuffer = 512;
        EXPECT_EQ(KSWA_CloseInput(KSWA_OpenInput(&entry, &warm)), 0);
    }
    for (int32_t mode : modes) {
        SCOPED_TRACE(mode);
        g_engineOptions.EngineMode = mode;
        const int32_t threadsBefore = TEST_ProcessThreadCount();
        AudioStreamRequest req{};
        req.sampleRate = 48000;
        req.channels = 2;
        req.bitsPerSample = 16;
        req.framesPerBuffer = 512;
        req.bufferCount = 4;
        req.preQueued = 2;
        CaptureSink sink;
        sink.samples.resize(48000 * 2 * 8);
        req.rawCallback = captureRaw;
        req.userData = &sink;
        KswaStream* s = KSWA_OpenInput(&entry, &req);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(KSWA_IsRunning(s), 1) << s->errorText;
        ASSERT_EQ(req.bitsPerSample, 16);
        sink.blockAlign = req.channels * 2;
        sink.channels = req.channels;
        // Capture starts some time after the stream; wait for three seconds of frames.
        DWORD start = GetTickCount();
        EXPECT_TRUE(waitFor(sink.frames, 3 * 48000, 60000)) << sink.frames.load();
        DWORD elapsed = GetTickCount() - start;
        DWORD flowing = GetTickCount() - sink.firstTick.load();
        EXPECT_EQ(KSWA_CloseInput(s), 0);
        EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore);
        printf("mode 0x%x: %lld frames in %lu ms (%lu ms after the first), %d callbacks, block %d\n", mode,
               (long long)sink.frames.load(), (unsigned long)elapsed, (unsigned long)flowing, sink.callbacks.load(),
               req.deviceFrames);
        EXPECT_EQ(sink.partial.load(), 0);

        // The last two seconds hold the 1 kHz sine: 48 frames a cycle at 48 kHz.
        int64_t total = sink.frames.load();
        if ((total + 0) * sink.channels > (int64_t)sink.samples.size()) total = sink.samples.size() / sink.channels;
        ASSERT_GE(total, 3 * 48000);
        int64_t from = total - 2 * 48000;
        int crossings = 0;
        double energy = 0;
        for (int64_t f = from + 1; f < total; ++f) {
            int16_t a = sink.samples[(f - 1) * sink.channels], b = sink.samples[f * sink.channels];
            if (a < 0 && b >= 0) ++crossings;
            energy += (double)b * b;
        }
        EXPECT_NEAR(crossings / 2.0, 1000.0, 10.0);
        EXPECT_GT(std::sqrt(energy / (total - from)) / 32768.0, 0.05);
    }
    g_engineOptions.EngineMode = saved;
}
