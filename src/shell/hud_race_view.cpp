// The HUD's record of the race, filled from the race module's state.
#include "shell/hud.h"

#include "race/lap.h"
#include "race/race.h"
#include "race/series.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track/track.h"

#include <ode/ode.h>

#include <algorithm>
#include <cstring>

// Copies the race module's globals into one HudRaceView, so the drawing code never touches the
// race state itself. hud_fill_view settles the slot, clears the record, then copies the race-wide
// values, the rider slots and last the viewed bike's own readings. Gate ticks and lap times are
// not copied: the record carries two functions that look them up in the live bikes when called.
// The title is likewise a borrowed pointer, taken from the running series event or else from the
// track.
const char *hud_race_title()
{
    const int running = g_series_running, event = g_series_running_event;
    if (running >= 0 && running < (int)g_series.size()) {
        const SeriesRecord &s = g_series[(size_t)running];
        // An event without a title falls through to the track's name.
        if (event >= 0 && event < (int)s.events.size() && s.events[(size_t)event].title)
            return s.events[(size_t)event].title;
    }
    return g_track_long_name;
}

static const Bike *bike_of(int slot)
{
    // Gives NULL for a slot out of range as well as for an empty one, so callers test only the
    // pointer.
    return slot >= 0 && slot < RACE_MAX_SLOTS ? g_race_bikes[slot] : nullptr;
}

static int32_t gate_tick(const HudRaceView *, int slot, int n)
{
    const Bike *bike = bike_of(slot);
    return bike ? lap_gate_tick(bike, n) : -1;
}

static float lap_time(const HudRaceView *, int slot, int lap)
{
    const Bike *bike = bike_of(slot);
    return bike ? lap_get_lap_time(bike, lap) : 0.0f;
}

static void copy_order(HudOrderEntry *to, const RaceOrderEntry *from, int count)
{
    for (int i = 0; i < count; i++)
        to[i] = {from[i].slot, from[i].gates, from[i].tick};
}

int hud_fill_view(HudRaceView *view, int slot)
{
    // Resolved before the range check, because HUD_VIEWED_SLOT is -1 and would be rejected there.
    if (slot == HUD_VIEWED_SLOT)
        slot = g_view_slot;
    if (slot < 0 || slot >= RACE_MAX_SLOTS || !g_track_dir)
        return 0;
    // Slots without a bike are skipped below and rely on this for present = 0.
    memset(view, 0, sizeof *view);
    view->slot = slot;
    view->race_tick = g_race_tick;
    view->race_start_tick = g_race_start_tick;
    view->race_time_limit = g_race_time_limit;
    view->race_laps = g_race_laps;
    view->first_lap_gates = g_first_lap_gate_count;
    view->lap_gates = g_lap_gate_count;
    view->time_trial = g_time_trial;
    view->tt_last_lap = g_tt_last_lap;
    view->tt_best_lap = g_tt_best_lap;
    view->results_final = g_results_final;
    view->title = hud_race_title();
    view->order_count = std::clamp((int)g_race_order_count, 0, HUD_SLOTS);
    copy_order(view->order, g_race_order, view->order_count);
    copy_order(view->final_order, g_final_order, view->order_count);
    view->map_texture = g_map_texture;
    view->world_size = g_terrain ? g_terrain->world_size : 0.0f;
    // Set explicitly, since the zero left by the memset would name slot 0.
    view->own_slot = RACE_NO_SLOT;
    view->gate_tick = gate_tick;
    view->lap_time = lap_time;

    const Bike *leader = view->order_count > 0 ? bike_of(g_race_order[0].slot) : nullptr;
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        Bike *bike = g_race_bikes[s];
        HudRider &r = view->riders[s];
        if (!bike)
            continue;
        r.present = 1;
        r.finished = bike_check_finished(bike, leader, g_race_final_lap, g_first_lap_gate_count,
                                         g_lap_gate_count);
        r.gates = lap_get_progress(bike);
        // Gates count from 0: after 5 gates passed, the last one is gate 4.
        r.last_tick = r.gates > 0 ? lap_gate_tick(bike, r.gates - 1) : -1;
        const char *number = bike_get_number_text(bike);
        if (number) {
            strncpy(r.number, number, HUD_NUMBER_BYTES - 1);
            // strncpy adds no NUL when the text has 7 characters or more.
            r.number[HUD_NUMBER_BYTES - 1] = 0;
        }
        dBodyID frame = bike_get_frame_body(bike);
        const dReal *p = dBodyGetPosition(frame);
        const dReal *rot = dBodyGetRotation(frame);
        r.x = (float)p[0];
        r.z = (float)p[2];
        // ODE stores the rotation as rows of four, so elements 2 and 10 are the world x and z of
        // the body's z axis.
        r.axis_x = (float)rot[2];
        r.axis_z = (float)rot[10];
    }

    const Bike *own = g_race_bikes[slot];
    if (own) {
        view->rpm = bike_get_engine_rpm(own);
        view->gear = bike_get_gear(own);
        if (g_terrain) {
            dBodyID frame = bike_get_frame_body(own);
            const dReal *p = dBodyGetPosition(frame);
            float n[3];
            terrain_normal_at(g_terrain, (float)p[0], (float)p[2], n);
            // Rotates the world normal into the frame's axes; an upright bike on level ground gets
            // (0, 1, 0).
            dVector3 local;
            dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
            for (int k = 0; k < 3; k++)
                view->ground_normal[k] = (float)local[k];
        }
    }
    return 1;
}
