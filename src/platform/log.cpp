/*
 * Writes time-stamped messages to an optional log file, keeps the last error text, and reads
 * settings from an environment string. The first message decides whether and where to log; from
 * then on entries go to that file, or nowhere when none was chosen. Public logging calls take one
 * shared lock and funnel into log_write_entry. The option readers scan a cached copy of
 * TOVA_OPTIONS and report unusable values through the log.
 */
#include "platform/log.h"

#include "platform/time.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

int g_debug_level;

// Recursive because functions holding it call each other: log_error calls log_printf, which may
// call log_close_file. A plain mutex would deadlock there.
static std::recursive_mutex s_log_mutex;
static FILE *s_log_file;
// Stays true after log_close_file, so later messages are dropped instead of reopening and
// truncating the file.
static bool s_log_started;
static std::string s_last_error;
static bool s_have_last_error;

static bool s_options_fetched;
static std::string s_options_text;

void log_format_stamp(int sec, int usec, char out[32])
{
    // Microseconds are cut to hundredths: 3725 s and 420000 us give "[1:02:05.42] ".
    snprintf(out, 32, "[%d:%02d:%02d.%02d] ", sec / 3600, (sec / 60) % 60, sec % 60, usec / 10000);
}

static void log_write_stamp(FILE *f)
{
    int32_t sec = 0, usec = 0;
    time_now(&sec, &usec);
    char stamp[32];
    log_format_stamp(sec, usec, stamp);
    fputs(stamp, f);
}

static int log_write_entry(const char *fmt, va_list args)
{
    if (!s_log_file)
        return 0;
    log_write_stamp(s_log_file);
    int n = vfprintf(s_log_file, fmt, args);
    // Flushed after each entry so that the messages already written survive a crash of the
    // program.
    fflush(s_log_file);
    return n < 0 ? 0 : n;
}

static int log_write_plain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static int log_write_plain(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = log_write_entry(fmt, args);
    va_end(args);
    return n;
}

// Chooses and opens the file on the first call; returns true when the call
// was the directive and must not be written as a message.
static bool log_start(const char *fmt)
{
    static const char directive[] = "TOVA_LOGFILE=";
    const size_t directive_len = sizeof directive - 1;
    bool is_directive = strncmp(fmt, directive, directive_len) == 0;

    const char *env = getenv("TOVA_LOGFILE");
    std::string name;
    bool have_name = false;
    // The environment wins over a directive in the program, yet the directive is still swallowed
    // rather than logged.
    if (env) {
        name = env;
        have_name = true;
    } else if (is_directive) {
        name = fmt + directive_len;
        have_name = true;
    }
    s_log_started = true;
    if (have_name) {
        const char *mode = "w";
        // ">>" has to be tested before ">", which it also starts with: ">>run.log" appends to
        // run.log, while ">run.log" and "run.log" overwrite it.
        if (name.compare(0, 2, ">>") == 0) {
            mode = "a";
            name.erase(0, 2);
        } else if (name.compare(0, 1, ">") == 0) {
            name.erase(0, 1);
        }
        // If this fails the file stays NULL and log_write_entry quietly returns 0 for each
        // message.
        s_log_file = fopen(name.c_str(), mode);
        log_write_plain("Logfile \"%s\" opened\n", name.c_str());
        log_write_plain("TOVA 0.31\n");
    }
    return is_directive;
}

int log_printf(const char *fmt, ...)
{
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    if (!fmt) {
        log_close_file();
        return 0;
    }
    if (!s_log_started && log_start(fmt))
        return 0;
    va_list args;
    va_start(args, fmt);
    int n = log_write_entry(fmt, args);
    va_end(args);
    return n;
}

int log_directive(const char *text)
{
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    if (!s_log_started && log_start(text))
        return 0;
    // Passed as an argument, not as the format, so a percent sign in the text is written
    // literally.
    return log_write_plain("%s", text);
}

void log_close_file()
{
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    if (s_log_file) {
        fclose(s_log_file);
        s_log_file = nullptr;
    }
}

void log_error(const char *text)
{
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    log_printf("Error: %s\n", text ? text : "(null)");
    s_last_error = text ? text : "(null)";
    s_have_last_error = true;
}

const char *log_last_error()
{
    // Each thread reads its own copy, taken under the lock, so another
    // thread's log_error can never free the text while it is being read.
    thread_local std::string copy;
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    // The returned pointer holds until the same thread calls this function again.
    copy = s_have_last_error ? s_last_error : std::string("Unknown");
    return copy.c_str();
}

// The text right after "[name:" in the options, or NULL when absent.
static const char *option_find(const char *name)
{
    if (!s_options_fetched) {
        const char *env = getenv("TOVA_OPTIONS");
        s_options_text = env ? env : "";
        s_options_fetched = true;
    }
    // The bracket and colon are part of the search, so "dinput" finds "[dinput:no]" but not
    // "[dinputsticksonly:no]".
    std::string key = "[";
    key.append(name, strnlen(name, 60));
    key += ":";
    size_t at = s_options_text.find(key);
    if (at == std::string::npos)
        return nullptr;
    return s_options_text.c_str() + at + key.size();
}

int option_bool(const char *name, int default_value)
{
    const char *value = option_find(name);
    if (!value)
        return default_value;
    // The closing bracket is compared too, so only the whole word counts; "Yes]" or "yesterday]"
    // is logged and gives the default.
    if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0)
        return 1;
    if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0)
        return 0;
    log_printf("unrecognized setting for %s\n", name);
    return default_value;
}

int option_int(const char *name, int default_value)
{
    const char *value = option_find(name);
    if (!value)
        return default_value;
    char *end = nullptr;
    long v = strtol(value, &end, 10);
    if (end == value) {
        log_printf("unrecognized setting for %s\n", name);
        return default_value;
    }
    // Matters where long is wider than int: 5000000000 becomes 2147483647 instead of wrapping in
    // the cast.
    if (v > 0x7fffffffL)
        v = 0x7fffffffL;
    if (v < -0x7fffffffL - 1)
        v = -0x7fffffffL - 1;
    return (int)v;
}

void log_reset_for_test()
{
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    log_close_file();
    // Lets the next message choose a log file afresh, just as clearing s_options_fetched makes the
    // next option lookup read the environment again.
    s_log_started = false;
    s_have_last_error = false;
    s_last_error.clear();
    s_options_fetched = false;
    s_options_text.clear();
}
