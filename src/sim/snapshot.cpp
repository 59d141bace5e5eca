// Packing a bike into its 39-byte snapshot and posing a bike from one.
#include "sim/snapshot.h"
#include "util/util.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "race/race.h"
#include "sim/physics.h"
#include "sim/bike.h"
#include "sim/bike_internal.h"
#include "track/terrain.h"

namespace {

// Largest codes of the three-, two- and one-byte fields. They are doubles because a float has just
// 24 significant bits, and scaling a fraction to the widest field would round.
constexpr double kMax24 = 16777215.0;
constexpr double kMax16 = 65535.0;
constexpr double kMax8 = 255.0;
constexpr double kRiderReach = 16.0;   // ft each way
constexpr double kRpmScale = 32768.0;
// One revolution per minute is 2*pi/60 radians per second.
constexpr double kRpmToRadS = 0.10471975511965977;
constexpr float kFootDownRate = 8.0f;  // per second while the flag is on

// NaN goes to the low end so that nothing undefined reaches the integer
// conversion.
double clampd(double v, double lo, double hi)
{
    // The negated test is what catches NaN, for which every ordered comparison is false. Written
    // as v < lo, it would let NaN through.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Maps a fraction in 0..1 to a code in 0..full, rounding down. A decoded value therefore sits up
// to one step below the original: 0.5 in a byte is floor(127.5) = 127, which reads back as 0.498.
// Fractions outside the range take the end codes.
uint32_t quantise(double fraction, double full)
{
    return (uint32_t)std::floor(clampd(fraction, 0, 1) * full);
}

// Writes the low n bytes, lowest first, by shifting, so the layout does not depend on the host's
// byte order: 0x1234 in two bytes becomes 0x34, 0x12.
void put(uint8_t *p, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t get(const uint8_t *p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= (uint32_t)p[i] << (8 * i);
    return v;
}

// Components run from -1 to 1. A component of 0 becomes code 32767, which reads back as -1/65535,
// so a stored quaternion is slightly off unit length and readers normalise it.
void put_quat(uint8_t *p, const dReal *q)
{
    for (int i = 0; i < 4; i++)
        put(p + 2 * i, quantise((clampd(q[i], -1, 1) + 1) / 2, kMax16), 2);
}

// Unit quaternion from the stored components; identity when too short to
// give a direction (all four near the middle code, a few steps from zero).
void get_quat(const uint8_t *p, dQuaternion q)
{
    double c[4], len2 = 0;
    for (int i = 0; i < 4; i++) {
        c[i] = 2.0 * get(p + 2 * i, 2) / kMax16 - 1.0;
        len2 += c[i] * c[i];
    }
    if (len2 < 1e-6) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    const double len = std::sqrt(len2);
    for (int i = 0; i < 4; i++)
        q[i] = (dReal)(c[i] / len);
}

// Encoding divides by world_size and offsets heights by stored_min_height, so a zero or non-finite
// value here would spoil the position fields.
bool terrain_ok(const Terrain *t)
{
    return t && std::isfinite(t->world_size) && t->world_size > 0 &&
           std::isfinite(t->stored_min_height);
}

void sub3(const float a[3], const float b[3], double out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = (double)a[k] - (double)b[k];
}

// Turns an offset in the body's own frame into a world point using the body's current pose. The
// body must already have been posed, which fixes the parent-before-child order in snapshot_decode.
void rel_point(dBodyID body, const double p[3], dVector3 out)
{
    dBodyGetRelPointPos(body, p[0], p[1], p[2], out);
}

// ODE scales the axis to unit length itself, so callers may pass an unnormalised one such as the
// steering axis.
void axis_quat(dQuaternion q, double ax, double ay, double az, double angle)
{
    dQFromAxisAndAngle(q, ax, ay, az, angle);
}

// q = a * b
void quat_mul(dQuaternion q, const dQuaternion a, const dQuaternion b)
{
    dQMultiply0(q, a, b);
}

void set_pose(dBodyID body, const dReal *p, const dQuaternion q)
{
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetQuaternion(body, q);
}

// Reads a field back as a fraction of its full range, the inverse of quantise up to its rounding.
// n must be 1, 2 or 3.
double frac(const uint8_t *p, int n)
{
    const double full = n == 1 ? kMax8 : (n == 2 ? kMax16 : kMax24);
    return get(p, n) / full;
}

}  // namespace

// ---- helpers --------------------------------------------------------------------

void geom_quat_to_matrix(const double q[4], double m[9])
{
    // q must already be of unit length, as nothing is normalised here. Column i is the world
    // direction of body axis i, which geom_angular_velocity_between relies on. For a quarter turn
    // about z, q = (0.707, 0, 0, 0.707), m[3] is 1 and m[1] is -1, so x turns into y.
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

static double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void cross3(const double a[3], const double b[3], double out[3])
{
    // The result is built in a local first, so out may be the same array as a or b.
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    memcpy(out, c, sizeof c);
}

// Returns false and leaves v as it was when its length is zero or NaN, so callers can choose a
// fallback instead of dividing by it.
static bool normalise3(double v[3])
{
    const double len = std::sqrt(dot3(v, v));
    if (!(len > 0))
        return false;
    for (int k = 0; k < 3; k++)
        v[k] /= len;
    return true;
}

// Only vector is projected onto the plane across the axis. The caller must pass a change that
// already lies in that plane, as the difference between a vector and its rotated self does. A zero
// axis gives a zero result and leaves vector alone.
void geom_rotation_between(double axis[3], double vector[3], const double change[3])
{
    double a[3] = {axis[0], axis[1], axis[2]};
    if (!normalise3(a)) {
        axis[0] = axis[1] = axis[2] = 0;
        return;
    }
    const double along = dot3(vector, a);
    for (int k = 0; k < 3; k++)
        vector[k] -= along * a[k];
    double turned[3] = {vector[0] + change[0], vector[1] + change[1], vector[2] + change[2]};
    double c[3];
    // The cross product is the direction in which vector would move under a positive turn about a.
    // If change points against it, the turn is about -a: with a = z and vector = x, a change
    // toward -y flips the axis to -z.
    cross3(a, vector, c);
    if (dot3(change, c) < 0)
        for (double &x : a)
            x = -x;
    const bool v_ok = normalise3(vector);
    const bool t_ok = normalise3(turned);
    // Rounding can take the dot product of two unit vectors just past 1, where acos gives NaN. The
    // angle is in 0..pi, so a turn of more than half a revolution is measured as the shorter one
    // the other way.
    const double angle = v_ok && t_ok ? std::acos(clampd(dot3(vector, turned), -1, 1)) : 0.0;
    for (int k = 0; k < 3; k++)
        axis[k] = a[k] * angle;
}

void geom_angular_velocity_between(const double q0[4], const double q1[4], double out[3])
{
    double m0[9], m1[9];
    geom_quat_to_matrix(q0, m0);
    geom_quat_to_matrix(q1, m1);
    double d[3][3], col[3][3];
    // Copies out the matrix columns, the body axes in world space, and how far each one's tip
    // moved. These movements are all perpendicular to the rotation axis.
    for (int i = 0; i < 3; i++)
        for (int r = 0; r < 3; r++) {
            col[i][r] = m0[r * 3 + i];
            d[i][r] = m1[r * 3 + i] - m0[r * 3 + i];
        }
    double axis[3] = {0, 0, 0};
    double best = 0;
    // The cross product of two movements is therefore parallel to the axis. An axis that hardly
    // moves gives a poor product, so the longest of the three is taken. In a turn about body z,
    // the z column stays put and the x and y columns supply the axis.
    for (int i = 0; i < 3; i++) {
        double c[3];
        cross3(d[i], d[(i + 1) % 3], c);
        const double len2 = dot3(c, c);
        if (len2 > best) {
            best = len2;
            memcpy(axis, c, sizeof c);
        }
    }
    out[0] = out[1] = out[2] = 0;
    // No product has any length when the orientations are equal, and the zero result set above
    // stands.
    if (!(best > 0))
        return;
    // The column that moved most measures the angle best.
    int k = 0;
    for (int i = 1; i < 3; i++)
        if (dot3(d[i], d[i]) > dot3(d[k], d[k]))
            k = i;
    geom_rotation_between(axis, col[k], d[k]);
    for (int i = 0; i < 3; i++)
        out[i] = axis[i] / g_tick_seconds;
}

// ---- encode ---------------------------------------------------------------------

int snapshot_encode(const Bike *bike, uint8_t out[SNAPSHOT_BYTES])
{
    memset(out, 0, SNAPSHOT_BYTES);
    const Terrain *t = g_terrain;
    if (!bike || !terrain_ok(t))
        return 0;
    const double w = t->world_size, hmin = t->stored_min_height;
    const BikeModel &m = bike->model;

    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal *fp = dBodyGetPosition(frame);
    // The clamp holds a bike outside the terrain square at its edge. With w = 1000, x = 250
    // becomes floor(4194303.75) = 4194303 and decodes to about 249.99996.
    put(out + 0, quantise(clampd(fp[0], 0, w) / w, kMax24), 3);
    put(out + 3, quantise((clampd(fp[1], hmin, hmin + w) - hmin) / w, kMax24), 3);
    put(out + 6, quantise(clampd(fp[2], 0, w) / w, kMax24), 3);
    put_quat(out + 9, dBodyGetQuaternion(frame));

    const double steer = dJointGetHingeAngle(bike->joints[BIKE_JOINT_STEERING_HEAD]);
    out[17] = (uint8_t)quantise((clampd(steer, -kPi / 4, kPi / 4) + kPi / 4) * 2 / kPi, kMax8);
    // The joint angle runs from -s to 0, so 0 gives 255 and -s gives 0, raised to 1 by the set
    // bit. Without travel the fraction is 0, which avoids dividing by zero.
    const double s = m.swingarm_travel;
    const double arm = dJointGetHingeAngle(bike->joints[BIKE_JOINT_SWINGARM_PIVOT]);
    out[18] = (uint8_t)(quantise(s > 0 ? (clampd(arm, -s, 0) + s) / s : 0, kMax8) | 1u);
    const double tr = m.fork_travel;
    const double fork = dJointGetSliderPosition(bike->joints[BIKE_JOINT_FORK_SLIDER]);
    // Bit 0 is left clear.
    out[19] = (uint8_t)(quantise(tr > 0 ? (clampd(fork, -tr, 0) + tr) / tr : 0, kMax8) & 0xfeu);

    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    const dReal *rp = dBodyGetPosition(rider);
    for (int k = 0; k < 3; k++) {
        // The offset is taken along world axes, not the frame's own. A thrown rider farther than
        // 16 ft along an axis is stored at the limit. One step is 32/65535, about 0.0005 ft.
        const double d = clampd((double)rp[k] - (double)fp[k], -kRiderReach, kRiderReach);
        put(out + 20 + 2 * k, quantise((d + kRiderReach) / (2 * kRiderReach), kMax16), 2);
    }
    put_quat(out + 26, dBodyGetQuaternion(rider));

    const double fa = dJointGetHingeAngle(bike->joints[BIKE_JOINT_FRONT_AXLE]);
    const double ra = dJointGetHingeAngle(bike->joints[BIKE_JOINT_REAR_AXLE]);
    out[34] = (uint8_t)quantise((clampd(fa, -kPi, kPi) + kPi) / (2 * kPi), kMax8);
    out[35] = (uint8_t)quantise((clampd(ra, -kPi, kPi) + kPi) / (2 * kPi), kMax8);

    uint8_t controls;
    // A crash replaces gear, foot and throttle, and the timer goes into the high nibble. Timer 1
    // gives 0 and 128 gives 15, with larger ones held at 15. Timer 50 gives 735/127 = 5, which
    // decodes to 5*127/15 + 1 = 43.
    if (bike->crash_timer >= 1) {
        int nibble = (bike->crash_timer * 15 - 15) / 127;
        if (nibble > 15)
            nibble = 15;
        controls = (uint8_t)(SNAPSHOT_CRASHED_GEAR | (nibble << 4));
    } else {
        // Gear stops at 6 because 7 in the low three bits marks a crash.
        int gear = bike->gear < 0 ? 0 : (bike->gear > 6 ? 6 : bike->gear);
        // The inner clamp keeps the conversion to int defined for NaN or huge throttles, and the
        // outer one fits the nibble. Throttle 0.5 gives 7, which reads back as 7/15.
        int throttle = (int)clampd((double)(int)clampd(bike->throttle * 15.0f, -1, 16), 0, 15);
        controls = (uint8_t)(gear | (bike->foot_down > 0 ? 8 : 0) | (throttle << 4));
    }
    out[36] = controls;

    // 8000 rpm gives floor(15999.76) = 15999 and decodes to about 7999.6 rpm.
    const double rpm = (double)bike->engine_speed * BIKE_RPM_PER_RAD_S;
    put(out + 37, quantise(clampd(rpm, 0, kRpmScale) / kRpmScale, kMax16), 2);
    return 1;
}

// ---- decode ---------------------------------------------------------------------

int snapshot_decode(Bike *bike, const uint8_t *bytes, size_t length, int version, int steps)
{
    // All checks come before the first change to the bike, so a refused snapshot leaves it as it
    // was. Version and length must match as a pair, since the version decides which offsets are
    // read below.
    if (!bike || !bytes)
        return 0;
    if (!(version == 5 && length == (size_t)SNAPSHOT_BYTES) &&
        !(version == 4 && length == (size_t)SNAPSHOT_V4_BYTES))
        return 0;
    const Terrain *t = g_terrain;
    if (!terrain_ok(t))
        return 0;
    const double w = t->world_size, hmin = t->stored_min_height;
    const BikeModel &m = bike->model;
    dBodyID *body = bike->bodies;

    dVector3 old_pos[BIKE_BODY_COUNT];
    dQuaternion old_q[BIKE_BODY_COUNT];
    // ODE returns pointers to a body's live state, so the old poses are copied before the first
    // set_pose overwrites them. The velocities at the end are measured from these copies.
    const bool remember = g_race_tick > 0;
    if (remember)
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            const dReal *p = dBodyGetPosition(body[i]);
            const dReal *q = dBodyGetQuaternion(body[i]);
            for (int k = 0; k < 3; k++)
                old_pos[i][k] = p[k];
            for (int k = 0; k < 4; k++)
                old_q[i][k] = q[k];
        }

    // Frame.
    dVector3 fp = {(dReal)(w * get(bytes + 0, 3) / kMax24),
                   (dReal)(hmin + w * get(bytes + 3, 3) / kMax24),
                   (dReal)(w * get(bytes + 6, 3) / kMax24), 0};
    dQuaternion fq;
    get_quat(bytes + 9, fq);
    dBodyID frame = body[BIKE_BODY_FRAME];
    set_pose(frame, fp, fq);

    // Fork upper turns about the steering axis at its anchor.
    double steer_axis[3];
    // The axis runs from the fork's lower part to its upper part in the model's positions. It
    // serves twice: as the steering axis here and as the sliding direction further down.
    sub3(m.fork_upper_pos, m.fork_lower_pos, steer_axis);
    const double s = bytes[17] / kMax8 * kPi / 2 - kPi / 4;
    double rel[3];
    sub3(m.fork_upper_pos, m.frame_pos, rel);
    dVector3 p;
    rel_point(frame, rel, p);
    dQuaternion turn, q;
    axis_quat(turn, steer_axis[0], steer_axis[1], steer_axis[2], s);
    // The joint's turn is the right-hand factor, so it acts in the part's own frame before the
    // frame's orientation applies. The other order would turn it about a world axis.
    quat_mul(q, fq, turn);
    dBodyID fork_upper = body[BIKE_BODY_FORK_UPPER];
    set_pose(fork_upper, p, q);

    // Swingarm about the pivot's x axis.
    const double sw = m.swingarm_travel;
    const double g = sw * bytes[18] / kMax8 - sw;
    double arm[3];
    sub3(m.swingarm_pos, m.swingarm_pivot, arm);
    const double cg = std::cos(g), sg = std::sin(g);
    double pivot[3];
    sub3(m.swingarm_pivot, m.frame_pos, pivot);
    // The pivot stays fixed in the frame while the pivot-to-swingarm offset is rotated by g in the
    // y-z plane. Position and orientation must use the same g, or the arm would come away from its
    // pivot.
    const double arm_rel[3] = {pivot[0] + arm[0], pivot[1] + arm[1] * cg - arm[2] * sg,
                               pivot[2] + arm[1] * sg + arm[2] * cg};
    rel_point(frame, arm_rel, p);
    axis_quat(turn, 1, 0, 0, g);
    quat_mul(q, fq, turn);
    dBodyID swingarm = body[BIKE_BODY_SWINGARM];
    set_pose(swingarm, p, q);

    // Fork lower slides along the steering axis, compressed toward the upper.
    const double tr = m.fork_travel;
    // x runs from -tr to 0, where 0 leaves the lower part at its model distance. Byte 128 gives x
    // = -0.498 * tr, and the -x below moves the part by that much toward the upper one.
    const double x = tr * bytes[19] / kMax8 - tr;
    sub3(m.fork_lower_pos, m.fork_upper_pos, rel);
    rel_point(fork_upper, rel, p);
    double unit_axis[3] = {steer_axis[0], steer_axis[1], steer_axis[2]};
    // The vector must have unit length because dBodyVectorToWorld keeps length, and the slide
    // would otherwise be scaled by the distance between the fork parts.
    normalise3(unit_axis);
    dVector3 world_axis;
    dBodyVectorToWorld(fork_upper, unit_axis[0], unit_axis[1], unit_axis[2], world_axis);
    for (int k = 0; k < 3; k++)
        p[k] += (dReal)(-x * world_axis[k]);
    dBodyID fork_lower = body[BIKE_BODY_FORK_LOWER];
    dQuaternion uq;
    memcpy(uq, dBodyGetQuaternion(fork_upper), sizeof uq);
    set_pose(fork_lower, p, uq);

    // Rider.
    dBodyID rider = body[BIKE_BODY_RIDER];
    // Version 4 has one rider byte where version 5 has fourteen, so the same five closing bytes
    // start at 21 or at 34, ending at 26 and 39.
    int tail;  // offset of the wheel angles, controls and rpm
    if (version == 5) {
        dVector3 rp;
        // Added to the decoded frame position along world axes, with no rotation, to mirror the
        // encoder.
        for (int k = 0; k < 3; k++)
            rp[k] = fp[k] + (dReal)(get(bytes + 20 + 2 * k, 2) / kMax16 * 2 * kRiderReach -
                                    kRiderReach);
        dQuaternion rq;
        get_quat(bytes + 26, rq);
        set_pose(rider, rp, rq);
        tail = 34;
    } else {
        // Version 4 keeps no free rider pose: the rider is put on the frame along the slide axis,
        // with the frame's orientation.
        const double slide =
            m.rider_slide_min + (m.rider_slide_max - m.rider_slide_min) * bytes[20] / kMax8;
        sub3(m.rider_pos, m.frame_pos, rel);
        for (int k = 0; k < 3; k++)
            rel[k] += slide * m.rider_slide_axis[k];
        rel_point(frame, rel, p);
        set_pose(rider, p, fq);
        tail = 21;
    }

    // Wheels.
    const double fa = bytes[tail] / kMax8 * 2 * kPi - kPi;
    // Wheels come last because they hang from the fork lower and the swingarm just posed. Their
    // turn is about the -x axis, so a positive stored angle is a turn about minus x.
    sub3(m.front_wheel_pos, m.fork_lower_pos, rel);
    rel_point(fork_lower, rel, p);
    axis_quat(turn, -1, 0, 0, fa);
    quat_mul(q, uq, turn);
    set_pose(body[BIKE_BODY_FRONT_WHEEL], p, q);
    const double ra = bytes[tail + 1] / kMax8 * 2 * kPi - kPi;
    sub3(m.rear_wheel_pos, m.swingarm_pos, rel);
    rel_point(swingarm, rel, p);
    dQuaternion sq;
    memcpy(sq, dBodyGetQuaternion(swingarm), sizeof sq);
    axis_quat(turn, -1, 0, 0, ra);
    quat_mul(q, sq, turn);
    set_pose(body[BIKE_BODY_REAR_WHEEL], p, q);

    // Controls.
    const int controls = bytes[tail + 2];
    const int nibble = controls >> 4;
    bool foot_flag;
    // Both branches compare with the bike's previous crash_timer before overwriting it, so
    // throwing off or remounting happens on the change of state and not at each crashed or riding
    // snapshot.
    if ((controls & 7) == SNAPSHOT_CRASHED_GEAR) {
        if (bike->crash_timer < 1) {
            BikeLimb *limbs[2] = {&bike->limb_left, &bike->limb_right};
            // The limbs start at the foot targets of the rider as just posed. Their speed comes
            // from the rider's velocity before this decode, as the new velocities are set further
            // down.
            rider_foot_targets(bike, limbs[0]->pos, nullptr, limbs[1]->pos, nullptr);
            for (BikeLimb *limb : limbs) {
                dVector3 v;
                dBodyGetPointVel(rider, limb->pos[0], limb->pos[1], limb->pos[2], v);
                for (int k = 0; k < 3; k++)
                    limb->vel[k] = (float)v[k];
            }
            // Attaching a joint to no bodies makes ODE ignore it, which lets the rider go from the
            // frame.
            dJointAttach(bike->joints[BIKE_JOINT_RIDER_MOUNT], nullptr, nullptr);
        }
        bike->throttle = 0;
        // The + 1 keeps the timer at 1 or more even for nibble 0, so the bike still counts as
        // crashed.
        bike->crash_timer = (nibble * 127) / 15 + 1;
        foot_flag = true;
    } else {
        if (bike->crash_timer >= 1) {
            dVector3 keep_p;
            dQuaternion keep_q;
            // The decoded rider pose is copied out and put back, so that remounting does not
            // replace it. A copy is needed because ODE's pointers follow the body.
            memcpy(keep_p, dBodyGetPosition(rider), sizeof keep_p);
            memcpy(keep_q, dBodyGetQuaternion(rider), sizeof keep_q);
            bike_put_rider_on_frame(bike);
            set_pose(rider, keep_p, keep_q);
        }
        bike->crash_timer = 0;
        bike_set_gear(bike, (controls & 7) > 5 ? 5 : (controls & 7));
        bike->throttle = (float)clampd(nibble / 15.0, 0, 1);
        foot_flag = (controls & 8) != 0;
    }

    limb_step(bike);
    if (foot_flag) {
        // Adds one tick's worth, whatever steps is, and stops at 1. At 8 per second the full way
        // from 0 takes an eighth of a second.
        const float f = bike->foot_down + kFootDownRate * (float)g_tick_seconds;
        bike->foot_down = f > 1 ? 1 : f;
    }

    bike->engine_speed = (float)(get(bytes + tail + 3, 2) / kMax16 * kRpmScale * kRpmToRadS);

    if (steps > 0 && remember) {
        // The helper already divides by one tick, so the angular velocity needs just a division by
        // steps, while the linear one is divided by the whole span. With ticks of 0.01 s, 1 ft
        // over 4 ticks is 25 ft/s.
        const double span = steps * g_tick_seconds;
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            const dReal *np = dBodyGetPosition(body[i]);
            const dReal *nq = dBodyGetQuaternion(body[i]);
            dBodySetLinearVel(body[i], (np[0] - old_pos[i][0]) / span,
                              (np[1] - old_pos[i][1]) / span, (np[2] - old_pos[i][2]) / span);
            const double q0[4] = {old_q[i][0], old_q[i][1], old_q[i][2], old_q[i][3]};
            const double q1[4] = {nq[0], nq[1], nq[2], nq[3]};
            double av[3];
            geom_angular_velocity_between(q0, q1, av);
            dBodySetAngularVel(body[i], av[0] / steps, av[1] / steps, av[2] / steps);
        }
    }

    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *np = dBodyGetPosition(body[i]);
        for (int k = 0; k < 3; k++)
            bike->stored_positions[i][k] = (float)np[k];
    }
    return 1;
}

// ---- blending -------------------------------------------------------------------

void snapshot_interpolate(uint8_t out[SNAPSHOT_BYTES], const uint8_t a[SNAPSHOT_BYTES],
                          const uint8_t b[SNAPSHOT_BYTES], float f)
{
    // The result is built in a local because out may be a or b, and both are read until the end.
    uint8_t r[SNAPSHOT_BYTES];
    memcpy(r, a, SNAPSHOT_BYTES);
    // Passing a through the blend would round it down and renormalise its quaternions again, which
    // could shift codes, so fraction 0 copies the bytes.
    if (f == 0) {
        memcpy(out, r, SNAPSHOT_BYTES);
        return;
    }
    struct Field {
        int offset, size;
    };
    // Offsets and sizes must match what snapshot_encode writes. A field left out here and in the
    // steps below would keep a's bytes.
    static const Field kLinear[] = {{0, 3},  {3, 3},  {6, 3},  {17, 1}, {18, 1},
                                    {19, 1}, {20, 2}, {22, 2}, {24, 2}, {37, 2}};
    for (const Field &fl : kLinear) {
        const double full = fl.size == 1 ? kMax8 : (fl.size == 2 ? kMax16 : kMax24);
        const double va = frac(a + fl.offset, fl.size), vb = frac(b + fl.offset, fl.size);
        put(r + fl.offset, quantise(va + (vb - va) * f, full), fl.size);
    }
    for (int base : {9, 26}) {
        double qa[4], qb[4], d = 0;
        for (int i = 0; i < 4; i++) {
            qa[i] = 2 * frac(a + base + 2 * i, 2) - 1;
            qb[i] = 2 * frac(b + base + 2 * i, 2) - 1;
            d += qa[i] * qb[i];
        }
        // q and -q are the same orientation. Flipping one when the dot product is negative takes
        // the shorter way round; without it, halfway between (1, 0, 0, 0) and (-1, 0, 0, 0) would
        // be a zero quaternion.
        if (d < 0)
            for (double &c : qa)
                c = -c;
        double qr[4], len2 = 0;
        for (int i = 0; i < 4; i++) {
            qr[i] = qa[i] + (qb[i] - qa[i]) * f;
            len2 += qr[i] * qr[i];
        }
        const double len = std::sqrt(len2);
        for (int i = 0; i < 4; i++) {
            const double c = len > 1e-12 ? qr[i] / len : (i == 0 ? 1.0 : 0.0);
            put(r + base + 2 * i, quantise((clampd(c, -1, 1) + 1) / 2, kMax16), 2);
        }
    }
    for (int off : {34, 35}) {
        // Angles are fractions of a turn. The shifts leave b between 0.125 behind and 0.875 ahead
        // of a, so larger backward differences count as forward turning. From 0.9 to 0.1, va
        // becomes -0.1, and a quarter of the way gives -0.05, brought back to 0.95.
        double va = a[off] / kMax8, vb = b[off] / kMax8;
        if (vb < va - 0.125)
            va -= 1;
        else if (vb > va + 0.875)
            vb -= 1;
        double v = va + (vb - va) * f;
        if (v < 0)
            v += 1;
        r[off] = (uint8_t)quantise(v, kMax8);
    }
    // The low nibble is blended as a number and truncated: gears 2 and 4 give 3 at f = 0.5 but 2
    // at f = 0.4.
    r[36] = (uint8_t)((a[36] & 0xf0) | (((int)((a[36] & 15) + ((b[36] & 15) - (a[36] & 15)) * f)) & 15));
    memcpy(out, r, SNAPSHOT_BYTES);
}

// ---- received-state history -----------------------------------------------------

SnapshotHistory g_snapshot_states[SNAPSHOT_SLOTS];

void snapshot_history_clear()
{
    for (SnapshotHistory &h : g_snapshot_states) {
        for (SnapshotHistoryEntry &e : h.entries) {
            memset(e.bytes, 0, sizeof e.bytes);
            e.tick = -1;
        }
        h.newest = 0;
    }
}

void snapshot_history_push(int slot, const uint8_t bytes[SNAPSHOT_BYTES], int32_t tick)
{
    if (slot < 0 || slot >= SNAPSHOT_SLOTS)
        return;
    SnapshotHistory &h = g_snapshot_states[slot];
    // The index advances before the write, so the first push after a clear lands in entry 1. Once
    // the ring is full, a push overwrites the oldest entry.
    h.newest = (h.newest + 1) % SNAPSHOT_HISTORY;
    memcpy(h.entries[h.newest].bytes, bytes, SNAPSHOT_BYTES);
    h.entries[h.newest].tick = tick;
}

static void live_or_zero(int slot, uint8_t out[SNAPSHOT_BYTES])
{
    // The slot is checked against the race's own limit, separately from the history's. The
    // encoder's result can be ignored because it zeroes out before it can fail.
    const Bike *bike = slot >= 0 && slot < RACE_MAX_SLOTS ? g_race_bikes[slot] : nullptr;
    if (bike)
        snapshot_encode(bike, out);
    else
        memset(out, 0, SNAPSHOT_BYTES);
}

void snapshot_at_tick(int slot, uint8_t out[SNAPSHOT_BYTES], int32_t t)
{
    if (slot < 0 || slot >= SNAPSHOT_SLOTS) {
        memset(out, 0, SNAPSHOT_BYTES);
        return;
    }
    const SnapshotHistory &h = g_snapshot_states[slot];
    int idx = h.newest, steps = 0;
    // Walks back from the newest entry to the first one below t, which relies on states having
    // been pushed in rising tick order. Empty entries hold -1 and so end the walk for t of 0 or
    // more. The step limit stops a full ring from being circled forever.
    while (steps < SNAPSHOT_HISTORY && h.entries[idx].tick >= t) {
        idx = (idx + SNAPSHOT_HISTORY - 1) % SNAPSHOT_HISTORY;
        steps++;
    }
    if (steps == SNAPSHOT_HISTORY) {
        live_or_zero(slot, out);
        return;
    }
    const SnapshotHistoryEntry &b = h.entries[idx];
    if (steps == 0) {
        if (b.tick == -1)
            live_or_zero(slot, out);
        else
            memcpy(out, b.bytes, SNAPSHOT_BYTES);
        return;
    }
    // The entry after b is the oldest one at or after t. With ticks 10, 20 and 30, t = 25 blends
    // 20 and 30 at 0.5, t = 20 copies entry 20 as it is, and t = 5 finds an empty entry below and
    // copies entry 10.
    const SnapshotHistoryEntry &r = h.entries[(idx + 1) % SNAPSHOT_HISTORY];
    if (r.tick > t && b.tick != -1)
        snapshot_interpolate(out, b.bytes, r.bytes,
                             (float)(t - b.tick) / (float)(r.tick - b.tick));
    else
        memcpy(out, r.bytes, SNAPSHOT_BYTES);
}

// ---- unpacked poses -------------------------------------------------------------

void bike_store_pose_floats(const Bike *bike, float out[SNAPSHOT_POSE_FLOATS])
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        const dReal *q = dBodyGetQuaternion(bike->bodies[i]);
        for (int k = 0; k < 3; k++)
            out[i * 7 + k] = (float)p[k];
        for (int k = 0; k < 4; k++)
            out[i * 7 + 3 + k] = (float)q[k];
    }
    const int32_t gear = bike->gear;
    // Copies the integer's bits, not its value, so a reader must copy them back out into an
    // integer.
    memcpy(&out[49], &gear, sizeof gear);
    out[50] = bike->engine_speed * BIKE_RPM_PER_RAD_S;
}

void bike_apply_pose_floats(Bike *bike, const float in[SNAPSHOT_POSE_FLOATS])
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = bike->bodies[i];
        const float *v = in + i * 7;
        bool finite = true;
        // One bad number skips the whole body, which keeps its pose and velocity. The other bodies
        // are still applied.
        for (int k = 0; k < 7; k++)
            finite = finite && std::isfinite(v[k]);
        if (!finite)
            continue;
        const dReal *old = dBodyGetPosition(body);
        const double q0[4] = {dBodyGetQuaternion(body)[0], dBodyGetQuaternion(body)[1],
                              dBodyGetQuaternion(body)[2], dBodyGetQuaternion(body)[3]};
        double len = std::sqrt((double)v[3] * v[3] + (double)v[4] * v[4] + (double)v[5] * v[5] +
                               (double)v[6] * v[6]);
        dQuaternion q = {1, 0, 0, 0};
        if (len > 1e-6)
            for (int k = 0; k < 4; k++)
                q[k] = v[3 + k] / len;
        if (g_race_tick > 0) {
            // The velocities must be set before the new position, because old points at the body's
            // live position and the difference would otherwise be zero.
            dBodySetLinearVel(body, (v[0] - old[0]) / g_tick_seconds,
                              (v[1] - old[1]) / g_tick_seconds, (v[2] - old[2]) / g_tick_seconds);
            const double q1[4] = {q[0], q[1], q[2], q[3]};
            double av[3];
            geom_angular_velocity_between(q0, q1, av);
            dBodySetAngularVel(body, av[0], av[1], av[2]);
        }
        dBodySetPosition(body, v[0], v[1], v[2]);
        dBodySetQuaternion(body, q);
    }
    // Float 49 is a plain number here, unlike the gear bits that bike_store_pose_floats puts
    // there. clampd turns a NaN throttle or rpm into 0.
    const float throttle = in[49];
    bike->throttle = bike->crash_timer >= 1 ? 0 : (float)clampd(throttle, 0, 1);
    bike->engine_speed = (float)(clampd(in[50], 0, 1e6) / BIKE_RPM_PER_RAD_S);
}
