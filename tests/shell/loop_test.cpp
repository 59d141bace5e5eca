#include "shell/loop.h"

#include <gtest/gtest.h>
#include <vector>

// A wall clock that advances by fixed frame costs and by every sleep.
struct FakeWall {
    double now = 1000.0;
    std::vector<double> sleeps;
};

static double fake_now(void *ctx) { return ((FakeWall *)ctx)->now; }
static void fake_sleep(void *ctx, double s)
{
    FakeWall *w = (FakeWall *)ctx;
    w->sleeps.push_back(s);
    w->now += s;
}

class LoopClockTest : public testing::Test {
protected:
    FakeWall wall;
    LoopClockSource source{fake_now, fake_sleep, &wall};
    LoopClockOptions options{};
    LoopClock clock{};
    void SetUp() override
    {
        g_game_clock = 0;
        g_frame_time_min = 1.0;
        g_frame_time_max = 0;
        for (int &b : g_frame_time_histogram)
            b = 0;
        loop_clock_start(&clock, &source);
    }
    int frame(double cost)
    {
        wall.now += cost;
        loop_clock_advance(&clock, &source, &options);
        int steps = 0;
        while (loop_clock_take_step(&clock))
            steps++;
        return steps;
    }
};

TEST_F(LoopClockTest, LongFrameIsCappedAtSixteenSteps)
{
    EXPECT_EQ(frame(0.3), 16);
    EXPECT_DOUBLE_EQ(clock.frame_clock, 0.125);
    EXPECT_DOUBLE_EQ(g_game_clock, 0.125);
    EXPECT_EQ(g_frame_time_histogram[6], 1);  // 0.3 s is below 64 ticks
    EXPECT_DOUBLE_EQ(g_frame_time_max, 0.125);
}

TEST_F(LoopClockTest, ShortFrameSleepsUntilOneStepPassed)
{
    EXPECT_EQ(frame(0.002), 1);
    ASSERT_EQ(wall.sleeps.size(), 1u);
    EXPECT_NEAR(wall.sleeps[0], g_tick_seconds - 0.002, 1e-12);
    EXPECT_EQ(g_frame_time_histogram[0], 1);
    // A step runs while the step clock is behind the frame clock, so a part
    // step is run at once and paid back by the next frame.
    EXPECT_EQ(frame(2.5 * g_tick_seconds), 3);
    EXPECT_EQ(frame(1.5 * g_tick_seconds), 1);
    EXPECT_DOUBLE_EQ(clock.step_clock, 5 * g_tick_seconds);
}

TEST_F(LoopClockTest, LockFpsGrantsExactlyOneThirtieth)
{
    options.lock_fps = 30;
    int total = 0;
    for (double cost : {0.001, 0.05, 0.01, 0.2, 0.0}) {
        int steps = frame(cost);
        EXPECT_TRUE(steps == 4 || steps == 5) << steps;
        total += steps;
    }
    EXPECT_DOUBLE_EQ(clock.frame_clock, 5.0 / 30);
    EXPECT_EQ(total, 22);  // 5/30 s = 21.33 ticks, the part step runs
    EXPECT_NEAR(wall.sleeps[0], 1.0 / 30 - 0.001, 1e-12);
}

TEST_F(LoopClockTest, WarpRunsHundredStepsPerFrame)
{
    options.warp = 1;
    EXPECT_EQ(frame(0.01), 100);
    EXPECT_EQ(frame(1.0), 100);
}

TEST_F(LoopClockTest, OnlineRateFollowsTheServer)
{
    options.online = 1;
    options.lock_fps = 30;  // ignored online
    options.warp = 1;       // ignored online
    struct Case { int target, tick, start; double factor; };
    const Case cases[] = {
        {129, 0, 1000, 4.0},      // 1 s behind before the gate drop
        {1129, 1000, 500, 1.125},  // the same lag after it
        {1000 - 63, 1000, 0, 0.75},  // 0.5 s ahead
        {1001, 1000, 0, 1.0},      // in step
    };
    for (const Case &c : cases) {
        options.target_tick = c.target;
        options.race_tick = c.tick;
        options.start_tick = c.start;
        double before = clock.frame_clock;
        wall.now += 0.0625;
        double dt = loop_clock_advance(&clock, &source, &options);
        EXPECT_NEAR(dt, 0.0625 * c.factor, 1e-6) << c.target;
        EXPECT_NEAR(clock.frame_clock - before, dt, 1e-12);
    }
}
