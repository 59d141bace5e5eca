// Gates and laps: each bike's progress through the lap sequence of the
// track's timing gates, the per-tick crossing test, the lap arithmetic shared
// by the race, the HUD and the auto pilot, the live and final race order,
// the end of timed races, the cutting penalty and "@results.txt".
//
// Sequence position n (gates passed so far, from the start) maps to entry n
// of g_lap_gates while n < F (first-lap entries), else to entry
// F + (n - F) mod P. Position F - 1 + k P is a lap line: passing it
// completes lap k + 1. Without checkpoints there is no timing at all.
// Main thread only.
#pragma once

#include <cstdint>

#include "race/race.h"

struct Bike;

// Highest sequence position a crossing may be stored at. No race reaches it;
// positions from outside (the race server) beyond it are refused and logged.
constexpr int32_t LAP_MAX_POSITION = 1000000;

// ---- per race ---------------------------------------------------------------------------

// The live order (rebuilt at every gate crossing) and the final order (built
// once when every rider is done); g_race_order_count entries each.
extern RaceOrderEntry g_race_order[RACE_MAX_SLOTS];
extern RaceOrderEntry g_final_order[RACE_MAX_SLOTS];
extern int32_t g_race_order_count;
// 1 once the final order stands: no further updates. Cleared by race_start.
extern int32_t g_results_final;

// ---- the lap sequence ----------------------------------------------------------------------

// 1 when the loaded track has checkpoints and both lap lists.
int lap_track_has_timing();
// The entry of g_lap_gates at sequence position n (n >= 0).
int lap_entry_of(int n);
// The checkpoint index of position n (TRACK_NO_SEGMENT removed).
int lap_checkpoint_of(int n);
// 1 when position n is a lap line (n + 1 - F >= 0 and divisible by P).
int lap_is_lap_line(int n);
// Position completing lap `lap` (1 based): F - 1 + P (lap - 1); 0 for lap 0.
int lap_line_position(int lap);

// ---- per bike ------------------------------------------------------------------------------

// Gates passed.
int lap_get_progress(const Bike *bike);
// The crossing tick of position n, -1 when missed or outside the list.
int32_t lap_gate_tick(const Bike *bike, int n);
// Grows the crossing list with -1 entries until it holds position n, then
// stores `tick` there. n < 0 does nothing; n > LAP_MAX_POSITION is refused
// with a log line; a list that cannot grow leaves the crossing unstored.
void lap_set_gate_tick(Bike *bike, int n, int32_t tick);
// n below the current progress clears finished; the crossing list keeps at
// most n entries; gates passed = n; incident state 0.
void lap_set_progress(Bike *bike, int n);
// Completed laps: 0 without timing or below F, else (gates - F) div P + 1.
int lap_completed_laps(const Bike *bike);
// Gate within the lap: gates passed below F, else (gates - F) mod P + 1; 0
// without timing.
int lap_get_gate_in_lap(const Bike *bike);
// Seconds of lap n (1 based; n < 0: the last completed lap). 0 without
// timing, for a lap not completed, or when either end tick is missing.
float lap_get_lap_time(const Bike *bike, int n);
// Ticks of lap n as above (0 when unknown).
int32_t lap_lap_ticks(const Bike *bike, int n);
// The racing-line segment in progress after n gates: positions below n
// whose entry ends a segment.
int lap_segment_index(int n);

// The per-tick gate test of one bike: the window of offsets -3, -2, 0, +1,
// +2 around its progress, the lap-line block, acceptance, the finish, and
// the results update after an accepted gate.
void lap_step_progress(Bike *bike);

// ---- order and results ---------------------------------------------------------------------

// Sort callback on two RaceOrderEntry: more gates first, then the earlier
// last-gate tick, then the lower slot.
int race_compare_order(const void *a, const void *b);

// Rebuilds the live order, fixes the half and final lap of a timed race, and
// once every rider is done builds the final order (penalties applied),
// writes "@results.txt" when its winner finished, and sets g_results_final.
void race_update_results();

// Ticks of cutting penalty: for every run of missed positions, how much
// faster than the field's time over that stretch (plus 1 s) the rider was.
int32_t race_cutting_penalty(const Bike *bike);

// Writes "@results.txt" from the final order (through a temporary file and a
// replacing rename). `date`: the calendar time written in the header. 1
// written; 0 on failure, logged.
int race_write_results(long date);
