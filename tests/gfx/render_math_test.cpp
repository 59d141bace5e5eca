// The world frame's arithmetic without a window: ghost fades, the marshals'
// frames, billboard keys, the radix sort, texture batching and screenshot
// numbers.
#include "gfx/render.h"
#include "track/track.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(RenderFade, GhostFadeTable)
{
    struct Case {
        float d, D, fade;
    } cases[] = {
        {3, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {40, 10, 1}, {0, 0, 1}, {5, 0, 1}, {1, -3, 1},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(render_ghost_fade(c.d, c.D), c.fade) << c.d << " " << c.D;
}

TEST(RenderMarshals, StartFlaggerFramesAfterTheSettleTick)
{
    // Settle tick 640: t0 = 5 s; walk of 2 s.
    struct Case {
        double now;
        int frame;
        float fraction;
    } cases[] = {{0, 0, 0}, {5.09, 0, 0}, {5.11, 1, 0}, {5.39, 1, 0}, {5.41, 2, 0}, {5.99, 2, 0},
                 {6.0, 3, 0}, {7.0, 3, 0.5f}, {8.0, 4, 1}, {20, 4, 1}};
    for (const Case &c : cases) {
        float f = -1;
        EXPECT_EQ(render_start_flagger_frame(c.now, 5.0, 2.0f, &f), c.frame) << c.now;
        EXPECT_NEAR(f, c.fraction, 1e-6) << c.now;
    }
}

TEST(RenderMarshals, LapBoardOfFiveAndThreeLaps)
{
    // First lap 4 gates, 10 gates a lap; lap = (n - 4 + 1) / 10 + 1.
    auto lap_gates = [](int lap) { return lap == 0 ? 0 : 3 + (lap - 1) * 10; };
    const int five[] = {0, 0, 0, 1, 2, 3};
    for (int lap = 0; lap <= 5; lap++)
        EXPECT_EQ(render_lap_board_frame(lap_gates(lap), 4, 10, 5, 3), five[lap]) << lap;
    for (int lap = 0; lap <= 3; lap++) {
        const int frame = render_lap_board_frame(lap_gates(lap), 4, 10, 3, 2);
        EXPECT_NE(frame, 1) << lap;
        EXPECT_EQ(frame, lap >= 3 ? 3 : lap == 2 ? 2 : 0) << lap;
    }
}

Billboard board(float x, float z, int texture, float height = 2, float width = 1)
{
    Billboard b{};
    b.x = x;
    b.z = z;
    b.height = height;
    b.width_factor = width;
    b.texture = texture;
    b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
    return b;
}

TEST(RenderBillboards, RadixSortIsStableAndAscending)
{
    const std::vector<int32_t> keys = {300, 5, 1 << 24, 5, -7, 70000, 1 << 20, 300, 0};
    std::vector<int> order, scratch(keys.size());
    for (int i = 0; i < (int)keys.size(); i++)
        order.push_back(i);
    render_radix_sort(order.data(), (int)order.size(), keys.data(), scratch.data());
    const std::vector<int> expect = {8, 1, 3, 0, 7, 5, 6, 2, 4};  // -7 sorts last as unsigned
    EXPECT_EQ(order, expect);
}

TEST(RenderBillboards, BehindTheCameraAndEmptyOnesAreDropped)
{
    // Camera at the origin looking along -z (back axis +z): farther means
    // more negative z, sorted back to front.
    std::vector<Billboard> boards(TRACK_ROOST_BILLBOARDS + 4);
    for (auto &b : boards)
        b = board(0, 0, 0);
    boards[TRACK_ROOST_BILLBOARDS + 0] = board(0, -10, 1);
    boards[TRACK_ROOST_BILLBOARDS + 1] = board(0, -50, 1);
    boards[TRACK_ROOST_BILLBOARDS + 2] = board(0, 20, 1);   // behind
    boards[TRACK_ROOST_BILLBOARDS + 3] = board(0, -30, 2);
    boards[TRACK_ROOST_BILLBOARDS + 3].tint[3] = 0;         // invisible
    boards[5] = board(0, -20, 3);                           // a roost clod
    const float cam[3] = {0, 0, 0}, v[3] = {0, 0, 1};
    std::vector<int> order(boards.size() + 1), scratch(boards.size() + 1);
    const int kept = render_sort_billboards(boards.data(), (int)boards.size(), cam, v, order.data(), scratch.data());
    ASSERT_EQ(kept, 3);
    EXPECT_EQ(order[0], TRACK_ROOST_BILLBOARDS + 1);
    EXPECT_EQ(order[1], 5);
    EXPECT_EQ(order[2], TRACK_ROOST_BILLBOARDS + 0);
    // The roost clod's key is shifted by its width.
    EXPECT_EQ(boards[5].sort_key, render_billboard_key(v, (const float[3]){0, 0, -20}, 2.0f));
    EXPECT_EQ(render_billboard_key(v, cam, 0), 1 << 24);
}

TEST(RenderBillboards, BatchingMovesOnlyWhatNothingCovers)
{
    const float c[3] = {0, 0, 0}, r[3] = {1, 0, 0};
    // Back to front along -z: textures A B A. The middle one is far to the
    // side, so the second A may move up next to the first.
    std::vector<Billboard> side = {board(0, -30, 1), board(40, -20, 2), board(0, -10, 1)};
    std::vector<int> order = {0, 1, 2};
    render_batch_billboards(order.data(), 3, side.data(), 8, c, r);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
    // The middle one stands right between: it overlaps, nothing moves.
    std::vector<Billboard> between = {board(0, -30, 1), board(0, -20, 2), board(0, -10, 1)};
    order = {0, 1, 2};
    render_batch_billboards(order.data(), 3, between.data(), 8, c, r);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(render_billboards_overlap(&between[2], &between[1], c, r));
    EXPECT_FALSE(render_billboards_overlap(&side[2], &side[1], c, r));
    // Beyond the lookahead nothing is sought; lookahead 1 turns batching off.
    std::vector<Billboard> far = {board(0, -50, 1), board(30, -40, 2), board(-30, -30, 3), board(0, -10, 1)};
    order = {0, 1, 2, 3};
    render_batch_billboards(order.data(), 4, far.data(), 3, c, r);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    render_batch_billboards(order.data(), 4, far.data(), 4, c, r);
    EXPECT_EQ(order, (std::vector<int>{0, 3, 1, 2}));
    order = {0, 1, 2, 3};
    render_batch_billboards(order.data(), 4, far.data(), 1, c, r);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(RenderScreenshot, NumbersFromTheListing)
{
    struct Case {
        std::vector<const char *> names;
        int next;
    } cases[] = {
        {{}, 1},
        {{"config", "screenshot007.png", nullptr}, 8},
        {{"screenshot007.png", "screenshot012.png", "screenshot3.png", nullptr}, 13},
        {{"screenshotX.png", "myscreenshot050.png", "screenshot.png", nullptr}, 1},
        {{"screenshot99999999999999999999.png", "screenshot002.png", nullptr}, 3},
        {{"screenshot999999998.png", nullptr}, 999999999},
    };
    for (auto &c : cases) {
        c.names.push_back(nullptr);
        EXPECT_EQ(render_next_screenshot_number(c.names.data()), c.next);
    }
    EXPECT_EQ(render_next_screenshot_number(nullptr), 1);
}

}  // namespace
