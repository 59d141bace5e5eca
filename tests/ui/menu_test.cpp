// Menu scripts without a window: navigation, the page-switch guard, the
// picker, and what the race pages hand to race_start.
#include "race/race.h"
#include "race/series.h"
#include "settings/cfg.h"
#include "track/discover.h"
#include "ui/menu_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Key presses are fed straight into the menu code, and the tests then read the globals it leaves
// behind: page, cursor, settings and series state. Three menu hooks are replaced by functions that
// record their arguments, so starting a race or quitting just adds to file-level lists and
// counters. The fixture empties those records and returns to the main menu before a test body
// runs. Nothing here draws, so the click test, which needs item rectangles, writes them itself.
// The remaining tests call the gate table, series start and console row functions directly and
// compare numbers.
constexpr int kUp = 0x1048, kDown = 0x1050, kLeft = 0x104B, kRight = 0x104D, kEnter = 0x101C;

// One recorded race start. The kinds are copied out during the call, so a test can still read them
// after the menu code has reused or dropped its own array.
struct StartCall {
    std::vector<int32_t> kinds;  // empty for NULL
    int play_demo, record;
    int32_t time_limit, laps;
    int skill;
};
// File-level because the hooks are a plain function and lambdas without captures, which have no
// fixture object to write to.
std::vector<StartCall> s_calls;
std::vector<std::string> s_demo_files;
int s_quit_requests;

// A non-null kinds must point to at least RACE_MAX_SLOTS entries, since that many are copied
// whatever the lineup. The result 1 reports a started race; the series test expects to get it back
// from menu_start_series_event.
int capture_start(const int32_t *kinds, int play_demo, int record, int32_t time_limit, int32_t laps, int skill)
{
    StartCall c{{}, play_demo, record, time_limit, laps, skill};
    if (kinds)
        c.kinds.assign(kinds, kinds + RACE_MAX_SLOTS);
    s_calls.push_back(c);
    return 1;
}

class MenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        cfg_reset_defaults();
        g_key_up = kUp;
        g_key_down = kDown;
        g_key_left = kLeft;
        g_key_right = kRight;
        g_key_enter = kEnter;
        g_key_keypad_enter = 0x111C;
        g_key_mouse_left = 0x2000;
        g_menu_hooks = MenuHooks{};
        menu_install_hooks();
        // Set after menu_install_hooks, so that the recording functions replace whatever it put in
        // these fields.
        g_menu_hooks.race_start = capture_start;
        g_menu_hooks.set_demo_file = [](const char *name) { s_demo_files.push_back(name ? name : "(none)"); };
        g_menu_hooks.request_quit = [] { s_quit_requests++; };
        s_quit_requests = 0;
        s_calls.clear();
        s_demo_files.clear();
        // A guard left at 1 by the previous test would swallow this test's first keys.
        g_menu_page_changed = 0;
        g_rotate_lineup = 0;
        menu_switch_page(MENU_MAIN);
    }
    void TearDown() override
    {
        // The series list and demo pointers are globals that the tests fill; they are reset here
        // so the next test does not see them.
        g_series.clear();
        g_demo_files = g_demo_names = nullptr;
        g_demo_count = 0;
    }
    // The guard is not cleared between presses, so repeated keys behave like several events within
    // one step.
    static void keys(int code, int times = 1)
    {
        for (int i = 0; i < times; i++)
            menu_handle_key(code);
    }
};

TEST_F(MenuTest, MainMenuCursorStopsAtBothEndsAndQuitSetsTheGuard)
{
    keys(kUp);
    EXPECT_EQ(g_menu_cursor, 0);
    // Twenty presses are more than the eight moves from item 0 to item 8, so the cursor has to
    // stop rather than wrap.
    keys(kDown, 20);
    EXPECT_EQ(g_menu_cursor, 8);
    EXPECT_STREQ(menu_main_button(8)->label, "Quit");
    keys(kEnter);
    EXPECT_EQ(g_menu_page, MENU_QUIT);
    EXPECT_EQ(g_menu_page_changed, 1);
    // The rest of the step's events do not reach the quit screen.
    keys('x');
    EXPECT_EQ(s_quit_requests, 0);
    // Clearing the flag by hand plays the part of the next step beginning.
    g_menu_page_changed = 0;
    keys(UI_CODE_DRAG);  // a mouse drag is not a key
    EXPECT_EQ(s_quit_requests, 0);
    keys('x');
    EXPECT_EQ(s_quit_requests, 1);
}

TEST_F(MenuTest, TheGuardHoldsKeysBackFromANewPage)
{
    keys(kEnter);  // New Race
    EXPECT_EQ(g_menu_page, MENU_NEW_RACE);
    // Had the keys got through, Down would have moved the cursor to 1 and Enter would have left
    // the page.
    g_menu_page_changed = 1;
    keys(kDown);
    keys(kEnter);
    EXPECT_EQ(g_menu_cursor, 0);
    EXPECT_EQ(g_menu_page, MENU_NEW_RACE);
    g_menu_page_changed = 0;
    keys(kEnter);  // Back to Main Menu
    EXPECT_EQ(g_menu_page, MENU_MAIN);
}

TEST_F(MenuTest, PickerPagesWithNoneTwentyTwentyOneAndTwentyThreeOptions)
{
    static std::vector<std::string> texts;
    static std::vector<const char *> opts;
    texts.clear();
    for (int i = 0; i < 23; i++)
        texts.push_back("option " + std::to_string(i));
    // The pointers are taken after texts has reached its final size; growing it later could move
    // the strings and leave opts dangling.
    opts.clear();
    for (auto &t : texts)
        opts.push_back(t.c_str());
    // Twenty options fill a page, and an empty list still counts as one page: 20 gives 1, 21 gives
    // 2.
    struct Case {
        int count, pages;
    } cases[] = {{0, 1}, {20, 1}, {21, 2}, {23, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        UiChoice target{"T", opts.data(), c.count, 0, {}};
        menu_switch_page(MENU_NEW_RACE);
        menu_open_picker(&target, "Pick", menu_set_picked_choice);
        ASSERT_EQ(g_menu_page, MENU_PICKER);
        // A row without an option has a null label, so counting labels counts the rows in use.
        int shown = 0;
        for (int r = 0; r < MENU_PICKER_ROWS; r++)
            shown += menu_picker_entry(r)->label != nullptr;
        EXPECT_EQ(shown, std::min(c.count, 20));
        // Next Page twice: never past the last page, never below 0.
        g_menu_cursor = 22;
        // Picker rows 0 to 19 lie at cursors 2 to 21, between Prev Page at 1 and Next Page at 22.
        // With 23 options the first Enter goes to page 1 and the second finds no further page.
        keys(kEnter, 2);
        EXPECT_EQ(menu_picker_page(), c.pages - 1);
        g_menu_cursor = 1;
        keys(kEnter, 3);
        EXPECT_EQ(menu_picker_page(), 0);
        if (c.count == 0) {
            // Down from Prev Page skips every empty row onto Next Page.
            keys(kDown);
            EXPECT_EQ(g_menu_cursor, 22);
            keys(kUp);
            EXPECT_EQ(g_menu_cursor, 1);
        }
        // Page 1 holds options 20, 21 and 22 at cursors 2 to 4. Down from 4 must therefore pass
        // the 17 empty rows at cursors 5 to 21.
        if (c.count == 23) {
            g_menu_cursor = 22;
            keys(kEnter);
            shown = 0;
            for (int r = 0; r < MENU_PICKER_ROWS; r++)
                shown += menu_picker_entry(r)->label != nullptr;
            EXPECT_EQ(shown, 3);
            g_menu_cursor = 4;  // the third entry
            keys(kDown);
            EXPECT_EQ(g_menu_cursor, 22);
            keys(kUp);
            EXPECT_EQ(g_menu_cursor, 4);
            // Cursor 4 is row 2, and row 2 on page 1 is option 20 + 2 = 22.
            keys(kEnter);  // option 22
            EXPECT_EQ(g_menu_page, MENU_NEW_RACE);
            EXPECT_EQ(g_menu_cursor, 0);
            EXPECT_EQ(target.index, 22);
        }
    }
}

TEST_F(MenuTest, NewRaceHandsTheSettingsToRaceStartAndRotatesTheLineup)
{
    // Gate n is stored at index n - 1. Index 39 is the last gate, so rotating by one pushes its
    // kind off the gates.
    g_cfg_gate_kinds[19].index = RACE_KIND_HUMAN;
    g_cfg_gate_kinds[39].index = RACE_KIND_ROBOT_250;
    g_cfg_gate_kinds[0].index = RACE_KIND_ROBOT;
    g_cfg_record.index = 1;
    g_cfg_robot_skill.index = 2;
    g_cfg_minutes.value = 3;
    g_cfg_laps.value = 7;
    // The started race gets the lineup as set; the rotation shows in the gate settings afterwards,
    // ready for the next start.
    g_rotate_lineup = 1;
    menu_switch_page(MENU_NEW_RACE);
    keys(kDown);
    keys(kEnter);
    ASSERT_EQ(s_calls.size(), 1u);
    const StartCall &c = s_calls[0];
    EXPECT_EQ(g_menu_page, MENU_CLOSED);
    ASSERT_EQ(c.kinds.size(), (size_t)RACE_MAX_SLOTS);
    EXPECT_EQ(c.kinds[0], RACE_KIND_ROBOT);
    EXPECT_EQ(c.kinds[19], RACE_KIND_HUMAN);
    EXPECT_EQ(c.kinds[39], RACE_KIND_ROBOT_250);
    EXPECT_EQ(c.kinds[40], 0);
    EXPECT_EQ(c.play_demo, 0);
    EXPECT_EQ(c.record, 1);
    // The limit is passed in 1/128ths of a second, so 3 minutes become 23040.
    EXPECT_EQ(c.time_limit, 3 * 60 * 128);
    EXPECT_EQ(c.laps, 7);
    EXPECT_EQ(c.skill, 2);
    // Rotated by one: gate 21 holds the human, gate 1 slot 159's kind.
    EXPECT_EQ(g_cfg_gate_kinds[20].index, RACE_KIND_HUMAN);
    EXPECT_EQ(g_cfg_gate_kinds[19].index, 0);
    EXPECT_EQ(g_cfg_gate_kinds[1].index, RACE_KIND_ROBOT);
    EXPECT_EQ(g_cfg_gate_kinds[0].index, 0);

    // By -1 (normalised to 159): back where they were.
    g_rotate_lineup = -1;
    menu_start_new_race();
    EXPECT_EQ(g_cfg_gate_kinds[19].index, RACE_KIND_HUMAN);
    EXPECT_EQ(g_cfg_gate_kinds[0].index, RACE_KIND_ROBOT);
    // The kind that moved to slot 40 is gone from the gates.
    EXPECT_EQ(g_cfg_gate_kinds[39].index, 0);
}

TEST_F(MenuTest, AClickActsOnTheItemUnderAPointerThatHasNotMoved)
{
    // "New Race" and the new page's "Start" lie under the same resting pointer.
    const_cast<UiButton *>(menu_main_button(0))->rect = UiRect{0, 0, 100, 20};
    g_mouse_x = 50;
    g_mouse_y = 10;
    menu_hover_item();
    keys(0x2000);
    ASSERT_EQ(g_menu_page, MENU_NEW_RACE);
    // Otherwise the guard could hold back the second click.
    g_menu_page_changed = 0;
    EXPECT_EQ(g_menu_cursor, 0);
    *menu_race_hover_list(MENU_NEW_RACE)[1] = UiRect{0, 0, 100, 20};
    menu_hover_item();  // not moved: the cursor stays on "Back to Main Menu"
    EXPECT_EQ(g_menu_cursor, 0);
    keys(0x2000);
    // The click went to "Start" under the pointer. Had it followed the cursor, still at 0, it
    // would have gone back to the main menu and no race would be recorded.
    EXPECT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(g_menu_page, MENU_CLOSED);
}

TEST_F(MenuTest, TimeTrialStartsWithoutKinds)
{
    g_cfg_robot_skill.index = 1;
    menu_switch_page(MENU_TIME_TRIAL);
    keys(kDown);
    keys(kEnter);
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_TRUE(s_calls[0].kinds.empty());
    // Laps come from a constant and there is no time limit, while the skill still follows its
    // setting.
    EXPECT_EQ(s_calls[0].laps, RACE_TIME_TRIAL_LAPS);
    EXPECT_EQ(s_calls[0].time_limit, 0);
    EXPECT_EQ(s_calls[0].skill, 1);
}

TEST_F(MenuTest, PlaybackRaceAgainstNeverRecordsOverTheDemoPlayed)
{
    static char f0[] = "demos/Default.KTDEMO", f1[] = "demos/other.ktdemo", n0[] = "Default", n1[] = "other";
    static char *files[] = {f0, f1}, *names[] = {n0, n1};
    g_demo_files = files;
    g_demo_names = names;
    g_demo_count = 2;
    menu_fill_demo_page(0);
    g_cfg_playback_mode.index = 1;
    // Recording stays switched on for both demos below: playing "Default" must drop it, playing
    // "other" must keep it.
    g_cfg_record.index = 1;
    menu_play_demo(0);
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].record, 0);
    EXPECT_EQ(s_calls[0].play_demo, 1);
    EXPECT_EQ(s_calls[0].laps, 10);
    EXPECT_EQ(s_calls[0].kinds[0], RACE_KIND_HUMAN);  // no gate set to Human: slot 0
    // One play sets the demo file and then clears it with a null name, which the hook stores as
    // "(none)".
    ASSERT_EQ(s_demo_files.size(), 2u);
    EXPECT_EQ(s_demo_files[0], "@demos/Default.KTDEMO");
    EXPECT_EQ(s_demo_files[1], "(none)");
    g_cfg_gate_kinds[5].index = RACE_KIND_HUMAN;
    menu_play_demo(1);
    EXPECT_EQ(s_calls[1].record, 1);
    EXPECT_EQ(s_calls[1].kinds[5], RACE_KIND_HUMAN);
    EXPECT_EQ(s_calls[1].kinds[0], 0);
    // Playback only: nobody rides, nothing recorded.
    g_cfg_playback_mode.index = 0;
    menu_play_demo(1);
    EXPECT_EQ(s_calls[2].record, 0);
    for (int32_t k : s_calls[2].kinds)
        EXPECT_EQ(k, 0);
}

TEST_F(MenuTest, SeriesGateTables)
{
    // At most 14 riders: every second gate from 6, then 0.
    EXPECT_EQ(menu_series_gate(14, 0), 6);
    // Place 14 gives 6 + 2 * 14 = 34. Fourteen riders and the player use places 0 to 14, so 15
    // lies past the end.
    EXPECT_EQ(menu_series_gate(14, 14), 34);
    EXPECT_EQ(menu_series_gate(14, 15), 0);
    // 15 and more: out from the middle, then 20 onwards.
    EXPECT_EQ(menu_series_gate(15, 0), 10);
    EXPECT_EQ(menu_series_gate(15, 1), 9);
    // The values fit the sequence 10, 9, 11, 8, 12, 7 and so on, which reaches gate 2 at place 15
    // and gate 0 at place 19.
    EXPECT_EQ(menu_series_gate(15, 15), 2);
    EXPECT_EQ(menu_series_gate(20, 19), 0);
    EXPECT_EQ(menu_series_gate(20, 20), 20);
    // More than 40 riders go on past the forty gates.
    EXPECT_EQ(menu_series_gate(45, 39), 39);
    EXPECT_EQ(menu_series_gate(45, 40), 40);
    EXPECT_EQ(menu_series_gate(45, 45), 45);
}

// Builds a series with no event completed. Rider i has number 20 + i, so a kind of
// RACE_KIND_SERIES + 20 + i identifies him on the grid. Positions count from 0 and the player's
// follows the riders' at index riders; all start out as last place.
SeriesRecord make_series(int riders, int events)
{
    SeriesRecord s{};
    s.title = "Test";
    s.standings_name = "@series/test.series_standings";
    s.rider_count = riders;
    s.event_count = events;
    s.skill = 1;
    for (int i = 0; i < riders; i++)
        s.rider_numbers[i] = 20 + i;
    s.events.resize((size_t)events);
    for (SeriesEvent &e : s.events) {
        e = SeriesEvent{};
        e.title = "E";
        e.laps = 3;
        e.minutes = 1;
        e.moto_points[0] = 10;
        e.round_points[0] = 10;
        std::fill(std::begin(e.position), std::end(e.position), riders);
    }
    return s;
}

TEST_F(MenuTest, SeriesEventGridsFromThePreviousFinish)
{
    // 14 and 15 lie on either side of the change of gate table, and 45 needs slots beyond the
    // forty gates.
    for (int n : {14, 15, 20, 45}) {
        SCOPED_TRACE(n);
        g_series.clear();
        g_series.push_back(make_series(n, 3));
        s_calls.clear();
        // First event: riders in series order, the player behind them.
        ASSERT_EQ(menu_start_series_event(0), 1);
        EXPECT_EQ(s_calls[0].kinds[0], RACE_KIND_SERIES + 20);
        EXPECT_EQ(s_calls[0].kinds[n - 1], RACE_KIND_SERIES + 20 + n - 1);
        EXPECT_EQ(s_calls[0].kinds[n], RACE_KIND_HUMAN);
        EXPECT_EQ(s_calls[0].time_limit, 60 * 128);
        EXPECT_EQ(s_calls[0].skill, 1);
        // Second event after a finish in reverse series order (rider i at
        // n - 1 - i, the player last): the last finisher takes the first
        // gate of the table, the winner the last one handed out.
        SeriesRecord &s = g_series[0];
        for (int i = 0; i < n; i++)
            s.events[0].position[i] = n - 1 - i;
        s.events[0].position[n] = n;
        s.completed = 1;
        ASSERT_EQ(menu_start_series_event(0), 1);
        const std::vector<int32_t> &k = s_calls[1].kinds;
        // The place in the gate table is n minus the finishing position: the player at n gets
        // place 0, rider 0 at n - 1 gets place 1, and the winner at 0 gets place n.
        EXPECT_EQ(k[menu_series_gate(n, 0)], RACE_KIND_HUMAN);
        EXPECT_EQ(k[menu_series_gate(n, 1)], RACE_KIND_SERIES + 20);
        EXPECT_EQ(k[menu_series_gate(n, n)], RACE_KIND_SERIES + 20 + n - 1);
        int placed = 0;
        for (int32_t kind : k)
            placed += kind != 0;
        // Two riders given the same gate would overwrite each other and make this count too small.
        EXPECT_EQ(placed, n + 1);
        // All three events are done, so there is nothing to start and the call returns 0.
        s.completed = 3;
        EXPECT_EQ(menu_start_series_event(0), 0);
    }
    // Twenty riders: last finisher at gate 10, the winner at gate 20.
    SeriesRecord &s = g_series[0];
    s = make_series(20, 2);
    for (int i = 0; i <= 20; i++)
        s.events[0].position[i] = i;  // rider 0 won, the player last
    s.completed = 1;
    s_calls.clear();
    // The player finished at 20 and takes place 0, gate 10; rider 0 finished at 0 and takes place
    // 20, gate 20.
    menu_start_series_event(0);
    EXPECT_EQ(s_calls[0].kinds[10], RACE_KIND_HUMAN);
    EXPECT_EQ(s_calls[0].kinds[20], RACE_KIND_SERIES + 20);
}

TEST_F(MenuTest, EnterNextEventTwiceStartsOneEvent)
{
    g_series.clear();
    g_series.push_back(make_series(3, 2));
    g_series_selected = 0;
    // -1 means that no series event is running.
    g_series_running = -1;
    menu_switch_page(MENU_SERIES_EVENT);
    g_menu_cursor = 1;
    keys(kEnter);
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(g_series_running, 0);
    EXPECT_EQ(g_series_running_event, 0);
    // Starting the event left this page, so it is opened again for the second Enter, which must be
    // refused while series 0 is running.
    menu_switch_page(MENU_SERIES_EVENT);
    g_menu_cursor = 1;
    keys(kEnter);
    EXPECT_EQ(s_calls.size(), 1u);
    // Practice does not make it the running series.
    g_series_running = -1;
    g_menu_cursor = 2;
    keys(kEnter);
    EXPECT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(g_series_running, -1);
}

TEST_F(MenuTest, SeriesListPagesOnlyWhenNeeded)
{
    g_series.clear();
    for (int i = 0; i < 20; i++)
        g_series.push_back(make_series(1, 1));
    menu_install_hooks();
    menu_switch_page(MENU_SERIES_LIST);
    keys(kDown);
    EXPECT_EQ(g_menu_cursor, 2);  // Prev Page skipped
    keys(kDown, 30);
    EXPECT_EQ(g_menu_cursor, 21);  // Next Page skipped
    keys(kUp, 30);
    EXPECT_EQ(g_menu_cursor, 0);
    // The 21st series needs a second page, so Next Page at cursor 22 can now be reached.
    g_series.push_back(make_series(1, 1));
    menu_install_hooks();
    keys(kDown, 30);
    EXPECT_EQ(g_menu_cursor, 22);
    keys(kEnter);
    EXPECT_EQ(menu_series_page(), 1);
    g_menu_cursor = 0;
    keys(kDown);
    EXPECT_EQ(g_menu_cursor, 1);  // Prev Page shown on page 2
    keys(kDown);
    EXPECT_EQ(g_menu_cursor, 2);
    keys(kEnter);
    EXPECT_EQ(g_menu_page, MENU_SERIES_EVENT);
    // Cursor 2 is the first entry of page 1, which is series 20 + 0.
    EXPECT_EQ(g_series_selected, 20);
}

// The arguments act as head, screen row and scroll: the result is head - 50 + row - scroll,
// wrapped into 0 to 999. Head 10 and row 49 give 9, the row just before the head.
TEST(MenuConsoleTest, RingRowsWrapWithANonNegativeModulo)
{
    EXPECT_EQ(menu_console_row(0, 0, 0), 950);
    EXPECT_EQ(menu_console_row(10, 49, 0), 9);
    // In C++ the remainder of a negative number is not positive: -2050 % 1000 is -50. Adding 3000
    // first gives 950.
    EXPECT_EQ(menu_console_row(0, 0, 2000), (0 - 50 - 2000 + 3000) % 1000);
    EXPECT_EQ(menu_console_row(999, 49, 0), 998);
}

}  // namespace
