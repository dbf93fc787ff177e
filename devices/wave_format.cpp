// Wave formats of stream requests, shared by the MME, WASAPI and kernel-streaming back-ends.
#include "devices/wave_format.h"

#include <cstring>

#include "devices/stream_request.h"

// Turns a stream request into the wave format structures a device takes, and lets plain and
// extensible formats be compared through sub-format GUIDs. KSWA_BuildWaveFormat is the centre: it
// corrects the request's buffer counts in place, derives the formats from rate, channels and bits,
// then writes buffer size and wait time back into the same request. A plain tag and an extensible
// sub-format both become a full GUID, so one comparison serves both. Nothing here keeps state
// between calls.
const KswaGuid KSWA_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010,
                                   {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const KswaGuid KSWA_SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010,
                                          {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

bool KSWA_GuidEqual(const KswaGuid& a, const KswaGuid& b)
{
    return std::memcmp(&a, &b, sizeof(KswaGuid)) == 0;
}

KswaGuid KSWA_WaveTagGuid(uint16_t tag)
{
    KswaGuid g = KSWA_SUBTYPE_PCM;
    // Only data1 differs within the family, so tag 3 yields exactly KSWA_SUBTYPE_IEEE_FLOAT.
    g.data1 = tag;
    return g;
}

bool KSWA_IsWaveTagGuid(const KswaGuid& g)
{
    // The tag lives in the low two bytes of data1; everything after them is fixed.
    return std::memcmp(reinterpret_cast<const uint8_t*>(&g) + 2,
                       reinterpret_cast<const uint8_t*>(&KSWA_SUBTYPE_PCM) + 2, 14) == 0;
}

KswaGuid KSWA_FormatSubtype(const KswaWaveFormatExtensible& f)
{
    if (f.format.wFormatTag == KSWA_WAVE_FORMAT_EXTENSIBLE)
        return f.subFormat;
    return KSWA_WaveTagGuid(f.format.wFormatTag);
}

uint32_t KSWA_DefaultChannelMask(int32_t channels)
{
    // Mono and counts outside 2 to 8 get 0, no speaker assignment. Four channels use 0x33, the
    // front and back pairs, not the lowest four bits.
    switch (channels) {
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x1F;
    case 6: return 0x3F;
    case 7: return 0x7F;
    case 8: return 0xFF;
    default: return 0;
    }
}

int32_t KSWA_MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    int64_t p = (int64_t)a * b;
    bool negative = (p < 0) != (c < 0);
    uint64_t up = p < 0 ? (uint64_t)(-p) : (uint64_t)p;
    uint64_t uc = c < 0 ? (uint64_t)(-(int64_t)c) : (uint64_t)c;
    // Adding half the divisor to the magnitude rounds halves away from zero: 5*1/2 gives (5+1)/2 =
    // 3, and -5*1/2 gives -3. A magnitude above 0x7FFFFFFF returns -1.
    uint64_t q = (up + uc / 2) / uc;
    if (q > 0x7FFFFFFFull)
        return -1;
    return negative ? -(int32_t)q : (int32_t)q;
}

int KSWA_BuildWaveFormat(KswaWaveFormatEx* plain, KswaWaveFormatExtensible* ext,
                         AudioStreamRequest* request, int32_t channelMask, int32_t variant)
{
    AudioStreamRequest& r = *request;
    if (r.bufferCount < 2)
        r.bufferCount = 2;
    if (r.preQueued > r.bufferCount - 1)
        r.preQueued = r.bufferCount - 1;

    // 24 valid bits in a 32-bit container only means something for a 24-bit request.
    bool in32 = (variant & KSWA_VARIANT_24IN32) && r.bitsPerSample == 24;
    bool extensible = r.channels > 2 || r.bitsPerSample > 23;
    int32_t bits = in32 ? 32 : r.bitsPerSample;

    KswaWaveFormatEx f;
    std::memset(&f, 0, sizeof f);
    f.wFormatTag = extensible ? KSWA_WAVE_FORMAT_EXTENSIBLE : KSWA_WAVE_FORMAT_PCM;
    f.nChannels = (uint16_t)r.channels;
    f.nSamplesPerSec = (uint32_t)r.sampleRate;
    f.wBitsPerSample = (uint16_t)bits;
    f.nBlockAlign = (uint16_t)(bits / 8 * r.channels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = extensible ? 22 : 0;
    if (plain)
        *plain = f;

    if (ext) {
        std::memset(ext, 0, sizeof *ext);
        ext->format = f;
        ext->wValidBitsPerSample = (uint16_t)(in32 ? 24 : bits);
        // 32 valid bits select float; a 24-in-32 format stays integer PCM because its valid count
        // is 24.
        ext->subFormat = ext->wValidBitsPerSample == 32 ? KSWA_SUBTYPE_IEEE_FLOAT : KSWA_SUBTYPE_PCM;
        ext->dwChannelMask = channelMask == -1 ? KSWA_DefaultChannelMask(r.channels)
                                               : (uint32_t)channelMask;
    }

    r.deviceFrames = r.framesPerBuffer;
    r.streamFrames = r.framesPerBuffer;
    r.bytesPerBuffer = f.nBlockAlign * r.framesPerBuffer;
    int32_t ms = KSWA_MulDiv(1000, r.framesPerBuffer, r.sampleRate);
    // 480 frames at 48000 Hz give 10 + 1 = 11 ms. A zero rate makes KSWA_MulDiv return -1, and the
    // wait becomes 1 ms.
    r.waitMs = (ms < 0 ? 0 : ms) + 1;
    r.sampleFormat = (in32 && extensible) ? KSWA_SAMPLE_INT24IN32 : r.bitsPerSample;
    return 0;
}
