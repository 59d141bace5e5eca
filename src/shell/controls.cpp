/*
 * Turns the input of one simulation step into bike controls. The calls go in order:
 * controls_begin_step, controls_dispatch for each event, controls_end_step, then
 * controls_apply_to_bike. Row values last from step to step, so a held key needs no repeated
 * events, while the channel sums are rebuilt at the end of each step. An event first updates the
 * rows and then stops at the first later stage that takes it. The menu page and the binding being
 * captured are globals shared with the menu, and controls_init has to run first because the row
 * loops depend on its end marker.
 */
#include "shell/controls.h"

#include "gfx/tex.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "shell/loop.h"
#include "sim/bike.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

int g_sticky_dab_on;
float g_sticky_dab_last;

// The fixed part of a control row: an index into g_bindings, the channel it feeds and its sign.
// controls_init joins it with the live binding.
struct ControlRowSpec {
    int binding;
    int channel;
    float sign;
};

// Opposite actions share a channel with opposite signs, so holding both cancels out: Left and
// Right together give 1 - 1 = 0.
static constexpr ControlRowSpec s_rows[CONTROL_ROWS] = {
    {BIND_LEFT, CH_STEER, +1},          {BIND_RIGHT, CH_STEER, -1},
    {BIND_THROTTLE, CH_THROTTLE, +1},   {BIND_FRONT_BRAKE, CH_FRONT_BRAKE, +1},
    {BIND_REAR_BRAKE, CH_REAR_BRAKE, +1}, {BIND_UPSHIFT, CH_SHIFT, +1},
    {BIND_DOWNSHIFT, CH_SHIFT, -1},     {BIND_CLUTCH, CH_CLUTCH, +1},
    {BIND_DAB, CH_DAB, +1},             {BIND_BACK_UP, CH_BACK_UP, +1},
    {BIND_LEAN_FORWARD, CH_LEAN, -1},   {BIND_LEAN_BACKWARD, CH_LEAN, +1},
};

void controls_init(ControlState *state)
{
    *state = ControlState{};
    // Rows point into g_bindings instead of copying it, so a newly captured key or axis works
    // without another init.
    for (int i = 0; i < CONTROL_ROWS; i++)
        state->rows[i] = ControlMapEntry{&g_bindings[s_rows[i].binding], s_rows[i].channel, s_rows[i].sign, 0.0f};
    // The null binding ends the row loops in controls_dispatch and controls_end_step.
    state->rows[CONTROL_ROWS] = ControlMapEntry{nullptr, 0, 0.0f, 0.0f};
}

void controls_resolve_menu_keys(TovaWindow *window)
{
    struct MenuKey {
        int *code;
        const char *name;
    };
    const MenuKey keys[] = {
        {&g_key_up, "up"},       {&g_key_down, "down"},         {&g_key_left, "left"},
        {&g_key_right, "right"}, {&g_key_enter, "enter"},       {&g_key_keypad_enter, "keypad enter"},
        {&g_key_esc, "esc"},     {&g_key_pause, "pause"},       {&g_key_mouse_left, "cursor-left"},
        {&g_key_mouse_right, "cursor-right"}, {&g_key_page_up, "page up"}, {&g_key_page_down, "page down"},
    };
    for (const MenuKey &k : keys)
        input_parse_key(window, k.code, k.name);
}

void controls_begin_step(ControlState *state, ControlLoop *loop)
{
    loop->menu_page_seen = g_menu_page;
    std::fill(std::begin(state->channels), std::end(state->channels), 0.0f);
}

// A binding without a key code (unbound, unknown name) never matches: code 0
// is also the typed NUL character.
static bool controls_is(int binding, int code)
{
    return g_bindings[binding].key_code != 0 && g_bindings[binding].key_code == code;
}

// Esc leaves the binding as it was. A code without a name is ignored and the capture goes on
// waiting; any other key replaces the binding.
static void controls_capture_key(TovaWindow *window, int code)
{
    if (g_key_esc != 0 && code == g_key_esc) {
        menu_end_capture();
        return;
    }
    const char *name = input_key_name(window, code);
    if (!name)
        return;
    KeyBinding *b = g_binding_capture;
    b->key_name = name;
    b->key_code = code;
    b->axis_name = nullptr;
    // The key takes over from an axis, so the old handle is closed before its pointer is dropped.
    input_close_axis(b->axis);
    b->axis = nullptr;
    menu_end_capture();
}

// The first match ends the function, so when two actions share a key the earlier test wins.
// Releases matter only to the editor hook; the other tests need a press.
static void controls_game_key(ControlLoop *loop, const ControlHooks *h, int code, int pressed)
{
    // Tested ahead of the title check, so the console line opens from the title view too. Page 16
    // is MENU_PAGE_CONSOLE_LINE.
    if (pressed && controls_is(BIND_CHAT, code) && loop->view_mode != VIEW_MODE_EDITOR) {
        g_menu_page = 16;
        g_menu_cursor = 0;
        return;
    }
    if (loop->view_mode == VIEW_MODE_TITLE)
        return;
    // The editor is offered presses and releases alike. What it does not use goes on to the tests
    // below.
    if (loop->view_mode == VIEW_MODE_EDITOR && h->editor_handle_input && h->editor_handle_input(code, pressed))
        return;
    // With a server named this does not match, and the key goes on to the later tests instead of
    // ending here.
    if (pressed && controls_is(BIND_PAUSE, code) && !loop->server_named) {
        loop->paused = !loop->paused;
        return;
    }
    if (pressed && controls_is(BIND_STEP, code) && loop->paused) {
        if (h->race_tick)
            h->race_tick();
        return;
    }
    if (pressed && code == CODE_TYPED_TAB) {
        if (h->view_cycle)
            h->view_cycle();
        return;
    }
    if (pressed && controls_is(BIND_REWIND, code)) {
        if (h->demo_seek)
            h->demo_seek(-1.0);
        return;
    }
    if (pressed && controls_is(BIND_SKIP, code)) {
        if (h->demo_seek)
            h->demo_seek(+1.0);
        return;
    }
    if (pressed && controls_is(BIND_PREV_BIKE, code)) {
        if (h->view_bike)
            h->view_bike(-1);
        return;
    }
    if (pressed && controls_is(BIND_NEXT_BIKE, code)) {
        if (h->view_bike)
            h->view_bike(+1);
        return;
    }
    if (pressed && controls_is(BIND_SCREENSHOT, code) && loop->view_mode != VIEW_MODE_EDITOR) {
        if (h->save_screenshot)
            h->save_screenshot();
        return;
    }
}

void controls_dispatch(ControlState *state, ControlLoop *loop, const ControlHooks *hooks, TovaWindow *window,
                       int code, int pressed)
{
    // The Chat key sets its page after this test has run. It is therefore the next event, the
    // character typed by the same key, that finds the page changed and raises the flag.
    if (g_menu_page != loop->menu_page_seen) {
        loop->menu_page_seen = g_menu_page;
        g_menu_page_changed = 1;
    }
    // This runs before any stage can take the event. A control released while a menu is open or a
    // capture waits still drops to 0 instead of sticking. There is no break, because several rows
    // may share a key.
    for (ControlMapEntry *row = state->rows; row->binding; row++)
        if (row->binding->key_code != 0 && row->binding->key_code == code)
            row->value = pressed ? 1.0f : 0.0f;
    if (g_key_mouse_left != 0 && code == g_key_mouse_left)
        loop->mouse_left_held = pressed;
    // While a capture waits, releases are swallowed too, so neither the menu nor the game sees
    // them.
    if (g_binding_capture) {
        if (pressed)
            controls_capture_key(window, code);
        return;
    }
    bool esc = pressed && g_key_esc != 0 && code == g_key_esc;
    // A negative page means that the menu is closed. The press that opens it goes on to the menu
    // handler below, and the one that closes it goes on to controls_game_key.
    if (esc && g_menu_page < 0) {
        g_menu_page = 0;
        g_menu_cursor = 0;
    } else if (esc) {
        g_menu_page = -1;
        g_menu_cursor = 0;
    }
    if (g_menu_page >= 0) {
        // The page switch guard of the menus holds for the console line too:
        // the character typed by the Chat key stays out of it.
        if (g_menu_page == MENU_PAGE_CONSOLE_LINE && hooks->console_key) {
            if (pressed && !g_menu_page_changed)
                hooks->console_key(code);
        } else if (pressed && hooks->menu_handle_key) {
            hooks->menu_handle_key(code);
        }
        // Runs for releases as well as presses while a menu page is open.
        if (hooks->after_menu_key)
            hooks->after_menu_key();
        return;
    }
    controls_game_key(loop, hooks, code, pressed);
}

void controls_end_step(ControlState *state)
{
    // During a capture the watched axis with the largest deflection is a candidate. The names end
    // with a null entry, and the handles run parallel to them, with null for an axis to skip.
    if (g_binding_capture && g_axis_watch_names && g_axis_watch_handles) {
        int best = -1;
        float best_v = 0.0f;
        for (int i = 0; g_axis_watch_names[i]; i++) {
            if (!g_axis_watch_handles[i])
                continue;
            // Scales the raw reading so that 32768 is 1; 16384 gives 0.5, which is just too little
            // to be taken below.
            float v = (float)input_read_axis(g_axis_watch_handles[i]) / 32768.0f;
            if (best < 0 || std::fabs(v) > std::fabs(best_v)) {
                best = i;
                best_v = v;
            }
        }
        if (best >= 0 && std::fabs(best_v) > 0.5f) {
            KeyBinding *b = g_binding_capture;
            b->key_name = nullptr;
            b->key_code = 0;
            b->axis_name = input_intern_name(g_axis_watch_names[best]);
            input_close_axis(b->axis);
            b->axis = g_axis_watch_handles[best];
            // The handle now belongs to the binding. It has to leave the watch list before
            // menu_end_capture runs, so that it does not have two owners.
            g_axis_watch_handles[best] = nullptr;
            // The range follows the direction of the push: a reading of -0.8 sets -0.0625 to
            // -0.9375, so only that half of the axis drives the control.
            b->lo = best_v > 0 ? 0.0625f : -0.0625f;
            b->hi = best_v > 0 ? 0.9375f : -0.9375f;
            menu_end_capture();
        }
    }
    // An axis overwrites whatever the events left in its row. An axis captured just above already
    // counts in this step.
    for (ControlMapEntry *row = state->rows; row->binding; row++)
        if (row->binding->axis)
            row->value = cfg_binding_axis_value(row->binding, input_read_axis(row->binding->axis));
    // Several rows add to one channel, so the sums must start from zero: Left at 1 and Right at
    // 0.25 give a steer of 0.75.
    std::fill(std::begin(state->channels), std::end(state->channels), 0.0f);
    for (const ControlMapEntry *row = state->rows; row->binding; row++)
        state->channels[row->channel] += row->sign * row->value;
}

// Call it once per step, because the sticky dab compares the channel with its value at the
// previous call.
RiderControls controls_rider_outputs(const ControlState *state, float current_clutch, int time_trial)
{
    const float *ch = state->channels;
    RiderControls r{};
    r.time_trial_reset = time_trial && ch[CH_BACK_UP] > 0.5f && g_cfg_time_trial_abort.index == 1;
    r.steer = g_cfg_reverse_steering.index == 1 ? -ch[CH_STEER] : ch[CH_STEER];
    r.front_brake = ch[CH_FRONT_BRAKE];
    r.rear_brake = ch[CH_REAR_BRAKE];
    r.throttle = ch[CH_THROTTLE];
    if (g_cfg_sticky_dab.index == 1) {
        // Only the rise through 0.5 toggles, so holding the control changes nothing more. Starting
        // from off, channel values 0, 1, 1, 0, 1 give off, on, on, on, off.
        if (g_sticky_dab_last < 0.5f && ch[CH_DAB] >= 0.5f)
            g_sticky_dab_on = 1 - g_sticky_dab_on;
        g_sticky_dab_last = ch[CH_DAB];
        r.dab = g_sticky_dab_on ? 1.0f : 0.0f;
    } else {
        r.dab = ch[CH_DAB];
    }
    r.back_up = ch[CH_BACK_UP];
    r.lean = ch[CH_LEAN];
    // The lever is fully in at 7/8 of the control's travel; the clutch opens
    // at once and closes at 4 per second.
    float target = std::clamp(1.0f - ch[CH_CLUTCH] * 8.0f / 7.0f, 0.0f, 1.0f);
    // At half travel the target is 1 - 4/7, about 0.43. A clutch at 1 goes there at once, while
    // one at 0 gains 4 * g_tick_seconds in this step.
    r.clutch = target <= current_clutch ? target : current_clutch + 4.0f * (float)g_tick_seconds;
    // This follows the level and not the press, so the value repeats in each step the control
    // stays past 0.5. Both shift keys together cancel to 0.
    r.shift = ch[CH_SHIFT] > 0.5f ? 1 : ch[CH_SHIFT] < -0.5f ? -1 : 0;
    return r;
}

void controls_apply_to_bike(const ControlState *state, Bike *bike, int time_trial, const ControlHooks *hooks)
{
    // Without a bike the sticky dab state does not advance either.
    if (!bike)
        return;
    // The new clutch depends on the present one, so it is read from the bike before any setter
    // runs.
    RiderControls r = controls_rider_outputs(state, bike_get_clutch(bike), time_trial);
    if (r.time_trial_reset && hooks && hooks->time_trial_reset)
        hooks->time_trial_reset();
    bike_set_steer(bike, r.steer);
    bike_set_front_brake(bike, r.front_brake);
    bike_set_rear_brake(bike, r.rear_brake);
    bike_set_throttle(bike, r.throttle);
    bike_set_dab(bike, r.dab);
    bike_set_back_up(bike, r.back_up);
    bike_set_lean(bike, r.lean);
    bike_set_clutch(bike, r.clutch);
    bike_shift_gear(bike, r.shift);
}

int controls_step_view(const int *order_slots, int count, int view_slot, int direction)
{
    if (count <= 0)
        return view_slot;
    // `count` stands for "not found". Both directions then end on the last entry. With order {4,
    // 7, 2}, slot 7 leads to 4 or 2, and a slot not listed leads to 2 either way.
    int p = count;
    for (int i = 0; i < count; i++)
        if (order_slots[i] == view_slot) {
            p = i;
            break;
        }
    int q = direction < 0 ? std::max(p - 1, 0) : std::min(p + 1, count - 1);
    return order_slots[q];
}
