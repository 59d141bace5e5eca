// The ".saf" writer against the index's own archive reader.
#include "files_fixture.h"

#include <string>
#include <vector>

namespace {

// Writes archives and gzip streams through the file layer and reads them back through the game's
// own readers. The write() helper opens, writes and closes, and its result tells a refusal by the
// writer from a file error. Good archives are also compared byte for byte with make_archive(),
// while refused ones must leave an empty file. The gzip cases below use a fixture of their own and
// open the files without their ".gz" ending.
class ArchiveWrite : public FilesTest {
protected:
    // Writes the members into `path` with the writer; its result.
    static int write(const std::string &path, const std::vector<VfsArchiveMember> &members)
    {
        VfsFile *f = vfs_open(path.c_str(), "wb");
        if (!f)
            return -1;
        int ok = vfs_write_archive(f, members.data(), (int)members.size());
        // The file is closed after a refusal too. 0 therefore means that the writer refused, and
        // -1 that opening or closing failed.
        return vfs_close(f) ? ok : -1;
    }
};

TEST_F(ArchiveWrite, MembersReadBackThroughTheIndex)
{
    std::string big(70000, '\0');
    // The pattern repeats every 251 bytes and includes zeros and values above 127, so text
    // handling or a stop at a zero byte would show.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 131 % 251);
    const std::string text = "line one\nline two\n", empty;
    std::vector<VfsArchiveMember> members = {
        {"bikes/frame.shp", text.data(), text.size()},
        {"empty.txt", empty.data(), 0},
        {"big.bin", big.data(), big.size()},
    };
    ASSERT_EQ(write(install_ + "pack.saf", members), 1);
    // The header the readers and other tools expect, byte for byte.
    std::string bytes = test_read_file(install_ + "pack.saf");
    EXPECT_EQ(bytes, make_archive({{"bikes/frame.shp", text}, {"empty.txt", ""}, {"big.bin", big}}));

    // The index has to be built anew to find the pack that was just written.
    vfs_reset_for_test();
    EXPECT_EQ(read_all("@bikes/frame.shp"), text);
    EXPECT_EQ(read_all("@empty.txt"), "");
    // The member is stored as "big.bin", so this also checks that letter case does not matter in a
    // lookup.
    EXPECT_EQ(read_all("@BIG.BIN"), big);
}

TEST_F(ArchiveWrite, RefusedArchivesWriteNothing)
{
    const std::string data = "x";
    const struct {
        const char *name;
    } bad[] = {{"@member"}, {"../up"}, {"/abs"}, {"a\\b"}, {""}, {"new\nline"}};
    for (const auto &c : bad) {
        // The good member comes first: an empty file then shows that all names were checked before
        // the first byte went out.
        std::vector<VfsArchiveMember> members = {{"good", data.data(), 1}, {c.name, data.data(), 1}};
        std::string path = install_ + "bad.saf";
        EXPECT_EQ(write(path, members), 0) << c.name;
        EXPECT_EQ(test_read_file(path), "") << c.name;
    }
    std::vector<VfsArchiveMember> null_name = {{nullptr, data.data(), 1}};
    EXPECT_EQ(write(install_ + "null.saf", null_name), 0);
    // Only the size is claimed and the buffer holds one byte, so the writer must refuse before it
    // reads the data.
    std::vector<VfsArchiveMember> huge = {{"huge", data.data(), (size_t)VFS_UNLIMITED + 1}};
    EXPECT_EQ(write(install_ + "huge.saf", huge), 0);
    // Each fits; together they pass what the reader can index. Nothing is read.
    std::vector<VfsArchiveMember> together = {{"a", data.data(), 1100000000}, {"b", data.data(), 1100000000}};
    EXPECT_EQ(write(install_ + "together.saf", together), 0);
    EXPECT_EQ(test_read_file(install_ + "together.saf"), "");
    EXPECT_EQ(vfs_write_archive(nullptr, nullptr, 0), 0);
}

TEST_F(ArchiveWrite, AnEmptyArchiveIsJustTheEndLine)
{
    ASSERT_EQ(write(install_ + "none.saf", {}), 1);
    EXPECT_EQ(test_read_file(install_ + "none.saf"), "-\n");
}

}  // namespace

namespace {

class GzipWrite : public FilesTest {};

TEST_F(GzipWrite, StreamsReadBackThroughTheGzipReader)
{
    std::string big;
    // The run of eight letters moves up by one every 4096 characters, from "abcdefgh" to
    // "bcdefghi", and starts over after three steps. It packs well without being one plain repeat.
    for (int i = 0; i < 300000; i++)
        big += (char)("abcdefgh"[i % 8] + (i / 4096) % 3);
    const std::string cases[] = {"", "one line\n", big};
    int k = 0;
    for (const std::string &data : cases) {
        std::string name = install_ + "z" + std::to_string(k++) + ".txt";
        VfsFile *f = vfs_open((name + ".gz").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(vfs_write_gzip(f, data.data(), data.size()), 1);
        ASSERT_EQ(vfs_close(f), 1);
        std::string bytes = test_read_file(name + ".gz");
        // A gzip file has at least a 10-byte header and an 8-byte trailer, even for empty data.
        ASSERT_GE(bytes.size(), 18u);
        // No file name, time 0: the bytes depend on the data alone.
        EXPECT_EQ(bytes[3], 0);
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
        // The name is given without ".gz", so the reader has to find the packed file and unpack
        // it.
        EXPECT_TRUE(read_all(name) == data) << data.size();
    }
    // z2 is the big case: its 300000 characters must pack into fewer than 15000 bytes, which
    // stored data could not do.
    EXPECT_LT(test_read_file(install_ + "z2.txt.gz").size(), big.size() / 20);
}

}  // namespace
