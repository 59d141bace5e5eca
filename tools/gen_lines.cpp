// Racing lines for the shipped tracks: "lines_novice", "lines_amateur" and
// "lines_expert" of every generated track folder, so that robots race from
// a fresh install.
//
// The lines are built the way the learning code stores a rider's path: a
// smooth path through the timing gates in lap order (a cubic through each
// gate along its direction; wide gates of an open field are crossed where
// the path meets them), a speed profile a bike can hold (lateral
// acceleration, acceleration and braking limits, and for every jump the
// take-off speed whose flight lands smoothest), flights marked airborne,
// samples every 0.25 s, split at the segment-ending gates. Every start gate
// gets its own first segment, and every segment gets laterally offset
// variants that meet the main line at both segment ends. The three skills
// differ in speed.
#include "datagen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "race/lines.h"
#include "track/terrain.h"
#include "track/track.h"
#include "util/util.h"

namespace {

constexpr double GRAVITY = 32.0;
constexpr double STEP = 0.5;            // ft between path points
constexpr double LATERAL_ACCEL = 14.0;  // ft/s^2 the profile counts on in curves
constexpr double ACCEL = 10.0;          // ft/s^2 speeding up
constexpr double BRAKE = 14.0;          // ft/s^2 slowing down
constexpr double TOP_SPEED = 58.0;      // ft/s
constexpr double MIN_SPEED = 15.0;      // ft/s, also the speed off the gate
constexpr double FRAME_HEIGHT = 2.4;    // frame body above the ground, ft
constexpr double SAMPLE_TIME = 0.25;    // s, 32 ticks
constexpr double LANE_GATE_RADIUS = 20.0;  // gates up to this wide mark a lane: cross their centre
constexpr int NORMAL_LAPS = 3;          // laps of path so the middle one is periodic
const double OFFSETS[] = {3.0, -3.0, 6.0, -6.0};
const double SKILL_SPEED[LINES_SKILLS] = {0.82, 0.9, 1.0};

struct Way {
    double x, z, dx, dz;
    int position;  // sequence position of the gate crossed here, -1 for the start
};

struct Pt {
    double x, z;
    double s;       // arc length
    double ground;  // terrain height
    double v;       // profile speed
    double y;       // frame height (flight or ground)
    bool air;
    double curvature;
};

double ground_at(double x, double z) { return terrain_height_at(g_terrain, (float)x, (float)z); }

int lap_entry(int n)
{
    const int f = g_first_lap_gate_count, p = g_lap_gate_count;
    return n < f ? n : f + (n - f) % p;
}

const Checkpoint &checkpoint_of(int n)
{
    int c = g_lap_gates[lap_entry(n)];
    if (c >= TRACK_NO_SEGMENT)
        c -= TRACK_NO_SEGMENT;
    return g_checkpoints[c];
}

bool ends_segment(int n) { return g_lap_gates[lap_entry(n)] < TRACK_NO_SEGMENT; }

// The waypoints from start gate `gate` through `positions` gates.
std::vector<Way> waypoints(int gate, int positions)
{
    std::vector<Way> w;
    const double a = g_start_gate_angle[gate];
    const double sx = g_start_gate_pos[gate][0] + std::sin(a) * 0.625,
                 sz = g_start_gate_pos[gate][2] + std::cos(a) * 0.625;
    w.push_back({sx, sz, -std::sin(a), -std::cos(a), -1});
    for (int n = 0; n < positions; n++) {
        const Checkpoint &c = checkpoint_of(n);
        double l = std::sqrt((double)c.dx * c.dx + (double)c.dz * c.dz);
        double dx = l > 0 ? c.dx / l : 1.0, dz = l > 0 ? c.dz / l : 0.0;
        // An open-field gate is crossed where the path from the last point
        // meets its line, well inside the gate.
        double freedom = c.radius - LANE_GATE_RADIUS;
        double along = 0.0;
        if (freedom > 0) {
            const Way &prev = w.back();
            along = (prev.x - c.x) * dz - (prev.z - c.z) * dx;
            along = along < -freedom ? -freedom : (along > freedom ? freedom : along);
        }
        w.push_back({c.x + dz * along, c.z - dx * along, dx, dz, n});
    }
    return w;
}

// Dense points of the cubic through consecutive waypoints; way_s receives
// the arc length at each waypoint.
std::vector<Pt> trace(const std::vector<Way> &w, std::vector<double> *way_s)
{
    std::vector<Pt> raw;
    way_s->assign(w.size(), 0.0);
    raw.push_back({w[0].x, w[0].z, 0, 0, 0, 0, false, 0});
    for (size_t i = 0; i + 1 < w.size(); i++) {
        const Way &a = w[i], &b = w[i + 1];
        const double chord = std::hypot(b.x - a.x, b.z - a.z);
        const double turn = a.dx * b.dx + a.dz * b.dz;
        const double m = chord * (turn < 0 ? 0.5 : 1.0);
        const int steps = (int)(chord / 0.25) + 8;
        for (int k = 1; k <= steps; k++) {
            const double u = (double)k / steps, u2 = u * u, u3 = u2 * u;
            const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2,
                         h11 = u3 - u2;
            raw.push_back({h00 * a.x + h10 * m * a.dx + h01 * b.x + h11 * m * b.dx,
                           h00 * a.z + h10 * m * a.dz + h01 * b.z + h11 * m * b.dz, 0, 0, 0, 0,
                           false, 0});
        }
        (*way_s)[i + 1] = (double)(raw.size() - 1);  // index for now
    }
    // Arc lengths of the raw points, then even resampling.
    std::vector<double> rs(raw.size(), 0.0);
    for (size_t i = 1; i < raw.size(); i++)
        rs[i] = rs[i - 1] + std::hypot(raw[i].x - raw[i - 1].x, raw[i].z - raw[i - 1].z);
    for (double &s : *way_s)
        s = rs[(size_t)s];
    std::vector<Pt> out;
    size_t j = 0;
    for (double s = 0; s <= rs.back(); s += STEP) {
        while (j + 1 < rs.size() && rs[j + 1] < s)
            j++;
        const size_t k = j + 1 < rs.size() ? j + 1 : j;
        const double span = rs[k] - rs[j], t = span > 0 ? (s - rs[j]) / span : 0;
        Pt p{};
        p.x = raw[j].x + (raw[k].x - raw[j].x) * t;
        p.z = raw[j].z + (raw[k].z - raw[j].z) * t;
        p.s = s;
        p.ground = ground_at(p.x, p.z);
        out.push_back(p);
    }
    const int n = (int)out.size();
    const int h = 12;  // curvature over +-6 ft
    for (int i = 0; i < n; i++) {
        const Pt &a = out[(size_t)(i - h < 0 ? 0 : i - h)], &c = out[(size_t)(i + h >= n ? n - 1 : i + h)];
        const Pt &b = out[(size_t)i];
        const double ux = b.x - a.x, uz = b.z - a.z, vx = c.x - b.x, vz = c.z - b.z;
        const double lu = std::hypot(ux, uz), lv = std::hypot(vx, vz);
        out[(size_t)i].curvature =
            lu > 0 && lv > 0 ? -(ux * vz - uz * vx) / (lu * lv) / (0.5 * (lu + lv)) : 0.0;
    }
    return out;
}

// Flies the path from index i0 at constant speed v: the frame follows the
// ground until the ground falls away faster than gravity allows, then flies
// until it meets the ground (v <= 0: at the profile's speeds). Fills y and air of the points it passes when
// `mark`; returns the index of the landing (or the end) and the impact, the
// speed into the ground at the landing.
int fly(std::vector<Pt> &p, int i0, int i1, double v, bool mark, double *impact)
{
    *impact = 0;
    double y = p[(size_t)i0].ground, vy = 0;
    bool air = false;
    for (int i = i0; i + 1 < i1; i++) {
        const double dt = STEP / (v > 0 ? v : p[(size_t)i].v);
        const double g1 = p[(size_t)i + 1].ground;
        if (!air) {
            const double g0 = p[(size_t)i].ground;
            vy = (g1 - g0) / dt;
            y = g0;
            const double gp = i + 2 < i1 ? p[(size_t)i + 2].ground : g1;
            const double vy_next = (gp - g1) / dt;
            // Leaves the ground when the slope falls faster than gravity.
            if ((vy - vy_next) / dt > GRAVITY * 1.05) {
                air = true;
                vy = (g1 - g0) / dt;
            }
            if (mark) {
                p[(size_t)i].y = g0;
                p[(size_t)i].air = false;
            }
            if (air)
                y = g1;
            continue;
        }
        vy -= GRAVITY * dt;
        y += vy * dt;
        if (mark) {
            p[(size_t)i + 1].y = y > g1 ? y : g1;
            p[(size_t)i + 1].air = y > g1;
        }
        if (y <= g1) {
            const double gp = i + 2 < i1 ? p[(size_t)i + 2].ground : g1;
            *impact = std::fabs(vy - (gp - g1) / dt);
            return i + 1;
        }
    }
    return i1 - 1;
}

void profile(std::vector<Pt> &p, const std::vector<double> &floor_v)
{
    const int n = (int)p.size();
    for (int i = 0; i < n; i++) {
        const double k = std::fabs(p[(size_t)i].curvature);
        double v = k > 1e-6 ? std::sqrt(LATERAL_ACCEL / k) : TOP_SPEED;
        v = v < TOP_SPEED ? v : TOP_SPEED;
        if (floor_v[(size_t)i] > 0)
            v = floor_v[(size_t)i];
        p[(size_t)i].v = v > MIN_SPEED ? v : MIN_SPEED;
    }
    p[0].v = MIN_SPEED;
    for (int i = 1; i < n; i++) {
        const double lim = std::sqrt(p[(size_t)i - 1].v * p[(size_t)i - 1].v + 2 * ACCEL * STEP);
        if (p[(size_t)i].v > lim && floor_v[(size_t)i] <= 0)
            p[(size_t)i].v = lim;
    }
    for (int i = n - 2; i >= 0; i--) {
        const double lim = std::sqrt(p[(size_t)i + 1].v * p[(size_t)i + 1].v + 2 * BRAKE * STEP);
        if (p[(size_t)i].v > lim && floor_v[(size_t)i] <= 0)
            p[(size_t)i].v = lim;
    }
}

// Speed profile with the jumps: every flight of the plain profile is flown
// again at the take-off speeds 24..58 ft/s and the smoothest landing wins;
// that speed is held from 30 ft before the take-off to the landing.
void speeds_and_flights(std::vector<Pt> &p)
{
    const int n = (int)p.size();
    std::vector<double> floor_v((size_t)n, 0.0);
    for (int pass = 0; pass < 3; pass++) {
        profile(p, floor_v);
        for (int i = 0; i < n; i++) {
            p[(size_t)i].y = p[(size_t)i].ground;
            p[(size_t)i].air = false;
        }
        bool changed = false;
        for (int i = 0; i + 2 < n;) {
            double impact;
            // A take-off between i and i + 1 at the profile speed?
            const double dt = STEP / p[(size_t)i].v;
            const double vy0 = (p[(size_t)i + 1].ground - p[(size_t)i].ground) / dt;
            const double vy1 = ((i + 2 < n ? p[(size_t)i + 2].ground : p[(size_t)i + 1].ground) -
                                p[(size_t)i + 1].ground) / dt;
            if ((vy0 - vy1) / dt <= GRAVITY * 1.05 || floor_v[(size_t)i] > 0) {
                i++;
                continue;
            }
            const int from = i - 60 > 0 ? i - 60 : 0;  // 30 ft before
            const int to = i + 400 < n ? i + 400 : n;
            double best_v = p[(size_t)i].v, best = 1e30;
            for (double v = 24; v <= TOP_SPEED; v += 1.0) {
                const int land = fly(p, i, to, v, false, &impact);
                if (land >= to - 1)
                    continue;
                if (impact < best) {
                    best = impact;
                    best_v = v;
                }
            }
            const int land = fly(p, i, to, best_v, false, &impact);
            for (int k = from; k <= land && k < n; k++)
                floor_v[(size_t)k] = best_v;
            changed = true;
            i = land + 1;
        }
        if (!changed)
            break;
    }
    profile(p, floor_v);
    for (int i = 0; i < n; i++) {
        p[(size_t)i].y = p[(size_t)i].ground;
        p[(size_t)i].air = false;
    }
    for (int i = 0; i + 1 < n;) {
        double impact;
        const int land = fly(p, i, n, 0.0, true, &impact);
        bool flew = false;
        for (int k = i; k <= land; k++)
            flew = flew || p[(size_t)k].air;
        if (!flew)
            break;
        i = land + 1;
    }
}

struct Timed {
    double t;  // s from the start
    LineSample sample;
};

// Samples every 0.25 s along the path, each moved `offset(s)` ft to the
// left of the path; gate_time receives the time at each waypoint.
std::vector<Timed> sample_path(const std::vector<Pt> &p, const std::vector<double> &way_s,
                               double speed_scale, double (*offset)(double, void *), void *ctx,
                               std::vector<double> *gate_time)
{
    std::vector<Timed> out;
    gate_time->assign(way_s.size(), 0.0);
    double t = 0, next = 0;
    size_t w = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const double v = p[i].v * speed_scale;
        while (w < way_s.size() && way_s[w] <= p[i].s) {
            (*gate_time)[w] = t;
            w++;
        }
        if (t >= next) {
            const size_t j = i + 1 < p.size() ? i + 1 : i;
            const size_t h = i > 0 ? i - 1 : i;
            double dx = p[j].x - p[h].x, dz = p[j].z - p[h].z, l = std::hypot(dx, dz);
            dx = l > 0 ? dx / l : 1, dz = l > 0 ? dz / l : 0;
            const double off = offset ? offset(p[i].s, ctx) : 0.0;
            // Left of the direction of travel (dx, dz) is (dz, -dx).
            const double x = p[i].x + dz * off, z = p[i].z - dx * off;
            LineSample s;
            s.x = (float)x;
            s.z = (float)z;
            s.y = (float)((p[i].air ? p[i].y : ground_at(x, z)) + FRAME_HEIGHT);
            s.speed = (float)(p[i].air ? -v : v);
            s.lean = (float)std::atan(v * v * p[i].curvature / GRAVITY);
            out.push_back({t, s});
            next += SAMPLE_TIME;
        }
        t += STEP / v;
    }
    while (w < way_s.size())
        (*gate_time)[w++] = t;
    return out;
}

struct Ramp {
    double s0, s1, amount;
};

double ramp_offset(double s, void *ctx)
{
    const Ramp &r = *(const Ramp *)ctx;
    if (s <= r.s0 || s >= r.s1)
        return 0.0;
    const double u = (s - r.s0) / (r.s1 - r.s0);
    return r.amount * std::sin(3.14159265358979323846 * u);
}

// Stores the samples with t0 <= t < t1 as a candidate of table segment seg.
bool store(int seg, const std::vector<Timed> &samples, double t0, double t1, int ticks1, int ticks2)
{
    LineCandidate *c = g_line_candidates + (size_t)seg * TRACK_LINE_CANDIDATES;
    int slot = -1;
    for (int i = 0; i < TRACK_LINE_CANDIDATES && slot < 0; i++)
        if (c[i].sample_count == 0)
            slot = i;
    if (slot < 0)
        return false;
    std::vector<LineSample> picked;
    for (const Timed &t : samples)
        if (t.t >= t0 && t.t < t1)
            picked.push_back(t.sample);
    if (picked.size() < 3)
        return false;
    LineCandidate &l = c[slot];
    l.samples = (LineSample *)mem_alloc_or_die(picked.size() * sizeof(LineSample));
    memcpy(l.samples, picked.data(), picked.size() * sizeof(LineSample));
    l.sample_count = (int)picked.size();
    l.recorded_time1 = ticks1;
    l.recorded_time2 = ticks2;
    l.runs = 0;
    l.best_time1 = l.best_time2 = LINES_NONE;
    l.time_sum1 = l.time_sum2 = 0;
    l.failures = 0;
    l.id = ++g_line_candidate_next_id;
    return true;
}

int ticks(double s) { return (int)(s * 128.0 + 0.5); }

// The candidates of one skill into the emptied table.
bool build_lines(double speed_scale, int *lap_ticks)
{
    const int f = g_first_lap_gate_count, p = g_lap_gate_count;
    const int s1 = g_first_lap_segment_count;
    const int positions = f + p * NORMAL_LAPS;
    const int centre_gate = g_start_gate_count / 2;
    int gates = g_start_gate_count > 0 ? g_start_gate_count : 0;
    if (gates == 0)
        return false;
    // The segment-ending positions in order, and the table segment of each.
    std::vector<int> ends;
    for (int n = 0; n < positions; n++)
        if (ends_segment(n))
            ends.push_back(n);
    for (int gi = -1; gi < gates; gi++) {
        const int gate = gi < 0 ? centre_gate : gi;
        if (gi == centre_gate)
            continue;
        std::vector<Way> w = waypoints(gate, positions);
        std::vector<double> way_s;
        std::vector<Pt> path = trace(w, &way_s);
        speeds_and_flights(path);
        // Sequence position n is crossed at waypoint n + 1.
        auto end_s = [&](int k) { return k < 0 ? 0.0 : way_s[(size_t)ends[(size_t)k] + 1]; };
        std::vector<double> gate_time;
        std::vector<Timed> main = sample_path(path, way_s, speed_scale, nullptr, nullptr, &gate_time);
        auto end_t = [&](int k) { return k < 0 ? 0.0 : gate_time[(size_t)ends[(size_t)k] + 1]; };
        const int nseg = (int)ends.size();
        // Segment k runs from end k - 1 to end k; the table holds the first
        // lap's segments and the normal lap's from the middle lap.
        for (int k = 0; k < nseg - 1; k++) {
            int table;
            if (k < s1)
                table = k;
            else if (k >= s1 + g_lap_segment_count && k < s1 + 2 * g_lap_segment_count)
                table = k - g_lap_segment_count;
            else
                continue;
            if (gi >= 0 && k > 0)
                break;  // other gates only add their own first segment
            const int t1 = ticks(end_t(k) - end_t(k - 1)), t2 = ticks(end_t(k + 1) - end_t(k - 1));
            if (!store(table, main, end_t(k - 1), end_t(k), t1, t2))
                return false;
            if (gi >= 0)
                continue;
            if (table == s1 && lap_ticks)
                *lap_ticks = 0;
            if (table >= s1 && lap_ticks)
                *lap_ticks += t1;
            for (double amount : OFFSETS) {
                Ramp r{end_s(k - 1), end_s(k), amount};
                std::vector<double> gt;
                std::vector<Timed> off = sample_path(path, way_s, speed_scale, ramp_offset, &r, &gt);
                store(table, off, gt[(size_t)(k > 0 ? ends[(size_t)k - 1] + 1 : 0)],
                      gt[(size_t)ends[(size_t)k] + 1], t1, t2);
            }
        }
    }
    return true;
}

bool lines_for_track(const char *folder)
{
    g_track_dir = folder;
    if (!track_load() || !g_line_candidates) {
        fprintf(stderr, "datagen: track \"%s\" did not load for its lines\n", folder);
        track_unload();
        return false;
    }
    bool ok = true;
    for (int skill = 0; skill < LINES_SKILLS && ok; skill++) {
        lines_empty_all();
        int lap = 0;
        ok = build_lines(SKILL_SPEED[skill], &lap);
        std::string name = std::string(folder) + "/" + lines_file_name(skill);
        VfsFile *f = ok ? datagen_open_game_file(name.c_str()) : nullptr;
        if (!f) {
            ok = false;
            break;
        }
        lines_write_table(f);
        ok = datagen_close(f);
        if (skill == 2)
            printf("datagen: %s lines, expert lap %.2f s\n", folder, lap / 128.0);
    }
    lines_empty_all();
    track_unload();
    g_track_dir = nullptr;
    return ok;
}

}  // namespace

bool datagen_generate()
{
    return lines_for_track("rabbithill") && lines_for_track("testtrack");
}
