// The ground of a track: the one static Terrain record g_terrain (heights,
// shading, shadows, tile map, tile surface table, decals and the mesh error
// data), the files of a track folder that fill it, the read-only ground
// queries and the object grid of statues. Loading, queries and saving make no
// OpenGL call of their own: the ground drawing (gfx/ground.h) keeps its
// textures in a record of its own and makes and frees them through the steps
// it registers (g_terrain_ground). Main thread only.
//
// Grid geometry: n levels give 2^n x 2^n tiles of 2 x 2 height cells, so the
// height grid has U = 2^(n+1) + 1 samples per side; sample (x, z) lies at world
// (x*s, z*s) for the spacing s (feet). Heights, shading and shadows are stored
// row after row (index z*U + x); the tile map is indexed z*2^n + x.
#pragma once

#include "platform/log.h"
#include "util/bucket.h"
#include "util/util.h"

#include <cstddef>
#include <cstdint>

constexpr int TERRAIN_MIN_LEVELS = 6;
constexpr int TERRAIN_MAX_LEVELS = 11;
constexpr int TERRAIN_MAX_TILES = 256;
constexpr int TERRAIN_CURVE_POINTS = 8;   // friction / rolling-resistance points per tile
constexpr int TERRAIN_ROOST_TYPES = 4;    // dirt-spray emitters per tile
constexpr int TERRAIN_DECAL_BUCKETS = BUCKET_GRID_CELLS;  // per side
constexpr float TERRAIN_MIN_CURVE_SPEED = 9.5367431640625e-07f;  // 2^-20
constexpr float TERRAIN_HEIGHT_QUANTUM = 1.5259021896696422e-05f;  // 1/65535

// Ground-texture methods, chosen at load by the ground drawing; the method
// decides the form in which the load keeps tile and decal images.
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

// The error-pass state of the level-of-detail mesh (computed by gfx/quadtree.h).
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
    uint8_t *shading;               // U*U*3 RGB, 128 = 1.0
    uint8_t *shadows;               // U*U, 0 lit .. 255 fully shadowed
    uint8_t *tile_map;              // 4^n tile indices, each below tile_count
    GrowArray *decals;              // of Decal; NULL when the track has no "decals"
    GrowArray decal_buckets[TERRAIN_DECAL_BUCKETS][TERRAIN_DECAL_BUCKETS];  // of int
    GrowArray decal_merge[2];       // of int, scratch of the decal query
    int32_t ground_texture_method;  // TERRAIN_METHOD_*, NONE when no track is loaded
    float world_size;               // W = 2^(n+1)*s
    float spacing;                  // s
    float tile_size;                // 2s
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
    int32_t levels;                 // n
    int32_t samples;                // U
    int32_t tile_textures[TERRAIN_MAX_TILES];
    uint8_t *tile_images[TERRAIN_MAX_TILES];  // RGBA with mip chain (Software method)
    int32_t tile_image_width[TERRAIN_MAX_TILES];
    int32_t tile_image_height[TERRAIN_MAX_TILES];
    int32_t tile_transitions[TERRAIN_MAX_TILES];
    int32_t tile_count;
    TerrainErrorPass error_pass;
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

struct VfsFile;

// ---- per program --------------------------------------------------------------

// The one static Terrain record (no track loaded until terrain_load).
extern Terrain *g_terrain;
// Settings the load takes its copies from (set at start-up from the graphics
// settings): mesh error threshold (0.125 / Ground Geometric Detail; a value
// that is not finite and positive falls back to 0.125). The ground-texture
// settings are in gfx/ground.h.
extern float g_terrain_detail;

// The ground drawing's steps of the load and the free, registered at start-up
// (ground_register in gfx/ground.h). A step left null is skipped: a load
// without them keeps its images in the Software form and leaves the mesh
// errors, the decal index and every ground texture unmade.
struct TerrainGroundSteps {
    // After the height field: the ground-texture method taken for `wanted`.
    int (*begin)(Terrain *t, int wanted);
    // After the tile map and the shadows: the ground textures.
    void (*make)(Terrain *t);
    // After the decals: the mesh errors and the decal index.
    void (*loaded)(Terrain *t);
    // First thing of every free: deletes what the other steps made.
    void (*release)(Terrain *t);
};
extern TerrainGroundSteps g_terrain_ground;

// Per track: the light of the ground's relighting (sun a unit vector toward
// the sun; colours 1.0 = full). Set by the track's lighting reader.
struct TerrainLight {
    float sun[3];
    float sun_colour[3];
    float ambient[3];
};
extern TerrainLight g_terrain_light;

// Per track: the object grid, 8 x 8 GrowArrays of int (statue indices), row =
// z cell, column = x cell. Created by objgrid_create, freed by objgrid_free.
constexpr int OBJGRID_CELLS = BUCKET_GRID_CELLS;
extern GrowArray g_objgrid[OBJGRID_CELLS][OBJGRID_CELLS];

// ---- files ---------------------------------------------------------------------

// Reads every file of the track folder `track_path` ("@" + folder name) into
// `t`, asking the ground drawing's steps (g_terrain_ground) for the method
// `method` (1 Software, 2 Hardware/Copy, 3 Hardware/Direct) and its ground
// textures; without a begin step the method is Software. 1 loaded; 0 failed:
// a console message says why and the record is freed (no track loaded).
// Header values are checked (n 6..11, spacing > 0, finite numbers), inline
// heights must hold all U x U samples (a shorter file is refused before the
// grid is allocated), shading and shadow images must be exactly U x U, and a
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

// The files of terrain_save, at most this many.
constexpr int TERRAIN_SAVE_FILES = 6;
// terrain_save without its commit, for a caller that commits more files of
// the track folder with them (vfs_save_commit_all): fills files[0..count-1]
// with the written, flushed save handles and names[] with their file names.
// The count; -1 on a failure (console message, every handle aborted).
// `capacity` must be at least TERRAIN_SAVE_FILES.
int terrain_save_begin(Terrain *t, VfsFile **files, const char **names, int capacity);

// Frees every array of the record (tile and decal images it loaded included)
// after the release step and resets it to no track loaded. Safe on a record with no track.
void terrain_free(Terrain *t);

// Opens `track_path` + "/" + `name` with the file layer (mode "rb" or "wb").
// NULL when it cannot be opened; a `required` file then gives the console line
// "Can't open '<joined path>'".
VfsFile *terrain_open_track_file(const char *track_path, const char *name, const char *mode,
                                 int required);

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

// ---- inline height fields (terrain_write.cpp) -------------------------------------

// A "terrain.hf" with its heights inline: n levels, spacing s (ft), the
// height range, and U*U 16-bit samples (row-major, z rows), each giving the
// height min + sample * (max - min) / 65535.
struct TerrainHeightField {
    int32_t levels;
    float spacing;
    float min_height;
    float max_height;
    const uint16_t *samples;
};

// Writes "<n> <s> <min> <max>\n:" and the samples little-endian onto `f`
// (open for writing; stays open), the form terrain_load reads heights from
// inline. 0 with nothing written when the header is one terrain_load refuses
// (n outside 6..11, s not positive, a value not finite); 0 when a write
// fails; else 1.
int terrain_write_inline(VfsFile *f, const TerrainHeightField *field);
