// Fast-forward ("--warp"): a finished race starts again at once with the
// line-up moved one slot on, so that a warped run goes on racing.
#pragma once

#include <cstdint>

// 1 when the leader of the live race order has completed the race's final
// lap; 0 with an empty order or no bike in the leader's slot.
int warp_leader_finished();

// Moves the kind of slot i to slot (i + 1) mod 160.
void warp_rotate_kinds(int32_t kinds[]);

// `kinds`: the 160 slot kinds the running race was started with (kept by the
// caller across races). When its leader has finished: rotates them, starts a race with them
// (no demo; Record Demo, Minutes, Laps and Robot Skill of the settings) and
// returns 1; else 0.
int warp_restart_finished_race(int32_t kinds[]);
