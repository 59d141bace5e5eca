/*
 * Checks the digest code against known hashes, then checks that the result depends only on the
 * bytes and not on how they are split between update calls. Each test follows the same order:
 * init, one or more updates, final, and only then a read of the digest in the context. The byte
 * counters in that context and the comparison with hex text are tested as well.
 */
#include "util/ripemd160.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Hashes the data with a single update, which makes it the reference for the split feeds below.
// The buffer holds 40 digits for 20 bytes plus the terminator.
static std::string digest_hex(const void *data, size_t n)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, data, n);
    ripemd160_final(&ctx);
    char hex[41];
    ripemd160_to_hex(ctx.digest, hex);
    return hex;
}

TEST(Ripemd160, PublishedVectors)
{
    struct Case { std::string msg; const char *hex; };
    const Case cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(digest_hex(c.msg.data(), c.msg.size()), c.hex) << '"' << c.msg << '"';
}

TEST(Ripemd160, MillionAInPiecesEqualsAtOnce)
{
    std::vector<unsigned char> data(1000000, 'a');
    EXPECT_EQ(digest_hex(data.data(), data.size()), "52783243c1697bdbe16d37f97f68f08325dc1528");

    // Pieces of 1 and 63 bytes leave a partial 64-byte block between calls; 63 also leaves a last
    // piece of one byte, since 15873 * 63 = 999999.
    for (size_t piece : {1u, 63u, 64u, 256u, 1000u}) {
        Ripemd160Ctx ctx;
        ripemd160_init(&ctx);
        for (size_t at = 0; at < data.size(); at += piece)
            ripemd160_update(&ctx, data.data() + at, std::min(piece, data.size() - at));
        ripemd160_final(&ctx);
        char hex[41];
        ripemd160_to_hex(ctx.digest, hex);
        EXPECT_STREQ(hex, "52783243c1697bdbe16d37f97f68f08325dc1528") << "piece " << piece;
        // The count is still the message length after final, so padding must not be added to it.
        EXPECT_EQ(ctx.bytes_low, 1000000u);
    }
}

TEST(Ripemd160, PaddingBoundaryAndByteCount)
{
    // 55 bytes pad into one block, 56 need a second; compare with a split feed.
    for (size_t n : {55u, 56u, 63u, 64u, 119u, 120u}) {
        std::string msg(n, 'q');
        Ripemd160Ctx ctx;
        ripemd160_init(&ctx);
        // Three bytes first, so that the second update starts inside a block. 119 and 120 repeat
        // the 55 and 56 cases one block later.
        ripemd160_update(&ctx, msg.data(), 3);
        ripemd160_update(&ctx, msg.data() + 3, n - 3);
        ripemd160_final(&ctx);
        char hex[41];
        ripemd160_to_hex(ctx.digest, hex);
        EXPECT_EQ(hex, digest_hex(msg.data(), n)) << n;
    }
    // The 64-bit count carries into the high word.
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    // Presetting the low word avoids feeding 4 GiB: 0xffffffff + 2 wraps to 1 and carries 1.
    ctx.bytes_low = 0xffffffffu;
    ripemd160_update(&ctx, "xy", 2);
    EXPECT_EQ(ctx.bytes_low, 1u);
    EXPECT_EQ(ctx.bytes_high, 1u);
}

TEST(Ripemd160, MatchesHexEitherCase)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx);
    EXPECT_EQ(ripemd160_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", ctx.digest), 1);
    EXPECT_EQ(ripemd160_matches_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", ctx.digest), 1);
    EXPECT_EQ(ripemd160_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", ctx.digest), 0);
    // A correct but short prefix must not count as a match.
    EXPECT_EQ(ripemd160_matches_hex("8eb208f7", ctx.digest), 0);
    EXPECT_EQ(ripemd160_matches_hex("zz", ctx.digest), 0);
}
