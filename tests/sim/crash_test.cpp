// Crash, ejection and recovery: the soft tether, the two ejection tests, the
// crash timer with its bound, the shrinking recovery pull, and whole crashes
// into a statue and from a height.
#include "race/race.h"
#include "crash_fixture.h"

namespace {

dBodyID free_body(float x)
{
    dBodyID b = dBodyCreate(g_physics_world);
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, 0, 0);
    dBodySetGravityMode(b, 0);
    return b;
}

// The rider's rest point on the frame, in the world.
void rest_point(const Bike *b, dVector3 out)
{
    const BikeModel &m = b->model;
    dBodyGetRelPointPos(b->bodies[BIKE_BODY_FRAME], m.rider_pos[0] - m.frame_pos[0],
                        m.rider_pos[1] - m.frame_pos[1], m.rider_pos[2] - m.frame_pos[2], out);
}

float rider_off_rest(const Bike *b)
{
    dVector3 rest;
    rest_point(b, rest);
    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
    return (float)std::sqrt((p[0] - rest[0]) * (p[0] - rest[0]) +
                            (p[1] - rest[1]) * (p[1] - rest[1]) +
                            (p[2] - rest[2]) * (p[2] - rest[2]));
}

}  // namespace

TEST_F(CrashTest, TetherPullsBeyondItsLengthAndStaysBounded)
{
    const float origin[3] = {0, 0, 0};
    // Velocity the second body gains toward the first in one step.
    auto pull = [&](float distance) {
        dBodyID a = free_body(0), b = free_body(distance);
        bike_add_tether(a, origin, b, origin, 2);
        const int joints = contact_joints(b);
        physics_world_step();
        const float gained = (float)-dBodyGetLinearVel(b)[0];
        EXPECT_FLOAT_EQ((float)dBodyGetLinearVel(a)[0], gained);
        dBodyDestroy(a);
        dBodyDestroy(b);
        return joints ? gained : 0.0f;
    };
    EXPECT_EQ(pull(1.9f), 0);
    EXPECT_EQ(pull(2.0f), 0);
    const float slack = pull(3), taut = pull(4);
    EXPECT_GT(slack, 0);
    EXPECT_GT(taut, slack);
    // A spring of 5000 lbf/ft pulling two slugs apart by 1 ft: its soft
    // constraint moves them together by a fraction of the stretch per step.
    EXPECT_LT(slack, 10);
    // Far beyond its length the pull is that of the largest stretch.
    for (float far : {10.0f, 100.0f, 1e5f})
        EXPECT_NEAR(pull(far), taut, 1e-3f * taut) << far;
    // Two bodies at the same place, or a bad position, give no tether.
    dBodyID a = free_body(0), b = free_body(0);
    bike_add_tether(a, origin, b, origin, 0);
    const float nan_point[3] = {NAN, 0, 0};
    bike_add_tether(a, origin, b, nan_point, 0);
    EXPECT_EQ(contact_joints(b), 0);
}

TEST_F(CrashTest, EjectionByRelativeSpeedOrImpactUnlessTheBumpTimerIsNegative)
{
    struct Case {
        float relative;  // rider faster than the frame along x, ft/s
        float impact;    // velocity change along x over the last four ticks
        float bump_timer;
        int crash_timer;
        int expected;
    };
    const Case cases[] = {
        {31.0f, 0, 0, 0, 0},     {31.1f, 0, 0, 0, 512},    {31.1f, 0, -1, 0, 0},
        {31.1f, 0, 5, 0, 512},   {40, 0, 0, 3, 3},         {0, 42.9f, 0, 0, 0},
        {0, 43.2f, 0, 0, 512},   {0, 43.2f, -0.5f, 0, 0},  {0, -43.2f, 0, 0, 512},
    };
    g_race_tick = 4321;
    for (const Case &c : cases) {
        Bike *b = make("ve250f(2009)");
        const float base[3] = {12, -3, -40};
        set_velocity(b, base);
        dBodySetLinearVel(b->bodies[BIKE_BODY_RIDER], base[0] + c.relative, base[1], base[2]);
        float *old = b->rider_velocity_ring[g_race_tick & 3];
        old[0] = base[0] + c.relative - c.impact;
        b->bump_timer = c.bump_timer;
        b->crash_timer = c.crash_timer;
        bike_check_ejection(b);
        EXPECT_EQ(b->crash_timer, c.expected) << c.relative << " " << c.impact;
        EXPECT_EQ(mounted(b), c.expected != 512);
        if (c.expected == 512) {
            // The crash limbs start at the pegs, moving with the rider body.
            EXPECT_TRUE(finite3f(b->limb_left.pos) && finite3f(b->limb_right.pos));
            EXPECT_NEAR(b->limb_left.vel[2], base[2], 0.5f);
            EXPECT_EQ(b->rider_down, 1);
        }
        bikes_[--count_] = bike_free(b);
    }
}

TEST_F(CrashTest, ThrowTetherOnlyOnTheFirstCrashTickOfAMovingRider)
{
    for (float speed : {5.0f, 1.0f}) {
        Bike *b = make("ve250f(2009)");
        const float v[3] = {0, 0, -speed};
        set_velocity(b, v);
        bike_eject_rider(b);
        // At the rest pose the hands are within reach of the grips and the
        // hips 8.12 ft from the point behind the bars: only that tether pulls.
        bike_step_crash(b);
        EXPECT_EQ(contact_joints(b->bodies[BIKE_BODY_RIDER]), speed >= 2 ? 1 : 0) << speed;
        empty_contacts();
        bike_step_crash(b);
        EXPECT_EQ(contact_joints(b->bodies[BIKE_BODY_RIDER]), 0) << speed;
        empty_contacts();
        EXPECT_EQ(b->crash_timer, speed >= 2 ? BIKE_CRASH_TICKS : BIKE_CRASH_TICKS - 2);
        bikes_[--count_] = bike_free(b);
    }
}

TEST_F(CrashTest, CrashTimerRunsOnceTheRiderRestsOrAfterABoundedHold)
{
    for (float speed : {0.5f, 3.0f}) {
        Bike *b = make("ve250f(2009)");
        bike_eject_rider(b);
        dBodyID rider = b->bodies[BIKE_BODY_RIDER];
        // Take the rider off its rest point: the remount puts it back.
        dBodySetPosition(rider, 3, 1, 9);
        int ticks = 0;
        while (b->crash_timer > 0 && ticks < 4 * BIKE_CRASH_TICKS) {
            dBodySetLinearVel(rider, speed, 0, 0);
            bike_step_crash(b);
            empty_contacts();
            ticks++;
            if (speed >= 2 && ticks == BIKE_CRASH_HOLD_TICKS) {
                EXPECT_EQ(b->crash_timer, BIKE_CRASH_TICKS);
            }
        }
        const int held = speed >= 2 ? BIKE_CRASH_HOLD_TICKS : 0;
        EXPECT_EQ(ticks, BIKE_CRASH_TICKS + held) << speed;
        EXPECT_EQ(b->crash_timer, 0);
        EXPECT_TRUE(mounted(b));
        EXPECT_LT(rider_off_rest(b), 1e-5f);
        const dReal *rr = dBodyGetRotation(rider);
        const dReal *fr = dBodyGetRotation(b->bodies[BIKE_BODY_FRAME]);
        for (int k = 0; k < 12; k++)
            EXPECT_EQ(rr[k], fr[k]);
        bikes_[--count_] = bike_free(b);
    }
}

TEST_F(CrashTest, RecoveryPullShrinksToTheMountPoint)
{
    struct Case {
        int crash_timer;
        float offset;  // rider off its rest point along x, ft
        int tethers;
    };
    // The pull length is 5 ft at 512 ticks left, 0 from 128 left: 3.54 ft
    // at 400, 2.5 at 320, 0.94 at 200.
    const Case cases[] = {{511, 3, 0}, {400, 3, 0}, {320, 3, 3}, {200, 3, 3},
                          {200, 0.9f, 0}, {100, 0.01f, 3}, {100, 0, 0}, {512, 8, 0}};
    for (const Case &c : cases) {
        Bike *b = make("ve250f(2009)");
        bike_eject_rider(b);
        bike_translate(b, 0, 0, 0);
        dBodyID rider = b->bodies[BIKE_BODY_RIDER];
        const dReal *p = dBodyGetPosition(rider);
        dBodySetPosition(rider, p[0] + c.offset, p[1], p[2]);
        b->crash_timer = c.crash_timer;
        bike_step_crash_recovery(b);
        EXPECT_EQ(contact_joints(rider), c.tethers) << c.crash_timer << " " << c.offset;
        empty_contacts();
        bikes_[--count_] = bike_free(b);
    }

    // On the ground, a rider lying beside its bike is pulled back onto it
    // over the last 128 ticks.
    Bike *b = ride(100, 100);
    for (int t = 0; t < 64; t++)
        tick({b});
    bike_eject_rider(b);
    dBodyID rider = b->bodies[BIKE_BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider);
    dBodySetPosition(rider, p[0] + 3, 1.0, p[2]);
    b->crash_timer = 128;
    const float start = rider_off_rest(b);
    while (b->crash_timer > 1) {
        tick({b});
        ASSERT_TRUE(all_finite(b));
    }
    EXPECT_LT(rider_off_rest(b), 0.2f * start);
}

TEST_F(CrashTest, FootOnTheLowSideGoesBackToItsPeg)
{
    for (float lean : {-0.4f, 0.4f}) {
        for (int timer : {400, 300}) {
            Bike *b = make("ve250f(2009)");
            bike_rotate(b, 0, 0, 1, lean);
            bike_eject_rider(b);
            for (BikeLimb *limb : {&b->limb_left, &b->limb_right}) {
                limb->pos[1] -= 2;
                limb->vel[0] = limb->vel[1] = limb->vel[2] = 7;
            }
            b->crash_timer = timer;
            bike_step_crash_recovery(b);
            // Lying to the right (lean < 0) the left foot lifts, and the other
            // way round; before 320 ticks left neither moves.
            BikeLimb *lifted = lean < 0 ? &b->limb_left : &b->limb_right;
            BikeLimb *other = lean < 0 ? &b->limb_right : &b->limb_left;
            EXPECT_EQ(other->vel[0], 7);
            if (timer >= 320) {
                EXPECT_EQ(lifted->vel[0], 7);
            } else {
                const float *peg = lean < 0 ? b->model.peg_left : b->model.peg_right;
                dVector3 target;
                dBodyGetRelPointPos(b->bodies[BIKE_BODY_FRAME], peg[0], peg[1] + 3, peg[2] + 1,
                                    target);
                float d[3], len = 0, speed = 0;
                for (int k = 0; k < 3; k++) {
                    d[k] = (float)target[k] - lifted->pos[k];
                    len += d[k] * d[k];
                    speed += lifted->vel[k] * lifted->vel[k];
                }
                len = std::sqrt(len);
                EXPECT_NEAR(std::sqrt(speed), 4, 1e-5f);
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(lifted->vel[k], 4 * d[k] / len, 1e-5f);
            }
            empty_contacts();
            bikes_[--count_] = bike_free(b);
        }
    }
}

TEST_F(CrashTest, BikeDrivenIntoAStatueThrowsItsRiderAndRemounts)
{
    Bike *b = ride(100, 200);
    const int post = statue(100, 170);
    const float v[3] = {0, 0, -60};
    set_velocity(b, v);
    bike_set_clutch(b, 1);
    int thrown = -1, remounted = -1, hold = 0;
    float furthest = 0;
    for (int t = 0; t < 2000 && remounted < 0; t++) {
        tick({b});
        ASSERT_TRUE(all_finite(b)) << "tick " << t;
        if (thrown < 0 && b->crash_timer > 0) {
            thrown = t;
            EXPECT_EQ(b->crash_timer, BIKE_CRASH_TICKS);
            EXPECT_FALSE(mounted(b));
            EXPECT_EQ(statue_at(post)->last_contact_tick, g_race_tick - 1);
        }
        if (thrown >= 0 && b->crash_timer > 0) {
            furthest = std::fmax(furthest, rider_off_rest(b));
            hold = b->crash_hold_ticks;
        }
        if (thrown >= 0 && b->crash_timer == 0) {
            remounted = t;
            EXPECT_TRUE(mounted(b));
            EXPECT_LT(rider_off_rest(b), 1e-4f);
        }
    }
    // Thrown on reaching the post (27 ft away at 60 ft/s: about 60 ticks).
    ASSERT_GE(thrown, 40);
    EXPECT_LT(thrown, 100);
    EXPECT_GT(furthest, 0.5f);
    // The timer ran for 512 ticks, after at most the bounded hold.
    ASSERT_GT(remounted, thrown);
    EXPECT_LE(hold, BIKE_CRASH_HOLD_TICKS);
    EXPECT_EQ(remounted - thrown + 1, BIKE_CRASH_TICKS + hold);
    // Riding again: a few more seconds stay finite and mounted.
    for (int t = 0; t < 256; t++) {
        tick({b});
        ASSERT_TRUE(all_finite(b));
    }
}

// The lowest drop (ft of the wheels' lowest points above the flat ground,
// falling from rest) that throws the rider, as measured with this fixture's
// bike: 29.196 ft, landing at about 43 ft/s.
constexpr float kMeasuredDropThreshold = 29.196f;

TEST_F(CrashTest, ShortDropsNeverThrowTheRiderHighOnesDo)
{
    struct Case {
        float height;
        bool thrown;
    };
    const Case cases[] = {{3, false},
                          {kMeasuredDropThreshold - 0.1f, false},
                          {kMeasuredDropThreshold + 0.1f, true},
                          {60, true}};
    for (const Case &c : cases) {
        Bike *b = ride(100, 200);
        bike_translate(b, 0, c.height, 0);
        bool thrown = false;
        for (int t = 0; t < 3 * 128 && !thrown; t++) {
            tick({b});
            ASSERT_TRUE(all_finite(b));
            thrown = b->crash_timer > 0;
        }
        EXPECT_EQ(thrown, c.thrown) << c.height;
        bikes_[--count_] = bike_free(b);
    }
}
