// Stream entry points: probe, open and close for capture and render, dispatched by the
// device entry's back-end type.
#include <windows.h>
#include <audioclient.h>

#include "devices/ks/ks_filter.h"
#include "devices/ks/ks_threads.h"
#include "devices/kswa_stream.h"
#include "devices/stream_entry.h"
#include "devices/wasapi/win32/wasapi.h"
#include "devices/win32/mme.h"

namespace {

// An entry of no back-end this build knows.
void setUnavailable(KswaStream* s, int) {
    KSWA_SetErrorText(s, "Unknown device type %i", (int)s->device.type);
}

int probe(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t* exact, int capture) {
    KswaStream* s = KSWA_NewStream();
    if (!s) return -2;
    if (entry) {
        s->device = *entry;
    } else {
        s->device.id = -1;
    }
    KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, request, 0, 0);
    int answer = 0;
    if (entry && s->device.type == AUDDEV_TYPE_MME) {
        KSWA_MME_Probe(s, request, capture);
    } else if (entry && s->device.type == AUDDEV_TYPE_KS) {
        int32_t exactFlag = 0;
        int rc = KSWA_KS_CheckFormat(s, entry, &s->deviceFormat, &exactFlag, capture, request);
        answer = exactFlag;
        if (rc == 0 && exact) *exact = exactFlag;
    } else if (entry && s->device.type == AUDDEV_TYPE_WDM) {
        int32_t exactFlag = 0;
        int rc = KSWA_WASAPI_Probe(s, entry, &s->deviceFormat, &exactFlag, capture, request);
        answer = exactFlag;
        if (rc == 0 && exact) *exact = exactFlag;
    }
    KSWA_FreeStream(s);
    return answer;
}

// The first steps of both opens: the record, the completion event and the device format.
KswaStream* begin(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t channelMask) {
    KswaStream* s = KSWA_NewStream();
    if (!s) return nullptr;
    s->device = *entry;
    s->completionEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s->completionEvent) return s;
    s->stop.store(0, std::memory_order_release);
    KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, request, channelMask, 0);
    s->request = *request;
    ResetEvent(static_cast<HANDLE>(s->completionEvent));
    return s;
}

// Device, wave buffer ring, float channels, then prepare, queue and start; render streams with
// a callback get their thread. Every failure leaves its text and the stream not running.
KswaStream* openMme(KswaStream* s, int capture) {
    if ((capture ? KSWA_MME_OpenInput(s) : KSWA_MME_OpenOutput(s)) != 0) return s;
    if (KSWA_AllocWaveBuffers(s) != 0) {
        KSWA_SetErrorText(s, "Failed to allocate Wave Buffers");
        return s;
    }
    const bool callback = capture ? s->request.floatCallback != nullptr
                                  : (s->request.floatCallback || s->request.rawCallback);
    if (callback && KSWA_AllocFloatChannels(s) != 0) {
        KSWA_SetErrorText(s, "Failed to allocate Audio Buffers");
        return s;
    }
    if (capture) {
        KSWA_MME_StartInput(s);
        return s;
    }
    if (KSWA_MME_StartOutput(s) != 0 || !callback) return s;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, KSWA_MME_RenderThread, s, 0, &id);
    s->thread = thread;
    s->threadId = id;
    return s;
}

DWORD WINAPI KsRender(void* s) { return KSWA_KSRenderThread(s); }
DWORD WINAPI KsCapture(void* s) { return KSWA_KSCaptureThread(s); }

// Pin, packet ring, float channels, then the stream's thread (marked running first).
KswaStream* openKs(KswaStream* s, const AudioDeviceDesc* entry, int capture) {
    if (KSWA_KS_Start(s, entry, capture) != 0) return s;
    if (KSWA_KS_AllocPackets(s, capture) != 0) {
        KSWA_SetErrorText(s, "Failed to allocate KS Wave Buffers");
        return s;
    }
    const bool floats = capture ? s->request.floatCallback != nullptr
                                : (s->request.floatCallback || s->request.rawCallback);
    if (floats && KSWA_AllocFloatChannels(s) != 0) {
        KSWA_SetErrorText(s, "Failed to allocate Audio Buffers");
        return s;
    }
    s->running.store(1, std::memory_order_release);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, capture ? KsCapture : KsRender, s, 0, &id);
    if (!thread) {
        KSWA_SetErrorText(s, capture ? "KSCapture Thread not launched" : "KSrender Thread not launched");
        return s;
    }
    s->thread = thread;
    s->threadId = id;
    return s;
}

int close(KswaStream* s, int capture) {
    if (!KSWA_IsValidStream(s)) return -1;
    if (s->shutdownEvent) SetEvent(static_cast<HANDLE>(s->shutdownEvent));
    s->stop.store(1, std::memory_order_release);
    if (s->thread) {
        // Every wait of a stream thread is bounded by a second, so it ends well within this
        // unless a callback hangs; then the record stays, since the thread still uses it.
        if (WaitForSingleObject(static_cast<HANDLE>(s->thread), 2000) != WAIT_OBJECT_0) return -2;
        CloseHandle(static_cast<HANDLE>(s->thread));
        s->thread = nullptr;
    }
    if (s->device.type == AUDDEV_TYPE_WDM) {
        if (capture) {
            if (KSWA_WASAPI_RemoveCapture(s) == -30) return -3;
        } else if (s->audioClient) {
            static_cast<IAudioClient*>(s->audioClient)->Stop();
        }
        KSWA_WASAPI_Release(s);
    } else if (s->device.type == AUDDEV_TYPE_KS) {
        KSWA_KS_Release(s);
    } else if (s->device.type == AUDDEV_TYPE_MME) {
        if (capture) {
            KSWA_MME_CloseInput(s);
        } else {
            KSWA_MME_CloseOutput(s);
        }
    }
    s->running.store(0, std::memory_order_release);
    KSWA_FreeWaveBuffers(s);
    KSWA_FreeFloatChannels(s);
    if (s->completionEvent) CloseHandle(static_cast<HANDLE>(s->completionEvent));
    s->completionEvent = nullptr;
    KSWA_FreeStream(s);
    return 0;
}

}  // namespace

int KSWA_ProbeInput(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t* exact) {
    return probe(entry, request, exact, 1);
}

int KSWA_ProbeOutput(const AudioDeviceDesc* entry, AudioStreamRequest* request, int32_t* exact) {
    return probe(entry, request, exact, 0);
}

KswaStream* KSWA_OpenInput(const AudioDeviceDesc* entry, AudioStreamRequest* request) {
    if (!entry || !request) return nullptr;
    KswaStream* s = begin(entry, request, 0);
    if (!s || !s->completionEvent) return s;
    if (entry->type == AUDDEV_TYPE_MME) return openMme(s, 1);
    if (entry->type == AUDDEV_TYPE_KS) return openKs(s, entry, 1);
    if (entry->type != AUDDEV_TYPE_WDM) {
        setUnavailable(s, 1);
        return s;
    }
    if (KSWA_WASAPI_Open(s, entry, request, 1) != 0) return s;
    s->request = *request;  // capture runs on the negotiated format and block
    if (request->floatCallback && KSWA_AllocFloatChannels(s) != 0) {
        KSWA_SetErrorText(s, "Failed to allocate Audio Buffers");
        return s;
    }
    int rc = KSWA_WASAPI_AddCapture(s);
    if (rc == 0) {
        s->running.store(1, std::memory_order_release);
    } else if (rc != -30) {  // -30 wrote the failing call's text already
        KSWA_SetErrorText(s, "KSWA_WASAPI_AddCapture return error %i (0x%08X)", rc, (unsigned)rc);
    }
    return s;
}

KswaStream* KSWA_OpenOutput(const AudioDeviceDesc* entry, AudioStreamRequest* request) {
    if (!entry || !request) return nullptr;
    KswaStream* s = begin(entry, request, entry->type == AUDDEV_TYPE_KS ? -1 : 0);
    if (!s || !s->completionEvent) return s;
    if (entry->type == AUDDEV_TYPE_MME) return openMme(s, 0);
    if (entry->type == AUDDEV_TYPE_KS) return openKs(s, entry, 0);
    if (entry->type != AUDDEV_TYPE_WDM) {
        setUnavailable(s, 0);
        return s;
    }
    // The record keeps the request it was opened with: the stream runs in blocks of those
    // frames and channels, the negotiated values go to the caller only.
    if (KSWA_WASAPI_Open(s, entry, request, 0) != 0) return s;
    if ((s->request.floatCallback || s->request.rawCallback) && KSWA_AllocFloatChannels(s) != 0) {
        KSWA_SetErrorText(s, "Failed to allocate Audio Buffers");
        return s;
    }
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, KSWA_WASAPI_RenderThread, s, CREATE_SUSPENDED, &id);
    if (!thread) {
        KSWA_SetErrorText(s, "WASAPIRender Thread not launched");
        return s;
    }
    s->thread = thread;
    s->threadId = id;
    // Marked running before the thread starts, so that a thread that gives up at once
    // leaves the stream marked as not running.
    s->running.store(1, std::memory_order_release);
    ResumeThread(thread);
    return s;
}

int KSWA_CloseInput(KswaStream* stream) {
    return close(stream, 1);
}

int KSWA_CloseOutput(KswaStream* stream) {
    return close(stream, 0);
}
