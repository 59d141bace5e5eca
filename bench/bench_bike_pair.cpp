// Cost of the world step with two bikes tangled together: one dropped onto
// another, and two pressed side by side, each with the game's own shapes on
// flat ground. Reports the contact joints between the two bikes per tick
// ("joints", mean and most) and the world step alone ("step_ms": mean, 99th
// percentile and most; manual time).
#include "bench_support.h"
#include "race/race.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/terrain.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTicksPerScene = 96;

bool ready()
{
    static int state = 0;
    if (state)
        return state > 0;
    std::error_code ec;
    const fs::path game = bench_game_dir();
    const fs::path home =
        fs::temp_directory_path() / ("vantaro-bench-pair-" + std::to_string(::getpid()));
    fs::create_directories(home, ec);
    setenv("KT_HOME", game.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    vfs_reset_for_test();
    physics_world_create();
    state = terrain_load(g_terrain, "@testtrack", TERRAIN_METHOD_SOFTWARE) ? 1 : -1;
    return state > 0;
}

bool belongs_to(const Bike *b, dBodyID body)
{
    for (dBodyID x : b->bodies)
        if (x == body)
            return true;
    return false;
}

// Contact joints this step between a body of `a` and one of `b`.
int pair_joints(const Bike *a, const Bike *b)
{
    int n = 0;
    for (dBodyID body : a->bodies)
        for (int i = 0; i < dBodyGetNumJoints(body); i++) {
            dJointID j = dBodyGetJoint(body, i);
            if (dJointGetType(j) != dJointTypeContact)
                continue;
            dBodyID other = dJointGetBody(j, 0) == body ? dJointGetBody(j, 1) : dJointGetBody(j, 0);
            if (other && belongs_to(b, other))
                n++;
        }
    return n;
}

// Scene 0: bike a dropped from 0.8 ft onto bike b; scenes 1 and 2: a
// pressed into b's side, 0.3 and 0.6 ft apart, both rolling slowly.
void set_scene(Bike *a, Bike *b, int scene)
{
    const float x = 180, z = 400;
    const float ground = terrain_height_at(g_terrain, x, z);
    bike_place_clear_of_ground(b, x, ground, z, 0, collide_bike_ground);
    if (scene == 0) {
        bike_place_clear_of_ground(a, x, ground, z, 0.3f, collide_bike_ground);
        bike_translate(a, 0, 0.8f, 0);
    } else {
        bike_place_clear_of_ground(a, x + (scene == 1 ? 0.3f : 0.6f), ground, z, 0,
                                   collide_bike_ground);
        for (dBodyID body : a->bodies)
            dBodySetLinearVel(body, -3, 0, -2);
        for (dBodyID body : b->bodies)
            dBodySetLinearVel(body, 0, 0, -2);
    }
}

void BM_TangledBikes(benchmark::State &state)
{
    if (!ready()) {
        state.SkipWithError("no generated test track found next to the benchmark");
        return;
    }
    const int scene = (int)state.range(0);
    Bike *a = bike_create("ve450f(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    Bike *b = bike_create("ve250f(2009)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    g_race_tick = 0;
    g_race_start_tick = 0;
    double joints = 0, worst_ms = 0, total_ms = 0;
    std::vector<double> times;
    int worst_joints = 0;
    long ticks = 0;
    for (auto _ : state) {
        if (ticks % kTicksPerScene == 0)
            set_scene(a, b, scene);
        collide_bike_track(a);
        collide_bike_track(b);
        collide_bike_pair(a, b, 0);
        const int n = pair_joints(a, b);
        joints += n;
        worst_joints = n > worst_joints ? n : worst_joints;
        const auto t0 = std::chrono::steady_clock::now();
        physics_world_step();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        const double s = took.count();
        state.SetIterationTime(s);
        worst_ms = s * 1e3 > worst_ms ? s * 1e3 : worst_ms;
        total_ms += s * 1e3;
        times.push_back(s * 1e3);
        bike_step(a, 1);
        bike_step(b, 1);
        g_race_tick++;
        ticks++;
    }
    state.counters["joints"] = joints / (double)ticks;
    state.counters["joints_max"] = worst_joints;
    state.counters["step_ms"] = total_ms / (double)ticks;
    state.counters["step_ms_max"] = worst_ms;
    std::sort(times.begin(), times.end());
    if (!times.empty())
        state.counters["step_ms_p99"] = times[times.size() * 99 / 100];
    static const char *const kLabels[] = {"dropped onto", "side by side 0.3 ft",
                                          "side by side 0.6 ft"};
    state.SetLabel(kLabels[scene]);
    bike_free(a);
    bike_free(b);
}
BENCHMARK(BM_TangledBikes)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(kTicksPerScene * 20);

}  // namespace
