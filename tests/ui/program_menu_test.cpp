// The whole game under Xvfb driven by real X key events (xdotool): the main
// menu opens New Race, which starts a race with a human and three robots.
// The window's pixels (read from the X server; the recorded video is taken
// before the menus are drawn) show each page and the menu closing, the log
// shows the race's track being loaded and its bikes freed at shutdown, and
// the recorded frames go on while the race runs.
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>


namespace {

using namespace program_fixture;

// The window's pixels from the X server (libX11 loaded at run time); empty
// when it cannot be read.
std::string grab_window(unsigned long window, int w, int h)
{
    void *lib = dlopen("libX11.so.6", RTLD_NOW);
    if (!lib)
        return {};
    auto open = (Display * (*)(const char *)) dlsym(lib, "XOpenDisplay");
    auto get = (XImage * (*)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int))
        dlsym(lib, "XGetImage");
    auto close_display = (int (*)(Display *))dlsym(lib, "XCloseDisplay");
    std::string out;
    Display *d = open && get && close_display ? open(nullptr) : nullptr;
    if (d) {
        if (XImage *img = get(d, window, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap)) {
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    unsigned long p = XGetPixel(img, x, y);
                    out.push_back((char)(p >> 16));
                    out.push_back((char)(p >> 8));
                    out.push_back((char)p);
                }
            XDestroyImage(img);
        }
        close_display(d);
    }
    dlclose(lib);
    return out;
}

// Bytes that differ between two grabs of the same size, in the top 80 % of
// the rows (the main menu's notice fades out below them).
int differing(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return -1;
    const size_t top = a.size() / 10 * 8;
    int n = 0;
    for (size_t i = 0; i < top; i++)
        n += a[i] != b[i];
    return n;
}

// The game on a private display driven by real X events: xdotool, the game
// and the window grabs all use the display.
class ProgramMenu : public testing::Test {
protected:
    void SetUp() override
    {
        if (system("command -v Xvfb >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        if (system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(display_.start());
        old_display_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", display_.name.c_str(), 1);
    }
    void TearDown() override
    {
        if (!display_.name.empty())
            setenv("DISPLAY", old_display_.c_str(), 1);
    }
    PrivateDisplay display_;
    std::string old_display_;
};

TEST_F(ProgramMenu, NewRaceFromRealKeyEventsStartsARace)
{
    std::string data = test_make_dir("menu-data");
    std::string home = data + "/Vantaro/";
    ASSERT_TRUE(test_write_file(home + "config", "video_mode=Windowed\nxres=320\nyres=240\ntrack=rabbithill\n"
                                                 "laps=2.000000\nslot00=Human\nslot01=Robot\nslot02=Robot\n"
                                                 "slot03=Robot\n"));
    std::string err_path = home + "stderr.txt";
    int out = -1;
    const pid_t pid = start_game(data, err_path, {"--nosound", "--record-video", "--lock-fps", "32"}, &out);
    ASSERT_GT(pid, 0);
    FrameReader reader;
    reader.fd = out;
    std::thread thread([&] { reader.run(); });
    const std::string log_path = home + "lastlog.txt";

    // The main menu is up over the title screen (which records no video
    // frames): the window exists and has been drawn a while.
    const std::string window = focus_game_window();
    ASSERT_FALSE(window.empty()) << test_read_file(err_path);
    const unsigned long id = std::stoul(window);
    const std::string main_menu = grab_window(id, 320, 240);
    ASSERT_EQ(main_menu.size(), (size_t)320 * 240 * 3);

    // Enter on "New Race": the page changes.
    EXPECT_EQ(system("xdotool key Return"), 0);
    EXPECT_TRUE(wait_for([&] { return differing(grab_window(id, 320, 240), main_menu) > 1000; }, 20));
    usleep(500000);
    const std::string new_race = grab_window(id, 320, 240);
    EXPECT_GT(differing(new_race, main_menu), 1000);

    // Down to "Start", Enter: the race's track loads and the menu closes.
    EXPECT_EQ(system("xdotool key Down"), 0);
    usleep(300000);
    EXPECT_EQ(system("xdotool key Return"), 0);
    EXPECT_TRUE(wait_for([&] { return test_read_file(log_path).find("MB texture memory used\n") != std::string::npos; },
                         60))
        << test_read_file(log_path);
    usleep(1000000);
    const std::string racing = grab_window(id, 320, 240);
    EXPECT_GT(differing(racing, new_race), 1000);
    // Frames go on coming while the race runs.
    const int before = reader.frames();
    EXPECT_TRUE(wait_for([&] { return reader.frames() >= before + 8; }, 30));

    kill(pid, SIGTERM);
    const int status = wait_for_game(pid);
    reader.stop = true;
    thread.join();
    close(out);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << test_read_file(err_path);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test_read_file(err_path);
    // The lineup the race got is the one saved: the human on gate 1.
    EXPECT_NE(test_read_file(home + "config").find("slot00=Human\n"), std::string::npos);
    const std::string log = test_read_file(log_path);
    EXPECT_NE(log.find("Deallocating bikes\n"), std::string::npos) << log;
    // The player's bike is the model of the "Bike" setting.
    EXPECT_EQ(log.find("bike info for '' not found"), std::string::npos) << log;
}

// The menu asks the shell to quit: the game ends by itself, normally, with
// its settings written.
TEST_F(ProgramMenu, TheQuitPageEndsTheGame)
{
    std::string data = test_make_dir("quit-data");
    std::string home = data + "/Vantaro/";
    ASSERT_TRUE(test_write_file(home + "config", "video_mode=Windowed\nxres=320\nyres=240\ntrack=rabbithill\n"));
    std::string err_path = home + "stderr.txt";
    int out = -1;
    const pid_t pid = start_game(data, err_path, {"--nosound"}, &out);
    ASSERT_GT(pid, 0);
    const std::string window = focus_game_window();
    ASSERT_FALSE(window.empty()) << test_read_file(err_path);

    // "Quit" is the last item of the main menu; Enter opens the quit page,
    // any key there ends the game.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(system("xdotool key Down"), 0);
        usleep(100000);
    }
    EXPECT_EQ(system("xdotool key Return"), 0);
    usleep(500000);
    EXPECT_EQ(system("xdotool key space"), 0);

    const int status = wait_for_game(pid);
    close(out);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << test_read_file(err_path);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test_read_file(err_path);
    EXPECT_NE(test_read_file(home + "config").find("xres=320\n"), std::string::npos);
    EXPECT_NE(test_read_file(home + "lastlog.txt").find("Deallocating bikes\n"), std::string::npos);
}

}  // namespace
