// The projection of the world frame.
#include "gfx/render.h"
#include "util/util.h"

#include <GL/gl.h>
#include <cmath>

// Turns a window size and an angle into the view's half extents at distance 1, kept in these
// globals, and scales them by the near distance for the frustum. The depth conversion inverts that
// same projection.
float g_view_half_width = 1.0f;
float g_view_half_height = 0.75f;

static constexpr double kNear = 0.25;
static constexpr double kFar = 5000.0;

void render_view_half_extents(int width, int height, float fov_degrees, float *half_width,
                              float *half_height)
{
    const float t = std::tan(fov_degrees * kPiF / 360.0f);
    const float w = width > 0 ? (float)width : 1.0f, h = height > 0 ? (float)height : 1.0f;
    // At 90 degrees t is 1, so 1920 x 1080 gets a half height of 0.75 and a half width of 1.333.
    if (w / h > 4.0f / 3.0f) {
        *half_height = 0.75f * t;
        *half_width = (w / h) * *half_height;
    } else {
        *half_width = t;
        *half_height = (h / w) * *half_width;
    }
}

void render_set_projection(int width, int height, float fov_degrees)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    render_view_half_extents(width, height, fov_degrees, &g_view_half_width, &g_view_half_height);
    glFrustum(-g_view_half_width * kNear, g_view_half_width * kNear, -g_view_half_height * kNear,
              g_view_half_height * kNear, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

float render_depth_to_distance(float z)
{
    // The literals derive from kNear and kFar: 1250 is their product, 4999.75 their difference and
    // 0.00020001 its inverse. They must change together. z = 0 gives e = 0.25 and z = 1 gives
    // 5000.
    const float e = 1250.0f / (5000.0f - 4999.75f * z);
    return (e - 0.25f) * 0.00020001f;
}
