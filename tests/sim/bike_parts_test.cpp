// The part files of a bike: shapes, models and textures found through the
// caches, liveries and their fallback to the model's own files, the number
// plate and the normal and specular maps, with the generated data set and
// with small fixture files; the generated shapes stay off the ground while
// the bike rides; with an OpenGL context the textures and the plate's
// memory count.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "race/race.h"
#include "bike_step_fixture.h"
#include "gfx/glcaps.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "platform/window.h"

namespace {

// The sphere counts the data generator gives each shape.
constexpr int kFrameSpheres = 14, kForkUpperSpheres = 9, kForkLowerSpheres = 4;
constexpr int kSwingarmSpheres = 7, kRiderSpheres = 10, kWheelSpheres = 16;

// The 128 x 128 plate with its whole mip chain, RGBA.
constexpr unsigned kPlateBytes = 87380;

int console_count(const std::string &text)
{
    int n = 0;
    for (int i = 0; i < CON_LINES; i++)
        if (text == g_console_lines[i])
            n++;
    return n;
}

int console_count_containing(const char *text)
{
    int n = 0;
    for (int i = 0; i < CON_LINES; i++)
        if (std::strstr(g_console_lines[i], text))
            n++;
    return n;
}

void clear_console()
{
    for (auto &line : g_console_lines)
        line[0] = 0;
}

// A one-triangle model whose shininess tells the fixture files apart.
std::string tiny_model(int tag)
{
    return "ZM1\n" + std::to_string(tag) +
           " 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n";
}

// A 2 x 2 PPM, enough for the headless presence test of a texture.
const char kTinyPpm[] = "P3\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12\n";

struct PartSlot {
    const char *what;
    Model *Bike::*model;
    BikeFile file;
};

const PartSlot kModels[] = {
    {"frame", &Bike::frame_model, BIKE_FILE_FRAME_MODEL},
    {"fork upper", &Bike::fork_upper_model, BIKE_FILE_FORK_UPPER_MODEL},
    {"fork lower", &Bike::fork_lower_model, BIKE_FILE_FORK_LOWER_MODEL},
    {"swingarm", &Bike::swingarm_model, BIKE_FILE_SWINGARM_MODEL},
    {"front wheel", &Bike::front_wheel_model, BIKE_FILE_FRONT_WHEEL_MODEL},
    {"rear wheel", &Bike::rear_wheel_model, BIKE_FILE_REAR_WHEEL_MODEL},
    {"head", &Bike::head_model, BIKE_FILE_HEAD_MODEL},
    {"body", &Bike::body_model, BIKE_FILE_BODY_MODEL},
    {"first-person body", &Bike::body_fp_model, BIKE_FILE_BODY_FP_MODEL},
    {"side plates", &Bike::side_plates_model, BIKE_FILE_SIDE_PLATES_MODEL},
    {"front plate", &Bike::front_plate_model, BIKE_FILE_FRONT_PLATE_MODEL},
    {"rider plate", &Bike::rider_plate_model, BIKE_FILE_RIDER_PLATE_MODEL},
};

struct ShapeSlot {
    CollisionShape *Bike::*shape;
    int body;
    int spheres;
    bool ground;  // tested against the ground by the game
};

const ShapeSlot kShapes[] = {
    {&Bike::frame_shape, BIKE_BODY_FRAME, kFrameSpheres, true},
    {&Bike::fork_upper_shape, BIKE_BODY_FORK_UPPER, kForkUpperSpheres, true},
    {&Bike::fork_lower_shape, BIKE_BODY_FORK_LOWER, kForkLowerSpheres, true},
    {&Bike::swingarm_shape, BIKE_BODY_SWINGARM, kSwingarmSpheres, true},
    {&Bike::rider_shape, BIKE_BODY_RIDER, kRiderSpheres, true},
    {&Bike::front_wheel_shape, BIKE_BODY_FRONT_WHEEL, kWheelSpheres, false},
    {&Bike::rear_wheel_shape, BIKE_BODY_REAR_WHEEL, kWheelSpheres, false},
};

}  // namespace

// Every test starts with empty shape and model caches of its own and leaves
// them so; the generated data set is used only where a test asks for it.
class BikePartsTest : public RideTest {
protected:
    void SetUp() override
    {
        RideTest::SetUp();
        shape_reset_cache_for_test();
        saved_model_generation_ = g_model_generation;
        saved_texture_generation_ = g_texture_generation;
        g_model_generation = 20000 + ++s_generation_;
        g_texture_generation = 20000 + s_generation_;
        clear_console();
    }

    void TearDown() override
    {
        RideTest::TearDown();  // frees the bikes first: they hold shape copies
        g_model_generation = 30000 + s_generation_;
        model_purge_unused();
        g_model_generation = saved_model_generation_;
        g_texture_generation = 30000 + s_generation_;
        tex_purge_unused();
        g_texture_generation = saved_texture_generation_;
        shape_reset_cache_for_test();
    }

    // The game folder's archive as the install folder; false when the data
    // has not been generated.
    bool use_generated_data()
    {
        namespace fs = std::filesystem;
        if (!fs::exists(fs::path(VANTARO_GAME_DIR) / "zzzz.saf"))
            return false;
        setenv("KT_HOME", VANTARO_GAME_DIR, 1);
        vfs_reset_for_test();
        return true;
    }

    void put(const std::string &name, const std::string &text)
    {
        ASSERT_TRUE(test_write_file(home_ + name, text));
        vfs_reset_for_test();
    }

    // The world pose of a body as the collision code takes it.
    static void pose(dBodyID body, float pos[3], float rot[9])
    {
        const dReal *p = dBodyGetPosition(body);
        const dReal *r = dBodyGetRotation(body);
        for (int k = 0; k < 3; k++)
            pos[k] = (float)p[k];
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                rot[row * 3 + col] = (float)r[row * 4 + col];
    }

    // A bike on the flat field with the generated shapes kept.
    Bike *ride_with_shapes(const char *model, float x, float z)
    {
        Bike *b = make(model);
        place(b, x, z, 0);
        riders_.push_back(b);
        return b;
    }

    // Which of the seven shapes touch the ground now (bit per slot).
    static int shapes_touching(Bike *b)
    {
        int mask = 0;
        for (int i = 0; i < 7; i++) {
            CollisionShape *s = b->*kShapes[i].shape;
            float pos[3], rot[9];
            pose(b->bodies[kShapes[i].body], pos, rot);
            if (s && collide_shape_terrain(s, nullptr, pos, rot, g_terrain))
                mask |= 1 << i;
        }
        return mask;
    }

    int saved_model_generation_ = 0, saved_texture_generation_ = 0;
    static int s_generation_;
};

int BikePartsTest::s_generation_ = 0;

TEST_F(BikePartsTest, GeneratedDataGivesEveryModelItsOwnParts)
{
    if (!use_generated_data())
        GTEST_SKIP() << "the game data is missing";
    for (int k = 0; g_bike_models[k]; k++) {
        const BikeModel &m = *g_bike_models[k];
        SCOPED_TRACE(m.name);
        Bike *b = make(m.name);
        for (const ShapeSlot &s : kShapes) {
            CollisionShape *shape = b->*s.shape;
            ASSERT_NE(shape, nullptr);
            EXPECT_EQ(shape->count, s.spheres);
            EXPECT_NE(shape->source, nullptr);
        }
        for (const PartSlot &p : kModels) {
            Model *model = b->*p.model;
            ASSERT_NE(model, nullptr) << p.what;
            EXPECT_STREQ(model_name(model), m.files[p.file]) << p.what;
            for (const Model *part = model; part; part = part->next)
                EXPECT_GT(part->triangle_count, 0) << p.what;
        }
        // The rider's models follow the nine bones of the rider drawing.
        EXPECT_EQ(b->body_model->bone_count, 9);
        EXPECT_EQ(b->body_fp_model->bone_count, 9);
        EXPECT_EQ(b->rider_plate_model->bone_count, 9);
        EXPECT_EQ(b->frame_model->bone_count, 0);
        // No context: no texture ids, the model's own names.
        EXPECT_EQ(b->bike_texture, 0u);
        EXPECT_EQ(b->number_plate_texture, 0u);
        EXPECT_EQ(b->number_plate_texture_bytes, 0);
        EXPECT_STREQ(b->bike_texture_name, m.files[BIKE_FILE_BIKE_TEXTURE]);
        EXPECT_STREQ(b->wheels_texture_name, "@wheels.png");
    }
    EXPECT_EQ(console_count_containing("Can't load"), 0);
    // The cache hands every bike of one part prefix the same models.
    Bike *a = make("ve250f(2009)"), *c = make("ve250f_se(2006)");
    EXPECT_EQ(a->frame_model, c->frame_model);
    EXPECT_EQ(a->head_model, make("mk50ta")->head_model);
    EXPECT_NE(a->frame_model, make("ve250(2012)")->frame_model);
}

TEST_F(BikePartsTest, GeneratedShapesSitInTheirBodiesClearOfTheGround)
{
    if (!use_generated_data())
        GTEST_SKIP() << "the game data is missing";
    Bike *b = make("ve250f(2009)");
    const BikeModel &m = b->model;
    // In the rest pose the ground lies under the lowest point of the tyres.
    const float ground = std::fmin(m.front_wheel_pos[1] - m.front_rim_radius - m.front_tube_radius,
                                   m.rear_wheel_pos[1] - m.rear_rim_radius - m.rear_tube_radius);
    for (const ShapeSlot &s : kShapes) {
        const CollisionShape *shape = (b->*s.shape)->source;
        const dReal *body = dBodyGetPosition(b->bodies[s.body]);
        float lowest = 1e9f, widest = 0;
        for (int i = 0; i < shape->count; i++) {
            const ShapeSphere &q = shape->spheres[i];
            lowest = std::fmin(lowest, (float)body[1] + q.y - q.radius);
            widest = std::fmax(widest, std::fabs(q.x) + q.radius);
            EXPECT_GT(q.friction, 0);
            EXPECT_GT(q.spring, 0);
        }
        // Body parts more than 0.9 ft up; the tread rings above the tyres'
        // ground line; nothing wider than the bar ends.
        EXPECT_GT(lowest - ground, s.ground ? 0.9f : 0.1f) << shape->name;
        EXPECT_LT(widest, 1.3f) << shape->name;
    }
    // The wheel rings turn with the wheels: they lie in the wheel's plane.
    for (int i = 0; i < b->front_wheel_shape->count; i++) {
        const ShapeSphere &q = b->front_wheel_shape->source->spheres[i];
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_NEAR(std::hypot(q.y, q.z), m.front_rim_radius, 1e-3);
    }
}

// Standing, flat out, braking hard and turning: the shapes never reach the
// ground and the ride is the same as without them.
TEST_F(BikePartsTest, GeneratedShapesStayOffTheGroundWhileRiding)
{
    if (!use_generated_data())
        GTEST_SKIP() << "the game data is missing";
    make_flat();
    struct Case {
        const char *name;
        float steer;
        bool brake;
    };
    const Case cases[] = {{"straight, then braking", 0, true}, {"turning right", 0.1f, false},
                          {"turning left", -0.1f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string states[2];
        for (int with_shapes = 0; with_shapes < 2; with_shapes++) {
            g_race_tick = 0;
            Bike *b = ride_with_shapes("ve250f(2009)", 2048, 3900);
            if (!with_shapes)
                strip_shapes(b);
            int touched = 0;
            double worst_lean = 0;
            auto step = [&]() {
                tick();
                if (with_shapes)
                    touched |= shapes_touching(b);
                worst_lean = std::fmax(worst_lean, std::fabs(lean(b)));
            };
            for (int i = 0; i < 2 * 128; i++)  // settling at rest
                step();
            bike_set_gear(b, 1);
            bike_set_clutch(b, 1);
            set_rolling(b, 40);
            for (int i = 0; i < 2 * 128; i++) {
                bike_set_throttle(b, 1);
                step();
            }
            bike_set_throttle(b, 0.3f);
            bike_set_steer(b, c.steer);
            for (int i = 0; i < 2 * 128; i++)
                step();
            bike_set_steer(b, 0);
            if (c.brake) {
                bike_set_front_brake(b, 1);
                bike_set_rear_brake(b, 1);
            }
            for (int i = 0; i < 2 * 128; i++)
                step();
            EXPECT_EQ(touched, 0) << "shape bits touching";
            EXPECT_EQ(b->rider_down, 0);
            EXPECT_LT(worst_lean, 0.9);
            if (c.steer != 0) {
                EXPECT_GT(worst_lean, 0.2);  // the turns lean the bike well over
            }
            states[with_shapes] = state_bytes(b);
            retire(b);
        }
        EXPECT_EQ(states[0], states[1]);
    }
}

// Laid on its side, the bike comes to rest on its shapes and tyres, not
// through the ground.
TEST_F(BikePartsTest, ABikeOnItsSideRestsOnItsShapes)
{
    if (!use_generated_data())
        GTEST_SKIP() << "the game data is missing";
    make_flat();
    for (float side : {-1.0f, 1.0f}) {
        SCOPED_TRACE(side);
        g_race_tick = 0;
        Bike *b = make("ve250f(2009)");
        bike_reset_pose(b);
        bike_rotate(b, 0, 0, 1, side * 1.5707963f);
        bike_translate(b, 2048, 1, 3900);
        ASSERT_GE(bike_lift_clear_of_ground(b, collide_bike_ground), 0);
        riders_.push_back(b);
        int touched = 0;
        for (int i = 0; i < 3 * 128; i++) {
            tick();
            touched |= shapes_touching(b);
        }
        ASSERT_TRUE(all_finite(b));
        EXPECT_NE(touched & 0x1f, 0);  // the ground-tested body shapes carry it
        EXPECT_EQ(b->rider_down, 1);
        for (dBodyID body : b->bodies)
            EXPECT_GT(dBodyGetPosition(body)[1], 0.15);
        EXPECT_LT(frame_speed(b), 1.0f);
        retire(b);
    }
}

TEST_F(BikePartsTest, ALiveryWithoutItsOwnModelsFallsBackToTheModelsFiles)
{
    if (!use_generated_data())
        GTEST_SKIP() << "the game data is missing";
    put("ve250f-blue-1.png", kTinyPpm);  // the texture exists, its models do not
    Bike *b = make("ve250f(2009)", "5", nullptr, nullptr, "@ve250f-blue-1.png", nullptr);
    EXPECT_EQ(console_count("Warning: Can't load @ve250f_frame-blue.zm"), 1);
    EXPECT_EQ(console_count("Warning: Can't load @ve250f_swingarm-blue.zm"), 1);
    EXPECT_EQ(console_count_containing("Can't load"), 6);  // the six parts of the bike group
    EXPECT_STREQ(bike_get_bike_texture_name(b), "@ve250f.png");
    ASSERT_NE(b->frame_model, nullptr);
    EXPECT_STREQ(model_name(b->frame_model), "@ve250f_frame.zm");
    EXPECT_STREQ(model_name(b->side_plates_model), "@ve250f_side_plates.zm");
}

TEST_F(BikePartsTest, LiveryModelsComeFromTheTexturesNameOrFolder)
{
    if (!use_generated_data())
        GTEST_SKIP() << "the game data is missing";
    const char *parts[] = {"frame",       "side_plates", "fork_upper",
                           "front_plate", "fork_lower",  "swingarm"};
    put("ve250f-red-2.png", kTinyPpm);
    put("mods/my/ve250f-gold-1.png", kTinyPpm);
    for (const char *p : parts) {
        put(std::string("ve250f_") + p + "-red.zm", tiny_model(2));
        put(std::string("mods/my/ve250f_") + p + "-gold.zm", tiny_model(3));
    }
    put("rider_body-camo-1.png", kTinyPpm);
    put("rider_body-camo.zm", tiny_model(4));  // no rider plate or first-person body of its own

    Bike *red = make("ve250f(2009)", "1", "@rider_body-camo-1.png", nullptr, "@ve250f-red-2.png");
    EXPECT_STREQ(bike_get_bike_texture_name(red), "@ve250f-red-2.png");
    EXPECT_STREQ(model_name(red->frame_model), "@ve250f_frame-red.zm");
    EXPECT_STREQ(model_name(red->swingarm_model), "@ve250f_swingarm-red.zm");
    EXPECT_EQ(red->frame_model->shininess, 2);
    // The wheels and the helmet keep the model's own files.
    EXPECT_STREQ(model_name(red->front_wheel_model), "@front_wheel.zm");
    EXPECT_STREQ(model_name(red->head_model), "@rider_head.zm");
    // The riding gear's livery has its body; the optional parts stay away
    // quietly.
    EXPECT_STREQ(bike_get_body_texture_name(red), "@rider_body-camo-1.png");
    EXPECT_STREQ(model_name(red->body_model), "@rider_body-camo.zm");
    EXPECT_EQ(red->rider_plate_model, nullptr);
    EXPECT_EQ(red->body_fp_model, nullptr);
    EXPECT_EQ(console_count_containing("Can't load"), 0);

    Bike *gold = make("ve250f(2009)", "2", nullptr, nullptr, "@mods/my/ve250f-gold-1.png");
    EXPECT_STREQ(bike_get_bike_texture_name(gold), "@mods/my/ve250f-gold-1.png");
    EXPECT_STREQ(model_name(gold->frame_model), "@mods/my/ve250f_frame-gold.zm");
    EXPECT_EQ(gold->fork_lower_model->shininess, 3);
    EXPECT_EQ(console_count_containing("Can't load"), 0);
}

TEST_F(BikePartsTest, PartModelLookup)
{
    put("liv/plain.zm", tiny_model(1));
    put("plain.zm", tiny_model(5));
    put("plain-red.zm", tiny_model(6));
    put("liv/plain-blue.zm", tiny_model(7));
    struct Case {
        const char *file, *texture;
        int warn;
        int shininess;        // of the model found, 0 none
        const char *warning;  // the console line, or nullptr for none
    };
    const Case cases[] = {
        {"@plain.zm", nullptr, 1, 5, nullptr},
        {"@plain.zm", "@tex.png", 1, 5, nullptr},  // not a livery: the file itself
        {"@plain.zm", "@tex-red-1.png", 1, 6, nullptr},
        {"@plain.zm", "@liv/tex-blue-1.png", 1, 7, nullptr},  // found in the livery's folder
        {"@plain.zm", "@tex-green-1.png", 1, 0, "Warning: Can't load @plain-green.zm"},
        {"@plain.zm", "@liv/tex-green-1.png", 1, 0,
         "Warning: Can't load @plain-green.zm or @liv/plain-green.zm"},
        {"@plain.zm", "liv/tex-green-1.png", 1, 0,
         "Warning: Can't load @plain-green.zm or liv/plain-green.zm"},
        {"@plain.zm", "@tex-green-1.png", 0, 0, nullptr},
        {"@missing.zm", nullptr, 1, 0, "Warning: Can't load @missing.zm"},
        {"@missing.zm", nullptr, 0, 0, nullptr},
        {"@plain.zm", "@tex-..-1.png", 1, 0, "Warning: Can't load @plain-...zm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.texture ? c.texture : "(none)"));
        const int before = g_console_next;
        Model *m = bike_load_part_model(c.file, c.texture, c.warn);
        if (c.shininess) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->shininess, c.shininess);
        } else {
            EXPECT_EQ(m, nullptr);
        }
        if (c.warning) {
            EXPECT_EQ(g_console_next, (before + 1) % CON_LINES);
            EXPECT_STREQ(g_console_lines[before], c.warning);
        } else {
            EXPECT_EQ(g_console_next, before);
        }
    }
    EXPECT_EQ(bike_load_part_model(nullptr, "@tex-red-1.png", 1), nullptr);
}

// Only the files every model shares: a model finds no parts of its own, says
// so for each, tries its own files again, and keeps what it shares.
TEST_F(BikePartsTest, AModelWithoutItsOwnPartsKeepsTheSharedOnes)
{
    const char *shared[] = {"front_wheel.zm", "rear_wheel.zm", "rider_head.zm", "rider_body.zm",
                            "rider_body_fp.zm", "rider_plate.zm"};
    for (const char *f : shared)
        put(f, tiny_model(8));
    for (const char *f : {"wheels.png", "rider_head.png", "rider_body.png", "ko125.png"})
        put(f, kTinyPpm);
    Bike *b = make("ko125");
    for (const char *part :
         {"frame", "side_plates", "fork_upper", "front_plate", "fork_lower", "swingarm"})
        EXPECT_EQ(console_count(std::string("Warning: Can't load @ko125_") + part + ".zm"), 2)
            << part;
    EXPECT_EQ(console_count_containing("Can't load"), 12);
    EXPECT_EQ(b->frame_model, nullptr);
    EXPECT_EQ(b->swingarm_model, nullptr);
    EXPECT_EQ(b->front_plate_model, nullptr);
    EXPECT_NE(b->front_wheel_model, nullptr);
    EXPECT_NE(b->rear_wheel_model, nullptr);
    EXPECT_NE(b->body_model, nullptr);
    EXPECT_NE(b->body_fp_model, nullptr);
    EXPECT_NE(b->rider_plate_model, nullptr);
    EXPECT_NE(b->head_model, nullptr);
    EXPECT_STREQ(bike_get_bike_texture_name(b), "@ko125.png");

    // A livery whose texture is missing falls back too, models and all.
    clear_console();
    put("rider_head-blue.zm", tiny_model(9));
    Bike *c = make("ko125", "3", nullptr, "@rider_head-blue-1.png", nullptr, "@wheels-x-1.png");
    EXPECT_STREQ(bike_get_helmet_texture_name(c), "@rider_head.png");
    EXPECT_STREQ(model_name(c->head_model), "@rider_head.zm");
    EXPECT_STREQ(bike_get_wheels_texture_name(c), "@wheels.png");
    EXPECT_EQ(console_count("Warning: Can't load @front_wheel-x.zm"), 1);
    EXPECT_STREQ(model_name(c->front_wheel_model), "@front_wheel.zm");
}

TEST_F(BikePartsTest, HeadlessMapsAndPlateAreAbsent)
{
    put("maps/t.png", kTinyPpm);
    put("maps/t_norm.ppm", kTinyPpm);
    EXPECT_EQ(bike_find_normal_map("@maps/t.png", nullptr), 0);
    EXPECT_EQ(bike_find_specular_map(nullptr, nullptr), 0);
    const unsigned memory = g_texture_memory;
    Bike *b = make("ve125");
    EXPECT_EQ(b->number_plate_texture, 0u);
    EXPECT_EQ(b->bike_normal_map, 0u);
    EXPECT_EQ(b->wheels_specular_map, 0u);
    b = nullptr;
    for (Bike *&k : bikes_)
        k = bike_free(k);
    EXPECT_EQ(g_texture_memory, memory);
}

// ---- with an OpenGL context -------------------------------------------------------------

class BikePartsGlTest : public BikePartsTest {
protected:
    static void SetUpTestSuite()
    {
        const char *display = getenv("DISPLAY");
        if (!display || !*display)
            return;
        window_ = win_open_gl("bike parts test", 64, 64, 24, 8, 16, 0, 0);
        if (window_) {
            glcaps_probe();
            glcaps_init_state(0);
        }
    }
    static void TearDownTestSuite()
    {
        win_close_gl(window_);
        window_ = nullptr;
    }
    void SetUp() override
    {
        BikePartsTest::SetUp();
        if (!window_)
            GTEST_SKIP() << "no display";
        if (!use_generated_data())
            GTEST_SKIP() << "the game data is missing";
    }
    static TovaWindow *window_;
};

TovaWindow *BikePartsGlTest::window_ = nullptr;

TEST_F(BikePartsGlTest, TexturesMapsAndPlateLoad)
{
    Bike *b = make("ve250f(2009)");
    EXPECT_NE(b->bike_texture, 0u);
    EXPECT_NE(b->wheels_texture, 0u);
    EXPECT_NE(b->helmet_texture, 0u);
    EXPECT_NE(b->gear_texture, 0u);
    EXPECT_NE(b->number_plate_texture, 0u);
    EXPECT_EQ(b->number_plate_texture_bytes, kPlateBytes);
    EXPECT_STREQ(tex_name_of((int)b->bike_texture), "@ve250f.png");
    // The data ships a normal map for the wheels and a specular map for the
    // helmet, nothing else.
    EXPECT_EQ(b->wheels_normal_map, (uint32_t)tex_load("@wheels_norm.png"));
    EXPECT_NE(b->wheels_normal_map, 0u);
    EXPECT_NE(b->helmet_specular_map, 0u);
    EXPECT_EQ(b->bike_normal_map, 0u);
    EXPECT_EQ(b->bike_specular_map, 0u);
    EXPECT_EQ(b->gear_normal_map, 0u);
    EXPECT_EQ(b->helmet_normal_map, 0u);
    EXPECT_EQ(b->wheels_specular_map, 0u);
    EXPECT_NE(b->frame_model, nullptr);
    EXPECT_EQ(console_count_containing("Can't load"), 0);
}

TEST_F(BikePartsGlTest, NumberPlateColoursComeFromTheBikeTexture)
{
    struct Case {
        const char *model;
        uint8_t background[3], foreground[3];
    };
    const Case cases[] = {
        {"ve250(2012)", {255, 0, 0}, {255, 255, 255}},
        {"ta125", {25, 63, 191}, {255, 255, 255}},
        {"riz450(2011)", {255, 216, 25}, {0, 0, 0}},
        {"ko250f(2009)", {255, 255, 255}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        Bike *b = make(c.model);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(b->plate_background[i], c.background[i]) << i;
            EXPECT_EQ(b->plate_foreground[i], c.foreground[i]) << i;
        }
    }
}

TEST_F(BikePartsGlTest, FreeingTakesBackOnlyThePlatesMemory)
{
    retire(make("ve125"));  // the textures are cached from here on
    const unsigned before = g_texture_memory;
    Bike *b = make("ve125", "77");
    EXPECT_EQ(g_texture_memory, before + kPlateBytes);
    retire(b);
    EXPECT_EQ(g_texture_memory, before);

    // The race start zeroes the count between creation and release: it stays
    // at 0 rather than wrapping.
    b = make("ve125", "78");
    g_texture_memory = kPlateBytes / 2;
    retire(b);
    EXPECT_EQ(g_texture_memory, 0u);
}

TEST_F(BikePartsGlTest, MapsNeedTheTextureUnitsOfTheirShaders)
{
    const int saved_shaders = g_shaders_enabled, saved_units = g_texture_units;
    struct Case {
        int shaders, units;
        bool normal, specular;
    };
    const Case cases[] = {
        {1, 1, false, false}, {1, 2, true, false}, {1, 3, true, true}, {0, 1, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.shaders) + " " + std::to_string(c.units));
        g_shaders_enabled = c.shaders;
        g_texture_units = c.units;
        EXPECT_EQ(bike_find_normal_map("@wheels.png", nullptr) != 0, c.normal);
        EXPECT_EQ(bike_find_specular_map("@rider_head.png", nullptr) != 0, c.specular);
    }
    g_shaders_enabled = saved_shaders;
    g_texture_units = saved_units;
    // The other name is tried after the first; a name without an extension
    // takes the suffix at its end.
    EXPECT_NE(bike_find_normal_map("@nothing.png", "@wheels.foo"), 0);
    EXPECT_NE(bike_find_specular_map("@rider_head", nullptr), 0);
    EXPECT_EQ(bike_find_normal_map("@rider_head.png", "@nothing.png"), 0);
}
