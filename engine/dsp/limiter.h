// The peak limiter shared by the strips, the recorder and the outputs.
#pragma once

#include <cstdint>

// Per strip, in the parameter set.
struct StripLimiterParams {
    int32_t on;
    float inGain;   // 1 / outGain
    float outGain;  // the ceiling: 10^(limit/20)
};
static_assert(sizeof(StripLimiterParams) == 12, "StripLimiterParams is three words");

// Run state of one limited channel.
struct LimiterState {
    float recovery;     // r = 1 + 22.05/rate: gain rise per 4-sample group (~47.9 dB/s)
    float recoveryInv;  // 1/r
    float prevPeak;
    float gain;
};
static_assert(sizeof(LimiterState) == 16, "LimiterState is four words");

// State at engine start for the given rate.
void DSP_InitLimiterState(LimiterState* state, int32_t rate);

// Limits count samples in place. No output leaves +-0.99999 x outGain.
void ENGINE_StripLimiter(const StripLimiterParams* params, LimiterState* state, float* samples,
                         int count);

// Four channels, each with its own parameters and state: the same results as four
// ENGINE_StripLimiter calls.
void ENGINE_StripLimiter4(const StripLimiterParams* const* params, LimiterState* const* states,
                          float* const* samples, int count);
