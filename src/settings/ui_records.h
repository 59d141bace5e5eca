// The setting records that are at once a value, a menu widget and a settings
// file entry: choices, sliders and text fields. The widget code (drawing,
// keys) works on these same records; this header holds only the records and
// the helpers that set them from text.
#pragma once

// Where a widget was last drawn: window pixels, x right, y down, (x0, y0)
// the top-left corner. All four -1 means hidden (never holds the mouse).
struct UiRect {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};

// One of a list of option texts; stored in files as the chosen text.
struct UiChoice {
    const char *label;
    const char *const *options;  // not owned
    int option_count;
    int index;  // 0..option_count-1
    UiRect rect;
};

// A number with step and bounds; stored in files with "%f".
struct UiSlider {
    const char *label;
    double value;
    double step;
    double minimum, maximum;
    UiRect rect;
    int bar_x0 = 0, bar_x1 = 0;  // pixel extent of the bar, written when drawn
};

// A text of at most max_length bytes in a buffer of max_length + 1.
struct UiTextField {
    const char *label;
    int max_length;
    char *text;  // not owned
    int cursor;
    int insert_mode;  // 0 overwrites
    UiRect rect;
};

// Sets the index of the option equal to text exactly: 1; 0 and no change when
// none is.
int ui_set_choice_by_name(UiChoice *choice, const char *text);

// Reads a number ("%f") from the start of text and stores it clamped to the
// bounds: 1; 0 and no change when the text holds no number or a non-finite one.
int ui_set_slider_from_text(UiSlider *slider, const char *text);

// Copies at most max_length bytes of text and terminates; the cursor is kept
// inside the new text.
void ui_set_text(UiTextField *field, const char *text);

// The chosen option's text, "" when the index is outside the options.
const char *ui_choice_text(const UiChoice *choice);
