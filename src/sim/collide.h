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

#include "util/util.h"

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

// ---- contacts with track objects and between bikes (collide_objects.cpp) ----------

struct ShapeSphere;  // track/shape.h

// Part bits of the contact masks below.
constexpr int COLLIDE_PART_FRAME = 0x01;
constexpr int COLLIDE_PART_FRONT_WHEEL = 0x02;
constexpr int COLLIDE_PART_REAR_WHEEL = 0x04;
constexpr int COLLIDE_PART_FORK_UPPER = 0x08;
constexpr int COLLIDE_PART_FORK_LOWER = 0x10;
constexpr int COLLIDE_PART_SWINGARM = 0x20;
constexpr int COLLIDE_PART_RIDER = 0x40;

// What a touching sphere pair does.
constexpr int COLLIDE_MODE_TEST = -1;    // nothing applied
constexpr int COLLIDE_MODE_JOINT = 0;    // a contact joint in g_contact_group
constexpr int COLLIDE_MODE_PENALTY = 1;  // direct pushing forces of at most the cap below
constexpr float COLLIDE_MAX_PENALTY_FORCE = 1000.0f;  // lbf

// Bump timers set by bike-to-bike contacts (ticks; they move toward 0 by 1
// per tick in the bike step).
constexpr float COLLIDE_BUMP_HEAD_ON = 192;   // both fronts touched
constexpr float COLLIDE_BUMP_FRONT = 256;     // this bike's front hit the other bike
constexpr float COLLIDE_BUMP_CAUSED = -640;   // the other bike's front hit this one

// One recorded sphere contact: point and normal (from sphere a toward sphere
// b) in world coordinates, the velocity of body a at the point, the depth.
struct CollideContact {
    float point[3];
    float velocity[3];
    float normal[3];
    float depth;
};

// Per program: the two merge scratch lists (int) of the object-grid lookup.
extern GrowArray g_objgrid_merge[2];

// Creates the merge scratch lists (capacity 16); start-up. 0 when they
// cannot be made (the lookup then makes them on first use).
int collide_objects_create();
// Frees them; shutdown.
void collide_objects_free();

// A body's position and its rotation as a row-major 3 x 3, in floats.
void collide_body_pose(dBodyID body, float position[3], float rotation[9]);

// One sphere pair, centres already in world coordinates: 1 when they
// overlap, else 0. Without either body only the test. With `record` the
// contact is stored there. Mode COLLIDE_MODE_JOINT adds a contact joint
// (body b first; none when the softer spring and damping are both 0: such a
// pair is infinitely soft), COLLIDE_MODE_PENALTY pushes both enabled bodies
// apart with a spring-damper force clamped to 0..COLLIDE_MAX_PENALTY_FORCE
// (it never pulls). A body that is disabled (a remote rider) is left out of
// the joint.
int collide_sphere_pair(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                        dBodyID body_b, int mode, CollideContact *record);

// Every sphere of private copy `a` posed by (pos_a, rot_a) against every one
// of `b`; the copies' centres are overwritten with world positions. Nonzero
// when any pair touched. Bounding radii reject far shapes first.
int collide_shape_shape(CollisionShape *a, dBodyID body_a, const float pos_a[3],
                        const float rot_a[9], CollisionShape *b, dBodyID body_b,
                        const float pos_b[3], const float rot_b[9], int mode);

// The spheres of private copy `shape` against the tyre of another bike's
// wheel. When anything touched and the wheel has no ground contact this
// step, the deepest contact becomes the wheel's contact (normal toward the
// wheel, feedback zeroed). Nonzero when any sphere touched.
int collide_shape_wheel(CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9], BikeWheel *wheel, int mode);

// Every part of `bike` against one shape: mask of COLLIDE_PART_* touched.
// With `online` the front wheel and the forks only test.
int collide_bike_parts(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9], int mode, int online);

// One object (body may be 0 for a static one) against the bike with
// contact joints; the rider hitting it faster than 20 ft/s relative to it
// ejects the rider unless bump_timer is negative. Mask of parts touched.
int collide_bike_object(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9]);

// The ground contacts, then every statue of g_statues in the object-grid
// cells within 6 ft of the rider (each once); a touched statue's
// last_contact_tick becomes g_race_tick. Mask of the parts any statue touched.
int collide_bike_track(Bike *bike);

// All shapes of bike a against all parts of bike b: contact joints, or
// penalty forces when either bike already touched a bike in this tick
// (last_contact_tick == g_race_tick). Of the joints, each pair of parts makes
// at most its 4 deepest and the bike pair at most 16 in all; the other
// touching sphere pairs push with penalty forces. Sets the bump timers, both
// bikes' last_contact_tick and clears their chosen line ids on contact. Online
// (a is the own bike) a's rear wheel, frame, swingarm and rider only test
// against b's front wheel and forks. Mask of b's parts touched.
int collide_bike_pair(Bike *a, Bike *b, int online);

// collide_bike_pair(bikes[i], bikes[j], 0) for every i < j in that order,
// with the same contacts, joints and their order, but each bike's bounds
// worked out once. With `alone` (n entries), a bike marked there touches no
// other bike.
void collide_bike_pairs(Bike *const *bikes, int n, const uint8_t *alone = nullptr);
