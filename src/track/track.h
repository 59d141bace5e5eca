// A loaded track: the Terrain record (track/terrain.h) plus the globals of
// this module: the timing gates and lap lists ("timing_gates"), the scenery
// ("billboards", "statues", "flaggers"), the lighting and lens flares
// ("lighting"), the object grid, the map texture, the display name and the
// track digest. track_load builds all of them from the folder g_track_dir,
// track_unload frees them again.
// Main thread only. Works with no OpenGL context: texture ids stay 0 and
// models null while no loader is installed (g_track_loaders), and every name
// read from a file is kept so that the writers give it back.
#pragma once

#include "util/util.h"

#include <cstdint>

struct Model;            // a text model of the graphics
struct CollisionShape;   // track/shape.h
struct LineSample;       // one sample of a racing line

constexpr int TRACK_MAX_START_GATES = 160;
constexpr int TRACK_MAX_CHECKPOINTS = 256;
constexpr int TRACK_MAX_LAP_GATES = 256;      // per lap list
constexpr int TRACK_NO_SEGMENT = 100000;      // added to a lap entry where no line segment ends
constexpr int TRACK_LINE_CANDIDATES = 45;     // racing-line candidates per segment
constexpr int TRACK_AI_MODES = 3;             // route ids per segment
constexpr int TRACK_ROOST_BILLBOARDS = 2000;  // billboards reserved for the roost particles
constexpr int TRACK_MAX_FLARE_ELEMENTS = 8;
constexpr int TRACK_SKY_SIDES = 5;            // north, east, south, west, up
constexpr int TRACK_NAME_BYTES = 1024;        // longest name read from a scenery file, NUL included

// ---- records ---------------------------------------------------------------------

// A timing gate: crossed in `direction` within `radius` of `position`.
struct Checkpoint {
    float x, y, z;
    float dx, dy, dz;
    float radius;
    int32_t rider_down;     // set each frame by the world frame, for the flaggers
};

// One candidate line of one segment (its meaning belongs to the racing lines).
struct LineCandidate {
    LineSample *samples;    // owned by the racing lines; NULL when empty
    int32_t sample_count;   // 0 = free slot
    int32_t recorded_time1; // ticks, 1000000 when empty
    int32_t recorded_time2;
    int32_t runs;
    int32_t best_time1;     // 1000000 = none
    int32_t best_time2;
    int32_t time_sum1;
    int32_t time_sum2;
    int32_t failures;
    int32_t last_picked;    // set by every race start
    int32_t id;             // 0 in an empty slot
};

// A camera-facing textured quad (trees, banners, people, roost clods).
struct Billboard {
    float x, y, z;          // y = ground height + height offset, ft
    float height;           // ft
    float height_offset;    // above the ground, as given
    float width_factor;     // width = height * width factor
    int32_t sort_key;       // renderer scratch
    int32_t texture;        // 0 = none
    uint8_t tint[4];        // r, g, b, a; 255 each unless the name had a tint prefix
    const char *texture_name;  // pooled file name without tint prefix, NULL = none
};

// A static model standing on the ground, optionally with a collision shape.
struct Statue {
    Model *model;                   // NULL when none or not loaded
    CollisionShape *shape;          // private copy owned by the statue, NULL = none
    int32_t texture;                // 0 = none
    int32_t normal_map;
    int32_t specular_map;
    float x, y, z;                  // y = ground height + height offset, ft
    float height_offset;
    float angle;                    // radians; >= 3.25 unrotated, <= -2*pi upright
    float rotation[9];              // row-major, columns right, up, forward
    float face_camera_distance;     // 2^angle when angle >= 3.25, else 0
    int32_t last_contact_tick;      // written by the collision code
    const char *model_name;         // pooled names as given, NULL = none; kept
    const char *texture_name;       // when loading failed so the writer keeps them
    const char *shape_name;
};

// A marshal drawn as a billboard; shows the alert texture while a rider is
// down at one of its checkpoints.
struct Flagger {
    int32_t billboard;
    int32_t normal_texture;
    int32_t alert_texture;
    int32_t checkpoints[4];     // -1 = none
};

struct StartFlagger {
    int32_t billboard;          // -1 = none
    int32_t textures[5];
    float start[3];
    float end[3];
    float walk_time;            // s
};

struct LapFlagger {
    int32_t billboard;          // -1 = none
    int32_t textures[4];        // normal, half-way, last lap, race end
};

struct LensFlare {
    float position[3];          // position (kind 0) or direction (kind 1)
    float ab[TRACK_MAX_FLARE_ELEMENTS][2];
    float colour[TRACK_MAX_FLARE_ELEMENTS][3];
    float size[TRACK_MAX_FLARE_ELEMENTS];
    int32_t texture[TRACK_MAX_FLARE_ELEMENTS];
    int32_t element_count;
    int32_t kind;               // 0 point, 1 direction
};

struct TrackLighting {
    float sun[3];               // unit vector toward the sun
    float sun_colour[3];
    float ambient[3];
    float global_ambient[3];
};

// How the scenery gets its textures and models, and the lighting its fog. The
// graphics start-up points these at the texture and model caches and the
// ground drawing; left NULL every id is 0, every model NULL (the names are
// still kept) and the fog reaches only g_fog_colour and g_fog_density. Statue normal maps are looked for
// with shaders off or at least 2 texture units, specular maps with shaders
// off or at least 3 (gfx/glcaps.h).
struct TrackLoaders {
    int (*texture)(const char *name);   // texture id, 0 when missing
    Model *(*model)(const char *name);  // cached model, NULL when missing
    // Applies the fog of a lighting file that was read (colour RGBA, density
    // per foot; 0 = no fog) to the drawing.
    void (*fog)(const float colour[4], float density);
};

// ---- per program ------------------------------------------------------------------

extern TrackLoaders g_track_loaders;
// The folder of the track to load (a discovered folder name, no "@"); NULL
// after a failed load. Not owned: callers point it at a lasting text.
extern const char *g_track_dir;
// The discovered track folders ("rabbithill", "tracks/x", ...) and their
// display names (first line of the folder's "desc", else the folder), in
// display-name order, g_track_count entries; built once at start-up by the
// track list (track/discover.h), which owns the texts.
extern char **g_track_dirs;
extern char **g_track_names;
extern int g_track_count;
// Ground-texture method for the terrain: 1 Software, 2 Hardware/Copy,
// 3 Hardware/Direct (from the graphics settings; 1 by default).
extern int g_track_ground_method;

// ---- per track (from track_load to track_unload) ---------------------------------

extern const char *g_track_long_name;   // display name, NULL when none is loaded
extern uint8_t g_track_digest[20];      // RIPEMD-160 over the track's content
extern int g_map_texture;               // "map.png", 0 when missing

extern Checkpoint *g_checkpoints;       // g_checkpoint_count entries (malloc), NULL without timing
extern int g_checkpoint_count;
extern float g_start_gate_pos[TRACK_MAX_START_GATES][3];
extern float g_start_gate_angle[TRACK_MAX_START_GATES];   // in [-pi, pi]
extern int g_start_gate_statue[TRACK_MAX_START_GATES];    // index in g_statues, -1 when it could not be added
extern int g_start_gate_count;
// First-lap entries followed by the normal-lap entries: a checkpoint index,
// plus TRACK_NO_SEGMENT where no racing-line segment ends.
extern int *g_lap_gates;
extern int g_first_lap_gate_count;
extern int g_lap_gate_count;
extern int g_first_lap_segment_count;   // entries of each list below TRACK_NO_SEGMENT
extern int g_lap_segment_count;
// (first-lap + normal-lap segments) * TRACK_LINE_CANDIDATES, segment-major.
extern LineCandidate *g_line_candidates;
extern int *g_ai_route_ids;             // TRACK_AI_MODES * segments
extern int g_line_candidate_next_id;

extern GrowArray g_billboard_sort;      // ints, two per billboard
extern GrowArray g_billboards;          // Billboard; the first 2000 are the roost's
extern GrowArray g_statues;             // Statue; start gates first
extern GrowArray g_flaggers;            // Flagger
extern StartFlagger g_start_flagger;
extern LapFlagger g_lap_flagger;
extern int g_first_file_statue;         // statues before the "statues" file
extern int g_first_file_billboard;      // billboards before the "billboards" file
// Billboard of roost particle k (-1 when it could not be added).
extern int g_track_roost_billboard[TRACK_ROOST_BILLBOARDS];

extern GrowArray g_lens_flares;         // LensFlare
extern TrackLighting g_lighting;
extern int g_sky_textures[TRACK_SKY_SIDES];
extern int g_sky_env_texture;
extern float g_fog_colour[4];
extern float g_fog_density;             // 0 = no fog

// ---- load and unload ---------------------------------------------------------------

// 1 when `folder` is one of the discovered track folders (exact match).
// Folders named on the command line, in a demo or by a peer must pass this.
int track_is_discovered(const char *folder);

// The display name of a discovered folder; the folder itself otherwise.
const char *track_display_name(const char *folder);

// Loads the track of folder g_track_dir: display name (track_display_name,
// else the folder name), digest, terrain
// (method g_track_ground_method), timing gates with their start-gate statues,
// the roost billboards, flaggers, billboards, statues, lighting, map texture
// and object grid. 1 loaded. 0 when the terrain could not be loaded or the
// folder name fails the file-name check: then g_track_dir and
// g_track_long_name are NULL and only the empty arrays exist (track_unload
// frees them). A track still loaded is unloaded first.
int track_load();

// Frees everything track_load made (safe when nothing is loaded). Textures
// and models stay in their caches.
void track_unload();

// ---- timing gates --------------------------------------------------------------------

// Reads a "timing_gates" file: start gates (each also gets its start-gate
// statue), checkpoints and both lap lists, then sizes the racing-line
// candidate table. 1 when checkpoints and both lap lists with at least one
// segment each were read; 0 otherwise (no timing; start gates read so far
// stay). Entries past a section's limit are skipped with a warning and the
// later sections are still read; an entry with a non-finite number is
// skipped with a warning (a checkpoint one rejects the timing, as later
// indices would shift).
int track_read_timing_gates(const char *path);

// Writes "@" + g_track_dir + "/timing_gates" from the globals (each non-empty
// section), replacing the old file only when every write succeeded. 1
// written; 0 with a console message.
int track_write_timing_gates();

// The start-gate angle rule: angles outside [-pi, pi] are wrapped into it in
// single precision; pi itself stays.
float track_wrap_angle(float a);

// Frees the checkpoints, lap entries, line candidates (not their samples)
// and route ids, and clears their counts.
void track_free_timing();

// ---- scenery ---------------------------------------------------------------------------

// Adds a billboard at (x, ground + offset, z). `name` may carry the tint
// prefix "#RRGGBB#"; NULL for none. Returns its index, or -1 when an array
// cannot grow (nothing added).
int track_add_billboard(float x, float offset, float z, float height, float width_factor,
                        const char *name);

// Adds a statue (each name may be NULL): model, texture with normal and
// specular maps, a private copy of the shape (a missing one gives a console
// warning and no collision), ground placement. Returns its index, or -1 when
// the array cannot grow (nothing added).
int track_add_statue(float x, float offset, float z, float angle, const char *model_name,
                     const char *texture_name, const char *shape_name);

// Recomputes a statue's y and rotation after a move.
void track_place_statue(Statue *statue);

// Texture id of `name` with its tail `tail` replaced by `replacement`; 0 when
// `name` does not end with `tail` or that texture does not load.
int track_load_texture_variant(const char *name, const char *tail, const char *replacement);

// Readers of the scenery files (paths as for vfs_open); a missing file adds
// nothing. Bad entries are skipped with a console warning.
void track_read_billboards(const char *path);
void track_read_statues(const char *path);
// Resets the start and lap flaggers, then reads the file.
void track_read_flaggers(const char *path);

// Write "billboards" / "statues" of "@" + g_track_dir from the first object
// read from the file on (generated objects are not written), replacing the
// old file only when every write succeeded. 1 written; 0 with a console
// message.
int track_write_billboards();
int track_write_statues();

// Resets the lighting, flares, sky and fog to the defaults, then reads the
// "lighting" file at `path` when it exists; after a file, the default sky
// images fill the sides it did not name and the GL fog (exponential) takes
// its colour and density when a context is current.
void track_read_lighting(const char *path);

// Creates / frees the scenery arrays (billboards, sort scratch, statues with
// their shape copies, flaggers, lens flares). track_scenery_create returns 0
// when an array cannot be made.
int track_scenery_create();
void track_scenery_free();

// ---- object grid ----------------------------------------------------------------------

// Enters statue `index` in every object-grid cell its collision bound covers
// (statues without a shape in none).
void track_objgrid_insert(int index);
// Empties the grid and enters every statue in index order.
void track_objgrid_rebuild();

// ---- writers taking records (track_write.cpp) --------------------------------------
// Each writes the file's text onto `f` (open for writing; it stays open) in
// the form its reader above takes and the writers from the globals give.
// 1 when every write succeeded, else 0.

struct VfsFile;

// What a "timing_gates" file holds; each section with entries is written.
struct TrackTiming {
    const float (*start_gate_pos)[3];
    const float *start_gate_angle;
    int start_gate_count;
    const Checkpoint *checkpoints;  // rider_down is not stored
    int checkpoint_count;
    const int *first_lap;           // lap entries (TRACK_NO_SEGMENT rule as g_lap_gates)
    int first_lap_count;
    const int *normal_lap;
    int normal_lap_count;
};
int track_write_timing_to(VfsFile *f, const TrackTiming &timing);

// One line of a "statues" file; NULL names are written "null".
struct TrackStatueLine {
    float x, height_offset, z, angle;
    const char *model_name, *texture_name, *shape_name;
};
int track_write_statues_to(VfsFile *f, const TrackStatueLine *statues, int count);

// One line of a "billboards" file: the tint prefix is written unless the
// tint is white; lines without a texture name are left out.
struct TrackBillboardLine {
    float x, height_offset, z, height, width_factor;
    uint8_t tint[3];
    const char *texture_name;
};
int track_write_billboards_to(VfsFile *f, const TrackBillboardLine *billboards, int count);
