// The whole game under its own Xvfb, a race started from the menu with real
// key events (xdotool) and the viewed rider's camera poses read from
// standard output: fast-forward restarts a finished race with the line-up
// moved one gate on; Next Bike leaves the player's own rider only in spy
// mode.
#include "program_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace program_fixture;

struct Pose {
    float t, x, z;
};

// Standard output of the game read on a thread (the game must never block
// on a full pipe).
struct TextReader {
    int fd = -1;
    std::mutex lock;
    std::string text;
    std::atomic<bool> stop{false};
    void run()
    {
        char buffer[4096];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            std::lock_guard<std::mutex> g(lock);
            text.append(buffer, (size_t)got);
        }
    }
    std::vector<Pose> poses()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Pose> out;
        size_t at = 0;
        while ((at = text.find("t=", at)) != std::string::npos) {
            Pose p{};
            float y = 0;
            if (sscanf(text.c_str() + at, "t=%f p0=%f p1=%f p2=%f", &p.t, &p.x, &y, &p.z) == 4)
                out.push_back(p);
            at += 2;
        }
        return out;
    }
};

// A game on a private display with the settings `config`, started with
// `args`, whose main menu starts a New Race by keys.
struct MenuRace {
    PrivateDisplay display;
    std::string old_display, home, err_path;
    pid_t pid = -1;
    TextReader reader;
    std::thread thread;

    bool start(const std::string &config, std::initializer_list<const char *> args)
    {
        if (!display.start())
            return false;
        old_display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", display.name.c_str(), 1);
        const std::string data = test_make_dir("keys-data");
        home = data + "/Vantaro/";
        if (!test_write_file(home + "config", "video_mode=Windowed\nxres=160\nyres=120\n" + config))
            return false;
        err_path = home + "stderr.txt";
        pid = start_game(data, err_path, args, &reader.fd);
        if (pid <= 0)
            return false;
        thread = std::thread([this] { reader.run(); });
        if (focus_game_window().empty())
            return false;
        // "New Race", then "Start".
        key("key Return");
        usleep(800000);
        key("key Down");
        usleep(300000);
        key("key Return");
        return wait_for([&] { return races_started() >= 1; }, 60);
    }
    static void key(const char *what) { EXPECT_EQ(system((std::string("xdotool ") + what).c_str()), 0); }
    int races_started()
    {
        const std::string log = test_read_file(home + "lastlog.txt");
        int n = 0;
        for (size_t at = log.find("MB texture memory used"); at != std::string::npos;
             at = log.find("MB texture memory used", at + 1))
            n++;
        return n;
    }
    int stop()
    {
        if (pid <= 0)
            return -1;
        kill(pid, SIGTERM);
        const int status = wait_for_game(pid);
        reader.stop = true;
        if (thread.joinable())
            thread.join();
        close(reader.fd);
        setenv("DISPLAY", old_display.c_str(), 1);
        pid = -1;
        return status;
    }
    ~MenuRace() { stop(); }
};

bool tools_missing()
{
    return system("command -v Xvfb >/dev/null 2>&1") != 0 || system("command -v xdotool >/dev/null 2>&1") != 0;
}

TEST(ProgramRaceKeys, WarpRestartsAFinishedRaceWithTheLineUpRotated)
{
    if (tools_missing())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    MenuRace game;
    ASSERT_TRUE(game.start("track=testtrack\nlaps=1.000000\nslot00=Robot\nslot01=Robot\n",
                           {"--nosound", "--warp", "--print-orientation", "--erode", "0"}))
        << test_read_file(game.err_path);
    EXPECT_TRUE(wait_for([&] { return game.races_started() >= 2; }, 60)) << "the finished race never restarted";
    usleep(500000);
    const std::vector<Pose> poses = game.reader.poses();
    const int status = game.stop();
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << test_read_file(game.err_path);
    // The race clock starts again at the restart; the viewed rider (the
    // first of the line-up) now stands on the next gate.
    ASSERT_FALSE(poses.empty());
    size_t restart = 0;
    for (size_t i = 1; i < poses.size() && !restart; i++)
        if (poses[i].t < poses[i - 1].t)
            restart = i;
    ASSERT_GT(restart, 0u) << "no pose of the second race; last at t=" << poses.back().t << " of "
                           << poses.size() << "\n" << test_read_file(game.home + "lastlog.txt");
    const float moved = std::hypot(poses[restart].x - poses[0].x, poses[restart].z - poses[0].z);
    EXPECT_GT(moved, 1.0f) << "the first rider starts from the second gate";
    EXPECT_LT(moved, 30.0f) << "on the start line";
}

TEST(ProgramRaceKeys, NextBikeLeavesTheOwnRiderOnlyInSpyMode)
{
    if (tools_missing())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    struct Case {
        const char *spy;
        bool view_moves;
    };
    const Case cases[] = {{"spy=0\n", false}, {"spy=1\n", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spy);
        MenuRace game;
        ASSERT_TRUE(game.start(std::string("track=testtrack\nlaps=1.000000\nslot00=Human\nslot01=Robot\n") + c.spy,
                               {"--nosound", "--print-orientation"}))
            << test_read_file(game.err_path);
        usleep(1000000);
        const size_t before = game.reader.poses().size();
        MenuRace::key("key bracketright");
        usleep(1500000);
        const std::vector<Pose> poses = game.reader.poses();
        const int status = game.stop();
        ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << test_read_file(game.err_path);
        ASSERT_GT(before, 0u);
        ASSERT_GT(poses.size(), before + 4);
        // The own rider stands on gate 1 before the gate drops, the robot
        // on gate 2: moving the view is a jump between two frames.
        float jump = 0;
        for (size_t i = before; i < poses.size(); i++)
            jump = std::max(jump, std::hypot(poses[i].x - poses[i - 1].x, poses[i].z - poses[i - 1].z));
        if (c.view_moves)
            EXPECT_GT(jump, 1.0f) << "spy mode shows the next rider";
        else
            EXPECT_LT(jump, 0.25f) << "the camera stays on the own rider";
    }
}

}  // namespace
