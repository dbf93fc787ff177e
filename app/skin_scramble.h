// Storage of the skin pictures: the byte scrambler of both forms, the key chain between the
// stored pictures and the checks of a stored BMP image. Plain C++ without platform headers:
// the skin generator scrambles with the same code at build time (scrambling and unscrambling
// are one operation, the key stream never depends on the data).
#pragma once

#include <cstdint>

enum : std::int32_t {
    SKIN_FIRST_SEED = 0x3A6C95D1,       // seed-only form of the main picture
    SKIN_CHAIN_CONSTANT = 0x0B7E2C40,   // seed of the second picture, before the digest byte
    SKIN_LINK_LENGTH = 27,              // bytes of the stored link
};

// Seed-only form over n bytes in place.
void SKIN_UnscrambleSeedOnly(std::int32_t seed, std::uint8_t* data, std::uint32_t length);
// Table form over n bytes in place, keyed by a 16-byte table.
void SKIN_UnscrambleWithTable(std::int32_t seed, std::uint8_t* data, std::uint32_t length,
                              const std::uint8_t table[16]);

// Seed of the second picture from the digest of the first stored picture.
std::int32_t SKIN_SecondSeed(const std::uint8_t digest[16]);
// Seed of every later picture (and of the stored link after the last one).
std::int32_t SKIN_NextSeed(std::int32_t previousSeed, const std::uint8_t digest[16]);

// What a checked BMP file image holds.
struct SkinBmpInfo {
    std::int32_t width;
    std::int32_t height;            // negative for a top-down image
    std::uint32_t pixelOffset;      // from the file header
    std::uint32_t stride;           // bytes per pixel row
};

enum {
    SKIN_BMP_OK = 0,
    SKIN_BMP_NULL = -1,             // no image
    SKIN_BMP_SHORT_HEADER = -2,     // fewer bytes than the two headers
    SKIN_BMP_SIGNATURE = -3,        // not "BM" or not a 40-byte info header
    SKIN_BMP_SIZE = -4,             // width or height 0, negative width or too large
    SKIN_BMP_FORMAT = -5,           // not 24 bits per pixel in one plane without compression
    SKIN_BMP_TRUNCATED = -6,        // pixel data outside the image or shorter than the picture
};

// Checks a BMP file image (file header, BITMAPINFOHEADER, 24-bit uncompressed pixels) and
// fills info; returns SKIN_BMP_OK or one of the codes above.
int SKIN_CheckBmpImage(const std::uint8_t* image, std::uint32_t length, SkinBmpInfo* info);
