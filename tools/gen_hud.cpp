// The race HUD's pictures: the tachometer dial, the 3 x 3 shifter grid of
// gear pictures and the pit board, with their writing rasterised from DejaVu
// Sans with FreeType.
//
// The dial's marks follow the needle: rpm r points at (4.6875e-5 r - 0.375)
// turns clockwise from straight up (-135 degrees at 0, up at 8000, +135 at
// 16000). The gear in cell (g mod 3, (g div 3) mod 3) is g + 1 for the six
// gears. The pit board's white writing area holds the lines the HUD writes
// from 0.37 of its width and 0.25 of its height downward.
#include "datagen.h"
#include "lib/picture.h"

#include "lib/face.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char *const kSansBold = FACE_SANS_BOLD;
const double kPi = 3.14159265358979323846;

// An RGBA canvas of floats 0..1 with "over" blending.
struct Canvas {
    int w, h;
    std::vector<float> px;
    Canvas(int width, int height) : w(width), h(height), px((size_t)width * height * 4, 0.0f) {}
    void blend(int x, int y, const float c[4], float coverage)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0)
            return;
        float *p = &px[((size_t)y * w + x) * 4];
        const float a = c[3] * std::min(coverage, 1.0f);
        const float out_a = a + p[3] * (1 - a);
        for (int k = 0; k < 3; k++)
            p[k] = out_a > 0 ? (c[k] * a + p[k] * p[3] * (1 - a)) / out_a : 0;
        p[3] = out_a;
    }
    // Every pixel whose centre (in units of the side) `inside` covers, with
    // 4 x 4 samples for smooth edges.
    template <typename Inside>
    void fill(const float c[4], Inside inside)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int n = 0;
                for (int j = 0; j < 4; j++)
                    for (int i = 0; i < 4; i++)
                        n += inside((x + (i + 0.5) / 4) / w, (y + (j + 0.5) / 4) / h) ? 1 : 0;
                blend(x, y, c, n / 16.0f);
            }
    }
    Picture picture() const
    {
        Picture pic(w, h, 4);
        for (size_t i = 0; i < px.size(); i++)
            pic.px[i] = (uint8_t)std::lround(std::clamp(px[i], 0.0f, 1.0f) * 255);
        return pic;
    }
};


// Draws `text` centred on (cx, cy) in pixels (its ink box's centre), cap
// height about `pixels` * 0.73. False when the typeface cannot be read.
bool draw_text(Canvas *c, const char *text, double cx, double cy, int pixels, const float colour[4],
               double x_scale = 1.0)
{
    Face f;
    if (!f.open(kSansBold, pixels, x_scale))
        return false;
    // First pass: the ink box; second: the pixels.
    int min_x = 1 << 30, max_x = -(1 << 30), min_y = 1 << 30, max_y = -(1 << 30);
    for (int pass = 0; pass < 2; pass++) {
        int pen = 0;
        const int dx = pass ? (int)std::lround(cx - (min_x + max_x) / 2.0) : 0;
        const int dy = pass ? (int)std::lround(cy - (min_y + max_y) / 2.0) : 0;
        for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
            if (FT_Load_Char(f.face, *s, FT_LOAD_RENDER))
                return false;
            const FT_GlyphSlot g = f.face->glyph;
            const FT_Bitmap &bm = g->bitmap;
            const int x0 = pen + g->bitmap_left, y0 = -g->bitmap_top;
            if (pass == 0 && bm.width > 0 && bm.rows > 0) {
                min_x = std::min(min_x, x0);
                max_x = std::max(max_x, x0 + (int)bm.width);
                min_y = std::min(min_y, y0);
                max_y = std::max(max_y, y0 + (int)bm.rows);
            }
            if (pass == 1)
                for (int j = 0; j < (int)bm.rows; j++)
                    for (int i = 0; i < (int)bm.width; i++)
                        c->blend(dx + x0 + i, dy + y0 + j, colour, bm.buffer[j * bm.pitch + i] / 255.0f);
            pen += (int)((g->advance.x + 32) >> 6);
        }
    }
    return true;
}

// Clockwise angle from straight up of the needle at `rpm`, radians.
double needle_angle(double rpm)
{
    return (4.6875e-5 * rpm - 0.375) * 2 * kPi;
}

// Polar test in units of the side, centre (0.5, 0.5): radius r (0..0.5 is
// the picture's half side) and clockwise angle from up.
void polar(double x, double y, double *r, double *a)
{
    const double dx = x - 0.5, dy = 0.5 - y;
    *r = std::sqrt(dx * dx + dy * dy);
    *a = std::atan2(dx, dy);
}

bool tachometer()
{
    const int side = 256;
    Canvas c(side, side);
    const float rim[4] = {0.55f, 0.57f, 0.6f, 1};
    const float face[4] = {0.06f, 0.06f, 0.07f, 0.92f};
    const float red[4] = {0.85f, 0.08f, 0.05f, 1};
    const float white[4] = {0.95f, 0.95f, 0.95f, 1};
    c.fill(rim, [](double x, double y) {
        double r, a;
        polar(x, y, &r, &a);
        return r <= 0.495;
    });
    c.fill(face, [](double x, double y) {
        double r, a;
        polar(x, y, &r, &a);
        return r <= 0.465;
    });
    // The red zone from 13000 rpm to the end of the scale.
    c.fill(red, [](double x, double y) {
        double r, a;
        polar(x, y, &r, &a);
        return r >= 0.40 && r <= 0.455 && a >= needle_angle(13000) && a <= needle_angle(16000);
    });
    // Marks: long every 1000 rpm, short between.
    for (int rpm = 0; rpm <= 16000; rpm += 500) {
        const double at = needle_angle(rpm);
        const bool major = rpm % 1000 == 0;
        const double inner = major ? 0.37 : 0.41, half = major ? 0.011 : 0.006;
        const double sa = std::sin(at), ca = std::cos(at);
        c.fill(white, [=](double x, double y) {
            const double dx = x - 0.5, dy = 0.5 - y;
            const double along = dx * sa + dy * ca;
            const double across = dx * ca - dy * sa;
            return along >= inner && along <= 0.455 && std::fabs(across) <= half;
        });
    }
    // Numbers 0..16 (thousands of rpm) inside the marks.
    for (int k = 0; k <= 16; k++) {
        const double at = needle_angle(k * 1000.0), r = 0.30 * side;
        char text[8];
        snprintf(text, sizeof text, "%d", k);
        if (!draw_text(&c, text, side / 2.0 + r * std::sin(at), side / 2.0 - r * std::cos(at), 21, white,
                       k >= 10 ? 0.8 : 1.0))
            return false;
    }
    if (!draw_text(&c, "x1000 rpm", side / 2.0, side * 0.80, 14, white))
        return false;
    return picture_to_member("tach.png", c.picture());
}

bool shifter()
{
    const int side = 256;
    Canvas c(side, side);
    const float plate[4] = {0.1f, 0.1f, 0.12f, 0.9f};
    const float edge[4] = {0.85f, 0.85f, 0.85f, 1};
    const float amber[4] = {1.0f, 0.75f, 0.15f, 1};
    static const char *const kGears[9] = {"1", "2", "3", "4", "5", "6", "N", "", ""};
    for (int cell = 0; cell < 9; cell++) {
        if (!kGears[cell][0])
            continue;
        const double col = cell % 3, row = cell / 3;
        const double cx = (col + 0.5) / 3, cy = (row + 0.5) / 3;
        c.fill(edge, [=](double x, double y) { return std::hypot(x - cx, y - cy) <= 0.15; });
        c.fill(plate, [=](double x, double y) { return std::hypot(x - cx, y - cy) <= 0.135; });
        if (!draw_text(&c, kGears[cell], cx * side, cy * side, 64, amber))
            return false;
    }
    return picture_to_member("shifter.png", c.picture());
}

bool pitboard()
{
    const int side = 256;
    Canvas c(side, side);
    const float board[4] = {0.08f, 0.09f, 0.1f, 1};
    const float frame[4] = {0.45f, 0.46f, 0.48f, 1};
    const float paper[4] = {0.97f, 0.97f, 0.95f, 1};
    const float orange[4] = {1.0f, 0.55f, 0.1f, 1};
    // The HUD shows rows 0.1875..0.875 of the picture over the whole width.
    c.fill(frame, [](double x, double y) { return x >= 0.01 && x <= 0.99 && y >= 0.195 && y <= 0.865; });
    c.fill(board, [](double x, double y) { return x >= 0.025 && x <= 0.975 && y >= 0.21 && y <= 0.85; });
    // Writing area: the lines start at x 0.371 and y 0.25 (number) and end
    // above y 0.71 (best lap).
    c.fill(paper, [](double x, double y) { return x >= 0.35 && x <= 0.96 && y >= 0.235 && y <= 0.83; });
    c.fill(orange, [](double x, double y) { return x >= 0.06 && x <= 0.31 && y >= 0.25 && y <= 0.81; });
    const float black[4] = {0.05f, 0.05f, 0.05f, 1};
    if (!draw_text(&c, "P", 0.185 * side, 0.37 * side, 44, black) ||
        !draw_text(&c, "I", 0.185 * side, 0.53 * side, 44, black) ||
        !draw_text(&c, "T", 0.185 * side, 0.69 * side, 44, black))
        return false;
    return picture_to_member("pitboard.png", c.picture());
}

}  // namespace

bool datagen_generate()
{
    bool ok = tachometer();
    ok = shifter() && ok;
    ok = pitboard() && ok;
    return ok;
}
