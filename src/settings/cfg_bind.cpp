// The twenty key bindings: defaults, the settings-file syntax, resolution.
#include "files/vfs.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "settings/cfg.h"
#include "util/util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

// Holds the controls and takes each one from settings text to a key code or an open axis.
// cfg_reset_bindings has to come first, as it alone sets the labels. cfg_parse_binding then
// replaces the name and range but leaves the code 0 and the handle NULL, so a binding parsed after
// cfg_resolve_bindings has to be resolved again.
KeyBinding g_bindings[CFG_BINDING_COUNT];

struct CfgBindingDefault {
    const char *label;
    const char *config_key;
    const char *key;
};

// Rows are matched to CfgBindingIndex by position alone, so a new control needs its row and its
// enum value at the same place.
static const CfgBindingDefault s_binding_defaults[CFG_BINDING_COUNT] = {
    {"Left", "left_key", "left"},
    {"Right", "right_key", "right"},
    {"Throttle", "throttle_key", "x"},
    {"Front Brake", "front_brake_key", "c"},
    {"Rear Brake", "rear_brake_key", "v"},
    {"Upshift", "upshift_key", "up"},
    {"Downshift", "downshift_key", "down"},
    {"Clutch", "clutch_key", "z"},
    {"Sit/Dab", "dab_key", "right ctrl"},
    {"Back up", "back_up_key", "b"},
    {"Lean Forward", "lean_forward_key", "n"},
    {"Lean Backward", "lean_backward_key", "m"},
    {"Pause", "pause_key", "pause"},
    {"Step", "step_key", "."},
    {"Rewind", "rewind_key", "\\"},
    {"Skip", "skip_key", "/"},
    {"Previous Bike", "prev_key", "["},
    {"Next Bike", "next_key", "]"},
    {"Chat", "console_key", "t"},
    {"Screenshot", "screenshot_key", "s"},
};

const char *cfg_binding_key(int i)
{
    return i >= 0 && i < CFG_BINDING_COUNT ? s_binding_defaults[i].config_key : nullptr;
}

void cfg_reset_bindings()
{
    for (int i = 0; i < CFG_BINDING_COUNT; i++) {
        g_bindings[i] = KeyBinding{};
        g_bindings[i].label = s_binding_defaults[i].label;
        g_bindings[i].key_name = str_pool_intern(s_binding_defaults[i].key);
    }
}

int cfg_parse_binding(KeyBinding *b, const char *text)
{
    while (*text && isspace((unsigned char)*text))
        text++;
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    b->axis = nullptr;
    b->lo = 0.0f;
    b->hi = 1.0f;
    float lo, hi;
    const char *close = strchr(text, ')');
    // "(k)left" fails the number scan and falls through to the key case. The count of 2 does not
    // prove that the closing bracket was there, hence the separate test of close, which also marks
    // where the axis name starts.
    if (text[0] == '(' && close && sscanf(text, "(%f,%f)", &lo, &hi) == 2) {
        // A range that is not finite would reach the control channels as NaN.
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            log_printf("Axis binding \"%s\" has a bad range, ignored\n", text);
            b->hi = 1.0f;
            return 1;
        }
        b->lo = lo;
        b->hi = hi;
        b->axis_name = str_pool_intern(close + 1);
        return 1;
    }
    b->key_name = str_pool_intern(strncmp(text, "(k)", 3) == 0 ? text + 3 : text);
    return 1;
}

int cfg_write_binding(VfsFile *f, const char *config_key, const KeyBinding *b)
{
    if (b->key_name)
        return vfs_printf(f, "%s=(k)%s\n", config_key, b->key_name) >= 0;
    if (b->axis_name)
        return vfs_printf(f, "%s=(%f,%f)%s\n", config_key, (double)b->lo, (double)b->hi, b->axis_name) >= 0;
    return 1;
}

float cfg_binding_axis_value(const KeyBinding *b, int raw)
{
    if (b->hi == b->lo)
        return 0.0f;
    // The range may run backwards: with lo 0 and hi -1, a raw reading of -16384 gives v = -0.5 and
    // a result of 0.5, while positive readings clamp to 0.
    float v = (float)raw / 32768.0f;
    return std::clamp((v - b->lo) / (b->hi - b->lo), 0.0f, 1.0f);
}

void cfg_resolve_bindings(TovaWindow *window)
{
    for (KeyBinding &b : g_bindings) {
        if (b.key_name)
            input_parse_key(window, &b.key_code, b.key_name);
        else if (b.axis_name)
            b.axis = input_open_axis(window, b.axis_name);
    }
}

void cfg_close_binding_axes()
{
    for (KeyBinding &b : g_bindings) {
        input_close_axis(b.axis);
        // Forgetting the handle keeps a second call from closing the same axis again.
        b.axis = nullptr;
    }
}
