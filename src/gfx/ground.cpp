// The ground-texture record and the steps of the terrain load that make and
// free it, relighting, tint, the deform brush and invalidation.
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

// ---- per program -------------------------------------------------------------------

int g_ground_texture_size = 256;
int g_ground_texture_detail = 0;

// Not owned and read afresh on each tint, so the registered counter must outlive its use here.
static const int32_t *s_tick_source;

void ground_set_tick_source(const int32_t *tick)
{
    s_tick_source = tick;
}

// Choosing the method has to come before making the textures: ground_make_textures and what it
// calls read both the method in the record and the texture size that ground_choose_method stores.
void ground_register()
{
    g_terrain_ground.begin = ground_choose_method;
    g_terrain_ground.make = ground_make_textures;
    g_terrain_ground.loaded = ground_track_loaded;
    g_terrain_ground.release = ground_release;
}

// ---- per track -------------------------------------------------------------------

GroundTextures g_ground_textures;

// Overwrites the pointers without freeing anything, so whatever they own must be released first,
// as ground_release does.
static void reset_textures(GroundTextures *g)
{
    g->low_detail_textures = nullptr;
    g->node_bits = nullptr;
    g->low_detail_stale = nullptr;
    g->far_field_stale = nullptr;
    g->far_field_textures = nullptr;
    g->far_field_per_side = 0;
    memset(g->clip_textures, 0, sizeof g->clip_textures);
    memset(g->clip_rendered, 0, sizeof g->clip_rendered);
    memset(g->clip_stale, 0, sizeof g->clip_stale);
    g->ground_texture_size = 128;
    g->framebuffer_object = 0;
    g->camera_sample_x = GROUND_NO_CAMERA_SAMPLE;
    g->camera_sample_z = GROUND_NO_CAMERA_SAMPLE;
    g->low_detail_per_side = 0;
    g->low_detail_cursor = 0;
    g->frame_counter = 0;
}

// No textures until the first track load (ground texture size 128, camera
// sample forcing a full render).
static const bool s_textures_reset = (reset_textures(&g_ground_textures), true);

// Largest ground texture edge whose RGB mip chain fits the scratch.
constexpr int MAX_GROUND_TEXTURE_SIZE = 1024;
// One texel per sample: the 448 samples of a texture's own span plus a border of 32 on either
// side.
constexpr int LOW_DETAIL_MAX_EDGE = 512;

// ---- clip windows ------------------------------------------------------------------

int ground_clip_window(const Terrain *t, int level, int sample_x, int sample_z, int *cx, int *cz)
{
    // The window is up to 4 squares wide and centred on the square boundary nearest the camera. At
    // level 0 a square spans 2 samples: sample 100 gives (99 >> 1) - 1 = 48, so squares 48..51
    // cover samples 96..104.
    int squares = 1 << (t->levels - level);
    int size = squares < 4 ? squares : 4;
    // Last origin that keeps the window inside the world. With 4 squares or fewer per side it is 0
    // and the window never moves.
    int hi = squares - size;
    // Shifts of negative samples (forced refresh) round toward minus infinity,
    // which the clamp then takes to 0.
    *cx = ground_clamp(((sample_x - (1 << level)) >> (level + 1)) - 1, 0, hi);
    *cz = ground_clamp(((sample_z - (1 << level)) >> (level + 1)) - 1, 0, hi);
    return size;
}

// Works in samples, two to a tile. Clip squares are judged against the window round the last
// stored camera sample, so only squares in that window get a stamp.
void ground_stale_squares(Terrain *t, int x0, int z0, int x1, int z1)
{
    GroundTextures &g = g_ground_textures;
    int n = t->levels;
    if (g.far_field_stale) {
        int f = ground_far_field_count(n);
        // A far-field square is 64 tiles or 128 samples wide, hence the shift by 7: samples
        // 100..130 flag squares 0 and 1. Clamping makes a rectangle beyond the grid flag the
        // border squares rather than write outside the bit array.
        for (int z = ground_clamp(z0 >> 7, 0, f - 1); z <= ground_clamp(z1 >> 7, 0, f - 1); z++)
            for (int x = ground_clamp(x0 >> 7, 0, f - 1); x <= ground_clamp(x1 >> 7, 0, f - 1); x++)
                ground_set_bit(g.far_field_stale, z * f + x);
    }
    // A detail setting of 6 or more skips this loop, leaving just the far-field bits set.
    for (int level = g_ground_texture_detail < 0 ? 0 : g_ground_texture_detail; level < GROUND_CLIP_LEVELS;
         level++) {
        int span = 2 << level;  // samples per clip square
        int cx, cz;
        int size = ground_clip_window(t, level, g.camera_sample_x, g.camera_sample_z, &cx, &cz);
        for (int j = 0; j < size; j++) {
            int sz = (cz + j) * span;
            // Squares share their edge samples, so touching counts as overlap. At level 0 an edit
            // of sample 6 alone stamps both the square over 4..6 and the one over 6..8.
            if (sz > z1 || sz + span < z0)
                continue;
            for (int i = 0; i < size; i++) {
                int sx = (cx + i) * span;
                if (sx > x1 || sx + span < x0)
                    continue;
                // Stamp 0 means fresh, so the first frame stamps 1.
                int32_t *stale = &g.clip_stale[level][j * 4 + i];
                // A stamp already there is kept, so it records when the square first went stale,
                // not the latest edit.
                if (*stale == 0)
                    *stale = g.frame_counter > 0 ? g.frame_counter : 1;
            }
        }
    }
}

// Software stamps the affected squares directly. The hardware methods flag only the low-detail
// textures here; the squares follow when ground_upload_low_detail sends those textures again.
void ground_invalidate_rect(Terrain *t, int x0, int z0, int x1, int z1)
{
    GroundTextures &g = g_ground_textures;
    if (!t->heights)
        return;
    if (t->ground_texture_method == TERRAIN_METHOD_SOFTWARE) {
        ground_stale_squares(t, x0, z0, x1, z1);
        return;
    }
    if (!g.low_detail_stale)
        return;
    int l = g.low_detail_per_side;
    // Divisions of negative samples must not reach a negative index.
    auto cell = [l](int s) { return ground_clamp(s < 0 ? -1 : s / GROUND_LOW_DETAIL_SPAN, 0, l - 1); };
    for (int r = cell(z0); r <= cell(z1); r++)
        for (int c = cell(x0); c <= cell(x1); c++)
            ground_set_bit(g.low_detail_stale, r * l + c);
}

// ---- set-up and release ---------------------------------------------------------------

int ground_choose_method(Terrain *, int wanted)
{
    // Tries Direct, then Copy, and ends at Software. The texture size is stored before returning
    // because everything made later is sized by it.
    GroundTextures &g = g_ground_textures;
    int size = g_ground_texture_size;
    // A packed RGB chain from edge 1024 takes 3 x (1024² + 512² + ... + 1) = 4,194,303 bytes, one
    // less than GROUND_SCRATCH_BYTES, so a larger edge would overrun the scratch.
    size = ground_clamp(size, 1, MAX_GROUND_TEXTURE_SIZE);
    // Framebuffer objects need a GL context that can make one; without it a
    // wanted method 3 falls back to the Software method.
    if (wanted == TERRAIN_METHOD_HARDWARE_DIRECT && g_has_framebuffer_object &&
        g_gl_procs.glGenFramebuffersEXT && tex_gl_available()) {
        GLuint fbo = 0;
        g_gl_procs.glGenFramebuffersEXT(1, &fbo);
        // If no name comes back, `wanted` is still Direct, so both Copy tests below fail and the
        // result is Software.
        if (fbo) {
            g.framebuffer_object = fbo;
            g.ground_texture_size = size;
            con_print("Terrain texture rendering with framebuffer objects");
            return TERRAIN_METHOD_HARDWARE_DIRECT;
        }
    }
    g.ground_texture_size = size < 256 ? size : 256;
    // Copy reads each square back from the window, which must be at least
    // as large as a square.
    if (wanted == TERRAIN_METHOD_HARDWARE_COPY && tex_gl_available()) {
        // The zeros matter: a failed query leaves them in place, and a 0 x 0 window then selects
        // Software.
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        if (viewport[2] < g.ground_texture_size || viewport[3] < g.ground_texture_size) {
            log_printf("Window %dx%d smaller than a ground texture: rendering them in software\n", viewport[2],
                       viewport[3]);
            wanted = TERRAIN_METHOD_SOFTWARE;
        }
    }
    // Without a context the window test above is skipped and Copy stays the method.
    if (wanted == TERRAIN_METHOD_HARDWARE_COPY) {
        con_print("Terrain texture rendering with CopyTexSubImage");
        return TERRAIN_METHOD_HARDWARE_COPY;
    }
    con_print("Terrain texture rendering with TexSubImage");
    return TERRAIN_METHOD_SOFTWARE;
}

// Power-of-two edge that holds the samples left from this texture's start plus both 32-sample
// borders, at most 512. With 513 samples, texture 0 needs 576 and gets 512, while texture 1 needs
// 512 - 448 + 64 = 128 and gets 128.
static int low_detail_edge(int samples, int index)
{
    int need = (samples - 1) - GROUND_LOW_DETAIL_SPAN * index + 64;
    int edge = 1;
    while (edge < need && edge < LOW_DETAIL_MAX_EDGE)
        edge <<= 1;
    return edge;
}

// The pixels of low-detail texture (c, r) into the scratch with their mip
// chain; gives the edges.
static void fill_low_detail(Terrain *t, int c, int r, int *width, int *height)
{
    GroundTextures &g = g_ground_textures;
    int u = t->samples;
    int w = low_detail_edge(u, c), h = low_detail_edge(u, r);
    uint8_t *px = g.scratch;
    for (int j = 0; j < h; j++) {
        // Texel 0 lies 32 samples before the texture's own span, so neighbours overlap: texture 0
        // holds samples -32..479 and texture 1 starts at 416. Positions off the grid repeat the
        // border sample.
        int sz = ground_clamp(GROUND_LOW_DETAIL_SPAN * r - 32 + j, 0, u - 1);
        for (int i = 0; i < w; i++) {
            int sx = ground_clamp(GROUND_LOW_DETAIL_SPAN * c - 32 + i, 0, u - 1);
            const uint8_t *s = t->shading + ((size_t)sz * (size_t)u + (size_t)sx) * 3;
            px[0] = s[0];
            px[1] = s[1];
            px[2] = s[2];
            px += 3;
        }
    }
    img_build_mips_rgb(g.scratch, w, h);
    *width = w;
    *height = h;
}

void ground_build_low_detail(Terrain *t)
{
    GroundTextures &g = g_ground_textures;
    int u = t->samples;
    int l = ground_low_detail_count(u);
    size_t count = (size_t)l * (size_t)l;
    g.low_detail_per_side = l;
    // The old pointers are not freed here, so a previous track's textures must have gone through
    // ground_release first.
    g.low_detail_textures = (int32_t *)mem_alloc_array_or_die(count, sizeof(int32_t));
    // One bit per texture, rounded up to whole bytes: 9 textures take 2 bytes. The bits start
    // clear because the loop below uploads every texture from the current shading.
    g.low_detail_stale = (uint8_t *)mem_alloc_or_die((count + 7) / 8);
    memset(g.low_detail_stale, 0, (count + 7) / 8);
    g.low_detail_scale = 1.0f / (float)low_detail_edge(u, l - 1);
    if (g_debug_level)
        log_printf("%dx%d low detail textures needed for %dx%d field\n", l, l, u, u);
    for (int r = 0; r < l; r++)
        for (int c = 0; c < l; c++) {
            int w, h;
            fill_low_detail(t, c, r, &w, &h);
            // The scratch is shared, so each texture has to be created before the next fill
            // overwrites its pixels.
            g.low_detail_textures[r * l + c] = tex_create(g.scratch, w, h, 3);
        }
    g.low_detail_cursor = 0;
    if (g_debug_level)
        log_printf("%lu bytes texture memory used after low detail ground textures\n",
                   (unsigned long)g_texture_memory);
}

// The Hardware/Copy method later copies only level 0 into the texture, so its
// smaller levels are either regenerated by the driver or never sampled; the
// framebuffer method generates them once and after every render.
int ground_create_texture(Terrain *t)
{
    // Uploads whatever the scratch holds, so the caller must have just built a full chain of
    // ground_texture_size there. When tex_create gives 0 the method's filters are not touched.
    GroundTextures &g = g_ground_textures;
    int id = tex_create(g.scratch, g.ground_texture_size, g.ground_texture_size, 3);
    if (!id)
        return 0;
    if (t->ground_texture_method == TERRAIN_METHOD_HARDWARE_COPY) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)id);
        if (g_has_generate_mipmap)
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        else
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else if (t->ground_texture_method == TERRAIN_METHOD_HARDWARE_DIRECT && g_gl_procs.glGenerateMipmapEXT) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)id);
        g_gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return id;
}

// Ids of 0 are skipped and the array is left unchanged; the caller frees or resets it afterwards.
// Without a context nothing is deleted.
static void delete_textures(const int32_t *ids, size_t count)
{
    if (!ids || !tex_gl_available())
        return;
    for (size_t i = 0; i < count; i++)
        if (ids[i] > 0) {
            GLuint id = (GLuint)ids[i];
            glDeleteTextures(1, &id);
        }
}

// GL objects go first because their ids live in the arrays freed afterwards, and the per-side
// counts are needed until then. The final reset nulls every pointer and id, so a second call finds
// nothing to free.
void ground_release(Terrain *)
{
    GroundTextures &g = g_ground_textures;
    if (g.framebuffer_object && g_gl_procs.glDeleteFramebuffersEXT && tex_gl_available()) {
        GLuint fbo = g.framebuffer_object;
        g_gl_procs.glDeleteFramebuffersEXT(1, &fbo);
    }
    // The two-dimensional array is contiguous, so it is walked as one run of 6 x 16 ids.
    delete_textures(&g.clip_textures[0][0], (size_t)GROUND_CLIP_LEVELS * GROUND_CLIP_SQUARES);
    if (g.far_field_textures) {
        size_t f = (size_t)g.far_field_per_side;
        delete_textures(g.far_field_textures, f * f);
    }
    if (g.low_detail_textures) {
        size_t l = (size_t)g.low_detail_per_side;
        delete_textures(g.low_detail_textures, l * l);
    }
    free(g.far_field_textures);
    free(g.low_detail_stale);
    free(g.far_field_stale);
    free(g.low_detail_textures);
    free(g.node_bits);
    reset_textures(&g);
}

// Fills the scratch with the checkerboard of a placeholder and its mip chain.
static bool build_placeholder_pixels(int square, int brightness)
{
    GroundTextures &g = g_ground_textures;
    int size = g.ground_texture_size;
    // On false the scratch is untouched, and callers store id 0 instead of uploading old pixels.
    if (size < 1 || size > MAX_GROUND_TEXTURE_SIZE || square < 1)
        return false;
    brightness = brightness < 0 ? 0 : (brightness > 255 ? 255 : brightness);
    uint8_t on = (uint8_t)(255 * brightness / 255);
    uint8_t *px = g.scratch;
    for (int z = 0; z < size; z++)
        for (int x = 0; x < size; x++) {
            // The parities of the check column and row are compared. With `square` 16, pixel (0,
            // 0) is black, (16, 0) is lit and (16, 16) is black again.
            uint8_t v = (((x / square) ^ (z / square)) & 1) ? on : 0;
            px[0] = v;
            px[1] = v;
            px[2] = v;
            px += 3;
        }
    img_build_mips_rgb(g.scratch, size, size);
    return true;
}

int ground_make_placeholder_texture(Terrain *t, int square, int brightness)
{
    if (!build_placeholder_pixels(square, brightness))
        return 0;
    return ground_create_texture(t);
}

// Every clip square of a level, and every far-field square, shows the same
// checkerboard, so each is drawn once and made into one texture per square.
static void make_placeholders(Terrain *t)
{
    GroundTextures &g = g_ground_textures;
    for (int k = 0; k < GROUND_CLIP_LEVELS; k++) {
        // Checks shrink 64, 32, 16, 8, 4, 2 pixels while each level's squares cover twice the
        // ground of the one before, so a check has the same size in the world at every level.
        // Brightness falls 255, 212, 170, 127, 85, 42, which tells the levels apart.
        bool built = build_placeholder_pixels(64 >> k, (1530 - 255 * k) / 6);
        for (int i = 0; i < GROUND_CLIP_SQUARES; i++)
            g.clip_textures[k][i] = built ? ground_create_texture(t) : 0;
    }
    // The count is 1 << (levels - 6), so the record needs at least 6 levels; fewer would shift by
    // a negative amount.
    int f = ground_far_field_count(t->levels);
    size_t count = (size_t)f * (size_t)f;
    g.far_field_per_side = f;
    g.far_field_textures = (int32_t *)mem_alloc_array_or_die(count, sizeof(int32_t));
    bool built = build_placeholder_pixels(16, 0);
    for (size_t i = 0; i < count; i++)
        g.far_field_textures[i] = built ? ground_create_texture(t) : 0;
    g.far_field_stale = (uint8_t *)mem_alloc_or_die((count + 7) / 8);
    // Every far-field square starts stale, since it shows only a black placeholder. The spare bits
    // of the last byte are set too, so a scan must stop at f * f.
    memset(g.far_field_stale, 0xff, (count + 7) / 8);
}

void ground_make_textures(Terrain *t)
{
    GroundTextures &g = g_ground_textures;
    size_t nodes = (size_t)terrain_node_count(t->levels);
    g.node_bits = (uint8_t *)mem_alloc_or_die((nodes + 7) / 8);
    memset(g.node_bits, 0, (nodes + 7) / 8);
    // Under Software low_detail_stale therefore stays null.
    if (t->ground_texture_method != TERRAIN_METHOD_SOFTWARE)
        ground_build_low_detail(t);
    make_placeholders(t);
}

void ground_track_loaded(Terrain *t)
{
    quadtree_compute_errors(t, QUADTREE_BUDGET_ALL);
    // The decal index may be used only when the record has a decal array.
    if (t->decals)
        decal_index_rebuild(t);
}

void ground_update_step(Terrain *t)
{
    quadtree_compute_errors(t, 1000);
    ground_upload_low_detail(t, 1);
}

void ground_refresh_all(Terrain *t)
{
    quadtree_compute_errors(t, QUADTREE_BUDGET_ALL);
    ground_upload_low_detail(t, 1);
    g_ground_textures.camera_sample_x = GROUND_NO_CAMERA_SAMPLE;
}

void ground_apply_fog(const float colour[4], float density)
{
    if (!tex_gl_available())
        return;
    // With GL_EXP the fog factor is e^(-density x distance), so density 0 leaves colours unchanged
    // without switching fog off. At 0.001 per foot, 37% of the surface colour remains at 1000
    // feet. Whether GL_FOG is enabled is not changed here.
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, colour);
}

// ---- relighting and tint ----------------------------------------------------------------

void ground_light_sample(const Terrain *t, int x, int z, uint8_t out[3])
{
    // The eight neighbours in order round the sample: each consecutive pair forms a triangle with
    // the centre, and the sample's normal is the sum of the eight unit triangle normals, so steep
    // or large triangles weigh no more than others.
    static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    int u = t->samples;
    x = ground_clamp(x, 0, u - 1);
    z = ground_clamp(z, 0, u - 1);
    float s = t->spacing;
    float hc = t->heights[(size_t)z * (size_t)u + (size_t)x];
    float e[8][3];
    for (int i = 0; i < 8; i++) {
        int nx = ground_clamp(x + ring[i][0], 0, u - 1), nz = ground_clamp(z + ring[i][1], 0, u - 1);
        e[i][0] = (float)(nx - x) * s;
        e[i][1] = t->heights[(size_t)nz * (size_t)u + (size_t)nx] - hc;
        e[i][2] = (float)(nz - z) * s;
    }
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; i++) {
        const float *a = e[(i + 1) & 7], *b = e[i];
        // The order a x b makes normals point up. On flat ground the first pair, b = (-s, 0, -s)
        // and a = (0, 0, -s), gives (0, s², 0).
        float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        float l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (!(l > 0.0f))
            continue;  // a border triangle folded flat
        for (int k = 0; k < 3; k++)
            n[k] += c[k] / l;
    }
    float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float d = 0.0f;
    if (l > 0.0f) {
        const float *sun = g_terrain_light.sun;
        d = (sun[0] * n[0] + sun[1] * n[1] + sun[2] * n[2]) / l;
        d = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    }
    // Shadow 0 leaves the full sun and 255 removes it. Ambient is added afterwards, so shadowed
    // ground is not black unless ambient is.
    d *= 1.0f - (float)t->shadows[(size_t)z * (size_t)u + (size_t)x] / 255.0f;
    for (int k = 0; k < 3; k++) {
        float v =
            std::round((g_terrain_light.sun_colour[k] * d + g_terrain_light.ambient[k]) * 0.5f * 255.0f);
        // Clamped before the cast, because converting an out-of-range float to an integer is
        // undefined. The negated test also sends NaN to 0.
        out[k] = (uint8_t)(!(v > 0.0f) ? 0 : (v > 255.0f ? 255 : (int)v));
    }
}

// Writes the plain lit colour, so painted tint in the rectangle is lost. Lighting reads the eight
// neighbours, so after a height change the rectangle must reach one sample beyond the changed
// ones.
void ground_relight_rect(Terrain *t, int x0, int z0, int x1, int z1)
{
    if (!t->heights || !t->shading || !t->shadows)
        return;
    int u = t->samples;
    x0 = ground_clamp(x0, 0, u - 1);
    x1 = ground_clamp(x1, 0, u - 1);
    z0 = ground_clamp(z0, 0, u - 1);
    z1 = ground_clamp(z1, 0, u - 1);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
            ground_light_sample(t, x, z, t->shading + ((size_t)z * (size_t)u + (size_t)x) * 3);
    ground_invalidate_rect(t, x0, z0, x1, z1);
}

float ground_tint_threshold(int x, int z, int32_t tick)
{
    // One step of a linear congruential generator in wrapping unsigned arithmetic, of which 12
    // upper bits become 0..1. A sum of 0 gives 0 and a sum of 1 gives 454 / 4095 = 0.11. Samples
    // with equal x + z share a threshold within a tick.
    uint32_t h = ((uint32_t)x + (uint32_t)z + (uint32_t)tick) * 1103515245u + 12345u;
    return (float)((h >> 16) & 4095u) / 4095.0f;
}

void ground_tint_sample(Terrain *t, int x, int z, float amount, const int offset[3])
{
    int u = t->samples;
    if (!t->shading || x < 0 || z < 0 || x >= u || z >= u || !std::isfinite(amount))
        return;
    uint8_t lit[3];
    ground_light_sample(t, x, z, lit);
    float m = ground_tint_threshold(x, z, s_tick_source ? *s_tick_source : 0);
    uint8_t *s = t->shading + ((size_t)z * (size_t)u + (size_t)x) * 3;
    for (int k = 0; k < 3; k++) {
        // The tint already present, measured from the lit colour. With shading 100, lit 120,
        // offset -32 and amount 0.25, it is -20, the step is (-32 + 20) x 0.25 = -3 and the result
        // is 97.
        int o = (int)s[k] - (int)lit[k];
        float v = (float)(offset[k] - o) * amount;
        // Floor keeps the fraction non-negative for downward steps too: -1.2 becomes -2 plus 0.8,
        // which the threshold rounds to -1 about four times in five, so small amounts still add up
        // correctly over many calls.
        float whole = std::floor(v);
        int next = (int)s[k] + (int)whole + (v - whole > m ? 1 : 0);
        s[k] = (uint8_t)ground_clamp(next, 0, 255);
    }
}

// ---- the deform brush ---------------------------------------------------------------------

void ground_deform_brush(Terrain *t, float x, float z, float amount)
{
    if (!t->heights || !t->shading || !t->shadows || amount == 0.0f || !std::isfinite(amount) ||
        !std::isfinite(x) || !std::isfinite(z))
        return;
    int grid = t->samples;
    float fu = x * t->inverse_spacing, fv = z * t->inverse_spacing;
    // Bounds the values before they are floored to int; the negated form also rejects NaN.
    if (!(fu >= -2.0f && fv >= -2.0f && fu <= (float)(grid + 1) && fv <= (float)(grid + 1)))
        return;
    int iu = (int)std::floor(fu), iv = (int)std::floor(fv);
    float w[4][4];
    float total = 0.0f;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            float dx = (float)(iu - 1 + i) - fu, dz = (float)(iv - 1 + j) - fv;
            float d = std::sqrt(dx * dx + dz * dz);
            float k = d / 2.0f;
            // Smooth falloff, level at both ends: 1 at the point, 0.5 at one sample's distance, 0
            // at two.
            w[j][i] = d > 2.0f ? 0.0f : 1.0f - 3.0f * k * k + 2.0f * k * k * k;
            total += w[j][i];
        }
    // Dividing by the total makes the shares add up to 1. For a point exactly on a sample the
    // total is about 3.83 and that sample takes 26% of the amount. Samples off the grid count in
    // the total but receive no height.
    if (!(total > 0.0f))
        return;
    static const int dig[3] = {-32, -64, -64};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            if (w[j][i] == 0.0f)
                continue;
            int sx = iu - 1 + i, sz = iv - 1 + j;
            // Offsets of the painted shading from the lit colour, so they
            // survive the change of slope.
            int offsets[3][3][3];
            for (int b = 0; b < 3; b++)
                for (int a = 0; a < 3; a++) {
                    // Moving one height alters the normals of its neighbours, so the whole 3 x 3
                    // block is recorded before the change. Entries clamped in from outside the
                    // grid go unused, as ground_tint_sample ignores those positions.
                    int nx = ground_clamp(sx - 1 + a, 0, grid - 1), nz = ground_clamp(sz - 1 + b, 0, grid - 1);
                    uint8_t lit[3];
                    ground_light_sample(t, nx, nz, lit);
                    const uint8_t *s = t->shading + ((size_t)nz * (size_t)grid + (size_t)nx) * 3;
                    for (int k = 0; k < 3; k++)
                        offsets[b][a][k] = (int)s[k] - (int)lit[k];
                }
            float share = w[j][i] / total;
            bool inside = sx >= 0 && sz >= 0 && sx < grid && sz < grid;
            if (inside && !t->edit_lock) {
                float *h = &t->heights[(size_t)sz * (size_t)grid + (size_t)sx];
                *h += amount * share;
                t->heights_modified = 1;
                // The limits only widen: lowering the highest sample leaves max_height where it
                // was, still a valid bound.
                t->max_height = *h > t->max_height ? *h : t->max_height;
                t->min_height = *h < t->min_height ? *h : t->min_height;
            }
            // Has to follow the height change, since it relights from the new slope. Amount 1
            // gives exactly lit colour plus offset, with no fraction left to dither.
            for (int b = 0; b < 3; b++)
                for (int a = 0; a < 3; a++)
                    ground_tint_sample(t, sx - 1 + a, sz - 1 + b, 1.0f, offsets[b][a]);
            // Applied last, or the restore above would undo it. With a share of 0.26 on untinted
            // ground, red moves by -32 x 0.26 / 16 = -0.52, less than one step, so the dither
            // decides whether this call darkens it.
            ground_tint_sample(t, sx, sz, share / 16.0f, dig);
        }
}
