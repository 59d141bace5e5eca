// The ground of a track: the one static Terrain record g_terrain (the record
// itself, with its drawing state, is defined in gfx/ground.h), the files of a
// track folder that fill it, the read-only ground queries and the object grid
// of statues. Loading, queries and saving make no OpenGL call of their own:
// the ground textures are made and deleted through gfx/ground.h. Main thread
// only.
//
// Grid geometry: n levels give 2^n x 2^n tiles of 2 x 2 height cells, so the
// height grid has U = 2^(n+1) + 1 samples per side; sample (x, z) lies at world
// (x*s, z*s) for the spacing s (feet). Heights, shading and shadows are stored
// row after row (index z*U + x); the tile map is indexed z*2^n + x.
#pragma once

#include "gfx/ground.h"
#include "platform/log.h"
#include "util/util.h"

#include <cstddef>
#include <cstdint>

struct VfsFile;

// ---- per program --------------------------------------------------------------

// The one static Terrain record (no track loaded until terrain_load).
extern Terrain *g_terrain;
// Settings the load takes its copies from (set at start-up from the graphics
// settings): mesh error threshold (0.125 / Ground Geometric Detail; a value
// that is not finite and positive falls back to 0.125). The ground-texture
// settings are in gfx/ground.h.
extern float g_terrain_detail;

// Per track: the object grid, 8 x 8 GrowArrays of int (statue indices), row =
// z cell, column = x cell. Created by objgrid_create, freed by objgrid_free.
constexpr int OBJGRID_CELLS = BUCKET_GRID_CELLS;
extern GrowArray g_objgrid[OBJGRID_CELLS][OBJGRID_CELLS];

// ---- files ---------------------------------------------------------------------

// Reads every file of the track folder `track_path` ("@" + folder name) into
// `t` and sets up the ground-texture state for `method` (1 Software,
// 2 Hardware/Copy, 3 Hardware/Direct; 3 falls back to 1 without framebuffer
// objects). 1 loaded; 0 failed: a console message says why and the record is
// freed (no track loaded). Header values are checked (n 6..11, spacing > 0,
// finite numbers), inline heights must hold all U x U samples (a shorter
// file is refused before the grid is allocated), shading and shadow images
// must be exactly U x U, and a track with no tiles fails. A track already loaded in `t` is freed first.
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
