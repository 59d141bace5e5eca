#include "platform/time.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

double g_game_clock;

static int64_t time_monotonic_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int64_t time_now_ms()
{
    return time_monotonic_ns() / 1000000;
}

void time_split_ms(int64_t ms, int32_t *sec, int32_t *usec)
{
    *sec = (int32_t)(ms / 1000);
    *usec = (int32_t)(ms % 1000) * 1000;
}

int time_now(int32_t *sec, int32_t *usec)
{
    time_split_ms(time_now_ms(), sec, usec);
    return 1;
}

double time_now_seconds()
{
    int32_t sec, usec;
    time_now(&sec, &usec);
    return sec + usec * 1e-6;
}

void time_sleep_for(int32_t sec, int32_t usec)
{
    int64_t duration_us = (int64_t)sec * 1000000 + usec;
    if (duration_us <= 0) {
        sched_yield();
        return;
    }
    // The target is measured on the millisecond clock that time_now reports:
    // sleeping to the first whole millisecond at or after it means no later
    // reading can show less than the duration, even though the reading at the
    // call was truncated.
    int64_t target_us = time_now_ms() * 1000 + duration_us;
    int64_t deadline_ns = (target_us + 999) / 1000 * 1000000;
    struct timespec target;
    target.tv_sec = (time_t)(deadline_ns / 1000000000);
    target.tv_nsec = (long)(deadline_ns % 1000000000);
    // Absolute sleep: interruptions resume toward the same deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}
