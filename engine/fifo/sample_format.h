// Interleaved sample formats shared by the FIFO, the device layer and the network streams.
//
// A format argument below 6 is an index (the network data-type index) mapped through
// {8, 16, 24, 3, 32, 5, 0, 0}; 6 and above is a code as it stands.
#pragma once

#include <cstdint>
#include <cstring>

enum SampleFormatCode : int32_t
{
    kSampleU8 = 8,   // unsigned 8-bit, silence 128
    kSampleS16 = 16, // signed 16-bit little-endian
    kSampleS24 = 24, // signed 24-bit little-endian, packed
    kSampleS32 = 3,  // signed 32-bit little-endian
    kSampleF32 = 32, // IEEE float32
    kSampleF64 = 5,  // IEEE float64
};

// Maps a format argument (index or code) to a code; unknown codes are passed through.
inline int32_t SMP_FormatCode(int32_t format)
{
    static const int32_t kIndexToCode[8] = {8, 16, 24, 3, 32, 5, 0, 0};
    if (format < 6)
        return kIndexToCode[format & 7];
    return format;
}

// Bytes per sample of a code; 0 for an unknown code.
inline int32_t SMP_SampleBytes(int32_t code)
{
    switch (code)
    {
    case kSampleU8: return 1;
    case kSampleS16: return 2;
    case kSampleS24: return 3;
    case kSampleS32: return 4;
    case kSampleF32: return 4;
    case kSampleF64: return 8;
    default: return 0;
    }
}

// A float sample limited to full scale before it becomes an integer: out-of-range samples
// saturate instead of wrapping to the opposite sign, and NaN becomes silence.
inline double SMP_ClampUnit(float x)
{
    if (x > 1.0f)
        return 1.0;
    if (x >= -1.0f)
        return x;
    return x < -1.0f ? -1.0 : 0.0;
}

// A double (already in the range of int32 or beyond it) truncated toward zero, saturating.
inline int32_t SMP_TruncInt32(double v)
{
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v != v)
        return 0;
    return static_cast<int32_t>(v);
}

inline int32_t SMP_LoadS24(const uint8_t* p)
{
    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v ^ 0x800000) - 0x800000;
}

inline void SMP_StoreS24(uint8_t* p, int32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

// One sample in its own scale: 8-bit around 0 (b - 128), integers as they are, floats as
// they are; 0 for an unknown code.
inline double SMP_LoadRaw(const uint8_t* p, int32_t code)
{
    switch (code)
    {
    case kSampleU8: return p[0] - 128;
    case kSampleS16:
    {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case kSampleS24: return SMP_LoadS24(p);
    case kSampleS32:
    {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case kSampleF32:
    {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case kSampleF64:
    {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    default: return 0.0;
    }
}

// Full scale of a code's raw samples on the way into float (powers of two, so the product in
// double equals the quotient).
inline double SMP_DecodeScale(int32_t code)
{
    switch (code)
    {
    case kSampleU8: return 1.0 / 128.0;
    case kSampleS16: return 1.0 / 32768.0;
    case kSampleS24: return 1.0 / 8388608.0;
    case kSampleS32: return 1.0 / 2147483648.0;
    default: return 1.0;
    }
}

// One sample of a known code into float (full scale 1.0), rounded to float32.
inline float SMP_Decode(const uint8_t* p, int32_t code)
{
    return static_cast<float>(SMP_LoadRaw(p, code) * SMP_DecodeScale(code));
}

// One float sample out in a known code: clamped to full scale, scaled, truncated toward zero.
// u8Offset selects the 8-bit form trunc(x * 127 + 128) of the rate-converting reader instead
// of trunc(x * 127) + 128 (the two differ only for negative samples).
inline void SMP_Encode(uint8_t* p, int32_t code, float x, bool u8Offset = false)
{
    switch (code)
    {
    case kSampleU8:
    {
        double c = SMP_ClampUnit(x);
        int32_t v = u8Offset ? static_cast<int32_t>(c * 127.0 + 128.0) : static_cast<int32_t>(c * 127.0) + 128;
        p[0] = static_cast<uint8_t>(v);
        break;
    }
    case kSampleS16:
    {
        int16_t v = static_cast<int16_t>(static_cast<int32_t>(SMP_ClampUnit(x) * 32767.0));
        std::memcpy(p, &v, 2);
        break;
    }
    case kSampleS24: SMP_StoreS24(p, static_cast<int32_t>(SMP_ClampUnit(x) * 8388607.0)); break;
    case kSampleS32:
    {
        int32_t v = static_cast<int32_t>(SMP_ClampUnit(x) * 2147483647.0);
        std::memcpy(p, &v, 4);
        break;
    }
    case kSampleF32: std::memcpy(p, &x, 4); break;
    case kSampleF64:
    {
        double v = x;
        std::memcpy(p, &v, 8);
        break;
    }
    default: break;
    }
}

// The silence value of a code's samples as one byte pattern (128 for 8-bit, else 0).
inline uint8_t SMP_SilenceByte(int32_t code)
{
    return code == kSampleU8 ? 128 : 0;
}
