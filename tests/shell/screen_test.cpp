// The loading and title screen.
#include "hud_fixture.h"

#include "platform/log.h"
#include "test_support.h"

#include <algorithm>

namespace {

// Draws the loading screen into a real GL view, reads the pixels back and measures them, and
// checks its log lines through a file. Size checks count the pixels on one row or column that are
// not black, so they rely on the screen painting black around the picture. The projection is set
// before each draw, since it gives the view size the picture is fitted to.
bool black(const uint8_t *p)
{
    return p[0] < 8 && p[1] < 8 && p[2] < 8;
}

// Extent of the non-black run through (x, y) along a row or a column.
int run_length(const std::vector<uint8_t> &px, int x, int y, int dx, int dy, int w, int h)
{
    int n = 0;
    // Stepping the larger dimension both ways covers the whole line from any start point, and the
    // bounds check drops the rest. Dark pixels inside the picture are left out of the count, not
    // treated as its end.
    for (int k = -std::max(w, h); k <= std::max(w, h); k++) {
        const int xx = x + k * dx, yy = y + k * dy;
        if (xx >= 0 && yy >= 0 && xx < w && yy < h && !black(HudGlTest::at(px, xx, yy)))
            n++;
    }
    return n;
}

TEST_F(HudScreenTest, TitlePictureOnBlackWithMessageAndLabel)
{
    // A reddish background makes the later black checks prove that the screen painted there.
    glClearColor(0.5f, 0.2f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_set_projection(W, H, 75.0f);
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
    int message = 0, label = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *p = at(px, x, y);
            // Row 0 is the bottom of the view, so large y values are the top.
            if (x < W / 2 && y > H - H / 25 - 2 && p[0] > 200 && p[1] > 200 && p[2] > 200)
                message++;
            // The upper limit of 230 keeps white text from counting as the grey label.
            if (x > W * 3 / 4 && y < H / 16 && p[0] > 100 && p[0] < 230)
                label++;
        }
    EXPECT_GT(message, 30) << "the message in white at the top left";
    EXPECT_GT(label, 30) << "the grey build label at the bottom right";
}

TEST_F(HudScreenTest, ThePictureStaysSquareInAWideView)
{
    glClearColor(0.5f, 0.2f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Halving the height doubles the aspect ratio; a picture stretched with the view would fail
    // the width check.
    const int h = H / 2;
    render_set_projection(W, h, 75.0f);
    screen_draw_loading("");
    std::vector<uint8_t> px = read_pixels("title-wide.png");
    // Put back before the checks, so the full-size projection is restored whatever they find.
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
    screen_draw_loading("");
    screen_draw_loading(nullptr);
    log_printf(nullptr);
    log_reset_for_test();
    const std::string text = test_read_file(path);
    size_t n = 0;
    for (size_t at = text.find("] Loading terrain\n"); at != std::string::npos;
         at = text.find("] Loading terrain\n", at + 1))
        n++;
    EXPECT_EQ(n, 2u) << text;
    // A logged empty message would leave a prefix followed at once by a line end.
    EXPECT_EQ(text.find("] \n"), std::string::npos) << text;
}

}  // namespace
