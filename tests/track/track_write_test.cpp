// The record-taking timing-gate and scenery writers against the readers.
#include "track/track.h"

#include "files/vfs.h"
#include "track_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Writes records to a file through the writers that take them as arguments, reads that file with
// the game's own readers, and compares the resulting globals with the records. The scenery arrays
// must exist before anything is read, so they are created before each test and freed after it,
// together with the timing data. The timing test goes one step further and has the game write its
// globals out again, expecting the same bytes.
class TrackWrite : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(track_scenery_create()); }
    void TearDown() override
    {
        track_free_timing();
        track_scenery_free();
        // The gate count and folder name are cleared by hand, so the next test starts without the
        // gates or folder of this one.
        g_start_gate_count = 0;
        g_track_dir = nullptr;
    }
    // Writes "@written/<name>" with `write`; the "@" name.
    static std::string write(const char *name, const std::function<int(VfsFile *)> &write)
    {
        std::string at = std::string("@written/") + name;
        VfsFile *f = vfs_open(at.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // EXPECT does not stop the function, so a failed open has to be guarded here. The close
        // result is checked too, because buffered data may fail to reach the file only then.
        if (f) {
            EXPECT_EQ(write(f), 1);
            EXPECT_EQ(vfs_close(f), 1);
        }
        return at;
    }
};

TEST_F(TrackWrite, TimingReadsBackAndMatchesTheGlobalWriter)
{
    // Halves and quarters have exact binary values, so the checks below can compare floats with
    // EXPECT_EQ.
    const float gates[2][3] = {{10.5f, 0, -4.25f}, {14.5f, 0, -4.25f}};
    const float angles[2] = {-1.5f, 3.0f};
    Checkpoint cps[3] = {{1, 2, 3, 0, 0, 1, 20, 0}, {40, 2.5f, 3, 1, 0, 0, 25, 0}, {80, 3, -7, 0, 0, -1, 30, 0}};
    // TRACK_NO_SEGMENT is added to a gate index as a marker: 2 + TRACK_NO_SEGMENT still means gate
    // 2. The sum must survive the trip through the file.
    const int first[] = {2 + TRACK_NO_SEGMENT, 0, 1}, normal[] = {1, 0};
    const TrackTiming timing{gates, angles, 2, cps, 3, first, 3, normal, 2};
    std::string name = write("timing_gates", [&](VfsFile *f) { return track_write_timing_to(f, timing); });
    ASSERT_EQ(track_read_timing_gates(name.c_str()), 1);
    ASSERT_EQ(g_start_gate_count, 2);
    EXPECT_EQ(g_start_gate_pos[1][0], 14.5f);
    EXPECT_EQ(g_start_gate_angle[0], -1.5f);
    ASSERT_EQ(g_checkpoint_count, 3);
    EXPECT_EQ(g_checkpoints[1].x, 40.0f);
    EXPECT_EQ(g_checkpoints[1].y, 2.5f);
    EXPECT_EQ(g_checkpoints[2].dz, -1.0f);
    EXPECT_EQ(g_checkpoints[2].radius, 30.0f);
    ASSERT_EQ(g_first_lap_gate_count, 3);
    ASSERT_EQ(g_lap_gate_count, 2);
    EXPECT_EQ(g_lap_gates[0], 2 + TRACK_NO_SEGMENT);
    // Both laps share one array, the first lap in front. With three first-lap entries, index 3 is
    // the first entry of the normal lap, which is 1.
    EXPECT_EQ(g_lap_gates[3], 1);

    // What the game writes back from what it read is the same file.
    std::string original = test_read_file(trackfix::home_path("written/timing_gates"));
    // A second folder keeps the first file intact for the comparison. Matching text means the
    // reader lost nothing that the writer puts out.
    g_track_dir = "rewritten";
    ASSERT_EQ(track_write_timing_gates(), 1);
    EXPECT_EQ(test_read_file(trackfix::home_path("rewritten/timing_gates")), original);
}

TEST_F(TrackWrite, StatuesAndBillboardsReadBack)
{
    const TrackStatueLine statues[] = {
        {12.5f, 0.25f, 30, -7.5f, "@scenery/tree.zm", "@scenery/tree.ppm", nullptr},
        {40, 0, 50, 4.0f, nullptr, nullptr, nullptr},
    };
    // The values are x, height offset, z, size, width factor, tint and texture. One billboard is
    // white, one is tinted, and the last has no texture and must not reach the file.
    const TrackBillboardLine billboards[] = {
        {5, 1.5f, 6, 3, 1.2f, {255, 255, 255}, "@written/bush.z7"},
        {7, 2, 8, 4, 1, {0xc8, 0xe0, 0xa0}, "@written/bush.z7"},
        {9, 0, 9, 1, 1, {1, 2, 3}, nullptr},  // no texture: left out
    };
    std::string s = write("statues", [&](VfsFile *f) { return track_write_statues_to(f, statues, 2); });
    std::string b = write("billboards", [&](VfsFile *f) { return track_write_billboards_to(f, billboards, 3); });
    // Counts taken before reading, so the checks measure only what the two files add and find the
    // first new entry whatever is already in the arrays.
    int first_statue = g_statues.count, first_billboard = g_billboards.count;
    track_read_statues(s.c_str());
    track_read_billboards(b.c_str());
    ASSERT_EQ(g_statues.count - first_statue, 2);
    const Statue *t = (const Statue *)array_get(&g_statues, first_statue);
    EXPECT_EQ(t->x, 12.5f);
    EXPECT_EQ(t->height_offset, 0.25f);
    EXPECT_EQ(t->angle, -7.5f);
    EXPECT_STREQ(t->model_name, "@scenery/tree.zm");
    // A missing name must come back as a null pointer, not as the text "null".
    EXPECT_EQ(t->shape_name, nullptr);
    EXPECT_EQ(((const Statue *)array_get(&g_statues, first_statue + 1))->model_name, nullptr);
    // Three records were passed but two come back, since the one without a texture is skipped.
    ASSERT_EQ(g_billboards.count - first_billboard, 2);
    const Billboard *w = (const Billboard *)array_get(&g_billboards, first_billboard);
    const Billboard *tinted = (const Billboard *)array_get(&g_billboards, first_billboard + 1);
    EXPECT_EQ(w->tint[0], 255);
    EXPECT_EQ(w->height_offset, 1.5f);
    EXPECT_EQ(w->width_factor, 1.2f);
    EXPECT_EQ(tinted->tint[0], 0xc8);
    EXPECT_EQ(tinted->tint[2], 0xa0);
    // The tint travels in the file together with the name, yet the name read back must be free of
    // it.
    EXPECT_STREQ(tinted->texture_name, "@written/bush.z7");
}

}  // namespace
