// View modes: the rules, the Tab cycle, the cameras of each mode and their
// steering.
#include "shell/view.h"

#include "gfx/camera.h"
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/render.h"
#include "race/lap.h"
#include "race/mp.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "shell/controls.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>

// Holds CameraKeyframe items in ascending tick order, which the search in view_keyframe_pose
// relies on.
GrowArray g_camera_keyframes;
int g_keycam_enabled;
// Radians. Yaw 0 looks along +z and stays within -pi to pi; pitch is positive upward and stays
// within a quarter turn.
float g_free_camera_yaw, g_free_camera_pitch;
float g_free_camera_yaw_rate, g_free_camera_pitch_rate;
// Signed speed along the view direction, negative for backward, held within -100 to 100 by
// view_camera_step.
float g_free_camera_speed;
ChaseCamera g_chase_camera;
// A hook may be unset; view_draw tests each one before calling it.
ViewHooks g_view_hooks;

static constexpr float PI = 3.14159265358979323846f;

// Corrects by one turn at most, so the result lies within -pi to pi only for inputs within three
// half turns either way. The sums and differences of wrapped angles passed here rely on that.
static float wrap_pi(float a)
{
    if (a > PI)
        a -= 2 * PI;
    else if (a < -PI)
        a += 2 * PI;
    return a;
}

// The tests run in order and a later one overrides an earlier one. With a track loaded, the title
// mode first becomes rider, then free if the viewed slot has no bike. Without a track the result
// is the title, whatever came before.
int view_mode_rules(int mode, int track_loaded, int viewed_local, int viewed_has_bike)
{
    if (track_loaded && mode == VIEW_MODE_TITLE)
        mode = VIEW_MODE_RIDER;
    // A locally controlled bike cannot be watched from the free camera, so that mode falls back to
    // rider.
    if (viewed_local && mode != VIEW_MODE_RIDER && mode != VIEW_MODE_EDITOR && mode != VIEW_MODE_CHASE)
        mode = VIEW_MODE_RIDER;
    if (!viewed_has_bike)
        mode = VIEW_MODE_FREE;
    if (!track_loaded)
        mode = VIEW_MODE_TITLE;
    return mode;
}

// Null for a slot out of range as well as for an empty one, so callers need a single test.
static Bike *viewed_bike()
{
    return g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS ? g_race_bikes[g_view_slot] : nullptr;
}

static bool viewed_local()
{
    return g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS && g_race_control[g_view_slot] == RACE_CONTROL_LOCAL;
}

int view_apply_rules(int mode)
{
    return view_mode_rules(mode, g_track_dir != nullptr, viewed_local(), viewed_bike() != nullptr);
}

// Gives the plain cycle without regard to the rules. For a local bike, chase leads to free here,
// and view_apply_rules then turns that into rider. The title mode has no successor and stays.
int view_next_mode(int mode, int editor)
{
    switch (mode) {
    case VIEW_MODE_RIDER: return editor ? VIEW_MODE_EDITOR : VIEW_MODE_CHASE;
    case VIEW_MODE_EDITOR: return VIEW_MODE_CHASE;
    case VIEW_MODE_CHASE: return VIEW_MODE_FREE;
    case VIEW_MODE_FREE: return VIEW_MODE_RIDER;
    default: return mode;
    }
}

// Frees bikes that edited terrain may now overlap. Returns how many still touched the ground after
// the allowed number of lifts.
int view_lift_bikes_after_editing()
{
    int stuck = 0;
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        Bike *b = g_race_bikes[s];
        if (!b)
            continue;
        // The test is made 0.125 higher and the offset is taken back at the end, so a bike that is
        // clear at once keeps its height. One that needs two lifts ends 0.5 higher.
        bike_translate(b, 0, 0.125f, 0);
        int lifts = 0;
        while (collide_bike_ground(b)) {
            // The contacts belong to the position just tested; they are dropped so that they do
            // not pile up over the lifts or reach the simulation.
            dJointGroupEmpty(g_contact_group);
            if (++lifts > BIKE_PLACE_MAX_LIFTS) {
                stuck++;
                break;
            }
            bike_translate(b, 0, 0.25f, 0);
        }
        bike_translate(b, 0, -0.125f, 0);
    }
    // Clears whatever the last test left in the shared contact group.
    dJointGroupEmpty(g_contact_group);
    return stuck;
}

int view_cycle(int mode, int editor)
{
    const int next = view_next_mode(mode, editor);
    // Tab leaves the editor only by this step, so the work needed after editing is done here once
    // instead of on every frame.
    if (mode == VIEW_MODE_EDITOR && next == VIEW_MODE_CHASE) {
        if (g_terrain)
            ground_refresh_all(g_terrain);
        view_lift_bikes_after_editing();
    }
    return next;
}

// Gives the horizontal direction from the bike to the eye, opposite to its heading or its motion.
// The result is not normalised; view_chase_pose divides by the length.
void view_chase_direction(const float f[3], const float v[3], int rigid, const float previous[3], float out[3])
{
    const float fx = f[0], fz = f[2], vx = v[0], vz = v[2];
    float dx, dz;
    if (rigid) {
        dx = -fx;
        dz = -fz;
    } else {
        const float s = std::sqrt(vx * vx + vz * vz);
        // From 30 up the velocity alone counts. Below that, k blends from the heading: 0 at speed
        // 10, 0.5 at 20, 1 at 30, so both branches agree at the limit. At low speed the velocity
        // direction is too unsteady to follow.
        if (s >= 30.0f) {
            dx = -vx;
            dz = -vz;
        } else {
            const float k = std::clamp((s - 10.0f) * 0.05f, 0.0f, 1.0f);
            dx = -(fx + (vx - fx) * k);
            dz = -(fz + (vz - fz) * k);
        }
    }
    // The negated comparison also catches NaN. A vanishing or non-finite direction keeps the
    // previous one, so the later division by its length stays defined.
    if (!(dx * dx + dz * dz > 1e-12f) || !std::isfinite(dx) || !std::isfinite(dz)) {
        out[0] = previous[0];
        out[1] = 0.0f;
        out[2] = previous[2];
        return;
    }
    out[0] = dx;
    out[1] = 0.0f;
    out[2] = dz;
}

// Builds a right-handed basis with right, up and back as its columns; the camera looks along minus
// back.
void view_look_at(const float e[3], const float t[3], float basis[9])
{
    float back[3] = {e[0] - t[0], e[1] - t[1], e[2] - t[2]};
    float l = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    // Eye and target coincide: look along -z instead of dividing by zero.
    if (!(l > 0)) {
        back[0] = back[1] = 0;
        back[2] = l = 1;
    }
    for (float &c : back)
        c /= l;
    // This is world up crossed with back, so the camera never rolls. It vanishes when looking
    // straight up or down, where the x axis is used instead.
    float right[3] = {back[2], 0, -back[0]};
    float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    if (!(rl > 0)) {
        right[0] = 1;
        right[2] = 0;
        rl = 1;
    }
    right[0] /= rl;
    right[2] /= rl;
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    for (int i = 0; i < 3; i++) {
        basis[i * 3 + 0] = right[i];
        basis[i * 3 + 1] = up[i];
        basis[i * 3 + 2] = back[i];
    }
}

void view_chase_pose(Bike *bike, int local, float eye[3], float basis[9])
{
    // Kept between calls for directions that view_chase_direction cannot determine. It starts
    // non-zero so that even the first call has a usable fallback.
    static float s_previous[3] = {0, 0, 1};
    dBodyID body = bike_get_frame_body(bike);
    const float *c = g_chase_camera.center;
    dVector3 tw;
    dBodyGetRelPointPos(body, c[0], c[1], c[2], tw);
    const float T[3] = {(float)tw[0], (float)tw[1], (float)tw[2]};
    float d[3], distance, height;
    // A local bike gets a camera that trails it at fixed distances. For other bikes the eye
    // follows the yaw, distance and height that view_camera_step steers.
    if (local) {
        const dReal *r = dBodyGetRotation(body);
        const dReal *lv = dBodyGetLinearVel(body);
        // ODE stores rotations as rows of four, so elements 2 and 10 are the x and z parts of the
        // body's z axis; forward is its negative.
        const float f[3] = {-(float)r[2], 0.0f, -(float)r[10]};
        const float v[3] = {(float)lv[0], 0.0f, (float)lv[2]};
        view_chase_direction(f, v, g_cfg_rigid_camera.index == 1, s_previous, d);
        distance = 10.0f;
        height = 5.0f;
    } else {
        d[0] = std::sin(g_chase_camera.yaw);
        d[1] = 0;
        d[2] = std::cos(g_chase_camera.yaw);
        distance = g_chase_camera.distance;
        height = g_chase_camera.height;
    }
    for (int i = 0; i < 3; i++)
        s_previous[i] = d[i];
    const float dl = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    eye[0] = T[0] + d[0] / dl * distance;
    eye[1] = T[1];
    eye[2] = T[2] + d[2] / dl * distance;
    const float ground = g_terrain ? terrain_average_height(g_terrain, eye[0], eye[2], 10) : 0.0f;
    // The eye stays at least 5 above the ground under it. With the target at 3, height 5 and
    // ground at 6, it goes to 11, not 8.
    eye[1] = std::max(T[1] + height, ground + 5.0f);
    view_look_at(eye, T, basis);
}

int view_keyframe_pose(const CameraKeyframe *keys, int count, int32_t tick, float position[3], float basis[9],
                       float *fov)
{
    if (count <= 0)
        return 0;
    // Finds the first key later than the tick. With keys at 100 and 200, tick 150 gives i = 1 and
    // t = 0.5; before the first or from the last key on, that key's pose is held.
    int i = 0;
    while (i < count && keys[i].tick <= tick)
        i++;
    float q[4];  // x, y, z, w
    if (i == 0 || i == count) {
        const CameraKeyframe &k = keys[i == 0 ? 0 : count - 1];
        for (int j = 0; j < 3; j++)
            position[j] = k.position[j];
        for (int j = 0; j < 4; j++)
            q[j] = k.rotation[j];
        *fov = k.fov;
    } else {
        const CameraKeyframe &k0 = keys[i - 1], &k1 = keys[i];
        float t = 0.0f;
        if (k1.tick != k0.tick)
            t = std::clamp((float)(tick - k0.tick) / (float)(k1.tick - k0.tick), 0.0f, 1.0f);
        for (int j = 0; j < 3; j++)
            position[j] = k0.position[j] + (k1.position[j] - k0.position[j]) * t;
        float q0[4];
        float dotq = 0;
        for (int j = 0; j < 4; j++)
            dotq += k0.rotation[j] * k1.rotation[j];
        // A quaternion and its negative are the same rotation. Flipping one when the dot product
        // is negative makes the blend take the shorter way round.
        for (int j = 0; j < 4; j++)
            q0[j] = dotq < 0 ? -k0.rotation[j] : k0.rotation[j];
        for (int j = 0; j < 4; j++)
            q[j] = q0[j] + (k1.rotation[j] - q0[j]) * t;
        *fov = k0.fov + (k1.fov - k0.fov) * t;
    }
    camera_quat_to_matrix(basis, q[3], q[0], q[1], q[2]);
    // Negating the x and z rows turns the basis half a turn about the vertical axis; with two rows
    // negated it remains a rotation.
    for (int j = 0; j < 3; j++) {
        basis[j] = -basis[j];
        basis[6 + j] = -basis[6 + j];
    }
    return 1;
}

void view_draw(int mode, int show_hud)
{
    Bike *bike = viewed_bike();
    const float fov = (float)g_cfg_fov.value;
    // Only the rider and chase cases break out to reach the race HUD; the others return, as do
    // those two without a bike.
    switch (mode) {
    case VIEW_MODE_RIDER:
        if (!bike)
            return;
        camera_render_first_person(bike_get_rider_body(bike), g_view_slot);
        break;
    case VIEW_MODE_EDITOR:
        if (g_view_hooks.draw_editor)
            g_view_hooks.draw_editor();
        return;
    case VIEW_MODE_CHASE: {
        if (!bike)
            return;
        float eye[3], basis[9];
        view_chase_pose(bike, viewed_local(), eye, basis);
        // The listener velocity is zero while the scene is drawn, and the bike's velocity is
        // stored only afterwards.
        g_listener_velocity[0] = g_listener_velocity[1] = g_listener_velocity[2] = 0;
        render_scene(eye, basis, fov, -1);
        const dReal *v = dBodyGetLinearVel(bike_get_frame_body(bike));
        for (int i = 0; i < 3; i++)
            g_listener_velocity[i] = (float)v[i];
        break;
    }
    case VIEW_MODE_FREE: {
        float pos[3], basis[9], key_fov = fov;
        const CameraKeyframe *keys = (const CameraKeyframe *)g_camera_keyframes.items;
        if (g_keycam_enabled && g_camera_keyframes.count > 0 &&
            view_keyframe_pose(keys, g_camera_keyframes.count, g_race_tick, pos, basis, &key_fov)) {
            render_scene(pos, basis, key_fov, -1);
        } else {
            camera_rotation_from_yaw_pitch(basis, g_free_camera_pitch, g_free_camera_yaw);
            g_listener_velocity[0] = g_listener_velocity[1] = g_listener_velocity[2] = 0;
            render_scene(g_free_camera_pos, basis, fov, -1);
        }
        return;
    }
    case VIEW_MODE_TITLE:
        // The title screen with an empty message.
        if (g_view_hooks.draw_title)
            g_view_hooks.draw_title("");
        return;
    default:
        return;
    }
    if (show_hud && g_view_hooks.draw_race_hud)
        g_view_hooks.draw_race_hud(g_view_slot);
}

// The rate moves toward its target by at most pi rad/s per second.
static float follow_rate(float rate, float target, float dt)
{
    // Works on the gap to the target, which shrinks to zero but never changes sign, so the rate
    // cannot overshoot. From 0 toward 1 with dt 0.01 it reaches about 0.031.
    float w = rate - target;
    const float step = PI * dt;
    if (w > 0)
        w = std::max(0.0f, w - step);
    else
        w = std::min(0.0f, w + step);
    return w + target;
}

void view_camera_step(int mode, const float ch[], double dt_seconds, int paused)
{
    const float dt = (float)dt_seconds;
    if (mode == VIEW_MODE_CHASE) {
        // Yaw and distance change by a fixed amount per call, height by elapsed time. With the
        // steer channel at 1, 512 calls turn half a circle.
        g_chase_camera.yaw = wrap_pi(g_chase_camera.yaw + ch[CH_STEER] * PI / 512.0f);
        if (ch[CH_THROTTLE] > 0.5f)
            g_chase_camera.distance = std::max(0.25f, g_chase_camera.distance - 1.0f / 64.0f);
        if (ch[CH_FRONT_BRAKE] > 0.5f)
            g_chase_camera.distance += 1.0f / 64.0f;
        g_chase_camera.height += dt * ch[CH_SHIFT];
        return;
    }
    if (mode != VIEW_MODE_FREE)
        return;
    float r, s;
    Bike *bike = viewed_bike();
    float *cam = g_free_camera_pos;
    // While dab is held, the camera turns to track the bike. The bearings to it now and one dt
    // ahead give the rate needed to keep up.
    if (ch[CH_DAB] > 0.125f && bike) {
        dBodyID body = bike_get_frame_body(bike);
        const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
        float D[3], D1[3];
        for (int i = 0; i < 3; i++) {
            D[i] = (float)p[i] - cam[i];
            D1[i] = (float)(p[i] + v[i] * dt) - cam[i];
        }
        const float a0 = std::atan2(D[0], D[2]), a1 = std::atan2(D1[0], D1[2]);
        r = paused || dt <= 0 ? 0.0f : std::clamp(wrap_pi(a1 - a0) / dt, -2 * PI, 2 * PI);
        const float e = wrap_pi(a0 - g_free_camera_yaw);
        // When the bike's own motion already closes the gap, following it would turn away from it,
        // so only the error term counts. Moving at 0.5 with error 0.2 gives 0.7; with error -0.2
        // it gives -0.2.
        if ((r < 0) != (e < 0))
            r = 0;
        r += std::clamp(e, -PI / 2, PI / 2);
        const float b0 = std::atan2(D[1], std::sqrt(D[0] * D[0] + D[2] * D[2]));
        const float b1 = std::atan2(D1[1], std::sqrt(D1[0] * D1[0] + D1[2] * D1[2]));
        s = paused || dt <= 0 ? 0.0f : std::clamp((b1 - b0) / dt, -2 * PI, 2 * PI);
        // Needs no wrapping, since both angles lie within a quarter turn of level.
        const float e2 = b0 - g_free_camera_pitch;
        if ((s < 0) != (e2 < 0))
            s = 0;
        s += e2 * PI / 4;
    } else {
        r = ch[CH_STEER] * 3 * PI / 8;
        s = ch[CH_SHIFT] * PI / 4;
    }
    g_free_camera_yaw_rate = follow_rate(g_free_camera_yaw_rate, r, dt);
    g_free_camera_yaw = wrap_pi(g_free_camera_yaw + g_free_camera_yaw_rate * dt);
    g_free_camera_pitch_rate = follow_rate(g_free_camera_pitch_rate, s, dt);
    g_free_camera_pitch = std::clamp(g_free_camera_pitch + g_free_camera_pitch_rate * dt, -PI / 2, PI / 2);
    float &speed = g_free_camera_speed;
    if (ch[CH_THROTTLE] > 0.5f)
        speed = std::min(speed + 80 * dt, 100.0f);
    if (ch[CH_FRONT_BRAKE] > 0.5f)
        speed = std::max(speed - 80 * dt, -100.0f);
    // Drag of 60 per second works against the 80 from the keys, so holding throttle gains 20 per
    // second. Stopping at zero keeps drag from reversing the motion.
    if (speed > 0)
        speed = std::max(0.0f, speed - 60 * dt);
    else
        speed = std::min(0.0f, speed + 60 * dt);
    if (std::fabs(speed) > 0.0001f) {
        const float cy = std::cos(g_free_camera_yaw), sy = std::sin(g_free_camera_yaw);
        const float cp = std::cos(g_free_camera_pitch), sp = std::sin(g_free_camera_pitch);
        cam[0] += speed * dt * sy * cp;
        cam[1] += speed * dt * sp;
        cam[2] += speed * dt * cy * cp;
        // Keeps a moving camera at least 2 above the averaged terrain height.
        if (g_terrain)
            cam[1] = std::max(cam[1], terrain_average_height(g_terrain, cam[0], cam[2], 10) + 2);
    }
}

// True when the bike keys are not needed for riding: the viewed bike is not local, spy mode is on,
// or the player is online without a race slot.
int view_bike_keys_move_view(int viewed_local, int spy_mode, int mp_socket, int mp_race_slot)
{
    return !viewed_local || spy_mode || (mp_socket != -1 && mp_race_slot == MP_SLOT_NONE);
}

void view_step_bike(int direction)
{
    if (!view_bike_keys_move_view(viewed_local(), g_spy_mode, g_mp_socket, g_mp_race_slot))
        return;
    int slots[RACE_MAX_SLOTS];
    for (int i = 0; i < g_race_order_count; i++)
        slots[i] = g_race_order[i].slot;
    const int left = g_view_slot;
    // Fetched before g_view_slot changes, because viewed_bike reads that slot.
    Bike *own = viewed_local() ? viewed_bike() : nullptr;
    g_view_slot = controls_step_view(slots, g_race_order_count, g_view_slot, direction);
    // The bike left behind would otherwise keep its last throttle, brake and steering inputs, so
    // they are all set to neutral.
    if (own && g_view_slot != left) {
        bike_set_throttle(own, 0);
        bike_set_front_brake(own, 0);
        bike_set_rear_brake(own, 0);
        bike_set_steer(own, 0);
        bike_set_lean(own, 0);
        bike_set_dab(own, 0);
        bike_set_back_up(own, 0);
    }
}

// A setting of 8 gives 0.8. An open menu makes that 0 for a local bike and 0.2 for another; pause
// and the editor silence both.
float view_engine_volume(double volume_setting, int paused, int mode, int menu_open, int viewed_local)
{
    float factor = 1.0f;
    if (paused || mode == VIEW_MODE_EDITOR)
        factor = 0.0f;
    else if (menu_open)
        factor = viewed_local ? 0.0f : 0.25f;
    return (float)volume_setting * factor * 0.1f;
}

// Copies the settings into g_render_settings, which holds these values until the next call.
void view_sync_settings(int flat_shading)
{
    RenderSettings &r = g_render_settings;
    r.fov = (float)g_cfg_fov.value;
    r.model_detail = (float)g_cfg_model_detail.value;
    r.ghost_fade_distance = (float)g_cfg_ghost_fade_distance.value;
    r.hide_rider = g_cfg_hide_rider.index == 1;
    r.lens_flare = g_cfg_lens_flare.index == 1;
    r.billboard_lookahead = g_billboard_lookahead;
    r.first_person_height = (float)g_cfg_first_person_height.value;
    r.first_person_angle = (float)g_cfg_first_person_angle.value;
    r.flat_shading = flat_shading;
    // The next track load draws its ground with the method chosen now.
    g_track_ground_method = startup_ground_method(g_cfg_render_texture.index);
}
