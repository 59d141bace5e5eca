/*
 * Opens an OpenGL window through SDL, switches it between fullscreen and windowed, brackets drawn
 * frames with a lock and turns SDL events into input events for the game. win_open_gl builds the
 * record, the system window and the context in that order, and win_close_gl takes them down in
 * reverse. win_pump_messages works between frames: it hands waiting events to win_handle_event,
 * then carries out a mode change that win_request_mode stored. frame_mutex guards drawing, size
 * and the paused flag, while queue_mutex guards the stored mode request.
 */
#include "platform/window.h"

#include "platform/keys.h"
#include "platform/log.h"
#include "platform/time.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

TovaWindow *g_window;

#if defined(__SANITIZE_ADDRESS__)
// Leak checking in sanitizer builds: the D-Bus connection that SDL's video
// start-up makes and the software renderer's code generator keep blocks for
// the life of the process. The one list for every module of the program.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libLLVM\n";
}
#endif

// ---- mutexes -------------------------------------------------------------------

struct TovaMutex {
    // Recursive because one thread may lock again while it holds the mutex: an event handled
    // inside an open frame can reach win_set_paused, which locks frame_mutex a second time.
    std::recursive_mutex m;
};

TovaMutex *mutex_create()
{
    return new (std::nothrow) TovaMutex;
}

int mutex_lock(TovaMutex *mutex)
{
    mutex->m.lock();
    return 1;
}

void mutex_unlock(TovaMutex *mutex)
{
    mutex->m.unlock();
}

void mutex_close(TovaMutex *mutex)
{
    // Deleting NULL does nothing, so win_destroy_window may pass mutexes that were never made
    // because win_create_window failed early.
    delete mutex;
}

// ---- state of the run --------------------------------------------------------------

struct WinGlRecord {
    SDL_GLContext context;
    int colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits;  // asked for
    int pixel_format;  // the SDL pixel format of the window
};

static bool s_options_logged;
static int s_threaded;  // option "threaded", read at the first open of the run
static bool s_video_started;

// Built once by win_list_modes and ended by an all-zero entry. It stays NULL until that succeeds,
// which win_pick_mode accepts.
static DisplayMode *s_modes;

// Stamp of the message being handled; has_stamp is 0 outside a handler.
static int s_message_has_stamp;
static int32_t s_message_sec, s_message_usec;

// SDL's video subsystem starts with the first window or mode list and stays
// up for the rest of the run: closing it would unload the OpenGL driver, which
// a later window would load again.
static int win_video_start()
{
    if (s_video_started)
        return 1;
    // The process's own SIGTERM/SIGINT handlers request the shutdown; SDL
    // must not replace them. A closed window only queues a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log_printf("SDL video: %s\n", SDL_GetError());
        return 0;
    }
    // Set only on success, so a failed start is tried again at the next call.
    s_video_started = true;
    return 1;
}

static void win_desktop_size(int *w, int *h)
{
    SDL_DisplayMode mode;
    // A failed query or an empty size falls back to 640x480, so callers get a size above zero in
    // either case.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        *w = mode.w;
        *h = mode.h;
    } else {
        *w = 640;
        *h = 480;
    }
}

// ---- display modes --------------------------------------------------------------

static bool win_depth_usable(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Refresh rate is not compared, so the same size and depth at 60 and 75 Hz makes one list entry.
static bool win_mode_seen(const DisplayMode *list, int count, int w, int h, int bits)
{
    for (int i = 0; i < count; i++)
        if (list[i].width == w && list[i].height == h && list[i].bits == bits)
            return true;
    return false;
}

const DisplayMode *win_list_modes()
{
    // Later callers share the first finished list, so they must not free it.
    if (s_modes)
        return s_modes;
    if (!win_video_start())
        return nullptr;
    int n = SDL_GetNumDisplayModes(0);
    if (n < 0)
        n = 0;
    // Room for n modes, the desktop mode and the zero entry that ends the list: with n = 3, up to
    // four modes fill entries 0 to 3 and the end mark goes into entry 4.
    DisplayMode *list = (DisplayMode *)calloc((size_t)n + 2, sizeof(DisplayMode));
    if (!list)
        return nullptr;
    int count = 0;
    SDL_DisplayMode desk;
    if (SDL_GetDesktopDisplayMode(0, &desk) == 0) {
        int bits = SDL_BITSPERPIXEL(desk.format);
        if (win_depth_usable(bits)) {
            log_printf("Registry mode is %dx%dx%d@%dhz\n", desk.w, desk.h, bits, desk.refresh_rate);
            list[count++] = {desk.w, desk.h, bits};
        } else {
            log_printf("Registry mode is %dx%dx%d@%dhz (ignored)\n", desk.w, desk.h, bits,
                       desk.refresh_rate);
        }
    }
    for (int i = 0; i < n; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0)
            continue;
        int bits = SDL_BITSPERPIXEL(m.format);
        if (!win_depth_usable(bits)) {
            log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.w, m.h, bits, m.refresh_rate);
            continue;
        }
        if (win_mode_seen(list, count, m.w, m.h, bits))
            continue;
        list[count++] = {m.w, m.h, bits};
        log_printf("Found mode %dx%dx%d@%dhz\n", m.w, m.h, bits, m.refresh_rate);
    }
    list[count] = {0, 0, 0};
    s_modes = list;
    return s_modes;
}

// Finds the listed mode that covers w x h with the smallest excess, counted as extra width plus
// extra height. For 800x600, a 1024x768 mode has 224 + 168 = 392 and a 1280x720 mode has 480 + 120
// = 600, so 1024x768 wins. Without a requested size, a list or a large enough mode, the outputs
// keep the desktop size and the result is 0.
int win_pick_mode(const DisplayMode *modes, int w, int h, int desktop_w, int desktop_h, int *out_w,
                  int *out_h)
{
    *out_w = desktop_w;
    *out_h = desktop_h;
    if (w == 0 || h == 0 || !modes)
        return 0;
    int best = -1;
    long best_excess = 0;
    for (int i = 0; modes[i].width || modes[i].height || modes[i].bits; i++) {
        if (modes[i].width < w || modes[i].height < h)
            continue;
        long excess = (long)modes[i].width + modes[i].height - w - h;
        // Strictly less, so the first of equally close modes wins; the desktop mode heads the list
        // and is preferred in a tie.
        if (best < 0 || excess < best_excess) {
            best = i;
            best_excess = excess;
        }
    }
    if (best < 0)
        return 0;
    *out_w = modes[best].width;
    *out_h = modes[best].height;
    return 1;
}

// Chooses the fullscreen size for w x h and puts the window into fullscreen
// at it: a real mode switch when it differs from the desktop, else (or when
// the switch is refused) fullscreen at the desktop size. 1 when accepted.
static int win_set_display_mode(TovaWindow *window, int w, int h)
{
    SDL_Window *sw = (SDL_Window *)window->system_window;
    int desk_w, desk_h;
    win_desktop_size(&desk_w, &desk_h);
    int fw, fh;
    // The return value is not needed: when nothing fits, the outputs hold the desktop size and the
    // test below skips the mode switch.
    win_pick_mode(s_modes, w, h, desk_w, desk_h, &fw, &fh);
    // Remembered for win_handle_window_event, which goes back to this size when a fullscreen
    // window regains focus.
    window->fullscreen_width = fw;
    window->fullscreen_height = fh;
    if (!sw)
        return 0;
    if (w && h && (fw != desk_w || fh != desk_h)) {
        SDL_DisplayMode want = {};
        want.w = fw;
        want.h = fh;
        SDL_DisplayMode got;
        // The order matters: SDL_SetWindowDisplayMode stores the mode that SDL_WINDOW_FULLSCREEN
        // then switches to. Format and refresh rate are left zero in want, which lets SDL take the
        // desktop's.
        if (SDL_GetClosestDisplayMode(0, &want, &got) && SDL_SetWindowDisplayMode(sw, &got) == 0 &&
            SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN) == 0)
            return 1;
        log_printf("Mode %dx%d refused (%s), using the desktop size\n", fw, fh, SDL_GetError());
    }
    return SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

// Returns 0 and leaves the window alone when WIN_FLAG_MODE_CHANGE is absent. Otherwise it returns
// 1, whatever win_set_display_mode reported.
static int win_go_fullscreen(TovaWindow *window, int w, int h)
{
    if (!(window->flags & WIN_FLAG_MODE_CHANGE))
        return 0;
    window->flags &= ~WIN_FLAG_FULLSCREEN;
    win_set_display_mode(window, w, h);
    if (window->system_window)
        SDL_ShowWindow((SDL_Window *)window->system_window);
    window->flags |= WIN_FLAG_FULLSCREEN;
    return 1;
}

static void win_go_windowed(TovaWindow *window, int w, int h)
{
    // Cleared even for a window that may not change mode; the steps after the checks need both
    // WIN_FLAG_MODE_CHANGE and a system window.
    window->flags &= ~WIN_FLAG_FULLSCREEN;
    if (!(window->flags & WIN_FLAG_MODE_CHANGE))
        return;
    SDL_Window *sw = (SDL_Window *)window->system_window;
    if (!sw)
        return;
    if (w == 0 || h == 0)
        win_desktop_size(&w, &h);
    // Fullscreen must end first, because SDL does not change the border or the resizable state of
    // a fullscreen window.
    SDL_SetWindowFullscreen(sw, 0);
    SDL_SetWindowBordered(sw, SDL_TRUE);
    SDL_SetWindowResizable(sw, SDL_TRUE);
    SDL_SetWindowSize(sw, w, h);
    SDL_SetWindowPosition(sw, 0, 0);
    SDL_ShowWindow(sw);
}

// Only stores the wish; win_pump_messages applies it once no frame is open. A second request
// before then replaces the first, so the latest one counts.
int win_request_mode(TovaWindow *window, int width, int height, unsigned flags)
{
    mutex_lock(window->queue_mutex);
    window->mode_pending = 1;
    window->mode_width = width;
    window->mode_height = height;
    window->mode_flags = flags;
    mutex_unlock(window->queue_mutex);
    return 1;
}

// Takes the request out under queue_mutex and releases that lock before the slow switch, so
// win_request_mode need not wait for it. The paused flag and frame_mutex keep win_begin_frame from
// handing out a frame while the window changes.
static void win_apply_pending_mode(TovaWindow *window)
{
    mutex_lock(window->queue_mutex);
    int pending = window->mode_pending;
    int w = window->mode_width, h = window->mode_height;
    unsigned flags = window->mode_flags;
    window->mode_pending = 0;
    mutex_unlock(window->queue_mutex);
    if (!pending)
        return;
    win_set_paused(window, 1);
    mutex_lock(window->frame_mutex);
    if (flags & WIN_OPEN_FULLSCREEN)
        win_go_fullscreen(window, w, h);
    else
        win_go_windowed(window, w, h);
    mutex_unlock(window->frame_mutex);
    win_set_paused(window, 0);
}

// ---- opening and closing -----------------------------------------------------------

static void win_destroy_window(TovaWindow *window)
{
    // A fatal exit may close the window in the middle of a frame.
    while (window->frame_depth > 0)
        win_unlock_frame(window);
    mutex_close(window->frame_mutex);
    mutex_close(window->queue_mutex);
    window->frame_mutex = nullptr;
    window->queue_mutex = nullptr;
    // The hook runs while the devices, the axis names and the system window still exist, so it
    // must stay ahead of the releases below.
    if (g_input_devices_closing && window->devices)
        g_input_devices_closing(window);
    free(window->axis_names);
    window->axis_names = nullptr;
    array_release(&window->axis_name_list);
    if (window->devices) {
        log_printf("Closing input devices\n");
        input_close_devices(window);
    }
    if (window->system_window) {
        log_printf("Destroying window\n");
        // Leaving fullscreen first gives the desktop its own mode back.
        SDL_SetWindowFullscreen((SDL_Window *)window->system_window, 0);
        SDL_DestroyWindow((SDL_Window *)window->system_window);
        window->system_window = nullptr;
    }
    log_printf("Window shutdown complete\n");
}

static int win_create_window(TovaWindow *window)
{
    Uint32 sdl_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    // A window that may change mode starts resizable, or borderless when it is headed for
    // fullscreen; a fixed-mode window gets neither flag.
    if ((window->flags & WIN_FLAG_MODE_CHANGE) && !(window->flags & WIN_FLAG_FULLSCREEN))
        sdl_flags |= SDL_WINDOW_RESIZABLE;
    if ((window->flags & WIN_FLAG_MODE_CHANGE) && (window->flags & WIN_FLAG_FULLSCREEN))
        sdl_flags |= SDL_WINDOW_BORDERLESS;
    // One zero dimension is enough to replace both with the desktop size.
    if (window->width == 0 || window->height == 0)
        win_desktop_size(&window->width, &window->height);

    log_printf("Creating window\n");
    SDL_Window *sw = SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      window->width, window->height, sdl_flags);
    if (!sw) {
        log_printf("SDL window: %s\n", SDL_GetError());
        log_error("Can't create window!");
        return 0;
    }
    window->system_window = sw;
    window->frame_mutex = mutex_create();
    window->queue_mutex = mutex_create();
    // Nothing is undone here or at the later failure: win_open answers a 0 with
    // win_destroy_window, which copes with the parts that exist.
    if (!window->frame_mutex || !window->queue_mutex)
        return 0;

    if (window->flags & WIN_FLAG_FULLSCREEN) {
        window->flags &= ~WIN_FLAG_FULLSCREEN;
        win_set_display_mode(window, window->width, window->height);
        window->flags |= WIN_FLAG_FULLSCREEN;
    }

    SDL_SetWindowData(sw, "tova", window);
    // SDL_SetWindowData returns the previous value rather than an error, so reading the pointer
    // back is the way to tell that it was stored.
    if (SDL_GetWindowData(sw, "tova") != window) {
        log_error("Can't set window user data");
        return 0;
    }
    SDL_RaiseWindow(sw);
    return 1;
}

static void win_free_record(TovaWindow *window)
{
    // The title came from strdup and the record from new, hence free for one and delete for the
    // other.
    free(window->title);
    delete window;
}

static TovaWindow *win_open(const char *title, int width, int height, unsigned flags)
{
    TovaWindow *window = new (std::nothrow) TovaWindow();
    if (!window)
        return nullptr;
    window->title = strdup(title ? title : "");
    if (!window->title) {
        delete window;
        return nullptr;
    }
    if (!win_video_start()) {
        log_error("Can't create window!");
        win_free_record(window);
        return nullptr;
    }
    // Fills s_modes before win_create_window, which may go fullscreen and choose from it. The
    // result can be ignored: without a list, win_pick_mode settles on the desktop size.
    win_list_modes();

    if (!s_options_logged) {
        s_options_logged = true;
        // Accepted for the settings' sake; SDL handles window messages on the
        // main thread only, so they are always pumped there.
        s_threaded = option_bool("threaded", 0);
        log_printf("Options:\n");
        log_printf("%10s [%s]\n", "threaded:", s_threaded ? "on" : "off");
    }

    window->width = width;
    window->height = height;
    window->colour_bits = (int)(flags & 0xFF);
    window->fullscreen_width = 0;
    window->fullscreen_height = 0;
    // Without WIN_FLAG_MODE_CHANGE, win_go_fullscreen and win_go_windowed leave the system window
    // as it is.
    window->flags = (flags & WIN_OPEN_FIXED_MODE) ? 0 : WIN_FLAG_MODE_CHANGE;
    if (s_threaded)
        window->flags |= WIN_FLAG_THREADED;
    if (flags & WIN_OPEN_FULLSCREEN)
        window->flags |= WIN_FLAG_FULLSCREEN;

    if (!win_create_window(window)) {
        win_destroy_window(window);
        win_free_record(window);
        return nullptr;
    }
    input_open_devices(window);
    return window;
}

static void win_close(TovaWindow *window)
{
    if (!window)
        return;
    // Raised first, so that win_handle_event drops whatever events still reach this window during
    // the teardown.
    window->close_flag.store(1);
    win_destroy_window(window);
    if (g_window == window)
        g_window = nullptr;
    win_free_record(window);
}

// Returns a window whose context is current on the calling thread, or NULL after undoing the steps
// already done. The window must be closed with win_close_gl, which also frees the context.
TovaWindow *win_open_gl(const char *title, int width, int height, unsigned flags, int alpha_bits,
                        int depth_bits, int stencil_bits, int accum_bits)
{
    // The low eight bits of flags carry the colour depth. Alpha is requested separately through
    // alpha_bits, so 32 is reduced to 24 bits of colour.
    int colour = (int)(flags & 0xFF);
    if (colour == 32)
        colour = 24;
    // The pixel format is fixed when the system window is made, so it is
    // asked for before the window exists.
    if (!win_video_start()) {
        log_error("Can't create window!");
        return nullptr;
    }
    // Bits per channel: a depth of 16 asks for 5/6/5, 15 for 5/5/5 and 24 for 8/8/8.
    int channel = colour >= 24 ? 8 : 5;
    // SDL keeps these attributes globally, so values set for an earlier window are cleared first.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colour == 16 ? 6 : channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
    // The total is split evenly over four channels, rounding down: 64 bits give 16 for each.
    int accum = accum_bits / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Fixed function and the extension string are needed: never a core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    TovaWindow *window = win_open(title, width, height, flags);
    if (!window)
        return nullptr;
    log_printf("Choosing pixel format\n");

    WinGlRecord *gl = new (std::nothrow) WinGlRecord();
    if (!gl) {
        win_close(window);
        return nullptr;
    }
    gl->colour_bits = colour;
    gl->alpha_bits = alpha_bits;
    gl->depth_bits = depth_bits;
    gl->stencil_bits = stencil_bits;
    gl->accum_bits = accum_bits;
    SDL_Window *sw = (SDL_Window *)window->system_window;
    gl->pixel_format = (int)SDL_GetWindowPixelFormat(sw);
    if (gl->pixel_format == (int)SDL_PIXELFORMAT_UNKNOWN) {
        log_error("No suitable pixel formats found");
        delete gl;
        win_close(window);
        return nullptr;
    }
    log_printf("Setting pixel format %d\n", gl->pixel_format);
    log_printf("Creating OpenGL context\n");
    gl->context = SDL_GL_CreateContext(sw);
    if (!gl->context) {
        log_printf("SDL context: %s\n", SDL_GetError());
        log_error("Couldn't create OpenGL context");
        delete gl;
        win_close(window);
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(sw, gl->context) != 0) {
        log_printf("SDL context: %s\n", SDL_GetError());
        log_error("Couldn't create OpenGL context");
        SDL_GL_DeleteContext(gl->context);
        delete gl;
        win_close(window);
        return nullptr;
    }
    // SDL treats the requested sizes as minimums, so the log shows what was really granted.
    int r = 0, g = 0, b = 0, depth = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    log_printf("Pixel format has %d/%d/%d colour and %d depth bits\n", r, g, b, depth);
    // Attached last: up to here window->gl is NULL, so the failure paths above delete gl
    // themselves and call win_close, not win_close_gl.
    window->gl = gl;
    return window;
}

void win_close_gl(TovaWindow *window)
{
    if (!window)
        return;
    if (window->gl) {
        log_printf("Deleting OpenGL context\n");
        // The context is detached from the thread and deleted while the system window still
        // exists; win_close destroys that window afterwards.
        SDL_GL_MakeCurrent((SDL_Window *)window->system_window, nullptr);
        SDL_GL_DeleteContext(window->gl->context);
        delete window->gl;
        window->gl = nullptr;
    }
    win_close(window);
}

// ---- frames ---------------------------------------------------------------------------

static bool win_visible(SDL_Window *sw)
{
    Uint32 f = SDL_GetWindowFlags(sw);
    return (f & SDL_WINDOW_SHOWN) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

// On success frame_mutex stays locked until win_end_frame or win_unlock_frame is called on the
// same thread. NULL means that no lock is held and there is nothing to draw into. The FrameInfo
// lives inside the window and is overwritten by the next frame.
FrameInfo *win_begin_frame(TovaWindow *window)
{
    if (!window || !window->gl)
        return nullptr;
    SDL_Window *sw = (SDL_Window *)window->system_window;
    if (!win_visible(sw)) {
        // Visibility changes arrive as messages; fetch them (they stay queued
        // for the pump) before deciding.
        SDL_PumpEvents();
        if (!win_visible(sw))
            return nullptr;
    }
    mutex_lock(window->frame_mutex);
    // Tested under the lock that win_set_paused also takes, so the flag cannot change between this
    // test and the start of the frame.
    if (window->paused) {
        mutex_unlock(window->frame_mutex);
        return nullptr;
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sw, &w, &h);
    // The drawable size can differ from the window size on high-density displays; the recorded
    // window size stands in when SDL reports none.
    if (w <= 0 || h <= 0) {
        w = window->width;
        h = window->height;
    }
    window->frame.pixels = nullptr;
    window->frame.pitch = 0;
    window->frame.reserved = 0;
    window->frame.width = w;
    window->frame.height = h;
    window->frame_depth++;
    return &window->frame;
}

int win_end_frame(TovaWindow *window)
{
    if (!window || !window->gl)
        return 0;
    // The swap comes before the unlock so that a mode change on another thread cannot touch the
    // window meanwhile. Call this only after a successful win_begin_frame, since it gives back
    // that call's lock.
    SDL_GL_SwapWindow((SDL_Window *)window->system_window);
    win_unlock_frame(window);
    return 1;
}

// Ends a frame without showing it. frame_depth stops at zero but the mutex is unlocked in any
// case, so the calling thread must hold the lock.
void win_unlock_frame(TovaWindow *window)
{
    if (window->frame_depth > 0)
        window->frame_depth--;
    mutex_unlock(window->frame_mutex);
}

// Waits while another thread has a frame open. Once it returns with the flag set, win_begin_frame
// gives NULL until the flag is cleared.
void win_set_paused(TovaWindow *window, int flag)
{
    mutex_lock(window->frame_mutex);
    window->paused = flag;
    mutex_unlock(window->frame_mutex);
}

// ---- messages --------------------------------------------------------------------------

static void win_event_stamp(const SDL_Event *event, int32_t *sec, int32_t *usec)
{
    // SDL stamps events with its own millisecond tick; the age of the event
    // carries it over to our clock.
    int64_t now = time_now_ms();
    // With our clock at 5000 ms, a tick of 1200 and a stamp of 1190, the age is 10 ms and the
    // event is dated 4990 ms, which splits into 4 s and 990000 us.
    Uint32 ticks = SDL_GetTicks();
    Uint32 stamp = event->common.timestamp;
    int64_t age = 0;
    // A missing stamp or one ahead of the tick counts as age 0; the unsigned subtraction would
    // otherwise wrap to a huge age.
    if (stamp != 0 && stamp <= ticks)
        age = (int64_t)(ticks - stamp);
    time_split_ms(now - age, sec, usec);
}

void win_message_time(int32_t *sec, int32_t *usec)
{
    // While win_handle_event runs, callers get the time of the event itself, so a late pump does
    // not shift it; at other times they get the present time.
    if (s_message_has_stamp) {
        *sec = s_message_sec;
        *usec = s_message_usec;
    } else {
        time_now(sec, usec);
    }
}

// The control characters that the keys type on Windows besides the text.
static int win_control_character(const SDL_Keysym &key)
{
    // Ctrl with a letter gives the letter's place in the alphabet: Ctrl+C is 2 + 1 = 3. Printable
    // text arrives through SDL_TEXTINPUT instead, so the remaining keys give -1.
    switch (key.sym) {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_DELETE:
        return 127;
    default:
        break;
    }
    // Ctrl with Alt is AltGr, which types the layout's own characters.
    if ((key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT) && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return (int)(key.sym - SDLK_a) + 1;
    return -1;
}

// Typed text as Latin-1 codes; characters above 255 and broken sequences are
// dropped.
static void win_queue_text(TovaWindow *window, const char *text, int32_t sec, int32_t usec)
{
    const unsigned char *p = (const unsigned char *)text;
    // Bounded by the size of SDL's text array, so the scan stops there even without a zero byte.
    const unsigned char *end = p + strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    while (p < end) {
        // The lead byte of a UTF-8 sequence gives the top bits and the number of bytes that
        // follow, each adding six bits. For C3 A9, cp starts at 3 with one extra byte and becomes
        // 3 * 64 + 41 = 233.
        unsigned c = *p;
        int extra;
        uint32_t cp;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an invalid lead byte: skip it alone and try again at
            // the next one.
            p++;
            continue;
        }
        p++;
        bool ok = true;
        for (int i = 0; i < extra; i++) {
            if (p >= end || (*p & 0xC0) != 0x80) {
                // p stays on the byte that did not fit, so the outer loop reads it as the start of
                // the next character.
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
            p++;
        }
        // The last test rejects two-byte forms of codes below 128, such as C1 81, which would
        // decode to 65.
        if (ok && cp <= 255 && !(extra == 1 && cp < 0x80))
            input_push_event_at(window, (int)cp, 1, sec, usec);
    }
}

static bool win_event_is_ours(TovaWindow *window, Uint32 window_id)
{
    // Without a system window there is no ID to compare, so the event is accepted.
    if (!window->system_window)
        return true;
    return window_id == SDL_GetWindowID((SDL_Window *)window->system_window);
}

static void win_handle_window_event(TovaWindow *window, const SDL_WindowEvent &e)
{
    if (!win_event_is_ours(window, e.windowID))
        return;
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (window->gl) {
            // win_begin_frame may read the size under this lock, so width and height must change
            // together.
            mutex_lock(window->frame_mutex);
            window->width = e.data1;
            window->height = e.data2;
            mutex_unlock(window->frame_mutex);
        }
        log_printf("WM_SIZE message %dx%d\n", window->width, window->height);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        input_push_event_now(window, EVENT_CLOSE, 1);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Losing focus leaves fullscreen and minimises the window, but WIN_FLAG_FULLSCREEN stays
        // set. That flag is what lets a later focus gain enter this branch and ask for fullscreen
        // again at the remembered size.
        if (window->flags & WIN_FLAG_FULLSCREEN) {
            win_set_paused(window, 1);
            if (e.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                win_go_fullscreen(window, window->fullscreen_width, window->fullscreen_height);
            } else if (window->system_window) {
                SDL_Window *sw = (SDL_Window *)window->system_window;
                SDL_SetWindowFullscreen(sw, 0);
                SDL_MinimizeWindow(sw);
            }
            win_set_paused(window, 0);
        }
        break;
    default:
        break;
    }
}

void win_handle_event(TovaWindow *window, const SDL_Event *event)
{
    if (window->close_flag.load())
        return;
    int32_t sec, usec;
    win_event_stamp(event, &sec, &usec);
    s_message_has_stamp = 1;
    s_message_sec = sec;
    s_message_usec = usec;

    switch (event->type) {
    case SDL_QUIT:
        input_push_event_now(window, EVENT_CLOSE, 1);
        break;
    case SDL_WINDOWEVENT:
        win_handle_window_event(window, event->window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (!win_event_is_ours(window, event->key.windowID))
            break;
        const SDL_Keysym &key = event->key.keysym;
        bool down = event->type == SDL_KEYDOWN;
        // Keys with Alt held (and not Ctrl, which makes AltGr) are system
        // keys: they give neither key presses nor characters. Releases always
        // arrive so that no key stays held in the game.
        window->alt_held = (key.mod & KMOD_ALT) && !(key.mod & KMOD_CTRL);
        if (down && window->alt_held)
            break;
        // Zero means that the key has no code here: no key event is queued, though a control
        // character may still follow.
        int sc = input_scancode_from_sdl(key.scancode);
        if (sc)
            input_push_event_at(window, EVENT_KEY_BASE + sc, down ? 1 : 0, sec, usec);
        if (down) {
            int ch = win_control_character(key);
            if (ch >= 0)
                input_push_event_at(window, ch, 1, sec, usec);
        }
        break;
    }
    case SDL_TEXTINPUT:
        // Text events carry no modifier state, so alt_held from the latest key event decides
        // whether the text is dropped.
        if (!win_event_is_ours(window, event->text.windowID) || window->alt_held)
            break;
        win_queue_text(window, event->text.text, sec, usec);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!win_event_is_ours(window, event->button.windowID))
            break;
        int code;
        switch (event->button.button) {
        case SDL_BUTTON_LEFT:
            code = EVENT_MOUSE_LEFT;
            break;
        case SDL_BUTTON_MIDDLE:
            code = EVENT_MOUSE_MIDDLE;
            break;
        case SDL_BUTTON_RIGHT:
            code = EVENT_MOUSE_RIGHT;
            break;
        default:
            // Further buttons map to 0, which queues nothing.
            code = 0;
            break;
        }
        if (code)
            input_push_event_at(window, code, event->type == SDL_MOUSEBUTTONDOWN ? 1 : 0, sec, usec);
        break;
    }
    default:
        break;
    }
    // The cases above leave by break, not return, so the stamp is cleared after each handled event
    // and win_message_time goes back to the present time.
    s_message_has_stamp = 0;
}

void win_pump_messages(TovaWindow *window)
{
    if (!window || !window->system_window)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        win_handle_event(window, &event);
    // While a frame is open the request stays stored for a later pump, because switching now would
    // change the window in the middle of drawing.
    if (window->frame_depth == 0)
        win_apply_pending_mode(window);
}

// ---- other services -------------------------------------------------------------------

void win_message_box(const char *title, const char *text)
{
    // Adds a newline only when the text does not already end in one; testing *text first keeps an
    // empty text from being indexed at -1.
    fprintf(stderr, "%s: %s%s", title, text, (*text && text[strlen(text) - 1] == '\n') ? "" : "\n");
    log_printf("%s: %s%s", title, text, (*text && text[strlen(text) - 1] == '\n') ? "" : "\n");
    // Test runs and scripted runs set VANTARO_NO_MESSAGE_BOX: a box on a
    // virtual display would wait for a click that never comes.
    const char *no_box = getenv("VANTARO_NO_MESSAGE_BOX");
    if (no_box && *no_box)
        return;
    // Without an X11 or Wayland display no box can appear; the text has already gone to stderr and
    // the log.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

void *win_handle(TovaWindow *window)
{
    return window ? window->system_window : nullptr;
}

void *win_gl_proc_address(const char *name)
{
    // SDL needs its OpenGL library loaded for this lookup, which creating a window with
    // win_open_gl takes care of.
    return SDL_GL_GetProcAddress(name);
}
