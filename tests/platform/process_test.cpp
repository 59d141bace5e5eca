// The quit signals: each one asks for the normal shutdown, and none of them,
// however many arrive, ends the process on its own.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(Process, EveryQuitSignalOnlyAsksForTheShutdown)
{
    struct sigaction old_term = {}, old_int = {};
    sigaction(SIGTERM, nullptr, &old_term);
    sigaction(SIGINT, nullptr, &old_int);
    volatile int quit = 0;
    proc_install_quit_handlers(&quit);
    const int sequences[][3] = {{SIGTERM, SIGTERM, SIGTERM}, {SIGINT, SIGTERM, SIGINT}, {SIGTERM, SIGINT, SIGINT}};
    for (const auto &signals : sequences) {
        quit = 0;
        for (int i = 0; i < 3; i++) {
            raise(signals[i]);
            // Still here after every one of them, with the request standing.
            EXPECT_EQ(quit, 1) << "signal " << i + 1;
        }
    }
    proc_install_quit_handlers(nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
}

}  // namespace
