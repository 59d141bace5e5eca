// Widgets drawn under Xvfb: each rectangle written by a draw call matches the
// pixels the widget covers, at three window shapes.
#include "files/vfs.h"
#include "gl_fixture.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/render.h"
#include "gfx/text.h"
#include "platform/window.h"
#include "race/series.h"
#include "settings/cfg.h"
#include "shell/console.h"
#include "shell/hud.h"
#include "ui/menu_internal.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class UiDrawTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window_ = gl_fixture_open("ui test");
    }
    static void TearDownTestSuite()
    {
        gl_fixture_close(window_);
        window_ = nullptr;
    }
    void SetUp() override
    {
        if (!window_ || !g_gl_procs.glGenFramebuffersEXT)
            GTEST_SKIP() << "no display or no framebuffer objects";
        cfg_reset_defaults();
    }

    // An off-screen target of w x h with the game's projection (`depth`:
    // with a depth buffer, cleared to the far plane).
    void begin(int w, int h, bool depth = false)
    {
        w_ = w;
        h_ = h;
        ASSERT_TRUE(target_.begin(w, h, depth));
        glDisable(GL_DEPTH_TEST);
        // Face culling stays on, as the game draws its menus with it.
        glEnable(GL_CULL_FACE);
        glClearColor(0.1f, 0.3f, 0.5f, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0));
    }
    void read() { px_ = target_.read(); }
    void end() { target_.end(); }
    void save(const char *env)
    {
        const char *path = getenv(env);
        if (!path)
            return;
        // The writer takes rows as glReadPixels gives them.
        img_write_png_rgb((std::string(path) + "-" + std::to_string(w_) + "x" + std::to_string(h_) + ".png").c_str(),
                          px_.data(), w_, h_);
    }
    // Pixel at window position (x right, y down).
    uint32_t at(int x, int y) const
    {
        x = std::clamp(x, 0, w_ - 1);
        y = std::clamp(y, 0, h_ - 1);
        const uint8_t *p = &px_[((size_t)(h_ - 1 - y) * w_ + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    // 3 px inside differs from 2 px outside on the right, top and bottom
    // edges (near the right end, clear of left-aligned text) and, when
    // `left`, on the left edge.
    void expect_edges(const UiRect &r, const char *what, bool left)
    {
        ASSERT_GT(r.x1 - r.x0, 8) << what;
        ASSERT_GT(r.y1 - r.y0, 8) << what;
        const int my = (r.y0 + r.y1) / 2, rx = r.x1 - 4;
        if (r.x1 + 2 < w_) {  // the wide rows end at the 4:3 area's edge
            EXPECT_NE(at(r.x1 - 3, my), at(r.x1 + 2, my)) << what << " right edge";
        }
        EXPECT_NE(at(rx, r.y0 + 3), at(rx, r.y0 - 2)) << what << " top edge";
        EXPECT_NE(at(rx, r.y1 - 3), at(rx, r.y1 + 2)) << what << " bottom edge";
        // Inside along the body the widget's colour is the same near both
        // horizontal edges.
        EXPECT_EQ(at(rx, r.y0 + 3), at(rx, r.y1 - 3)) << what;
        if (left) {
            EXPECT_NE(at(r.x0 + 3, my), at(r.x0 - 2, my)) << what << " left edge";
            EXPECT_EQ(at(r.x0 + 3, my), at(r.x0 + 3, r.y0 + 3)) << what;
        }
    }

    static TovaWindow *window_;
    GlTarget target_;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> px_;
};
TovaWindow *UiDrawTest::window_ = nullptr;

const int kSizes[][2] = {{800, 600}, {1280, 720}, {600, 800}};

TEST_F(UiDrawTest, EveryWidgetKindCoversItsRectangle)
{
    for (const auto &size : kSizes) {
        SCOPED_TRACE(size[0]);
        begin(size[0], size[1]);
        static const char *const blank[] = {""};
        UiButton button{"", {}}, toggle{"", {}}, label{"", {}};
        UiChoice choice{"", blank, 1, 0, {}};
        UiSlider slider{"", 10, 1, 0, 10, {}};
        char text[8] = "";
        UiTextField field{"", 7, text, 0, 1, {}};
        MenuLayout l;
        ui_begin_menu(32, 2, -2, l.cursor, l.scale);
        ui_draw_button(&button, 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0);
        ui_advance_cursor(l.cursor, l.scale, 0, -2);
        ui_draw_button(&toggle, 1, l.cursor, l.scale, UI_STANDARD_WIDTH, 0);
        ui_advance_cursor(l.cursor, l.scale, 0, -2);
        ui_draw_label(&label, l.cursor, l.scale, 10, 0, UI_GREEN_NOTE.text, UI_GREEN_NOTE.box);
        ui_advance_cursor(l.cursor, l.scale, 0, -2);
        ui_draw_choice(&choice, 0, l.cursor, l.scale, 25, 0, 0.4f);
        ui_advance_cursor(l.cursor, l.scale, 0, -2);
        ui_draw_slider(&slider, 0, l.cursor, l.scale, 25, 0, 0.5f);
        ui_advance_cursor(l.cursor, l.scale, 0, -2);
        ui_draw_text_field(&field, 0, l.cursor, l.scale, 25, 0, 0.3f);
        ui_end_transform();
        read();
        expect_edges(button.rect, "button", true);
        expect_edges(toggle.rect, "highlighted button", true);
        expect_edges(label.rect, "label", true);
        expect_edges(choice.rect, "choice", true);
        expect_edges(slider.rect, "slider", true);
        expect_edges(field.rect, "text field", true);
        // The slider's bar ends where the rectangle does.
        EXPECT_EQ(slider.bar_x1, slider.rect.x1);
        EXPECT_GT(slider.bar_x0, slider.rect.x0);
        // Rows 2 units apart at 32 units a view height (4:3 area).
        const float unit = size[0] * 3 > size[1] * 4 ? size[1] / 32.0f : size[0] * 3 / (4 * 32.0f);
        EXPECT_NEAR(toggle.rect.y0 - button.rect.y0, 2 * unit, 1.5);
        end();
    }
}

TEST_F(UiDrawTest, MenuPagesDrawWhereTheirHoverListsSay)
{
    for (const auto &size : kSizes) {
        SCOPED_TRACE(size[0]);
        menu_install_hooks();
        begin(size[0], size[1]);
        menu_switch_page(MENU_MAIN);
        g_menu_cursor = 0;
        menu_draw_page();
        read();
        save("VANTARO_MENU_SHOT_MAIN");
        for (int i = 0; i < 9; i++)
            expect_edges(menu_main_button(i)->rect, menu_main_button(i)->label, false);
        // The main menu's items lie inside the centred 4:3 area.
        const UiRect &first = menu_main_button(0)->rect;
        if (size[0] * 3 > size[1] * 4)
            EXPECT_NEAR(first.x0, (size[0] - size[1] * 4 / 3) / 2, 1);
        else
            EXPECT_NEAR(first.x0, 0, 1);
        end();

        begin(size[0], size[1]);
        menu_switch_page(MENU_NEW_RACE);
        g_menu_cursor = 1;
        menu_draw_page();
        read();
        save("VANTARO_MENU_SHOT_NEW_RACE");
        UiRect *const *list = menu_race_hover_list(MENU_NEW_RACE);
        int n = 0;
        for (; list[n]; n++)
            expect_edges(*list[n], ("new race item " + std::to_string(n)).c_str(), false);
        EXPECT_EQ(n, 47);
        // Gate 21 heads the second column, 28 units right of gate 1.
        EXPECT_EQ(g_cfg_gate_kinds[20].rect.y0, g_cfg_gate_kinds[0].rect.y0);
        EXPECT_GT(g_cfg_gate_kinds[20].rect.x0, g_cfg_gate_kinds[0].rect.x1);
        end();

        // The series event page with two rounds run of three.
        g_series.clear();
        SeriesRecord sr{};
        sr.title = "Drawn Cup";
        sr.rider_count = 3;
        sr.event_count = 3;
        sr.rider_numbers[0] = 21;
        sr.rider_numbers[1] = 34;
        sr.rider_numbers[2] = 55;
        sr.events.resize(3);
        const char *titles[] = {"First", "Second", "Third"};
        for (int e = 0; e < 3; e++) {
            sr.events[(size_t)e] = SeriesEvent{};
            sr.events[(size_t)e].title = titles[e];
            for (int i = 0; i < 4; i++) {
                sr.events[(size_t)e].moto_points[i] = 10 - 2 * i;
                sr.events[(size_t)e].round_points[i] = 10 - 2 * i;
                sr.events[(size_t)e].position[i] = (i + e) % 4;
            }
        }
        sr.completed = 2;
        series_compute_round_ranks(&sr);
        g_series.push_back(sr);
        g_series_selected = 0;
        begin(size[0], size[1]);
        menu_switch_page(MENU_SERIES_EVENT);
        menu_draw_page();
        read();
        save("VANTARO_MENU_SHOT_SERIES");
        UiRect *const *event_items = menu_race_hover_list(MENU_SERIES_EVENT);
        for (int i = 0; event_items[i]; i++)
            expect_edges(*event_items[i], ("series event item " + std::to_string(i)).c_str(), false);
        end();
        g_series.clear();

        // The picker over 23 options, second page: three rows shown.
        static const char *const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                                            "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w"};
        UiChoice many{"Many", names, 23, 0, {}};
        menu_switch_page(MENU_NEW_RACE);
        menu_open_picker(&many, "Choose Track", menu_set_picked_choice);
        begin(size[0], size[1]);
        menu_draw_page();
        read();
        save("VANTARO_MENU_SHOT_PICKER");
        for (int row = 0; row < MENU_PICKER_ROWS; row++)
            expect_edges(menu_picker_entry(row)->rect, ("picker row " + std::to_string(row)).c_str(), false);
        // Rows 1.25 units apart.
        const UiRect &r0 = menu_picker_entry(0)->rect, &r1 = menu_picker_entry(1)->rect;
        EXPECT_NEAR(r1.y0 - r0.y0, 1.25 * (r0.y1 - r0.y0), 2);
        end();

        begin(size[0], size[1]);
        menu_switch_page(MENU_QUIT);
        menu_draw_page();
        read();
        save("VANTARO_MENU_SHOT_QUIT");
        end();
        menu_switch_page(MENU_CLOSED);
    }
}

// The cursor block of a focused field is grey under the character at the
// cursor (a blank's width past the end); an unfocused field shows none.
TEST_F(UiDrawTest, AFocusedTextFieldShowsItsCursorBlock)
{
    struct Case {
        int focused, cursor;
    } cases[] = {{1, 0}, {1, 1}, {1, 3}, {0, 1}, {0, 3}};
    for (const auto &size : kSizes)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << size[0] << " focused " << c.focused << " cursor " << c.cursor);
            begin(size[0], size[1]);
            char text[8] = "ace";
            UiTextField field{"Name", 7, text, c.cursor, 1, {}};
            const float w = 25, split = 0.3f;
            MenuLayout l;
            ui_begin_menu(32, 2, -4, l.cursor, l.scale);
            ui_draw_text_field(&field, c.focused, l.cursor, l.scale, w, 0, split);
            ui_end_transform();
            read();
            char before[8] = {};
            memcpy(before, text, (size_t)c.cursor);
            const char one[2] = {c.cursor < 3 ? text[c.cursor] : ' ', 0};
            // Centre of the block across, high in the line: above the
            // lower-case letters drawn over it.
            const float x = l.cursor[0] + w * split + UI_BORDER + text_width(before) + text_width(one) / 2;
            const uint32_t p = at((int)(x * l.scale[0]), (int)((l.cursor[1] + 0.85f) * l.scale[1]));
            const bool grey = std::abs((int)(p >> 16) - 128) <= 2 && std::abs((int)(p >> 8 & 255) - 128) <= 2 &&
                              std::abs((int)(p & 255) - 128) <= 2;
            EXPECT_EQ(grey, c.focused != 0) << std::hex << p;
            end();
        }
}

// Menus, the console line and the HUD are drawn over the world whatever its
// depth buffer holds: the rider's own handlebar lies nearer than the plane
// at distance 1 they are drawn on. Each is drawn once over a cleared depth
// buffer and once over the depth of an invisible quad 0.3 ft ahead, with the
// depth test left as the world's objects use it; the pictures must match.
TEST_F(UiDrawTest, OverlaysAreNotCutByANearObjectsDepth)
{
    menu_install_hooks();
    char line[16] = "say hello";
    struct Case {
        const char *what;
        void (*draw)();
    } cases[] = {
        {"main menu", [] { menu_switch_page(MENU_MAIN); g_menu_cursor = 0; menu_draw_page(); }},
        {"new race", [] { menu_switch_page(MENU_NEW_RACE); g_menu_cursor = 1; menu_draw_page(); }},
        {"console", [] { menu_switch_page(MENU_CONSOLE); g_menu_cursor = 0; menu_draw_page(); }},
        {"banner", [] { hud_draw_banner(1, "Paused"); }},
        {"overlay", [] { hud_draw_overlay_view(nullptr); }},
    };
    con_clear();
    con_print("Rider 7 set a best lap");
    const UiTextField saved = g_console_field;
    g_console_field.text = line;
    g_console_field.max_length = 15;
    g_console_field.cursor = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        begin(640, 360, true);
        c.draw();
        read();
        const std::vector<uint8_t> clear = px_;
        end();

        begin(640, 360, true);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_CULL_FACE);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, -0.3f);
        glVertex3f(1, -1, -0.3f);
        glVertex3f(1, 1, -0.3f);
        glVertex3f(-1, 1, -0.3f);
        glEnd();
        glEnable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        c.draw();
        read();
        int differ = 0;
        for (size_t i = 0; i < px_.size(); i++)
            differ += px_[i] != clear[i];
        EXPECT_EQ(differ, 0);
        glDisable(GL_DEPTH_TEST);
        end();
    }
    g_console_field = saved;
    menu_switch_page(MENU_CLOSED);
}

}  // namespace
