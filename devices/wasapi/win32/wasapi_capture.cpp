// The capture thread shared by every WASAPI input stream, and its table of at most eight
// registered streams. The GUI thread adds and removes streams; the capture thread serves
// them and acknowledges each removal, so a slot is let go only when the thread is done with it.
#include <windows.h>
#include <audioclient.h>

#include <atomic>
#include <cstring>

#include "devices/kswa_stream.h"
#include "devices/wasapi/win32/wasapi.h"
#include "devices/wasapi/win32/wasapi_internal.h"

namespace {

constexpr int kSlots = 8;

struct WasapiCaptureSlot {
    std::atomic<KswaStream*> stream;
    std::atomic<int32_t> active;       // 1 while the capture thread serves the stream
    std::atomic<int32_t> stopRequest;  // 1 while the stream is being removed
};

struct WasapiCaptureTable {
    std::atomic<int32_t> count;
    HANDLE thread;
    DWORD threadId;
    WasapiCaptureSlot slots[kSlots];
};

WasapiCaptureTable g_table;

void clearTable(WasapiCaptureTable* t) {
    t->count.store(0, std::memory_order_release);
    for (WasapiCaptureSlot& slot : t->slots) {
        slot.stream.store(nullptr, std::memory_order_release);
        slot.active.store(0, std::memory_order_release);
        slot.stopRequest.store(0, std::memory_order_release);
    }
}

// One packet: false when there was none (or it could not be had).
bool capturePacket(KswaStream* s, IAudioCaptureClient* capture, int32_t block) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    HRESULT hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (FAILED(hr)) return false;
    if (hr == AUDCLNT_S_BUFFER_EMPTY) return false;
    if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) s->glitchCount.fetch_add(1, std::memory_order_acq_rel);
    if (data && frames && (flags & AUDCLNT_BUFFERFLAGS_SILENT)) std::memset(data, 0, (size_t)frames * block);
    bool got = data && frames;
    if (got) {
        const AudioStreamRequest& r = s->request;
        int32_t bytes = (int32_t)frames * block;
        if (r.rawCallback) r.rawCallback(r.userData, data, bytes);
        if (r.floatCallback &&
            KSWA_DeviceToFloat(&s->floatChannels, r.streamFrames, data, bytes, &s->deviceFormat) == 0) {
            r.floatCallback(r.userData, &s->floatChannels);
        }
    }
    capture->ReleaseBuffer(frames);
    return got;
}

void serve(KswaStream* s, bool fast) {
    IAudioCaptureClient* capture = static_cast<IAudioCaptureClient*>(s->captureClient);
    if (!capture) return;
    const int32_t block = s->deviceFormat.format.nBlockAlign;
    if (fast) {
        if (!s->samplesReadyEvent || !s->shutdownEvent) return;
        HANDLE events[2] = {static_cast<HANDLE>(s->shutdownEvent), static_cast<HANDLE>(s->samplesReadyEvent)};
        DWORD w = WaitForMultipleObjects(2, events, FALSE, 0);
        if (w == WAIT_OBJECT_0) {
            s->stop.store(1, std::memory_order_release);
            return;
        }
        // One signal can stand for more than one packet (the event resets when it is seen),
        // so the turn takes what is there, as a polled turn does.
        if (w != WAIT_OBJECT_0 + 1) return;
    }
    for (int i = 0; i < 4; ++i) {
        if (!capturePacket(s, capture, block)) break;
    }
}

DWORD WINAPI captureThread(void* arg) {
    WasapiCaptureTable* t = static_cast<WasapiCaptureTable*>(arg);
    HRESULT co = CoInitialize(nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    HANDLE task = WASAPI_JoinTask();
    const bool fast = (WASAPI_EngineMode() & ENGINEMODE_FAST) != 0;
    while (t->count.load(std::memory_order_acquire) > 0) {
        Sleep(1);
        for (WasapiCaptureSlot& slot : t->slots) {
            if (!slot.active.load(std::memory_order_acquire)) continue;
            KswaStream* s = slot.stream.load(std::memory_order_acquire);
            if (!s) continue;
            serve(s, fast);
            if (slot.stopRequest.load(std::memory_order_acquire)) {
                slot.active.store(0, std::memory_order_release);
                slot.stopRequest.store(0, std::memory_order_release);
            }
        }
    }
    Sleep(20);
    WASAPI_LeaveTask(task);
    if (co == S_OK || co == S_FALSE) CoUninitialize();
    return 0;
}

}  // namespace

void KSWA_WASAPI_ClearCaptureTable() {
    clearTable(&g_table);
}

int KSWA_WASAPI_AddCapture(KswaStream* s) {
    WasapiCaptureTable* t = &g_table;
    if (t->count.load(std::memory_order_acquire) >= kSlots) return -1;
    IAudioClient* client = static_cast<IAudioClient*>(s->audioClient);
    if (!client) return -10;
    if (!s->captureClient) return -11;
    if (t->count.load(std::memory_order_acquire) == 0) {
        // A thread whose end could not be waited for earlier must be gone before the table
        // is cleared and a new one is started.
        if (t->thread) {
            if (WaitForSingleObject(t->thread, 2000) != WAIT_OBJECT_0) return -40;
            CloseHandle(t->thread);
            t->thread = nullptr;
        }
        clearTable(t);
    }
    WasapiCaptureSlot* slot = nullptr;
    for (WasapiCaptureSlot& candidate : t->slots) {
        if (!candidate.stream.load(std::memory_order_acquire) && !candidate.active.load(std::memory_order_acquire) &&
            !candidate.stopRequest.load(std::memory_order_acquire)) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) return -20;
    HRESULT hr = client->Start();
    if (FAILED(hr)) {
        KSWA_SetErrorText(s, "pAudioClient->Start return error %i (0x%08X)", (int)hr, (unsigned)hr);
        return -30;
    }
    slot->stream.store(s, std::memory_order_release);
    slot->stopRequest.store(0, std::memory_order_release);
    slot->active.store(1, std::memory_order_release);
    t->count.fetch_add(1, std::memory_order_acq_rel);
    if (!t->thread) {
        t->thread = CreateThread(nullptr, 0, captureThread, t, 0, &t->threadId);
        if (!t->thread) {
            slot->active.store(0, std::memory_order_release);
            slot->stream.store(nullptr, std::memory_order_release);
            t->count.fetch_sub(1, std::memory_order_acq_rel);
            client->Stop();
            return -40;
        }
    }
    return 0;
}

int KSWA_WASAPI_RemoveCapture(KswaStream* s) {
    WasapiCaptureTable* t = &g_table;
    if (t->count.load(std::memory_order_acquire) <= 0) return -1;
    WasapiCaptureSlot* slot = nullptr;
    for (WasapiCaptureSlot& candidate : t->slots) {
        if (candidate.stream.load(std::memory_order_acquire) == s) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) return -20;
    IAudioClient* client = static_cast<IAudioClient*>(s->audioClient);
    if (!client) return -10;
    slot->stopRequest.store(1, std::memory_order_release);
    for (int i = 0; i < 1000 && slot->active.load(std::memory_order_acquire); ++i) Sleep(10);
    if (slot->active.load(std::memory_order_acquire)) {
        // The thread still holds the stream: it stays registered, and must not be released.
        return -30;
    }
    Sleep(10);
    client->Stop();
    slot->stream.store(nullptr, std::memory_order_release);
    if (t->count.fetch_sub(1, std::memory_order_acq_rel) == 1 && t->thread) {
        if (WaitForSingleObject(t->thread, 2000) == WAIT_OBJECT_0) {
            CloseHandle(t->thread);
            t->thread = nullptr;
        }
    }
    return 0;
}

int KSWA_WASAPI_CaptureCount() {
    return g_table.count.load(std::memory_order_acquire);
}

int KSWA_WASAPI_CaptureThreadExists() {
    return g_table.thread != nullptr;
}
