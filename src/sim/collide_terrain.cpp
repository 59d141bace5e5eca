// Contacts of wheels, spheres and body shapes with the ground's triangle
// mesh, fed to the physics library as one-step soft contact joints.
#include <cmath>
#include "util/util.h"
#include <cstring>

#include "sim/bike.h"
#include "sim/bike_internal.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/shape.h"
#include "track/terrain.h"

namespace {

constexpr float kShapeSpring = 2500.0f;
constexpr float kShapeDamping = 250.0f;
constexpr float kMinSideNormal2 = 0.0009765625f;   // 2^-10
constexpr float kMinFrictionDir2 = 0.0009765625f;  // 2^-10

// A range of height cells [lo, hi] along one axis.
struct CellRange {
    int lo, hi;
};

// Cells i = floor((u - reach) / s) .. ceil((u + reach) / s) - 1. Beyond the
// field the border heights continue, so cells outside it are visited too;
// positions are kept within 2^20 cells (far beyond any field, exact in int)
// and a range is at most two field widths long, centred on the position. A
// non-finite position or reach gives an empty range.
CellRange cell_range(float u, float reach, float s, int samples)
{
    constexpr double kLimit = 1048576.0;
    double lo = std::floor((double)((u - reach) / s));
    double hi = std::ceil((double)((u + reach) / s)) - 1.0;
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo)
        return {0, -1};
    const double most = 2.0 * samples;
    if (hi - lo > most) {
        const double mid = std::floor((double)(u / s));
        lo = mid - samples;
        hi = mid + samples;
    }
    lo = lo < -kLimit ? -kLimit : (lo > kLimit ? kLimit : lo);
    hi = hi < -kLimit ? -kLimit : (hi > kLimit ? kLimit : hi);
    return {(int)lo, (int)hi};
}

inline float corner_height(const Terrain *t, int a, int b)
{
    const int last = t->samples - 1;
    a = a < 0 ? 0 : (a > last ? last : a);
    b = b < 0 ? 0 : (b > last ? last : b);
    return t->heights[(size_t)b * (size_t)t->samples + (size_t)a];
}

inline void corner(const Terrain *t, int a, int b, float out[3])
{
    out[0] = (float)a * t->spacing;
    out[1] = corner_height(t, a, b);
    out[2] = (float)b * t->spacing;
}

// Rounding allowance of the test below: a fixed part for the coordinates
// (float at a few thousand feet) and a part of the radius.
constexpr float kAboveMargin = 0.0625f;

// True when a sphere of `radius` round `centre` lies wholly above the
// ground: its lowest point, less a margin, clears the highest corner of
// every cell under it. Then no sphere inside it can touch any triangle the
// sphere tests would visit. False whenever that cannot be shown cheaply.
bool wholly_above_ground(const Terrain *t, const float centre[3], float radius)
{
    const float reach = radius + kAboveMargin + radius * 0.0009765625f;
    if (!std::isfinite(reach) || !std::isfinite(centre[0]) || !std::isfinite(centre[1]) ||
        !std::isfinite(centre[2]))
        return false;
    const CellRange ci = cell_range(centre[0], reach, t->spacing, t->samples);
    const CellRange cj = cell_range(centre[2], reach, t->spacing, t->samples);
    if (ci.hi < ci.lo || cj.hi < cj.lo || ci.hi - ci.lo > 8 || cj.hi - cj.lo > 8)
        return false;
    const double lowest = (double)centre[1] - reach;
    for (int j = cj.lo; j <= cj.hi + 1; j++)
        for (int i = ci.lo; i <= ci.hi + 1; i++)
            if (!(corner_height(t, i, j) < lowest))
                return false;
    return true;
}

// The two triangles of cell (i, j); the diagonal alternates with the parity
// as in the height query, and both normals point up.
void cell_triangles(const Terrain *t, int i, int j, GeomTriangle tri[2])
{
    const int f = ((i ^ j) & 1) == 0 ? 1 : 0;
    corner(t, i, j, tri[0].v[0]);
    corner(t, i, j + 1, tri[0].v[1]);
    corner(t, i + 1, j + f, tri[0].v[2]);
    corner(t, i + 1, j + 1, tri[1].v[0]);
    corner(t, i + 1, j, tri[1].v[1]);
    corner(t, i, j + 1 - f, tri[1].v[2]);
}

void face_normal(const GeomTriangle &tri, float out[3])
{
    const double e1[3] = {(double)tri.v[1][0] - tri.v[0][0], (double)tri.v[1][1] - tri.v[0][1],
                          (double)tri.v[1][2] - tri.v[0][2]};
    const double e2[3] = {(double)tri.v[2][0] - tri.v[0][0], (double)tri.v[2][1] - tri.v[0][1],
                          (double)tri.v[2][2] - tri.v[0][2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(l > 0) || !std::isfinite(l)) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
        return;
    }
    for (int k = 0; k < 3; k++)
        out[k] = (float)(n[k] / l);
}

// A downward normal becomes sideways (or straight up when it has hardly any
// sideways part), then unit length; one that cannot be normalised becomes
// the normal of the triangle it came from.
void clean_normal(float n[3], const GeomTriangle &tri)
{
    if (n[1] < 0) {
        if ((double)n[0] * n[0] + (double)n[2] * n[2] >= kMinSideNormal2) {
            n[1] = 0;
        } else {
            n[0] = 0;
            n[1] = 1;
            n[2] = 0;
        }
    }
    const double l2 = (double)n[0] * n[0] + (double)n[1] * n[1] + (double)n[2] * n[2];
    if (!(l2 > 0) || !std::isfinite(l2)) {
        face_normal(tri, n);
        return;
    }
    const float inv = (float)(1.0 / std::sqrt(l2));
    for (int k = 0; k < 3; k++)
        n[k] = (float)(n[k] * inv);
}

bool has_ground(const Terrain *t) { return t && t->heights && t->samples > 1 && t->spacing > 0; }

// The deepest result of `test` over the cells within `reach` of the centre,
// rows outer and columns inner, ascending; a later result must be deeper.
template <typename Test>
int deepest_contact(const Terrain *t, const float centre[3], float reach, Test test,
                    GeomContact *out)
{
    if (!has_ground(t) || !std::isfinite(centre[0]) || !std::isfinite(centre[1]) ||
        !std::isfinite(centre[2]))
        return 0;
    const CellRange ci = cell_range(centre[0], reach, t->spacing, t->samples);
    const CellRange cj = cell_range(centre[2], reach, t->spacing, t->samples);
    GeomContact best;
    best.depth = 0;
    GeomTriangle best_tri{};
    for (int j = cj.lo; j <= cj.hi; j++)
        for (int i = ci.lo; i <= ci.hi; i++) {
            GeomTriangle tri[2];
            cell_triangles(t, i, j, tri);
            for (const GeomTriangle &one : tri) {
                const GeomContact c = test(one);
                if (c.depth > best.depth) {
                    best = c;
                    best_tri = one;
                }
            }
        }
    if (!(best.depth > 0))
        return 0;
    clean_normal(best.normal, best_tri);
    *out = best;
    return 1;
}

// Visit k of a range of `count` indices, from the middle outwards.
inline int middle_out(int count, int k)
{
    const int mid = (count - 1) / 2;
    return (k & 1) == 0 ? mid - k / 2 : mid + k / 2 + 1;
}

void wheel_axis_world(const BikeWheel *wheel, float centre[3], float axle[3])
{
    const dReal *p = dBodyGetPosition(wheel->body);
    dVector3 a;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], a);
    for (int k = 0; k < 3; k++) {
        centre[k] = (float)p[k];
        axle[k] = (float)a[k];
    }
}

// A value of a tile curve at speed v: the number k of speeds passed
// (stopping at the first 0 or the first speed above v), then the value of
// that point or the interpolation towards the next. `squared` interpolates
// in the squared speed. Pairs of values are looked up with `width` 2.
void curve_lookup(const float *values, int width, const float *speeds, float v, bool squared,
                  float *out)
{
    const double x = squared ? (double)v * v : (double)v;
    auto key = [&](int k) { return squared ? (double)speeds[k] * speeds[k] : (double)speeds[k]; };
    int k = 0;
    while (k < TERRAIN_CURVE_POINTS && speeds[k] != 0 && !(x < key(k)))
        k++;
    for (int w = 0; w < width; w++) {
        if (k == 0) {
            out[w] = values[w];
        } else if (k < TERRAIN_CURVE_POINTS && speeds[k] != 0) {
            const double span = key(k) - key(k - 1);
            double q = span > 0 ? (x - key(k - 1)) / span : 1.0;
            q = q < 0 ? 0 : (q > 1 ? 1 : q);
            const float lo = values[(k - 1) * width + w], hi = values[k * width + w];
            out[w] = (float)(lo + q * ((double)hi - lo));
        } else {
            out[w] = values[(k - 1) * width + w];
        }
    }
}

// How far the tyre is pressed in, as a fraction of its tube radius, at most 1.
float depth_fraction(float depth, float tube_radius)
{
    const float d = tube_radius > 0 ? (float)((double)depth / tube_radius) : 1.0f;
    return d < 1 ? d : 1;
}

bool can_make_joints() { return g_physics_world && g_contact_group; }

// A soft contact joint of the body with the static world.
dJointID add_ground_joint(dBodyID body, const GeomContact &c, float mu, float kp, float kd,
                          int extra_mode, const float fdir[3], float mu2)
{
    PhysicsSoftContact contact{};
    for (int k = 0; k < 3; k++) {
        contact.pos[k] = c.point[k];
        contact.normal[k] = c.normal[k];
        contact.fdir1[k] = fdir ? fdir[k] : 0;
    }
    contact.depth = c.depth;
    contact.spring = kp;
    contact.damping = kd;
    contact.mu = mu;
    contact.mu2 = mu2;
    contact.mode = dContactApprox1 | extra_mode;
    return physics_add_soft_contact(body, nullptr, contact);
}

inline double dot3(const float a[3], const float b[3])
{
    return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

inline void cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = (float)((double)a[1] * b[2] - (double)a[2] * b[1]);
    out[1] = (float)((double)a[2] * b[0] - (double)a[0] * b[2]);
    out[2] = (float)((double)a[0] * b[1] - (double)a[1] * b[0]);
}

void rotation_of(dBodyID body, float out[9])
{
    const dReal *r = dBodyGetRotation(body);  // 3 x 4, row-major
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            out[row * 3 + col] = (float)r[row * 4 + col];
}

void position_of(dBodyID body, float out[3])
{
    const dReal *p = dBodyGetPosition(body);
    for (int k = 0; k < 3; k++)
        out[k] = (float)p[k];
}

int shape_with_body(CollisionShape *shape, dBodyID body, const Terrain *t)
{
    if (!shape || !body)
        return 0;
    float position[3], rotation[9];
    position_of(body, position);
    rotation_of(body, rotation);
    return collide_shape_terrain(shape, body, position, rotation, t);
}

}  // namespace

void collide_wheel_stiffness(float depth, float tube_radius, float *kp, float *kd)
{
    const double d = depth_fraction(depth, tube_radius);
    const double d3 = d * d * d;
    *kp = (float)(1000.0 + 24000.0 * d3);
    *kd = (float)(200.0 + 2300.0 * d3);
}

int collide_tile_at(const Terrain *t, float x, float z)
{
    const int tiles = 1 << t->levels;
    auto cell = [&](float u) {
        const float k = u / (2.0f * t->spacing);
        if (!(k > 0))
            return 0;
        if (k >= (float)(tiles - 1))
            return tiles - 1;
        return (int)k;
    };
    if (!t->tile_map)
        return 0;
    const int tile = t->tile_map[(size_t)cell(z) * (size_t)tiles + (size_t)cell(x)];
    return tile < TERRAIN_MAX_TILES ? tile : 0;
}

float collide_tile_friction(const Terrain *t, int tile, float sliding_speed)
{
    if (tile < 0 || tile >= TERRAIN_MAX_TILES)
        tile = 0;
    float mu;
    curve_lookup(t->friction_values[tile], 1, t->friction_speeds[tile], sliding_speed, true, &mu);
    return mu;
}

float collide_tile_rolling_resistance(const Terrain *t, int tile, float speed, float depth_fraction)
{
    if (tile < 0 || tile >= TERRAIN_MAX_TILES)
        tile = 0;
    float pair[2];
    curve_lookup(&t->roll_resist[tile][0][0], 2, t->roll_resist_speeds[tile], speed, false, pair);
    return (float)(pair[0] + ((double)pair[1] - pair[0]) * depth_fraction);
}

float collide_friction_scale(const Bike *bike)
{
    if (!(bike->flags & BIKE_FLAG_ARCADE))
        return 1.0f;
    // Less grip the further the bike leans, down to 62.5 % at 45 degrees.
    const float lean = body_lean_angle(bike->bodies[BIKE_BODY_FRAME]);
    float k = (float)(4.0 * std::fabs(lean) / kPi);
    k = k < 0 ? 0 : (k > 1 ? 1 : k);
    return (float)(1.0 - 0.375 * k);
}

int collide_wheel_terrain_precise(const Terrain *t, const BikeWheel *wheel, GeomContact *out)
{
    float c[3], a[3];
    wheel_axis_world(wheel, c, a);
    const float R = wheel->rim_radius, r = wheel->tube_radius;
    return deepest_contact(
        t, c, R + r,
        [&](const GeomTriangle &tri) { return geom_torus_triangle_precise(c, a, R, r, tri); }, out);
}

int collide_wheel_terrain(const Terrain *t, const BikeWheel *wheel, GeomContact *out)
{
    float c[3], a[3];
    wheel_axis_world(wheel, c, a);
    const float R = wheel->rim_radius, r = wheel->tube_radius;
    if (!has_ground(t) || !std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
        return 0;
    const CellRange ci = cell_range(c[0], R + r, t->spacing, t->samples);
    const CellRange cj = cell_range(c[2], R + r, t->spacing, t->samples);
    const int rows = cj.hi - cj.lo + 1, cols = ci.hi - ci.lo + 1;
    for (int kj = 0; kj < rows; kj++)
        for (int ki = 0; ki < cols; ki++) {
            GeomTriangle tri[2];
            cell_triangles(t, ci.lo + middle_out(cols, ki), cj.lo + middle_out(rows, kj), tri);
            for (const GeomTriangle &one : tri) {
                GeomContact g = geom_torus_triangle(c, a, R, r, one);
                if (g.depth > 0) {
                    clean_normal(g.normal, one);
                    *out = g;
                    return 1;
                }
            }
        }
    return 0;
}

int collide_sphere_terrain(const Terrain *t, const float centre[3], float radius, GeomContact *out)
{
    return deepest_contact(
        t, centre, radius,
        [&](const GeomTriangle &tri) { return geom_sphere_triangle(centre, radius, tri); }, out);
}

int collide_wheel_add_contact(const Terrain *t, BikeWheel *wheel, float friction_scale)
{
    GeomContact c;
    if (!collide_wheel_terrain_precise(t, wheel, &c)) {
        wheel->depth = 0;
        return 0;
    }
    dBodyID body = wheel->body;
    dVector3 slide;
    dBodyGetPointVel(body, c.point[0], c.point[1], c.point[2], slide);
    for (int k = 0; k < 3; k++) {
        wheel->contact_point[k] = c.point[k];
        wheel->contact_velocity[k] = (float)slide[k];
        wheel->contact_normal[k] = c.normal[k];
    }
    wheel->depth = c.depth;

    const int tile = collide_tile_at(t, c.point[0], c.point[2]);
    const float *v = wheel->contact_velocity;
    const float speed = (float)std::sqrt(dot3(v, v));
    const float mu = (float)((double)collide_tile_friction(t, tile, speed) * friction_scale);
    float kp, kd;
    collide_wheel_stiffness(c.depth, wheel->tube_radius, &kp, &kd);

    // Friction along the slide, else across the tyre.
    float f[3];
    cross3(c.normal, v, f);
    if (dot3(f, f) < kMinFrictionDir2) {
        float axle[3], centre[3];
        wheel_axis_world(wheel, centre, axle);
        cross3(c.normal, axle, f);
    }
    const double f2 = dot3(f, f);
    int mode = 0;
    if (f2 > 0 && std::isfinite(f2)) {
        const float inv = (float)(1.0 / std::sqrt(f2));
        for (float &x : f)
            x = (float)(x * inv);
        mode = dContactFDir1;
    }
    if (can_make_joints()) {
        dJointID j = add_ground_joint(body, c, mu, kp, kd, mode, mode ? f : nullptr, 0);
        if (j)
            dJointSetFeedback(j, &wheel->feedback);
    }

    // Rolling resistance against the wheel's motion along the ground.
    const dReal *lv = dBodyGetLinearVel(body);
    const float vel[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    const double vn = dot3(vel, c.normal);
    float vt[3];
    for (int k = 0; k < 3; k++)
        vt[k] = (float)(vel[k] - vn * c.normal[k]);
    const float s = (float)std::sqrt(dot3(vt, vt));
    const float coefficient =
        collide_tile_rolling_resistance(t, tile, s, depth_fraction(c.depth, wheel->tube_radius));
    const double per = s > 1 ? 1.0 / s : 1.0;  // fades out below 1 ft/s
    dBodyAddForce(body, -coefficient * vt[0] * per, -coefficient * vt[1] * per,
                  -coefficient * vt[2] * per);
    return 1;
}

int collide_sphere_add_contact(const Terrain *t, const float centre[3], float radius, float mu,
                               dBodyID body)
{
    GeomContact c;
    if (!collide_sphere_terrain(t, centre, radius, &c))
        return 0;
    if (body && can_make_joints())
        add_ground_joint(body, c, mu, kShapeSpring, kShapeDamping, 0, nullptr, 0);
    return 1;
}

int collide_sphere_add_contact_at(const Terrain *t, const float centre[3], float radius, float mu,
                                  float mu2, const float direction[3], dBodyID body)
{
    GeomContact c;
    if (!collide_sphere_terrain(t, centre, radius, &c))
        return 0;
    if (!body || !can_make_joints())
        return 1;
    float f[3];
    cross3(c.normal, direction, f);
    const double f2 = dot3(f, f);
    if (f2 > 0 && std::isfinite(f2)) {
        const float inv = (float)(1.0 / std::sqrt(f2));
        for (float &x : f)
            x = (float)(x * inv);
        add_ground_joint(body, c, mu, kShapeSpring, kShapeDamping, dContactMu2 | dContactFDir1, f,
                         mu2);
    } else {
        add_ground_joint(body, c, mu, kShapeSpring, kShapeDamping, 0, nullptr, 0);
    }
    return 1;
}

int collide_shape_terrain(CollisionShape *shape, dBodyID body, const float position[3],
                          const float rotation[9], const Terrain *t)
{
    if (!shape)
        return 0;
    const CollisionShape *source = shape->source ? shape->source : shape;
    const int count = source->count < shape->count ? source->count : shape->count;
    // A shape wholly above the ground touches nothing; its copy's centres are
    // still brought up to date.
    const bool above = !has_ground(t) || wholly_above_ground(t, position, source->bound);
    int touched = 0;
    for (int i = 0; i < count; i++) {
        const ShapeSphere &s = source->spheres[i];
        float centre[3];
        for (int row = 0; row < 3; row++)
            centre[row] =
                (float)((double)rotation[row * 3 + 0] * s.x + (double)rotation[row * 3 + 1] * s.y +
                        (double)rotation[row * 3 + 2] * s.z + position[row]);
        if (shape->source) {
            shape->spheres[i].x = centre[0];
            shape->spheres[i].y = centre[1];
            shape->spheres[i].z = centre[2];
        }
        // The same test sphere by sphere: the parts of a shape near the
        // ground usually have most of their spheres clear of it.
        GeomContact c;
        if (above || wholly_above_ground(t, centre, s.radius) ||
            !collide_sphere_terrain(t, centre, s.radius, &c))
            continue;
        touched = 1;
        if (body && can_make_joints())
            add_ground_joint(body, c, s.friction, kShapeSpring, kShapeDamping, 0, nullptr, 0);
    }
    return touched;
}

int collide_bike_ground(Bike *bike)
{
    const Terrain *t = g_terrain;
    const float scale = collide_friction_scale(bike);
    const int front = collide_wheel_add_contact(t, &bike->front_wheel, scale);
    const int rear = collide_wheel_add_contact(t, &bike->rear_wheel, scale);

    const int frame = shape_with_body(bike->frame_shape, bike->bodies[BIKE_BODY_FRAME], t);
    int parts = shape_with_body(bike->fork_upper_shape, bike->bodies[BIKE_BODY_FORK_UPPER], t);
    parts |= shape_with_body(bike->fork_lower_shape, bike->bodies[BIKE_BODY_FORK_LOWER], t);
    parts |= shape_with_body(bike->swingarm_shape, bike->bodies[BIKE_BODY_SWINGARM], t);
    const int rider = shape_with_body(bike->rider_shape, bike->bodies[BIKE_BODY_RIDER], t);
    parts |= rider;

    if (rider) {
        dBodyID body = bike->bodies[BIKE_BODY_RIDER];
        const dReal *r = dBodyGetRotation(body);
        const dReal *v = dBodyGetLinearVel(body);
        const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (r[5] < 0 && v2 > 25.0 && bike->crash_timer < 1 && bike->bump_timer >= 0)
            bike_eject_rider(bike);
    }
    if (parts && bike->rider_down == 0)
        bike->rider_down = 1;
    return front || rear || frame || parts;
}

int bike_noop() { return 0; }
