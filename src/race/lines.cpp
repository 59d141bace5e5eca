// Racing lines: the candidate table, expected times and eviction, and the
// lines files.
#include "race/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "platform/log.h"
#include "race/lap.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "util/util.h"

// Stores recorded racing lines for each segment of a track, reads and writes them as text, and
// decides which to give up when a segment is crowded. The lines lie in one array,
// g_line_candidates, with a block of TRACK_LINE_CANDIDATES slots per segment, first-lap segments
// before those of the normal lap. A slot is in use while it has samples; it owns them, and
// lines_empty_candidate frees them. ai_candidate_expected_ticks turns a line's statistics into one
// time, on which ai_choose_candidate_to_evict bases its choice. lines_prune combines that choice
// with a count of how many other lines each one crosses.
int g_opt_learn = 0;

static const char *const s_file_names[LINES_SKILLS] = {"lines_novice", "lines_amateur",
                                                        "lines_expert"};

const char *lines_file_name(int skill)
{
    return skill >= 0 && skill < LINES_SKILLS ? s_file_names[skill] : nullptr;
}

int lines_segment_count()
{
    // Reporting no segments while there is no table lets the loops over it run zero times.
    if (!g_line_candidates)
        return 0;
    return g_first_lap_segment_count + g_lap_segment_count;
}

int lines_wrap_segment(int n)
{
    const int s1 = g_first_lap_segment_count, s2 = g_lap_segment_count;
    if (!g_line_candidates || n < 0)
        return -1;
    if (n >= s1) {
        if (s2 <= 0)
            return -1;
        // Later laps reuse the segments of the normal lap. With s1 = 4 and s2 = 6, segment 17
        // becomes 4 + 13 % 6 = 5.
        n = s1 + (n - s1) % s2;
    }
    return n;
}

LineCandidate *lines_segment(int n)
{
    n = lines_wrap_segment(n);
    // Points at the first slot of the segment's block; the other slots follow it directly.
    return n < 0 ? nullptr : g_line_candidates + (size_t)n * TRACK_LINE_CANDIDATES;
}

int lines_segment_index(int gates) { return lap_segment_index(gates); }

void lines_empty_candidate(LineCandidate *c)
{
    // The pointer must be null or an owned block, so emptying a free slot is harmless. last_picked
    // is left as it was.
    free(c->samples);
    c->samples = nullptr;
    c->sample_count = 0;
    c->recorded_time1 = c->recorded_time2 = LINES_NONE;
    c->best_time1 = c->best_time2 = LINES_NONE;
    c->runs = 0;
    c->time_sum1 = c->time_sum2 = 0;
    c->failures = 0;
    c->id = 0;
}

void lines_empty_all()
{
    const int n = lines_segment_count() * TRACK_LINE_CANDIDATES;
    for (int i = 0; i < n; i++)
        lines_empty_candidate(&g_line_candidates[i]);
}

void lines_reset_last_picked()
{
    const int n = lines_segment_count() * TRACK_LINE_CANDIDATES;
    for (int i = 0; i < n; i++)
        g_line_candidates[i].last_picked = -1000000;
}

int ai_candidate_expected_ticks(const LineCandidate *c)
{
    // The mean time plus 640 ticks scaled by the share of failures. A time_sum2 of 3000 over 3
    // runs with 1 failure gives 1000 + 640 / 4 = 1160. The sums are 64 bit so that 640 * failures
    // cannot overflow.
    if (c->runs > 0)
        return (int)((int64_t)c->time_sum2 / c->runs +
                     (int64_t)640 * c->failures / ((int64_t)c->runs + c->failures));
    // A line without runs is rated a quarter slower than it was recorded, and the full 640 is
    // added after any failure: recorded at 800 it counts as 1000, or 1640 once it has failed.
    int64_t e = (int64_t)c->recorded_time2 * 5 / 4;
    if (c->failures >= 1)
        e += 640;
    return (int)e;
}

int ai_choose_candidate_to_evict(const LineCandidate *cands)
{
    // Filled for used slots only; the second loop skips the same slots and so does not read an
    // unset score.
    int64_t score[TRACK_LINE_CANDIDATES];
    int proven = 0;
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
        const LineCandidate &c = cands[i];
        if (c.sample_count <= 0 || !c.samples)
            continue;
        score[i] = ai_candidate_expected_ticks(&c);
        // Proven means more runs than failures.
        if (c.failures < c.runs)
            proven++;
        bool shared = false;
        for (int j = 0; j < TRACK_LINE_CANDIDATES && !shared; j++) {
            const LineCandidate &o = cands[j];
            if (j == i || o.sample_count <= 0 || !o.samples)
                continue;
            const float dx = o.samples[0].x - c.samples[0].x, dy = o.samples[0].y - c.samples[0].y,
                        dz = o.samples[0].z - c.samples[0].z;
            // Squared distance between the first samples: another line starts less than 2 units
            // away.
            shared = dx * dx + dy * dy + dz * dz < 4.0f;
        }
        // A line with no neighbour at its start is harder to replace, so it is rated at three
        // quarters of its time. At 1200 it counts as 900 and outlasts a shared line at 1000.
        if (!shared)
            score[i] = score[i] * 3 / 4;
    }
    // The highest score, the slowest line, goes. While fewer than 23 lines are proven, proven ones
    // are passed over and only `fallback` remembers them. The result is -1 when no slot is in use.
    int pick = -1, fallback = -1;
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
        const LineCandidate &c = cands[i];
        if (c.sample_count <= 0 || !c.samples)
            continue;
        if (fallback < 0 || score[i] > score[fallback])
            fallback = i;
        if (proven < 23 && c.failures < c.runs)
            continue;
        if (pick < 0 || score[i] > score[pick])
            pick = i;
    }
    // Every used line proven while fewer than 23 are: still replace one.
    return pick >= 0 ? pick : fallback;
}

int lines_segments_cross(const LineSample &a, const LineSample &b, const LineSample &c,
                         const LineSample &d)
{
    // Tells whether c and d lie on different sides of the endless line through a and b, seen from
    // above; a point on the line counts with the positive side. For a = (0, 0) and b = (10, 0),
    // points at z = 5 and z = -5 are on different sides. Two pieces really cross only if the test
    // also holds with the pairs swapped, as paths_cross checks.
    const bool sc = (a.z - b.z) * (c.x - a.x) + (b.x - a.x) * (c.z - a.z) >= 0;
    const bool sd = (a.z - b.z) * (d.x - b.x) + (b.x - a.x) * (d.z - b.z) >= 0;
    return sc != sd;
}

// ---- reading -------------------------------------------------------------------

static bool finite5(const LineSample &s)
{
    // A NaN would make the distance and side comparisons fail without notice, so one such value
    // refuses the whole candidate.
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) &&
           std::isfinite(s.speed) && std::isfinite(s.lean);
}

// Reads past the sample records that follow a candidate whose counters were
// refused, so that the rest of the file reads on.
static void skip_samples(VfsFile *f)
{
    LineSample s;
    // Stops at the first text that is not a bracketed sample, such as the counters of the next
    // candidate.
    while (vfs_scanf(f, " [ %f %f %f ] %f %f ", &s.x, &s.y, &s.z, &s.speed, &s.lean) == 5) {
    }
}

int lines_read_candidate(VfsFile *f, LineCandidate *target)
{
    int count, rt1, rt2, runs, bt1, bt2, sum1, sum2, failures;
    if (vfs_scanf(f, " %d %d %d %d %d %d %d %d %d ", &count, &rt1, &rt2, &runs, &bt1, &bt2, &sum1,
                  &sum2, &failures) < 9) {
        skip_samples(f);
        return 0;
    }
    // The count decides the allocation: a hostile one must not.
    if (count < 1 || count > LINES_MAX_SAMPLES) {
        log_printf("Lines: bad sample count %d\n", count);
        skip_samples(f);
        return 0;
    }
    // Without a target the samples are still read, to leave the file at the next candidate.
    if (!target) {
        LineSample s;
        for (int i = 0; i < count; i++)
            if (vfs_scanf(f, " [ %f %f %f ] %f %f ", &s.x, &s.y, &s.z, &s.speed, &s.lean) < 5)
                return 0;
        return 1;
    }
    // Only now is the old line given up: refused counters leave the slot as it was, while a bad
    // sample further on leaves it empty.
    lines_empty_candidate(target);
    // Grown as the samples arrive, so a count the file does not back costs
    // nothing.
    LineSample *samples = nullptr;
    int capacity = 0;
    for (int i = 0; i < count; i++) {
        LineSample s;
        if (vfs_scanf(f, " [ %f %f %f ] %f %f ", &s.x, &s.y, &s.z, &s.speed, &s.lean) < 5 ||
            !finite5(s)) {
            free(samples);
            return 0;
        }
        if (i == capacity) {
            // Doubles from 64 and stops at the count, so 100 samples take blocks of 64 and then
            // 100.
            int grown = capacity ? capacity * 2 : 64;
            if (grown > count)
                grown = count;
            LineSample *bigger = (LineSample *)mem_alloc_or_die((size_t)grown * sizeof(LineSample));
            if (samples)
                memcpy(bigger, samples, (size_t)i * sizeof(LineSample));
            free(samples);
            samples = bigger;
            capacity = grown;
        }
        samples[i] = s;
    }
    // The slot takes over the block only when all samples have been read; on the failure path
    // above it is freed instead.
    target->samples = samples;
    target->sample_count = count;
    target->recorded_time1 = rt1;
    target->recorded_time2 = rt2;
    target->runs = runs;
    target->best_time1 = bt1;
    target->best_time2 = bt2;
    target->time_sum1 = sum1;
    target->time_sum2 = sum2;
    target->failures = failures;
    // Ids are not kept in the file; each line read gets a fresh one.
    target->id = ++g_line_candidate_next_id;
    // Halves the statistics until they fit, keeping the means roughly unchanged: 5 runs with a sum
    // of 1003 become 2 runs with 200 * 2 = 400. With a single run h is 0 and the sums stay as they
    // are, so the pass limit ends the loop and the limits below do the rest.
    for (int pass = 0; pass < 16 && (target->time_sum2 > LINES_SUM_CAP ||
                                     target->runs > LINES_STAT_CAP ||
                                     target->failures > LINES_STAT_CAP);
         pass++) {
        const int h = target->runs / 2;
        if (h != 0) {
            target->time_sum1 = target->time_sum1 / target->runs * h;
            target->time_sum2 = target->time_sum2 / target->runs * h;
            target->runs = h;
        }
        target->failures /= 2;
    }
    // Catches what the halving left over, including time_sum1, which the loop condition does not
    // look at.
    if (target->time_sum1 > LINES_SUM_CAP)
        target->time_sum1 = LINES_SUM_CAP;
    if (target->time_sum2 > LINES_SUM_CAP)
        target->time_sum2 = LINES_SUM_CAP;
    if (target->runs > LINES_STAT_CAP)
        target->runs = LINES_STAT_CAP;
    if (target->failures > LINES_STAT_CAP)
        target->failures = LINES_STAT_CAP;
    // Negative statistics would turn the means and rates upside down.
    if (target->runs < 0)
        target->runs = 0;
    if (target->failures < 0)
        target->failures = 0;
    if (target->time_sum1 < 0)
        target->time_sum1 = 0;
    if (target->time_sum2 < 0)
        target->time_sum2 = 0;
    return 1;
}

static std::string track_file(const char *name)
{
    return std::string("@") + (g_track_dir ? g_track_dir : "") + "/" + name;
}

int lines_read_file(const char *name)
{
    const int segments = lines_segment_count();
    if (!name || !g_track_dir || segments <= 0)
        return 0;
    VfsFile *f = vfs_open(track_file(name).c_str(), "rb");
    if (!f)
        return 0;
    int n = 0;
    // The blocks are matched to segments by position alone, so a file with another segment count
    // would attach lines to the wrong places.
    if (vfs_scanf(f, "ct03 %d", &n) < 1 || n != segments) {
        log_printf("Lines file %s does not match the track\n", name);
        vfs_close(f);
        return 0;
    }
    // The table is not emptied first, so slots that the file does not fill keep their lines. A
    // file that ends early keeps what was read up to there and still counts as read.
    for (int j = 0; j < n; j++) {
        int count = 0;
        if (vfs_scanf(f, " %d", &count) < 1)
            break;
        // Candidates beyond the block's size are read with a null target, so that the count of the
        // next segment is found where it is expected.
        LineCandidate *seg = g_line_candidates + (size_t)j * TRACK_LINE_CANDIDATES;
        // A candidate that fails may have consumed nothing: the segment ends
        // there, or a large count would retry it that many times.
        for (int i = 0; i < count; i++)
            if (!lines_read_candidate(f, i < TRACK_LINE_CANDIDATES ? &seg[i] : nullptr))
                break;
        if (g_debug_level)
            log_printf("%d: %d\n", j, count);
    }
    vfs_close(f);
    return 1;
}

void lines_write_table(VfsFile *f)
{
    const int segments = lines_segment_count();
    vfs_printf(f, "ct03 %d\n", segments);
    for (int j = 0; j < segments; j++) {
        const LineCandidate *seg = g_line_candidates + (size_t)j * TRACK_LINE_CANDIDATES;
        // The count is written ahead of the records because the reader needs it first. It has to
        // use the same test as the loop below, or the reader would lose its place.
        int used = 0;
        for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
            used += seg[i].sample_count > 0 && seg[i].samples;
        vfs_printf(f, "%d\n", used);
        for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
            const LineCandidate &c = seg[i];
            if (c.sample_count <= 0 || !c.samples)
                continue;
            // The order of these nine numbers must match the scan in lines_read_candidate.
            vfs_printf(f, "%d %d %d %d %d %d %d %d %d\n", c.sample_count, c.recorded_time1,
                       c.recorded_time2, c.runs, c.best_time1, c.best_time2, c.time_sum1,
                       c.time_sum2, c.failures);
            for (int k = 0; k < c.sample_count; k++) {
                const LineSample &s = c.samples[k];
                vfs_printf(f, "[%f %f %f] %f %f\n", s.x, s.y, s.z, s.speed, s.lean);
            }
        }
    }
}

int lines_write_file(const char *name)
{
    const int segments = lines_segment_count();
    // The files are written only with learning switched on.
    if (!g_opt_learn || !name || !g_track_dir || segments <= 0)
        return 0;
    const std::string path = track_file(name);
    VfsFile *f = vfs_save_begin(path.c_str());
    if (!f) {
        log_printf("Can't write the lines file %s\n", name);
        return 0;
    }
    lines_write_table(f);
    if (!vfs_save_commit(f)) {
        log_printf("Writing the lines file %s failed; the old file is kept\n", name);
        con_printf("Can't write the lines file %s\n", name);
        return 0;
    }
    return 1;
}

// ---- pruning -----------------------------------------------------------------------

// The box of the piece from sample i to i + 1, widened by a margin that
// covers the rounding of the side tests of pieces that nearly touch.
struct PieceBox {
    float x0, x1, z0, z1;
    // Index of the piece's first sample, kept here because the pieces get sorted.
    int i;
};

struct PathBoxes {
    std::vector<PieceBox> pieces;  // by x0
    float x0, x1, z0, z1;          // the whole path
};

static void box_path(const LineCandidate &c, PathBoxes *out)
{
    out->pieces.clear();
    // A path without pieces keeps this inverted box, which overlaps nothing.
    out->x0 = out->z0 = INFINITY;
    out->x1 = out->z1 = -INFINITY;
    for (int i = 0; i + 1 < c.sample_count; i++) {
        const LineSample &a = c.samples[i], &b = c.samples[i + 1];
        const float extent = std::fmax(std::fabs(a.x - b.x), std::fabs(a.z - b.z));
        const float size = std::fmax(std::fmax(std::fabs(a.x), std::fabs(b.x)),
                                     std::fmax(std::fabs(a.z), std::fabs(b.z)));
        // The margin grows with the length of the piece and with the size of its coordinates, as
        // float rounding does. A piece of extent 1 near coordinate 1000 gets about 0.004. The tiny
        // last term keeps the margin above zero at the origin.
        const float m = extent * 0x1p-12f + size * 0x1p-18f + 1e-30f;
        PieceBox p{std::fmin(a.x, b.x) - m, std::fmax(a.x, b.x) + m, std::fmin(a.z, b.z) - m,
                   std::fmax(a.z, b.z) + m, i};
        out->x0 = std::fmin(out->x0, p.x0);
        out->x1 = std::fmax(out->x1, p.x1);
        out->z0 = std::fmin(out->z0, p.z0);
        out->z1 = std::fmax(out->z1, p.z1);
        out->pieces.push_back(p);
    }
    // The sweep needs the pieces by left edge; the index settles ties so that the order is fixed.
    std::sort(out->pieces.begin(), out->pieces.end(),
              [](const PieceBox &p, const PieceBox &q) { return p.x0 < q.x0 || (p.x0 == q.x0 && p.i < q.i); });
}

// Some piece of a crosses some piece of b (each side test against the
// other). A sweep along x meets only the piece pairs whose boxes overlap;
// every pair met spends one of *budget, and an empty budget ends the test.
static bool paths_cross(const LineCandidate &a, const PathBoxes &pa, const LineCandidate &b,
                        const PathBoxes &pb, long long *budget)
{
    // Paths whose whole boxes are apart are dismissed without touching the budget.
    if (pa.x1 < pb.x0 || pb.x1 < pa.x0 || pa.z1 < pb.z0 || pb.z1 < pa.z0)
        return false;
    // Pieces already met that may still reach further right, one list for each path.
    std::vector<const PieceBox *> open_a, open_b;
    size_t i = 0, j = 0;
    while (i < pa.pieces.size() || j < pb.pieces.size()) {
        // Takes the piece with the smaller left edge from either path, and from a on a tie, so
        // both lists are walked as one sequence ordered by x0.
        const bool from_a =
            j >= pb.pieces.size() || (i < pa.pieces.size() && pa.pieces[i].x0 <= pb.pieces[j].x0);
        const PieceBox &p = from_a ? pa.pieces[i++] : pb.pieces[j++];
        std::vector<const PieceBox *> &others = from_a ? open_b : open_a;
        size_t kept = 0;
        for (const PieceBox *q : others) {
            // This piece ends left of p. Later pieces start no further left than p, so it cannot
            // meet them either and is dropped from the list.
            if (q->x1 < p.x0)
                continue;
            // Packs the list in place; `kept` does not run ahead of the element being read, so
            // nothing unread is overwritten.
            others[kept++] = q;
            if (--*budget < 0)
                return false;
            if (q->z1 < p.z0 || p.z1 < q->z0)
                continue;
            // k is an index into a and n one into b, whichever path p came from.
            const int k = from_a ? p.i : q->i, n = from_a ? q->i : p.i;
            if (lines_segments_cross(b.samples[n], b.samples[n + 1], a.samples[k], a.samples[k + 1]) &&
                lines_segments_cross(a.samples[k], a.samples[k + 1], b.samples[n], b.samples[n + 1]))
                return true;
        }
        others.resize(kept);
        (from_a ? open_a : open_b).push_back(&p);
    }
    return false;
}

static bool used(const LineCandidate &c) { return c.sample_count > 0 && c.samples; }

static void prune_segment(LineCandidate *seg, long long *budget)
{
    int count = 0;
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
        count += used(seg[i]);
    // Declared outside the loop so that the rounds reuse the vectors' memory.
    std::vector<PathBoxes> boxes(TRACK_LINE_CANDIDATES);
    while (count > LINES_PRUNE_LIMIT) {
        bool tested[TRACK_LINE_CANDIDATES];
        for (int a = 0; a < TRACK_LINE_CANDIDATES; a++) {
            // A line of one sample has no piece to cross with, but it still counts towards the
            // limit and can be evicted below.
            tested[a] = used(seg[a]) && seg[a].sample_count >= 2;
            if (tested[a])
                box_path(seg[a], &boxes[(size_t)a]);
        }
        // Crossing is symmetric: each pair once.
        int crossings[TRACK_LINE_CANDIDATES] = {};
        for (int a = 0; a < TRACK_LINE_CANDIDATES; a++)
            for (int b = a + 1; tested[a] && b < TRACK_LINE_CANDIDATES; b++)
                if (tested[b] && paths_cross(seg[a], boxes[(size_t)a], seg[b], boxes[(size_t)b], budget)) {
                    // Counts the lines crossed, not the crossing points: paths_cross stops at the
                    // first one it finds.
                    crossings[a]++;
                    crossings[b]++;
                }
        // Looks for the line that crosses the most others; it stays -1 when nothing crosses.
        int pick = -1;
        for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
            if (crossings[i] < 1)
                continue;
            if (pick < 0 || crossings[i] > crossings[pick]) {
                pick = i;
                continue;
            }
            if (crossings[i] < crossings[pick])
                continue;
            const LineCandidate &c = seg[i], &p = seg[pick];
            if ((c.runs > 0 && p.runs == 0) ||
                (c.runs > 0 && p.runs > 0 && c.time_sum2 / c.runs < p.time_sum2 / p.runs) ||
                (c.runs == 0 && p.runs == 0 && c.recorded_time2 < p.recorded_time2))
                pick = i;
        }
        if (pick >= 0)
            lines_empty_candidate(&seg[pick]);
        // Chosen after the slot above was emptied, so the ranking covers the lines that remain and
        // cannot name the same slot again.
        const int victim = ai_choose_candidate_to_evict(seg);
        if (victim >= 0)
            lines_empty_candidate(&seg[victim]);
        // Two is the most a round can remove. Taking it off whatever was emptied makes sure that
        // the loop ends.
        count -= 2;
    }
}

void lines_prune()
{
    if (!g_line_candidates)
        return;
    // Shared by the segments pruned here. Once it is below zero, paths_cross gives up at the first
    // pair it meets, so later rounds rely on the eviction by expected time.
    long long budget = LINES_CROSS_BUDGET;
    for (int j = 0; j < g_first_lap_segment_count; j++)
        prune_segment(g_line_candidates + (size_t)j * TRACK_LINE_CANDIDATES, &budget);
    // Exactly zero means that the last test was still carried out; only a negative value shows
    // that one was cut short.
    if (budget < 0)
        log_printf("Lines: too many crossing tests; the rest counted as not crossing\n");
}
