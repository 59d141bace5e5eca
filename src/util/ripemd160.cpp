/*
 * Computes a 160-bit digest of a byte stream and converts between digests and hex text. Input
 * collects in the context's 64-byte block; each full block becomes sixteen words and goes through
 * two parallel lines of 80 steps, whose results are folded back into the five chaining words. A
 * context must go through ripemd160_init, then updates in stream order, then ripemd160_final,
 * which pads the data and writes the digest. The hex functions work on finished digests and need
 * no context.
 */
#include "util/ripemd160.h"

#include <cstdio>
#include <cstring>

// n must stay within 1..31, because a shift by 32 is undefined; the callers pass 10 or a table
// entry from 5 to 15.
static inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Only j / 16 matters, so one function serves sixteen steps. In case 1 the bits of x choose
// between y and z; in case 3 the bits of z choose between x and y.
static constexpr inline uint32_t f(int j, uint32_t x, uint32_t y, uint32_t z)
{
    switch (j / 16) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

static constexpr uint32_t K_LEFT[5] = {0x00000000u, 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xa953fd4eu};
static constexpr uint32_t K_RIGHT[5] = {0x50a28be6u, 0x5c4dd124u, 0x6d703ef3u, 0x7a6d76e9u, 0x00000000u};

// The R tables give the message word each step reads, the S tables its rotation. Each row covers
// one group of sixteen steps, and each R row names every word once.
static constexpr uint8_t R_LEFT[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static constexpr uint8_t R_RIGHT[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
static constexpr uint8_t S_LEFT[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static constexpr uint8_t S_RIGHT[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};

Ripemd160Ctx *ripemd160_init(Ripemd160Ctx *ctx)
{
    ctx->h[0] = 0x67452301u;
    ctx->h[1] = 0xefcdab89u;
    ctx->h[2] = 0x98badcfeu;
    ctx->h[3] = 0x10325476u;
    ctx->h[4] = 0xc3d2e1f0u;
    ctx->bytes_low = 0;
    ctx->bytes_high = 0;
    ctx->fill = 0;
    memset(ctx->digest, 0, sizeof ctx->digest);
    memset(ctx->block, 0, sizeof ctx->block);
    return ctx;
}

// Rounds 16j..16j+15 of both lines; the boolean function is fixed per
// round, so the compiler can inline it without a branch in the inner loop.
template <int J>
static inline void rounds(const uint32_t x[16], uint32_t &al, uint32_t &bl, uint32_t &cl,
                          uint32_t &dl, uint32_t &el, uint32_t &ar, uint32_t &br, uint32_t &cr,
                          uint32_t &dr, uint32_t &er)
{
    for (int k = 0; k < 16; k++) {
        int j = J * 16 + k;
        // The sum wraps modulo 2^32 by unsigned arithmetic, which the algorithm relies on.
        uint32_t t = rol(al + f(J * 16, bl, cl, dl) + x[R_LEFT[j]] + K_LEFT[J], S_LEFT[j]) + el;
        al = el; el = dl; dl = rol(cl, 10); cl = bl; bl = t;
        // The right line takes the functions in reverse order: for J = 0 the index is 79, which
        // selects the last function, while the left line uses the first.
        t = rol(ar + f(79 - J * 16, br, cr, dr) + x[R_RIGHT[j]] + K_RIGHT[J], S_RIGHT[j]) + er;
        ar = er; er = dr; dr = rol(cr, 10); cr = br; br = t;
    }
}

void ripemd160_compress(Ripemd160Ctx *ctx, const uint32_t x[16])
{
    uint32_t al = ctx->h[0], bl = ctx->h[1], cl = ctx->h[2], dl = ctx->h[3], el = ctx->h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    rounds<0>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
    rounds<1>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
    rounds<2>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
    rounds<3>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
    rounds<4>(x, al, bl, cl, dl, el, ar, br, cr, dr, er);
    // The new h[0] waits in t because the old h[0] is still needed for h[4]. Each of the other
    // words is overwritten only after its old value has been used.
    uint32_t t = ctx->h[1] + cl + dr;
    ctx->h[1] = ctx->h[2] + dl + er;
    ctx->h[2] = ctx->h[3] + el + ar;
    ctx->h[3] = ctx->h[4] + al + br;
    ctx->h[4] = ctx->h[0] + bl + cr;
    ctx->h[0] = t;
}

static void compress_block(Ripemd160Ctx *ctx, const uint8_t *block)
{
    uint32_t words[16];
    // Builds the words from single bytes, so the result depends neither on the host's byte order
    // nor on the block's alignment. Bytes 1, 2, 0, 0 give 0x201.
    for (int i = 0; i < 16; i++)
        words[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
                   (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;
    ripemd160_compress(ctx, words);
}

void ripemd160_update(Ripemd160Ctx *ctx, const void *bytes, size_t length)
{
    const uint8_t *p = (const uint8_t *)bytes;
    uint64_t count = ((uint64_t)ctx->bytes_high << 32 | ctx->bytes_low) + length;
    ctx->bytes_low = (uint32_t)count;
    ctx->bytes_high = (uint32_t)(count >> 32);
    // A partly filled block must be completed first to keep the stream in order. If the input runs
    // out before 64 bytes, it just waits there for the next call.
    if (ctx->fill > 0) {
        size_t take = 64 - (size_t)ctx->fill;
        if (take > length)
            take = length;
        memcpy(ctx->block + ctx->fill, p, take);
        ctx->fill += (int32_t)take;
        p += take;
        length -= take;
        if (ctx->fill < 64)
            return;
        compress_block(ctx, ctx->block);
        ctx->fill = 0;
    }
    // Whole blocks are compressed straight from the caller's memory; only the tail of 0..63 bytes
    // is copied into the context.
    while (length >= 64) {
        compress_block(ctx, p);
        p += 64;
        length -= 64;
    }
    memcpy(ctx->block, p, length);
    ctx->fill = (int32_t)length;
}

void ripemd160_final(Ripemd160Ctx *ctx)
{
    // The length in bits is taken from the byte count, so the padding added below is not counted.
    uint64_t bits = ((uint64_t)ctx->bytes_high << 32 | ctx->bytes_low) * 8;
    uint8_t *b = ctx->block;
    int fill = ctx->fill;
    b[fill++] = 0x80;
    // The length needs bytes 56..63. After 55 message bytes fill is 56 and one block is enough;
    // after 56 it is 57, so this block is zero-filled and compressed, and the length goes into a
    // second one.
    if (fill > 56) {
        memset(b + fill, 0, 64 - fill);
        compress_block(ctx, b);
        fill = 0;
    }
    memset(b + fill, 0, 56 - fill);
    for (int i = 0; i < 8; i++)
        b[56 + i] = (uint8_t)(bits >> (8 * i));
    compress_block(ctx, b);
    ctx->fill = 0;
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            ctx->digest[4 * i + k] = (uint8_t)(ctx->h[i] >> (8 * k));
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Compares byte by byte and stops at the first difference or non-hex character. Only the first 40
// characters are examined, so text after them does not matter.
int ripemd160_matches_hex(const char *hex, const uint8_t digest[20])
{
    for (int i = 0; i < 20; i++) {
        int hi = hex_value(hex[2 * i]);
        // The second digit is read only if the first was valid, so a string that ends early is
        // never read past its NUL.
        int lo = hi < 0 ? -1 : hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0 || (uint8_t)(hi * 16 + lo) != digest[i])
            return 0;
    }
    return 1;
}

void ripemd160_to_hex(const uint8_t digest[20], char out[41])
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        // The high half of the byte comes first: 0xa7 is written as "a7".
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[40] = 0;
}
