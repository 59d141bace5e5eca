// Handles, writes, renames and saves, path limits, and the start-up search
// for the game data.
#include "files_fixture.h"
#include "data_identity.h"
#include "platform/log.h"
#include "util/ripemd160.h"
#include "util/util.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Checks what handle calls leave on disk: text passes through the vfs calls, and the outcome is
// mostly read back with plain file helpers. The size limit, the signal handler and
// g_data_identity_hex belong to the whole process, so tests that change them put them back or set
// them anew before use.
class HandleTest : public FilesTest {};

TEST_F(HandleTest, PeekThenGetCountsTheByteOnce)
{
    VfsFile *f = open_text("xy");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_peekc(f), 'x');
    // The peek already counts the byte as delivered, so the get that hands it out must not count
    // it again.
    EXPECT_EQ(f->delivered, 1u);
    EXPECT_EQ(vfs_getc(f), 'x');
    EXPECT_EQ(f->delivered, 1u);
    // A read of nothing keeps a held byte.
    EXPECT_EQ(vfs_peekc(f), 'y');
    char c;
    EXPECT_EQ(vfs_read(f, &c, 0), 0u);
    // The held byte has to be served before anything from the file, or 'y' would be lost.
    EXPECT_EQ(vfs_read(f, &c, 1), 1u);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(vfs_getc(f), -1);
    EXPECT_EQ(vfs_peekc(f), -1);
    vfs_close(f);
}

TEST_F(HandleTest, GetsReturnsLinesInPieces)
{
    VfsFile *f = open_text("123456789\nab");
    ASSERT_NE(f, nullptr);
    // Four bytes hold three characters and the terminator. The first line comes as "123", "456",
    // "789" and a piece with just its newline; "ab" ends with the file.
    char buffer[4];
    std::vector<std::string> pieces;
    while (vfs_gets(f, buffer, sizeof buffer))
        pieces.push_back(buffer);
    EXPECT_EQ(pieces, (std::vector<std::string>{"123", "456", "789", "\n", "ab"}));
    vfs_close(f);

    f = open_text("x");
    ASSERT_NE(f, nullptr);
    // Room for the terminator alone gives an empty string and success, with nothing consumed. The
    // '#' shows that the terminator was really written.
    char one[1] = {'#'};
    EXPECT_EQ(vfs_gets(f, one, 1), one);
    EXPECT_EQ(one[0], 0);
    // With size 0 there is no room even for a terminator, so the buffer is left alone and null
    // returned. The 'x' read next proves that neither call took a byte.
    EXPECT_EQ(vfs_gets(f, one, 0), nullptr);
    EXPECT_EQ(vfs_getc(f), 'x');
    vfs_close(f);
}

TEST_F(HandleTest, WritesCreateMissingFoldersBelowTheHome)
{
    VfsFile *f = vfs_open("@setups/new/a.txt", "wb");
    ASSERT_NE(f, nullptr);
    // The result is the number of bytes, here "12 ab" and the newline.
    EXPECT_EQ(vfs_printf(f, "%d %s\n", 12, "ab"), 6);
    // Success is 1, not the character written as with C's putc.
    EXPECT_EQ(vfs_putc(f, 'Z'), 1);
    EXPECT_GE(vfs_puts(f, "tail"), 0);
    EXPECT_EQ(vfs_write(f, "!!", 2), 2u);
    EXPECT_EQ(vfs_flush(f), 0);
    EXPECT_EQ(vfs_close(f), 1);
    EXPECT_EQ(test_read_file(home_ + "setups/new/a.txt"), "12 ab\nZtail!!");
    EXPECT_TRUE(fs::is_directory(home_ + "setups/new"));
    EXPECT_EQ(read_all("@setups/new/a.txt"), "12 ab\nZtail!!");
}

TEST_F(HandleTest, UnsafeNamesAreRefusedForWriting)
{
    // The names climb out at once, climb out after a folder, start at the root, hold a backslash,
    // and hold a control character.
    for (const char *bad : {"@../escape.txt", "@sub/../../escape.txt", "@/tmp/abs.txt", "@a\\b", "@a\nb"}) {
        EXPECT_EQ(vfs_open(bad, "wb"), nullptr) << bad;
        EXPECT_EQ(vfs_save_begin(bad), nullptr) << bad;
    }
    EXPECT_FALSE(fs::exists(data_ + "/escape.txt"));
    // The name must be checked before folders are made, or "sub" would be left behind by the
    // second name.
    EXPECT_FALSE(fs::exists(home_ + "sub"));
}

TEST_F(HandleTest, CloseReportsFailedWrites)
{
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with an error instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    VfsFile *f = vfs_open("@big.txt", "wb");
    ASSERT_NE(f, nullptr);
    struct rlimit small = old_limit;
    // The soft limit alone is lowered; the unchanged hard limit lets the test raise it again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string big(100000, 'x');
    // The result is not looked at, because buffered output may fail as late as the close, which
    // has to report it.
    vfs_write(f, big.data(), big.size());
    EXPECT_EQ(vfs_close(f), 0);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    // Closing a null handle counts as success, so callers may close without checking the open;
    // read_all_or_blocked does so.
    EXPECT_EQ(vfs_close(nullptr), 1);
}

TEST_F(HandleTest, FoldersAreNotOpenedAsFiles)
{
    // On Linux a folder can be opened for reading and fails at the first read, so the open needs a
    // check of its own.
    fs::create_directories(install_ + "afolder");
    EXPECT_EQ(read_all("@afolder"), "<none>");
    EXPECT_EQ(read_all(install_ + "afolder"), "<none>");
}

// What `name` delivers, read on another thread; when that has not finished
// after a few seconds the open is waiting on the pipe at `pipe`, which is
// then given a writer so the thread can end, and "<blocked>" is returned.
static std::string read_all_or_blocked(const std::string &name, const std::string &pipe)
{
    // The async policy forces a real thread; a deferred task would run inside the wait and hang
    // the test itself.
    auto result = std::async(std::launch::async, [name] {
        VfsFile *f = vfs_open(name.c_str(), "rb");
        std::string out = f ? "opened" : "<none>";
        vfs_close(f);
        return out;
    });
    if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return result.get();
    // A non-blocking open for writing fails when no reader is there instead of waiting. When it
    // succeeds, the reader's open can return.
    int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    // The writer stays open until the thread is done. The future would wait for the thread in its
    // destructor anyway.
    result.wait();
    if (fd >= 0)
        close(fd);
    return "<blocked>";
}

TEST_F(HandleTest, PipesAndDevicesAreRefusedWithoutBlocking)
{
    std::string pipe = install_ + "pipe";
    // Opening a pipe for reading waits until some writer opens it, and none does here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(read_all_or_blocked(pipe, pipe), "<none>");
    EXPECT_EQ(read_all_or_blocked("@pipe", pipe), "<none>");
    std::string packed_pipe = install_ + "packed.gz";
    ASSERT_EQ(mkfifo(packed_pipe.c_str(), 0600), 0);
    // Just the ".gz" name exists, so the pipe is met through the fall-back to packed files.
    EXPECT_EQ(read_all_or_blocked(install_ + "packed", packed_pipe), "<none>");
    // This device opens at once but has no end, so read_all would not return if it were accepted.
    EXPECT_EQ(read_all("/dev/zero"), "<none>");
    EXPECT_EQ(vfs_open("/dev/null", "wb"), nullptr);
    VfsFile *w = vfs_open(pipe.c_str(), "wb");  // no reader: refused, not waiting for one
    EXPECT_EQ(w, nullptr);
    vfs_close(w);

    // An archive that became a pipe after the index was built.
    test_write_file(install_ + "a.saf", make_archive({{"m.txt", "member"}}));
    // The lookup of "@pipe" already built an index without "a.saf".
    vfs_reset_for_test();
    EXPECT_EQ(read_all("@m.txt"), "member");
    std::string archive = install_ + "a.saf";
    // The index still lists the member under the same archive path, so the type has to be checked
    // when the archive is opened, not just when it is indexed.
    ASSERT_EQ(unlink(archive.c_str()), 0);
    ASSERT_EQ(mkfifo(archive.c_str(), 0600), 0);
    EXPECT_EQ(read_all_or_blocked("@m.txt", archive), "<none>");
    // A pipe is never indexed nor opened as an archive.
    vfs_reset_for_test();
    EXPECT_EQ(read_all_or_blocked("@m.txt", archive), "<none>");

    // Regular files still open in every mode, and "wb" still truncates.
    test_write_file(home_ + "plain.txt", "old contents");
    VfsFile *f = vfs_open("@plain.txt", "wb");
    ASSERT_NE(f, nullptr);
    // The new text is shorter than the old: without truncation the file would read "new contents".
    vfs_puts(f, "new");
    EXPECT_EQ(vfs_close(f), 1);
    EXPECT_EQ(test_read_file(home_ + "plain.txt"), "new");
}

TEST_F(HandleTest, RenameNeverReplaces)
{
    test_write_file(home_ + "a.txt", "A");
    test_write_file(home_ + "b.txt", "B");
    // A taken target makes the rename fail with both files untouched.
    EXPECT_EQ(vfs_rename("@a.txt", "@b.txt"), 0);
    EXPECT_EQ(test_read_file(home_ + "a.txt"), "A");
    EXPECT_EQ(test_read_file(home_ + "b.txt"), "B");
    EXPECT_EQ(vfs_rename("@a.txt", "@c.txt"), 1);
    EXPECT_FALSE(fs::exists(home_ + "a.txt"));
    EXPECT_EQ(test_read_file(home_ + "c.txt"), "A");
    EXPECT_EQ(vfs_rename("@missing.txt", "@d.txt"), 0);
    // The target name climbs out of the home folder, so it is refused although the source exists.
    EXPECT_EQ(vfs_rename("@c.txt", "@../c.txt"), 0);
    // Plain paths are taken as they are.
    EXPECT_EQ(vfs_rename((home_ + "c.txt").c_str(), (install_ + "c.txt").c_str()), 1);
    EXPECT_EQ(test_read_file(install_ + "c.txt"), "A");

    // This call does replace an existing target, and it accepts an "@" name on one side and a
    // plain path on the other.
    EXPECT_EQ(vfs_rename_replace("@b.txt", (install_ + "c.txt").c_str()), 1);
    EXPECT_EQ(test_read_file(install_ + "c.txt"), "B");
}

TEST_F(HandleTest, SavesReplaceOnlyAfterEveryWriteSucceeded)
{
    test_write_file(home_ + "config", "old settings\n");
    VfsFile *f = vfs_save_begin("@config");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, "new settings\n");
    // Until the commit the old file stays in place, so a crash in between would keep the old
    // settings.
    EXPECT_EQ(test_read_file(home_ + "config"), "old settings\n");
    EXPECT_EQ(vfs_save_commit(f), 1);
    EXPECT_EQ(test_read_file(home_ + "config"), "new settings\n");

    f = vfs_save_begin("@config");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, "abandoned");
    vfs_save_abort(f);
    EXPECT_EQ(test_read_file(home_ + "config"), "new settings\n");

    // Closing a save without committing keeps the old file too.
    f = vfs_save_begin("@config");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, "closed");
    // An uncommitted save closes with 0, so a missing commit shows up as a failure.
    EXPECT_EQ(vfs_close(f), 0);
    EXPECT_EQ(test_read_file(home_ + "config"), "new settings\n");

    // A new file in new folders.
    f = vfs_save_begin("@setups/x/bike");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, "bike");
    EXPECT_EQ(vfs_save_commit(f), 1);
    EXPECT_EQ(test_read_file(home_ + "setups/x/bike"), "bike");

    // A write that fails (the file size limit) is reported and loses nothing.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    f = vfs_save_begin("@config");
    ASSERT_NE(f, nullptr);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string big(100000, 'x');
    vfs_write(f, big.data(), big.size());
    // The commit has to see that an earlier write or the final flush failed, and then leave the
    // old file alone.
    EXPECT_EQ(vfs_save_commit(f), 0);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(test_read_file(home_ + "config"), "new settings\n");

    // No temporary file is left behind.
    int files = 0;
    // Folders are not counted and not entered, so "config" is the one file expected here.
    for (const auto &e : fs::directory_iterator(home_))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(HandleTest, GroupSaveReplacesNothingWhenOneFileFails)
{
    test_write_file(home_ + "a", "old a");
    test_write_file(home_ + "b", "old b");
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    // The gap in the middle must be skipped, yet still count as a position.
    VfsFile *files[3] = {vfs_save_begin("@a"), nullptr, vfs_save_begin("@b")};
    ASSERT_NE(files[0], nullptr);
    ASSERT_NE(files[2], nullptr);
    vfs_puts(files[0], "new a");
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string big(100000, 'x');
    vfs_write(files[2], big.data(), big.size());
    int failed = -1;
    EXPECT_EQ(vfs_save_commit_all(files, 3, &failed), 0);
    // The failing file is reported by its place in the array, 2, and not as the second save.
    EXPECT_EQ(failed, 2);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(test_read_file(home_ + "a"), "old a");  // written fine, yet not replaced
    EXPECT_EQ(test_read_file(home_ + "b"), "old b");

    // The failed group used up its handles, so the saves are begun again.
    VfsFile *good[2] = {vfs_save_begin("@a"), vfs_save_begin("@b")};
    vfs_puts(good[0], "new a");
    vfs_puts(good[1], "new b");
    // The place of the failing file is optional.
    EXPECT_EQ(vfs_save_commit_all(good, 2, nullptr), 1);
    EXPECT_EQ(test_read_file(home_ + "a"), "new a");
    EXPECT_EQ(test_read_file(home_ + "b"), "new b");
    int count = 0;
    for (const auto &e : fs::directory_iterator(home_))
        count += e.is_regular_file();
    EXPECT_EQ(count, 2);
}

TEST_F(HandleTest, TooLongPathsFailInsteadOfBeingCut)
{
    // A file whose resolved path is exactly the longest allowed, and a name
    // one byte longer that would name it if it were cut.
    std::string dirs = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    // The two folders use 402 bytes in names of 200, below the usual limit of 255 for one name.
    // The tail fills the path up to VFS_PATH_MAX.
    size_t tail = (size_t)VFS_PATH_MAX - home_.size() - dirs.size();
    ASSERT_GT(tail, 3u);
    std::string rest = dirs + std::string(tail, 't');
    ASSERT_EQ(home_.size() + rest.size(), (size_t)VFS_PATH_MAX);
    ASSERT_TRUE(test_write_file(home_ + rest, "fits"));
    EXPECT_EQ(read_all("@" + rest), "fits");
    // Cut to the limit, this name would equal the existing file and read "fits".
    EXPECT_EQ(read_all("@" + rest + "u"), "<none>");
    // Here a cut target would be the source itself.
    EXPECT_EQ(vfs_rename(("@" + rest).c_str(), ("@" + rest + "u").c_str()), 0);
    EXPECT_TRUE(fs::exists(home_ + rest));
}

TEST_F(HandleTest, NumberedBackupMode)
{
    std::string path = home_ + "b.txt";
    test_write_file(path, "one");
    test_write_file(path + ".~1~", "older");
    // The caller owns this handle, so it is opened with vfs_open_path and closed with
    // vfs_close_handle.
    VfsFile f;
    ASSERT_EQ(vfs_open_path(&f, path.c_str(), "~wb"), 1);
    vfs_puts(&f, "two");
    EXPECT_EQ(vfs_close_handle(&f), 1);
    EXPECT_EQ(test_read_file(path), "two");
    EXPECT_EQ(test_read_file(path + ".~1~"), "older");
    // Number 1 was taken, so the old contents went to the next free one.
    EXPECT_EQ(test_read_file(path + ".~2~"), "one");
}

// Writes a 2 MiB "zzzz.saf" into `folder`; returns the identity of its first MiB.
static std::string write_big_archive(const std::string &folder, char fill)
{
    std::string payload(2 * 1048576, fill);
    // A changed byte every 4099 places keeps the payload from being one even run: place 4099 gets
    // 4099 * 31 = 127069, which is 93 in one byte.
    for (size_t i = 0; i < payload.size(); i += 4099)
        payload[i] = (char)(i * 31);
    std::string archive = make_archive({{"big.bin", payload}});
    test_write_file(folder + "zzzz.saf", archive);
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    // The hash starts at the archive's own header, "2097152 big.bin" and the "-" line, 18 bytes,
    // so it covers that and the first 1048558 payload bytes.
    ripemd160_update(&ctx, archive.data(), 1048576);
    ripemd160_final(&ctx);
    // A 20-byte digest gives 40 hex digits and a terminator.
    char hex[41];
    ripemd160_to_hex(ctx.digest, hex);
    return hex;
}

TEST_F(HandleTest, DataIdentityCoversTheFirstMiB)
{
    std::string identity = write_big_archive(install_, 'q');
    // The global points into the local string, which must stay alive and unchanged for as long as
    // searches use it.
    g_data_identity_hex = identity.c_str();
    EXPECT_EQ(vfs_startup_find_data(), 1);
    EXPECT_TRUE(fs::is_directory(home_));

    // A change after the first MiB keeps the identity; one inside it does not.
    std::string archive = test_read_file(install_ + "zzzz.saf");
    // The hashed bytes are 0 to 1048575, so this one lies outside; 1048575, changed below, is the
    // last one inside.
    archive[1048576 + 10] ^= 1;
    test_write_file(install_ + "zzzz.saf", archive);
    EXPECT_EQ(vfs_startup_find_data(), 1);
    archive[1048575] ^= 1;
    test_write_file(install_ + "zzzz.saf", archive);
    EXPECT_EQ(vfs_startup_find_data(), 0);

    // The home folder is searched first and also counts.
    std::string home_identity = write_big_archive(home_, 'h');
    // The install archive no longer matches, so a success can come from the home copy alone.
    g_data_identity_hex = home_identity.c_str();
    EXPECT_EQ(vfs_startup_find_data(), 1);

    // Without an identity nothing counts as found, even with archives in both folders. It also
    // drops the pointer before the string ends.
    g_data_identity_hex = nullptr;
    EXPECT_EQ(vfs_startup_find_data(), 0);
}

TEST_F(HandleTest, StartUpPointsTheLogAtTheHomeFolder)
{
    log_reset_for_test();
    g_data_identity_hex = nullptr;
    // The search fails here, yet the log must already have been pointed at the home folder.
    EXPECT_EQ(vfs_startup_find_data(), 0);
    log_printf("after start-up\n");
    log_reset_for_test();
    std::string log = test_read_file(home_ + "lastlog.txt");
    EXPECT_NE(log.find("Logfile \"" + home_ + "lastlog.txt\" opened"), std::string::npos) << log;
    EXPECT_NE(log.find("after start-up"), std::string::npos) << log;
}

TEST_F(HandleTest, BuiltGameDataMatchesTheCompiledIdentity)
{
    std::string game = std::string(VANTARO_GAME_DIR) + "/";
    setenv("KT_HOME", game.c_str(), 1);
    // The folder list is remembered, so a changed KT_HOME takes effect after a reset.
    vfs_reset_for_test();
    g_data_identity_hex = VANTARO_DATA_IDENTITY;
    EXPECT_EQ(vfs_startup_find_data(), 1);
    EXPECT_NE(read_all("@datainfo.txt"), "<none>");
    g_data_identity_hex = nullptr;
}

