// The default settings shipped in the game folder: on a fresh install they
// put the player on the grid of a short race against robots on mixed bikes;
// the player's own settings file in the home folder wins over them.
#include "files/home.h"
#include "files/vfs.h"
#include "platform/log.h"
#include "settings/cfg.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::string kShipped = std::string(VANTARO_GAME_DIR) + "/config";

class CfgDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test_read_file(kShipped).empty())
            GTEST_SKIP() << "generated game data missing";
        data_ = test_make_dir("data");
        install_ = test_make_dir("install") + "/";
        home_ = data_ + "/Vantaro/";
        ASSERT_TRUE(test_write_file(install_ + "config", test_read_file(kShipped)));
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("KT_HOME", install_.c_str(), 1);
        vfs_reset_for_test();
        cfg_reset_defaults();
        log_path_ = data_ + "/log.txt";
        log_reset_for_test();
        setenv("TOVA_LOGFILE", log_path_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TOVA_LOGFILE");
        log_reset_for_test();
        cfg_reset_defaults();
        vfs_reset_for_test();
    }
    bool logged_defaults() const
    {
        return test_read_file(log_path_).find("starting from the game's default settings") != std::string::npos;
    }
    std::string data_, install_, home_, log_path_;
};

}  // namespace

TEST_F(CfgDefaults, AFreshInstallRacesThePlayerAgainstRobotsOnMixedBikes)
{
    cfg_read_config();
    EXPECT_TRUE(logged_defaults());
    EXPECT_STREQ(ui_choice_text(&g_cfg_gate_kinds[0]), "Human");
    std::set<std::string> robot_kinds;
    int robots = 0, humans = 0;
    for (int i = 0; i < CFG_GATE_COUNT; i++) {
        const std::string kind = ui_choice_text(&g_cfg_gate_kinds[i]);
        humans += kind == "Human";
        if (kind.rfind("Robot", 0) == 0) {
            robots++;
            robot_kinds.insert(kind);
        }
    }
    EXPECT_EQ(humans, 1);
    EXPECT_GE(robots, 5);
    EXPECT_GE(robot_kinds.size(), 2u);
    EXPECT_EQ(g_cfg_laps.value, 3.0);
    EXPECT_EQ(g_cfg_minutes.value, 0.0);

    // Every line of the shipped file is one the settings reader takes: each
    // comes back unchanged when the settings are written.
    ASSERT_EQ(cfg_write_config(), 1);
    const std::string written = "\n" + test_read_file(home_ + "config");
    std::istringstream shipped(test_read_file(kShipped));
    std::string line;
    int lines = 0;
    while (std::getline(shipped, line)) {
        lines++;
        EXPECT_NE(written.find("\n" + line + "\n"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 0);
    // The defaults stay where they were shipped.
    EXPECT_EQ(test_read_file(install_ + "config"), test_read_file(kShipped));
}

TEST_F(CfgDefaults, ThePlayersOwnSettingsWin)
{
    ASSERT_TRUE(test_write_file(home_ + "config", "xres=800\n"));
    cfg_read_config();
    EXPECT_FALSE(logged_defaults());
    EXPECT_EQ(g_cfg_xres, 800);
    for (int i = 0; i < CFG_GATE_COUNT; i++)
        EXPECT_STREQ(ui_choice_text(&g_cfg_gate_kinds[i]), "Empty") << "gate " << i + 1;
    EXPECT_EQ(g_cfg_laps.value, 5.0);
}
