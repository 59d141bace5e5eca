// Control dispatch with a fake event list: the control rows and channels,
// the chain of menu and game keys, binding capture, and the rider outputs.
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "settings/cfg.h"
#include "shell/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The hook lambdas capture nothing, so they record into this global. SetUp assigns a fresh value,
// which keeps the counts of one test out of the next.
struct Calls {
    std::vector<int> menu_keys;
    int race_ticks = 0;
    std::vector<double> seeks;
    int screenshots = 0, view_cycles = 0;
    std::vector<int> view_bikes;
} g_calls;

// base has to stay the first member: read_axis and free receive an InputDevice pointer and cast it
// straight back to AxisDevice.
struct AxisDevice {
    InputDevice base;
    int values[3];
};

// Key codes here lie well above the character range, so a typed 't' or 'q' in an event list can't
// be mistaken for a key.
constexpr int KEY_LEFT = 0x114B, KEY_RIGHT = 0x114D, KEY_ESC = 0x1001, KEY_P = 0x1019, KEY_DOT = 0x1034;
constexpr int KEY_CLUTCH = 0x102C, KEY_DAB = 0x111D, KEY_T = 0x1014, KEY_X = 0x102D;

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg_reset_defaults();
        g_calls = Calls{};
        hooks.menu_handle_key = [](int code) { g_calls.menu_keys.push_back(code); };
        hooks.race_tick = [] { g_calls.race_ticks++; };
        hooks.demo_seek = [](double s) { g_calls.seeks.push_back(s); };
        hooks.save_screenshot = [] { g_calls.screenshots++; };
        hooks.view_cycle = [] { g_calls.view_cycles++; };
        hooks.view_bike = [](int d) { g_calls.view_bikes.push_back(d); };
        // Only key_code is overwritten, after the reset to defaults. The key names stay at their
        // defaults, which the capture tests compare against.
        g_bindings[BIND_LEFT].key_code = KEY_LEFT;
        g_bindings[BIND_RIGHT].key_code = KEY_RIGHT;
        g_bindings[BIND_THROTTLE].key_code = KEY_X;
        g_bindings[BIND_CLUTCH].key_code = KEY_CLUTCH;
        g_bindings[BIND_DAB].key_code = KEY_DAB;
        g_bindings[BIND_PAUSE].key_code = KEY_P;
        g_bindings[BIND_STEP].key_code = KEY_DOT;
        g_bindings[BIND_REWIND].key_code = KEY_DOT;  // one key on Step and Rewind
        g_bindings[BIND_CHAT].key_code = KEY_T;
        g_key_esc = KEY_ESC;
        g_key_mouse_left = 0x2000;
        // Page -1 means that no menu is open; menu_page_seen below starts at the same value, so
        // the first event doesn't look like a page change.
        g_menu_page = -1;
        g_menu_cursor = 0;
        g_menu_page_changed = 0;
        g_sticky_dab_on = 0;
        g_sticky_dab_last = 0;
        controls_init(&state);
        loop = ControlLoop{};
        loop.menu_page_seen = -1;
        window = new TovaWindow();
    }
    void TearDown() override
    {
        // Closing the devices needs the window they were added to, so it comes before the delete.
        input_close_devices(window);
        delete window;
        cfg_reset_defaults();
        g_menu_page = -1;
    }
    // One step with the given events.
    void step(std::vector<std::pair<int, int>> events)
    {
        // An empty event list still runs the begin and end calls, and that is how the axis tests
        // get a new raw value noticed without any key event.
        controls_begin_step(&state, &loop);
        for (auto [code, pressed] : events)
            controls_dispatch(&state, &loop, &hooks, window, code, pressed);
        controls_end_step(&state);
    }
    // The returned pointer stays useful after the device is added: a test moves an axis by writing
    // to values, which read_axis reads on each call. The test doesn't delete it, since the free
    // callback does.
    AxisDevice *add_axes(int a0, int a1, int a2)
    {
        AxisDevice *d = new AxisDevice();
        d->base.name = "Wheel";
        d->base.id = input_new_device_id(window, "Wheel");
        d->base.axis_count = 3;
        d->base.open_axes = [](InputDevice *) { return 1; };
        d->base.read_axis = [](InputDevice *dev, int i) { return reinterpret_cast<AxisDevice *>(dev)->values[i]; };
        d->base.free = [](InputDevice *dev) { delete reinterpret_cast<AxisDevice *>(dev); };
        d->values[0] = a0;
        d->values[1] = a1;
        d->values[2] = a2;
        input_add_device(window, &d->base);
        return d;
    }
    ControlState state;
    ControlLoop loop;
    ControlHooks hooks{};
    TovaWindow *window = nullptr;
};

// Left counts +1 and right -1, so both held give 0 and letting go of right leaves +1. The rider's
// steer has the opposite sign under the default setting and the same sign once reverse steering is
// at index 0.
TEST_F(Controls, LeftAndRightCancel)
{
    step({{KEY_LEFT, 1}, {KEY_RIGHT, 1}});
    EXPECT_EQ(state.channels[CH_STEER], 0.0f);
    step({{KEY_RIGHT, 0}});
    EXPECT_EQ(state.channels[CH_STEER], 1.0f);
    EXPECT_EQ(controls_rider_outputs(&state, 1, 0).steer, -1.0f);
    g_cfg_reverse_steering.index = 0;
    EXPECT_EQ(controls_rider_outputs(&state, 1, 0).steer, 1.0f);
    // A key row keeps its value across steps until its release.
    step({});
    EXPECT_EQ(state.channels[CH_STEER], 1.0f);
}

// A key code of 0 stands for no key, so an event with code 0 must not match the row even though
// the two numbers are equal.
TEST_F(Controls, UnboundRowsNeverMatch)
{
    g_bindings[BIND_LEAN_FORWARD].key_code = 0;
    step({{0, 1}});
    EXPECT_EQ(state.channels[CH_LEAN], 0.0f);
}

TEST_F(Controls, AxisRowsMapTheirRange)
{
    AxisDevice *d = add_axes(0, 0, 0);
    cfg_parse_binding(&g_bindings[BIND_FRONT_BRAKE], "(0.0625,0.9375)Wheel.axis[2]");
    cfg_resolve_bindings(window);
    ASSERT_NE(g_bindings[BIND_FRONT_BRAKE].axis, nullptr);
    // The raw value is divided by 32768, mapped from lo..hi to 0..1 and clamped. 16384 gives 0.5,
    // then (0.5 - 0.0625) / 0.875 = 0.5; 1000 gives 0.031, below lo, hence 0; 31000 gives 0.946,
    // above hi, hence 1. Dividing by 32767 instead would miss the 1e-5 tolerance at 16384.
    struct Case {
        int raw;
        float value;
    } cases[] = {{0, 0}, {1000, 0}, {-20000, 0}, {16384, 0.5f}, {31000, 1}, {32767, 1}};
    for (const Case &c : cases) {
        d->values[2] = c.raw;
        step({});
        EXPECT_NEAR(state.channels[CH_FRONT_BRAKE], c.value, 1e-5) << c.raw;
    }
    // The bindings are global and outlive the window, so their axis handles are given up before
    // TearDown closes the device.
    cfg_close_binding_axes();
}

// A clutch output of 1 is closed and 0 is open. The channel runs the other way and reaches fully
// open at 0.875 of its travel: 0.5 gives 1 - 0.5 / 0.875 = 0.4286.
TEST_F(Controls, ClutchOpensAtOnceAndClosesAtFourPerSecond)
{
    // Half the control's travel.
    state.channels[CH_CLUTCH] = 0.5f;
    RiderControls r = controls_rider_outputs(&state, 1.0f, 0);
    EXPECT_NEAR(r.clutch, 0.4286f, 1e-4);
    float clutch = r.clutch;
    state.channels[CH_CLUTCH] = 0.0f;
    int steps = 0;
    // The second argument is the clutch from the call before, so each result is fed back in.
    // Closing the remaining 0.5714 in 19 calls means between 0.0301 and 0.0317 a call. The limit
    // of 100 ends the loop if the clutch never closes.
    while (clutch < 1.0f && steps < 100) {
        clutch = std::min(controls_rider_outputs(&state, clutch, 0).clutch, 1.0f);
        steps++;
    }
    EXPECT_EQ(steps, 19);
    state.channels[CH_CLUTCH] = 0.875f;
    EXPECT_EQ(controls_rider_outputs(&state, 1.0f, 0).clutch, 0.0f);
}

// With the setting on, each press flips the dab and a release leaves it alone, giving 1, 1, 0, 0.
// The outputs are read after every event because each press and release has to be seen separately.
// The toggle ends off, so the last check shows the held key alone.
TEST_F(Controls, StickyDabToggles)
{
    g_cfg_sticky_dab.index = 1;
    float dab[4];
    std::pair<int, int> presses[4] = {{KEY_DAB, 1}, {KEY_DAB, 0}, {KEY_DAB, 1}, {KEY_DAB, 0}};
    for (int i = 0; i < 4; i++) {
        step({presses[i]});
        dab[i] = controls_rider_outputs(&state, 1, 0).dab;
    }
    EXPECT_EQ(dab[0], 1.0f);
    EXPECT_EQ(dab[1], 1.0f);
    EXPECT_EQ(dab[2], 0.0f);
    EXPECT_EQ(dab[3], 0.0f);
    g_cfg_sticky_dab.index = 0;
    step({{KEY_DAB, 1}});
    EXPECT_EQ(controls_rider_outputs(&state, 1, 0).dab, 1.0f);
}

TEST_F(Controls, ShiftAndTimeTrialAbort)
{
    state.channels[CH_SHIFT] = 1;
    state.channels[CH_BACK_UP] = 1;
    RiderControls r = controls_rider_outputs(&state, 1, 1);
    EXPECT_EQ(r.shift, 1);
    EXPECT_EQ(r.time_trial_reset, 1);
    EXPECT_EQ(controls_rider_outputs(&state, 1, 0).time_trial_reset, 0);
    g_cfg_time_trial_abort.index = 0;
    EXPECT_EQ(controls_rider_outputs(&state, 1, 1).time_trial_reset, 0);
    // The shift channel is cut to -1, 0 or 1. A value of -0.6 counts as a shift down, while
    // exactly 0.5 is not yet enough for a shift up.
    state.channels[CH_SHIFT] = -0.6f;
    EXPECT_EQ(controls_rider_outputs(&state, 1, 0).shift, -1);
    state.channels[CH_SHIFT] = 0.5f;
    EXPECT_EQ(controls_rider_outputs(&state, 1, 0).shift, 0);
}

// Step and Rewind share one key. While not paused, Step lets the press through and Rewind seeks by
// -1; while paused, Step takes it, so there is one race tick and no second seek. Pause comes first
// in the list because events act in order within a step.
TEST_F(Controls, StepWhenNotPausedFallsThrough)
{
    step({{KEY_DOT, 1}});
    EXPECT_EQ(g_calls.race_ticks, 0);
    ASSERT_EQ(g_calls.seeks.size(), 1u);
    EXPECT_EQ(g_calls.seeks[0], -1.0);
    step({{KEY_P, 1}, {KEY_DOT, 1}});
    EXPECT_EQ(loop.paused, 1);
    EXPECT_EQ(g_calls.race_ticks, 1);
    EXPECT_EQ(g_calls.seeks.size(), 1u);
    step({{KEY_P, 1}});
    EXPECT_EQ(loop.paused, 0);
    // With a server named, the pause key leaves the race running.
    loop.server_named = 1;
    step({{KEY_P, 1}});
    EXPECT_EQ(loop.paused, 0);
}

// The Esc that opens the menu is also handed to the menu, but the one that closes it is not. The
// count of 4 is therefore the first Esc plus the presses of P, X and X.
TEST_F(Controls, EscOpensAndClosesTheMenu)
{
    step({{KEY_ESC, 1}});
    EXPECT_EQ(g_menu_page, 0);
    ASSERT_EQ(g_calls.menu_keys.size(), 1u);
    EXPECT_EQ(g_calls.menu_keys[0], KEY_ESC);
    // With the menu open game keys do nothing, but the rows follow the keys.
    step({{KEY_P, 1}, {KEY_X, 1}, {KEY_X, 0}, {KEY_X, 1}});
    EXPECT_EQ(loop.paused, 0);
    EXPECT_EQ(state.channels[CH_THROTTLE], 1.0f);
    EXPECT_EQ(g_calls.menu_keys.size(), 4u);  // presses only
    step({{KEY_ESC, 1}});
    EXPECT_EQ(g_menu_page, -1);
    EXPECT_EQ(g_calls.menu_keys.size(), 4u);
}

TEST_F(Controls, ChatOpensTheConsoleLineAndMarksThePageChange)
{
    // The character the Chat key types comes in the same step.
    step({{KEY_T, 1}});
    EXPECT_EQ(g_menu_page, 16);
    EXPECT_EQ(g_menu_page_changed, 0);
    step({{KEY_T, 0}});
    EXPECT_EQ(g_menu_page_changed, 0);
    // The page is closed by hand so that the next Chat press opens it anew. This time a character
    // follows in the same step, and handling it on the newly opened page raises the flag.
    g_menu_page = -1;
    step({{KEY_T, 1}, {'t', 1}});
    EXPECT_EQ(g_menu_page, 16);
    EXPECT_EQ(g_menu_page_changed, 1);
    EXPECT_EQ(g_calls.menu_keys.back(), 't');
}

TEST_F(Controls, TitleAndTabAndBikes)
{
    g_bindings[BIND_NEXT_BIKE].key_code = 0x101B;
    g_bindings[BIND_SCREENSHOT].key_code = 0x101F;
    step({{CODE_TYPED_TAB, 1}, {0x101B, 1}, {0x101F, 1}});
    EXPECT_EQ(g_calls.view_cycles, 1);
    ASSERT_EQ(g_calls.view_bikes.size(), 1u);
    EXPECT_EQ(g_calls.view_bikes[0], 1);
    EXPECT_EQ(g_calls.screenshots, 1);
    // On the title view neither Tab nor the pause key has an effect, so the view count stays at 1
    // from the step before.
    loop.view_mode = VIEW_MODE_TITLE;
    step({{CODE_TYPED_TAB, 1}, {KEY_P, 1}});
    EXPECT_EQ(g_calls.view_cycles, 1);
    EXPECT_EQ(loop.paused, 0);
}

TEST_F(Controls, EscDuringACaptureCancelsIt)
{
    g_menu_page = 10;
    // Marking page 10 as already seen keeps the event from being treated as the first one on a new
    // page.
    loop.menu_page_seen = 10;
    g_binding_capture = &g_bindings[BIND_LEAN_FORWARD];
    step({{KEY_ESC, 1}});
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_EQ(g_menu_page, 10);
    EXPECT_TRUE(g_calls.menu_keys.empty());
    EXPECT_STREQ(g_bindings[BIND_LEAN_FORWARD].key_name, "n");
}

TEST_F(Controls, CaptureTakesAKey)
{
    g_menu_page = 10;
    loop.menu_page_seen = 10;
    g_binding_capture = &g_bindings[BIND_LEAN_FORWARD];
    // The typed character and the key release are both passed over; the first key press is taken,
    // even though that key is already bound to steering left.
    step({{'q', 1}, {KEY_DOT, 0}, {KEY_LEFT, 1}});
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_STREQ(g_bindings[BIND_LEAN_FORWARD].key_name, input_key_name(window, KEY_LEFT));
    EXPECT_EQ(g_bindings[BIND_LEAN_FORWARD].key_code, KEY_LEFT);
    EXPECT_TRUE(g_calls.menu_keys.empty());
}

TEST_F(Controls, CaptureTakesTheAxisMovedMost)
{
    add_axes(0, 0, 0);
    AxisDevice *d = reinterpret_cast<AxisDevice *>(window->devices);
    static const char *const names[] = {"Wheel axis 0", "Wheel axis 1", "Wheel axis 2", nullptr};
    AxisHandle **handles = (AxisHandle **)calloc(3, sizeof(AxisHandle *));
    for (int i = 0; i < 3; i++)
        handles[i] = input_open_axis(window, names[i]);
    g_axis_watch_names = names;
    g_axis_watch_handles = handles;
    g_binding_capture = &g_bindings[BIND_THROTTLE];
    // 10000 / 32768 is about 0.31, so the capture goes on waiting.
    d->values[0] = 10000;  // not beyond half the travel
    step({});
    EXPECT_EQ(g_binding_capture, &g_bindings[BIND_THROTTLE]);
    // Both axes are now past half, at about -0.79 and 0.61. The larger distance wins whatever its
    // sign, and the range takes the sign of the movement, so pushing further the same way raises
    // the bound value from 0 towards 1.
    d->values[1] = -26000;
    d->values[2] = 20000;
    step({});
    EXPECT_EQ(g_binding_capture, nullptr);
    const KeyBinding &b = g_bindings[BIND_THROTTLE];
    EXPECT_EQ(b.key_name, nullptr);
    EXPECT_STREQ(b.axis_name, "Wheel axis 1");
    EXPECT_FLOAT_EQ(b.lo, -0.0625f);
    EXPECT_FLOAT_EQ(b.hi, -0.9375f);
    ASSERT_NE(b.axis, nullptr);
    EXPECT_EQ(b.axis->index, 1);
    // Three handles were opened on this device, so one remaining user means that the capture gave
    // up the rest and the binding holds its own.
    EXPECT_EQ(d->base.axis_users, 1);
    cfg_close_binding_axes();
    EXPECT_EQ(d->base.axis_users, 0);
    // SetUp doesn't reset this global, so it is cleared here to keep later tests from watching
    // these axes.
    g_axis_watch_names = nullptr;
}

TEST(ControlsView, PreviousAndNextBike)
{
    int order[] = {7, 3, 9};
    struct Case {
        // Stepping stops at both ends instead of wrapping. Bike 5 is not in the order and leads to
        // the last entry, 9, in either direction; with an empty order the view stays as it was.
        int view, direction, want;
    } cases[] = {{7, -1, 7}, {7, +1, 3}, {3, -1, 7}, {9, +1, 9}, {5, +1, 9}, {5, -1, 9}};
    for (const Case &c : cases)
        EXPECT_EQ(controls_step_view(order, 3, c.view, c.direction), c.want) << c.view << " " << c.direction;
    EXPECT_EQ(controls_step_view(order, 0, 5, +1), 5);
}

}  // namespace
