// The command line: the option table in process, exit codes through the
// program itself.
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "settings/cfg.h"
#include "shell/args.h"
#include "args_scan_support.h"
#include "test_support.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs the option parser in process over a table of command lines, and starts the built program
// for a few failing ones to see its exit status and error output. scan fills in the defaults,
// passes the words to scan_words and returns the status, the error text and the values. Options
// write partly to ArgsValues and partly to globals such as g_texture_detail and g_cfg_xres, so the
// table test sets those globals before each case and puts them back at the end. A status of -1
// means the scan ran through; 0 and 1 stop it.
struct Scan {
    int status;
    std::string errors;
    ArgsValues values;
};

// Takes the words by value because scan_words puts the program name in front of them. They are
// gone when this function returns, which matters for any text value that points into them.
Scan scan(std::vector<std::string> args)
{
    Scan s;
    args_defaults(&s.values);
    s.status = scan_words(&s.values, args, &s.errors);
    // The values point into the arguments only for texts; copy what tests read.
    static std::string demo;
    // The copy is static, so demo_file of one Scan holds only until the next call of scan.
    demo = s.values.demo_file ? s.values.demo_file : "";
    s.values.demo_file = s.values.demo_file ? demo.c_str() : nullptr;
    // Cleared so that no caller reads these texts after the words are gone.
    s.values.record_audio = nullptr;
    s.values.server_name = nullptr;
    s.values.password = nullptr;
    return s;
}

TEST(Args, MatchOption)
{
    std::vector<std::string> words = {"--width=800", "--width", "900", "--width"};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    ArgScanner s{4, argv.data(), 0};
    const char *value = nullptr;
    // An option must match as a whole word; "--widt" is only the beginning of one.
    EXPECT_EQ(args_match_option(&s, "--widt", &value), 0);
    // A null value pointer asks for an option without a value, which "--width=800" is not. Neither
    // refusal uses up a word, as the next call still finds 800.
    EXPECT_EQ(args_match_option(&s, "--width", nullptr), 0);
    ASSERT_EQ(args_match_option(&s, "--width", &value), 1);
    EXPECT_STREQ(value, "800");
    ASSERT_EQ(args_match_option(&s, "--width", &value), 1);
    EXPECT_STREQ(value, "900");
    // The last word matches although no value follows. The result is 1 with a null value, so
    // telling the user is left to the caller. The three matches used one, two and one words, which
    // leaves none of the four.
    ASSERT_EQ(args_match_option(&s, "--width", &value), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(s.remaining, 0);
}

TEST(Args, OptionTable)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *errors;
        std::function<bool(const ArgsValues &)> check;
    };
    // Out-of-range numbers are mostly clamped, as with a fake lag of 5000 ms, which becomes 1
    // second. The lineup rotation wraps at 160 instead: -1 gives 159, and 330 - 320 gives 10. Text
    // that is no number is an error for "--detail" but gives 640 for "--width" and 16 for
    // "--depth". "--open-home" ends the scan before "--bogus" is looked at. After a first "--"
    // every word is a file name, even a second "--", so "x" is then one file too many.
    const std::vector<Case> cases = {
        {{"--texture-detail", "7"}, -1, "", [](const ArgsValues &) { return g_texture_detail == 4 && g_ground_texture_detail == 4; }},
        {{"--texture-detail=7"}, -1, "", [](const ArgsValues &) { return g_texture_detail == 4; }},
        {{"--texture-detail", "-1"}, -1, "", [](const ArgsValues &) { return g_texture_detail == 0 && g_ground_texture_detail == 0; }},
        {{"--texture-detail", "x"}, 1, "Bad arg for --texture-detail\n", nullptr},
        {{"--texture-detail"}, 1, "Bad arg for --texture-detail\n", nullptr},
        {{"--track"}, 1, "Bad arg for --track\n", nullptr},
        {{"--fake-lag", "250"}, -1, "", [](const ArgsValues &v) { return std::fabs(v.fake_lag_seconds - 0.25f) < 1e-6f; }},
        {{"--fake-lag", "5000"}, -1, "", [](const ArgsValues &v) { return v.fake_lag_seconds == 1.0f; }},
        {{"--fake-loss", "150"}, -1, "", [](const ArgsValues &v) { return v.fake_loss_percent == 100; }},
        {{"--lock-fps", "32"}, -1, "", [](const ArgsValues &v) { return v.lock_fps == 32.0f; }},
        {{"--lock-fps", "0"}, -1, "", [](const ArgsValues &v) { return v.lock_fps == 0.0f; }},
        {{"--lock-fps", "-5"}, -1, "", [](const ArgsValues &v) { return v.lock_fps == 0.0f; }},
        {{"--lock-fps", "1e-9"}, 1, "Bad arg for --lock-fps\n", nullptr},
        {{"--lock-fps", "nan"}, 1, "Bad arg for --lock-fps\n", nullptr},
        {{"--lock-fps", "inf"}, 1, "Bad arg for --lock-fps\n", nullptr},
        {{"--erode", "3"}, -1, "", [](const ArgsValues &v) { return v.erode == 1.0f; }},
        {{"--roostfrequency", "-3"}, -1, "", [](const ArgsValues &v) { return v.roost_frequency == 0; }},
        {{"--lod-scale", "0"}, -1, "", [](const ArgsValues &) { return g_lod_scale == 0.000001f; }},
        {{"--detail", "0.5"}, -1, "", [](const ArgsValues &) { return g_terrain_detail == 0.5f; }},
        {{"--detail", "abc"}, 1, "Bad arg for --detail\n", nullptr},
        {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n", nullptr},
        {{"--chase-center", "1,2,3"}, -1, "", [](const ArgsValues &v) { return v.chase_center[2] == 3.0f; }},
        {{"--rotate-lineup", "-1"}, -1, "", [](const ArgsValues &v) { return v.rotate_lineup == 159; }},
        {{"--rotate-lineup", "330"}, -1, "", [](const ArgsValues &v) { return v.rotate_lineup == 10; }},
        {{"--rotate-lineup", "x"}, -1, "", [](const ArgsValues &v) { return v.rotate_lineup == 0; }},
        {{"--width", "1024"}, -1, "", [](const ArgsValues &) { return g_cfg_xres == 1024; }},
        {{"--width", "abc"}, -1, "", [](const ArgsValues &) { return g_cfg_xres == 640; }},
        {{"--depth", "24bits"}, -1, "", [](const ArgsValues &v) { return v.colour_depth == 24; }},
        {{"--depth", "x"}, -1, "", [](const ArgsValues &v) { return v.colour_depth == 16; }},
        {{"--depth", "48"}, -1, "", [](const ArgsValues &v) { return v.colour_depth == 32; }},
        {{"--width", "1"}, -1, "", [](const ArgsValues &) { return g_cfg_xres == 64; }},
        {{"--height"}, 1, "Bad arg for --height\n", nullptr},
        {{"--record-audio"}, 1, "Bad arg for --record-audio\n", nullptr},
        {{"--draw-fps", "3x"}, -1, "", [](const ArgsValues &) { return g_cfg_draw_fps == 3; }},
        {{"--bikes", "4"}, -1, "--bikes doesn't do anything anymore\n", nullptr},
        {{"--record-video", "--nosound", "--hidden-hud", "--hidden-pause", "--glfinish", "--warp"}, -1, "",
         [](const ArgsValues &v) { return v.record_video && v.nosound && !v.show_hud && !v.show_pause && v.glfinish && v.warp; }},
        {{"--debug"}, -1, "", [](const ArgsValues &) { return g_debug_level == 1; }},
        {{"--super-debug"}, -1, "", [](const ArgsValues &) { return g_debug_level == 2; }},
        {{"--novertexarrays"}, -1, "", [](const ArgsValues &) { return g_opt_no_vertex_arrays == 1; }},
        {{"--track", "rabbithill"}, -1, "", [](const ArgsValues &v) { return v.track_dir && std::string(v.track_dir) == "rabbithill"; }},
        {{"--open-home", "--bogus"}, 0, "", [](const ArgsValues &v) { return v.open_home == 1; }},
        {{"--bogus"}, 1, "bad option '--bogus'\n", nullptr},
        {{"-x"}, 1, "bad option '-x'\n", nullptr},
        {{"--", "-x"}, -1, "", [](const ArgsValues &v) { return v.demo_file && std::string(v.demo_file) == "-x"; }},
        {{"a.ktdemo"}, -1, "", [](const ArgsValues &v) { return v.demo_file && std::string(v.demo_file) == "a.ktdemo"; }},
        {{"a.ktdemo", "b.ktdemo"}, 1, "Too many files!\n", nullptr},
        {{"--", "--", "x"}, 1, "Too many files!\n", nullptr},
    };
    for (const Case &c : cases) {
        // The starting values differ from those the cases expect, 2 against 4 or 0 for the texture
        // detail, so a check cannot pass on a value left by the case before.
        g_texture_detail = g_ground_texture_detail = 2;
        g_lod_scale = 1.0f;
        g_terrain_detail = 0.125f;
        g_debug_level = 0;
        g_opt_no_vertex_arrays = 0;
        cfg_reset_defaults();
        Scan s = scan(c.args);
        // Failure messages show at most the first two words of the command line.
        std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(s.status, c.status) << name;
        EXPECT_EQ(s.errors, c.errors) << name;
        // Cases that expect an error have no check, as the status and the text say enough.
        if (c.check) {
            EXPECT_TRUE(c.check(s.values)) << name;
        }
    }
    // Later tests in the same process read these globals too.
    g_debug_level = 0;
    g_opt_no_vertex_arrays = 0;
    g_lod_scale = 1.0f;
    g_terrain_detail = 0.125f;
    cfg_reset_defaults();
}

TEST(Args, ConnectPrefix)
{
    std::vector<std::string> words = {"vantaro", "--connect", "vantaro:host.example", "--password", "pw"};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    ArgsValues v;
    args_defaults(&v);
    // The count bounds the scan; this argv has no closing null pointer, unlike the one scan_words
    // builds.
    ASSERT_EQ(args_scan(&v, 5, argv.data(), stderr), -1);
    EXPECT_STREQ(v.server_name, "host.example");
    EXPECT_STREQ(v.password, "pw");
    // argv[2] still has to point at this string's text, so the new text must not be longer than
    // the old one; a longer one could move the buffer. The prefix is matched by case, so the
    // capital V keeps the whole text as the server name.
    words[2] = "Vantaro:host";
    args_defaults(&v);
    ASSERT_EQ(args_scan(&v, 3, argv.data(), stderr), -1);
    EXPECT_STREQ(v.server_name, "Vantaro:host");
}

// The program's exit status and standard error for a command line.
std::pair<int, std::string> run_program(const std::string &args)
{
    // The shell sees the arguments unquoted, so "one two" arrives as two words. Standard error
    // goes to a file in a test folder and is read back after the program has ended.
    std::string dir = test_make_dir("args");
    std::string cmd = "KT_HOME='" + std::string(VANTARO_GAME_DIR) + "' VANTARO_NO_MESSAGE_BOX=1 DISPLAY= '" +
                      std::string(VANTARO_GAME_DIR) + "/vantaro' " + args + " >/dev/null 2>'" + dir + "/err'";
    int status = system(cmd.c_str());
    // A program ended by a signal gives -1, which equals none of the expected exit codes.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_read_file(dir + "/err")};
}

TEST(Args, ExitCodesOfTheProgram)
{
    struct Case {
        const char *args;
        int status;
        const char *errors;
    } cases[] = {
        {"--bogus", 1, "bad option '--bogus'\n"},
        {"--lock-fps", 1, "Bad arg for --lock-fps\n"},
        {"--texture-detail=abc", 1, "Bad arg for --texture-detail\n"},
        {"one two", 1, "Too many files!\n"},
    };
    for (const Case &c : cases) {
        auto [status, errors] = run_program(c.args);
        EXPECT_EQ(status, c.status) << c.args;
        // The message is searched for and not compared whole, so other lines on standard error do
        // no harm.
        EXPECT_NE(errors.find(c.errors), std::string::npos) << c.args << ": " << errors;
    }
}

}  // namespace
