// The menus: immediate-mode pages drawn over the 3D view each frame and
// driven by the key events the frame loop passes on. One page number says
// which page is shown (-1 closed), one cursor which item is highlighted; keys
// and clicks act on the highlighted item only, and the hover moves the
// cursor to the item under the mouse. This module holds the framework (page
// dispatch, navigation, hover lists, backdrop, list picker), the main menu,
// the console page's drawing, the quit screen, the race pages (New Race,
// Time Trial, Playback Race, Points Series and the series event page), the
// bike setup pages, the controls page, the graphics pages and the
// multiplayer page.
// Main thread only.
#pragma once

#include <cstdint>

struct AxisHandle;
struct KeyBinding;
struct UiChoice;
struct UiTextField;

// Page numbers (other modules test them).
enum MenuPage {
    MENU_CLOSED = -1,
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_PICKER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES_LIST = 4,
    MENU_SERIES_EVENT = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_ADVANCED_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_ADVANCED_GRAPHICS = 12,
    MENU_MULTIPLAYER = 13,
    MENU_CONSOLE = 16,
    MENU_QUIT = 18,
};

constexpr int MENU_PICKER_ROWS = 20;

// Per program: the current page (-1 closed), its highlighted item (0 first;
// reset at every page switch) and the page-switch guard: set by the event
// dispatch when an event finds a new page (and by "Quit"), cleared once per
// frame; while set every key is ignored.
extern int g_menu_page;
extern int g_menu_cursor;
extern int g_menu_page_changed;

// Per program: the Server history entry last copied into the field, -1
// none (Multiplayer page).
extern int g_server_history_pos;

// Per program: the lineup rotation of New Race ("--rotate-lineup").
extern int g_rotate_lineup;

// Per program: the binding the Customize Controls page waits on for a key or
// an axis (NULL when none; no hover meanwhile) and the axes watched
// meanwhile (NULL-terminated names and a parallel array of open handles, from
// malloc, owned here once set). The frame loop's input dispatch completes
// the capture.
extern KeyBinding *g_binding_capture;
extern const char *const *g_axis_watch_names;
extern AxisHandle **g_axis_watch_handles;
// Ends a pending capture: closes the watched handles, frees the array and
// forgets the binding.
void menu_end_capture();

// What the pages call in modules that may be missing or that stand above
// the menus; every entry may be NULL. Filled by menu_install_hooks and by the
// shell at start-up, replaceable by tests.
struct MenuHooks {
    // Starts a race (the race module's race_start by default).
    int (*race_start)(const int32_t *kinds, int play_demo, int record, int32_t time_limit, int32_t laps,
                      int skill);
    // Names the demo the next race start plays ("@demos/....ktdemo"), NULL
    // to forget it. Without it the Playback page cannot play.
    void (*set_demo_file)(const char *name);
    // Leaves online play before a race start: the disconnect message, the
    // socket closed, the client reset. Without it the game is offline only.
    void (*leave_online_play)();
    // The console page's line and its keys (the console module's); without
    // them the page shows the ring and the menu edits its own line.
    void (*console_handle_key)(int code);
    UiTextField *console_field;
    int *console_scroll;  // lines scrolled back, NULL = 0
    // Asks the program to shut down (the quit page); without it the quit
    // page does nothing.
    void (*request_quit)();
};
extern MenuHooks g_menu_hooks;

// Start-up, after the tracks, demos and series were found: default hooks
// (race_start), the race's track and series hooks, the demo and series page
// labels.
void menu_install_hooks();
// The first page of the demo list labels (after demo discovery).
void menu_fill_demo_page(int page);

// Draws the current page (nothing when closed); after the HUD, inside the
// frame bracket.
void menu_draw_page();
// One pressed key (event codes) or the drag code 16; ignored while the
// page-switch guard is set.
void menu_handle_key(int code);
// Once per frame while the left button is up: the item under a moved mouse
// becomes the cursor.
void menu_hover_item();
// The darkened backdrop over the whole view with the build text.
void menu_draw_backdrop();
// Switches to the list picker over the options of `target`; the callback
// gets the picked option index after the picker returned to this page.
void menu_open_picker(UiChoice *target, const char *title, void (*callback)(int index));
// The usual picker callback: the index becomes the target's option.
void menu_set_picked_choice(int index);
// Sets page and cursor 0.
void menu_switch_page(int page);

// ---- race pages (also for tests) ----------------------------------------------------

// The New Race start: slot kinds from the gates, race_start, then the
// lineup rotated by g_rotate_lineup (normalised to 0..159) into the gates.
void menu_start_new_race();
// Plays demo d (index into the demo list) as the Playback page does.
void menu_play_demo(int d);
// The gate-order table entry for the k-th rider placed in a series event of
// n riders; past the table the slots go on from 40.
int menu_series_gate(int n, int k);
// Starts the next event of series `index`: 1 when started, 0 when every
// event is completed (or no such series).
int menu_start_series_event(int index);
// The text of standings cell (entrant i: 0..N-1 series riders, N the
// player; round r) of series `index`, "" for a round not yet run.
int menu_standings_cell(int index, int entrant, int round, char *out, int size);
// Entrant order of the standings after the first `rounds` rounds: writes
// N + 1 entrant indices sorted by total (higher first), then the better
// round rank in the last round counted, then series order. Returns the
// number of rounds the series has.
int menu_standings_order(int index, int rounds, int *order, int *totals);
// Sort callback on two standing rows.
int menu_compare_standing_rows(const void *a, const void *b);
