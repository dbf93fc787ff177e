// A scripted WASAPI endpoint for tests: an IMMDevice whose IAudioClient, render and capture
// clients answer as the script says and log what they were asked. It is put behind the
// back-end's endpoint seam, so the negotiation, buffer sizes and capture table can be driven
// through the real stream entry points.
#pragma once

#include <windows.h>
#include <audioclient.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A wave format as the fake saw it.
struct FakeFormat {
    int exclusive;
    uint32_t rate;
    int bits;
    int validBits;
    int channels;
    uint32_t mask;
    int isFloat;
};

struct FakeAudioScript {
    HRESULT activateHr = S_OK;
    HRESULT mixHr = S_OK;
    int mixChannels = 2;
    uint32_t mixRate = 48000;
    uint32_t mixMask = 3;
    // IsFormatSupported: the answer for a format; may hand out a closest match made with
    // FAKE_MakeFormat. Null: everything is supported.
    std::function<HRESULT(const FakeFormat&, WAVEFORMATEX** closest)> supports;
    // Initialize answers, taken in order; S_OK once they are used up.
    std::vector<HRESULT> initResults;
    UINT32 bufferFrames = 480;
    REFERENCE_TIME defaultPeriod = 100000;  // 10 ms
    HRESULT setEventHr = S_OK;
    HRESULT serviceHr = S_OK;
    HRESULT startHr = S_OK;
    // Capture: frames each GetBuffer returns (0: the buffer is empty); while blockGet is set
    // and not signalled, GetBuffer waits for it.
    UINT32 packetFrames = 0;
    HANDLE blockGet = nullptr;
    // The samples-ready event the client was given (signal it to wake a render thread).
    std::atomic<HANDLE> eventHandle{nullptr};

    // What happened.
    std::mutex lock;
    std::vector<FakeFormat> tested;                    // IsFormatSupported calls
    std::vector<std::pair<FakeFormat, REFERENCE_TIME>> inits;  // Initialize calls, with duration
    std::vector<DWORD> initFlags;
    std::vector<std::string> events;                   // "Start", "Stop", "GetBuffer done"
    std::atomic<int> liveObjects{0};
    std::atomic<int> renderBlocks{0};
    std::atomic<int> captureGets{0};
    std::atomic<int> inGet{0};

    void log(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    int count(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const std::string& x : events) n += x == e;
        return n;
    }
};

// A CoTaskMemAlloc'ed format (extensible when ext), for closest matches.
WAVEFORMATEX* FAKE_MakeFormat(uint32_t rate, int bits, int validBits, int channels, uint32_t mask, bool ext);

// Puts the script behind the endpoint seam (null restores the device lists). Entries with
// an id below 0 find no endpoint.
void FAKE_UseScript(FakeAudioScript* script);
