// Engine start and stop on the GUI thread: resolving the remembered devices, opening every
// FIFO, buffer and stream in an order in which the engine thread never sees a missing one,
// and closing all of it again.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_context.h"
#include "devices/device_desc.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_shared.h"
#include "devices/host/host_sys.h"
#include "devices/kswa_stream.h"
#include "engine/dsp_params.h"
#include "engine/engine.h"
#include "engine/fifo/fifo_conceal.h"
#include "remote/remote_services.h"
#include "settings/engine_options.h"

namespace {

// Takes no arguments, so SetText can copy it whole; AUDHOST_Start uses it when the A1 probe ends
// in -20.
const char kRateText[] =
    "Failed to Open Main Output Device (A1)\nDevice already in use or not properly configured.\n\n"
    "(Output A1 supports 32, 44.1, 48, 88.2 or 96kHz only)\n";
// The one %s takes the stream's own errorText, or an empty string when no valid stream came back
// to read it from.
const char kOpenTextFormat[] =
    "Failed to Open Main Output Device (A1)\nDevice not ready or used by another process.\n"
    "Select A1 Output Device first !\n\nKeep default settings (default buffer size).\n"
    "Device configuration might be 32, 44.1, 48, 88.2 or 96kHz only\n\n%s\n";

// The position is the session number: AUDHOST_Start opens sessions 0 to 2 with these ids and
// AUDHOST_Stop closes them by the same numbers.
const char* const kSessionIds[3] = {"CorvaneSXOstra", "CorvaneSXAUXOstra", "Corvane100SXOstra3"};

// Exact match only, with no nearest rate: 44099 is refused. Applied to the rate A1's probe reports
// and to the rate an ASIO driver brings, because either becomes the engine's rate.
bool EngineRateAllowed(int32_t rate)
{
    static const int32_t kRates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
    for (int32_t r : kRates)
        if (r == rate)
            return true;
    return false;
}

// Frames per buffer from the option for the entry's driver type. A null entry counts as type 0 and
// gets the WDM value, so a slot without a device still has a usable block size for its request.
int32_t Buffering(const AudioDeviceDesc* entry)
{
    const int32_t type = entry ? entry->type : 0;
    if (type & AUDDEV_TYPE_MME)
        return g_engineOptions.BufferingMME;
    if (type & AUDDEV_TYPE_KS)
        return g_engineOptions.BufferingKS;
    return g_engineOptions.BufferingWDM;
}

// Probe bits become 16 below 24 and 32 above it.
int32_t NormalBits(int32_t bits)
{
    // 24 itself passes unchanged: 20 gives 16, 24 stays 24 and 32 stays 32.
    return bits < 24 ? 16 : bits > 24 ? 32 : 24;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// MulDiv: a x b / c in 64 bits, rounded half away from zero; -1 for c = 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    // The product of two 32-bit values always fits in 64 bits, so a large rate times a large frame
    // count cannot overflow before the division.
    int64_t p = static_cast<int64_t>(a) * b;
    bool negative = (p < 0) != (c < 0);
    int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -static_cast<int64_t>(c) : c;
    // The rounding works on magnitudes and the sign is put back afterwards: 5 x 1 / 2 gives (5 +
    // 1) / 2 = 3, and -5 x 1 / 2 gives -3.
    int64_t q = (ap + ac / 2) / ac;
    return static_cast<int32_t>(negative ? -q : q);
}

// Null for -1 (not resolved) and for an index past the end; callers read null as "no device". An
// index belongs to the lists it was resolved in, so AUDHOST_Start looks the names up again after
// each buildLists.
const AudioDeviceDesc* OutputEntry(int32_t listIndex)
{
    const AudioHostSys* sys = AUDHOST_Sys();
    if (listIndex < 0 || listIndex >= sys->outputCount())
        return nullptr;
    return sys->output(listIndex);
}

const AudioDeviceDesc* InputEntry(int32_t listIndex)
{
    const AudioHostSys* sys = AUDHOST_Sys();
    if (listIndex < 0 || listIndex >= sys->inputCount())
        return nullptr;
    return sys->input(listIndex);
}

// An empty remembered name means no device and skips the search, where it could otherwise match an
// entry whose own name is empty. A deviceType of 0 accepts an entry of any type; otherwise only
// the low byte is compared.
int32_t ResolveOutput(const DeviceSlot& slot)
{
    return slot.deviceName[0] ? AUDHOST_FindOutputByName(slot.deviceName, slot.deviceType) : -1;
}

int32_t ResolveInput(const DeviceSlot& slot)
{
    return slot.deviceName[0] ? AUDHOST_FindInputByName(slot.deviceName, slot.deviceType) : -1;
}

// Put the message into a1ErrorText before calling this, as both callers do: the command itself
// carries no text.
void PostA1Failed(AppContext* app)
{
    AUDHOST_Sys()->postCommand(app->shell.mainWindow, APPCMD_A1_FAILED, 0);
}

// The copy is cut to the size of the field, and passing the text through %s keeps percent signs in
// it from being read as format codes.
void SetText(AppContext* app, const char* text)
{
    std::snprintf(app->host.a1ErrorText, sizeof app->host.a1ErrorText, "%s", text);
}

// Call this after the probe: the request's rate and deviceFrames must already be the device's, or
// the ring is sized for the wrong block.
int32_t FifoLengthFor(const AudioHostFields& h, const AudioStreamRequest& r)
{
    return AUDHOST_FifoLength(h.engineRate, h.engineFrames, r.sampleRate, r.deviceFrames,
                              g_engineOptions.BufferModeComputing);
}

// Wipes the request first, so callbacks, userData and streamFrames of an earlier start are gone.
// The probe may then change the format, and AUDHOST_OpenDevices fills in the callback and userData
// just before opening.
void BaseRequest(AudioStreamRequest* r, int32_t rate, int32_t channels, int32_t frames)
{
    std::memset(r, 0, sizeof *r);
    r->sampleRate = rate;
    r->channels = channels;
    r->bitsPerSample = g_engineOptions.preferredResolution;
    r->framesPerBuffer = frames;
    r->deviceFrames = frames;
    r->bufferCount = 4;
    r->preQueued = 2;
}

// k runs from 1 (A2) to 4 (A5). A1, k = 0, must not come here: it uses AUDHOST_ProcessCallback,
// and k - 1 would index before the table.
KswaRawCallback OutputCallback(int32_t k)
{
    static const KswaRawCallback kCallbacks[4] = {AUDHOST_OutputCallbackA2, AUDHOST_OutputCallbackA3,
                                                  AUDHOST_OutputCallbackA4, AUDHOST_OutputCallbackA5};
    return kCallbacks[k - 1];
}

KswaRawCallback InputCallback(int32_t i)
{
    static const KswaRawCallback kCallbacks[5] = {AUDHOST_InputCallback1, AUDHOST_InputCallback2,
                                                  AUDHOST_InputCallback3, AUDHOST_InputCallback4,
                                                  AUDHOST_InputCallback5};
    return kCallbacks[i];
}

// The remote state's parameter area rebuilt from the engine's parameters and sent out.
void PublishEngineParams(AppContext* app)
{
    // The snapshot is rebuilt even without a remote interface, so the shared state stays current;
    // only the sending depends on g_remoteApi.
    REMOTE_BuildParamSnapshot(&g_remoteState, &app->engine.params);
    if (g_remoteApi)
        REMOTE_PublishState(g_remoteApi);
}

void FreeEngineBuffers(AudioHostFields& h)
{
    // Pointers are cleared after the free because AUDHOST_Stop also runs at the head of each
    // start, when there may be nothing left to free.
    AUDHOST_FreeChannelBuffers(&h.engineIo);
    std::memset(&h.engineIo, 0, sizeof h.engineIo);
    std::free(h.transferScratch);
    h.transferScratch = nullptr;
}

} // namespace

// Ring length in frames at the engine rate R, for engine block F, device rate r and device block
// d: the larger of what the two sides need. With R = 48000, F = 512, r = 44100, d = 441 and
// modeWord 0, the device side needs 3 x 441 = 1323 frames, 1440 at 48000, plus 512 = 1952; the
// engine side needs 3 x 512 = 1536; the result is 1952.
int32_t AUDHOST_FifoLength(int32_t R, int32_t F, int32_t r, int32_t d, int32_t modeWord)
{
    const int32_t b0 = modeWord & 0xFF, b1 = (modeWord >> 8) & 0xFF, b2 = (modeWord >> 16) & 0xFF;
    // An unknown device rate counts as the engine's, which also keeps a zero divisor away from
    // MulDiv.
    if (r <= 0)
        r = R;
    int32_t a, b;
    // At equal rates the low byte of the mode word sets both block counts; at different rates the
    // third byte sets the device side and the second the engine side. Each count is at least 3.
    if (r == R) {
        a = b = b0 + 3;
    } else {
        a = b2 + 3; // device side
        b = b1 + 3; // engine side
    }
    // Device blocks are converted to engine-rate frames, then one engine block is added. For small
    // device blocks the other side wins: d = 128 and F = 512 at equal rates give 384 + 512 = 896
    // against 1536.
    const int32_t deviceSide = MulDiv(a * d, R, r) + F;
    const int32_t engineSide = b * F;
    return deviceSide > engineSide ? deviceSide : engineSide;
}

// Builds everything the engine thread touches before it opens A1. The caller must have settled
// engineRate and engineFrames and emptied the slots, since FIFO and stream pointers are
// overwritten here. An error returns at once and leaves what was already made in app->host, where
// the next AUDHOST_Stop takes it down.
int32_t AUDHOST_OpenDevices(AppContext* app, int32_t underAsio)
{
    if (!app)
        return -1;
    AudioHostFields& h = app->host;
    const AudioHostSys* sys = AUDHOST_Sys();
    const AudioHostLinks* links = AUDHOST_Links();
    const int32_t R = h.engineRate;
    const int32_t F = h.engineFrames;

    // 1. Effects and the windows that show rate-dependent values.
    links->refreshWindows(app, AUDHOST_REFRESH_OPENING, R);
    links->reverbInit(app, R, F);
    links->delayInit(app, R, F);

    // 2. Outputs A2 to A5: request, probe and FIFO.
    for (int32_t k = 1; k < AUDHOST_OUTPUT_SLOTS; k++) {
        DeviceSlot& slot = h.slots[AUDHOST_SLOT_A1 + k];
        const AudioDeviceDesc* entry = OutputEntry(slot.listIndex);
        AudioStreamRequest& r = slot.request;
        BaseRequest(&r, R, h.wantedOutChannels, Buffering(entry));
        if (entry) {
            int32_t exact = 0;
            // A failed probe is not fatal: the request keeps the engine's rate and the wanted
            // channels, the FIFO is still made and step 12 still tries to open the device.
            if (sys->probeOutput(entry, &r, &exact) >= 0) {
                r.bitsPerSample = NormalBits(r.bitsPerSample);
                // The device may run at another rate than the engine, as AUDHOST_FifoLength allows
                // for; only a rate outside 8000 to 192000 is replaced by the engine's.
                if (r.sampleRate < 8000 || r.sampleRate > 192000)
                    r.sampleRate = R;
                r.channels = Clamp(r.channels, 1, 8);
            }
        } else {
            // Zero channels means no FIFO below, and step 12 then passes the slot by.
            r.channels = 0;
        }
        if (r.channels > 0) {
            const int32_t L = FifoLengthFor(h, r);
            slot.fifo = AFIFO_ConcealCreate(L + 8, r.channels, R);
            if (!slot.fifo)
                return -5;
        }
    }

    // 3. Inputs 1 to 5: request, probe and FIFO (also without a device, then unused).
    for (int32_t i = 0; i < AUDHOST_INPUT_SLOTS; i++) {
        DeviceSlot& slot = h.slots[i];
        const AudioDeviceDesc* entry = InputEntry(slot.listIndex);
        AudioStreamRequest& r = slot.request;
        BaseRequest(&r, R, 2, Buffering(entry));
        if (entry) {
            int32_t exact = 0;
            // The result is not needed: after a failed probe the base request of two channels at
            // the engine rate stands, and the clamps below hold either way.
            sys->probeInput(entry, &r, &exact);
            r.channels = Clamp(r.channels, 1, 8);
            if ((entry->type & AUDDEV_TYPE_MME) && r.channels > 2)
                r.channels = 2;
        }
        const int32_t L = FifoLengthFor(h, r);
        // Half the ring rounded down to a multiple of 4, plus 4, so always a multiple of 4 and
        // more than half the ring. L = 1950 gives 1958 / 2 = 979, then 976, then 980.
        const int32_t B = (((L + 8) >> 1) & ~3) + 4;
        AudioFifoConceal* fifo = static_cast<AudioFifoConceal*>(std::calloc(1, sizeof(AudioFifoConceal)));
        if (!fifo)
            return -3;
        // Stored in the slot before the ring exists, so that when a later step fails with -3
        // AUDHOST_Stop still finds the record and destroys it.
        slot.fifo = fifo;
        fifo->ring = AFIFO_Create(L + 8, r.channels, R);
        // A state that could not be made would leave the device thread a zeroed one to use:
        // treated like the ring's own failure.
        if (!fifo->ring || AFIFO_ConcealInit(&fifo->state, B, B, r.channels) != 0)
            return -3;
        // The first read waits until the ring holds half its length, as after an under-run:
        // read from its first block on, the ring would run at a fill of one block and under-run
        // at every late packet until a gap had refilled it. No device thread runs yet.
        fifo->ring->refillFlag = 1;
    }

    // 5, 6. Engine buffers.
    if (AUDHOST_AllocChannelBuffers(&h.engineIo, AUDHOST_IO_CHANNELS, F) != 0)
        return -1;
    AUDHOST_ClearChannelBuffers(&h.engineIo);
    // Room for 32 bytes in each of F + 32 frames: F = 512 gives 544 x 32 = 17408 bytes, all zero
    // at first.
    h.transferScratch = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(F + 32) * 32, 1));
    if (!h.transferScratch)
        return -2;

    // 7. Output limiters and delay lines.
    for (LimiterState& state : h.outLimiter)
        DSP_InitLimiterState(&state, R);
    for (OutputDelayLine& line : h.outDelay)
        OUTDSP_DelayLineInit(&line, R, 0.5f);

    // 8. The mixer.
    if (ENGINE_Start(&app->engine, R, F) != 0)
        return -6;

    // 9, 10. Virtual devices and network streams.
    links->ostraPrepare(app, R, F);
    if (app->cvanRouting.masterOn)
        links->cvanStart(R, F);

    // 11. Output A1, whose thread runs the engine.
    if (!underAsio) {
        // Skipped under ASIO, where the driver's buffer switch runs the engine through
        // AUDHOST_AsioProcess. Otherwise this must stay after steps 1 to 10: once the stream is
        // open its callback may run, and it needs the FIFOs, buffers and mixer.
        DeviceSlot& a1 = h.slots[AUDHOST_SLOT_A1];
        const AudioDeviceDesc* entry = OutputEntry(a1.listIndex);
        // This code is positive, unlike the others: AUDHOST_Start sets startFailed for it but not
        // a1Failed, which needs a negative result.
        if (!entry)
            return 21;
        a1.request.framesPerBuffer = a1.request.streamFrames > 0 ? a1.request.streamFrames : F;
        a1.request.userData = app;
        // A1 is the one stream with a float callback; the other outputs and the inputs use a raw
        // one. The unused pointer is set to null each time.
        a1.request.floatCallback = AUDHOST_ProcessCallback;
        a1.request.rawCallback = nullptr;
        a1.stream = sys->openOutput(entry, &a1.request);
        // Validity comes first because errorText may only be read from a valid stream. A valid
        // stream with a text in it counts as a failure too.
        const bool valid = KSWA_IsValidStream(a1.stream) != 0;
        if (!valid || a1.stream->errorText[0]) {
            std::snprintf(h.a1ErrorText, sizeof h.a1ErrorText, kOpenTextFormat, valid ? a1.stream->errorText : "");
            PostA1Failed(app);
            return -20;
        }
    }

    // 12. Outputs A2 to A5 that have a device; their failures leave them silent.
    for (int32_t k = 1; k < AUDHOST_OUTPUT_SLOTS; k++) {
        DeviceSlot& slot = h.slots[AUDHOST_SLOT_A1 + k];
        const AudioDeviceDesc* entry = OutputEntry(slot.listIndex);
        if (!entry || !slot.fifo)
            continue;
        // A stream size in the request wins; otherwise the block from BaseRequest or the probe
        // stays.
        slot.request.framesPerBuffer = slot.request.streamFrames > 0 ? slot.request.streamFrames
                                                                     : slot.request.framesPerBuffer;
        slot.request.userData = app;
        slot.request.floatCallback = nullptr;
        slot.request.rawCallback = OutputCallback(k);
        slot.stream = sys->openOutput(entry, &slot.request);
    }

    // 13. Inputs that have a device.
    for (int32_t i = 0; i < AUDHOST_INPUT_SLOTS; i++) {
        DeviceSlot& slot = h.slots[i];
        const AudioDeviceDesc* entry = InputEntry(slot.listIndex);
        if (!entry)
            continue;
        slot.request.userData = app;
        slot.request.floatCallback = nullptr;
        slot.request.rawCallback = InputCallback(i);
        slot.stream = sys->openInput(entry, &slot.request);
    }
    return 0;
}

// Returns 0 when the engine runs; any other value sets startFailed. It stops everything first, so
// it also serves as a restart. With a device stream on A1 it calls AUDHOST_OpenDevices itself;
// with an ASIO driver that call comes from the prepare case of AUDHOST_AsioCallback.
int32_t AUDHOST_Start(AppContext* app, int32_t reopenMidi)
{
    if (!app)
        return -1;
    AudioHostFields& h = app->host;
    const AudioHostSys* sys = AUDHOST_Sys();
    const AudioHostLinks* links = AUDHOST_Links();

    // 1-3. A full stop, the defaults and the counters.
    AUDHOST_Stop(app);
    // Provisional values: A1's probe or the ASIO driver's prepare call replaces rate and block
    // before anything is sized by them.
    h.engineRate = g_engineOptions.preferredSR;
    h.engineFrames = g_engineOptions.BufferingWDM;
    h.wantedOutChannels = 8;
    h.asioInputs = 0;
    h.asioOutputs = 0;
    h.startTick = sys->tickMs();
    AUDHOST_StoreWord(&h.callbackCount, 0u);
    AUDHOST_StoreWord(&h.callbacksAfterFirst, 0);
    std::memset(app->shell.tapeCounter, 0, sizeof app->shell.tapeCounter);

    // 4-6. Fresh device lists and the remembered devices in them.
    sys->buildLists();
    DeviceSlot& a1 = h.slots[AUDHOST_SLOT_A1];
    // The driver lookup and the asio calls count from 1, the slot from 0 with -1 for none: a
    // lookup result of 3 is stored as 2 and passed on as 2 + 1.
    const int32_t driver = links->asioFindDriverByClsidText(a1.asioClsidText) - 1;
    a1.asioDriverIndex = driver >= 0 ? driver : -1;
    // A driver that was found takes precedence over the remembered device name, so at most one of
    // the two indices is set.
    a1.listIndex = a1.asioDriverIndex >= 0 ? -1 : ResolveOutput(a1);
    for (int32_t k = 1; k < AUDHOST_OUTPUT_SLOTS; k++)
        h.slots[AUDHOST_SLOT_A1 + k].listIndex = ResolveOutput(h.slots[AUDHOST_SLOT_A1 + k]);
    for (int32_t i = 0; i < AUDHOST_INPUT_SLOTS; i++)
        h.slots[i].listIndex = ResolveInput(h.slots[i]);

    // 7-9. Virtual devices, MIDI input, application sessions.
    links->ostraOpenAll(app);
    // Without reopenMidi the port is left as it is; AUDHOST_Stop does not touch it either.
    if (reopenMidi) {
        if (links->midiPortStop && links->midiPortClose) {
            links->midiPortStop(app);
            links->midiPortClose(app);
        }
        links->midiBuildList(1);
        // Looked up by name because positions may shift in the fresh list. The result counts only
        // entries of kind 1, from 1 up: for kinds 1, 2, 1 a match on the third entry gives 2, and
        // 0 means not found.
        app->shell.midiInIndex = AUDHOST_FindMidiInByName(app->shell.midiInName);
        if (links->midiBindPort(app, app->shell.midiInIndex)) {
            if (links->midiPortOpen)
                links->midiPortOpen(app);
            if (links->midiPortStart)
                links->midiPortStart(app);
        }
    }
    for (int32_t w = 0; w < 3; w++)
        links->appSessOpen(app, w, kSessionIds[w]);

    int32_t result = 0;
    // With neither a driver nor a device, asioDriverIndex is -1 and asioOpen gets 0.
    if (a1.listIndex < 0) {
        // 10. An ASIO driver on A1 (or nothing at all, which the driver open refuses).
        const int32_t index = a1.asioDriverIndex + 1;
        result = links->asioOpen(index, app, app->shell.mainWindow);
        if (result == 0) {
            sys->sleepMs(50);
            // Rate and buffer size are requests made between open and start. The engine takes the
            // values the driver reports in its prepare call.
            if (g_engineOptions.SRASIO)
                links->asioSetSampleRate(index, h.engineRate);
            links->asioSetWantedBufferSize(index, g_engineOptions.BufferingASIO);
            result = links->asioStart(index);
        }
    } else {
        // 11. A device stream on A1: its probe decides the engine's rate and block.
        const AudioDeviceDesc* entry = OutputEntry(a1.listIndex);
        // The default was the WDM buffering; now that A1's driver type is known, its own option
        // replaces it.
        h.engineFrames = Buffering(entry);
        AudioStreamRequest& r = a1.request;
        BaseRequest(&r, h.engineRate, h.wantedOutChannels, h.engineFrames);
        if (entry) {
            int32_t exact = 0;
            result = sys->probeOutput(entry, &r, &exact);
            if (result >= 0) {
                result = 0;
                r.bitsPerSample = NormalBits(r.bitsPerSample);
                // The code after this still copies the rate, but with -20 no device is opened and
                // the rate message goes out instead.
                if (!EngineRateAllowed(r.sampleRate))
                    result = -20;
                r.channels = Clamp(r.channels, 2, 8);
                // The whole engine follows A1: with 44100 preferred and a device at 48000, all
                // other slots are sized for 48000.
                h.engineRate = r.sampleRate;
                // A block the engine cannot run keeps the buffering asked for.
                if (r.deviceFrames >= 1 && r.deviceFrames <= AUDHOST_MAX_FRAMES)
                    h.engineFrames = r.deviceFrames;
                else
                    r.deviceFrames = h.engineFrames;
            }
        }
        h.a1Failed = 0;
        // Tested before AUDHOST_OpenDevices runs, because that can return -20 as well, having
        // already written and posted its own message.
        if (result == -20) {
            h.a1Failed = 1;
            SetText(app, kRateText);
            PostA1Failed(app);
        } else if (result == 0) {
            result = AUDHOST_OpenDevices(app, 0);
            if (result < 0)
                h.a1Failed = 1;
        } else {
            h.a1Failed = 1;
        }
    }

    // 12, 13.
    if (result == 0) {
        h.engineRunning = 1;
        if (app->shell.tapeFilePath[0])
            links->playerPlay(app, app->shell.tapeFilePath);
        sys->invalidateWindow(app->shell.mainWindow, 0);
    }
    // From here on the steps run after a failure too, so the windows and the published state show
    // how the start ended.
    h.startFailed = result != 0;
    links->refreshWindows(app, AUDHOST_REFRESH_STARTED, h.engineRate);
    links->publishAll(app);
    return result;
}

// Silences the buses, closes the device threads, then frees what they used; that order must hold.
// It runs before each start, so slots without a stream or FIFO are normal here.
int32_t AUDHOST_Stop(AppContext* app)
{
    if (!app)
        return 0;
    AudioHostFields& h = app->host;
    const AudioHostSys* sys = AUDHOST_Sys();
    const AudioHostLinks* links = AUDHOST_Links();

    // 1. The delayed start and the timed fades are cancelled.
    app->shell.delayedStart = 0;
    for (TimedFade& fade : app->fades)
        fade.durationMs = 0;

    // 2. Fade every bus out before the devices go.
    static MixerParams saved; // GUI thread only
    // Taken before the levels are overwritten and put back in step 8. The static copy rules out a
    // nested call, which would save the silenced levels as the user's own.
    saved = app->engine.params;
    for (BusParams& bus : app->engine.params.buses)
        bus.dblevel = MIXER_SILENT_DB;
    if (ENGINE_LoadShared(&app->engine.running))
        DSPP_Publish(&app->engine);
    PublishEngineParams(app);
    // Gives the engine thread time to play the fade: 50 ms at 48000 is 2400 frames, more than four
    // blocks of 512.
    sys->sleepMs(50);

    // 3. Outputs, A1 first: its thread runs the engine.
    bool engineThreadGone = true;
    for (int32_t k = 0; k < AUDHOST_OUTPUT_SLOTS; k++) {
        DeviceSlot& slot = h.slots[AUDHOST_SLOT_A1 + k];
        int closed = 0;
        // An ASIO driver has no stream record, so closed stays 0 and the FIFO is freed below. The
        // index goes back to -1 so that another stop does not close the driver twice.
        if (slot.asioDriverIndex >= 0) {
            links->asioStop(slot.asioDriverIndex + 1);
            sys->sleepMs(50);
            links->asioClose(slot.asioDriverIndex + 1);
            slot.asioDriverIndex = -1;
        } else if (slot.stream) {
            closed = sys->closeOutput(slot.stream);
        }
        slot.stream = nullptr;
        // A stream whose thread did not end keeps its record, and its FIFO with it.
        if (closed == -2 || closed == -3) {
            // Only A1's thread uses the engine buffers and delay lines, so only its failure to end
            // holds back their release; for another output just its own FIFO is kept.
            if (k == 0)
                engineThreadGone = false;
        } else {
            AFIFO_ConcealDestroy(slot.fifo);
        }
        slot.fifo = nullptr;
    }
    // 4. Inputs.
    for (int32_t i = 0; i < AUDHOST_INPUT_SLOTS; i++) {
        DeviceSlot& slot = h.slots[i];
        int closed = slot.stream ? sys->closeInput(slot.stream) : 0;
        slot.stream = nullptr;
        if (closed != -2 && closed != -3)
            AFIFO_ConcealDestroy(slot.fifo);
        slot.fifo = nullptr;
    }

    // 5-7.
    links->ostraFreeConceal(app);
    // Called whether or not the network streams were started, since the routing's masterOn may
    // have changed in the meantime.
    links->cvanStop();
    ENGINE_Stop(&app->engine);

    // 8. The engine's own parameters come back; no hand-off, the engine no longer runs.
    app->engine.params = saved;
    // Step 2 had sent out the silenced levels; this replaces them with the restored ones.
    PublishEngineParams(app);

    // 9-11. Delay lines, sessions, virtual devices, engine buffers.
    if (engineThreadGone) {
        for (OutputDelayLine& line : h.outDelay)
            OUTDSP_DelayLineFree(&line);
    }
    for (int32_t w = 0; w < 3; w++)
        links->appSessClose(app, w);
    links->ostraCloseAll(app);
    if (engineThreadGone) {
        FreeEngineBuffers(h);
    } else {
        // Left to the thread that still runs: kept rather than freed under it.
        std::memset(&h.engineIo, 0, sizeof h.engineIo);
        h.transferScratch = nullptr;
    }
    h.engineRunning = 0;
    return 0;
}

// Dispatches the ASIO driver's calls: 0 refuses, 1 accepts, and codes without a case are accepted.
int32_t AUDHOST_AsioCallback(AppContext* app, const AudioHostAsioFormat* driverState, int32_t code,
                             const int32_t* inputBlock, int32_t* outputBlock)
{
    if (!app)
        return 0;
    AudioHostFields& h = app->host;
    switch (code) {
    case AUDHOST_ASIO_PROCESSBUFFER:
        return AUDHOST_AsioProcess(app, inputBlock, outputBlock);
    case AUDHOST_ASIO_PREPAREDEVICE: {
        if (!driverState)
            return 0;
        h.engineRate = driverState->sampleRate;
        h.asioOutputs = Clamp(driverState->outputs, 0, AUDHOST_MAX_ASIO_CHANNELS);
        h.asioInputs = Clamp(driverState->inputs, 0, AUDHOST_MAX_ASIO_CHANNELS);
        h.engineFrames = driverState->bufferSize;
        h.a1Failed = 0;
        // One matrix carries the input block in and the output block back, so it needs the larger
        // count: 8 inputs and 2 outputs take 8 channels.
        const int32_t channels = h.asioInputs > h.asioOutputs ? h.asioInputs : h.asioOutputs;
        AUDHOST_FreeChannelBuffers(&h.asioMatrix);
        // A block the engine cannot run is refused like a failed allocation.
        if (h.engineFrames < 1 || h.engineFrames > AUDHOST_MAX_FRAMES ||
            AUDHOST_AllocChannelBuffers(&h.asioMatrix, channels, h.engineFrames) != 0 ||
            !EngineRateAllowed(h.engineRate)) {
            h.a1Failed = 1;
            return 0;
        }
        DeviceSlot& a1 = h.slots[AUDHOST_SLOT_A1];
        // Records the driver's format in A1's request; no stream is opened from it, because
        // AUDHOST_OpenDevices gets underAsio = 1.
        std::memset(&a1.request, 0, sizeof a1.request);
        a1.request.sampleRate = h.engineRate;
        a1.request.channels = h.asioOutputs;
        a1.request.bitsPerSample = 24;
        a1.request.framesPerBuffer = h.engineFrames;
        a1.request.deviceFrames = h.engineFrames;
        a1.request.streamFrames = h.engineFrames;
        // Must follow the rate, block and channel assignments above, since every FIFO and buffer
        // is sized from them.
        if (AUDHOST_OpenDevices(app, 1) < 0) {
            h.a1Failed = 1;
            return 0;
        }
        return 1;
    }
    case AUDHOST_ASIO_CLOSEDEVICE:
        // Only the matrix goes here; FIFOs, the other streams and the mixer stay until
        // AUDHOST_Stop.
        AUDHOST_FreeChannelBuffers(&h.asioMatrix);
        return 1;
    case AUDHOST_ASIO_DRIVERERROR:
        // Only posted, so the main window acts on it outside the driver's call. The last argument
        // tells the cases apart: 0 for a driver error, 1 for a reset request.
        AUDHOST_Sys()->postCommand(app->shell.mainWindow, APPCMD_ASIO_NOTIFY, 0);
        return 1;
    case AUDHOST_ASIO_RESETREQUEST:
        AUDHOST_Sys()->postCommand(app->shell.mainWindow, APPCMD_ASIO_NOTIFY, 1);
        return 1;
    default:
        return 1;
    }
}

// Binds the index as it stands, without rebuilding the list or looking up the name, and does not
// close an open port: AUDHOST_CloseMidiIn does that.
int32_t AUDHOST_ReopenMidiIn(AppContext* app)
{
    if (!app)
        return -1;
    const AudioHostLinks* links = AUDHOST_Links();
    if (!links->midiBindPort(app, app->shell.midiInIndex))
        return -1;
    if (links->midiPortOpen)
        links->midiPortOpen(app);
    if (links->midiPortStart)
        links->midiPortStart(app);
    return 0;
}

int32_t AUDHOST_CloseMidiIn(AppContext* app)
{
    const AudioHostLinks* links = AUDHOST_Links();
    // Both links are checked before either is called, so a port is never stopped and then left
    // unclosed.
    if (!links->midiPortStop)
        return -1;
    if (!links->midiPortClose)
        return -2;
    links->midiPortStop(app);
    links->midiPortClose(app);
    return 0;
}
