// Wine's own capture-to-render path, none of our code: captures an input with WASAPI in shared
// mode (polled every millisecond, a buffer of one block), hands the frames through a plain
// ring to a shared, event-driven render stream of four blocks on an output (one block written
// per free block at each wake-up), both at 48 kHz with 512-frame blocks: the same periods and
// buffers as the engine host's WDM streams. Used by soak_control.exe and the live soak test as
// the measure of what Wine and the sound server alone lose.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <vector>

namespace soak_control {


// The endpoint's friendly name property.
inline const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

inline constexpr int kFrames = 512, kRate = 48000, kChannels = 2, kRingFrames = 8192;

inline IMMDevice* FindDevice(IMMDeviceEnumerator* e, EDataFlow flow, const wchar_t* name)
{
    IMMDeviceCollection* list = nullptr;
    if (FAILED(e->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &list)))
        return nullptr;
    UINT n = 0;
    list->GetCount(&n);
    IMMDevice* found = nullptr;
    for (UINT i = 0; i < n && !found; i++) {
        IMMDevice* d = nullptr;
        if (FAILED(list->Item(i, &d)))
            continue;
        IPropertyStore* props = nullptr;
        PROPVARIANT v;
        PropVariantInit(&v);
        if (SUCCEEDED(d->OpenPropertyStore(STGM_READ, &props)) &&
            SUCCEEDED(props->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR &&
            wcsstr(v.pwszVal, name))
            found = d;
        PropVariantClear(&v);
        if (props)
            props->Release();
        if (!found)
            d->Release();
    }
    list->Release();
    return found;
}

inline WAVEFORMATEX Format()
{
    WAVEFORMATEX f{};
    f.wFormatTag = 3; // IEEE float
    f.nChannels = kChannels;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 32;
    f.nBlockAlign = kChannels * 4;
    f.nAvgBytesPerSec = kRate * f.nBlockAlign;
    return f;
}

inline REFERENCE_TIME Duration(int frames)
{
    return (REFERENCE_TIME)MulDiv(10000000, frames, kRate) + 1;
}

struct Ring {
    std::vector<float> data = std::vector<float>(kRingFrames * kChannels);
    std::atomic<int64_t> written{0}, read{0};
};

inline Ring g_ring;
inline std::atomic<int> g_stop{0};
inline std::atomic<int> g_captureGlitches{0}, g_ringOverflows{0}, g_ringUnderruns{0}, g_renderEmpty{0}, g_errors{0};
inline std::atomic<uint32_t> g_renderBlocks{0};
inline IAudioClient* g_capClient = nullptr;
inline IAudioCaptureClient* g_capture = nullptr;
inline IAudioClient* g_renClient = nullptr;
inline IAudioRenderClient* g_render = nullptr;
inline HANDLE g_renderEvent = nullptr;

inline DWORD WINAPI CaptureThread(void*)
{
    CoInitialize(nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    while (!g_stop.load()) {
        Sleep(1);
        for (int i = 0; i < 4; i++) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            HRESULT hr = g_capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (FAILED(hr) || hr == AUDCLNT_S_BUFFER_EMPTY)
                break;
            if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY)
                g_captureGlitches++;
            int64_t w = g_ring.written.load(), r = g_ring.read.load();
            if (w - r + frames > kRingFrames) {
                g_ringOverflows++;
            } else {
                const float* src = reinterpret_cast<const float*>(data);
                for (UINT32 f = 0; f < frames; f++)
                    for (int c = 0; c < kChannels; c++)
                        g_ring.data[((w + f) % kRingFrames) * kChannels + c] =
                            (flags & AUDCLNT_BUFFERFLAGS_SILENT) ? 0.0f : src[f * kChannels + c];
                g_ring.written.store(w + frames);
            }
            g_capture->ReleaseBuffer(frames);
        }
    }
    CoUninitialize();
    return 0;
}

// One block from the ring; silence (counted) when less than a block is there. The first
// block waits until the ring holds two blocks, as the engine's input FIFO does at its start.
inline bool g_started = false;

inline void FillBlock(float* out)
{
    bool& started = g_started;
    int64_t w = g_ring.written.load(), r = g_ring.read.load();
    if (!started && w - r < 2 * kFrames) {
        for (int i = 0; i < kFrames * kChannels; i++)
            out[i] = 0;
        return;
    }
    started = true;
    if (w - r < kFrames) {
        g_ringUnderruns++;
        for (int i = 0; i < kFrames * kChannels; i++)
            out[i] = 0;
        return;
    }
    for (int f = 0; f < kFrames; f++)
        for (int c = 0; c < kChannels; c++)
            out[f * kChannels + c] = g_ring.data[((r + f) % kRingFrames) * kChannels + c];
    g_ring.read.store(r + kFrames);
}

inline DWORD WINAPI RenderThread(void*)
{
    CoInitialize(nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    UINT32 bufferFrames = 0;
    g_renClient->GetBufferSize(&bufferFrames);
    g_renClient->Start();
    while (!g_stop.load()) {
        if (WaitForSingleObject(g_renderEvent, 1000) != WAIT_OBJECT_0)
            continue;
        UINT32 padding = 0;
        if (FAILED(g_renClient->GetCurrentPadding(&padding))) {
            g_errors++;
            continue;
        }
        if (padding == 0)
            g_renderEmpty++;
        int blocks = (int)((bufferFrames - padding) / kFrames);
        for (int b = 0; b < blocks && b < 8; b++) {
            BYTE* data = nullptr;
            if (FAILED(g_render->GetBuffer(kFrames, &data)) || !data) {
                g_errors++;
                break;
            }
            FillBlock(reinterpret_cast<float*>(data));
            g_render->ReleaseBuffer(kFrames, 0);
            g_renderBlocks++;
        }
    }
    g_renClient->Stop();
    CoUninitialize();
    return 0;
}


inline HANDLE g_threads[2] = {nullptr, nullptr};

// Opens both streams on the first devices whose names contain outName / inName and starts
// their threads; 0, or -1 no enumerator, -2 a device not found, -3 a stream refused.
inline int Start(const wchar_t* outName, const wchar_t* inName)
{
    g_stop = 0;
    g_started = false;
    g_ring.written = 0;
    g_ring.read = 0;
    for (std::atomic<int>* c : {&g_captureGlitches, &g_ringOverflows, &g_ringUnderruns, &g_renderEmpty, &g_errors})
        c->store(0);
    g_renderBlocks = 0;
    CoInitialize(nullptr);
    IMMDeviceEnumerator* e = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                (void**)&e)))
        return -1;
    IMMDevice* out = FindDevice(e, eRender, outName);
    IMMDevice* in = FindDevice(e, eCapture, inName);
    e->Release();
    if (!out || !in)
        return -2;
    WAVEFORMATEX f = Format();
    out->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&g_renClient);
    in->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void**)&g_capClient);
    out->Release();
    in->Release();
    if (!g_renClient || !g_capClient)
        return -3;
    HRESULT hr = g_renClient->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                         AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                         Duration(4 * kFrames), Duration(4 * kFrames), &f, nullptr);
    HRESULT hc = g_capClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, Duration(kFrames), 0, &f, nullptr);
    if (FAILED(hr) || FAILED(hc))
        return -3;
    g_renderEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_renClient->SetEventHandle(g_renderEvent);
    g_renClient->GetService(__uuidof(IAudioRenderClient), (void**)&g_render);
    g_capClient->GetService(__uuidof(IAudioCaptureClient), (void**)&g_capture);
    if (!g_render || !g_capture)
        return -3;
    g_capClient->Start();
    g_threads[0] = CreateThread(nullptr, 0, CaptureThread, nullptr, 0, nullptr);
    g_threads[1] = CreateThread(nullptr, 0, RenderThread, nullptr, 0, nullptr);
    return 0;
}

inline void Stop()
{
    g_stop = 1;
    for (HANDLE& t : g_threads)
        if (t) {
            WaitForSingleObject(t, 5000);
            CloseHandle(t);
            t = nullptr;
        }
    if (g_capClient)
        g_capClient->Stop();
    IUnknown* objects[] = {g_render, g_capture, g_renClient, g_capClient};
    for (IUnknown* o : objects)
        if (o)
            o->Release();
    g_render = nullptr;
    g_capture = nullptr;
    g_renClient = nullptr;
    g_capClient = nullptr;
    if (g_renderEvent)
        CloseHandle(g_renderEvent);
    g_renderEvent = nullptr;
}

} // namespace soak_control
