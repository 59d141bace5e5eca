// Contacts with the ground: wheels, spheres and body shapes against the
// height field, their joints, friction, stiffness and rolling resistance.
#include <cmath>

#include "bike_step_fixture.h"

namespace {


// A lone wheel body (a bike's front wheel geometry) kept upright.
struct LoneWheel {
    // Value-initialised, so axle[1], axle[2], the depth and the joint feedback start at zero; the
    // constructor sets just the fields that the tests need to differ.
    BikeWheel wheel{};
    // The struct has no destructor: each test destroys the body itself with dBodyDestroy. The
    // inertia is that of a sphere of radius 0.8, near enough for a wheel that put() keeps upright.
    explicit LoneWheel(double mass)
    {
        wheel.body = dBodyCreate(g_physics_world);
        dMass m;
        dMassSetSphereTotal(&m, mass, 0.8);
        dBodySetMass(wheel.body, &m);
        wheel.axle[0] = 1;
        wheel.rim_radius = 0.8333f;
        wheel.tube_radius = 0.3333f;
    }
    // Besides the pose and the velocities this clears the force accumulator. Adding a wheel
    // contact puts rolling resistance straight onto the body, so without the reset a second call
    // without a world step between would add to the first.
    void put(double x, double y, double z, double vx = 0, double vz = 0)
    {
        dBodySetPosition(wheel.body, x, y, z);
        dMatrix3 identity;
        dRSetIdentity(identity);
        dBodySetRotation(wheel.body, identity);
        dBodySetLinearVel(wheel.body, vx, 0, vz);
        dBodySetAngularVel(wheel.body, 0, 0, 0);
        dBodySetForce(wheel.body, 0, 0, 0);
    }
    // The centre height at which the upright wheel just touches flat ground at y = 0: 0.8333 +
    // 0.3333 = 1.1666 ft. Placing it at reach() - 0.1 presses it in by 0.1.
    double reach() const { return wheel.rim_radius + wheel.tube_radius; }
};

bool finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

TEST(CollideSurface, WheelStiffnessAndSoftContactConstants)
{
    const float r = 0.3333f;
    struct Case {
        float depth;
        float kp, kd;
    };
    // The expected values follow the cube of s = depth / r, with s capped at 1: kp = 1000 + 24000
    // s^3 and kd = 200 + 2300 s^3. At half the tube s^3 is 1/8, which gives 1000 + 3000 = 4000 and
    // 200 + 287.5 = 487.5.
    const Case cases[] = {
        {r, 25000, 2500},
        {r / 2, 4000, 487.5f},
        {2 * r, 25000, 2500},
        {0, 1000, 200},
    };
    for (const Case &c : cases) {
        float kp, kd;
        collide_wheel_stiffness(c.depth, r, &kp, &kd);
        EXPECT_NEAR(kp, c.kp, 1e-2) << c.depth;
        EXPECT_NEAR(kd, c.kd, 1e-3) << c.depth;
    }
    float erp, cfm;
    // With a step h of 1/128 s, h * kp is 25000 / 128 = 195.3125. Then erp = h * kp / (h * kp +
    // kd) and cfm = 1 / (h * kp + kd), where the sum is 2695.3125.
    physics_soft_erp_cfm(25000, 2500, &erp, &cfm);
    EXPECT_FLOAT_EQ(erp, (float)(195.3125 / 2695.3125));
    EXPECT_FLOAT_EQ(cfm, (float)(1 / 2695.3125));
    // Without spring and damper that sum is zero; both results must come out as 0 instead of NaN
    // or infinity.
    physics_soft_erp_cfm(0, 0, &erp, &cfm);
    EXPECT_EQ(erp, 0);
    EXPECT_EQ(cfm, 0);
}

TEST_F(RideTest, TileCurvesGiveFrictionAndRollingResistance)
{
    make_flat(6, 4);
    set_tile(1, {0.7f}, {1.0f}, 2, 6, 10);
    // Two rolling-resistance points: (2, 6) at 10 ft/s and (4, 12) at 20.
    Terrain *t = ground_.get();
    t->roll_resist[2][0][0] = 2;
    t->roll_resist[2][0][1] = 6;
    t->roll_resist[2][1][0] = 4;
    t->roll_resist[2][1][1] = 12;
    t->roll_resist_speeds[2][0] = 10;
    t->roll_resist_speeds[2][1] = 20;
    for (float v : {0.0f, 0.5f, 3.0f, 50.0f})
        EXPECT_FLOAT_EQ(collide_tile_friction(t, 1, v), 0.7f) << v;
    struct Case {
        float speed, mu;
    };
    // Between the points at 5 and 30 ft/s friction runs linearly in the square of the speed. The
    // last case has a squared speed of 462.5, halfway from 25 to 900, so it expects the middle of
    // 1.2 and 0.9, which is 1.05. Outside the two speeds the end values hold.
    const Case grass[] = {{0, 1.2f},  {4.9f, 1.2f}, {5, 1.2f},
                          {30, 0.9f}, {100, 0.9f},  {(float)std::sqrt((25.0 + 900.0) / 2), 1.05f}};
    for (const Case &c : grass)
        EXPECT_NEAR(collide_tile_friction(t, 0, c.speed), c.mu, 1e-5) << c.speed;

    // The last argument blends the pair of resistances: 0 gives the first, 1 the second, and 0.5
    // on this tile gives 8, midway between 4 and 12.
    EXPECT_FLOAT_EQ(collide_tile_rolling_resistance(t, 0, 3, 0.5f), 8);
    EXPECT_FLOAT_EQ(collide_tile_rolling_resistance(t, 0, 40, 1), 12);
    EXPECT_FLOAT_EQ(collide_tile_rolling_resistance(t, 2, 5, 0), 2);
    // Unlike friction, resistance is interpolated in the speed itself: 15 is the middle of 10 and
    // 20, which gives the pair (3, 9), and half way between those is 6.
    EXPECT_FLOAT_EQ(collide_tile_rolling_resistance(t, 2, 15, 0.5f), 6);  // (3, 9) halfway
    EXPECT_FLOAT_EQ(collide_tile_rolling_resistance(t, 2, 25, 1), 12);

    // Tiles are 2 cells wide; positions off the map take the border tiles.
    t->tile_map[3 * 64 + 5] = 2;
    // A tile is 8 ft wide and the map holds 64 to a row, x being the column: x = 41 falls in
    // column 5 and z = 31 in row 3, the entry just set.
    EXPECT_EQ(collide_tile_at(t, 5 * 8 + 1, 3 * 8 + 7), 2);
    EXPECT_EQ(collide_tile_at(t, -100, 1e9f), 0);
    // Converting NaN to an integer is undefined in C++, so the lookup has to settle on a valid
    // index before it reads the map.
    EXPECT_EQ(collide_tile_at(t, NAN, NAN), 0);
}

TEST_F(RideTest, WheelCarriesItsLoadOnTheSoftContact)
{
    make_flat(6, 4);
    // At rest the soft contact pushes with kp(depth) * depth: a load that
    // presses the tyre in by half its tube, and one by all of it.
    struct Case {
        double mass;
        double depth;
    };
    // Each mass is the wanted load divided by the gravity of 32 ft/s^2. Half the tube gives 4000 *
    // 0.16665 = 666.6 lbf, a mass of about 20.8; the full tube gives 8332.5 lbf, about 260.4. The
    // stiffness values are those checked in WheelStiffnessAndSoftContactConstants.
    const Case cases[] = {{4000 * (0.3333 / 2) / 32, 0.3333 / 2}, {25000 * 0.3333 / 32, 0.3333}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mass);
        LoneWheel w(c.mass);
        w.put(100, w.reach(), 100);
        // Three seconds at 128 steps per second, time for the height to settle to within the 1%
        // checked below.
        for (int i = 0; i < 3 * 128; i++) {
            collide_wheel_add_contact(g_terrain, &w.wheel, 1);
            physics_world_step();
            // Keeps the height the step produced and drops everything else, velocity included.
            // Each step so starts from rest, and the wheel sinks to its balance without building
            // up speed or rolling away.
            w.put(100, dBodyGetPosition(w.wheel.body)[1], 100);
        }
        // The depth stored in the loop belongs to the height before its last step, so the contact
        // is made once more at the final height. The step below then fills the feedback from this
        // contact.
        collide_wheel_add_contact(g_terrain, &w.wheel, 1);
        EXPECT_NEAR(w.wheel.depth, c.depth, c.depth * 0.01);
        EXPECT_NEAR(w.wheel.contact_normal[1], 1, 1e-6);
        // The contact point is the lowest point of the tyre, not a point on the ground, so it lies
        // the full depth below y = 0.
        EXPECT_NEAR(w.wheel.contact_point[1], -w.wheel.depth, 1e-5);
        physics_world_step();
        EXPECT_NEAR(w.wheel.feedback.f1[1], c.mass * 32, c.mass * 32 * 0.01);
        dBodyDestroy(w.wheel.body);
    }
}

TEST_F(RideTest, AirborneWheelHasNoContactAndKeepsItsFeedback)
{
    make_flat(6, 4);
    LoneWheel w(1);
    w.put(100, w.reach() - 0.1, 100);
    ASSERT_EQ(collide_wheel_add_contact(g_terrain, &w.wheel, 1), 1);
    EXPECT_EQ(dBodyGetNumJoints(w.wheel.body), 1);
    physics_world_step();
    const dJointFeedback last = w.wheel.feedback;
    EXPECT_GT(last.f1[1], 0);

    w.put(100, w.reach() + 1, 100);
    EXPECT_EQ(collide_wheel_add_contact(g_terrain, &w.wheel, 1), 0);
    EXPECT_EQ(w.wheel.depth, 0);
    EXPECT_EQ(dBodyGetNumJoints(w.wheel.body), 0);
    physics_world_step();
    // The solver writes feedback through the contact joint. With no joint on the wheel nothing may
    // touch the struct, so the comparison is byte for byte and the last load stays readable while
    // airborne.
    EXPECT_EQ(std::memcmp(&last, &w.wheel.feedback, sizeof last), 0);
    dBodyDestroy(w.wheel.body);
}

TEST_F(RideTest, RollingResistanceFadesOutBelowOneFootPerSecond)
{
    make_flat(6, 4);
    LoneWheel w(1);
    for (double speed : {0.5, 2.0}) {
        SCOPED_TRACE(speed);
        w.put(100, w.reach() - 0.1, 100, 0, -speed);
        ASSERT_EQ(collide_wheel_add_contact(g_terrain, &w.wheel, 1), 1);
        // A depth of 0.1 is 0.3 of the tube, which on this tile gives about 4 + 8 * 0.3 = 6.4 lbf.
        // At 0.5 ft/s half of that is expected, 3.2; at 2 ft/s all of it.
        const float k = collide_tile_rolling_resistance(g_terrain, 0, (float)speed,
                                                        w.wheel.depth / w.wheel.tube_radius);
        // The world has not been stepped, so the accumulator holds what was added directly and
        // none of the contact's normal force; that is why f[1] is zero. The wheel moves towards
        // -z, so the resistance is positive in z.
        const dReal *f = dBodyGetForce(w.wheel.body);
        EXPECT_NEAR(f[2], k * std::fmin(speed, 1.0), 1e-4);
        EXPECT_NEAR(f[0], 0, 1e-6);
        EXPECT_NEAR(f[1], 0, 1e-6);
        // No world step runs in this loop, so the contact joint has to be removed by hand before
        // the next speed.
        dJointGroupEmpty(g_contact_group);
    }
    dBodyDestroy(w.wheel.body);
}

TEST_F(RideTest, ContactsFromNonFiniteOrFarOffPositionsTouchNothing)
{
    make_flat(6, 4);
    LoneWheel w(1);
    GeomContact c;
    // Besides the non-finite values, 1e30 is finite but far too large for a cell index, so the
    // range has to be checked before any conversion to an integer. The world is not stepped here,
    // which keeps these positions out of the solver.
    for (double x : {(double)NAN, (double)INFINITY, -1e30, 1e30}) {
        SCOPED_TRACE(x);
        w.put(x, 0.5, 100);
        EXPECT_EQ(collide_wheel_terrain_precise(g_terrain, &w.wheel, &c), 0);
        EXPECT_EQ(collide_wheel_terrain(g_terrain, &w.wheel, &c), 0);
        EXPECT_EQ(collide_wheel_add_contact(g_terrain, &w.wheel, 1), 0);
        const float centre[3] = {(float)x, 0.2f, 100};
        EXPECT_EQ(collide_sphere_terrain(g_terrain, centre, 0.5f, &c), 0);
    }
    // A huge sphere costs a bounded search.
    const float centre[3] = {100, 0.2f, 100};
    EXPECT_EQ(collide_sphere_terrain(g_terrain, centre, 1e20f, &c), 1);
    // Beyond the field the border heights continue.
    w.put(2000, w.reach() - 0.1, -3000);
    ASSERT_EQ(collide_wheel_terrain_precise(g_terrain, &w.wheel, &c), 1);
    EXPECT_NEAR(c.depth, 0.1, 1e-4);
    dBodyDestroy(w.wheel.body);
}

TEST_F(RideTest, GroundNormalsPointUpOrSideways)
{
    make_flat(6, 4);
    LoneWheel w(1);
    GeomContact c;
    // Lying flat just under the ground, the axle exactly along the normal:
    // the ground above the wheel's plane would push it down; the normal
    // becomes straight up.
    dBodySetPosition(w.wheel.body, 99.5, -0.1, 100.5);
    // Written out as numbers because a rotation built from an angle would leave a tiny cosine, and
    // the axle would then not be exactly parallel to the normal.
    dMatrix3 flat = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};  // x -> y exactly
    dBodySetRotation(w.wheel.body, flat);
    ASSERT_EQ(collide_wheel_terrain_precise(g_terrain, &w.wheel, &c), 1);
    EXPECT_NEAR(c.normal[0], 0, 1e-6);
    EXPECT_NEAR(c.normal[1], 1, 1e-6);
    EXPECT_NEAR(c.normal[2], 0, 1e-6);
    // The rim circle lies 0.1 below the ground, so the depth is the tube radius less that
    // distance, 0.2333. Turning the normal upwards does not change the depth.
    EXPECT_NEAR(c.depth, w.wheel.tube_radius - 0.1, 1e-5);

    // A wheel without an axle direction gets the face normal.
    w.put(100, 0.5, 100);
    w.wheel.axle[0] = 0;
    ASSERT_EQ(collide_wheel_terrain_precise(g_terrain, &w.wheel, &c), 1);
    EXPECT_TRUE(finite3(c.normal) && finite3(c.point) && std::isfinite(c.depth));
    EXPECT_NEAR(c.normal[1], 1, 1e-6);
    dBodyDestroy(w.wheel.body);
}

TEST_F(RideTest, FastAndPreciseWheelTestsAgreeOnTheTestTrack)
{
    if (!load_test_track())
        GTEST_SKIP() << "the generated test track is missing";
    LoneWheel w(1);
    const float spots[][2] = {{40, 40}, {128 * 2, 100 * 2}, {300, 120}, {420.5f, 333.3f}};
    for (const auto &s : spots) {
        SCOPED_TRACE(s[0]);
        const float ground = terrain_height_at(g_terrain, s[0], s[1]);
        w.put(s[0], ground + w.reach() - 0.05, s[1]);
        GeomContact fast, precise;
        ASSERT_EQ(collide_wheel_terrain(g_terrain, &w.wheel, &fast), 1);
        ASSERT_EQ(collide_wheel_terrain_precise(g_terrain, &w.wheel, &precise), 1);
        EXPECT_GT(precise.depth, 0.04);  // 0.05 straight down, more across a slope
        EXPECT_LT(precise.depth, 0.1);
        // The fast test may miss a nearer part of the ground, so it can report less depth than the
        // precise one but not more, apart from rounding.
        EXPECT_LE(fast.depth, precise.depth + 1e-6);
        float n[3];
        terrain_normal_at(g_terrain, s[0], s[1], n);
        // The terrain normal is scaled to unit length here before it is compared with the contact
        // normal.
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(precise.normal[1], n[1] / l, 0.02);
    }
    dBodyDestroy(w.wheel.body);
}

TEST_F(RideTest, ShapeSpheresGoToTheWorldWithAJointEach)
{
    make_flat(6, 4);
    ASSERT_TRUE(test_write_file(
        home_ + "collide_three.shp",
        "3\n0 0 -1 0.5 0.7 2500 250\n0 0 1 0.5 0.7 2500 250\n0 3 0 0.5 0.7 2500 250\n"));
    CollisionShape *copy = shape_load_copy("@collide_three.shp");
    ASSERT_NE(copy, nullptr);
    dBodyID body = dBodyCreate(g_physics_world);
    const float position[3] = {100, 0.4f, 100};
    // A quarter turn about x: the spheres at z -1, +1 go to y +1, -1.
    const float rotation[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    // The rotation is stored by rows, so y' = -z and z' = y, plus the position. Sphere 1 lands at
    // y = -0.6 and sphere 2 at (y, z) = (0.4, 103); both reach below the ground with their radius
    // of 0.5.
    EXPECT_NE(collide_shape_terrain(copy, body, position, rotation, g_terrain), 0);
    EXPECT_EQ(dBodyGetNumJoints(body), 2);  // the sphere lifted to y = 1.4 does not touch
    EXPECT_FLOAT_EQ(copy->spheres[0].y, 1.4f);
    EXPECT_FLOAT_EQ(copy->spheres[1].y, -0.6f);
    EXPECT_FLOAT_EQ(copy->spheres[2].z, 103);
    EXPECT_EQ(copy->source->spheres[1].z, 1);  // the cached shape keeps body space

    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    dJointGroupEmpty(g_contact_group);
    // The result must come from the body-space source, not from the spheres as the last call left
    // them. Now spheres 0 and 1 sit at y = 0.4 and touch, while sphere 2 is at 3.4, so the count
    // is two again.
    EXPECT_NE(collide_shape_terrain(copy, body, position, identity, g_terrain), 0);
    EXPECT_EQ(dBodyGetNumJoints(body), 2);
    // No body: the test alone.
    dJointGroupEmpty(g_contact_group);
    EXPECT_NE(collide_shape_terrain(copy, nullptr, position, identity, g_terrain), 0);
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
    // The cached shape itself is tested without being moved.
    const CollisionShape *cached = shape_load_cached("@collide_three.shp");
    EXPECT_NE(collide_shape_terrain(const_cast<CollisionShape *>(cached), nullptr, position,
                                    rotation, g_terrain),
              0);
    EXPECT_EQ(cached->spheres[1].z, 1);
    const float high[3] = {100, 10, 100};
    EXPECT_EQ(collide_shape_terrain(copy, body, high, identity, g_terrain), 0);
    EXPECT_EQ(collide_shape_terrain(nullptr, body, high, identity, g_terrain), 0);
    // The caller owns a shape from shape_load_copy and releases it with free(); the cached shape
    // is not freed here.
    free(copy);
    dBodyDestroy(body);
}

TEST_F(RideTest, ATallShapeTouchesWithItsLowestSphereAndHighShapesStillMove)
{
    // Spheres 6 ft apart one above the other: the shape's bound (3.5 ft)
    // reaches far beyond the upper sphere.
    make_flat(6, 4);
    ASSERT_TRUE(test_write_file(home_ + "collide_tall.shp",
                                "2\n0 -3 0 0.5 0.7 2500 250\n0 3 0 0.5 0.7 2500 250\n"));
    CollisionShape *copy = shape_load_copy("@collide_tall.shp");
    ASSERT_NE(copy, nullptr);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        float y;  // of the shape's origin
        int touched;
    };
    // The lower sphere's underside is at y - 3 - 0.5, so contact ends at y = 3.5: at 3.49 it is
    // 0.01 below the ground, at 3.51 it is 0.01 above. At y = 50 even the whole shape's bound is
    // clear, yet the spheres must still be moved.
    const Case cases[] = {{3.4f, 1}, {3.49f, 1}, {3.51f, 0}, {3.6f, 0}, {50, 0}};
    for (const Case &c : cases) {
        const float position[3] = {100, c.y, 100};
        EXPECT_EQ(collide_shape_terrain(copy, nullptr, position, identity, g_terrain), c.touched)
            << c.y;
        // Touching or not, the copy's spheres follow the pose.
        EXPECT_FLOAT_EQ(copy->spheres[0].y, c.y - 3);
        EXPECT_FLOAT_EQ(copy->spheres[1].y, c.y + 3);
    }
    free(copy);
}

TEST_F(RideTest, SphereContactsWithAndWithoutABody)
{
    make_flat(6, 4);
    dBodyID body = dBodyCreate(g_physics_world);
    const float low[3] = {100, 0.3f, 100}, high[3] = {100, 3, 100};
    const float along[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    EXPECT_EQ(collide_sphere_add_contact(g_terrain, high, 0.5f, 1, body), 0);
    // Without a body the contact is still reported, but no joint is made.
    EXPECT_EQ(collide_sphere_add_contact(g_terrain, low, 0.5f, 1, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
    EXPECT_EQ(collide_sphere_add_contact(g_terrain, low, 0.5f, 1, body), 1);
    EXPECT_EQ(collide_sphere_add_contact_at(g_terrain, low, 0.5f, 1, 0.2f, along, body), 1);
    // This direction is parallel to the ground's normal and so has no part along the surface; a
    // contact must be made all the same.
    EXPECT_EQ(collide_sphere_add_contact_at(g_terrain, low, 0.5f, 1, 0.2f, up, body), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 3);
    EXPECT_EQ(collide_sphere_add_contact_at(g_terrain, high, 0.5f, 1, 0.2f, along, body), 0);
    dBodyDestroy(body);
    EXPECT_EQ(bike_noop(), 0);
}

TEST_F(RideTest, ArcadeGripFallsWithLean)
{
    Bike *b = make("ve250f(2009)");
    struct Case {
        double lean;  // rad, positive to the left
        int arcade;
        float scale;
    };
    // The scale falls linearly by 0.375 up to a lean of pi/4 and then stays: at pi/8 it is 1 -
    // 0.1875 = 0.8125, and pi/3 gives the same 0.625 as pi/4. The sign of the lean does not
    // matter, and without the arcade flag the scale is 1.
    const Case cases[] = {
        {0, 1, 1},
        {kPi / 8, 1, 0.8125f},
        {-kPi / 8, 1, 0.8125f},
        {kPi / 4, 1, 0.625f},
        {kPi / 3, 1, 0.625f},
        {kPi / 8, 0, 1},
    };
    for (const Case &c : cases) {
        // bike_rotate turns the bike from its present pose, so without the reset the leans of
        // successive cases would add up.
        bike_reset_pose(b);
        bike_rotate(b, 0, 0, 1, (float)c.lean);
        b->flags = c.arcade ? BIKE_FLAG_ARCADE : 0;
        EXPECT_NEAR(collide_friction_scale(b), c.scale, 1e-5) << c.lean << " " << c.arcade;
    }
}

TEST_F(RideTest, RiderUpsideDownAtSpeedIsThrownOff)
{
    make_flat(6, 4);
    struct Case {
        const char *name;
        double speed;
        bool upside_down;
        float bump_timer;
        bool crashes;
    };
    // A crash needs both an inverted rider and enough speed, with the limit somewhere between 4
    // and 6 ft/s. A negative bump_timer suppresses it even when both hold.
    const Case cases[] = {
        {"upside down at 6 ft/s", 6, true, 0, true},
        {"upside down at 4 ft/s", 4, true, 0, false},
        {"upright at 6 ft/s", 6, false, 0, false},
        {"after causing a bump", 6, true, -10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bike for each case, since a crash detaches the rider's mount joint and sets the
        // crash timer.
        Bike *b = make("ve250f(2009)");
        strip_shapes(b);
        give_body_shapes(b);
        b->bump_timer = c.bump_timer;
        dBodyID rider = b->bodies[BIKE_BODY_RIDER];
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, c.upside_down ? kPi : 0);
        dBodySetRotation(rider, r);
        dBodySetPosition(rider, 100, 0.5, 100);
        dBodySetLinearVel(rider, c.speed, 0, 0);
        EXPECT_NE(collide_bike_ground(b), 0);
        EXPECT_EQ(b->crash_timer, c.crashes ? BIKE_CRASH_TICKS : 0);
        // A joint with no first body is detached, which is how a thrown rider is recognised.
        EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER_MOUNT], 0) == nullptr, c.crashes);
        EXPECT_EQ(b->rider_down, 1);  // a body shape touched
        dJointGroupEmpty(g_contact_group);
    }
}

TEST_F(RideTest, BikeGroundContactsTouchWithWheelsAndShapes)
{
    make_flat(6, 4);
    Bike *b = make("ve250f(2009)");
    strip_shapes(b);
    give_body_shapes(b);
    bike_translate(b, 100, 5, 100);
    EXPECT_EQ(collide_bike_ground(b), 0);
    EXPECT_EQ(b->front_wheel.depth, 0);
    EXPECT_EQ(b->rider_down, 0);
    // The translation is relative to the pose 5 ft up, so 5 - 5.1 leaves the bike at -0.1.
    bike_translate(b, 0, -5.1f, 0);  // 0.1 ft below the rest pose
    EXPECT_NE(collide_bike_ground(b), 0);
    const BikeModel &m = b->model;
    // The wheel's centre is at front_wheel_pos[1] - 0.1 and the tyre reaches rim plus tube radius
    // below it; whatever of that lies under y = 0 is the depth.
    EXPECT_NEAR(b->front_wheel.depth,
                0.1 + m.front_rim_radius + m.front_tube_radius - m.front_wheel_pos[1], 1e-4);
    EXPECT_NEAR(b->rear_wheel.depth,
                0.1 + m.rear_rim_radius + m.rear_tube_radius - m.rear_wheel_pos[1], 1e-4);
    EXPECT_EQ(b->rider_down, 0);                           // wheels alone do not count
    EXPECT_EQ(dBodyGetNumJoints(b->front_wheel.body), 2);  // axle and ground contact
    dJointGroupEmpty(g_contact_group);
    // Placing the bike lifts it until nothing touches.
    EXPECT_GE(bike_lift_clear_of_ground(b, collide_bike_ground), 1);
    EXPECT_EQ(collide_bike_ground(b), 0);
}
