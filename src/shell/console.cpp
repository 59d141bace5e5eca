/*
 * Turns key presses on the console page into an edited line, and runs that line as chat or as a
 * command. A press enters at con_handle_key, which either scrolls, walks the history, edits the
 * field or hands the line to con_execute_line by way of con_enter. The result of that call decides
 * what happens to the text: nonzero moves it into the history and empties the field, zero leaves
 * it for the player to correct. Field, history, position and scroll are globals that the page
 * drawing reads too.
 */
#include "shell/console.h"

#include "race/mp_client.h"
#include "shell/console_internal.h"
#include "shell/controls.h"
#include "shell/loop.h"
#include "util/util.h"

#include <algorithm>
#include <cstring>

// One byte above the field's limit, for the terminator. That makes 120 bytes, the size of a
// history entry, so a full line is copied to and fro uncut.
static char s_field_text[CON_FIELD_MAX + 1];
UiTextField g_console_field = {"> ", CON_FIELD_MAX, s_field_text, 0, 1, {}};
char g_console_history[CON_HISTORY][CON_HISTORY_BYTES];
int g_console_history_count = 1;
int g_console_history_pos;
int g_console_scroll;
// Far enough back that the first line of a run is never taken for spam.
static constexpr double CON_NO_CHAT_YET = -1.0e9;
double g_last_chat_time = CON_NO_CHAT_YET;
void (*g_console_text_input)(UiTextField *field, int code);

// The console's commands in the order they are tried.
struct ConCommand {
    const char *name;
    int prefix;  // 0: the whole rest of the line; 1: its beginning
    int (*run)(const char *args);
};

// The first match wins, so a prefix command whose name begins another command's name has to stand
// after it. Two words share the delete body.
static const ConCommand s_commands[] = {
    {"savetrackinfo", 0, con_cmd_save_track_info},
    {"renderstats", 0, con_cmd_render_stats},
    {"togglespy", 0, con_cmd_toggle_spy},
    {"bbopt", 1, con_cmd_billboard_window},
    {"pipe", 1, con_cmd_pipe},
    {"namedemo", 1, con_cmd_name_demo},
    {"camangle", 1, con_cmd_camera_angle},
    {"fov", 1, con_cmd_fov},
    {"fpshist", 1, con_cmd_frame_histogram},
    {"forcereload", 0, con_cmd_force_reload},
    {"readsetup", 1, con_cmd_read_setup},
    {"writesetup", 1, con_cmd_write_setup},
    {"addkey", 0, con_cmd_add_key},
    {"deletekey", 0, con_cmd_delete_key},
    {"rmkey", 0, con_cmd_delete_key},
    {"clearkeys", 0, con_cmd_clear_keys},
    {"listkeys", 0, con_cmd_list_keys},
    {"togglekeycam", 0, con_cmd_toggle_keycam},
};

void con_reset_line()
{
    s_field_text[0] = '\0';
    g_console_field.text = s_field_text;
    g_console_field.cursor = 0;
    for (char *entry : g_console_history)
        entry[0] = '\0';
    g_console_history_count = 1;
    g_console_history_pos = 0;
    g_console_scroll = 0;
    g_last_chat_time = CON_NO_CHAT_YET;
}

// The time is stored before the send is tried, so a line that fails for want of a connection also
// starts the waiting time and still counts as used. The limit itself is refused: after a line at
// 10.0 s, one at 12.0 s is turned down and one at 12.1 s goes.
static int con_chat(const char *line)
{
    if (g_game_clock <= g_last_chat_time + CON_CHAT_INTERVAL) {
        con_printf("No one likes a spammer\n");
        return 0;
    }
    g_last_chat_time = g_game_clock;
    if (g_mp_socket < 0 || !mp_send_chat(line))
        con_printf("Not connected to server\n");
    return 1;
}

int con_execute_line(const char *line)
{
    if (!line)
        line = "";
    if (line[0] != '/' && line[0] != '\\')
        return con_chat(line);
    const char *rest = line + 1;
    for (const ConCommand &c : s_commands) {
        const size_t n = strlen(c.name);
        // An exact match leaves rest + n at the terminator, which is how exact commands get empty
        // arguments. "/addkey " with a trailing space matches nothing and stays in the field.
        if (c.prefix ? strncmp(rest, c.name, n) == 0 : strcmp(rest, c.name) == 0)
            return c.run(rest + n);
    }
    return 0;
}

static bool con_key_is(int key, int code)
{
    // Code 0 stands for a key that has no code, so it must not match an event with code 0.
    return key != 0 && key == code;
}

static void con_copy_entry(char *entry, const char *text)
{
    snprintf(entry, CON_HISTORY_BYTES, "%s", text ? text : "");
}

// The same keys as the toolkit's text input, for a program without it.
static void con_edit_field(UiTextField *field, int code)
{
    char *text = field->text;
    const int len = (int)strnlen(text, (size_t)field->max_length);
    text[len] = '\0';
    field->cursor = std::clamp(field->cursor, 0, len);
    if (con_key_is(g_key_left, code)) {
        field->cursor = std::max(field->cursor - 1, 0);
    } else if (con_key_is(g_key_right, code)) {
        field->cursor = std::min(field->cursor + 1, len);
    } else if (code == 8) {
        if (field->cursor > 0) {
            field->cursor--;
            // The count takes in the terminator, so the text stays closed after the tail moves
            // down.
            memmove(text + field->cursor, text + field->cursor + 1, (size_t)(len - field->cursor));
        }
    } else if (code == 127) {
        if (field->cursor < len)
            memmove(text + field->cursor, text + field->cursor + 1, (size_t)(len - field->cursor));
    } else if (code >= 32 && code <= 126 && len < field->max_length) {
        // The tail moves up together with its terminator: inserting at 2 in "abd" moves two bytes,
        // "d" and the zero.
        memmove(text + field->cursor + 1, text + field->cursor, (size_t)(len - field->cursor + 1));
        text[field->cursor++] = (char)code;
    }
}

// Up (+1) or Down (-1): the edited text is kept in its entry, the field
// shows the next entry with the cursor at its end.
static void con_walk_history(int direction)
{
    UiTextField *f = &g_console_field;
    // Saving comes before the position changes, so edits made to a recalled entry stay in that
    // entry too.
    con_copy_entry(g_console_history[g_console_history_pos], f->text);
    g_console_history_pos = std::clamp(g_console_history_pos + direction, 0, g_console_history_count - 1);
    ui_set_text(f, g_console_history[g_console_history_pos]);
    f->cursor = (int)strlen(f->text);
}

// Works on a copy of the field, which is then put in entry 0 whichever entry was shown; an
// unfinished line kept there is replaced.
static void con_enter()
{
    char line[CON_HISTORY_BYTES];
    con_copy_entry(line, g_console_field.text);
    if (!con_execute_line(line))
        return;
    con_copy_entry(g_console_history[0], line);
    g_console_history_count = std::min(g_console_history_count + 1, CON_HISTORY);
    // Runs from the oldest entry down, so that each is copied before it is overwritten. With 100
    // entries in use the last one drops out.
    for (int k = g_console_history_count - 1; k >= 1; k--)
        memcpy(g_console_history[k], g_console_history[k - 1], CON_HISTORY_BYTES);
    g_console_history[0][0] = '\0';
    g_console_history_pos = 0;
    g_console_field.text[0] = '\0';
    g_console_field.cursor = 0;
}

void con_handle_key(int code, int pressed)
{
    if (!pressed)
        return;
    if (con_key_is(g_key_enter, code) || con_key_is(g_key_keypad_enter, code))
        con_enter();
    else if (con_key_is(g_key_up, code))
        con_walk_history(+1);
    else if (con_key_is(g_key_down, code))
        con_walk_history(-1);
    else if (con_key_is(g_key_page_up, code))
        g_console_scroll = std::min(g_console_scroll + 1, CON_SCROLL_MAX);
    else if (con_key_is(g_key_page_down, code))
        g_console_scroll = std::max(g_console_scroll - 1, 0);
    else if (g_console_text_input)
        g_console_text_input(&g_console_field, code);
    else
        con_edit_field(&g_console_field, code);
}
