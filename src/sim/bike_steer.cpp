// Steering: the handlebar torque with the stability aids, arcade mode's lean
// and steering controllers, and the correction of the joints' net force.
#include <cmath>

#include "race/race.h"
#include "shell/loop.h"
#include "sim/bike.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDt = (float)g_tick_seconds;
constexpr float kSteerLimit = (float)(kPi / 4);
constexpr float kUprightRollRate = 9.817477f;  // rad/s back towards upright
constexpr float kOutwardRollRate = 3.926991f;  // rad/s away from upright
constexpr float kBumpHold = 192;               // bump_timer ticks
constexpr float kArcadeLeanTorque = 1000;      // ft*lbf

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline double dot3(const dReal *a, const dReal *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The steering axis, unit length, in the bike's own coordinates.
void steering_axis(const BikeModel &m, double out[3])
{
    double a[3];
    for (int k = 0; k < 3; k++)
        a[k] = (double)m.fork_upper_pos[k] - m.fork_lower_pos[k];
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int k = 0; k < 3; k++)
        out[k] = l > 0 ? a[k] / l : (k == 1 ? 1.0 : 0.0);
}

// The roll rate: the frame's angular velocity about its own z axis,
// positive while the left lean grows.
float roll_rate(dBodyID frame)
{
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    return (float)dot3(dBodyGetAngularVel(frame), z);
}

// The most lean the counter-steering controller asks for at speed s.
float max_lean(const Bike *bike, float s)
{
    const float m = bike->max_dab_speed;
    const float limit = bike->roll_limit_angle;
    if (!(s > 0))
        return 0;
    if (s >= m)
        return (float)(2 * kPi);
    if (s <= BIKE_SLOW_SPEED) {
        const float u = 1 - s * s / (m * m);
        const float u2 = u * u;
        return limit * (1 - u2 * u2);
    }
    const float span = m * m - BIKE_SLOW_SPEED * BIKE_SLOW_SPEED;
    const float k = span > 0 ? clampf((s * s - BIKE_SLOW_SPEED * BIKE_SLOW_SPEED) / span, 0, 1) : 1;
    return limit + ((float)(2 * kPi) - limit) * k;
}

void normal_steering(Bike *bike)
{
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dJointID head = bike->joints[BIKE_JOINT_STEERING_HEAD];
    float b = bike->steering_strength * bike->steer * bike->direct_steering;
    float g;
    const float spin = (float)dJointGetHingeAngleRate(bike->joints[BIKE_JOINT_FRONT_AXLE]);
    if (bike->front_wheel.depth > 0 && std::fabs(spin) > (float)(kPi / 4)) {
        const float rho = roll_rate(frame);
        float damping = rho * bike->roll_damping * bike->landing_multiplier;
        if (bike->landing_multiplier > 1) {
            if (bike->landing_damping_falloff == 0) {
                bike->landing_multiplier = 1;
            } else {
                bike->landing_multiplier -=
                    (bike->landing_damping_factor - 1) * kDt / bike->landing_damping_falloff;
                if (bike->landing_multiplier < 1)
                    bike->landing_multiplier = 1;
            }
        }
        const dReal *v = dBodyGetLinearVel(frame);
        const float s = (float)std::sqrt(dot3(v, v));
        const float lean = body_lean_angle(frame);
        g = lean * bike->leveling;
        if (bike->slow_damping_speed > s) {
            const float p = clampf(s / bike->slow_damping_speed, 0, 1);
            const float boost = bike->slow_damping_factor + p * (1 - bike->slow_damping_factor);
            damping *= boost;
            g *= boost;
        }
        if (((rho > 0 && lean > 0) || (rho < 0 && lean < 0)) &&
            std::fabs(lean) > bike->roll_limit_angle)
            damping *= (std::fabs(lean) - bike->roll_limit_angle) * bike->roll_limit_factor + 1;
        g += damping;

        if (bike->direct_steering < 1) {
            // Counter-steering: the bars driven so that the bike rolls
            // towards the lean the steering input asks for.
            const float h = max_lean(bike, s);
            float q = (-bike->steer * h - lean) * 2.5f;
            const float limit = q * lean < 0 ? kUprightRollRate : kOutwardRollRate;
            q = clampf(q, -limit, limit);
            const float r = clampf(q - rho, -0.125f, 0.125f);
            const float l = clampf((rho - (q - r)) * 4, -1, 1);
            const float strength = bike->steering_strength;
            b = l * strength + (b - l * strength) * bike->direct_steering;
        }
    } else {
        // In the air or nearly still: the next landing starts at full
        // damping, and the bars centre themselves.
        bike->landing_multiplier = bike->landing_damping_factor;
        g = (float)dJointGetHingeAngle(head) * -50;
        if (!(bike->flags & BIKE_FLAG_AIR_STEERING))
            b = 0;
    }

    const float n = bike->bump_timer;
    if (n > kBumpHold)
        g = -g * clampf((n - kBumpHold) / 64, 0, 1);
    else if (n > 0) {
        const float limit = 200 * clampf((kBumpHold - n) / kBumpHold, 0, 1);
        g = clampf(g, -limit, limit);
    }

    const float torque =
        clampf((g + b) * 1.5f, -bike->max_steering_force, bike->max_steering_force);
    bike_apply_steering_torque(bike, torque);
}

void arcade_steering(Bike *bike)
{
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];

    // The lean driven straight towards the one the steering asks for. The
    // motor's axis is the frame's z axis: a positive rate about it grows the
    // left lean, so the target rate has the sign of the lean still missing.
    const float lean = body_lean_angle(frame);
    const float target = bike->steer * (float)(-kPi / 4);
    const float L = clampf((bike->roll_damping - 40) * 0.025f, 0, 1);
    const float miss = std::fabs(lean - target) < 1.0f / 16 ? std::fabs(lean - target) : 1.0f / 16;
    float rate = (1.5f - 0.5f * L) * miss * 16;
    if (lean >= target)
        rate = -rate;
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    bike_add_world_motor(frame, (float)z[0], (float)z[1], (float)z[2], rate, kArcadeLeanTorque);

    // The front wheel steered along its own travel, offset by the input.
    const float angle = bike_front_slip_angle(bike) - 0.5f * bike->steer;
    bike_apply_steering_torque(bike,
                               bike_steering_controller(bike, angle) * bike->steering_strength);

    // Yaw drag: a point 20 ft behind the frame dragged along.
    dVector3 w;
    dBodyGetRelPointVel(frame, 0, 0, 20, w);
    dBodyAddForceAtRelPos(frame, -0.25 * w[0], -0.25 * w[1], -0.25 * w[2], 0, 0, 20);
}

}  // namespace

void bike_apply_steering_torque(Bike *bike, float torque)
{
    double a[3];
    steering_axis(bike->model, a);
    dVector3 w;
    dBodyVectorToWorld(bike->bodies[BIKE_BODY_FRAME], a[0], a[1], a[2], w);
    const double t = torque;
    dBodyAddTorque(bike->bodies[BIKE_BODY_FRONT_WHEEL], t * w[0], t * w[1], t * w[2]);
    dBodyAddTorque(bike->bodies[BIKE_BODY_FRAME], -t * w[0], -t * w[1], -t * w[2]);
}

float bike_front_slip_angle(const Bike *bike)
{
    const dReal *lv = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRONT_WHEEL]);
    dVector3 v;
    dBodyVectorFromWorld(bike->bodies[BIKE_BODY_FORK_UPPER], lv[0], lv[1], lv[2], v);
    double a[3];
    steering_axis(bike->model, a);
    const float g = (float)(v[2] * a[1] - v[1] * a[2]);  // along the fork's backward direction
    const float vx = (float)v[0];
    if (g * g + vx * vx <= 1)
        return 0;
    return (float)-std::atan2((double)vx, (double)-g);
}

float bike_steering_controller(const Bike *bike, float target)
{
    dJointID head = bike->joints[BIKE_JOINT_STEERING_HEAD];
    const float angle = (float)dJointGetHingeAngle(head);
    const float rate = (float)dJointGetHingeAngleRate(head);
    const float e = clampf(target - angle, -0.25f, 0.25f);
    constexpr float band = 1.0f / 32;
    float d = e > band ? (e - band) * 8 : (e < -band ? (e + band) * 8 : 0.0f);
    d -= rate;
    constexpr float fine_band = 0.0004166667f;
    if (d > fine_band)
        d -= fine_band;
    else if (d < -fine_band)
        d += fine_band;
    else
        d = 0;
    return clampf(d / 2, -2.0f / 3, 2.0f / 3);
}

void bike_step_steering(Bike *bike)
{
    if (bike->crash_timer >= 1)
        return;
    if (bike->flags & BIKE_FLAG_ARCADE)
        arcade_steering(bike);
    else
        normal_steering(bike);
}

void bike_correct_joint_forces(Bike *bike)
{
    if (!(g_race_tick > 1) || bike->crash_timer >= 1)
        return;
    for (dJointID j : bike->joints)
        if (!dJointGetBody(j, 0) || !dJointGetBody(j, 1))
            return;  // the rider mount is detached
    const dReal *pf = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    double F[3] = {0, 0, 0}, M[3] = {0, 0, 0};
    for (int i = 0; i < BIKE_JOINT_COUNT; i++) {
        const dJointFeedback &fb = bike->joint_feedback[i];
        const dReal *p1 = dBodyGetPosition(dJointGetBody(bike->joints[i], 0));
        const dReal *p2 = dBodyGetPosition(dJointGetBody(bike->joints[i], 1));
        const double r1[3] = {p1[0] - pf[0], p1[1] - pf[1], p1[2] - pf[2]};
        const double r2[3] = {p2[0] - pf[0], p2[1] - pf[1], p2[2] - pf[2]};
        for (int k = 0; k < 3; k++)
            F[k] += fb.f1[k] + fb.f2[k];
        M[0] += r1[1] * fb.f1[2] - r1[2] * fb.f1[1] + fb.t1[0] + r2[1] * fb.f2[2] -
                r2[2] * fb.f2[1] + fb.t2[0];
        M[1] += r1[2] * fb.f1[0] - r1[0] * fb.f1[2] + fb.t1[1] + r2[2] * fb.f2[0] -
                r2[0] * fb.f2[2] + fb.t2[1];
        M[2] += r1[0] * fb.f1[1] - r1[1] * fb.f1[0] + fb.t1[2] + r2[0] * fb.f2[1] -
                r2[1] * fb.f2[0] + fb.t2[2];
    }
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dBodyAddForce(frame, -F[0], -F[1], -F[2]);
    dBodyAddTorque(frame, -M[0], -M[1], -M[2]);
}
