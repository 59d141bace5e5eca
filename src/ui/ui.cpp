// The toolkit's transforms, widgets and widget input.
#include "ui/ui.h"

#include "gfx/render.h"
#include "gfx/text.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const UiColourPair UI_TOGGLE_ON{{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColourPair UI_TOGGLE_OFF{{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
// The resting colours of buttons, choice values, sliders and text fields; the highlighted pair
// below replaces them on the item that has the cursor.
const UiColourPair UI_BUTTON{{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColourPair UI_BUTTON_HIGHLIGHTED{{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const UiColourPair UI_GREEN_NOTE{{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColourPair UI_GREEN_NOTE_STRONG{{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}};
const UiColourPair UI_LABEL{{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
const UiColourPair UI_AVAILABLE{{0, 1, 0, 0.5f}, {0.9f, 0.9f, 0.9f, 1}};
const UiColourPair UI_NOT_AVAILABLE{{1, 0, 0, 0.5f}, {0, 0, 0, 1}};
const UiColour UI_BACKDROP{0.2f, 0.2f, 0.2f, 0.5f};

float g_ui_panel_width;
// In pixels with y growing downwards, the same space as the rectangles from ui_widget_rect.
int g_mouse_x, g_mouse_y;
// A code of 0 means that no key is assigned, and ui_key_is refuses to match it.
int g_key_up, g_key_down, g_key_left, g_key_right, g_key_enter, g_key_keypad_enter;
int g_key_esc, g_key_pause, g_key_mouse_left, g_key_mouse_right, g_key_page_up, g_key_page_down;

// ---- transforms ----------------------------------------------------------------------

UiMenuFrame ui_menu_frame(float h, float x, float y, float W, float H, int width, int height)
{
    // Two mappings come out together: origin and unit_scale place menu units in the view, cursor
    // and scale turn the same units into pixels for the mouse. The area is h units high and 4h/3
    // wide.
    UiMenuFrame f{};
    if (W / H > 4.0f / 3.0f) {
        // Wider than 4:3: the area takes the full height, centred.
        f.origin[0] = -4.0f * H / 3.0f;
        f.origin[1] = H;
        f.unit_scale = 2.0f * H / h;
        // The side margin in menu units. With W:H of 16:9 and h = 30 it is 6.67; at 1920 by 1080
        // the scale is 36, giving the 240 pixels left beside a 1440-pixel area.
        f.cursor[0] = x + (W - 4.0f * H / 3.0f) * h / (2.0f * H);
        f.cursor[1] = y;
        f.scale[0] = (float)height / h;
    } else {
        // 4:3 or taller: the full width, centred vertically.
        f.origin[0] = -W;
        f.origin[1] = 0.75f * W;
        f.unit_scale = 1.5f * W / h;
        f.cursor[0] = x;
        // The same for the top margin. With 5:4 and h = 30 it is 1 unit, or 32 pixels at 1280 by
        // 1024.
        f.cursor[1] = y - (H - 0.75f * W) * (4.0f * h / 3.0f) / (2.0f * W);
        f.scale[0] = (float)width * 3.0f / (4.0f * h);
    }
    // Menu y grows upwards and pixel y downwards, hence the sign.
    f.scale[1] = -f.scale[0];
    return f;
}

// Must be paired with ui_end_transform. The caller passes the returned cursor and scale on to the
// widgets, which need them for their rectangles.
void ui_begin_menu(float lines, float x, float y, float cursor[2], float scale[2])
{
    GLint vp[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, vp);
    UiMenuFrame f = ui_menu_frame(lines, x, y, g_view_half_width, g_view_half_height, vp[2], vp[3]);
    // The rider's own bike can lie nearer than the plane at distance 1.
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(f.origin[0], f.origin[1], -1.0f);
    glScalef(f.unit_scale, f.unit_scale, f.unit_scale);
    // The returned cursor already includes x and y, so the matrix has to move by them as well.
    glTranslatef(x, y, 0.0f);
    cursor[0] = f.cursor[0];
    cursor[1] = f.cursor[1];
    scale[0] = f.scale[0];
    scale[1] = f.scale[1];
}

void ui_begin_hud(float lines)
{
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glLoadIdentity();
    // The size of one text line in view units. With 20 lines and a half height of 1 it is 0.1, and
    // the first line covers 0.9 to 1.0, so y = 0 is the bottom of the top line.
    const float s = 2.0f * g_view_half_height / lines;
    glTranslatef(-g_view_half_width, g_view_half_height - s, -1.0f);
    glScalef(s, s, s);
}

// Restores the matrix alone; the depth test stays off.
void ui_end_transform()
{
    glPopMatrix();
}

// Moves the matrix and the cursor by the same amount. If one moved without the other, the
// clickable areas would drift away from the drawn widgets.
void ui_advance_cursor(float cursor[2], const float scale[2], float dx, float dy)
{
    (void)scale;
    glTranslatef(dx, dy, 0.0f);
    cursor[0] += dx;
    cursor[1] += dy;
}

// One line high. The vertical scale is negative, so the upper edge, cursor + 1, gives the smaller
// y. With scale 36 and -36, cursor (2, -3) and width 10, the result is x 72 to 432 and y 72 to
// 108.
UiRect ui_widget_rect(const float cursor[2], const float scale[2], float width)
{
    UiRect r;
    r.x0 = (int)(cursor[0] * scale[0]);
    r.y0 = (int)((cursor[1] + 1.0f) * scale[1]);
    r.x1 = (int)((cursor[0] + width) * scale[0]);
    r.y1 = (int)(cursor[1] * scale[1]);
    return r;
}

// ---- drawing -------------------------------------------------------------------------

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    // An overlay: drawn over the world whatever its depth (a backdrop is
    // drawn before any menu transform).
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    // Counter-clockwise whichever corners are given, so that the game's
    // face culling keeps it.
    const float left = std::min(x0, x1), right = std::max(x0, x1);
    const float bottom = std::min(y0, y1), top = std::max(y0, y1);
    glBegin(GL_QUADS);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glVertex2f(left, top);
    glEnd();
}

void ui_fill_rect_colour(const UiColour &c, float x0, float y0, float x1, float y1)
{
    ui_fill_rect(c.r, c.g, c.b, c.a, x0, y0, x1, y1);
}

// Four strips outside the given rectangle. The top and bottom ones include the corners and the
// sides stop short of them, so no spot is blended twice.
void ui_draw_frame(const UiColour &c, float x0, float y0, float x1, float y1)
{
    const float t = UI_BORDER;
    ui_fill_rect_colour(c, x0 - t, y1, x1 + t, y1 + t);
    ui_fill_rect_colour(c, x0 - t, y0 - t, x1 + t, y0);
    ui_fill_rect_colour(c, x0 - t, y0, x0, y1);
    ui_fill_rect_colour(c, x1, y0, x1 + t, y1);
}

void ui_draw_text_box(const char *text, const UiColour &tc, const UiColour &bc, float w, float align)
{
    const float t = UI_BORDER;
    const float tw = text ? text_width(text) : 0.0f;
    // Text wider than the requested width stretches the box.
    const float L = std::max(w, tw);
    // The fill below covers this frame again, so the border looks denser than the inside: an alpha
    // of 0.25 adds up to about 0.44 there.
    ui_draw_frame(bc, 0, 0, L, 1);
    ui_fill_rect_colour(bc, -t, -t, L + t, 1 + t);
    if (!text || !*text)
        return;
    glPushMatrix();
    // Shares out the spare width: 0 is left, 0.5 centred, 1 right. A text of 4 in a box of 10
    // starts at 3 when centred.
    glTranslatef((L - tw) * align, 0.0f, 0.0f);
    text_draw(tc.r, tc.g, tc.b, tc.a, text);
    glPopMatrix();
}

void ui_draw_label(UiButton *b, const float cursor[2], const float scale[2], float w, float align,
                   const UiColour &tc, const UiColour &bc)
{
    // Stored on drawing, so clicks are tested against the place where the button last appeared.
    b->rect = ui_widget_rect(cursor, scale, w);
    ui_draw_text_box(b->label, tc, bc, w, align);
}

void ui_draw_button(UiButton *b, int highlighted, const float cursor[2], const float scale[2], float w,
                    float align)
{
    const UiColourPair &c = highlighted ? UI_BUTTON_HIGHLIGHTED : UI_BUTTON;
    ui_draw_label(b, cursor, scale, w, align, c.text, c.box);
}

void ui_draw_toggle(UiButton *b, int highlighted, const float cursor[2], const float scale[2], float w,
                    float align, int on)
{
    // The highlight hides the on or off colour while the cursor is here.
    const UiColourPair &c = highlighted ? UI_BUTTON_HIGHLIGHTED : on ? UI_TOGGLE_ON : UI_TOGGLE_OFF;
    ui_draw_label(b, cursor, scale, w, align, c.text, c.box);
}

void ui_draw_choice(UiChoice *choice, int highlighted, const float cursor[2], const float scale[2], float w,
                    float align, float split)
{
    const float t = UI_BORDER;
    choice->rect = ui_widget_rect(cursor, scale, w);
    // The label box ends one border before the split and the value box starts one after it, so
    // their outer borders meet exactly there.
    ui_draw_text_box(choice->label, UI_LABEL.text, UI_LABEL.box, w * split - t, align);
    const UiColourPair &c = highlighted ? UI_BUTTON_HIGHLIGHTED : UI_BUTTON;
    glPushMatrix();
    glTranslatef(w * split + t, 0.0f, 0.0f);
    ui_draw_text_box(ui_choice_text(choice), c.text, c.box, w * (1.0f - split) - t, align);
    glPopMatrix();
}

void ui_draw_slider(UiSlider *s, int highlighted, const float cursor[2], const float scale[2], float w,
                    float align, float split)
{
    (void)align;
    const float t = UI_BORDER;
    char number[64];
    // Measures a number at least as wide as 1000.00, not the current value, so the number column
    // keeps its width while the slider moves.
    snprintf(number, sizeof number, "%.2f", std::max(s->maximum, 1000.0));
    const float nw = text_width(number);
    double span = s->maximum - s->minimum;
    double f = span > 0 ? (s->value - s->minimum) / span : 0.0;
    // Clamping alone would let a NaN through. A broken value or an empty range draws an empty bar.
    f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0);
    s->rect = ui_widget_rect(cursor, scale, w);
    const float L = w * split;
    ui_draw_text_box(s->label, UI_LABEL.text, UI_LABEL.box, L - nw - 3 * t, 0.0f);
    snprintf(number, sizeof number, "%.2f", s->value);
    glPushMatrix();
    glTranslatef(L - nw - t, 0.0f, 0.0f);
    ui_draw_text_box(number, UI_LABEL.text, UI_LABEL.box, nw, 1.0f);
    glPopMatrix();
    const float X = L + t;
    // Kept in pixels for ui_handle_slider_input, which turns the mouse position into a value. The
    // slider must have been drawn before it can be dragged.
    s->bar_x0 = (int)((cursor[0] + X) * scale[0]);
    s->bar_x1 = (int)((cursor[0] + w) * scale[0]);
    const UiColourPair &c = highlighted ? UI_BUTTON_HIGHLIGHTED : UI_BUTTON;
    ui_draw_frame(c.box, X, 0, w, 1);
    ui_fill_rect_colour(c.box, X - t, -t, w + t, 1 + t);
    ui_fill_rect_colour(c.text, X, 0, X + (w - X) * (float)f, 1);
}

void ui_draw_text_cursor(const UiTextField *field, float r, float g, float b, int pos)
{
    if (!field->text)
        return;
    const int len = (int)strlen(field->text);
    if (pos < 0 || pos > len)
        return;
    char before[1024];
    // Text beyond 1023 characters is cut for measuring.
    const int n = std::min(pos, (int)sizeof before - 1);
    memcpy(before, field->text, (size_t)n);
    before[n] = '\0';
    const float x0 = text_width(before);
    // The block is as wide as the character it covers, or as a blank at the end of the text.
    char one[2] = {pos < len ? field->text[pos] : ' ', '\0'};
    const float x1 = x0 + text_width(one);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(r, g, b, 1.0f);
    // Counter-clockwise, as every toolkit quad, so that face culling keeps it.
    glBegin(GL_QUADS);
    glVertex2f(x0, 0);
    glVertex2f(x1, 0);
    glVertex2f(x1, 1);
    glVertex2f(x0, 1);
    glEnd();
}

void ui_draw_text_field(UiTextField *field, int focused, const float cursor[2], const float scale[2], float w,
                        float align, float split)
{
    const float t = UI_BORDER;
    field->rect = ui_widget_rect(cursor, scale, w);
    ui_draw_text_box(field->label, UI_LABEL.text, UI_LABEL.box, w * split - t, align);
    const UiColourPair &c = focused ? UI_BUTTON_HIGHLIGHTED : UI_BUTTON;
    glPushMatrix();
    glTranslatef(w * split + t, 0.0f, 0.0f);
    // The box is drawn without text because the cursor block is opaque and must go between the
    // two. The text starts at the left whatever align says, since the block is measured from
    // there.
    ui_draw_text_box(nullptr, c.text, c.box, w * (1.0f - split) - t, 0.0f);
    if (focused)
        ui_draw_text_cursor(field, 0.5f, 0.5f, 0.5f, field->cursor);
    if (field->text && field->text[0])
        text_draw(c.text.r, c.text.g, c.text.b, c.text.a, field->text);
    glPopMatrix();
}

void ui_hide_rect(UiRect *rect)
{
    *rect = UiRect{};
}

// ---- hit tests and input -------------------------------------------------------------------

int ui_is_mouse_in_rect(const UiRect *r)
{
    // Four times -1 marks a hidden widget.
    if (r->x0 == -1 && r->y0 == -1 && r->x1 == -1 && r->y1 == -1)
        return 0;
    // The edges do not count, so a rectangle without size cannot be hit.
    return r->x0 < g_mouse_x && g_mouse_x < r->x1 && r->y0 < g_mouse_y && g_mouse_y < r->y1;
}

// Where widgets overlap, the first in the list wins. A null or empty list gives -1.
int ui_find_widget_under_mouse(UiRect *const *list)
{
    for (int i = 0; list && list[i]; i++)
        if (ui_is_mouse_in_rect(list[i]))
            return i;
    return -1;
}

static bool ui_key_is(int key, int code)
{
    return key != 0 && code == key;
}

static bool ui_is_activate(int code)
{
    return ui_key_is(g_key_enter, code) || ui_key_is(g_key_keypad_enter, code) || code == UI_CODE_SPACE;
}

// The activation keys count wherever the mouse is, so call this just for the item that has the
// cursor.
int ui_is_button_pressed(const UiButton *b, int code)
{
    if (ui_is_activate(code))
        return 1;
    return ui_key_is(g_key_mouse_left, code) && ui_is_mouse_in_rect(&b->rect);
}

void ui_handle_choice_input(UiChoice *c, int code)
{
    if (c->option_count <= 0)
        return;
    int index = c->index;
    if (ui_is_activate(code) || ui_key_is(g_key_right, code) ||
        (ui_key_is(g_key_mouse_left, code) && ui_is_mouse_in_rect(&c->rect)))
        index++;
    else if (ui_key_is(g_key_left, code))
        index--;
    else
        return;
    // Wraps both ways: with three options, left from 0 gives 2 and right from 2 gives 0.
    if (index < 0)
        index = c->option_count - 1;
    if (index >= c->option_count)
        index = 0;
    c->index = index;
}

void ui_handle_slider_input(UiSlider *s, int code)
{
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(s->step > 0))
        return;
    float v;
    if (ui_key_is(g_key_left, code)) {
        v = (float)(s->value - s->step);
    } else if (ui_key_is(g_key_right, code)) {
        v = (float)(s->value + s->step);
    } else {
        if (!ui_key_is(g_key_mouse_left, code) && code != UI_CODE_DRAG)
            return;
        // A little slack left of the bar makes the minimum easy to reach, while clicks further
        // over on the label are ignored.
        if (!ui_is_mouse_in_rect(&s->rect) || g_mouse_x < s->bar_x0 - 15 || g_mouse_x > s->bar_x1 + 15)
            return;
        const int bar = s->bar_x1 - s->bar_x0;
        if (bar == 0)
            return;
        const float frac = (float)(g_mouse_x - s->bar_x0) / (float)bar;
        // Rounds to the nearest step counted from the minimum. For 0 to 10 in steps of 0.5, a
        // mouse 63 pixels along a 200-pixel bar gives 6.3, so 6 steps and a value of 3.
        const float steps = std::floor(frac * (float)(s->maximum - s->minimum) / (float)s->step + 0.5f);
        v = (float)s->minimum + (float)s->step * steps;
    }
    // Rounding can overshoot when the range is no multiple of the step: 0 to 10 in steps of 4
    // reaches 12 at the far end and is cut to 10.
    v = std::clamp(v, (float)s->minimum, (float)s->maximum);
    s->value = v;
}

void ui_handle_text_input(UiTextField *field, int code)
{
    char *text = field->text;
    if (!text || field->max_length < 0)
        return;
    // max_length excludes the terminator, so the buffer needs max_length + 1 bytes.
    const int len = (int)strnlen(text, (size_t)field->max_length);
    text[len] = '\0';
    // The text may have become shorter since the last key.
    field->cursor = std::clamp(field->cursor, 0, len);
    if (ui_key_is(g_key_left, code)) {
        field->cursor = std::max(field->cursor - 1, 0);
        return;
    }
    if (ui_key_is(g_key_right, code)) {
        field->cursor = std::min(field->cursor + 1, len);
        return;
    }
    if (code == UI_CODE_BACKSPACE) {
        if (field->cursor > 0) {
            field->cursor--;
            // The count includes the terminator. Backspace at 2 in "abc" moves two bytes, the c
            // and the null, leaving "ac".
            memmove(text + field->cursor, text + field->cursor + 1, (size_t)(len - field->cursor));
        }
        return;
    }
    if (code == UI_CODE_DELETE) {
        if (field->cursor < len)
            memmove(text + field->cursor, text + field->cursor + 1, (size_t)(len - field->cursor));
        return;
    }
    // Letters, digits, punctuation and the blank, by code range.
    if (code < 32 || code > 126)
        return;
    if (field->cursor >= field->max_length)
        return;
    const int at = field->cursor;
    if (field->insert_mode) {
        const int keep = std::min(len, field->max_length - 1);  // the last place falls off when full
        // With room for 5, typing x at 1 in "abcde" keeps 4 characters, shifts b, c and d, and
        // gives "axbcd".
        memmove(text + at + 1, text + at, (size_t)(keep - at));
        text[keep + 1] = '\0';
        text[at] = (char)code;
    } else {
        // Overwriting keeps the length except at the end, where the text grows by one and needs a
        // new terminator.
        text[at] = (char)code;
        if (at == len)
            text[at + 1] = '\0';
    }
    field->cursor = at + 1;
}
