// Cost of the race tick on the generated full track with the game's own
// shapes and statues: 1, 8, 40 and 160 riders, spread along the lap or
// bunched on the start gates at full throttle, 10 simulated seconds each.
// Counters: rtf (simulated seconds per wall second), worst_window_rtf (the
// slowest whole second of simulated time), worst_tick_ms, and the largest
// island: the most bikes joined by chains of bikes whose frames are within
// 6 ft (close enough for their shapes to touch).
#include "bench_support.h"
#include "../tests/gate_steering.h"
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "race/lap.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "shell/loop.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/discover.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTicks = 1280;  // 10 s measured
constexpr double kIslandReach2 = 36.0;

bool setup()
{
    static int ready = -1;
    if (ready >= 0)
        return ready == 1;
    std::error_code ec;
    const fs::path game = bench_game_dir();
    const fs::path home = fs::temp_directory_path() / ("vantaro-bench-race-" + std::to_string(::getpid()));
    fs::create_directories(home, ec);
    setenv("KT_HOME", game.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    vfs_reset_for_test();
    physics_world_create();
    collide_objects_create();
    g_race_hooks.chosen_track = [] { return (const char *)"rabbithill"; };
    ready = discover_tracks(0) > 0 && track_is_discovered("rabbithill") ? 1 : 0;
    return ready == 1;
}

// The normal lap as a closed polyline of its gates.
std::vector<std::array<float, 2>> lap_path()
{
    std::vector<std::array<float, 2>> path;
    for (int j = 0; j < g_lap_gate_count; j++) {
        const Checkpoint &c = g_checkpoints[lap_checkpoint_of(g_first_lap_gate_count + j)];
        path.push_back({c.x, c.z});
    }
    return path;
}

// Puts rider i of n at its share of the lap, facing the next gate, with its
// progress at that gate.
void spread(Bike *b, int i, int n)
{
    const auto path = lap_path();
    const int p = (int)path.size();
    std::vector<float> seg(p);
    float total = 0;
    for (int j = 0; j < p; j++) {
        const auto &a = path[j], &c = path[(j + 1) % p];
        seg[j] = std::hypot(c[0] - a[0], c[1] - a[1]);
        total += seg[j];
    }
    float d = total * (float)i / (float)n;
    int j = 0;
    while (d > seg[j]) {
        d -= seg[j];
        j = (j + 1) % p;
    }
    const auto &a = path[j], &c = path[(j + 1) % p];
    const float f = seg[j] > 0 ? d / seg[j] : 0;
    const float dx = c[0] - a[0], dz = c[1] - a[1];
    race_place_bike(b, a[0] + dx * f, a[1] + dz * f, std::atan2(-dx, -dz));
    lap_set_progress(b, g_first_lap_gate_count + (j + 1) % p);
}

// The scripted rider of the whole-race test: towards the next gate.
void drive(Bike *b, bool full_throttle)
{
    bike_set_arcade(b, 1);
    bike_set_auto_shift(b, 1);
    bike_set_clutch(b, 1);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    if (full_throttle) {
        bike_set_throttle(b, 1);
        bike_set_steer(b, 0);
        return;
    }
    const double err = gate_steering_error(b);
    bike_set_steer(b, (float)std::clamp(err * 2.0, -1.0, 1.0));
    bike_set_throttle(b, std::fabs(err) > 0.5 && bike_get_speed_mph(b) > 15 ? 0.2f : 0.6f);
}

int find(std::vector<int> &up, int i) { return up[i] == i ? i : up[i] = find(up, up[i]); }

int largest_island(const std::vector<Bike *> &bikes)
{
    const int n = (int)bikes.size();
    std::vector<int> up(n);
    std::iota(up.begin(), up.end(), 0);
    for (int i = 0; i < n; i++) {
        const dReal *a = dBodyGetPosition(bike_get_frame_body(bikes[i]));
        for (int j = i + 1; j < n; j++) {
            const dReal *b = dBodyGetPosition(bike_get_frame_body(bikes[j]));
            const double d2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                              (a[2] - b[2]) * (a[2] - b[2]);
            if (d2 <= kIslandReach2)
                up[find(up, i)] = find(up, j);
        }
    }
    std::vector<int> size(n, 0);
    int best = 0;
    for (int i = 0; i < n; i++)
        best = std::max(best, ++size[find(up, i)]);
    return best;
}

void BM_RaceTick(benchmark::State &state)
{
    if (!setup()) {
        state.SkipWithError("no generated rabbithill next to the benchmark");
        return;
    }
    const int n = (int)state.range(0);
    const bool bunched = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        int32_t kinds[RACE_MAX_SLOTS] = {};
        for (int i = 0; i < n; i++)
            kinds[i] = RACE_KIND_ROBOT;
        race_start(kinds, 0, 0, 0, 1000, 0);
        std::vector<Bike *> bikes;
        for (int i = 0; i < RACE_MAX_SLOTS; i++)
            if (g_race_bikes[i])
                bikes.push_back(g_race_bikes[i]);
        if (!bunched)
            for (int i = 0; i < (int)bikes.size(); i++)
                spread(bikes[i], i, (int)bikes.size());
        g_race_start_tick = 0;  // the gates drop at once
        std::vector<double> ticks;
        ticks.reserve(kTicks);
        int island = 0;
        state.ResumeTiming();
        for (int t = 0; t < kTicks; t++) {
            for (Bike *b : bikes)
                drive(b, bunched);
            const auto t0 = std::chrono::steady_clock::now();
            race_tick();
            const auto t1 = std::chrono::steady_clock::now();
            ticks.push_back(std::chrono::duration<double>(t1 - t0).count());
            if (t % 16 == 0) {
                state.PauseTiming();
                island = std::max(island, largest_island(bikes));
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        const double total = std::accumulate(ticks.begin(), ticks.end(), 0.0);
        double worst_window = 0;
        for (int t = 0; t + 128 <= kTicks; t++)
            worst_window = std::max(worst_window, std::accumulate(ticks.begin() + t, ticks.begin() + t + 128, 0.0));
        state.counters["bikes"] = (double)bikes.size();
        state.counters["rtf"] = kTicks * g_tick_seconds / total;
        state.counters["worst_window_rtf"] = 1.0 / worst_window;
        state.counters["worst_tick_ms"] = *std::max_element(ticks.begin(), ticks.end()) * 1000;
        state.counters["mean_tick_ms"] = total / kTicks * 1000;
        state.counters["largest_island"] = island;
        state.ResumeTiming();
    }
    state.SetLabel(bunched ? "bunched" : "spread");
}
BENCHMARK(BM_RaceTick)
    ->ArgsProduct({{1, 8, 40, 160}, {0, 1}})
    ->ArgNames({"bikes", "bunched"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
