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
    const Listed listed = parse_results(run.results);
    ASSERT_EQ((int)listed.laps.size(), count) << run.results;
    ASSERT_EQ((int)listed.gates.size(), count) << run.results;
    // Every rider rode every lap; a rider that cut a gate in a crash may
    // lose one of them to the cutting penalty, never more.
    int full = 0;
    for (int i = 0; i < count; i++) {
        const int listed_gates = g_first_lap_gate_count + (listed.laps[(size_t)i] - 1) * g_lap_gate_count;
        EXPECT_EQ(listed.gates[(size_t)i], listed_gates) << run.results;
        EXPECT_GE(listed.laps[(size_t)i], laps - 1) << run.results;
        full += listed.laps[(size_t)i] == laps;
    }
    EXPECT_GE(full, count - 1) << run.results;
    EXPECT_TRUE(listed.rising) << run.results;
}

}  // namespace

TEST_F(RobotRace, EightMixedRobotsFinishOnTheDefaultTrack)
{
    const int laps = kDefaultTrackLaps;
    s_track = "rabbithill";
    RaceRun run = run_race("rabbithill", kMixedRobots, 8, laps, 2, 128 * 900, false);
    const int budget = 2 * lines_race_ticks(laps) + g_race_start_tick;
    expect_race(run, 8, laps, budget);
    // Measured lap-1 ticks (lines lap 78.0 s, the robots 85-135 s from the
    // gate); they change whenever the lines do.
    const int expected[8] = {16495, 17319, 12472, 14588, 13212, 14310, 10940, 11625};
    expect_laps(run, expected);

}

void RobotRace::test_track_race(int skill, const int expected[8])
{
    RaceRun run = run_race("testtrack", kMixedRobots, 8, 3, skill, 128 * 400, false);
    const int budget = 2 * lines_race_ticks(3) + g_race_start_tick;
    expect_race(run, 8, 3, budget);
    expect_laps(run, expected);
}

// Measured lap-1 ticks of the eight robots at each skill (lines laps 27.4,
// 25.0 and 22.5 s); they change whenever the lines do.
TEST_F(RobotRace, EightMixedRobotsFinishOnTheTestTrackAsNovices)
{
    const int expected[8] = {3741, 4139, 2614, 4179, 5457, 2689, 2855, 2742};
    test_track_race(0, expected);
}

TEST_F(RobotRace, EightMixedRobotsFinishOnTheTestTrackAsAmateurs)
{
    const int expected[8] = {4710, 2682, 2511, 2678, 5676, 2615, 4313, 4112};
    test_track_race(1, expected);
}

TEST_F(RobotRace, EightMixedRobotsFinishOnTheTestTrackAsExperts)
{
    const int expected[8] = {3936, 3199, 2339, 2445, 3960, 3901, 3533, 2368};
    test_track_race(2, expected);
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
    // Lines need more than four runs before a route is planned over them, and
    // the field spreads its runs over the lanes of every segment.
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
