// Drawing of one bike with its rider: the rigid parts at their bodies, the
// rider as one skinned model on nine bones (arms reaching for the grips,
// legs for the feet, the torso), the helmet turned toward the travel, the
// number plates and an additive reflective pass.
//
// Nothing of the simulation changes: the front-end lean that pulls a rider
// close to the bars toward them is applied to a copy of the rider body's
// pose, never to the body. The pose math runs without OpenGL.
#pragma once

#include <ode/ode.h>

struct Bike;

constexpr int BIKEGFX_BONES = 9;
// First-person modes.
constexpr int BIKEGFX_MODE_NORMAL = 0;
constexpr int BIKEGFX_MODE_HIDDEN = 1;        // rider not drawn ("Hide 1st Person Rider")
constexpr int BIKEGFX_MODE_FIRST_PERSON = 2;  // first-person body, no head or rider plate

// A rigid pose: rotation row-major (columns are the body's axes in world
// coordinates, as ODE keeps it) and position.
struct BikegfxFrame {
    float rotation[9];
    float position[3];
};

// Everything the drawing places for one rider, in world coordinates.
struct BikegfxPose {
    BikegfxFrame rider;                     // the rider body, leaned toward the bars
    float lean;                             // front-end lean weight 0..1
    float origins[BIKEGFX_BONES][3];        // rest origins (the rider model's skeleton)
    float positions[BIKEGFX_BONES][3];
    float rotations[BIKEGFX_BONES][9];      // three rows each
    float elbows[2][3], knees[2][3];        // left, right
    float head_position[3];
    float head_rotation[9];                 // row-major, columns right, up, back
};

// The middle joint of a limb from root R (first length a) to target T
// (second length b) bending toward hint H: the reach is limited to
// 0.95 (a + b), and a target at the root, a hint along the limb or lengths
// that cannot meet still give a finite joint.
void bikegfx_solve_two_bone(const float root[3], float a, const float target[3], float b, const float hint[3],
                            float out[3]);

// The rider body's pose with the front-end lean (weight in *lean) from the
// bodies, without changing them.
void bikegfx_rider_frame(const Bike *bike, BikegfxFrame *out, float *lean);
// The rest origins of the nine bones of the generated rider model for this
// bike's rider points.
void bikegfx_skin_points(const Bike *bike, float origins[BIKEGFX_BONES][3]);
// Bones 0-3 (arms), 4-7 (legs), 8 (torso) and the head for a rider frame.
void bikegfx_place_arms(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose);
void bikegfx_place_legs(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose);
void bikegfx_place_torso(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose);
void bikegfx_place_head(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose);
// The whole pose.
void bikegfx_compute_pose(const Bike *bike, BikegfxPose *pose);

// Draws bike and rider in first-person mode `mode` for the camera at
// `camera`. Needs a context; leaves fixed-function program and unit 0.
void bikegfx_draw_bike(Bike *bike, int mode, const float camera[3]);

// Pushes the model-view matrix and applies the body's pose; its rotation
// (row-major) and position are returned.
void bikegfx_push_body_matrix(dBodyID body, float rotation[9], float position[3]);
// Binds the diffuse texture on unit 0 and, with shaders, the normal and
// specular maps on units 1 and 2 with the matching lit program.
void bikegfx_bind_texture_set(int diffuse, int normal_map, int specular_map);
// With shaders: the normal map on unit 1 and the matching environment program.
void bikegfx_bind_env_normal_map(int normal_map);
// A debug marker inside a quad batch: a black square of +-1.5 at `point`,
// and squares of +-1 at +h and -h in `colour`.
void bikegfx_draw_marker(const float point[3], const float colour[3], float h);

// Position (3 floats) of sample i of an array of racing-line samples.
const float *bikegfx_line_sample_position(const void *samples, int i);
