// The HUD's arithmetic and texts, from records made by hand.
#include "gfx/text.h"
#include "hud_fixture.h"
#include "race/series.h"
#include "track/track.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks the HUD's numbers, texts and geometry without a window, by filling a race record by hand
// and comparing what the HUD functions make of it. Times are in ticks of 1/128 second, and a lap
// is 10 gates after a first lap of 2 unless a test changes that. FakeRace::rider() must be called
// in race order, as it appends to the live and the final order alike and records the crossing of
// the rider's last gate only. Tests that need another crossing add it to the tick table, and an
// absent one reads as -1. The tests that replace globals such as the series list or the font put
// them back.
TEST(HudTimes, SplitIntoMinutesSecondsTenthsAndMillis)
{
    // Times are cut and not rounded: 59.9995 stays at 59 seconds and 999 millis. The millis hold
    // the whole fraction, tenths included, so 61.25 gives 2 and 250. NaN and values too large to
    // split give zeros.
    struct Case {
        double seconds;
        int minutes, secs, tenths, millis;
    } cases[] = {
        {0.0, 0, 0, 0, 0},       {0.0999, 0, 0, 0, 99},   {59.9995, 0, 59, 9, 999},
        {61.25, 1, 1, 2, 250},   {600.0625, 10, 0, 0, 62},  {3599.9, 59, 59, 9, 900},
        {-1.0, 0, -1, 0, 0},     {1e12, 0, 0, 0, 0},      {NAN, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        HudTime t = hud_split_time(c.seconds);
        EXPECT_EQ(t.minutes, c.minutes) << c.seconds;
        EXPECT_EQ(t.seconds, c.secs) << c.seconds;
        EXPECT_EQ(t.tenths, c.tenths) << c.seconds;
        EXPECT_EQ(t.millis, c.millis) << c.seconds;
    }
}

TEST(HudTimes, RaceTimeLineCountsFromTheGateDropAndNeverBelowZero)
{
    FakeRace race;
    char line[HUD_TEXT_BYTES];
    race.view.race_start_tick = 640;
    // 75 seconds and half a second after the start at 640, so 1:15.5.
    race.view.race_tick = 640 + 128 * 75 + 64;
    hud_race_time_line(&race.view, line, sizeof line);
    EXPECT_STREQ(line, "Time - 1:15.5 ");
    // Still before the start tick, where a plain difference would be negative.
    race.view.race_tick = 100;
    hud_race_time_line(&race.view, line, sizeof line);
    EXPECT_STREQ(line, "Time - 0:00.0 ");
}

TEST(HudPitBoard, GapIsPositiveForTheLeaderAndNegativeBehind)
{
    FakeRace race;
    race.rider(4, "12", 7, 1000);
    race.rider(9, "7", 7, 1064);
    race.rider(2, "3", 5, 820);
    // The last rider has passed 5 gates, so his comparison needs the crossings of gate 4 by those
    // ahead. rider() recorded only gate 6 for them.
    race.ticks[{4, 4}] = 700;
    race.ticks[{9, 4}] = 720;
    struct Case {
        int slot;
        float gap;
    } cases[] = {
        {4, 64 / 128.0f},    // leader against the second: same gates, order ticks
        {9, -64 / 128.0f},   // the one ahead is 0.5 s in front
        {2, -100 / 128.0f},  // fewer gates: both at gate 4
    };
    for (const Case &c : cases) {
        race.view.slot = c.slot;
        EXPECT_FLOAT_EQ(hud_pit_gap(&race.view), c.gap) << c.slot;
    }
    // The gap is rounded to tenths, unlike the lap times: -100/128 is -0.78 and shows as -0.8.
    race.view.slot = 2;
    HudPitBoard board;
    hud_pit_board(&race.view, &board);
    EXPECT_STREQ(board.gap, "-0.8 ");
    race.view.slot = 4;
    hud_pit_board(&race.view, &board);
    EXPECT_STREQ(board.gap, "+0.5 ");

    // A missing crossing, or a rider alone, has no gap.
    race.ticks.erase({2, 4});
    race.view.slot = 2;
    EXPECT_EQ(hud_pit_gap(&race.view), 0.0f);
    FakeRace alone;
    alone.rider(0, "1", 7, 1000);
    EXPECT_EQ(hud_pit_gap(&alone.view), 0.0f);
}

TEST(HudPitBoard, LapOneIsNeverTheBestAndLapTimesShowOnceTwoLapsAreDone)
{
    FakeRace race;
    race.view.slot = 3;
    // One gate is less than the two of the first lap, so no lap is complete and both time lines
    // stay empty.
    race.rider(3, "44", 1, 300);  // still on the first lap
    HudPitBoard board;
    hud_pit_board(&race.view, &board);
    EXPECT_STREQ(board.number, "44");
    EXPECT_STREQ(board.place, "L1 P1");
    EXPECT_STREQ(board.last, "");
    EXPECT_STREQ(board.best, "");

    race.laps[{3, 1}] = 40.0f;  // fastest, but from the start
    race.laps[{3, 2}] = 62.34f;
    race.laps[{3, 3}] = 61.08f;
    race.laps[{3, 4}] = 65.0f;
    // Lap 1 ends at 2 gates and each further lap 10 later, so 12, 22 and 32 gates complete laps 2,
    // 3 and 4. The place line names the lap being ridden, one more than those done. Tenths are
    // cut: 61.08 shows as 1:01.0.
    struct Case {
        int gates;
        const char *place, *last, *best;
        int best_lap;
    } cases[] = {
        {2, "L2 P1", "", "", 0},                                       // lap 1 done
        {12, "L3 P1", "Last - 1:02.3 ", "Best - 1:02.3", 2},           // lap 2 done
        {22, "L4 P1", "Last - 1:01.0 ", "Best - 1:01.0", 3},           // lap 3 done
        {32, "L5 P1", "Last - 1:05.0 ", "Best - 1:01.0", 3},           // lap 4 slower
    };
    for (const Case &c : cases) {
        // The gate count is held by both the rider and his entry in the order; they are changed
        // together so that the record stays consistent.
        race.view.riders[3].gates = c.gates;
        race.view.order[0].gates = c.gates;
        hud_pit_board(&race.view, &board);
        EXPECT_STREQ(board.place, c.place) << c.gates;
        EXPECT_STREQ(board.last, c.last) << c.gates;
        EXPECT_STREQ(board.best, c.best) << c.gates;
        int lap;
        hud_best_lap(&race.view, 3, &lap);
        EXPECT_EQ(lap, c.best_lap) << c.gates;
    }

    // A lap of unknown time (0) is skipped.
    race.laps[{3, 3}] = 0.0f;
    int lap;
    EXPECT_FLOAT_EQ(hud_best_lap(&race.view, 3, &lap), 62.34f);
    EXPECT_EQ(lap, 2);
}

TEST(HudPitBoard, TimeTrialShowsThePlaceAndItsOwnLapTimes)
{
    FakeRace race;
    race.view.time_trial = 1;
    // In a time trial the lap times come from these two tick counts and not from the lap table:
    // 128 * 65 + 13 ticks are 65.10 s, shown as 1:05.1.
    race.view.tt_last_lap = 128 * 70;
    race.view.tt_best_lap = 128 * 65 + 13;
    race.rider(0, "1", 30, 5000);
    HudPitBoard board;
    hud_pit_board(&race.view, &board);
    EXPECT_STREQ(board.place, "P1");
    EXPECT_STREQ(board.last, "Last - 1:10.0 ");
    EXPECT_STREQ(board.best, "Best - 1:05.1");
}

// The viewed rider (slot 1, 12 gates, last gate at tick 5000, gate 11) and
// a rider ahead who is a lap up and `behind` ticks behind on the track.
static void lapping_race(FakeRace *race, int32_t behind)
{
    race->view.slot = 1;
    // 22 gates against 12 makes both last gates the same place on the track, 21 and 11, so the
    // difference of their ticks is the distance in time.
    race->rider(7, "21", 22, 5000 + behind);
    race->rider(1, "5", 12, 5000);
}

TEST(HudLapping, ARiderALapUpListedAt2500msButNotAt3100ms)
{
    char line[HUD_LAPPING_LINE_BYTES];
    {
        FakeRace race;
        lapping_race(&race, 320);  // 2.5 s
        EXPECT_GT(hud_lapping_line(&race.view, line, sizeof line), 0);
        EXPECT_STREQ(line, " 21 (2.5) ");
    }
    {
        FakeRace race;
        // 397/128 is 3.10 s, too far back to be listed.
        lapping_race(&race, 397);  // 3.1 s
        EXPECT_EQ(hud_lapping_line(&race.view, line, sizeof line), 0);
        EXPECT_STREQ(line, "");
    }
}

TEST(HudLapping, NobodyListedOutsideTheRules)
{
    char line[HUD_LAPPING_LINE_BYTES];
    struct Case {
        const char *what;
        int viewed_gates;       // the viewed rider's gates
        int32_t own_tick_extra; // ticks since the compared gate (its last tick)
        int first_lap_gates;
    } cases[] = {
        {"still in the first-lap gates", 12, 0, 13},
        {"the compared gate more than 15 s ago", 12, 1921, 2},
    };
    for (const Case &c : cases) {
        FakeRace race;
        race.view.first_lap_gates = c.first_lap_gates;
        race.view.slot = 1;
        race.rider(7, "21", c.viewed_gates + 10, 5000 + 320);
        race.rider(1, "5", c.viewed_gates, 5000 + c.own_tick_extra);
        // Must follow rider(), which has just stored the later tick for this gate. The crossing is
        // moved back to 5000, so the rider from behind stays 320 ticks away and only the rule
        // under test can keep him off the line. 1921 ticks are one more than 15 s.
        race.ticks[{1, c.viewed_gates - 1}] = 5000;
        EXPECT_EQ(hud_lapping_line(&race.view, line, sizeof line), 0) << c.what;
    }
    // The leader has nobody ahead; a rider just one gate ahead is not lapping.
    FakeRace race;
    lapping_race(&race, 320);
    race.view.slot = 7;
    EXPECT_EQ(hud_lapping_line(&race.view, line, sizeof line), 0);
    FakeRace close;
    close.view.slot = 1;
    close.rider(7, "21", 13, 9100);
    close.rider(1, "5", 12, 9000);
    // The other rider's last gate is 12; a lap of 10 gates earlier is gate 2, which the viewed
    // rider crossed 40 s ago. One gate ahead is therefore far outside the time allowed for
    // lapping.
    close.ticks[{1, 2}] = 9000 - 128 * 40;
    EXPECT_EQ(hud_lapping_line(&close.view, line, sizeof line), 0);
}

TEST(HudLapping, LongNumbersAreCutAndTheLineStaysBelow1024Characters)
{
    FakeRace race;
    race.view.slot = 159;
    // 159 riders at 13 characters each would need 2067, about twice what the line can hold, so the
    // cut is certain to happen.
    for (int s = 0; s < 159; s++)
        race.rider(s, "ABCDEFG", 22, 5000 + 320);
    race.rider(159, "\xe9\xe8", 12, 5000);
    char line[HUD_LAPPING_LINE_BYTES];
    const int n = hud_lapping_line(&race.view, line, sizeof line);
    EXPECT_LT(n, HUD_LAPPING_LINE_BYTES);
    EXPECT_EQ((size_t)n, strlen(line));
    // The number is cut to five characters, which makes each entry 13 long with its gap and
    // spaces.
    EXPECT_EQ(std::string(line, 13), " ABCDE (2.5) ");
    EXPECT_GT(n, 1000);  // as many as fit
    // A multiple of 13 shows that the line ends after a whole entry and never in the middle of
    // one.
    EXPECT_EQ(n % 13, 0);

    // A small buffer still gets a terminated, whole-entry line.
    char small[20];
    // Twenty bytes have room for one entry and the terminator; a second would need 27.
    EXPECT_EQ(hud_lapping_line(&race.view, small, sizeof small), 13);
}

TEST(HudFormat, CutsToTheBufferAndTerminates)
{
    char out[8];
    // Returns the number of characters written, not the length the full text would have had as
    // snprintf() does.
    EXPECT_EQ(hud_format(out, sizeof out, "%s", "a very long rider name"), 7);
    EXPECT_STREQ(out, "a very ");
    EXPECT_EQ(hud_format(out, sizeof out, "P%d", 12), 3);
    EXPECT_STREQ(out, "P12");
    // One byte holds the terminator alone.
    EXPECT_EQ(hud_format(out, 1, "%s", "x"), 0);
    EXPECT_STREQ(out, "");
}

TEST(HudResults, ShownOnceTheLeaderFinishedWithFinishedRidersOnly)
{
    FakeRace race;
    race.view.slot = 5;
    race.rider(5, "1", 32, 9000, 0);
    race.rider(6, "2", 32, 9101, 1);
    // Slot 8 has not finished, so he is absent from the live results and appears only in the final
    // ones.
    race.rider(8, "3", 30, 8000, 0);
    static HudResults results;
    hud_results(&race.view, 5, &results);
    EXPECT_FALSE(results.shown) << "the leader has not finished";

    race.view.riders[5].finished = 1;
    hud_results(&race.view, 5, &results);
    ASSERT_TRUE(results.shown);
    EXPECT_FALSE(results.final_results);
    ASSERT_EQ(results.count, 2);
    EXPECT_EQ(results.rows[0].slot, 5);
    EXPECT_TRUE(results.rows[0].highlighted);
    EXPECT_STREQ(results.rows[0].position, "1");
    EXPECT_STREQ(results.rows[0].number, "  1");
    // Laps completed, not the one being ridden as on the pit board: 32 gates are 2 + 3 * 10, hence
    // four.
    EXPECT_STREQ(results.rows[0].laps, "L4");
    EXPECT_STREQ(results.rows[0].gap, "  0.000");
    EXPECT_EQ(results.rows[1].slot, 6);
    EXPECT_FALSE(results.rows[1].highlighted);
    // 101 ticks are 0.78906 s, cut to 0.789.
    EXPECT_STREQ(results.rows[1].gap, "  0.789");
    EXPECT_STREQ(results.total, "");

    // Final results list everybody from the final order.
    race.view.results_final = 1;
    race.view.race_start_tick = 640;
    race.ticks[{8, 29}] = 8000;
    race.ticks[{5, 29}] = 7000;
    // Slot 8 is timed against slot 6 directly above him: 8000 - 7101 = 899 ticks, or 7.023 s.
    // Measured against the leader it would be 7.812.
    race.ticks[{6, 29}] = 7101;
    hud_results(&race.view, 8, &results);
    ASSERT_TRUE(results.shown);
    EXPECT_TRUE(results.final_results);
    ASSERT_EQ(results.count, 3);
    EXPECT_EQ(results.rows[2].slot, 8);
    EXPECT_TRUE(results.rows[2].highlighted);
    EXPECT_STREQ(results.rows[2].laps, "L3");
    EXPECT_STREQ(results.rows[2].gap, "  7.023") << "behind the one above at gate 29";
    // The winner's last tick less the start: 9000 - 640 = 8360 ticks, or 65.3125 s.
    EXPECT_STREQ(results.total, "Total Race Time: 1:05.312");
    // Live and final order agree, so nobody has lost time or laps.
    EXPECT_EQ(results.penalty_count, 0);
}

TEST(HudResults, CuttingPenaltiesAndLapsTakenAway)
{
    FakeRace race;
    race.view.results_final = 1;
    race.rider(1, "9", 32, 9000);
    race.rider(2, "77", 32, 9100);
    // Rider 2 crossed at 9100 but stands at 9100 + 2.5 s and a lap less.
    race.view.final_order[1] = {2, 22, 9100 + 320};
    // With the lap taken away the riders are compared at gate 21, where 6000 - 5899 = 101 ticks.
    race.ticks[{2, 21}] = 6000;
    race.ticks[{1, 21}] = 5899;
    static HudResults results;
    hud_results(&race.view, 1, &results);
    ASSERT_EQ(results.penalty_count, 1);
    EXPECT_STREQ(results.penalties[0], " 77 penalized 1 lap 2.50 seconds for cutting track");
    EXPECT_STREQ(results.rows[1].laps, "L3");
    EXPECT_STREQ(results.rows[1].gap, "  0.789");
}

TEST(HudOverlay, FrameRateIsZeroUntilAFrameWasMeasured)
{
    struct Case {
        double max_frame;
        int fps;
    } cases[] = {
        {0.0, 0}, {-1.0, 0}, {NAN, 0}, {0.125, 8}, {0.0078125, 128}, {0.25, 4}, {1e-300, 1000000000},
    };
    // The rate is one over the longest frame, so 0.125 s gives 8. Zero, negative and NaN give 0,
    // and a tiny frame time stops at 1000000000 so that the result fits an int.
    for (const Case &c : cases)
        EXPECT_EQ(hud_fps_value(c.max_frame), c.fps) << c.max_frame;
}

TEST(HudOverlay, RenderStatisticsKeepTheirMaxima)
{
    int maxima[HUD_RENDER_STATS] = {};
    char lines[HUD_RENDER_STAT_LINES][HUD_TEXT_BYTES];
    const int first[HUD_RENDER_STATS] = {100, 20, 30, 4, 5, 6, 7};
    const int second[HUD_RENDER_STATS] = {50, 40, 10, 1, 9, 2, 3};
    hud_render_stat_lines(first, maxima, lines);
    // The maxima array belongs to the caller and carries over between calls; the second set is
    // lower in some values and higher in others to show both outcomes.
    hud_render_stat_lines(second, maxima, lines);
    EXPECT_STREQ(lines[0], "Ground polygons - 50 max=100");
    EXPECT_STREQ(lines[1], "Model polygons - 40 max=40");
    EXPECT_STREQ(lines[2], "Billboards - 1 max=4");
    EXPECT_STREQ(lines[3], "Decals - 9 max=9");
    EXPECT_STREQ(lines[4], "Texture Changes - 2 max=6");
    EXPECT_STREQ(lines[5], "Shader Changes - 3 max=7");
    // The third statistic has no line of its own, so the Billboards line takes the fourth value,
    // but its maximum is kept all the same.
    EXPECT_EQ(maxima[2], 30);
}

TEST(HudOverlay, ConsoleLinesComeFromTheRingOldestFirst)
{
    EXPECT_EQ(hud_console_line_index(10, 1), 9);
    EXPECT_EQ(hud_console_line_index(10, 5), 5);
    // The ring has 1000 lines. Five back from position 2 is -3, which wraps to 997.
    EXPECT_EQ(hud_console_line_index(2, 5), 997);
    EXPECT_EQ(hud_console_line_index(0, 1), 999);
}

TEST(HudTitleCard, RaceLengthAndFade)
{
    FakeRace race;
    char text[HUD_TEXT_BYTES];
    struct Case {
        int32_t limit, laps;
        const char *text;
    } cases[] = {
        {0, 3, "3 laps"},
        {128 * 600, 0, "10 minutes"},
        {128 * 600, 2, "10 minutes + 2 laps"},
        {128 * 89, 1, "1 minutes + 1 laps"},
    };
    // Minutes are whole and cut, so 89 seconds count as 1, and the words stay plural even for one.
    for (const Case &c : cases) {
        race.view.race_time_limit = c.limit;
        race.view.race_laps = c.laps;
        hud_race_length(&race.view, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    struct Fade {
        int32_t tick;
        float alpha;
    } fades[] = {{0, 1.0f}, {256, 1.0f}, {320, 0.5f}, {384, 0.0f}, {1000, 0.0f}};
    // Full up to tick 256, then a straight fade over 128 ticks: at 320 half of it has passed.
    for (const Fade &f : fades) {
        race.view.race_tick = f.tick;
        EXPECT_FLOAT_EQ(hud_title_alpha(&race.view), f.alpha) << f.tick;
    }
}

// A series event's card shows the event's title; any other race, the track.
TEST(HudTitleCard, TitleOfTheRunningSeriesEventElseTheTrack)
{
    const char *const saved_name = g_track_long_name;
    g_track_long_name = "Rabbit Hill";
    g_series.clear();
    SeriesRecord sr{};
    sr.title = "Spring Cup";
    sr.event_count = 2;
    sr.events.resize(2);
    sr.events[0].title = "Opener";
    sr.events[1].title = "Closer";
    g_series.push_back(sr);
    struct Case {
        int running, event;
        const char *title;
    } cases[] = {
        {-1, -1, "Rabbit Hill"}, {0, 0, "Opener"}, {0, 1, "Closer"}, {0, 2, "Rabbit Hill"}, {1, 0, "Rabbit Hill"},
    };
    // An event index past the series' last event, or a series index past the list, falls back to
    // the track's name instead of reading outside the vectors.
    for (const Case &c : cases) {
        g_series_running = c.running;
        g_series_running_event = c.event;
        EXPECT_STREQ(hud_race_title(), c.title) << c.running << " " << c.event;
    }
    g_series_running = g_series_running_event = -1;
    g_series.clear();
    g_track_long_name = saved_name;
}

TEST(HudGeometry, NeedleShifterLeanAndArc)
{
    struct Needle {
        float rpm, degrees;
    } needles[] = {{0, -135}, {8000, 0}, {16000, 135}, {4000, -67.5f}};
    // The scale is linear, 270 degrees over 16000 rpm with the middle straight up, so 4000 is
    // halfway back at -67.5.
    for (const Needle &n : needles)
        EXPECT_NEAR(hud_needle_degrees(n.rpm), n.degrees, 1e-3) << n.rpm;

    struct Cell {
        int gear, column, row;
    } cells[] = {{0, 0, 0}, {2, 2, 0}, {3, 0, 1}, {5, 2, 1}, {6, 0, 2}, {9, 0, 0}, {-1, 0, 0}};
    // Three gears to a row: gear 5 is column 2 of row 1. Values outside the sheet, such as 9 and
    // -1, use the first cell.
    for (const Cell &c : cells) {
        int column, row;
        hud_shifter_cell(c.gear, &column, &row);
        EXPECT_EQ(column, c.column) << c.gear;
        EXPECT_EQ(row, c.row) << c.gear;
    }

    const float upright[3] = {0, 1, 0};
    EXPECT_FLOAT_EQ(hud_lean_angle(upright), 0.0f);
    const float leaning[3] = {std::sin(0.7f), std::cos(0.7f), 0};
    EXPECT_NEAR(hud_lean_angle(leaning), 0.7f, 1e-6);
    float a0, a1;
    // The return value tells the side of the lean. Either way the arc runs from the larger angle
    // to the smaller and spans the size of the lean, 0.7 here and 0.2 below.
    EXPECT_EQ(hud_lean_arc(0.7f, &a0, &a1), 1);
    EXPECT_NEAR(a0, 0.7f - 1.5707963f, 1e-6);
    EXPECT_NEAR(a1, -1.5707963f, 1e-6);
    EXPECT_EQ(hud_lean_arc(-0.2f, &a0, &a1), 0);
    EXPECT_NEAR(a0, 1.5707963f, 1e-6);
    EXPECT_NEAR(a1, -0.2f + 1.5707963f, 1e-6);
    // About 62 per full turn; a whole turn truncates to 61.
    EXPECT_EQ(hud_arc_segments(0, 2 * 3.14159265f), 61);
    // One radian is about 9.9 segments and truncates to 9.
    EXPECT_EQ(hud_arc_segments(-0.5f, 0.5f), 9);
    EXPECT_EQ(hud_arc_segments(0.5f, 0.5f), 0);
}

TEST(HudGeometry, ArrowPointsAlongTheBikesForwardDirection)
{
    HudRider rider = {};
    // Frame z axis (backward) along -x: the bike rides toward +x.
    rider.axis_x = -3.0f;
    rider.axis_z = 0.0f;
    float du, dv;
    hud_arrow_point(&rider, 0, -256, &du, &dv);  // the tip side
    EXPECT_NEAR(du, 1.0f, 1e-6);
    EXPECT_NEAR(dv, 0.0f, 1e-6);
    hud_arrow_point(&rider, 256, 0, &du, &dv);  // the arrow's x
    EXPECT_NEAR(du, 0.0f, 1e-6);
    EXPECT_NEAR(dv, 1.0f, 1e-6);
    // A frame standing on end still gives an arrow.
    rider.axis_x = rider.axis_z = 0.0f;
    // Without a horizontal direction to normalise, the tip falls back to pointing up the map,
    // toward smaller v.
    hud_arrow_point(&rider, 0, -256, &du, &dv);
    EXPECT_NEAR(dv, -1.0f, 1e-6);

    HudRaceView view = {};
    view.world_size = 1024.0f;
    float u, v;
    hud_map_point(&view, 512.0f, 256.0f, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.25f);
}

// Bytes from 128 up (names and chat from the server) take their own glyph
// entries, never one before the table.
TEST(HudText, HighBytesIndexTheGlyphTableFromItsStart)
{
    // A copy of the whole font, so that the advances overwritten below can be restored in one
    // step.
    Font saved = g_font_main;
    for (int i = 0; i < FONT_GLYPHS; i++)
        g_font_main.advance[i] = 0.0f;
    g_font_main.advance[0xe9] = 0.5f;
    g_font_main.advance[0x80] = 0.25f;
    g_font_main.advance[0xff] = 1.0f;
    // With a signed char 0xe9 is -23, which would read before the table; the sum 0.5 + 0.25 + 1 is
    // reached only if all three bytes are taken as unsigned.
    EXPECT_FLOAT_EQ(text_width("\xe9\x80\xff"), 1.75f);
    g_font_main = saved;
}

}  // namespace
