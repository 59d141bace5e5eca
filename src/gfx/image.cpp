// Netpbm and predictive image readers, mip chains and the RGBA loader.
#include "gfx/image.h"

#include "files/vfs.h"
#include "util/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads PPM, PGM and predictive Z6 and Z7 images and builds chains of halved levels for them.
// Colour readers allocate one block for the whole chain, decode the full size into its start and
// let build_chain append each smaller level behind the previous one. img_read_after_token chooses
// the reader from the token already taken from the file, while img_load_rgba tries PNG first and
// then the predictive form. Returned blocks belong to the caller, and the output arguments are
// written only on success. This buffer holds the text of the last PPM or PGM failure.
char g_img_last_error[IMG_ERROR_BYTES];

// The predictive reader fails without calling this, and success does not clear the text, so it is
// meaningful only right after a failed PPM or PGM read.
static void set_error(const char *text)
{
    snprintf(g_img_last_error, sizeof g_img_last_error, "%s", text);
}

int img_size_is_acceptable(int64_t width, int64_t height)
{
    // Both sides are checked before the product is formed in 64 bits, so large header values
    // cannot overflow it. Zero and the -1 of a failed number are refused here too.
    return width >= 1 && height >= 1 && width <= IMG_MAX_SIDE && height <= IMG_MAX_SIDE &&
           width * height <= IMG_MAX_PIXELS;
}

size_t img_mip_chain_pixels(int width, int height)
{
    // Starts at 1 for the final 1 x 1 level, at which the loop stops. A 4 x 2 image needs 8 + 2 +
    // 1 = 11 pixels.
    size_t total = 1;
    size_t w = width < 1 ? 1 : (size_t)width;
    size_t h = height < 1 ? 1 : (size_t)height;
    while (w * h > 1) {
        total += w * h;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

static uint8_t *alloc_chain(int width, int height, int bytes_per_pixel)
{
    return (uint8_t *)mem_alloc_array_or_die(img_mip_chain_pixels(width, height),
                                             (size_t)bytes_per_pixel);
}

// ---- mip chains -------------------------------------------------------------------

void img_halve_strip_rgba(uint8_t *strip, int length, int flags)
{
    // The result goes directly behind the strip, so the block needs room for length / 2 more
    // pixels. With an odd length the last pixel is ignored.
    uint8_t *out = strip + (size_t)length * 4;
    for (int i = 0; i < length / 2; i++) {
        const uint8_t *p = strip + (size_t)i * 8;
        const uint8_t *q = p + 4;
        unsigned a = p[3], b = q[3], e = a + b;
        for (int c = 0; c < 3; c++) {
            // Colours are weighted by alpha so that transparent pixels do not tint the edges. A
            // value of 200 at alpha 255 beside 0 at alpha 0 stays 200 instead of falling to 100. A
            // sum of 0 would divide by zero, and at 510 both weights are equal, so those cases
            // take the plain average.
            if (e != 0 && e != 510)
                out[c] = (uint8_t)((p[c] * a + q[c] * b) / e);
            else
                out[c] = (uint8_t)((p[c] + q[c]) / 2);
        }
        // For alphas 255 and 0 the flag keeps 255, whereas the average is 127.
        out[3] = (uint8_t)((flags & IMG_FLAG_MAX_ALPHA) ? (a > b ? a : b) : e / 2);
        out += 4;
    }
}

// Reads one level and writes the next directly behind it, so the block must have been sized for
// the chain. Odd sides lose their last row or column, and at 1 x 1 nothing is written.
void img_make_next_mip(uint8_t *level, int width, int height, int bytes_per_pixel, int flags)
{
    if (width <= 1 && height <= 1)
        return;
    size_t w = (size_t)width, h = (size_t)height;
    uint8_t *out = level + w * h * (size_t)bytes_per_pixel;
    if (bytes_per_pixel == 4) {
        // A single row and a single column lie in memory the same way, so one routine handles
        // both.
        if (width == 1 || height == 1) {
            img_halve_strip_rgba(level, width > height ? width : height, flags);
            return;
        }
        for (size_t y = 0; y < h / 2; y++) {
            const uint8_t *r0 = level + (2 * y) * w * 4;
            const uint8_t *r1 = r0 + w * 4;
            for (size_t x = 0; x < w / 2; x++) {
                const uint8_t *p[4] = {r0 + 8 * x, r0 + 8 * x + 4, r1 + 8 * x, r1 + 8 * x + 4};
                unsigned a0 = p[0][3], a1 = p[1][3], a2 = p[2][3], a3 = p[3][3];
                unsigned t = a0 + a1 + a2 + a3;
                for (int c = 0; c < 3; c++) {
                    // The weighting of img_halve_strip_rgba for four pixels; 1020 is four times
                    // 255.
                    if (t != 0 && t != 1020)
                        out[c] = (uint8_t)((p[0][c] * a0 + p[1][c] * a1 + p[2][c] * a2 +
                                            p[3][c] * a3) / t);
                    else
                        out[c] = (uint8_t)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
                }
                unsigned m = a0;
                if (a1 > m) m = a1;
                if (a2 > m) m = a2;
                if (a3 > m) m = a3;
                out[3] = (uint8_t)((flags & IMG_FLAG_MAX_ALPHA) ? m : t / 4);
                out += 4;
            }
        }
        return;
    }
    size_t bpp = (size_t)bytes_per_pixel;
    // Once one side has reached 1, pairs along the other side are averaged, since there is no
    // second row or column to read. Sizes other than four bytes have no alpha, so the plain
    // average is enough.
    if (width == 1) {
        for (size_t y = 0; y < h / 2; y++)
            for (size_t c = 0; c < bpp; c++)
                *out++ = (uint8_t)((level[2 * y * bpp + c] + level[(2 * y + 1) * bpp + c]) / 2);
        return;
    }
    if (height == 1) {
        for (size_t x = 0; x < w / 2; x++)
            for (size_t c = 0; c < bpp; c++)
                *out++ = (uint8_t)((level[2 * x * bpp + c] + level[(2 * x + 1) * bpp + c]) / 2);
        return;
    }
    for (size_t y = 0; y < h / 2; y++) {
        const uint8_t *r0 = level + 2 * y * w * bpp;
        const uint8_t *r1 = r0 + w * bpp;
        for (size_t x = 0; x < w / 2; x++)
            for (size_t c = 0; c < bpp; c++) {
                size_t i = 2 * x * bpp + c;
                *out++ = (uint8_t)((r0[i] + r0[i + bpp] + r1[i] + r1[i + bpp]) / 4);
            }
    }
}

static void build_chain(uint8_t *block, int width, int height, int bytes_per_pixel, int flags)
{
    uint8_t *level = block;
    int w = width, h = height;
    while ((int64_t)w * h > 1) {
        img_make_next_mip(level, w, h, bytes_per_pixel, flags);
        // Steps over the level just read to the one just written. The sizes shrink by the same
        // rule as in img_mip_chain_pixels, so the chain fills exactly what alloc_chain reserved.
        level += (size_t)w * h * (size_t)bytes_per_pixel;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

void img_build_mips_rgb(uint8_t *block, int width, int height)
{
    build_chain(block, width, height, 3, 0);
}

void img_build_mips_rgba(uint8_t *block, int width, int height)
{
    build_chain(block, width, height, 4, 0);
}

// Converts the whole chain, not just the first level, so the input must be complete and no level
// is computed anew. The input is not freed.
uint8_t *img_expand_rgb_to_rgba(const uint8_t *rgb, int width, int height)
{
    size_t n = img_mip_chain_pixels(width, height);
    uint8_t *out = (uint8_t *)mem_alloc_array_or_die(n, 4);
    for (size_t i = 0; i < n; i++) {
        out[4 * i] = rgb[3 * i];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = 255;
    }
    return out;
}

// ---- netpbm and predictive headers -----------------------------------------------

// Skips "#" comment lines, then reads one decimal number (optional sign);
// -1 when none parses, it is negative, or it does not fit in 31 bits, so
// that a size written as 4294967297 is refused rather than read as 1.
static int read_header_number(VfsFile *f)
{
    char hash[2];
    // The pattern takes one '#' and discards the rest of its line; the loop handles several
    // comment lines in a row. An empty comment still counts as 1, because the discarded part is
    // not counted.
    while (vfs_scanf(f, " %1[#]%*[^\n]", hash) == 1) {
    }
    vfs_scanf(f, " ");
    int c = vfs_peekc(f);
    bool negative = c == '-';
    if (c == '-' || c == '+') {
        vfs_getc(f);
        c = vfs_peekc(f);
    }
    if (c < '0' || c > '9')
        return -1;
    int64_t value = 0;
    bool too_large = false;
    // Digits are consumed even after the number has become too large, but no longer added, so the
    // 64-bit value cannot overflow. The character after the number stays unread, which the binary
    // readers depend on.
    while ((c = vfs_peekc(f)) >= '0' && c <= '9') {
        vfs_getc(f);
        value = too_large ? value : value * 10 + (c - '0');
        too_large = too_large || value > INT32_MAX;
    }
    return negative || too_large ? -1 : (int)value;
}

// Scales a raw sample by 255/maxval as the text readers do (signed), keeping
// the low byte; 64-bit so that large samples cannot overflow.
static uint8_t scale_text_sample(int value, int maxval)
{
    // With maxval 100 a sample of 50 becomes 127. The -1 of a failed sample becomes 255 with
    // maxval 255, and 254 with maxval 100.
    return (uint8_t)(((int64_t)value * 255 / maxval) & 0xff);
}

// Reads `count` text samples into `out`; one that does not parse counts as
// -1. A failed number consumes only a leading sign, so once the next
// character is neither a sign nor a digit every later sample fails the same
// way and the rest is filled at once. False when the file ends first.
static bool read_text_samples(VfsFile *f, uint8_t *out, size_t count, int maxval)
{
    for (size_t i = 0; i < count; i++) {
        char hash[2];
        while (vfs_scanf(f, " %1[#]%*[^\n]", hash) == 1) {
        }
        vfs_scanf(f, " ");
        // Peeking first tells the end of the file, which is a failure, from text that is not a
        // number, which is not.
        int next = vfs_peekc(f);
        if (next < 0)
            return false;
        int value = 0;
        if (vfs_scanf(f, "%d", &value) != 1) {
            if (next != '-' && next != '+') {
                memset(out + i, scale_text_sample(-1, maxval), count - i);
                return true;
            }
            // The sign has been consumed, so the next round makes progress and may find a number
            // again.
            value = -1;
        }
        out[i] = scale_text_sample(value, maxval);
    }
    return true;
}

// Reads `count` binary samples. Up to maxval 255 a sample is one byte,
// scaled by 255/maxval (unsigned) when maxval is not 255; above it two
// bytes, most significant first, scaled to 8 bits the same way. False when
// the file ends first.
static bool read_binary_samples(VfsFile *f, uint8_t *out, size_t count, int maxval)
{
    if (maxval > 255) {
        uint8_t pair[2];
        for (size_t i = 0; i < count; i++) {
            if (vfs_read(f, pair, 2) < 2)
                return false;
            unsigned value = (unsigned)pair[0] << 8 | pair[1];
            // The product is at most 65535 * 255 and fits in 32 bits. A sample of 500 with maxval
            // 1000 becomes 127.
            out[i] = (uint8_t)(value * 255u / (unsigned)maxval);
        }
        return true;
    }
    // One-byte samples are read in a single call and then scaled in place.
    if (vfs_read(f, out, count) < count)
        return false;
    if (maxval != 255)
        for (size_t i = 0; i < count; i++)
            out[i] = (uint8_t)((unsigned)out[i] * 255u / (unsigned)maxval);
    return true;
}

// The largest maxval of the binary forms: two bytes per sample.
static constexpr int BINARY_MAXVAL_MAX = 65535;

int img_read_ppm(const char *token, VfsFile *f, uint8_t **pixels, int *width, int *height)
{
    int binary = strcmp(token, "P6") == 0;
    if (!binary && strcmp(token, "P3") != 0) {
        set_error("Can't parse PPM header");
        return 0;
    }
    int w = read_header_number(f);
    int h = read_header_number(f);
    int maxval = read_header_number(f);
    // Covers the -1 of numbers that failed to parse, and a maxval of 0, by which the samples would
    // be divided. The upper limit applies to the binary form alone.
    if (w < 0 || h < 0 || maxval <= 0 || (binary && maxval > BINARY_MAXVAL_MAX) ||
        !img_size_is_acceptable(w, h)) {
        set_error("Can't get PPM dimensions");
        return 0;
    }
    // Pages of the block are touched only as samples arrive: a header that
    // promises more than the file holds costs nothing before it is refused.
    uint8_t *block = alloc_chain(w, h, 3);
    size_t count = (size_t)w * (size_t)h * 3;
    bool whole;
    if (binary) {
        // Exactly one separator follows maxval. Skipping more could swallow a sample that looks
        // like white space, and skipping none would shift the samples by one byte.
        vfs_getc(f);
        whole = read_binary_samples(f, block, count, maxval);
    } else {
        whole = read_text_samples(f, block, count, maxval);
    }
    if (!whole) {
        free(block);
        set_error("PPM samples missing");
        return 0;
    }
    build_chain(block, w, h, 3, 0);
    *pixels = block;
    *width = w;
    *height = h;
    return 1;
}

// Unlike the PPM reader this takes the token from the file itself, and it returns one byte per
// pixel without smaller levels.
int img_read_pgm(VfsFile *f, uint8_t **pixels, int *width, int *height)
{
    char token[16];
    if (vfs_scanf(f, "%15s", token) != 1 || (strcmp(token, "P5") != 0 && strcmp(token, "P2") != 0)) {
        set_error("Can't parse PGM header");
        return 0;
    }
    int w = read_header_number(f);
    int h = read_header_number(f);
    int maxval = read_header_number(f);
    bool binary = token[1] == '5';
    if (w < 0 || h < 0 || maxval <= 0 || (binary && maxval > BINARY_MAXVAL_MAX) ||
        !img_size_is_acceptable(w, h)) {
        set_error("Can't get PGM dimensions");
        return 0;
    }
    size_t count = (size_t)w * (size_t)h;
    uint8_t *grey = (uint8_t *)mem_alloc_or_die(count);
    bool whole;
    if (binary) {
        vfs_getc(f);
        whole = read_binary_samples(f, grey, count, maxval);
    } else {
        whole = read_text_samples(f, grey, count, maxval);
    }
    if (!whole) {
        free(grey);
        set_error("PGM samples missing");
        return 0;
    }
    *pixels = grey;
    *width = w;
    *height = h;
    return 1;
}

int img_read_predictive(const char *token, VfsFile *f, int bytes_per_pixel, uint8_t **pixels,
                        int *width, int *height)
{
    if (token[0] != 'Z' || (token[1] != '6' && token[1] != '7'))
        return 0;
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4)
        return 0;
    int channels = token[1] == '7' ? 4 : 3;
    int w = read_header_number(f);
    int h = read_header_number(f);
    // A number that failed to parse is -1, which this test refuses along with sizes out of range.
    if (!img_size_is_acceptable(w, h))
        return 0;
    vfs_getc(f);

    const size_t bpp = (size_t)bytes_per_pixel;
    const size_t row_in = (size_t)w * (size_t)channels;
    const size_t row_out = (size_t)w * bpp;
    uint8_t *block = alloc_chain(w, h, bytes_per_pixel);
    uint8_t *residuals = (uint8_t *)mem_alloc_or_die(row_in);
    // Decoded channels beyond what is stored (a Z7 alpha for an RGB consumer)
    // are never predicted from, so only the stored channels are decoded.
    const int decoded = channels < bytes_per_pixel ? channels : bytes_per_pixel;
    for (size_t y = 0; y < (size_t)h; y++) {
        // Residuals are read one row at a time, so a file that ends early is noticed at that row,
        // and both blocks are freed.
        if (vfs_read(f, residuals, row_in) < row_in) {
            free(residuals);
            free(block);
            return 0;
        }
        uint8_t *row = block + y * row_out;
        const uint8_t *above = y > 0 ? row - row_out : nullptr;
        for (size_t x = 0; x < (size_t)w; x++) {
            const uint8_t *res = residuals + x * (size_t)channels;
            uint8_t *px = row + x * bpp;
            // The first pixel is predicted as 0, the rest of the first row from the left, and the
            // first column from above. Elsewhere it is left + above - upper left, clamped to a
            // byte. With 200, 100 and 90 that gives 210; a residual of 250 makes 460, and the cast
            // keeps 204. Predictions use finished pixels, so the order of rows and columns cannot
            // change.
            for (int c = 0; c < decoded; c++) {
                int p;
                if (y == 0)
                    p = x == 0 ? 0 : px[c - (int)bpp];
                else if (x == 0)
                    p = above[c];
                else {
                    p = px[c - (int)bpp] + above[x * bpp + c] - above[(x - 1) * bpp + c];
                    p = p < 0 ? 0 : (p > 255 ? 255 : p);
                }
                px[c] = (uint8_t)(p + res[c]);
            }
            // A Z6 image has no alpha, so a four-byte result is made opaque.
            if (bytes_per_pixel == 4 && channels == 3)
                px[3] = 255;
        }
    }
    free(residuals);
    build_chain(block, w, h, bytes_per_pixel, 0);
    *pixels = block;
    *width = w;
    *height = h;
    return 1;
}

// A token whose kind was not asked for returns 0 without reading further. For predictive images a
// bytes_per_pixel of 0 takes the file's own layout, 4 for Z7 and 3 for Z6. A PPM yields 3 whatever
// was requested, so callers must look at out_bytes_per_pixel.
int img_read_after_token(const char *token, VfsFile *f, int kinds, int bytes_per_pixel, uint8_t **pixels,
                         int *width, int *height, int *out_bytes_per_pixel)
{
    bool ppm = strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0;
    bool predictive = strcmp(token, "Z6") == 0 || strcmp(token, "Z7") == 0;
    if (ppm && (kinds & IMG_KIND_PPM)) {
        if (!img_read_ppm(token, f, pixels, width, height))
            return 0;
        *out_bytes_per_pixel = 3;
        return 1;
    }
    if (predictive && (kinds & IMG_KIND_PREDICTIVE)) {
        int bpp = bytes_per_pixel ? bytes_per_pixel : token[1] == '7' ? 4 : 3;
        if (!img_read_predictive(token, f, bpp, pixels, width, height))
            return 0;
        *out_bytes_per_pixel = bpp;
        return 1;
    }
    return 0;
}

int img_read_rgb(VfsFile *f, uint8_t **pixels, int *width, int *height)
{
    char token[16];
    int bpp;
    if (vfs_scanf(f, "%15s", token) != 1)
        return 0;
    // The resulting size is ignored because with this request it is 3 for both kinds.
    return img_read_after_token(token, f, IMG_KIND_PPM | IMG_KIND_PREDICTIVE, 3, pixels, width, height, &bpp);
}

int img_load_rgba(const char *name, uint8_t **pixels, int *width, int *height)
{
    uint8_t *block = nullptr;
    int w = 0, h = 0, bpp = 0;
    if (img_read_png_texture(name, &block, &w, &h, &bpp, nullptr)) {
        // A three-byte PNG is widened to RGBA, and the narrower block is freed here because the
        // expansion allocates a new one.
        if (bpp == 3) {
            uint8_t *rgba = img_expand_rgb_to_rgba(block, w, h);
            free(block);
            block = rgba;
        }
        *pixels = block;
        *width = w;
        *height = h;
        return 1;
    }
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return 0;
    char token[16];
    int ok = 0;
    // Just the predictive kind is accepted, so a PPM fails here. Asking for 4 bytes makes Z6
    // images opaque RGBA without a second conversion, and the file is closed on either outcome.
    if (vfs_scanf(f, "%15s", token) == 1)
        ok = img_read_after_token(token, f, IMG_KIND_PREDICTIVE, 4, pixels, width, height, &bpp);
    vfs_close(f);
    return ok;
}
