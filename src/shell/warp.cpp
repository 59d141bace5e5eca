/*
 * Restarts a finished race: tests the live leader, then shifts the caller's kinds in place, so the
 * shifts add up over races.
 */
#include "shell/warp.h"

#include "race/lap.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "sim/physics.h"

int warp_leader_finished()
{
    if (g_race_order_count <= 0)
        return 0;
    const int slot = g_race_order[0].slot;
    const Bike *leader = slot >= 0 && slot < RACE_MAX_SLOTS ? g_race_bikes[slot] : nullptr;
    return leader && lap_completed_laps(leader) >= g_race_final_lap;
}

void warp_rotate_kinds(int32_t kinds[])
{
    const int32_t last = kinds[RACE_MAX_SLOTS - 1];
    // Runs downward so each kind is copied before it is overwritten; upward would spread kinds[0]
    // everywhere.
    for (int i = RACE_MAX_SLOTS - 1; i > 0; i--)
        kinds[i] = kinds[i - 1];
    kinds[0] = last;
}

int warp_restart_finished_race(int32_t kinds[])
{
    if (!warp_leader_finished())
        return 0;
    warp_rotate_kinds(kinds);
    // Minutes become whole ticks, fraction dropped: 2 minutes at 1/128 s would give 15360.
    race_start(kinds, 0, g_cfg_record.index, (int32_t)(g_cfg_minutes.value * 60 / g_tick_seconds),
               (int32_t)g_cfg_laps.value, g_cfg_robot_skill.index);
    return 1;
}
