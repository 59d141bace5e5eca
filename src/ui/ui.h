// The widget toolkit of the menus, the HUD, the loading screen and the
// editor panel: immediate-mode drawing over the 3D view in units of one text
// line, a 4:3 virtual area fitted into any window, a cursor-style layout, and
// text boxes, labels, buttons, toggles, choices, sliders and text fields.
//
// Every widget draw first writes the widget's window-pixel rectangle into
// its record, then draws; the input functions test the mouse against those
// rectangles, so a widget not drawn this frame must be hidden (ui_hide_rect).
// Drawing happens at the current model-view origin (the line from y 0 to 1);
// ui_advance_cursor moves the origin and the cursor together. Main thread,
// GL context current for the drawing calls.
#pragma once

#include "settings/ui_records.h"

// An RGBA colour, components 0..1.
struct UiColour {
    float r, g, b, a;
};

// A button, a label or a toggle.
struct UiButton {
    const char *label;  // not owned; NULL draws nothing as text
    UiRect rect;
};

// ---- theme ---------------------------------------------------------------------------

constexpr float UI_BORDER = 0.125f;        // border thickness, units
constexpr float UI_STANDARD_WIDTH = 15.0f; // page titles and buttons
constexpr float UI_LINE_STEP = 1.375f;     // three borders plus one line
constexpr float UI_WIDE_ROW = 41.99667f;   // the 4:3 area's width minus 0.67
// The drag code the frame loop sends while the left button is held and the
// mouse moves.
constexpr int UI_CODE_DRAG = 16;
constexpr int UI_CODE_BACKSPACE = 8;
constexpr int UI_CODE_SPACE = 32;
constexpr int UI_CODE_DELETE = 127;

// Box and text colour of one role.
struct UiColourPair {
    UiColour box, text;
};
extern const UiColourPair UI_TOGGLE_ON, UI_TOGGLE_OFF, UI_BUTTON, UI_BUTTON_HIGHLIGHTED;
extern const UiColourPair UI_GREEN_NOTE, UI_GREEN_NOTE_STRONG, UI_LABEL, UI_AVAILABLE, UI_NOT_AVAILABLE;
extern const UiColour UI_BACKDROP;

// ---- input state (per program) ----------------------------------------------------------

// The pointer in window pixels, read from the cursor axes once per frame.
extern int g_mouse_x, g_mouse_y;
// The menu key codes, resolved by name after the window opened (0 = none:
// never matches).
extern int g_key_up, g_key_down, g_key_left, g_key_right, g_key_enter, g_key_keypad_enter;
extern int g_key_esc, g_key_pause, g_key_mouse_left, g_key_mouse_right, g_key_page_up, g_key_page_down;

// ---- transforms ---------------------------------------------------------------------------

// Where a menu transform puts things, without GL: the matrix origin on the
// plane at distance 1 and the unit scale, the layout cursor (units from the
// view's top-left corner) and the pixel scale (pixels per unit; y negative).
// half_w, half_h: the projection's half extents; width, height: the window.
struct UiMenuFrame {
    float origin[2];
    float unit_scale;
    float cursor[2];
    float scale[2];
};
UiMenuFrame ui_menu_frame(float lines, float x, float y, float half_w, float half_h, int width, int height);

// Pushes the matrix of a 4:3 area `lines` units high moved to (x, y) units
// inside it; returns the cursor and the pixel scale (for the viewport's
// window size). Turns the depth test off: what follows is drawn over the
// world whatever its depth buffer holds. Pair with ui_end_transform.
void ui_begin_menu(float lines, float x, float y, float cursor[2], float scale[2]);

// Pushes a matrix whose units divide the full view height into `lines` text
// lines, origin one unit below the top-left corner (y up), with no 4:3
// fitting. Turns the depth test off, as ui_begin_menu. Pair with
// ui_end_transform in the same frame.
void ui_begin_hud(float lines);

// Pops the matrix of the last begin call.
void ui_end_transform();

// Moves the matrix origin by (dx, dy) units and adds them to the cursor.
void ui_advance_cursor(float cursor[2], const float scale[2], float dx, float dy);

// The rectangle of a widget `width` units wide on the cursor's line.
UiRect ui_widget_rect(const float cursor[2], const float scale[2], float width);

// Per frame: the width of the panel the view keeps along its left edge (the
// editor's), as a fraction of the view height; 0 none. Text that overlays
// draw at the left edge starts right of it. Reset to 0 by the HUD's overlay,
// drawn last over every view.
extern float g_ui_panel_width;

// ---- drawing --------------------------------------------------------------------------------

// An alpha-blended untextured quad between two corners, in units. Turns the
// depth test off: toolkit drawing lies over the world.
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void ui_fill_rect_colour(const UiColour &c, float x0, float y0, float x1, float y1);
// A border of the theme thickness around the rectangle.
void ui_draw_frame(const UiColour &c, float x0, float y0, float x1, float y1);

// A box at least `width` wide (wider for a wider text) with a border that
// looks darker than its inside, and the text moved by align (0 left, 0.5
// centred, 1 right). text may be NULL.
void ui_draw_text_box(const char *text, const UiColour &text_colour, const UiColour &box_colour, float width,
                      float align);

void ui_draw_label(UiButton *button, const float cursor[2], const float scale[2], float width, float align,
                   const UiColour &text_colour, const UiColour &box_colour);
void ui_draw_button(UiButton *button, int highlighted, const float cursor[2], const float scale[2], float width,
                    float align);
void ui_draw_toggle(UiButton *button, int highlighted, const float cursor[2], const float scale[2], float width,
                    float align, int on);
// split: the fraction of the width taken by the label.
void ui_draw_choice(UiChoice *choice, int highlighted, const float cursor[2], const float scale[2], float width,
                    float align, float split);
void ui_draw_slider(UiSlider *slider, int highlighted, const float cursor[2], const float scale[2], float width,
                    float align, float split);
void ui_draw_text_field(UiTextField *field, int focused, const float cursor[2], const float scale[2],
                        float width, float align, float split);
// The opaque cursor block under character `position` of the field's text
// (a blank's width at the end); nothing beyond the text.
void ui_draw_text_cursor(const UiTextField *field, float r, float g, float b, int position);

// Marks the rectangle hidden.
void ui_hide_rect(UiRect *rect);

// ---- hit tests and input -----------------------------------------------------------------------

// 1 when the mouse lies strictly inside; a hidden rectangle never holds it.
int ui_is_mouse_in_rect(const UiRect *rect);
// Index of the first rectangle of the NULL-terminated list holding the
// mouse, else -1 (also for a NULL or empty list).
int ui_find_widget_under_mouse(UiRect *const *list);
// 1 for enter, keypad enter, typed space, or the left button inside the
// button's rectangle.
int ui_is_button_pressed(const UiButton *button, int code);
// Enter, keypad enter, space, right or a click inside: next option; left:
// previous; wraps. No change without options.
void ui_handle_choice_input(UiChoice *choice, int code);
// Left/right: one step; the left button or the drag code inside the
// rectangle and within 15 px of the bar: the value under the mouse snapped
// to whole steps. Clamped to the bounds. No change for a step <= 0 or a bar
// of no width.
void ui_handle_slider_input(UiSlider *slider, int code);
// Left/right move the cursor; 8 deletes before it, 127 at it; printable
// characters (32..126) go in by insert or overwrite mode, never past the
// maximum length.
void ui_handle_text_input(UiTextField *field, int code);
