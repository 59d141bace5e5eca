// Bike and rider pose math: the two-bone solver, the limbs of a real bike,
// the front-end lean, the head, and that drawing's pose leaves the bodies
// exactly as they were.
#include "gfx/bikegfx.h"

#include "race/race_fixture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

float dist(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(BikegfxSolver, Table)
{
    struct Case {
        float root[3], a, target[3], b, hint[3];
        float joint[3];  // NAN: only checked for being finite and the lengths
    } cases[] = {
        // Right angle: 3-4-5 triangle bending toward +y.
        {{0, 0, 0}, 3, {5 * 0.95f, 0, 0}, 3, {0, 10, 0}, {NAN, 0, 0}},
        // Out of reach: treated as 0.95 (a + b) in the same direction.
        {{0, 0, 0}, 1, {10, 0, 0}, 1, {0, 1, 0}, {0.95f, std::sqrt(1 - 0.95f * 0.95f), 0}},
        // The hint on the other side bends the other way.
        {{0, 0, 0}, 1, {10, 0, 0}, 1, {0, -1, 0}, {0.95f, -std::sqrt(1 - 0.95f * 0.95f), 0}},
        // Target at the root, hint along the limb, lengths that cannot meet.
        {{1, 1, 1}, 1, {1, 1, 1}, 1, {1, 1, 1}, {NAN, 0, 0}},
        {{0, 0, 0}, 1, {1, 0, 0}, 1, {5, 0, 0}, {NAN, 0, 0}},
        {{0, 0, 0}, 1, {0.5f, 0, 0}, 5, {0, 1, 0}, {NAN, 0, 0}},
        {{0, 0, 0}, 1, {NAN, 0, 0}, 1, {0, 1, 0}, {NAN, 0, 0}},
    };
    for (const Case &c : cases) {
        float j[3];
        bikegfx_solve_two_bone(c.root, c.a, c.target, c.b, c.hint, j);
        for (float v : j)
            EXPECT_TRUE(std::isfinite(v));
        if (!std::isnan(c.joint[0])) {
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(j[k], c.joint[k], 1e-5);
        }
    }
    // The 3-4-5 case keeps both lengths.
    const float r[3] = {0, 0, 0}, t[3] = {4, 0, 0}, h[3] = {0, 10, 0};
    float j[3];
    bikegfx_solve_two_bone(r, 3, t, 3, h, j);
    EXPECT_NEAR(dist(j, r), 3, 1e-5);
    EXPECT_NEAR(dist(j, t), 3, 1e-5);
    EXPECT_GT(j[1], 0);
}

class BikegfxPoseTest : public RaceTest {};

struct BodyState {
    dReal pos[3], rot[12], quat[4], lin[3], ang[3];
};

BodyState body_state(dBodyID b)
{
    BodyState s;
    std::memcpy(s.pos, dBodyGetPosition(b), sizeof s.pos);
    std::memcpy(s.rot, dBodyGetRotation(b), sizeof s.rot);
    std::memcpy(s.quat, dBodyGetQuaternion(b), sizeof s.quat);
    std::memcpy(s.lin, dBodyGetLinearVel(b), sizeof s.lin);
    std::memcpy(s.ang, dBodyGetAngularVel(b), sizeof s.ang);
    return s;
}

TEST_F(BikegfxPoseTest, LimbsReachAndBodiesStayUntouched)
{
    ASSERT_TRUE(start({RACE_KIND_ROBOT}));
    Bike *bike = g_race_bikes[0];
    ASSERT_NE(bike, nullptr);
    for (int i = 0; i < 700; i++)
        race_tick();
    BodyState before[BIKE_BODY_COUNT];
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        before[i] = body_state(bike->bodies[i]);
    BikegfxPose pose;
    bikegfx_compute_pose(bike, &pose);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        BodyState after = body_state(bike->bodies[i]);
        EXPECT_EQ(std::memcmp(&before[i], &after, sizeof after), 0) << "body " << i;
    }
    const BikeModel &m = bike->model;
    // Upper arms keep their length from shoulder to elbow.
    EXPECT_NEAR(dist(pose.positions[2], pose.elbows[0]), m.upper_arm, 1e-3);
    EXPECT_NEAR(dist(pose.positions[3], pose.elbows[1]), m.upper_arm, 1e-3);
    EXPECT_NEAR(dist(pose.positions[6], pose.knees[0]), m.thigh, 1e-3);
    // Every bone rotation is orthonormal and finite.
    for (int b = 0; b < BIKEGFX_BONES; b++) {
        const float *r = pose.rotations[b];
        for (int row = 0; row < 3; row++) {
            const float *v = r + row * 3;
            EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-4) << "bone " << b << " row " << row;
        }
        const float d01 = r[0] * r[3] + r[1] * r[4] + r[2] * r[5];
        EXPECT_NEAR(d01, 0, 1e-4) << "bone " << b;
    }
    // The head sits above the hips, its back axis has a unit length.
    EXPECT_GT(pose.head_position[1], pose.positions[8][1]);
    const float *h = pose.head_rotation;
    EXPECT_NEAR(h[2] * h[2] + h[5] * h[5] + h[8] * h[8], 1, 1e-4);
}

TEST_F(BikegfxPoseTest, ThrottleLowersTheRightElbowHint)
{
    ASSERT_TRUE(start({RACE_KIND_ROBOT}));
    Bike *bike = g_race_bikes[0];
    BikegfxPose a, b;
    bike->throttle = 0;
    bikegfx_compute_pose(bike, &a);
    bike->throttle = 1;
    bikegfx_compute_pose(bike, &b);
    // The left arm does not follow the throttle; the right elbow drops.
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(a.elbows[0][k], b.elbows[0][k]);
    EXPECT_LT(b.elbows[1][1], a.elbows[1][1]);
}

TEST_F(BikegfxPoseTest, FrontEndLeanByShoulderToGripDistance)
{
    ASSERT_TRUE(start({RACE_KIND_ROBOT}));
    Bike *bike = g_race_bikes[0];
    const BikeModel &m = bike->model;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER], fork = bike->bodies[BIKE_BODY_FORK_UPPER];
    auto place_at = [&](float d) {
        dVector3 s, g;
        dBodyGetRelPointPos(rider, 0, m.shoulder_left[1], m.shoulder_left[2], s);
        dBodyGetRelPointPos(fork, 0, m.grip_left[1], m.grip_left[2], g);
        const dReal *p = dBodyGetPosition(fork);
        // Move the fork so that its grip point lies d ahead of the shoulder.
        dBodySetPosition(fork, p[0] + (s[0] - g[0]), p[1] + (s[1] - g[1]), p[2] + (s[2] - g[2]) - d);
    };
    struct Case {
        float d, lean;
    } cases[] = {{1.0f, 0.25f}, {1.25f, 0.0f}, {2.0f, 0.0f}, {0.0f, 1.0f}};
    for (const Case &c : cases) {
        place_at(c.d);
        BikegfxFrame f;
        float w = -1;
        bikegfx_rider_frame(bike, &f, &w);
        EXPECT_NEAR(w, c.lean, 1e-4) << c.d;
        // The left hip stays where it was.
        dVector3 hip;
        dBodyGetRelPointPos(rider, m.hip_left[0], m.hip_left[1], m.hip_left[2], hip);
        const float *r = f.rotation, *hl = m.hip_left;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(r[k * 3] * hl[0] + r[k * 3 + 1] * hl[1] + r[k * 3 + 2] * hl[2] + f.position[k], hip[k], 1e-4);
    }
}

}  // namespace
