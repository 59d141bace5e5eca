// The bike setup pages: Bike Setup (model, rider, liveries, stability and
// driving aids), Suspension and Gearing, Advanced Stability Setup. Every
// item is a setting record; a change goes at once into the viewed bike when
// it is ridden at this machine, and a change of the rider's look marks the
// description for the race server.
#include "gfx/text.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "sim/bike.h"
#include "ui/menu_internal.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

// The pages reach the simulated bike through this table. Callers test an entry before using it, so
// while the table is still empty a key press changes just the settings record. menu_setup_init
// fills it when apply_setup is null and otherwise leaves the entries as they are.
MenuBikeOps g_menu_bike_ops;

namespace {

constexpr int CODE_STAR = '*';

// Drawing a button stores its screen rectangle, and the input handlers test clicks against that
// stored rectangle. s_back_setup serves both sub-pages, so its rectangle belongs to whichever of
// them was drawn last.
UiButton s_back_main{"Back to Main Menu", {}};
UiButton s_to_suspension{"Suspension and Gearing", {}};
UiButton s_to_stability{"Advanced Stability Setup", {}};
UiButton s_back_setup{"Back to Bike Setup Menu", {}};

// Items are numbered 0 to 23. These numbers link the hover list, the highlight tests in
// menu_draw_bike_setup and the cases in menu_handle_bike_setup, so moving an item means changing
// all three. The hover array has one more place for the closing null.
constexpr int SETUP_ITEMS = 24;
UiRect *s_setup_hover[SETUP_ITEMS + 1];

// Page 8: sixteen sliders; a group ends after the items marked.
struct SuspensionRow {
    // Points at the settings record itself, so input on the row edits the setting directly.
    UiSlider *slider;
    bool group_end;
};
// Row i is cursor item i + 1, because item 0 is the back button. Drawing, input and the hover list
// all read this table, and the readout finds its slider by address, so rows can be reordered here
// without touching the rest.
const SuspensionRow s_suspension_rows[16] = {
    {&g_cfg_fork_compression_adjustment, false}, {&g_cfg_fork_rebound_adjustment, false},
    {&g_cfg_fork_spring_rate_adjustment, false}, {&g_cfg_fork_preload_adjustment, false},
    {&g_cfg_fork_oil_level_adjustment, true},    {&g_cfg_shock_compression_adjustment, false},
    {&g_cfg_shock_rebound_adjustment, false},    {&g_cfg_shock_spring_rate_adjustment, false},
    {&g_cfg_shock_preload_adjustment, true},     {&g_cfg_front_sprocket_adjustment, false},
    {&g_cfg_rear_sprocket_adjustment, true},     {&g_cfg_rider_yspring, false},
    {&g_cfg_rider_ydamping, true},               {&g_cfg_rider_zspring, false},
    {&g_cfg_rider_zdamping, true},               {&g_cfg_rider_mass_distribution, false},
};
// The back button, sixteen sliders and the closing null.
UiRect *s_suspension_hover[18];

// The order must match the stability array in menu_setup_init: one index picks both the slider
// here and the setter there.
UiSlider *const s_stability_rows[12] = {
    &g_cfg_leveling,           &g_cfg_roll_damping,        &g_cfg_roll_limit_angle,
    &g_cfg_roll_limit_factor,  &g_cfg_steering_damping,    &g_cfg_steering_strength,
    &g_cfg_max_steering_force, &g_cfg_direct_steering,     &g_cfg_slow_damping_speed,
    &g_cfg_slow_damping_factor, &g_cfg_land_damping_falloff, &g_cfg_land_damping_factor,
};
UiRect *s_stability_hover[14];

// Gathers a whole setup from the settings instead of sending the one value that moved, so the
// suspension sliders and items 10 to 14 of the setup page can share it. It must run after the
// slider input, or the bike would get the old value.
void apply_setup_if_local()
{
    Bike *bike = menu_local_viewed_bike();
    if (!bike || !g_menu_bike_ops.apply_setup)
        return;
    BikeSetup setup;
    cfg_bike_setup(&setup);
    g_menu_bike_ops.apply_setup(bike, &setup, g_mp_no_arcade);
}

// A choice setter called with the choice's value on the local bike.
void set_if_local(void (*setter)(Bike *, int), int value)
{
    Bike *bike = menu_local_viewed_bike();
    if (bike && setter)
        setter(bike, value);
}

// Raises a flag and sends nothing, so several edits in a row leave a single pending mark.
void mark_description() { g_mp_description_dirty = 1; }

// A choice that opens the list picker on enter, keypad enter, space or a
// click (wherever the mouse is), and steps on other keys. 1 when the picker
// opened.
int picker_or_step(UiChoice *choice, const char *title, void (*callback)(int), int code)
{
    // This button has an empty rectangle, which the mouse cannot hit. ui_is_button_pressed
    // therefore reports just the activation keys for it, and the click needs its own test.
    UiButton anywhere{nullptr, {}};
    const bool click = g_key_mouse_left != 0 && code == g_key_mouse_left;
    // Tested before stepping, because ui_handle_choice_input would take enter or space as a step
    // to the next option.
    if (click || ui_is_button_pressed(&anywhere, code)) {
        menu_open_picker(choice, title, callback);
        return 1;
    }
    ui_handle_choice_input(choice, code);
    return 0;
}

// Shared by the two ways of changing the model, stepping and picking from the list. Both store the
// new index first, so whatever reads the choice here sees the new bike.
void setup_model_changed()
{
    cfg_rebuild_bike_textures();
    mark_description();
}

// The index is used unchecked and must be 0 to 11; the handler gets it from the cursor minus one.
void stability_setter(int i, double value)
{
    Bike *bike = menu_local_viewed_bike();
    if (!bike || !g_menu_bike_ops.set_stability[i])
        return;
    float v = (float)value;
    // The slider is in degrees and its setter gets radians: 45 becomes about 0.785. The slider is
    // recognised by address, so its place in the table does not matter.
    if (s_stability_rows[i] == &g_cfg_roll_limit_angle)
        v = (float)(value * M_PI / 180.0);
    g_menu_bike_ops.set_stability[i](bike, v);
}

}  // namespace

// Decides whether a change may reach a running bike: the viewed slot must be in range, hold a bike
// and be under local control. On null the callers skip the bike and the change stays in the
// settings.
Bike *menu_local_viewed_bike()
{
    const int slot = g_view_slot;
    // Must come before the lookups below, since the slot indexes two arrays.
    if (slot < 0 || slot >= RACE_MAX_SLOTS)
        return nullptr;
    Bike *bike = g_race_bikes[slot];
    if (!bike || g_race_control[slot] != RACE_CONTROL_LOCAL)
        return nullptr;
    return bike;
}

// The bike picker's callback.
void menu_set_picked_bike(int index)
{
    // Picking the current bike again returns early and spares a rebuild. An index outside the
    // option list is dropped, so the choice keeps a valid one.
    if (index == g_cfg_bike.index || index < 0 || index >= g_cfg_bike.option_count)
        return;
    g_cfg_bike.index = index;
    setup_model_changed();
}

// Must run before the hover lists are of use; until then they begin with null and read as empty.
// Calling it again is harmless: the filled table is kept and the lists get the same pointers.
void menu_setup_init()
{
    MenuBikeOps &o = g_menu_bike_ops;
    if (!o.apply_setup) {
        o.apply_setup = bike_apply_setup;
        o.set_arcade = bike_set_arcade;
        o.set_front_antilock = bike_set_front_antilock;
        o.set_rear_antilock = bike_set_rear_antilock;
        o.set_stop_wheelies = bike_set_stop_wheelies;
        o.set_auto_shift = bike_set_auto_shift;
        o.set_dab_when_stopped = bike_set_dab_when_stopped;
        // Parallel to s_stability_rows: entry i must be the setter for slider i.
        void (*const stability[12])(Bike *, float) = {
            bike_set_leveling,           bike_set_roll_damping,         bike_set_roll_limit_angle,
            bike_set_roll_limit_factor,  bike_set_steering_damping,     bike_set_steering_strength,
            bike_set_max_steering_force, bike_set_direct_steering,      bike_set_slow_damping_speed,
            bike_set_slow_damping_factor, bike_set_landing_damping_falloff, bike_set_landing_damping_factor,
        };
        for (int i = 0; i < 12; i++)
            o.set_stability[i] = stability[i];
    }
    // Listed in cursor order, which is not screen order throughout: 15 to 19 form the left column
    // of the last block and 20 to 23 the right one.
    UiRect *setup[SETUP_ITEMS + 1] = {
        &s_back_main.rect,          &s_to_suspension.rect,       &s_to_stability.rect,
        &g_cfg_bike.rect,           &g_cfg_name.rect,            &g_cfg_number.rect,
        &g_cfg_rider_texture.rect,  &g_cfg_head_texture.rect,    &g_cfg_bike_texture.rect,
        &g_cfg_wheel_texture.rect,  &g_cfg_stability.rect,       &g_cfg_auto_clutch_rpms.rect,
        &g_cfg_brake_torque.rect,   &g_cfg_rear_brake_torque.rect, &g_cfg_max_dab_speed.rect,
        &g_cfg_arcade.rect,         &g_cfg_front_brake.rect,     &g_cfg_rear_brake.rect,
        &g_cfg_stop_wheelies.rect,  &g_cfg_auto_shift.rect,      &g_cfg_auto_dab.rect,
        &g_cfg_sticky_dab.rect,     &g_cfg_reverse_steering.rect, &g_cfg_lean_indicator.rect,
        nullptr,
    };
    // Runs to SETUP_ITEMS inclusive so that the closing null is copied too. Without it a walk over
    // the list would not stop.
    for (int i = 0; i <= SETUP_ITEMS; i++)
        s_setup_hover[i] = setup[i];
    s_suspension_hover[0] = &s_back_setup.rect;
    for (int i = 0; i < 16; i++)
        s_suspension_hover[1 + i] = &s_suspension_rows[i].slider->rect;
    s_suspension_hover[17] = nullptr;
    s_stability_hover[0] = &s_back_setup.rect;
    for (int i = 0; i < 12; i++)
        s_stability_hover[1 + i] = &s_stability_rows[i]->rect;
    s_stability_hover[13] = nullptr;
}

// A position in the returned list equals the cursor number of the item on that page. Other pages
// get null, which ui_find_widget_under_mouse accepts as an empty list.
UiRect *const *menu_setup_hover_list(int page)
{
    switch (page) {
    case MENU_BIKE_SETUP: return s_setup_hover;
    case MENU_SUSPENSION: return s_suspension_hover;
    case MENU_ADVANCED_STABILITY: return s_stability_hover;
    default: return nullptr;
    }
}

// ---- Bike Setup (page 7) ------------------------------------------------------------------

void menu_draw_bike_setup()
{
    MenuPen p;
    // Opens the page's transform, which ui_end_transform closes at the end. A return between the
    // two would leave a matrix on the stack.
    menu_page_frame("Bike Setup", &p.l);
    const int c = g_menu_cursor;
    const float step = UI_LINE_STEP;
    ui_draw_button(&s_back_main, c == 0, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    p.to(0, -step);
    ui_draw_button(&s_to_suspension, c == 1, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    p.to(0, -2 * step);
    ui_draw_button(&s_to_stability, c == 2, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    // The right column starts lower than the first button. It spans 21.99 to 42.32, while the left
    // column of the last block spans 0.33 to 20.66.
    float y = -step - 0.5f;
    p.to(21.99f, y);
    ui_draw_choice(&g_cfg_bike, c == 3, p.l.cursor, p.l.scale, 20.33f, 0.0f, 0.33f);
    // The argument lowers y and passes the new value, so the next row continues from there.
    p.to(21.99f, y -= step);
    ui_draw_text_field(&g_cfg_name, c == 4, p.l.cursor, p.l.scale, 20.33f, 0.0f, 0.33f);
    p.to(21.99f, y -= step);
    ui_draw_text_field(&g_cfg_number, c == 5, p.l.cursor, p.l.scale, 20.33f, 0.0f, 0.33f);
    y -= 1.875f;
    UiChoice *liveries[4] = {&g_cfg_rider_texture, &g_cfg_head_texture, &g_cfg_bike_texture, &g_cfg_wheel_texture};
    for (int i = 0; i < 4; i++) {
        p.to(0.33f, y);
        ui_draw_choice(liveries[i], c == 6 + i, p.l.cursor, p.l.scale, UI_WIDE_ROW, 0.0f, 0.33f);
        y -= step;
    }
    y -= 0.5f;
    UiSlider *sliders[5] = {&g_cfg_stability, &g_cfg_auto_clutch_rpms, &g_cfg_brake_torque,
                            &g_cfg_rear_brake_torque, &g_cfg_max_dab_speed};
    for (int i = 0; i < 5; i++) {
        p.to(0.33f, y);
        ui_draw_slider(sliders[i], c == 10 + i, p.l.cursor, p.l.scale, UI_WIDE_ROW, 0.0f, 0.5f);
        y -= step;
    }
    y -= 0.5f;
    // Both columns start at the same y, which the loops leave unchanged. The left one has five
    // rows and the right one four, hence the separate loops.
    UiChoice *left[5] = {&g_cfg_arcade, &g_cfg_front_brake, &g_cfg_rear_brake, &g_cfg_stop_wheelies,
                         &g_cfg_auto_shift};
    UiChoice *right[4] = {&g_cfg_auto_dab, &g_cfg_sticky_dab, &g_cfg_reverse_steering, &g_cfg_lean_indicator};
    for (int i = 0; i < 5; i++) {
        p.to(0.33f, y - step * (float)i);
        ui_draw_choice(left[i], c == 15 + i, p.l.cursor, p.l.scale, 20.33f, 0.0f, 0.67f);
    }
    for (int i = 0; i < 4; i++) {
        p.to(21.99f, y - step * (float)i);
        ui_draw_choice(right[i], c == 20 + i, p.l.cursor, p.l.scale, 20.33f, 0.0f, 0.67f);
    }
    ui_end_transform();
}

void menu_handle_bike_setup(int code)
{
    // The second argument is the last item number, 23. The cursor is read after this call, so the
    // same key code then goes to the item the cursor has just reached.
    menu_navigate(code, SETUP_ITEMS - 1);
    const int c = g_menu_cursor;
    switch (c) {
    case 0:
        if (ui_is_button_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
        return;
    case 1:
        if (ui_is_button_pressed(&s_to_suspension, code))
            menu_switch_page(MENU_SUSPENSION);
        return;
    case 2:
        if (ui_is_button_pressed(&s_to_stability, code))
            menu_switch_page(MENU_ADVANCED_STABILITY);
        return;
    case 3: {
        // A return of 0 does not mean that the index moved: an unrelated key, or a list with one
        // option, leaves it alone. Comparing with the old index avoids a needless rebuild. When
        // the picker opens, its callback does this work later.
        const int before = g_cfg_bike.index;
        if (!picker_or_step(&g_cfg_bike, "Choose Bike", menu_set_picked_bike, code) && g_cfg_bike.index != before)
            setup_model_changed();
        return;
    }
    case 4:
    case 5:
        ui_handle_text_input(c == 4 ? &g_cfg_name : &g_cfg_number, code);
        // The description is marked for each code passed to the field, whether or not the text
        // changed.
        mark_description();
        return;
    // The four liveries leave by break to reach the mark after the switch; the other cases return.
    case 6: picker_or_step(&g_cfg_rider_texture, "Choose Riding Gear", menu_set_picked_choice, code); break;
    case 7: picker_or_step(&g_cfg_head_texture, "Choose Helmet", menu_set_picked_choice, code); break;
    case 8: picker_or_step(&g_cfg_bike_texture, "Choose Bike Graphics", menu_set_picked_choice, code); break;
    case 9: picker_or_step(&g_cfg_wheel_texture, "Choose Wheel Graphics", menu_set_picked_choice, code); break;
    case 10: {
        // Caught before the slider sees the code; a star opens the advanced page.
        if (code == CODE_STAR) {
            menu_switch_page(MENU_ADVANCED_STABILITY);
            return;
        }
        // The derived values depend on the whole part alone. Going from 2.9 to 3.1 derives them
        // for 3, while 3.1 to 3.4 leaves the advanced settings untouched.
        const double before = std::floor(g_cfg_stability.value);
        ui_handle_slider_input(&g_cfg_stability, code);
        if (std::floor(g_cfg_stability.value) != before)
            cfg_derive_stability((int)g_cfg_stability.value);
        // Comes after the derivation, so the setup is gathered from the settings as they then
        // stand.
        apply_setup_if_local();
        return;
    }
    case 11: ui_handle_slider_input(&g_cfg_auto_clutch_rpms, code); apply_setup_if_local(); return;
    case 12: ui_handle_slider_input(&g_cfg_brake_torque, code); apply_setup_if_local(); return;
    case 13: ui_handle_slider_input(&g_cfg_rear_brake_torque, code); apply_setup_if_local(); return;
    case 14: ui_handle_slider_input(&g_cfg_max_dab_speed, code); apply_setup_if_local(); return;
    case 15:
        ui_handle_choice_input(&g_cfg_arcade, code);
        // A ban on arcade mode sends 0 to the bike but keeps the rider's own choice in the
        // settings.
        set_if_local(g_menu_bike_ops.set_arcade, g_mp_no_arcade ? 0 : g_cfg_arcade.index);
        return;
    case 16:
        ui_handle_choice_input(&g_cfg_front_brake, code);
        set_if_local(g_menu_bike_ops.set_front_antilock, g_cfg_front_brake.index);
        return;
    case 17:
        ui_handle_choice_input(&g_cfg_rear_brake, code);
        set_if_local(g_menu_bike_ops.set_rear_antilock, g_cfg_rear_brake.index);
        return;
    case 18: {
        // The choice's order differs from the setter's numbering: option 1 sends 3 and option 2
        // sends 2. An index outside the table sends 0.
        static const int modes[3] = {0, 3, 2};
        ui_handle_choice_input(&g_cfg_stop_wheelies, code);
        const int i = g_cfg_stop_wheelies.index;
        set_if_local(g_menu_bike_ops.set_stop_wheelies, i >= 0 && i < 3 ? modes[i] : 0);
        return;
    }
    case 19:
        ui_handle_choice_input(&g_cfg_auto_shift, code);
        set_if_local(g_menu_bike_ops.set_auto_shift, g_cfg_auto_shift.index);
        return;
    case 20:
        ui_handle_choice_input(&g_cfg_auto_dab, code);
        set_if_local(g_menu_bike_ops.set_dab_when_stopped, g_cfg_auto_dab.index);
        return;
    // This item and the two below change just their settings; no bike setter is called for them.
    case 21: ui_handle_choice_input(&g_cfg_sticky_dab, code); return;
    case 22: ui_handle_choice_input(&g_cfg_reverse_steering, code); return;
    default: ui_handle_choice_input(&g_cfg_lean_indicator, code); return;
    }
    // The four liveries.
    mark_description();
}

// ---- Suspension and Gearing (page 8) -----------------------------------------------------

void menu_suspension_readout(int item, char *out, int size)
{
    // With no room for even a terminator, nothing is written. Otherwise out is a valid string from
    // here on, and an empty one means that the item has no readout.
    if (size < 1)
        return;
    out[0] = '\0';
    // Takes cursor numbers, so 0 is the back button and sliders are 1 to 16.
    if (item < 1 || item > 16)
        return;
    const BikeModel *m = bike_model_find(ui_choice_text(&g_cfg_bike));
    if (!m)
        return;
    const UiSlider *s = s_suspension_rows[item - 1].slider;
    // Slider percent to fraction: 25 becomes 0.25 for the model functions. The two sprocket rows
    // use the raw value instead, as teeth added to the model's count. Compression, rebound and
    // rider sliders match no branch and leave the text empty.
    const float x = (float)(s->value * 0.01);
    if (s == &g_cfg_fork_spring_rate_adjustment)
        snprintf(out, (size_t)size, "%.3f kg/mm", bike_model_fork_spring_kgmm(m, x));
    else if (s == &g_cfg_fork_preload_adjustment)
        snprintf(out, (size_t)size, "%.2f mm", bike_model_fork_preload_mm(m, x));
    else if (s == &g_cfg_fork_oil_level_adjustment)
        snprintf(out, (size_t)size, "%.2f mm", bike_model_fork_oil_level_mm(m, x));
    else if (s == &g_cfg_shock_spring_rate_adjustment)
        snprintf(out, (size_t)size, "%.2f kg/mm", bike_model_shock_spring_kgmm(m, x));
    else if (s == &g_cfg_shock_preload_adjustment)
        snprintf(out, (size_t)size, "%.2f mm", bike_model_shock_preload_mm(m, x));
    else if (s == &g_cfg_front_sprocket_adjustment)
        snprintf(out, (size_t)size, "%.2f teeth", bike_model_countershaft_teeth(m) + s->value);
    else if (s == &g_cfg_rear_sprocket_adjustment)
        snprintf(out, (size_t)size, "%.2f teeth", bike_model_rear_sprocket_teeth(m) + s->value);
}

void menu_draw_suspension()
{
    MenuPen p;
    menu_page_frame("Suspension and Gearing", &p.l);
    ui_draw_button(&s_back_setup, g_menu_cursor == 0, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    float y = -2.0f;
    char readout[64];
    for (int i = 0; i < 16; i++) {
        p.to(0.33f, y);
        ui_draw_slider(s_suspension_rows[i].slider, g_menu_cursor == 1 + i, p.l.cursor, p.l.scale, UI_WIDE_ROW,
                       0.0f, 0.5f);
        menu_suspension_readout(1 + i, readout, sizeof readout);
        if (readout[0])
            text_draw_centered(0.5f, 0.5f, 0.5f, 0.8f, 21.0f, 42.0f, readout);
        // The last row of a group adds half a unit to the normal line step.
        y -= UI_LINE_STEP + (s_suspension_rows[i].group_end ? 0.5f : 0.0f);
    }
    ui_end_transform();
}

void menu_handle_suspension(int code)
{
    menu_navigate(code, 16);
    if (g_menu_cursor == 0) {
        if (ui_is_button_pressed(&s_back_setup, code))
            menu_switch_page(MENU_BIKE_SETUP);
        return;
    }
    // The cursor is at least 1 here, since the back button has returned above; the minus one turns
    // it into a table row.
    ui_handle_slider_input(s_suspension_rows[g_menu_cursor - 1].slider, code);
    apply_setup_if_local();
}

// ---- Advanced Stability Setup (page 9) -------------------------------------------------

void menu_draw_advanced_stability()
{
    MenuPen p;
    menu_page_frame("Advanced Stability Setup", &p.l);
    ui_draw_button(&s_back_setup, g_menu_cursor == 0, p.l.cursor, p.l.scale, UI_STANDARD_WIDTH, 0.0f);
    for (int i = 0; i < 12; i++) {
        p.to(0.33f, -2.0f - UI_LINE_STEP * (float)i);
        ui_draw_slider(s_stability_rows[i], g_menu_cursor == 1 + i, p.l.cursor, p.l.scale, UI_WIDE_ROW, 0.0f, 0.5f);
    }
    ui_end_transform();
}

// Unlike the suspension page, this sends one value through its own setter rather than a whole
// setup.
void menu_handle_advanced_stability(int code)
{
    menu_navigate(code, 12);
    if (g_menu_cursor == 0) {
        if (ui_is_button_pressed(&s_back_setup, code))
            menu_switch_page(MENU_BIKE_SETUP);
        return;
    }
    const int i = g_menu_cursor - 1;
    ui_handle_slider_input(s_stability_rows[i], code);
    // Reads the value back after the input, so the bike gets the clamped one.
    stability_setter(i, s_stability_rows[i]->value);
}
