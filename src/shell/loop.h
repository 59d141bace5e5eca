// The frame loop's clock: frames grant simulated time by the wall time that
// passed, and the simulation consumes it in whole steps of 1/128 s.
#pragma once

#include "platform/time.h"  // g_game_clock, which the loop advances

#include <cstdint>

#include "sim/physics.h"  // g_tick_seconds

constexpr double LOOP_MAX_FRAME_SECONDS = 0.125;  // 16 steps at most per frame
constexpr int LOOP_HISTOGRAM_BUCKETS = 8;

// Per program: set to leave the frame loop and shut down (quit page, SIGTERM,
// SIGINT, window close). Written from signal handlers, so atomic-sized.
extern volatile int g_quit_requested;
// Frame-time statistics since the HUD overlay last reset them.
extern double g_frame_time_min;  // starts at 1.0 s
extern double g_frame_time_max;  // starts at 0
// Bucket b counts frames whose measured time was below 2^b ticks, 7 the rest.
extern int g_frame_time_histogram[LOOP_HISTOGRAM_BUCKETS];

// Where the clock reads wall time and sleeps; the game uses the platform
// clock, tests a fake one.
struct LoopClockSource {
    double (*now)(void *ctx);              // wall time in seconds
    void (*sleep)(void *ctx, double seconds);
    void *ctx;
};

// What shapes one frame's time grant.
struct LoopClockOptions {
    double lock_fps;      // > 0 offline: every frame grants exactly 1/lock_fps
    int warp;             // offline: every frame grants 100 steps
    int online;           // rate adjusted toward the server clock
    int32_t target_tick;  // online: the server's tick
    int32_t race_tick;    // online: our tick
    int32_t start_tick;   // online: the tick of the gate drop
};

// The loop's two clocks and the wall time of the previous advance.
struct LoopClock {
    double step_clock;   // simulated time consumed by steps
    double frame_clock;  // simulated time granted by frames
    double last_wall;    // wall time at the end of the previous advance
};

// Starts both clocks at 0 with the wall time now.
void loop_clock_start(LoopClock *clock, const LoopClockSource *source);

// Measures the frame's wall time (sleeping while less than one step has
// passed, unless lock-fps or warp decide), caps it at 0.125 s, updates the
// frame statistics, applies the online rate, then adds the result to the frame
// clock and g_game_clock. Returns the granted seconds.
double loop_clock_advance(LoopClock *clock, const LoopClockSource *source,
                          const LoopClockOptions *options);

// Takes one step from the granted time when a whole step is due: adds a tick
// to the step clock and returns 1; 0 when the steps have caught up.
int loop_clock_take_step(LoopClock *clock);

// The platform wall clock and sleep.
extern const LoopClockSource g_loop_wall_clock;
