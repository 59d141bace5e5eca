/*
 * Translates between text names and input codes, and opens, reads and closes device axes by name.
 * A name first goes through the alias table, then is matched against the key tables or split into
 * a device name and an index that is looked up in the window's device list. Interned strings tie
 * this together: they live for the whole run, so tables and lists hold bare pointers and compare
 * them directly. The key tables load on first use, while input_open_devices collects the devices
 * and builds the window's list of axis names.
 */
#include "platform/keys.h"

#include "platform/input.h"
#include "platform/joystick.h"
#include "platform/log.h"
#include "platform/window.h"
#include "util/util.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <set>
#include <string>
#include <utility>

constexpr int KEY_CODE_COUNT = 512;

// ---- interned names ---------------------------------------------------------------

const char *input_intern_name(const char *text)
{
    // Node-based: the stored strings never move, so their pointers stay valid.
    static std::set<std::string> *names = new std::set<std::string>();
    // insert returns the existing element when the text is already stored, so equal texts give the
    // same pointer. The set is never deleted, which keeps the pointers usable even during program
    // exit.
    return names->insert(text).first->c_str();
}

int input_name_compare(const char *a, const char *b)
{
    // Takes an unsigned char because isspace and tolower are undefined for negative values, which
    // a plain char above 127 can have.
    auto fold = [](unsigned char c) -> int {
        if (isspace(c) || c == '_')
            return ' ';
        return tolower(c);
    };
    for (;; a++, b++) {
        int ca = fold((unsigned char)*a), cb = fold((unsigned char)*b);
        // Ends are checked before the letters, so a prefix is not a match: "Esc" against "Escape"
        // stops at the fourth character and gives 1. The result tells only equal from different
        // and cannot be used for sorting.
        if (!*a || !*b)
            return (*a || *b) ? 1 : 0;
        if (ca != cb)
            return 1;
    }
}

// ---- key name tables ------------------------------------------------------------------

struct KeySpecialName {
    int code;
    const char *name;
};

static constexpr KeySpecialName s_special_names[] = {
    {EVENT_CLOSE, "Close"},
    {EVENT_MOUSE_LEFT, "Mouse Left"},
    {EVENT_MOUSE_MIDDLE, "Mouse Middle"},
    {EVENT_MOUSE_RIGHT, "Mouse Right"},
};

// A scancode may appear twice, as 0x39 does with "Space" and " ". Both spellings parse, but
// input_load_key_names takes the first that fits, so the order of such rows decides which one is
// shown.
struct KeyBuiltinName {
    int scancode;  // set-1 make code, + 0x100 for E0-prefixed keys
    const char *name;
};

// Names for keys the layout leaves unnamed; also accepted as input.
static constexpr KeyBuiltinName s_builtin_names[] = {
    {0x01, "Esc"},
    {0x0B, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"},
    {0x06, "5"}, {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"},
    {0x1E, "A"}, {0x30, "B"}, {0x2E, "C"}, {0x20, "D"}, {0x12, "E"}, {0x21, "F"},
    {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"},
    {0x32, "M"}, {0x31, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"},
    {0x1F, "S"}, {0x14, "T"}, {0x16, "U"}, {0x2F, "V"}, {0x11, "W"}, {0x2D, "X"},
    {0x15, "Y"}, {0x2C, "Z"},
    {0x0C, "-"}, {0x0D, "="}, {0x1A, "["}, {0x1B, "]"}, {0x27, ";"}, {0x28, "'"},
    {0x29, "`"}, {0x2B, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Enter"},
    {0x1D, "Left Ctrl"}, {0x2A, "Left Shift"}, {0x36, "Right Shift"},
    {0x39, "Space"}, {0x39, " "},
    {0x3A, "Caps Lock"}, {0x11D, "Right Ctrl"},
    {0x152, "Insert"}, {0x153, "Delete"}, {0x147, "Home"}, {0x14F, "End"},
    {0x149, "Page Up"}, {0x151, "Page Down"},
    {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"},
    {0x135, "Keypad /"}, {0x37, "Keypad *"}, {0x4A, "Keypad -"},
    {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"}, {0x4E, "Keypad +"},
    {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"},
    {0x11C, "Keypad Enter"}, {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};
static_assert(sizeof(s_builtin_names) / sizeof(s_builtin_names[0]) == 98, "98 built-in key names");

static bool s_names_loaded;
static const char *s_system_names[KEY_CODE_COUNT];  // interned, "" for none
static const char *s_code_names[KEY_CODE_COUNT];    // what input_key_name gives

void input_load_key_names()
{
    if (s_names_loaded)
        return;
    // Set before the work is done: the second loop calls input_parse_key_code, which calls back
    // into this function and would otherwise recurse without end.
    s_names_loaded = true;
    for (int k = 0; k < KEY_CODE_COUNT; k++) {
        // Every slot gets at least the empty string, so later code can test the first character
        // without checking for NULL.
        s_system_names[k] = input_intern_name("");
        int sdl = input_sdl_from_scancode(k);
        if (!sdl)
            continue;
        SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)sdl);
        const char *name = key != SDLK_UNKNOWN ? SDL_GetKeyName(key) : "";
        if (!name || !*name)
            continue;
        const char *interned = input_intern_name(name);
        // A name two keys share stays with the first, so that it parses back
        // to the key that shows it.
        bool taken = false;
        // Comparing pointers is enough because both names are interned.
        for (int j = 0; j < k && !taken; j++)
            taken = s_system_names[j] == interned;
        if (!taken)
            s_system_names[k] = interned;
    }
    // A second loop, because the check of a built-in name has to see the layout names of all keys,
    // including those with higher codes than k.
    for (int k = 0; k < KEY_CODE_COUNT; k++) {
        const char *name = nullptr;
        if (*s_system_names[k]) {
            name = s_system_names[k];
        } else {
            for (const KeyBuiltinName &b : s_builtin_names) {
                int code = 0;
                // A built-in name that a layout key already uses would parse to
                // that key; such a code is shown in hex instead.
                if (b.scancode == k && input_parse_key_code(&code, b.name) && code == EVENT_KEY_BASE + k) {
                    name = input_intern_name(b.name);
                    break;
                }
            }
        }
        // The hex form is one input_parse_key_code accepts, so the name still leads back to its
        // code: k = 300 is shown as "0x12c" and parses to 300 again.
        if (!name) {
            char hex[16];
            snprintf(hex, sizeof hex, "0x%x", k);
            name = input_intern_name(hex);
        }
        s_code_names[k] = name;
    }
}

// One search through the special, layout and built-in names, in that order of precedence. The
// first match wins, and code is written only on a match.
static int key_match_pass(int *code, const char *name, bool loose)
{
    auto same = [&](const char *candidate) {
        return loose ? input_name_compare(candidate, name) == 0 : strcmp(candidate, name) == 0;
    };
    for (const KeySpecialName &s : s_special_names)
        if (same(s.name)) {
            *code = s.code;
            return 1;
        }
    for (int k = 0; k < KEY_CODE_COUNT; k++)
        if (*s_system_names[k] && same(s_system_names[k])) {
            *code = EVENT_KEY_BASE + k;
            return 1;
        }
    for (const KeyBuiltinName &b : s_builtin_names)
        if (same(b.name)) {
            *code = EVENT_KEY_BASE + b.scancode;
            return 1;
        }
    return 0;
}

int input_parse_key_code(int *code, const char *name)
{
    if (!name)
        return 0;
    // Loading checks the built-in names through here; by then the layout's
    // names are in place and the loaded flag is set.
    input_load_key_names();
    // The exact pass covers all three tables before the loose one starts, so an exact built-in
    // name beats a layout name that differs only in case or underscores.
    if (key_match_pass(code, name, false) || key_match_pass(code, name, true))
        return 1;
    unsigned value = 0;
    int used = 0;
    // %n stores how many characters were consumed and is not counted in the result. It serves to
    // reject trailing text: "0x1F" passes, "0x1Fz" does not, and "0x200" fails the range check.
    if (sscanf(name, "0x%x%n", &value, &used) == 1 && name[used] == '\0' && value <= 0x1FF) {
        *code = EVENT_KEY_BASE + (int)value;
        return 1;
    }
    return 0;
}

// Device names must match exactly, case included, unlike key names.
static InputDevice *input_find_device(TovaWindow *window, const char *name)
{
    if (!window)
        return nullptr;
    for (InputDevice *d = window->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0)
            return d;
    return nullptr;
}

int input_parse_key(TovaWindow *window, int *code, const char *name)
{
    if (!name)
        return 0;
    name = input_resolve_alias(name);
    // Keys are tried first, so a device button is considered only when the text names no key.
    if (input_parse_key_code(code, name))
        return 1;
    char device_name[64];
    int n = -1;
    // "Joystick1.key[3]" and "Joystick1 button 3" both give "Joystick1" and 3. The first pattern
    // ends the device name at a dot and the second at white space, which works because
    // di_make_name strips blanks and dots from its names. The width 63 leaves room for the
    // terminator.
    if (sscanf(name, "%63[^.].key[%d]", device_name, &n) != 2 && sscanf(name, "%63s button %d", device_name, &n) != 2)
        return 0;
    // The limit matches input_button_name, which keeps only the low 8 bits of a code.
    if (n < 0 || n > 255)
        return 0;
    InputDevice *d = input_find_device(window, device_name);
    if (!d || n >= d->button_count)
        return 0;
    // A device without the callback is recorded as not enabled. The code is returned whatever the
    // callback answers.
    d->buttons_enabled = d->enable_buttons ? d->enable_buttons(d) : 0;
    *code = (int)(d->id + (uint32_t)n);
    return 1;
}

const char *input_button_name(InputDevice *device, int code)
{
    char text[1100];
    snprintf(text, sizeof text, "%.1000s button %d", device->name, code & 0xFF);
    return input_intern_name(text);
}

// Goes from the fixed codes to the window's devices, so special and keyboard codes get a name even
// when window is NULL.
const char *input_key_name(TovaWindow *window, int code)
{
    input_load_key_names();
    for (const KeySpecialName &s : s_special_names)
        if (s.code == code)
            return input_intern_name(s.name);
    if (code >= EVENT_KEY_BASE && code < EVENT_KEY_BASE + KEY_CODE_COUNT)
        return s_code_names[code - EVENT_KEY_BASE];
    // Device ids start at 0x10000, since input_new_device_id skips slot 0; anything lower that was
    // not matched above belongs to no device.
    if (code < 0x10000 || !window)
        return nullptr;
    // The upper half is the device and the lower half the button: 0x50003 is button 3 of the
    // device with id 0x50000.
    uint32_t id = (uint32_t)code & ~0xFFFFu;
    for (InputDevice *d = window->devices; d; d = d->next)
        if (d->id == id)
            return input_button_name(d, code);
    return nullptr;
}

// ---- aliases ------------------------------------------------------------------------

static std::forward_list<std::pair<std::string, std::string>> &alias_list()
{
    // Entries are added but never changed or removed, so the pointers input_resolve_alias returns
    // stay valid for the whole run.
    static auto *list = new std::forward_list<std::pair<std::string, std::string>>();
    return *list;
}

int input_add_alias(const char *alias, const char *target)
{
    for (const auto &entry : alias_list())
        if (entry.first == alias) {
            log_printf("Second alias for '%s' ('%s') ignored\n", alias, target);
            return 0;
        }
    alias_list().emplace_front(alias, target);
    return 1;
}

const char *input_resolve_alias(const char *name)
{
    for (const auto &entry : alias_list())
        if (entry.first == name)
            return entry.second.c_str();
    return name;
}

// ---- devices -------------------------------------------------------------------------

uint32_t input_new_device_id(TovaWindow *window, const char *name)
{
    // The id starts from a hash of the name, with even and odd positions summed apart so that most
    // swaps of neighbouring letters change it. For "cursor" the sums are 324 and 346, so 324 + 256
    // * 346 = 88900, which modulo 32768 is slot 23364 and gives the id 0x5B440000.
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        if (i % 2 == 0)
            even += (signed char)name[i];
        else
            odd += (signed char)name[i];
    }
    // Names of negative bytes give negative sums: the id must stay in bits
    // 16..30 or it would clash with the release bit of the event queue.
    int slot = ((even + 256 * odd) % 32768 + 32768) % 32768;
    // When a slot is taken the next one is tried, wrapping at the end, so each slot is visited
    // once before giving up. Slot 0 is skipped because an id of 0 reports failure.
    for (int tries = 0; tries < 32768; tries++, slot = (slot + 1) % 32768) {
        if (slot == 0)
            continue;
        uint32_t id = (uint32_t)slot << 16;
        bool used = false;
        for (InputDevice *d = window ? window->devices : nullptr; d && !used; d = d->next)
            used = d->id == id;
        if (!used)
            return id;
    }
    return 0;
}

// Usable only while input_open_devices holds axis_name_list open, between array_create and
// array_release.
int input_add_axis_name(TovaWindow *window, const char *name)
{
    const char *interned = input_intern_name(name);
    for (int i = 0; i < window->axis_name_list.count; i++)
        if (*(const char **)array_get(&window->axis_name_list, i) == interned)
            return 1;
    return array_append(&window->axis_name_list, &interned);
}

const char *const *input_axis_names(TovaWindow *window)
{
    return window ? window->axis_names : nullptr;
}

int input_open_devices(TovaWindow *window)
{
    if (!array_create(&window->axis_name_list, (int)sizeof(const char *)))
        return 0;
    // The result is ignored on purpose of control flow: a window without joysticks still opens.
    // The list must exist before this call, because di_add_device appends its axis names to it.
    di_open_devices(window);
    cursor_add_device(window);
    int count = window->axis_name_list.count;
    // One extra zeroed entry ends the array with NULL, so with no joysticks it is an empty list
    // rather than a NULL pointer.
    const char **names = (const char **)calloc((size_t)count + 1, sizeof(const char *));
    if (!names) {
        array_release(&window->axis_name_list);
        return 0;
    }
    for (int i = 0; i < count; i++)
        names[i] = *(const char **)array_get(&window->axis_name_list, i);
    window->axis_names = names;
    // Only the list of pointers goes away; the names are interned and remain valid in
    // window->axis_names.
    array_release(&window->axis_name_list);
    input_add_alias("cursor-left", "Mouse Left");
    input_add_alias("cursor-middle", "Mouse Middle");
    input_add_alias("cursor-right", "Mouse Right");
    return 1;
}

// ---- the cursor device ----------------------------------------------------------------

static int cursor_enable_buttons(InputDevice *)
{
    return 1;
}

static int cursor_open_axes(InputDevice *)
{
    return 1;
}

static void cursor_close_axes(InputDevice *) {}

static int cursor_read_axis(InputDevice *device, int index)
{
    if (!device->window || !device->window->system_window)
        return 0;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    // Any index but 0 reads y; input_open_axis admits only 0 and 1 because axis_count is 2.
    return index == 0 ? x : y;
}

// Nothing to gather here, since cursor_read_axis asks SDL for the position on each read.
static void cursor_poll(InputDevice *) {}

// The device was allocated as a plain InputDevice and its name is interned, so nothing else has to
// be released.
static void cursor_free(InputDevice *device)
{
    delete device;
}

int cursor_add_device(TovaWindow *window)
{
    InputDevice *d = new (std::nothrow) InputDevice();
    if (!d)
        return 0;
    d->name = input_intern_name("cursor");
    d->id = input_new_device_id(window, d->name);
    // With no buttons, "cursor.key[0]" is refused by input_parse_key; the pointer's buttons are
    // bound through the special names such as "Mouse Left".
    d->button_count = 0;
    d->axis_count = 2;
    d->enable_buttons = cursor_enable_buttons;
    d->open_axes = cursor_open_axes;
    d->close_axes = cursor_close_axes;
    d->read_axis = cursor_read_axis;
    d->poll = cursor_poll;
    d->free = cursor_free;
    input_add_device(window, d);
    input_add_alias("cursor-x", "cursor.axis[0]");
    input_add_alias("cursor-y", "cursor.axis[1]");
    return 1;
}

// ---- axes ------------------------------------------------------------------------------

AxisHandle *input_open_axis(TovaWindow *window, const char *name)
{
    if (!name)
        return nullptr;
    name = input_resolve_alias(name);
    char device_name[64];
    int n = -1;
    if (sscanf(name, "%63[^.].axis[%d]", device_name, &n) != 2 && sscanf(name, "%63s axis %d", device_name, &n) != 2)
        return nullptr;
    InputDevice *d = input_find_device(window, device_name);
    if (!d || n < 0 || n >= d->axis_count)
        return nullptr;
    // open_axes runs only for the first handle. A device without that callback counts as refusing.
    if (d->axis_users == 0 && !(d->open_axes && d->open_axes(d)))
        return nullptr;
    AxisHandle *handle = new (std::nothrow) AxisHandle{d, n};
    if (!handle) {
        // Undoes the open_axes above, but only if no other handle is using the device's axes.
        if (d->axis_users == 0 && d->close_axes)
            d->close_axes(d);
        return nullptr;
    }
    d->axis_users++;
    return handle;
}

// Reads the device through the handle, so handles have to be closed before their device is freed.
void input_close_axis(AxisHandle *handle)
{
    if (!handle)
        return;
    InputDevice *d = handle->device;
    if (d->axis_users > 0) {
        d->axis_users--;
        if (d->axis_users == 0 && d->close_axes)
            d->close_axes(d);
    }
    delete handle;
}

int input_read_axis(const AxisHandle *handle)
{
    if (!handle || !handle->device->read_axis)
        return 0;
    // On a relative device the read consumes the motion, so two handles on the same axis share it
    // instead of each seeing all of it.
    return handle->device->read_axis(handle->device, handle->index);
}
