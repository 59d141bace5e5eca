// The whole game under its own Xvfb driven by real X events (xdotool) in the
// editor: "--editor --track rabbithill", Esc closes the main menu, Tab goes
// into the editor, then raise and lower, paint tiles, move a gate, lay
// billboards and decals, and save with 's'. The saved files hold the edits;
// a second run that saves at once writes the same files again, so it loaded
// the edited track.
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "program_fixture.h"

namespace {

using namespace program_fixture;

// One run of the game in the editor; `script` drives it once the window is
// up and the menu is closed and the editor shown. False when it did not
// start or end cleanly.
struct GameRun {
    std::string home, err_path, window;
    pid_t pid = -1;
    int fd = -1;
    FrameReader reader;
    std::thread thread;

    bool start(const std::string &data)
    {
        home = data + "/Vantaro/";
        err_path = home + "stderr.txt";
        pid = start_game(data, err_path,
                         {"--editor", "--track", "rabbithill", "--nosound", "--record-video", "--lock-fps", "32"}, &fd);
        if (pid < 0)
            return false;
        reader.fd = fd;
        thread = std::thread([this] { reader.run(); });
        // The race on the named track records frames from the start.
        if (!wait_for([&] { return reader.frames() >= 8; }, 90))
            return false;
        window = run_output("xdotool search --name '^Vantaro$' 2>/dev/null | head -n 1");
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
            window.pop_back();
        if (window.empty() || window.find_first_not_of("0123456789") != std::string::npos)
            return false;
        xdo("windowfocus --sync " + window);
        usleep(300000);
        return true;
    }
    int xdo(const std::string &args) { return system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
    void move(int x, int y)
    {
        xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
        usleep(150000);
    }
    void key(const char *name)
    {
        xdo(std::string("key ") + name);
        usleep(250000);
    }
    void click(int x, int y)
    {
        move(x, y);
        xdo("click 1");
        usleep(250000);
    }
    // Left button held at (x, y) for `seconds`, moved to (x1, y1) meanwhile.
    void hold(int x, int y, int x1, int y1, double seconds)
    {
        move(x, y);
        xdo("mousedown 1");
        usleep((useconds_t)(seconds * 500000));
        move(x1, y1);
        usleep((useconds_t)(seconds * 500000));
        xdo("mouseup 1");
        usleep(250000);
    }
    bool stop()
    {
        int status = -1;
        if (pid > 0) {
            kill(pid, SIGTERM);
            status = wait_for_game(pid);
        }
        pid = -1;
        reader.stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            close(fd);
        fd = -1;
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~GameRun() { stop(); }
};

// The editor's panel at 640 x 480: 7.5 pixels a unit, mode button i from
// y = (1.5 (i + 1) - 1) units, 20 units wide from x = 0.5.
int mode_button_y(int i) { return (int)((1.5 * (i + 1) - 0.5) * 7.5); }
constexpr int kButtonX = 60;

// Map point (x, z) on the window at Zoom 0 (the world of 1024 ft over 480
// pixels, centred).
int map_x(double x) { return (int)std::lround((x - 512.0) / 1024.0 * 480.0 + 320.0); }
int map_y(double z) { return (int)std::lround((z - 512.0) / 1024.0 * 480.0 + 240.0); }

int lines_of(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

}  // namespace

TEST(EditorProgram, EditsSavedWithSAreThereAfterARestart)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    if (system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const std::string install = std::string(VANTARO_GAME_DIR) + "/rabbithill/";
    if (test_read_file(install + "timing_gates").empty())
        GTEST_SKIP() << "rabbithill was not generated";
    PrivateDisplay display;
    ASSERT_TRUE(display.start("800x600x24"));
    const std::string old_display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", display.name.c_str(), 1);
    const std::string data = test_make_dir("editor-data");
    const std::string home = data + "/Vantaro/";
    ASSERT_TRUE(test_write_file(home + "config", "video_mode=Windowed\nxres=640\nyres=480\n"));
    const std::string saved = home + "rabbithill/";
    const char *const files[] = {"billboards", "timing_gates", "terrain.hf", "tilemap", "decals", "statues",
                                 "edinfo"};
    std::string first[7];
    {
        GameRun run;
        ASSERT_TRUE(run.start(data)) << test_read_file(run.err_path);
        run.move(400, 300);
        run.key("Escape");  // the main menu closes
        run.key("Tab");     // into the editor
        run.key("minus");
        run.key("minus");   // Zoom 0: the whole track
        // Raise, then Lower from its button, each held on the map.
        run.hold(450, 300, 455, 305, 1.0);
        run.click(kButtonX, mode_button_y(1));
        run.hold(500, 350, 500, 352, 1.0);
        // Paint tiles.
        run.click(kButtonX, mode_button_y(14));
        run.hold(420, 400, 440, 400, 1.0);
        // Move the first timing gate ('9') from where the file has it.
        run.move(400, 300);
        run.key("9");
        run.hold(map_x(519.324036), map_y(161.229446), map_x(560.0), map_y(190.0), 1.0);
        // Lay billboards: pick one of the file's, then drag copies out on the
        // map; then decals by a click and 'd'.
        run.click(kButtonX, mode_button_y(12));
        run.click(map_x(984.504822), map_y(77.819633));  // the file's first bush becomes current
        run.hold(500, 430, 540, 440, 1.0);
        run.click(kButtonX, mode_button_y(15));
        run.click(520, 200);
        run.move(530, 215);
        run.key("d");
        run.key("s");
        EXPECT_TRUE(wait_for([&] { return !test_read_file(saved + "edinfo").empty(); }, 20));
        usleep(500000);
        // The last recorded frame, for a person to look at.
        if (const char *png = getenv("VANTARO_EDITOR_PNG"))
            test_write_file(std::string(png) + "-program.ppm", "P6\n640 480\n255\n" + run.reader.frame());
        EXPECT_TRUE(run.stop()) << test_read_file(run.err_path);
    }
    for (int i = 0; i < 7; i++)
        first[i] = test_read_file(saved + files[i]);
    // Every file was saved and holds the edits.
    EXPECT_GT(lines_of(first[0]), lines_of(test_read_file(install + "billboards")));
    EXPECT_NE(first[1], test_read_file(install + "timing_gates"));
    EXPECT_EQ(first[1].find("[519.324036 14.423881 161.229446]"), std::string::npos) << first[1];
    EXPECT_NE(first[2], test_read_file(install + "terrain.hf")) << "raised and lowered heights";
    EXPECT_NE(first[3], test_read_file(install + "tilemap"));
    EXPECT_GE(lines_of(first[4]), lines_of(test_read_file(install + "decals")) + 2);
    EXPECT_FALSE(test_read_file(saved + "terrain.png").empty());
    EXPECT_FALSE(first[6].empty());

    // A second run saves at once: the same files again.
    {
        GameRun run;
        ASSERT_TRUE(run.start(data)) << test_read_file(run.err_path);
        run.move(400, 300);
        run.key("Escape");
        run.key("Tab");
        std::filesystem::remove(saved + "edinfo");
        run.key("s");
        EXPECT_TRUE(wait_for([&] { return !test_read_file(saved + "edinfo").empty(); }, 20));
        usleep(500000);
        EXPECT_TRUE(run.stop()) << test_read_file(run.err_path);
    }
    for (int i = 0; i < 7; i++) {
        if (i == 2)
            continue;  // the stored extremes may move in the last bit on a reload
        EXPECT_TRUE(test_read_file(saved + files[i]) == first[i]) << files[i] << " differs after the restart";
    }
    setenv("DISPLAY", old_display.c_str(), 1);
}
