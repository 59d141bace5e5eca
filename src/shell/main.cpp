// Program entry: start-up in its fixed order, the frame loop, and shutdown in
// its fixed order.
#include "data_identity.h"
#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "gfx/tex.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/time.h"
#include "platform/window.h"
#include "race/ai.h"
#include "race/race.h"
#include "shell/discover.h"
#include "shell/loop.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/track.h"
#include "util/net.h"
#include "util/util.h"

#include <cstdio>

static LoopClock s_clock;
static LoopClockOptions s_clock_options;

// The window until the settings and the command line give its size.
static int s_window_width = 640;
static int s_window_height = 480;
static int s_colour_depth = 16;
// Tries of 1/16 s each for the new window to become visible (about 10 s).
constexpr int WINDOW_VISIBLE_TRIES = 162;

static void shutdown_game()
{
    race_shutdown();
    physics_contact_group_destroy();
    track_unload();
    physics_world_destroy();
    collide_objects_free();
    if (g_audio_device)
        audio_close(g_audio_device);
    win_close_gl(g_window);
    discover_free();
    log_printf(nullptr);
    net_cleanup();
    time_sleep_for(1, 0);
}

static void dispatch_event(int code, int pressed)
{
    (void)pressed;
    if (code == EVENT_CLOSE)
        g_quit_requested = 1;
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
    while (take_all ? input_next_event(g_window, &code, &pressed)
                    : input_next_event_before(g_window, &code, &pressed, sec, usec))
        dispatch_event(code, pressed);
    if (g_track_dir)
        race_tick();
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

// Inside the first frame: the driver's capabilities, the shader programs and
// the drawing state.
static void start_graphics()
{
    glcaps_probe();
    glcaps_log_strings();
    if (g_shaders_enabled && g_has_vertex_shader && !shader_build_programs()) {
        g_shaders_enabled = 0;
        g_has_vertex_shader = 0;
    }
    glcaps_init_state(0);
    // The scenery takes its textures and models from the caches.
    g_track_loaders.texture = tex_load;
    g_track_loaders.model = model_get;
}

// One auto-pilot rider on the chosen track, a race of laps that does not end.
static void start_first_race()
{
    constexpr int32_t kLaps = 1000;
    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        g_race_control[slot] = RACE_CONTROL_REMOTE;
    kinds[0] = RACE_KIND_ROBOT;
    g_track_dir = nullptr;
    ai_install_race_hooks();
    race_start(kinds, 0, 0, 0, kLaps, 0);
}

static void draw_frame()
{
    FrameInfo *frame = win_begin_frame(g_window);
    if (!frame)
        return;
    glcaps_clear_frame();
    if (!win_end_frame(g_window))
        g_quit_requested = 1;
}

static void run_frame()
{
    draw_frame();
    if (g_quit_requested)
        return;
    if (g_audio_device)
        audio_update(g_audio_device);
    loop_clock_advance(&s_clock, &g_loop_wall_clock, &s_clock_options);
    while (loop_clock_take_step(&s_clock))
        run_step();
    con_update_visible();
}

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    mem_install_new_handler();
    proc_install_quit_handlers(&g_quit_requested);

    // Standard output carries the binary video stream; on this platform
    // streams are binary already.

    g_data_identity_hex = VANTARO_DATA_IDENTITY;
    if (!vfs_startup_find_data()) {
        win_message_box("Problem starting Vantaro", "Can't find game data\n");
        return 1;
    }

    con_clear();

    cpu_detect_mmx();
    if (!g_cpu_has_mmx)
        log_printf("This CPU does not have MMX!\n");

    if (discover_tracks(0) == 0) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    discover_demos(0);

    g_window = win_open_gl("Vantaro", s_window_width, s_window_height, (unsigned)s_colour_depth, 0, 16, 0, 0);
    if (!g_window) {
        fprintf(stderr, "Can't open the game window (%s)\n", log_last_error());
        return 1;
    }
    g_audio_device = audio_open(g_window);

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

    physics_world_create();
    collide_objects_create();
    start_first_race();

    loop_clock_start(&s_clock, &g_loop_wall_clock);
    while (!g_quit_requested)
        run_frame();

    shutdown_game();
    return 0;
}
