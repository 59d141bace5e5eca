// The editor's frame drawn under Xvfb on the generated test track: the brush
// circle at Radius pixels round the mouse, the widget rectangles over the
// pixels drawn for them, the widgets of other modes hidden.
#include "editor_fixture.h"
#include "gl_fixture.h"

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/render.h"
#include "gfx/text.h"
#include "platform/window.h"
#include "test_support.h"

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class ViewTest : public EditorTest {
protected:
    static void SetUpTestSuite()
    {
        window_ = gl_fixture_open("editor view test");
    }
    static void TearDownTestSuite()
    {
        gl_fixture_close(window_);
        window_ = nullptr;
    }
    void SetUp() override
    {
        EditorTest::SetUp();
        if (!window_ || !g_gl_procs.glGenFramebuffersEXT)
            GTEST_SKIP() << "no display or no framebuffer objects";
        track_ = unique_track("edview");
        if (!install_generated_track(track_))
            GTEST_SKIP() << "generated test track missing";
        loaded_ = new_terrain();
        ASSERT_EQ(terrain_load(loaded_.get(), ("@" + track_).c_str(), TERRAIN_METHOD_HARDWARE_COPY), 1);
        ASSERT_TRUE(track_scenery_create());
        g_track_dir = track_.c_str();
        g_terrain = loaded_.get();
        track_read_timing_gates(("@" + track_ + "/timing_gates").c_str());
        editor_init(nullptr, loaded_.get());
        g_editor_settings.zoom = 1.0;
        g_editor_settings.radius = 64.0;
        g_editor_settings.focus = 0.0;
    }
    void TearDown() override
    {
        end();
        editor_free();
        track_free_timing();
        track_scenery_free();
        g_track_dir = nullptr;
        loaded_.reset();
        vfs_reset_for_test();
        EditorTest::TearDown();
    }
    void begin(int w, int h)
    {
        w_ = w;
        h_ = h;
        ASSERT_TRUE(target_.begin(w, h, true));
    }
    void draw()
    {
        editor_draw_frame();
        px_ = target_.read();
    }
    void end() { target_.end(); }
    void save(const char *tag)
    {
        const char *path = getenv("VANTARO_EDITOR_PNG");
        if (path)
            img_write_png_rgb((std::string(path) + "-" + tag + ".png").c_str(), px_.data(), w_, h_);
    }
    // Pixel at window position (x right, y down).
    const uint8_t *at(int x, int y) const
    {
        x = std::clamp(x, 0, w_ - 1);
        y = std::clamp(y, 0, h_ - 1);
        return &px_[((size_t)(h_ - 1 - y) * w_ + x) * 3];
    }
    bool white_at(int x, int y) const
    {
        const uint8_t *p = at(x, y);
        return p[0] > 240 && p[1] > 240 && p[2] > 240;
    }

    static TovaWindow *window_;
    GlTarget target_;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> px_;
    std::string track_;
    TerrainPtr loaded_;
};

TovaWindow *ViewTest::window_;

}  // namespace

TEST_F(ViewTest, BrushCircleHasRadiusPixels)
{
    begin(640, 480);
    g_editor.mode = EDITOR_RAISE;
    g_mouse_x = 420;
    g_mouse_y = 240;
    draw();
    save("raise");
    // White on the circle of Radius pixels round the mouse, in four
    // directions, and nowhere well inside or outside of it.
    const int r = (int)g_editor_settings.radius;
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto &d : dirs) {
        bool on = false;
        for (int k = -1; k <= 1; k++)
            on = on || white_at(420 + d[0] * (r + k), 240 + d[1] * (r + k));
        EXPECT_TRUE(on) << d[0] << "," << d[1];
        EXPECT_FALSE(white_at(420 + d[0] * (r - 6), 240 + d[1] * (r - 6))) << d[0] << "," << d[1];
        EXPECT_FALSE(white_at(420 + d[0] * (r + 6), 240 + d[1] * (r + 6))) << d[0] << "," << d[1];
    }
}

TEST_F(ViewTest, WidgetRectanglesMatchTheirPixelsAndHiddenOnesAreOff)
{
    begin(640, 480);
    g_editor.mode = EDITOR_TIMING_GATE;
    g_editor_settings.zoom = 0.0;
    g_editor.selected_gate = 2;
    g_mouse_x = 600;
    g_mouse_y = 400;
    draw();
    save("gates");
    const EditorPanel &p = g_editor_panel;
    // The mode buttons are stacked 1.5 units apart, 20 units wide, at 1/64
    // of the height per unit.
    const float unit = 480.0f / 64.0f;
    for (int i = 0; i < EDITOR_MODE_COUNT; i++) {
        const UiRect &r = p.modes[i].rect;
        EXPECT_NEAR(r.x0, 0.5f * unit, 1.0f) << i;
        EXPECT_NEAR(r.x1, 20.5f * unit, 1.0f) << i;
        EXPECT_NEAR(r.y0, (1.5f * (i + 1) - 1.0f) * unit, 1.0f) << i;
        EXPECT_NEAR(r.y1 - r.y0, unit, 1.0f) << i;
    }
    // Inside a button the box is drawn: it differs from the backdrop just
    // right of the panel's widgets, and the current mode is lit.
    const UiRect &gate = p.modes[EDITOR_TIMING_GATE].rect;
    const UiRect &raise = p.modes[EDITOR_RAISE].rect;
    const uint8_t *lit = at(gate.x1 - 3, (gate.y0 + gate.y1) / 2);
    const uint8_t *plain = at(raise.x1 - 3, (raise.y0 + raise.y1) / 2);
    EXPECT_GT(lit[0], 180) << "the current mode is highlighted";
    EXPECT_LT(plain[0], 180);
    const uint8_t *gap = at(raise.x1 - 3, raise.y1 + 2);
    EXPECT_NE(plain[0], gap[0]) << "the box ends at its rectangle";
    // This mode's widgets are shown, the other modes' hidden.
    EXPECT_GT(p.set_switch.rect.x1, 0);
    EXPECT_GT(p.clear_switch.rect.x1, 0);
    for (const UiRect *r : {&p.spacing.rect, &p.height.rect, &p.new_gradient.rect, &p.segment_type.rect,
                            &p.tile.rect, &p.orientation.rect, &p.hide_different.rect, &p.decal_spacing.rect}) {
        EXPECT_EQ(r->x0, -1);
        EXPECT_EQ(r->y1, -1);
    }
    // The background's dummy widget covers the panel's column to the bottom.
    EXPECT_EQ(p.dummy.rect.y1, 480);
    g_mouse_x = 40;
    g_mouse_y = 470;
    EXPECT_EQ(editor_refresh_widget_under_cursor(), EDITOR_W_DUMMY);
    // After a mode change the hidden widget under the mouse cannot act.
    g_mouse_x = (p.set_switch.rect.x0 + p.set_switch.rect.x1) / 2;
    g_mouse_y = (p.set_switch.rect.y0 + p.set_switch.rect.y1) / 2;
    EXPECT_EQ(editor_refresh_widget_under_cursor(), EDITOR_W_SET_SWITCH);
    g_editor.mode = EDITOR_RAISE;
    draw();
    EXPECT_NE(g_editor.widget_under_cursor, EDITOR_W_SET_SWITCH);
}

TEST_F(ViewTest, EveryModeDraws)
{
    begin(480, 360);
    g_mouse_x = 300;
    g_mouse_y = 180;
    editor_gradient_new();
    for (int mode = 0; mode < EDITOR_MODE_COUNT; mode++) {
        g_editor.mode = mode;
        draw();
        if (mode == EDITOR_GRADIENT_EDIT || mode == EDITOR_DECALS || mode == EDITOR_TILEMAP_EDIT)
            save(("mode" + std::to_string(mode)).c_str());
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << mode;
    }
}

TEST_F(ViewTest, TheTilePreviewShowsTheTileWhateverTheGroundMethod)
{
    begin(640, 480);
    const float unit = 480.0f / 64.0f;
    for (int method : {TERRAIN_METHOD_HARDWARE_COPY, TERRAIN_METHOD_SOFTWARE}) {
        SCOPED_TRACE(method);
        editor_free();
        g_terrain = nullptr;
        loaded_ = new_terrain();
        ASSERT_EQ(terrain_load(loaded_.get(), ("@" + track_).c_str(), method), 1);
        g_terrain = loaded_.get();
        editor_init(nullptr, loaded_.get());
        g_editor.mode = EDITOR_TILEMAP_EDIT;
        g_editor_settings.tile = 0;
        g_mouse_x = 600;
        g_mouse_y = 400;
        draw();
        save(method == TERRAIN_METHOD_SOFTWARE ? "tile-software" : "tile-copy");
        // The preview's square lies below the tile slider, four units a side.
        const UiRect &slider = g_editor_panel.tile.rect;
        ASSERT_GT(slider.x1, 0);
        int white = 0, total = 0;
        for (int y = (int)(slider.y1 + 1.5f * unit); y < (int)(slider.y1 + 3.5f * unit); y++)
            for (int x = (int)(slider.x0 + 1.0f * unit); x < (int)(slider.x0 + 3.0f * unit); x++, total++)
                white += white_at(x, y);
        EXPECT_GT(total, 0);
        EXPECT_LT(white, total / 10) << "the preview is a blank square";
    }
}
