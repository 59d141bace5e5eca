// The toolkit's transforms and primitives.
#include "ui/ui.h"

#include "gfx/render.h"

#include <GL/gl.h>

void ui_begin_hud(float lines)
{
    glPushMatrix();
    glLoadIdentity();
    const float s = 2.0f * g_view_half_height / lines;
    glTranslatef(-g_view_half_width, g_view_half_height - s, -1.0f);
    glScalef(s, s, s);
}

void ui_end_transform()
{
    glPopMatrix();
}

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
}
