// Program entry: start-up in its fixed order, the frame loop, and shutdown in
// its fixed order.
#include "data_identity.h"
#include "editor/editor.h"
#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/ground.h"
#include "gfx/camera.h"
#include "gfx/model.h"
#include "gfx/render.h"
#include "gfx/shader.h"
#include "gfx/render.h"
#include "gfx/tex.h"
#include "gfx/text.h"
#include "files/home.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/time.h"
#include "platform/window.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race/lap.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "race/series.h"
#include "shell/args.h"
#include "settings/cfg.h"
#include "shell/console.h"
#include "shell/controls.h"
#include "track/discover.h"
#include "shell/hud.h"
#include "shell/loop.h"
#include "shell/record.h"
#include "shell/screen.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "shell/warp.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/roost.h"
#include "sound/sound.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/menu.h"
#include "util/util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

static LoopClock s_clock;
static LoopClockOptions s_clock_options;

static ArgsValues s_args;
static ControlState s_controls;
static ControlLoop s_loop;
static ControlHooks s_hooks;
static AxisHandle *s_cursor_x, *s_cursor_y;
// The slot kinds of the running race: a warped run restarts it rotated.
static int32_t s_lineup[RACE_MAX_SLOTS];
// The Screenshot key asks during a step; the frame after it is saved.
static int s_screenshot_pending;
// Tries of 1/16 s each for the new window to become visible (about 10 s).
constexpr int WINDOW_VISIBLE_TRIES = 162;

static void shutdown_game()
{
    mp_disconnect_now();
    race_shutdown();
    array_release(&g_camera_keyframes);
    physics_contact_group_destroy();
    editor_free();
    track_unload();
    physics_world_destroy();
    collide_objects_free();
    menu_end_capture();
    input_close_axis(s_cursor_x);
    input_close_axis(s_cursor_y);
    s_cursor_x = s_cursor_y = nullptr;
    cfg_close_binding_axes();
    if (g_audio_device)
        audio_close(g_audio_device);
    g_audio_device = nullptr;
    record_audio_close();
    win_close_gl(g_window);
    sound_free_tables();
    cfg_write_config();
    discover_free();
    log_printf(nullptr);
    net_cleanup();
    time_sleep_for(1, 0);
}

// The out-of-memory exit's steps: audio first, then the window, so that the
// message box has the screen to itself.
static void out_of_memory_steps()
{
    if (g_audio_device)
        audio_close(g_audio_device);
    if (g_window)
        win_close_gl(g_window);
    win_message_box("Error", "Out of virtual memory");
}

static void dispatch_event(int code, int pressed)
{
    if (code == EVENT_CLOSE) {
        g_quit_requested = 1;
        return;
    }
    controls_dispatch(&s_controls, &s_loop, &s_hooks, g_window, code, pressed);
}

// One step of the simulation: the input events that happened before the step
// ends, then (as those subsystems arrive) the race tick.
static void run_step()
{
    double deadline = s_clock.last_wall - (s_clock.frame_clock - s_clock.step_clock);
    int32_t sec = (int32_t)deadline;
    int32_t usec = (int32_t)((deadline - sec) * 1e6);
    bool take_all = deadline >= s_clock.last_wall;
    int code, pressed;
    controls_begin_step(&s_controls, &s_loop);
    while (take_all ? input_next_event(g_window, &code, &pressed)
                    : input_next_event_before(g_window, &code, &pressed, sec, usec))
        dispatch_event(code, pressed);
    controls_end_step(&s_controls);
    // Nothing moves behind an offline menu over the own rider; over a robot
    // or a replay the race goes on.
    const bool viewed_local = g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS &&
                              g_race_control[g_view_slot] == RACE_CONTROL_LOCAL;
    if (g_menu_page >= 0 && viewed_local && !g_mp_server_name)
        return;
    // The race does not run while editing offline.
    if (s_loop.view_mode == VIEW_MODE_EDITOR) {
        editor_update_frame();
        if (!g_mp_server_name)
            return;
    }
    // The channels ride the own bike, or steer the camera over another rider.
    if (g_menu_page < 0 && s_loop.view_mode != VIEW_MODE_TITLE && g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS) {
        if (viewed_local && g_race_bikes[g_view_slot])
            controls_apply_to_bike(&s_controls, g_race_bikes[g_view_slot], g_time_trial, &s_hooks);
        else if (!viewed_local)
            view_camera_step(s_loop.view_mode, s_controls.channels, g_tick_seconds, s_loop.paused);
    }
    if (g_mp_server_name)
        s_loop.paused = 0;
    mp_client_tick();
    if (!g_track_dir)
        s_loop.view_mode = VIEW_MODE_TITLE;
    const bool clock_ok = g_mp_socket < 0 || g_mp_target_tick >= 1;
    if (!s_loop.paused && s_loop.view_mode != VIEW_MODE_TITLE && g_track_dir && clock_ok) {
        race_tick();
        if (g_audio_device && record_audio_active())
            record_audio_block(audio_render_block(g_audio_device));
    }
}

// Waits for the first frame of the new window: NULL when it never becomes
// visible.
static FrameInfo *wait_for_window()
{
    for (int i = 0; i < WINDOW_VISIBLE_TRIES; i++) {
        FrameInfo *frame = win_begin_frame(g_window);
        if (frame)
            return frame;
        time_sleep_for(0, 62500);
    }
    return nullptr;
}

static void hook_view_cycle() { s_loop.view_mode = view_cycle(s_loop.view_mode, s_args.editor); }
static void hook_screenshot() { s_screenshot_pending = 1; }

// The view modes, cameras, screenshots, the editor, the Step key, demo
// seeking and the time-trial reset through the dispatch's hooks.
static void install_view_hooks()
{
    s_hooks.view_cycle = hook_view_cycle;
    s_hooks.save_screenshot = hook_screenshot;
    s_hooks.view_bike = view_step_bike;
    array_create(&g_camera_keyframes, (int)sizeof(CameraKeyframe));
    g_view_hooks.draw_title = screen_draw_loading;
    g_view_hooks.draw_race_hud = hud_draw_race;
    g_view_hooks.draw_editor = editor_draw_frame;
    s_hooks.editor_handle_input = editor_handle_input;
    s_hooks.after_menu_key = [] { s_loop.view_mode = view_apply_rules(s_loop.view_mode); };
    s_hooks.race_tick = race_tick;
    s_hooks.demo_seek = demo_seek;
    s_hooks.time_trial_reset = race_time_trial_reset;
}

// Inside the first frame: the driver's capabilities, the shader programs and
// the drawing state.
static void start_graphics()
{
    glcaps_probe();
    glcaps_log_strings();
    startup_apply_driver_settings();
    if (g_shaders_enabled && g_has_vertex_shader && !shader_build_programs()) {
        g_shaders_enabled = 0;
        g_has_vertex_shader = 0;
    }
    glcaps_init_state(s_args.flat_shading);
    text_load_fonts();
    g_tex_tach = tex_load("!@tach.png");
    g_tex_shifter = tex_load("!@shifter.png");
    g_tex_pitboard = tex_load("!@pitboard.png");
    g_tex_title = tex_load("!@title.ppm");
    // The scenery takes its textures and models from the caches.
    g_track_loaders.texture = tex_load;
    g_track_loaders.model = model_get;
    g_track_loaders.fog = ground_apply_fog;
}

// The first race: a demo named on the command line is played on its track;
// a track named there gets one auto-pilot rider in a race of laps that does
// not end; otherwise there is none (the title screen and the menu). The demo
// named belongs to this race only; "--accurate-skip" to every demo played.
static void start_first_race()
{
    constexpr int32_t kLaps = 1000;
    int32_t kinds[RACE_MAX_SLOTS] = {};
    bool demo = false;
    const char *track = s_args.track_dir;
    g_demo_accurate_skip = s_args.accurate_skip;
    if (s_args.demo_file) {
        g_demo_file_arg = str_pool_intern(s_args.demo_file);
        if (demo_playback_open()) {
            demo = true;
            track = g_demo_track;
            demo_playback_close();
        }
    }
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        g_race_control[slot] = RACE_CONTROL_REMOTE;
    g_race_order_count = 0;
    if (!demo)
        kinds[0] = RACE_KIND_ROBOT;
    if (!track) {
        g_demo_file_arg = nullptr;
        return;
    }
    for (int i = 0; i < g_track_count; i++)
        if (strcmp(g_track_dirs[i], track) == 0)
            g_track_choice.index = i;
    g_track_dir = nullptr;
    std::copy(kinds, kinds + RACE_MAX_SLOTS, s_lineup);
    race_start(kinds, demo ? 1 : 0, 0, 0, kLaps, (int)g_cfg_robot_skill.index);
    g_demo_file_arg = nullptr;
}

// The menus' race starts, remembering the line-up for a warped restart.
static int start_race_from_menu(const int32_t *kinds, int play_demo, int record, int32_t time_limit,
                                int32_t laps, int skill)
{
    if (kinds)
        std::copy(kinds, kinds + RACE_MAX_SLOTS, s_lineup);
    return race_start(kinds, play_demo, record, time_limit, laps, skill);
}

// What the command line asked to race and cannot be raced, said on standard
// error and in the log before the game goes on without it (the demo is not
// played; an unknown track gives the track chosen in the settings).
static void report_first_race_problems()
{
    auto say = [](const char *what, const char *name, const char *problem) {
        char shown[VFS_NAME_MAX * 4 + 1];
        vfs_escape_name(name, shown, sizeof shown);
        fprintf(stderr, "Can't %s '%s': %s\n", what, shown, problem);
        log_printf("Can't %s '%s': %s\n", what, shown, problem);
    };
    if (s_args.demo_file) {
        g_demo_file_arg = str_pool_intern(s_args.demo_file);
        if (!demo_playback_open())
            say("play the demo", s_args.demo_file, demo_playback_problem());
        else if (const char *problem = discover_track_problem(g_demo_track))
            say("play the demo", s_args.demo_file,
                (std::string("its track '") + g_demo_track + "': " + problem).c_str());
        demo_playback_close();
    }
    if (s_args.track_dir && !s_args.demo_file)
        if (const char *problem = discover_track_problem(s_args.track_dir))
            say("race on the track", s_args.track_dir, problem);
}

// The engine voices of every rider with a bike: silent while paused or in
// the editor, a quarter over another rider behind the menu, none behind it
// over the own rider.
static void mix_engine_sound()
{
    if (!g_audio_device)
        return;
    const bool local = g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS &&
                       g_race_control[g_view_slot] == RACE_CONTROL_LOCAL;
    const float volume =
        view_engine_volume(g_cfg_volume.value, s_loop.paused, s_loop.view_mode, g_menu_page >= 0, local);
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        if (g_race_bikes[slot] && g_engine_voices[slot].sound)
            sound_synthesize_engine(g_race_bikes[slot], &g_engine_voices[slot], slot, volume);
}

static void draw_frame()
{
    FrameInfo *frame = win_begin_frame(g_window);
    if (!frame)
        return;
    if (g_video_mode_index == 1) {
        g_cfg_xres = frame->width;
        g_cfg_yres = frame->height;
    }
    render_set_projection(frame->width, frame->height, (float)g_cfg_fov.value);
    view_sync_settings(s_args.flat_shading);
    // The world clears what it covers; the title and the editor start clean.
    if (s_loop.view_mode == VIEW_MODE_TITLE || s_loop.view_mode == VIEW_MODE_EDITOR || !g_track_dir)
        glcaps_clear_frame();
    view_draw(s_loop.view_mode, s_args.show_hud);
    if (s_screenshot_pending) {
        s_screenshot_pending = 0;
        render_save_screenshot();
    }
    if (s_args.show_hud)
        hud_draw_overlay(HUD_VIEWED_SLOT);
    if (s_args.record_video && record_video_active() && !s_loop.paused && s_loop.view_mode != VIEW_MODE_TITLE)
        record_video_frame(frame->width, frame->height);
    if (s_loop.paused && s_args.show_pause)
        hud_draw_banner(1, "Paused");
    if (g_mp_socket >= 0 && g_mp_race_slot == MP_SLOT_NONE && g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS
        && g_race_control[g_view_slot] == RACE_CONTROL_LOCAL)
        hud_draw_banner(28, "Warmup mode - collisions disabled");
    menu_draw_page();
    if (s_args.glfinish)
        glFinish();
    if (!win_end_frame(g_window))
        g_quit_requested = 1;
}

static void run_frame()
{
    s_loop.view_mode = view_apply_rules(s_loop.view_mode);
    draw_frame();
    if (g_quit_requested)
        return;
    mix_engine_sound();
    if (g_audio_device)
        audio_update(g_audio_device);
    s_clock_options.online = g_mp_socket >= 0;
    s_clock_options.target_tick = g_mp_target_tick;
    s_clock_options.race_tick = g_race_tick;
    s_clock_options.start_tick = g_race_start_tick;
    loop_clock_advance(&s_clock, &g_loop_wall_clock, &s_clock_options);
    const int mouse_x = input_read_axis(s_cursor_x), mouse_y = input_read_axis(s_cursor_y);
    const bool moved = mouse_x != g_mouse_x || mouse_y != g_mouse_y;
    g_mouse_x = mouse_x;
    g_mouse_y = mouse_y;
    if (g_menu_page >= 0 && !s_loop.mouse_left_held)
        menu_hover_item();
    else if (g_menu_page >= 0 && moved)
        menu_handle_key(UI_CODE_DRAG);
    g_menu_page_changed = 0;
    while (loop_clock_take_step(&s_clock))
        run_step();
    if (s_args.warp && g_track_dir && g_mp_socket < 0)
        warp_restart_finished_race(s_lineup);
    ground_update_step(g_terrain);
    con_update_visible();
}

// What the multiplayer client reads of the settings and the menus.
static const char *choice_file(const GrowArray &files, const UiChoice &choice)
{
    const char *f = choice.index >= 0 && choice.index < files.count
                        ? ((const char *const *)files.items)[choice.index] : nullptr;
    return f ? f : "";
}

static const char *chosen_bike_model()
{
    const int b = (int)g_cfg_bike.index;
    return b >= 0 && b < BIKE_MODEL_COUNT ? g_bike_models[b]->name : "";
}

static int mp_local_description(MpRiderDescription *out)
{
    out->bike_model = chosen_bike_model();
    out->gear_texture = choice_file(g_rider_texture_files, g_cfg_rider_texture);
    out->bike_texture = choice_file(g_bike_texture_files, g_cfg_bike_texture);
    out->wheel_texture = choice_file(g_wheel_texture_files, g_cfg_wheel_texture);
    out->helmet_texture = choice_file(g_head_texture_files, g_cfg_head_texture);
    out->number = g_cfg_number.text ? g_cfg_number.text : "";
    out->name = g_cfg_name.text ? g_cfg_name.text : "";
    return 1;
}

// The player's own bike offline: the "Bike", "Number" and livery settings;
// an empty livery entry is the model's default (NULL to the bike).
static int local_rider_look(RaceRiderLook *out)
{
    auto texture = [](const GrowArray &files, const UiChoice &choice) -> const char * {
        const char *f = choice_file(files, choice);
        return *f ? f : nullptr;
    };
    out->bike = chosen_bike_model();
    out->number = g_cfg_number.text ? g_cfg_number.text : "";
    out->rider_texture = texture(g_rider_texture_files, g_cfg_rider_texture);
    out->helmet_texture = texture(g_head_texture_files, g_cfg_head_texture);
    out->bike_texture = texture(g_bike_texture_files, g_cfg_bike_texture);
    out->wheels_texture = texture(g_wheel_texture_files, g_cfg_wheel_texture);
    return 1;
}

static bool in_files(const GrowArray &files, const char *file)
{
    for (int i = 0; i < files.count; i++) {
        const char *f = ((const char *const *)files.items)[i];
        if (f && strcmp(f, file) == 0)
            return true;
    }
    return false;
}

static int mp_livery_known(int kind, const char *bike_model, const char *file)
{
    if (kind == MP_LIVERY_GEAR)
        return in_files(g_rider_texture_files, file);
    if (kind == MP_LIVERY_HELMET)
        return in_files(g_head_texture_files, file);
    if (kind == MP_LIVERY_WHEEL)
        return in_files(g_wheel_texture_files, file);
    static GrowArray files, names;
    for (int b = 0; bike_model && b < BIKE_MODEL_COUNT; b++)
        if (strcmp(g_bike_models[b]->name, bike_model) == 0) {
            cfg_list_texture_variants(&files, &names, cfg_bike_texture_prefix(b));
            return in_files(files, file);
        }
    return 0;
}

static void install_mp_client()
{
    g_mp_client_hooks.local_description = mp_local_description;
    g_mp_client_hooks.livery_known = mp_livery_known;
    g_mp_client_hooks.record_demo = [] { return (int)(g_cfg_record.index == 1); };
    g_mp_client_hooks.arcade_setting = [] { return (int)(g_cfg_arcade.index == 1); };
    g_mp_client_hooks.menu_page = [] { return g_menu_page; };
    mp_connect(s_args.server_name);
    g_mp_password = mp_server_password(s_args.password);
}

// The Track setting selects the folder from "--track", else the default
// folder of the settings.
static void select_track_choice()
{
    g_track_choice.options = (const char *const *)g_track_names;
    g_track_choice.option_count = g_track_count;
    const char *folder = s_args.track_dir ? s_args.track_dir : g_default_track_dir;
    for (int i = 0; folder && i < g_track_count; i++)
        if (strcmp(g_track_dirs[i], folder) == 0) {
            ui_set_choice_by_name(&g_track_choice, g_track_names[i]);
            break;
        }
}

static TovaWindow *open_window()
{
    g_video_mode_index = g_cfg_video_mode.index;
    unsigned depth = (unsigned)s_args.colour_depth;
    if (g_video_mode_index == 1)
        return win_open_gl("Vantaro", g_cfg_xres, g_cfg_yres, depth, 0, 16, 0, 0);
    const CfgModeSize &size = g_cfg_video_mode_sizes[g_video_mode_index];
    return win_open_gl("Vantaro", size.width, size.height, depth | WIN_OPEN_FULLSCREEN, 0, 16, 0, 0);
}

static void open_audio()
{
    if (s_args.record_audio) {
        record_audio_open(s_args.record_audio);
        g_audio_device = audio_open_readback(g_window, RECORD_AUDIO_RATE, RECORD_SAMPLES_PER_STEP);
    } else if (!s_args.nosound) {
        g_audio_device = audio_open(g_window);
    }
}

int main(int argc, char **argv)
{
    g_mem_exit_hook = out_of_memory_steps;
    g_console_clock = &g_game_clock;
    mem_install_new_handler();
    proc_install_quit_handlers(&g_quit_requested);
    cfg_reset_defaults();
    args_defaults(&s_args);
    controls_init(&s_controls);

    // Standard output carries the binary video stream; on this platform
    // streams are binary already.

    g_data_identity_hex = VANTARO_DATA_IDENTITY;
    if (!vfs_startup_find_data()) {
        win_message_box("Problem starting Vantaro", "Can't find game data\n");
        return 1;
    }

    con_clear();
    cfg_build_video_modes();

    cpu_detect_mmx();
    if (!g_cpu_has_mmx)
        log_printf("This CPU does not have MMX!\n");

    cfg_derive_stability((int)g_cfg_stability.value);
    cfg_apply_graphics_preset(0);
    cfg_build_texture_lists();
    cfg_read_config();
    startup_derive_graphics_values();

    int status = args_scan(&s_args, argc, argv, stderr);
    if (s_args.open_home)
        home_open_folder();
    if (status >= 0)
        return status;
    if (s_args.server_name)
        s_args.track_dir = nullptr;
    startup_apply_options(&s_args);
    startup_clock_options(&s_args, &s_clock_options);
    install_mp_client();

    if (discover_tracks(g_debug_level) == 0) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    discover_demos(g_debug_level);
    series_load_all();
    select_track_choice();
    report_first_race_problems();
    s_hooks.menu_handle_key = menu_handle_key;
    g_menu_hooks.race_start = start_race_from_menu;
    g_menu_hooks.request_quit = [] { g_quit_requested = 1; };
    menu_install_hooks();

    g_window = open_window();
    if (!g_window) {
        fprintf(stderr, "Can't open the game window (%s)\n", log_last_error());
        return 1;
    }
    open_audio();

    if (!wait_for_window()) {
        fprintf(stderr, "The game window never became visible\n");
        log_printf("The game window never became visible\n");
        shutdown_game();
        return 1;
    }
    start_graphics();
    if (!win_end_frame(g_window)) {
        shutdown_game();
        return 0;
    }

    s_cursor_x = input_open_axis(g_window, "cursor-x");
    s_cursor_y = input_open_axis(g_window, "cursor-y");
    cfg_resolve_bindings(g_window);
    controls_resolve_menu_keys(g_window);

    install_view_hooks();
    // The console line takes the keys of its page, edits with the toolkit's
    // text field and is what the console page draws.
    s_hooks.console_key = [](int code) { con_handle_key(code, 1); };
    g_console_text_input = ui_handle_text_input;
    g_menu_hooks.console_field = &g_console_field;
    g_menu_hooks.console_scroll = &g_console_scroll;
    physics_world_create();
    collide_objects_create();
    // The dither of the ground tint follows the race tick.
    ground_set_tick_source(&g_race_tick);
    startup_install_race_pieces();
    g_race_hooks.loading_screen = screen_show_loading;
    g_race_hooks.local_rider_look = local_rider_look;
    g_hud_fill_view = hud_fill_view;
    start_first_race();

    if (s_args.record_video)
        record_video_start(stdout);
    g_camera_text_stream = record_text_stream;
    s_loop.server_named = s_args.server_name != nullptr;
    g_menu_page = s_args.server_name ? -1 : 0;
    s_loop.menu_page_seen = g_menu_page;

    loop_clock_start(&s_clock, &g_loop_wall_clock);
    while (!g_quit_requested)
        run_frame();

    shutdown_game();
    return 0;
}
