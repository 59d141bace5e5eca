// The HUD's arithmetic and texts.
#include "shell/hud_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The return value is the length really stored, so callers can append at out + n. vsnprintf
// reports the uncut length instead: a 10-character text in 8 bytes makes it return 10, and 7 is
// returned here.
int hud_format(char *out, size_t size, const char *fmt, ...)
{
    if (!out || size == 0)
        return 0;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(out, size, fmt, args);
    va_end(args);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return (size_t)n < size ? n : (int)size - 1;
}

// Truncates to whole milliseconds first and derives the other fields from that integer, so they
// agree with one another. 95.75 s becomes 95750 ms, giving 1 minute, 35 seconds, tenths 7 and
// millis 750. The negated range test also catches NaN, which would otherwise reach the cast to
// int.
HudTime hud_split_time(double seconds)
{
    HudTime t = {0, 0, 0, 0};
    double ms_d = 1000.0 * seconds;
    // Out-of-range times (a clock gone wild) show as 0 rather than overflow.
    if (!(ms_d > -2e9 && ms_d < 2e9))
        return t;
    int ms = (int)ms_d;
    t.minutes = ms / 60000;
    t.seconds = (ms / 1000) % 60;
    t.tenths = (ms % 1000) / 100;
    t.millis = ms % 1000;
    return t;
}

int hud_order_index(const HudRaceView *view, int slot)
{
    for (int i = 0; i < view->order_count && i < HUD_SLOTS; i++)
        if (view->order[i].slot == slot)
            return i;
    return -1;
}

// The first lap has its own gate count F, and later laps take P gates each. With F = 5 and P = 10,
// 4 gates give 0 laps, 5 to 14 give 1, and 15 gives 2. The lap_gates test also keeps the division
// from being by zero.
int hud_completed_laps(const HudRaceView *view, int gates)
{
    if (view->lap_gates <= 0 || gates < view->first_lap_gates)
        return 0;
    return (gates - view->first_lap_gates) / view->lap_gates + 1;
}

// The range checks let callers pass an order entry's slot unchecked, and n = -1 when one of two
// compared riders has no gate yet.
int32_t hud_gate_tick(const HudRaceView *view, int slot, int n)
{
    if (!view->gate_tick || n < 0 || slot < 0 || slot >= HUD_SLOTS)
        return -1;
    return view->gate_tick(view, slot, n);
}

static bool slot_ok(int slot)
{
    return slot >= 0 && slot < HUD_SLOTS;
}

float hud_pit_gap(const HudRaceView *view)
{
    const int count = std::min(view->order_count, HUD_SLOTS);
    const int p = hud_order_index(view, view->slot);
    if (count < 2 || p < 0)
        return 0.0f;
    const HudOrderEntry &own = view->order[p];
    // The leader has nobody ahead and is compared with the second rider. That makes the result
    // positive for a leader and negative for a follower, since the rider ahead has the smaller
    // tick.
    const HudOrderEntry &other = view->order[p == 0 ? 1 : p - 1];
    int32_t own_tick, other_tick;
    if (own.gates == other.gates) {
        own_tick = own.tick;
        other_tick = other.tick;
    } else {
        // With unequal gate counts the last ticks belong to different gates, so both riders are
        // timed at the last gate they share. Gates are numbered from 0: counts of 12 and 14
        // compare at gate 11.
        const int n = std::min(own.gates, other.gates) - 1;
        own_tick = hud_gate_tick(view, own.slot, n);
        other_tick = hud_gate_tick(view, other.slot, n);
    }
    // A tick of 0 counts as missing here, as does -1.
    if (own_tick <= 0 || other_tick <= 0)
        return 0.0f;
    // Own tick 1280 against 1216 for the rider ahead gives -64 ticks, or -0.5 s.
    return (float)((double)(other_tick - own_tick) * HUD_TICK_SECONDS);
}

static float lap_seconds(const HudRaceView *view, int slot, int lap)
{
    return view->lap_time ? view->lap_time(view, slot, lap) : 0.0f;
}

float hud_last_lap(const HudRaceView *view)
{
    if (view->time_trial)
        return (float)(view->tt_last_lap * HUD_TICK_SECONDS);
    if (!slot_ok(view->slot))
        return 0.0f;
    const int laps = hud_completed_laps(view, view->riders[view->slot].gates);
    // The number of completed laps is also the 1-based number of the latest completed lap, so it
    // serves directly as the lap to look up.
    return laps > 1 ? lap_seconds(view, view->slot, laps) : 0.0f;
}

// In time trial the stored best is returned whatever the slot, and the lap number stays 0.
float hud_best_lap(const HudRaceView *view, int slot, int *lap)
{
    *lap = 0;
    if (view->time_trial)
        return (float)(view->tt_best_lap * HUD_TICK_SECONDS);
    if (!slot_ok(slot))
        return 0.0f;
    const int laps = hud_completed_laps(view, view->riders[slot].gates);
    float best = 0.0f;
    for (int n = 2; n <= laps; n++) {
        float t = lap_seconds(view, slot, n);
        // A time of 0 means unknown and must not win as the smallest. The strict comparison keeps
        // the earlier lap when two are equal.
        if (t > 0.0f && (best == 0.0f || t < best)) {
            best = t;
            *lap = n;
        }
    }
    return best;
}

void hud_pit_board(const HudRaceView *view, HudPitBoard *out)
{
    // Clearing first leaves every text empty, so a bad slot gives a blank board and a missing last
    // or best lap leaves its line undrawn.
    memset(out, 0, sizeof *out);
    if (!slot_ok(view->slot))
        return;
    const HudRider &rider = view->riders[view->slot];
    hud_format(out->number, sizeof out->number, "%s", rider.number);
    const int position = hud_order_index(view, view->slot) + 1;
    // L is the lap being ridden, one more than the laps completed. A rider absent from the order
    // has index -1 and so shows as P0.
    if (view->time_trial)
        hud_format(out->place, sizeof out->place, "P%d", position);
    else
        hud_format(out->place, sizeof out->place, "L%d P%d", hud_completed_laps(view, rider.gates) + 1,
                   position);
    hud_format(out->gap, sizeof out->gap, "%+.1f ", hud_pit_gap(view));
    const float last = hud_last_lap(view);
    if (last > 0.0f) {
        HudTime t = hud_split_time(last);
        hud_format(out->last, sizeof out->last, "Last - %d:%02d.%d ", t.minutes, t.seconds, t.tenths);
    }
    int lap;
    const float best = hud_best_lap(view, view->slot, &lap);
    if (best > 0.0f) {
        HudTime t = hud_split_time(best);
        hud_format(out->best, sizeof out->best, "Best - %d:%02d.%d", t.minutes, t.seconds, t.tenths);
    }
}

int hud_lapping_line(const HudRaceView *view, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = 0;
    const int count = std::min(view->order_count, HUD_SLOTS);
    const int p = hud_order_index(view, view->slot);
    const int32_t lap = view->lap_gates;
    // Only riders placed ahead can lap the viewed one, so the leader gets no line.
    if (count < 2 || p <= 0 || lap <= 0)
        return 0;
    const HudOrderEntry &own = view->order[p];
    const int32_t g = own.gates;
    if (g < view->first_lap_gates)
        return 0;
    const size_t limit = std::min(size, (size_t)HUD_LAPPING_LINE_BYTES);
    size_t length = 0;
    for (int k = 0; k < p; k++) {
        const HudOrderEntry &other = view->order[k];
        const int32_t big = other.gates;
        if (big <= g)
            continue;
        // The latest gate at the same place of the lap that the viewed rider
        // has passed.
        const int32_t i = big - ((big - g - 1) / lap) * lap - lap - 1;
        // With lap = 10 and g = 23, a rider at 33 gates gives i = 22, the viewed rider's latest
        // gate, exactly one lap earlier. At 34 gates the matching gate 23 is not yet passed, so
        // another lap is taken off and i = 13. A negative i comes back as -1 and is skipped below.
        const int32_t t = hud_gate_tick(view, view->slot, i);
        if (t < 0 || other.tick < t)
            continue;
        if (own.tick - t > HUD_LAPPING_WINDOW_TICKS)
            continue;
        // This is how far the other rider trails on the track, although he is ahead in the order.
        // If the viewed rider passed the place at tick 1000 and the other at 1256, d is 2.0 s.
        const double d = (double)(other.tick - t) * HUD_TICK_SECONDS;
        if (d > 3.0 || d <= 0.0)
            continue;
        const char *number = slot_ok(other.slot) ? view->riders[other.slot].number : "";
        char part[64];
        const int n = hud_format(part, sizeof part, " %.5s (%.1f) ", number, d);
        // An entry that would not leave room for the NUL is dropped whole rather than cut, and a
        // shorter one later in the order may still fit.
        if (length + (size_t)n >= limit)
            continue;
        // The extra byte copies the NUL, so the line is terminated after each entry.
        memcpy(out + length, part, (size_t)n + 1);
        length += (size_t)n;
    }
    return (int)length;
}

void hud_race_length(const HudRaceView *view, char *out, size_t size)
{
    if (view->race_time_limit > 0) {
        // Adding 0.5 rounds to the nearest minute: 115200 ticks are 900 s, shown as 15 minutes.
        const int minutes = (int)(view->race_time_limit * HUD_TICK_SECONDS / 60.0 + 0.5);
        if (view->race_laps > 0)
            hud_format(out, size, "%d minutes + %d laps", minutes, view->race_laps);
        else
            hud_format(out, size, "%d minutes", minutes);
    } else {
        hud_format(out, size, "%d laps", view->race_laps);
    }
}

float hud_title_alpha(const HudRaceView *view)
{
    // The card is opaque for the first 2 s and then fades over one second: tick 320 is 2.5 s and
    // gives alpha 0.5.
    const double t = view->race_tick * HUD_TICK_SECONDS;
    return (float)std::clamp(3.0 - t, 0.0, 1.0);
}

// Compares at the last shared gate as hud_pit_gap does, but over whichever order is passed in, and
// without a sign. Own tick 1300 against 1236 above gives 64, while an entry that is not behind
// gives 0.
int32_t hud_order_gap_ticks(const HudRaceView *view, const HudOrderEntry *entries, int count, int i)
{
    if (count < 2 || i < 0 || i >= count)
        return 0;
    const HudOrderEntry &own = entries[i];
    const HudOrderEntry &above = entries[i == 0 ? 1 : i - 1];
    int32_t own_tick, above_tick;
    if (own.gates == above.gates) {
        own_tick = own.tick;
        above_tick = above.tick;
    } else {
        const int n = std::min(own.gates, above.gates) - 1;
        own_tick = hud_gate_tick(view, own.slot, n);
        above_tick = hud_gate_tick(view, above.slot, n);
    }
    if (own_tick < 0 || above_tick < 0)
        return 0;
    return own_tick > above_tick ? own_tick - above_tick : 0;
}

void hud_results(const HudRaceView *view, int highlight, HudResults *out)
{
    out->shown = 0;
    out->count = 0;
    out->penalty_count = 0;
    out->total[0] = 0;
    const int count = std::min(view->order_count, HUD_SLOTS);
    out->final_results = view->results_final != 0;
    if (count <= 0)
        return;
    const int leader = view->order[0].slot;
    if (!out->final_results && !(slot_ok(leader) && view->riders[leader].finished))
        return;
    out->shown = 1;
    // Both orders are read with order_count as their length, so final_order must be filled to the
    // same count.
    const HudOrderEntry *entries = out->final_results ? view->final_order : view->order;
    for (int i = 0; i < count; i++) {
        const HudOrderEntry &e = entries[i];
        if (!slot_ok(e.slot))
            continue;
        const HudRider &rider = view->riders[e.slot];
        if (!out->final_results && !rider.finished)
            continue;
        HudResultRow &row = out->rows[out->count++];
        row.slot = e.slot;
        row.highlighted = e.slot == highlight;
        // The position is the place in the whole order, not the row number, so skipping an
        // unfinished rider leaves a gap in the numbering.
        hud_format(row.position, sizeof row.position, "%d", i + 1);
        hud_format(row.number, sizeof row.number, "%3s", rider.number);
        hud_format(row.laps, sizeof row.laps, "L%d", hud_completed_laps(view, e.gates));
        hud_format(row.gap, sizeof row.gap, "%7.3f",
                   hud_order_gap_ticks(view, entries, count, i) * HUD_TICK_SECONDS);
        int lap;
        HudTime t = hud_split_time(hud_best_lap(view, e.slot, &lap));
        hud_format(row.best, sizeof row.best, "%d:%02d.%03d", t.minutes, t.seconds, t.millis);
        hud_format(row.best_lap, sizeof row.best_lap, "(%d)", lap);
    }
    if (!out->final_results)
        return;
    // The total runs from the race start to the winner's tick in the final order.
    HudTime total = hud_split_time((entries[0].tick - view->race_start_tick) * HUD_TICK_SECONDS);
    hud_format(out->total, sizeof out->total, "Total Race Time: %d:%02d.%03d", total.minutes, total.seconds,
               total.millis);
    for (int i = 0; i < count; i++) {
        const HudOrderEntry &e = entries[i];
        if (!slot_ok(e.slot))
            continue;
        const HudRider &rider = view->riders[e.slot];
        // A penalty shows as a final tick later than the rider's own last gate. With last_tick
        // 12800 and a final tick of 13440, the difference of 640 ticks prints as 5.00 seconds.
        if (rider.last_tick < 0 || rider.last_tick >= e.tick)
            continue;
        char *line = out->penalties[out->penalty_count++];
        int n = hud_format(line, HUD_TEXT_BYTES, "%3s penalized ", rider.number);
        // Laps are lost when the final order credits fewer gates than the rider passed. The pieces
        // are appended at n, each limited to the space left.
        const int lost = hud_completed_laps(view, rider.gates) - hud_completed_laps(view, e.gates);
        if (lost > 0)
            n += hud_format(line + n, HUD_TEXT_BYTES - n, "%d %s ", lost, lost == 1 ? "lap" : "laps");
        hud_format(line + n, HUD_TEXT_BYTES - n, "%.2f seconds for cutting track",
                   (e.tick - rider.last_tick) * HUD_TICK_SECONDS);
    }
}

// Uses the longest frame, so the figure is the worst rate of the period: 0.016 s gives 62. The cap
// keeps a tiny time from overflowing the int.
int hud_fps_value(double max_frame_seconds)
{
    if (!(max_frame_seconds > 0.0))
        return 0;
    const double fps = 1.0 / max_frame_seconds;
    return fps < 1e9 ? (int)fps : 1000000000;
}

void hud_race_time_line(const HudRaceView *view, char *out, size_t size)
{
    const int32_t ticks = std::max(view->race_tick - view->race_start_tick, 0);
    HudTime t = hud_split_time(ticks * HUD_TICK_SECONDS);
    hud_format(out, size, "Time - %d:%02d.%d ", t.minutes, t.seconds, t.tenths);
}

void hud_render_stat_lines(const int current[HUD_RENDER_STATS], int maxima[HUD_RENDER_STATS],
                           char lines[HUD_RENDER_STAT_LINES][HUD_TEXT_BYTES])
{
    for (int i = 0; i < HUD_RENDER_STATS; i++)
        maxima[i] = std::max(maxima[i], current[i]);
    // Model vertices (index 2) keep a maximum but have no line.
    static const char *const kFormats[HUD_RENDER_STAT_LINES] = {
        "Ground polygons - %d max=%d", "Model polygons - %d max=%d",  "Billboards - %d max=%d",
        "Decals - %d max=%d",          "Texture Changes - %d max=%d", "Shader Changes - %d max=%d",
    };
    // Maps each line to its statistic and must stay in step with kFormats.
    static const int kIndex[HUD_RENDER_STAT_LINES] = {0, 1, 3, 4, 5, 6};
    for (int i = 0; i < HUD_RENDER_STAT_LINES; i++) {
        const int k = kIndex[i];
        // Each format is one of the constants above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        hud_format(lines[i], HUD_TEXT_BYTES, kFormats[i], current[k], maxima[k]);
#pragma GCC diagnostic pop
    }
}

int hud_console_line_index(int next, int j)
{
    // In C++ the remainder of a negative number is negative, hence the second step: next = 0 and j
    // = 1 give -1, then 999.
    return ((next - j) % 1000 + 1000) % 1000;
}

float hud_needle_degrees(float rpm)
{
    // The result is not clamped, so above 16000 rpm the needle goes past +135.
    return (4.6875e-5f * rpm - 0.375f) * 360.0f;
}

void hud_shifter_cell(int gear, int *column, int *row)
{
    // Gears fill the picture row by row: gear 4 is column 1, row 1. A negative gear uses the first
    // cell, and gear 9 wraps back to row 0.
    const int g = gear < 0 ? 0 : gear;
    *column = g % 3;
    *row = (g / 3) % 3;
}

float hud_lean_angle(const float n[3])
{
    return std::atan2(n[0], n[1]);
}

// The arc starts at one horizontal side and opens upward by |a|, with a0 never below a1. A lean of
// -0.5 runs from 1.5708 to 1.0708 and does not warn.
int hud_lean_arc(float a, float *a0, float *a1)
{
    const float half_pi = 1.5707963f;
    if (a >= 0.0f) {
        *a0 = a - half_pi;
        *a1 = -half_pi;
    } else {
        *a0 = half_pi;
        *a1 = a + half_pi;
    }
    return std::fabs(a) > 0.6283185f ? 1 : 0;
}

int hud_arc_segments(float a0, float a1)
{
    const float k = std::fabs(a0 - a1) * 9.8676f;
    // A quarter turn gives 15 segments, and a very small angle gives 0. The cap keeps the cast in
    // range.
    return k < 1e6f ? (int)k : 1000000;
}

void hud_map_point(const HudRaceView *view, float x, float z, float *u, float *v)
{
    // Without a terrain size every point maps to 0, 0 instead of dividing by zero.
    const float k = view->world_size > 0.0f ? 1.0f / view->world_size : 0.0f;
    *u = x * k;
    *v = z * k;
}

void hud_arrow_point(const HudRider *rider, float ax, float az, float *du, float *dv)
{
    float zx = rider->axis_x, zz = rider->axis_z;
    const float len = std::sqrt(zx * zx + zz * zz);
    // When the frame's z axis is almost vertical, its ground part is too short to normalise, and
    // the arrow falls back to the map's z direction.
    if (len > 1e-6f) {
        zx /= len;
        zz /= len;
    } else {
        zx = 0.0f;
        zz = 1.0f;
    }
    // x axis = y x z: at right angles to z in the ground plane.
    const float xx = zz, xz = -zx;
    *du = (ax * xx + az * zx) / 256.0f;
    *dv = (ax * xz + az * zz) / 256.0f;
}
