// A whole race on the generated full track: two riders steered by the test
// through the bike's control setters (no auto pilot) ride two laps to the
// results file.
#include "race_fixture.h"
#include "gate_steering.h"

#include <cstdio>
#include <vector>

#include "shell/loop.h"
#include "track/terrain.h"

namespace {

// Ticks each scripted rider has stood still, and how long it backs up.
int g_still[2], g_backing[2];

// Steers towards the next gate of the bike's lap sequence; a rider stuck
// for two seconds walks backwards for two seconds.
void drive(Bike *b)
{
    const int s = b->slot;
    if (g_race_tick < g_race_start_tick) {
        bike_set_throttle(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_dab(b, 1);
        return;
    }
    const double err = gate_steering_error(b);
    const double steer = err * 2.0;
    bike_set_steer(b, (float)(steer < -1 ? -1 : (steer > 1 ? 1 : steer)));
    const float ramp = (float)(g_race_tick - g_race_start_tick) / 256.0f;
    const float mph = bike_get_speed_mph(b);
    g_still[s] = std::fabs(mph) < 1 ? g_still[s] + 1 : 0;
    if (g_still[s] > 256 && g_backing[s] == 0)
        g_backing[s] = 256;
    if (g_backing[s] > 0) {
        g_backing[s]--;
        g_still[s] = 0;
        bike_set_throttle(b, 0);
        bike_set_back_up(b, 1);
        bike_set_steer(b, err > 0 ? -1.0f : 1.0f);
        return;
    }
    bike_set_back_up(b, 0);
    const float throttle = std::fabs(err) > 0.5 && mph > 15 ? 0.2f : 0.5f;
    bike_set_throttle(b, ramp < 1 ? throttle * ramp : throttle);
    bike_set_auto_shift(b, 1);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_clutch(b, 1);
    bike_set_dab(b, 0);
    bike_set_arcade(b, 1);
}

TEST_F(RaceTest, TwoScriptedRidersRideTwoLapsToTheResults)
{
    g_still[0] = g_still[1] = g_backing[0] = g_backing[1] = 0;
    g_race_hooks.local_rider_look = [](RaceRiderLook *look) {
        *look = {"5", "ve250f", nullptr, nullptr, nullptr, nullptr};
        return 1;
    };
    ASSERT_NE(start({1, 2}, 0, 2), 0);
    EXPECT_STREQ(bike_get_model_name(g_race_bikes[0]), "ve250f(2008)");
    ASSERT_NE(g_race_bikes[0], nullptr);
    ASSERT_NE(g_race_bikes[1], nullptr);
    const int limit = 128 * 400;
    int t = 0;
    for (; t < limit && !g_results_final; t++) {
        for (int slot = 0; slot < 2; slot++)
            drive(g_race_bikes[slot]);
        race_tick();
    }
    ASSERT_EQ(g_results_final, 1) << "after " << t << " ticks";
    const int laps_gates = g_first_lap_gate_count + g_lap_gate_count;
    ASSERT_EQ(g_race_order_count, 2);
    for (int slot = 0; slot < 2; slot++) {
        const Bike *b = g_race_bikes[slot];
        EXPECT_EQ(b->finished, 1);
        EXPECT_EQ(lap_completed_laps(b), 2);
        EXPECT_EQ(lap_get_progress(b), laps_gates);
        // Both laps timed, no gate missed on the way.
        EXPECT_GT(lap_get_lap_time(b, 1), 20.0f);
        EXPECT_GT(lap_get_lap_time(b, 2), 20.0f);
        EXPECT_EQ(race_cutting_penalty(b), 0);
    }
    // The results: the header, both riders in the final order, their gates.
    const std::string text = test_read_file(home_ + "/Vantaro/results.txt");
    const std::vector<std::string> lines = crlf_lines(text);
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(mask_date(lines[0]), "Time=0.00|Laps=2|Track=rabbithill|Date=*");
    EXPECT_NE(lines[0], mask_date(lines[0]));
    const Bike *winner = g_race_bikes[g_final_order[0].slot];
    const Bike *second = g_race_bikes[g_final_order[1].slot];
    EXPECT_LT(lap_gate_tick(winner, laps_gates - 1), lap_gate_tick(second, laps_gates - 1));
    // "  No. | Bike | Laps | m:ss.mmm | BLap | m:ss.mmm" per finisher, winner first.
    const Bike *rows[] = {winner, second};
    for (int i = 0; i < 2; i++) {
        char number[8], model[32];
        int laps = 0, best = 0, m = 0, sec = 0, ms = 0, bm = 0, bs = 0, bms = 0;
        ASSERT_EQ(std::sscanf(lines[2 + i].c_str(), "%7s | %31s | %d | %d:%d.%d | %d | %d:%d.%d", number,
                              model, &laps, &m, &sec, &ms, &best, &bm, &bs, &bms),
                  10)
            << lines[2 + i];
        EXPECT_STREQ(number, bike_get_number_text(rows[i]));
        EXPECT_STREQ(model, bike_get_model_name(rows[i]));
        EXPECT_EQ(laps, 2);
        EXPECT_EQ(best, 2);
        const int32_t total = lap_gate_tick(rows[i], laps_gates - 1) - g_race_start_tick;
        EXPECT_EQ(m * 60000 + sec * 1000 + ms, (int)((float)(total * g_tick_seconds) * 1000));
    }
    const std::string count = "\r\n\r\n" + std::to_string(laps_gates) + "\r\n";
    size_t lists = 0;
    for (size_t at = text.find(count); at != std::string::npos; at = text.find(count, at + 1))
        lists++;
    EXPECT_EQ(lists, 2u);
}

// A rider that stops after the leader's finish is finished by the bike's own
// check, between gates; when that is the last rider, the results must still
// become final and be written, on the next tick.
TEST_F(RaceTest, ResultsBecomeFinalOnceEveryRiderHasFinishedBetweenGates)
{
    ASSERT_NE(start({1, 2}, 0, 2), 0);
    while (g_race_tick < g_race_start_tick + 128)
        race_tick();
    ASSERT_EQ(g_results_final, 0);
    g_race_bikes[0]->finished = 1;
    race_tick();
    EXPECT_EQ(g_results_final, 0) << "one rider still racing";
    g_race_bikes[1]->finished = 1;
    race_tick();
    EXPECT_EQ(g_results_final, 1);
    EXPECT_FALSE(test_read_file(home_ + "/Vantaro/results.txt").empty());
}

}  // namespace

namespace {

// Bike 1 stood on top of bike 0 (1 ft to its side) long after the gate drop,
// with bike 0 finished or not: whether the tick's contacts touched them.
struct ContactCase {
    bool finished;
    bool touch;
};

// Two standing robots long after the gate drop: nobody passes a gate, so
// both are still in the race.
class StandingPair : public RaceTest {
protected:
    void stand()
    {
        ASSERT_NE(start({2, 2}, 0, 2), 0);
        while (g_race_tick < g_race_start_tick + 12 * 128)
            race_tick();
        a_ = g_race_bikes[0];
        b_ = g_race_bikes[1];
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }
    // Stands bike b `side` ft beside bike a, both without a contact yet.
    void put_b(float side)
    {
        float pa[3], pb[3];
        frame_position(a_, pa);
        frame_position(b_, pb);
        bike_translate(b_, pa[0] - pb[0] + side, pa[1] - pb[1], pa[2] - pb[2]);
        a_->last_contact_tick = b_->last_contact_tick = -1;
    }
    Bike *a_ = nullptr, *b_ = nullptr;
};

class ContentionTest : public StandingPair, public testing::WithParamInterface<ContactCase> {};

TEST_P(ContentionTest, ARiderOutOfContentionPassesThroughTheRacingField)
{
    const ContactCase c = GetParam();
    stand();
    put_b(1.0f);
    a_->finished = c.finished ? 1 : 0;
    const int32_t tick = g_race_tick;
    race_tick();
    EXPECT_EQ(race_out_of_contention(a_) != 0, c.finished);
    EXPECT_EQ(race_bikes_touch(a_, b_) != 0, c.touch);
    EXPECT_EQ(a_->last_contact_tick == tick, c.touch);
    EXPECT_EQ(b_->last_contact_tick == tick, c.touch);
}

TEST_F(StandingPair, ARiderBackInContentionStaysApartUntilItIsClearOfTheOthers)
{
    stand();
    // Out of contention inside the other bike, then back in contention
    // there: still apart, so the two are not thrown out of each other.
    put_b(1.0f);
    a_->finished = 1;
    race_tick();
    EXPECT_EQ(race_bikes_touch(a_, b_), 0);
    a_->finished = 0;
    for (int t = 0; t < 64; t++) {
        put_b(1.0f);
        race_tick();
        ASSERT_EQ(race_out_of_contention(a_), 0);
        EXPECT_EQ(race_bikes_touch(a_, b_), 0) << t;
        EXPECT_LT(a_->last_contact_tick, g_race_tick - 1) << t;
    }
    // Once clear of every bike it touches them again.
    put_b(20.0f);
    race_tick();
    put_b(1.0f);
    const int32_t tick = g_race_tick;
    race_tick();
    EXPECT_NE(race_bikes_touch(a_, b_), 0);
    EXPECT_EQ(a_->last_contact_tick, tick);
}

INSTANTIATE_TEST_SUITE_P(Riders, ContentionTest,
                         testing::Values(ContactCase{false, true}, ContactCase{true, false}));

}  // namespace
