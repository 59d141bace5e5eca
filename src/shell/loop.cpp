/*
 * Turns wall time into fixed simulation steps. loop_clock_advance measures the time since the last
 * frame, adjusts it by the options and adds it to frame_clock; loop_clock_take_step then grants
 * ticks until step_clock has caught up. loop_clock_start must run first, since the first advance
 * measures from the wall time it stores.
 */
#include "shell/loop.h"

#include "platform/time.h"

#include <cmath>

volatile int g_quit_requested;
double g_frame_time_min = 1.0;
double g_frame_time_max;
int g_frame_time_histogram[LOOP_HISTOGRAM_BUCKETS];

static double wall_now(void *)
{
    return time_now_seconds();
}

static void wall_sleep(void *, double seconds)
{
    if (seconds <= 0)
        return;
    int32_t sec = (int32_t)seconds;
    int32_t usec = (int32_t)std::ceil((seconds - sec) * 1e6);
    time_sleep_for(sec, usec);
}

const LoopClockSource g_loop_wall_clock = {wall_now, wall_sleep, nullptr};

static float clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

void loop_clock_start(LoopClock *clock, const LoopClockSource *source)
{
    clock->step_clock = 0;
    clock->frame_clock = 0;
    clock->last_wall = source->now(source->ctx);
}

double loop_clock_advance(LoopClock *clock, const LoopClockSource *source,
                          const LoopClockOptions *options)
{
    double wall = source->now(source->ctx);
    double dt = wall - clock->last_wall;

    int bucket = 0;
    // Bucket n holds frames shorter than 2^n ticks, so 3 ticks land in bucket 2; the last bucket
    // takes the rest.
    while (bucket < LOOP_HISTOGRAM_BUCKETS - 1 && !(dt < std::ldexp(g_tick_seconds, bucket)))
        bucket++;
    g_frame_time_histogram[bucket]++;

    if (!options->online && options->lock_fps > 0) {
        double frame = 1.0 / options->lock_fps;
        if (frame > dt)
            source->sleep(source->ctx, frame - dt);
        wall = source->now(source->ctx);
        // The game advances by the nominal frame even when the real one took longer.
        dt = frame;
    } else if (!options->online && options->warp) {
        dt = 100 * g_tick_seconds;
    } else {
        // Repeated because a sleep may end early.
        while (dt < g_tick_seconds) {
            source->sleep(source->ctx, g_tick_seconds - dt);
            wall = source->now(source->ctx);
            dt = wall - clock->last_wall;
        }
        if (dt > LOOP_MAX_FRAME_SECONDS)
            dt = LOOP_MAX_FRAME_SECONDS;
    }

    if (dt < g_frame_time_min)
        g_frame_time_min = dt;
    if (dt > g_frame_time_max)
        g_frame_time_max = dt;

    if (options->online) {
        // Behind the target the clock runs faster, up to 4 times before the start and 1.125 after;
        // ahead it slows, and a lag of -0.5 gives 0.75.
        float lag = (float)((options->target_tick - options->race_tick - 1) * g_tick_seconds);
        if (lag >= 0 && options->race_tick < options->start_tick)
            dt *= 1 + 3 * clamp01(lag);
        else if (lag >= 0)
            dt *= 1 + 0.125f * clamp01(8 * lag);
        else
            dt *= 0.5f + 0.5f * clamp01(lag + 1);
    }

    clock->frame_clock += dt;
    g_game_clock += dt;
    clock->last_wall = wall;
    return dt;
}

int loop_clock_take_step(LoopClock *clock)
{
    // Call until it returns 0.
    if (!(clock->step_clock < clock->frame_clock))
        return 0;
    clock->step_clock += g_tick_seconds;
    return 1;
}
