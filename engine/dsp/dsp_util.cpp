/*
 * Reads and writes the calling thread's SSE control register; in builds without SSE, setting
 * returns 0 and restoring does nothing.
 */
#include "engine/dsp/dsp_util.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define SDX_HAVE_MXCSR 1
#endif

uint32_t DSP_SetFlushDenormals() {
#ifdef SDX_HAVE_MXCSR
    uint32_t old = _mm_getcsr();
    _mm_setcsr(old | 0x8000u /* flush to zero */ | 0x0040u /* denormals are zero */);
    return old;
#else
    return 0;
#endif
}

void DSP_RestoreFloatMode(uint32_t saved) {
#ifdef SDX_HAVE_MXCSR
    _mm_setcsr(saved);
#else
    (void)saved;
#endif
}
