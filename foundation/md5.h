// MD5 message digest (RFC 1321). Plain C++ without platform headers, so the build-time skin
// generator compiles the same code as the program.
#pragma once

#include <cstdint>

struct Md5Context {
    std::uint32_t state[4];     // A..D
    std::uint32_t count[2];     // bit count, low word first
    std::uint8_t buffer[64];    // block being filled
};
static_assert(sizeof(Md5Context) == 88, "Md5Context is 88 bytes");

// Start values and a zero count.
void MD5_Init(Md5Context* ctx);
void MD5_Update(Md5Context* ctx, const void* bytes, std::uint32_t count);
// Padding and length, the digest into out, then the context is wiped.
void MD5_Final(std::uint8_t out[16], Md5Context* ctx);
// The block function over one 64-byte block.
void MD5_Transform(std::uint32_t state[4], const std::uint8_t block[64]);
// One-shot digest of count bytes.
void MD5_Digest(const void* bytes, std::uint32_t count, std::uint8_t out[16]);
