// The whole game playing a demo chosen on the Playback page: with
// "--accurate-skip" the skip key re-runs the race, so a demo skipped to its
// end gives the results of the race it recorded, gate times and all.
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "program_fixture.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race_fixture.h"

namespace {

using namespace program_fixture;

// The numbers of "@results.txt" after its two heading lines, minutes and
// seconds joined: the total and best times of each row, then the gate
// times of each rider.
std::vector<double> result_numbers(const std::string &text)
{
    std::vector<double> out;
    std::istringstream in(text);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(in, line);)
        skip++;
    while (std::getline(in, line)) {
        for (char &c : line)
            if (c == '|')
                c = ' ';
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            const size_t colon = w.find(':');
            const double v = colon == std::string::npos
                                 ? atof(w.c_str())
                                 : atof(w.substr(0, colon).c_str()) * 60 + atof(w.c_str() + colon + 1);
            if (w.find_first_not_of("0123456789.:-") == std::string::npos)
                out.push_back(v);
        }
    }
    return out;
}

class DemoProgramTest : public RaceTest {};

TEST_F(DemoProgramTest, AccurateSkipOfAPlaybackPageDemoKeepsTheRaceResults)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    if (system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    // A one-lap race of three robots, recorded to the demos folder.
    g_race_hooks.chosen_track = [] { return (const char *)"testtrack"; };
    ai_install_race_hooks();
    g_race_pieces.demos = g_race_pieces.roost = 1;
    int32_t kinds[RACE_MAX_SLOTS] = {RACE_KIND_ROBOT, RACE_KIND_ROBOT, RACE_KIND_ROBOT};
    ASSERT_NE(race_start(kinds, 0, 1, 0, 1, 0), 0);
    for (int t = 0; t < 128 * 200 && !g_results_final; t++)
        race_tick();
    ASSERT_EQ(g_results_final, 1);
    demo_record_stop();
    race_shutdown();
    const std::string home = home_ + "/Vantaro/";
    const std::string results = home + "results.txt";
    const std::vector<double> live = result_numbers(test_read_file(results));
    ASSERT_GT(live.size(), 12u);
    ASSERT_EQ(unlink(results.c_str()), 0);

    PrivateDisplay display;
    ASSERT_TRUE(display.start());
    const std::string old_display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", display.name.c_str(), 1);
    ASSERT_TRUE(test_write_file(home + "config", "video_mode=Windowed\nxres=320\nyres=240\n"));
    const std::string err_path = home + "stderr.txt";
    int out = -1;
    const pid_t pid = start_game(home_, err_path, {"--nosound", "--accurate-skip", "--lock-fps", "32"}, &out);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(focus_game_window().empty()) << test_read_file(err_path);
    // "Playback Race", then down past "Back", the mode and "Prev Page" to the
    // one demo, and Enter: the demo's race starts.
    EXPECT_EQ(system("xdotool key --delay 300 Down Return"), 0);
    usleep(800000);
    EXPECT_EQ(system("xdotool key --delay 300 Down Down Down Return"), 0);
    const std::string log_path = home + "lastlog.txt";
    EXPECT_TRUE(wait_for([&] { return test_read_file(log_path).find("MB texture memory used\n") != std::string::npos; },
                         60))
        << test_read_file(log_path);
    // Past the end of the race a second at a time.
    std::string keys = "xdotool key --delay 40";
    for (int i = 0; i < 70; i++)
        keys += " slash";
    EXPECT_EQ(system(keys.c_str()), 0);
    EXPECT_TRUE(wait_for([&] { return !test_read_file(results).empty(); }, 60)) << test_read_file(err_path);
    usleep(300000);
    const std::vector<double> played = result_numbers(test_read_file(results));

    kill(pid, SIGTERM);
    const int status = wait_for_game(pid);
    close(out);
    setenv("DISPLAY", old_display.c_str(), 1);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << test_read_file(err_path);

    // The replay sees each gate a tick after the live race did; a skip by
    // file seek would move the times by up to a second and miss gates.
    ASSERT_EQ(played.size(), live.size()) << test_read_file(results);
    for (size_t i = 0; i < live.size(); i++)
        EXPECT_NEAR(played[i], live[i], 0.05) << "number " << i << "\n" << test_read_file(results);
}

}  // namespace
