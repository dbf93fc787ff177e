// The ring's edges and the sample formats in both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>
#include <cstring>

#include "engine/fifo/fifo_ring.h"
#include "engine/fifo/sample_format.h"
#include "engine/fifo/fifo_helpers.h"

namespace {

// One row of the edge table. Edges builds a new FIFO of the given capacity for each row, hands it
// to run and compares what run returns with expected. That value is a status code in some rows and
// a state, such as a length, an index or a buffered count, in others, so expected only makes sense
// next to the lambda's return.
struct EdgeCase
{
    // Shown through SCOPED_TRACE, so a failure inside the lambda or a helper still names its row.
    const char* name;
    int frames; // capacity of a 2-channel 48 kHz FIFO
    std::function<int(AudioFifo*)> run;
    int expected;
};

// The buffered argument is the count the ring reports as available, not the count written. One
// written frame is held back from readers, so 500 available needs 501 written.
int Refill1000(AudioFifo* f, int buffered, int request)
{
    // Put the ring into the refill state with a failed read, then fill it.
    Planar one(2, 1);
    // Reading one frame from an empty ring must fail. That failure sets refillFlag, and the next
    // read then has to meet the refill threshold.
    AFIFO_ReadPlanar(f, &one.set, 48000, 0);
    EXPECT_EQ(f->refillFlag, 1);
    WriteFrames(f, buffered + 1);
    Planar p(2, request);
    // For a length of 1000 the threshold lies at 500. With 499 available any request waits with
    // -12. From 500 on, the request must still be smaller than what is available: 500 of 500 gives
    // -13, 499 of 500 succeeds and ends the refill state.
    return AFIFO_ReadPlanar(f, &p.set, 48000, 0);
}

// Rows do not depend on each other, since no ring outlives its row. A lambda may carry extra
// EXPECT checks on the header, and its return value stays the main one.
const EdgeCase kEdges[] = {
    {"capacity accepts N-4", 100, [](AudioFifo* f) { return WriteFrames(f, 96); }, 0},
    {"capacity refuses N-3", 100,
     [](AudioFifo* f) {
         // An empty ring of 100 has 97 free frames, because 3 are kept back, and a block must be
         // smaller than the free count. So 96 fits and 97 does not. A refused block counts as one
         // overflow and leaves writeIndex where it was.
         int r = WriteFrames(f, 97);
         EXPECT_EQ(f->overflowCount, 1);
         EXPECT_EQ(f->writeIndex, 0);
         return r;
     },
     -6},
    {"k written, k-1 read", 100,
     [](AudioFifo* f) {
         WriteFrames(f, 10);
         // Nine is the most that can be read from 10 buffered frames, because a read must leave at
         // least one behind.
         Planar p(2, 9);
         return AFIFO_ReadPlanar(f, &p.set, 48000, 0);
     },
     0},
    {"k written, k read planar", 100,
     [](AudioFifo* f) {
         WriteFrames(f, 10);
         Planar p(2, 10, 7.0f);
         // One frame too many fails the whole read: nothing is delivered in part, readIndex stays,
         // the underrun is counted and the refill state begins.
         int r = AFIFO_ReadPlanar(f, &p.set, 48000, 0);
         EXPECT_EQ(f->refillFlag, 1);
         EXPECT_EQ(f->underrunCount, 1);
         EXPECT_EQ(p.at(1, 9), 0.0f); // a failed copy read delivers silence
         EXPECT_EQ(f->readIndex, 0);
         return r;
     },
     -10},
    {"k written, k read interleaved float32", 100,
     [](AudioFifo* f) {
         WriteFrames(f, 10);
         float buf[20];
         // The 80 bytes hold 10 stereo float frames, the same shortage as in the planar row above.
         // The interleaved reader reports it as -6 where the planar one reports -10, so callers
         // can't share one table of codes.
         int r = AFIFO_Read(f, buf, sizeof buf, 48000, 2, 32, 0);
         EXPECT_EQ(f->refillFlag, 1);
         return r;
     },
     -6},
    {"refill: 499 available", 1000, [](AudioFifo* f) { return Refill1000(f, 499, 10); }, -12},
    {"refill: 500 available, request 500", 1000, [](AudioFifo* f) { return Refill1000(f, 500, 500); }, -13},
    {"refill: 500 available, request 499", 1000,
     [](AudioFifo* f) {
         int r = Refill1000(f, 500, 499);
         EXPECT_EQ(f->refillFlag, 0);
         return r;
     },
     0},
    {"refill: interleaved waits are not counted", 1000,
     [](AudioFifo* f) {
         // Setting the flag by hand skips the failed read that normally sets it, so underrunCount
         // starts at 0 and any count seen below would come from the wait itself.
         f->refillFlag = 1;
         WriteFrames(f, 100);
         float buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
         // 100 frames are too few for a ring of 1000 in the refill state, so the read waits with
         // -12. kFifoClearOnFail asks for the buffer to be zeroed, which the last sample, buf[7],
         // shows.
         int r = AFIFO_Read(f, buf, sizeof buf, 48000, 2, 32, kFifoClearOnFail);
         EXPECT_EQ(f->underrunCount, 0);
         EXPECT_EQ(buf[7], 0.0f);
         return r;
     },
     -12},
    {"ignore-refill flag reads while refilling", 100,
     [](AudioFifo* f) {
         f->refillFlag = 1;
         WriteFrames(f, 10);
         Planar p(2, 5);
         // Without the flag, 10 frames in a refilling ring of 100 would be held back. The flag
         // skips that wait but not the rule that the request must be smaller than what is
         // buffered.
         return AFIFO_ReadPlanar(f, &p.set, 48000, kFifoIgnoreRefill);
     },
     0},
    {"ignore-refill flag still sets the state on failure", 100,
     [](AudioFifo* f) {
         WriteFrames(f, 3);
         Planar p(2, 5);
         // The flag only lets a read pass the refill state. A shortage, here 5 wanted of 3
         // buffered, still switches the state on for later reads without the flag.
         int r = AFIFO_ReadPlanar(f, &p.set, 48000, kFifoIgnoreRefill);
         EXPECT_EQ(f->refillFlag, 1);
         return r;
     },
     -10},
    {"add mode: failed read leaves the destination", 100,
     [](AudioFifo* f) {
         Planar p(2, 5, 0.5f);
         // The ring is empty. In add mode the destination already holds a mix, so writing silence
         // on failure would destroy it; the 0.5 must survive.
         int r = AFIFO_ReadPlanar(f, &p.set, 48000, kFifoReadAdd);
         EXPECT_EQ(p.at(0, 4), 0.5f);
         return r;
     },
     -10},
    {"add mode adds", 100,
     [](AudioFifo* f) {
         WriteFrames(f, 10, 0.25f);
         Planar p(2, 5, 0.5f);
         int r = AFIFO_ReadPlanar(f, &p.set, 48000, kFifoReadAdd);
         EXPECT_EQ(p.at(1, 4), 0.75f);
         return r;
     },
     0},
    {"wantedFrames 10 gives length 48", 100,
     [](AudioFifo* f) {
         // wantedFrames is only a request. The next write turns it into length, raising values
         // under 48 to 48 and limiting them to the capacity.
         f->wantedFrames = 10;
         WriteFrames(f, 1);
         return f->length;
     },
     48},
    {"wantedFrames above capacity gives capacity", 100,
     [](AudioFifo* f) {
         // Going to 50 first makes the second request change length. A new ring already has length
         // 100, so asking for 5000 at once would prove nothing.
         f->wantedFrames = 50;
         WriteFrames(f, 1);
         f->wantedFrames = 5000;
         WriteFrames(f, 1);
         return f->length;
     },
     100},
    {"wantedFrames below 48 on a ring of 40 stays inside it", 40,
     [](AudioFifo* f) {
         // The two limits collide here: the minimum of 48 is larger than the capacity of 40. The
         // capacity must win, or indexes would run past the sample area.
         f->wantedFrames = 10;
         WriteFrames(f, 1);
         return f->length;
     },
     40},
    {"HasRoom at length 1000, free 332", 1000,
     [](AudioFifo* f) {
         // The boundary of HasRoom lies between this row and the next: 332 free frames are enough
         // at length 1000, and one more buffered frame, leaving 331, is not.
         WriteFrames(f, 665); // d = 1000 - 665 = 335, free 332
         return AFIFO_HasRoom(f);
     },
     0},
    {"HasRoom at length 1000, free 331", 1000, [](AudioFifo* f) { return WriteFrames(f, 666), AFIFO_HasRoom(f); },
     -1},
    {"DropBacklog leaves 2 of 10", 100, [](AudioFifo* f) { return WriteFrames(f, 10), AFIFO_DropBacklog(f), Buffered(f); },
     2},
    {"DropBacklog leaves 2 of 2", 100, [](AudioFifo* f) { return WriteFrames(f, 2), AFIFO_DropBacklog(f), Buffered(f); },
     2},
    {"DropBacklog leaves 1 of 1", 100, [](AudioFifo* f) { return WriteFrames(f, 1), AFIFO_DropBacklog(f), Buffered(f); },
     1},
    {"DropBacklog on empty", 100, [](AudioFifo* f) { return AFIFO_DropBacklog(f), Buffered(f); }, 0},
    {"planar rate mismatch", 100,
     [](AudioFifo* f) {
         Planar p(2, 4);
         return AFIFO_WritePlanar(f, &p.set, 44100);
     },
     -4},
    {"planar empty set", 100,
     [](AudioFifo* f) {
         Planar p(2, 0);
         return AFIFO_WritePlanar(f, &p.set, 48000);
     },
     -2},
    {"no sample area", 100,
     [](AudioFifo* f) {
         // An offset of 0 means that there is no sample area. HasRoom, the interleaved read and
         // the write must each notice this before they compute an address from it.
         f->dataOffset = 0;
         float buf[4] = {};
         EXPECT_EQ(AFIFO_HasRoom(f), -1);
         EXPECT_EQ(AFIFO_Read(f, buf, sizeof buf, 48000, 2, 32, 0), -1);
         return WriteFrames(f, 4);
     },
     -1},
    {"write wraps at the ring's end", 100,
     [](AudioFifo* f) {
         // Writing 90 and reading 89 puts readIndex at 89 and writeIndex at 90 with one frame left
         // over. The next 20 frames then go to 90..99 and 0..9, which leaves writeIndex at 10.
         WriteFrames(f, 90, 0.1f);
         Planar p(2, 89);
         EXPECT_EQ(AFIFO_ReadPlanar(f, &p.set, 48000, 0), 0);
         Planar q(2, 20);
         for (int i = 0; i < 20; ++i)
             q.at(0, i) = q.at(1, i) = static_cast<float>(i);
         EXPECT_EQ(AFIFO_WritePlanar(f, &q.set, 48000), 0);
         Planar out(2, 20);
         EXPECT_EQ(AFIFO_ReadPlanar(f, &out.set, 48000, 0), 0);
         // The read starts with the leftover 0.1 frame, so the ramp is shifted by one: out frame
         // 19 holds ramp value 18, and value 19 is the frame held back.
         EXPECT_EQ(out.at(1, 0), 0.1f);
         EXPECT_EQ(out.at(1, 19), 18.0f);
         return f->writeIndex;
     },
     10},
};

TEST(FifoRing, Edges)
{
    for (const EdgeCase& c : kEdges)
    {
        SCOPED_TRACE(c.name);
        FifoPtr f = MakeFifo(c.frames, 2, 48000);
        // ASSERT rather than EXPECT, because run would otherwise be called with a null FIFO.
        ASSERT_TRUE(f);
        EXPECT_EQ(c.run(f.get()), c.expected);
    }
}

TEST(FifoRing, CreateLayoutAndReset)
{
    FifoPtr f = MakeFifo(512, 8, 44100);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->dataOffset, 240);
    // Samples take 4 bytes each: 512 * 8 * 4 = 16384. The work area is twice that and starts right
    // behind the samples, at 240 + 16384 = 16624.
    EXPECT_EQ(f->dataBytes, 512 * 8 * 4);
    EXPECT_EQ(f->workBytes, 2 * f->dataBytes);
    EXPECT_EQ(f->workOffset, 240 + f->dataBytes);
    EXPECT_EQ(f->ownedFlag, 1);
    EXPECT_EQ(f->length, 512);
    EXPECT_EQ(f->wantedRate, 44100);
    // Dirties indexes, flags and conversion state so that the reset has something to clear. The
    // length is configuration and must survive it.
    WriteFrames(f.get(), 100);
    f->refillFlag = 1;
    f->writePhase = 7;
    f->readCarry[3] = 1.0f;
    AFIFO_Reset(f.get());
    EXPECT_EQ(f->writeIndex, 0);
    EXPECT_EQ(f->refillFlag, 0);
    EXPECT_EQ(f->writePhase, 0);
    EXPECT_EQ(f->readCarry[3], 0.0f);
    EXPECT_EQ(f->length, 512);
    // Creation reports bad arguments as a null pointer, not as a code. Zero frames and a ninth
    // channel are both refused.
    EXPECT_EQ(AFIFO_Create(0, 2, 48000), nullptr);
    EXPECT_EQ(AFIFO_Create(16, 9, 48000), nullptr);
}

TEST(FifoRing, UnsetRateStoresAnyRate)
{
    // With rate 0 the FIFO has no rate of its own, so the interleaved calls take 44100 in and
    // 96000 out without converting: ten samples go in and eight come out.
    FifoPtr f = MakeFifo(100, 1, 0);
    int16_t in[10] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    EXPECT_EQ(AFIFO_Write(f.get(), in, sizeof in, 44100, 1, 16, 0), 0);
    int16_t out[8] = {};
    EXPECT_EQ(AFIFO_Read(f.get(), out, sizeof out, 96000, 1, 16, 0), 0);
    // 100 / 32768 * 32767 truncates to 99: the two scale factors differ by one step.
    EXPECT_EQ(out[0], 99);
    Planar p(1, 1);
    // The planar call compares rates strictly even here: 48000 does not match the unset rate, and
    // only 0 does.
    EXPECT_EQ(AFIFO_ReadPlanar(f.get(), &p.set, 48000, 0), -4);
    EXPECT_EQ(AFIFO_ReadPlanar(f.get(), &p.set, 0, 0), 0);
}

// Format arguments, decoding into float and encoding out of float.
struct DecodeCase
{
    // Either a small index or a format code, as the callers may pass both. SMP_FormatCode maps
    // them to one code: 0 and 8 both mean 8-bit, 1 and 16 both mean 16-bit.
    int format;
    // The sample as it lies in memory, lowest byte first. Only the first SMP_SampleBytes bytes are
    // used.
    uint8_t bytes[8];
    float expected;
};

// The expected floats are exact, so the test can compare with EXPECT_EQ. Integers are divided by a
// power of two: 0x7FFF becomes 32767 / 32768, and only the lowest code reaches full scale, at -1.
const DecodeCase kDecode[] = {
    {0, {0}, -1.0f},                          // 8-bit 0
    {8, {128}, 0.0f},                         // 8-bit silence
    {8, {255}, 127.0f / 128.0f},
    {1, {0x00, 0x80}, -1.0f},                 // 16-bit 0x8000
    {16, {0xFF, 0x7F}, 32767.0f / 32768.0f},
    {2, {0x00, 0x00, 0x80}, -1.0f},           // 24-bit sign extension
    {24, {0x00, 0x00, 0x40}, 0.5f},
    {3, {0x00, 0x00, 0x00, 0x40}, 0.5f},      // 32-bit 0x40000000
    {3, {0x00, 0x00, 0x00, 0x80}, -1.0f},
    {4, {0x00, 0x00, 0x40, 0x3F}, 0.75f},     // float32 as index 4
    {32, {0x00, 0x00, 0x40, 0xBF}, -0.75f},   // and as code 32
    {5, {0, 0, 0, 0, 0, 0, 0xE8, 0x3F}, 0.75f}, // float64
};

TEST(FifoFormats, DecodeEveryFormat)
{
    for (const DecodeCase& c : kDecode)
    {
        SCOPED_TRACE(c.format);
        FifoPtr f = MakeFifo(16, 1, 48000);
        int size = SMP_SampleBytes(SMP_FormatCode(c.format));
        uint8_t packet[16];
        // The sample is packed twice because a lone frame could never be read back. Two float64
        // samples fill the 16 bytes of packet exactly.
        std::memcpy(packet, c.bytes, size);
        std::memcpy(packet + size, c.bytes, size);
        ASSERT_EQ(AFIFO_Write(f.get(), packet, 2 * size, 48000, 1, c.format, 0), 0);
        Planar p(1, 1);
        ASSERT_EQ(AFIFO_ReadPlanar(f.get(), &p.set, 48000, 0), 0);
        EXPECT_EQ(p.at(0, 0), c.expected);
    }
}

struct EncodeCase
{
    int format;
    float sample;
    int64_t expected; // the stored integer (8-bit: the byte), or the float bits for float codes
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Encoding multiplies by the highest positive code, so -1.0 gives -32767 and not -32768, then
// truncates toward zero: 0.5 * 32767 = 16383.5 becomes 16383. The 32-bit rows need more than float
// precision, since a float product would round 0.5 * 2147483647 up to 1073741824. Out-of-range
// samples saturate and NaN becomes 0.
const EncodeCase kEncode[] = {
    {8, 0.5f, 191},    // trunc(63.5) + 128
    {8, -0.5f, 65},    // trunc(-63.5) + 128
    {8, 1.0f, 255},
    {8, -1.0f, 1},
    {8, 1.5f, 255},    // saturates instead of wrapping to 62
    {16, 1.0f, 32767},
    {16, -1.0f, -32767},
    {16, 0.5f, 16383},
    {16, 1.01f, 32767}, // not -32439
    {16, -4.0f, -32767},
    {16, kNaN, 0},
    {24, 1.0f, 8388607},
    {24, -0.25f, -2097151},
    {24, 2.0f, 8388607},
    {3, 1.0f, 2147483647},
    {3, -1.0f, -2147483647},
    {3, 0.5f, 1073741823},
    {3, 1.5f, 2147483647}, // not INT32_MIN
    {0, 0.0f, 128},
    {1, -0.5f, -16383},
    {2, 0.5f, 4194303},
};

// Rebuilds the integer from its bytes, lowest first, independently of the encoder. It expects a
// code already mapped by SMP_FormatCode, not an index; codes other than the four integer ones give
// 0.
int64_t StoredValue(const uint8_t* p, int code)
{
    switch (code)
    {
    case 8: return p[0];
    // The cast supplies the sign: bytes 0x01 0x80 form 32769, which becomes -32767.
    case 16: return static_cast<int16_t>(p[0] | (p[1] << 8));
    case 24: return SMP_LoadS24(p);
    // The top byte is widened to uint32_t first, because shifting a promoted int of 0x80 or more
    // by 24 would run into its sign bit.
    case 3: return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    default: return 0;
    }
}

TEST(FifoFormats, EncodeEveryFormatClampedAndTruncated)
{
    for (const EncodeCase& c : kEncode)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " sample " << c.sample);
        FifoPtr f = MakeFifo(16, 1, 48000);
        Planar p(1, 2, c.sample);
        ASSERT_EQ(AFIFO_WritePlanar(f.get(), &p.set, 48000), 0);
        uint8_t out[8] = {};
        // The size covers exactly one of the two frames written, which leaves the one that must
        // stay in the ring.
        ASSERT_EQ(AFIFO_Read(f.get(), out, SMP_SampleBytes(SMP_FormatCode(c.format)), 48000, 1, c.format, 0), 0);
        EXPECT_EQ(StoredValue(out, SMP_FormatCode(c.format)), c.expected);
    }
}

TEST(FifoFormats, FloatFormatsPassAsTheyAre)
{
    FifoPtr f = MakeFifo(16, 1, 48000);
    // 1.75 lies above full scale on purpose: integer formats would limit it, float formats must
    // not. Three frames allow two single-frame reads.
    Planar p(1, 3, 1.75f);
    ASSERT_EQ(AFIFO_WritePlanar(f.get(), &p.set, 48000), 0);
    float f32 = 0;
    double f64 = 0;
    ASSERT_EQ(AFIFO_Read(f.get(), &f32, 4, 48000, 1, 4, 0), 0);
    ASSERT_EQ(AFIFO_Read(f.get(), &f64, 8, 48000, 1, 5, 0), 0);
    EXPECT_EQ(f32, 1.75f);
    EXPECT_EQ(f64, 1.75);
}

TEST(FifoFormats, UnknownFormatsAndArguments)
{
    FifoPtr f = MakeFifo(64, 2, 48000);
    uint8_t buf[16] = {};
    EXPECT_EQ(AFIFO_Write(f.get(), buf, 16, 48000, 2, 6, 0), -9);
    EXPECT_EQ(AFIFO_Write(f.get(), buf, 16, 48000, 2, 7, 0), -9);
    EXPECT_EQ(AFIFO_Write(f.get(), buf, 16, 48000, 2, 12, 0), -9);
    EXPECT_EQ(AFIFO_Write(f.get(), buf, 0, 48000, 2, 16, 0), -2);
    EXPECT_EQ(AFIFO_Write(f.get(), buf, 16, 48000, 0, 16, 0), -3);
    // 999 and 1000001 lie just outside the accepted rates, and each side has its own code.
    EXPECT_EQ(AFIFO_Write(f.get(), buf, 16, 999, 2, 16, 0), -4);
    EXPECT_EQ(AFIFO_Write(f.get(), buf, 16, 1000001, 2, 16, 0), -5);
    // Gives the reads enough frames, so that their errors come from the arguments and not from a
    // shortage.
    WriteFrames(f.get(), 10);
    EXPECT_EQ(AFIFO_Read(f.get(), buf, 16, 48000, 2, 6, 0), -9);
    EXPECT_EQ(AFIFO_Read(f.get(), buf, 0, 48000, 2, 16, 0), -2);
    // No room: the code depends on the format.
    FifoPtr g = MakeFifo(8, 1, 48000);
    uint8_t big[64] = {};
    // All three packets hold 5 frames, and an empty ring of 8 has 8 - 3 = 5 free, one too few. The
    // 8-bit code -5 is also the one for a rate that is too high, so a code must be read together
    // with the arguments.
    EXPECT_EQ(AFIFO_Write(g.get(), big, 5, 48000, 1, 8, 0), -5);
    EXPECT_EQ(AFIFO_Write(g.get(), big, 15, 48000, 1, 24, 0), -7);
    EXPECT_EQ(AFIFO_Write(g.get(), big, 10, 48000, 1, 16, 0), -6);
    EXPECT_EQ(g->overflowCount, 3);
}

TEST(FifoFormats, ChannelsPartialFramesAndZeroFill)
{
    FifoPtr f = MakeFifo(64, 8, 48000);
    // Mark the ring so that kept channels are visible.
    Planar mark(8, 4, 0.5f);
    AFIFO_WritePlanar(f.get(), &mark.set, 48000);
    Planar drain(8, 3);
    AFIFO_ReadPlanar(f.get(), &drain.set, 48000, 0);
    AFIFO_Reset(f.get());
    WriteFrames(f.get(), 8, 0.5f);
    AFIFO_Reset(f.get()); // reset clears samples too
    // Seven values are 14 bytes, or three whole stereo frames of 4 bytes and a half one.
    int16_t stereo[3 * 2 + 1] = {16384, -16384, 16384, -16384, 16384, -16384, 99};
    // The last argument turns zeroFill on, so the six channels that the stereo packet lacks are
    // written as zeros.
    ASSERT_EQ(AFIFO_Write(f.get(), stereo, sizeof stereo, 48000, 2, 16, 1), 0);
    EXPECT_EQ(f->writeIndex, 3); // the trailing half frame is lost
    Planar p(8, 2, 9.0f);
    ASSERT_EQ(AFIFO_ReadPlanar(f.get(), &p.set, 48000, 0), 0);
    EXPECT_EQ(p.at(0, 1), 0.5f);
    EXPECT_EQ(p.at(1, 1), -0.5f);
    for (int c = 2; c < 8; ++c)
        EXPECT_EQ(p.at(c, 0), 0.0f);

    // Without zeroFill the other channels keep what they held.
    FifoPtr g = MakeFifo(64, 4, 48000);
    WriteFrames(g.get(), 60, 0.25f);
    Planar all(4, 59);
    AFIFO_ReadPlanar(g.get(), &all.set, 48000, 0);
    // The ring now restarts at frame 60 of 64: the next frames reuse marked frames 60.., 0..
    int16_t mono[4] = {8192, 8192, 8192, 8192};
    ASSERT_EQ(AFIFO_Write(g.get(), mono, sizeof mono, 48000, 1, 16, 0), 0);
    // Reads ring frames 59 to 61: the 0.25 frame left over, then two from the mono packet, whose
    // 8192 decodes to 8192 / 32768 = 0.25. Channel 3 of frame 61 has never been written and is
    // still zero.
    Planar q(4, 3);
    ASSERT_EQ(AFIFO_ReadPlanar(g.get(), &q.set, 48000, 0), 0);
    EXPECT_EQ(q.at(0, 1), 0.25f); // the last frame written before
    EXPECT_EQ(q.at(0, 2), 0.25f);
    EXPECT_EQ(q.at(3, 2), 0.0f);  // frame 0 of the ring: never written
    // A 10-channel packet keeps its first 8 channels.
    FifoPtr h = MakeFifo(64, 8, 48000);
    float wide[2 * 10];
    // Each channel gets its own value, channel / 16, so a wrong stride through the 10-channel
    // packet would show up as another channel's value.
    for (int i = 0; i < 20; ++i)
        wide[i] = static_cast<float>(i % 10) / 16.0f;
    ASSERT_EQ(AFIFO_Write(h.get(), wide, sizeof wide, 48000, 10, 32, 0), 0);
    Planar r(8, 1);
    ASSERT_EQ(AFIFO_ReadPlanar(h.get(), &r.set, 48000, 0), 0);
    EXPECT_EQ(r.at(7, 0), 7.0f / 16.0f);
    // Reading fewer buffer channels than the FIFO holds leaves the rest of the buffer alone.
    float narrow[2 * 10];
    for (float& x : narrow)
        x = -3.0f;
    WriteFrames(h.get(), 4, 0.125f);
    ASSERT_EQ(AFIFO_Read(h.get(), narrow, sizeof narrow, 48000, 10, 32, 0), 0);
    // Row 0 of the buffer is the wide frame left over from before, so the checks look at row 1,
    // the first 0.125 frame. Channel 7 is the last one the FIFO holds; channel 8 keeps its -3.
    EXPECT_EQ(narrow[10 + 7], 0.125f);
    EXPECT_EQ(narrow[10 + 8], -3.0f);
}

TEST(FifoFixed, RoundTripAndRateRules)
{
    FifoPtr f = MakeFifo(64, 2, 48000);
    Planar p(2, 4);
    const float values[4] = {0.5f, -0.3f, 1.0f, 3.0f};
    for (int i = 0; i < 4; ++i)
        p.at(0, i) = p.at(1, i) = values[i];
    ASSERT_EQ(AFIFO_WriteFixed(f.get(), &p.set, 48000), 0);
    // Looks at the stored words directly. Full scale is 262144, and frames are interleaved: with
    // two channels raw[2] is frame 1 and raw[6] is frame 3, both on the left.
    const int32_t* raw = reinterpret_cast<const int32_t*>(reinterpret_cast<uint8_t*>(f.get()) + f->dataOffset);
    EXPECT_EQ(raw[0], 131072);
    EXPECT_EQ(raw[2], static_cast<int32_t>(-0.3f * 262144.0f));
    EXPECT_EQ(raw[6], 262144); // 3.0 is limited to full scale
    float block[3 * 3] = {0.25f, -0.25f, 9.0f, 0.25f, -0.25f, 9.0f, 0.25f, -0.25f, 9.0f};
    // 44100 is a permitted rate that differs from the FIFO's, hence -2. The next two also differ
    // but get -4 and -5, so the range is checked before the match.
    EXPECT_EQ(AFIFO_WriteFixedInterleaved(f.get(), block, 44100, 3, 3), -2);
    EXPECT_EQ(AFIFO_WriteFixedInterleaved(f.get(), block, 7999, 3, 3), -4);
    EXPECT_EQ(AFIFO_WriteFixedInterleaved(f.get(), block, 200001, 3, 3), -5);
    EXPECT_EQ(AFIFO_WriteFixedInterleaved(f.get(), nullptr, 48000, 3, 3), -2);
    // The block has three channels and the FIFO two, so the 9.0 in each frame is dropped.
    ASSERT_EQ(AFIFO_WriteFixedInterleaved(f.get(), block, 48000, 3, 3), 0);
    // Four planar and three interleaved frames make seven, so six is the most that can be read.
    // The one left over is why the same read fails with -10 at the end.
    Planar out(2, 6);
    ASSERT_EQ(AFIFO_ReadFixed(f.get(), &out.set, 48000), 0);
    EXPECT_FLOAT_EQ(out.at(0, 0), 0.5f);
    // -0.3 * 262144 = -78643.2 is cut to -78643, so the error stays below one step.
    EXPECT_NEAR(out.at(1, 1), -0.3f, 1.0f / 262144.0f);
    EXPECT_EQ(out.at(0, 3), 1.0f);
    EXPECT_EQ(out.at(1, 5), -0.25f);
    EXPECT_EQ(AFIFO_ReadFixed(f.get(), &out.set, 48000), -10);
}

TEST(FifoShared, ForeignHeaderIsChecked)
{
    // A ring laid out by another party inside a shared region.
    const int frames = 256, channels = 8;
    size_t region = 240 + frames * channels * 4;
    std::vector<uint8_t> memory(region + 64);
    auto* f = reinterpret_cast<AudioFifo*>(memory.data());
    // Lays out a valid header again. It has to run before each spoiled field, or the damage from
    // one case would decide the result of the next.
    auto good = [&] {
        std::memset(f, 0, sizeof *f);
        f->wantedFrames = f->maxFrames = f->length = frames;
        f->channels = channels;
        f->dataOffset = 240;
        f->dataBytes = frames * channels * 4;
        f->rate = f->wantedRate = 48000;
    };
    good();
    EXPECT_EQ(AFIFO_CheckShared(f, region), 0);
    EXPECT_EQ(AFIFO_CheckShared(f, region - 1), -5);
    struct Bad
    {
        const char* name;
        std::function<void()> spoil;
        int expected;
    };
    // Each failure has its own code and the first one found is returned. Setting channels to 0
    // also makes the data size wrong, yet gives -2, so the channel count is checked before the
    // sizes. Code changes must keep this order.
    const Bad bad[] = {
        {"channels 0", [&] { f->channels = 0; }, -2},
        {"channels 9", [&] { f->channels = 9; }, -2},
        {"capacity 40", [&] { f->maxFrames = 40; }, -3},
        {"data bytes short", [&] { f->dataBytes -= 4; }, -4},
        {"data offset inside header", [&] { f->dataOffset = 100; }, -5},
        {"data past region", [&] { f->dataOffset = 300; }, -5},
        {"work area past region", [&] { f->workOffset = 240; f->workBytes = 2 * f->dataBytes; }, -6},
        {"length above capacity", [&] { f->length = frames + 1; }, -7},
        {"index outside length", [&] { f->readIndex = frames; }, -8},
    };
    for (const Bad& b : bad)
    {
        SCOPED_TRACE(b.name);
        good();
        b.spoil();
        EXPECT_EQ(AFIFO_CheckShared(f, region), b.expected);
    }
    // Samples are words: an area that does not start on one is refused, even with room for it.
    good();
    // The 8 spare bytes leave room for the shifted area, so only its alignment can cause the
    // refusal. Offset 244 passes, so a multiple of 4 is enough.
    f->dataOffset = 241;
    EXPECT_EQ(AFIFO_CheckShared(f, region + 8), -5);
    f->dataOffset = 244;
    EXPECT_EQ(AFIFO_CheckShared(f, region + 8), 0);
    good();
    // The region size passed below ends exactly where the work area does, which again leaves the
    // odd start as the only reason for -6.
    f->workOffset = 240 + f->dataBytes + 2;
    f->workBytes = 2 * f->dataBytes;
    EXPECT_EQ(AFIFO_CheckShared(f, region + 2 + 2 * f->dataBytes), -6);
    f->workOffset += 2;
    EXPECT_EQ(AFIFO_CheckShared(f, region + 4 + 2 * f->dataBytes), 0);
    // Even unchecked, a header whose sizes disagree is refused rather than read past.
    good();
    f->dataBytes = 16;
    Planar p(8, 4);
    EXPECT_EQ(AFIFO_WriteFixed(f, &p.set, 48000), -1);
    good();
    // Both words claim far more frames than the area holds. The write limits length to the
    // capacity before using it, so the block goes in and length ends at 256.
    f->length = 1 << 30;
    f->wantedFrames = 1 << 30;
    EXPECT_EQ(AFIFO_WriteFixed(f, &p.set, 48000), 0);
    EXPECT_EQ(f->length, frames);
}

TEST(FifoRing, CountersWrapInsteadOfOverflowing)
{
    FifoPtr f = MakeFifo(100, 2, 48000);
    // The next increment would be signed overflow in plain int arithmetic. Both counters must
    // instead step from INT32_MAX to INT32_MIN, so a reader should compare differences, not sizes.
    f->overflowCount = INT32_MAX;
    f->underrunCount = INT32_MAX;
    EXPECT_EQ(WriteFrames(f.get(), 97), -6);
    Planar p(2, 10);
    EXPECT_EQ(AFIFO_ReadPlanar(f.get(), &p.set, 48000, 0), -10);
    EXPECT_EQ(AFIFO_OverflowCount(f.get()), INT32_MIN);
    EXPECT_EQ(AFIFO_UnderrunCount(f.get()), INT32_MIN);
}

TEST(FifoShared, ForeignIndexChangedAfterTheCheck)
{
    // The other party moves its index outside the ring after the open-time check: a block
    // longer than the ring must be refused, not written or read past the sample area.
    const int frames = 64, channels = 2;
    const size_t region = 240 + frames * channels * 4;
    auto memory = std::make_unique<uint8_t[]>(region);
    auto* f = reinterpret_cast<AudioFifo*>(memory.get());
    std::memset(memory.get(), 0, region);
    f->wantedFrames = f->maxFrames = f->length = frames;
    f->channels = channels;
    f->dataOffset = 240;
    f->dataBytes = frames * channels * 4;
    f->rate = f->wantedRate = 48000;
    ASSERT_EQ(AFIFO_CheckShared(f, region), 0);
    // Four times the ring's length, so that no correct fill level could ever accept or supply this
    // block.
    Planar p(channels, 4 * frames, 0.5f);
    // The first index past the end, a very large one, and two negative ones, which a test against
    // the upper bound alone would let through.
    for (int32_t bad : {frames, 1 << 30, -1, INT32_MIN})
    {
        SCOPED_TRACE(bad);
        f->writeIndex = 0;
        f->readIndex = bad;
        EXPECT_EQ(AFIFO_WriteFixed(f, &p.set, 48000), -6);
        EXPECT_EQ(f->writeIndex, 0);
        f->readIndex = 0;
        f->writeIndex = bad;
        // The failed read sets this flag. Left on, it could make the next pass report a refill
        // wait instead of the shortage.
        f->refillFlag = 0;
        EXPECT_EQ(AFIFO_ReadFixed(f, &p.set, 48000), -10);
        EXPECT_EQ(f->readIndex, 0);
        EXPECT_EQ(AFIFO_DropBacklog(f), 0);
        EXPECT_EQ(f->readIndex, 0);
    }
}

// Once attached, a shared ring is used through the geometry it was checked with: whatever the
// other party writes into the header's size and offset words afterwards, blocks go into and
// come out of the sample area that was checked, and nothing past the region is touched.
TEST(FifoShared, AttachedRingKeepsItsCheckedGeometry)
{
    const int frames = 64, channels = 2;
    // The guard belongs to the test's allocation but not to the ring, so a write past the region
    // changes a known 0xEE byte instead of unrelated memory.
    const size_t region = 240 + frames * channels * 4, guard = 4096;
    auto memory = std::make_unique<uint8_t[]>(region + guard);
    auto* f = reinterpret_cast<AudioFifo*>(memory.get());
    auto good = [&] {
        std::memset(memory.get(), 0, region);
        std::memset(memory.get() + region, 0xEE, guard);
        f->wantedFrames = f->maxFrames = f->length = frames;
        f->channels = channels;
        f->dataOffset = 240;
        f->dataBytes = frames * channels * 4;
        f->rate = f->wantedRate = 48000;
    };
    struct Spoil
    {
        const char* name;
        std::function<void()> apply;
    };
    // Each change is applied after the attach has succeeded, which is the moment the other party
    // could make it. Applied before, it would be caught by the check and prove nothing about later
    // use.
    const Spoil spoils[] = {
        {"data offset past the region", [&] { f->dataOffset = static_cast<int32_t>(region + 1024); }},
        {"data offset before the header", [&] { f->dataOffset = -4096; }},
        {"more channels", [&] { f->channels = 8; }},
        {"larger capacity", [&] { f->maxFrames = f->wantedFrames = 1 << 20; f->dataBytes = INT32_MAX; }},
        {"work area in the guard", [&] { f->workOffset = static_cast<int32_t>(region); f->workBytes = 1 << 20; }},
    };
    for (const Spoil& sp : spoils)
    {
        SCOPED_TRACE(sp.name);
        good();
        // Left-over conversion state from the other party; attaching must clear it, or the first
        // converted block would start from foreign values.
        f->writePhase = 12345;
        f->readPhase = 999;
        f->readCarry[0] = 5.0f;
        ASSERT_EQ(AFIFO_AttachShared(f, region), 0);
        EXPECT_EQ(f->writePhase, 0);
        EXPECT_EQ(f->readPhase, 0);
        EXPECT_EQ(f->readCarry[0], 0.0f);
        sp.apply();
        // Writing 40 and reading 39 leaves one frame, so the 40 interleaved frames that follow
        // cross the end of the 64-frame ring, from index 40 round to 16.
        Planar in(channels, 40, 0.5f), out(channels, 39);
        EXPECT_EQ(AFIFO_WriteFixed(f, &in.set, 48000), 0);
        EXPECT_EQ(AFIFO_ReadFixed(f, &out.set, 48000), 0);
        EXPECT_EQ(out.at(0, 38), 0.5f);
        EXPECT_EQ(out.at(1, 0), 0.5f);
        std::vector<float> packet(channels * 40, 0.25f);
        EXPECT_EQ(AFIFO_WriteFixedInterleaved(f, packet.data(), 48000, channels, 40), 0);
        // 44100 differs from the ring's rate. This call is refused with -1 in every case, also
        // when the header points the work area into the guard.
        EXPECT_EQ(AFIFO_Write(f, packet.data(), 4 * channels * 10, 44100, channels, 32, 0), -1);
        for (size_t i = 0; i < guard; ++i)
            ASSERT_EQ(memory[region + i], 0xEE) << "byte " << i << " past the region";
        // Ends the attachment before good() lays out the header for the next case. A second detach
        // finds nothing attached and gives -2.
        EXPECT_EQ(AFIFO_DetachShared(f), 0);
    }
    EXPECT_EQ(AFIFO_DetachShared(f), -2);
    good();
    f->channels = 9;
    // Attaching runs into the same refusal as AFIFO_CheckShared and passes its code on: 9 channels
    // give -2.
    EXPECT_EQ(AFIFO_AttachShared(f, region), -2);
}

} // namespace
