// Contacts with statues and between bikes: sphere pairs, shapes against
// shapes and tyres, the object-grid lookup, the rider's crash on an object,
// penalty forces after a first bike contact, and the bump timers.
#include "race/race.h"
#include "crash_fixture.h"

namespace {

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

ShapeSphere sphere(float x, float y, float z, float r, float kp = 10000, float kd = 500,
                   float mu = 0.5f)
{
    return ShapeSphere{x, y, z, r, mu, kp, kd};
}

// A free body of 1 slug at p with no gravity.
dBodyID free_body(float x, float y, float z)
{
    dBodyID b = dBodyCreate(g_physics_world);
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    dBodySetGravityMode(b, 0);
    return b;
}

float length3(const dReal *v) { return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

TEST_F(CrashTest, SpherePairDepthPointAndNormal)
{
    struct Case {
        float distance;
        int touches;
        float depth;
        float along;  // of the contact point from the first centre
    };
    const Case cases[] = {
        {0.8f, 1, 0.2f, 0.4f}, {0.999f, 1, 0.001f, 0.4995f}, {1.0f, 0, 0, 0}, {1.5f, 0, 0, 0}};
    dBodyID body = free_body(0, 0, 0);
    for (const Case &c : cases) {
        const ShapeSphere a = sphere(1, 2, 3, 0.5f), b = sphere(1 + c.distance, 2, 3, 0.5f);
        CollideContact rec{};
        dBodySetLinearVel(body, 0, 0, 7);
        EXPECT_EQ(collide_sphere_pair(&a, body, &b, nullptr, COLLIDE_MODE_TEST, &rec), c.touches)
            << c.distance;
        // Without bodies only the test: a touch, nothing recorded.
        EXPECT_EQ(collide_sphere_pair(&a, nullptr, &b, nullptr, COLLIDE_MODE_JOINT, nullptr),
                  c.touches);
        if (!c.touches)
            continue;
        EXPECT_NEAR(rec.depth, c.depth, 1e-6f);
        EXPECT_NEAR(rec.point[0], 1 + c.along, 1e-6f);
        EXPECT_FLOAT_EQ(rec.point[1], 2);
        EXPECT_FLOAT_EQ(rec.normal[0], 1);
        EXPECT_FLOAT_EQ(rec.normal[1], 0);
        EXPECT_FLOAT_EQ(rec.velocity[2], 7);
    }
    EXPECT_EQ(contact_joints(body), 0);

    // Coincident centres still give a usable, finite contact.
    const ShapeSphere a = sphere(0, 0, 0, 0.5f), b = sphere(0, 0, 0, 0.25f);
    CollideContact rec{};
    ASSERT_EQ(collide_sphere_pair(&a, body, &b, nullptr, COLLIDE_MODE_TEST, &rec), 1);
    EXPECT_FLOAT_EQ(rec.depth, 0.75f);
    EXPECT_FLOAT_EQ(rec.normal[1], 1);
    EXPECT_TRUE(finite3f(rec.point));
}

TEST_F(CrashTest, SpherePairJointPushesTheSecondBodyAlongTheNormal)
{
    dBodyID a = free_body(0, 0, 0), b = free_body(0.8f, 0, 0);
    const ShapeSphere sa = sphere(0, 0, 0, 0.5f, 20000, 800, 0.7f);
    const ShapeSphere sb = sphere(0.8f, 0, 0, 0.5f, 10000, 900, 0.4f);
    ASSERT_EQ(collide_sphere_pair(&sa, a, &sb, b, COLLIDE_MODE_JOINT, nullptr), 1);
    ASSERT_EQ(contact_joints(b), 1);
    dJointID j = dBodyGetJoint(b, 0);
    EXPECT_EQ(dJointGetBody(j, 0), b);  // the second sphere's body first
    EXPECT_EQ(dJointGetBody(j, 1), a);
    physics_world_step();
    EXPECT_GT(dBodyGetLinearVel(b)[0], 0);
    EXPECT_LT(dBodyGetLinearVel(a)[0], 0);

    // A disabled body (a remote rider) takes no part: the joint holds the
    // other body against the static world.
    dBodySetLinearVel(a, 0, 0, 0);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodyDisable(a);
    ASSERT_EQ(collide_sphere_pair(&sa, a, &sb, b, COLLIDE_MODE_JOINT, nullptr), 1);
    EXPECT_EQ(contact_joints(a), 0);
    EXPECT_EQ(contact_joints(b), 1);
    physics_world_step();
    EXPECT_FALSE(dBodyIsEnabled(a));

    // Spheres without spring and damping (a shape file may give them) make
    // a usable joint, not a division by zero.
    dBodyEnable(a);
    const ShapeSphere limp_a = sphere(0, 0, 0, 0.5f, 0, 0), limp_b = sphere(0.8f, 0, 0, 0.5f, 0, 0);
    ASSERT_EQ(collide_sphere_pair(&limp_a, a, &limp_b, b, COLLIDE_MODE_JOINT, nullptr), 1);
    physics_world_step();
    EXPECT_TRUE(std::isfinite(dBodyGetLinearVel(a)[0]) && std::isfinite(dBodyGetLinearVel(b)[0]));
}

TEST_F(CrashTest, PenaltyForceNeverExceedsTheCap)
{
    struct Case {
        float depth;
        float kp, kd;
        float closing;  // ft/s of body a toward body b
        float force;    // expected magnitude along the normal
    };
    const Case cases[] = {
        {0.01f, 10000, 500, 0, 100},          // spring only
        {0.01f, 10000, 500, 1, 600},          // plus damping
        {0.5f, 25000, 2500, 0, 1000},         // deep: capped
        {0.9f, 1e6f, 1e5f, 50, 1000},         // very deep and fast: still capped
        {0.01f, 10000, 500, -10, -1000},      // flying apart: the pull is capped too
    };
    for (const Case &c : cases) {
        dBodyID a = free_body(0, 0, 0), b = free_body(1 - c.depth, 0, 0);
        dBodySetLinearVel(a, c.closing, 0, 0);
        const ShapeSphere sa = sphere(0, 0, 0, 0.5f, c.kp, c.kd);
        const ShapeSphere sb = sphere(1 - c.depth, 0, 0, 0.5f, c.kp, c.kd);
        ASSERT_EQ(collide_sphere_pair(&sa, a, &sb, b, COLLIDE_MODE_PENALTY, nullptr), 1);
        EXPECT_EQ(contact_joints(a) + contact_joints(b), 0);
        EXPECT_NEAR(dBodyGetForce(b)[0], c.force, 1e-3 * std::fabs(c.force)) << c.depth;
        EXPECT_NEAR(dBodyGetForce(a)[0], -c.force, 1e-3 * std::fabs(c.force));
        EXPECT_LE(length3(dBodyGetForce(b)), COLLIDE_MAX_PENALTY_FORCE * 1.000001f);
        dBodyDestroy(a);
        dBodyDestroy(b);
    }
    // Only enabled bodies are pushed.
    dBodyID a = free_body(0, 0, 0), b = free_body(0.8f, 0, 0);
    dBodyDisable(b);
    const ShapeSphere sa = sphere(0, 0, 0, 0.5f), sb = sphere(0.8f, 0, 0, 0.5f);
    collide_sphere_pair(&sa, a, &sb, b, COLLIDE_MODE_PENALTY, nullptr);
    EXPECT_EQ(length3(dBodyGetForce(b)), 0);
    EXPECT_NEAR(dBodyGetForce(a)[0], -1000, 1e-3);
}

TEST_F(CrashTest, ShapesArePosedByTheirBodiesAndRejectedByTheirBounds)
{
    CollisionShape *block = shape_load_copy("@crash_block.shp");  // sphere at (3, 0.5, 0)
    CollisionShape *post = shape_load_copy("@crash_post.shp");
    ASSERT_TRUE(block && post);
    // A quarter turn about y takes (3, 0.5, 0) to (0, 0.5, -3).
    const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    const float at[3] = {10, 0, 10};
    const float post_at[3] = {10, 0, 5.5f};
    EXPECT_NE(collide_shape_shape(block, nullptr, at, turn, post, nullptr, post_at, kIdentity,
                                  COLLIDE_MODE_TEST),
              0);
    EXPECT_FLOAT_EQ(block->spheres[0].x, 10);
    EXPECT_FLOAT_EQ(block->spheres[0].y, 0.5f);
    EXPECT_FLOAT_EQ(block->spheres[0].z, 7);
    EXPECT_FLOAT_EQ(post->spheres[2].y, 7.5f);
    // Unturned, the block's sphere lies far from the post: no contact.
    EXPECT_EQ(collide_shape_shape(block, nullptr, at, kIdentity, post, nullptr, post_at,
                                  kIdentity, COLLIDE_MODE_TEST),
              0);
    // Beyond the two bounds nothing is even posed.
    block->spheres[0].x = -1;
    const float far[3] = {100, 0, 100};
    EXPECT_EQ(collide_shape_shape(block, nullptr, far, kIdentity, post, nullptr, post_at,
                                  kIdentity, COLLIDE_MODE_TEST),
              0);
    EXPECT_EQ(block->spheres[0].x, -1);
    free(block);
    free(post);
}

TEST_F(CrashTest, AirborneWheelTakesOverABikeContact)
{
    Bike *b = make("ve250f(2009)");
    give_shapes(b);
    CollisionShape *block = shape_load_copy("@crash_block.shp");
    ASSERT_NE(block, nullptr);
    // The block's sphere (radius 0.5) just in front of the front tyre.
    const dReal *c = dBodyGetPosition(b->bodies[BIKE_BODY_FRONT_WHEEL]);
    const float at[3] = {(float)c[0] - 3, (float)c[1] - 0.5f, (float)c[2] - 1.1667f - 0.4f};

    b->front_wheel.depth = 0;
    b->front_wheel.feedback.f1[1] = 55;
    ASSERT_EQ(collide_bike_parts(b, block, nullptr, at, kIdentity, COLLIDE_MODE_JOINT, 0),
              COLLIDE_PART_FRONT_WHEEL);
    EXPECT_NEAR(b->front_wheel.depth, 0.1f, 1e-4f);
    // The wheel's normal points from the other shape toward the wheel.
    EXPECT_NEAR(b->front_wheel.contact_normal[2], 1, 1e-5f);
    EXPECT_NEAR(b->front_wheel.contact_point[2], c[2] - 1.1667f + 0.05f, 1e-4f);
    EXPECT_EQ(b->front_wheel.feedback.f1[1], 0);

    // A wheel already on the ground keeps its ground contact.
    b->front_wheel.depth = 0.02f;
    b->front_wheel.contact_normal[1] = 1;
    b->front_wheel.contact_normal[2] = 0;
    collide_bike_parts(b, block, nullptr, at, kIdentity, COLLIDE_MODE_JOINT, 0);
    EXPECT_FLOAT_EQ(b->front_wheel.depth, 0.02f);
    EXPECT_FLOAT_EQ(b->front_wheel.contact_normal[1], 1);
    free(block);
}

TEST_F(CrashTest, RiderHittingAnObjectCrashesAboveTwentyFeetPerSecond)
{
    struct Case {
        float rider_speed;
        float object_speed;  // the object body's, the same direction
        float bump_timer;
        bool crashes;
    };
    const Case cases[] = {
        {25, 0, 0, true},    {15, 0, 0, false},   {20, 0, 0, false}, {20.1f, 0, 0, true},
        {25, 0, -1, false},  {25, 0, 10, true},   {35, 20, 0, false}, {45, 20, 0, true},
    };
    for (const Case &c : cases) {
        Bike *b = ride(100, 100);
        CollisionShape *post = shape_load_copy("@crash_post.shp");
        dBodyID object = nullptr;
        const dReal *r = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
        const float at[3] = {(float)r[0], 0, (float)r[2] - 2.0f};
        if (c.object_speed > 0) {
            object = dBodyCreate(g_physics_world);
            dBodySetPosition(object, at[0], at[1], at[2]);
            dBodySetLinearVel(object, 0, 0, -c.object_speed);
        }
        dBodySetLinearVel(b->bodies[BIKE_BODY_RIDER], 0, 0, -c.rider_speed);
        b->bump_timer = c.bump_timer;
        const int mask = collide_bike_object(b, post, object, at, kIdentity);
        EXPECT_TRUE(mask & COLLIDE_PART_RIDER) << c.rider_speed;
        EXPECT_EQ(b->crash_timer > 0, c.crashes) << c.rider_speed << " " << c.bump_timer;
        EXPECT_EQ(!mounted(b), c.crashes);
        if (c.crashes) {
            EXPECT_EQ(b->crash_timer, BIKE_CRASH_TICKS);
        }
        EXPECT_GT(contact_joints(b->bodies[BIKE_BODY_RIDER]), 0);
        empty_contacts();
        if (object)
            dBodyDestroy(object);
        free(post);
    }
}

TEST_F(CrashTest, StatuesNearTheRiderAreFoundThroughTheGridOnce)
{
    // The grid's cells are 48 ft wide from x = 64: the rider stands on the
    // corner of four cells at (112, 160).
    Bike *b = ride(112, 164);
    const dReal *r = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
    bike_translate(b, (float)(112 - r[0]), 0, (float)(160 - r[2]));
    // A post 5 ft in front of the rider, its bound reaching into all four
    // cells, one far away, one within reach that the rider does not touch.
    const int near_post = statue(112, 158.2f);
    const int far_post = statue(300, 300);
    const int beside = statue(117, 160);
    // Both posts within reach are listed in all four cells round the rider.
    for (int z = 1; z <= 2; z++)
        for (int x = 0; x <= 1; x++) {
            const GrowArray &cell = g_objgrid[z][x];
            ASSERT_EQ(cell.count, 2) << z << " " << x;
            EXPECT_EQ(((int32_t *)cell.items)[0], near_post);
            EXPECT_EQ(((int32_t *)cell.items)[1], beside);
        }

    g_race_tick = 77;
    empty_contacts();
    CollisionShape *copy = statue_at(near_post)->shape;
    const float at[3] = {statue_at(near_post)->x, statue_at(near_post)->y,
                         statue_at(near_post)->z};
    collide_bike_object(b, copy, nullptr, at, kIdentity);
    const int once = contact_joints(b->bodies[BIKE_BODY_RIDER]);
    ASSERT_GT(once, 0);
    empty_contacts();
    b->crash_timer = 1;  // no crash in this test: it only counts contacts

    collide_bike_track(b);
    EXPECT_EQ(contact_joints(b->bodies[BIKE_BODY_RIDER]), once);
    EXPECT_EQ(statue_at(near_post)->last_contact_tick, 77);
    EXPECT_EQ(statue_at(far_post)->last_contact_tick, 0);
    EXPECT_EQ(statue_at(beside)->last_contact_tick, 0);
}

TEST_F(CrashTest, StatueFacingTheCameraCollidesUnrotated)
{
    Bike *b = ride(100, 100);
    const dReal *r = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
    // The block's sphere sits 3 ft along the statue's x: unturned it is in the
    // rider's hips, turned a quarter about y it is 3 ft away.
    const int i = statue((float)r[0] - 3, (float)r[2] + 0.6f, "@crash_block.shp", 1.5707964f);
    Statue *s = statue_at(i);
    s->y = (float)r[1] - 0.5f - 0.5f;
    b->crash_timer = 1;
    ASSERT_EQ(s->face_camera_distance, 0);
    collide_bike_track(b);
    EXPECT_EQ(s->last_contact_tick, 0);
    empty_contacts();

    g_race_tick = 5;
    s->face_camera_distance = 16;
    collide_bike_track(b);
    EXPECT_EQ(s->last_contact_tick, 5);
}

TEST_F(CrashTest, AfterAFirstBikeContactFurtherPairsUsePenaltyForces)
{
    Bike *bikes[3];
    for (int k = 0; k < 3; k++) {
        bikes[k] = make("ve250f(2009)");
        give_shapes(bikes[k]);
        // Each bike's front tyre 0.25 ft into the rear tyre of the one ahead.
        bike_translate(bikes[k], 0, 0, 6.89f * k);
    }
    g_race_tick = 300;
    const int first = collide_bike_pair(bikes[1], bikes[0], 0);
    EXPECT_TRUE(first & COLLIDE_PART_REAR_WHEEL);
    EXPECT_GT(contact_joints(bikes[0]->bodies[BIKE_BODY_REAR_WHEEL]), 0);
    EXPECT_EQ(bikes[0]->last_contact_tick, 300);
    EXPECT_EQ(bikes[1]->last_contact_tick, 300);

    // Bike 1 has touched a bike in this tick: its pair with bike 2 pushes
    // with forces, no joints.
    for (dBodyID body : bikes[2]->bodies)
        dBodySetForce(body, 0, 0, 0);
    const int second = collide_bike_pair(bikes[2], bikes[1], 0);
    EXPECT_TRUE(second & COLLIDE_PART_REAR_WHEEL);
    for (dBodyID body : bikes[2]->bodies)
        EXPECT_EQ(contact_joints(body), 0);
    const dReal *f = dBodyGetForce(bikes[2]->bodies[BIKE_BODY_FRONT_WHEEL]);
    EXPECT_GT(length3(f), 0);
    // One sphere pair at most 1000 lbf: the whole push stays within the
    // sphere count of the wheel shape times the cap.
    EXPECT_LE(length3(f), 8 * COLLIDE_MAX_PENALTY_FORCE);
    EXPECT_EQ(bikes[2]->last_contact_tick, 300);

    // In the next tick the first contact is a joint again.
    empty_contacts();
    g_race_tick = 301;
    collide_bike_pair(bikes[2], bikes[1], 0);
    EXPECT_GT(contact_joints(bikes[1]->bodies[BIKE_BODY_REAR_WHEEL]), 0);
}

TEST_F(CrashTest, OnlineOnlyTheFrontAndForksOfTheOwnBikePush)
{
    Bike *own = make("ve250f(2009)"), *remote = make("ve250f(2009)");
    give_shapes(own);
    give_shapes(remote);
    // The remote bike right behind: the own rear tyre against its front tyre.
    bike_translate(remote, 0, 0, 6.89f);
    bike_disable_bodies(remote);
    const int mask = collide_bike_pair(own, remote, 1);
    EXPECT_TRUE(mask & COLLIDE_PART_FRONT_WHEEL);
    // The own rear wheel only tests against the remote front wheel.
    EXPECT_EQ(contact_joints(own->bodies[BIKE_BODY_REAR_WHEEL]), 0);
    for (dBodyID body : remote->bodies)
        EXPECT_EQ(contact_joints(body), 0);
}

TEST_F(CrashTest, BumpTimersFollowWhoseFrontTouched)
{
    struct Case {
        const char *name;
        bool head_on;     // else a's front wheel into b's frame
        float speed_a, speed_b;
        int crash_b;
        float start_b;
        float bump_a, bump_b;
        int mask_b;
    };
    const Case cases[] = {
        {"head on", true, 20, 20, 0, 0, 192, 192, COLLIDE_PART_FRONT_WHEEL},
        {"head on, b slow", true, 20, 9, 0, 0, 192, 0, COLLIDE_PART_FRONT_WHEEL},
        {"head on keeps higher", true, 20, 20, 0, 250, 192, 250, COLLIDE_PART_FRONT_WHEEL},
        {"front into side", false, 20, 6, 0, 0, 256, -640, COLLIDE_PART_FRAME},
        {"side stays lower", false, 20, 6, 0, -700, 256, -700, COLLIDE_PART_FRAME},
        {"side was bumped", false, 20, 6, 0, 100, 256, 100, COLLIDE_PART_FRAME},
        {"front slow", false, 9, 6, 0, 0, 0, 0, COLLIDE_PART_FRAME},
        {"side slow", false, 20, 4.9f, 0, 0, 0, 0, COLLIDE_PART_FRAME},
        {"side crashed", false, 20, 6, 3, 0, 0, 0, COLLIDE_PART_FRAME},
    };
    for (const Case &c : cases) {
        Bike *a = make("ve250f(2009)"), *b = make("ve250f(2009)");
        give_shapes(a);
        give_shapes(b);
        if (c.head_on) {
            // b faces a, front tyres 2 ft apart at their centres.
            bike_rotate(b, 0, 1, 0, 3.14159265f);
            bike_translate(b, 0, 0, 0.22f);
        } else {
            // b crosses in front of a, its frame against a's front tyre.
            bike_rotate(b, 0, 1, 0, 1.5707964f);
            bike_translate(b, -3.6f, 0, 0.02f);
        }
        const float va[3] = {0, 0, -c.speed_a}, vb[3] = {c.speed_b, 0, 0};
        set_velocity(a, va);
        set_velocity(b, vb);
        b->crash_timer = c.crash_b;
        b->bump_timer = c.start_b;
        b->chosen_ids[2] = 9;
        EXPECT_EQ(collide_bike_pair(a, b, 0), c.mask_b) << c.name;
        EXPECT_EQ(a->bump_timer, c.bump_a) << c.name;
        EXPECT_EQ(b->bump_timer, c.bump_b) << c.name;
        EXPECT_EQ(b->chosen_ids[2], 0);
        empty_contacts();
        bikes_[--count_] = bike_free(b);
        bikes_[--count_] = bike_free(a);
    }
}

TEST_F(CrashTest, BikesDrivenIntoEachOtherPushApart)
{
    // a and b meet head on at 20 ft/s each; c follows b and runs into b's
    // rear once a has stopped b, in ticks where b has already touched a.
    g_race_tick = 1000;
    Bike *a = ride(100, 200);
    Bike *b = ride(100, 190, 3.14159265f);
    Bike *c = ride(100, 180, 3.14159265f);
    const float va[3] = {0, 0, -20}, vb[3] = {0, 0, 20};
    set_velocity(a, va);
    set_velocity(b, vb);
    set_velocity(c, vb);
    float closest = 1e9f, bump_a = 0, bump_b = 0;
    int penalty_ticks = 0;
    for (int t = 0; t < 384; t++) {
        for (Bike *k : {a, b, c})
            collide_bike_track(k);
        collide_bike_pair(a, b, 0);
        collide_bike_pair(a, c, 0);
        const bool penalty = b->last_contact_tick == g_race_tick;
        int joints_before = 0, joints_after = 0;
        for (dBodyID body : c->bodies)
            joints_before += contact_joints(body);
        const int mask = collide_bike_pair(b, c, 0);
        for (dBodyID body : c->bodies)
            joints_after += contact_joints(body);
        bump_a = std::fmax(bump_a, a->bump_timer);
        bump_b = std::fmax(bump_b, b->bump_timer);
        if (penalty && mask) {
            penalty_ticks++;
            EXPECT_EQ(joints_after, joints_before) << t;
        }
        physics_world_step();
        for (Bike *k : {a, b, c})
            bike_step(k, 1);
        g_race_tick++;
        ASSERT_TRUE(all_finite(a) && all_finite(b) && all_finite(c)) << t;
        const dReal *pa = dBodyGetPosition(a->bodies[BIKE_BODY_FRONT_WHEEL]);
        const dReal *pb = dBodyGetPosition(b->bodies[BIKE_BODY_FRONT_WHEEL]);
        closest = std::fmin(closest, (float)(pa[2] - pb[2]));
    }
    EXPECT_EQ(bump_a, COLLIDE_BUMP_HEAD_ON);
    EXPECT_EQ(bump_b, COLLIDE_BUMP_HEAD_ON);
    EXPECT_GT(penalty_ticks, 0);
    // The tyres met and did not pass through each other...
    EXPECT_GT(closest, 1.5f);
    EXPECT_LT(closest, 2.4f);
    // ...and the two bikes end up no longer driving into each other.
    EXPECT_GT(dBodyGetLinearVel(a->bodies[BIKE_BODY_FRAME])[2], -5);
    EXPECT_LT(dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME])[2], 5);
}
