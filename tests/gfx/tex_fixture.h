// Helpers of the texture and model tests: files for "@" names in the test
// home folder, the console ring, and an OpenGL window (skipped without a
// display).
#pragma once

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "platform/window.h"
#include "test_support.h"
#include "util/util.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// The home search folder of the test process, where "@" names are found.
inline std::string gfx_home_path(const std::string &name)
{
    return test_temp_root() + "/data/Vantaro/" + name;
}

// Writes `data` under a fresh folder "<stem>N/" and returns the "@" name of
// `file` in it.
inline std::string gfx_put_file(const std::string &stem, const std::string &file,
                                const std::string &data)
{
    static int counter;
    std::string name = stem + std::to_string(++counter) + "/" + file;
    EXPECT_TRUE(test_write_file(gfx_home_path(name), data));
    return "@" + name;
}

// 1 when any console line holds `text`.
inline bool gfx_console_has(const char *text)
{
    for (int i = 0; i < CON_LINES; i++)
        if (strstr(g_console_lines[i], text))
            return true;
    return false;
}

inline bool gfx_have_display()
{
    const char *d = getenv("DISPLAY");
    return d && *d;
}

// One small window with a current compatibility context for the whole suite.
class GlTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!gfx_have_display())
            return;
        window_ = win_open_gl("gfx test", 64, 64, 24, 8, 16, 0, 0);
        if (window_) {
            glcaps_probe();
            glcaps_init_state(0);
        }
    }
    static void TearDownTestSuite()
    {
        win_close_gl(window_);
        window_ = nullptr;
    }
    void SetUp() override
    {
        if (!window_)
            GTEST_SKIP() << "no display";
    }
    static TovaWindow *window_;
};

inline TovaWindow *GlTest::window_ = nullptr;
