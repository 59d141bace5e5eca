// Netpbm, predictive and PNG images, and mip chains.
#include "files/vfs.h"
#include "gfx/image.h"
#include "test_support.h"
#include "util/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Files for "@" names live in the home search folder of the test process.
std::string home_path(const std::string &name)
{
    // This is the plain disk path, for helpers and fopen calls that work outside the vfs. The
    // image functions and vfs_open get the same file as "@" plus `name`, so tests strip the "@"
    // with substr(1) before coming here.
    return test_temp_root() + "/data/Vantaro/" + name;
}

std::string unique_name(const char *stem, const char *ext)
{
    // The counter is shared by all stems and extensions and goes up before use, so no two names
    // made in one run are equal and no test reads a file left by another.
    static int counter;
    return std::string("imgtest/") + stem + std::to_string(++counter) + ext;
}

// Writes `data` and returns its "@" name.
std::string put_file(const char *stem, const std::string &data, const char *ext = "")
{
    std::string name = unique_name(stem, ext);
    // A failed write is recorded as a test failure, but the name is still returned and the caller
    // goes on to open it.
    EXPECT_TRUE(test_write_file(home_path(name), data));
    return "@" + name;
}

// Matches `text` within a single console line, so a message split over two lines is not found.
// Every stored line is searched, which makes the order of the lines irrelevant.
bool console_contains(const char *text)
{
    for (int i = 0; i < CON_LINES; i++)
        if (strstr(g_console_lines[i], text))
            return true;
    return false;
}

// Owns the pixel block that a reader hands out and releases it with free(), also when an ASSERT
// leaves the test early. A failed read may leave the pointer null, which free() accepts. Pass it
// by pointer: a copy would free the same block twice.
struct Image {
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    ~Image() { free(pixels); }
};

// Builds binary data from ints, so values above 127 need no cast at the call. Zero bytes are kept
// because the string grows by push_back and is never treated as a C string.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back((char)v);
    return s;
}

// ---- netpbm ---------------------------------------------------------------------

struct PpmCase {
    const char *label;
    std::string data;
    // The reader's expected return value. When it is 0, `w`, `h` and `first` are not looked at and
    // `error` is compared instead.
    int ok;
    int w, h;
    std::vector<int> first;   // leading level-0 bytes expected
    const char *error;        // expected failure text
};

// Each row goes through a real file and img_read_rgb, which reads the token itself. In text files
// a sample that does not parse becomes 255: "10 x 30" gives 10 and then 255 for all the rest,
// while a lone sign costs one sample and reading resumes after it. Running out of data is a
// failure, not a 255.
TEST(ImageNetpbm, PpmHeaderTable)
{
    // Samples scale as value * 255 / maxval, rounded down: 7 of 15 gives 119, 500 of 1000 gives
    // 127, and 0xc5a0 (50592) of 65535 gives 196. Binary samples take two big-endian bytes when
    // maxval is above 255. The 8193 x 8191 header is accepted and fails later for lack of samples,
    // while 16384 x 16384 fails at the header. 4294967297 is 2^32 + 1 and would pass as width 1 if
    // it were cut to 32 bits.
    const PpmCase cases[] = {
        {"binary", "P6\n2 1\n255\n" + bytes({1, 2, 3, 4, 5, 6}), 1, 2, 1, {1, 2, 3, 4, 5, 6}, nullptr},
        {"comments", "P6\n# made by hand\n2 #x\n1\n#\n255\n" + bytes({9, 8, 7, 6, 5, 4}), 1, 2, 1,
         {9, 8, 7, 6, 5, 4}, nullptr},
        {"text", "P3\n1 1\n255\n10 20\n# mid\n 30", 1, 1, 1, {10, 20, 30}, nullptr},
        {"text scaled", "P3 1 1 15 15 0 7", 1, 1, 1, {255, 0, 119}, nullptr},
        {"binary scaled", "P6 1 1 15\n" + bytes({15, 0, 7}), 1, 1, 1, {255, 0, 119}, nullptr},
        {"text unparsable sample", "P3 2 1 255 10 x 30", 1, 2, 1, {10, 255, 255, 255, 255, 255}, nullptr},
        // A lone sign is consumed by the failed number; the next one reads.
        {"text lone sign", "P3 2 1 255 10 - 20 30 + 40", 1, 2, 1, {10, 255, 20, 30, 255, 40}, nullptr},
        // Samples the header declares but the file lacks.
        {"truncated binary", "P6\n2 1\n255\n" + bytes({1, 2, 3, 4}), 0, 0, 0, {}, "PPM samples missing"},
        {"truncated text", "P3 2 1 255 10 20 30 40 # c\n 50\n", 0, 0, 0, {}, "PPM samples missing"},
        {"no samples", "P6\n8193 8191\n255\n", 0, 0, 0, {}, "PPM samples missing"},
        {"no text samples", "P3 8193 8191 255 ", 0, 0, 0, {}, "PPM samples missing"},
        {"negative width", "P6\n-1 1\n255\n", 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"zero maxval", "P6\n1 1\n0\n", 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"no number", "P6\nwide 1\n255\n", 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"zero width", "P6\n0 4\n255\n", 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"too wide", "P6\n16385 1\n255\n", 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"too many pixels", "P6\n16384 16384\n255\n", 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"binary 16-bit", "P6 1 1 65535\n" + bytes({0xc5, 0xa0, 0x12, 0x34, 0xff, 0xff}), 1, 1, 1,
         {196, 18, 255}, nullptr},
        {"binary 16-bit scaled", "P6 2 1 1000\n" + bytes({0x03, 0xe8, 0x01, 0xf4, 0, 0, 0x03, 0xe8, 0, 7, 0, 0}),
         1, 2, 1, {255, 127, 0, 255, 1, 0}, nullptr},
        {"binary 16-bit truncated", "P6 2 1 1000\n" + bytes({0x03, 0xe8, 0x01, 0xf4, 0, 0, 0x03, 0xe8, 7}), 0, 0, 0,
         {}, "PPM samples missing"},
        {"binary maxval above 16 bits", "P6 1 1 65536\n" + bytes({1, 2, 3, 4, 5, 6}), 0, 0, 0, {},
         "Can't get PPM dimensions"},
        {"text maxval above 16 bits", "P3 1 1 100000 100000 50000 0", 1, 1, 1, {255, 127, 0}, nullptr},
        {"width past 32 bits", "P6 4294967297 1 255\n" + bytes({1, 2, 3}), 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"height past 31 bits", "P6 1 2147483649 255\n", 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"maxval past 32 bits", "P6 1 1 4294967551\n" + bytes({1, 2, 3}), 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"many leading zeros", "P6 000000000000000000000000002 1 255\n" + bytes({1, 2, 3, 4, 5, 6}), 1, 2, 1,
         {1, 2, 3, 4, 5, 6}, nullptr},
    };
    for (const PpmCase &c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = put_file("ppm", c.data);
        VfsFile *f = vfs_open(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        Image img;
        // Cleared for each row, so a message left by an earlier row cannot satisfy the comparison
        // below.
        g_img_last_error[0] = 0;
        int ok = img_read_rgb(f, &img.pixels, &img.w, &img.h);
        vfs_close(f);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_STREQ(g_img_last_error, c.error);
            // A failed read must not hand out a block, even when some samples were already read.
            EXPECT_EQ(img.pixels, nullptr);
            continue;
        }
        EXPECT_EQ(img.w, c.w);
        EXPECT_EQ(img.h, c.h);
        // Compares just the leading bytes of level 0; the smaller mip levels follow it in the same
        // block.
        for (size_t i = 0; i < c.first.size(); i++)
            EXPECT_EQ(img.pixels[i], c.first[i]) << "byte " << i;
    }
}

TEST(ImageNetpbm, PpmReaderRejectsOtherTokens)
{
    // The file starts after the token because img_read_ppm expects its caller to have read that
    // already. The dimensions are valid, so the "P4" argument is what gets rejected.
    std::string name = put_file("ppm", "2 1 255\n");
    VfsFile *f = vfs_open(name.c_str(), "rb");
    Image img;
    EXPECT_EQ(img_read_ppm("P4", f, &img.pixels, &img.w, &img.h), 0);
    EXPECT_STREQ(g_img_last_error, "Can't parse PPM header");
    vfs_close(f);
}

TEST(ImageNetpbm, PpmBuildsMeanMipChain)
{
    // 2 x 2 -> 1 x 1 mean per channel.
    std::string name =
        put_file("ppm", "P6 2 2 255\n" + bytes({0, 10, 100, 4, 10, 101, 8, 10, 102, 13, 11, 103}));
    VfsFile *f = vfs_open(name.c_str(), "rb");
    Image img;
    ASSERT_EQ(img_read_rgb(f, &img.pixels, &img.w, &img.h), 1);
    vfs_close(f);
    // Level 0 takes 4 pixels of 3 bytes, so level 1 starts at byte 12. Integer division rounds the
    // means down: 25 / 4 is 6 for red, 41 / 4 is 10 for green and 406 / 4 is 101 for blue.
    EXPECT_EQ(img.pixels[12], (0 + 4 + 8 + 13) / 4);
    EXPECT_EQ(img.pixels[13], 10);
    EXPECT_EQ(img.pixels[14], (100 + 101 + 102 + 103) / 4);
}

// The grey reader follows the same header, scaling and lone sign rules as the colour one but gives
// one byte per pixel, so `first` holds one value per pixel here.
TEST(ImageNetpbm, PgmHeaderTable)
{
    // 1 of 127 scales to 255 / 127, rounded down to 2. The 8192 x 8192 header passes and fails for
    // missing samples, while 9000 x 9000, about 81 million pixels, is refused at the header.
    const PpmCase cases[] = {
        {"binary", "P5\n3 1\n255\n" + bytes({1, 2, 3}), 1, 3, 1, {1, 2, 3}, nullptr},
        {"text", "P2\n# c\n2 1\n255\n7 # c\n 9", 1, 2, 1, {7, 9}, nullptr},
        {"binary scaled", "P5 2 1 127\n" + bytes({127, 1}), 1, 2, 1, {255, 2}, nullptr},
        {"text scaled", "P2 2 1 127 127 1", 1, 2, 1, {255, 2}, nullptr},
        {"text lone sign", "P2 3 1 255 -\n7 x", 1, 3, 1, {255, 7, 255}, nullptr},
        {"truncated", "P5 3 1 255\n" + bytes({5}), 0, 0, 0, {}, "PGM samples missing"},
        {"truncated text", "P2 3 1 255 5 6", 0, 0, 0, {}, "PGM samples missing"},
        {"no samples", "P5 8192 8192 255\n", 0, 0, 0, {}, "PGM samples missing"},
        {"colour token", "P6 1 1 255\n" + bytes({1, 2, 3}), 0, 0, 0, {}, "Can't parse PGM header"},
        {"negative", "P5 1 -3 255\n", 0, 0, 0, {}, "Can't get PGM dimensions"},
        {"huge", "P5 9000 9000 255\n", 0, 0, 0, {}, "Can't get PGM dimensions"},
        {"binary 16-bit", "P5 3 1 65535\n" + bytes({0xc5, 0xa0, 0x12, 0x34, 0xff, 0xff}), 1, 3, 1,
         {196, 18, 255}, nullptr},
        {"width past 32 bits", "P5 4294967297 1 255\n" + bytes({1}), 0, 0, 0, {}, "Can't get PGM dimensions"},
    };
    for (const PpmCase &c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = put_file("pgm", c.data);
        VfsFile *f = vfs_open(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        Image img;
        int ok = img_read_pgm(f, &img.pixels, &img.w, &img.h);
        vfs_close(f);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_STREQ(g_img_last_error, c.error);
            continue;
        }
        EXPECT_EQ(img.w, c.w);
        EXPECT_EQ(img.h, c.h);
        for (size_t i = 0; i < c.first.size(); i++)
            EXPECT_EQ(img.pixels[i], c.first[i]) << "byte " << i;
    }
}

// ---- predictive format ------------------------------------------------------------

// A 3 x 2 image whose residuals exercise every predictor: the first pixel,
// left, above, the gradient, its clamping at 0 and 255, and the wrap mod 256.
const int kResidualsRgb[2][3][3] = {
    {{200, 0, 255}, {100, 255, 1}, {0, 0, 0}},
    {{10, 255, 1}, {6, 3, 9}, {250, 0, 0}},
};
// Each value is residual plus prediction, mod 256. Red at (1,0) is left 200 + 100 = 300, so 44;
// red at (0,1) is above 200 + 10 = 210. Elsewhere the prediction is left + above - above-left,
// clamped to 0..255. At (1,1) red predicts 210 + 44 - 200 = 54 and gives 60, green clamps 510 to
// 255 and wraps to 2, and blue clamps -255 to 0 and gives 9.
const int kDecodedRgb[2][3][3] = {
    {{200, 0, 255}, {44, 255, 0}, {44, 255, 0}},
    {{210, 255, 0}, {60, 2, 9}, {54, 2, 9}},
};
const int kAlphaResiduals[6] = {1, 1, 1, 1, 1, 1};
// Alpha uses the same predictors as colour. With every residual at 1, the last value is left 4 +
// above 3 - above-left 2 = 5, plus 1 = 6.
const int kAlphaDecoded[6] = {1, 2, 3, 2, 4, 6};

std::string predictive_file(bool with_alpha)
{
    // The two headers differ in layout on purpose of coverage: one has a comment line and a line
    // per number, the other puts both sizes on one line. The residual bytes start right after the
    // final newline.
    std::string s = with_alpha ? "Z7\n# vector\n3\n2\n" : "Z6\n3 2\n";
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            for (int c = 0; c < 3; c++)
                s.push_back((char)kResidualsRgb[y][x][c]);
            // Alpha is interleaved: the fourth byte of each pixel, not a plane after the colours.
            if (with_alpha)
                s.push_back((char)kAlphaResiduals[y * 3 + x]);
        }
    return s;
}

// Reads the token first and passes it on, since img_read_predictive continues from the position
// just behind it. The decoded block belongs to `img`, and the reader's result is returned for the
// caller to check.
int read_predictive(const std::string &data, int bpp, Image *img)
{
    std::string name = put_file("z", data);
    VfsFile *f = vfs_open(name.c_str(), "rb");
    char token[16] = {};
    // The width of 15 leaves room for the terminating zero in the 16-byte buffer.
    EXPECT_EQ(vfs_scanf(f, "%15s", token), 1);
    int ok = img_read_predictive(token, f, bpp, &img->pixels, &img->w, &img->h);
    vfs_close(f);
    return ok;
}

// Both formats are decoded to both pixel sizes, since the number of channels in the file and in
// memory are independent. A Z7 file read as 3 bytes must still consume its alpha residuals, or
// every later pixel would shift.
TEST(ImagePredictive, VectorCoversEveryPredictor)
{
    for (int alpha = 0; alpha < 2; alpha++)
        for (int bpp = 3; bpp <= 4; bpp++) {
            SCOPED_TRACE(testing::Message() << "Z" << (alpha ? 7 : 6) << " as " << bpp);
            Image img;
            ASSERT_EQ(read_predictive(predictive_file(alpha), bpp, &img), 1);
            EXPECT_EQ(img.w, 3);
            EXPECT_EQ(img.h, 2);
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 3; x++) {
                    const uint8_t *p = img.pixels + (y * 3 + x) * bpp;
                    for (int c = 0; c < 3; c++)
                        EXPECT_EQ(p[c], kDecodedRgb[y][x][c]) << x << "," << y << " c" << c;
                    if (bpp == 4) {
                        // A Z6 file has no alpha, so the fourth byte is filled with 255.
                        EXPECT_EQ(p[3], alpha ? kAlphaDecoded[y * 3 + x] : 255);
                    }
                }
        }
}

TEST(ImagePredictive, SinglePixelAndTruncation)
{
    Image one;
    // The first pixel has no neighbours to predict from, so its residuals are its values.
    ASSERT_EQ(read_predictive("Z6 1 1\n" + bytes({7, 8, 9}), 3, &one), 1);
    EXPECT_EQ(one.pixels[0], 7);
    EXPECT_EQ(one.pixels[1], 8);
    EXPECT_EQ(one.pixels[2], 9);

    // Residuals the header declares but the file lacks.
    for (const std::string &cut : {"Z6 2 1\n" + bytes({10, 20, 30, 1}), std::string("Z7 8192 8192\n")}) {
        Image img;
        // The first file needs 6 residual bytes for 2 x 1 pixels and has 4; the second has a size
        // that may be large but no data at all.
        EXPECT_EQ(read_predictive(cut, 3, &img), 0);
        EXPECT_EQ(img.pixels, nullptr);
    }
}

TEST(ImagePredictive, BadHeadersAreRejected)
{
    // The last two sizes are past 32 bits: 4294967298 is 2^32 + 2 and would wrap to 2, and
    // 4294967297 would wrap to 1.
    const char *headers[] = {"Z6 -1 2\n", "Z6 x 2\n", "Z7 2\n", "Z6 0 1\n", "Z6 16385 1\n",
                             "Z6 10000 10000\n", "Z6 4294967298 1\n", "Z7 1 4294967297\n"};
    for (const char *h : headers) {
        SCOPED_TRACE(h);
        Image img;
        // The six bytes appended are exactly the data of a 2 x 1 Z6 image, so a width wrapped to 2
        // would decode without error and the test would notice.
        EXPECT_EQ(read_predictive(std::string(h) + "abcdef", 3, &img), 0);
        EXPECT_EQ(img.pixels, nullptr);
    }
    Image img;
    // Size and data are complete for one pixel, so the unknown token is the reason for failure.
    EXPECT_EQ(read_predictive("Z8 1 1\nabc", 3, &img), 0);
}

TEST(ImagePredictive, RgbDispatchReadsZ7WithoutAlpha)
{
    std::string name = put_file("z", predictive_file(true));
    VfsFile *f = vfs_open(name.c_str(), "rb");
    Image img;
    ASSERT_EQ(img_read_rgb(f, &img.pixels, &img.w, &img.h), 1);
    vfs_close(f);
    // Pixel (1,1) is number 1 * 3 + 1 = 4, and at 3 bytes per pixel its green value is byte 13. If
    // alpha were kept in the output, this index would land on another channel.
    EXPECT_EQ(img.pixels[3 * 4 + 1], kDecodedRgb[1][1][1]);
}

// ---- mip chains ------------------------------------------------------------------------

TEST(ImageMips, ChainSizes)
{
    // Each level halves both sides, rounding down but never below 1, until 1 x 1 is reached. 5 x 3
    // therefore adds 2 x 1 and 1 x 1, and an 8 x 1 strip goes on halving its long side alone.
    EXPECT_EQ(img_mip_chain_pixels(1, 1), 1u);
    EXPECT_EQ(img_mip_chain_pixels(5, 3), 15u + 2u + 1u);
    EXPECT_EQ(img_mip_chain_pixels(4, 4), 16u + 4u + 1u);
    EXPECT_EQ(img_mip_chain_pixels(8, 1), 8u + 4u + 2u + 1u);
    EXPECT_EQ(img_mip_chain_pixels(1, 2), 2u + 1u);
}

TEST(ImageMips, OddRgbSizesLoseTheirLastColumnAndRow)
{
    // 5 x 3 -> 2 x 1 -> 1 x 1; the fifth column and the third row are dropped.
    std::vector<uint8_t> block(18 * 3, 0);
    // The column and row that should be dropped are filled with 250, so reading any of them would
    // visibly raise the averages. The other pixels depend on x and the channel: red is 10, 20, 30,
    // 40.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            for (int c = 0; c < 3; c++)
                block[(y * 5 + x) * 3 + c] = (uint8_t)(y == 2 || x == 4 ? 250 : 10 * (x + 1) + c);
    // The levels are written into the same block behind level 0, so it must have room for the
    // whole chain: 15 + 2 + 1 = 18 pixels.
    img_build_mips_rgb(block.data(), 5, 3);
    const uint8_t *l1 = block.data() + 15 * 3;
    EXPECT_EQ(l1[0], (10 + 20 + 10 + 20) / 4);
    EXPECT_EQ(l1[3], (30 + 40 + 30 + 40) / 4);
    // The 2 x 1 level has a single row, so the last step averages two pixels instead of four: red
    // is (15 + 35) / 2 = 25.
    EXPECT_EQ(l1[6], (l1[0] + l1[3]) / 2);
    EXPECT_EQ(l1[8], (l1[2] + l1[5]) / 2);
}

TEST(ImageMips, AlphaWeightedAverage)
{
    // Colour is weighted by alpha, so the hidden colour of transparent pixels does not bleed into
    // the result. In the last row the sum is (10 * 100 + 40 * 50) / 150 = 20 and alpha is the
    // plain mean, 150 / 4 = 37. IMG_FLAG_MAX_ALPHA takes the largest alpha instead of the mean.
    // With all alphas 0 there is no weight to divide by, hence the plain mean.
    struct Case {
        int alphas[4];
        int flags;
        int colour, alpha;
    } cases[] = {
        {{0, 0, 0, 0}, 0, (10 + 20 + 30 + 40) / 4, 0},        // all transparent: plain mean
        {{255, 255, 255, 255}, 0, (10 + 20 + 30 + 40) / 4, 255},  // all opaque: plain mean
        {{0, 0, 255, 0}, 0, 30, 63},                           // one opaque pixel
        {{0, 0, 255, 0}, IMG_FLAG_MAX_ALPHA, 30, 255},
        {{100, 0, 0, 50}, 0, (10 * 100 + 40 * 50) / 150, 37},
    };
    for (const Case &c : cases) {
        // Four source pixels and room for the one result pixel, which is written right behind them
        // at byte 16.
        uint8_t block[5 * 4] = {};
        const int colours[4] = {10, 20, 30, 40};
        for (int i = 0; i < 4; i++) {
            block[i * 4] = (uint8_t)colours[i];
            block[i * 4 + 1] = (uint8_t)colours[i];
            // Blue is the same in all four pixels, so it must come out as 7 whatever the weights
            // are.
            block[i * 4 + 2] = 7;
            block[i * 4 + 3] = (uint8_t)c.alphas[i];
        }
        img_make_next_mip(block, 2, 2, 4, c.flags);
        EXPECT_EQ(block[16], c.colour);
        EXPECT_EQ(block[18], 7);
        EXPECT_EQ(block[19], c.alpha);
    }
}

TEST(ImageMips, RgbaStripsHalveInPairs)
{
    // 4 x 1 -> 2 x 1 -> 1 x 1 through the strip rule.
    uint8_t block[7 * 4] = {100, 0, 0, 255, 200, 0, 0, 255, 50, 0, 0, 0, 90, 0, 0, 0};
    // The block holds 4 + 2 + 1 pixels of 4 bytes: level 1 starts at byte 16 and level 2 at byte
    // 24. Red of the first pair is (100 + 200) / 2 = 150 and of the second (50 + 90) / 2 = 70. The
    // last alpha is 255 / 2, rounded down to 127.
    img_build_mips_rgba(block, 4, 1);
    EXPECT_EQ(block[16], 150);
    EXPECT_EQ(block[19], 255);
    EXPECT_EQ(block[20], 70);  // two transparent pixels: plain mean
    EXPECT_EQ(block[23], 0);
    EXPECT_EQ(block[24], 150);  // only the opaque side counts
    EXPECT_EQ(block[27], 127);
}

// ---- PNG ---------------------------------------------------------------------------------

struct PngFixture {
    // `colour` is a PNG_COLOR_TYPE value and `depth` the bits per sample, both passed to libpng
    // unchanged.
    int w, h, colour, depth;
    // The size must be a multiple of `h`, since write_png divides it to get the length of a row.
    // 16-bit samples are given high byte first.
    std::vector<uint8_t> data;  // rows top to bottom, packed
    std::vector<png_color> palette;
    // Stored ahead of the pixel data, while `text_after` goes behind it, so a reader has to look
    // in both places to collect all the text.
    const char *text_before = nullptr;
    const char *text_after = nullptr;
    // One alpha per palette entry, counted from entry 0. PNG treats entries beyond the end of the
    // list as opaque.
    std::vector<uint8_t> trans_alpha = {};  // tRNS of a palette image
};

std::string write_png(const char *stem, const PngFixture &fx)
{
    std::string name = unique_name(stem, ".png");
    std::string path = home_path(name);
    test_write_file(path, "");
    FILE *fp = fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, because no error handlers were given. The jump
    // target has to be set before any call below that can fail. The name is returned even then,
    // with the failure already recorded.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng failed writing the fixture";
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return "@" + name;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, fx.w, fx.h, fx.depth, fx.colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fx.palette.empty())
        png_set_PLTE(png, info, fx.palette.data(), (int)fx.palette.size());
    if (!fx.trans_alpha.empty())
        png_set_tRNS(png, info, fx.trans_alpha.data(), (int)fx.trans_alpha.size(), nullptr);
    // One struct serves both texts, since png_set_text copies the key and the string. The casts
    // are there because libpng declares these fields without const.
    png_text text;
    memset(&text, 0, sizeof text);
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = (png_charp) "Comment";
    if (fx.text_before) {
        text.text = (png_charp)fx.text_before;
        png_set_text(png, info, &text, 1);
    }
    // Writes everything set so far: header, palette, transparency and leading text. Anything added
    // to `info` for the front of the file must be set before this call.
    png_write_info(png, info);
    // Taking the row length from the data covers packed depths too: 8 pixels of 1 bit give a row
    // of one byte.
    size_t row_bytes = fx.data.size() / fx.h;
    for (int y = 0; y < fx.h; y++)
        png_write_row(png, fx.data.data() + y * row_bytes);
    // A second info struct holds just the trailing text, so png_write_end writes that behind the
    // pixel data without touching the leading one.
    png_infop end = png_create_info_struct(png);
    if (fx.text_after) {
        text.text = (png_charp)fx.text_after;
        png_set_text(png, end, &text, 1);
    }
    png_write_end(png, end);
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
    return "@" + name;
}

TEST(ImagePng, Gray16RoundTrip)
{
    const int w = 3, h = 2;
    // 1 and 256 turn into each other when their bytes are swapped, so a wrong byte order on either
    // side alone shows up here. The raw read further down covers the case where both sides are
    // wrong.
    const uint16_t samples[w * h] = {0, 1, 256, 65535, 0x1234, 0xfedc};
    std::string name = "@" + unique_name("g16", ".png");
    ASSERT_EQ(img_write_png_gray16(name.c_str(), samples, w, h), 1);
    uint16_t *back = nullptr;
    int bw = 0, bh = 0;
    ASSERT_EQ(img_read_png_gray16(name.c_str(), &back, &bw, &bh), 1);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    for (int i = 0; i < w * h; i++)
        EXPECT_EQ(back[i], samples[i]);
    free(back);

    // Read without any transform, the file holds the samples big-endian as
    // PNG requires.
    FILE *fp = fopen(home_path(name.substr(1)).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Two rows of three samples, two bytes each.
    uint8_t rows[2][6] = {};
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, fp);
        png_read_info(png, info);
        EXPECT_EQ(png_get_bit_depth(png, info), 16);
        EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_GRAY);
        png_bytep row_pointers[2] = {rows[0], rows[1]};
        png_read_image(png, row_pointers);
    } else {
        ADD_FAILURE() << "libpng could not read the file";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    // Sample 4, 0x1234, is the second of row 1 and so takes bytes 2 and 3, high byte first.
    EXPECT_EQ(rows[1][2], 0x12);
    EXPECT_EQ(rows[1][3], 0x34);
}

// An 8-bit value v widens to v * 257, which repeats the byte: 3 becomes 0x0303 and 255 becomes
// 65535. Alpha and palette transparency are dropped without changing the grey value, so a fully
// transparent 9 still reads as 9 * 257.
TEST(ImagePng, AnyPngReadsAsGray16)
{
    PngFixture grey{2, 1, PNG_COLOR_TYPE_GRAY, 8, {3, 200}, {}};
    PngFixture palette{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{0, 0, 0}, {77, 77, 77}}};
    PngFixture grey_alpha{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 0, 10, 255}, {}};
    // PNG packs the leftmost pixel into the highest bit, so 0x80 is one white pixel followed by
    // seven black ones.
    PngFixture low_depth{8, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}, {}};
    PngFixture palette_trns{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{0, 0, 0}, {77, 77, 77}}};
    palette_trns.trans_alpha = {0, 128};
    struct Case {
        const char *label;
        PngFixture *fixture;
        std::vector<int> expect;
    } cases[] = {
        {"grey 8", &grey, {3 * 257, 200 * 257}},
        {"palette", &palette, {77 * 257, 0}},
        {"grey alpha", &grey_alpha, {9 * 257, 10 * 257}},
        {"grey 1 bit", &low_depth, {255 * 257, 0}},
        {"palette with transparency", &palette_trns, {77 * 257, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = write_png("any", *c.fixture);
        uint16_t *s = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(img_read_png_gray16(name.c_str(), &s, &w, &h), 1);
        for (size_t i = 0; i < c.expect.size(); i++)
            EXPECT_EQ(s[i], c.expect[i]);
        free(s);
    }
}

TEST(ImagePng, RgbWriterTurnsBottomUpRowsUpright)
{
    // Memory holds the bottom row first.
    const uint8_t pixels[2 * 3] = {10, 20, 30, 40, 50, 60};
    std::string name = "@" + unique_name("shot", ".png");
    ASSERT_EQ(img_write_png_rgb(name.c_str(), pixels, 1, 2), 1);
    Image img;
    int bpp = 0;
    // The last argument is null because the text is not wanted here. With one pixel per row, the
    // second row starts at byte 3.
    ASSERT_EQ(img_read_png_texture(name.c_str(), &img.pixels, &img.w, &img.h, &bpp, nullptr), 1);
    EXPECT_EQ(bpp, 3);
    EXPECT_EQ(img.pixels[0], 40);  // top row of the file = last row in memory
    EXPECT_EQ(img.pixels[3], 10);
}

TEST(ImagePng, TextureTextAndInfoFile)
{
    // One opaque pixel among three transparent ones: the flag decides alpha.
    PngFixture rgba{2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                 {0, 0, 0, 0, 0, 0, 0, 0, 90, 80, 70, 255, 0, 0, 0, 0}, {}};
    rgba.text_before = "[front]";
    rgba.text_after = "[back]";
    std::string name = write_png("tex", rgba);
    Image img;
    int bpp = 0;
    char *text = nullptr;
    // The text from both sides of the pixel data comes back joined in file order. The caller owns
    // the string and releases it with free().
    ASSERT_EQ(img_read_png_texture(name.c_str(), &img.pixels, &img.w, &img.h, &bpp, &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "[front][back]");
    free(text);
    EXPECT_EQ(bpp, 4);
    // Level 0 takes 16 bytes, so this is the 1 x 1 level. Its colour comes from the one opaque
    // pixel alone, and its alpha is the mean 255 / 4 = 63.
    EXPECT_EQ(img.pixels[16 + 0], 90);
    EXPECT_EQ(img.pixels[16 + 3], 63);

    rgba.text_before = rgba.text_after = nullptr;
    std::string plain = write_png("tex", rgba);
    // A PNG without text takes its text from a file of the same name plus ".info". The flag found
    // there must also steer the mip building: alpha becomes the maximum 255 instead of 63.
    test_write_file(home_path(plain.substr(1)) + ".info", "[mip_max_alpha]");
    Image max;
    ASSERT_EQ(img_read_png_texture(plain.c_str(), &max.pixels, &max.w, &max.h, &bpp, &text), 1);
    EXPECT_STREQ(text, "[mip_max_alpha]");
    free(text);
    EXPECT_EQ(max.pixels[16 + 3], 255);

    std::string bare = write_png("tex", rgba);
    Image none;
    // A non-null start value proves that the reader sets the pointer to null when there is no
    // text, rather than leaving it as it was. The literal must never reach free().
    text = (char *)"sentinel";
    ASSERT_EQ(img_read_png_texture(bare.c_str(), &none.pixels, &none.w, &none.h, &bpp, &text), 1);
    EXPECT_EQ(text, nullptr);
}

TEST(ImagePng, TransparencyAndPaletteBecomeColour)
{
    PngFixture palette{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{1, 2, 3}, {4, 5, 6}}};
    std::string name = write_png("pal", palette);
    Image img;
    int bpp = 0;
    ASSERT_EQ(img_read_png_texture(name.c_str(), &img.pixels, &img.w, &img.h, &bpp, nullptr), 1);
    EXPECT_EQ(bpp, 3);
    // The first pixel uses palette entry 1, so it is 4, 5, 6, and the second is 1, 2, 3, which
    // makes byte 5 a 3.
    EXPECT_EQ(img.pixels[0], 4);
    EXPECT_EQ(img.pixels[5], 3);

    PngFixture grey{1, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34}, {}};
    std::string g = write_png("grey", grey);
    Image gi;
    ASSERT_EQ(img_read_png_texture(g.c_str(), &gi.pixels, &gi.w, &gi.h, &bpp, nullptr), 1);
    EXPECT_EQ(bpp, 3);
    // The 16-bit grey sample 0x1234 is reduced to 8 bits, 0x12, and repeated in all three
    // channels.
    EXPECT_EQ(gi.pixels[0], 0x12);
    EXPECT_EQ(gi.pixels[2], 0x12);
}

TEST(ImagePng, CustomMipLevelsComeFromTheImage)
{
    // The 192 rows are 128 for level 0 and 64 below it for the smaller levels: level 1 on the
    // left, the rest stacked downwards from column 64.
    const int w = 128, h = 192;
    PngFixture custom{w, h, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>((size_t)w * h * 3), {}};
    // Each pixel's red is its row / 2 and green its column, so the source
    // rectangle of every level is visible in the result.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows run to 191, so red is at most 96 and fits a byte. The + 1 keeps red above 0,
            // which tells a copied pixel from one left at zero.
            custom.data[(y * w + x) * 3] = (uint8_t)(y / 2 + 1);
            custom.data[(y * w + x) * 3 + 1] = (uint8_t)x;
        }
    custom.text_before = "[mip_custom]";
    std::string name = write_png("custom", custom);
    Image img;
    int bpp = 0;
    ASSERT_EQ(img_read_png_texture(name.c_str(), &img.pixels, &img.w, &img.h, &bpp, nullptr), 1);
    EXPECT_EQ(img.w, 128);
    // The height returned is that of level 0, not the 192 rows of the file.
    EXPECT_EQ(img.h, 128);
    // Level origins: 0 (0,0); 1 (row 128, col 0); 2 (128, 64); 3 (160, 64);
    // 4 (176, 64); ...
    struct Level { size_t offset; int row, col; } levels[] = {
        {0, 0, 0}, {128 * 128, 128, 0}, {128 * 128 + 64 * 64, 128, 64},
        {128 * 128 + 64 * 64 + 32 * 32, 160, 64},
        {128 * 128 + 64 * 64 + 32 * 32 + 16 * 16, 176, 64},
    };
    // `offset` counts pixels in the finished chain, and row and column locate the same pixel in
    // the source. Level 1 starts at pixel 16384 and comes from row 128, so its red is 128 / 2 + 1
    // = 65.
    for (const Level &l : levels) {
        const uint8_t *p = img.pixels + l.offset * 3;
        EXPECT_EQ(p[0], l.row / 2 + 1) << "level at " << l.offset;
        EXPECT_EQ(p[1], l.col) << "level at " << l.offset;
    }
    // The last pixel of the chain is the 1 x 1 level. Red above 0 there shows that the chain was
    // filled down to its end.
    size_t last = img_mip_chain_pixels(128, 128) - 1;
    EXPECT_GT(img.pixels[last * 3], 0);

    PngFixture odd{4, 100, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(4 * 100 * 3, 5), {}};
    odd.text_before = "[mip_custom]";
    std::string bad = write_png("custom", odd);
    Image auto_mips;
    // A height that does not suit the layout is no error: the image loads with all 100 rows as
    // level 0 and the console gets a warning.
    ASSERT_EQ(img_read_png_texture(bad.c_str(), &auto_mips.pixels, &auto_mips.w, &auto_mips.h, &bpp,
                                   nullptr),
              1);
    EXPECT_EQ(auto_mips.h, 100);
    EXPECT_TRUE(console_contains("Warning: Invalid height for custom MIP map in"));
}

// Builds a chunk as PNG lays it out: length, type, payload, CRC, with both numbers big-endian. The
// length counts the payload alone, while the CRC covers type and payload but not the length.
std::string png_chunk(const char *type, const std::string &payload)
{
    std::string c;
    uint32_t n = (uint32_t)payload.size();
    c += bytes({(int)(n >> 24), (int)(n >> 16) & 255, (int)(n >> 8) & 255, (int)n & 255});
    std::string body = std::string(type) + payload;
    c += body;
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size());
    c += bytes({(int)(crc >> 24), (int)(crc >> 16) & 255, (int)(crc >> 8) & 255, (int)crc & 255});
    return c;
}

TEST(ImagePng, BrokenFilesFail)
{
    PngFixture ok{8, 8, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(8 * 8 * 3, 9), {}};
    std::string good = write_png("broken", ok);
    std::string data = test_read_file(home_path(good.substr(1)));
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the end of the pixel data
    // chunk before it.
    std::string cut = put_file("broken", data.substr(0, data.size() - 20), ".png");
    std::string not_png = put_file("broken", "P6 1 1 255\nabc", ".png");

    // A header that claims 10000 x 10000 pixels, then the start of the data.
    auto ihdr = [](uint32_t w, uint32_t h) {
        // After width and height come depth 8, colour type 2 for RGB, and zeros for compression,
        // filter and interlace. The IDAT that follows declares 4096 bytes and has none.
        std::string p = bytes({(int)(w >> 24), (int)(w >> 16) & 255, (int)(w >> 8) & 255, (int)w & 255,
                               (int)(h >> 24), (int)(h >> 16) & 255, (int)(h >> 8) & 255, (int)h & 255,
                               8, 2, 0, 0, 0});
        return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", p) +
               bytes({0, 0, 0x10, 0}) + "IDAT";
    };
    std::string huge = put_file("broken", ihdr(10000, 10000), ".png");
    std::string wide = put_file("broken", ihdr(20000, 1), ".png");

    // Both readers have to refuse every file. The grey one must leave its pointer null, as nothing
    // here would free a block.
    for (const std::string &name : {cut, not_png, huge, wide, std::string("@imgtest/missing.png")}) {
        SCOPED_TRACE(name);
        Image img;
        int bpp = 0;
        EXPECT_EQ(img_read_png_texture(name.c_str(), &img.pixels, &img.w, &img.h, &bpp, nullptr), 0);
        uint16_t *s = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(img_read_png_gray16(name.c_str(), &s, &w, &h), 0);
        EXPECT_EQ(s, nullptr);
    }
}

// The 43-byte file of a tEXt chunk that declares 2 GiB: the signature, the
// header of a 1 x 1 image, the chunk's length and type and two bytes.
TEST(ImagePng, OversizeChunkFailsWithoutAllocatingItsLength)
{
    std::string header = bytes({0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    for (const char *type : {"tEXt", "zTXt", "iTXt"}) {
        SCOPED_TRACE(type);
        // 0x7ffffff0 is just below the largest chunk length PNG permits, 2^31 - 1, so the length
        // field is valid in itself and the file merely ends too early.
        std::string data = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
                           bytes({0x7f, 0xff, 0xff, 0xf0}) + type + "ab";
        // 8 bytes of signature, 25 of IHDR (12 around a payload of 13), 4 of length, 4 of type and
        // 2 of data.
        ASSERT_EQ(data.size(), 43u);
        std::string name = put_file("oversize", data, ".png");
        struct rusage before, after;
        // ru_maxrss is a peak that does not fall when memory is released, so a large block that a
        // reader used and freed before returning still shows up in the difference.
        getrusage(RUSAGE_SELF, &before);
        Image img;
        int bpp = 0;
        EXPECT_EQ(img_read_png_texture(name.c_str(), &img.pixels, &img.w, &img.h, &bpp, nullptr), 0);
        uint16_t *s = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(img_read_png_gray16(name.c_str(), &s, &w, &h), 0);
        EXPECT_EQ(s, nullptr);
        getrusage(RUSAGE_SELF, &after);
        // Allocating and zeroing the declared length would touch 2 GiB.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
    }
    // A text chunk within the limits still reads.
    PngFixture ok{2, 2, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(2 * 2 * 3, 9), {}};
    std::string data = test_read_file(home_path(write_png("textok", ok).substr(1)));
    // A tEXt payload is the keyword, a zero byte and the text. The zero is appended as a char,
    // because a string literal would end at it.
    std::string text = png_chunk("tEXt", std::string("Comment") + '\0' + std::string(100000, 'x'));
    // Offset 33 is the end of the 8-byte signature and the 25-byte IHDR chunk, which has to stay
    // first in the file.
    data.insert(33, text);
    std::string name = put_file("textok", data, ".png");
    Image img;
    int bpp = 0;
    char *got = nullptr;
    EXPECT_EQ(img_read_png_texture(name.c_str(), &img.pixels, &img.w, &img.h, &bpp, &got), 1);
    EXPECT_EQ(got ? strlen(got) : 0, 100000u);
    free(got);
}

TEST(ImagePng, WritersReportFailure)
{
    const uint16_t s[1] = {5};
    EXPECT_EQ(img_write_png_gray16("@imgtest/../escape.png", s, 1, 1), 0);
    const uint8_t px[3] = {1, 2, 3};
    // New files cannot be created under /proc, so this fails on opening rather than on writing.
    EXPECT_EQ(img_write_png_rgb("/proc/vantaro-test.png", px, 1, 1), 0);
    // Every write fails on a full device; the failure must not read as success.
    std::vector<uint16_t> big(256 * 256, 7);
    // The device opens normally. Uniform samples compress to little, so the error may not show
    // until buffered output is flushed, and the writer has to check that as well.
    EXPECT_EQ(img_write_png_gray16("/dev/full", big.data(), 256, 256), 0);
    // 128 x 256 pixels of 3 bytes take 98304 bytes, which fits in the 131072 bytes of `big`.
    EXPECT_EQ(img_write_png_rgb("/dev/full", (const uint8_t *)big.data(), 128, 256), 0);
}

TEST(ImageLoadRgba, PngAndPredictiveBecomeRgba)
{
    PngFixture rgb{2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}};
    std::string png = write_png("rgba", rgb);
    Image a;
    ASSERT_EQ(img_load_rgba(png.c_str(), &a.pixels, &a.w, &a.h), 1);
    // Sources without alpha get 255. Level 0 is two pixels of 4 bytes, so the 1 x 1 level starts
    // at byte 8.
    EXPECT_EQ(a.pixels[3], 255);
    EXPECT_EQ(a.pixels[4], 4);
    EXPECT_EQ(a.pixels[8 + 3], 255);  // the 1 x 1 level is opaque too

    std::string z = put_file("rgba", predictive_file(false));
    Image b;
    ASSERT_EQ(img_load_rgba(z.c_str(), &b.pixels, &b.w, &b.h), 1);
    // Pixel (1,1) is number 4 of the 3-wide image, and its red value is 60.
    EXPECT_EQ(b.pixels[4 * 4], kDecodedRgb[1][1][0]);
    EXPECT_EQ(b.pixels[4 * 4 + 3], 255);

    std::string ppm = put_file("rgba", "P6 1 1 255\nabc");
    Image c;
    // The netpbm file is complete and img_read_rgb accepts this kind, but img_load_rgba does not
    // take the format.
    EXPECT_EQ(img_load_rgba(ppm.c_str(), &c.pixels, &c.w, &c.h), 0);
}

}  // namespace
