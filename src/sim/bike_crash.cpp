// Crash, ejection and recovery: the rider thrown off the bike tumbles on its
// own, held loosely at the handlebar, until it comes to rest; then soft
// tethers pull it back onto the bike and the mount joint is attached again.
#include "race/race.h"
#include "sim/bike.h"
#include "sim/bike_internal.h"

#include <cmath>

#include "sim/collide.h"
#include "sim/physics.h"
#include "track/shape.h"

namespace {

constexpr float kDt = static_cast<float>(g_tick_seconds);
constexpr float kGravity = 32.0f;
constexpr float kEjectRelativeSpeed = 31.0f;    // ft/s
constexpr float kEjectAcceleration = 1376.0f;   // ft/s^2
constexpr float kStillSpeed = 2.0f;             // ft/s: the crash timer runs below it
constexpr float kTetherSpring = 5000.0f;        // lbf/ft
constexpr float kTetherDamping = 500.0f;        // lbf*s/ft
constexpr float kRecoveryLength = 5.0f;         // ft at the start of the countdown
constexpr int kRecoveryHoldTicks = 128;         // last ticks held at the mount point
constexpr int kFootLiftTicks = 320;             // the low foot goes to its peg from here
constexpr float kFootLiftSpeed = 4.0f;          // ft/s

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void to_float3(const dReal *v, float out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<float>(v[k]);
}

void rel_point_world(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    if (body) {
        dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    } else {
        w[0] = p[0];
        w[1] = p[1];
        w[2] = p[2];
    }
    to_float3(w, out);
}

float rider_speed(const Bike *b)
{
    float v[3];
    to_float3(dBodyGetLinearVel(b->bodies[BIKE_BODY_RIDER]), v);
    return length3(v);
}

// The rider shape against one part shape of its own bike, each posed by its
// body (self-collision while the rider tumbles beside the bike).
void collide_rider_with_part(Bike *b, CollisionShape *part, int part_body)
{
    if (!b->rider_shape || !part)
        return;
    float rider_pos[3], rider_rot[9], part_pos[3], part_rot[9];
    collide_body_pose(b->bodies[BIKE_BODY_RIDER], rider_pos, rider_rot);
    collide_body_pose(b->bodies[part_body], part_pos, part_rot);
    collide_shape_shape(b->rider_shape, b->bodies[BIKE_BODY_RIDER], rider_pos, rider_rot, part,
                        b->bodies[part_body], part_pos, part_rot, COLLIDE_MODE_JOINT);
}

}  // namespace

void bike_add_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3],
                     float length)
{
    if (!g_contact_group)
        return;
    float pa[3], pb[3];
    rel_point_world(a, point_a, pa);
    rel_point_world(b, point_b, pb);
    const float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const float distance = length3(d);
    // Also refuses NaN distances: a tether never feeds the solver a bad row.
    if (!(distance > length) || !std::isfinite(distance))
        return;
    // The normal is the separation itself, not a unit vector: the solver
    // scales the row with it, so the pull grows with the distance while the
    // damping grows with its square, which keeps the pull speed bounded.
    PhysicsSoftContact c{};
    for (int k = 0; k < 3; k++) {
        c.pos[k] = pa[k];
        c.normal[k] = d[k];
    }
    c.depth = distance - length;
    c.spring = kTetherSpring;
    c.damping = kTetherDamping;
    physics_add_soft_contact(a, b, c);
}

void bike_eject_rider(Bike *bike)
{
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    dJointAttach(bike->joints[BIKE_JOINT_RIDER_MOUNT], nullptr, nullptr);
    rider_foot_targets(bike, bike->limb_left.pos, nullptr, bike->limb_right.pos, nullptr);
    BikeLimb *limbs[2] = {&bike->limb_left, &bike->limb_right};
    for (BikeLimb *limb : limbs) {
        dVector3 v;
        dBodyGetPointVel(rider, limb->pos[0], limb->pos[1], limb->pos[2], v);
        to_float3(v, limb->vel);
    }
    bike->crash_timer = BIKE_CRASH_TICKS;
    bike->crash_first_tick = 1;
    if (bike->rider_down == 0)
        bike->rider_down = 1;
}

void bike_check_ejection(Bike *bike)
{
    if (bike->crash_timer != 0 || bike->bump_timer < 0)
        return;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    const dReal *rp = dBodyGetPosition(rider);
    float vr[3], vf[3];
    to_float3(dBodyGetLinearVel(rider), vr);
    dVector3 f;
    dBodyGetPointVel(bike->bodies[BIKE_BODY_FRAME], rp[0], rp[1], rp[2], f);
    to_float3(f, vf);
    const float rel[3] = {vr[0] - vf[0], vr[1] - vf[1], vr[2] - vf[2]};
    if (length3(rel) > kEjectRelativeSpeed) {
        bike_eject_rider(bike);
        return;
    }
    const float *old = bike->rider_velocity_ring[g_race_tick & 3];
    float a[3];
    for (int k = 0; k < 3; k++)
        a[k] = (vr[k] - old[k]) * 0.25f / kDt;
    a[1] += kGravity;
    if (length3(a) > kEjectAcceleration)
        bike_eject_rider(bike);
}

void bike_step_crash(Bike *bike)
{
    if (bike->crash_timer <= 0)
        return;
    const BikeModel &m = bike->model;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    dBodyID fork = bike->bodies[BIKE_BODY_FORK_UPPER];
    if (rider_speed(bike) >= kStillSpeed) {
        const float reach = (m.upper_arm + m.forearm) * 0.875f;
        bike_add_tether(rider, m.shoulder_left, fork, m.grip_left, reach);
        bike_add_tether(rider, m.shoulder_right, fork, m.grip_right, reach);
        // The timer stays at its start value while the rider moves; this
        // tether is for the throw itself, on the first crash tick only.
        if (bike->crash_timer == BIKE_CRASH_TICKS && bike->crash_first_tick) {
            const float hips[3] = {0, m.hip_right[1], m.hip_right[2]};
            const float behind_bars[3] = {0, m.grip_right[1], m.grip_right[2] + 10};
            bike_add_tether(rider, hips, fork, behind_bars, 8);
        }
        collide_rider_with_part(bike, bike->frame_shape, BIKE_BODY_FRAME);
        collide_rider_with_part(bike, bike->fork_upper_shape, BIKE_BODY_FORK_UPPER);
    } else {
        bike->crash_timer--;
    }
    bike->crash_first_tick = 0;
    if (bike->crash_timer < BIKE_CRASH_TICKS)
        bike_step_crash_recovery(bike);
    if (bike->crash_timer == 0)
        bike_put_rider_on_frame(bike);
}

void bike_step_crash_recovery(Bike *bike)
{
    const int t = bike->crash_timer;
    if (t < 0 || t >= BIKE_CRASH_TICKS)
        return;
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];

    float share = static_cast<float>(t - kRecoveryHoldTicks) /
                  static_cast<float>(BIKE_CRASH_TICKS - kRecoveryHoldTicks);
    share = share < 0 ? 0 : (share > 1 ? 1 : share);
    const float length = kRecoveryLength * share;
    const float r[3] = {m.rider_pos[0] - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1],
                        m.rider_pos[2] - m.frame_pos[2]};
    // The centre pulls the rider home; the two upper pairs also turn it like
    // the frame.
    static const float kOffsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (const float *o : kOffsets) {
        const float on_frame[3] = {r[0] + o[0], r[1] + o[1], r[2] + o[2]};
        bike_add_tether(frame, on_frame, rider, o, length);
    }

    if (t >= kFootLiftTicks)
        return;
    // The foot on the side the bike lies toward goes back to its peg first.
    const bool lying_right = body_lean_angle(frame) < 0;
    const float *peg = lying_right ? m.peg_left : m.peg_right;
    BikeLimb *limb = lying_right ? &bike->limb_left : &bike->limb_right;
    const float lifted[3] = {peg[0], peg[1] + 3, peg[2] + 1};
    float target[3];
    rel_point_world(frame, lifted, target);
    float d[3] = {target[0] - limb->pos[0], target[1] - limb->pos[1], target[2] - limb->pos[2]};
    if (d[0] == 0 && d[1] == 0 && d[2] == 0)
        return;
    for (float &c : d)
        c *= 32;
    const float len = length3(d);
    if (len > 1) {
        for (float &c : d)
            c /= len;
    }
    for (int k = 0; k < 3; k++)
        limb->vel[k] = kFootLiftSpeed * d[k];
}
