// The Graphics/Sound Setup page (presets, the display mode, camera and
// volume) and the Advanced Graphics Setup page (the ten preset settings one
// by one, with notes on what the hardware offered at start-up). Most of these
// settings take effect at the next start.
#include "gfx/glcaps.h"
#include "gfx/text.h"
#include "platform/window.h"
#include "settings/cfg.h"
#include "sim/roost.h"
#include "ui/menu_internal.h"
#include "util/util.h"

#include <GL/gl.h>

// Draws the two graphics pages and passes keys on the highlighted item to the matching setting.
// Cursor numbers tie the hover lists, the draw functions and the key handlers together, so adding
// or moving an item means changing all three. menu_graphics_init fills the hover lists with
// pointers to the widgets' own rectangles. Beyond the settings, the code writes g_video_mode_index
// after a successful mode switch and g_roost_frequency after input on the roost density row. Mode
// requests go through this pointer, which can be replaced.
int (*g_menu_request_mode)(TovaWindow *window, int width, int height, unsigned flags) = win_request_mode;

namespace {

UiButton s_back_main{"Back to Main Menu", {}};
UiButton s_to_advanced{"Advanced Graphics Setup", {}};
UiButton s_presets[4] = {
    {"Use Compatibility Settings", {}},
    {"Use High FPS Settings", {}},
    {"Use Normal Settings", {}},
    {"Use High Detail Settings", {}},
};
UiButton s_switch_mode{"Switch To Selected Mode Now", {}};
// The label is set on every draw. Like the two notes below, this is absent from the hover lists
// and has no cursor number.
UiButton s_current{nullptr, {}};
UiButton s_back_graphics{"Back to Graphics/Sound Menu", {}};
UiButton s_note_method{nullptr, {}}, s_note_shader{nullptr, {}};

UiRect *s_graphics_hover[15];
UiRect *s_advanced_hover[12];

// Page 12 rows in cursor order 1..10.
struct AdvancedRow {
    // Exactly one of the two pointers is set in each row; drawing, hovering and key handling all
    // choose their branch by which one it is.
    UiSlider *slider;
    UiChoice *choice;
};
const AdvancedRow s_advanced_rows[10] = {
    {&g_cfg_ground_detail, nullptr},         {&g_cfg_ground_texture_levels, nullptr},
    {nullptr, &g_cfg_ground_texture_dim},    {nullptr, &g_cfg_ground_mipmaps},
    {nullptr, &g_cfg_render_texture},        {nullptr, &g_cfg_use_shader},
    {&g_cfg_model_detail, nullptr},          {&g_cfg_model_texture_detail, nullptr},
    {&g_cfg_roost_density, nullptr},         {nullptr, &g_cfg_lens_flare},
};

// Cursor 10 to 13 on the Graphics/Sound page, in this order; both drawing and input subscript it
// with the cursor minus 10.
UiSlider *const s_page_sliders[4] = {&g_cfg_fov, &g_cfg_first_person_height, &g_cfg_first_person_angle,
                                     &g_cfg_volume};

constexpr int METHOD_HARDWARE_DIRECT = 2;

void switch_to_selected_mode()
{
    const int i = g_cfg_video_mode.index;
    // The index subscripts the size table below, so a bad index or a null table ends the call with
    // no message.
    if (i < 0 || i >= g_cfg_video_mode.option_count || !g_cfg_video_mode_sizes)
        return;
    int ok = 0;
    if (g_window && g_menu_request_mode) {
        // Option 1 takes its size from g_cfg_xres and g_cfg_yres and passes no flags; the other
        // options use their table entry and ask for fullscreen.
        if (i == 1)
            ok = g_menu_request_mode(g_window, g_cfg_xres, g_cfg_yres, 0);
        else
            ok = g_menu_request_mode(g_window, g_cfg_video_mode_sizes[i].width, g_cfg_video_mode_sizes[i].height,
                                     WIN_OPEN_FULLSCREEN);
    }
    if (ok) {
        // Recorded only after success, so it can differ from the option highlighted in the choice.
        g_video_mode_index = i;
        return;
    }
    // The window stays as it is, and so does the mode it was opened with.
    con_print("Can't switch to the selected video mode\n");
}

}  // namespace

const char *menu_preset_text()
{
    static const char *const texts[4] = {
        "Current Settings: Compatibility",
        "Current Settings: High FPS",
        "Current Settings: Normal",
        "Current Settings: High Detail",
    };
    const char *text = "Current Settings: Custom";
    // The loop does not stop at a match, so the highest one wins: if presets 1 and 2 both match,
    // the text says Normal.
    for (int p = 0; p < 4; p++)
        if (cfg_graphics_preset_matches(p))
            text = texts[p];
    return text;
}

const char *menu_driver_text(const char *text) { return text ? text : "(unknown)"; }

void menu_graphics_init()
{
    // The position in this list is the cursor number, for example 6 for the video mode and 13 for
    // the volume. The closing null is copied too, as it ends the hover list.
    UiRect *g[15] = {&s_back_main.rect,     &s_to_advanced.rect,  &s_presets[0].rect,
                     &s_presets[1].rect,    &s_presets[2].rect,   &s_presets[3].rect,
                     &g_cfg_video_mode.rect, &s_switch_mode.rect, &g_cfg_hide_rider.rect,
                     &g_cfg_rigid_camera.rect, &g_cfg_fov.rect,   &g_cfg_first_person_height.rect,
                     &g_cfg_first_person_angle.rect, &g_cfg_volume.rect, nullptr};
    for (int i = 0; i < 15; i++)
        s_graphics_hover[i] = g[i];
    s_advanced_hover[0] = &s_back_graphics.rect;
    for (int i = 0; i < 10; i++) {
        const AdvancedRow &r = s_advanced_rows[i];
        s_advanced_hover[1 + i] = r.slider ? &r.slider->rect : &r.choice->rect;
    }
    s_advanced_hover[11] = nullptr;
}

UiRect *const *menu_graphics_hover_list(int page)
{
    return page == MENU_GRAPHICS ? s_graphics_hover : page == MENU_ADVANCED_GRAPHICS ? s_advanced_hover : nullptr;
}

// ---- Graphics/Sound Setup (page 11) -------------------------------------------------------

void menu_draw_graphics()
{
    MenuPen p;
    menu_page_frame("Graphics/Sound Setup", &p.l);
    const int c = g_menu_cursor;
    const float step = UI_LINE_STEP, wide = UI_WIDE_ROW, box = 20.663334f;
    ui_draw_button(&s_back_main, c == 0, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    // y is the total offset from the first button, not a step: p.to takes a position, so each row
    // lowers y before moving there.
    float y = -step;
    p.to(0, y);
    ui_draw_button(&s_to_advanced, c == 1, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    y -= 2.875f;
    p.to(10.67f, y);
    // Worked out again on each draw, so the text turns to Custom as soon as a single setting
    // departs from its preset.
    s_current.label = menu_preset_text();
    ui_draw_label(&s_current, p.l.cursor, p.l.scale, box, 0.0f, UI_LABEL.text, UI_LABEL.box);
    for (int i = 0; i < 4; i++) {
        p.to(10.67f, y -= step);
        ui_draw_button(&s_presets[i], c == 2 + i, p.l.cursor, p.l.scale, box, 0.0f);
    }
    y -= 2.875f;
    p.to(0, y);
    ui_draw_choice(&g_cfg_video_mode, c == 6, p.l.cursor, p.l.scale, wide, 0.0f, 0.5f);
    p.to(0, y -= step);
    ui_draw_button(&s_switch_mode, c == 7, p.l.cursor, p.l.scale, wide, 0.0f);
    y -= 0.5f;
    p.to(0, y -= step);
    ui_draw_choice(&g_cfg_hide_rider, c == 8, p.l.cursor, p.l.scale, wide, 0.0f, 0.5f);
    p.to(0, y -= step);
    ui_draw_choice(&g_cfg_rigid_camera, c == 9, p.l.cursor, p.l.scale, wide, 0.0f, 0.5f);
    for (int i = 0; i < 4; i++) {
        p.to(0, y -= step);
        ui_draw_slider(s_page_sliders[i], c == 10 + i, p.l.cursor, p.l.scale, wide, 0.0f, 0.5f);
    }
    p.to(0, y -= 1.5f);
    // The centring range runs from 8.5 to 33.5, which puts the middle of the text at 21.
    text_draw_centered_shadowed(1, 0, 0, 1, 21.0f - 12.5f, 21.0f + 12.5f,
                                "Some settings will not take effect until next restart");
    p.to(0, y -= 1.0f);
    glPushMatrix();
    // The scale also shrinks the line step below, so each driver line moves down 0.75 page units.
    // The pop afterwards restores the normal size.
    glScalef(0.75f, 0.75f, 1.0f);
    const char *lines[4] = {"Driver info:", menu_driver_text(g_gl_vendor), menu_driver_text(g_gl_renderer),
                            menu_driver_text(g_gl_version)};
    for (int i = 0; i < 4; i++) {
        // Driver strings are outside text: drawn, never formatted.
        text_draw(1, 1, 1, 1, lines[i]);
        glTranslatef(0, -1.0f, 0);
    }
    glPopMatrix();
    ui_end_transform();
}

void menu_handle_graphics(int code)
{
    // The second argument is the last cursor number, not the item count. The cursor is read only
    // after this call because navigation may move it.
    menu_navigate(code, 13);
    const int c = g_menu_cursor;
    switch (c) {
    case 0:
        if (ui_is_button_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
        break;
    case 1:
        if (ui_is_button_pressed(&s_to_advanced, code))
            menu_switch_page(MENU_ADVANCED_GRAPHICS);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        // Cursor 2 to 5 become presets 0 to 3; cursor 4, for instance, applies preset 2, Normal.
        if (ui_is_button_pressed(&s_presets[c - 2], code))
            cfg_apply_graphics_preset(c - 2);
        break;
    case 6: ui_handle_choice_input(&g_cfg_video_mode, code); break;
    case 7:
        if (ui_is_button_pressed(&s_switch_mode, code))
            switch_to_selected_mode();
        break;
    case 8: ui_handle_choice_input(&g_cfg_hide_rider, code); break;
    case 9: ui_handle_choice_input(&g_cfg_rigid_camera, code); break;
    // Takes cursor 10 to 13 as sliders 0 to 3, and so relies on the cursor never passing 13.
    default: ui_handle_slider_input(s_page_sliders[c - 10], code); break;
    }
}

// ---- Advanced Graphics Setup (page 12) -------------------------------------------------

void menu_draw_advanced_graphics()
{
    MenuPen p;
    menu_page_frame("Advanced Graphics Setup", &p.l);
    ui_draw_button(&s_back_graphics, g_menu_cursor == 0, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    // The note starts at 32 + 3 * UI_BORDER, so the border cancels out and its right edge stays at
    // about 42.33 whatever the border is.
    const float note_w = 10.996668f - 3 * UI_BORDER - 0.67f;
    for (int i = 0; i < 10; i++) {
        const AdvancedRow &r = s_advanced_rows[i];
        p.to(0.33f, -2.0f - UI_LINE_STEP * (float)i);
        const int hi = g_menu_cursor == 1 + i;
        if (r.slider) {
            ui_draw_slider(r.slider, hi, p.l.cursor, p.l.scale, UI_WIDE_ROW, 0.0f, 0.5f);
            continue;
        }
        // The two rows with a note are recognised by their setting, not their position, so
        // reordering the table does not disturb them.
        const bool method = r.choice == &g_cfg_render_texture, shader = r.choice == &g_cfg_use_shader;
        if (!method && !shader) {
            ui_draw_choice(r.choice, hi, p.l.cursor, p.l.scale, UI_WIDE_ROW, 0.0f, 0.5f);
            continue;
        }
        ui_draw_choice(r.choice, hi, p.l.cursor, p.l.scale, 31.67f, 0.0f, 0.66303545f);
        // Asked on each draw, so the note follows the option as the player changes it.
        const bool available = menu_graphics_note_available(method ? 0 : 1) != 0;
        UiButton *note = method ? &s_note_method : &s_note_shader;
        note->label = available ? "Available" : "Not Available";
        const UiColourPair &colours = available ? UI_AVAILABLE : UI_NOT_AVAILABLE;
        p.to(0.33f + 31.67f + 3 * UI_BORDER, p.y);
        ui_draw_label(note, p.l.cursor, p.l.scale, note_w, 0.5f, colours.text, colours.box);
    }
    ui_end_transform();
}

void menu_handle_advanced_graphics(int code)
{
    menu_navigate(code, 10);
    if (g_menu_cursor == 0) {
        if (ui_is_button_pressed(&s_back_graphics, code))
            menu_switch_page(MENU_GRAPHICS);
        return;
    }
    // Cursor 1 to 10 become rows 0 to 9, which is why the back button has to return before this.
    const AdvancedRow &r = s_advanced_rows[g_menu_cursor - 1];
    if (r.choice) {
        ui_handle_choice_input(r.choice, code);
        return;
    }
    ui_handle_slider_input(r.slider, code);
    // Copies the slider after any key handled on this row, changed or not, so the new density does
    // not wait for a restart. The cast drops any fraction.
    if (r.slider == &g_cfg_roost_density)
        g_roost_frequency = (int)g_cfg_roost_density.value;
}

int menu_graphics_note_available(int which)
{
    // Only option 2 depends on framebuffer objects: without them it gives 0, while any other
    // option gives 1 whatever the hardware offers.
    if (which == 0)
        return !(g_cfg_render_texture.index == METHOD_HARDWARE_DIRECT && !g_cap_framebuffer_object);
    // Reports the hardware alone; the option chosen for the shader setting plays no part.
    return g_cap_shaders != 0;
}
