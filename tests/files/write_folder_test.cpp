// Where "@" names are written: in the home folder alone. A home folder that
// cannot take a file fails the save (the game folder is never written in its
// place); only when there is no home folder at all is the install folder
// written.
#include "files_fixture.h"

#include "gfx/image.h"
#include "race/demo.h"
#include "settings/cfg.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every regular file below `folder`, relative to it.
std::vector<std::string> files_below(const std::string &folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            out.push_back(fs::relative(it->path(), folder).string());
    return out;
}

struct Saver {
    const char *what;
    const char *file;  // what it writes, relative to the folder it writes in
    std::function<bool()> save;  // true when it reported success
};

const std::vector<Saver> &savers()
{
    static const std::vector<Saver> list = {
        {"a save handle", "notes.txt",
         [] {
             VfsFile *f = vfs_save_begin("@notes.txt");
             if (!f)
                 return false;
             vfs_puts(f, "new");
             return vfs_save_commit(f) == 1;
         }},
        {"a write-mode open", "sub/plain.bin",
         [] {
             VfsFile *f = vfs_open("@sub/plain.bin", "wb");
             if (!f)
                 return false;
             vfs_puts(f, "new");
             return vfs_close(f) == 1;
         }},
        {"the settings", "config", [] { return cfg_write_config() == 1; }},
        {"a screenshot", "screenshot000.png",
         [] {
             const uint8_t pixels[4 * 4 * 3] = {};
             return img_write_png_rgb("@screenshot000.png", pixels, 4, 4) == 1;
         }},
        {"a demo recording", "demos/default.ktdemo",
         [] {
             demo_record_start();
             const bool recording = g_demo_record_file != nullptr;
             demo_record_stop();
             return recording;
         }},
    };
    return list;
}

class WriteFolderTest : public FilesTest {
protected:
    void TearDown() override
    {
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        FilesTest::TearDown();
    }
    // A home folder that can take nothing, even for root: its parent is a
    // regular file.
    void make_home_unusable()
    {
        const std::string blocker = data_ + "/not-a-folder";
        test_write_file(blocker, "x");
        setenv("XDG_DATA_HOME", blocker.c_str(), 1);
        vfs_reset_for_test();
    }
};

}  // namespace

TEST_F(WriteFolderTest, AHomeFolderThatCannotTakeTheFileFailsTheSave)
{
    make_home_unusable();
    test_write_file(install_ + "config", "shipped");
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.what);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.save()) << "reported success";
        const std::string err = testing::internal::GetCapturedStderr();
        // The settings say so where the player sees it: the log is in the
        // home folder that failed too.
        if (std::string(s.file) == "config") {
            EXPECT_NE(err.find("Can't write @config\n"), std::string::npos) << err;
        }
    }
    EXPECT_EQ(files_below(install_), std::vector<std::string>{"config"});
    EXPECT_EQ(test_read_file(install_ + "config"), "shipped");
}

TEST_F(WriteFolderTest, SavesLandInTheHomeFolderOnly)
{
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.what);
        EXPECT_TRUE(s.save());
        EXPECT_TRUE(fs::is_regular_file(home_ + s.file));
    }
    EXPECT_TRUE(files_below(install_).empty());
}

TEST_F(WriteFolderTest, WithoutAnyHomeFolderTheInstallFolderIsWritten)
{
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    vfs_reset_for_test();
    EXPECT_EQ(home_folder(), nullptr);
    EXPECT_EQ(std::string(vfs_write_folder()), install_);
    for (const Saver &s : savers()) {
        SCOPED_TRACE(s.what);
        EXPECT_TRUE(s.save());
        EXPECT_TRUE(fs::is_regular_file(install_ + s.file));
    }
    setenv("HOME", home.c_str(), 1);
}

TEST_F(WriteFolderTest, AFileOnlyTheInstallFolderHoldsIsReadButNeverWritten)
{
    test_write_file(install_ + "config", "shipped");
    EXPECT_EQ(read_all("@config"), "shipped");
    VfsFile *f = vfs_save_begin("@config");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, "mine");
    ASSERT_EQ(vfs_save_commit(f), 1);
    EXPECT_EQ(test_read_file(install_ + "config"), "shipped");
    EXPECT_EQ(test_read_file(home_ + "config"), "mine");
    EXPECT_EQ(read_all("@config"), "mine");
}
