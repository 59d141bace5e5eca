// Collision of bikes with the ground: the geometric tests (a wheel is a
// torus, body parts are spheres, the ground is a mesh of triangles) and the
// terrain contacts that turn their results into one-step contact joints of
// g_physics_world in g_contact_group.
//
// Vectors are float[3] (x, y, z; y up), feet. A penetration test returns a
// depth (> 0 when the shape penetrates), a contact point and a contact
// normal pointing from the triangle towards the shape; with a depth <= 0 the
// point and normal mean nothing. Intermediate sums are formed in double and
// rounded to float where a result is stored, so every result is the same on
// every run. Main thread only.
#pragma once

#include <ode/ode.h>

struct Bike;
struct BikeWheel;
struct CollisionShape;
struct Terrain;

// A triangle: three vertices in order. Its normal (V1 - V0) x (V2 - V0)
// points upwards for the ground's triangles.
struct GeomTriangle {
    float v[3][3];
};

// The result of a test: depth, point and normal (see above).
struct GeomContact {
    float depth;
    float point[3];
    float normal[3];
};

// ---- geometry -------------------------------------------------------------------

// The point of the circle (centre c, radius R, in the plane through c
// perpendicular to the axis a, any length) nearest to p. For p on the axis a
// fixed trial direction picks the point; a degenerate circle (R below about
// 1.5e-6 ft, a zero axis with p at c) gives c.
void geom_closest_point_on_circle(const float c[3], const float a[3], float R, const float p[3],
                                  float out[3]);

// |(p - q) . d| / |d|: the distance from q to the foot of p on the line
// through q along d. 0 for a zero d.
float geom_distance_along_line(const float q[3], const float d[3], const float p[3]);

// Where the line through q along d meets the plane through o with normal n:
// the point and 1; when d . n = 0 (parallel), q and 0.
int geom_line_plane_intersect(const float q[3], const float d[3], const float o[3],
                              const float n[3], float out[3]);

// (circle point nearest p) - r * u for the torus (c, a, R, r).
void geom_closest_point_on_torus(const float p[3], const float u[3], const float c[3],
                                 const float a[3], float R, float r, float out[3]);

// A sphere (centre p, radius rho) against a triangle. A degenerate triangle
// gives no contact; a centre exactly on the triangle's boundary gets the
// face normal.
GeomContact geom_sphere_triangle(const float p[3], float rho, const GeomTriangle &tri);

// A torus (centre c, axle a, rim radius R, tube radius r) against a
// triangle, the fast closed-form test.
GeomContact geom_torus_triangle(const float c[3], const float a[3], float R, float r,
                                const GeomTriangle &tri);

// The same test where every no-contact outcome of the fast test is replaced
// by the distance between the triangle's boundary and the wheel
// (depth = r - that distance, with its point and normal). The normal may be
// unnormalised; the callers normalise it.
GeomContact geom_torus_triangle_precise(const float c[3], const float a[3], float R, float r,
                                        const GeomTriangle &tri);

// The smallest distance between the triangle's boundary (edges, then
// corners) and the wheel, with the boundary point and the direction from it
// towards the wheel (unnormalised). `n` is the triangle's normal. The edge
// search runs Newton's method from two start values, at most 4 steps each.
float geom_torus_triangle_refine(const float c[3], const float a[3], float R, float r,
                                 const GeomTriangle &tri, const float n[3], float point[3],
                                 float normal[3]);

// ---- terrain contacts -------------------------------------------------------------

// The soft-contact constants of one step h = 1/128 s for a spring kp (lbf/ft)
// and damping kd (lbf*s/ft): ERP = h*kp / (h*kp + kd), CFM = 1 / (h*kp + kd),
// both rounded to float. 0, 0 when kp and kd are both 0.
void collide_soft_erp_cfm(float kp, float kd, float *erp, float *cfm);

// The tyre's contact stiffness at `depth` for a tube of radius
// `tube_radius`: with d = min(1, depth / tube_radius), kp = 1000 + 24000 d^3
// lbf/ft and kd = 200 + 2300 d^3 lbf*s/ft.
void collide_wheel_stiffness(float depth, float tube_radius, float *kp, float *kd);

// Index of the tile under world (x, z), clamped to the tile map (0 without
// one).
int collide_tile_at(const Terrain *t, float x, float z);

// Friction of tile `tile` at a sliding speed (ft/s), interpolated in the
// squared speed between the tile's points.
float collide_tile_friction(const Terrain *t, int tile, float sliding_speed);

// Rolling-resistance coefficient (lbf) of tile `tile` at a rolling speed
// (ft/s) for a tyre pressed in by `depth_fraction` (0..1) of its tube:
// the tile's (low, high) pair at that speed, interpolated in the speed, then
// low + (high - low) * depth_fraction.
float collide_tile_rolling_resistance(const Terrain *t, int tile, float speed,
                                      float depth_fraction);

// The bike's tyre-friction factor: 1, or in arcade mode
// 1 - 0.375 * clamp(4 |lean| / pi, 0, 1).
float collide_friction_scale(const Bike *bike);

// Deepest tyre contact of the wheel with the ground's triangles near it
// (precise torus test). 1 with the result (normal unit, pointing upwards or
// sideways), 0 without contact. A wheel at a non-finite position touches
// nothing.
int collide_wheel_terrain_precise(const Terrain *t, const BikeWheel *wheel, GeomContact *out);

// The first tyre contact found, visiting the cells from the middle
// outwards, with the fast torus test (for the dirt spray). 1/0 as above.
int collide_wheel_terrain(const Terrain *t, const BikeWheel *wheel, GeomContact *out);

// Deepest contact of a sphere with the ground. 1/0 as above.
int collide_sphere_terrain(const Terrain *t, const float centre[3], float radius, GeomContact *out);

// The wheel's ground contact: runs the precise test, writes the wheel's
// contact fields (depth 0 when it does not touch), creates the contact joint
// (tile friction at the sliding speed times `friction_scale`, stiffness from
// the depth, feedback into wheel->feedback) and adds the rolling resistance
// to the wheel body. 1 when touching, 0 otherwise (no joint; the feedback
// record keeps the last contact's forces).
int collide_wheel_add_contact(const Terrain *t, BikeWheel *wheel, float friction_scale);

// A sphere's ground contact joint (kp 2500, kd 250, friction mu) attached
// between `body` and the static world. With no body only the test runs.
// 1 when touching.
int collide_sphere_add_contact(const Terrain *t, const float centre[3], float radius, float mu,
                               dBodyID body);

// The same with a second friction mu2 along the ground-plane direction
// normal x `direction` (mu alone when that is zero).
int collide_sphere_add_contact_at(const Terrain *t, const float centre[3], float radius, float mu,
                                  float mu2, const float direction[3], dBodyID body);

// Every sphere of a private shape copy posed by `position` and the
// row-major 3 x 3 `rotation` (the copy's sphere centres become world
// centres) against the ground; one contact joint (sphere friction, kp 2500,
// kd 250) per touching sphere when a body is given. Nonzero when any sphere
// touched. A cached shape (no source) is tested without being changed.
int collide_shape_terrain(CollisionShape *shape, dBodyID body, const float position[3],
                          const float rotation[9], const Terrain *t);

// Both wheels and the five body shapes of the bike against g_terrain, with
// the crash test of a rider lying upside down at speed. Nonzero when
// anything touched.
int collide_bike_ground(Bike *bike);

// Stands in for the track collision of a rider that is not simulated here.
// Does nothing; always 0.
int bike_noop();
