// The per-tick dynamics of a bike: stop detection, walking backwards, the
// rider's springs, fork and shock, drivetrain and brakes, steering damping.
#include <cmath>
#include <cstring>

#include "race/race.h"
#include "shell/loop.h"
#include "sim/bike.h"
#include "sim/physics.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDt = (float)g_tick_seconds;
constexpr float kRiderReferenceMass = 0.21333333333333335f;  // 1 / 4.6875 slug
constexpr float kWalkPulse = 0.049473900056532176f;          // 2 pi / 127 per tick
constexpr float kAirSpring = 82.46169f;                      // lbf at a doubled pressure
constexpr float kMinAirColumn = 0.001f;                      // ft
constexpr float kMinDriveRatio = 0.001f;
constexpr float kMinEngineInertia = 1e-6f;

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline double dot3(const dReal *a, const dReal *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float speed_of(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    return (float)std::sqrt(dot3(v, v));
}

// Brings an angle into -pi..pi; a non-finite angle becomes 0.
float wrap_angle(double a)
{
    if (!std::isfinite(a))
        return 0.0f;
    if (a > kPi)
        a -= 2 * kPi;
    else if (a < -kPi)
        a += 2 * kPi;
    if (a > kPi || a < -kPi)
        a -= 2 * kPi * std::floor((a + kPi) / (2 * kPi));
    return (float)a;
}

// A soft spring between two bodies: a frictionless contact pushing `first`
// along the unit normal by `depth` with spring k and damping c. A contact of
// zero depth would hold the bodies rigidly apart, so none is made.
void add_spring_contact(dBodyID first, dBodyID second, const dReal *pos, const float normal[3],
                        float depth, float k, float c)
{
    if (!(depth > 0) || !g_contact_group)
        return;
    const double sum = k * g_tick_seconds + c;
    if (!(sum > 0))
        return;
    dContact contact;
    std::memset(&contact, 0, sizeof contact);
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = 0;
    contact.surface.soft_erp = (float)(k * g_tick_seconds / sum);
    contact.surface.soft_cfm = (float)(1.0 / sum);
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = pos[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    dJointID j = dJointCreateContact(g_physics_world, g_contact_group, &contact);
    dJointAttach(j, first, second);
}

inline float sign_of(float v) { return v < 0 ? -1.0f : 1.0f; }

// Walking backwards: the bike pushed slowly backwards in pulses of one
// second while the rider turns it with the bars.
void walk_backwards(Bike *bike)
{
    const int32_t tick = g_race_tick;
    float p = (float)((1.0 - std::cos((double)((tick & 127) * kWalkPulse))) / 2.0);
    const int32_t start = (g_race_start_tick + 128) & ~127;
    if (tick < start && (tick & 0x180) != 0)
        p = 0;  // before the start, one second of walking in four
    bike->dab = bike->crash_timer > 0 ? 0.0f : 1.0f;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dVector3 back;
    dBodyVectorToWorld(frame, 0, 0, 1, back);
    const float target[3] = {(float)(4 * p * back[0]), (float)(4 * p * back[1]),
                             (float)(4 * p * back[2])};
    body_push_toward_velocity(frame, 2000, target);
    bike_add_world_motor(frame, 0, 1, 0, (float)(-bike->steer * p * kPi / 2), 2000);
}

// The rider held to the bike by two soft springs (fore-aft and vertical),
// and the damper of the rider mount's slide.
void rider_springs(Bike *bike)
{
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    dVector3 rest, up, back;
    dBodyGetRelPointPos(frame, m.rider_pos[0] - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1],
                        m.rider_pos[2] - m.frame_pos[2], rest);
    dBodyVectorToWorld(frame, 0, 1, 0, up);
    dBodyVectorToWorld(frame, 0, 0, 1, back);
    const dReal *pos = dBodyGetPosition(rider);
    const dReal v[3] = {rest[0] - pos[0], rest[1] - pos[1], rest[2] - pos[2]};
    const float h = (float)dot3(v, up);  // > 0 when the rider sits below the rest point
    const float mass = m.rider_mass * kRiderReferenceMass;

    // Fore and aft: the rider leans with the input and slides forward when
    // sitting down.
    const float c_target = clampf(h * (0.5f + 0.5f * bike->dab) - bike->lean, -0.75f, 0.75f);
    const float b = (float)dot3(v, back);
    const float e = b - c_target;
    float k, damping;
    if (b >= -0.75f && b <= 0.75f) {
        k = bike->rider_forward_spring * 600 + std::fabs(e) * 100;
        damping = 0;
    } else {
        k = damping = 2500;
    }
    if (k * mass > 0) {
        const float n[3] = {(float)(sign_of(e) * back[0]), (float)(sign_of(e) * back[1]),
                            (float)(sign_of(e) * back[2])};
        add_spring_contact(rider, frame, pos, n, std::fabs(e), k * mass, damping * mass);
    }

    // Vertical: the rider sits 0.125 ft above the rest point and sinks
    // 0.5 ft when dabbing.
    const float ev = h + 0.125f - 0.5f * bike->dab;
    float kv, cv;
    if (h > 0.5f || h < -0.75f) {
        kv = cv = 2500;
    } else {
        kv = bike->rider_vertical_spring * 400;
        cv = bike->rider_vertical_damping * 100;
    }
    if ((kv + cv) * mass > 0) {
        const float n[3] = {(float)(sign_of(ev) * up[0]), (float)(sign_of(ev) * up[1]),
                            (float)(sign_of(ev) * up[2])};
        add_spring_contact(rider, frame, pos, n, std::fabs(ev), kv * mass, cv * mass);
    }

    dJointID mount = bike->joints[BIKE_JOINT_RIDER_MOUNT];
    const float mount_damping = mass * (bike->rider_forward_damping * 30 + 5);
    dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
    dJointSetHinge2Param(mount, dParamSuspensionCFM, mount_damping > 0 ? 1.0 / mount_damping : 1.0);
}

// The fork: coil spring with preload, air column and damping, fading out
// over the last 1/32 of the travel before full extension.
void fork_step(Bike *bike)
{
    dJointID slider = bike->joints[BIKE_JOINT_FORK_SLIDER];
    const float x = (float)dJointGetSliderPosition(slider);  // 0 extended, < 0 compressed
    const float r = (float)dJointGetSliderPositionRate(slider);
    const float travel = bike->model.fork_travel;
    if (!(travel > 0))
        return;
    const float damping = r * (r >= 0 ? bike->fork_rebound : bike->fork_compression);
    const float column = travel + bike->fork_air;
    float left = column - clampf(-x, 0, travel);
    if (!(left > kMinAirColumn))
        left = kMinAirColumn;
    const float air = kAirSpring * (column / left - 1);
    const float force = ((bike->fork_preload - x) * bike->fork_spring - damping + air) *
                        clampf(-32 * x / travel, 0, 1);
    dJointSetSliderParam(slider, dParamVel, force >= 0 ? 100 : 0);
    dJointSetSliderParam(slider, dParamFMax, std::fabs(force));
}

// The shock acting on the swingarm through its leverage ratio.
void shock_step(Bike *bike)
{
    const BikeModel &m = bike->model;
    dJointID pivot = bike->joints[BIKE_JOINT_SWINGARM_PIVOT];
    const float theta = (float)dJointGetHingeAngle(pivot);  // 0 extended, < 0 compressed
    const float omega = (float)dJointGetHingeAngleRate(pivot);
    const float S = m.swingarm_travel;
    if (!(S > 0))
        return;
    const float r0 = m.shock_ratio_extended, r1 = m.shock_ratio_compressed;
    const float f = -theta / S;
    const float g = (r1 - r0) / S * f;
    const float x = r0 * f + g * f / 2;
    const float ratio = r0 + g;
    const float q = -omega * (omega >= 0 ? bike->shock_rebound : bike->shock_compression);
    const float torque =
        (ratio * (x + bike->shock_preload) * bike->shock_spring + ratio * ratio * q) *
        clampf(-32 * theta / S, 0, 1);
    dJointSetHingeParam(pivot, dParamVel, torque >= 0 ? 100 : 0);
    dJointSetHingeParam(pivot, dParamFMax, std::fabs(torque));
}

// Damps the front wheel's turning about every axis but its own axle against
// the frame.
void steering_damping(Bike *bike)
{
    dBodyID wheel = bike->bodies[BIKE_BODY_FRONT_WHEEL];
    const dReal *w = dBodyGetAngularVel(wheel);
    dVector3 a;
    dBodyVectorToWorld(wheel, 1, 0, 0, a);
    const double spin = dot3(w, a);
    const double k = bike->steering_damping;
    const double t[3] = {k * (spin * a[0] - w[0]), k * (spin * a[1] - w[1]),
                         k * (spin * a[2] - w[2])};
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->bodies[BIKE_BODY_FRAME], -t[0], -t[1], -t[2]);
}

bool wheel_touches(const BikeWheel &w) { return w.depth > 0; }

float contact_speed(const BikeWheel &w)
{
    const float *v = w.contact_velocity;
    return (float)std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
}

float overall_ratio(const Bike *bike)
{
    const BikeModel &m = bike->model;
    return m.gear_ratio[bike->gear] * m.primary_ratio * bike->final_drive;
}

void auto_shift(Bike *bike)
{
    const BikeModel &m = bike->model;
    if (!(bike->flags & BIKE_FLAG_AUTO_SHIFT) || (g_race_tick & 31) != 0)
        return;
    if (!(dJointGetHingeAngle(bike->joints[BIKE_JOINT_SWINGARM_PIVOT]) < -0.01))
        return;  // the rear hangs unloaded
    if (wheel_touches(bike->rear_wheel) && contact_speed(bike->rear_wheel) > 2)
        return;  // the rear wheel slides
    const float rpm =
        (float)(overall_ratio(bike) * dJointGetHingeAngleRate(bike->joints[BIKE_JOINT_REAR_AXLE]) *
                BIKE_RPM_PER_RAD_S);
    int gear = bike->gear;
    if (rpm < m.downshift_rpm)
        gear--;
    else if (rpm > m.upshift_rpm)
        gear++;
    else
        return;
    gear = gear < 0 ? 0 : (gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear);
    while (gear > 0 && !(m.gear_ratio[gear] > 0))
        gear--;
    bike->gear = gear;
}

void brakes(Bike *bike)
{
    const BikeWheel &front = bike->front_wheel, &rear = bike->rear_wheel;
    float front_torque = bike->front_brake_torque * bike->front_brake;
    if ((bike->flags & BIKE_FLAG_FRONT_ANTILOCK) && wheel_touches(front) &&
        contact_speed(front) > 2)
        front_torque = 0;
    if ((bike->flags & BIKE_FLAG_WHEELIE_BRAKE_CUT) && wheel_touches(front) && !wheel_touches(rear))
        front_torque = 0;
    dJointID front_axle = bike->joints[BIKE_JOINT_FRONT_AXLE];
    dJointSetHingeParam(front_axle, dParamVel, 0);
    dJointSetHingeParam(front_axle, dParamFMax, front_torque);

    float rear_torque = bike->rear_brake_torque * bike->rear_brake;
    if ((bike->flags & BIKE_FLAG_REAR_ANTILOCK) && wheel_touches(rear) && contact_speed(rear) > 2)
        rear_torque = 0;
    dJointID rear_axle = bike->joints[BIKE_JOINT_REAR_AXLE];
    dJointSetHingeParam(rear_axle, dParamVel, 0);
    dJointSetHingeParam(rear_axle, dParamFMax, rear_torque);
}

}  // namespace

float body_lean_angle(dBodyID body)
{
    const dReal *r = dBodyGetRotation(body);  // 3 x 4, row-major; columns are the axes
    const double fx = -r[2], fz = -r[10];     // forward (-z) axis, horizontal part
    const double fl = std::sqrt(fx * fx + fz * fz);
    if (!(fl > 0))
        return 0.0f;  // pointing straight up or down: no lean to speak of
    const float hx = (float)(fx / fl), hz = (float)(fz / fl);
    const float ux = (float)r[1], uz = (float)r[9];
    const float c = clampf(uz * hx - ux * hz, -1, 1);
    return (float)(std::acos((double)c) - kPi / 2);
}

void body_push_toward_velocity(dBodyID body, float force, const float velocity[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    const double d[3] = {v[0] - velocity[0], v[1] - velocity[1], v[2] - velocity[2]};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(l >= 0.25))
        return;
    const double k = force * clampf((float)((l - 0.25) * 0.8), 0, 1) / l;
    dBodyAddForce(body, -d[0] * k, 0, -d[2] * k);
}

void bike_add_world_motor(dBodyID body, float ax, float ay, float az, float velocity,
                          float max_torque)
{
    if (!g_contact_group)
        return;
    dJointID motor = dJointCreateAMotor(g_physics_world, g_contact_group);
    dJointAttach(motor, body, nullptr);
    dJointSetAMotorMode(motor, dAMotorUser);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, ax, ay, az);
    dJointSetAMotorParam(motor, dParamVel, velocity);
    dJointSetAMotorParam(motor, dParamFMax, max_torque);
}

float bike_engine_torque(const Bike *bike)
{
    const BikeModel &m = bike->model;
    float i = bike->engine_speed * 9.549297f * 0.002f;
    i = std::isnan(i) ? 0 : clampf(i, 0, BIKE_TORQUE_POINTS - 1);
    const int n = (int)i;
    const float t = i - (float)n;
    const int next = n + 1 < BIKE_TORQUE_POINTS ? n + 1 : BIKE_TORQUE_POINTS - 1;
    const float closed = m.torque_closed[n] + t * (m.torque_closed[next] - m.torque_closed[n]);
    const float full = m.torque_full[n] + t * (m.torque_full[next] - m.torque_full[n]);
    float torque = closed + (full - closed) * bike->throttle;
    if ((bike->flags & BIKE_FLAG_WHEELIE_TORQUE_CUT) && !wheel_touches(bike->front_wheel) &&
        wheel_touches(bike->rear_wheel) && torque > 0) {
        dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
        dVector3 x;
        dBodyVectorToWorld(frame, 1, 0, 0, x);
        if (dot3(dBodyGetAngularVel(frame), x) > -1.0 / 32)
            torque = 0;  // in a wheelie whose nose is not coming down
    }
    return torque;
}

void bike_step_drivetrain(Bike *bike)
{
    const BikeModel &m = bike->model;
    auto_shift(bike);
    const float engine = bike_engine_torque(bike);

    dJointID axle = bike->joints[BIKE_JOINT_REAR_AXLE];
    const float axle_angle = (float)dJointGetHingeAngle(axle);
    const float axle_rate = (float)dJointGetHingeAngleRate(axle);
    const float twist = wrap_angle((double)bike->drive_angle - axle_angle);

    // The automatic clutch opens below its speed, closing over 2000 rpm.
    const float rpm = bike->engine_speed * BIKE_RPM_PER_RAD_S;
    float clutch = bike->clutch;
    if (rpm <= bike->auto_clutch_rpm + 2000) {
        const float automatic = clampf((rpm - bike->auto_clutch_rpm) / 2000, 0, 1);
        clutch = clutch < automatic ? clutch : automatic;
    }

    float ratio = overall_ratio(bike);
    if (!(ratio > kMinDriveRatio))
        ratio = kMinDriveRatio;
    float torque =
        m.driveline_stiffness * twist +
        clampf((bike->engine_speed - ratio * axle_rate) * m.driveline_damping, -500, 500);
    if (torque < 0)
        clutch = bike->clutch;  // it never opens against engine braking
    torque = clampf(torque, -1e6f, 1e6f);

    // The clutch slips beyond its twist.
    const float slip = clutch * (float)(kPi / 4);
    if (twist > slip)
        bike->drive_angle = wrap_angle((double)axle_angle + slip);
    else if (twist < -slip)
        bike->drive_angle = wrap_angle((double)axle_angle - slip);

    const float applied = clutch * clutch * torque;
    dBodyAddRelTorque(bike->bodies[BIKE_BODY_REAR_WHEEL], -applied, 0, 0);
    dBodyAddRelTorque(bike->bodies[BIKE_BODY_FRAME], applied, 0, 0);

    const float inertia =
        bike->engine_inertia > kMinEngineInertia ? bike->engine_inertia : kMinEngineInertia;
    bike->engine_speed += kDt * (engine - applied / ratio) / inertia;
    bike->drive_angle = wrap_angle((double)bike->drive_angle + kDt * bike->engine_speed / ratio);

    brakes(bike);
}

void bike_step(Bike *bike, int local)
{
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    if (bike->rider_down == 0 &&
        g_race_tick * g_tick_seconds > g_race_start_tick * g_tick_seconds + 2 &&
        speed_of(frame) < BIKE_STOPPED_SPEED)
        bike->rider_down = 1;

    if (!local) {
        for (dBodyID body : bike->bodies) {
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
        return;
    }

    if (bike->bump_timer > 1)
        bike->bump_timer -= 1;
    else if (bike->bump_timer < -1)
        bike->bump_timer += 1;
    else
        bike->bump_timer = 0;

    // The ejection tests and, while crashed, the hand tethers, the rider's
    // collision with its own bike and the recovery pull run here, before the
    // inputs below are used.
    bike_check_ejection(bike);
    bike_step_crash(bike);

    const float dab = bike->dab, front_brake = bike->front_brake, rear_brake = bike->rear_brake;
    if (bike->back_up > 0 && speed_of(frame) < BIKE_STOPPED_SPEED) {
        walk_backwards(bike);
    } else if (bike->flags & BIKE_FLAG_DAB_WHEN_STOPPED) {
        // The stopped-bike dab may raise dab and set both brakes for this
        // tick only.
        bike_step_stopped_dab(bike);
    }

    rider_springs(bike);
    fork_step(bike);
    shock_step(bike);
    bike_step_steering(bike);
    bike_step_drivetrain(bike);
    steering_damping(bike);
    bike_correct_joint_forces(bike);

    // The dab (the foot going down and the righting force of a slow bike)
    // runs here, while this tick's dab and brake overrides still hold.
    bike_step_dab(bike);

    bike->dab = dab;
    bike->front_brake = front_brake;
    bike->rear_brake = rear_brake;

    // The free crash limbs (the feet while crashed).
    limb_step(bike);

    const dReal *rv = dBodyGetLinearVel(bike->bodies[BIKE_BODY_RIDER]);
    float *ring = bike->rider_velocity_ring[g_race_tick & 3];
    for (int k = 0; k < 3; k++)
        ring[k] = (float)rv[k];
}
