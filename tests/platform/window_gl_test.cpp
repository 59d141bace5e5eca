// The OpenGL window on a display (Xvfb with Mesa's software renderer in CI).
#include "platform/input.h"
#include "platform/time.h"
#include "platform/window.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <utility>
#include <vector>

namespace {

// Exercises a real OpenGL window through win_* calls and cross-checks the results against SDL and
// GL queries. The fixture opens a new window for each of its tests and closes it afterwards, while
// the GlWindowFixed tests open and close their own because they need other open flags. A frame
// runs from a non-null win_begin_frame to win_end_frame, and a null result needs no end call. Size
// changes and input are observed by pumping messages or draining the event queue. Everything is
// skipped when DISPLAY is unset or empty.
bool have_display()
{
    const char *d = getenv("DISPLAY");
    return d && *d;
}

class GlWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            GTEST_SKIP() << "no display";
        w = win_open_gl("window test", 320, 240, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr) << SDL_GetError();
    }
    // Runs even when SetUp skipped or failed, so win_close_gl can receive the null that w starts
    // with.
    void TearDown() override { win_close_gl(w); }

    // Pumps messages until begin_frame reports the size, at most ~2 s.
    bool wait_for_size(int width, int height)
    {
        for (int i = 0; i < 200; i++) {
            win_pump_messages(w);
            FrameInfo *f = win_begin_frame(w);
            if (f) {
                bool ok = f->width == width && f->height == height;
                win_end_frame(w);
                if (ok)
                    return true;
            }
            time_sleep_for(0, 10000);
        }
        return false;
    }

    // Empties the queue as it reads, so a second call returns only events that arrived since.
    std::vector<std::pair<int, int>> drain()
    {
        std::vector<std::pair<int, int>> out;
        int code, pressed;
        while (input_next_event(w, &code, &pressed))
            out.push_back({code, pressed});
        return out;
    }

    TovaWindow *w = nullptr;
};

TEST_F(GlWindow, FramesHaveTheWindowSizeAndReadBack)
{
    FrameInfo *f = win_begin_frame(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 320);
    EXPECT_EQ(f->height, 240);
    EXPECT_EQ(f->pixels, nullptr);
    EXPECT_EQ(f->pitch, 0);
    EXPECT_EQ(f->reserved, 0);
    glViewport(0, 0, f->width, f->height);
    glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Room for 2x2 RGBA pixels: 16 bytes, with no row padding at pack alignment 1.
    unsigned char px[4 * 4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(px[i * 4 + 0], 255);
        EXPECT_EQ(px[i * 4 + 1], 0);
        // 0.5 scales to 127.5 in an 8-bit channel, so either 127 or 128 is a correct rounding.
        EXPECT_NEAR(px[i * 4 + 2], 128, 1);
    }
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    EXPECT_GE(depth_bits, 16);
    GLint double_buffered = 0;
    glGetIntegerv(GL_DOUBLEBUFFER, &double_buffered);
    EXPECT_TRUE(double_buffered);
    EXPECT_EQ(win_end_frame(w), 1);
}

TEST_F(GlWindow, PushedCloseAndKeysReachTheQueue)
{
    Uint32 id = SDL_GetWindowID((SDL_Window *)win_handle(w));
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id + 100;  // another window: ignored
    e.key.keysym.scancode = SDL_SCANCODE_B;
    SDL_PushEvent(&e);
    e.key.windowID = id;
    e.key.keysym.scancode = SDL_SCANCODE_DELETE;
    SDL_PushEvent(&e);
    // SDL_Event is a union, so the key fields are cleared before the same storage is reused as a
    // window event.
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);

    std::vector<std::pair<int, int>> got = drain();
    // Exact equality checks three things at once: the B press for the other window id is absent,
    // Delete comes before the close, and nothing else was queued.
    std::vector<std::pair<int, int>> want = {{0x1153, 1}, {EVENT_CLOSE, 1}};
    EXPECT_EQ(got, want);
    // The close box leaves the window open.
    EXPECT_NE(win_begin_frame(w), nullptr);
    win_end_frame(w);
}

TEST_F(GlWindow, HiddenOrPausedGivesNoFrameAndHoldsNoLock)
{
    SDL_HideWindow((SDL_Window *)win_handle(w));
    EXPECT_EQ(win_begin_frame(w), nullptr);
    // Another thread can take the frame lock: it is not held.
    auto other = std::async(std::launch::async, [this] { win_set_paused(w, 0); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    SDL_ShowWindow((SDL_Window *)win_handle(w));
    FrameInfo *f = win_begin_frame(w);
    ASSERT_NE(f, nullptr);
    win_end_frame(w);

    win_set_paused(w, 1);
    EXPECT_EQ(win_begin_frame(w), nullptr);
    // Here the other thread's call also lifts the pause, which the win_begin_frame below depends
    // on.
    auto again = std::async(std::launch::async, [this] { win_set_paused(w, 0); });
    EXPECT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    f = win_begin_frame(w);
    ASSERT_NE(f, nullptr);
    win_end_frame(w);
}

TEST_F(GlWindow, ModeRequestsWaitForTheEndOfTheFrame)
{
    FrameInfo *f = win_begin_frame(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(win_request_mode(w, 400, 300, 0), 1);
    win_pump_messages(w);  // inside the frame: not yet
    EXPECT_EQ(w->mode_pending, 1);
    int sw = 0, sh = 0;
    // Asks SDL itself, so the check covers the actual window and not just the pending flag.
    SDL_GetWindowSize((SDL_Window *)win_handle(w), &sw, &sh);
    EXPECT_EQ(sw, 320);
    EXPECT_EQ(sh, 240);
    win_end_frame(w);
    // With the frame ended, the pumping in this loop lets the 400x300 request take effect.
    EXPECT_TRUE(wait_for_size(400, 300));
    EXPECT_EQ(w->mode_pending, 0);
    EXPECT_EQ(w->flags & WIN_FLAG_FULLSCREEN, 0);
}

TEST_F(GlWindow, ModeListStartsWithTheDesktopModeOnce)
{
    const DisplayMode *modes = win_list_modes();
    ASSERT_NE(modes, nullptr);
    SDL_DisplayMode desk;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desk), 0);
    EXPECT_EQ(modes[0].width, desk.w);
    EXPECT_EQ(modes[0].height, desk.h);
    std::set<std::vector<int>> seen;
    int n = 0;
    // An entry with all three fields zero ends the list. The insert reports false for a repeated
    // width, height and bits triple, so a second copy of the desktop mode would fail here.
    for (; modes[n].width || modes[n].height || modes[n].bits; n++)
        EXPECT_TRUE(seen.insert({modes[n].width, modes[n].height, modes[n].bits}).second);
    EXPECT_GE(n, 1);
    EXPECT_EQ(win_list_modes(), modes);  // cached
}

TEST(GlWindowFixed, FixedModeWindowIgnoresModeRequests)
{
    if (!have_display())
        GTEST_SKIP() << "no display";
    // Colour depth and open flags share one argument; colour_bits must come back as plain 16 with
    // the flag removed.
    TovaWindow *w = win_open_gl("fixed", 320, 240, 16 | WIN_OPEN_FIXED_MODE, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags & WIN_FLAG_MODE_CHANGE, 0);
    EXPECT_EQ(w->colour_bits, 16);
    // One fullscreen and one windowed request, each followed by a pump so that it would have its
    // chance to apply. Flags and frame size must stay as opened.
    win_request_mode(w, 640, 480, WIN_OPEN_FULLSCREEN);
    win_pump_messages(w);
    win_request_mode(w, 500, 400, 0);
    win_pump_messages(w);
    EXPECT_EQ(w->flags & WIN_FLAG_FULLSCREEN, 0);
    Uint32 sdl_flags = SDL_GetWindowFlags((SDL_Window *)win_handle(w));
    EXPECT_EQ(sdl_flags & SDL_WINDOW_FULLSCREEN, 0u);
    FrameInfo *f = win_begin_frame(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 320);
    EXPECT_EQ(f->height, 240);
    win_end_frame(w);

    // Points the global at this window so that closing it can be seen to reset the global to null.
    g_window = w;
    win_close_gl(w);
    EXPECT_EQ(g_window, nullptr);
}

TEST(GlWindowFixed, ZeroSizeTakesTheDesktopSize)
{
    if (!have_display())
        GTEST_SKIP() << "no display";
    // Zero width and height must be replaced by the desktop size in the window's own fields.
    TovaWindow *w = win_open_gl("desktop", 0, 0, 24 | WIN_OPEN_FIXED_MODE, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    SDL_DisplayMode desk;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desk), 0);
    EXPECT_EQ(w->width, desk.w);
    EXPECT_EQ(w->height, desk.h);
    win_close_gl(w);
}

}  // namespace
