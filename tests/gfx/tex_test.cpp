// The texture manager without an OpenGL context: resampling, detail
// reduction, the border colour, the ".seq" reader and schedule, the image
// cache with its purge, and the id-0 answers of everything that needs GL.
#include "gfx/image.h"
#include "gfx/tex.h"
#include "tex_fixture.h"

#include <vector>

namespace {

// A P6 file of w x h pixels whose colour is a function of the position.
std::string ppm(int w, int h, uint8_t (*shade)(int x, int y, int c))
{
    // The newline after 255 ends the header. The samples follow as raw bytes, three per pixel, row
    // by row.
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                s.push_back((char)shade(x, y, c));
    return s;
}

// Red holds the column and green the row, so a pixel tells where it came from. The widest image
// made from it is 256 x 256, where both still fit a byte without wrapping.
uint8_t gradient(int x, int y, int c)
{
    return (uint8_t)(c == 0 ? x : (c == 1 ? y : 7));
}

// The "Z7" image data after its token: header and residuals.
std::string z7_body(int w, int h, const std::vector<uint8_t> &rgba)
{
    // The leading newline separates the header from the "Z7" that the callers put in front.
    std::string s = "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    auto at = [&](int x, int y, int c) { return (int)rgba[((size_t)y * w + x) * 4 + c]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 4; c++) {
                // A sample is stored as its difference from a prediction p made from neighbours
                // already written: the left one in the top row, the one above in the first column.
                // For one row with reds 10, 50, 1 the bytes are 10, 40 and -49, which is stored as
                // 207.
                int p;
                if (x == 0 && y == 0)
                    p = 0;
                else if (y == 0)
                    p = at(x - 1, 0, c);
                else if (x == 0)
                    p = at(0, y - 1, c);
                else {
                    // Inside the image the prediction is left + above - upper left, held to a
                    // byte. Left 200, above 100 and corner 20 give 280, so 255 is used. A reader
                    // has to clamp in the same way or its pixels drift from here on.
                    p = at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
                    p = p < 0 ? 0 : (p > 255 ? 255 : p);
                }
                // The difference is kept modulo 256, so adding the same prediction and wrapping to
                // a byte gives the sample back exactly.
                s.push_back((char)(uint8_t)(at(x, y, c) - p));
            }
    return s;
}

// A w x h Z7 frame of one colour.
std::string z7_frame(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; i++)
        px.insert(px.end(), {r, g, b, a});
    // With one colour, only the first pixel has residuals that can differ from zero. The final
    // newline sets the frame apart from the token of the next one in a ".seq".
    return "Z7" + z7_body(w, h, px) + "\n";
}

// ---- resampling and detail -----------------------------------------------------------

TEST(TexResample, NonPowerOfTwoSidesGrowToTheNextPower)
{
    const int w = 100, h = 60;
    std::vector<uint8_t> src((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The pixel stores its own coordinates, so an output pixel shows which source pixel
            // was picked. Blue is constant and serves the mip check further down.
            src[(y * w + x) * 3] = (uint8_t)x;
            src[(y * w + x) * 3 + 1] = (uint8_t)y;
            src[(y * w + x) * 3 + 2] = 9;
        }
    int nw = 0, nh = 0;
    uint8_t *out = tex_resample_pow2(src.data(), w, h, 3, &nw, &nh);
    EXPECT_EQ(nw, 128);
    EXPECT_EQ(nh, 64);
    for (int y : {0, 1, 17, 63})
        for (int x : {0, 1, 2, 64, 127}) {
            const uint8_t *p = out + (y * 128 + x) * 3;
            // The nearest source pixel at or below the scaled position is expected, with no
            // blending: column 127 reads 127 * 100 / 128 = 99 and row 63 reads 63 * 60 / 64 = 59.
            EXPECT_EQ(p[0], x * 100 / 128) << x << "," << y;
            EXPECT_EQ(p[1], y * 60 / 64) << x << "," << y;
        }
    // The chain is built behind level 0: the 1 x 1 level is the last pixel.
    size_t last = (img_mip_chain_pixels(128, 64) - 1) * 3;
    // Blue is 9 in the whole source, so averaging on the way down to 1 x 1 must leave it at 9.
    EXPECT_EQ(out[last + 2], 9);
    free(out);

    // Sides that are powers of two already stay.
    int aw, ah;
    // The same bytes are read as a 64 x 32 image, which needs less than the 100 x 60 buffer holds.
    // The result is freed although src belongs to a vector, so an unchanged size must still give a
    // block of its own.
    uint8_t *same = tex_resample_pow2(src.data(), 64, 32, 3, &aw, &ah);
    EXPECT_EQ(aw, 64);
    EXPECT_EQ(ah, 32);
    free(same);
}

TEST(TexResample, ResampledSizesStayInsideThePixelLimit)
{
    // Both 16384 x 4096 and 8192 x 8192 are 67108864 pixels and are expected to fit. When rounding
    // both sides up gives too much, the longer side is the one that comes down: 16383 x 4097 would
    // become 16384 x 8192 and ends as 8192 x 8192.
    struct Case {
        int w, h, nw, nh;
    } cases[] = {
        {100, 60, 128, 64},
        {64, 32, 64, 32},
        {1, 1, 1, 1},
        {16384, 4096, 16384, 4096},
        {8193, 8191, 8192, 8192},   // 16384 x 8192 would pass the limit
        {8191, 8193, 8192, 8192},
        {16383, 4097, 8192, 8192},
        {1, 16383, 1, 16384},
        {4097, 4097, 8192, 8192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        int nw = 0, nh = 0;
        tex_pow2_size(c.w, c.h, &nw, &nh);
        EXPECT_EQ(nw, c.nw);
        EXPECT_EQ(nh, c.nh);
        // The product is formed in 64 bits so that an oversized answer fails the check instead of
        // overflowing an int.
        EXPECT_LE((int64_t)nw * nh, IMG_MAX_PIXELS);
    }
}

TEST(TexDetail, DropsLevelsWhileBothSidesExceed128)
{
    // The drop value is the number of halvings asked for, and same_block tells whether the block
    // passed in comes back. 1024 x 256 with 4 asked for halves once to 512 x 128 and stops there,
    // because the height is no longer above 128.
    struct Case {
        int w, h, drop;
        int out_w, out_h;
        bool same_block;
    } cases[] = {
        {512, 512, 2, 128, 128, false},
        {512, 512, 4, 128, 128, false},   // stops at 128
        {256, 64, 2, 256, 64, true},      // the height is not above 128
        {1024, 256, 4, 512, 128, false},  // one level, then the height is 128
        {512, 512, 0, 512, 512, true},
        {100, 60, 0, 128, 64, false},     // resampled
        {400, 300, 1, 256, 256, false},   // dropped to 200 x 150, then resampled
    };
    for (const Case &c : cases) {
        // The buffer holds the full mip chain, not just level 0, since lower levels are taken out
        // of it.
        size_t n = img_mip_chain_pixels(c.w, c.h) * 4;
        uint8_t *block = (uint8_t *)malloc(n);
        for (size_t i = 0; i < n; i++)
            block[i] = (uint8_t)(i * 7 / 5);
        int w = c.w, h = c.h;
        // Ownership of the block passes to this call, which may return another one. That is why
        // the block comes from malloc and only the returned pointer is freed. The sizes are
        // updated in place.
        uint8_t *out = tex_reduce_image_detail(block, &w, &h, 4, c.drop);
        EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h << " drop " << c.drop;
        EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h << " drop " << c.drop;
        EXPECT_EQ(out == block, c.same_block) << c.w << "x" << c.h << " drop " << c.drop;
        free(out);
    }

    // The levels kept are the source's own lower levels.
    size_t n = img_mip_chain_pixels(512, 512) * 3;
    uint8_t *block = (uint8_t *)malloc(n);
    // A period of 251 does not line up with the level offsets, so bytes taken from the wrong level
    // would not match.
    for (size_t i = 0; i < n; i++)
        block[i] = (uint8_t)(i % 251);
    // The copy has to be made before the call, because the block may not be read afterwards.
    std::vector<uint8_t> copy(block, block + n);
    int w = 512, h = 512;
    uint8_t *out = tex_reduce_image_detail(block, &w, &h, 3, 2);
    // Level 2 starts behind 262144 + 65536 = 327680 pixels, at byte 983040. The comparison then
    // runs from the 128 x 128 level to the end of the chain.
    size_t offset = (512 * 512 + 256 * 256) * 3;
    EXPECT_EQ(memcmp(out, copy.data() + offset, img_mip_chain_pixels(128, 128) * 3), 0);
    free(out);
}

TEST(TexBorder, DominantBorderColour)
{
    const int w = 8, h = 4;
    std::vector<uint8_t> px((size_t)w * h * 3, 255);
    // A few dark border pixels and a red interior do not outvote the white.
    px[0] = px[1] = px[2] = 0;
    // Clearing red alone turns this border pixel cyan. With the black corner that makes 2 odd
    // pixels among the 20 of the border, against 18 white ones.
    px[(2 * w + 0) * 3] = 0;
    for (int x = 1; x < w - 1; x++)
        px[(1 * w + x) * 3 + 1] = px[(1 * w + x) * 3 + 2] = 0;
    float c[4];
    tex_border_colour(px.data(), w, h, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(c[2], 1.0f);
    EXPECT_EQ(c[3], 0.0f);

    // Levels are value * 7 / 255: 200 is level 5. A 2 x 1 image counts each
    // pixel four times; the tie goes to the lower bin.
    const uint8_t two[6] = {200, 0, 36, 0, 0, 255};
    // The votes go to whole colours, not to single channels. The pixels fall on levels (5, 0, 0)
    // and (0, 0, 7), and the second wins the tie with its blue intact; a tie settled for blue
    // alone would give 0.
    tex_border_colour(two, 2, 1, c);
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    const uint8_t one[3] = {200, 0, 36};
    tex_border_colour(one, 1, 1, c);
    // 200 * 7 / 255 is 5 in whole numbers and comes back as 5/7. Blue 36 gives 252 / 255, just
    // short of level 1, hence 0.
    EXPECT_FLOAT_EQ(c[0], 5.0f / 7.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
}

TEST(TexNames, RepeatFlagsAndPowers)
{
    // Bit 1 stands for horizontal and bit 2 for vertical repeat. The suffix counts only directly
    // before the extension, so "-repeat-x" gives 0.
    EXPECT_EQ(tex_repeat_flags("@fence-repeat.png"), 3);
    EXPECT_EQ(tex_repeat_flags("@fence-hrepeat.png"), 1);
    EXPECT_EQ(tex_repeat_flags("@fence-vrepeat.png"), 2);
    EXPECT_EQ(tex_repeat_flags("@fence-repeat-x.png"), 0);
    EXPECT_EQ(tex_repeat_flags("@fence.png"), 0);
    EXPECT_EQ(tex_next_pow2(1), 1);
    EXPECT_EQ(tex_next_pow2(100), 128);
    EXPECT_EQ(tex_next_pow2(128), 128);
    EXPECT_EQ(tex_names_equal_ignoring_case("@Grass.PNG", "@grass.png"), 1);
    EXPECT_EQ(tex_names_equal_ignoring_case("@grass.png", "@grass.pn"), 0);
}

// ---- animations ----------------------------------------------------------------------------

TEST(TexAnimation, Schedule)
{
    // Four steps of 8 ticks make a loop of 32. Tick 40 is step 5, which wraps to step 1. Without
    // the loop, step 3 holds for good, and a tick before the start gives step 0. The table lists
    // the frame found through this sequence, not the step.
    const int sequence[4] = {0, 1, 2, 1};
    struct Case {
        int tick, loop, frame;
    } cases[] = {
        {0, 1, 0},  {7, 1, 0},   {8, 1, 1},  {15, 1, 1}, {16, 1, 2}, {24, 1, 1},
        {31, 1, 1}, {32, 1, 0},  {40, 1, 1}, {24, 0, 1}, {32, 0, 1}, {100000, 0, 1},
        {16, 0, 2}, {-50, 1, 0},
    };
    const int start = 100;
    for (const Case &c : cases) {
        int step = tex_animation_step(start + c.tick, start, 8, 4, c.loop);
        ASSERT_GE(step, 0);
        ASSERT_LT(step, 4);
        EXPECT_EQ(sequence[step], c.frame) << "tick " << c.tick << " loop " << c.loop;
    }
    // Ticks far from the start do not overflow.
    EXPECT_EQ(tex_animation_step(2147483647, -2147483647 - 1, 1, 4, 1), 3);
    // The distance is 4294967295 ticks at one tick a step. Modulo 4 that is 3, and without the
    // loop the last step is also 3.
    EXPECT_EQ(tex_animation_step(2147483647, -2147483647 - 1, 1, 4, 0), 3);
}

AnimatedTexture *read_seq(const std::string &content)
{
    std::string name = gfx_put_file("seq", "a.seq", content);
    VfsFile *f = vfs_open(name.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    char token[16];
    // The animation reader starts behind the format token, so the token must be consumed first.
    // The width 15 leaves room for the terminator in the 16-byte buffer.
    EXPECT_EQ(vfs_scanf(f, "%15s", token), 1);
    EXPECT_STREQ(token, "ANIM1");
    AnimatedTexture *a = tex_read_animation(f);
    vfs_close(f);
    return a;
}

TEST(TexAnimation, ReadsFramesAndSequence)
{
    // The empty file is put there for its fresh folder and "@" name; the PNG writer then fills it.
    std::string png_name = gfx_put_file("seqpng", "frame.png", "");
    std::vector<uint8_t> rgb(4 * 4 * 3, 80);
    ASSERT_EQ(img_write_png_rgb(png_name.c_str(), rgb.data(), 4, 4), 1);

    // The header gives 4 steps, 3 frames, 8 ticks per step and looping. The sequence comes next,
    // then the frames in index order.
    AnimatedTexture *a = read_seq("ANIM1\n4 3 8 1\n1 0 2 1\n" + z7_frame(4, 4, 255, 0, 0, 255) +
                                  z7_frame(4, 4, 0, 255, 0, 255) + z7_frame(4, 4, 0, 0, 255, 128));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->length, 4);
    EXPECT_EQ(a->frame_count, 3);
    EXPECT_EQ(a->ticks_per_step, 8);
    EXPECT_EQ(a->loop, 1);
    EXPECT_EQ(a->shown, 1);
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(a->sequence[2], 2);
    EXPECT_EQ(a->frames[2].bytes_per_pixel, 4);
    EXPECT_EQ(a->frames[1].pixels[1], 255);
    EXPECT_EQ(a->frames[2].pixels[3], 128);
    tex_free_animation(a);

    // PNG frames by name, with blanks around the name.
    AnimatedTexture *p = read_seq("ANIM1 2 2 4 0\n0 1\nPNG   " + png_name + "  \nPNG " + png_name + "\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frames[0].bytes_per_pixel, 3);
    EXPECT_EQ(p->frames[1].width, 4);
    EXPECT_EQ(p->frames[1].pixels[0], 80);
    tex_free_animation(p);
}

TEST(TexAnimation, MalformedFilesAreRefused)
{
    std::string png_name = gfx_put_file("seqpng", "rgb.png", "");
    std::vector<uint8_t> rgb(4 * 4 * 3, 80);
    ASSERT_EQ(img_write_png_rgb(png_name.c_str(), rgb.data(), 4, 4), 1);
    std::string red = z7_frame(4, 4, 255, 0, 0, 255);
    // Messages are matched as parts of console lines. The case with -4 steps has neither sequence
    // nor frames, yet expects the count message, so counts must be checked before more is read.
    struct Case {
        std::string content;
        const char *message;
    } cases[] = {
        {"ANIM1\n1 1 0 1\n0\n" + red, "Bad .seq ticks per step 0"},
        {"ANIM1\n1 1 -8 1\n0\n" + red, "Bad .seq ticks per step -8"},
        {"ANIM1\n0 1 8 1\n" + red, "Bad .seq counts (0 steps, 1 frames)"},
        {"ANIM1\n1 0 8 1\n0\n", "Bad .seq counts (1 steps, 0 frames)"},
        {"ANIM1\n-4 1 8 1\n", "Bad .seq counts (-4 steps, 1 frames)"},
        {"ANIM1\n100000 1 8 1\n", "Bad .seq counts (100000 steps, 1 frames)"},
        {"ANIM1\n1 100000 8 1\n", "Bad .seq counts (1 steps, 100000 frames)"},
        {"ANIM1\n2 1 8 1\n0 1\n" + red, "Bad .seq frame index 1"},
        {"ANIM1\n2 1 8 1\n0 -1\n" + red, "Bad .seq frame index -1"},
        {"ANIM1\n1 1 8\n", "EOF while reading .seq"},
        {"ANIM1\n3 1 8 1\n0 0\n", "EOF while reading .seq"},
        {"ANIM1\n1 2 8 1\n0\n" + red, "EOF while reading .seq"},
        {"ANIM1\n1 2 8 1\n0\n" + red + "GIF a.gif\n", "Error reading .seq frame 1"},
        {"ANIM1\n1 1 8 1\n0\nZ7 -4 4\n", "Error reading .seq frame 0"},
        {"ANIM1\n1 1 8 1\n0\nPNG", "EOF while reading .seq"},
        {"ANIM1\n1 1 8 1\n0\nPNG @seq/missing.png\n", "Can't read @seq/missing.png"},
        {"ANIM1\n1 1 8 1\n0\nPNG ../secret.png\n", "Can't read ../secret.png"},
        {"ANIM1\n1 2 8 1\n0\n" + red + z7_frame(2, 4, 0, 0, 0, 0), "Width/height mismatch reading .seq"},
        {"ANIM1\n1 2 8 1\n0\n" + red + "PNG " + png_name + "\n", "Depth mismatch reading .seq"},
    };
    for (const Case &c : cases) {
        // Clearing the console keeps a message of an earlier case from passing this one.
        con_clear();
        AnimatedTexture *a = read_seq(c.content);
        EXPECT_EQ(a, nullptr) << c.message;
        EXPECT_TRUE(gfx_console_has(c.message)) << c.message << "; console: " << g_console_lines[0];
        // In a passing run this receives null; it frees something only when a bad file was
        // accepted.
        tex_free_animation(a);
    }
}

// ---- without a context ----------------------------------------------------------------------

TEST(TexHeadless, TextureCallsGiveZeroAndChangeNothing)
{
    if (tex_gl_available())
        GTEST_SKIP() << "a context is current";
    std::string name = gfx_put_file("headless", "grass.ppm", ppm(4, 4, gradient));
    int entries = g_texture_list.count;
    unsigned memory = g_texture_memory;
    EXPECT_EQ(tex_load(name.c_str()), 0);
    EXPECT_EQ(tex_load(("!" + name).c_str()), 0);
    std::vector<uint8_t> px(img_mip_chain_pixels(4, 4) * 4, 100);
    EXPECT_EQ(tex_create(px.data(), 4, 4, 4), 0);
    EXPECT_EQ(tex_create_reduced(px.data(), 4 | TEX_REPEAT, 4, 3, 1), 0);
    EXPECT_EQ(tex_upload_mip_chain(px.data(), 4, 4, 4, 1, 1), 0);
    const uint8_t bg[3] = {0, 0, 0}, fg[3] = {255, 255, 255};
    EXPECT_EQ(tex_create_number_plate("12", 128, 128, bg, fg), 0);
    tex_update_animations(100);
    tex_start_animation(0, 5);
    tex_stop_animation(0);
    // A refused call must leave no list entry and no counted memory behind.
    EXPECT_EQ(g_texture_list.count, entries);
    EXPECT_EQ(g_texture_memory, memory);
    EXPECT_EQ(tex_name_of(0), nullptr);
    EXPECT_EQ(tex_info_of(0), nullptr);
}

class TexImages : public testing::Test {
protected:
    void SetUp() override
    {
        saved_generation_ = g_texture_generation;
        saved_detail_ = g_texture_detail;
    }
    void TearDown() override
    {
        // With a saved generation of 0 this gives 1000, above the 801 to 902 used by the tests, so
        // the purge sees their images as unused. It must run before the old value is restored.
        // Images first loaded in generation 0 stay cached.
        g_texture_generation = saved_generation_ + 1000;
        tex_purge_unused();
        g_texture_generation = saved_generation_;
        g_texture_detail = saved_detail_;
    }
    int saved_generation_ = 0, saved_detail_ = 0;
};

// The lookup goes by address and is also used for purged images, whose pixels may no longer be
// read. Load nothing between a purge and this question, since a new image could get the same
// address.
bool image_cached(const uint8_t *pixels)
{
    return tex_image_name_of(pixels) != nullptr;
}

TEST_F(TexImages, CacheCaseDetailAndFormats)
{
    g_texture_generation = 801;
    g_texture_detail = 1;
    std::string big = gfx_put_file("img", "Ground.ppm", ppm(256, 256, gradient));
    uint8_t *a = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(tex_load_image(big.c_str(), &a, &w, &h), 1);
    EXPECT_EQ(w, 128);  // one level dropped
    EXPECT_EQ(h, 128);
    EXPECT_EQ(a[3], 255);  // RGB becomes opaque RGBA
    EXPECT_STREQ(tex_image_name_of(a), big.c_str());

    std::string lower = big;
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    // Only "Ground.ppm" was written, so the lower-case name is answered from the cache, with a
    // warning and the same pixels.
    con_clear();
    uint8_t *b = nullptr;
    ASSERT_EQ(tex_load_image(lower.c_str(), &b, &w, &h), 1);
    EXPECT_EQ(b, a);
    EXPECT_TRUE(gfx_console_has(("Warning: case mismatch on '" + lower + "'").c_str()));

    // "!" is full detail, but an entry under the same name is the same image.
    uint8_t *c = nullptr;
    ASSERT_EQ(tex_load_image(("!" + big).c_str(), &c, &w, &h), 1);
    EXPECT_EQ(c, a);
    std::string full = gfx_put_file("img", "full.ppm", ppm(256, 256, gradient));
    // A new file is needed here, because "!" has an effect only on the first load. The cached name
    // is then kept without the "!".
    ASSERT_EQ(tex_load_image(("!" + full).c_str(), &c, &w, &h), 1);
    EXPECT_EQ(w, 256);
    EXPECT_STREQ(tex_image_name_of(c), full.c_str());

    // Z7 keeps its alpha; a non-power-of-two image is resampled.
    std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4};
    std::string z7 = gfx_put_file("img", "decal.z7", "Z7" + z7_body(3, 1, rgba));
    ASSERT_EQ(tex_load_image(z7.c_str(), &c, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 1);
    // Output column x reads source column x * 3 / 4, which is 0, 0, 1, 2, so the first pixel
    // appears twice. The alphas 40, 80 and 4 must come through unchanged.
    const uint8_t expect[16] = {10, 20, 30, 40, 10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(c, expect, 16), 0);

    EXPECT_EQ(tex_load_image("@img/none.ppm", &c, &w, &h), 0);
}

TEST_F(TexImages, PurgeByGeneration)
{
    // The three files have equal contents, so they can be told apart only by name.
    std::string body = ppm(8, 8, gradient);
    std::string n_start = gfx_put_file("gen", "hud.ppm", body);
    std::string n_a = gfx_put_file("gen", "a.ppm", body);
    std::string n_b = gfx_put_file("gen", "b.ppm", body);
    uint8_t *start, *a, *b;
    int w, h;
    g_texture_generation = 0;
    ASSERT_EQ(tex_load_image(n_start.c_str(), &start, &w, &h), 1);
    g_texture_generation = 901;
    ASSERT_EQ(tex_load_image(n_a.c_str(), &a, &w, &h), 1);
    ASSERT_EQ(tex_load_image(n_b.c_str(), &b, &w, &h), 1);
    // Asking again in generation 901 must not cost this image its protection from generation 0: it
    // was last used at the same time as a, but only a goes in the purge of 902.
    ASSERT_EQ(tex_load_image(n_start.c_str(), &start, &w, &h), 1);
    tex_purge_unused();
    EXPECT_TRUE(image_cached(start) && image_cached(a) && image_cached(b));

    g_texture_generation = 902;
    uint8_t *again;
    // This request marks b as used in generation 902, which is what saves it from the next purge.
    ASSERT_EQ(tex_load_image(n_b.c_str(), &again, &w, &h), 1);
    EXPECT_EQ(again, b);
    int saved_debug = g_debug_level;
    // The purge is expected to name the images it deletes at debug level 1. The old level returns
    // right after the call, before an expectation can fail.
    g_debug_level = 1;
    con_clear();
    tex_purge_unused();
    g_debug_level = saved_debug;
    EXPECT_TRUE(image_cached(start));  // loaded before the first race start
    EXPECT_FALSE(image_cached(a));
    EXPECT_TRUE(image_cached(b));
    EXPECT_TRUE(gfx_console_has(("deleting image " + n_a).c_str()));
}

}  // namespace
