// The bike textures group: one bike texture per maker colour with its
// number-plate colours in a PNG text chunk, and the wheels' texture and
// normal map.
#include "bike/rig.h"

#include "datagen.h"

#include <cstring>

namespace {

// The colours of one maker's bikes.
struct Livery {
    const char *prefix;  // the start of the part prefix
    Rgb plastic, frame, stripe;
    const char *plate;   // number-plate options
};

const Livery kLiveries[] = {
    {"ta", {30, 70, 200}, {70, 80, 110}, {240, 240, 245},
     "[numberbackground:0.1,0.25,0.75][numberforeground:1,1,1]"},
    {"ko", {70, 200, 40}, {40, 120, 30}, {20, 20, 20}, "[numberbackground:1,1,1][numberforeground:0,0,0]"},
    {"ri", {240, 210, 20}, {60, 60, 160}, {30, 40, 140}, "[numberbackground:1,0.85,0.1][numberforeground:0,0,0]"},
    {"ve", {210, 30, 30}, {200, 30, 30}, {245, 245, 245}, "[numberbackground:1,0,0][numberforeground:1,1,1]"},
    {"", {245, 120, 10}, {230, 100, 10}, {30, 30, 30}, "[numberbackground:1,1,1][numberforeground:0,0,0]"},
};

const Livery &livery_of(const std::string &prefix)
{
    for (const Livery &l : kLiveries)
        if (l.prefix[0] && prefix.compare(0, strlen(l.prefix), l.prefix) == 0)
            return l;
    return kLiveries[4];  // the makers whose names end in "nx"
}

// Twenty-one of these ship, one per maker and edition: small and flat, the
// detail is in the models' shading.
Picture bike_picture(const Livery &l, bool special)
{
    Picture pic(32, 32, 3);
    Rgb plastic = special ? Rgb{35, 35, 40} : l.plastic;
    Rgb stripe = special ? l.plastic : l.stripe;
    fill(&pic, kUvPaint, [&](int x, int y) { return (y + x / 2) % 8 < 2 ? stripe : plastic; });
    fill(&pic, kUvFrame, [&](int x, int) { return shade(l.frame, x % 4 == 0 ? 16 : 0); });
    fill(&pic, kUvEngine, [&](int, int y) { return shade({120, 122, 128}, y % 3 == 0 ? -30 : 0); });
    fill(&pic, kUvDark, [&](int, int) { return Rgb{28, 28, 30}; });
    fill(&pic, kUvMetal, [&](int, int y) { return shade({200, 202, 208}, (y % 3) * 8); });
    fill(&pic, kUvAccent, [&](int x, int) { return x % 2 ? stripe : plastic; });
    return pic;
}

Picture wheels_picture()
{
    Picture pic(64, 64, 3);
    fill(&pic, kUvPaint, [](int x, int y) {  // tread with knobs
        bool knob = (x / 3 + y / 3) % 2 == 0 && y % 6 < 4;
        return shade({26, 26, 28}, (knob ? 14 : 0) + grain(x, y, 7));
    });
    fill(&pic, kUvFrame, [](int x, int y) { return shade({170, 175, 185}, grain(x, y, 8) + (y % 6 < 2 ? 20 : 0)); });
    fill(&pic, kUvEngine, [](int x, int y) { return shade({50, 55, 70}, grain(x, y, 9)); });
    fill(&pic, kUvDark, [](int x, int y) { return shade({30, 30, 30}, grain(x, y, 10)); });
    fill(&pic, kUvMetal, [](int x, int y) { return shade({190, 190, 195}, grain(x, y, 11) + (x % 3) * 5); });
    fill(&pic, kUvAccent, [](int x, int y) { return shade({200, 160, 40}, grain(x, y, 12)); });
    return pic;
}

// The normal map of the wheels: the knobs of the tread stand out.
Picture wheels_normal_picture()
{
    Picture pic(32, 32, 3);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            pic.set(x, y, {128, 128, 255});
    fill(&pic, kUvPaint, [](int x, int y) {
        int cx = x % 3 - 1, cy = y % 3 - 1;
        bool knob = (x / 3 + y / 3) % 2 == 0;
        return knob ? Rgb{128 + cx * 40, 128 - cy * 40, 230} : Rgb{128, 128, 255};
    });
    return pic;
}

}  // namespace

bool datagen_generate()
{
    bool ok = true;
    for (const auto &entry : catalogue_files()) {
        const std::string &name = entry.first;
        switch (entry.second) {
        case BIKE_FILE_BIKE_TEXTURE: {
            std::string prefix = prefix_of(name, ".png");
            const Livery &l = livery_of(prefix);
            ok = picture_to_member(name.c_str(), bike_picture(l, ends_with(prefix, "_se")), l.plate) && ok;
            break;
        }
        case BIKE_FILE_WHEELS_TEXTURE: ok = picture_to_member(name.c_str(), wheels_picture(), "") && ok; break;
        default: break;
        }
    }
    ok = picture_to_member("wheels_norm.png", wheels_normal_picture()) && ok;
    return ok;
}
