// Headless races on the test track: fast-forward starts a finished race
// again with the line-up moved one slot on; Previous/Next Bike moves the
// view only where the rule allows, and the own bike left behind lets go of
// its controls.
#include "race/ai.h"
#include "race/ai_race_fixture.h"
#include "settings/cfg.h"
#include "shell/view.h"
#include "shell/warp.h"
#include "sim/bike.h"

#include <gtest/gtest.h>

// A static member needs one definition in the test program. Both race fixtures below are aliases
// of RobotRace, so they share this track.
const char *RobotRace::s_track = "testtrack";

namespace {

TEST(Warp, RotatingMovesEverySlotKindOneSlotOn)
{
    struct Case {
        std::vector<std::pair<int, int32_t>> kinds;  // slot, kind; the rest empty
        std::vector<std::pair<int, int32_t>> rotated;
    };
    // The second case covers the wrap: a kind in slot 159, the last one, comes back in slot 0. An
    // empty line-up stays empty.
    const Case cases[] = {
        {{{0, RACE_KIND_HUMAN}, {1, RACE_KIND_ROBOT}}, {{1, RACE_KIND_HUMAN}, {2, RACE_KIND_ROBOT}}},
        {{{159, RACE_KIND_ROBOT_250}}, {{0, RACE_KIND_ROBOT_250}}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        // Both arrays start zeroed and are compared over their full length, so a kind left behind
        // in its old slot fails too.
        int32_t kinds[RACE_MAX_SLOTS] = {}, expected[RACE_MAX_SLOTS] = {};
        for (auto [slot, kind] : c.kinds)
            kinds[slot] = kind;
        for (auto [slot, kind] : c.rotated)
            expected[slot] = kind;
        warp_rotate_kinds(kinds);
        for (int i = 0; i < RACE_MAX_SLOTS; i++)
            EXPECT_EQ(kinds[i], expected[i]) << "slot " << i;
    }
}

using WarpRace = RobotRace;

TEST_F(WarpRace, AFinishedRaceStartsAgainWithTheLineUpRotated)
{
    cfg_reset_defaults();
    // The restart takes its lap count from this setting; the g_race_final_lap check below reads it
    // back.
    g_cfg_laps.value = 1;
    int32_t lineup[RACE_MAX_SLOTS] = {};
    lineup[0] = lineup[1] = RACE_KIND_ROBOT;
    g_race_tick = 0;
    ASSERT_NE(race_start(lineup, 0, 0, 0, 1, 0), 0);
    ASSERT_NE(g_race_bikes[0], nullptr);
    ASSERT_EQ(g_race_bikes[2], nullptr);
    int ticks = 0;
    // At 128 ticks per second this is 400 s of race time, so a leader who never finishes fails the
    // test instead of hanging it.
    const int budget = 128 * 400;
    while (ticks < budget && !warp_leader_finished()) {
        // A restart rotates the caller's array in place, so one that came too early would also
        // spoil the slot checks after the loop.
        EXPECT_EQ(warp_restart_finished_race(lineup), 0) << "the race runs on while its leader rides";
        race_tick();
        ticks++;
    }
    ASSERT_LT(ticks, budget) << "the leader never finished";
    ASSERT_EQ(warp_restart_finished_race(lineup), 1);
    EXPECT_EQ(lineup[0], RACE_KIND_NONE);
    EXPECT_EQ(lineup[1], RACE_KIND_ROBOT);
    EXPECT_EQ(lineup[2], RACE_KIND_ROBOT);
    EXPECT_EQ(g_race_bikes[0], nullptr) << "gate 1 is empty after the rotation";
    EXPECT_NE(g_race_bikes[1], nullptr);
    EXPECT_NE(g_race_bikes[2], nullptr);
    EXPECT_EQ(g_race_final_lap, 1) << "the Laps setting";
    EXPECT_EQ(warp_leader_finished(), 0) << "a fresh race";
    cfg_reset_defaults();
}

}  // namespace

namespace {

TEST(ViewBikeKeys, WhoMayMoveTheView)
{
    struct Case {
        int viewed_local, spy, socket, race_slot, moves;
    };
    // Viewing the own rider, the view moves in spy mode, or with a socket (not -1) and race slot
    // 160, one past the last slot. Slot 160 alone is not enough, as the second row shows.
    const Case cases[] = {
        {0, 0, -1, 160, 1},  // another rider: always
        {1, 0, -1, 160, 0},  // the own rider offline
        {1, 1, -1, 160, 1},  // spy mode
        {1, 0, 5, 160, 1},   // connected, warming up
        {1, 0, 5, 3, 0},     // connected and in the running race
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_bike_keys_move_view(c.viewed_local, c.spy, c.socket, c.race_slot), c.moves)
            << c.viewed_local << " " << c.spy << " " << c.socket << " " << c.race_slot;
}

using ViewBikeRace = RobotRace;

TEST_F(ViewBikeRace, SpyingOnTheNextRiderLetsGoOfTheOwnBike)
{
    cfg_reset_defaults();
    int32_t lineup[RACE_MAX_SLOTS] = {};
    lineup[0] = RACE_KIND_HUMAN;
    lineup[1] = RACE_KIND_ROBOT;
    g_race_tick = 0;
    ASSERT_NE(race_start(lineup, 0, 0, 0, 1, 0), 0);
    for (int t = 0; t < 8; t++)
        race_tick();
    ASSERT_EQ(g_view_slot, 0);
    // With fewer than two riders in the order there would be no next bike to step to.
    ASSERT_GE(g_race_order_count, 2);
    Bike *own = g_race_bikes[0];
    ASSERT_NE(own, nullptr);
    for (int spy = 0; spy <= 1; spy++) {
        SCOPED_TRACE(spy);
        // Each pass starts again from the own bike with all three controls held at nonzero values,
        // so a released control can be told from a kept one.
        g_view_slot = 0;
        g_spy_mode = spy;
        bike_set_throttle(own, 1);
        bike_set_steer(own, 0.5f);
        bike_set_front_brake(own, 1);
        view_step_bike(+1);
        EXPECT_EQ(g_view_slot, spy ? 1 : 0);
        // Controls the keys no longer reach are let go.
        EXPECT_FLOAT_EQ(own->throttle, spy ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(own->steer, spy ? 0.0f : 0.5f);
        EXPECT_FLOAT_EQ(own->front_brake, spy ? 0.0f : 1.0f);
    }
    // These are globals that outlive the test, so the view and spy mode go back to zero for
    // whatever runs next.
    g_spy_mode = 0;
    g_view_slot = 0;
}

}  // namespace
