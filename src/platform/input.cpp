/*
 * Queues time-stamped input events in a window's ring, hands them to the game, translates between
 * SDL and set-1 scan codes, and keeps the window's linked list of input devices. Producers push
 * under the window's queue mutex. Consumers share one path that pumps messages, tries a pop, polls
 * the devices and tries again, so device events enter through the same ring as the others. The
 * bare ring functions take no lock, so code working on a window's queue has to hold that mutex
 * around them. Both scan code directions rest on one pair list, searched directly one way and
 * indexed through a compile-time table the other.
 */
#include "platform/input.h"

#include "platform/log.h"
#include "platform/time.h"
#include "platform/window.h"

#include <SDL.h>

// ---- the ring ------------------------------------------------------------------

void input_queue_push(EventQueue *queue, int code, int pressed, int32_t sec, int32_t usec)
{
    // With 256 events queued the slot computed below would equal head, so storing would overwrite
    // the oldest event while count ran past the array size.
    if (queue->count >= EVENT_QUEUE_SIZE)
        return;
    // The tail is derived from head and count, not stored: head 250 with 10 queued gives 260 % 256
    // = slot 4.
    int slot = (queue->head + queue->count) % EVENT_QUEUE_SIZE;
    // Bit 31 is cleared first so that only the pressed argument decides it; code 0x1001 is stored
    // as 0x1001 when pressed and 0x80001001 when released.
    uint32_t stored = (uint32_t)code & ~EVENT_RELEASE_BIT;
    if (!pressed)
        stored |= EVENT_RELEASE_BIT;
    queue->code[slot] = stored;
    queue->sec[slot] = sec;
    queue->usec[slot] = usec;
    queue->count++;
}

void input_queue_push_now(EventQueue *queue, int code, int pressed)
{
    int32_t sec, usec;
    time_now(&sec, &usec);
    input_queue_push(queue, code, pressed, sec, usec);
}

int input_queue_pop(EventQueue *queue, int *code, int *pressed, int32_t *sec, int32_t *usec)
{
    if (queue->count <= 0)
        return 0;
    int slot = queue->head;
    uint32_t stored = queue->code[slot];
    *code = (int)(stored & ~EVENT_RELEASE_BIT);
    *pressed = (stored & EVENT_RELEASE_BIT) ? 0 : 1;
    if (sec)
        *sec = queue->sec[slot];
    if (usec)
        *usec = queue->usec[slot];
    // Advancing head and lowering count together leaves the tail where it was: head 255 wraps to
    // 0, and the next push still lands behind the newest event.
    queue->head = (slot + 1) % EVENT_QUEUE_SIZE;
    queue->count--;
    return 1;
}

int input_queue_pop_code(EventQueue *queue, int *code, int *pressed)
{
    return input_queue_pop(queue, code, pressed, nullptr, nullptr);
}

// Looks at the oldest stamp without removing it, then leaves the removal to input_queue_pop. Both
// steps need the same lock hold when the ring is shared.
int input_queue_pop_before(EventQueue *queue, int *code, int *pressed, int32_t sec, int32_t usec)
{
    if (queue->count <= 0)
        return 0;
    int slot = queue->head;
    // An equal stamp passes. With a limit of 10 s 500 us, an event at 9 s 999999 us is taken, one
    // at 10 s 500 us is taken, and one at 10 s 501 us stays queued.
    if (queue->sec[slot] > sec || (queue->sec[slot] == sec && queue->usec[slot] > usec))
        return 0;
    return input_queue_pop(queue, code, pressed, nullptr, nullptr);
}

// ---- producers and consumers on a window ----------------------------------------

void input_push_event_at(TovaWindow *window, int code, int pressed, int32_t sec, int32_t usec)
{
    mutex_lock(window->queue_mutex);
    input_queue_push(&window->queue, code, pressed, sec, usec);
    mutex_unlock(window->queue_mutex);
}

void input_push_event_now(TovaWindow *window, int code, int pressed)
{
    int32_t sec, usec;
    // The stamp is read before waiting for the mutex, so a delay in getting the lock does not
    // shift the event's time.
    time_now(&sec, &usec);
    input_push_event_at(window, code, pressed, sec, usec);
}

enum InputPopKind { INPUT_POP_BEFORE, INPUT_POP_FULL, INPUT_POP_PLAIN };

// Carries one pop call's arguments through input_next, which may try it twice. The entry points
// fill it by position, so the field order must match their brace lists. The pointers belong to the
// caller and are used only during the call.
struct InputPopRequest {
    InputPopKind kind;
    int *code;
    int *pressed;
    int32_t *sec;   // out for FULL
    int32_t *usec;  // out for FULL
    int32_t limit_sec, limit_usec;  // for BEFORE
};

static int input_try_pop(TovaWindow *window, const InputPopRequest &r)
{
    // One lock hold covers the whole pop, including the stamp check and removal of the BEFORE
    // kind, so a producer on another thread cannot change head or count in between.
    mutex_lock(window->queue_mutex);
    int got;
    switch (r.kind) {
    case INPUT_POP_BEFORE:
        got = input_queue_pop_before(&window->queue, r.code, r.pressed, r.limit_sec, r.limit_usec);
        break;
    case INPUT_POP_FULL:
        got = input_queue_pop(&window->queue, r.code, r.pressed, r.sec, r.usec);
        break;
    default:
        got = input_queue_pop_code(&window->queue, r.code, r.pressed);
        break;
    }
    mutex_unlock(window->queue_mutex);
    return got;
}

// Returns at most one event per call, so a caller drains the queue by repeating until it gets 0.
// Devices are polled only when the first try fails, which lets events already waiting go out
// first.
static int input_next(TovaWindow *window, const InputPopRequest &r)
{
    win_pump_messages(window);
    if (input_try_pop(window, r))
        return 1;
    // Device polls run outside the queue lock; their pushes take it.
    input_poll_devices(window->devices);
    // For the BEFORE kind the first try can also fail because the oldest event is too late. Polled
    // events then join behind it, so this try fails as well and they wait their turn.
    return input_try_pop(window, r);
}

int input_next_event_before(TovaWindow *window, int *code, int *pressed, int32_t sec, int32_t usec)
{
    return input_next(window, {INPUT_POP_BEFORE, code, pressed, nullptr, nullptr, sec, usec});
}

int input_next_event_full(TovaWindow *window, int *code, int *pressed, int32_t *sec, int32_t *usec)
{
    return input_next(window, {INPUT_POP_FULL, code, pressed, sec, usec, 0, 0});
}

int input_next_event(TovaWindow *window, int *code, int *pressed)
{
    return input_next(window, {INPUT_POP_PLAIN, code, pressed, nullptr, nullptr, 0, 0});
}

// ---- scancodes -------------------------------------------------------------------

struct InputScancodePair {
    // An SDL_Scancode value, used as an index into the lookup table below.
    int sdl;
    int scancode;  // set-1 make code, + 0x100 for E0-prefixed keys
};

// Where one scan code has two SDL keys the one listed first is the key's
// main SDL name. Pause reports 0x45 and Num Lock 0x145, as the Windows
// key messages do.
static constexpr InputScancodePair s_scancode_pairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C}, {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_SYSREQ, 0x54},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67}, {SDL_SCANCODE_F17, 0x68}, {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6A}, {SDL_SCANCODE_F20, 0x6B}, {SDL_SCANCODE_F21, 0x6C},
    {SDL_SCANCODE_F22, 0x6D}, {SDL_SCANCODE_F23, 0x6E},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_COMMA, 0x7E},
    // E0-prefixed keys.
    {SDL_SCANCODE_AUDIOPREV, 0x110}, {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_MUTE, 0x120}, {SDL_SCANCODE_AUDIOMUTE, 0x120},
    {SDL_SCANCODE_CALCULATOR, 0x121}, {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOSTOP, 0x124},
    {SDL_SCANCODE_VOLUMEDOWN, 0x12E}, {SDL_SCANCODE_VOLUMEUP, 0x130},
    {SDL_SCANCODE_AC_HOME, 0x132},
    {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RGUI, 0x15C},
    {SDL_SCANCODE_APPLICATION, 0x15D}, {SDL_SCANCODE_POWER, 0x15E},
    {SDL_SCANCODE_SLEEP, 0x15F},
    {SDL_SCANCODE_AC_SEARCH, 0x165}, {SDL_SCANCODE_AC_BOOKMARKS, 0x166},
    {SDL_SCANCODE_AC_REFRESH, 0x167}, {SDL_SCANCODE_AC_STOP, 0x168},
    {SDL_SCANCODE_AC_FORWARD, 0x169}, {SDL_SCANCODE_AC_BACK, 0x16A},
    {SDL_SCANCODE_COMPUTER, 0x16B}, {SDL_SCANCODE_MAIL, 0x16C},
    {SDL_SCANCODE_MEDIASELECT, 0x16D},
};

struct InputScancodeTable {
    // Indexed by SDL scancode, with 0 meaning no scan code. The largest code listed is 0x16D,
    // which fits 16 bits.
    int16_t from_sdl[SDL_NUM_SCANCODES];
};

// Runs at compile time through the constexpr table below, so a pair whose SDL value lay outside
// the array would stop the build. The table starts zeroed, and an SDL key listed twice would keep
// its first scan code.
static constexpr InputScancodeTable input_build_scancode_table()
{
    InputScancodeTable t{};
    for (const InputScancodePair &p : s_scancode_pairs)
        if (t.from_sdl[p.sdl] == 0)
            t.from_sdl[p.sdl] = (int16_t)p.scancode;
    return t;
}

static constexpr InputScancodeTable s_scancode_table = input_build_scancode_table();

int input_scancode_from_sdl(int sdl_scancode)
{
    // SDL's unknown key is 0 and is refused here along with values that would index outside the
    // table.
    if (sdl_scancode <= 0 || sdl_scancode >= SDL_NUM_SCANCODES)
        return 0;
    return s_scancode_table.from_sdl[sdl_scancode];
}

// Searches the pairs in order, so the list order decides shared codes: 0x2B gives
// SDL_SCANCODE_BACKSLASH, although SDL_SCANCODE_NONUSHASH also maps to 0x2B. Going from SDL to
// scan code and back can therefore end on a different key.
int input_sdl_from_scancode(int scancode)
{
    // Zero stands for no key in both directions, so it must never be looked up as a code.
    if (scancode <= 0)
        return 0;
    for (const InputScancodePair &p : s_scancode_pairs)
        if (p.scancode == scancode)
            return p.sdl;
    return 0;
}

// ---- devices ----------------------------------------------------------------------

InputDevice **input_device_list(TovaWindow *window)
{
    // Handing out the head's address, not its value, lets the caller change which device comes
    // first.
    return &window->devices;
}

// Overwrites the device's next link, so the device must not be in a list already. Devices added
// later are polled and closed earlier.
void input_add_device(TovaWindow *window, InputDevice *device)
{
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

void input_poll_devices(InputDevice *first)
{
    // The next link is read after the poll callback returns, so a callback must not free its own
    // device.
    for (InputDevice *d = first; d; d = d->next)
        if (d->buttons_enabled && d->poll)
            d->poll(d);
}

void (*g_input_devices_closing)(TovaWindow *window);

void input_close_devices(TovaWindow *window)
{
    InputDevice *d = window->devices;
    // The list is detached before any callback runs, so a close_axes or free callback that looks
    // at the window's list finds it empty and not half freed.
    window->devices = nullptr;
    while (d) {
        // Saved now because the free callback may release the memory that holds the link.
        InputDevice *next = d->next;
        // However many handles are open, the axes are closed once: axis_users of 3 drops straight
        // to 0, followed by a single close_axes call. This has to come before free, while the
        // device still exists.
        if (d->axis_users) {
            d->axis_users = 0;
            if (d->close_axes)
                d->close_axes(d);
        }
        if (d->free)
            d->free(d);
        d = next;
    }
}
