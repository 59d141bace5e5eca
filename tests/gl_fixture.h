// What the drawing tests share: one small window with a current context and
// the game's fonts for a whole suite, and off-screen targets to draw into.
#pragma once

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/render.h"
#include "gfx/text.h"
#include "platform/window.h"

#include <cstdlib>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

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

// An off-screen target of w x h pixels (RGBA colour, with `depth` also a
// 24-bit depth buffer) bound as the frame buffer, with the game's projection
// for its size (field of view 110). Unbound and freed by end() or when it
// goes.
struct GlTarget {
    int w = 0, h = 0;
    GLuint fbo = 0, colour = 0, depth_buffer = 0;

    // False when the frame buffer is not complete.
    bool begin(int width, int height, bool depth)
    {
        end();
        w = width;
        h = height;
        const GlProcs &p = g_gl_procs;
        p.glGenFramebuffersEXT(1, &fbo);
        p.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        p.glGenRenderbuffersEXT(1, &colour);
        p.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
        p.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, w, h);
        p.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
        if (depth) {
            p.glGenRenderbuffersEXT(1, &depth_buffer);
            p.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_buffer);
            p.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, w, h);
            p.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                           depth_buffer);
        }
        render_set_projection(w, h, 110);
        return p.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
    // The pixels as RGB rows from the bottom up, as glReadPixels gives them.
    std::vector<uint8_t> read() const
    {
        glFinish();
        std::vector<uint8_t> px((size_t)w * h * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    void end()
    {
        if (!fbo)
            return;
        const GlProcs &p = g_gl_procs;
        p.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        p.glDeleteRenderbuffersEXT(1, &colour);
        if (depth_buffer)
            p.glDeleteRenderbuffersEXT(1, &depth_buffer);
        p.glDeleteFramebuffersEXT(1, &fbo);
        fbo = colour = depth_buffer = 0;
    }
    ~GlTarget() { end(); }
};
