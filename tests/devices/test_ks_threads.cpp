// Kernel-streaming render and capture threads against the simulated driver, whose clock
// completes one packet per period: every packet in order, one callback per completed packet,
// a clean stop, and the faults of a real device (a late packet, a short one, a refused
// submission) with the texts the threads leave. The callbacks allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/alloc_count.h"
#include "devices/ks/ks_filter.h"
#include "devices/ks/ks_threads.h"
#include "devices/kswa_stream.h"
#include "ks_sim.h"

#ifdef SDX_POSIX
#include <unistd.h>
#endif


namespace {

const char16_t kPath[] = u"\\\\?\\sim#ks#render";
constexpr int kFrames = 441;
constexpr int kBytes = kFrames * 4;  // 2 channels of 16 bits

struct Calls {
    std::atomic<int> n{0};
    std::atomic<int> wrongFrames{0};
    std::vector<uint8_t> captured;  // reserved before the stream starts
    double phase = 0;
    bool sine = false;
};

// Render: buffer k (from 1) holds the value k in every sample, or a 1 kHz sine.
void RenderFloat(void* user, PlanarBufferSet* set)
{
    Calls* c = static_cast<Calls*>(user);
    const int k = ++c->n;
    if (set->frames != kFrames)
        c->wrongFrames++;
    for (int f = 0; f < set->frames; f++) {
        float v = ((float)k + 0.5f) / 32767.0f;
        if (c->sine) {
            v = (float)(0.5 * std::sin(c->phase));
            c->phase += 2 * 3.14159265358979 * 1000 / 44100;
        }
        set->channel[0][f] = set->channel[1][f] = v;
    }
}

void CaptureRaw(void* user, void* bytes, int32_t n)
{
    Calls* c = static_cast<Calls*>(user);
    c->n++;
    if (n != kBytes)
        c->wrongFrames++;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (c->captured.size() + (size_t)n <= c->captured.capacity())
        c->captured.insert(c->captured.end(), b, b + n);
}

struct KsThreadRig {
    KsSim sim;
    KswaStream* s = nullptr;
    Calls calls;
    std::thread thread;
    std::atomic<uint32_t> exitCode{99};
    std::atomic<bool> ended{false};
    bool released = false;

    explicit KsThreadRig(bool capture)
    {
        SimPin pin;
        pin.dataFlow = capture ? KSV_DATAFLOW_OUT : KSV_DATAFLOW_IN;
        sim.AddFilter(kPath).pins = {pin};
        sim.Install();
        sim.streaming.periodMs = 2;
        sim.streaming.sink.reserve(1 << 22);
        calls.captured.reserve(1 << 22);
        AudioDeviceDesc e;
        std::memset(&e, 0, sizeof e);
        e.type = AUDDEV_TYPE_KS;
        std::memcpy(e.longWideName, kPath, sizeof kPath);
        s = KSWA_NewStream();
        s->device = e;
        AudioStreamRequest& r = s->request;
        r.sampleRate = 44100;
        r.channels = 2;
        r.bitsPerSample = 16;
        r.framesPerBuffer = kFrames;
        r.bufferCount = 5;
        r.preQueued = 4;
        r.userData = &calls;
        if (capture)
            r.rawCallback = CaptureRaw;
        else
            r.floatCallback = RenderFloat;
        KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, &r, -1, 0);
        started = KSWA_KS_Start(s, &e, capture ? 1 : 0) == 0 && KSWA_KS_AllocPackets(s, capture ? 1 : 0) == 0 &&
                  KSWA_AllocFloatChannels(s) == 0;
    }
    void Run(bool capture)
    {
        s->running.store(1);
        thread = std::thread([this, capture] {
            exitCode = capture ? KSWA_KSCaptureThread(s) : KSWA_KSRenderThread(s);
            ended = true;
        });
    }
    // Up to 60 s for n completions; the failure names how far the device got.
    ::testing::AssertionResult WaitCompletions(int n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sim.Completions() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int got = sim.Completions();
        if (got >= n)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the device completed " << got << " of " << n
                                             << " packets in 60 s (thread ended: " << ended.load() << ")";
    }
    // Joins the stream thread once it has ended. A thread that does not end within 60 s leaves
    // nothing safe to free, so the program stops with a message instead of hanging.
    void Join()
    {
        if (!thread.joinable())
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!ended.load()) {
            std::fprintf(stderr, "the stream thread did not end within 60 s of its stop flag\n");
            std::fflush(nullptr);
            std::_Exit(3);
        }
        thread.join();
    }
    void Stop()
    {
        s->stop.store(1);
        Join();
    }
    void Release()
    {
        Stop();
        KSWA_KS_Release(s);
        released = true;
    }
    std::string Text()
    {
        std::string t;
        for (const char16_t* p = KSWA_GetErrorTextW(s); p && *p; p++)
            t += (char)*p;
        return t;
    }
    ~KsThreadRig()
    {
        if (!released)
            Release();
        KSWA_FreeFloatChannels(s);
        KSWA_FreeStream(s);
    }
    bool started = false;
};

int16_t SinkSample(KsSim& sim, size_t packet, size_t frame)
{
    int16_t v;
    std::memcpy(&v, &sim.streaming.sink[packet * kBytes + frame * 4], 2);
    return v;
}

TEST(KsThreads, RenderSendsEveryPacketInOrderOneCallbackPerCompletion)
{
    KsThreadRig rig(false);
    ASSERT_TRUE(rig.started) << rig.Text();
    EXPECT_EQ(rig.s->request.bufferCount, 3);
    EXPECT_EQ(rig.s->request.preQueued, 2);
    rig.Run(false);
    ASSERT_TRUE(rig.WaitCompletions(10));
        TEST_CountAllocations(true);
    ASSERT_TRUE(rig.WaitCompletions(80));
    TEST_CountAllocations(false);
    rig.Stop();
    EXPECT_EQ(rig.exitCode.load(), 0u);
    EXPECT_EQ(TEST_Allocations(), 0) << "the render loop allocated";
    std::lock_guard<std::mutex> l(rig.sim.Lock());
    const SimStreaming& st = rig.sim.streaming;
    // Two silent packets, then buffer 1, 2, 3 ... in the order the callbacks made them.
    const size_t packets = st.sink.size() / kBytes;
    ASSERT_GE(packets, 80u);
    for (size_t p = 0; p < packets; p++) {
        const int16_t want = p < 2 ? 0 : (int16_t)(p - 1);
        ASSERT_EQ(SinkSample(rig.sim, p, 0), want) << p;
        ASSERT_EQ(SinkSample(rig.sim, p, kFrames - 1), want) << p;
    }
    // Each completion was answered by one callback and one submission; three were out.
    EXPECT_EQ(rig.calls.n.load(), st.submissions - 2);
    EXPECT_LE(st.submissions - st.completions, 3);
    EXPECT_EQ(st.maxOutstanding, 3);
    EXPECT_EQ(rig.calls.wrongFrames.load(), 0);
    EXPECT_EQ(rig.sim.pinStates, (std::vector<int32_t>{KSV_STATE_RUN, KSV_STATE_STOP}));
}

TEST(KsThreads, CaptureDeliversTheSourceInOrderAndAShortPacketWhole)
{
    KsThreadRig rig(true);
    ASSERT_TRUE(rig.started) << rig.Text();
    std::vector<uint8_t> source(200 * kBytes);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = (uint8_t)(i * 7 + (i >> 9));
    {
        std::lock_guard<std::mutex> l(rig.sim.Lock());
        rig.sim.streaming.source = source;
        rig.sim.streaming.shortAt = 6;
        rig.sim.streaming.shortBytes = 100;
    }
    rig.Run(true);
    ASSERT_TRUE(rig.WaitCompletions(10));
        TEST_CountAllocations(true);
    ASSERT_TRUE(rig.WaitCompletions(60));
    TEST_CountAllocations(false);
    rig.Stop();
    EXPECT_EQ(rig.exitCode.load(), 0u);
    EXPECT_EQ(TEST_Allocations(), 0) << "the capture loop allocated";
    const std::vector<uint8_t>& got = rig.calls.captured;
    ASSERT_GE(got.size(), (size_t)50 * kBytes);
    EXPECT_EQ(rig.calls.wrongFrames.load(), 0);  // every packet handed on whole
    // Packets 0..5 are the source as it came; packet 6 took only 100 new bytes (its tail is
    // what the packet held before); from packet 7 on the source continues 100 bytes on.
    EXPECT_EQ(0, std::memcmp(got.data(), source.data(), 6 * kBytes));
    EXPECT_EQ(0, std::memcmp(got.data() + 6 * kBytes, source.data() + 6 * kBytes, 100));
    EXPECT_EQ(0, std::memcmp(got.data() + 6 * kBytes + 100, source.data() + 3 * kBytes + 100, kBytes - 100));
    const size_t rest = got.size() / kBytes - 7;
    EXPECT_EQ(0, std::memcmp(got.data() + 7 * kBytes, source.data() + 6 * kBytes + 100, rest * kBytes));
    std::lock_guard<std::mutex> l(rig.sim.Lock());
    EXPECT_LE(rig.sim.streaming.maxOutstanding, 2);  // two reads out, one packet in hand
}

TEST(KsThreads, RefusedSubmissionEndsTheThreadWithItsText)
{
    for (bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "capture" : "render");
        KsThreadRig rig(capture);
        ASSERT_TRUE(rig.started);
        rig.sim.streaming.refuseFrom = 12;
        rig.Run(capture);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!rig.s->stop.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(rig.s->stop.load(), 1) << "the refused submission did not set the stop flag within 60 s";
        rig.Join();
        EXPECT_EQ(rig.exitCode.load(), 0u);
        EXPECT_EQ(rig.Text(), capture ? "KSWA_KSCaptureThread: KSFilter_ReadData returns error -2147467259 (0x80004005)"
                                      : "KSWA_KSRenderThread: KSFilter_WriteData returns error -2147467259 (0x80004005)");
        // The stream stays open, silent, until it is closed.
        EXPECT_EQ(KSWA_IsRunning(rig.s), 1);
        EXPECT_EQ(rig.sim.pinStates.back(), KSV_STATE_STOP);
    }
}

TEST(KsThreads, LatePacketIsWaitedForAndTheStreamGoesOnInOrder)
{
    KsThreadRig rig(false);
    ASSERT_TRUE(rig.started);
    rig.sim.streaming.lateAt = 5;
    rig.sim.streaming.lateMs = 2300;  // two full waits time out before it comes
    rig.Run(false);
    ASSERT_TRUE(rig.WaitCompletions(20));
    rig.Stop();
    std::lock_guard<std::mutex> l(rig.sim.Lock());
    const size_t packets = rig.sim.streaming.sink.size() / kBytes;
    for (size_t p = 2; p < packets; p++)
        ASSERT_EQ(SinkSample(rig.sim, p, 0), (int16_t)(p - 1)) << p;
    EXPECT_EQ(rig.calls.n.load(), rig.sim.streaming.submissions - 2);
    EXPECT_EQ(rig.s->errorText[0], 0);
}

// A stopped stream still has packets out with the device; the release takes them back from
// the pin before their buffers and events go.
TEST(KsThreads, ReleaseTakesThePacketsBackBeforeFreeingThem)
{
    for (bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "capture" : "render");
        KsThreadRig rig(capture);
        ASSERT_TRUE(rig.started) << rig.Text();
        rig.Run(capture);
        ASSERT_TRUE(rig.WaitCompletions(3));
        {
            std::lock_guard<std::mutex> l(rig.sim.Lock());
            rig.sim.streaming.hold = true;
        }
        // The thread hands every completed packet back; then two are out with the device.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rig.sim.Outstanding() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(rig.sim.Outstanding(), 2) << "the thread did not hand the packets back within 60 s";
        rig.Stop();
        ASSERT_GE(rig.sim.Outstanding(), 2);
        rig.Release();
        EXPECT_EQ(rig.sim.Outstanding(), 0);
        std::lock_guard<std::mutex> l(rig.sim.Lock());
        EXPECT_EQ(rig.sim.streaming.eventsClosedWhileLent, 0);
    }
}

TEST(KsThreads, WithoutAFilterTheThreadsEndAtOnce)
{
    KswaStream* s = KSWA_NewStream();
    EXPECT_EQ(KSWA_KSRenderThread(s), (uint32_t)-1);
    EXPECT_EQ(KSWA_KSCaptureThread(s), (uint32_t)-1);
    EXPECT_EQ(KSFilter_WriteData(s, 0), -1);
    KSWA_FreeStream(s);
}

#ifdef SDX_POSIX
// The render sink as a WAV file, read by sox: a 1 kHz sine at the stream's rate.
TEST(KsThreads, RenderedSineReadBackBySox)
{
    if (std::system("sox --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    KsThreadRig rig(false);
    ASSERT_TRUE(rig.started);
    rig.calls.sine = true;
    rig.Run(false);
    ASSERT_TRUE(rig.WaitCompletions(120));
    rig.Stop();
    const std::string wav = "/tmp/ks-sink-" + std::to_string((long)getpid()) + ".wav";
    ASSERT_TRUE(rig.sim.WriteSinkWav(wav, 44100, 2, 16));
    FILE* p = popen(("sox " + wav + " -n trim 0.05 remix 1 stat 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string stat;
    char line[256];
    while (std::fgets(line, sizeof line, p))
        stat += line;
    pclose(p);
    std::remove(wav.c_str());
    const size_t at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_NEAR(std::atof(stat.c_str() + at + 18), 1000.0, 10.0) << stat;
}
#endif

}  // namespace
