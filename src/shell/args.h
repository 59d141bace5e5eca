// The command line: options of the form "--name", "--name value" or
// "--name=value", "--" to end the options, and at most one plain argument
// naming a demo file to play.
#pragma once

#include <cstdio>

// The cursor over the arguments.
struct ArgScanner {
    int remaining;      // arguments not yet taken
    char **next;        // the next argument
    int options_ended;  // "--" was taken
};

// 1 when the next argument is the option `name`, and then the scanner moves
// past it and (valued form) past its value. value NULL asks for a flag
// option; otherwise *value is the value, or NULL when the option was the last
// argument. A "--" seen by a valued test ends the options (taken, 0).
int args_match_option(ArgScanner *scanner, const char *name, const char **value);

// What the command line sets besides the globals of the modules that exist
// (texture and terrain detail, level-of-detail, vertex arrays, MMX, debug
// level, window size and HUD lines, which it writes directly).
struct ArgsValues {
    float lock_fps;          // 0 = off; else >= 1 frames per second
    int colour_depth;        // 16..32
    const char *record_audio;  // file name, NULL = none
    int record_video;
    int show_pause;          // "Paused" text drawn
    int show_hud;
    int glfinish;
    int nosound;
    int warp;
    float chase_center[3];   // body-local feet
    int flat_shading;
    int learn;
    int practice;
    int roost_frequency;     // -1 = not given, else 0..1000
    float erode;             // -1 = not given, else 0..1
    float fake_lag_seconds;  // 0..1
    int fake_loss_percent;   // 0..100
    int rotate_lineup;       // 0..159
    int editor;
    int accurate_skip;
    int print_orientation;
    int open_home;
    const char *track_dir;    // "--track", NULL = none
    const char *server_name;  // "--connect" without a "vantaro:" prefix
    const char *password;     // "--password" (visible in the process list)
    const char *demo_file;    // the plain argument
};

// The defaults of every value.
void args_defaults(ArgsValues *values);

// Scans the arguments after the program name. Returns -1 to run on, or the
// exit status: 1 after an error (its message written to `errors`), 0 for
// "--open-home" (values->open_home set; the caller opens the folder).
int args_scan(ArgsValues *values, int argc, char **argv, FILE *errors);
