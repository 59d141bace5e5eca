// What the bike and rider groups share: the rig of body positions every
// model uses, the texture regions, the model parts with their builders, the
// texture painter and the catalogue's files.
//
// Everything is placed in the body's own frame: the catalogue's rest
// positions of the bodies (all models share them) are subtracted from points
// given in bike coordinates (feet, x right, y up, z back, the ground near
// y = 0 under the rest pose). Integer and fixed-decimal text only, so every
// run writes the same bytes.
#pragma once

#include "lib/mesh.h"
#include "lib/picture.h"
#include "lib/vec.h"

#include "sim/bike.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

inline Vec3 vec(const float *p) { return {p[0], p[1], p[2]}; }

const Vec3 X = VEC_X, Y = VEC_Y, Z = VEC_Z;

// The rig every model shares, in bike coordinates.
struct Rig {
    Vec3 frame, fork_upper, fork_lower, swingarm, rider, front_wheel, rear_wheel, pivot;
    Vec3 steer;   // unit steering axis, up the fork
    double leg_x; // fork legs and swingarm arms at +-leg_x
    double front_rim, front_tube, rear_rim, rear_tube;
    Vec3 shoulder[2], hip[2], head;  // rider-body relative, left then right
    double upper_arm, forearm, thigh, shin;

    // A point of the fork legs' line through the front axle, t ft up the
    // steering axis.
    Vec3 leg(double t, double x) const { return Vec3{x, front_wheel.y, front_wheel.z} + steer * t; }
};

// The rig of the catalogue's rest positions (every model shares them).
Rig make_rig(const BikeModel &m);

// ---- models ------------------------------------------------------------------------------

constexpr int kBones = 9;  // the rider's skeleton
using Weights = std::array<double, kBones>;

struct Vertex {
    Vec3 p, n;
    double u, v;
    Weights w;
};

// A rectangle of the texture (u right, v up, 0..1).
struct Uv {
    double u0, v0, u1, v1;
    double u(double f) const { return u0 + (u1 - u0) * f; }
    double v(double f) const { return v0 + (v1 - v0) * f; }
};

// The four regions of a part texture, each with a margin so that the
// smaller mip levels do not bleed across.
constexpr Uv kUvPaint{0.04, 0.54, 0.46, 0.96};   // plastics, jersey, helmet shell, tyre
constexpr Uv kUvFrame{0.54, 0.54, 0.96, 0.96};   // frame, pants, rim
constexpr Uv kUvEngine{0.04, 0.04, 0.46, 0.46};  // engine, boots, visor, hub
constexpr Uv kUvDark{0.54, 0.29, 0.71, 0.46};    // seat, grips, gloves
constexpr Uv kUvMetal{0.79, 0.29, 0.96, 0.46};   // chrome, brake disc
constexpr Uv kUvAccent{0.54, 0.04, 0.96, 0.21};  // shock spring, trim

// Number plates carry the number-plate texture over the whole quad. The
// plate's one-pixel frame is transparent; just inside it is background.
constexpr Uv kUvPlate{0, 0, 1, 1};
constexpr Uv kUvPlateBack{0.03, 0.03, 0.03, 0.03};

// One material of a model: a part of the ".zm" file.
struct Part {
    double shininess = 24;
    double specular = 0.3;
    Vec3 origin{0, 0, 0};  // subtracted from every position
    std::function<Weights(Vec3)> weights;  // skinned models: weights of a rest point
    std::vector<Vertex> vertices;
    std::vector<std::array<int, 3>> triangles;

    int vertex(Vec3 p, Vec3 n, double u, double v)
    {
        Weights w{};
        if (weights)
            w = weights(p);
        vertices.push_back({p - origin, unit(n), u, v, w});
        return (int)vertices.size() - 1;
    }
    // Counter-clockwise seen from the side the vertex normals point to.
    void triangle(int a, int b, int c)
    {
        const Vertex &va = vertices[a], &vb = vertices[b], &vc = vertices[c];
        Vec3 g = cross(vb.p - va.p, vc.p - va.p);
        if (dot(g, va.n + vb.n + vc.n) < 0)
            std::swap(b, c);
        triangles.push_back({a, b, c});
    }
    void quad(int a, int b, int c, int d)
    {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // The part for the model writer, with the rider's bone weights when skinned.
    MeshPart mesh(bool skinned) const
    {
        MeshPart m;
        m.shininess = shininess;
        m.specular = specular;
        m.bones = skinned ? kBones : 0;
        for (const Vertex &v : vertices)
            m.add_vertex(v.p, v.n, v.u, v.v, v.w.data());
        for (const auto &t : triangles)
            m.add_triangle(t[0], t[1], t[2]);
        return m;
    }
};

// The material of the number plates.
inline Part plate_part()
{
    Part p;
    p.shininess = 16;
    p.specular = 0.2;
    return p;
}

// Bike and rider models are written with trimmed decimals: three in the part
// headers, two in the vertices. The text of plain and of skinned parts.
std::string model_text(const std::vector<const Part *> &parts);
std::string skinned_model_text(const std::vector<const Part *> &parts);

// ---- builders (geometry.cpp) ------------------------------------------------------------------

// A box with rounded shading: eight shared corners whose normals point out
// diagonally. Axes a0..a2 (unit, right-handed), half sizes h.
void soft_box(Part *m, Vec3 c, Vec3 a0, Vec3 a1, Vec3 a2, Vec3 h, Uv uv);

// An axis-aligned soft box from corner lo to corner hi.
void box(Part *m, Vec3 lo, Vec3 hi, Uv uv);

// A box along the segment a..b (its long axis), `width` across (in x
// unless the segment runs along x) and `height` across the other way.
void beam(Part *m, Vec3 a, Vec3 b, double width, double height, Uv uv);

// A round tube from a to b with smooth sides; caps close the ends when asked.
void tube(Part *m, Vec3 a, Vec3 b, double radius, int sides, Uv uv, bool caps = false);

// A flat quad a, b, c, d with texture corners (u0, v0)..(u1, v1), seen from
// the side of `normal`.
void flat_quad(Part *m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal, Uv uv);

// A flat round disc in the plane x = c.x, both faces.
void disc(Part *m, Vec3 c, double radius, int sides, Uv uv);

// A torus about the x axis through c: tube centre at `rim`, tube radius r.
void torus(Part *m, Vec3 c, double rim, double r, int around, int sides, Uv uv);

// ---- textures (geometry.cpp) ------------------------------------------------------------------

// Fills the texture rectangle (u right, v up) with a painter of (x, y)
// inside it.
void fill(Picture *pic, Uv uv, const std::function<Rgb(int, int)> &paint);

// A grain value in -4..4, constant over blocks of 4 x 4 pixels (finer grain
// would only cost bytes at these sizes).
int grain(int x, int y, int seed);

// ---- the catalogue (geometry.cpp) ----------------------------------------------------------------

// The member name of a catalogue file name ("@x" -> "x").
std::string member(const char *file);

// The maker part of a part or texture name: the prefix before '_' or '.'.
std::string prefix_of(const std::string &name, const char *suffix);

// True when `s` ends with `suffix`.
bool ends_with(const std::string &s, const char *suffix);

// Every distinct file the catalogue names (member names), by the role it is
// first named in (BIKE_FILE_*).
std::map<std::string, int> catalogue_files();

// The rig of the catalogue model all parts are built for; false when it is
// missing.
bool catalogue_rig(Rig *rig);
