// Process-level services: the quit signals.
#pragma once

// SIGTERM and SIGINT set *flag to 1 (a normal shutdown follows); a repeated
// signal, also one during the shutdown, changes nothing more.
void proc_install_quit_handlers(volatile int *flag);

// A write to a closed pipe fails with an error instead of ending the process.
void proc_ignore_broken_pipe();
