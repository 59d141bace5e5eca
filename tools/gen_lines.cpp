// Racing lines for the shipped tracks: "lines_novice", "lines_amateur" and
// "lines_expert" of every generated track folder, so that robots race from
// a fresh install.
//
// The lines are built the way the learning code stores a rider's path: a
// smooth path through the timing gates in lap order (a cubic through each
// gate along its direction, smoothed where the cubics meet; wide gates of an
// open field are crossed where the path meets them), a speed profile a bike
// can hold (lateral acceleration, acceleration and braking limits, and for
// every jump the take-off speed whose flight lands smoothest), flights
// marked airborne, samples every 0.25 s, split at the segment-ending gates.
// A field of robots needs room: every segment has five parallel lanes, each
// with the speeds of its own path, and the changes to a neighbouring lane
// over the segment; every start gate gets its own first segment, easing from
// the gate into the lane of its place in the row, so the field leaves the
// gates spread across the track instead of meeting at one point. The three
// skills differ in speed.
#include "datagen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
constexpr double LATERAL_ACCEL = 18.0;  // ft/s^2 the profile counts on in curves
constexpr double ACCEL = 12.0;          // ft/s^2 speeding up
constexpr double BRAKE = 14.0;          // ft/s^2 slowing down
constexpr double TOP_SPEED = 70.0;      // ft/s on the straights
constexpr double MIN_SPEED = 15.0;      // ft/s, also the speed off the gate
constexpr double FRAME_HEIGHT = 2.4;    // frame body above the ground, ft
constexpr double SAMPLE_TIME = 0.25;    // s, 32 ticks
constexpr double LANE_GATE_RADIUS = 20.0;  // gates up to this wide mark a lane: cross their centre
constexpr int NORMAL_LAPS = 3;          // laps of path so the middle one is periodic
constexpr double SMOOTH_REACH = 18.0;   // ft each side of a point
constexpr int SMOOTH_PASSES = 2;
constexpr double INSIDE_LIMIT = 0.5;    // lane offset on the inside of a turn, in turn radii
constexpr double JUMP_TOP = 58.0;       // ft/s, the fastest take-off tried
constexpr double JUMP_LOW = 24.0;       // ft/s, the slowest take-off tried
// A landing this soft (ft/s into the ground beyond its slope) rides on as
// if the bike had never left the ground; harder landings than this threw
// robots in the rhythm section, so beyond it the smoothest landing wins.
constexpr double JUMP_IMPACT = 3.0;
// Ft/s slower and faster than the chosen take-off that must land as softly:
// a robot arrives within a few ft/s of its line's speed.
constexpr int JUMP_SLOWER = 4, JUMP_FASTER = 2;
// A flight that rises no higher than this above the ground (ft) even at
// the top speed is a bump the suspension swallows: the bike skims it, and
// slowing for it as for a jump cost seconds in the whoops.
constexpr double JUMP_SKIM = 1.25;
// Points (60 ft) past a take-off whose curves cap its speed: a held jump
// speed above a curve's limit ran robots off the track.
constexpr int JUMP_CURVE_REACH = 120;
// Ft between neighbouring lanes: more than the 3 ft within which a robot's
// pick marks the other lines as taken, so every lane stays free to pick.
constexpr double LANE_SPACING = 3.5;
// Lateral offsets of the lanes (left positive), the main line first.
const double LANES[] = {0.0, LANE_SPACING, -LANE_SPACING, 2 * LANE_SPACING, -2 * LANE_SPACING};
constexpr int LANE_COUNT = (int)(sizeof LANES / sizeof LANES[0]);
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

// Ground heights and curvature of evenly spaced points (s already set).
void finish_points(std::vector<Pt> &out)
{
    const int n = (int)out.size();
    for (Pt &p : out)
        p.ground = ground_at(p.x, p.z);
    const int h = 12;  // curvature over +-6 ft
    for (int i = 0; i < n; i++) {
        const Pt &a = out[(size_t)(i - h < 0 ? 0 : i - h)], &c = out[(size_t)(i + h >= n ? n - 1 : i + h)];
        const Pt &b = out[(size_t)i];
        const double ux = b.x - a.x, uz = b.z - a.z, vx = c.x - b.x, vz = c.z - b.z;
        const double lu = std::hypot(ux, uz), lv = std::hypot(vx, vz);
        out[(size_t)i].curvature =
            lu > 0 && lv > 0 ? -(ux * vz - uz * vx) / (lu * lv) / (0.5 * (lu + lv)) : 0.0;
    }
}

// Moving averages of the positions over +-SMOOTH_REACH ft, the window
// shrinking toward both ends so the ends stay put: the cubics meet at the
// gates with a jump in curvature that no bike rides at speed.
void smooth(std::vector<Pt> &p)
{
    const int n = (int)p.size(), reach = (int)(SMOOTH_REACH / STEP);
    for (int pass = 0; pass < SMOOTH_PASSES; pass++) {
        std::vector<double> sx((size_t)n + 1, 0.0), sz((size_t)n + 1, 0.0);
        for (int i = 0; i < n; i++) {
            sx[(size_t)i + 1] = sx[(size_t)i] + p[(size_t)i].x;
            sz[(size_t)i + 1] = sz[(size_t)i] + p[(size_t)i].z;
        }
        for (int i = 0; i < n; i++) {
            int h = reach;
            h = h < i ? h : i;
            h = h < n - 1 - i ? h : n - 1 - i;
            const double c = 2.0 * h + 1;
            p[(size_t)i].x = (sx[(size_t)(i + h + 1)] - sx[(size_t)(i - h)]) / c;
            p[(size_t)i].z = (sz[(size_t)(i + h + 1)] - sz[(size_t)(i - h)]) / c;
        }
    }
}

// Arc length at every point of a polyline.
std::vector<double> arc_lengths(const std::vector<Pt> &p)
{
    std::vector<double> s(p.size(), 0.0);
    for (size_t i = 1; i < p.size(); i++)
        s[i] = s[i - 1] + std::hypot(p[i].x - p[i - 1].x, p[i].z - p[i - 1].z);
    return s;
}

// Points every STEP ft along the polyline `p` with arc lengths `ps`.
std::vector<Pt> resample(const std::vector<Pt> &p, const std::vector<double> &ps)
{
    std::vector<Pt> out;
    size_t j = 0;
    for (double s = 0; s <= ps.back(); s += STEP) {
        while (j + 1 < ps.size() && ps[j + 1] < s)
            j++;
        const size_t k = j + 1 < ps.size() ? j + 1 : j;
        const double span = ps[k] - ps[j], t = span > 0 ? (s - ps[j]) / span : 0;
        Pt q{};
        q.x = p[j].x + (p[k].x - p[j].x) * t;
        q.z = p[j].z + (p[k].z - p[j].z) * t;
        q.s = s;
        out.push_back(q);
    }
    return out;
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
    const std::vector<double> rs = arc_lengths(raw);
    for (double &s : *way_s)
        s = rs[(size_t)s];
    std::vector<Pt> out = resample(raw, rs);
    smooth(out);
    finish_points(out);
    return out;
}

// The path moved `offset(s)` ft to the left of `p` (s the arc length of
// `p`), resampled evenly; way_s is mapped along with it.
std::vector<Pt> offset_path(const std::vector<Pt> &p, const std::vector<double> &way_s,
                            const std::function<double(double)> &offset, std::vector<double> *out_way_s)
{
    // On the inside of a tight turn a lane keeps to half the turn's radius
    // (further in, the moved path would fold over itself), easing back out.
    const int n = (int)p.size(), reach = (int)(SMOOTH_REACH / STEP);
    std::vector<double> off((size_t)n);
    for (int i = 0; i < n; i++) {
        double o = offset(p[(size_t)i].s);
        const double k = p[(size_t)i].curvature;
        if (o * k > INSIDE_LIMIT)
            o = INSIDE_LIMIT / k;
        off[(size_t)i] = o;
    }
    std::vector<double> eased(off);
    for (int i = 0; i < n; i++)
        for (int j = i - reach < 0 ? 0 : i - reach; j <= i + reach && j < n; j++)
            if (std::fabs(off[(size_t)j]) < std::fabs(eased[(size_t)i]) && off[(size_t)j] * off[(size_t)i] >= 0)
                eased[(size_t)i] = off[(size_t)j];
    std::vector<Pt> moved(p.size());
    for (size_t i = 0; i < p.size(); i++) {
        const size_t j = i + 1 < p.size() ? i + 1 : i, h = i > 0 ? i - 1 : i;
        double dx = p[j].x - p[h].x, dz = p[j].z - p[h].z;
        const double l = std::hypot(dx, dz);
        dx = l > 0 ? dx / l : 1, dz = l > 0 ? dz / l : 0;
        // Left of the direction of travel (dx, dz) is (dz, -dx).
        const double off = eased[i];
        moved[i] = p[i];
        moved[i].x = p[i].x + dz * off;
        moved[i].z = p[i].z - dx * off;
    }
    const std::vector<double> ms = arc_lengths(moved);
    out_way_s->clear();
    for (double s : way_s) {
        const size_t i = (size_t)(s / STEP + 0.5);
        out_way_s->push_back(ms[i < ms.size() ? i : ms.size() - 1]);
    }
    std::vector<Pt> out = resample(moved, ms);
    finish_points(out);
    return out;
}

// Flies the path from index i0 at constant speed v: the frame follows the
// ground until the ground falls away faster than gravity allows, then flies
// until it meets the ground (v <= 0: at the profile's speeds). Fills y and air of the points it passes when
// `mark`; returns the index of the landing (or the end), the impact, the
// speed into the ground at the landing, and the flight's greatest height
// above the ground (ft) in *clearance when that is not null.
int fly(std::vector<Pt> &p, int i0, int i1, double v, bool mark, double *impact, double *clearance = nullptr)
{
    *impact = 0;
    if (clearance)
        *clearance = 0;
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
        if (clearance && y - g1 > *clearance)
            *clearance = y - g1;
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

// The fastest a bike takes the point: the lateral limit in its curve, at
// most the top speed.
double curve_speed(const Pt &q)
{
    const double k = std::fabs(q.curvature);
    const double v = k > 1e-6 ? std::sqrt(LATERAL_ACCEL / k) : TOP_SPEED;
    return v < TOP_SPEED ? v : TOP_SPEED;
}

// Speeds within the lateral limit and the top speed (or the held speed
// where floor_v is above 0), then within the acceleration and braking limits.
void profile(std::vector<Pt> &p, const std::vector<double> &floor_v)
{
    const int n = (int)p.size();
    for (int i = 0; i < n; i++) {
        double v = curve_speed(p[(size_t)i]);
        if (floor_v[(size_t)i] > 0 && floor_v[(size_t)i] < v)
            v = floor_v[(size_t)i];
        p[(size_t)i].v = v > MIN_SPEED ? v : MIN_SPEED;
    }
    p[0].v = MIN_SPEED;
    for (int i = 1; i < n; i++) {
        const double lim = std::sqrt(p[(size_t)i - 1].v * p[(size_t)i - 1].v + 2 * ACCEL * STEP);
        if (p[(size_t)i].v > lim)
            p[(size_t)i].v = lim;
    }
    for (int i = n - 2; i >= 0; i--) {
        const double lim = std::sqrt(p[(size_t)i + 1].v * p[(size_t)i + 1].v + 2 * BRAKE * STEP);
        if (p[(size_t)i].v > lim)
            p[(size_t)i].v = lim;
    }
}

// Speed profile with the jumps: bumps that are skimmed (JUMP_SKIM) are
// ridden as ground; every other flight of the plain profile is flown
// again at the take-off speeds 24..58 ft/s that the approach and the curves
// allow; the fastest whose neighbouring speeds all land softly wins, else the
// smoothest landing; that speed is held from 30 ft before the take-off
// to the landing, reached and left within the acceleration and braking
// limits like every other speed (a robot cannot follow a step in speed).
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
            double clearance;
            const int skim = fly(p, i, i + 400 < n ? i + 400 : n, TOP_SPEED, false, &impact, &clearance);
            if (clearance < JUMP_SKIM) {
                i = skim + 1;
                continue;
            }
            const int from = i - 60 > 0 ? i - 60 : 0;  // 30 ft before
            const int to = i + 400 < n ? i + 400 : n;
            // Only speeds the bike can be riding 30 ft before the take-off,
            // and no faster than a curve from there to past the landing allows.
            double reach = p[(size_t)from].v;
            for (int k = from; k < i + JUMP_CURVE_REACH && k < n; k++)
                reach = reach < curve_speed(p[(size_t)k]) ? reach : curve_speed(p[(size_t)k]);
            reach = reach > JUMP_LOW ? reach : JUMP_LOW;
            double best_v = p[(size_t)i].v, best = 1e30, fast_v = 0;
            double impacts[64];
            int tried = 0;
            for (double v = JUMP_LOW; v <= JUMP_TOP && v <= reach; v += 1.0) {
                const int land = fly(p, i, to, v, false, &impact);
                impacts[tried++] = land >= to - 1 ? 1e30 : impact;
                if (land >= to - 1)
                    continue;
                if (impact < best) {
                    best = impact;
                    best_v = v;
                }
            }
            // The fastest take-off whose neighbours a robot may be riding
            // instead land as softly.
            for (int k = JUMP_SLOWER; k + JUMP_FASTER < tried; k++) {
                bool soft = true;
                for (int m = k - JUMP_SLOWER; m <= k + JUMP_FASTER && soft; m++)
                    soft = impacts[m] <= JUMP_IMPACT;
                if (soft)
                    fast_v = JUMP_LOW + k;
            }
            if (fast_v > best_v)
                best_v = fast_v;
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
        double impact, clearance;
        const int skim = fly(p, i, n, 0.0, false, &impact, &clearance);
        if (clearance < JUMP_SKIM) {
            if (skim >= n - 1)
                break;
            i = skim + 1;
            continue;
        }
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

// Samples every 0.25 s along the path at `speed_scale` times its profile;
// gate_time receives the time at each waypoint.
std::vector<Timed> sample_path(const std::vector<Pt> &p, const std::vector<double> &way_s,
                               double speed_scale, std::vector<double> *gate_time)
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
            LineSample s;
            s.x = (float)p[i].x;
            s.z = (float)p[i].z;
            s.y = (float)((p[i].air ? p[i].y : p[i].ground) + FRAME_HEIGHT);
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

// One line of one segment as the lines file stores it.
struct Line {
    int table;  // table segment
    std::vector<LineSample> samples;
    int ticks1, ticks2;
};

int ticks(double s) { return (int)(s * 128.0 + 0.5); }

// A path ridden through the gates: its points, the arc length at each
// waypoint, and the waypoint of each segment end.
struct Ride {
    std::vector<Pt> points;
    std::vector<double> way_s;
};

// Cuts segment k (from segment end k - 1 to segment end k, `ends` the
// sequence positions; position n is crossed at waypoint n + 1) out of the
// ride at every skill's speed into lines[skill].
void cut_segment(const Ride &ride, const std::vector<int> &ends, int k, int table,
                 std::vector<Line> lines[LINES_SKILLS])
{
    for (int skill = 0; skill < LINES_SKILLS; skill++) {
        std::vector<double> gate_time;
        const std::vector<Timed> samples = sample_path(ride.points, ride.way_s, SKILL_SPEED[skill], &gate_time);
        auto end_t = [&](int e) { return e < 0 ? 0.0 : gate_time[(size_t)ends[(size_t)e] + 1]; };
        Line line{table, {}, ticks(end_t(k) - end_t(k - 1)), ticks(end_t(k + 1) - end_t(k - 1))};
        for (const Timed &t : samples)
            if (t.t >= end_t(k - 1) && t.t < end_t(k))
                line.samples.push_back(t.sample);
        if (line.samples.size() >= 3)
            lines[skill].push_back(std::move(line));
    }
}

Ride ride_offset(const Ride &centre, const std::function<double(double)> &offset)
{
    Ride r;
    r.points = offset_path(centre.points, centre.way_s, offset, &r.way_s);
    speeds_and_flights(r.points);
    return r;
}

// Eases from a to b over s0..s1.
double ease(double s, double s0, double s1, double a, double b)
{
    if (s <= s0)
        return a;
    if (s >= s1)
        return b;
    const double u = (s - s0) / (s1 - s0);
    return a + (b - a) * u * u * (3 - 2 * u);
}

// The lines of every skill: for every start gate its own first segment,
// easing into the lane nearest its place in the gate row; for every segment
// the lanes parallel to the main line, and the changes to a neighbouring
// lane over the segment.
bool build_lines(std::vector<Line> lines[LINES_SKILLS], int *lap_ticks)
{
    const int f = g_first_lap_gate_count, p = g_lap_gate_count;
    const int s1 = g_first_lap_segment_count, s2 = g_lap_segment_count;
    const int positions = f + p * NORMAL_LAPS;
    const int gates = g_start_gate_count > 0 ? g_start_gate_count : 0;
    if (gates == 0)
        return false;
    const int centre_gate = gates / 2;
    // The segment-ending positions in order.
    std::vector<int> ends;
    for (int n = 0; n < positions; n++)
        if (ends_segment(n))
            ends.push_back(n);
    const int nseg = (int)ends.size();
    // Segment k of the ride fills table segment k in the first lap, and the
    // normal lap's from the middle lap (periodic there).
    auto table_of = [&](int k) {
        if (k < s1)
            return k;
        if (k >= s1 + s2 && k < s1 + 2 * s2 && k < nseg - 1)
            return k - s2;
        return -1;
    };
    Ride centre;
    const std::vector<Way> centre_way = waypoints(centre_gate, positions);
    {
        centre.points = trace(centre_way, &centre.way_s);
        speeds_and_flights(centre.points);
    }
    auto end_s = [&](const Ride &r, int k) { return k < 0 ? 0.0 : r.way_s[(size_t)ends[(size_t)k] + 1]; };

    // The lanes, each ridden on its own (the inside of a corner is shorter
    // and slower); the main line is lane 0 and comes first in every segment.
    std::vector<Ride> lanes;
    for (double off : LANES)
        lanes.push_back(off == 0.0 ? centre : ride_offset(centre, [off](double) { return off; }));

    // The first segment: the main line from the centre gate, then one line
    // from every other gate, easing into the lane of its place in the row
    // (left of the row's direction, as the lanes count).
    const double a = g_start_gate_angle[centre_gate];
    const double row_left_x = -std::cos(a), row_left_z = std::sin(a);
    int lane_rank[LANE_COUNT];
    for (int i = 0; i < LANE_COUNT; i++) {
        lane_rank[i] = 0;
        for (int j = 0; j < LANE_COUNT; j++)
            lane_rank[i] += LANES[j] < LANES[i];
    }
    std::vector<double> lefts;
    for (int g = 0; g < gates; g++)
        lefts.push_back((g_start_gate_pos[g][0] - g_start_gate_pos[centre_gate][0]) * row_left_x +
                        (g_start_gate_pos[g][2] - g_start_gate_pos[centre_gate][2]) * row_left_z);
    cut_segment(centre, ends, 0, table_of(0), lines);
    for (int g = 0; g < gates; g++) {
        if (g == centre_gate)
            continue;
        int rank = 0;
        for (int h = 0; h < gates; h++)
            rank += lefts[(size_t)h] < lefts[(size_t)g] || (lefts[(size_t)h] == lefts[(size_t)g] && h < g);
        const int want = rank * LANE_COUNT / gates;
        double lane = 0.0;
        for (int i = 0; i < LANE_COUNT; i++)
            if (lane_rank[i] == want)
                lane = LANES[i];
        // From this gate on its own way to the first segment's end, there
        // onto the main line's crossings.
        std::vector<Way> w = waypoints(g, ends[0]);
        w.insert(w.end(), centre_way.begin() + ends[0] + 1, centre_way.begin() + f + 2);
        Ride r;
        std::vector<double> raw_way_s;
        std::vector<Pt> raw = trace(w, &raw_way_s);
        const double join = raw_way_s.size() > 1 ? raw_way_s[(size_t)ends[0] + 1] : raw.back().s;
        const double settle = 0.0;
        r.points = offset_path(raw, raw_way_s, [&](double s) { return ease(s, settle, join, 0.0, lane); },
                               &r.way_s);
        speeds_and_flights(r.points);
        cut_segment(r, ends, 0, table_of(0), lines);
    }

    for (int k = 1; k < nseg - 1; k++) {
        const int table = table_of(k);
        if (table < 0)
            continue;
        for (const Ride &lane : lanes)
            cut_segment(lane, ends, k, table, lines);
        for (int i = 0; i < LANE_COUNT; i++)
            for (int j = 0; j < LANE_COUNT; j++) {
                const double from = LANES[i], to = LANES[j];
                if (std::fabs(std::fabs(from - to) - LANE_SPACING) > 1e-9)
                    continue;
                const double s0 = end_s(centre, k - 1), s1e = end_s(centre, k);
                cut_segment(ride_offset(centre, [=](double s) { return ease(s, s0, s1e, from, to); }), ends,
                            k, table, lines);
            }
    }
    // The expert's lap on the main line (the first line of each segment).
    *lap_ticks = 0;
    for (int t = s1; t < s1 + s2; t++)
        for (const Line &l : lines[LINES_SKILLS - 1])
            if (l.table == t) {
                *lap_ticks += l.ticks1;
                break;
            }
    return true;
}

// Puts the lines into the emptied table, in order, at most the table's
// candidates per segment.
bool store(const std::vector<Line> &lines)
{
    for (const Line &line : lines) {
        LineCandidate *c = g_line_candidates + (size_t)line.table * TRACK_LINE_CANDIDATES;
        int slot = -1;
        for (int i = 0; i < TRACK_LINE_CANDIDATES && slot < 0; i++)
            if (c[i].sample_count == 0)
                slot = i;
        if (slot < 0) {
            fprintf(stderr, "datagen: more lines than candidates in segment %d\n", line.table);
            return false;
        }
        LineCandidate &l = c[slot];
        l.samples = (LineSample *)mem_alloc_or_die(line.samples.size() * sizeof(LineSample));
        memcpy(l.samples, line.samples.data(), line.samples.size() * sizeof(LineSample));
        l.sample_count = (int)line.samples.size();
        l.recorded_time1 = line.ticks1;
        l.recorded_time2 = line.ticks2;
        l.runs = 0;
        l.best_time1 = l.best_time2 = LINES_NONE;
        l.time_sum1 = l.time_sum2 = 0;
        l.failures = 0;
        l.id = ++g_line_candidate_next_id;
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
    std::vector<Line> lines[LINES_SKILLS];
    int lap = 0;
    bool ok = build_lines(lines, &lap);
    for (int skill = 0; skill < LINES_SKILLS && ok; skill++) {
        lines_empty_all();
        ok = store(lines[skill]);
        std::string name = std::string(folder) + "/" + lines_file_name(skill);
        VfsFile *f = ok ? datagen_open_game_file(name.c_str()) : nullptr;
        if (!f) {
            ok = false;
            break;
        }
        lines_write_table(f);
        ok = datagen_close(f);
    }
    if (ok)
        printf("datagen: %s lines, expert lap %.2f s\n", folder, lap / 128.0);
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
