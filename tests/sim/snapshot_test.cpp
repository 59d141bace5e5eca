// The 39-byte bike snapshot: field tables, clamps, the crash nibble, the
// version-4 form, crash and remount on decode, derived velocities, and the
// round trip over random and ridden poses.
#include <cmath>
#include <cstring>
#include <random>

#include "bike_step_fixture.h"
#include "sim/snapshot.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Reads n bytes, lowest first, so 0xff 0xff 0x3f gives 4194303. At most four bytes fit the result.
uint32_t field(const uint8_t *s, int offset, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= (uint32_t)s[offset + i] << (8 * i);
    return v;
}

// The inverse of field(): bits of v above the n bytes are dropped, so callers keep values in range
// themselves.
void set_field(uint8_t *s, int offset, int n, uint32_t v)
{
    for (int i = 0; i < n; i++)
        s[offset + i] = (uint8_t)(v >> (8 * i));
}

struct Field {
    int offset, size;
};
// The entries cover all 39 bytes without a gap: frame position, quaternion, three joint bytes,
// rider offset, second quaternion, two wheel angles, controls and engine speed. A layout change
// has to be repeated here, or within_steps compares the wrong bytes.
const Field kFields[] = {{0, 3},  {3, 3},  {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2},
                         {17, 1}, {18, 1}, {19, 1}, {20, 2}, {22, 2}, {24, 2}, {26, 2},
                         {28, 2}, {30, 2}, {32, 2}, {34, 1}, {35, 1}, {36, 1}, {37, 2}};

// Quaternion components may come back negated as a whole.
bool quat_close(const uint8_t *a, const uint8_t *b, int offset, uint32_t tol)
{
    // q and -q are the same rotation, but the sign must flip for all four components together, so
    // each case is followed across the whole loop. A component c is stored as floor((c + 1) / 2 *
    // 65535), which makes the negated value about 65535 - v. The floor can cost one more step,
    // hence tol + 1: zero is stored as 32767, while its mirror is 32768.
    bool same = true, negated = true;
    for (int i = 0; i < 4; i++) {
        const int64_t va = field(a, offset + 2 * i, 2), vb = field(b, offset + 2 * i, 2);
        same = same && std::llabs(va - vb) <= tol;
        negated = negated && std::llabs(va - (65535 - vb)) <= tol + 1;
    }
    return same || negated;
}

// Every field within `tol` steps of its counterpart (wheel angles modulo a
// turn, fork byte without its reserved bit).
::testing::AssertionResult within_steps(const uint8_t *a, const uint8_t *b, uint32_t tol)
{
    for (const Field &f : kFields) {
        // These offsets are the later components of the two quaternions, which quat_close already
        // compares from offsets 9 and 26.
        if (f.offset == 11 || f.offset == 13 || f.offset == 15 || f.offset == 28 ||
            f.offset == 30 || f.offset == 32)
            continue;
        if (f.offset == 9 || f.offset == 26) {
            if (!quat_close(a, b, f.offset, tol))
                return ::testing::AssertionFailure() << "quaternion at " << f.offset;
            continue;
        }
        int64_t va = field(a, f.offset, f.size), vb = field(b, f.offset, f.size);
        // The lowest bit is the reserved one; shifting it out leaves a seven-bit value, so one
        // step here is two in the raw byte.
        if (f.offset == 19) {
            va >>= 1;
            vb >>= 1;
        }
        int64_t d = std::llabs(va - vb);
        // A turn is 256 steps, so the distance is the shorter way round: 254 and 1 differ by 253
        // directly, but by 3 through zero.
        if (f.offset == 34 || f.offset == 35)
            d = std::min<int64_t>(d, 255 - d + 1);
        // The other control bits must match exactly, as a neighbouring value would be another gear
        // or throttle step. 99 is simply larger than the tolerances used here.
        if (f.offset == 36)  // foot-down is a blend that follows its bit over ticks
            d = (va & ~8) == (vb & ~8) ? 0 : 99;
        if (d > (int64_t)tol)
            return ::testing::AssertionFailure()
                   << "field at " << f.offset << ": " << va << " vs " << vb;
    }
    return ::testing::AssertionSuccess();
}

class SnapshotTest : public RideTest {
protected:
    void SetUp() override
    {
        RideTest::SetUp();
        make_flat(9, 4.0f, 0.0f);
        // Encoding measures heights from the stored minimum, so both values are set. Tests below
        // count on -20 as the height that field value 0 stands for.
        g_terrain->min_height = g_terrain->stored_min_height = -20.0f;
        // At tick 0 a decode derives no velocities; the velocity test raises it when it needs
        // them.
        g_race_tick = 0;
    }

    // A valid random version-5 snapshot of a riding bike.
    static void random_snapshot(std::mt19937 &rng, uint8_t s[SNAPSHOT_BYTES])
    {
        // With a world 4096 ft wide this spans about 244 to 3662 ft, well inside the edges, so no
        // clamp can hide a rounding error. The height range below reaches about 49 ft above the
        // minimum.
        std::uniform_int_distribution<uint32_t> pos(1000000, 15000000);
        std::normal_distribution<double> n01(0, 1);
        set_field(s, 0, 3, pos(rng));
        set_field(s, 3, 3, std::uniform_int_distribution<uint32_t>(0, 200000)(rng));
        set_field(s, 6, 3, pos(rng));
        for (int base : {9, 26}) {
            // Four normally distributed numbers scaled to unit length give an evenly spread random
            // rotation, so no orientation is favoured.
            double q[4], len = 0;
            for (double &c : q) {
                c = n01(rng);
                len += c * c;
            }
            for (int i = 0; i < 4; i++)
                set_field(s, base + 2 * i, 2,
                          (uint32_t)std::floor((q[i] / std::sqrt(len) + 1) / 2 * 65535));
        }
        std::uniform_int_distribution<int> byte(0, 255);
        s[17] = (uint8_t)byte(rng);
        // The lowest bits of bytes 18 and 19 are fixed at 1 and 0, as the encoder writes them;
        // random values there would not survive the round trip.
        s[18] = (uint8_t)(byte(rng) | 1);
        s[19] = (uint8_t)(byte(rng) & 0xfe);
        // The offset field maps 0..65535 to -16..16 ft, so these limits are about -6.2 and 6.0 ft,
        // clear of the clamp.
        for (int k = 0; k < 3; k++)
            set_field(s, 20 + 2 * k, 2, std::uniform_int_distribution<uint32_t>(20000, 45000)(rng));
        s[34] = (uint8_t)byte(rng);
        s[35] = (uint8_t)byte(rng);
        // Gears stop at 4 because 7 in the low three bits would turn the pose into a crash, and a
        // gear above the model's top one would come back changed. The mask 0xf8 leaves the foot
        // bit and the throttle nibble random.
        const int gear = std::uniform_int_distribution<int>(0, 4)(rng);
        s[36] = (uint8_t)(gear | (byte(rng) & 0xf8));
        set_field(s, 37, 2, std::uniform_int_distribution<uint32_t>(0, 65535)(rng));
    }
};

TEST_F(SnapshotTest, RandomPosesSurviveEncodeDecodeEncode)
{
    Bike *b = make("ve250f(2009)");
    // The fixed seed keeps the 300 poses the same from run to run, so a reported pose number can
    // be reproduced.
    std::mt19937 rng(1234);
    for (int n = 0; n < 300; n++) {
        uint8_t s[SNAPSHOT_BYTES], e1[SNAPSHOT_BYTES], e2[SNAPSHOT_BYTES];
        random_snapshot(rng, s);
        ASSERT_EQ(snapshot_decode(b, s, sizeof s, 5, 0), 1);
        ASSERT_EQ(snapshot_encode(b, e1), 1);
        ASSERT_TRUE(within_steps(s, e1, 1)) << "pose " << n;
        // The second pass starts from the encoder's own output, so it shows whether a bike's
        // encoded state keeps its value when it is decoded again.
        ASSERT_EQ(snapshot_decode(b, e1, sizeof e1, 5, 0), 1);
        ASSERT_EQ(snapshot_encode(b, e2), 1);
        ASSERT_TRUE(within_steps(e1, e2, 1)) << "pose " << n;
        EXPECT_EQ(e1[18] & 1, 1);
        EXPECT_EQ(e1[19] & 1, 0);
    }
}

TEST_F(SnapshotTest, RiddenPoseRoundTripsThroughAnotherBike)
{
    Bike *rider = ride("ve250f(2009)", 2048, 2048);
    Bike *copy = make("ve250f(2009)");
    bike_set_throttle(rider, 0.7f);
    bike_set_steer(rider, 0.3f);
    for (int i = 0; i < 400; i++) {
        // Only ticks 39, 79 and so on up to 399 are compared, ten snapshots in all, while the
        // rider is accelerating and steering.
        tick();
        if (i % 40 != 39)
            continue;
        uint8_t e1[SNAPSHOT_BYTES], e2[SNAPSHOT_BYTES];
        ASSERT_EQ(snapshot_encode(rider, e1), 1);
        ASSERT_EQ(snapshot_decode(copy, e1, sizeof e1, 5, 0), 1);
        ASSERT_EQ(snapshot_encode(copy, e2), 1);
        ASSERT_TRUE(within_steps(e1, e2, 1)) << "tick " << i;
        // The frame lands within a step of where the ridden one is.
        const dReal *p = dBodyGetPosition(rider->bodies[BIKE_BODY_FRAME]);
        const dReal *q = dBodyGetPosition(copy->bodies[BIKE_BODY_FRAME]);
        // One position step is 4096 / 16777215, about 0.00024 ft; the factor 1.01 leaves room for
        // floating-point rounding.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[k], q[k], 4096.0 / 16777215 * 1.01);
        // The joints put the wheels where they are on the ridden bike.
        for (int body : {BIKE_BODY_FRONT_WHEEL, BIKE_BODY_REAR_WHEEL, BIKE_BODY_FORK_LOWER}) {
            // The snapshot holds no positions for these bodies. They are rebuilt from the frame
            // pose and the coarse joint bytes, so the tolerance is much wider than for the frame.
            const dReal *a = dBodyGetPosition(rider->bodies[body]);
            const dReal *c = dBodyGetPosition(copy->bodies[body]);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(a[k], c[k], 0.02) << "body " << body;
        }
    }
}

TEST_F(SnapshotTest, ClampsAtTheFieldEdges)
{
    Bike *b = make("ve250f(2009)");
    uint8_t s[SNAPSHOT_BYTES];
    bike_translate(b, 100, -1000, 100);
    ASSERT_EQ(snapshot_encode(b, s), 1);
    EXPECT_EQ(field(s, 3, 3), 0u);  // below Hmin: at the minimum
    bike_translate(b, -1e5f, 1e5f, 1e5f);
    ASSERT_EQ(snapshot_encode(b, s), 1);
    EXPECT_EQ(field(s, 0, 3), 0u);
    EXPECT_EQ(field(s, 3, 3), 16777215u);
    EXPECT_EQ(field(s, 6, 3), 16777215u);

    // A rider thrown 40 ft up and 20 ft left is stored 16 ft away.
    dBodyID rider = b->bodies[BIKE_BODY_RIDER];
    const dReal *f = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    // The x offset of -20 clamps to -16 and is stored as 0, and y at +40 clamps to 16 and is
    // stored as 65535. z is inside the range: (3 + 16) / 32 * 65535, rounded down, is 38911.
    dBodySetPosition(rider, f[0] - 20, f[1] + 40, f[2] + 3);
    ASSERT_EQ(snapshot_encode(b, s), 1);
    EXPECT_EQ(field(s, 20, 2), 0u);
    EXPECT_EQ(field(s, 22, 2), 65535u);
    EXPECT_EQ(field(s, 24, 2), (uint32_t)std::floor(19.0 / 32 * 65535));

    b->engine_speed = 1e6f;
    ASSERT_EQ(snapshot_encode(b, s), 1);
    EXPECT_EQ(field(s, 37, 2), 65535u);
    b->engine_speed = -5;
    ASSERT_EQ(snapshot_encode(b, s), 1);
    EXPECT_EQ(field(s, 37, 2), 0u);
}

// The roost and the editor widen the terrain's height range as they dig; a
// stored height still means what it meant when it was written, so a demo
// recorded over a dug track plays on the same track loaded afresh.
TEST_F(SnapshotTest, HeightsKeepTheirMeaningWhileTheGroundIsDug)
{
    Bike *b = make("ve250f(2009)");
    Bike *copy = make("ve250f(2009)");
    bike_translate(b, 100, 37.25f, 100);
    uint8_t before[SNAPSHOT_BYTES], dug[SNAPSHOT_BYTES];
    ASSERT_EQ(snapshot_encode(b, before), 1);
    // Only the live minimum moves, as digging would do it; the stored one stays, so the bytes must
    // be identical and not merely close.
    g_terrain->min_height -= 12.0f;
    ASSERT_EQ(snapshot_encode(b, dug), 1);
    EXPECT_EQ(memcmp(before, dug, sizeof dug), 0);
    // Restoring the minimum stands for the track loaded afresh, before the bytes written over the
    // dug ground are decoded.
    g_terrain->min_height += 12.0f;
    ASSERT_EQ(snapshot_decode(copy, dug, sizeof dug, 5, 0), 1);
    EXPECT_NEAR(dBodyGetPosition(copy->bodies[BIKE_BODY_FRAME])[1],
                dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[1], g_terrain->world_size / 16777215.0);
}

TEST_F(SnapshotTest, ControlsByteTables)
{
    Bike *b = make("ve250f(2009)");
    uint8_t s[SNAPSHOT_BYTES];
    struct Crash {
        int timer, nibble;
    };
    // The nibbles agree with (timer - 1) * 15 / 127 rounded down, with the timer capped at 128:
    // 127 gives 126 * 15 / 127 = 14, and 9 gives 0. A timer of 1 also gives 0, so it is the low
    // bits 7, not the nibble, that tell a crash.
    for (Crash c : {Crash{512, 15}, Crash{128, 15}, Crash{127, 14}, Crash{9, 0}, Crash{1, 0}}) {
        b->crash_timer = c.timer;
        ASSERT_EQ(snapshot_encode(b, s), 1);
        EXPECT_EQ(s[36], (uint8_t)(7 | c.nibble << 4)) << c.timer;
    }
    // A running crash timer takes over the whole controls byte, so it has to be zero before the
    // riding values can show.
    b->crash_timer = 0;
    struct Riding {
        float throttle, foot;
        int gear;
        uint8_t byte;
    };
    // Throttle is clamped to 0..1 and rounded down to fifteenths: 0.99 * 15 = 14.85 gives 0xe. A
    // foot value above zero, even 0.01, sets bit 3, and the gear is held to 0..6, so gear 9 with
    // half throttle becomes 0x70 + 8 + 6 = 0x7e.
    for (Riding r : {Riding{0.99f, 0, 2, 0xe2}, Riding{1.0f, 0.5f, 5, 0xfd},
                     Riding{0.0f, 0, 0, 0x00}, Riding{0.5f, 0.01f, 9, 0x7e},
                     Riding{-3.0f, 0, -4, 0x00}}) {
        b->throttle = r.throttle;
        b->foot_down = r.foot;
        b->gear = r.gear;
        ASSERT_EQ(snapshot_encode(b, s), 1);
        EXPECT_EQ(s[36], r.byte) << r.throttle << " gear " << r.gear;
        // Gear bits 7 only ever mean a crash.
        EXPECT_NE(s[36] & 7, 7);
    }

    // Decoding: nibble 15 crashed gives 128, nibble 0 gives 1; throttle 14
    // gives 14/15.
    uint8_t d[SNAPSHOT_BYTES];
    // The last row left the gear at -4. Encoding from a plain state gives valid bytes in which
    // only the controls byte is then changed.
    b->gear = 0;
    ASSERT_EQ(snapshot_encode(b, d), 1);
    d[36] = 0xf7;
    ASSERT_EQ(snapshot_decode(b, d, sizeof d, 5, 0), 1);
    EXPECT_EQ(b->crash_timer, 128);
    // While crashed, the high nibble is the timer, so 0xf must not be read as full throttle.
    EXPECT_EQ(b->throttle, 0.0f);
    d[36] = 0x07;
    ASSERT_EQ(snapshot_decode(b, d, sizeof d, 5, 0), 1);
    EXPECT_EQ(b->crash_timer, 1);
    d[36] = 0xe3;
    ASSERT_EQ(snapshot_decode(b, d, sizeof d, 5, 0), 1);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_NEAR(b->throttle, 0.9333f, 1e-4);
    EXPECT_EQ(b->gear, 3);
    d[36] = 0x06;  // gear 6 decodes as the top gear the model has
    ASSERT_EQ(snapshot_decode(b, d, sizeof d, 5, 0), 1);
    const int decoded = b->gear;
    // The setter limits the gear to what the model has, so it supplies the expected value without
    // writing the model's gear count into the test.
    bike_set_gear(b, 5);
    EXPECT_EQ(decoded, b->gear);
    EXPECT_GE(decoded, 3);
}

TEST_F(SnapshotTest, CrashAndRemountOnDecode)
{
    Bike *b = make("ve250f(2009)");
    bike_translate(b, 2000, 3, 2000);
    dJointID mount = b->joints[BIKE_JOINT_RIDER_MOUNT];
    uint8_t s[SNAPSHOT_BYTES];
    ASSERT_EQ(snapshot_encode(b, s), 1);
    // The mount must hold a body before the crash is decoded, or finding it empty afterwards would
    // prove nothing.
    ASSERT_NE(dJointGetBody(mount, 0), nullptr);

    uint8_t crashed[SNAPSHOT_BYTES];
    memcpy(crashed, s, sizeof s);
    // The low bits 7 mean crashed and the high nibble 10 gives a timer of 1270 / 15 + 1 = 85 in
    // whole numbers. Bit 3 is clear, yet the foot must still come down, because the crash itself
    // decides that.
    crashed[36] = 0xa7;
    ASSERT_EQ(snapshot_decode(b, crashed, sizeof crashed, 5, 0), 1);
    EXPECT_EQ(dJointGetBody(mount, 0), nullptr);
    EXPECT_EQ(b->crash_timer, (10 * 127) / 15 + 1);
    EXPECT_GT(b->foot_down, 0.0f);
    // The limbs start from the feet, near the bike.
    const dReal *f = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    EXPECT_LT(std::fabs(b->limb_left.pos[0] - f[0]), 5.0f);

    // Riding again: the mount holds the rider at once, where it was decoded.
    ASSERT_EQ(snapshot_decode(b, s, sizeof s, 5, 0), 1);
    EXPECT_EQ(b->crash_timer, 0);
    // The order matters as well as the attachment: the rider is the joint's first body and the
    // frame its second.
    EXPECT_EQ(dJointGetBody(mount, 0), b->bodies[BIKE_BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(mount, 1), b->bodies[BIKE_BODY_FRAME]);
    uint8_t again[SNAPSHOT_BYTES];
    ASSERT_EQ(snapshot_encode(b, again), 1);
    EXPECT_TRUE(within_steps(s, again, 1));
}

TEST_F(SnapshotTest, VelocitiesFromTheChangeOverSteps)
{
    Bike *b = make("ve250f(2009)");
    bike_translate(b, 2000, 3, 2000);
    uint8_t s[SNAPSHOT_BYTES];
    ASSERT_EQ(snapshot_encode(b, s), 1);
    // A tick above zero switches velocity derivation on. The decode that follows, with 0 steps,
    // places the bike where the next change is measured from.
    g_race_tick = 10;
    ASSERT_EQ(snapshot_decode(b, s, sizeof s, 5, 0), 1);
    // Two ticks later the frame is 1000 position steps further along x and
    // turned 0.02 rad about y.
    uint8_t t[SNAPSHOT_BYTES];
    memcpy(t, s, sizeof s);
    set_field(t, 0, 3, field(s, 0, 3) + 1000);
    const double a = 0.02;
    // Components run w, x, y, z, and a turn by a about y uses the half angle: w = cos(0.01), y =
    // sin(0.01).
    const double q[4] = {std::cos(a / 2), 0, std::sin(a / 2), 0};
    for (int i = 0; i < 4; i++)
        set_field(t, 9 + 2 * i, 2, (uint32_t)std::floor((q[i] + 1) / 2 * 65535));
    // The second quaternion gets the same turn, so the two stored orientations stay in agreement.
    for (int i = 0; i < 4; i++)
        set_field(t, 26 + 2 * i, 2, field(t, 9 + 2 * i, 2));
    // The value is copied out now because the pointer ODE returns refers to the live body, which
    // the decode moves.
    const dReal x0 = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0];
    ASSERT_EQ(snapshot_decode(b, t, sizeof t, 5, 2), 1);
    const dReal x1 = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0];
    const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]);
    // Two steps at 128 ticks a second are 1/64 s, so about 0.244 ft of travel gives roughly 15.6
    // ft/s.
    EXPECT_NEAR(v[0], (x1 - x0) / (2 / 128.0), 1e-6);
    EXPECT_NEAR(x1 - x0, 1000 * 4096.0 / 16777215, 1e-3);
    const dReal *w = dBodyGetAngularVel(b->bodies[BIKE_BODY_FRAME]);
    // The exact rate is 0.02 * 64 = 1.28 rad/s. The 5 % margin is for the rounding of both
    // quaternions, which the division by so short a time magnifies; the other two axes get 0.05
    // for the same reason.
    EXPECT_NEAR(w[1], a / (2 / 128.0), 0.05 * a * 64);
    EXPECT_NEAR(w[0], 0, 0.05);
    EXPECT_NEAR(w[2], 0, 0.05);
    // The stored positions must follow the decode for all bodies, since a stale one would make the
    // next velocity cover the wrong distance. They are floats, so the body position is narrowed
    // before the exact comparison.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(b->stored_positions[i][k], (float)dBodyGetPosition(b->bodies[i])[k]);

    // Before the race's first tick no velocities are derived.
    g_race_tick = 0;
    dBodySetLinearVel(b->bodies[BIKE_BODY_FRAME], 1, 2, 3);
    // The same change over 1 step would give new velocities at a later tick; here the value set by
    // hand has to survive.
    ASSERT_EQ(snapshot_decode(b, s, sizeof s, 5, 1), 1);
    EXPECT_EQ(dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME])[1], 2);
}

TEST_F(SnapshotTest, AngularVelocityHelper)
{
    const double axis[3] = {0.3, -0.5, 0.8};
    const double len = std::sqrt(0.09 + 0.25 + 0.64);
    // The angles stay below half a turn, beyond which the shorter rotation between the two
    // orientations would run the other way.
    for (double angle : {0.001, 0.1, 1.0, 2.5}) {
        const double q0[4] = {std::cos(0.2), std::sin(0.2), 0, 0};
        const double h = angle / 2;
        const double r[4] = {std::cos(h), std::sin(h) * axis[0] / len, std::sin(h) * axis[1] / len,
                             std::sin(h) * axis[2] / len};
        // q1 = r * q0: turned by `angle` about the world axis.
        const double q1[4] = {r[0] * q0[0] - r[1] * q0[1] - r[2] * q0[2] - r[3] * q0[3],
                              r[0] * q0[1] + r[1] * q0[0] + r[2] * q0[3] - r[3] * q0[2],
                              r[0] * q0[2] - r[1] * q0[3] + r[2] * q0[0] + r[3] * q0[1],
                              r[0] * q0[3] + r[1] * q0[2] - r[2] * q0[1] + r[3] * q0[0]};
        double w[3];
        geom_angular_velocity_between(q0, q1, w);
        // The helper treats the change as lasting one tick of 1/128 s, so dividing its result by
        // 128 gives back the angle along the unit axis.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(w[k] / 128.0, angle * axis[k] / len, 1e-6 + 1e-6 * angle) << angle;
    }
    // Equal orientations leave no axis to divide by, so the result must be exactly zero and not
    // NaN.
    const double q[4] = {0.5, 0.5, 0.5, 0.5};
    double w[3];
    geom_angular_velocity_between(q, q, w);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
}

TEST_F(SnapshotTest, VersionFourFixture)
{
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    // Frame at (1024, Hmin + 512, 3072) upright; joints centred; the rider
    // slid to the far end; wheels at angle 0; gear 2, foot down, throttle
    // 9/15; 8192 rpm.
    const uint8_t v4[SNAPSHOT_V4_BYTES] = {
        0xff, 0xff, 0x3f,  // 4194303: 1/4 of W
        0xff, 0xff, 0x1f,  // 2097151: 1/8
        0xff, 0xff, 0xbf,  // 12582911: 3/4
        0xff, 0xff,        // w = 1
        0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f,  // x, y, z = 0
        0x80, 0xff, 0xfe,  // steering centre, swingarm extended... fork top
        0xff,              // rider slide max
        0x80, 0x80,        // wheel angles ~0
        0x9a,              // controls
        0x00, 0x40};       // 16384 / 65535 of 32768 rpm
    ASSERT_EQ(snapshot_decode(b, v4, sizeof v4, 4, 0), 1);
    const dReal *f = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    EXPECT_NEAR(f[0], 1024, 0.001);
    EXPECT_NEAR(f[1], -20 + 512, 0.001);
    EXPECT_NEAR(f[2], 3072, 0.001);
    const dReal *r = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
    // The rider's place is worked out from the model: its rest offset from the frame plus the full
    // slide along the slide axis. No rotation is applied, since the frame is upright.
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(r[k], f[k] + m.rider_pos[k] - m.frame_pos[k] +
                              m.rider_slide_max * m.rider_slide_axis[k],
                    0.001);
    EXPECT_EQ(b->gear, 2);
    // 0x9a splits into throttle 9, foot bit 8 and gear 2, so the throttle is 9/15 = 0.6.
    EXPECT_NEAR(b->throttle, 9 / 15.0f, 1e-6);
    EXPECT_GT(b->foot_down, 0.0f);
    EXPECT_NEAR(b->engine_speed * BIKE_RPM_PER_RAD_S, 16384 / 65535.0 * 32768, 0.05);
    EXPECT_EQ(b->crash_timer, 0);
    // Re-encoded as version 5: the same frame and joints, rider offset as
    // slid.
    uint8_t s[SNAPSHOT_BYTES];
    ASSERT_EQ(snapshot_encode(b, s), 1);
    EXPECT_NEAR((double)field(s, 0, 3), 4194303.0, 1.0);
    EXPECT_NEAR((double)s[17], 0x80, 1.0);
    EXPECT_NEAR((double)s[18], 0xff, 1.0);
    EXPECT_NEAR((double)(s[19] >> 1), 0xfe >> 1, 1.0);
    EXPECT_EQ(s[36], 0x9a);
}

TEST_F(SnapshotTest, RefusesWhatCannotBeQuantisedOrRead)
{
    Bike *b = make("ve250f(2009)");
    uint8_t s[SNAPSHOT_BYTES];
    ASSERT_EQ(snapshot_encode(b, s), 1);
    const dReal before = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0];
    // Length and version have to agree: 39 bytes go with version 5 and 26 with version 4. A short
    // buffer, either mismatch and an unknown version are all refused, and the position check after
    // them shows the bike was not moved.
    EXPECT_EQ(snapshot_decode(b, s, 38, 5, 0), 0);
    EXPECT_EQ(snapshot_decode(b, s, 39, 4, 0), 0);
    EXPECT_EQ(snapshot_decode(b, s, 26, 5, 0), 0);
    EXPECT_EQ(snapshot_decode(b, s, 39, 6, 0), 0);
    EXPECT_EQ(dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0], before);

    const float w = g_terrain->world_size;
    g_terrain->world_size = 0;
    // The filler makes sure the zeros found afterwards were written by the failing encode and were
    // not there before.
    memset(s, 0xaa, sizeof s);
    EXPECT_EQ(snapshot_encode(b, s), 0);
    for (uint8_t c : s)
        EXPECT_EQ(c, 0);
    g_terrain->world_size = NAN;
    EXPECT_EQ(snapshot_encode(b, s), 0);
    // The width goes back before the remaining checks, which need a world that can be quantised.
    g_terrain->world_size = w;

    // A zero quaternion decodes as the identity; everything stays finite.
    memset(s, 0, sizeof s);
    // No stored value means exactly zero: 32767 and 32768 decode to -1/65535 and 1/65535. Four
    // such components are too short to give a direction, so they have to count as a zero
    // quaternion and must not be scaled up to unit length.
    for (int i = 0; i < 4; i++) {
        set_field(s, 9 + 2 * i, 2, 32767);
        set_field(s, 26 + 2 * i, 2, 32768);
    }
    ASSERT_EQ(snapshot_decode(b, s, sizeof s, 5, 0), 1);
    const dReal *q = dBodyGetQuaternion(b->bodies[BIKE_BODY_FRAME]);
    EXPECT_NEAR(std::fabs(q[0]), 1.0, 1e-4);
    EXPECT_TRUE(all_finite(b));
    // Non-finite inputs encode within range.
    dBodySetPosition(b->bodies[BIKE_BODY_RIDER], NAN, 1, 1);
    b->throttle = NAN;
    ASSERT_EQ(snapshot_encode(b, s), 1);
    // NaN passes no ordinary range comparison, so it needs a defined result: the offset is stored
    // as 0.
    EXPECT_EQ(field(s, 20, 2), 0u);
}

TEST(SnapshotBlend, FractionZeroIsTheFirstAndHalfIsBetween)
{
    uint8_t a[SNAPSHOT_BYTES], b[SNAPSHOT_BYTES], out[SNAPSHOT_BYTES];
    std::mt19937 rng(7);
    // Random bytes form no valid pose and their quaternions are not of unit length. Fraction 0
    // must still return them byte for byte, without normalising anything.
    for (uint8_t &c : a)
        c = (uint8_t)rng();
    for (uint8_t &c : b)
        c = (uint8_t)rng();
    snapshot_interpolate(out, a, b, 0.0f);
    EXPECT_EQ(memcmp(out, a, sizeof a), 0);

    memset(a, 0, sizeof a);
    memset(b, 0, sizeof b);
    set_field(a, 0, 3, 1000);
    set_field(b, 0, 3, 3000);
    set_field(a, 37, 2, 100);
    set_field(b, 37, 2, 300);
    for (int base : {9, 26}) {
        set_field(a, base, 2, 65535);  // w = 1, x = y = z = 0
        set_field(b, base, 2, 65535);
        for (int i = 1; i < 4; i++) {
            set_field(a, base + 2 * i, 2, 32767);
            set_field(b, base + 2 * i, 2, 32767);
        }
    }
    // From 250 to 6 is 12 steps through zero, so halfway is 256, which wraps to 0. A plain average
    // would give 128, half a turn off.
    a[34] = 250;  // the short way round goes through 0
    b[34] = 6;
    a[35] = 10;
    b[35] = 30;
    a[36] = 0x52;
    b[36] = 0xa6;
    snapshot_interpolate(out, a, b, 0.5f);
    EXPECT_NEAR((double)field(out, 0, 3), 2000, 1);
    EXPECT_NEAR((double)field(out, 37, 2), 200, 1);
    EXPECT_TRUE(out[34] >= 253 || out[34] <= 1) << (int)out[34];
    EXPECT_NEAR(out[35], 20, 1);
    // The low three bits are blended, 2 and 6 giving 4, while the upper five come from the first
    // snapshot, 0x50.
    EXPECT_EQ(out[36], 0x54);
    // Both quaternions are equal, so the angle between them is zero; w must stay near its maximum
    // and not be lost in a division by that angle.
    EXPECT_GE(field(out, 9, 2), 65534u);
}

TEST(SnapshotHistoryTest, StateAtTick)
{
    // The history is shared between tests, so it is emptied here and again at the end.
    snapshot_history_clear();
    uint8_t out[SNAPSHOT_BYTES];
    // Nothing received and no bike: zeros.
    memset(out, 1, sizeof out);
    snapshot_at_tick(5, out, 100);
    for (uint8_t c : out)
        EXPECT_EQ(c, 0);

    uint8_t s1[SNAPSHOT_BYTES] = {}, s2[SNAPSHOT_BYTES] = {};
    set_field(s1, 0, 3, 1000);
    set_field(s2, 0, 3, 2000);
    // Both snapshots get the same quaternion bytes, so the x position is what tells them apart.
    for (int base : {9, 26})
        for (uint8_t *s : {s1, s2})
            set_field(s, base, 2, 65535);
    snapshot_history_push(5, s1, 100);
    snapshot_history_push(5, s2, 110);

    // Past the newest entry the state is held, not extrapolated, so x stays at 2000.
    snapshot_at_tick(5, out, 120);  // newest is below: the newest itself
    EXPECT_EQ(memcmp(out, s2, sizeof s2), 0);
    // Tick 105 is halfway from 100 to 110, so x is 1000 + 0.5 * 1000 = 1500.
    snapshot_at_tick(5, out, 105);  // between: blended
    EXPECT_NEAR((double)field(out, 0, 3), 1500, 1);
    snapshot_at_tick(5, out, 110);  // on an entry: the entry after the one below
    EXPECT_EQ(memcmp(out, s2, sizeof s2), 0);
    snapshot_at_tick(5, out, 100);  // the one below is empty: the entry itself
    EXPECT_EQ(memcmp(out, s1, sizeof s1), 0);
    // All 128 at or after t: the live bike, here none.
    for (int i = 0; i < SNAPSHOT_HISTORY; i++)
        snapshot_history_push(6, s1, 200 + i);
    // Ticks 200 to 327 fill the history, and none lies before 50, so there is no entry to start a
    // blend from. The stored x of 1000 must not appear: with no bike the result is zeros.
    snapshot_at_tick(6, out, 50);
    EXPECT_EQ(field(out, 0, 3), 0u);
    snapshot_history_clear();
}

}  // namespace
