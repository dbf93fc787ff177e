/*
 * Turns stream settings and float samples into the bytes of a network audio packet, and packed
 * bytes back into floats. The header builder combines the rate index, the packet size rule and the
 * name copy into a template, to which the sender adds a frame counter. Packet size and payload
 * size both come from the one type table, so a change to a type's bits moves them together.
 * Nothing here keeps state between calls, and the tables are constant.
 */
#include "remote/cvan_packet.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/fifo/sample_format.h"

// Only the first 21 entries are filled; the rest are 0, which the receiver takes as a rate it
// cannot convert. The 32 entries cover every value of the 5-bit index.
const int32_t CvanSampleRateTable[32] = {
    6000,  12000, 24000,  48000,  96000,  192000, 384000, 8000,   16000,  32000,  64000,
    128000, 256000, 512000, 11025, 22050, 44100,  88200,  176400, 352800, 705600,
};

const int32_t CvanBaudRateTable[32] = {
    0,      110,    150,    300,    600,    1200,   2400,   4800,    9600,    14400,   19200,   31250,   38400,
    57600,  115200, 128000, 230400, 250000, 256000, 460800, 921600, 1000000, 1500000, 2000000, 3000000,
};

// The position is the type number carried in bits 0-2 of the format byte, so the order is part of
// the packet format.
const CvanDataType CvanDataTypeTable[8] = {
    {8, "8 bits"},  {16, "16 bits"},        {24, "24 bits"},        {32, "32 bits"},
    {32, "32 bits float"}, {64, "64 bits float"}, {12, "12 bits"}, {10, "10 bits"},
};

namespace {

const char* const kCompressedNames[8] = {
    "8 bits", "16 bits", "24 bits", "32 bits", "32 bits float", "64 bits float", "12 Bbits", "10 Bbits",
};

// A float sample limited to full scale, scaled and truncated toward zero: out-of-range
// samples saturate instead of wrapping to the opposite sign in the low bits.
int32_t Quantise(float x, int32_t scale)
{
    // Truncation is symmetric: at scale 2047, 0.5 gives 1023 and -0.5 gives -1023.
    return static_cast<int32_t>(SMP_ClampUnit(x) * scale);
}

float Extend(uint32_t field, int32_t bits, float scale)
{
    const uint32_t sign = 1u << (bits - 1);
    // Flipping the sign bit and subtracting it extends the sign: for 12 bits, 0xFFF becomes 0x7FF,
    // and 2047 - 2048 = -1.
    const int32_t v = static_cast<int32_t>((field & ((sign << 1) - 1)) ^ sign) - static_cast<int32_t>(sign);
    return static_cast<float>(v) * scale;
}

} // namespace

int32_t CVAN_FormatName(uint8_t format, char* out)
{
    const int32_t codec = format & CVAN_CODEC_MASK;
    const int32_t type = format & CVAN_TYPE_MASK;
    if (out) {
        if (codec == CVAN_CODEC_PCM)
            std::snprintf(out, 32, "PCM %s", CvanDataTypeTable[type].name);
        else if (codec == CVAN_CODEC_CVCA)
            std::snprintf(out, 32, "CVC-A %s", kCompressedNames[type]);
        else if (codec == CVAN_CODEC_CVCV)
            std::snprintf(out, 32, "CVC-V");
        else
            std::snprintf(out, 32, "Unknown");
    }
    return codec;
}

int32_t CVAN_PayloadBytes(int32_t type, int32_t samples)
{
    const int64_t bits = static_cast<int64_t>(CvanDataTypeTable[type & CVAN_TYPE_MASK].bits) * samples;
    // Three 12-bit samples take 36 bits, so 5 bytes, the same count that CVAN_Pack12or10 writes
    // for them.
    if ((type & CVAN_TYPE_MASK) >= CVAN_TYPE_12BIT)
        return static_cast<int32_t>((bits + 7) / 8);
    return static_cast<int32_t>(bits / 8);
}

int32_t CVAN_Pack12or10(uint8_t* out, int32_t channels, int32_t type, const float* in, int32_t frames)
{
    if ((type != CVAN_TYPE_12BIT && type != CVAN_TYPE_10BIT) || channels < 0 || frames < 0 || !out || !in)
        return -1;
    const int32_t count = channels * frames;
    uint8_t* p = out;
    if (type == CVAN_TYPE_12BIT) {
        int32_t i = 0;
        // Two samples share three bytes: 0xABC and 0xDEF become BC AF DE. The middle byte holds
        // the top nibble of the first and the low nibble of the second.
        for (; i + 1 < count; i += 2) {
            const uint32_t s0 = static_cast<uint32_t>(Quantise(in[i], 2047));
            const uint32_t s1 = static_cast<uint32_t>(Quantise(in[i + 1], 2047));
            *p++ = static_cast<uint8_t>(s0);
            *p++ = static_cast<uint8_t>(((s0 >> 4) & 0xF0) | (s1 & 0x0F));
            *p++ = static_cast<uint8_t>(s1 >> 4);
        }
        // An odd last sample takes two bytes, with the unused low nibble zero.
        if (i < count) {
            const uint32_t s0 = static_cast<uint32_t>(Quantise(in[i], 2047));
            *p++ = static_cast<uint8_t>(s0);
            *p++ = static_cast<uint8_t>((s0 >> 4) & 0xF0);
        }
        return static_cast<int32_t>(p - out);
    }
    // 10 bits: four samples in five bytes; a last group writes the bytes it has begun.
    for (int32_t i = 0; i < count; i += 4) {
        uint32_t s[4] = {0, 0, 0, 0};
        const int32_t k = count - i < 4 ? count - i : 4;
        for (int32_t j = 0; j < k; j++)
            s[j] = static_cast<uint32_t>(Quantise(in[i + j], 511)) & 0x3FF;
        const uint8_t b[5] = {
            static_cast<uint8_t>(s[0]),
            static_cast<uint8_t>(((s[0] >> 8) << 6) | (s[1] & 0x3F)),
            static_cast<uint8_t>(((s[1] >> 6) << 4) | (s[2] & 0x0F)),
            static_cast<uint8_t>(((s[2] >> 4) << 2) | (s[3] & 0x03)),
            static_cast<uint8_t>(s[3] >> 2),
        };
        // k samples of 10 bits begin k + 1 bytes: 10, 20 and 30 bits need 2, 3 and 4.
        const int32_t bytes = k == 4 ? 5 : k + 1;
        std::memcpy(p, b, bytes);
        p += bytes;
    }
    return static_cast<int32_t>(p - out);
}

int32_t CVAN_Unpack12or10(float* out, int32_t channels, int32_t type, const uint8_t* in, int32_t frames)
{
    if ((type != CVAN_TYPE_12BIT && type != CVAN_TYPE_10BIT) || channels < 0 || frames < 0 || !out || !in)
        return -1;
    const int32_t count = channels * frames;
    const uint8_t* p = in;
    if (type == CVAN_TYPE_12BIT) {
        int32_t i = 0;
        for (; i + 1 < count; i += 2, p += 3) {
            // Packing scales by 2047 but this divides by 2048, so a full-scale 1.0 returns as
            // about 0.9995.
            out[i] = Extend(p[0] | ((p[1] & 0xF0u) << 4), 12, 1.0f / 2048);
            out[i + 1] = Extend((p[1] & 0x0Fu) | (static_cast<uint32_t>(p[2]) << 4), 12, 1.0f / 2048);
        }
        if (i < count)
            out[i] = Extend(p[0] | ((p[1] & 0xF0u) << 4), 12, 1.0f / 2048);
        return 0;
    }
    for (int32_t i = 0; i < count; i += 4, p += 5) {
        const int32_t k = count - i < 4 ? count - i : 4;
        // A short last group copies only the bytes it has, so the read stays inside the payload;
        // the missing ones count as zero.
        uint8_t b[5] = {0, 0, 0, 0, 0};
        std::memcpy(b, p, k == 4 ? 5 : k + 1);
        const uint32_t s[4] = {
            b[0] | (static_cast<uint32_t>(b[1] >> 6) << 8),
            (b[1] & 0x3Fu) | (static_cast<uint32_t>(b[2] >> 4) << 6),
            (b[2] & 0x0Fu) | (static_cast<uint32_t>(b[3] >> 2) << 4),
            (b[3] & 0x03u) | (static_cast<uint32_t>(b[4]) << 2),
        };
        for (int32_t j = 0; j < k; j++)
            out[i + j] = Extend(s[j], 10, 1.0f / 512);
    }
    return 0;
}

int32_t CVAN_RateIndex(int32_t rate)
{
    // Stopping at 21 keeps a rate of 0 from matching one of the empty entries.
    for (int32_t i = 0; i < 21; i++)
        if (CvanSampleRateTable[i] == rate)
            return i;
    return 3;
}

int32_t CVAN_SamplesPerPacket(int32_t type, int32_t channels, int32_t rate, int32_t engineRate)
{
    const int32_t bits = CvanDataTypeTable[type & CVAN_TYPE_MASK].bits;
    if (channels < 1)
        channels = 1;
    // The payload limit in bits over the bits of one frame: 24-bit stereo gives 11488 / 48 = 239
    // samples.
    int32_t n = (CVAN_MAX_PAYLOAD * 8) / (bits * channels);
    int32_t byRate = 256;
    if (rate < engineRate && engineRate > 0) {
        // A stream slower than the engine gets proportionally fewer samples, so a packet spans
        // about the same time: 8000 against 48000 gives 43.
        byRate = static_cast<int32_t>(std::lround(256.0 * rate / engineRate));
        if (byRate < 1)
            byRate = 1;
    }
    if (byRate < n)
        n = byRate;
    if (n > 256)
        n = 256;
    // The 1..256 range lets the header store the value minus one in a byte.
    return n < 1 ? 1 : n;
}

void CVAN_BuildAudioHeader(CvanPacketHeader* header, int32_t rate, int32_t channels, uint8_t format,
                           const char* name, int32_t engineRate)
{
    std::memset(header, 0, sizeof *header);
    header->magic = CVAN_MAGIC;
    if (channels < 1)
        channels = 1;
    if (channels > 8)
        channels = 8;
    header->rateByte = static_cast<uint8_t>(CVAN_RateIndex(rate) | CVAN_SUB_AUDIO);
    header->samplesByte =
        static_cast<uint8_t>(CVAN_SamplesPerPacket(format & CVAN_TYPE_MASK, channels, rate, engineRate) - 1);
    header->channelsByte = static_cast<uint8_t>(channels - 1);
    header->formatByte = format;
    CVAN_CopyName(header->name, name);
}

void CVAN_CopyName(char* field, const char* name)
{
    std::memset(field, 0, CVAN_NAME_BYTES);
    // A null name leaves the field all zero.
    for (int32_t i = 0; name && i < CVAN_NAME_BYTES && name[i]; i++)
        field[i] = name[i];
}

uint32_t CVAN_ParseIPv4(const char* text)
{
    if (!text)
        return 0;
    uint8_t parts[4];
    const char* p = text;
    for (int k = 0; k < 4; k++) {
        int32_t value = 0, digits = 0;
        // Stopping at four digits keeps value from overflowing, while a fourth digit still gets
        // the part rejected below.
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + (*p - '0');
            digits++;
            p++;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return 0;
        parts[k] = static_cast<uint8_t>(value);
        if (k < 3) {
            if (*p != '.')
                return 0;
            p++;
        }
    }
    if (*p != 0)
        return 0;
    uint32_t address;
    // Copying the bytes, not shifting them, gives network order on any machine.
    std::memcpy(&address, parts, 4);
    return address;
}
