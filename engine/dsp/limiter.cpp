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

namespace {

// N channels side by side, each with its own state: the gain of a channel depends on its
// previous group, so one channel alone waits on that chain; N chains in one loop overlap.
// Every channel gets exactly the operations of a single-channel run.
template <int N>
void limitChannels(const StripLimiterParams* params, LimiterState* const* states, float* const* samples,
                   int count) {
    const float inGain = params->inGain, outGain = params->outGain;
    float r[N], rInv[N], gain[N], prevPeak[N];
    for (int n = 0; n < N; ++n) {
        r[n] = states[n]->recovery;
        rInv[n] = states[n]->recoveryInv;
        gain[n] = states[n]->gain;
        prevPeak[n] = states[n]->prevPeak;
    }
    const int groups = count / 4;
    for (int gi = 0; gi < groups; ++gi) {
        for (int n = 0; n < N; ++n) {
            float* s = samples[n] + 4 * gi;
            float v0 = s[0] * inGain, v1 = s[1] * inGain, v2 = s[2] * inGain, v3 = s[3] * inGain;
            // Plain compares: std::fmax is a library call here, once per group of every channel.
            const float a01 = std::fabs(v0) > std::fabs(v1) ? std::fabs(v0) : std::fabs(v1);
            const float a23 = std::fabs(v2) > std::fabs(v3) ? std::fabs(v2) : std::fabs(v3);
            float pk = a01 > a23 ? a01 : a23;
            // A rising peak holds the gain; otherwise it recovers by r per group. Written as
            // selects (x 1 is exact): on noise the comparison is a coin toss a branch mispredicts.
            float g = gain[n] * (pk > prevPeak[n] ? rInv[n] : 1.0f);
            g *= r[n];
            g = g > 1.0f ? 1.0f : g;

            float o0 = v0 * g;
            if (std::fabs(o0) > kCeiling) {
                o0 = o0 > 0.0f ? kCeiling : -kCeiling;
                g = 1.0f / pk;  // from here the group's peak lands on 1.0
            }
            s[0] = o0 * outGain;
            s[1] = clipToCeiling(v1 * g) * outGain;
            s[2] = clipToCeiling(v2 * g) * outGain;
            s[3] = clipToCeiling(v3 * g) * outGain;
            prevPeak[n] = pk;
            gain[n] = g;
        }
    }
    for (int n = 0; n < N; ++n) {
        for (int i = groups * 4; i < count; ++i)
            samples[n][i] = clipToCeiling(samples[n][i] * inGain * gain[n]) * outGain;
        states[n]->prevPeak = prevPeak[n];
        states[n]->gain = gain[n];
    }
}

}  // namespace

void ENGINE_StripLimiter(const StripLimiterParams* params, LimiterState* state, float* samples,
                         int count) {
    limitChannels<1>(params, &state, &samples, count);
}

void ENGINE_StripLimiterPair(const StripLimiterParams* params, LimiterState* stateA, LimiterState* stateB,
                             float* a, float* b, int count) {
    LimiterState* states[2] = {stateA, stateB};
    float* samples[2] = {a, b};
    limitChannels<2>(params, states, samples, count);
}
