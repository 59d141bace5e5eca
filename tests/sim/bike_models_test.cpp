// The model catalogue: names and order, the shared rig, the values of the
// published models and the shape of every engine curve and gearbox.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sim/bike.h"

namespace {

// What one catalogue position must hold. The prefix is kept apart from the name because models
// share part files: mk50ta is expected to use the ta125 parts, and the model years of one bike use
// one set.
struct CatalogueEntry {
    const char *name;
    const char *engine_class;
    const char *prefix;
};

// Row order is part of the check, since row i is compared with g_bike_models[i]. A model added to
// the list needs its row at the same position. With too few rows the tail would be filled with
// null pointers, from which no std::string prefix can be built.
const CatalogueEntry kCatalogue[BIKE_MODEL_COUNT] = {
    {"taf450(2011)", "450f", "taf450"}, {"ko450f(2011)", "450f", "ko450f"},
    {"riz450(2011)", "450f", "riz450"}, {"ve450f(2011)", "450f", "ve450f"},
    {"450nxf(2011)", "450f", "450nxf"}, {"350nxf(2011)", "450f", "350nxf"},
    {"250nx(2012)", "250", "250nx"},    {"ta250(2007)", "250", "ta250"},
    {"ko250(2006)", "250", "ko250"},    {"ri250(2008)", "250", "ri250"},
    {"ve250(2012)", "250", "ve250"},    {"taf250(2009)", "250f", "taf250"},
    {"ko250f(2009)", "250f", "ko250f"}, {"riz250(2009)", "250f", "riz250"},
    {"ve250f(2009)", "250f", "ve250f"}, {"taf250(2008)", "250f", "taf250"},
    {"ko250f(2008)", "250f", "ko250f"}, {"riz250(2008)", "250f", "riz250"},
    {"ve250f(2008)", "250f", "ve250f"}, {"ta125", "125", "ta125"},
    {"ko125", "125", "ko125"},          {"ri125", "125", "ri125"},
    {"ve125", "125", "ve125"},          {"125nx", "125", "125nx"},
    {"taf250(2007)", "250f", "taf250"}, {"ko250f(2007)", "250f", "ko250f"},
    {"riz250(2007)", "250f", "riz250"}, {"ve250f(2007)", "250f", "ve250f"},
    {"ve250f_se(2006)", "250f", "ve250f"}, {"mk50ta", "50", "ta125"},
    {"mk50ko", "50", "ko125"},          {"mk50ri", "50", "ri125"},
    {"mk50ve", "50", "ve125"},
};

// The comparison covers the whole string, so the classes "250" and "250f" do not match although
// they contain "50".
bool is_small(const BikeModel *m)
{
    return std::strcmp(m->engine_class, "50") == 0;
}

// Unused gear slots hold -1, so counting the positive ratios gives the number of gears: 2.14286,
// 1.75, 1.45, 1.22727, 1.04167, -1 counts as 5. The position of the unused slot does not matter
// here; GearboxesByClass checks that it is the last one.
int gear_count(const BikeModel *m)
{
    int n = 0;
    for (float r : m->gear_ratio)
        n += r > 0;
    return n;
}

// First torque point at or below 0 on the full-throttle curve: the limiter.
int limiter_index(const BikeModel *m)
{
    // On the ve250f(2009) the value falls from 14.44 at index 27 to 0 at index 28, so 28 is
    // returned.
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
        if (m->torque_full[i] <= 0)
            return i;
    return BIKE_TORQUE_POINTS;
}

// The values are compared exactly, without a tolerance, because they are constants copied from the
// model table and not results of arithmetic. A failure is reported at these lines whichever call
// caused it, so the text in what is needed to tell the vectors apart.
void expect_vec(const float *v, float x, float y, float z, const char *what)
{
    EXPECT_EQ(v[0], x) << what;
    EXPECT_EQ(v[1], y) << what;
    EXPECT_EQ(v[2], z) << what;
}

}  // namespace

TEST(BikeCatalogue, NamesClassesAndPartPrefixesInListOrder)
{
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        const BikeModel *m = g_bike_models[i];
        // This has to be an ASSERT: the checks below dereference the pointer, and a list shorter
        // than BIKE_MODEL_COUNT would crash them.
        ASSERT_NE(m, nullptr) << i;
        const CatalogueEntry &want = kCatalogue[i];
        EXPECT_STREQ(m->name, want.name) << i;
        EXPECT_STREQ(m->engine_class, want.engine_class) << want.name;
        const std::string p = want.prefix;
        // The right-hand side is a std::string, so this compares characters and not the addresses
        // of two C strings.
        EXPECT_EQ(m->files[BIKE_FILE_FRAME_MODEL], "@" + p + "_frame.zm") << want.name;
        EXPECT_EQ(m->files[BIKE_FILE_FORK_UPPER_MODEL], "@" + p + "_fork_upper.zm");
        EXPECT_EQ(m->files[BIKE_FILE_FORK_LOWER_MODEL], "@" + p + "_fork_lower.zm");
        EXPECT_EQ(m->files[BIKE_FILE_SWINGARM_MODEL], "@" + p + "_swingarm.zm");
        EXPECT_EQ(m->files[BIKE_FILE_SIDE_PLATES_MODEL], "@" + p + "_side_plates.zm");
        EXPECT_EQ(m->files[BIKE_FILE_FRONT_PLATE_MODEL], "@" + p + "_front_plate.zm");
        // The ve250f_se(2006) takes its part models from the ve250f prefix but has a texture of
        // its own, so it is the one name that the prefix rule does not give.
        const std::string texture =
            std::strcmp(want.name, "ve250f_se(2006)") == 0 ? "@ve250f_se.png" : "@" + p + ".png";
        EXPECT_EQ(m->files[BIKE_FILE_BIKE_TEXTURE], texture) << want.name;
        // Pointer equality shows that the lookup returns the catalogue entry itself and not a
        // copy. It also catches duplicate names, because one lookup result cannot equal two
        // different entries.
        EXPECT_EQ(bike_model_find(want.name), m);
    }
    // The list has one extra null element at its end. The loops in the other tests that run while
    // g_bike_models[k] is not null rely on it to stop.
    EXPECT_EQ(g_bike_models[BIKE_MODEL_COUNT], nullptr);
}

TEST(BikeCatalogue, FindNeedsTheExactName)
{
    // This is the beginning of several catalogue names, such as ve250f(2009) and ve250f(2008), so
    // accepting a partial name would make the choice depend on list order.
    EXPECT_EQ(bike_model_find("ve250f"), nullptr);
    EXPECT_EQ(bike_model_find("VE250F(2009)"), nullptr);
    EXPECT_EQ(bike_model_find("ve250f(2009) "), nullptr);
    EXPECT_EQ(bike_model_find(""), nullptr);
    // A null name is a permitted argument and counts as not found, just like the empty string.
    EXPECT_EQ(bike_model_find(nullptr), nullptr);
    EXPECT_STREQ(bike_model_find("ve250f(2009)")->name, "ve250f(2009)");
}

TEST(BikeCatalogue, PartFilesOfTheVe250f2009)
{
    // The position in this array is the BikeFile value. Seven entries carry the ve250f prefix: 0,
    // 2, 3, 5, 7, 20 and 21. The other 16 positions are listed in the loop at the end of the test,
    // so inserting a BikeFile value means shifting both this array and that list.
    const char *want[BIKE_FILE_COUNT] = {
        "@ve250f_frame.zm",      "@generic_frame.shp",      "@ve250f.png",
        "@ve250f_fork_upper.zm", "@generic_fork_upper.shp", "@ve250f_fork_lower.zm",
        "@generic_fork_lower.shp", "@ve250f_swingarm.zm",   "@generic_swingarm.shp",
        "@front_wheel.zm",       "@front_wheel.shp",        "@rear_wheel.zm",
        "@rear_wheel.shp",       "@wheels.png",             "@rider_head.zm",
        "@rider_head.png",       "@rider_body.zm",          "@rider_body_fp.zm",
        "@generic_rider.shp",    "@rider_body.png",         "@ve250f_side_plates.zm",
        "@ve250f_front_plate.zm", "@rider_plate.zm",
    };
    const BikeModel *m = bike_model_find("ve250f(2009)");
    for (int i = 0; i < BIKE_FILE_COUNT; i++)
        EXPECT_STREQ(m->files[i], want[i]) << i;
    // Every model shares the files without a part prefix.
    for (int k = 0; g_bike_models[k]; k++)
        for (int i : {1, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22})
            EXPECT_STREQ(g_bike_models[k]->files[i], want[i]) << g_bike_models[k]->name;
}

TEST(BikeCatalogue, SharedRigValues)
{
    for (int k = 0; g_bike_models[k]; k++) {
        const BikeModel *m = g_bike_models[k];
        SCOPED_TRACE(m->name);
        // The second component is the height. The front tyre's lowest point is 1.09 - 0.8333 -
        // 0.3333 = -0.0766 and the rear one's is 1.04 - 0.75 - 0.3333 = -0.0433, so in these
        // coordinates the front tyre reaches slightly lower than the rear.
        expect_vec(m->front_wheel_pos, 0, 1.09f, 1.11f, "front wheel");
        EXPECT_EQ(m->front_rim_radius, 0.8333f);
        EXPECT_EQ(m->front_tube_radius, 0.3333f);
        EXPECT_EQ(m->front_ring_mass, 0.40625f);
        EXPECT_EQ(m->front_hub_radius, 0.5f);
        EXPECT_EQ(m->front_hub_mass, 0.15625f);
        expect_vec(m->rear_wheel_pos, 0, 1.04f, 6.0f, "rear wheel");
        EXPECT_EQ(m->rear_rim_radius, 0.75f);
        EXPECT_EQ(m->rear_tube_radius, 0.3333f);
        EXPECT_EQ(m->rear_ring_mass, 0.46875f);
        EXPECT_EQ(m->rear_hub_radius, 0.5f);
        EXPECT_EQ(m->rear_hub_mass, 0.3125f);
        expect_vec(m->frame_pos, 0, 1.98f, 3.6f, "frame");
        expect_vec(m->frame_box, 0.8333f, 1.6667f, 1.6667f, "frame box");
        expect_vec(m->fork_upper_pos, 0, 2.9f, 2.16f, "fork upper");
        expect_vec(m->fork_lower_pos, 0, 1.77f, 1.59f, "fork lower");
        expect_vec(m->swingarm_pos, 0, 1.34f, 4.99f, "swingarm");
        expect_vec(m->swingarm_pivot, 0, 1.58f, 4.17f, "pivot");
        EXPECT_EQ(m->fork_leg_spacing, 0.8333f);
        EXPECT_EQ(m->fork_length, 3.0f);
        EXPECT_EQ(m->fork_travel, 1.0f);
        // The larger gap comes first: element 0 belongs to setup position 0 and element 1 to
        // position 1, so the gap shrinks as the setting rises. SetupMenuConversions depends on
        // this order.
        EXPECT_EQ(m->fork_air_gap[0], 0.41667f);
        EXPECT_EQ(m->fork_air_gap[1], 0.25f);
        EXPECT_EQ(m->fork_compression_damping, 60.0f);
        EXPECT_EQ(m->shock_compression_damping, 800.0f);
        EXPECT_EQ(m->shock_preload_min, 0.0f);
        EXPECT_EQ(m->shock_preload_max, 0.0275f);
        EXPECT_EQ(m->fork_preload_min, 0.0f);
        EXPECT_EQ(m->fork_preload_max, 0.08333f);
        EXPECT_EQ(m->swingarm_travel, 0.55f);
        // Both ratios are the same number, so the shock ratio does not differ between the two ends
        // of the swingarm's travel.
        EXPECT_EQ(m->shock_ratio_extended, 0.615385f);
        EXPECT_EQ(m->shock_ratio_compressed, 0.615385f);
        expect_vec(m->rider_slide_axis, 0, 0.08333f, 0.08333f, "slide axis");
        EXPECT_EQ(m->rider_slide_min, -0.66667f);
        EXPECT_EQ(m->rider_slide_max, 0.5f);
        expect_vec(m->rider_pos, 0, 4.5f, 4.12f, "rider");
        expect_vec(m->head_point, 0, 0.80838f, -0.94337f, "head");
        // Each left and right pair from here to the pegs differs only in the sign of x, with left
        // negative. A change to one side needs the same change on the other.
        expect_vec(m->shoulder_left, -0.556f, 0.580375f, -0.654514f, "shoulder left");
        expect_vec(m->shoulder_right, 0.556f, 0.580375f, -0.654514f, "shoulder right");
        expect_vec(m->hip_left, -0.269f, -0.570887f, 0.670607f, "hip left");
        expect_vec(m->hip_right, 0.269f, -0.570887f, 0.670607f, "hip right");
        expect_vec(m->grip_left, -1.097f, 1.145f, 0.753f, "grip left");
        expect_vec(m->grip_right, 1.097f, 1.145f, 0.753f, "grip right");
        expect_vec(m->peg_left, -0.6f, -0.557f, 0.584f, "peg left");
        expect_vec(m->peg_right, 0.6f, -0.557f, 0.584f, "peg right");
        EXPECT_EQ(m->upper_arm, 0.9f);
        EXPECT_EQ(m->forearm, 1.15f);
        EXPECT_EQ(m->thigh, 1.328f);
        EXPECT_EQ(m->shin, 1.701f);
    }
}

// One model from each engine class is pinned to exact numbers. ClassesShareMassesAndSuspension
// then compares the rest of each class with these same five models, which extends the masses,
// springs and dampings checked here to the whole catalogue.
TEST(BikeCatalogue, PublishedModelsExactly)
{
    // The rows below are filled by position, so the field order here and the column order there
    // must change together. Most fields are floats, and a swapped pair would still compile.
    struct Published {
        const char *name;
        float frame, fork, arm, rider;
        float fork_min, fork_max, shock_min, shock_max;
        float fork_rebound, shock_rebound;
        float primary, countershaft, rear;
        float gears[6];
        float inertia, stiffness, damping;
        float peak, peak_rpm;
        float down, up, max;
    };
    const Published table[] = {
        {"mk50ve", 3.34125f, 0.73969f, 0.54188f, 4.6875f, 309.106f, 846.681f, 1814.316f,
         4502.192f, 30, 600, 3.71429f, 12, 55, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.95652f},
         0.00119f, 1200, 1.0f, 4.31f, 9500, 9400, 12000, 12750},
        {"ve125", 3.65375f, 0.73969f, 0.54188f, 4.6875f, 322.545f, 860.120f, 1814.316f, 4502.192f,
         30, 600, 3.36842f, 13, 48, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f},
         0.00488f, 7500, 0.75f, 15.86f, 10000, 9400, 12000, 12750},
        {"ve250f(2009)", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.985f, 873.560f, 2217.498f,
         4905.374f, 30, 600, 3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1},
         0.0048828f, 7500, 0.75f, 20.07f, 8500, 8000, 12500, 13250},
        {"ve250(2012)", 4.36562f, 0.75375f, 0.58938f, 5.46875f, 322.545f, 860.120f, 2083.104f,
         4770.979f, 30, 600, 3.0f, 14, 50, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.95238f, -1},
         0.00684f, 7500, 0.75f, 29.9f, 7500, 6000, 9000, 10500},
        {"taf450(2011)", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 2486.285f,
         5174.161f, 32, 650, 2.73913f, 13, 48, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.90909f, -1},
         0.00885f, 7500, 0.75f, 34.6f, 6500, 6000, 10500, 12000},
    };
    for (const Published &p : table) {
        const BikeModel *m = bike_model_find(p.name);
        ASSERT_NE(m, nullptr) << p.name;
        SCOPED_TRACE(p.name);
        EXPECT_EQ(m->frame_mass, p.frame);
        EXPECT_EQ(m->fork_mass, p.fork);
        EXPECT_EQ(m->swingarm_arm_mass, p.arm);
        EXPECT_EQ(m->rider_mass, p.rider);
        EXPECT_EQ(m->fork_spring_min, p.fork_min);
        EXPECT_EQ(m->fork_spring_max, p.fork_max);
        EXPECT_EQ(m->shock_spring_min, p.shock_min);
        EXPECT_EQ(m->shock_spring_max, p.shock_max);
        EXPECT_EQ(m->fork_rebound_damping, p.fork_rebound);
        EXPECT_EQ(m->shock_rebound_damping, p.shock_rebound);
        EXPECT_EQ(m->primary_ratio, p.primary);
        // The tooth counts are read through the accessor functions here, while GearboxesByClass
        // reads the fields directly.
        EXPECT_EQ(bike_model_countershaft_teeth(m), p.countershaft);
        EXPECT_EQ(bike_model_rear_sprocket_teeth(m), p.rear);
        for (int g = 0; g < BIKE_GEARS; g++)
            EXPECT_EQ(m->gear_ratio[g], p.gears[g]) << g;
        EXPECT_EQ(m->engine_inertia, p.inertia);
        EXPECT_EQ(m->driveline_stiffness, p.stiffness);
        EXPECT_EQ(m->driveline_damping, p.damping);
        // The curve is sampled at fixed rpm steps, so rpm divided by the step gives the index. For
        // the ve250f(2009), 8500 rpm at 500 rpm per point is index 17, where its curve holds
        // 20.07. The cast truncates, so a peak between two points would be looked up at the lower
        // one.
        const int peak_index = static_cast<int>(p.peak_rpm / BIKE_TORQUE_RPM_STEP);
        EXPECT_EQ(m->torque_full[peak_index], p.peak);
        for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
            if (i != peak_index) {
                // Strictly less at every other index means that the peak is a single point and not
                // a plateau.
                EXPECT_LT(m->torque_full[i], p.peak) << i;
            }
        EXPECT_EQ(m->downshift_rpm, p.down);
        EXPECT_EQ(m->upshift_rpm, p.up);
        EXPECT_EQ(m->max_rpm, p.max);
    }
}

TEST(BikeCatalogue, MeasuredCurvesOfTheVe250f2009)
{
    const float full[BIKE_TORQUE_POINTS] = {
        5,      5,      5,      5,      5,      6.4f,   7.9f,   9.4f,   10.8f, 12.3f,
        13.83f, 15.13f, 16.52f, 18.15f, 19.3f,  19.83f, 20.0f,  20.07f, 19.92f, 19.61f,
        19.2f,  18.72f, 18.06f, 17.17f, 16.99f, 16.31f, 15.48f, 14.44f, 0,      -13.5f,
        -14,    -14.5f, -15,    -15.5f, -16,    -16.5f, -17,    -17.5f, -18,   -18.5f,
        -19,    -19.5f, -20,    -20.5f, -21,    -21.5f, -22,    -22.5f, -23,   -23.5f,
    };
    // Only the first four values depart from the formula used below for the later points; -1, -1,
    // -2, -2 would come out of it as well.
    const float closed_start[8] = {2, 2, 1, 0, -1, -1, -2, -2};
    const BikeModel *m = bike_model_find("ve250f(2009)");
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        EXPECT_EQ(m->torque_full[i], full[i]) << i;
        // The integer division makes the drag grow by 1 every second point: i = 8 and i = 9 both
        // give -1 - 2 = -3, and i = 10 gives -4. Dividing as floats would produce halves at the
        // odd indices.
        const float closed = i < 8 ? closed_start[i] : -1.0f - static_cast<float>((i - 4) / 2);
        EXPECT_EQ(m->torque_closed[i], closed) << i;
    }
    // The last value is pinned as a literal too, independent of the formula: -1 - 45 / 2 is -1 -
    // 22 = -23.
    EXPECT_EQ(m->torque_closed[49], -23.0f);
}

TEST(BikeCatalogue, GearboxesByClass)
{
    for (int k = 0; g_bike_models[k]; k++) {
        const BikeModel *m = g_bike_models[k];
        SCOPED_TRACE(m->name);
        const std::string cls = m->engine_class;
        // Six gears belong to the whole 50 class and to the 125 class except the ta125, which has
        // five like the larger bikes.
        const bool six = cls == "50" || (cls == "125" && std::strcmp(m->name, "ta125") != 0);
        EXPECT_EQ(gear_count(m), six ? 6 : 5);
        if (!six) {
            EXPECT_EQ(m->gear_ratio[5], -1.0f);
        }
        // The bound is the gear count and not BIKE_GEARS, so the -1 of an unused slot is never
        // taken for a ratio. Each higher gear must have a strictly smaller ratio.
        for (int g = 1; g < gear_count(m); g++)
            EXPECT_LT(m->gear_ratio[g], m->gear_ratio[g - 1]) << g;
        EXPECT_GT(m->primary_ratio, 2.0f);
        EXPECT_LT(m->primary_ratio, 4.5f);
        EXPECT_GE(m->countershaft_teeth, 12.0f);
        EXPECT_LE(m->countershaft_teeth, 15.0f);
        EXPECT_GE(m->rear_sprocket_teeth, 45.0f);
        EXPECT_LE(m->rear_sprocket_teeth, 56.0f);
        // Together with the next check this orders the three speeds strictly. If the downshift
        // point reached the upshift point, one engine speed could satisfy both shift conditions.
        EXPECT_LT(m->downshift_rpm, m->upshift_rpm);
        EXPECT_LT(m->upshift_rpm, m->max_rpm);
    }
}

TEST(BikeCatalogue, EngineCurvesKeepTheirShape)
{
    for (int k = 0; g_bike_models[k]; k++) {
        const BikeModel *m = g_bike_models[k];
        SCOPED_TRACE(m->name);
        const bool small = is_small(m);
        // Closed throttle: a little push at idle, then steadily more drag.
        const float start = small ? 0.25f : 1.0f;
        // The closed curve starts at 2, 2, 1, 0 times the scale: 0.5, 0.5, 0.25, 0 for the 50
        // class and 2, 2, 1, 0 for the others. The far end does not follow this quarter scale, as
        // -11.5 is half of -23.
        EXPECT_EQ(m->torque_closed[0], 2 * start);
        EXPECT_EQ(m->torque_closed[1], 2 * start);
        EXPECT_EQ(m->torque_closed[2], 1 * start);
        EXPECT_EQ(m->torque_closed[3], 0.0f);
        EXPECT_EQ(m->torque_closed[49], small ? -11.5f : -23.0f);
        // Equal neighbours are allowed because the drag grows in steps two points wide.
        for (int i = 1; i < BIKE_TORQUE_POINTS; i++)
            EXPECT_LE(m->torque_closed[i], m->torque_closed[i - 1]) << i;
        // Full throttle: flat at idle, one peak, zero at the limiter one or two
        // points above the top speed, negative beyond.
        for (int i = 0; i <= 4; i++)
            EXPECT_EQ(m->torque_full[i], small ? 1.0f : 5.0f) << i;
        const int limiter = limiter_index(m);
        // Kept as a float because the top speed may lie between two points. The ve250f(2009) gives
        // 13250 / 500 = 26.5, so its limiter at 28 passes: above 26.5 and not above 28.5.
        const float top = m->max_rpm / BIKE_TORQUE_RPM_STEP;
        EXPECT_GT(static_cast<float>(limiter), top);
        EXPECT_LE(static_cast<float>(limiter), top + 2);
        // limiter_index also stops at a negative value, so this separate check is what requires
        // the curve to touch exactly 0 before it turns negative.
        EXPECT_EQ(m->torque_full[limiter], 0.0f);
        for (int i = limiter + 1; i < BIKE_TORQUE_POINTS; i++)
            EXPECT_LT(m->torque_full[i], 0.0f) << i;
        // The strict comparison keeps the first of several equal maxima. A second equal point
        // right after it would then fail the falling check below.
        int peak = 0;
        for (int i = 1; i < BIKE_TORQUE_POINTS; i++)
            if (m->torque_full[i] > m->torque_full[peak])
                peak = i;
        // The rise starts at index 5 because points 0 to 4 are the flat idle part, where a strict
        // rise would fail.
        for (int i = 5; i <= peak; i++)
            EXPECT_GT(m->torque_full[i], m->torque_full[i - 1]) << i;
        for (int i = peak + 1; i < limiter; i++)
            EXPECT_LT(m->torque_full[i], m->torque_full[i - 1]) << i;
        // The peak must come before the upshift speed, so the engine passes its best torque before
        // that point: 17 * 500 = 8500 against 12500 on the ve250f(2009).
        EXPECT_LT(peak * BIKE_TORQUE_RPM_STEP, m->upshift_rpm);
        // Opening the throttle never lowers the torque. The published curve of
        // the ve250f(2009) dips half a ft*lbf under closed throttle past its
        // limiter, so that one is held to this only up to the limiter.
        const bool published_tail = std::strcmp(m->name, "ve250f(2009)") == 0;
        // For that model the limiter is at 28, so indices 0 to 28 are checked. At 29 the full
        // curve is -13.5 and the closed one -13, and at 30 both are -14, so the strict comparison
        // would fail from there on.
        const int checked = published_tail ? limiter + 1 : BIKE_TORQUE_POINTS;
        for (int i = 0; i < checked; i++)
            EXPECT_LT(m->torque_closed[i], m->torque_full[i]) << i;
    }
}

TEST(BikeCatalogue, ClassesShareMassesAndSuspension)
{
    // Each class is paired with its model from PublishedModelsExactly. A new engine class needs a
    // pair here, otherwise the reference stays null and the ASSERT below ends the test.
    const char *reference[][2] = {{"450f", "taf450(2011)"}, {"250", "ve250(2012)"},
                                  {"250f", "ve250f(2009)"}, {"125", "ve125"},
                                  {"50", "mk50ve"}};
    for (int k = 0; g_bike_models[k]; k++) {
        const BikeModel *m = g_bike_models[k];
        const BikeModel *r = nullptr;
        for (auto &pair : reference)
            if (std::strcmp(m->engine_class, pair[0]) == 0)
                r = bike_model_find(pair[1]);
        ASSERT_NE(r, nullptr) << m->name;
        SCOPED_TRACE(m->name);
        // Gear ratios, torque curves and shift speeds are left out of the comparison because they
        // may differ between models of a class.
        EXPECT_EQ(m->frame_mass, r->frame_mass);
        EXPECT_EQ(m->fork_mass, r->fork_mass);
        EXPECT_EQ(m->swingarm_arm_mass, r->swingarm_arm_mass);
        EXPECT_EQ(m->rider_mass, r->rider_mass);
        EXPECT_EQ(m->fork_spring_min, r->fork_spring_min);
        EXPECT_EQ(m->fork_spring_max, r->fork_spring_max);
        EXPECT_EQ(m->shock_spring_min, r->shock_spring_min);
        EXPECT_EQ(m->shock_spring_max, r->shock_spring_max);
        EXPECT_EQ(m->fork_rebound_damping, r->fork_rebound_damping);
        EXPECT_EQ(m->shock_rebound_damping, r->shock_rebound_damping);
        EXPECT_EQ(m->engine_inertia, r->engine_inertia);
        EXPECT_EQ(m->driveline_stiffness, r->driveline_stiffness);
        EXPECT_EQ(m->driveline_damping, r->driveline_damping);
    }
}

TEST(BikeCatalogue, SetupMenuConversions)
{
    const BikeModel *m = bike_model_find("ve250f(2009)");
    // first and second are the model's own values at setting 0 and setting 1, and scale converts
    // them to the unit shown in the menu. They are doubles so that the expected product adds
    // little rounding of its own.
    struct Case {
        float (*convert)(const BikeModel *, float);
        double first, second, scale;
    };
    // Lengths are in feet, at 304.8 mm each: a preload of 0.08333 becomes 25.4 mm and an air gap
    // of 0.41667 becomes 127 mm. The shock spring scale is pounds per foot to kg/mm, 0.45359237 /
    // 304.8 = 0.00148816. The fork scale is half of that because its result is given per leg.
    const Case cases[] = {
        {bike_model_fork_spring_kgmm, 335.985f, 873.560f, 0.0007440819724087572},
        {bike_model_fork_preload_mm, 0, 0.08333f, 304.8},
        {bike_model_fork_oil_level_mm, 0.41667f, 0.25f, 304.8},
        {bike_model_shock_spring_kgmm, 2217.498f, 4905.374f, 0.0014881639448175144},
        {bike_model_shock_preload_mm, 0, 0.0275f, 304.8},
    };
    for (const Case &c : cases) {
        const float at0 = c.convert(m, 0);
        const float at1 = c.convert(m, 1);
        EXPECT_NEAR(at0, c.first * c.scale, 1e-4);
        EXPECT_NEAR(at1, c.second * c.scale, 1e-4);
        // The midpoint shows that the setting is interpolated linearly. For the fork spring,
        // (335.985 + 873.560) / 2 = 604.77, which converts to 0.45 kg/mm. It also holds for the
        // oil level, whose second value is the smaller one.
        EXPECT_NEAR(c.convert(m, 0.5f), (c.first + c.second) / 2 * c.scale, 1e-4);
        // Settings outside 0 to 1 are clamped, so the result must equal the end value exactly and
        // not merely come close.
        EXPECT_EQ(c.convert(m, 1.5f), at1);
        EXPECT_EQ(c.convert(m, -0.2f), at0);
        // NaN compares false with everything, so it can slip through a clamp that only tests for
        // too small or too large. It has to end up at setting 0.
        EXPECT_EQ(c.convert(m, NAN), at0);
    }
    EXPECT_NEAR(bike_model_fork_spring_kgmm(m, 0), 0.25, 0.001);  // 0.25 kg/mm per leg
}
