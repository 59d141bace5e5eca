// The fullscreen mode pick, as a pure function over a mode list.
#include "platform/window.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowModePick, SmallestFittingModeElseTheDesktop)
{
    const DisplayMode modes[] = {
        {1280, 1024, 32}, {640, 480, 32}, {800, 600, 32}, {1024, 768, 32},
        {832, 624, 32},   {864, 600, 32}, {0, 0, 0},
    };
    struct Case {
        int w, h;
        int listed;
        int want_w, want_h;
    } cases[] = {
        {800, 600, 1, 800, 600},     // exact
        {900, 700, 1, 1024, 768},    // next larger
        {4000, 3000, 0, 1920, 1080}, // too large: desktop
        {810, 600, 1, 832, 624},     // excess 46 beats 864x600 (54)
        {640, 480, 1, 640, 480},
        {0, 600, 0, 1920, 1080},     // a zero side asks for the desktop
        {800, 0, 0, 1920, 1080},
        {1, 1, 1, 640, 480},
    };
    for (const Case &c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(win_pick_mode(modes, c.w, c.h, 1920, 1080, &w, &h), c.listed) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

TEST(WindowModePick, TiesGoToTheEarlierMode)
{
    // 1024x768 and 1152x640 both exceed 1000x600 by 192.
    const DisplayMode modes[] = {{1152, 640, 32}, {1024, 768, 32}, {0, 0, 0}};
    int w, h;
    EXPECT_EQ(win_pick_mode(modes, 1000, 600, 1920, 1080, &w, &h), 1);
    EXPECT_EQ(w, 1152);
    EXPECT_EQ(h, 640);
    const DisplayMode swapped[] = {{1024, 768, 32}, {1152, 640, 32}, {0, 0, 0}};
    EXPECT_EQ(win_pick_mode(swapped, 1000, 600, 1920, 1080, &w, &h), 1);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
}

TEST(WindowModePick, NoListMeansTheDesktop)
{
    int w, h;
    EXPECT_EQ(win_pick_mode(nullptr, 800, 600, 1280, 720, &w, &h), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    const DisplayMode empty[] = {{0, 0, 0}};
    EXPECT_EQ(win_pick_mode(empty, 800, 600, 1280, 720, &w, &h), 0);
    EXPECT_EQ(w, 1280);
}

}  // namespace
