// Tests that read the generated game data: the build's game folder is the
// install folder and its tracks are discovered; the loaded track is freed
// after each test.
#pragma once

#include "files/vfs.h"
#include "track/discover.h"
#include "track/track.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

class GameFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char *old = getenv("KT_HOME");
        old_home_ = old ? old : "";
        setenv("KT_HOME", VANTARO_GAME_DIR, 1);
        vfs_reset_for_test();
        ASSERT_GE(discover_tracks(0), 2);
    }
    void TearDown() override
    {
        track_unload();
        g_track_dir = nullptr;
        setenv("KT_HOME", old_home_.c_str(), 1);
        vfs_reset_for_test();
        discover_free();
    }
    std::string old_home_;
};
