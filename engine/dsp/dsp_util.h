// Small helpers shared by the sample loops of the engine.
#pragma once

#include <cmath>
#include <cstdint>

// Biquad, karaoke and modulated-delay outputs whose float exponent field is below 32
// (magnitude under 2^-95) are stored as 0, so no denormal ever reaches the next sample.
// The comparison form is the same test and lets the compiler vectorise it.
inline float DSP_FlushTiny(float v) { return std::fabs(v) < 0x1p-95f ? 0.0f : v; }

// The same for a double result: rounds it to float and flushes; the compare in double lets
// the compiler vectorise loops that use it.
inline double DSP_RoundFlush(double y) {
    double f = (double)(float)y;
    return std::fabs(f) < 0x1p-95 ? 0.0 : f;
}

// Sets flush-to-zero and denormals-are-zero in the calling thread's floating-point control
// word; the engine thread calls it once before it starts processing. Returns the previous
// control word so a caller (a test) can restore it with DSP_RestoreFloatMode.
uint32_t DSP_SetFlushDenormals();
void DSP_RestoreFloatMode(uint32_t saved);
