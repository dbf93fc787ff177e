// The per-buffer routine on the engine thread, and the device callbacks of the other streams.
// No lock, no allocation: every buffer was made by the opening.
#include <cstring>

#include "app/app_context.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_shared.h"
#include "devices/host/host_sys.h"
#include "engine/engine.h"
#include "engine/fifo/fifo_conceal.h"
#include "engine/fifo/fifo_ring.h"
#include "engine/fifo/sample_format.h"
#include "settings/engine_options.h"

namespace {

// Does nothing when either pointer is null, so a missing channel leaves the destination as it was.
// The callers pass the engine block length, which AUDHOST_Process has checked to be at least 1; a
// negative count would turn into a huge size in the cast.
inline void Copy(float* dst, const float* src, int32_t frames)
{
    if (dst && src)
        std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(frames));
}

inline void Zero(float* dst, int32_t frames)
{
    if (dst)
        std::memset(dst, 0, sizeof(float) * static_cast<size_t>(frames));
}

// Device channel p (1-based) of the device set, or null.
inline float* DeviceChannel(PlanarBufferSet* device, int32_t p)
{
    // Patch numbers start at 1 and 0 means unpatched, so 1 gives channel[0] and 0 gives null. The
    // second upper bound keeps the index inside the array whatever the set claims as its channel
    // count.
    if (!device || p < 1 || p > device->channels || p > PLANAR_MAX_CHANNELS)
        return nullptr;
    return device->channel[p - 1];
}

// Output 0 is A1 and 4 is A5; the index is not checked. It returns the address, not the value, so
// that the engine thread can read the option through AUDHOST_LoadWord.
const int32_t* DelayOption(int32_t output)
{
    const int32_t* words[5] = {&g_engineOptions.msDelayA1, &g_engineOptions.msDelayA2, &g_engineOptions.msDelayA3,
                               &g_engineOptions.msDelayA4, &g_engineOptions.msDelayA5};
    return words[output];
}

// Fills the two channels of each hardware strip from its device's FIFO. The FIFO takes the engine
// rate R here, while InputCallback writes with the device's own rate.
void ReadHardwareInputs(AppContext* app, PlanarBufferSet* io, int32_t F, int32_t R)
{
    AudioHostFields& h = app->host;
    for (int32_t i = 0; i < AUDHOST_INPUT_SLOTS; i++) {
        DeviceSlot& slot = h.slots[i];
        float* left = io->channel[2 * i];
        float* right = io->channel[2 * i + 1];
        if (slot.listIndex >= 0 && slot.fifo && slot.fifo->ring) {
            PlanarBufferSet pair;
            pair.channels = 2;
            pair.frames = F;
            pair.channel[0] = left;
            pair.channel[1] = right;
            AudioFifoConceal* fifo = slot.fifo;
            // The concealment block holds up to saveFrames frames: any engine block that fits
            // is read through it, so a gap is repaired (and counted) at every block size.
            AudioFifoConcealState& st = fifo->state;
            if (F <= st.saveFrames && st.block.channel[0]) {
                // The block is shortened to F for this one read and its length is put back
                // afterwards, because the state's block is reused at the next buffer. The read
                // status goes to the concealment step, which fills the strip channels from the
                // block.
                const int32_t whole = st.block.frames;
                st.block.frames = F;
                int status = AFIFO_ReadPlanar(fifo->ring, &st.block, R, 0);
                AFIFO_ReadPlanarConceal(&st, &pair, status, 0);
                st.block.frames = whole;
            } else if (AFIFO_ReadPlanar(fifo->ring, &pair, R, 0) != 0) {
                FIFO_Count(st.gapCount);
                FIFO_Count(st.zeroBlocks);
            }
            // A mono device supplies one channel, so the right side of the strip repeats the left.
            if (slot.request.channels == 1)
                Copy(right, left, F);
        } else if (h.asioInputs == 0) {
            Zero(left, F);
            Zero(right, F);
        }
    }
}

// Must run after ReadHardwareInputs, which would otherwise overwrite what arrived for strips 0 to
// 4. Destinations 0 to 4 are the stereo hardware strips and 5 to 7 the eight-channel virtual ones:
// 6 starts at channel 10 + 8 = 18. Other values leave the stream unread.
void NetworkInputs(AppContext* app, PlanarBufferSet* io, int32_t F, int32_t R)
{
    const AudioHostLinks* links = AUDHOST_Links();
    CvanRouting& routing = app->cvanRouting;
    if (!AUDHOST_LoadWord(&routing.masterOn))
        return;
    for (int32_t s = 0; s < CVAN_STREAMS; s++) {
        int32_t d = AUDHOST_LoadWord(&routing.inDestStrip[s]);
        if (d < 0 || d > 7)
            continue;
        float* first = d < 5 ? io->channel[2 * d] : io->channel[10 + 8 * (d - 5)];
        links->cvanEngineReadIn(s, first, d < 5 ? 2 : 8, F, R);
    }
}

// Sends bus k to the device of output A(k+1) through that slot's FIFO, which OutputCallback
// empties on the device's thread. The lines argument points at the first of this output's eight
// delay lines.
void WriteSecondaryOutput(DeviceSlot& slot, PlanarBufferSet* io, int32_t k, int32_t F, int32_t R,
                          OutputDelayLine* lines, int32_t delayMs)
{
    AudioFifoConceal* fifo = slot.fifo;
    if (!fifo || !fifo->ring)
        return;
    int32_t m = slot.request.channels;
    if (m < 1)
        return;
    // The bus has eight channels and eight delay lines; a higher count would run into those of the
    // next output.
    if (m > 8)
        m = 8;
    PlanarBufferSet set;
    set.channels = m;
    set.frames = F;
    for (int32_t c = 0; c < m; c++) {
        float* bus = io->channel[AUDHOST_CH_BUS + 8 * k + c];
        // The delay works in place, so from here on the bus channel itself holds the delayed
        // signal. Steps that need the undelayed bus have to come earlier.
        OUTDSP_DelayLineRun(&lines[c], bus, bus, F, delayMs);
        set.channel[c] = bus;
    }
    AudioFifoConcealState& st = fifo->state;
    // A block the ring refuses is saved in the state. While a block is held, new audio takes the
    // path below, which joins the two instead of writing past the gap.
    if (!st.heldPending) {
        if (AFIFO_WritePlanar(fifo->ring, &set, R) != 0)
            AFIFO_SaveBlockPlanar(&st, &set);
        return;
    }
    if (fifo->ring->dataOffset == 0)
        return;
    // A non-zero answer means there is no room.
    if (AFIFO_HasRoom(fifo->ring) != 0) {
        FIFO_Count(st.dropCount); // dropped; the held block stays held
        return;
    }
    // The result decides the write: the set itself goes in as planar channels, another block is
    // written as heldBytes bytes, and null writes nothing.
    const void* block = AFIFO_CrossfadeBlockPlanar(&st, &set);
    if (block == &set)
        AFIFO_WritePlanar(fifo->ring, &set, R);
    else if (block)
        AFIFO_Write(fifo->ring, block, st.heldBytes, R, m, 4, 1);
}

AppContext* App(void* user)
{
    return static_cast<AppContext*>(user);
}

// Runs on the device's thread and hands the captured bytes to the slot's FIFO with the device's
// own rate, channel count and format. Without a FIFO the bytes are dropped.
void InputCallback(void* user, int32_t i, void* bytes, int32_t byteCount)
{
    AppContext* app = App(user);
    if (!app)
        return;
    DeviceSlot& slot = app->host.slots[i];
    AudioFifoConceal* fifo = slot.fifo;
    if (!fifo)
        return;
    AFIFO_WriteConceal(&fifo->state, fifo->ring, bytes, byteCount, slot.request.sampleRate, slot.request.channels,
                       slot.request.sampleFormat, 0);
}

// The index counts from A1, so A2 is 1 and uses slot 5 + 1 = 6.
void OutputCallback(void* user, int32_t output, void* bytes, int32_t byteCount)
{
    AppContext* app = App(user);
    if (!app)
        return;
    DeviceSlot& slot = app->host.slots[AUDHOST_SLOT_A1 + output];
    AudioFifoConceal* fifo = slot.fifo;
    // With no FIFO the device buffer is cleared, so the device does not play whatever was in it.
    if (!fifo) {
        if (bytes && byteCount > 0)
            std::memset(bytes, 0, static_cast<size_t>(byteCount));
        return;
    }
    AFIFO_ReadConceal(&fifo->state, fifo->ring, bytes, byteCount, slot.request.sampleRate, slot.request.channels,
                      slot.request.sampleFormat);
}

} // namespace

// The order of the steps matters: inputs first, then the clearing of the ASIO matrix, the mix, the
// limiters and the outputs. Later output steps may overwrite device channels written by earlier
// ones.
int32_t AUDHOST_Process(AppContext* app, PlanarBufferSet* device)
{
    if (!app)
        return 0;
    AudioHostFields& h = app->host;
    const AudioHostLinks* links = AUDHOST_Links();
    PlanarBufferSet* io = &h.engineIo;
    const int32_t F = h.engineFrames;
    const int32_t R = h.engineRate;
    // The steps below index channels up to 101 and copy F frames without further checks, so they
    // depend on this test.
    if (!io->channel[0] || io->channels < AUDHOST_IO_CHANNELS || io->frames != F || F < 1)
        return 0;

    // 1. Counters.
    if (h.callbackCount == 0) {
        AUDHOST_StoreWord(&h.firstCallbackCounter, AUDHOST_Sys()->performanceCounter());
        AUDHOST_StoreWord(&h.runTimeBase, h.startTick);
    } else {
        AUDHOST_StoreWord(&h.callbacksAfterFirst, h.callbacksAfterFirst + 1);
    }
    AUDHOST_StoreWord(&h.callbackCount, h.callbackCount + 1u);

    const int32_t asioIn = h.asioInputs;
    const int32_t asioOut = h.asioOutputs;
    DeviceSlot& a1 = h.slots[AUDHOST_SLOT_A1];

    // 2. ASIO inputs into the hardware strips.
    if (asioIn > 0) {
        // Patch i feeds engine channel i: patch[3] = 7 puts ASIO input 7 on the right side of
        // hardware input 2. Unpatched channels are cleared, or the previous buffer would be mixed
        // again.
        for (int32_t i = 0; i < AUDHOST_ASIO_PATCHES; i++) {
            int32_t p = AUDHOST_LoadWord(&a1.patch[i]);
            float* src = p >= 1 && p <= asioIn ? DeviceChannel(device, p) : nullptr;
            if (src)
                Copy(io->channel[i], src, F);
            else
                Zero(io->channel[i], F);
        }
    }

    // 3. Virtual devices; 4. client programs on the virtual inputs.
    links->ostraReadInputs(app, io);
    for (int32_t k = 0; k < 3; k++)
        links->boardMixFromClients(app, k, io->channel[AUDHOST_CH_VIRTUAL_INPUT + 8 * k], F, R);

    // 5. Hardware inputs; 6. network inputs.
    ReadHardwareInputs(app, io, F, R);
    NetworkInputs(app, io, F, R);

    // 7. External effect returns.
    if (asioIn > 0) {
        // These four channels hold the effect returns before the mix and are read as the sends
        // after it.
        for (int32_t k = 0; k < 4; k++) {
            int32_t p = AUDHOST_LoadWord(&h.fxReturnPatch[k]);
            float* src = p >= 1 && p <= asioIn ? DeviceChannel(device, p) : nullptr;
            if (src)
                Copy(io->channel[AUDHOST_CH_FX + k], src, F);
            else
                Zero(io->channel[AUDHOST_CH_FX + k], F);
        }
    }
    // The ASIO matrix carries the inputs in and the outputs out on the same channels. Every
    // input has been taken now; clearing the matrix keeps an output that no step writes from
    // sending its same-numbered input straight back out.
    if (device && device == &h.asioMatrix) {
        for (int32_t c = 0; c < device->channels && c < PLANAR_MAX_CHANNELS; c++)
            Zero(device->channel[c], device->frames);
    }

    // 8. The mix.
    ENGINE_ProcessBuffer(&app->engine, io);

    // 9. Output limiter on the active buses.
    for (int32_t b = 0; b < 8; b++) {
        // Limiting is done in place before any output step, so all of them get the limited signal.
        // Bus 2, channel 3 uses limiter 19 and engine channel 53.
        if (!app->engine.busActive[b])
            continue;
        for (int32_t c = 0; c < 8; c++)
            OUTDSP_PeakLimit(&h.outLimiter[8 * b + c], io->channel[AUDHOST_CH_BUS + 8 * b + c], F);
    }

    // 10. Output A1, through its delay lines.
    if (device) {
        // Under ASIO the driver's output count applies, since the matrix also carries inputs and
        // can be wider.
        int32_t n = asioOut > 0 ? asioOut : device->channels;
        if (n > 8)
            n = 8;
        int32_t frames = device->frames < F ? device->frames : F;
        const int32_t delay = AUDHOST_LoadWord(DelayOption(0));
        for (int32_t c = 0; c < n; c++) {
            float* out = DeviceChannel(device, c + 1);
            // Reads the bus and writes to the device, so bus A1 itself stays undelayed for the
            // network outputs.
            if (out)
                OUTDSP_DelayLineRun(&h.outDelay[c], out, io->channel[AUDHOST_CH_BUS + c], frames, delay);
        }
    }

    // 11. Virtual device outputs; 12. client programs of the virtual buses.
    links->ostraWriteOutputs(app, io);
    for (int32_t k = 0; k < 3; k++)
        links->boardWriteClients(app, k, io->channel[AUDHOST_CH_VIRTUAL_BUS + 8 * k], 8, F, R);

    // 13. Network outputs.
    if (AUDHOST_LoadWord(&app->cvanRouting.masterOn)) {
        // Comes before step 14 because WriteSecondaryOutput delays its bus in place; the network
        // streams take the buses before that delay.
        for (int32_t s = 0; s < CVAN_STREAMS; s++) {
            int32_t b = AUDHOST_LoadWord(&app->cvanRouting.outSourceBus[s]);
            if (b >= 0 && b <= 7)
                links->cvanEngineWriteOut(s, io->channel[AUDHOST_CH_BUS + 8 * b], F, R);
        }
    }

    // 14. Outputs A2 to A5: their own devices, or ASIO output patches.
    for (int32_t k = 1; k < AUDHOST_OUTPUT_SLOTS; k++) {
        DeviceSlot& slot = h.slots[AUDHOST_SLOT_A1 + k];
        // A slot with its own device ignores its ASIO patches. A patch replaces what is already on
        // the driver channel: pOut[0] = 1 on A2 takes the place of A1's first channel.
        if (slot.listIndex >= 0) {
            WriteSecondaryOutput(slot, io, k, F, R, &h.outDelay[8 * k], AUDHOST_LoadWord(DelayOption(k)));
        } else if (asioOut > 0) {
            for (int32_t j = 0; j < 8; j++) {
                int32_t p = AUDHOST_LoadWord(&slot.pOut[j]);
                float* dst = p >= 1 && p <= asioOut ? DeviceChannel(device, p) : nullptr;
                if (dst)
                    Copy(dst, io->channel[AUDHOST_CH_BUS + 8 * k + j], F);
            }
        }
    }

    // 15. External effect sends.
    if (asioOut > 0) {
        for (int32_t k = 0; k < 4; k++) {
            int32_t p = AUDHOST_LoadWord(&h.fxSendPatch[k]);
            float* dst = p >= 1 && p <= asioOut ? DeviceChannel(device, p) : nullptr;
            if (dst)
                Copy(dst, io->channel[AUDHOST_CH_FX + k], F);
        }
    }
    return 0;
}

void AUDHOST_ProcessCallback(void* user, PlanarBufferSet* device)
{
    AUDHOST_Process(App(user), device);
}

// Converts between the driver's blocks and the float matrix around one engine buffer. Both blocks
// are planar: channel c starts at sample c * F.
int32_t AUDHOST_AsioProcess(AppContext* app, const int32_t* inputBlock, int32_t* outputBlock)
{
    AudioHostFields& h = app->host;
    PlanarBufferSet* m = &h.asioMatrix;
    const int32_t F = h.engineFrames;
    if (!m->channel[0] || m->frames != F)
        return 1;
    if (inputBlock) {
        for (int32_t c = 0; c < h.asioInputs && c < m->channels; c++) {
            float* dst = m->channel[c];
            const int32_t* src = inputBlock + static_cast<size_t>(c) * F;
            // Samples are 24-bit values in 32-bit words: 4194304 becomes 0.5.
            for (int32_t f = 0; f < F; f++)
                dst[f] = static_cast<float>(src[f] * (1.0 / 8388608.0));
        }
    }
    // The record's own matrix has to be passed, as AUDHOST_Process recognises it by address and
    // clears it once the inputs are taken.
    AUDHOST_Process(app, m);
    if (outputBlock) {
        for (int32_t c = 0; c < h.asioOutputs && c < m->channels; c++) {
            const float* src = m->channel[c];
            int32_t* dst = outputBlock + static_cast<size_t>(c) * F;
            // Scaling by 8388607 keeps full scale within 24 bits, where +1.0 times 8388608 would
            // be one too large. 0.5 gives 4194303 after truncation.
            for (int32_t f = 0; f < F; f++)
                dst[f] = SMP_TruncInt32(SMP_ClampUnit(src[f]) * 8388607.0);
        }
    }
    return 1;
}

// A stream callback gets the application record but no slot number, so each slot has its own
// function. Inputs count from 0; outputs start at 1 because A1 runs the engine through
// AUDHOST_ProcessCallback.
void AUDHOST_InputCallback1(void* user, void* bytes, int32_t n) { InputCallback(user, 0, bytes, n); }
void AUDHOST_InputCallback2(void* user, void* bytes, int32_t n) { InputCallback(user, 1, bytes, n); }
void AUDHOST_InputCallback3(void* user, void* bytes, int32_t n) { InputCallback(user, 2, bytes, n); }
void AUDHOST_InputCallback4(void* user, void* bytes, int32_t n) { InputCallback(user, 3, bytes, n); }
void AUDHOST_InputCallback5(void* user, void* bytes, int32_t n) { InputCallback(user, 4, bytes, n); }
void AUDHOST_OutputCallbackA2(void* user, void* bytes, int32_t n) { OutputCallback(user, 1, bytes, n); }
void AUDHOST_OutputCallbackA3(void* user, void* bytes, int32_t n) { OutputCallback(user, 2, bytes, n); }
void AUDHOST_OutputCallbackA4(void* user, void* bytes, int32_t n) { OutputCallback(user, 3, bytes, n); }
void AUDHOST_OutputCallbackA5(void* user, void* bytes, int32_t n) { OutputCallback(user, 4, bytes, n); }
