#include "foundation/md5.h"

#include <cstring>

namespace {

inline std::uint32_t Rotl(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

const std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

} // namespace

void MD5_Init(Md5Context* ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xEFCDAB89;
    ctx->state[2] = 0x98BADCFE;
    ctx->state[3] = 0x10325476;
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void MD5_Transform(std::uint32_t state[4], const std::uint8_t block[64])
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = (std::uint32_t)block[4 * i] | (std::uint32_t)block[4 * i + 1] << 8 |
               (std::uint32_t)block[4 * i + 2] << 16 | (std::uint32_t)block[4 * i + 3] << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        std::uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5_Update(Md5Context* ctx, const void* bytes, std::uint32_t count)
{
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
    std::uint32_t used = (ctx->count[0] >> 3) & 63;
    std::uint32_t bitsLow = ctx->count[0] + (count << 3);
    if (bitsLow < ctx->count[0])
        ctx->count[1]++;
    ctx->count[1] += count >> 29;
    ctx->count[0] = bitsLow;
    while (count > 0) {
        std::uint32_t take = 64 - used;
        if (take > count)
            take = count;
        std::memcpy(ctx->buffer + used, p, take);
        used += take;
        p += take;
        count -= take;
        if (used == 64) {
            MD5_Transform(ctx->state, ctx->buffer);
            used = 0;
        }
    }
}

void MD5_Final(std::uint8_t out[16], Md5Context* ctx)
{
    std::uint8_t length[8];
    for (int i = 0; i < 4; i++) {
        length[i] = (std::uint8_t)(ctx->count[0] >> (8 * i));
        length[4 + i] = (std::uint8_t)(ctx->count[1] >> (8 * i));
    }
    static const std::uint8_t kPad[64] = {0x80};
    std::uint32_t used = (ctx->count[0] >> 3) & 63;
    MD5_Update(ctx, kPad, used < 56 ? 56 - used : 120 - used);
    MD5_Update(ctx, length, 8);
    for (int i = 0; i < 16; i++)
        out[i] = (std::uint8_t)(ctx->state[i / 4] >> (8 * (i % 4)));
    std::memset(ctx, 0, sizeof *ctx);
}

void MD5_Digest(const void* bytes, std::uint32_t count, std::uint8_t out[16])
{
    Md5Context ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, bytes, count);
    MD5_Final(out, &ctx);
}
