/*
 * Checks the skin unscrambling routines against known bytes and by running them twice, then the
 * seeds derived from a digest byte, and last the header check for a stored picture. Both
 * unscrambling forms work in place from a signed seed, and one also takes a 16-byte table. The
 * length is part of the key stream, so a buffer has to be processed whole. The pictures are built
 * in memory and damaged one field at a time, so each refusal has a single cause.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/skin_scramble.h"

namespace {

// Expected bytes come from an independent implementation with explicit 32-bit wrapping.
TEST(SkinScramble, SeedOnlyFormKnownAnswers)
{
    struct Case {
        std::int32_t seed;
        std::uint8_t expect[32];
    };
    const Case cases[] = {
        {0x12345678, {0x7A, 0x4F, 0x6A, 0x7B, 0xBF, 0x81, 0x69, 0x92, 0xE4, 0x06, 0x93, 0x9E, 0xCF, 0xDF, 0xF2, 0xDC,
                      0xB1, 0x10, 0xAB, 0x64, 0xB1, 0x5A, 0x97, 0xE4, 0x71, 0xE8, 0xBD, 0xE3, 0x8C, 0x05, 0x96, 0x19}},
        {-123456789, {0x62, 0xCB, 0xF0, 0xC8, 0xE3, 0x5C, 0xB2, 0xBC, 0x47, 0x6A, 0x40, 0xAC, 0x90, 0xB7, 0xE7, 0x60,
                      0xF1, 0x00, 0xBC, 0xE1, 0x2B, 0x0F, 0x14, 0x95, 0xEC, 0x9E, 0x61, 0xD0, 0xC7, 0xEF, 0x02, 0xCE}},
    };
    for (const Case& c : cases) {
        // The buffer starts as zeros, so the output is the key stream itself. The negative seed
        // covers signed arithmetic.
        std::uint8_t data[32] = {};
        SKIN_UnscrambleSeedOnly(c.seed, data, 32);
        EXPECT_EQ(0, std::memcmp(data, c.expect, 32)) << "seed " << c.seed;
    }
}

// Uses the same seeds and zero input as the seed-only test but expects other bytes, so a routine
// that ignored the table would fail.
TEST(SkinScramble, TableFormKnownAnswers)
{
    std::uint8_t table[16];
    for (int i = 0; i < 16; i++)
        table[i] = (std::uint8_t)(0xF0 + i);
    struct Case {
        std::int32_t seed;
        std::uint8_t expect[32];
    };
    const Case cases[] = {
        {0x12345678, {0xAA, 0xBF, 0xD1, 0xA9, 0xCC, 0x20, 0x3C, 0x8F, 0xC0, 0x16, 0x99, 0xD3, 0x87, 0x56, 0xC5, 0xD6,
                      0x31, 0x0F, 0x2D, 0xA1, 0xAD, 0x65, 0xA1, 0xDD, 0xF9, 0x1F, 0xF7, 0xDC, 0xF1, 0xD9, 0xB9, 0x1B}},
        {-123456789, {0xCB, 0xCB, 0xFF, 0x6E, 0xEF, 0x5B, 0x10, 0xAE, 0xCF, 0xE5, 0x36, 0xDA, 0x84, 0x73, 0xAA, 0x91,
                      0xE1, 0xFF, 0x7E, 0xAF, 0x90, 0x6E, 0x7F, 0xD7, 0x2D, 0x3E, 0x67, 0x69, 0x4B, 0x46, 0xD5, 0xC8}},
    };
    for (const Case& c : cases) {
        std::uint8_t data[32] = {};
        SKIN_UnscrambleWithTable(c.seed, data, 32, table);
        EXPECT_EQ(0, std::memcmp(data, c.expect, 32)) << "seed " << c.seed;
    }
}

// The key stream never depends on the data: scrambling is the same operation as unscrambling,
// and the stream depends on the length (the count of bytes left).
TEST(SkinScramble, ScramblingTwiceGivesTheDataBackInBothForms)
{
    // The constant seed makes each run use the same data. The length 4099 is 3 more than a
    // multiple of 16, so the stream also has to handle a tail that does not fill the table's
    // length.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(4099);
    for (auto& b : data)
        b = (std::uint8_t)rng();
    std::uint8_t table[16];
    for (auto& b : table)
        b = (std::uint8_t)rng();
    for (int form = 0; form < 2; form++) {
        std::vector<std::uint8_t> work = data;
        // Captures work by reference, so the second run starts from the result of the first.
        auto run = [&] {
            if (form)
                SKIN_UnscrambleWithTable(-5, work.data(), (std::uint32_t)work.size(), table);
            else
                SKIN_UnscrambleSeedOnly(-5, work.data(), (std::uint32_t)work.size());
        };
        run();
        // Without this check a routine that did nothing would pass the comparison after the second
        // run.
        EXPECT_NE(work, data) << "form " << form;
        run();
        EXPECT_EQ(work, data) << "form " << form;
    }
    // Same seed, lengths 4 and 8: the first four bytes already differ, so unscrambling a buffer in
    // pieces would give other data.
    std::uint8_t a[4] = {}, b[8] = {};
    SKIN_UnscrambleSeedOnly(99, a, 4);
    SKIN_UnscrambleSeedOnly(99, b, 8);
    EXPECT_NE(0, std::memcmp(a, b, 4));
}

// The first digest byte joins the seed as a signed 8-bit number: 0x80 and above set every high bit.
TEST(SkinScramble, SeedChainSignExtendsTheDigestByte)
{
    std::uint8_t d[16] = {};
    // 0x80 is -128 as a signed byte, or 0xFFFFFF80 in 32 bits. ORed with the constant it gives
    // 0xFFFFFFC0, while an unsigned byte would leave the high bits to the constant.
    d[0] = 0x80;
    EXPECT_EQ(SKIN_SecondSeed(d), (std::int32_t)0xFFFFFFC0);
    EXPECT_EQ(SKIN_NextSeed(0x12345678, d), (std::int32_t)0xFFFFFF80);
    // 0xFF widens to -1, all bits set, so the OR hides the constant and the previous seed alike.
    d[0] = 0xFF;
    EXPECT_EQ(SKIN_SecondSeed(d), -1);
    EXPECT_EQ(SKIN_NextSeed(0x12345678, d), -1);
    d[0] = 0x7F;
    EXPECT_EQ(SKIN_SecondSeed(d), SKIN_CHAIN_CONSTANT | 0x7F);
    EXPECT_EQ(SKIN_NextSeed(0x12345678, d), (std::int32_t)0xF4D8407F);
    // A byte below 0x80 leaves the high bits to the previous seed: here 0xF4D84000 | 0x05.
    d[0] = 0x05;
    EXPECT_EQ(SKIN_NextSeed(0x12345678, d), (std::int32_t)0xF4D84005);
}

// Builds a picture of zero pixels behind a 54-byte header. Rows are padded to 4 bytes: 5 pixels of
// 24 bits are 15 bytes, stored as 16, so 3 rows give 54 + 48 = 102 bytes. A negative height,
// meaning rows from the top down, keeps its sign in the header but counts as positive for the
// size.
std::vector<std::uint8_t> Bmp(int w, int h, int bpp)
{
    std::uint32_t stride = ((std::uint32_t)(w * bpp / 8) + 3) & ~3u;
    std::uint32_t size = 54 + stride * (std::uint32_t)(h < 0 ? -h : h);
    std::vector<std::uint8_t> v(size, 0);
    // Writes the low byte first, as the BMP format requires, whatever the byte order of the
    // machine.
    auto put32 = [&](int at, std::uint32_t x) {
        for (int i = 0; i < 4; i++)
            v[(size_t)at + i] = (std::uint8_t)(x >> (8 * i));
    };
    v[0] = 'B';
    v[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, (std::uint32_t)w);
    put32(22, (std::uint32_t)h);
    v[26] = 1;
    v[28] = (std::uint8_t)bpp;
    return v;
}

TEST(SkinScramble, StoredPictureHeaderIsCheckedBeforeUse)
{
    SkinBmpInfo info = {};
    std::vector<std::uint8_t> good = Bmp(5, 3, 24);
    // An ASSERT, because the info fields read next are filled by this call.
    ASSERT_EQ(SKIN_CheckBmpImage(good.data(), (std::uint32_t)good.size(), &info), SKIN_BMP_OK);
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.stride, 16u);
    EXPECT_EQ(info.pixelOffset, 54u);
    std::vector<std::uint8_t> topDown = Bmp(5, -3, 24);
    EXPECT_EQ(SKIN_CheckBmpImage(topDown.data(), (std::uint32_t)topDown.size(), &info), SKIN_BMP_OK);

    std::vector<std::uint8_t> deep = Bmp(5, 3, 32);
    EXPECT_EQ(SKIN_CheckBmpImage(deep.data(), (std::uint32_t)deep.size(), &info), SKIN_BMP_FORMAT);
    EXPECT_EQ(SKIN_CheckBmpImage(good.data(), 0, &info), SKIN_BMP_SHORT_HEADER);
    // 53 is one byte short of the header, so the length has to be checked before any field is
    // read.
    EXPECT_EQ(SKIN_CheckBmpImage(good.data(), 53, &info), SKIN_BMP_SHORT_HEADER);
    EXPECT_EQ(SKIN_CheckBmpImage(nullptr, 100, &info), SKIN_BMP_NULL);
    EXPECT_EQ(SKIN_CheckBmpImage(good.data(), (std::uint32_t)good.size() - 1, &info), SKIN_BMP_TRUNCATED);

    std::vector<std::uint8_t> v = good;
    // Only the two low bytes change, giving an offset of 65535 in a file of 102 bytes.
    v[10] = 0xFF;  // pixel offset past the end
    v[11] = 0xFF;
    EXPECT_EQ(SKIN_CheckBmpImage(v.data(), (std::uint32_t)v.size(), &info), SKIN_BMP_TRUNCATED);
    v = good;
    v[30] = 1;  // compressed
    EXPECT_EQ(SKIN_CheckBmpImage(v.data(), (std::uint32_t)v.size(), &info), SKIN_BMP_FORMAT);
    v = good;
    v[0] = 'X';
    EXPECT_EQ(SKIN_CheckBmpImage(v.data(), (std::uint32_t)v.size(), &info), SKIN_BMP_SIGNATURE);
    std::vector<std::uint8_t> empty = Bmp(0, 3, 24);
    EXPECT_EQ(SKIN_CheckBmpImage(empty.data(), (std::uint32_t)empty.size(), &info), SKIN_BMP_SIZE);
    v = good;
    // The height becomes 0x7F000003. Times a stride of 16 that needs more than 32 bits and would
    // wrap to 0xF0000030, so the size has to be refused before it is compared with the file
    // length.
    v[25] = 0x7F;  // height near 2^31: the pixel size must not wrap
    EXPECT_EQ(SKIN_CheckBmpImage(v.data(), (std::uint32_t)v.size(), &info), SKIN_BMP_SIZE);
}

} // namespace
