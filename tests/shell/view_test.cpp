// View modes and cameras: the mode rules and the Tab cycle, the chase
// direction by speed, the keyframe camera and the free camera's speed.
#include "shell/controls.h"
#include "shell/view.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(ViewModes, RulesTable)
{
    struct Case {
        int mode, track, local, bike, expect;
    } cases[] = {
        {5, 1, 0, 1, 0},  // a loaded track leaves the title
        {5, 1, 1, 1, 0},
        {3, 1, 1, 1, 3},  // a local rider keeps the chase camera
        {4, 1, 1, 1, 0},  // but not the free camera
        {2, 1, 1, 1, 2},
        {4, 1, 0, 1, 4},
        {3, 1, 0, 1, 3},
        {0, 1, 0, 0, 4},  // an empty slot: free camera
        {3, 1, 1, 0, 4},
        {0, 0, 0, 1, 5},  // no track: title
        {4, 0, 1, 0, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_mode_rules(c.mode, c.track, c.local, c.bike), c.expect)
            << c.mode << " track " << c.track << " local " << c.local << " bike " << c.bike;
}

TEST(ViewModes, TabCycle)
{
    EXPECT_EQ(view_next_mode(0, 0), 3);
    EXPECT_EQ(view_next_mode(0, 1), 2);
    EXPECT_EQ(view_next_mode(2, 1), 3);
    EXPECT_EQ(view_next_mode(3, 0), 4);
    EXPECT_EQ(view_next_mode(4, 0), 0);
    EXPECT_EQ(view_next_mode(5, 0), 5);
    // A local rider in the chase camera never shows the free camera.
    EXPECT_EQ(view_mode_rules(view_next_mode(3, 0), 1, 1, 1), 0);
}

TEST(ViewChase, DirectionBySpeed)
{
    const float f[3] = {0, 0, -1};  // heading along -z
    const float prev[3] = {1, 0, 0};
    auto dir = [&](float speed, int rigid, float out[3]) {
        const float v[3] = {speed, 0, 0};  // travelling along +x
        view_chase_direction(f, v, rigid, prev, out);
    };
    float d[3];
    dir(0, 0, d);  // standing: behind along the heading
    EXPECT_FLOAT_EQ(d[0], 0);
    EXPECT_FLOAT_EQ(d[2], 1);
    dir(20, 0, d);  // half way: -(f * 0.5 + v * 0.5)
    EXPECT_FLOAT_EQ(d[0], -10);
    EXPECT_FLOAT_EQ(d[2], 0.5f);
    dir(30, 0, d);  // along the travel
    EXPECT_FLOAT_EQ(d[0], -30);
    EXPECT_FLOAT_EQ(d[2], 0);
    dir(30, 1, d);  // rigid: always the heading
    EXPECT_FLOAT_EQ(d[0], 0);
    EXPECT_FLOAT_EQ(d[2], 1);
    // No heading and no motion keeps the previous direction.
    const float zero[3] = {0, 0, 0};
    view_chase_direction(zero, zero, 0, prev, d);
    EXPECT_FLOAT_EQ(d[0], 1);
    EXPECT_FLOAT_EQ(d[2], 0);
}

TEST(ViewChase, LookAtKeepsTheHorizonLevel)
{
    const float eye[3] = {0, 5, 10}, target[3] = {0, 0, 0};
    float b[9];
    view_look_at(eye, target, b);
    // Right is horizontal, back points at the eye.
    EXPECT_FLOAT_EQ(b[3], 0);
    EXPECT_NEAR(b[2], 0, 1e-6);
    EXPECT_NEAR(b[5], 5 / std::sqrt(125.0f), 1e-6);
    EXPECT_NEAR(b[8], 10 / std::sqrt(125.0f), 1e-6);
    EXPECT_GT(b[4], 0);  // up has a positive y
}

CameraKeyframe key(float x, int tick, float fov = 90)
{
    CameraKeyframe k{};
    k.position[0] = x;
    k.rotation[3] = 1;
    k.fov = fov;
    k.tick = tick;
    return k;
}

TEST(ViewKeyframes, HoldsTheEndsAndInterpolates)
{
    const CameraKeyframe keys[] = {key(0, 100, 60), key(10, 200, 100), key(20, 200, 120)};
    float p[3], b[9], fov;
    EXPECT_EQ(view_keyframe_pose(keys, 0, 0, p, b, &fov), 0);
    ASSERT_EQ(view_keyframe_pose(keys, 3, 50, p, b, &fov), 1);
    EXPECT_FLOAT_EQ(p[0], 0);
    EXPECT_FLOAT_EQ(fov, 60);
    view_keyframe_pose(keys, 3, 150, p, b, &fov);
    EXPECT_FLOAT_EQ(p[0], 5);
    EXPECT_FLOAT_EQ(fov, 80);
    view_keyframe_pose(keys, 3, 500, p, b, &fov);
    EXPECT_FLOAT_EQ(p[0], 20);
    // Rows 0 and 2 negated: the identity quaternion looks like the free
    // camera at zero angles.
    const float expect[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; i++)
        EXPECT_FLOAT_EQ(b[i], expect[i]);
    // Two keyframes with the same tick give t = 0.
    const CameraKeyframe same[] = {key(0, 100), key(10, 100), key(30, 300)};
    view_keyframe_pose(same, 2, 100, p, b, &fov);
    EXPECT_FLOAT_EQ(p[0], 10);
}

TEST(ViewKeyframes, OppositeQuaternionsTakeTheShortWay)
{
    CameraKeyframe a = key(0, 0), c = key(0, 100);
    c.rotation[3] = -1;  // the same rotation, negated
    const CameraKeyframe keys[] = {a, c};
    float p[3], b[9], fov;
    view_keyframe_pose(keys, 2, 50, p, b, &fov);
    for (float v : b)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(b[4], 1);
}

TEST(ViewFreeCamera, ThrottleSettlesBelowTheCap)
{
    g_free_camera_speed = 0;
    g_free_camera_yaw = g_free_camera_pitch = 0;
    g_free_camera_yaw_rate = g_free_camera_pitch_rate = 0;
    float ch[CONTROL_CHANNELS] = {};
    ch[CH_THROTTLE] = 1;
    const double dt = 1.0 / 128;
    for (int i = 0; i < 128; i++)
        view_camera_step(VIEW_MODE_FREE, ch, dt, 0);
    EXPECT_NEAR(g_free_camera_speed, 20, 0.01);  // 80 up, 60 friction
    for (int i = 0; i < 128 * 10; i++)
        view_camera_step(VIEW_MODE_FREE, ch, dt, 0);
    EXPECT_NEAR(g_free_camera_speed, 100 - 60.0 / 128, 1e-3);
    g_free_camera_speed = 0;
}

TEST(ViewFreeCamera, SteeringRateFollowsWithLimitedChange)
{
    g_free_camera_yaw = 0;
    g_free_camera_yaw_rate = 0;
    float ch[CONTROL_CHANNELS] = {};
    ch[CH_STEER] = 1;
    view_camera_step(VIEW_MODE_FREE, ch, 1.0 / 128, 0);
    EXPECT_NEAR(g_free_camera_yaw_rate, 3.14159265f / 128, 1e-5);
    for (int i = 0; i < 1000; i++)
        view_camera_step(VIEW_MODE_FREE, ch, 1.0 / 128, 0);
    EXPECT_NEAR(g_free_camera_yaw_rate, 3 * 3.14159265f / 8, 1e-4);
    EXPECT_LE(std::fabs(g_free_camera_yaw), 3.14159266f);
    g_free_camera_yaw = g_free_camera_yaw_rate = 0;
}

TEST(ViewChase, CameraControlForAnotherRider)
{
    g_chase_camera = ChaseCamera();
    float ch[CONTROL_CHANNELS] = {};
    ch[CH_STEER] = 1;
    ch[CH_THROTTLE] = 1;
    for (int i = 0; i < 1000; i++)
        view_camera_step(VIEW_MODE_CHASE, ch, 1.0 / 128, 0);
    EXPECT_FLOAT_EQ(g_chase_camera.distance, 0.25f);
    EXPECT_LE(std::fabs(g_chase_camera.yaw), 3.14159266f);
    g_chase_camera = ChaseCamera();
}

}  // namespace

#include "race/race_fixture.h"

namespace {

class ViewEditorExit : public RaceTest {};

TEST_F(ViewEditorExit, BikesSunkIntoTheGroundAreLiftedClear)
{
    ASSERT_TRUE(start({RACE_KIND_ROBOT, RACE_KIND_ROBOT}));
    float before[3], after[3];
    frame_position(g_race_bikes[0], before);
    // As if the ground had been raised under the bike while editing.
    bike_translate(g_race_bikes[0], 0, -1.5f, 0);
    ASSERT_TRUE(collide_bike_ground(g_race_bikes[0]));
    dJointGroupEmpty(g_contact_group);
    EXPECT_EQ(view_lift_bikes_after_editing(), 0);
    frame_position(g_race_bikes[0], after);
    // It ends 0.125 ft below the first clear height.
    bike_translate(g_race_bikes[0], 0, 0.125f, 0);
    EXPECT_FALSE(collide_bike_ground(g_race_bikes[0]));
    dJointGroupEmpty(g_contact_group);
    EXPECT_GT(after[1], before[1] - 1.5f);
    EXPECT_FLOAT_EQ(after[0], before[0]);
    // From the editor the cycle goes on to the chase camera.
    EXPECT_EQ(view_cycle(VIEW_MODE_EDITOR, 1), VIEW_MODE_CHASE);
}

}  // namespace
