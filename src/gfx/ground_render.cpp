// Rendering ground squares by the three methods, the per-frame update of the
// clip grid and far field, and the low-detail re-upload.
#include "gfx/ground_internal.h"

#include "gfx/decal.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/quadtree.h"
#include "gfx/tex.h"
#include "platform/log.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>

// Paints square pieces of the terrain into textures: tiles first, then decals, then shading.
// ground_render_square either composes the pixels in the shared scratch and uploads them, or draws
// quads that reach the texture through a framebuffer object or a copy. ground_update_textures
// calls it for stale far squares and for at most one clip square per call, after shifting the clip
// grid to the camera position that ground_draw_terrain stored. ground_upload_low_detail refreshes
// the shading textures of the hardware path and marks the squares they cover stale. The shared
// state lives in g_ground_textures, including the scratch that both software rendering and the
// re-upload overwrite.
static bool s_large_decal_workaround;
static bool s_renderer_checked;
// Not reset in this module, so the message appears once per run although the fallback itself is
// set per terrain.
static bool s_framebuffer_error_shown;

// ---- Software method --------------------------------------------------------------------

static void compose_tiles(Terrain *t, uint8_t *px, int tx, int tz, int tiles)
{
    GroundTextures &g = g_ground_textures;
    int edge = g.ground_texture_size;
    int side = 1 << t->levels;
    // Pixels per tile, which may be a fraction. With an edge of 256 and 64 tiles it is 4; with
    // more tiles than pixels it drops below 1.
    double cell = (double)edge / tiles;
    for (int row = 0; row < tiles; row++) {
        // A pixel belongs to the tile that contains its centre, so neighbouring tiles neither
        // overlap nor leave a gap. With cell 4, row 1 gets ceil(3.5) = 4 to ceil(7.5) - 1 = 7.
        // With cell 0.5, row 0 gets 0 to -1, an empty range, and row 1 gets pixel 0.
        int pz0 = (int)std::ceil(row * cell - 0.5), pz1 = (int)std::ceil((row + 1) * cell - 0.5) - 1;
        for (int col = 0; col < tiles; col++) {
            int gx = tx + col, gz = tz + row;
            // Tiles outside the field are left out, so their pixels keep the black that
            // render_software filled in.
            if (gx < 0 || gz < 0 || gx >= side || gz >= side)
                continue;
            int tile = t->tile_map[(size_t)gz * (size_t)side + (size_t)gx];
            const uint8_t *image = t->tile_images[tile];
            int w = t->tile_image_width[tile], h = t->tile_image_height[tile];
            if (!image || w < 1 || h < 1)
                continue;
            // The outer sixteenth of a tile image on each side is its border.
            double step_u = 0.875 * w / cell, step_v = 0.875 * h / cell;
            // The halved images lie directly behind one another, four bytes per texel, so the
            // pointer skips the current level before the size is halved. A 128 wide image on a 32
            // pixel cell starts at 3.5 texels per pixel and ends at 0.875 with w = 32. The loop
            // stops as soon as one axis is down to 1, which keeps that axis sharp.
            while (step_u > 1.0 && step_v > 1.0 && w >= 2 && h >= 2) {
                image += (size_t)w * (size_t)h * 4;
                w /= 2;
                h /= 2;
                step_u /= 2.0;
                step_v /= 2.0;
            }
            int px0 = (int)std::ceil(col * cell - 0.5), px1 = (int)std::ceil((col + 1) * cell - 0.5) - 1;
            int32_t du = (int32_t)(step_u * 65536.0);
            // Texel position in 16.16 fixed point, taken at the pixel centre and starting behind
            // the border. For w = 32 and cell = 32 the first pixel gets 2 + 0.5 * 0.875 = 2.4375,
            // so texel 2.
            int32_t u0 = (int32_t)((0.0625 * w + (px0 + 0.5 - col * cell) * step_u) * 65536.0);
            for (int pz = pz0; pz <= pz1; pz++) {
                double v = 0.0625 * h + (pz + 0.5 - row * cell) * step_v;
                int ty = ground_clamp((int)v, 0, h - 1);
                const uint8_t *src = image + (size_t)ty * (size_t)w * 4;
                uint8_t *dst = px + ((size_t)pz * (size_t)edge + (size_t)px0) * 3;
                int32_t u = u0;
                for (int p = px0; p <= px1; p++, dst += 3, u += du) {
                    // The clamp catches positions that rounding pushes past the image. The source
                    // has four bytes per texel and the scratch three, so alpha is dropped.
                    const uint8_t *s = src + (size_t)ground_clamp(u >> 16, 0, w - 1) * 4;
                    dst[0] = s[0];
                    dst[1] = s[1];
                    dst[2] = s[2];
                }
            }
        }
    }
    // Counts the tiles of the whole square, including those skipped above; draw_tiles_gl counts
    // the same way.
    g.composed_pieces += tiles * tiles;
}

// The rotated rectangle of a decal in the square's pixels: corners (texel
// origin first, then along a, a + b, b) and its half axes.
static void decal_corners(const Terrain *t, const Decal *d, int tx, int tz, int tiles, float corners[8],
                          float a[2], float b[2])
{
    float x0 = (float)tx * t->tile_size, z0 = (float)tz * t->tile_size;
    // Pixels per world unit. An edge of 256 over 4 tiles of size 16 gives 4, so an unrotated decal
    // of size 8 and aspect 1 has the half axes (16, 0) and (0, 16).
    float scale = (float)g_ground_textures.ground_texture_size / ((float)tiles * t->tile_size);
    float cx = (d->x - x0) * scale, cz = (d->z - z0) * scale;
    a[0] = d->cos_angle * d->size * d->aspect * 0.5f * scale;
    a[1] = -d->sin_angle * d->size * d->aspect * 0.5f * scale;
    b[0] = d->sin_angle * d->size * 0.5f * scale;
    b[1] = d->cos_angle * d->size * 0.5f * scale;
    const float sa[4] = {-1, 1, 1, -1}, sb[4] = {-1, -1, 1, 1};
    // The signs yield centre - a - b, + a - b, + a + b and - a + b. draw_decals_gl relies on
    // corner 0 being the texel origin.
    for (int i = 0; i < 4; i++) {
        corners[2 * i] = cx + sa[i] * a[0] + sb[i] * b[0];
        corners[2 * i + 1] = cz + sa[i] * a[1] + sb[i] * b[1];
    }
}

static void compose_decals(Terrain *t, uint8_t *px, int tx, int tz, int tiles)
{
    GroundTextures &g = g_ground_textures;
    if (!t->decals)
        return;
    float ts = t->tile_size;
    // The query takes world coordinates and yields indices into t->decals, not decals. They are
    // blitted in list order, so a later entry covers an earlier one where they overlap.
    const GrowArray *found = decal_query_rect(t, (float)tx * ts, (float)tz * ts, (float)(tx + tiles) * ts,
                                              (float)(tz + tiles) * ts);
    g.composed_pieces += found->count;
    for (int k = 0; k < found->count; k++) {
        const Decal *d = (const Decal *)array_get(t->decals, ((const int32_t *)found->items)[k]);
        if (!d || !d->pixels || d->width < 1 || d->height < 1)
            continue;
        float corners[8], a[2], b[2];
        decal_corners(t, d, tx, tz, tiles, corners, a, b);
        // Squared lengths of the full sides in pixels; the factor 4 comes from a and b being half
        // axes. The negated comparisons below also reject NaN.
        float la2 = 4.0f * (a[0] * a[0] + a[1] * a[1]), lb2 = 4.0f * (b[0] * b[0] + b[1] * b[1]);
        // A decal thinner than a pixel would need an unbounded texel step.
        if (!(la2 >= 1.0f) || !(lb2 >= 1.0f) || !std::isfinite(la2 + lb2))
            continue;
        const uint8_t *image = d->pixels;
        int w = d->width, h = d->height;
        // Texels per pixel: x pixel -> (u, v) and y pixel -> (u, v).
        float sx[2] = {w * 2.0f * a[0] / la2, h * 2.0f * b[0] / lb2};
        // The step is the pixel axis projected on the decal side, divided by the squared side
        // length and scaled to texels. With a = (16, 0) and w = 64, sx[0] is 64 * 32 / 1024 = 2
        // texels per pixel.
        float sy[2] = {w * 2.0f * a[1] / la2, h * 2.0f * b[1] / lb2};
        auto longest = [&]() {
            return std::fmax(std::fmax(std::fabs(sx[0]), std::fabs(sx[1])),
                             std::fmax(std::fabs(sy[0]), std::fabs(sy[1])));
        };
        // Picks a smaller stored level until no step reaches 2 texels per pixel. The steps must
        // shrink along with the image, since they are measured in its texels: the step of 2 above
        // becomes 1 at w = 32.
        while (longest() >= 2.0f && w >= 2 && h >= 2) {
            image += (size_t)w * (size_t)h * 4;
            w /= 2;
            h /= 2;
            for (int i = 0; i < 2; i++) {
                sx[i] /= 2.0f;
                sy[i] /= 2.0f;
            }
        }
        decal_blit(px, g.ground_texture_size, image, w, h, corners, sx, sy);
    }
}

static void shade_pixels(const Terrain *t, uint8_t *px, int tx, int tz, int tiles)
{
    int edge = g_ground_textures.ground_texture_size;
    // A tile spans two samples, hence 512 = 2 * 256 per tile. For 4 tiles on an edge of 256 the
    // step is 8, or 1/32 of a sample.
    int64_t step = ((int64_t)512 * tiles) / edge;  // 8.8 samples per pixel
    auto span = g_cpu_has_mmx ? mmx_shade_span_bilinear : ground_shade_span_bilinear;
    for (int pz = 0; pz < edge; pz++) {
        // Computed afresh for each row instead of adding the truncated step, so the rounding error
        // does not build up down the square. The product is formed in 64 bits before the division.
        int32_t sz = (int32_t)((int64_t)tz * 512 + (int64_t)pz * 512 * tiles / edge);
        span(px + (size_t)pz * (size_t)edge * 3, edge, t->shading, t->samples, (int32_t)tx * 512, sz,
             (int32_t)step);
    }
}

// Uploads level 0 from the scratch and every halved level down to 1 x 1.
static void upload_with_mips(int texture)
{
    GroundTextures &g = g_ground_textures;
    // Without a texture or GL the square has still been composed in the scratch; just the upload
    // is left out.
    if (!texture || !tex_gl_available())
        return;
    int edge = g.ground_texture_size;
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    // Rows are packed three-byte pixels. A 2 pixel row has 6 bytes, which the GL default alignment
    // of 4 would read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uint8_t *level = g.scratch;
    for (int mip = 0, w = edge, h = edge;; mip++) {
        // Replaces texels without allocating, so the texture must already have storage for every
        // level down to 1 x 1.
        glTexSubImage2D(GL_TEXTURE_2D, mip, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, level);
        if (w == 1 && h == 1)
            break;
        int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        uint8_t *next = level + (size_t)w * (size_t)h * 3;
        for (int y = 0; y < nh; y++)
            for (int x = 0; x < nw; x++)
                for (int k = 0; k < 3; k++) {
                    // On an axis that is already one pixel long both picks fall on the same pixel,
                    // so it counts twice and the divisor stays 4. The shift rounds down: 10 + 11 +
                    // 11 + 11 = 43 becomes 10.
                    int x1 = w > 1 ? 2 * x + 1 : 0, y1 = h > 1 ? 2 * y + 1 : 0;
                    unsigned sum = level[((size_t)(2 * y) * w + 2 * x) * 3 + k] +
                                   level[((size_t)(2 * y) * w + x1) * 3 + k] +
                                   level[((size_t)y1 * w + 2 * x) * 3 + k] + level[((size_t)y1 * w + x1) * 3 + k];
                    next[((size_t)y * nw + x) * 3 + k] = (uint8_t)(sum >> 2);
                }
        level = next;
        w = nw;
        h = nh;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The order matters: decals blend over finished tiles, and shading works in place on the result,
// so it must come last. The scratch needs room for the halved levels too, since upload_with_mips
// writes them behind the square.
static void render_software(Terrain *t, int texture, int tx, int tz, int tiles)
{
    GroundTextures &g = g_ground_textures;
    int edge = g.ground_texture_size;
    uint8_t *px = g.scratch;
    memset(px, 0, (size_t)edge * (size_t)edge * 3);
    compose_tiles(t, px, tx, tz, tiles);
    compose_decals(t, px, tx, tz, tiles);
    shade_pixels(t, px, tx, tz, tiles);
    upload_with_mips(texture);
}

// ---- hardware methods ---------------------------------------------------------------------------

// Pixel coordinates of the square to the clip space of the quads at z = -1.
static inline void vertex_px(float x, float y, int edge)
{
    // Maps pixel 0 to -1 and pixel edge to 1, exactly what the frustum of render_hardware shows at
    // this depth. Row 0 ends up at the bottom of the viewport, which is the first row of the
    // texture, as in the software path.
    glVertex3f(x * 2.0f / (float)edge - 1.0f, y * 2.0f / (float)edge - 1.0f, -1.0f);
}

static void draw_tiles_gl(Terrain *t, int tx, int tz, int tiles)
{
    GroundTextures &g = g_ground_textures;
    int edge = g.ground_texture_size, side = 1 << t->levels;
    float cell = (float)edge / (float)tiles;
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4ub(255, 255, 255, 255);
    int bound = -1;
    for (int row = 0; row < tiles; row++)
        for (int col = 0; col < tiles; col++) {
            int gx = tx + col, gz = tz + row;
            if (gx < 0 || gz < 0 || gx >= side || gz >= side)
                continue;
            int id = t->tile_textures[t->tile_map[(size_t)gz * (size_t)side + (size_t)gx]];
            // Neighbouring tiles often share an image, so a bind happens just when the id changes.
            // It is done outside glBegin and glEnd, where GL permits it.
            if (id != bound) {
                glBindTexture(GL_TEXTURE_2D, (GLuint)id);
                bound = id;
            }
            float x0 = col * cell, x1 = (col + 1) * cell, y0 = row * cell, y1 = (row + 1) * cell;
            glBegin(GL_QUADS);
            // Leaves out the outer sixteenth on each side, the same border that compose_tiles
            // skips.
            glTexCoord2f(0.0625f, 0.0625f);
            vertex_px(x0, y0, edge);
            glTexCoord2f(0.9375f, 0.0625f);
            vertex_px(x1, y0, edge);
            glTexCoord2f(0.9375f, 0.9375f);
            vertex_px(x1, y1, edge);
            glTexCoord2f(0.0625f, 0.9375f);
            vertex_px(x0, y1, edge);
            glEnd();
        }
    g.composed_pieces += tiles * tiles;
}

static void draw_decals_gl(Terrain *t, int tx, int tz, int tiles)
{
    GroundTextures &g = g_ground_textures;
    if (!t->decals)
        return;
    int edge = g.ground_texture_size;
    float ts = t->tile_size;
    const GrowArray *found = decal_query_rect(t, (float)tx * ts, (float)tz * ts, (float)(tx + tiles) * ts,
                                              (float)(tz + tiles) * ts);
    g.composed_pieces += found->count;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Modulating by opaque white leaves the decal's own colour and alpha, and the blend above uses
    // that alpha.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4ub(255, 255, 255, 255);
    int bound = -1;
    bool open = false;
    for (int k = 0; k < found->count; k++) {
        const Decal *d = (const Decal *)array_get(t->decals, ((const int32_t *)found->items)[k]);
        if (!d || !d->texture)
            continue;
        // Successive decals with the same texture share one glBegin. A change of texture must
        // close it first, because binding inside glBegin and glEnd is a GL error. The open flag
        // also keeps glEnd from running when no decal was drawn.
        if (d->texture != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)d->texture);
            bound = d->texture;
            glBegin(GL_QUADS);
            open = true;
        }
        float c[8], a[2], b[2];
        decal_corners(t, d, tx, tz, tiles, c, a, b);
        int parts = 1;
        // Splits a large decal into parts x parts quads of at most 256 units of size. A size of
        // 600 goes from 2 parts (300) to 4 (150), so 16 quads are drawn.
        if (s_large_decal_workaround)
            while (parts < 2 || d->size / (float)parts > 256.0f)
                parts *= 2;
        // The loop above yields at least 2 parts, so smaller decals are put back to a single quad
        // here.
        if (!s_large_decal_workaround || d->size <= 256.0f)
            parts = 1;
        for (int j = 0; j < parts; j++)
            for (int i = 0; i < parts; i++) {
                const float uu[4] = {(float)i / parts, (float)(i + 1) / parts, (float)(i + 1) / parts,
                                     (float)i / parts};
                const float vv[4] = {(float)j / parts, (float)j / parts, (float)(j + 1) / parts,
                                     (float)(j + 1) / parts};
                for (int q = 0; q < 4; q++) {
                    glTexCoord2f(uu[q], vv[q]);
                    // Starts at corner 0 and walks along the full sides, which are twice the half
                    // axes. The pieces therefore meet exactly and together cover the same
                    // rectangle as a single quad.
                    vertex_px(c[0] + uu[q] * 2.0f * a[0] + vv[q] * 2.0f * b[0],
                              c[1] + uu[q] * 2.0f * a[1] + vv[q] * 2.0f * b[1], edge);
                }
            }
    }
    if (open)
        glEnd();
}

static void draw_shading_gl(int tx, int tz, int tiles)
{
    GroundTextures &g = g_ground_textures;
    if (!g.low_detail_textures)
        return;
    int edge = g.ground_texture_size, l = g.low_detail_per_side;
    glEnable(GL_BLEND);
    // The result is source * target + target * source, twice the product. Mid grey thus leaves the
    // ground as it is, darker shading darkens it and lighter shading brightens it up to double.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // From tiles to samples, two per tile. The loops below cut this range at multiples of 64
    // samples and at the borders between low-detail textures, so that no quad needs two textures.
    // A 64 tile square starting at 0 spans 128 samples and is cut at 64.
    int s0x = 2 * tx, s0z = 2 * tz, s1x = 2 * (tx + tiles), s1z = 2 * (tz + tiles);
    float per_sample = (float)edge / (float)(2 * tiles);
    for (int z = s0z; z < s1z;) {
        int r = ground_clamp(z / GROUND_LOW_DETAIL_SPAN, 0, l - 1);
        int z_end = (z / 64 + 1) * 64;
        z_end = z_end < s1z ? z_end : s1z;
        z_end = z_end < (r + 1) * GROUND_LOW_DETAIL_SPAN ? z_end : (r + 1) * GROUND_LOW_DETAIL_SPAN;
        // The last row and column may use a smaller texture than 512, so their scale is kept
        // separately.
        float scale_z = r == l - 1 ? g.low_detail_scale : 1.0f / 512.0f;
        for (int x = s0x; x < s1x;) {
            int c = ground_clamp(x / GROUND_LOW_DETAIL_SPAN, 0, l - 1);
            int x_end = (x / 64 + 1) * 64;
            x_end = x_end < s1x ? x_end : s1x;
            x_end = x_end < (c + 1) * GROUND_LOW_DETAIL_SPAN ? x_end : (c + 1) * GROUND_LOW_DETAIL_SPAN;
            float scale_x = c == l - 1 ? g.low_detail_scale : 1.0f / 512.0f;
            glBindTexture(GL_TEXTURE_2D, (GLuint)g.low_detail_textures[r * l + c]);
            // Each texture starts 32 samples before its span, and the extra half points at the
            // texel centre. The first sample of a span thus lies at 32.5 / 512 in a full texture.
            // ground_upload_low_detail must fill the textures with the same offset.
            float u0 = ((float)(x - GROUND_LOW_DETAIL_SPAN * c) + 32.5f) * scale_x;
            float u1 = ((float)(x_end - GROUND_LOW_DETAIL_SPAN * c) + 32.5f) * scale_x;
            float v0 = ((float)(z - GROUND_LOW_DETAIL_SPAN * r) + 32.5f) * scale_z;
            float v1 = ((float)(z_end - GROUND_LOW_DETAIL_SPAN * r) + 32.5f) * scale_z;
            float px0 = (float)(x - s0x) * per_sample, px1 = (float)(x_end - s0x) * per_sample;
            float pz0 = (float)(z - s0z) * per_sample, pz1 = (float)(z_end - s0z) * per_sample;
            glBegin(GL_QUADS);
            glTexCoord2f(u0, v0);
            vertex_px(px0, pz0, edge);
            glTexCoord2f(u1, v0);
            vertex_px(px1, pz0, edge);
            glTexCoord2f(u1, v1);
            vertex_px(px1, pz1, edge);
            glTexCoord2f(u0, v1);
            vertex_px(px0, pz1, edge);
            glEnd();
            x = x_end;
        }
        z = z_end;
    }
}

// False when the framebuffer object cannot take the texture; the method then
// becomes Copy for the rest of the track.
static bool bind_framebuffer(Terrain *t, int texture)
{
    if (!g_gl_procs.glBindFramebufferEXT || !g_gl_procs.glFramebufferTexture2DEXT ||
        !g_gl_procs.glCheckFramebufferStatusEXT) {
        // The switch is stored in the terrain, so later squares no longer try the framebuffer
        // object.
        t->ground_texture_method = TERRAIN_METHOD_HARDWARE_COPY;
        return false;
    }
    g_gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g_ground_textures.framebuffer_object);
    g_gl_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                         (GLuint)texture, 0);
    GLenum status = g_gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return true;
    // The window's frame buffer must be bound again before returning, because the caller goes on
    // with Copy in the same call and reads from it.
    g_gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (!s_framebuffer_error_shown) {
        con_printf("Framebuffer error %x", (unsigned)status);
        log_printf("Framebuffer error %x: ground textures copied from the frame buffer\n", (unsigned)status);
        s_framebuffer_error_shown = true;
    }
    t->ground_texture_method = TERRAIN_METHOD_HARDWARE_COPY;
    return false;
}

static void render_hardware(Terrain *t, int texture, int tx, int tz, int tiles)
{
    int edge = g_ground_textures.ground_texture_size;
    if (!texture || !tex_gl_available())
        return;
    // Saved before the framebuffer object is bound: its draw buffer state
    // must not be restored onto the window's frame buffer.
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT |
                 GL_CURRENT_BIT);
    // The framebuffer object is tried for Direct alone. If that fails, this square is still drawn,
    // by the Copy path below.
    bool direct = t->ground_texture_method == TERRAIN_METHOD_HARDWARE_DIRECT && bind_framebuffer(t, texture);
    if (!direct) {
        // Copy reads the window's frame buffer, which must hold the square.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // A viewport smaller than the square cannot hold it, so nothing is drawn. The attributes
        // were already pushed and must be popped on this way out as well.
        if (viewport[2] < edge || viewport[3] < edge) {
            glPopAttrib();
            return;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Half a unit to each side at distance 0.5 becomes one unit at distance 1, the depth at which
    // vertex_px places the quads. The square therefore fills the viewport exactly.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, edge, edge);
    draw_tiles_gl(t, tx, tz, tiles);
    draw_decals_gl(t, tx, tz, tiles);
    draw_shading_gl(tx, tz, tiles);
    if (direct) {
        // Detached from drawing before the smaller levels are generated from level 0, which has
        // just been drawn.
        g_gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        if (g_gl_procs.glGenerateMipmapEXT)
            g_gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        // Copies from the lower left corner, where the viewport placed the square, and writes
        // level 0.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, edge, edge);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The matrices are not part of the pushed attributes, so they are popped by hand. The matrix
    // mode is not saved either and is left at modelview; the remaining state changed above comes
    // back with glPopAttrib.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Position and size are in tiles. The method is read on each call, so a fallback made by
// bind_framebuffer takes effect from the next square on.
void ground_render_square(Terrain *t, int texture, int tx, int tz, int tiles)
{
    if (!t->heights || !t->shading || !t->tile_map || tiles < 1)
        return;
    if (t->ground_texture_method == TERRAIN_METHOD_SOFTWARE)
        render_software(t, texture, tx, tz, tiles);
    else
        render_hardware(t, texture, tx, tz, tiles);
}

// ---- per frame ----------------------------------------------------------------------------------

static inline int mod4(int v)
{
    // The remainder of a negative number is negative in C++: -1 % 4 is -1, and this turns it into
    // 3.
    return ((v % 4) + 4) % 4;
}

// Moves the entries of each clip level with their squares after the window
// moved; entries whose square left the window must be rendered again.
static void scroll_clip_grid(Terrain *t, const int old_x[], const int old_z[])
{
    GroundTextures &g = g_ground_textures;
    for (int level = GROUND_CLIP_LEVELS - 1; level >= 0; level--) {
        int cx, cz;
        ground_clip_window(t, level, g.camera_sample_x, g.camera_sample_z, &cx, &cz);
        // Uses 64 bits because the old origin may be the marker for no camera, far away from any
        // real one.
        int64_t dx = (int64_t)cx - old_x[level], dz = (int64_t)cz - old_z[level];
        if (dx == 0 && dz == 0)
            continue;
        int32_t ids[16], rendered[16], stale[16];
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                int e = j * 4 + i;
                // Texture ids wrap around instead of being dropped, so the level keeps the same 16
                // textures. With dx = 1, column 0 takes over column 1, and column 3 receives the
                // texture of column 0, whose square has left the window.
                int from = mod4((int)((i + dx) % 4)) + 4 * mod4((int)((j + dz) % 4));
                ids[e] = g.clip_textures[level][from];
                // A wrapped texture shows a square that is gone, so its entry counts as unrendered
                // and not stale. Entries that stay in the window carry their stale stamp along and
                // keep their place in the queue.
                bool kept = i + dx >= 0 && i + dx < 4 && j + dz >= 0 && j + dz < 4;
                rendered[e] = kept ? g.clip_rendered[level][from] : 0;
                stale[e] = kept ? g.clip_stale[level][from] : 0;
            }
        memcpy(g.clip_textures[level], ids, sizeof ids);
        memcpy(g.clip_rendered[level], rendered, sizeof rendered);
        memcpy(g.clip_stale[level], stale, sizeof stale);
    }
}

// The clip square to render this frame: an unrendered one (coarse levels
// first), else the one that went stale first. False when all are current.
static bool pick_clip_square(const Terrain *t, int *level_out, int *entry_out)
{
    GroundTextures &g = g_ground_textures;
    // Levels finer than the detail setting are not rendered here; a negative setting counts as 0.
    int detail = g_ground_texture_detail < 0 ? 0 : g_ground_texture_detail;
    for (int level = GROUND_CLIP_LEVELS - 1; level >= detail; level--) {
        int cx, cz;
        int size = ground_clip_window(t, level, g.camera_sample_x, g.camera_sample_z, &cx, &cz);
        for (int j = 0; j < size; j++)
            for (int i = 0; i < size; i++)
                if (!g.clip_rendered[level][j * 4 + i]) {
                    *level_out = level;
                    *entry_out = j * 4 + i;
                    return true;
                }
    }
    int best = 0;
    for (int level = detail; level < GROUND_CLIP_LEVELS; level++) {
        int cx, cz;
        int size = ground_clip_window(t, level, g.camera_sample_x, g.camera_sample_z, &cx, &cz);
        for (int j = 0; j < size; j++)
            for (int i = 0; i < size; i++) {
                int s = g.clip_stale[level][j * 4 + i];
                // A stamp of 0 means current. The strict comparison gives a tie to the first entry
                // visited, which is the one on the finer level.
                if (s > 0 && (best == 0 || s < best)) {
                    best = s;
                    *level_out = level;
                    *entry_out = j * 4 + i;
                }
            }
    }
    return best > 0;
}

void ground_update_textures(Terrain *t)
{
    GroundTextures &g = g_ground_textures;
    if (!t->heights || !g.far_field_stale || t->ground_texture_method == TERRAIN_METHOD_NONE)
        return;
    // Waits for GL to be available, then asks once; glGetString may return null.
    if (!s_renderer_checked && tex_gl_available()) {
        s_renderer_checked = true;
        const char *renderer = (const char *)glGetString(GL_RENDERER);
        if (renderer && strstr(renderer, "ATI Radeon X1270")) {
            log_printf("Working around ATI Radeon X1270 bug\n");
            s_large_decal_workaround = true;
        }
    }
    // The old origins must be taken before the camera sample is replaced below, or
    // scroll_clip_grid would see no movement. Without an earlier camera the marker takes their
    // place.
    int old_x[GROUND_CLIP_LEVELS], old_z[GROUND_CLIP_LEVELS];
    for (int level = 0; level < GROUND_CLIP_LEVELS; level++) {
        if (g.camera_sample_x < -999999) {
            old_x[level] = old_z[level] = GROUND_NO_CAMERA_SAMPLE;
        } else {
            ground_clip_window(t, level, g.camera_sample_x, g.camera_sample_z, &old_x[level], &old_z[level]);
        }
    }
    int f = ground_far_field_count(t->levels);
    // Stale far squares are all rendered in this call, unlike clip squares. Each covers 64 x 64
    // tiles.
    for (int z = 0; z < f; z++)
        for (int x = 0; x < f; x++)
            if (ground_bit(g.far_field_stale, z * f + x)) {
                ground_render_square(t, g.far_field_textures[z * f + x], x * 64, z * 64, 64);
                ground_clear_bit(g.far_field_stale, z * f + x);
            }
    // Reset after the far squares, so the counter reports just the clip square of this call, or 0
    // when none was due.
    g.composed_pieces = 0;
    auto sample_of = [t](float c) {
        float v = std::floor(c * t->inverse_spacing);
        // Written as a negation so that NaN also lands on the lower limit. Converting NaN or a
        // value beyond the int range would be undefined.
        if (!(v > -1.0e8f))
            return -100000000;
        return v > 1.0e8f ? 100000000 : (int)v;
    };
    g.camera_sample_x = sample_of(g.camera_position[0]);
    g.camera_sample_z = sample_of(g.camera_position[2]);
    scroll_clip_grid(t, old_x, old_z);
    int level, entry;
    if (!pick_clip_square(t, &level, &entry))
        return;
    g.clip_rendered[level][entry] = 1;
    g.clip_stale[level][entry] = 0;
    int cx, cz;
    ground_clip_window(t, level, g.camera_sample_x, g.camera_sample_z, &cx, &cz);
    // The low two bits of the entry are its column and the rest its row; the shift turns squares
    // into tiles. On level 3 with cx = 5, entry 6 is column 2 of row 1, so it starts at tile (5 +
    // 2) << 3 = 56 and spans 8 tiles.
    ground_render_square(t, g.clip_textures[level][entry], (cx + (entry & 3)) << level,
                         (cz + (entry >> 2)) << level, 1 << level);
}

void ground_upload_low_detail(Terrain *t, int count)
{
    GroundTextures &g = g_ground_textures;
    // The software method shades directly from the samples and does not need these textures.
    if (t->ground_texture_method == TERRAIN_METHOD_SOFTWARE || !g.low_detail_stale || !g.low_detail_textures)
        return;
    int l = g.low_detail_per_side;
    int total = l * l;
    int left = count > 0 ? count : total;
    // Looks at each texture at most once. The cursor survives between calls, so a limited count
    // resumes where the last call stopped. Textures that are not stale do not use up the count,
    // and a count of 0 or less means all of them.
    for (int examined = 0; examined < total && left > 0; examined++) {
        int e = g.low_detail_cursor;
        g.low_detail_cursor = (e + 1) % total;
        if (!ground_bit(g.low_detail_stale, e))
            continue;
        left--;
        ground_clear_bit(g.low_detail_stale, e);
        int c = e % l, r = e / l;
        int s = GROUND_LOW_DETAIL_SPAN;
        // Squares already rendered contain the old shading, so those in this span have to be
        // rendered again.
        ground_stale_squares(t, s * c, s * r, s * c + s, s * r + s);
        int w, h;
        uint8_t *px = g.scratch;
        // Same pixels as at load.
        int u = t->samples;
        // The smallest power of two that holds the remaining samples and a 32 sample border on
        // both sides, capped at 512. With 129 samples in the first column, 128 + 64 = 192 gives
        // 256. The size must equal the allocated one, since the upload only replaces texels.
        for (w = 1; w < (u - 1) - s * c + 64 && w < 512;)
            w <<= 1;
        for (h = 1; h < (u - 1) - s * r + 64 && h < 512;)
            h <<= 1;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                // Beyond the field the border repeats the outermost sample; inside it,
                // neighbouring textures overlap, which lets filtering cross their seam.
                int sx = ground_clamp(s * c - 32 + i, 0, u - 1), sz = ground_clamp(s * r - 32 + j, 0, u - 1);
                memcpy(px + ((size_t)j * w + i) * 3, t->shading + ((size_t)sz * u + sx) * 3, 3);
            }
        // Appends the smaller levels behind the first one in the scratch, in the order in which
        // the upload loop walks them.
        img_build_mips_rgb(px, w, h);
        if (g.low_detail_textures[e] && tex_gl_available()) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)g.low_detail_textures[e]);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            for (int mip = 0, mw = w, mh = h;; mip++) {
                glTexSubImage2D(GL_TEXTURE_2D, mip, 0, 0, mw, mh, GL_RGB, GL_UNSIGNED_BYTE, px);
                if (mw == 1 && mh == 1)
                    break;
                px += (size_t)mw * mh * 3;
                mw = mw > 1 ? mw / 2 : 1;
                mh = mh > 1 ? mh / 2 : 1;
            }
        }
    }
    if (tex_gl_available())
        glBindTexture(GL_TEXTURE_2D, 0);
}

// Besides drawing, this sets the camera position that the next ground_update_textures uses to
// place the clip windows.
void ground_draw_terrain(Terrain *t, const float eye[3], const float view[3])
{
    GroundTextures &g = g_ground_textures;
    for (int i = 0; i < 3; i++) {
        g.camera_position[i] = eye[i];
        g.view_direction[i] = view[i];
    }
    quadtree_draw_terrain(t);
}
