// Gate progress of each bike, the lap arithmetic, the live and final race
// order, the end of timed races and the cutting penalty.
#include "race/lap.h"

#include <ctime>

#include <ode/ode.h>

#include "files/vfs.h"
#include "platform/log.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/series.h"
#include "sim/physics.h"
#include "sim/bike.h"
#include "track/track.h"
#include "util/util.h"

// Turns front-wheel gate crossings into progress, lap times, standings and a results file.
// lap_step_progress tests one bike against a few gates around its progress, stores an accepted
// crossing in the bike's gate_ticks and moves gates_passed; laps and lap times are then derived
// from those two fields and the two gate counts F and P. After an accepted gate it calls
// race_update_results, which sorts the riders afresh into g_race_order. Once nobody is left to
// wait for, that function builds the penalised g_final_order and sets g_results_final, after which
// it returns at once. Code that divides by P relies on lap_track_has_timing having been checked
// first.
RaceOrderEntry g_race_order[RACE_MAX_SLOTS];
RaceOrderEntry g_final_order[RACE_MAX_SLOTS];
int32_t g_race_order_count;
int32_t g_results_final;

namespace {

// Also the filler for positions a rider jumped over. It is negative so that a crossing at tick 0
// remains distinct from a missed one.
constexpr int32_t kMissed = -1;
constexpr int32_t kTicksPerSecond = 128;
constexpr int32_t kDefaultReference = 60 * kTicksPerSecond;  // no rider to compare with
// The first offset accepted ends the search, so a missed gate behind is preferred to the next
// gate, and the next gate to skipping one or two. Offset -1 is the gate just taken, which the
// wheel may still be inside on the following ticks.
constexpr int kWindow[] = {-3, -2, 0, 1, 2};                 // -1 is never tried

int first_count() { return g_first_lap_gate_count; }
int lap_count() { return g_lap_gate_count; }

bool is_online() { return g_race_online != nullptr; }

// The local rider is left out of comparisons while it is not in the race
// (warm-up online).
bool skipped_in_warmup(int slot)
{
    return is_online() && g_race_online->race_slot == RACE_NO_SLOT &&
           g_race_control[slot] == RACE_CONTROL_LOCAL;
}

// Null for a slot out of range and for a slot without a bike.
Bike *order_bike(const RaceOrderEntry &e)
{
    return e.slot >= 0 && e.slot < RACE_MAX_SLOTS ? g_race_bikes[e.slot] : nullptr;
}

// Every position a..b (inclusive) has a crossing, and b is below the
// rider's progress.
bool stretch_passed(const Bike *b, int from, int to)
{
    if (to >= b->gates_passed)
        return false;
    // A negative start position means the race start, which has no crossing to look for.
    for (int n = from < 0 ? 0 : from; n <= to; n++)
        if (lap_gate_tick(b, n) == kMissed)
            return false;
    return true;
}

// Position -1 is the race start and counts as tick 0. race_cutting_penalty asks for it when the
// missed run begins at position 0, and its own `prev` starts at 0 to match.
int32_t tick_or_start(const Bike *b, int n) { return n < 0 ? 0 : lap_gate_tick(b, n); }

// A rider's time from position s to position j (s < F), -1 when unusable.
int32_t first_lap_time(const Bike *b, int s, int j)
{
    if (!stretch_passed(b, s, j))
        return -1;
    return lap_gate_tick(b, j) - tick_or_start(b, s);
}

// A rider's mean time over the stretch s..j mapped onto every normal lap.
int32_t lap_stretch_time(const Bike *b, int s, int j)
{
    const int f = first_count(), p = lap_count();
    // Folds s back into the first normal lap, so that the loop can step through the same stretch
    // lap by lap. With F = 5, P = 8 and s = 22 the base is 5 + 17 % 8 = 6, and the stretch is
    // tried from 6, 14, 22 and so on.
    const int base = f + (s - f) % p, len = j - s;
    int64_t sum = 0;
    int count = 0;
    for (int from = base; from + len < b->gates_passed; from += p) {
        // A lap with a missed gate in the stretch is left out. This also keeps the very cut being
        // judged out of its rider's own mean.
        if (!stretch_passed(b, from, from + len))
            continue;
        sum += lap_gate_tick(b, from + len) - lap_gate_tick(b, from);
        count++;
    }
    return count ? (int32_t)(sum / count) : -1;
}

// The field's time over the stretch from position s to position j (+1 s).
int32_t reference_time(int s, int j)
{
    int64_t sum = 0;
    int count = 0;
    for (int i = 0; i < g_race_order_count; i++) {
        const Bike *b = order_bike(g_race_order[i]);
        if (!b || skipped_in_warmup(g_race_order[i].slot))
            continue;
        // First-lap positions occur once, so riders are compared at exactly those positions. Later
        // ones repeat, so each rider contributes a mean over the laps and weighs the same however
        // many laps were ridden.
        const int32_t t = s < first_count() ? first_lap_time(b, s, j) : lap_stretch_time(b, s, j);
        if (t < 0)
            continue;
        sum += t;
        count++;
    }
    // Riders at 1000 and 1200 ticks give 1100, returned as 1228 with the extra second. With no
    // usable rider the result is 7680 + 128 = 7808.
    const int32_t r = count ? (int32_t)(sum / count) : kDefaultReference;
    return r + kTicksPerSecond;
}

RaceOrderEntry entry_of(int slot, const Bike *b)
{
    RaceOrderEntry e;
    e.slot = slot;
    e.gates = b->gates_passed;
    // Riders without a gate share tick 0, so the sort falls through to their slots.
    e.tick = b->gates_passed > 0 ? lap_gate_tick(b, b->gates_passed - 1) : 0;
    return e;
}

int build_order(RaceOrderEntry *out)
{
    // Packs the occupied slots to the front before sorting; `out` must have room for
    // RACE_MAX_SLOTS entries.
    int n = 0;
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        if (g_race_bikes[slot])
            out[n++] = entry_of(slot, g_race_bikes[slot]);
    util_heap_sort(out, n, (int)sizeof(RaceOrderEntry), race_compare_order);
    return n;
}

int completed_laps_of(int gates)
{
    if (!lap_track_has_timing() || gates < first_count())
        return 0;
    // With F = 5 and P = 8, 4 gates give 0 laps, 5 to 12 give 1 and 13 give 2.
    return (gates - first_count()) / lap_count() + 1;
}

// Half distance and the final lap of a race with a time limit.
void update_timed_race()
{
    if (g_race_time_limit <= 0 || g_race_order_count <= 0)
        return;
    // The order is sorted by now, so entry 0 is the leader and c is the leader's completed laps.
    const int c = completed_laps_of(g_race_order[0].gates);
    // Set once, at the first update from half the limit on, to the lap the leader is riding.
    if (g_race_half_lap == RACE_LAP_UNKNOWN && g_race_tick >= g_race_time_limit / 2)
        g_race_half_lap = c + 1;
    if (g_race_tick < g_race_time_limit)
        return;
    if (g_race_final_lap == RACE_LAP_UNKNOWN) {
        // The lap the leader is on when time runs out, plus the extra laps. With 6 laps done and
        // g_race_laps = 2, the final lap is 9.
        g_race_final_lap = c + g_race_laps + 1;
        return;
    }
    // The line that ends the lap the leader was on at the limit: in the example above, 9 - 2 = lap
    // 7. If a rider's stored tick there turns out to lie before the limit, the final lap moves on
    // by one. Each update makes at most one such step and the next update tests the new line.
    const int q = lap_line_position(g_race_final_lap - g_race_laps);
    for (int i = 0; i < g_race_order_count; i++) {
        const Bike *b = order_bike(g_race_order[i]);
        if (!b)
            continue;
        const int32_t t = lap_gate_tick(b, q);
        // t > 0 also rejects the -1 of riders who have not crossed that line.
        if (t > 0 && t < g_race_time_limit) {
            g_race_final_lap++;
            return;
        }
    }
}

bool everyone_done()
{
    // An empty order counts as done, which is why race_update_results checks n before looking at
    // the winner.
    for (int i = 0; i < g_race_order_count; i++) {
        const int slot = g_race_order[i].slot;
        const Bike *b = order_bike(g_race_order[i]);
        if (!b || b->finished)
            continue;
        // Offline there is no connection to lose, so one unfinished bike keeps the race open.
        if (!is_online())
            return false;
        const RaceOnline *o = g_race_online;
        if (g_race_control[slot] == RACE_CONTROL_LOCAL && o->race_slot == RACE_NO_SLOT)
            continue;
        // Without an update list the age comes out as 0, so the rider is waited for. A remote
        // rider silent for a second or more no longer holds up the results; the own slot is exempt
        // from that rule.
        const int32_t last = o->last_update ? o->last_update[slot] : g_race_tick;
        if (slot != o->own_slot && (g_race_tick - last) * g_tick_seconds >= 1.0)
            continue;
        return false;
    }
    return true;
}

// The lap (2..completed) with the best usable time, 0 when none.
int best_lap(const Bike *b)
{
    const int done = lap_completed_laps(b);
    if (done < 2)
        return 0;
    // Lap 1 is left out because it runs from the start through its own list of gates and does not
    // compare with the others.
    int best = 2;
    for (int l = 3; l <= done; l++) {
        // A time of 0 means unknown, and an unknown best gives way to whatever lap follows. If no
        // lap has a usable time the last completed one is returned, so callers still have to check
        // the time itself.
        const int32_t tb = lap_lap_ticks(b, best), tl = lap_lap_ticks(b, l);
        if (tb == 0)
            best = l;
        else if (tl != 0 && tl < tb)
            best = l;
    }
    return best;
}

// Whole laps of penalty cost a lap each; the rest is added to the time.
void apply_penalty(RaceOrderEntry *e, const Bike *b)
{
    int32_t penalty = race_cutting_penalty(b);
    const int best = best_lap(b);
    if (best >= 2) {
        const int32_t end = lap_gate_tick(b, lap_line_position(best));
        const int32_t begin = lap_gate_tick(b, lap_line_position(best - 1));
        const int32_t t = end - begin;
        // A best lap of no time (or one from a missing crossing) would strip
        // every lap.
        if (end != kMissed && begin != kMissed && t > 0) {
            // With a best lap of 1000 ticks, a penalty of 2300, F = 5, P = 8 and 21 gates, two
            // rounds leave 300 ticks and 5 gates, and the 300 go onto the tick. The gate test ends
            // the loop once no lap beyond the first is left to take.
            while (penalty > t && e->gates > first_count()) {
                penalty -= t;
                e->gates -= lap_count();
            }
        }
    }
    e->tick += penalty;
}

bool front_wheel_through(const Bike *b, const Checkpoint &c)
{
    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRONT_WHEEL]);
    const float x = (float)p[0] - c.x, z = (float)p[2] - c.z;
    // Inside the circle on the ground plane and level with or beyond its centre along (dx, dz);
    // height plays no part. For a centre at (10, 20), radius 5 and direction (1, 0), a wheel at
    // (12, 21) is through, while one at (8, 21) is inside but still short.
    return x * x + z * z <= c.radius * c.radius && x * c.dx + z * c.dz >= 0;
}

}  // namespace

// ---- the lap sequence ------------------------------------------------------------------------

int lap_track_has_timing()
{
    // These tests cover the pointers and the divisor P used by the position functions, which do
    // not check them again.
    return g_checkpoints && g_checkpoint_count > 0 && g_lap_gates && g_first_lap_gate_count > 0 &&
                   g_lap_gate_count > 0
               ? 1
               : 0;
}

int lap_entry_of(int n)
{
    if (n < first_count())
        return n < 0 ? 0 : n;
    // With F = 5 and P = 8, positions 5, 13 and 21 all map to entry 5, and position 12 maps to the
    // last entry, 12.
    return first_count() + (n - first_count()) % lap_count();
}

int lap_checkpoint_of(int n)
{
    int c = g_lap_gates[lap_entry_of(n)];
    // An entry at or above TRACK_NO_SEGMENT is a gate that ends no racing-line segment, stored as
    // its checkpoint index plus that constant.
    if (c >= TRACK_NO_SEGMENT)
        c -= TRACK_NO_SEGMENT;
    return c;
}

int lap_is_lap_line(int n)
{
    // n + 1 is the number of gates passed once n is taken. With F = 5 and P = 8 the lap lines are
    // 4, 12, 20 and so on.
    const int k = n + 1 - first_count();
    return lap_count() > 0 && k >= 0 && k % lap_count() == 0 ? 1 : 0;
}

int lap_line_position(int lap)
{
    return lap <= 0 ? 0 : first_count() - 1 + lap_count() * (lap - 1);
}

// ---- per bike -----------------------------------------------------------------------------------

int lap_get_progress(const Bike *bike) { return bike->gates_passed; }

int32_t lap_gate_tick(const Bike *bike, int n) { return (int32_t)bike_get_gate_tick(bike, n); }

void lap_set_gate_tick(Bike *bike, int n, int32_t tick)
{
    if (n < 0)
        return;
    if (n > LAP_MAX_POSITION) {
        log_printf("Gate position %d refused (beyond %d)\n", n, LAP_MAX_POSITION);
        return;
    }
    const int32_t missed = kMissed;
    // Storing position 7 in a list of 5 appends entries 5, 6 and 7 as missed and then overwrites
    // 7, so the gates skipped on the way read as missed.
    while (bike->gate_ticks.count <= n)
        if (!array_append(&bike->gate_ticks, &missed))
            return;
    *(int32_t *)array_get(&bike->gate_ticks, n) = tick;
}

void lap_set_progress(Bike *bike, int n)
{
    // Has to run before gates_passed is overwritten, since it compares with the old progress.
    if (n < bike->gates_passed)
        bike->finished = 0;
    // Crossings from n on are dropped, because lap_step_progress would otherwise take those gates
    // for already crossed.
    if (bike->gate_ticks.count > n)
        bike->gate_ticks.count = n < 0 ? 0 : n;
    bike->gates_passed = n;
    bike->rider_down = 0;
}

int lap_completed_laps(const Bike *bike) { return completed_laps_of(bike->gates_passed); }

int lap_get_gate_in_lap(const Bike *bike)
{
    if (!lap_track_has_timing())
        return 0;
    const int n = bike->gates_passed;
    if (n < first_count())
        return n;
    // Runs from 1 to P after the first lap. With F = 5 and P = 8, 5 gates give 1, 12 give 8 and 13
    // give 1 again.
    return (n - first_count()) % lap_count() + 1;
}

int32_t lap_lap_ticks(const Bike *bike, int n)
{
    if (!lap_track_has_timing())
        return 0;
    const int done = lap_completed_laps(bike);
    if (n < 0)
        n = done;
    if (n <= 0 || n > done)
        return 0;
    // Lap 1 has no lap line before it and is timed from the start tick. lap_line_position(0) would
    // give position 0, which is a gate and not the start.
    const int32_t begin = n == 1 ? g_race_start_tick : lap_gate_tick(bike, lap_line_position(n - 1));
    const int32_t end = lap_gate_tick(bike, lap_line_position(n));
    if (begin == kMissed || end == kMissed)
        return 0;
    return end - begin;
}

float lap_get_lap_time(const Bike *bike, int n)
{
    return (float)(lap_lap_ticks(bike, n) * g_tick_seconds);
}

int lap_segment_index(int n)
{
    if (!lap_track_has_timing() || n <= 0)
        return 0;
    const int f = first_count(), p = lap_count();
    int count = 0;
    if (n < f) {
        for (int i = 0; i < n; i++)
            count += g_lap_gates[i] < TRACK_NO_SEGMENT;
        return count;
    }
    // Whole laps are added by multiplication and only the lap in progress is walked. With F = 5, P
    // = 8, 4 first-lap segments and 6 per lap, n = 23 gives 4 + 2 * 6 = 16, plus whichever of
    // entries 5 and 6 end a segment.
    count = g_first_lap_segment_count + (n - f) / p * g_lap_segment_count;
    const int partial = (n - f) % p;
    for (int i = 0; i < partial; i++)
        count += g_lap_gates[f + i] < TRACK_NO_SEGMENT;
    return count;
}

void lap_step_progress(Bike *bike)
{
    if (!lap_track_has_timing() || bike->finished)
        return;
    // Runs on each tick that gets this far, not only at gates, because the auto pilot samples the
    // path between them.
    if (g_race_pieces.auto_pilot) {
        lines_note_incident(bike);
        const bool replayed = bike->slot >= 0 && bike->slot < RACE_MAX_SLOTS &&
                              g_race_control[bike->slot] == RACE_CONTROL_REMOTE;
        lines_sample(bike, replayed ? 1 : 0);
    }

    // Set once a position tried so far has no crossing. Only then may a gate behind the rider be
    // taken.
    bool gap = false;
    int accepted = -1, offset = 0;
    for (int i : kWindow) {
        const int g = bike->gates_passed + i;
        if (g < 0)
            continue;
        const bool crossed = lap_gate_tick(bike, g) != kMissed;
        if (!crossed)
            gap = true;
        const int c = lap_checkpoint_of(g);
        const bool through = c >= 0 && c < g_checkpoint_count && front_wheel_through(bike, g_checkpoints[c]);
        // With a lap line at 12 and progress 11, not being through 12 ends the test before 13 is
        // tried, so a lap cannot be completed by jumping over its line.
        if (!through) {
            // No gate beyond a lap line not yet passed can be taken.
            if (lap_is_lap_line(g) && !crossed)
                return;
            continue;
        }
        // With progress 10, positions 7 and 8 lie behind. If 7 was missed the rider may return for
        // it and progress drops to 8; if both were crossed, riding through them again changes
        // nothing.
        if (i < 0 && !gap)
            continue;
        accepted = g;
        offset = i;
        break;
    }
    if (accepted < 0)
        return;

    // An incident since the last gate spoils the segment in progress.
    if (bike->rider_down != 0 && g_race_pieces.auto_pilot)
        bike->line_buffer_invalid |= 1 << (lines_segment_index(bike->gates_passed) & 1);
    // Points at the gate itself while it is stored and reported to lines_gate_reached, and moves
    // past it afterwards.
    bike->gates_passed = accepted;
    lap_set_gate_tick(bike, accepted, g_race_tick);
    if (g_lap_gates[lap_entry_of(accepted)] < TRACK_NO_SEGMENT && g_race_pieces.auto_pilot)
        lines_gate_reached(bike, bike->gates_passed, offset);
    bike->gates_passed = accepted + 1;

    // A multiple of P means that the gate just taken was a lap line, the only place where a bike
    // can finish.
    const int into_laps = bike->gates_passed - first_count();
    if (into_laps >= 0 && into_laps % lap_count() == 0 && !bike->finished) {
        // g_race_order still dates from before this crossing. A lapped rider finishes at the next
        // line once the leader is past the final one; the leader's own finish is caught by the lap
        // count.
        const int last = lap_line_position(g_race_final_lap);
        const Bike *leader = g_race_order_count > 0 ? order_bike(g_race_order[0]) : nullptr;
        if ((leader && leader->gates_passed > last) ||
            lap_completed_laps(bike) >= g_race_final_lap) {
            bike->finished = 1;
            if (g_race_control[bike->slot] == RACE_CONTROL_AUTO && g_race_pieces.auto_pilot)
                ai_finish_slowdown(bike);
        }
    }
    // Comes after `finished` is set, so that the rider who ends the race is counted as done in
    // this same update.
    race_update_results();
    bike->rider_down = 0;
}

// ---- order and results ----------------------------------------------------------------------------

int race_compare_order(const void *a, const void *b)
{
    const auto *x = static_cast<const RaceOrderEntry *>(a);
    const auto *y = static_cast<const RaceOrderEntry *>(b);
    if (x->gates != y->gates)
        return x->gates > y->gates ? -1 : 1;
    if (x->tick != y->tick)
        return x->tick < y->tick ? -1 : 1;
    // Slots are unique, so no two entries compare equal and the result does not depend on how the
    // sort treats ties.
    if (x->slot != y->slot)
        return x->slot < y->slot ? -1 : 1;
    return 0;
}

int32_t race_cutting_penalty(const Bike *bike)
{
    if (!lap_track_has_timing())
        return 0;
    int32_t penalty = 0, prev = 0;
    int run = 0;
    for (int j = 0; j < bike->gates_passed; j++) {
        const int32_t t = lap_gate_tick(bike, j);
        if (t == kMissed) {
            run++;
            continue;
        }
        if (run > 0) {
            // The stretch runs from the last crossing before the gap to the one that closes it.
            // With position 4 at tick 1000, 5 and 6 missed and 7 at tick 1500, the rider took 500;
            // a field mean of 900 gives a reference of 1028 and a penalty of 528. Slower riders
            // owe nothing and get no credit.
            const int32_t r = reference_time(j - run - 1, j);
            if (t - prev < r)
                penalty += r - (t - prev);
            run = 0;
        }
        prev = t;
    }
    return penalty;
}

void race_update_results()
{
    if (g_results_final)
        return;
    g_race_order_count = build_order(g_race_order);
    // Needs the order just built, and may move the final lap.
    update_timed_race();
    if (!everyone_done())
        return;

    const int n = g_race_order_count;
    for (int i = 0; i < n; i++) {
        const Bike *b = order_bike(g_race_order[i]);
        // Penalties go into this copy only; the live order and the bikes keep their real gates and
        // ticks.
        g_final_order[i] = entry_of(g_race_order[i].slot, b);
        apply_penalty(&g_final_order[i], b);
    }
    util_heap_sort(g_final_order, n, (int)sizeof(RaceOrderEntry), race_compare_order);
    // The winner is judged after penalties. The writer reads g_final_order, so the sort has to
    // come first.
    if (n > 0 && order_bike(g_final_order[0])->finished)
        race_write_results((long)time(nullptr));
    g_results_final = 1;
    series_record_event_result();
}

namespace {

// Milliseconds of a tick count, through the float seconds the file shows.
int32_t milliseconds(int32_t ticks)
{
    const float seconds = (float)(ticks * g_tick_seconds);
    return (int32_t)(seconds * 1000);
}

void print_time(VfsFile *f, int32_t ms)
{
    // 83456 ms prints as 1:23.456.
    vfs_printf(f, "%3d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
}

// Takes a position, not a gate count: a lap line belongs to the lap it ends. With F = 5 and P = 8,
// positions 0 to 4 give 0 and 5 to 12 give 1.
int lap_of_position(int n) { return n < first_count() ? 0 : (n - first_count()) / lap_count() + 1; }

}  // namespace

int race_write_results(long date)
{
    VfsFile *f = vfs_save_begin("@results.txt");
    if (!f) {
        log_printf("Can't write @results.txt\n");
        return 0;
    }
    vfs_printf(f, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", g_race_time_limit * g_tick_seconds,
               g_race_laps, g_track_dir ? g_track_dir : "", date);
    vfs_printf(f, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time",
               "BLap", "Best Time");
    const bool timing = lap_track_has_timing() != 0;
    for (int i = 0; i < g_race_order_count; i++) {
        const RaceOrderEntry &e = g_final_order[i];
        const Bike *b = order_bike(e);
        if (!b || !b->finished)
            continue;
        // Laps and total time come from the entry and include the penalty, while the best lap is
        // read from the bike's own crossings.
        vfs_printf(f, "%4s | %12s | %4d | ", bike_get_number_text(b), bike_get_model_name(b),
                   timing ? completed_laps_of(e.gates) : 0);
        print_time(f, milliseconds(e.tick - g_race_start_tick));
        const int best = best_lap(b);
        vfs_printf(f, " | %4d | ", best);
        print_time(f, milliseconds(best ? lap_lap_ticks(b, best) : 0));
        vfs_puts(f, "\r\n");
    }
    // A second block per finisher, in the same order: the number of gates, then the time at each
    // one, with one text line per lap.
    for (int i = 0; i < g_race_order_count; i++) {
        const Bike *b = order_bike(g_final_order[i]);
        if (!b || !b->finished)
            continue;
        vfs_printf(f, "\r\n%d\r\n", b->gates_passed);
        for (int n = 0; n < b->gates_passed; n++) {
            const int32_t t = lap_gate_tick(b, n);
            if (t == kMissed)
                vfs_printf(f, "%8d", -1);
            else
                vfs_printf(f, "%8.3f", (double)(float)((t - g_race_start_tick) * g_tick_seconds));
            // `timing` is tested before lap_of_position, which divides by the lap count. Without
            // timing each gate ends its own line.
            const bool same_lap =
                n + 1 < b->gates_passed && timing && lap_of_position(n + 1) == lap_of_position(n);
            vfs_puts(f, same_lap ? " " : "\r\n");
        }
    }
    if (!vfs_save_commit(f)) {
        log_printf("Can't write @results.txt\n");
        return 0;
    }
    return 1;
}
