// Command-line options and console lines. The input up to its first zero
// byte is the command line, one argument per line; the rest is typed into
// the console page of a race of one robot on the test track, one byte a key
// (line feed Enter, 1 to 6 Up, Down, Page Up, Page Down, Left, Right), and
// then executed once more line by line.
#include "fuzz_support.h"
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "platform/log.h"
#include "track/terrain.h"
#include "race/demo.h"
#include "race/race.h"
#include "shell/args.h"
#include "settings/cfg.h"
#include "shell/console.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

static void command_line(const uint8_t *data, size_t size)
{
    static FILE *errors = fopen("/dev/null", "w");
    std::vector<std::string> args;
    size_t at = 0;
    while (at < size && args.size() < 64) {
        const uint8_t *end = (const uint8_t *)memchr(data + at, '\n', size - at);
        const size_t n = end ? (size_t)(end - data) - at : size - at;
        args.emplace_back((const char *)data + at, n);
        at += n + 1;
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ArgsValues values;
    args_defaults(&values);
    args_scan(&values, (int)args.size(), argv.data(), errors);
}

static void console(const uint8_t *data, size_t size)
{
    g_key_enter = '\n';
    g_key_keypad_enter = 0;
    g_key_up = 1;
    g_key_down = 2;
    g_key_page_up = 3;
    g_key_page_down = 4;
    g_key_left = 5;
    g_key_right = 6;
    for (size_t i = 0; i < size; i++)
        con_handle_key(data[i], 1);
    std::string line;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == '\n') {
            con_execute_line(line.c_str());
            line.clear();
        } else if (line.size() < 200) {
            line += (char)data[i];
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string home = fuzz_game_setup();
    static bool racing = false;
    if (!racing) {
        fuzz_race_hooks();
        racing = fuzz_robot_race(1, 0, 1);
    }
    // What the previous input set or wrote goes back to the start-up state.
    fuzz_remove_at(home + "setups");
    fuzz_remove_at(home + "testtrack");
    g_demo_name[0] = 0;
    cfg_reset_defaults();
    con_execute_line("/clearkeys");
    con_reset_line();
    static const auto start = std::make_tuple(
        g_cpu_has_mmx, g_debug_level, g_ground_texture_detail, g_lod_bias, g_lod_scale, g_opt_no_vertex_arrays,
        g_terrain_detail, g_texture_detail, g_cfg_xres, g_cfg_yres, g_cfg_draw_fps, g_cfg_draw_time, g_cfg_draw_ping,
        g_cfg_draw_render_stats, g_spy_mode, g_billboard_lookahead, g_keycam_enabled, g_track_reload_pending,
        g_free_camera_yaw, g_free_camera_pitch, g_free_camera_yaw_rate, g_free_camera_pitch_rate);
    std::tie(g_cpu_has_mmx, g_debug_level, g_ground_texture_detail, g_lod_bias, g_lod_scale, g_opt_no_vertex_arrays,
             g_terrain_detail, g_texture_detail, g_cfg_xres, g_cfg_yres, g_cfg_draw_fps, g_cfg_draw_time,
             g_cfg_draw_ping, g_cfg_draw_render_stats, g_spy_mode, g_billboard_lookahead, g_keycam_enabled,
             g_track_reload_pending, g_free_camera_yaw, g_free_camera_pitch, g_free_camera_yaw_rate,
             g_free_camera_pitch_rate) = start;
    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    const size_t first = zero ? (size_t)(zero - data) : size;
    command_line(data, first);
    if (zero)
        console(zero + 1, size - first - 1);
    return 0;
}
