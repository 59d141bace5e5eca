// The wall clock: a monotonic millisecond timer split into seconds and
// microseconds. Only differences between readings are meaningful.
#pragma once

#include <cstdint>

// Current time: sec = ms / 1000, usec = (ms % 1000) * 1000 of a 64-bit
// monotonic millisecond clock (no wrap). Returns 1.
int time_now(int32_t *sec, int32_t *usec);

// Current time in seconds as a double (sec + usec * 1e-6).
double time_now_seconds();

// Returns once the given duration has passed since the call; never early.
// Negative durations return at once.
void time_sleep_for(int32_t sec, int32_t usec);
