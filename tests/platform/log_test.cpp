/*
 * Checks how the log picks and writes its file, stamps its lines, remembers the last error and
 * reads options from the environment. Every test starts with log state reset and both variables
 * unset, because these belong to the whole process. The file is settled by the first ordinary
 * message, so a test sets the variable or passes the directive before it logs. It then closes the
 * log where the content matters and reads the file back as text.
 */
#include "platform/log.h"
#include "test_support.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>

class LogTest : public testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        log_reset_for_test();
        unsetenv("TOVA_LOGFILE");
        unsetenv("TOVA_OPTIONS");
        dir = test_make_dir("log");
    }
    void TearDown() override
    {
        // Cleaned up again after the test, so that later tests in the same process do not inherit
        // its log file or options.
        log_reset_for_test();
        unsetenv("TOVA_LOGFILE");
        unsetenv("TOVA_OPTIONS");
    }
};

// Hours may have more than two digits; minutes, seconds and hundredths have exactly two, and one
// blank follows the bracket.
static const std::regex k_entry(R"(\[\d+:\d\d:\d\d\.\d\d\] )");

TEST_F(LogTest, DirectiveAppendsAndIsNotWritten)
{
    std::string path = dir + "/x.txt";
    test_write_file(path, "old line\n");
    // The ">>" prefix asks for appending, so the old line must survive at the start of the file.
    std::string directive = "TOVA_LOGFILE=>>" + path;
    log_directive(directive.c_str());
    log_printf("hello %d\n", 42);
    // A null format closes the log. The message after it must not open the file again.
    log_printf(nullptr);
    log_printf("after close\n");
    std::string text = test_read_file(path);
    // Searching backwards from position 0 can match only there, which makes this a test for how
    // the text begins.
    EXPECT_EQ(text.rfind("old line\n", 0), 0u);
    EXPECT_NE(text.find("] Logfile \"" + path + "\" opened\n"), std::string::npos);
    EXPECT_NE(text.find("] TOVA 0.31\n"), std::string::npos);
    EXPECT_NE(text.find("] hello 42\n"), std::string::npos);
    EXPECT_EQ(text.find("TOVA_LOGFILE"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);
    EXPECT_LT(text.find("Logfile"), text.find("TOVA 0.31"));
}

TEST_F(LogTest, EnvironmentWinsOverDirective)
{
    std::string env_path = dir + "/env.txt", dir_path = dir + "/directive.txt";
    setenv("TOVA_LOGFILE", (">" + env_path).c_str(), 1);
    log_directive(("TOVA_LOGFILE=" + dir_path).c_str());
    log_printf("message\n");
    log_close_file();
    std::string text = test_read_file(env_path);
    EXPECT_NE(text.find("] Logfile \"" + env_path + "\" opened\n"), std::string::npos);
    EXPECT_NE(text.find("] message\n"), std::string::npos);
    EXPECT_EQ(text.find("TOVA_LOGFILE"), std::string::npos);
    EXPECT_EQ(test_read_file(dir_path), "");
}

TEST_F(LogTest, FirstPlainMessageMeansNoFileForTheRun)
{
    std::string path = dir + "/never.txt";
    // With no variable set and no directive seen, this message settles that there is no file, and
    // the directive comes too late.
    log_printf("early message\n");
    log_directive(("TOVA_LOGFILE=" + path).c_str());
    log_printf("later\n");
    EXPECT_EQ(test_read_file(path), "");
}

TEST_F(LogTest, StampFormat)
{
    char stamp[32];
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds; 456000 microseconds are cut to 45
    // hundredths.
    log_format_stamp(3723, 456000, stamp);
    EXPECT_STREQ(stamp, "[1:02:03.45] ");
    // Hours do not wrap at 24, and 999999 microseconds stay .99: rounding up would carry into the
    // seconds.
    log_format_stamp(100 * 3600 + 59, 999999, stamp);
    EXPECT_STREQ(stamp, "[100:00:59.99] ");
    EXPECT_TRUE(std::regex_match(std::string(stamp), k_entry));
}

TEST_F(LogTest, ErrorIsCopiedAndRemembered)
{
    std::string path = dir + "/err.txt";
    setenv("TOVA_LOGFILE", path.c_str(), 1);
    EXPECT_STREQ(log_last_error(), "Unknown");
    char text[] = "window class";
    log_error(text);
    // Changing the caller's buffer afterwards shows that the remembered error is a copy.
    text[0] = 'X';
    EXPECT_STREQ(log_last_error(), "window class");
    log_error("100% failure %s");  // outside text is never a format
    log_close_file();
    EXPECT_NE(test_read_file(path).find("] Error: 100% failure %s\n"), std::string::npos);
}

TEST_F(LogTest, LastErrorIsSafeAgainstAnotherThreadsError)
{
    setenv("TOVA_LOGFILE", (dir + "/threads.txt").c_str(), 1);
    const std::string a(200, 'a'), b(300, 'b');
    // Set before the writer starts, so the reader can see only one of the two texts. They differ
    // in letter and length, so a mixed or cut copy matches neither.
    log_error(a.c_str());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; i++)
            log_error(i % 2 ? a.c_str() : b.c_str());
    });
    // Failures are counted and checked after the join: leaving the test earlier would destroy a
    // running thread object, which ends the program.
    int bad = 0;
    for (int i = 0; i < 20000; i++) {
        const char *text = log_last_error();
        std::string seen = text;  // read while the writer replaces the text
        if (seen != a && seen != b)
            bad++;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(LogTest, OptionsTable)
{
    std::string path = dir + "/opt.txt";
    setenv("TOVA_LOGFILE", path.c_str(), 1);
    setenv("TOVA_OPTIONS",
           "[sound-rate:44100] [threaded:yes] [dsnd:off] junk [dinput:maybe] [waveout:on]"
           "[sound-channels:] [sound-mixahead:-5x] [a123456789b123456789c123456789d123456789e123456789f123456789:no]",
           1);
    // def is the caller's fallback, want the result, and logs tells whether a complaint is
    // expected. An absent option falls back silently; a present but unreadable one, such as
    // "maybe" or an empty number, falls back and is logged. "-5x" still reads as -5.
    struct Case { const char *name; bool is_bool; int def, want; bool logs; };
    const Case cases[] = {
        {"sound-rate", false, 22050, 44100, false},
        {"threaded", true, 0, 1, false},
        {"dsnd", true, 1, 0, false},
        {"waveout", true, 0, 1, false},
        {"dinput", true, 1, 1, true},
        {"dinputsticksonly", true, 1, 1, false},
        {"sound-channels", false, 16, 16, true},
        {"sound-mixahead", false, 125, -5, false},
        {"Sound-Rate", false, 7, 7, false},  // case-sensitive
        // Matched on its first 60 characters only.
        {"a123456789b123456789c123456789d123456789e123456789f123456789-longer", true, 1, 0, false},
    };
    for (const Case &c : cases) {
        int got = c.is_bool ? option_bool(c.name, c.def) : option_int(c.name, c.def);
        EXPECT_EQ(got, c.want) << c.name;
    }
    log_close_file();
    std::string text = test_read_file(path);
    for (const Case &c : cases) {
        // The newline ends the name, so a complaint about a longer name that starts the same is
        // not counted.
        bool logged = text.find(std::string("unrecognized setting for ") + c.name + "\n") != std::string::npos;
        EXPECT_EQ(logged, c.logs) << c.name;
    }
}
