// The loading and title screen.
#include "hud_fixture.h"

#include "platform/log.h"
#include "ui/menu.h"
#include "test_support.h"

#include <algorithm>

namespace {

// Checks the loading and title screen by drawing it into the fixture's window and reading the
// frame back. The drawing tests set a projection, call screen_draw_loading and then measure the
// pixels, so no reference picture is needed. Row 0 is the bottom of the window, which puts the
// message at high y and the build label at low y. The last test looks at the log file instead of
// the frame.
bool black(const uint8_t *p)
{
    // A channel value of 7 still counts as black and 8 does not; alpha is ignored.
    return p[0] < 8 && p[1] < 8 && p[2] < 8;
}

// Extent of the non-black run through (x, y) along a row or a column.
int run_length(const std::vector<uint8_t> &px, int x, int y, int dx, int dy, int w, int h)
{
    // The whole row or column is scanned, whatever the start point. Dark pixels inside the picture
    // therefore lower the count, which the callers allow for with a tolerance of 3.
    int n = 0;
    for (int k = -std::max(w, h); k <= std::max(w, h); k++) {
        const int xx = x + k * dx, yy = y + k * dy;
        if (xx >= 0 && yy >= 0 && xx < w && yy < h && !black(HudGlTest::at(px, xx, yy)))
            n++;
    }
    return n;
}

TEST_F(HudScreenTest, TitlePictureOnBlackWithMessageAndLabel)
{
    // A reddish clear colour, about 128, 51, 51 in bytes, cannot pass for black, so black sides
    // prove that the screen filled them itself.
    glClearColor(0.5f, 0.2f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_set_projection(W, H, 75.0f);
    // Both states are switched on before the draw, so a screen that turned one off and left it off
    // would fail the checks below.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    screen_draw_loading("Loading track...");
    std::vector<uint8_t> px = read_pixels("title.png");
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the world frame finds its state as it was";
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glDisable(GL_DEPTH_TEST);

    EXPECT_TRUE(black(at(px, 5, H / 2))) << "the view is filled black";
    EXPECT_TRUE(black(at(px, W - 5, H / 2)));
    // The picture: a square of half the view height in the middle.
    EXPECT_NEAR(run_length(px, W / 2, H / 2, 1, 0, W, H), H / 2, 3);
    EXPECT_NEAR(run_length(px, W / 2, H / 2 - 20, 0, 1, W, H), H / 2, 3);
    // The message must be near white, above 200 in each channel, while the label's red must lie
    // from 101 to 229, so white text is not taken for the label.
    int message = 0, label = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *p = at(px, x, y);
            if (x < W / 2 && y > H - H / 25 - 2 && p[0] > 200 && p[1] > 200 && p[2] > 200)
                message++;
            if (x > W * 3 / 4 && y < H / 16 && p[0] > 100 && p[0] < 230)
                label++;
        }
    EXPECT_GT(message, 30) << "the message in white at the top left";
    EXPECT_GT(label, 30) << "the grey build label at the bottom right";
}

// The build label sits wholly inside the window, and only once: a menu page
// over the title draws it with its backdrop, so the title leaves it out
// then (the console page, which has no backdrop, excepted).
TEST_F(HudScreenTest, TheBuildLabelShowsOnceAndUnclipped)
{
    struct Case {
        int page;
        bool label;
    } cases[] = {{MENU_CLOSED, true}, {MENU_MAIN, false}, {MENU_NEW_RACE, false}, {MENU_CONSOLE, true}};
    // The menu page is a global and outlives the test, so it is put back at the end.
    const int saved = g_menu_page;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        g_menu_page = c.page;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render_set_projection(W, H, 75.0f);
        screen_draw_loading("");
        std::vector<uint8_t> px = read_pixels("label.png");
        int label = 0, edge = 0;
        for (int y = 0; y < H / 16; y++)
            for (int x = W * 3 / 4; x < W; x++)
                if (!black(at(px, x, y))) {
                    label++;
                    // Counts lit pixels in the last two columns or the bottom two rows. A label
                    // cut off by the window would leave some there.
                    edge += x >= W - 2 || y < 2;
                }
        EXPECT_EQ(label > 30, c.label);
        EXPECT_EQ(edge, 0) << "label pixels on the window's edge";
    }
    g_menu_page = saved;
}

TEST_F(HudScreenTest, ThePictureStaysSquareInAWideView)
{
    glClearColor(0.5f, 0.2f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With the view half as high, the picture must shrink to half of h and not stretch with the
    // width.
    const int h = H / 2;
    render_set_projection(W, h, 75.0f);
    screen_draw_loading("");
    std::vector<uint8_t> px = read_pixels("title-wide.png");
    // The frame is already in px, so the full-size projection can return before the checks.
    render_set_projection(W, H, 75.0f);
    EXPECT_NEAR(run_length(px, W / 2, h / 2, 1, 0, W, h), h / 2, 3);
    EXPECT_NEAR(run_length(px, W / 2, h / 2 - 10, 0, 1, W, h), h / 2, 3);
    EXPECT_TRUE(black(at(px, 3, h - 3))) << "no message";
}

TEST_F(HudScreenTest, EachMessageIsLoggedPerCallAndAnEmptyOneNever)
{
    const std::string path = test_make_dir("screenlog") + "/log.txt";
    log_reset_for_test();
    log_directive(("TOVA_LOGFILE=" + path).c_str());
    render_set_projection(W, H, 75.0f);
    screen_draw_loading("Loading terrain");
    screen_draw_loading("Loading terrain");
    // Neither an empty nor a null text may add a line to the log.
    screen_draw_loading("");
    screen_draw_loading(nullptr);
    log_printf(nullptr);
    log_reset_for_test();
    const std::string text = test_read_file(path);
    size_t n = 0;
    // The bracket and the line end in the pattern make it match the whole message, not a part of a
    // longer one.
    for (size_t at = text.find("] Loading terrain\n"); at != std::string::npos;
         at = text.find("] Loading terrain\n", at + 1))
        n++;
    // The same text drawn twice gives two lines: repeats are not merged.
    EXPECT_EQ(n, 2u) << text;
    EXPECT_EQ(text.find("] \n"), std::string::npos) << text;
}

}  // namespace
