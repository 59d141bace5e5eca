// Auto pilot: personalities, line costs, the candidate graph, route planning
// and the next-line choice with its smooth join.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "race/ai.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "util/util.h"

// Chooses which recorded line a rider takes through each track segment and appends its samples to
// the rider's route. ai_candidate_cost prices a line from its run statistics, and
// ai_build_candidate_graph chains those prices over segments whose lines fit together.
// ai_plan_route uses the graph for whole laps and writes the chosen ids to g_ai_route_ids.
// ai_extend_route uses it over a short stretch through chain_quality, adds the plan, the fit with
// the current route and the time since the last pick, then smooths the seam with join. Plans are
// optional: without them the short chains decide alone.
int g_opt_practice = 0;

// Row 0 switches the pilot off: ai_extend_route returns at once for it. ai_set_personality starts
// its search at 1, so the name "empty" counts as not found and gives row 1.
const AutoPilotPersonality g_ai_personalities[AI_PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"pell", 0, 0, 1.0f, 0.2f, 0.4f},
    {"orlund", 2, 1, 10.0f, 0.2f, 0.4f},
    {"demsy", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

static constexpr float kTick = 1.0f / 128.0f;
static constexpr int N = TRACK_LINE_CANDIDATES;

// A null or unknown name is logged and falls back to personality 1, so the index is valid for the
// table on return.
void ai_set_personality(Bike *bike, const char *name)
{
    for (int i = 1; i < AI_PERSONALITIES; i++) {
        if (name && strcmp(name, g_ai_personalities[i].name) == 0) {
            bike->personality = i;
            return;
        }
    }
    log_printf("auto pilot personality '%s' not found\n", name ? name : "(null)");
    bike->personality = 1;
}

// Intersects the perpendicular bisectors of p1-p2 and p2-p3 in the xz plane; t is the distance
// along the first one, in units of p1-p2. For (0,0), (2,0), (2,2), det is -2 and t is -0.5, which
// puts the centre at (1,1).
void ai_turn_centre(float out[3], const float p1[3], const float p2[3], const float p3[3])
{
    const float ax = p2[0] - p1[0], az = p2[2] - p1[2];
    const float mx = p1[0] + ax / 2, mz = p1[2] + az / 2;
    const float hx = (p3[0] - p2[0]) / 2, hz = (p3[2] - p2[2]) / 2;
    const float det = -ax * hz + az * hx;
    float t;
    // Points on a straight line have parallel bisectors and det near 0. The huge t then puts the
    // centre very far away, so a straight passes as a turn of enormous radius and callers need no
    // special case.
    if (std::fabs(det) > 1e-6f)
        t = ((p2[0] + hx) * hx + (p2[2] + hz) * hz - (hx * mx + hz * mz)) / det;
    else
        t = 1000000.0f;
    out[0] = mx + az * t;
    out[1] = p1[1];
    out[2] = mz - ax * t;
}

// Reads a sample as a float[3], so x, y and z must stay adjacent and in that order in LineSample.
static const float *pos(const LineSample &s) { return &s.x; }

static float dist_xz(const float o[3], const LineSample &s)
{
    const float dx = s.x - o[0], dz = s.z - o[2];
    return std::sqrt(dx * dx + dz * dz);
}

// The closing turn of a line: centre of its last three samples and radius.
static void closing_turn(const LineCandidate *a, float centre[3], float *radius)
{
    // Callers must make sure that the line has at least three samples.
    const int n = a->sample_count;
    ai_turn_centre(centre, pos(a->samples[n - 3]), pos(a->samples[n - 2]), pos(a->samples[n - 1]));
    *radius = dist_xz(centre, a->samples[n - 1]);
}

// Line b follows when it starts on the circle that a's last samples describe and its second sample
// keeps to it. With R = 50 the first sample may lie 47.5 to 52.5 from the centre, and the second
// may differ from that distance by at most 2.
static bool follows(const LineCandidate *a, const float centre[3], float R, const LineCandidate *b)
{
    if (b->sample_count < 2 || !b->samples)
        return false;
    // Speeds are compared by magnitude because the sign is a mark: ai_steer takes two negative
    // samples in a row as a jump. Line a may arrive up to 15 faster than b begins.
    if (std::fabs(a->samples[a->sample_count - 1].speed) > std::fabs(b->samples[0].speed) + 15)
        return false;
    const float d0 = dist_xz(centre, b->samples[0]);
    const float lo = R - 2.5f > 0 ? R - 2.5f : 0;
    if (!(d0 >= lo && d0 <= R + 2.5f))
        return false;
    const float d1 = dist_xz(centre, b->samples[1]);
    return std::fabs(d1 - d0) <= 2.0f;
}

// Checks a single pair. The graph builder calls closing_turn and follows itself, so that the turn
// is worked out once for each line and not again for each successor.
int ai_lines_compatible(const LineCandidate *a, const LineCandidate *b)
{
    if (!a || !b || a->sample_count < 3 || !a->samples)
        return 0;
    float centre[3], R;
    closing_turn(a, centre, &R);
    return follows(a, centre, R, b);
}

static int significant_bits(int64_t v)
{
    int b = 0;
    while (v > 0) {
        b++;
        v >>= 1;
    }
    return b;
}

// Lower is better. Modes 0 to 2 price a line as mean time plus a penalty for failures, in ticks;
// mode 3 ignores time and favours lines that have been tried little.
int ai_candidate_cost(const LineCandidate *c, int mode)
{
    if (mode == 3) {
        // A line with 1 run and 5 failures has 6 tries and 5 > 4, so it gets the flat 100000. With
        // 3 runs and 1 failure the sum is 7, which has 3 bits, for a cost of 7000; an untried line
        // costs 4000.
        const int64_t tries = (int64_t)c->runs + c->failures;
        if (tries >= 6 && (int64_t)c->failures > 4 * (int64_t)c->runs)
            return 100000;
        return 1000 * (significant_bits((int64_t)c->runs + 4 * (int64_t)c->failures) + 4);
    }
    const int needed = mode == 2 ? 1 : 5;
    if (c->runs < needed || c->runs <= 0)
        return AI_UNTESTED_COST;
    const float rate = (float)c->failures / (float)((int64_t)c->runs + c->failures);
    const float mean = (float)c->time_sum1 / (float)c->runs;
    const float scale = mode == 0 ? 1.0f : (mode == 1 ? 1.1428572f : 4.0f);
    // The penalty tops out at 640 ticks, five seconds. With a mean of 500, 6 runs and 2 failures
    // the rate is 0.25: mode 0 gives 660, mode 1 gives 682 and mode 2 reaches the cap at 1140.
    const float cost = mean + 640.0f * clampf(rate * scale, 0, 1);
    return cost >= (float)AI_NO_CHAIN ? AI_NO_CHAIN : (int)cost;
}

// On return cost[k][b] is the cheapest chain that starts on line k of segment `first` and arrives
// at line b of segment first + count. The price of b itself is not included. If given, back needs
// (count - 1) * N * N entries: layer s - 1 holds the line used in segment s for each start and
// arrival, or N where there is none.
void ai_build_candidate_graph(uint8_t *back, int32_t cost[N][N], int first, int count, int mode)
{
    for (int k = 0; k < N; k++)
        for (int b = 0; b < N; b++)
            cost[k][b] = AI_NO_CHAIN;
    for (int s = 0; s < count; s++) {
        const LineCandidate *seg = lines_segment(first + s), *next = lines_segment(first + s + 1);
        bool compat[N][N] = {};
        int32_t c[N];
        for (int j = 0; j < N; j++) {
            c[j] = seg ? ai_candidate_cost(&seg[j], mode) : AI_NO_CHAIN;
            if (!seg || !next || seg[j].sample_count < 3 || !seg[j].samples)
                continue;
            float centre[3], R;
            closing_turn(&seg[j], centre, &R);
            for (int b = 0; b < N; b++)
                compat[j][b] = follows(&seg[j], centre, R, &next[b]);
        }
        if (s == 0) {
            for (int a = 0; a < N; a++)
                for (int b = 0; b < N; b++)
                    cost[a][b] = compat[a][b] ? c[a] : AI_NO_CHAIN;
            continue;
        }
        uint8_t *step = back ? back + (size_t)(s - 1) * N * N : nullptr;
        for (int k = 0; k < N; k++) {
            // The new row is built apart because each b still reads the whole old row; writing in
            // place would mix chains of different lengths.
            int32_t fresh[N];
            for (int b = 0; b < N; b++) {
                int64_t best = AI_NO_CHAIN;
                int arg = N;
                for (int j = 0; j < N; j++) {
                    if (!compat[j][b] || cost[k][j] >= AI_NO_CHAIN)
                        continue;
                    // The sum is taken in 64 bits so that it can't overflow. A total that reaches
                    // AI_NO_CHAIN is not below best, so it counts as no chain.
                    int64_t v = (int64_t)c[j] + cost[k][j];
                    if (v > AI_NO_CHAIN)
                        v = AI_NO_CHAIN;
                    if (v < best) {
                        best = v;
                        arg = j;
                    }
                }
                fresh[b] = (int32_t)best;
                if (step)
                    step[(size_t)k * N + b] = (uint8_t)arg;
            }
            memcpy(cost[k], fresh, sizeof fresh);
        }
    }
}

// An id of 0 means "no plan here" to ai_extend_route. Five runs are needed in each mode, so a mode
// 2 chain may pass over a line with one run, but that segment's entry stays 0.
static int id_if_tested(int segment, int index)
{
    const LineCandidate *seg = lines_segment(segment);
    if (!seg || index < 0 || index >= N)
        return 0;
    const LineCandidate &c = seg[index];
    return c.sample_count > 0 && c.runs > 4 ? c.id : 0;
}

void ai_plan_route(int *ids, int mode)
{
    const int s1 = g_first_lap_segment_count, s2 = g_lap_segment_count;
    if (!g_line_candidates || s1 + s2 <= 0 || s2 <= 0)
        return;
    const int steps = s1 > s2 ? s1 : s2;
    std::vector<uint8_t> back((size_t)steps * N * N, (uint8_t)N);
    static int32_t cost[N][N];
    std::vector<int> pick((size_t)(s1 + s2), N);

    // The repeating lap is solved first. Its chain must close, so only the diagonal counts: it
    // leaves on line k and comes back to line k. This relies on lines_segment giving the lap's
    // first segment for the number just past the end.
    ai_build_candidate_graph(back.data(), cost, s1, s2, mode);
    int u = 0;
    for (int k = 1; k < N; k++)
        if (cost[k][k] < cost[u][u])
            u = k;
    const float normal_cost = cost[u][u] * kTick;
    pick[(size_t)s1] = u;
    int cur = u;
    // Walks back from the arrival line u, each step reading which line led to the current one. The
    // start index stays u throughout, as back keeps a separate tree for each start.
    for (int s = s2 - 1; s >= 1; s--) {
        const int j = cur < N ? back[(size_t)(s - 1) * N * N + (size_t)u * N + cur] : N;
        pick[(size_t)(s1 + s)] = j;
        cur = j;
    }
    // A missing predecessor leaves that segment and all before it unplanned.
    for (int s = 1; s < s2; s++)
        if (pick[(size_t)(s1 + s)] >= N)
            for (int t = 1; t <= s; t++)
                pick[(size_t)(s1 + t)] = N;

    float first_cost = 0;
    if (s1 > 0) {
        // Reuses back and cost, so the walk over the normal lap must be finished by now. The first
        // lap may start on any line but has to arrive at u, where the repeating lap begins.
        ai_build_candidate_graph(back.data(), cost, 0, s1, mode);
        int w = 0;
        for (int k = 1; k < N; k++)
            if (cost[k][u] < cost[w][u])
                w = k;
        first_cost = cost[w][u] * kTick;
        pick[0] = w;
        cur = u;
        for (int s = s1 - 1; s >= 1; s--) {
            const int j = cur < N ? back[(size_t)(s - 1) * N * N + (size_t)w * N + cur] : N;
            pick[(size_t)s] = j;
            cur = j;
        }
        for (int s = 1; s < s1; s++)
            if (pick[(size_t)s] >= N)
                for (int t = 1; t <= s; t++)
                    pick[(size_t)t] = N;
    }
    for (int n = 0; n < s1 + s2; n++)
        ids[n] = id_if_tested(n, pick[(size_t)n]);
    if (g_debug_level) {
        log_printf("First lap: %f\n", first_cost);
        log_printf("Normal lap: %f\n", normal_cost);
    }
}

void ai_plan_routes()
{
    const int segments = lines_segment_count();
    if (segments <= 0 || !g_ai_route_ids)
        return;
    // One row of ids per mode, each lines_segment_count() long; ai_extend_route indexes it the
    // same way.
    for (int m = 0; m < TRACK_AI_MODES; m++)
        ai_plan_route(g_ai_route_ids + (size_t)m * segments, m);
}

// ---- next-line choice ------------------------------------------------------------

static LineSample *route_at(Bike *bike, int i) { return (LineSample *)array_get(&bike->route, i); }

// Only the race leader can change mode. The lead is taken at the last gate the second rider has
// passed: ticks 2560 against 1152 make 1408 ticks, or 11 s. A gate without a valid tick for both
// leaves the lead at 0.
static int cost_mode_of(const Bike *bike)
{
    const AutoPilotPersonality &p = g_ai_personalities[bike->personality];
    if (g_race_order_count < 2 || g_race_order[0].slot != bike->slot)
        return p.cost_mode;
    const Bike *second = g_race_bikes[g_race_order[1].slot];
    if (!second)
        return p.cost_mode;
    const int n = second->gates_passed - 1;
    const uint32_t a = bike_get_gate_tick(second, n), b = bike_get_gate_tick(bike, n);
    int lead = 0;
    if (a != 0xFFFFFFFFu && b != 0xFFFFFFFFu && (int)a >= 1 && (int)b >= 1 && (int)a > (int)b)
        lead = (int)a - (int)b;
    return lead * kTick > p.lead_threshold ? p.lead_cost_mode : p.cost_mode;
}

// Replaces the samples strictly between s and n with a cubic Hermite curve; s and n themselves
// stay. The tangents are per-sample steps times the span, since u runs from 0 to 1. It needs
// sample n + 1 for the end tangent, and leaves the route alone if either end has a negative speed.
static void join(Bike *bike, int s, int n)
{
    LineSample *r = (LineSample *)bike->route.items;
    const int count = bike->route.count;
    if (n + 1 >= count || s < 0 || s >= n || r[s].speed < 0 || r[n].speed < 0)
        return;
    float P0[3], T0[3];
    const float span = (float)(n - s);
    // At the route's start there is no earlier sample to take a tangent from, so the curve leaves
    // from the bike itself, along its frame's negative z axis at 7.5 per sample.
    if (s == 0) {
        dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
        const dReal *p = dBodyGetPosition(frame), *R = dBodyGetRotation(frame);
        for (int a = 0; a < 3; a++) {
            P0[a] = (float)p[a];
            T0[a] = -(float)R[a * 4 + 2] * 7.5f * (float)n;
        }
    } else {
        for (int a = 0; a < 3; a++) {
            P0[a] = pos(r[s])[a];
            T0[a] = (pos(r[s])[a] - pos(r[s - 1])[a]) * span;
        }
    }
    float P1[3], T1[3];
    for (int a = 0; a < 3; a++) {
        P1[a] = pos(r[n])[a];
        T1[a] = (pos(r[n + 1])[a] - pos(r[n])[a]) * span;
    }
    const float vs = r[s].speed, vn = r[n].speed, ls = r[s].lean, ln = r[n].lean;
    for (int i = s + 1; i < n; i++) {
        const float u = (float)(i - s) / span, u2 = u * u, u3 = u2 * u;
        float *q = &r[i].x;
        for (int a = 0; a < 3; a++)
            q[a] = P0[a] + T0[a] * u + (3 * (P1[a] - P0[a]) - 2 * T0[a] - T1[a]) * u2 +
                   (2 * (P0[a] - P1[a]) + T0[a] + T1[a]) * u3;
        const float blend = vs + (vn - vs) * u;
        // Speeds are only ever lowered: at a blend of 30 a sample of 35 becomes 30 and one of 25
        // stays. A negative jump mark is below the blend and so survives.
        r[i].speed = r[i].speed < blend ? r[i].speed : blend;
        r[i].lean = ls + (ln - ls) * u;
    }
}

// The quality of each candidate of `segment` under `mode`: the cheapest
// chain over the next segments, relative to the best one. The whole field
// asks the same question in the first tick (and riders in a bunch ask it in
// the same tick later), so the answer is kept for the rest of the tick.
struct ChainQuality {
    int32_t tick = -1;
    int segment = -1;
    const LineCandidate *table = nullptr;
    float q[N];
};
static ChainQuality s_quality[TRACK_AI_MODES + 1];  // per cost mode 0..3

// The cache key holds tick, segment and table address but no run counts. Without this reset a
// later race reaching the same tick could get an answer from old statistics.
void ai_forget_line_choices()
{
    for (ChainQuality &c : s_quality)
        c.tick = -1;
}

static void chain_quality(float q[N], int segment, int mode)
{
    ChainQuality *c = mode >= 0 && mode <= TRACK_AI_MODES ? &s_quality[mode] : nullptr;
    if (c && c->tick == g_race_tick && c->segment == segment && c->table == g_line_candidates) {
        memcpy(q, c->q, sizeof c->q);
        return;
    }
    static int32_t cost[N][N];
    ai_build_candidate_graph(nullptr, cost, segment, AI_GRAPH_SEGMENTS, mode);
    int32_t r[N], best = AI_NO_CHAIN;
    for (int k = 0; k < N; k++) {
        r[k] = AI_NO_CHAIN;
        for (int b = 0; b < N; b++)
            r[k] = cost[k][b] < r[k] ? cost[k][b] : r[k];
        best = r[k] < best ? r[k] : best;
    }
    // With a best chain of 600, one of 800 scores 0.75. If no line has a chain, all score 1 and
    // the other terms decide.
    for (int k = 0; k < N; k++)
        q[k] = r[k] < 1 ? 1.0f : (float)best / (float)r[k];
    if (c) {
        c->tick = g_race_tick;
        c->segment = segment;
        c->table = g_line_candidates;
        memcpy(c->q, q, sizeof c->q);
    }
}

// Adds at most one line per call, and only once the target is within 10 samples of the route's
// end.
void ai_extend_route(Bike *bike)
{
    if (bike->personality == 0 || !g_line_candidates ||
        bike->route_target < bike->route.count - 10)
        return;
    const int segment = bike->route_segment;
    LineCandidate *seg = lines_segment(segment);
    if (!seg)
        return;
    bool any = false;
    for (int k = 0; k < N && !any; k++)
        any = seg[k].sample_count > 0 && seg[k].samples;
    if (!any)
        return;

    const int mode = cost_mode_of(bike);
    float q[N];
    chain_quality(q, segment, mode);
    if (mode <= 2 && g_ai_route_ids) {
        // The plan's pull grows from nothing at 40 s to full at 60 s. At 50 s, f is 0.5 and a
        // planned line of quality 0.6 rises to 0.8.
        const float f = clampf((g_race_tick * kTick - 40.0f) * 0.05f, 0, 1);
        const int planned =
            g_ai_route_ids[(size_t)mode * lines_segment_count() + lines_wrap_segment(segment)];
        for (int k = 0; k < N; k++)
            if (planned != 0 && seg[k].id == planned)
                q[k] += (1 - q[k]) * f;
    }
    // Squeezes quality into 0.8 to 1 for the first segment, so 0.5 becomes 0.9 and nearness to the
    // bike weighs more.
    if (segment == 0)
        for (int k = 0; k < N; k++)
            q[k] = q[k] * 0.19999999f + 0.8f;

    float m[N] = {};
    const int len = bike->route.count;
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    if (len < 3) {
        const dReal *p = dBodyGetPosition(frame);
        for (int k = 0; k < N; k++) {
            if (seg[k].sample_count <= 0 || !seg[k].samples)
                continue;
            const float dx = seg[k].samples[0].x - (float)p[0], dy = seg[k].samples[0].y - (float)p[1],
                        dz = seg[k].samples[0].z - (float)p[2];
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Scores 10 within a distance of 4 and 0 from 100; at 52, t is 0.5 and the score 1.25.
            // Near the bike this outweighs quality, which is at most 1.
            const float t = clampf((100 - d) / 96, 0, 1);
            m[k] = 10 * t * t * t;
        }
    } else {
        float O[3];
        const LineSample *a = route_at(bike, len - 3), *b = route_at(bike, len - 2),
                         *c = route_at(bike, len - 1);
        ai_turn_centre(O, pos(*a), pos(*b), pos(*c));
        const float R = dist_xz(O, *c), V = std::fabs(c->speed);
        for (int k = 0; k < N; k++) {
            if (seg[k].sample_count < 2 || !seg[k].samples)
                continue;
            const float d0 = dist_xz(O, seg[k].samples[0]), d1 = dist_xz(O, seg[k].samples[1]);
            // A graded form of the test in follows. Speed counts fully up to 10 too fast and not
            // at all from 15, the radius fades between 1.5 and 5 off, and the heading between 1
            // and 3. A radius 3.25 off alone gives 0.5 cubed, 0.125.
            const float fs = clampf((V - std::fabs(seg[k].samples[0].speed) - 15) * -0.2f, 0, 1);
            const float fr = clampf((std::fabs(R - d0) - 5) * -0.2857143f, 0, 1);
            const float fd = clampf((std::fabs(d1 - d0) - 3) * -0.5f, 0, 1);
            const float x = fr * fd;
            m[k] = fs * x * x * x;
        }
    }
    int chosen = -1;
    float top = 0;
    for (int k = 0; k < N; k++) {
        // A line just picked by any rider has its quality cut to 0, which recovers over 3 s. This
        // spreads the field over the lines, while the match term is left whole.
        const float fresh = clampf((float)((int64_t)g_race_tick - seg[k].last_picked) * kTick / 3, 0, 1);
        const float value = q[k] * fresh + m[k];
        if (seg[k].sample_count > 0 && value > top) {
            top = value;
            chosen = k;
        }
    }
    if (chosen < 0)
        chosen = 0;
    LineCandidate &pickc = seg[chosen];
    if (g_debug_level)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen,
                   q[chosen], m[chosen], (float)((int64_t)g_race_tick - pickc.last_picked) * kTick);
    if (pickc.sample_count <= 0 || !pickc.samples)
        return;
    pickc.last_picked = g_race_tick;
    const LineSample &end = pickc.samples[pickc.sample_count - 1];
    // Lines that end within 3 of the chosen one lead to the same place, so they are marked as used
    // too.
    for (int k = 0; k < N; k++) {
        if (k == chosen || seg[k].sample_count <= 0 || !seg[k].samples)
            continue;
        const LineSample &o = seg[k].samples[seg[k].sample_count - 1];
        const float dx = o.x - end.x, dy = o.y - end.y, dz = o.z - end.z;
        if (dx * dx + dy * dy + dz * dz < 9.0f)
            seg[k].last_picked = g_race_tick;
    }
    bike->chosen_ids[segment & 3] = pickc.id;
    bike->route_segment += 1;

    // Keeps 30 samples behind the target. A target of 50 drops 20 samples and becomes 30; this
    // must precede n and s below, which are indices into the shortened route.
    if (bike->route_target >= 31) {
        const int drop = bike->route_target - 30;
        GrowArray &route = bike->route;
        if (drop < route.count) {
            memmove(route.items, (char *)route.items + (size_t)drop * sizeof(LineSample),
                    (size_t)(route.count - drop) * sizeof(LineSample));
            route.count -= drop;
        } else {
            route.count = 0;
        }
        bike->route_target = 30;
    }
    const bool first_line = bike->route.count == 0;
    // Five copies of the first sample give join something to rewrite: n is 5, and with the target
    // at 0 the curve runs from the bike to the line's start.
    if (first_line)
        for (int i = 0; i < 5; i++)
            array_append(&bike->route, &pickc.samples[0]);
    const int n = bike->route.count;
    // The join reaches back at most five samples and never behind the current target.
    const int s = n - 5 > bike->route_target ? n - 5 : bike->route_target;
    for (int i = 0; i < pickc.sample_count; i++)
        if (!array_append(&bike->route, &pickc.samples[i]))
            break;

    // After the finish the rider rides on along its lines at a cool-down
    // pace instead of stopping where the field arrives.
    if (bike->finished)
        for (int i = n; i < bike->route.count; i++)
            if (!ai_route_near_jump(bike, i))
                route_at(bike, i)->speed *= AI_COOL_DOWN;
    // A one-sample line has no tangent at its start: no join.
    if (pickc.sample_count >= 2)
        join(bike, s, n);
    if (segment == 0) {
        const LineSample *r0 = route_at(bike, 0);
        int t = 1;
        for (; t < bike->route.count; t++) {
            const LineSample *p = route_at(bike, t);
            const float dx = p->x - r0->x, dy = p->y - r0->y, dz = p->z - r0->z;
            if (dx * dx + dy * dy + dz * dz > 100.0f)
                break;
        }
        // Starts the target at the first sample more than 10 away. ai_steer measures its stuck
        // time from the advance tick, so a value of 3840, 30 s into the count, keeps a waiting
        // rider from recovering before then.
        bike->route_target = t;
        bike->route_advance_tick = 3840;
    }
}
