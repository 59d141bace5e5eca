// The Customize Controls page: the twenty bindings with what each is bound
// to, and the binding capture it starts. The frame loop's input dispatch
// completes or cancels the capture and releases the watched axes.
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window.h"
#include "settings/cfg.h"
#include "ui/menu.h"
#include "ui/menu_internal.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

// Maps each cursor position to a key binding, draws the rows, and on Enter or a click starts
// waiting for a new key or axis. Cursor 0 is the back button and cursor n is row n - 1, a
// numbering shared by the hover list, the drawing and the key handler. Drawing refreshes each
// row's rectangle, which the click test then reads. The three globals here carry the capture:
// menu_watch_axes sets them, and menu_end_capture drops the handles and the binding.
KeyBinding *g_binding_capture;
const char *const *g_axis_watch_names;
AxisHandle **g_axis_watch_handles;

namespace {

UiButton s_back_main{"Back to Main Menu", {}};

// The rows in page order, as indices into g_bindings.
constexpr int s_row_bindings[CFG_BINDING_COUNT] = {
    BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT,        BIND_RIGHT,
    BIND_CLUTCH,   BIND_UPSHIFT,     BIND_DOWNSHIFT,  BIND_DAB,         BIND_BACK_UP,
    BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD, BIND_PAUSE, BIND_STEP,       BIND_REWIND,
    BIND_SKIP,     BIND_PREV_BIKE,   BIND_NEXT_BIKE,  BIND_CHAT,        BIND_SCREENSHOT,
};
// Indexed by cursor: the back button, the rows, then the null that ends the list, hence two extra
// slots.
UiRect *s_hover[CFG_BINDING_COUNT + 2];

// Closes and releases the watched handles (the binding stays captured).
void release_watched_axes()
{
    // The name list outlives the handles, so this test, not the names, stops a second call from
    // indexing a freed array.
    if (!g_axis_watch_handles)
        return;
    for (int i = 0; g_axis_watch_names && g_axis_watch_names[i]; i++)
        input_close_axis(g_axis_watch_handles[i]);
    free(g_axis_watch_handles);
    g_axis_watch_handles = nullptr;
}

}  // namespace

void menu_end_capture()
{
    release_watched_axes();
    g_binding_capture = nullptr;
    if (g_debug_level)
        log_printf("Done watching pots\n");
}

KeyBinding *menu_controls_row(int row)
{
    // Cursor 0 would arrive here as row -1 and yield null, so the key handler deals with the back
    // button first.
    if (row < 0 || row >= CFG_BINDING_COUNT)
        return nullptr;
    return &g_bindings[s_row_bindings[row]];
}

void menu_controls_init()
{
    s_hover[0] = &s_back_main.rect;
    for (int i = 0; i < CFG_BINDING_COUNT; i++)
        s_hover[1 + i] = &menu_controls_row(i)->rect;
    s_hover[CFG_BINDING_COUNT + 1] = nullptr;
}

UiRect *const *menu_controls_hover_list() { return s_hover; }

void menu_binding_text(const KeyBinding *b, char *out, int size)
{
    if (size < 1)
        return;
    // The capture test comes first so that a row being rebound shows the prompt instead of its old
    // key. A key name wins over an axis name.
    if (b == g_binding_capture)
        snprintf(out, (size_t)size, "%s", "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, (size_t)size, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, (size_t)size, "%.1000s %s", b->axis_name, b->hi >= 0 ? "(Positive)" : "(Negative)");
    else
        snprintf(out, (size_t)size, "%s", "None");
}

void menu_draw_binding_row(KeyBinding *binding, int highlighted, const float cursor[2], const float scale[2],
                           float width, float align, float split)
{
    binding->rect = ui_widget_rect(cursor, scale, width);
    ui_draw_text_box(binding->label, UI_LABEL.text, UI_LABEL.box, width * split - UI_BORDER, align);
    // The longest axis text fits: 1000 characters of name, a space and 10 for the direction make
    // 1011, plus the terminator.
    char text[1100];
    menu_binding_text(binding, text, sizeof text);
    const UiColourPair &c = highlighted ? UI_BUTTON_HIGHLIGHTED : UI_BUTTON;
    glPushMatrix();
    // With split 0.25 the value box starts one UI_BORDER past a quarter of the width and still
    // ends exactly at width, because the border is subtracted again below.
    glTranslatef(width * split + UI_BORDER, 0, 0);
    ui_draw_text_box(text, c.text, c.box, width * (1.0f - split) - UI_BORDER, align);
    glPopMatrix();
}

void menu_draw_controls()
{
    MenuLayout l;
    menu_page_frame("Customize Controls", &l);
    ui_draw_button(&s_back_main, g_menu_cursor == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 0, -1.875f);
    for (int i = 0; i < CFG_BINDING_COUNT; i++) {
        if (i > 0)
            ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
        menu_draw_binding_row(menu_controls_row(i), g_menu_cursor == 1 + i, l.cursor, l.scale, UI_WIDE_ROW, 0.0f,
                              0.25f);
    }
    ui_end_transform();
}

void menu_handle_controls(int code)
{
    menu_navigate(code, CFG_BINDING_COUNT);
    if (g_menu_cursor == 0) {
        if (ui_is_button_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
        return;
    }
    KeyBinding *b = menu_controls_row(g_menu_cursor - 1);
    // A key variable holding 0 counts as unset, so event code 0 cannot start a capture.
    const bool enter = (g_key_enter != 0 && code == g_key_enter) ||
                       (g_key_keypad_enter != 0 && code == g_key_keypad_enter);
    const bool click = g_key_mouse_left != 0 && code == g_key_mouse_left && ui_is_mouse_in_rect(&b->rect);
    if (enter || click)
        menu_watch_axes(b);
}

void menu_watch_axes(KeyBinding *binding)
{
    // Must run before the name list is replaced, since the old names give the number of old
    // handles.
    release_watched_axes();
    g_binding_capture = binding;
    g_axis_watch_names = g_window ? input_axis_names(g_window) : nullptr;
    if (g_debug_level > 0)
        log_printf("Watching pots\n");
    int count = 0;
    while (g_axis_watch_names && g_axis_watch_names[count])
        count++;
    if (count == 0) {
        g_axis_watch_handles = nullptr;
        return;
    }
    // Zeroed so that skipped or failed axes leave a null slot and the rest keep the index of their
    // name.
    g_axis_watch_handles = (AxisHandle **)calloc((size_t)count, sizeof(AxisHandle *));
    if (!g_axis_watch_handles)
        mem_out_of_memory_exit();
    for (int i = 0; i < count; i++) {
        const char *name = g_axis_watch_names[i];
        AxisHandle *h = input_open_axis(g_window, name);
        const int v = h ? input_read_axis(h) : 0;
        // An axis already far from centre is left out of the watch: a reading of 20000 exceeds
        // 0x4000 (16384) and is dropped, while exactly 16384 is kept.
        if (h && (v > 0x4000 || v < -0x4000)) {
            if (g_debug_level > 0)
                log_printf("\t%s Ignored (not centered)\n", name);
            input_close_axis(h);
            continue;
        }
        g_axis_watch_handles[i] = h;
        if (g_debug_level > 0)
            log_printf("\t%s %s\n", name, h ? "Ok" : "Failed");
    }
}
