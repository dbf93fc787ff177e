// Wave formats as the devices take them, laid out byte for byte like the system's
// WAVEFORMATEX (18 bytes) and WAVEFORMATEXTENSIBLE (40 bytes), so every back-end can hand
// them to the system as they are, and the platform-neutral code can build and read them.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioStreamRequest;

// Sample format codes of device data, as the audio FIFO names them.
enum : int32_t {
    KSWA_SAMPLE_INT16 = 16,
    KSWA_SAMPLE_INT24 = 24,     // packed, three bytes
    KSWA_SAMPLE_FLOAT32 = 32,
    KSWA_SAMPLE_INT24IN32 = 3,  // 24 valid bits in a 32-bit integer
};

struct KswaGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(KswaGuid) == 16);

bool KSWA_GuidEqual(const KswaGuid& a, const KswaGuid& b);

enum : uint16_t {
    KSWA_WAVE_FORMAT_PCM = 1,
    KSWA_WAVE_FORMAT_IEEE_FLOAT = 3,
    KSWA_WAVE_FORMAT_EXTENSIBLE = 0xFFFE,
};

#pragma pack(push, 1)
struct KswaWaveFormatEx {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct KswaWaveFormatExtensible {
    KswaWaveFormatEx format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    KswaGuid subFormat;
};
#pragma pack(pop)

static_assert(sizeof(KswaWaveFormatEx) == 18);
static_assert(sizeof(KswaWaveFormatExtensible) == 40);
static_assert(offsetof(KswaWaveFormatEx, nBlockAlign) == 12);
static_assert(offsetof(KswaWaveFormatExtensible, wValidBitsPerSample) == 18);
static_assert(offsetof(KswaWaveFormatExtensible, dwChannelMask) == 20);
static_assert(offsetof(KswaWaveFormatExtensible, subFormat) == 24);

// {00000001-0000-0010-8000-00aa00389b71} and {00000003-...}: the PCM and float sub-formats.
extern const KswaGuid KSWA_SUBTYPE_PCM;
extern const KswaGuid KSWA_SUBTYPE_IEEE_FLOAT;

// The sub-format GUID of a wave format tag: {tag-0000-0010-8000-00aa00389b71}.
KswaGuid KSWA_WaveTagGuid(uint16_t tag);
// True when bytes 2..15 equal those of the wave-format GUID family.
bool KSWA_IsWaveTagGuid(const KswaGuid& g);
// The format's sub-format: the extensible SubFormat, else the GUID of its tag.
KswaGuid KSWA_FormatSubtype(const KswaWaveFormatExtensible& f);

// Bit 0 of the variant: 24 valid bits in a 32-bit container.
enum : int32_t { KSWA_VARIANT_24IN32 = 1 };

// Default speaker mask for a channel count (used when -1 is given as the mask).
uint32_t KSWA_DefaultChannelMask(int32_t channels);

// Normalises the request (bufferCount >= 2, preQueued <= bufferCount - 1), builds the plain
// format and, when ext is not null, the extensible one, and fills the request's outputs.
// Returns 0.
int KSWA_BuildWaveFormat(KswaWaveFormatEx* plain, KswaWaveFormatExtensible* ext,
                         AudioStreamRequest* request, int32_t channelMask, int32_t variant);

// Integer division as the system's MulDiv does it: a*b/c rounded half away from zero;
// -1 when c is 0.
int32_t KSWA_MulDiv(int32_t a, int32_t b, int32_t c);
