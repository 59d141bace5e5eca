// The HUD's arithmetic and texts, free of OpenGL: what hud.cpp draws, for
// the module and its tests. Every text is built with a bounded formatter.
#pragma once

#include "shell/hud.h"

#include <cstddef>

constexpr double HUD_TICK_SECONDS = 0.0078125;
// The lapping line stays below this many characters.
constexpr int HUD_LAPPING_LINE_BYTES = 1024;
// Ticks of the viewed rider since the compared gate beyond which nobody is
// about to lap him (15 s).
constexpr int32_t HUD_LAPPING_WINDOW_TICKS = 1920;
constexpr int HUD_TEXT_BYTES = 96;
constexpr int HUD_RENDER_STATS = 7;
constexpr int HUD_RENDER_STAT_LINES = 6;

// printf into `out` of `size` bytes, always terminated and cut to fit; the
// length written. The format is the program's own.
int hud_format(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// ms = (int)(1000 t); minutes = ms div 60000; seconds = (ms div 1000) mod
// 60; tenths = (ms mod 1000) div 100; millis = ms mod 1000.
struct HudTime {
    int minutes, seconds, tenths, millis;
};
HudTime hud_split_time(double seconds);

// Index of `slot` in the live order, -1 when absent.
int hud_order_index(const HudRaceView *view, int slot);
// 0 below the first-lap gates (or without a lap), else (gates - F) div P + 1.
int hud_completed_laps(const HudRaceView *view, int gates);
// Tick of `slot` at gate n through the view's function; -1 unknown.
int32_t hud_gate_tick(const HudRaceView *view, int slot, int n);

// Pit-board gap of the viewed rider in seconds: to the rider just ahead, or
// the leader's lead over the second (positive); 0 without two riders or
// when a tick is missing.
float hud_pit_gap(const HudRaceView *view);
// Last and best lap of the viewed rider in seconds, 0 none. Lap 1, timed
// from the start, never counts.
float hud_last_lap(const HudRaceView *view);
// Best lap of `slot` and its number (0 none).
float hud_best_lap(const HudRaceView *view, int slot, int *lap);

// The texts of the pit board; empty strings are not drawn.
struct HudPitBoard {
    char number[HUD_NUMBER_BYTES];
    char place[HUD_TEXT_BYTES];  // "L%d P%d", "P%d" in time trial
    char gap[HUD_TEXT_BYTES];
    char last[HUD_TEXT_BYTES];
    char best[HUD_TEXT_BYTES];
};
void hud_pit_board(const HudRaceView *view, HudPitBoard *out);

// The warning line of the riders ahead who are about to lap the viewed
// rider: " %.5s (%.1f) " each (number, seconds behind on the track, at most
// 3 s). Length written (0: nobody).
int hud_lapping_line(const HudRaceView *view, char *out, size_t size);

// Race length of the title card: "%d minutes + %d laps", "%d minutes" or
// "%d laps".
void hud_race_length(const HudRaceView *view, char *out, size_t size);
// Title card alpha at the race clock: clamp(3 - seconds, 0, 1); 0 from 3 s.
float hud_title_alpha(const HudRaceView *view);

// One line of the results table.
struct HudResultRow {
    int slot;
    int highlighted;
    char position[16], number[16], laps[16], gap[24], best[24], best_lap[16];
};
struct HudResults {
    int shown;  // the table is drawn
    int final_results;
    int count;
    HudResultRow rows[HUD_SLOTS];
    char total[HUD_TEXT_BYTES];  // "Total Race Time: ..." with final results
    int penalty_count;
    char penalties[HUD_SLOTS][HUD_TEXT_BYTES];
};
// The table: shown once the leader has finished or the results are final;
// finished riders only until then, everybody after. `highlight`: the slot
// drawn white.
void hud_results(const HudRaceView *view, int highlight, HudResults *out);
// Ticks by which entry i of `entries` is behind the one above it (entry 0
// against entry 1); 0 when a tick is missing or it is not behind.
int32_t hud_order_gap_ticks(const HudRaceView *view, const HudOrderEntry *entries, int count, int i);

// (int)(1 / largest frame time); 0 while that time is not above 0.
int hud_fps_value(double max_frame_seconds);
// "Time - %d:%02d.%d " of max(race tick - start tick, 0).
void hud_race_time_line(const HudRaceView *view, char *out, size_t size);

// Render statistics: ground triangles, model triangles, model vertices,
// billboards, decals, texture changes, shader changes. Raises the maxima to
// the current values and writes the six lines.
void hud_render_stat_lines(const int current[HUD_RENDER_STATS], int maxima[HUD_RENDER_STATS],
                           char lines[HUD_RENDER_STAT_LINES][HUD_TEXT_BYTES]);
// Ring entry of the j-th newest console line (j = 1 the newest).
int hud_console_line_index(int next, int j);

// Needle angle clockwise from straight up: -135 at 0 rpm, 0 at 8000, +135
// at 16000.
float hud_needle_degrees(float rpm);
// Cell of gear g in the 3 x 3 shifter picture.
void hud_shifter_cell(int gear, int *column, int *row);
// Lean of the bike relative to the ground, radians (atan2(n.x, n.y)).
float hud_lean_angle(const float ground_normal[3]);
// The indicator's arc for lean a; 1 when it warns (|a| above 36 degrees).
int hud_lean_arc(float a, float *a0, float *a1);
// Segments of an arc: (int)(|a0 - a1| * 9.8676), 62 per full turn.
int hud_arc_segments(float a0, float a1);
// Map position of a point on the terrain: fraction of the map's side.
void hud_map_point(const HudRaceView *view, float x, float z, float *u, float *v);
// A point (ax, az) of the arrow's frame, in 1/256 of the map's side, turned
// so that the arrow's -z points along the bike's forward direction; offset
// in map units.
void hud_arrow_point(const HudRider *rider, float ax, float az, float *du, float *dv);
