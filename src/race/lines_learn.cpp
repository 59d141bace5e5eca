// Racing lines: sampling riders, learning new candidates at segment ends and
// grading the lines auto-pilot riders drove.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "race/ai.h"
#include "race/lap.h"
#include "race/race.h"
#include "race/lines.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "util/util.h"

// Learns racing lines from personality 0 riders and scores the lines that other riders drive.
// Sampling fills two buffers per bike, picked by the parity of the segment index, so the line of
// the segment before survives while the current one is recorded. A line is timed over its own
// segment and the next one, so both learning and grading at a segment end s deal with segment s -
// 1. Incidents and leaving the line count failures through chosen_ids, a ring of four candidate
// ids per bike. Sampling must go on in step with gates_passed, because the gate handler empties
// the buffer that the next segment will use.
static constexpr float kTick = 1.0f / 128.0f;

void lines_clear_buffers(Bike *bike)
{
    bike->line_buffers[0].count = 0;
    bike->line_buffers[1].count = 0;
    bike->line_buffer_invalid = 0;
}

// A wheel of a bike that is not collided here counts as touching when the
// bottom of its tyre is within a tenth of a foot of the ground.
static bool wheel_near_ground(const BikeWheel &w)
{
    if (!w.body || !g_terrain || !g_terrain->heights)
        return false;
    const dReal *p = dBodyGetPosition(w.body);
    const float ground = terrain_height_at(g_terrain, (float)p[0], (float)p[2]);
    return (float)p[1] - w.rim_radius - w.tube_radius - ground < 0.1f;
}

void lines_sample(Bike *bike, int replayed)
{
    // Sampling follows the race tick, not the segment start: every 32 ticks is a quarter second,
    // so at 60 ft/s the points lie 15 ft apart.
    if (bike->personality != 0 || bike->finished || g_race_tick % LINES_SAMPLE_TICKS != 0)
        return;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    if (!frame)
        return;
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    LineSample s;
    s.x = (float)p[0];
    s.y = (float)p[1];
    s.z = (float)p[2];
    s.speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    bool ground;
    if (replayed)
        ground = wheel_near_ground(bike->front_wheel) || wheel_near_ground(bike->rear_wheel);
    else
        ground = bike->front_wheel.depth > 0 || bike->rear_wheel.depth > 0;
    if (!ground)
        s.speed = -s.speed;
    // A standstill in the air still carries the airborne mark. Since -0.0 compares equal to 0,
    // readers must test the sign bit rather than speed < 0.
    if (s.speed == 0.0f && !ground)
        s.speed = -0.0f;
    s.lean = body_lean_angle(frame);
    const int k = lines_segment_index(bike->gates_passed);
    GrowArray &buf = bike->line_buffers[k & 1];
    // A longer line would be a file the reader refuses.
    if (buf.count >= LINES_MAX_SAMPLES) {
        // The flag stays set until this buffer is emptied, so learn cancels the segment instead of
        // storing a truncated line.
        bike->line_buffer_invalid |= 1 << (k & 1);
        return;
    }
    array_append(&buf, &s);
}

// Looks a candidate up by id rather than slot: when a line is evicted during a run, its slot gets
// a new id, and the old id finds nothing instead of crediting the newcomer. Id 0 means no line was
// chosen.
static LineCandidate *find_id(int segment, int id)
{
    LineCandidate *seg = lines_segment(segment);
    if (!seg || id == 0)
        return nullptr;
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
        if (seg[i].id == id && seg[i].sample_count > 0)
            return &seg[i];
    return nullptr;
}

// Takes and clears the chosen id of segment k and counts a failure on it.
static void fail_segment(Bike *bike, int k)
{
    if (k < 0)
        return;
    int &slot = bike->chosen_ids[k & 3];
    const int id = slot;
    // Cleared before the lookup, so a second failure in the same segment finds id 0 and is not
    // counted again.
    slot = 0;
    if (LineCandidate *c = find_id(k, id))
        if (c->failures < LINES_STAT_CAP)
            c->failures++;
}

static int gate_tick(const Bike *bike, int n)
{
    const uint32_t t = bike_get_gate_tick(bike, n);
    return t == 0xFFFFFFFFu ? -1 : (int)t;
}

void lines_note_incident(Bike *bike)
{
    if (bike->rider_down != 1)
        return;
    // Moving on to 2 makes each incident count once, however many ticks the rider stays down.
    bike->rider_down = 2;
    if (bike->personality == 0)
        return;
    const int k = lines_segment_index(bike->gates_passed);
    fail_segment(bike, k);
    const int last = gate_tick(bike, bike->gates_passed - 1);
    if (last >= 0 && (g_race_tick - last) * kTick < 1.0f)
        fail_segment(bike, k - 1);
    // With all ids gone, the segments touched by the incident earn no runs later either. This must
    // come after both fail_segment calls, which read the ids.
    memset(bike->chosen_ids, 0, sizeof bike->chosen_ids);
}

// Maps a position counted over the whole race to its lap list entry. With 5 first-lap gates and 4
// per later lap, position 10 becomes 5 + (10 - 5) % 4 = 6.
static bool ends_segment_at(int n)
{
    const int f = g_first_lap_gate_count, p = g_lap_gate_count;
    if (n < 0 || !g_lap_gates || f <= 0 || p <= 0)
        return false;
    const int e = n < f ? n : f + (n - f) % p;
    return g_lap_gates[e] < TRACK_NO_SEGMENT;
}

// The three latest segment-ending positions p0 < p1 < p2 = g (p0, p1 -1 when
// there are none).
static void segment_ends(int g, int *p0, int *p1)
{
    *p0 = *p1 = -1;
    int found = 0;
    for (int n = g - 1; n >= 0 && found < 2; n--) {
        if (!ends_segment_at(n))
            continue;
        if (found == 0)
            *p1 = n;
        else
            *p0 = n;
        found++;
    }
}

static bool all_ticked(const Bike *bike, int from, int to)
{
    for (int n = from < 0 ? 0 : from; n <= to; n++)
        if (gate_tick(bike, n) < 0)
            return false;
    return true;
}

// Position -1 stands for the race start, which is tick 0.
static int tick_or_zero(const Bike *bike, int n) { return n < 0 ? 0 : gate_tick(bike, n); }

// Compares sample by sample, within 1/16 ft/s and 1/16 ft (0.00390625 is its square); lean is
// ignored. At 60 ft/s a shift of one tick already moves a point by almost half a foot, so this
// matches repeats of the same ride, not merely similar ones.
static bool same_path(const LineCandidate &c, const GrowArray &buf)
{
    if (c.sample_count != buf.count)
        return false;
    const LineSample *b = (const LineSample *)buf.items;
    for (int i = 0; i < buf.count; i++) {
        const LineSample &a = c.samples[i];
        const float dx = a.x - b[i].x, dy = a.y - b[i].y, dz = a.z - b[i].z;
        if (std::fabs(a.speed - b[i].speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 0.00390625f)
            return false;
    }
    return true;
}

// Stores the line of segment s - 1 once segment s has ended too. It needs a tick for every gate
// from p0 to g, an intact buffer and a slot that is free or worth replacing.
static void learn(Bike *bike, int g, int s)
{
    int p0, p1;
    segment_ends(g, &p0, &p1);
    if (s <= 0 || !g_line_candidates || p1 < 0 || !all_ticked(bike, p0, g))
        return;
    // With p0 at tick 1000, p1 at 1640 and g at 2400, T1 is 640 and T2 is 1400.
    const int t0 = tick_or_zero(bike, p0), t1 = gate_tick(bike, p1), t2 = gate_tick(bike, g);
    const int T1 = t1 - t0, T2 = t2 - t0;
    const GrowArray &buf = bike->line_buffers[(s - 1) & 1];
    if (buf.count <= 0 || (bike->line_buffer_invalid & (1 << ((s - 1) & 1)))) {
        if (g_debug_level)
            log_printf("auto pilot: %d canceled\n", s - 1);
        return;
    }
    LineCandidate *seg = lines_segment(s - 1);
    if (!seg)
        return;
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
        if (seg[i].sample_count > 0 && seg[i].samples && same_path(seg[i], buf)) {
            if (g_debug_level)
                log_printf("auto pilot: %d rejected (duplicate)\n", s - 1);
            return;
        }
    }
    int victim = -1;
    for (int i = 0; i < TRACK_LINE_CANDIDATES && victim < 0; i++)
        if (seg[i].sample_count <= 0)
            victim = i;
    if (victim < 0)
        victim = ai_choose_candidate_to_evict(seg);
    if (victim < 0)
        return;
    LineCandidate &v = seg[victim];
    // The newcomer is untested, so its time gets the same 5/4 allowance as other untested lines.
    // For T2 = 1400 the limit is 1750: a victim expected at 1749 stays, one at 1750 is replaced.
    // The 64-bit product keeps T2 * 5 from overflowing.
    if (ai_candidate_expected_ticks(&v) < (int)((int64_t)T2 * 5 / 4)) {
        if (g_debug_level)
            log_printf("auto pilot: %d rejected (too slow)\n", s - 1);
        return;
    }
    if (g_debug_level)
        log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
                   s - 1, v.recorded_time1 * kTick, v.recorded_time2 * kTick, v.runs, v.failures,
                   v.runs ? (double)v.time_sum1 / v.runs * kTick : 0.0,
                   v.runs ? (double)v.time_sum2 / v.runs * kTick : 0.0, T1 * kTick, T2 * kTick);
    const int keep_picked = v.last_picked;
    lines_empty_candidate(&v);
    // The candidate owns its own copy, since the bike's buffer is emptied and refilled for a later
    // segment.
    v.samples = (LineSample *)mem_alloc_or_die((size_t)buf.count * sizeof(LineSample));
    memcpy(v.samples, buf.items, (size_t)buf.count * sizeof(LineSample));
    v.sample_count = buf.count;
    v.recorded_time1 = T1;
    v.recorded_time2 = T2;
    v.id = ++g_line_candidate_next_id;
    v.last_picked = keep_picked;
}

// Tells whether the bike is within 4 ft of its route and not much faster than it. Being slower is
// never held against the rider.
static bool on_line(const Bike *bike)
{
    const GrowArray &route = bike->route;
    if (route.count < 1 || !bike->bodies[BIKE_BODY_FRAME])
        return false;
    const LineSample *r = (const LineSample *)route.items;
    int k = (int)ai_find_line_index(bike);
    // Both indices are clamped, so at the ends of the route they may name the same point; ee is
    // then 0 and d2 stays the distance to that point.
    int ia = k - 1, ib = k;
    ia = ia < 0 ? 0 : (ia >= route.count ? route.count - 1 : ia);
    ib = ib < 0 ? 0 : (ib >= route.count ? route.count - 1 : ib);
    const LineSample &a = r[ia], &b = r[ib];
    const dReal *p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    const dReal *vel = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRAME]);
    const float px = (float)p[0] - a.x, py = (float)p[1] - a.y, pz = (float)p[2] - a.z;
    const float ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
    const float ee = ex * ex + ey * ey + ez * ez;
    float d2 = px * px + py * py + pz * pz;
    if (ee > 0) {
        const float t = (px * ex + py * ey + pz * ez) / ee;
        const float qx = px - t * ex, qy = py - t * ey, qz = pz - t * ez;
        d2 = qx * qx + qy * qy + qz * qz;
    }
    // Written as a negation so that a NaN distance also counts as off the line.
    if (!(d2 <= 16.0f))
        return false;
    const float v = (float)std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
    // The rider may go up to 16/15 of the speed at either point, such as 64 ft/s where the line
    // has 60. fabs removes the airborne sign.
    return v * 15.0f / 16.0f <= std::fabs(a.speed) || v * 15.0f / 16.0f <= std::fabs(b.speed);
}

// On the line, segment s - 1 gets a run with its two times; off it, segment s gets a failure. A
// missing tick between p0 and p1 is a failure as well, while one missing only between p1 and g
// leaves the line ungraded.
static void grade(Bike *bike, int g, int s)
{
    if (s <= 0 || !g_line_candidates)
        return;
    if (on_line(bike)) {
        int p0, p1;
        segment_ends(g, &p0, &p1);
        if (p1 < 0)
            return;
        for (int n = (p0 < 0 ? 0 : p0); n <= p1; n++)
            if (gate_tick(bike, n) < 0)
                goto failure;
        if (all_ticked(bike, p0, g)) {
            const int t0 = tick_or_zero(bike, p0), t1 = gate_tick(bike, p1), t2 = gate_tick(bike, g);
            if (LineCandidate *c = find_id(s - 1, bike->chosen_ids[(s - 1) & 3])) {
                if (c->runs < LINES_STAT_CAP)
                    c->runs++;
                if (t1 - t0 < c->best_time1)
                    c->best_time1 = t1 - t0;
                if (t2 - t0 < c->best_time2)
                    c->best_time2 = t2 - t0;
                // Summed in 64 bits and clamped, so a long history cannot wrap to a negative sum.
                const int64_t s1 = (int64_t)c->time_sum1 + (t1 - t0),
                              s2 = (int64_t)c->time_sum2 + (t2 - t0);
                c->time_sum1 = (int)(s1 > INT32_MAX ? INT32_MAX : s1);
                c->time_sum2 = (int)(s2 > INT32_MAX ? INT32_MAX : s2);
            }
        }
        return;
    }
failure:
    fail_segment(bike, s);
    // Dropping the other ids keeps s - 1 and its neighbours from being graded on a spoiled run.
    memset(bike->chosen_ids, 0, sizeof bike->chosen_ids);
}

void lines_gate_reached(Bike *bike, int g, int offset)
{
    const int s = lines_segment_index(g);
    if (bike->personality == 0) {
        if (offset != 0) {
            // A gate taken at a nonzero offset costs two lines: s - 1 is not learned now, and the
            // emptied buffer of s cancels it at the next segment end.
            lines_clear_buffers(bike);
            return;
        }
        learn(bike, g, s);
        // s + 1 has the same parity as s - 1, so this empties the buffer just learned from for the
        // segment that starts now. The buffer of s must stay until its second time is known.
        GrowArray &done = bike->line_buffers[(s + 1) & 1];
        done.count = 0;
        bike->line_buffer_invalid &= ~(1 << ((s + 1) & 1));
        return;
    }
    grade(bike, g, s);
    lines_clear_buffers(bike);
}
