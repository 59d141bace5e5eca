// The program's one log file and the platform options from the environment.
//
// The first call of log_printf chooses the file: "TOVA_LOGFILE" from the
// environment, else a first call whose format is the directive
// "TOVA_LOGFILE=<name>" (">>name" appends, ">name" writes). Without either the
// log never gets a file and every entry is dropped. Every entry is stamped
// "[%d:%02d:%02d.%02d] " with the system uptime and flushed at once. Safe to
// call from several threads: entries never interleave.
#pragma once

// Formats like printf and writes one time-stamped entry; the caller supplies
// the line end. A NULL format closes the log for good. Returns the number of
// characters of the message written (0 when dropped).
int log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Passes a directive text such as "TOVA_LOGFILE=<home>/lastlog.txt" as if
// it were the format of log_printf, without ever treating it as a format:
// on the first call it chooses the file, later it is logged as plain text.
int log_directive(const char *text);

// Closes the log file if open and forgets it; later entries are dropped.
void log_close_file();

// Writes "Error: <text>\n" and remembers a copy of the text as the last error.
void log_error(const char *text);

// A copy of the text last given to log_error on any thread, "Unknown" before
// any. Valid on the calling thread until its next log_last_error call.
const char *log_last_error();

// Per program: the debug level, 0 off, 1 "--debug", 2 "--super-debug"; above
// 0 the game reports files it cannot open and similar details.
extern int g_debug_level;

// Options from "TOVA_OPTIONS", items of the form "[name:value]", fetched once.
// "yes]"/"on]" give 1, "no]"/"off]" give 0; anything else logs
// "unrecognized setting for <name>" and returns the default. Missing: default.
int option_bool(const char *name, int default_value);
// The decimal value after "[name:" read like strtol; no digits logs the
// unrecognized-setting line and returns the default.
int option_int(const char *name, int default_value);

// The entry stamp "[h:mm:ss.hh] " for a time of sec seconds and usec
// microseconds; hours are not wrapped at 24. Writes at most 32 bytes.
void log_format_stamp(int sec, int usec, char out[32]);

// Test hook: forgets the started flag, the open file and the cached options
// text, so that the next call chooses again. Never called by the game.
void log_reset_for_test();
