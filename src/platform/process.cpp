#include "platform/process.h"

#include <csignal>
#include <unistd.h>

static volatile int *s_quit_flag;

// Only sets the flag: a repeated signal (a second Ctrl-C, a session manager
// or `timeout` sending twice) must not cut the orderly shutdown short, which
// writes the settings.
static void proc_on_quit_signal(int)
{
    if (s_quit_flag)
        *s_quit_flag = 1;
}

void proc_install_quit_handlers(volatile int *flag)
{
    s_quit_flag = flag;
    struct sigaction sa = {};
    sa.sa_handler = proc_on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void proc_ignore_broken_pipe()
{
    signal(SIGPIPE, SIG_IGN);
}
