// Roost particles: emission counts, the slip threshold, the spread caps,
// the tile lookup, digging and depositing through the deform hook, the
// fixed pool, and the guards of the particle update.
#include <cmath>
#include <cstring>
#include <vector>

#include "bike_step_fixture.h"
#include "sim/roost.h"

namespace {

// Counts the calls that reach test_brush through the deform hook. SetUp sets it to zero, so a test
// can read it as an absolute number of digs and deposits, provided it installs the brush itself.
int g_deform_calls = 0;

// Stands in for the ground brush: moves the nearest height sample.
void test_brush(Terrain *t, float x, float z, float amount)
{
    g_deform_calls++;
    // Picks the sample nearest to the point, with z choosing the row and x the column, and clamps
    // both to the grid. A clod just past the border therefore moves an edge sample instead of
    // writing outside the array. With a spacing of 4, x = 101 gives 25.25 and so column 25.
    const int u = t->samples;
    int i = (int)std::lround(x / t->spacing), j = (int)std::lround(z / t->spacing);
    i = i < 0 ? 0 : (i >= u ? u - 1 : i);
    j = j < 0 ? 0 : (j >= u ? u - 1 : j);
    t->heights[(size_t)j * u + i] += amount;
}

// Gives a test flat ground, a seeded generator, an empty particle pool and one bike. The frequency
// and erosion settings are globals that tests overwrite, so they are saved before and put back
// after. Live particles point at emitters inside g_terrain, which is why TearDown resets the pool
// before the base class cleans up.
class RoostTest : public RideTest {
protected:
    void SetUp() override
    {
        RideTest::SetUp();
        make_flat(6, 4.0f, 0.0f);
        g_terrain->max_height = 0;
        saved_frequency_ = g_roost_frequency;
        saved_erode_ = g_erode;
        roost_set_deform_hook(nullptr);
        g_deform_calls = 0;
        // A fixed seed makes the random emission counts and spreads repeatable, so the statistical
        // bounds below give the same result on every run.
        rng_seed(99);
        roost_reset();
        bike_ = make("ve250f(2009)");
        bike_translate(bike_, 100, 2, 100);
    }

    void TearDown() override
    {
        roost_set_deform_hook(nullptr);
        g_roost_frequency = saved_frequency_;
        g_erode = saved_erode_;
        roost_reset();
        RideTest::TearDown();
    }

    // Clears one slot of a tile's emitter list, fills in working defaults and returns a reference
    // into the terrain, so a caller can still change a field, as in emitter(0, 0,
    // 1).slip_threshold = 0. Passing mode 0 turns the slot into the end of the list.
    RoostType &emitter(int tile, int i, int mode)
    {
        RoostType &e = g_terrain->roost_types[tile][i];
        memset(&e, 0, sizeof e);
        e.mode = mode;
        e.texture = 7;
        e.count = 10;
        e.dig = 1;
        e.slip_threshold = 5;
        e.slow_angle = 0.2f;
        e.fast_angle = 3.0f;
        e.slow_speed = 10;
        e.fast_speed = 60;
        e.size = 0.5f;
        e.drag = 1;
        e.vscale = 1;
        e.randomize = 0.5f;
        return e;
    }

    // The wheel touching flat ground below its centre, `depth` deep, its
    // contact point moving at `slip` ft/s along x while the body moves at
    // `body_speed` along x.
    void touch(BikeWheel *w, float depth, float slip, float body_speed)
    {
        const dReal *c = dBodyGetPosition(w->body);
        // The contact point is put `depth` above the lowest point of the tyre: centre height minus
        // full radius plus depth.
        const float radius = w->rim_radius + w->tube_radius;
        w->depth = depth;
        w->contact_point[0] = (float)c[0];
        w->contact_point[1] = (float)c[1] - radius + depth;
        w->contact_point[2] = (float)c[2];
        w->contact_normal[0] = 0;
        w->contact_normal[1] = 1;
        w->contact_normal[2] = 0;
        w->contact_velocity[0] = slip;
        w->contact_velocity[1] = w->contact_velocity[2] = 0;
        dBodySetLinearVel(w->body, body_speed, 0, 0);
        // A default spin about the x axis. A test that needs another spin must set it after
        // calling touch, or it is overwritten here.
        dBodySetAngularVel(w->body, 40, 0, 0);
    }

    // Walks the free list. After all particles have gone, this must equal ROOST_POOL, or some were
    // lost between the two lists.
    static int free_count()
    {
        int n = 0;
        for (const RoostParticle *p = g_roost_free; p; p = p->next)
            n++;
        return n;
    }

    // Steps until the active list is empty. The limit of 2000 steps turns a particle that does not
    // land into a failure instead of an endless loop. The assertion leaves just this helper, so
    // the calling test carries on after it fails.
    void land_all()
    {
        for (int i = 0; i < 2000 && g_roost_active; i++)
            roost_step();
        ASSERT_EQ(g_roost_active, nullptr);
    }

    Bike *bike_ = nullptr;
    int saved_frequency_ = 0;
    float saved_erode_ = 0;
};

TEST_F(RoostTest, FrequencyGivesParticlesPerEmitterAndWheel)
{
    // With the default threshold of 5, the slip of 1 used below would throw nothing.
    emitter(0, 0, 1).slip_threshold = 0;
    struct Case {
        int frequency, low, high;
    };
    // The expected number per wheel is the frequency divided by 100. For 250 that is 2.5, reached
    // by throwing 2 or 3 at random; 1000 gives exactly 10 and 100 exactly 1.
    for (Case c : {Case{250, 2, 3}, Case{0, 0, 0}, Case{1000, 10, 10}, Case{100, 1, 1}}) {
        g_roost_frequency = c.frequency;
        int threes = 0;
        const int calls = 400;
        for (int i = 0; i < calls; i++) {
            roost_reset();
            touch(&bike_->front_wheel, 0.05f, 1, 1);
            touch(&bike_->rear_wheel, 0.05f, 1, 1);
            roost_emit_bike(bike_, 1);
            const int n = roost_active_count();
            // Both wheels touch alike and must throw the same number, so the total is even and
            // half of it is the count per wheel.
            ASSERT_EQ(n % 2, 0);
            ASSERT_GE(n / 2, c.low) << c.frequency;
            ASSERT_LE(n / 2, c.high) << c.frequency;
            threes += n / 2 == 3;
        }
        if (c.frequency == 250) {
            // An average of 2.5 needs a 3 in half the calls. Over 400 calls the standard deviation
            // of that share is 0.025, so 0.08 allows a little over three of them.
            EXPECT_NEAR(threes / (double)calls, 0.5, 0.08);
        }
    }
    // The same seed throws the same clods.
    g_roost_frequency = 250;
    // Both runs start from the same seed, an empty pool and the contacts left by the loop above.
    // Positions and velocities are compared exactly, so any extra random draw in one run would
    // show.
    std::vector<float> first;
    for (int run = 0; run < 2; run++) {
        rng_seed(5);
        roost_reset();
        for (int i = 0; i < 10; i++)
            roost_emit_bike(bike_, 1);
        std::vector<float> now;
        for (const RoostParticle *p = g_roost_active; p; p = p->next)
            now.insert(now.end(), {p->pos[0], p->pos[1], p->vel[0], p->vel[2]});
        if (run == 0)
            first = now;
        else
            EXPECT_EQ(first, now);
    }
}

TEST_F(RoostTest, SprayOnlyAboveTheSlipThresholdSplashAlways)
{
    g_roost_frequency = 300;
    emitter(0, 0, 1);
    roost_reset();
    // The threshold is inclusive: a slip of 4.9 against 5 throws nothing, while exactly 5.0 throws
    // all three.
    touch(&bike_->rear_wheel, 0.05f, 4.9f, 0);
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 2 * 3.14159265f);
    EXPECT_EQ(roost_active_count(), 0);
    touch(&bike_->rear_wheel, 0.05f, 5.0f, 0);
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 2 * 3.14159265f);
    EXPECT_EQ(roost_active_count(), 3);

    // A splash emitter after it throws even from a still wheel.
    emitter(0, 1, 2);
    // Slot 0 still holds the spray emitter, which a slip of 0 leaves idle. The walk must pass over
    // it and reach slot 1, so the particles found have to name slot 1.
    roost_reset();
    touch(&bike_->rear_wheel, 0.05f, 0, 0);
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 2 * 3.14159265f);
    EXPECT_EQ(roost_active_count(), 3);
    for (const RoostParticle *p = g_roost_active; p; p = p->next) {
        EXPECT_EQ(p->emitter, &g_terrain->roost_types[0][1]);
        // The contact depth is packed into a byte at 1020 per foot: 0.05 becomes 51, and 0.25
        // would reach 255.
        EXPECT_EQ(p->amount, (uint8_t)(0.05f * 1020));
    }
    // Mode 0 ends the list: nothing after it is used.
    emitter(0, 0, 0);
    // The splash emitter is still in slot 1 and would throw here, so a count of zero shows that
    // the walk stopped at slot 0.
    roost_reset();
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 2 * 3.14159265f);
    EXPECT_EQ(roost_active_count(), 0);
    // No contact, no roost.
    emitter(0, 0, 1);
    // The slip of 50 is far above the threshold, so the zero depth is what must stop the emission.
    touch(&bike_->rear_wheel, 0, 50, 0);
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 2 * 3.14159265f);
    EXPECT_EQ(roost_active_count(), 0);
}

TEST_F(RoostTest, FrontWheelSprayNeverWiderThanTheCap)
{
    emitter(0, 0, 1);
    double widest[2] = {0, 0};
    for (int wheel = 0; wheel < 2; wheel++) {
        BikeWheel *w = wheel == 0 ? &bike_->front_wheel : &bike_->rear_wheel;
        const float cap = wheel == 0 ? 3.14159265f / 8 : 2 * 3.14159265f;
        for (int i = 0; i < 300; i++) {
            roost_reset();
            // The tyre slips against the travel: the spin sets the spread.
            touch(w, 0.05f, -30, 10);
            dBodySetAngularVel(w->body, 100, 0, 0);
            roost_emit_wheel(w, 1, 1, cap);
            ASSERT_EQ(roost_active_count(), 1);
            const dReal *c = dBodyGetPosition(w->body);
            const float *p = g_roost_active->pos;
            // Measures the clod's angle about the axle in the y-z plane, counted from the contact
            // point. The difference can come out negative and is wrapped into one turn: -3.0 minus
            // 3.1416 is -6.1416, which becomes about 0.1416.
            const double a0 = std::atan2(w->contact_point[2] - c[2], w->contact_point[1] - c[1]);
            double d = std::atan2(p[2] - c[2], p[1] - c[1]) - a0;
            while (d < 0)
                d += 2 * 3.14159265358979;
            widest[wheel] = std::max(widest[wheel], d);
        }
    }
    // The upper bound checks the front cap of about 0.39 rad. The lower bound shows that the
    // samples really come near it, since a spray with no spread would pass the first check too.
    // The rear wheel must go far beyond the front cap.
    EXPECT_LE(widest[0], 3.14159265 / 8 + 1e-4);
    EXPECT_GT(widest[0], 3.14159265 / 8 * 0.9);
    EXPECT_GT(widest[1], 2.5);
}

TEST_F(RoostTest, TileLookupTruncatesLikeTheWheelContacts)
{
    // Column 1 has the emitter, column 2 none; x = 1.6 tiles lies in column
    // 1 when truncated (rounding would give column 2).
    Terrain *t = g_terrain;
    const int tiles = 1 << t->levels;
    t->tile_count = 2;
    // Marks column 1 in all rows, so the wheel's z position has no influence on the result.
    for (int row = 0; row < tiles; row++)
        t->tile_map[row * tiles + 1] = 1;
    emitter(1, 0, 1).slip_threshold = 0;
    const dReal *c = dBodyGetPosition(bike_->rear_wheel.body);
    // Subtracting the rear wheel's present x puts that wheel, not the bike's origin, at 1.6 tiles.
    bike_translate(bike_, (float)(1.6 * t->tile_size - c[0]), 0, 0);
    touch(&bike_->rear_wheel, 0.05f, 1, 1);
    roost_emit_wheel(&bike_->rear_wheel, 1, 2, 6.28f);
    EXPECT_EQ(roost_active_count(), 2);
    // From 1.6 the wheel moves to 2.1 tiles, in column 2. The pool is not reset in between, so an
    // unchanged count of 2 means nothing new was thrown.
    bike_translate(bike_, (float)(0.5 * t->tile_size), 0, 0);
    touch(&bike_->rear_wheel, 0.05f, 1, 1);
    roost_emit_wheel(&bike_->rear_wheel, 1, 2, 6.28f);
    EXPECT_EQ(roost_active_count(), 2);
}

TEST_F(RoostTest, ErosionOffLeavesTheGroundBitIdentical)
{
    roost_set_deform_hook(test_brush);
    emitter(0, 0, 1).slip_threshold = 0;
    const size_t n = (size_t)g_terrain->samples * g_terrain->samples;
    const std::vector<float> before(g_terrain->heights, g_terrain->heights + n);
    // The brush stays installed, so the setting alone has to stop both the digging on emission and
    // the deposits on landing.
    g_erode = 0;
    for (int i = 0; i < 20; i++) {
        touch(&bike_->rear_wheel, 0.05f, 20, 0);
        roost_emit_wheel(&bike_->rear_wheel, 1, 3, 6.28f);
        roost_step();
    }
    land_all();
    EXPECT_EQ(memcmp(before.data(), g_terrain->heights, n * sizeof(float)), 0);
    EXPECT_EQ(g_deform_calls, 0);

    // With erosion every clod digs where it leaves and fills where it lands.
    g_erode = 1;
    touch(&bike_->rear_wheel, 0.05f, 20, 0);
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 6.28f);
    // Three clods make three digs at once; the three landings then bring the count to six.
    EXPECT_EQ(g_deform_calls, 3);
    land_all();
    EXPECT_EQ(g_deform_calls, 6);
    EXPECT_NE(memcmp(before.data(), g_terrain->heights, n * sizeof(float)), 0);
}

TEST_F(RoostTest, EmptyPoolStopsSilentlyAndLandingsRefillIt)
{
    RoostType &e = emitter(0, 0, 1);
    // A zero velocity in spite of the name: the particles start at rest and just fall.
    const float up[3] = {0, 0, 0};
    for (int i = 0; i < ROOST_POOL; i++) {
        const float pos[3] = {50.0f + i % 40, 2.0f, 50.0f + i / 40};
        ASSERT_EQ(roost_spawn(pos, up, 0.01f, &e), 1);
    }
    const float pos[3] = {60, 2, 60};
    EXPECT_EQ(roost_spawn(pos, up, 0.01f, &e), 0);
    // Drops the threshold so that the emitter is willing to throw; the active count must stay at
    // the pool size all the same.
    e.slip_threshold = 0;
    touch(&bike_->rear_wheel, 0.05f, 20, 0);
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 6.28f);
    EXPECT_EQ(roost_active_count(), ROOST_POOL);
    land_all();
    EXPECT_EQ(free_count(), ROOST_POOL);
    // The wheel still has its contact from before, so this emission succeeds as soon as the
    // landings have refilled the free list.
    roost_emit_wheel(&bike_->rear_wheel, 1, 3, 6.28f);
    EXPECT_EQ(roost_active_count(), 3);
}

TEST_F(RoostTest, UpdateCannotDivergeAndDropsLostParticles)
{
    roost_set_deform_hook(test_brush);
    RoostType &e = emitter(0, 0, 1);
    // With a drag this large, a plain explicit step would reverse and multiply the speed. The
    // horizontal speed must instead settle at exactly 0 while the fall stays finite.
    e.drag = 1e9f;
    const float pos[3] = {50, 10, 50};
    const float vel[3] = {100, 0, -100};
    ASSERT_EQ(roost_spawn(pos, vel, 0.0f, &e), 1);
    // A NaN in either the velocity or the position must be refused at spawn, so the pool still
    // holds one particle afterwards.
    const float bad[3] = {NAN, 0, 0};
    EXPECT_EQ(roost_spawn(pos, bad, 0.0f, &e), 0);
    EXPECT_EQ(roost_spawn(bad, vel, 0.0f, &e), 0);
    for (int i = 0; i < 10; i++)
        roost_step();
    ASSERT_EQ(roost_active_count(), 1);
    EXPECT_EQ(g_roost_active->vel[0], 0.0f);
    EXPECT_TRUE(std::isfinite(g_roost_active->vel[1]));

    // Thrown far beyond the world, it is dropped without a deposit.
    e.drag = 0;
    const float fast[3] = {1e7f, 0, 0};
    roost_reset();
    ASSERT_EQ(roost_spawn(pos, fast, 0.1f, &e), 1);
    const int calls = g_deform_calls;
    roost_step();
    EXPECT_EQ(roost_active_count(), 0);
    EXPECT_EQ(free_count(), ROOST_POOL);
    EXPECT_EQ(g_deform_calls, calls);
}

TEST_F(RoostTest, ReplayedBikesFindTheirOwnContact)
{
    emitter(0, 0, 2);
    // One particle per wheel, hence the total of 2 below. The emitter is a splash, so the wheels
    // need no slip.
    g_roost_frequency = 100;
    // Standing on the ground: the wheels touch.
    const float ground = terrain_height_at(g_terrain, 100, 100);
    // The bike is first placed clear of the ground and then lowered by 0.3, which makes the wheels
    // sink in by a known cause.
    ASSERT_GE(bike_place_clear_of_ground(bike_, 100, ground, 100, 0, collide_bike_ground), 0);
    bike_translate(bike_, 0, -0.3f, 0);
    // Clears any old depth. A positive value afterwards must come from roost_emit_bike, which
    // works out the contact itself when its second argument is 0.
    bike_->front_wheel.depth = 0;
    bike_->rear_wheel.depth = 0;
    roost_emit_bike(bike_, 0);
    EXPECT_GT(bike_->rear_wheel.depth, 0.0f);
    EXPECT_EQ(roost_active_count(), 2);
    // Lifted clear: none.
    roost_reset();
    bike_translate(bike_, 0, 5, 0);
    roost_emit_bike(bike_, 0);
    // The depth found in the first call must be overwritten with 0, or a lifted bike would go on
    // throwing.
    EXPECT_EQ(bike_->rear_wheel.depth, 0.0f);
    EXPECT_EQ(roost_active_count(), 0);
}

}  // namespace
