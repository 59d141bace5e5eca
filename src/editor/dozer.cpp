// The dozer rig: bodies, hinges and motors, the blade lift, and the blade's
// work on the height field and the tile map.
#include "editor/dozer.h"

#include "editor/editor_internal.h"
#include "gfx/ground.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

DozerRig *g_dozer_rig;

namespace {

// Length of one step in seconds. dozer_update_blade has to run once per such step for lift_rate to
// be a change per second.
constexpr double kDt = 1.0 / 128.0;
constexpr float kChassisMass = 7.8125f;
constexpr float kWheelMass = 1.25f;
// The mass is spread over a larger sphere than the one that touches the ground. That gives an
// inertia of 0.4 * 1.25 * 1.5² = 1.125 instead of 0.5, so the wheels are slower to spin up.
constexpr float kWheelMassRadius = 1.5f;
constexpr float kWheelContactRadius = 1.0f;
constexpr float kWheelFriction = 1.0f;
constexpr float kWheelSideFriction = 0.25f;

// Even wheels are on the minus x side and odd ones on the plus x side, in four pairs along z.
// Wheel 5 is in pair 2, at plus half the width and 2/3 - 1/2 = 1/6 of the length. The height of 1
// equals the contact radius, so the wheels just touch a ground at zero.
void wheel_start(int k, float out[3])
{
    const int pair = k / 2;
    out[0] = (k % 2 == 0 ? -0.5f : 0.5f) * DOZER_WIDTH;
    out[1] = 1.0f;
    out[2] = ((float)pair / 3.0f - 0.5f) * DOZER_LENGTH;
}

// Stands a body upright and at rest; clearing the velocities keeps a reset rig from carrying on
// its old motion.
void place_body(dBodyID b, float x, float y, float z)
{
    dBodySetPosition(b, x, y, z);
    dMatrix3 r;
    dRSetIdentity(r);
    dBodySetRotation(b, r);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
}

// Lets dozer_work_terrain leave out a body whose simulation has diverged, before its values reach
// contacts or heights. The twelve values are ODE's three rotation rows of four.
bool finite_body(dBodyID b)
{
    const dReal *p = dBodyGetPosition(b);
    const dReal *r = dBodyGetRotation(b);
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(p[i]))
            return false;
    for (int i = 0; i < 12; i++)
        if (!std::isfinite(r[i]))
            return false;
    return true;
}

// Indices outside the grid give the nearest border sample, so callers can look past an edge.
float height_clamped(const Terrain *t, int i, int j)
{
    const int u = t->samples;
    i = editor_clamp_int(i, 0, u - 1);
    j = editor_clamp_int(j, 0, u - 1);
    return t->heights[(size_t)j * u + i];
}

// Writes inside the grid, while the lock is clear and the value finite.
bool store(Terrain *t, int i, int j, float v)
{
    const int u = t->samples;
    if (i < 0 || j < 0 || i >= u || j >= u || t->edit_lock || !std::isfinite(v))
        return false;
    t->heights_modified = 1;
    // The bounds only widen. Digging away the highest sample leaves max_height where it was, so
    // the two enclose the heights but need not be reached by them.
    if (v > t->max_height)
        t->max_height = v;
    if (v < t->min_height)
        t->min_height = v;
    t->heights[(size_t)j * u + i] = v;
    return true;
}

}  // namespace

// Returns null without a physics world or memory. The zeroed struct means the motors start with no
// turn and no speed.
DozerRig *dozer_create()
{
    if (!g_physics_world)
        return nullptr;
    DozerRig *rig = (DozerRig *)std::calloc(1, sizeof(DozerRig));
    if (!rig)
        return nullptr;
    rig->chassis = dBodyCreate(g_physics_world);
    dMass m;
    dMassSetBoxTotal(&m, kChassisMass, 10, 5, 10);
    dBodySetMass(rig->chassis, &m);
    place_body(rig->chassis, 0, DOZER_START_HEIGHT, 0);
    for (int k = 0; k < 8; k++) {
        float p[3];
        wheel_start(k, p);
        rig->wheels[k] = dBodyCreate(g_physics_world);
        dMassSetSphereTotal(&m, kWheelMass, kWheelMassRadius);
        dBodySetMass(rig->wheels[k], &m);
        // The wheel has to be in place before the hinge is set up, because ODE stores the anchor
        // and axis relative to the bodies' current poses. The joint must also be attached before
        // either is set.
        place_body(rig->wheels[k], p[0], p[1], p[2]);
        dJointID h = dJointCreateHinge(g_physics_world, nullptr);
        dJointAttach(h, rig->chassis, rig->wheels[k]);
        dJointSetHingeAnchor(h, p[0], p[1], p[2]);
        dJointSetHingeAxis(h, 1, 0, 0);
        dJointSetHingeParam(h, dParamVel, k % 2 == 0 ? -rig->turn : rig->turn);
        // A hinge motor acts only with a force above zero; at speed zero it holds the wheel like a
        // brake.
        dJointSetHingeParam(h, dParamFMax, DOZER_MOTOR_FORCE);
        rig->hinges[k] = h;
    }
    rig->blade_lift = rig->lift_target = 0.5f;
    return rig;
}

// Leaves g_dozer_rig alone, so whoever keeps the rig there has to clear it.
void dozer_destroy(DozerRig *rig)
{
    if (!rig)
        return;
    for (int k = 0; k < 8; k++) {
        dJointDestroy(rig->hinges[k]);
        dBodyDestroy(rig->wheels[k]);
    }
    dBodyDestroy(rig->chassis);
    std::free(rig);
}

// Returns all nine bodies to the poses they were created in, which satisfies the hinges without a
// jolt. The hinge motors keep their last speed until dozer_set_track_speeds runs.
void dozer_reset(DozerRig *rig)
{
    if (!rig)
        return;
    place_body(rig->chassis, 0, DOZER_START_HEIGHT, 0);
    for (int k = 0; k < 8; k++) {
        float p[3];
        wheel_start(k, p);
        place_body(rig->wheels[k], p[0], p[1], p[2]);
    }
    rig->turn = 0.0f;
    rig->blade_lift = rig->lift_target = 0.5f;
    rig->lift_rate = 0.0f;
    rig->blade_mode = DOZER_PUSH;
}

// Shifts every body by the same offset, so the hinges stay aligned. Rotations and velocities are
// kept.
void dozer_move(DozerRig *rig, float dx, float dy, float dz)
{
    if (!rig)
        return;
    dBodyID all[9];
    std::memcpy(all, rig->wheels, sizeof rig->wheels);
    all[8] = rig->chassis;
    for (dBodyID b : all) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// The setters only store values. A new turn reaches the wheels with the next
// dozer_set_track_speeds, and the lift values act in dozer_update_blade.
void dozer_set_turn(DozerRig *rig, float value) { if (rig) rig->turn = value; }
void dozer_set_blade_target(DozerRig *rig, float value) { if (rig) rig->lift_target = value; }
void dozer_set_blade_rate(DozerRig *rig, float value) { if (rig) rig->lift_rate = value; }
void dozer_set_blade_mode(DozerRig *rig, int mode) { if (rig) rig->blade_mode = mode; }
dBodyID dozer_get_chassis_body(const DozerRig *rig) { return rig ? rig->chassis : nullptr; }

// The two sides run at different speeds to steer: speed 4 with turn 1 drives even wheels at 3 and
// odd wheels at 5.
void dozer_set_track_speeds(DozerRig *rig, float speed)
{
    if (!rig)
        return;
    for (int k = 0; k < 8; k++) {
        dJointSetHingeParam(rig->hinges[k], dParamVel, k % 2 == 0 ? speed - rig->turn : speed + rig->turn);
        dJointSetHingeParam(rig->hinges[k], dParamFMax, DOZER_MOTOR_FORCE);
    }
}

void dozer_update_blade(DozerRig *rig)
{
    if (!rig)
        return;
    const dReal *v = dBodyGetLinearVel(rig->chassis);
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The lift changes with the distance driven, not with time, so a standing dozer does not creep
    // towards a new target this way. Half of g is added per step.
    const double g = speed * kDt * rig->lift_target / DOZER_BLADE_REACH;
    const double c = rig->blade_lift + g / 2.0;
    double lift;
    // The sign of g is that of the target. A positive target is approached from below, and a lift
    // already above it drops to it at once; a negative target mirrors this.
    if (g >= 0.0)
        lift = c <= rig->lift_target ? c : rig->lift_target;
    else
        lift = c >= rig->lift_target ? c : rig->lift_target;
    // A rate set by hand works even when standing still and is held to -1..1. As
    // dozer_work_terrain uses the lift as a slope, 1 means 45 degrees.
    if (rig->lift_rate != 0.0f) {
        lift += rig->lift_rate * kDt;
        lift = lift < -1.0 ? -1.0 : lift > 1.0 ? 1.0 : lift;
    }
    // A result that is not finite is dropped and the last lift stays.
    if (std::isfinite(lift))
        rig->blade_lift = (float)lift;
}

// ---- tiles ---------------------------------------------------------------------------------

void dozer_fix_tile_corners(Terrain *t, int x, int z, int type, int mask)
{
    // Gives the corners named in mask the new type, keeps the others, and looks for a tile with
    // exactly these four corners. The first match wins; without one the map stays as it is.
    if (!t || !t->tile_map || t->edit_lock)
        return;
    const int n = 1 << t->levels;
    // A position outside the map reads the nearest border tile, but the write below happens only
    // inside.
    const int cx = editor_clamp_int(x, 0, n - 1), cz = editor_clamp_int(z, 0, n - 1);
    int current[4], wanted[4];
    editor_tile_corner_types(t, t->tile_map[(size_t)cz * n + cx], current);
    static const int kBits[4] = {8, 4, 2, 1};
    for (int c = 0; c < 4; c++)
        wanted[c] = (mask & kBits[c]) ? type : current[c];
    for (int k = 0; k < t->tile_count; k++) {
        int have[4];
        editor_tile_corner_types(t, k, have);
        if (std::memcmp(have, wanted, sizeof have) == 0) {
            if (x >= 0 && z >= 0 && x < n && z < n)
                t->tile_map[(size_t)z * n + x] = (uint8_t)k;
            return;
        }
    }
}

void dozer_paint_tile(Terrain *t, int x, int z, int type)
{
    if (!t || !t->tile_map || t->edit_lock)
        return;
    const int n = 1 << t->levels;
    const int cx = editor_clamp_int(x, 0, n - 1), cz = editor_clamp_int(z, 0, n - 1);
    // Nothing to do when the tile is already there, which also saves the search for the eight
    // neighbours on repeated passes.
    if (t->tile_map[(size_t)cz * n + cx] == type)
        return;
    if (x >= 0 && z >= 0 && x < n && z < n && type >= 0 && type < 256) {
        t->tile_map[(size_t)z * n + x] = (uint8_t)type;
        t->heights_modified = 1;
    }
    // Each entry is an x step, a z step and the mask of the corners touching the painted tile. The
    // left neighbour has 5 = 4 + 1, its two right corners; the diagonal ones share a single
    // corner.
    static const int kNeighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                          {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    for (const auto &nb : kNeighbours)
        dozer_fix_tile_corners(t, x + nb[0], z + nb[1], type, nb[2]);
}

// ---- dirt ------------------------------------------------------------------------------------

void dozer_deposit_dirt(Terrain *t, int i, int j, const float direction[3], float amount, int skip_first)
{
    // Walks downhill from (i, j), leaving at each sample what a slope of 0.5 can hold and carrying
    // the rest on. With spacing 2 on flat ground at 3, an amount of 3 raises three samples in a
    // row to 4.
    if (!t || !t->heights || !std::isfinite(amount) || t->edit_lock)
        return;
    const double s = t->spacing;
    // Confines the walk to one quadrant, so it cannot turn back; a zero component counts as
    // positive.
    const int di = direction[0] < 0.0f ? -1 : 1, dj = direction[2] < 0.0f ? -1 : 1;
    // Downhill walks end long before this; it only stops a walk along a
    // border (where the clamped neighbour is the point itself) or a plateau.
    const int limit = 4 * t->samples;
    i = editor_clamp_int(i, 0, t->samples - 1);
    j = editor_clamp_int(j, 0, t->samples - 1);
    bool first = true;
    for (int step = 0; step < limit; step++) {
        // Neighbours beyond the border are the border sample itself, so the
        // dirt piles up there instead of leaving the grid.
        const int u = t->samples;
        const int xi = editor_clamp_int(i + di, 0, u - 1), zj = editor_clamp_int(j + dj, 0, u - 1);
        const float hx = height_clamped(t, xi, j), hz = height_clamped(t, i, zj);
        const int ni = hx <= hz ? xi : i, nj = hx <= hz ? j : zj;
        const float hn = hx <= hz ? hx : hz;
        // With skip_first the start gets nothing, so dirt just cut from a sample does not fall
        // back into it.
        if (!(first && skip_first)) {
            const float h = height_clamped(t, i, j);
            // The rest goes here when it lies flat enough, or on the last step, so that it is not
            // lost when the walk runs out.
            if ((h + amount - hn) / s <= 0.5 || step == limit - 1) {
                store(t, i, j, h + amount);
                return;
            }
            // Never below the present height: a sample already steeper than the limit takes no
            // dirt and passes all of it on.
            const float raised = hn + (float)(s * 0.5) > h ? hn + (float)(s * 0.5) : h;
            if (store(t, i, j, raised))
                amount -= raised - h;
        }
        first = false;
        i = ni;
        j = nj;
    }
}

// ---- the blade ---------------------------------------------------------------------------------

void dozer_work_terrain(DozerRig *rig)
{
    Terrain *t = g_terrain;
    if (!rig || !t || !t->heights)
        return;
    // The wheels get their ground contacts first, even while the terrain is locked against edits,
    // so the dozer still stands on it.
    for (int k = 0; k < 8; k++) {
        if (!finite_body(rig->wheels[k]))
            continue;
        const dReal *p = dBodyGetPosition(rig->wheels[k]);
        dVector3 axis;
        dBodyVectorToWorld(rig->wheels[k], -1, 0, 0, axis);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        const float dir[3] = {(float)axis[0], (float)axis[1], (float)axis[2]};
        collide_sphere_add_contact_at(t, centre, kWheelContactRadius, kWheelFriction, kWheelSideFriction, dir,
                                      rig->wheels[k]);
    }
    // Under the edit lock the blade has nothing it may change.
    if (t->edit_lock || !finite_body(rig->chassis) || !std::isfinite(rig->blade_lift))
        return;

    dVector3 fwd, base;
    dBodyVectorToWorld(rig->chassis, 0, 0, -1, fwd);
    // Lies the start height below the chassis centre and tilts with the chassis, so at the start
    // pose it is at ground level.
    dBodyGetRelPointPos(rig->chassis, 0, -DOZER_START_HEIGHT, 0, base);
    const double flen = std::sqrt(fwd[0] * fwd[0] + fwd[2] * fwd[2]);
    // A chassis pointing straight up or down has no heading on the ground. The negated test also
    // catches a value that is not a number.
    if (!(flen > 0.0))
        return;
    const double fx = fwd[0] / flen, fz = fwd[2] / flen;
    const double lift = rig->blade_lift;
    // Scales heading and lift to unit length, so the blade swings on an arc at a fixed reach. At
    // lift 0.5 it is 0.894 of the reach ahead and 0.447 above the base.
    const double n = 1.0 / std::sqrt(1.0 + lift * lift);
    const double ux = fx * n, uy = lift * n, uz = fz * n;
    const double vx = fz * n, vz = -fx * n;
    const double cx = base[0] + DOZER_BLADE_REACH * ux, cy = base[1] + DOZER_BLADE_REACH * uy,
                 cz = base[2] + DOZER_BLADE_REACH * uz;
    const double half = DOZER_BLADE_WIDTH * 0.5;
    const double ax = cx - half * vx, az = cz - half * vz;  // blade ends; y is cy at both
    const double bx = cx + half * vx, bz = cz + half * vz;

    const double s = t->spacing, T = t->tile_size;
    const int u = t->samples;
    // Limits the work to samples within one tile size of the blade. With spacing 2, tile size 4
    // and ends at x = 20 and 30, columns 8 to 17 are visited.
    const int i0 = editor_floor_clamped(((ax < bx ? ax : bx) - T) / s, 0, u - 1);
    const int i1 = editor_ceil_clamped(((ax > bx ? ax : bx) + T) / s, 0, u - 1);
    const int j0 = editor_floor_clamped(((az < bz ? az : bz) - T) / s, 0, u - 1);
    const int j1 = editor_ceil_clamped(((az > bz ? az : bz) + T) / s, 0, u - 1);
    const double ex = bx - ax, ez = bz - az;
    const double elen2 = ex * ex + ez * ez;
    bool worked = false;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            // Read afresh for each sample, since dirt deposited earlier in this pass may have
            // raised it.
            const double h = t->heights[(size_t)j * u + i];
            const double sx = i * s, sy = h - T, sz = j * s;
            // The blade segment is level, so the closest point follows from x and z.
            double w = elen2 > 0.0 ? ((sx - ax) * ex + (sz - az) * ez) / elen2 : 0.0;
            w = w < 0.0 ? 0.0 : w > 1.0 ? 1.0 : w;
            const double qx = ax + w * ex, qy = cy, qz = az + w * ez;
            const double d2 = (sx - qx) * (sx - qx) + (sz - qz) * (sz - qz);
            const double e = qy - sy;
            const float away[3] = {(float)(sx - qx), 0.0f, (float)(sz - qz)};
            if (rig->blade_mode == DOZER_PUSH || rig->blade_mode == DOZER_CUT) {
                const double room = T * T - d2;
                if (room <= 0.0)
                    continue;
                // Cuts a round trough of radius T whose lowest line is at blade height. With T =
                // 4, blade at 1 and ground at 3, a sample on the line loses 2 and ends at 1; at d2
                // = 7 it loses 3 - 2 = 1.
                const double depth = std::sqrt(room) - e;
                if (!(depth > 0.0))
                    continue;
                if (!store(t, i, j, (float)(h - depth)))
                    continue;
                worked = true;
                // Two samples span one tile, so halving gives the tile. The last sample falls one
                // past the map, which dozer_paint_tile handles.
                dozer_paint_tile(t, i / 2, j / 2, 0);
                // Pushing moves the cut dirt away from the blade; cutting removes it from the
                // terrain.
                if (rig->blade_mode == DOZER_PUSH)
                    dozer_deposit_dirt(t, i, j, away, (float)depth, 1);
            } else if (rig->blade_mode == DOZER_FILL) {
                // Only samples within half a unit of the blade line and not above it are filled up
                // to blade height, spilling over where that would be too steep.
                if (d2 <= 0.25 && qy - h >= 0.0) {
                    dozer_deposit_dirt(t, i, j, away, (float)(qy - h), 0);
                    dozer_paint_tile(t, i / 2, j / 2, 0);
                    worked = true;
                }
            } else if (rig->blade_mode == DOZER_SMOOTH) {
                if (d2 <= 0.25) {
                    // Mean of the 21 by 21 samples around this one, 441 in all, with border
                    // samples repeated past the edge. Results are written in place, so later
                    // samples average values already smoothed.
                    double sum = 0;
                    for (int m = -10; m <= 10; m++)
                        for (int k = -10; k <= 10; k++)
                            sum += height_clamped(t, i + k, j + m);
                    // The store comes before the or, so it runs even when worked is already true.
                    worked = store(t, i, j, (float)(sum / 441.0)) || worked;
                }
            }
        }
    }
    // Relighting and the new error pass are asked for once per call, and only if some height was
    // worked.
    if (worked) {
        ground_relight_rect(t, i0, j0, i1, j1);
        t->error_pass.generation_wanted++;
    }
}
