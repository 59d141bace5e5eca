// Textures from pixel blocks: detail reduction, power-of-two resampling, the
// mip-chain upload with its wrap modes and border colour, and the number
// plate.
#include "gfx/tex.h"
#include "gfx/text.h"

#include "gfx/image.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdlib>
#include <cstring>

// Longest side of a number plate.
static constexpr int PLATE_MAX_SIDE = 4096;

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero
// and negative sides are refused.
static bool is_pow2(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Stops at 1 so a non-square chain keeps shrinking on its longer side: 8 × 2, 4 × 1, 2 × 1, 1 × 1.
static int half(int n)
{
    return n > 1 ? n / 2 : 1;
}

static size_t chain_bytes(int width, int height, int bpp)
{
    return img_mip_chain_pixels(width, height) * (size_t)bpp;
}

void tex_pow2_size(int width, int height, int *pow2_width, int *pow2_height)
{
    int nw = tex_next_pow2(width), nh = tex_next_pow2(height);
    // Rounding both sides up can pass the pixel limit every reader keeps.
    while ((int64_t)nw * nh > IMG_MAX_PIXELS) {
        // Equal sides halve the width first. Halving keeps both sides powers of two.
        if (nw >= nh)
            nw /= 2;
        else
            nh /= 2;
    }
    *pow2_width = nw;
    *pow2_height = nh;
}

uint8_t *tex_resample_pow2(const uint8_t *level0, int width, int height, int bpp, int *new_width,
                           int *new_height)
{
    int nw, nh;
    tex_pow2_size(width, height, &nw, &nh);
    uint8_t *block = (uint8_t *)mem_alloc_or_die(chain_bytes(nw, nh, bpp));
    for (int y = 0; y < nh; y++) {
        // Multiplying before dividing, in 64 bits, spreads the source evenly and stays below
        // height: 3 rows stretched to 4 are read as 0, 0, 1, 2.
        int sy = (int)((int64_t)y * height / nh);
        for (int x = 0; x < nw; x++) {
            int sx = (int)((int64_t)x * width / nw);
            memcpy(block + ((size_t)y * nw + x) * bpp, level0 + ((size_t)sy * width + sx) * bpp,
                   (size_t)bpp);
        }
    }
    // Only level 0 has been filled so far; the smaller levels are rebuilt from it, never taken
    // from the source's chain.
    if (bpp == 4)
        img_build_mips_rgba(block, nw, nh);
    else
        img_build_mips_rgb(block, nw, nh);
    *new_width = nw;
    *new_height = nh;
    return block;
}

uint8_t *tex_reduce_image_detail(uint8_t *pixels, int *width, int *height, int bpp, int drop)
{
    const uint8_t *level = pixels;
    int w = *width, h = *height;
    bool dropped = false;
    // Both sides must exceed the limit, so 512 × 256 with drop 2 loses one level and stays at 256
    // × 128.
    while (drop > 0 && w > TEX_DETAIL_MIN_SIDE && h > TEX_DETAIL_MIN_SIDE) {
        level += (size_t)w * h * bpp;
        w = half(w);
        h = half(h);
        drop--;
        dropped = true;
    }
    uint8_t *result;
    if (!is_pow2(w) || !is_pow2(h)) {
        result = tex_resample_pow2(level, w, h, bpp, &w, &h);
    } else if (dropped) {
        // Levels lie back to back, so what follows the dropped ones is already the full chain of
        // the smaller size and one copy takes it.
        size_t n = chain_bytes(w, h, bpp);
        result = (uint8_t *)mem_alloc_or_die(n);
        memcpy(result, level, n);
    } else {
        return pixels;
    }
    // Must come after the resample or copy, because level points into this block.
    free(pixels);
    *width = w;
    *height = h;
    return result;
}

void tex_border_colour(const uint8_t *rgb, int width, int height, float out[4])
{
    static int counts[512];
    // The table is static and keeps the last call's counts, so each call starts by clearing it.
    memset(counts, 0, sizeof counts);
    auto count = [&](int x, int y) {
        const uint8_t *p = rgb + ((size_t)y * width + x) * 3;
        // Each channel becomes 0..7, and only 255 reaches 7. (255, 128, 0) gives 7, 3, 0 and bin
        // 7·64 + 3·8 + 0 = 472, which the divisions at the end turn back into (1, 3/7, 0).
        counts[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
    };
    for (int x = 0; x < width; x++) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    int best = 0;
    for (int i = 1; i < 512; i++) {
        if (counts[i] > counts[best])
            best = i;
    }
    out[0] = (float)(best / 64) / 7.0f;
    out[1] = (float)(best / 8 % 8) / 7.0f;
    out[2] = (float)(best % 8) / 7.0f;
    out[3] = 0;
}

int tex_upload_mip_chain(const uint8_t *pixels, int width, int height, int bpp, int repeat_s,
                         int repeat_t)
{
    if (!pixels || width < 1 || height < 1 || (bpp != 3 && bpp != 4) || !tex_gl_available())
        return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id)
        return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    // GL_CLAMP is the fallback: if the clamp-to-edge calls below are rejected, the texture keeps
    // this mode.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // Errors left by others must not be taken for a missing clamp-to-edge.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
    if (!repeat_s)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!repeat_t)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bool no_edge_clamp = glGetError() != GL_NO_ERROR;
    // Under plain GL_CLAMP, linear filtering mixes the border colour into edge texels, so
    // minification falls back to nearest. Magnification stays linear, which is where a border
    // close to the image's own edge colour helps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    no_edge_clamp ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4] = {0, 0, 0, 0};
    if (bpp == 3)
        tex_border_colour(pixels, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    GLenum format = bpp == 4 ? GL_RGBA : GL_RGB;
    const uint8_t *level = pixels;
    int w = width, h = height;
    for (int k = 0;; k++) {
        glTexImage2D(GL_TEXTURE_2D, k, bpp, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        g_texture_memory += (unsigned)(w * h * bpp);
        // The chain has to reach 1 × 1, or the mipmapped minification filter would find the
        // texture incomplete.
        if (w == 1 && h == 1)
            break;
        level += (size_t)w * h * bpp;
        w = half(w);
        h = half(h);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return (int)id;
}

int tex_create_reduced(const uint8_t *pixels, int width, int height, int bpp, int drop)
{
    // The low 16 bits are the size and bit 16 the repeat flag: 0x10100 is a repeating side of 256.
    int w = width & (TEX_REPEAT - 1), h = height & (TEX_REPEAT - 1);
    int flags_s = width & TEX_REPEAT, flags_t = height & TEX_REPEAT;
    if (!pixels || w < 1 || h < 1 || (bpp != 3 && bpp != 4) || !tex_gl_available())
        return 0;
    if (!is_pow2(w) || !is_pow2(h)) {
        int nw, nh;
        uint8_t *block = tex_resample_pow2(pixels, w, h, bpp, &nw, &nh);
        // The flags were masked off above and must be put back for the nested call. Resampling
        // comes before dropping here, the reverse of tex_reduce_image_detail.
        int id = tex_create_reduced(block, nw | flags_s, nh | flags_t, bpp, drop);
        free(block);
        return id;
    }
    const uint8_t *level = pixels;
    // Nothing is copied: level just moves forward inside the caller's block, which must therefore
    // hold a full mip chain.
    while (drop > 0 && w > TEX_DETAIL_MIN_SIDE && h > TEX_DETAIL_MIN_SIDE) {
        level += (size_t)w * h * bpp;
        w = half(w);
        h = half(h);
        drop--;
    }
    return tex_upload_mip_chain(level, w, h, bpp, flags_s != 0, flags_t != 0);
}

int tex_create(const uint8_t *pixels, int width, int height, int bpp)
{
    return tex_create_reduced(pixels, width, height, bpp, 0);
}

int tex_create_number_plate(const char *text, int width, int height, const uint8_t background[3],
                            const uint8_t foreground[3])
{
    if (width < 1 || height < 1 || width > PLATE_MAX_SIDE || height > PLATE_MAX_SIDE ||
        !tex_gl_available())
        return 0;
    uint8_t *block = (uint8_t *)mem_alloc_or_die(chain_bytes(width, height, 4));
    size_t pixels = (size_t)width * height;
    for (size_t i = 0; i < pixels; i++) {
        uint8_t *p = block + i * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    }
    // Has to run before the tint, which reads each channel as a mixing weight.
    text_rasterise_to_pixels(block, width, height, 1, 1, 1, 1, text);
    for (size_t i = 0; i < pixels; i++) {
        uint8_t *p = block + i * 4;
        // Weight 0 gives the foreground, 255 the background. From foreground 200 to background 0,
        // weight 128 gives 200 - 100 = 100. Alpha is left as drawn.
        for (int c = 0; c < 3; c++)
            p[c] = (uint8_t)(foreground[c] + (background[c] - foreground[c]) * p[c] / 255);
    }
    img_build_mips_rgba(block, width, height);
    // A transparent frame on every level keeps the clamped edge clear.
    uint8_t *level = block;
    // Clearing level 0 alone would not do, since averaging pulls inner pixels into the edge of the
    // smaller levels.
    for (int w = width, h = height; w >= 1 && h >= 1; w /= 2, h /= 2) {
        auto clear = [&](int x, int y) {
            uint8_t *p = level + ((size_t)y * w + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        };
        // A level with a side of 1 or 2 is all frame and becomes wholly transparent.
        for (int x = 0; x < w; x++) {
            clear(x, 0);
            clear(x, h - 1);
        }
        for (int y = 0; y < h; y++) {
            clear(0, y);
            clear(w - 1, y);
        }
        level += (size_t)w * h * 4;
    }
    int id = tex_upload_mip_chain(block, width, height, 4, 0, 0);
    // glTexImage2D has copied the pixels by now, so the block can go.
    free(block);
    return id;
}
