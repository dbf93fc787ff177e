#include "foundation/mem.h"

#include <cmath>
#include <cstring>

// Blocks move as 4-byte words first, then the remaining 0..3 bytes. The words go through
// memcpy so that unaligned blocks are fine and no aliasing rule is broken; the compiler
// turns each into one load and one store.

static inline uint32_t LoadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

static inline void StoreWord(uint8_t* p, uint32_t w)
{
    std::memcpy(p, &w, 4);
}

void MEM_Zero(void* block, uint32_t bytes)
{
    if (!block) return;
    uint8_t* d = static_cast<uint8_t*>(block);
    uint32_t words = bytes >> 2;
    for (uint32_t i = 0; i < words; ++i, d += 4) StoreWord(d, 0);
    for (uint32_t i = 0; i < (bytes & 3); ++i) d[i] = 0;
}

void MEM_Copy(void* destination, const void* source, uint32_t bytes)
{
    if (!destination || !source) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint32_t words = bytes >> 2;
    for (uint32_t i = 0; i < words; ++i, d += 4, s += 4) StoreWord(d, LoadWord(s));
    for (uint32_t i = 0; i < (bytes & 3); ++i) d[i] = s[i];
}

void MEM_Move(void* destination, const void* source, uint32_t bytes)
{
    if (!destination || !source || destination == source) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    // Each word is loaded before it is stored, and the walk goes away from the part of the
    // destination that overlaps the source, so nothing is read after it was overwritten.
    if (reinterpret_cast<uintptr_t>(d) < reinterpret_cast<uintptr_t>(s)) {
        MEM_Copy(d, s, bytes);
        return;
    }
    uint32_t rest = bytes & 3;
    uint32_t pos = bytes;
    for (uint32_t i = 0; i < rest; ++i) {
        --pos;
        d[pos] = s[pos];
    }
    while (pos >= 4) {
        pos -= 4;
        StoreWord(d + pos, LoadWord(s + pos));
    }
}

void MEM_FillSilence8(void* block, uint32_t bytes)
{
    if (!block) return;
    uint8_t* d = static_cast<uint8_t*>(block);
    uint32_t words = bytes >> 2;
    for (uint32_t i = 0; i < words; ++i, d += 4) StoreWord(d, 0x80808080u);
    for (uint32_t i = 0; i < (bytes & 3); ++i) d[i] = 0x80;
}

void MEM_AddFloats(float* destination, const float* source, uint32_t count)
{
    if (!destination || !source) return;
    uint32_t i = 0;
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
        if (!std::isfinite(value) || exponent > 16384) {
            e = 0x7FFF;
        } else {
            exponent += 16382;
            if (exponent < 0) {
                f = std::ldexp(f, exponent);
                exponent = 0;
            }
            e = uint32_t(exponent);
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
