// The bike group: every part file the bike catalogue names. Collision shapes
// (".shp") of the frame, forks, swingarm, rider and wheels; the part models
// (".zm") of the frame, forks, swingarm, number plates, wheels, helmet and
// the skinned rider; and their textures, one bike texture per maker colour
// with its number-plate colours in a PNG text chunk.
//
// Everything is placed in the body's own frame: the catalogue's rest
// positions of the bodies (all models share them) are subtracted from points
// given in bike coordinates (feet, x right, y up, z back, the ground near
// y = 0 under the rest pose). The shapes keep clear of the ground while the
// bike rides upright: the lowest spheres (engine, fork feet, swingarm) sit
// more than a foot up and the widest (pegs, bar ends) only touch beyond
// about 60 degrees of lean.
//
// The part models of one maker share their geometry; each is stored as a
// gzip member (".zm.gz", found by its plain name) so that twenty sets stay
// small. Integer and fixed-decimal text only, so every run writes the same
// bytes.
#include "datagen.h"
#include "lib/mesh.h"
#include "lib/noise.h"
#include "lib/picture.h"
#include "lib/text.h"
#include "lib/vec.h"

#include "sim/bike.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

Vec3 vec(const float *p) { return {p[0], p[1], p[2]}; }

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

Rig make_rig(const BikeModel &m)
{
    Rig r;
    r.frame = vec(m.frame_pos);
    r.fork_upper = vec(m.fork_upper_pos);
    r.fork_lower = vec(m.fork_lower_pos);
    r.swingarm = vec(m.swingarm_pos);
    r.rider = vec(m.rider_pos);
    r.front_wheel = vec(m.front_wheel_pos);
    r.rear_wheel = vec(m.rear_wheel_pos);
    r.pivot = vec(m.swingarm_pivot);
    r.steer = unit(r.fork_upper - r.fork_lower);
    r.leg_x = m.fork_leg_spacing / 2;
    r.front_rim = m.front_rim_radius;
    r.front_tube = m.front_tube_radius;
    r.rear_rim = m.rear_rim_radius;
    r.rear_tube = m.rear_tube_radius;
    r.shoulder[0] = vec(m.shoulder_left);
    r.shoulder[1] = vec(m.shoulder_right);
    r.hip[0] = vec(m.hip_left);
    r.hip[1] = vec(m.hip_right);
    r.head = vec(m.head_point);
    r.upper_arm = m.upper_arm;
    r.forearm = m.forearm;
    r.thigh = m.thigh;
    r.shin = m.shin;
    return r;
}

// ---- collision shapes ------------------------------------------------------------------

struct Material {
    double friction, spring, damping;
};

// Plastic and metal on dirt slide; the rider's gear grips a little more and
// is softer; the tyre tread is the same as a tyre against a shape.
constexpr Material kBikeParts{0.5, 15000, 600};
constexpr Material kRiderGear{0.9, 6000, 400};
constexpr Material kTread{1.0, 25000, 2500};

struct ShapeText {
    Vec3 origin;  // the body's rest position, bike coordinates
    Material material;
    std::vector<std::string> lines;

    // A sphere at bike-coordinate centre c.
    void add(Vec3 c, double radius) { add_relative(c - origin, radius); }
    void add_pair(Vec3 c, double radius)
    {
        add(c, radius);
        add(mirror_x(c), radius);
    }
    void add_relative(Vec3 p, double radius)
    {
        lines.push_back(num(p.x, 4) + " " + num(p.y, 4) + " " + num(p.z, 4) + " " + num(radius, 4) + " " +
                        num(material.friction) + " " + num(material.spring) + " " + num(material.damping) + "\n");
    }
    std::string text() const
    {
        std::string s = std::to_string(lines.size()) + "\n";
        for (const std::string &l : lines)
            s += l;
        return s;
    }
};

std::string frame_shape(const Rig &r)
{
    ShapeText s{r.frame, kBikeParts, {}};
    s.add({0, 1.62, 3.45}, 0.5);     // crankcases
    s.add({0, 1.62, 2.85}, 0.42);    // front of the engine, frame cradle
    s.add({0, 2.4, 2.55}, 0.45);     // down tube and radiators
    s.add({0, 3.0, 3.05}, 0.42);     // tank
    s.add_pair({0.3, 2.75, 2.6}, 0.3);  // radiator shrouds
    s.add({0, 3.2, 3.9}, 0.35);      // seat
    s.add({0, 3.2, 4.8}, 0.35);
    s.add_pair({0.25, 2.95, 4.6}, 0.3); // side panels
    s.add({0, 3.3, 5.9}, 0.3);       // rear fender
    s.add_pair({0.62, 1.45, 4.18}, 0.14);  // foot pegs
    s.add({0.42, 3.0, 5.2}, 0.2);    // silencer
    return s.text();
}

std::string fork_upper_shape(const Rig &r)
{
    ShapeText s{r.fork_upper, kBikeParts, {}};
    s.add_pair({1.1, 4.04, 2.91}, 0.18);  // bar ends
    s.add({0, 3.78, 2.62}, 0.25);         // bar clamp
    s.add({0, 3.3, 2.3}, 0.3);            // top clamp
    s.add({0, 3.2, 1.95}, 0.3);           // number plate
    s.add({0, 2.45, 1.45}, 0.25);         // front fender
    s.add({0, 2.4, 0.9}, 0.2);
    s.add_pair(r.leg(2.0, r.leg_x), 0.15);  // outer fork tubes
    return s.text();
}

std::string fork_lower_shape(const Rig &r)
{
    ShapeText s{r.fork_lower, kBikeParts, {}};
    s.add_pair(r.leg(0.03, r.leg_x), 0.14);  // fork feet at the axle
    s.add_pair(r.leg(0.7, r.leg_x), 0.12);   // inner tubes
    return s.text();
}

std::string swingarm_shape(const Rig &r)
{
    ShapeText s{r.swingarm, kBikeParts, {}};
    Vec3 arm = r.rear_wheel - r.pivot;
    for (double t : {0.2, 0.55, 0.9})
        s.add_pair(Vec3{r.leg_x, r.pivot.y, r.pivot.z} + Vec3{0, arm.y, arm.z} * t, 0.13);
    s.add({0, 1.32, 4.5}, 0.14);  // linkage under the pivot
    return s.text();
}

// Rider-body relative: head, chest, belly, seat, elbows, knees and shins.
std::string rider_shape(const Rig &r)
{
    ShapeText s{r.rider, kRiderGear, {}};
    s.add_relative(r.head, 0.45);
    s.add_relative({0, 0.42, -0.5}, 0.55);
    s.add_relative({0, -0.05, 0.1}, 0.5);
    s.add_relative({0, -0.5, 0.6}, 0.45);
    for (double side : {-1.0, 1.0}) {
        s.add_relative({0.95 * side, 0.15, -0.8}, 0.22);
        s.add_relative({0.4 * side, -1.42, -0.33}, 0.28);
        s.add_relative({0.49 * side, -2.26, -0.13}, 0.22);
    }
    return s.text();
}

// The tyre's carcass: a ring of spheres about the axle (x) on the tube's
// centre line, smaller than the tube so that the ring stays off the ground
// the tread is pressed into.
std::string wheel_shape(double rim)
{
    ShapeText s{{0, 0, 0}, kTread, {}};
    const int n = 16;
    for (int k = 0; k < n; k++) {
        double a = 2 * 3.14159265358979323846 * k / n;
        s.add_relative({0, rim * std::cos(a), rim * std::sin(a)}, 0.16);
    }
    return s.text();
}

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

// Bike and rider models are written with trimmed decimals: three in the part
// headers, two in the vertices.
std::string write_model(const std::vector<const Part *> &parts, bool skinned)
{
    std::vector<MeshPart> meshes;
    for (const Part *p : parts)
        meshes.push_back(p->mesh(skinned));
    std::vector<const MeshPart *> list;
    for (const MeshPart &m : meshes)
        list.push_back(&m);
    return mesh_model_text(list, skinned ? "rider" : nullptr, 3, 2, true);
}

std::string model_text(const std::vector<const Part *> &parts)
{
    return write_model(parts, false);
}

std::string skinned_model_text(const std::vector<const Part *> &parts)
{
    return write_model(parts, true);
}

// A box with rounded shading: eight shared corners whose normals point out
// diagonally. Axes a0..a2 (unit, right-handed), half sizes h.
void soft_box(Part *m, Vec3 c, Vec3 a0, Vec3 a1, Vec3 a2, Vec3 h, Uv uv)
{
    int idx[8];
    for (int i = 0; i < 8; i++) {
        double s0 = i & 1 ? 1 : -1, s1 = i & 2 ? 1 : -1, s2 = i & 4 ? 1 : -1;
        Vec3 p = c + a0 * (s0 * h.x) + a1 * (s1 * h.y) + a2 * (s2 * h.z);
        Vec3 n = a0 * s0 + a1 * s1 + a2 * s2;
        double fu = (s0 > 0 ? 0.5 : 0) + (s2 > 0 ? 0.5 : 0);
        idx[i] = m->vertex(p, n, uv.u(fu), uv.v(s1 > 0 ? 1 : 0));
    }
    const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (const auto &f : faces) {
        // The face normal decides the winding, not the diagonal corner normals.
        Vec3 centre{0, 0, 0};
        for (int k : f)
            centre = centre + m->vertices[idx[k]].p;
        Vec3 out = centre * 0.25 - (c - m->origin);
        const Vertex &a = m->vertices[idx[f[0]]], &b = m->vertices[idx[f[1]]], &d = m->vertices[idx[f[2]]];
        bool flip = dot(cross(b.p - a.p, d.p - a.p), out) < 0;
        if (flip) {
            m->triangles.push_back({idx[f[0]], idx[f[2]], idx[f[1]]});
            m->triangles.push_back({idx[f[0]], idx[f[3]], idx[f[2]]});
        } else {
            m->triangles.push_back({idx[f[0]], idx[f[1]], idx[f[2]]});
            m->triangles.push_back({idx[f[0]], idx[f[2]], idx[f[3]]});
        }
    }
}

// An axis-aligned soft box from corner lo to corner hi.
void box(Part *m, Vec3 lo, Vec3 hi, Uv uv)
{
    soft_box(m, (lo + hi) * 0.5, X, Y, Z, (hi - lo) * 0.5, uv);
}

// A box along the segment a..b (its long axis), `width` across (in x
// unless the segment runs along x) and `height` across the other way.
void beam(Part *m, Vec3 a, Vec3 b, double width, double height, Uv uv)
{
    Vec3 along = unit(b - a);
    Vec3 c = cross(along, X);
    Vec3 up = length(c) > 1e-6 ? unit(c) : Y;
    soft_box(m, (a + b) * 0.5, cross(up, along), up, along, {width / 2, height / 2, length(b - a) / 2}, uv);
}

// Two unit vectors across the direction d.
void across(Vec3 d, Vec3 *e1, Vec3 *e2)
{
    Vec3 helper = std::fabs(d.x) < 0.9 ? X : Y;
    *e1 = unit(cross(d, helper));
    *e2 = cross(d, *e1);
}

// A round tube from a to b with smooth sides; caps close the ends when asked.
void tube(Part *m, Vec3 a, Vec3 b, double radius, int sides, Uv uv, bool caps = false)
{
    Vec3 d = unit(b - a), e1, e2;
    across(d, &e1, &e2);
    // No seam: the texture runs across the region and back, which the
    // plain regions of the part textures do not show.
    std::vector<int> ring0, ring1;
    for (int k = 0; k < sides; k++) {
        double t = 2 * 3.14159265358979323846 * k / sides;
        Vec3 n = e1 * std::cos(t) + e2 * std::sin(t);
        double fu = k * 2 < sides ? 2.0 * k / sides : 2.0 - 2.0 * k / sides;
        ring0.push_back(m->vertex(a + n * radius, n, uv.u(fu), uv.v(0)));
        ring1.push_back(m->vertex(b + n * radius, n, uv.u(fu), uv.v(1)));
    }
    for (int k = 0; k < sides; k++)
        m->quad(ring0[k], ring0[(k + 1) % sides], ring1[(k + 1) % sides], ring1[k]);
    if (!caps)
        return;
    for (int end = 0; end < 2; end++) {
        Vec3 c = end ? b : a, n = end ? d : d * -1.0;
        std::vector<int> rim;
        for (int k = 0; k < sides; k++) {
            double t = 2 * 3.14159265358979323846 * k / sides;
            Vec3 q = e1 * std::cos(t) + e2 * std::sin(t);
            rim.push_back(m->vertex(c + q * radius, n, uv.u(0.5 + 0.5 * std::cos(t)), uv.v(0.5 + 0.5 * std::sin(t))));
        }
        for (int k = 1; k + 1 < sides; k++)
            m->triangle(rim[0], rim[k], rim[k + 1]);
    }
}

// A flat quad a, b, c, d with texture corners (u0, v0)..(u1, v1), seen from
// the side of `normal`.
void flat_quad(Part *m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal, Uv uv)
{
    int i0 = m->vertex(a, normal, uv.u0, uv.v0), i1 = m->vertex(b, normal, uv.u1, uv.v0);
    int i2 = m->vertex(c, normal, uv.u1, uv.v1), i3 = m->vertex(d, normal, uv.u0, uv.v1);
    m->quad(i0, i1, i2, i3);
}

// A flat round disc in the plane x = c.x, both faces.
void disc(Part *m, Vec3 c, double radius, int sides, Uv uv)
{
    for (double face : {-1.0, 1.0}) {
        Vec3 n = X * face;
        int centre = m->vertex(c, n, uv.u(0.5), uv.v(0.5));
        std::vector<int> rim;
        for (int k = 0; k < sides; k++) {
            double t = 2 * 3.14159265358979323846 * k / sides;
            rim.push_back(m->vertex(c + Vec3{0, std::cos(t), std::sin(t)} * radius, n, uv.u(0.5 + 0.5 * std::cos(t)),
                                    uv.v(0.5 + 0.5 * std::sin(t))));
        }
        for (int k = 0; k < sides; k++)
            m->triangle(centre, rim[k], rim[(k + 1) % sides]);
    }
}

// A torus about the x axis through c: tube centre at `rim`, tube radius r.
void torus(Part *m, Vec3 c, double rim, double r, int around, int sides, Uv uv)
{
    std::vector<std::vector<int>> grid(around + 1);
    for (int i = 0; i <= around; i++) {
        double a = 2 * 3.14159265358979323846 * (i % around) / around;
        Vec3 radial{0, std::cos(a), std::sin(a)};
        for (int k = 0; k <= sides; k++) {
            double t = 2 * 3.14159265358979323846 * (k % sides) / sides;
            Vec3 n = radial * std::cos(t) + X * std::sin(t);
            // The tread repeats four times round the wheel.
            grid[i].push_back(m->vertex(c + radial * rim + n * r, n, uv.u((double)k / sides),
                                        uv.v(std::fmod(4.0 * i / around, 1.0001))));
        }
    }
    for (int i = 0; i < around; i++)
        for (int k = 0; k < sides; k++)
            m->quad(grid[i][k], grid[i][k + 1], grid[i + 1][k + 1], grid[i + 1][k]);
}

// ---- the bike's part models --------------------------------------------------------------

// How a maker's engines breathe out: the four-strokes' header and silencer,
// the two-strokes' expansion chamber.
enum class Engine { FourStroke, TwoStroke };

std::string frame_model(const Rig &r, Engine engine)
{
    Part paint, frame, motor, dark, metal;
    paint.origin = frame.origin = motor.origin = dark.origin = metal.origin = r.frame;
    paint.shininess = 40;
    paint.specular = 0.5;
    frame.shininess = 32;
    motor.shininess = 12;
    motor.specular = 0.2;
    dark.shininess = 4;
    dark.specular = 0.05;
    metal.shininess = 80;
    metal.specular = 0.8;

    box(&paint, {-0.32, 2.85, 2.7}, {0.32, 3.3, 3.6}, kUvPaint);     // tank
    box(&paint, {-0.45, 2.4, 2.35}, {0.45, 3.15, 3.05}, kUvPaint);   // radiator shrouds
    box(&paint, {-0.42, 2.7, 4.2}, {0.42, 3.22, 5.1}, kUvPaint);     // side panels
    beam(&paint, {0, 3.32, 5.05}, {0, 3.5, 6.75}, 0.6, 0.1, kUvPaint); // rear fender
    box(&dark, {-0.3, 3.2, 3.3}, {0.3, 3.5, 5.3}, kUvDark);          // seat

    Vec3 head = r.fork_upper;
    tube(&frame, head - r.steer * 0.35, head + r.steer * 0.35, 0.13, 5, kUvFrame);  // head tube
    for (double side : {-1.0, 1.0}) {
        tube(&frame, head + r.steer * 0.2, {0.27 * side, 3.0, 4.3}, 0.08, 4, kUvFrame);   // spars
        tube(&frame, {0.22 * side, 1.18, 2.8}, {0.25 * side, 1.2, 4.05}, 0.07, 4, kUvFrame);  // cradle
        tube(&frame, {0.28 * side, 1.3, 4.1}, {0.28 * side, 3.02, 4.3}, 0.09, 4, kUvFrame);   // pivot plates
        tube(&frame, {0.25 * side, 3.05, 4.3}, {0.2 * side, 3.25, 5.7}, 0.05, 4, kUvFrame);   // subframe
    }
    tube(&frame, head - r.steer * 0.2, {0, 1.25, 2.75}, 0.09, 4, kUvFrame);                // down tube

    box(&motor, {-0.3, 1.15, 2.75}, {0.3, 2.1, 4.05}, kUvEngine);      // crankcases and gearbox
    box(&motor, {-0.25, 2.1, 2.65}, {0.25, 2.62, 3.3}, kUvEngine);     // cylinder
    tube(&metal, {0, 3.0, 4.05}, {0, 2.05, 4.3}, 0.12, 5, kUvAccent);  // shock

    if (engine == Engine::FourStroke) {
        tube(&metal, {0.12, 2.4, 2.62}, {0.35, 2.3, 3.9}, 0.07, 4, kUvMetal);
        tube(&metal, {0.35, 2.3, 3.9}, {0.4, 2.78, 4.25}, 0.07, 4, kUvMetal);
        tube(&metal, {0.41, 2.8, 4.2}, {0.43, 3.15, 5.9}, 0.17, 6, kUvMetal, true);  // silencer
    } else {
        tube(&metal, {0, 2.35, 2.55}, {0.28, 1.6, 2.7}, 0.1, 5, kUvMetal);
        tube(&metal, {0.3, 1.58, 2.7}, {0.38, 2.25, 3.95}, 0.18, 6, kUvMetal, true);  // chamber
        tube(&metal, {0.38, 2.25, 3.95}, {0.4, 2.8, 4.3}, 0.07, 4, kUvMetal);
        tube(&metal, {0.41, 2.82, 4.3}, {0.43, 3.12, 5.6}, 0.14, 6, kUvMetal, true);  // silencer
    }
    return model_text({&paint, &frame, &motor, &dark, &metal});
}

std::string fork_upper_model(const Rig &r)
{
    Part metal, paint, dark;
    metal.origin = paint.origin = dark.origin = r.fork_upper;
    metal.shininess = 64;
    metal.specular = 0.7;
    paint.shininess = 40;
    paint.specular = 0.5;
    dark.shininess = 4;
    dark.specular = 0.05;

    box(&metal, {-0.55, 3.21, 2.13}, {0.55, 3.33, 2.43}, kUvFrame);  // top clamp
    box(&metal, {-0.55, 2.49, 1.78}, {0.55, 2.63, 2.06}, kUvFrame);  // bottom clamp
    for (double side : {-1.0, 1.0}) {
        tube(&metal, r.leg(1.14, r.leg_x * side), r.leg(2.56, r.leg_x * side), 0.1, 6, kUvFrame);
        tube(&metal, {0.12 * side, 3.32, 2.38}, {0.12 * side, 3.75, 2.62}, 0.05, 3, kUvMetal);   // risers
        tube(&metal, {0.45 * side, 3.75, 2.62}, {0.85 * side, 3.95, 2.83}, 0.045, 4, kUvMetal);  // bends
        tube(&dark, {0.85 * side, 3.95, 2.83}, {1.2 * side, 4.07, 2.93}, 0.07, 4, kUvDark);      // grips
    }
    tube(&metal, {-0.45, 3.75, 2.62}, {0.45, 3.75, 2.62}, 0.045, 4, kUvMetal);
    box(&paint, {-0.28, 2.41, 0.75}, {0.28, 2.49, 2.0}, kUvPaint);  // front fender
    return model_text({&metal, &paint, &dark});
}

std::string fork_lower_model(const Rig &r)
{
    Part chrome, metal;
    chrome.origin = metal.origin = r.fork_lower;
    chrome.shininess = 96;
    chrome.specular = 0.9;
    metal.shininess = 32;
    metal.specular = 0.4;
    for (double side : {-1.0, 1.0}) {
        tube(&chrome, r.leg(0.15, r.leg_x * side), r.leg(1.5, r.leg_x * side), 0.075, 5, kUvMetal);
        Vec3 foot = r.leg(0.0, r.leg_x * side);
        soft_box(&metal, foot + r.steer * 0.05, X, r.steer, cross(X, r.steer), {0.09, 0.2, 0.12}, kUvEngine);
    }
    tube(&metal, {-0.5, r.front_wheel.y, r.front_wheel.z}, {0.5, r.front_wheel.y, r.front_wheel.z}, 0.04, 4,
         kUvMetal);
    return model_text({&chrome, &metal});
}

std::string swingarm_model(const Rig &r)
{
    Part metal;
    metal.origin = r.swingarm;
    metal.shininess = 48;
    metal.specular = 0.6;
    Vec3 arm = r.rear_wheel - r.pivot;
    Vec3 along = unit(arm);
    for (double side : {-1.0, 1.0}) {
        Vec3 offset{r.leg_x * side, 0, 0};
        beam(&metal, r.pivot + offset + along * 0.1, r.rear_wheel + offset + along * 0.2, 0.12, 0.22, kUvFrame);
    }
    beam(&metal, r.pivot + along * 0.3 + Vec3{-r.leg_x, 0, 0}, r.pivot + along * 0.3 + Vec3{r.leg_x, 0, 0},
         0.16, 0.16, kUvFrame);  // cross brace
    tube(&metal, r.pivot + Vec3{-0.5, 0, 0}, r.pivot + Vec3{0.5, 0, 0}, 0.06, 4, kUvMetal);
    box(&metal, {-0.12, 1.18, 4.3}, {0.12, 1.46, 4.7}, kUvEngine);  // linkage
    return model_text({&metal});
}

// Number plates carry the number-plate texture over the whole quad. The
// plate's one-pixel frame is transparent; just inside it is background.
constexpr Uv kUvPlate{0, 0, 1, 1};
constexpr Uv kUvPlateBack{0.03, 0.03, 0.03, 0.03};

Part plate_part()
{
    Part p;
    p.shininess = 16;
    p.specular = 0.2;
    return p;
}

std::string side_plates_model(const Rig &r)
{
    Part p = plate_part();
    p.origin = r.frame;
    const double x = 0.445, y0 = 2.72, y1 = 3.2, z0 = 4.25, z1 = 5.05;
    // Read from outside: on the left the text runs backwards (+z), on the
    // right forwards.
    flat_quad(&p, {-x, y0, z0}, {-x, y0, z1}, {-x, y1, z1}, {-x, y1, z0}, {-1, 0, 0}, kUvPlate);
    flat_quad(&p, {x, y0, z1}, {x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {1, 0, 0}, kUvPlate);
    return model_text({&p});
}

std::string front_plate_model(const Rig &r)
{
    Part p = plate_part();
    p.origin = r.fork_upper;
    Vec3 c{0, 3.25, 2.02};
    Vec3 w = X * 0.45, h = r.steer * 0.42;
    Vec3 front = unit(cross(r.steer, X));  // forward and up, away from the rider
    flat_quad(&p, c - w - h, c + w - h, c + w + h, c - w + h, front, kUvPlate);
    flat_quad(&p, c + w - h, c - w - h, c - w + h, c + w + h, front * -1.0, kUvPlateBack);
    return model_text({&p});
}

// The wheels carry the tread, rim, hub and spokes; the front has a big
// brake disc on the left, the rear a sprocket on the left and a disc on the
// right.
std::string wheel_model(double rim, double tube_r, bool front)
{
    Part tyre, metal, hub;
    tyre.shininess = 4;
    tyre.specular = 0.05;
    metal.shininess = 80;
    metal.specular = 0.8;
    hub.shininess = 32;
    hub.specular = 0.4;
    torus(&tyre, {0, 0, 0}, rim, tube_r, 16, 6, kUvPaint);
    const double rim_r = rim - tube_r * 0.9;
    tube(&metal, {-0.12, 0, 0}, {0.12, 0, 0}, rim_r, 16, kUvFrame);  // rim band
    tube(&hub, {-0.22, 0, 0}, {0.22, 0, 0}, 0.11, 6, kUvEngine, true);
    for (int k = 0; k < 8; k++) {  // spokes, crossed between the two hub flanges
        double a = 2 * 3.14159265358979323846 * k / 8;
        Vec3 out{0, std::cos(a), std::sin(a)};
        double side = k % 2 ? 0.18 : -0.18;
        tube(&metal, Vec3{side, 0, 0} + out * 0.1, Vec3{side * 0.4, 0, 0} + out * (rim_r - 0.02), 0.012, 3, kUvMetal);
    }
    if (front) {
        disc(&metal, {-0.26, 0, 0}, 0.43, 12, kUvMetal);
    } else {
        disc(&hub, {-0.24, 0, 0}, 0.36, 12, kUvEngine);  // sprocket
        disc(&metal, {0.25, 0, 0}, 0.3, 12, kUvMetal);
    }
    return model_text({&tyre, &metal, &hub});
}

// The helmet round the head point, looking along -z: shell, chin bar,
// goggles and peak.
std::string head_model()
{
    Part shell, visor;
    shell.shininess = 64;
    shell.specular = 0.7;
    visor.shininess = 96;
    visor.specular = 0.9;
    const int around = 10, rows = 6;
    const double r = 0.42;
    std::vector<std::vector<int>> grid(rows + 1);
    for (int j = 0; j <= rows; j++) {
        double lat = 3.14159265358979323846 * j / rows;  // 0 at the top
        for (int i = 0; i <= around; i++) {
            double lon = 2 * 3.14159265358979323846 * (i % around) / around;
            Vec3 n{std::sin(lat) * std::sin(lon), std::cos(lat), std::sin(lat) * std::cos(lon)};
            grid[j].push_back(shell.vertex(n * r, n, kUvPaint.u((double)i / around), kUvPaint.v(1.0 - (double)j / rows)));
        }
    }
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < around; i++)
            shell.quad(grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]);
    box(&shell, {-0.25, -0.42, -0.5}, {0.25, -0.18, -0.2}, kUvPaint);  // chin bar
    beam(&shell, {0, 0.3, -0.3}, {0, 0.22, -0.68}, 0.5, 0.04, kUvPaint); // peak
    box(&visor, {-0.3, -0.08, -0.47}, {0.3, 0.13, -0.3}, kUvEngine);    // goggles
    return model_text({&shell, &visor});
}

// ---- the rider -----------------------------------------------------------------------------

// The rider model is skinned with the nine bones of the rider drawing: 0 left
// forearm (at the elbow), 1 right forearm, 2 left upper arm (at the shoulder),
// 3 right upper arm, 4 left shin (at the knee), 5 right shin, 6 left thigh (at
// the hip), 7 right thigh, 8 torso (at the hip centre). Its rest pose has
// every bone's rotation the identity: the spine straight up, the arms out
// sideways, the legs straight down, so the rest origins are
//   hip centre (0, 0, 0); hips (-+hip.x, 0, 0); knees (-+hip.x, -thigh, 0);
//   shoulders (-+shoulder.x, S, 0); elbows (-+(shoulder.x + upper_arm), S, 0)
// with S the spine length from the hip centre to the shoulder line.
struct Skeleton {
    double hip_x, shoulder_x, spine, upper_arm, forearm, thigh, shin;
};

Skeleton make_skeleton(const Rig &r)
{
    Vec3 p1{0, r.shoulder[0].y, r.shoulder[0].z}, p2{0, r.hip[0].y, r.hip[0].z};
    return {std::fabs(r.hip[0].x), std::fabs(r.shoulder[0].x), length(p1 - p2), r.upper_arm, r.forearm, r.thigh,
            r.shin};
}

Weights bone(int b)
{
    Weights w{};
    w[b] = 1;
    return w;
}

Weights blend(int a, int b)
{
    Weights w{};
    w[a] = 0.5;
    w[b] = 0.5;
    return w;
}

// The arms, hands, legs and boots and, with `torso`, the chest, neck and
// hips.
void rider_parts(const Skeleton &k, Part *jersey, Part *pants, Part *boots, Part *gloves, bool torso)
{
    const double eps = 1e-6;
    for (double side : {-1.0, 1.0}) {
        const int left = side < 0 ? 1 : 0;
        const int forearm_bone = left ? 0 : 1, upper_bone = left ? 2 : 3;
        const int shin_bone = left ? 4 : 5, thigh_bone = left ? 6 : 7;
        const double s = k.shoulder_x, e = s + k.upper_arm, w = e + k.forearm;
        // Each segment takes its bone; the vertices at a joint share both.
        jersey->weights = [=](Vec3 p) {
            double x = std::fabs(p.x);
            if (x > e - eps && x < e + eps)
                return blend(upper_bone, forearm_bone);
            return x < e ? bone(upper_bone) : bone(forearm_bone);
        };
        tube(jersey, {side * (s - 0.06), k.spine, 0}, {side * e, k.spine, 0}, 0.16, 5, kUvPaint);
        tube(jersey, {side * e, k.spine, 0}, {side * (w - 0.14), k.spine, 0}, 0.13, 5, kUvPaint);
        gloves->weights = [=](Vec3) { return bone(forearm_bone); };
        box(gloves, {side > 0 ? w - 0.16 : -(w + 0.12), k.spine - 0.11, -0.09},
            {side > 0 ? w + 0.12 : -(w - 0.16), k.spine + 0.11, 0.09}, kUvDark);

        const double knee = -k.thigh, ankle = -(k.thigh + k.shin);
        pants->weights = [=](Vec3 p) {
            if (p.y > knee - eps && p.y < knee + eps)
                return blend(thigh_bone, shin_bone);
            return p.y > knee ? bone(thigh_bone) : bone(shin_bone);
        };
        tube(pants, {side * k.hip_x, 0.1, 0}, {side * k.hip_x, knee, 0}, 0.21, 6, kUvFrame);
        boots->weights = [=](Vec3) { return bone(shin_bone); };
        tube(boots, {side * k.hip_x, knee, 0}, {side * k.hip_x, ankle + 0.35, 0}, 0.18, 6, kUvEngine);
        box(boots, {side * k.hip_x - 0.16, ankle - 0.05, -0.45}, {side * k.hip_x + 0.16, ankle + 0.4, 0.2},
            kUvEngine);
    }
    if (!torso)
        return;
    jersey->weights = [](Vec3) { return bone(8); };
    box(jersey, {-0.6, 0.1, -0.34}, {0.6, k.spine + 0.2, 0.34}, kUvPaint);  // chest and back
    box(jersey, {-0.17, k.spine + 0.15, -0.17}, {0.17, k.spine + 0.4, 0.17}, kUvPaint);  // neck
    pants->weights = [](Vec3) { return bone(8); };
    box(pants, {-0.48, -0.25, -0.32}, {0.48, 0.35, 0.32}, kUvFrame);  // hips
}

std::string rider_body_model(const Skeleton &k, bool first_person)
{
    Part jersey, pants, boots, gloves;
    jersey.shininess = pants.shininess = 8;
    jersey.specular = pants.specular = 0.1;
    boots.shininess = 24;
    boots.specular = 0.4;
    gloves.shininess = 4;
    gloves.specular = 0.05;
    rider_parts(k, &jersey, &pants, &boots, &gloves, !first_person);
    return skinned_model_text({&jersey, &pants, &boots, &gloves});
}

// The number on the rider's back, on the torso bone.
std::string rider_plate_model(const Skeleton &k)
{
    Part p = plate_part();
    p.weights = [](Vec3) { return bone(8); };
    const double z = 0.35, y0 = k.spine - 0.95, y1 = k.spine - 0.2;
    flat_quad(&p, {-0.4, y0, z}, {0.4, y0, z}, {0.4, y1, z}, {-0.4, y1, z}, {0, 0, 1}, kUvPlate);
    return skinned_model_text({&p});
}

// ---- textures --------------------------------------------------------------------------------

// Fills the texture rectangle (u right, v up) with a painter of (x, y)
// inside it.
void fill(Picture *pic, Uv uv, const std::function<Rgb(int, int)> &paint)
{
    const int width = pic->width, height = pic->height;
    int x0 = (int)std::lround((uv.u0 - 0.04) * width), x1 = (int)std::lround((uv.u1 + 0.04) * width);
    int y0 = (int)std::lround((1 - uv.v1 - 0.04) * height), y1 = (int)std::lround((1 - uv.v0 + 0.04) * height);
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; x++)
            pic->set(x, y, paint(x - x0, y - y0));
}

// A grain value in -4..4, constant over blocks of 4 x 4 pixels (finer grain
// would only cost bytes at these sizes).
int grain(int x, int y, int seed)
{
    return noise_grain(x / 4, y / 4, seed, 4);
}

// The colours of one maker's bikes.
struct Livery {
    const char *prefix;  // the start of the part prefix
    Rgb plastic, frame, stripe;
    const char *plate;   // number-plate options
};

const Livery kLiveries[] = {
    {"ta", {30, 70, 200}, {70, 80, 110}, {240, 240, 245},
     "[numberbackground:0.1,0.25,0.75][numberforeground:1,1,1]"},
    {"ko", {70, 200, 40}, {40, 120, 30}, {20, 20, 20}, "[numberbackground:1,1,1][numberforeground:0,0,0]"},
    {"ri", {240, 210, 20}, {60, 60, 160}, {30, 40, 140}, "[numberbackground:1,0.85,0.1][numberforeground:0,0,0]"},
    {"ve", {210, 30, 30}, {200, 30, 30}, {245, 245, 245}, "[numberbackground:1,0,0][numberforeground:1,1,1]"},
    {"", {245, 120, 10}, {230, 100, 10}, {30, 30, 30}, "[numberbackground:1,1,1][numberforeground:0,0,0]"},
};

const Livery &livery_of(const std::string &prefix)
{
    for (const Livery &l : kLiveries)
        if (l.prefix[0] && prefix.compare(0, strlen(l.prefix), l.prefix) == 0)
            return l;
    return kLiveries[4];  // the makers whose names end in "nx"
}

// Twenty-one of these ship, one per maker and edition: small and flat, the
// detail is in the models' shading.
Picture bike_picture(const Livery &l, bool special)
{
    Picture pic(32, 32, 3);
    Rgb plastic = special ? Rgb{35, 35, 40} : l.plastic;
    Rgb stripe = special ? l.plastic : l.stripe;
    fill(&pic, kUvPaint, [&](int x, int y) { return (y + x / 2) % 8 < 2 ? stripe : plastic; });
    fill(&pic, kUvFrame, [&](int x, int) { return shade(l.frame, x % 4 == 0 ? 16 : 0); });
    fill(&pic, kUvEngine, [&](int, int y) { return shade({120, 122, 128}, y % 3 == 0 ? -30 : 0); });
    fill(&pic, kUvDark, [&](int, int) { return Rgb{28, 28, 30}; });
    fill(&pic, kUvMetal, [&](int, int y) { return shade({200, 202, 208}, (y % 3) * 8); });
    fill(&pic, kUvAccent, [&](int x, int) { return x % 2 ? stripe : plastic; });
    return pic;
}

Picture wheels_picture()
{
    Picture pic(64, 64, 3);
    fill(&pic, kUvPaint, [](int x, int y) {  // tread with knobs
        bool knob = (x / 3 + y / 3) % 2 == 0 && y % 6 < 4;
        return shade({26, 26, 28}, (knob ? 14 : 0) + grain(x, y, 7));
    });
    fill(&pic, kUvFrame, [](int x, int y) { return shade({170, 175, 185}, grain(x, y, 8) + (y % 6 < 2 ? 20 : 0)); });
    fill(&pic, kUvEngine, [](int x, int y) { return shade({50, 55, 70}, grain(x, y, 9)); });
    fill(&pic, kUvDark, [](int x, int y) { return shade({30, 30, 30}, grain(x, y, 10)); });
    fill(&pic, kUvMetal, [](int x, int y) { return shade({190, 190, 195}, grain(x, y, 11) + (x % 3) * 5); });
    fill(&pic, kUvAccent, [](int x, int y) { return shade({200, 160, 40}, grain(x, y, 12)); });
    return pic;
}

// The normal map of the wheels: the knobs of the tread stand out.
Picture wheels_normal_picture()
{
    Picture pic(32, 32, 3);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            pic.set(x, y, {128, 128, 255});
    fill(&pic, kUvPaint, [](int x, int y) {
        int cx = x % 3 - 1, cy = y % 3 - 1;
        bool knob = (x / 3 + y / 3) % 2 == 0;
        return knob ? Rgb{128 + cx * 40, 128 - cy * 40, 230} : Rgb{128, 128, 255};
    });
    return pic;
}

Picture helmet_picture()
{
    Picture pic(64, 64, 3);
    fill(&pic, kUvPaint, [](int x, int y) {
        bool stripe = std::abs(x - 14) < 3 || (y > 18 && y < 22);
        return shade(stripe ? Rgb{210, 30, 30} : Rgb{235, 235, 240}, grain(x, y, 13) / 2);
    });
    fill(&pic, kUvFrame, [](int x, int y) { return shade({235, 235, 240}, grain(x, y, 14)); });
    fill(&pic, kUvEngine, [](int x, int y) { return shade(y < 6 ? Rgb{20, 20, 24} : Rgb{60, 90, 140}, grain(x, y, 15)); });
    fill(&pic, kUvDark, [](int x, int y) { return shade({25, 25, 25}, grain(x, y, 16)); });
    fill(&pic, kUvMetal, [](int x, int y) { return shade({180, 180, 185}, grain(x, y, 17)); });
    fill(&pic, kUvAccent, [](int x, int y) { return shade({210, 30, 30}, grain(x, y, 18)); });
    return pic;
}

// The helmet's specular map: the shell shines, the goggle strap does not.
Picture helmet_specular_picture()
{
    Picture pic(32, 32, 3);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            pic.set(x, y, {60, 60, 60});
    fill(&pic, kUvPaint, [](int x, int y) { return shade({220, 220, 220}, grain(x, y, 19)); });
    fill(&pic, kUvEngine, [](int, int y) { return y < 3 ? Rgb{20, 20, 20} : Rgb{250, 250, 250}; });
    return pic;
}

Picture gear_picture()
{
    Picture pic(64, 64, 3);
    fill(&pic, kUvPaint, [](int x, int y) {  // jersey
        bool band = y % 10 < 2;
        return shade(band ? Rgb{30, 30, 35} : Rgb{230, 230, 235}, grain(x, y, 20));
    });
    fill(&pic, kUvFrame, [](int x, int y) { return shade({45, 50, 60}, grain(x, y, 21) + (x % 7 == 0 ? 10 : 0)); });
    fill(&pic, kUvEngine, [](int x, int y) { return shade(y > 20 ? Rgb{30, 30, 30} : Rgb{220, 220, 225}, grain(x, y, 22)); });
    fill(&pic, kUvDark, [](int x, int y) { return shade({35, 35, 38}, grain(x, y, 23)); });
    fill(&pic, kUvMetal, [](int x, int y) { return shade({150, 150, 155}, grain(x, y, 24)); });
    fill(&pic, kUvAccent, [](int x, int y) { return shade({210, 30, 30}, grain(x, y, 25)); });
    return pic;
}

// ---- members ------------------------------------------------------------------------------------

// The member name of a catalogue file name ("@x" -> "x").
std::string member(const char *file)
{
    return file[0] == '@' ? std::string(file + 1) : std::string(file);
}

// The maker part of a part or texture name: the prefix before '_' or '.'.
std::string prefix_of(const std::string &name, const char *suffix)
{
    return name.substr(0, name.size() - strlen(suffix));
}

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The engine of the models that name a frame model: the "450f" and "250f"
// classes are four-strokes.
Engine engine_of(const std::string &frame_member)
{
    for (int i = 0; g_bike_models[i]; i++)
        if (member(g_bike_models[i]->files[BIKE_FILE_FRAME_MODEL]) == frame_member)
            return ends_with(g_bike_models[i]->engine_class, "f") ? Engine::FourStroke : Engine::TwoStroke;
    return Engine::FourStroke;
}

}  // namespace

bool datagen_generate()
{
    const BikeModel *model = bike_model_find("ve250f(2009)");
    if (!model)
        return false;
    const Rig rig = make_rig(*model);
    const Skeleton skeleton = make_skeleton(rig);

    // Every distinct file the catalogue names, by its role.
    std::map<std::string, int> files;
    for (int i = 0; g_bike_models[i]; i++)
        for (int f = 0; f < BIKE_FILE_COUNT; f++)
            files.emplace(member(g_bike_models[i]->files[f]), f);

    bool ok = true;
    for (const auto &entry : files) {
        const std::string &name = entry.first;
        switch (entry.second) {
        case BIKE_FILE_FRAME_SHAPE: ok = datagen_add_member(name, frame_shape(rig)) && ok; break;
        case BIKE_FILE_FORK_UPPER_SHAPE: ok = datagen_add_member(name, fork_upper_shape(rig)) && ok; break;
        case BIKE_FILE_FORK_LOWER_SHAPE: ok = datagen_add_member(name, fork_lower_shape(rig)) && ok; break;
        case BIKE_FILE_SWINGARM_SHAPE: ok = datagen_add_member(name, swingarm_shape(rig)) && ok; break;
        case BIKE_FILE_RIDER_SHAPE: ok = datagen_add_member(name, rider_shape(rig)) && ok; break;
        case BIKE_FILE_FRONT_WHEEL_SHAPE: ok = datagen_add_member(name, wheel_shape(rig.front_rim)) && ok; break;
        case BIKE_FILE_REAR_WHEEL_SHAPE: ok = datagen_add_member(name, wheel_shape(rig.rear_rim)) && ok; break;
        case BIKE_FILE_FRAME_MODEL:
            ok = datagen_add_member_gzip(name, frame_model(rig, engine_of(name))) && ok;
            break;
        case BIKE_FILE_FORK_UPPER_MODEL: ok = datagen_add_member_gzip(name, fork_upper_model(rig)) && ok; break;
        case BIKE_FILE_FORK_LOWER_MODEL: ok = datagen_add_member_gzip(name, fork_lower_model(rig)) && ok; break;
        case BIKE_FILE_SWINGARM_MODEL: ok = datagen_add_member_gzip(name, swingarm_model(rig)) && ok; break;
        case BIKE_FILE_SIDE_PLATES_MODEL: ok = datagen_add_member_gzip(name, side_plates_model(rig)) && ok; break;
        case BIKE_FILE_FRONT_PLATE_MODEL: ok = datagen_add_member_gzip(name, front_plate_model(rig)) && ok; break;
        case BIKE_FILE_FRONT_WHEEL_MODEL:
            ok = datagen_add_member_gzip(name, wheel_model(rig.front_rim, rig.front_tube, true)) && ok;
            break;
        case BIKE_FILE_REAR_WHEEL_MODEL:
            ok = datagen_add_member_gzip(name, wheel_model(rig.rear_rim, rig.rear_tube, false)) && ok;
            break;
        case BIKE_FILE_HEAD_MODEL: ok = datagen_add_member_gzip(name, head_model()) && ok; break;
        case BIKE_FILE_BODY_MODEL: ok = datagen_add_member_gzip(name, rider_body_model(skeleton, false)) && ok; break;
        case BIKE_FILE_BODY_FP_MODEL: ok = datagen_add_member_gzip(name, rider_body_model(skeleton, true)) && ok; break;
        case BIKE_FILE_RIDER_PLATE_MODEL: ok = datagen_add_member_gzip(name, rider_plate_model(skeleton)) && ok; break;
        case BIKE_FILE_BIKE_TEXTURE: {
            std::string prefix = prefix_of(name, ".png");
            const Livery &l = livery_of(prefix);
            ok = picture_to_member(name.c_str(), bike_picture(l, ends_with(prefix, "_se")), l.plate) && ok;
            break;
        }
        case BIKE_FILE_WHEELS_TEXTURE: ok = picture_to_member(name.c_str(), wheels_picture(), "") && ok; break;
        case BIKE_FILE_HELMET_TEXTURE: ok = picture_to_member(name.c_str(), helmet_picture(), "") && ok; break;
        case BIKE_FILE_GEAR_TEXTURE: ok = picture_to_member(name.c_str(), gear_picture(), "") && ok; break;
        default: break;
        }
    }
    ok = picture_to_member("wheels_norm.png", wheels_normal_picture()) && ok;
    ok = picture_to_member("rider_head_spec.png", helmet_specular_picture()) && ok;
    return ok;
}
