// The accessors, the clamping setters, gear changes, the player's setup and
// the finish test.
#include <cmath>
#include <functional>

#include "bike_fixture.h"

namespace
{


// One row per setter under test. `std::function` lets a plain setter, a getter and a lambda that
// reads a field share one table. `lo` and `hi` are the closed range the test expects, compared
// exactly as floats.
struct Setter {
    const char *name;
    std::function<void(Bike *, float)> set;
    std::function<float(const Bike *)> get;
    float lo, hi;
    // True for inputs that must read 0 after being set while `crash_timer` runs. Settings and the
    // remaining inputs keep the clamped value during a crash.
    bool zero_while_crashed;
};

// Where a row has no accessor, its lambda reads the field of the bike directly. The rider spring
// and damping setters take two values at once, so those rows hold the partner at 0.25 and vary the
// one being checked.
std::vector<Setter> setters()
{
    return {
        {"throttle", bike_set_throttle, [](const Bike *b) { return b->throttle; }, 0, 1, true},
        {"clutch", bike_set_clutch, [](const Bike *b) { return b->clutch; }, 0, 1, false},
        {"front_brake", bike_set_front_brake, [](const Bike *b) { return b->front_brake; }, 0, 1,
         false},
        {"rear_brake", bike_set_rear_brake, [](const Bike *b) { return b->rear_brake; }, 0, 1,
         false},
        {"steer", bike_set_steer, [](const Bike *b) { return b->steer; }, -1, 1, false},
        {"dab", bike_set_dab, [](const Bike *b) { return b->dab; }, 0, 1, true},
        {"back_up", bike_set_back_up, [](const Bike *b) { return b->back_up; }, 0, 1, true},
        {"lean", bike_set_lean, [](const Bike *b) { return b->lean; }, -1, 1, true},
        {"max_dab_speed", bike_set_max_dab_speed, [](const Bike *b) { return b->max_dab_speed; }, 7,
         30, false},
        {"direct_steering", bike_set_direct_steering, bike_get_direct_steering, 0, 1, false},
        {"slow_damping_speed", bike_set_slow_damping_speed, bike_get_slow_damping_speed, 0, 100,
         false},
        {"slow_damping_factor", bike_set_slow_damping_factor, bike_get_slow_damping_factor, 1, 10,
         false},
        {"landing_damping_falloff", bike_set_landing_damping_falloff,
         [](const Bike *b) { return b->landing_damping_falloff; }, 0, 1, false},
        {"landing_damping_factor", bike_set_landing_damping_factor,
         [](const Bike *b) { return b->landing_damping_factor; }, 1, 3, false},
        {"auto_clutch_rpm", bike_set_auto_clutch_rpm,
         [](const Bike *b) { return b->auto_clutch_rpm; }, 0, 5000, false},
        {"front_brake_torque", bike_set_front_brake_torque,
         [](const Bike *b) { return b->front_brake_torque; }, 0, 500, false},
        {"rear_brake_torque", bike_set_rear_brake_torque,
         [](const Bike *b) { return b->rear_brake_torque; }, 0, 500, false},
        {"leveling", bike_set_leveling, bike_get_leveling, 0, 200, false},
        {"max_steering_force", bike_set_max_steering_force, bike_get_max_steering_force, 0, 1000,
         false},
        {"roll_damping", bike_set_roll_damping, bike_get_roll_damping, 0, 200, false},
        {"roll_limit_angle", bike_set_roll_limit_angle, bike_get_roll_limit_angle, 0, kPiF, false},
        {"roll_limit_factor", bike_set_roll_limit_factor, bike_get_roll_limit_factor, 0, 64, false},
        {"steering_damping", bike_set_steering_damping, bike_get_steering_damping, 0, 100, false},
        {"steering_strength", bike_set_steering_strength, bike_get_steering_strength, 0, 200,
         false},
        {"rider_vertical_spring", [](Bike *b, float v) { bike_set_rider_springs(b, v, 0.25f); },
         [](const Bike *b) { return b->rider_vertical_spring; }, 0, 1, false},
        {"rider_forward_spring", [](Bike *b, float v) { bike_set_rider_springs(b, 0.25f, v); },
         [](const Bike *b) { return b->rider_forward_spring; }, 0, 1, false},
        {"rider_vertical_damping", [](Bike *b, float v) { bike_set_rider_damping(b, v, 0.25f); },
         [](const Bike *b) { return b->rider_vertical_damping; }, 0, 1, false},
        {"rider_forward_damping", [](Bike *b, float v) { bike_set_rider_damping(b, 0.25f, v); },
         [](const Bike *b) { return b->rider_forward_damping; }, 0, 1, false},
    };
}

// A NaN would fall through both comparisons and come back as NaN, so the NaN checks below pass 0
// instead. For `max_dab_speed` that gives `clamped(0, 7, 30)`, which is 7.
float clamped(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A tick's index in `gate_ticks` is its gate number, so the first call records gate 0.
// `gates_passed` is kept equal to the count here. A failed `ASSERT_TRUE` returns from this helper
// alone, before `gates_passed` is updated, and the calling test carries on.
void append_tick(Bike *b, uint32_t tick)
{
    ASSERT_TRUE(array_append(&b->gate_ticks, &tick));
    b->gates_passed = b->gate_ticks.count;
}

} // namespace

TEST_F(BikeTest, SettersClampAndTreatNanAsZero)
{
    Bike *b = make("ve250f(2009)");
    for (const Setter &s : setters()) {
        SCOPED_TRACE(s.name);
        const float mid = (s.lo + s.hi) / 2;
        // The middle, both ends, values just and far outside, both infinities and both zeros. For
        // the throttle row this means 0.5, 0, 1, -0.001, 2, -1000 and 47. The two zeros compare
        // equal, so the sign of a zero result is not checked.
        const float values[] = {mid,       s.lo,        s.hi,          s.lo - 0.001f,
                                s.hi + 1,  s.lo - 1000, s.hi * 40 + 7, INFINITY,
                                -INFINITY, 0.0f,        -0.0f};
        for (float v : values) {
            s.set(b, v);
            EXPECT_EQ(s.get(b), clamped(v, s.lo, s.hi)) << v;
        }
        // Starts from the middle so that a setter which ignored NaN would show: the throttle would
        // still read 0.5 instead of 0. Rows whose range is symmetric about 0, such as steer,
        // cannot tell the two apart.
        s.set(b, mid);
        s.set(b, NAN);
        // NaN counts as 0 and is then clamped, so a range that leaves out 0 gives its lower end: 7
        // for `max_dab_speed`, 1 for `slow_damping_factor`.
        EXPECT_EQ(s.get(b), clamped(0, s.lo, s.hi));
        s.set(b, -NAN);
        EXPECT_EQ(s.get(b), clamped(0, s.lo, s.hi));

        // One tick left on the timer must already count as crashed. Every row's `hi` is nonzero,
        // so a reading of 0 can only come from the crash rule and not from the clamp.
        b->crash_timer = 1;
        s.set(b, s.hi);
        EXPECT_EQ(s.get(b), s.zero_while_crashed ? 0.0f : s.hi);
        // Cleared before the next row, whose range checks would otherwise read 0 for the inputs
        // that a crash blocks.
        b->crash_timer = 0;
    }
    bike_set_max_dab_speed(b, 40);
    EXPECT_EQ(b->max_dab_speed, 30.0f);
    bike_set_max_dab_speed(b, 5);
    EXPECT_EQ(b->max_dab_speed, 7.0f);
    // The same rule with the timer at its full length, this time read through the public getter.
    b->crash_timer = BIKE_CRASH_TICKS;
    bike_set_throttle(b, 0.7f);
    EXPECT_EQ(bike_get_throttle(b), 0.0f);
}

TEST_F(BikeTest, FlagSettersTakeBitZero)
{
    Bike *b = make("ve125");
    // The default flags are 0x0d, that is 0x01 + 0x04 + 0x08: bit 0 is set, the two-bit wheelie
    // field at 0x06 holds 2, the front antilock bit is on and the rear one at 0x10 is off.
    EXPECT_EQ(b->flags, BIKE_FLAGS_DEFAULT);
    EXPECT_EQ(bike_get_flag_bit0(b), 1);
    EXPECT_EQ(bike_get_stop_wheelies(b), 2);
    EXPECT_EQ(bike_get_front_antilock(b), 1);
    EXPECT_EQ(bike_get_rear_antilock(b), 0);

    // These setters share one signature and need no captures, so plain function pointers are
    // enough. `bit` is the mask of the flag inside `flags`.
    struct Flag {
        void (*set)(Bike *, int);
        int (*get)(const Bike *);
        uint8_t bit;
    };
    const Flag flags[] = {
        {bike_set_flag_bit0, bike_get_flag_bit0, 0x01},
        {bike_set_front_antilock, bike_get_front_antilock, 0x08},
        {bike_set_rear_antilock, bike_get_rear_antilock, 0x10},
        {bike_set_auto_shift, bike_get_auto_shift, 0x20},
        {bike_set_dab_when_stopped, bike_get_dab_when_stopped, 0x40},
        {bike_set_arcade, bike_get_arcade, 0x80},
    };
    for (const Flag &f : flags) {
        // Just the lowest bit of the argument counts: 3 and -1 turn the flag on, while 2 and 0x100
        // turn it off although they are nonzero.
        for (int value : {1, 0, 3, 2, -1, 0x100}) {
            const uint8_t before = b->flags;
            f.set(b, value);
            EXPECT_EQ(f.get(b), value & 1) << int(f.bit) << " " << value;
            EXPECT_EQ(b->flags & ~f.bit, before & ~f.bit); // no other bit moves
        }
    }
    // The wheelie mode is two bits wide and takes the low two bits of the argument, so 7 and -1
    // both read back as 3. The bits outside 0x06 have to stay as they were.
    for (int mode : {0, 1, 2, 3, 7, -1}) {
        const uint8_t others = b->flags & ~0x06;
        bike_set_stop_wheelies(b, mode);
        EXPECT_EQ(bike_get_stop_wheelies(b), mode & 3);
        EXPECT_EQ(b->flags & ~0x06, others);
    }
}

TEST_F(BikeTest, GearChangesSkipMissingGearsAndActOnAChangeOfRequest)
{
    Bike *five = make("ve250f(2009)");
    Bike *six = make("ve125");
    // Gears are numbered from 0, so the five-speed tops out at 4 and the six-speed at 5. Asking
    // for 5 therefore gives 4 on the first bike and 5 on the second, and -3 gives 0 on both.
    for (int n : {-3, 0, 2, 4, 5, 9}) {
        bike_set_gear(five, n);
        EXPECT_EQ(bike_get_gear(five), n < 0 ? 0 : (n > 4 ? 4 : n)) << n;
        bike_set_gear(six, n);
        EXPECT_EQ(bike_get_gear(six), n < 0 ? 0 : (n > 5 ? 5 : n)) << n;
    }

    bike_set_gear(five, 0);
    // A shift request acts when it differs from the one remembered in `last_shift`. The second 1
    // is a held lever and does nothing until a 0 has released it.
    bike_shift_gear(five, 1);
    bike_shift_gear(five, 1);
    EXPECT_EQ(bike_get_gear(five), 1); // held: once
    bike_shift_gear(five, 0);
    bike_shift_gear(five, 1);
    EXPECT_EQ(bike_get_gear(five), 2);
    // From gear 2 the first two presses reach 4 and the other four must leave it there.
    for (int i = 0; i < 6; i++) {
        bike_shift_gear(five, 0);
        bike_shift_gear(five, 1);
    }
    EXPECT_EQ(bike_get_gear(five), 4); // top of a five-speed
    // Going straight from 1 to -1 is also a change of request, so no 0 is needed between them.
    bike_shift_gear(five, -1);
    EXPECT_EQ(bike_get_gear(five), 3);
    bike_shift_gear(five, 2); // outside -1..1: ignored, not remembered
    bike_shift_gear(five, 5);
    // Had the 2 or the 5 been remembered, this would no longer read -1. Because it does, the 1
    // that follows is a new request and shifts from 3 to 4.
    EXPECT_EQ(five->last_shift, -1);
    bike_shift_gear(five, 1);
    EXPECT_EQ(bike_get_gear(five), 4);

    // A request made during a crash changes neither the gear nor `last_shift`, which still holds
    // the 1 from before.
    five->crash_timer = 10;
    bike_shift_gear(five, -1);
    EXPECT_EQ(bike_get_gear(five), 4);
    EXPECT_EQ(five->last_shift, 1);
}

TEST_F(BikeTest, SprocketsForkAndShock)
{
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    EXPECT_FLOAT_EQ(b->final_drive, 48.0f / 13.0f);
    struct Case {
        // `front` and `rear` are tooth counts added to the standard 13 and 48, and `want` is rear
        // teeth divided by front teeth.
        float front, rear, want;
    };
    // One tooth more in front and two fewer behind give 46/14. Neither sprocket goes below 3
    // teeth, so -20 and -100 end at 3/3. NaN counts as no change, and an infinite rear adjustment
    // stops at 1000 teeth.
    const Case cases[] = {{0, 0, 48.0f / 13},     {1, -2, 46.0f / 14},
                          {-2, 2, 50.0f / 11},    {-20, -100, 3.0f / 3},
                          {NAN, NAN, 48.0f / 13}, {0, INFINITY, 1000.0f / 13}};
    for (const Case &c : cases) {
        bike_set_sprockets(b, c.front, c.rear);
        EXPECT_FLOAT_EQ(b->final_drive, c.want) << c.front << " " << c.rear;
    }

    // The first two arguments scale the model's damping and are capped at 2, so 3.0 acts as 2. The
    // other three are fractions between the model's lower and upper values, held to 0..1: a
    // preload of -1 gives the minimum and an air gap of 2 gives `fork_air_gap[1]`.
    bike_set_fork(b, 1.5f, 3.0f, 0.25f, -1.0f, 2.0f);
    EXPECT_FLOAT_EQ(b->fork_compression, 1.5f * m.fork_compression_damping);
    EXPECT_FLOAT_EQ(b->fork_rebound, 2.0f * m.fork_rebound_damping);
    EXPECT_FLOAT_EQ(b->fork_spring,
                    m.fork_spring_min + 0.25f * (m.fork_spring_max - m.fork_spring_min));
    EXPECT_FLOAT_EQ(b->fork_preload, m.fork_preload_min);
    EXPECT_FLOAT_EQ(b->fork_air, m.fork_air_gap[1]);
    // NaN and negative values count as 0 here: no damping at all, the softest spring and the first
    // air gap.
    bike_set_fork(b, NAN, -1, NAN, NAN, NAN);
    EXPECT_EQ(b->fork_compression, 0.0f);
    EXPECT_EQ(b->fork_rebound, 0.0f);
    EXPECT_EQ(b->fork_spring, m.fork_spring_min);
    EXPECT_EQ(b->fork_air, m.fork_air_gap[0]);

    // The shock takes compression, rebound, spring and preload in that order. A spring fraction of
    // 1 is the model's maximum and a preload of 0.5 is halfway between its limits.
    bike_set_shock(b, 0.5f, 1.0f, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(b->shock_compression, 0.5f * m.shock_compression_damping);
    EXPECT_FLOAT_EQ(b->shock_rebound, m.shock_rebound_damping);
    EXPECT_FLOAT_EQ(b->shock_spring, m.shock_spring_max);
    EXPECT_FLOAT_EQ(b->shock_preload, (m.shock_preload_min + m.shock_preload_max) / 2);
}

// Most expectations here are literal numbers, so a change to this model's data or to the creation
// defaults fails in this test even if the setters still agree with each other.
TEST_F(BikeTest, DefaultSettingsOfANewBike)
{
    Bike *b = make("taf450(2011)");
    const BikeModel &m = b->model;
    EXPECT_FLOAT_EQ(b->final_drive, 48.0f / 13.0f);
    EXPECT_EQ(b->fork_compression, m.fork_compression_damping);
    EXPECT_EQ(b->fork_rebound, 32.0f);
    EXPECT_EQ(b->shock_rebound, 650.0f);
    // A new bike has its adjustable springs at the middle of the model's range: (376.303 +
    // 913.878) / 2 is about 645.09.
    EXPECT_FLOAT_EQ(b->fork_spring, (376.303f + 913.878f) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.0275f / 2);
    EXPECT_EQ(b->fork_air, 0.41667f);
    EXPECT_EQ(bike_get_leveling(b), 20.0f);
    EXPECT_EQ(bike_get_roll_damping(b), 60.0f);
    EXPECT_FLOAT_EQ(bike_get_roll_limit_angle(b), kPiF / 4);
    EXPECT_EQ(bike_get_roll_limit_factor(b), 10.0f);
    EXPECT_EQ(bike_get_steering_damping(b), 45.0f);
    EXPECT_EQ(bike_get_steering_strength(b), 75.0f);
    EXPECT_EQ(bike_get_max_steering_force(b), 400.0f);
    EXPECT_EQ(b->rider_forward_damping, 0.5f);
    EXPECT_EQ(b->front_brake_torque, 250.0f);
    EXPECT_EQ(b->auto_clutch_rpm, 5000.0f);
    EXPECT_EQ(b->max_dab_speed, 30.0f);
    EXPECT_EQ(bike_get_direct_steering(b), 1.0f);
    EXPECT_EQ(bike_get_slow_damping_speed(b), 0.0f);
    EXPECT_EQ(bike_get_slow_damping_factor(b), 1.0f);
    EXPECT_EQ(b->landing_damping_falloff, 0.25f);
    EXPECT_EQ(b->landing_damping_factor, 2.0f);
    EXPECT_EQ(bike_get_max_rpm(b), 12000.0f);
    EXPECT_STREQ(bike_get_engine_class(b), "450f");
    EXPECT_STREQ(bike_get_model_name(b), "taf450(2011)");
    EXPECT_EQ(bike_get_rider_body(b), b->bodies[BIKE_BODY_RIDER]);
    EXPECT_EQ(bike_get_frame_body(b), b->bodies[BIKE_BODY_FRAME]);
}

TEST_F(BikeTest, SpeedRpmAndGateTicks)
{
    Bike *b = make("ve250f(2009)");
    // The bike faces -z at rest. Velocities are in feet per second, and 22 ft/s times 15/22 is 15
    // mph.
    dBodySetLinearVel(b->bodies[BIKE_BODY_FRAME], 0, 0, -22); // forward
    EXPECT_FLOAT_EQ(bike_get_speed_mph(b), 15.0f);
    bike_rotate(b, 0, 1, 0, kPiF / 2); // now facing -x
    // Just the part of the velocity along the bike's heading counts. The full length, about 44.1
    // ft/s, would read 30.07 mph and miss the tolerance.
    dBodySetLinearVel(b->bodies[BIKE_BODY_FRAME], -44, 3, 0);
    EXPECT_NEAR(bike_get_speed_mph(b), 30.0f, 1e-5);
    // Moving against the heading must give a negative speed, not its size.
    dBodySetLinearVel(b->bodies[BIKE_BODY_FRAME], 22, 0, 0);
    EXPECT_NEAR(bike_get_speed_mph(b), -15.0f, 1e-5);

    // `engine_speed` is in radians per second: 1000 * 60 / (2 pi) is about 9549.3 rpm.
    b->engine_speed = 1000;
    EXPECT_FLOAT_EQ(bike_get_engine_rpm(b), 9549.296585513721f);

    append_tick(b, 120);
    append_tick(b, 500);
    EXPECT_EQ(bike_get_gate_tick(b, 0), 120u);
    EXPECT_EQ(bike_get_gate_tick(b, 1), 500u);
    // An index past the end or below 0 gives the largest `uint32_t`, which cannot be mistaken for
    // an early tick.
    EXPECT_EQ(bike_get_gate_tick(b, 2), 0xFFFFFFFFu);
    EXPECT_EQ(bike_get_gate_tick(b, -1), 0xFFFFFFFFu);

    // An incident is pending while the rider is down and the bike has not finished, so setting
    // `finished` hides a fall that is still recorded in `rider_down`.
    EXPECT_EQ(bike_incident_pending(b), 0);
    b->rider_down = 1;
    EXPECT_EQ(bike_incident_pending(b), 1);
    b->finished = 1;
    EXPECT_EQ(bike_incident_pending(b), 0);
}

TEST_F(BikeTest, ApplySetupRoundTrip)
{
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    BikeSetup defaults;
    bike_setup_defaults(&defaults);
    BikeSetup varied = defaults;
    // Values that are easy to tell apart, such as 10, 20, 30 and 40 for the rider's springs and
    // damping, make two swapped fields show up as a mismatch.
    varied.leveling = 33;
    varied.roll_damping = 71;
    varied.roll_limit_angle = 90;
    varied.roll_limit_factor = 21;
    varied.steering_damping = 12;
    varied.steering_strength = 99;
    varied.max_steering_force = 635;
    varied.direct_steering = 0.375;
    varied.slow_damping_speed = 17;
    varied.slow_damping_factor = 3.25;
    varied.land_damping_falloff = 0.0625;
    varied.land_damping_factor = 1.75;
    varied.arcade = 0;
    varied.front_brake = 0;
    varied.rear_brake = 1;
    varied.stop_wheelies = 2;
    varied.auto_shift = 0;
    varied.auto_dab = 0;
    varied.auto_clutch_rpms = 3100;
    varied.brake_torque = 410;
    varied.rear_brake_torque = 90;
    varied.max_dab_speed = 12;
    varied.front_sprocket_adjustment = 1;
    varied.rear_sprocket_adjustment = -2;
    varied.fork_compression_adjustment = 0;
    varied.fork_rebound_adjustment = 100;
    varied.fork_spring_rate_adjustment = 20;
    varied.fork_preload_adjustment = 70;
    varied.fork_oil_level_adjustment = 100;
    varied.shock_compression_adjustment = 75;
    varied.shock_rebound_adjustment = 25;
    varied.shock_spring_rate_adjustment = 0;
    varied.shock_preload_adjustment = 100;
    varied.rider_yspring = 10;
    varied.rider_ydamping = 20;
    varied.rider_zspring = 30;
    varied.rider_zdamping = 40;
    varied.rider_mass_distribution = 0.45;

    // Both setups go onto the same bike one after the other, so the second pass also shows that
    // earlier settings are replaced.
    for (const BikeSetup *s : {&defaults, &varied}) {
        bike_apply_setup(b, s, 0);
        EXPECT_FLOAT_EQ(bike_get_leveling(b), s->leveling);
        EXPECT_FLOAT_EQ(bike_get_roll_damping(b), s->roll_damping);
        // The setup holds degrees and the bike radians: 90 becomes pi / 2.
        EXPECT_FLOAT_EQ(bike_get_roll_limit_angle(b), s->roll_limit_angle * kPiF / 180);
        EXPECT_FLOAT_EQ(bike_get_roll_limit_factor(b), s->roll_limit_factor);
        EXPECT_FLOAT_EQ(bike_get_steering_damping(b), s->steering_damping);
        EXPECT_FLOAT_EQ(bike_get_steering_strength(b), s->steering_strength);
        EXPECT_FLOAT_EQ(bike_get_max_steering_force(b), s->max_steering_force);
        EXPECT_FLOAT_EQ(bike_get_direct_steering(b), s->direct_steering);
        EXPECT_FLOAT_EQ(bike_get_slow_damping_speed(b), s->slow_damping_speed);
        EXPECT_FLOAT_EQ(bike_get_slow_damping_factor(b), s->slow_damping_factor);
        EXPECT_FLOAT_EQ(b->landing_damping_falloff, s->land_damping_falloff);
        EXPECT_FLOAT_EQ(b->landing_damping_factor, s->land_damping_factor);
        EXPECT_FLOAT_EQ(b->auto_clutch_rpm, s->auto_clutch_rpms);
        EXPECT_FLOAT_EQ(b->front_brake_torque, s->brake_torque);
        EXPECT_FLOAT_EQ(b->rear_brake_torque, s->rear_brake_torque);
        // The setup holds mph and the bike ft/s: 12 * 22 / 15 is 17.6, which lies inside the
        // setter's 7..30 range.
        EXPECT_FLOAT_EQ(b->max_dab_speed, s->max_dab_speed * 22 / 15);
        EXPECT_EQ(bike_get_arcade(b), s->arcade);
        // The setup's `front_brake` and `rear_brake` choose the antilock flags. The braking
        // strength comes from the two torque fields checked above.
        EXPECT_EQ(bike_get_front_antilock(b), s->front_brake);
        EXPECT_EQ(bike_get_rear_antilock(b), s->rear_brake);
        // Maps the setup's choice to the two-bit mode: choice 1 sets both bits (3), choice 2 the
        // upper one (2). The numbers differ, so the setup value cannot be passed straight to the
        // setter.
        const int stop_modes[3] = {0, 3, 2}; // No, Yes, Front Only
        EXPECT_EQ(bike_get_stop_wheelies(b), stop_modes[s->stop_wheelies]);
        EXPECT_EQ(bike_get_auto_shift(b), s->auto_shift);
        EXPECT_EQ(bike_get_dab_when_stopped(b), s->auto_dab);
        EXPECT_EQ(bike_get_flag_bit0(b), 1); // not a setup item
        EXPECT_FLOAT_EQ(b->final_drive,
                        (48 + s->rear_sprocket_adjustment) / (13 + s->front_sprocket_adjustment));
        // Damping adjustments are exponential around 50: 0 halves the model's coefficient, 50
        // keeps it, 75 gives about 1.41 and 100 doubles it.
        auto factor = [](double v) { return std::pow(2.0, v * 0.02 - 1); };
        // Spring, preload and oil level are percentages of the way between two model values: 20
        // gives the minimum plus a fifth of the range.
        auto lerp = [](float a, float c, double v) { return a + v * 0.01 * (c - a); };
        EXPECT_FLOAT_EQ(b->fork_compression,
                        factor(s->fork_compression_adjustment) * m.fork_compression_damping);
        EXPECT_FLOAT_EQ(b->fork_rebound,
                        factor(s->fork_rebound_adjustment) * m.fork_rebound_damping);
        EXPECT_FLOAT_EQ(b->fork_spring,
                        lerp(m.fork_spring_min, m.fork_spring_max, s->fork_spring_rate_adjustment));
        EXPECT_FLOAT_EQ(b->fork_preload,
                        lerp(m.fork_preload_min, m.fork_preload_max, s->fork_preload_adjustment));
        EXPECT_FLOAT_EQ(b->fork_air,
                        lerp(m.fork_air_gap[0], m.fork_air_gap[1], s->fork_oil_level_adjustment));
        EXPECT_FLOAT_EQ(b->shock_compression,
                        factor(s->shock_compression_adjustment) * m.shock_compression_damping);
        EXPECT_FLOAT_EQ(b->shock_rebound,
                        factor(s->shock_rebound_adjustment) * m.shock_rebound_damping);
        EXPECT_FLOAT_EQ(b->shock_spring, lerp(m.shock_spring_min, m.shock_spring_max,
                                              s->shock_spring_rate_adjustment));
        EXPECT_FLOAT_EQ(b->shock_preload, lerp(m.shock_preload_min, m.shock_preload_max,
                                               s->shock_preload_adjustment));
        EXPECT_FLOAT_EQ(b->rider_vertical_spring, s->rider_yspring * 0.01);
        EXPECT_FLOAT_EQ(b->rider_vertical_damping, s->rider_ydamping * 0.01);
        EXPECT_FLOAT_EQ(b->rider_forward_spring, s->rider_zspring * 0.01);
        EXPECT_FLOAT_EQ(b->rider_forward_damping, s->rider_zdamping * 0.01);
        dMass rider;
        dBodyGetMass(b->bodies[BIKE_BODY_RIDER], &rider);
        EXPECT_NEAR(rider.mass, s->rider_mass_distribution * m.rider_mass, 1e-6);
    }
    // The defaults' damping settings of 50 are the model's own coefficients.
    bike_apply_setup(b, &defaults, 0);
    EXPECT_FLOAT_EQ(b->fork_compression, m.fork_compression_damping);
    EXPECT_FLOAT_EQ(b->shock_rebound, m.shock_rebound_damping);
    // The setup applied just before had set the rear antilock bit and wheelie mode 2. Both must be
    // cleared again here, not merely left unset.
    EXPECT_EQ(b->flags, 0x01 | 0x08 | 0x20 | 0x40 | 0x80);
}

TEST_F(BikeTest, ApplySetupKeepsArcadeOffWhenTheServerForbidsIt)
{
    Bike *b = make("ko125");
    BikeSetup s;
    bike_setup_defaults(&s);
    // The check on the forbidden case means something only if the setup itself asks for arcade.
    ASSERT_EQ(s.arcade, 1);
    bike_apply_setup(b, &s, 1);
    EXPECT_EQ(bike_get_arcade(b), 0);
    bike_apply_setup(b, &s, 0);
    EXPECT_EQ(bike_get_arcade(b), 1);

    // Values outside every range still land inside them.
    BikeSetup wild;
    bike_setup_defaults(&wild);
    // By the conversions above, 1e9 degrees is cut to pi, a NaN dab speed counts as 0 and rises to
    // 7, a spring setting of -50 gives the minimum, and the huge damping exponent stops at a
    // factor of 2.
    wild.roll_limit_angle = 1e9;
    wild.max_dab_speed = NAN;
    wild.fork_spring_rate_adjustment = -50;
    wild.shock_compression_adjustment = 1e6;
    // A choice outside 0..2 has no entry in the mode table and must give mode 0.
    wild.stop_wheelies = 7;
    wild.rider_mass_distribution = -1;
    bike_apply_setup(b, &wild, 0);
    EXPECT_FLOAT_EQ(bike_get_roll_limit_angle(b), kPiF);
    EXPECT_EQ(b->max_dab_speed, 7.0f);
    EXPECT_EQ(b->fork_spring, b->model.fork_spring_min);
    EXPECT_EQ(b->shock_compression, 2 * b->model.shock_compression_damping);
    EXPECT_EQ(bike_get_stop_wheelies(b), 0);
    dMass rider;
    dBodyGetMass(b->bodies[BIKE_BODY_RIDER], &rider);
    // A share of -1 must still leave the rider body some mass, because ODE requires a positive
    // mass for a dynamic body.
    EXPECT_GT(rider.mass, 0.0);
}

TEST_F(BikeTest, FinishedOnceTheLeaderFinishedAndTheLapIsDone)
{
    // Three first-lap gates (0..2, gate 2 the first lap line), laps of four
    // gates, two laps: the race's last gate is 2 + 4 = 6.
    const int first = 3, lap = 4, laps = 2;
    Bike *leader = make("ve250f(2009)");
    Bike *rider = make("ve125");

    // Without a leader nobody can finish.
    EXPECT_EQ(bike_check_finished(rider, nullptr, laps, first, lap), 0);
    // Gates 0 to 5 are one short of the last gate, so the leader itself is not done and no one
    // else can be.
    for (uint32_t t = 100; t < 106; t++)
        append_tick(leader, t); // gates 0..5
    EXPECT_EQ(bike_check_finished(rider, leader, laps, first, lap), 0);
    append_tick(leader, 200); // gate 6 at tick 200: the leader is done
    // The leader is tested against itself, and a positive answer is also stored in `finished`.
    EXPECT_EQ(bike_check_finished(leader, leader, laps, first, lap), 1);
    EXPECT_EQ(leader->finished, 1);

    EXPECT_EQ(bike_check_finished(rider, leader, laps, first, lap), 0); // no gate yet
    append_tick(rider, 50);
    append_tick(rider, 60);
    append_tick(rider, 150); // first lap line (gate 2) before the leader finished
    append_tick(rider, 190);
    // The rider has gates 0 to 3. Its one lap line so far, gate 2 at tick 150, came before the
    // leader's finish at tick 200, so it must ride on to the next.
    EXPECT_EQ(bike_check_finished(rider, leader, laps, first, lap), 0);
    append_tick(rider, 195);
    append_tick(rider, 198);
    append_tick(rider, 201); // gate 6, its next lap line, after tick 200
    EXPECT_EQ(bike_check_finished(rider, leader, laps, first, lap), 1);
    EXPECT_EQ(rider->finished, 1);
    // With its ticks gone the rider could not qualify afresh, so the 1 must come from the stored
    // flag.
    rider->gate_ticks.count = 0;
    EXPECT_EQ(bike_check_finished(rider, leader, laps, first, lap), 1); // stays finished

    // A race without laps ends at gate 0; no lap gates never divides by zero.
    Bike *late = make("mk50ve");
    // With no gate passed, `late` is not done although the leader is. Its first tick, at gate 0,
    // finishes it.
    EXPECT_EQ(bike_check_finished(late, leader, 0, first, lap), 0);
    append_tick(late, 300);
    EXPECT_EQ(bike_check_finished(late, leader, 0, first, lap), 1);
    Bike *odd = make("mk50ko");
    for (uint32_t t = 300; t < 310; t++)
        append_tick(odd, t);
    // With one lap the last gate is 2, whatever the lap length. `odd` passes it at tick 302, after
    // the leader's tick 102.
    EXPECT_EQ(bike_check_finished(odd, leader, 1, first, 0), 1);
    // The final lap of a timed race not yet known is a large placeholder:
    // with long laps its last gate lies past every int, and no one finishes.
    Bike *timed = make("mk50ko");
    append_tick(timed, 400);
    // The last gate would be about 999999 * 100000, near 1e11, while a 32-bit int ends near 2.1e9.
    // A product that wrapped could land on a small gate number and finish the rider early.
    EXPECT_EQ(bike_check_finished(timed, leader, 1000000, first, 100000), 0);
    EXPECT_EQ(bike_check_finished(timed, leader, 1000000, first, 2147483647), 0);
}
