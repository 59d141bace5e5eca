// Fonts and the title image, rasterised from DejaVu Sans with FreeType.
//
// A font image holds its glyphs in cells: the colour of the top-left pixel
// marks, on the top row of each band, where each cell starts (and one more
// mark where the band's last cell ends), and in column 0 where each band
// starts (and where the last one ends). The main font is white with the
// glyph's coverage as alpha; the digit fonts are dark digits on opaque
// white, as the number plates tint them from the plate's two colours.
#include "datagen.h"
#include "lib/picture.h"

#include "lib/face.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char *const kSans = FACE_SANS;
const char *const kSansBold = FACE_SANS_BOLD;
const uint8_t kSeparator[4] = {255, 0, 255, 255};


struct Cells {
    int w, h;
    std::vector<uint8_t> px;
    Cells(int width, int height, const uint8_t fill[4]) : w(width), h(height), px((size_t)width * height * 4)
    {
        for (size_t i = 0; i < px.size(); i += 4)
            std::copy(fill, fill + 4, &px[i]);
    }
    uint8_t *at(int x, int y) { return &px[((size_t)y * w + x) * 4]; }
    void mark(int x, int y) { std::copy(kSeparator, kSeparator + 4, at(x, y)); }
};

// Draws the rendered glyph of `face` into the cell [left, right) x [top, bottom)
// with its baseline `ascender` rows below the band's mark row; `ink` turns a
// coverage into the pixel.
template <typename Ink>
void draw_glyph(Cells *p, const Face &f, int left, int right, int top, int bottom, Ink ink)
{
    const FT_Bitmap &bm = f.face->glyph->bitmap;
    const int x0 = left + f.face->glyph->bitmap_left;
    const int y0 = top + 1 + f.ascender() - f.face->glyph->bitmap_top;
    for (int j = 0; j < (int)bm.rows; j++) {
        for (int i = 0; i < (int)bm.width; i++) {
            int x = x0 + i, y = y0 + j;
            if (x < std::max(left, 1) || x >= right || y <= top || y >= bottom)
                continue;
            uint8_t cov = bm.buffer[j * bm.pitch + i];
            if (cov)
                ink(p->at(x, y), cov);
        }
    }
}

bool write_png(const char *name, const Cells &c)
{
    Picture pic(c.w, c.h, 4);
    pic.px = c.px;
    return picture_to_member(name, pic);
}

// The glyphs of `chars` laid out in bands of `width`; false when they do not
// fit in `height`.
template <typename Ink>
bool lay_out(Cells *p, Face &f, const char *chars, int pad, Ink ink)
{
    const int band = f.line() + 2;
    int top = 0, x = 0;
    p->mark(0, 0);
    for (const unsigned char *c = (const unsigned char *)chars; *c; c++) {
        int advance = f.render(*c);
        if (advance < 0)
            return false;
        int cell = advance + pad;
        if (x + cell >= p->w) {
            // End mark of this band, then the next band.
            p->mark(x, top);
            top += band;
            x = 0;
            if (top + band >= p->h)
                return false;
            p->mark(0, top);
        }
        p->mark(x, top);
        draw_glyph(p, f, x + pad / 2, x + cell, top, top + band, ink);
        x += cell;
    }
    p->mark(x, top);
    if (top + band < p->h)
        p->mark(0, top + band);
    return true;
}

bool main_font()
{
    // The largest size whose glyphs fit in 1024 x 128.
    for (int size = 34; size >= 16; size--) {
        Face f;
        if (!f.open(kSansBold, size, 1.0))
            return false;
        static const uint8_t fill[4] = {255, 255, 255, 0};
        Cells p(1024, 128, fill);
        bool ok = lay_out(&p, f, "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                 "abcdefghijklmnopqrstuvwxyz{|}~",
                          2, [](uint8_t *px, uint8_t cov) {
                              px[0] = px[1] = px[2] = 255;
                              px[3] = std::max(px[3], cov);
                          });
        if (ok)
            return write_png("font.png", p);
    }
    fprintf(stderr, "datagen: the main font does not fit its image\n");
    return false;
}

bool digit_font(const char *name, double x_scale)
{
    Face f;
    if (!f.open(kSansBold, 100, x_scale))
        return false;
    static const uint8_t fill[4] = {255, 255, 255, 255};
    Cells p(1024, 128, fill);
    bool ok = lay_out(&p, f, "0123456789", 4, [](uint8_t *px, uint8_t cov) {
        uint8_t v = (uint8_t)(255 - cov);
        px[0] = px[1] = px[2] = std::min(px[0], v);
        px[3] = 255;
    });
    return ok && write_png(name, p);
}

// Blends white-on-`colour` text of `face` into an RGB picture with its
// baseline at y, centred on x.
void title_text(std::vector<uint8_t> *rgb, int w, int h, const char *path, int size, const char *text,
                int cx, int baseline, const uint8_t colour[3], int shadow)
{
    Face f;
    if (!f.open(path, size, 1.0))
        return;
    int width = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        width += std::max(0, f.render(*c));
    for (int pass = shadow ? 0 : 1; pass < 2; pass++) {
        int pen = cx - width / 2 + (pass == 0 ? shadow : 0);
        int base = baseline + (pass == 0 ? shadow : 0);
        for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
            int advance = f.render(*c);
            const FT_Bitmap &bm = f.face->glyph->bitmap;
            for (int j = 0; j < (int)bm.rows; j++) {
                for (int i = 0; i < (int)bm.width; i++) {
                    int x = pen + f.face->glyph->bitmap_left + i;
                    int y = base - f.face->glyph->bitmap_top + j;
                    if (x < 0 || y < 0 || x >= w || y >= h)
                        continue;
                    float a = bm.buffer[j * bm.pitch + i] / 255.0f * (pass == 0 ? 0.6f : 1.0f);
                    uint8_t *px = &(*rgb)[((size_t)y * w + x) * 3];
                    for (int k = 0; k < 3; k++) {
                        float target = pass == 0 ? 0.0f : colour[k];
                        px[k] = (uint8_t)std::lround(px[k] * (1 - a) + target * a);
                    }
                }
            }
            pen += std::max(0, advance);
        }
    }
}

// The title: a dusk sky over a dirt hill with a jump, and the name.
bool title_image()
{
    const int w = 512, h = 512;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t *px = &rgb[((size_t)y * w + x) * 3];
            double fy = (double)y / h, fx = (double)x / w;
            // Hill line with a kicker ramp on the right.
            double hill = 0.70 - 0.06 * std::sin(fx * 3.1) - (fx > 0.55 && fx < 0.8 ? (fx - 0.55) * 0.5 : 0);
            if (fx >= 0.8 && fx < 0.84)
                hill = 0.70 - 0.06 * std::sin(fx * 3.1) - 0.125 + (fx - 0.8) * 3.0;
            if (fy < hill) {
                double t = fy / 0.72;
                px[0] = (uint8_t)std::lround(40 + 200 * t);
                px[1] = (uint8_t)std::lround(60 + 90 * t);
                px[2] = (uint8_t)std::lround(120 - 40 * t);
            } else {
                double t = std::min(1.0, (fy - hill) * 4);
                double grain = 0.08 * std::sin(x * 0.9 + y * 1.7) * std::sin(x * 0.23 - y * 0.61);
                px[0] = (uint8_t)std::clamp(std::lround((120 - 50 * t) * (1 + grain)), 0L, 255L);
                px[1] = (uint8_t)std::clamp(std::lround((78 - 35 * t) * (1 + grain)), 0L, 255L);
                px[2] = (uint8_t)std::clamp(std::lround((45 - 20 * t) * (1 + grain)), 0L, 255L);
            }
        }
    }
    static const uint8_t white[3] = {255, 255, 255};
    static const uint8_t orange[3] = {255, 170, 40};
    title_text(&rgb, w, h, kSansBold, 78, "VANTARO", w / 2, 200, white, 4);
    title_text(&rgb, w, h, kSans, 36, "MOTOCROSS", w / 2, 260, orange, 3);
    Picture pic(w, h, 3);
    pic.px = rgb;
    return picture_to_member("title.ppm", pic);
}

}  // namespace

bool datagen_generate()
{
    bool ok = main_font();
    ok = digit_font("numbers.png", 1.0) && ok;
    ok = digit_font("numbers-condensed.png", 0.62) && ok;
    ok = title_image() && ok;
    return ok;
}
