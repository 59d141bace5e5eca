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

// Test access.
int menu_picker_page();
const UiButton *menu_picker_entry(int row);
const UiButton *menu_main_button(int i);
int menu_demo_page();
int menu_series_page();
