// The menu framework: page dispatch, navigation and hover, the backdrop, the
// list picker, the main menu, the console page's drawing and the quit
// screen. The race pages are in menu_race.cpp, the bike setup pages in
// menu_setup.cpp, the controls page in menu_controls.cpp, the graphics pages
// in menu_graphics.cpp and the multiplayer page in menu_multiplayer.cpp.
#include "ui/menu.h"

#include "gfx/render.h"
#include "gfx/text.h"
#include "platform/input.h"
#include "platform/time.h"
#include "race/demo.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "sim/bike.h"
#include "track/discover.h"
#include "ui/menu_internal.h"
#include "ui/ui.h"
#include "util/util.h"

#include <GL/gl.h>

#include <algorithm>

// Runs the menu: draws the current page, moves the cursor and passes key codes to the page on
// show. g_menu_page selects the page in three switches, for drawing, keys and the hover list, so a
// new page needs a place in each. Pages share g_menu_cursor, and a mouse hit is stored there as an
// index into the page's hover list, so list order and cursor order must agree. menu_install_hooks
// has to run before the main menu and picker can react to the pointer, because it fills their
// lists.
int g_menu_page = MENU_CLOSED;
int g_menu_cursor;
// While this is non-zero, menu_handle_key drops every code.
int g_menu_page_changed;
int g_rotate_lineup;
// Callbacks may be set before menu_install_hooks; it puts defaults only into some of those still
// empty.
MenuHooks g_menu_hooks;

// ---- picker state -------------------------------------------------------------------

static UiChoice *s_picker_target;
static const char *s_picker_title;
static void (*s_picker_callback)(int index);
static int s_picker_return_page;
static int s_picker_page;
// Covers just the page of options on show; picker_fill points the labels at the target's own
// strings.
static UiButton s_picker_entries[MENU_PICKER_ROWS];
static UiButton s_picker_cancel{"Cancel", {}}, s_picker_prev{"Prev Page", {}},
    s_picker_next{"Next Page", {}};
// Besides the rows there are Cancel, Prev, Next and a closing null, hence the 4.
static UiRect *s_picker_hover[MENU_PICKER_ROWS + 4];

// ---- main menu, quit and console ------------------------------------------------------

struct MainItem {
    UiButton button;
    int page;
};
// The position in this table is also the cursor value, for drawing, keys and hover.
static MainItem s_main_items[] = {
    {{"New Race", {}}, MENU_NEW_RACE},
    {{"Playback Race", {}}, MENU_PLAYBACK},
    {{"Points Series", {}}, MENU_SERIES_LIST},
    {{"Time Trial", {}}, MENU_TIME_TRIAL},
    {{"Multiplayer", {}}, MENU_MULTIPLAYER},
    {{"Bike Setup", {}}, MENU_BIKE_SETUP},
    {{"Graphics/Sound Setup", {}}, MENU_GRAPHICS},
    {{"Customize Controls", {}}, MENU_CONTROLS},
    {{"Quit", {}}, MENU_QUIT},
};
constexpr int MAIN_ITEMS = (int)(sizeof s_main_items / sizeof s_main_items[0]);
// One slot more than the items, for the null that ends the list.
static UiRect *s_main_hover[MAIN_ITEMS + 1];

static char s_console_buffer[128];
// Used only while no hook supplies a field of its own.
static UiTextField s_console_own_field{"> ", 127, s_console_buffer, 0, 1, {}};

// Far outside any real pointer position, so the first call of menu_hover_item counts as a move.
static int s_last_mouse_x = -100000, s_last_mouse_y = -100000;

// ---- shared helpers -----------------------------------------------------------------------

void menu_switch_page(int page)
{
    g_menu_page = page;
    g_menu_cursor = 0;
}

void menu_navigate(int code, int last)
{
    // A key variable of 0 means nothing is bound, and the test keeps a code of 0 from matching it.
    // The cursor stops at both ends instead of wrapping, and a negative last still gives row 0.
    if (g_key_down != 0 && code == g_key_down)
        g_menu_cursor++;
    else if (g_key_up != 0 && code == g_key_up)
        g_menu_cursor--;
    g_menu_cursor = std::clamp(g_menu_cursor, 0, std::max(last, 0));
}

int menu_is_down(int code) { return g_key_down != 0 && code == g_key_down; }
int menu_is_up(int code) { return g_key_up != 0 && code == g_key_up; }

// Skipping navigation over rows that are not shown: moves in the direction
// of travel past every row for which `shown` says 0, then clamps.
void menu_navigate_skipping(int code, int last, int (*shown)(int item))
{
    const int dir = menu_is_down(code) ? 1 : menu_is_up(code) ? -1 : 0;
    g_menu_cursor += dir;
    // May run off either end when the rest of the rows are hidden; the block below handles that.
    if (dir != 0)
        while (g_menu_cursor >= 0 && g_menu_cursor <= last && !shown(g_menu_cursor))
            g_menu_cursor += dir;
    if (g_menu_cursor > last || g_menu_cursor < 0) {
        // Past an end: back to the nearest shown row from that end.
        g_menu_cursor = std::clamp(g_menu_cursor, 0, last);
        // Walks back against the direction of travel. With last = 5, rows 4 and 5 hidden and the
        // cursor on 3, down runs to 6, is clamped to 5 and then steps back over 5 and 4 to 3.
        while (g_menu_cursor >= 0 && g_menu_cursor <= last && !shown(g_menu_cursor))
            g_menu_cursor -= dir != 0 ? dir : 1;
        // Matters when no row at all is shown: the walk then leaves the range, and the cursor must
        // still be a valid index.
        g_menu_cursor = std::clamp(g_menu_cursor, 0, last);
    }
}

// Draws the backdrop and title and fills l with the cursor and scale for the rows that follow. The
// transform stays open on return, so the calling page has to finish with ui_end_transform.
void menu_page_frame(const char *title, MenuLayout *l)
{
    static UiButton title_box;
    menu_draw_backdrop();
    ui_begin_menu(32, 0, -UI_BORDER - 1.0f, l->cursor, l->scale);
    title_box.label = title;
    ui_draw_label(&title_box, l->cursor, l->scale, UI_STANDARD_WIDTH, 0.0f, UI_LABEL.text, UI_LABEL.box);
    ui_advance_cursor(l->cursor, l->scale, 0, -2.0f);
}

void menu_draw_backdrop()
{
    const float W = g_view_half_width, H = g_view_half_height;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1.0f);
    ui_fill_rect_colour(UI_BACKDROP, -W, -H, W, H);
    // Makes the view 32 units high, since 2H divided by H / 16 is 32. The origin then moves to the
    // lower right corner and a quarter unit inwards, so the text keeps its relative size at every
    // view height.
    const float s = H / 16.0f;
    glTranslatef(W, -H, 0.0f);
    glScalef(s, s, s);
    glTranslatef(-0.25f, 0.25f, 0.0f);
    text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, "2012-03-14 snapshot");
    glPopMatrix();
}

// Rounds up, but never below 1: no entries give 1 page, MENU_PICKER_ROWS entries give 1, and one
// more gives 2. The minimum keeps pages - 1 from going negative where the picker clamps its page
// number.
int menu_page_count(int entries)
{
    return std::max((entries + MENU_PICKER_ROWS - 1) / MENU_PICKER_ROWS, 1);
}

// ---- list picker ---------------------------------------------------------------------------

static void picker_fill()
{
    for (int row = 0; row < MENU_PICKER_ROWS; row++) {
        // Counts over the whole option list, so row 3 on page 2 is option 2 * MENU_PICKER_ROWS +
        // 3.
        const int i = s_picker_page * MENU_PICKER_ROWS + row;
        const bool has = s_picker_target && s_picker_target->options && i < s_picker_target->option_count;
        s_picker_entries[row].label = has ? s_picker_target->options[i] : nullptr;
        // Otherwise the rect from a fuller page would remain, and the pointer could still hit a
        // row that is no longer there.
        if (!has)
            ui_hide_rect(&s_picker_entries[row].rect);
    }
}

// Must not be called while the picker itself is the current page: the return page would then be
// the picker, and Cancel would lead nowhere else. The callback may be null, in which case a pick
// just closes the picker.
void menu_open_picker(UiChoice *target, const char *title, void (*callback)(int index))
{
    s_picker_return_page = g_menu_page;
    s_picker_target = target;
    s_picker_title = title;
    s_picker_callback = callback;
    s_picker_page = 0;
    // Needs the target and page number set above, as it reads both.
    picker_fill();
    menu_switch_page(MENU_PICKER);
}

// Has the signature of a picker callback, so it can be passed to menu_open_picker to store the
// pick. An index outside the options leaves the choice unchanged.
void menu_set_picked_choice(int index)
{
    if (s_picker_target && index >= 0 && index < s_picker_target->option_count)
        s_picker_target->index = index;
}

// Cursor values on this page: 0 is Cancel, 1 is Prev, 2 to MENU_PICKER_ROWS + 1 are the entries
// and MENU_PICKER_ROWS + 2 is Next. The three buttons are shown at all times; an entry only when
// it has a label.
static int picker_row_shown(int item)
{
    if (item < 2 || item > MENU_PICKER_ROWS + 1)
        return 1;
    return s_picker_entries[item - 2].label != nullptr;
}

static void menu_draw_list_picker()
{
    MenuLayout l;
    menu_page_frame(s_picker_title, &l);
    ui_draw_button(&s_picker_cancel, g_menu_cursor == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 0.33f, -2.0f);
    ui_draw_button(&s_picker_prev, g_menu_cursor == 1, l.cursor, l.scale, UI_WIDE_ROW, 0.0f);
    for (int row = 0; row < MENU_PICKER_ROWS; row++) {
        // Advances for empty rows as well, so the Next button keeps its place on a page that is
        // only partly filled.
        ui_advance_cursor(l.cursor, l.scale, 0, -1.25f);
        UiButton *e = &s_picker_entries[row];
        if (!e->label) {
            ui_hide_rect(&e->rect);
            continue;
        }
        ui_draw_toggle(e, g_menu_cursor == row + 2, l.cursor, l.scale, UI_WIDE_ROW, 0.0f, row % 2 == 1);
    }
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_button(&s_picker_next, g_menu_cursor == MENU_PICKER_ROWS + 2, l.cursor, l.scale, UI_WIDE_ROW, 0.0f);
    ui_end_transform();
}

static void menu_handle_list_picker(int code)
{
    const int last = MENU_PICKER_ROWS + 2;
    menu_navigate_skipping(code, last, picker_row_shown);
    const int count = s_picker_target ? std::max(s_picker_target->option_count, 0) : 0;
    const int pages = menu_page_count(count);
    const int c = g_menu_cursor;
    if (c == 0) {
        if (ui_is_button_pressed(&s_picker_cancel, code))
            menu_switch_page(s_picker_return_page);
    } else if (c == 1 || c == last) {
        UiButton *b = c == 1 ? &s_picker_prev : &s_picker_next;
        if (ui_is_button_pressed(b, code)) {
            // Prev on the first page and Next on the last one stay where they are.
            s_picker_page = std::clamp(s_picker_page + (c == 1 ? -1 : 1), 0, pages - 1);
            // The labels still belong to the old page until this call.
            picker_fill();
        }
    } else {
        UiButton *e = &s_picker_entries[c - 2];
        // The cursor can rest on a row that has no option, and a press there must do nothing.
        if (e->label && ui_is_button_pressed(e, code)) {
            const int index = s_picker_page * MENU_PICKER_ROWS + c - 2;
            // Goes back before the callback runs, so a callback that opens another page or picker
            // is not overridden by this switch.
            menu_switch_page(s_picker_return_page);
            if (s_picker_callback)
                s_picker_callback(index);
        }
    }
}

// ---- main menu -------------------------------------------------------------------------------

static void menu_draw_main()
{
    menu_draw_backdrop();
    float cursor[2], scale[2];
    ui_begin_menu(32, 0, -4.5f, cursor, scale);
    for (int i = 0; i < MAIN_ITEMS; i++) {
        if (i > 0)
            ui_advance_cursor(cursor, scale, 0, -UI_LINE_STEP);
        ui_draw_button(&s_main_items[i].button, g_menu_cursor == i, cursor, scale, UI_STANDARD_WIDTH, 0.0f);
    }
    ui_end_transform();
    // The notice is fully opaque until the clock reaches 9, then fades to nothing at 10; at 9.25
    // the alpha is 0.75.
    const float a = (float)std::clamp(10.0 - g_game_clock, 0.0, 1.0);
    if (a <= 0)
        return;
    ui_begin_hud(40);
    glTranslatef(0, -37.0f, 0);
    // The right edge in HUD units, following the view's shape: with a width 1.6 times the height
    // it is 64, and the text is centred between 0 and 64.
    const float right = 40.0f * g_view_half_width / g_view_half_height;
    text_draw_centered(1, 1, 1, a, 0, right, "Although this software depicts real objects and places, it is not");
    glTranslatef(0, -1.0f, 0);
    text_draw_centered(1, 1, 1, a, 0, right, "endorsed by or affiliated with any of the subjects depicted.");
    ui_end_transform();
}

static void menu_handle_main(int code)
{
    // Has to come first: it clamps the cursor, which is then used as an index into s_main_items.
    menu_navigate(code, MAIN_ITEMS - 1);
    MainItem &item = s_main_items[g_menu_cursor];
    if (!ui_is_button_pressed(&item.button, code))
        return;
    menu_switch_page(item.page);
    // Blocks further codes for now; otherwise the next code of the same press or click could
    // already count as "any key" on the quit screen.
    if (item.page == MENU_QUIT)
        g_menu_page_changed = 1;
}

// ---- console page --------------------------------------------------------------------------------

static UiTextField *console_field()
{
    return g_menu_hooks.console_field ? g_menu_hooks.console_field : &s_console_own_field;
}

// Maps a screen row to a slot in the ring of console lines. Row 49 without scrolling gives next -
// 1, row 0 gives next - 50, and a scroll of 3 moves both back by 3.
int menu_console_row(int next, int row, int scroll)
{
    const int i = next + row - scroll - 50;
    // In C++ the remainder of a negative number is negative or zero, so CON_LINES is added and the
    // remainder taken again: -1 ends up as CON_LINES - 1.
    return ((i % CON_LINES) + CON_LINES) % CON_LINES;
}

static void menu_draw_console()
{
    const float W = g_view_half_width, H = g_view_half_height;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1.0f);
    ui_fill_rect(0, 0, 0, 0.75f, -W, -H, W, H);
    glPopMatrix();
    float cursor[2], scale[2];
    ui_begin_menu(53, 0.67f, -1.0f, cursor, scale);
    // A missing or negative scroll counts as 0, the newest lines.
    const int scroll = g_menu_hooks.console_scroll ? std::max(*g_menu_hooks.console_scroll, 0) : 0;
    for (int row = 0; row < 50; row++) {
        glPushMatrix();
        glTranslatef(0, -(float)row, 0);
        // While scrolled back, the bottom row gives up its text for a marker that newer lines lie
        // below.
        if (row == 49 && scroll > 0) {
            text_draw_centered_shadowed(0.75f, 0.75f, 0.75f, 1, 0, 42.0f, "^    ^    ^    ^    ^");
        } else {
            const char *line = g_console_lines[menu_console_row(g_console_next, row, scroll)];
            // The copy has one byte more than a line, so the text is terminated even when it fills
            // all CON_LINE_BYTES.
            char copy[CON_LINE_BYTES + 1];
            std::copy(line, line + CON_LINE_BYTES, copy);
            copy[CON_LINE_BYTES] = '\0';
            text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, copy);
        }
        glPopMatrix();
    }
    ui_advance_cursor(cursor, scale, 0, -50.5f);
    ui_draw_text_field(console_field(), g_menu_cursor == 0, cursor, scale, 70.666664f, 1.0f, 0.009481132f);
    ui_end_transform();
}

static void menu_handle_console(int code)
{
    // A hook takes over completely; the text field then gets no code from here.
    if (g_menu_hooks.console_handle_key)
        g_menu_hooks.console_handle_key(code);
    else
        ui_handle_text_input(console_field(), code);
}

// ---- quit screen ---------------------------------------------------------------------------------

static void menu_draw_quit()
{
    menu_draw_backdrop();
    float cursor[2], scale[2];
    ui_begin_menu(25, 16.666666f, -10.0f, cursor, scale);
    const char *lines[] = {"Vantaro", nullptr, "Made by the Vantaro developers.",
                           "Tracks, bikes and sounds are generated by the game itself.", nullptr,
                           "Press any key to exit or ESC to keep playing"};
    // Added before each entry, null ones included, so a null line serves as a gap. The four texts
    // after the nulls are taken out land at 0, 1.5, 2.5 and 4. Both arrays need the same six
    // entries.
    const float dy[] = {0, 1.5f, 0, 1.0f, 1.5f, 0};
    float y = 0;
    for (int i = 0; i < 6; i++) {
        y += dy[i];
        if (!lines[i])
            continue;
        glPushMatrix();
        glTranslatef(0, -y, 0);
        text_draw_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, lines[i]);
        glPopMatrix();
    }
    ui_end_transform();
}

// ---- dispatch --------------------------------------------------------------------------------------

void menu_draw_page()
{
    switch (g_menu_page) {
    case MENU_MAIN: menu_draw_main(); break;
    case MENU_NEW_RACE: menu_draw_new_race(); break;
    case MENU_PICKER: menu_draw_list_picker(); break;
    case MENU_PLAYBACK: menu_draw_playback(); break;
    case MENU_SERIES_LIST: menu_draw_series_list(); break;
    case MENU_SERIES_EVENT: menu_draw_series_event(); break;
    case MENU_TIME_TRIAL: menu_draw_time_trial(); break;
    case MENU_BIKE_SETUP: menu_draw_bike_setup(); break;
    case MENU_SUSPENSION: menu_draw_suspension(); break;
    case MENU_ADVANCED_STABILITY: menu_draw_advanced_stability(); break;
    case MENU_CONTROLS: menu_draw_controls(); break;
    case MENU_GRAPHICS: menu_draw_graphics(); break;
    case MENU_ADVANCED_GRAPHICS: menu_draw_advanced_graphics(); break;
    case MENU_MULTIPLAYER: menu_draw_multiplayer(); break;
    case MENU_CONSOLE: menu_draw_console(); break;
    case MENU_QUIT: menu_draw_quit(); break;
    default:
        // Pages built elsewhere show at least the backdrop while absent.
        if (g_menu_page >= 0)
            menu_draw_backdrop();
        break;
    }
}

static UiRect *const *menu_hover_list();

// The item under the pointer, or -1; nothing while a binding is captured.
static int item_under_mouse()
{
    if (g_binding_capture)
        return -1;
    return ui_find_widget_under_mouse(menu_hover_list());
}

void menu_handle_key(int code)
{
    // Drops the code instead of keeping it for later.
    if (g_menu_page_changed)
        return;
    // A click acts on what is under the pointer even when the pointer has
    // not moved since the page opened under it (hover only follows moves).
    if (code != UI_CODE_DRAG && g_key_mouse_left != 0 && code == g_key_mouse_left) {
        const int item = item_under_mouse();
        // The cursor is set before the page sees the code, so the handler acts on the clicked row.
        // A click beside all items leaves the cursor, and the page still gets the code.
        if (item >= 0)
            g_menu_cursor = item;
    }
    switch (g_menu_page) {
    case MENU_MAIN: menu_handle_main(code); break;
    case MENU_NEW_RACE: menu_handle_new_race(code); break;
    case MENU_PICKER: menu_handle_list_picker(code); break;
    case MENU_PLAYBACK: menu_handle_playback(code); break;
    case MENU_SERIES_LIST: menu_handle_series_list(code); break;
    case MENU_SERIES_EVENT: menu_handle_series_event(code); break;
    case MENU_TIME_TRIAL: menu_handle_time_trial(code); break;
    case MENU_BIKE_SETUP: menu_handle_bike_setup(code); break;
    case MENU_SUSPENSION: menu_handle_suspension(code); break;
    case MENU_ADVANCED_STABILITY: menu_handle_advanced_stability(code); break;
    case MENU_CONTROLS: menu_handle_controls(code); break;
    case MENU_GRAPHICS: menu_handle_graphics(code); break;
    case MENU_ADVANCED_GRAPHICS: menu_handle_advanced_graphics(code); break;
    case MENU_MULTIPLAYER: menu_handle_multiplayer(code); break;
    case MENU_CONSOLE: menu_handle_console(code); break;
    case MENU_QUIT:
        // A drag of the mouse is not a key.
        if (code != UI_CODE_DRAG && g_menu_hooks.request_quit)
            g_menu_hooks.request_quit();
        break;
    default: break;
    }
}

static UiRect *const *menu_hover_list()
{
    // Gives the rects of the current page, or null for pages that have none here, such as the
    // console and the quit screen.
    switch (g_menu_page) {
    case MENU_MAIN: return s_main_hover;
    case MENU_PICKER: return s_picker_hover;
    case MENU_NEW_RACE:
    case MENU_PLAYBACK:
    case MENU_SERIES_LIST:
    case MENU_SERIES_EVENT:
    case MENU_TIME_TRIAL: return menu_race_hover_list(g_menu_page);
    case MENU_BIKE_SETUP:
    case MENU_SUSPENSION:
    case MENU_ADVANCED_STABILITY: return menu_setup_hover_list(g_menu_page);
    case MENU_CONTROLS: return menu_controls_hover_list();
    case MENU_GRAPHICS:
    case MENU_ADVANCED_GRAPHICS: return menu_graphics_hover_list(g_menu_page);
    case MENU_MULTIPLAYER: return menu_multiplayer_hover_list();
    default: return nullptr;
    }
}

void menu_hover_item()
{
    // Returns before the position is stored, so a pointer moved during a capture counts as moved
    // once the capture is over.
    if (g_binding_capture)
        return;
    // Without this test a resting pointer would pull the cursor back to its row after each press
    // of an arrow key.
    if (g_mouse_x == s_last_mouse_x && g_mouse_y == s_last_mouse_y)
        return;
    s_last_mouse_x = g_mouse_x;
    s_last_mouse_y = g_mouse_y;
    const int item = item_under_mouse();
    if (item >= 0)
        g_menu_cursor = item;
}

static void menu_set_demo_file(const char *name)
{
    // Pooled so that the name does not depend on the caller's buffer.
    g_demo_file_arg = name ? str_pool_intern(name) : nullptr;
}

static void menu_leave_online_play()
{
    // A negative socket means there is no connection to leave.
    if (g_mp_socket >= 0)
        mp_disconnect_now();
}

// The player's setup into the bike the race start gives the local rider.
static void menu_apply_local_setup(Bike *bike)
{
    if (!bike)
        return;
    BikeSetup setup;
    cfg_bike_setup(&setup);
    bike_apply_setup(bike, &setup, g_mp_no_arcade);
}

// The window's devices go away: a pending capture's watched axes go first.
static void menu_devices_closing(TovaWindow *)
{
    if (g_binding_capture || g_axis_watch_handles)
        menu_end_capture();
}

static const char *menu_chosen_track()
{
    const int i = g_track_choice.index;
    // Null when the choice does not match a track, for instance because the track list is empty.
    return i >= 0 && i < g_track_count ? g_track_dirs[i] : nullptr;
}

void menu_install_hooks()
{
    // Order matters: entry i has to be the rect of cursor value i, as the index of a hit becomes
    // the cursor.
    for (int i = 0; i < MAIN_ITEMS; i++)
        s_main_hover[i] = &s_main_items[i].button.rect;
    s_main_hover[MAIN_ITEMS] = nullptr;
    s_picker_hover[0] = &s_picker_cancel.rect;
    s_picker_hover[1] = &s_picker_prev.rect;
    // Shifted by 2 for Cancel and Prev, matching the c - 2 in the picker's key handler.
    for (int i = 0; i < MENU_PICKER_ROWS; i++)
        s_picker_hover[2 + i] = &s_picker_entries[i].rect;
    s_picker_hover[MENU_PICKER_ROWS + 2] = &s_picker_next.rect;
    s_picker_hover[MENU_PICKER_ROWS + 3] = nullptr;
    // Only empty hooks are filled, so a function installed earlier stays in force. The
    // chosen_track hook is the exception and is set every time.
    if (!g_menu_hooks.race_start)
        g_menu_hooks.race_start = race_start;
    if (!g_menu_hooks.set_demo_file)
        g_menu_hooks.set_demo_file = menu_set_demo_file;
    if (!g_menu_hooks.leave_online_play)
        g_menu_hooks.leave_online_play = menu_leave_online_play;
    g_race_hooks.chosen_track = menu_chosen_track;
    menu_race_init();
    menu_setup_init();
    menu_controls_init();
    menu_graphics_init();
    menu_multiplayer_init();
    if (!g_race_hooks.apply_local_setup)
        g_race_hooks.apply_local_setup = menu_apply_local_setup;
    g_input_devices_closing = menu_devices_closing;
}

// ---- for tests -------------------------------------------------------------------------------------

int menu_picker_page() { return s_picker_page; }
// No range check: row must lie within 0 .. MENU_PICKER_ROWS - 1, and i of the next function within
// the main items.
const UiButton *menu_picker_entry(int row) { return &s_picker_entries[row]; }
const UiButton *menu_main_button(int i) { return &s_main_items[i].button; }
