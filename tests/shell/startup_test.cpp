// What start-up makes of the command line and the settings: every option
// given as the game gets it and every derived setting, each with the value
// the running game reads (one table each).
#include "editor/editor.h"
#include "gfx/camera.h"
#include "gfx/glcaps.h"
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/render.h"
#include "gfx/tex.h"
#include "platform/log.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "shell/args.h"
#include "args_scan_support.h"
#include "shell/controls.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/menu.h"
#include "util/util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The globals start-up writes, saved and put back around every case.
struct SavedGlobals {
    // The initialisers copy the globals at construction, so a test declares this object before it
    // changes anything. A global added here needs its line in the destructor too, or it is saved
    // and never put back.
    int learn = g_opt_learn, practice = g_opt_practice, roost = g_roost_frequency;
    float erode = g_erode;
    int editor = g_editor_enabled, rotate = g_rotate_lineup, loss = g_fake_loss_percent;
    double lag = g_fake_lag_seconds;
    ChaseCamera chase = g_chase_camera;
    int print = g_opt_print_orientation, vertex_arrays = g_opt_no_vertex_arrays, mmx = g_cpu_has_mmx;
    int debug = g_debug_level, texture = g_texture_detail, ground_texture = g_ground_texture_detail;
    int size = g_ground_texture_size, method = g_track_ground_method;
    float terrain = g_terrain_detail, scale = g_lod_scale, bias = g_lod_bias;
    int mipmap = g_has_generate_mipmap, shaders = g_shaders_enabled, vertex = g_has_vertex_shader;
    int fbo = g_has_framebuffer_object;
    RenderSettings render = g_render_settings;
    RaceHooks hooks = g_race_hooks;
    RacePieces pieces = g_race_pieces;
    // Runs whenever the test's scope ends, also when an ASSERT returns early.
    ~SavedGlobals()
    {
        g_opt_learn = learn;
        g_opt_practice = practice;
        g_roost_frequency = roost;
        g_erode = erode;
        g_editor_enabled = editor;
        g_rotate_lineup = rotate;
        g_fake_loss_percent = loss;
        g_fake_lag_seconds = lag;
        g_chase_camera = chase;
        g_opt_print_orientation = print;
        g_opt_no_vertex_arrays = vertex_arrays;
        g_cpu_has_mmx = mmx;
        g_debug_level = debug;
        g_texture_detail = texture;
        g_ground_texture_detail = ground_texture;
        g_ground_texture_size = size;
        g_track_ground_method = method;
        g_terrain_detail = terrain;
        g_lod_scale = scale;
        g_lod_bias = bias;
        g_has_generate_mipmap = mipmap;
        g_shaders_enabled = shaders;
        g_has_vertex_shader = vertex;
        g_has_framebuffer_object = fbo;
        g_render_settings = render;
        g_race_hooks = hooks;
        g_race_pieces = pieces;
        // The settings themselves are not saved. They go back to their defaults, not to the values
        // they had before the test.
        cfg_reset_defaults();
    }
};

// The start-up of the game up to the window, for `args`: the settings with
// the start-up preset, the derived values, the scan, the options applied.
struct Started {
    // The scan leaves -1 for every row of the option table except --open-home, which gives 0.
    int status = -1;
    // Text the scan reports, such as the notice that --bikes has no effect.
    std::string errors;
    ArgsValues args{};
    LoopClockOptions clock{};
};

// Runs the steps in the order that lets an option win over a setting: settings and preset first,
// then the derived values, then the scan and its options. With "--ground-texture-detail 2" the
// derived ground level is replaced by 2, while the model texture level stays at the 1 derived from
// the preset. The result's texts are valid only until the next call.
Started start_up(std::vector<std::string> words)
{
    // Starts from the defaults on each call, so settings changed by one case, such as the window
    // size, do not reach the next.
    cfg_reset_defaults();
    cfg_derive_stability((int)g_cfg_stability.value);
    cfg_apply_graphics_preset(0);
    // Must come before startup_apply_options. Run after it, this would write the settings' terrain
    // detail over the one given with --detail.
    startup_derive_graphics_values();
    Started s;
    // Fills in the values that hold when an option is not given, so it has to come before the
    // scan, whose results it would otherwise erase.
    args_defaults(&s.args);
    s.status = scan_words(&s.args, words, &s.errors);
    startup_apply_options(&s.args);
    startup_clock_options(&s.args, &s.clock);
    // Texts of the values point into the arguments; keep them as strings.
    static std::string track, server, password, audio;
    // A text that was not given is null here and becomes an empty string, so a check can compare
    // it without testing for null. The four strings are static and shared: a second call changes
    // what an earlier Started points at.
    track = s.args.track_dir ? s.args.track_dir : "";
    server = s.args.server_name ? s.args.server_name : "";
    password = s.args.password ? s.args.password : "";
    audio = s.args.record_audio ? s.args.record_audio : "";
    // Points the values at the static copies, because words, a by-value parameter, is gone once
    // the function returns.
    s.args.track_dir = track.c_str();
    s.args.server_name = server.c_str();
    s.args.password = password.c_str();
    s.args.record_audio = audio.c_str();
    return s;
}

// One command line, split into words as the game gets it, and the check to run after start-up. The
// check receives Started for values that stay in the arguments or the clock, and reads the other
// modules' globals directly.
struct OptionCase {
    std::vector<std::string> args;
    std::function<void(const Started &)> check;
};

TEST(Startup, EveryOptionReachesWhatTheGameReads)
{
    // One save covers the whole table. Between rows only start_up resets anything, so a global it
    // does not write keeps its value from row to row.
    SavedGlobals saved;
    const OptionCase cases[] = {
        {{"--fugly"}, [](const Started &s) {
             // start_up only carries this flag in the arguments. The view sync takes it to the
             // render settings, so the check makes that call itself.
             view_sync_settings(s.args.flat_shading);
             EXPECT_EQ(g_render_settings.flat_shading, 1);
         }},
        {{"--nosound"}, [](const Started &s) { EXPECT_EQ(s.args.nosound, 1); }},
        {{"--novertexarrays"}, [](const Started &) { EXPECT_EQ(g_opt_no_vertex_arrays, 1); }},
        {{"--learn"}, [](const Started &) { EXPECT_EQ(g_opt_learn, 1); }},
        {{"--learn", "--nolearn"}, [](const Started &) { EXPECT_EQ(g_opt_learn, 0); }},
        {{"--nommx"}, [](const Started &) { EXPECT_EQ(g_cpu_has_mmx, 0); }},
        {{"--debug"}, [](const Started &) { EXPECT_EQ(g_debug_level, 1); }},
        {{"--super-debug"}, [](const Started &) { EXPECT_EQ(g_debug_level, 2); }},
        {{"--practice"}, [](const Started &) { EXPECT_EQ(g_opt_practice, 1); }},
        {{"--warp"}, [](const Started &s) { EXPECT_EQ(s.clock.warp, 1); }},
        {{"--texture-detail", "7"}, [](const Started &) {
             // 7 is held to the upper limit of 4, and the one option sets both the model and the
             // ground textures.
             EXPECT_EQ(g_texture_detail, 4);
             EXPECT_EQ(g_ground_texture_detail, 4);
         }},
        {{"--texture-detail=-1"}, [](const Started &) { EXPECT_EQ(g_texture_detail, 0); }},
        {{"--ground-texture-detail", "2"}, [](const Started &) {
             // The ground option leaves the model textures alone, so those still show the value
             // derived from the preset.
             EXPECT_EQ(g_ground_texture_detail, 2);
             EXPECT_EQ(g_texture_detail, 1) << "Model Texture Detail 9 of the start-up preset";
         }},
        {{"--roostfrequency", "2000"}, [](const Started &) { EXPECT_EQ(g_roost_frequency, 1000); }},
        {{"--roostfrequency=40"}, [](const Started &) { EXPECT_EQ(g_roost_frequency, 40); }},
        {{"--erode", "0.25"}, [](const Started &) { EXPECT_FLOAT_EQ(g_erode, 0.25f); }},
        {{"--erode", "7"}, [](const Started &) { EXPECT_FLOAT_EQ(g_erode, 1.0f); }},
        {{"--detail", "0.5"}, [](const Started &) { EXPECT_FLOAT_EQ(g_terrain_detail, 0.5f); }},
        {{"--max-detail-distance", "3", "--learn"}, [](const Started &) { EXPECT_EQ(g_opt_learn, 1); }},
        {{"--lod-scale", "0"}, [](const Started &) { EXPECT_FLOAT_EQ(g_lod_scale, 0.000001f); }},
        {{"--lod-bias", "-7"}, [](const Started &) { EXPECT_FLOAT_EQ(g_lod_bias, -7.0f); }},
        {{"--lock-fps", "30"}, [](const Started &s) { EXPECT_DOUBLE_EQ(s.clock.lock_fps, 30.0); }},
        {{"--fake-lag", "250"}, [](const Started &) { EXPECT_NEAR(g_fake_lag_seconds, 0.25, 1e-6); }},
        {{"--fake-lag", "5000"}, [](const Started &) { EXPECT_DOUBLE_EQ(g_fake_lag_seconds, 1.0); }},
        {{"--fake-loss", "150"}, [](const Started &) { EXPECT_EQ(g_fake_loss_percent, 100); }},
        {{"--record-audio", "take.raw"}, [](const Started &s) { EXPECT_STREQ(s.args.record_audio, "take.raw"); }},
        {{"--record-video"}, [](const Started &s) { EXPECT_EQ(s.args.record_video, 1); }},
        {{"--rotate-lineup", "3"}, [](const Started &) { EXPECT_EQ(g_rotate_lineup, 3); }},
        {{"--editor"}, [](const Started &) { EXPECT_EQ(g_editor_enabled, 1); }},
        {{"--hidden-pause"}, [](const Started &s) { EXPECT_EQ(s.args.show_pause, 0); }},
        {{"--hidden-hud"}, [](const Started &s) { EXPECT_EQ(s.args.show_hud, 0); }},
        {{"--bikes", "9", "--learn"}, [](const Started &s) {
             // The option and its value 9 are consumed with a notice only: the status stays -1 and
             // the --learn behind them still takes effect.
             EXPECT_EQ(s.errors, "--bikes doesn't do anything anymore\n");
             EXPECT_EQ(g_opt_learn, 1) << "scanning goes on";
         }},
        {{"--width", "1024", "--height=600"}, [](const Started &) {
             // The two sizes are given in the two accepted forms, as a separate word and after an
             // equals sign, and both land in the settings.
             EXPECT_EQ(g_cfg_xres, 1024);
             EXPECT_EQ(g_cfg_yres, 600);
         }},
        {{"--depth", "24bit"}, [](const Started &s) { EXPECT_EQ(s.args.colour_depth, 24); }},
        {{"--draw-fps", "1", "--draw-time", "1", "--draw-ping", "0", "--draw-render-stats", "1"},
         [](const Started &) {
             // The 0 for ping among the ones shows that each option passes on its own value, and
             // that merely naming it does not switch it on.
             EXPECT_EQ(g_cfg_draw_fps, 1);
             EXPECT_EQ(g_cfg_draw_time, 1);
             EXPECT_EQ(g_cfg_draw_ping, 0);
             EXPECT_EQ(g_cfg_draw_render_stats, 1);
         }},
        {{"--accurate-skip"}, [](const Started &s) { EXPECT_EQ(s.args.accurate_skip, 1); }},
        {{"--track", "testtrack"}, [](const Started &s) { EXPECT_STREQ(s.args.track_dir, "testtrack"); }},
        {{"--connect", "vantaro:race.example"}, [](const Started &s) {
             // The part up to and including the colon is dropped, and only the host name is kept.
             EXPECT_STREQ(s.args.server_name, "race.example");
         }},
        {{"--password", "pit"}, [](const Started &s) { EXPECT_STREQ(s.args.password, "pit"); }},
        {{"--chase-center", "1,2,3"}, [](const Started &) {
             // The three numbers between the commas fill the camera centre in the order given.
             EXPECT_FLOAT_EQ(g_chase_camera.center[0], 1.0f);
             EXPECT_FLOAT_EQ(g_chase_camera.center[1], 2.0f);
             EXPECT_FLOAT_EQ(g_chase_camera.center[2], 3.0f);
         }},
        {{"--open-home", "--learn"}, [](const Started &s) {
             // This row expects status 0, so the loop below leaves it out of its common check for
             // -1.
             EXPECT_EQ(s.status, 0);
             EXPECT_EQ(s.args.open_home, 1);
         }},
        {{"--glfinish"}, [](const Started &s) { EXPECT_EQ(s.args.glfinish, 1); }},
        {{"--print-orientation"}, [](const Started &) { EXPECT_EQ(g_opt_print_orientation, 1); }},
    };
    for (const OptionCase &c : cases) {
        std::string line;
        // Joins the words into one line, so a failure names the command line it came from.
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Started s = start_up(c.args);
        // Only the first word is compared, so --open-home has to stand first in its row.
        if (c.args[0] != "--open-home") {
            EXPECT_EQ(s.status, -1) << s.errors;
        }
        // The check runs before the next start_up call, while the texts in s are still those of
        // this row.
        c.check(s);
    }
}

// What main installs before the first race: every piece of the race and
// every neighbour's hook the game runs with.
TEST(Startup, TheGameRacesWithEveryPiece)
{
    SavedGlobals saved;
    // SavedGlobals does not hold the terrain's ground steps, so this test keeps them itself and
    // puts them back in its last line.
    const TerrainGroundSteps steps = g_terrain_ground;
    // All three structs are emptied first, so a flag or pointer found set afterwards can only come
    // from the install call.
    g_race_pieces = RacePieces{};
    g_race_hooks = RaceHooks{};
    g_terrain_ground = TerrainGroundSteps{};
    startup_install_race_pieces();
    EXPECT_EQ(g_race_pieces.auto_pilot, 1);
    EXPECT_EQ(g_race_pieces.demos, 1);
    EXPECT_EQ(g_race_pieces.roost, 1);
    EXPECT_NE(g_race_hooks.ai_drive, nullptr);
    EXPECT_NE(g_race_hooks.track_loaded, nullptr);
    EXPECT_NE(g_race_hooks.track_unloading, nullptr);
    EXPECT_NE(g_race_hooks.bike_created, nullptr);
    EXPECT_NE(g_race_hooks.bike_freeing, nullptr);
    EXPECT_NE(g_race_hooks.engine_level, nullptr);
    EXPECT_NE(g_terrain_ground.make, nullptr);
    EXPECT_NE(g_terrain_ground.release, nullptr);
    // The roost's deform hook is not among the saved values. It is set to null, so that later
    // tests do not deform the ground through it.
    roost_set_deform_hook(nullptr);
    g_terrain_ground = steps;
}

// The counterpart of the option table: with no words at all, the values must come from the
// settings, or stay as the module had them.
TEST(Startup, WithoutOptionsTheSettingsAndModuleDefaultsStand)
{
    SavedGlobals saved;
    // Set by hand before start-up, so that the check below can tell a value left alone from one
    // written anew.
    g_erode = 0.5f;
    const Started s = start_up({});
    EXPECT_EQ(s.status, -1);
    EXPECT_EQ(g_opt_learn, 0);
    EXPECT_EQ(g_opt_practice, 0);
    EXPECT_EQ(g_roost_frequency, 1000) << "Roost Density of the start-up preset";
    EXPECT_FLOAT_EQ(g_erode, 0.5f) << "no --erode leaves the erosion as it was";
    EXPECT_EQ(s.clock.warp, 0);
    EXPECT_DOUBLE_EQ(s.clock.lock_fps, 0.0);
    EXPECT_FLOAT_EQ(g_chase_camera.center[1], 2.52f);
    EXPECT_EQ(g_opt_print_orientation, 0);
}

// One setting given a value (as "@config" would) and what start-up derives.
struct SettingCase {
    const char *line;  // "key=value" of the settings file
    // Takes no argument, since each derived value is read from a global.
    std::function<void()> check;
};

TEST(Startup, EveryDerivedSettingReachesWhatTheGameReads)
{
    SavedGlobals saved;
    // The texture detail settings run opposite to the levels the game reads: 7 gives level 3 here,
    // and the preset's 9 gives 1 in the option table. Ground detail runs the same way, with 0.125
    // at setting 0 and 0.0025 at 50. The use_fbo row expects Hardware/Copy although it does not
    // touch render_texture itself.
    const SettingCase cases[] = {
        {"ground_detail=50", [] { EXPECT_FLOAT_EQ(g_terrain_detail, 0.0025f); }},
        {"ground_detail=0", [] { EXPECT_FLOAT_EQ(g_terrain_detail, 0.125f); }},
        {"ground_texture_detail=7", [] { EXPECT_EQ(g_ground_texture_detail, 3); }},
        {"ground_texture_dim=256x256", [] { EXPECT_EQ(g_ground_texture_size, 256); }},
        {"ground_texture_dim=32x32", [] { EXPECT_EQ(g_ground_texture_size, 32); }},
        {"render_texture=Software", [] { EXPECT_EQ(g_track_ground_method, TERRAIN_METHOD_SOFTWARE); }},
        {"render_texture=Hardware/Copy", [] { EXPECT_EQ(g_track_ground_method, TERRAIN_METHOD_HARDWARE_COPY); }},
        {"render_texture=Hardware/Direct",
         [] { EXPECT_EQ(g_track_ground_method, TERRAIN_METHOD_HARDWARE_DIRECT); }},
        {"use_fbo=No", [] { EXPECT_EQ(g_track_ground_method, TERRAIN_METHOD_HARDWARE_COPY); }},
        {"model_detail=0", [] {
             // Scale and bias both fall as the detail rises: 8 and 50 at setting 0, 3.375 and 12.5
             // at 25, then 0.5 and 0 at 75.
             EXPECT_FLOAT_EQ(g_lod_scale, 8.0f);
             EXPECT_FLOAT_EQ(g_lod_bias, 50.0f);
         }},
        {"model_detail=25", [] {
             EXPECT_FLOAT_EQ(g_lod_scale, 3.375f);
             EXPECT_FLOAT_EQ(g_lod_bias, 12.5f);
         }},
        {"model_detail=75", [] {
             EXPECT_FLOAT_EQ(g_lod_scale, 0.5f);
             EXPECT_FLOAT_EQ(g_lod_bias, 0.0f);
         }},
        {"model_texture_detail=7", [] { EXPECT_EQ(g_texture_detail, 3); }},
        {"roost_density=370", [] { EXPECT_EQ(g_roost_frequency, 370); }},
        {"roost_density=0", [] { EXPECT_EQ(g_roost_frequency, 0); }},
    };
    for (const SettingCase &c : cases) {
        SCOPED_TRACE(c.line);
        // The order matters: defaults, preset, the one line, then the derivation. If the preset
        // came after the line, roost_density=370 would be lost to the preset's 1000. If the
        // derivation came before it, the globals would not show the line at all.
        cfg_reset_defaults();
        cfg_apply_graphics_preset(0);
        cfg_parse_line(c.line);
        startup_derive_graphics_values();
        c.check();
    }
}

// The driver's abilities and the player's choices are combined here: an ability stays on only if
// both agree. The table switches off one choice at a time, to show that each affects its own flags
// and no others.
TEST(Startup, TheDriverSettingsTurnOffWhatThePlayerDoesNotWant)
{
    SavedGlobals saved;
    // The two texts are the player's choices, and the three numbers are the flags expected once
    // they are applied.
    struct Case {
        const char *mipmaps, *shaders;
        int generate_mipmap, shaders_enabled, vertex_shader;
    };
    const Case cases[] = {
        {"Yes", "Yes", 1, 1, 1},
        {"No", "Yes", 0, 1, 1},
        {"Yes", "No", 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mipmaps) + " " + c.shaders);
        cfg_reset_defaults();
        ui_set_choice_by_name(&g_cfg_ground_mipmaps, c.mipmaps);
        ui_set_choice_by_name(&g_cfg_use_shader, c.shaders);
        // Plays a driver that offers everything, so a 0 found afterwards comes from the player's
        // choice. It is set again for each row, because the row before may have cleared some of
        // the flags.
        g_has_generate_mipmap = g_shaders_enabled = g_has_vertex_shader = g_has_framebuffer_object = 1;
        // Also records what the driver offered in the g_cap values, which must be taken before a
        // choice clears the flags. SavedGlobals does not cover those values, so they stay set
        // after the test.
        startup_apply_driver_settings();
        EXPECT_EQ(g_has_generate_mipmap, c.generate_mipmap);
        EXPECT_EQ(g_shaders_enabled, c.shaders_enabled);
        // Declining shaders clears the vertex shader flag as well, as the third row shows, while
        // declining mipmaps leaves both shader flags alone.
        EXPECT_EQ(g_has_vertex_shader, c.vertex_shader);
        // The graphics pages see what the driver offered, not the choice.
        EXPECT_EQ(g_cap_shaders, 1);
        EXPECT_EQ(g_cap_framebuffer_object, 1);
    }
}

// The settings the world frame reads every frame.
TEST(Startup, TheViewSettingsReachTheWorldFrame)
{
    SavedGlobals saved;
    cfg_reset_defaults();
    const char *const lines[] = {"fov=90", "model_detail=30", "ghost_fade_distance=20", "hide_rider=Yes",
                                 "lens_flare=No", "billboard_optimize_lookahead=3", "first_person_height=0.5",
                                 "first_person_angle=12", "render_texture=Hardware/Copy"};
    for (const char *line : lines)
        cfg_parse_line(line);
    // The start-up derivation is not run here, so the view sync has to carry the parsed values
    // across, the ground method included. Its argument is the flat shading flag, off here.
    view_sync_settings(0);
    // A reference to the live global, not a copy, so the checks see what the world frame would
    // read.
    const RenderSettings &r = g_render_settings;
    EXPECT_FLOAT_EQ(r.fov, 90.0f);
    EXPECT_FLOAT_EQ(r.model_detail, 30.0f);
    EXPECT_FLOAT_EQ(r.ghost_fade_distance, 20.0f);
    EXPECT_TRUE(r.hide_rider);
    EXPECT_FALSE(r.lens_flare);
    EXPECT_EQ(r.billboard_lookahead, 3);
    EXPECT_FLOAT_EQ(r.first_person_height, 0.5f);
    EXPECT_FLOAT_EQ(r.first_person_angle, 12.0f);
    // A method chosen on the graphics page reaches the next track load.
    EXPECT_EQ(g_track_ground_method, TERRAIN_METHOD_HARDWARE_COPY);
}

// Saves no globals, because the volume is worked out from the arguments passed in and the test
// sets nothing.
TEST(Startup, TheVolumeSettingReachesTheEngineSound)
{
    struct Case {
        double volume;
        int paused, mode, menu_open, local;
        float expected;
    };
    // The setting runs from 0 to 10, so 4 gives 0.4. An open menu over another rider leaves a
    // quarter: 8 gives 0.8, and a quarter of that is 0.2. Pausing, editing or a menu over the own
    // rider gives silence even at 10.
    const Case cases[] = {
        {10, 0, VIEW_MODE_RIDER, 0, 1, 1.0f},
        {4, 0, VIEW_MODE_CHASE, 0, 0, 0.4f},
        {10, 1, VIEW_MODE_RIDER, 0, 1, 0.0f},    // paused
        {10, 0, VIEW_MODE_EDITOR, 0, 1, 0.0f},   // editing
        {10, 0, VIEW_MODE_RIDER, 1, 1, 0.0f},    // the menu over the own rider
        {8, 0, VIEW_MODE_RIDER, 1, 0, 0.2f},     // the menu over another rider
        {0, 0, VIEW_MODE_RIDER, 0, 1, 0.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(view_engine_volume(c.volume, c.paused, c.mode, c.menu_open, c.local), c.expected)
            << c.volume << " paused " << c.paused << " mode " << c.mode << " menu " << c.menu_open;
}

}  // namespace
