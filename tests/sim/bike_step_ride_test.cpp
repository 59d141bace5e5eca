// Riding the bike headless: at rest, flat out in a gear, shifting, braking,
// holding a line, turning, ten minutes of random inputs, and repeatability.
// The measured figures are kept as regression values.
#include <cmath>

#include "race/race.h"
#include "bike_step_fixture.h"

namespace {

constexpr double kGravity = 32;
const char *const kModel = "ve250f(2009)";

double overall_ratio(const Bike *b, int gear)
{
    return (double)b->model.gear_ratio[gear] * b->model.primary_ratio * b->final_drive;
}

// Full-throttle torque at rpm, interpolated like the engine does.
double full_torque(const BikeModel &m, double rpm)
{
    double i = rpm * 0.002;
    i = i < 0 ? 0 : (i > 49 ? 49 : i);
    const int n = (int)i;
    const int next = n < 49 ? n + 1 : 49;
    return m.torque_full[n] + (i - n) * (m.torque_full[next] - m.torque_full[n]);
}

// The engine speed where the curve falls to zero past its peak: the limiter.
double limiter_rpm(const BikeModel &m)
{
    int peak = 0;
    for (int i = 1; i < BIKE_TORQUE_POINTS; i++)
        if (m.torque_full[i] > m.torque_full[peak])
            peak = i;
    for (int i = peak; i < BIKE_TORQUE_POINTS; i++)
        if (m.torque_full[i] <= 0)
            return i * 500.0;
    return 24500;
}

// The engine speed past the peak where the curve gives exactly `torque`.
double balance_rpm(const BikeModel &m, double torque)
{
    const double top = limiter_rpm(m);
    double rpm = top;
    while (rpm > 0 && full_torque(m, rpm) < torque)
        rpm -= 0.25;
    return rpm;
}

// A rider holding a speed with the throttle.
void cruise(Bike *b, float speed)
{
    const float v = bike_get_speed_mph(b) * 22.0f / 15.0f;
    float t = 0.3f + (speed - v) * 0.2f;
    bike_set_throttle(b, t < 0 ? 0 : (t > 1 ? 1 : t));
}

}  // namespace

TEST_F(RideTest, AtRestItSettlesWithTheSagInsideTheTravel)
{
    make_flat();
    Bike *b = ride(kModel, 2048, 2048);
    run(3);
    const float fork = (float)dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK_SLIDER]);
    const float arm = (float)dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM_PIVOT]);
    EXPECT_LT(fork, 0);
    EXPECT_GT(fork, -b->model.fork_travel);
    EXPECT_LT(arm, 0);
    EXPECT_GT(arm, -b->model.swingarm_travel);
    EXPECT_LT(frame_speed(b), 0.01);
    EXPECT_NEAR(lean(b), 0, 1e-3);
    EXPECT_GT(b->front_wheel.depth, 0);
    EXPECT_GT(b->rear_wheel.depth, 0);
    // Measured: sag 0.174 ft of 1 ft at the fork, 0.114 rad of 0.55 at the
    // swingarm; tyres 0.109 and 0.110 ft in.
    EXPECT_NEAR(fork, -0.1738, 1e-3);
    EXPECT_NEAR(arm, -0.1142, 1e-3);
    EXPECT_NEAR(b->front_wheel.depth, 0.1091, 1e-3);
    EXPECT_NEAR(b->rear_wheel.depth, 0.1100, 1e-3);
}

TEST_F(RideTest, FullThrottleInAFixedGearLevelsOffWhereTheCurveAndGearingSay)
{
    make_flat();
    struct Case {
        int gear;
        double seconds;
        double measured;  // ft/s
    };
    const Case cases[] = {{0, 6, 59.775}, {2, 9, 88.28}, {4, 14, 122.79}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gear);
        Bike *b = ride(kModel, 2048, 3900);
        run(1);
        bike_set_gear(b, c.gear);
        bike_set_clutch(b, 1);
        bike_set_throttle(b, 1);
        run(c.seconds);
        const float v0 = forward_speed(b);
        run(1);
        const float v = forward_speed(b);
        const float rpm = bike_get_engine_rpm(b);
        EXPECT_NEAR(v, v0, 0.05);  // levelled off

        // Where the full-throttle curve just carries the rolling resistance
        // of both tyres at the wheel.
        const BikeModel &m = b->model;
        const double G = overall_ratio(b, c.gear);
        const double radius =
            m.rear_rim_radius + m.rear_tube_radius;  // contact at the tube's bottom
        double drag = 0;
        for (const BikeWheel *w : {&b->front_wheel, &b->rear_wheel})
            drag += collide_tile_rolling_resistance(g_terrain, 0, v, w->depth / w->tube_radius);
        const double rpm_expected = balance_rpm(m, drag * radius / G);
        const double v_expected = rpm_expected / BIKE_RPM_PER_RAD_S / G * radius;
        EXPECT_NEAR(v, v_expected, 0.02 * v_expected);
        EXPECT_NEAR(rpm, rpm_expected, 0.01 * rpm_expected);
        EXPECT_LT(rpm, limiter_rpm(m));
        EXPECT_NEAR(v, c.measured, 0.01);
        EXPECT_NEAR(lean(b), 0, 0.01);
        retire(b);
    }
}

TEST_F(RideTest, AutomaticShiftingClimbsOneGearAtATime)
{
    make_flat();
    Bike *b = ride(kModel, 2048, 3900);
    bike_set_auto_shift(b, 1);
    run(1);
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    std::vector<int> shift_ticks;
    int gear = b->gear;
    for (int i = 0; i < 16 * 128; i++) {
        tick();
        if (b->gear != gear) {
            EXPECT_EQ(b->gear, gear + 1) << "at tick " << g_race_tick - 1;
            EXPECT_EQ((g_race_tick - 1) % 32, 0);
            shift_ticks.push_back(g_race_tick - 1);
            gear = b->gear;
        }
    }
    EXPECT_EQ(b->gear, 4);  // the five-speed's top gear, and no further
    EXPECT_GT(bike_get_engine_rpm(b), b->model.upshift_rpm);
    // Measured: the ticks of the four shifts.
    const std::vector<int> measured = {416, 480, 576, 672};
    EXPECT_EQ(shift_ticks, measured);
}

TEST_F(RideTest, BrakingFrom60FeetPerSecondStopsWithinTheGrip)
{
    make_flat();
    Bike *b = ride(kModel, 2048, 3800);
    run(1);
    set_rolling(b, 60);
    run(0.05);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    const double z0 = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[2];
    float previous = forward_speed(b);
    double worst = 0;
    int ticks = 0;
    while (forward_speed(b) > 0 && ticks < 10 * 128) {
        tick();
        ticks++;
        const float v = forward_speed(b);
        worst = std::fmax(worst, (previous - v) * 128.0);
        previous = v;
    }
    const double distance = z0 - dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[2];
    // Never harder than the tyres' best grip allows, and the stop takes at
    // least what that grip needs.
    EXPECT_LE(worst, kGripSlow * kGravity);
    EXPECT_GE(distance, 60.0 * 60.0 / (2 * kGripSlow * kGravity));
    EXPECT_LT(distance, 150);
    EXPECT_NEAR(lean(b), 0, 0.01);
    // Measured: 2.45 s and 75.3 ft, at most 26.25 ft/s^2 (the rear wheel
    // locks; antilock keeps the front rolling).
    EXPECT_NEAR(ticks, 313, 1);
    EXPECT_NEAR(distance, 75.27, 0.05);
    EXPECT_NEAR(worst, 26.25, 0.05);
}

TEST_F(RideTest, At40FeetPerSecondStraightItStaysUprightFor10Seconds)
{
    make_flat();
    struct Case {
        const char *name;
        bool player_setup;
        double final_lean, final_heading;  // measured, rad
    };
    const Case cases[] = {{"the bike's own setup", false, 0.00327, -0.00974},
                          {"the player's default setup", true, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bike *b = ride(kModel, 2048, 3900);
        run(1);
        if (c.player_setup) {
            BikeSetup setup;
            bike_setup_defaults(&setup);
            bike_apply_setup(b, &setup, 0);
        }
        bike_set_gear(b, 1);
        bike_set_clutch(b, 1);
        set_rolling(b, 40);
        dBodySetAngularVel(b->bodies[BIKE_BODY_FRAME], 0, 0, 0.3);  // a nudge to the left
        const double start = heading(b);
        double worst = 0, slowest = 1e9;
        for (int i = 0; i < 10 * 128; i++) {
            cruise(b, 40);
            tick();
            worst = std::fmax(worst, std::fabs(lean(b)));
            slowest = std::fmin(slowest, forward_speed(b));
        }
        EXPECT_LT(worst, 0.05);
        EXPECT_GT(slowest, 35);
        EXPECT_NEAR(heading(b), start, 0.1);
        EXPECT_NEAR(lean(b), c.final_lean, 1e-4);
        EXPECT_NEAR(heading(b) - start, c.final_heading, 1e-4);
        retire(b);
    }
}

TEST_F(RideTest, ASteerStepToTheRightTurnsRight)
{
    make_flat();
    struct Case {
        const char *name;
        int mode;  // 0 handlebar torque, 1 counter-steering, 2 player's setup (arcade)
        float steer;
        double turned, leaned;  // measured after 1.5 s, rad
    };
    const Case cases[] = {
        {"handlebar torque", 0, 0.1f, 0.10187, -0.26744},
        {"counter-steering", 1, 0.05f, 0.17686, -0.26230},
        {"arcade", 2, 0.5f, 0.59214, -0.39307},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bike *b = ride(kModel, 2048, 3900);
        if (c.mode == 1)
            bike_set_direct_steering(b, 0);
        run(1);
        if (c.mode == 2) {
            BikeSetup setup;
            bike_setup_defaults(&setup);
            bike_apply_setup(b, &setup, 0);
        }
        bike_set_gear(b, 1);
        bike_set_clutch(b, 1);
        set_rolling(b, 40);
        for (int i = 0; i < 128; i++) {
            cruise(b, 40);
            tick();
        }
        const double start = heading(b);
        const double x0 = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0];
        bike_set_steer(b, c.steer);
        for (int i = 0; i < 192; i++) {
            cruise(b, 40);
            tick();
        }
        const double turned = heading(b) - start;
        EXPECT_GT(turned, 0.05);
        EXPECT_LT(lean(b), -0.05);  // leaning into the right turn
        EXPECT_GT(dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0], x0 + 1);
        EXPECT_NEAR(turned, c.turned, 1e-4);
        EXPECT_NEAR(lean(b), c.leaned, 1e-4);
        retire(b);
    }
}

namespace {

// Random inputs from the game's generator, changed every quarter second.
struct RandomRider {
    float uniform() { return (float)(rng_next() >> 8) / 16777216.0f; }
    void set_inputs(Bike *b)
    {
        bike_set_throttle(b, uniform());
        bike_set_clutch(b, uniform() < 0.8f ? 1.0f : uniform());
        bike_set_front_brake(b, uniform() < 0.8f ? 0 : uniform());
        bike_set_rear_brake(b, uniform() < 0.8f ? 0 : uniform());
        bike_set_steer(b, uniform() * 2 - 1);
        bike_set_lean(b, uniform() * 2 - 1);
        bike_set_dab(b, uniform() < 0.9f ? 0 : 1);
        bike_set_back_up(b, uniform() < 0.9f ? 0 : 1);
        bike_shift_gear(b, (int)(rng_next() % 3) - 1);
    }
};

}  // namespace

TEST_F(RideTest, TenMinutesOfRandomInputsKeepEveryStateFinite)
{
    struct Case {
        const char *track;
        float x0, z0, span;  // where the rides start
        int rides;           // of 30 s each
    };
    const Case cases[] = {{"testtrack", 150, 150, 200, 20}, {"rabbithill", 250, 150, 500, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track);
        if (!load_generated_track(c.track))
            GTEST_SKIP() << "the generated track is missing";
        Bike *b = ride(kModel, c.x0, c.z0);
        give_body_shapes(b);
        rng_seed(1234);
        RandomRider rider;
        // Rides from random spots with random aids (each placing resets the
        // pose and remounts a thrown rider).
        for (int ride_no = 0; ride_no < c.rides; ride_no++) {
            place(b, c.x0 + rider.uniform() * c.span, c.z0 + rider.uniform() * c.span,
                  rider.uniform() * 6.28f);
            b->flags = (uint8_t)(rng_next() & 0xff);
            for (int k = 0; k < 120; k++) {
                rider.set_inputs(b);
                for (int t = 0; t < 32; t++) {
                    tick();
                    ASSERT_TRUE(all_finite(b)) << "ride " << ride_no << " at " << k * 32 + t;
                }
            }
        }
        retire(b);
    }
}

TEST_F(RideTest, OnTheDefaultTrackItLaunchesDownTheStartStraight)
{
    if (!load_generated_track("rabbithill"))
        GTEST_SKIP() << "the default track is missing";
    // Behind the gates, facing +x along the straight, on the brakes.
    Bike *b = ride(kModel, 200, 168, -1.5707963f);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    run(3);
    const float fork = (float)dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK_SLIDER]);
    const float arm = (float)dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM_PIVOT]);
    EXPECT_TRUE(fork < 0 && fork > -b->model.fork_travel);
    EXPECT_TRUE(arm < 0 && arm > -b->model.swingarm_travel);
    EXPECT_LT(frame_speed(b), 0.05);
    const double x0 = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0];

    // Away with the player's setup; the rider keeps the feet up (the dab
    // has tests of its own).
    BikeSetup setup;
    bike_setup_defaults(&setup);
    bike_apply_setup(b, &setup, 0);
    bike_set_dab_when_stopped(b, 0);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    double worst = 0;
    for (int i = 0; i < 4 * 128; i++) {
        tick();
        ASSERT_TRUE(all_finite(b));
        worst = std::fmax(worst, std::fabs(lean(b)));
    }
    const double x1 = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0];
    EXPECT_GT(forward_speed(b), 40);
    EXPECT_GT(b->gear, 0);
    EXPECT_LT(worst, 0.1);
    EXPECT_NEAR(heading(b), 1.5707963, 0.1);
    // Measured: 147 ft and 76.5 ft/s 4 s from the line.
    EXPECT_NEAR(x1 - x0, 147.31, 0.05);
    EXPECT_NEAR(forward_speed(b), 76.456, 0.01);
}

TEST_F(RideTest, IdenticalRunsGiveBitIdenticalStates)
{
    if (!load_test_track())
        GTEST_SKIP() << "the generated test track is missing";
    auto one_run = [this]() {
        physics_world_destroy();
        physics_world_create();
        g_race_tick = 0;
        std::vector<Bike *> bikes;
        for (int i = 0; i < 3; i++) {
            Bike *b = ride(kModel, 200 + 30.0f * i, 250, 0.5f * i);
            give_body_shapes(b);
            b->flags =
                (uint8_t)(i == 1 ? BIKE_FLAGS_DEFAULT | BIKE_FLAG_ARCADE : BIKE_FLAGS_DEFAULT);
            bikes.push_back(b);
        }
        rng_seed(99);
        RandomRider rider;
        for (int k = 0; k < 80; k++) {
            for (Bike *b : bikes)
                rider.set_inputs(b);
            for (int t = 0; t < 32; t++)
                tick();
        }
        std::string state;
        for (Bike *b : bikes) {
            state += state_bytes(b);
            retire(b);
        }
        return state;
    };
    const std::string first = one_run();
    const std::string second = one_run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
}
