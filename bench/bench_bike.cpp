// Cost of one simulation step of N riding bikes: ground contacts, the world
// step and the bike step, on the default track (the small test track when
// the default one was not generated). Reported as "rtf": simulated seconds
// per wall second.
#include "bench_support.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "race/race.h"
#include "files/vfs.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/shape.h"
#include "track/terrain.h"

namespace fs = std::filesystem;

namespace {

// Body shapes of a few spheres each, as the bike tests use.
const char *const kShapes[][2] = {
    {"bench_frame.shp",
     "3\n0 0 -0.6 0.5 0.8 2500 250\n0 0 0.6 0.5 0.8 2500 250\n0 0.6 0 0.5 0.8 2500 250\n"},
    {"bench_fork_upper.shp", "1\n0 0.4 0.3 0.4 0.8 2500 250\n"},
    {"bench_fork_lower.shp", "1\n0 0 0 0.3 0.8 2500 250\n"},
    {"bench_swingarm.shp", "1\n0 0 0 0.3 0.8 2500 250\n"},
    {"bench_rider.shp", "2\n0 0.3 -0.3 0.6 0.8 2500 250\n0 -0.5 0.3 0.6 0.8 2500 250\n"},
};

struct Ground {
    bool ready = false;
    const char *track = nullptr;
    float start_x = 0, start_z = 0, spacing = 0, heading = 0;
};

// The game folder next to the benchmark's own folder (build/game), the
// install folder of the file layer; a fresh temporary home for the shapes.
Ground &ground()
{
    static Ground g;
    if (g.ready)
        return g;
    std::error_code ec;
    const fs::path game = bench_game_dir();
    const fs::path home =
        fs::temp_directory_path() / ("vantaro-bench-" + std::to_string(::getpid()));
    fs::create_directories(home / "Vantaro", ec);
    for (const auto &s : kShapes)
        std::ofstream(home / "Vantaro" / s[0]) << s[1];
    setenv("KT_HOME", game.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    vfs_reset_for_test();
    physics_world_create();
    if (terrain_load(g_terrain, "@rabbithill", TERRAIN_METHOD_SOFTWARE)) {
        // The start straight, riders facing +x.
        g.track = "rabbithill";
        g.start_x = 120;
        g.start_z = 140;
        g.spacing = 8;
        g.heading = -1.5707963f;
    } else if (terrain_load(g_terrain, "@testtrack", TERRAIN_METHOD_SOFTWARE)) {
        g.track = "testtrack";
        g.start_x = 180;
        g.start_z = 400;
        g.spacing = 4;
        g.heading = 0;
    }
    g.ready = true;
    return g;
}

void give_shapes(Bike *b)
{
    CollisionShape **slots[] = {&b->frame_shape, &b->fork_upper_shape, &b->fork_lower_shape,
                                &b->swingarm_shape, &b->rider_shape};
    for (int i = 0; i < 5; i++) {
        std::free(*slots[i]);
        *slots[i] = shape_load_copy((std::string("@") + kShapes[i][0]).c_str());
    }
}

void tick(const std::vector<Bike *> &bikes)
{
    for (Bike *b : bikes)
        collide_bike_ground(b);
    physics_world_step();
    for (Bike *b : bikes)
        bike_step(b, 1);
    g_race_tick++;
}

void BM_BikeTick(benchmark::State &state)
{
    const Ground &g = ground();
    if (!g.track) {
        state.SkipWithError("no generated track found next to the benchmark");
        return;
    }
    const int n = (int)state.range(0);
    std::vector<Bike *> bikes;
    BikeSetup setup;
    bike_setup_defaults(&setup);
    for (int i = 0; i < n; i++) {
        Bike *b = bike_create("ve250f(2009)", i, "1", nullptr, nullptr, nullptr, nullptr);
        give_shapes(b);
        bike_apply_setup(b, &setup, 0);
        // A grid of 8 abreast on the straight.
        const float x = g.start_x - (float)(i / 8) * 2 * g.spacing;
        const float z = g.start_z + (float)(i % 8) * g.spacing;
        bike_place_clear_of_ground(b, x, terrain_height_at(g_terrain, x, z), z, g.heading,
                                   collide_bike_ground);
        bike_set_clutch(b, 1);
        bikes.push_back(b);
    }
    g_race_tick = 0;
    g_race_start_tick = 0;
    // Away from the line, then ride with a little throttle and steering.
    for (int i = 0; i < 128; i++) {
        for (Bike *b : bikes)
            bike_set_throttle(b, 0.6f);
        tick(bikes);
    }
    for (auto _ : state) {
        const double t = g_race_tick * g_tick_seconds;
        for (size_t i = 0; i < bikes.size(); i++) {
            bike_set_throttle(bikes[i], 0.5f);
            bike_set_steer(bikes[i], (float)(0.3 * std::sin(t * 0.7 + (double)i)));
        }
        tick(bikes);
    }
    state.counters["rtf"] =
        benchmark::Counter(g_tick_seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(g.track);
    for (Bike *&b : bikes)
        b = bike_free(b);
}
BENCHMARK(BM_BikeTick)->Arg(1)->Arg(8)->Arg(40)->UseRealTime()->MinTime(2.0);

}  // namespace
