// The file index and name resolution: the priority ladder of home folder,
// install folder and archives, damaged archives, member offsets, letter
// case, listing, link loops, and the name check.
#include "files_fixture.h"
#include "platform/log.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Checks the index and name lookups against small folder trees and archives built by each test.
// Files are written first, then the first lookup or listing builds the index; a test that changes
// the environment must reset before looking again. names() and entry() read the resulting list and
// the shared g_file_index directly, while read_all shows which copy of a file really wins.
class IndexTest : public FilesTest {
protected:
    // Copies the null-terminated listing; a null list gives an empty vector.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        const char *const *list = vfs_list_names();
        for (int i = 0; list && list[i]; i++)
            out.push_back(list[i]);
        return out;
    }
    // Finds the first index entry with exactly this name whose container path ends in the suffix.
    // One name can occur in several places, and the suffix picks one; an empty suffix accepts
    // each. The pointer leads into g_file_index, so don't keep it across a reset.
    const VfsEntry *entry(const std::string &name, const std::string &container_suffix = "")
    {
        vfs_build_index();
        for (int i = 0; i < g_file_index.count; i++) {
            const VfsEntry *e = (const VfsEntry *)array_get(&g_file_index, i);
            std::string path = e->container_path;
            // The length test comes first because the subtraction below is unsigned and would wrap
            // for a shorter path.
            if (e->name == name && path.size() >= container_suffix.size() &&
                path.compare(path.size() - container_suffix.size(), std::string::npos, container_suffix) == 0)
                return e;
        }
        return nullptr;
    }
};

TEST_F(IndexTest, SearchFoldersFollowTheEnvironment)
{
    EXPECT_EQ(std::string(home_search_folder(0)), home_);
    EXPECT_EQ(std::string(home_search_folder(1)), install_);
    EXPECT_EQ(home_search_folder(2), nullptr);
    EXPECT_EQ(home_search_folder(-1), nullptr);
    EXPECT_EQ(g_search_folder_count, 2);

    // No XDG_DATA_HOME: HOME/.local/share. An empty KT_HOME: the program's folder.
    std::string home_env = test_make_dir("userhome");
    setenv("HOME", home_env.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("KT_HOME", "", 1);
    // Folders are remembered after their first use, so the changed environment needs a reset.
    vfs_reset_for_test();
    EXPECT_EQ(std::string(home_search_folder(0)), home_env + "/.local/share/Vantaro/");
    char exe[4096];
    // readlink adds no terminator, so the string below is made from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string exe_dir(exe, (size_t)n);
    // Keeps the last slash, since search folders end in one.
    exe_dir = exe_dir.substr(0, exe_dir.rfind('/') + 1);
    EXPECT_EQ(std::string(home_search_folder(1)), exe_dir);

    // No home folder at all: the install folder moves up.
    unsetenv("HOME");
    setenv("KT_HOME", install_.c_str(), 1);
    vfs_reset_for_test();
    EXPECT_EQ(home_folder(), nullptr);
    // Positions have no gaps: without a home folder, 0 is the install folder and 1 is past the
    // end.
    EXPECT_EQ(std::string(home_search_folder(0)), install_);
    EXPECT_EQ(home_search_folder(1), nullptr);
    setenv("HOME", home_env.c_str(), 1);
}

TEST_F(IndexTest, JoinPathTurnsBackslashesAndCollapsesRuns)
{
    char *p = home_join_path("a\\\\b//", "//c\\d");
    ASSERT_NE(p, nullptr);
    // Backslashes become slashes first, then runs shrink to one slash, including the run formed
    // where the two parts meet.
    EXPECT_STREQ(p, "a/b/c/d");
    // The joined path comes from the C heap and belongs to the caller.
    free(p);
    EXPECT_EQ(home_join_path(nullptr, "x"), nullptr);
    EXPECT_EQ(home_join_path("x", nullptr), nullptr);
}

TEST_F(IndexTest, PriorityLadder)
{
    // Loose files: home over install over every archive.
    test_write_file(home_ + "both.txt", "home");
    test_write_file(install_ + "both.txt", "install");
    test_write_file(install_ + "inst.txt", "install");
    const std::string all = make_archive({{"both.txt", "A"}, {"inst.txt", "A"}, {"arc.txt", "A"}});
    // Archives: by their names relative to the folder; a home archive before
    // an equally named install archive; "zzzz.saf" loses to every other.
    test_write_file(home_ + "b.saf", make_archive({{"arc.txt", "home b"}, {"hb.txt", "home b"}}));
    // "hb.txt" is also in the home "b.saf" and "ib.txt" also in "c.saf", so each shared name tests
    // one step of the order.
    test_write_file(install_ + "b.saf", make_archive({{"hb.txt", "install b"}, {"ib.txt", "install b"}}));
    test_write_file(install_ + "a.saf", all);
    test_write_file(install_ + "c.saf", make_archive({{"ib.txt", "c"}, {"cz.txt", "c"}}));
    test_write_file(install_ + "zzzz.saf", make_archive({{"cz.txt", "zzzz"}, {"z.txt", "zzzz"}}));

    EXPECT_EQ(read_all("@both.txt"), "home");
    EXPECT_EQ(read_all("@inst.txt"), "install");
    EXPECT_EQ(read_all("@arc.txt"), "A");  // a.saf sorts before b.saf
    EXPECT_EQ(read_all("@hb.txt"), "home b");
    EXPECT_EQ(read_all("@ib.txt"), "install b");
    EXPECT_EQ(read_all("@cz.txt"), "c");
    EXPECT_EQ(read_all("@z.txt"), "zzzz");
    EXPECT_EQ(read_all("@missing.txt"), "<none>");

    // a.saf (install) 2, b.saf (home) 3, b.saf (install) 4, c.saf 5, zzzz.saf 6.
    EXPECT_EQ(entry("both.txt", "/a.saf")->priority, 2);
    // Both "b.saf" paths end alike, so the suffix has to be the full path. Priorities 0 and 1
    // belong to the loose files of the two folders, and a lower number wins.
    EXPECT_EQ(entry("hb.txt", home_ + "b.saf")->priority, 3);
    EXPECT_EQ(entry("ib.txt", install_ + "b.saf")->priority, 4);
    EXPECT_EQ(entry("z.txt")->priority, 6);
    // For a loose file the container path is the file's own path.
    EXPECT_EQ(entry("both.txt", home_ + "both.txt")->priority, 0);
    EXPECT_EQ(entry("both.txt", install_ + "both.txt")->priority, 1);
    EXPECT_EQ(entry("both.txt", install_ + "both.txt")->size, 7);

    // Lookups ignore letter case; loose files of the install folder reached
    // that way still beat the archives.
    EXPECT_EQ(read_all("@ARC.txt"), "A");
    // No file has this spelling on disk, so the index finds it, where the install folder's 1 beats
    // the 2 of "a.saf".
    EXPECT_EQ(read_all("@Inst.TXT"), "install");
}

TEST_F(IndexTest, IndexIsBuiltOnceButNewFilesAreStillFound)
{
    test_write_file(install_ + "old.txt", "old");
    // This first read builds the index, so "New.txt" below is not in it.
    EXPECT_EQ(read_all("@old.txt"), "old");
    test_write_file(install_ + "New.txt", "new");
    // Found by looking in the folders directly, which needs the exact spelling on a case-sensitive
    // file system.
    EXPECT_EQ(read_all("@New.txt"), "new");
    EXPECT_EQ(read_all("@new.txt"), "<none>");  // only the index ignores case
    EXPECT_EQ(read_all("@OLD.TXT"), "old");
}

TEST_F(IndexTest, MemberOffsetsFollowTheHeader)
{
    // "10 abcde\n" is 9 bytes, "5 abcdefg\n" 10, "-\n" 2: members at 21 and 31.
    std::string archive = "10 abcde\n5 abcdefg\n-\n0123456789vwxyzTRAILING";
    test_write_file(install_ + "m.saf", archive);
    const VfsEntry *first = entry("abcde");
    const VfsEntry *second = entry("abcdefg");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The header takes 9 + 10 + 2 = 21 bytes, and the second member follows the first one's 10
    // bytes, at 31.
    EXPECT_EQ(first->offset, 21);
    EXPECT_EQ(second->offset, 31);
    EXPECT_EQ(read_all("@abcde"), "0123456789");
    EXPECT_EQ(read_all("@abcdefg"), "vwxyz");

    // A member ends at its size although the archive goes on; seeking inside
    // it leaves the rest of the member only.
    VfsFile *f = vfs_open("@abcdefg", "rb");
    ASSERT_NE(f, nullptr);
    char buffer[64];
    // The read asks for 64 bytes and must stop after 5, before "TRAILING".
    EXPECT_EQ(vfs_read(f, buffer, sizeof buffer), 5u);
    EXPECT_EQ(vfs_getc(f), -1);
    // Positions count from the start of the member, and a seek works again after its end was
    // reached. From 3, 5 - 3 = 2 bytes are left.
    EXPECT_EQ(vfs_seek(f, 3), 1);
    EXPECT_EQ(vfs_read(f, buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "yz");
    // The size itself is already out of range: a member of 5 bytes accepts 0 to 4.
    EXPECT_EQ(vfs_seek(f, 5), 0);
    EXPECT_EQ(vfs_seek(f, -1), 0);
    EXPECT_EQ(vfs_seek(f, 0), 1);
    EXPECT_EQ(vfs_getc(f), 'v');
    vfs_close(f);
}

TEST_F(IndexTest, MemberNamesCollapseSlashesAndUnsafeOnesAreSkipped)
{
    // Refused are names that climb, start at the root, start with "@", are empty or hold a control
    // character. They stand between good members, so a wrong skip would shift what follows.
    std::string archive = make_archive({{"dir//sub///f.txt", "F"},
                                        {"../escape.txt", "E1"},
                                        {"/etc/abs.txt", "E2"},
                                        {"a/../b.txt", "E3"},
                                        {"c:/drive.txt", "c"},
                                        {"dev/NUL.txt", "nul"},
                                        {"@at.txt", "E6"},
                                        {"", "E7"},
                                        {"esc\x1b[2J/x", "E8"},
                                        {"after.txt", "after"}});
    test_write_file(install_ + "n.saf", archive);
    std::string log_path = test_make_dir("log") + "/log.txt";
    log_reset_for_test();
    // The log is set up before the first read, because skipped members are reported while the
    // index is being built.
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());
    EXPECT_EQ(read_all("@dir/sub/f.txt"), "F");
    EXPECT_EQ(read_all("@after.txt"), "after");  // offsets still count the skipped members
    EXPECT_EQ(read_all("@c:/drive.txt"), "c");  // device names and ':' are plain names here
    EXPECT_EQ(read_all("@dev/nul.txt"), "nul");
    // Besides the raw names, the forms they would take after tidying, "b.txt" and "etc/abs.txt",
    // must be absent too.
    for (const char *bad : {"@../escape.txt", "@b.txt", "@/etc/abs.txt", "@etc/abs.txt"})
        EXPECT_EQ(read_all(bad), "<none>") << bad;
    std::vector<std::string> listed = names();
    // The archive appears in the listing as a loose file, and "NUL.txt" keeps its letter case
    // although lookups ignore it.
    EXPECT_EQ(listed, (std::vector<std::string>{"after.txt", "c:/drive.txt", "dev/NUL.txt", "dir/sub/f.txt", "n.saf"}));
    log_reset_for_test();
    std::string log = test_read_file(log_path);
    EXPECT_NE(log.find("member \"esc\\x1b[2J/x\" skipped"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(IndexTest, DamagedArchivesContributeNothingAndUseTheirPriority)
{
    const std::string good = make_archive({{"x.txt", "X"}});
    struct Damaged {
        const char *name;
        std::string bytes;
    };
    // The names sort from "d1" to "db", all before "e.saf", so the eleven damaged archives take
    // their turn first.
    const Damaged damaged[] = {
        {"d1.saf", "1 x.txt\n1 y.txt\nXY"},                     // no "-" line
        {"d2.saf", "1 x.txt\n1\n-\nXY"},                        // a line ends at its number
        {"d3.saf", "-1 x.txt\n-\nX"},                           // negative size
        {"d4.saf", "99999999999 x.txt\n-\nX"},                  // size beyond 32 bits
        {"d5.saf", "3000000000 x.txt\n-\nX"},                   // size beyond int32
        {"d6.saf", "5 x.txt\n-\nXY"},                           // members run past the file
        {"d7.saf", "1 x.txt\n1 y.txt\n-"},                      // "-" line without "\n"
        {"d8.saf", "1 " + std::string(1100, 'n') + "\n-\nX"},  // line too long
        {"d9.saf", "junk\n-\nX"},                               // a line without a size
        {"da.saf", std::string("1 x\0y\n-\nX", 10)},            // zero byte in a line
        {"db.saf", ""},                                         // empty file
    };
    for (const Damaged &d : damaged)
        test_write_file(install_ + d.name, d.bytes);
    test_write_file(install_ + "e.saf", good);
    // Every member name of the damaged archives is absent.
    vfs_build_index();
    // Loose entries may be there, as the archives are files themselves; a member may come from
    // "e.saf" alone.
    for (int i = 0; i < g_file_index.count; i++) {
        const VfsEntry *e = (const VfsEntry *)array_get(&g_file_index, i);
        EXPECT_TRUE(e->is_member == 0 || std::string(e->container_path) == install_ + "e.saf")
            << e->container_path;
    }
    // Priorities 2..12 went to the damaged ones.
    ASSERT_NE(entry("x.txt"), nullptr);
    // Eleven archives used 2 to 12, so a damaged archive keeps its place in the order even though
    // it adds nothing.
    EXPECT_EQ(entry("x.txt")->priority, 13);
    EXPECT_EQ(read_all("@x.txt"), "X");
    EXPECT_EQ(read_all("@y.txt"), "<none>");
}

TEST_F(IndexTest, ListingNamesEachFileOnceInByteOrder)
{
    test_write_file(home_ + "shared.txt", "h");
    test_write_file(install_ + "shared.txt", "i");
    test_write_file(install_ + "Upper.txt", "u");
    test_write_file(install_ + "sub/deep/file", "d");
    test_write_file(install_ + "p.saf", make_archive({{"shared.txt", "a"}, {"arc/only", "o"}}));
    // Byte order puts capitals before small letters: 'U' is 0x55 and 'a' is 0x61.
    EXPECT_EQ(names(), (std::vector<std::string>{"Upper.txt", "arc/only", "p.saf", "shared.txt", "sub/deep/file"}));
    // The list is shared and not built for each caller, so callers must not free or change it.
    EXPECT_EQ(vfs_list_names(), (const char *const *)g_file_names);
}

TEST_F(IndexTest, FolderScansDoNotFollowLinkLoops)
{
    test_write_file(install_ + "loop/f.txt", "f");
    // Link targets are relative to the link's folder: "up" leads back to the install folder and
    // "self" to "loop".
    ASSERT_EQ(symlink("..", (install_ + "loop/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (install_ + "loop/self").c_str()), 0);
    ASSERT_EQ(symlink("missing", (install_ + "dangling").c_str()), 0);
    test_write_file(install_ + "other/g.txt", "g");
    // A link that forms no loop is followed, so "g.txt" is listed under both folders, while the
    // dangling link is left out.
    ASSERT_EQ(symlink("../other", (install_ + "loop/other").c_str()), 0);
    std::vector<std::string> listed = names();
    EXPECT_EQ(listed, (std::vector<std::string>{"loop/f.txt", "loop/other/g.txt", "other/g.txt"}));
}

TEST_F(IndexTest, NameCheck)
{
    struct NameCase {
        const char *name;
        int safe;
    };
    // A leading "@", "!" or "!@" is taken off before the check, and what is left must not be
    // empty. Just a whole ".." piece is refused, so "..." and "..x" pass, while "a/.." fails
    // although it stays inside.
    static const NameCase cases[] = {
        {"@config", 1},
        {"@tracks/Hill/terrain.hf", 1},
        {"demos/race 1.ktdemo", 1},
        {"@a/./b", 1},
        {"@...", 1},
        {"@..x/y", 1},
        {"@console.txt", 1},
        {"@com10", 1},
        {"", 0},
        {"@", 0},
        {"@..", 0},
        {"@../x", 0},
        {"@a/../../x", 0},
        {"@a/..", 0},
        {"../x", 0},
        {"/etc/passwd", 0},
        {"@/etc/passwd", 0},
        {"@a\\..\\b", 0},
        {"C:/x", 1},
        {"@c:x", 1},
        {"@tracks/con", 1},
        {"@NUL.txt", 1},
        {"@Com1", 1},
        {"@lpt9.x", 1},
        {"@sounds/aux.wav", 1},
        {"@a\x7f", 0},
        {"@a\x1b[2J", 0},
        {"@a\nb", 0},
        {"!@sky.png", 1},
        {"!../x", 0},
        {"!@../x", 0},
        {"!/etc/passwd", 0},
        {"!", 0},
        {"@a\tb", 0},
        {nullptr, 0},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(vfs_name_is_safe(c.name), c.safe) << (c.name ? c.name : "(null)");
    // The limit counts the "@" as well.
    std::string longest = "@" + std::string(VFS_NAME_MAX - 1, 'a');
    char escaped[64];
    // Five bytes become four characters each: escape, quote, backslash, 0x7f and newline. With
    // "a", "[2J" and the two bytes above 0x7f, which stay as they are, that makes 20 + 1 + 3 + 2 =
    // 26.
    EXPECT_EQ(vfs_escape_name("a\x1b[2J\"\\\x7f\n\xc3\xa9", escaped, sizeof escaped), 26u);
    EXPECT_STREQ(escaped, "a\\x1b[2J\\x22\\x5c\\x7f\\x0a\xc3\xa9");
    // "ab" and a four-character piece need 7 bytes with the terminator, more than 5, so the piece
    // is dropped whole.
    EXPECT_EQ(vfs_escape_name("ab\x01", escaped, 5), 2u);  // cut before a piece that does not fit
    EXPECT_STREQ(escaped, "ab");

    // A refused name reaches the log escaped, never raw.
    std::string log_path = test_make_dir("log") + "/log.txt";
    log_reset_for_test();
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());
    EXPECT_EQ(vfs_name_is_safe("@evil\x1b]0;title\x07/../x"), 0);
    log_reset_for_test();
    std::string log = test_read_file(log_path);
    EXPECT_NE(log.find("Unsafe file name \"@evil\\x1b]0;title\\x07/../x\" refused"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(vfs_name_is_safe(longest.c_str()), 1);
    // One more byte than VFS_NAME_MAX is refused instead of being cut.
    EXPECT_EQ(vfs_name_is_safe((longest + "a").c_str()), 0);
}

TEST_F(IndexTest, OpenFolderStartsXdgOpenOnTheHomeFolder)
{
    std::string bin = test_make_dir("bin");
    std::string marker = bin + "/called";
    ASSERT_TRUE(test_write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + marker +
                                                       ".tmp\" && mv \"" + marker + ".tmp\" \"" + marker + "\"\n"));
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    // The test's folder comes first and so hides an installed xdg-open; the old folders stay
    // because the script needs mv.
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    home_open_folder();
    setenv("PATH", old_path.c_str(), 1);
    // The command may finish after the call returns, so wait up to 500 times 10 ms, five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); i++)
        usleep(10000);
    EXPECT_TRUE(std::filesystem::is_directory(home_));
    // Exactly one argument is passed, the home folder without its last slash.
    EXPECT_EQ(test_read_file(marker), "1|" + home_.substr(0, home_.size() - 1));
}
