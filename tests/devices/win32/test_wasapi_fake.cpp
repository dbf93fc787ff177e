// WASAPI negotiation, buffer sizes, failure texts and the capture table, driven through the
// stream entry points against a scripted endpoint (Wine accepts formats Windows refuses, so
// the refusals come from the script).
#include <gtest/gtest.h>

#include <windows.h>
#include <audioclient.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_desc.h"
#include "devices/kswa_stream.h"
#include "devices/stream_entry.h"
#include "devices/stream_request.h"
#include "devices/wasapi/win32/wasapi.h"
#include "devices/win32/fake_audio_client.h"
#include "devices/win32/wasapi_test_support.h"
#include "settings/engine_options.h"

namespace {

// Starts from a zeroed entry and sets just the id and type. Id 0 is found by the scripted endpoint
// list, while id -1 is used below as an endpoint that cannot be found.
AudioDeviceDesc wdmEntry(int32_t id = 0) {
    AudioDeviceDesc e{};
    e.id = id;
    e.type = AUDDEV_TYPE_WDM;
    return e;
}

// Fields not set here stay zero, so a stream has no callback and no user data unless the test adds
// them. The four buffers matter to shared render, which asks for 4 x 512 = 2048 frames.
AudioStreamRequest request(int32_t rate, int32_t bits, int32_t frames, int32_t channels = 2) {
    AudioStreamRequest r{};
    r.sampleRate = rate;
    r.channels = channels;
    r.bitsPerSample = bits;
    r.framesPerBuffer = frames;
    r.bufferCount = 4;
    r.preQueued = 2;
    return r;
}

// Accepts null so that it can be streamed into a failure message without checking the stream
// first.
std::string textOf(KswaStream* s) {
    return s ? std::string(s->errorText) : std::string("(null)");
}

// Polls every 5 ms and checks once more after the last sleep. The limit counts the requested
// sleeps, so the real wait can be longer. Once the condition has returned true it is not called
// again, which matters when the condition itself closes a stream.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    for (int t = 0; t < timeoutMs; t += 5) {
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

class WasapiFake : public ::testing::Test {
protected:
    // The script has to be in place before anything opens a device. The failed open of endpoint
    // -1, its close and the handle count then run once here, so whatever they create on first use
    // already exists when a test takes its baseline counts.
    void SetUp() override {
        CoInitialize(nullptr);
        saved_ = g_engineOptions.EngineMode;
        FAKE_UseScript(&script_);
        // The test framework starts a watcher thread at the first trace; start it here so
        // that the thread counts below see only the streams' threads.
        { SCOPED_TRACE("warm-up"); }
        AudioDeviceDesc none{};
        none.id = -1;
        none.type = AUDDEV_TYPE_WDM;
        AudioStreamRequest r{};
        KSWA_CloseOutput(KSWA_OpenOutput(&none, &r));
        TEST_ProcessHandleCount();
    }
    // The engine mode is global to the process, so the value from SetUp goes back for the next
    // test. The object count is checked after the test body, so a test must have closed its
    // streams by the time it returns.
    void TearDown() override {
        FAKE_UseScript(nullptr);
        g_engineOptions.EngineMode = saved_;
        EXPECT_EQ(script_.liveObjects.load(), 0) << "COM objects left behind";
        CoUninitialize();
    }
    // Opens a capture stream and waits until the capture thread is held inside its GetBuffer,
    // where it stays until the gate is set.
    void openHeldCapture(HANDLE gate, KswaStream** out) {
        // The gate has to be in the script before the open, because the capture thread may reach
        // GetBuffer before KSWA_OpenInput returns.
        script_.blockGet = gate;
        AudioDeviceDesc e = wdmEntry();
        AudioStreamRequest r = request(48000, 16, 512);
        KswaStream* s = KSWA_OpenInput(&e, &r);
        *out = s;
        // A failed ASSERT only returns from this helper, not from the test. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, and the stream comes back through the out parameter
        // because ASSERT needs a void function.
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(KSWA_IsRunning(s), 1) << textOf(s);
        ASSERT_TRUE(waitUntil([&] { return script_.inGet.load() == 1; }));
    }

    // GoogleTest builds a new fixture for each test, so the script starts fresh there. Tests that
    // loop over a table have to reset results and clear recordings themselves between rows.
    FakeAudioScript script_;
    int32_t saved_ = 0;
};

// What a candidate looked like: mode, rate, container bits, valid bits.
struct Tried {
    int exclusive;
    uint32_t rate;
    int bits;
    int validBits;
    // Lets EXPECT_EQ compare whole vectors of candidates, so order and number count as well as
    // content.
    bool operator==(const Tried& o) const {
        return exclusive == o.exclusive && rate == o.rate && bits == o.bits && validBits == o.validBits;
    }
};

// GoogleTest uses this to print the two lists when they differ, for example "excl 48000/32/24" for
// 24 valid bits in a 32-bit container.
std::ostream& operator<<(std::ostream& os, const Tried& t) {
    return os << (t.exclusive ? "excl " : "shared ") << t.rate << "/" << t.bits << "/" << t.validBits;
}

}  // namespace

// Each row scripts the endpoint's answers and lists the exact sequence of formats the probe must
// try, followed by what it must write back into the request. Changing the order of the fallbacks,
// or adding a step, changes these lists even if the final format stays the same.
TEST_F(WasapiFake, NegotiationLadder) {
    const HRESULT U = AUDCLNT_E_UNSUPPORTED_FORMAT;
    struct Case {
        const char* name;
        int32_t engineMode;
        int32_t rate, bits;
        uint32_t mixRate;
        // Answers one format test. S_OK accepts, S_FALSE comes with a suggestion in the second
        // argument, and failure codes refuse. With null here the first row's request is accepted
        // as it stands.
        std::function<HRESULT(const FakeFormat&, WAVEFORMATEX**)> supports;
        // An adopted closest match still counts as 1. Falling back to the mix rate or to 16 bits
        // gives 0, and so does a failed probe.
        int answer;  // the probe's exact flag
        std::vector<Tried> tried;
        // The expected request after the probe. outShared is 1 for shared and 0 for exclusive; -1
        // marks a row whose probe must fail.
        int32_t outRate, outBits, outFormat, outShared;
    } cases[] = {
        {"shared takes the request", 0, 48000, 16, 48000, nullptr, 1, {{0, 48000, 16, 16}}, 48000, 16, 16, 1},
        {"exclusive refused, shared takes it", 0x200, 48000, 16, 48000,
         [&](const FakeFormat& f, WAVEFORMATEX**) { return f.exclusive ? U : S_OK; }, 1,
         {{1, 48000, 16, 16}, {0, 48000, 16, 16}}, 48000, 16, 16, 1},
        {"24 bits only in a 32-bit container", 0x200, 48000, 24, 48000,
         [&](const FakeFormat& f, WAVEFORMATEX**) { return f.bits == 32 && f.validBits == 24 ? S_OK : U; }, 1,
         {{1, 48000, 24, 24}, {1, 48000, 32, 24}}, 48000, 24, 3, 0},
        {"closest match adopted", 0, 48000, 16, 48000,
         [&](const FakeFormat& f, WAVEFORMATEX** c) {
             // Accepts the suggestion when it comes back for testing. The probe asks for 48000,
             // gets S_FALSE with 44100, tests 44100 and then reports that rate in the request.
             if (f.rate == 44100) return S_OK;
             *c = FAKE_MakeFormat(44100, 16, 16, 2, 3, false);
             return S_FALSE;
         },
         1, {{0, 48000, 16, 16}, {0, 44100, 16, 16}}, 44100, 16, 16, 1},
        {"closest match of 24-in-32", 0, 48000, 16, 48000,
         [&](const FakeFormat& f, WAVEFORMATEX** c) {
             // The suggestion has a 32-bit container with 24 valid bits. The request must end up
             // with the 24 valid bits, not the 32 of the container.
             if (f.bits == 32 && f.validBits == 24) return S_OK;
             *c = FAKE_MakeFormat(48000, 32, 24, 2, 3, true);
             // S_FALSE passes the SUCCEEDED macro, so it has to be told apart from S_OK or the
             // refused format would be taken as accepted.
             return S_FALSE;
         },
         1, {{0, 48000, 16, 16}, {0, 48000, 32, 24}}, 48000, 24, 3, 1},
        {"mix rate when the wanted rate is refused", 0, 48000, 16, 44100,
         [&](const FakeFormat& f, WAVEFORMATEX**) { return f.rate == 44100 ? S_OK : E_FAIL; }, 0,
         {{0, 48000, 16, 16}, {0, 44100, 16, 16}}, 44100, 16, 16, 1},
        {"16 bits when 24 are refused", 0, 48000, 24, 48000,
         [&](const FakeFormat& f, WAVEFORMATEX**) { return f.bits == 16 ? S_OK : E_FAIL; }, 0,
         {{0, 48000, 24, 24}, {0, 48000, 32, 24}, {0, 48000, 16, 16}}, 48000, 16, 16, 1},
        // Refusing everything ends after exclusive and one shared pass instead of flipping
        // between the modes for ever.
        {"everything refused", 0x200, 48000, 16, 48000, [&](const FakeFormat&, WAVEFORMATEX**) { return U; }, 0,
         {{1, 48000, 16, 16}, {0, 48000, 16, 16}, {0, 48000, 16, 16}, {0, 48000, 16, 16}}, 48000, 16, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_engineOptions.EngineMode = c.engineMode;
        script_.mixRate = c.mixRate;
        script_.supports = c.supports;
        // The fake adds to this list on each format test, so leftovers from the previous row would
        // break the comparison.
        script_.tested.clear();
        AudioDeviceDesc e = wdmEntry();
        AudioStreamRequest r = request(c.rate, c.bits, 512);
        // A value the probe does not return, so an untouched output can be recognised. It
        // separates failure from an inexact success, since both return 0.
        int32_t exact = -1;
        EXPECT_EQ(KSWA_ProbeOutput(&e, &r, &exact), c.answer);
        std::vector<Tried> tried;
        for (const FakeFormat& f : script_.tested) tried.push_back({f.exclusive, f.rate, f.bits, f.validBits});
        EXPECT_EQ(tried, c.tried);
        // These three hold for the failed row too. The request helper leaves sampleFormat at zero,
        // so the expected 16 there shows that the probe fills it in even when no format is
        // accepted.
        EXPECT_EQ(r.sampleRate, c.outRate);
        EXPECT_EQ(r.bitsPerSample, c.outBits);
        EXPECT_EQ(r.sampleFormat, c.outFormat);
        if (c.outShared < 0) {
            EXPECT_EQ(exact, -1);  // a failed probe leaves the output alone
        } else {
            EXPECT_EQ(exact, c.answer);
            EXPECT_EQ(r.sharedMode, c.outShared);
        }
    }
}

// A failed open still returns a record: it is not running, carries the reason as text and has to
// be closed like a working one.
TEST_F(WasapiFake, EverythingRefusedFailsTheOpenWithText) {
    g_engineOptions.EngineMode = 0x200;
    script_.supports = [](const FakeFormat&, WAVEFORMATEX**) { return AUDCLNT_E_UNSUPPORTED_FORMAT; };
    AudioDeviceDesc e = wdmEntry();
    AudioStreamRequest r = request(48000, 16, 512);
    KswaStream* s = KSWA_OpenOutput(&e, &r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KSWA_IsRunning(s), 0);
    EXPECT_EQ(textOf(s), "pAudioClient->IsFormatSupported found no format for 48000 Hz, 16 bits");
    EXPECT_EQ(KSWA_CloseOutput(s), 0);
}

// A refused period is retried with the next larger of 256, 512 and 1024 frames. So 128 goes to 256
// and then 512, 300 goes straight to 512 and then 1024, and 1024 has nowhere left to go and fails.
// Other errors are reported after a single Initialize.
TEST_F(WasapiFake, DevicePeriodRetriesAndAlignment) {
    g_engineOptions.EngineMode = 0x200;  // exclusive render: durations as asked
    const HRESULT P = AUDCLNT_E_INVALID_DEVICE_PERIOD;
    struct Case {
        int32_t frames;
        // Answers for successive Initialize calls. When they run out the call succeeds, as in the
        // 300 row, where two refusals are followed by a third attempt that works.
        std::vector<HRESULT> results;
        std::vector<int32_t> askedFrames;  // the durations of the Initialize calls, in frames
        const char* text;                  // empty: the open succeeds
    } cases[] = {
        {128, {P, P, S_OK}, {128, 256, 512}, ""},
        {300, {P, P}, {300, 512, 1024}, ""},
        {1024, {P}, {1024}, "pAudioClient->Initialize return error -2004287456 (0x88890020)"},
        {512, {AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED}, {512},
         "pAudioClient->GetBufferSize return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED -2004287463 (0x88890019)"},
        {512, {E_FAIL}, {512}, "pAudioClient->Initialize return error -2147467259 (0x80004005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        script_.initResults = c.results;
        script_.inits.clear();
        script_.initFlags.clear();
        AudioDeviceDesc e = wdmEntry();
        AudioStreamRequest r = request(48000, 16, c.frames);
        KswaStream* s = KSWA_OpenOutput(&e, &r);
        ASSERT_NE(s, nullptr);
        std::vector<int32_t> asked;
        for (auto& i : script_.inits) {
            EXPECT_TRUE(i.first.exclusive);
            asked.push_back((int32_t)i.second);
        }
        std::vector<int32_t> expected;
        // Durations are in units of 100 ns. MulDiv rounds to nearest and one unit is added: 128
        // frames at 48000 Hz give 26666.67, rounded to 26667, plus 1 = 26668.
        for (int32_t f : c.askedFrames) expected.push_back(MulDiv(10000000, f, 48000) + 1);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(script_.initFlags[0], (DWORD)(AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST));
        EXPECT_EQ(textOf(s), c.text);
        EXPECT_EQ(KSWA_IsRunning(s), c.text[0] ? 0 : 1);
        EXPECT_EQ(KSWA_CloseOutput(s), 0);
    }
}

// Exclusive render takes the larger of buffer and request, capture takes half the buffer, and both
// stop at 2048 frames. For example, a capture buffer of 8192 halves to 4096 and is then cut to
// 2048. Only shared render asks for a longer duration than one block.
TEST_F(WasapiFake, BufferSizeRules) {
    struct Case {
        const char* name;
        int32_t engineMode;
        int capture;
        UINT32 bufferFrames;
        int32_t framesPerBuffer;
        int32_t deviceFrames;
        int32_t askedFrames;  // buffer duration asked for, in frames
    } cases[] = {
        {"exclusive render: the buffer or the request, whichever is larger", 0x200, 0, 480, 512, 512, 512},
        {"exclusive render: a larger buffer", 0x200, 0, 1024, 512, 1024, 512},
        {"exclusive render: at most 2048", 0x200, 0, 4096, 512, 2048, 512},
        {"capture: half the buffer", 0, 1, 960, 512, 480, 512},
        {"capture: at most 2048", 0, 1, 8192, 512, 2048, 512},
        {"capture in fast mode", 0x1, 1, 960, 512, 480, 512},
        // Shared render asks for four blocks and keeps a block that fits beside one period.
        {"shared render: the block fits", 0, 0, 2048, 512, 512, 2048},
        {"shared render: the block shrinks to the room left", 0, 0, 960, 512, 480, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_engineOptions.EngineMode = c.engineMode;
        script_.bufferFrames = c.bufferFrames;
        script_.inits.clear();
        script_.initFlags.clear();
        AudioDeviceDesc e = wdmEntry();
        AudioStreamRequest r = request(48000, 16, c.framesPerBuffer);
        int32_t exact = 0;
        // A probe initialises a client just as an open does, which is why the Initialize
        // recordings can be checked without a stream to close.
        EXPECT_EQ(c.capture ? KSWA_ProbeInput(&e, &r, &exact) : KSWA_ProbeOutput(&e, &r, &exact), 1);
        EXPECT_EQ(r.deviceFrames, c.deviceFrames);
        EXPECT_EQ(r.streamFrames, c.deviceFrames);
        // Two channels of 16 bits make 4 bytes per frame.
        EXPECT_EQ(r.bytesPerBuffer, c.deviceFrames * 4);
        // The block length in milliseconds, rounded to nearest, plus one. 512 frames are 10.67 ms,
        // so the wait is 11 + 1 = 12 ms; 480 frames give 10 + 1 = 11 ms.
        EXPECT_EQ(r.waitMs, MulDiv(1000, c.deviceFrames, 48000) + 1);
        // Has to be an ASSERT, because the next checks index the first element.
        ASSERT_EQ(script_.inits.size(), 1u);
        EXPECT_EQ(script_.inits[0].second, MulDiv(10000000, c.askedFrames, 48000) + 1);
        // Capture outside fast mode is polled: no event, no period.
        const bool events = !c.capture || (c.engineMode & ENGINEMODE_FAST);
        // Polled capture passes no flags at all, so NOPERSIST is absent there as well as the event
        // flag.
        EXPECT_EQ(script_.initFlags[0], events ? (DWORD)(AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST) : 0u);
    }
}

// Each row makes one step of the open fail, so the cleanup is tested from different depths: before
// a client exists, after it has been activated, and after services or events have been requested.
TEST_F(WasapiFake, FailingOpensCarryTheirTextAndLeaveNothingBehind) {
    g_engineOptions.EngineMode = 0x200;
    const int32_t handlesBefore = TEST_ProcessHandleCount();
    const int32_t threadsBefore = TEST_ProcessThreadCount();
    struct Case {
        const char* name;
        int capture;
        int32_t type, id;
        // Null when the device entry alone causes the failure.
        std::function<void(FakeAudioScript&)> script;
        const char* text;
    } cases[] = {
        {"no endpoint", 0, AUDDEV_TYPE_WDM, -1, nullptr, "KSWA_WASAPI_Open failed to find endpoint -1"},
        {"activation", 0, AUDDEV_TYPE_WDM, 0, [](FakeAudioScript& s) { s.activateHr = E_FAIL; },
         "pSelectedDevice->Activate return error -2147467259 (0x80004005)"},
        {"mix format", 1, AUDDEV_TYPE_WDM, 0, [](FakeAudioScript& s) { s.mixHr = E_OUTOFMEMORY; },
         "pAudioClient->GetMixFormat return error -2147024882 (0x8007000E)"},
        {"event handle", 0, AUDDEV_TYPE_WDM, 0, [](FakeAudioScript& s) { s.setEventHr = E_INVALIDARG; },
         "pAudioClient->SetEventHandle return error -2147024809 (0x80070057)"},
        {"render service", 0, AUDDEV_TYPE_WDM, 0, [](FakeAudioScript& s) { s.serviceHr = E_NOINTERFACE; },
         "pAudioClient->GetService return error -2147467262 (0x80004002)"},
        {"capture service", 1, AUDDEV_TYPE_WDM, 0, [](FakeAudioScript& s) { s.serviceHr = E_NOINTERFACE; },
         "pAudioClient->GetService return error -2147467262 (0x80004002)"},
        {"capture start", 1, AUDDEV_TYPE_WDM, 0, [](FakeAudioScript& s) { s.startHr = AUDCLNT_E_NOT_INITIALIZED; },
         "pAudioClient->Start return error -2004287487 (0x88890001)"},
        {"unknown type", 0, 2, 0, nullptr, "Unknown device type 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes at most one result, so they are put back to success first. Otherwise
        // the failure of an earlier row would hide the one under test.
        script_.activateHr = S_OK;
        script_.mixHr = S_OK;
        script_.setEventHr = S_OK;
        script_.serviceHr = S_OK;
        script_.startHr = S_OK;
        if (c.script) c.script(script_);
        AudioDeviceDesc e = wdmEntry(c.id);
        e.type = c.type;
        AudioStreamRequest r = request(48000, 16, 512);
        KswaStream* s = c.capture ? KSWA_OpenInput(&e, &r) : KSWA_OpenOutput(&e, &r);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(KSWA_IsRunning(s), 0);
        EXPECT_EQ(textOf(s), c.text);
        const char16_t* wide = KSWA_GetErrorTextW(s);
        ASSERT_NE(wide, nullptr);
        // The expected text is plain ASCII, so widening it character by character gives the right
        // UTF-16 string.
        EXPECT_EQ(std::u16string(wide), std::u16string(c.text, c.text + strlen(c.text)));
        EXPECT_EQ(c.capture ? KSWA_CloseInput(s) : KSWA_CloseOutput(s), 0);
        // Checked inside the loop so that a leaked object is reported under the row that caused
        // it, not at the end of the test.
        EXPECT_EQ(script_.liveObjects.load(), 0);
    }
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 0);
    EXPECT_EQ(TEST_ProcessHandleCount(), handlesBefore);
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore);
}

// A render client is started on the stream's own thread, so the open can return before Start has
// failed. The stopped state and the error text are therefore both polled for. A capture client's
// Start failure, in contrast, is already visible when the open returns.
TEST_F(WasapiFake, RenderThreadThatCannotStartLeavesTheStreamStopped) {
    g_engineOptions.EngineMode = 0x200;
    script_.startHr = AUDCLNT_E_DEVICE_INVALIDATED;
    const int32_t threadsBefore = TEST_ProcessThreadCount();
    AudioDeviceDesc e = wdmEntry();
    AudioStreamRequest r = request(48000, 16, 512);
    KswaStream* s = KSWA_OpenOutput(&e, &r);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(waitUntil([&] { return KSWA_IsRunning(s) == 0; }));
    EXPECT_TRUE(waitUntil([&] { return textOf(s) == "pAudioClient->Start return error -2004287484 (0x88890004)"; }))
        << textOf(s);
    EXPECT_EQ(KSWA_CloseOutput(s), 0);
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore);
}

TEST_F(WasapiFake, RenderStreamRunsAndClosesWithoutLeftovers) {
    g_engineOptions.EngineMode = 0x200;
    const int32_t handlesBefore = TEST_ProcessHandleCount();
    const int32_t threadsBefore = TEST_ProcessThreadCount();
    AudioDeviceDesc e = wdmEntry();
    AudioStreamRequest r = request(48000, 24, 512);
    r.rawCallback = [](void*, void*, int32_t) {};
    KswaStream* s = KSWA_OpenOutput(&e, &r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KSWA_IsRunning(s), 1) << textOf(s);
    // Start happens on the render thread, so it has to be waited for before the block and thread
    // counts mean anything.
    EXPECT_TRUE(waitUntil([&] { return script_.count("Start") == 1; }));
    EXPECT_EQ(script_.renderBlocks.load(), 1);  // the silent block before the start
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore + 1);
    EXPECT_EQ(KSWA_CloseOutput(s), 0);
    EXPECT_EQ(script_.count("Stop"), 1);
    EXPECT_EQ(TEST_ProcessHandleCount(), handlesBefore);
    // No waiting is needed here: a close that returns 0 has already seen the render thread end.
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore);
}

// The table holds eight streams served by one shared thread, which exists only while there are
// streams to serve. Process counts are compared before and after to catch a leaked handle or
// thread.
TEST_F(WasapiFake, CaptureTable) {
    const int32_t handlesBefore = TEST_ProcessHandleCount();
    const int32_t threadsBefore = TEST_ProcessThreadCount();
    AudioDeviceDesc e = wdmEntry();
    std::vector<KswaStream*> streams;
    for (int i = 0; i < 8; ++i) {
        AudioStreamRequest r = request(48000, 16, 512);
        KswaStream* s = KSWA_OpenInput(&e, &r);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(KSWA_IsRunning(s), 1) << textOf(s);
        streams.push_back(s);
    }
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 8);
    EXPECT_EQ(KSWA_WASAPI_CaptureThreadExists(), 1);
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore + 1);  // one thread serves all eight

    // The ninth is refused, not running, and its client was never started.
    AudioStreamRequest r9 = request(48000, 16, 512);
    KswaStream* ninth = KSWA_OpenInput(&e, &r9);
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(KSWA_IsRunning(ninth), 0);
    EXPECT_EQ(textOf(ninth), "KSWA_WASAPI_AddCapture return error -1 (0xFFFFFFFF)");
    // Still 8, so the table is asked for a slot before the client is started. A refused stream
    // then has nothing to stop.
    EXPECT_EQ(script_.count("Start"), 8);
    EXPECT_EQ(KSWA_CloseInput(ninth), 0);
    // Closing the refused stream must not take a slot away from one of the eight that are running.
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 8);

    // A removed stream's slot is taken by the next one.
    EXPECT_EQ(KSWA_CloseInput(streams[3]), 0);
    // A stream from the middle is removed, so the next open has to find a gap and cannot just
    // append.
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 7);
    AudioStreamRequest r3 = request(48000, 16, 512);
    streams[3] = KSWA_OpenInput(&e, &r3);
    EXPECT_EQ(KSWA_IsRunning(streams[3]), 1) << textOf(streams[3]);
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 8);

    for (KswaStream* s : streams) EXPECT_EQ(KSWA_CloseInput(s), 0);
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 0);
    EXPECT_EQ(KSWA_WASAPI_CaptureThreadExists(), 0);
    // Eight streams plus the replacement in slot 3 were started, and each is stopped once. The
    // refused one does not count.
    EXPECT_EQ(script_.count("Stop"), 9);
    EXPECT_EQ(TEST_ProcessHandleCount(), handlesBefore);
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore);
}

// A 24-bit stereo frame is 2 x 3 = 6 bytes, so one packet is 441 x 6 = 2646 bytes. The callback
// sizes must be multiples of 6.
TEST_F(WasapiFake, CaptureDeliversWholeFrames) {
    script_.packetFrames = 441;
    // Atomic because the callback runs on the capture thread while the test polls. The object
    // lives on the test's stack, so the stream has to be closed before the test returns.
    struct Counter {
        std::atomic<int64_t> bytes{0};
        std::atomic<int32_t> partial{0};
    } counter;
    AudioDeviceDesc e = wdmEntry();
    AudioStreamRequest r = request(48000, 24, 512);
    r.userData = &counter;
    r.rawCallback = [](void* user, void*, int32_t n) {
        Counter* c = static_cast<Counter*>(user);
        if (n % 6 != 0) c->partial.fetch_add(1);
        c->bytes.fetch_add(n);
    };
    KswaStream* s = KSWA_OpenInput(&e, &r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KSWA_IsRunning(s), 1) << textOf(s);
    // Waits for the bytes of twenty packets, 52920.
    EXPECT_TRUE(waitUntil([&] { return counter.bytes.load() >= 441 * 6 * 20; }));
    EXPECT_EQ(KSWA_CloseInput(s), 0);
    EXPECT_EQ(counter.partial.load(), 0);
    // Read after the close, when no callback can change the total any more. A remainder would mean
    // that part of a packet was lost.
    EXPECT_EQ(counter.bytes.load() % (441 * 6), 0);
}

TEST_F(WasapiFake, RemovalWaitsForTheCaptureThread) {
    // Manual reset, so once set it stays open and later GetBuffer calls are not held again.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KswaStream* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(openHeldCapture(gate, &s));
    std::atomic<int> closed{0};
    // The close blocks until the capture thread lets go, so it needs its own thread while the test
    // opens the gate.
    std::thread closer([&] {
        EXPECT_EQ(KSWA_CloseInput(s), 0);
        closed.store(1);
    });
    // Gives the closer time to return too early if it is going to. A slow machine cannot make this
    // check fail, since a close that has not begun also leaves the flag at 0.
    Sleep(200);
    EXPECT_EQ(closed.load(), 0);
    EXPECT_EQ(script_.count("Stop"), 0);
    // Cleared before the gate opens, so that later GetBuffer calls do not pick up a handle this
    // test is about to close.
    script_.blockGet = nullptr;
    SetEvent(gate);
    closer.join();
    EXPECT_EQ(closed.load(), 1);
    // The client was stopped only after the thread had left it.
    std::lock_guard<std::mutex> g(script_.lock);
    // The last two events have to be adjacent: a further GetBuffer between them, or after the
    // stop, would mean the thread still used the client during removal.
    std::vector<std::string> tail(script_.events.end() - 2, script_.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"GetBuffer done", "Stop"}));
    CloseHandle(gate);
}

// The endpoint's rate and channel count replace the requested 96000 Hz and 8 channels, while the
// requested 24 bits stay. The later calls pin a separate return code for each failure: -22 mix
// format, -5 endpoint not found, -2 null entry, -1 null stream.
TEST_F(WasapiFake, MixFormatOfAnEndpoint) {
    script_.mixRate = 44100;
    script_.mixChannels = 6;
    AudioDeviceDesc e = wdmEntry();
    AudioStreamRequest r = request(96000, 24, 512, 8);
    // This record was never opened on a device, so it is released with KSWA_FreeStream and not
    // with a close call.
    KswaStream* s = KSWA_NewStream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KSWA_WASAPI_GetMixFormat(s, &e, 0, &r), 0);
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.channels, 6);
    EXPECT_EQ(r.bitsPerSample, 24);
    script_.mixHr = E_FAIL;
    EXPECT_EQ(KSWA_WASAPI_GetMixFormat(s, &e, 1, &r), -22);
    EXPECT_STREQ(s->errorText, "pAudioClient->GetMixFormat return error -2147467259 (0x80004005)");
    AudioDeviceDesc missing = wdmEntry(-1);
    EXPECT_EQ(KSWA_WASAPI_GetMixFormat(s, &missing, 0, &r), -5);
    EXPECT_EQ(KSWA_WASAPI_GetMixFormat(s, nullptr, 0, &r), -2);
    EXPECT_EQ(KSWA_WASAPI_GetMixFormat(nullptr, &e, 0, &r), -1);
    EXPECT_EQ(KSWA_FreeStream(s), 0);
}

// Half of the 1440-frame buffer is 720, which is more than a 480-frame packet. Each packet can
// therefore reach the callback in one call, with exactly 480 frames.
TEST_F(WasapiFake, CaptureFloatCallbackGetsConvertedFrames) {
    script_.packetFrames = 480;
    script_.bufferFrames = 1440;
    struct Seen {
        std::atomic<int32_t> calls{0};
        std::atomic<int32_t> badFrames{0};
        std::atomic<int32_t> channels{0};
    } seen;
    AudioDeviceDesc e = wdmEntry();
    AudioStreamRequest r = request(48000, 16, 512);
    r.userData = &seen;
    r.floatCallback = [](void* user, PlanarBufferSet* set) {
        Seen* v = static_cast<Seen*>(user);
        if (set->frames != 480) v->badFrames.fetch_add(1);
        v->channels.store(set->channels);
        v->calls.fetch_add(1);
    };
    KswaStream* s = KSWA_OpenInput(&e, &r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KSWA_IsRunning(s), 1) << textOf(s);
    EXPECT_EQ(r.streamFrames, 720);  // half the buffer: room for a whole packet
    EXPECT_TRUE(waitUntil([&] { return seen.calls.load() >= 5; }));
    EXPECT_EQ(KSWA_CloseInput(s), 0);
    EXPECT_EQ(seen.badFrames.load(), 0);
    EXPECT_EQ(seen.channels.load(), 2);
}

// A render thread stuck in the user's callback still uses the record and the client. The close
// must give up with -2 and free neither, and must be repeatable once the thread is able to end.
TEST_F(WasapiFake, CloseKeepsARecordWhoseRenderThreadDoesNotEnd) {
    g_engineOptions.EngineMode = 0x200;
    const int32_t threadsBefore = TEST_ProcessThreadCount();
    struct Gate {
        HANDLE open;
        std::atomic<int> inside{0};
    } gate{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    AudioDeviceDesc e = wdmEntry();
    AudioStreamRequest r = request(48000, 16, 512);
    r.userData = &gate;
    r.floatCallback = [](void* user, PlanarBufferSet*) {
        Gate* g = static_cast<Gate*>(user);
        g->inside.store(1);
        WaitForSingleObject(g->open, INFINITE);
    };
    KswaStream* s = KSWA_OpenOutput(&e, &r);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KSWA_IsRunning(s), 1) << textOf(s);
    ASSERT_TRUE(waitUntil([&] { return script_.eventHandle.load() != nullptr && script_.count("Start") == 1; }));
    // The test plays the device here: signalling the stream's event wakes the render thread and
    // sends it into the callback. The wait above makes sure the handle is known and the client
    // started.
    SetEvent(script_.eventHandle.load());
    ASSERT_TRUE(waitUntil([&] { return gate.inside.load() == 1; }));
    // The thread hangs in its callback: the record stays valid and nothing is released.
    EXPECT_EQ(KSWA_CloseOutput(s), -2);
    EXPECT_EQ(KSWA_IsValidStream(s), 1);
    EXPECT_EQ(script_.count("Stop"), 0);
    SetEvent(gate.open);
    // Once the thread has ended, closing again finishes the job.
    EXPECT_TRUE(waitUntil([&] { return KSWA_CloseOutput(s) == 0; }));
    EXPECT_EQ(script_.count("Stop"), 1);
    EXPECT_EQ(TEST_ProcessThreadCount(), threadsBefore);
    CloseHandle(gate.open);
}

// The capture counterpart of the previous test. The timeout returns -3, and the stream keeps its
// place in the table, so the count stays at 1 until a later close succeeds.
TEST_F(WasapiFake, CloseKeepsACaptureStreamTheThreadNeverLetGo) {
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KswaStream* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(openHeldCapture(gate, &s));
    // The removal gives up after its ten seconds of waiting and keeps everything.
    EXPECT_EQ(KSWA_CloseInput(s), -3);
    EXPECT_EQ(KSWA_IsValidStream(s), 1);
    EXPECT_EQ(script_.count("Stop"), 0);
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 1);
    script_.blockGet = nullptr;
    SetEvent(gate);
    // Closing again before the thread has left GetBuffer could mean another long wait, so its exit
    // is awaited first.
    EXPECT_TRUE(waitUntil([&] { return script_.count("GetBuffer done") >= 1; }));
    EXPECT_EQ(KSWA_CloseInput(s), 0);
    EXPECT_EQ(script_.count("Stop"), 1);
    EXPECT_EQ(KSWA_WASAPI_CaptureCount(), 0);
    EXPECT_EQ(KSWA_WASAPI_CaptureThreadExists(), 0);
    CloseHandle(gate);
}
