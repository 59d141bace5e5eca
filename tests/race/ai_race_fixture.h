// Headless robot races on the generated tracks: the build's game folder as
// the install folder, a fresh home folder, the racing-line, auto-pilot,
// demo and roost hooks installed, and helpers that run a race to its
// results.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "files/home.h"
#include "files/vfs.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "test_support.h"
#include "track/discover.h"
#include "track/track.h"

// Robot profile numbers of mixed personalities and bikes: orlund, pell,
// demsy, each on 125s and 250s.
static const int kMixedRobots[8] = {20, 40, 80, 65, 45, 85, 30, 95};

struct RaceRun {
    bool all_finished = false;
    int ticks = 0;                // race ticks when everyone had finished (or the budget)
    bool finite = true;           // no body state ever non-finite
    int max_recovery_ticks = 0;   // most ticks one robot spent recovering
    std::vector<int> lap_ticks;   // lap 1 ticks of each robot, slot order
    std::vector<int> laps_done;   // completed laps of each robot
    std::vector<int> finish_ticks;  // tick each robot finished, -1 never
    int parked_at_line = 0;       // robots within kLapLineClear ft of the lap line 10 s after their finish
    std::string results;          // "@results.txt", empty when none
};

// How far a finished robot must be from the lap line 10 s after its finish.
constexpr float kLapLineClear = 30.0f;

class RobotRace : public testing::Test {
protected:
    void SetUp() override
    {
        const char *old = getenv("KT_HOME");
        old_install_ = old ? old : "";
        const char *data = getenv("XDG_DATA_HOME");
        old_data_ = data ? data : "";
        setenv("XDG_DATA_HOME", test_make_dir("home").c_str(), 1);
        setenv("KT_HOME", VANTARO_GAME_DIR, 1);
        vfs_reset_for_test();
        ASSERT_GE(discover_tracks(0), 2);
        physics_world_create();
        // Wired as the game wires them (roost flies, but leaves the ground
        // alone as without a ground brush).
        collide_objects_create();
        g_race_pieces.demos = g_race_pieces.roost = 1;
        ai_install_race_hooks();
        g_race_hooks.chosen_track = &chosen;
        g_opt_learn = 0;
        g_opt_practice = 0;
    }
    void TearDown() override
    {
        race_shutdown();
        track_unload();
        g_track_dir = nullptr;
        physics_world_destroy();
        collide_objects_free();
        g_race_hooks = RaceHooks{};
        g_race_pieces = RacePieces{};
        g_opt_learn = 0;
        setenv("KT_HOME", old_install_.c_str(), 1);
        setenv("XDG_DATA_HOME", old_data_.c_str(), 1);
        vfs_reset_for_test();
        discover_free();
    }

    static const char *s_track;
    static const char *chosen() { return s_track; }

    static bool bike_finite(const Bike *b)
    {
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            if (!b->bodies[i])
                continue;
            const dReal *p = dBodyGetPosition(b->bodies[i]), *v = dBodyGetLinearVel(b->bodies[i]);
            const dReal *w = dBodyGetAngularVel(b->bodies[i]);
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(p[k]) || !std::isfinite(v[k]) || !std::isfinite(w[k]))
                    return false;
        }
        return true;
    }

    // Starts a race of `laps` laps with the robots of `numbers` in slots
    // 0.. at `skill` on `track` and ticks it until every robot finished or
    // `budget` ticks passed.
    RaceRun run_race(const char *track, const int *numbers, int count, int laps, int skill, int budget,
                     bool verbose = false)
    {
        RaceRun run;
        s_track = track;
        int32_t kinds[RACE_MAX_SLOTS] = {};
        for (int i = 0; i < count; i++)
            kinds[i] = RACE_KIND_SERIES + numbers[i];
        // The race start seeds the shuffle with the tick of the race left.
        g_race_tick = 0;
        EXPECT_NE(race_start(kinds, 0, 0, 0, laps, skill), 0);
        std::vector<int> recovering((size_t)count, 0), crashed((size_t)count, 0);
        run.finish_ticks.assign((size_t)count, -1);
        const int line = lap_checkpoint_of(lap_line_position(laps));
        for (int t = 0; t < budget; t++) {
            race_tick();
            bool done = true;
            for (int i = 0; i < count; i++) {
                Bike *b = g_race_bikes[i];
                if (!b)
                    continue;
                if (b->recovery > 0)
                    recovering[(size_t)i]++;
                const int was = crashed[(size_t)i];
                crashed[(size_t)i] = b->crash_timer > 0;
                if (verbose && was == 0 && b->crash_timer > 0) {
                    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
                    printf("crash t=%5.1f slot %d at %6.1f %6.1f gates %d\n", g_race_tick / 128.0, i, p[0], p[2],
                           b->gates_passed);
                }
                if ((g_race_tick & 127) == 0 && !bike_finite(b))
                    run.finite = false;
                int &finish = run.finish_ticks[(size_t)i];
                if (b->finished && finish < 0)
                    finish = g_race_tick;
                if (finish >= 0 && g_race_tick == finish + 1280 && line >= 0 && line < g_checkpoint_count) {
                    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
                    const float dx = (float)p[0] - g_checkpoints[line].x, dz = (float)p[2] - g_checkpoints[line].z;
                    run.parked_at_line += dx * dx + dz * dz < kLapLineClear * kLapLineClear;
                }
                done = done && b->finished;
            }
            if (verbose && getenv("AI_TRACE") && g_race_tick % 1280 == 0) {
                for (int i = 0; i < count; i++) {
                    Bike *b = g_race_bikes[i];
                    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
                    const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]);
                    printf("t=%5.1f slot %d gates %3d pos %6.1f %5.1f %6.1f v %5.1f rec %d route %d/%d crash %d\n",
                           g_race_tick / 128.0, i, b->gates_passed, p[0], p[1], p[2],
                           std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), b->recovery,
                           b->route_target, b->route.count, b->crash_timer);
                }
            }
            if (done) {
                run.all_finished = true;
                break;
            }
        }
        run.ticks = g_race_tick;
        for (int r : recovering)
            run.max_recovery_ticks = r > run.max_recovery_ticks ? r : run.max_recovery_ticks;
        for (int i = 0; i < count; i++) {
            run.lap_ticks.push_back(g_race_bikes[i] ? lap_lap_ticks(g_race_bikes[i], 1) : 0);
            run.laps_done.push_back(g_race_bikes[i] ? lap_completed_laps(g_race_bikes[i]) : 0);
        }
        run.results = test_read_file(std::string(home_folder()) + "results.txt");
        return run;
    }

    std::string old_install_, old_data_;
};
