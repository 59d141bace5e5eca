// The console line with its output read back from the console ring: exact
// and prefix commands, chat and its spam guard, the history keys, camera
// keyframes, track info files, named setups and refused names, and the keys
// that reach it through the control dispatch.
#include "files/home.h"
#include "files/vfs.h"
#include "race/demo.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "shell/console.h"
#include "shell/controls.h"
#include "shell/loop.h"
#include "test_support.h"
#include "track/discover.h"
#include "track/track.h"
#include "util/util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Feeds command lines and key codes to the console and checks the lines it prints, the globals it
// changes and the files it writes. con_execute_line runs a line directly and returns 1 if the line
// was used up, while con_handle_key goes through the edit field and the history, which is the way
// type enters text. Nearly all state is global: SetUp gives each test a new home, an empty
// console, a fixed clock and an empty keyframe array, and TearDown drops the pointers a test has
// set. output returns only what was printed since its last call, so the order of the checks
// matters.
constexpr int KEY_ENTER = 0x101C, KEY_PAD_ENTER = 0x109C, KEY_UP = 0x1148, KEY_DOWN = 0x1150;
constexpr int KEY_LEFT = 0x114B, KEY_RIGHT = 0x114D, KEY_PAGE_UP = 0x1149, KEY_PAGE_DOWN = 0x1151;
constexpr int KEY_ESC = 0x1001, KEY_T = 0x1014;

class Console : public ::testing::Test {
protected:
    std::string data_, home_;

    void SetUp() override
    {
        data_ = test_make_dir("data");
        home_ = data_ + "/Vantaro/";
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("KT_HOME", test_make_dir("install").c_str(), 1);
        home_reset_for_test();
        vfs_reset_for_test();
        cfg_reset_defaults();
        con_clear();
        // output starts reading at 0, so the next line to be written must be at 0 too.
        g_console_next = 0;
        con_reset_line();
        g_console_text_input = nullptr;
        // The console compares key codes with these globals. The values are distinct and lie above
        // 0xFF, so they cannot be mistaken for the characters that type sends.
        g_key_enter = KEY_ENTER;
        g_key_keypad_enter = KEY_PAD_ENTER;
        g_key_up = KEY_UP;
        g_key_down = KEY_DOWN;
        g_key_left = KEY_LEFT;
        g_key_right = KEY_RIGHT;
        g_key_page_up = KEY_PAGE_UP;
        g_key_page_down = KEY_PAGE_DOWN;
        g_key_esc = KEY_ESC;
        // A round starting time from which the chat tests count their seconds.
        g_game_clock = 1000.0;
        g_race_tick = 0;
        g_view_slot = 0;
        // No connection: a chat line that gets through prints "Not connected to server", which
        // makes it visible to the tests.
        g_mp_socket = -1;
        g_keycam_enabled = 0;
        array_release(&g_camera_keyframes);
        ASSERT_TRUE(array_create(&g_camera_keyframes, (int)sizeof(CameraKeyframe)));
    }
    void TearDown() override
    {
        array_release(&g_camera_keyframes);
        // Tests point these globals at arrays in their own stack frames, so they must be cleared
        // before another test can follow them.
        g_track_dir = nullptr;
        g_track_dirs = nullptr;
        g_track_names = nullptr;
        g_track_count = 0;
        g_race_bikes[0] = nullptr;
        g_race_control[0] = RACE_CONTROL_LOCAL;
        g_race_hooks = RaceHooks();
        g_race_pieces = RacePieces();
        g_spy_mode = 0;
        g_track_reload_pending = 0;
        g_cfg_draw_render_stats = 0;
        cfg_reset_defaults();
        vfs_reset_for_test();
    }

    // The console lines written since the test began (or since the last
    // call), oldest first, without their line ends.
    std::vector<std::string> output()
    {
        std::vector<std::string> lines;
        // read_ is used as an index without wrapping, so this relies on a test printing fewer
        // lines than the ring holds.
        for (; read_ < g_console_next; read_++) {
            // The length is bounded by the size of the slot, so a line that fills it without a
            // terminator is still read correctly.
            std::string line(g_console_lines[read_], strnlen(g_console_lines[read_], CON_LINE_BYTES));
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    int read_ = 0;

    void type(const char *text)
    {
        // The cast keeps bytes from 0x80 upwards positive, so they arrive as character codes and
        // not as negative numbers.
        for (const char *p = text; *p; p++)
            con_handle_key((unsigned char)*p, 1);
    }
    std::string field() const { return g_console_field.text; }

    static const CameraKeyframe &key(int i) { return ((const CameraKeyframe *)g_camera_keyframes.items)[i]; }
    // Keyframes take their tick and position from the race and the free camera, so both are set
    // before the call. The x value serves as a mark that tells keyframes of the same tick apart.
    void add_key_at(int32_t tick, float x)
    {
        g_race_tick = tick;
        g_free_camera_pos[0] = x;
        ASSERT_EQ(con_add_keyframe(), 1);
    }
    std::vector<int> key_ticks()
    {
        std::vector<int> t;
        for (int i = 0; i < g_camera_keyframes.count; i++)
            t.push_back(key(i).tick);
        return t;
    }
};

using Lines = std::vector<std::string>;

TEST_F(Console, ExactAndPrefixCommands)
{
    struct Case {
        const char *line;
        int used;
        Lines shown;
    };
    const Case cases[] = {
        // Exact commands take nothing after them; the line then stays.
        {"/addkey x", 0, {}},
        {"/togglespy now", 0, {}},
        {"/ADDKEY", 0, {}},
        {"/nosuchcommand", 0, {}},
        {"/", 0, {}},
        {"/togglespy", 1, {"Spy mode ON"}},
        {"\\togglespy", 1, {"Spy mode OFF"}},
        // Prefix commands read their numbers right after the command word.
        {"/fov x 90", 1, {"Usage: fov <degrees>"}},
        {"/fov", 1, {"Usage: fov <degrees>"}},
        {"/fov 90", 1, {"fov set"}},
        {"/fov200", 1, {"fov set"}},
        {"/bbopt 12", 1, {"Billboard optimization window is now 12"}},
        {"/bbopt", 1, {"Billboard optimization window is now 12"}},
        {"/bbopt 99999999999", 1, {"Billboard optimization window is now 2147483647"}},
        {"/forcereload", 1, {"Track will be reloaded on next restart"}},
        {"/togglekeycam", 1, {"Keycam mode ON"}},
        {"/togglekeycam", 1, {"Keycam mode OFF"}},
        {"/renderstats", 1, {}},
        {"/savetrackinfo", 1, {}},  // no track loaded
        {"/listkeys", 1, {}},
        {"/clearkeys", 1, {"Keyframes cleared"}},
        {"/namedemo mine", 1, {"Not currently recording a demo"}},
        // Commands on the viewed bike do nothing without one.
        {"/pipe", 0, {}},
        {"/camangle 90 10", 0, {}},
    };
    // The cases run in order on shared state: the second toggle turns off what the first turned
    // on, and "/bbopt" alone repeats the 12 set just before. 99999999999 does not fit an int and
    // stops at 2147483647. The expected output also proves that a line which was not used prints
    // nothing.
    for (const Case &c : cases) {
        EXPECT_EQ(con_execute_line(c.line), c.used) << c.line;
        EXPECT_EQ(output(), c.shown) << c.line;
    }
    EXPECT_DOUBLE_EQ(g_cfg_fov.value, 170);  // clamped
    EXPECT_EQ(g_track_reload_pending, 1);
    EXPECT_EQ(g_cfg_draw_render_stats, 1);
    EXPECT_EQ(g_spy_mode, 0);
}

TEST_F(Console, UnusedLineStaysInTheField)
{
    type("/addkey x");
    con_handle_key(KEY_ENTER, 1);
    EXPECT_EQ(field(), "/addkey x");
    // Entry 0 stands for the line being edited, so the count is 1 before any line has been kept. A
    // line that was not used is not added.
    EXPECT_EQ(g_console_history_count, 1);
    EXPECT_EQ(g_camera_keyframes.count, 0);
    // Two backspaces remove the "x" and the space before it. What remains is exactly "/addkey", so
    // the other Enter key now runs it.
    type("\b\b");
    con_handle_key(KEY_PAD_ENTER, 1);
    EXPECT_EQ(field(), "");
    EXPECT_EQ(g_console_history_count, 2);
    EXPECT_STREQ(g_console_history[1], "/addkey");
    EXPECT_EQ(g_camera_keyframes.count, 1);
    EXPECT_EQ(output(), Lines{"Keyframe added"});
}

TEST_F(Console, ChatSpamGuard)
{
    ASSERT_EQ(g_mp_socket, -1);
    EXPECT_EQ(con_execute_line("hello"), 1);
    EXPECT_EQ(output(), Lines{"Not connected to server"});
    // The time is noted even though nothing could be sent.
    EXPECT_DOUBLE_EQ(g_last_chat_time, 1000.0);

    // Two lines within 2 s: the second stays in the field.
    g_game_clock = 1001.5;
    type("again");
    con_handle_key(KEY_ENTER, 1);
    EXPECT_EQ(field(), "again");
    EXPECT_EQ(output(), Lines{"No one likes a spammer"});
    g_game_clock = 1002.0;  // exactly 2 s is still too soon
    EXPECT_EQ(con_execute_line("again"), 0);
    EXPECT_EQ(output(), Lines{"No one likes a spammer"});
    // Refused lines do not move the time, so the wait counts from the last accepted line and
    // repeated tries do not prolong it.
    EXPECT_DOUBLE_EQ(g_last_chat_time, 1000.0);

    g_game_clock = 1002.01;
    // con_execute_line left the field alone, so it still holds "again" and Enter sends it at 2.01
    // s.
    con_handle_key(KEY_ENTER, 1);
    EXPECT_EQ(field(), "");
    EXPECT_STREQ(g_console_history[1], "again");
    EXPECT_EQ(output(), Lines{"Not connected to server"});
    // Commands are never held back by the guard.
    EXPECT_EQ(con_execute_line("/togglespy"), 1);
}

TEST_F(Console, FirstChatOfTheRunIsNotSpam)
{
    // If the state before any chat counted as a chat at time 0, this line would come 0 s after it
    // and be refused.
    g_game_clock = 0.0;
    EXPECT_EQ(con_execute_line("first"), 1);
}

TEST_F(Console, TypedTextIsNeverAFormat)
{
    g_game_clock = 5000;
    // Used as a printf format, this text would read arguments that do not exist and, for %n, write
    // through one.
    EXPECT_EQ(con_execute_line("%s%s%n%x"), 1);
    EXPECT_EQ(output(), Lines{"Not connected to server"});
    EXPECT_EQ(con_execute_line("/writesetup 100%n%s"), 1);
    EXPECT_EQ(output(), Lines{"Setup written"});
    // The percent signs are ordinary characters of the file name, too.
    EXPECT_FALSE(test_read_file(home_ + "setups/100%n%s").empty());
}

TEST_F(Console, HistoryWalksUpAndDown)
{
    // Up with an empty history keeps the field.
    type("draft");
    con_handle_key(KEY_UP, 1);
    EXPECT_EQ(field(), "draft");
    EXPECT_EQ(g_console_history_pos, 0);
    con_handle_key(KEY_DOWN, 1);
    EXPECT_EQ(field(), "draft");

    // The field is emptied directly, without a key, so that "draft" does not enter the history.
    g_console_field.text[0] = '\0';
    g_console_field.cursor = 0;
    for (const char *line : {"/togglespy", "/togglekeycam", "/forcereload"}) {
        type(line);
        con_handle_key(KEY_ENTER, 1);
    }
    // Three commands and entry 0, the line being edited.
    EXPECT_EQ(g_console_history_count, 4);
    type("half");
    // Going up first stores the unfinished "half" in entry 0, which is how it can come back at the
    // end.
    con_handle_key(KEY_UP, 1);
    EXPECT_EQ(field(), "/forcereload");
    // The cursor moves to the end of the recalled text, which has 12 characters.
    EXPECT_EQ(g_console_field.cursor, 12);
    con_handle_key(KEY_UP, 1);
    con_handle_key(KEY_UP, 1);
    EXPECT_EQ(field(), "/togglespy");
    con_handle_key(KEY_UP, 1);  // the oldest stays
    EXPECT_EQ(field(), "/togglespy");
    EXPECT_EQ(g_console_history_pos, 3);
    // An edit of an old entry is kept in its place while walking.
    type("x");
    con_handle_key(KEY_DOWN, 1);
    EXPECT_EQ(field(), "/togglekeycam");
    con_handle_key(KEY_UP, 1);
    EXPECT_EQ(field(), "/togglespyx");
    // Three steps would do from position 3; the two extra ones show that walking down stops at 0
    // and keeps the text.
    for (int i = 0; i < 5; i++)
        con_handle_key(KEY_DOWN, 1);
    EXPECT_EQ(field(), "half");
    EXPECT_EQ(g_console_history_pos, 0);
}

TEST_F(Console, HistoryKeepsTheNewestHundred)
{
    for (int i = 0; i < 150; i++) {
        const std::string line = "/bbopt " + std::to_string(i);
        type(line.c_str());
        con_handle_key(KEY_ENTER, 1);
    }
    EXPECT_EQ(g_console_history_count, CON_HISTORY);
    // Entry 0 takes one of the 100 places, so 99 commands are kept. Entry i holds command 150 - i:
    // 149 is at 1 and 51 at 99, and those from 0 to 50 have dropped out.
    EXPECT_STREQ(g_console_history[0], "");
    EXPECT_STREQ(g_console_history[1], "/bbopt 149");
    EXPECT_STREQ(g_console_history[99], "/bbopt 51");
}

TEST_F(Console, ScrollAndEditingKeys)
{
    con_handle_key(KEY_PAGE_DOWN, 1);
    EXPECT_EQ(g_console_scroll, 0);
    // Far more presses than there are lines to scroll; the position must stop at the maximum, and
    // a single step down must then take effect at once.
    for (int i = 0; i < 1000; i++)
        con_handle_key(KEY_PAGE_UP, 1);
    EXPECT_EQ(g_console_scroll, CON_SCROLL_MAX);
    con_handle_key(KEY_PAGE_DOWN, 1);
    EXPECT_EQ(g_console_scroll, CON_SCROLL_MAX - 1);

    type("abc");
    // Two steps left put the cursor behind the "a". "X" goes in there and moves it on by one, so
    // code 127 removes the "b" that now follows the cursor.
    con_handle_key(KEY_LEFT, 1);
    con_handle_key(KEY_LEFT, 1);
    type("X");
    EXPECT_EQ(field(), "aXbc");
    con_handle_key(127, 1);
    EXPECT_EQ(field(), "aXc");
    con_handle_key(KEY_RIGHT, 0);  // a release does nothing
    con_handle_key('q', 0);
    EXPECT_EQ(field(), "aXc");
    // The line never grows past its maximum.
    for (int i = 0; i < 200; i++)
        con_handle_key('z', 1);
    EXPECT_EQ((int)field().size(), CON_FIELD_MAX);

    // The toolkit's text input takes over when installed.
    static std::vector<int> seen;
    g_console_text_input = [](UiTextField *f, int code) {
        EXPECT_EQ(f, &g_console_field);
        seen.push_back(code);
    };
    con_handle_key('k', 1);
    con_handle_key(KEY_UP, 1);
    // Up is still taken by the history and does not reach the installed function.
    EXPECT_EQ(seen, std::vector<int>{'k'});
}

TEST_F(Console, KeyframesInTickOrder)
{
    g_cfg_fov.value = 75;
    // A yaw of 90 degrees is half that angle in a quaternion, so y and w are both the square root
    // of 0.5. The order of the four numbers is x, y, z, w.
    g_free_camera_yaw = (float)(kPi / 2);
    g_free_camera_pitch = 0;
    g_free_camera_pos[1] = 2;
    g_free_camera_pos[2] = 3;
    add_key_at(10, 1);
    add_key_at(5, 2);
    add_key_at(10, 3);  // the same tick: after the older one
    add_key_at(20, 4);
    EXPECT_EQ(key_ticks(), (std::vector<int>{5, 10, 10, 20}));
    // Both keyframes are at tick 10; x shows that the one added first stands first.
    EXPECT_EQ(key(1).position[0], 1);
    EXPECT_EQ(key(2).position[0], 3);
    EXPECT_NEAR(key(0).rotation[0], 0, 1e-6);
    EXPECT_NEAR(key(0).rotation[1], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(key(0).rotation[2], 0, 1e-6);
    EXPECT_NEAR(key(0).rotation[3], std::sqrt(0.5), 1e-6);
    EXPECT_EQ(key(0).fov, 75);

    EXPECT_EQ(con_execute_line("/listkeys"), 1);
    const Lines shown = output();
    ASSERT_EQ(shown.size(), 4u);
    // This is the first keyframe at tick 10. The text shows z as -0.00, a sign that the tolerance
    // check above lets through, so a change in how the quaternion is computed can fail here alone.
    EXPECT_EQ(shown[1], "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, time = 0.08");

    // A pitch alone turns about x.
    g_free_camera_yaw = 0;
    g_free_camera_pitch = (float)(kPi / 2);
    add_key_at(30, 5);
    EXPECT_NEAR(key(4).rotation[0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(key(4).rotation[3], std::sqrt(0.5), 1e-6);

    // The array grows past its first capacity and stays sorted.
    for (int i = 0; i < 40; i++)
        add_key_at((i * 37) % 50, 0);
    EXPECT_EQ(g_camera_keyframes.count, 45);
    // Equal neighbours are allowed, because some of these ticks, such as 10, were already taken
    // above.
    for (int i = 1; i < g_camera_keyframes.count; i++)
        EXPECT_LE(key(i - 1).tick, key(i).tick);
}

TEST_F(Console, KeyframeDeletionTakesTheNearer)
{
    struct Case {
        int32_t now;
        std::vector<int> left;
    };
    // Keyframes at 10, 20, 40 each time.
    const Case cases[] = {
        {0, {20, 40}},        // before the first: the first
        {10, {20, 40}},       // on the first: 0 ticks back beats 10 ahead
        {14, {20, 40}},
        {15, {20, 40}},       // a tie goes to the earlier one
        {16, {10, 40}},
        {30, {10, 40}},       // tie between 20 and 40
        {31, {10, 20}},
        {40, {10, 20}},       // on the last
        {500, {10, 20}},      // after the last: the last
    };
    // The distances are compared in ticks. At 16 the keyframe at 10 is 6 back and the one at 20 is
    // 4 ahead, so 20 goes; at 31 it is 11 back against 9 ahead, so 40 goes.
    for (const Case &c : cases) {
        // A count of 0 empties the array but keeps its storage for the next case.
        g_camera_keyframes.count = 0;
        for (int t : {10, 20, 40})
            add_key_at(t, 0);
        g_race_tick = c.now;
        con_delete_keyframe();
        EXPECT_EQ(key_ticks(), c.left) << c.now;
    }
    // With one keyframe or none the array is emptied.
    g_camera_keyframes.count = 0;
    add_key_at(10, 0);
    g_race_tick = 9999;
    EXPECT_EQ(con_execute_line("/rmkey"), 1);
    EXPECT_EQ(g_camera_keyframes.count, 0);
    // Another word for the same command. With nothing left to delete the line is still used up and
    // reports a deletion.
    EXPECT_EQ(con_execute_line("/deletekey"), 1);
    EXPECT_EQ(g_camera_keyframes.count, 0);
    EXPECT_EQ(output().back(), "Keyframe deleted");

    add_key_at(1, 0);
    add_key_at(2, 0);
    EXPECT_EQ(con_execute_line("/clearkeys"), 1);
    EXPECT_EQ(g_camera_keyframes.count, 0);
}

TEST_F(Console, KeyframeArrayMadeWhenMissing)
{
    array_release(&g_camera_keyframes);
    EXPECT_EQ(con_execute_line("/addkey"), 1);
    // Adding a keyframe has to create a released array first, with the right element size, or the
    // new entry would have no storage.
    EXPECT_EQ(g_camera_keyframes.count, 1);
    EXPECT_EQ(g_camera_keyframes.element_size, (int)sizeof(CameraKeyframe));
    // Three position and four rotation numbers, a fov and a tick, four bytes each, make 36 without
    // padding.
    EXPECT_EQ(sizeof(CameraKeyframe), 36u);
}

TEST_F(Console, TrackInfoFile)
{
    static const char *const kDir = "mytrack";
    g_track_dir = kDir;
    g_first_lap_gate_count = 3;
    g_lap_gate_count = 7;
    g_start_gate_count = 40;
    // The largest value is 19 * 13 = 247, or f7, so no byte wraps. The first byte is 0 and shows
    // that each one is printed with two digits.
    for (int i = 0; i < 20; i++)
        g_track_digest[i] = (uint8_t)(i * 13);
    // A track list made by hand: the folder between two others.
    char *dirs[] = {(char *)"aaa", (char *)"mytrack", (char *)"zzz"};
    // The "%s" in the title must reach the file unchanged, so the title cannot be used as a
    // format.
    char *names[] = {(char *)"A", (char *)"My Track %s", (char *)"Z"};
    g_track_dirs = dirs;
    g_track_names = names;
    g_track_count = 3;
    EXPECT_EQ(con_execute_line("/savetrackinfo"), 1);
    EXPECT_EQ(output(), Lines{"Track info saved to mytrack.trackinfo"});
    EXPECT_EQ(test_read_file(home_ + "mytrack.trackinfo"),
              "dir=mytrack\nlongname=My Track %s\nfirstlap=3\nnormallap=7\ngatecount=40\n"
              "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");

    // A folder that is not in the track list shows its folder name.
    g_track_count = 1;
    EXPECT_EQ(con_execute_line("/savetrackinfo"), 1);
    const std::string text = test_read_file(home_ + "mytrack.trackinfo");
    EXPECT_NE(text.find("\nlongname=mytrack\n"), std::string::npos);
    // 40 hex digits and the line end make 41 characters.
    EXPECT_EQ(text.substr(text.size() - 41), "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");
    // Takes the success message out of the way, so the next check sees only the error.
    output();

    // A file that cannot be written is no success.
    ASSERT_EQ(mkdir((home_ + "blocked.trackinfo").c_str(), 0700), 0);
    ASSERT_TRUE(test_write_file(home_ + "blocked.trackinfo/keep", "x"));
    g_track_dir = "blocked";
    EXPECT_EQ(con_execute_line("/savetrackinfo"), 1);
    EXPECT_EQ(output(), Lines{"Error writing track info"});
}

TEST_F(Console, NamedSetupRoundTrip)
{
    ui_set_text(&g_cfg_name, "Setup Rider");
    g_cfg_roll_damping.value = 33;
    // Blanks before and after the name are dropped, so the file is "mine".
    EXPECT_EQ(con_execute_line("/writesetup   mine \t "), 1);
    EXPECT_EQ(output(), Lines{"Setup written"});
    const std::string text = test_read_file(home_ + "setups/mine");
    EXPECT_NE(text.find("name=Setup Rider\n"), std::string::npos);

    // Defaults first, so the values checked below must have come from the file.
    cfg_reset_defaults();
    static Bike *applied;
    applied = nullptr;
    // Reading a setup calls this hook with the bike of the local rider. The lambda can capture
    // nothing, hence the static pointer.
    g_race_hooks.apply_local_setup = [](Bike *b) { applied = b; };
    Bike *const fake = (Bike *)&applied;  // never read through
    g_race_bikes[0] = fake;
    g_race_control[0] = RACE_CONTROL_LOCAL;
    g_mp_description_dirty = 0;
    EXPECT_EQ(con_execute_line("/readsetup mine"), 1);
    EXPECT_EQ(output(), Lines{"Setup updated"});
    EXPECT_STREQ(g_cfg_name.text, "Setup Rider");
    EXPECT_DOUBLE_EQ(g_cfg_roll_damping.value, 33);
    EXPECT_EQ(g_mp_description_dirty, 1);
    EXPECT_EQ(applied, fake);

    // A missing setup is an error, and still marks the description and
    // applies the settings; a rider who is not local keeps his bike.
    applied = nullptr;
    g_mp_description_dirty = 0;
    g_race_control[0] = RACE_CONTROL_AUTO;
    EXPECT_EQ(con_execute_line("/readsetup other"), 1);
    EXPECT_EQ(output(), Lines{"Error reading setup"});
    EXPECT_EQ(g_mp_description_dirty, 1);
    EXPECT_EQ(applied, nullptr);
}

TEST_F(Console, SetupNamesWithAFolderAreRefused)
{
    // These files exist where some of the refused names lead, so those reads would succeed if the
    // name itself were not rejected.
    ASSERT_TRUE(test_write_file(home_ + "config", "xres=640\n"));
    ASSERT_TRUE(test_write_file(home_ + "setups/sub/inner", "name=Inner\n"));
    ui_set_text(&g_cfg_name, "Before");
    const char *const reads[] = {
        "/readsetup ../config", "/readsetup sub/inner", "/readsetup /etc/passwd", "/readsetup ..\\config",
        "/readsetup", "/readsetup ..", "/readsetup @config",
    };
    for (const char *line : reads) {
        EXPECT_EQ(con_execute_line(line), 1) << line;
        EXPECT_EQ(output(), Lines{"Error reading setup"}) << line;
    }
    // A refused read must change no setting.
    EXPECT_STREQ(g_cfg_name.text, "Before");
    const char *const writes[] = {
        "/writesetup ../escape", "/writesetup sub/inner", "/writesetup /tmp/escape", "/writesetup a\\b",
        "/writesetup", "/writesetup   ", "/writesetup ..",
    };
    for (const char *line : writes) {
        EXPECT_EQ(con_execute_line(line), 1) << line;
        EXPECT_EQ(output(), Lines{"Error writing setup"}) << line;
    }
    // An absent file reads as empty text, so this shows that nothing was created outside the
    // setups folder. The two checks below show that the existing files were not overwritten.
    EXPECT_EQ(test_read_file(home_ + "escape"), "");
    EXPECT_EQ(test_read_file(home_ + "setups/sub/inner"), "name=Inner\n");
    EXPECT_EQ(test_read_file(home_ + "config"), "xres=640\n");

    // An overlong name is refused before it reaches the file layer.
    const std::string longname = "/writesetup " + std::string(1100, 'a');
    EXPECT_EQ(con_execute_line(longname.c_str()), 1);
    EXPECT_EQ(output(), Lines{"Error writing setup"});
}

TEST_F(Console, FailedSetupWriteIsNoSuccess)
{
    ASSERT_TRUE(test_write_file(home_ + "setups/taken/keep", "x"));
    EXPECT_EQ(con_execute_line("/writesetup taken"), 1);
    // A folder holds the name, so the write fails although the name itself is acceptable.
    EXPECT_EQ(output(), Lines{"Error writing setup"});
    EXPECT_EQ(test_read_file(home_ + "setups/taken/keep"), "x");
}

TEST_F(Console, DemoNamesArePlainNames)
{
    VfsFile *f = vfs_open("@demos/console-test.ktdemo", "wb");
    ASSERT_NE(f, nullptr);
    // Without an open recording the command stops at "Not currently recording a demo" and never
    // looks at the name.
    g_demo_record_file = f;
    g_time_trial = 0;
    g_demo_name[0] = '\0';
    for (const char *line : {"/namedemo ../evil", "/namedemo sub/evil", "/namedemo @evil", "/namedemo"}) {
        EXPECT_EQ(con_execute_line(line), 1) << line;
        EXPECT_EQ(output(), Lines{"Bad demo name"}) << line;
    }
    EXPECT_STREQ(g_demo_name, "");
    // Only the first word is taken as the name, and the extension is added to it.
    EXPECT_EQ(con_execute_line("/namedemo   best run"), 1);
    EXPECT_EQ(output(), Lines{"Demo name updated"});
    EXPECT_STREQ(g_demo_name, "best.ktdemo");
    // The global is cleared before the file is closed, so that it never refers to a closed file.
    g_demo_record_file = nullptr;
    g_demo_name[0] = '\0';
    vfs_close(f);
}

TEST_F(Console, FrameTimeHistogram)
{
    // Bucket i holds i + 1. The labels halve from 128 for bucket 0 down to 1 for bucket 7, whose
    // large count must print in full.
    for (int i = 0; i < LOOP_HISTOGRAM_BUCKETS; i++)
        g_frame_time_histogram[i] = i + 1;
    g_frame_time_histogram[7] = 2000000000;
    EXPECT_EQ(con_execute_line("/fpshist"), 1);
    EXPECT_EQ(output(), Lines{"128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=2000000000 "});
    // Printing also clears the counts, so the next call starts a new measurement.
    for (int b : g_frame_time_histogram)
        EXPECT_EQ(b, 0);
}

// The keys of the console page come from the control dispatch.
TEST_F(Console, KeysThroughTheDispatch)
{
    ControlState state;
    controls_init(&state);
    ControlLoop loop = {};
    ControlHooks hooks = {};
    static int menu_keys;
    menu_keys = 0;
    hooks.menu_handle_key = [](int) { menu_keys++; };
    // This hook passes every code on as a press, so the dispatch has to keep releases away from
    // it; otherwise the keys sent below would give "hhii".
    hooks.console_key = [](int code) { con_handle_key(code, 1); };
    g_bindings[BIND_CHAT].key_code = KEY_T;
    g_menu_page = -1;
    g_menu_page_changed = 0;

    // The Chat key opens the line; the character it types arrives in the
    // same step and stays out.
    controls_begin_step(&state, &loop);
    controls_dispatch(&state, &loop, &hooks, nullptr, KEY_T, 1);
    // This character follows the key press before controls_end_step, and the field must stay empty
    // although the page is already open.
    controls_dispatch(&state, &loop, &hooks, nullptr, 't', 1);
    controls_end_step(&state);
    EXPECT_EQ(g_menu_page, 16);
    EXPECT_EQ(field(), "");
    // With the change flag still set, typed characters would count as part of the key press that
    // opened the page.
    g_menu_page_changed = 0;  // the next frame

    controls_begin_step(&state, &loop);
    for (int code : {'h', 'i'}) {
        controls_dispatch(&state, &loop, &hooks, nullptr, code, 1);
        controls_dispatch(&state, &loop, &hooks, nullptr, code, 0);
    }
    EXPECT_EQ(field(), "hi");
    controls_dispatch(&state, &loop, &hooks, nullptr, KEY_ENTER, 1);
    EXPECT_EQ(field(), "");
    EXPECT_EQ(output(), Lines{"Not connected to server"});
    // While the console page is open, the letters and Enter bypass the menu's own key handler.
    EXPECT_EQ(menu_keys, 0);
    // Esc leaves the page without reaching the line.
    type("keep");
    controls_dispatch(&state, &loop, &hooks, nullptr, KEY_ESC, 1);
    EXPECT_EQ(g_menu_page, -1);
    EXPECT_EQ(field(), "keep");
    controls_end_step(&state);
    // Removes the key from the shared binding table, so T opens no chat in a later test.
    g_bindings[BIND_CHAT].key_code = 0;
}

}  // namespace
