// The dab: the rider's foot going down beside a slow bike, the righting
// force that keeps a slow bike up, the stopped-bike hold and the pivot toward
// the racing line of the "dab when stopped" aid; where the rider's feet are;
// and the two free foot points of a crash.
#include <cmath>

#include "race/lap.h"
#include "race/race.h"
#include "shell/loop.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDt = static_cast<float>(g_tick_seconds);
constexpr float kGravity = 32.0f;
constexpr float kBumpedDabSpeed = 75.0f;         // ft/s, shortly after causing a bump
constexpr float kBumpedDabTimer = -512.0f;       // ... while bump_timer is at or below this
constexpr float kFootDownRate = 8.0f;            // per second
constexpr float kFootUpRate = 4.0f;
constexpr float kFastLean = 3 * kPi / 16;        // 0.5890486: the lean to dab above 15 ft/s
constexpr float kMaxStoppedLean = 1.0995574f;    // beyond it the bike is lying down
constexpr float kRightingForce = 400.0f;         // lbf at 4 ft up
constexpr float kRightingHeight = 4.0f;
constexpr float kHoldForce = 1000.0f;            // lbf: the stopped-bike hold
constexpr float kPivotTorquePerSlug = 320.0f;
constexpr float kLiftPerSlug = 32.0f;
constexpr int kLineLookAhead = 4;                // samples beyond the nearest

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void to_float3(const dReal *v, float out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<float>(v[k]);
}

float body_speed(dBodyID body)
{
    float v[3];
    to_float3(dBodyGetLinearVel(body), v);
    return std::sqrt(dot3(v, v));
}

void world_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    to_float3(w, out);
}

// Column `c` of the body's rotation: its x (0), y (1) or z (2) axis in the world.
void body_axis(dBodyID body, int c, float out[3])
{
    const dReal *r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<float>(r[k * 4 + c]);
}

bool wheel_down(const BikeWheel &w) { return w.depth > 0; }

// The speed up to which the rider dabs: raised for a bike that has just
// caused a bump so it can put a foot down while still moving.
float dab_speed_limit(const Bike *b)
{
    float e = b->max_dab_speed;
    if (b->bump_timer <= kBumpedDabTimer && e < kBumpedDabSpeed)
        e = kBumpedDabSpeed;
    return e;
}

// The lean the rider allows at speed s (m the maximum dab speed), before the
// factor 1.25 of the righting.
float allowed_lean(float s, float m, float roll_limit)
{
    if (!(s > 0))
        return 0;
    if (s >= m)
        return 2 * kPi;
    if (s <= BIKE_SLOW_SPEED) {
        const float f = 1 - s * s / (m * m);
        return roll_limit * (1 - std::pow(f, 32.0f));
    }
    const float t = clampf((s * s - 225) / (m * m - 225), 0, 1);
    return roll_limit + (2 * kPi - roll_limit) * t;
}

// ---- lap sequence and racing lines -------------------------------------------------

bool track_has_laps()
{
    return g_checkpoints && g_checkpoint_count > 0 && g_lap_gates && g_first_lap_gate_count > 0 &&
           g_lap_gate_count > 0;
}

// A progress position (gates passed) wrapped into the entries of the lap lists.
int lap_entry_of(int gates)
{
    if (gates < g_first_lap_gate_count)
        return gates < 0 ? 0 : gates;
    return g_first_lap_gate_count + (gates - g_first_lap_gate_count) % g_lap_gate_count;
}

bool ends_segment(int entry) { return g_lap_gates[entry] < TRACK_NO_SEGMENT; }

// The racing-line segment in progress after `gates` gates: the number of
// sequence positions below it whose entry ends a segment.
int segment_in_progress(int gates)
{
    const int f = g_first_lap_gate_count, p = g_lap_gate_count;
    int count = 0;
    if (gates < f) {
        for (int i = 0; i < gates; i++)
            count += ends_segment(i);
        return count;
    }
    const int partial = (gates - f) % p;
    count = g_first_lap_segment_count + (gates - f) / p * g_lap_segment_count;
    for (int i = 0; i < partial; i++)
        count += ends_segment(f + i);
    return count;
}

// Segment n wrapped into the candidate table (all laps after the first
// share their candidates); -1 when the table has no such segment.
int wrap_segment(int n)
{
    const int s1 = g_first_lap_segment_count, s2 = g_lap_segment_count;
    if (n < 0)
        return -1;
    if (n >= s1) {
        if (s2 <= 0)
            return -1;
        n = s1 + (n - s1) % s2;
    }
    return n;
}

const float *sample_position(const void *samples, int i)
{
    return reinterpret_cast<const float *>(static_cast<const char *>(samples) +
                                           static_cast<size_t>(i) * BIKE_LINE_SAMPLE_BYTES);
}

// The candidate of segment n with samples and the lowest best time (the
// first on ties), or NULL.
const LineCandidate *best_candidate(int n)
{
    n = wrap_segment(n);
    if (n < 0 || !g_line_candidates)
        return nullptr;
    const LineCandidate *best = nullptr;
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
        const LineCandidate *c = &g_line_candidates[n * TRACK_LINE_CANDIDATES + i];
        if (!c->samples || c->sample_count <= 0)
            continue;
        if (!best || c->best_time1 < best->best_time1)
            best = c;
    }
    return best;
}

// The next timing gate of the bike's lap sequence.
bool next_gate_position(const Bike *b, float out[3])
{
    if (!track_has_laps())
        return false;
    int c = g_lap_gates[lap_entry_of(b->gates_passed)];
    if (c >= TRACK_NO_SEGMENT)
        c -= TRACK_NO_SEGMENT;
    if (c < 0 || c >= g_checkpoint_count)
        return false;
    out[0] = g_checkpoints[c].x;
    out[1] = g_checkpoints[c].y;
    out[2] = g_checkpoints[c].z;
    return true;
}

bool line_reference(const Bike *b, const float frame[3], int level, float out[3])
{
    if (level > 1 || !track_has_laps())
        return false;
    const int n = segment_in_progress(b->gates_passed) + level;
    const LineCandidate *line = best_candidate(n);
    if (!line || line->sample_count < 2)
        return false;
    int nearest = 0;
    float best = 0;
    for (int i = 0; i < line->sample_count; i++) {
        const float *p = sample_position(line->samples, i);
        const float d[3] = {p[0] - frame[0], p[1] - frame[1], p[2] - frame[2]};
        const float dist = dot3(d, d);
        if (i == 0 || dist < best) {
            best = dist;
            nearest = i;
        }
    }
    if (nearest == line->sample_count - 1)
        return line_reference(b, frame, level + 1, out);
    const float *p = sample_position(line->samples, nearest);
    const int ahead = nearest + kLineLookAhead;
    if (ahead < line->sample_count) {
        p = sample_position(line->samples, ahead);
    } else if (const LineCandidate *next = best_candidate(n + 1)) {
        const int k = ahead - line->sample_count;
        p = sample_position(next->samples, k < next->sample_count - 1 ? k : next->sample_count - 1);
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    return true;
}

// ---- the dab steps ---------------------------------------------------------------------

const Bike *race_leader()
{
    if (g_race_order_count <= 0)
        return nullptr;
    const int slot = g_race_order[0].slot;
    return slot >= 0 && slot < RACE_MAX_SLOTS ? g_race_bikes[slot] : nullptr;
}

// The pivot toward the line of a stopped, leaning bike: a yaw motor, and
// when the line lies behind or well to the side a lift on the wheels on the
// ground. True when the pivot takes the whole tick (no righting).
bool pivot_toward_line(Bike *b)
{
    dBodyID frame = b->bodies[BIKE_BODY_FRAME];
    float r[3];
    if (!bike_find_line_reference(b, r, 0))
        return false;
    float fp[3];
    to_float3(dBodyGetPosition(frame), fp);
    const float d[3] = {r[0] - fp[0], r[1] - fp[1], r[2] - fp[2]};
    float back[3];
    body_axis(frame, 2, back);
    const float bl2 = back[0] * back[0] + back[2] * back[2];
    if (bl2 < 1.0f / 1024)
        return false;
    const float bl = std::sqrt(bl2);
    const float bx = back[0] / bl, bz = back[2] / bl;
    const float ahead = bx * d[0] + bz * d[2];  // negative when r is in front
    const float side = bz * d[0] - bx * d[2];   // positive to the right
    const float yaw_speed = b->bump_timer < 0 ? kPi : kPi / 2;
    const float velocity = side >= 0 ? -yaw_speed : yaw_speed;
    const float full = kPivotTorquePerSlug * b->total_mass;
    if (ahead >= 0 || std::fabs(side) >= -0.25f * ahead) {
        bike_add_world_motor(frame, 0, 1, 0, velocity, full);
        const BikeWheel *wheels[2] = {&b->front_wheel, &b->rear_wheel};
        for (const BikeWheel *w : wheels)
            if (wheel_down(*w))
                dBodyAddForce(w->body, 0, kLiftPerSlug * b->total_mass, 0);
        return true;
    }
    bike_add_world_motor(frame, 0, 1, 0, velocity, full * std::fabs(side) / (0.25f * -ahead));
    return false;
}

void right_the_bike(Bike *b, float s, float lean)
{
    dBodyID frame = b->bodies[BIKE_BODY_FRAME];
    float back[3], w[3];
    body_axis(frame, 2, back);
    to_float3(dBodyGetAngularVel(frame), w);
    const float roll_rate = dot3(w, back);
    const float abs_lean = std::fabs(lean);

    float q = lean >= 0 ? -kPi / 8 : kPi / 8;
    if ((b->flags & BIKE_FLAG_DAB_WHEN_STOPPED) && b->bump_timer < 0)
        q *= 3;
    if (abs_lean < kPi / 16)
        q = abs_lean * q * 16 / kPi;
    float f = 0;
    if (q > 0 && roll_rate < q)
        f = -kRightingForce;
    else if (q < 0 && roll_rate > q)
        f = kRightingForce;
    if (abs_lean < kPi / 32)
        f = abs_lean * f * 32 / kPi;
    if (b->back_up < 0.125f) {
        const float h = allowed_lean(s, b->max_dab_speed, b->roll_limit_angle) * 1.25f;
        const float sigma = q < 0 ? b->steer : -b->steer;
        const float k = clampf(2 * (sigma - 0.5f), 0, 1);
        const float p = clampf((abs_lean - h) * 4, 0, 1);
        f *= p + (1 - p) * k;
    }
    if (f == 0)
        return;
    float up[3];
    body_axis(frame, 1, up);
    if (up[1] >= 0.707f) {
        // A roll torque of 4 F and a small lift.
        dBodyAddForceAtRelPos(frame, 0, 0.125f * std::fabs(f), 0, 0, kRightingHeight, 0);
        dBodyAddRelForceAtRelPos(frame, f, 0, 0, 0, kRightingHeight, 0);
    } else {
        // Lying on its side: lift the top of the bike.
        dBodyAddForceAtRelPos(frame, 0, std::fabs(f), 0, 0, kRightingHeight, 0);
    }
}

}  // namespace

void bike_step_stopped_dab(Bike *bike)
{
    if (!(bike->flags & BIKE_FLAG_DAB_WHEN_STOPPED))
        return;
    if (bike->crash_timer > 0) {
        bike->dab = 0;
        return;
    }
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const float s = body_speed(frame);
    const float e = dab_speed_limit(bike);
    if (s > e)
        return;
    const bool driving = bike->throttle != 0 && bike->clutch != 0;
    if (driving && s >= BIKE_STOPPED_SPEED && std::fabs(body_lean_angle(frame)) <= kPi / 16)
        return;
    const float want = clampf(1 - s / e, 0, 1);
    if (bike->dab < want)
        bike->dab = want;
    if (s < BIKE_STOPPED_SPEED && !driving && wheel_down(bike->front_wheel) &&
        wheel_down(bike->rear_wheel)) {
        bike->front_brake = 1;
        bike->rear_brake = 1;
        static const float kStill[3] = {0, 0, 0};
        body_push_toward_velocity(frame, kHoldForce, kStill);
    }
}

void bike_step_dab(Bike *bike)
{
    if (bike->crash_timer > 0) {
        bike->foot_down = std::fmin(1.0f, bike->foot_down + kFootDownRate * kDt);
        return;
    }
    if (bike->dab == 0)
        return;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    if (!wheel_down(bike->front_wheel)) {
        // With the front wheel up the foot only goes down near the ground.
        float centre[3];
        to_float3(dBodyGetPosition(bike->bodies[BIKE_BODY_RIDER]), centre);
        GeomContact contact;
        if (!g_terrain ||
            !collide_sphere_terrain(g_terrain, centre, bike->model.rider_pos[1] + 1, &contact))
            return;
    }
    const float s = body_speed(frame);
    if (s > dab_speed_limit(bike))
        return;
    const float lean = body_lean_angle(frame);
    const float abs_lean = std::fabs(lean);
    if (s > BIKE_SLOW_SPEED &&
        !(wheel_down(bike->front_wheel) && wheel_down(bike->rear_wheel) && abs_lean >= kFastLean))
        return;
    bike->foot_down = std::fmin(1.0f, bike->foot_down + kFootDownRate * kDt);
    if ((bike->flags & BIKE_FLAG_ARCADE) || bike->bump_timer > 0)
        return;

    if (s < BIKE_STOPPED_SPEED && abs_lean > kPi / 8 && abs_lean < kMaxStoppedLean &&
        track_has_laps() && bike->gates_passed > 0 && !bike->finished) {
        // A rider who stops once the leader is through the last gate has
        // finished (the same test as the race's own finish check).
        const bool finishes = bike_check_finished(bike, race_leader(), g_race_final_lap,
                                                  g_first_lap_gate_count, g_lap_gate_count);
        if (!finishes && (bike->flags & BIKE_FLAG_DAB_WHEN_STOPPED) && bike->back_up <= 0.125f &&
            pivot_toward_line(bike))
            return;
    }
    right_the_bike(bike, s, lean);
}

int bike_find_line_reference(const Bike *bike, float out[3], int level)
{
    float frame[3];
    to_float3(dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]), frame);
    bool found;
    if (bike->personality != 0) {
        const GrowArray &route = bike->route;
        int i = bike->route_target;
        if (route.items && i < route.count && route.count > 0) {
            if (i < 0)
                i = 0;
            const float *p = sample_position(route.items, i);
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            return 1;
        }
        found = next_gate_position(bike, out);
    } else {
        found = line_reference(bike, frame, level, out) || next_gate_position(bike, out);
    }
    if (!found) {
        out[0] = frame[0];
        out[1] = frame[1];
        out[2] = frame[2];
    }
    return found ? 1 : 0;
}

void rider_foot_targets(const Bike *bike, float left[3], float *left_blend, float right[3],
                        float *right_blend)
{
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    const int crash = bike->crash_timer;

    float peg_l[3] = {m.peg_left[0], m.peg_left[1], m.peg_left[2]};
    float peg_r[3] = {m.peg_right[0], m.peg_right[1], m.peg_right[2]};
    if (crash > 0) {
        // The feet leave the pegs outwards, up and back as the rider is thrown.
        const float k = clampf(static_cast<float>(crash), 1, 128) / 128;
        const float spread = clampf(2 * (k - 0.5f), 0, 1) * 0.5f;
        const float lift = clampf(2 * k, 0, 1) * 1.75f;
        const float back = clampf(k * 4 / 3, 0, 1);
        peg_l[0] -= spread;
        peg_r[0] += spread;
        peg_l[1] += lift;
        peg_r[1] += lift;
        peg_l[2] += back;
        peg_r[2] += back;
    }
    float tl[3], tr[3];
    world_point(frame, peg_l, tl);
    world_point(frame, peg_r, tr);
    float bl = 0, br = 0;

    if (bike->foot_down > 0 && crash <= 127) {
        float hl[3], hr[3], f[3], v[3];
        world_point(rider, m.hip_left, hl);
        world_point(rider, m.hip_right, hr);
        const float w[3] = {hr[0] - hl[0], hr[1] - hl[1], hr[2] - hl[2]};
        body_axis(frame, 2, f);
        for (float &c : f)
            c = -c;
        to_float3(dBodyGetLinearVel(frame), v);
        const float lean = body_lean_angle(frame);
        const float s = clampf(dot3(v, f) / 15, 0, 1);
        const float g = clampf(std::fabs(lean) * 4 / kPi, 0, 1);
        // Forward at speed, slightly back when still.
        float o[3];
        for (int k = 0; k < 3; k++)
            o[k] = f[k] * (1.25f * s - 0.25f) * g * 2.5f;
        const float up = 1 - bike->foot_down;
        if (!(lean <= -0.1f)) {
            float p[3];
            for (int k = 0; k < 3; k++)
                p[k] = hl[k] + w[k] * (0.5f * g - 0.5f) + o[k];
            const float ground = terrain_height_at(g_terrain, p[0], p[2]) + 0.125f;
            bl = 1 - clampf((lean + 0.5f) * 2.5f, 0, 1) * up;
            const float q[3] = {p[0], ground, p[2]};
            for (int k = 0; k < 3; k++)
                tl[k] += (q[k] - tl[k]) * bl;
        }
        if (!(lean >= 0.1f)) {
            float p[3];
            for (int k = 0; k < 3; k++)
                p[k] = hr[k] + w[k] * (0.5f - 0.5f * g) + o[k];
            const float ground = terrain_height_at(g_terrain, p[0], p[2]) + 0.125f;
            br = 1 - clampf((lean - 0.5f) * -2.5f, 0, 1) * up;
            const float q[3] = {p[0], ground, p[2]};
            for (int k = 0; k < 3; k++)
                tr[k] += (q[k] - tr[k]) * br;
        }
    }

    if (crash > 0) {
        // Fully at the crash limbs until 128 ticks are left, blending back to
        // the pegs over the last 64.
        const float r = clampf(static_cast<float>(2 * crash - 128), 1, 128) / 128;
        bl = br = 1;
        for (int k = 0; k < 3; k++) {
            tl[k] += (bike->limb_left.pos[k] - tl[k]) * r;
            tr[k] += (bike->limb_right.pos[k] - tr[k]) * r;
        }
    }
    for (int k = 0; k < 3; k++) {
        left[k] = tl[k];
        right[k] = tr[k];
    }
    if (left_blend)
        *left_blend = bl;
    if (right_blend)
        *right_blend = br;
}

void limb_step(Bike *bike)
{
    bike->foot_down = std::fmax(0.0f, bike->foot_down - kFootUpRate * kDt);
    if (bike->crash_timer <= 0)
        return;
    const BikeModel &m = bike->model;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    float down[3], plane[3];
    body_axis(rider, 1, down);
    for (float &c : down)
        c = -c;
    world_point(rider, m.hip_left, plane);
    for (int k = 0; k < 3; k++)
        plane[k] += down[k];

    BikeLimb *limbs[2] = {&bike->limb_left, &bike->limb_right};
    const float *hips[2] = {m.hip_left, m.hip_right};
    for (int i = 0; i < 2; i++) {
        BikeLimb *limb = limbs[i];
        for (int k = 0; k < 3; k++)
            limb->pos[k] += limb->vel[k] * kDt;
        limb->vel[1] -= kGravity * kDt;
        const float ground = terrain_height_at(g_terrain, limb->pos[0], limb->pos[2]) + 0.25f;
        if (limb->pos[1] < ground) {
            limb->pos[1] = ground;
            limb->vel[0] = limb->vel[1] = limb->vel[2] = 0;
        }
        for (float &c : limb->vel)
            c *= 0.9375f;
        float hip[3];
        world_point(rider, hips[i], hip);
        limb_constrain_distance(rider, hip, m.thigh + m.shin, limb->pos, limb->vel);
        limb_constrain_plane(rider, plane, down, limb->pos, limb->vel);
    }
}

void limb_constrain_distance(dBodyID body, const float anchor[3], float max_distance,
                             float limb_pos[3], float limb_vel[3])
{
    const float u[3] = {limb_pos[0] - anchor[0], limb_pos[1] - anchor[1],
                        limb_pos[2] - anchor[2]};
    const float len = std::sqrt(dot3(u, u));
    if (!(len >= max_distance) || !(len > 0))
        return;
    const float n[3] = {u[0] / len, u[1] / len, u[2] / len};
    dVector3 bv;
    dBodyGetPointVel(body, anchor[0], anchor[1], anchor[2], bv);
    float v_body[3];
    to_float3(bv, v_body);
    const float change = dot3(v_body, n) - dot3(limb_vel, n);
    for (int k = 0; k < 3; k++) {
        limb_pos[k] = anchor[k] + n[k] * max_distance;
        limb_vel[k] += n[k] * change;
    }
}

void limb_constrain_plane(dBodyID body, const float point[3], const float normal[3],
                          float limb_pos[3], float limb_vel[3])
{
    const float d[3] = {limb_pos[0] - point[0], limb_pos[1] - point[1], limb_pos[2] - point[2]};
    const float s = dot3(d, normal);
    if (!(s < 0))
        return;
    for (int k = 0; k < 3; k++)
        limb_pos[k] -= normal[k] * s;
    dVector3 bv;
    dBodyGetPointVel(body, limb_pos[0], limb_pos[1], limb_pos[2], bv);
    float v_body[3];
    to_float3(bv, v_body);
    const float change = dot3(v_body, normal) - dot3(limb_vel, normal);
    for (int k = 0; k < 3; k++)
        limb_vel[k] += normal[k] * change;
}
