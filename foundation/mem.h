// Byte-block routines with the program's own rules: copies that accept null blocks, silence
// for unsigned 8-bit audio, float mixing, and the big-endian 80-bit extended numbers of AIFF headers.
// None allocates or keeps state.
#pragma once
#include <cstdint>

void MEM_Zero(void* block, uint32_t bytes);
// The blocks must not overlap; use MEM_Move when they may.
void MEM_Copy(void* destination, const void* source, uint32_t bytes);
// Overlap-safe: forward when the destination lies below the source, backward (last bytes
// first) when above, nothing when both are the same.
void MEM_Move(void* destination, const void* source, uint32_t bytes);
// 0x80 is silence for unsigned 8-bit samples.
void MEM_FillSilence8(void* block, uint32_t bytes);
// destination[i] += source[i] for every i.
void MEM_AddFloats(float* destination, const float* source, uint32_t count);

// IEEE 754 80-bit extended, stored big-endian (sign and 15-bit exponent, then a 64-bit
// mantissa with an explicit integer bit). Not-a-number is written and read as infinity.
double MEM_Extended80ToDouble(const uint8_t bytes[10]);
void MEM_DoubleToExtended80(double value, uint8_t bytes[10]);
