// Demo costs: seeking in a 30-minute, 40-rider demo that the benchmark
// records itself (median and worst time of one file seek), the recording of
// one tick's frame, and one roost step with the whole particle pool flying.
#include "bench_support.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "race/demo.h"
#include "race/race.h"
#include "shell/loop.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/roost.h"
#include "track/discover.h"
#include "track/terrain.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRiders = 40;
// 30 minutes at 128 ticks a second come to 230400 frames.
constexpr int32_t kDemoTicks = 30 * 60 * 128;  // 30 minutes
constexpr int kSeeks = 200;

bool g_ready = false;
fs::path g_home;

// The recorded demo is hundreds of megabytes: nothing stays behind.
void remove_home()
{
    std::error_code ec;
    if (!g_home.empty())
        fs::remove_all(g_home, ec);
}

// Shared by the three benchmarks below. Only success is remembered, so the physics world and the
// collision objects are created once per process, while a failed call lets the next caller go
// through the steps again.
bool setup()
{
    if (g_ready)
        return true;
    std::error_code ec;
    const fs::path game = bench_game_dir();
    const fs::path home = fs::temp_directory_path() / ("vantaro-bench-demo-" + std::to_string(::getpid()));
    fs::create_directories(home / "Vantaro", ec);
    g_home = home;
    // Registered once g_home is set and before the track search, so the folder also goes away when
    // no track is found.
    std::atexit(remove_home);
    setenv("KT_HOME", game.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    vfs_reset_for_test();
    if (discover_tracks(0) < 1)
        return false;
    physics_world_create();
    collide_objects_create();
    // Both structures go back to their default state first; after that only the track choice,
    // demos and roost are filled in, so no other hook is set here.
    g_race_hooks = RaceHooks();
    g_race_pieces = RacePieces();
    g_race_hooks.chosen_track = [] {
        return track_is_discovered("rabbithill") ? (const char *)"rabbithill" : (const char *)"testtrack";
    };
    g_race_pieces.demos = g_race_pieces.roost = 1;
    g_roost_frequency = 0;
    g_erode = 0;
    g_ready = true;
    return true;
}

int32_t robots[RACE_MAX_SLOTS];

// Slots from kRiders up stay 0, so the field is 40 robots whatever RACE_MAX_SLOTS is. With record
// set to 1 the race also writes a demo.
bool start_robots(int record)
{
    std::fill(std::begin(robots), std::end(robots), 0);
    for (int i = 0; i < kRiders; i++)
        robots[i] = RACE_KIND_ROBOT;
    return race_start(robots, 0, record, 0, 1000, 0) != 0;
}

// Writes the demo: the grid drifts a little every tick so that no two
// frames are alike. Returns the file size.
uint64_t record_demo()
{
    // A started race is not enough: without an open record file there is nothing to write the
    // frames to.
    if (!start_robots(1) || !g_demo_record_file)
        return 0;
    // No race_tick runs here. The loop sets the tick number and writes the frame itself, so half
    // an hour of demo costs no simulation.
    for (int32_t t = 1; t <= kDemoTicks; t++) {
        g_race_tick = t;
        // t >> 7 is the whole second, so the sign flips every 32 s: the grid moves about 41 ft in
        // x (4096 ticks of 0.01) and half that in z, then comes back, and never wanders off over
        // the 30 minutes.
        const float dx = 0.01f * (float)((t >> 7) % 64 < 32 ? 1 : -1);
        for (int s = 0; s < kRiders; s++)
            if (g_race_bikes[s])
                bike_translate(g_race_bikes[s], dx, 0, 0.5f * dx);
        demo_record_frame();
    }
    demo_record_stop();
    std::error_code ec;
    const char *home = std::getenv("XDG_DATA_HOME");
    return (uint64_t)fs::file_size(fs::path(home) / "Vantaro/demos/default.ktdemo", ec);
}

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DemoSeek30Min40Riders(benchmark::State &state)
{
    if (!setup()) {
        state.SkipWithError("no track");
        return;
    }
    const uint64_t bytes = record_demo();
    int32_t none[RACE_MAX_SLOTS] = {};
    // This start takes no riders of its own and plays the demo just written. The rider count must
    // match, or the seeks would be timed on a different load.
    if (bytes == 0 || race_start(none, 1, 0, 0, 1000, 0) == 0 || g_demo_rider_count != kRiders) {
        state.SkipWithError("demo not recorded or not opened");
        return;
    }
    // A fixed seed gives the same series of seek targets in every run.
    std::mt19937 rng(17);
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < kSeeks; i++) {
            const int32_t target = (int32_t)(rng() % (uint32_t)kDemoTicks);
            // demo_seek gets a distance from the current tick, not a position, and a negative one
            // goes back: from tick 1280 to target 640 it is -640 ticks, or -5 s.
            const double seconds = (target - g_race_tick) * g_tick_seconds;
            const auto t0 = std::chrono::steady_clock::now();
            demo_seek(seconds);
            times.push_back(ms_since(t0));
            benchmark::DoNotOptimize(g_race_tick);
        }
    }
    std::sort(times.begin(), times.end());
    // One iteration gives 200 times, so this is index 100 of the sorted list, the upper of the two
    // middle values.
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["file_MB"] = (double)bytes / 1048576.0;
    race_shutdown();
}
// The fixed count keeps the library from calling the function again and again to find one, which
// would record the whole demo each time.
BENCHMARK(BM_DemoSeek30Min40Riders)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DemoRecordFrame40Riders(benchmark::State &state)
{
    if (!setup() || !start_robots(1) || !g_demo_record_file) {
        state.SkipWithError("no recording");
        return;
    }
    for (auto _ : state) {
        g_race_tick++;
        demo_record_frame();
    }
    demo_record_stop();
    race_shutdown();
}
BENCHMARK(BM_DemoRecordFrame40Riders)->Unit(benchmark::kMicrosecond);

void BM_RoostStepFullPool(benchmark::State &state)
{
    if (!setup() || !start_robots(0)) {
        state.SkipWithError("no track");
        return;
    }
    RoostType emitter = {};
    emitter.mode = 1;
    emitter.drag = 0.5f;
    emitter.grow = 1;
    emitter.size = 0.3f;
    const float centre = g_terrain->world_size / 2;
    // The pool is emptied and then given ROOST_POOL particles. The generator is seeded anew
    // inside, so every refill makes the same cloud.
    auto refill = [&] {
        roost_reset();
        std::mt19937 rng(3);
        for (int i = 0; i < ROOST_POOL; i++) {
            // The cast to float comes before the subtraction, as the remainder is unsigned:
            // offsets run from -100 to 99. All particles start at one height, 5 above the ground
            // at the centre.
            const float pos[3] = {centre + (float)(rng() % 200) - 100.0f,
                                  terrain_height_at(g_terrain, centre, centre) + 5.0f,
                                  centre + (float)(rng() % 200) - 100.0f};
            const float vel[3] = {(float)(rng() % 40) - 20.0f, 150.0f, (float)(rng() % 40) - 20.0f};
            roost_spawn(pos, vel, 0.01f, &emitter);
        }
    };
    refill();
    int steps = 0;
    for (auto _ : state) {
        roost_step();
        // Particles that come down would leave less work per step, so the pool is filled again
        // every 256 steps with the clock stopped.
        if (++steps == 256) {
            state.PauseTiming();
            refill();
            steps = 0;
            state.ResumeTiming();
        }
    }
    // Counted after the last step, which can be up to 255 steps past a refill.
    state.counters["flying"] = roost_active_count();
    roost_reset();
    race_shutdown();
}
BENCHMARK(BM_RoostStepFullPool)->Unit(benchmark::kMicrosecond);

}  // namespace
