// The default track "rabbithill": a closed dirt circuit on rolling grass
// with a wide start straight behind the starting gates that joins the lap at
// its first corner; bermed corners, a tabletop, a long table, a whoop section and
// a rhythm section of rollers; trees, banners, bushes and flaggers around it; timing
// along the whole lap; sun, sky, a sun flare and a light haze.
//
// What the files of the group share: the circuit's layout, the centre lines,
// the jumps and the height field. Every number is computed with +, -, *, /
// and square roots only (no library trigonometry), so the bytes are the same
// on every machine; heights are stored inline in "terrain.hf".
#pragma once

#include "lib/vec.h"

#include "track/track.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- the layout ---------------------------------------------------------------------

constexpr int LEVELS = 8;
constexpr int SAMPLES = (2 << LEVELS) + 1;  // 513
constexpr int TILES = 1 << LEVELS;          // 256 per side
constexpr double SPACING = 2.0;
constexpr double WORLD = (SAMPLES - 1) * SPACING;  // 1024 ft
constexpr double MIN_HEIGHT = 0.0;
constexpr double MAX_HEIGHT = 64.0;
constexpr double HALF_WIDTH = 13.0;   // the lap's dirt, each side of the centre line
constexpr double SHOULDER = 16.0;     // blend from the track bed to the grass
constexpr double EDGE = 4.0;          // bed kept beyond the dirt before the blend
constexpr double BERM_PER_CURVATURE = 330.0;  // berm height (ft) per 1/ft of curvature
constexpr double BERM_MAX = 4.5;
// Banners stand this far outside the dirt, beyond the edge and the shoulder.
constexpr double BANNER_SETBACK = EDGE + SHOULDER + 6.0;

// The track folder the group writes.
const char *const FOLDER = "rabbithill";

// The light of the folder's lighting file: toward the sun (not unit length),
// the sun's colour and the ambient light. Exact in single precision as the
// file prints them ("%f"), so the shading sees what the game reads.
inline constexpr float SUN_VECTOR[3] = {0.45f, 0.75f, 0.48f};
inline constexpr float SUN_COLOUR[3] = {1.0f, 0.96f, 0.88f};
inline constexpr float AMBIENT[3] = {0.48f, 0.5f, 0.56f};

struct Point {
    double x, z;
};

// The lap, in riding order; it starts where the start straight joins it.
inline const Point LAP_POINTS[] = {
    {480, 168}, {600, 162}, {695, 185}, {740, 262}, {705, 340}, {600, 366}, {420, 366}, {322, 392},
    {300, 470}, {352, 536}, {470, 552}, {640, 552}, {748, 586}, {772, 676}, {722, 752}, {610, 772},
    {430, 772}, {305, 770}, {222, 722}, {200, 620}, {200, 350}, {226, 270}, {318, 250}, {388, 246},
    {430, 220},
};
constexpr int LAP_POINT_COUNT = (int)(sizeof LAP_POINTS / sizeof LAP_POINTS[0]);
constexpr int SPLINE_STEPS = 48;

// The start straight: from the pad behind the gates to the lap's first point.
constexpr double START_X0 = 80.0, START_X1 = 480.0, START_Z = 168.0;
constexpr double GATE_X = 180.0;
constexpr int GATE_COUNT = 16;
constexpr double GATE_SPACING = 4.0;
constexpr double START_HALF_WIDTH = 38.0;

// A centre line sampled as a polyline with arc length and half width.
struct PathPoint {
    double x, z;
    double s;           // arc length from the first point
    double half_width;
    double bed;         // height of the track bed
    double curvature;   // signed, 1/ft (positive turns toward +lateral)
};

struct Path {
    std::vector<PathPoint> points;
    bool closed;
    double length;
};

// A jump or bump along the lap: rises over `up` ft to `height`, holds for
// `top` ft, falls over `down` ft; `kind` 0 kicker face, 1 rounded hump.
struct Mound {
    double s;
    double up, top, down;
    double height;
    int kind;
};

struct Features {
    std::vector<Mound> mounds;
};

// What the height field knows about the track at one sample.
struct Nearest {
    double distance = 1e30;
    double s = 0.0;
    double lateral = 0.0;
    double half_width = 0.0;
    double bed = 0.0;
    double curvature = 0.0;
    int path = -1;          // 0 lap, 1 start straight
};

struct Field {
    std::vector<double> heights;    // SAMPLES^2
    std::vector<Nearest> nearest;   // SAMPLES^2
};

// ---- small deterministic helpers -----------------------------------------------------

constexpr double PI = 3.14159265358979323846;

inline double clamp01(double t)
{
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

inline double smoothstep(double t)
{
    t = clamp01(t);
    return t * t * (3.0 - 2.0 * t);
}

// ---- the centre lines (path.cpp) ----------------------------------------------------------

// Height of the rolling grass before the track is cut in.
double base_ground(double x, double z);
Path lap_path();
Path start_path();
// Arc length on the lap of the point nearest (x, z).
double lap_s_near(const Path &lap, double x, double z);
// Position and unit tangent of the lap at arc length s.
void lap_at(const Path &lap, double s, double *x, double *z, double *dx, double *dz);

// ---- the height field (field.cpp) --------------------------------------------------------

// The jumps of the lap, placed by the control points their sections lie between.
Features lap_features(const Path &lap);
// Height of the mounds at lap arc length s (the lap wraps).
double mound_height(const Features &f, double s, double lap_length);
Field build_field(const Path &lap, const Path &start, const Features &f);
// The stored height nearest to world (x, z), clamped to the field.
double field_height(const Field &field, double x, double z);
// Nearest distance (ft) from (x, z) to either track's dirt edge; huge off the field.
double distance_to_track(const Field &field, double x, double z);
// The 16-bit sample of height h.
uint16_t quantise(double h);

// ---- the files, each writing into the track folder ------------------------------------------

// terrain.hf, shadingx2.ppm, texturelist, tilemap, map.png (terrain_files.cpp).
bool write_terrain_files(const Field &field, const Features &features, double lap_length);
// Tile, flare, bush and flagger images (images.cpp).
bool write_track_images();
// The sky box with the sun toward SUN_VECTOR, and its environment image (sky.cpp).
bool write_sky_images();
// The terrain's shading (128 = unchanged tile colour) as the game's
// relighting computes it from the stored heights and the folder's light
// (shading.cpp).
struct Picture;
Picture lit_shading(const Field &field);
// timing_gates; `lap_checkpoints` gets the lap's checkpoints (timing.cpp).
bool write_timing(const Path &lap, const Field &field, std::vector<Checkpoint> *lap_checkpoints);
// statues, billboards and flaggers (scenery.cpp).
bool write_scenery(const Path &lap, const Field &field, const std::vector<Checkpoint> &lap_checkpoints);
// lighting (lighting.cpp).
bool write_lighting();

// The name of `file` in the track folder ("rabbithill/<file>"), and as
// the track's files name it ("@rabbithill/<file>").
inline std::string folder_file(const char *file) { return std::string(FOLDER) + "/" + file; }
inline std::string at_name(const char *file) { return "@" + folder_file(file); }
