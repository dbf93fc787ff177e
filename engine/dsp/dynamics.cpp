/*
 * Runs the gate and the compressor of a channel pair in place, each applying one shared gain to
 * left and right. The gate decides once per block, from the block's peak and its fall since the
 * previous block, then ramps the gain; the compressor follows an envelope and updates its gain on
 * alternate samples. Both carry their state from call to call, so blocks must arrive in order.
 */
#include "engine/dsp/dynamics.h"

#include <cmath>
#include <cstring>

namespace {

// 20*log10(1 + i/128): the mantissa part of the gate's fast log.
struct GateDbTable {
    float v[128];
    GateDbTable() {
        for (int i = 0; i < 128; ++i) v[i] = (float)(20.0 * std::log10(1.0 + i / 128.0));
    }
};
const GateDbTable kGateDb;

}  // namespace

float DSP_GateDb(float level) {
    // Written as a negated test so that NaN also returns the floor.
    if (!(level >= 0.0001f)) return -80.0f;
    uint32_t bits;
    std::memcpy(&bits, &level, sizeof bits);
    int exponent = (int)((bits >> 23) & 0xFFu);
    // The exponent gives steps of 6.0206 dB and the top seven mantissa bits the rest: 3.0 is 1.5 x
    // 2, so 6.02 + v[64] (3.52) = 9.54 dB.
    return (float)(exponent - 127) * 6.0206f + kGateDb.v[(bits >> 16) & 0x7Fu];
}

void ENGINE_StripGate(const GateCoefs* coefs, GateState* state, float* left, float* right, int n) {
    if (n <= 0) return;
    float h = 0.0f;
    for (int i = 0; i < n; ++i) {
        float a = std::fabs(left[i]), b = std::fabs(right[i]);
        if (a > h) h = a;
        if (b > h) h = b;
    }
    if (h > 100.0f) h = 100.0f;
    float prev = state->prevPeak > 100.0f ? 100.0f : state->prevPeak;
    float drop = DSP_GateDb(prev) - DSP_GateDb(h);

    float gain = state->gain, step;
    int32_t hold = state->hold;
    // Tested first: with hold run out, a peak between lowLevel and highLevel closes the gate,
    // while during hold the same peak re-triggers it.
    if (h < coefs->highLevel && hold == 0) {
        step = -coefs->releaseStep;
    } else if (h > coefs->lowLevel || drop > coefs->dropDb) {
        hold = coefs->holdSamples;
        step = (1.0f - gain) / (float)n;  // fully open at the end of this block
    } else {
        step = 0.0f;
    }
    for (int i = 0; i < n; ++i) {
        left[i] *= gain;
        right[i] *= gain;
        gain += step;
        if (gain < 0.0f) gain = 0.0f;
    }
    if (gain > 1.0f) gain = 1.0f;
    state->gain = gain;
    state->prevPeak = h;
    // The triggering block counts towards the hold: 1000 samples less a block of 256 leaves 744.
    hold -= n;
    state->hold = hold > 0 ? hold : 0;
}

void ENGINE_StripCompressor(const CompressorCoefs* k, CompressorState* state, float* left,
                            float* right, int n) {
    const float inScale = k->inputScale, outScale = k->outputScale;
    const float attack = k->attackFactor, release = k->releaseFactor;
    const int32_t kneeStart = k->kneeStartIndex, kneeEnd = k->kneeEndIndex;
    const float T = k->threshold, l = k->slope, u = k->kneeCurve, m = k->inverseSlope,
                o = k->kneeStart;
    float env = state->env, smooth = state->smooth, g = state->gain;
    int32_t counter = state->counter;
    for (int i = 0; i < n; ++i) {
        float sl = left[i] * inScale, sr = right[i] * inScale;
        if ((counter & 1) == 0) {
            float p = std::fabs(sl) > std::fabs(sr) ? std::fabs(sl) : std::fabs(sr);
            // The attack multiplies, so an envelope at zero could never rise.
            if (env < 1.0f) env = 1.0f;
            if (p > env) {
                if (attack == 0.0f) {
                    env = p;
                } else {
                    env *= attack;
                    if (env > p) env = p;
                }
            }
            // A steady env settles at env / (1 - 0.9375), which the factor 0.0625 below scales
            // back to env.
            smooth = smooth * 0.9375f + env;
            env *= release;
            // Clamped so an absurd input (or NaN) cannot overflow the integer index.
            float level = smooth * 0.0625f;
            int32_t index = level < 2.0e9f ? (int32_t)level : 2000000000;
            float x = (float)index * 0x1p-18f;
            // With T = 0.25, l = 0.5 and x = 0.5 the line gives 0.375, so g = 0.75.
            if (index > kneeEnd) {
                g = ((x - T) * l + T) / x;
            } else if (index > kneeStart) {
                float d = x - o;
                g = ((d * u + m) * l * d + o) / x;
            } else {
                g = 1.0f;
            }
        }
        left[i] = sl * g * outScale;
        right[i] = sr * g * outScale;
        counter = (counter + 1) & 0x3FFFFFFF;  // only the parity matters; never overflows
    }
    state->env = env;
    state->smooth = smooth;
    state->counter = counter;
    state->gain = g;
}
