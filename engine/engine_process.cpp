// One engine buffer: warm-up, parameter pickup, the strip chains, then the strip-to-bus mix
// (engine_strips.cpp) and the bus stage (engine_buses.cpp).
#include <cstring>

#include "engine/dsp/dsp_util.h"
#include "engine/board/audio_board.h"
#include "engine/engine_mix.h"
#include "engine/recorder.h"

// Reader side of the parameter hand-off, only between ramps: moves to the next filled slot
// and releases the one it leaves. Returns the set in use, null when there are no slots.
static const DspParamSet* PickUpSet(MixEngine* engine, std::int32_t* rampStart)
{
    *rampStart = 0;
    if (engine->rampLeft > 0 && engine->currentSet)
        return engine->currentSet;
    SnapshotBuffer3* slots = &engine->paramSlots;
    if (!slots->slots)
        return nullptr;
    const DspParamSet* candidate = DSPP_TakeNextSet(slots);
    if (candidate != engine->currentSet) {
        engine->currentSet = candidate;
        engine->rampLeft = engine->rampLength;
        *rampStart = 1;
    }
    return candidate;
}

// Mono cross-mix of hardware strip i: L' = L + R a, R' = R + L b from the values before the
// sample; a and b ramp when mono is switched.
static void MonoCrossMix(MixEngine* engine, const DspParamSet* set, const MixBlock* b, int i, float* L, float* R)
{
    float a = engine->monoRamp[0].current[i];
    float c = engine->monoRamp[1].current[i];
    float& sa = engine->monoRamp[0].step[i];
    float& sc = engine->monoRamp[1].step[i];
    ENGINE_RampBegin(b, a, set->monoIntoLeft[i], &sa);
    ENGINE_RampBegin(b, c, set->monoIntoRight[i], &sc);
    int k = 0;
    for (; k < b->m; k++) {
        float l = L[k], r = R[k];
        L[k] = l + r * a;
        R[k] = r + l * c;
        a += sa;
        c += sc;
    }
    if (b->rampEnds) {
        a = set->monoIntoLeft[i];
        c = set->monoIntoRight[i];
    }
    if (a != 0.0f || c != 0.0f) {
        for (; k < b->frames; k++) {
            float l = L[k], r = R[k];
            L[k] = l + r * a;
            R[k] = r + l * c;
        }
    }
    engine->monoRamp[0].current[i] = a;
    engine->monoRamp[1].current[i] = c;
}

// Three-band equalisers of the five hardware strips (left and right with the strip's
// coefficients) and of the three virtual strips (eight channels each), all 34 channels side by
// side in vector lanes: the same results as one channel at a time.
static void ToneEqAllStrips(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, int n)
{
    float* ch[MIXER_INPUT_CHANNELS];
    const PeakingEq3Coefs* k[MIXER_INPUT_CHANNELS];
    EqHistoryView h[MIXER_INPUT_CHANNELS];
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        for (int c = 0; c < 2; c++) {
            ch[2 * i + c] = io->channel[2 * i + c];
            k[2 * i + c] = &set->toneEq[i];
            h[2 * i + c] = ENGINE_ToneEqView(&engine->toneRows[i].history[c]);
        }
    for (int v = 0; v < MIXER_VIRTUAL_STRIPS; v++)
        for (int c = 0; c < 8; c++) {
            const int at = 2 * MIXER_HARDWARE_STRIPS + 8 * v + c;
            ch[at] = io->channel[at];
            k[at] = &set->toneEq[MIXER_HARDWARE_STRIPS + v];
            h[at] = ENGINE_VirtualEqView(&engine->virtualEqState[v], c);
        }
    ENGINE_StripEqChannels(ch, MIXER_INPUT_CHANNELS, n, k, h);
}

// With no board the channels pass untouched; a channel whose enable byte is 0 keeps its own
// signal.
static void PatchInsert(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set)
{
    AudioBoard* board = engine->patchBoard;
    if (!board)
        return;
    ABOARD_WriteChannels(board, io->channel, MIXER_INPUT_CHANNELS, io->frames, engine->rate, 0, MIXER_INPUT_CHANNELS,
                         1);
    ABOARD_ReadChannels(board, io->channel, MIXER_INPUT_CHANNELS, io->frames, engine->rate, set->insertEnable);
}

// Input insert (written and read back) and the input half of the main board.
static void InputBoards(MixEngine* engine, PlanarBufferSet* io)
{
    const int n = io->frames;
    if (AudioBoard* board = engine->inputInsertBoard) {
        ABOARD_WriteChannels(board, io->channel, MIXER_INPUT_CHANNELS, n, engine->rate, 0, MIXER_INPUT_CHANNELS, 1);
        ABOARD_ReadChannels(board, io->channel, MIXER_INPUT_CHANNELS, n, engine->rate, nullptr);
    }
    if (AudioBoard* board = engine->mainBoard)
        ABOARD_WriteChannels(board, io->channel, MIXER_INPUT_CHANNELS, n, engine->rate, 0, MIXER_INPUT_CHANNELS, 0);
}

std::int32_t ENGINE_ProcessBuffer(MixEngine* engine, PlanarBufferSet* io)
{
    if (!ENGINE_LoadShared(&engine->running))
        return -1;
    const int frames = io->frames;
    // The work buffers hold one block: a longer buffer would run past them. A channel count
    // beyond the set's pointer array is a broken set, not more channels.
    if (frames < 0 || frames > engine->block || io->channels < ENGINE_IO_CHANNELS ||
        io->channels > PLANAR_MAX_CHANNELS)
        return -1;
    // Denormal arithmetic costs hundreds of cycles per operation: whatever thread the device
    // layer runs us on, it flushes them.
    DSP_SetFlushDenormals();

    if (engine->warmupCount < ENGINE_WARMUP_BUFFERS) {
        // The channels are one contiguous block in the device layer, but a caller may hand us
        // any set, so clear channel by channel.
        for (int c = 0; c < io->channels; c++)
            std::memset(io->channel[c], 0, static_cast<size_t>(frames) * sizeof(float));
        engine->warmupCount++;
    }

    MixBlock b;
    const DspParamSet* set = PickUpSet(engine, &b.rampStart);
    if (!set)
        return -1;
    b.frames = frames;
    b.rampLeft = engine->rampLeft;
    b.m = b.rampLeft < frames ? b.rampLeft : frames;
    b.steady = frames - b.m;
    b.rampEnds = b.m == b.rampLeft;
    b.rampInverse = engine->rampInverse;

    if (set->compositeMode == DSPP_COMPOSITE_PREFADER)
        ENGINE_CompositeTaps(engine, io, set, &b);

    RECORDER_Feed(engine->recorder, io, 1);
    InputBoards(engine, io);
    if (!set->insertAfterStrips)
        PatchInsert(engine, io, set);

    // Hardware strips, part one: every stage over the five strips before the next stage.
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        MonoCrossMix(engine, set, &b, i, io->channel[2 * i], io->channel[2 * i + 1]);
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        ENGINE_ModDelay(io->channel[2 * i], io->channel[2 * i + 1], frames, &set->modPad[i], &engine->padLines[i]);
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        ENGINE_StripGate(&set->gate[i], &engine->gateState[i], io->channel[2 * i], io->channel[2 * i + 1], frames);
    // The hardware strips' tone bands, then the virtual strips' equalisers: one pass, as the
    // channels are independent.
    ToneEqAllStrips(engine, io, set, frames);

    // Hardware strips, part two.
    const PadRamp ramp = {b.rampStart, b.rampLeft, b.rampInverse};
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        ENGINE_ColorTaps(io->channel[2 * i], io->channel[2 * i + 1], frames, &set->padColorDelay[i],
                         &engine->colorLines[i], &ramp);
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        ENGINE_Pad3DTaps(io->channel[2 * i], io->channel[2 * i + 1], frames, &set->pad3d[i], &engine->padLines[i],
                         &ramp);
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        ENGINE_StripCompressor(&set->compressor[i], &engine->compState[i], io->channel[2 * i],
                               io->channel[2 * i + 1], frames);

    ENGINE_Karaoke(io->channel[18], io->channel[19], frames, &engine->karaokeState, &set->karaokeSet);

    // The limited channels four at a time (each with its strip's parameters), the rest in a
    // pair and alone: the same results as one channel at a time.
    const StripLimiterParams* lp[MIXER_INPUT_CHANNELS];
    LimiterState* ls[MIXER_INPUT_CHANNELS];
    float* lc[MIXER_INPUT_CHANNELS];
    int limited = 0;
    for (int s = 0; s < MIXER_STRIPS; s++) {
        if (!set->limiter[s].on)
            continue;
        const int first = s < MIXER_HARDWARE_STRIPS ? 2 * s : 10 + 8 * (s - MIXER_HARDWARE_STRIPS);
        const int count = s < MIXER_HARDWARE_STRIPS ? 2 : 8;
        for (int c = first; c < first + count; c++, limited++) {
            lp[limited] = &set->limiter[s];
            ls[limited] = &engine->limiterState[c];
            lc[limited] = io->channel[c];
        }
    }
    int li = 0;
    for (; li + 4 <= limited; li += 4)
        ENGINE_StripLimiter4(lp + li, ls + li, lc + li, frames);
    for (; li < limited; li++)
        ENGINE_StripLimiter(lp[li], ls[li], lc[li], frames);

    if (set->insertAfterStrips)
        PatchInsert(engine, io, set);
    if (set->compositeMode == DSPP_COMPOSITE_POSTFADER)
        ENGINE_CompositeTaps(engine, io, set, &b);

    for (int c = ENGINE_FIRST_BUS_CHANNEL; c < ENGINE_FIRST_BUS_CHANNEL + ENGINE_BUS_CHANNEL_COUNT; c++)
        std::memset(io->channel[c], 0, static_cast<size_t>(frames) * sizeof(float));

    float peaks[ENGINE_PEAK_ENTRIES];
    std::int32_t active[8];
    ENGINE_MixStrips(engine, io, set, &b, peaks, active);
    ENGINE_BusStage(engine, io, set, &b, peaks, active);

    for (int bus = 0; bus < 8; bus++)
        engine->busActive[bus] = active[bus];
    engine->rampLeft -= b.m;
    return 0;
}
