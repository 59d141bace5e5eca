// The wall clock: a monotonic millisecond timer split into seconds and
// microseconds. Only differences between readings are meaningful.
#pragma once

#include <cstdint>

// Current time: sec = ms / 1000, usec = (ms % 1000) * 1000 of a 64-bit
// monotonic millisecond clock (no wrap). Returns 1.
int time_now(int32_t *sec, int32_t *usec);

// The same clock as one number of milliseconds.
int64_t time_now_ms();

// Splits a reading in milliseconds into seconds and microseconds the way
// time_now does.
void time_split_ms(int64_t ms, int32_t *sec, int32_t *usec);

// Current time in seconds as a double (sec + usec * 1e-6).
double time_now_seconds();

// Returns once the given duration has passed since the call, never early:
// a time_now reading taken after the return is at least the reading at the
// call plus the duration. A zero or negative duration only yields the
// processor once.
void time_sleep_for(int32_t sec, int32_t usec);

// Per program: seconds of game time, advanced by every frame of the main
// loop (shell/loop.h); read by the console expiry, the race's online code,
// the engine sound and the renderer.
extern double g_game_clock;
