// Helpers of the HUD and screen tests: a race record made by hand, and a
// window with the game's fonts and HUD pictures (skipped without a display).
#pragma once

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/render.h"
#include "gfx/tex.h"
#include "gfx/text.h"
#include "platform/window.h"
#include "shell/hud_internal.h"
#include "shell/screen.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A race made by hand: gate ticks and lap times per slot.
struct FakeRace {
    HudRaceView view;
    std::map<std::pair<int, int>, int32_t> ticks;  // (slot, gate) -> tick
    std::map<std::pair<int, int>, float> laps;     // (slot, lap) -> seconds

    FakeRace()
    {
        memset(&view, 0, sizeof view);
        view.first_lap_gates = 2;
        view.lap_gates = 10;
        view.race_laps = 3;
        view.gate_tick = [](const HudRaceView *v, int slot, int n) -> int32_t {
            const FakeRace *r = (const FakeRace *)v->user;
            auto it = r->ticks.find({slot, n});
            return it == r->ticks.end() ? -1 : it->second;
        };
        view.lap_time = [](const HudRaceView *v, int slot, int lap) -> float {
            const FakeRace *r = (const FakeRace *)v->user;
            auto it = r->laps.find({slot, lap});
            return it == r->laps.end() ? 0.0f : it->second;
        };
        view.user = this;
    }
    // Appends a rider to the live order with its gates and last tick.
    void rider(int slot, const char *number, int gates, int32_t last_tick, int finished = 0)
    {
        HudRider &r = view.riders[slot];
        r.present = 1;
        r.finished = finished;
        r.gates = gates;
        r.last_tick = last_tick;
        snprintf(r.number, sizeof r.number, "%s", number);
        view.order[view.order_count] = {slot, gates, last_tick};
        view.final_order[view.order_count] = {slot, gates, last_tick};
        view.order_count++;
        if (gates > 0)
            ticks[{slot, gates - 1}] = last_tick;
    }
};


// One 640 x 480 window for the suite, with the fonts, the HUD pictures, the
// title and the generated rabbithill map loaded from the game folder.
class HudGlTest : public testing::Test {
public:
    static constexpr int W = 640, H = 480;
    static void SetUpTestSuite()
    {
        const char *d = getenv("DISPLAY");
        if (!d || !*d)
            return;
        window_ = win_open_gl("hud test", W, H, 24, 8, 16, 0, 0);
        if (!window_)
            return;
        glcaps_probe();
        glcaps_init_state(0);
        std::string old = getenv("KT_HOME") ? getenv("KT_HOME") : "";
        setenv("KT_HOME", VANTARO_GAME_DIR, 1);
        vfs_reset_for_test();
        text_load_fonts();
        g_tex_tach = tex_load("!@tach.png");
        g_tex_shifter = tex_load("!@shifter.png");
        g_tex_pitboard = tex_load("!@pitboard.png");
        g_tex_title = tex_load("!@title.ppm");
        map_texture_ = tex_load("!@rabbithill/map.png");
        uint8_t *px;
        if (tex_load_image("!@rabbithill/map.png", &px, &map_width_, &map_height_))
            map_pixels_.assign(px, px + (size_t)map_width_ * map_height_ * 4);
        setenv("KT_HOME", old.c_str(), 1);
        vfs_reset_for_test();
    }
    static void TearDownTestSuite()
    {
        text_free_font(&g_font_main);
        text_free_font(&g_font_numbers);
        text_free_font(&g_font_numbers_condensed);
        win_close_gl(window_);
        window_ = nullptr;
    }
    void SetUp() override
    {
        if (!window_)
            GTEST_SKIP() << "no display";
        ASSERT_NE(g_font_main.texture, 0);
    }
    // The back buffer, bottom row first; written as a PNG to
    // $VANTARO_HUD_SHOT_DIR/<name> when that is set.
    static std::vector<uint8_t> read_pixels(const char *name)
    {
        glFinish();
        std::vector<uint8_t> px((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        if (const char *dir = getenv("VANTARO_HUD_SHOT_DIR"))
            img_write_png_rgb((std::string(dir) + "/" + name).c_str(), px.data(), W, H);
        return px;
    }
    static const uint8_t *at(const std::vector<uint8_t> &px, int x, int y)
    {
        return &px[((size_t)y * W + x) * 3];
    }
    // Window pixel of a point (x, y) on the plane at distance 1.
    static void to_pixel(float x, float y, float *px, float *py)
    {
        *px = (x / g_view_half_width + 1.0f) * 0.5f * W;
        *py = (y / g_view_half_height + 1.0f) * 0.5f * H;
    }
    static TovaWindow *window_;
    static int map_texture_, map_width_, map_height_;
    static std::vector<uint8_t> map_pixels_;
};

inline TovaWindow *HudGlTest::window_ = nullptr;
inline int HudGlTest::map_texture_ = 0;
inline int HudGlTest::map_width_ = 0;
inline int HudGlTest::map_height_ = 0;
inline std::vector<uint8_t> HudGlTest::map_pixels_;

// The one suite of the drawing tests of both files: the window and the
// textures live as long as the suite (textures are tied to their context).
class HudScreenTest : public HudGlTest {};
