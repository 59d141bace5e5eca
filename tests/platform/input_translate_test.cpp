// Window messages to events: keys as Windows scan codes, the characters that
// keys type, Alt-held system keys, mouse buttons and the close request.
#include "platform/input.h"
#include "platform/time.h"
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// An event without its time stamp, so that expected sequences can be written as plain lists and
// compared as a whole.
struct Ev {
    int code;
    int pressed;
    bool operator==(const Ev &o) const { return code == o.code && pressed == o.pressed; }
};

// GoogleTest uses this to print a failed comparison. Codes appear in hex, and the stream is set
// back to decimal for the state.
std::ostream &operator<<(std::ostream &os, const Ev &e)
{
    return os << "{0x" << std::hex << e.code << std::dec << ", " << e.pressed << "}";
}

// Feeds hand-built SDL events straight to win_handle_event and reads the ring directly. No system
// window is opened and SDL's own event queue isn't involved, so the events found are those of the
// calls in the test.
class Translate : public ::testing::Test {
protected:
    void SetUp() override
    {
        w.frame_mutex = mutex_create();
        w.queue_mutex = mutex_create();
    }
    void TearDown() override
    {
        mutex_close(w.frame_mutex);
        mutex_close(w.queue_mutex);
    }

    void key(bool down, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE)
    {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        win_handle_event(&w, &e);
    }
    void text(const char *utf8)
    {
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        // The event is zeroed and the copy stops one byte short of the buffer, so the text stays
        // terminated.
        strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        win_handle_event(&w, &e);
    }
    void button(bool down, Uint8 which)
    {
        SDL_Event e = {};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        win_handle_event(&w, &e);
    }
    // Empties the ring, so each call returns only what was queued since the one before.
    std::vector<Ev> events()
    {
        std::vector<Ev> out;
        Ev e;
        while (input_queue_pop_code(&w.queue, &e.code, &e.pressed))
            out.push_back(e);
        return out;
    }

    TovaWindow w{};
};

// Extended keys have 0x100 added to the code they share with another key: left Ctrl is 0x1D and
// right Ctrl 0x11D, keypad 7 is 0x47 and Home 0x147. Pause and Num Lock are such a pair too, with
// 0x45 and 0x145.
TEST(ScancodeTable, SetOneCodesWithExtendedKeys)
{
    struct Case {
        SDL_Scancode sdl;
        int scancode;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},     {SDL_SCANCODE_1, 0x02},
        {SDL_SCANCODE_0, 0x0B},          {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_A, 0x1E},          {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},          {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_SPACE, 0x39},      {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_LSHIFT, 0x2A},     {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_LALT, 0x38},       {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},        {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},        {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_PERIOD, 0x53},  {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_PAUSE, 0x45},      {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
        {SDL_SCANCODE_KP_ENTER, 0x11C},  {SDL_SCANCODE_RCTRL, 0x11D},
        {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_RALT, 0x138},
        {SDL_SCANCODE_HOME, 0x147},      {SDL_SCANCODE_UP, 0x148},
        {SDL_SCANCODE_PAGEUP, 0x149},    {SDL_SCANCODE_LEFT, 0x14B},
        {SDL_SCANCODE_RIGHT, 0x14D},     {SDL_SCANCODE_END, 0x14F},
        {SDL_SCANCODE_DOWN, 0x150},      {SDL_SCANCODE_PAGEDOWN, 0x151},
        {SDL_SCANCODE_INSERT, 0x152},    {SDL_SCANCODE_DELETE, 0x153},
        {SDL_SCANCODE_UNKNOWN, 0},       {SDL_SCANCODE_CUT, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(input_scancode_from_sdl(c.sdl), c.scancode) << SDL_GetScancodeName(c.sdl);
        // Keys without a scan code share the value 0, which can't be turned back into one key.
        if (c.scancode) {
            EXPECT_EQ(input_sdl_from_scancode(c.scancode), (int)c.sdl);
        }
    }
    // Values just outside SDL's table must give 0 and not read past its ends.
    EXPECT_EQ(input_scancode_from_sdl(-1), 0);
    EXPECT_EQ(input_scancode_from_sdl(SDL_NUM_SCANCODES), 0);
    EXPECT_EQ(input_sdl_from_scancode(0), 0);
    EXPECT_EQ(input_sdl_from_scancode(0x1FF), 0);
}

TEST(ScancodeTable, EveryCodeFitsAndMapsBackToAKeyWithIt)
{
    for (int sdl = 0; sdl < SDL_NUM_SCANCODES; sdl++) {
        int sc = input_scancode_from_sdl(sdl);
        if (!sc)
            continue;
        EXPECT_LE(sc, 0x1FF);
        int back = input_sdl_from_scancode(sc);
        // Compares scan codes and not SDL keys: if two keys share a code, the way back can name
        // only one of them, but that one must have the same code.
        EXPECT_EQ(input_scancode_from_sdl(back), sc) << sdl;
    }
}

TEST_F(Translate, KeysAndReleases)
{
    key(true, SDL_SCANCODE_A, SDLK_a);
    key(false, SDL_SCANCODE_A, SDLK_a);
    key(true, SDL_SCANCODE_UP, SDLK_UP);
    key(true, SDL_SCANCODE_UP, SDLK_UP);  // auto-repeat
    key(false, SDL_SCANCODE_UP, SDLK_UP);
    key(true, SDL_SCANCODE_CUT, SDLK_CUT);  // no scan code: nothing
    // Key events are 0x1000 plus the scan code: A is 0x1E and gives 0x101E, Up is 0x148 and gives
    // 0x1148. An auto-repeat is simply another press.
    std::vector<Ev> want = {{0x101E, 1}, {0x101E, 0}, {0x1148, 1}, {0x1148, 1}, {0x1148, 0}};
    EXPECT_EQ(events(), want);
}

TEST_F(Translate, ControlCharactersFollowTheirKey)
{
    key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    key(true, SDL_SCANCODE_TAB, SDLK_TAB);
    key(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
    key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
    key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    key(true, SDL_SCANCODE_DELETE, SDLK_DELETE);
    // Ctrl with a letter types its place in the alphabet: A gives 1, Z gives 26, and C gives 3
    // with Shift held as well.
    key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL);
    key(true, SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL);
    key(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LSHIFT);
    key(true, SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL);  // no character
    key(false, SDL_SCANCODE_RETURN, SDLK_RETURN);   // releases type nothing
    // Each key press is followed directly by its character. Both Enter keys type 13, though their
    // key codes differ.
    std::vector<Ev> want = {
        {0x100E, 1}, {8, 1},  {0x100F, 1}, {9, 1},  {0x101C, 1}, {13, 1},
        {0x111C, 1}, {13, 1}, {0x1001, 1}, {27, 1}, {0x1153, 1}, {127, 1}, {0x101E, 1}, {1, 1},
        {0x102C, 1}, {26, 1}, {0x102E, 1}, {3, 1},  {0x1002, 1}, {0x101C, 0},
    };
    EXPECT_EQ(events(), want);
}

TEST_F(Translate, TypedTextAsLatin1)
{
    // One text event can hold several characters, and each becomes an event of its own.
    text("ab");
    // The two bytes carry the bits 3 and 0x29, and 3 × 64 + 0x29 is 0xE9.
    text("\xC3\xA9");      // e acute, 0xE9
    text("\xE2\x82\xAC");  // euro sign: above 255, dropped
    text("\xC3");          // broken sequence: dropped
    // A four-byte character is too large for Latin-1. The decoder has to step over the whole
    // sequence, or its last bytes would swallow or distort the x.
    text("\xF0\x9F\x98\x80x");
    std::vector<Ev> want = {{'a', 1}, {'b', 1}, {0xE9, 1}, {'x', 1}};
    EXPECT_EQ(events(), want);
}

TEST_F(Translate, AltHeldKeysAreSystemKeys)
{
    key(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
    key(true, SDL_SCANCODE_F, SDLK_f, KMOD_LALT);
    // A text event carries no modifier state, so whether Alt is down has to be remembered from the
    // key events before it.
    text("f");  // the text the system made of Alt+F
    key(true, SDL_SCANCODE_TAB, SDLK_TAB, KMOD_RALT);
    key(false, SDL_SCANCODE_F, SDLK_f, KMOD_LALT);  // releases still arrive
    key(false, SDL_SCANCODE_LALT, SDLK_LALT);
    text("g");  // Alt is up again
    // Ctrl with Alt (AltGr) is not a system key.
    key(true, SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_RALT);
    text("@");
    // The presses of Alt, F and Tab and the text "f" leave nothing behind. The list starts with
    // the two releases, F as 0x1021 and Alt as 0x1038.
    std::vector<Ev> want = {{0x1021, 0}, {0x1038, 0}, {'g', 1}, {0x1010, 1}, {'@', 1}};
    EXPECT_EQ(events(), want);
}

TEST_F(Translate, MouseButtonsAndCloseRequests)
{
    button(true, SDL_BUTTON_LEFT);
    button(false, SDL_BUTTON_LEFT);
    button(true, SDL_BUTTON_MIDDLE);
    button(true, SDL_BUTTON_RIGHT);
    button(true, SDL_BUTTON_X1);  // not a game button
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    win_handle_event(&w, &e);
    e = {};
    e.type = SDL_QUIT;
    win_handle_event(&w, &e);
    // Button codes count from 0x2000 in SDL's order: left, middle, right. Closing the window and
    // quitting the program arrive as the same code.
    std::vector<Ev> want = {{0x2000, 1}, {0x2000, 0}, {0x2001, 1}, {0x2002, 1}, {0xDEAD, 1}, {0xDEAD, 1}};
    EXPECT_EQ(events(), want);

    // Once the window is closing nothing more is queued.
    w.close_flag.store(1);
    button(true, SDL_BUTTON_LEFT);
    EXPECT_TRUE(events().empty());
}

TEST_F(Translate, EventsKeepTheTimeTheyHappened)
{
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_S;
    SDL_GetTicks();  // SDL's tick starts on first use
    // The event is dated 250 ms back below. Without this wait the unsigned tick count could be
    // smaller than that, and the subtraction would wrap to a huge value.
    SDL_Delay(300);
    Uint32 ticks = SDL_GetTicks();
    e.key.timestamp = ticks - 250;
    int64_t now = time_now_ms();
    win_handle_event(&w, &e);
    int code, pressed;
    int32_t sec, usec;
    ASSERT_EQ(input_queue_pop(&w.queue, &code, &pressed, &sec, &usec), 1);
    int64_t stamp = (int64_t)sec * 1000 + usec / 1000;
    // The stamp should lie 250 ms before now on the game clock, although the event was dated in
    // SDL ticks. The bounds allow 10 ms either way for the conversion between the two.
    EXPECT_GE(stamp, now - 260);
    EXPECT_LE(stamp, now - 240);

    // Outside a message handler the message time is the current time.
    int32_t msec, musec;
    win_message_time(&msec, &musec);
    EXPECT_NEAR((double)msec * 1000 + musec / 1000, (double)time_now_ms(), 50);
}

}  // namespace
