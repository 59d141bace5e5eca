// Bitmap fonts cut out of ordinary images by separator pixels, and the text
// drawing built on them. The main font is a texture used for every text on
// screen; the two digit fonts stay as pixels and rasterise rider numbers
// into number-plate textures.
//
// Drawing happens at the current OpenGL origin in units of one glyph height
// (x to the right, y up, the first line from y = 0 to 1); callers set up the
// projection, position and scale. Main thread, context current.
#pragma once

#include <cstdint>

constexpr int FONT_GLYPHS = 256;
// Glyphs sent in one draw call.
constexpr int FONT_BATCH = 256;

struct Font {
    int texture;                    // 0 = none (only the main font gets one)
    uint8_t *pixels;                // RGBA block with mip chain, or NULL
    int width, height;              // of the image, pixels
    float rect[FONT_GLYPHS][4];     // s0, t0 (left, top), s1, t1 (right, bottom), fractions
    float advance[FONT_GLYPHS];     // glyph width in glyph heights
};

// Per program: the three fonts, built by text_load_fonts.
extern Font g_font_main;
extern Font g_font_numbers;
extern Font g_font_numbers_condensed;

// The 94 printable characters "!".."~" of the main font, and the digits.
extern const char *const FONT_MAIN_CHARS;
extern const char *const FONT_DIGIT_CHARS;

// Cuts the glyphs of `charset` (in order) out of the image `name`: cells
// delimited by pixels of the top-left pixel's colour on each band's top row
// and bands by such pixels in column 0. Every rectangle 0 and every advance
// 2/3 before; a missing image leaves the font so (empty). The pixels stay in
// the font (free with text_free_font). 1 when the image was read.
int text_build_font(Font *font, const char *name, const char *charset);

// Frees the pixels and the texture of a font and empties it.
void text_free_font(Font *font);

// Builds the three fonts from "@font.png", "@numbers.png" and
// "@numbers-condensed.png" and uploads the main font (its pixels are freed
// then; without a context it keeps them and has no texture).
void text_load_fonts();

// Width of the last line of `text` in glyph heights (tabs to multiples of
// eight space advances).
float text_width(const char *text);

// Draws `text` with the main font at the origin in (r, g, b, a), blended.
// Nothing for an empty or all-blank text or without a font texture.
void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
// A black shadow of alpha a / 2 offset by (1/16, -1/16), then the text.
void text_draw_shadowed(float r, float g, float b, float a, const char *text);
void text_draw_white_shadowed(const char *text);
// Centred between x0 and x1; the shadowed form as text_draw_shadowed.
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centered_shadowed(float r, float g, float b, float a, float x0, float x1,
                                 const char *text);
// Ending at x, with the shadow.
void text_draw_right_shadowed(float r, float g, float b, float a, float x, const char *text);

// Blends `text`, centred, into the RGBA pixels (level 0, width x height) with
// the digit fonts in colour (r, g, b, a 0..1); the condensed digits when the
// normal ones are wider than 9/8 of the width. Nothing without digit pixels.
void text_rasterise_to_pixels(uint8_t *pixels, int width, int height, float r, float g, float b,
                              float a, const char *text);

// The quads text_draw sends for `text`: per glyph 4 corners of (x, y, s, t),
// in the order bottom-left, bottom-right, top-right, top-left; `batches`
// (may be NULL) gets the glyph count of each draw call. For tests.
struct TextQuadSink {
    void (*glyph)(void *user, const float corners[4][4]);
    void (*flush)(void *user, int glyphs);
    void *user;
};
void text_layout(const Font *font, const char *text, const TextQuadSink *sink);
