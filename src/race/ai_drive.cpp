// Auto pilot: the per-tick controller, the start gate, the speed
// controller, the nearest route point and the recovery when stuck.
#include <cmath>

#include "race/ai.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/physics.h"
#include "track/track.h"
#include "util/util.h"

static constexpr float kTick = (float)g_tick_seconds;
// Rear-tyre sliding speeds (ft/s) between which the throttle eases from
// full to kSpinThrottle.
// Recovery: a stuck rider rejoins its line (kRejoinAhead route points past
// the nearest) after kRetargetSeconds without a target advance, walks its
// bike from kWalkSeconds, and walks it kEscapeBack ft back and kEscapeAside
// ft aside for kEscapeSeconds whenever kNoCloserSeconds passed without it
// getting kCloserStep ft nearer its target.
static constexpr float kRetargetSeconds = 10.0f, kWalkSeconds = 4.0f;
static constexpr float kNoCloserSeconds = 3.0f, kCloserStep = 2.0f;
static constexpr float kEscapeSeconds = 1.5f, kEscapeBack = 2.0f, kEscapeAside = 7.0f;
static constexpr int kRejoinAhead = 2, kEscapesPerSide = 3;
// Walking pace of a walked bike (ft/s): a brisk walk, since a field walking
// through a heap at a stroll stalled for half a minute; a stroll while the
// bike touched another within the last second, since at the brisk pace it
// knocked the bikes of a heap over.
static constexpr float kWalkSpeed = 8.0f, kWalkSpeedInTouch = 5.0f;
// A recovering rider touching another bike nearer than kTangleDistance ft
// (frame to frame) that has the right of way backs kTangleBack ft away from
// it.
static constexpr float kTangleDistance = 5.0f, kTangleBack = 6.0f;
static constexpr float kGripSlip = 2.0f, kSpinSlip = 6.0f, kSpinThrottle = 0.0f;
// A rider of a back row launches once the bike on the grid place ahead of
// it is this far off (ft): the grid rows stand 10 ft apart, and a back row
// that went on its own reaction rode into the front row's slower starters.
static constexpr float kRowClear = 16.0f;

static float uniform01() { return (float)(rng_next() & 0x7fffffffu) * (1.0f / 2147483648.0f); }

// Clamps the index into the route, so callers may step past either end; NULL only for an empty
// route.
static const LineSample *route_point(const Bike *bike, int i)
{
    const int n = bike->route.count;
    if (n <= 0)
        return nullptr;
    i = i < 0 ? 0 : (i >= n ? n - 1 : i);
    return (const LineSample *)bike->route.items + i;
}

static float frame_speed(dBodyID frame)
{
    const dReal *v = dBodyGetLinearVel(frame);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float ai_find_line_index(const Bike *bike)
{
    const int len = bike->route.count;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    int t = bike->route_target;
    if (t > len)
        t = len;
    if (len <= 0 || !frame || t <= 0)
        return 0.0f;
    const dReal *p = dBodyGetPosition(frame), *R = dBodyGetRotation(frame);
    const float f[3] = {-(float)R[2], -(float)R[6], -(float)R[10]};
    const LineSample *r = (const LineSample *)bike->route.items;
    auto along = [&](int i) {
        return (r[i].x - (float)p[0]) * f[0] + (r[i].y - (float)p[1]) * f[1] +
               (r[i].z - (float)p[2]) * f[2];
    };
    // Walks back from the point before the target until one lies behind the bike, that is, at a
    // negative distance along its heading (body -z). Starting there finds the stretch being ridden
    // before any older one.
    int i = t - 1, examined = 0;
    float ai = 0;
    while (i >= 0) {
        ai = along(i);
        examined++;
        if (ai < 0)
            break;
        i--;
    }
    int b;
    float pa, qa;
    if (i >= 0) {
        b = i + 1;
        pa = ai;
        qa = examined > 1 ? along(i + 1) : 0;
    } else {
        b = 0;
        pa = along(0);
        qa = examined > 1 ? along(1) : 0;
    }
    if (examined > 1 && qa > 0 && qa != pa)
        return (float)b + clampf(-pa / (qa - pa), 0, 1);
    return (float)b;
}

// Throttle eased while the rear tyre spins on the ground: a spinning wheel
// throws roost, and roost digs, so a robot at full throttle on a standing
// bike digs itself in (the launch and a stuck recovery did).
static float traction_limited(const Bike *bike, float throttle)
{
    if (bike->rear_wheel.depth < 0)
        return throttle;
    const float *cv = bike->rear_wheel.contact_velocity;
    const float slip = std::sqrt(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]);
    return throttle * clampf((kSpinSlip - slip) / (kSpinSlip - kGripSlip), kSpinThrottle, 1);
}

void ai_control_speed(Bike *bike, float v, float target)
{
    const bool crashed = bike->crash_timer > 0;
    if (bike->rear_wheel.depth <= 0) {
        bike_set_front_brake(bike, 0);
        bike_set_rear_brake(bike, 0);
        dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
        dVector3 w;
        const dReal *aw = dBodyGetAngularVel(frame);
        dBodyVectorFromWorld(frame, aw[0], aw[1], aw[2], w);
        const float pitch = (float)w[0];
        const float front_y = (float)dBodyGetPosition(bike->front_wheel.body)[1];
        const float rear_y = (float)dBodyGetPosition(bike->rear_wheel.body)[1];
        if ((rear_y > front_y && pitch < 0) || pitch < -kPiF / 4) {
            bike_set_throttle(bike, crashed ? 0.0f : 1.0f);
            bike_set_clutch(bike, 0.125f);
        } else {
            bike_set_throttle(bike, 0);
            if (front_y > rear_y + 1.0f && pitch >= -kPiF / 8) {
                bike_set_clutch(bike, 0);
                bike_set_rear_brake(bike, 1);
            } else {
                bike_set_clutch(bike, 0.125f);
            }
        }
        return;
    }
    float throttle = 0, brake = 0;
    if (v < target - 1)
        throttle = 1;
    else if (v < target)
        throttle = target - v;
    else
        brake = clampf(v - target, 0, 1);
    bike_set_throttle(bike, crashed ? 0.0f : traction_limited(bike, clampf(throttle, 0, 1)));
    bike_set_front_brake(bike, brake);
    bike_set_rear_brake(bike, brake);
    if (bike->gear > 0) {
        bike_set_clutch(bike, 1);
    } else {
        const float rpm = bike->engine_speed * BIKE_RPM_PER_RAD_S;
        bike_set_clutch(bike, clampf((rpm - (bike->model.downshift_rpm - 1000)) / 1000, 0, 1));
    }
}

static void set_hold_gear(Bike *bike)
{
    bike_set_gear(bike, bike->model.gear_ratio[1] > 0 ? 1 : 0);
}

static void hold(Bike *bike, float throttle)
{
    bike_set_dab(bike, 1);
    bike_set_auto_shift(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_steer(bike, 0);
    set_hold_gear(bike);
    bike_set_throttle(bike, throttle);
}

float ai_launch(Bike *bike, float t)
{
    const float c = clampf(4 * t, 0, 1);
    if (c < 0.75f) {
        bike_set_auto_shift(bike, 0);
        set_hold_gear(bike);
    } else {
        bike_set_auto_shift(bike, 1);
    }
    bike_set_throttle(bike, traction_limited(bike, 1));
    bike_set_dab(bike, 1 - c);
    bike_set_clutch(bike, c);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    return c;
}

// True while the bike on the grid place in front of `bike` is still near.
static bool row_ahead_near(const Bike *bike)
{
    const int ahead = bike->slot - g_start_gate_count;
    if (g_start_gate_count <= 0 || ahead < 0 || ahead >= RACE_MAX_SLOTS)
        return false;
    const Bike *o = g_race_bikes[ahead];
    if (!o || !o->bodies[BIKE_BODY_FRAME])
        return false;
    const dReal *p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]), *q = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
    const float dx = (float)(q[0] - p[0]), dz = (float)(q[2] - p[2]);
    return dx * dx + dz * dz < kRowClear * kRowClear;
}

// The start phase; true while it decided this tick's inputs.
static bool start_phase(Bike *bike)
{
    const float now = g_race_tick * kTick, start = g_race_start_tick * kTick;
    const float settle = g_race_settle_tick * kTick;
    if (!(now < start + 5.0f))
        return false;
    if (bike->reaction_time == 0)
        bike->reaction_time = (float)(rng_next() & 0x7fffffffu) * (1.0f / 1073741824.0f);
    if (now < settle) {
        if (bike->reaction_time < 0) {
            hold(bike, 1);
            if (now > -bike->reaction_time) {
                const float next = now + 2 + 0.5f * uniform01();
                bike->reaction_time = next < settle ? next : settle;
            }
        } else {
            hold(bike, 0);
            if (now > bike->reaction_time)
                bike->reaction_time = -(now + 0.25f + 0.5f * uniform01());
        }
        return true;
    }
    if (bike->reaction_time <= settle)
        bike->reaction_time = settle + 0.125f + 0.375f * uniform01();
    if (bike->reaction_time < start) {
        if (now < bike->reaction_time) {
            hold(bike, 0);
            return true;
        }
        const AutoPilotPersonality &p = g_ai_personalities[bike->personality];
        bike->reaction_time = start + p.reaction_min + (p.reaction_max - p.reaction_min) * uniform01();
    }
    if (now < bike->reaction_time) {
        hold(bike, 1);
        return true;
    }
    if (now >= start && now < bike->reaction_time + kTick * 1.5f && row_ahead_near(bike)) {
        bike->reaction_time = now;
        hold(bike, 1);
        return true;
    }
    if (now < bike->reaction_time + 2) {
        // The rider steers its line from the first metre: with the bars held
        // straight a launching bike fell into a lean at walking pace and took
        // the lean steering over 20 ft/s and 15 degrees over, across the front
        // of its neighbour on the grid.
        if (bike->recovery == 0)
            ai_steer(bike);
        ai_launch(bike, now - bike->reaction_time);
        return true;
    }
    return false;
}

// The route point nearest to (x, z) in the ground plane, -1 on an empty
// route; `d2` receives its squared distance.
static int nearest_route_index(const Bike *bike, float x, float z, float *d2)
{
    int best = -1;
    float best_d2 = 1e30f;
    for (int i = 0; i < bike->route.count; i++) {
        const LineSample *q = route_point(bike, i);
        const float dx = q->x - x, dz = q->z - z;
        if (dx * dx + dz * dz < best_d2) {
            best_d2 = dx * dx + dz * dz;
            best = i;
        }
    }
    *d2 = best_d2;
    return best;
}

// The route point just past the gate the rider needs next, -1 when that
// gate is not on the route (finished, no timing, or its line passes wide).
static int needed_gate_exit(const Bike *bike)
{
    if (bike->finished || !lap_track_has_timing())
        return -1;
    const int c = lap_checkpoint_of(bike->gates_passed);
    if (c < 0 || c >= g_checkpoint_count)
        return -1;
    const Checkpoint &gate = g_checkpoints[c];
    float d2;
    const int g = nearest_route_index(bike, gate.x, gate.z, &d2);
    if (g < 0 || !(d2 < gate.radius * gate.radius) || g + 1 >= bike->route.count)
        return -1;
    return g + 1;
}

// A rider that has gone past the gate it needs without going through it
// (wide of it in traffic, or off the track) is sent back to the route point
// just past that gate, and its target is held there until the gate counts:
// the lap logic never skips a lap line, so a rider riding on would have
// lapped in vain, and skipped gates are penalised.
static bool hold_at_missed_gate(Bike *bike, const dReal *p)
{
    const int exit = needed_gate_exit(bike);
    if (exit < 0 || bike->route_target < exit)
        return false;
    float d2;
    const bool past = nearest_route_index(bike, (float)p[0], (float)p[2], &d2) > exit;
    if (bike->route_target == exit)
        return past;
    if (!past)
        return false;
    bike->route_target = exit;
    bike->route_advance_tick = g_race_tick;
    bike->recovery = 3;
    return true;
}

static void advance_target(Bike *bike)
{
    const int len = bike->route.count;
    if (bike->route_target < 0 || bike->route_target >= len)
        return;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *R = dBodyGetRotation(frame);
    if (hold_at_missed_gate(bike, p))
        return;
    const LineSample *T = route_point(bike, bike->route_target);
    const float radius = bike->recovery == 3 ? 30.0f : 60.0f;
    const float dx = T->x - (float)p[0], dz = T->z - (float)p[2];
    const float d2 = dx * dx + dz * dz;
    if (!(d2 < radius * radius))
        return;
    if (d2 > 16.0f && bike->route_target > 0) {
        const LineSample *prev = route_point(bike, bike->route_target - 1);
        const float sx = T->x - prev->x, sz = T->z - prev->z;
        if (sx * sx + sz * sz > 1.0f && sx * -(float)R[2] + sz * -(float)R[10] < 0)
            return;
    }
    bike->route_target += 1;
    bike->route_advance_tick = g_race_tick;
    if (bike->route_target >= len) {
        bike->route.count = 0;
        bike->route_target = 0;
    }
    if (bike->recovery > 0)
        bike->recovery -= 1;
}

// Walking the bike: pull its front wheel toward `to` at walking pace and
// take half its weight off the ground.
static void walk_toward(Bike *bike, const float to[3])
{
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME], front = bike->front_wheel.body;
    const dReal *fp = dBodyGetPosition(front);
    const float dir[3] = {to[0] - (float)fp[0], to[1] - (float)fp[1], to[2] - (float)fp[2]};
    const float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (dl > 1e-6f) {
        const bool touching = bike->last_contact_tick >= 0 && g_race_tick - bike->last_contact_tick < 128;
        const float pace = touching ? kWalkSpeedInTouch : kWalkSpeed;
        const float vel[3] = {dir[0] / dl * pace, dir[1] / dl * pace, dir[2] / dl * pace};
        body_push_toward_velocity(front, 2000.0f, vel);
    }
    dBodyAddForce(frame, 0, 16.0f * bike->total_mass, 0);
    dJointID head = bike->joints[BIKE_JOINT_STEERING_HEAD];
    float angle = 0, rate = 0;
    if (head) {
        angle = (float)dJointGetHingeAngle(head);
        rate = (float)dJointGetHingeAngleRate(head);
    }
    bike_set_steer(bike, clampf(-0.25f * (angle + rate), -1, 1));
    bike_set_dab(bike, bike->crash_timer > 0 ? 0.0f : 1.0f);
    bike_set_clutch(bike, 0);
    bike_set_throttle(bike, 0);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
}

// The route point a lost rider heads for: a little past the point nearest
// to it, so that it rejoins its line instead of riding to a far target
// behind whatever holds it.
static int rejoin_index(const Bike *bike)
{
    const int len = bike->route.count;
    const dReal *p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    float d2;
    int best = nearest_route_index(bike, (float)p[0], (float)p[2], &d2);
    best = (best < 0 ? 0 : best) + kRejoinAhead;
    const int exit = needed_gate_exit(bike);
    if (exit >= 0 && best > exit)
        best = exit;
    return best < len ? best : len - 1;
}

// The bike this recovering rider is tangled with and must give way to:
// touching it now, close, and either riding on or in recovery with a lower
// slot. Two tangled riders that both walk on drag one another along at
// walking pace for minutes; when one backs off, they part.
static const Bike *tangled_with(const Bike *bike, const dReal *p)
{
    if (bike->last_contact_tick < 0 || g_race_tick - bike->last_contact_tick > 1)
        return nullptr;
    const Bike *best = nullptr;
    float best_d2 = kTangleDistance * kTangleDistance;
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        const Bike *o = g_race_bikes[s];
        if (!o || o == bike || !o->bodies[BIKE_BODY_FRAME] || !race_bikes_touch(bike, o) ||
            (o->recovery > 0 && o->slot > bike->slot))
            continue;
        const dReal *q = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
        const float dx = (float)(q[0] - p[0]), dz = (float)(q[2] - p[2]);
        if (dx * dx + dz * dz < best_d2) {
            best_d2 = dx * dx + dz * dz;
            best = o;
        }
    }
    return best;
}

// When pushing toward the target has brought the rider no nearer for a
// while, it backs off to one side (kEscapesPerSide times the same way, then
// the other; neighbouring slots start on different sides, so two tangled
// riders part): a rider pinned against a banner or another bike otherwise
// pushes into it for ever.
static bool escape(Bike *bike, const LineSample *T)
{
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    const float dx = T->x - (float)p[0], dz = T->z - (float)p[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (bike->recovery_progress_tick < bike->route_advance_tick || bike->crash_timer > 0 ||
        d < bike->recovery_best_distance - kCloserStep) {
        bike->recovery_best_distance = d;
        bike->recovery_progress_tick = g_race_tick;
    }
    if (g_race_tick < bike->escape_until_tick) {
        walk_toward(bike, bike->escape_point);
        return true;
    }
    if (const Bike *o = tangled_with(bike, p)) {
        const dReal *q = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
        const float ox = (float)(p[0] - q[0]), oz = (float)(p[2] - q[2]);
        const float od = std::sqrt(ox * ox + oz * oz);
        const float ax = od > 1e-3f ? ox / od : -(d > 1e-3f ? dx / d : 0.0f);
        const float az = od > 1e-3f ? oz / od : -(d > 1e-3f ? dz / d : 1.0f);
        bike->escape_point[0] = (float)p[0] + ax * kTangleBack;
        bike->escape_point[1] = (float)p[1];
        bike->escape_point[2] = (float)p[2] + az * kTangleBack;
        bike->escape_until_tick = g_race_tick + (int32_t)(kEscapeSeconds / kTick);
        bike->recovery_progress_tick = g_race_tick;
        walk_toward(bike, bike->escape_point);
        return true;
    }
    if ((g_race_tick - bike->recovery_progress_tick) * kTick <= kNoCloserSeconds)
        return false;
    const float ux = d > 1e-3f ? dx / d : 0.0f, uz = d > 1e-3f ? dz / d : 1.0f;
    const float side = ((bike->escapes / kEscapesPerSide + bike->slot) & 1) ? 1.0f : -1.0f;
    bike->escape_point[0] = (float)p[0] - ux * kEscapeBack + uz * side * kEscapeAside;
    bike->escape_point[1] = (float)p[1];
    bike->escape_point[2] = (float)p[2] - uz * kEscapeBack - ux * side * kEscapeAside;
    bike->escape_until_tick = g_race_tick + (int32_t)(kEscapeSeconds / kTick);
    bike->escapes++;
    bike->recovery_progress_tick = g_race_tick;
    walk_toward(bike, bike->escape_point);
    return true;
}

static void recover(Bike *bike)
{
    const int len = bike->route.count;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    if ((g_race_tick - bike->route_advance_tick) * kTick > kRetargetSeconds) {
        bike->recovery = 3;
        bike->route_target = len > 0 ? rejoin_index(bike) : 0;
        bike->route_advance_tick = g_race_tick;
    }
    const LineSample *T = route_point(bike, bike->route_target);
    if (!T)
        return;
    if (escape(bike, T))
        return;
    const int k = (int)ai_find_line_index(bike);
    int j = -1;
    const int jend = k + 20 < len ? k + 20 : len;
    for (int i = k; i < jend && j < 0; i++)
        if (i + 1 < len && route_point(bike, i)->speed < 0 && route_point(bike, i + 1)->speed < 0)
            j = i;
    if ((g_race_tick - bike->route_advance_tick) * kTick <= kWalkSeconds) {
        const float v = frame_speed(frame);
        const float lean = body_lean_angle(frame);
        float l = 0.5f, target = 15.0f;
        bike_set_dab(bike, 0);
        if (v < 10) {
            bike_set_dab(bike, 1);
            l = 1.0f / 6.0f;
            target = std::fabs(lean) > 1.0f / 6.0f ? 5.0f : 15.0f;
        } else if (v < 20) {
            l = 0.5f * ((v - 10 > 0 ? v - 10 : 0) * 0.1f * 2.0f / 3.0f + 1.0f / 3.0f);
        }
        dVector3 local;
        dBodyGetPosRelPoint(frame, T->x, T->y, T->z, local);
        const float x = (float)local[0], z = (float)local[2];
        if (z > 0 && v < 10) {
            // Behind a slow rider: it turns the bike round by hand, since
            // feet-down circling at walking pace never comes round.
            const float to[3] = {T->x, T->y, T->z};
            walk_toward(bike, to);
            bike->recovery = 3;
            return;
        }
        float s;
        if (std::fabs(x) <= -z)
            s = clampf(0.5f * x / z, -l, l);
        else
            s = x >= 0 ? -l : l;
        if (-z < 4 * std::fabs(x) || (j >= 0 && k <= j && j <= k + 8))
            bike->recovery = 3;
        dVector3 w;
        const dReal *aw = dBodyGetAngularVel(frame);
        dBodyVectorFromWorld(frame, aw[0], aw[1], aw[2], w);
        bike_set_steer(bike, clampf(2 * ((float)w[2] - clampf(4 * (s - lean), -4, 4)), -1, 1));
        ai_control_speed(bike, v, target);
        return;
    }
    const float to[3] = {T->x, T->y, T->z};
    walk_toward(bike, to);
}

void ai_drive(Bike *bike)
{
    if (bike->personality <= 0 || bike->personality >= AI_PERSONALITIES ||
        !bike->bodies[BIKE_BODY_FRAME])
        return;
    bike_set_stop_wheelies(bike, 3);
    bike_set_front_antilock(bike, 1);
    bike_set_rear_antilock(bike, 1);
    bike_set_auto_shift(bike, 1);
    advance_target(bike);
    ai_extend_route(bike);
    if (bike->route_target >= bike->route.count) {
        bike_set_throttle(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_steer(bike, 0);
        bike_set_dab(bike, 1);
        return;
    }
    if (start_phase(bike)) {
        // The stuck clock runs from the launch: a target out of reach of the
        // grid would otherwise send the whole field into recovery at the drop.
        bike->route_advance_tick = g_race_tick;
        return;
    }
    if (bike->recovery == 0)
        ai_steer(bike);
    else
        recover(bike);
}

void ai_finish_slowdown(Bike *bike)
{
    const int n = bike->route.count;
    int k = (int)ai_find_line_index(bike);
    if (k < 0)
        k = 0;
    if (n <= 0 || k >= n)
        return;
    LineSample *r = (LineSample *)bike->route.items;
    for (int s = k; s < n; s++)
        if (!ai_route_near_jump(bike, s))
            r[s].speed *= AI_COOL_DOWN + (1 - AI_COOL_DOWN) * (float)(n - s) / (float)(n - k);
}

bool ai_route_near_jump(const Bike *bike, int i)
{
    constexpr int kLead = 8;  // route points, 0.25 s apart
    const LineSample *r = (const LineSample *)bike->route.items;
    const int end = i + kLead < bike->route.count ? i + kLead : bike->route.count;
    for (int s = i < 0 ? 0 : i; s < end; s++)
        if (r[s].speed < 0)
            return true;
    return false;
}
