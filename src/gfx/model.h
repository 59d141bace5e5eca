// Text models (".zm"): reading, the name-keyed model cache with load
// generations and distance levels of detail ("_lod<n>" files next to a
// model), bone skinning, tangents, drawing through display lists, vertex
// arrays or immediate mode, environment-mapped reflective parts, and the
// "mesh2" export of one part.
//
// File format (text, numbers separated by white space):
//   "ZM1" or "ZM2"; version 2 continues with "<bone count> <name>";
//   then parts until the file ends or a part does not parse:
//     "shininess alpha R G B V T", V vertex records (position, normal, u v,
//     then one weight per bone), T triangles of three vertex indices.
//   A file without the "ZM" header is the older form "V T" + V records + T
//   triangles: one part, shininess 32, colour (1, 1, 1, 1), no bones.
// Shininess −1 marks a reflective part, −2 a glowing part.
//
// Works without an OpenGL context (no display lists are compiled then); the
// drawing functions need one. Main thread only.
#pragma once

#include "util/util.h"

#include <cstdint>
#include <string>

struct VfsFile;

// Counts read from a file are bounded before anything is allocated.
constexpr int MODEL_MAX_VERTICES = 1 << 20;
constexpr int MODEL_MAX_TRIANGLES = 1 << 21;
constexpr int MODEL_MAX_BONES = 64;
// Bone weights of one part at most (vertices × bones).
constexpr int64_t MODEL_MAX_WEIGHTS = int64_t(1) << 22;

constexpr float MODEL_SHININESS_REFLECTIVE = -1.0f;
constexpr float MODEL_SHININESS_GLOWING = -2.0f;

// One part of a model; a model is a chain of parts. The record, its arrays
// and its name are one allocation (free with model_free_parts).
struct Model {
    const char *name;        // the file name the model was requested by
    Model *next;             // next part, NULL at the end
    int32_t generation;      // load generation (meaningful on the first part)
    int32_t reflective;      // first part: 1 when any part of the file is reflective
    uint32_t display_list;   // OpenGL list id, 0 = none
    int32_t vertex_count;
    int32_t triangle_count;
    int32_t bone_count;      // 0 = not skinned
    float colour[4];         // specular / glow colour / reflection tint; A
    float shininess;         // −1 reflective, −2 glowing, else a normal part
    // 3 floats per vertex; skinned parts hold the current copy first and the
    // rest pose right behind it (the same for normals and tangents).
    float *positions;
    float *normals;
    float *tangents;
    float *texcoords;        // 2 floats per vertex (v stored as 1 − v)
    float *weights;          // bone_count floats per vertex, NULL when not skinned
    uint32_t *triangles;     // 3 vertex indices per triangle
    float lod_distance;      // 0 for the base model
    Model *next_lod;         // levels of detail by ascending distance
};

// ---- state -------------------------------------------------------------------------

// Per program: the cache (GrowArray of Model *), created on first use.
extern GrowArray g_model_list;
// Per race: the current model generation, advanced by the race start before
// model_purge_unused. Models loaded at generation 0 are kept for good.
extern int g_model_generation;

// ---- reading -------------------------------------------------------------------------

// The cached model for `name` (the first entry whose name is equal, or equal
// ignoring letter case with "Warning: case mismatch on '...'" on the
// console), its
// generation set to the current one; else the file is loaded, its levels of
// detail attached (names beginning with "@" only: every listed file
// "<base>_lod<n>..." beside it, at distance 2^n) and the model appended to
// the cache. NULL when the file is missing or does not parse.
Model *model_get(const char *name);

// Loads `name` (file-layer name) into a new model that is not cached. NULL on
// failure. The caller owns it (model_free_parts).
Model *model_load_file(const char *name);

// Reads one part from `f`; `bone_count` weights per vertex (0..MODEL_MAX_BONES).
// `name` is copied into the part. NULL at the end of the file or when any
// value does not parse, a count is out of bounds, a number is not finite, or
// a triangle index is outside 0..V−1 (nothing is kept of that part).
Model *model_read_part(VfsFile *f, const char *name, int bone_count);

// Reads the headerless form (one part, "V T" first). NULL on failure.
Model *model_read_headerless(VfsFile *f, const char *name);

// Compiles a display list holding model_draw_arrays of the part (replacing
// one it had); nothing without an OpenGL context.
void model_compile_display_list(Model *part);

// Per-vertex tangents from the positions and texture coordinates (current
// copy; copied to the rest pose of a skinned part).
void model_compute_tangents(Model *part);

// Frees a chain of parts with their display lists; NULL does nothing.
void model_free_parts(Model *part);
// Frees a chain of levels of detail, each with its parts.
void model_free_lods(Model *level);

// Frees every cached model whose generation is neither 0 nor the current one,
// with its levels ("deleting model <name>" on the console at debug level).
void model_purge_unused();

// The first part's reflective flag; 0 for NULL.
int model_has_reflective_part(const Model *model);
// The file name; NULL for NULL.
const char *model_name(const Model *model);

// ---- skinning ------------------------------------------------------------------------

// Deforms a skinned part in place when `bone_count` equals its own: every
// vertex becomes the weighted sum over bones with positive weight of
// M_b(rest − origin_b) + position_b (normals and tangents: M_b(rest) then
// normalised), with M_b(x, y, z) = (m0x + m3y + m6z, m1x + m4y + m7z,
// m2x + m5y + m8z). Arrays: origins and positions 3 floats per bone,
// rotations 9 floats per bone. Otherwise nothing changes.
void model_skin(Model *part, const float *origins, const float *positions, const float *rotations,
                int bone_count);

// ---- drawing (OpenGL context needed) --------------------------------------------------------

// Chooses the level of detail for an object at `object_pos` (distance from
// g_camera_pos, after g_lod_bias and g_lod_scale); never NULL for a model.
const Model *model_choose_lod(const Model *model, const float object_pos[3]);

// Opaque and glowing parts, up to the first reflective part. The model-view
// matrix already holds the object's placement. With bone_count > 0 the parts
// are skinned first (their vertices are then world coordinates).
void model_draw(Model *model, const float camera_pos[3], const float object_pos[3],
                const float rotation[9], const float *bone_origins, const float *bone_positions,
                const float *bone_rotations, int bone_count);
// Reflective parts; without shader programs each vertex gets environment
// texture coordinates (written into the part).
void model_draw_reflective(Model *model, const float camera_pos[3], const float object_pos[3],
                           const float rotation[9], const float *bone_origins,
                           const float *bone_positions, const float *bone_rotations,
                           int bone_count);
void model_draw_simple(Model *model, const float camera_pos[3], const float object_pos[3],
                       const float rotation[9]);
void model_draw_reflective_simple(Model *model, const float camera_pos[3],
                                  const float object_pos[3], const float rotation[9]);

// Environment texture coordinates of one part for a camera and an object
// placement (row-major rotation): the reflected view vector in world space,
// projected around the zenith.
void model_env_texcoords(Model *part, const float camera_pos[3], const float object_pos[3],
                         const float rotation[9]);

// Submits one part's triangles from client arrays / one immediate batch.
void model_draw_arrays(const Model *part);
void model_draw_immediate(const Model *part);
// Counts the statistics and submits one part (display list, immediate mode
// with g_opt_no_vertex_arrays, else arrays).
void model_draw_part(const Model *part);
// Each triangle as a line loop (editor).
void model_draw_wireframe(const Model *part);

// ---- export ------------------------------------------------------------------------------

// Writes one part as a POV-Ray "mesh2 { ... }" block onto `f` (open for
// writing). 1 when every write succeeded.
int model_export_mesh2(const Model *part, VfsFile *f);

// ---- per program: what the drawing code reads ----------------------------------------------
// The camera position (world frame), the level-of-detail bias and scale
// (graphics settings), the per-frame statistics (HUD) and the "no vertex
// arrays" option (command line) write these.
extern float g_camera_pos[3];
// The camera's axes as a row-major 3x3 rotation (columns x, y, z) and the
// listener's velocity in ft/s (world frame; the engine sound reads them).
extern float g_camera_basis[9];
extern float g_listener_velocity[3];
extern float g_lod_bias;
extern float g_lod_scale;
extern int g_stat_model_triangles;
extern int g_stat_model_vertices;
extern int g_opt_no_vertex_arrays;

// ---- writing (model_write.cpp) ------------------------------------------------------

// One part for the text-model writers. Numbers are doubles so that a writer
// of generated data chooses their decimal text exactly.
struct ModelTextPart {
    double shininess;
    double colour[4];           // R, G, B, alpha (the header's "alpha R G B")
    int32_t vertex_count;
    int32_t triangle_count;
    // 8 + bone_count values per vertex: position, normal, u, v (v as stored in
    // the file: model_read_part flips it), then one weight per bone.
    const double *vertices;
    const uint32_t *triangles;  // 3 vertex indices per triangle
};

// How numbers are written: the part header (shininess, alpha, R, G, B) with
// `header_decimals`, vertex values with `vertex_decimals`; with `trim` set,
// trailing zeros and a trailing '.' are dropped and "-0" is written "0".
struct ModelTextStyle {
    int32_t header_decimals;
    int32_t vertex_decimals;
    int32_t trim;
};

// The ".zm" text of `parts` in order: "ZM1" with bone_count 0, else "ZM2"
// with "<bone_count> <skeleton>" (skeleton a single word). Empty when a count
// is out of the readers' bounds, a number is not finite, or a triangle index
// is outside its part.
std::string model_text(const ModelTextPart *parts, int part_count, int bone_count, const char *skeleton,
                       const ModelTextStyle &style);

// model_text onto `f` (open for writing; stays open). 1 written; 0 when the
// text is empty or a write fails.
int model_write_text(VfsFile *f, const ModelTextPart *parts, int part_count, int bone_count,
                     const char *skeleton, const ModelTextStyle &style);
