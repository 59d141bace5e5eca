// The setup, controls, graphics and multiplayer pages without a window: what
// reaches the viewed bike, the window's mode switch and the race server, and
// what the pages show.
#include "files/vfs.h"
#include "platform/net.h"
#include "platform/window.h"
#include "race/mp.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "sim/bike.h"
#include "sim/roost.h"
#include "test_support.h"
#include "ui/menu_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// SetUp copies these codes into the menu's key globals, so a code sent through keys() matches the
// one the pages compare against. They must differ from one another and from the characters the
// tests type.
constexpr int kUp = 0x1048, kDown = 0x1050, kLeft = 0x104B, kRight = 0x104D, kEnter = 0x101C;
constexpr int kPageUp = 0x1149, kPageDown = 0x1151, kMouseLeft = 0x2000;

// Every setter the pages call, with the bike and the value.
struct SetterCall {
    std::string what;
    Bike *bike;
    double value;
};
std::vector<SetterCall> s_setters;

// A double holds both the int and the float setter values exactly, so one record type serves them
// all.
void record(const char *what, Bike *bike, double value) { s_setters.push_back({what, bike, value}); }

struct ModeCall {
    int width, height;
    unsigned flags;
};
std::vector<ModeCall> s_modes;
int s_mode_result = 1;

// Puts the settings, key codes, race slots and multiplayer flags that the pages share into a known
// state before each test, and replaces the bike setters and the mode switch with recorders. A
// global that a test changes beyond these must be put back by that test or added here.
class MenuPagesTest : public testing::Test {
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
        g_key_mouse_left = kMouseLeft;
        g_key_page_up = kPageUp;
        g_key_page_down = kPageDown;
        // Emptied first, so that the hooks present afterwards are the ones menu_install_hooks puts
        // in.
        g_menu_hooks = MenuHooks{};
        menu_install_hooks();
        MenuBikeOps &o = g_menu_bike_ops;
        // Leveling stands for the whole setup. One number is enough to show whether the settings
        // had their final values when the setup was handed over.
        o.apply_setup = [](Bike *b, const BikeSetup *s, int) { record("setup", b, s->leveling); };
        o.set_arcade = [](Bike *b, int v) { record("arcade", b, v); };
        o.set_front_antilock = [](Bike *b, int v) { record("front antilock", b, v); };
        o.set_rear_antilock = [](Bike *b, int v) { record("rear antilock", b, v); };
        o.set_stop_wheelies = [](Bike *b, int v) { record("stop wheelies", b, v); };
        o.set_auto_shift = [](Bike *b, int v) { record("auto shift", b, v); };
        o.set_dab_when_stopped = [](Bike *b, int v) { record("dab", b, v); };
        // The twelve setters share one name, so a test can tell that a stability value was sent
        // and how large it was, but not through which index it went.
        for (int i = 0; i < 12; i++)
            o.set_stability[i] = [](Bike *b, float v) { record("stability", b, v); };
        g_menu_request_mode = [](TovaWindow *, int w, int h, unsigned f) {
            s_modes.push_back({w, h, f});
            return s_mode_result;
        };
        s_setters.clear();
        s_modes.clear();
        s_mode_result = 1;
        g_menu_page_changed = 0;
        g_mp_description_dirty = 0;
        g_mp_no_arcade = 0;
        // Starts with no bikes, remote control everywhere and no viewed slot. A test that expects
        // setter calls has to call fake_bike with local control and set g_view_slot itself.
        for (int s = 0; s < RACE_MAX_SLOTS; s++) {
            g_race_bikes[s] = nullptr;
            g_race_control[s] = RACE_CONTROL_REMOTE;
        }
        g_view_slot = RACE_NO_SLOT;
    }
    void TearDown() override
    {
        g_menu_bike_ops = MenuBikeOps{};
        // The real switch goes back in, so code that runs after this fixture does not end up in
        // the recorder.
        g_menu_request_mode = win_request_mode;
        // The slots may point into fake_, which is destroyed with the fixture, so no pointer may
        // stay behind.
        for (int s = 0; s < RACE_MAX_SLOTS; s++)
            g_race_bikes[s] = nullptr;
        menu_end_capture();
        mp_connect(nullptr);
        mp_disconnect_reset();
        // A test may have pointed this at a window on its own stack. Clearing it here also covers
        // a test that a failed ASSERT ended early.
        g_window = nullptr;
    }
    // Sends separate key presses, so a count larger than the number of rows also shows what
    // happens at the end of a page.
    static void keys(int code, int times = 1)
    {
        for (int i = 0; i < times; i++)
            menu_handle_key(code);
    }
    // The cursor is set after the switch because opening a page can move it: the star key test
    // finds it at 0 after leaving from row 10.
    static void open(int page, int cursor)
    {
        menu_switch_page(page);
        g_menu_cursor = cursor;
    }
    // A bike record the recorders never look into.
    Bike *fake_bike(int slot, int control)
    {
        // The pointer serves only as an identity and must not be read through. Slots four apart
        // share an address, for example 1 and 5, so a test that needs distinct bikes has to choose
        // slots with different remainders.
        Bike *b = reinterpret_cast<Bike *>(&fake_[slot % 4]);
        g_race_bikes[slot] = b;
        g_race_control[slot] = control;
        return b;
    }
    double fake_[4] = {};
};

// ---- bike setup ---------------------------------------------------------------------

TEST_F(MenuPagesTest, LiveryListFromTheFileListing)
{
    const std::string folder = test_make_dir("liveries");
    for (const char *name : {"bikes/taf450-blue.png", "bikes/taf450-blue_norm.png", "taf450-red_spec.png",
                             "taf450-notes.txt", "ko450f-green.png", "taf450-.png"})
        ASSERT_TRUE(test_write_file(folder + "/" + name, "x"));
    // Copied into a string at once, because the setenv call below may invalidate the pointer
    // getenv returned.
    const std::string old = getenv("KT_HOME");
    setenv("KT_HOME", folder.c_str(), 1);
    // The file system layer is reset after each change of KT_HOME, here so the listing comes from
    // the temporary folder and again below so later tests do not look there.
    vfs_reset_for_test();
    GrowArray files{}, names{};
    cfg_list_texture_variants(&files, &names, "taf450-");
    setenv("KT_HOME", old.c_str(), 1);
    vfs_reset_for_test();
    // Pointer elements, whatever the pointer size.
    EXPECT_EQ(files.element_size, (int)sizeof(const char *));
    EXPECT_EQ(names.element_size, (int)sizeof(const char *));
    std::vector<std::string> shown, paths;
    for (int i = 0; i < names.count; i++) {
        shown.push_back(((const char *const *)names.items)[i]);
        // A null path marks the entry with no file of its own. It is replaced by a readable text
        // because a std::string cannot be built from null.
        const char *p = ((const char *const *)files.items)[i];
        paths.push_back(p ? p : "(model's own)");
    }
    // Entry 0 is the built-in "default". From "bikes/taf450-blue.png" the folder, prefix and
    // extension are cut, leaving "blue"; "taf450-.png" leaves an empty name and is still listed.
    // The _norm and _spec images, the text file and the other model's livery drop out.
    EXPECT_EQ(shown, (std::vector<std::string>{"default", "blue", ""}));
    // Paths stay index for index with the names, and those taken from the listing carry a leading
    // "@".
    EXPECT_EQ(paths, (std::vector<std::string>{"(model's own)", "@bikes/taf450-blue.png", "@taf450-.png"}));
    array_release(&files);
    array_release(&names);
}

TEST_F(MenuPagesTest, SetupChangesReachOnlyALocallyRiddenViewedBike)
{
    // The field bike says whether a record is put in the slot, and reaches says whether the
    // setters should be called. The last two rows keep local control, so the lack of a bike alone
    // has to stop the calls.
    struct Case {
        const char *what;
        int slot, control;
        bool bike, reaches;
    };
    const Case cases[] = {
        {"local rider", 3, RACE_CONTROL_LOCAL, true, true},
        {"robot", 3, RACE_CONTROL_AUTO, true, false},
        {"remote or replayed", 3, RACE_CONTROL_REMOTE, true, false},
        {"no slot viewed", RACE_NO_SLOT, RACE_CONTROL_LOCAL, false, false},
        {"slot without a bike", 5, RACE_CONTROL_LOCAL, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cfg_reset_defaults();
        s_setters.clear();
        for (int s = 0; s < RACE_MAX_SLOTS; s++)
            g_race_bikes[s] = nullptr;
        Bike *b = nullptr;
        // Without a bike only the control type is set. The bound check keeps the "no slot viewed"
        // case from writing outside g_race_control.
        if (c.bike)
            b = fake_bike(c.slot, c.control);
        else if (c.slot < RACE_MAX_SLOTS)
            g_race_control[c.slot] = c.control;
        g_view_slot = c.slot;
        // Set to 0 so that one press of Right gives 1 whatever the default is.
        g_cfg_arcade.index = 0;
        open(MENU_BIKE_SETUP, 11);
        keys(kLeft);  // Auto Clutch RPMs
        g_menu_cursor = 15;
        keys(kRight);  // Arcade Physics: Yes
        g_menu_cursor = 18;
        keys(kRight);  // Stop Wheelies: Yes
        open(MENU_SUSPENSION, 3);
        keys(kRight);  // Fork Spring Rate
        open(MENU_ADVANCED_STABILITY, 3);
        keys(kRight);  // Roll Limit Angle
        // The settings change either way.
        EXPECT_EQ(g_cfg_auto_clutch_rpms.value, 4900);
        EXPECT_EQ(g_cfg_arcade.index, 1);
        EXPECT_EQ(g_cfg_fork_spring_rate_adjustment.value, 51);
        EXPECT_EQ(g_cfg_roll_limit_angle.value, 46);
        if (!c.reaches) {
            EXPECT_TRUE(s_setters.empty());
            continue;
        }
        // Five key presses give five calls, in the order pressed. The clutch and fork spring rows
        // have no setter of their own here and arrive as a complete setup, while the other three
        // each use a dedicated one.
        ASSERT_EQ(s_setters.size(), 5u);
        for (const SetterCall &call : s_setters)
            EXPECT_EQ(call.bike, b) << call.what;
        EXPECT_EQ(s_setters[0].what, "setup");
        EXPECT_EQ(s_setters[1].what, "arcade");
        EXPECT_EQ(s_setters[1].value, 1);
        EXPECT_EQ(s_setters[2].what, "stop wheelies");
        EXPECT_EQ(s_setters[2].value, 3);  // "Yes" is mode 3
        EXPECT_EQ(s_setters[3].what, "setup");
        EXPECT_EQ(s_setters[4].what, "stability");
        // 46 degrees is about 0.8029 radians. The tolerance is needed because the setter takes a
        // float while the expected value is a double.
        EXPECT_NEAR(s_setters[4].value, 46 * M_PI / 180, 1e-6);  // radians
    }
}

// The player's choice is still stored as 1, but the bike is sent 0. The ban therefore affects the
// riding and not the saved setting.
TEST_F(MenuPagesTest, ArcadeStaysOffWhileTheServerForbidsIt)
{
    g_view_slot = 0;
    fake_bike(0, RACE_CONTROL_LOCAL);
    g_mp_no_arcade = 1;
    g_cfg_arcade.index = 0;
    open(MENU_BIKE_SETUP, 15);
    keys(kRight);
    EXPECT_EQ(g_cfg_arcade.index, 1);
    ASSERT_EQ(s_setters.size(), 1u);
    EXPECT_EQ(s_setters[0].value, 0);
}

TEST_F(MenuPagesTest, StarOpensTheStabilityPageAndOneStepRewritesItsTwelveValues)
{
    g_view_slot = 0;
    fake_bike(0, RACE_CONTROL_LOCAL);
    // The sliders that cfg_derive_stability is expected to fill. The checks below rely on Leveling
    // being first and Roll Damping second.
    UiSlider *const rows[12] = {
        &g_cfg_leveling, &g_cfg_roll_damping, &g_cfg_roll_limit_angle, &g_cfg_roll_limit_factor,
        &g_cfg_steering_damping, &g_cfg_steering_strength, &g_cfg_max_steering_force, &g_cfg_direct_steering,
        &g_cfg_slow_damping_speed, &g_cfg_slow_damping_factor, &g_cfg_land_damping_falloff,
        &g_cfg_land_damping_factor,
    };
    // Derives the values for 100 first, so that before holds a consistent set to compare with.
    cfg_derive_stability(100);
    std::vector<double> before;
    for (UiSlider *s : rows)
        before.push_back(s->value);
    open(MENU_BIKE_SETUP, 10);
    // The star key only opens the page: the twelve values stay as they were and nothing is sent to
    // the bike.
    keys('*');
    EXPECT_EQ(g_menu_page, MENU_ADVANCED_STABILITY);
    EXPECT_EQ(g_menu_cursor, 0);
    EXPECT_EQ(g_cfg_stability.value, 100);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(rows[i]->value, before[(size_t)i]) << rows[i]->label;
    EXPECT_TRUE(s_setters.empty());

    // Hand-changed values give way to the derived ones at the next step.
    g_cfg_leveling.value = 77;
    open(MENU_BIKE_SETUP, 10);
    keys(kLeft);
    EXPECT_EQ(g_cfg_stability.value, 99);
    std::vector<double> after;
    for (UiSlider *s : rows)
        after.push_back(s->value);
    // This overwrites the same sliders with the expected values, so what the page produced must
    // already be copied into after.
    cfg_derive_stability(99);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(after[(size_t)i], rows[i]->value) << rows[i]->label;
    EXPECT_EQ(after[0], 20);  // Leveling is 20 everywhere
    EXPECT_NE(after[1], before[1]);  // Roll Damping moves from 80
    // One step sends one setup, not twelve stability calls. Its leveling is 20 and not the 77 set
    // by hand, which shows that the derivation runs before the setup is sent.
    ASSERT_EQ(s_setters.size(), 1u);
    EXPECT_EQ(s_setters[0].what, "setup");
    EXPECT_EQ(s_setters[0].value, 20);  // the bike gets the derived values
}

TEST_F(MenuPagesTest, BikeStepsRebuildTheGraphicsListAndThePickerIgnoresTheSameModel)
{
    const int first = g_cfg_bike.index;
    g_cfg_bike_texture.index = 0;
    open(MENU_BIKE_SETUP, 3);
    keys(kRight);
    // The choice wraps, so a step right from the last model lands on index 0.
    EXPECT_EQ(g_cfg_bike.index, (first + 1) % BIKE_MODEL_COUNT);
    EXPECT_EQ(g_mp_description_dirty, 1);
    // The choice's options are the rebuilt name list itself.
    EXPECT_EQ((const void *)g_cfg_bike_texture.options, g_bike_texture_names.items);
    EXPECT_EQ(g_cfg_bike_texture.option_count, g_bike_texture_names.count);
    EXPECT_STREQ(ui_choice_text(&g_cfg_bike_texture), "default");
    // The flag is cleared by hand before each step, so that a mark left by the step before cannot
    // pass for a new one.
    g_mp_description_dirty = 0;
    keys(kLeft);
    EXPECT_EQ(g_cfg_bike.index, first);
    EXPECT_EQ(g_mp_description_dirty, 1);

    g_mp_description_dirty = 0;
    menu_set_picked_bike(first);
    EXPECT_EQ(g_mp_description_dirty, 0);
    // Passes first + 1 without wrapping, so this needs the default model not to be the last in the
    // list.
    menu_set_picked_bike(first + 1);
    EXPECT_EQ(g_cfg_bike.index, first + 1);
    EXPECT_EQ(g_mp_description_dirty, 1);
    // Valid indices end at BIKE_MODEL_COUNT - 1. The count itself is ignored and the earlier pick
    // stays.
    menu_set_picked_bike(BIKE_MODEL_COUNT);  // no such model
    EXPECT_EQ(g_cfg_bike.index, first + 1);

    // Enter opens the picker on the model list.
    open(MENU_BIKE_SETUP, 3);
    keys(kEnter);
    EXPECT_EQ(g_menu_page, MENU_PICKER);
    EXPECT_STREQ(menu_picker_entry(0)->label, g_cfg_bike.options[0]);
}

TEST_F(MenuPagesTest, RiderChangesMarkTheDescription)
{
    open(MENU_BIKE_SETUP, 4);
    keys('X');
    EXPECT_EQ(g_mp_description_dirty, 1);
    g_mp_description_dirty = 0;
    g_menu_cursor = 7;
    keys(kRight);
    EXPECT_EQ(g_mp_description_dirty, 1);
    g_mp_description_dirty = 0;
    // Enter on this row marks the description as soon as the picker opens, before anything is
    // picked.
    keys(kEnter);
    EXPECT_EQ(g_menu_page, MENU_PICKER);
    EXPECT_EQ(g_mp_description_dirty, 1);
}

TEST_F(MenuPagesTest, SuspensionReadOutsFollowTheModel)
{
    ASSERT_TRUE(ui_set_choice_by_name(&g_cfg_bike, "taf450(2011)"));
    const BikeModel *m = bike_model_find("taf450(2011)");
    ASSERT_NE(m, nullptr);
    // The slider counts in hundredths: 30 is handed to the spring formula as 0.3. The sprocket
    // adjustment counts whole teeth, so -1 takes one tooth off the model's countershaft.
    g_cfg_fork_spring_rate_adjustment.value = 30;
    g_cfg_front_sprocket_adjustment.value = -1;
    char text[64], want[64];
    menu_suspension_readout(3, text, sizeof text);
    // The expected text uses the model's own functions, so this checks the row number, the
    // adjustment and the format, and keeps working if the model data changes.
    snprintf(want, sizeof want, "%.3f kg/mm", bike_model_fork_spring_kgmm(m, 0.3f));
    EXPECT_STREQ(text, want);
    menu_suspension_readout(10, text, sizeof text);
    snprintf(want, sizeof want, "%.2f teeth", bike_model_countershaft_teeth(m) - 1);
    EXPECT_STREQ(text, want);
    menu_suspension_readout(1, text, sizeof text);  // damping has none
    EXPECT_STREQ(text, "");
    // Another row without a read-out. The buffer has to become an empty string and not keep the
    // text of an earlier row.
    menu_suspension_readout(17, text, sizeof text);
    EXPECT_STREQ(text, "");
}

// ---- controls --------------------------------------------------------------------------

TEST_F(MenuPagesTest, BindingRowTexts)
{
    KeyBinding b{};
    b.label = "Throttle";
    // Larger than the 1024 bytes the row text is limited to, so the cut checked below comes from
    // that limit and not from this buffer.
    char text[1200];
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "None");
    b.key_name = "x";
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "x");
    b.key_name = nullptr;
    b.axis_name = "Joystick1 axis 1";
    // A range from 0.0625 up to 0.9375 reads as Positive, and the same range negated as Negative.
    b.lo = 0.0625f;
    b.hi = 0.9375f;
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "Joystick1 axis 1 (Positive)");
    b.lo = -0.0625f;
    b.hi = -0.9375f;
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "Joystick1 axis 1 (Negative)");
    const std::string long_name(2000, 'k');
    b.axis_name = nullptr;
    b.key_name = long_name.c_str();
    menu_binding_text(&b, text, sizeof text);
    // Of the 2000 characters 1023 remain, which with the terminator makes 1024.
    EXPECT_EQ(strlen(text), 1023u);
    // The prompt wins over the key name, which is still set at this point.
    g_binding_capture = &b;
    menu_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    // b is a local, so the global pointer to it must be gone before the test returns.
    g_binding_capture = nullptr;

    // The on-screen order of the rows. The loop runs to CFG_BINDING_COUNT, so a new binding needs
    // its label here too, or the loop reads past the end of this array.
    const char *order[] = {"Throttle", "Front Brake", "Rear Brake", "Left", "Right", "Clutch", "Upshift",
                           "Downshift", "Sit/Dab", "Back up", "Lean Forward", "Lean Backward", "Pause", "Step",
                           "Rewind", "Skip", "Previous Bike", "Next Bike", "Chat", "Screenshot"};
    for (int i = 0; i < CFG_BINDING_COUNT; i++)
        EXPECT_STREQ(menu_controls_row(i)->label, order[i]);
    EXPECT_EQ(menu_controls_row(20), nullptr);
}

TEST_F(MenuPagesTest, EnterStartsACaptureAndSpaceDoesNot)
{
    open(MENU_CONTROLS, 0);
    // Cursor row 0 is not a binding, so binding i sits on cursor row i + 1. Thirty presses stop at
    // 20, the last binding, and nineteen back up end on 1, the throttle.
    keys(kDown, 30);
    EXPECT_EQ(g_menu_cursor, 20);
    keys(kUp, 19);
    keys(' ');
    EXPECT_EQ(g_binding_capture, nullptr);
    KeyBinding *throttle = menu_controls_row(0);
    throttle->rect = UiRect{10, 10, 100, 30};
    // The cursor is on the throttle row, but a click counts only when the mouse is inside the
    // row's rectangle. Here x is outside, so no capture starts.
    g_mouse_x = 200;  // a click outside the row
    g_mouse_y = 20;
    keys(kMouseLeft);
    EXPECT_EQ(g_binding_capture, nullptr);
    keys(kEnter);
    EXPECT_EQ(g_binding_capture, throttle);
    EXPECT_EQ(g_axis_watch_handles, nullptr);  // no window, no axes
    // No hover while capturing.
    menu_controls_row(5)->rect = UiRect{0, 100, 500, 130};
    g_mouse_x = 50;
    g_mouse_y = 110;
    // The mouse is over binding 5, yet the cursor must stay on 1 while a key is awaited. Once the
    // capture has ended, the same mouse position moves it to 5 + 1 = 6.
    menu_hover_item();
    EXPECT_EQ(g_menu_cursor, 1);
    menu_end_capture();
    menu_hover_item();
    EXPECT_EQ(g_menu_cursor, 6);
}

// ---- graphics ----------------------------------------------------------------------------

TEST_F(MenuPagesTest, PresetDetectionAndTheRoostStep)
{
    cfg_apply_graphics_preset(2);
    EXPECT_STREQ(menu_preset_text(), "Current Settings: Normal");
    open(MENU_GRAPHICS, 2);
    keys(kDown);
    keys(kEnter);  // Use High FPS Settings
    EXPECT_STREQ(menu_preset_text(), "Current Settings: High FPS");
    open(MENU_ADVANCED_GRAPHICS, 9);
    keys(kRight);  // Roost Density one step
    EXPECT_EQ(g_cfg_roost_density.value, 10);
    // The step reaches the roost simulation at once, without a separate apply.
    EXPECT_EQ(g_roost_frequency, 10);
    EXPECT_STREQ(menu_preset_text(), "Current Settings: Custom");
    // The preset is recognised from the current values, not remembered: taking the one step back
    // is enough to show High FPS again.
    keys(kLeft);
    EXPECT_STREQ(menu_preset_text(), "Current Settings: High FPS");
    cfg_apply_graphics_preset(3);
    EXPECT_STREQ(menu_preset_text(), "Current Settings: High Detail");
    cfg_apply_graphics_preset(0);
    EXPECT_STREQ(menu_preset_text(), "Current Settings: Compatibility");
    g_cfg_ground_texture_dim.index = 3;  // a choice counts by its index
    EXPECT_STREQ(menu_preset_text(), "Current Settings: Custom");
}

TEST_F(MenuPagesTest, HardwareNotesAndDriverStrings)
{
    g_cap_framebuffer_object = 0;
    g_cap_shaders = 1;
    // Of the three render texture methods only number 2 depends on framebuffer objects, so it
    // alone loses its note while they are missing.
    for (int method = 0; method < 3; method++) {
        g_cfg_render_texture.index = method;
        EXPECT_EQ(menu_graphics_note_available(0), method == 2 ? 0 : 1) << method;
    }
    g_cap_framebuffer_object = 1;
    // The loop has left method 2 selected, so this is the same case with framebuffer objects
    // present.
    EXPECT_EQ(menu_graphics_note_available(0), 1);
    EXPECT_EQ(menu_graphics_note_available(1), 1);
    g_cap_shaders = 0;
    EXPECT_EQ(menu_graphics_note_available(1), 0);
    EXPECT_STREQ(menu_driver_text(nullptr), "(unknown)");
    EXPECT_STREQ(menu_driver_text("Mesa"), "Mesa");
}

TEST_F(MenuPagesTest, SwitchToSelectedModeAsksTheWindow)
{
    // The zero entry ends the list. Its two sizes follow two fixed choices, desktop at 0 and
    // window at 1, which gives the four options; 800 x 600 is therefore option 3.
    const DisplayMode modes[] = {{1024, 768, 32}, {800, 600, 32}, {0, 0, 0}};
    cfg_build_video_modes_from(modes);
    ASSERT_EQ(g_cfg_video_mode.option_count, 4);
    // The recorder ignores the window it is given, so an empty one is enough for the page to find
    // g_window set.
    TovaWindow fake_window{};
    g_cfg_xres = 640;
    g_cfg_yres = 400;
    // Differs from the first choice pressed, 0, so a change made without a window would be
    // noticed.
    g_video_mode_index = 1;
    auto press_switch = [&](int mode) {
        g_cfg_video_mode.index = mode;
        open(MENU_GRAPHICS, 7);
        keys(kEnter);
    };
    // No window yet: nothing is asked and nothing changes.
    g_window = nullptr;
    press_switch(0);
    EXPECT_TRUE(s_modes.empty());
    EXPECT_EQ(g_video_mode_index, 1);

    g_window = &fake_window;
    press_switch(0);
    press_switch(1);
    press_switch(3);
    ASSERT_EQ(s_modes.size(), 3u);
    EXPECT_EQ(s_modes[0].width, 0);  // the desktop mode
    EXPECT_EQ(s_modes[0].height, 0);
    EXPECT_EQ(s_modes[0].flags, WIN_OPEN_FULLSCREEN);
    // The windowed choice takes its size from g_cfg_xres and g_cfg_yres and asks without the
    // fullscreen flag.
    EXPECT_EQ(s_modes[1].width, 640);
    EXPECT_EQ(s_modes[1].height, 400);
    EXPECT_EQ(s_modes[1].flags, 0u);
    EXPECT_EQ(s_modes[2].width, 800);
    EXPECT_EQ(s_modes[2].height, 600);
    EXPECT_EQ(s_modes[2].flags, WIN_OPEN_FULLSCREEN);
    EXPECT_EQ(g_video_mode_index, 3);

    // The switch is now refused. The request is still made, the fourth in all, but the index in
    // force stays 3 although 2 is selected, and the page stays open.
    s_mode_result = 0;
    press_switch(2);
    EXPECT_EQ(s_modes.size(), 4u);
    EXPECT_EQ(g_video_mode_index, 3);
    EXPECT_EQ(g_menu_page, MENU_GRAPHICS);
    g_window = nullptr;
    cfg_build_video_modes_from(nullptr);
}

// ---- multiplayer ---------------------------------------------------------------------------

class MultiplayerPageTest : public MenuPagesTest {
protected:
    // Connects by way of the page, as a player would: fill in the name, then Enter on row 1. A
    // failed ASSERT in this helper returns from the helper only, and the calling test goes on.
    void connect_to(const char *server)
    {
        ui_set_text(&g_cfg_server_name, server);
        open(MENU_MULTIPLAYER, 1);
        keys(kEnter);
        EXPECT_EQ(g_menu_page, MENU_CLOSED);
        ASSERT_NE(g_mp_server_name, nullptr);
        EXPECT_STREQ(g_mp_server_name, server);
        mp_connect(nullptr);
    }
    static std::vector<std::string> history()
    {
        std::vector<std::string> h;
        // Used entries are packed from index 0, so the first empty string ends the list.
        for (int i = 0; i < CFG_SERVER_HISTORY && g_server_history[i][0]; i++)
            h.push_back(g_server_history[i]);
        return h;
    }
};

// Needs an empty history at the start. A repeated name does not add a second entry, and the
// seventeen different names used here are one more than fits.
TEST_F(MultiplayerPageTest, HistoryKeepsSixteenServersNewestFirst)
{
    connect_to("alpha");
    connect_to("alpha");
    EXPECT_EQ(history(), (std::vector<std::string>{"alpha"}));
    for (int i = 0; i < 16; i++)
        connect_to(("server" + std::to_string(i)).c_str());
    std::vector<std::string> h = history();
    ASSERT_EQ(h.size(), 16u);
    EXPECT_EQ(h.front(), "server15");
    EXPECT_EQ(h.back(), "server0");  // "alpha", the oldest, dropped
}

TEST_F(MultiplayerPageTest, PageKeysWalkTheHistory)
{
    ui_set_text(&g_cfg_server_name, "typed");
    // -1 means no entry is being shown. Page Up counts towards older entries from there: 0, then
    // 1.
    g_server_history_pos = -1;
    open(MENU_MULTIPLAYER, 3);
    keys(kPageUp);  // empty history
    EXPECT_STREQ(g_cfg_server_name.text, "typed");
    EXPECT_EQ(g_server_history_pos, -1);

    snprintf(g_server_history[0], sizeof g_server_history[0], "newer");
    snprintf(g_server_history[1], sizeof g_server_history[1], "older.example");
    keys(kPageUp);
    EXPECT_STREQ(g_cfg_server_name.text, "newer");
    keys(kPageUp);
    EXPECT_STREQ(g_cfg_server_name.text, "older.example");
    keys(kPageUp);  // past the last entry
    EXPECT_STREQ(g_cfg_server_name.text, "older.example");
    EXPECT_EQ(g_server_history_pos, 1);
    // The end of "older.example", which has 13 characters. "newer" has 5, so the cursor has to be
    // pulled back or the next typed character would land beyond the text.
    g_cfg_server_name.cursor = 13;
    keys(kPageDown);
    EXPECT_STREQ(g_cfg_server_name.text, "newer");
    EXPECT_LE(g_cfg_server_name.cursor, 5);
    // Going below entry 0 ends the walk with position -1 but leaves the text in the field.
    keys(kPageDown);
    EXPECT_STREQ(g_cfg_server_name.text, "newer");
    EXPECT_EQ(g_server_history_pos, -1);
    // A field already showing entry 0 goes on to entry 1.
    keys(kPageUp);
    EXPECT_STREQ(g_cfg_server_name.text, "older.example");
    // Typing still edits the field.
    keys('!');
    EXPECT_EQ(std::string(g_cfg_server_name.text).find('!') != std::string::npos, true);
}

TEST_F(MultiplayerPageTest, RequestRestartOfflineClosesTheMenu)
{
    open(MENU_MULTIPLAYER, 2);
    keys(kEnter);
    EXPECT_EQ(g_menu_page, MENU_CLOSED);
}

// Uses two real UDP sockets on the loopback address, with the test playing the server, so the
// bytes compared are those that were actually sent.
TEST_F(MultiplayerPageTest, RequestRestartOnlineSendsPacket13ToTheServer)
{
    int server = net_udp_open();
    ASSERT_GE(server, 0);
    NetAddress local{};
    // Port 0 lets the system choose a free port. The port is known only after the bind, which is
    // why net_local_address is asked afterwards.
    ASSERT_EQ(net_resolve(&local, "127.0.0.1:0", 0), 1);
    ASSERT_EQ(net_bind(server, &local), 0);
    NetAddress server_addr{};
    ASSERT_EQ(net_local_address(server, &server_addr), 0);
    g_mp_socket = net_udp_open();
    ASSERT_GE(g_mp_socket, 0);
    g_mp_server_addr = server_addr;
    g_mp_own_slot = 7;
    g_mp_connection_id = 4242;

    // Not yet racing: nothing is sent.
    g_mp_state = MP_STATE_READY;
    open(MENU_MULTIPLAYER, 2);
    keys(kEnter);
    EXPECT_EQ(g_menu_page, MENU_CLOSED);
    g_mp_state = MP_STATE_RUNNING;
    open(MENU_MULTIPLAYER, 2);
    keys(kEnter);
    EXPECT_EQ(g_menu_page, MENU_CLOSED);
    uint8_t got[64];
    int n = -1;
    // Receiving gives a negative result while nothing has arrived, so it is tried up to 200 times
    // before the test gives up.
    for (int i = 0; i < 200 && n < 0; i++)
        n = net_recv_from(server, got, sizeof got, nullptr);
    ASSERT_EQ(n, 13);
    uint8_t want[13];
    // Comparing with the encoder shows that slot 7 and id 4242 were passed on. Bytes 0 and 9 are
    // checked separately because a wrong layout in the encoder would be the same on both sides.
    mp_encode_restart_request(want, 7, 4242);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 13), std::vector<uint8_t>(want, want + 13));
    EXPECT_EQ(got[0], MP_C_RESTART_REQUEST);
    EXPECT_EQ(got[9], 1);  // the value
    // This also covers the request made in the ready state: a packet sent then would still be
    // waiting here as a second one.
    EXPECT_EQ(net_recv_from(server, got, sizeof got, nullptr), -1);  // exactly one

    // Connected past contact: Disconnect asks the client to say goodbye.
    open(MENU_MULTIPLAYER, 1);
    keys(kEnter);
    EXPECT_EQ(g_mp_state, MP_STATE_DISCONNECTING);
    EXPECT_EQ(g_menu_page, MENU_MULTIPLAYER);
    // The socket has to stay open in this state, as the goodbye still goes out through it.
    EXPECT_GE(g_mp_socket, 0);
    // Still contacting: the socket closes at once.
    g_mp_state = MP_STATE_CONTACTING;
    // The menu stayed on the multiplayer page with the cursor on row 1, so Enter presses the same
    // row again without reopening it.
    keys(kEnter);
    EXPECT_EQ(g_mp_socket, -1);
    EXPECT_EQ(g_menu_page, MENU_MULTIPLAYER);
    net_close(server);
}

}  // namespace
