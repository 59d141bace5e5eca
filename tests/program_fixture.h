// What the whole-program tests share: starting and stopping the game, its
// PPM video stream read on a thread, a private Xvfb display, shell commands'
// output and polling with a time limit.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace program_fixture {

using Clock = std::chrono::steady_clock;

// Starts the game (VANTARO_GAME_DIR, also its KT_HOME) with `args` on X11,
// its home under `data` (XDG_DATA_HOME), standard error into `err_path` and
// standard output into a new pipe whose read end *out_fd receives. The
// child's pid, or -1 (then *out_fd is -1).
inline pid_t start_game(const std::string &data, const std::string &err_path,
                        std::initializer_list<const char *> args, int *out_fd)
{
    *out_fd = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const std::string exe = std::string(VANTARO_GAME_DIR) + "/vantaro";
    std::vector<const char *> argv{exe.c_str()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("KT_HOME", VANTARO_GAME_DIR, 1);
        setenv("VANTARO_NO_MESSAGE_BOX", "1", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (!freopen(err_path.c_str(), "w", stderr))
            _exit(99);
        execv(exe.c_str(), (char *const *)argv.data());
        _exit(98);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *out_fd = fds[0];
    return pid;
}

// Waits up to 20 s for the game to end (after a SIGTERM sent by the caller);
// its wait status, or -1 when it had to be killed.
inline int wait_for_game(pid_t pid)
{
    for (int i = 0; i < 400; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Reads the PPM stream, keeping the newest frame and the count.
struct FrameReader {
    int fd = -1;
    std::mutex lock;
    std::string last;
    int count = 0;
    std::atomic<bool> stop{false};

    bool read_n(std::string *out, size_t n)
    {
        while (n > 0 && !stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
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
        return n == 0;
    }
    void run()
    {
        while (!stop) {
            std::string header;
            int newlines = 0;
            while (newlines < 3 && header.size() < 64 && read_n(&header, 1))
                if (header.back() == '\n')
                    newlines++;
            int w = 0, h = 0, max = 0;
            if (newlines < 3 || sscanf(header.c_str(), "P6\n%d %d\n%d\n", &w, &h, &max) != 3)
                return;
            std::string pixels;
            if (!read_n(&pixels, (size_t)w * h * 3))
                return;
            std::lock_guard<std::mutex> g(lock);
            last.swap(pixels);
            count++;
        }
    }
    std::string frame()
    {
        std::lock_guard<std::mutex> g(lock);
        return last;
    }
    int frames()
    {
        std::lock_guard<std::mutex> g(lock);
        return count;
    }
};

inline std::string run_output(const char *command)
{
    std::string out;
    FILE *p = popen(command, "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

// A display of our own, so that no other test's window takes the keyboard
// focus: an Xvfb server that reports its display number; start() is false
// when it cannot be started.
struct PrivateDisplay {
    pid_t pid = -1;
    std::string name;

    // `screen` as Xvfb takes it, e.g. "640x480x24".
    bool start(const char *screen = "640x480x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   (char *)nullptr);
            _exit(98);
        }
        close(fds[1]);
        std::string number;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return false;
        name = ":" + number;
        return true;
    }
    ~PrivateDisplay()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

inline bool wait_for(const std::function<bool()> &done, double seconds)
{
    auto end = Clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    while (Clock::now() < end) {
        if (done())
            return true;
        usleep(100000);
    }
    return done();
}

// Waits up to 60 s for the game's window and a while longer for it to be
// drawn, moves the pointer to (600, 450) of the screen so that no item of a
// small window is hovered, and gives the window the keyboard. Its X id in
// decimal, or "" when no window came.
inline std::string focus_game_window()
{
    std::string window;
    if (!wait_for(
            [&] {
                window = run_output("xdotool search --name '^Vantaro$' 2>/dev/null | head -n 1");
                return !window.empty();
            },
            60))
        return "";
    usleep(1500000);
    while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
        window.pop_back();
    if (window.empty() || window.find_first_not_of("0123456789") != std::string::npos)
        return "";
    if (system("xdotool mousemove 600 450") != 0 ||
        system(("xdotool windowfocus --sync " + window).c_str()) != 0)
        return "";
    usleep(500000);
    return window;
}

}  // namespace program_fixture
