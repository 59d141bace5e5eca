// Contacts of a bike with the static objects of the track (statues) and with
// other bikes. Everything is a sphere list except the other bike's wheels,
// which keep their torus form. Sphere pairs become contact joints, or direct
// penalty forces once a bike has touched another bike in this tick.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "race/race.h"
#include "sim/bike.h"
#include "sim/bike_internal.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"
#include "util/bucket.h"

GrowArray g_objgrid_merge[2];

namespace {

constexpr float kWheelFriction = 1.0f;         // tyre against another bike's parts
constexpr float kWheelSpring = 25000.0f;
constexpr float kWheelDamping = 2500.0f;
constexpr float kRiderHitSpeedSq = 400.0f;     // (20 ft/s)^2
constexpr float kStatueReach = 6.0f;           // ft round the rider
constexpr float kBumpSpeed = 10.0f;            // ft/s for a bump to count
constexpr float kBumpVictimSpeedSq = 25.0f;    // (5 ft/s)^2
constexpr int kFrontParts = COLLIDE_PART_FRONT_WHEEL | COLLIDE_PART_FORK_LOWER;
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Two bikes tangled together touch in dozens of sphere pairs, and a contact
// joint for each makes the world step cost more than a whole tick. Between
// two bikes only the deepest pairs of each pair of parts, up to a total per
// bike pair, become joints; the others push with penalty forces.
constexpr int kPairJointsPerParts = 4;
constexpr int kPairJointsPerBikes = 16;

// The joints still allowed in the bike pair being collided; null outside
// collide_bike_pair (objects and a rider against its own bike are not
// bounded).
int *g_pair_joints_left = nullptr;

// What the bike pair being collided has already worked out (null outside
// collide_bike_pair): the shape copies posed and the poses of the other
// bike's bodies. Within a pair no body moves and each copy is only ever
// posed by its own body, so doing either again would give the same values.
struct PairCache {
    const CollisionShape *shapes[16];
    int shape_count;
    dBodyID bodies[BIKE_BODY_COUNT];
    float pos[BIKE_BODY_COUNT][3];
    float rot[BIKE_BODY_COUNT][9];
    int body_count;
};
PairCache *g_pair_cache = nullptr;

// A margin for the rounding of posed sphere centres (float, a few thousand
// feet from the origin) in the bound tests below.
constexpr double kPoseMargin = 0.0625;

// One touching sphere pair: which spheres, how deep.
struct Touch {
    int a, b;
    float depth;
};

// The joint-mode pairs of one pair of parts under the bound: the deepest
// (earlier on a tie) become joints while the bounds allow, the rest use
// penalty forces.
void apply_bounded(std::vector<Touch> &touches, const ShapeSphere *sa, dBodyID body_a,
                   const ShapeSphere *sb, dBodyID body_b)
{
    std::stable_sort(touches.begin(), touches.end(),
                     [](const Touch &x, const Touch &y) { return x.depth > y.depth; });
    int made = 0;
    for (const Touch &t : touches) {
        int mode = COLLIDE_MODE_PENALTY;
        if (made < kPairJointsPerParts && *g_pair_joints_left > 0) {
            mode = COLLIDE_MODE_JOINT;
            made++;
            --*g_pair_joints_left;
        }
        collide_sphere_pair(&sa[t.a], body_a, &sb[t.b], body_b, mode, nullptr);
    }
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void to_float3(const dReal *v, float out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<float>(v[k]);
}

// A disabled body (a remote rider) stands in as the static world: contacts
// push the bikes simulated here only and never wake it.
dBodyID active_body(dBodyID body) { return body && dBodyIsEnabled(body) ? body : nullptr; }

void body_point_velocity(dBodyID body, const float p[3], float out[3])
{
    if (!body) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    to_float3(v, out);
}

// The copy's spheres moved into the world: rotation x body-space centre +
// position. False for a shape that is not a private copy.
bool pose_spheres(CollisionShape *shape, const float pos[3], const float rot[9])
{
    const CollisionShape *src = shape->source;
    if (!src || src->count != shape->count)
        return false;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere &s = src->spheres[i];
        ShapeSphere &w = shape->spheres[i];
        for (int r = 0; r < 3; r++)
            (&w.x)[r] = rot[r * 3] * s.x + rot[r * 3 + 1] * s.y + rot[r * 3 + 2] * s.z + pos[r];
    }
    return true;
}

// pose_spheres, skipped for a copy this bike pair already posed.
bool pose_once(CollisionShape *shape, const float pos[3], const float rot[9])
{
    PairCache *cache = g_pair_cache;
    if (cache)
        for (int i = 0; i < cache->shape_count; i++)
            if (cache->shapes[i] == shape)
                return true;
    if (!pose_spheres(shape, pos, rot))
        return false;
    if (cache && cache->shape_count < (int)(sizeof cache->shapes / sizeof cache->shapes[0]))
        cache->shapes[cache->shape_count++] = shape;
    return true;
}

// collide_body_pose, looked up when this bike pair already took it.
void body_pose_once(dBodyID body, float position[3], float rotation[9])
{
    PairCache *cache = g_pair_cache;
    if (cache)
        for (int i = 0; i < cache->body_count; i++)
            if (cache->bodies[i] == body) {
                std::memcpy(position, cache->pos[i], sizeof cache->pos[i]);
                std::memcpy(rotation, cache->rot[i], sizeof cache->rot[i]);
                return;
            }
    collide_body_pose(body, position, rotation);
    if (cache && cache->body_count < BIKE_BODY_COUNT) {
        const int i = cache->body_count++;
        cache->bodies[i] = body;
        std::memcpy(cache->pos[i], position, sizeof cache->pos[i]);
        std::memcpy(cache->rot[i], rotation, sizeof cache->rot[i]);
    }
}

// True when posed sphere s lies farther from `origin` than its radius and
// `bound` reach, with the margin: then it overlaps no sphere of a shape of
// that bound posed there.
bool beyond_bound(const ShapeSphere &s, const float origin[3], float bound)
{
    const double d[3] = {(double)s.x - origin[0], (double)s.y - origin[1], (double)s.z - origin[2]};
    const double reach = ((double)s.radius + bound) * (1.0 + 1.0 / 1024) + kPoseMargin;
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > reach * reach;
}

// The overlap test of collide_sphere_pair on its own, so that the sphere
// loops call it only for the pairs that touch.
inline bool spheres_overlap(const ShapeSphere *a, const ShapeSphere *b)
{
    const float d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    const float reach = a->radius + b->radius;
    return reach * reach > dot3(d, d);
}

float frame_speed(const Bike *b)
{
    float v[3];
    to_float3(dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]), v);
    return std::sqrt(dot3(v, v));
}

// One part of the bike (A) against the other shape (B).
int collide_part(CollisionShape *part, dBodyID part_body, CollisionShape *other,
                 dBodyID other_body, const float pos[3], const float rot[9], int mode)
{
    if (!part)
        return 0;
    float part_pos[3], part_rot[9];
    body_pose_once(part_body, part_pos, part_rot);
    return collide_shape_shape(part, part_body, part_pos, part_rot, other, other_body, pos, rot,
                               mode);
}

bool merge_scratch_ready()
{
    for (GrowArray &g : g_objgrid_merge)
        if (!g.items && !array_create(&g, sizeof(int32_t)))
            return false;
    return true;
}

// The statues within reach of (x, z): one cell's list as it is, or the
// cells' lists merged into one ascending list without duplicates.
const GrowArray *statues_near(float x, float z)
{
    const int x0 = objgrid_cell(x - kStatueReach), x1 = objgrid_cell(x + kStatueReach);
    const int z0 = objgrid_cell(z - kStatueReach), z1 = objgrid_cell(z + kStatueReach);
    if (x0 == x1 && z0 == z1)
        return &g_objgrid[z0][x0];
    if (!merge_scratch_ready())
        return nullptr;
    return bucket_query(g_objgrid, g_objgrid_merge, x0, x1, z0, z1);
}

// A sphere round every part collide_bike_pair tests of a bike: centre the
// frame's position, radius the farthest reach of a part shape or a tyre
// from it (float positions, as the part tests use). Not finite when a
// position is not.
struct Reach {
    double centre[3];
    double radius;
    bool finite;
};

Reach bike_reach(const Bike *b)
{
    float c[3];
    to_float3(dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]), c);
    double r = 0;
    bool finite = true;
    auto take = [&](dBodyID body, double bound) {
        float p[3];
        to_float3(dBodyGetPosition(body), p);
        double d2 = 0;
        for (int k = 0; k < 3; k++)
            d2 += ((double)p[k] - c[k]) * ((double)p[k] - c[k]);
        const double reach = std::sqrt(d2) + bound;
        finite = finite && std::isfinite(reach);
        r = reach > r ? reach : r;
    };
    const struct {
        const CollisionShape *shape;
        int body;
    } shapes[] = {
        {b->frame_shape, BIKE_BODY_FRAME},
        {b->fork_upper_shape, BIKE_BODY_FORK_UPPER},
        {b->fork_lower_shape, BIKE_BODY_FORK_LOWER},
        {b->swingarm_shape, BIKE_BODY_SWINGARM},
        {b->rider_shape, BIKE_BODY_RIDER},
        {b->front_wheel_shape, BIKE_BODY_FRONT_WHEEL},
        {b->rear_wheel_shape, BIKE_BODY_REAR_WHEEL},
    };
    for (const auto &s : shapes)
        if (s.shape)
            take(b->bodies[s.body], s.shape->bound);
    for (const BikeWheel *w : {&b->front_wheel, &b->rear_wheel})
        if (w->body)
            take(w->body, (double)w->tube_radius + w->rim_radius);
    Reach out;
    for (int k = 0; k < 3; k++)
        out.centre[k] = c[k];
    out.radius = r;
    out.finite = finite && std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
    return out;
}

// True when no part of a can come within its bound of a part of b, so every
// part test of the pair would reject them; with a margin for the rounding of
// those float tests.
bool reaches_apart(const Reach &a, const Reach &b)
{
    if (!a.finite || !b.finite)
        return false;
    double d2 = 0;
    for (int k = 0; k < 3; k++)
        d2 += (b.centre[k] - a.centre[k]) * (b.centre[k] - a.centre[k]);
    const double reach = (a.radius + b.radius) * 1.001 + 0.01;
    return d2 > reach * reach;
}

void raise_bump(Bike *b, float value)
{
    if (b->bump_timer < value)
        b->bump_timer = value;
}

// The bike whose side was hit by the other's front caused the bump: its
// negative timer keeps its rider on and rights the bike harder. A positive
// timer (it was itself bumped just now) is left alone.
void mark_caused(Bike *b)
{
    if (b->bump_timer <= 0 && b->bump_timer > COLLIDE_BUMP_CAUSED)
        b->bump_timer = COLLIDE_BUMP_CAUSED;
}

// One-sided front contact: `front` ran its front into `side`.
void front_bump(Bike *front, float front_speed, Bike *side, float side_speed)
{
    if (side->crash_timer >= 1 || side_speed * side_speed < kBumpVictimSpeedSq)
        return;
    if (front_speed >= kBumpSpeed) {
        raise_bump(front, COLLIDE_BUMP_FRONT);
        mark_caused(side);
    }
}

}  // namespace

int collide_objects_create()
{
    int ok = 1;
    for (GrowArray &g : g_objgrid_merge)
        if (!g.items)
            ok &= array_create(&g, sizeof(int32_t));
    return ok;
}

void collide_objects_free()
{
    for (GrowArray &g : g_objgrid_merge)
        array_release(&g);
}

void collide_body_pose(dBodyID body, float position[3], float rotation[9])
{
    to_float3(dBodyGetPosition(body), position);
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rotation[i * 3 + j] = static_cast<float>(r[i * 4 + j]);
}

int collide_sphere_pair(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                        dBodyID body_b, int mode, CollideContact *record)
{
    const float d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    const float reach = a->radius + b->radius;
    const float dist_sq = dot3(d, d);
    if (!(reach * reach > dist_sq))
        return 0;
    if (!body_a && !body_b)
        return 1;
    const float dist = std::sqrt(dist_sq);
    const float depth = reach - dist;
    float n[3], p[3];
    if (dist > 0) {
        for (int k = 0; k < 3; k++)
            n[k] = d[k] / dist;
        const float along = (a->radius - depth / 2) / dist;
        for (int k = 0; k < 3; k++)
            p[k] = (&a->x)[k] + d[k] * along;
    } else {
        // Coincident centres have no direction of their own: push up.
        n[0] = 0;
        n[1] = 1;
        n[2] = 0;
        for (int k = 0; k < 3; k++)
            p[k] = (&a->x)[k] + n[k] * (a->radius - depth / 2);
    }
    if (record) {
        std::memcpy(record->point, p, sizeof p);
        body_point_velocity(body_a, p, record->velocity);
        std::memcpy(record->normal, n, sizeof n);
        record->depth = depth;
    }
    if (mode == COLLIDE_MODE_TEST)
        return 1;

    const float kp = a->spring < b->spring ? a->spring : b->spring;
    const float kd = a->damping < b->damping ? a->damping : b->damping;
    const float mu = a->friction < b->friction ? a->friction : b->friction;
    if (mode == COLLIDE_MODE_JOINT) {
        dBodyID first = active_body(body_b), second = active_body(body_a);
        if (!first && !second)
            return 1;
        PhysicsSoftContact c{};
        for (int k = 0; k < 3; k++) {
            c.pos[k] = p[k];
            c.normal[k] = n[k];
        }
        c.depth = depth;
        c.spring = kp;
        c.damping = kd;
        c.mu = mu;
        c.mode = dContactApprox1;
        physics_add_soft_contact(first, second, c);
        return 1;
    }

    float va[3], vb[3];
    body_point_velocity(body_a, p, va);
    body_point_velocity(body_b, p, vb);
    const float dv[3] = {va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]};
    float force = depth * kp + dot3(dv, n) * kd;
    // A contact only pushes: spheres separating faster than the overlap
    // springs back are left alone rather than pulled together.
    if (!(force > 0))
        force = 0;
    else if (force > COLLIDE_MAX_PENALTY_FORCE)
        force = COLLIDE_MAX_PENALTY_FORCE;
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, force * n[0], force * n[1], force * n[2], p[0], p[1], p[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -force * n[0], -force * n[1], -force * n[2], p[0], p[1], p[2]);
    return 1;
}

int collide_shape_shape(CollisionShape *a, dBodyID body_a, const float pos_a[3],
                        const float rot_a[9], CollisionShape *b, dBodyID body_b,
                        const float pos_b[3], const float rot_b[9], int mode)
{
    if (!a || !b)
        return 0;
    const float d[3] = {pos_b[0] - pos_a[0], pos_b[1] - pos_a[1], pos_b[2] - pos_a[2]};
    const float reach = a->bound + b->bound;
    if (!(dot3(d, d) < reach * reach))
        return 0;
    if (!pose_once(a, pos_a, rot_a) || !pose_once(b, pos_b, rot_b))
        return 0;
    if (mode == COLLIDE_MODE_JOINT && g_pair_joints_left) {
        std::vector<Touch> touches;
        for (int i = 0; i < a->count; i++) {
            if (beyond_bound(a->spheres[i], pos_b, b->bound))
                continue;
            for (int j = 0; j < b->count; j++) {
                CollideContact rec;
                if (spheres_overlap(&a->spheres[i], &b->spheres[j]) &&
                    collide_sphere_pair(&a->spheres[i], body_a, &b->spheres[j], body_b,
                                        COLLIDE_MODE_TEST, &rec))
                    touches.push_back({i, j, rec.depth});
            }
        }
        if (body_a || body_b)
            apply_bounded(touches, a->spheres, body_a, b->spheres, body_b);
        return touches.empty() ? 0 : 1;
    }
    int touched = 0;
    for (int i = 0; i < a->count; i++) {
        if (beyond_bound(a->spheres[i], pos_b, b->bound))
            continue;
        for (int j = 0; j < b->count; j++)
            if (spheres_overlap(&a->spheres[i], &b->spheres[j]))
                touched |= collide_sphere_pair(&a->spheres[i], body_a, &b->spheres[j], body_b,
                                               mode, nullptr);
    }
    return touched;
}

int collide_shape_wheel(CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9], BikeWheel *wheel, int mode)
{
    if (!shape || !wheel->body)
        return 0;
    float c[3];
    to_float3(dBodyGetPosition(wheel->body), c);
    const float d[3] = {c[0] - pos[0], c[1] - pos[1], c[2] - pos[2]};
    const float reach = wheel->tube_radius + wheel->rim_radius + shape->bound;
    if (!(dot3(d, d) < reach * reach))
        return 0;
    dVector3 axle;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], axle);
    float a[3];
    to_float3(axle, a);
    if (!pose_once(shape, pos, rot))
        return 0;

    int touched = 0;
    CollideContact deepest{};
    const bool bounded = mode == COLLIDE_MODE_JOINT && g_pair_joints_left;
    std::vector<ShapeSphere> rims;
    std::vector<Touch> touches;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere &s = shape->spheres[i];
        const float centre[3] = {s.x, s.y, s.z};
        float m[3];
        geom_closest_point_on_circle(c, a, wheel->rim_radius, centre, m);
        const ShapeSphere rim = {m[0], m[1], m[2], wheel->tube_radius,
                                 kWheelFriction, kWheelSpring, kWheelDamping};
        CollideContact rec;
        if (collide_sphere_pair(&rim, wheel->body, &s, body,
                                bounded ? COLLIDE_MODE_TEST : mode, &rec)) {
            if (!touched || rec.depth > deepest.depth)
                deepest = rec;
            touched = 1;
            if (bounded) {
                touches.push_back({(int)rims.size(), i, rec.depth});
                rims.push_back(rim);
            }
        }
    }
    if (bounded && !touches.empty())
        apply_bounded(touches, rims.data(), wheel->body, shape->spheres, body);
    if (touched && !(wheel->depth > 0)) {
        // The wheel's contact fields have their normal pointing at the wheel;
        // the recorded one points from the tyre into the other shape.
        std::memcpy(wheel->contact_point, deepest.point, sizeof deepest.point);
        std::memcpy(wheel->contact_velocity, deepest.velocity, sizeof deepest.velocity);
        for (int k = 0; k < 3; k++)
            wheel->contact_normal[k] = -deepest.normal[k];
        wheel->depth = deepest.depth;
        std::memset(&wheel->feedback, 0, sizeof wheel->feedback);
    }
    return touched;
}

int collide_bike_parts(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9], int mode, int online)
{
    if (!shape)
        return 0;
    const int front_mode = online ? COLLIDE_MODE_TEST : mode;
    const dBodyID *bodies = bike->bodies;
    int mask = 0;
    if (collide_shape_wheel(shape, body, pos, rot, &bike->front_wheel, front_mode))
        mask |= COLLIDE_PART_FRONT_WHEEL;
    if (collide_shape_wheel(shape, body, pos, rot, &bike->rear_wheel, mode))
        mask |= COLLIDE_PART_REAR_WHEEL;
    if (collide_part(bike->frame_shape, bodies[BIKE_BODY_FRAME], shape, body, pos, rot, mode))
        mask |= COLLIDE_PART_FRAME;
    if (collide_part(bike->fork_upper_shape, bodies[BIKE_BODY_FORK_UPPER], shape, body, pos, rot,
                     front_mode))
        mask |= COLLIDE_PART_FORK_UPPER;
    if (collide_part(bike->fork_lower_shape, bodies[BIKE_BODY_FORK_LOWER], shape, body, pos, rot,
                     front_mode))
        mask |= COLLIDE_PART_FORK_LOWER;
    if (collide_part(bike->swingarm_shape, bodies[BIKE_BODY_SWINGARM], shape, body, pos, rot,
                     mode))
        mask |= COLLIDE_PART_SWINGARM;
    if (collide_part(bike->rider_shape, bodies[BIKE_BODY_RIDER], shape, body, pos, rot, mode))
        mask |= COLLIDE_PART_RIDER;
    return mask;
}

int collide_bike_object(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9])
{
    const int mask = collide_bike_parts(bike, shape, body, pos, rot, COLLIDE_MODE_JOINT, 0);
    if ((mask & COLLIDE_PART_RIDER) && bike->crash_timer == 0) {
        float v[3];
        to_float3(dBodyGetLinearVel(bike->bodies[BIKE_BODY_RIDER]), v);
        if (body) {
            float w[3];
            to_float3(dBodyGetLinearVel(body), w);
            for (int k = 0; k < 3; k++)
                v[k] -= w[k];
        }
        if (dot3(v, v) > kRiderHitSpeedSq && bike->bump_timer >= 0)
            bike_eject_rider(bike);
    }
    return mask;
}

int collide_bike_track(Bike *bike)
{
    collide_bike_ground(bike);
    if (!g_terrain || !(g_terrain->world_size > 0) || !g_statues.items)
        return 0;
    const dReal *rp = dBodyGetPosition(bike->bodies[BIKE_BODY_RIDER]);
    const GrowArray *list = statues_near(static_cast<float>(rp[0]), static_cast<float>(rp[2]));
    if (!list)
        return 0;
    int result = 0;
    const auto *indices = static_cast<const int32_t *>(list->items);
    for (int i = 0; i < list->count; i++) {
        auto *statue = static_cast<Statue *>(array_get(&g_statues, indices[i]));
        if (!statue || !statue->shape)
            continue;
        const float pos[3] = {statue->x, statue->y, statue->z};
        const float *rot = statue->face_camera_distance != 0 ? kIdentity : statue->rotation;
        const int mask = collide_bike_object(bike, statue->shape, nullptr, pos, rot);
        if (mask) {
            statue->last_contact_tick = g_race_tick;
            result |= mask;
        }
    }
    return result;
}

namespace {

// The pair test of two bikes not known to be apart.
int pair_contacts(Bike *a, Bike *b, int online)
{
    const int mode = (a->last_contact_tick == g_race_tick || b->last_contact_tick == g_race_tick)
                         ? COLLIDE_MODE_PENALTY
                         : COLLIDE_MODE_JOINT;
    struct Part {
        CollisionShape *shape;
        int body;
        int bit;
        int online;
    };
    const Part parts[] = {
        {a->front_wheel_shape, BIKE_BODY_FRONT_WHEEL, COLLIDE_PART_FRONT_WHEEL, 0},
        {a->rear_wheel_shape, BIKE_BODY_REAR_WHEEL, COLLIDE_PART_REAR_WHEEL, online},
        {a->frame_shape, BIKE_BODY_FRAME, COLLIDE_PART_FRAME, online},
        {a->fork_upper_shape, BIKE_BODY_FORK_UPPER, COLLIDE_PART_FORK_UPPER, 0},
        {a->fork_lower_shape, BIKE_BODY_FORK_LOWER, COLLIDE_PART_FORK_LOWER, 0},
        {a->swingarm_shape, BIKE_BODY_SWINGARM, COLLIDE_PART_SWINGARM, online},
        {a->rider_shape, BIKE_BODY_RIDER, COLLIDE_PART_RIDER, online},
    };
    int mask_a = 0, mask_b = 0;
    int joints_left = kPairJointsPerBikes;
    g_pair_joints_left = mode == COLLIDE_MODE_JOINT ? &joints_left : nullptr;
    PairCache cache;
    cache.shape_count = 0;
    cache.body_count = 0;
    g_pair_cache = &cache;
    for (const Part &p : parts) {
        if (!p.shape)
            continue;
        float pos[3], rot[9];
        collide_body_pose(a->bodies[p.body], pos, rot);
        const int m = collide_bike_parts(b, p.shape, a->bodies[p.body], pos, rot, mode, p.online);
        mask_b |= m;
        if (m)
            mask_a |= p.bit;
    }
    g_pair_joints_left = nullptr;
    g_pair_cache = nullptr;
    if (!mask_b)
        return 0;

    const float va = frame_speed(a), vb = frame_speed(b);
    if (mask_a & mask_b & kFrontParts) {
        if (va >= kBumpSpeed)
            raise_bump(a, COLLIDE_BUMP_HEAD_ON);
        if (vb >= kBumpSpeed)
            raise_bump(b, COLLIDE_BUMP_HEAD_ON);
    } else if (mask_a & kFrontParts) {
        front_bump(a, va, b, vb);
    } else if (mask_b & kFrontParts) {
        front_bump(b, vb, a, va);
    }

    a->last_contact_tick = g_race_tick;
    b->last_contact_tick = g_race_tick;
    std::memset(a->chosen_ids, 0, sizeof a->chosen_ids);
    std::memset(b->chosen_ids, 0, sizeof b->chosen_ids);
    return mask_b;
}

}  // namespace

int collide_bike_pair(Bike *a, Bike *b, int online)
{
    if (reaches_apart(bike_reach(a), bike_reach(b)))
        return 0;
    return pair_contacts(a, b, online);
}

void collide_bike_pairs(Bike *const *bikes, int n, const uint8_t *alone)
{
    // Contacts only add joints and forces, so no bike moves while the pairs
    // are tested and each bike's reach is the same for all of its pairs.
    static std::vector<Reach> reach;
    reach.resize((size_t)(n > 0 ? n : 0));
    for (int i = 0; i < n; i++)
        reach[(size_t)i] = bike_reach(bikes[i]);
    for (int i = 0; i < n; i++) {
        if (alone && alone[i])
            continue;
        for (int j = i + 1; j < n; j++)
            if (!(alone && alone[j]) && !reaches_apart(reach[(size_t)i], reach[(size_t)j]))
                pair_contacts(bikes[i], bikes[j], 0);
    }
}
