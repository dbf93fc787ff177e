// The packet format on its own: the 12- and 10-bit packings bit by bit, the other data types
// through the FIFO's conversions, the sender's header and size rules, the format names and the
// address parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/fifo/audio_fifo.h"
#include "remote/cvan_packet.h"

namespace {

// Feeds known samples, settings and text to the packet functions and compares the results with
// values worked out by hand. The 12- and 10-bit packings are checked byte by byte, then unpacked
// and compared with the truncated values, then run over many channel and frame counts. The
// remaining data types are written into a FIFO ring and read back as floats. The header tests tie
// the frame count chosen by the sender to the payload size rule, so that a packet of every data
// type stays within the limit.
struct PackCase {
    std::vector<float> samples;
    std::vector<uint8_t> bytes;
};

// Packs each case as one channel and checks the returned count, the bytes, the byte after them and
// the general size rule. A wrong count ends the check, since the comparison after it relies on
// that count.
void CheckPacking(int type, const std::vector<PackCase>& cases)
{
    for (const auto& c : cases) {
        uint8_t out[16];
        // The fill value marks bytes the packer did not touch. The longest case gives 7 bytes, so
        // the byte after the result is still inside the buffer.
        std::memset(out, 0xEE, sizeof out);
        const int32_t count = static_cast<int32_t>(c.samples.size());
        const int32_t n = CVAN_Pack12or10(out, 1, type, c.samples.data(), count);
        ASSERT_EQ(n, static_cast<int32_t>(c.bytes.size())) << count << " samples";
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << "type " << type << ", first " << c.samples[0];
        EXPECT_EQ(out[n], 0xEE) << "wrote past its count";
        // The packer and the size rule must agree, because packets are sized and checked with the
        // rule alone.
        EXPECT_EQ(n, CVAN_PayloadBytes(type, count));
    }
}

TEST(CvanPacking, TwelveBitBytes)
{
    // Two samples share three bytes: the first sample's bits 7-0, then its bits 11-8 in the high
    // nibble with the second's bits 3-0 below, then the second's bits 11-4. With 0x7FF and 0x801
    // this gives FF 71 80. Scaling truncates, so 0.5 x 2047 = 1023.5 becomes 1023.
    CheckPacking(6, {
                        {{1.0f}, {0xFF, 0x70}},              // 2047; an odd last sample, zero low nibble
                        {{-1.0f}, {0x01, 0x80}},             // -2047 = 0x801
                        {{1.0f, -1.0f}, {0xFF, 0x71, 0x80}}, // s1 bits 3-0 low, s1 bits 11-4 next
                        {{0.0f, 0.5f, 1.0f}, {0x00, 0x0F, 0x3F, 0xFF, 0x70}}, // 0.5 -> 1023
                        {{2.0f, -3.0f}, {0xFF, 0x71, 0x80}}, // out of range saturates at +-2047
                    });
}

TEST(CvanPacking, TenBitBytes)
{
    // Four samples share five bytes, low bits first, and an unfinished group ends with zero bits.
    // In the five-sample case -0.5 becomes -255, or 0x301, and 0.25 becomes 127, or 0x07F. They
    // share the fourth byte: 0x30 shifted left by two, plus the low two bits of 127, is 0xC3. The
    // fifth sample starts a new group of two bytes.
    CheckPacking(7, {
                        {{1.0f}, {0xFF, 0x40}},                     // 511, bits 9-8 in bits 7-6
                        {{-1.0f, 1.0f, 1.0f}, {0x01, 0xBF, 0x7F, 0x7C}}, // a group of three
                        {{0.0f, 0.0f, 0.0f, -1.0f}, {0x00, 0x00, 0x00, 0x01, 0x80}},
                        {{1.0f, -1.0f, -0.5f, 0.25f, 0.0f}, {0xFF, 0x41, 0x81, 0xC3, 0x1F, 0x00, 0x00}},
                        {{5.0f, -5.0f}, {0xFF, 0x41, 0x80}}, // saturates at +-511
                    });
    uint8_t out[16];
    const float pool[5] = {0, 0, 0, 0, 0};
    // Only types 6 and 7 are packed formats. Both directions answer -1 for another type.
    EXPECT_EQ(CVAN_Pack12or10(out, 1, 4, pool, 3), -1);
    EXPECT_EQ(CVAN_Unpack12or10(reinterpret_cast<float*>(out), 1, 1, out, 1), -1);
}

TEST(CvanPacking, UnpackSignExtendsWithTheReceiversScale)
{
    // Packing multiplies by 2047 or 511 and unpacking divides by 2048 or 512, so full scale comes
    // back slightly low: 1.0 returns as 2047 / 2048.
    const struct {
        int type;
        std::vector<float> in;
        std::vector<float> out;
    } cases[] = {
        {6, {1.0f}, {2047.0f / 2048}},
        {6, {-1.0f, 0.0f, 0.5f}, {-2047.0f / 2048, 0.0f, 1023.0f / 2048}},
        {7, {1.0f, -1.0f, -0.5f, 0.25f, 0.1f}, {511.0f / 512, -511.0f / 512, -255.0f / 512, 127.0f / 512, 51.0f / 512}},
        {7, {-0.002f}, {-1.0f / 512}}, // -1.022 truncates toward zero
    };
    for (const auto& c : cases) {
        uint8_t bytes[32];
        const int32_t frames = static_cast<int32_t>(c.in.size());
        ASSERT_GT(CVAN_Pack12or10(bytes, 1, c.type, c.in.data(), frames), 0);
        // The prefilled 9.0 lies outside the sample range, so a sample the unpacker skipped cannot
        // pass.
        std::vector<float> back(c.in.size(), 9.0f);
        ASSERT_EQ(CVAN_Unpack12or10(back.data(), 1, c.type, bytes, frames), 0);
        for (size_t i = 0; i < c.in.size(); i++)
            EXPECT_FLOAT_EQ(back[i], c.out[i]) << "type " << c.type << " sample " << i;
    }
    // 0x800 is the most negative 12-bit value.
    const uint8_t most[2] = {0x00, 0x80};
    float v = 0;
    // The packer saturates at -2047 and does not produce this value, but another sender may. It
    // must come back as exactly -1.0.
    ASSERT_EQ(CVAN_Unpack12or10(&v, 1, 6, most, 1), 0);
    EXPECT_FLOAT_EQ(v, -1.0f);
}

TEST(CvanPacking, InterleavedChannelsRoundTripEveryCount)
{
    for (int type : {6, 7}) {
        const float scale = type == 6 ? 2047.0f : 511.0f;
        const float back = type == 6 ? 2048.0f : 512.0f;
        // One to seven frames in one channel already leave every possible remainder of a pair and
        // of a group of four. More channels check that the packing runs across frames without
        // padding between them.
        for (int channels = 1; channels <= 3; channels++)
            for (int frames = 1; frames <= 7; frames++) {
                std::vector<float> in(channels * frames);
                // The factor 0.9 keeps every sample inside full scale, so only truncation
                // separates input from output.
                for (size_t i = 0; i < in.size(); i++)
                    in[i] = std::sin(0.7f * i + channels) * 0.9f;
                // Two bytes per sample is the worst case, reached by a single sample in either
                // packing.
                std::vector<uint8_t> bytes(in.size() * 2 + 2);
                const int32_t n = CVAN_Pack12or10(bytes.data(), channels, type, in.data(), frames);
                EXPECT_EQ(n, CVAN_PayloadBytes(type, channels * frames));
                std::vector<float> out(in.size());
                CVAN_Unpack12or10(out.data(), channels, type, bytes.data(), frames);
                for (size_t i = 0; i < in.size(); i++)
                    EXPECT_FLOAT_EQ(out[i], std::trunc(in[i] * scale) / back) << type << " " << channels << "x" << frames;
            }
    }
}

// The other data types travel in the FIFO's encodings: a packet payload written into a ring
// and read back gives the sample values the wire encoding stands for.
TEST(CvanPacking, WireEncodingsOfTheOtherTypesReadIntoTheRing)
{
    const struct {
        int type;
        std::vector<uint8_t> payload;
        float expected;
    } cases[] = {
        {0, {0xC0}, 0.5f},                       // unsigned, 128 is silence
        {0, {0x80}, 0.0f},
        {1, {0x00, 0xC0}, -0.5f},                // signed 16-bit little-endian
        {2, {0x00, 0x00, 0x40}, 0.5f},           // signed 24-bit
        {3, {0x00, 0x00, 0x00, 0xC0}, -0.5f},    // signed 32-bit
        {4, {0x00, 0x00, 0x00, 0x3F}, 0.5f},     // float
        {5, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, -0.5f}, // double
    };
    for (const auto& c : cases) {
        // One channel makes a sample and a frame the same thing, so each payload in the table is
        // one whole frame.
        AudioFifo* ring = AFIFO_Create(256, 1, 48000);
        ASSERT_NE(ring, nullptr);
        std::vector<uint8_t> frames;
        for (int i = 0; i < 8; i++)
            frames.insert(frames.end(), c.payload.begin(), c.payload.end());
        // The wire type is passed on unchanged as the FIFO's encoding, so the two numberings have
        // to stay the same.
        ASSERT_EQ(AFIFO_Write(ring, frames.data(), static_cast<int32_t>(frames.size()), 48000, 1, c.type, 1), 0);
        float out[4] = {9, 9, 9, 9};
        ASSERT_EQ(AFIFO_Read(ring, out, sizeof out, 48000, 1, 4, kFifoIgnoreRefill), 0) << c.type;
        // The last of the four samples is checked, so a read that stopped early would leave the 9
        // there.
        EXPECT_NEAR(out[3], c.expected, 1e-6) << "type " << c.type;
        // The test owns the ring, which is a single block released with free.
        std::free(ring);
    }
}

TEST(CvanHeader, OutgoingHeaderFromStreamSettings)
{
    // The frame count is 256 x rate / engine rate, rounded to the nearest, at most 256 and no more
    // than fits into 11488 bits. For 44100 Hz with eight 24-bit channels the rate gives 235, but
    // 11488 / 192 allows only 59, and 59 x 24 bytes is 1416.
    const struct {
        int32_t rate, channels, format, engine;
        int rateIndex, samples, payload;
    } cases[] = {
        {48000, 8, 2, 48000, 3, 59, 1416},    // 11488 / 192
        {48000, 2, 1, 48000, 3, 256, 1024},
        {44100, 2, 1, 48000, 16, 235, 940},   // 256 x 44100 / 48000 = 235.2
        {44100, 8, 2, 48000, 16, 59, 1416},   // the size limit wins
        {50000, 2, 1, 48000, 3, 256, 1024},   // unlisted: index 3, n from the setting (above)
        {32000, 1, 5, 48000, 9, 171, 1368},   // 170.67 rounds up
        {6000, 1, 1, 705600, 0, 2, 4},        // 2.18 -> 2
        {8000, 8, 6, 48000, 7, 43, 516},      // 12-bit: 11488 / 96 = 119 vs 42.67 -> 43
        {48000, 8, 7, 48000, 3, 143, 1430},   // 10-bit: 11488 / 80 = 143, rounded-up payload
        {96000, 1, 0, 48000, 4, 256, 256},    // a higher rate keeps 256
    };
    for (const auto& c : cases) {
        CvanPacketHeader h;
        // The fill makes a field that the builder leaves unset visible, such as a frame counter
        // that is not cleared.
        std::memset(&h, 0xEE, sizeof h);
        CVAN_BuildAudioHeader(&h, c.rate, c.channels, static_cast<uint8_t>(c.format), "Sixteen-letters!", c.engine);
        EXPECT_EQ(h.magic, CVAN_MAGIC);
        // Checks the order of the magic's bytes in memory, which the integer comparison above does
        // not show.
        EXPECT_EQ(std::memcmp(&h, "CVAN", 4), 0);
        EXPECT_EQ(h.rateByte, c.rateIndex) << c.rate;
        // Frame and channel counts are stored less one, so that 256 frames fit into a byte.
        EXPECT_EQ(h.samplesByte + 1, c.samples) << c.rate << " " << c.channels << " " << c.format;
        EXPECT_EQ(h.channelsByte, c.channels - 1);
        EXPECT_EQ(h.formatByte, c.format);
        EXPECT_EQ(std::memcmp(h.name, "Sixteen-letters!", 16), 0);
        EXPECT_EQ(h.frameCounter, 0u);
        // The low three bits of the format are the data type, which sets the sample size.
        const int32_t payload = CVAN_PayloadBytes(c.format & 7, c.samples * c.channels);
        EXPECT_EQ(payload, c.payload);
        EXPECT_LE(payload, CVAN_MAX_PAYLOAD);
    }
    CvanPacketHeader h;
    CVAN_BuildAudioHeader(&h, 48000, 2, 1, "ab", 48000);
    // A short name is padded with zeros to all 16 bytes, so names can be compared over the full
    // field.
    EXPECT_EQ(std::memcmp(h.name, "ab\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
}

TEST(CvanHeader, EveryFormatKeepsItsPayloadWithinTheLimit)
{
    // The largest frame here is eight channels of doubles, 64 bytes, of which 22 fit. Each
    // combination must still carry at least one frame.
    for (int type = 0; type < 8; type++)
        for (int channels = 1; channels <= 8; channels++)
            for (int32_t rate : {6000, 44100, 48000, 705600}) {
                CvanPacketHeader h;
                CVAN_BuildAudioHeader(&h, rate, channels, static_cast<uint8_t>(type), "x", 48000);
                const int n = h.samplesByte + 1;
                EXPECT_GE(n, 1);
                EXPECT_LE(CVAN_PayloadBytes(type, n * channels), CVAN_MAX_PAYLOAD) << type << " " << channels;
            }
}

TEST(CvanHeader, TablesAndFormatNames)
{
    EXPECT_EQ(CvanSampleRateTable[3], 48000);
    EXPECT_EQ(CvanSampleRateTable[16], 44100);
    EXPECT_EQ(CvanSampleRateTable[20], 705600);
    // A zero marks an index that has no rate. The receiver counts audio packets with such an index
    // as bad.
    for (int i = 21; i < 32; i++)
        EXPECT_EQ(CvanSampleRateTable[i], 0);
    EXPECT_EQ(CvanBaudRateTable[11], 31250);
    EXPECT_EQ(CvanBaudRateTable[24], 3000000);
    EXPECT_EQ(CvanBaudRateTable[25], 0);
    // The high nibble is the codec and is returned as it stands, even when the text is Unknown.
    // The low bits choose the size in the text, which CVC-V leaves out.
    const struct {
        uint8_t format;
        int codec;
        const char* text;
    } cases[] = {
        {0x01, 0x00, "PCM 16 bits"},       {0x04, 0x00, "PCM 32 bits float"}, {0x06, 0x00, "PCM 12 bits"},
        {0x17, 0x10, "CVC-A 10 Bbits"},    {0x12, 0x10, "CVC-A 24 bits"},     {0x25, 0x20, "CVC-V"},
        {0x30, 0x30, "Unknown"},           {0xF8, 0xF0, "Unknown"},
    };
    for (const auto& c : cases) {
        char text[32];
        EXPECT_EQ(CVAN_FormatName(c.format, text), c.codec);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(CvanHeader, AddressParserTakesEveryDottedAddressAndNothingElse)
{
    // The refused texts cover a part above 255, too few or too many parts, an empty part, trailing
    // characters, four digits in a part and a number too large for 32 bits.
    const struct {
        const char* text;
        uint8_t parts[4];
        bool ok;
    } cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}, true},
        {"1.2.3.4", {1, 2, 3, 4}, true}, // seven characters
        {"192.168.1.255", {192, 168, 1, 255}, true},
        {"0.0.0.0", {0, 0, 0, 0}, true},
        {"", {}, false},
        {"256.1.1.1", {}, false},
        {"1.2.3", {}, false},
        {"1.2.3.4.5", {}, false},
        {"1..3.4", {}, false},
        {"1.2.3.4 ", {}, false},
        {"a.b.c.d", {}, false},
        {"0001.2.3.4", {}, false},
        {"999999999999.1.1.1", {}, false},
    };
    for (const auto& c : cases) {
        const uint32_t a = CVAN_ParseIPv4(c.text);
        uint32_t expected = 0;
        if (c.ok)
            std::memcpy(&expected, c.parts, 4);
        EXPECT_EQ(a, expected) << c.text;
    }
    EXPECT_EQ(CVAN_ParseIPv4(nullptr), 0u);
}

} // namespace
