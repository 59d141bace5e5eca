// Names of keys, mouse and device buttons and device axes; the global alias
// table; the cursor device; axis handles.
//
// Every bindable input has a text name: the settings file and the menus use
// them. Key codes are those of platform/input.h. Names of keyboard keys come
// from SDL's keyboard layout (after the video subsystem started), with a
// built-in table for keys SDL leaves unnamed. Main thread only.
#pragma once

#include <cstdint>

struct TovaWindow;
struct InputDevice;

// An open axis of a device: {device, index}. Made by input_open_axis, freed by
// input_close_axis.
struct AxisHandle {
    InputDevice *device;
    int index;
};

// Axis values of absolute device axes run from -AXIS_RANGE to AXIS_RANGE.
constexpr int AXIS_RANGE = 0x7FFF;

// ---- names --------------------------------------------------------------------

// The stored copy of `text`: each text is kept once for the whole run, so two
// interned names are equal exactly when their pointers are. Never NULL.
const char *input_intern_name(const char *text);

// 0 when a and b are equal loosely: white space and '_' count as a blank and
// letters compare without case ("left_ctrl" equals "Left Ctrl"); non-zero
// otherwise.
int input_name_compare(const char *a, const char *b);

// Fetches the layout's key names once (later calls do nothing). Names that
// two keys share stay with the first key, so every code's name parses back to
// that code.
void input_load_key_names();

// Key or special-code name to its event code: 1 and *code set, else 0 and
// *code unchanged. Accepts the special names ("Close", "Mouse Left", ...), the
// layout's names, the built-in names (exactly first, then loosely), and
// "0x%x" up to 0x1FF.
int input_parse_key_code(int *code, const char *name);

// input_parse_key_code after one step of alias resolution, then device
// buttons "Dev.key[n]" or "Dev button n" (n 0..255 and below the device's
// button count); a device button enables that device's button events.
int input_parse_key(TovaWindow *window, int *code, const char *name);

// The interned name of an event code; NULL for typed characters and for
// codes of no known device.
const char *input_key_name(TovaWindow *window, int code);

// The interned text "%.1000s button %d" with the device's name and the low 8
// bits of code.
const char *input_button_name(InputDevice *device, int code);

// ---- aliases ------------------------------------------------------------------

// Adds alias -> target for the whole run: 1; 0 when the alias exists already
// (logged, the first target stays).
int input_add_alias(const char *alias, const char *target);
// The target of the alias `name`, or `name` itself (one step, no chains).
const char *input_resolve_alias(const char *name);

// ---- devices ------------------------------------------------------------------

// A new device id for `name` (bits 16..30, unused by the window's devices),
// 0 when every id is taken.
uint32_t input_new_device_id(TovaWindow *window, const char *name);

// While the window opens: the joystick devices, the cursor device, the axis
// name array and the cursor button aliases. 1 on success.
int input_open_devices(TovaWindow *window);

// Appends an interned copy of `name` to the axis names under construction
// (ignored when present). 1 on success.
int input_add_axis_name(TovaWindow *window, const char *name);

// NULL-terminated names of all absolute device axes ("Joystick1 axis 0", ...);
// NULL before the window collected its devices.
const char *const *input_axis_names(TovaWindow *window);

// Adds the cursor device ("cursor": axes 0 and 1 are the pointer's x and y in
// client pixels) and the aliases "cursor-x", "cursor-y". 1 on success.
int cursor_add_device(TovaWindow *window);

// ---- axes ---------------------------------------------------------------------

// Opens the axis "Dev.axis[n]" or "Dev axis n" (after alias resolution): a
// new handle, NULL when no such axis exists or the device refuses. The first
// handle of a device opens its axes.
AxisHandle *input_open_axis(TovaWindow *window, const char *name);
// Releases the handle (NULL ignored); the last handle of a device closes its
// axes.
void input_close_axis(AxisHandle *handle);
// The axis value: client pixels for the cursor, -0x7FFF..0x7FFF for absolute
// device axes, the motion since the previous read for relative ones. 0 for a
// NULL handle.
int input_read_axis(const AxisHandle *handle);
