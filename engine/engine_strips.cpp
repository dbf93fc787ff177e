// Strip-to-bus mixing: composite taps, the bus-active rule, the hardware strips, the effect
// send buses, the virtual strips and the tape deck. Each pass reads one source channel and
// writes one destination channel; the ramp part and the steady part are separate loops.
#include <cmath>
#include <cstring>

#include "engine/engine_mix.h"
#include "engine/tape_player.h"

// dst += src x g with g ramping over the first m samples; returns the gain reached, which is
// the target when the ramp ends in this buffer.
static float MixRamped(float* dst, const float* src, float g, float step, float target, const MixBlock* b)
{
    int k = 0;
    for (; k < b->m; k++) {
        dst[k] += src[k] * g;
        g += step;
    }
    if (b->rampEnds)
        g = target;
    if (g != 0.0f)
        for (; k < b->frames; k++)
            dst[k] += src[k] * g;
    return g;
}

float ENGINE_PeakOf(const float* x, int n)
{
    // Four lanes at a time with plain compares (the compiler does not vectorise a max
    // reduction on its own); the maximum does not depend on the order of comparison.
    typedef float Lane4 __attribute__((vector_size(16)));
    typedef int Lane4i __attribute__((vector_size(16)));
    Lane4 m = {0.0f, 0.0f, 0.0f, 0.0f};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        Lane4 v;
        std::memcpy(&v, x + k, sizeof v);
        const Lane4 a = (Lane4)((Lane4i)v & 0x7fffffff);
        m = a > m ? a : m;
    }
    float p = m[0] > m[1] ? m[0] : m[1];
    const float q = m[2] > m[3] ? m[2] : m[3];
    p = q > p ? q : p;
    for (; k < n; k++) {
        const float a = std::fabs(x[k]);
        p = a > p ? a : p;
    }
    return p;
}

void ENGINE_CompositeTaps(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b)
{
    for (int k = 0; k < MIXER_COMPOSITE_CHANNELS; k++) {
        const std::int32_t source = set->compositeSource[k];
        if (source < 1 || source > MIXER_INPUT_CHANNELS)
            continue;
        float* tap = engine->compositeTaps.channel[k];
        // Two taps of one source share its gain: the second copies the first instead of
        // ramping the shared gain a second time (which would overshoot the target).
        int earlier = -1;
        for (int j = 0; j < k; j++)
            if (set->compositeSource[j] == source)
                earlier = j;
        if (earlier >= 0) {
            std::memcpy(tap, engine->compositeTaps.channel[earlier], static_cast<size_t>(b->frames) * sizeof(float));
            continue;
        }
        const int s = source - 1;
        const float* in = io->channel[s];
        const float target = set->compositeTapGain[s];
        float g = engine->tapCurrent[s];
        ENGINE_RampBegin(b, g, target, &engine->tapStep[s]);
        const float step = engine->tapStep[s];
        int n = 0;
        for (; n < b->m; n++) {
            tap[n] = in[n] * g;
            g += step;
        }
        if (b->rampEnds)
            g = target;
        for (; n < b->frames; n++)
            tap[n] = in[n] * g;
        engine->tapCurrent[s] = g;
    }
}

// A1 is always active; another bus when its gain is on or the gains of strips 1-6 into it
// have not yet ramped to 0.
static void BusActiveFlags(MixEngine* engine, std::int32_t* active)
{
    for (int ib = 0; ib < 8; ib++) {
        const int bus = DSPP_InternalToBus[ib];
        if (bus == BUS_A1) {
            active[bus] = 1;
            continue;
        }
        float sum = 0.0f;
        for (int s = 0; s < 6; s++)
            sum += engine->busRamp[ib].current[s];
        active[bus] = ENGINE_LoadShared(&engine->busGainOn[bus]) != 0 || sum != 0.0f;
    }
}

static void MixHardwareStrip(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b,
                             int i, float* peaks, const std::int32_t* active)
{
    const float* L = io->channel[2 * i];
    const float* R = io->channel[2 * i + 1];
    for (int ib = 0; ib < 8; ib++) {
        BusGainRamp* r = &engine->busRamp[ib];
        ENGINE_RampBegin(b, r->current[i], set->busSends[ib][i], &r->step[i]);
    }
    // A1 pass, always, with the input peaks.
    {
        BusGainRamp* r = &engine->busRamp[0];
        float* dL = ENGINE_BusChannel(io, BUS_A1, 0);
        float* dR = ENGINE_BusChannel(io, BUS_A1, 1);
        float g = r->current[i];
        const float step = r->step[i];
        float pl = 0.0f, pr = 0.0f;
        int k = 0;
        for (; k < b->m; k++) {
            pl = std::fabs(L[k]) > pl ? std::fabs(L[k]) : pl;
            pr = std::fabs(R[k]) > pr ? std::fabs(R[k]) : pr;
            dL[k] += L[k] * g;
            dR[k] += R[k] * g;
            g += step;
        }
        if (b->rampEnds)
            g = set->busSends[0][i];
        for (; k < b->frames; k++) {
            dL[k] += L[k] * g;
            dR[k] += R[k] * g;
        }
        r->current[i] = g;
        const float sl = ENGINE_PeakOf(L + b->m, b->steady), sr = ENGINE_PeakOf(R + b->m, b->steady);
        peaks[2 * i] = sl > pl ? sl : pl;
        peaks[2 * i + 1] = sr > pr ? sr : pr;
    }
    for (int ib = 1; ib < 8; ib++) {
        const int bus = DSPP_InternalToBus[ib];
        BusGainRamp* r = &engine->busRamp[ib];
        const float target = set->busSends[ib][i];
        if (!active[bus]) {
            // A skipped pass keeps its gain, but a ramp that ends sets every gain to its target.
            if (b->rampEnds)
                r->current[i] = target;
            continue;
        }
        MixRamped(ENGINE_BusChannel(io, bus, 0), L, r->current[i], r->step[i], target, b);
        r->current[i] = MixRamped(ENGINE_BusChannel(io, bus, 1), R, r->current[i], r->step[i], target, b);
    }
}

static void MixSends(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b)
{
    PlanarBufferSet* sends[4] = {&engine->reverbSend, &engine->delaySend, &engine->fx1Send, &engine->fx2Send};
    const float* targets[4] = {set->sendReverb, set->sendDelay, set->sendFx1, set->sendFx2};
    for (int e = 0; e < 4; e++) {
        std::memset(sends[e]->channel[0], 0, static_cast<size_t>(b->frames) * sizeof(float));
        std::memset(sends[e]->channel[1], 0, static_cast<size_t>(b->frames) * sizeof(float));
    }
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++) {
        const float* L = io->channel[2 * i];
        const float* R = io->channel[2 * i + 1];
        for (int e = 0; e < 4; e++) {
            float& g = engine->sendCurrent[e][i];
            float& step = engine->sendStep[e][i];
            const float target = targets[e][i];
            ENGINE_RampBegin(b, g, target, &step);
            MixRamped(sends[e]->channel[0], L, g, step, target, b);
            g = MixRamped(sends[e]->channel[1], R, g, step, target, b);
        }
    }
}

// Adds virtual strip (6, 7 or 8) into all eight buses.
static void ENGINE_MixVirtualStrip(MixEngine* engine, PlanarBufferSet* io, int strip, const MixBlock* b,
                                   float* peaks, const DspParamSet* set)
{
    const int v = strip - 6;
    const int entry = strip - 1;
    const int first = 10 + 8 * v;
    GainRamp8* pan = &engine->virtualPanRamp[v];
    for (int ib = 0; ib < 8; ib++) {
        BusGainRamp* r = &engine->busRamp[ib];
        ENGINE_RampBegin(b, r->current[entry], set->busSends[ib][entry], &r->step[entry]);
    }
    for (int c = 0; c < 8; c++) {
        const float* in = io->channel[first + c];
        const float target = set->virtualPan[v][c];
        float p = pan->current[c];
        ENGINE_RampBegin(b, p, target, &pan->step[c]);
        const float ps = pan->step[c];
        float* dst[8];
        float g[8];
        float gs[8];
        for (int ib = 0; ib < 8; ib++) {
            dst[ib] = ENGINE_BusChannel(io, DSPP_InternalToBus[ib], c);
            g[ib] = engine->busRamp[ib].current[entry];
            gs[ib] = engine->busRamp[ib].step[entry];
        }
        float peak = 0.0f;
        for (int k = 0; k < b->m; k++) {
            const float x = p * in[k];
            peak = std::fabs(x) > peak ? std::fabs(x) : peak;
            for (int ib = 0; ib < 8; ib++) {
                dst[ib][k] += x * g[ib];
                g[ib] += gs[ib];
            }
            p += ps;
        }
        if (b->rampEnds) {
            p = target;
            for (int ib = 0; ib < 8; ib++)
                g[ib] = set->busSends[ib][entry];
        }
        if (b->steady > 0 && p != 0.0f) {
            // Scaling by |p| keeps the order of magnitudes, so the peak of p x input is |p| x
            // the input's peak, exactly.
            const float sp = std::fabs(p) * ENGINE_PeakOf(in + b->m, b->steady);
            peak = sp > peak ? sp : peak;
            for (int ib = 0; ib < 8; ib++) {
                if (g[ib] == 0.0f)
                    continue;
                float* d = dst[ib];
                const float gi = g[ib];
                for (int k = b->m; k < b->frames; k++)
                    d[k] += (p * in[k]) * gi;
            }
        }
        pan->current[c] = p;
        peaks[first + c] = peak;
        if (c == 7)
            for (int ib = 0; ib < 8; ib++)
                engine->busRamp[ib].current[entry] = g[ib];
    }
}

// Renders the tape player into its buses; -1 when playerOut has no buffer.
static std::int32_t ENGINE_MixTapePlayer(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set,
                                         const MixBlock* b)
{
    if (!engine->playerOut.channel[0])
        return -1;
    AUDHOST_ClearChannelBuffers(&engine->playerOut);
    static const std::int32_t kRouting[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int n = engine->player ? PLAYER_Render(&engine->playerOut, kRouting, &engine->playerStatus, engine->player) : 0;
    for (int ib = 0; ib < 8; ib++) {
        BusGainRamp* r = &engine->busRamp[ib];
        ENGINE_RampBegin(b, r->current[8], set->busSends[ib][8], &r->step[8]);
    }
    for (int ib = 0; ib < 8; ib++) {
        BusGainRamp* r = &engine->busRamp[ib];
        const float target = set->busSends[ib][8];
        // Nothing rendered: the gains go straight to their targets, so a route or level change
        // made while the deck is idle takes effect without a ramp from stale values.
        float reached = target;
        for (int c = 0; c < n; c++)
            reached = MixRamped(ENGINE_BusChannel(io, DSPP_InternalToBus[ib], c), engine->playerOut.channel[c],
                                r->current[8], r->step[8], target, b);
        r->current[8] = reached;
    }
    return 0;
}

void ENGINE_MixStrips(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b,
                      float* peaks, std::int32_t* active)
{
    for (int e = 0; e < ENGINE_PEAK_ENTRIES; e++)
        peaks[e] = 0.0f;
    BusActiveFlags(engine, active);
    for (int i = 0; i < MIXER_HARDWARE_STRIPS; i++)
        MixHardwareStrip(engine, io, set, b, i, peaks, active);
    MixSends(engine, io, set, b);
    for (int strip = 6; strip <= 8; strip++)
        ENGINE_MixVirtualStrip(engine, io, strip, b, peaks, set);
    ENGINE_MixTapePlayer(engine, io, set, b);
}
