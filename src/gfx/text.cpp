// Fonts cut from separator images, text measuring and batched drawing, and
// the digit rasteriser of the number plates.
#include "gfx/text.h"

#include "gfx/image.h"
#include "gfx/tex.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

Font g_font_main;
Font g_font_numbers;
Font g_font_numbers_condensed;

const char *const FONT_MAIN_CHARS =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~";
const char *const FONT_DIGIT_CHARS = "0123456789";

// Characters that were never cut from an image still move the pen by this much, though their
// rectangle is empty.
static constexpr float kEmptyAdvance = 2.0f / 3.0f;

// Only overwrites the fields and frees nothing, so the texture and pixels must be released first,
// as text_free_font does.
static void reset_font(Font *font)
{
    font->texture = 0;
    font->pixels = nullptr;
    font->width = font->height = 0;
    for (int i = 0; i < FONT_GLYPHS; i++) {
        for (float &v : font->rect[i])
            v = 0.0f;
        font->advance[i] = kEmptyAdvance;
    }
}

// The font must be zeroed or built before, since whatever its fields hold is released. Calling it
// again on an emptied font does no harm.
void text_free_font(Font *font)
{
    if (font->texture)
        tex_delete(font->texture);
    free(font->pixels);
    reset_font(font);
}

// Works in two passes: it first measures the cells while the separators are still visible, then
// wipes the separators and builds the mip levels. Any earlier content of the font is released
// first, so a font can be rebuilt in place.
int text_build_font(Font *font, const char *name, const char *charset)
{
    text_free_font(font);
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    if (!img_load_rgba(name, &px, &w, &h) || w < 1 || h < 1) {
        free(px);
        return 0;
    }
    // From here the font owns the block, and text_free_font or text_load_fonts frees it.
    font->pixels = px;
    font->width = w;
    font->height = h;
    uint8_t sep[4];
    memcpy(sep, px, 4);
    // Compares all four bytes, so a pixel of the same colour but different alpha does not
    // separate.
    auto is_sep = [&](int x, int y) { return memcmp(px + ((size_t)y * w + x) * 4, sep, 4) == 0; };
    // Gives w when the row has no further separator, which the loop below takes as the end of the
    // band. next_sep_y does the same with h.
    auto next_sep_x = [&](int from, int y) {
        int x = from;
        while (x < w && !is_sep(x, y))
            x++;
        return x;
    };
    auto next_sep_y = [&](int from) {
        int y = from;
        while (y < h && !is_sep(0, y))
            y++;
        return y;
    };

    int top = 0, bottom = next_sep_y(1), left = 0, right = next_sep_x(1, 0);
    for (const unsigned char *c = (const unsigned char *)charset; *c; c++) {
        // What follows the last separator of a band is not a glyph. In an image 100 wide with
        // separators at 0, 30 and 60, the band yields 0..30 and 30..60, and then the next band
        // begins.
        if (right >= w) {
            // When characters remain after the last band, cutting starts over at the first one.
            top = bottom >= h ? 0 : bottom;
            bottom = next_sep_y(top + 1);
            left = 0;
            right = next_sep_x(1, top);
        }
        // Stored as fractions rather than pixels, so the rectangles stay right when the texture is
        // made at another size. A cell includes its left separator column and top separator row,
        // which are wiped below.
        float *r = font->rect[*c];
        r[0] = (float)left / w;
        r[1] = (float)top / h;
        r[2] = (float)right / w;
        r[3] = (float)bottom / h;
        // A cell 30 wide in a band 40 high advances by 0.75.
        font->advance[*c] = bottom > top ? (float)(right - left) / (float)(bottom - top) : 0.0f;
        left = right;
        right = next_sep_x(left + 1, top);
    }
    // The space has no cell of its own and borrows the width of the hyphen. With a charset that
    // lacks the hyphen, both keep the default.
    font->advance[(unsigned char)' '] = font->advance[(unsigned char)'-'];

    // Separators and the band column become transparent, the top-left pixel
    // (the colour compared against) last.
    static const uint8_t clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if ((x == 0 && y == 0) || !(x == 0 || is_sep(x, y)))
                continue;
            memcpy(px + ((size_t)y * w + x) * 4, clear, 4);
        }
    }
    memcpy(px, clear, 4);
    // Comes after the wiping, otherwise the separator colour would be averaged into the smaller
    // levels.
    img_build_mips_rgba(px, w, h);
    return 1;
}

// The main font is drawn by GL and can give up its pixels after the upload, as its rectangles and
// advances remain. The digit fonts keep theirs because text_rasterise_to_pixels reads them
// directly.
void text_load_fonts()
{
    text_build_font(&g_font_main, "@font.png", FONT_MAIN_CHARS);
    if (g_font_main.pixels && tex_gl_available()) {
        g_font_main.texture = tex_create(g_font_main.pixels, g_font_main.width, g_font_main.height, 4);
        free(g_font_main.pixels);
        g_font_main.pixels = nullptr;
    }
    text_build_font(&g_font_numbers, "@numbers.png", FONT_DIGIT_CHARS);
    text_build_font(&g_font_numbers_condensed, "@numbers-condensed.png", FONT_DIGIT_CHARS);
}

// ---- measuring and laying out ----------------------------------------------------------------

static float next_tab(const Font *font, float x)
{
    float stop = 8.0f * font->advance[(unsigned char)' '];
    // Written as a negation so that a NaN is caught as well as zero; either would spoil the
    // division below.
    if (!(stop > 0.0f))
        return x;
    // Moves to the next stop even from a stop: with stops every 4 units, both x = 4 and x = 5 go
    // to 8.
    return stop * (std::floor(x / stop) + 1.0f);
}

// A line break restarts the count, so text ending in a newline has width 0. `text` must not be
// null.
float text_width(const char *text)
{
    float x = 0.0f;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\n' || *c == '\r')
            x = 0.0f;
        else if (*c == '\t')
            x = next_tab(&g_font_main, x);
        else
            x += g_font_main.advance[*c];
    }
    return x;
}

// Walks the text with a pen position and hands each quad to the sink, so the same layout serves GL
// drawing and any other receiver. Whitespace handled in the switch moves the pen without producing
// a quad.
void text_layout(const Font *font, const char *text, const TextQuadSink *sink)
{
    float x = 0.0f, y = 0.0f;
    int pending = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        switch (*c) {
        case ' ':
            x += font->advance[' '];
            continue;
        case '\r':
            x = 0.0f;
            continue;
        case '\n':
            x = 0.0f;
            y -= 1.0f;
            continue;
        case '\t':
            x = next_tab(font, x);
            continue;
        default:
            break;
        }
        const float *r = font->rect[*c];
        const float a = font->advance[*c];
        // y grows upwards but t grows down the image, so the lower corners take r[3], the bottom
        // of the cell.
        const float corners[4][4] = {{x, y, r[0], r[3]},
                                     {x + a, y, r[2], r[3]},
                                     {x + a, y + 1, r[2], r[1]},
                                     {x, y + 1, r[0], r[1]}};
        sink->glyph(sink->user, corners);
        x += a;
        // Keeps a batch within the sink's fixed arrays: 300 glyphs are flushed as 256 and then 44.
        if (++pending == FONT_BATCH) {
            sink->flush(sink->user, pending);
            pending = 0;
        }
    }
    if (pending)
        sink->flush(sink->user, pending);
}

// ---- drawing -------------------------------------------------------------------------------

namespace {

// Holds one draw call's worth of quads, with four corners and six indices per glyph. The indices
// never depend on the text, so they are filled once and reused.
struct GlBatch {
    float xy[FONT_BATCH * 4][2];
    float st[FONT_BATCH * 4][2];
    uint32_t index[FONT_BATCH * 6];
    int count;
};

// Writes at `count` without a bounds check; text_layout keeps it in range by flushing as soon as
// FONT_BATCH glyphs are pending.
void batch_glyph(void *user, const float corners[4][4])
{
    GlBatch *b = (GlBatch *)user;
    for (int k = 0; k < 4; k++) {
        b->xy[b->count * 4 + k][0] = corners[k][0];
        b->xy[b->count * 4 + k][1] = corners[k][1];
        b->st[b->count * 4 + k][0] = corners[k][2];
        b->st[b->count * 4 + k][1] = corners[k][3];
    }
    b->count++;
}

// The arrays are read during glDrawElements, so they can be refilled as soon as it returns. The
// caller must have enabled both client arrays.
void batch_flush(void *user, int glyphs)
{
    GlBatch *b = (GlBatch *)user;
    glVertexPointer(2, GL_FLOAT, 0, b->xy);
    glTexCoordPointer(2, GL_FLOAT, 0, b->st);
    glDrawElements(GL_TRIANGLES, glyphs * 6, GL_UNSIGNED_INT, b->index);
    b->count = 0;
}

// One static batch serves every draw, so draws must not overlap. Glyph 1, for example, gets the
// indices 4, 6, 7, 4, 5, 6.
GlBatch *gl_batch()
{
    static GlBatch batch;
    static bool ready = false;
    if (!ready) {
        // Corners 0 BL, 1 BR, 2 TR, 3 TL: (BL, TR, TL) and (BL, BR, TR).
        static const uint32_t pattern[6] = {0, 2, 3, 0, 1, 2};
        for (int g = 0; g < FONT_BATCH; g++)
            for (int k = 0; k < 6; k++)
                batch.index[g * 6 + k] = (uint32_t)(g * 4) + pattern[k];
        ready = true;
    }
    batch.count = 0;
    return &batch;
}

bool blank(const char *text)
{
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (!(*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f'))
            return false;
    return true;
}

}  // namespace

// Returns before touching GL when there is nothing to show. Otherwise blending, texturing, the
// modulate mode, the bound texture and the colour stay set afterwards; only the two client arrays
// are switched off again.
void text_draw(float r, float g, float b, float a, const char *text)
{
    if (!text || blank(text) || !g_font_main.texture)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_font_main.texture);
    glColor4f(r, g, b, a);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    GlBatch *batch = gl_batch();
    const TextQuadSink sink = {batch_glyph, batch_flush, batch};
    text_layout(&g_font_main, text, &sink);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void text_draw_white(const char *text)
{
    text_draw(1, 1, 1, 1, text);
}

// The shadow goes first so that the text covers it, and the matrix is restored in between so that
// the text is not shifted too.
void text_draw_shadowed(float r, float g, float b, float a, const char *text)
{
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw(0, 0, 0, a / 2, text);
    glPopMatrix();
    text_draw(r, g, b, a, text);
}

void text_draw_white_shadowed(const char *text)
{
    text_draw_shadowed(1, 1, 1, 1, text);
}

// With x0 = 0, x1 = 10 and a width of 4, the text starts at 3. Several lines move together by the
// offset of the last one, since text_width measures that line.
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centered_shadowed(float r, float g, float b, float a, float x0, float x1,
                                 const char *text)
{
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// The last line is the one that ends at x; earlier lines begin at the same left position as it
// does.
void text_draw_right_shadowed(float r, float g, float b, float a, float x, const char *text)
{
    glPushMatrix();
    glTranslatef(x - text_width(text), 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// ---- number plates ------------------------------------------------------------------------

static int round_px(float fraction, int size)
{
    // Undoes the division by the image size made in text_build_font. Rounding matters, since
    // truncation could lose a pixel when the fraction is slightly low.
    return (int)std::lround(fraction * (float)size);
}

// Sums the cell widths and takes the tallest cell, in pixels. Characters without a cell have an
// empty rectangle and count as 0, and line breaks are not treated specially.
static void measure(const Font *f, const char *text, int *width, int *height)
{
    *width = *height = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        const float *r = f->rect[*c];
        *width += round_px(r[2], f->width) - round_px(r[0], f->width);
        *height = std::max(*height, round_px(r[3], f->height) - round_px(r[1], f->height));
    }
}

// Changes level 0 only, so mip levels have to be built after it. Digits reaching past the block
// are clipped.
void text_rasterise_to_pixels(uint8_t *pixels, int width, int height, float r, float g, float b,
                              float a, const char *text)
{
    const Font *font = &g_font_numbers;
    if (!font->pixels || !text || width < 1 || height < 1)
        return;
    int tw, th;
    measure(font, text, &tw, &th);
    // For a plate 64 wide the limit is 72, so digits up to 72 wide keep the normal font and lose a
    // little at both sides.
    if (tw > width * 9 / 8 && g_font_numbers_condensed.pixels) {
        font = &g_font_numbers_condensed;
        measure(font, text, &tw, &th);
    }
    const float colour[3] = {r, g, b};
    // Becomes negative when the digits are wider than the plate; the checks in the loops then skip
    // the columns outside.
    int x = width / 2 - tw / 2;
    const int y = height / 2 - th / 2;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        const float *rc = font->rect[*c];
        const int sx = round_px(rc[0], font->width), sy = round_px(rc[1], font->height);
        const int gw = round_px(rc[2], font->width) - sx;
        const int gh = round_px(rc[3], font->height) - sy;
        for (int j = 0; j < gh; j++) {
            const int ty = y + j, fy = sy + j;
            if (ty < 0 || ty >= height || fy < 0 || fy >= font->height)
                continue;
            for (int i = 0; i < gw; i++) {
                const int tx = x + i, fx = sx + i;
                if (tx < 0 || tx >= width || fx < 0 || fx >= font->width)
                    continue;
                const uint8_t *src = font->pixels + ((size_t)fy * font->width + fx) * 4;
                uint8_t *dst = pixels + ((size_t)ty * width + tx) * 4;
                const float alpha = src[3] / 255.0f * a;
                for (int k = 0; k < 3; k++) {
                    float v = 255.0f * (dst[k] / 255.0f * (1 - alpha) + src[k] / 255.0f * colour[k] * alpha);
                    dst[k] = (uint8_t)std::clamp(std::lround(v), 0L, 255L);
                }
                // The source alpha is weighted by itself, as GL blending with GL_SRC_ALPHA does.
                // An alpha of 0.5 over a transparent pixel therefore stores 0.25, that is 64,
                // rather than 128.
                float va = 255.0f * (alpha * alpha + dst[3] / 255.0f * (1 - alpha));
                dst[3] = (uint8_t)std::clamp(std::lround(va), 0L, 255L);
            }
        }
        // Steps by the cell's pixel width, the same amount measure added up, so the centring
        // holds.
        x += gw;
    }
}
