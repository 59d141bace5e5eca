// Robot races on the generated tracks from the shipped racing lines: every
// robot finishes inside a budget of twice the lines' own lap times, the
// results list all of them, nothing goes non-finite, recovery stays bounded,
// the same race is byte-identical in another process, and learning grades
// the lines and plans routes from them.
#include "ai_race_fixture.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

const char *RobotRace::s_track = "rabbithill";

namespace {

// Ticks the loaded lines say a race of `laps` laps takes: the first lap's
// segments plus laps - 1 normal laps, on the main line (slot 0) of each.
int lines_race_ticks(int laps)
{
    int first = 0, normal = 0;
    for (int n = 0; n < g_first_lap_segment_count + g_lap_segment_count; n++) {
        const LineCandidate *seg = lines_segment(n);
        const int t = seg && seg[0].sample_count > 0 ? seg[0].recorded_time1 : 0;
        (n < g_first_lap_segment_count ? first : normal) += t;
    }
    return first + (laps - 1) * normal;
}

// Finished riders listed in a results text: their laps and whether each
// one's gate times rise.
struct Listed {
    std::vector<int> laps;
    std::vector<int> gates;  // positions passed, per rider
    bool rising = true;
};

Listed parse_results(const std::string &text)
{
    Listed out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // Time=...
    std::getline(in, line);  // column heads
    while (std::getline(in, line) && line != "\r") {
        const size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
        if (c == std::string::npos)
            break;
        out.laps.push_back(atoi(line.substr(b + 1, c - b - 1).c_str()));
    }
    // Then per rider: "\r\n", the gate count, the gate times.
    std::vector<double> times;
    std::string word;
    bool count_next = true;
    int left = 0;
    while (std::getline(in, line)) {
        if (line == "\r" || line.empty()) {
            count_next = true;
            continue;
        }
        std::istringstream words(line);
        if (count_next) {
            words >> left;
            out.gates.push_back(left);
            times.clear();
            count_next = false;
            continue;
        }
        double t;
        while (words >> t) {
            if (t == -1)
                continue;  // a gate the rider missed
            if (!times.empty() && t <= times.back())
                out.rising = false;
            times.push_back(t);
            left--;
        }
    }
    return out;
}

std::string masked_date(std::string text)
{
    const size_t d = text.find("Date=");
    if (d != std::string::npos) {
        const size_t e = text.find('\r', d);
        text.replace(d, e - d, "Date=#");
    }
    return text;
}


// The sanitizer build compiles the simulation differently, so its races
// take other courses (each one still repeats exactly); the measured lap
// times hold for the normal build.
// The sanitizers slow the simulation about threefold: there the race on the
// default track is two laps long, to stay well inside a test's minute.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuredBuild = false;
constexpr int kDefaultTrackLaps = 2;
#else
constexpr bool kMeasuredBuild = true;
constexpr int kDefaultTrackLaps = 3;
#endif

// Each robot's lap-1 ticks, pinned so that a change of course shows (the
// normal build only); any value that stays a real race is right.
void expect_laps(const RaceRun &run, const int expected[8])
{
    for (int i = 0; i < 8; i++) {
        EXPECT_GT(run.lap_ticks[(size_t)i], 0);
        if (kMeasuredBuild) {
            EXPECT_EQ(run.lap_ticks[(size_t)i], expected[i]) << "robot " << i;
        }
    }
}

void expect_race(const RaceRun &run, int count, int laps, int budget)
{
    EXPECT_TRUE(run.all_finished) << "after " << run.ticks << " ticks";
    EXPECT_LE(run.ticks, budget);
    EXPECT_TRUE(run.finite);
    // Robots recover from crashes and pile-ups, but never spend most of the
    // race doing it.
    EXPECT_LT(run.max_recovery_ticks, run.ticks / 2);
    // Finished robots ride on instead of stopping where the field arrives.
    EXPECT_EQ(run.parked_at_line, 0);
    const Listed listed = parse_results(run.results);
    ASSERT_EQ((int)listed.laps.size(), count) << run.results;
    ASSERT_EQ((int)listed.gates.size(), count) << run.results;
    int winner = -1;
    for (int i = 0; i < count; i++)
        if (run.laps_done[(size_t)i] >= laps && (winner < 0 || run.finish_ticks[(size_t)i] < winner))
            winner = run.finish_ticks[(size_t)i];
    ASSERT_GT(winner, 0);
    for (int i = 0; i < count; i++) {
        const int listed_gates = g_first_lap_gate_count + (listed.laps[(size_t)i] - 1) * g_lap_gate_count;
        EXPECT_EQ(listed.gates[(size_t)i], listed_gates) << run.results;
        // Every robot rides the whole race; only one the winner lapped ends
        // it a lap short, at the line after the winner's finish.
        EXPECT_GE(run.laps_done[(size_t)i], laps - 1) << "robot " << i;
        if (run.laps_done[(size_t)i] < laps) {
            EXPECT_GT(run.finish_ticks[(size_t)i], winner) << "robot " << i;
        }
    }
    EXPECT_TRUE(listed.rising) << run.results;
}

// An eight-robot race of mixed personalities and bikes on each shipped track.
struct TrackRace {
    const char *track;
    int skill;
    int laps;
    int expected[8];  // lap-1 ticks of the normal build
};

}  // namespace

TEST_F(RobotRace, EightMixedRobotsFinishOnEveryShippedTrack)
{
    const TrackRace races[] = {
        {"rabbithill", 2, kDefaultTrackLaps, {8253, 7854, 7969, 8626, 8369, 8098, 8500, 7633}},
        {"testtrack", 0, 3, {2851, 2665, 2564, 2945, 2974, 2533, 3083, 2774}},
        {"testtrack", 1, 3, {2646, 2517, 2367, 2807, 2731, 2489, 2981, 2922}},
        {"testtrack", 2, 3, {2713, 2635, 2299, 2433, 2524, 2312, 2958, 2845}},
    };
    for (const TrackRace &c : races) {
        SCOPED_TRACE(std::string(c.track) + " skill " + std::to_string(c.skill));
        RaceRun run = run_race(c.track, kMixedRobots, 8, c.laps, c.skill, 128 * 900, false);
        const int budget = 2 * lines_race_ticks(c.laps) + g_race_start_tick;
        expect_race(run, 8, c.laps, budget);
        expect_laps(run, c.expected);
        // Each race from a fresh load, as the game's first race.
        TearDown();
        SetUp();
    }
}

TEST_F(RobotRace, AFullFieldLeavesTheGridWithoutRunningIntoOneAnother)
{
    // 40 robots of random profiles off the Rabbit Hill grid, where the rows
    // stand 4 ft apart side to side: in the 8 s after the drop, with the
    // whole field still on the start straight, at most one rider of each
    // race runs its front into another bike (its bump timer goes up).
    s_track = "rabbithill";
    for (int seed : {1, 2}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        int32_t kinds[RACE_MAX_SLOTS] = {};
        for (int i = 0; i < 40; i++)
            kinds[i] = RACE_KIND_ROBOT;
        g_race_tick = seed;
        ASSERT_NE(race_start(kinds, 0, 0, 0, kDefaultTrackLaps, 2), 0);
        std::vector<int> bumped(40, 0);
        int crash_ticks = 0;
        while (g_race_tick < g_race_start_tick + 128 * 8) {
            race_tick();
            for (int i = 0; i < 40; i++) {
                const Bike *b = g_race_bikes[i];
                ASSERT_NE(b, nullptr);
                bumped[(size_t)i] |= b->bump_timer > 0;
                crash_ticks += b->crash_timer > 0;
            }
        }
        int riders = 0;
        for (int v : bumped)
            riders += v;
        EXPECT_LE(riders, 1);
        EXPECT_EQ(crash_ticks, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(RobotRace, DeterminismChild)
{
    const char *out = getenv("VANTARO_AI_RESULTS_OUT");
    if (!out)
        GTEST_SKIP() << "run by SameRaceInTwoProcessesGivesTheSameResults";
    RaceRun run = run_race("testtrack", kMixedRobots, 8, 1, 1, 128 * 200, false);
    std::ofstream(out, std::ios::binary) << masked_date(run.results);
}

TEST_F(RobotRace, SameRaceInTwoProcessesGivesTheSameResults)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string files[2];
    for (int k = 0; k < 2; k++) {
        files[k] = test_make_dir("det") + "/results.txt";
        const std::string cmd = "VANTARO_AI_RESULTS_OUT='" + files[k] + "' '" + exe +
                                "' --gtest_filter=RobotRace.DeterminismChild > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    const std::string a = test_read_file(files[0]), b = test_read_file(files[1]);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("Date=#"), std::string::npos);
}

TEST_F(RobotRace, LearningGradesTheLinesAndPlansRoutesFromThem)
{
    g_opt_learn = 1;
    // Enough laps that some lines are ridden more than four times.
    RaceRun first = run_race("testtrack", kMixedRobots, 8, 6, 1, 128 * 600, false);
    ASSERT_TRUE(first.all_finished);
    // The next start writes the graded lines to the home folder and reads
    // them back.
    RaceRun second = run_race("testtrack", kMixedRobots, 8, 1, 1, 0, false);
    const std::string file = test_read_file(std::string(home_folder()) + "testtrack/lines_amateur");
    ASSERT_FALSE(file.empty());
    int graded = 0, planned = 0;
    const int segments = lines_segment_count();
    for (int n = 0; n < segments; n++) {
        const LineCandidate *seg = lines_segment(n);
        bool tested = false;
        for (int k = 0; k < TRACK_LINE_CANDIDATES; k++) {
            graded += seg[k].runs > 0;
            tested = tested || seg[k].runs > 4;
        }
        for (int m = 0; m < TRACK_AI_MODES; m++) {
            const int id = g_ai_route_ids[m * segments + n];
            planned += id != 0;
            if (id != 0) {
                const LineCandidate *c = nullptr;
                for (int k = 0; k < TRACK_LINE_CANDIDATES; k++)
                    if (seg[k].id == id)
                        c = &seg[k];
                ASSERT_NE(c, nullptr);
                EXPECT_GT(c->runs, 4);
            }
        }
        (void)tested;
    }
    EXPECT_GT(graded, 0);
    EXPECT_GT(planned, 0);
}
