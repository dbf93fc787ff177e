#include "engine/dsp/limiter.h"

#include <cmath>

#include <emmintrin.h>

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

// N channels side by side, each with its own state (the engine uses N = 1 and the four-lane
// form below; both give every channel exactly these operations).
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

// Four channels in the four lanes of SSE registers, four frames at a time (a 4 x 4 transpose
// in and out). Each lane does the operations of limitChannels in the same order: the
// comparisons as selects (max(a, b) is a > b ? a : b, min(a, b) is a < b ? a : b), the
// division as a division.
void ENGINE_StripLimiter4(const StripLimiterParams* const* params, LimiterState* const* states,
                          float* const* samples, int count) {
    float inG[4], outG[4], r[4], rInv[4], gain[4], prev[4];
    for (int n = 0; n < 4; ++n) {
        inG[n] = params[n]->inGain;
        outG[n] = params[n]->outGain;
        r[n] = states[n]->recovery;
        rInv[n] = states[n]->recoveryInv;
        gain[n] = states[n]->gain;
        prev[n] = states[n]->prevPeak;
    }
    const __m128 inGain = _mm_loadu_ps(inG), outGain = _mm_loadu_ps(outG);
    const __m128 rec = _mm_loadu_ps(r), recInv = _mm_loadu_ps(rInv);
    const __m128 one = _mm_set1_ps(1.0f), ceil = _mm_set1_ps(kCeiling), negCeil = _mm_set1_ps(-kCeiling);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 g = _mm_loadu_ps(gain), prevPeak = _mm_loadu_ps(prev);
    auto select = [](__m128 mask, __m128 a, __m128 b) {  // mask ? a : b
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    auto clip = [&](__m128 v) { return _mm_max_ps(negCeil, _mm_min_ps(ceil, v)); };
    const int groups = count / 4;
    for (int gi = 0; gi < groups; ++gi) {
        __m128 v0 = _mm_loadu_ps(samples[0] + 4 * gi), v1 = _mm_loadu_ps(samples[1] + 4 * gi);
        __m128 v2 = _mm_loadu_ps(samples[2] + 4 * gi), v3 = _mm_loadu_ps(samples[3] + 4 * gi);
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);  // v_k: sample k of the group in every channel
        v0 = _mm_mul_ps(v0, inGain);
        v1 = _mm_mul_ps(v1, inGain);
        v2 = _mm_mul_ps(v2, inGain);
        v3 = _mm_mul_ps(v3, inGain);
        const __m128 a01 = _mm_max_ps(_mm_and_ps(v0, absMask), _mm_and_ps(v1, absMask));
        const __m128 a23 = _mm_max_ps(_mm_and_ps(v2, absMask), _mm_and_ps(v3, absMask));
        const __m128 pk = _mm_max_ps(a01, a23);
        g = _mm_mul_ps(g, select(_mm_cmpgt_ps(pk, prevPeak), recInv, one));
        g = _mm_mul_ps(g, rec);
        g = _mm_min_ps(one, g);  // g > 1 ? 1 : g
        __m128 o0 = _mm_mul_ps(v0, g);
        const __m128 over = _mm_cmpgt_ps(_mm_and_ps(o0, absMask), ceil);
        if (_mm_movemask_ps(over)) {
            o0 = select(over, select(_mm_cmpgt_ps(o0, _mm_setzero_ps()), ceil, negCeil), o0);
            g = select(over, _mm_div_ps(one, pk), g);
        }
        __m128 s0 = _mm_mul_ps(o0, outGain);
        __m128 s1 = _mm_mul_ps(clip(_mm_mul_ps(v1, g)), outGain);
        __m128 s2 = _mm_mul_ps(clip(_mm_mul_ps(v2, g)), outGain);
        __m128 s3 = _mm_mul_ps(clip(_mm_mul_ps(v3, g)), outGain);
        prevPeak = pk;
        _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
        _mm_storeu_ps(samples[0] + 4 * gi, s0);
        _mm_storeu_ps(samples[1] + 4 * gi, s1);
        _mm_storeu_ps(samples[2] + 4 * gi, s2);
        _mm_storeu_ps(samples[3] + 4 * gi, s3);
    }
    _mm_storeu_ps(gain, g);
    _mm_storeu_ps(prev, prevPeak);
    for (int n = 0; n < 4; ++n) {
        for (int i = groups * 4; i < count; ++i)
            samples[n][i] = clipToCeiling(samples[n][i] * inG[n] * gain[n]) * outG[n];
        states[n]->prevPeak = prev[n];
        states[n]->gain = gain[n];
    }
}
