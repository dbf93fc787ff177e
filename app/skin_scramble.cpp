/*
 * Recovers scrambled bytes in place by XOR with a running 32-bit key, derives the seed for a
 * further picture from a digest, and checks that an image is an uncompressed 24-bit BMP. Both
 * loops mix the bytes still remaining into the key, so the length must match the one used for
 * scrambling. Running a loop again with the same inputs undoes it.
 */
#include "app/skin_scramble.h"

namespace {

// The running value is a signed 32-bit word: products and sums wrap, shifts are arithmetic.
inline std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

std::uint32_t Le32(const std::uint8_t* p)
{
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 |
           (std::uint32_t)p[3] << 24;
}

std::uint16_t Le16(const std::uint8_t* p) { return (std::uint16_t)(p[0] | p[1] << 8); }

} // namespace

void SKIN_UnscrambleSeedOnly(std::int32_t seed, std::uint8_t* data, std::uint32_t length)
{
    std::int32_t s = seed;
    for (std::uint32_t i = 0; i < length; i++) {
        // With seed 0 and length 32, t is 32, its square 1024, and the first byte is XORed with 4.
        std::uint32_t t = (std::uint32_t)s + (length - i);
        s = Wrap(t * t) >> 8;
        data[i] ^= (std::uint8_t)s;
    }
}

void SKIN_UnscrambleWithTable(std::int32_t seed, std::uint8_t* data, std::uint32_t length,
                              const std::uint8_t table[16])
{
    std::int32_t s = seed;
    for (std::uint32_t i = 0; i < length; i++) {
        std::uint32_t r = length - i;
        std::uint32_t t = (std::uint32_t)s + r;
        std::int32_t q = Wrap(t * t);
        std::uint32_t key = (std::uint32_t)table[r % 16] + (std::uint32_t)(q >> 8) + (std::uint32_t)q;
        // Only the shifted square carries over; the table byte never feeds back.
        s = q >> 8;
        data[i] ^= (std::uint8_t)key;
    }
}

std::int32_t SKIN_SecondSeed(const std::uint8_t digest[16])
{
    // Sign extension matters: a digest byte of 0x80 or more sets the upper 24 bits, making the
    // seed negative.
    return SKIN_CHAIN_CONSTANT | (std::int32_t)(std::int8_t)digest[0];
}

std::int32_t SKIN_NextSeed(std::int32_t previousSeed, const std::uint8_t digest[16])
{
    std::uint32_t p = (std::uint32_t)previousSeed;
    return Wrap((p * p) << 8) | (std::int32_t)(std::int8_t)digest[0];
}

int SKIN_CheckBmpImage(const std::uint8_t* image, std::uint32_t length, SkinBmpInfo* info)
{
    if (!image)
        return SKIN_BMP_NULL;
    if (length < 54)
        return SKIN_BMP_SHORT_HEADER;
    if (image[0] != 'B' || image[1] != 'M' || Le32(image + 14) != 40)
        return SKIN_BMP_SIGNATURE;
    std::int32_t w = (std::int32_t)Le32(image + 18);
    std::int32_t h = (std::int32_t)Le32(image + 22);
    if (w <= 0 || w > 16384 || h == 0 || h < -16384 || h > 16384)
        return SKIN_BMP_SIZE;
    if (Le16(image + 26) != 1 || Le16(image + 28) != 24 || Le32(image + 30) != 0)
        return SKIN_BMP_FORMAT;
    std::uint32_t offset = Le32(image + 10);
    // Rows are padded to four bytes: width 5 gives 15, then 16.
    std::uint32_t stride = ((std::uint32_t)w * 3 + 3) & ~3u;
    std::uint64_t need = (std::uint64_t)stride * (std::uint32_t)(h < 0 ? -h : h);
    // Testing offset against length first keeps the subtraction from wrapping.
    if (offset < 54 || offset > length || length - offset < need)
        return SKIN_BMP_TRUNCATED;
    if (info) {
        info->width = w;
        info->height = h;
        info->pixelOffset = offset;
        info->stride = stride;
    }
    return SKIN_BMP_OK;
}
