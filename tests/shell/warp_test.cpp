// Fast-forward: a finished race starts again with the line-up moved one slot
// on (headless, robots on the test track).
#include "race/ai.h"
#include "race/ai_race_fixture.h"
#include "shell/cfg.h"
#include "shell/warp.h"

#include <gtest/gtest.h>

// Checks fast-forward in two steps: first the rotation of the slot kinds on plain arrays, then a
// whole robot race that must restart by itself with the rotated line-up. The race test drives the
// ticks itself and asks for a restart before each one. This definition gives the fixture's static
// member the track to load.
const char *RobotRace::s_track = "testtrack";

namespace {

TEST(Warp, RotatingMovesEverySlotKindOneSlotOn)
{
    struct Case {
        std::vector<std::pair<int, int32_t>> kinds;  // slot, kind; the rest empty
        std::vector<std::pair<int, int32_t>> rotated;
    };
    // The slots form a ring: the robot in the last slot, 159, comes round to slot 0. An empty
    // line-up stays empty.
    const Case cases[] = {
        {{{0, RACE_KIND_HUMAN}, {1, RACE_KIND_ROBOT}}, {{1, RACE_KIND_HUMAN}, {2, RACE_KIND_ROBOT}}},
        {{{159, RACE_KIND_ROBOT_250}}, {{0, RACE_KIND_ROBOT_250}}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        int32_t kinds[RACE_MAX_SLOTS] = {}, expected[RACE_MAX_SLOTS] = {};
        // The pairs are spread over full arrays, so the comparison also catches a kind left behind
        // in its old slot.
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
    // One lap keeps the race short, and the restarted race must take the same setting.
    g_cfg_laps.value = 1;
    int32_t lineup[RACE_MAX_SLOTS] = {};
    lineup[0] = lineup[1] = RACE_KIND_ROBOT;
    g_race_tick = 0;
    ASSERT_NE(race_start(lineup, 0, 0, 0, 1, 0), 0);
    ASSERT_NE(g_race_bikes[0], nullptr);
    ASSERT_EQ(g_race_bikes[2], nullptr);
    int ticks = 0;
    // 51200 ticks, or 400 seconds at 128 ticks a second, so a leader that never finishes cannot
    // hang the test.
    const int budget = 128 * 400;
    while (ticks < budget && !warp_leader_finished()) {
        EXPECT_EQ(warp_restart_finished_race(lineup), 0) << "the race runs on while its leader rides";
        race_tick();
        ticks++;
    }
    ASSERT_LT(ticks, budget) << "the leader never finished";
    // Rotates the caller's line-up in place as well as starting the race, so lineup and the bikes
    // can both be checked below.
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
