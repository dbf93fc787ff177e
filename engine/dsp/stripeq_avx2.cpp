// The virtual strips' equaliser loop for processors with AVX2. Built for that instruction set
// without multiply-adds (see engine/CMakeLists.txt), so it gives the same bits as the SSE2
// loop; reached only through the path chosen at start.
#include "engine/dsp/equaliser.h"

#include <immintrin.h>

namespace {

typedef double V4 __attribute__((vector_size(32)));

struct RoundFlush4 {
    static inline __attribute__((always_inline)) V4 apply(V4 y) {
        const __m128 f = _mm256_cvtpd_ps((__m256d)y);
        const __m128i mag = _mm_and_si128(_mm_castps_si128(f), _mm_set1_epi32(0x7fffffff));
        const __m128i keep = _mm_cmpgt_epi32(mag, _mm_set1_epi32(0x0fffffff));
        return (V4)_mm256_cvtps_pd(_mm_and_ps(f, _mm_castsi128_ps(keep)));
    }
};

}  // namespace

#include "engine/dsp/lanes_io_avx2.h"
#include "engine/dsp/stripeq_run.h"

void ENGINE_VirtualStripEqRunAvx2(float* const* channels, int frames, const PeakingEq3Coefs* k,
                                  VirtualEqState* st) {
    StripEqRun<V4, RoundFlush4, LanesIoAvx2, 4>::run(channels, frames, k, st);
}

void ENGINE_StripEqChannelsRunAvx2(float* const* channels, int count, int frames,
                                   const PeakingEq3Coefs* const* coefs, const EqHistoryView* hist) {
    StripEqRun<V4, RoundFlush4, LanesIoAvx2, 4, 36>::runChannels(channels, count, frames, coefs, hist);
}
