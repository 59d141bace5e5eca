// The loading and title screen.
#include "shell/screen.h"

#include "gfx/render.h"
#include "gfx/text.h"
#include "platform/log.h"
#include "platform/window.h"
#include "settings/cfg.h"
#include "shell/loop.h"
#include "ui/menu.h"
#include "ui/ui.h"

#include <GL/gl.h>

int g_tex_title;
const char *const SCREEN_BUILD_LABEL = "2012-03-14 snapshot";

// Set while screen_show_loading draws a frame of its own, with no menu.
static bool s_alone;

void screen_draw_loading(const char *message)
{
    const float hw = g_view_half_width, hh = g_view_half_height;
    // The world frame after a loading screen finds its enables as they were.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glTranslatef(0.0f, 0.0f, -1.0f);
    ui_fill_rect(0, 0, 0, 1, -hw, hh, hw, -hh);

    // The picture keeps its square shape: its side is half the view height.
    glDisable(GL_BLEND);
    if (g_tex_title) {
        const float h = 0.5f * hh;
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, (GLuint)g_tex_title);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-h, h);
        glTexCoord2f(0, 1);
        glVertex2f(-h, -h);
        glTexCoord2f(1, 1);
        glVertex2f(h, -h);
        glTexCoord2f(1, 0);
        glVertex2f(h, h);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDisable(GL_TEXTURE_2D);

    if (message && message[0]) {
        log_printf("%s\n", message);
        ui_begin_hud(25);
        text_draw(1, 1, 1, 1, message);
        ui_end_transform();
    }

    // A menu page drawn over the title shows the label with its backdrop;
    // drawn here as well it would show twice (the console page has none).
    if (s_alone || g_menu_page < 0 || g_menu_page == MENU_CONSOLE) {
        glLoadIdentity();
        glTranslatef(hw, -hh, -1.0f);
        const float s = hh * 0.0625f;
        glScalef(s, s, s);
        // A quarter line in from the corner, where the backdrop puts it:
        // the shadow and the descenders stay inside the window.
        glTranslatef(-0.25f, 0.25f, 0.0f);
        text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, SCREEN_BUILD_LABEL);
    }
    glPopAttrib();
}

void screen_show_loading(const char *message)
{
    FrameInfo *frame = g_window ? win_begin_frame(g_window) : nullptr;
    if (!frame)
        return;
    render_set_projection(frame->width, frame->height, (float)g_cfg_fov.value);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s_alone = true;
    screen_draw_loading(message);
    s_alone = false;
    if (!win_end_frame(g_window))
        g_quit_requested = 1;
}
