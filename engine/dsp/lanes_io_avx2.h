// Frames of four planar channels into and out of 256-bit lanes with 4 x 4 transposes: four
// frames of a channel group take four loads instead of sixteen. Included only by files built
// for AVX2; internal linkage.
#pragma once

#include <immintrin.h>

#include "engine/dsp/lanes_io.h"

namespace {

typedef double LanesV4 __attribute__((vector_size(32)));
typedef float LanesF4 __attribute__((vector_size(16)));
typedef int LanesFI4 __attribute__((vector_size(16)));

// Offers the same load and store as LanesIo, so a loop template can take either; only blocks of
// four frames use the transposes.
struct LanesIoAvx2 {
    typedef LanesIo<LanesV4, LanesF4, LanesFI4, 4> Plain;

    template <int N>
    static inline __attribute__((always_inline)) void load(LanesV4* v, float* const* ch, int g, int t) {
        if (N != 4) {
            Plain::load<N>(v, ch, g, t);
            return;
        }
        __m128 r0 = _mm_loadu_ps(ch[4 * g] + t), r1 = _mm_loadu_ps(ch[4 * g + 1] + t);
        __m128 r2 = _mm_loadu_ps(ch[4 * g + 2] + t), r3 = _mm_loadu_ps(ch[4 * g + 3] + t);
        // Before this each register holds four frames of one channel; afterwards r0 holds frame t
        // of all four channels, r1 frame t+1, and so on.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        v[0] = (LanesV4)_mm256_cvtps_pd(r0);
        // These lines are compiled for other values of N too, so the remainder keeps the constant
        // index inside v; with N = 4 it changes nothing.
        v[1 % N] = (LanesV4)_mm256_cvtps_pd(r1);
        v[2 % N] = (LanesV4)_mm256_cvtps_pd(r2);
        v[3 % N] = (LanesV4)_mm256_cvtps_pd(r3);
    }

    static inline __attribute__((always_inline)) __m128 toFloat(LanesV4 v, bool flush) {
        const __m128 f = _mm256_cvtpd_ps((__m256d)v);
        if (!flush) return f;
        const __m128i mag = _mm_and_si128(_mm_castps_si128(f), _mm_set1_epi32(0x7fffffff));
        // The strict compare against 0x0fffffff equals Plain's >= 0x10000000. The sign bit is
        // already masked off, so a signed compare is correct for negative samples too.
        return _mm_and_ps(f, _mm_castsi128_ps(_mm_cmpgt_epi32(mag, _mm_set1_epi32(0x0fffffff))));
    }

    template <int N, bool Flush>
    static inline __attribute__((always_inline)) void store(const LanesV4* v, float* const* ch, int g, int t) {
        if (N != 4) {
            Plain::store<N, Flush>(v, ch, g, t);
            return;
        }
        __m128 r0 = toFloat(v[0], Flush), r1 = toFloat(v[1 % N], Flush);
        __m128 r2 = toFloat(v[2 % N], Flush), r3 = toFloat(v[3 % N], Flush);
        // The transpose is its own inverse, so the same step turns frames back into channels.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(ch[4 * g] + t, r0);
        _mm_storeu_ps(ch[4 * g + 1] + t, r1);
        _mm_storeu_ps(ch[4 * g + 2] + t, r2);
        _mm_storeu_ps(ch[4 * g + 3] + t, r3);
    }
};

}  // namespace
