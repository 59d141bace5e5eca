// The camera helpers.
#include "gfx/camera.h"

#include "gfx/model.h"
#include "gfx/render.h"
#include "race/race.h"
#include "sim/physics.h"

#include <cmath>
#include <cstdio>

// Ends of the eye's path in the head body's own coordinates; a height of 0 gives the first point,
// 1 the second.
const float CAMERA_HEAD_P0[3] = {0.0f, 0.5f, -0.4f};
const float CAMERA_HEAD_P1[3] = {0.0f, 1.058383f, -1.1933695f};

int g_opt_print_orientation;
// May stay null, in which case the orientation text goes to stdout.
FILE *(*g_camera_text_stream)();

// Pitch comes before yaw in the arguments, both in radians. The matrix is row-major with the axes
// in its columns: at 0, 0 they are (-1,0,0), (0,1,0) and (0,0,-1).
void camera_rotation_from_yaw_pitch(float basis[9], float pitch, float yaw)
{
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float m[9] = {-cy, -sp * sy, -cp * sy, 0.0f, cp, -sp, sy, -sp * cy, -cp * cy};
    for (int i = 0; i < 9; i++)
        basis[i] = m[i];
}

void camera_quat_to_matrix(float basis[9], float w, float x, float y, float z)
{
    const float n2 = w * w + x * x + y * y + z * z;
    // Written as a negated comparison so that NaN also lands here; near-zero and infinite lengths
    // become the identity rotation too.
    if (!(n2 > 1e-20f) || !std::isfinite(n2)) {
        w = 1.0f;
        x = y = z = 0.0f;
    } else if (std::fabs(n2 - 1.0f) > 1e-6f) {
        const float inv = 1.0f / std::sqrt(n2);
        w *= inv;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    basis[0] = 1 - 2 * y * y - 2 * z * z;
    basis[1] = 2 * x * y - 2 * w * z;
    basis[2] = 2 * x * z + 2 * w * y;
    basis[3] = 2 * x * y + 2 * w * z;
    basis[4] = 1 - 2 * x * x - 2 * z * z;
    basis[5] = 2 * y * z - 2 * w * x;
    basis[6] = 2 * x * z - 2 * w * y;
    basis[7] = 2 * y * z + 2 * w * x;
    basis[8] = 1 - 2 * x * x - 2 * y * y;
}

void camera_first_person_pose(dBodyID head_body, float eye[3], float basis[9])
{
    const float h = g_render_settings.first_person_height;
    float local[3];
    // The height is not clamped here, so values outside 0..1 extrapolate along the line; 0.5 gives
    // about (0, 0.78, -0.80).
    for (int i = 0; i < 3; i++)
        local[i] = CAMERA_HEAD_P0[i] + (CAMERA_HEAD_P1[i] - CAMERA_HEAD_P0[i]) * h;
    dVector3 world;
    dBodyGetRelPointPos(head_body, local[0], local[1], local[2], world);
    const dReal *r = dBodyGetRotation(head_body);
    for (int i = 0; i < 3; i++) {
        eye[i] = (float)world[i];
        // ODE pads each matrix row to four values, hence the stride of 4 against 3.
        for (int j = 0; j < 3; j++)
            basis[i * 3 + j] = (float)r[i * 4 + j];
    }
    // Printed before the tilt below, so the axes are the head's own.
    if (g_opt_print_orientation)
        fprintf(g_camera_text_stream ? g_camera_text_stream() : stdout,
                "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", g_race_tick * g_tick_seconds, eye[0],
                eye[1], eye[2], basis[0], basis[3], basis[6], basis[2], basis[5], basis[8]);
    const float a = g_render_settings.first_person_angle * 3.14159265358979323846f / 180.0f;
    const float ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < 3; i++) {
        // Both old columns are read before either is written. This turns the basis about its own
        // first column: at 90 degrees the second becomes minus the old third, and the third the
        // old second.
        const float c1 = basis[i * 3 + 1], c2 = basis[i * 3 + 2];
        basis[i * 3 + 1] = ca * c1 - sa * c2;
        basis[i * 3 + 2] = sa * c1 + ca * c2;
    }
}

void camera_render_first_person(dBodyID head_body, int slot)
{
    float eye[3], basis[9];
    camera_first_person_pose(head_body, eye, basis);
    // Velocity of the body's centre; the eye's extra motion from head rotation is not included.
    const dReal *v = dBodyGetLinearVel(head_body);
    for (int i = 0; i < 3; i++)
        g_listener_velocity[i] = (float)v[i];
    render_scene(eye, basis, g_render_settings.fov, slot);
}
