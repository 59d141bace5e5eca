// The full world frame at 1280x720 in its own window (run under Xvfb with
// Mesa's software renderer): a chase camera behind a grid of 40 robots, and
// a camera following the lap round the track past them, at the default
// (Compatibility) and the highest graphics preset. Counters: frames per
// second (wall, the frame alone), the main thread's CPU time per frame, the
// time of the frame's own preparation outside GL (40 rider poses, billboard
// sort and batching) and, on the lap, the race ticks between frames. VANTARO_SHOTS=<folder> keeps one picture of each case.
#include "bench_support.h"
#include "files/vfs.h"
#include "gfx/bikegfx.h"
#include "gfx/ground.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/render.h"
#include "gfx/shader.h"
#include "gfx/tex.h"
#include "platform/window.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "track/discover.h"
#include "shell/view.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One size serves the window, the projection and the picture read back, so the three have to stay
// equal.
constexpr int WIDTH = 1280, HEIGHT = 720;
TovaWindow *s_window;
// Preset whose derived settings are in force; -1 equals no preset, so the first start_race applies
// its own.
int s_preset = -1;

// Counts the calling thread alone, so work a GL driver does on threads of its own is not in it.
// Only differences between two calls mean anything.
double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

bool setup()
{
    // Runs once per process and keeps its result: the benchmark function is entered repeatedly,
    // and a failed first attempt stays failed for every later case.
    static bool ready = [] {
        std::error_code ec;
        const fs::path game = bench_game_dir();
        const fs::path home = fs::temp_directory_path() / ("vantaro-bench-render-" + std::to_string(::getpid()));
        fs::create_directories(home / "Vantaro", ec);
        // The folders go into the environment before the file layer is reset and the tracks are
        // looked up. The process id in the home path keeps parallel runs apart.
        setenv("KT_HOME", game.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        vfs_reset_for_test();
        if (!getenv("DISPLAY") || discover_tracks(0) < 1)
            return false;
        s_window = win_open_gl("render bench", WIDTH, HEIGHT, 24, 8, 24, 0, 0);
        if (!s_window || !win_begin_frame(s_window))
            return false;
        glcaps_probe();
        glcaps_init_state(0);
        win_end_frame(s_window);
        g_track_loaders.texture = tex_load;
        g_track_loaders.model = model_get;
        g_track_loaders.fog = ground_apply_fog;
        ground_register();
        physics_world_create();
        collide_objects_create();
        g_race_hooks.chosen_track = [] { return (const char *)"rabbithill"; };
        return true;
    }();
    return ready;
}

// The settings of a graphics preset with the values the program derives from
// them, then a fresh race of 40 robots on the track loaded again.
bool start_race(int preset)
{
    // Repeated runs of one preset skip this block but still get a new race below.
    if (preset != s_preset) {
        cfg_reset_defaults();
        cfg_apply_graphics_preset(preset);
        // Values up to 1 give 0.125 and 4 gives 0.03125; the lower bound also keeps the divisor
        // from reaching zero.
        g_terrain_detail = (float)(0.125 / std::max(g_cfg_ground_detail.value, 1.0));
        g_ground_texture_detail = (int)std::clamp(10 - g_cfg_ground_texture_levels.value, 0.0, 10.0);
        g_ground_texture_size = 32 << g_cfg_ground_texture_dim.index;
        // Detail 100 gives scale 0, 50 gives 1 and 0 gives 2. Above 1 the scale is cubed, so
        // detail 25 (1.5) becomes 3.375 and detail 0 becomes 8.
        const double scale = std::clamp(100 - g_cfg_model_detail.value, 0.0, 100.0) * 0.02;
        g_lod_scale = (float)(scale > 1 ? scale * scale * scale : scale);
        // Falls from 50 at detail 10 or less, through 25 at detail 20, to 0 from detail 30 up.
        g_lod_bias = (float)(50 - 50 * std::clamp((g_cfg_model_detail.value - 10) * 0.05, 0.0, 1.0));
        g_texture_detail = (int)std::clamp(10 - g_cfg_model_texture_detail.value, 0.0, 10.0);
        g_roost_frequency = (int)g_cfg_roost_density.value;
        g_track_ground_method = g_cfg_render_texture.index + 1;
        glcaps_probe();
        shader_delete_programs();
        // The order matters: programs are built only if the setting is on and vertex shaders
        // exist, and failing any of the three turns shaders off.
        if (g_cfg_use_shader.index == 0 || !g_has_vertex_shader || !shader_build_programs())
            g_shaders_enabled = 0;
        view_sync_settings(0);
        g_track_reload_pending = 1;
        s_preset = preset;
    }
    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int i = 0; i < 40; i++)
        kinds[i] = RACE_KIND_ROBOT;
    g_track_dir = nullptr;
    // Two laps at skill 0; slots from 40 up keep kind 0.
    if (!race_start(kinds, 0, 0, 0, 2, 0))
        return false;
    // Half a second of race time at 128 ticks a second.
    for (int i = 0; i < 64; i++)
        race_tick();
    return true;
}

// The camera behind the grid's middle looking over it.
void grid_camera(float eye[3], float basis[9])
{
    float centre[3] = {0, 0, 0}, ahead[3] = {0, 0, 0};
    int n = 0;
    for (Bike *b : g_race_bikes)
        if (b) {
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            const dReal *r = dBodyGetRotation(bike_get_frame_body(b));
            // ODE's rotation is a 3x4 row-major matrix, so r[k * 4 + 2] walks the body's z axis in
            // world space. Forward is minus z, hence the subtraction; the sum over all bikes gives
            // the grid's common heading.
            for (int k = 0; k < 3; k++) {
                centre[k] += (float)p[k];
                ahead[k] -= (float)r[k * 4 + 2];
            }
            n++;
        }
    for (float &c : centre)
        c /= n > 0 ? n : 1;
    // Heading in the ground plane, so pitched bikes don't tilt the view. With no bikes the sum is
    // zero and the floor on the length avoids dividing by it.
    const float al = std::max(1e-6f, std::sqrt(ahead[0] * ahead[0] + ahead[2] * ahead[2]));
    eye[0] = centre[0] - ahead[0] / al * 40;
    eye[1] = centre[1] + 10;
    eye[2] = centre[2] - ahead[2] / al * 40;
    const float target[3] = {centre[0] + ahead[0] / al * 10, centre[1], centre[2] + ahead[2] / al * 10};
    view_look_at(eye, target, basis);
}

// The camera at fraction f of the lap: behind and above the path through
// the lap's checkpoints, looking along it.
void lap_camera(float f, float eye[3], float basis[9])
{
    const int first = g_first_lap_gate_count, n = g_lap_gate_count;
    // Without lap gates there is no path to follow, and the modulo by n below would divide by
    // zero.
    if (n <= 0 || !g_checkpoints) {
        grid_camera(eye, basis);
        return;
    }
    // Point at fraction u of the lap, linear between neighbouring gates. With 8 gates, u = 0.3
    // gives x = 2.4: gate 2 of the lap, 40% of the way to gate 3. The (i + 1) % n step joins the
    // last gate to the first.
    auto point = [&](float u, float out[3]) {
        const float x = u * n;
        const int i = (int)x % n;
        const float t = x - std::floor(x);
        // The lap's gates follow the first-lap gates in the same array, hence the offset. The
        // remainder is the checkpoint index.
        int a = g_lap_gates[first + i] % TRACK_NO_SEGMENT, b = g_lap_gates[first + (i + 1) % n] % TRACK_NO_SEGMENT;
        a = std::clamp(a, 0, g_checkpoint_count - 1);
        b = std::clamp(b, 0, g_checkpoint_count - 1);
        const Checkpoint &p = g_checkpoints[a], &q = g_checkpoints[b];
        out[0] = p.x + (q.x - p.x) * t;
        out[2] = p.z + (q.z - p.z) * t;
        out[1] = terrain_height_at(g_terrain, out[0], out[2]) + 2.5f;
    };
    float target[3], ahead[3];
    point(f, target);
    // Wraps past the end of the lap: f = 0.995 looks ahead to 0.005.
    point(std::fmod(f + 0.01f, 1.0f), ahead);
    // Points backwards, from the point ahead to the target, so adding it below puts the eye
    // behind.
    float d[3] = {target[0] - ahead[0], 0, target[2] - ahead[2]};
    const float dl = std::max(1e-6f, std::sqrt(d[0] * d[0] + d[2] * d[2]));
    eye[0] = target[0] + d[0] / dl * 10;
    eye[2] = target[2] + d[2] / dl * 10;
    // The second height keeps the eye above the ground around it where the track drops away
    // towards the target.
    eye[1] = std::max(target[1] + 5, terrain_average_height(g_terrain, eye[0], eye[2], 10) + 5);
    view_look_at(eye, target, basis);
}

// Our own preparation of a frame: every rider's pose and the billboard sort
// with its batching.
double preparation_seconds(const float eye[3], const float basis[9])
{
    const auto t0 = std::chrono::steady_clock::now();
    BikegfxPose pose;
    for (Bike *b : g_race_bikes)
        if (b)
            bikegfx_compute_pose(b, &pose);
    const int count = g_billboards.count;
    // The extra element keeps data() pointing at real storage when there are no billboards.
    std::vector<int> order((size_t)count + 1), scratch((size_t)count + 1);
    const float v[3] = {basis[2], basis[5], basis[8]};
    const int kept = render_sort_billboards((Billboard *)g_billboards.items, count, eye, v, order.data(), scratch.data());
    // Horizontal length of the view axis; it is zero when looking straight up or down, and then no
    // sideways vector exists and batching is skipped. Otherwise r is a unit vector at right angles
    // to v.
    const float hl = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    if (hl > 0) {
        const float r[3] = {v[2] / hl, 0, -v[0] / hl};
        render_batch_billboards(order.data(), kept, (const Billboard *)g_billboards.items,
                                g_render_settings.billboard_lookahead, eye, r);
    }
    // Keeps the optimiser from dropping the pose work, whose result is not used otherwise.
    benchmark::DoNotOptimize(pose);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void keep_picture(const char *name)
{
    const char *dir = getenv("VANTARO_SHOTS");
    if (!dir || !*dir)
        return;
    std::vector<uint8_t> px((size_t)WIDTH * HEIGHT * 3);
    // Rows are packed without padding, as the buffer size assumes; GL's default aligns them to 4
    // bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    img_write_png_rgb((std::string(dir) + "/" + name).c_str(), px.data(), WIDTH, HEIGHT);
}

// range(0): preset (0 Compatibility, 3 highest); range(1): 0 grid, 1 lap,
// 2 the grid's view without the riders (what the riders cost).
void BM_WorldFrame(benchmark::State &state)
{
    if (!setup()) {
        state.SkipWithError("needs a display and the generated game folder");
        return;
    }
    const int preset = (int)state.range(0), scene = (int)state.range(1);
    if (!start_race(preset)) {
        state.SkipWithError("the race did not start");
        return;
    }
    double cpu = 0, prep = 0, sim = 0;
    int64_t frames = 0;
    int riders_in_view = 0;
    bool kept = false;
    for (auto _ : state) {
        float eye[3], basis[9];
        // Scene 2 shares the grid camera. The lap camera takes 600 frames to go round, then starts
        // again.
        if (scene != 1)
            grid_camera(eye, basis);
        else
            lap_camera((float)(frames % 600) / 600.0f, eye, basis);
        // This preparation is measured on its own, outside the benchmark's clock, so it does not
        // lower fps.
        state.PauseTiming();
        prep += preparation_seconds(eye, basis);
        state.ResumeTiming();
        const double c0 = thread_cpu_seconds();
        FrameInfo *frame = win_begin_frame(s_window);
        if (!frame)
            continue;
        render_set_projection(WIDTH, HEIGHT, g_render_settings.fov);
        Bike *saved[RACE_MAX_SLOTS];
        // Riders are hidden for the draw alone. The slots are put back right after it, because the
        // next frame's grid_camera and preparation_seconds read them.
        if (scene == 2) {
            std::copy(g_race_bikes, g_race_bikes + RACE_MAX_SLOTS, saved);
            std::fill(g_race_bikes, g_race_bikes + RACE_MAX_SLOTS, nullptr);
        }
        render_scene(eye, basis, g_render_settings.fov, -1);
        // Waits until GL has finished drawing, so the frame's time includes the rendering and not
        // just the queuing of commands.
        glFinish();
        if (scene == 2)
            std::copy(saved, saved + RACE_MAX_SLOTS, g_race_bikes);
        if (!kept) {
            keep_picture(scene == 2 ? "bench_empty.png" : scene == 0 ? (preset == 0 ? "bench_grid_compat.png" : "bench_grid_high.png")
                                    : (preset == 0 ? "bench_lap_compat.png" : "bench_lap_high.png"));
            kept = true;
        }
        win_end_frame(s_window);
        cpu += thread_cpu_seconds() - c0;
        if (scene == 1) {
            // The race moves on between frames (32 frames a second), timed apart.
            state.PauseTiming();
            const auto t0 = std::chrono::steady_clock::now();
            // Four ticks of 1/128 s make one 1/32 s frame step.
            for (int i = 0; i < 4; i++)
                race_tick();
            sim += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            state.ResumeTiming();
        }
        // Despite its name the variable holds the model triangles of the first frame; the
        // billboard counter below is from the last one drawn.
        if (frames == 0)
            riders_in_view = g_stat_model_triangles;
        frames++;
    }
    // A rate is divided by the benchmark's elapsed time, which UseRealTime makes wall time without
    // the paused stretches.
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames ? cpu / frames * 1000 : 0;
    state.counters["prep_ms_per_frame"] = frames ? prep / frames * 1000 : 0;
    state.counters["sim_ms_per_frame"] = frames ? sim / frames * 1000 : 0;
    state.counters["model_triangles"] = riders_in_view;
    state.counters["billboards"] = g_stat_billboards;
}

// In this order the preset goes 0, 3, 0, so start_race applies settings three times.
BENCHMARK(BM_WorldFrame)
    ->ArgNames({"preset", "scene"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
