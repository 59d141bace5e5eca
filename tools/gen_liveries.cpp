// The livery textures the robot riders wear: three riding gears, three
// helmets, two wheel sets and the alternative paint of the bikes they ride.
// Each is a recolouring of the part texture layout the bike and rider models
// share (the regions below must match those models' texture coordinates).
#include "datagen.h"
#include "lib/picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A rectangle of the texture in fractions of its side, with (u0, v0) the lower left corner because
// v grows upwards. Picture rows grow downwards, so Canvas::fill flips v.
struct Region {
    double u0, v0, u1, v1;
};

// The regions of a part texture (u right, v up), with the models' margins.
constexpr Region kPaint{0.04, 0.54, 0.46, 0.96};   // plastics, jersey, helmet shell, tyre
constexpr Region kFrame{0.54, 0.54, 0.96, 0.96};   // frame, pants, rim
constexpr Region kEngine{0.04, 0.04, 0.46, 0.46};  // engine, boots, visor, hub
// The fourth quadrant is shared by three regions. With the 0.04 margin added back, this one covers
// u 0.50 to 0.75 and v 0.25 to 0.50, kMetal takes the quarter to its right and kAccent the half
// below both. Together the six regions tile the square without overlap, so the order of the fills
// does not matter.
constexpr Region kDark{0.54, 0.29, 0.71, 0.46};    // seat, grips, gloves
constexpr Region kMetal{0.79, 0.29, 0.96, 0.46};   // chrome, brake disc
constexpr Region kAccent{0.54, 0.04, 0.96, 0.21};  // shock spring, trim

// A square RGB image, three bytes per pixel, rows stored from the top down. It starts out black.
struct Canvas {
    int size;
    std::vector<uint8_t> px;

    explicit Canvas(int n) : size(n), px((size_t)n * n * 3, 0) {}
    // Calls paint(x, y) for each pixel of the region grown by its margin, so texture filtering at
    // a region's edge picks up matching colour. The coordinates count from the region's own top
    // left corner, which keeps patterns independent of where the region lies.
    template <class Paint>
    void fill(Region r, Paint paint)
    {
        // Adding 0.5 rounds to the nearest pixel, since 0.46 + 0.04 may come out just under 0.5.
        // On a 64 pixel canvas kPaint gives x 0 to 32 and y 0 to 32, the ends excluded.
        const int x0 = (int)((r.u0 - 0.04) * size + 0.5), x1 = (int)((r.u1 + 0.04) * size + 0.5);
        const int y0 = (int)((1 - r.v1 - 0.04) * size + 0.5), y1 = (int)((1 - r.v0 + 0.04) * size + 0.5);
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < size; y++)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < size; x++) {
                const Rgb c = paint(x - x0, y - y0);
                uint8_t *p = &px[((size_t)y * size + x) * 3];
                p[0] = Picture::clamp(c.r);
                p[1] = Picture::clamp(c.g);
                p[2] = Picture::clamp(c.b);
            }
    }
};

// Two colours of one look.
struct Scheme {
    Rgb main, second;
};

// Entry i becomes the file numbered i + 1. The loop in datagen_generate counts to 3 and indexes
// kHelmet as well, so both tables and that count must change together.
const Scheme kGear[] = {{{20, 70, 200}, {250, 250, 250}},
                        {{30, 30, 35}, {250, 200, 20}},
                        {{230, 120, 10}, {20, 20, 25}}};
const Scheme kHelmet[] = {{{250, 250, 250}, {20, 60, 200}},
                          {{250, 210, 20}, {20, 20, 20}},
                          {{40, 160, 60}, {245, 245, 245}}};
const Scheme kWheels[] = {{{30, 30, 32}, {30, 80, 210}}, {{30, 30, 32}, {220, 40, 30}}};

// Regions are 32 pixels wide here. The jersey gets 3 rows of the second colour in every 10, and
// the boots switch to dark from row 21 down.
Canvas gear(const Scheme &s)
{
    Canvas pic(64);
    pic.fill(kPaint, [&](int, int y) { return y % 10 < 3 ? s.second : s.main; });
    pic.fill(kFrame, [&](int x, int) { return shade(s.main, x % 7 == 0 ? -25 : -10); });
    pic.fill(kEngine, [&](int, int y) { return y > 20 ? Rgb{30, 30, 30} : s.second; });
    pic.fill(kDark, [&](int, int) { return shade(s.main, -40); });
    pic.fill(kMetal, [](int, int) { return Rgb{150, 150, 155}; });
    pic.fill(kAccent, [&](int, int) { return s.second; });
    return pic;
}

Canvas helmet(const Scheme &s)
{
    Canvas pic(64);
    // A vertical band over columns 12 to 16 crosses a horizontal one over rows 19 to 21.
    pic.fill(kPaint, [&](int x, int y) {
        const bool stripe = (x > 11 && x < 17) || (y > 18 && y < 22);
        return stripe ? s.second : s.main;
    });
    pic.fill(kFrame, [&](int, int) { return s.main; });
    pic.fill(kEngine, [](int, int y) { return y < 6 ? Rgb{20, 20, 24} : Rgb{60, 90, 140}; });
    pic.fill(kDark, [](int, int) { return Rgb{25, 25, 25}; });
    pic.fill(kMetal, [](int, int) { return Rgb{180, 180, 185}; });
    pic.fill(kAccent, [&](int, int) { return s.second; });
    return pic;
}

Canvas wheels(const Scheme &s)
{
    Canvas pic(64);
    // Tread in a cycle of 6 rows: rows 0 to 2 raise alternate blocks 3 pixels wide, row 3 raises
    // the blocks in between, and rows 4 and 5 stay plain as the groove.
    pic.fill(kPaint, [&](int x, int y) {
        const bool knob = (x / 3 + y / 3) % 2 == 0 && y % 6 < 4;
        return shade(s.main, knob ? 14 : 0);
    });
    pic.fill(kFrame, [&](int, int y) { return shade(s.second, y % 6 < 2 ? 20 : 0); });
    pic.fill(kEngine, [](int, int) { return Rgb{50, 55, 70}; });
    pic.fill(kDark, [](int, int) { return Rgb{30, 30, 30}; });
    pic.fill(kMetal, [](int x, int) { return shade({190, 190, 195}, (x % 3) * 5); });
    pic.fill(kAccent, [&](int, int) { return s.second; });
    return pic;
}

// The alternative paints of the bikes robots ride: plastic, stripe and the
// number plate that goes with them.
struct BikePaint {
    const char *file;  // archive member
    Rgb plastic, stripe;
    // Passed to write() as the picture's options. Its colours run from 0 to 1, unlike the 0 to 255
    // of Rgb, and the background roughly repeats the plastic: 140, 30, 160 becomes 0.55, 0.1, 0.6.
    // A new plastic colour needs this string edited too.
    const char *plate;
};

const BikePaint kBikes[] = {
    {"ko125-alt1.png", {20, 20, 25}, {70, 200, 40}, "[numberbackground:0,0,0][numberforeground:1,1,1]"},
    {"ve125-alt1.png", {245, 245, 245}, {210, 30, 30}, "[numberbackground:1,1,1][numberforeground:1,0,0]"},
    {"ta125-alt1.png", {245, 245, 245}, {30, 70, 200}, "[numberbackground:1,1,1][numberforeground:0,0,0.8]"},
    {"ri125-alt1.png", {30, 40, 140}, {240, 210, 20}, "[numberbackground:0.1,0.15,0.55][numberforeground:1,1,1]"},
    {"taf250-alt1.png", {20, 20, 25}, {30, 70, 200}, "[numberbackground:0,0,0][numberforeground:1,1,1]"},
    {"taf250-alt2.png", {240, 120, 10}, {245, 245, 245}, "[numberbackground:1,0.5,0][numberforeground:0,0,0]"},
    {"ko250f-alt1.png", {245, 245, 245}, {70, 200, 40}, "[numberbackground:1,1,1][numberforeground:0,0.5,0]"},
    {"ko250f-alt2.png", {20, 20, 25}, {240, 210, 20}, "[numberbackground:0,0,0][numberforeground:1,1,0]"},
    {"ve250f-alt1.png", {20, 20, 25}, {210, 30, 30}, "[numberbackground:0,0,0][numberforeground:1,0,0]"},
    {"ve250f-alt2.png", {30, 70, 200}, {245, 245, 245}, "[numberbackground:0.1,0.25,0.75][numberforeground:1,1,1]"},
    {"riz250-alt1.png", {245, 245, 245}, {240, 210, 20}, "[numberbackground:1,1,1][numberforeground:0,0,0]"},
    {"riz250-alt2.png", {140, 30, 160}, {245, 245, 245}, "[numberbackground:0.55,0.1,0.6][numberforeground:1,1,1]"},
};

Canvas bike(const BikePaint &b)
{
    Canvas pic(32);
    // Diagonal stripes, 2 rows in every 8, that climb one row for every two columns: rows 0 and 1
    // at x = 0, rows 6 and 7 at x = 4.
    pic.fill(kPaint, [&](int x, int y) { return (y + x / 2) % 8 < 2 ? b.stripe : b.plastic; });
    pic.fill(kFrame, [&](int x, int) { return shade(b.stripe, x % 4 == 0 ? 16 : 0); });
    pic.fill(kEngine, [](int, int y) { return shade({120, 122, 128}, y % 3 == 0 ? -30 : 0); });
    pic.fill(kDark, [](int, int) { return Rgb{28, 28, 30}; });
    pic.fill(kMetal, [](int, int y) { return shade({200, 202, 208}, (y % 3) * 8); });
    pic.fill(kAccent, [&](int x, int) { return x % 2 ? b.stripe : b.plastic; });
    return pic;
}

bool write(const std::string &name, const Canvas &canvas, const char *options)
{
    // The picture must have the canvas's size and 3 channels, because the pixel buffer is copied
    // over as it is.
    Picture pic(canvas.size, canvas.size, 3);
    pic.px = canvas.px;
    return picture_to_member(name.c_str(), pic, options);
}

}  // namespace

bool datagen_generate()
{
    bool ok = true;
    for (int i = 0; i < 3; i++) {
        const std::string n = std::to_string(i + 1);
        // write() stands to the left of && so that it still runs after an earlier failure. The
        // remaining textures are attempted and the result stays false.
        ok = write("rider_body-alt" + n + ".png", gear(kGear[i]), "") && ok;
        ok = write("rider_head-alt" + n + ".png", helmet(kHelmet[i]), "") && ok;
    }
    for (int i = 0; i < 2; i++)
        ok = write("wheels-alt" + std::to_string(i + 1) + ".png", wheels(kWheels[i]), "") && ok;
    for (const BikePaint &b : kBikes)
        ok = write(b.file, bike(b), b.plate) && ok;
    return ok;
}
