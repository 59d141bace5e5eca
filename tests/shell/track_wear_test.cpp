// A track survives its races: robots start races on the test track with
// roost and the ground brush wired as in the game, at the start-up roost
// rate, and the start area of the track is compared before and after. (The
// full session, five races of 40 robots, is bench/track_wear's.)
#include "gfx/ground.h"
#include "race/ai_race_fixture.h"
#include "race/demo.h"
#include "sim/roost.h"
#include "track_wear.h"

#include <gtest/gtest.h>

namespace {

using TrackWear = RobotRace;

constexpr int kRobots = 4;

TEST_F(TrackWear, TheDefaultErosionKeepsTheStartRideable)
{
    const int saved_frequency = g_roost_frequency;
    const float saved_erode = g_erode;
    g_race_pieces.demos = g_race_pieces.roost = 1;
    roost_set_deform_hook(ground_deform_brush);
    ground_set_tick_source(&g_race_tick);
    struct Case {
        float erode;
        float most_change;   // ft, after the session; < 0: at least -most_change
    };
    // Full erosion digs a pit at the gates within the first seconds: the
    // measurement sees what a player would.
    const Case cases[] = {{ROOST_DEFAULT_ERODE, 0.1f}, {1.0f, -1.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.erode);
        // Each case on the ground as generated.
        race_shutdown();
        track_unload();
        g_track_dir = nullptr;
        g_roost_frequency = 1000;
        g_erode = c.erode;
        s_track = "testtrack";
        int32_t kinds[RACE_MAX_SLOTS] = {};
        for (int i = 0; i < kRobots; i++)
            kinds[i] = RACE_KIND_ROBOT;
        std::vector<std::array<float, 2>> area;
        std::vector<float> before;
        for (int race = 0; race < 2; race++) {
            g_race_tick = 0;
            ASSERT_NE(race_start(kinds, 0, 0, 0, 1, 0), 0);
            if (area.empty()) {
                area = track_wear_start_area();
                before = track_wear_heights(area);
            }
            // The gate drop, the start straight and the first corner.
            for (int t = 0; t < 128 * 10; t++)
                race_tick();
        }
        ASSERT_GT(area.size(), 1000u);
        const float change = track_wear_largest_change(before, track_wear_heights(area));
        if (c.most_change > 0) {
            EXPECT_LE(change, c.most_change) << "ft of the start area";
        } else {
            EXPECT_GE(change, -c.most_change) << "ft of the start area";
        }
    }
    roost_set_deform_hook(nullptr);
    g_roost_frequency = saved_frequency;
    g_erode = saved_erode;
}

}  // namespace
