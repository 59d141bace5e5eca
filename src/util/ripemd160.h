// RIPEMD-160 digest (ISO/IEC 10118-3), computed incrementally over data read
// in pieces. Identifies tracks, terrain heights and the game data.
#pragma once

#include <cstddef>
#include <cstdint>

struct Ripemd160Ctx {
    uint32_t h[5];          // chaining words
    uint8_t digest[20];     // result of ripemd160_final, each word LSB first
    uint32_t bytes_low;     // 64-bit count of bytes hashed so far
    uint32_t bytes_high;
    uint8_t block[64];      // the block being filled
    int32_t fill;           // bytes in the block, 0..63
};

// Standard initial chaining words, byte count 0, fill 0. Returns ctx.
Ripemd160Ctx *ripemd160_init(Ripemd160Ctx *ctx);
// Appends `length` bytes; the result does not depend on how data is split.
void ripemd160_update(Ripemd160Ctx *ctx, const void *bytes, size_t length);
// Pads, compresses the last block(s) and stores the 20-byte result in
// ctx->digest. The context is not reset.
void ripemd160_final(Ripemd160Ctx *ctx);
// The compression function on one block given as 16 little-endian words.
void ripemd160_compress(Ripemd160Ctx *ctx, const uint32_t words[16]);
// 1 when the 40 hex digits of `hex` (either case) equal the 20-byte digest.
int ripemd160_matches_hex(const char *hex, const uint8_t digest[20]);
// Writes the digest as 40 lower-case hex digits and a NUL into out[41].
void ripemd160_to_hex(const uint8_t digest[20], char out[41]);
