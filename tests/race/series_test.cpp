// Points series: the file format, resuming from standings, recording a
// result, round ranks and the standings texts of the series page.
#include "race/series.h"

#include "files/vfs.h"
#include "test_support.h"
#include "track/discover.h"
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

char s_t0[] = "rabbithill", s_t1[] = "testtrack";
char *s_tracks[] = {s_t0, s_t1};

std::string points_line(int first)
{
    std::string s;
    for (int i = 0; i < 40; i++)
        s += std::to_string(first && i < 3 ? first - i * 2 : 0) + " ";
    return s + "\n";
}

std::string same_points(int value)
{
    std::string s;
    for (int i = 0; i < 40; i++)
        s += std::to_string(value) + " ";
    return s + "\n";
}

// `riders` riders and `events` events on rabbithill, every moto and round
// points value the same.
std::string uniform(int riders, int events, int moto, int round, const char *length = "0 3")
{
    std::string s = "Uniform\n" + std::to_string(riders) + " Expert\n";
    for (int i = 0; i < riders; i++)
        s += std::to_string(7 + 2 * i) + " ";
    s += "\n" + std::to_string(events) + "\n";
    for (int ev = 0; ev < events; ev++)
        s += std::string("E rabbithill ") + length + "\n" + same_points(moto) + same_points(round);
    return s;
}

// Two riders (7 and 9), three events; events 1 and 3 close rounds (event 1
// alone, events 2 and 3 together).
std::string fixture(const char *skill = "Amateur", int riders = 2)
{
    std::string s = "\"Fixture Cup\"\n" + std::to_string(riders) + " " + skill + "\n";
    for (int i = 0; i < riders; i++)
        s += std::to_string(7 + 2 * i) + " ";
    s += "\n3\n";
    s += "\"Opener\" rabbithill 0 3\n" + points_line(10) + points_line(5);
    s += "Middle \"testtrack\" 2 1\n" + points_line(10) + points_line(0);
    s += "\"Closer\" rabbithill 0 4\n" + points_line(10) + points_line(5);
    return s;
}

class SeriesTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_track_dirs = s_tracks;
        g_track_count = 2;
        dir_ = test_make_dir("series");
    }
    void TearDown() override
    {
        g_track_dirs = nullptr;
        g_track_count = 0;
        series_free_all();
    }
    int parse(const std::string &text, SeriesRecord *out)
    {
        const std::string path = dir_ + "/x.series";
        EXPECT_TRUE(test_write_file(path, text));
        VfsFile *f = vfs_open(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        int ok = series_parse(f, "series/x.series", out);
        vfs_close(f);
        out->standings_name = path + "_standings";
        return ok;
    }
    std::string dir_;
};

TEST_F(SeriesTest, ParsesTitlesTracksAndTables)
{
    SeriesRecord s;
    ASSERT_EQ(parse(fixture(), &s), 1);
    EXPECT_STREQ(s.title, "Fixture Cup");
    EXPECT_EQ(s.rider_count, 2);
    EXPECT_EQ(s.skill, 1);
    EXPECT_EQ(s.rider_numbers[1], 9);
    ASSERT_EQ(s.event_count, 3);
    EXPECT_STREQ(s.events[1].title, "Middle");
    EXPECT_EQ(s.events[1].track, 1);
    EXPECT_EQ(s.events[1].minutes, 2);
    EXPECT_EQ(s.events[1].laps, 1);
    EXPECT_EQ(s.events[0].moto_points[1], 8);
    EXPECT_EQ(s.events[0].round_points[0], 5);
    EXPECT_EQ(s.events[1].round_points[0], 0);
    EXPECT_EQ(s.completed, 0);
}

TEST_F(SeriesTest, MalformedSeriesAreDropped)
{
    SeriesRecord s;
    EXPECT_EQ(parse(fixture("Wizard"), &s), 1);
    EXPECT_EQ(s.skill, 2);  // unknown word: expert lines
    std::string unknown_track = fixture();
    unknown_track.replace(unknown_track.find("testtrack"), 9, "nowhere");
    const std::string bad[] = {
        fixture("Novice", 159).substr(0, 20) + "\n",  // numbers missing
        [] {
            std::string s = "T\n160 Novice\n";
            for (int i = 0; i < 160; i++)
                s += "1 ";
            return s + "\n0\n";
        }(),
        "T\n-1 Novice\n0\n",
        "T\n0 Novice\n1001\n",
        "T\n0 Novice\n-1\n",
        unknown_track,
        fixture().substr(0, fixture().size() - 40),  // round points short
        "\"unterminated\n",
        "T\n2147483647 Novice\n0\n",  // a rider count past every bound
        uniform(2, 1, 1000001, 5),
        uniform(2, 1, 0, 2000000000),
        uniform(2, 1, -2000000, 5),
        uniform(2, 1, 0, -1000001),
        uniform(2, 1, 0, 5, "2185 0"),  // minutes past the longest time limit
        uniform(2, 1, 0, 5, "-1 0"),
        uniform(2, 1, 0, 5, "0 1001"),
        uniform(2, 1, 0, 5, "0 -1"),
        uniform(2, 1, 0, 5, "0 2147483647"),
    };
    for (const std::string &text : bad) {
        SeriesRecord r;
        EXPECT_EQ(parse(text, &r), 0) << text.substr(0, 40);
    }
    for (const std::string &text : {std::string("T\n0 Novice\n0\n"), uniform(2, 1, 1000000, -1000000),
                                    uniform(2, 1, -1000000, 1000000, "2184 1000")}) {
        SeriesRecord ok;
        EXPECT_EQ(parse(text, &ok), 1) << text.substr(0, 40);
    }
}

TEST_F(SeriesTest, EveryRiderGetsOneRoundRankWhateverItsSum)
{
    // Round sums far below zero as well as level and high ones.
    struct Case {
        int moto, events;
    };
    const Case cases[] = {{-1000000, 1}, {-1000000, 3}, {-500000, 2}, {0, 1}, {1000000, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moto);
        SeriesRecord s;
        ASSERT_EQ(parse(uniform(2, c.events, c.moto, 5), &s), 1);
        for (int ev = 0; ev + 1 < c.events; ev++)
            s.events[(size_t)ev].round_points[0] = 0;  // one round of every event
        std::string lines;
        for (int ev = 0; ev < c.events; ev++)
            lines += "2 3 1 \n";
        ASSERT_TRUE(test_write_file(s.standings_name, lines));
        series_read_standings(&s);
        ASSERT_EQ(s.completed, c.events);
        const SeriesEvent &last = s.events.back();
        // Level sums: ranked by the finish of the closing event.
        EXPECT_EQ(last.round_rank[2], 0);
        EXPECT_EQ(last.round_rank[0], 1);
        EXPECT_EQ(last.round_rank[1], 2);
    }
}

TEST_F(SeriesTest, StandingsTotalsAtTheLargestPointsFitAnInt)
{
    // 1000 rounds of 1000000 points: every total is exact.
    g_series.emplace_back();
    ASSERT_EQ(parse(uniform(1, 1000, 1000000, 1000000), &g_series[0]), 1);
    std::string lines;
    for (int ev = 0; ev < 1000; ev++)
        lines += "1 2 \n";
    ASSERT_TRUE(test_write_file(g_series[0].standings_name, lines));
    series_read_standings(&g_series[0]);
    ASSERT_EQ(g_series[0].completed, 1000);
    int order[2], totals[2];
    EXPECT_EQ(menu_standings_order(0, 1000, order, totals), 1000);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(totals[0], 1000000000);
    EXPECT_EQ(totals[1], 1000000000);
}

TEST_F(SeriesTest, StandingsResumeAtTheFirstShortLineAndAreClamped)
{
    SeriesRecord s;
    ASSERT_EQ(parse(fixture(), &s), 1);
    ASSERT_TRUE(test_write_file(s.standings_name, "2 1 3 \n99 -2147483648 1 \n1 2\n"));
    series_read_standings(&s);
    EXPECT_EQ(s.completed, 2);  // resumes at event 3
    EXPECT_EQ(s.events[0].position[0], 1);
    EXPECT_EQ(s.events[1].position[0], 2);  // 98 clamped to N
    EXPECT_EQ(s.events[1].position[1], 0);  // the smallest int clamped to 0
    EXPECT_EQ(s.events[1].position[2], 0);
}

TEST_F(SeriesTest, ResultsAreRecordedWrittenAndReadBack)
{
    SeriesRecord s;
    ASSERT_EQ(parse(fixture(), &s), 1);
    // Race order: a human with plate "7" (not a series rider), robot 9, a
    // robot not in the series, robot 7.
    SeriesFinisher order[] = {
        {1, 1, 0, "7"}, {0, 0, 1, "9"}, {0, 0, 1, "55"}, {0, 0, 1, "7"},
    };
    series_store_result(&s, 0, order, 4);
    EXPECT_EQ(s.completed, 1);
    EXPECT_EQ(s.events[0].position[2], 0);  // the player
    EXPECT_EQ(s.events[0].position[1], 1);  // rider 9
    EXPECT_EQ(s.events[0].position[0], 2);  // rider 7, not matched by the human's plate
    // Only the next uncompleted event is stored.
    series_store_result(&s, 0, order, 4);
    EXPECT_EQ(s.completed, 1);
    // A human with a penalty before the results are final stays last.
    SeriesFinisher penalised[] = {{1, 0, 0, "999"}, {0, 0, 1, "7"}};
    series_store_result(&s, 1, penalised, 2);
    EXPECT_EQ(s.events[1].position[2], 2);
    EXPECT_EQ(s.events[1].position[0], 0);
    EXPECT_EQ(s.events[1].position[1], 2);  // not in the order: behind everyone
    ASSERT_EQ(series_write_standings(&s), 1);
    EXPECT_EQ(test_read_file(s.standings_name), "3 2 1 \n1 3 3 \n");
    SeriesRecord back;
    ASSERT_EQ(parse(fixture(), &back), 1);
    series_read_standings(&back);
    EXPECT_EQ(back.completed, 2);
    EXPECT_EQ(back.events[1].position[1], 2);
}

TEST_F(SeriesTest, AnUnwritableStandingsFileIsReported)
{
    SeriesRecord s;
    ASSERT_EQ(parse(fixture(), &s), 1);
    ASSERT_TRUE(test_write_file(dir_ + "/file", "x"));
    s.standings_name = dir_ + "/file/standings";  // a folder that is a file
    s.completed = 1;
    EXPECT_EQ(series_write_standings(&s), 0);
}

TEST_F(SeriesTest, RoundRanksBreakTiesByTheClosingEventsFinish)
{
    SeriesRecord s;
    ASSERT_EQ(parse(fixture(), &s), 1);
    // Event 2 (does not close): rider 7 wins; event 3 closes: rider 9 wins.
    // Both have 10 + 8 = 18 points over the round: rider 9 ranks first.
    const int p0[] = {0, 1, 2}, p1[] = {0, 1, 2}, p2[] = {1, 0, 2};
    const int *pos[] = {p0, p1, p2};
    for (int ev = 0; ev < 3; ev++)
        for (int i = 0; i < 3; i++)
            s.events[(size_t)ev].position[i] = pos[ev][i];
    s.completed = 3;
    series_compute_round_ranks(&s);
    EXPECT_EQ(s.events[0].round_rank[0], 0);
    EXPECT_EQ(s.events[0].round_rank[1], 1);
    EXPECT_EQ(s.events[2].round_rank[1], 0);
    EXPECT_EQ(s.events[2].round_rank[0], 1);
    EXPECT_EQ(s.events[2].round_rank[2], 2);

    // The standings texts of the series page.
    g_series.push_back(s);
    char cell[64];
    menu_standings_cell(0, 0, 0, cell, sizeof cell);
    EXPECT_STREQ(cell, "5 (1)");
    menu_standings_cell(0, 1, 1, cell, sizeof cell);
    EXPECT_STREQ(cell, "5 (2-1)");
    menu_standings_cell(0, 2, 1, cell, sizeof cell);
    EXPECT_STREQ(cell, "1 (3-3)");
    int order[3], totals[3];
    EXPECT_EQ(menu_standings_order(0, 2, order, totals), 2);
    // Rider 7: 5 + 3 = 8, rider 9: 3 + 5 = 8; rider 9 ranked better in the
    // last round counted.
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(totals[0], 8);
    // After the first round only: rider 7 leads.
    menu_standings_order(0, 1, order, totals);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(totals[0], 5);
    // Halfway through the second round.
    g_series[0].completed = 2;
    series_compute_round_ranks(&g_series[0]);
    menu_standings_cell(0, 1, 1, cell, sizeof cell);
    EXPECT_STREQ(cell, "- (2-)");
    g_series[0].completed = 1;
    menu_standings_cell(0, 1, 1, cell, sizeof cell);
    EXPECT_STREQ(cell, "");
}

}  // namespace

namespace {

TEST(SeriesShipped, TheGeneratedSeriesLoadOverTheShippedTracks)
{
    std::string old = getenv("KT_HOME") ? getenv("KT_HOME") : "";
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    vfs_reset_for_test();
    ASSERT_GT(discover_tracks(0), 1);
    ASSERT_EQ(series_load_all(), 1);
    ASSERT_GE(g_series.size(), 2u);
    for (const SeriesRecord &s : g_series) {
        SCOPED_TRACE(s.title);
        EXPECT_GT(s.rider_count, 0);
        EXPECT_GT(s.event_count, 1);
        EXPECT_EQ(s.completed, 0);
        // The last event closes a round; every track is a shipped one.
        EXPECT_NE(s.events.back().round_points[0], 0);
        for (const SeriesEvent &e : s.events)
            EXPECT_TRUE(e.track >= 0 && e.track < g_track_count);
    }
    EXPECT_EQ(g_series_running, -1);
    series_free_all();
    discover_free();
    setenv("KT_HOME", old.c_str(), 1);
    vfs_reset_for_test();
}

}  // namespace
