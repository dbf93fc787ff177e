// Pieces of one engine buffer shared by the mix's own source files (not used elsewhere).
#pragma once

#include <cstdint>

#include "engine/engine.h"

// The ramp of the buffer being mixed: the first m samples ramp, the remaining steady samples
// use fixed gains. When the ramp ends in this buffer (m equals the samples left) every ramped
// value is set exactly to its target after the m samples.
struct MixBlock {
    std::int32_t frames;
    std::int32_t m;
    std::int32_t steady;
    std::int32_t rampStart; // a new parameter set arrived: every ramped gain gets its step
    std::int32_t rampEnds;
    float rampInverse;
    std::int32_t rampLeft; // at the start of this buffer
};

inline float* ENGINE_BusChannel(PlanarBufferSet* io, int bus, int c)
{
    return io->channel[ENGINE_FIRST_BUS_CHANNEL + 8 * bus + c];
}

// One ramped gain: the step at a ramp start, the target at a ramp end.
inline void ENGINE_RampBegin(const MixBlock* b, float current, float target, float* step)
{
    if (b->rampStart)
        *step = (target - current) * b->rampInverse;
}

// Largest magnitude of n samples, 0 for none.
float ENGINE_PeakOf(const float* x, int n);

// Writes the composite taps of every source configured in the set (a copy, not a sum).
void ENGINE_CompositeTaps(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b);

// Strips, tape deck and effect sends into the buses (bus channels cleared before); fills the
// input half of peaks and the bus-active flags.
void ENGINE_MixStrips(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b,
                      float* peaks, std::int32_t* active);

// Effect returns, channel modes, options, equalisers, bus peaks and level publication.
void ENGINE_BusStage(MixEngine* engine, PlanarBufferSet* io, const DspParamSet* set, const MixBlock* b,
                     float* peaks, std::int32_t* active);

// The send effects (engine_effects.cpp). Create/destroy run with the context, the start with
// every engine start; the runs process the set's effect when it is on and report 1 then.
void ENGINE_CreateEffects(MixEngine* engine);
void ENGINE_DestroyEffects(MixEngine* engine);
void ENGINE_ResetEffectParams(MixEngine* engine);
void ENGINE_StartEffects(MixEngine* engine);
void DSPP_ComputeEffects(MixEngine* engine, DspParamSet* set);
std::int32_t ENGINE_RunReverb(MixEngine* engine, const DspParamSet* set, const MixBlock* b);
std::int32_t ENGINE_RunDelay(MixEngine* engine, const DspParamSet* set, const MixBlock* b);
