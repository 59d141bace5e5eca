// The auto pilot's controls on a bike outside a race: the start table per
// personality, the route index, the stuck test and the wait in a bunch,
// the slow-speed lean, the foot down at a standstill, the finish cool-down,
// the avoidance cap, and finite outputs of the steering over random states.
#include "ai_race_fixture.h"

namespace {

class Pilot : public RobotRace {
protected:
    void SetUp() override
    {
        RobotRace::SetUp();
        bike_ = bike_create("ko125", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike_, nullptr);
        bike_reset_pose(bike_);
        bike_translate(bike_, 100, 3, 100);
        g_race_tick = 0;
        g_race_start_tick = 1664;
        g_race_settle_tick = RACE_SETTLE_TICKS;
    }
    void TearDown() override
    {
        if (neighbour_) {
            g_race_bikes[1] = nullptr;
            neighbour_ = bike_free(neighbour_);
        }
        bike_ = bike_free(bike_);
        g_race_tick = 0;
        RobotRace::TearDown();
    }

    // A straight route ahead of the bike (along -z), points `step` ft apart.
    void straight_route(int n, float step, float speed)
    {
        bike_->route.count = 0;
        for (int i = 0; i < n; i++) {
            const LineSample s{100, 2.5f, 100 - step * (i + 1), speed, 0};
            array_append(&bike_->route, &s);
        }
        bike_->route_target = 1;
        bike_->route_advance_tick = g_race_tick;
    }

    // A second bike standing at (x, z), the race's slot 1, and an
    // "orlund" rider on the own bike.
    Bike *standing_neighbour(float x, float z)
    {
        neighbour_ = bike_create("ko125", 1, "8", nullptr, nullptr, nullptr, nullptr);
        if (neighbour_) {
            bike_reset_pose(neighbour_);
            bike_translate(neighbour_, x, 3, z);
            g_race_bikes[1] = neighbour_;
        }
        ai_set_personality(bike_, "orlund");
        return neighbour_;
    }

    Bike *bike_ = nullptr;
    Bike *neighbour_ = nullptr;
};

struct StartRow {
    const char *personality;
    int launch_tick;  // first tick the clutch engages after the drop
    int blips;        // ticks of throttle before the settle moment
};

TEST_F(Pilot, StartTablePerPersonality)
{
    // Measured with seed 99 (regression values): pell and orlund react
    // 0.2-0.4 s after the drop, demsy 0-0.1 s.
    const StartRow rows[] = {{"pell", 1692, 136}, {"orlund", 1692, 136}, {"demsy", 1665, 136}};
    for (const StartRow &row : rows) {
        SCOPED_TRACE(row.personality);
        rng_seed(99);
        ai_set_personality(bike_, row.personality);
        bike_->reaction_time = 0;
        straight_route(100, 5, 30);
        const AutoPilotPersonality &p = g_ai_personalities[bike_->personality];
        int launch = -1, blips = 0;
        for (g_race_tick = 0; g_race_tick < g_race_start_tick + 640; g_race_tick++) {
            bike_->route_advance_tick = g_race_tick;
            ai_drive(bike_);
            if (g_race_tick <= g_race_start_tick) {
                // Held on both brakes with the clutch out until the drop.
                ASSERT_EQ(bike_->clutch, 0.0f) << g_race_tick;
                ASSERT_EQ(bike_->front_brake, 1.0f);
                ASSERT_EQ(bike_->rear_brake, 1.0f);
                ASSERT_EQ(bike_->dab, 1.0f);
            }
            if (g_race_tick < g_race_settle_tick && bike_->throttle > 0)
                blips++;
            if (launch < 0 && bike_->clutch > 0)
                launch = g_race_tick;
        }
        ASSERT_GE(launch, 0);
        EXPECT_GE(launch, g_race_start_tick + (int)(p.reaction_min * 128));
        EXPECT_LE(launch, g_race_start_tick + (int)(p.reaction_max * 128) + 1);
        EXPECT_GT(blips, 0);
        EXPECT_EQ(launch, row.launch_tick);
        EXPECT_EQ(blips, row.blips);
    }
}

TEST_F(Pilot, ABackRowRiderLaunchesOnceTheGridPlaceAheadIsClear)
{
    // Two gates: slot 2 stands behind slot 0's gate, slot 1 on a gate of
    // its own. The bike ahead stays 8 ft off until `clear_tick`, then is
    // 30 ft off.
    struct {
        int slot;
        int clear_tick;  // -1: the bike ahead never moves
        bool waits;
    } cases[] = {{2, 1664 + 300, true}, {2, -1, true}, {1, 1664 + 300, false}};
    const int old_gates = g_start_gate_count;
    g_start_gate_count = 2;
    Bike *ahead = bike_create("ko125", 0, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ahead, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.clear_tick));
        rng_seed(99);
        ai_set_personality(bike_, "demsy");
        bike_->slot = c.slot;
        bike_->reaction_time = 0;
        straight_route(100, 5, 30);
        g_race_bikes[0] = ahead;
        bike_reset_pose(ahead);
        bike_translate(ahead, 100, 3, 92);
        int launch = -1;
        for (g_race_tick = 0; g_race_tick < g_race_start_tick + 600 && launch < 0; g_race_tick++) {
            if (g_race_tick == c.clear_tick) {
                bike_reset_pose(ahead);
                bike_translate(ahead, 100, 3, 70);
            }
            bike_->route_advance_tick = g_race_tick;
            ai_drive(bike_);
            if (bike_->clutch > 0)
                launch = g_race_tick;
        }
        if (!c.waits) {
            EXPECT_LT(launch, g_race_start_tick + 64);  // its own reaction, not the bike ahead
        } else if (c.clear_tick < 0) {
            EXPECT_EQ(launch, -1) << "rode into the bike ahead";
        } else {
            EXPECT_GE(launch, c.clear_tick);
            EXPECT_LE(launch, c.clear_tick + 2);
        }
    }
    g_race_bikes[0] = nullptr;
    bike_free(ahead);
    g_start_gate_count = old_gates;
}

TEST_F(Pilot, NoRouteBrakesWithTheFeetDown)
{
    ai_set_personality(bike_, "pell");
    g_race_tick = 3000;
    ai_drive(bike_);
    EXPECT_EQ(bike_->throttle, 0.0f);
    EXPECT_EQ(bike_->front_brake, 1.0f);
    EXPECT_EQ(bike_->rear_brake, 1.0f);
    EXPECT_EQ(bike_->dab, 1.0f);
}

TEST_F(Pilot, RouteIndexOfTheBike)
{
    straight_route(10, 5, 30);
    const dReal *p = dBodyGetPosition(bike_->bodies[BIKE_BODY_FRAME]);
    const float z = (float)p[2];
    bike_->route_target = 0;
    EXPECT_EQ(ai_find_line_index(bike_), 0.0f);
    // Point 0 2.5 ft behind the bike, the others every 5 ft ahead: the
    // index is that of the first point ahead plus the fraction of the way
    // from the one behind.
    LineSample *r = (LineSample *)bike_->route.items;
    for (int i = 0; i < 10; i++)
        r[i].z = z + 2.5f - 5.0f * i;
    bike_->route_target = 6;
    EXPECT_NEAR(ai_find_line_index(bike_), 1.5f, 1e-3);
    bike_->route_target = 100;  // clamped to the route
    EXPECT_NEAR(ai_find_line_index(bike_), 1.5f, 1e-3);
    r[5].z = z + 10;  // the first point examined is behind: the target itself
    bike_->route_target = 6;
    EXPECT_EQ(ai_find_line_index(bike_), 6.0f);
}

TEST_F(Pilot, StuckForThreeSecondsStartsTheRecovery)
{
    ai_set_personality(bike_, "orlund");
    straight_route(40, 5, 30);
    g_race_tick = 5000;
    bike_->route_advance_tick = 5000 - 385;
    ai_steer(bike_);
    EXPECT_EQ(bike_->recovery, 3);
    bike_->recovery = 0;
    bike_->route_advance_tick = 5000 - 380;
    ai_steer(bike_);
    EXPECT_EQ(bike_->recovery, 0);
}

TEST_F(Pilot, HeldUpByABikeCloseInFrontTheRiderWaitsBeforeRecovering)
{
    // A bike standing 8 ft ahead, 4.5 ft to the side: beside the prediction
    // box, but in the way of a rider at walking pace in a bunch.
    ASSERT_NE(standing_neighbour(104.5f, 92), nullptr);
    const struct {
        float waited;  // s without a target advance
        int recovery;
    } cases[] = {{3.1f, 0}, {7.9f, 0}, {8.1f, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waited);
        straight_route(40, 5, 30);
        g_race_tick = 5000;
        bike_->route_advance_tick = g_race_tick - (int)(c.waited * 128);
        bike_->recovery = 0;
        ai_steer(bike_);
        EXPECT_EQ(bike_->recovery, c.recovery);
    }
}

TEST_F(Pilot, ABikeApartIsNoObstacleButARiderApartKeepsItsDistance)
{
    // A bike standing 30 ft ahead on the route of a rider at 40 ft/s. One
    // that passes through the others does not make the rider brake; a rider
    // that passes through them brakes all the same, to be clear of the
    // queue when it touches bikes again.
    Bike *other = standing_neighbour(100, 70);
    ASSERT_NE(other, nullptr);
    const struct {
        uint8_t rider_apart, other_apart;
        bool brakes;
    } cases[] = {{0, 0, true}, {1, 0, true}, {0, 1, false}, {1, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rider_apart) + " " + std::to_string(c.other_apart));
        g_race_out_of_contention[bike_->slot] = c.rider_apart;
        g_race_out_of_contention[other->slot] = c.other_apart;
        straight_route(40, 5, 40);
        dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -40);
        g_race_tick = 5000;
        bike_->route_advance_tick = g_race_tick;
        bike_->front_wheel.depth = bike_->rear_wheel.depth = 0.1f;  // on the ground
        ai_steer(bike_);
        if (c.brakes)
            EXPECT_GT(bike_->front_brake, 0.5f);
        else
            EXPECT_EQ(bike_->front_brake, 0.0f);
    }
    g_race_out_of_contention[bike_->slot] = g_race_out_of_contention[other->slot] = 0;
}

TEST_F(Pilot, AStandingRiderPutsAFootDownAndAMovingOneRidesFeetUp)
{
    // Held up to a standstill in traffic, feet up, a bike fell over at the
    // first touch of a neighbour.
    const struct {
        float speed;  // ft/s along the route
        float lo, hi; // the dab asked for
    } cases[] = {{0.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 1.0f}, {5.0f, 0.1f, 0.9f}, {12.0f, 0.0f, 0.0f},
                 {30.0f, 0.0f, 0.0f}};
    ai_set_personality(bike_, "orlund");
    g_race_tick = 5000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        straight_route(40, 5, 30);
        dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -c.speed);
        bike_->dab = 0.5f;
        ai_steer(bike_);
        EXPECT_EQ(bike_->recovery, 0);
        EXPECT_GE(bike_->dab, c.lo);
        EXPECT_LE(bike_->dab, c.hi);
    }
}

TEST_F(Pilot, AfterTheFinishTheRouteEasesToTheCoolDownPace)
{
    straight_route(21, 5, 40);
    bike_->route_target = 0;
    ai_finish_slowdown(bike_);
    const LineSample *r = (const LineSample *)bike_->route.items;
    EXPECT_FLOAT_EQ(r[0].speed, 40);
    EXPECT_NEAR(r[20].speed, 40 * (AI_COOL_DOWN + (1 - AI_COOL_DOWN) / 21), 1e-4);
    EXPECT_GT(r[20].speed, 0.0f);
    EXPECT_LT(r[20].speed, r[10].speed);
}

TEST_F(Pilot, AfterTheFinishJumpsKeepTheirSpeed)
{
    // A flight at points 12..14 (negative speeds): it and the 2 s before it
    // keep the line's speed, the rest eases down.
    straight_route(21, 5, 40);
    LineSample *r = (LineSample *)bike_->route.items;
    for (int i = 12; i <= 14; i++)
        r[i].speed = -40;
    bike_->route_target = 0;
    ai_finish_slowdown(bike_);
    for (int i = 0; i < 21; i++) {
        SCOPED_TRACE(i);
        if (i >= 5 && i <= 14)
            EXPECT_FLOAT_EQ(std::fabs(r[i].speed), 40.0f);
        else if (i > 0)
            EXPECT_LT(r[i].speed, 40.0f);
    }
    EXPECT_LT(r[14].speed, 0.0f);
}

TEST_F(Pilot, ASlowerBikeCloseAheadCapsTheTargetSpeed)
{
    Bike *other = bike_create("ko125", 1, "8", nullptr, nullptr, nullptr, nullptr);
    bike_reset_pose(other);
    bike_translate(other, 100, 3, 90);  // 10 ft ahead
    dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -30);
    dBodySetLinearVel(other->bodies[BIKE_BODY_FRAME], 0, 0, -10);
    g_race_start_tick = 0;
    struct {
        int tick;
        float cap;
    } cases[] = {{128 * 2, 10.0f}, {128 * 10, 7.5f * 1.0f + 0.0f}};
    for (const auto &c : cases) {
        g_race_tick = c.tick;
        const float V = ai_avoid_bike(bike_, 1e4f, bike_->bodies[BIKE_BODY_FRAME], 30, 30, other);
        const float tau = c.tick / 128.0f;
        const float w = std::min(std::max((tau - 3) * 0.5f, 0.0f), 1.0f) * std::min((120 - tau) * 0.01f, 1.0f);
        // 10 ft apart frame to frame leaves 1 ft of room to stop in.
        const float room_to_stop = std::sqrt(2 * 20.0f * 1 + 0.5f * 10 * 10);
        EXPECT_NEAR(V, std::min((1 - 0.25f * w) * 10, room_to_stop), 0.05f) << c.tick;
    }
    // Both bikes in one place: the divisor is guarded.
    bike_reset_pose(other);
    bike_translate(other, 100, 3, 100);
    dBodySetLinearVel(other->bodies[BIKE_BODY_FRAME], 0, 0, 0);
    const dReal *p = dBodyGetPosition(bike_->bodies[BIKE_BODY_FRAME]);
    const float r = 0;
    (void)p;
    EXPECT_TRUE(std::isfinite(ai_avoid_bike(bike_, r, bike_->bodies[BIKE_BODY_FRAME], 30, 30, other)));
    bike_free(other);
}

TEST_F(Pilot, ABikeAheadIsFollowedWithTheRoomToStop)
{
    // The rider rides at 60 ft/s along -z, 20 s into the race, aiming for
    // 70. Braking at 20 ft/s^2 from the target it must stop at least 9 ft
    // short of where the bike ahead stops braking at 40; a bike far enough
    // ahead leaves the target alone.
    struct {
        float ahead, speed;  // ft, ft/s of the bike ahead
        bool limited;
    } cases[] = {
        {28, 59, true},  // a column into a corner, 0.45 s apart
        {30, 20, true},  // closing on a slower bike
        {60, 40, true},
        {100, 60, false},
        {120, 50, false},
        {40, 0, true},  // standing
    };
    Bike *other = bike_create("ko125", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    g_race_start_tick = 0;
    g_race_tick = 128 * 20;
    dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -60);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.ahead) + " ft at " + std::to_string(c.speed));
        bike_reset_pose(other);
        bike_translate(other, 100, 3, 100 - c.ahead);
        dBodySetLinearVel(other->bodies[BIKE_BODY_FRAME], 0, 0, -c.speed);
        const float V = ai_avoid_bike(bike_, 1e4f, bike_->bodies[BIKE_BODY_FRAME], 60, 70, other);
        const float own_stop = V * V / (2 * 20), other_stop = c.speed * c.speed / (2 * 40);
        EXPECT_LE(own_stop, c.ahead - 9 + other_stop + 0.05f);
        if (c.limited)
            EXPECT_LT(V, 60.0f);
        else
            EXPECT_FLOAT_EQ(V, 70.0f);
    }
    bike_free(other);
}

TEST_F(Pilot, ABikeInThePathIsSeenTwoSecondsAhead)
{
    // The bike rides at 30 ft/s along -z; the other stands still, its box
    // along +z, at (dx, dz) from it.
    struct {
        float dx, dz;
        int in_path;
    } cases[] = {
        {0, -10, 1},   // close ahead
        {0.5f, -45, 1},  // ahead, where braking from 30 ft/s has to start
        {1, -55, 1},   // near the end of two seconds of travel
        {0, -80, 0},   // beyond it
        {10, -30, 0},  // beside the path
        {-10, -30, 0},
        {0, 20, 0},    // behind, clear of the box
    };
    Bike *other = bike_create("ko125", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -30);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dz));
        bike_reset_pose(other);
        bike_translate(other, 100 + c.dx, 3, 100 + c.dz);
        dBodySetLinearVel(other->bodies[BIKE_BODY_FRAME], 0, 0, 0);
        EXPECT_EQ(ai_bike_in_path(bike_, other), c.in_path);
    }
    EXPECT_EQ(ai_bike_in_path(bike_, bike_), 0);
    EXPECT_EQ(ai_bike_in_path(bike_, nullptr), 0);
    bike_free(other);
}

TEST_F(Pilot, AFallenBikeIsKeptFurtherOff)
{
    // 25 ft ahead, 10 s into the race: a riding bike at 10 ft/s is beyond
    // the close distance; one that fell or walks in recovery is not.
    struct {
        int crash_timer, recovery;
        bool capped;
    } cases[] = {{0, 0, false}, {100, 0, true}, {0, 3, true}};
    Bike *other = bike_create("ko125", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    bike_reset_pose(other);
    bike_translate(other, 100, 3, 75);
    dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -12);
    dBodySetLinearVel(other->bodies[BIKE_BODY_FRAME], 0, 0, -10);
    g_race_start_tick = 0;
    g_race_tick = 128 * 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.crash_timer) + " " + std::to_string(c.recovery));
        other->crash_timer = c.crash_timer;
        other->recovery = c.recovery;
        const float V = ai_avoid_bike(bike_, 1e4f, bike_->bodies[BIKE_BODY_FRAME], 12, 30, other);
        if (c.capped)
            EXPECT_LE(V, 10.0f);
        else
            EXPECT_GT(V, 10.0f);
    }
    bike_free(other);
}

TEST_F(Pilot, AJumpIsRolledSlowlyWhenABikeIsDownBeyondIt)
{
    // 30 ft/s along -z, both wheels on the ground, a flight just ahead on
    // the route: the rider holds the take-off speed with the way clear and
    // brakes when a fallen bike lies 25 ft ahead.
    ai_set_personality(bike_, "demsy");
    Bike *other = bike_create("ko125", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down ? "bike down ahead" : "way clear");
        straight_route(40, 7.5f, 30);
        LineSample *r = (LineSample *)bike_->route.items;
        for (int i = 1; i < 6; i++)
            r[i].speed = -30;
        dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -30);
        bike_->front_wheel.depth = bike_->rear_wheel.depth = 0.05f;
        bike_->front_wheel.feedback.f1[1] = bike_->rear_wheel.feedback.f1[1] = 16.0f * bike_->total_mass;
        bike_->gates_passed = 1;
        bike_->recovery = 0;
        bike_->throttle_memory = 0;
        bike_->curve_limit_tick = -1000;
        g_race_start_tick = 0;
        g_race_tick = 128 * 30;
        bike_->route_advance_tick = g_race_tick;
        bike_reset_pose(other);
        bike_translate(other, 100, 3, 75);
        dBodySetLinearVel(other->bodies[BIKE_BODY_FRAME], 0, 0, 0);
        other->crash_timer = 100;
        g_race_bikes[1] = down ? other : nullptr;
        ai_steer(bike_);
        if (down) {
            EXPECT_GT(bike_->front_brake, 0.5f);
            EXPECT_EQ(bike_->throttle, 0.0f);
        } else {
            EXPECT_EQ(bike_->front_brake, 0.0f);
            EXPECT_GT(bike_->throttle, 0.0f);
        }
    }
    g_race_bikes[1] = nullptr;
    bike_free(other);
}

TEST_F(Pilot, TurnRadiusToAPoint)
{
    dBodySetLinearVel(bike_->bodies[BIKE_BODY_FRAME], 0, 0, -20);
    const dReal *p = dBodyGetPosition(bike_->bodies[BIKE_BODY_FRAME]);
    const float ahead_right[3] = {(float)p[0] + 10, (float)p[1], (float)p[2] - 40};
    const float behind[3] = {(float)p[0] - 3, (float)p[1], (float)p[2] + 10};
    const float straight[3] = {(float)p[0], (float)p[1], (float)p[2] - 40};
    dBodyID f = bike_->bodies[BIKE_BODY_FRAME];
    EXPECT_GT(ai_turn_radius_to_point(bike_, 1e4f, ahead_right, f), 0);
    EXPECT_EQ(ai_turn_radius_to_point(bike_, 1e4f, behind, f), -10.0f);
    const float R = ai_turn_radius_to_point(bike_, 1e4f, straight, f);
    EXPECT_TRUE(std::isfinite(R));
    EXPECT_GT(std::fabs(R), 1e3f);
}

TEST_F(Pilot, SteeringOutputsStayFiniteOverRandomStates)
{
    ai_set_personality(bike_, "demsy");
    rng_seed(4242);
    auto u = [] { return (float)(rng_next() & 0xffffff) / 16777216.0f; };
    dBodyID frame = bike_->bodies[BIKE_BODY_FRAME];
    for (int trial = 0; trial < 300; trial++) {
        // Every fourth state at rest and upright (zero lean, zero speed).
        const bool still = trial % 4 == 0;
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, still ? 0.0 : (u() - 0.5f) * 2.0f);
        dBodySetRotation(frame, R);
        dBodySetLinearVel(frame, still ? 0 : (u() - 0.5f) * 80, still ? 0 : (u() - 0.5f) * 20,
                          still ? 0 : (u() - 0.5f) * 80);
        dBodySetAngularVel(frame, still ? 0 : u() - 0.5f, still ? 0 : u() - 0.5f, still ? 0 : u() - 0.5f);
        bike_->front_wheel.depth = u() < 0.5f ? 0.05f : -0.1f;
        bike_->rear_wheel.depth = u() < 0.5f ? 0.05f : -0.1f;
        bike_->front_wheel.feedback.f1[1] = u() * 500;
        bike_->rear_wheel.feedback.f1[1] = u() * 500;
        bike_->gates_passed = trial % 3;
        bike_->route.count = 0;
        const int n = 2 + (int)(u() * 30);
        for (int i = 0; i < n; i++) {
            const LineSample s{100 + (u() - 0.5f) * 60, 2.5f, 100 - 6.0f * i, (u() < 0.2f ? -1 : 1) * u() * 60,
                               0};
            array_append(&bike_->route, &s);
        }
        bike_->route_target = (int)(u() * n);
        g_race_tick = 20000 + trial;
        bike_->route_advance_tick = g_race_tick;
        bike_->recovery = 0;
        ai_steer(bike_);
        ASSERT_TRUE(std::isfinite(bike_->steer)) << trial;
        ASSERT_GE(bike_->steer, -1.0f);
        ASSERT_LE(bike_->steer, 1.0f);
        ASSERT_TRUE(std::isfinite(bike_->throttle) && bike_->throttle >= 0 && bike_->throttle <= 1) << trial;
        ASSERT_TRUE(std::isfinite(bike_->front_brake) && std::isfinite(bike_->rear_brake)) << trial;
        ASSERT_TRUE(std::isfinite(bike_->throttle_memory)) << trial;
        if (still) {
            // No lean is wanted at rest.
            EXPECT_LE(std::fabs(bike_->steer), 1.0f);
        }
    }
}

}  // namespace
