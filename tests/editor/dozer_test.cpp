// The dozer rig: motors, blade lift, driving on flat ground and the blade's
// four ways of working the ground.
#include "editor/dozer.h"
#include "editor_fixture.h"

#include "sim/physics.h"

namespace {

class DozerTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        physics_world_create();
        rig_ = dozer_create();
        ASSERT_NE(rig_, nullptr);
    }
    void TearDown() override
    {
        dozer_destroy(rig_);
        physics_world_destroy();
        EditorTest::TearDown();
    }
    // A field at `height`, the rig with its blade level at y = 0 along the
    // sample row z = 122 (chassis at (128, 2, 129)).
    void level_blade(const std::function<float(int, int)> &fn)
    {
        make(6, 2.0f, fn);
        g_editor.terrain = nullptr;  // the rig works on g_terrain alone
        dozer_reset(rig_);
        dozer_move(rig_, 128.0f, 0.0f, 129.0f);
        rig_->blade_lift = 0.0f;
    }
    double height_sum()
    {
        double s = 0;
        for (int i = 0; i < t()->samples * t()->samples; i++)
            s += t()->heights[i];
        return s;
    }
    std::vector<float> heights() { return std::vector<float>(t()->heights, t()->heights + t()->samples * t()->samples); }

    DozerRig *rig_ = nullptr;
};

float yaw_of(dBodyID b)
{
    dVector3 f;
    dBodyVectorToWorld(b, 0, 0, -1, f);
    return (float)std::atan2(f[0], -f[2]);
}

}  // namespace

TEST_F(DozerTest, MotorsFollowSpeedAndTurn)
{
    dozer_set_track_speeds(rig_, 2.0f);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(dJointGetHingeParam(rig_->hinges[k], dParamVel), 2.0);
    dozer_set_turn(rig_, 1.0f);
    dozer_set_track_speeds(rig_, 2.0f);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(dJointGetHingeParam(rig_->hinges[k], dParamVel), k % 2 == 0 ? 1.0 : 3.0) << k;
        EXPECT_EQ(dJointGetHingeParam(rig_->hinges[k], dParamFMax), 10000.0);
    }
    // The start pose.
    const dReal *w5 = dBodyGetPosition(rig_->wheels[5]);
    EXPECT_FLOAT_EQ((float)w5[0], 5.0f);
    EXPECT_FLOAT_EQ((float)w5[2], 5.0f / 3.0f);
    EXPECT_EQ(rig_->blade_lift, 0.5f);
}

TEST_F(DozerTest, BladeLiftMovesTowardTheTargetAndTheRate)
{
    rig_->blade_lift = 0.8f;
    dozer_update_blade(rig_);  // standing: the smaller of lift and target
    EXPECT_EQ(rig_->blade_lift, 0.5f);
    rig_->blade_lift = 0.0f;
    dozer_set_blade_rate(rig_, 128.0f);
    dozer_update_blade(rig_);
    EXPECT_EQ(rig_->blade_lift, 1.0f);
    dozer_update_blade(rig_);
    EXPECT_EQ(rig_->blade_lift, 1.0f);
    // Travelling: half the travelled fraction of the reach per step.
    dozer_set_blade_rate(rig_, 0.0f);
    rig_->blade_lift = 0.0f;
    dBodySetLinearVel(rig_->chassis, 0, 0, -128 * 1.4);
    dozer_update_blade(rig_);
    EXPECT_NEAR(rig_->blade_lift, 1.4 * 0.5 / 7.0 / 2.0, 1e-6);
}

TEST_F(DozerTest, DrivesAlongMinusZOnFlatGroundAndTurns)
{
    make(6, 4.0f, [](int, int) { return 0.0f; });
    dozer_move(rig_, 256.0f, 0.0f, 300.0f);
    for (int step = 0; step < 3 * 128; step++) {
        dozer_set_track_speeds(rig_, 4.0f);
        dozer_work_terrain(rig_);
        physics_world_step();
        dozer_update_blade(rig_);
    }
    const dReal *p = dBodyGetPosition(rig_->chassis);
    EXPECT_LT(p[2], 300.0 - 5.0);
    EXPECT_NEAR(p[0], 256.0, 0.5);
    EXPECT_NEAR(yaw_of(rig_->chassis), 0.0f, 0.05f);
    EXPECT_GT(p[1], 0.5);
    // Driving along level ground with the blade up leaves it alone.
    for (int i = 0; i < t()->samples * t()->samples; i++)
        ASSERT_EQ(t()->heights[i], 0.0f);

    dozer_set_turn(rig_, 2.0f);
    const float yaw0 = yaw_of(rig_->chassis);
    for (int step = 0; step < 2 * 128; step++) {
        dozer_set_track_speeds(rig_, 2.0f);
        dozer_work_terrain(rig_);
        physics_world_step();
    }
    EXPECT_GT(std::fabs(yaw_of(rig_->chassis) - yaw0), 0.2f);
}

TEST_F(DozerTest, PushConservesTheDirtAndCutRemovesIt)
{
    level_blade([](int, int) { return 1.0f; });
    const double before = height_sum();
    dozer_set_blade_mode(rig_, DOZER_PUSH);
    dozer_work_terrain(rig_);
    // Under the blade the ground is cut to its line (y = 0).
    EXPECT_NEAR(h(64, 61), 0.0f, 1e-5);
    EXPECT_NEAR(height_sum(), before, 1e-2);
    EXPECT_EQ(t()->tile_map[30 * 64 + 32], 0);
    EXPECT_EQ(t()->heights_modified, 1);

    level_blade([](int, int) { return 1.0f; });
    dozer_set_blade_mode(rig_, DOZER_CUT);
    const double full = height_sum();
    dozer_work_terrain(rig_);
    EXPECT_LT(height_sum(), full - 5.0);
    // A sample on the blade line with h = blade y + T is cut by T.
    level_blade([](int, int) { return 4.0f; });
    dozer_set_blade_mode(rig_, DOZER_CUT);
    dozer_work_terrain(rig_);
    EXPECT_NEAR(h(64, 61), 0.0f, 1e-5);
}

TEST_F(DozerTest, FillOnlyRaisesAndSmoothFlattensASpike)
{
    level_blade([](int x, int z) { return -1.0f - 0.01f * (float)((x * 7 + z * 3) % 5); });
    const std::vector<float> before = heights();
    dozer_set_blade_mode(rig_, DOZER_FILL);
    dozer_work_terrain(rig_);
    bool raised = false;
    for (size_t i = 0; i < before.size(); i++) {
        ASSERT_GE(t()->heights[i], before[i]) << i;
        raised = raised || t()->heights[i] > before[i];
    }
    EXPECT_TRUE(raised);

    level_blade([](int x, int z) { return x == 64 && z == 61 ? 30.0f : 0.0f; });
    dozer_set_blade_mode(rig_, DOZER_SMOOTH);
    dozer_work_terrain(rig_);
    // The samples before it on the row were smoothed first (in place), each
    // taking a 441st of the spike.
    EXPECT_NEAR(h(64, 61), 30.0f / 441.0f, 1e-3);
    EXPECT_LT(h(63, 61), 0.1f);
}

TEST_F(DozerTest, TheEditLockChangesNothing)
{
    for (int mode : {DOZER_PUSH, DOZER_CUT, DOZER_FILL, DOZER_SMOOTH}) {
        level_blade([](int x, int z) { return (x + z) % 3 == 0 ? 2.0f : -0.5f; });
        t()->tile_map[30 * 64 + 32] = 1;
        t()->edit_lock = 1;
        const std::vector<float> before = heights();
        const std::vector<uint8_t> shading(t()->shading, t()->shading + before.size() * 3);
        dozer_set_blade_mode(rig_, mode);
        dozer_work_terrain(rig_);
        EXPECT_EQ(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0) << mode;
        EXPECT_EQ(std::memcmp(shading.data(), t()->shading, shading.size()), 0) << mode;
        EXPECT_EQ(t()->tile_map[30 * 64 + 32], 1);
        EXPECT_EQ(t()->heights_modified, 0);
        dozer_fix_tile_corners(t(), 32, 30, 0, 15);
        EXPECT_EQ(t()->tile_map[30 * 64 + 32], 1);
    }
}

TEST_F(DozerTest, DepositWalksDownhillAndStopsAtTheBorder)
{
    make(6, 2.0f, [](int x, int) { return -0.5f * (float)x; });  // falls toward +x
    g_editor.terrain = nullptr;
    const double before = height_sum();
    const float dir[3] = {1, 0, 1};
    dozer_deposit_dirt(t(), 10, 10, dir, 5.0f, 0);
    EXPECT_NEAR(height_sum(), before + 5.0, 1e-3);
    // At the border the walk cannot leave the grid and ends there.
    const float back[3] = {1, 0, 1};
    dozer_deposit_dirt(t(), 128, 128, back, 3.0f, 1);
    EXPECT_NEAR(height_sum(), before + 8.0, 1e-3);
}
