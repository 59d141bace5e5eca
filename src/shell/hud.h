// The race HUD over the 3D view: tachometer with gear, pit board, lapping
// line, online name, lean indicator, track map with every rider and the
// title card; and the overlay drawn in every view mode: results, penalties,
// frame rate, race time, ping, render statistics and the console lines.
//
// The HUD reads the race through one record, HudRaceView, filled once per
// call by the race side (hud_fill_view); the drawing and its arithmetic take
// only that record, so they are tested with a record made by hand. Drawing
// needs a current context and the projection of the frame; main thread.
#pragma once

#include <cstdint>

constexpr int HUD_SLOTS = 160;
// Bytes kept of a number-plate text, with its NUL.
constexpr int HUD_NUMBER_BYTES = 8;
// Asks hud_fill_view for the slot the race is viewing.
constexpr int HUD_VIEWED_SLOT = -1;

// {slot, gates passed, tick of the last gate}: one entry of a race order.
struct HudOrderEntry {
    int32_t slot;
    int32_t gates;
    int32_t tick;
};

// What the HUD knows of one rider slot.
struct HudRider {
    int present;                    // the slot has a bike
    int finished;                   // the rider has finished
    int32_t gates;                  // gates passed
    int32_t last_tick;              // tick of its own last gate, -1 none
    char number[HUD_NUMBER_BYTES];  // number-plate text, cut to fit
    float x, z;                     // frame position on the ground, feet
    float axis_x, axis_z;           // the frame's z axis (backward) on the ground
    const char *online_name;        // name of an online rider, NULL none
};

struct HudRaceView;
// Tick at which `slot` passed gate n, -1 when missed or unknown.
typedef int32_t (*HudGateTickFn)(const HudRaceView *view, int slot, int n);
// Seconds of lap n (1 based) of `slot`, 0 when not known.
typedef float (*HudLapTimeFn)(const HudRaceView *view, int slot, int lap);

struct HudRaceView {
    int slot;                      // viewed slot, 0..159
    // The viewed bike (when riders[slot].present).
    float rpm;
    int gear;                      // 0 = first
    float ground_normal[3];        // ground normal under the bike in the frame's axes
    // The race, times in ticks of 1/128 s.
    int32_t race_tick, race_start_tick, race_time_limit, race_laps;
    int32_t first_lap_gates, lap_gates;  // F and P of the lap sequence
    int time_trial;
    int32_t tt_last_lap, tt_best_lap;    // 0 none
    int results_final;
    const char *title;             // series event title or the track's name, NULL none
    int order_count;
    HudOrderEntry order[HUD_SLOTS];        // live order
    HudOrderEntry final_order[HUD_SLOTS];  // when results_final
    HudRider riders[HUD_SLOTS];
    // The map: texture id 0 = none; the terrain's side in feet.
    int map_texture;
    float world_size;
    // Online: connected, own slot, ping and clock offset in ms.
    int online;
    int own_slot;
    int ping_ms, offset_ms;
    HudGateTickFn gate_tick;       // NULL: no crossing known
    HudLapTimeFn lap_time;         // NULL: no lap time known
    const void *user;              // for the two functions
};

// RGBA of floats.
struct HudColour {
    float r, g, b, a;
};

// ---- per program --------------------------------------------------------------------

// The HUD textures, loaded at start-up ("!@tach.png", "!@shifter.png",
// "!@pitboard.png"); 0 = none (the part is drawn without its picture).
extern int g_tex_tach;
extern int g_tex_shifter;
extern int g_tex_pitboard;

// Where the HUD gets the race: fills `view` for `slot` (HUD_VIEWED_SLOT: the
// slot the race views) and returns 1, or 0 when there is no race to show.
// NULL until the race side registers hud_fill_view at start-up.
extern int (*g_hud_fill_view)(HudRaceView *view, int slot);

// The title card's title: the title of the running series event while a
// series event is raced, else the track's display name (NULL none).
const char *hud_race_title();

// The race side's filling function (src/shell/hud_race_view.cpp, built with
// the race module).
int hud_fill_view(HudRaceView *view, int slot);

// ---- drawing -------------------------------------------------------------------------

// The race HUD for `slot`: nothing without a race (g_hud_fill_view NULL or
// returning 0).
void hud_draw_race(int slot);
// The overlay; `slot` is highlighted in the results. Without a race only the
// frame rate, render statistics and console lines. Its text lines start
// right of the table and of the view's left panel (g_ui_panel_width). Resets
// the frame-time statistics and the panel width.
void hud_draw_overlay(int slot);

// The same from a filled record (view may be NULL for the overlay).
void hud_draw_race_view(const HudRaceView *view);
void hud_draw_overlay_view(const HudRaceView *view);

// The lean indicator from the ground normal in the bike frame's axes.
void hud_draw_lean_indicator(const float ground_normal[3]);
// A ring sector from angle a0 to a1 (radians, 0 up, clockwise positive)
// between the two radii, shaded from the inner to the outer colour.
void hud_draw_arc(float a0, float a1, float inner_radius, float outer_radius, const HudColour &inner,
                  const HudColour &outer);

// A line of text centred across the view, `lines_down` lines of 1/30 of the
// view height below the top, white with shadow ("Paused", the warm-up note).
void hud_draw_banner(float lines_down, const char *text);

// Clears the maxima of the render statistics (console "renderstats").
void hud_reset_render_stats();
