/*
 * Clears, copies, fills and mixes memory blocks and converts 80-bit extended numbers to and from
 * double. The block routines check their arguments first and do nothing for a null block or a zero
 * count. The conversions go through big-endian helpers that work byte by byte, so the stored order
 * does not depend on the host.
 */
#include "foundation/mem.h"

#include <cmath>
#include <cstring>

// The blocks could be moved as 4-byte words and then the remaining bytes; the C library's
// routines leave exactly the same bytes (memmove copies forward when the destination lies
// below the source and backward when above) and are many times faster on large blocks,
// which matters on the audio path.

void MEM_Zero(void* block, uint32_t bytes)
{
    if (block && bytes) std::memset(block, 0, bytes);
}

void MEM_Copy(void* destination, const void* source, uint32_t bytes)
{
    if (destination && source && bytes) std::memcpy(destination, source, bytes);
}

void MEM_Move(void* destination, const void* source, uint32_t bytes)
{
    if (destination && source && bytes && destination != source) std::memmove(destination, source, bytes);
}

void MEM_FillSilence8(void* block, uint32_t bytes)
{
    if (block && bytes) std::memset(block, 0x80, bytes);
}

void MEM_AddFloats(float* destination, const float* source, uint32_t count)
{
    if (!destination || !source) return;
    uint32_t i = 0;
    // Adds four at a time and leaves the rest to the loop below: a count of 10 takes two rounds
    // here and 2 single steps there.
    for (; i + 4 <= count; i += 4) {
        destination[i] += source[i];
        destination[i + 1] += source[i + 1];
        destination[i + 2] += source[i + 2];
        destination[i + 3] += source[i + 3];
    }
    for (; i < count; ++i) destination[i] += source[i];
}

static inline uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

static inline void PutBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

double MEM_Extended80ToDouble(const uint8_t bytes[10])
{
    if (!bytes) return 0.0;
    int negative = bytes[0] & 0x80;
    int32_t e = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t hi = BigEndian32(bytes + 2);
    uint32_t lo = BigEndian32(bytes + 6);
    double x;
    if (e == 0x7FFF) {
        x = HUGE_VAL;
    } else if (e == 0 && hi == 0 && lo == 0) {
        x = 0.0;
    } else {
        e -= 16383;
        // The mantissa is a 64-bit integer in two halves, hence the offsets 31 and 63. For 44100
        // the stored exponent 0x400E gives e = 15, hi is 0xAC440000, and hi times 2^-16 is 44100.
        x = std::ldexp(double(hi), e - 31) + std::ldexp(double(lo), e - 63);
    }
    return negative ? -x : x;
}

void MEM_DoubleToExtended80(double value, uint8_t bytes[10])
{
    if (!bytes) return;
    uint32_t sign = 0;
    if (value < 0.0) {
        sign = 0x8000;
        value = -value;
    }
    uint32_t e = 0, hi = 0, lo = 0;
    if (value != 0.0) {
        int exponent = 0;
        double f = std::frexp(value, &exponent);
        // Not-a-number also fails the finite test, so it takes the infinity branch with a zero
        // mantissa.
        if (!std::isfinite(value) || exponent > 16384) {
            e = 0x7FFF;
        } else {
            // frexp gives a fraction in 0.5..1, one power of two below the 1..2 form the format
            // stores, so the bias is 16382 and not 16383. 44100 has exponent 16, which becomes
            // 16398 = 0x400E.
            exponent += 16382;
            if (exponent < 0) {
                f = std::ldexp(f, exponent);
                exponent = 0;
            }
            e = uint32_t(exponent);
            // Splits the fraction into two 32-bit halves; f is below 1, so each floor fits a
            // uint32_t.
            double top = std::ldexp(f, 32);
            double h = std::floor(top);
            double l = std::floor(std::ldexp(top - h, 32));
            hi = uint32_t(h);
            lo = uint32_t(l);
        }
    }
    uint32_t head = sign | e;
    bytes[0] = uint8_t(head >> 8);
    bytes[1] = uint8_t(head);
    PutBigEndian32(bytes + 2, hi);
    PutBigEndian32(bytes + 6, lo);
}
