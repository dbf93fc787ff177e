// One engine buffer: warm-up, parameter pickup, the strip chains, then the strip-to-bus mix
// (engine_strips.cpp) and the bus stage (engine_buses.cpp).
#include <cstring>

#include "engine/dsp/dsp_util.h"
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

// Three-band equaliser of the five hardware strips: for each strip the three peaking bands in
// series over the block, left and right with the strip's coefficients. The strips' filters are
// independent, so one sample of all five pairs goes through at a time (left and right in the
// two lanes of a register), which keeps five recursions in flight instead of one.
static void ToneEqHardwareStrips(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, int n)
{
    enum { S = MIXER_HARDWARE_STRIPS, B = 3 };
    DSP_Lane2 b0[S][B], b1[S][B], b2[S][B], na2[S][B];
    DSP_Lane2 x1[S][B], x2[S][B], y1[S][B], y2[S][B];
    float* L[S];
    float* R[S];
    for (int i = 0; i < S; i++) {
        const PeakingEq3Coefs* k = &set->toneEq[i];
        const ToneEqHistory* hl = &engine->toneRows[i].history[0];
        const ToneEqHistory* hr = &engine->toneRows[i].history[1];
        for (int b = 0; b < B; b++) {
            b0[i][b] = DSP_Splat2(k->b0[b]);
            b1[i][b] = DSP_Splat2(k->b1[b]);
            b2[i][b] = DSP_Splat2(k->b2[b]);
            na2[i][b] = DSP_Splat2(k->na2[b]);
            x1[i][b] = DSP_Lane2{hl->h[b][0], hr->h[b][0]};
            x2[i][b] = DSP_Lane2{hl->h[b][1], hr->h[b][1]};
            y1[i][b] = DSP_Lane2{hl->h[b][2], hr->h[b][2]};
            y2[i][b] = DSP_Lane2{hl->h[b][3], hr->h[b][3]};
        }
        L[i] = io->channel[2 * i];
        R[i] = io->channel[2 * i + 1];
    }
    for (int t = 0; t < n; t++) {
        for (int i = 0; i < S; i++) {
            DSP_Lane2 v = {L[i][t], R[i][t]};
            for (int b = 0; b < B; b++) {
                const DSP_Lane2 y = DSP_RoundFlush2(b0[i][b] * v + b1[i][b] * (x1[i][b] - y1[i][b]) +
                                                    (b2[i][b] * x2[i][b] + na2[i][b] * y2[i][b]));
                x2[i][b] = x1[i][b];
                x1[i][b] = v;
                y2[i][b] = y1[i][b];
                y1[i][b] = y;
                v = y;
            }
            L[i][t] = static_cast<float>(v[0]);
            R[i][t] = static_cast<float>(v[1]);
        }
    }
    for (int i = 0; i < S; i++) {
        for (int c = 0; c < 2; c++) {
            ToneEqHistory* h = &engine->toneRows[i].history[c];
            for (int b = 0; b < B; b++) {
                h->h[b][0] = static_cast<float>(x1[i][b][c]);
                h->h[b][1] = static_cast<float>(x2[i][b][c]);
                h->h[b][2] = static_cast<float>(y1[i][b][c]);
                h->h[b][3] = static_cast<float>(y2[i][b][c]);
            }
        }
    }
}

static void PatchInsert(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set)
{
    // The patch-insert board is later work; with no board the channels pass untouched.
    (void)engine;
    (void)io;
    (void)set;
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

    // Input insert and the main board's input half: later components, absent until they exist.
    if (!set->insertAfterStrips)
        PatchInsert(engine, io, set);

    // Hardware strips, part one: every stage over the five strips before the next stage.
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        MonoCrossMix(engine, set, &b, i, io->channel[2 * i], io->channel[2 * i + 1]);
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        ENGINE_ModDelay(io->channel[2 * i], io->channel[2 * i + 1], frames, &set->modPad[i], &engine->padLines[i]);
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        ENGINE_StripGate(&set->gate[i], &engine->gateState[i], io->channel[2 * i], io->channel[2 * i + 1], frames);
    ToneEqHardwareStrips(engine, io, set, frames);

    for (int v = 0; v < MIXER_VIRTUAL_STRIPS; v++)
        ENGINE_VirtualStripEq(&io->channel[10 + 8 * v], frames, &set->toneEq[5 + v], &engine->virtualEqState[v]);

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

    for (int s = 0; s < MIXER_STRIPS; s++) {
        if (!set->limiter[s].on)
            continue;
        const int first = s < MIXER_HARDWARE_STRIPS ? 2 * s : 10 + 8 * (s - MIXER_HARDWARE_STRIPS);
        const int count = s < MIXER_HARDWARE_STRIPS ? 2 : 8;
        for (int c = first; c < first + count; c++)
            ENGINE_StripLimiter(&set->limiter[s], &engine->limiterState[c], io->channel[c], frames);
    }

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
