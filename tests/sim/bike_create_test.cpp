// Bike creation, release and the pose utilities.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bike_fixture.h"
#include "track/shape.h"

namespace
{


// Gives the position a body has in a bike that was just created or reset. The rider is the default
// case, so a new body index added without its own case would silently get the rider's position.
const float *rest_of(const BikeModel &m, int body)
{
    switch (body) {
    case BIKE_BODY_FRAME: return m.frame_pos;
    case BIKE_BODY_FRONT_WHEEL: return m.front_wheel_pos;
    case BIKE_BODY_REAR_WHEEL: return m.rear_wheel_pos;
    case BIKE_BODY_FORK_UPPER: return m.fork_upper_pos;
    case BIKE_BODY_FORK_LOWER: return m.fork_lower_pos;
    case BIKE_BODY_SWINGARM: return m.swingarm_pos;
    default: return m.rider_pos;
    }
}

// Returns the mass alone for sums, and also fills `out` when a caller needs the inertia or the
// centre of mass.
double body_mass(dBodyID body, dMass *out = nullptr)
{
    dMass m;
    dBodyGetMass(body, &m);
    if (out)
        *out = m;
    return m.mass;
}

// Checks the full rest state: model positions, no rotation and exactly zero velocities. Creation
// and reset both have to meet it.
void expect_at_rest(const Bike *b)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(b->bodies[i]);
        const dReal *r = dBodyGetRotation(b->bodies[i]);
        const float *want = rest_of(b->model, i);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[k], want[k], 1e-6) << "body " << i << " axis " << k;
        // ODE stores a 3x3 rotation with rows four numbers wide, the fourth being padding, hence
        // `row * 4 + col`.
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                EXPECT_NEAR(r[row * 4 + col], row == col ? 1.0 : 0.0, 1e-12) << "body " << i;
        const dReal *v = dBodyGetLinearVel(b->bodies[i]);
        const dReal *w = dBodyGetAngularVel(b->bodies[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(v[k], 0.0);
            EXPECT_EQ(w[k], 0.0);
        }
    }
}

// Everything of a body that the world step changes, as raw bytes.
std::vector<unsigned char> body_state(const Bike *b)
{
    // Each body adds 13 numbers: position, quaternion, linear and angular velocity. The counts
    // passed to `add` leave out the padding element of ODE's vectors, which is not part of the
    // state.
    std::vector<unsigned char> out;
    auto add = [&](const dReal *v, int n) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(v);
        out.insert(out.end(), bytes, bytes + n * sizeof(dReal));
    };
    for (dBodyID body : b->bodies) {
        add(dBodyGetPosition(body), 3);
        add(dBodyGetQuaternion(body), 4);
        add(dBodyGetLinearVel(body), 3);
        add(dBodyGetAngularVel(body), 3);
    }
    return out;
}

// The ground test is passed as a plain function that takes just the bike, so its counter and limit
// have to be globals. Set both before each placement call.
int g_touch_calls = 0;
int g_touch_limit = 0;

// Touches for the first g_touch_limit calls; leaves a contact joint behind
// each time, as the ground test does.
int touches_for_a_while(Bike *b)
{
    g_touch_calls++;
    // The call that finds the bike clear is counted too, so a placement that needs 3 lifts makes 4
    // calls.
    if (g_touch_calls > g_touch_limit)
        return 0;
    dContact contact{};
    contact.geom.pos[1] = 0;
    contact.geom.normal[1] = 1;
    contact.geom.depth = 0.1;
    // The joint goes into the shared contact group and ties the frame to the static world. It
    // raises the frame's joint count until the group is emptied, which is how the placement test
    // notices leftovers.
    dJointID j = dJointCreateContact(g_physics_world, g_contact_group, &contact);
    dJointAttach(j, b->bodies[BIKE_BODY_FRAME], nullptr);
    return 1;
}


} // namespace

TEST_F(BikeTest, EveryModelCreatesAtRestWithItsRigAndFreesCleanly)
{
    // The model table ends with a null pointer. The bikes are created directly and freed inside
    // the loop, so that `bike_free` is exercised for each model.
    for (int k = 0; g_bike_models[k]; k++) {
        const BikeModel *model = g_bike_models[k];
        SCOPED_TRACE(model->name);
        Bike *b = bike_create(model->name, 7, "21", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->model.name, model->name);
        // The bike holds its own copy of the model, compared byte for byte.
        EXPECT_EQ(std::memcmp(&b->model, model, sizeof *model), 0);
        EXPECT_EQ(b->slot, 7);
        EXPECT_EQ(b->engine_inertia, model->engine_inertia);
        expect_at_rest(b);

        double sum = 0;
        for (dBodyID body : b->bodies) {
            ASSERT_NE(body, nullptr);
            EXPECT_GT(body_mass(body), 0.0);
            sum += body_mass(body);
        }
        EXPECT_NEAR(b->total_mass, sum, 1e-5);

        // The expected joint type and the bodies at its two ends. The order matters: ODE measures
        // a joint's angle or position from one body to the other, so swapping them flips the sign
        // that the stops rely on.
        struct Want {
            int type;
            int first, second;
        };
        // Rows follow the joint indices: front axle, rear axle, steering head, fork slider,
        // swingarm pivot and rider mount.
        const Want joints[BIKE_JOINT_COUNT] = {
            {dJointTypeHinge, BIKE_BODY_FORK_LOWER, BIKE_BODY_FRONT_WHEEL},
            {dJointTypeHinge, BIKE_BODY_SWINGARM, BIKE_BODY_REAR_WHEEL},
            {dJointTypeHinge, BIKE_BODY_FORK_UPPER, BIKE_BODY_FRAME},
            {dJointTypeSlider, BIKE_BODY_FORK_UPPER, BIKE_BODY_FORK_LOWER},
            {dJointTypeHinge, BIKE_BODY_SWINGARM, BIKE_BODY_FRAME},
            {dJointTypeHinge2, BIKE_BODY_RIDER, BIKE_BODY_FRAME},
        };
        for (int j = 0; j < BIKE_JOINT_COUNT; j++) {
            ASSERT_NE(b->joints[j], nullptr) << j;
            EXPECT_EQ(dJointGetType(b->joints[j]), joints[j].type) << j;
            EXPECT_EQ(dJointGetBody(b->joints[j], 0), b->bodies[joints[j].first]) << j;
            EXPECT_EQ(dJointGetBody(b->joints[j], 1), b->bodies[joints[j].second]) << j;
            // ODE keeps this pointer and writes the joint's forces through it at each world step,
            // so the array must live as long as the joint does.
            EXPECT_EQ(dJointGetFeedback(b->joints[j]), &b->joint_feedback[j]) << j;
        }
        EXPECT_EQ(b->front_wheel.body, b->bodies[BIKE_BODY_FRONT_WHEEL]);
        EXPECT_EQ(b->rear_wheel.body, b->bodies[BIKE_BODY_REAR_WHEEL]);
        EXPECT_EQ(b->front_wheel.rim_radius, model->front_rim_radius);
        EXPECT_EQ(b->rear_wheel.tube_radius, model->rear_tube_radius);
        EXPECT_EQ(b->front_wheel.axle[0], 1.0f);
        EXPECT_EQ(b->rear_wheel.axle[1], 0.0f);
        // Finite rotation integrates fast spin more accurately than ODE's default small-angle
        // update, and it is the wheels that spin fast.
        EXPECT_TRUE(dBodyGetFiniteRotationMode(b->bodies[BIKE_BODY_FRONT_WHEEL]));
        EXPECT_TRUE(dBodyGetFiniteRotationMode(b->bodies[BIKE_BODY_REAR_WHEEL]));
        EXPECT_FALSE(dBodyGetFiniteRotationMode(b->bodies[BIKE_BODY_FRAME]));

        // A gate tick is a 4-byte `uint32_t`. `array_append` takes a pointer to one element, so
        // the size must match what callers pass.
        EXPECT_EQ(b->gate_ticks.element_size, 4);
        EXPECT_EQ(b->gate_ticks.capacity, 16);
        EXPECT_EQ(b->route.element_size, BIKE_LINE_SAMPLE_BYTES);
        EXPECT_EQ(b->line_buffers[1].element_size, BIKE_LINE_SAMPLE_BYTES);
        EXPECT_EQ(b->curve_limit_tick, -999999);
        EXPECT_EQ(b->last_contact_tick, -1);
        EXPECT_EQ(b->landing_multiplier, 1.0f);
        // 0x0d is bit 0, wheelie mode 2 and the front antilock bit.
        EXPECT_EQ(b->flags, 0x0d);
        EXPECT_EQ(b->number_plate_texture, 0u);
        EXPECT_EQ(bike_free(b), nullptr);
    }
}

TEST_F(BikeTest, BodyMassesFollowTheRig)
{
    for (const char *name : {"ve250f(2009)", "mk50ve", "taf450(2011)"}) {
        SCOPED_TRACE(name);
        Bike *b = make(name);
        const BikeModel &m = b->model;
        dMass mass[BIKE_BODY_COUNT];
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            body_mass(b->bodies[i], &mass[i]);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(mass[i].c[k], 0.0, 1e-12) << "body " << i;
        }
        // A new bike carries two thirds of the rider's mass on the frame and one third on the
        // separate rider body.
        EXPECT_NEAR(mass[BIKE_BODY_FRAME].mass, m.frame_mass + m.rider_mass * 2 / 3, 1e-6);
        EXPECT_NEAR(mass[BIKE_BODY_RIDER].mass, m.rider_mass / 3, 1e-6);
        // A solid sphere has the inertia 2/5 m r^2, here with a third of the rider's mass and a
        // radius of 1.
        EXPECT_NEAR(mass[BIKE_BODY_RIDER].I[0], 0.4 * m.rider_mass / 3, 1e-6); // radius 1 ft
        EXPECT_NEAR(mass[BIKE_BODY_FORK_UPPER].mass, m.fork_mass, 1e-6);
        EXPECT_NEAR(mass[BIKE_BODY_FORK_LOWER].mass, m.fork_mass, 1e-6);
        EXPECT_EQ(std::memcmp(mass[BIKE_BODY_FORK_UPPER].I, mass[BIKE_BODY_FORK_LOWER].I,
                              sizeof(dMatrix3)),
                  0);
        EXPECT_NEAR(mass[BIKE_BODY_SWINGARM].mass, 2 * m.swingarm_arm_mass, 1e-6);

        // The ring of 16 spheres is a thin hoop about the axle.
        struct WheelCase {
            int body;
            double hub, hub_r, ring, rim, tube;
        };
        const WheelCase wheels[] = {
            {BIKE_BODY_FRONT_WHEEL, m.front_hub_mass, m.front_hub_radius, m.front_ring_mass,
             m.front_rim_radius, m.front_tube_radius},
            {BIKE_BODY_REAR_WHEEL, m.rear_hub_mass, m.rear_hub_radius, m.rear_ring_mass,
             m.rear_rim_radius, m.rear_tube_radius},
        };
        for (const WheelCase &w : wheels) {
            const dMass &wm = mass[w.body];
            // The hub is one solid sphere. The 16 ring spheres share the ring's mass, so their own
            // inertias add up to 2/5 of the whole ring mass times the tube radius squared.
            const double hub_i = 0.4 * w.hub * w.hub_r * w.hub_r;
            const double tube_i = 0.4 * w.ring * w.tube * w.tube;
            EXPECT_NEAR(wm.mass, w.hub + w.ring, 1e-6);
            // Each ring sphere is `rim` away from the axle, which adds the full m r^2. About y or
            // z the squared distances average to half of that over the evenly spaced ring.
            EXPECT_NEAR(wm.I[0], hub_i + tube_i + w.ring * w.rim * w.rim, 1e-6);      // Ixx
            EXPECT_NEAR(wm.I[5], hub_i + tube_i + w.ring * w.rim * w.rim / 2, 1e-6);  // Iyy
            EXPECT_NEAR(wm.I[10], hub_i + tube_i + w.ring * w.rim * w.rim / 2, 1e-6); // Izz
            // Indices 1 and 6 are the xy and yz products of inertia. They vanish because the ring
            // is symmetric.
            EXPECT_NEAR(wm.I[1], 0.0, 1e-9);
            EXPECT_NEAR(wm.I[6], 0.0, 1e-9);
        }

        // The fork legs lie along the steering axis: no inertia about it
        // beyond the legs' own thin-cylinder share.
        const dMass &fork = mass[BIKE_BODY_FORK_UPPER];
        // The steering axis runs from the lower fork body to the upper one and has no sideways
        // part.
        const double ay = m.fork_upper_pos[1] - m.fork_lower_pos[1];
        const double az = m.fork_upper_pos[2] - m.fork_lower_pos[2];
        const double len = std::sqrt(ay * ay + az * az);
        const double axis[3] = {0, ay / len, az / len};
        double about_axis = 0;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                about_axis += axis[r] * fork.I[r * 4 + c] * axis[c];
        // Two legs of half the mass each, an eighth of the spacing in radius and half the spacing
        // from the axis. With a spacing of 0.8 that is 0.5 * 0.01 + 0.16, or 0.165 times the fork
        // mass.
        const double leg_r = m.fork_leg_spacing / 8, offset = m.fork_leg_spacing / 2;
        EXPECT_NEAR(about_axis, m.fork_mass * (0.5 * leg_r * leg_r + offset * offset), 1e-6);
    }
}

TEST_F(BikeTest, JointsSitAtTheRigsAnchorsAndStops)
{
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    dVector3 v;
    dJointGetHingeAnchor(b->joints[BIKE_JOINT_FRONT_AXLE], v);
    EXPECT_NEAR(v[1], m.front_wheel_pos[1], 1e-6);
    EXPECT_NEAR(v[2], m.front_wheel_pos[2], 1e-6);
    dJointGetHingeAxis(b->joints[BIKE_JOINT_REAR_AXLE], v);
    EXPECT_NEAR(v[0], 1.0, 1e-12);

    dJointID steer = b->joints[BIKE_JOINT_STEERING_HEAD];
    dJointGetHingeAnchor(steer, v);
    EXPECT_NEAR(v[1], m.fork_upper_pos[1], 1e-6);
    EXPECT_NEAR(v[2], m.fork_upper_pos[2], 1e-6);
    dJointGetHingeAxis(steer, v);
    // The hinge axis must lie along the line between the two fork bodies. Comparing the ratio z/y
    // leaves its length and sign out of it.
    const double dy = m.fork_upper_pos[1] - m.fork_lower_pos[1];
    const double dz = m.fork_upper_pos[2] - m.fork_lower_pos[2];
    EXPECT_NEAR(v[2] / v[1], dz / dy, 1e-6);
    // The bars turn at most 45 degrees each way from straight ahead.
    EXPECT_NEAR(dJointGetHingeParam(steer, dParamLoStop), -kPi / 4, 1e-12);
    EXPECT_NEAR(dJointGetHingeParam(steer, dParamHiStop), kPi / 4, 1e-12);
    EXPECT_NEAR(dJointGetHingeAngle(steer), 0.0, 1e-12);

    dJointID slider = b->joints[BIKE_JOINT_FORK_SLIDER];
    dJointGetSliderAxis(slider, v);
    EXPECT_NEAR(v[2] / v[1], dz / dy, 1e-6);
    // The slider reads 0 at rest and can go down to minus the travel, so the fork rests at its
    // extended end. The upper stop is a tiny value just above 0.
    EXPECT_EQ(dJointGetSliderParam(slider, dParamLoStop), -m.fork_travel);
    EXPECT_EQ(dJointGetSliderParam(slider, dParamHiStop), BIKE_TOP_STOP);
    EXPECT_LT(BIKE_TOP_STOP, 1e-5);
    // With no bounce, reaching a stop does not throw the fork back.
    EXPECT_EQ(dJointGetSliderParam(slider, dParamBounce), 0.0);
    EXPECT_NEAR(dJointGetSliderPosition(slider), 0.0, 1e-12);

    dJointID pivot = b->joints[BIKE_JOINT_SWINGARM_PIVOT];
    dJointGetHingeAnchor(pivot, v);
    EXPECT_NEAR(v[1], m.swingarm_pivot[1], 1e-6);
    EXPECT_NEAR(v[2], m.swingarm_pivot[2], 1e-6);
    // The swingarm follows the same scheme as the fork, with its travel as an angle: 0 at rest and
    // compression towards the negative stop.
    EXPECT_NEAR(dJointGetHingeParam(pivot, dParamLoStop), -m.swingarm_travel, 1e-7);
    EXPECT_EQ(dJointGetHingeParam(pivot, dParamHiStop), BIKE_TOP_STOP);
    EXPECT_EQ(dJointGetHingeParam(pivot, dParamBounce), 0.0);

    dJointID mount = b->joints[BIKE_JOINT_RIDER_MOUNT];
    dJointGetHinge2Anchor(mount, v);
    EXPECT_NEAR(v[0], 0.0, 1e-9);
    EXPECT_NEAR(v[1], m.rider_pos[1], 1e-6);
    // The pivot lies 50 ft ahead of the bike at the rider's height. On so long a radius, turning
    // about it moves the rider almost straight up and down: half a foot up shifts it just 0.0025
    // ft along the bike.
    EXPECT_NEAR(v[2], -50.0, 1e-9);
    // The first axis lies in the y-z plane at 45 degrees. Both its stops are 0, which locks it and
    // leaves the turn about x, the up-and-down motion, free.
    dJointGetHinge2Axis1(mount, v);
    EXPECT_NEAR(v[0], 0.0, 1e-12);
    EXPECT_NEAR(v[1], v[2], 1e-12);
    dJointGetHinge2Axis2(mount, v);
    EXPECT_NEAR(v[0], 1.0, 1e-12);
    EXPECT_EQ(dJointGetHinge2Param(mount, dParamLoStop), 0.0);
    EXPECT_EQ(dJointGetHinge2Param(mount, dParamHiStop), 0.0);
}

TEST_F(BikeTest, EveryModelFallsFreelyInOnePiece)
{
    // At 128 steps a second, 64 steps are half a second.
    const int steps = 64;
    for (int k = 0; g_bike_models[k]; k++) {
        SCOPED_TRACE(g_bike_models[k]->name);
        Bike *b = bike_create(g_bike_models[k]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        for (int s = 0; s < steps; s++)
            physics_world_step();
        const double t = steps / 128.0;
        const dReal *frame = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            const dReal *p = dBodyGetPosition(b->bodies[i]);
            const dReal *v = dBodyGetLinearVel(b->bodies[i]);
            const dReal *w = dBodyGetAngularVel(b->bodies[i]);
            const dReal *q = dBodyGetQuaternion(b->bodies[i]);
            for (int c = 0; c < 3; c++) {
                // Stops at the first number that is not finite, since one bad body soon spreads
                // through the joints to the others.
                ASSERT_TRUE(std::isfinite(p[c]) && std::isfinite(v[c]) && std::isfinite(w[c]));
            }
            for (int c = 0; c < 4; c++)
                ASSERT_TRUE(std::isfinite(q[c]));
            // Gravity is 32 ft/s^2, so after half a second each body falls at 16 ft/s. A joint
            // built under strain would push some bodies away from that.
            EXPECT_NEAR(v[1], -32.0 * t, 1e-3) << "body " << i;
            EXPECT_NEAR(v[2], 0.0, 1e-3) << "body " << i;
            // The bike keeps its shape on the way down.
            const float *rest = rest_of(b->model, i);
            const float *frame_rest = b->model.frame_pos;
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(p[c] - frame[c], rest[c] - frame_rest[c], 1e-3) << "body " << i;
        }
        // The world's integrator: v += g h, then p += v h, every step.
        const double h = 1.0 / 128;
        // Velocity is updated before position, so step k falls k * g * h^2. The sum over 64 steps
        // is 32 / 16384 * 2080 = 4.0625 ft, slightly more than the 4 ft of the exact formula.
        EXPECT_NEAR(frame[1], b->model.frame_pos[1] - 32.0 * h * h * steps * (steps + 1) / 2, 1e-4);
        bike_free(b);
    }
}

TEST_F(BikeTest, IdenticalRunsGiveBitIdenticalStates)
{
    // Each run builds its world, steps it and tears it down, so nothing can carry over from the
    // first to the second. The state is copied out before the bike is freed.
    auto run = [] {
        physics_world_create();
        Bike *b = bike_create("ko250f(2009)", 0, "5", nullptr, nullptr, nullptr, nullptr);
        // A turned, shifted and spinning bike makes the joints work, so the comparison covers the
        // constraint solver and not just free fall.
        bike_rotate(b, 0, 1, 0, 0.3f);
        bike_translate(b, 10, 2, -4);
        dBodySetAngularVel(b->bodies[BIKE_BODY_FRONT_WHEEL], 30, 0, 0);
        dBodySetAngularVel(b->bodies[BIKE_BODY_FRAME], 0.2, 0.1, 0.4);
        for (int s = 0; s < 256; s++)
            physics_world_step();
        std::vector<unsigned char> state = body_state(b);
        bike_free(b);
        physics_world_destroy();
        return state;
    };
    physics_world_destroy(); // each run builds its own world
    const std::vector<unsigned char> first = run();
    const std::vector<unsigned char> second = run();
    // Puts a world back before the assertion below, which may leave the test early.
    physics_world_create();
    ASSERT_EQ(first.size(), second.size());
    // Compares bytes instead of using a tolerance: the smallest difference in rounding between the
    // two runs counts as a failure.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size()), 0);
}

TEST_F(BikeTest, UnknownModelNamesTakeASubstitute)
{
    struct Case {
        const char *asked;
        const char *got;
    };
    // Names are matched in full: "ve250f" is the start of a known name and still gets the general
    // substitute. "ko125(2010)" has a substitute of its own.
    const Case cases[] = {
        {"ko125(2010)", "ta125"},
        {"foo", "ko250f(2009)"},
        {"ve250f", "ko250f(2009)"},
        {"", "ko250f(2009)"},
    };
    for (const Case &c : cases) {
        // Remembers where the next console line will go, since creating the bike prints the
        // message there.
        const int before = g_console_next;
        Bike *b = make(c.asked);
        EXPECT_STREQ(b->model.name, c.got) << c.asked;
        // The first line; the missing part files follow it.
        EXPECT_EQ(g_console_lines[before], std::string("bike info for '") + c.asked +
                                               "' not found using '" + c.got + "' instead");
    }
    const int before = g_console_next;
    EXPECT_STREQ(make("mk50ri")->model.name, "mk50ri");
    // The console is a ring of `CON_LINES` entries, so the scan wraps round until it reaches the
    // current write position.
    for (int i = before; i != g_console_next; i = (i + 1) % CON_LINES)
        EXPECT_EQ(std::strstr(g_console_lines[i], "bike info"), nullptr); // an exact name is found
    EXPECT_STREQ(make(nullptr)->model.name, "ko250f(2009)");
}

TEST_F(BikeTest, NumberTextKeepsSevenCharacters)
{
    // Longer numbers are cut after seven characters, and a null number gives an empty string and
    // not a null pointer.
    EXPECT_STREQ(bike_get_number_text(make("ve125", "0123456789")), "0123456");
    EXPECT_STREQ(bike_get_number_text(make("ve125", "1234567")), "1234567");
    EXPECT_STREQ(bike_get_number_text(make("ve125", "7")), "7");
    EXPECT_STREQ(bike_get_number_text(make("ve125", nullptr)), "");
}

TEST_F(BikeTest, TextureNamesAreCheckedAndDefaultToTheModels)
{
    Bike *plain = make("ve250f_se(2006)");
    EXPECT_STREQ(bike_get_body_texture_name(plain), "@rider_body.png");
    EXPECT_STREQ(bike_get_helmet_texture_name(plain), "@rider_head.png");
    // The bike texture's default name leaves out the year of the model, while the wheels, body and
    // helmet share generic files.
    EXPECT_STREQ(bike_get_bike_texture_name(plain), "@ve250f_se.png");
    EXPECT_STREQ(bike_get_wheels_texture_name(plain), "@wheels.png");

    // Liveries of safe names whose files are missing fall back to the
    // model's own (liveries that are there have tests of their own).
    Bike *own = make("ve250f(2009)", "1", "@rider_body-red-1.png", "@rider_head-blue-2.png",
                     "@ve250f-green-1.png", "liveries/wheels-gold-1.png");
    EXPECT_STREQ(bike_get_body_texture_name(own), "@rider_body.png");
    EXPECT_STREQ(bike_get_helmet_texture_name(own), "@rider_head.png");
    EXPECT_STREQ(bike_get_bike_texture_name(own), "@ve250f.png");
    EXPECT_STREQ(bike_get_wheels_texture_name(own), "@wheels.png");

    // With the leading "@" and the ending, the name is five characters longer than `VFS_NAME_MAX`.
    const std::string long_name = "@" + std::string(VFS_NAME_MAX, 'a') + ".png";
    // One kind of refused name per slot: a path that climbs with "..", an absolute path, an
    // overlong name and a drive prefix. Each slot has to fall back on its own to the model's
    // texture.
    Bike *bad = make("ve250f(2009)", "1", "@../../secret.png", "/etc/passwd", long_name.c_str(),
                     "C:wheels.png");
    EXPECT_STREQ(bike_get_body_texture_name(bad), "@rider_body.png");
    EXPECT_STREQ(bike_get_helmet_texture_name(bad), "@rider_head.png");
    EXPECT_STREQ(bike_get_bike_texture_name(bad), "@ve250f.png");
    EXPECT_STREQ(bike_get_wheels_texture_name(bad), "@wheels.png");
}

TEST_F(BikeTest, NumberPlateColours)
{
    Bike *b = make("ve125");
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(b->plate_background, white, 3), 0);
    EXPECT_EQ(std::memcmp(b->plate_foreground, black, 3), 0);

    struct Case {
        const char *info;
        uint8_t bg[3], fg[3];
    };
    // Channels are held to 0..1, multiplied by 255 and cut down: 0.5 gives 127 and 0.75 gives 191.
    // A tag with a missing, infinite or NaN channel changes nothing. A blank after the colon and a
    // missing closing bracket are accepted, but a blank before a comma is not.
    const Case cases[] = {
        {"[numberbackground:1,0,0]", {255, 0, 0}, {0, 0, 0}},
        {"[numberbackground:1,0]", {255, 255, 255}, {0, 0, 0}},
        {"x [numberforeground:0.5,2,-1] [numberbackground:0,0,0.2]", {0, 0, 51}, {127, 255, 0}},
        {"[numberbackground:nan,0,0]", {255, 255, 255}, {0, 0, 0}},
        {"[numberbackground:inf,0,0][numberforeground:1,1,1]", {255, 255, 255}, {255, 255, 255}},
        {"[numberbackground: 0.25,0.5,0.75", {63, 127, 191}, {0, 0, 0}},
        {"[numberbackground:0.25 ,0.5,0.75]", {255, 255, 255}, {0, 0, 0}},
        {"no tags", {255, 255, 255}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Starts from the default colours, because a tag that is absent or refused must leave the
        // caller's values alone.
        uint8_t bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
        bike_parse_plate_colours(c.info, bg, fg);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(bg[i], c.bg[i]) << c.info << " " << i;
            EXPECT_EQ(fg[i], c.fg[i]) << c.info << " " << i;
        }
    }
    // Values unlike the defaults show that a null text leaves the buffers untouched and does not
    // reset them to white and black.
    uint8_t bg[3] = {1, 2, 3}, fg[3] = {4, 5, 6};
    bike_parse_plate_colours(nullptr, bg, fg);
    EXPECT_EQ(bg[2], 3);
    EXPECT_EQ(fg[0], 4);
}

TEST(BikeVariantName, LiveryVariantsOfPartFiles)
{
    struct Case {
        const char *base, *texture, *suffix, *want;
    };
    // The variant is the text between the first two dashes of the texture's file name, put before
    // the extension of the base name, which is replaced by `suffix`. Dashes in folder names do not
    // count. With fewer than two dashes, or no extension on the base's own file name, the result
    // is null.
    const Case cases[] = {
        {"@ve250f_frame.zm", "@ve250f-red-2.png", ".zm", "@ve250f_frame-red.zm"},
        {"@ve250f_frame.zm", "@ve250f-blue-1.png", ".foo", "@ve250f_frame-blue.foo"},
        {"@ve250f_frame.zm", "mods/my-bike/ve250f-red-2.png", ".zm", "@ve250f_frame-red.zm"},
        {"@ve250f_frame.zm", "@ve250f-a-b-c.png", ".zm", "@ve250f_frame-a.zm"},
        {"@ve250f_frame.zm", "@ve250f--x.png", ".zm", "@ve250f_frame-.zm"},
        {"@ve250f_frame.zm", "@ve250f-red.png", ".zm", nullptr},
        {"@ve250f_frame.zm", "my-own-folder/plain.png", ".zm", nullptr},
        {"@ve250f_frame", "@ve250f-red-2.png", ".zm", nullptr},
        {"@bikes.v2/frame", "@ve250f-red-2.png", ".zm", nullptr},
        {"@bikes.v2/frame.zm", "@ve250f-red-2.png", ".zm", "@bikes.v2/frame-red.zm"},
        {"@ve250f_frame.zm", nullptr, ".zm", nullptr},
    };
    for (const Case &c : cases) {
        char *got = bike_variant_file_name(c.base, c.texture, c.suffix);
        if (c.want) {
            ASSERT_NE(got, nullptr) << c.base << " " << c.texture;
            EXPECT_STREQ(got, c.want);
        } else {
            EXPECT_EQ(got, nullptr) << c.base << " " << (c.texture ? c.texture : "(null)");
        }
        // The name is allocated for the caller, who must free it. Freeing the null of a failed
        // case does nothing.
        free(got);
    }
}

TEST_F(BikeTest, ResetPoseClearsTheRideAndRemountsTheRider)
{
    Bike *b = make("ve250(2012)");
    // Moves the bodies onto one spot with velocities and a pending force, so that a reset which
    // missed one of these would fail below.
    for (dBodyID body : b->bodies) {
        dBodySetPosition(body, 50, 9, -3);
        dBodySetLinearVel(body, 1, 2, 3);
        dBodySetAngularVel(body, 4, 5, 6);
        dBodyAddForce(body, 7, 8, 9);
    }
    // Takes the rider off the bike. The reset has to attach the same joint to both bodies again.
    dJointAttach(b->joints[BIKE_JOINT_RIDER_MOUNT], nullptr, nullptr);
    uint32_t tick = 99;
    array_append(&b->gate_ticks, &tick);
    array_append(&b->route, nullptr);
    array_append(&b->line_buffers[1], nullptr);
    // From here the ride's state gets values that differ from those after a reset, so a field that
    // was left out shows up.
    b->gates_passed = 4;
    b->gear = 3;
    b->last_shift = 1;
    b->throttle = b->clutch = b->front_brake = b->rear_brake = b->dab = 1;
    b->foot_down = b->back_up = 1;
    b->steer = b->lean = -1;
    b->route_target = b->route_segment = b->recovery = b->personality = 2;
    b->curve_limit_tick = 5;
    b->chosen_ids[2] = 7;
    b->line_buffer_invalid = 3;
    b->drive_angle = b->engine_speed = b->bump_timer = 1;
    b->finished = b->rider_down = 1;
    b->crash_timer = 300;
    b->rider_velocity_ring[2][1] = 4;
    b->last_contact_tick = 88;
    b->landing_multiplier = 2;
    b->joint_feedback[3].f1[1] = 5;
    b->leveling = 77; // the setup is not part of the pose

    bike_reset_pose(b);
    expect_at_rest(b);
    for (dBodyID body : b->bodies)
        EXPECT_EQ(dBodyGetForce(body)[1], 0.0);
    EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER_MOUNT], 0), b->bodies[BIKE_BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER_MOUNT], 1), b->bodies[BIKE_BODY_FRAME]);
    EXPECT_EQ(b->gate_ticks.count, 0);
    EXPECT_EQ(b->route.count, 0);
    EXPECT_EQ(b->line_buffers[1].count, 0);
    EXPECT_EQ(b->gates_passed, 0);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->last_shift, 0);
    for (float input : {b->throttle, b->clutch, b->front_brake, b->rear_brake, b->steer, b->dab,
                        b->foot_down, b->back_up, b->lean})
        EXPECT_EQ(input, 0.0f);
    EXPECT_EQ(b->route_target, 0);
    EXPECT_EQ(b->personality, 0);
    EXPECT_EQ(b->curve_limit_tick, -999999);
    EXPECT_EQ(b->chosen_ids[2], 0);
    EXPECT_EQ(b->line_buffer_invalid, 0);
    EXPECT_EQ(b->engine_speed, 0.0f);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->rider_down, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->rider_velocity_ring[2][1], 0.0f);
    EXPECT_EQ(b->last_contact_tick, -1);
    EXPECT_EQ(b->landing_multiplier, 1.0f);
    EXPECT_EQ(b->joint_feedback[3].f1[1], 0.0);
    EXPECT_EQ(b->leveling, 77.0f);
    // The stored positions are reset together with the bodies. `bike_replace_on_ground` works from
    // them, so old ones would bring back the former place.
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(b->stored_positions[i][k], rest_of(b->model, i)[k]);

    // The mount holds the rider on the frame again: a shove of the frame
    // takes the rider along, free only to slide up and down (the rider's
    // springs hold that in a race).
    dBodySetLinearVel(b->bodies[BIKE_BODY_FRAME], 3, 0, -2);
    for (int s = 0; s < 64; s++)
        physics_world_step();
    EXPECT_GT(dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[0], 0.1);
    const dReal *rider = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
    dVector3 local;
    // Converts the rider's position to frame coordinates, so that the frame may move and turn
    // without upsetting the comparison.
    dBodyGetPosRelPoint(b->bodies[BIKE_BODY_FRAME], rider[0], rider[1], rider[2], local);
    EXPECT_NEAR(local[0], 0.0, 1e-3);
    // Loose along y, where the mount lets the rider slide, and tight along x and z, where it has
    // to hold.
    EXPECT_NEAR(local[1], b->model.rider_pos[1] - b->model.frame_pos[1], 0.5);
    EXPECT_NEAR(local[2], b->model.rider_pos[2] - b->model.frame_pos[2], 2e-3);
}

TEST_F(BikeTest, RotateAboutTheOriginThenTranslate)
{
    Bike *b = make("ve125");
    // The turn is about the world's origin, so it must come before the move. In the other order
    // the offset (100, 20, 30) would be turned as well and become (30, 20, -100).
    bike_rotate(b, 0, 1, 0, static_cast<float>(kPi / 2));
    bike_translate(b, 100, 20, 30);
    // A quarter turn about y takes +z to +x.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *rest = rest_of(b->model, i);
        const dReal *p = dBodyGetPosition(b->bodies[i]);
        EXPECT_NEAR(p[0], rest[2] + 100, 1e-5) << i;
        EXPECT_NEAR(p[1], rest[1] + 20, 1e-5) << i;
        EXPECT_NEAR(p[2], -rest[0] + 30, 1e-5) << i;
        const dReal *r = dBodyGetRotation(b->bodies[i]);
        EXPECT_NEAR(r[2], 1.0, 1e-6);  // row 0, column 2
        EXPECT_NEAR(r[8], -1.0, 1e-6); // row 2, column 0
    }
}

TEST_F(BikeTest, VelocitiesSavedAndRestoredAndBodiesDisabled)
{
    Bike *b = make("ri125");
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        // Differs from body to body, so velocities restored to the wrong body would be noticed.
        dBodySetLinearVel(b->bodies[i], i, 2 * i, -i);
        dBodySetAngularVel(b->bodies[i], 0.5 * i, 0, 3);
    }
    bike_save_velocities(b);
    // Body 4 was given 2 * 4 = 8 along y, and body 6 was given 0.5 * 6 = 3 about x.
    EXPECT_EQ(b->saved_linear_velocity[4][1], 8.0f);
    EXPECT_EQ(b->saved_angular_velocity[6][0], 3.0f);
    for (dBodyID body : b->bodies) {
        // Zeroes the velocities so that the values checked afterwards can only come from the saved
        // copy.
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    bike_restore_velocities(b);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        EXPECT_EQ(dBodyGetLinearVel(b->bodies[i])[2], -i);
        EXPECT_EQ(dBodyGetAngularVel(b->bodies[i])[0], 0.5 * i);
    }
    // ODE leaves disabled bodies out of its steps, so the bike stays put until it is enabled
    // again.
    bike_disable_bodies(b);
    for (dBodyID body : b->bodies)
        EXPECT_FALSE(dBodyIsEnabled(body));
    bike_enable_bodies(b);
    for (dBodyID body : b->bodies)
        EXPECT_TRUE(dBodyIsEnabled(body));
}

TEST_F(BikeTest, PlacementRaisesUntilClearAndIsBounded)
{
    Bike *b = make("ve250f(2009)");
    // The joints of the bike itself. After a placement the count must be the same, which shows
    // that the contacts made while probing were removed.
    const int own_joints = dBodyGetNumJoints(b->bodies[BIKE_BODY_FRAME]);
    struct Case {
        int touching, lifts;
    };
    // Needing exactly the maximum number of lifts still succeeds. A bike that keeps touching gives
    // -1, but it has been raised the maximum number of times by then.
    for (Case c : {Case{0, 0}, Case{3, 3}, Case{BIKE_PLACE_MAX_LIFTS, BIKE_PLACE_MAX_LIFTS},
                   Case{100000, -1}}) {
        SCOPED_TRACE(c.touching);
        g_touch_calls = 0;
        g_touch_limit = c.touching;
        b->rider_down = 1;
        EXPECT_EQ(bike_place_clear_of_ground(b, 10, 5, 20, 0, touches_for_a_while), c.lifts);
        const int raised = c.lifts < 0 ? BIKE_PLACE_MAX_LIFTS : c.lifts;
        // The ground is tested once before the first lift and once after each one.
        EXPECT_EQ(g_touch_calls, raised + 1);
        // A lift is a quarter foot: 3 of them on top of the asked height of 5 leave the frame 5.75
        // ft above its rest height.
        EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_BODY_FRAME])[1],
                    b->model.frame_pos[1] + 5 + 0.25 * raised, 1e-4);
        EXPECT_EQ(b->rider_down, 0);
        EXPECT_EQ(dBodyGetNumJoints(b->bodies[BIKE_BODY_FRAME]), own_joints);
    }

    for (Case c : {Case{0, 0}, Case{2, 2}, Case{100000, -1}}) {
        SCOPED_TRACE(c.touching);
        // The height below is measured from rest, so the lifts of the previous case must be undone
        // first.
        bike_reset_pose(b);
        g_touch_calls = 0;
        g_touch_limit = c.touching;
        EXPECT_EQ(bike_lift_clear_of_ground(b, touches_for_a_while), c.lifts);
        const int raised = c.lifts < 0 ? BIKE_PLACE_MAX_LIFTS : c.lifts;
        EXPECT_EQ(g_touch_calls, raised + 1);
        EXPECT_NEAR(dBodyGetPosition(b->bodies[BIKE_BODY_REAR_WHEEL])[1],
                    b->model.rear_wheel_pos[1] + 0.25 * raised, 1e-4);
        EXPECT_EQ(dBodyGetNumJoints(b->bodies[BIKE_BODY_FRAME]), own_joints);
    }
}

TEST_F(BikeTest, RiderMassSplitNeverEmptiesABody)
{
    Bike *b = make("taf450(2011)");
    const BikeModel &m = b->model;
    const float total = b->total_mass;
    struct Case {
        float x, rider_share;
    };
    // Shares are held between `BIKE_RIDER_SPLIT_MIN` and 1, and NaN takes the minimum. At 1 the
    // frame still has its own mass, so neither body ends up empty.
    const Case cases[] = {
        {0.33f, 0.33f},
        {0.5f, 0.5f},
        {1.0f, 1.0f},
        {0.0f, BIKE_RIDER_SPLIT_MIN},
        {-3.0f, BIKE_RIDER_SPLIT_MIN},
        {NAN, BIKE_RIDER_SPLIT_MIN},
        {5.0f, 1.0f},
        {INFINITY, 1.0f},
        {-INFINITY, BIKE_RIDER_SPLIT_MIN},
    };
    for (const Case &c : cases) {
        bike_set_rider_mass_split(b, c.x);
        const double rider = body_mass(b->bodies[BIKE_BODY_RIDER]);
        const double frame = body_mass(b->bodies[BIKE_BODY_FRAME]);
        EXPECT_NEAR(rider, c.rider_share * m.rider_mass, 1e-6) << c.x;
        // What the rider body does not carry goes to the frame. With a share of 0.5 each gets half
        // the rider, and the sum over the bodies stays the same.
        EXPECT_NEAR(frame, m.frame_mass + (1 - c.rider_share) * m.rider_mass, 1e-6) << c.x;
        EXPECT_GT(rider, 0.0);
        EXPECT_GT(frame, 0.0);
        double sum = 0;
        for (dBodyID body : b->bodies)
            sum += body_mass(body);
        EXPECT_NEAR(sum, total, 1e-5);
        EXPECT_EQ(b->total_mass, total);
    }
    // The last case left the rider at the minimum share. The world must still step with so light a
    // body without producing infinities.
    for (int s = 0; s < 16; s++)
        physics_world_step();
    EXPECT_TRUE(std::isfinite(dBodyGetPosition(b->bodies[BIKE_BODY_RIDER])[1]));
}

TEST_F(BikeTest, ShapeFilesGivePrivateCopies)
{
    const char *files[] = {"generic_frame.shp",      "generic_fork_upper.shp",
                           "generic_fork_lower.shp", "generic_swingarm.shp",
                           "generic_rider.shp",      "front_wheel.shp",
                           "rear_wheel.shp"};
    // The files must exist before the bikes are created, as that is when the shapes are loaded.
    // They hold a count of 2 and then a line for each sphere, starting with its centre and radius.
    for (const char *f : files)
        ASSERT_TRUE(
            test_write_file(home_ + f, "2\n0 0.5 0 0.25 1 2500 250\n0 -0.5 0 0.5 0.8 2000 200\n"));
    Bike *a = make("ve250f(2009)");
    Bike *b = make("mk50ve");
    CollisionShape *shapes_a[] = {a->frame_shape,     a->fork_upper_shape, a->fork_lower_shape,
                                  a->swingarm_shape,  a->rider_shape,      a->front_wheel_shape,
                                  a->rear_wheel_shape};
    for (CollisionShape *s : shapes_a) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count, 2);
        EXPECT_NE(s->source, nullptr);
        // The farthest point from the origin belongs to the second sphere: 0.5 to its centre plus
        // a radius of 0.5. The first reaches just 0.75.
        EXPECT_NEAR(shape_get_bound_radius(s), 1.0, 1e-6);
    }
    EXPECT_STREQ(shape_get_name(a->rider_shape), "@generic_rider.shp");
    // Two bikes of different models use the same generic file: one shared source and a private
    // copy for each bike.
    EXPECT_NE(a->frame_shape, b->frame_shape);
    EXPECT_EQ(a->frame_shape->source, b->frame_shape->source);
    a->frame_shape->spheres[0].x = 99; // the collision code writes world centres here
    EXPECT_EQ(b->frame_shape->spheres[0].x, 0.0f);
    EXPECT_EQ(a->frame_shape->source->spheres[0].x, 0.0f);
}

TEST_F(BikeTest, ReplaceOnGroundMovesByThePredictedMotionAndLifts)
{
    // No track is loaded: the ground is at height 0 everywhere.
    Bike *b = make("ve250f(2009)");
    // Height of the rear rim's lowest point at rest. The tube's radius is not subtracted, so
    // contact is reckoned at the rim.
    const float rear_bottom = b->model.rear_wheel_pos[1] - b->model.rear_rim_radius; // 0.29
    struct Case {
        float y, vx, vy;
        int ticks;
        float want_dy; // of every body relative to its stored position
    };
    // In the second case the rim is at 0.29 - 1 = -0.71 and is lifted by 0.71. In the third, -64
    // ft/s for 2 ticks is -1 ft, then the same lift, a net -0.29, while 128 ft/s moves it 2 ft
    // along x. In the fourth, one tick falls 0.5 ft and stays well clear of the ground.
    const Case cases[] = {
        {0, 0, 0, 0, 0},                        // rim bottom above the ground: stays
        {-1, 0, 0, 0, 1 - rear_bottom},         // below: lifted to touch it
        {0, 128, -64, 2, -1 + 1 - rear_bottom}, // falls 1 ft in 2 ticks, lifted back
        {5, 64, -64, 1, -0.5f},                 // high up: only moved
    };
    for (const Case &c : cases) {
        bike_reset_pose(b);
        bike_translate(b, 0, c.y, 0);
        // The stored positions are the starting point of the prediction, so they must match the
        // translated bike.
        for (int i = 0; i < BIKE_BODY_COUNT; i++)
            for (int k = 0; k < 3; k++)
                b->stored_positions[i][k] = static_cast<float>(dBodyGetPosition(b->bodies[i])[k]);
        // Just the frame is given a velocity, yet the checks expect the same shift for each body:
        // the bike moves as one piece by the frame's motion.
        dBodySetLinearVel(b->bodies[BIKE_BODY_FRAME], c.vx, c.vy, 0);
        bike_replace_on_ground(b, c.ticks);
        const float dx = c.vx * c.ticks / 128.0f;
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            const dReal *p = dBodyGetPosition(b->bodies[i]);
            EXPECT_NEAR(p[0], b->stored_positions[i][0] + dx, 1e-5) << c.y << " body " << i;
            EXPECT_NEAR(p[1], b->stored_positions[i][1] + c.want_dy, 1e-5) << c.y << " body " << i;
            EXPECT_NEAR(p[2], b->stored_positions[i][2], 1e-5);
        }
    }
}
