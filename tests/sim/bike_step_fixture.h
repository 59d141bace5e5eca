// Riding a bike headless: a ground under g_terrain (a flat field built
// through the terrain record, or the generated test track), bikes placed on
// it, and the race tick's order of one step (ground contacts, world step,
// bike step, tick count) driven by the test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "race/race.h"
#include "bike_fixture.h"
#include "sim/collide.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/terrain_fixture.h"

class RideTest : public BikeTest {
protected:
    void SetUp() override
    {
        BikeTest::SetUp();
        saved_terrain_ = g_terrain;
        ground_ = new_terrain();
        g_terrain = ground_.get();
        g_race_tick = 0;
        g_race_start_tick = 0;
    }

    void TearDown() override
    {
        g_terrain = saved_terrain_;
        ground_.reset();
        riders_.clear();
        BikeTest::TearDown();
    }

    // The surface of the test track's grass: friction 1.2 up to 5 ft/s of
    // sliding, 0.9 from 30 ft/s; rolling resistance 4..12 lbf by tyre depth.
    static constexpr float kGripSlow = 1.2f;
    static constexpr float kGripFast = 0.9f;

    // A flat field of 2^(levels+1) cells of `spacing` ft at `height`, one
    // tile with the grass surface.
    void make_flat(int levels = 9, float spacing = 4.0f, float height = 0.0f)
    {
        Terrain *t = ground_.get();
        make_field(t, levels, spacing, [height](int, int) { return height; });
        const size_t tiles = (size_t)1 << (2 * levels);
        t->tile_map = (uint8_t *)calloc(tiles, 1);
        t->tile_count = 1;
        set_tile(0, {kGripSlow, kGripFast}, {5, 30}, 4, 12, 10);
    }

    // Surface values of tile n: friction values at speeds (ascending), one
    // rolling-resistance pair at one speed.
    void set_tile(int n, std::vector<float> mu, std::vector<float> speeds, float roll_low,
                  float roll_high, float roll_speed)
    {
        Terrain *t = ground_.get();
        for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
            t->friction_values[n][k] = k < (int)mu.size() ? mu[k] : 0;
            t->friction_speeds[n][k] = k < (int)speeds.size() ? speeds[k] : 0;
            t->roll_resist[n][k][0] = k == 0 ? roll_low : 0;
            t->roll_resist[n][k][1] = k == 0 ? roll_high : 0;
            t->roll_resist_speeds[n][k] = k == 0 ? roll_speed : 0;
        }
    }

    // A generated track folder of the game folder ("testtrack", the small
    // test track, or "rabbithill", the default track), copied into this
    // test's install folder and loaded into the fixture's record.
    bool load_generated_track(const char *folder)
    {
        namespace fs = std::filesystem;
        const fs::path source = fs::path(VANTARO_GAME_DIR) / folder;
        const char *install = getenv("KT_HOME");
        if (!install || !fs::exists(source / "terrain.hf"))
            return false;
        std::error_code ec;
        fs::copy(source, fs::path(install) / folder,
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
        if (ec)
            return false;
        vfs_reset_for_test();
        const std::string path = std::string("@") + folder;
        return terrain_load(ground_.get(), path.c_str(), TERRAIN_METHOD_SOFTWARE) == 1;
    }

    bool load_test_track() { return load_generated_track("testtrack"); }

    // A bike standing on the ground at (x, z), heading `angle` about y (0
    // faces -z), with its wheels only: no body shapes, so that shape files
    // cached by other tests in the process play no part.
    Bike *ride(const char *model, float x, float z, float angle = 0)
    {
        Bike *b = make(model);
        strip_shapes(b);
        place(b, x, z, angle);
        riders_.push_back(b);
        return b;
    }

    // Frees a bike before the test ends; it takes no further steps.
    void retire(Bike *b)
    {
        for (Bike *&r : riders_)
            if (r == b)
                r = nullptr;
        riders_.erase(std::remove(riders_.begin(), riders_.end(), nullptr), riders_.end());
        for (Bike *&k : bikes_)
            if (k == b)
                k = bike_free(k);
    }

    static void strip_shapes(Bike *b)
    {
        CollisionShape **shapes[] = {
            &b->frame_shape, &b->fork_upper_shape,  &b->fork_lower_shape, &b->swingarm_shape,
            &b->rider_shape, &b->front_wheel_shape, &b->rear_wheel_shape};
        for (CollisionShape **s : shapes) {
            free(*s);
            *s = nullptr;
        }
    }

    // Gives the bike body shapes of its own (shape files named for this
    // fixture): the frame, forks, swingarm and rider as a few spheres.
    void give_body_shapes(Bike *b)
    {
        struct File {
            const char *name;
            const char *text;
            CollisionShape **slot;
        };
        const File files[] = {
            {"ride_frame.shp",
             "3\n0 0 -0.6 0.5 0.8 2500 250\n0 0 0.6 0.5 0.8 2500 250\n0 0.6 0 0.5 0.8 2500 250\n",
             &b->frame_shape},
            {"ride_fork_upper.shp", "1\n0 0.4 0.3 0.4 0.8 2500 250\n", &b->fork_upper_shape},
            {"ride_fork_lower.shp", "1\n0 0 0 0.3 0.8 2500 250\n", &b->fork_lower_shape},
            {"ride_swingarm.shp", "1\n0 0 0 0.3 0.8 2500 250\n", &b->swingarm_shape},
            {"ride_rider.shp", "2\n0 0.3 -0.3 0.6 0.8 2500 250\n0 -0.5 0.3 0.6 0.8 2500 250\n",
             &b->rider_shape},
        };
        for (const File &f : files) {
            ASSERT_TRUE(test_write_file(home_ + f.name, f.text));
            free(*f.slot);
            *f.slot = shape_load_copy((std::string("@") + f.name).c_str());
            ASSERT_NE(*f.slot, nullptr);
        }
    }

    // Puts the bike at rest just clear of the ground.
    static void place(Bike *b, float x, float z, float angle)
    {
        const float ground = terrain_height_at(g_terrain, x, z);
        ASSERT_GE(bike_place_clear_of_ground(b, x, ground, z, angle, collide_bike_ground), 0);
    }

    // One step in the race tick's order.
    void tick()
    {
        for (Bike *b : riders_)
            collide_bike_ground(b);
        physics_world_step();
        for (Bike *b : riders_)
            bike_step(b, 1);
        g_race_tick++;
    }

    void run(double seconds)
    {
        const int n = (int)std::lround(seconds * 128);
        for (int i = 0; i < n; i++)
            tick();
    }

    // Sets every body moving forward (along the frame's -z) at v ft/s with
    // the wheels rolling to match, as if it had been rolling for a while
    // (the rider's velocity history too).
    static void set_rolling(Bike *b, float v)
    {
        dVector3 fwd;
        dBodyVectorToWorld(b->bodies[BIKE_BODY_FRAME], 0, 0, -1, fwd);
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, v * fwd[0], v * fwd[1], v * fwd[2]);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        const BikeWheel *wheels[2] = {&b->front_wheel, &b->rear_wheel};
        for (const BikeWheel *w : wheels) {
            const float radius = w->rim_radius + w->tube_radius - (w->depth > 0 ? w->depth : 0);
            dVector3 axle;
            dBodyVectorToWorld(w->body, 1, 0, 0, axle);
            const double spin = -v / radius;
            dBodySetAngularVel(w->body, spin * axle[0], spin * axle[1], spin * axle[2]);
        }
        for (auto &ring : b->rider_velocity_ring)
            for (int k = 0; k < 3; k++)
                ring[k] = (float)(v * fwd[k]);
    }

    // Forward speed of the frame, ft/s.
    static float forward_speed(const Bike *b) { return bike_get_speed_mph(b) * 22.0f / 15.0f; }

    static float frame_speed(const Bike *b)
    {
        const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]);
        return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }

    // Heading of the frame's forward axis, radians, growing to the right
    // (clockwise seen from above); 0 along -z.
    static double heading(const Bike *b)
    {
        dVector3 fwd;
        dBodyVectorToWorld(b->bodies[BIKE_BODY_FRAME], 0, 0, -1, fwd);
        return std::atan2(fwd[0], -fwd[2]);
    }

    static float lean(const Bike *b) { return body_lean_angle(b->bodies[BIKE_BODY_FRAME]); }

    static bool all_finite(const Bike *b)
    {
        for (dBodyID body : b->bodies) {
            const dReal *arrays[4] = {dBodyGetPosition(body), dBodyGetLinearVel(body),
                                      dBodyGetAngularVel(body), dBodyGetQuaternion(body)};
            for (const dReal *a : arrays)
                for (int k = 0; k < (a == arrays[3] ? 4 : 3); k++)
                    if (!std::isfinite(a[k]))
                        return false;
        }
        return std::isfinite(b->engine_speed) && std::isfinite(b->drive_angle);
    }

    // The steering torque put on the front wheel, about the steering axis.
    static double steering_torque(const Bike *b)
    {
        const BikeModel &m = b->model;
        double a[3];
        for (int k = 0; k < 3; k++)
            a[k] = (double)m.fork_upper_pos[k] - m.fork_lower_pos[k];
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        dVector3 w;
        dBodyVectorToWorld(b->bodies[BIKE_BODY_FRAME], a[0] / l, a[1] / l, a[2] / l, w);
        const dReal *t = dBodyGetTorque(b->bodies[BIKE_BODY_FRONT_WHEEL]);
        return t[0] * w[0] + t[1] * w[1] + t[2] * w[2];
    }

    // Every body's pose and motion and the drivetrain state as raw bytes.
    static std::string state_bytes(const Bike *b)
    {
        std::string s;
        auto put = [&s](const void *p, size_t n) { s.append((const char *)p, n); };
        for (dBodyID body : b->bodies) {
            put(dBodyGetPosition(body), 3 * sizeof(dReal));
            put(dBodyGetQuaternion(body), 4 * sizeof(dReal));
            put(dBodyGetLinearVel(body), 3 * sizeof(dReal));
            put(dBodyGetAngularVel(body), 3 * sizeof(dReal));
        }
        put(&b->engine_speed, sizeof b->engine_speed);
        put(&b->drive_angle, sizeof b->drive_angle);
        put(&b->gear, sizeof b->gear);
        put(&b->front_wheel.depth, sizeof(float));
        put(&b->rear_wheel.depth, sizeof(float));
        return s;
    }

    TerrainPtr ground_;
    Terrain *saved_terrain_ = nullptr;
    std::vector<Bike *> riders_;
};
