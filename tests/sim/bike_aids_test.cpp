// The parts of the bike step whose sign decides whether they help or hurt:
// the stability aids of normal steering (roll damping, the slow-speed boost,
// the roll-limit multiplier), the yaw motor of walking backwards, the
// rider's springs (along the frame's own axes, toward the lean target,
// sinking while dabbing), the steering damping, and the rider against its
// own bike while it tumbles.
#include <cmath>

#include "bike_step_fixture.h"

namespace {

void zero_accumulators(Bike *b)
{
    for (dBodyID body : b->bodies) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}


// The rider's velocity relative to the frame's material point under it, in
// the frame's coordinates.
void rider_relative_velocity(const Bike *b, double out[3])
{
    dBodyID frame = b->bodies[BIKE_BODY_FRAME], rider = b->bodies[BIKE_BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider);
    const dReal *v = dBodyGetLinearVel(rider);
    dVector3 vf, rel;
    dBodyGetPointVel(frame, p[0], p[1], p[2], vf);
    dBodyVectorFromWorld(frame, v[0] - vf[0], v[1] - vf[1], v[2] - vf[2], rel);
    for (int k = 0; k < 3; k++)
        out[k] = rel[k];
}

}  // namespace

TEST_F(RideTest, RollDampingSlowSpeedBoostAndRollLimitTurnTheBarsTheRightWay)
{
    Bike *b = make("ve250f(2009)");
    const float leveling = 20, roll_damping = 60, slow_speed = 20, slow_factor = 3;
    const float limit = 0.3f, limit_factor = 10;
    struct Case {
        const char *name;
        double lean;   // rad, > 0 to the left
        double rate;   // roll rate about the frame's z, > 0 while the left lean grows
        double speed;  // ft/s
        double torque; // expected (g + D) * 1.5
    };
    // Above 20 ft/s: g = 20 lean, D = 60 rate; below: both times
    // R = 3 + (s / 20) (1 - 3); past the 0.3 rad limit with the lean growing
    // D also times (|lean| - 0.3) 10 + 1.
    const Case cases[] = {
        {"damping a growing lean", 0.1, 0.5, 30, 1.5 * (2 + 30)},
        {"damping a shrinking lean", 0.1, -0.5, 30, 1.5 * (2 - 30)},
        {"slow: boosted twice", 0.1, 0.5, 10, 1.5 * 2 * (2 + 30)},
        {"stopped: boosted three times", 0.1, 0.5, 0, 1.5 * 3 * (2 + 30)},
        {"past the limit, growing", 0.4, 0.5, 30, 1.5 * (8 + 30 * 2)},
        {"past the limit, shrinking", 0.4, -0.5, 30, 1.5 * (8 - 30)},
        {"past the limit to the right, growing", -0.4, -0.5, 30, 1.5 * (-8 - 30 * 2)},
        {"past the limit and slow", 0.4, 0.5, 10, 1.5 * 2 * (8 + 30 * 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bike_reset_pose(b);
        bike_rotate(b, 0, 0, 1, (float)c.lean);
        bike_set_leveling(b, leveling);
        bike_set_roll_damping(b, roll_damping);
        bike_set_slow_damping_speed(b, slow_speed);
        bike_set_slow_damping_factor(b, slow_factor);
        bike_set_roll_limit_angle(b, limit);
        bike_set_roll_limit_factor(b, limit_factor);
        bike_set_max_steering_force(b, 1000);
        bike_set_steer(b, 0);
        b->landing_multiplier = 1;
        b->bump_timer = 0;
        b->flags = BIKE_FLAGS_DEFAULT;
        dBodyID frame = b->bodies[BIKE_BODY_FRAME];
        dVector3 z, fwd;
        dBodyVectorToWorld(frame, 0, 0, 1, z);
        dBodyVectorToWorld(frame, 0, 0, -1, fwd);
        dBodySetAngularVel(frame, c.rate * z[0], c.rate * z[1], c.rate * z[2]);
        dBodySetLinearVel(frame, c.speed * fwd[0], c.speed * fwd[1], c.speed * fwd[2]);
        b->front_wheel.depth = 0.1f;
        dBodySetAngularVel(b->bodies[BIKE_BODY_FRONT_WHEEL], -10, 0, 0);
        zero_accumulators(b);
        ASSERT_NEAR(body_lean_angle(frame), c.lean, 1e-6);
        bike_step_steering(b);
        EXPECT_NEAR(steering_torque(b), c.torque, 1e-3 * std::fabs(c.torque) + 1e-3);
    }
}

TEST_F(RideTest, WalkingBackwardsTurnsTheBikeTheWayTheBarsPoint)
{
    // After the start every second is a push; a quarter second into one
    // the pulse is at (1 - cos(32 * 2 pi / 127)) / 2.
    const int tick = 2048 + 32;
    const double p = (1 - std::cos(32 * 0.049473900056532176)) / 2;
    for (float steer : {0.5f, -1.0f, 0.0f}) {
        SCOPED_TRACE(steer);
        Bike *b = make("ve250f(2009)");
        g_race_start_tick = 0;
        g_race_tick = tick;
        bike_reset_pose(b);
        bike_set_back_up(b, 1);
        bike_set_steer(b, steer);
        bike_step(b, 1);
        dBodyID frame = b->bodies[BIKE_BODY_FRAME];
        // The one motor about the world's vertical with 2000 ft*lbf.
        int motors = 0;
        for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
            dJointID j = dBodyGetJoint(frame, i);
            if (dJointGetType(j) != dJointTypeAMotor)
                continue;
            dVector3 axis;
            dJointGetAMotorAxis(j, 0, axis);
            if (std::fabs(axis[1]) < 0.999)
                continue;
            motors++;
            EXPECT_NEAR(dJointGetAMotorParam(j, dParamFMax), 2000, 1e-3);
            // A right turn (steer > 0) is a negative rate about +y.
            EXPECT_NEAR(dJointGetAMotorParam(j, dParamVel) * axis[1], -steer * p * kPi / 2,
                        1e-5);
        }
        EXPECT_EQ(motors, 1);
        physics_world_step();
        const double yaw = dBodyGetAngularVel(frame)[1];
        if (steer > 0)
            EXPECT_LT(yaw, -0.1);
        else if (steer < 0)
            EXPECT_GT(yaw, 0.1);
        else
            EXPECT_NEAR(yaw, 0, 1e-6);
        retire(b);
    }
}

TEST_F(RideTest, RiderSpringsPushAlongTheFramesAxesTowardTheirTargets)
{
    struct Case {
        const char *name;
        float lean, dab;
        int up;    // sign of the rider's vertical motion against the frame (0: any)
        int back;  // sign along the frame's z (+ backwards; 0: none)
    };
    // At rest the rider sits 0.125 ft below its seat: pushed up. Dabbing
    // puts the seat 0.5 ft lower: pushed down, three times as hard. The lean
    // input moves the fore-aft target: forward for a negative lean.
    const Case cases[] = {
        {"sitting", 0, 0, 1, 0},
        {"dabbing", 0, 1, -1, 0},
        {"leaning forward", -0.5f, 0, 0, -1},
        {"leaning back", 0.5f, 0, 0, 1},
    };
    // The same whatever the bike's pose: the springs work in its own axes.
    struct Pose {
        float ax, ay, az, angle;
    };
    const Pose poses[] = {{0, 1, 0, 0}, {1, 0, 0, 0.6f}, {0, 0, 1, 0.8f}, {0, 1, 0, 2.0f}};
    double sitting_up = 0;
    for (const Case &c : cases) {
        double first[3] = {0, 0, 0};
        for (const Pose &pose : poses) {
            SCOPED_TRACE(testing::Message() << c.name << " turned " << pose.angle);
            Bike *b = make("ve250f(2009)");
            g_race_tick = 10;
            bike_reset_pose(b);
            bike_translate(b, 0, 50, 0);
            if (pose.angle != 0)
                bike_rotate(b, pose.ax, pose.ay, pose.az, pose.angle);
            bike_set_lean(b, c.lean);
            bike_set_dab(b, c.dab);
            bike_step(b, 1);
            physics_world_step();
            double rel[3];
            rider_relative_velocity(b, rel);
            if (c.up) {
                EXPECT_GT(rel[1] * c.up, 0.01);
            }
            if (c.back) {
                EXPECT_GT(rel[2] * c.back, 0.01);
            }
            EXPECT_NEAR(rel[0], 0, 1e-6);
            if (&pose == &poses[0]) {
                for (int k = 0; k < 3; k++)
                    first[k] = rel[k];
            } else {
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(rel[k], first[k], 1e-6 + 1e-4 * std::fabs(first[k])) << k;
            }
            retire(b);
        }
        if (c.dab == 0 && c.lean == 0)
            sitting_up = first[1];
        if (c.dab == 1) {
            EXPECT_NEAR(first[1], -3 * sitting_up, 0.05 * std::fabs(sitting_up));
        }
    }
}

TEST_F(RideTest, SteeringDampingOpposesTheFrontWheelsTurningButNotItsSpin)
{
    Bike *b = make("ve250f(2009)");
    bike_reset_pose(b);
    bike_translate(b, 0, 50, 0);
    bike_set_max_steering_force(b, 0);  // no handlebar torque
    bike_set_steering_damping(b, 40);
    dBodyID wheel = b->bodies[BIKE_BODY_FRONT_WHEEL];
    struct Case {
        double spin;  // about the axle
        double w[3];  // the rest of the wheel's angular velocity
    };
    const Case cases[] = {{-10, {0, 2, 0}}, {-10, {0, -1, 0.5}}, {5, {0, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w[1] << " " << c.w[2]);
        dVector3 axle;
        dBodyVectorToWorld(wheel, 1, 0, 0, axle);
        dBodySetAngularVel(wheel, c.spin * axle[0] + c.w[0], c.spin * axle[1] + c.w[1],
                           c.spin * axle[2] + c.w[2]);
        zero_accumulators(b);
        g_race_tick = 10;
        bike_step(b, 1);
        const dReal *t = dBodyGetTorque(wheel);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(t[k], -40 * c.w[k], 1e-6) << k;
        dJointGroupEmpty(g_contact_group);
    }
}
