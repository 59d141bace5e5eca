// Bikes with body shapes on a flat ground, statues in the object grid, and
// the race tick's order of one step (track and pair contacts, world step,
// bike step, tick count) driven by the test.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "race/lap.h"
#include "race/race.h"
#include "bike_fixture.h"
#include "sim/collide.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/terrain_fixture.h"
#include "track/track.h"

class CrashTest : public BikeTest {
protected:
    void SetUp() override
    {
        BikeTest::SetUp();
        saved_terrain_ = g_terrain;
        ground_ = new_terrain();
        g_terrain = ground_.get();
        g_race_tick = 0;
        g_race_start_tick = 0;
        g_race_order_count = 0;
        g_race_final_lap = 0;
        std::memset(g_race_bikes, 0, sizeof g_race_bikes);
        make_flat();
        ASSERT_TRUE(objgrid_create());
        ASSERT_TRUE(track_scenery_create());
        write_shapes();
    }

    void TearDown() override
    {
        track_scenery_free();
        objgrid_free();
        collide_objects_free();
        track_free_timing();
        g_race_order_count = 0;
        std::memset(g_race_bikes, 0, sizeof g_race_bikes);
        g_terrain = saved_terrain_;
        ground_.reset();
        BikeTest::TearDown();
    }

    // A flat field (2^(levels+1) cells of `spacing` ft, 512 ft across by
    // default) at height 0 with one tile of friction 1 and rolling
    // resistance 4..12 lbf.
    void make_flat(int levels = 7, float spacing = 2.0f)
    {
        Terrain *t = ground_.get();
        make_field(t, levels, spacing, [](int, int) { return 0.0f; });
        const size_t tiles = (size_t)1 << (2 * levels);
        t->tile_map = (uint8_t *)calloc(tiles, 1);
        t->tile_count = 1;
        for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
            t->friction_values[0][k] = k == 0 ? 1.0f : 0.0f;
            t->friction_speeds[0][k] = k == 0 ? 1.0f : 0.0f;
            t->roll_resist[0][k][0] = k == 0 ? 4.0f : 0.0f;
            t->roll_resist[0][k][1] = k == 0 ? 12.0f : 0.0f;
            t->roll_resist_speeds[0][k] = k == 0 ? 10.0f : 0.0f;
        }
    }

    // The shape files of this fixture, named for it so that shapes other
    // tests of the process cached under the model's names play no part.
    void write_shapes()
    {
        for (const auto &f : shape_files())
            ASSERT_TRUE(test_write_file(home_ + f.first, f.second));
    }

    static std::vector<std::pair<std::string, std::string>> shape_files()
    {
        // Wheels as a ring of eight spheres about the axle (x).
        auto ring = [](float rim, float tube) {
            std::string s = "8\n";
            for (int k = 0; k < 8; k++) {
                const double a = k * 0.7853981633974483;
                s += "0 " + std::to_string(rim * std::sin(a)) + " " +
                     std::to_string(rim * std::cos(a)) + " " + std::to_string(tube) +
                     " 1 25000 2500\n";
            }
            return s;
        };
        return {
            {"crash_frame.shp", "3\n0 0 -0.8 0.5 0.8 10000 500\n0 0.2 0 0.6 0.8 10000 500\n"
                                "0 0 0.8 0.5 0.8 10000 500\n"},
            // The steerer and the two grips.
            {"crash_fork_upper.shp", "3\n0 0 0 0.4 0.8 10000 500\n-1 1.1 0.75 0.3 0.8 10000 500\n"
                                     "1 1.1 0.75 0.3 0.8 10000 500\n"},
            {"crash_fork_lower.shp",
             "2\n0 0 0 0.3 0.8 10000 500\n0 -0.4 -0.2 0.25 0.8 10000 500\n"},
            {"crash_swingarm.shp", "2\n0 0 -0.5 0.3 0.8 10000 500\n0 0 0.5 0.3 0.8 10000 500\n"},
            {"crash_rider.shp", "3\n0 0.3 0 0.8 0.8 10000 500\n0 0.9 -0.9 0.5 0.8 10000 500\n"
                                "0 -0.5 0.6 0.6 0.8 10000 500\n"},
            {"crash_front_wheel.shp", ring(0.8333f, 0.3333f)},
            {"crash_rear_wheel.shp", ring(0.75f, 0.3333f)},
            // A post 9 ft high: three spheres of 1.5 ft stacked on the ground.
            {"crash_post.shp", "3\n0 1.5 0 1.5 0.5 25000 2500\n0 4.5 0 1.5 0.5 25000 2500\n"
                               "0 7.5 0 1.5 0.5 25000 2500\n"},
            // One sphere of 0.5 ft, 3 ft off the centre so that turning it shows.
            {"crash_block.shp", "1\n3 0.5 0 0.5 0.5 25000 2500\n"},
        };
    }

    // Replaces the bike's shape copies by this fixture's.
    static void give_shapes(Bike *b)
    {
        struct Slot {
            const char *name;
            CollisionShape **slot;
        };
        const Slot slots[] = {
            {"@crash_frame.shp", &b->frame_shape},
            {"@crash_fork_upper.shp", &b->fork_upper_shape},
            {"@crash_fork_lower.shp", &b->fork_lower_shape},
            {"@crash_swingarm.shp", &b->swingarm_shape},
            {"@crash_rider.shp", &b->rider_shape},
            {"@crash_front_wheel.shp", &b->front_wheel_shape},
            {"@crash_rear_wheel.shp", &b->rear_wheel_shape},
        };
        for (const Slot &s : slots) {
            free(*s.slot);
            *s.slot = shape_load_copy(s.name);
            ASSERT_NE(*s.slot, nullptr) << s.name;
        }
    }

    // A bike with this fixture's shapes standing on the ground at (x, z),
    // heading `angle` about y (0 faces -z).
    Bike *ride(float x, float z, float angle = 0, const char *model = "ve250f(2009)")
    {
        Bike *b = make(model);
        give_shapes(b);
        place(b, x, z, angle);
        return b;
    }

    static void place(Bike *b, float x, float z, float angle)
    {
        EXPECT_GE(bike_place_clear_of_ground(b, x, 0, z, angle, collide_bike_ground), 0);
    }

    // Every body of the bike moving at `v` (ft/s, world), the wheels rolling
    // with it.
    static void set_velocity(Bike *b, const float v[3])
    {
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, v[0], v[1], v[2]);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        // Rolling forward (-z) turns a wheel about -x.
        const float fwd = -(float)(v[0] * frame_axis(b, 2)[0] + v[1] * frame_axis(b, 2)[1] +
                                   v[2] * frame_axis(b, 2)[2]);
        const float *ax = frame_axis(b, 0);
        const float wf = -fwd / b->model.front_rim_radius, wr = -fwd / b->model.rear_rim_radius;
        dBodySetAngularVel(b->bodies[BIKE_BODY_FRONT_WHEEL], wf * ax[0], wf * ax[1], wf * ax[2]);
        dBodySetAngularVel(b->bodies[BIKE_BODY_REAR_WHEEL], wr * ax[0], wr * ax[1], wr * ax[2]);
        // As if it had been moving so for a while: no impact in the ring.
        for (float *ring : b->rider_velocity_ring)
            for (int k = 0; k < 3; k++)
                ring[k] = v[k];
    }

    // Axis c of the frame in the world (0 right, 1 up, 2 back).
    static const float *frame_axis(const Bike *b, int c)
    {
        static float out[3];
        const dReal *r = dBodyGetRotation(b->bodies[BIKE_BODY_FRAME]);
        for (int k = 0; k < 3; k++)
            out[k] = (float)r[k * 4 + c];
        return out;
    }

    // Adds a statue with one of this fixture's shapes and enters it in the
    // object grid. Returns its index.
    int statue(float x, float z, const char *shape = "@crash_post.shp", float angle = 0.0f)
    {
        const int i = track_add_statue(x, 0, z, angle, nullptr, nullptr, shape);
        EXPECT_GE(i, 0);
        track_objgrid_rebuild();
        return i;
    }

    static Statue *statue_at(int i) { return (Statue *)array_get(&g_statues, i); }

    // One race tick for the bikes in order: track contacts of each, pair
    // contacts of every pair k < l, world step, bike step, tick count.
    void tick(const std::vector<Bike *> &bikes)
    {
        for (Bike *b : bikes)
            collide_bike_track(b);
        for (size_t k = 0; k < bikes.size(); k++)
            for (size_t l = k + 1; l < bikes.size(); l++)
                collide_bike_pair(bikes[k], bikes[l], 0);
        physics_world_step();
        for (Bike *b : bikes)
            bike_step(b, 1);
        g_race_tick++;
    }

    static bool finite3(const dReal *v)
    {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    }

    static bool finite3f(const float *v)
    {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    }

    // Every position, velocity, rotation and limb of the bike is finite.
    static bool all_finite(const Bike *b)
    {
        for (dBodyID body : b->bodies) {
            if (!finite3(dBodyGetPosition(body)) || !finite3(dBodyGetLinearVel(body)) ||
                !finite3(dBodyGetAngularVel(body)))
                return false;
            const dReal *r = dBodyGetRotation(body);
            for (int k = 0; k < 12; k++)
                if (!std::isfinite(r[k]))
                    return false;
        }
        return finite3f(b->limb_left.pos) && finite3f(b->limb_left.vel) &&
               finite3f(b->limb_right.pos) && finite3f(b->limb_right.vel) &&
               std::isfinite(b->foot_down) && std::isfinite(b->bump_timer);
    }

    static float speed(dBodyID body)
    {
        const dReal *v = dBodyGetLinearVel(body);
        return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }

    static bool mounted(const Bike *b)
    {
        return dJointGetBody(b->joints[BIKE_JOINT_RIDER_MOUNT], 0) != nullptr;
    }

    // The number of contact joints (in g_contact_group) on `body`.
    static int contact_joints(dBodyID body)
    {
        int n = 0;
        for (int i = 0; i < dBodyGetNumJoints(body); i++)
            if (dJointGetType(dBodyGetJoint(body, i)) == dJointTypeContact)
                n++;
        return n;
    }

    static void empty_contacts() { dJointGroupEmpty(g_contact_group); }

    TerrainPtr ground_;
    Terrain *saved_terrain_ = nullptr;
};
