// The built-in bike models and the setup-menu conversions.
//
// Every model shares the rig geometry; the models of one engine class share
// their masses and suspension; gearing and engine curves are per model. The
// records are built at compile time so the catalogue exists before any code
// runs.
#include <cmath>
#include <cstring>

#include "sim/bike.h"

namespace {

// Masses, suspension and driveline shared by the models of one class.
struct ClassValues {
    // The class constants fill these fields by position, so the order here is part of the data.
    // All but the last are floats, and swapping two of them would still compile while every class
    // silently traded the values.
    float frame_mass, fork_mass, arm_mass, rider_mass;
    float fork_spring_min, fork_spring_max;
    float shock_spring_min, shock_spring_max;
    float fork_rebound, shock_rebound;
    float engine_inertia, driveline_stiffness, driveline_damping;
    bool small_engine;  // the 50 class: low idle torque and engine braking
};

constexpr ClassValues kClass450f = {4.735f,    0.703125f, 0.5025f,   5.46875f, 376.303f,
                                    913.878f,  2486.285f, 5174.161f, 32.0f,    650.0f,
                                    0.00885f,  7500.0f,   0.75f,     false};
constexpr ClassValues kClass250 = {4.36562f,  0.75375f,  0.58938f,  5.46875f, 322.545f,
                                   860.120f,  2083.104f, 4770.979f, 30.0f,    600.0f,
                                   0.00684f,  7500.0f,   0.75f,     false};
constexpr ClassValues kClass250f = {4.24f,     0.703125f, 0.504375f, 4.6875f,  335.985f,
                                    873.560f,  2217.498f, 4905.374f, 30.0f,    600.0f,
                                    0.0048828f, 7500.0f,  0.75f,     false};
constexpr ClassValues kClass125 = {3.65375f,  0.73969f,  0.54188f,  4.6875f,  322.545f,
                                   860.120f,  1814.316f, 4502.192f, 30.0f,    600.0f,
                                   0.00488f,  7500.0f,   0.75f,     false};
// Fork, swingarm and rider masses, shock springs and rebound damping equal those of the 125 class.
// The frame mass, fork springs, engine inertia and driveline differ, and the flag at the end
// switches both torque curves to their small-engine form.
constexpr ClassValues kClass50 = {3.34125f,  0.73969f,  0.54188f,  4.6875f,  309.106f,
                                  846.681f,  1814.316f, 4502.192f, 30.0f,    600.0f,
                                  0.00119f,  1200.0f,   1.0f,      true};

// Gearing, engine curve and shift points of one model.
struct DriveValues {
    // Also filled by position, from the braces of each row in the model table, so a field added in
    // the middle would shift every row.
    float primary_ratio, countershaft_teeth, rear_sprocket_teeth;
    float gears[BIKE_GEARS];
    // Used only to compute a full-throttle curve. A model that brings a measured curve ignores
    // both, so there the curve itself has to be edited.
    float peak_torque, peak_rpm;  // full throttle
    // These go into the record unchanged, and max_rpm also decides where a computed curve drops to
    // zero. In every row downshift_rpm is below upshift_rpm, and that is below max_rpm.
    float downshift_rpm, upshift_rpm, max_rpm;
};

// Torque samples at even steps of engine speed, where entry i belongs to i * BIKE_TORQUE_RPM_STEP
// rpm. The struct around the array is needed because a function can return a struct by value but
// not a bare array.
struct Curve {
    float v[BIKE_TORQUE_POINTS];
};

// Adds half a unit away from zero and lets the cast to long cut off the rest: 12.346 becomes
// 1235.1, then 1235, then 12.35. The sign test matters because the cast truncates towards zero, so
// adding 0.5 to a negative value would round it the wrong way.
constexpr float round_hundredths(float x)
{
    return static_cast<float>(static_cast<long>(x * 100.0f + (x >= 0 ? 0.5f : -0.5f))) / 100.0f;
}

// Engine braking with the throttle shut: a little push at idle, then one
// ft*lbf more drag every 1000 rpm (half of it on a 50).
constexpr Curve closed_curve(bool small_engine)
{
    Curve c{};
    // The first four points, multiplied by the scale below. A 50 therefore gets 0.5, 0.5, 0.25 and
    // 0.
    const float start[4] = {2, 2, 1, 0};
    const float scale = small_engine ? 0.25f : 1.0f;  // a 50 idles on 1 ft*lbf
    for (int i = 0; i < 4; i++)
        c.v[i] = start[i] * scale;
    // The integer division makes the drag grow in stairs of two points: entries 4 and 5 are -1, 6
    // and 7 are -2, and entry 49 is -23. On a 50 each of these is halved.
    for (int i = 4; i < BIKE_TORQUE_POINTS; i++)
        c.v[i] = (small_engine ? -0.5f : -1.0f) * static_cast<float>(1 + (i - 4) / 2);
    return c;
}

// Full throttle: flat at idle, an easing rise to the peak, a falling top end
// to 72 % of the peak, zero at the limiter (one and a half to two points
// above the top speed) and strongly negative beyond it, always above the
// closed-throttle drag.
constexpr Curve full_curve(bool small_engine, float peak, float peak_rpm, float max_rpm)
{
    const Curve closed = closed_curve(small_engine);
    const float idle = small_engine ? 1.0f : 5.0f;
    const float tail_margin = small_engine ? 0.25f : 0.5f;
    // The cast rounds down to a whole point. Each peak_rpm in the table is a multiple of 500, the
    // spacing of the points, so the peak falls exactly on one: 6500 rpm gives point 13.
    const int ip = static_cast<int>(peak_rpm / BIKE_TORQUE_RPM_STEP);
    // The limiter point. 12000 rpm gives 24 + 2 = 26, two full points above the top speed, while
    // 11750 rpm is cut to 23 and gives 25, one and a half above. With max_rpm no lower than
    // peak_rpm, this point is at least two past the peak, so the rising branch can't swallow the
    // zero.
    const int ic = static_cast<int>(max_rpm / BIKE_TORQUE_RPM_STEP) + 2;
    const float end = peak * 0.72f;
    Curve c{};
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        float v = 0;
        // The order of the tests matters, as each branch relies on the earlier ones having failed.
        // That also keeps the two divisions below from dividing by zero: the rise is reached only
        // if ip is above 4, and the fall only if at least one point lies between the peak and the
        // limiter.
        if (i <= 4) {
            v = idle;
        } else if (i <= ip) {
            // u runs from just above 0 to 1 at the peak. The added term makes the rise one and a
            // half times as steep as a straight line at the start and half as steep at the end.
            // With a peak of 34.6 at point 13, point 9 has u = 5/9 and gets 5 + 29.6 * 0.679 =
            // 25.10.
            const float u = static_cast<float>(i - 4) / static_cast<float>(ip - 4);
            v = idle + (peak - idle) * (u + 0.5f * u * (1.0f - u));
        } else if (i < ic) {
            // w reaches 1 on the last point before the limiter. The weights 0.43 and 0.57 add up
            // to 1, so the curve lands on the end value there, and the squared part makes it fall
            // faster towards the end. For a peak of 34.6 at point 13 and the limiter at 26, point
            // 19 has w = 0.5 and gets 31.14, and point 25 gets 24.91.
            const float w = static_cast<float>(i - ip) / static_cast<float>(ic - 1 - ip);
            v = peak - (peak - end) * (0.43f * w + 0.57f * w * w);
        } else if (i == ic) {
            v = 0;
        } else {
            // Lifting the drag by a fixed margin keeps the two curves from meeting past the
            // limiter. At point 27 the closed curve is -12, so this one is -11.5.
            v = closed.v[i] + tail_margin;
        }
        c.v[i] = round_hundredths(v);
    }
    return c;
}

// The measured full-throttle curve of the ve250f(2009).
constexpr Curve kVe250f2009Full = {{
    5,     5,     5,     5,     5,     6.4f,  7.9f,  9.4f,  10.8f,  12.3f,
    13.83f, 15.13f, 16.52f, 18.15f, 19.3f, 19.83f, 20.0f, 20.07f, 19.92f, 19.61f,
    19.2f, 18.72f, 18.06f, 17.17f, 16.99f, 16.31f, 15.48f, 14.44f, 0,     -13.5f,
    -14,   -14.5f, -15,   -15.5f, -16,   -16.5f, -17,   -17.5f, -18,    -18.5f,
    -19,   -19.5f, -20,   -20.5f, -21,   -21.5f, -22,   -22.5f, -23,    -23.5f,
}};

// Taking the destination as a reference to an array of exactly three floats lets the compiler
// reject an array of another size.
constexpr void set3(float (&dst)[3], float x, float y, float z)
{
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

// Joins three pieces into a fixed-size name buffer, as in "@" + "ve250f" + "_frame.zm". Unused
// pieces must be passed as empty strings, not null, because each one is dereferenced. A name that
// is too long is cut without an error, so check the length when adding a longer prefix.
constexpr void put_name(char (&dst)[BIKE_FILE_NAME_BYTES], const char *a, const char *b,
                        const char *c)
{
    const char *parts[3] = {a, b, c};
    int n = 0;
    for (const char *p : parts)
        for (; *p && n < BIKE_FILE_NAME_BYTES - 1; p++)
            dst[n++] = *p;
    // n stops at one less than the buffer size, so the terminator still fits after a cut name.
    dst[n] = 0;
}

// Builds one complete record from three sources: constants common to all models, the class values
// and the model's own drive values. The record keeps the name and class pointers without copying
// the text, so they must point to strings that last as long as the record, as literals do.
constexpr BikeModel make_model(const char *name, const char *engine_class, const char *prefix,
                               const char *texture_prefix, const ClassValues &k,
                               const DriveValues &d, const Curve *measured_full)
{
    // Starting from all zeros gives any field not set below a defined value, which evaluation at
    // compile time depends on.
    BikeModel m{};
    m.name = name;
    m.engine_class = engine_class;

    // Here z grows towards the rear, y is height and x = 0 is the bike's midline, all in feet. The
    // front wheel at 1.11 and the rear one at 6.0 give a wheelbase of 4.89 ft.
    set3(m.front_wheel_pos, 0, 1.09f, 1.11f);
    m.front_rim_radius = 0.8333f;
    m.front_tube_radius = 0.3333f;
    m.front_ring_mass = 0.40625f;
    m.front_hub_radius = 0.5f;
    m.front_hub_mass = 0.15625f;
    set3(m.rear_wheel_pos, 0, 1.04f, 6.0f);
    m.rear_rim_radius = 0.75f;
    m.rear_tube_radius = 0.3333f;
    m.rear_ring_mass = 0.46875f;
    m.rear_hub_radius = 0.5f;
    m.rear_hub_mass = 0.3125f;

    set3(m.frame_pos, 0, 1.98f, 3.6f);
    m.frame_mass = k.frame_mass;
    set3(m.frame_box, 0.8333f, 1.6667f, 1.6667f);
    // Together with fork_lower_pos this also defines the steering axis, which the steering code
    // takes as the upper position minus the lower one. The difference (0, 1.13, 0.57) leans back
    // about 27 degrees from vertical, so moving either point alone changes how every model steers.
    set3(m.fork_upper_pos, 0, 2.9f, 2.16f);
    set3(m.swingarm_pos, 0, 1.34f, 4.99f);
    set3(m.swingarm_pivot, 0, 1.58f, 4.17f);
    set3(m.fork_lower_pos, 0, 1.77f, 1.59f);
    m.fork_leg_spacing = 0.8333f;
    m.fork_length = 3.0f;
    m.fork_mass = k.fork_mass;
    m.fork_spring_min = k.fork_spring_min;
    m.fork_spring_max = k.fork_spring_max;
    m.fork_preload_min = 0;
    m.fork_preload_max = 0.08333f;
    // The larger gap comes first on purpose of the scale: the setting runs from entry 0 to entry
    // 1, so turning it up makes the gap smaller.
    m.fork_air_gap[0] = 0.41667f;
    m.fork_air_gap[1] = 0.25f;
    m.fork_compression_damping = 60.0f;
    m.fork_rebound_damping = k.fork_rebound;
    m.fork_travel = 1.0f;
    m.swingarm_arm_mass = k.arm_mass;
    m.shock_spring_min = k.shock_spring_min;
    m.shock_spring_max = k.shock_spring_max;
    m.shock_preload_min = 0;
    m.shock_preload_max = 0.0275f;
    m.shock_compression_damping = 800.0f;
    m.shock_rebound_damping = k.shock_rebound;
    m.swingarm_travel = 0.55f;
    // Both ends hold the same ratio, 8/13, so the linkage is described as having no progression
    // over its travel.
    m.shock_ratio_extended = 0.615385f;
    m.shock_ratio_compressed = 0.615385f;

    m.primary_ratio = d.primary_ratio;
    m.countershaft_teeth = d.countershaft_teeth;
    m.rear_sprocket_teeth = d.rear_sprocket_teeth;
    // A missing gear's marker is copied as it stands, so code that reads the ratios has to test
    // for a negative value before using one.
    for (int g = 0; g < BIKE_GEARS; g++)
        m.gear_ratio[g] = d.gears[g];
    m.engine_inertia = k.engine_inertia;
    m.driveline_stiffness = k.driveline_stiffness;
    m.driveline_damping = k.driveline_damping;
    const Curve closed = closed_curve(k.small_engine);
    // A measured curve replaces the computed one completely. Only ve250f(2009) passes one, and its
    // highest value, 20.07 at entry 17, agrees with the peak given in its table row.
    const Curve full = measured_full ? *measured_full
                                     : full_curve(k.small_engine, d.peak_torque, d.peak_rpm,
                                                  d.max_rpm);
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        m.torque_closed[i] = closed.v[i];
        m.torque_full[i] = full.v[i];
    }
    m.downshift_rpm = d.downshift_rpm;
    m.upshift_rpm = d.upshift_rpm;
    m.max_rpm = d.max_rpm;

    // Equal y and z parts point the slide up and back at 45 degrees. The vector is not of unit
    // length, being about 0.118 long.
    set3(m.rider_slide_axis, 0, 0.08333f, 0.08333f);
    set3(m.rider_pos, 0, 4.5f, 4.12f);
    m.rider_slide_min = -0.66667f;
    m.rider_slide_max = 0.5f;
    m.rider_mass = k.rider_mass;

    // The prefix selects only the visible parts that differ between bikes, while the shapes are
    // the same files for every model. Models may share a prefix: the mk50 bikes use those of the
    // 125s.
    put_name(m.files[BIKE_FILE_FRAME_MODEL], "@", prefix, "_frame.zm");
    put_name(m.files[BIKE_FILE_FRAME_SHAPE], "@generic_frame.shp", "", "");
    // The texture has its own prefix so that a variant can reuse another bike's models with
    // different paint, as ve250f_se(2006) does with the ve250f parts.
    put_name(m.files[BIKE_FILE_BIKE_TEXTURE], "@", texture_prefix, ".png");
    put_name(m.files[BIKE_FILE_FORK_UPPER_MODEL], "@", prefix, "_fork_upper.zm");
    put_name(m.files[BIKE_FILE_FORK_UPPER_SHAPE], "@generic_fork_upper.shp", "", "");
    put_name(m.files[BIKE_FILE_FORK_LOWER_MODEL], "@", prefix, "_fork_lower.zm");
    put_name(m.files[BIKE_FILE_FORK_LOWER_SHAPE], "@generic_fork_lower.shp", "", "");
    put_name(m.files[BIKE_FILE_SWINGARM_MODEL], "@", prefix, "_swingarm.zm");
    put_name(m.files[BIKE_FILE_SWINGARM_SHAPE], "@generic_swingarm.shp", "", "");
    put_name(m.files[BIKE_FILE_FRONT_WHEEL_MODEL], "@front_wheel.zm", "", "");
    put_name(m.files[BIKE_FILE_FRONT_WHEEL_SHAPE], "@front_wheel.shp", "", "");
    put_name(m.files[BIKE_FILE_REAR_WHEEL_MODEL], "@rear_wheel.zm", "", "");
    put_name(m.files[BIKE_FILE_REAR_WHEEL_SHAPE], "@rear_wheel.shp", "", "");
    put_name(m.files[BIKE_FILE_WHEELS_TEXTURE], "@wheels.png", "", "");
    put_name(m.files[BIKE_FILE_HEAD_MODEL], "@rider_head.zm", "", "");
    put_name(m.files[BIKE_FILE_HELMET_TEXTURE], "@rider_head.png", "", "");
    put_name(m.files[BIKE_FILE_BODY_MODEL], "@rider_body.zm", "", "");
    put_name(m.files[BIKE_FILE_BODY_FP_MODEL], "@rider_body_fp.zm", "", "");
    put_name(m.files[BIKE_FILE_RIDER_SHAPE], "@generic_rider.shp", "", "");
    put_name(m.files[BIKE_FILE_GEAR_TEXTURE], "@rider_body.png", "", "");
    put_name(m.files[BIKE_FILE_SIDE_PLATES_MODEL], "@", prefix, "_side_plates.zm");
    put_name(m.files[BIKE_FILE_FRONT_PLATE_MODEL], "@", prefix, "_front_plate.zm");
    put_name(m.files[BIKE_FILE_RIDER_PLATE_MODEL], "@rider_plate.zm", "", "");

    set3(m.head_point, 0, 0.80838f, -0.94337f);
    // From here to the pegs, left and right points are mirror images that differ only in the sign
    // of x, with left negative. Change them in pairs or the rider becomes lopsided.
    set3(m.shoulder_left, -0.556f, 0.580375f, -0.654514f);
    set3(m.shoulder_right, 0.556f, 0.580375f, -0.654514f);
    set3(m.hip_left, -0.269f, -0.570887f, 0.670607f);
    set3(m.hip_right, 0.269f, -0.570887f, 0.670607f);
    set3(m.grip_left, -1.097f, 1.145f, 0.753f);
    set3(m.grip_right, 1.097f, 1.145f, 0.753f);
    set3(m.peg_left, -0.6f, -0.557f, 0.584f);
    set3(m.peg_right, 0.6f, -0.557f, 0.584f);
    m.upper_arm = 0.9f;
    m.forearm = 1.15f;
    m.thigh = 1.328f;
    m.shin = 1.701f;
    // Null in every record of this catalogue, so a reader of the field has to allow for it.
    m.rider_skin_points = nullptr;
    return m;
}

// Marks a gear the bike doesn't have. No real ratio is negative, and in the table it appears only
// in the last slot, so the usable gears are contiguous from the first.
constexpr float kNoGear = -1.0f;

// clang-format off
constexpr BikeModel kModels[BIKE_MODEL_COUNT] = {
    make_model("taf450(2011)", "450f", "taf450", "taf450", kClass450f,
               {2.73913f, 13, 48, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.90909f, kNoGear},
                34.6f, 6500, 6000, 10500, 12000}, nullptr),
    make_model("ko450f(2011)", "450f", "ko450f", "ko450f", kClass450f,
               {2.73913f, 13, 50, {1.86667f, 1.55556f, 1.31579f, 1.13636f, 1.0f, kNoGear},
                35.2f, 7000, 6000, 10500, 11750}, nullptr),
    make_model("riz450(2011)", "450f", "riz450", "riz450", kClass450f,
               {2.6087f, 13, 49, {1.92857f, 1.58824f, 1.33333f, 1.14286f, 0.95652f, kNoGear},
                34.1f, 7000, 6000, 10500, 12000}, nullptr),
    make_model("ve450f(2011)", "450f", "ve450f", "ve450f", kClass450f,
               {2.65217f, 13, 49, {1.91667f, 1.5625f, 1.3f, 1.09091f, 0.95833f, kNoGear},
                35.0f, 6500, 6000, 10000, 11500}, nullptr),
    make_model("450nxf(2011)", "450f", "450nxf", "450nxf", kClass450f,
               {2.53846f, 14, 52, {1.875f, 1.5f, 1.26316f, 1.09091f, 0.95652f, kNoGear},
                36.2f, 7500, 6000, 10500, 12000}, nullptr),
    make_model("350nxf(2011)", "450f", "350nxf", "350nxf", kClass450f,
               {2.53846f, 13, 52, {2.0f, 1.625f, 1.35294f, 1.15f, 1.0f, kNoGear},
                28.4f, 9000, 7500, 12000, 13500}, nullptr),
    make_model("250nx(2012)", "250", "250nx", "250nx", kClass250,
               {3.11111f, 13, 50, {1.85714f, 1.5f, 1.23529f, 1.05263f, 0.90909f, kNoGear},
                30.6f, 8000, 6000, 9500, 10750}, nullptr),
    make_model("ta250(2007)", "250", "ta250", "ta250", kClass250,
               {3.05263f, 14, 49, {1.86667f, 1.5f, 1.25f, 1.05f, 0.90476f, kNoGear},
                29.4f, 7500, 6000, 9000, 10500}, nullptr),
    make_model("ko250(2006)", "250", "ko250", "ko250", kClass250,
               {2.875f, 14, 50, {2.0f, 1.6f, 1.33333f, 1.13636f, 0.95652f, kNoGear},
                29.1f, 7500, 6000, 9000, 10250}, nullptr),
    make_model("ri250(2008)", "250", "ri250", "ri250", kClass250,
               {3.0f, 13, 49, {1.92857f, 1.55556f, 1.29412f, 1.10526f, 0.95f, kNoGear},
                28.8f, 7500, 6000, 9000, 10500}, nullptr),
    make_model("ve250(2012)", "250", "ve250", "ve250", kClass250,
               {3.0f, 14, 50, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.95238f, kNoGear},
                29.9f, 7500, 6000, 9000, 10500}, nullptr),
    make_model("taf250(2009)", "250f", "taf250", "taf250", kClass250f,
               {3.28571f, 13, 49, {2.16667f, 1.77778f, 1.47368f, 1.25f, 1.04348f, kNoGear},
                20.4f, 9000, 8000, 12500, 13500}, nullptr),
    make_model("ko250f(2009)", "250f", "ko250f", "ko250f", kClass250f,
               {3.38095f, 13, 50, {2.15385f, 1.73333f, 1.4375f, 1.21053f, 1.04762f, kNoGear},
                20.2f, 9000, 8000, 12500, 13500}, nullptr),
    make_model("riz250(2009)", "250f", "riz250", "riz250", kClass250f,
               {3.36842f, 13, 49, {2.16667f, 1.75f, 1.44444f, 1.2f, 1.04545f, kNoGear},
                19.8f, 8500, 8000, 12000, 13000}, nullptr),
    make_model("ve250f(2009)", "250f", "ve250f", "ve250f", kClass250f,
               {3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, kNoGear},
                20.07f, 8500, 8000, 12500, 13250}, &kVe250f2009Full),
    make_model("taf250(2008)", "250f", "taf250", "taf250", kClass250f,
               {3.28571f, 13, 49, {2.16667f, 1.77778f, 1.47368f, 1.25f, 1.04348f, kNoGear},
                19.9f, 8500, 8000, 12000, 13250}, nullptr),
    make_model("ko250f(2008)", "250f", "ko250f", "ko250f", kClass250f,
               {3.38095f, 13, 50, {2.15385f, 1.73333f, 1.4375f, 1.21053f, 1.04762f, kNoGear},
                19.7f, 9000, 8000, 12500, 13250}, nullptr),
    make_model("riz250(2008)", "250f", "riz250", "riz250", kClass250f,
               {3.36842f, 13, 49, {2.16667f, 1.75f, 1.44444f, 1.2f, 1.04545f, kNoGear},
                19.5f, 8500, 8000, 12000, 13000}, nullptr),
    make_model("ve250f(2008)", "250f", "ve250f", "ve250f", kClass250f,
               {3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, kNoGear},
                19.8f, 8500, 8000, 12500, 13250}, nullptr),
    make_model("ta125", "125", "ta125", "ta125", kClass125,
               {3.33333f, 13, 50, {2.30769f, 1.8125f, 1.47368f, 1.25f, 1.09091f, kNoGear},
                15.4f, 10500, 9500, 12000, 13000}, nullptr),
    make_model("ko125", "125", "ko125", "ko125", kClass125,
               {3.2f, 13, 50, {2.36364f, 1.85714f, 1.5f, 1.26316f, 1.1f, 0.95652f},
                15.6f, 10000, 9400, 12000, 12750}, nullptr),
    make_model("ri125", "125", "ri125", "ri125", kClass125,
               {3.31579f, 13, 49, {2.33333f, 1.875f, 1.55556f, 1.3f, 1.14286f, 1.0f},
                15.5f, 10500, 9400, 12000, 13000}, nullptr),
    make_model("ve125", "125", "ve125", "ve125", kClass125,
               {3.36842f, 13, 48, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f},
                15.86f, 10000, 9400, 12000, 12750}, nullptr),
    make_model("125nx", "125", "125nx", "125nx", kClass125,
               {3.4f, 13, 50, {2.42857f, 1.9375f, 1.6f, 1.35f, 1.19048f, 1.08333f},
                16.3f, 10500, 9500, 12250, 13000}, nullptr),
    make_model("taf250(2007)", "250f", "taf250", "taf250", kClass250f,
               {3.28571f, 13, 49, {2.16667f, 1.77778f, 1.47368f, 1.25f, 1.04348f, kNoGear},
                19.4f, 8500, 8000, 12000, 13000}, nullptr),
    make_model("ko250f(2007)", "250f", "ko250f", "ko250f", kClass250f,
               {3.38095f, 13, 50, {2.15385f, 1.73333f, 1.4375f, 1.21053f, 1.04762f, kNoGear},
                19.3f, 9000, 8000, 12000, 13000}, nullptr),
    make_model("riz250(2007)", "250f", "riz250", "riz250", kClass250f,
               {3.36842f, 13, 49, {2.16667f, 1.75f, 1.44444f, 1.2f, 1.04545f, kNoGear},
                19.0f, 8500, 8000, 12000, 12750}, nullptr),
    make_model("ve250f(2007)", "250f", "ve250f", "ve250f", kClass250f,
               {3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, kNoGear},
                19.5f, 8500, 8000, 12000, 13000}, nullptr),
    make_model("ve250f_se(2006)", "250f", "ve250f", "ve250f_se", kClass250f,
               {3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, kNoGear},
                19.6f, 8500, 8000, 12000, 13000}, nullptr),
    make_model("mk50ta", "50", "ta125", "ta125", kClass50,
               {3.71429f, 12, 55, {3.18182f, 2.05882f, 1.52941f, 1.21053f, 1.04545f, 0.95652f},
                4.2f, 9500, 9400, 12000, 12750}, nullptr),
    make_model("mk50ko", "50", "ko125", "ko125", kClass50,
               {3.71429f, 12, 54, {3.0f, 1.93333f, 1.47059f, 1.2f, 1.04348f, 0.95833f},
                4.25f, 9500, 9400, 12000, 12750}, nullptr),
    make_model("mk50ri", "50", "ri125", "ri125", kClass50,
               {3.57143f, 12, 55, {3.09091f, 2.0f, 1.52941f, 1.21053f, 1.04545f, 0.95652f},
                4.15f, 10000, 9400, 12000, 12750}, nullptr),
    make_model("mk50ve", "50", "ve125", "ve125", kClass50,
               {3.71429f, 12, 55, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.95652f},
                4.31f, 9500, 9400, 12000, 12750}, nullptr),
};
// clang-format on

float interpolate01(float first, float second, float x)
{
    // Written as a negated test because every comparison with NaN is false: x <= 0 would let NaN
    // through, and the check for x > 1 would not catch it either.
    if (!(x > 0))  // also NaN
        x = 0;
    if (x > 1)
        x = 1;
    // Works in either direction, since a second value smaller than the first simply gives a
    // falling result.
    return first + x * (second - first);
}

constexpr double kFeetToMm = 304.8;
// Exactly half the shock factor below, which is 0.45359237 / 304.8. The same stored rate therefore
// reads half as many kg/mm for the fork as it would for the shock.
constexpr double kForkLbfFtToKgMm = 0.0007440819724087572;
constexpr double kShockLbfFtToKgMm = 0.0014881639448175144;

}  // namespace

// The list ends with a null pointer so that it can be walked without knowing the count. A new
// model needs its row in kModels, a larger BIKE_MODEL_COUNT and its address here. An address
// without a row would point to a zeroed record whose null name breaks the search below.
const BikeModel *const g_bike_models[BIKE_MODEL_COUNT + 1] = {
    &kModels[0],  &kModels[1],  &kModels[2],  &kModels[3],  &kModels[4],  &kModels[5],
    &kModels[6],  &kModels[7],  &kModels[8],  &kModels[9],  &kModels[10], &kModels[11],
    &kModels[12], &kModels[13], &kModels[14], &kModels[15], &kModels[16], &kModels[17],
    &kModels[18], &kModels[19], &kModels[20], &kModels[21], &kModels[22], &kModels[23],
    &kModels[24], &kModels[25], &kModels[26], &kModels[27], &kModels[28], &kModels[29],
    &kModels[30], &kModels[31], &kModels[32], nullptr,
};

// Compares the whole name, case and year included: "taf250(2009)" finds entry 11, but "taf250"
// alone finds nothing. The result points into the constant catalogue, so it stays valid for the
// whole run and must not be freed.
const BikeModel *bike_model_find(const char *name)
{
    // strcmp must not be given a null pointer, so a null name counts as not found.
    if (!name)
        return nullptr;
    for (int i = 0; g_bike_models[i]; i++)
        if (std::strcmp(g_bike_models[i]->name, name) == 0)
            return g_bike_models[i];
    return nullptr;
}

// This and the other conversions below read the model without a null check, so a failed lookup
// must be handled before calling them. The setting x is limited to 0 to 1, and for the 450f class
// 0, 0.5 and 1 give 0.28, 0.48 and 0.68 kg/mm.
float bike_model_fork_spring_kgmm(const BikeModel *model, float x)
{
    return static_cast<float>(interpolate01(model->fork_spring_min, model->fork_spring_max, x) *
                              kForkLbfFtToKgMm);
}

float bike_model_fork_preload_mm(const BikeModel *model, float x)
{
    // The shared limits of 0 and 0.08333 ft make this run from 0 to about 25.4 mm.
    return static_cast<float>(interpolate01(model->fork_preload_min, model->fork_preload_max, x) *
                              kFeetToMm);
}

float bike_model_fork_oil_level_mm(const BikeModel *model, float x)
{
    // Falls as x rises, from about 127 mm at 0 to 76.2 mm at 1.
    return static_cast<float>(interpolate01(model->fork_air_gap[0], model->fork_air_gap[1], x) *
                              kFeetToMm);
}

float bike_model_shock_spring_kgmm(const BikeModel *model, float x)
{
    return static_cast<float>(
        interpolate01(model->shock_spring_min, model->shock_spring_max, x) * kShockLbfFtToKgMm);
}

float bike_model_shock_preload_mm(const BikeModel *model, float x)
{
    // Every model gets the same range, 0 to 0.0275 ft, or about 8.4 mm at the top.
    return static_cast<float>(
        interpolate01(model->shock_preload_min, model->shock_preload_max, x) * kFeetToMm);
}

// Gearing is one fixed value per model and not a range, so this and the next function take no
// setting and convert nothing.
float bike_model_countershaft_teeth(const BikeModel *model)
{
    return model->countershaft_teeth;
}

float bike_model_rear_sprocket_teeth(const BikeModel *model)
{
    return model->rear_sprocket_teeth;
}
