// The game program opens its window, probes OpenGL, builds its shaders, and
// shuts down normally on SIGTERM.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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

TEST(GameProgram, OpensTheWindowAndQuitsOnSigterm)
{
    const char *d = getenv("DISPLAY");
    if (!d || !*d)
        GTEST_SKIP() << "no display";
    std::string exe = std::string(VANTARO_GAME_DIR) + "/vantaro";
    struct stat st;
    if (stat(exe.c_str(), &st) != 0)
        GTEST_SKIP() << "game not built";

    std::string log_path = test_make_dir("program") + "/log.txt";
    std::vector<std::string> env_text;
    // Inherited values of the two variables are dropped first, since a duplicate name would leave
    // it unclear which one the child sees.
    for (char **e = environ; *e; e++) {
        std::string s = *e;
        if (s.rfind("TOVA_LOGFILE=", 0) != 0 && s.rfind("KT_HOME=", 0) != 0)
            env_text.push_back(s);
    }
    env_text.push_back("TOVA_LOGFILE=" + log_path);
    env_text.push_back(std::string("KT_HOME=") + VANTARO_GAME_DIR);
    // These pointers refer into env_text's strings, so they are collected only after its last
    // push_back; later growth could move them.
    std::vector<char *> envp;
    for (std::string &s : env_text)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    char *argv[] = {&exe[0], nullptr};

    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // Up and drawing: the capability lines of the first frame are logged.
    int status = 0;
    bool exited = false;
    std::string text;
    for (int i = 0; i < 300 && text.find("GL_EXTENSIONS: ") == std::string::npos; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        usleep(100000);
        text = test_read_file(log_path);
    }
    // A child already reaped in the loop must not be signalled, as its pid may have been reused.
    if (!exited)
        kill(pid, SIGTERM);
    ASSERT_FALSE(exited) << "ended before its first frame:\n" << text;
    ASSERT_TRUE(wait_exit(pid, &status, 300)) << "no exit after SIGTERM";
    // Death by the signal's default action would fail here; the game has to catch SIGTERM and exit
    // with 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    text = test_read_file(log_path);
    for (const char *line : {"Choosing pixel format\n", "Creating window\n", "Creating OpenGL context\n",
                             "GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", "Deleting OpenGL context\n",
                             "Destroying window\n", "Window shutdown complete\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in:\n" << text;
    // Every shader program compiled and linked.
    EXPECT_EQ(text.find(" status for "), std::string::npos) << text;
}

}  // namespace
