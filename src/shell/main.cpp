// Program entry: start-up in its fixed order, the frame loop, and shutdown in
// its fixed order.
#include "data_identity.h"
#include "files/vfs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/time.h"
#include "platform/window.h"
#include "shell/loop.h"
#include "util/util.h"

static LoopClock s_clock;
static LoopClockOptions s_clock_options;

static void shutdown_game()
{
    log_printf(nullptr);
    time_sleep_for(1, 0);
}

// One step of the simulation: input dispatch and the race tick join here as
// those subsystems arrive.
static void run_step()
{
}

static void run_frame()
{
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

    loop_clock_start(&s_clock, &g_loop_wall_clock);
    while (!g_quit_requested)
        run_frame();

    shutdown_game();
    return 0;
}
