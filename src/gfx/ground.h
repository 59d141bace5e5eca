// The ground of a track as the drawing sees it: the Terrain record (heights,
// shading, shadows, tile map, tile surface table, decals and the
// ground-texture state with its GL ids), and the ground textures composed
// ahead of drawing: a clip grid of 6 levels of 4 x 4 squares round the camera
// (level t squares cover 2^t x 2^t tiles, all of the same pixel size) and
// far-field squares of 64 x 64 tiles, rendered by one of three methods
// (Software, Hardware/Copy, Hardware/Direct). Also relighting, invalidation
// after edits, the low-detail shading textures, the deform brush of the
// roost, and the span routines of the Software method. The track module
// (track/terrain.h) loads, queries and saves the record; everything here that
// touches OpenGL needs a current context (without one, texture ids stay 0
// and the GL steps are skipped). Main thread only.
//
// Grid geometry: n levels give 2^n x 2^n tiles of 2 x 2 height cells, so the
// height grid has U = 2^(n+1) + 1 samples per side; sample (x, z) lies at world
// (x*s, z*s) for the spacing s (feet). Heights, shading and shadows are stored
// row after row (index z*U + x); the tile map is indexed z*2^n + x.
#pragma once

#include "util/bucket.h"
#include "util/util.h"

#include <cstddef>
#include <cstdint>

constexpr int TERRAIN_MIN_LEVELS = 6;
constexpr int TERRAIN_MAX_LEVELS = 11;
constexpr int TERRAIN_MAX_TILES = 256;
constexpr int TERRAIN_CURVE_POINTS = 8;   // friction / rolling-resistance points per tile
constexpr int TERRAIN_ROOST_TYPES = 4;    // dirt-spray emitters per tile
constexpr int TERRAIN_SCRATCH_BYTES = 4 << 20;
constexpr int TERRAIN_CLIP_LEVELS = 6;
constexpr int TERRAIN_CLIP_SQUARES = 16;  // 4 x 4 per clip level
constexpr int TERRAIN_DECAL_BUCKETS = BUCKET_GRID_CELLS;  // per side
constexpr int TERRAIN_LOW_DETAIL_SPAN = 448;  // samples covered by one low-detail texture
constexpr int TERRAIN_NO_CAMERA_SAMPLE = -1000000;
constexpr float TERRAIN_MIN_CURVE_SPEED = 9.5367431640625e-07f;  // 2^-20
constexpr float TERRAIN_HEIGHT_QUANTUM = 1.5259021896696422e-05f;  // 1/65535

// Ground-texture methods chosen at load.
constexpr int TERRAIN_METHOD_NONE = 0;
constexpr int TERRAIN_METHOD_SOFTWARE = 1;
constexpr int TERRAIN_METHOD_HARDWARE_COPY = 2;
constexpr int TERRAIN_METHOD_HARDWARE_DIRECT = 3;

// One dirt-spray emitter of a tile; field meanings belong to the roost
// particles. Mode 0 none, 1 normal, 2 splash.
struct RoostType {
    int32_t mode;
    int32_t texture;        // texture id, 0 none
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t colour[4];      // r, g, b, a
    int8_t fade[4];         // r, g, b, a change per tick
};

// One ground decal (a line of "decals").
struct Decal {
    uint8_t *pixels;        // RGBA with mip chain (Software method), else NULL
    int32_t width;
    int32_t height;
    int32_t texture;        // GL id (hardware methods), else 0
    float x;                // centre, world feet
    float z;
    float angle;            // radians
    float size;
    float aspect;
    float sin_angle;
    float cos_angle;
    const char *name;       // image file name as read (pooled, never freed);
                            // kept when the image could not be loaded
};

// The error-pass state of the level-of-detail mesh (gfx/quadtree.h).
struct TerrainErrorPass {
    int32_t generation_wanted;  // raised after the heights change
    float running_max;          // largest error so far in the paused node
    int32_t generation;         // generation computed, or in work while in_work
    int32_t in_work;            // 1 while a pass is paused part-way
    int32_t budget;             // work units left in this call
    int32_t level;
    int32_t node_x;
    int32_t node_z;
    int32_t half_done;          // 1 when the node's first triangle is done
    int32_t row;                // next row of the paused triangle
};

struct Terrain {
    float *heights;                 // U*U feet
    float *node_errors;             // N = 4^(n+1)/3, current errors (squared feet)
    float *node_errors_next;        // N, errors of the pass under computation
    int32_t *low_detail_textures;   // L*L GL ids (hardware methods)
    uint8_t *shading;               // U*U*3 RGB, 128 = 1.0
    uint8_t *shadows;               // U*U, 0 lit .. 255 fully shadowed
    uint8_t *tile_map;              // 4^n tile indices, each below tile_count
    uint8_t *node_bits;             // N bits, split nodes of this frame
    uint8_t *low_detail_stale;      // L*L bits
    uint8_t *far_field_stale;       // F*F bits, F = 2^(n-6)
    GrowArray *decals;              // of Decal; NULL when the track has no "decals"
    GrowArray decal_buckets[TERRAIN_DECAL_BUCKETS][TERRAIN_DECAL_BUCKETS];  // of int
    GrowArray decal_merge[2];       // of int, scratch of the decal query
    int32_t clip_textures[TERRAIN_CLIP_LEVELS][TERRAIN_CLIP_SQUARES];
    int32_t *far_field_textures;    // F*F GL ids
    int32_t clip_rendered[TERRAIN_CLIP_LEVELS][TERRAIN_CLIP_SQUARES];
    int32_t clip_stale[TERRAIN_CLIP_LEVELS][TERRAIN_CLIP_SQUARES];
    int32_t ground_texture_size;    // pixels; 128 when no track is loaded
    int32_t ground_texture_method;  // TERRAIN_METHOD_*
    uint32_t framebuffer_object;
    float world_size;               // W = 2^(n+1)*s
    float spacing;                  // s
    float tile_size;                // 2s
    float camera_position[3];
    float view_direction[3];
    float detail_threshold;
    float max_height;               // widened by edits and the deform brush
    float min_height;
    // The minimum height as read or last saved, which edits and the deform
    // brush leave alone: the fixed vertical reference of bike snapshots, so
    // that a recording and its playback on a freshly loaded track agree.
    float stored_min_height;
    float friction_values[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS];
    float friction_speeds[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS];  // ascending, 0 ends
    float roll_resist[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS][2];
    float roll_resist_speeds[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS];  // ascending, 0 ends
    RoostType roost_types[TERRAIN_MAX_TILES][TERRAIN_ROOST_TYPES];
    float low_detail_scale;
    int32_t levels;                 // n
    int32_t samples;                // U
    int32_t camera_sample_x;
    int32_t camera_sample_z;
    int32_t tile_textures[TERRAIN_MAX_TILES];
    uint8_t *tile_images[TERRAIN_MAX_TILES];  // RGBA with mip chain (Software method)
    int32_t tile_image_width[TERRAIN_MAX_TILES];
    int32_t tile_image_height[TERRAIN_MAX_TILES];
    int32_t tile_transitions[TERRAIN_MAX_TILES];
    int32_t tile_count;
    int32_t ground_polygons;
    int32_t composed_pieces;
    int32_t view_octant;
    int32_t low_detail_per_side;    // L
    TerrainErrorPass error_pass;
    uint8_t scratch[TERRAIN_SCRATCH_BYTES];
    int32_t low_detail_cursor;
    int32_t frame_counter;
    int32_t heights_modified;
    int32_t edit_lock;
    // Kept by the load for the save: the track path it was read from ("@" +
    // folder), and 1/s for the queries.
    char track_path[420];
    float inverse_spacing;
};


// ---- derived sizes -------------------------------------------------------------

// U for n levels: 2^(n+1) + 1.
inline int terrain_samples_for_levels(int levels) { return (2 << levels) + 1; }
// Quadtree nodes of levels 0..n: 4^(n+1)/3.
inline int terrain_node_count(int levels) { return (int)((1LL << (2 * levels + 2)) / 3); }
// L: low-detail textures per side, ceil((U-1)/448).
inline int terrain_low_detail_count(int samples) { return ((samples - 1) / 64 + 6) / 7; }
// F: far-field squares per side, 2^(n-6).
inline int terrain_far_field_count(int levels) { return 1 << (levels - 6); }

// ---- per program -----------------------------------------------------------------

// Settings the load takes its copies from (set at start-up from the graphics
// settings): ground texture edge in pixels (32 << resolution index) and the
// finest clip level drawn (0..10; levels above 5 leave only the far field).
extern int g_ground_texture_size;
extern int g_ground_texture_detail;

// Per track: the light the relighting uses (sun a unit vector toward the sun;
// colours 1.0 = full). Set by the track's lighting reader.
struct GroundLight {
    float sun[3];
    float sun_colour[3];
    float ambient[3];
};
extern GroundLight g_ground_light;

// Per program: the counter the tint's dither follows (the race tick),
// registered at start-up; NULL (the default) dithers as tick 0.
void ground_set_tick_source(const int32_t *tick);

// ---- set-up and release (called by the terrain load and free) -------------------

// Chooses the method from `wanted` (3 needs framebuffer objects and a context
// that gives one, else it falls back to 1), sets the ground texture size
// (methods 1 and 2 at most 256) and shows the console line naming the method.
void ground_choose_method(Terrain *t, int wanted);

// Hardware methods: builds the L x L low-detail shading textures from the
// shading (ids 0 without a context), clears their stale bits and the cursor.
void ground_build_low_detail(Terrain *t);

// A ground texture from the T x T RGB block with mip chain in the scratch,
// with the filters the method needs. GL id; 0 without a context.
int ground_create_texture(Terrain *t);

// Deletes the GL objects the record made itself (clip, far-field and
// low-detail textures, the framebuffer object); the ids stay for the caller
// to free. Tile and decal textures belong to the texture manager.
void ground_release(Terrain *t);

// Applies the track's exponential fog (colour RGBA, density per foot; 0 = no
// fog) to the GL state. Nothing without a context.
void ground_apply_fog(const float colour[4], float density);

// ---- per frame -------------------------------------------------------------------

// Per frame, before the screen is cleared: re-renders the stale far-field
// squares, scrolls the clip grid to the camera (t->camera_position) and
// renders one clip square. No-op with no track loaded.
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
