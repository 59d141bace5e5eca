// The dab: where the rider's feet go, the crash limbs, the line reference
// and its fallbacks, the stopped-bike hold, the foot-down rules, the
// righting force, the pivot toward the line and a whole stop.
#include "race/lap.h"
#include "race/race.h"
#include "crash_fixture.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDt = 1.0f / 128;

// Timing gates: checkpoints at the given (x, z), the first-lap list and the
// normal-lap list (entries may carry TRACK_NO_SEGMENT).
void set_laps(const std::vector<std::pair<float, float>> &gates, const std::vector<int> &first,
              const std::vector<int> &normal)
{
    track_free_timing();
    g_checkpoint_count = (int)gates.size();
    g_checkpoints = (Checkpoint *)calloc(gates.size(), sizeof(Checkpoint));
    for (size_t i = 0; i < gates.size(); i++) {
        g_checkpoints[i].x = gates[i].first;
        g_checkpoints[i].y = 1;
        g_checkpoints[i].z = gates[i].second;
        g_checkpoints[i].radius = 10;
    }
    g_first_lap_gate_count = (int)first.size();
    g_lap_gate_count = (int)normal.size();
    g_lap_gates = (int *)malloc((first.size() + normal.size()) * sizeof(int));
    int at = 0;
    g_first_lap_segment_count = g_lap_segment_count = 0;
    for (int e : first) {
        g_lap_gates[at++] = e;
        g_first_lap_segment_count += e < TRACK_NO_SEGMENT;
    }
    for (int e : normal) {
        g_lap_gates[at++] = e;
        g_lap_segment_count += e < TRACK_NO_SEGMENT;
    }
    const int segments = g_first_lap_segment_count + g_lap_segment_count;
    g_line_candidates =
        (LineCandidate *)calloc((size_t)segments * TRACK_LINE_CANDIDATES, sizeof(LineCandidate));
}

// A learned line: samples of {x, y, z, speed, lean}.
struct Line {
    std::vector<float> floats;
    void add(float x, float z) { floats.insert(floats.end(), {x, 0, z, 30, 0}); }
    int count() const { return (int)floats.size() / 5; }
};

void put_line(int segment, int slot, Line &line, int best_time)
{
    LineCandidate &c = g_line_candidates[segment * TRACK_LINE_CANDIDATES + slot];
    c.samples = reinterpret_cast<LineSample *>(line.floats.data());
    c.sample_count = line.count();
    c.best_time1 = best_time;
    c.id = 1 + segment * 100 + slot;
}

float heading(const Bike *b)
{
    const dReal *r = dBodyGetRotation(b->bodies[BIKE_BODY_FRAME]);
    return (float)std::atan2(-r[2], -r[10]);  // direction of travel (-z), from +z toward +x
}

float angle_between(float a, float b)
{
    float d = std::fmod(a - b + 3 * kPi, 2 * kPi) - kPi;
    return std::fabs(d);
}

}  // namespace

class DabTest : public CrashTest {
protected:
    // A bike at rest pose leaning `lean` (positive to its left), its wheels
    // just touching the flat ground round (100, 100).
    Bike *standing(float lean)
    {
        Bike *b = make("ve250f(2009)");
        give_shapes(b);
        bike_rotate(b, 0, 0, 1, lean);
        bike_translate(b, 100, 0, 100);
        EXPECT_GE(bike_lift_clear_of_ground(b, collide_bike_ground), 0);
        return b;
    }

    static void world(dBodyID body, const float *rel, float out[3])
    {
        dVector3 w;
        dBodyGetRelPointPos(body, rel[0], rel[1], rel[2], w);
        for (int k = 0; k < 3; k++)
            out[k] = (float)w[k];
    }
};

TEST_F(DabTest, FeetStayOnThePegsWhileRiding)
{
    Bike *b = standing(0.2f);
    b->foot_down = 0;
    float l[3], r[3], bl = -1, br = -1, pl[3], pr[3];
    rider_foot_targets(b, l, &bl, r, &br);
    world(b->bodies[BIKE_BODY_FRAME], b->model.peg_left, pl);
    world(b->bodies[BIKE_BODY_FRAME], b->model.peg_right, pr);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(l[k], pl[k]);
        EXPECT_FLOAT_EQ(r[k], pr[k]);
    }
    EXPECT_EQ(bl, 0);
    EXPECT_EQ(br, 0);
    rider_foot_targets(b, l, nullptr, r, nullptr);  // the blends are optional
}

TEST_F(DabTest, DabbingFootFollowsTheLean)
{
    struct Case {
        float lean, foot_down, speed;
        bool left_down, right_down;
        float blend;
    };
    const Case cases[] = {
        {0, 1, 0, true, true, 1},         {0, 0.5f, 0, true, true, 0.5f},
        {-0.3f, 1, 0, false, true, 1},    {0.3f, 1, 0, true, false, 1},
        {-0.09f, 1, 0, true, true, 1},    {-kPi / 4, 1, 0, false, true, 1},
        {-kPi / 4, 1, 15, false, true, 1},
    };
    for (const Case &c : cases) {
        Bike *b = standing(c.lean);
        const float v[3] = {0, 0, -c.speed};
        set_velocity(b, v);
        b->foot_down = c.foot_down;
        float l[3], r[3], bl, br, pl[3], pr[3], hl[3], hr[3];
        rider_foot_targets(b, l, &bl, r, &br);
        world(b->bodies[BIKE_BODY_FRAME], b->model.peg_left, pl);
        world(b->bodies[BIKE_BODY_FRAME], b->model.peg_right, pr);
        world(b->bodies[BIKE_BODY_RIDER], b->model.hip_left, hl);
        world(b->bodies[BIKE_BODY_RIDER], b->model.hip_right, hr);
        SCOPED_TRACE(testing::Message() << "lean " << c.lean << " speed " << c.speed);
        EXPECT_FLOAT_EQ(bl, c.left_down ? c.blend : 0);
        EXPECT_FLOAT_EQ(br, c.right_down ? c.blend : 0);
        // A foot that stays up is exactly on its peg; one that goes down is
        // on its way to 1/8 ft above the ground.
        if (!c.left_down) {
            EXPECT_FLOAT_EQ(l[1], pl[1]);
        }
        if (!c.right_down) {
            EXPECT_FLOAT_EQ(r[1], pr[1]);
        }
        if (c.left_down) {
            EXPECT_NEAR(l[1], pl[1] + (0.125f - pl[1]) * c.blend, 1e-5f);
        }
        if (c.right_down) {
            EXPECT_NEAR(r[1], pr[1] + (0.125f - pr[1]) * c.blend, 1e-5f);
        }
        if (c.lean == 0 && c.foot_down == 1) {
            // Upright the feet go half a hip width outward of the hips.
            const float half = (hr[0] - hl[0]) / 2;
            EXPECT_NEAR(l[0], hl[0] - half, 1e-5f);
            EXPECT_NEAR(r[0], hr[0] + half, 1e-5f);
        }
        if (c.lean == -kPi / 4) {
            // At full lean the foot is under the hip, a little back when
            // still and 2.5 ft forward at 15 ft/s.
            EXPECT_NEAR(r[0], hr[0], 1e-5f);
            EXPECT_NEAR(r[2], hr[2] + (c.speed == 0 ? 0.625f : -2.5f), 1e-4f);
        }
        bikes_[--count_] = bike_free(b);
    }
}

TEST_F(DabTest, CrashedFeetFollowTheCrashLimbs)
{
    Bike *b = standing(0);
    bike_eject_rider(b);
    const float limb_l[3] = {90, 0.25f, 95}, limb_r[3] = {110, 0.25f, 105};
    for (int k = 0; k < 3; k++) {
        b->limb_left.pos[k] = limb_l[k];
        b->limb_right.pos[k] = limb_r[k];
    }
    float l[3], r[3], bl, br;
    b->crash_timer = 300;
    rider_foot_targets(b, l, &bl, r, &br);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(l[k], limb_l[k]);
        EXPECT_FLOAT_EQ(r[k], limb_r[k]);
    }
    EXPECT_EQ(bl, 1);
    EXPECT_EQ(br, 1);

    // With 96 ticks left the feet are half way back toward the pegs, which
    // are spread 0.25 ft, lifted 1.75 ft and moved 1 ft back.
    b->crash_timer = 96;
    rider_foot_targets(b, l, &bl, r, &br);
    const float *peg = b->model.peg_left;
    const float lifted[3] = {peg[0] - 0.25f, peg[1] + 1.75f, peg[2] + 1};
    float p[3];
    world(b->bodies[BIKE_BODY_FRAME], lifted, p);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(l[k], p[k] + (limb_l[k] - p[k]) * 0.5f, 1e-4f);
    EXPECT_EQ(bl, 1);

    // Near the end only 1/128 of the limb remains.
    b->crash_timer = 40;
    rider_foot_targets(b, l, &bl, r, &br);
    const float k40 = 40.0f / 128;
    const float back[3] = {peg[0] - 0, peg[1] + std::fmin(1.0f, 2 * k40) * 1.75f,
                           peg[2] + std::fmin(1.0f, k40 * 4 / 3)};
    world(b->bodies[BIKE_BODY_FRAME], back, p);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(l[k], p[k] + (limb_l[k] - p[k]) / 128, 1e-4f);
}

TEST_F(DabTest, LimbConstraintsKeepTheFootInReach)
{
    dBodyID body = dBodyCreate(g_physics_world);
    dBodySetLinearVel(body, 1, 2, 3);
    const float anchor[3] = {0, 0, 0};
    // Within reach nothing changes.
    float pos[3] = {1, 0, 0}, vel[3] = {5, 6, 7};
    limb_constrain_distance(body, anchor, 2, pos, vel);
    EXPECT_EQ(pos[0], 1);
    EXPECT_EQ(vel[0], 5);
    // Beyond: back on the sphere, the radial velocity that of the body.
    pos[0] = 0;
    pos[1] = 3;
    limb_constrain_distance(body, anchor, 2, pos, vel);
    EXPECT_FLOAT_EQ(pos[1], 2);
    EXPECT_FLOAT_EQ(vel[0], 5);
    EXPECT_FLOAT_EQ(vel[1], 2);
    EXPECT_FLOAT_EQ(vel[2], 7);

    // Above the plane (on the side against the normal) the foot is put back
    // on it and moves with the body along the normal.
    const float point[3] = {0, 1, 0}, down[3] = {0, -1, 0};
    float above[3] = {4, 1.5f, 0}, v2[3] = {0, 9, 1};
    limb_constrain_plane(body, point, down, above, v2);
    EXPECT_FLOAT_EQ(above[1], 1);
    EXPECT_FLOAT_EQ(v2[1], 2);
    EXPECT_FLOAT_EQ(v2[2], 1);
    float below[3] = {4, 0.5f, 0}, v3[3] = {0, 9, 1};
    limb_constrain_plane(body, point, down, below, v3);
    EXPECT_EQ(below[1], 0.5f);
    EXPECT_EQ(v3[1], 9);
}

TEST_F(DabTest, CrashLimbsFallToTheGroundWithinReachOfTheHips)
{
    Bike *b = standing(0);
    b->foot_down = 1;
    limb_step(b);
    EXPECT_FLOAT_EQ(b->foot_down, 1 - 4 * kDt);
    const float still[3] = {b->limb_left.pos[0], b->limb_left.pos[1], b->limb_left.pos[2]};
    limb_step(b);
    EXPECT_EQ(b->limb_left.pos[1], still[1]);  // riding: the limbs stay

    bike_eject_rider(b);
    b->limb_left.vel[0] = -20;
    b->limb_right.vel[1] = 30;
    float lowest = 1e9f;
    for (int t = 0; t < 256; t++) {
        limb_step(b);
        const BikeModel &m = b->model;
        float hips[2][3];
        world(b->bodies[BIKE_BODY_RIDER], m.hip_left, hips[0]);
        world(b->bodies[BIKE_BODY_RIDER], m.hip_right, hips[1]);
        const BikeLimb *limbs[2] = {&b->limb_left, &b->limb_right};
        for (int i = 0; i < 2; i++) {
            const float *p = limbs[i]->pos;
            const float d = std::sqrt((p[0] - hips[i][0]) * (p[0] - hips[i][0]) +
                                      (p[1] - hips[i][1]) * (p[1] - hips[i][1]) +
                                      (p[2] - hips[i][2]) * (p[2] - hips[i][2]));
            ASSERT_LE(d, m.thigh + m.shin + 1e-4f);
            // Never above the plane 1 ft under the hips.
            ASSERT_LE(p[1], hips[0][1] - 1 + 1e-4f);
            lowest = std::fmin(lowest, p[1]);
            ASSERT_TRUE(finite3f(limbs[i]->vel));
        }
    }
    EXPECT_EQ(b->foot_down, 0);
    // The rest pose hips are 3.9 ft up: the feet hang at full reach.
    EXPECT_GT(lowest, 0.25f - 1e-5f);
}

TEST_F(DabTest, LineReferenceFallsBackToTheNextGate)
{
    Bike *b = standing(0);
    float out[3];
    // No timing at all: no reference, the frame's own position.
    EXPECT_EQ(bike_find_line_reference(b, out, 0), 0);
    const dReal *f = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    EXPECT_FLOAT_EQ(out[0], (float)f[0]);

    // First lap 0, 1; then laps of 2, 1 + no segment, 0.
    set_laps({{10, 0}, {20, 0}, {30, 0}}, {0, 1}, {2, 1 + TRACK_NO_SEGMENT, 0});
    struct Case {
        int gates;
        float x;
    };
    const Case cases[] = {{0, 10}, {1, 20}, {2, 30}, {3, 20}, {4, 10}, {5, 30}, {10, 10}};
    for (const Case &c : cases) {
        b->gates_passed = c.gates;
        ASSERT_EQ(bike_find_line_reference(b, out, 0), 1);
        EXPECT_FLOAT_EQ(out[0], c.x) << c.gates;
        EXPECT_FLOAT_EQ(out[1], 1);
    }
    // A lap list that names a missing checkpoint gives no reference.
    g_lap_gates[0] = 7;
    b->gates_passed = 0;
    EXPECT_EQ(bike_find_line_reference(b, out, 0), 0);
}

TEST_F(DabTest, LineReferenceLooksFourSamplesAheadOnTheFastestLine)
{
    Bike *b = standing(0);  // frame at about (100, 2, 103.6)
    set_laps({{500, 0}, {600, 0}}, {0, 1}, {0, 1});
    // Segment 1 (after one gate): a slow line and a fast line along z.
    Line slow, fast, next;
    for (int i = 0; i < 10; i++) {
        slow.add(50, 90 + 2.0f * i);
        fast.add(100, 90 + 2.0f * i);
    }
    for (int i = 0; i < 3; i++)
        next.add(200, 10.0f * i);
    put_line(1, 3, slow, 900);
    put_line(1, 7, fast, 800);
    put_line(2, 0, next, 500);
    b->gates_passed = 1;
    float out[3];
    ASSERT_EQ(bike_find_line_reference(b, out, 0), 1);
    // Nearest sample 7 (z = 104), four on would be past the end of the line:
    // the next segment's sample 7 + 4 - 10 = 1.
    EXPECT_FLOAT_EQ(out[0], 200);
    EXPECT_FLOAT_EQ(out[2], 10);

    // Nearer the start of the line: four samples on along it.
    bike_translate(b, 0, 0, -10);
    ASSERT_EQ(bike_find_line_reference(b, out, 0), 1);
    EXPECT_FLOAT_EQ(out[0], 100);
    EXPECT_FLOAT_EQ(out[2], 90 + 2.0f * (2 + 4));

    // Standing at the line's last sample: the next segment's line, whose
    // nearest sample is its last too: then the next gate.
    bike_translate(b, 100, 0, 30);
    ASSERT_EQ(bike_find_line_reference(b, out, 0), 1);
    EXPECT_FLOAT_EQ(out[0], 600);

    // A line of one sample is no line: the gate.
    Line single;
    single.add(100, 100);
    track_free_timing();
    set_laps({{500, 0}, {600, 0}}, {0, 1}, {0, 1});
    put_line(1, 0, single, 100);
    ASSERT_EQ(bike_find_line_reference(b, out, 0), 1);
    EXPECT_FLOAT_EQ(out[0], 600);
}

TEST_F(DabTest, AutoPilotFollowsItsOwnRoute)
{
    Bike *b = standing(0);
    set_laps({{500, 0}, {600, 0}}, {0, 1}, {0, 1});
    b->personality = 2;
    const float samples[3][5] = {{1, 2, 3, 0, 0}, {4, 5, 6, 0, 0}, {7, 8, 9, 0, 0}};
    for (const auto &s : samples)
        ASSERT_TRUE(array_append(&b->route, s));
    float out[3];
    for (int target : {-3, 0, 2}) {
        b->route_target = target;
        ASSERT_EQ(bike_find_line_reference(b, out, 0), 1);
        EXPECT_FLOAT_EQ(out[0], samples[target < 0 ? 0 : target][0]);
    }
    b->route_target = 3;  // past the route: the next gate
    ASSERT_EQ(bike_find_line_reference(b, out, 0), 1);
    EXPECT_FLOAT_EQ(out[0], 500);
}

TEST_F(DabTest, StoppedBikeIsHeldOnItsBrakesWhileTheDriveIsOpen)
{
    struct Case {
        float throttle, clutch, speed;
        int flag;
        float bump_timer;
        float dab;  // expected
        bool held;
    };
    const Case cases[] = {
        {0, 1, 0, 1, 0, 1, true},
        {1, 0, 0, 1, 0, 1, true},
        {1, 1, 0, 1, 0, 1, false},        // driving off: dab, no brakes
        {1, 1, 6, 1, 0, 0, false},        // riding on upright
        {0, 1, 6, 1, 0, 0.8f, false},     // rolling: the foot, not the brakes
        {0, 1, 30, 1, 0, 0, false},
        {0, 1, 31, 1, 0, 0, false},
        {0, 1, 0, 0, 0, 0, false},        // aid off
        {0, 1, 40, 1, -600, 1 - 40.0f / 75, false},  // just caused a bump: dabs up to 75
        {0, 1, 40, 1, -500, 0, false},
    };
    for (const Case &c : cases) {
        Bike *b = standing(0);
        b->front_wheel.depth = b->rear_wheel.depth = 0.05f;
        const float v[3] = {0, 0, -c.speed};
        set_velocity(b, v);
        b->throttle = c.throttle;
        b->clutch = c.clutch;
        b->bump_timer = c.bump_timer;
        bike_set_dab_when_stopped(b, c.flag);
        bike_step_stopped_dab(b);
        SCOPED_TRACE(testing::Message() << c.throttle << " " << c.clutch << " " << c.speed);
        EXPECT_NEAR(b->dab, c.dab, 1e-6f);
        EXPECT_EQ(b->front_brake, c.held ? 1 : 0);
        EXPECT_EQ(b->rear_brake, c.held ? 1 : 0);
        bikes_[--count_] = bike_free(b);
    }
    // A wheel off the ground: no brake hold.
    Bike *b = standing(0);
    b->front_wheel.depth = 0.05f;
    b->rear_wheel.depth = 0;
    bike_set_dab_when_stopped(b, 1);
    bike_step_stopped_dab(b);
    EXPECT_EQ(b->dab, 1);
    EXPECT_EQ(b->rear_brake, 0);
    // Crashed: nothing but no dab.
    b->dab = 1;
    b->crash_timer = 5;
    b->rear_wheel.depth = 0.05f;
    bike_step_stopped_dab(b);
    EXPECT_EQ(b->dab, 0);
    EXPECT_EQ(b->rear_brake, 0);
}

TEST_F(DabTest, FootGoesDownAboveSlowSpeedOnlyAtAGoodLean)
{
    struct Case {
        float speed, lean;
        bool down;
    };
    const Case cases[] = {{20, 0.5f, false}, {20, 0.6f, true}, {10, 0.0f, true},
                          {29, 0.7f, true},  {31, 0.7f, false}};
    for (const Case &c : cases) {
        Bike *b = standing(c.lean);
        b->front_wheel.depth = b->rear_wheel.depth = 0.05f;
        const float v[3] = {0, 0, -c.speed};
        set_velocity(b, v);
        b->dab = 1;
        bike_step_dab(b);
        EXPECT_FLOAT_EQ(b->foot_down, c.down ? 8 * kDt : 0) << c.speed << " " << c.lean;
        bikes_[--count_] = bike_free(b);
    }
}

TEST_F(DabTest, RightingPushesTowardUprightAndFadesNearIt)
{
    // Roll torque about the frame's own z axis from one dab step at rest.
    auto roll_torque = [&](float lean, float steer, float bump_timer, int flag) {
        Bike *b = standing(lean);
        b->front_wheel.depth = b->rear_wheel.depth = 0.05f;
        b->dab = 1;
        b->steer = steer;
        b->bump_timer = bump_timer;
        bike_set_dab_when_stopped(b, flag);
        dBodyID frame = b->bodies[BIKE_BODY_FRAME];
        dBodySetForce(frame, 0, 0, 0);
        dBodySetTorque(frame, 0, 0, 0);
        bike_step_dab(b);
        const dReal *t = dBodyGetTorque(frame);
        const float *z = frame_axis(b, 2);
        const float roll = (float)(t[0] * z[0] + t[1] * z[1] + t[2] * z[2]);
        bikes_[--count_] = bike_free(b);
        return roll;
    };
    // A lean of 0.3 rad (past the 0.25 the rider allows at rest): the full
    // 400 lbf at 4 ft against the lean, plus the small lift.
    const float full = roll_torque(0.3f, 0, 0, 0);
    EXPECT_NEAR(full, -1600 - 0.5f * 400 * std::sin(0.3f), 1);
    EXPECT_NEAR(roll_torque(-0.3f, 0, 0, 0), -full, 1);
    // Near upright it fades: below pi/32 with the lean, and with it the
    // share the rider allows at rest (4 x the lean), so with the square.
    const float a = roll_torque(kPi / 64, 0, 0, 0), b = roll_torque(kPi / 128, 0, 0, 0);
    EXPECT_LT(a, 0);
    EXPECT_NEAR(a / b, 4, 0.05f);
    EXPECT_NEAR(roll_torque(0, 0, 0, 0), 0, 1e-6f);
    // Steering against the lean asks for the full force at once.
    EXPECT_NEAR(roll_torque(0.1f, 1, 0, 0) / roll_torque(0.1f, 0, 0, 0), 1 / 0.4f, 0.01f);
}

TEST_F(DabTest, StoppedLeaningBikePivotsTowardTheLineWithOneMotor)
{
    struct Case {
        float gate_x, gate_z;  // relative to the frame
        float bump_timer;
        bool lifted;           // line behind or to the side: lift, no righting
        float force_share;     // of 320 x total mass
        float velocity;
    };
    const Case cases[] = {
        {30, 0, 0, true, 1, -kPi / 2},        // to the right
        {-30, 0, 0, true, 1, kPi / 2},        // to the left
        {0, 30, 0, true, 1, -kPi / 2},        // behind
        {2, -40, 0, false, 2 / 10.0f, -kPi / 2},  // nearly ahead: a gentle turn
        {30, 0, -5, true, 1, -kPi},           // just caused a bump: twice as fast
    };
    for (const Case &c : cases) {
        Bike *b = standing(0.5f);
        b->front_wheel.depth = b->rear_wheel.depth = 0.05f;
        const dReal *f = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        set_laps({{(float)f[0] + c.gate_x, (float)f[2] + c.gate_z}}, {0}, {0});
        b->gates_passed = 1;
        b->dab = 1;
        b->bump_timer = c.bump_timer;
        bike_set_dab_when_stopped(b, 1);
        dBodyID frame = b->bodies[BIKE_BODY_FRAME];
        for (dBodyID body : b->bodies)
            dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(frame, 0, 0, 0);
        bike_step_dab(b);
        SCOPED_TRACE(testing::Message() << c.gate_x << " " << c.gate_z);
        int motors = 0;
        for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
            dJointID j = dBodyGetJoint(frame, i);
            if (dJointGetType(j) != dJointTypeAMotor)
                continue;
            motors++;
            EXPECT_NEAR(dJointGetAMotorParam(j, dParamFMax), 320 * b->total_mass * c.force_share,
                        1e-2f);
            EXPECT_NEAR(dJointGetAMotorParam(j, dParamVel), c.velocity, 1e-5f);
        }
        EXPECT_EQ(motors, 1);
        const float lift = 32 * b->total_mass;
        EXPECT_NEAR(dBodyGetForce(b->bodies[BIKE_BODY_FRONT_WHEEL])[1], c.lifted ? lift : 0, 1e-3f);
        EXPECT_NEAR(dBodyGetForce(b->bodies[BIKE_BODY_REAR_WHEEL])[1], c.lifted ? lift : 0, 1e-3f);
        // Righting only when the pivot leaves the tick to it.
        EXPECT_EQ(dBodyGetForce(frame)[1] != 0, !c.lifted);
        empty_contacts();
        bikes_[--count_] = bike_free(b);
    }
}

TEST_F(DabTest, RiderStoppingAfterTheLeaderFinishedHasFinished)
{
    // Two-gate laps, a race of 2 laps: the last gate is position 3.
    set_laps({{500, 0}, {600, 0}}, {0, 1}, {0, 1});
    g_race_final_lap = 2;
    Bike *leader = make("ve250f(2009)");
    uint32_t ticks[4] = {100, 200, 300, 400};
    for (uint32_t t : ticks)
        ASSERT_TRUE(array_append(&leader->gate_ticks, &t));
    leader->gates_passed = 4;
    g_race_bikes[7] = leader;
    g_race_order[0] = {7, 4, 400};
    g_race_order_count = 1;

    for (uint32_t lap_line_tick : {399u, 450u}) {
        Bike *b = standing(0.5f);
        b->front_wheel.depth = b->rear_wheel.depth = 0.05f;
        uint32_t own[3] = {150, lap_line_tick - 100, lap_line_tick};
        for (uint32_t t : own)
            ASSERT_TRUE(array_append(&b->gate_ticks, &t));
        // Three gates: the lap line last crossed is position 1.
        b->gates_passed = 3;
        b->gate_ticks.count = 2;
        ((uint32_t *)b->gate_ticks.items)[1] = lap_line_tick;
        b->dab = 1;
        bike_set_dab_when_stopped(b, 1);
        bike_step_dab(b);
        const bool finishes = lap_line_tick >= 400;
        EXPECT_EQ(b->finished, finishes ? 1 : 0) << lap_line_tick;
        // A finished rider does not pivot: no motor.
        int motors = 0;
        for (int i = 0; i < dBodyGetNumJoints(b->bodies[BIKE_BODY_FRAME]); i++)
            motors += dJointGetType(dBodyGetJoint(b->bodies[BIKE_BODY_FRAME], i)) ==
                      dJointTypeAMotor;
        EXPECT_EQ(motors, finishes ? 0 : 1);
        empty_contacts();
        bikes_[--count_] = bike_free(b);
    }
}

TEST_F(DabTest, StoppedBikeStaysUpAndTurnsTowardTheLine)
{
    // Gate 1 lies 40 ft to the right of a bike that has stopped leaning to
    // its left. Leaning little it just stands on its foot; leaning past
    // pi/8 it pivots toward the gate (lifted, so it leans further while it
    // turns) and is righted once it faces it.
    struct Case {
        float lean;
        float worst;  // most lean (rad) on the way
        bool turns;
    };
    const Case cases[] = {{0.1f, 0.2f, false}, {0.5f, 1.3f, true}};
    for (const Case &c : cases) {
        Bike *b = standing(c.lean);
        const dReal *f = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        const float gate[2] = {(float)f[0] + 40, (float)f[2]};
        set_laps({{(float)f[0], (float)f[2] - 100}, {gate[0], gate[1]}}, {0, 1}, {0, 1});
        b->gates_passed = 1;
        bike_set_dab_when_stopped(b, 1);
        auto toward_gate = [&]() {
            const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
            return angle_between(heading(b),
                                 std::atan2(gate[0] - (float)p[0], gate[1] - (float)p[2]));
        };
        const float start = toward_gate();
        EXPECT_NEAR(start, kPi / 2, 0.01f);
        float worst_lean = 0;
        for (int t = 0; t < 10 * 128; t++) {
            tick({b});
            ASSERT_TRUE(all_finite(b));
            ASSERT_EQ(b->crash_timer, 0);
            worst_lean =
                std::fmax(worst_lean, std::fabs(body_lean_angle(b->bodies[BIKE_BODY_FRAME])));
        }
        SCOPED_TRACE(testing::Message() << "lean " << c.lean);
        // A bike lying on its side here leans about 1.36 rad: it never did.
        EXPECT_LT(worst_lean, c.worst);
        EXPECT_LT(std::fabs(body_lean_angle(b->bodies[BIKE_BODY_FRAME])), 0.1f);
        if (c.turns) {
            EXPECT_LT(toward_gate(), 0.25f * start);
        } else {
            EXPECT_NEAR(toward_gate(), start, 0.05f);
        }
        EXPECT_GT(b->foot_down, 0.9f);
        EXPECT_LT(speed(b->bodies[BIKE_BODY_FRAME]), 1);
        bikes_[--count_] = bike_free(b);
    }
}
