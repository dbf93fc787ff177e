/*
 * Fakes the chain of WASAPI objects a stream opens, with answers taken from one shared script.
 * FAKE_UseScript installs a provider that hands out an endpoint; activating it gives a client, and
 * the client's GetService gives a render or capture object. Each object holds a plain pointer to
 * the script and writes calls and counts back to it, so the script must outlive them all.
 * Initialize has to succeed before GetService for the data buffers to match the negotiated format.
 */
#include "fake_audio_client.h"

#include <initguid.h>
#include <mmdeviceapi.h>
#include <ksmedia.h>

#include <cstring>

#include "devices/device_desc.h"
#include "devices/wasapi/win32/wasapi.h"

namespace {

FakeAudioScript* g_script = nullptr;

FakeFormat describe(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* f) {
    FakeFormat d{};
    d.exclusive = mode == AUDCLNT_SHAREMODE_EXCLUSIVE;
    d.rate = f->nSamplesPerSec;
    d.bits = f->wBitsPerSample;
    d.validBits = f->wBitsPerSample;
    d.channels = f->nChannels;
    d.isFloat = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // The extra fields exist only if cbSize covers them, so a plain format keeps validBits equal
    // to bits. An extensible 24-in-32 format gives bits 32 and validBits 24.
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE && f->cbSize >= 22) {
        const WAVEFORMATEXTENSIBLE* e = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        d.validBits = e->Samples.wValidBitsPerSample;
        d.mask = e->dwChannelMask;
        d.isFloat = IsEqualGUID(e->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    }
    return d;
}

// Shared reference counting for the fakes. An object is born with one reference that belongs to
// whoever receives it, so the factories below hand it out without AddRef. liveObjects rises and
// falls with construction and destruction, so a test can detect a reference that was not released.
template <class Base>
class Counted : public Base {
public:
    explicit Counted(FakeAudioScript* s) : script_(s) { script_->liveObjects.fetch_add(1); }
    virtual ~Counted() { script_->liveObjects.fetch_sub(1); }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ is gone once the object deletes itself.
        LONG n = refs_.fetch_sub(1) - 1;
        if (n == 0) delete this;
        return (ULONG)n;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Base))) {
            *out = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

protected:
    FakeAudioScript* script_;
    std::atomic<LONG> refs_{1};
};

class FakeRender : public Counted<IAudioRenderClient> {
public:
    // Room for four device buffers: 480 frames of 8 bytes give 15,360 bytes plus 64. GetBuffer
    // checks against the script's current bufferFrames, so that value must not grow while this
    // object lives.
    FakeRender(FakeAudioScript* s, UINT32 blockAlign) : Counted(s), data_(s->bufferFrames * 4 * blockAlign + 64) {}
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
        if (frames > script_->bufferFrames * 4) return AUDCLNT_E_BUFFER_TOO_LARGE;
        *data = data_.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32, DWORD) override {
        script_->renderBlocks.fetch_add(1);
        return S_OK;
    }

private:
    std::vector<BYTE> data_;
};

class FakeCapture : public Counted<IAudioCaptureClient> {
public:
    // Holds 4096 frames whatever the script says, so packetFrames must stay at or below that.
    FakeCapture(FakeAudioScript* s, UINT32 blockAlign) : Counted(s), data_(4096 * blockAlign + 64) {}
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
        script_->captureGets.fetch_add(1);
        if (script_->blockGet) {
            // inGet tells the test that the capture thread is inside the call. The log entry comes
            // after the wait, so its place among the events shows whether "Stop" came before or
            // after the read finished.
            script_->inGet.store(1);
            WaitForSingleObject(script_->blockGet, INFINITE);
            script_->inGet.store(0);
            script_->log("GetBuffer done");
        }
        *flags = 0;
        *frames = script_->packetFrames;
        *data = *frames ? data_.data() : nullptr;
        // The empty code is a success code, so a caller testing only SUCCEEDED must also look at
        // the frame count.
        return *frames ? S_OK : AUDCLNT_S_BUFFER_EMPTY;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* n) override {
        *n = script_->packetFrames;
        return S_OK;
    }

private:
    std::vector<BYTE> data_;
};

class FakeClient : public Counted<IAudioClient> {
public:
    using Counted::Counted;
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME, const WAVEFORMATEX* f, LPCGUID) override {
        HRESULT hr = S_OK;
        {
            std::lock_guard<std::mutex> g(script_->lock);
            script_->inits.push_back({describe(mode, f), duration});
            script_->initFlags.push_back(flags);
            // The call just recorded picks its own answer: the first uses initResults[0], the
            // second initResults[1]. Refused attempts are recorded too.
            size_t i = script_->inits.size() - 1;
            if (i < script_->initResults.size()) hr = script_->initResults[i];
        }
        // Only an accepted format sets the frame size, so a refused retry leaves the earlier value
        // in place.
        if (hr == S_OK) blockAlign_ = f->nBlockAlign;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* n) override {
        *n = script_->bufferFrames;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* t) override {
        *t = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* f,
                                                WAVEFORMATEX** closest) override {
        if (closest) *closest = nullptr;
        FakeFormat d = describe(mode, f);
        {
            std::lock_guard<std::mutex> g(script_->lock);
            script_->tested.push_back(d);
        }
        // Called after the lock is released, since the callback may use the script's log or count,
        // which take the same non-recursive mutex.
        return script_->supports ? script_->supports(d, closest) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** f) override {
        *f = nullptr;
        if (FAILED(script_->mixHr)) return script_->mixHr;
        *f = FAKE_MakeFormat(script_->mixRate, 32, 32, script_->mixChannels, script_->mixMask, true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* def, REFERENCE_TIME* min) override {
        if (def) *def = script_->defaultPeriod;
        // With the default of 100000 units of 100 ns, the minimum is 33333, about 3.3 ms.
        if (min) *min = script_->defaultPeriod / 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        // Logged before the answer is given, so a failing start also appears in the events.
        script_->log("Start");
        return script_->startHr;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        script_->log("Stop");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE h) override {
        if (SUCCEEDED(script_->setEventHr)) script_->eventHandle.store(h);
        return script_->setEventHr;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override {
        *out = nullptr;
        if (FAILED(script_->serviceHr)) return script_->serviceHr;
        if (IsEqualIID(iid, __uuidof(IAudioRenderClient))) {
            *out = static_cast<IAudioRenderClient*>(new FakeRender(script_, blockAlign_));
        } else if (IsEqualIID(iid, __uuidof(IAudioCaptureClient))) {
            *out = static_cast<IAudioCaptureClient*>(new FakeCapture(script_, blockAlign_));
        } else {
            return E_NOINTERFACE;
        }
        return S_OK;
    }

private:
    // Used for buffer sizing if GetService is called before a successful Initialize.
    UINT32 blockAlign_ = 4;
};

class FakeEndpoint : public Counted<IMMDevice> {
public:
    using Counted::Counted;
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        *out = nullptr;
        if (FAILED(script_->activateHr)) return script_->activateHr;
        if (!IsEqualIID(iid, __uuidof(IAudioClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioClient*>(new FakeClient(script_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** p) override {
        *p = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
        *id = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* s) override {
        *s = DEVICE_STATE_ACTIVE;
        return S_OK;
    }
};

int fakeProvider(const AudioDeviceDesc* entry, int, IMMDevice** endpoint) {
    *endpoint = nullptr;
    // Returns 0 with a null endpoint when there is nothing to open, and 1 with a new reference for
    // the caller to release.
    if (!g_script || entry->id < 0) return 0;
    *endpoint = new FakeEndpoint(g_script);
    return 1;
}

}  // namespace

// Builds a format that the receiver frees with CoTaskMemFree. The full extensible size is
// allocated even for a plain format, where cbSize 0 marks the tail as not part of it. For 32 bits
// and 2 channels at 48000 Hz, a frame is 8 bytes and a second is 384,000.
WAVEFORMATEX* FAKE_MakeFormat(uint32_t rate, int bits, int validBits, int channels, uint32_t mask, bool ext) {
    WAVEFORMATEXTENSIBLE* f = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    memset(f, 0, sizeof(*f));
    f->Format.wFormatTag = ext ? WAVE_FORMAT_EXTENSIBLE : (bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    f->Format.nChannels = (WORD)channels;
    f->Format.nSamplesPerSec = rate;
    f->Format.wBitsPerSample = (WORD)bits;
    f->Format.nBlockAlign = (WORD)(bits / 8 * channels);
    f->Format.nAvgBytesPerSec = rate * f->Format.nBlockAlign;
    f->Format.cbSize = ext ? 22 : 0;
    f->Samples.wValidBitsPerSample = (WORD)validBits;
    f->dwChannelMask = mask;
    // Only full 32-bit samples count as float here; 24 valid bits in 32 are PCM.
    f->SubFormat = (bits == 32 && validBits == 32) ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return &f->Format;
}

void FAKE_UseScript(FakeAudioScript* script) {
    // Objects already handed out keep the script they were created with; the change affects only
    // later endpoints.
    g_script = script;
    KSWA_WASAPI_SetEndpointProvider(script ? fakeProvider : nullptr);
}
