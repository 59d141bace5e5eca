// The "timing_gates" reader and writer.
#include "track/track.h"

#include "track_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Feeds timing-gate text to track_read_timing_gates and checks the global gate, checkpoint, lap
// and candidate tables it fills. SetUp creates the scenery arrays first, because reading a start
// gate also adds a statue, and TearDown frees both the timing and the scenery. read() stores the
// text in the home folder and loads it through its "@" name. The two lap helpers slice the one
// shared g_lap_gates array, in which the normal lap's entries directly follow those of the first
// lap.
class TimingGates : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(track_scenery_create()); }
    void TearDown() override
    {
        track_free_timing();
        track_scenery_free();
        g_start_gate_count = 0;
        g_track_dir = nullptr;
    }
    // Writes `text` as "@gates/<name>" and reads it.
    int read(const std::string &name, const std::string &text)
    {
        EXPECT_TRUE(trackfix::put("gates/" + name, text));
        return track_read_timing_gates(("@gates/" + name).c_str());
    }
    std::vector<int> first_lap() const
    {
        return std::vector<int>(g_lap_gates, g_lap_gates + g_first_lap_gate_count);
    }
    std::vector<int> normal_lap() const
    {
        return std::vector<int>(g_lap_gates + g_first_lap_gate_count,
                                g_lap_gates + g_first_lap_gate_count + g_lap_gate_count);
    }
};

TEST(TimingGateAngles, WrapIntoMinusPiToPi)
{
    // Both ends of the range count as inside, so pi and -pi come back unchanged. Inputs may be
    // several turns out: 10 loses two turns (12.566) to give -2.566, and -20 gains three (18.850)
    // to give -1.150.
    const float pi = 3.14159265f;
    const struct {
        float in, out;
    } cases[] = {
        {4.0f, 4.0f - 6.2831855f}, {pi, pi},       {-pi, -pi},        {0.0f, 0.0f},
        {-4.0f, 2.2831853f},       {7.0f, 0.7168147f}, {10.0f, -2.5663706f}, {-20.0f, -1.1504440f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        float a = track_wrap_angle(c.in);
        EXPECT_NEAR(a, c.out, 2e-6f);
        EXPECT_GE(a, -pi);
        EXPECT_LE(a, pi);
    }
    // Exact on purpose: the checks above would also pass a float just below pi.
    EXPECT_EQ(track_wrap_angle(pi), pi);
}

TEST_F(TimingGates, WriteAndReadBackReproducesEverything)
{
    // An entry of 100000 or more is a checkpoint index plus a flag of 100000, so 100001 is
    // checkpoint 1 flagged. Flagged entries stay in the lap list but add no segment.
    const char *text =
        "startinggate:\n[10 0.5 20] 4.0\n[11 0 21] -1\n"
        "checkpoints:\n3 [1 2 3] [0 0 -1]\n4.5 [5 6 7] [1 0 0]\n2 [8 9 10] [0 0 1]\n"
        "firstlap:\n0 100001 2\nnormallap:\n1 2 100000 0\n";
    ASSERT_EQ(read("rt_in", text), 1);
    ASSERT_EQ(g_start_gate_count, 2);
    EXPECT_NEAR(g_start_gate_angle[0], 4.0f - 6.2831855f, 1e-6f);

    // The gate's statue stands 3 ft behind the gate.
    ASSERT_EQ(g_statues.count, 2);
    const Statue *s = (const Statue *)array_get(&g_statues, g_start_gate_statue[0]);
    // With a = -2.283 the sine is -0.757 and the cosine -0.654, so the statue of the gate at (10,
    // 20) stands near (12.27, 21.96).
    float a = g_start_gate_angle[0];
    EXPECT_FLOAT_EQ(s->x, 10.0f - 3.0f * sinf(a));
    EXPECT_FLOAT_EQ(s->z, 20.0f - 3.0f * cosf(a));
    EXPECT_FLOAT_EQ(s->height_offset, 0.5f);
    EXPECT_FLOAT_EQ(s->angle, a);
    EXPECT_STREQ(s->model_name, "@startgate.zm");
    EXPECT_STREQ(s->texture_name, "@startgate.ppm");
    EXPECT_STREQ(s->shape_name, "@startgate.shp");

    g_track_dir = "gates_rt";
    ASSERT_EQ(track_write_timing_gates(), 1);
    std::string written = test_read_file(trackfix::home_path("gates_rt/timing_gates"));
    // The expected text stops one digit short of six decimals, which leaves the rounding of the
    // last digit open.
    EXPECT_NE(written.find("startinggate:\n[10.000000 0.500000 20.000000] -2.28318"), std::string::npos)
        << written;
    // The writer puts a space after each lap entry, the last one included.
    EXPECT_NE(written.find("firstlap:\n0 100001 2 \n"), std::string::npos) << written;

    // Copies are needed because the TearDown call below frees the tables these globals point to.
    std::vector<Checkpoint> before(g_checkpoints, g_checkpoints + g_checkpoint_count);
    std::vector<int> first = first_lap(), normal = normal_lap();
    float angle0 = g_start_gate_angle[0], angle1 = g_start_gate_angle[1];
    // Running the fixture's own teardown and setup empties the globals, so what is checked
    // afterwards can only come from the written file. The framework calls TearDown once more at
    // the end of the test.
    TearDown();
    SetUp();
    ASSERT_EQ(track_read_timing_gates("@gates_rt/timing_gates"), 1);
    ASSERT_EQ(g_start_gate_count, 2);
    EXPECT_NEAR(g_start_gate_angle[0], angle0, 1e-6f);
    EXPECT_FLOAT_EQ(g_start_gate_angle[1], angle1);
    EXPECT_FLOAT_EQ(g_start_gate_pos[1][0], 11.0f);
    EXPECT_FLOAT_EQ(g_start_gate_pos[0][1], 0.5f);
    ASSERT_EQ(g_checkpoint_count, (int)before.size());
    for (int i = 0; i < g_checkpoint_count; i++) {
        const Checkpoint &c = g_checkpoints[i], &b = before[(size_t)i];
        EXPECT_FLOAT_EQ(c.radius, b.radius);
        EXPECT_FLOAT_EQ(c.x, b.x);
        EXPECT_FLOAT_EQ(c.y, b.y);
        EXPECT_FLOAT_EQ(c.z, b.z);
        EXPECT_FLOAT_EQ(c.dx, b.dx);
        EXPECT_FLOAT_EQ(c.dy, b.dy);
        EXPECT_FLOAT_EQ(c.dz, b.dz);
    }
    EXPECT_EQ(first_lap(), first);
    EXPECT_EQ(normal_lap(), normal);
    // One entry in each lap is flagged, so 3 entries make 2 segments and 4 entries make 3.
    EXPECT_EQ(g_first_lap_segment_count, 2);
    EXPECT_EQ(g_lap_segment_count, 3);
}

TEST_F(TimingGates, LapEntriesAreCleanedAndSizeTheCandidateTable)
{
    const char *text =
        "checkpoints:\n"
        "1 [0 0 0] [0 0 1] 1 [1 0 0] [0 0 1] 1 [2 0 0] [0 0 1] 1 [3 0 0] [0 0 1] 1 [4 0 0] [0 0 1]\n"
        "firstlap: 100007 -3 9 2\n"
        "normallap: 4 250003 1\n";
    ASSERT_EQ(read("clean", text), 1);
    EXPECT_EQ(g_checkpoint_count, 5);
    // With five checkpoints the valid indices are 0 to 4. 100007 keeps its flag while 7 drops to
    // 4, -3 rises to 0 and 9 drops to 4. In the normal lap 250003 ends as 100004, with a single
    // flag.
    EXPECT_EQ(first_lap(), (std::vector<int>{100004, 0, 4, 2}));
    EXPECT_EQ(normal_lap(), (std::vector<int>{4, 100004, 1}));
    EXPECT_EQ(g_first_lap_segment_count, 3);
    EXPECT_EQ(g_lap_segment_count, 2);
    // Every slot of the (3 + 2) * 45 table starts empty.
    for (int i = 0; i < 5 * TRACK_LINE_CANDIDATES; i++) {
        const LineCandidate &c = g_line_candidates[i];
        ASSERT_EQ(c.samples, nullptr);
        ASSERT_EQ(c.sample_count, 0);
        ASSERT_EQ(c.recorded_time1, 1000000);
        ASSERT_EQ(c.best_time2, 1000000);
        ASSERT_EQ(c.id, 0);
    }
    // Route ids are sized by segment as well, TRACK_AI_MODES for each of the 3 + 2 segments.
    for (int i = 0; i < 5 * TRACK_AI_MODES; i++)
        ASSERT_EQ(g_ai_route_ids[i], 0);
    EXPECT_EQ(g_line_candidate_next_id, 0);
}

TEST_F(TimingGates, OneAndFourSegmentsGiveFiveSegmentsOfCandidates)
{
    ASSERT_EQ(read("sizes", "checkpoints: 1 [0 0 0] [0 0 1] 1 [9 0 0] [0 0 1]\n"
                            "firstlap: 0 100001\nnormallap: 1 0 1 0 100001\n"),
              1);
    // The laps have 2 and 5 entries, but the flagged one in each adds no segment, leaving 1 + 4.
    // The tables are sized by this sum, so the last candidate index is 5 * 45 - 1 = 224.
    EXPECT_EQ(g_first_lap_segment_count + g_lap_segment_count, 5);
    // The last of the 5 * 45 candidates and of the 15 route ids are in range.
    EXPECT_EQ(g_line_candidates[5 * 45 - 1].best_time1, 1000000);
    EXPECT_EQ(g_ai_route_ids[14], 0);
}

TEST_F(TimingGates, IncompleteTimingIsRejected)
{
    const char *cp = "checkpoints: 1 [0 0 0] [0 0 1] 1 [9 0 0] [0 0 1]\n";
    // A lap holding only flagged entries has no segments and counts as missing. 1e50 does not fit
    // a float; in a checkpoint that rejects the whole file, whereas a start gate with such an
    // angle is merely skipped.
    const struct {
        const char *label;
        std::string text;
    } cases[] = {
        {"first lap only flagged", std::string(cp) + "firstlap: 100000 100001\nnormallap: 0 1\n"},
        {"normal lap only flagged", std::string(cp) + "firstlap: 0\nnormallap: 100001\n"},
        {"no normal lap", std::string(cp) + "firstlap: 0 1\n"},
        {"no first lap", std::string(cp) + "normallap: 0 1\n"},
        {"no checkpoint entries", "checkpoints:\nfirstlap: 0\nnormallap: 0\n"},
        {"no checkpoints section", "startinggate: [1 0 1] 0\nfirstlap: 0\nnormallap: 0\n"},
        {"non-finite checkpoint",
         std::string("checkpoints: 1 [0 0 0] [0 0 1] 1 [1e50 0 0] [0 0 1] 1 [2 0 0] [0 0 1]\n") +
             "firstlap: 0 1\nnormallap: 2 0\n"},
        {"empty file", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read("reject" + std::to_string(n++), c.text), 0);
        // A refused file must leave no partial tables, even when its checkpoints were good and
        // only a lap was missing.
        EXPECT_EQ(g_checkpoint_count, 0);
        EXPECT_EQ(g_checkpoints, nullptr);
        EXPECT_EQ(g_lap_gates, nullptr);
        EXPECT_EQ(g_line_candidates, nullptr);
        EXPECT_EQ(g_first_lap_segment_count + g_lap_segment_count, 0);
    }
    EXPECT_EQ(track_read_timing_gates("@gates/missing"), 0);
    // The start gates read before the failure stay.
    ASSERT_EQ(read("gates_stay", "startinggate: [1 0 1] 0 [2 0 2] 0.5\n"), 0);
    EXPECT_EQ(g_start_gate_count, 2);
}

TEST_F(TimingGates, SurplusAndBadEntriesAreSkippedAndLaterSectionsRead)
{
    // This gate's angle overflows a float, so the gate is dropped and must not use up a slot.
    std::string text = "startinggate:\n[0 0 0] 1e50\n";
    for (int i = 0; i < 162; i++)
        text += "[" + std::to_string(i) + " 0 5] 0\n";
    text += "checkpoints:\n";
    for (int i = 0; i < 258; i++)
        text += "2 [" + std::to_string(i) + " 0 0] [0 0 1]\n";
    text += "firstlap:\n";
    for (int i = 0; i < 260; i++)
        text += std::to_string(i) + " ";
    text += "\nnormallap:\n7 100008 9\n";
    ASSERT_EQ(read("surplus", text), 1);
    EXPECT_EQ(g_start_gate_count, TRACK_MAX_START_GATES);
    EXPECT_FLOAT_EQ(g_start_gate_pos[0][0], 0.0f);
    // Slot 159 holds x = 159 only if the bad first gate took no slot; otherwise it would hold 158.
    EXPECT_FLOAT_EQ(g_start_gate_pos[159][0], 159.0f);
    EXPECT_EQ(g_statues.count, TRACK_MAX_START_GATES);
    EXPECT_EQ(g_checkpoint_count, TRACK_MAX_CHECKPOINTS);
    EXPECT_FLOAT_EQ(g_checkpoints[255].x, 255.0f);
    EXPECT_EQ(g_first_lap_gate_count, TRACK_MAX_LAP_GATES);
    EXPECT_EQ(g_first_lap_segment_count, TRACK_MAX_LAP_GATES);
    // The reader has to step over the surplus gates, checkpoints and lap entries to find this
    // section, and a first lap filled to its limit must still leave room for these three entries.
    EXPECT_EQ(normal_lap(), (std::vector<int>{7, 100008, 9}));
}

}  // namespace
