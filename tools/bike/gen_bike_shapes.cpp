// The bike shapes group: the collision shapes (".shp") of the frame, forks,
// swingarm, rider and wheels, as spheres in each body's frame. The shapes
// keep clear of the ground while the bike rides upright: the lowest spheres
// (engine, fork feet, swingarm) sit more than a foot up and the widest
// (pegs, bar ends) only touch beyond about 60 degrees of lean.
#include "bike/rig.h"

#include "datagen.h"
#include "lib/text.h"

namespace {

struct Material {
    double friction, spring, damping;
};

// Plastic and metal on dirt slide; the rider's gear grips a little more and
// is softer; the tyre tread is the same as a tyre against a shape.
constexpr Material kBikeParts{0.5, 15000, 600};
constexpr Material kRiderGear{0.9, 6000, 400};
constexpr Material kTread{1.0, 25000, 2500};

struct ShapeText {
    Vec3 origin;  // the body's rest position, bike coordinates
    Material material;
    std::vector<std::string> lines;

    // A sphere at bike-coordinate centre c.
    void add(Vec3 c, double radius) { add_relative(c - origin, radius); }
    void add_pair(Vec3 c, double radius)
    {
        add(c, radius);
        add(mirror_x(c), radius);
    }
    void add_relative(Vec3 p, double radius)
    {
        lines.push_back(num(p.x, 4) + " " + num(p.y, 4) + " " + num(p.z, 4) + " " + num(radius, 4) + " " +
                        num(material.friction) + " " + num(material.spring) + " " + num(material.damping) + "\n");
    }
    std::string text() const
    {
        std::string s = std::to_string(lines.size()) + "\n";
        for (const std::string &l : lines)
            s += l;
        return s;
    }
};

std::string frame_shape(const Rig &r)
{
    ShapeText s{r.frame, kBikeParts, {}};
    s.add({0, 1.62, 3.45}, 0.5);     // crankcases
    s.add({0, 1.62, 2.85}, 0.42);    // front of the engine, frame cradle
    s.add({0, 2.4, 2.55}, 0.45);     // down tube and radiators
    s.add({0, 3.0, 3.05}, 0.42);     // tank
    s.add_pair({0.3, 2.75, 2.6}, 0.3);  // radiator shrouds
    s.add({0, 3.2, 3.9}, 0.35);      // seat
    s.add({0, 3.2, 4.8}, 0.35);
    s.add_pair({0.25, 2.95, 4.6}, 0.3); // side panels
    s.add({0, 3.3, 5.9}, 0.3);       // rear fender
    s.add_pair({0.62, 1.45, 4.18}, 0.14);  // foot pegs
    s.add({0.42, 3.0, 5.2}, 0.2);    // silencer
    return s.text();
}

std::string fork_upper_shape(const Rig &r)
{
    ShapeText s{r.fork_upper, kBikeParts, {}};
    s.add_pair({1.1, 4.04, 2.91}, 0.18);  // bar ends
    s.add({0, 3.78, 2.62}, 0.25);         // bar clamp
    s.add({0, 3.3, 2.3}, 0.3);            // top clamp
    s.add({0, 3.2, 1.95}, 0.3);           // number plate
    s.add({0, 2.45, 1.45}, 0.25);         // front fender
    s.add({0, 2.4, 0.9}, 0.2);
    s.add_pair(r.leg(2.0, r.leg_x), 0.15);  // outer fork tubes
    return s.text();
}

std::string fork_lower_shape(const Rig &r)
{
    ShapeText s{r.fork_lower, kBikeParts, {}};
    s.add_pair(r.leg(0.03, r.leg_x), 0.14);  // fork feet at the axle
    s.add_pair(r.leg(0.7, r.leg_x), 0.12);   // inner tubes
    return s.text();
}

std::string swingarm_shape(const Rig &r)
{
    ShapeText s{r.swingarm, kBikeParts, {}};
    Vec3 arm = r.rear_wheel - r.pivot;
    for (double t : {0.2, 0.55, 0.9})
        s.add_pair(Vec3{r.leg_x, r.pivot.y, r.pivot.z} + Vec3{0, arm.y, arm.z} * t, 0.13);
    s.add({0, 1.32, 4.5}, 0.14);  // linkage under the pivot
    return s.text();
}

// Rider-body relative: head, chest, belly, seat, elbows, knees and shins.
std::string rider_shape(const Rig &r)
{
    ShapeText s{r.rider, kRiderGear, {}};
    s.add_relative(r.head, 0.45);
    s.add_relative({0, 0.42, -0.5}, 0.55);
    s.add_relative({0, -0.05, 0.1}, 0.5);
    s.add_relative({0, -0.5, 0.6}, 0.45);
    for (double side : {-1.0, 1.0}) {
        s.add_relative({0.95 * side, 0.15, -0.8}, 0.22);
        s.add_relative({0.4 * side, -1.42, -0.33}, 0.28);
        s.add_relative({0.49 * side, -2.26, -0.13}, 0.22);
    }
    return s.text();
}

// The tyre's carcass: a ring of spheres about the axle (x) on the tube's
// centre line, smaller than the tube so that the ring stays off the ground
// the tread is pressed into.
std::string wheel_shape(double rim)
{
    ShapeText s{{0, 0, 0}, kTread, {}};
    const int n = 16;
    for (int k = 0; k < n; k++) {
        double a = 2 * 3.14159265358979323846 * k / n;
        s.add_relative({0, rim * std::cos(a), rim * std::sin(a)}, 0.16);
    }
    return s.text();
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
        case BIKE_FILE_FRAME_SHAPE: ok = datagen_add_member(name, frame_shape(rig)) && ok; break;
        case BIKE_FILE_FORK_UPPER_SHAPE: ok = datagen_add_member(name, fork_upper_shape(rig)) && ok; break;
        case BIKE_FILE_FORK_LOWER_SHAPE: ok = datagen_add_member(name, fork_lower_shape(rig)) && ok; break;
        case BIKE_FILE_SWINGARM_SHAPE: ok = datagen_add_member(name, swingarm_shape(rig)) && ok; break;
        case BIKE_FILE_RIDER_SHAPE: ok = datagen_add_member(name, rider_shape(rig)) && ok; break;
        case BIKE_FILE_FRONT_WHEEL_SHAPE: ok = datagen_add_member(name, wheel_shape(rig.front_rim)) && ok; break;
        case BIKE_FILE_REAR_WHEEL_SHAPE: ok = datagen_add_member(name, wheel_shape(rig.rear_rim)) && ok; break;
        default: break;
        }
    }
    return ok;
}
