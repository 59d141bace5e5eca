// SDL joysticks as input devices: a virtual joystick on a real window.
#include "platform/input.h"
#include "platform/joystick.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "settings/cfg.h"
#include "shell/controls.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks that joysticks become named input devices whose axes and buttons reach the input layer
// and the game's controls. The naming test needs only a bare window object. The others attach a
// virtual SDL joystick, open a real window on it, set axis or button values through SDL and read
// them back through the window's devices, its event queue or the throttle channel.
TEST(JoystickNames, CleanedAndMadeUnique)
{
    TovaWindow *w = new TovaWindow();
    char name[72];
    di_make_name(w, "Joystick 1", name, sizeof name);
    EXPECT_STREQ(name, "Joystick1");
    InputDevice *first = new InputDevice();
    first->name = "Joystick1";
    // The name is a string literal, so only the device itself is deleted.
    first->free = [](InputDevice *d) { delete d; };
    input_add_device(w, first);
    // Names are compared after cleaning: without its dot and space this one is Joystick1 too,
    // which is taken, so it gets #2.
    di_make_name(w, "Joy.stick 1", name, sizeof name);
    EXPECT_STREQ(name, "Joystick1#2");
    InputDevice *second = new InputDevice();
    second->name = "Joystick1#2";
    second->free = [](InputDevice *d) { delete d; };
    input_add_device(w, second);
    // Both Joystick1 and Joystick1#2 are taken by now, so the count goes on to #3.
    di_make_name(w, "Joystick1", name, sizeof name);
    EXPECT_STREQ(name, "Joystick1#3");
    input_close_devices(w);
    delete w;
}

class VirtualJoystick : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *d = getenv("DISPLAY");
        if (!d || !*d)
            GTEST_SKIP() << "no display";
        // Like the game's foreground access, SDL drops joystick input while no
        // window of the program has the focus; a test window may never get it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        // Two axes, four buttons and no hats. It is attached before the window opens, so that it
        // is already there when the tests look through the window's devices.
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        stick = SDL_JoystickOpen(index);
        ASSERT_NE(stick, nullptr);
        w = win_open_gl("joystick test", 160, 120, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
    }
    // Also runs after a skipped or failed SetUp, so each step checks that its resource exists. The
    // order is the reverse of SetUp: the window goes before the joystick it uses.
    void TearDown() override
    {
        if (w)
            win_close_gl(w);
        if (stick)
            SDL_JoystickClose(stick);
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
    }
    InputDevice *find(const char *name)
    {
        for (InputDevice *d = w->devices; d; d = d->next)
            if (strcmp(d->name, name) == 0)
                return d;
        return nullptr;
    }
    int index = -1;
    SDL_Joystick *stick = nullptr;
    TovaWindow *w = nullptr;
};

TEST_F(VirtualJoystick, AppearsAsJoystick1WithItsAxes)
{
    InputDevice *j = find("Joystick1");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->axis_count, 2);
    EXPECT_EQ(j->button_count, 4);
    const char *const *names = input_axis_names(w);
    ASSERT_NE(names, nullptr);
    bool found = false;
    for (int i = 0; names[i]; i++)
        found = found || strcmp(names[i], "Joystick1 axis 1") == 0;
    EXPECT_TRUE(found);

    AxisHandle *x = input_open_axis(w, "joystick-a-x");
    ASSERT_NE(x, nullptr);
    SDL_JoystickSetVirtualAxis(stick, 0, 20000);
    EXPECT_EQ(input_read_axis(x), 20000);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    // The lowest raw value is read as -32767, so both directions have the same reach.
    EXPECT_EQ(input_read_axis(x), -0x7FFF);
    input_close_axis(x);
}

TEST_F(VirtualJoystick, ButtonsQueueEvents)
{
    int code = 0;
    ASSERT_EQ(input_parse_key(w, &code, "Joystick1.key[3]"), 1);
    InputDevice *j = find("Joystick1");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(code, (int)j->id + 3);
    SDL_JoystickSetVirtualButton(stick, 3, 1);
    int got = 0, pressed = 0;
    bool seen = false;
    // Other events may come first, so up to 20 rounds drain the queue and look only for this code.
    for (int i = 0; i < 20 && !seen; i++)
        while (input_next_event(w, &got, &pressed))
            if (got == code && pressed)
                seen = true;
    EXPECT_TRUE(seen);
    SDL_JoystickSetVirtualButton(stick, 3, 0);
    seen = false;
    for (int i = 0; i < 20 && !seen; i++)
        while (input_next_event(w, &got, &pressed))
            if (got == code && !pressed)
                seen = true;
    EXPECT_TRUE(seen);
}

TEST_F(VirtualJoystick, AxisDrivesTheThrottleChannel)
{
    cfg_reset_defaults();
    // The two numbers bound the used part of the axis: 0.0625 and below gives 0, 0.9375 and above
    // gives 1.
    cfg_parse_binding(&g_bindings[BIND_THROTTLE], "(0.0625,0.9375)joystick-a-y");
    cfg_resolve_bindings(w);
    ASSERT_NE(g_bindings[BIND_THROTTLE].axis, nullptr);
    ControlState state;
    ControlLoop loop{};
    controls_init(&state);
    struct Case {
        int raw;
        float throttle;
    } cases[] = {{0, 0.0f}, {-20000, 0.0f}, {32767, 1.0f}, {16384, (0.5f - 0.0625f) / 0.875f}};
    for (const Case &c : cases) {
        SDL_JoystickSetVirtualAxis(stick, 1, (Sint16)c.raw);
        controls_begin_step(&state, &loop);
        int code, pressed;
        // Events are drained between the begin and end of the step; their contents don't matter
        // here.
        while (input_next_event(w, &code, &pressed)) {
        }
        controls_end_step(&state);
        EXPECT_NEAR(state.channels[CH_THROTTLE], c.throttle, 1e-4) << c.raw;
    }
    // The axis handles are closed while the window is still open, before the global bindings are
    // reset.
    cfg_close_binding_axes();
    cfg_reset_defaults();
}

}  // namespace
