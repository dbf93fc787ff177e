// MME streams against a scripted wave device behind the back-end's seam: the buffer ring in
// steady state, every failing call of an open with its text, the probe's ladder of formats, and
// the callbacks and render thread allocating nothing while buffers run.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/alloc_count.h"
#include "devices/kswa_stream.h"
#include "devices/stream_entry.h"
#include "devices/win32/mme.h"
#include "devices/win32/wasapi_test_support.h"


namespace {

// A wave device of one direction: the buffers it holds in a fixed ring (the render thread
// queues, the test completes), the calls it was asked, and one call that fails on demand.
struct FakeWave {
    // Set by a successful Open, then called through by Complete and Notify. Notify makes no check,
    // so a close may only follow an open that succeeded.
    DWORD_PTR callback = 0, instance = 0;
    // "prepared" is a balance that unprepare lowers again, so 0 after a close means that no header
    // was left prepared. The other counts only grow.
    int opens = 0, closes = 0, prepared = 0, started = 0, resets = 0;
    // A fixed array, so that queueing from a stream's callback or render thread adds no allocation
    // to the counts the tests take. Nothing stops a 65th held buffer from overwriting the oldest;
    // the tests here hold at most 4.
    WAVEHDR* ring[64] = {};
    // Both counters run on without wrapping, and the slot is the counter modulo 64. Their
    // difference is therefore the number of buffers held, and head alone is the total ever queued.
    std::atomic<int> head{0}, tail{0};  // tail: next to complete
    std::string failing;                // name of the call that fails
    int failAfter = 0;                  // successful calls of it before it fails
    std::vector<std::string> queries;   // "channels/rate/bits" of each format query
    int acceptChannels = 2, acceptRate = 44100, acceptBits = 16;

    int Held() const { return head.load() - tail.load(); }
    MMRESULT Call(const char* name)
    {
        // The countdown moves only on calls of the matching name. With failAfter 2 the first two
        // calls succeed (2, then 1) and the third fails at 0; later ones fail as well, since the
        // count goes on below zero.
        if (failing == name && failAfter-- <= 0)
            return MMSYSERR_NOMEM;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Open(void* out, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst, DWORD flags, const char* name)
    {
        // A format query is answered before Call is reached. It opens nothing, leaves "out"
        // untouched and cannot use up a scripted failure.
        if (flags & WAVE_FORMAT_QUERY) {
            queries.push_back(std::to_string(f->nChannels) + "/" + std::to_string(f->nSamplesPerSec) + "/" +
                              std::to_string(f->wBitsPerSample));
            return (int)f->nChannels == acceptChannels && (int)f->nSamplesPerSec == acceptRate &&
                           f->wBitsPerSample == acceptBits
                       ? MMSYSERR_NOERROR
                       : WAVERR_BADFORMAT;
        }
        MMRESULT r = Call(name);
        if (r)
            return r;
        callback = cb;
        instance = inst;
        opens++;
        *static_cast<void**>(out) = this;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Queue(WAVEHDR* h, const char* name)
    {
        // A refused buffer is neither marked as queued nor stored, so a later reset does not hand
        // it back.
        MMRESULT r = Call(name);
        if (r)
            return r;
        h->dwFlags |= WHDR_INQUEUE;
        // The slot is written before head moves. A test on another thread that sees the new Held()
        // can then read the header from the ring.
        ring[head.load() % 64] = h;
        head.fetch_add(1);
        return MMSYSERR_NOERROR;
    }
    // Hands the oldest buffer back through the callback; false when the device holds none.
    bool Complete(UINT message)
    {
        if (Held() <= 0)
            return false;
        WAVEHDR* h = ring[tail.load() % 64];
        // The buffer leaves the ring and loses its in-queue flag before the callback runs, because
        // the callback may queue the same header again before it returns.
        tail.fetch_add(1);
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        h->dwBytesRecorded = h->dwBufferLength;
        reinterpret_cast<void(CALLBACK*)(HANDLE, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)>(callback)(
            nullptr, message, instance, reinterpret_cast<DWORD_PTR>(h), 0);
        return true;
    }
    void Notify(UINT message)
    {
        reinterpret_cast<void(CALLBACK*)(HANDLE, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)>(callback)(nullptr, message,
                                                                                                   instance, 0, 0);
    }
};

// One device per direction. The wave functions below ignore the handle they are given and go
// straight to these globals, so only one stream per direction can be open at a time.
FakeWave g_in, g_out;

MMRESULT WINAPI InOpen(LPHWAVEIN h, UINT, LPCWAVEFORMATEX f, DWORD_PTR cb, DWORD_PTR inst, DWORD flags)
{
    return g_in.Open(h, f, cb, inst, flags, "waveInOpen");
}
MMRESULT WINAPI InPrepare(HWAVEIN, LPWAVEHDR h, UINT)
{
    MMRESULT r = g_in.Call("waveInPrepareHeader");
    if (!r) {
        h->dwFlags |= WHDR_PREPARED;
        g_in.prepared++;
    }
    return r;
}
MMRESULT WINAPI InUnprepare(HWAVEIN, LPWAVEHDR h, UINT)
{
    // As in the real API, a header still queued cannot be unprepared. A stream that skips the
    // reset before its clean-up keeps "prepared" above zero and fails the tests' check.
    if (h->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    h->dwFlags &= ~WHDR_PREPARED;
    g_in.prepared--;
    return MMSYSERR_NOERROR;
}
MMRESULT WINAPI InAdd(HWAVEIN, LPWAVEHDR h, UINT) { return g_in.Queue(h, "waveInAddBuffer"); }
MMRESULT WINAPI InStart(HWAVEIN)
{
    MMRESULT r = g_in.Call("waveInStart");
    g_in.started += !r;
    return r;
}
MMRESULT WINAPI InStop(HWAVEIN) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI InReset(HWAVEIN)
{
    g_in.resets++;
    // Each buffer goes back through the callback, as a real reset does. The loop ends only if the
    // stream has stopped queueing by then: a callback that queued its buffer again would keep
    // Held() from ever reaching zero.
    while (g_in.Complete(WIM_DATA)) {
    }
    return MMSYSERR_NOERROR;
}
MMRESULT WINAPI InClose(HWAVEIN)
{
    g_in.closes++;
    g_in.Notify(WIM_CLOSE);
    return MMSYSERR_NOERROR;
}
MMRESULT WINAPI ErrorText(MMRESULT code, LPSTR text, UINT size)
{
    // The code appears in the text so that a test can tell which error was passed on:
    // MMSYSERR_NOMEM from Call is 7, hence "scripted error 7".
    snprintf(text, size, "scripted error %u", (unsigned)code);
    return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutOpen(LPHWAVEOUT h, UINT, LPCWAVEFORMATEX f, DWORD_PTR cb, DWORD_PTR inst, DWORD flags)
{
    return g_out.Open(h, f, cb, inst, flags, "waveOutOpen");
}
MMRESULT WINAPI OutPrepare(HWAVEOUT, LPWAVEHDR h, UINT)
{
    MMRESULT r = g_out.Call("waveOutPrepareHeader");
    if (!r) {
        h->dwFlags |= WHDR_PREPARED;
        g_out.prepared++;
    }
    return r;
}
MMRESULT WINAPI OutUnprepare(HWAVEOUT, LPWAVEHDR h, UINT)
{
    if (h->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    h->dwFlags &= ~WHDR_PREPARED;
    g_out.prepared--;
    return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutWrite(HWAVEOUT, LPWAVEHDR h, UINT) { return g_out.Queue(h, "waveOutWrite"); }
MMRESULT WINAPI OutRestart(HWAVEOUT)
{
    MMRESULT r = g_out.Call("waveOutRestart");
    g_out.started += !r;
    return r;
}
MMRESULT WINAPI OutPause(HWAVEOUT) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI OutReset(HWAVEOUT)
{
    g_out.resets++;
    // Here too the stream must have stopped refilling first, or its render thread could keep
    // feeding the loop.
    while (g_out.Complete(WOM_DONE)) {
    }
    return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutClose(HWAVEOUT)
{
    g_out.closes++;
    g_out.Notify(WOM_CLOSE);
    return MMSYSERR_NOERROR;
}

// Filled by position, so the order must follow the members of MmeSys. ErrorText stands in twice,
// once for each direction.
const MmeSys kFake = {InOpen,  InPrepare,  InUnprepare,  InAdd,    InStart,    InStop,    InReset,
                      InClose, ErrorText,  OutOpen,      OutPrepare, OutUnprepare, OutWrite, OutRestart,
                      OutPause, OutReset,  OutClose,     ErrorText};

std::string Text(KswaStream* s)
{
    std::string t;
    for (const char16_t* p = KSWA_GetErrorTextW(s); p && *p; p++)
        t += (char)*p;
    return t;
}

// The callbacks may run on the stream's own thread, so what they write is atomic. "value" is plain
// because the test sets it before the open.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> firstSample{0};
    float value = 0;
};

void FloatIn(void* user, PlanarBufferSet* set)
{
    Counter* c = static_cast<Counter*>(user);
    c->calls.fetch_add(1);
    // Scales the float back to the 16-bit number the test wrote: 100 arrives as 100/32768 and is
    // stored as 100 again.
    c->firstSample.store((int)(set->channel[0][0] * 32768.0f));
}
void FloatOut(void* user, PlanarBufferSet* set)
{
    Counter* c = static_cast<Counter*>(user);
    c->calls.fetch_add(1);
    for (int i = 0; i < set->frames; i++)
        set->channel[0][i] = c->value;
}

class MmeStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The atomics make FakeWave unassignable, so it is destroyed and built anew in place.
        // Tests also call SetUp midway for a fresh device; any stream must be closed by then, and
        // "counter" keeps its old values.
        g_in.~FakeWave();
        new (&g_in) FakeWave();
        g_out.~FakeWave();
        new (&g_out) FakeWave();
        KSWA_MME_SetSys(&kFake);
        std::memset(&entry, 0, sizeof entry);
        entry.id = 0;
        entry.type = AUDDEV_TYPE_MME;
        entry.channels = 2;
        std::memset(&request, 0, sizeof request);
        request.sampleRate = 48000;
        request.channels = 2;
        request.bitsPerSample = 16;
        request.framesPerBuffer = 480;
        request.bufferCount = 4;
        request.preQueued = 2;
        request.userData = &counter;
    }
    void TearDown() override { KSWA_MME_SetSys(nullptr); }
    AudioDeviceDesc entry;
    AudioStreamRequest request;
    Counter counter;
};

bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    for (int t = 0; t < ms; t += 2) {
        if (done())
            return true;
        Sleep(2);
    }
    // One more look after the last sleep, so that a condition met during it still counts.
    return done();
}

TEST_F(MmeStream, CaptureKeepsPreQueuedBuffersWithTheDeviceAndDeliversEachInOrder)
{
    request.floatCallback = FloatIn;
    KswaStream* s = KSWA_OpenInput(&entry, &request);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KSWA_IsRunning(s), 1) << Text(s);
    // All four buffers of the ring are prepared, but only the two of preQueued are handed to the
    // device.
    EXPECT_EQ(g_in.prepared, 4);
    EXPECT_EQ(g_in.Held(), 2);
    for (int i = 0; i < 40; i++) {
        // The device writes the buffer's number into its first sample.
        WAVEHDR* h = g_in.ring[g_in.tail.load() % 64];
        reinterpret_cast<int16_t*>(h->lpData)[0] = (int16_t)(100 + i);
        TEST_CountAllocations(true);
        ASSERT_TRUE(g_in.Complete(WIM_DATA));
        TEST_CountAllocations(false);
        EXPECT_EQ(TEST_Allocations(), 0) << "the wave-in callback allocated";
        EXPECT_EQ(counter.firstSample.load(), 100 + i);
        // One buffer came back and one was queued within the same callback, so the device's share
        // never shrinks between rounds.
        EXPECT_EQ(g_in.Held(), 2);
    }
    EXPECT_EQ(counter.calls.load(), 40);
    EXPECT_EQ(KSWA_CloseInput(s), 0);
    // The reset during the close hands back two buffers: neither delivered nor queued again.
    EXPECT_EQ(counter.calls.load(), 40);
    EXPECT_EQ(g_in.Held(), 0);
    EXPECT_EQ(g_in.prepared, 0);
    EXPECT_EQ(g_in.closes, 1);
}

TEST_F(MmeStream, RenderThreadFillsEveryBufferTheDeviceReturns)
{
    request.floatCallback = FloatOut;
    counter.value = 0.25f;
    KswaStream* s = KSWA_OpenOutput(&entry, &request);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KSWA_IsRunning(s), 1) << Text(s);
    // Two silent buffers first, then the thread fills the other two.
    ASSERT_TRUE(WaitFor([] { return g_out.Held() == 4; }));
    EXPECT_EQ(reinterpret_cast<int16_t*>(g_out.ring[0]->lpData)[0], 0);
    // 0.25 × 32767 is 8191.75, cut to 8191. Slot 2 is the first buffer filled by the callback,
    // after the two silent ones.
    EXPECT_EQ(reinterpret_cast<int16_t*>(g_out.ring[2]->lpData)[0], 8191);
        TEST_CountAllocations(true);
    for (int i = 0; i < 100; i++) {
        ASSERT_TRUE(g_out.Complete(WOM_DONE));
        ASSERT_TRUE(WaitFor([] { return g_out.Held() == 4; })) << i;
    }
    TEST_CountAllocations(false);
    EXPECT_EQ(TEST_Allocations(), 0);
    // 4 buffers from the start plus one for each of the 100 completions. The callback made all but
    // the two silent ones, hence the 102 below.
    EXPECT_EQ(g_out.head.load(), 104);
    EXPECT_GE(counter.calls.load(), 102);
    // Counted while the render thread is alive, so one thread fewer after the close shows that the
    // close waited for its end.
    const int32_t threads = TEST_ProcessThreadCount();
    EXPECT_EQ(KSWA_CloseOutput(s), 0);
    EXPECT_EQ(TEST_ProcessThreadCount(), threads - 1);
    EXPECT_EQ(g_out.prepared, 0);
    EXPECT_EQ(g_out.closes, 1);
}

TEST_F(MmeStream, RenderWithoutCallbacksStartsTheDeviceWithSilenceAndNoThread)
{
    request.bufferCount = 0;
    request.preQueued = 3;
    const int32_t threads = TEST_ProcessThreadCount();
    KswaStream* s = KSWA_OpenOutput(&entry, &request);
    ASSERT_EQ(KSWA_IsRunning(s), 1) << Text(s);
    EXPECT_EQ(g_out.prepared, 2);  // bufferCount 0 runs with 2, one of them queued
    EXPECT_EQ(g_out.Held(), 1);
    EXPECT_EQ(g_out.started, 1);
    EXPECT_EQ(TEST_ProcessThreadCount(), threads);
    EXPECT_EQ(KSWA_CloseOutput(s), 0);
}

struct FailCase {
    int capture;
    const char* call;
    int failAfter;
    const char* text;
};

TEST_F(MmeStream, EveryFailingCallOfAnOpenLeavesItsTextAndNothingBehind)
{
    // The counts stop each open halfway: with waveInPrepareHeader at 2, two headers must be
    // unprepared again; with waveInAddBuffer at 1, one buffer is already with the device and must
    // come back first. The expected texts say waveOutAddBuffer and waveOutStart where the calls
    // are waveOutWrite and waveOutRestart.
    const FailCase cases[] = {
        {1, "waveInOpen", 0, "Function waveInOpen failed.\nscripted error 7"},
        {1, "waveInPrepareHeader", 2, "Function waveInPrepareHeader failed.\nscripted error 7"},
        {1, "waveInAddBuffer", 1, "Function waveInAddBuffer failed.\nscripted error 7"},
        {1, "waveInStart", 0, "Function waveInStart failed.\nscripted error 7"},
        {0, "waveOutOpen", 0, "Function waveOutOpen failed.\nscripted error 7"},
        {0, "waveOutPrepareHeader", 0, "Function waveOutPrepareHeader failed.\nscripted error 7"},
        {0, "waveOutWrite", 1, "Function waveOutAddBuffer failed.\nscripted error 7"},
        {0, "waveOutRestart", 0, "Function waveOutStart failed.\nscripted error 7"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.call);
        SetUp();
        FakeWave& dev = c.capture ? g_in : g_out;
        dev.failing = c.call;
        dev.failAfter = c.failAfter;
        request.floatCallback = c.capture ? FloatIn : FloatOut;
        const int32_t threads = TEST_ProcessThreadCount(), handles = TEST_ProcessHandleCount();
        KswaStream* s = c.capture ? KSWA_OpenInput(&entry, &request) : KSWA_OpenOutput(&entry, &request);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(KSWA_IsRunning(s), 0);
        EXPECT_EQ(Text(s), c.text);
        // Checked before the close: a failed open must already have no thread running.
        EXPECT_EQ(TEST_ProcessThreadCount(), threads);
        EXPECT_EQ(c.capture ? KSWA_CloseInput(s) : KSWA_CloseOutput(s), 0);
        // Holds as 0 and 0 when the open call itself fails, and as 1 and 1 when a later call does.
        EXPECT_EQ(dev.opens, dev.closes);
        EXPECT_EQ(dev.prepared, 0);
        EXPECT_EQ(dev.Held(), 0);
        EXPECT_EQ(TEST_ProcessHandleCount(), handles);
    }
}

TEST_F(MmeStream, ProbeWalksDownToWhatTheDeviceTakes)
{
    request.sampleRate = 96000;
    request.channels = 8;
    request.bitsPerSample = 24;
    int32_t exact = 5;
    EXPECT_EQ(KSWA_ProbeOutput(&entry, &request, &exact), 0);
    EXPECT_EQ(exact, 5);  // an MME probe never reports an exact match
    // Channels drop first (8, 6, 4, 2), then the rate (48000, 44100), then mono and 32000. After
    // that the walk restarts from the requested channels and rate at 16 bits, and stops at the
    // 14th query, the format the fake accepts.
    const std::vector<std::string> want = {
        "8/96000/24", "6/96000/24", "4/96000/24", "2/96000/24", "2/48000/24", "2/44100/24", "1/44100/24",
        "1/32000/24", "8/96000/16", "6/96000/16", "4/96000/16", "2/96000/16", "2/48000/16", "2/44100/16"};
    EXPECT_EQ(g_out.queries, want);
    EXPECT_EQ(request.channels, 2);
    EXPECT_EQ(request.sampleRate, 44100);
    EXPECT_EQ(request.bitsPerSample, 16);
    // A device that takes nothing: the request ends on the last format tried.
    SetUp();
    g_in.acceptChannels = 0;
    request.bitsPerSample = 32;
    // The probe returns 0 even though every format was refused, so its result does not tell
    // whether an open will work. The 32 bits asked for are first tried as 24.
    EXPECT_EQ(KSWA_ProbeInput(&entry, &request, nullptr), 0);
    EXPECT_EQ(g_in.queries.front(), "2/48000/24");
    EXPECT_EQ(g_in.queries.back(), "1/32000/16");
    EXPECT_EQ(request.channels, 1);
    EXPECT_EQ(request.sampleRate, 32000);
    EXPECT_EQ(request.bitsPerSample, 16);
}

}  // namespace
