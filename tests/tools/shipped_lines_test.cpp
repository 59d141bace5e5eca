// The racing lines the generator ships with every generated track: a full
// field of robots needs room to race in, so the lines of every segment lie
// side by side instead of meeting at one point, nearly every line leads on
// to a line of the next segment, every start gate has a line of its own,
// no scenery stands where a rider running wide of a line ends up, and the
// lines cut no corners: each crosses every gate of the lap within its width.
#include "race/ai.h"
#include "race/lines.h"
#include "track/track.h"

#include "game_folder_fixture.h"

#include "files/vfs.h"
#include "track/discover.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class ShippedLines : public GameFolderTest {
protected:
    void TearDown() override
    {
        lines_empty_all();
        GameFolderTest::TearDown();
    }
};

float xz_distance(const LineSample &a, const LineSample &b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The most points among `points` that lie pairwise more than `apart` ft
// apart, picked greedily in order.
int separate_points(const std::vector<LineSample> &points, float apart)
{
    std::vector<LineSample> kept;
    for (const LineSample &p : points) {
        bool clear = true;
        for (const LineSample &k : kept)
            clear = clear && xz_distance(p, k) > apart;
        if (clear)
            kept.push_back(p);
    }
    return (int)kept.size();
}

// Ft a rider may run wide of its line: the dirt's half width.
constexpr float kRunWide = 13.0f;

struct Case {
    const char *track;
    int skill;
    bool scenery;  // the track has scenery statues to keep clear of
};

const Case kCases[] = {
    {"rabbithill", 0, true}, {"rabbithill", 1, true}, {"rabbithill", 2, true},
    {"testtrack", 0, false}, {"testtrack", 1, false}, {"testtrack", 2, false},
};

TEST_F(ShippedLines, EverySegmentHasLanesThatLeadOnAndTheGatesSpreadTheField)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.track) + " skill " + std::to_string(c.skill));
        g_track_dir = c.track;
        ASSERT_EQ(track_load(), 1);
        ASSERT_EQ(lines_read_file(lines_file_name(c.skill)), 1);
        const int segments = lines_segment_count();
        ASSERT_GT(segments, 1);
        int lines = 0, led_on = 0;
        for (int n = 0; n < segments; n++) {
            SCOPED_TRACE(n);
            const LineCandidate *seg = lines_segment(n);
            const LineCandidate *next = lines_segment(n + 1);
            ASSERT_NE(seg, nullptr);
            std::vector<LineSample> starts, ends;
            for (int k = 0; k < TRACK_LINE_CANDIDATES; k++) {
                const LineCandidate &l = seg[k];
                if (l.sample_count == 0)
                    continue;
                starts.push_back(l.samples[0]);
                ends.push_back(l.samples[l.sample_count - 1]);
                // A robot on a line finds a line of the next segment that
                // goes on where this one ends, from most lines (the others
                // are joined on as the route's join allows).
                bool leads_on = false;
                for (int j = 0; j < TRACK_LINE_CANDIDATES && !leads_on; j++)
                    leads_on = next[j].sample_count > 0 && ai_lines_compatible(&l, &next[j]);
                lines++;
                led_on += leads_on;
            }
            // Lanes side by side at both ends of every segment, more than
            // 3 ft apart, so a robot's pick leaves its neighbours free (on
            // the inside of tight turns the lanes close up).
            EXPECT_GE(separate_points(ends, 3.0f), 3);
            if (n > 0) {
                EXPECT_GE(separate_points(starts, 3.0f), 3);
            }
        }
        EXPECT_GE(led_on * 5, lines * 4) << led_on << " of " << lines;
        // Every start gate has a line of its own in the first segment.
        const LineCandidate *first = lines_segment(0);
        for (int g = 0; g < g_start_gate_count; g++) {
            float nearest = 1e9f;
            for (int k = 0; k < TRACK_LINE_CANDIDATES; k++)
                if (first[k].sample_count > 0)
                    nearest = std::fmin(nearest, std::hypot(first[k].samples[0].x - g_start_gate_pos[g][0],
                                                            first[k].samples[0].z - g_start_gate_pos[g][2]));
            EXPECT_LT(nearest, 2.0f) << "gate " << g;
        }
        lines_empty_all();
        track_unload();
    }
}

// The samples of line k of segment n and the nearest start of a line of the
// next segment: a segment ends at a gate, so its lines stop short of it.
std::vector<LineSample> line_led_on(int n, int k)
{
    const LineCandidate &l = lines_segment(n)[k];
    std::vector<LineSample> path(l.samples, l.samples + l.sample_count);
    const LineCandidate *next = lines_segment(n + 1);
    if (path.empty() || !next)
        return path;
    const LineSample *on = nullptr;
    for (int j = 0; j < TRACK_LINE_CANDIDATES; j++)
        if (next[j].sample_count > 0 &&
            (!on || xz_distance(path.back(), next[j].samples[0]) < xz_distance(path.back(), *on)))
            on = &next[j].samples[0];
    if (on)
        path.push_back(*on);
    return path;
}

// Ft beyond a gate's end within which a line crossing the gate's line is
// taken for a pass through that gate (farther off, another stretch of the
// track crosses the same line).
constexpr float kGateReach = 10.0f;

TEST_F(ShippedLines, EveryLineCrossesEveryGateWithinItsWidth)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.track) + " skill " + std::to_string(c.skill));
        g_track_dir = c.track;
        ASSERT_EQ(track_load(), 1);
        ASSERT_EQ(lines_read_file(lines_file_name(c.skill)), 1);
        for (int e = 0; e < g_first_lap_gate_count + g_lap_gate_count; e++) {
            int id = g_lap_gates[e];
            id -= id >= TRACK_NO_SEGMENT ? TRACK_NO_SEGMENT : 0;
            ASSERT_TRUE(id >= 0 && id < g_checkpoint_count);
            const Checkpoint &g = g_checkpoints[id];
            const float l = std::hypot(g.dx, g.dz);
            ASSERT_GT(l, 0.0f);
            const float dx = g.dx / l, dz = g.dz / l;
            int crossings = 0;
            float widest = 0;
            for (int n = 0; n < lines_segment_count(); n++)
                for (int k = 0; k < TRACK_LINE_CANDIDATES; k++) {
                    const std::vector<LineSample> path = line_led_on(n, k);
                    for (size_t j = 0; j + 1 < path.size(); j++) {
                        const LineSample &a = path[j], &b = path[j + 1];
                        const float ua = (a.x - g.x) * dx + (a.z - g.z) * dz;
                        const float ub = (b.x - g.x) * dx + (b.z - g.z) * dz;
                        if (!(ua < 0 && ub >= 0))
                            continue;
                        const float t = -ua / (ub - ua);
                        const float qx = a.x + (b.x - a.x) * t, qz = a.z + (b.z - a.z) * t;
                        const float side = std::fabs((qx - g.x) * dz - (qz - g.z) * dx);
                        if (side > g.radius + kGateReach)
                            continue;
                        crossings++;
                        widest = std::fmax(widest, side);
                    }
                }
            SCOPED_TRACE("lap entry " + std::to_string(e) + " at " + std::to_string(g.x) + " " + std::to_string(g.z));
            EXPECT_GT(crossings, 0);
            EXPECT_LE(widest, g.radius);
        }
        lines_empty_all();
        track_unload();
    }
}

TEST_F(ShippedLines, SceneryStandsClearOfARiderRunningWideOfAnyLine)
{
    for (const Case &c : kCases) {
        if (!c.scenery)
            continue;
        SCOPED_TRACE(std::string(c.track) + " skill " + std::to_string(c.skill));
        g_track_dir = c.track;
        ASSERT_EQ(track_load(), 1);
        ASSERT_EQ(lines_read_file(lines_file_name(c.skill)), 1);
        ASSERT_GT(g_statues.count, g_first_file_statue);
        for (int i = g_first_file_statue; i < g_statues.count; i++) {
            const Statue *s = (const Statue *)array_get(&g_statues, i);
            float nearest = 1e9f;
            for (int n = 0; n < lines_segment_count(); n++) {
                const LineCandidate *seg = lines_segment(n);
                for (int k = 0; k < TRACK_LINE_CANDIDATES; k++)
                    for (int j = 0; j < seg[k].sample_count; j++)
                        nearest = std::fmin(nearest, std::hypot(seg[k].samples[j].x - s->x,
                                                                seg[k].samples[j].z - s->z));
            }
            EXPECT_GT(nearest, kRunWide) << s->model_name << " at " << s->x << " " << s->z;
        }
        lines_empty_all();
        track_unload();
    }
}

}  // namespace
