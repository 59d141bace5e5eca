// Widget input and hit tests, without a window.
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// These codes all lie above 0xFF, so none of them collides with the character and control codes
// that the tests pass through the same parameter, such as 'x', 8 or 127.
constexpr int kLeft = 0x104B, kRight = 0x104D, kEnter = 0x101C, kPadEnter = 0x111C, kMouse = 0x2000;

// The input handlers read the key bindings and the pointer from globals. SetUp runs before each
// test, so a pointer position left by one test cannot reach the next. The start position (-50,
// -50) lies outside every rectangle used here, including the all-zero ones, so a mouse code hits
// nothing until a test moves the pointer.
class UiInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_key_left = kLeft;
        g_key_right = kRight;
        g_key_enter = kEnter;
        g_key_keypad_enter = kPadEnter;
        g_key_mouse_left = kMouse;
        g_mouse_x = g_mouse_y = -50;
    }
};

TEST_F(UiInputTest, ChoiceStepsAndWrapsBothWays)
{
    static const char *const opts[] = {"a", "b", "c"};
    struct Case {
        int start, code, want;
    } cases[] = {
        {2, kRight, 0}, {0, kLeft, 2}, {1, kEnter, 2}, {1, kPadEnter, 2}, {2, 32, 0}, {1, 'x', 1}, {1, kMouse, 1},
    };
    // With three options, right from 2 wraps to 0 and left from 0 wraps to 2. Both Enter keys and
    // the space code 32 step forward like right, while 'x' and a click outside the rectangle leave
    // the index alone.
    for (const Case &c : cases) {
        UiChoice ch{"L", opts, 3, c.start, {}};
        ui_handle_choice_input(&ch, c.code);
        EXPECT_EQ(ch.index, c.want) << c.start << " " << c.code;
    }
    // A click inside the rectangle steps forward.
    UiChoice ch{"L", opts, 3, 0, {10, 10, 100, 30}};
    g_mouse_x = 50;
    g_mouse_y = 20;
    ui_handle_choice_input(&ch, kMouse);
    EXPECT_EQ(ch.index, 1);
    // No options: nothing moves.
    UiChoice empty{"L", nullptr, 0, 0, {}};
    // An empty choice has no valid index to wrap to, so both directions must leave it at 0 without
    // touching the null option list.
    ui_handle_choice_input(&empty, kRight);
    ui_handle_choice_input(&empty, kLeft);
    EXPECT_EQ(empty.index, 0);
}

TEST_F(UiInputTest, SliderKeysClicksAndDrags)
{
    UiSlider s{"S", 5.0, 0.5, 0.0, 10.0, {100, 100, 300, 120}};
    s.bar_x0 = 200;
    s.bar_x1 = 300;
    g_mouse_y = 110;
    // (237 - 200) / 100 of the range 0 to 10 is 3.7, which lands on the 0.5 grid as 3.5.
    g_mouse_x = 237;  // 37 % of the bar
    ui_handle_slider_input(&s, kMouse);
    EXPECT_DOUBLE_EQ(s.value, 3.5);
    g_mouse_x = 290;
    ui_handle_slider_input(&s, UI_CODE_DRAG);
    EXPECT_DOUBLE_EQ(s.value, 9.0);
    // 20 px left of the bar: outside the 15-px margin, no change.
    g_mouse_x = 180;
    ui_handle_slider_input(&s, kMouse);
    EXPECT_DOUBLE_EQ(s.value, 9.0);
    // Within the margin left of the bar: clamped to the minimum.
    g_mouse_x = 190;
    ui_handle_slider_input(&s, kMouse);
    EXPECT_DOUBLE_EQ(s.value, 0.0);
    // At the maximum a step right would give 10.5 and is clamped to 10; a step left then gives
    // 9.5.
    s.value = 10;
    ui_handle_slider_input(&s, kRight);
    EXPECT_DOUBLE_EQ(s.value, 10.0);
    ui_handle_slider_input(&s, kLeft);
    EXPECT_DOUBLE_EQ(s.value, 9.5);
    ui_handle_slider_input(&s, 'a');
    EXPECT_DOUBLE_EQ(s.value, 9.5);
    // Outside the rectangle's rows a click does nothing.
    g_mouse_x = 250;
    // x = 250 is on the bar and would set 5.0, so only the row, 20 px below the rectangle, rejects
    // this click.
    g_mouse_y = 140;
    ui_handle_slider_input(&s, kMouse);
    EXPECT_DOUBLE_EQ(s.value, 9.5);
}

TEST_F(UiInputTest, SliderWithoutStepOrBarNeverChanges)
{
    UiSlider s{"S", 4.0, 0.0, 0.0, 10.0, {100, 100, 300, 120}};
    s.bar_x0 = s.bar_x1 = 200;
    // The pointer is inside the rectangle, so a miss is not what keeps the value: the zero step
    // stops the keys, and a bar of no width offers no fraction to compute.
    g_mouse_x = 200;
    g_mouse_y = 110;
    for (int code : {kLeft, kRight, kMouse}) {
        ui_handle_slider_input(&s, code);
        EXPECT_DOUBLE_EQ(s.value, 4.0);
    }
    s.step = -1;
    ui_handle_slider_input(&s, kRight);
    EXPECT_DOUBLE_EQ(s.value, 4.0);
    s.step = 1;  // a bar of no width: keys act, the mouse does not
    ui_handle_slider_input(&s, kMouse);
    EXPECT_DOUBLE_EQ(s.value, 4.0);
    ui_handle_slider_input(&s, kRight);
    EXPECT_DOUBLE_EQ(s.value, 5.0);
}

TEST_F(UiInputTest, TextInsertOverwriteBackspaceDeleteAndTheMaximum)
{
    // Each row gives the text, cursor, insert flag (0 overwrites) and code, then the expected text
    // and cursor. Overwriting at the end of the text appends. Code 8 removes the character before
    // the cursor and moves it back; 127 removes the one at the cursor, which stays put.
    struct Case {
        const char *start;
        int cursor, insert, code;
        const char *want;
        int want_cursor;
    } cases[] = {
        {"abcde", 2, 1, 'x', "abxcd", 3},   // full: the last character falls off
        {"abcde", 5, 1, 'x', "abcde", 5},   // at the maximum: ignored
        {"ab", 2, 1, 'x', "abx", 3},
        {"abc", 1, 0, 'x', "axc", 2},
        {"ab", 2, 0, 'x', "abx", 3},
        {"abc", 1, 1, 8, "bc", 0},
        {"abc", 0, 1, 8, "abc", 0},
        {"abc", 1, 1, 127, "ac", 1},
        {"abc", 3, 1, 127, "abc", 3},
        {"abc", 1, 1, kLeft, "abc", 0},
        {"abc", 0, 1, kLeft, "abc", 0},
        {"abc", 3, 1, kRight, "abc", 3},
        {"abc", 1, 1, 300, "abc", 1},       // above 255
        {"abc", 1, 1, 0xE9, "abc", 1},      // not ASCII
        {"abc", 1, 1, 7, "abc", 1},         // control character
        {"abc", 1, 1, ' ', "a bc", 2},
    };
    for (const Case &c : cases) {
        // Room for the field's maximum of five characters plus the terminator; the handler edits
        // this buffer in place.
        char buf[6];
        strcpy(buf, c.start);
        UiTextField f{"T", 5, buf, c.cursor, c.insert, {}};
        ui_handle_text_input(&f, c.code);
        EXPECT_STREQ(buf, c.want) << c.start << " " << c.cursor << " " << c.code;
        EXPECT_EQ(f.cursor, c.want_cursor) << c.start << " " << c.code;
    }
}

TEST_F(UiInputTest, ButtonsHiddenRectanglesAndTheWidgetList)
{
    UiButton hidden{"H", {}};
    UiButton shown{"S", {10, 10, 50, 30}};
    g_mouse_x = 20;
    g_mouse_y = 20;
    EXPECT_FALSE(ui_is_button_pressed(&hidden, kMouse));
    EXPECT_TRUE(ui_is_button_pressed(&shown, kMouse));
    // Key codes press a button whatever its rectangle, so even the hidden one answers; only the
    // mouse code needs a hit.
    for (int code : {kEnter, kPadEnter, 32}) {
        EXPECT_TRUE(ui_is_button_pressed(&hidden, code));
        EXPECT_TRUE(ui_is_button_pressed(&shown, code));
    }
    EXPECT_FALSE(ui_is_button_pressed(&shown, 'a'));
    // Strictly inside.
    g_mouse_x = 10;
    EXPECT_FALSE(ui_is_mouse_in_rect(&shown.rect));
    g_mouse_x = 11;
    EXPECT_TRUE(ui_is_mouse_in_rect(&shown.rect));
    UiRect a{0, 0, 5, 5}, b{10, 10, 50, 30}, c{0, 0, 100, 100};
    // The list ends at the null pointer. The pointer at (11, 20) misses the first rectangle and
    // lies in both others, and the earlier entry wins, giving index 1.
    UiRect *list[] = {&a, &b, &c, nullptr};
    EXPECT_EQ(ui_find_widget_under_mouse(list), 1);
    UiRect *none[] = {nullptr};
    EXPECT_EQ(ui_find_widget_under_mouse(none), -1);
    EXPECT_EQ(ui_find_widget_under_mouse(nullptr), -1);
    // Hiding a rectangle takes it out of hit tests but not out of the list, so the one behind it
    // is found under its unchanged index 2.
    ui_hide_rect(&b);
    EXPECT_EQ(b.x0, -1);
    EXPECT_EQ(ui_find_widget_under_mouse(list), 2);
}

TEST_F(UiInputTest, SettingFromText)
{
    UiSlider s{"S", 5.0, 1.0, 0.0, 100.0, {}};
    EXPECT_EQ(ui_set_slider_from_text(&s, "abc"), 0);
    EXPECT_DOUBLE_EQ(s.value, 5.0);
    // Out-of-range numbers are accepted and clamped, here to 100, whereas text that is no finite
    // number returns 0 and keeps the old value.
    EXPECT_EQ(ui_set_slider_from_text(&s, "1e9"), 1);
    EXPECT_DOUBLE_EQ(s.value, 100.0);
    EXPECT_EQ(ui_set_slider_from_text(&s, "nan"), 0);
    EXPECT_EQ(ui_set_slider_from_text(&s, "inf"), 0);
    EXPECT_DOUBLE_EQ(s.value, 100.0);
    static const char *const opts[] = {"No", "Yes"};
    UiChoice c{"C", opts, 2, 0, {}};
    EXPECT_EQ(ui_set_choice_by_name(&c, "Yes"), 1);
    EXPECT_EQ(c.index, 1);
    // Names match by exact case. The index is already 1, so the return value is what shows the
    // refusal.
    EXPECT_EQ(ui_set_choice_by_name(&c, "yes"), 0);
    EXPECT_EQ(c.index, 1);
}

TEST(UiLayoutTest, MenuFrameFitsTheFourThreeAreaIntoAnyWindow)
{
    // 16:9 at 1280x720: height decides; the left edge moves right.
    const float H = 1.0f, W = 16.0f / 9.0f;
    UiMenuFrame f = ui_menu_frame(15, 0, 0, W, H, 1280, 720);
    // Half the width left over beside the 4:3 area, in menu units: (16/9 - 4/3) * 15 / 2 = 3.33,
    // which at 48 px a unit is 160 px.
    const float edge = (W - 4 * H / 3) * 15 / (2 * H);
    EXPECT_FLOAT_EQ(f.cursor[0], edge);
    EXPECT_FLOAT_EQ(f.scale[0], 720.0f / 15);
    // The vertical scale is negative because menu units grow upwards while window rows grow
    // downwards.
    EXPECT_FLOAT_EQ(f.scale[1], -720.0f / 15);
    float cursor[2] = {f.cursor[0], f.cursor[1]};
    UiRect r = ui_widget_rect(cursor, f.scale, 15);
    EXPECT_EQ(r.x0, (int)(edge * 720.0f / 15));
    EXPECT_NEAR(r.x0, 160, 1);  // (1280 - 960) / 2
    // 3:4 at 600x800: width decides; the top edge moves down.
    UiMenuFrame t = ui_menu_frame(32, 0, -1, 0.75f, 1.0f, 600, 800);
    // The area is 600 * 3/4 = 450 px high, so each of the 32 units is about 14.06 px.
    EXPECT_FLOAT_EQ(t.scale[0], 600.0f * 3 / (4 * 32));
    float c2[2] = {t.cursor[0], t.cursor[1]};
    UiRect r2 = ui_widget_rect(c2, t.scale, 1);
    EXPECT_NEAR(r2.y0, (800 - 450) / 2, 1);  // a 4:3 area 450 px high, centred
    // 4:3 exactly: both forms agree with the window.
    UiMenuFrame q = ui_menu_frame(32, 0, 0, 4.0f / 3, 1.0f, 800, 600);
    EXPECT_FLOAT_EQ(q.cursor[0], 0);
    // 4/3 has no exact float value, so the vertical offset may keep a tiny remainder.
    EXPECT_NEAR(q.cursor[1], 0, 1e-5);
    EXPECT_FLOAT_EQ(q.scale[0], 600.0f / 32);
}

}  // namespace
