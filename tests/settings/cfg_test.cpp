// The settings file: every record's round trip, the file's rules and the
// named setups, in a temporary home.
#include "files/files_fixture.h"
#include "files/home.h"
#include "files/vfs.h"
#include "platform/window.h"
#include "settings/cfg.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <algorithm>

namespace {

// Loads settings text from a config file in the temporary home, then checks the g_cfg_ globals or
// the file that cfg_write_config produces from them. read_config stores and loads a text, and
// written saves the globals and splits the result into a map, so a round trip is one call after
// the other. The settings are shared globals, so the fixture resets them before and after each
// test. Choices with lists found at run time, such as textures and video modes, need their list
// built before a line naming an entry is read.
class Cfg : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        home_reset_for_test();
        vfs_reset_for_test();
        cfg_reset_defaults();
    }
    void TearDown() override
    {
        // The globals go back to their defaults before the base class takes down its part, the
        // reverse of the order in SetUp.
        cfg_reset_defaults();
        FilesTest::TearDown();
    }
    // Replaces the whole file but loads it over the current globals: a key missing from the text
    // keeps its present value. Tests that need a known start within a loop call cfg_reset_defaults
    // first.
    void read_config(const std::string &text)
    {
        test_write_file(home_ + "config", text);
        cfg_read_config();
    }
    // The written "@config" as key -> value.
    std::map<std::string, std::string> written()
    {
        EXPECT_EQ(cfg_write_config(), 1);
        std::map<std::string, std::string> out;
        std::istringstream in(test_read_file(home_ + "config"));
        std::string line;
        while (std::getline(in, line)) {
            // The split is at the first equals sign, so a value may contain further ones.
            size_t eq = line.find('=');
            EXPECT_NE(eq, std::string::npos) << line;
            // A key written twice would silently overwrite its first value in the map, so it is
            // caught here.
            EXPECT_EQ(out.count(line.substr(0, eq)), 0u) << line;
            out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }
};

// A value other than the default for every key that is written.
std::map<std::string, std::string> non_defaults()
{
    // Values are spelled exactly as the writer prints them, sliders with six decimals for example,
    // because the round trip compares strings.
    std::map<std::string, std::string> m = {
        {"xres", "800"}, {"yres", "600"}, {"draw_fps", "1"}, {"draw_time", "1"}, {"draw_ping", "0"},
        {"spy", "1"}, {"track", "othertrack"}, {"record", "Yes"}, {"skill", "Expert"},
        {"minutes", "12.000000"}, {"laps", "7.000000"}, {"ghost_fade_distance", "20.000000"},
        {"time_trial_abort", "No"}, {"bike", "ko250f(2008)"}, {"name", "Ann Rider"}, {"number", "42"},
        {"rider_texture", "red"}, {"head_texture", "open"}, {"bike_texture", "works"},
        {"wheel_texture", "gold"}, {"stability", "60.000000"}, {"leveling", "21.000000"},
        {"roll_damping", "61.000000"}, {"roll_limit_angle", "46.000000"}, {"roll_limit_factor", "11.000000"},
        {"steering_damping", "44.000000"}, {"steering_strength", "74.000000"},
        {"max_steering_force", "405.000000"}, {"direct_steering", "0.500000"},
        {"slow_damping_speed", "39.000000"}, {"slow_damping_factor", "2.250000"},
        {"land_damping_falloff", "0.125000"}, {"land_damping_factor", "2.500000"}, {"arcade", "No"},
        {"front_brake", "Normal"}, {"rear_brake", "Antilock"}, {"stop_wheelies", "Front Only"},
        {"auto_shift", "No"}, {"auto_dab", "No"}, {"sticky_dab", "Yes"}, {"reverse_steering", "No"},
        {"lean_indicator", "No"}, {"auto_clutch_rpms", "4000.000000"}, {"brake_torque", "300.000000"},
        {"rear_brake_torque", "200.000000"}, {"max_dab_speed", "10.000000"},
        {"front_sprocket_adjustment", "-1.000000"}, {"rear_sprocket_adjustment", "2.000000"},
        {"fork_compression_adjustment", "51.000000"}, {"fork_rebound_adjustment", "52.000000"},
        {"fork_spring_rate_adjustment", "53.000000"}, {"fork_preload_adjustment", "54.000000"},
        {"fork_oil_level_adjustment", "55.000000"}, {"shock_compression_adjustment", "56.000000"},
        {"shock_rebound_adjustment", "57.000000"}, {"shock_spring_rate_adjustment", "58.000000"},
        {"shock_preload_adjustment", "59.000000"}, {"rider_yspring", "60.000000"},
        {"rider_ydamping", "61.000000"}, {"rider_zspring", "62.000000"}, {"rider_zdamping", "63.000000"},
        {"rider_mass_distribution", "0.400000"}, {"video_mode", "Windowed"}, {"server_name", "10.0.0.1"},
        {"ground_detail", "80.000000"}, {"ground_texture_detail", "8.000000"},
        {"ground_texture_dim", "512x512"}, {"ground_mipmaps", "No"}, {"render_texture", "Hardware/Copy"},
        {"use_shader", "No"}, {"roost_density", "500.000000"}, {"lens_flare", "No"}, {"hide_rider", "Yes"},
        {"rigid_camera", "Yes"}, {"model_detail", "90.000000"}, {"model_texture_detail", "5.000000"},
        {"fov", "90.000000"}, {"first_person_height", "0.500000"}, {"first_person_angle", "20.000000"},
        {"volume", "3.000000"}, {"playback_mode", "Race Against"}, {"billboard_optimize_lookahead", "3"},
        {"throttle_key", "(0.062500,0.937500)Joystick1.axis[1]"}, {"front_brake_key", "(k)q"},
        {"rear_brake_key", "(k)w"}, {"left_key", "(k)a"}, {"right_key", "(k)d"}, {"clutch_key", "(k)e"},
        {"upshift_key", "(k)r"}, {"downshift_key", "(k)f"}, {"dab_key", "(k)space"},
        {"back_up_key", "(k)g"}, {"lean_forward_key", "(k)h"}, {"lean_backward_key", "(k)j"},
        {"pause_key", "(k)p"}, {"step_key", "(k)o"}, {"rewind_key", "(k)i"}, {"skip_key", "(k)u"},
        {"prev_key", "(k)y"}, {"next_key", "(k)k"}, {"console_key", "(k)l"}, {"screenshot_key", "(k)F12"},
    };
    const char *kinds[] = {"Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
    for (int i = 0; i < 40; i++) {
        char key[16];
        snprintf(key, sizeof key, "slot%02d", i);
        // The kinds repeat every four slots, so slot05 gets "Robot". None of them is the default
        // "Empty".
        m[key] = kinds[i % 4];
    }
    for (int i = 0; i < 16; i++) {
        char key[32];
        snprintf(key, sizeof key, "server_name_hist%02d", i);
        m[key] = "host" + std::to_string(i);
    }
    return m;
}

TEST_F(Cfg, EveryRecordRoundTrips)
{
    // Only the file names matter for the lists, as the content "x" is no image. The part after the
    // dash becomes the choice, so "rider_body-red.png" lets "rider_texture=red" match.
    for (const char *t : {"rider_body-red.png", "rider_head-open.png", "ko250f-works.png", "wheels-gold.png"})
        test_write_file(install_ + t, "x");
    cfg_build_texture_lists();
    std::map<std::string, std::string> want = non_defaults();
    std::map<std::string, std::string> defaults = written();
    // Equal sizes, together with the lookups below, tie non_defaults to the set of written keys. A
    // new setting in the file must get an entry there too, or this stops the test.
    ASSERT_EQ(defaults.size(), want.size());
    for (const auto &kv : want)
        EXPECT_NE(defaults[kv.first], kv.second) << kv.first << " is already the default";

    // "stability" derives the twelve advanced values, which the keys after
    // it override; "bike" rebuilds the bike liveries before "bike_texture".
    std::string text = "stability=" + want["stability"] + "\r\nbike=" + want["bike"] + "\n";
    // In map order "stability" would come after "roll_damping" and "land_damping_factor" and
    // overwrite them with derived values, which is why it is left out here and put first. Both
    // CRLF and bare LF line ends occur in the text.
    for (const auto &kv : want)
        if (kv.first != "stability" && kv.first != "bike")
            text += kv.first + "=" + kv.second + "\r\n";
    cfg_reset_defaults();
    // The lists are built again after each reset, so that the texture names have entries to match
    // when the text is read.
    cfg_build_texture_lists();
    read_config(text);
    std::map<std::string, std::string> got = written();
    // And the file as written reads back to itself.
    cfg_reset_defaults();
    cfg_build_texture_lists();
    cfg_read_config();
    // Comparing whole maps also catches a key that is stable on the first pass but drifts on a
    // second one.
    EXPECT_EQ(written(), got);
    for (const auto &kv : want)
        EXPECT_EQ(got[kv.first], kv.second) << kv.first;
}

TEST_F(Cfg, WrittenInTheirOrder)
{
    ASSERT_EQ(cfg_write_config(), 1);
    std::string text = test_read_file(home_ + "config");
    const char *order[] = {"xres=", "yres=", "draw_fps=", "track=rabbithill\n", "slot00=", "slot39=",
                           "ghost_fade_distance=", "time_trial_abort=", "bike=450nxf(2011)\n", "name=Joe Motocross\n",
                           "rider_mass_distribution=", "video_mode=", "server_name=", "server_name_hist15=",
                           "ground_detail=", "playback_mode=", "billboard_optimize_lookahead=8\n",
                           "throttle_key=(k)x\n", "front_brake_key=", "rear_brake_key=", "left_key=(k)left\n",
                           "right_key=", "clutch_key=", "upshift_key=", "downshift_key=", "dab_key=(k)right ctrl\n",
                           "back_up_key=", "lean_forward_key=", "lean_backward_key=", "pause_key=", "step_key=(k).\n",
                           "rewind_key=(k)\\\n", "skip_key=", "prev_key=", "next_key=", "console_key=(k)t\n",
                           "screenshot_key=(k)s\n"};
    size_t at = 0;
    for (const char *o : order) {
        // Each search starts at the previous match, so a key written before its predecessor is not
        // found. Keys that are not listed may stand between two that are, and entries ending in a
        // line break pin the default value as well.
        size_t found = text.find(o, at);
        ASSERT_NE(found, std::string::npos) << o;
        at = found;
    }
}

TEST_F(Cfg, StabilityFiftyInterpolates)
{
    read_config("stability=50\n");
    // Only "stability" was read, yet the other sliders move: 50 puts roll damping at 65, and 100
    // below puts it at 80.
    EXPECT_DOUBLE_EQ(g_cfg_roll_damping.value, 65);
    EXPECT_DOUBLE_EQ(g_cfg_roll_limit_angle.value, 42.5);
    EXPECT_DOUBLE_EQ(g_cfg_roll_limit_factor.value, 21);
    EXPECT_DOUBLE_EQ(g_cfg_slow_damping_factor.value, 1.75);
    EXPECT_DOUBLE_EQ(g_cfg_land_damping_factor.value, 2);
    cfg_derive_stability(100);
    EXPECT_DOUBLE_EQ(g_cfg_direct_steering.value, 0);
    EXPECT_DOUBLE_EQ(g_cfg_roll_damping.value, 80);
}

TEST_F(Cfg, LegacyBikeNameAndItsTextures)
{
    test_write_file(install_ + "ve250f-blue.png", "x");
    test_write_file(install_ + "ve250f-blue_norm.png", "x");
    test_write_file(install_ + "parts/ve250f-red.png", "x");
    test_write_file(install_ + "450nxf-green.png", "x");
    cfg_build_texture_lists();
    read_config("bike=ve250f\nbike_texture=red\n");
    // The old name without a year is mapped to the full choice text.
    EXPECT_STREQ(ui_choice_text(&g_cfg_bike), "ve250f(2008)");
    // The three are "default", blue and red. The "_norm" file is no livery of its own, and the
    // 450nxf file has another bike's prefix.
    ASSERT_EQ(g_cfg_bike_texture.option_count, 3);
    EXPECT_STREQ(g_cfg_bike_texture.options[0], "default");
    EXPECT_STREQ(ui_choice_text(&g_cfg_bike_texture), "red");
    // g_bike_texture_files runs parallel to the options, so the chosen index finds the file, here
    // one from the parts folder. Entry 0, "default", has no file and holds null.
    EXPECT_STREQ(*(const char **)array_get(&g_bike_texture_files, g_cfg_bike_texture.index), "@parts/ve250f-red.png");
    EXPECT_EQ(*(const char **)array_get(&g_bike_texture_files, 0), nullptr);
    EXPECT_STREQ(cfg_bike_texture_prefix(g_cfg_bike.index), "ve250f-");
}

TEST_F(Cfg, SliderValues)
{
    struct Case {
        const char *value;
        // Finite numbers are clamped to 10 to 170, so 200 gives 170. Text without a number, nan
        // and both infinities leave the default 110 instead of going to an end of the range.
        // Characters after a number are ignored.
        double fov;
    } cases[] = {{"200", 170}, {"abc", 110}, {"nan", 110}, {"inf", 110}, {"-inf", 110}, {"5", 10}, {"95.5x", 95.5}};
    for (const Case &c : cases) {
        cfg_reset_defaults();
        read_config(std::string("fov=") + c.value + "\n");
        EXPECT_DOUBLE_EQ(g_cfg_fov.value, c.fov) << c.value;
    }
}

TEST_F(Cfg, OverlongLineIsDroppedWhole)
{
    // "name=" and 1018 letters make 1023 characters, so "fov=30" begins exactly where a reader
    // working in pieces of 1023 would start its next piece. Such a reader would set fov to 30; the
    // whole line of 1506 characters must go, and "laps=9" after it must still count.
    std::string longline = "name=" + std::string(1018, 'x') + "fov=30" + std::string(476, 'y') + "\n";
    ASSERT_GT(longline.size(), 1500u);
    read_config(longline + "laps=9\n");
    EXPECT_STREQ(g_cfg_name.text, "Joe Motocross");
    EXPECT_DOUBLE_EQ(g_cfg_fov.value, 110);
    EXPECT_DOUBLE_EQ(g_cfg_laps.value, 9);
}

TEST_F(Cfg, LinesThatChangeNothing)
{
    std::map<std::string, std::string> before = written();
    // Each line fails for its own reason: no equals sign, a key that is not known, a choice not in
    // the list, a slot past 39, a slot number of one digit, and a host name one character too
    // long.
    read_config("no equals sign\nunknown_key=5\nground_texture_distance=9\nskill=Godlike\nslot40=Robot\n"
                "slot5=Robot\nserver_name_hist03=" + std::string(127, 'h') + "\n");
    EXPECT_EQ(written(), before);
    read_config("server_name_hist03=" + std::string(126, 'h') + "\n");
    // 126 characters is the longest history entry that is taken; the 127 above were refused whole,
    // not cut.
    EXPECT_EQ(std::string(g_server_history[3]), std::string(126, 'h'));
}

TEST_F(Cfg, WindowSizeIsClamped)
{
    read_config("xres=100000\nyres=1\n");
    EXPECT_EQ(g_cfg_xres, 16384);
    EXPECT_EQ(g_cfg_yres, 64);
    read_config("xres=abc\n");
    // Text that is no number leaves the earlier value, here the clamped 16384, and does not bring
    // back the default.
    EXPECT_EQ(g_cfg_xres, 16384);
}

TEST_F(Cfg, OlderFramebufferKey)
{
    // This key is read but not written, as it is missing from the round-trip map. It sets its own
    // choice and also selects the matching render_texture entry.
    read_config("use_fbo=No\n");
    EXPECT_EQ(g_cfg_use_fbo.index, 0);
    EXPECT_STREQ(ui_choice_text(&g_cfg_render_texture), "Hardware/Copy");
    read_config("use_fbo=Yes\n");
    EXPECT_STREQ(ui_choice_text(&g_cfg_render_texture), "Hardware/Direct");
}

TEST_F(Cfg, VideoModesOfTheFirstDepth)
{
    // The zero entry ends the list. The first mode has depth 32, so both 16-bit modes are dropped
    // and three remain, placed after two fixed options: 1920x1080 at 2, 1280x720 at 3 and 640x480
    // at 4.
    DisplayMode modes[] = {{1920, 1080, 32}, {1280, 720, 32}, {800, 600, 16}, {640, 480, 32}, {640, 480, 16}, {0, 0, 0}};
    cfg_build_video_modes_from(modes);
    ASSERT_EQ(g_cfg_video_mode.option_count, 5);
    EXPECT_STREQ(g_cfg_video_mode.options[1], "Windowed");
    EXPECT_STREQ(g_cfg_video_mode.options[4], "640x480");
    EXPECT_EQ(g_cfg_video_mode_sizes[2].width, 1920);
    EXPECT_EQ(g_cfg_video_mode_sizes[0].width, 0);
    read_config("video_mode=1280x720\n");
    EXPECT_EQ(g_cfg_video_mode.index, 3);
}

TEST_F(Cfg, GraphicsPresetsAndCompatibility)
{
    cfg_apply_graphics_preset(0);
    EXPECT_DOUBLE_EQ(g_cfg_ground_detail.value, 70);
    EXPECT_STREQ(ui_choice_text(&g_cfg_render_texture), "Software");
    EXPECT_STREQ(ui_choice_text(&g_cfg_ground_texture_dim), "64x64");
    cfg_apply_graphics_preset(1);
    EXPECT_DOUBLE_EQ(g_cfg_roost_density.value, 0);
    EXPECT_STREQ(ui_choice_text(&g_cfg_use_shader), "No");
    // The presets are applied on top of each other without a reset, so the "64x64" left by preset
    // 0 must have been replaced by now.
    cfg_apply_graphics_preset(3);
    EXPECT_DOUBLE_EQ(g_cfg_model_texture_detail.value, 10);
    EXPECT_STREQ(ui_choice_text(&g_cfg_ground_texture_dim), "256x256");
}

TEST_F(Cfg, NamedSetups)
{
    read_config("name=Setup Rider\nroll_damping=33\n");
    ASSERT_EQ(cfg_write_setup("mine"), 1);
    std::string text = test_read_file(home_ + "setups/mine");
    // One line per setup key and nothing else; the window size stays out of setups.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), CFG_SETUP_KEY_COUNT);
    EXPECT_EQ(text.find("xres="), std::string::npos);
    // After the reset, the name and the 33 can only come back from the setup file.
    cfg_reset_defaults();
    ASSERT_EQ(cfg_read_setup("mine"), 1);
    EXPECT_STREQ(g_cfg_name.text, "Setup Rider");
    EXPECT_DOUBLE_EQ(g_cfg_roll_damping.value, 33);
    // A name that leads out of the setups folder is refused with 0, the same result as a missing
    // setup.
    EXPECT_EQ(cfg_write_setup("../escape"), 0);
    EXPECT_EQ(cfg_read_setup("missing"), 0);
}

TEST_F(Cfg, FailedWriteIsReported)
{
    // A folder where the file must go makes the replacing rename fail.
    ASSERT_TRUE(test_write_file(home_ + "config/keep", "x"));
    EXPECT_EQ(cfg_write_config(), 0);
    // The failed write must also leave what stood in its way untouched.
    EXPECT_EQ(test_read_file(home_ + "config/keep"), "x");
}

}  // namespace
