// A robot race on the default track with 8, 40 and 160 robots, timed tick
// by tick from its first tick (every robot's first line choice) through the
// gate drop to 30 s of racing: simulated seconds per wall second on one
// core ("rtf"), the share of the auto pilot in it ("ai_share"), with the
// next-line choice counted on its own ("choice_share"), and the first and
// the slowest tick in wall milliseconds ("tick0_ms", "worst_ms"; a tick of
// the game is 7.8 ms).
#include "bench_support.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "files/vfs.h"
#include "race/ai.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/physics.h"
#include "track/discover.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double s_ai_seconds = 0, s_choice_seconds = 0;

// The auto pilot with its time taken; the line choice runs first so that
// its share shows on its own (ai_drive then finds the route long enough).
void timed_drive(Bike *bike)
{
    const auto t0 = Clock::now();
    ai_extend_route(bike);
    const auto t1 = Clock::now();
    ai_drive(bike);
    const auto t2 = Clock::now();
    s_choice_seconds += std::chrono::duration<double>(t1 - t0).count();
    s_ai_seconds += std::chrono::duration<double>(t2 - t0).count();
}

const char *track_name() { return "rabbithill"; }

bool setup_once()
{
    static int ready = -1;
    if (ready >= 0)
        return ready == 1;
    std::error_code ec;
    const fs::path game = bench_game_dir();
    const fs::path home = fs::temp_directory_path() / ("vantaro-bench-ai-" + std::to_string(::getpid()));
    fs::create_directories(home, ec);
    setenv("KT_HOME", game.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    vfs_reset_for_test();
    ready = discover_tracks(0) >= 1 ? 1 : 0;
    physics_world_create();
    ai_install_race_hooks();
    g_race_hooks.ai_drive = timed_drive;
    g_race_hooks.chosen_track = track_name;
    return ready == 1;
}

constexpr int kRacingTicks = 128 * 30;

void BM_RobotRace(benchmark::State &state)
{
    if (!setup_once()) {
        state.SkipWithError("no generated tracks");
        return;
    }
    const int robots = (int)state.range(0);
    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int i = 0; i < robots; i++)
        kinds[i] = RACE_KIND_ROBOT;
    double wall = 0, first = 0, worst = 0;
    int64_t ticks = 0;
    s_ai_seconds = s_choice_seconds = 0;
    for (auto _ : state) {
        g_race_tick = 0;
        if (!race_start(kinds, 0, 0, 0, 3, 2)) {
            state.SkipWithError("race did not start");
            return;
        }
        while (g_race_tick < g_race_start_tick + kRacingTicks) {
            const int32_t tick = g_race_tick;
            const auto t0 = Clock::now();
            race_tick();
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            wall += t;
            ticks++;
            if (tick == 0)
                first = t > first ? t : first;
            worst = t > worst ? t : worst;
        }
    }
    const double simulated = ticks / 128.0;
    state.counters["rtf"] = wall > 0 ? simulated / wall : 0;
    state.counters["ai_share"] = wall > 0 ? s_ai_seconds / wall : 0;
    state.counters["choice_share"] = wall > 0 ? s_choice_seconds / wall : 0;
    state.counters["tick0_ms"] = first * 1000;
    state.counters["worst_ms"] = worst * 1000;
    state.counters["robots"] = robots;
}

BENCHMARK(BM_RobotRace)->Arg(8)->Arg(40)->Arg(160)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
