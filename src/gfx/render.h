// The world frame: the perspective projection every frame starts from, and
// the linear depth of the depth buffer.
#pragma once

// Per program: half extents of the view on the plane at distance 1, written
// by render_set_projection and read by every overlay (HUD, menus, editor).
extern float g_view_half_width;
extern float g_view_half_height;

// Viewport (0, 0, width, height) and a frustum from 0.25 ft to 5000 ft whose
// horizontal angle is `fov_degrees` for a 4:3 view (wider windows widen the
// view, narrower ones keep the horizontal angle); writes the half extents
// and leaves the model-view matrix at identity. Needs a current context.
void render_set_projection(int width, int height, float fov_degrees);

// The half extents render_set_projection writes for that size and angle,
// without GL.
void render_view_half_extents(int width, int height, float fov_degrees, float *half_width,
                              float *half_height);

// Eye distance of a depth-buffer value z (0..1) as a fraction of the depth
// range: 0 at the near plane, 1 at the far plane.
float render_depth_to_distance(float z);
