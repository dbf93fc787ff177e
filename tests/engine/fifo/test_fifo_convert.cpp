// Rate conversion inside the FIFO: the rate pairs, weights that sum to one, packet-split
// invariance, no drift, and a sine that keeps its frequency and level through a round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/fifo/sample_format.h"
#include "engine/fifo/fifo_helpers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

const float* Ring(const AudioFifo* f)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(f) + f->dataOffset);
}

int WriteF32(AudioFifo* f, const std::vector<float>& frames, int channels, int rate, size_t first, size_t count)
{
    return AFIFO_Write(f, frames.data() + first * channels, static_cast<int32_t>(count * channels * 4), rate,
                       channels, 32, 0);
}

struct PairCase
{
    int packetRate;
    int fifoRate;
    int step;
    int framesIn;
    int framesOut; // written from phase 0
};

const PairCase kPairs[] = {
    {44100, 48000, 300, 147, 160}, // up branch, a = 147, b = 160
    {48000, 44100, 300, 160, 147}, // down branch
    {11025, 44100, 75, 100, 400},  // pre-upsampled by 4 and copied
    {8000, 48000, 100, 100, 600},  // by 4 to 32000, then up 320 -> 480
    {32000, 48000, 100, 320, 480}, // too fast to pre-upsample: direct up branch
    {22050, 48000, 75, 147, 320},  // by 2 to 44100, then up 588 -> 640
    {96000, 48000, 300, 1000, 500},
};

TEST(FifoConvert, RatePairs)
{
    for (const PairCase& c : kPairs)
    {
        SCOPED_TRACE(testing::Message() << c.packetRate << " -> " << c.fifoRate);
        EXPECT_EQ(AFIFO_ConvertStep(c.packetRate, c.fifoRate), c.step);
        FifoPtr f = MakeFifo(4096, 1, c.fifoRate);
        std::vector<float> in(c.framesIn, 0.5f);
        ASSERT_EQ(WriteF32(f.get(), in, 1, c.packetRate, 0, in.size()), 0);
        EXPECT_EQ(f->writeIndex, c.framesOut);
    }
    // No common step: nothing is written and nothing read.
    EXPECT_EQ(AFIFO_ConvertStep(12345, 48000), 0);
    FifoPtr f = MakeFifo(4096, 2, 48000);
    std::vector<float> in(200, 0.5f);
    EXPECT_EQ(WriteF32(f.get(), in, 2, 12345, 0, 100), -486);
    EXPECT_EQ(f->writeIndex, 0);
    WriteFrames(f.get(), 1000);
    float out[200];
    EXPECT_EQ(AFIFO_Read(f.get(), out, sizeof out, 12345, 2, 32, 0), -486);
    EXPECT_EQ(f->readIndex, 0);
}

TEST(FifoConvert, PreUpsamplerWeights)
{
    // 11025 into 44100: each packet frame x becomes 3/4 p + 1/4 x, 1/2 p + 1/2 x, 1/4 p + 3/4 x, x.
    FifoPtr f = MakeFifo(256, 1, 44100);
    std::vector<float> in = {0.4f, 0.8f};
    ASSERT_EQ(WriteF32(f.get(), in, 1, 11025, 0, 2), 0);
    const float expected[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(Ring(f.get())[i], expected[i], 1e-7f) << i;
}

TEST(FifoConvert, ConstantPassesUnchangedInEveryBranch)
{
    struct Branch
    {
        const char* name;
        int packetRate, fifoRate, readRate;
    };
    const Branch branches[] = {
        {"write down", 48000, 44100, 44100},       {"write up (partial sum)", 44100, 48000, 48000},
        {"write pre-upsampled copy", 11025, 44100, 44100}, {"write pre-upsampled + up", 8000, 48000, 48000},
        {"write pre-upsampled + up, s 75", 22050, 48000, 48000}, {"read down", 48000, 48000, 44100},
        {"read up", 44100, 44100, 48000},          {"read down to 8k", 48000, 48000, 8000},
    };
    const float value = -0.3f;
    for (const Branch& b : branches)
    {
        SCOPED_TRACE(b.name);
        FifoPtr f = MakeFifo(20000, 3, b.fifoRate);
        std::vector<float> in(3 * 997, value);
        // The first packet primes the pre-upsampler and the readers' previous frame.
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(WriteF32(f.get(), in, 3, b.packetRate, 0, 997), 0);
        std::vector<float> out(3 * 400);
        ASSERT_EQ(AFIFO_Read(f.get(), out.data(), 3 * 4 * 50, b.readRate, 3, 32, 0), 0);
        ASSERT_EQ(AFIFO_Read(f.get(), out.data(), static_cast<int32_t>(out.size() * 4), b.readRate, 3, 32, 0), 0);
        float worst = 0.0f;
        for (float x : out)
            worst = std::fmax(worst, std::fabs(x - value));
        EXPECT_LT(worst, 2e-7f);
    }
}

// One big packet and the same data cut into random packets give the same ring, bit for bit.
TEST(FifoConvert, SplitPacketsGiveTheSameFrames)
{
    const int pairs[][2] = {{44100, 48000}, {48000, 44100}, {11025, 44100}, {8000, 48000},
                            {22050, 48000}, {32000, 48000}, {96000, 44100}, {16000, 44100}};
    std::mt19937 rng(5);
    const int frames = 6000, channels = 3;
    std::vector<float> in(frames * channels);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (float& x : in)
        x = sample(rng);
    for (const auto& pr : pairs)
    {
        SCOPED_TRACE(testing::Message() << pr[0] << " -> " << pr[1]);
        FifoPtr whole = MakeFifo(40000, channels, pr[1]);
        FifoPtr split = MakeFifo(40000, channels, pr[1]);
        ASSERT_EQ(WriteF32(whole.get(), in, channels, pr[0], 0, frames), 0);
        std::uniform_int_distribution<int> size(1, 300);
        for (size_t at = 0; at < static_cast<size_t>(frames);)
        {
            size_t n = std::min<size_t>(size(rng), frames - at);
            ASSERT_EQ(WriteF32(split.get(), in, channels, pr[0], at, n), 0);
            at += n;
        }
        ASSERT_EQ(whole->writeIndex, split->writeIndex);
        ASSERT_EQ(whole->writePhase, split->writePhase);
        EXPECT_EQ(std::memcmp(Ring(whole.get()), Ring(split.get()), whole->writeIndex * channels * 4), 0);

        // The reader, from a ring at pr[0] delivering pr[1]: one big read against random reads.
        FifoPtr src1 = MakeFifo(8000, channels, pr[0]);
        FifoPtr src2 = MakeFifo(8000, channels, pr[0]);
        ASSERT_EQ(WriteF32(src1.get(), in, channels, pr[0], 0, frames), 0);
        ASSERT_EQ(WriteF32(src2.get(), in, channels, pr[0], 0, frames), 0);
        int outFrames = static_cast<int>(static_cast<int64_t>(frames - 2) * pr[1] / pr[0]) - 2;
        std::vector<float> a(outFrames * channels), b(outFrames * channels, 9.0f);
        ASSERT_EQ(AFIFO_Read(src1.get(), a.data(), outFrames * channels * 4, pr[1], channels, 32, 0), 0);
        for (int at = 0; at < outFrames;)
        {
            int n = std::min(size(rng), outFrames - at);
            ASSERT_EQ(AFIFO_Read(src2.get(), b.data() + at * channels, n * channels * 4, pr[1], channels, 32, 0), 0);
            at += n;
        }
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0);
        EXPECT_EQ(src1->readIndex, src2->readIndex);
    }
}

// Integer bookkeeping: 10 million frames at 44.1 kHz give exactly floor(n * 160 / 147) at 48 kHz,
// and a reader delivering 10 million frames at 44.1 kHz takes the matching ring frames.
TEST(FifoConvert, NoDriftOverTenMillionFrames)
{
    const int64_t total = 10000000;
    FifoPtr f = MakeFifo(8192, 1, 48000);
    std::vector<float> packet(441, 0.1f);
    Planar drain(1, 1);
    int64_t written = 0, out = 0;
    for (int64_t at = 0; at < total; at += 441)
    {
        ASSERT_EQ(WriteF32(f.get(), packet, 1, 44100, 0, 441), 0);
        int held = Buffered(f.get());
        if (held > 4000)
        {
            drain = Planar(1, held - 1);
            ASSERT_EQ(AFIFO_ReadPlanar(f.get(), &drain.set, 48000, 0), 0);
            out += held - 1;
        }
        written += 441;
    }
    out += Buffered(f.get());
    ASSERT_EQ(written, 10000116); // whole packets
    EXPECT_EQ(out, written * 160 / 147);

    FifoPtr g = MakeFifo(8192, 1, 48000);
    std::vector<float> buffer(441);
    int64_t fed = 0, delivered = 0;
    while (delivered < total)
    {
        while (Buffered(g.get()) < 2000)
        {
            ASSERT_EQ(WriteFrames(g.get(), 480), 0);
            fed += 480;
        }
        ASSERT_EQ(AFIFO_Read(g.get(), buffer.data(), 441 * 4, 44100, 1, 32, 0), 0);
        delivered += 441;
    }
    int64_t taken = fed - Buffered(g.get());
    // Every delivered frame covers 160 ticks of ring frames worth 147 ticks each; the reader
    // stops inside the ring frame that completed its last output frame.
    int64_t ticks = delivered * 160;
    EXPECT_GE(taken * 147, ticks);
    EXPECT_LT((taken - 1) * 147, ticks);
}

// Least-squares fit of a sine: the frequency that leaves the smallest residual, its amplitude
// and the residual's RMS, all in double.
struct SineFit
{
    double frequency, amplitude, residualRms;
};

SineFit FitSine(const std::vector<float>& x, double rate, double guess)
{
    auto fitAt = [&](double f, double* amp) {
        double sxx = 0, syy = 0, sxy = 0, sx = 0, sy = 0, sdx = 0, sdy = 0, sd = 0, n = double(x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            double ph = 2 * kPi * f * double(i) / rate;
            double s = std::sin(ph), c = std::cos(ph);
            sxx += s * s, syy += c * c, sxy += s * c, sx += s, sy += c;
            sdx += x[i] * s, sdy += x[i] * c, sd += x[i];
        }
        // Solve the 3x3 normal equations for a sin + b cos + dc.
        double m[3][4] = {{sxx, sxy, sx, sdx}, {sxy, syy, sy, sdy}, {sx, sy, n, sd}};
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
            {
                double k = m[j][i] / m[i][i];
                for (int c = i; c < 4; ++c)
                    m[j][c] -= k * m[i][c];
            }
        double v[3];
        for (int i = 2; i >= 0; --i)
        {
            double s = m[i][3];
            for (int c = i + 1; c < 3; ++c)
                s -= m[i][c] * v[c];
            v[i] = s / m[i][i];
        }
        double err = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            double ph = 2 * kPi * f * double(i) / rate;
            double e = x[i] - (v[0] * std::sin(ph) + v[1] * std::cos(ph) + v[2]);
            err += e * e;
        }
        *amp = std::hypot(v[0], v[1]);
        return std::sqrt(err / n);
    };
    double lo = guess - 2, hi = guess + 2, amp = 0;
    for (int it = 0; it < 60; ++it) // golden-section search on the residual
    {
        double a = hi - (hi - lo) * 0.618, b = lo + (hi - lo) * 0.618;
        if (fitAt(a, &amp) < fitAt(b, &amp))
            hi = b;
        else
            lo = a;
    }
    double f = (lo + hi) / 2;
    double rms = fitAt(f, &amp);
    return {f, amp, rms};
}

TEST(FifoConvert, SineKeepsFrequencyAndLevelThroughRoundTrip)
{
    const int seconds = 2, inRate = 44100;
    const double level = 0.5;
    std::vector<float> sine(inRate * seconds);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(level * std::sin(2 * kPi * 1000.0 * double(i) / inRate));

    // 44.1k packets of 441 frames into a 48k ring, read out as 48k planar blocks.
    FifoPtr up = MakeFifo(16384, 1, 48000);
    FifoPtr down = MakeFifo(16384, 1, 48000);
    std::vector<float> at48, back;
    std::vector<float> out(441);
    Planar block(1, 480);
    for (size_t at = 0; at + 441 <= sine.size(); at += 441)
    {
        ASSERT_EQ(WriteF32(up.get(), sine, 1, inRate, at, 441), 0);
        while (Buffered(up.get()) > 480)
        {
            ASSERT_EQ(AFIFO_ReadPlanar(up.get(), &block.set, 48000, 0), 0);
            at48.insert(at48.end(), block.samples.begin(), block.samples.end());
            // And back: 48k blocks into a 48k ring, read as 44.1k buffers.
            ASSERT_EQ(AFIFO_WritePlanar(down.get(), &block.set, 48000), 0);
        }
        while (Buffered(down.get()) > 600)
        {
            ASSERT_EQ(AFIFO_Read(down.get(), out.data(), 441 * 4, inRate, 1, 32, 0), 0);
            back.insert(back.end(), out.begin(), out.end());
        }
    }
    // Leave out the start (the readers begin from silence).
    std::vector<float> mid48(at48.begin() + 960, at48.end());
    std::vector<float> midBack(back.begin() + 882, back.end());
    SineFit a = FitSine(mid48, 48000, 1000);
    SineFit b = FitSine(midBack, inRate, 1000);
    double dbA = 20 * std::log10(a.amplitude / level), dbB = 20 * std::log10(b.amplitude / level);
    double resA = 20 * std::log10(a.residualRms / (a.amplitude / std::sqrt(2.0)));
    double resB = 20 * std::log10(b.residualRms / (b.amplitude / std::sqrt(2.0)));
    std::printf("44.1k->48k: %.5f Hz, level %+.4f dB, residual %.1f dB\n", a.frequency, dbA, resA);
    std::printf("and back to 44.1k: %.5f Hz, level %+.4f dB, residual %.1f dB\n", b.frequency, dbB, resB);
    RecordProperty("residual_db_48k", std::to_string(resA));
    RecordProperty("residual_db_back", std::to_string(resB));
    EXPECT_NEAR(a.frequency, 1000.0, 0.01);
    EXPECT_NEAR(b.frequency, 1000.0, 0.01);
    EXPECT_NEAR(dbA, 0.0, 0.1);
    EXPECT_NEAR(dbB, 0.0, 0.1);
    EXPECT_LT(resA, -30.0);
    EXPECT_LT(resB, -30.0);
}

TEST(FifoConvert, DryReadKeepsItsPlaceAndRetriesIdentically)
{
    // The same ring contents read in one go, and read with a run dry in the middle.
    std::vector<float> data(2 * 400);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::sin(0.01f * static_cast<float>(i));
    FifoPtr ref = MakeFifo(1024, 2, 48000);
    FifoPtr dry = MakeFifo(500, 2, 48000);
    ASSERT_EQ(WriteF32(ref.get(), data, 2, 48000, 0, 400), 0);
    ASSERT_EQ(WriteF32(dry.get(), data, 2, 48000, 0, 150), 0);
    std::vector<float> want(2 * 300), got(2 * 300, 5.0f);
    ASSERT_EQ(AFIFO_Read(ref.get(), want.data(), 100 * 8, 44100, 2, 32, 0), 0);
    ASSERT_EQ(AFIFO_Read(dry.get(), got.data(), 100 * 8, 44100, 2, 32, 0), 0);
    int index = dry->readIndex, phase = dry->readPhase;
    // 200 frames at 44.1k need about 218 ring frames: the read runs dry (down branch, float).
    ASSERT_EQ(AFIFO_Read(dry.get(), got.data() + 200, 200 * 8, 44100, 2, 32, 0), -13);
    EXPECT_EQ(dry->readIndex, index);
    EXPECT_EQ(dry->readPhase, phase);
    EXPECT_EQ(dry->refillFlag, 1);
    EXPECT_EQ(dry->underrunCount, 1);
    EXPECT_NE(got[200], 5.0f);        // partly written (flags bit 0 clear)
    EXPECT_EQ(got[2 * 300 - 1], 5.0f); // but not beyond what was converted
    ASSERT_EQ(WriteF32(dry.get(), data, 2, 48000, 150, 250), 0);
    ASSERT_EQ(AFIFO_Read(ref.get(), want.data() + 200, 200 * 8, 44100, 2, 32, 0), 0);
    ASSERT_EQ(AFIFO_Read(dry.get(), got.data() + 200, 200 * 8, 44100, 2, 32, 0), 0);
    EXPECT_EQ(std::memcmp(want.data(), got.data(), 300 * 8), 0);

    // Flags bit 0 clears the whole buffer; the up branch and the 8-bit and 24-bit codes have their own code.
    FifoPtr e = MakeFifo(1024, 1, 44100);
    WriteFrames(e.get(), 10);
    uint8_t bytes[300];
    std::memset(bytes, 7, sizeof bytes);
    EXPECT_EQ(AFIFO_Read(e.get(), bytes, 100, 48000, 1, 8, kFifoClearOnFail | kFifoIgnoreRefill), -12);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[99], 128);
    EXPECT_EQ(bytes[100], 7);
    EXPECT_EQ(AFIFO_Read(e.get(), bytes, 300, 48000, 1, 24, kFifoIgnoreRefill), -16);
    EXPECT_EQ(AFIFO_Read(e.get(), bytes, 300, 48000, 1, 16, kFifoIgnoreRefill), -14);
    EXPECT_EQ(AFIFO_Read(e.get(), bytes, 300, 32000, 1, 8, kFifoIgnoreRefill), -11);
    EXPECT_EQ(AFIFO_Read(e.get(), bytes, 300, 32000, 1, 24, kFifoIgnoreRefill), -15);
    // In the refill state the converting reader compares its estimate of the input it needs.
    WriteFrames(e.get(), 600);
    EXPECT_EQ(AFIFO_Read(e.get(), bytes, 300, 48000, 1, 16, 0), 0); // 150 frames need 138 + 1
    WriteFrames(e.get(), 400);
    e->refillFlag = 1;
    int avail = Buffered(e.get()) - 1;
    std::vector<int16_t> big(avail * 48000 / 44100 + 2);
    EXPECT_EQ(AFIFO_Read(e.get(), big.data(), static_cast<int32_t>(big.size() * 2), 48000, 1, 16, 0), -13);
}

TEST(FifoConvert, ConvertingReaderEightBitForm)
{
    FifoPtr f = MakeFifo(256, 1, 48000);
    WriteFrames(f.get(), 200, -0.5f);
    uint8_t out[40];
    ASSERT_EQ(AFIFO_Read(f.get(), out, sizeof out, 44100, 1, 8, 0), 0);
    EXPECT_EQ(out[5], 64); // trunc(-63.5 + 128), where the plain reader gives trunc(-63.5) + 128 = 65
    ASSERT_EQ(AFIFO_Read(f.get(), out, sizeof out, 48000, 1, 8, 0), 0);
    EXPECT_EQ(out[5], 65);
}

TEST(FifoConvert, WriterRoomAndWorkArea)
{
    FifoPtr f = MakeFifo(200, 1, 48000);
    std::vector<float> in(200, 0.1f);
    // 147 frames at 44.1k estimate 160 + 1; free is 197.
    ASSERT_EQ(WriteF32(f.get(), in, 1, 44100, 0, 147), 0);
    // Now free is 37: 36 frames estimate 39 + 1 > 37.
    EXPECT_EQ(WriteF32(f.get(), in, 1, 44100, 0, 36), -3);
    EXPECT_EQ(f->overflowCount, 1);
    EXPECT_EQ(f->writeIndex, 160);
    EXPECT_EQ(WriteF32(f.get(), in, 1, 44100, 0, 30), 0);
    f->workOffset = 0;
    EXPECT_EQ(WriteF32(f.get(), in, 1, 44100, 0, 1), -1);
    EXPECT_EQ(AFIFO_WriteConvert(f.get(), in.data(), 4, 44100, 1, 12, 0), -1);
    f->workOffset = 240 + f->dataBytes;
    EXPECT_EQ(AFIFO_WriteConvert(f.get(), in.data(), 4, 44100, 1, 12, 0), -2);
    EXPECT_EQ(AFIFO_ReadConvert(f.get(), in.data(), 4, 44100, 1, 12, kFifoIgnoreRefill), -9);
}

// A phase word the converter did not leave there (a shared header, a stray write) restarts the
// conversion: in both branches the write stores no more than the room check allowed, and the
// unread frames beyond it stay as they were.
TEST(FifoConvert, ForeignWriterPhaseStaysWithinTheRoom)
{
    const int kSentinel = 7;
    for (int packetRate : {44100, 32000})
        for (int32_t phase : {INT32_MAX, 1 << 30, 148, 161})
        {
            SCOPED_TRACE(testing::Message() << packetRate << " Hz, phase " << phase);
            FifoPtr f = MakeFifo(400, 1, 48000);
            std::vector<float> in(160, 0.1f);
            ASSERT_EQ(WriteF32(f.get(), in, 1, packetRate, 0, 1), 0); // the rate pair is known now
            float* ring = const_cast<float*>(Ring(f.get()));
            for (int i = 0; i < 400; ++i)
                ring[i] = kSentinel;
            const int start = f->writeIndex;
            f->readIndex = 300; // frames 300..399 and 0..start-1 are unread
            f->writePhase = phase;
            ASSERT_EQ(WriteF32(f.get(), in, 1, packetRate, 0, 147), 0);
            const int written = f->writeIndex - start;
            EXPECT_GE(written, 1);
            EXPECT_LE(written, 147 * 48000 / packetRate + 1);
            for (int i = start; i < f->writeIndex; ++i) // a kept phase meets a carry of another one
                ASSERT_NEAR(ring[i], 0.1f, 0.01f) << i;
            for (int i = 300; i < 400; ++i)
                ASSERT_EQ(ring[i], kSentinel) << i;
            for (int i = 0; i < start; ++i)
                ASSERT_EQ(ring[i], kSentinel) << i;
        }
    // 48 kHz packets into a 44.1 kHz FIFO: the down branch.
    FifoPtr d = MakeFifo(400, 1, 44100);
    std::vector<float> in(160, 0.1f);
    ASSERT_EQ(WriteF32(d.get(), in, 1, 48000, 0, 1), 0);
    d->writePhase = INT32_MAX;
    const int start = d->writeIndex;
    ASSERT_EQ(WriteF32(d.get(), in, 1, 48000, 0, 160), 0);
    EXPECT_LE(d->writeIndex - start, 148);
    for (int i = start; i < d->writeIndex; ++i)
        ASSERT_NEAR(Ring(d.get())[i], 0.1f, 1e-4f) << i;
}

// A change of the packet rate starts the converter afresh: the frames equal those of a new FIFO.
TEST(FifoConvert, RatePairChangeResetsPhaseAndCarry)
{
    std::vector<float> in(2 * 500);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.001f * static_cast<float>(i % 97);
    FifoPtr f = MakeFifo(4096, 2, 48000);
    FifoPtr fresh = MakeFifo(4096, 2, 48000);
    ASSERT_EQ(WriteF32(f.get(), in, 2, 44100, 0, 101), 0); // leaves a phase inside an output frame
    ASSERT_NE(f->writePhase, 0);
    int start = f->writeIndex;
    ASSERT_EQ(WriteF32(f.get(), in, 2, 32000, 0, 300), 0);
    ASSERT_EQ(WriteF32(fresh.get(), in, 2, 32000, 0, 300), 0);
    EXPECT_EQ(f->writeIndex - start, fresh->writeIndex);
    EXPECT_EQ(std::memcmp(Ring(f.get()) + start * 2, Ring(fresh.get()), fresh->writeIndex * 8), 0);

    FifoPtr g = MakeFifo(4096, 2, 48000);
    FifoPtr g2 = MakeFifo(4096, 2, 48000);
    ASSERT_EQ(WriteF32(g.get(), in, 2, 48000, 0, 500), 0);
    ASSERT_EQ(WriteF32(g2.get(), in, 2, 48000, 0, 500), 0);
    std::vector<float> a(2 * 77), b(2 * 77);
    ASSERT_EQ(AFIFO_Read(g.get(), a.data(), 77 * 8, 44100, 2, 32, 0), 0);
    ASSERT_NE(g->readPhase, 0);
    // g2 reads the same ring frames plainly, then both read at 32 kHz.
    int taken = g->readIndex;
    std::vector<float> skip(2 * taken);
    ASSERT_EQ(AFIFO_Read(g2.get(), skip.data(), taken * 8, 48000, 2, 32, 0), 0);
    ASSERT_EQ(AFIFO_Read(g.get(), a.data(), 77 * 8, 32000, 2, 32, 0), 0);
    ASSERT_EQ(AFIFO_Read(g2.get(), b.data(), 77 * 8, 32000, 2, 32, 0), 0);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0);
}

} // namespace
