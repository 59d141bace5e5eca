// Camera bases from two angles and from quaternions, and the first-person
// eye on the rider body.
#include "gfx/camera.h"
#include "gfx/render.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Matrices are nine floats, row by row, so column 2 is elements 2, 5 and 8.
void expect_basis(const float *b, std::initializer_list<float> want)
{
    int i = 0;
    for (float w : want) {
        EXPECT_NEAR(b[i], w, 1e-6) << "element " << i;
        i++;
    }
}

TEST(Camera, ZeroAnglesLookAlongPlusZ)
{
    float b[9];
    camera_rotation_from_yaw_pitch(b, 0, 0);
    // Column 2 is (0, 0, -1), so the view runs along +z. With y up, the right axis (column 0) must
    // then be -x for the basis to stay right-handed.
    expect_basis(b, {-1, 0, 0, 0, 1, 0, 0, 0, -1});
}

TEST(Camera, QuarterYawLooksAlongPlusXAndPitchLooksUp)
{
    const float half_pi = 1.57079632679f;
    float b[9];
    // Pitch comes before yaw in the arguments, so this is a pure quarter turn.
    camera_rotation_from_yaw_pitch(b, 0, half_pi);
    // View direction = -column 2 = (cos p sin y, sin p, cos p cos y).
    EXPECT_NEAR(-b[2], 1, 1e-6);
    EXPECT_NEAR(-b[5], 0, 1e-6);
    EXPECT_NEAR(-b[8], 0, 1e-6);
    camera_rotation_from_yaw_pitch(b, 0.5f, 0);
    EXPECT_NEAR(-b[5], std::sin(0.5f), 1e-6);
    // Orthonormal.
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(b[c] * b[c] + b[3 + c] * b[3 + c] + b[6 + c] * b[6 + c], 1, 1e-6);
}

TEST(Camera, QuaternionEdgeCases)
{
    float b[9];
    camera_quat_to_matrix(b, 1, 0, 0, 0);
    expect_basis(b, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // A zero quaternion has no length to divide by and a NaN would spread to every element; both
    // must give the identity instead.
    camera_quat_to_matrix(b, 0, 0, 0, 0);
    expect_basis(b, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    camera_quat_to_matrix(b, NAN, 0, 0, 0);
    expect_basis(b, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // A quaternion of length 2 is normalised: 90 degrees about y.
    const float s = std::sqrt(0.5f) * 2;
    // The real part comes first. Scaled to length 1 this is (0.7071, 0, 0.7071, 0), so element 2,
    // 2(xz + wy), is 1 and element 6, 2(xz - wy), is -1.
    camera_quat_to_matrix(b, s, 0, s, 0);
    expect_basis(b, {0, 0, 1, 0, 1, 0, -1, 0, 0});
}

class FirstPerson : public testing::Test {
protected:
    dWorldID world_ = nullptr;
    dBodyID body_ = nullptr;
    void SetUp() override
    {
        dInitODE();
        world_ = dWorldCreate();
        body_ = dBodyCreate(world_);
        // The body is left unrotated, so the expected eye is simply this position plus the head
        // point.
        dBodySetPosition(body_, 10, 20, 30);
        g_render_settings = RenderSettings();
    }
    void TearDown() override
    {
        // The settings are global, so they are put back for whichever test runs next.
        g_render_settings = RenderSettings();
        // Destroying an ODE world also destroys the bodies in it, so body_ needs no call of its
        // own.
        dWorldDestroy(world_);
    }
};

TEST_F(FirstPerson, HeightMovesTheEyeBetweenTheHeadPoints)
{
    float eye[3], basis[9];
    camera_first_person_pose(body_, eye, basis);
    EXPECT_NEAR(eye[0], 10 + CAMERA_HEAD_P0[0], 1e-5);
    EXPECT_NEAR(eye[1], 20 + CAMERA_HEAD_P0[1], 1e-5);
    EXPECT_NEAR(eye[2], 30 + CAMERA_HEAD_P0[2], 1e-5);
    expect_basis(basis, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The default height gave the first head point above; 1 is the other end of the range and must
    // give the second.
    g_render_settings.first_person_height = 1;
    camera_first_person_pose(body_, eye, basis);
    EXPECT_NEAR(eye[1], 20 + CAMERA_HEAD_P1[1], 1e-5);
    EXPECT_NEAR(eye[2], 30 + CAMERA_HEAD_P1[2], 1e-5);
}

TEST_F(FirstPerson, AnglePitchesTheViewDown)
{
    g_render_settings.first_person_angle = 30;
    float eye[3], basis[9];
    camera_first_person_pose(body_, eye, basis);
    // The view (-column 2) tilts toward -y by 30 degrees.
    EXPECT_NEAR(-basis[5], -0.5f, 1e-6);
    // The setting is in degrees: 0.5235988 is 30 degrees in radians, and the -0.5 above is -sin
    // 30.
    EXPECT_NEAR(-basis[8], -std::cos(0.5235988f), 1e-6);
}

}  // namespace
