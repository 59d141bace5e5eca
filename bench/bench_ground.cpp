// The terrain's drawing work on the processor: the node-error pass for
// n = 7..10, the mesh over a flight along the default track (CPU time and
// triangles, into a counting sink), Software composition of one ground
// square for T = 64/128/256 with and without decals, and the frames until the
// clip grid is complete after a teleport.
#include "bench_support.h"
#include "files/vfs.h"
#include "gfx/ground.h"
#include "gfx/quadtree.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The generated game folder (build/game) as the install folder.
bool use_game_folder()
{
    // The initialiser of the static runs on the first call only, and its result is kept, failure
    // included.
    static bool ready = [] {
        std::error_code ec;
        const fs::path game = bench_game_dir();
        const fs::path home = fs::temp_directory_path() / ("vantaro-bench-ground-" + std::to_string(::getpid()));
        fs::create_directories(home / "Vantaro", ec);
        setenv("KT_HOME", game.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        // Follows the setenv calls, so that the file layer starts over with the new folders in
        // place.
        vfs_reset_for_test();
        ground_register();
        return fs::exists(game / "rabbithill" / "terrain.hf");
    }();
    return ready;
}

// calloc clears the record before terrain_free sees it, so there are no stray pointers to release.
// The caller hands the result to delete_record.
Terrain *new_record()
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    terrain_free(t);
    return t;
}

void delete_record(Terrain *t)
{
    // The contents go first, then the record itself, which came from calloc.
    terrain_free(t);
    free(t);
}

// Works on a made-up height field, so it runs without the generated game folder.
void BM_QuadtreeErrorPass(benchmark::State &state)
{
    int n = (int)state.range(0);
    Terrain *t = new_record();
    // Two sample steps per finest cell plus the closing edge: n = 7 gives 257 samples a side, and
    // 256 steps of 2 ft make the world size of 512. n = 10 gives 2049 a side, about 4.2 million
    // heights.
    int u = (2 << n) + 1;
    t->levels = n;
    t->samples = u;
    t->spacing = 2.0f;
    t->world_size = 2.0f * (float)(1 << n) * 2.0f;
    t->detail_threshold = 0.125f;
    size_t nodes = (size_t)terrain_node_count(n);
    t->heights = (float *)malloc((size_t)u * u * sizeof(float));
    // Long waves with an uneven 0 to 0.4 on top, so that neighbouring samples do not lie on a
    // smooth surface.
    for (int z = 0; z < u; z++)
        for (int x = 0; x < u; x++)
            t->heights[(size_t)z * u + x] = 10.0f * std::sin(x * 0.05f) * std::cos(z * 0.07f) + (float)((x * 7 + z * 13) % 5) * 0.1f;
    t->node_errors = (float *)calloc(nodes, sizeof(float));
    t->node_errors_next = (float *)calloc(nodes, sizeof(float));
    int generation = 0;
    for (auto _ : state) {
        // Each iteration asks for a new generation; with the number unchanged, a finished pass
        // could count as up to date and leave nothing to time.
        t->error_pass.generation_wanted = ++generation;
        quadtree_compute_errors(t, QUADTREE_BUDGET_ALL);
    }
    state.counters["nodes"] = (double)nodes;
    delete_record(t);
}
BENCHMARK(BM_QuadtreeErrorPass)->DenseRange(7, 10)->Unit(benchmark::kMillisecond);

struct Counter {
    long triangles = 0;
};

// A fan of count corners holds count - 2 triangles, so 6 corners add 4. The context is the Counter
// given in the sink.
void count_fan(void *context, const float *, const float *, int count)
{
    ((Counter *)context)->triangles += count - 2;
}

void count_bind(void *, int, int) {}

// Eye points along the lap: the rut decals follow the lap in order.
std::vector<std::pair<float, float>> lap_points(const Terrain *t)
{
    std::vector<std::pair<float, float>> points;
    if (!t->decals)
        return points;
    for (int i = 0; i < t->decals->count; i++) {
        const Decal *d = (const Decal *)array_get(t->decals, i);
        // The test on i uses the place in the whole decal list, not among the ruts: only entries
        // 1, 4, 7 and so on can give a point.
        if (d->name && strstr(d->name, "rut") && i % 3 == 1)
            points.push_back({d->x, d->z});
    }
    return points;
}

void BM_QuadtreeDrawFlight(benchmark::State &state)
{
    if (!use_game_folder()) {
        state.SkipWithError("no generated default track");
        return;
    }
    Terrain *t = new_record();
    g_terrain_detail = 0.125f;
    if (!terrain_load(t, "@rabbithill", TERRAIN_METHOD_SOFTWARE)) {
        state.SkipWithError("load failed");
        delete_record(t);
        return;
    }
    std::vector<std::pair<float, float>> path = lap_points(t);
    Counter counter;
    QuadtreeSink sink = {count_bind, count_fan, &counter};
    // The sink and its counter live on this function's stack, so the sink must be taken out again
    // before the function returns.
    quadtree_set_sink(&sink);
    size_t i = 0;
    long frames = 0;
    for (auto _ : state) {
        // The eye stands at one point and looks towards the next; the remainder makes the last
        // point look at the first, so the flight goes round for as many frames as the library
        // asks.
        const auto &a = path[i % path.size()], &b = path[(i + 1) % path.size()];
        float eye[3] = {a.first, terrain_height_at(t, a.first, a.second) + 5.5f, a.second};
        float view[3] = {b.first - a.first, -0.15f, b.second - a.second};
        ground_draw_terrain(t, eye, view);
        i++;
        frames++;
    }
    quadtree_set_sink(nullptr);
    state.counters["triangles/frame"] = (double)counter.triangles / (double)(frames ? frames : 1);
    state.counters["points"] = (double)path.size();
    delete_record(t);
}
BENCHMARK(BM_QuadtreeDrawFlight)->Unit(benchmark::kMicrosecond);

void BM_SoftwareSquare(benchmark::State &state)
{
    if (!use_game_folder()) {
        state.SkipWithError("no generated default track");
        return;
    }
    int edge = (int)state.range(0);
    bool decals = state.range(1) != 0;
    Terrain *t = new_record();
    int saved = g_ground_texture_size;
    // The size has to be in place while the terrain loads. It is put back straight after, before
    // the failure check, so both outcomes leave the global as it was.
    g_ground_texture_size = edge;
    int loaded = terrain_load(t, "@rabbithill", TERRAIN_METHOD_SOFTWARE);
    g_ground_texture_size = saved;
    if (!loaded) {
        state.SkipWithError("load failed");
        delete_record(t);
        return;
    }
    // The run without decals hides the array by clearing the pointer. The kept copy goes back
    // before delete_record, so that the record is whole again when it is freed.
    GrowArray *kept = t->decals;
    if (!decals)
        t->decals = nullptr;
    // A level-3 clip square (8 x 8 tiles) on the start straight.
    long pieces = 0;
    for (auto _ : state) {
        ground_render_square(t, 0, 48, 38, 8);
        pieces += g_ground_textures.composed_pieces;
        // Cleared after every square, so each pass adds only its own pieces and the counter comes
        // out as pieces per square.
        g_ground_textures.composed_pieces = 0;
    }
    t->decals = kept;
    state.counters["pieces"] = (double)pieces / (double)state.iterations();
    delete_record(t);
}
BENCHMARK(BM_SoftwareSquare)
    ->ArgsProduct({{64, 128, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ClipGridAfterTeleport(benchmark::State &state)
{
    if (!use_game_folder()) {
        state.SkipWithError("no generated default track");
        return;
    }
    Terrain *t = new_record();
    if (!terrain_load(t, "@rabbithill", TERRAIN_METHOD_SOFTWARE)) {
        state.SkipWithError("load failed");
        delete_record(t);
        return;
    }
    // True only when all 16 squares of every clip level are rendered.
    auto complete = [t] {
        for (int k = 0; k < GROUND_CLIP_LEVELS; k++)
            for (int e = 0; e < 16; e++)
                if (!g_ground_textures.clip_rendered[k][e])
                    return false;
        return true;
    };
    long frames = 0, teleports = 0;
    // Two places far apart, taken in turn by the lowest bit of teleports, so every iteration moves
    // the camera away from where the last grid was built.
    float spots[2][2] = {{200.0f, 170.0f}, {800.0f, 700.0f}};
    for (auto _ : state) {
        const float *p = spots[teleports & 1];
        g_ground_textures.camera_position[0] = p[0];
        g_ground_textures.camera_position[2] = p[1];
        // The update runs before the first check, because the flags may still be set from the
        // previous place; checking first could end the wait with no frame counted.
        do {
            ground_update_textures(t);
            frames++;
        } while (!complete());
        teleports++;
    }
    state.counters["frames"] = (double)frames / (double)teleports;
    delete_record(t);
}
BENCHMARK(BM_ClipGridAfterTeleport)->Unit(benchmark::kMillisecond);

}  // namespace
