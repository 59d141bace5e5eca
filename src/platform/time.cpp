#include "platform/time.h"

#include <cerrno>
#include <ctime>

static int64_t time_monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int time_now(int32_t *sec, int32_t *usec)
{
    int64_t ms = time_monotonic_ms();
    *sec = (int32_t)(ms / 1000);
    *usec = (int32_t)(ms % 1000) * 1000;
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
    int64_t total_ns = ((int64_t)sec * 1000000 + usec) * 1000;
    if (total_ns <= 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t deadline = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec + total_ns;
    struct timespec target;
    target.tv_sec = (time_t)(deadline / 1000000000);
    target.tv_nsec = (long)(deadline % 1000000000);
    // Absolute sleep: interruptions resume toward the same deadline, so the
    // call never returns early.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}
