// The image writers against the game's own readers.
#include "gfx/image.h"

#include "files/vfs.h"
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Pixels that exercise the predictor: gradients, edges and wrap-around
// residuals in every channel.
std::vector<uint8_t> test_pixels(int w, int h, int channels)
{
    // Channels are interleaved and rows are packed without padding, so 13 x 7 with 3 channels
    // takes 273 bytes. The cast comes first so that the product is worked out in size_t.
    std::vector<uint8_t> px((size_t)w * h * channels);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++)
                px[((size_t)y * w + x) * channels + c] =
                    (uint8_t)(c == 3 ? (x * 37 + y * 11) % 256 : ((x * 29 + y * 53 + c * 71) ^ (x * y)) % 256);
    return px;
}

// Runs one writer on a fresh file and returns its path. The checks are EXPECT because ASSERT needs
// a void function; after a failed open the path is still returned.
std::string write_file(const char *stem, const std::function<int(VfsFile *)> &write)
{
    std::string path = test_make_dir(stem) + "/" + stem;
    VfsFile *f = vfs_open(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return path;
    EXPECT_EQ(write(f), 1);
    // Closed before returning, so that the caller reads a finished file.
    EXPECT_EQ(vfs_close(f), 1);
    return path;
}

// Level 0 of a read block.
std::vector<uint8_t> level0(const uint8_t *block, int w, int h, int bpp)
{
    // Takes w * h * bpp bytes from the start of the block, whatever follows them. The copy lets a
    // test compare all pixels with one ==.
    return std::vector<uint8_t>(block, block + (size_t)w * h * bpp);
}

TEST(ImageWrite, PpmAndPredictiveRgbReadBackExactly)
{
    // A row is 39 bytes, not a multiple of 4, so row padding by a writer or reader would shift the
    // pixels.
    const int w = 13, h = 7;
    std::vector<uint8_t> px = test_pixels(w, h, 3);
    const struct {
        const char *stem;
        std::function<int(VfsFile *)> write;
    } cases[] = {
        {"a.ppm", [&](VfsFile *f) { return img_write_ppm(f, px.data(), w, h); }},
        {"a.z6", [&](VfsFile *f) { return img_write_predictive(f, px.data(), w, h, 3); }},
        {"a.png", [&](VfsFile *f) { return img_write_png_to(f, px.data(), w, h, 3, nullptr, nullptr); }},
    };
    for (const auto &c : cases) {
        std::string path = write_file(c.stem, c.write);
        uint8_t *block = nullptr;
        // img_read_rgb has no bpp output, so 3 is preset for the first two cases; only the PNG
        // reader is handed its address.
        int rw = 0, rh = 0, bpp = 3;
        int ok;
        if (strstr(c.stem, ".png")) {
            ok = img_read_png_texture(path.c_str(), &block, &rw, &rh, &bpp, nullptr);
        } else {
            VfsFile *f = vfs_open(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            ok = img_read_rgb(f, &block, &rw, &rh);
            // Closed before ok is asserted, since a failing ASSERT leaves the test at once.
            vfs_close(f);
        }
        ASSERT_EQ(ok, 1) << c.stem;
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        EXPECT_EQ(bpp, 3);
        EXPECT_EQ(level0(block, w, h, 3), px) << c.stem;
        free(block);
    }
}

TEST(ImageWrite, RgbaKeepsAlphaAndThePngOptions)
{
    const int w = 9, h = 12;
    std::vector<uint8_t> px = test_pixels(w, h, 4);
    std::string z7 = write_file("b.z7", [&](VfsFile *f) { return img_write_predictive(f, px.data(), w, h, 4); });
    uint8_t *block = nullptr;
    int rw = 0, rh = 0;
    ASSERT_EQ(img_load_rgba(z7.c_str(), &block, &rw, &rh), 1);
    EXPECT_EQ(level0(block, w, h, 4), px);
    free(block);

    std::string png = write_file("b.png", [&](VfsFile *f) {
        return img_write_png_to(f, px.data(), w, h, 4, "options", "[numberbackground:1,0,0]");
    });
    char *text = nullptr;
    // Starts at 0 so that the 4 checked below has to come from the reader.
    int bpp = 0;
    // The earlier block is already freed; clearing the pointer keeps the old address from being
    // handed on.
    block = nullptr;
    ASSERT_EQ(img_read_png_texture(png.c_str(), &block, &rw, &rh, &bpp, &text), 1);
    EXPECT_EQ(bpp, 4);
    EXPECT_EQ(level0(block, w, h, 4), px);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "[numberbackground:1,0,0]");
    free(block);
    // The text is a separate allocation from the pixels, and both belong to the caller.
    free(text);
}

TEST(ImageWrite, PgmReadsBackExactly)
{
    const int w = 5, h = 3;
    std::vector<uint8_t> grey = test_pixels(w, h, 1);
    std::string path = write_file("c.pgm", [&](VfsFile *f) { return img_write_pgm(f, grey.data(), w, h); });
    VfsFile *f = vfs_open(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t *block = nullptr;
    int rw = 0, rh = 0;
    ASSERT_EQ(img_read_pgm(f, &block, &rw, &rh), 1);
    vfs_close(f);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(level0(block, w, h, 1), grey);
    free(block);
}

// Each refusal must return 0 before writing a byte: one shared file takes all six calls and is
// still empty at the end.
TEST(ImageWrite, SizesAndChannelsTheReadersRefuseAreNotWritten)
{
    std::string path = test_make_dir("refused") + "/x";
    VfsFile *f = vfs_open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    uint8_t px[16] = {};
    EXPECT_EQ(img_write_ppm(f, px, 0, 1), 0);
    EXPECT_EQ(img_write_pgm(f, px, 1, IMG_MAX_SIDE + 1), 0);
    // Two channels are refused here, while the tests above write 3 and 4 with the same function.
    EXPECT_EQ(img_write_predictive(f, px, 1, 1, 2), 0);
    EXPECT_EQ(img_write_png_to(f, px, 1, 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(img_write_png_to(f, px, -1, 1, 3, nullptr, nullptr), 0);
    EXPECT_EQ(img_write_ppm(f, nullptr, 1, 1), 0);
    EXPECT_EQ(vfs_close(f), 1);
    EXPECT_EQ(test_read_file(path), "");
}

}  // namespace
