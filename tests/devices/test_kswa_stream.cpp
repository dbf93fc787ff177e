// The stream record, its float channels, the wave format builder and the sample conversions
// between device bytes and planar floats, for every format and both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "devices/kswa_stream.h"

namespace {

// Conversion tests build a device layout with Format, lend planar float storage through Set8, and
// compare the converters' output with literal bytes, floats and return codes. Capture and render
// are checked apart first, since their scales differ, and then chained in the round trip. The
// format test reads both the wave format and the request, because the builder writes its derived
// sizes and wait time back into the request. The stream tests damage and restore one record's
// signature, then free it, so each step depends on the state the previous one left.
KswaWaveFormatExtensible Format(int channels, int bits, int variant = 0)
{
    AudioStreamRequest r = {};
    r.sampleRate = 48000;
    r.channels = channels;
    r.bitsPerSample = bits;
    r.framesPerBuffer = 4;
    KswaWaveFormatExtensible f;
    KSWA_BuildWaveFormat(nullptr, &f, &r, -1, variant);
    return f;
}

// The channel pointers lead into this object's own block, so a copied Set8 would still read and
// write the storage of the one it was copied from.
struct Set8 {
    std::vector<float> block;
    PlanarBufferSet set = {};
    // Channels lie end to end: sample i of channel c is block[c * frames + i], the index the tests
    // use when they look at block directly.
    Set8(int channels, int frames, float fill = 0.f) : block((size_t)channels * frames, fill)
    {
        set.channels = channels;
        set.frames = frames;
        for (int c = 0; c < channels; ++c)
            set.channel[c] = block.data() + (size_t)c * frames;
    }
};

TEST(KswaConvert, CaptureScalesEveryFormat)
{
    // Samples are little-endian and divide by the full negative range, so only the lowest code
    // reaches -1.0. Variant 1 holds 24 bits at the top of a 32-bit word: bytes 00 FF FF 7F read as
    // 0x7FFFFF00 = 2147483392, which is then divided by 2147483648.
    struct Case {
        int bits, variant;
        std::vector<uint8_t> sample;
        double expected;
    } cases[] = {
        {16, 0, {0xFF, 0x7F}, 32767.0 / 32768.0},
        {16, 0, {0x00, 0x80}, -1.0},
        {16, 0, {0x01, 0x00}, 1.0 / 32768.0},
        {24, 0, {0xFF, 0xFF, 0x7F}, 8388607.0 / 8388608.0},
        {24, 0, {0x00, 0x00, 0x80}, -1.0},
        {24, 0, {0xFF, 0xFF, 0xFF}, -1.0 / 8388608.0},
        {24, 1, {0x00, 0xFF, 0xFF, 0x7F}, 2147483392.0 / 2147483648.0},
        {24, 1, {0x00, 0x00, 0x00, 0x80}, -1.0},
        {24, 1, {0x00, 0x01, 0x00, 0x00}, 256.0 / 2147483648.0},
    };
    for (const Case& c : cases) {
        KswaWaveFormatExtensible f = Format(1, c.bits, c.variant);
        // The sample must fill exactly one frame, three bytes for packed 24 bits and four for
        // variant 1; otherwise the frame count checked below would not be 1.
        ASSERT_EQ(f.format.nBlockAlign, c.sample.size());
        // Room for four frames but data for one: the frame count has to drop from 4 to 1, which
        // shows that it comes from the byte count and not from the capacity.
        Set8 s(1, 4);
        ASSERT_EQ(KSWA_DeviceToFloat(&s.set, 4, c.sample.data(), (int32_t)c.sample.size(), &f), 0);
        EXPECT_EQ(s.set.frames, 1);
        EXPECT_FLOAT_EQ(s.block[0], (float)c.expected) << c.bits << "/" << c.variant;
    }
    // Float is copied as it is, even outside [-1, 1].
    KswaWaveFormatExtensible f = Format(1, 32);
    float v[2] = {1.5f, -0.25f};
    Set8 s(1, 2);
    ASSERT_EQ(KSWA_DeviceToFloat(&s.set, 2, reinterpret_cast<uint8_t*>(v), 8, &f), 0);
    EXPECT_EQ(s.block[0], 1.5f);
    EXPECT_EQ(s.block[1], -0.25f);
}

TEST(KswaConvert, RenderClampsThenTruncates)
{
    // Rendering scales by the highest positive code in both directions, so -1.0 gives -32767 and
    // not -32768. Truncation goes towards zero: 0.5 * 32767 = 16383.5 becomes 16383, and -0.5
    // becomes -16383. Variant 1 scales straight to the 32-bit word: 0.25 * 2147483392 = 536870848,
    // whose low byte is 0xC0 and not zero. NaN becomes silence, while infinity clamps like any
    // value above 1.
    struct Case {
        int bits, variant;
        float in;
        int64_t expected;
    } cases[] = {
        {16, 0, 1.0f, 32767},         {16, 0, -1.0f, -32767},   {16, 0, 0.5f, 16383},
        {16, 0, -0.5f, -16383},       {16, 0, 2.0f, 32767},     {16, 0, -7.0f, -32767},
        {16, 0, 1e-5f, 0},            {16, 0, NAN, 0},          {16, 0, INFINITY, 32767},
        {24, 0, 1.0f, 8388607},       {24, 0, -1.0f, -8388607}, {24, 0, 0.5f, 4194303},
        {24, 0, 1.25f, 8388607},      {24, 0, -1.25f, -8388607},
        {24, 1, 1.0f, 2147483392},    {24, 1, -1.0f, -2147483392}, {24, 1, 1.5f, 2147483392},
        {24, 1, -3.0f, -2147483392},  {24, 1, 0.25f, 536870848},
    };
    for (const Case& c : cases) {
        KswaWaveFormatExtensible f = Format(1, c.bits, c.variant);
        Set8 s(1, 1, c.in);
        // The filler makes a write past the sample visible: a 16-bit sample must leave the last
        // two bytes at 0xEE.
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_EQ(KSWA_FloatToDevice(&s.set, out, f.format.nBlockAlign, &f), 0);
        int n = f.format.nBlockAlign;
        int64_t v = 0;
        // Goes from the last byte to the first because the most significant byte is stored last.
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | out[i];
        // For a 16-bit sample of -1.0 the bytes give 0x8001 = 32769; bit 15 is set, so 65536 is
        // taken off and -32767 remains.
        if (v & (int64_t(1) << (n * 8 - 1)))
            v -= int64_t(1) << (n * 8);  // sign-extend the stored width
        EXPECT_EQ(v, c.expected) << c.bits << "/" << c.variant << " " << c.in;
        if (n < 4) {
            EXPECT_EQ(out[n], 0xEE);  // nothing past the sample
        }
    }
    KswaWaveFormatExtensible f = Format(1, 32);
    Set8 s(1, 1, 1.75f);
    float out = 0;
    ASSERT_EQ(KSWA_FloatToDevice(&s.set, reinterpret_cast<uint8_t*>(&out), 4, &f), 0);
    EXPECT_EQ(out, 1.75f);
}

TEST(KswaConvert, RoundTripStaysWithinOneStep)
{
    for (int bits : {16, 24}) {
        for (int variant : {0, 1}) {
            KswaWaveFormatExtensible f = Format(2, bits, variant);
            const int frames = 64;
            Set8 in(2, frames), back(2, frames);
            for (int i = 0; i < frames; ++i) {
                // A peak of 0.9 keeps the sine clear of the clamp, so only scaling and truncation
                // can make a difference.
                in.block[i] = std::sin(i * 0.3) * 0.9;
                // The second channel is the first one negated, so channels that were swapped or
                // mixed up would fail the comparison.
                in.block[frames + i] = -in.block[i];
            }
            std::vector<uint8_t> bytes((size_t)frames * f.format.nBlockAlign);
            ASSERT_EQ(KSWA_FloatToDevice(&in.set, bytes.data(), (int32_t)bytes.size(), &f), 0);
            ASSERT_EQ(KSWA_DeviceToFloat(&back.set, frames, bytes.data(), (int32_t)bytes.size(), &f), 0);
            // Two steps are allowed because two errors add up: truncation on render loses less
            // than one step, and rendering by 32767 but capturing by 32768 shrinks the value by
            // less than another. The 24-bit formats behave the same way on their own scale.
            double step = bits == 16 ? 1.0 / 32767 : 1.0 / 8388607;
            for (int i = 0; i < 2 * frames; ++i)
                EXPECT_NEAR(back.block[i], in.block[i], 2 * step) << bits << "/" << variant;
        }
    }
}

TEST(KswaConvert, FramesChannelsAndRefusals)
{
    KswaWaveFormatExtensible st = Format(2, 16);
    std::vector<uint8_t> bytes(4 * 3 + 1, 0x11);  // three whole frames and one stray byte
    // The fill of 9 and the frame count of 7 below are markers: after a refused call both must
    // still be there.
    Set8 s(8, 3, 9.f);
    s.set.frames = 7;
    // More frames than the capacity: refused, nothing changed.
    EXPECT_EQ(KSWA_DeviceToFloat(&s.set, 2, bytes.data(), (int32_t)bytes.size(), &st), -3);
    EXPECT_EQ(s.set.frames, 7);
    EXPECT_EQ(s.block[0], 9.f);
    // The 13 bytes hold 13 / 4 = 3 whole stereo frames; the stray byte is ignored and does not
    // make the call fail.
    ASSERT_EQ(KSWA_DeviceToFloat(&s.set, 3, bytes.data(), (int32_t)bytes.size(), &st), 0);
    EXPECT_EQ(s.set.frames, 3);
    EXPECT_FLOAT_EQ(s.block[0], 0x1111 / 32768.0f);
    for (int c = 2; c < 8; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s.block[c * 3 + i], 0.f);  // channels the device does not have
    // A null channel is skipped.
    Set8 n(2, 3, 5.f);
    // With three frames per channel, block[3] is the first sample of channel 1, so its old value
    // of 5 shows that nothing was written there.
    n.set.channel[1] = nullptr;
    ASSERT_EQ(KSWA_DeviceToFloat(&n.set, 3, bytes.data(), 12, &st), 0);
    EXPECT_EQ(n.block[3], 5.f);
    EXPECT_EQ(KSWA_DeviceToFloat(nullptr, 3, bytes.data(), 12, &st), -1);
    EXPECT_EQ(KSWA_DeviceToFloat(&n.set, 3, nullptr, 12, &st), -2);

    // Render: an 8-channel set into a stereo device writes two channels only.
    Set8 eight(8, 2, 0.5f);
    // Eight bytes take two stereo frames; the four after them stand guard against output for the
    // six channels the device lacks.
    std::vector<uint8_t> stereo(8 + 4, 0xAB);
    ASSERT_EQ(KSWA_FloatToDevice(&eight.set, stereo.data(), 8, &st), 0);
    // 0.5 becomes 16383 = 0x3FFF, stored low byte first as FF 3F.
    EXPECT_EQ(stereo[0], 0xFF);
    EXPECT_EQ(stereo[1], 0x3F);
    EXPECT_EQ(stereo[8], 0xAB);
    // A stereo set into a six-channel device: channels 2..5 are zero.
    KswaWaveFormatExtensible six = Format(6, 16);
    Set8 two(2, 2, -1.0f);
    std::vector<uint8_t> out6(24, 0xAB);
    ASSERT_EQ(KSWA_FloatToDevice(&two.set, out6.data(), 24, &six), 0);
    // A six-channel frame takes 12 bytes. Channel 0 holds -32767 = 0x8001, stored as 01 80, and
    // bytes 4 to 11 are channels 2 to 5, which must be overwritten with zero so that the old
    // buffer contents are not played.
    for (int fr = 0; fr < 2; ++fr) {
        EXPECT_EQ(out6[fr * 12 + 0], 0x01);
        EXPECT_EQ(out6[fr * 12 + 1], 0x80);
        for (int b = 4; b < 12; ++b)
            EXPECT_EQ(out6[fr * 12 + b], 0);
    }
    // A null channel pointer leaves the destination as it was.
    two.set.channel[1] = nullptr;
    std::vector<uint8_t> keep(8, 0xAB);
    ASSERT_EQ(KSWA_FloatToDevice(&two.set, keep.data(), 8, &st), 0);
    // Bytes 2 and 3 are channel 1 of the first frame. A null channel differs from one the set does
    // not have, which is zeroed.
    EXPECT_EQ(keep[2], 0xAB);
    EXPECT_EQ(keep[3], 0xAB);
    // Twelve bytes are three frames but the set has two. Render wants the counts to be equal,
    // whereas capture only refuses more frames than the capacity.
    EXPECT_EQ(KSWA_FloatToDevice(&two.set, keep.data(), 12, &st), -3);  // frame count differs
    EXPECT_EQ(KSWA_FloatToDevice(nullptr, keep.data(), 8, &st), -1);
    EXPECT_EQ(KSWA_FloatToDevice(&two.set, nullptr, 8, &st), -2);

    // An unknown depth converts nothing: capture zero-fills, render leaves the bytes.
    KswaWaveFormatExtensible odd = st;
    // Depth and frame size are changed by hand, so that four bytes still count as two frames and
    // only the depth is unknown. Both directions return 0, so a caller cannot tell from the result
    // that nothing was converted.
    odd.format.wBitsPerSample = 8;
    odd.format.nBlockAlign = 2;
    Set8 z(2, 2, 3.f);
    ASSERT_EQ(KSWA_DeviceToFloat(&z.set, 2, bytes.data(), 4, &odd), 0);
    EXPECT_EQ(z.block[0], 0.f);
    std::vector<uint8_t> untouched(4, 0xAB);
    Set8 w(2, 2, 0.5f);
    ASSERT_EQ(KSWA_FloatToDevice(&w.set, untouched.data(), 4, &odd), 0);
    EXPECT_EQ(untouched[0], 0xAB);
}

TEST(KswaWaveFormat, BuildTable)
{
    // A mask of -1 picks the speaker mask from the channel count, such as 0x33 for four channels;
    // another value, even 0, is passed through. Plain tag 1 with no extra bytes appears for 16
    // bits in one or two channels, and the other rows need the extensible form with 22 extra
    // bytes. The sample format equals the bit depth, except that 24 bits in a 32-bit word give 3.
    struct Case {
        int channels, bits, variant, mask;
        uint16_t tag, cbSize, wBits, valid, align;
        bool isFloat;
        uint32_t channelMask;
        int sampleFormat;
    } cases[] = {
        {2, 16, 0, -1, 1, 0, 16, 16, 4, false, 0x3, 16},
        {2, 24, 0, -1, 0xFFFE, 22, 24, 24, 6, false, 0x3, 24},
        {2, 32, 0, -1, 0xFFFE, 22, 32, 32, 8, true, 0x3, 32},
        {3, 16, 0, -1, 0xFFFE, 22, 16, 16, 6, false, 0x7, 16},
        {2, 24, 1, -1, 0xFFFE, 22, 32, 24, 8, false, 0x3, 3},
        {8, 24, 1, 0, 0xFFFE, 22, 32, 24, 32, false, 0, 3},
        {4, 16, 0, -1, 0xFFFE, 22, 16, 16, 8, false, 0x33, 16},
        {5, 16, 0, -1, 0xFFFE, 22, 16, 16, 10, false, 0x1F, 16},
        {6, 16, 0, -1, 0xFFFE, 22, 16, 16, 12, false, 0x3F, 16},
        {7, 16, 0, -1, 0xFFFE, 22, 16, 16, 14, false, 0x7F, 16},
        {8, 32, 0, -1, 0xFFFE, 22, 32, 32, 32, true, 0xFF, 32},
        {1, 16, 0, -1, 1, 0, 16, 16, 2, false, 0, 16},
        {2, 16, 0, 0x600, 1, 0, 16, 16, 4, false, 0x600, 16},
    };
    for (const Case& c : cases) {
        AudioStreamRequest r = {};
        r.sampleRate = 44100;
        r.channels = c.channels;
        r.bitsPerSample = c.bits;
        r.framesPerBuffer = 441;
        r.bufferCount = 4;
        r.preQueued = 2;
        KswaWaveFormatEx plain;
        KswaWaveFormatExtensible ext;
        EXPECT_EQ(KSWA_BuildWaveFormat(&plain, &ext, &r, c.mask, c.variant), 0);
        SCOPED_TRACE(::testing::Message() << c.channels << "ch " << c.bits << " bits variant " << c.variant);
        EXPECT_EQ(plain.wFormatTag, c.tag);
        EXPECT_EQ(plain.cbSize, c.cbSize);
        EXPECT_EQ(plain.wBitsPerSample, c.wBits);
        EXPECT_EQ(plain.nBlockAlign, c.align);
        EXPECT_EQ(plain.nAvgBytesPerSec, 44100u * c.align);
        // The plain format has to match the head of the extensible one byte for byte, since a
        // caller may hand either of them to a device.
        EXPECT_EQ(std::memcmp(&plain, &ext.format, sizeof plain), 0);
        EXPECT_EQ(ext.wValidBitsPerSample, c.valid);
        EXPECT_TRUE(KSWA_GuidEqual(ext.subFormat, c.isFloat ? KSWA_SUBTYPE_IEEE_FLOAT : KSWA_SUBTYPE_PCM));
        EXPECT_EQ(ext.dwChannelMask, c.channelMask);
        // The builder stores this code in the request; the next check derives it again from the
        // finished format alone, and the two must agree.
        EXPECT_EQ(r.sampleFormat, c.sampleFormat);
        EXPECT_EQ(KSWA_DeviceSampleFormat(&ext), c.sampleFormat);
        EXPECT_EQ(r.bytesPerBuffer, 441 * c.align);
        EXPECT_EQ(r.deviceFrames, 441);
        EXPECT_EQ(r.streamFrames, 441);
        // 1000 * 441 / 44100 = 10 ms for one buffer, plus 1.
        EXPECT_EQ(r.waitMs, 11);
        EXPECT_EQ(r.bufferCount, 4);
        EXPECT_EQ(r.preQueued, 2);
    }
    AudioStreamRequest r = {};
    r.sampleRate = 48000;
    r.channels = 2;
    r.bitsPerSample = 16;
    r.framesPerBuffer = 512;
    // Both values are out of range: one buffer is raised to two, and five pre-queued buffers come
    // down to one, which leaves a buffer that is not queued ahead.
    r.bufferCount = 1;
    r.preQueued = 5;
    KswaWaveFormatEx plain;
    KSWA_BuildWaveFormat(&plain, nullptr, &r, 0, 0);
    EXPECT_EQ(r.bufferCount, 2);
    EXPECT_EQ(r.preQueued, 1);
    EXPECT_EQ(r.waitMs, 12);  // MulDiv(1000, 512, 48000) = 11 (10.67 rounded), + 1
    EXPECT_EQ(KSWA_MulDiv(1000, 441, 44100), 10);
    EXPECT_EQ(KSWA_MulDiv(3, 1, 2), 2);  // half rounds away from zero
    EXPECT_EQ(KSWA_MulDiv(-3, 1, 2), -2);
    // A zero divisor gives -1 instead of a division fault.
    EXPECT_EQ(KSWA_MulDiv(1, 1, 0), -1);
}

TEST(KswaStream, RecordChecksAndAccessors)
{
    KswaStream* s = KSWA_NewStream();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->signatureText, "KSWA Device CV-Object");
    EXPECT_TRUE(KSWA_GuidEqual(s->signatureId, KSWA_SIGNATURE_ID));
    EXPECT_EQ(KSWA_IsValidStream(s), 1);
    EXPECT_EQ(KSWA_IsRunning(s), 0);
    s->running.store(1);
    EXPECT_EQ(KSWA_IsRunning(s), 1);
    // The same 32 bits are printed twice: as a signed number 0x88890008 is 2290679816 - 4294967296
    // = -2004287480. The text goes in as narrow characters and is read back as 16-bit ones.
    KSWA_SetErrorText(s, "IAudioClient::Initialize return error %i (0x%08X)", (int)0x88890008, 0x88890008u);
    const char16_t* w = KSWA_GetErrorTextW(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"IAudioClient::Initialize return error -2004287480 (0x88890008)");

    // A damaged signature: refused everywhere, the record left as it is.
    s->signatureText[0] = 'X';
    EXPECT_EQ(KSWA_IsRunning(s), 0);
    EXPECT_EQ(KSWA_GetErrorTextW(s), nullptr);
    EXPECT_EQ(KSWA_FreeStream(s), -1);
    // The running flag set earlier is still 1, so the refused free did not touch the record.
    EXPECT_EQ(s->running.load(), 1);
    s->signatureText[0] = 'K';
    // The text is whole again and only one bit of the id is wrong, so this shows that the id is
    // checked on its own. The second XOR restores it, without which the real free below would be
    // refused.
    s->signatureId.data4[7] ^= 1;
    EXPECT_EQ(KSWA_FreeStream(s), -1);
    s->signatureId.data4[7] ^= 1;

    // A copy elsewhere with a perfect signature is not one of ours.
    KswaStream* other = KSWA_NewStream();
    // A byte-for-byte copy passes any check of its contents, so only the address can tell it
    // apart. The static storage is aligned because it is read as a KswaStream.
    alignas(KswaStream) static unsigned char foreign[sizeof(KswaStream)];
    std::memcpy(foreign, static_cast<void*>(other), sizeof(KswaStream));
    EXPECT_EQ(KSWA_IsValidStream(reinterpret_cast<KswaStream*>(foreign)), 0);
    EXPECT_EQ(KSWA_FreeStream(reinterpret_cast<KswaStream*>(foreign)), -1);

    EXPECT_EQ(KSWA_FreeStream(s), 0);
    // Must be decided from the address alone, because the memory is already gone. No stream is
    // created in between that could be given the same address.
    EXPECT_EQ(KSWA_FreeStream(s), -1);  // freed already: not looked at
    EXPECT_EQ(KSWA_IsRunning(s), 0);
    EXPECT_EQ(KSWA_FreeStream(nullptr), -1);
    EXPECT_EQ(KSWA_GetErrorTextW(nullptr), nullptr);
    EXPECT_EQ(KSWA_FreeStream(other), 0);
}

TEST(KswaStream, FloatChannels)
{
    KswaStream* s = KSWA_NewStream();
    s->request.channels = 10;  // a wide capture stream keeps its first 8 channels
    s->request.streamFrames = 256;
    ASSERT_EQ(KSWA_AllocFloatChannels(s), 0);
    EXPECT_EQ(s->floatChannels.channels, 8);
    EXPECT_EQ(s->floatChannels.frames, 256);
    for (int c = 0; c < 8; ++c) {
        // The channels share one block at steps of 256 floats, so channel 0's pointer marks the
        // start of all of them.
        EXPECT_EQ(s->floatChannels.channel[c], s->floatChannels.channel[0] + c * 256);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(s->floatChannels.channel[c][i], 0.f);
    }
    // The very last sample of the block and one in the middle: a clear that stopped short would
    // leave one of them set.
    s->floatChannels.channel[7][255] = 1.f;
    s->floatChannels.channel[3][0] = 1.f;
    KSWA_ClearFloatChannels(&s->floatChannels);
    EXPECT_EQ(s->floatChannels.channel[7][255], 0.f);
    EXPECT_EQ(s->floatChannels.channel[3][0], 0.f);
    KSWA_FreeFloatChannels(s);
    for (float* p : s->floatChannels.channel)
        EXPECT_EQ(p, nullptr);
    // A zero frame count is refused before anything is allocated, so the pointers stay null and
    // the record can still be freed.
    s->request.streamFrames = 0;
    EXPECT_EQ(KSWA_AllocFloatChannels(s), -1);
    EXPECT_EQ(s->floatChannels.channel[0], nullptr);
    EXPECT_EQ(KSWA_FreeStream(s), 0);
}

}  // namespace
