// MD5 message digest (RFC 1321).
#pragma once
#include <cstdint>

struct Md5Context {
    uint32_t state[4];   // A, B, C, D
    uint32_t count[2];   // message length in bits, low word first
    uint8_t buffer[64];  // the block being filled
};
static_assert(sizeof(Md5Context) == 88, "the context is wiped as 88 bytes");

// Start values and a zero count.
void MD5_Init(Md5Context* context);
void MD5_Update(Md5Context* context, const void* bytes, uint32_t count);
// Padding and length, the digest out, then the whole context zeroed.
void MD5_Final(uint8_t digest[16], Md5Context* context);
// The block function over one 64-byte block.
void MD5_Transform(uint32_t state[4], const uint8_t block[64]);
// One-shot digest. Without bytes (and a count) the digest of the empty input is given.
void MD5_Digest(const void* bytes, uint32_t count, uint8_t digest[16]);
