// The ground of a track: the one static Terrain record (heights, shading,
// shadows, tile map, tile surface table, decals and the ground-texture state),
// the files of a track folder that fill it, the read-only ground queries and
// the object grid of statues. Main thread only.
//
// Grid geometry: n levels give 2^n x 2^n tiles of 2 x 2 height cells, so the
// height grid has U = 2^(n+1) + 1 samples per side; sample (x, z) lies at world
// (x*s, z*s) for the spacing s (feet). Heights, shading and shadows are stored
// row after row (index z*U + x); the tile map is indexed z*2^n + x.
#pragma once

#include "platform/log.h"
#include "util/util.h"

#include <cstddef>
#include <cstdint>

struct VfsFile;

constexpr int TERRAIN_MIN_LEVELS = 6;
constexpr int TERRAIN_MAX_LEVELS = 11;
constexpr int TERRAIN_MAX_TILES = 256;
constexpr int TERRAIN_CURVE_POINTS = 8;   // friction / rolling-resistance points per tile
constexpr int TERRAIN_ROOST_TYPES = 4;    // dirt-spray emitters per tile
constexpr int TERRAIN_SCRATCH_BYTES = 4 << 20;
constexpr int TERRAIN_CLIP_LEVELS = 6;
constexpr int TERRAIN_CLIP_SQUARES = 16;  // 4 x 4 per clip level
constexpr int TERRAIN_DECAL_BUCKETS = 8;  // per side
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
    float max_height;
    float min_height;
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

// ---- per program --------------------------------------------------------------

// The one static Terrain record (no track loaded until terrain_load).
extern Terrain *g_terrain;
// Settings the load takes its copies from (set at start-up from the graphics
// settings): mesh error threshold (0.125 / Ground Geometric Detail), ground
// texture edge in pixels (32 << resolution index) and coarsest-but-one clip
// level drawn (0..10).
extern float g_terrain_detail;
extern int g_ground_texture_size;
extern int g_ground_texture_detail;

// Per track: the object grid, 8 x 8 GrowArrays of int (statue indices), row =
// z cell, column = x cell. Created by objgrid_create, freed by objgrid_free.
constexpr int OBJGRID_CELLS = 8;
extern GrowArray g_objgrid[OBJGRID_CELLS][OBJGRID_CELLS];

// ---- derived sizes -------------------------------------------------------------

// U for n levels: 2^(n+1) + 1.
inline int terrain_samples_for_levels(int levels) { return (2 << levels) + 1; }
// Quadtree nodes of levels 0..n: 4^(n+1)/3.
inline int terrain_node_count(int levels) { return (int)((1LL << (2 * levels + 2)) / 3); }
// L: low-detail textures per side, ceil((U-1)/448).
inline int terrain_low_detail_count(int samples) { return ((samples - 1) / 64 + 6) / 7; }
// F: far-field squares per side, 2^(n-6).
inline int terrain_far_field_count(int levels) { return 1 << (levels - 6); }

// ---- files ---------------------------------------------------------------------

// Reads every file of the track folder `track_path` ("@" + folder name) into
// `t` and sets up the ground-texture state for `method` (1 Software,
// 2 Hardware/Copy, 3 Hardware/Direct; 3 falls back to 1 without framebuffer
// objects). 1 loaded; 0 failed: a console message says why and the record is
// freed (no track loaded). Header values are checked (n 6..11, spacing > 0,
// finite numbers), shading and shadow images must be exactly U x U, and a
// track with no tiles fails. A track already loaded in `t` is freed first.
// Runs without an OpenGL context: GL texture ids stay 0. The record keeps the
// track path for terrain_save. Tile and decal images (Software method) are
// loaded by the record itself and freed with it.
int terrain_load(Terrain *t, const char *track_path, int method);

// Writes the loaded track back to its folder ("@" names write to the home
// folder): "terrain.hf" (header only), "terrain.png" (16-bit heights),
// "shading.ppm", "shadingx2.ppm", "tilemap" and, when the track has decals,
// "decals". Every file is written and flushed under a temporary name first;
// the new files replace the old ones only when all of that succeeded. Updates
// the stored minimum and maximum height. 1 written; 0 with a console message
// naming the failed file ("Can't open '<file>'" or "Error writing '<file>'").
int terrain_save(Terrain *t);

// Frees every array of the record (tile and decal images it loaded included)
// and resets it to no track loaded. Safe on a record with no track.
void terrain_free(Terrain *t);

// Opens `track_path` + "/" + `name` with the file layer (mode "rb" or "wb").
// NULL when it cannot be opened; a `required` file then gives the console line
// "Can't open '<joined path>'".
VfsFile *terrain_open_track_file(const char *track_path, const char *name, const char *mode,
                                 int required);

// A ground-texture-sized checkerboard (squares of `square` pixels, brightness
// 0..255) built in the scratch with its mip chain. Returns its GL texture id;
// 0 while no texture can be created (no OpenGL texture builder).
int terrain_make_placeholder_texture(Terrain *t, int square, int brightness);

// Per frame: continues the node-error computation with a budget of 1000 work
// units (and re-uploads stale low-detail textures once textures exist).
void terrain_update_step(Terrain *t);

// Completes the node-error computation at once and forces every clip-grid
// ground texture to be rendered again (camera sample x = -1000000).
void terrain_refresh_all(Terrain *t);

// ---- tile surface table ---------------------------------------------------------

// Reads an open "tileinfo" file into the tile table of `t` (textures,
// friction and rolling-resistance curves, roost types), sets the tile count
// and the transition descriptors. Warnings go to the console. Always 1.
int terrain_read_tileinfo(Terrain *t, VfsFile *f);

// Reads an open "texturelist" file: one tile per non-blank line, optionally
// led by friction and two rolling-resistance coefficients. Always 1.
int terrain_read_texturelist(Terrain *t, VfsFile *f);

// Transition descriptor of the tile called `name` (file name without folder)
// among `names[0..count-1]` (NULL entries are skipped): (A << 16) | (B << 8) |
// mask for a tile named "<A>-<B>-<mask>...", (A << 16) | (A << 8) for
// "<A>-alt<digit>...", -1 when no tile is its first part, -256 when no tile is
// its second part.
int terrain_parse_tile_transition(const char *name, const char *const *names, int count);

// The defaults of an emitter (mode 0, texture 0, count 10, dig 1, ...). The
// tile readers then give every emitter the texture "@roost.png".
void terrain_default_roost_type(RoostType *r);

// ---- queries ----------------------------------------------------------------------

// Ground height (feet) under world (x, z) on the triangle mesh of the height
// grid (the diagonal of cell (i, j) joins (i+1, j)-(i, j+1) when i XOR j is
// odd, else (i, j)-(i+1, j+1)). Beyond the grid the border heights continue;
// NaN and infinite coordinates are clamped. 0 when no track is loaded.
float terrain_height_at(const Terrain *t, float x, float z);

// Upward normal of the triangle under (x, z), not normalised (its y is s^2).
// (0, 1, 0) when no track is loaded.
void terrain_normal_at(const Terrain *t, float x, float z, float out[3]);

// Mean height of the samples round (x, z): weight 1 closer than r, fading
// linearly to 0 over the next spacing. The sample range is bounded to one grid
// width beyond the field. 0 when no track is loaded.
float terrain_average_height(const Terrain *t, float x, float z, float r);

// Row-major 3 x 3 rotation whose columns are right, up and forward for an
// object at (x, z) on g_terrain turned by `angle`: identity for angle >= 3.25
// (or NaN), upright for angle <= -2*pi, else standing on the ground normal.
void terrain_object_basis(float out[9], float x, float z, float angle);

// ---- object grid ------------------------------------------------------------------

// Creates the 64 cells (capacity 16 each). 0 when an array cannot be made.
int objgrid_create();
// Releases the 64 cells.
void objgrid_free();
// Cell index 0..7 of world coordinate c: the grid covers the middle three
// quarters of the world (g_terrain's size); outside it the border cells.
int objgrid_cell(float c);
// Adds `index` to every cell that the disc of `radius` round (x, z) covers; a
// negative radius (no collision shape) enters nothing. Failed growth drops it.
void objgrid_insert_bound(int index, float x, float z, float radius);
// Empties all 64 cells (storage stays).
void objgrid_clear();
