// The group commit of several saves into one folder: all or nothing after a
// failure or a kill at every step, leftovers never indexed and removed by the
// next save, files outside the save kept, and a folder that is new.
#include "files_fixture.h"

#include "platform/log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *const kNames[] = {"terrain.hf", "terrain.png", "tilemap"};
constexpr int kCount = 3;

class CommitTest : public FilesTest {
protected:
    void TearDown() override
    {
        vfs_set_commit_fault_for_test(-1, 0);
        vfs_set_save_faults_for_test(0, 0, 0);
        FilesTest::TearDown();
    }

    // Saves the three files of `folder` ("@" folder name) with `tag` in each.
    int save(const std::string &folder, const std::string &tag, int *failed = nullptr)
    {
        VfsFile *files[kCount];
        for (int i = 0; i < kCount; i++) {
            files[i] = vfs_save_begin((folder + "/" + kNames[i]).c_str());
            EXPECT_NE(files[i], nullptr);
            vfs_puts(files[i], (tag + " " + kNames[i]).c_str());
        }
        return vfs_save_commit_all(files, kCount, failed);
    }

    // What the folder holds for each of the three names, "<none>" when missing,
    // read through a fresh index as a load would.
    std::map<std::string, std::string> load(const std::string &folder)
    {
        vfs_reset_for_test();
        std::map<std::string, std::string> out;
        for (const char *name : kNames)
            out[name] = read_all(folder + "/" + name);
        return out;
    }

    std::map<std::string, std::string> wholly(const std::string &tag)
    {
        std::map<std::string, std::string> out;
        for (const char *name : kNames)
            out[name] = tag + " " + name;
        return out;
    }

    // Every name of the index that a killed save could have left.
    std::vector<std::string> indexed_leftovers()
    {
        vfs_reset_for_test();
        std::vector<std::string> out;
        for (const char *const *n = vfs_list_names(); n && *n; n++)
            if (std::string(*n).find(".tmp-") != std::string::npos)
                out.push_back(*n);
        return out;
    }

    // Leftover names on disk in `folder` and beside it.
    std::vector<std::string> leftovers_on_disk(const std::string &folder)
    {
        std::vector<std::string> out;
        for (const std::string &dir : {folder, fs::path(folder).parent_path().string()})
            for (const auto &e : fs::directory_iterator(dir))
                if (vfs_is_save_leftover(e.path().filename().c_str()))
                    out.push_back(e.path().string());
        return out;
    }

    // A later process sees what this one left as another process's names.
    void as_left_by_another_process(const std::string &folder)
    {
        std::string own = ".tmp-" + std::to_string((long)getpid()) + "-";
        for (const std::string &path : leftovers_on_disk(folder)) {
            std::string moved = path;
            moved.replace(moved.rfind(own), own.size(), ".tmp-3999999-");
            fs::rename(path, moved);
        }
    }
};

}  // namespace

TEST_F(CommitTest, FailuresAndKillsLeaveTheFolderWhollyOldOrWhollyNew)
{
    const std::string folder = home_ + "tracks/hill";
    ASSERT_EQ(save("@tracks/hill", "old"), 1);
    test_write_file(folder + "/desc", "Hill");
    fs::create_directories(folder + "/sub");
    test_write_file(folder + "/sub/tex.png", "texture");
    struct stat st;
    ASSERT_EQ(stat((folder + "/desc").c_str(), &st), 0);
    ino_t desc_inode = st.st_ino;

    struct Case {
        int step;
        int as_kill;
        bool commits;
        const char *expect;
    };
    const Case cases[] = {
        {0, 0, false, "old"}, {1, 0, false, "old"}, {2, 0, false, "old"},
        {1, 1, false, "old"}, {2, 1, false, "old"}, {kCount, 1, true, "new"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + (c.as_kill ? " killed" : " failed"));
        vfs_set_commit_fault_for_test(c.step, c.as_kill);
        int failed = -9;
        EXPECT_EQ(save("@tracks/hill", c.commits ? "new" : "bad", &failed), c.commits ? 1 : 0);
        if (!c.commits && !c.as_kill) {
            EXPECT_EQ(failed, c.step);
        }
        vfs_set_commit_fault_for_test(-1, 0);
        EXPECT_EQ(load("@tracks/hill"), wholly(c.expect));
        EXPECT_EQ(read_all("@tracks/hill/desc"), "Hill");
        EXPECT_EQ(read_all("@tracks/hill/sub/tex.png"), "texture");
        EXPECT_TRUE(indexed_leftovers().empty());
        if (!c.as_kill)
            EXPECT_TRUE(leftovers_on_disk(folder).empty());
        else
            EXPECT_FALSE(leftovers_on_disk(folder).empty());
        as_left_by_another_process(folder);

        // The next save of the folder commits and clears every leftover.
        EXPECT_EQ(save("@tracks/hill", "old"), 1);
        EXPECT_EQ(load("@tracks/hill"), wholly("old"));
        EXPECT_TRUE(leftovers_on_disk(folder).empty());
    }
    // Files outside the save are the same files, not copies.
    ASSERT_EQ(stat((folder + "/desc").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, desc_inode);
    EXPECT_EQ(read_all("@tracks/hill/sub/tex.png"), "texture");
}

TEST_F(CommitTest, NewFolderAppearsWhole)
{
    EXPECT_EQ(save("@tracks/fresh", "new"), 1);
    EXPECT_EQ(load("@tracks/fresh"), wholly("new"));
    std::vector<std::string> listed;
    for (const char *const *n = vfs_list_names(); *n; n++)
        listed.push_back(*n);
    EXPECT_EQ(listed, (std::vector<std::string>{"tracks/fresh/terrain.hf", "tracks/fresh/terrain.png",
                                                "tracks/fresh/tilemap"}));
    // A new folder whose save failed holds none of the new files.
    vfs_set_commit_fault_for_test(1, 0);
    EXPECT_EQ(save("@tracks/other", "new"), 0);
    vfs_set_commit_fault_for_test(-1, 0);
    for (const auto &entry : load("@tracks/other"))
        EXPECT_EQ(entry.second, "<none>") << entry.first;
}

TEST_F(CommitTest, SingleSaveRemovesItsOwnLeftovers)
{
    test_write_file(home_ + "config", "old");
    test_write_file(home_ + "config.tmp-3999999-4", "half written");
    test_write_file(home_ + "other.tmp-3999999-4", "not this file's");
    EXPECT_TRUE(indexed_leftovers().empty());
    VfsFile *f = vfs_save_begin("@config");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, "new");
    EXPECT_EQ(vfs_save_commit(f), 1);
    EXPECT_EQ(test_read_file(home_ + "config"), "new");
    EXPECT_FALSE(fs::exists(home_ + "config.tmp-3999999-4"));
    EXPECT_TRUE(fs::exists(home_ + "other.tmp-3999999-4"));
}

TEST_F(CommitTest, LeftoverNames)
{
    for (const char *yes : {"terrain.hf.tmp-12-3", "hill.tmp-1-1", "a.tmp-x.tmp-7-8"})
        EXPECT_EQ(vfs_is_save_leftover(yes), 1) << yes;
    for (const char *no : {"terrain.hf", ".tmp-1-2", "a.tmp-1", "a.tmp--2", "a.tmp-1-", "a.tmp-1-2x", "a.tmp-1-2/"})
        EXPECT_EQ(vfs_is_save_leftover(no), 0) << no;
}

TEST_F(CommitTest, FolderInTheWayOfAFileFailsThatFileAndKeepsEverything)
{
    ASSERT_EQ(save("@tracks/hill", "old"), 1);
    const std::string folder = home_ + "tracks/hill";
    fs::remove(folder + "/tilemap");
    test_write_file(folder + "/tilemap/keep", "x");
    int failed = -1;
    EXPECT_EQ(save("@tracks/hill", "new", &failed), 0);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(test_read_file(folder + "/tilemap/keep"), "x");
    EXPECT_EQ(read_all("@tracks/hill/terrain.hf"), "old terrain.hf");
    EXPECT_TRUE(leftovers_on_disk(folder).empty());
}

TEST_F(CommitTest, WithoutTheFolderExchangeTheFilesGoInOneByOne)
{
    const std::string folder = home_ + "tracks/hill";
    ASSERT_EQ(save("@tracks/hill", "old"), 1);
    test_write_file(folder + "/desc", "Hill");
    struct stat before;
    ASSERT_EQ(stat(folder.c_str(), &before), 0);
    vfs_set_commit_fault_for_test(kCount + 1, 0);
    int failed = -9;
    EXPECT_EQ(save("@tracks/hill", "new", &failed), 1);
    EXPECT_EQ(failed, -1);
    vfs_set_commit_fault_for_test(-1, 0);
    EXPECT_EQ(load("@tracks/hill"), wholly("new"));
    EXPECT_EQ(read_all("@tracks/hill/desc"), "Hill");
    // The folder itself stayed (its files were replaced in it) and nothing
    // of the new folder beside it is left.
    struct stat now;
    ASSERT_EQ(stat(folder.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_TRUE(leftovers_on_disk(folder).empty());
    EXPECT_TRUE(indexed_leftovers().empty());
}

// Without the folder exchange, a kill between any two of the one-by-one
// renames leaves a marker naming them; the next load, or the next save of
// the folder, finishes them first and logs that, so no load ever sees a mix
// of old and new files.
TEST_F(CommitTest, AKillBetweenTheOneByOneRenamesIsFinishedByTheNextLoadOrSave)
{
    const std::string folder = home_ + "tracks/hill";
    const std::string log_path = test_make_dir("log") + "/log.txt";
    log_reset_for_test();
    setenv("TOVA_LOGFILE", log_path.c_str(), 1);
    // Either the folders cannot trade places (the new files wait in the new
    // folder beside) or there is no room beside (they wait under their
    // temporary names in the folder itself).
    for (int no_room = 0; no_room < 2; no_room++)
    for (int next_is_save = 0; next_is_save < 2; next_is_save++)
        for (int renamed = 0; renamed <= kCount; renamed++) {
            SCOPED_TRACE(std::string(no_room ? "no room beside, " : "no exchange, ") + std::to_string(renamed) +
                         " renamed, then a " + (next_is_save ? "save" : "load"));
            ASSERT_EQ(save("@tracks/hill", "old"), 1);
            test_write_file(folder + "/desc", "Hill");
            vfs_set_commit_fault_for_test(kCount + 2 + renamed, 1);
            vfs_set_save_faults_for_test(0, 0, no_room ? EACCES : 0);
            EXPECT_EQ(save("@tracks/hill", "new"), 0);
            vfs_set_save_faults_for_test(0, 0, 0);
            vfs_set_commit_fault_for_test(-1, 0);
            EXPECT_TRUE(fs::exists(folder + "/" + VFS_COMMIT_MARKER));
            const size_t logged = test_read_file(log_path).size();
            if (next_is_save) {
                EXPECT_EQ(save("@tracks/hill", "third"), 1);
                EXPECT_EQ(load("@tracks/hill"), wholly("third"));
            } else {
                EXPECT_EQ(load("@tracks/hill"), wholly("new"));
            }
            EXPECT_NE(test_read_file(log_path).find("Finished the interrupted save of", logged), std::string::npos);
            EXPECT_FALSE(fs::exists(folder + "/" + VFS_COMMIT_MARKER));
            EXPECT_EQ(read_all("@tracks/hill/desc"), "Hill");
            EXPECT_TRUE(leftovers_on_disk(folder).empty());
            EXPECT_TRUE(indexed_leftovers().empty());
        }
    unsetenv("TOVA_LOGFILE");
    log_reset_for_test();
}

// A marker is only ever taken for what a save leaves: one that is damaged,
// or that names files other than a save's temporary ones, moves nothing.
TEST_F(CommitTest, AMarkerNamingAnythingButASavesOwnFilesMovesNothing)
{
    const std::string folder = home_ + "tracks/hill";
    ASSERT_EQ(save("@tracks/hill", "old"), 1);
    test_write_file(home_ + "tracks/elsewhere", "kept");
    test_write_file(folder + "/desc.tmp-12-3", "leftover");
    const char *const markers[] = {
        "vantaro folder commit\nhill/desc.tmp-12-3\tdesc\n",                // no last line
        "vantaro folder commit\n../elsewhere\tterrain.hf\nend\n",          // outside the folder
        "vantaro folder commit\nhill/terrain.png\tterrain.hf\nend\n",      // not a leftover
        "vantaro folder commit\nhill/desc.tmp-12-3\tterrain.hf\nend\n",    // another file's leftover
        "vantaro folder commit\nhill/desc.tmp-12-3\t../escape\nend\n",     // target outside
        "vantaro folder commit\nother.tmp-1-2/terrain.hf\tterrain.hf\nend\n",  // another folder's
        "garbage",
    };
    for (const char *marker : markers) {
        SCOPED_TRACE(marker);
        test_write_file(folder + "/" + VFS_COMMIT_MARKER, marker);
        EXPECT_EQ(vfs_finish_interrupted_save(folder.c_str()), 1);
        EXPECT_FALSE(fs::exists(folder + "/" + VFS_COMMIT_MARKER));
        EXPECT_EQ(load("@tracks/hill"), wholly("old"));
        EXPECT_EQ(test_read_file(home_ + "tracks/elsewhere"), "kept");
        EXPECT_EQ(test_read_file(folder + "/desc.tmp-12-3"), "leftover");
    }
    // The marker of a real cut-short save is taken.
    test_write_file(folder + "/" + VFS_COMMIT_MARKER, "vantaro folder commit\nhill/desc.tmp-12-3\tdesc\nend\n");
    EXPECT_EQ(vfs_finish_interrupted_save(folder.c_str()), 1);
    EXPECT_EQ(test_read_file(folder + "/desc"), "leftover");
}

// A folder that does not sync may lose the renames in it: the save reports
// failure, whichever way it replaced the files.
TEST_F(CommitTest, AFailedFolderSyncFailsTheSave)
{
    ASSERT_EQ(save("@tracks/hill", "old"), 1);
    struct Case {
        const char *what;
        int commit_fault, staging_error;
        std::function<int()> save;
        const char *hill;  // what the track folder then holds
    };
    const auto save_hill = [this] { return save("@tracks/hill", "new"); };
    const Case cases[] = {
        {"one file", -1, 0,
         [] {
             VfsFile *f = vfs_save_begin("@config");
             vfs_puts(f, "x");
             return vfs_save_commit(f);
         },
         "old"},
        {"a folder traded whole", -1, 0, save_hill, "new"},
        {"a folder replaced one by one from beside it", kCount + 1, 0, save_hill, "new"},
        {"a folder replaced one by one in place", -1, EACCES, save_hill, "new"},
        {"files of several folders", -1, 0,
         [] {
             VfsFile *files[2] = {vfs_save_begin("@a/one"), vfs_save_begin("@b/two")};
             return vfs_save_commit_all(files, 2, nullptr);
         },
         "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(save("@tracks/hill", "old"), 1);
        vfs_set_commit_fault_for_test(c.commit_fault, 0);
        vfs_set_save_faults_for_test(EIO, 0, c.staging_error);
        EXPECT_EQ(c.save(), 0);
        // Without the fault the same save goes through, and a load sees it.
        vfs_set_save_faults_for_test(0, 0, c.staging_error);
        EXPECT_EQ(c.save(), 1);
        vfs_set_save_faults_for_test(0, 0, 0);
        vfs_set_commit_fault_for_test(-1, 0);
        EXPECT_FALSE(fs::exists(home_ + "tracks/hill/" + VFS_COMMIT_MARKER));
        EXPECT_EQ(load("@tracks/hill"), wholly(c.hill));
        EXPECT_TRUE(leftovers_on_disk(home_ + "tracks/hill").empty());
    }
}

// A save that fails on a full disk says so on standard error, not only in
// the log that may be on that same disk; other failures stay in the log.
TEST_F(CommitTest, AFullDiskIsReportedOnStandardError)
{
    const int errors[] = {ENOSPC, EDQUOT, EIO};
    for (int error : errors) {
        SCOPED_TRACE(strerror(error));
        vfs_set_save_faults_for_test(0, error, 0);
        testing::internal::CaptureStderr();
        VfsFile *f = vfs_save_begin("@config");
        ASSERT_NE(f, nullptr);
        vfs_puts(f, "x");
        EXPECT_EQ(vfs_save_commit(f), 0);
        EXPECT_EQ(save("@tracks/hill", "new"), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        vfs_set_save_faults_for_test(0, 0, 0);
        const bool full = error != EIO;
        EXPECT_EQ(err.find("config\": the disk is full\n") != std::string::npos, full) << err;
        EXPECT_EQ(err.find("terrain.hf\": the disk is full\n") != std::string::npos, full) << err;
        EXPECT_FALSE(fs::exists(home_ + "config"));
    }
}
