// The whole game with settings and options that only a running game can
// show: the ground drawn through framebuffer objects, camera poses beside a
// video stream, racing lines learned from a played demo.
#include "program_fixture.h"
#include "test_support.h"

#include "files/home.h"
#include "files/vfs.h"
#include "race/ai_race_fixture.h"
#include "race/demo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace program_fixture;

struct GameRun {
    std::vector<std::string> frames;  // the kept frames, in order
    int frame_count = 0;              // frames read before the stream ended
    bool clean = true;                // every frame header exact
    int status = -1;
    std::string err, log, home;
};

// Runs the game with `config` as its settings file and `args`, reads
// `frames` frames of the video stream (every frame kept), stops it and
// collects its standard error and log. A 160 x 120 window.
GameRun run_game(const std::string &config, std::initializer_list<const char *> args, int frames,
                 const std::string &data_dir = "")
{
    GameRun run;
    const std::string data = data_dir.empty() ? test_make_dir("options-data") : data_dir;
    run.home = data + "/Vantaro/";
    EXPECT_TRUE(test_write_file(run.home + "config", "video_mode=Windowed\nxres=160\nyres=120\n" + config));
    const std::string err_path = run.home + "stderr.txt";
    int out = -1;
    const pid_t pid = start_game(data, err_path, args, &out);
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return run;
    FILE *stream = fdopen(out, "rb");
    for (int i = 0; i < frames; i++) {
        int w = 0, h = 0, max = 0, used = 0;
        char header[64] = {};
        // The header is exactly three lines; anything else in the stream
        // breaks a video.
        if (!fgets(header, 16, stream) || strcmp(header, "P6\n") != 0) {
            run.clean = !header[0] ? run.clean : false;
            break;
        }
        char size_line[32] = {}, max_line[16] = {};
        if (!fgets(size_line, sizeof size_line, stream) || !fgets(max_line, sizeof max_line, stream) ||
            sscanf(size_line, "%d %d\n%n", &w, &h, &used) != 2 || used != (int)strlen(size_line) ||
            sscanf(max_line, "%d\n", &max) != 1 || max != 255 || w != 160 || h != 120) {
            run.clean = false;
            break;
        }
        std::string pixels((size_t)w * h * 3, '\0');
        if (fread(pixels.data(), 1, pixels.size(), stream) != pixels.size())
            break;
        run.frames.push_back(std::move(pixels));
        run.frame_count++;
    }
    kill(pid, SIGTERM);
    fclose(stream);
    run.status = wait_for_game(pid);
    run.err = test_read_file(err_path);
    run.log = test_read_file(run.home + "lastlog.txt");
    return run;
}

bool needs_display()
{
    return getenv("DISPLAY") == nullptr;
}

TEST(ProgramOptions, FramebufferGroundLooksLikeTheSoftwareGround)
{
    if (needs_display())
        GTEST_SKIP() << "the game needs a display for its window";
    constexpr int kFrames = 40;
    const auto args = {"--track", "rabbithill", "--nosound", "--record-video", "--lock-fps", "32", "--hidden-hud"};
    GameRun software = run_game("render_texture=Software\n", args, kFrames);
    GameRun direct = run_game("render_texture=Hardware/Direct\n", args, kFrames);
    ASSERT_EQ(software.frame_count, kFrames) << software.err;
    ASSERT_EQ(direct.frame_count, kFrames) << direct.err;
    EXPECT_NE(software.log.find("Terrain texture rendering with TexSubImage"), std::string::npos) << software.log;
    EXPECT_NE(direct.log.find("Terrain texture rendering with framebuffer objects"), std::string::npos)
        << direct.log;
    // The same race at the same tick: the ground (the lower half) differs
    // only by the filtering of the two ways of filling its textures.
    const std::string &a = software.frames.back(), &b = direct.frames.back();
    ASSERT_EQ(a.size(), b.size());
    const size_t half = a.size() / 2;
    double diff = 0, mean = 0, spread = 0;
    for (size_t i = half; i < a.size(); i++) {
        diff += std::abs((int)(uint8_t)a[i] - (int)(uint8_t)b[i]);
        mean += (uint8_t)a[i];
    }
    const double n = (double)(a.size() - half);
    mean /= n;
    for (size_t i = half; i < a.size(); i++)
        spread += std::abs((uint8_t)a[i] - mean);
    EXPECT_LT(diff / n, 4.0) << "mean difference per channel";
    EXPECT_GT(spread / n, 8.0) << "a textured ground, not one flat colour";
}

TEST(ProgramOptions, PosesGoToStandardErrorWhileVideoIsRecorded)
{
    if (needs_display())
        GTEST_SKIP() << "the game needs a display for its window";
    GameRun run = run_game("", {"--track", "rabbithill", "--nosound", "--record-video", "--lock-fps", "32",
                                "--print-orientation"},
                           20);
    EXPECT_TRUE(run.clean) << "text in the video stream";
    EXPECT_EQ(run.frame_count, 20) << run.err;
    ASSERT_TRUE(run.status != -1 && WIFEXITED(run.status)) << run.err;
    // One pose per first-person frame, each a whole line.
    size_t poses = 0;
    for (size_t at = run.err.find("t="); at != std::string::npos; at = run.err.find("\nt=", at + 1))
        poses++;
    EXPECT_GE(poses, 20u) << run.err.substr(0, 400);
    EXPECT_NE(run.err.find(" p0="), std::string::npos);
    EXPECT_NE(run.err.find(" z2="), std::string::npos);
}

// A demo of two robots over one lap of the test track, recorded headless in
// this process into the home folder the game then uses.
class ProgramLearn : public RobotRace {};

TEST_F(ProgramLearn, APlayedDemoTeachesTheLinesWithLearnOn)
{
    if (needs_display())
        GTEST_SKIP() << "the game needs a display for its window";
    g_race_pieces.demos = g_race_pieces.roost = 1;
    s_track = "testtrack";
    int32_t kinds[RACE_MAX_SLOTS] = {};
    kinds[0] = kinds[1] = RACE_KIND_ROBOT;
    g_race_tick = 0;
    ASSERT_NE(race_start(kinds, 0, 1, 0, 1, 0), 0);
    for (int t = 0; t < 128 * 120 && !(g_race_bikes[0]->finished && g_race_bikes[1]->finished); t++)
        race_tick();
    race_shutdown();
    const std::string data = getenv("XDG_DATA_HOME");
    const std::string home = std::string(home_folder());
    ASSERT_FALSE(test_read_file(home + "demos/default.ktdemo").empty());
    const std::string shipped = test_read_file(std::string(VANTARO_GAME_DIR) + "/testtrack/lines_novice");
    ASSERT_FALSE(shipped.empty());

    // Played fast-forward with --learn: the replayed riders are learned
    // from, and the lines are written at shutdown into the home folder.
    const std::string data_dir = data;
    auto play = [&](const char *learn) {
        GameRun run = run_game("", {"--nosound", "--record-video", "--warp", learn, "@demos/default.ktdemo"}, 70,
                               data_dir);
        EXPECT_TRUE(run.status != -1 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
        return run;
    };
    play("--nolearn");
    EXPECT_TRUE(test_read_file(home + "testtrack/lines_novice").empty()) << "no lines without --learn";
    play("--learn");
    const std::string learned = test_read_file(home + "testtrack/lines_novice");
    EXPECT_FALSE(learned.empty()) << "the lines file of the demo's skill";
    EXPECT_NE(learned, shipped) << "the replayed laps changed the lines";
}

}  // namespace
