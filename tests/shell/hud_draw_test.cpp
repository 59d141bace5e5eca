// The race HUD and the overlay drawn over a dark background.
#include "hud_fixture.h"

#include "settings/cfg.h"
#include "shell/loop.h"
#include "ui/ui.h"
#include "util/util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Draws the HUD and its overlay into a real window and judges the pixels read back, so the
// finished picture is checked and not the calls behind it. Each test clears the buffer, sets the
// projection, draws from a hand-made race or from none, and counts pixels by colour in areas
// worked out from the layout's fractions of the view. The projection comes first because those
// areas use the view's half width and height. Rows run from the bottom of the window up. Settings,
// console and frame times are globals, so a value set in one test lasts into the next unless it is
// changed.
bool red(const uint8_t *p)
{
    return p[0] > 120 && p[1] < 50 && p[2] < 50;
}

// Three riders on rabbithill: the viewed slot 1 on the start of the lap
// riding toward +x, the leader a lap up 2.5 s behind him on the track.
void fill_race(FakeRace *race, int map_texture)
{
    // Meant for a fresh record: rider() appends to the order, so a second fill of the same race
    // would list everybody twice.
    HudRaceView &v = race->view;
    v.slot = 1;
    v.rpm = 8000.0f;
    v.gear = 2;
    v.ground_normal[0] = std::sin(0.8f);
    v.ground_normal[1] = std::cos(0.8f);
    // Early enough for the title card to be at full strength; it starts to fade after tick 256.
    v.race_tick = 200;
    v.race_laps = 3;
    v.title = "Rabbit Hill";
    v.map_texture = map_texture;
    v.world_size = 1024.0f;
    // The calls are in race order, leader first. 22 gates against 12 is one lap of 10 gates, and
    // 320 ticks at 128 a second are the 2.5 s.
    race->rider(0, "12", 22, 5900 + 320);
    race->rider(1, "7", 12, 5900);
    race->rider(2, "33", 11, 5800);
    // rider() records a rider's last gate only, so the leader's crossing of gate 11 is added by
    // hand. The pit board compares there: 5600 against 5900 puts the viewed rider 300 ticks, about
    // 2.3 s, behind.
    race->ticks[{0, 11}] = 5600;
    race->laps[{1, 2}] = 63.4f;
    const float pos[3][2] = {{470, 552}, {600, 162}, {420, 366}};
    for (int s = 0; s < 3; s++) {
        v.riders[s].x = pos[s][0];
        v.riders[s].z = pos[s][1];
        v.riders[s].axis_x = -1.0f;  // backward along -x: riding toward +x
    }
}

TEST_F(HudScreenTest, NeedleUpAt8000RpmArrowOnTheTrackAndTheTextsWhereTheySit)
{
    glClearColor(0.12f, 0.14f, 0.18f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_set_projection(W, H, 75.0f);
    // The record's user pointer refers to the object itself, so a copy would still look its ticks
    // and laps up in the original.
    static FakeRace race;
    fill_race(&race, map_texture_);
    g_cfg_lean_indicator.index = 1;
    g_cfg_draw_fps = 1;
    // Any value but zero will do here, so that the reset by the overlay can be seen below.
    g_frame_time_max = 1.0 / 64;
    con_clear();
    g_console_visible = 0;
    con_print("Rider 7 set a best lap of 1:03.4");
    // Switched on before drawing so that a HUD which turns culling off and forgets it is caught.
    glEnable(GL_CULL_FACE);
    hud_draw_race_view(&race.view);
    hud_draw_overlay_view(&race.view);
    std::vector<uint8_t> px = read_pixels("hud.png");
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "the HUD leaves the enables as it found them";
    EXPECT_EQ(g_frame_time_max, 0.0) << "the overlay resets the frame times";
    EXPECT_EQ(g_frame_time_min, 1.0);

    // Tachometer: centre and radius in pixels.
    const float s = 0.2334025f * g_view_half_height;
    float cx, cy;
    // The dial sits one s in from the right edge and one s up from the bottom. With H = 480 that
    // is 0.2334 * 240, about 56 pixels each way.
    to_pixel(g_view_half_width - s, -g_view_half_height + s, &cx, &cy);
    const float radius = s / g_view_half_height * 0.5f * H;
    int above = 0, below = 0;
    for (int y = 0; y < H; y++)
        for (int x = (int)cx - 2; x <= (int)cx + 2; x++) {
            // Stays within the needle's own stretch of 0.25 to 0.75 of the radius, about 17 to 39
            // pixels from the centre, and away from both its ends.
            const float r = std::fabs(y - cy) / radius;
            if (r < 0.3f || r > 0.7f || !red(at(px, x, y)))
                continue;
            (y > cy ? above : below)++;
        }
    EXPECT_GT(above, 20) << "the needle points straight up at 8000 rpm";
    EXPECT_EQ(below, 0);

    // The map arrow: red around the viewed rider's map point, more of it
    // behind him (toward -x) than ahead, and that point is track on the map.
    const float side = 0.466805f * g_view_half_height;
    float ax, ay;
    // The map fills a square in the top-right corner, and world z grows downward on it, hence the
    // minus. The side is about 112 pixels, so (600, 162) of 1024 lands near pixel (594, 462).
    to_pixel(g_view_half_width - side + 600.0f / 1024 * side, g_view_half_height - 162.0f / 1024 * side, &ax,
             &ay);
    // Half the arrow's size, 16/256 of the map side, is just over 7 pixels; rounding up and adding
    // one for the truncated centre gives 9.
    const int reach = (int)std::ceil(16.0f / 256 * side / g_view_half_height * 0.5f * H) + 1;
    int count = 0, min_x = W, max_x = -1;
    for (int y = (int)ay - reach; y <= (int)ay + reach; y++)
        for (int x = (int)ax - reach; x <= (int)ax + reach; x++)
            if (x >= 0 && x < W && y >= 0 && y < H && red(at(px, x, y))) {
                count++;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
            }
    EXPECT_GT(count, 5);
    // Compares how far the red extends to each side of the rider's point, not how many pixels lie
    // there.
    EXPECT_GT(ax - min_x, max_x - ax) << "the tip points along +x";
    // Stops here if the map image did not load, because the lookup below would index an empty
    // vector.
    ASSERT_FALSE(map_pixels_.empty());
    const int mx = (int)(600.0f / 1024 * map_width_), my = (int)(162.0f / 1024 * map_height_);
    EXPECT_GT(map_pixels_[((size_t)my * map_width_ + mx) * 4], 128) << "the rider stands on the dirt";

    // The title card's white text in the middle, the pit board's black
    // writing on its white area, the lapping band along the bottom.
    int white = 0;
    for (int y = H / 2 - 30; y < H / 2 + 30; y++)
        for (int x = W / 4; x < 3 * W / 4; x++) {
            const uint8_t *p = at(px, x, y);
            white += p[0] > 230 && p[1] > 230 && p[2] > 230;
        }
    EXPECT_GT(white, 100);
    const float board = 0.6227179f * g_view_half_height;
    float bx0, by0, bx1, by1;
    // The board is a square of about 149 pixels in the bottom-left corner; this samples its
    // writing area, roughly x 55 to 142 and y 44 to 112. The cleared background is dark enough to
    // count as ink, so the rectangle must stay inside the board.
    to_pixel(-g_view_half_width + 0.37f * board, -g_view_half_height + 0.3f * board, &bx0, &by0);
    to_pixel(-g_view_half_width + 0.95f * board, -g_view_half_height + 0.75f * board, &bx1, &by1);
    int ink = 0, paper = 0;
    for (int y = (int)by0; y < (int)by1; y++)
        for (int x = (int)bx0; x < (int)bx1; x++) {
            const uint8_t *p = at(px, x, y);
            ink += p[0] < 60 && p[1] < 60 && p[2] < 60;
            paper += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(ink, 50);
    EXPECT_GT(paper, ink);
    // Three rows up in the middle column. The background's blue is only about 46, so a value over
    // 120 has to come from the band.
    const uint8_t *band = at(px, W / 2, 3);
    EXPECT_GT(band[2], 120);
    EXPECT_LT(band[0], 60);
}

// The gear picture is drawn after the needle: wherever the picture is
// opaque, the needle passing under it changes no pixel.
TEST_F(HudScreenTest, TheGearLiesOverTheNeedle)
{
    uint8_t *image = nullptr;
    int iw = 0, ih = 0;
    // Copied into a string at once, since the setenv() that follows may invalidate the pointer
    // getenv() returned.
    const std::string old = getenv("KT_HOME") ? getenv("KT_HOME") : "";
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    // Needed after each change of KT_HOME so that files are looked up under the new folder.
    vfs_reset_for_test();
    ASSERT_TRUE(tex_load_image("!@shifter.png", &image, &iw, &ih));
    setenv("KT_HOME", old.c_str(), 1);
    vfs_reset_for_test();
    const std::vector<uint8_t> shifter(image, image + (size_t)iw * ih * 4);
    free(image);

    static FakeRace race;
    fill_race(&race, 0);
    race.view.race_tick = 128 * 10;  // no title card
    // Both frames differ in nothing but the engine speed, so any pixel that changes between them
    // is due to the needle.
    auto draw = [&](float rpm) {
        glClearColor(0.12f, 0.14f, 0.18f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render_set_projection(W, H, 75.0f);
        race.view.rpm = rpm;
        hud_draw_race_view(&race.view);
        return read_pixels("hud-gear.png");
    };
    // At 8000 rpm the needle stands upright under the gear picture; at 0 it is turned 135 degrees
    // away and leaves that area free.
    const std::vector<uint8_t> up = draw(8000.0f), away = draw(0.0f);
    const float s = 0.2334025f * g_view_half_height;
    float cx, cy;
    to_pixel(g_view_half_width - s, -g_view_half_height + s, &cx, &cy);
    const float radius = s / g_view_half_height * 0.5f * H;
    int column, row;
    hud_shifter_cell(race.view.gear, &column, &row);
    int covered = 0, changed = 0;
    // The gear picture covers a third of the radius to each side of the dial's centre, about 19
    // pixels.
    for (int y = (int)(cy - radius / 3) + 1; y < (int)(cy + radius / 3); y++)
        for (int x = (int)(cx - radius / 3) + 1; x < (int)(cx + radius / 3); x++) {
            // Maps the pixel's centre to 0..1 across the picture. v is turned round because window
            // rows count upward and image rows downward: a third of the radius above the centre
            // gives v = 0, the centre itself 0.5.
            const float u = ((x + 0.5f - cx) / radius + 1.0f / 3) * 1.5f, v = (1.0f / 3 - (y + 0.5f - cy) / radius) * 1.5f;
            // The sheet holds three by three cells. Gear 2 is column 2, row 0, so u = 0.5 reads at
            // 2.5/3 of the sheet's width.
            const int tx = std::clamp((int)((column + u) / 3 * iw), 0, iw - 1);
            const int ty = std::clamp((int)((row + v) / 3 * ih), 0, ih - 1);
            // Opaque with its neighbours, so filtering keeps it opaque.
            bool opaque = true;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++) {
                    const int qx = std::clamp(tx + dx, 0, iw - 1), qy = std::clamp(ty + dy, 0, ih - 1);
                    opaque = opaque && shifter[((size_t)qy * iw + qx) * 4 + 3] == 255;
                }
            if (!opaque)
                continue;
            // Only where the upright needle runs: 0.25 .. 0.75 of the radius up the middle.
            if (std::fabs(x + 0.5f - cx) > 0.05f * radius || y + 0.5f - cy < 0.27f * radius)
                continue;
            // What gets here is a small patch, from 0.27 to 0.33 of the radius above the centre.
            // The count proves that it is not empty; otherwise the check for changes would pass
            // without comparing anything.
            covered++;
            changed += std::memcmp(at(up, x, y), at(away, x, y), 3) != 0;
        }
    EXPECT_GT(covered, 0) << "the needle passes under the opaque gear picture";
    EXPECT_EQ(changed, 0);
}

TEST_F(HudScreenTest, FinalResultsWithAPenaltyAndTheLinesBesideThem)
{
    glClearColor(0.12f, 0.14f, 0.18f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_set_projection(W, H, 75.0f);
    static FakeRace race;
    race.view.slot = 2;
    race.view.results_final = 1;
    race.view.race_start_tick = 640;
    race.rider(1, "9", 32, 9000, 1);
    race.rider(2, "77", 32, 9101, 1);
    race.rider(3, "123", 32, 9300, 1);
    // The final order differs from the live one by 320 ticks for slot 3, and that difference is
    // what makes the 2.5 second penalty line.
    race.view.final_order[2] = {3, 32, 9300 + 320};
    race.laps[{1, 2}] = 61.5f;
    race.laps[{2, 3}] = 62.25f;
    race.laps[{3, 2}] = 63.125f;
    g_cfg_draw_fps = 1;
    g_cfg_draw_time = 1;
    race.view.race_tick = 9800;
    g_frame_time_max = 0;
    con_clear();
    hud_draw_overlay_view(&race.view);
    std::vector<uint8_t> px = read_pixels("hud-results.png");
    // Put back at once, so that later tests do not get the time line too.
    g_cfg_draw_time = 0;

    // The table in the top-left 19 of the 50-line units with the red
    // penalty line under it, the frame-rate and time lines beside it.
    const float unit = (float)H / 50;
    int table = 0, penalty = 0, beside = 0, far = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *p = at(px, x, y);
            // Position in text lines from the top-left corner, one line being 9.6 pixels; H - y
            // turns the bottom-first row round.
            const float ux = x / unit, uy = (H - y) / unit;
            if (ux < 19.5f && uy < 8 && p[0] > 170 && p[1] > 170 && p[2] > 170)
                table++;
            if (ux < 19.5f && uy > 5 && uy < 7 && red(p))
                penalty++;
            // The lines must begin just right of the table, between 19.5 and 30 units, and nothing
            // bright may follow farther right.
            if (ux > 19.5f && uy < 3 && p[0] > 200 && p[1] > 200)
                (ux < 30 ? beside : far)++;
        }
    EXPECT_GT(table, 200);
    EXPECT_GT(penalty, 20);
    // The column heads are drawn large enough to read: "Best Time" spans
    // most of its column. Measured across the heads' upper half, above the
    // first row.
    int left = W, right = -1;
    for (int y = 0; y < H; y++)
        for (int x = (int)(11.75f * unit); x < (int)(16.75f * unit); x++) {
            const float uy = (H - y) / unit;
            const uint8_t *p = at(px, x, y);
            if (uy > 1.3f && uy < 1.7f && p[0] > 170 && p[1] > 170 && p[2] > 170) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    // If no pixel of the heading is lit, left stays at W and right at -1; the width comes out
    // negative and the check fails as it should.
    EXPECT_GT((right - left + 1) / unit, 3.0f) << "\"Best Time\" " << (right - left + 1) / unit << " lines wide";
    EXPECT_GT(beside, 10);
    EXPECT_EQ(far, 0);
}

// The frame-rate and time lines keep clear of a panel the view keeps along
// its left edge (the editor's Raise and Lower buttons), for that frame only.
TEST_F(HudScreenTest, OverlayLinesKeepClearOfTheViewsLeftPanel)
{
    g_cfg_draw_fps = 1;
    con_clear();
    g_console_visible = 0;
    struct Case {
        float panel;  // of the view height
    } cases[] = {{21.25f / 64}, {0}};
    // The panel case runs first, so the second pass also shows that the lines return to the left
    // edge.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render_set_projection(W, H, 75.0f);
        // Panel width and frame time are set on every pass because the overlay clears both.
        g_ui_panel_width = c.panel;
        g_frame_time_max = 1.0 / 64;
        hud_draw_overlay_view(nullptr);
        EXPECT_EQ(g_ui_panel_width, 0.0f) << "the width holds for one frame";
        std::vector<uint8_t> px = read_pixels("hud-panel.png");
        int first = W;
        // Looks at the top 19 rows only, where the frame-rate line is.
        for (int y = H - H / 25; y < H; y++)
            for (int x = 0; x < W; x++)
                if (at(px, x, y)[0] > 200)
                    first = std::min(first, x);
        ASSERT_LT(first, W) << "the frame-rate line is drawn";
        // The panel takes 21.25/64 of 480, about 159 pixels, and the text must start beyond it.
        // Without a panel it starts within the first 9.
        if (c.panel > 0)
            EXPECT_GT(first, c.panel * H);
        else
            EXPECT_LT(first, H / 50);
    }
    g_cfg_draw_fps = 0;
}

TEST_F(HudScreenTest, WithoutABikeOnlyTheMapAndTheTitleCard)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_set_projection(W, H, 75.0f);
    static FakeRace race;
    fill_race(&race, map_texture_);
    // Slots 0 to 2 are filled; the others keep the zeroed record, so nobody is present here.
    race.view.slot = 5;  // an empty slot
    hud_draw_race_view(&race.view);
    std::vector<uint8_t> px = read_pixels("hud-nobike.png");
    int lit_bottom = 0, lit_map = 0;
    for (int y = 0; y < H / 5; y++)
        for (int x = 0; x < W; x++)
            lit_bottom += at(px, x, y)[0] > 30 || at(px, x, y)[1] > 30;
    // A corner of 20 by 20 pixels at the top right, well inside the map's square.
    for (int y = H - 20; y < H; y++)
        for (int x = W - 20; x < W; x++)
            lit_map += at(px, x, y)[1] > 20;
    EXPECT_EQ(lit_bottom, 0) << "no tachometer, pit board or lapping line";
    EXPECT_GT(lit_map, 0);
}

TEST_F(HudScreenTest, WithoutARaceTheOverlayShowsTheConsoleAndThePauseTextIsCentred)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_set_projection(W, H, 75.0f);
    // With no function to fill the view there is no race, so the overlay has only the console to
    // show.
    g_hud_fill_view = nullptr;
    g_cfg_draw_fps = 0;
    g_cfg_draw_render_stats = 0;
    con_clear();
    g_console_visible = 0;
    con_print("Track loaded");
    hud_draw_overlay(HUD_VIEWED_SLOT);
    hud_draw_banner(1, "Paused");
    std::vector<uint8_t> px = read_pixels("hud-paused.png");
    const int line50 = H / 50, line30 = H / 30;
    int console = 0, left = 0, right = 0, elsewhere = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (at(px, x, y)[0] < 200)
                continue;
            const int down = H - 1 - y;
            if (down < line50 + 2 && x < W / 3)
                console++;
            else if (down >= line30 && down < 2 * line30 + 2)
                (x < W / 2 ? left : right)++;
            else
                elsewhere++;
        }
    EXPECT_GT(console, 20) << "the console line at the top left";
    EXPECT_GT(left, 20);
    // The halves of the word hold different letters, so a fifth of the total is allowed as
    // difference: 100 against 140 passes, 100 against 160 does not.
    EXPECT_NEAR(left, right, (left + right) / 5) << "\"Paused\" centred one line down";
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(HudScreenTest, WithoutARaceTheRaceHudDrawsNothing)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_set_projection(W, H, 75.0f);
    g_hud_fill_view = nullptr;
    hud_draw_race(HUD_VIEWED_SLOT);
    std::vector<uint8_t> px = read_pixels("hud-none.png");
    // The buffer was cleared to black, so a single byte other than zero means something was drawn.
    EXPECT_EQ(std::count_if(px.begin(), px.end(), [](uint8_t v) { return v != 0; }), 0);
}

}  // namespace
