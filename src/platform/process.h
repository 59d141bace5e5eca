// Process-level services: the quit signals.
#pragma once

// SIGTERM and SIGINT set *flag to 1 (a normal shutdown follows); a second
// signal while the flag is already set ends the process at once with status 1.
void proc_install_quit_handlers(volatile int *flag);

// A write to a closed pipe fails with an error instead of ending the process.
void proc_ignore_broken_pipe();
