// The control channels and the dispatch of input events inside each
// simulation step: key and button events set the control rows, the rows feed
// nine channels, the channels become the local rider's bike controls; the
// same dispatch opens and closes the menu, completes a binding capture and
// runs the game keys.
#pragma once

#include "settings/cfg.h"
#include "ui/menu.h"
#include "ui/ui.h"

struct Bike;
struct TovaWindow;

constexpr int CONTROL_ROWS = 12;
constexpr int CONTROL_CHANNELS = 9;
enum ControlChannel {
    CH_STEER, CH_THROTTLE, CH_FRONT_BRAKE, CH_REAR_BRAKE, CH_SHIFT, CH_CLUTCH, CH_DAB, CH_BACK_UP, CH_LEAN,
};
constexpr int VIEW_MODE_EDITOR = 2;
constexpr int VIEW_MODE_TITLE = 5;
constexpr int CODE_TYPED_TAB = 9;
constexpr int MENU_PAGE_CONSOLE_LINE = 16;

// One control row: a binding feeding a channel with a sign; value 0..1 is the
// binding's current strength.
struct ControlMapEntry {
    KeyBinding *binding;
    int channel;
    float sign;
    float value;
};

// The loop's copy of the control table (ended by a row with a NULL binding)
// and the channel sums of the current step.
struct ControlState {
    ControlMapEntry rows[CONTROL_ROWS + 1];
    float channels[CONTROL_CHANNELS];
};

// The frame loop's state that the dispatch reads and changes.
struct ControlLoop {
    int view_mode;        // 0..5
    int paused;
    int mouse_left_held;
    int server_named;     // a race server was named: no pause
    int menu_page_seen;   // g_menu_page at the step's start or its previous event
};

// What the dispatch calls in other modules; a NULL entry does nothing.
struct ControlHooks {
    void (*menu_handle_key)(int code);
    int (*editor_handle_input)(int code, int pressed);  // 1 when used
    void (*race_tick)();                                // the Step key's single step
    void (*demo_seek)(double seconds);
    void (*save_screenshot)();
    void (*view_cycle)();           // typed Tab
    void (*view_bike)(int direction);  // Previous (-1) / Next (+1) Bike
    void (*after_menu_key)();       // the viewed bike is read again
    void (*time_trial_reset)();
    void (*console_key)(int code);  // presses on the console page in place of the menu's
};

// The menu page, cursor, page-switch guard and binding capture are the
// menu's (ui/menu.h); the pointer and the menu key codes the toolkit's
// (ui/ui.h).
// Per program: the sticky sit/dab toggle and the channel value of the
// previous step.
extern int g_sticky_dab_on;
extern float g_sticky_dab_last;

// The twelve rows over g_bindings, values 0, channel sums 0.
void controls_init(ControlState *state);
// The menu key codes from their names ("up", "down", ..., "page down").
void controls_resolve_menu_keys(TovaWindow *window);

// Start of a step: the channel sums are cleared and the menu page is
// remembered (a change during the step sets g_menu_page_changed).
void controls_begin_step(ControlState *state, ControlLoop *loop);
// One event (code, pressed) of the step, in the order of the chain: control
// rows, mouse button, binding capture, Esc and the menu, game keys.
void controls_dispatch(ControlState *state, ControlLoop *loop, const ControlHooks *hooks, TovaWindow *window,
                       int code, int pressed);
// After the events of a step: axis capture, axis rows, channel sums.
void controls_end_step(ControlState *state);

// The local rider's controls of one step.
struct RiderControls {
    float steer, throttle, front_brake, rear_brake, dab, back_up, lean;
    float clutch;           // the value to set
    int shift;              // +1, 0, -1
    int time_trial_reset;   // Back up held in a time trial with aborting on
};
// The controls from the channels, the bike's current clutch and whether a
// time trial runs; updates the sticky sit/dab state.
RiderControls controls_rider_outputs(const ControlState *state, float current_clutch, int time_trial);
// controls_rider_outputs applied to the bike with the bike setters (the time
// trial reset through the hook).
void controls_apply_to_bike(const ControlState *state, Bike *bike, int time_trial, const ControlHooks *hooks);

// Previous/Next Bike over the race order (slots, count entries): the slot of
// the entry before (direction -1) or after (+1) the one viewing view_slot
// (clamped to the ends); view_slot unchanged for an empty order.
int controls_step_view(const int *order_slots, int count, int view_slot, int direction);
