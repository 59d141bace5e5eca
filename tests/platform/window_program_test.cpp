// The game program opens its window, probes OpenGL, builds its shaders, and
// shuts down normally on SIGTERM.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built game as a child process and judges it from outside, by its log file and exit
// status. The test prepares an environment that sends the log to a fresh directory, spawns the
// game, polls the log for a first-frame marker, then sends SIGTERM and reads the log again.
extern char **environ;

namespace {

// Polls every 0.1 s, so 300 tenths allow about 30 s. A true result means the child has been reaped
// and status is filled in.
bool wait_exit(pid_t pid, int *status, int tenths)
{
    for (int i = 0; i < tenths; i++) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(100000);
    }
    return false;
}

// The game started with its log at `log_path` and its home under `data`
// (the test's own when empty), run until its first frame is logged. The
// pid, or -1 with *text what the log held when it ended before that.
pid_t start_until_first_frame(const std::string &log_path, const std::string &data, std::string *text)
{
    std::string exe = std::string(VANTARO_GAME_DIR) + "/vantaro";
    std::vector<std::string> env_text;
    for (char **e = environ; *e; e++) {
        std::string s = *e;
        if (s.rfind("TOVA_LOGFILE=", 0) != 0 && s.rfind("KT_HOME=", 0) != 0 &&
            (data.empty() || s.rfind("XDG_DATA_HOME=", 0) != 0))
            env_text.push_back(s);
    }
    env_text.push_back("TOVA_LOGFILE=" + log_path);
    env_text.push_back(std::string("KT_HOME=") + VANTARO_GAME_DIR);
    if (!data.empty())
        env_text.push_back("XDG_DATA_HOME=" + data);
    std::vector<char *> envp;
    for (std::string &s : env_text)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    char *argv[] = {&exe[0], nullptr};

    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    // Up and drawing: the capability lines of the first frame are logged.
    int status = 0;
    for (int i = 0; i < 300 && text->find("GL_EXTENSIONS: ") == std::string::npos; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return -1;
        usleep(100000);
        *text = test_read_file(log_path);
    }
    return pid;
}

bool have_game_and_display()
{
    const char *d = getenv("DISPLAY");
    struct stat st;
    return d && *d && stat((std::string(VANTARO_GAME_DIR) + "/vantaro").c_str(), &st) == 0;
}

TEST(GameProgram, OpensTheWindowAndQuitsOnSigterm)
{
    if (!have_game_and_display())
        GTEST_SKIP() << "no display or game not built";
    std::string log_path = test_make_dir("program") + "/log.txt";
    std::string text;
    int status = 0;
    const pid_t pid = start_until_first_frame(log_path, "", &text);
    const bool exited = pid < 0;
    if (!exited)
        kill(pid, SIGTERM);
    ASSERT_FALSE(exited) << "ended before its first frame:\n" << text;
    ASSERT_TRUE(wait_exit(pid, &status, 300)) << "no exit after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    text = test_read_file(log_path);
    for (const char *line : {"Choosing pixel format\n", "Creating window\n", "Creating OpenGL context\n",
                             "GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", "Deleting OpenGL context\n",
                             "Destroying window\n", "Window shutdown complete\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in:\n" << text;
    // The window opens before its pixel format and context are made.
    size_t at = 0;
    for (const char *line : {"Options:\n", "Creating window\n", "Choosing pixel format\n",
                             "Setting pixel format ", "Creating OpenGL context\n", "GL_VENDOR: "}) {
        size_t next = text.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << " missing or out of order in:\n" << text;
        if (next != std::string::npos)
            at = next;
    }
    // Every shader program compiled and linked.
    EXPECT_EQ(text.find(" status for "), std::string::npos) << text;
}

// A second quit signal while the first one's shutdown runs (Ctrl-C pressed
// twice, a session manager that repeats itself) changes nothing: the game
// still shuts down in order, with status 0 and its settings written.
TEST(GameProgram, RepeatedQuitSignalsStillShutDownInOrder)
{
    if (!have_game_and_display())
        GTEST_SKIP() << "no display or game not built";
    const int sequences[][3] = {{SIGTERM, SIGTERM, SIGINT}, {SIGINT, SIGINT, SIGTERM}};
    for (const auto &signals : sequences) {
        SCOPED_TRACE(std::string("first signal ") + strsignal(signals[0]));
        const std::string dir = test_make_dir("signals");
        const std::string data = dir + "/data";
        std::string text;
        const pid_t pid = start_until_first_frame(dir + "/log.txt", data, &text);
        ASSERT_GT(pid, 0) << "ended before its first frame:\n" << text;
        for (int sig : signals)
            kill(pid, sig);
        int status = 0;
        ASSERT_TRUE(wait_exit(pid, &status, 300)) << "no exit after the signals";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(test_read_file(data + "/Vantaro/config").find("\nvideo_mode="), std::string::npos);
    }
}

}  // namespace
