// The network stream packet: a 28-byte header and a payload of audio samples, serial bytes or
// text, its lookup tables, the 12- and 10-bit sample packings and the sender's size rules.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    CVAN_MAGIC = 0x4E415643u, // "CVAN" read as one little-endian word
};

enum {
    CVAN_HEADER_BYTES = 28,
    CVAN_MAX_PAYLOAD = 1436,
    CVAN_MAX_PACKET = CVAN_HEADER_BYTES + CVAN_MAX_PAYLOAD,
    CVAN_MAX_DATAGRAM = 65536,
    CVAN_UNPACK_FLOATS = 2048, // the unpacked samples of one packet must fit this
    CVAN_NAME_BYTES = 16,

    CVAN_SUB_AUDIO = 0x00,
    CVAN_SUB_SERIAL = 0x20,
    CVAN_SUB_TEXT = 0x40,
    CVAN_SUB_MASK = 0xE0,
    CVAN_RATE_MASK = 0x1F,

    CVAN_CODEC_MASK = 0xF0,
    CVAN_CODEC_PCM = 0x00,
    CVAN_CODEC_CVCA = 0x10,
    CVAN_CODEC_CVCV = 0x20,
    CVAN_TEXT_ANSI = 0x00,
    CVAN_TEXT_UTF8 = 0x10,
    CVAN_TEXT_UTF16 = 0x20,
    CVAN_FORMAT_RESERVED = 0x08,
    CVAN_TYPE_MASK = 0x07,
    CVAN_TYPE_12BIT = 6,
    CVAN_TYPE_10BIT = 7,

    CVAN_SERIAL_BAD = 0x80, // bit 7 of byte 5 in a serial or text packet
};

// All multi-byte fields little-endian, as the x86 and x64 machines that run this store them.
struct CvanPacketHeader {
    uint32_t magic;
    uint8_t rateByte;     // rate index bits 0-4, sub-protocol bits 5-7
    uint8_t samplesByte;  // audio: samples per channel - 1; serial, text: 0 or 2 (MIDI)
    uint8_t channelsByte; // audio: channels - 1; serial, text: the channel number
    uint8_t formatByte;   // data type bits 0-2, reserved bit 3, codec bits 4-7
    char name[CVAN_NAME_BYTES];
    uint32_t frameCounter;
};
static_assert(sizeof(CvanPacketHeader) == CVAN_HEADER_BYTES);
static_assert(offsetof(CvanPacketHeader, rateByte) == 4 && offsetof(CvanPacketHeader, formatByte) == 7 &&
              offsetof(CvanPacketHeader, name) == 8 && offsetof(CvanPacketHeader, frameCounter) == 24);

struct CvanDataType {
    int32_t bits;
    const char* name;
};

extern const int32_t CvanSampleRateTable[32];
extern const int32_t CvanBaudRateTable[32];
extern const CvanDataType CvanDataTypeTable[8];

// The display text of a format byte into out (at least 32 bytes); returns the codec nibble.
int32_t CVAN_FormatName(uint8_t format, char* out);
// Packs channels x frames interleaved floats as 12-bit (type 6) or 10-bit (type 7) samples:
// the bytes written, or -1 for another type or a negative count.
int32_t CVAN_Pack12or10(uint8_t* out, int32_t channels, int32_t type, const float* in, int32_t frames);
// The reverse: 0, or -1 for another type or a negative count.
int32_t CVAN_Unpack12or10(float* out, int32_t channels, int32_t type, const uint8_t* in, int32_t frames);

// Payload bytes of `samples` samples (all channels) of a data type: rounded up for the packed
// types, whose last byte may be partly filled.
int32_t CVAN_PayloadBytes(int32_t type, int32_t samples);
// The index of a rate among the 21 listed rates; an unlisted rate gives 3 (48000 Hz).
int32_t CVAN_RateIndex(int32_t rate);
// Samples per channel of an outgoing packet (1..256).
int32_t CVAN_SamplesPerPacket(int32_t type, int32_t channels, int32_t rate, int32_t engineRate);
// Fills bytes 0-23 of an outgoing audio header from a stream's rate, channels (1..8), format
// byte and name (at most 16 bytes used) at the engine rate; the frame counter is left 0.
void CVAN_BuildAudioHeader(CvanPacketHeader* header, int32_t rate, int32_t channels, uint8_t format,
                           const char* name, int32_t engineRate);
// Copies a stream name into a 16-byte field: up to 16 bytes, NUL padded, not terminated
// when all 16 are used.
void CVAN_CopyName(char* field, const char* name);
// A dotted IPv4 text (four decimal parts 0..255, nothing else) in network byte order, so its
// bytes in memory are the parts in order; 0 for an empty or unparsable text.
uint32_t CVAN_ParseIPv4(const char* text);
