// The ground textures of a track, composed ahead of drawing from the Terrain
// record (track/terrain.h): a clip grid of 6 levels of 4 x 4 squares round
// the camera (level t squares cover 2^t x 2^t tiles, all of the same pixel
// size) and far-field squares of 64 x 64 tiles, rendered by one of three
// methods (Software, Hardware/Copy, Hardware/Direct), kept with the
// low-detail shading textures and the per-frame drawing state in the
// GroundTextures record. Also relighting, invalidation after edits, the
// deform brush of the roost, and the span routines of the Software method.
// The record is made and freed by the steps of the terrain load that
// ground_register installs. Everything here that touches OpenGL needs a
// current context (without one, texture ids stay 0 and the GL steps are
// skipped). Main thread only.
#pragma once

#include "track/terrain.h"

#include <cstddef>
#include <cstdint>

constexpr int GROUND_SCRATCH_BYTES = 4 << 20;
constexpr int GROUND_CLIP_LEVELS = 6;
constexpr int GROUND_CLIP_SQUARES = 16;        // 4 x 4 per clip level
constexpr int GROUND_LOW_DETAIL_SPAN = 448;    // samples covered by one low-detail texture
constexpr int GROUND_NO_CAMERA_SAMPLE = -1000000;

// The ground-texture state of the loaded track: GL ids, stale flags and
// stamps, the camera the clip grid follows, the frame's mesh bits and counts,
// and the scratch the textures are built in.
struct GroundTextures {
    int32_t *low_detail_textures;   // L*L GL ids (hardware methods)
    uint8_t *node_bits;             // N bits, split nodes of this frame
    uint8_t *low_detail_stale;      // L*L bits
    uint8_t *far_field_stale;       // F*F bits, F = 2^(n-6)
    int32_t clip_textures[GROUND_CLIP_LEVELS][GROUND_CLIP_SQUARES];
    int32_t *far_field_textures;    // F*F GL ids
    int32_t far_field_per_side;     // F
    int32_t clip_rendered[GROUND_CLIP_LEVELS][GROUND_CLIP_SQUARES];
    int32_t clip_stale[GROUND_CLIP_LEVELS][GROUND_CLIP_SQUARES];
    int32_t ground_texture_size;    // pixels; 128 when no track is loaded
    uint32_t framebuffer_object;
    float camera_position[3];
    float view_direction[3];
    float low_detail_scale;
    int32_t camera_sample_x;
    int32_t camera_sample_z;
    int32_t ground_polygons;
    int32_t composed_pieces;
    int32_t view_octant;
    int32_t low_detail_per_side;    // L
    uint8_t scratch[GROUND_SCRATCH_BYTES];
    int32_t low_detail_cursor;
    int32_t frame_counter;
};

// ---- derived sizes -------------------------------------------------------------

// L: low-detail textures per side, ceil((U-1)/448).
inline int ground_low_detail_count(int samples) { return ((samples - 1) / 64 + 6) / 7; }
// F: far-field squares per side, 2^(n-6).
inline int ground_far_field_count(int levels) { return 1 << (levels - 6); }

// ---- per program -----------------------------------------------------------------

// Settings the load takes its copies from (set at start-up from the graphics
// settings): ground texture edge in pixels (32 << resolution index) and the
// finest clip level drawn (0..10; levels above 5 leave only the far field).
extern int g_ground_texture_size;
extern int g_ground_texture_detail;

// Per program, at start-up: installs the ground's steps of the terrain load
// and free (g_terrain_ground): the method, the ground textures with the
// record's mesh errors and decal index, and their release.
void ground_register();

// Per program: the counter the tint's dither follows (the race tick),
// registered at start-up; NULL (the default) dithers as tick 0.
void ground_set_tick_source(const int32_t *tick);

// ---- per track ---------------------------------------------------------------------

// The ground textures of the loaded track; no textures (size 128, camera
// sample forcing a full render) while none is loaded.
extern GroundTextures g_ground_textures;

// ---- set-up and release (the steps of the terrain load and free) ------------------

// The begin step: the method for `wanted` (3 needs framebuffer objects and a
// context that gives one, else it falls back to 1); sets the ground texture
// size (methods 1 and 2 at most 256) and shows the console line naming the
// method.
int ground_choose_method(Terrain *t, int wanted);

// The make step: the frame's mesh bits, the low-detail textures (hardware
// methods) and the placeholder clip and far-field textures.
void ground_make_textures(Terrain *t);

// The loaded step: the node errors of the mesh and the decal index.
void ground_track_loaded(Terrain *t);

// Hardware methods: builds the L x L low-detail shading textures from the
// shading (ids 0 without a context), clears their stale bits and the cursor.
void ground_build_low_detail(Terrain *t);

// A ground texture from the T x T RGB block with mip chain in the scratch,
// with the filters the method needs. GL id; 0 without a context.
int ground_create_texture(Terrain *t);

// A ground-texture-sized checkerboard (squares of `square` pixels, brightness
// 0..255) built in the scratch with its mip chain. Returns its GL texture id;
// 0 while no texture can be created (no OpenGL texture builder).
int ground_make_placeholder_texture(Terrain *t, int square, int brightness);

// The release step: deletes the GL objects of g_ground_textures (clip,
// far-field and low-detail textures, the framebuffer object), frees its
// arrays and resets it to no textures. Tile and decal textures belong to the
// texture manager.
void ground_release(Terrain *t);

// Applies the track's exponential fog (colour RGBA, density per foot; 0 = no
// fog) to the GL state: the lighting reader's fog loader (g_track_loaders).
// Nothing without a context.
void ground_apply_fog(const float colour[4], float density);

// ---- per frame -------------------------------------------------------------------

// Continues the node-error computation with a budget of 1000 work units (and
// re-uploads stale low-detail textures once textures exist).
void ground_update_step(Terrain *t);

// Completes the node-error computation at once and forces every clip-grid
// ground texture to be rendered again (camera sample x = -1000000).
void ground_refresh_all(Terrain *t);

// Per frame, before the screen is cleared: re-renders the stale far-field
// squares, scrolls the clip grid to the camera
// (g_ground_textures.camera_position) and renders one clip square. No-op
// with no track loaded.
void ground_update_textures(Terrain *t);

// Renders the ground of the block of `tiles` x `tiles` tiles from tile (tx,
// tz) into `texture` (T x T) by the record's method; with texture 0 (no
// context) the Software method still composes the block in the scratch.
// Restores viewport, matrices, blend and depth mask. The hardware methods
// fall back to Copy (incomplete framebuffer object, logged once) and to
// Software (window smaller than T).
void ground_render_square(Terrain *t, int texture, int tx, int tz, int tiles);

// Flags the ground textures covering the inclusive sample rectangle as stale.
void ground_invalidate_rect(Terrain *t, int x0, int z0, int x1, int z1);

// Recomputes the shading of the inclusive sample rectangle (clamped to the
// grid) from heights, sun and shadows, then invalidates it.
void ground_relight_rect(Terrain *t, int x0, int z0, int x1, int z1);

// The lit shading colour of sample (x, z) (clamped to the grid), 128 = 1.0.
void ground_light_sample(const Terrain *t, int x, int z, uint8_t out[3]);

// Pulls the shading of sample (x, z) (ignored outside the grid) toward its
// lit colour plus `offset` by `amount` (0..1), with dithered rounding.
void ground_tint_sample(Terrain *t, int x, int z, float amount, const int offset[3]);

// Hardware methods: re-uploads up to `count` stale low-detail textures (0 =
// all), flagging the squares they shade as stale. No-op for Software.
void ground_upload_low_detail(Terrain *t, int count);

// Raises (amount > 0) or lowers the heights round world (x, z) by `amount`
// feet in total, spread over the 4 x 4 nearest samples with a smooth falloff
// (radius 2 samples), and retints the shading there so painted offsets
// survive and dug dirt darkens. Heights stay alone while t->edit_lock is set
// (the shading is still retinted); a changed height sets heights_modified and
// widens min/max. Points more than 2 samples outside the grid and non-finite
// input do nothing. Neither textures nor node errors are updated: physics sees
// the change at once, the drawing when its squares are next rendered.
void ground_deform_brush(Terrain *t, float x, float z, float amount);

// Draws the terrain for an eye at `eye` looking along `view` (need not be
// unit length): stores them in the record, then the mesh (gfx/quadtree.h).
// The caller has set the projection and model view; fog is left as it is.
void ground_draw_terrain(Terrain *t, const float eye[3], const float view[3]);

// ---- Software composition ----------------------------------------------------------

// Composites one RGBA decal image (`width` x `height`, level 0 of its chain)
// into the `edge` x `edge` RGB pixels `dst`. `corners` are the quad's four
// corners in pixels (x, y pairs, in order round the quad; corner 0 carries
// texel (0, 0), corner 1 (width, 0), corner 3 (0, height)); `step_x` and
// `step_y` are the texel (u, v) changes per pixel along x and along y.
// Bilinear sampling when either step vector is shorter than one texel, else
// nearest.
void decal_blit(uint8_t *dst, int edge, const uint8_t *image, int width, int height,
                const float corners[8], const float step_x[2], const float step_y[2]);

// The span routines of the Software method. Each has a plain form and an
// "MMX" form (portable code with the arithmetic of the packed-integer
// routines), chosen by g_cpu_has_mmx.
//
// Blend `count` pixels of `dst` (RGB) with texels of `image` (RGBA, `width` x
// `height`) starting at 16.16 texel coordinates (u, v), advancing (du, dv)
// per pixel: nearest sampling.
void mmx_blend_span_nearest(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                            int32_t u, int32_t v, int32_t du, int32_t dv);
void ground_blend_span_nearest(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                               int32_t u, int32_t v, int32_t du, int32_t dv);
// The same with bilinear sampling (coordinates are texel centres minus half a
// texel, 8-bit fractions).
void mmx_blend_span_bilinear(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                             int32_t u, int32_t v, int32_t du, int32_t dv);
void ground_blend_span_bilinear(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                                int32_t u, int32_t v, int32_t du, int32_t dv);
// Shades `count` RGB pixels of `dst` by the bilinear shading of the U x U
// grid `shading` at 8.8 sample positions (sx + i*step, sz), each clamped to
// 256*U - 257: channel = min(255, pixel * shade / 128).
void mmx_shade_span_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples, int32_t sx,
                             int32_t sz, int32_t step);
void ground_shade_span_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples,
                                int32_t sx, int32_t sz, int32_t step);
