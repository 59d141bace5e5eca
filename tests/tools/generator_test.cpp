// The data generator as the build runs it: every group program, then the
// pack step, into fresh folders.
#include "test_support.h"

#include "data_identity.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the data generator's programs as child processes through the shell and judges them by exit
// status and by the files they leave. generate() makes one full run: the groups that need no
// archive, then the pack step, then the groups that read the packed game folder. The fixture skips
// its tests when the pack program or the group list is absent. The tests compare two fresh runs
// with each other and with the build's game folder, look at file times after a repeated run, and
// call the pack program alone on clashing members.
const std::string kTools = std::string(VANTARO_GAME_DIR) + "/../tools";

// `members` puts the group's staging/<name>/members folder on the pack command line.
// `after_archive` holds the group back until the archive exists.
struct Group {
    std::string name;
    bool members;
    bool after_archive;
};

// The registered groups in running order.
std::vector<Group> groups()
{
    std::vector<Group> out;
    std::ifstream in(kTools + "/datagen_groups.txt");
    std::string name, members, after;
    // A missing list file gives an empty vector, which SetUp turns into a skip. A last line with
    // fewer than three words is dropped.
    while (in >> name >> members >> after)
        out.push_back({name, members == "members", after == "after-archive"});
    return out;
}

int run(const std::string &command)
{
    // The assignment holds for this one command. Without it a leak report from a sanitized tool
    // would count as a failed step.
    return std::system(("ASAN_OPTIONS=detect_leaks=0 " + command + " > /dev/null 2>&1").c_str());
}

std::string shell_word(const std::string &s)
{
    // Single quotes keep spaces and shell signs in a path literal. The word itself must hold no
    // single quote.
    return "'" + s + "'";
}

// Runs the whole generator into `dir` ("game/", "id.h", "staging/"); true
// when every step succeeded.
bool generate(const std::string &dir)
{
    std::string game = dir + "/game", staging = dir + "/staging";
    // The arguments are the archive, the identity header, then the member folders, which the loop
    // below appends in group order.
    std::string pack = shell_word(kTools + "/vantaro_datagen_pack") + " " + shell_word(game + "/zzzz.saf") + " " +
                       shell_word(dir + "/id.h");
    fs::create_directories(game);
    std::vector<Group> all = groups();
    for (const Group &g : all) {
        if (g.after_archive)
            continue;
        if (run(shell_word(kTools + "/vantaro_datagen_" + g.name) + " " + shell_word(staging + "/" + g.name) + " " +
                shell_word(game)) != 0)
            return false;
        if (g.members)
            pack += " " + shell_word(staging + "/" + g.name + "/members");
    }
    // The pack step has to sit between the two passes: it needs the member folders of the first
    // and writes the archive that the second may read.
    if (run(pack) != 0)
        return false;
    for (const Group &g : all)
        if (g.after_archive && run(shell_word(kTools + "/vantaro_datagen_" + g.name) + " " +
                                   shell_word(staging + "/" + g.name) + " " + shell_word(game) + " --read-game") != 0)
            return false;
    return true;
}

// Every regular file below `root` by relative name.
std::map<std::string, std::string> files_below(const std::string &root)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).generic_string()] = test_read_file(e.path().string());
    return out;
}

class Generator : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kTools + "/vantaro_datagen_pack") || groups().empty())
            GTEST_SKIP() << "no generator in " << kTools;
    }
};

TEST_F(Generator, IsDeterministicAndMatchesTheBuild)
{
    std::string dirs[2] = {test_make_dir("gen"), test_make_dir("gen")};
    for (const std::string &d : dirs)
        ASSERT_TRUE(generate(d));
    auto first = files_below(dirs[0] + "/game"), second = files_below(dirs[1] + "/game");
    // These three names guard the comparison, as two empty folders would also be equal.
    ASSERT_TRUE(first.count("zzzz.saf"));
    ASSERT_TRUE(first.count("rabbithill/terrain.hf"));
    ASSERT_TRUE(first.count("testtrack/timing_gates"));
    EXPECT_TRUE(first == second);
    // Whatever the build's game folder holds besides (the game itself), the
    // generated files are the same bytes.
    for (const auto &f : first)
        EXPECT_TRUE(f.second == test_read_file(std::string(VANTARO_GAME_DIR) + "/" + f.first)) << f.first;
    EXPECT_NE(test_read_file(dirs[0] + "/id.h").find(VANTARO_DATA_IDENTITY), std::string::npos);
}

TEST_F(Generator, UnchangedFilesAreNotRewritten)
{
    std::string dir = test_make_dir("gen");
    ASSERT_TRUE(generate(dir));
    // Times far in the past show whether a second run touched a file.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    std::vector<fs::path> files;
    for (const auto &e : fs::recursive_directory_iterator(dir + "/game"))
        if (e.is_regular_file()) {
            fs::last_write_time(e.path(), old_time);
            files.push_back(e.path());
        }
    fs::last_write_time(dir + "/id.h", old_time);
    // The same folder again, staging included, so every step finds its earlier output in place.
    ASSERT_TRUE(generate(dir));
    for (const fs::path &p : files)
        EXPECT_EQ(fs::last_write_time(p), old_time) << p;
    // A new time on this header would make a build recompile whatever includes it.
    EXPECT_EQ(fs::last_write_time(dir + "/id.h"), old_time);
}

TEST_F(Generator, PackRefusesAMemberTwoGroupsWrite)
{
    std::string dir = test_make_dir("pack");
    ASSERT_TRUE(test_write_file(dir + "/a/same.txt", "a"));
    ASSERT_TRUE(test_write_file(dir + "/b/same.txt", "b"));
    ASSERT_TRUE(test_write_file(dir + "/b/other.txt", "c"));
    std::string pack = shell_word(kTools + "/vantaro_datagen_pack") + " " + shell_word(dir + "/out.saf") + " " +
                       shell_word(dir + "/id.h");
    EXPECT_NE(run(pack + " " + shell_word(dir + "/a") + " " + shell_word(dir + "/b")), 0);
    EXPECT_FALSE(fs::exists(dir + "/out.saf"));
    // The folder a/none does not exist, and the pack step has to accept that as a group without
    // members.
    ASSERT_EQ(run(pack + " " + shell_word(dir + "/b") + " " + shell_word(dir + "/a/none")), 0);
    // The archive lists size and name per member, sorted by name, then "-", then the contents in
    // the same order: "c" of other.txt, "b" of same.txt.
    EXPECT_EQ(test_read_file(dir + "/out.saf"), "1 other.txt\n1 same.txt\n-\ncb");
}

}  // namespace
