// The editor's input from synthetic events: what is consumed, the keys, the
// widget clicks and drags, panning, the held tools, and the mapping from
// window pixels to the map.
#include "editor_fixture.h"

#include "ui/ui.h"

namespace {

// Sends synthetic presses and releases through editor_handle_input(code, down), runs frames with
// editor_update_frame, and checks the return value together with what changed in g_editor and
// g_editor_settings. The fixture swaps the key bindings for fixed codes, builds flat ground and
// hides the widgets, so a test meets just the widgets it puts back with place(). The mouse
// position is global state that has to be set before the event that reads it. Drags and held tools
// need a press, then frames, then a release.
constexpr int kMouseLeft = 0x2001, kMouseRight = 0x2002;
constexpr int kLeft = 0x114b, kRight = 0x114d, kUp = 0x1148, kDown = 0x1150;

class InputTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The bindings are globals that outlive this test, so SetUp keeps the old values and
        // TearDown puts them back. Both must use the same slot order: the two mouse buttons, then
        // left, right, up, down.
        saved_keys_[0] = g_key_mouse_left;
        saved_keys_[1] = g_key_mouse_right;
        saved_keys_[2] = g_key_left;
        saved_keys_[3] = g_key_right;
        saved_keys_[4] = g_key_up;
        saved_keys_[5] = g_key_down;
        g_key_mouse_left = kMouseLeft;
        g_key_mouse_right = kMouseRight;
        g_key_left = kLeft;
        g_key_right = kRight;
        g_key_up = kUp;
        g_key_down = kDown;
        // Flat ground at 10 means that a height which differs later was changed by a tool.
        make(6, 4.0f, [](int, int) { return 10.0f; });
        editor_panel_hide_all();
        g_editor_settings.zoom = 1.0;
        // Parks the mouse to the right of x = 250, where the rectangles from place() end, so keys
        // reach the map until a test moves it.
        point(700, 400);
    }
    void TearDown() override
    {
        g_key_mouse_left = saved_keys_[0];
        g_key_mouse_right = saved_keys_[1];
        g_key_left = saved_keys_[2];
        g_key_right = saved_keys_[3];
        g_key_up = saved_keys_[4];
        g_key_down = saved_keys_[5];
        editor_panel_hide_all();
        EditorTest::TearDown();
    }
    static void point(int x, int y)
    {
        // Sets the position without sending an event. The editor sees the move at its next
        // editor_handle_input or editor_update_frame call.
        g_mouse_x = x;
        g_mouse_y = y;
    }
    // Puts widget `w` at a rectangle on the left of the window, as drawing
    // would.
    static void place(int w, int y0)
    {
        *g_editor_hit_list[w] = UiRect{10, y0, 250, y0 + 20};
    }
    int saved_keys_[6];
};

}  // namespace

TEST_F(InputTest, TabIsNeverConsumed)
{
    // A return of 0 means the key is left for others to handle. Over a widget other keys are
    // taken, as KeysOverAWidgetGoToTheWidget shows, so Tab has to be an exception there too.
    EXPECT_EQ(editor_handle_input(9, 1), 0);
    place(EDITOR_W_ZOOM, 100);
    point(100, 110);
    EXPECT_EQ(editor_handle_input(9, 1), 0);
    EXPECT_EQ(editor_handle_input(9, 0), 0);
}

TEST_F(InputTest, WidgetClickRunsTheWidgetAndIsNotConsumed)
{
    place(EDITOR_SMUDGE, 100);
    *g_editor_hit_list[EDITOR_W_DUMMY] = UiRect{0, 0, 260, 768};
    // (50, 110) lies inside both the smudge button and the large dummy rectangle, and the button
    // has to win.
    point(50, 110);
    EXPECT_EQ(editor_handle_input(kMouseLeft, 1), 0);
    EXPECT_EQ(g_editor.mode, EDITOR_SMUDGE);
    // A press on a widget stores the widget's number plus 0x10000, while a press on the map stores
    // 1. That keeps a held button over the panel apart from a held tool.
    EXPECT_EQ(g_editor.button_state, EDITOR_SMUDGE + 0x10000);
    EXPECT_EQ(editor_handle_input(kMouseLeft, 0), 1);
    EXPECT_EQ(g_editor.button_state, 0);
    // The panel's background: nothing happens to the mode or the map.
    const float before = h(10, 10);
    point(50, 300);
    EXPECT_EQ(editor_handle_input(kMouseLeft, 1), 0);
    for (int i = 0; i < 40; i++)
        editor_update_frame();
    editor_handle_input(kMouseLeft, 0);
    EXPECT_EQ(g_editor.mode, EDITOR_SMUDGE);
    EXPECT_EQ(h(10, 10), before);
}

TEST_F(InputTest, KeysOverAWidgetGoToTheWidget)
{
    place(EDITOR_W_RADIUS, 100);
    point(100, 110);
    const double radius = g_editor_settings.radius;
    // Over a widget 's' is still consumed but must not save; the status shows the plain key
    // message instead.
    EXPECT_EQ(editor_handle_input('s', 1), 1);
    EXPECT_STRNE(g_editor.status, "Saved!");
    EXPECT_STREQ(g_editor.status, "Pressed 0x73 ('s')");
    EXPECT_EQ(editor_handle_input(kRight, 1), 1);
    EXPECT_DOUBLE_EQ(g_editor_settings.radius, radius + 1);
    EXPECT_EQ(editor_handle_input(kLeft, 1), 1);
    EXPECT_EQ(editor_handle_input(kLeft, 1), 1);
    // One step up and two down from the starting radius leave it one below the start.
    EXPECT_DOUBLE_EQ(g_editor_settings.radius, radius - 1);
    // A choice steps through its options and wraps.
    editor_panel_hide_all();
    place(EDITOR_W_SUBMODE, 100);
    point(101, 111);
    editor_handle_input(kLeft, 1);
    EXPECT_EQ(g_editor_settings.submode, EDITOR_SUBMODE_LOWER_ONLY);
    editor_handle_input(kRight, 1);
    EXPECT_EQ(g_editor_settings.submode, EDITOR_SUBMODE_ASSIGN);
}

// A zoom key moves by 0.5 and a strength key by 0.25, each stopping at its bound.
TEST_F(InputTest, ZoomKeys)
{
    g_editor_settings.zoom = 1.0;
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(editor_handle_input('=', 1), 1);
    // Twenty half steps from 1.0 add 10.
    EXPECT_DOUBLE_EQ(g_editor_settings.zoom, 11.0);
    // No limit short of where 2^Zoom would overflow.
    for (int i = 0; i < 400; i++)
        editor_handle_input('=', 1);
    // Another 400 presses would reach 11 + 200 = 211 without the cap, far past 128, where 2^zoom
    // no longer fits a float.
    EXPECT_DOUBLE_EQ(g_editor_settings.zoom, EDITOR_ZOOM_KEY_MAX);
    EXPECT_TRUE(std::isfinite((float)std::exp2(g_editor_settings.zoom)));
    g_editor_settings.zoom = -2.75;
    editor_handle_input('-', 1);
    // A full half step from -2.75 would give -3.25, so this press is cut short at the lower bound.
    EXPECT_DOUBLE_EQ(g_editor_settings.zoom, -3.0);
    editor_handle_input('-', 1);
    EXPECT_DOUBLE_EQ(g_editor_settings.zoom, -3.0);
    // Strength keys keep to the slider's bounds.
    g_editor_settings.strength = 4.875;
    editor_handle_input(']', 1);
    editor_handle_input(']', 1);
    // 4.875 + 0.25 would be 5.125, so the value stops at 5.0. The next '[' then counts down from
    // 5.0, giving 4.75.
    EXPECT_DOUBLE_EQ(g_editor_settings.strength, 5.0);
    editor_handle_input('[', 1);
    EXPECT_DOUBLE_EQ(g_editor_settings.strength, 4.75);
}

TEST_F(InputTest, DigitSelectsAModeWithASnapshot)
{
    g_editor.mode = EDITOR_GRADIENT_EDIT;
    const int held = g_editor.valid_count;
    editor_store_height(t(), 5, 5, 42.0f);
    g_editor.modified = 1;
    EXPECT_EQ(editor_handle_input('3', 1), 1);
    EXPECT_EQ(g_editor.mode, EDITOR_GRADIENT_LINEAR_PAINT);
    // Choosing a mode by digit also takes an undo snapshot, and the reference heights pick up the
    // 42 stored above.
    EXPECT_EQ(g_editor.valid_count, held + 1);
    EXPECT_EQ(g_editor.reference_heights[5 * t()->samples + 5], 42.0f);
    // A digit that selects a mode leaves "OK" rather than the "Pressed 0x.." text.
    EXPECT_STREQ(g_editor.status, "OK");
    // Indexed by digit minus one: '3' gives modes[2] = 5, the linear paint mode checked above.
    // Mode 3 has no digit.
    const int modes[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int d = 0; d < 9; d++) {
        editor_handle_input('1' + d, 1);
        EXPECT_EQ(g_editor.mode, modes[d]) << d;
    }
}

TEST_F(InputTest, KeysOfOneModeOnly)
{
    struct Case {
        int mode, code, consumed;
    };
    // The same code can be taken in one mode and left alone in another: 127 is used with
    // billboards but not with timing gates, and 'X' with decals but not with statues.
    const Case cases[] = {
        {EDITOR_TIMING_GATE, 127, 0}, {EDITOR_TIMING_GATE, 'x', 0}, {EDITOR_RAISE, 'd', 0},
        {EDITOR_STATUES, 'X', 0},     {EDITOR_BILLBOARDS, 127, 1},  {EDITOR_STATUES, 'd', 1},
        {EDITOR_DECALS, 'X', 1},      {EDITOR_RAISE, 'q', 0},       {EDITOR_RAISE, 'u', 1},
        {EDITOR_RAISE, 'f', 1},       {EDITOR_RAISE, 8, 1},         {EDITOR_RAISE, 'i', 1},
    };
    for (const Case &c : cases) {
        g_editor.mode = c.mode;
        EXPECT_EQ(editor_handle_input(c.code, 1), c.consumed) << c.mode << " " << c.code;
        EXPECT_EQ(editor_handle_input(c.code, 0), 0) << "a release of a key";
    }
}

TEST_F(InputTest, ArrowsPanByAQuarterOfTheView)
{
    const float w = t()->world_size;
    g_editor.view_centre_x = g_editor.view_centre_z = w / 2;
    g_editor_settings.zoom = 2.0;
    EXPECT_EQ(editor_handle_input(kRight, 1), 1);
    // At zoom 2 the view spans w / 4, so a quarter of it is w / 16. Up lowers z.
    EXPECT_FLOAT_EQ(g_editor.view_centre_x, w / 2 + w / 4 * 0.25f);
    EXPECT_EQ(editor_handle_input(kUp, 1), 1);
    EXPECT_FLOAT_EQ(g_editor.view_centre_z, w / 2 - w / 4 * 0.25f);
    editor_handle_input(kLeft, 1);
    editor_handle_input(kDown, 1);
    EXPECT_FLOAT_EQ(g_editor.view_centre_x, w / 2);
    EXPECT_FLOAT_EQ(g_editor.view_centre_z, w / 2);
}

TEST_F(InputTest, RightButtonPansWithTheMouse)
{
    const float w = t()->world_size;
    g_editor.view_centre_x = g_editor.view_centre_z = w / 2;
    g_editor_settings.zoom = 0.0;
    point(600, 400);
    EXPECT_EQ(editor_handle_input(kMouseRight, 1), 1);
    point(500, 450);
    editor_update_frame();
    // At zoom 0 the 768 pixels of window height span the world, so k is the map distance of one
    // pixel.
    const float k = w / 768.0f;
    // The centre moves against the mouse: 100 pixels left adds 100 * k to x, and 50 down takes 50
    // * k from z, so the map follows the hand.
    EXPECT_FLOAT_EQ(g_editor.view_centre_x, w / 2 + 100 * k);
    EXPECT_FLOAT_EQ(g_editor.view_centre_z, w / 2 - 50 * k);
    EXPECT_EQ(editor_handle_input(kMouseRight, 0), 1);
    point(300, 300);
    editor_update_frame();
    EXPECT_FLOAT_EQ(g_editor.view_centre_x, w / 2 + 100 * k);
}

TEST_F(InputTest, HeldLeftButtonRaisesAndSnapshotsOnRelease)
{
    g_editor.mode = EDITOR_RAISE;
    g_editor_settings.zoom = 0.0;
    g_editor.view_centre_x = g_editor.view_centre_z = t()->world_size / 2;
    point(512, 384);
    // With the view centred at zoom 0 the window's middle is the middle of the map, which is the
    // sample (c, c).
    const int u = t()->samples, c = u / 2;
    const float before = h(c, c);
    EXPECT_EQ(editor_handle_input(kMouseLeft, 1), 1);
    EXPECT_EQ(g_editor.button_state, 1);
    // The press itself just starts the tool; the raising happens frame by frame.
    for (int i = 0; i < 64; i++)
        editor_update_frame();
    EXPECT_GT(h(c, c), before);
    const int held = g_editor.valid_count;
    EXPECT_EQ(editor_handle_input(kMouseLeft, 0), 1);
    EXPECT_EQ(g_editor.button_state, 0);
    // The count of snapshots stops at EDITOR_UNDO_SLOTS, so with full slots a release leaves it
    // unchanged.
    EXPECT_EQ(g_editor.valid_count, std::min(held + 1, EDITOR_UNDO_SLOTS));
    EXPECT_EQ(g_editor.reference_heights[(size_t)c * u + c], h(c, c));
}

TEST_F(InputTest, SliderFollowsADrag)
{
    place(EDITOR_W_FOCUS, 100);
    // The bar's ends are set by hand because nothing is drawn here. At x = 249 the mouse is 119 /
    // 120 along the bar, about 0.99, which the tolerance allows for.
    g_editor_panel.focus.bar_x0 = 130;
    g_editor_panel.focus.bar_x1 = 250;
    point(140, 110);
    EXPECT_EQ(editor_handle_input(kMouseLeft, 1), 0);
    point(250 - 1, 110);
    editor_update_frame();
    EXPECT_NEAR(g_editor_settings.focus, 1.0, 0.04);
    // Off the widget the drag stops following.
    point(600, 110);
    editor_update_frame();
    EXPECT_NEAR(g_editor_settings.focus, 1.0, 0.04);
    editor_handle_input(kMouseLeft, 0);
}

TEST_F(InputTest, TypedCharactersShowInTheStatus)
{
    editor_handle_input('q', 1);
    EXPECT_STREQ(g_editor.status, "Pressed 0x71 ('q')");
    editor_handle_input(3, 1);
    // Code 3 has no printable character, so the quoted part is left out.
    EXPECT_STREQ(g_editor.status, "Pressed 0x03");
}

TEST_F(InputTest, ScreenToMap)
{
    const float w = t()->world_size;
    // A case gives the window size, the zoom, the view centre, a window point and the map point
    // expected for it. The result is centre + (pixel - half the window) * world / height / 2^zoom
    // on both axes, so the width does not affect the scale.
    struct Case {
        int width, height;
        double zoom;
        float cx, cz, x, y, mx, mz;
    };
    const Case cases[] = {
        // The window centre is the view centre.
        {1024, 768, 1.0, 100, 50, 512, 384, 100, 50},
        // At Zoom 0 the window height spans the world.
        {1024, 768, 0.0, w / 2, w / 2, 512, 0, w / 2, 0},
        {1024, 768, 0.0, w / 2, w / 2, 512 + 384, 768, w / 2 + w / 2, w},
        // Each zoom step halves it.
        {1024, 768, 1.0, w / 2, w / 2, 512, 0, w / 2, w / 4},
        {1024, 768, -1.0, 0, 0, 512, 768, 0, w},
        // Odd sizes: the centre is in whole pixels.
        {801, 601, 0.0, 0, 0, 400, 300, 0, 0},
    };
    for (const Case &c : cases) {
        g_editor_settings.window_width = c.width;
        g_editor_settings.window_height = c.height;
        g_editor_settings.zoom = c.zoom;
        g_editor.view_centre_x = c.cx;
        g_editor.view_centre_z = c.cz;
        const float in[2] = {c.x, c.y};
        float out[2];
        editor_screen_to_map(out, in);
        EXPECT_NEAR(out[0], c.mx, 1e-3) << c.x << "," << c.y;
        EXPECT_NEAR(out[1], c.mz, 1e-3) << c.x << "," << c.y;
    }
}

TEST_F(InputTest, NothingIsUsedWithoutATrack)
{
    editor_free();
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (int code : {(int)'s', (int)'=', kMouseLeft, kMouseRight, kLeft, 127})
        EXPECT_EQ(editor_handle_input(code, 1), 0) << code;
    // Passes if the frame returns without needing the terrain that editor_free let go.
    editor_update_frame();
}
