// Memory routines and the 80-bit extended numbers of AIFF headers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/mem.h"

#if SDX_POSIX
#include <unistd.h>
#endif

namespace {

// std::memmove serves as the reference. The highest byte a move can reach is 23 + 40 - 1 = 62, so
// the rest of the 72 bytes show a write past the end.
TEST(Mem, MoveMatchesMemmoveForEverySmallOffsetAndLength)
{
    // Every pair of offsets 0..23 and every length 0..40 inside one block, so overlaps in
    // both directions, of every distance, with and without a word-sized part, are covered.
    uint8_t reference[72], block[72];
    for (uint32_t from = 0; from < 24; ++from) {
        for (uint32_t to = 0; to < 24; ++to) {
            for (uint32_t length = 0; length <= 40; ++length) {
                // Both blocks are refilled for each case, since the last move changed them. 7
                // shares no factor with 256, so all 72 values differ and a byte taken from the
                // wrong place is noticed.
                for (int i = 0; i < 72; ++i) reference[i] = block[i] = uint8_t(i * 7 + 1);
                std::memmove(reference + to, reference + from, length);
                MEM_Move(block + to, block + from, length);
                // Compares the whole block, not just the target range, so stray writes on either
                // side fail as well.
                ASSERT_EQ(0, std::memcmp(reference, block, sizeof block))
                    << "from " << from << " to " << to << " length " << length;
            }
        }
    }
}

TEST(Mem, MoveShiftsTextBothWays)
{
    char a[16] = "0123456789abcde";
    // The target lies above the source and overlaps it. A plain forward copy would overwrite
    // "3456789" before reading it and repeat "012" instead.
    MEM_Move(a + 3, a, 10);
    EXPECT_STREQ("0120123456789de", a);
    char b[16] = "0123456789abcde";
    // The opposite direction: here a backward copy would destroy source bytes before they are
    // read. The last five characters lie beyond the ten moved and stay "abcde".
    MEM_Move(b, b + 3, 10);
    EXPECT_STREQ("3456789abcabcde", b);
}

// The three routines run one after another on the same range of one block. Each must set every
// byte inside it, while the 0x55 bytes outside have to survive all three.
TEST(Mem, ZeroCopyAndSilenceTouchExactlyTheirBytes)
{
    for (uint32_t offset = 0; offset < 4; ++offset) {
        for (uint32_t length = 0; length <= 13; ++length) {
            uint8_t block[24], source[24];
            // Source values run from 100 to 123, so none equals 0x55 (85), 0x80 (128) or 0, and
            // leftovers of an earlier step cannot pass for copied bytes.
            for (int i = 0; i < 24; ++i) source[i] = uint8_t(100 + i);
            std::memset(block, 0x55, sizeof block);
            MEM_FillSilence8(block + offset, length);
            for (uint32_t i = 0; i < 24; ++i) {
                // The range is half open, so with length 0 no byte counts as inside and the block
                // must stay untouched.
                bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(inside ? 0x80 : 0x55, block[i]) << offset << "/" << length << " at " << i;
            }
            MEM_Zero(block + offset, length);
            for (uint32_t i = 0; i < 24; ++i) {
                bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(inside ? 0x00 : 0x55, block[i]);
            }
            // The source start stays at 1 while the target start moves from 0 to 3, so the two are
            // tried both equally and differently aligned.
            MEM_Copy(block + offset, source + 1, length);
            for (uint32_t i = 0; i < 24; ++i) {
                bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(inside ? source[1 + i - offset] : 0x55, block[i]);
            }
        }
    }
    uint8_t seven[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // 0x80 is the midpoint of unsigned 8-bit samples. Seven is not a multiple of four, and the
    // eighth byte must keep its 1.
    MEM_FillSilence8(seven, 7);
    EXPECT_EQ(0, std::memcmp(seven, "\x80\x80\x80\x80\x80\x80\x80\x01", 8));
}

// The arrays have one element more than the largest count, so even count 9 leaves one to show an
// overrun.
TEST(Mem, AddFloatsMixesEveryValueAndNoMore)
{
    for (uint32_t count = 0; count <= 9; ++count) {
        float d[10], s[10];
        for (int i = 0; i < 10; ++i) {
            d[i] = float(i);
            s[i] = 0.5f * float(i + 1);
        }
        MEM_AddFloats(d, s, count);
        for (uint32_t i = 0; i < 10; ++i) {
            // Exact comparison is fine here: all sums are small multiples of 0.5, which a float
            // holds exactly. For i = 3 the sum is 3 + 2 = 5.
            EXPECT_EQ(i < count ? float(i) + 0.5f * float(i + 1) : float(i), d[i]) << count;
        }
    }
}

struct ExtendedCase {
    double value;
    // Big-endian: sign and 15-bit exponent (bias 16383) in two bytes, then a 64-bit mantissa with
    // an explicit integer bit. For 44100 the exponent 0x400E means 2^15, and 0xAC44 is 44100 /
    // 32768 in the top 16 bits.
    uint8_t bytes[10];
};

TEST(Mem, Extended80EdgeTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    const ExtendedCase cases[] = {
        {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {48000.0, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {8000.0, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.5, {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-1.0, {0xBF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {3.0, {0x40, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The low mantissa word: 1 + 2^-52 sets bit 11 of lo.
        {1.0 + std::ldexp(1.0, -52), {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0x08, 0x00}},
        {inf, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-inf, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The largest double and the smallest denormal still fit the 80-bit format.
        {std::numeric_limits<double>::max(), {0x43, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0x00}},
        {std::numeric_limits<double>::denorm_min(), {0x3B, 0xCD, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const ExtendedCase& c : cases) {
        uint8_t out[10];
        // Filled beforehand so that a byte the conversion fails to write shows up as a mismatch.
        std::memset(out, 0xEE, sizeof out);
        MEM_DoubleToExtended80(c.value, out);
        EXPECT_EQ(0, std::memcmp(out, c.bytes, 10)) << c.value;
        EXPECT_EQ(c.value, MEM_Extended80ToDouble(c.bytes)) << c.value;
    }
    uint8_t out[10];
    MEM_DoubleToExtended80(std::nan(""), out);
    const uint8_t infinity[10] = {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, infinity, 10)) << "not-a-number is written as infinity";
    const uint8_t nan80[10] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1};
    // A NaN does not survive in either direction: reading one gives infinity, just as writing one
    // does.
    EXPECT_EQ(inf, MEM_Extended80ToDouble(nan80));
    const uint8_t negativeZero[10] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // -0.0 == 0.0 holds, so only the sign bit can show that the sign was kept.
    EXPECT_TRUE(std::signbit(MEM_Extended80ToDouble(negativeZero)));
    // Beyond the double range: infinity; far below it: zero.
    const uint8_t huge[10] = {0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // Exponent 0x7FFE stands for 2^16383, while a double ends just below 2^1024.
    EXPECT_EQ(inf, MEM_Extended80ToDouble(huge));
    const uint8_t tiny[10] = {0x00, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // This is 2^-16382, far under the smallest denormal double, 2^-1074.
    EXPECT_EQ(0.0, MEM_Extended80ToDouble(tiny));
    // Unnormalised mantissas (no integer bit) are read by value.
    const uint8_t unnormal[10] = {0x40, 0x0F, 0x56, 0x22, 0, 0, 0, 0, 0, 0};
    // Exponent 0x400F gives 2^16 and the mantissa 0x5622 is 22050 / 32768, so the value is 22050 *
    // 2 = 44100.
    EXPECT_EQ(44100.0, MEM_Extended80ToDouble(unnormal));
}

TEST(Mem, Extended80RoundTripsEveryDouble)
{
    // A fixed seed repeats the same inputs on each run. Random bit patterns, unlike random values
    // from a range, spread over the whole exponent range and both signs.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        // Infinities have rows in the edge table, and a NaN would fail the equality below even if
        // unchanged.
        if (!std::isfinite(x)) continue;
        uint8_t b[10];
        MEM_DoubleToExtended80(x, b);
        ASSERT_EQ(x, MEM_Extended80ToDouble(b)) << std::hexfloat << x;
    }
}

#if SDX_POSIX
// The COMM chunk's rate field of an AIFF file, or an empty vector.
std::vector<uint8_t> AiffRateField(const std::string& path)
{
    std::vector<uint8_t> file;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
        std::fclose(f);
    }
    // The length test comes first because the comparisons read up to byte 11. The FORM size in
    // bytes 4 to 7 is not used.
    if (file.size() < 12 || std::memcmp(file.data(), "FORM", 4) || std::memcmp(file.data() + 8, "AIFF", 4)) return {};
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        // Chunk sizes are big-endian. The casts come before the shifts because a byte promotes to
        // int, where a shift by 24 could reach the sign bit.
        uint32_t size = (uint32_t(file[pos + 4]) << 24) | (uint32_t(file[pos + 5]) << 16) |
                        (uint32_t(file[pos + 6]) << 8) | file[pos + 7];
        // The first 18 bytes of the chunk data are channels (2), frames (4), bits (2) and rate
        // (10), so the rate starts 8 + 8 = 16 bytes after the chunk's start.
        if (!std::memcmp(file.data() + pos, "COMM", 4) && size >= 18 && pos + 8 + 18 <= file.size()) {
            return std::vector<uint8_t>(file.begin() + long(pos + 16), file.begin() + long(pos + 26));
        }
        // Chunk data is padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return {};
}
#endif

TEST(Mem, DoubleToExtended80MatchesAiffFilesWrittenBySox)
{
#if SDX_WIN32
    GTEST_SKIP() << "sox runs in the host tree";
#else
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/sdx-aiff-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    // Whole numbers only, so the cast to long in the command loses nothing and sox gets exactly
    // the rate converted below.
    const double rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000,
                            1000, 12345, 100001};
    for (double rate : rates) {
        std::string path = std::string(dir) + "/t.aiff";
        std::string command = "sox -q -n -r " + std::to_string(long(rate)) + " -c 1 -b 16 " + path +
                              " synth 0.001 sine 440 >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        std::vector<uint8_t> field = AiffRateField(path);
        // The field is empty when the file could not be parsed, so this has to stop the test
        // before ten bytes are compared.
        ASSERT_EQ(10u, field.size()) << rate;
        uint8_t ours[10];
        MEM_DoubleToExtended80(rate, ours);
        EXPECT_EQ(0, std::memcmp(ours, field.data(), 10)) << "rate " << rate;
        EXPECT_EQ(rate, MEM_Extended80ToDouble(field.data()));
        // rmdir removes only an empty folder, so each file has to go before the loop ends.
        std::remove(path.c_str());
    }
    rmdir(dir);
#endif
}

}  // namespace
