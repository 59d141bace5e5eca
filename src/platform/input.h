// The input event queue of the game window, the keyboard scancode table, and
// the list mechanics of the window's input devices.
//
// Every input arrives as an event: an integer code, a pressed flag and a time
// stamp (seconds and microseconds of time_now). Codes:
//   0..255                 a typed character (press only)
//   0x1000 + scan code     a keyboard key; the scan code is the Windows set-1
//                          make code, plus 0x100 for keys sent with the E0
//                          prefix (0x1000..0x11FF)
//   0x2000, 0x2001, 0x2002 left, middle, right mouse button
//   0xDEAD                 the user asked to close the window (press only)
//   device id + n          button n of an input device (id uses bits 16..30)
#pragma once

#include <cstdint>

struct TovaWindow;

constexpr int EVENT_QUEUE_SIZE = 256;
constexpr uint32_t EVENT_RELEASE_BIT = 0x80000000u;
constexpr int EVENT_KEY_BASE = 0x1000;
constexpr int EVENT_MOUSE_LEFT = 0x2000;
constexpr int EVENT_MOUSE_MIDDLE = 0x2001;
constexpr int EVENT_MOUSE_RIGHT = 0x2002;
constexpr int EVENT_CLOSE = 0xDEAD;

// A ring of time-stamped events; index arithmetic modulo 256. A zeroed record
// is an empty queue. Bit 31 of a stored code marks a release.
struct EventQueue {
    int head;   // ring index of the oldest event, 0..255
    int count;  // queued events, 0..256
    uint32_t code[EVENT_QUEUE_SIZE];
    int32_t sec[EVENT_QUEUE_SIZE];
    int32_t usec[EVENT_QUEUE_SIZE];
};

// ---- the bare ring (no lock; the window versions below take the lock) -------

// Queues code (bit 31 ignored) with the stamp; a full ring drops the event
// silently. Events stay in the order in which they were pushed.
void input_queue_push(EventQueue *queue, int code, int pressed, int32_t sec, int32_t usec);
// The same, stamped with time_now.
void input_queue_push_now(EventQueue *queue, int code, int pressed);

// Takes the oldest event: 1 with its code, pressed flag and stamp; 0 when the
// queue is empty (nothing written). sec and usec may be NULL.
int input_queue_pop(EventQueue *queue, int *code, int *pressed, int32_t *sec, int32_t *usec);
// input_queue_pop without the stamp.
int input_queue_pop_code(EventQueue *queue, int *code, int *pressed);
// Takes the oldest event only when its stamp is not later than sec/usec
// (seconds compared first); 0 and no change otherwise. An earlier event behind
// a later oldest one waits.
int input_queue_pop_before(EventQueue *queue, int *code, int *pressed, int32_t sec, int32_t usec);

// ---- producers on a window (take its queue mutex; any thread) ----------------

void input_push_event_at(TovaWindow *window, int code, int pressed, int32_t sec, int32_t usec);
void input_push_event_now(TovaWindow *window, int code, int pressed);

// ---- consumers (main thread only) --------------------------------------------
// Each pumps the window's messages, tries its pop under the queue mutex, and
// when that gave nothing polls the input devices and tries once more.

// The oldest event whose stamp is not later than sec/usec: 1, else 0.
int input_next_event_before(TovaWindow *window, int *code, int *pressed, int32_t sec, int32_t usec);
// The oldest event with its stamp: 1, else 0.
int input_next_event_full(TovaWindow *window, int *code, int *pressed, int32_t *sec, int32_t *usec);
// The oldest event without its stamp: 1, else 0.
int input_next_event(TovaWindow *window, int *code, int *pressed);

// ---- keyboard scancodes ------------------------------------------------------
// One table maps SDL scancodes to the key scan codes above; key events and key
// names both use it.

// The scan code (1..0x1FF) of an SDL_Scancode value, 0 for a key the table
// does not know (or a value out of range).
int input_scancode_from_sdl(int sdl_scancode);
// The SDL_Scancode value of a scan code, 0 when no key has it. Where two SDL
// keys share a scan code the first in the table is returned.
int input_sdl_from_scancode(int scancode);

// ---- input devices -----------------------------------------------------------

// One input device of a window: the cursor, a joystick, ... . Devices are
// made by their own modules, which fill the callbacks; the window owns the
// list and frees every device through its free callback.
struct InputDevice {
    InputDevice *next;
    TovaWindow *window;
    const char *name;       // unique per window, no blanks or dots
    uint32_t id;            // bits 16..30 only, never 0; button n = id + n
    int axis_users;         // open axis handles on this device
    int buttons_enabled;    // non-zero: polled for button events
    int button_count;
    int axis_count;
    int (*enable_buttons)(InputDevice *device);
    int (*open_axes)(InputDevice *device);
    void (*close_axes)(InputDevice *device);
    int (*read_axis)(InputDevice *device, int index);
    void (*poll)(InputDevice *device);  // may push button events
    void (*free)(InputDevice *device);
};

// The address of the window's list head.
InputDevice **input_device_list(TovaWindow *window);
// Puts a device at the front of the window's list; the window takes ownership.
void input_add_device(TovaWindow *window, InputDevice *device);
// Calls the poll callback of every device from `first` on whose buttons are
// enabled.
void input_poll_devices(InputDevice *first);
// Closes open axes and frees every device of the window; empties the list.
void input_close_devices(TovaWindow *window);
// Per program: called (NULL: none) when a window is about to lose its
// devices and its axis names, so that holders of axis handles can release
// them while both still exist.
extern void (*g_input_devices_closing)(TovaWindow *window);
