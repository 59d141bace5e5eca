// Route planning against brute force, long infeasible chains, line costs,
// the turn centre and the personality table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "race/ai.h"
#include "race/lines.h"
#include "sim/bike.h"
#include "track/track.h"
#include "util/util.h"

namespace {

class Planning : public testing::Test {
protected:
    void make(int s1, int s2)
    {
        g_first_lap_segment_count = s1;
        g_lap_segment_count = s2;
        const int segments = s1 + s2;
        g_line_candidates =
            (LineCandidate *)calloc((size_t)segments * TRACK_LINE_CANDIDATES, sizeof(LineCandidate));
        g_ai_route_ids = (int *)calloc((size_t)segments * TRACK_AI_MODES, sizeof(int));
        for (int i = 0; i < segments * TRACK_LINE_CANDIDATES; i++)
            lines_empty_candidate(&g_line_candidates[i]);
        g_line_candidate_next_id = 0;
    }
    void TearDown() override
    {
        lines_empty_all();
        free(g_line_candidates);
        free(g_ai_route_ids);
        g_line_candidates = nullptr;
        g_ai_route_ids = nullptr;
        g_first_lap_segment_count = g_lap_segment_count = 0;
    }

    // A line of segment n: three samples of a circle round the origin of
    // radius 100 + lane, 0.1 rad apart, each segment on from the last. A line
    // can follow another when their lanes lie within 2.5 ft.
    static void line(LineCandidate *c, int n, float lane, int runs, int sum, int failures)
    {
        lines_empty_candidate(c);
        c->samples = (LineSample *)malloc(3 * sizeof(LineSample));
        for (int i = 0; i < 3; i++) {
            const float a = (3 * n + i) * 0.1f, r = 100 + lane;
            c->samples[i] = {r * std::cos(a), 0, r * std::sin(a), 20, 0};
        }
        c->sample_count = 3;
        c->runs = runs;
        c->time_sum1 = sum;
        c->time_sum2 = 2 * sum;
        c->failures = failures;
        c->recorded_time1 = c->recorded_time2 = 1000;
        c->id = ++g_line_candidate_next_id;
    }
};

TEST(AutoPilot, TurnCentreOfThreePointsAndOfCollinearOnes)
{
    const float p1[3] = {10, 3, 0}, p2[3] = {0, 3, 10}, p3[3] = {-10, 3, 0};
    float c[3];
    ai_turn_centre(c, p1, p2, p3);
    EXPECT_NEAR(c[0], 0, 1e-4);
    EXPECT_NEAR(c[2], 0, 1e-4);
    EXPECT_EQ(c[1], 3);
    const float q1[3] = {0, 0, 0}, q2[3] = {1, 0, 0}, q3[3] = {2, 0, 0};
    ai_turn_centre(c, q1, q2, q3);
    EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[2]));
    EXPECT_GT(std::fabs(c[2]), 1e5);
}

TEST(AutoPilot, CostsPerMode)
{
    LineCandidate c{};
    c.runs = 4;
    c.time_sum1 = 4000;
    EXPECT_EQ(ai_candidate_cost(&c, 0), AI_UNTESTED_COST);
    EXPECT_EQ(ai_candidate_cost(&c, 2), 1000);
    c.runs = 8;
    c.time_sum1 = 8000;
    c.failures = 2;  // rate 0.2
    EXPECT_EQ(ai_candidate_cost(&c, 0), 1000 + 128);
    EXPECT_EQ(ai_candidate_cost(&c, 1), 1000 + 146);
    EXPECT_EQ(ai_candidate_cost(&c, 2), 1000 + 512);
    // Exploration: fewest tries first; 8 + 8 = 16 has 5 significant bits.
    EXPECT_EQ(ai_candidate_cost(&c, 3), 9000);
    LineCandidate fresh{};
    EXPECT_EQ(ai_candidate_cost(&fresh, 3), 4000);
    LineCandidate bad{};
    bad.runs = 1;
    bad.failures = 5;
    EXPECT_EQ(ai_candidate_cost(&bad, 3), 100000);
}

TEST(AutoPilot, PersonalityByNameFallsBackToPell)
{
    Bike bike{};
    ai_set_personality(&bike, "demsy");
    EXPECT_EQ(bike.personality, 3);
    ai_set_personality(&bike, "tester");
    EXPECT_EQ(bike.personality, 4);
    ai_set_personality(&bike, "empty");  // row 0 is no robot
    EXPECT_EQ(bike.personality, 1);
    ai_set_personality(&bike, "nobody");
    EXPECT_EQ(bike.personality, 1);
    ai_set_personality(&bike, nullptr);
    EXPECT_EQ(bike.personality, 1);
}

TEST_F(Planning, GraphMatchesBruteForceOnASmallTrack)
{
    rng_seed(12345);
    // Two first-lap and three normal-lap segments, four lines each in lanes
    // 0, 1.5, 6 and 7.5 ft (lanes 0/1.5 and 6/7.5 follow each other, the
    // two pairs never), with random statistics.
    const int s1 = 2, s2 = 3;
    make(s1, s2);
    const float lanes[4] = {0, 1.5f, 6, 7.5f};
    for (int n = 0; n < s1 + s2; n++) {
        for (int k = 0; k < 4; k++) {
            const int runs = 5 + (int)(rng_next() % 10), failures = (int)(rng_next() % 4);
            line(&lines_segment(n)[k * 7], n, lanes[k], runs, runs * (800 + (int)(rng_next() % 400)),
                 failures);
        }
    }
    auto compat = [](const LineCandidate *a, const LineCandidate *b) { return ai_lines_compatible(a, b) != 0; };
    for (int mode = 0; mode < 4; mode++) {
        for (int first = 0; first < s1 + s2; first++) {
            for (int count = 1; count <= 3; count++) {
                static int32_t cost[TRACK_LINE_CANDIDATES][TRACK_LINE_CANDIDATES];
                std::vector<uint8_t> back((size_t)count * 45 * 45);
                ai_build_candidate_graph(back.data(), cost, first, count, mode);
                // Brute force over the used slots 0, 7, 14, 21.
                for (int a = 0; a < 4; a++) {
                    for (int b = 0; b < 4; b++) {
                        int64_t best = AI_NO_CHAIN;
                        const int chains = count == 1 ? 1 : (count == 2 ? 4 : 16);
                        for (int ch = 0; ch < chains; ch++) {
                            int path[4] = {a, ch % 4, ch / 4, 0};
                            path[count] = b;
                            int64_t sum = 0;
                            bool ok = true;
                            for (int s = 0; s < count && ok; s++) {
                                const LineCandidate *x = &lines_segment(first + s)[path[s] * 7];
                                const LineCandidate *y = &lines_segment(first + s + 1)[path[s + 1] * 7];
                                ok = compat(x, y);
                                sum += ai_candidate_cost(x, mode);
                            }
                            if (ok && sum < best)
                                best = sum;
                        }
                        EXPECT_EQ(cost[a * 7][b * 7], (int32_t)(best > AI_NO_CHAIN ? AI_NO_CHAIN : best))
                            << "mode " << mode << " first " << first << " count " << count << " " << a
                            << "->" << b;
                    }
                }
            }
        }
    }
    // The planned normal lap is the cheapest closed chain (mode 2 needs one
    // run, and every line here has more than four).
    ai_plan_routes();
    const int segments = s1 + s2;
    int64_t best = AI_NO_CHAIN;
    for (int ch = 0; ch < 64; ch++) {
        const int p[3] = {ch % 4, ch / 4 % 4, ch / 16};
        int64_t sum = 0;
        bool ok = true;
        for (int s = 0; s < s2 && ok; s++) {
            const LineCandidate *x = &lines_segment(s1 + s)[p[s] * 7];
            const LineCandidate *y = &lines_segment(s1 + (s + 1) % s2)[p[(s + 1) % s2] * 7];
            ok = compat(x, y);
            sum += ai_candidate_cost(x, 2);
        }
        if (ok && sum < best)
            best = sum;
    }
    ASSERT_LT(best, AI_NO_CHAIN);
    int64_t planned = 0;
    for (int s = 0; s < s2; s++) {
        const int id = g_ai_route_ids[2 * segments + s1 + s];
        const LineCandidate *c = nullptr;
        for (int k = 0; k < TRACK_LINE_CANDIDATES; k++)
            if (lines_segment(s1 + s)[k].id == id && id != 0)
                c = &lines_segment(s1 + s)[k];
        ASSERT_NE(c, nullptr) << s;
        planned += ai_candidate_cost(c, 2);
    }
    EXPECT_EQ(planned, best);
}

TEST_F(Planning, AnInfeasibleFortySegmentChainPlansNothing)
{
    make(1, 40);
    // Every segment's lines lie in lanes far from those of the next one.
    for (int n = 0; n < 41; n++)
        for (int k = 0; k < TRACK_LINE_CANDIDATES; k++)
            line(&lines_segment(n)[k], n, (n % 2) * 500.0f + k, 6, 6 * 900, 0);
    for (int mode = 0; mode < TRACK_AI_MODES; mode++) {
        static int32_t cost[TRACK_LINE_CANDIDATES][TRACK_LINE_CANDIDATES];
        std::vector<uint8_t> back(40 * 45 * 45);
        ai_build_candidate_graph(back.data(), cost, 1, 40, mode);
        for (int a = 0; a < TRACK_LINE_CANDIDATES; a++)
            for (int b = 0; b < TRACK_LINE_CANDIDATES; b++)
                ASSERT_EQ(cost[a][b], AI_NO_CHAIN);
    }
    // Only the two chain ends (segments 0 and 1, the first of each lap) keep
    // the line the search starts from; every segment walked back is empty.
    ai_plan_routes();
    for (int mode = 0; mode < TRACK_AI_MODES; mode++)
        for (int n = 2; n < 41; n++)
            EXPECT_EQ(g_ai_route_ids[mode * 41 + n], 0) << mode << " " << n;
}

TEST_F(Planning, ALongFeasibleChainOfUntestedLinesSaturates)
{
    make(1, 40);
    for (int n = 0; n < 41; n++)
        for (int k = 0; k < TRACK_LINE_CANDIDATES; k++)
            line(&lines_segment(n)[k], n, 0, 0, 0, 0);  // all untested, all compatible
    static int32_t cost[TRACK_LINE_CANDIDATES][TRACK_LINE_CANDIDATES];
    std::vector<uint8_t> back(40 * 45 * 45);
    ai_build_candidate_graph(back.data(), cost, 1, 40, 0);
    // 40 untested lines cost 40e6, below the cap; more would stop at it.
    EXPECT_EQ(cost[0][0], 40 * AI_UNTESTED_COST);
    ai_build_candidate_graph(back.data(), cost, 0, 40, 1);
    EXPECT_LE(cost[3][5], AI_NO_CHAIN);
    ai_plan_routes();
    for (int i = 0; i < 41 * TRACK_AI_MODES; i++)
        EXPECT_EQ(g_ai_route_ids[i], 0);  // no line has more than 4 runs
}

}  // namespace
