// The pieces of the bike step one at a time, on a bike held still in the
// air: clutch and driveline, engine torque, shifting, brakes, fork and
// shock, walking, the steering aids and the joint-force correction.
#include <cmath>

#include "race/race.h"
#include "bike_step_fixture.h"

namespace {

// Length of one tick in seconds. Being a power of two it has no rounding error of its own, so the
// expected values below can use it in tight comparisons.
constexpr double kDt = 1.0 / 128;

// Divides by 60 / (2 pi), so 9000 rpm becomes about 942.5 rad/s, the unit engine_speed is held in.
double rpm_to_speed(double rpm) { return rpm / 9.549296585513721; }

// ODE adds up forces and torques until the world is stepped. The tests that call single pieces of
// the step don't step the world, so without this one case's torque would still be there in the
// next.
void zero_accumulators(Bike *b)
{
    for (dBodyID body : b->bodies) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}

// Turns one body of the bike in place by `angle` about its x axis.
void turn_about_x(dBodyID body, double angle)
{
    // The rotation is absolute, not added to the one the body has, so the joint angle equals
    // `angle` only straight after bike_reset_pose. The body's position stays as it was, which does
    // no harm as long as the world isn't stepped before the joint is read.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, angle);
    dBodySetRotation(body, r);
}


// Puts the front wheel on the ground as the contact code would, spinning.
void front_on_ground(Bike *b)
{
    // A depth above 0 is what the step reads as touching. The spin is negative because a wheel
    // rolling towards -z turns negatively about +x, the same sign set_rolling uses.
    b->front_wheel.depth = 0.1f;
    dBodySetAngularVel(b->bodies[BIKE_BODY_FRONT_WHEEL], -10, 0, 0);
}

// Returns the first angular motor attached to the body, or null when it has none, so callers must
// check the result before reading its parameters.
dJointID find_amotor(dBodyID body)
{
    for (int i = 0; i < dBodyGetNumJoints(body); i++) {
        dJointID j = dBodyGetJoint(body, i);
        if (dJointGetType(j) == dJointTypeAMotor)
            return j;
    }
    return nullptr;
}

}  // namespace

// Checks one drivetrain step against a hand calculation: the clutch in effect scales the driveline
// torque by its square, the rear wheel and the frame get equal and opposite shares, and the engine
// is slowed by the same torque divided by the overall gearing.
TEST_F(RideTest, AutomaticClutchAndDriveline)
{
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    const double G = m.gear_ratio[0] * m.primary_ratio * b->final_drive;
    struct Case {
        const char *name;
        double rpm;
        float twist;
        double clutch;  // in effect
    };
    // The twist's sign matters as much as the speed: at 4000 rpm a positive twist (engine driving)
    // leaves the clutch open, while a negative one (wheel driving the engine) engages it fully.
    const Case cases[] = {
        {"4000 rpm, under the automatic clutch", 4000, 0.1f, 0},
        {"6500 rpm, three quarters in", 6500, 0.1f, 0.75},
        {"7500 rpm, fully in", 7500, 0.1f, 1},
        {"4000 rpm engine braking", 4000, -0.1f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bike_reset_pose(b);
        zero_accumulators(b);
        bike_set_clutch(b, 1);
        bike_set_throttle(b, 1);
        b->engine_speed = (float)rpm_to_speed(c.rpm);
        b->drive_angle = c.twist;
        // Both values are read before the drivetrain step because that step overwrites
        // engine_speed, and the expected change starts from the old speed.
        const float engine = bike_engine_torque(b);
        const float speed = b->engine_speed;
        bike_step_drivetrain(b);
        // Spring plus damping, with the damping part capped at 500. The clutch then enters
        // squared: three quarters in passes 0.75 * 0.75 = 0.5625 of this torque.
        double T = m.driveline_stiffness * c.twist + std::fmin(500.0, speed * m.driveline_damping);
        const double applied = c.clutch * c.clutch * T;
        const dReal *rear = dBodyGetTorque(b->bodies[BIKE_BODY_REAR_WHEEL]);
        const dReal *frame = dBodyGetTorque(b->bodies[BIKE_BODY_FRAME]);
        // Driving forwards is a negative torque about x on the wheel, hence the minus sign; the
        // frame takes the positive reaction.
        EXPECT_NEAR(-rear[0], applied, 1e-2);
        EXPECT_NEAR(frame[0], applied, 1e-2);
        // The gearing multiplies torque on its way to the wheel, so the engine feels only applied
        // / G. With the clutch open that term is 0 and the engine answers to its own torque alone.
        EXPECT_NEAR(b->engine_speed, speed + kDt * (engine - applied / G) / m.engine_inertia, 1e-2);
    }
}

TEST_F(RideTest, TheClutchSlipsBeyondItsTwist)
{
    Bike *b = make("ve250f(2009)");
    bike_set_clutch(b, 0.5f);
    // Well above the 7500 rpm at which the automatic clutch is fully in, so the limit on the twist
    // comes from the lever setting of 0.5 alone.
    b->engine_speed = (float)rpm_to_speed(9000);
    b->drive_angle = 2.0f;  // far past the half clutch's pi/8
    bike_step_drivetrain(b);
    const double G = b->model.gear_ratio[0] * b->model.primary_ratio * b->final_drive;
    // The order shows here: the twist is first cut back to pi/8, then grows by one tick of engine
    // rotation seen through the gearing. The wheel stands still and so takes nothing away.
    // Clamping after the integration would give exactly pi/8 and fail.
    EXPECT_NEAR(b->drive_angle, kPi / 8 + kDt * b->engine_speed / G, 1e-5);
}

TEST_F(RideTest, EngineTorqueFollowsTheCurves)
{
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    struct Case {
        double rpm;
        float throttle;
        int index;
        double frac;
    };
    // The curve points are 500 rpm apart: 8250 / 500 = 16.5 is halfway between points 16 and 17,
    // and 13750 / 500 = 27.5 halfway between 27 and 28. Speeds below 0 use point 0, and 30000 rpm,
    // which would be point 60, uses the last one, 49.
    const Case cases[] = {
        {8250, 0.5f, 16, 0.5}, {0, 1, 0, 0},        {-3000, 1, 0, 0},
        {30000, 1, 49, 0},     {13750, 1, 27, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rpm);
        b->engine_speed = (float)rpm_to_speed(c.rpm);
        b->throttle = c.throttle;
        const int n = c.index, next = n < 49 ? n + 1 : 49;
        const double closed =
            m.torque_closed[n] + c.frac * (m.torque_closed[next] - m.torque_closed[n]);
        const double full = m.torque_full[n] + c.frac * (m.torque_full[next] - m.torque_full[n]);
        // The closed and full throttle curves are each interpolated over speed first, then mixed
        // linearly by the throttle.
        EXPECT_NEAR(bike_engine_torque(b), closed + (full - closed) * c.throttle, 1e-3);
    }
    // NaN fails every ordered comparison, so an ordinary range check can let it through to the
    // table index. The torque has to stay finite even then.
    b->engine_speed = NAN;
    EXPECT_TRUE(std::isfinite(bike_engine_torque(b)));

    // The wheelie cut: front wheel up, rear down, nose not dropping.
    b->engine_speed = (float)rpm_to_speed(8000);
    b->throttle = 1;
    const float torque = bike_engine_torque(b);
    ASSERT_GT(torque, 0);
    // Level 3 cuts the engine as well as the front brake. The cut needs all three conditions at
    // once, so the checks below remove one at a time and expect the exact uncut torque back. A
    // pitch rate of 0 still counts as not dropping.
    bike_set_stop_wheelies(b, 3);
    b->front_wheel.depth = 0;
    b->rear_wheel.depth = 0.1f;
    EXPECT_EQ(bike_engine_torque(b), 0);
    // Positive rotation about x lifts the nose of a bike facing -z, so a negative rate is the nose
    // falling and the power returns.
    dBodySetAngularVel(b->bodies[BIKE_BODY_FRAME], -0.1, 0, 0);  // the nose comes down
    EXPECT_EQ(bike_engine_torque(b), torque);
    dBodySetAngularVel(b->bodies[BIKE_BODY_FRAME], 0, 0, 0);
    b->front_wheel.depth = 0.1f;
    EXPECT_EQ(bike_engine_torque(b), torque);
    bike_set_stop_wheelies(b, 2);  // front brake cut only
    b->front_wheel.depth = 0;
    EXPECT_EQ(bike_engine_torque(b), torque);
}

TEST_F(RideTest, AutomaticShifting)
{
    Bike *b = make("ve250f(2009)");
    bike_set_auto_shift(b, 1);
    dBodyID swingarm = b->bodies[BIKE_BODY_SWINGARM];
    dBodyID rear = b->bodies[BIKE_BODY_REAR_WHEEL];
    struct Case {
        const char *name;
        int tick;
        double swingarm_angle;
        double wheel_rate;  // rear axle rad/s
        float rear_slide;   // ft/s while touching; < 0 in the air
        int gear_before, gear_after;
    };
    // Shifts happen on ticks that are multiples of 32 in these cases, and tick 65 holds the gear.
    // Gears count from 0, so 4 is fifth and 0 can't go lower. An upshift also needs the rear wheel
    // not to be sliding, and a wheel in the air passes only if the swingarm is compressed, which
    // is a negative angle.
    const Case cases[] = {
        {"revving, loaded, on the tick", 64, -0.05, 80, 0.5f, 1, 2},
        {"one tick later", 65, -0.05, 80, 0.5f, 1, 1},
        {"rear hanging extended", 64, 0, 80, -1, 1, 1},
        {"rear sliding", 64, -0.05, 80, 3, 1, 1},
        {"in the air, loaded", 96, -0.05, 80, -1, 1, 2},
        {"top of a five-speed", 64, -0.05, 80, 0.5f, 4, 4},
        {"lugging", 32, -0.05, 10, 0.5f, 3, 2},
        {"lugging in first", 32, -0.05, 1, 0.5f, 0, 0},
        {"in the band", 0, -0.05, 60, 0.5f, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bike_reset_pose(b);
        turn_about_x(swingarm, c.swingarm_angle);
        dBodySetAngularVel(rear, -c.wheel_rate, 0, 0);
        // A negative slide in the table only marks the wheel as airborne. It becomes depth 0 with
        // no contact velocity and isn't used as a speed.
        b->rear_wheel.depth = c.rear_slide < 0 ? 0 : 0.1f;
        b->rear_wheel.contact_velocity[0] = c.rear_slide < 0 ? 0 : c.rear_slide;
        b->gear = c.gear_before;
        g_race_tick = c.tick;
        bike_step_drivetrain(b);
        EXPECT_EQ(b->gear, c.gear_after);
    }
}

TEST_F(RideTest, BrakesAndAntilock)
{
    Bike *b = make("ve250f(2009)");
    struct Case {
        const char *name;
        uint8_t flags;
        float front_slide, rear_slide;  // < 0: in the air
        float front, rear;              // ft*lbf
    };
    const uint8_t kAbs = BIKE_FLAG_FRONT_ANTILOCK | BIKE_FLAG_REAR_ANTILOCK;
    // Both brakes give 250 ft*lbf at full lever, so 0.8 and 0.4 make 200 and 100. Antilock
    // releases a brake entirely at 3 ft/s of sliding and leaves it alone at 1.5. The wheelie cut
    // drops the front brake only while the rear wheel is off the ground.
    const Case cases[] = {
        {"rolling", kAbs, 0.5f, 0.5f, 200, 100},
        {"both skidding at 3 ft/s", kAbs, 3, 3, 0, 0},
        {"skidding at 1.5 ft/s", kAbs, 1.5f, 1.5f, 200, 100},
        {"skidding without antilock", 0, 3, 3, 200, 100},
        {"front antilock only", BIKE_FLAG_FRONT_ANTILOCK, 3, 3, 0, 100},
        {"front skidding in the air", kAbs, -1, 3, 200, 0},
        {"stop-wheelies front cut, rear up", BIKE_FLAG_WHEELIE_BRAKE_CUT, 0.5f, -1, 0, 100},
        {"stop-wheelies front cut, both down", BIKE_FLAG_WHEELIE_BRAKE_CUT, 0.5f, 0.5f, 200, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        b->flags = c.flags;
        bike_set_front_brake(b, 0.8f);
        bike_set_rear_brake(b, 0.4f);
        b->front_wheel.depth = c.front_slide < 0 ? 0 : 0.1f;
        // An airborne wheel keeps a leftover contact velocity of 9 ft/s, far beyond what triggers
        // antilock on the ground, to show that it is ignored when the depth is 0.
        b->front_wheel.contact_velocity[2] = c.front_slide < 0 ? 9 : c.front_slide;
        b->rear_wheel.depth = c.rear_slide < 0 ? 0 : 0.1f;
        b->rear_wheel.contact_velocity[2] = c.rear_slide < 0 ? 9 : c.rear_slide;
        bike_step_drivetrain(b);
        // The brake is the axle hinge's motor: its target speed is 0 and FMax is the most torque
        // it may use to get there, so it can stop the wheel but can't drive it backwards.
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->joints[BIKE_JOINT_FRONT_AXLE], dParamFMax), c.front);
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->joints[BIKE_JOINT_REAR_AXLE], dParamFMax), c.rear);
        EXPECT_EQ(dJointGetHingeParam(b->joints[BIKE_JOINT_FRONT_AXLE], dParamVel), 0);
    }
}

TEST_F(RideTest, ForkAndShockForces)
{
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    // Direction from the lower to the upper fork body. The x part is taken as 0, so the fork must
    // lie in the bike's centre plane.
    const double axis[3] = {0, m.fork_upper_pos[1] - m.fork_lower_pos[1],
                            m.fork_upper_pos[2] - m.fork_lower_pos[2]};
    const double al = std::sqrt(axis[1] * axis[1] + axis[2] * axis[2]);
    dJointID slider = b->joints[BIKE_JOINT_FORK_SLIDER];
    dJointID pivot = b->joints[BIKE_JOINT_SWINGARM_PIVOT];
    const double T = m.fork_travel;
    const double air_column = T + b->fork_air;
    // Slider positions in feet, negative when compressed: fully extended, two small strokes where
    // the force is still close to the fade-in, and a deep one.
    for (double x : {0.0, -1.0 / 64, -1.0 / 32, -0.5}) {
        SCOPED_TRACE(x);
        bike_reset_pose(b);
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FORK_UPPER]);
        // The upper fork is moved along the slider's own axis without turning, so the joint reads
        // exactly x. The assert guards this, since the expected force below depends on it.
        dBodySetPosition(b->bodies[BIKE_BODY_FORK_UPPER], p[0], p[1] + x * axis[1] / al,
                         p[2] + x * axis[2] / al);
        ASSERT_NEAR(dJointGetSliderPosition(slider), x, 1e-6);
        bike_step(b, 1);
        // Gas law for the enclosed column: its length shrinks from air_column to air_column + x,
        // and the force is 0 at full extension because the ratio is then 1.
        const double air = 82.46169 * (air_column / (air_column + x) - 1);
        // Fades the whole force in over the first 1/32 of the travel. Without it the preload would
        // give a jump at x = 0. For a travel of 1 ft, x = -1/64 gives a factor of 0.5 and x =
        // -1/32 gives 1.
        const double fade = std::fmin(1.0, -32 * x / T);
        const double F = ((b->fork_preload - x) * b->fork_spring + air) * fade;
        EXPECT_NEAR(dJointGetSliderParam(slider, dParamFMax), F, 1e-3 * (1 + F));
        // The spring is applied as a slider motor: FMax carries the force, and the target speed of
        // 100 is high enough to make the motor push outwards with all of it.
        EXPECT_EQ(dJointGetSliderParam(slider, dParamVel), 100);
        // bike_step leaves temporary joints in this group. The world isn't stepped here, so they
        // are dropped by hand before the next case.
        dJointGroupEmpty(g_contact_group);
    }
    // The shock's leverage is taken as constant at r0, once to turn swingarm travel into shock
    // travel and once to turn spring force into torque. The fade works as on the fork: theta =
    // -S/64 gives half the torque. The next test covers a leverage that changes.
    const double S = m.swingarm_travel, r0 = m.shock_ratio_extended;
    for (double theta : {0.0, -S / 64, -0.3}) {
        SCOPED_TRACE(theta);
        bike_reset_pose(b);
        turn_about_x(b->bodies[BIKE_BODY_SWINGARM], theta);
        ASSERT_NEAR(dJointGetHingeAngle(pivot), theta, 1e-6);
        bike_step(b, 1);
        const double f = -theta / S;
        const double torque =
            r0 * (r0 * f + b->shock_preload) * b->shock_spring * std::fmin(1.0, -32 * theta / S);
        EXPECT_NEAR(dJointGetHingeParam(pivot, dParamFMax), torque, 1e-3 * (1 + torque));
        dJointGroupEmpty(g_contact_group);
    }
}

// Extending (a positive rate) is damped by the rebound setting, compressing
// by the compression setting; the shock's leverage grows with its travel.
TEST_F(RideTest, SuspensionDampingAndProgressiveShock)
{
    Bike *b = make("ve250f(2009)");
    BikeModel &m = b->model;
    const double axis[3] = {0, m.fork_upper_pos[1] - m.fork_lower_pos[1],
                            m.fork_upper_pos[2] - m.fork_lower_pos[2]};
    const double al = std::sqrt(axis[1] * axis[1] + axis[2] * axis[2]);
    dJointID slider = b->joints[BIKE_JOINT_FORK_SLIDER];
    dJointID pivot = b->joints[BIKE_JOINT_SWINGARM_PIVOT];
    b->fork_rebound = 10;
    b->fork_compression = 60;
    b->shock_rebound = 100;
    b->shock_compression = 800;
    // Changes this bike's own copy of the model. Compressed and extended ratios now differ, so the
    // terms holding r1 - r0 below come into play.
    m.shock_ratio_compressed = 0.9f;  // progressive
    const double T = m.fork_travel, x = -0.5;
    const double air_column = T + b->fork_air;
    const double air = 82.46169 * (air_column / (air_column + x) - 1);
    // Compressing at 2 ft/s adds 2 * 60 = 120 to the force, extending at 2 takes off 2 * 10 = 20.
    // At 400 the rebound damping is 4000, to reach the case where damping outweighs spring and
    // air.
    for (double rate : {-2.0, 2.0, 400.0}) {
        SCOPED_TRACE(rate);
        bike_reset_pose(b);
        dBodyID upper = b->bodies[BIKE_BODY_FORK_UPPER];
        const dReal *p = dBodyGetPosition(upper);
        dBodySetPosition(upper, p[0], p[1] + x * axis[1] / al, p[2] + x * axis[2] / al);
        dBodySetLinearVel(upper, 0, rate * axis[1] / al, rate * axis[2] / al);
        ASSERT_NEAR(dJointGetSliderPositionRate(slider), rate, 1e-6);
        bike_step(b, 1);
        const double d = rate * (rate >= 0 ? 10 : 60);
        // No fade factor here, because half a foot is far past 1/32 of the travel.
        const double F = (b->fork_preload - x) * b->fork_spring - d + air;
        EXPECT_NEAR(dJointGetSliderParam(slider, dParamFMax), std::fabs(F),
                    1e-3 * (1 + std::fabs(F)));
        // A motor's FMax can't be negative. When the net force would pull the fork together, its
        // size goes into FMax and the target speed becomes 0, so the motor resists the extension
        // instead of pushing.
        EXPECT_EQ(dJointGetSliderParam(slider, dParamVel), F >= 0 ? 100 : 0);
        dJointGroupEmpty(g_contact_group);
    }
    const double S = m.swingarm_travel, r0 = m.shock_ratio_extended, r1 = 0.9;
    const double theta = -0.3;
    for (double omega : {-1.0, 1.0, 20.0}) {
        SCOPED_TRACE(omega);
        bike_reset_pose(b);
        dBodyID swingarm = b->bodies[BIKE_BODY_SWINGARM];
        turn_about_x(swingarm, theta);
        dBodySetAngularVel(swingarm, omega, 0, 0);
        ASSERT_NEAR(dJointGetHingeAngleRate(pivot), omega, 1e-6);
        bike_step(b, 1);
        const double f = -theta / S, g = (r1 - r0) / S * f;
        // The leverage grows in proportion to f, so the shock's travel is its integral over f,
        // which is where the half comes from.
        const double travel = r0 * f + g * f / 2, ratio = r0 + g;
        const double q = -omega * (omega >= 0 ? 100 : 800);
        // Damping carries the leverage twice: the shock moves at ratio * omega, and its force acts
        // on the swingarm through the same ratio again. At omega = 20 the rebound part q is -2000,
        // at omega = -1 the compression part is +800.
        const double torque =
            ratio * (travel + b->shock_preload) * b->shock_spring + ratio * ratio * q;
        EXPECT_NEAR(dJointGetHingeParam(pivot, dParamFMax), std::fabs(torque),
                    1e-3 * (1 + std::fabs(torque)));
        EXPECT_EQ(dJointGetHingeParam(pivot, dParamVel), torque >= 0 ? 100 : 0);
        dJointGroupEmpty(g_contact_group);
    }
}

TEST_F(RideTest, WalkingBackwardsPulsesOneSecondInFourBeforeTheStart)
{
    Bike *b = make("ve250f(2009)");
    g_race_start_tick = 1024;
    int pushed_before[4] = {0, 0, 0, 0}, pushed_after = 0;
    // The first 1152 ticks run to one second after the start at tick 1024, and the last 512 are
    // four seconds of racing. The pose is reset on each tick, so the bike stays put and the pushes
    // can be compared.
    for (int tick = 0; tick < 1152 + 512; tick++) {
        g_race_tick = tick;
        bike_reset_pose(b);
        bike_set_back_up(b, 1);
        bike_step(b, 1);
        EXPECT_EQ(b->dab, 0);  // raised for the tick only
        const dReal *f = dBodyGetForce(b->bodies[BIKE_BODY_FRAME]);
        EXPECT_GE(f[2], 0);  // backwards
        if (f[2] > 0) {
            // tick >> 7 is the whole second, and its low two bits pick one of four slots. Tick 300
            // falls in second 2 and slot 2, where no push is expected.
            if (tick < 1152)
                pushed_before[(tick >> 7) & 3]++;
            else
                pushed_after++;
        }
        dJointGroupEmpty(g_contact_group);
    }
    EXPECT_GT(pushed_before[0], 64);
    EXPECT_EQ(pushed_before[1] + pushed_before[2] + pushed_before[3], 0);
    // One second in four could give at most 128 pushed ticks out of these 512, so more than 256
    // proves that the pulse pattern has ended.
    EXPECT_GT(pushed_after, 4 * 64);  // every second once the race runs
}

TEST(BodyMotion, LeanAngle)
{
    // This test doesn't use the bike fixture, so it starts and closes ODE itself and owns its
    // world.
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    struct Case {
        const char *name;
        double yaw, pitch, roll;  // applied roll first, then pitch, then yaw
        double lean;
    };
    // Lean is positive to the left and doesn't depend on heading. With the nose straight up or
    // down there is no horizontal forward direction to measure from, and the result is defined as
    // 0.
    const Case cases[] = {
        {"upright", 0, 0, 0, 0},
        {"leaning left", 0, 0, 0.3, 0.3},
        {"leaning right", 0, 0, -0.3, -0.3},
        {"turned and leaning", 1.0, 0, 0.2, 0.2},
        {"on its side", 0, 0, kPi / 2, kPi / 2},
        {"nose straight up", 0, kPi / 2, 0, 0},
        {"nose straight down", 0, -kPi / 2, 0, 0},
    };
    for (const Case &c : cases) {
        dMatrix3 roll, pitch, yaw, a, r;
        dRFromAxisAndAngle(roll, 0, 0, 1, c.roll);
        dRFromAxisAndAngle(pitch, 1, 0, 0, c.pitch);
        dRFromAxisAndAngle(yaw, 0, 1, 0, c.yaw);
        // dMultiply0_333 puts the product of its last two arguments in the first, so r is yaw *
        // pitch * roll and the roll acts on the body first.
        dMultiply0_333(a, pitch, roll);
        dMultiply0_333(r, yaw, a);
        dBodySetRotation(body, r);
        const float lean = body_lean_angle(body);
        EXPECT_TRUE(std::isfinite(lean)) << c.name;
        EXPECT_NEAR(lean, c.lean, 1e-5) << c.name;
    }
    // Exactly vertical, no rounding: the forward axis has no horizontal part.
    dMatrix3 vertical = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    // Sines and cosines of pi/2 leave a tiny remainder, so the table above only comes close to
    // vertical. This matrix turns -z exactly into +y, which makes the horizontal length a true 0
    // and would expose a division by it.
    dBodySetRotation(body, vertical);
    EXPECT_EQ(body_lean_angle(body), 0.0f);
    dWorldDestroy(world);
    dCloseODE();
}

TEST(BodyMotion, PushTowardVelocity)
{
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    struct Case {
        double vx, vy, vz;
        double fx, fz;
    };
    const float target[3] = {0, 0, 0};
    // The force opposes the velocity error: none at 0.2 ft/s, half at 0.875 and the full 100 at
    // 1.5. The direction is taken in three dimensions and the vertical part then dropped: (3, 4,
    // 0) has speed 5, so x gets 100 * 3 / 5 = 60 and the 80 along y is left out.
    const Case cases[] = {
        {0.2, 0, 0, 0, 0},  {0.875, 0, 0, -50, 0}, {1.5, 0, 0, -100, 0},
        {0, 0, -5, 0, 100}, {0, 1, 0, 0, 0},       {3, 4, 0, -60, 0},
    };
    for (const Case &c : cases) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetLinearVel(body, c.vx, c.vy, c.vz);
        body_push_toward_velocity(body, 100, target);
        const dReal *f = dBodyGetForce(body);
        EXPECT_NEAR(f[0], c.fx, 1e-4) << c.vx << " " << c.vy << " " << c.vz;
        EXPECT_EQ(f[1], 0);
        EXPECT_NEAR(f[2], c.fz, 1e-4);
    }
    dWorldDestroy(world);
    dCloseODE();
}

TEST_F(RideTest, HandlebarTorqueAndTheStabilityAids)
{
    Bike *b = make("ve250f(2009)");
    struct Case {
        const char *name;
        bool ground;
        double lean;
        float steer;
        uint8_t flags;
        float max_force;
        float bump_timer;
        double torque;
    };
    const uint8_t air = BIKE_FLAG_AIR_STEERING;
    // Positive torque turns the bars left. Leaning 0.2 to the left gives 1.5 * 20 * 0.2 = 6,
    // steering into the lean. By the limit used further down, a leveling of 20 allows 10 at a bump
    // timer of 96, so the term of 4 passes whole. At 192 the limit is 0, and at 256 the term turns
    // negative but keeps its size.
    const Case cases[] = {
        {"in the air, air steering", false, 0, 0.5f, air, 400, 0, 1.5 * 75 * 0.5},
        {"in the air, no air steering", false, 0, 0.5f, 0, 400, 0, 0},
        {"force limit", false, 0, 0.5f, air, 20, 0, 20},
        {"no steering force", false, 0, -1, air, 0, 0, 0},
        {"on the ground, leaning", true, 0.2, 0, 0, 400, 0, 1.5 * 20 * 0.2},
        {"bumped 96 ticks ago", true, 0.2, 0, 0, 400, 96, 1.5 * 20 * 0.2},
        {"just bumped", true, 0.2, 0, 0, 400, 192, 0},
        {"hard bump", true, 0.2, 0, 0, 400, 256, -1.5 * 20 * 0.2},
        {"steering into the lean", true, 0.2, 0.5f, 0, 400, 0, 1.5 * (20 * 0.2 + 75 * 0.5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bike_reset_pose(b);
        // A positive turn about z tips the bike to its left. It comes after the reset, which would
        // otherwise undo it.
        bike_rotate(b, 0, 0, 1, (float)c.lean);
        zero_accumulators(b);
        if (c.ground)
            front_on_ground(b);
        else
            b->front_wheel.depth = 0;
        b->flags = c.flags;
        bike_set_steer(b, c.steer);
        bike_set_max_steering_force(b, c.max_force);
        b->bump_timer = c.bump_timer;
        bike_step_steering(b);
        EXPECT_NEAR(steering_torque(b), c.torque, 1e-3);
        // The frame takes the reaction.
        const dReal *tw = dBodyGetTorque(b->bodies[BIKE_BODY_FRONT_WHEEL]);
        const dReal *tf = dBodyGetTorque(b->bodies[BIKE_BODY_FRAME]);
        // The steering aids work between wheel and frame, so the two torques must cancel on each
        // axis; a remainder would turn the bike as a whole out of nothing.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(tw[k] + tf[k], 0, 1e-9);
    }
    // The bump limit clamps a large term.
    bike_reset_pose(b);
    bike_rotate(b, 0, 0, 1, 0.5f);
    zero_accumulators(b);
    front_on_ground(b);
    // Leveling 200 at a lean of 0.5 asks for 100, twice what the bump timer allows, so the result
    // shows the limit and not the term: 1.5 * 50 = 75.
    bike_set_leveling(b, 200);
    b->bump_timer = 144;  // limit 200 * 48 / 192 = 50
    bike_step_steering(b);
    EXPECT_NEAR(steering_torque(b), 1.5 * 50, 1e-3);
    // Nothing while crashed.
    zero_accumulators(b);
    b->crash_timer = 1;
    bike_step_steering(b);
    EXPECT_EQ(steering_torque(b), 0);
}

TEST_F(RideTest, LandingDampingDecays)
{
    Bike *b = make("ve250f(2009)");
    struct Case {
        float falloff, factor;
        int ground_ticks;
        float multiplier;
    };
    // The multiplier falls linearly from the factor to 1 over falloff seconds of ground contact.
    // With 0.25 s, or 32 ticks, 16 ticks take 2 halfway to 1.5. With 1 s, or 128 ticks, 64 take 3
    // down to 2. A falloff of 0 ends it on the first tick.
    const Case cases[] = {{0, 2, 1, 1}, {0.25f, 2, 16, 1.5f}, {0.25f, 2, 32, 1}, {1, 3, 64, 2}};
    for (const Case &c : cases) {
        bike_set_landing_damping_falloff(b, c.falloff);
        bike_set_landing_damping_factor(b, c.factor);
        bike_reset_pose(b);
        // A single airborne step puts the multiplier back to the full factor, whatever the
        // previous case left behind.
        b->front_wheel.depth = 0;
        bike_step_steering(b);
        EXPECT_EQ(b->landing_multiplier, c.factor);
        front_on_ground(b);
        for (int i = 0; i < c.ground_ticks; i++)
            bike_step_steering(b);
        EXPECT_FLOAT_EQ(b->landing_multiplier, c.multiplier) << c.falloff << " " << c.ground_ticks;
    }
}

TEST_F(RideTest, CounterSteeringController)
{
    Bike *b = make("ve250f(2009)");
    bike_set_direct_steering(b, 0);
    front_on_ground(b);
    for (dBodyID body : b->bodies)
        dBodySetLinearVel(body, 0, 0, -10);
    bike_set_steer(b, 0.5f);
    bike_step_steering(b);
    // h = (pi/4) (1 - (1 - 100/900)^4); the bike must roll right at -2.5 * 0.5 * h:
    // the error saturates, l = 4 (2.5 * 0.5 h - 0.125), b = 75 l.
    const double h = kPi / 4 * (1 - std::pow(1 - 100.0 / 900, 4));
    // At 10 ft/s h is about 0.295, so l is about 0.975, just under its cap of 1. The torque is
    // positive, to the left, although the rider wants to go right: the bars turn away first to
    // make the bike fall into the turn.
    const double l = std::fmin(1.0, 4 * (2.5 * 0.5 * h - 0.125));
    EXPECT_NEAR(steering_torque(b), 1.5 * 75 * l, 1e-2);
    // Half direct: the plain handlebar torque mixes in.
    zero_accumulators(b);
    bike_set_direct_steering(b, 0.5f);
    bike_step_steering(b);
    // The plain torque is already scaled by the direct setting before the mix: 75 * 0.5 * 0.5 =
    // 18.75. Mixed half and half with about 73.15 and multiplied by 1.5, that gives about 68.9.
    const double plain = 75 * 0.5 * 0.5;
    EXPECT_NEAR(steering_torque(b), 1.5 * (75 * l + (plain - 75 * l) * 0.5), 1e-2);
}

TEST_F(RideTest, ArcadeSteering)
{
    Bike *b = make("ve250f(2009)");
    bike_set_arcade(b, 1);
    bike_set_steer(b, 0.5f);
    for (dBodyID body : b->bodies)
        dBodySetLinearVel(body, 0, 0, -30);
    bike_step_steering(b);
    // The lean motor about the frame's z axis drives towards a right lean.
    dJointID motor = find_amotor(b->bodies[BIKE_BODY_FRAME]);
    ASSERT_NE(motor, nullptr);
    dVector3 axis;
    dJointGetAMotorAxis(motor, 0, axis);
    EXPECT_NEAR(axis[2], 1, 1e-9);
    // L comes to 0.5 at this speed, so the motor's target is -(1.5 - 0.25) = -1.25 rad/s; a
    // negative turn about z is a lean to the right.
    const double L = (60 - 40) * 0.025;
    EXPECT_NEAR(dJointGetAMotorParam(motor, dParamVel), -(1.5 - 0.5 * L), 1e-6);
    EXPECT_EQ(dJointGetAMotorParam(motor, dParamFMax), 1000);
    // The bars turn right (negative), limited by the controller, not the
    // steering-force setting.
    const double expected = 75 * bike_steering_controller(b, -0.25f);
    EXPECT_NEAR(steering_torque(b), expected, 1e-4);
    EXPECT_LT(expected, 0);
    // The yaw drag pulls the point 20 ft behind the frame along: forward
    // motion gives a push backwards.
    EXPECT_NEAR(dBodyGetForce(b->bodies[BIKE_BODY_FRAME])[2], 0.25 * 30, 1e-6);
    // Removes what the first call left in the contact group and in the accumulators, so the second
    // call is measured alone. A steering force of 0 must then give the same torque as before.
    dJointGroupEmpty(g_contact_group);
    zero_accumulators(b);
    bike_set_max_steering_force(b, 0);
    bike_step_steering(b);
    EXPECT_NEAR(steering_torque(b), expected, 1e-4);
}

TEST_F(RideTest, SteeringControllerDeadBands)
{
    Bike *b = make("ve250f(2009)");
    struct Case {
        float target;
        double out;
    };
    // There are two dead bands. The first takes 1/32 off the target, the second takes a small
    // amount off after the gain of 8. For 0.0313 the first leaves 0.00005, times 8 is 0.0004,
    // which is under 0.0004166667 and gives 0. For 0.1 the result is about 0.275. Large targets
    // stop at 2/3.
    const Case cases[] = {
        {0.03f, 0},
        {0.0313f, 0},
        {-0.03f, 0},
        {0.1f, ((0.1 - 1.0 / 32) * 8 - 0.0004166667) / 2},
        {-0.1f, -((0.1 - 1.0 / 32) * 8 - 0.0004166667) / 2},
        {1, 2.0 / 3},
        {-1, -2.0 / 3},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bike_steering_controller(b, c.target), c.out, 1e-6) << c.target;

    // The slip angle of the front wheel: 0 below 1 ft/s, negative when it
    // runs to its right.
    dBodyID wheel = b->bodies[BIKE_BODY_FRONT_WHEEL];
    // This speed is about 0.71 ft/s, under the 1 ft/s limit, so the angle is exactly 0 although
    // the wheel moves 45 degrees off its heading.
    dBodySetLinearVel(wheel, 0.5, 0, -0.5);
    EXPECT_EQ(bike_front_slip_angle(b), 0);
    dBodySetLinearVel(wheel, 0, 0, -20);
    EXPECT_NEAR(bike_front_slip_angle(b), 0, 1e-6);
    // 5 sideways to 20 forwards is an angle of about 0.245 rad, which is why 0.2 serves as the
    // bound on either side.
    dBodySetLinearVel(wheel, 5, 0, -20);
    EXPECT_LT(bike_front_slip_angle(b), -0.2);
    dBodySetLinearVel(wheel, -5, 0, -20);
    EXPECT_GT(bike_front_slip_angle(b), 0.2);
}

TEST_F(RideTest, JointForceCorrection)
{
    Bike *b = make("ve250f(2009)");
    // The correction adds up the feedback of the bike's joints, so leftovers from other joints
    // would spoil the hand-made sum below.
    std::memset(b->joint_feedback, 0, sizeof b->joint_feedback);
    dJointFeedback &axle = b->joint_feedback[BIKE_JOINT_FRONT_AXLE];  // fork lower, wheel
    axle.f1[0] = 1;
    axle.f1[1] = 2;
    axle.f1[2] = 3;
    axle.t2[2] = 0.5;
    dJointFeedback &mount = b->joint_feedback[BIKE_JOINT_RIDER_MOUNT];  // rider, frame
    mount.f2[1] = -4;
    const BikeModel &m = b->model;
    const double r1[3] = {m.fork_lower_pos[0] - m.frame_pos[0],
                          m.fork_lower_pos[1] - m.frame_pos[1],
                          m.fork_lower_pos[2] - m.frame_pos[2]};
    // The two forces add to (1, 2 - 4, 3). Forces inside the bike should cancel, so this sum is
    // the error that the correction takes off the frame.
    const double F[3] = {1, -2, 3};
    // Moment about the frame: r1 cross the axle force on the fork lower, plus the wheel's own
    // torque of 0.5 about z. The mount's force acts on the frame itself, so it has no lever arm
    // and adds nothing.
    const double M[3] = {r1[1] * 3 - r1[2] * 2, r1[2] * 1 - r1[0] * 3, r1[0] * 2 - r1[1] * 1 + 0.5};

    struct Case {
        const char *name;
        int tick;
        int crash_timer;
        bool detached;
        bool applies;
    };
    const Case cases[] = {
        {"riding", 2, 0, false, true},
        {"first ticks", 1, 0, false, false},
        {"crashed", 2, 1, false, false},
        {"rider mount detached", 2, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zero_accumulators(b);
        g_race_tick = c.tick;
        b->crash_timer = c.crash_timer;
        // Attaching to two null bodies takes the joint out of action. The other cases attach it
        // again with the rider first, because the f1 and f2 sides of the feedback follow that
        // order.
        dJointAttach(b->joints[BIKE_JOINT_RIDER_MOUNT],
                     c.detached ? nullptr : b->bodies[BIKE_BODY_RIDER],
                     c.detached ? nullptr : b->bodies[BIKE_BODY_FRAME]);
        bike_correct_joint_forces(b);
        const dReal *f = dBodyGetForce(b->bodies[BIKE_BODY_FRAME]);
        const dReal *t = dBodyGetTorque(b->bodies[BIKE_BODY_FRAME]);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(f[k], c.applies ? -F[k] : 0, 1e-6);
            EXPECT_NEAR(t[k], c.applies ? -M[k] : 0, 1e-6);
        }
    }
}

TEST_F(RideTest, GuardedDivisionsKeepTheStateFinite)
{
    Bike *b = make("ve250f(2009)");
    // Each zero sits where the step would divide: the overall gearing, the engine's inertia and
    // the fork's air column.
    b->model.gear_ratio[0] = 0;
    b->engine_inertia = 0;
    b->fork_air = 0;
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    b->engine_speed = 500;
    b->drive_angle = 0.2f;
    // The fork fully compressed, with no air column left.
    const BikeModel &m = b->model;
    const double dy = m.fork_upper_pos[1] - m.fork_lower_pos[1];
    const double dz = m.fork_upper_pos[2] - m.fork_lower_pos[2];
    const double l = std::sqrt(dy * dy + dz * dz);
    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FORK_UPPER]);
    // Moves the upper fork one foot down the slider axis. With fork_air at 0 the column is just
    // the travel, so this uses up a travel of one foot completely.
    dBodySetPosition(b->bodies[BIKE_BODY_FORK_UPPER], p[0], p[1] - dy / l, p[2] - dz / l);
    // Late enough for the joint-force correction to run too, since it does nothing on the first
    // ticks.
    g_race_tick = 5;
    bike_step(b, 1);
    EXPECT_TRUE(std::isfinite(b->engine_speed));
    EXPECT_TRUE(std::isfinite(b->drive_angle));
    EXPECT_GE(b->drive_angle, -kPi);
    EXPECT_LE(b->drive_angle, kPi);
    EXPECT_TRUE(std::isfinite(dJointGetSliderParam(b->joints[BIKE_JOINT_FORK_SLIDER], dParamFMax)));
    for (dBodyID body : b->bodies) {
        const dReal *f = dBodyGetForce(body), *t = dBodyGetTorque(body);
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(std::isfinite(f[k]) && std::isfinite(t[k]));
    }
}

TEST_F(RideTest, StepBookkeeping)
{
    Bike *b = make("ve250f(2009)");
    // A bike not simulated here only has its forces cleared.
    dBodyAddForce(b->bodies[BIKE_BODY_FRAME], 1, 2, 3);
    dBodyAddTorque(b->bodies[BIKE_BODY_REAR_WHEEL], 4, 5, 6);
    b->bump_timer = 5;
    // The second argument is 0 for a bike that isn't simulated here. The bump timer must keep its
    // value, as this call isn't a tick of the bike's own.
    bike_step(b, 0);
    EXPECT_EQ(dBodyGetForce(b->bodies[BIKE_BODY_FRAME])[1], 0);
    EXPECT_EQ(dBodyGetTorque(b->bodies[BIKE_BODY_REAR_WHEEL])[2], 0);
    EXPECT_EQ(b->bump_timer, 5);

    // The bump timer moves to 0 by one per tick.
    for (float start : {5.0f, 0.5f, -0.75f, -3.0f}) {
        b->bump_timer = start;
        bike_step(b, 1);
        const float expected = std::fabs(start) <= 1 ? 0 : start - (start > 0 ? 1 : -1);
        EXPECT_EQ(b->bump_timer, expected) << start;
        dJointGroupEmpty(g_contact_group);
    }
    // The rider's velocity lands in the ring at the tick's slot.
    g_race_tick = 7;
    dBodySetLinearVel(b->bodies[BIKE_BODY_RIDER], 1, 2, 3);
    bike_step(b, 1);
    EXPECT_EQ(b->rider_velocity_ring[3][1], 2);
    dJointGroupEmpty(g_contact_group);

    // Stopped more than 2 s after the gate drop: the rider is down.
    g_race_start_tick = 100;
    // 256 ticks are exactly 2 s, which isn't yet enough; the next tick is. That second call passes
    // 0, so the check also covers a bike that isn't simulated here.
    g_race_tick = 100 + 256;
    bike_step(b, 1);
    EXPECT_EQ(b->rider_down, 0);
    g_race_tick = 100 + 257;
    bike_step(b, 0);
    EXPECT_EQ(b->rider_down, 1);
    dJointGroupEmpty(g_contact_group);
}

TEST_F(RideTest, RiderSpringsOfZeroDepthAreNotMade)
{
    Bike *b = make("ve250f(2009)");
    dBodyID rider = b->bodies[BIKE_BODY_RIDER];
    struct Case {
        const char *name;
        float lean;
        int joints;  // the mount and each spring contact
    };
    // At rest the rider sits exactly on its fore-aft target (depth 0: no
    // contact, which would hold it rigidly) and 0.125 ft under its seat.
    const Case cases[] = {{"sitting at rest", 0, 2}, {"leaning forward", -0.5f, 3}};
    for (const Case &c : cases) {
        bike_reset_pose(b);
        bike_set_lean(b, c.lean);
        bike_step(b, 1);
        EXPECT_EQ(dBodyGetNumJoints(rider), c.joints) << c.name;
        // Without this the spring contacts of the first case would still be attached to the rider
        // and be counted in the second.
        dJointGroupEmpty(g_contact_group);
    }
    // The mount's slide is a pure damper.
    EXPECT_EQ(dJointGetHinge2Param(b->joints[BIKE_JOINT_RIDER_MOUNT], dParamSuspensionERP), 0);
    // A constraint with ERP 0 and CFM 1/c acts as a damper of strength c. Here c is m * (0.5 * 30
    // + 5) = 20 m, so the expected CFM is 1 / (20 m).
    const double m = b->model.rider_mass / 4.6875;
    EXPECT_NEAR(dJointGetHinge2Param(b->joints[BIKE_JOINT_RIDER_MOUNT], dParamSuspensionCFM),
                1 / (m * (0.5 * 30 + 5)), 1e-6);
}
