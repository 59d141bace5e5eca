// A demo or a track named on the command line that cannot be raced: the
// program says what is wrong with it on standard error and in the log, and
// then goes on as it would without it.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

struct ProgramResult {
    int status;
    std::string errors, log;
};

// The program with `args` and the home folder under `data`, without a
// display: it stops where it would open its window, after the command line
// and the game data have been taken in.
ProgramResult run_program(const std::string &data, const std::string &args)
{
    const std::string err = data + "/err.txt";
    const std::string cmd = "XDG_DATA_HOME='" + data + "' KT_HOME='" + VANTARO_GAME_DIR +
                            "' VANTARO_NO_MESSAGE_BOX=1 DISPLAY= SDL_VIDEODRIVER=x11 '" + VANTARO_GAME_DIR +
                            "/vantaro' " + args + " >/dev/null 2>'" + err + "'";
    const int status = system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_read_file(err),
            test_read_file(data + "/Vantaro/lastlog.txt")};
}

}  // namespace

TEST(FirstRaceMessages, SayWhatIsWrongWithTheDemoOrTrackNamed)
{
    const std::string header = "KT05 1 0 3 640\n";
    const std::string rider = "ko250f(2009)||||\n12\n";
    struct Case {
        const char *what;
        const char *file;     // written as "@demos/case.ktdemo" when not NULL
        std::string content;
        const char *args;
        const char *message;  // expected on standard error and in the log
    };
    const Case cases[] = {
        {"a missing demo", nullptr, "", "@demos/none.ktdemo",
         "Can't play the demo '@demos/none.ktdemo': there is no such file"},
        {"an empty demo", "case", "", "@demos/case.ktdemo",
         "Can't play the demo '@demos/case.ktdemo': the file is empty"},
        {"a binary file", "case", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "@demos/case.ktdemo",
         "Can't play the demo '@demos/case.ktdemo': its first line is not a demo header"},
        {"a binary file without a line end", "case", std::string(2000, '\x01'), "@demos/case.ktdemo",
         "Can't play the demo '@demos/case.ktdemo': it has no header line"},
        {"a demo cut in its riders", "case", header + "rabbithill\nko250f(2009)||||\n", "@demos/case.ktdemo",
         "Can't play the demo '@demos/case.ktdemo': it ends inside its list of riders"},
        {"a demo of a track not installed", "case", header + "nosuchtrack\n" + rider, "@demos/case.ktdemo",
         "Can't play the demo '@demos/case.ktdemo': its track 'nosuchtrack': no track folder"},
        {"an unknown track", nullptr, "", "--track nosuchtrack",
         "Can't race on the track 'nosuchtrack': no track folder of that name is installed"},
        {"a track folder without its height field", nullptr, "", "--track halftrack",
         "Can't race on the track 'halftrack': its folder has no terrain.hf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = test_make_dir("first-race");
        ASSERT_TRUE(test_write_file(data + "/Vantaro/halftrack/timing_gates", "0\n"));
        if (c.file) {
            ASSERT_TRUE(test_write_file(data + "/Vantaro/demos/" + c.file + ".ktdemo", c.content));
        }
        const ProgramResult run = run_program(data, c.args);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
        // It went on: as far as the window, which cannot open here.
        EXPECT_NE(run.errors.find("Can't open the game window"), std::string::npos) << run.errors;
    }
    // What can be raced says nothing.
    const std::string data = test_make_dir("first-race");
    const ProgramResult run = run_program(data, "--track rabbithill");
    EXPECT_EQ(run.errors.find("Can't race"), std::string::npos) << run.errors;
}
