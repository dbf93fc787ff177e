// MME streams: opening, starting and closing waveIn and waveOut devices, their callbacks, the
// render thread and the format probe.
#include "devices/win32/mme.h"

#include <cstring>

#include "devices/device_list.h"
#include "devices/kswa_stream.h"
#include "devices/wasapi/win32/wasapi.h"
#include "devices/wasapi/win32/wasapi_internal.h"

namespace {

// Runs MME streams over a ring of wave buffers tracked by three indices: queueIndex is the next
// buffer to hand over, doneIndex the next one to finish, reclaimIndex the next one the render side
// takes back. This relies on the device finishing buffers in the order it got them. A stream is
// opened, then started, which prepares and pre-queues buffers, and at the end closed with the stop
// flag already set. Capture re-queues inside its callback; the render callback only marks buffers
// and signals the event, and write refills them on its caller's thread.
const MmeSys kSystem = {
    waveInOpen,         waveInPrepareHeader, waveInUnprepareHeader, waveInAddBuffer, waveInStart,
    waveInStop,         waveInReset,         waveInClose,           waveInGetErrorTextA,
    waveOutOpen,        waveOutPrepareHeader, waveOutUnprepareHeader, waveOutWrite,  waveOutRestart,
    waveOutPause,       waveOutReset,        waveOutClose,          waveOutGetErrorTextA,
};

// Callbacks and the render thread read this pointer without synchronisation, so change it only
// while no stream is open.
const MmeSys* g_sys = &kSystem;

HWAVEIN inDevice(const KswaStream* s) { return static_cast<HWAVEIN>(s->waveDevice); }
HWAVEOUT outDevice(const KswaStream* s) { return static_cast<HWAVEOUT>(s->waveDevice); }
WAVEHDR* header(const KswaStream* s, int32_t i) { return static_cast<WAVEHDR*>(s->waveBuffers[i].header); }
HANDLE event(const KswaStream* s) { return static_cast<HANDLE>(s->completionEvent); }

// "Function <call> failed.\n<the system's text>".
void setCallError(KswaStream* s, const char* call, MMRESULT code, int capture) {
    char text[256];
    // Emptied first, so that a failing text call still leaves a valid string.
    text[0] = 0;
    (capture ? g_sys->inErrorText : g_sys->outErrorText)(code, text, sizeof text - 1);
    text[sizeof text - 1] = 0;
    if (call) {
        KSWA_SetErrorText(s, "Function %s failed.\n%s", call, text);
    } else {
        KSWA_SetErrorText(s, "%s", text);
    }
}

// The modulo needs a non-zero bufferCount, which KSWA_BuildWaveFormat raises to at least 2. With 4
// buffers, index 3 wraps to 0.
int32_t next(const KswaStream* s, int32_t i) { return (i + 1) % s->request.bufferCount; }

// Readies a ring buffer to go to the device again.
void rearm(KswaStream* s, int32_t i) {
    s->waveBuffers[i].filled.store(0, std::memory_order_release);
    // WHDR_PREPARED stays set, since the device refuses a buffer without it.
    header(s, i)->dwFlags &= ~(DWORD)(WHDR_DONE | WHDR_INQUEUE);
}

// Prepares every buffer of the ring; the first failure's text stays. 0 when all are prepared.
int prepareAll(KswaStream* s, int capture) {
    int rc = 0;
    for (int32_t i = 0; i < s->request.bufferCount; ++i) {
        KswaWaveBuffer& b = s->waveBuffers[i];
        WAVEHDR* h = static_cast<WAVEHDR*>(b.header);
        h->lpData = static_cast<LPSTR>(b.data);
        h->dwBufferLength = (DWORD)s->request.bytesPerBuffer;
        // The prepare call expects cleared flags and sets WHDR_PREPARED itself.
        h->dwFlags = 0;
        h->dwLoops = 0;
        MMRESULT r = capture ? g_sys->inPrepare(inDevice(s), h, sizeof(WAVEHDR))
                             : g_sys->outPrepare(outDevice(s), h, sizeof(WAVEHDR));
        if (r == MMSYSERR_NOERROR) {
            // Marks what unprepareAll has to undo. The loop goes on after a failure, so a failed
            // start can leave a mix of prepared and unprepared buffers.
            b.prepared = 1;
        } else if (rc == 0) {
            setCallError(s, capture ? "waveInPrepareHeader" : "waveOutPrepareHeader", r, capture);
            rc = -1;
        }
    }
    return rc;
}

// Hands preQueued buffers to the device from the queue index on; the first failure's text stays.
int preQueue(KswaStream* s, int capture) {
    int rc = 0;
    for (int32_t n = 0; n < s->request.preQueued; ++n) {
        int32_t q = s->queueIndex.load(std::memory_order_relaxed);
        rearm(s, q);
        MMRESULT r = capture ? g_sys->inAddBuffer(inDevice(s), header(s, q), sizeof(WAVEHDR))
                             : g_sys->outWrite(outDevice(s), header(s, q), sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            if (rc == 0) setCallError(s, capture ? "waveInAddBuffer" : "waveOutAddBuffer", r, capture);
            rc = -1;
            // The queue index has not moved, so the next pass tries the same buffer again. Even if
            // that works, the result stays -1 and the start fails.
            continue;
        }
        // From index 0 with bufferCount 4 and preQueued 3, this ends at 3, the one buffer the
        // device does not hold.
        s->queueIndex.store(next(s, q), std::memory_order_relaxed);
        s->queuedCount.fetch_add(1, std::memory_order_acq_rel);
    }
    return rc;
}

void unprepareAll(KswaStream* s, int capture) {
    // There is no ring when the device was opened but its buffers were not allocated.
    if (!s->waveBuffers) return;
    for (int32_t i = 0; i < s->request.bufferCount; ++i) {
        KswaWaveBuffer& b = s->waveBuffers[i];
        if (!b.prepared) continue;
        MMRESULT r = capture ? g_sys->inUnprepare(inDevice(s), header(s, i), sizeof(WAVEHDR))
                             : g_sys->outUnprepare(outDevice(s), header(s, i), sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) setCallError(s, nullptr, r, capture);
        // Cleared even after a failure, so a later pass does not try this buffer again.
        b.prepared = 0;
    }
}

void closeDevice(KswaStream* s, int capture) {
    // Unpreparing needs the open device handle, so it comes before the close.
    unprepareAll(s, capture);
    // Drops older signals, so that the wait below is not ended at once by an earlier buffer.
    if (s->completionEvent) ResetEvent(event(s));
    if (s->deviceOpen.load(std::memory_order_acquire)) {
        MMRESULT r = capture ? g_sys->inClose(inDevice(s)) : g_sys->outClose(outDevice(s));
        if (r != MMSYSERR_NOERROR) {
            setCallError(s, nullptr, r, capture);
        } else if (s->completionEvent) {
            WaitForSingleObject(event(s), 100);  // WIM_CLOSE / WOM_CLOSE
        }
        s->deviceOpen.store(0, std::memory_order_release);
        s->waveDevice = nullptr;
    }
}

// One pass of the render hand-over: fill(s, data) writes bytesPerBuffer bytes.
template <typename Fill>
int write(KswaStream* s, Fill fill) {
    if (!KSWA_IsValidStream(s)) return -1;
    if (!s->running.load(std::memory_order_acquire)) return -2;
    if (s->device.type != AUDDEV_TYPE_MME || !s->waveBuffers) return 1;
    const int32_t count = s->request.bufferCount;
    while (s->stop.load(std::memory_order_acquire) != 1) {
        int32_t r = s->reclaimIndex.load(std::memory_order_relaxed);
        // Takes back at most one finished buffer per pass. The acquire load of filled pairs with
        // the release store in the wave-out callback.
        if (s->queuedCount.load(std::memory_order_acquire) > 0 &&
            s->waveBuffers[r].filled.load(std::memory_order_acquire)) {
            s->queuedCount.fetch_sub(1, std::memory_order_acq_rel);
            s->reclaimIndex.store(next(s, r), std::memory_order_relaxed);
        }
        // With 4 buffers and 3 pre-queued, the first call fills buffer 3 at once; the second has
        // to wait until buffer 0 has finished and been taken back.
        if (s->queuedCount.load(std::memory_order_acquire) < count) {
            int32_t q = s->queueIndex.load(std::memory_order_relaxed);
            fill(static_cast<uint8_t*>(s->waveBuffers[q].data));
            rearm(s, q);
            MMRESULT m = g_sys->outWrite(outDevice(s), header(s, q), sizeof(WAVEHDR));
            if (m != MMSYSERR_NOERROR) {
                setCallError(s, nullptr, m, 0);
                // The queue index and count stay as they are, so this block is dropped and the
                // next call refills the same buffer.
                return 0;
            }
            s->queueIndex.store(next(s, q), std::memory_order_relaxed);
            s->queuedCount.fetch_add(1, std::memory_order_acq_rel);
            return 0;
        }
        ResetEvent(event(s));
        // The timeout limits the delay when a buffer finishes between the check above and the
        // reset, and lets the loop notice the stop flag without a signal.
        WaitForSingleObject(event(s), (DWORD)s->request.waitMs);
    }
    return 0;
}

// The probe's query: 1 when the device takes the stream's device format.
bool query(KswaStream* s, int capture) {
    const WAVEFORMATEX* f = reinterpret_cast<const WAVEFORMATEX*>(&s->deviceFormat);
    // WAVE_FORMAT_QUERY opens nothing, so no handle is passed. WAVE_FORMAT_DIRECT rules out
    // conversion by the system, so the answer concerns the device's own formats.
    const DWORD flags = WAVE_FORMAT_QUERY | WAVE_FORMAT_DIRECT;
    MMRESULT r = capture ? g_sys->inOpen(nullptr, (UINT)s->device.id, f, 0, 0, flags)
                         : g_sys->outOpen(nullptr, (UINT)s->device.id, f, 0, 0, flags);
    return r == MMSYSERR_NOERROR;
}

}  // namespace

const MmeSys* KSWA_MME_SystemSys() { return &kSystem; }
void KSWA_MME_SetSys(const MmeSys* sys) { g_sys = sys ? sys : &kSystem; }
const MmeSys* KSWA_MME_Sys() { return g_sys; }

void CALLBACK KSWA_MME_WaveInProc(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    KswaStream* s = reinterpret_cast<KswaStream*>(instance);
    if (!s) return;
    if (message != WIM_DATA) {
        // Open and close carry no data; they only wake a waiter such as closeDevice.
        if (message == WIM_OPEN || message == WIM_CLOSE) SetEvent(event(s));
        return;
    }
    // Once stop is set, buffers coming back from waveInReset are neither delivered nor queued
    // again, so the close can unprepare them.
    if (s->stop.load(std::memory_order_acquire) == 0 && s->waveBuffers) {
        int32_t d = s->doneIndex.load(std::memory_order_relaxed);
        s->waveBuffers[d].filled.store(1, std::memory_order_release);
        s->doneIndex.store(next(s, d), std::memory_order_relaxed);
        const WAVEHDR* h = reinterpret_cast<const WAVEHDR*>(param1);
        if (h && h->lpData) {
            // The byte count comes from the system: never more than the buffer holds.
            int32_t bytes = (int32_t)h->dwBytesRecorded;
            // A count above 0x7FFFFFFF turns negative in the cast and is replaced by
            // bytesPerBuffer as well.
            if (bytes < 0 || bytes > s->request.bytesPerBuffer) bytes = s->request.bytesPerBuffer;
            const AudioStreamRequest& r = s->request;
            // The raw callback gets the device block itself and runs first, so changes it makes
            // there reach the float conversion. Both run on the wave callback's thread and delay
            // the re-queueing below.
            if (r.rawCallback) r.rawCallback(r.userData, h->lpData, bytes);
            if (r.floatCallback &&
                KSWA_DeviceToFloat(&s->floatChannels, r.streamFrames, reinterpret_cast<const uint8_t*>(h->lpData),
                                   bytes, &s->deviceFormat) == 0) {
                r.floatCallback(r.userData, &s->floatChannels);
            }
        }
        // This is not the buffer just delivered: with 4 buffers and 3 pre-queued, finishing buffer
        // 0 queues buffer 3, and buffer 0 goes back when buffer 1 finishes. One out and one in
        // leave the number queued unchanged, so queuedCount is not touched.
        int32_t q = s->queueIndex.load(std::memory_order_relaxed);
        rearm(s, q);
        g_sys->inAddBuffer(inDevice(s), header(s, q), sizeof(WAVEHDR));
        s->queueIndex.store(next(s, q), std::memory_order_relaxed);
    }
    SetEvent(event(s));
}

void CALLBACK KSWA_MME_WaveOutProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    KswaStream* s = reinterpret_cast<KswaStream*>(instance);
    if (!s) return;
    if (message == WOM_DONE && s->waveBuffers) {
        int32_t d = s->doneIndex.load(std::memory_order_relaxed);
        // Stored before the event is set, so that write sees the finished buffer when it wakes.
        s->waveBuffers[d].filled.store(1, std::memory_order_release);
        s->doneIndex.store(next(s, d), std::memory_order_relaxed);
    }
    if (message == WOM_DONE || message == WOM_OPEN || message == WOM_CLOSE) SetEvent(event(s));
}

// The stream is the callback's instance value, so it has to stay at its address until the device
// is closed.
int KSWA_MME_OpenInput(KswaStream* s) {
    HWAVEIN h = nullptr;
    MMRESULT r = g_sys->inOpen(&h, (UINT)s->device.id, reinterpret_cast<const WAVEFORMATEX*>(&s->deviceFormat),
                               reinterpret_cast<DWORD_PTR>(&KSWA_MME_WaveInProc), reinterpret_cast<DWORD_PTR>(s),
                               CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        setCallError(s, "waveInOpen", r, 1);
        return -1;
    }
    s->waveDevice = h;
    s->deviceOpen.store(1, std::memory_order_release);
    return 0;
}

// The completion event must exist by now, because the open message signals it through the
// callback.
int KSWA_MME_OpenOutput(KswaStream* s) {
    ResetEvent(event(s));
    HWAVEOUT h = nullptr;
    MMRESULT r = g_sys->outOpen(&h, (UINT)s->device.id, reinterpret_cast<const WAVEFORMATEX*>(&s->deviceFormat),
                                reinterpret_cast<DWORD_PTR>(&KSWA_MME_WaveOutProc), reinterpret_cast<DWORD_PTR>(s),
                                CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
        setCallError(s, "waveOutOpen", r, 0);
        return -1;
    }
    s->waveDevice = h;
    s->deviceOpen.store(1, std::memory_order_release);
    return 0;
}

// A failure leaves the device open, possibly with buffers prepared or queued; KSWA_MME_CloseInput
// clears up that state too.
int KSWA_MME_StartInput(KswaStream* s) {
    if (prepareAll(s, 1) != 0) return -2;
    if (preQueue(s, 1) != 0) return -3;
    MMRESULT r = g_sys->inStart(inDevice(s));
    if (r != MMSYSERR_NOERROR) {
        setCallError(s, "waveInStart", r, 1);
        return -4;
    }
    s->running.store(1, std::memory_order_release);
    return 0;
}

int KSWA_MME_StartOutput(KswaStream* s) {
    if (prepareAll(s, 0) != 0) return -2;
    if (preQueue(s, 0) != 0) return -3;
    ResetEvent(event(s));
    MMRESULT r = g_sys->outRestart(outDevice(s));
    if (r != MMSYSERR_NOERROR) {
        setCallError(s, "waveOutStart", r, 0);
        return -4;
    }
    // Until this is set write returns -2, so a writer cannot touch the ring while the buffers are
    // still being prepared and pre-queued.
    s->running.store(1, std::memory_order_release);
    return 0;
}

void KSWA_MME_CloseInput(KswaStream* s) {
    if (s->running.load(std::memory_order_acquire)) {
        // A callback that read the stop flag before it was set gets 100 ms to finish before the
        // device is stopped.
        Sleep(100);
        g_sys->inStop(inDevice(s));
        // The reset hands back the buffers still queued; one that the device holds cannot be
        // unprepared.
        MMRESULT r = g_sys->inReset(inDevice(s));
        if (r != MMSYSERR_NOERROR) setCallError(s, nullptr, r, 1);
        s->running.store(0, std::memory_order_release);
    } else if (s->deviceOpen.load(std::memory_order_acquire)) {
        g_sys->inReset(inDevice(s));  // a failed start may have left buffers queued
    }
    closeDevice(s, 1);
}

void KSWA_MME_CloseOutput(KswaStream* s) {
    if (s->running.load(std::memory_order_acquire)) {
        g_sys->outPause(outDevice(s));
        // Pending buffers come back as done; without this closeDevice would find them still
        // playing and fail to unprepare them.
        MMRESULT r = g_sys->outReset(outDevice(s));
        if (r != MMSYSERR_NOERROR) setCallError(s, nullptr, r, 0);
        s->running.store(0, std::memory_order_release);
    } else if (s->deviceOpen.load(std::memory_order_acquire)) {
        g_sys->outReset(outDevice(s));  // a failed start may have left buffers queued
    }
    closeDevice(s, 0);
}

int KSWA_MME_WriteFloat(KswaStream* s, const PlanarBufferSet* set) {
    return write(s, [&](uint8_t* data) {
        const int32_t bytes = s->request.bytesPerBuffer;
        // A missing set or a failed conversion plays silence, which is zero bytes in signed
        // integer and float formats, so the ring keeps moving.
        if (!set || KSWA_FloatToDevice(set, data, bytes, &s->deviceFormat) != 0) std::memset(data, 0, (size_t)bytes);
    });
}

int KSWA_MME_WriteBytes(KswaStream* s, const void* bytes) {

    return write(s, [&](uint8_t* data) {
        const size_t n = (size_t)s->request.bytesPerBuffer;
        // A non-null block must hold bytesPerBuffer bytes; null plays silence.
        if (bytes) {
            std::memcpy(data, bytes, n);
        } else {
            std::memset(data, 0, n);
        }
    });
}

DWORD WINAPI KSWA_MME_RenderThread(void* arg) {
    KswaStream* s = static_cast<KswaStream*>(arg);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    HANDLE task = WASAPI_JoinTask();
    const AudioStreamRequest& r = s->request;
    // The loop needs no sleep of its own: once the stream runs, the write waits while the ring is
    // full and so paces the callbacks.
    while (s->stop.load(std::memory_order_acquire) == 0) {
        // The float callback wins when both are set; without it rawCallback must be set.
        if (r.floatCallback) {
            KSWA_ClearFloatChannels(&s->floatChannels);
            r.floatCallback(r.userData, &s->floatChannels);
            KSWA_MME_WriteFloat(s, &s->floatChannels);
        } else {
            // The first float channel doubles as scratch space for the raw block, so it needs room
            // for bytesPerBuffer bytes: 480 stereo frames at 16 bits take 480 * 4 = 1920.
            void* block = s->floatChannels.channel[0];
            r.rawCallback(r.userData, block, r.bytesPerBuffer);
            KSWA_MME_WriteBytes(s, block);
        }
    }
    WASAPI_LeaveTask(task);
    return 0;
}

void KSWA_MME_Probe(KswaStream* s, AudioStreamRequest* request, int capture) {
    AudioStreamRequest& r = *request;
    const AudioDeviceDesc* twin = capture ? AUDDEV_FindWdmInput(&s->device) : AUDDEV_FindWdmOutput(&s->device);
    if (twin) KSWA_WASAPI_GetMixFormat(s, twin, capture, request);
    // KSWA_BuildWaveFormat would label 32 bits as float; the cap keeps the search to integer PCM.
    if (r.bitsPerSample > 24) r.bitsPerSample = 24;
    KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, request, 0, 0);
    // The starting point for the second round at 16 bits, taken after the buffer counts were
    // corrected.
    const AudioStreamRequest before = r;
    // Reduces one property per refusal. 8 channels at 96000 Hz and 24 bits go to 6, 4 and 2
    // channels, then 48000 and 44100 Hz, then mono, then 32000 Hz. If all are refused, the walk
    // starts again from 8 channels at 96000 Hz with 16 bits, which makes up to 16 queries.
    while (!query(s, capture)) {
        if (r.channels > 6) {
            r.channels = 6;
        } else if (r.channels > 4) {
            r.channels = 4;
        } else if (r.channels > 2) {
            r.channels = 2;
        } else if (r.sampleRate > 48000) {
            r.sampleRate = 48000;
        } else if (r.sampleRate > 44100) {
            r.sampleRate = 44100;
        } else if (r.channels > 1) {
            r.channels = 1;
        } else if (r.sampleRate > 32000) {
            r.sampleRate = 32000;
        } else if (r.bitsPerSample > 16) {
            // Restores channels and rate, so a device that lacks only 24-bit support keeps the
            // rest. This happens once at most, since the bits are then no longer above 16.
            r = before;
            r.bitsPerSample = 16;
        } else {
            // Nothing is left to reduce, so the request keeps this refused format and the caller
            // gets no sign of it here.
            break;
        }
        // query reads the stream's device format, so a changed request has to be rebuilt before it
        // is asked again.
        KSWA_BuildWaveFormat(&s->plainFormat, &s->deviceFormat, request, 0, 0);
    }
}
