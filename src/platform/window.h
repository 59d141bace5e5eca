// The game window with its OpenGL context, display modes, the frame lock and
// the window's messages, over SDL2.
//
// Main opens the one window at start-up, draws every frame between
// win_begin_frame and win_end_frame, and closes it at shutdown or on a fatal
// exit. Window messages (keys, typed characters, mouse buttons, size, close,
// activation) are handled on the main thread by win_pump_messages, which the
// event consumers of platform/input.h call; display-mode requests are applied
// there too, never inside a frame.
#pragma once

#include "platform/input.h"
#include "util/util.h"

#include <atomic>
#include <cstdint>

union SDL_Event;

// ---- mutexes -------------------------------------------------------------------
// The thread that holds one may take it again without blocking (it must
// release it as many times).

struct TovaMutex;
// A new mutex that nobody holds; NULL when none can be made.
TovaMutex *mutex_create();
// Waits without time limit; 1 once held.
int mutex_lock(TovaMutex *mutex);
void mutex_unlock(TovaMutex *mutex);
// Frees the mutex; NULL is ignored. Nobody may hold it.
void mutex_close(TovaMutex *mutex);

// ---- records ---------------------------------------------------------------------

// What win_begin_frame hands out: for an OpenGL window pixels is NULL and
// pitch 0; width and height are the drawable size in pixels.
struct FrameInfo {
    void *pixels;
    int width;
    int height;
    int pitch;
    int reserved;
};

// A display mode; lists end with an all-zero entry.
struct DisplayMode {
    int width;
    int height;
    int bits;  // bits per pixel
};

// Open flags: bits 0-7 colour depth in bits per pixel, and these.
constexpr unsigned WIN_OPEN_FIXED_MODE = 0x100;  // never change the display mode
constexpr unsigned WIN_OPEN_FULLSCREEN = 0x200;
// TovaWindow::flags.
constexpr int WIN_FLAG_MODE_CHANGE = 2;  // the display mode may be changed
constexpr int WIN_FLAG_THREADED = 4;     // option "threaded" was on (logged only)
constexpr int WIN_FLAG_FULLSCREEN = 8;   // fullscreen now

struct WinGlRecord;

// One open window. The frame mutex guards width, height and paused; the
// queue mutex guards the event queue and the pending mode request.
struct TovaWindow {
    void *system_window;  // the SDL_Window; NULL for a record without a window
    FrameInfo frame;
    int width, height;    // client size in pixels: asked at open, then reported
    int colour_bits;      // low byte of the open flags
    int fullscreen_width, fullscreen_height;  // mode chosen when going fullscreen
    char *title;
    TovaMutex *frame_mutex;
    InputDevice *devices;
    GrowArray axis_name_list;  // names under construction while opening
    const char **axis_names;   // NULL-terminated, owned (the names are not)
    TovaMutex *queue_mutex;
    EventQueue queue;
    std::atomic<int> close_flag;
    int paused;
    int flags;            // WIN_FLAG_*
    WinGlRecord *gl;      // NULL without an OpenGL context
    int frame_depth;      // frames begun and not yet ended
    int alt_held;         // the last key message had Alt (without Ctrl) held
    int mode_pending;     // a mode request waits for the next pump
    int mode_width, mode_height;
    unsigned mode_flags;
};

// Per program: the game window while it is open (closed by the fatal exits).
extern TovaWindow *g_window;

// ---- opening and closing ---------------------------------------------------------

// Opens the window and binds an OpenGL compatibility context to the calling
// thread: double buffered, RGBA with the colour depth of the flags (32 asks
// for 24), and the given alpha, depth, stencil and accumulation bits. A width
// or height of 0 takes the desktop size. NULL on failure (logged).
TovaWindow *win_open_gl(const char *title, int width, int height, unsigned flags, int alpha_bits,
                        int depth_bits, int stencil_bits, int accum_bits);

// Deletes the context, closes the window and frees the record; NULL is
// ignored. Clears g_window when it was this window.
void win_close_gl(TovaWindow *window);

// ---- frames ------------------------------------------------------------------------

// NULL without a context, while the window is hidden or minimised, or while
// paused; then the frame lock is not held. Otherwise the frame with its
// current size, and the frame lock is held until win_end_frame.
FrameInfo *win_begin_frame(TovaWindow *window);
// Presents the frame and releases the frame lock: 1; 0 without a context.
// Only after a begin that returned a frame.
int win_end_frame(TovaWindow *window);
// Releases the frame lock without presenting.
void win_unlock_frame(TovaWindow *window);
// Sets or clears the paused flag under the frame lock.
void win_set_paused(TovaWindow *window, int flag);

// ---- display modes -------------------------------------------------------------------

// Asks for fullscreen at width x height (flags with WIN_OPEN_FULLSCREEN; 0 x 0
// is the desktop mode) or for a window of that size. The change is made at
// the next message pump outside a frame; a window opened with
// WIN_OPEN_FIXED_MODE never changes. Returns 1.
int win_request_mode(TovaWindow *window, int width, int height, unsigned flags);

// The display modes, desktop mode first, each size and depth once, ended by
// an all-zero entry; built on the first call and kept. NULL when it cannot be
// built (the next call tries again).
const DisplayMode *win_list_modes();

// The fullscreen size for a request of w x h: among the listed modes at least
// as wide and as high, the one with the smallest excess (w + h over the
// request), the earlier one on a tie; the desktop size when none fits, when
// the list is NULL or when w or h is 0. Writes *out_w, *out_h; returns 1 when
// a listed mode was chosen, 0 for the desktop size.
int win_pick_mode(const DisplayMode *modes, int w, int h, int desktop_w, int desktop_h, int *out_w,
                  int *out_h);

// ---- messages ------------------------------------------------------------------------

// Handles every pending window message: queues key, character, mouse-button
// and close events, takes size changes and activation, then applies a waiting
// mode request when no frame is open. Main thread only.
void win_pump_messages(TovaWindow *window);

// Handles one SDL event for the window (what win_pump_messages does for each).
// Works on a record without a system window too, for the event translation.
void win_handle_event(TovaWindow *window, const SDL_Event *event);

// The time stamp of the message being handled (the current time outside).
void win_message_time(int32_t *sec, int32_t *usec);

// ---- other services ------------------------------------------------------------------

// Shows a message box with the title and text, and the same on stderr and in
// the log. Blocks until dismissed when a display exists; without one, or when
// VANTARO_NO_MESSAGE_BOX is set, it returns at once.
void win_message_box(const char *title, const char *text);

// The SDL_Window of the window (for the audio and input layers).
void *win_handle(TovaWindow *window);

// The address of an OpenGL entry point of the current context, NULL when the
// driver has none.
void *win_gl_proc_address(const char *name);
