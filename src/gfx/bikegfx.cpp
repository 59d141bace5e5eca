// Bike and rider drawing: the pose math (two-bone limbs, torso, head, the
// front-end lean) and the passes that draw the parts.
#include "gfx/bikegfx.h"
#include "sim/bike_internal.h"

#include "gfx/glcaps.h"
#include "gfx/model.h"
#include "gfx/render.h"
#include "gfx/shader.h"
#include "gfx/tex.h"
#include "sim/bike.h"
#include "track/track.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>

namespace {

// Turns the simulated bodies of one bike into a drawable pose and then issues the OpenGL calls for
// it. bikegfx_compute_pose derives a leaned rider frame first, and the limb, torso and head steps
// read that frame to fill a BikegfxPose. bikegfx_draw_bike computes this pose, draws the lit parts
// with alpha blending and then adds reflections, relying on textures, program and blend mode set
// between the draws. Rigid parts take their matrices straight from the bodies, while skinned parts
// and the helmet use the pose.
struct V3 {
    float x, y, z;
};
V3 v3(const float *p) { return {p[0], p[1], p[2]}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float len(V3 a) { return std::sqrt(dot(a, a)); }
// Unit vector, or `fallback` for a zero or non-finite one.
V3 norm(V3 a, V3 fallback = {1, 0, 0})
{
    const float l = len(a);
    // The negated comparison also catches a NaN length, which fails every ordered comparison.
    if (!(l > 1e-12f) || !std::isfinite(l))
        return fallback;
    return a * (1.0f / l);
}
void put(float *out, V3 a)
{
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}

// A point of a frame given in its local coordinates.
V3 frame_point(const BikegfxFrame &f, const float *p)
{
    const float *r = f.rotation;
    return {r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + f.position[0],
            r[3] * p[0] + r[4] * p[1] + r[5] * p[2] + f.position[1],
            r[6] * p[0] + r[7] * p[1] + r[8] * p[2] + f.position[2]};
}
V3 frame_point(const BikegfxFrame &f, float x, float y, float z)
{
    const float p[3] = {x, y, z};
    return frame_point(f, p);
}
V3 frame_vector(const BikegfxFrame &f, float x, float y, float z)
{
    const float *r = f.rotation;
    return {r[0] * x + r[1] * y + r[2] * z, r[3] * x + r[4] * y + r[5] * z, r[6] * x + r[7] * y + r[8] * z};
}
V3 frame_axis(const BikegfxFrame &f, int c) { return {f.rotation[c], f.rotation[3 + c], f.rotation[6 + c]}; }

BikegfxFrame body_frame(dBodyID body)
{
    BikegfxFrame f{};
    const dReal *r = dBodyGetRotation(body);
    const dReal *p = dBodyGetPosition(body);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            f.rotation[i * 3 + j] = (float)r[i * 4 + j];
        f.position[i] = (float)p[i];
    }
    return f;
}

void put_rows(float *out, V3 r0, V3 r1, V3 r2)
{
    put(out, r0);
    put(out + 3, r1);
    put(out + 6, r2);
}

}  // namespace

void bikegfx_solve_two_bone(const float root[3], float a, const float target[3], float b, const float hint[3],
                            float out[3])
{
    const V3 R = v3(root), T = v3(target), H = v3(hint);
    float d = len(T - R);
    V3 n = norm(T - R, norm(H - R, {0, -1, 0}));
    if (!std::isfinite(d))
        d = 0;
    // Stopping at 95 percent of full length leaves a bend when the target is too far. With a = b =
    // 1 and a target 3 away, d becomes 1.9, x 0.95 and h about 0.31.
    const float reach = 0.95f * (a + b);
    if (d > reach)
        d = reach;
    // Law of cosines: x is the joint's distance along the line to the target, h its distance off
    // that line. For a = b = d = 1 this gives x = 0.5 and h = 0.866. A near-zero d would divide by
    // zero, so x is 0 there.
    float x = d > 1e-6f ? (a * a + d * d - b * b) / (2 * d) : 0.0f;
    const float h2 = a * a - x * x;
    // h2 is negative when the lengths cannot form a triangle with d; the joint then stays on the
    // line instead of becoming NaN.
    const float h = h2 > 0 ? std::sqrt(h2) : 0.0f;
    // The bend direction: the hint's part across the limb, else any
    // direction across it.
    V3 across = (H - R) - n * dot(H - R, n);
    V3 fallback = norm(cross(n, {1, 0, 0}), norm(cross(n, {0, 0, 1})));
    V3 p = norm(across, fallback);
    if (!std::isfinite(x))
        x = 0;
    put(out, R + n * x + p * h);
}

void bikegfx_rider_frame(const Bike *bike, BikegfxFrame *out, float *lean)
{
    const BikeModel &m = bike->model;
    const BikegfxFrame rider = body_frame(bike->bodies[BIKE_BODY_RIDER]);
    const BikegfxFrame fork = body_frame(bike->bodies[BIKE_BODY_FORK_UPPER]);
    const V3 shoulder = frame_point(rider, 0, m.shoulder_left[1], m.shoulder_left[2]);
    const V3 grip = frame_point(fork, 0, m.grip_left[1], m.grip_left[2]);
    const float d = len(shoulder - grip);
    // Full lean at 0.25 or closer, none from 1.25 outwards; a distance of 0.75 gives 0.5. A NaN
    // distance fails the test and also gives no lean.
    const float w = d <= 1.25f ? std::fmin(1.0f, 1.25f - d) : 0.0f;
    *out = rider;
    *lean = w;
    if (!(w > 0))
        return;
    const V3 x = frame_axis(rider, 0), y = frame_axis(rider, 1), z = frame_axis(rider, 2);
    // Tips the up axis toward the rider's z axis, by about 21 degrees at w = 1. The x axis is kept
    // and the others are rebuilt by cross products, so the frame stays orthonormal.
    const V3 y1 = norm(y + z * (0.375f * w), y);
    const V3 z1 = norm(cross(x, y1), z);
    const V3 y2 = norm(cross(z1, x), y1);
    for (int i = 0; i < 3; i++) {
        const float col[3][3] = {{x.x, y2.x, z1.x}, {x.y, y2.y, z1.y}, {x.z, y2.z, z1.z}};
        for (int j = 0; j < 3; j++)
            out->rotation[i * 3 + j] = col[i][j];
    }
    // The hip stays where it was.
    const V3 before = frame_point(rider, m.hip_left);
    // With the position zeroed, frame_point returns just the rotated hip offset. Subtracting that
    // from the old world position of the left hip gives the position that keeps it fixed.
    out->position[0] = out->position[1] = out->position[2] = 0;
    const V3 after = frame_point(*out, m.hip_left);
    put(out->position, before - after);
}

void bikegfx_skin_points(const Bike *bike, float o[BIKEGFX_BONES][3])
{
    const BikeModel &m = bike->model;
    if (m.rider_skin_points) {
        std::memcpy(o, m.rider_skin_points, sizeof(float) * 3 * BIKEGFX_BONES);
        return;
    }
    const float hx = std::fabs(m.hip_left[0]), sx = std::fabs(m.shoulder_left[0]);
    const float dy = m.shoulder_left[1] - m.hip_left[1], dz = m.shoulder_left[2] - m.hip_left[2];
    // The generated rest pose has its origin between the hips, with arms straight out along x and
    // legs straight down. Measuring the spine in the y-z plane stands a sloping back upright. With
    // a shoulder at 0.5 and an upper arm of 1, the elbows land at x = -1.5 and 1.5.
    const float spine = std::sqrt(dy * dy + dz * dz);
    const float e = sx + m.upper_arm;
    // The order must match the bone numbers used by the place functions: elbows 0-1, shoulders
    // 2-3, knees 4-5, hips 6-7, torso 8.
    const float pts[BIKEGFX_BONES][3] = {{-e, spine, 0}, {e, spine, 0},         {-sx, spine, 0},
                                         {sx, spine, 0}, {-hx, -m.thigh, 0},    {hx, -m.thigh, 0},
                                         {-hx, 0, 0},    {hx, 0, 0},            {0, 0, 0}};
    std::memcpy(o, pts, sizeof pts);
}

// Solves each elbow from shoulder and grip, then builds two bones per arm. The rows of a bone
// rotation are its axes in world coordinates, unlike BikegfxFrame, where the columns are. Row 0
// follows the rest pose's x axis, so it runs from elbow to shoulder on the left and from shoulder
// to elbow on the right.
void bikegfx_place_arms(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose)
{
    const BikeModel &m = bike->model;
    const BikegfxFrame fork = body_frame(bike->bodies[BIKE_BODY_FORK_UPPER]);
    const float *sl = m.shoulder_left, *sr = m.shoulder_right, *hl = m.hip_left;
    const V3 s = frame_vector(rider, 0, sl[1] - hl[1], sl[2] - hl[2]);
    const V3 SL = frame_point(rider, sl), SR = frame_point(rider, sr);
    const V3 GL = frame_point(fork, m.grip_left), GR = frame_point(fork, m.grip_right);
    const V3 ds = SR - SL, dg = GR - GL;
    // The hint lies outward of and below the shoulder, pushed further out by the grip-to-grip
    // vector. A right shoulder higher by 0.2 increases the drop from 1.0 to 1.3.
    const V3 hint_l = frame_point(rider, sl[0] - 0.5f, sl[1] - (1.0f + 1.5f * std::fmax(0.0f, ds.y)), sl[2] + 2) - dg;
    const float throttle = bike->throttle;
    // Mirrors the left hint, except that the drop starts at 0.9 and grows with the throttle.
    const V3 hint_r =
        frame_point(rider, sr[0] + 0.5f, sr[1] - (0.9f + 0.125f * throttle + 1.5f * std::fmax(0.0f, -ds.y)), sr[2] + 2) +
        dg;
    float el[3], er[3], p[3];
    put(p, SL);
    float g[3], h[3];
    put(g, GL);
    put(h, hint_l);
    bikegfx_solve_two_bone(p, m.upper_arm, g, m.forearm, h, el);
    put(p, SR);
    put(g, GR);
    put(h, hint_r);
    bikegfx_solve_two_bone(p, m.upper_arm, g, m.forearm, h, er);
    const V3 EL = v3(el), ER = v3(er);
    put(pose->elbows[0], EL);
    put(pose->elbows[1], ER);
    const V3 up = norm(s, {0, 1, 0});
    // 2 left upper arm at the shoulder.
    V3 r0 = norm(SL - EL), r2 = norm(cross(SL - EL, s), cross(r0, up)), r1 = cross(r2, r0);
    put_rows(pose->rotations[2], r0, r1, r2);
    put(pose->positions[2], SL);
    // 0 left forearm at the elbow.
    r0 = norm(EL - GL);
    // r2 still holds the upper arm's third axis, the fallback for a forearm lying along the bar,
    // so it must not be replaced before this. The bar vector is negated because r0 runs from grip
    // to elbow here but from elbow to grip on the right.
    r1 = norm(cross(dg * -1.0f, r0), norm(cross(r2, r0)));
    r2 = cross(r0, r1);
    put_rows(pose->rotations[0], r0, r1, r2);
    put(pose->positions[0], EL);
    // 3 right upper arm.
    r0 = norm(ER - SR);
    r2 = norm(cross(ER - SR, s), cross(r0, up));
    r1 = cross(r2, r0);
    put_rows(pose->rotations[3], r0, r1, r2);
    put(pose->positions[3], SR);
    // 1 right forearm.
    r0 = norm(GR - ER);
    r1 = norm(cross(dg, r0), norm(cross(r2, r0)));
    r2 = cross(r0, r1);
    put_rows(pose->rotations[1], r0, r1, r2);
    put(pose->positions[1], ER);
}

void bikegfx_place_legs(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose)
{
    const BikeModel &m = bike->model;
    const V3 HL = frame_point(rider, m.hip_left), HR = frame_point(rider, m.hip_right);
    const V3 dh = HR - HL;
    float fl[3], fr[3], bl = 0, br = 0;
    rider_foot_targets(bike, fl, &bl, fr, &br);
    // Knee hints lie along minus z and elbow hints along plus z, so the two joints bend opposite
    // ways.
    const V3 hint_l = frame_point(rider, m.hip_left[0] - 0.5f, m.hip_left[1], m.hip_left[2] - 2);
    const V3 hint_r = frame_point(rider, m.hip_right[0] + 0.5f, m.hip_right[1], m.hip_right[2] - 2);
    float kl[3], kr[3], p[3], h[3];
    put(p, HL);
    put(h, hint_l);
    bikegfx_solve_two_bone(p, m.thigh, fl, m.shin, h, kl);
    put(p, HR);
    put(h, hint_r);
    bikegfx_solve_two_bone(p, m.thigh, fr, m.shin, h, kr);
    put(pose->knees[0], v3(kl));
    put(pose->knees[1], v3(kr));
    const V3 side = norm(dh);
    for (int s = 0; s < 2; s++) {
        const V3 H = s == 0 ? HL : HR, K = v3(s == 0 ? kl : kr), F = v3(s == 0 ? fl : fr);
        const float blend = s == 0 ? bl : br;
        // Thigh at the hip.
        V3 r1 = norm(H - K, {0, 1, 0});
        V3 r2 = norm(cross(dh, H - K), norm(cross(side, r1), {0, 0, 1}));
        V3 r0 = cross(r1, r2);
        put_rows(pose->rotations[6 + s], r0, r1, r2);
        put(pose->positions[6 + s], H);
        // Shin at the knee: turns with the foot as it goes down.
        const V3 c = cross(H - K, F - K);
        V3 v = dh;
        if (dot(c, c) >= 0.001f)
            v = dh + (c - dh) * blend;
        r1 = norm(K - F, {0, 1, 0});
        r2 = norm(cross(v, K - F), norm(cross(side, r1), {0, 0, 1}));
        r0 = cross(r1, r2);
        put_rows(pose->rotations[4 + s], r0, r1, r2);
        put(pose->positions[4 + s], K);
    }
}

void bikegfx_place_torso(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose)
{
    const BikeModel &m = bike->model;
    const V3 P1 = frame_point(rider, 0, m.shoulder_left[1], m.shoulder_left[2]);
    const V3 P2 = frame_point(rider, 0, m.hip_left[1], m.hip_left[2]);
    const V3 r0 = frame_axis(rider, 0);
    const V3 r1 = norm(P1 - P2, frame_axis(rider, 1));
    put_rows(pose->rotations[8], r0, r1, cross(r0, r1));
    put(pose->positions[8], P2);
}

void bikegfx_place_head(const Bike *bike, const BikegfxFrame &rider, BikegfxPose *pose)
{
    const V3 xw = frame_axis(rider, 0), yw = frame_axis(rider, 1), zw = frame_axis(rider, 2);
    (void)xw;
    const dReal *vel = dBodyGetLinearVel(bike->bodies[BIKE_BODY_RIDER]);
    V3 v = {(float)vel[0], (float)vel[1], (float)vel[2]};
    put(pose->head_position, frame_point(rider, bike->model.head_point));
    // The rider's z axis points backward, so a non-negative value means backward motion. That part
    // is dropped, which keeps the head from turning around.
    const float along = dot(zw, v);
    if (along >= 0)
        v = v - zw * along;
    V3 w = zw - v;
    const float wl = len(w);
    // Short vectors are pulled toward the rider's own axis to calm the head at low speed: at
    // length 16 half of the deviation is kept, from 32 on all of it.
    if (wl < 32)
        w = zw + (w - zw) * (wl / 32);
    const float t = std::sqrt(w.x * w.x + w.z * w.z);
    // Height is recomputed from the horizontal length t, replacing the vertical part of w. At t =
    // 30 it is 5.25 + 7.5 = 12.75, a slope of 0.425; from t = 60 on the slope stays 0.25. Raising
    // the back axis tips the face down.
    const V3 L = norm({w.x, std::fmax(0.0f, t * (60 - t) * 0.0058333f) + 0.25f * t, w.z}, zw);
    const float k = 0.5547002f;
    // k is 1 / sqrt(1.5 * 1.5 + 1), which makes both vectors unit length. They are not
    // perpendicular to each other.
    const V3 U1 = (yw * 1.5f - zw) * k, Z1 = (yw * 1.5f + zw) * k;
    const V3 worldup = {0, 1, 0};
    const V3 D = worldup - U1;
    const float dl = len(D);
    // The up reference moves from U1 toward world up by at most 0.5, so the helmet only partly
    // levels itself when the rider is tilted far.
    const V3 Uw = dl <= 0.5f ? worldup : U1 + D * (0.5f / dl);
    // Triples the part of L along U1. The clamp to 0.75 around Z1 works in this stretched space,
    // and L4 shrinks that part back to a third, so the limit is three times tighter along U1 than
    // across it. An L within the limit comes through unchanged.
    const V3 L2 = L + U1 * (2 * dot(U1, L));
    const V3 dz = L2 - Z1;
    const float dzl = len(dz);
    const V3 L3 = dzl > 0.75f ? Z1 + dz * (0.75f / dzl) : L2;
    const V3 L4 = L3 - U1 * ((2.0f / 3.0f) * dot(U1, L3));
    const V3 X = norm(cross(Uw, L4), xw);
    const V3 Z = norm(L4, zw);
    const V3 Y = norm(cross(L4, X), yw);
    float *r = pose->head_rotation;
    r[0] = X.x, r[1] = Y.x, r[2] = Z.x;
    r[3] = X.y, r[4] = Y.y, r[5] = Z.y;
    r[6] = X.z, r[7] = Y.z, r[8] = Z.z;
}

void bikegfx_compute_pose(const Bike *bike, BikegfxPose *pose)
{
    std::memset(pose, 0, sizeof *pose);
    // The frame must be set before the place functions below, which all read pose->rider.
    bikegfx_rider_frame(bike, &pose->rider, &pose->lean);
    bikegfx_skin_points(bike, pose->origins);
    bikegfx_place_arms(bike, pose->rider, pose);
    bikegfx_place_legs(bike, pose->rider, pose);
    bikegfx_place_torso(bike, pose->rider, pose);
    bikegfx_place_head(bike, pose->rider, pose);
}

const float *bikegfx_line_sample_position(const void *samples, int i)
{
    return (const float *)((const char *)samples + (size_t)i * BIKE_LINE_SAMPLE_BYTES);
}

// ---- drawing ------------------------------------------------------------------------------


void bikegfx_bind_texture_set(int diffuse, int normal_map, int specular_map)
{
    if (g_shaders_enabled) {
        // A specular map counts only together with a normal map; otherwise unit 2 is emptied and a
        // program without specular is chosen.
        glcaps_bind_unit(2, normal_map && specular_map ? specular_map : 0);
        glcaps_bind_unit(1, normal_map);
        shader_use(normal_map && specular_map ? SHADER_NORM_SPEC_LIT : normal_map ? SHADER_NORM_LIT : SHADER_LIT);
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)diffuse);
    g_stat_texture_changes++;
}

void bikegfx_bind_env_normal_map(int normal_map)
{
    if (!g_shaders_enabled)
        return;
    // Unit 0 is left alone, so the sky texture bound once serves successive reflective parts.
    glcaps_bind_unit(1, normal_map);
    shader_use(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

void bikegfx_push_body_matrix(dBodyID body, float rotation[9], float position[3])
{
    const BikegfxFrame f = body_frame(body);
    std::memcpy(rotation, f.rotation, sizeof f.rotation);
    std::memcpy(position, f.position, sizeof f.position);
    const float *r = f.rotation;
    // OpenGL reads matrices column by column, so the row-major rotation is written transposed,
    // with the translation in the last column. The caller must balance the push with glPopMatrix.
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0,
                         f.position[0], f.position[1], f.position[2], 1};
    glPushMatrix();
    glMultMatrixf(m);
}

void bikegfx_draw_marker(const float p[3], const float colour[3], float h)
{
    auto square = [&](float y, float s) {
        // The second pass swaps the second and fourth corners, reversing the winding, so the
        // square shows from above and below even with face culling on.
        for (int pass = 0; pass < 2; pass++) {
            const float sign = pass == 0 ? 1.0f : -1.0f;
            glVertex3f(p[0] - s, y, p[2] - s);
            glVertex3f(p[0] + s * sign, y, p[2] - s * sign);
            glVertex3f(p[0] + s, y, p[2] + s);
            glVertex3f(p[0] - s * sign, y, p[2] + s * sign);
        }
    };
    glColor3f(0, 0, 0);
    square(p[1], 1.5f);
    glColor3fv(colour);
    square(p[1] + h, 1.0f);
    square(p[1] - h, 1.0f);
}

static void draw_rigid(Model *model, dBodyID body, const float camera[3], int reflective)
{
    if (!model)
        return;
    float rot[9], pos[3];
    bikegfx_push_body_matrix(body, rot, pos);
    if (reflective)
        model_draw_reflective_simple(model, camera, pos, rot);
    else
        model_draw_simple(model, camera, pos, rot);
    glPopMatrix();
}

// Does not test the model for null; the head flag in bikegfx_draw_bike covers that.
static void draw_head(Model *model, const BikegfxPose &pose, const float camera[3], int reflective)
{
    const float *r = pose.head_rotation, *p = pose.head_position;
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, p[0], p[1], p[2], 1};
    glPushMatrix();
    glMultMatrixf(m);
    if (reflective)
        model_draw_reflective_simple(model, camera, p, r);
    else
        model_draw_simple(model, camera, p, r);
    glPopMatrix();
}

// Pushes no matrix, because the bone positions and rotations are already in world coordinates.
static void draw_skinned(Model *model, const BikegfxPose &pose, const float camera[3], int reflective)
{
    if (!model)
        return;
    if (reflective)
        model_draw_reflective(model, camera, pose.rider.position, pose.rider.rotation, &pose.origins[0][0],
                              &pose.positions[0][0], &pose.rotations[0][0], BIKEGFX_BONES);
    else
        model_draw(model, camera, pose.rider.position, pose.rider.rotation, &pose.origins[0][0],
                   &pose.positions[0][0], &pose.rotations[0][0], BIKEGFX_BONES);
}

static bool has_reflection(const Model *m) { return m && model_has_reflective_part(m); }

void bikegfx_draw_bike(Bike *b, int mode, const float camera[3])
{
    BikegfxPose pose;
    bikegfx_compute_pose(b, &pose);
    // A nonzero crash_timer ends the first-person trimming, so swingarm and rear wheel appear
    // again. The rider and head choices below ignore the timer.
    const bool fp = mode != BIKEGFX_MODE_NORMAL && b->crash_timer == 0;
    const bool rider = mode != BIKEGFX_MODE_HIDDEN && b->body_model;
    Model *body = mode == BIKEGFX_MODE_FIRST_PERSON && b->body_fp_model ? b->body_fp_model : b->body_model;
    const bool head = mode == BIKEGFX_MODE_NORMAL && b->head_model;

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // With fixed-function lighting on, alpha comes from the diffuse material; unlit drawing takes
    // it from glColor. The fade is therefore set in both.
    const float mat[4] = {1, 1, 1, g_rider_fade};
    glMaterialfv(GL_FRONT, GL_AMBIENT, mat);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, mat);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, g_rider_fade);

    bikegfx_bind_texture_set((int)b->bike_texture, (int)b->bike_normal_map, (int)b->bike_specular_map);
    draw_rigid(b->frame_model, b->bodies[BIKE_BODY_FRAME], camera, 0);
    draw_rigid(b->fork_upper_model, b->bodies[BIKE_BODY_FORK_UPPER], camera, 0);
    draw_rigid(b->fork_lower_model, b->bodies[BIKE_BODY_FORK_LOWER], camera, 0);
    if (!fp)
        draw_rigid(b->swingarm_model, b->bodies[BIKE_BODY_SWINGARM], camera, 0);
    bikegfx_bind_texture_set((int)b->wheels_texture, (int)b->wheels_normal_map, (int)b->wheels_specular_map);
    draw_rigid(b->front_wheel_model, b->bodies[BIKE_BODY_FRONT_WHEEL], camera, 0);
    if (!fp)
        draw_rigid(b->rear_wheel_model, b->bodies[BIKE_BODY_REAR_WHEEL], camera, 0);
    if (rider) {
        bikegfx_bind_texture_set((int)b->gear_texture, (int)b->gear_normal_map, (int)b->gear_specular_map);
        draw_skinned(body, pose, camera, 0);
    }
    if (head) {
        bikegfx_bind_texture_set((int)b->helmet_texture, (int)b->helmet_normal_map, (int)b->helmet_specular_map);
        draw_head(b->head_model, pose, camera, 0);
    }
    bikegfx_bind_texture_set((int)b->number_plate_texture, 0, 0);
    draw_rigid(b->front_plate_model, b->bodies[BIKE_BODY_FORK_UPPER], camera, 0);
    draw_rigid(b->side_plates_model, b->bodies[BIKE_BODY_FRAME], camera, 0);
    if (mode == BIKEGFX_MODE_NORMAL)
        draw_skinned(b->rider_plate_model, pose, camera, 0);

    // Reflections of the sky, added on top.
    glDisable(GL_LIGHTING);
    // Factors of one add the reflection to the colour already drawn instead of covering it.
    glBlendFunc(GL_ONE, GL_ONE);
    if (g_shaders_enabled)
        glcaps_bind_unit(2, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_sky_env_texture);
    g_stat_texture_changes++;
    // Repeats the conditions of the draws inside, so the program is not switched for nothing. In
    // first person the lower fork and front wheel are drawn lit but get no reflection.
    if (has_reflection(b->frame_model) || has_reflection(b->fork_upper_model) ||
        (!fp && (has_reflection(b->fork_lower_model) || has_reflection(b->swingarm_model)))) {
        bikegfx_bind_env_normal_map((int)b->bike_normal_map);
        if (has_reflection(b->frame_model))
            draw_rigid(b->frame_model, b->bodies[BIKE_BODY_FRAME], camera, 1);
        if (has_reflection(b->fork_upper_model))
            draw_rigid(b->fork_upper_model, b->bodies[BIKE_BODY_FORK_UPPER], camera, 1);
        if (!fp && has_reflection(b->fork_lower_model))
            draw_rigid(b->fork_lower_model, b->bodies[BIKE_BODY_FORK_LOWER], camera, 1);
        if (!fp && has_reflection(b->swingarm_model))
            draw_rigid(b->swingarm_model, b->bodies[BIKE_BODY_SWINGARM], camera, 1);
    }
    if (!fp && (has_reflection(b->front_wheel_model) || has_reflection(b->rear_wheel_model))) {
        bikegfx_bind_env_normal_map((int)b->wheels_normal_map);
        if (has_reflection(b->front_wheel_model))
            draw_rigid(b->front_wheel_model, b->bodies[BIKE_BODY_FRONT_WHEEL], camera, 1);
        if (has_reflection(b->rear_wheel_model))
            draw_rigid(b->rear_wheel_model, b->bodies[BIKE_BODY_REAR_WHEEL], camera, 1);
    }
    if (rider && has_reflection(body)) {
        bikegfx_bind_env_normal_map((int)b->gear_normal_map);
        draw_skinned(body, pose, camera, 1);
    }
    if (head && has_reflection(b->head_model)) {
        bikegfx_bind_env_normal_map((int)b->helmet_normal_map);
        draw_head(b->head_model, pose, camera, 1);
    }
    if (mode == BIKEGFX_MODE_NORMAL && has_reflection(b->rider_plate_model)) {
        // The plate has no normal map; 0 clears the previous part's map and picks the plain
        // environment program.
        bikegfx_bind_env_normal_map(0);
        draw_skinned(b->rider_plate_model, pose, camera, 1);
    }
    if (g_shaders_enabled) {
        glcaps_bind_unit(1, 0);
        shader_use(SHADER_FIXED);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);

    if (g_debug_level == 2 && b->route.count > 0) {
        // Texturing is off so the markers show flat colours. They share one glBegin, which
        // bikegfx_draw_marker needs because it emits just colours and vertices.
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        for (int i = 0; i < (int)b->route.count; i++) {
            const float *s = bikegfx_line_sample_position(b->route.items, i);
            static const float white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f}, blue[3] = {0.5f, 0.5f, 1};
            // The current target is white; otherwise the sign of the sample's fourth float picks
            // grey or blue, so a sample must hold at least four floats.
            if (i == b->route_target)
                bikegfx_draw_marker(s, white, 0.25f);
            else
                bikegfx_draw_marker(s, s[3] >= 0 ? grey : blue, 0.125f);
        }
        glEnd();
        glEnable(GL_TEXTURE_2D);
    }
    // Keeps the fade alpha or the last marker's colour from tinting later drawing.
    glColor4f(1, 1, 1, 1);
}
