// Gate crossings of a bike moved along a path tick by tick, the lap
// arithmetic, the cutting penalty, timed races and "@results.txt".
#include "race/lap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/vfs.h"
#include "race/race.h"
#include "race_fixture.h"
#include "shell/loop.h"
#include "sim/bike.h"
#include "sim/physics.h"
#include "test_support.h"
#include "track/track.h"

namespace {

constexpr int32_t kS = 128;  // ticks per second

// Four gates on the x axis at 100, 200, 300 and 400 ft, radius 10, crossed
// towards +x; both lap lists run 0, 1, 2, 3 (F = P = 4; lap lines at
// positions 3, 7, 11, ...). Riders are moved by their front wheel.
class LapTest : public testing::Test {
protected:
    std::string old_data_, old_install_;
    void SetUp() override
    {
        old_data_ = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        old_install_ = getenv("KT_HOME") ? getenv("KT_HOME") : "";
        home_ = test_make_dir("data");
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        setenv("KT_HOME", test_make_dir("install").c_str(), 1);
        vfs_reset_for_test();
        physics_world_create();
        g_checkpoint_count = 4;
        g_checkpoints = (Checkpoint *)calloc(4, sizeof(Checkpoint));
        for (int i = 0; i < 4; i++)
            g_checkpoints[i] = {100.0f * (float)(i + 1), 0, 0, 1, 0, 0, 10, 0};
        g_first_lap_gate_count = g_lap_gate_count = 4;
        g_first_lap_segment_count = g_lap_segment_count = 4;
        g_lap_gates = (int *)malloc(8 * sizeof(int));
        for (int i = 0; i < 8; i++)
            g_lap_gates[i] = i % 4;
        std::memset(g_race_bikes, 0, sizeof g_race_bikes);
        for (int32_t &c : g_race_control)
            c = RACE_CONTROL_LOCAL;
        g_race_tick = 1000;
        g_race_start_tick = 0;
        g_race_order_count = 0;
        g_race_final_lap = 3;
        g_race_laps = 3;
        g_race_time_limit = 0;
        g_results_final = 0;
        g_track_dir = "flat";
        g_race_online = nullptr;
        g_race_hooks = RaceHooks();
        g_race_pieces = RacePieces();
    }
    void TearDown() override
    {
        for (Bike *&b : g_race_bikes)
            b = bike_free(b);
        g_race_order_count = 0;
        track_free_timing();
        g_track_dir = nullptr;
        physics_world_destroy();
        setenv("XDG_DATA_HOME", old_data_.c_str(), 1);
        setenv("KT_HOME", old_install_.c_str(), 1);
        vfs_reset_for_test();
    }

    Bike *rider(int slot, const char *number = "7")
    {
        Bike *b = bike_create("ve250f(2009)", slot, number, nullptr, nullptr, nullptr, nullptr);
        g_race_bikes[slot] = b;
        return b;
    }
    // One tick with the front wheel at (x, z).
    void ride(Bike *b, float x, float z = 0)
    {
        dBodySetPosition(b->bodies[BIKE_BODY_FRONT_WHEEL], x, 0, z);
        lap_step_progress(b);
        g_race_tick++;
    }
    // Crossing ticks as given (seconds, -1 missed) and the progress.
    static void set_ticks(Bike *b, std::initializer_list<double> seconds)
    {
        int n = 0;
        for (double s : seconds) {
            lap_set_gate_tick(b, n, s < 0 ? -1 : (int32_t)std::lround(s * kS));
            n++;
        }
        b->gates_passed = n;
    }
    std::string home_;
};

TEST_F(LapTest, SkippedGateIsMissedAndRidingBackTakesIt)
{
    Bike *b = rider(0);
    ride(b, 100.5f);
    EXPECT_EQ(lap_get_progress(b), 1);
    ride(b, 300.5f);  // gate 1 left out
    EXPECT_EQ(lap_get_progress(b), 3);
    EXPECT_EQ(lap_gate_tick(b, 1), -1);
    EXPECT_EQ(lap_gate_tick(b, 2), 1001);
    ride(b, 250.0f);  // between gates: nothing
    ride(b, 200.5f);  // back through gate 1 (offset -2, a gap in the window)
    EXPECT_EQ(lap_get_progress(b), 2);
    EXPECT_EQ(lap_gate_tick(b, 1), 1003);
    ride(b, 300.5f);
    EXPECT_EQ(lap_get_progress(b), 3);
    EXPECT_EQ(lap_gate_tick(b, 2), 1004);
}

TEST_F(LapTest, GoingBackWithoutGapIsIgnoredAndBehindTheGateDoesNotCount)
{
    Bike *b = rider(0);
    ride(b, 100.5f);
    ride(b, 200.5f);
    ride(b, 100.5f);  // back through gate 0: no gate of the window was missed
    EXPECT_EQ(lap_get_progress(b), 2);
    ride(b, 299.0f);  // inside the circle but behind the gate
    EXPECT_EQ(lap_get_progress(b), 2);
    ride(b, 300.0f, 10.0f);  // on the circle counts
    EXPECT_EQ(lap_get_progress(b), 3);
}

TEST_F(LapTest, LapLineBlocksEveryGateBeyondIt)
{
    Bike *b = rider(0);
    for (float x : {100.5f, 200.5f, 300.5f})
        ride(b, x);
    ASSERT_EQ(lap_get_progress(b), 3);
    ride(b, 100.5f);  // gate 0 of lap 2 without the lap line
    ride(b, 200.5f);
    EXPECT_EQ(lap_get_progress(b), 3);
    EXPECT_EQ(lap_completed_laps(b), 0);
    ride(b, 400.5f);
    EXPECT_EQ(lap_get_progress(b), 4);
    EXPECT_EQ(lap_completed_laps(b), 1);
    EXPECT_EQ(lap_get_gate_in_lap(b), 1);
    EXPECT_FLOAT_EQ(lap_get_lap_time(b, 1), (float)(1005 * g_tick_seconds));
}

TEST_F(LapTest, CutAgainstTheFieldEarnsItsTimeDifference)
{
    // The other rider needed 20 s from gate 0 to gate 2; the cutter 5 s.
    Bike *fair = rider(1, "2");
    set_ticks(fair, {10, 20, 30});
    Bike *b = rider(0);
    g_race_tick = 10 * kS;
    ride(b, 100.5f);
    g_race_tick = 15 * kS;
    ride(b, 300.5f);
    ASSERT_EQ(lap_gate_tick(b, 1), -1);
    EXPECT_EQ(race_cutting_penalty(b), (20 + 1 - 5) * kS);
    EXPECT_EQ(race_cutting_penalty(fair), 0);
    // Alone, the field's time is 60 s.
    g_race_bikes[1] = bike_free(fair);
    race_update_results();
    EXPECT_EQ(race_cutting_penalty(b), (60 + 1 - 5) * kS);
}

TEST_F(LapTest, PenaltyTable)
{
    struct Case {
        const char *name;
        std::initializer_list<double> ticks;
        int gates;
        double tick;
    };
    // Against the other rider's 130 s from gate 0 to gate 2 the first cut
    // is worth 130 s; the later ones gain nothing.
    const Case cases[] = {
        {"130 s with a 60 s best: two laps off, 10 s on",
         {10, -1, 11, 20, 35, 50, 65, 80, 100, 120, 140, 150, 170, 190, 200, 215}, 8, 225},
        {"a best lap ending in a missed gate strips nothing",
         {10, -1, 11, 20, 35, 50, 65, -1, 90}, 9, 220},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bike *b = rider(0);
        set_ticks(b, c.ticks);
        b->finished = 1;
        Bike *other = rider(1, "2");
        set_ticks(other, {10, 75, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240, 250, 260,
                          400});
        other->finished = 1;
        g_results_final = 0;
        race_update_results();
        ASSERT_EQ(g_results_final, 1);
        EXPECT_EQ(race_cutting_penalty(b), 130 * kS);
        EXPECT_EQ(race_cutting_penalty(other), 0);
        ASSERT_EQ(g_race_order_count, 2);
        EXPECT_EQ(g_final_order[0].slot, 1);
        EXPECT_EQ(g_final_order[1].slot, 0);
        EXPECT_EQ(g_final_order[1].gates, c.gates);
        EXPECT_EQ(g_final_order[1].tick, (int32_t)(c.tick * kS));
        g_race_bikes[0] = bike_free(g_race_bikes[0]);
        g_race_bikes[1] = bike_free(g_race_bikes[1]);
    }
}

TEST_F(LapTest, TimedRaceFixesItsFinalLapAtTheLimit)
{
    g_race_time_limit = 600 * kS;
    g_race_laps = 1;
    g_race_half_lap = g_race_final_lap = RACE_LAP_UNKNOWN;
    Bike *leader = rider(0);
    Bike *second = rider(1, "2");
    set_ticks(leader, {10, 20, 30, 40, 100, 110, 120, 130, 200});  // 2 laps, 9 gates
    set_ticks(second, {11, 21, 31, 41});
    g_race_tick = 300 * kS - 1;
    race_update_results();
    EXPECT_EQ(g_race_half_lap, RACE_LAP_UNKNOWN);
    g_race_tick = 300 * kS;
    race_update_results();
    EXPECT_EQ(g_race_half_lap, 3);
    EXPECT_EQ(g_race_final_lap, RACE_LAP_UNKNOWN);
    g_race_tick = 600 * kS;
    race_update_results();
    EXPECT_EQ(g_race_final_lap, 2 + 1 + 1);
    // A lap line passed before the limit and reported later adds a lap.
    lap_set_gate_tick(second, 11, 590 * kS);
    second->gates_passed = 12;
    race_update_results();
    EXPECT_EQ(g_race_final_lap, 5);
    race_update_results();
    EXPECT_EQ(g_race_final_lap, 5);
    EXPECT_EQ(g_results_final, 0);
}

TEST_F(LapTest, FinishAtTheFinalLapLine)
{
    g_race_final_lap = 1;
    Bike *b = rider(0);
    Bike *other = rider(1, "2");
    for (float x : {100.5f, 200.5f, 300.5f})
        ride(b, x);
    EXPECT_EQ(b->finished, 0);
    ride(b, 400.5f);
    EXPECT_EQ(b->finished, 1);
    // Once the leader is through, the other rider finishes at its next lap line.
    for (float x : {100.5f, 200.5f, 300.5f, 400.5f})
        ride(other, x);
    EXPECT_EQ(other->finished, 1);
    EXPECT_EQ(g_results_final, 1);
}

TEST_F(LapTest, SegmentIndexAndSequenceWithNoSegmentEntries)
{
    g_lap_gates[0] += TRACK_NO_SEGMENT;  // first-lap list: 100000, 1, 2, 3
    g_first_lap_segment_count = 3;
    EXPECT_EQ(lap_checkpoint_of(0), 0);
    EXPECT_EQ(lap_segment_index(0), 0);
    EXPECT_EQ(lap_segment_index(1), 0);
    EXPECT_EQ(lap_segment_index(2), 1);
    EXPECT_EQ(lap_segment_index(4), 3);
    EXPECT_EQ(lap_segment_index(6), 5);
    EXPECT_EQ(lap_segment_index(8), 7);
    EXPECT_EQ(lap_entry_of(9), 5);
    EXPECT_TRUE(lap_is_lap_line(3));
    EXPECT_TRUE(lap_is_lap_line(7));
    EXPECT_FALSE(lap_is_lap_line(4));
}

TEST_F(LapTest, CrossingListRules)
{
    Bike *b = rider(0);
    EXPECT_EQ(lap_get_lap_time(b, -1), 0.0f);
    lap_set_gate_tick(b, 3, 77);
    EXPECT_EQ(b->gate_ticks.count, 4);
    EXPECT_EQ(lap_gate_tick(b, 0), -1);
    EXPECT_EQ(lap_gate_tick(b, 3), 77);
    EXPECT_EQ(lap_gate_tick(b, 4), -1);
    lap_set_gate_tick(b, -1, 5);
    lap_set_gate_tick(b, LAP_MAX_POSITION + 1, 5);  // a hostile server's number
    EXPECT_EQ(b->gate_ticks.count, 4);
    b->gates_passed = 4;
    b->finished = 1;
    b->rider_down = 1;
    lap_set_progress(b, 2);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->gate_ticks.count, 2);
    EXPECT_EQ(b->rider_down, 0);
    EXPECT_EQ(lap_get_progress(b), 2);
}

TEST_F(LapTest, OrderComparesGatesThenTickThenSlot)
{
    RaceOrderEntry e[] = {{5, 3, 100}, {2, 4, 300}, {1, 3, 100}, {0, 3, 90}};
    util_heap_sort(e, 4, (int)sizeof e[0], race_compare_order);
    EXPECT_EQ(e[0].slot, 2);
    EXPECT_EQ(e[1].slot, 0);
    EXPECT_EQ(e[2].slot, 1);
    EXPECT_EQ(e[3].slot, 5);
}

std::string results_file(const std::string &home)
{
    return test_read_file(home + "/Vantaro/results.txt");
}

TEST_F(LapTest, ResultsFileBytes)
{
    g_race_laps = 2;
    g_race_start_tick = 10 * kS;
    Bike *a = rider(0, "12");
    set_ticks(a, {20, 30, 40, 50, 60, 70.5, 80, 90.25});
    a->finished = 1;
    Bike *b = rider(3, "7");
    set_ticks(b, {21, -1, 41, 52, 62, 72, 82, 95});
    b->finished = 1;
    race_update_results();
    ASSERT_EQ(g_results_final, 1);
    const std::string text = results_file(home_);
    const std::string masked = mask_date(text);
    const char *expected =
        "Time=0.00|Laps=2|Track=flat|Date=*\r\n"
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "  12 | ve250f(2009) |    2 |   1:20.250 |    2 |   0:40.250\r\n"
        "   7 | ve250f(2009) |    2 |   1:26.000 |    2 |   0:43.000\r\n"
        "\r\n"
        "8\r\n"
        "  10.000   20.000   30.000   40.000\r\n"
        "  50.000   60.500   70.000   80.250\r\n"
        "\r\n"
        "8\r\n"
        "  11.000       -1   31.000   42.000\r\n"
        "  52.000   62.000   72.000   85.000\r\n";
    // Rider 7 cut gate 1: 20 s ridden where the other took 20 s, plus 1 s.
    EXPECT_EQ(masked, expected);
}

TEST_F(LapTest, NobodyFinishedWritesNoResults)
{
    Bike *a = rider(0);
    set_ticks(a, {20, 30});
    a->finished = 0;
    g_race_online = nullptr;
    // Offline an unfinished rider keeps the race going.
    race_update_results();
    EXPECT_EQ(g_results_final, 0);
    // Online a rider whose state is a second old counts as done.
    int32_t last[RACE_MAX_SLOTS] = {};
    RaceOnline online = {};
    online.race_slot = 5;
    online.own_slot = 9;
    online.last_update = last;
    g_race_online = &online;
    g_race_control[0] = RACE_CONTROL_REMOTE;
    g_race_tick = 2 * kS;
    race_update_results();
    g_race_online = nullptr;
    EXPECT_EQ(g_results_final, 1);
    EXPECT_EQ(results_file(home_), "");
}

TEST_F(LapTest, OutOfContentionTable)
{
    Bike *b = rider(0);
    set_ticks(b, {5, 10});
    Bike *leader = rider(1, "2");
    set_ticks(leader, {4, 20, 30, 40, 50});
    race_update_results();
    ASSERT_EQ(g_race_order[0].slot, 1);
    struct Row {
        double now;
        int expected;
    };
    // In contention for 10 s after its last gate, then until 1.5 times the
    // leader's time for the next gate has also passed.
    const Row rows[] = {{19.99, 0}, {20.0, 0}, {34.9, 0}, {35.0, 1}, {100.0, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.now);
        g_race_tick = (int32_t)std::lround(r.now * kS);
        EXPECT_EQ(race_out_of_contention(b), r.expected);
    }
    g_race_tick = 25 * kS;
    b->finished = 1;
    EXPECT_EQ(race_out_of_contention(b), 1);
    b->finished = 0;
    g_race_bikes[1] = bike_free(leader);
    race_update_results();
    g_race_tick = 100 * kS;
    EXPECT_EQ(race_out_of_contention(b), 0);  // nobody ahead
}

TEST_F(LapTest, SpeedOrderPutsTheFastestFirst)
{
    Bike *slow = rider(0), *fast = rider(1, "2");
    dBodySetLinearVel(bike_get_frame_body(slow), 3, 0, 0);
    dBodySetLinearVel(bike_get_frame_body(fast), 0, 0, -40);
    Bike *list[] = {slow, fast, slow};
    util_heap_sort(list, 3, (int)sizeof list[0], race_compare_speed);
    EXPECT_EQ(list[0], fast);
    EXPECT_EQ(race_compare_speed(&list[1], &list[2]), 0);
}

}  // namespace
