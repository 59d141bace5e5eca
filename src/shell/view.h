// View modes and the cameras that show the world: the rules that choose the
// mode each frame, the Tab cycle, the drawing of each mode (rider view,
// chase camera, free camera, keyframe playback; the title's call site) and
// the steering of the chase and free cameras in each step.
//
// Mode numbers: 0 rider view, 2 track editor, 3 chase camera, 4 free camera
// or keyframe playback, 5 title. Mode 1 is never entered. Main thread only.
#pragma once

#include "util/util.h"

#include <cstdint>

struct Bike;

constexpr int VIEW_MODE_RIDER = 0;
constexpr int VIEW_MODE_CHASE = 3;
constexpr int VIEW_MODE_FREE = 4;

// A recorded camera pose: position (ft), rotation as the unit quaternion
// x, y, z, w, field of view (degrees) and the race tick it applies at.
struct CameraKeyframe {
    float position[3];
    float rotation[4];
    float fov;
    int32_t tick;
};

// Per program: the camera keyframes sorted by tick (GrowArray of
// CameraKeyframe, created at start-up; the console adds and deletes them)
// and keyframe playback in the free camera (console "togglekeycam").
extern GrowArray g_camera_keyframes;
extern int g_keycam_enabled;

// Per program: the free camera (its position g_free_camera_pos belongs to
// the race start). Yaw -pi..pi (0 looks along +z), pitch -pi/2..pi/2
// (positive up), rates rad/s, speed ft/s -100..100.
extern float g_free_camera_yaw, g_free_camera_pitch;
extern float g_free_camera_yaw_rate, g_free_camera_pitch_rate;
extern float g_free_camera_speed;

// The chase camera while a rider who is not local is watched: centre in
// bike-frame feet (the "--chase-center" option), yaw (rad), height and
// distance (ft).
struct ChaseCamera {
    float center[3] = {0.0f, 2.52f, 0.52f};
    float yaw = 0.0f;
    float height = 5.0f;
    float distance = 10.0f;
};
extern ChaseCamera g_chase_camera;

// What the view needs of the shell, filled by main.
struct ViewHooks {
    void (*draw_title)(const char *text);   // the title screen; NULL draws nothing
    void (*draw_race_hud)(int slot);        // the race HUD; NULL draws nothing
    void (*draw_editor)();                  // the editor's frame
};
extern ViewHooks g_view_hooks;

// The mode rules of the start of a frame, in order: a loaded track leaves
// the title; a local rider is seen only in modes 0, 2 or 3; a viewed slot
// without a bike gives the free camera; no track gives the title.
int view_mode_rules(int mode, int track_loaded, int viewed_local, int viewed_has_bike);
// The rules above for the race state now (g_view_slot, g_track_dir).
int view_apply_rules(int mode);
// The mode after a typed Tab: 0 -> 2 with the editor else 3; 2 -> 3; 3 -> 4;
// 4 -> 0; 5 stays. Pure.
int view_next_mode(int mode, int editor);
// The Tab cycle with the world brought back from editing on 2 -> 3.
int view_cycle(int mode, int editor);
// Lifts every bike clear of the ground after editing: up 0.125 ft, by
// 0.25 ft while it touches (at most BIKE_PLACE_MAX_LIFTS times), down
// 0.125 ft. Returns the bikes that still touched at the last lift.
int view_lift_bikes_after_editing();

// The horizontal direction from the bike toward the chase camera of a local
// rider: heading f and velocity v (y ignored), rigid or blended by speed. A
// zero result keeps `previous`.
void view_chase_direction(const float f[3], const float v[3], int rigid, const float previous[3], float out[3]);
// The chase camera's eye and basis for `bike` (local rider or not).
void view_chase_pose(Bike *bike, int local, float eye[3], float basis[9]);
// Looks from E at T with the world's y up (columns right, up, back).
void view_look_at(const float eye[3], const float target[3], float basis[9]);
// The keyframe camera at race tick `tick`: 0 when there are no keyframes.
int view_keyframe_pose(const CameraKeyframe *keys, int count, int32_t tick, float position[3], float basis[9],
                       float *fov);

// Draws the world for the mode (after render_set_projection): the rider
// view, the chase or the free camera, the editor or the title. The race HUD
// follows modes 0 and 3 when `show_hud`.
void view_draw(int mode, int show_hud);

// One step of camera control for a viewed rider who is not local: the
// channels (steer, throttle, front brake, ..., see shell/controls.h) steer
// the chase camera (mode 3) or fly the free camera (mode 4).
void view_camera_step(int mode, const float channels[], double dt, int paused);

// Whether Previous/Next Bike may move the view: always from a rider who is
// not local, with spy mode on, or while connected (mp_socket not -1) and
// not in the running race (mp_race_slot 160); a local rider otherwise keeps
// the camera on himself. Pure.
int view_bike_keys_move_view(int viewed_local, int spy_mode, int mp_socket, int mp_race_slot);
// Previous (-1) or Next (+1) Bike over the live race order when the rule
// above allows (g_spy_mode, the client's connection). A local rider whom the
// view leaves lets go of throttle, brakes, steering, lean, sit/dab and back
// up, since the keys now steer the camera.
void view_step_bike(int direction);

// The engine sound's volume (0..1) for the Volume setting (0..10): none
// while paused or editing, none behind the menu over the own rider, a
// quarter behind it over any other rider. Pure.
float view_engine_volume(double volume_setting, int paused, int mode, int menu_open, int viewed_local);

// The settings the world frame reads, copied from the player's settings.
void view_sync_settings(int flat_shading);
