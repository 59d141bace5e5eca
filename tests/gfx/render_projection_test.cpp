// The world frame's projection: the half extents by aspect and the linear
// depth's end points.
#include "gfx/render.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(RenderProjection, HalfExtentsKeepTheHorizontalAngleOfA4To3View)
{
    struct Case {
        int w, h;
        float fov, half_w, half_h;
    };
    const float t = std::tan(90.0f * 3.14159265f / 360.0f);  // 1
    const Case cases[] = {
        {1280, 720, 90, 0.75f * t * 16 / 9, 0.75f * t},  // wider: the height holds
        {800, 600, 90, t, 0.75f * t},                   // 4:3
        {600, 800, 90, t, t * 4 / 3},                   // taller: the width holds
        {0, 0, 90, t, t},                               // a zero window counts as square
    };
    for (const Case &c : cases) {
        float hw, hh;
        render_view_half_extents(c.w, c.h, c.fov, &hw, &hh);
        EXPECT_NEAR(hw, c.half_w, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(hh, c.half_h, 1e-5) << c.w << "x" << c.h;
    }
}

TEST(RenderProjection, LinearDepthRunsFromNearToFar)
{
    EXPECT_NEAR(render_depth_to_distance(0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(render_depth_to_distance(1.0f), 1.0f, 1e-3);
    EXPECT_LT(render_depth_to_distance(0.5f), 0.001f);  // depth precision sits near the eye
}
