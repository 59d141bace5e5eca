/*
 * Lays out small install folders on disk, runs track and demo discovery over them, and compares
 * the global result lists with the expected order and display names. Discovery fills those shared
 * lists, so each test writes its files first, then calls discovery, then reads the lists, and the
 * fixture frees them before the base fixture's own clean-up.
 */
#include "../files/files_fixture.h"
#include "track/discover.h"

#include <string>
#include <vector>

class DiscoverTest : public FilesTest {
protected:
    void TearDown() override
    {
        discover_free();
        FilesTest::TearDown();
    }
};

TEST_F(DiscoverTest, TracksSortedByDisplayNameIgnoringCase)
{
    test_write_file(install_ + "zeta/terrain.hf", "x");
    test_write_file(install_ + "zeta/desc", "alpine Ridge\r\nsecond line");
    test_write_file(install_ + "beta/terrain.hf.gz", "x");  // no desc: folder name
    test_write_file(install_ + "both/terrain.hf", "x");     // listed twice
    test_write_file(install_ + "both/terrain.hf.gz", "x");
    test_write_file(install_ + "both/desc", "Alpine");
    test_write_file(install_ + "empty/terrain.hf", "x");
    // An empty first line gives an empty name, not the folder name that a missing desc gives.
    test_write_file(install_ + "empty/desc", std::string("\nName after the line end"));
    test_write_file(install_ + "nul/terrain.hf", "x");
    // The explicit length of 8 keeps the embedded zero byte and what follows it in the file; the
    // name must stop at that byte.
    test_write_file(install_ + "nul/desc", std::string("Cut\0here", 8));
    test_write_file(install_ + "not/terrain.hfx", "x");
    test_write_file(install_ + "demos/terrain.hf.txt", "x");

    // Five folders give six entries, as "both" counts once per terrain file; "terrain.hfx" and
    // "terrain.hf.txt" do not count.
    ASSERT_EQ(discover_tracks(0), 6);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"empty", ""}, {"both", "Alpine"}, {"both", "Alpine"},
        {"zeta", "alpine Ridge"}, {"beta", "beta"}, {"nul", "Cut"},
    };
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(g_track_dirs[i], want[i].first) << i;
        EXPECT_EQ(g_track_names[i], want[i].second) << i;
    }
    EXPECT_EQ(track_is_discovered("zeta"), 1);
    EXPECT_EQ(track_is_discovered("zeta/"), 0);
    EXPECT_EQ(track_is_discovered("../zeta"), 0);
}

TEST_F(DiscoverTest, NoTracksGivesZero)
{
    EXPECT_EQ(discover_tracks(0), 0);
    EXPECT_EQ(track_is_discovered(""), 0);
}

TEST_F(DiscoverTest, DemosWithDisplayNames)
{
    test_write_file(install_ + "demos/first race.ktdemo", "d");
    test_write_file(install_ + "demos/sub/x.y.ktdemo", "d");
    test_write_file(install_ + "demos/.ktdemo", "d");
    test_write_file(install_ + "demos/notes.txt", "d");
    test_write_file(install_ + "other/a.ktdemo", "d");
    // "other/a.ktdemo" lies outside demos/ and "notes.txt" has another ending.
    ASSERT_EQ(discover_demos(0), 3);
    EXPECT_STREQ(g_demo_files[0], "demos/.ktdemo");
    EXPECT_STREQ(g_demo_names[0], "");
    EXPECT_STREQ(g_demo_files[1], "demos/first race.ktdemo");
    EXPECT_STREQ(g_demo_names[1], "first race");
    EXPECT_STREQ(g_demo_names[2], "x.y");
}
