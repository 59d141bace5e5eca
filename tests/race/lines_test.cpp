// The lines files: round trip, surplus lines dropped, header and segment
// mismatches, hostile counts, statistics scaling; expected times, eviction
// and the race-start pruning.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "files/home.h"
#include "files/vfs.h"
#include "race/ai.h"
#include "race/lap.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/bike.h"
#include "test_support.h"
#include "track/track.h"

namespace {

// A candidate table of s1 + s2 segments for a track folder "linetrack".
class LinesTable : public testing::Test {
protected:
    // Sizes the table through the two segment counts, which the functions under test read as
    // globals: s1 first-lap segments come first, s2 normal-lap ones after them. It allocates
    // without freeing an earlier table, so a test that loops over cases must pair each make with a
    // TearDown.
    void make(int s1, int s2)
    {
        const int segments = s1 + s2;
        g_first_lap_segment_count = s1;
        g_lap_segment_count = s2;
        g_line_candidates =
            (LineCandidate *)calloc((size_t)segments * TRACK_LINE_CANDIDATES, sizeof(LineCandidate));
        g_ai_route_ids = (int *)calloc((size_t)segments * TRACK_AI_MODES, sizeof(int));
        // Zeroed memory alone is not taken as an empty candidate; each slot goes through
        // lines_empty_candidate before a test uses it.
        for (int i = 0; i < segments * TRACK_LINE_CANDIDATES; i++)
            lines_empty_candidate(&g_line_candidates[i]);
        // Ids start over for each table. fill increments before it assigns, so its first line gets
        // id 1 and 0 is never handed out.
        g_line_candidate_next_id = 0;
        g_track_dir = "linetrack";
    }
    // Looping tests call this themselves after each case, and the framework runs it once more at
    // the end. That last run meets null pointers and zero counts because they are reset here.
    void TearDown() override
    {
        // This has to come before the table is freed: the sample arrays are separate allocations
        // reachable only through the candidates, and the segment counts are still needed to find
        // them.
        lines_empty_all();
        free(g_line_candidates);
        free(g_ai_route_ids);
        g_line_candidates = nullptr;
        g_ai_route_ids = nullptr;
        g_first_lap_segment_count = g_lap_segment_count = 0;
        g_track_dir = nullptr;
        g_opt_learn = 0;
    }

    // A straight line of n samples from (x0, z0) along x, 5 ft apart.
    static void fill(LineCandidate *c, int n, float x0, float z0, float speed)
    {
        lines_empty_candidate(c);
        // The array comes from malloc and passes to the candidate, so whoever empties the slot
        // later also releases the samples.
        c->samples = (LineSample *)malloc((size_t)n * sizeof(LineSample));
        // Fields are x, height, z, speed and lean. With x0 = 10 the fourth sample lies at 10 + 5 *
        // 3 = 25 with a lean of 0.03, the values the round trip test looks for.
        for (int i = 0; i < n; i++)
            c->samples[i] = {x0 + 5.0f * i, 1.5f, z0, speed, 0.01f * i};
        c->sample_count = n;
        c->recorded_time1 = 500;
        c->recorded_time2 = 1000;
        c->id = ++g_line_candidate_next_id;
    }

    static std::string path(const char *name)
    {
        // The folder must match the g_track_dir that make sets, since the reader and writer are
        // given only the bare file name.
        return std::string(home_folder()) + "linetrack/" + name;
    }
};

TEST_F(LinesTable, WrittenLinesReadBackTheSame)
{
    // Two and three segments make five in one table, the 5 in the header checked below. Segment 3
    // is therefore a normal-lap segment, so both kinds are covered.
    make(2, 3);
    LineCandidate *seg0 = lines_segment(0), *seg3 = lines_segment(3);
    fill(&seg0[0], 4, 10, 20, 30);
    // Slots 7 and 44 leave gaps on purpose. The file holds only used candidates, so after reading
    // they move up to slots 1 and 0 of their segments.
    fill(&seg0[7], 2, -5, 8, -42.5f);  // airborne samples keep their sign
    fill(&seg3[44], 3, 100, 200, 12.25f);
    seg3[44].runs = 7;
    seg3[44].failures = 2;
    seg3[44].best_time1 = 480;
    seg3[44].best_time2 = 990;
    seg3[44].time_sum1 = 3500;
    seg3[44].time_sum2 = 7100;
    // Without this flag lines_write_file returns 0 and writes nothing.
    g_opt_learn = 1;
    ASSERT_EQ(lines_write_file("lines_expert"), 1);
    const std::string text = test_read_file(path("lines_expert"));
    // The format tag and the segment count are followed by the number of used candidates in
    // segment 0, here the two filled slots and not the size of the segment.
    EXPECT_EQ(text.substr(0, 8), "ct03 5\n2");

    // The table is cleared first so that what is checked next can only have come from the file.
    lines_empty_all();
    ASSERT_EQ(lines_read_file("lines_expert"), 1);
    // Used candidates come back in slot order from slot 0.
    seg0 = lines_segment(0);
    seg3 = lines_segment(3);
    ASSERT_EQ(seg0[0].sample_count, 4);
    ASSERT_EQ(seg0[1].sample_count, 2);
    ASSERT_EQ(seg3[0].sample_count, 3);
    EXPECT_EQ(seg3[0].runs, 7);
    EXPECT_EQ(seg3[0].failures, 2);
    EXPECT_EQ(seg3[0].best_time1, 480);
    EXPECT_EQ(seg3[0].best_time2, 990);
    EXPECT_EQ(seg3[0].time_sum1, 3500);
    EXPECT_EQ(seg3[0].time_sum2, 7100);
    EXPECT_EQ(seg0[1].samples[1].speed, -42.5f);
    EXPECT_FLOAT_EQ(seg0[0].samples[3].x, 25.0f);
    EXPECT_FLOAT_EQ(seg0[0].samples[3].lean, 0.03f);
    // The file holds no ids, so the reader must hand out new ones, and two candidates must not
    // share one.
    EXPECT_NE(seg0[0].id, seg0[1].id);
    // Written again, the file is the same bytes.
    ASSERT_EQ(lines_write_file("lines_expert"), 1);
    // Moving the candidates up kept their order, and the numbers must print the same after one
    // pass through text. Otherwise the file would drift a little with each load and save.
    EXPECT_EQ(test_read_file(path("lines_expert")), text);
}

TEST_F(LinesTable, NothingIsWrittenWithoutLearning)
{
    make(1, 1);
    fill(&lines_segment(0)[0], 3, 0, 0, 10);
    g_opt_learn = 0;
    EXPECT_EQ(lines_write_file("lines_novice"), 0);
    // A missing file reads as an empty string here, so this also shows that no header was left
    // behind.
    EXPECT_TRUE(test_read_file(path("lines_novice")).empty());
}

std::string candidate_text(int samples, int runs = 0, int sum = 0, int failures = 0)
{
    // The nine numbers are sample count, two recorded times, runs, two best times, two time sums
    // and failures. With 2 samples the line is "2 100 200 0 1000000 1000000 0 0 0", followed by
    // records such as "[0.5 1.0 2.0] 20.0 0.0".
    std::string s = std::to_string(samples) + " 100 200 " + std::to_string(runs) + " 1000000 1000000 " +
                    std::to_string(sum) + " " + std::to_string(sum * 2) + " " +
                    std::to_string(failures) + "\n";
    for (int i = 0; i < samples; i++)
        s += "[" + std::to_string(i) + ".5 1.0 2.0] 20.0 0.0\n";
    return s;
}

TEST_F(LinesTable, The46thLineOfASegmentIsDropped)
{
    make(1, 1);
    std::string text = "ct03 2\n46\n";
    // Lengths run 2, 3, 4, 2 and so on, never 5. The 5-sample candidate of the next segment can
    // then not be confused with a line left over from this one.
    for (int i = 0; i < 46; i++)
        text += candidate_text(2 + i % 3);
    text += "1\n" + candidate_text(5);
    ASSERT_TRUE(test_write_file(path("lines_amateur"), text));
    ASSERT_EQ(lines_read_file("lines_amateur"), 1);
    int used = 0;
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
        used += lines_segment(0)[i].sample_count > 0;
    EXPECT_EQ(used, 45);
    // The next segment is read on after the dropped line.
    EXPECT_EQ(lines_segment(1)[0].sample_count, 5);
}

TEST_F(LinesTable, HeaderOrSegmentMismatchLeavesEveryCandidateEmpty)
{
    const char *const texts[] = {
        "ct03 3\n1\n",          // three segments for a table of two
        "ct02 2\n1\n",          // another format
        "",                     // empty file
        "ct03\n",               // no count
    };
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        make(1, 1);
        // A well-formed candidate follows each header, so a reader that overlooked the mismatch
        // would have something to store and the checks for empty slots would fail.
        std::string text = std::string(t) + candidate_text(3);
        ASSERT_TRUE(test_write_file(path("lines_novice"), text));
        EXPECT_EQ(lines_read_file("lines_novice"), 0);
        for (int n = 0; n < 2; n++)
            for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
                EXPECT_EQ(lines_segment(n)[i].sample_count, 0);
        // make allocates a new table in each pass, so the old one is released here.
        TearDown();
    }
}

TEST_F(LinesTable, HostileCountsAreRefusedQuickly)
{
    struct Case {
        const char *count_line;
        int stored;  // samples stored in slot 0 of segment 0
    } cases[] = {
        {"-5 1 2 0 0 0 0 0 0\n", 0},
        {"0 1 2 0 0 0 0 0 0\n", 0},
        {"2000000000 1 2 0 0 0 0 0 0\n", 0},
        {"100001 1 2 0 0 0 0 0 0\n", 0},
        {"99999 1 2 0 0 0 0 0 0\n", 0},   // more samples promised than given
        {"3 1 2 0 0\n", 0},               // too few counters
        {"2 1 2 0 0 0 0 0 0\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count_line);
        make(1, 1);
        // Two sample records follow whatever the count line promised, then comes segment 1 with a
        // good candidate. For 99999 the reader cannot skip ahead by the count; it has to stop
        // where the records stop.
        std::string text = std::string("ct03 2\n1\n") + c.count_line +
                           "[1 2 3] 4 5\n[6 7 8] 9 0.5\n1\n" + candidate_text(3);
        ASSERT_TRUE(test_write_file(path("lines_expert"), text));
        // A refused candidate does not fail the file. Only a header or segment count mismatch
        // returns 0.
        ASSERT_EQ(lines_read_file("lines_expert"), 1);
        EXPECT_EQ(lines_segment(0)[0].sample_count, c.stored);
        // The pointer must be null exactly when nothing is stored, so a refusal halfway, after an
        // array was allocated, may not leave it attached to an empty slot.
        EXPECT_EQ(lines_segment(0)[0].samples == nullptr, c.stored == 0);
        // The file reads on past the refused candidate.
        EXPECT_EQ(lines_segment(1)[0].sample_count, 3);
        TearDown();
    }
}

TEST_F(LinesTable, ACandidateThatFailsEndsItsSegment)
{
    // A count far beyond what follows: the race start must not retry the
    // candidate that reads nothing.
    struct Case {
        std::string text;
        int stored0, stored1;  // candidates stored in segments 0 and 1
    };
    // In the second case two candidates are stored, then "x" fails and ends segment 0. The "x"
    // cannot be read as a count either, so segment 1 stays empty. In the third the count says 3,
    // but the zero-sample candidate ends the segment after one, its record is skipped and the 1
    // after it is the next count.
    const Case cases[] = {
        {"ct03 2\n2000000000 x", 0, 0},
        {"ct03 2\n2000000000\n" + candidate_text(2) + candidate_text(3) + "x\n1\n" + candidate_text(4), 2, 0},
        // The failing candidate's sample records are read past; the next
        // segment's count follows them.
        {"ct03 2\n3\n" + candidate_text(2) + "0 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n1\n" + candidate_text(4), 1, 1},
        // Past the 45th, candidates are still read past.
        {"ct03 2\n50\n" + [] {
             std::string t;
             for (int i = 0; i < 50; i++)
                 t += candidate_text(2);
             return t;
         }() + "1\n" + candidate_text(4), 45, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        make(1, 1);
        ASSERT_TRUE(test_write_file(path("lines_expert"), c.text));
        // The call still reports success: the header fits the table, and what was read before the
        // failure is kept.
        ASSERT_EQ(lines_read_file("lines_expert"), 1);
        int stored[2] = {};
        for (int n = 0; n < 2; n++)
            for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
                stored[n] += lines_segment(n)[i].sample_count > 0;
        EXPECT_EQ(stored[0], c.stored0);
        EXPECT_EQ(stored[1], c.stored1);
        TearDown();
    }
}

TEST_F(LinesTable, ACandidateHoldsAtMost4096Samples)
{
    // The limit itself and one above it, so a comparison off by one shows in one of the two
    // passes.
    for (int count : {LINES_MAX_SAMPLES, LINES_MAX_SAMPLES + 1}) {
        SCOPED_TRACE(count);
        make(1, 1);
        ASSERT_TRUE(test_write_file(path("lines_expert"), "ct03 2\n1\n" + candidate_text(count) + "1\n" +
                                                              candidate_text(3)));
        ASSERT_EQ(lines_read_file("lines_expert"), 1);
        // A path that is too long is refused whole. Cutting it to 4096 samples would leave a line
        // that ends before its segment does.
        EXPECT_EQ(lines_segment(0)[0].sample_count, count == LINES_MAX_SAMPLES ? count : 0);
        EXPECT_EQ(lines_segment(1)[0].sample_count, 3);
        TearDown();
    }
}

TEST_F(LinesTable, NonFiniteSamplesAreRefused)
{
    make(1, 1);
    ASSERT_TRUE(test_write_file(path("lines_expert"),
                                "ct03 2\n1\n2 1 2 0 0 0 0 0 0\n[1 2 3] nan 5\n[6 7 8] 9 0.5\n0\n"));
    ASSERT_EQ(lines_read_file("lines_expert"), 1);
    // One bad number is enough: the second record is fine, yet the candidate is dropped with it.
    EXPECT_EQ(lines_segment(0)[0].sample_count, 0);
}

TEST_F(LinesTable, OversizedStatisticsAreHalvedKeepingTheMean)
{
    make(1, 1);
    // 200000 runs with a mean of 400 ticks: halved twice to 50000 runs.
    std::string text = "ct03 2\n1\n2 100 200 200000 300 600 80000000 160000000 140000\n"
                       "[1 2 3] 4 5\n[6 7 8] 9 0.5\n0\n";
    ASSERT_TRUE(test_write_file(path("lines_expert"), text));
    ASSERT_EQ(lines_read_file("lines_expert"), 1);
    const LineCandidate &c = lines_segment(0)[0];
    // Runs, sums and failures are halved together, which keeps the ratios. 80000000 / 200000 and
    // 20000000 / 50000 both give 400 ticks, and failures stay at 0.7 per run.
    EXPECT_EQ(c.runs, 50000);
    EXPECT_EQ(c.time_sum1, 400 * 50000);
    EXPECT_EQ(c.time_sum2, 800 * 50000);
    EXPECT_EQ(c.failures, 35000);
}

TEST_F(LinesTable, ExpectedTicksOfTestedAndUntestedLines)
{
    LineCandidate c{};
    c.recorded_time2 = 1001;
    // An untested line is charged a quarter more than its recorded time: 1001 * 5 / 4 = 1251.25,
    // cut to 1251.
    EXPECT_EQ(ai_candidate_expected_ticks(&c), 1251);
    c.failures = 1;
    // A failure adds a share of 640 ticks. With one failure and no runs the share is the whole,
    // 1251 + 640 = 1891.
    EXPECT_EQ(ai_candidate_expected_ticks(&c), 1891);
    c.runs = 3;
    c.time_sum2 = 3000;
    // Once there are runs, their mean replaces the recorded time, 3000 / 3 = 1000. One failure in
    // four attempts now costs only a quarter of the 640 ticks, 160.
    EXPECT_EQ(ai_candidate_expected_ticks(&c), 1000 + 640 / 4);
}

TEST_F(LinesTable, EvictionPicksTheSlowestUnprovenLine)
{
    make(1, 1);
    LineCandidate *seg = lines_segment(0);
    // Three lines sharing a start; slot 2 is slowest.
    for (int i = 0; i < 3; i++)
        fill(&seg[i], 3, 0, 0.5f * i, 20);
    seg[0].recorded_time2 = 1000;
    seg[1].recorded_time2 = 1100;
    seg[2].recorded_time2 = 1200;
    // With no runs the expected times are 1250, 1375 and 1500 ticks.
    EXPECT_EQ(ai_choose_candidate_to_evict(seg), 2);
    // Proven lines are kept while fewer than 23 are proven.
    seg[2].runs = 5;
    seg[2].time_sum2 = 5 * 2000;
    // Slot 2 now has a mean of 2000 ticks and is the slowest by far, but its runs take it out of
    // the choice. Slot 1 with 1375 is next.
    EXPECT_EQ(ai_choose_candidate_to_evict(seg), 1);
    // A line with a start of its own counts 3/4 of its time.
    fill(&seg[3], 3, 500, 500, 20);
    seg[3].recorded_time2 = 1150;  // 1437 * 3/4 = 1077 < 1375
    // Without the reduction slot 3 would count 1437 ticks and be picked ahead of slot 1, which
    // would lose the only line with that start.
    EXPECT_EQ(ai_choose_candidate_to_evict(seg), 1);
}

TEST_F(LinesTable, CrossingTestOfTwoSegments)
{
    const LineSample a{0, 0, 0, 0, 0}, b{10, 0, 0, 0, 0};
    const LineSample above{5, 0, 5, 0, 0}, below{5, 0, -5, 0, 0}, above2{7, 0, 3, 0, 0};
    // The first segment lies on the x axis from 0 to 10. Here the ends of the second are at z 5
    // and -5, on opposite sides; in the next check both have z above 0.
    EXPECT_EQ(lines_segments_cross(a, b, above, below), 1);
    EXPECT_EQ(lines_segments_cross(a, b, above, above2), 0);
}

TEST_F(LinesTable, PruningOfOverfullFirstLapSegments)
{
    struct Case {
        int used;
        bool crossing;
        int left;
    } cases[] = {{44, true, 42}, {44, false, 43}, {43, true, 43}, {45, true, 43}};
    // Nothing goes at 43 lines or fewer. Above that one line goes for its crossings, if there are
    // any, and one more in either case: 44 becomes 42 or 43, and 45 becomes 43.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.used);
        make(1, 1);
        LineCandidate *seg = lines_segment(0);
        for (int i = 0; i < c.used; i++) {
            // These lines are parallel and 3 ft apart, so none crosses another until slot 0 is
            // rewritten below.
            fill(&seg[i], 4, 0, 3.0f * i, 20);
            seg[i].recorded_time2 = 1000 + i;
        }
        if (c.crossing) {
            // Slot 0 runs diagonally across every other line.
            for (int k = 0; k < 4; k++)
                seg[0].samples[k] = {100.0f * k - 50, 1, -10 + 100.0f * k, 20, 0};
        }
        // The normal-lap segment is never pruned.
        for (int i = 0; i < 45; i++)
            fill(&lines_segment(1)[i], 3, 0, 3.0f * i, 20);
        // Pruning takes no arguments and works on the whole table. Segment 1 is filled to all 45
        // slots, more than the limit, so its count would drop if it were treated like a first-lap
        // segment.
        lines_prune();
        int left = 0, normal = 0;
        for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
            left += seg[i].sample_count > 0;
            normal += lines_segment(1)[i].sample_count > 0;
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(normal, 45);
        if (c.crossing && c.used > 43) {
            EXPECT_EQ(seg[0].sample_count, 0);  // the most crossed line went first
        }
        TearDown();
    }
}

// The crossing count of the pruning as defined: every piece of one path
// against every piece of the other.
int crossings_by_definition(const LineCandidate *seg, int a)
{
    int n = 0;
    for (int b = 0; b < TRACK_LINE_CANDIDATES; b++) {
        const LineCandidate &p = seg[a], &q = seg[b];
        // A path with fewer than two samples has no piece to cross, and unused slots fall out here
        // as well.
        if (b == a || q.sample_count < 2 || !q.samples)
            continue;
        bool cross = false;
        for (int i = 0; i + 1 < q.sample_count && !cross; i++)
            for (int k = 0; k + 1 < p.sample_count && !cross; k++)
                cross = lines_segments_cross(q.samples[i], q.samples[i + 1], p.samples[k], p.samples[k + 1]) &&
                        lines_segments_cross(p.samples[k], p.samples[k + 1], q.samples[i], q.samples[i + 1]);
        // The result is the number of other paths crossed, not the number of crossing points: two
        // paths that weave through each other ten times still add 1.
        n += cross;
    }
    return n;
}

TEST_F(LinesTable, PruningEmptiesTheMostCrossedLineAsDefined)
{
    // Random walks of different lengths, steps and spreads: the slot the
    // pruning empties first is the one the all-pairs count picks.
    uint32_t seed = 12345;
    // A fixed generator makes a failing round repeatable. The unsigned product wraps by
    // definition, and the upper 24 bits divided by 2^24 fit a float exactly, so the result is at
    // least 0 and stays below 1.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        make(1, 1);
        LineCandidate *seg = lines_segment(0);
        // The choices repeat after 3, 2 and 4 rounds, so twelve rounds cover each combination of
        // spread, step and flatness once.
        const float spread = round % 3 == 0 ? 400.0f : 40.0f, step = round % 2 ? 8.0f : 2.0f;
        for (int i = 0; i < 44; i++) {
            const int n = 2 + (int)(next() * 60);
            fill(&seg[i], n, 0, 0, 20);
            float x = next() * spread, z = next() * spread;
            for (int k = 0; k < n; k++) {
                seg[i].samples[k].x = x;
                seg[i].samples[k].z = z;
                // Each walk moves forward in x by 0.2 to 1.2 steps, while z wanders by up to half
                // a step either way. Rounds 1, 5 and 9 cut that to a hundredth, giving nearly
                // parallel paths.
                x += step * (next() + 0.2f);
                z += step * (next() - 0.5f) * (round % 4 == 1 ? 0.01f : 1.0f);
            }
            seg[i].recorded_time2 = 1000 + (int)(next() * 50);
        }
        int most = 0;
        // The slow count has to be taken before lines_prune, which empties the slots it is
        // compared with.
        for (int a = 0; a < 44; a++)
            most = std::max(most, crossings_by_definition(seg, a));
        std::vector<int> picks;
        for (int a = 0; a < 44; a++)
            if (most > 0 && crossings_by_definition(seg, a) == most)
                picks.push_back(a);
        // Among equal counts the faster recorded line goes (no runs here).
        int expected = -1;
        // The strict comparison keeps the lowest slot when the recorded times are equal too, which
        // can happen with only 50 different values among 44 lines.
        for (int a : picks)
            if (expected < 0 || seg[a].recorded_time2 < seg[expected].recorded_time2)
                expected = a;
        lines_prune();
        int left = 0;
        for (int a = 0; a < 44; a++)
            left += seg[a].sample_count > 0;
        EXPECT_EQ(left, most > 0 ? 42 : 43);
        if (expected >= 0) {
            EXPECT_EQ(seg[expected].sample_count, 0);
        }
        TearDown();
    }
}

}  // namespace

namespace {

// A learned rider (personality 0) on a table of two first-lap and two
// normal-lap segments, every gate ending one.
class Learning : public LinesTable {
protected:
    void SetUp() override
    {
        make(2, 2);
        // Both arrays are static because the globals keep pointing at them after SetUp returns.
        // The gate list covers the first lap and then the normal lap, two entries each, as indices
        // into the two checkpoints.
        static int gates[4] = {0, 1, 0, 1};
        static Checkpoint checkpoints[2] = {};
        g_lap_gates = gates;
        g_checkpoints = checkpoints;
        g_checkpoint_count = 2;
        g_first_lap_gate_count = 2;
        g_lap_gate_count = 2;
        // A zeroed bike is enough for the gate code, but it has no bodies. A test that samples
        // positions must attach a frame body itself.
        bike_ = (Bike *)calloc(1, sizeof(Bike));
        array_create(&bike_->line_buffers[0], sizeof(LineSample));
        array_create(&bike_->line_buffers[1], sizeof(LineSample));
        array_create(&bike_->gate_ticks, 4);
    }
    void TearDown() override
    {
        array_release(&bike_->line_buffers[0]);
        array_release(&bike_->line_buffers[1]);
        array_release(&bike_->gate_ticks);
        free(bike_);
        g_lap_gates = nullptr;
        g_checkpoints = nullptr;
        g_checkpoint_count = 0;
        g_first_lap_gate_count = g_lap_gate_count = 0;
        // The base class frees the candidate table, so it runs last, after the bike and its
        // buffers are gone.
        LinesTable::TearDown();
    }
    // This overload hides the base class's path(name), so a test in this class that needs a file
    // path must qualify the call. A different z makes a different line, as x, height and speed are
    // fixed.
    void path(int buffer, int n, float z)
    {
        bike_->line_buffers[buffer].count = 0;
        for (int i = 0; i < n; i++) {
            const LineSample s{10.0f * i, 1, z, 30, 0};
            array_append(&bike_->line_buffers[buffer], &s);
        }
    }
    int used(int segment)
    {
        int n = 0;
        for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
            n += lines_segment(segment)[i].sample_count > 0;
        return n;
    }
    Bike *bike_ = nullptr;
};

TEST_F(Learning, ACleanPathBecomesACandidateOnce)
{
    lap_set_gate_tick(bike_, 0, 100);
    lap_set_gate_tick(bike_, 1, 300);
    path(0, 5, 0);
    bike_->gates_passed = 1;
    // Gate 1 closes segment 0, whose samples are in buffer 0. Gate 2 further down closes segment 1
    // from buffer 1.
    lines_gate_reached(bike_, 1, 0);
    ASSERT_EQ(used(0), 1);
    const LineCandidate &c = lines_segment(0)[0];
    EXPECT_EQ(c.sample_count, 5);
    EXPECT_EQ(c.recorded_time1, 100);
    // Both times count from the start of the segment's window, here tick 0. For segment 1 the
    // window starts at gate 0's tick 100, which gives 300 - 100 = 200 and 600 - 100 = 500 below.
    EXPECT_EQ(c.recorded_time2, 300);
    EXPECT_EQ(c.runs, 0);
    EXPECT_NE(c.id, 0);
    EXPECT_EQ(bike_->line_buffers[0].count, 0);  // the buffer used is emptied

    // The same path again (within 1/16 ft and 1/16 ft/s) is a duplicate.
    path(0, 5, 0.05f);
    lines_gate_reached(bike_, 1, 0);
    EXPECT_EQ(used(0), 1);
    // A disturbed buffer is not learned.
    path(0, 5, 3);
    bike_->line_buffer_invalid = 1;
    lines_gate_reached(bike_, 1, 0);
    EXPECT_EQ(used(0), 1);
    // The mark covers one buffer only. It must be cleared at the gate, or no later path of this
    // rider would ever be learned.
    EXPECT_EQ(bike_->line_buffer_invalid, 0);
    // A gate taken off the window's centre empties both buffers.
    path(0, 5, 6);
    path(1, 4, 6);
    lines_gate_reached(bike_, 1, 2);
    // The path at z 6 is far outside the duplicate range, so the count stays at 1 because of the
    // off-centre gate and not because the line was known.
    EXPECT_EQ(used(0), 1);
    EXPECT_EQ(bike_->line_buffers[0].count + bike_->line_buffers[1].count, 0);
    // The next segment end learns segment 1 over ticks 100..300..600.
    lap_set_gate_tick(bike_, 2, 600);
    path(1, 4, 9);
    lines_gate_reached(bike_, 2, 0);
    ASSERT_EQ(used(1), 1);
    EXPECT_EQ(lines_segment(1)[0].recorded_time1, 200);
    EXPECT_EQ(lines_segment(1)[0].recorded_time2, 500);
}

TEST_F(Learning, APathLongerThanACandidateHoldsIsNotLearned)
{
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    bike_->bodies[BIKE_BODY_FRAME] = dBodyCreate(world);
    g_race_tick = 0;
    // One sample short of the limit, so the first lines_sample call fills the buffer and the
    // second finds it full. The second must not append; it marks the buffer instead.
    path(0, LINES_MAX_SAMPLES - 1, 0);
    lines_sample(bike_, 0);
    EXPECT_EQ(bike_->line_buffers[0].count, LINES_MAX_SAMPLES);
    EXPECT_EQ(bike_->line_buffer_invalid, 0);
    lines_sample(bike_, 0);
    EXPECT_EQ(bike_->line_buffers[0].count, LINES_MAX_SAMPLES);
    EXPECT_EQ(bike_->line_buffer_invalid, 1);
    lap_set_gate_tick(bike_, 0, 100);
    lap_set_gate_tick(bike_, 1, 300);
    // The gate ticks are valid, so the mark is the only thing that keeps this path out of the
    // table.
    lines_gate_reached(bike_, 1, 0);
    EXPECT_EQ(used(0), 0);
    // dWorldDestroy also destroys the bodies in the world, so the bike's pointer is cleared before
    // it would dangle.
    bike_->bodies[BIKE_BODY_FRAME] = nullptr;
    dWorldDestroy(world);
    dCloseODE();
}

TEST_F(Learning, ASlowPathDoesNotDisplaceFastLines)
{
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
        fill(&lines_segment(0)[i], 3, 0, 3.0f * i, 20);
        // All slots are taken and untested, so each is expected at 800 * 5 / 4 = 1000 ticks. A new
        // path is rated the same way, which is why 1000 ticks counts as 1250 and is turned away,
        // while 700 counts as 875 and gets in.
        lines_segment(0)[i].recorded_time2 = 800;  // expected 1000 ticks
    }
    lap_set_gate_tick(bike_, 0, 200);
    lap_set_gate_tick(bike_, 1, 1000);  // T2 = 1000: needs a victim of 1250
    path(0, 5, 500);
    lines_gate_reached(bike_, 1, 0);
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
        EXPECT_EQ(lines_segment(0)[i].sample_count, 3);
    lap_set_gate_tick(bike_, 1, 700);  // T2 = 700: 875 <= 1000, replaces one
    path(0, 5, 500);
    lines_gate_reached(bike_, 1, 0);
    int replaced = 0;
    // The stored lines have 3 samples and the new path has 5, so the length tells which slots were
    // replaced.
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++)
        replaced += lines_segment(0)[i].sample_count == 5;
    EXPECT_EQ(replaced, 1);
}

}  // namespace
