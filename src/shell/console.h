// The chat and console line (menu page 16): its text field with a history of
// executed lines, chat messages for the race server, the slash commands, and
// the camera keyframes that the free camera plays back.
//
// A line that begins with '/' or '\' is a command; any other line is chat.
// Commands are compared case-sensitively with the text after the first
// character. Exact commands must be the whole rest of the line; prefix
// commands only begin it, and their arguments start right after the command
// word ("/fovx 90" is "fov" with the arguments "x 90"). Results go to the
// console ring (con_print). Typed text is never used as a format.
//
// The menus draw the page: the ring scrolled back by g_console_scroll lines,
// then g_console_field. Main thread only.
#pragma once

#include "settings/ui_records.h"
#include "shell/view.h"  // CameraKeyframe, g_camera_keyframes, g_keycam_enabled

constexpr int CON_FIELD_MAX = 119;      // characters of the line
constexpr int CON_HISTORY = 100;        // entry 0 is the line being edited
constexpr int CON_HISTORY_BYTES = 120;  // one entry, terminated
constexpr int CON_SCROLL_MAX = 950;     // lines the page scrolls back at most
constexpr double CON_CHAT_INTERVAL = 2.0;  // seconds a chat line waits for the previous one

// Per program: the line, label "> ", at most CON_FIELD_MAX characters,
// insert mode, in a buffer of the console's own.
extern UiTextField g_console_field;
// Per program: entry 0 the line being edited, entry 1 the newest executed
// line. Count starts at 1 (entry 0 only); the position is the entry shown.
extern char g_console_history[CON_HISTORY][CON_HISTORY_BYTES];
extern int g_console_history_count;  // 1..CON_HISTORY
extern int g_console_history_pos;    // 0..count-1
// Per program: whole lines the page is scrolled back, 0..CON_SCROLL_MAX.
extern int g_console_scroll;
// Per program: game-clock seconds of the last chat line sent (a long time
// ago at start-up, so the first line always goes).
extern double g_last_chat_time;

// Where the keys that are no console keys go: the widget toolkit's text
// input of the field (left, right, backspace 8, delete 127, printable
// characters). NULL: the console's own editing of the same keys, inserting.
extern void (*g_console_text_input)(UiTextField *field, int code);

// One key of the console page (event codes; releases are ignored): Enter or
// keypad Enter executes the line (a used line goes into the history and the
// field is emptied; an unused one stays), Up / Down walk the history, Page
// Up / Page Down scroll the page by one line, other codes edit the field.
void con_handle_key(int code, int pressed);

// Executes one line: 1 when it was used (the caller clears the field), 0
// when it is to stay (a refused chat line, an unknown command, "pipe" or
// "camangle" without a viewed bike). NULL counts as an empty line (chat).
int con_execute_line(const char *line);

// Inserts a keyframe from the free camera (g_free_camera_pos, yaw, pitch),
// the Field Of View setting and g_race_tick, after every keyframe of the
// same or an earlier tick. Creates the array when it does not exist yet. 1;
// 0 when it cannot grow (nothing inserted).
int con_add_keyframe();

// Deletes the keyframe nearest to g_race_tick among the two around it (the
// earlier one on a tie); with at most one keyframe the array is emptied.
void con_delete_keyframe();

// Empties the line, the history, the scroll and the chat time (start-up and
// tests).
void con_reset_line();
