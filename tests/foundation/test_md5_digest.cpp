/*
 * Checks the MD5 routines against known digests and against each other. Texts with published
 * results go through the one-shot MD5_Digest, and a 1,000-byte buffer goes both through it and
 * through MD5_Init, MD5_Update and MD5_Final in that order. Digests are compared as hexadecimal
 * text, so a mismatch is readable in the test output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/md5.h"

namespace {

std::string Hex(const std::uint8_t d[16])
{
    // Holds 32 digits and the terminator. Each snprintf writes two digits and a zero, which the
    // next one overwrites.
    char s[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(s + 2 * i, 3, "%02x", d[i]);
    return s;
}

// The test suite of RFC 1321.
TEST(Md5, DigestsOfTheRfcSuite)
{
    const char* const cases[][2] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        std::uint8_t d[16];
        MD5_Digest(c[0], (std::uint32_t)std::strlen(c[0]), d);
        EXPECT_EQ(Hex(d), c[1]) << '"' << c[0] << '"';
    }
}

// Feeding in pieces that straddle the 64-byte blocks gives the one-shot digest, and the
// context is wiped after the final step.
TEST(Md5, PiecewiseUpdateMatchesOneShot)
{
    std::string text(1000, '\0');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)(i * 7 + 3);
    std::uint8_t whole[16], parts[16];
    MD5_Digest(text.data(), (std::uint32_t)text.size(), whole);
    Md5Context ctx;
    MD5_Init(&ctx);
    size_t at = 0;
    // The running totals are 1, 64, 128, 193, 248, 304 and 1000, so pieces start and end both on
    // and off block boundaries.
    for (size_t n : {1u, 63u, 64u, 65u, 55u, 56u, 696u}) {
        MD5_Update(&ctx, text.data() + at, (std::uint32_t)n);
        at += n;
    }
    ASSERT_EQ(at, text.size());
    MD5_Final(parts, &ctx);
    EXPECT_EQ(Hex(parts), Hex(whole));
    const std::uint8_t* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
    for (size_t i = 0; i < sizeof ctx; i++)
        ASSERT_EQ(raw[i], 0) << i;
}

} // namespace
