// WASAPI streams: endpoint activation, format and share-mode negotiation, initialisation and
// the render thread.
#include <windows.h>
#include <mmdeviceapi.h>
#include <audioclient.h>

#include <cstring>

#include "devices/kswa_stream.h"
#include "devices/wasapi/win32/wasapi.h"
#include "devices/wasapi/win32/wasapi_internal.h"

namespace {

// Null stands for WASAPI_DefaultEndpoint. It is read at each endpoint fetch without a lock, so a
// change takes effect with the next open, probe or mix-format query.
KswaEndpointProvider g_endpointProvider = nullptr;

// Upper limit for the block size settled after the client is initialised, for capture and render
// alike.
constexpr int32_t kMaxBlockFrames = 2048;

// Callers pass E_POINTER when a call succeeded but delivered no object, so the text carries a
// failure code in every case.
void setCallError(KswaStream* s, const char* call, HRESULT hr) {
    KSWA_SetErrorText(s, "%s return error %i (0x%08X)", call, (int)hr, (unsigned)hr);
}

// Answers 1 only with a non-null endpoint. The reference then belongs to the caller, which stores
// it in the stream for KSWA_WASAPI_Release to drop.
int fetchEndpoint(const AudioDeviceDesc* entry, int capture, IMMDevice** endpoint) {
    *endpoint = nullptr;
    KswaEndpointProvider provider = g_endpointProvider ? g_endpointProvider : WASAPI_DefaultEndpoint;
    if (!provider(entry, capture, endpoint) || !*endpoint) {
        *endpoint = nullptr;
        return 0;
    }
    return 1;
}

// One negotiation candidate and the client it is tested against.
struct Negotiation {
    // Borrowed from the stream: the negotiation neither adds nor releases a reference.
    IAudioClient* client;
    AUDCLNT_SHAREMODE mode;
    AudioStreamRequest work;      // working copy the candidate formats are built from
    int32_t rate, bits, channels;
    uint32_t mask;
    // 0 for a plain sample layout, or KSWA_VARIANT_24IN32 for 24 valid bits in a 32-bit container.
    int32_t variant;
    KswaWaveFormatEx plain;
    KswaWaveFormatExtensible format;
    WAVEFORMATEX* closest;        // closest match of the last test, owned
};

// Only records the candidate. Nothing is built or asked of the device until test() runs, and the
// share mode stays as it is.
void set(Negotiation& n, int32_t rate, int32_t bits, int32_t channels, uint32_t mask, int32_t variant) {
    n.rate = rate;
    n.bits = bits;
    n.channels = channels;
    n.mask = mask;
    n.variant = variant;
}

// Builds the recorded candidate and asks the device about it in the current share mode. S_OK means
// accepted; S_FALSE means refused, with a near match offered in n.closest.
HRESULT test(Negotiation& n) {
    n.work.sampleRate = n.rate;
    n.work.bitsPerSample = n.bits;
    n.work.channels = n.channels;
    KSWA_BuildWaveFormat(&n.plain, &n.format, &n.work, (int32_t)n.mask, n.variant);
    // IsFormatSupported overwrites the pointer, so the match from the previous test has to be
    // freed first or it would leak.
    if (n.closest) {
        CoTaskMemFree(n.closest);
        n.closest = nullptr;
    }
    return n.client->IsFormatSupported(n.mode, reinterpret_cast<WAVEFORMATEX*>(&n.format), &n.closest);
}

// On S_FALSE in shared mode a closest match of at most 32 bits is taken and tested.
HRESULT adoptClosest(Negotiation& n, HRESULT hr) {
    if (hr != S_FALSE || !n.closest || n.mode != AUDCLNT_SHAREMODE_SHARED || n.closest->wBitsPerSample > 32) {
        return hr;
    }
    // c points into memory that test() frees, so its values must be copied into n by set() before
    // the new test.
    const WAVEFORMATEX* c = n.closest;
    // The extension after WAVEFORMATEX is 22 bytes long. A smaller cbSize means that the mask and
    // valid-bits fields are not there to be read.
    bool extensible = c->wFormatTag == WAVE_FORMAT_EXTENSIBLE && c->cbSize >= 22;
    const WAVEFORMATEXTENSIBLE* ce = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(c);
    // A 32-bit container with 24 valid bits becomes 24 bits plus the variant; one with 32 valid
    // bits stays at 32 bits with variant 0.
    bool in32 = extensible && c->wBitsPerSample == 32 && ce->Samples.wValidBitsPerSample == 24;
    set(n, (int32_t)c->nSamplesPerSec, in32 ? 24 : c->wBitsPerSample, c->nChannels,
        extensible ? ce->dwChannelMask : 0, in32 ? KSWA_VARIANT_24IN32 : 0);
    // The answer of this second test replaces the first. If it is S_FALSE again, the new match is
    // not followed any further.
    return test(n);
}

// A refused format (not merely unsupported in this share mode) is tried in shared mode;
// flipBack returns to exclusive mode when that fails too.
HRESULT retryShared(Negotiation& n, HRESULT hr, bool adopt, bool flipBack) {
    // S_OK, S_FALSE and all other errors pass through with the mode untouched.
    if (hr != AUDCLNT_E_UNSUPPORTED_FORMAT) return hr;
    n.mode = AUDCLNT_SHAREMODE_SHARED;
    // Tests the candidate as last recorded, including a 24-in-32 variant that the caller has just
    // tried.
    hr = test(n);
    if (adopt) hr = adoptClosest(n, hr);
    if (hr != S_OK && flipBack) n.mode = AUDCLNT_SHAREMODE_EXCLUSIVE;
    return hr;
}

// Walks the ladder of candidates; true with n.format accepted.
bool negotiate(Negotiation& n, int32_t wantRate, int32_t wantBits, int32_t mixRate, int32_t mixChannels,
               uint32_t mixMask, int32_t* exact) {
    // Exclusive mode falls back to shared mode once; the ladder itself can flip the mode back
    // to exclusive, so without this bound a device that refuses everything would loop forever.
    for (int pass = 0; pass < 2; ++pass) {
        // a: the wanted rate and bits on the mix channels.
        set(n, wantRate, wantBits, mixChannels, mixMask, 0);
        // Example: for 96000 Hz and 24 bits on a 48000 Hz mix, the rungs try 96000/24, 48000/24,
        // 96000/16 and 48000/16. When the wanted rate equals the mix rate, b and d drop out.
        HRESULT hr = test(n);
        hr = adoptClosest(n, hr);
        // Many devices take 24-bit samples only in 32-bit containers, so that layout is tried
        // before the rate or the depth is given up.
        if (hr != S_OK && wantBits == 24) {
            n.variant = KSWA_VARIANT_24IN32;
            n.mask = mixMask;
            hr = test(n);
        }
        hr = retryShared(n, hr, true, true);
        if (hr == S_OK) {
            // Only rung a sets the flag. The later rungs leave it as the caller prepared it, which
            // is why the probe zeroes it beforehand.
            if (exact) *exact = 1;
            return true;
        }
        // b: the mix rate.
        if (wantRate != mixRate) {
            set(n, mixRate, wantBits, mixChannels, mixMask, 0);
            hr = test(n);
            if (hr != S_OK && wantBits == 24) {
                n.variant = KSWA_VARIANT_24IN32;
                hr = test(n);
            }
            // No closest match is adopted from here on: S_FALSE counts as a refusal and the walk
            // goes to the next rung.
            hr = retryShared(n, hr, false, true);
            if (hr == S_OK) return true;
        }
        // c: 16 bits at the wanted rate.
        if (n.format.format.wBitsPerSample != 16) {
            set(n, wantRate, 16, mixChannels, mixMask, 0);
            hr = retryShared(n, test(n), false, true);
            if (hr == S_OK) return true;
        }
        // d: 16 bits at the mix rate.
        if (wantRate != mixRate) {
            set(n, mixRate, 16, mixChannels, mixMask, 0);
            // The last rung does not flip back. If its shared retry fails, the mode stays shared
            // and step e ends the walk instead of starting another pass.
            hr = retryShared(n, test(n), false, false);
            if (hr == S_OK) return true;
        }
        // e
        if (n.mode != AUDCLNT_SHAREMODE_EXCLUSIVE) return false;
        // Reached only in exclusive mode. After the first pass the whole ladder runs again in
        // shared mode; after the second the loop bound ends it.
        n.mode = AUDCLNT_SHAREMODE_SHARED;
    }
    return false;
}

// These four fields derive from one frame count and must change together. framesPerBuffer is left
// alone, so the size first asked for stays available to later steps. sampleRate must already hold
// the negotiated rate.
void setFrames(AudioStreamRequest* r, int32_t frames, int32_t blockAlign) {
    r->deviceFrames = frames;
    r->streamFrames = frames;
    r->bytesPerBuffer = blockAlign * frames;
    // Example: 480 frames at 48000 Hz last 10 ms, so waitMs becomes 11.
    r->waitMs = MulDiv(1000, frames, r->sampleRate) + 1;
}

// Converts frames to units of 100 ns, 10,000,000 to the second. MulDiv rounds to the nearest unit,
// and the extra one keeps the result from falling short: 256 frames at 48000 Hz give 53333 + 1.
REFERENCE_TIME durationOf(int32_t frames, int32_t rate) {
    return (REFERENCE_TIME)MulDiv(10000000, frames, rate) + 1;
}

// Frames of one render block in shared mode: the asked block, but never more than the
// buffer leaves free while the device plays one period, so a block can be written every
// period without the buffer running empty.
int32_t sharedRenderBlock(IAudioClient* client, int32_t asked, UINT32 bufferFrames, int32_t rate) {
    REFERENCE_TIME def = 0, min = 0;
    int64_t period = 0;
    // The default period in frames: 100000 units at 48000 Hz are 480 frames. With a buffer of 1920
    // frames that leaves room for 1440, so a request for 480 stands and one for 1600 is cut to
    // 1440.
    if (SUCCEEDED(client->GetDevicePeriod(&def, &min))) period = def * rate / 10000000;
    // Without a usable period, or with one that would fill the buffer, half the buffer is held
    // back instead.
    if (period <= 0 || period >= (int64_t)bufferFrames) period = bufferFrames / 2;
    int64_t room = (int64_t)bufferFrames - period;
    // Only a buffer of 0 frames gets here with no room.
    if (room < 1) room = 1;
    return asked < room ? asked : (int32_t)room;
}

}  // namespace

void KSWA_WASAPI_SetEndpointProvider(KswaEndpointProvider provider) {
    g_endpointProvider = provider;
}

// Works on s->endpoint, which the caller must have set. Each event and the client are stored in
// the stream as soon as they exist, and an error return leaves them there, so the caller has to
// finish with KSWA_WASAPI_Release.
int KSWA_WASAPI_Initialize(KswaStream* s, const KswaWaveFormatExtensible* wantedIn, int32_t* exact, int capture,
                           AudioStreamRequest* request) {
    const KswaWaveFormatExtensible wanted = *wantedIn;  // may be the stream's own device format
    const int32_t engineMode = WASAPI_EngineMode();
    const bool fast = (engineMode & ENGINEMODE_FAST) != 0;

    // Capture outside fast mode is polled and gets no events. Render and fast capture wait on both
    // of them.
    if (!capture || fast) {
        // With flags 0 the events are auto-reset and start unsignalled: one successful wait
        // consumes the signal.
        s->shutdownEvent = CreateEventExA(nullptr, nullptr, 0, EVENT_MODIFY_STATE | SYNCHRONIZE);
        if (!s->shutdownEvent) {
            KSWA_SetErrorText(s, "CreateEventEx lpd->hShutdownEvent failed");
            return -10;
        }
        s->samplesReadyEvent = CreateEventExA(nullptr, nullptr, 0, EVENT_MODIFY_STATE | SYNCHRONIZE);
        if (!s->samplesReadyEvent) {
            KSWA_SetErrorText(s, "CreateEventEx lpd->hAudioSamplesReadyEvent failed");
            return -11;
        }
    }
    const bool eventDriven = s->samplesReadyEvent != nullptr;

    IMMDevice* endpoint = static_cast<IMMDevice*>(s->endpoint);
    IAudioClient* client = nullptr;
    HRESULT hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, (void**)&client);
    if (FAILED(hr) || !client) {
        if (client) client->Release();
        setCallError(s, "pSelectedDevice->Activate", FAILED(hr) ? hr : E_POINTER);
        return -21;
    }
    s->audioClient = client;

    // Each direction has its own option bit, so capture can be exclusive while render is shared,
    // and the reverse.
    bool exclusive = capture ? (engineMode & ENGINEMODE_CAPTURE_EXCLUSIVE) : (engineMode & ENGINEMODE_RENDER_EXCLUSIVE);

    WAVEFORMATEX* mix = nullptr;
    hr = client->GetMixFormat(&mix);
    if (FAILED(hr) || !mix) {
        if (mix) CoTaskMemFree(mix);
        setCallError(s, "pAudioClient->GetMixFormat", FAILED(hr) ? hr : E_POINTER);
        return -22;
    }
    const int32_t mixChannels = mix->nChannels;
    const int32_t mixRate = (int32_t)mix->nSamplesPerSec;
    // A plain format carries no speaker mask; 0 stands for none.
    const uint32_t mixMask = (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22)
                                 ? reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix)->dwChannelMask
                                 : 0;
    CoTaskMemFree(mix);

    Negotiation n{};
    n.client = client;
    n.mode = exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED;
    // The candidates are built in a copy, so a failed negotiation leaves the caller's request as
    // it was.
    n.work = *request;
    bool ok = negotiate(n, (int32_t)wanted.format.nSamplesPerSec, wanted.format.wBitsPerSample, mixRate,
                        mixChannels, mixMask, exact);
    // test() frees each earlier match but not the last one, which is released here whether or not
    // a format was found.
    if (n.closest) CoTaskMemFree(n.closest);
    if (!ok) {
        KSWA_SetErrorText(s, "pAudioClient->IsFormatSupported found no format for %i Hz, %i bits",
                          (int)wanted.format.nSamplesPerSec, (int)wanted.format.wBitsPerSample);
        return -7;
    }

    // The accepted candidate is the device format; the request learns what was taken.
    s->deviceFormat = n.format;
    const int32_t blockAlign = n.format.format.nBlockAlign;
    // For 24 bits in a 32-bit container the request reports 24, while the block size still counts
    // the container: 8 bytes per stereo frame, not 6.
    const bool in32 = n.format.format.wBitsPerSample == 32 && n.format.wValidBitsPerSample == 24;
    request->bitsPerSample = in32 ? 24 : n.format.format.wBitsPerSample;
    request->channels = n.format.format.nChannels;
    request->sampleRate = (int32_t)n.format.format.nSamplesPerSec;
    request->sampleFormat = n.work.sampleFormat;
    // Must follow the sampleRate assignment, since the wait time is computed from the negotiated
    // rate.
    setFrames(request, request->framesPerBuffer, blockAlign);

    const AUDCLNT_SHAREMODE mode = n.mode;
    // A shared render buffer of one block would leave no room to write the next block while
    // one plays; it holds four, so a late wake-up still finds samples queued.
    const int32_t bufferBlocks = (!capture && mode == AUDCLNT_SHAREMODE_SHARED) ? 4 : 1;
    if (eventDriven) {
        // Only a refused period is retried, with the next larger of 256, 512 and 1024 frames: 480
        // goes to 512, then 1024. From 1024 up the error stands, so the loop ends.
        for (;;) {
            REFERENCE_TIME duration = durationOf(request->deviceFrames * bufferBlocks, request->sampleRate);
            hr = client->Initialize(mode, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST, duration,
                                    duration, reinterpret_cast<WAVEFORMATEX*>(&s->deviceFormat), nullptr);
            if (hr != AUDCLNT_E_INVALID_DEVICE_PERIOD) break;
            int32_t f = request->deviceFrames;
            if (f >= 1024) break;
            setFrames(request, f < 256 ? 256 : f < 512 ? 512 : 1024, blockAlign);
        }
        if (SUCCEEDED(hr)) {
            // A client initialised for event callbacks will not start without a handle, so it is
            // set here, before the render thread or the capture table calls Start.
            HRESULT he = client->SetEventHandle(static_cast<HANDLE>(s->samplesReadyEvent));
            if (FAILED(he)) {
                setCallError(s, "pAudioClient->SetEventHandle", he);
                return -30;
            }
        }
    } else {
        // Only polled capture comes this way, with a buffer of one block and no event flag.
        hr = client->Initialize(mode, 0, durationOf(request->deviceFrames, request->sampleRate), 0,
                                reinterpret_cast<WAVEFORMATEX*>(&s->deviceFormat), nullptr);
    }
    // The two records use opposite senses: sharedMode is 1 for shared, shareMode is 0 for shared.
    // Both are written before the error check, so they are filled in even when Initialize failed.
    request->sharedMode = mode == AUDCLNT_SHAREMODE_SHARED ? 1 : 0;
    s->shareMode = mode == AUDCLNT_SHAREMODE_SHARED ? 0 : 1;
    if (FAILED(hr)) {
        if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
            KSWA_SetErrorText(s, "pAudioClient->GetBufferSize return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED %i (0x%08X)",
                              (int)hr, (unsigned)hr);
            return -24;
        }
        setCallError(s, "pAudioClient->Initialize", hr);
        return -25;
    }

    UINT32 bufferFrames = 0;
    // If the size cannot be read, the frame counts used for Initialize stay in force.
    if (SUCCEEDED(client->GetBufferSize(&bufferFrames))) {
        int32_t frames;
        if (capture) {
            // Capture works in halves of the device buffer: 960 frames give blocks of 480.
            frames = (int32_t)(bufferFrames / 2);
        } else if (mode == AUDCLNT_SHAREMODE_SHARED) {
            frames = sharedRenderBlock(client, request->framesPerBuffer, bufferFrames, request->sampleRate);
        } else {
            frames = (int32_t)bufferFrames > request->framesPerBuffer ? (int32_t)bufferFrames : request->framesPerBuffer;
        }
        if (frames > kMaxBlockFrames) frames = kMaxBlockFrames;
        // Recomputes the byte count and wait time for the final block size; the render thread
        // takes its block length from streamFrames.
        setFrames(request, frames, blockAlign);
    }
    return 0;
}

// s->deviceFormat must hold the wanted format on entry; afterwards it holds the accepted one. A
// failure releases nothing here: what was obtained stays in the stream for KSWA_WASAPI_Release.
int KSWA_WASAPI_Open(KswaStream* s, const AudioDeviceDesc* entry, AudioStreamRequest* request, int capture) {
    if (!s) return -1;
    if (!entry) return -2;
    IMMDevice* endpoint = nullptr;
    if (!fetchEndpoint(entry, capture, &endpoint)) {
        KSWA_SetErrorText(s, "KSWA_WASAPI_Open failed to find endpoint %i", (int)entry->id);
        return -5;
    }
    s->endpoint = endpoint;
    int rc = KSWA_WASAPI_Initialize(s, &s->deviceFormat, nullptr, capture, request);
    if (rc != 0) return rc;
    IAudioClient* client = static_cast<IAudioClient*>(s->audioClient);
    void* service = nullptr;
    // The service can be fetched only from an initialised client, hence after
    // KSWA_WASAPI_Initialize.
    HRESULT hr = client->GetService(capture ? __uuidof(IAudioCaptureClient) : __uuidof(IAudioRenderClient), &service);
    if (FAILED(hr) || !service) {
        if (service) static_cast<IUnknown*>(service)->Release();
        setCallError(s, "pAudioClient->GetService", FAILED(hr) ? hr : E_POINTER);
        return capture ? -50 : -51;
    }
    if (capture) {
        s->captureClient = service;
    } else {
        s->renderClient = service;
    }
    return 0;
}

// Goes as far as initialising the client, so it can fail for reasons other than the format, such
// as a device held exclusively elsewhere. The negotiated values stay in the request after the
// release.
int KSWA_WASAPI_Probe(KswaStream* s, const AudioDeviceDesc* entry, const KswaWaveFormatExtensible* wanted,
                      int32_t* exact, int capture, AudioStreamRequest* request) {
    if (!entry) return -2;
    if (!wanted) return -3;
    if (exact) *exact = 0;
    IMMDevice* endpoint = nullptr;
    if (!fetchEndpoint(entry, capture, &endpoint)) return -5;
    s->endpoint = endpoint;
    int rc = KSWA_WASAPI_Initialize(s, wanted, exact, capture, request);
    KSWA_WASAPI_Release(s);
    return rc;
}

// Reads the mix format without negotiating. The request changes only on success, and then only in
// its rate and channel count.
int KSWA_WASAPI_GetMixFormat(KswaStream* s, const AudioDeviceDesc* entry, int capture, AudioStreamRequest* request) {
    if (!s) return -1;
    if (!entry) return -2;
    IMMDevice* endpoint = nullptr;
    if (!fetchEndpoint(entry, capture, &endpoint)) return -5;
    s->endpoint = endpoint;
    IAudioClient* client = nullptr;
    int rc = 0;
    HRESULT hr = endpoint->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, (void**)&client);
    if (FAILED(hr) || !client) {
        setCallError(s, "pSelectedDevice->Activate", FAILED(hr) ? hr : E_POINTER);
        rc = -21;
    } else {
        // From here the stream owns the client, and the release at the end drops it together with
        // the endpoint.
        s->audioClient = client;
        WAVEFORMATEX* mix = nullptr;
        hr = client->GetMixFormat(&mix);
        if (FAILED(hr) || !mix) {
            setCallError(s, "pAudioClient->GetMixFormat", FAILED(hr) ? hr : E_POINTER);
            rc = -22;
        } else {
            request->sampleRate = (int32_t)mix->nSamplesPerSec;
            request->channels = mix->nChannels;
        }
        if (mix) CoTaskMemFree(mix);
    }
    KSWA_WASAPI_Release(s);
    return rc;
}

// No thread may still be using the stream, because its pointers are dropped without a lock.
// Nulling each one lets a second call pass over what is already gone.
void KSWA_WASAPI_Release(KswaStream* s) {
    // Listed from the dependent objects to their source: service clients, then the audio client,
    // then the endpoint.
    void** objects[] = {&s->renderClient, &s->captureClient, &s->audioClient, &s->endpoint};
    for (void** o : objects) {
        if (*o) static_cast<IUnknown*>(*o)->Release();
        *o = nullptr;
    }
    // The events are closed after the audio client is let go, since it was given one of them to
    // signal.
    if (s->shutdownEvent) CloseHandle(static_cast<HANDLE>(s->shutdownEvent));
    if (s->samplesReadyEvent) CloseHandle(static_cast<HANDLE>(s->samplesReadyEvent));
    s->shutdownEvent = nullptr;
    s->samplesReadyEvent = nullptr;
    s->running.store(0, std::memory_order_release);
}

namespace {

// Fills and hands over one block; false when the buffer could not be had.
bool renderBlock(KswaStream* s, IAudioRenderClient* render, UINT32 frames, int32_t bytes) {
    BYTE* data = nullptr;
    HRESULT hr = render->GetBuffer(frames, &data);
    if (FAILED(hr) || !data) {
        // A block that cannot be had is counted but does not end the stream; the next event tries
        // again.
        s->errorCount.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    const AudioStreamRequest& r = s->request;
    DWORD flags = 0;
    if (r.floatCallback) {
        // Cleared before every call, so channels the callback leaves untouched play silence rather
        // than the previous block.
        KSWA_ClearFloatChannels(&s->floatChannels);
        r.floatCallback(r.userData, &s->floatChannels);
    }
    // The raw callback has the last word on the device buffer. When both callbacks are set, the
    // float one still runs, but its samples are not converted.
    if (r.rawCallback) {
        r.rawCallback(r.userData, data, bytes);
    } else if (r.floatCallback) {
        KSWA_FloatToDevice(&s->floatChannels, data, bytes, &s->deviceFormat);
    } else {
        flags = AUDCLNT_BUFFERFLAGS_SILENT;  // nobody fills the buffer
    }
    hr = render->ReleaseBuffer(frames, flags);
    if (FAILED(hr)) {
        s->errorCount.fetch_add(1, std::memory_order_acq_rel);
        // Unlike a failed GetBuffer, a failed ReleaseBuffer ends the stream: the render loop sees
        // the flag and leaves with code 0.
        s->stop.store(1, std::memory_order_release);
        return false;
    }
    return true;
}

// Queues one silent block, starts the client, then writes blocks as the device signals until a
// stop is requested. The result becomes the thread's exit code.
int renderRun(KswaStream* s) {
    IAudioRenderClient* render = static_cast<IAudioRenderClient*>(s->renderClient);
    IAudioClient* client = static_cast<IAudioClient*>(s->audioClient);
    if (!render || !client) return -1;
    const UINT32 frames = (UINT32)s->request.streamFrames;
    const int32_t bytes = (int32_t)frames * s->deviceFormat.format.nBlockAlign;
    const bool shared = s->shareMode == 0;

    BYTE* data = nullptr;
    // The first block goes in before Start, so the device has something to play until the first
    // event is served.
    HRESULT hr = render->GetBuffer(frames, &data);
    if (FAILED(hr) || !data) {
        setCallError(s, "pRenderClient->GetBuffer", FAILED(hr) ? hr : E_POINTER);
        return -5;
    }
    KSWA_ClearFloatChannels(&s->floatChannels);
    KSWA_FloatToDevice(&s->floatChannels, data, bytes, &s->deviceFormat);
    hr = render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
    if (FAILED(hr)) {
        setCallError(s, "pRenderClient->ReleaseBuffer", hr);
        return -6;
    }

    // Joined only after the early returns above, so each path from here on reaches the matching
    // leave call.
    HANDLE task = WASAPI_JoinTask();
    int rc = 0;
    UINT32 bufferFrames = 0;
    // With 0 here the shared path finds no room and writes nothing.
    if (FAILED(client->GetBufferSize(&bufferFrames))) bufferFrames = 0;
    hr = client->Start();
    if (FAILED(hr)) {
        setCallError(s, "pAudioClient->Start", hr);
        rc = -7;
    } else {
        // When both events are signalled the wait reports the lower index, so shutdown comes
        // before more audio.
        HANDLE events[2] = {static_cast<HANDLE>(s->shutdownEvent), static_cast<HANDLE>(s->samplesReadyEvent)};
        // A timeout only leads back to the check of the stop flag, so this bounds how long a stop
        // set without the event goes unnoticed: 1 ms in fast mode, 1 s otherwise.
        const DWORD timeout = (WASAPI_EngineMode() & ENGINEMODE_FAST) ? 1 : 1000;
        while (s->stop.load(std::memory_order_acquire) == 0) {
            DWORD w = WaitForMultipleObjects(2, events, FALSE, timeout);
            if (w == WAIT_OBJECT_0) {
                s->stop.store(1, std::memory_order_release);
                break;
            }
            if (w != WAIT_OBJECT_0 + 1) continue;
            // In exclusive mode each event asks for exactly one block, so the padding is not
            // queried.
            int blocks = 1;
            if (shared) {
                // The shared buffer holds several periods: write only what fits, as many
                // blocks as fit, so the device never waits for a block that cannot be had.
                UINT32 padding = 0;
                if (FAILED(client->GetCurrentPadding(&padding)) || padding > bufferFrames) {
                    s->errorCount.fetch_add(1, std::memory_order_acq_rel);
                    continue;
                }
                // Nothing was left queued, so the device had played everything before this
                // wake-up.
                if (padding == 0) s->emptyCount.fetch_add(1, std::memory_order_acq_rel);
                // Example: a buffer of 1920 frames with 960 queued has room for two blocks of 480.
                // A remainder smaller than a block waits for a later event.
                blocks = frames ? (int)((bufferFrames - padding) / frames) : 0;
                // The limit brings the loop back to the stop flag and the events even when blocks
                // are very small.
                if (blocks > 8) blocks = 8;
            }
            for (int b = 0; b < blocks; ++b) {
                // After a failure the remaining blocks of this turn are dropped.
                if (!renderBlock(s, render, frames, bytes)) break;
            }
        }
    }
    WASAPI_LeaveTask(task);
    return rc;
}

}  // namespace

unsigned long __stdcall KSWA_WASAPI_RenderThread(void* arg) {
    KswaStream* s = static_cast<KswaStream*>(arg);
    // COM is set up for this thread by itself. Only S_OK and S_FALSE are balanced with
    // CoUninitialize below, as a failed call takes no reference.
    HRESULT co = CoInitialize(nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    int rc = renderRun(s);
    // A stream whose thread gave up does not run any more.
    if (rc != 0) s->running.store(0, std::memory_order_release);
    if (co == S_OK || co == S_FALSE) CoUninitialize();
    // Negative codes wrap in the unsigned exit code: -5 is read back as 0xFFFFFFFB.
    return (unsigned long)rc;
}
