// The whole program recording video: a small window from the settings file,
// PPM frames on standard output, a normal shutdown on SIGTERM.
#include "program_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads exactly n bytes from fd before the deadline; false on end or timeout.
bool read_exact(int fd, std::string *out, size_t n, std::chrono::steady_clock::time_point deadline)
{
    while (n > 0) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buffer[65536];
        ssize_t got = read(fd, buffer, n < sizeof buffer ? n : sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out->append(buffer, (size_t)got);
        n -= (size_t)got;
    }
    return true;
}

// One "P6\n%d %d\n255\n" header; false when it is not one.
bool read_header(int fd, int *w, int *h, std::chrono::steady_clock::time_point deadline)
{
    std::string text;
    int newlines = 0;
    while (newlines < 3 && text.size() < 64) {
        if (!read_exact(fd, &text, 1, deadline))
            return false;
        if (text.back() == '\n')
            newlines++;
    }
    int max = 0, used = 0;
    return sscanf(text.c_str(), "P6\n%d %d\n%d\n%n", w, h, &max, &used) == 3 && max == 255 &&
           used == (int)text.size();
}

TEST(ProgramRecord, VideoStreamOfASmallWindow)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "the game needs a display for its window";
    std::string data = test_make_dir("record-data");
    std::string home = data + "/Vantaro/";
    ASSERT_TRUE(test_write_file(home + "config", "video_mode=Windowed\nxres=160\nyres=120\n"));
    std::string err_path = home + "stderr.txt";
    int out = -1;
    const pid_t pid = program_fixture::start_game(
        data, err_path, {"--track", "rabbithill", "--nosound", "--record-video", "--lock-fps", "32"}, &out);
    ASSERT_GT(pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The world is drawn and moves: the race's title card fades over its
    // first three seconds.
    constexpr int kFrames = 100;
    int frames = 0;
    std::string first, last;
    for (; frames < kFrames; frames++) {
        int w = 0, h = 0;
        if (!read_header(out, &w, &h, deadline))
            break;
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        std::string pixels;
        if (!read_exact(out, &pixels, (size_t)w * h * 3, deadline))
            break;
        (frames == 0 ? first : last) = pixels;
    }
    EXPECT_EQ(frames, kFrames) << test_read_file(err_path);
    ASSERT_EQ(first.size(), last.size());
    size_t changed = 0;
    for (size_t i = 0; i < first.size(); i++)
        changed += first[i] != last[i];
    EXPECT_GT(changed, first.size() / 100);
    // The picture's top middle is sky.
    const uint8_t *top = (const uint8_t *)last.data() + (size_t)4 * 160 * 3 + 80 * 3;
    EXPECT_GT(top[2], top[0]) << "a blue sky";
    kill(pid, SIGTERM);
    // Closing the stream while the game writes must end its recording, not
    // the game.
    close(out);
    const int status = program_fixture::wait_for_game(pid);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << test_read_file(err_path);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test_read_file(err_path);
    std::string config = test_read_file(home + "config");
    EXPECT_NE(config.find("video_mode=Windowed\n"), std::string::npos);
    EXPECT_NE(config.find("xres=160\n"), std::string::npos);
    EXPECT_NE(config.find("track=rabbithill\n"), std::string::npos);
    EXPECT_NE(config.find("throttle_key=(k)x\n"), std::string::npos);
    EXPECT_NE(test_read_file(home + "lastlog.txt").find("GL_RENDERER:"), std::string::npos);
}

}  // namespace
