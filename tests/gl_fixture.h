// What the drawing tests share: one small window with a current context and
// the game's fonts for a whole suite.
#pragma once

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/text.h"
#include "platform/window.h"

#include <cstdlib>
#include <functional>
#include <string>

inline bool gl_fixture_have_display()
{
    const char *d = getenv("DISPLAY");
    return d && *d;
}

// Opens a 64 x 64 window titled `title` with the game's drawing state and
// loads the fonts from the generated game data; `with_game_data` (may be
// empty) runs while that data is the install folder. NULL without a display
// or a window.
inline TovaWindow *gl_fixture_open(const char *title, const std::function<void()> &with_game_data = {})
{
    if (!gl_fixture_have_display())
        return nullptr;
    TovaWindow *window = win_open_gl(title, 64, 64, 24, 8, 16, 0, 0);
    if (!window)
        return nullptr;
    glcaps_probe();
    glcaps_init_state(0);
    const std::string old = getenv("KT_HOME") ? getenv("KT_HOME") : "";
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    vfs_reset_for_test();
    text_load_fonts();
    if (with_game_data)
        with_game_data();
    setenv("KT_HOME", old.c_str(), 1);
    vfs_reset_for_test();
    return window;
}

// Frees the fonts and closes the window (NULL: nothing to close).
inline void gl_fixture_close(TovaWindow *window)
{
    text_free_font(&g_font_main);
    text_free_font(&g_font_numbers);
    text_free_font(&g_font_numbers_condensed);
    win_close_gl(window);
}
