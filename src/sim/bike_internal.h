// What the bike's own modules and their tests share beyond the public
// contract of sim/bike.h: the pieces of the bike step (drivetrain,
// steering, joint correction, motors), the crash tethers and ejection, the
// dab and the crash limbs. Main thread only.
#pragma once

#include <ode/ode.h>

#include "sim/bike.h"

// ---- pieces of the bike step ------------------------------------------------------

// Automatic shifting, clutch, driveline twist and torque, engine speed, and
// the front and rear brakes with their antilock.
void bike_step_drivetrain(Bike *bike);

// The steering torque of this tick: the handlebar torque with the stability
// aids, or the lean and steering controllers of arcade mode. Nothing while
// crash_timer >= 1.
void bike_step_steering(Bike *bike);

// Torque T (ft*lbf) about the steering axis, turned into world coordinates by
// the frame: T * axis on the front wheel, -T * axis on the frame (T > 0 turns
// the front wheel left).
void bike_apply_steering_torque(Bike *bike, float torque);

// Cancels what the solver left of the net force and moment of the bike's six
// joints in the last world step (from their feedback records) by a force and
// torque on the frame. Only when g_race_tick > 1, not crashed, and all six
// joints have both bodies.
void bike_correct_joint_forces(Bike *bike);

// A one-step angular motor between `body` and the world about the world
// axis (ax, ay, az), driving the body's rate about it towards `velocity`
// (rad/s) with at most `max_torque` ft*lbf. Nothing without a contact group.
void bike_add_world_motor(dBodyID body, float ax, float ay, float az, float velocity,
                          float max_torque);

// ---- crash, ejection and recovery (bike_crash.cpp) -------------------------------

// A one-step soft tether between the body-relative points point_a of a and
// point_b of b: nothing while they are at most `length` ft apart (or their
// distance is not finite); else a contact joint in g_contact_group (a
// first) along the separation vector itself, depth = distance - length,
// soft constants of a 5000 lbf/ft spring with 500 lbf*s/ft damping. Either
// body may be 0 (the static world).
void bike_add_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3],
                     float length);

// Throws the rider off: detaches the rider mount, puts both crash limbs at
// the current foot targets with the rider body's velocity there, and sets
// crash_timer to BIKE_CRASH_TICKS. Shared by the ejection tests, the ground
// contacts and the object contacts; the caller checks the conditions.
void bike_eject_rider(Bike *bike);

// The two ejection tests of the bike step, only while riding (crash_timer 0)
// and never while bump_timer is negative: the rider moving more than 31 ft/s
// relative to the frame at its position, or its mean acceleration over the
// last four ticks (rider_velocity_ring, indexed by g_race_tick mod 4) above
// 1376 ft/s^2 with gravity taken out.
void bike_check_ejection(Bike *bike);

// Crash handling of the bike step while crash_timer > 0: hand tethers and
// self-collision while the rider moves (the timer held, however long), the
// countdown once it is slower than 2 ft/s, the recovery pull, and the
// remount when the timer reaches 0. Nothing while riding.
void bike_step_crash(Bike *bike);

// The recovery pull while 0 <= crash_timer < BIKE_CRASH_TICKS: three tethers
// from the frame to the rider shrinking from 5 ft to 0 over the countdown
// (held at 0 for the last 128 ticks), and from 320 ticks left the crash limb
// on the low side moving toward its peg at up to 4 ft/s.
void bike_step_crash_recovery(Bike *bike);

// ---- dab and the rider's feet (bike_dab.cpp) -------------------------------------

// The dab of the bike step: lowers the foot, finishes a rider who stops
// after the leader has finished, pivots a stopped leaning bike toward the
// racing line and rights a slow bike. One-step joints go into
// g_contact_group.
void bike_step_dab(Bike *bike);

// A point on the racing line ahead of the bike (callers pass level 0): the
// auto pilot's own route, else the fastest learned line of the segment in
// progress, else the next timing gate. 1 with the point in `out`; 0 when the
// track offers none (no route, lines or checkpoints), `out` then holds the
// frame's position.
int bike_find_line_reference(const Bike *bike, float out[3], int level);

// The crash limbs of the bike step (also run for replayed bikes): foot_down
// falls by 4/s; while crashed each limb falls under gravity, stops on the
// ground, and is kept within thigh + shin of its hip and below the plane 1 ft
// under the hips.
void limb_step(Bike *bike);

// Keeps the limb within max_distance of the world point `anchor` on `body`:
// put back on the sphere, it takes the body's velocity along the radius.
void limb_constrain_distance(dBodyID body, const float anchor[3], float max_distance,
                             float limb_pos[3], float limb_vel[3]);

// Keeps the limb on the side of the plane (point, unit normal) the normal
// points to: put back on the plane, it takes the body's velocity there along
// the normal.
void limb_constrain_plane(dBodyID body, const float point[3], const float normal[3],
                          float limb_pos[3], float limb_vel[3]);
