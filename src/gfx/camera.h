// Camera helpers of the view modes: bases from two angles and from a
// quaternion, and the first-person eye on the rider's head body.
//
// A camera basis is nine floats, row-major 3x3, whose columns are the
// camera's right, up and back axes in world coordinates; the view looks
// along minus column 2. That is the form render_scene takes.
#pragma once

#include <ode/ode.h>

#include <cstdio>

// The two body-local points of the rider body between which the eye slides
// with the first-person height setting (0 at P0, 1 at P1), feet.
extern const float CAMERA_HEAD_P0[3];
extern const float CAMERA_HEAD_P1[3];

// Per program: "--print-orientation" writes the eye and axes of every
// first-person frame as one text line to the stream g_camera_text_stream
// gives (set by main: standard error while video owns standard output);
// NULL prints to standard output.
extern int g_opt_print_orientation;
extern FILE *(*g_camera_text_stream)();

// The basis of a camera raised by `pitch` (positive looks up) and turned by
// `yaw` about the vertical (0 looks along +z), radians. Its view direction
// is (cos p sin y, sin p, cos p cos y).
void camera_rotation_from_yaw_pitch(float basis[9], float pitch, float yaw);

// The rotation of the quaternion (w, x, y, z), normalised first; a zero (or
// not finite) quaternion gives the identity.
void camera_quat_to_matrix(float basis[9], float w, float x, float y, float z);

// The eye and basis of the first-person view from `head_body` (the rider
// body): the eye between the head points by the height setting, the body's
// axes pitched down by the angle setting. Without a context; no drawing.
void camera_first_person_pose(dBodyID head_body, float eye[3], float basis[9]);

// The first-person frame: pose as above, the listener's velocity set to the
// body's, then render_scene with `slot` as the first-person slot.
void camera_render_first_person(dBodyID head_body, int slot);
