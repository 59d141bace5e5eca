// The setup, controls, graphics and multiplayer pages drawn under Xvfb (every
// item inside the window, no two items on top of each other), and the axis
// watch of a binding capture on a virtual joystick.
#include "files/vfs.h"
#include "gl_fixture.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/render.h"
#include "gfx/text.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/net.h"
#include "platform/window.h"
#include "race/mp_client.h"
#include "settings/cfg.h"
#include "shell/controls.h"
#include "test_support.h"
#include "ui/menu_internal.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Draws menu pages into an offscreen target and checks them in two ways: by the rectangles the
// pages keep for their items, and by the colours of single pixels. A test calls draw, which
// switches the page and copies the picture to px_, and then expect_items, which takes the hover
// list of the page in g_menu_page. The order matters, because the rectangles are those of the last
// drawing. One window serves the whole suite, while the menu hooks are set up anew for each test.
class MenuPagesDrawTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The callback puts the settings at their defaults and builds the texture lists that the
        // pages show.
        window_ = gl_fixture_open("menu pages test", [] {
            cfg_reset_defaults();
            cfg_build_texture_lists();
        });
    }
    static void TearDownTestSuite()
    {
        gl_fixture_close(window_);
        window_ = nullptr;
    }
    void SetUp() override
    {
        // Skipping here keeps the test body from running, so draw can count on a window and on
        // framebuffer objects.
        if (!window_ || !g_gl_procs.glGenFramebuffersEXT)
            GTEST_SKIP() << "no display or no framebuffer objects";
        g_menu_hooks = MenuHooks{};
        menu_install_hooks();
    }
    void draw(int page, int cursor)
    {
        const int w = w_, h = h_;
        GlTarget target;
        ASSERT_TRUE(target.begin(w, h, false));
        // The page is flat, so what is drawn later has to cover what came before, whatever its
        // depth or winding.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0.1f, 0.3f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        menu_switch_page(page);
        // Set after the page switch, so the switch cannot replace the cursor the test asked for.
        g_menu_cursor = cursor;
        menu_draw_page();
        px_ = target.read();
        // With this variable set to a folder, each drawn page is also saved there as a picture,
        // named by its page number.
        if (const char *dir = getenv("VANTARO_MENU_PAGES_SHOT"))
            img_write_png_rgb((std::string(dir) + "/page" + std::to_string(page) + ".png").c_str(), px_.data(), w,
                              h);
    }
    // The pixel as 0xRRGGBB, with y counted from the top as in the item rectangles. px_ starts
    // with the bottom row, so y = 0 reads row 767 of 768. Nothing checks the range: x and y must
    // lie inside the picture.
    uint32_t at(int x, int y) const
    {
        const uint8_t *q = &px_[((size_t)(h_ - 1 - y) * w_ + x) * 3];
        return (uint32_t)q[0] << 16 | (uint32_t)q[1] << 8 | q[2];
    }
    // Every item of the page's hover list was drawn inside the window, no two
    // overlap, and the highlighted item looks unlike the next one.
    void expect_items(const char *what, int count)
    {
        const UiRect *rects[64];
        int n = 0;
        // The list ends with a null pointer. A page without a list gives n = 0 and fails the count
        // below.
        for (UiRect *const *r = hover(); r && *r && n < 64; r++)
            rects[n++] = *r;
        EXPECT_EQ(n, count) << what;
        for (int i = 0; i < n; i++) {
            const UiRect &r = *rects[i];
            EXPECT_GE(r.x0, 0) << what << " item " << i;
            EXPECT_GE(r.y0, 0) << what << " item " << i;
            EXPECT_LE(r.x1, w_) << what << " item " << i;
            EXPECT_LE(r.y1, h_) << what << " item " << i;
            // A rectangle left at zero would pass the window checks above, so a minimum size is
            // needed to catch an item that was not laid out.
            EXPECT_GT(r.x1 - r.x0, 10) << what << " item " << i;
            EXPECT_GT(r.y1 - r.y0, 10) << what << " item " << i;
            // Comparing with the earlier items only takes each pair once. Edges that touch count
            // as apart: one item may end at x = 100 where the next begins.
            for (int j = 0; j < i; j++) {
                const UiRect &o = *rects[j];
                const bool apart = r.x1 <= o.x0 || o.x1 <= r.x0 || r.y1 <= o.y0 || o.y1 <= r.y0;
                EXPECT_TRUE(apart) << what << " items " << j << " and " << i << " overlap";
            }
        }
    }
    static UiRect *const *hover()
    {
        switch (g_menu_page) {
        case MENU_BIKE_SETUP:
        case MENU_SUSPENSION:
        case MENU_ADVANCED_STABILITY: return menu_setup_hover_list(g_menu_page);
        case MENU_CONTROLS: return menu_controls_hover_list();
        case MENU_GRAPHICS:
        case MENU_ADVANCED_GRAPHICS: return menu_graphics_hover_list(g_menu_page);
        case MENU_MULTIPLAYER: return menu_multiplayer_hover_list();
        default: return nullptr;
        }
    }

    static TovaWindow *window_;
    // At this size a menu unit is 24 pixels both ways: 768 / 32, and 1024 / 42.67.
    int w_ = 1024, h_ = 768;
    std::vector<uint8_t> px_;
};
TovaWindow *MenuPagesDrawTest::window_ = nullptr;

TEST_F(MenuPagesDrawTest, BikeSetupPages)
{
    draw(MENU_BIKE_SETUP, 10);
    expect_items("Bike Setup", 24);
    draw(MENU_SUSPENSION, 3);
    expect_items("Suspension and Gearing", 17);
    // The grey read-out sits over the bar half of Fork Spring Rate.
    const UiRect &spring = g_cfg_fork_spring_rate_adjustment.rect;
    bool grey = false;
    // Searches for one pixel with equal channels between 61 and 199. Black, white and the clear
    // colour of draw do not qualify. The two rows at the top and bottom edge are left out.
    for (int x = (spring.x0 + spring.x1) / 2; x < spring.x1 && !grey; x++)
        for (int y = spring.y0 + 2; y < spring.y1 - 2 && !grey; y++) {
            const uint32_t c = at(x, y);
            const int r = (int)(c >> 16), g = (int)(c >> 8 & 255), b = (int)(c & 255);
            grey = r == g && g == b && r > 60 && r < 200;
        }
    EXPECT_TRUE(grey);
    draw(MENU_ADVANCED_STABILITY, 0);
    expect_items("Advanced Stability Setup", 13);
}

TEST_F(MenuPagesDrawTest, ControlsPage)
{
    KeyBinding *throttle = menu_controls_row(0);
    // The page is drawn as it looks while the throttle waits for a new key or axis. The capture is
    // ended right after drawing, so it does not reach later tests.
    g_binding_capture = throttle;
    draw(MENU_CONTROLS, 1);
    g_binding_capture = nullptr;
    expect_items("Customize Controls", 21);
    // Rows of the whole page width, 1.375 units apart.
    const UiRect &a = menu_controls_row(0)->rect, &b = menu_controls_row(1)->rect;
    // 1.375 units of 24 pixels are 33 pixels; the tolerance leaves room for rounding to whole
    // pixels.
    EXPECT_NEAR(b.y0 - a.y0, 1.375 * 768 / 32.0, 1.5);
    EXPECT_GT(a.x1 - a.x0, 1000 * 41.0 / 42.67 - 10);
}

TEST_F(MenuPagesDrawTest, GraphicsPages)
{
    // One capability is reported missing and the other present, so that both notes show up on one
    // page.
    g_cap_framebuffer_object = 0;
    g_cap_shaders = 1;
    g_cfg_render_texture.index = 2;
    draw(MENU_GRAPHICS, 4);
    expect_items("Graphics/Sound Setup", 14);
    draw(MENU_ADVANCED_GRAPHICS, 5);
    expect_items("Advanced Graphics Setup", 11);
    // Right of the method choice: the red "Not Available" note; right of the
    // shader choice the green "Available".
    const UiRect &method = g_cfg_render_texture.rect, &shader = g_cfg_use_shader.rect;
    const uint32_t red = at(method.x1 + 20, (method.y0 + method.y1) / 2);
    const uint32_t green = at(shader.x1 + 20, (shader.y0 + shader.y1) / 2);
    // The margin of 40 asks for a clear tint: on grey or white the channels are equal and the
    // check fails.
    EXPECT_GT((int)(red >> 16), (int)(red >> 8 & 255) + 40);
    EXPECT_GT((int)(green >> 8 & 255), (int)(green >> 16) + 40);
}

TEST_F(MenuPagesDrawTest, MultiplayerPageWithTheRiderTable)
{
    // A real socket and the running state stand in for a connection, with no server involved.
    g_mp_socket = net_udp_open();
    ASSERT_GE(g_mp_socket, 0);
    g_mp_state = MP_STATE_RUNNING;
    const char *names[3] = {"Joe Motocross", "Remote Rider", "Third Rider"};
    // The used slots are not adjacent, so the table is drawn with empty slots in between.
    const int slots[3] = {0, 4, 9};
    for (int i = 0; i < 3; i++) {
        g_mp_slot_kinds[slots[i]] = i == 0 ? RACE_KIND_HUMAN : RACE_KIND_REMOTE;
        g_mp_descriptions[slots[i]].name = names[i];
        g_mp_descriptions[slots[i]].bike = "taf450(2011)";
        snprintf(g_mp_descriptions[slots[i]].number, sizeof g_mp_descriptions[slots[i]].number, "%d", 10 + i);
        g_mp_ping[slots[i]] = 8 * (i + 1);
    }
    ui_set_text(&g_cfg_server_name, "127.0.0.1:4000");
    draw(MENU_MULTIPLAYER, 3);
    // The three riders add nothing to the hover list.
    expect_items("Multiplayer", 4);
    // The table's header bar darkens the backdrop below the field.
    const UiRect &field = g_cfg_server_name.rect;
    // 2.5 units, or 60 pixels, below the field. Each column is compared with its own pixel just
    // under the field, there and 30 pixels further down; one difference is enough.
    const int y = field.y1 + (int)(2.5 * 768 / 32.0);
    bool table = false;
    for (int x = 100; x < 900 && !table; x += 5)
        table = at(x, y) != at(x, field.y1 + 3) || at(x, y + 30) != at(x, field.y1 + 3);
    EXPECT_TRUE(table);
    mp_disconnect_reset();
    EXPECT_EQ(g_mp_socket, -1);
}

// ---- the axis watch -------------------------------------------------------------------

class AxisWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gl_fixture_have_display())
            GTEST_SKIP() << "no display";
        // Without this hint SDL drops joystick input while none of its own windows has the focus.
        // It is set before the subsystem starts.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        // Two axes, two buttons and no hats. The stick is attached before the window opens, and
        // the tests then look for it in the window's device list.
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
        ASSERT_GE(index_, 0) << SDL_GetError();
        stick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(stick_, nullptr);
        w_ = win_open_gl("axis watch test", 160, 120, 24, 0, 16, 0, 0);
        ASSERT_NE(w_, nullptr);
        g_window = w_;
        cfg_reset_defaults();
        g_menu_hooks = MenuHooks{};
        menu_install_hooks();
        log_path_ = test_make_dir("watchlog") + "/log.txt";
        // Set before the log is reset, so that the messages of this test go to its own file.
        setenv("TOVA_LOGFILE", log_path_.c_str(), 1);
        log_reset_for_test();
        g_debug_level = 1;
    }
    // Also runs when SetUp skipped or failed halfway, hence the checks. The capture and the
    // bindings give up their axes while the window still has its devices, and the stick is closed
    // before it is detached.
    void TearDown() override
    {
        g_debug_level = 0;
        menu_end_capture();
        cfg_close_binding_axes();
        if (w_)
            win_close_gl(w_);
        g_window = nullptr;
        if (stick_)
            SDL_JoystickClose(stick_);
        if (index_ >= 0)
            SDL_JoystickDetachVirtual(index_);
        log_close_file();
        unsetenv("TOVA_LOGFILE");
        log_reset_for_test();
    }
    // The position of a named axis, which is also its position in g_axis_watch_handles, or -1 if
    // it is not listed or no watch is running.
    int watch_index(const char *name)
    {
        for (int i = 0; g_axis_watch_names && g_axis_watch_names[i]; i++)
            if (strcmp(g_axis_watch_names[i], name) == 0)
                return i;
        return -1;
    }
    InputDevice *joystick()
    {
        for (InputDevice *d = w_->devices; d; d = d->next)
            if (strcmp(d->name, "Joystick1") == 0)
                return d;
        return nullptr;
    }
    int index_ = -1;
    SDL_Joystick *stick_ = nullptr;
    TovaWindow *w_ = nullptr;
    std::string log_path_;
};

TEST_F(AxisWatchTest, AnAxisHeldAwayFromTheCentreIsLeftOut)
{
    SDL_JoystickSetVirtualAxis(stick_, 0, 0);
    // 0x5000 is 20480 of 32767, well away from the centre when the watch begins.
    SDL_JoystickSetVirtualAxis(stick_, 1, 0x5000);
    KeyBinding *throttle = &g_bindings[BIND_THROTTLE];
    menu_watch_axes(throttle);
    EXPECT_EQ(g_binding_capture, throttle);
    const int a0 = watch_index("Joystick1 axis 0"), a1 = watch_index("Joystick1 axis 1");
    ASSERT_GE(a0, 0);
    ASSERT_GE(a1, 0);
    ASSERT_NE(g_axis_watch_handles, nullptr);
    EXPECT_NE(g_axis_watch_handles[a0], nullptr);
    // An ignored axis keeps its name in the list but has no handle, so code that walks the handles
    // must expect null entries.
    EXPECT_EQ(g_axis_watch_handles[a1], nullptr);
    ASSERT_NE(joystick(), nullptr);
    EXPECT_EQ(joystick()->axis_users, 1);
    const std::string log = test_read_file(log_path_);
    EXPECT_NE(log.find("Watching pots\n"), std::string::npos);
    EXPECT_NE(log.find("\tJoystick1 axis 0 Ok\n"), std::string::npos);
    EXPECT_NE(log.find("\tJoystick1 axis 1 Ignored (not centered)\n"), std::string::npos);

    // Moving the held axis further binds nothing; moving the watched one does.
    ControlState state;
    controls_init(&state);
    SDL_JoystickSetVirtualAxis(stick_, 1, 0x7FFF);
    controls_end_step(&state);
    EXPECT_EQ(g_binding_capture, throttle);
    // About -0.92 of full travel. The binding also takes over the direction, which is why hi is
    // negative below.
    SDL_JoystickSetVirtualAxis(stick_, 0, -30000);
    controls_end_step(&state);
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_STREQ(throttle->axis_name, "Joystick1 axis 0");
    EXPECT_LT(throttle->hi, 0);
    EXPECT_EQ(g_axis_watch_handles, nullptr);
    EXPECT_EQ(joystick()->axis_users, 1);  // only the binding's own handle
}

TEST_F(AxisWatchTest, WatchedAxesAreReleasedOnEscAndWhenTheDevicesGo)
{
    SDL_JoystickSetVirtualAxis(stick_, 0, 0);
    SDL_JoystickSetVirtualAxis(stick_, 1, 0);
    KeyBinding *chat = &g_bindings[BIND_CHAT];
    menu_watch_axes(chat);
    ASSERT_NE(joystick(), nullptr);
    EXPECT_EQ(joystick()->axis_users, 2);
    // A second start before the first ended releases the first's handles.
    menu_watch_axes(chat);
    // Still 2: handles kept from the first start would make it 4.
    EXPECT_EQ(joystick()->axis_users, 2);
    ControlState state;
    ControlLoop loop{};
    ControlHooks hooks{};
    controls_init(&state);
    // Looks up the key codes for this window; g_key_esc is needed for the dispatch below.
    controls_resolve_menu_keys(w_);
    ASSERT_NE(g_key_esc, 0);
    controls_dispatch(&state, &loop, &hooks, w_, g_key_esc, 1);
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_EQ(g_axis_watch_handles, nullptr);
    EXPECT_EQ(joystick()->axis_users, 0);
    EXPECT_STREQ(chat->key_name, "t");  // unchanged

    // The window closing takes the devices: the watch ends before they go.
    menu_watch_axes(chat);
    ASSERT_NE(g_axis_watch_handles, nullptr);
    win_close_gl(w_);
    // Cleared so that TearDown does not close the window a second time.
    w_ = nullptr;
    g_window = nullptr;
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_EQ(g_axis_watch_handles, nullptr);
}

}  // namespace
