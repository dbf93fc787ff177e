// Small helpers shared by the sample loops of the engine.
#pragma once

#include <cmath>
#include <cstdint>

// Biquad, karaoke and modulated-delay outputs whose float exponent field is below 32
// (magnitude under 2^-95) are stored as 0, so no denormal ever reaches the next sample.
// The comparison form is the same test and lets the compiler vectorise it.
inline float DSP_FlushTiny(float v) { return std::fabs(v) < 0x1p-95f ? 0.0f : v; }

// Two channels side by side in one SSE2 register, for the filter loops that run several
// channels at once: gcc does not vectorise those on its own (the round-and-flush step defeats
// it). Each lane does exactly the scalar operations, so results equal the scalar form.
typedef double DSP_Lane2 __attribute__((vector_size(16)));
typedef float DSP_Lane2f __attribute__((vector_size(8)));
typedef long long DSP_Lane2i __attribute__((vector_size(16)));

inline DSP_Lane2 DSP_Splat2(double v) { return DSP_Lane2{v, v}; }

// Rounds both lanes of a double result to float and flushes each as DSP_FlushTiny does.
inline DSP_Lane2 DSP_RoundFlush2(DSP_Lane2 y)
{
    const DSP_Lane2 f = __builtin_convertvector(__builtin_convertvector(y, DSP_Lane2f), DSP_Lane2);
    const DSP_Lane2i absMask = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    const DSP_Lane2 mag = (DSP_Lane2)((DSP_Lane2i)f & absMask);
    const DSP_Lane2i tiny = mag < DSP_Splat2(0x1p-95);
    return (DSP_Lane2)((DSP_Lane2i)f & ~tiny);
}

// Sets flush-to-zero and denormals-are-zero in the calling thread's floating-point control
// word; the engine thread calls it once before it starts processing. Returns the previous
// control word so a caller (a test) can restore it with DSP_RestoreFloatMode.
uint32_t DSP_SetFlushDenormals();
void DSP_RestoreFloatMode(uint32_t saved);
