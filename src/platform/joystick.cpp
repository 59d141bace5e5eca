/*
 * Turns attached SDL joysticks, and optionally the mouse, into input devices of a window.
 * di_open_devices starts SDL's joystick subsystem, walks its device list once, builds a DiDevice
 * per usable entry and hands it to input_add_device; from then on the device is used through the
 * callbacks stored in its base. Those callbacks share di_poll, which copies SDL's state into the
 * device's own arrays and queues an event for each button that changed. Reading an axis polls
 * first, so it can also queue button events.
 */
#include "platform/joystick.h"

#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

constexpr int DI_FLAG_RELATIVE = 2;
// Room for the longest suffix di_make_name can append: 63 cleaned characters, "#99999" and the
// terminator take 70 of the 72 bytes in DiDevice::name.
constexpr size_t DI_NAME_SUFFIX = 8;

// A device of this module; `base` first so the callbacks' InputDevice* is one.
struct DiDevice {
    InputDevice base;
    SDL_Joystick *joystick;  // NULL for the mouse
    // The last polled values of a joystick, or the mouse motion not yet read. The size must equal
    // base.axis_count, which bounds the loop in di_poll.
    std::vector<int> axes;
    // Last seen state, 0 or 1; di_poll compares against it so that holding a button does not queue
    // repeated events.
    std::vector<uint8_t> buttons;
    int flags;
    char name[64 + DI_NAME_SUFFIX];
};

static DiDevice *di_of(InputDevice *device)
{
    return reinterpret_cast<DiDevice *>(device);
}

// A NULL window has no devices, so no name counts as used and di_make_name keeps the plain cleaned
// name.
static bool di_name_used(TovaWindow *window, const char *name)
{
    for (InputDevice *d = window ? window->devices : nullptr; d; d = d->next)
        if (strcmp(d->name, name) == 0)
            return true;
    return false;
}

void di_make_name(TovaWindow *window, const char *instance_name, char *out, size_t size)
{
    // With no room even for a terminator, out is left untouched.
    if (size == 0)
        return;
    char clean[64];
    size_t n = 0;
    for (const char *p = instance_name; *p && n + 1 < sizeof clean; p++)
        if (*p != ' ' && *p != '.' && *p != '\t')
            clean[n++] = *p;
    clean[n] = '\0';
    snprintf(out, size, "%s", clean);
    // Each try is rebuilt from clean, so suffixes do not pile up: with "Joystick1" taken the next
    // tries are "Joystick1#2" and "Joystick1#3". The upper bound ends the search even when out is
    // too short for the suffix to show.
    for (int suffix = 2; di_name_used(window, out) && suffix < 100000; suffix++)
        snprintf(out, size, "%s#%d", clean, suffix);
}

// ---- callbacks -----------------------------------------------------------------------

static void di_poll(InputDevice *device)
{
    DiDevice *d = di_of(device);
    if (d->joystick) {
        SDL_JoystickUpdate();
        for (int i = 0; i < device->axis_count; i++) {
            int v = SDL_JoystickGetAxis(d->joystick, i);
            // SDL's range is one wider on the negative side, so -32768 becomes -32767 and the axis
            // stays symmetric around 0.
            d->axes[(size_t)i] = std::clamp(v, -AXIS_RANGE, AXIS_RANGE);
        }
        for (int i = 0; i < device->button_count; i++) {
            uint8_t state = SDL_JoystickGetButton(d->joystick, i) ? 1 : 0;
            if (state != d->buttons[(size_t)i]) {
                d->buttons[(size_t)i] = state;
                // The event code is the device id plus the button index, the same sum
                // input_parse_key returns for a binding.
                input_push_event_now(device->window, (int)(device->id + (uint32_t)i), state);
            }
        }
        return;
    }
    // The mouse: motion accumulates until an axis is read.
    SDL_PumpEvents();
    int dx = 0, dy = 0;
    Uint32 mask = SDL_GetRelativeMouseState(&dx, &dy);
    // Added, not assigned: SDL resets its relative motion on this call, so motion fetched by a
    // poll between two reads would otherwise be lost.
    d->axes[0] += dx;
    d->axes[1] += dy;
    // Right comes before middle, unlike SDL's own numbering, because key[1] is aliased as
    // "mouse-right" and key[2] as "mouse-middle".
    static constexpr Uint32 order[3] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
    for (int i = 0; i < device->button_count && i < 3; i++) {
        uint8_t state = (mask & order[i]) ? 1 : 0;
        if (state != d->buttons[(size_t)i]) {
            d->buttons[(size_t)i] = state;
            input_push_event_now(device->window, (int)(device->id + (uint32_t)i), state);
        }
    }
}

static int di_enable_buttons(InputDevice *)
{
    return 1;
}

static int di_open_axes(InputDevice *)
{
    return 1;
}

static void di_close_axes(InputDevice *) {}

static int di_read_axis(InputDevice *device, int index)
{
    DiDevice *d = di_of(device);
    if (index < 0 || index >= device->axis_count)
        return 0;
    di_poll(device);
    int value = d->axes[(size_t)index];
    // Only the axis read is cleared. After a motion of (5, 3), reading axis 0 gives 5 and leaves
    // the 3 waiting for a read of axis 1.
    if (d->flags & DI_FLAG_RELATIVE)
        d->axes[(size_t)index] = 0;
    return value;
}

// Has to delete through DiDevice, the type that was allocated, so that the vectors are destroyed
// too.
static void di_free(InputDevice *device)
{
    DiDevice *d = di_of(device);
    log_printf("Killing %s\n", d->name);
    if (d->joystick)
        SDL_JoystickClose(d->joystick);
    delete d;
}

static DiDevice *di_new_device(TovaWindow *window, const char *instance_name)
{
    // The parentheses zero the whole object, so joystick is NULL and flags is 0 until the caller
    // sets them.
    DiDevice *d = new (std::nothrow) DiDevice();
    if (!d) {
        log_printf("Out of memory\n");
        return nullptr;
    }
    di_make_name(window, instance_name, d->name, sizeof d->name);
    // Points into the same allocation, so the name lives exactly as long as the device, and a
    // DiDevice must not be copied or moved.
    d->base.name = d->name;
    d->base.id = input_new_device_id(window, d->name);
    d->base.enable_buttons = di_enable_buttons;
    d->base.open_axes = di_open_axes;
    d->base.close_axes = di_close_axes;
    d->base.read_axis = di_read_axis;
    d->base.poll = di_poll;
    d->base.free = di_free;
    return d;
}

// One attached joystick; failures are logged and leave the device out.
static void di_add_device(TovaWindow *window, int index)
{
    char instance[32];
    snprintf(instance, sizeof instance, "Joystick %d", index + 1);
    const char *product = SDL_JoystickNameForIndex(index);
    log_printf("%s (%s)\n", instance, product ? product : "");
    DiDevice *d = di_new_device(window, instance);
    if (!d)
        return;
    d->joystick = SDL_JoystickOpen(index);
    // From here to input_add_device the device belongs to this function, so each failure path
    // deletes it, and closes the joystick first once it is open.
    if (!d->joystick) {
        log_printf("Can't create \"%s\"\n", d->name);
        delete d;
        return;
    }
    int axes = SDL_JoystickNumAxes(d->joystick);
    int buttons = SDL_JoystickNumButtons(d->joystick);
    if (axes < 0 || buttons < 0) {
        log_printf("Can't get device caps\n");
        SDL_JoystickClose(d->joystick);
        delete d;
        return;
    }
    if (axes == 0 && buttons == 0) {
        log_printf("Ignoring Dunsel device\n");
        SDL_JoystickClose(d->joystick);
        delete d;
        return;
    }
    log_printf("%d axes, %d keys\n", axes, buttons);
    // The counts are capped before the arrays are sized, so axes past the limit are never polled.
    if (axes > DI_MAX_AXES) {
        log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", "axis 100");
        axes = DI_MAX_AXES;
    }
    if (buttons > DI_MAX_BUTTONS) {
        log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n",
                   "button 500");
        buttons = DI_MAX_BUTTONS;
    }
    d->base.axis_count = axes;
    d->base.button_count = buttons;
    d->axes.assign((size_t)axes, 0);
    d->buttons.assign((size_t)buttons, 0);
    for (int i = 0; i < axes; i++)
        log_printf("axis %d is %s\n", i, "absolute");
    // Buttons already held at start do not count as presses.
    SDL_JoystickUpdate();
    for (int i = 0; i < buttons; i++)
        d->buttons[(size_t)i] = SDL_JoystickGetButton(d->joystick, i) ? 1 : 0;
    for (int i = 0; i < axes; i++) {
        char axis_name[256];
        snprintf(axis_name, sizeof axis_name, "%.200s axis %d", d->name, i);
        log_printf("Adding axis \"%s\"\n", axis_name);
        input_add_axis_name(window, axis_name);
    }
    input_add_device(window, &d->base);
}

// The mouse as a relative device: two motion axes and three buttons.
static void di_add_mouse(TovaWindow *window)
{
    log_printf("%s (%s)\n", "Mouse", "System mouse");
    DiDevice *d = di_new_device(window, "Mouse");
    if (!d)
        return;
    d->flags = DI_FLAG_RELATIVE;
    d->base.axis_count = 2;
    d->base.button_count = 3;
    d->axes.assign(2, 0);
    d->buttons.assign(3, 0);
    log_printf("%d axes, %d keys\n", 2, 3);
    log_printf("axis %d is %s\n", 0, "relative");
    log_printf("axis %d is %s\n", 1, "relative");
    int dx, dy;
    // Fetches and drops the motion gathered so far, so the first read does not report movement
    // from before the device existed.
    SDL_GetRelativeMouseState(&dx, &dy);
    input_add_device(window, &d->base);
}

int di_open_devices(TovaWindow *window)
{
    if (!option_bool("dinput", 1)) {
        log_printf("DirectInput disabled\n");
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        log_printf("Can't open direct input library\n");
        log_printf("SDL joystick: %s\n", SDL_GetError());
        return 0;
    }
    log_printf("DirectInput roll call...\n");
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++)
        di_add_device(window, i);
    // The default is 1, so the mouse is added only when the option is explicitly "no" or "off".
    if (!option_bool("dinputsticksonly", 1))
        di_add_mouse(window);
    log_printf("End of DirectInput roll call\n");
    static constexpr const char *aliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},         {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},       {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},     {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"}, {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    // Added whether or not the devices exist; an alias to an absent joystick simply fails later,
    // when input_parse_key or input_open_axis looks for the device.
    for (const auto &a : aliases)
        input_add_alias(a[0], a[1]);
    return 1;
}
