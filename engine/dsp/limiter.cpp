#include "engine/dsp/limiter.h"

#include <cmath>

namespace {
const float kCeiling = 0.99999f;

inline float clipToCeiling(float v) {
    if (v > kCeiling) return kCeiling;
    if (v < -kCeiling) return -kCeiling;
    return v;
}
}  // namespace

void DSP_InitLimiterState(LimiterState* state, int32_t rate) {
    double r = 1.0 + 22.05 / (rate > 0 ? rate : 1);
    state->recovery = (float)r;
    state->recoveryInv = (float)(1.0 / r);
    state->prevPeak = 0.0f;
    state->gain = 1.0f;
}

void ENGINE_StripLimiter(const StripLimiterParams* params, LimiterState* state, float* samples,
                         int count) {
    const float inGain = params->inGain, outGain = params->outGain;
    const float r = state->recovery, rInv = state->recoveryInv;
    float gain = state->gain, prevPeak = state->prevPeak;
    int groups = count / 4;
    float* s = samples;
    for (int gi = 0; gi < groups; ++gi, s += 4) {
        float v0 = s[0] * inGain, v1 = s[1] * inGain, v2 = s[2] * inGain, v3 = s[3] * inGain;
        // Plain compares: std::fmax is a library call here, once per group of every channel.
        const float a01 = std::fabs(v0) > std::fabs(v1) ? std::fabs(v0) : std::fabs(v1);
        const float a23 = std::fabs(v2) > std::fabs(v3) ? std::fabs(v2) : std::fabs(v3);
        float pk = a01 > a23 ? a01 : a23;
        // A rising peak holds the gain; otherwise it recovers by r per group.
        if (pk > prevPeak) gain *= rInv;
        gain *= r;
        if (gain > 1.0f) gain = 1.0f;

        float o0 = v0 * gain;
        if (std::fabs(o0) > kCeiling) {
            o0 = o0 > 0.0f ? kCeiling : -kCeiling;
            gain = 1.0f / pk;  // from here the group's peak lands on 1.0
        }
        s[0] = o0 * outGain;
        s[1] = clipToCeiling(v1 * gain) * outGain;
        s[2] = clipToCeiling(v2 * gain) * outGain;
        s[3] = clipToCeiling(v3 * gain) * outGain;
        prevPeak = pk;
    }
    for (int i = groups * 4; i < count; ++i)
        samples[i] = clipToCeiling(samples[i] * inGain * gain) * outGain;
    state->prevPeak = prevPeak;
    state->gain = gain;
}
