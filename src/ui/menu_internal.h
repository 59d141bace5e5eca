// What the menu's files share and its tests use: the page frame, the
// navigation helpers and the race pages' entry points.
#pragma once

#include "ui/menu.h"
#include "ui/ui.h"

// The layout cursor and pixel scale of the page being drawn.
struct MenuLayout {
    float cursor[2];
    float scale[2];
};

// The layout cursor moved to positions relative to the first item's line.
struct MenuPen {
    MenuLayout l;
    float x = 0, y = 0;
    void to(float nx, float ny)
    {
        ui_advance_cursor(l.cursor, l.scale, nx - x, ny - y);
        x = nx;
        y = ny;
    }
};

// Backdrop, the 4:3 transform of a common page, the title box, and the
// cursor moved to the first item (2 units below the title). Pair with
// ui_end_transform.
void menu_page_frame(const char *title, MenuLayout *layout);
// Up/down move the cursor by one within 0..last.
void menu_navigate(int code, int last);
// The same, moving on past items for which shown() is 0.
void menu_navigate_skipping(int code, int last, int (*shown)(int item));
int menu_is_down(int code);
int menu_is_up(int code);
// Pages of 20 entries for `entries` (at least 1, also for none).
int menu_page_count(int entries);
// Console ring entry shown on row 0..49 with `scroll` lines scrolled back.
int menu_console_row(int next, int row, int scroll);

void menu_race_init();
UiRect *const *menu_race_hover_list(int page);
void menu_draw_new_race();
void menu_handle_new_race(int code);
void menu_draw_time_trial();
void menu_handle_time_trial(int code);
void menu_draw_playback();
void menu_handle_playback(int code);
void menu_draw_series_list();
void menu_handle_series_list(int code);
void menu_draw_series_event();
void menu_handle_series_event(int code);

// ---- setup, controls, graphics and multiplayer pages ------------------------------

struct Bike;
struct BikeSetup;
struct KeyBinding;
struct TovaWindow;

// What the setup pages call on the viewed bike and what the graphics page
// calls on the window: the bike's own setters and win_request_mode by
// default (menu_setup_init), replaceable by tests.
struct MenuBikeOps {
    void (*apply_setup)(Bike *bike, const BikeSetup *setup, int no_arcade);
    void (*set_arcade)(Bike *bike, int value);
    void (*set_front_antilock)(Bike *bike, int value);
    void (*set_rear_antilock)(Bike *bike, int value);
    void (*set_stop_wheelies)(Bike *bike, int mode);
    void (*set_auto_shift)(Bike *bike, int value);
    void (*set_dab_when_stopped)(Bike *bike, int value);
    // The twelve stability setters in page order (Leveling ... Landing
    // Damping Factor); the roll limit angle in radians.
    void (*set_stability[12])(Bike *bike, float value);
};
extern MenuBikeOps g_menu_bike_ops;
extern int (*g_menu_request_mode)(TovaWindow *window, int width, int height, unsigned flags);

// The bike the setup pages push changes into: the viewed slot's bike when
// it is ridden at this machine; NULL for no slot (160), an empty slot, a
// robot, a remote or replayed rider.
Bike *menu_local_viewed_bike();

// The bike picker's callback: a new model rebuilds the Bike Graphics list
// and marks the description; the current model changes nothing.
void menu_set_picked_bike(int index);

void menu_setup_init();
UiRect *const *menu_setup_hover_list(int page);
void menu_draw_bike_setup();
void menu_handle_bike_setup(int code);
void menu_draw_suspension();
void menu_handle_suspension(int code);
void menu_draw_advanced_stability();
void menu_handle_advanced_stability(int code);
// The read-out after a page 8 slider (cursor 1..16) for the chosen model;
// "" when the slider has none or the model is unknown.
void menu_suspension_readout(int item, char *out, int size);

void menu_controls_init();
UiRect *const *menu_controls_hover_list();
void menu_draw_controls();
void menu_handle_controls(int code);
// Row i (0..19) of the page: the binding shown there.
KeyBinding *menu_controls_row(int row);
// What a row shows for the binding (the capture prompt, the key, the axis
// with its direction, "None").
void menu_binding_text(const KeyBinding *binding, char *out, int size);
void menu_draw_binding_row(KeyBinding *binding, int highlighted, const float cursor[2], const float scale[2],
                           float width, float align, float split);
// Starts the capture of the binding: the axes of the window that are
// centred are opened for watching (the rest are left out).
void menu_watch_axes(KeyBinding *binding);

void menu_graphics_init();
UiRect *const *menu_graphics_hover_list(int page);
void menu_draw_graphics();
void menu_handle_graphics(int code);
void menu_draw_advanced_graphics();
void menu_handle_advanced_graphics(int code);
// "Current Settings: ..." for the present values.
const char *menu_preset_text();
// Page 12's notes: 1 "Available", 0 "Not Available" for the terrain
// method (which 0) and the shader programs (1).
int menu_graphics_note_available(int which);
// The driver text shown for a string the driver may not give.
const char *menu_driver_text(const char *text);

void menu_multiplayer_init();
UiRect *const *menu_multiplayer_hover_list();
void menu_draw_multiplayer();
void menu_handle_multiplayer(int code);

// Test access.
int menu_picker_page();
const UiButton *menu_picker_entry(int row);
const UiButton *menu_main_button(int i);
int menu_demo_page();
int menu_series_page();
