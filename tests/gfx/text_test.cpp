// Fonts: cutting glyphs by separator pixels, measuring, the quads and
// batches of drawing, the number-plate rasteriser, and the game's fonts drawn
// on screen.
#include "gfx/text.h"

#include "gfx/image.h"
#include "gfx/tex.h"
#include "tex_fixture.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An RGB picture written bottom row first, as img_write_png_rgb takes it.
struct Rgb {
    int w, h;
    std::vector<uint8_t> px;
    Rgb(int width, int height) : w(width), h(height), px((size_t)width * height * 3, 200) {}
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t *p = &px[((size_t)(h - 1 - y) * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

void expect_rect(const Font &f, char c, int l, int t, int r, int b)
{
    const float *q = f.rect[(unsigned char)c];
    EXPECT_FLOAT_EQ(q[0], (float)l / f.width) << c;
    EXPECT_FLOAT_EQ(q[1], (float)t / f.height) << c;
    EXPECT_FLOAT_EQ(q[2], (float)r / f.width) << c;
    EXPECT_FLOAT_EQ(q[3], (float)b / f.height) << c;
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)c], (float)(r - l) / (b - t)) << c;
}

TEST(TextFontTest, CellsAreCutBySeparatorsBandByBandAndWrapToTheTop)
{
    // Three bands (rows 0, 4, 8); the first ends with a mark at x 14, the
    // second runs to the image edge, the third is short.
    Rgb img(20, 12);
    auto mark = [&](int x, int y) { img.set(x, y, 255, 0, 255); };
    for (int x : {0, 5, 9, 14})
        mark(x, 0);
    for (int y : {4, 8})
        mark(0, y);
    mark(6, 4);
    mark(3, 8);
    img.set(2, 2, 10, 20, 30);  // ink stays
    std::string name = gfx_put_file("font", "f.png", "");
    ASSERT_TRUE(img_write_png_rgb(name.c_str(), img.px.data(), img.w, img.h));
    vfs_reset_for_test();

    Font f{};
    ASSERT_EQ(text_build_font(&f, name.c_str(), "A-CDEF"), 1);
    expect_rect(f, 'A', 0, 0, 5, 4);
    expect_rect(f, '-', 5, 0, 9, 4);
    expect_rect(f, 'C', 9, 0, 14, 4);
    expect_rect(f, 'D', 0, 4, 6, 8);   // [6, 20) of that band is never a cell
    expect_rect(f, 'E', 0, 8, 3, 12);
    expect_rect(f, 'F', 0, 0, 5, 4);   // past the last band: row 0 again
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], 1.0f);   // the advance of '-'
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'Z'], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.rect[(unsigned char)'Z'][2], 0.0f);
    // Separators and column 0 are cleared; other pixels keep their colour.
    auto px = [&](int x, int y) { return f.pixels + ((size_t)y * f.width + x) * 4; };
    for (auto [x, y] : {std::pair{0, 0}, {5, 0}, {0, 7}, {6, 4}, {3, 8}}) {
        EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
        EXPECT_EQ(px(x, y)[0], 255) << x << "," << y;
    }
    EXPECT_EQ(px(2, 2)[0], 10);
    EXPECT_EQ(px(2, 2)[3], 255);
    EXPECT_EQ(px(7, 1)[0], 200);
    text_free_font(&f);

    // A missing image leaves the font empty.
    EXPECT_EQ(text_build_font(&f, "@no/such.png", "AB"), 0);
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'A'], 2.0f / 3.0f);
}

// The main font with chosen advances, restored after the test.
class TextLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = g_font_main;
        for (int i = 0; i < FONT_GLYPHS; i++)
            g_font_main.advance[i] = 0.5f;
        g_font_main.advance[(unsigned char)' '] = 0.25f;
        g_font_main.advance[(unsigned char)'W'] = 1.0f;
    }
    void TearDown() override { g_font_main = saved_; }
    Font saved_;
};

TEST_F(TextLayoutTest, WidthIsTheLastLineWithTabStopsOfEightSpaces)
{
    struct Case {
        const char *text;
        float width;
    };
    const Case cases[] = {
        {"", 0},
        {"ab", 1.0f},
        {"W b", 1.75f},
        {"WWW\nab", 1.0f},          // the second line
        {"WWW\rW", 1.0f},
        {"\t", 2.0f},               // from 0 to 8 spaces
        {"WW\t", 4.0f},             // exactly at 8 spaces: on to 16
        {"a\ta", 2.5f},
        {"\xff\x80", 1.0f},         // bytes past 127 index the table too
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;
}

struct Collect {
    std::vector<std::vector<float>> glyphs;
    std::vector<int> batches;
};

TEST_F(TextLayoutTest, QuadsComeInBatchesOf256WithLinesGoingDown)
{
    Collect got;
    TextQuadSink sink = {
        [](void *u, const float c[4][4]) {
            std::vector<float> v;
            for (int k = 0; k < 4; k++)
                v.insert(v.end(), c[k], c[k] + 4);
            ((Collect *)u)->glyphs.push_back(v);
        },
        [](void *u, int n) { ((Collect *)u)->batches.push_back(n); }, &got};
    std::string text(300, 'x');
    text_layout(&g_font_main, text.c_str(), &sink);
    EXPECT_EQ(got.batches, (std::vector<int>{256, 44}));

    got = {};
    g_font_main.rect[(unsigned char)'W'][0] = 0.1f;
    g_font_main.rect[(unsigned char)'W'][1] = 0.2f;
    g_font_main.rect[(unsigned char)'W'][2] = 0.3f;
    g_font_main.rect[(unsigned char)'W'][3] = 0.4f;
    text_layout(&g_font_main, "a W\nW", &sink);
    ASSERT_EQ(got.glyphs.size(), 3u);
    // BL, BR, TR, TL of the W after "a ": x 0.75..1.75, y 0..1.
    const std::vector<float> w = {0.75f, 0, 0.1f, 0.4f, 1.75f, 0, 0.3f, 0.4f,
                                  1.75f, 1, 0.3f, 0.2f, 0.75f, 1, 0.1f, 0.2f};
    EXPECT_EQ(got.glyphs[1], w);
    EXPECT_FLOAT_EQ(got.glyphs[2][0], 0.0f);   // the next line starts at x 0
    EXPECT_FLOAT_EQ(got.glyphs[2][1], -1.0f);  // one line down
    EXPECT_EQ(got.batches, (std::vector<int>{3}));
}

// Digit fonts in memory: every digit a solid cell `cell` pixels wide and 4
// high in a one-band image, dark (0) with full alpha.
class TextPlateTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_[0] = g_font_numbers;
        saved_[1] = g_font_numbers_condensed;
        make(&g_font_numbers, 4);
        make(&g_font_numbers_condensed, 2);
    }
    void TearDown() override
    {
        free(g_font_numbers.pixels);
        free(g_font_numbers_condensed.pixels);
        g_font_numbers = saved_[0];
        g_font_numbers_condensed = saved_[1];
    }
    static void make(Font *f, int cell)
    {
        *f = Font{};
        f->width = cell * 10;
        f->height = 4;
        f->pixels = (uint8_t *)calloc((size_t)f->width * f->height * 4 * 2, 1);
        for (int i = 0; i < f->width * f->height; i++)
            f->pixels[i * 4 + 3] = 255;
        for (int d = 0; d < 10; d++) {
            float *r = f->rect['0' + d];
            r[0] = (float)(d * cell) / f->width;
            r[1] = 0;
            r[2] = (float)((d + 1) * cell) / f->width;
            r[3] = 1;
        }
    }
    // A white, fully transparent target.
    static std::vector<uint8_t> target(int w, int h)
    {
        std::vector<uint8_t> t((size_t)w * h * 4, 255);
        for (size_t i = 3; i < t.size(); i += 4)
            t[i] = 0;
        return t;
    }
    Font saved_[2];
};

TEST_F(TextPlateTest, DigitsAreCentredBlendedAndCondensedWhenTooWide)
{
    const int w = 16, h = 8;
    std::vector<uint8_t> t = target(w, h);
    text_rasterise_to_pixels(t.data(), w, h, 1, 1, 1, 1, "12");
    // 8 px of digits centred: x 4..11, y 2..5.
    auto at = [&](int x, int y) { return &t[((size_t)y * w + x) * 4]; };
    EXPECT_EQ(at(4, 2)[0], 0);
    EXPECT_EQ(at(4, 2)[3], 255);
    EXPECT_EQ(at(11, 5)[0], 0);
    EXPECT_EQ(at(3, 2)[3], 0);
    EXPECT_EQ(at(12, 2)[3], 0);
    EXPECT_EQ(at(4, 1)[3], 0);
    EXPECT_EQ(at(4, 6)[3], 0);

    // Half alpha: colour 255*(1*(1-0.5)) = 128, alpha 255*0.25 = 64.
    t = target(w, h);
    text_rasterise_to_pixels(t.data(), w, h, 1, 1, 1, 0.5f, "1");
    EXPECT_EQ(at(6, 2)[0], 128);
    EXPECT_EQ(at(6, 2)[3], 64);

    // Five digits are 20 px, past 9/8 of 16 (18): the 2-px digits, 10 px.
    t = target(w, h);
    text_rasterise_to_pixels(t.data(), w, h, 1, 1, 1, 1, "12345");
    EXPECT_EQ(at(2, 3)[3], 0);
    EXPECT_EQ(at(3, 3)[3], 255);   // 16/2 - 10/2 = 3 .. 12
    EXPECT_EQ(at(12, 3)[3], 255);
    EXPECT_EQ(at(13, 3)[3], 0);
    // Four digits are 16 px, inside 18: the normal digits, edge to edge.
    t = target(w, h);
    text_rasterise_to_pixels(t.data(), w, h, 1, 1, 1, 1, "1234");
    EXPECT_EQ(at(0, 3)[3], 255);
    EXPECT_EQ(at(15, 3)[3], 255);
    // Far too wide even condensed, and a tiny target: clipped, no stray write.
    std::vector<uint8_t> small = target(3, 2);
    text_rasterise_to_pixels(small.data(), 3, 2, 1, 1, 1, 1, "9999999999999");
    EXPECT_EQ(small[3], 255);
    // Characters that are not digits take no room.
    t = target(w, h);
    text_rasterise_to_pixels(t.data(), w, h, 1, 1, 1, 1, "a1\xff");
    EXPECT_EQ(at(6, 2)[3], 255);
    EXPECT_EQ(at(5, 2)[3], 0);
}

// The game's own fonts, drawn on screen.
class TextDrawTest : public GlTest {};

TEST_F(TextDrawTest, TheGameFontDrawsReadableWhiteTextWhereItsWidthSays)
{
    std::string old = getenv("KT_HOME") ? getenv("KT_HOME") : "";
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    vfs_reset_for_test();
    text_load_fonts();
    setenv("KT_HOME", old.c_str(), 1);
    vfs_reset_for_test();
    ASSERT_NE(g_font_main.texture, 0);
    ASSERT_EQ(g_font_main.pixels, nullptr);
    ASSERT_NE(g_font_numbers.pixels, nullptr);
    ASSERT_NE(g_font_numbers_condensed.pixels, nullptr);
    EXPECT_GT(text_width("Lap 1/3"), 2.0f);

    int vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const int w = vp[2], h = vp[3];
    glClearColor(0, 0, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glTranslatef(2, (float)h / 2, 0);
    const float size = 16;
    glScalef(size, size, 1);
    text_draw_white_shadowed("Hi 7");
    glFinish();
    std::vector<uint8_t> px((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    if (getenv("VANTARO_TEXT_SHOT"))
        img_write_png_rgb(getenv("VANTARO_TEXT_SHOT"), px.data(), w, h);
    const int right = 2 + (int)std::ceil(text_width("Hi 7") * size);
    int white_inside = 0, lit_outside = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &px[((size_t)y * w + x) * 3];
            bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
            bool inside = x >= 2 && x <= right && y >= h / 2 - 2 && y <= h / 2 + (int)size;
            if (white && inside)
                white_inside++;
            if (p[0] > 40 && !inside)
                lit_outside++;
        }
    }
    EXPECT_GT(white_inside, 20);
    EXPECT_EQ(lit_outside, 0);
    text_free_font(&g_font_main);
    text_free_font(&g_font_numbers);
    text_free_font(&g_font_numbers_condensed);
}

}  // namespace
