// Saving every track file of the editor: the edits come back on a reload,
// and a failure part-way leaves every old file as it was.
#include "editor_fixture.h"

#include "files/vfs.h"
#include "test_support.h"
#include "util/util.h"

#include <filesystem>
#include <map>
#include <string>

namespace {

// Each test works on a generated track under a name of its own: load() brings it into the globals
// and the editor, edit() changes it in memory, and files() gives what a save left in the home
// folder.
class SaveTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The base class must run first: it remembers the g_terrain that load() replaces. A skip
        // below still leads to TearDown, which then runs with nothing loaded.
        EditorTest::SetUp();
        track_ = unique_track("edsaveall");
        if (!install_generated_track(track_))
            GTEST_SKIP() << "generated test track missing";
        load();
    }
    void TearDown() override
    {
        // The fault setting outlives a test, so one that stops early at a failed ASSERT must not
        // pass it on to the next.
        vfs_set_commit_fault_for_test(-1, 0);
        editor_free();
        track_free_timing();
        track_scenery_free();
        // This pointed into the characters of track_, which go away with the fixture.
        g_track_dir = nullptr;
        loaded_.reset();
        vfs_reset_for_test();
        EditorTest::TearDown();
    }
    // Serves as first load and as reload. The old editor state, gates and scenery go before
    // loaded_ is replaced, because the editor was set up on that terrain.
    void load()
    {
        editor_free();
        track_free_timing();
        track_scenery_free();
        vfs_reset_for_test();
        loaded_ = new_terrain();
        ASSERT_EQ(terrain_load(loaded_.get(), ("@" + track_).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
        ASSERT_TRUE(track_scenery_create());
        g_track_dir = track_.c_str();
        g_terrain = loaded_.get();
        ASSERT_EQ(track_read_timing_gates(("@" + track_ + "/timing_gates").c_str()), 1);
        track_read_billboards(("@" + track_ + "/billboards").c_str());
        track_read_statues(("@" + track_ + "/statues").c_str());
        editor_init(nullptr, loaded_.get());
    }
    std::string folder() const { return home_folder_path() + track_ + "/"; }
    // Every file of the home copy of the track folder with its bytes.
    std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> out;
        std::error_code ec;
        // With the error code passed in, a missing folder gives an empty map instead of an
        // exception.
        for (const auto &entry : std::filesystem::directory_iterator(folder(), ec))
            out[entry.path().filename().string()] = test_read_file(entry.path().string());
        return out;
    }
    // A raise at the middle, a painted tile, a moved gate and a new billboard.
    void edit(float gate_shift)
    {
        Terrain *t = loaded_.get();
        // stroke() looks at the mode to decide on its snapshots, so the mode is set first.
        g_editor.mode = EDITOR_RAISE;
        stroke(t->world_size / 2, t->world_size / 2, 1);
        editor_tile_paint(t, 5, 6, 1);
        ASSERT_GT(g_checkpoint_count, 0);
        g_checkpoints[0].x += gate_shift;
        // The shift also moves the billboard, so edit(7) puts it at x = 47. The text before the
        // second '#' is the tint, the rest the texture name.
        ASSERT_GE(track_add_billboard(40.0f + gate_shift, 2.0f, 60.0f, 12.0f, 0.5f, "#ff8000#tree.png"), 0);
        ASSERT_TRUE(editor_gradient_new());
    }

    std::string track_;
    TerrainPtr loaded_;
};

}  // namespace

TEST_F(SaveTest, EditsComeBackAfterAReload)
{
    edit(7.0f);
    const Terrain *t = loaded_.get();
    // Copies, since load() below frees the terrain these arrays belong to.
    const std::vector<float> heights(t->heights, t->heights + (size_t)t->samples * t->samples);
    // The map has 2^levels tiles a side, so 5 levels would give 1 << 10 = 1024 bytes.
    const std::vector<uint8_t> tiles(t->tile_map, t->tile_map + ((size_t)1 << (2 * t->levels)));
    const float gate_x = g_checkpoints[0].x;
    const int billboards = g_billboards.count - g_first_file_billboard;
    const int gradients = g_editor.gradients.count;
    EXPECT_EQ(editor_save(), 1);
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_EQ(g_editor.unsaved, 0);
    for (const char *f : {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm", "tilemap",
                          "statues", "edinfo"})
        EXPECT_TRUE(std::filesystem::exists(folder() + f)) << f;

    load();
    const Terrain *r = loaded_.get();
    ASSERT_EQ(r->samples, (int)std::sqrt((double)heights.size()));
    // Heights may come back off by one step of the range divided into 65535; a range of 655.35
    // allows 0.01.
    const float quantum = (r->max_height - r->min_height) / 65535.0f;
    float worst = 0;
    for (size_t i = 0; i < heights.size(); i++)
        worst = std::max(worst, std::fabs(r->heights[i] - heights[i]));
    EXPECT_LE(worst, quantum);
    EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), r->tile_map));
    EXPECT_FLOAT_EQ(g_checkpoints[0].x, gate_x);
    ASSERT_EQ(g_billboards.count - g_first_file_billboard, billboards);
    // The billboard edit() added is expected last, so the order has to survive the save too.
    const Billboard *b = (const Billboard *)array_get(&g_billboards, g_billboards.count - 1);
    EXPECT_FLOAT_EQ(b->x, 47.0f);
    EXPECT_STREQ(b->texture_name, "tree.png");
    EXPECT_EQ(b->tint[1], 0x80);
    EXPECT_EQ(g_editor.gradients.count, gradients);
}

TEST_F(SaveTest, AFailureOnTheThirdFileLeavesEveryOldFile)
{
    edit(3.0f);
    ASSERT_EQ(editor_save(), 1);
    const auto before = files();
    ASSERT_GE(before.size(), 8u);
    edit(5.0f);
    // Steps count from 0, so 2 is the third file; the second argument 0 makes it a failure and not
    // a kill.
    vfs_set_commit_fault_for_test(2, 0);
    EXPECT_EQ(editor_save(), 0);
    EXPECT_STREQ(g_editor.status, "Save failed: terrain.hf");
    EXPECT_TRUE(console_contains("Error writing 'terrain.hf'"));
    EXPECT_EQ(g_editor.unsaved, 1);
    const auto after = files();
    // Equal counts, with every old name found again below, also rule out leftover temporary files.
    ASSERT_EQ(after.size(), before.size());
    for (const auto &f : before) {
        ASSERT_TRUE(after.count(f.first)) << f.first;
        EXPECT_TRUE(after.at(f.first) == f.second) << f.first << " changed";
    }
    // The next save goes through and clears what the failed one left.
    vfs_set_commit_fault_for_test(-1, 0);
    EXPECT_EQ(editor_save(), 1);
    EXPECT_STREQ(g_editor.status, "Saved!");
    // The second edit stayed in memory through the failed save, so its gate shift reaches the disk
    // now.
    EXPECT_NE(files().at("timing_gates"), before.at("timing_gates"));
}

TEST_F(SaveTest, AFileThatCannotBeWrittenNamesItself)
{
    edit(1.0f);
    ASSERT_EQ(editor_save(), 1);
    const auto before = files();
    // A folder where the statues file goes: the save cannot replace it.
    std::filesystem::remove(folder() + "statues");
    // The inner folder keeps "statues" from being empty, and a rename cannot put a file over a
    // folder.
    std::filesystem::create_directories(folder() + "statues/inside");
    edit(2.0f);
    EXPECT_EQ(editor_save(), 0);
    EXPECT_EQ(std::string(g_editor.status).rfind("Save failed: ", 0), 0u) << g_editor.status;
    // The gates moved again in memory, so the old bytes here show that no other file went in
    // alone.
    EXPECT_EQ(test_read_file(folder() + "timing_gates"), before.at("timing_gates"));
}

// A home folder that cannot take the track's files fails the save with its
// message: the shipped track in the game folder is never written instead.
TEST_F(SaveTest, AHomeFolderThatCannotTakeTheTrackFailsTheSave)
{
    namespace fs = std::filesystem;
    const std::string shipped = install_folder_path() + track_ + "/";
    std::map<std::string, std::string> before;
    for (const auto &entry : fs::directory_iterator(shipped))
        before[entry.path().filename().string()] = test_read_file(entry.path().string());
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    const std::string data = getenv("XDG_DATA_HOME");
    // A regular file as the data folder: no folder can be created beneath it, whatever rights the
    // test runs with.
    const std::string blocker = test_make_dir("blocked") + "/file";
    ASSERT_TRUE(test_write_file(blocker, "x"));
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    vfs_reset_for_test();
    edit(4.0f);
    EXPECT_EQ(editor_save(), 0);
    EXPECT_EQ(std::string(g_editor.status).rfind("Save failed: ", 0), 0u) << g_editor.status;
    EXPECT_EQ(g_editor.unsaved, 1);
    // The variable belongs to the whole process, so it is put back before TearDown and later tests
    // use it.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::map<std::string, std::string> after;
    for (const auto &entry : fs::directory_iterator(shipped))
        after[entry.path().filename().string()] = test_read_file(entry.path().string());
    // Comparing whole maps catches an added or removed file as well as changed bytes.
    EXPECT_TRUE(after == before) << "the game folder's track changed";
}
