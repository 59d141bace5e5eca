// The bike models group: the part models (".zm") of the frame, forks,
// swingarm, number plates and wheels. The part models of one maker share
// their geometry; each is stored as a gzip member (".zm.gz", found by its
// plain name) so that twenty sets stay small.
#include "bike/rig.h"

#include "datagen.h"

#include <cmath>

namespace {

// How a maker's engines breathe out: the four-strokes' header and silencer,
// the two-strokes' expansion chamber.
enum class Engine { FourStroke, TwoStroke };

std::string frame_model(const Rig &r, Engine engine)
{
    Part paint, frame, motor, dark, metal;
    paint.origin = frame.origin = motor.origin = dark.origin = metal.origin = r.frame;
    paint.shininess = 40;
    paint.specular = 0.5;
    frame.shininess = 32;
    motor.shininess = 12;
    motor.specular = 0.2;
    dark.shininess = 4;
    dark.specular = 0.05;
    metal.shininess = 80;
    metal.specular = 0.8;

    box(&paint, {-0.32, 2.85, 2.7}, {0.32, 3.3, 3.6}, kUvPaint);     // tank
    box(&paint, {-0.45, 2.4, 2.35}, {0.45, 3.15, 3.05}, kUvPaint);   // radiator shrouds
    box(&paint, {-0.42, 2.7, 4.2}, {0.42, 3.22, 5.1}, kUvPaint);     // side panels
    beam(&paint, {0, 3.32, 5.05}, {0, 3.5, 6.75}, 0.6, 0.1, kUvPaint); // rear fender
    box(&dark, {-0.3, 3.2, 3.3}, {0.3, 3.5, 5.3}, kUvDark);          // seat

    Vec3 head = r.fork_upper;
    tube(&frame, head - r.steer * 0.35, head + r.steer * 0.35, 0.13, 5, kUvFrame);  // head tube
    for (double side : {-1.0, 1.0}) {
        tube(&frame, head + r.steer * 0.2, {0.27 * side, 3.0, 4.3}, 0.08, 4, kUvFrame);   // spars
        tube(&frame, {0.22 * side, 1.18, 2.8}, {0.25 * side, 1.2, 4.05}, 0.07, 4, kUvFrame);  // cradle
        tube(&frame, {0.28 * side, 1.3, 4.1}, {0.28 * side, 3.02, 4.3}, 0.09, 4, kUvFrame);   // pivot plates
        tube(&frame, {0.25 * side, 3.05, 4.3}, {0.2 * side, 3.25, 5.7}, 0.05, 4, kUvFrame);   // subframe
    }
    tube(&frame, head - r.steer * 0.2, {0, 1.25, 2.75}, 0.09, 4, kUvFrame);                // down tube

    box(&motor, {-0.3, 1.15, 2.75}, {0.3, 2.1, 4.05}, kUvEngine);      // crankcases and gearbox
    box(&motor, {-0.25, 2.1, 2.65}, {0.25, 2.62, 3.3}, kUvEngine);     // cylinder
    tube(&metal, {0, 3.0, 4.05}, {0, 2.05, 4.3}, 0.12, 5, kUvAccent);  // shock

    if (engine == Engine::FourStroke) {
        tube(&metal, {0.12, 2.4, 2.62}, {0.35, 2.3, 3.9}, 0.07, 4, kUvMetal);
        tube(&metal, {0.35, 2.3, 3.9}, {0.4, 2.78, 4.25}, 0.07, 4, kUvMetal);
        tube(&metal, {0.41, 2.8, 4.2}, {0.43, 3.15, 5.9}, 0.17, 6, kUvMetal, true);  // silencer
    } else {
        tube(&metal, {0, 2.35, 2.55}, {0.28, 1.6, 2.7}, 0.1, 5, kUvMetal);
        tube(&metal, {0.3, 1.58, 2.7}, {0.38, 2.25, 3.95}, 0.18, 6, kUvMetal, true);  // chamber
        tube(&metal, {0.38, 2.25, 3.95}, {0.4, 2.8, 4.3}, 0.07, 4, kUvMetal);
        tube(&metal, {0.41, 2.82, 4.3}, {0.43, 3.12, 5.6}, 0.14, 6, kUvMetal, true);  // silencer
    }
    return model_text({&paint, &frame, &motor, &dark, &metal});
}

std::string fork_upper_model(const Rig &r)
{
    Part metal, paint, dark;
    metal.origin = paint.origin = dark.origin = r.fork_upper;
    metal.shininess = 64;
    metal.specular = 0.7;
    paint.shininess = 40;
    paint.specular = 0.5;
    dark.shininess = 4;
    dark.specular = 0.05;

    box(&metal, {-0.55, 3.21, 2.13}, {0.55, 3.33, 2.43}, kUvFrame);  // top clamp
    box(&metal, {-0.55, 2.49, 1.78}, {0.55, 2.63, 2.06}, kUvFrame);  // bottom clamp
    for (double side : {-1.0, 1.0}) {
        tube(&metal, r.leg(1.14, r.leg_x * side), r.leg(2.56, r.leg_x * side), 0.1, 6, kUvFrame);
        tube(&metal, {0.12 * side, 3.32, 2.38}, {0.12 * side, 3.75, 2.62}, 0.05, 3, kUvMetal);   // risers
        tube(&metal, {0.45 * side, 3.75, 2.62}, {0.85 * side, 3.95, 2.83}, 0.045, 4, kUvMetal);  // bends
        tube(&dark, {0.85 * side, 3.95, 2.83}, {1.2 * side, 4.07, 2.93}, 0.07, 4, kUvDark);      // grips
    }
    tube(&metal, {-0.45, 3.75, 2.62}, {0.45, 3.75, 2.62}, 0.045, 4, kUvMetal);
    box(&paint, {-0.28, 2.41, 0.75}, {0.28, 2.49, 2.0}, kUvPaint);  // front fender
    return model_text({&metal, &paint, &dark});
}

std::string fork_lower_model(const Rig &r)
{
    Part chrome, metal;
    chrome.origin = metal.origin = r.fork_lower;
    chrome.shininess = 96;
    chrome.specular = 0.9;
    metal.shininess = 32;
    metal.specular = 0.4;
    for (double side : {-1.0, 1.0}) {
        tube(&chrome, r.leg(0.15, r.leg_x * side), r.leg(1.5, r.leg_x * side), 0.075, 5, kUvMetal);
        Vec3 foot = r.leg(0.0, r.leg_x * side);
        soft_box(&metal, foot + r.steer * 0.05, X, r.steer, cross(X, r.steer), {0.09, 0.2, 0.12}, kUvEngine);
    }
    tube(&metal, {-0.5, r.front_wheel.y, r.front_wheel.z}, {0.5, r.front_wheel.y, r.front_wheel.z}, 0.04, 4,
         kUvMetal);
    return model_text({&chrome, &metal});
}

std::string swingarm_model(const Rig &r)
{
    Part metal;
    metal.origin = r.swingarm;
    metal.shininess = 48;
    metal.specular = 0.6;
    Vec3 arm = r.rear_wheel - r.pivot;
    Vec3 along = unit(arm);
    for (double side : {-1.0, 1.0}) {
        Vec3 offset{r.leg_x * side, 0, 0};
        beam(&metal, r.pivot + offset + along * 0.1, r.rear_wheel + offset + along * 0.2, 0.12, 0.22, kUvFrame);
    }
    beam(&metal, r.pivot + along * 0.3 + Vec3{-r.leg_x, 0, 0}, r.pivot + along * 0.3 + Vec3{r.leg_x, 0, 0},
         0.16, 0.16, kUvFrame);  // cross brace
    tube(&metal, r.pivot + Vec3{-0.5, 0, 0}, r.pivot + Vec3{0.5, 0, 0}, 0.06, 4, kUvMetal);
    box(&metal, {-0.12, 1.18, 4.3}, {0.12, 1.46, 4.7}, kUvEngine);  // linkage
    return model_text({&metal});
}

std::string side_plates_model(const Rig &r)
{
    Part p = plate_part();
    p.origin = r.frame;
    const double x = 0.445, y0 = 2.72, y1 = 3.2, z0 = 4.25, z1 = 5.05;
    // Read from outside: on the left the text runs backwards (+z), on the
    // right forwards.
    flat_quad(&p, {-x, y0, z0}, {-x, y0, z1}, {-x, y1, z1}, {-x, y1, z0}, {-1, 0, 0}, kUvPlate);
    flat_quad(&p, {x, y0, z1}, {x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {1, 0, 0}, kUvPlate);
    return model_text({&p});
}

std::string front_plate_model(const Rig &r)
{
    Part p = plate_part();
    p.origin = r.fork_upper;
    Vec3 c{0, 3.25, 2.02};
    Vec3 w = X * 0.45, h = r.steer * 0.42;
    Vec3 front = unit(cross(r.steer, X));  // forward and up, away from the rider
    flat_quad(&p, c - w - h, c + w - h, c + w + h, c - w + h, front, kUvPlate);
    flat_quad(&p, c + w - h, c - w - h, c - w + h, c + w + h, front * -1.0, kUvPlateBack);
    return model_text({&p});
}

// The wheels carry the tread, rim, hub and spokes; the front has a big
// brake disc on the left, the rear a sprocket on the left and a disc on the
// right.
std::string wheel_model(double rim, double tube_r, bool front)
{
    Part tyre, metal, hub;
    tyre.shininess = 4;
    tyre.specular = 0.05;
    metal.shininess = 80;
    metal.specular = 0.8;
    hub.shininess = 32;
    hub.specular = 0.4;
    torus(&tyre, {0, 0, 0}, rim, tube_r, 16, 6, kUvPaint);
    const double rim_r = rim - tube_r * 0.9;
    tube(&metal, {-0.12, 0, 0}, {0.12, 0, 0}, rim_r, 16, kUvFrame);  // rim band
    tube(&hub, {-0.22, 0, 0}, {0.22, 0, 0}, 0.11, 6, kUvEngine, true);
    for (int k = 0; k < 8; k++) {  // spokes, crossed between the two hub flanges
        double a = 2 * 3.14159265358979323846 * k / 8;
        Vec3 out{0, std::cos(a), std::sin(a)};
        double side = k % 2 ? 0.18 : -0.18;
        tube(&metal, Vec3{side, 0, 0} + out * 0.1, Vec3{side * 0.4, 0, 0} + out * (rim_r - 0.02), 0.012, 3, kUvMetal);
    }
    if (front) {
        disc(&metal, {-0.26, 0, 0}, 0.43, 12, kUvMetal);
    } else {
        disc(&hub, {-0.24, 0, 0}, 0.36, 12, kUvEngine);  // sprocket
        disc(&metal, {0.25, 0, 0}, 0.3, 12, kUvMetal);
    }
    return model_text({&tyre, &metal, &hub});
}

// The engine of the models that name a frame model: the "450f" and "250f"
// classes are four-strokes.
Engine engine_of(const std::string &frame_member)
{
    for (int i = 0; g_bike_models[i]; i++)
        if (member(g_bike_models[i]->files[BIKE_FILE_FRAME_MODEL]) == frame_member)
            return ends_with(g_bike_models[i]->engine_class, "f") ? Engine::FourStroke : Engine::TwoStroke;
    return Engine::FourStroke;
}

}  // namespace

bool datagen_generate()
{
    Rig rig;
    if (!catalogue_rig(&rig))
        return false;
    bool ok = true;
    for (const auto &entry : catalogue_files()) {
        const std::string &name = entry.first;
        switch (entry.second) {
        case BIKE_FILE_FRAME_MODEL:
            ok = datagen_add_member_gzip(name, frame_model(rig, engine_of(name))) && ok;
            break;
        case BIKE_FILE_FORK_UPPER_MODEL: ok = datagen_add_member_gzip(name, fork_upper_model(rig)) && ok; break;
        case BIKE_FILE_FORK_LOWER_MODEL: ok = datagen_add_member_gzip(name, fork_lower_model(rig)) && ok; break;
        case BIKE_FILE_SWINGARM_MODEL: ok = datagen_add_member_gzip(name, swingarm_model(rig)) && ok; break;
        case BIKE_FILE_SIDE_PLATES_MODEL: ok = datagen_add_member_gzip(name, side_plates_model(rig)) && ok; break;
        case BIKE_FILE_FRONT_PLATE_MODEL: ok = datagen_add_member_gzip(name, front_plate_model(rig)) && ok; break;
        case BIKE_FILE_FRONT_WHEEL_MODEL:
            ok = datagen_add_member_gzip(name, wheel_model(rig.front_rim, rig.front_tube, true)) && ok;
            break;
        case BIKE_FILE_REAR_WHEEL_MODEL:
            ok = datagen_add_member_gzip(name, wheel_model(rig.rear_rim, rig.rear_tube, false)) && ok;
            break;
        default: break;
        }
    }
    return ok;
}
