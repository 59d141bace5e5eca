// Auto pilot: steering by lean toward a look-ahead point, ground and jump
// limits on the lean, prediction boxes and avoidance of other bikes.
#include <cmath>
#include <cstring>

#include "race/ai.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/physics.h"
#include "util/util.h"
#include "track/terrain.h"

static constexpr float kTick = (float)g_tick_seconds;
static constexpr float kMaxRadius = 1.0e4f;  // what a lean of 0 turns with
// Without a target advance a rider recovers after 3 s, or after this long
// while another bike holds it up.
static constexpr float kTrafficStuckSeconds = 8.0f;
// A prediction box reaches this many seconds of travel ahead of the bike:
// one second was too short to brake from line speed for a bike standing in
// the path, and a packed field ran into one another.
static constexpr float kLookAheadSeconds = 2.0f;
// A fallen or recovering bike is kept this much further off (ft): it
// turns and walks across the line, and riders that closed to the usual
// distance before slowing rode into it.
static constexpr float kDownMargin = 10.0f;
// Before a jump a bike in the path is kept this many seconds of the
// rider's speed further off: over a jump a follower cannot brake, and lands
// where the bike ahead slowed after its own landing.
static constexpr float kJumpGapSeconds = 0.5f;
// A rider slowed to a standstill in traffic puts a foot down (fully below
// kFootDownSpeed ft/s, none from kFootUpSpeed, where the lean steering
// starts): feet up, a bike standing behind another fell over at the first
// touch of a neighbour, and that was most of the crashes after a contact.
static constexpr float kFootDownSpeed = 3.0f, kFootUpSpeed = 7.5f;
static constexpr float kCloseAhead = 10.0f, kCloseSide = 5.0f;
// Behind a bike in its path a rider keeps the room to stop, braking at
// kFollowBrake ft/s^2, kFollowGap ft (frame to frame) short of where that
// bike would stop braking twice as hard: it stops harder than any brake
// when it runs into the bike in front of it. Riders that only matched the
// speed of the bike ahead followed 0.4 s apart into the first corner, where
// one touch ahead put a column of fronts into the bikes before them.
static constexpr float kFollowBrake = 20.0f, kFollowGap = 9.0f;

// Clamps i to the ends of the route, so callers may look past the last sample and get that sample
// again. The route must hold at least one sample: a count of 0 would clamp to index -1, which is
// why ai_steer returns first when the route is empty.
static const LineSample *route_point(const Bike *bike, int i)
{
    const int n = bike->route.count;
    i = i < 0 ? 0 : (i >= n ? n - 1 : i);
    return (const LineSample *)bike->route.items + i;
}

static void route_interp(const Bike *bike, float x, float out[3])
{
    // With x 3.25 the result lies a quarter of the way from sample 3 to 4. Past the end both
    // indexes clamp to the last sample, so the point stays there.
    const int i = (int)x;
    const float frac = x - (float)i;
    const LineSample *a = route_point(bike, i), *b = route_point(bike, i + 1);
    out[0] = a->x + (b->x - a->x) * frac;
    out[1] = a->y + (b->y - a->y) * frac;
    out[2] = a->z + (b->z - a->z) * frac;
}

// Unit direction f = -velocity / |velocity| ((0, 0, 1) at rest) and side
// axis a = (f.z, 0, -f.x) of a body.
static void motion_axes(dBodyID frame, float f[3], float a[3], float *speed)
{
    const dReal *v = dBodyGetLinearVel(frame);
    const float s = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (s > 1e-6f) {
        f[0] = -(float)v[0] / s;
        f[1] = -(float)v[1] / s;
        f[2] = -(float)v[2] / s;
    } else {
        f[0] = 0, f[1] = 0, f[2] = 1;
    }
    // Moving along -z gives f (0, 0, 1) and a (1, 0, 0). The side axis is not scaled back to
    // length 1, so it shrinks as the motion turns vertical.
    a[0] = f[2];
    a[1] = 0;
    a[2] = -f[0];
    if (speed)
        *speed = s;
}

void ai_box_corners(float out[4][3], const float centre[3], dBodyID frame, float e1, float e2,
                    float e3, float e4)
{
    float f[3], a[3];
    motion_axes(frame, f, a, nullptr);
    // The corners go round the outline, so corners k and k + 1 (mod 4) share an edge, which the
    // crossing test in ai_steer relies on.
    const float side[4] = {e1, e1, e3, e3}, fwd[4] = {e2, e4, e4, e2};
    for (int k = 0; k < 4; k++) {
        out[k][0] = centre[0] + a[0] * side[k] + f[0] * fwd[k];
        out[k][1] = 0;
        out[k][2] = centre[2] + a[2] * side[k] + f[2] * fwd[k];
    }
}

static void bike_box(dBodyID frame, float out[4][3], float centre[3])
{
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    centre[0] = (float)p[0];
    centre[1] = 0;
    centre[2] = (float)p[2];
    const float s = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    ai_box_corners(out, centre, frame, -2, -(4 + kLookAheadSeconds * s), 2, 4);
}

static bool side_of(const float a[3], const float b[3], const float p[3])
{
    // Sign of the cross product in the ground plane; a point exactly on the line counts as the
    // positive side.
    return (b[0] - a[0]) * (p[2] - a[2]) - (b[2] - a[2]) * (p[0] - a[0]) >= 0;
}

static bool edges_cross(const float a[3], const float b[3], const float c[3], const float d[3])
{
    // Two segments cross when the ends of each lie on different sides of the other.
    return side_of(a, b, c) != side_of(a, b, d) && side_of(c, d, a) != side_of(c, d, b);
}

static bool inside_box(const float box[4][3], const float p[3])
{
    const bool turn = side_of(box[0], box[1], box[2]);
    for (int k = 0; k < 4; k++)
        if (side_of(box[k], box[(k + 1) & 3], p) != turn)
            return false;
    return true;
}

// Boxes overlap when any two of their edges cross or one holds a corner of
// the other (a box wholly inside the other crosses no edge).
static bool boxes_overlap(const float a[4][3], const float b[4][3])
{
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 4; m++)
            if (edges_cross(a[k], a[(k + 1) & 3], b[m], b[(m + 1) & 3]))
                return true;
    return inside_box(a, b[0]) || inside_box(b, a[0]);
}

int ai_bike_in_path(const Bike *bike, const Bike *other)
{
    if (!bike || !other || bike == other || !bike->bodies[BIKE_BODY_FRAME] || !other->bodies[BIKE_BODY_FRAME])
        return 0;
    float own[4][3], box[4][3], P[3], Q[3];
    bike_box(bike->bodies[BIKE_BODY_FRAME], own, P);
    bike_box(other->bodies[BIKE_BODY_FRAME], box, Q);
    return boxes_overlap(own, box);
}

float ai_turn_radius_to_point(const Bike *bike, float r, const float point[3], dBodyID frame)
{
    (void)bike;
    float f[3], a[3];
    motion_axes(frame, f, a, nullptr);
    const dReal *p = dBodyGetPosition(frame);
    const float d[3] = {point[0] - (float)p[0], point[1] - (float)p[1], point[2] - (float)p[2]};
    const float x = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
    const float y = -(d[0] * f[0] + d[1] * f[1] + d[2] * f[2]);
    // A point beside or behind can't be reached by a gentle arc, so the answer is a tight turn of
    // 10 toward its side.
    if (y <= 0)
        return x >= 0 ? 10.0f : -10.0f;
    // Nearest point of the current turn's circle (centre (r, 0)).
    const float cx = x - r, cy = y;
    const float cl = std::sqrt(cx * cx + cy * cy);
    float qx = 0, qy = 0;
    if (cl > 1e-6f) {
        qx = r + cx / cl * std::fabs(r);
        qy = cy / cl * std::fabs(r);
    }
    // The miss against the current circle is added twice more, which makes the correction
    // stronger. With r 10 and the point at (10, 20) the nearest circle point is (10, 10), the aim
    // becomes (10, 40) and the radius 1700 / 20 = 85. A point already on the circle returns r
    // unchanged.
    const float xp0 = x + 2 * (x - qx), yp = y + 2 * (y - qy);
    float xp = xp0;
    if (std::fabs(xp) < 1e-6f)
        xp = xp < 0 ? -1e-6f : 1e-6f;
    // Radius of the circle that starts along the motion and passes through (xp, yp). The guard
    // above keeps the sign and avoids dividing by 0, so a point dead ahead gives a huge radius.
    return (xp * xp + yp * yp) / (2 * xp);
}

float ai_avoid_bike(Bike *bike, float r, dBodyID frame, float v, float V, const Bike *other, float extra)
{
    float tau = (g_race_tick - g_race_start_tick) * kTick;
    tau = tau < 100 ? tau : 100;
    const float w = clampf((tau - 3) * 0.5f, 0, 1) * clampf((120 - tau) * 0.01f, 0, 1);
    const bool down = other->crash_timer > 0 || other->recovery > 0;
    const float D = 12 + 8 * w + (down ? kDownMargin : 0.0f) + extra;
    float f[3], a[3];
    motion_axes(frame, f, a, nullptr);
    dBodyID of = other->bodies[BIKE_BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *q = dBodyGetPosition(of), *vo = dBodyGetLinearVel(of);
    const float O[3] = {(float)p[0] + a[0] * r, (float)p[1] + a[1] * r, (float)p[2] + a[2] * r};
    const float U[3] = {(float)q[0] - O[0], (float)q[1] - O[1], (float)q[2] - O[2]};
    const float Vo[3] = {(float)vo[0], (float)vo[1], (float)vo[2]};
    const float uu = U[0] * U[0] + U[1] * U[1] + U[2] * U[2];
    const float vu = Vo[0] * U[0] + Vo[1] * U[1] + Vo[2] * U[2];
    const float k = uu > 1e-6f ? vu / uu : 0.0f;
    const float Vp[3] = {Vo[0] - U[0] * k, Vo[1] - U[1] * k, Vo[2] - U[2] * k};
    const float vpf = Vp[0] * f[0] + Vp[1] * f[1] + Vp[2] * f[2];
    const float s = vpf < 0 ? std::sqrt(Vp[0] * Vp[0] + Vp[1] * Vp[1] + Vp[2] * Vp[2]) : 0.0f;
    const float dx = (float)(q[0] - p[0]), dy = (float)(q[1] - p[1]), dz = (float)(q[2] - p[2]);
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (dist >= D && s < V) {
        const float x = (v - s) / 5;
        const float gain = (v - s) * x - 2.5f * x * x - dist;
        if (gain > -D) {
            const float kk = clampf((gain + D) / 3, 0, 1);
            V = V + (s - V) * kk;
            memset(bike->chosen_ids, 0, sizeof bike->chosen_ids);
        }
    }
    const float room = dist > kFollowGap ? dist - kFollowGap : 0.0f;
    const float safe = std::sqrt(2 * kFollowBrake * room + 0.5f * s * s);
    V = V < safe ? V : safe;
    if (dist < D) {
        const float cap = (1 - 0.25f * w) * s;
        V = V < cap ? V : cap;
    }
    return V;
}

// The friction of the tile under (x, z): its first friction value.
static float tile_mu(float x, float z)
{
    const Terrain *t = g_terrain;
    if (!t || !t->tile_map || t->levels <= 0 || t->spacing <= 0)
        return 1.0f;
    const int tiles = 1 << t->levels;
    auto cell = [&](float c) {
        const float f = c / (2 * t->spacing);
        // Large values are cut before the cast, because converting a float outside the int range
        // is undefined. Non-finite input lands in tile 0.
        int i = std::isfinite(f) ? (f < -1e6f ? -1 : (f > 1e6f ? tiles : (int)f)) : 0;
        return i < 0 ? 0 : (i >= tiles ? tiles - 1 : i);
    };
    const int tile = t->tile_map[(size_t)cell(z) * (size_t)tiles + (size_t)cell(x)];
    return t->friction_values[tile][0];
}

// Narrows *t in place to a range centred on lambda - bank, with atan(friction) to either side:
// friction 1 allows 45 degrees, and the cap is 67.5. When successive calls disagree, the last one
// wins.
static void lean_limit(float *t, float lambda, dBodyID frame, float x, float z)
{
    float n[3] = {0, 1, 0};
    if (g_terrain && g_terrain->heights)
        terrain_normal_at(g_terrain, x, z, n);
    dVector3 local;
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    const float bank = std::atan2((float)local[0], (float)local[1]);
    float phi = std::atan(tile_mu(x, z));
    phi = phi < 3 * kPiF / 8 ? phi : 3 * kPiF / 8;
    *t = clampf(*t, lambda - bank - phi, lambda - bank + phi);
}

// True while another bike stands close in front of the rider (within
// kCloseAhead ft ahead and kCloseSide ft to either side of its path): a
// rider slowed by a bunch whose bikes stood beside its prediction box took
// to the recovery and walked into them.
static bool bike_close_ahead(const Bike *bike, const float P[3], const float f[3], const float a[3])
{
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        const Bike *o = g_race_bikes[s];
        if (!o || o == bike || !o->bodies[BIKE_BODY_FRAME] || race_bike_apart(o))
            continue;
        const dReal *q = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
        const float dx = (float)q[0] - P[0], dz = (float)q[2] - P[2];
        const float ahead = -(dx * f[0] + dz * f[2]), side = dx * a[0] + dz * a[2];
        if (ahead > 0 && ahead < kCloseAhead && std::fabs(side) < kCloseSide)
            return true;
    }
    return false;
}

void ai_steer(Bike *bike)
{
    const float since_advance = (g_race_tick - bike->route_advance_tick) * kTick;
    if (since_advance > kTrafficStuckSeconds) {
        bike->recovery = 3;
        return;
    }
    const int len = bike->route.count;
    if (len <= 0)
        return;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const bool crashed = bike->crash_timer > 0;
    const float kf = ai_find_line_index(bike);
    const int i = (int)kf;
    const float frac = kf - (float)i;
    float f[3], a[3], v;
    motion_axes(frame, f, a, &v);
    bike_set_dab(bike, clampf((kFootUpSpeed - v) / (kFootUpSpeed - kFootDownSpeed), 0, 1));
    const float si = std::fabs(route_point(bike, i)->speed);
    float V = si + (std::fabs(route_point(bike, i + 1)->speed) - si) * frac;

    // The first jump ahead and the time to reach it.
    const dReal *fp = dBodyGetPosition(frame);
    float Tj = 1000000.0f;
    int j = -1;
    const int jend = i + 20 < len ? i + 20 : len;
    for (int n = i; n < jend && j < 0; n++)
        if (n + 1 < len && route_point(bike, n)->speed < 0 && route_point(bike, n + 1)->speed < 0)
            j = n;
    if (j >= 0) {
        const LineSample *pi = route_point(bike, i);
        const float dx = pi->x - (float)fp[0], dy = pi->y - (float)fp[1], dz = pi->z - (float)fp[2];
        const float vs = v > 0.1f ? v : 0.1f;
        Tj = (float)(j - i) * 0.25f + std::sqrt(dx * dx + dy * dy + dz * dz) / vs;
    }

    dVector3 w;
    const dReal *aw = dBodyGetAngularVel(frame);
    dBodyVectorFromWorld(frame, aw[0], aw[1], aw[2], w);
    const float wz = (float)w[2];
    const float lambda = body_lean_angle(frame);
    const float load = ((float)bike->front_wheel.feedback.f1[1] + (float)bike->rear_wheel.feedback.f1[1]) /
                       (32.0f * bike->total_mass);
    float G = load - 1;
    G = std::isfinite(G) && G > 1 ? G : 1.0f;

    // Current turn radius; no lean drives straight.
    const float tl = std::tan(lambda);
    float r;
    if (std::fabs(tl) < 1e-12f)
        r = kMaxRadius;
    else
        r = clampf(-v * v / (32 * G * tl), -kMaxRadius, kMaxRadius);
    if (r == 0)
        r = kMaxRadius;

    // Other bikes predicted to be in the way. A bike that passes through
    // the others is none; a rider that passes through them itself still
    // keeps its distance, or it rode blind into a queue and touched it
    // again 20 ft short at full speed.
    float own[4][3], P[3];
    bike_box(frame, own, P);
    const Bike *avoid = nullptr;
    float best = 1000000.0f;
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        const Bike *o = g_race_bikes[s];
        if (!o || o == bike || !o->bodies[BIKE_BODY_FRAME] || race_bike_apart(o))
            continue;
        float box[4][3], Q[3];
        bike_box(o->bodies[BIKE_BODY_FRAME], box, Q);
        if (!boxes_overlap(own, box))
            continue;
        float fo[3], ao[3];
        motion_axes(o->bodies[BIKE_BODY_FRAME], fo, ao, nullptr);
        const float dx = Q[0] - P[0], dz = Q[2] - P[2];
        const float d2 = dx * dx + dz * dz;
        if (d2 < best && dx * f[0] + dz * f[2] < -dx * fo[0] - dz * fo[2]) {
            best = d2;
            avoid = o;
        }
    }
    // Held up behind another bike the rider waits its turn in traffic
    // instead of taking to the recovery, which in a bunch only walked the
    // whole field into one another.
    if (since_advance > 3.0f && (!(avoid || bike_close_ahead(bike, P, f, a)) || crashed)) {
        bike->recovery = 3;
        return;
    }
    // Before a jump a bike in the path is kept further off, and one that
    // makes the rider slow down has it roll the jump slowly rather than hold
    // the take-off speed and land on it.
    bool held_up = false;
    if (avoid) {
        const float before = V;
        V = ai_avoid_bike(bike, r, frame, v, V, avoid, Tj < 3 ? kJumpGapSeconds * v : 0.0f);
        held_up = V < before - 1;
    }

    // Look-ahead point, steering gain and roll-rate limit.
    float L[3], g = 4, m = kPiF / G;
    if (bike->gates_passed < 1) {
        route_interp(bike, kf + 4, L);
    } else {
        int n = 0;
        const int end = i + 7 < len ? i + 7 : len;
        const float dirx = -f[0], dirz = -f[2];
        for (int p = i + 1; p < end; p++) {
            const LineSample *q = route_point(bike, p);
            const float dx = q->x - (float)fp[0], dz = q->z - (float)fp[2];
            const float ahead = dx * dirx + dz * dirz, side = std::fabs(dx * -dirz + dz * dirx);
            if (!(ahead > 0 && side <= 0.125f * ahead))
                break;
            n++;
        }
        const float s = clampf((20 - n) / 17.0f, 0, 1);
        g = 4 * s;
        m = kPiF / G * s;
        if (Tj >= 2) {
            route_interp(bike, kf + (n > 4 && std::fabs(lambda) < kPiF / 8 ? 3.0f : 2.0f), L);
        } else {
            const float wj = clampf(2 * (2 - Tj), 0, 1);
            const LineSample *A = route_point(bike, i + 3), *B = route_point(bike, j + 3),
                             *J = route_point(bike, j);
            L[0] = A->x + (B->x + (float)fp[0] - J->x - A->x) * wj;
            L[1] = A->y + (B->y + (float)fp[1] - J->y - A->y) * wj;
            L[2] = A->z + (B->z + (float)fp[2] - J->z - A->z) * wj;
        }
    }

    const float R = ai_turn_radius_to_point(bike, r, L, frame);
    float t = std::atan2(-v * v / R, 32 * G);
    const float t0 = t;
    for (int p = i + 4; p >= i; p--) {
        const LineSample *q = route_point(bike, p);
        lean_limit(&t, lambda, frame, q->x, q->z);
    }
    {
        const dReal *wp = dBodyGetPosition(bike->front_wheel.body);
        const dReal *wv = dBodyGetLinearVel(bike->front_wheel.body);
        lean_limit(&t, lambda, frame, (float)(wp[0] + wv[0] * 0.25), (float)(wp[2] + wv[2] * 0.25));
    }
    if (t != t0) {
        const float curve = std::sqrt(std::tan(std::fabs(t)) * G * std::fabs(R) * 32);
        if (curve < V)
            V = curve;
        bike->curve_limit_tick = g_race_tick;
    }

    float c = 1, sf = 0;
    if (bike->front_wheel.depth >= 0) {
        const float *cv = bike->front_wheel.contact_velocity;
        sf = std::sqrt(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]);
        c = clampf((16 - sf) / 16, 0, 1);
    }
    if (v < 7.5f) {
        t = 0;
        c = 1;
    } else if (v < 10) {
        const float wv = (v - 7.5f) * 0.4f;
        t *= wv;
        c = 1 - (1 - c) * wv;
    }
    if (Tj < 3) {
        const float wj = clampf((3 - Tj) / 2, 0, 1);
        c = c + (1 - c) * wj;
        const float keep = v > si + 2 ? v : si + 2;
        if (!held_up)
            V = V + (keep - V) * wj;
        const float lim = kPiF / 2 - 1.3744469f * wj;
        t = clampf(t, -lim, lim);
        const float w2 = clampf((3 - Tj) / 3, 0, 1);
        m = m + (kPiF / 8 - m) * w2;
    }

    float e = (t - lambda) * g;
    if ((lambda >= 0 && e < 0) || (lambda < 0 && e >= 0))
        m *= 2;
    e = clampf(e, -m, m);
    const float d = clampf(e - wz, -0.125f, 0.125f);

    const float Nsteer = bike_steering_controller(bike, bike_front_slip_angle(bike));
    float steer = Nsteer;
    if (bike->front_wheel.depth > 0) {
        const float s1 = (wz - (e - d)) * 4;
        const float fs = clampf((4 - sf) / 4, 0, 1);
        steer = Nsteer + (s1 - Nsteer) * fs;
    }
    bike_set_steer(bike, std::isfinite(steer) ? clampf(steer, -1, 1) : 0.0f);

    ai_control_speed(bike, v, std::isfinite(V) ? V : 0.0f);

    const float x = c * bike->throttle;
    float th;
    if (g_race_tick >= bike->curve_limit_tick + 16)
        th = clampf(x, bike->throttle_memory - 0.03125f, 1);
    else
        th = clampf(x, 0, bike->throttle_memory + 0.03125f);
    th = clampf(th, 0, 1);
    bike_set_throttle(bike, crashed ? 0.0f : th);
    bike->throttle_memory = crashed ? 0.0f : th;
}
