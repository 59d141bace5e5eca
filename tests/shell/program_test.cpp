// Whole-program runs of the vantaro executable.
#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Runs the game executable as a child process and judges it by its exit status, its captured
// stderr and the log it leaves behind. A test starts a run, may signal it, then waits with a time
// limit; the process id and the output paths pass between these steps in one struct. The wait
// reaps the child, so it is called once per run, and the output files are read after it.
struct ProgramRun {
    pid_t pid = -1;
    std::string out_path, err_path;
};

// Starts vantaro with the given install folder as KT_HOME and output captured;
// `display` replaces DISPLAY when given.
static ProgramRun start_program(const std::string &install, const char *extra_arg = nullptr,
                                const char *display = nullptr)
{
    ProgramRun run;
    std::string dir = test_make_dir("program");
    run.out_path = dir + "/stdout.txt";
    run.err_path = dir + "/stderr.txt";
    // A failed fork leaves -1 in pid, which the callers check.
    run.pid = fork();
    if (run.pid == 0) {
        setenv("KT_HOME", install.c_str(), 1);
        setenv("VANTARO_NO_MESSAGE_BOX", "1", 1);
        if (display) {
            setenv("DISPLAY", display, 1);
            // Forcing X11 and hiding Wayland keeps SDL from opening a window some other way when
            // the replaced display is a bad one.
            setenv("SDL_VIDEODRIVER", "x11", 1);
            unsetenv("WAYLAND_DISPLAY");
        }
        // _exit skips the exit handlers and stdio buffers copied from the test process; 99 marks
        // failed redirection, 98 a failed exec.
        if (!freopen(run.out_path.c_str(), "w", stdout) || !freopen(run.err_path.c_str(), "w", stderr))
            _exit(99);
        std::string exe = std::string(VANTARO_GAME_DIR) + "/vantaro";
        if (extra_arg)
            execl(exe.c_str(), exe.c_str(), extra_arg, (char *)nullptr);
        else
            execl(exe.c_str(), exe.c_str(), (char *)nullptr);
        _exit(98);
    }
    return run;
}

// Waits up to `seconds` for the run to end; -1 when it did not.
static int wait_exit(const ProgramRun &run, double seconds)
{
    // Polls 20 times a second, so 10 seconds gives 200 tries of 50 ms.
    for (int i = 0; i < (int)(seconds * 20); i++) {
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(50000);
    }
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
    return -1;
}

TEST(Program, TermSignalShutsDownNormally)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "the game needs a display for its window";
    ProgramRun run = start_program(VANTARO_GAME_DIR);
    // Must stop the test on failure: kill with pid -1 would signal every process the user may
    // signal.
    ASSERT_GT(run.pid, 0);
    // A SIGTERM that came before the program handles it would end it by default action, giving 143
    // instead of 0.
    usleep(300000);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(wait_exit(run, 10), 0) << test_read_file(run.err_path);
}

TEST(Program, MissingGameDataExitsWithStatusOne)
{
    std::string empty = test_make_dir("no-data");
    ProgramRun run = start_program(empty);
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(wait_exit(run, 10), 1);
    std::string err = test_read_file(run.err_path);
    EXPECT_NE(err.find("Problem starting Vantaro"), std::string::npos) << err;
    EXPECT_NE(err.find("Can't find game data"), std::string::npos) << err;
}

TEST(Program, LogsToLastlogInTheHomeFolder)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "the game needs a display for its window";
    ProgramRun run = start_program(VANTARO_GAME_DIR);
    ASSERT_GT(run.pid, 0);
    usleep(300000);
    kill(run.pid, SIGTERM);
    ASSERT_EQ(wait_exit(run, 10), 0);
    // The child inherits XDG_DATA_HOME, so the value read here names the folder it used.
    std::string log = test_read_file(std::string(getenv("XDG_DATA_HOME")) + "/Vantaro/lastlog.txt");
    EXPECT_NE(log.find("] TOVA 0.31\n"), std::string::npos) << log;
}

TEST(Program, DataWithoutTracksExitsWithStatusOne)
{
    // A copy of the game data with its archive but no track folder.
    std::string install = test_make_dir("no-tracks");
    std::string saf = test_read_file(std::string(VANTARO_GAME_DIR) + "/zzzz.saf");
    ASSERT_FALSE(saf.empty());
    ASSERT_TRUE(test_write_file(install + "/zzzz.saf", saf));
    ProgramRun run = start_program(install);
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(wait_exit(run, 10), 1);
    EXPECT_NE(test_read_file(run.err_path).find("No tracks found\n"), std::string::npos);
}

TEST(Program, NoDisplayLogsTheWindowErrorAndExitsWithStatusOne)
{
    ProgramRun run = start_program(VANTARO_GAME_DIR, nullptr, ":987654");
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(wait_exit(run, 10), 1);
    std::string log = test_read_file(std::string(getenv("XDG_DATA_HOME")) + "/Vantaro/lastlog.txt");
    EXPECT_NE(log.find("Error: Can't create window!\n"), std::string::npos) << log;
    std::string err = test_read_file(run.err_path);
    EXPECT_NE(err.find("Can't create window!"), std::string::npos) << err;
}
