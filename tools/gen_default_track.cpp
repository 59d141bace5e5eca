// The default track "rabbithill": a closed dirt circuit on rolling grass
// with a wide start straight behind the starting gates that joins the lap at
// its first corner; bermed corners, a tabletop, a double, a whoop section and
// a rhythm section; trees, banners, bushes and flaggers around it; timing
// along the whole lap; sun, sky, a sun flare and a light haze. Also the
// models, textures and shapes of the start gate, the tree and the banner in
// the main archive, and the timing of the small test track.
//
// Every number is computed with +, -, *, / and square roots only (no library
// trigonometry), so the bytes are the same on every machine; heights are
// stored inline in "terrain.hf".
#include "datagen.h"

#include "gfx/image.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- small deterministic helpers ---------------------------------------------------------

constexpr double PI = 3.14159265358979323846;

double clamp01(double t)
{
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

double smoothstep(double t)
{
    t = clamp01(t);
    return t * t * (3.0 - 2.0 * t);
}

// atan2 from arithmetic and square roots: two half-angle reductions and a
// short series, accurate to about 1e-12.
double det_atan(double x)
{
    bool invert = x > 1.0 || x < -1.0;
    if (invert)
        x = 1.0 / x;
    for (int i = 0; i < 2; i++)
        x = x / (1.0 + sqrt(1.0 + x * x));
    double x2 = x * x, term = x, sum = 0.0;
    for (int k = 0; k < 12; k++) {
        sum += term / (2 * k + 1);
        term *= -x2;
    }
    sum *= 4.0;
    if (invert)
        sum = (sum > 0.0 ? PI / 2.0 : -PI / 2.0) - sum;
    return sum;
}

double det_atan2(double y, double x)
{
    if (x > 0.0)
        return det_atan(y / x);
    if (x < 0.0)
        return det_atan(y / x) + (y >= 0.0 ? PI : -PI);
    return y > 0.0 ? PI / 2.0 : (y < 0.0 ? -PI / 2.0 : 0.0);
}

// A small linear congruential generator for scenery placement.
struct Lcg {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    double uniform() { return (double)next() / 16777216.0; }  // [0, 1)
};

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

bool write_game_file(const std::string &name, const std::string &bytes)
{
    VfsFile *f = datagen_open_game_file(name.c_str());
    if (!f)
        return false;
    bool ok = vfs_write(f, bytes.data(), bytes.size()) == bytes.size();
    return datagen_close(f) && ok;
}

bool write_member(const std::string &name, const std::string &bytes)
{
    return datagen_add_member(name.c_str(), bytes.data(), bytes.size());
}

// The game's writers save into the generator's home folder; this moves such
// a file into the game folder.
bool copy_written_file(const std::string &folder, const char *file)
{
    std::string name = "@" + folder + "/" + file;
    VfsFile *in = vfs_open(name.c_str(), "rb");
    if (!in) {
        fprintf(stderr, "datagen: \"%s\" was not written\n", name.c_str());
        return false;
    }
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = vfs_read(in, block, sizeof block)) > 0)
        bytes.append(block, n);
    vfs_close(in);
    return write_game_file(folder + "/" + file, bytes);
}

// ---- images -------------------------------------------------------------------------------


// A grain value in -8..8 for pixel (x, y) of a texture with seed `seed`.
int grain(int x, int y, int seed)
{
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (int)(h % 17) - 8;
}

uint8_t byte_of(int v)
{
    return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A square ground tile with a base colour, fine grain and a few clods.
std::string tile_image(int r, int g, int b, int amount, int seed)
{
    const int size = 32;
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int n = grain(x, y, seed) * amount / 8 + grain(x / 4, y / 4, seed + 1) * amount / 16;
            uint8_t *p = &px[((size_t)y * size + x) * 3];
            p[0] = byte_of(r + n);
            p[1] = byte_of(g + n);
            p[2] = byte_of(b + n);
        }
    return datagen_predictive_image(size, size, 3, px);
}

// ---- models ---------------------------------------------------------------------------------

struct Vec3 {
    double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalised(Vec3 a)
{
    double l = sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0 ? a * (1.0 / l) : Vec3{0, 1, 0};
}

// One part of a ".zm" text model: flat-shaded faces with their own vertices.
struct ModelPart {
    double shininess = 16.0;
    double specular = 0.3;
    std::string vertices;
    std::string triangles;
    int vertex_count = 0;
    int triangle_count = 0;

    int vertex(Vec3 p, Vec3 n, double u, double v)
    {
        vertices += format("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", p.x, p.y, p.z, n.x, n.y, n.z, u, v);
        return vertex_count++;
    }
    // A planar quad a, b, c, d (counter-clockwise seen from the front) with
    // texture rectangle (u0, v0)-(u1, v1).
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, double u0, double v0, double u1, double v1)
    {
        Vec3 n = normalised(cross(b - a, d - a));
        int i0 = vertex(a, n, u0, v0), i1 = vertex(b, n, u1, v0);
        int i2 = vertex(c, n, u1, v1), i3 = vertex(d, n, u0, v1);
        triangles += format("%d %d %d\n%d %d %d\n", i0, i1, i2, i0, i2, i3);
        triangle_count += 2;
    }
    void triangle(Vec3 a, Vec3 b, Vec3 c, double u0, double v0, double u1, double v1)
    {
        Vec3 n = normalised(cross(b - a, c - a));
        int i0 = vertex(a, n, u0, v0), i1 = vertex(b, n, u1, v0), i2 = vertex(c, n, (u0 + u1) * 0.5, v1);
        triangles += format("%d %d %d\n", i0, i1, i2);
        triangle_count++;
    }
    // An axis-aligned box (all six faces outward).
    void box(Vec3 lo, Vec3 hi, double u0, double v0, double u1, double v1)
    {
        Vec3 p[8];
        for (int i = 0; i < 8; i++)
            p[i] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        quad(p[4], p[5], p[7], p[6], u0, v0, u1, v1);  // +z
        quad(p[1], p[0], p[2], p[3], u0, v0, u1, v1);  // -z
        quad(p[5], p[1], p[3], p[7], u0, v0, u1, v1);  // +x
        quad(p[0], p[4], p[6], p[2], u0, v0, u1, v1);  // -x
        quad(p[6], p[7], p[3], p[2], u0, v0, u1, v1);  // +y
        quad(p[0], p[1], p[5], p[4], u0, v0, u1, v1);  // -y
    }
    std::string text() const
    {
        return format("%.4f 1.0000 %.4f %.4f %.4f %d %d\n", shininess, specular, specular, specular, vertex_count,
                      triangle_count) +
               vertices + triangles;
    }
};

// cos and sin of k * 45 degrees.
const double OCT_COS[8] = {1.0, 0.70710678118654752, 0.0, -0.70710678118654752,
                           -1.0, -0.70710678118654752, 0.0, 0.70710678118654752};
const double OCT_SIN[8] = {0.0, 0.70710678118654752, 1.0, 0.70710678118654752,
                           0.0, -0.70710678118654752, -1.0, -0.70710678118654752};

// An eight-sided frustum from radius r0 at height y0 to r1 at y1 (r1 may be 0).
void frustum(ModelPart *m, double y0, double r0, double y1, double r1, double u0, double u1)
{
    for (int k = 0; k < 8; k++) {
        int j = (k + 1) % 8;
        Vec3 a{r0 * OCT_COS[k], y0, r0 * OCT_SIN[k]}, b{r0 * OCT_COS[j], y0, r0 * OCT_SIN[j]};
        Vec3 c{r1 * OCT_COS[j], y1, r1 * OCT_SIN[j]}, d{r1 * OCT_COS[k], y1, r1 * OCT_SIN[k]};
        // Seen from outside the winding runs b, a, d, c.
        if (r1 > 0.0)
            m->quad(b, a, d, c, u0, 0.0, u1, 1.0);
        else
            m->triangle(b, a, c, u0, 0.0, u1, 1.0);
    }
}

// The start gate at rest is the dropped gate: a plate hinged at the origin
// lying toward the rider (+z) at 10 degrees; the race raises it by turning it
// about x. The base beam lies in front (-z).
std::string startgate_model()
{
    const double s = 0.17364817766693035, c = 0.98480775301220806;  // 10 degrees
    ModelPart m;
    m.shininess = 24.0;
    m.specular = 0.5;
    m.box({-2.0, 0.0, -0.5}, {2.0, 0.3, -0.05}, 0.0, 0.5, 1.0, 1.0);
    // The plate: width 3.6 ft, length 2 ft, thickness 0.1 ft.
    Vec3 along{0.0, s, c}, normal{0.0, c, -s};
    Vec3 base_lo{-1.8, 0.0, 0.0}, base_hi{1.8, 0.0, 0.0};
    Vec3 a = base_lo, b = base_hi, cc = base_hi + along * 2.0, d = base_lo + along * 2.0;
    Vec3 t = normal * 0.1;
    m.quad(a + t, b + t, cc + t, d + t, 0.0, 0.0, 1.0, 0.5);  // top
    m.quad(b, a, d, cc, 0.0, 0.0, 1.0, 0.5);                  // underside
    m.quad(d + t, cc + t, cc, d, 0.0, 0.0, 1.0, 0.1);          // free edge
    m.quad(a, a + t, d + t, d, 0.0, 0.0, 0.1, 0.5);            // sides
    m.quad(b + t, b, cc, cc + t, 0.0, 0.0, 0.1, 0.5);
    return "ZM1\n" + m.text();
}

std::string startgate_shape()
{
    const double s = 0.17364817766693035, c = 0.98480775301220806;
    std::string out = "6\n";
    for (double t : {0.9, 1.7})
        for (double x : {-1.2, 0.0, 1.2})
            out += format("%.4f %.4f %.4f 0.3000 0.6000 6000.0000 300.0000\n", x, t * s + 0.05, t * c);
    return out;
}

std::string startgate_texture()
{
    const int w = 16, h = 16;
    std::vector<uint8_t> px((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 3];
            bool stripe = y < 3;
            int n = grain(x, y, 5) / 2;
            p[0] = byte_of((stripe ? 235 : 150) + n);
            p[1] = byte_of((stripe ? 190 : 155) + n);
            p[2] = byte_of((stripe ? 30 : 160) + n);
        }
    return datagen_ppm_image(w, h, px);
}

// A pine: an eight-sided trunk and two stacked cones; the left half of its
// texture is bark, the right half needles.
std::string tree_model()
{
    ModelPart trunk, crown;
    trunk.shininess = 4.0;
    trunk.specular = 0.05;
    crown.shininess = 8.0;
    crown.specular = 0.1;
    frustum(&trunk, 0.0, 0.8, 9.0, 0.5, 0.0, 0.45);
    frustum(&crown, 6.0, 6.5, 18.0, 0.0, 0.55, 1.0);
    Vec3 centre{0.0, 6.0, 0.0};
    for (int k = 0; k < 8; k++) {  // underside of the lower cone
        int j = (k + 1) % 8;
        crown.triangle(centre, {6.5 * OCT_COS[k], 6.0, 6.5 * OCT_SIN[k]}, {6.5 * OCT_COS[j], 6.0, 6.5 * OCT_SIN[j]},
                       0.55, 0.0, 1.0, 1.0);
    }
    frustum(&crown, 14.0, 4.5, 25.0, 0.0, 0.55, 1.0);
    return "ZM1\n" + trunk.text() + crown.text();
}

std::string tree_shape()
{
    return "3\n0 1.0 0 0.9000 0.5000 20000.0000 1000.0000\n"
           "0 3.0 0 0.8000 0.5000 20000.0000 1000.0000\n"
           "0 5.0 0 0.7000 0.5000 20000.0000 1000.0000\n";
}

std::string tree_texture()
{
    const int w = 16, h = 16;
    std::vector<uint8_t> px((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 3];
            int n = grain(x, y, 9);
            if (x < 8) {
                p[0] = byte_of(105 + n * 2);
                p[1] = byte_of(75 + n * 2);
                p[2] = byte_of(50 + n);
            } else {
                p[0] = byte_of(35 + n);
                p[1] = byte_of(95 + n * 3);
                p[2] = byte_of(45 + n);
            }
        }
    return datagen_ppm_image(w, h, px);
}

// A banner between two poles 10 ft apart, facing both ways along z.
std::string banner_model()
{
    ModelPart poles, cloth;
    poles.shininess = 32.0;
    poles.specular = 0.6;
    cloth.shininess = 2.0;
    cloth.specular = 0.05;
    poles.box({-5.1, 0.0, -0.1}, {-4.9, 6.5, 0.1}, 0.0, 0.0, 0.05, 0.05);
    poles.box({4.9, 0.0, -0.1}, {5.1, 6.5, 0.1}, 0.0, 0.0, 0.05, 0.05);
    Vec3 a{-4.9, 3.5, 0.0}, b{4.9, 3.5, 0.0}, c{4.9, 6.2, 0.0}, d{-4.9, 6.2, 0.0};
    cloth.quad(a, b, c, d, 0.0, 0.0, 1.0, 1.0);
    cloth.quad(b, a, d, c, 0.0, 0.0, 1.0, 1.0);
    return "ZM1\n" + poles.text() + cloth.text();
}

std::string banner_shape()
{
    std::string out = "8\n";
    for (double x : {-5.0, 5.0})
        for (double y : {0.5, 2.0})
            out += format("%.4f %.4f 0 0.3500 0.5000 15000.0000 800.0000\n", x, y);
    for (double x : {-3.3, -1.1, 1.1, 3.3})
        out += format("%.4f 4.8500 0 1.1000 0.3000 3000.0000 300.0000\n", x);
    return out;
}

std::string banner_texture()
{
    const int w = 64, h = 16;
    std::vector<uint8_t> px((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 3];
            bool border = y < 2 || y >= h - 2;
            bool chevron = ((x + (y < 8 ? y : h - 1 - y)) / 4) % 2 == 0;
            if (border) {
                p[0] = 250, p[1] = 250, p[2] = 250;
            } else if (chevron) {
                p[0] = 210, p[1] = 30, p[2] = 30;
            } else {
                p[0] = 30, p[1] = 30, p[2] = 40;
            }
        }
    return datagen_ppm_image(w, h, px);
}

// ---- the circuit ------------------------------------------------------------------------------

constexpr int LEVELS = 8;
constexpr int SAMPLES = (2 << LEVELS) + 1;  // 513
constexpr int TILES = 1 << LEVELS;          // 256 per side
constexpr double SPACING = 2.0;
constexpr double WORLD = (SAMPLES - 1) * SPACING;  // 1024 ft
constexpr double MIN_HEIGHT = 0.0;
constexpr double MAX_HEIGHT = 64.0;
constexpr double HALF_WIDTH = 13.0;   // the lap's dirt, each side of the centre line
constexpr double SHOULDER = 16.0;     // blend from the track bed to the grass
constexpr double EDGE = 4.0;          // bed kept beyond the dirt before the blend
constexpr double BERM_PER_CURVATURE = 330.0;  // berm height (ft) per 1/ft of curvature
constexpr double BERM_MAX = 4.5;

const char *const FOLDER = "rabbithill";

struct Point {
    double x, z;
};

// The lap, in riding order; it starts where the start straight joins it.
const Point LAP_POINTS[] = {
    {480, 168}, {600, 162}, {695, 185}, {740, 262}, {705, 340}, {600, 366}, {420, 366}, {322, 392},
    {300, 470}, {352, 536}, {470, 552}, {640, 552}, {748, 586}, {772, 676}, {722, 752}, {610, 772},
    {430, 772}, {305, 770}, {222, 722}, {200, 620}, {200, 350}, {226, 270}, {318, 250}, {388, 246},
    {430, 220},
};
constexpr int LAP_POINT_COUNT = (int)(sizeof LAP_POINTS / sizeof LAP_POINTS[0]);
constexpr int SPLINE_STEPS = 48;

// The start straight: from the pad behind the gates to the lap's first point.
constexpr double START_X0 = 80.0, START_X1 = 480.0, START_Z = 168.0;
constexpr double GATE_X = 180.0;
constexpr int GATE_COUNT = 16;
constexpr double GATE_SPACING = 4.0;
constexpr double START_HALF_WIDTH = 38.0;

// A centre line sampled as a polyline with arc length and half width.
struct PathPoint {
    double x, z;
    double s;           // arc length from the first point
    double half_width;
    double bed;         // height of the track bed
    double curvature;   // signed, 1/ft (positive turns toward +lateral)
};

struct Path {
    std::vector<PathPoint> points;
    bool closed;
    double length;
};

// A jump or bump along the lap: rises over `up` ft to `height`, holds for
// `top` ft, falls over `down` ft; `kind` 0 kicker face, 1 rounded hump.
struct Mound {
    double s;
    double up, top, down;
    double height;
    int kind;
};

double base_ground(double x, double z)
{
    struct Hill {
        double x, z, r, h;
    };
    static const Hill hills[] = {
        {-40, -40, 260, 22},  {1060, -20, 280, 26}, {1070, 1060, 300, 20}, {-30, 1070, 260, 18},
        {512, 1110, 260, 14}, {1110, 520, 240, 12}, {505, 460, 120, 3},    {880, 420, 90, 5},
        {95, 470, 80, 4},
    };
    double h = 12.0 + 0.004 * x + 0.002 * z;
    for (const Hill &hl : hills) {
        double dx = x - hl.x, dz = z - hl.z;
        double q = 1.0 - (dx * dx + dz * dz) / (hl.r * hl.r);
        if (q > 0.0)
            h += hl.h * q * q;
    }
    return h;
}

Point catmull_rom(const Point &p0, const Point &p1, const Point &p2, const Point &p3, double t)
{
    double t2 = t * t, t3 = t2 * t;
    auto f = [&](double a, double b, double c, double d) {
        return 0.5 * (2.0 * b + (-a + c) * t + (2.0 * a - 5.0 * b + 4.0 * c - d) * t2 +
                      (-a + 3.0 * b - 3.0 * c + d) * t3);
    };
    return {f(p0.x, p1.x, p2.x, p3.x), f(p0.z, p1.z, p2.z, p3.z)};
}

// Arc lengths, smoothed bed heights and curvature of a sampled path.
void finish_path(Path *path)
{
    std::vector<PathPoint> &p = path->points;
    int n = (int)p.size();
    p[0].s = 0.0;
    for (int i = 1; i < n; i++) {
        double dx = p[i].x - p[i - 1].x, dz = p[i].z - p[i - 1].z;
        p[i].s = p[i - 1].s + sqrt(dx * dx + dz * dz);
    }
    double closing = 0.0;
    if (path->closed) {
        double dx = p[0].x - p[n - 1].x, dz = p[0].z - p[n - 1].z;
        closing = sqrt(dx * dx + dz * dz);
    }
    path->length = p[n - 1].s + closing;
    auto at = [&](int i) -> const PathPoint & {
        if (path->closed)
            return p[(size_t)((i % n + n) % n)];
        return p[(size_t)(i < 0 ? 0 : (i >= n ? n - 1 : i))];
    };
    // The bed follows the ground, averaged over about 120 ft of track.
    std::vector<double> raw((size_t)n);
    for (int i = 0; i < n; i++)
        raw[(size_t)i] = base_ground(p[i].x, p[i].z);
    const int window = 30;
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        for (int k = -window; k <= window; k++) {
            int j = path->closed ? ((i + k) % n + n) % n : (i + k < 0 ? 0 : (i + k >= n ? n - 1 : i + k));
            sum += raw[(size_t)j];
        }
        p[i].bed = sum / (2 * window + 1);
    }
    // Curvature from the turn of the direction over +-6 points, then smoothed.
    std::vector<double> k((size_t)n);
    for (int i = 0; i < n; i++) {
        const PathPoint &a = at(i - 6), &b = at(i), &c = at(i + 6);
        double ux = b.x - a.x, uz = b.z - a.z, vx = c.x - b.x, vz = c.z - b.z;
        double lu = sqrt(ux * ux + uz * uz), lv = sqrt(vx * vx + vz * vz);
        if (lu <= 0.0 || lv <= 0.0) {
            k[(size_t)i] = 0.0;
            continue;
        }
        double cr = (ux * vz - uz * vx) / (lu * lv);  // sine of the turn
        k[(size_t)i] = cr / (0.5 * (lu + lv));
    }
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        for (int j = -8; j <= 8; j++)
            sum += k[(size_t)(path->closed ? ((i + j) % n + n) % n : (i + j < 0 ? 0 : (i + j >= n ? n - 1 : i + j)))];
        p[i].curvature = path->closed ? sum / 17.0 : 0.0;
    }
}

Path lap_path()
{
    Path path;
    path.closed = true;
    int n = LAP_POINT_COUNT;
    for (int i = 0; i < n; i++) {
        const Point &p0 = LAP_POINTS[(i + n - 1) % n], &p1 = LAP_POINTS[i];
        const Point &p2 = LAP_POINTS[(i + 1) % n], &p3 = LAP_POINTS[(i + 2) % n];
        for (int k = 0; k < SPLINE_STEPS; k++) {
            Point q = catmull_rom(p0, p1, p2, p3, (double)k / SPLINE_STEPS);
            path.points.push_back({q.x, q.z, 0, HALF_WIDTH, 0, 0});
        }
    }
    finish_path(&path);
    return path;
}

Path start_path()
{
    Path path;
    path.closed = false;
    for (double x = START_X0; x <= START_X1; x += 2.0) {
        // Full width on the pad behind the gates, narrowing to the lap's width.
        double t = clamp01((x - (GATE_X + 20.0)) / (START_X1 - 40.0 - (GATE_X + 20.0)));
        double hw = START_HALF_WIDTH + (HALF_WIDTH + 2.0 - START_HALF_WIDTH) * smoothstep(t);
        path.points.push_back({x, START_Z, 0, hw, 0, 0});
    }
    finish_path(&path);
    return path;
}

// Arc length on the lap of the point nearest (x, z).
double lap_s_near(const Path &lap, double x, double z)
{
    double best = 1e30, s = 0.0;
    for (const PathPoint &p : lap.points) {
        double d = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        if (d < best) {
            best = d;
            s = p.s;
        }
    }
    return s;
}

struct Features {
    std::vector<Mound> mounds;
};

// The jumps of the lap, placed by the control points their sections lie between.
Features lap_features(const Path &lap)
{
    Features f;
    // Tabletop on the straight back from the second corner.
    double t0 = lap_s_near(lap, 575, 366);
    f.mounds.push_back({t0, 22, 44, 34, 5.5, 0});
    // After the fourth corner: a long table that runs into the landing.
    double d0 = lap_s_near(lap, 478, 552);
    f.mounds.push_back({d0, 22, 44, 34, 5.5, 0});
    f.mounds.push_back({d0 + 16 + 2 + 10 + 42, 9, 3, 34, 5.5, 1});
    // Whoops on the bottom straight.
    double w0 = lap_s_near(lap, 600, 772);
    for (int i = 0; i < 11; i++)
        f.mounds.push_back({w0 + i * 14.0, 7, 0, 7, 1.0, 1});
    // Rhythm section up the left side: a run of small jumps and one table.
    double r = lap_s_near(lap, 200, 612);
    const double rhythm[][5] = {
        {10, 0, 10, 3.5, 18}, {12, 0, 12, 4.0, 14}, {12, 0, 12, 4.0, 22},
        {14, 8, 16, 5.0, 16}, {10, 0, 10, 3.5, 0},
    };
    for (const auto &m : rhythm) {
        f.mounds.push_back({r, m[0], m[1], m[2], m[3] * 0.5, 1});
        r += m[0] + m[1] + m[2] + m[4];
    }
    // A roller on the start straight's run into the first corner.
    double s0 = lap_s_near(lap, 640, 168);
    f.mounds.push_back({s0, 12, 0, 12, 1.6, 1});
    return f;
}

// Height of the mounds at lap arc length s (the lap wraps).
double mound_height(const Features &f, double s, double lap_length)
{
    double h = 0.0;
    for (const Mound &m : f.mounds) {
        double u = s - m.s;
        if (u < 0.0)
            u += lap_length;
        double total = m.up + m.top + m.down;
        if (u > total)
            continue;
        double v;
        if (u < m.up) {
            double t = u / m.up;
            // A kicker face is concave up to a sharp lip; a hump is rounded.
            v = m.kind == 0 ? 0.3 * t + 0.7 * t * t : smoothstep(t);
        } else if (u < m.up + m.top) {
            v = 1.0;
        } else {
            v = 1.0 - smoothstep((u - m.up - m.top) / m.down);
        }
        double hm = m.height * v;
        if (hm > h)
            h = hm;
    }
    return h;
}

// What the height field knows about the track at one sample.
struct Nearest {
    double distance = 1e30;
    double s = 0.0;
    double lateral = 0.0;
    double half_width = 0.0;
    double bed = 0.0;
    double curvature = 0.0;
    int path = -1;          // 0 lap, 1 start straight
};

void rasterise_path(const Path &path, int index, std::vector<Nearest> *grid)
{
    const std::vector<PathPoint> &p = path.points;
    int n = (int)p.size();
    int segments = path.closed ? n : n - 1;
    for (int i = 0; i < segments; i++) {
        const PathPoint &a = p[(size_t)i], &b = p[(size_t)((i + 1) % n)];
        double reach = (a.half_width > b.half_width ? a.half_width : b.half_width) + EDGE + SHOULDER + 8.0;
        int x0 = (int)((std::min(a.x, b.x) - reach) / SPACING), x1 = (int)((std::max(a.x, b.x) + reach) / SPACING) + 1;
        int z0 = (int)((std::min(a.z, b.z) - reach) / SPACING), z1 = (int)((std::max(a.z, b.z) + reach) / SPACING) + 1;
        x0 = x0 < 0 ? 0 : x0;
        z0 = z0 < 0 ? 0 : z0;
        x1 = x1 > SAMPLES - 1 ? SAMPLES - 1 : x1;
        z1 = z1 > SAMPLES - 1 ? SAMPLES - 1 : z1;
        double ex = b.x - a.x, ez = b.z - a.z;
        double len2 = ex * ex + ez * ez;
        double len = sqrt(len2);
        if (len <= 0.0)
            continue;
        for (int zi = z0; zi <= z1; zi++)
            for (int xi = x0; xi <= x1; xi++) {
                double px = xi * SPACING, pz = zi * SPACING;
                double t = ((px - a.x) * ex + (pz - a.z) * ez) / len2;
                t = clamp01(t);
                double qx = a.x + ex * t, qz = a.z + ez * t;
                double d = sqrt((px - qx) * (px - qx) + (pz - qz) * (pz - qz));
                Nearest &cell = (*grid)[(size_t)zi * SAMPLES + xi];
                if (d >= cell.distance)
                    continue;
                cell.distance = d;
                double sb = path.closed && i == n - 1 ? path.length : b.s;
                cell.s = a.s + (sb - a.s) * t;
                cell.lateral = (ex * (pz - a.z) - ez * (px - a.x)) / len;
                cell.half_width = a.half_width + (b.half_width - a.half_width) * t;
                cell.bed = a.bed + (b.bed - a.bed) * t;
                cell.curvature = a.curvature + (b.curvature - a.curvature) * t;
                cell.path = index;
            }
    }
}

// Height of the track surface itself at a sample whose nearest centre-line
// point is `n`: bed, jumps, and the berm on the outside of corners.
double track_surface(const Nearest &n, const Features &f, double lap_length)
{
    double h = n.bed;
    if (n.path == 0) {
        h += mound_height(f, n.s, lap_length);
        double k = n.curvature;
        double bank = fabs(k) * BERM_PER_CURVATURE;
        bank = bank > BERM_MAX ? BERM_MAX : bank;
        // No berm where the start straight joins the lap: the two surfaces meet there.
        bank *= smoothstep((n.s - 30.0) / 60.0) * smoothstep((lap_length - 60.0 - n.s) / 60.0);
        double outside = k > 0.0 ? -n.lateral : n.lateral;
        if (outside > 0.0) {
            double u = outside / n.half_width;
            u = u > 1.15 ? 1.15 : u;
            h += bank * u * u;
        }
    }
    return h;
}

struct Field {
    std::vector<double> heights;    // SAMPLES^2
    std::vector<Nearest> nearest;   // SAMPLES^2
};

Field build_field(const Path &lap, const Path &start, const Features &f)
{
    Field field;
    field.nearest.resize((size_t)SAMPLES * SAMPLES);
    rasterise_path(lap, 0, &field.nearest);
    rasterise_path(start, 1, &field.nearest);
    field.heights.resize((size_t)SAMPLES * SAMPLES);
    for (int zi = 0; zi < SAMPLES; zi++)
        for (int xi = 0; xi < SAMPLES; xi++) {
            size_t i = (size_t)zi * SAMPLES + xi;
            double ground = base_ground(xi * SPACING, zi * SPACING);
            const Nearest &n = field.nearest[i];
            double h = ground;
            if (n.path >= 0) {
                double w = 1.0 - smoothstep((n.distance - n.half_width - EDGE) / SHOULDER);
                // The berm's outer wall reaches into the shoulder before the blend.
                h = ground + (track_surface(n, f, lap.length) - ground) * w;
            }
            field.heights[i] = h;
        }
    return field;
}

double field_height(const Field &field, double x, double z)
{
    int xi = (int)(x / SPACING + 0.5), zi = (int)(z / SPACING + 0.5);
    xi = xi < 0 ? 0 : (xi >= SAMPLES ? SAMPLES - 1 : xi);
    zi = zi < 0 ? 0 : (zi >= SAMPLES ? SAMPLES - 1 : zi);
    return field.heights[(size_t)zi * SAMPLES + xi];
}

// ---- the track folder's files --------------------------------------------------------------------

uint16_t quantise(double h)
{
    double v = (h - MIN_HEIGHT) * 65535.0 / (MAX_HEIGHT - MIN_HEIGHT) + 0.5;
    return (uint16_t)(v < 0.0 ? 0 : (v > 65535.0 ? 65535 : (int)v));
}

std::string terrain_hf(const Field &field)
{
    std::string hf = format("%d %f %f %f\n:", LEVELS, SPACING, MIN_HEIGHT, MAX_HEIGHT);
    hf.reserve(hf.size() + (size_t)SAMPLES * SAMPLES * 2);
    for (double h : field.heights) {
        uint16_t v = quantise(h);
        hf.push_back((char)(v & 255));
        hf.push_back((char)(v >> 8));
    }
    return hf;
}

// Sun-lit shading of the stored heights, 128 = unchanged tile colour.
std::string shading(const Field &field)
{
    const double lx = 0.45, ly = 0.75, lz = 0.48;
    const double ll = sqrt(lx * lx + ly * ly + lz * lz);
    std::string out = format("P6\n%d %d\n255\n", SAMPLES, SAMPLES);
    out.reserve(out.size() + (size_t)SAMPLES * SAMPLES * 3);
    auto h = [&](int x, int z) {
        x = x < 0 ? 0 : (x >= SAMPLES ? SAMPLES - 1 : x);
        z = z < 0 ? 0 : (z >= SAMPLES ? SAMPLES - 1 : z);
        return (double)quantise(field.heights[(size_t)z * SAMPLES + x]) * (MAX_HEIGHT - MIN_HEIGHT) / 65535.0;
    };
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++) {
            double nx = -(h(x + 1, z) - h(x - 1, z)) / (2.0 * SPACING);
            double nz = -(h(x, z + 1) - h(x, z - 1)) / (2.0 * SPACING);
            double nl = sqrt(nx * nx + 1.0 + nz * nz);
            double lit = (nx * lx + ly + nz * lz) / (nl * ll);
            lit = lit < 0.0 ? 0.0 : lit;
            double v = 128.0 * (0.45 + 0.7 * lit);
            int b = (int)(v + 0.5);
            out.push_back((char)byte_of(b));
            out.push_back((char)byte_of(b));
            out.push_back((char)byte_of(b - 2));
        }
    return out;
}

enum Tile { TILE_GRASS, TILE_GRASS2, TILE_DIRT, TILE_PACKED, TILE_COUNT };

std::string texturelist()
{
    return format("0.800000 8.000000 20.000000 %s/grass.z6\n", FOLDER) +
           format("0.800000 8.000000 20.000000 %s/grass2.z6\n", FOLDER) +
           format("1.000000 5.000000 15.000000 %s/dirt.z6\n", FOLDER) +
           format("1.050000 4.500000 14.000000 %s/packed.z6\n", FOLDER);
}

std::string tilemap(const Field &field, const Features &f, double lap_length)
{
    std::string out;
    out.reserve((size_t)TILES * TILES);
    for (int tz = 0; tz < TILES; tz++)
        for (int tx = 0; tx < TILES; tx++) {
            // The tile's centre is sample (2tx + 1, 2tz + 1).
            const Nearest &n = field.nearest[(size_t)(2 * tz + 1) * SAMPLES + (2 * tx + 1)];
            int tile;
            if (n.path >= 0 && n.distance <= n.half_width + 1.5) {
                bool worked = n.path == 0 && (mound_height(f, n.s, lap_length) > 0.4 || fabs(n.curvature) * BERM_PER_CURVATURE > 1.5);
                tile = worked ? TILE_PACKED : TILE_DIRT;
            } else {
                tile = (grain(tx / 6, tz / 6, 21) + grain(tx, tz, 22) / 4) > 3 ? TILE_GRASS2 : TILE_GRASS;
            }
            out.push_back((char)tile);
        }
    return out;
}

// A 16-bit grey overview for the race HUD: dirt light, grass dark.
bool write_map(const Field &field)
{
    const int size = 128;
    std::vector<uint16_t> px((size_t)size * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const Nearest &n = field.nearest[(size_t)(y * 4 + 2) * SAMPLES + (x * 4 + 2)];
            bool dirt = n.path >= 0 && n.distance <= n.half_width + 1.0;
            px[(size_t)y * size + x] = dirt ? 0xE8E8 : 0x2C2C;
        }
    VfsFile *f = datagen_open_game_file((std::string(FOLDER) + "/map.png").c_str());
    if (!f)
        return false;
    int ok = img_write_png_gray16_to(f, px.data(), size, size);
    return datagen_close(f) && ok;
}

// A vertical sky gradient, horizon at the bottom; the up image is the zenith.
std::string sky_image(bool up, int seed)
{
    const int size = 32;
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double t = up ? 0.0 : (double)y / (size - 1);  // 0 zenith .. 1 horizon
            int n = grain(x, y, seed) / 4;
            uint8_t *p = &px[((size_t)y * size + x) * 3];
            p[0] = byte_of((int)(70 + 120 * t) + n);
            p[1] = byte_of((int)(125 + 90 * t) + n);
            p[2] = byte_of((int)(205 + 40 * t) + n);
        }
    return datagen_ppm_image(size, size, px);
}

// A soft round glow with alpha, for the sun flare.
std::string flare_image()
{
    const int size = 16;
    std::vector<uint8_t> px((size_t)size * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double dx = (x - 7.5) / 7.5, dy = (y - 7.5) / 7.5;
            double a = 1.0 - (dx * dx + dy * dy);
            a = a < 0.0 ? 0.0 : a * a;
            uint8_t *p = &px[((size_t)y * size + x) * 4];
            p[0] = 255, p[1] = 245, p[2] = 220;
            p[3] = byte_of((int)(255 * a));
        }
    return datagen_predictive_image(size, size, 4, px);
}

// A marshal with a flag of colour (r, g, b); `raised` holds the flag up.
std::string flagger_image(int r, int g, int b, bool raised)
{
    const int w = 16, h = 32;
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    auto set = [&](int x, int y, int cr, int cg, int cb) {
        if (x < 0 || x >= w || y < 0 || y >= h)
            return;
        uint8_t *p = &px[((size_t)y * w + x) * 4];
        p[0] = (uint8_t)cr, p[1] = (uint8_t)cg, p[2] = (uint8_t)cb, p[3] = 255;
    };
    for (int y = 2; y < 6; y++)
        for (int x = 6; x < 10; x++)
            set(x, y, 230, 190, 160);  // head
    for (int y = 6; y < 18; y++)
        for (int x = 5; x < 11; x++)
            set(x, y, 240, 120, 20);   // vest
    for (int y = 18; y < 31; y++) {
        set(6, y, 40, 40, 70);
        set(7, y, 40, 40, 70);
        set(9, y, 40, 40, 70);
        set(10, y, 40, 40, 70);
    }
    int top = raised ? 0 : 10;
    for (int y = top; y < top + 14; y++)
        set(12, y, 90, 70, 50);        // pole
    for (int y = top; y < top + 6; y++)
        for (int x = 13; x < 16; x++)
            set(x, y, r, g, b);
    return datagen_predictive_image(w, h, 4, px);
}

// A round bush with alpha; tinted per billboard.
std::string bush_image()
{
    const int size = 16;
    std::vector<uint8_t> px((size_t)size * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double dx = (x - 7.5) / 7.5, dy = (y - 9.0) / 7.0;
            bool in = dx * dx + dy * dy < 1.0 && y < 15;
            int n = grain(x, y, 31);
            uint8_t *p = &px[((size_t)y * size + x) * 4];
            p[0] = byte_of(150 + n * 4), p[1] = byte_of(200 + n * 3), p[2] = byte_of(140 + n * 4);
            p[3] = in ? 255 : 0;
        }
    return datagen_predictive_image(size, size, 4, px);
}

// Position and unit tangent of the lap at arc length s.
void lap_at(const Path &lap, double s, double *x, double *z, double *dx, double *dz)
{
    const std::vector<PathPoint> &p = lap.points;
    int n = (int)p.size();
    while (s < 0.0)
        s += lap.length;
    while (s >= lap.length)
        s -= lap.length;
    int i = 0;
    while (i + 1 < n && p[(size_t)i + 1].s <= s)
        i++;
    const PathPoint &a = p[(size_t)i], &b = p[(size_t)((i + 1) % n)];
    double sb = i + 1 < n ? b.s : lap.length;
    double t = sb > a.s ? (s - a.s) / (sb - a.s) : 0.0;
    *x = a.x + (b.x - a.x) * t;
    *z = a.z + (b.z - a.z) * t;
    double ex = b.x - a.x, ez = b.z - a.z, l = sqrt(ex * ex + ez * ez);
    *dx = l > 0.0 ? ex / l : 1.0;
    *dz = l > 0.0 ? ez / l : 0.0;
}

// The lap's checkpoints: every 150 ft or so from the join, the finish line
// among them. Returns the index of the finish checkpoint.
int place_checkpoints(const Path &lap, const Field &field, std::vector<Checkpoint> *out)
{
    double finish_s = lap_s_near(lap, 350, 248);
    int count = (int)(lap.length / 150.0);
    int finish = -1;
    for (int i = 0; i < count; i++) {
        double s = 40.0 + lap.length * i / count;
        // The finish line replaces the checkpoint nearest to it.
        double next = 40.0 + lap.length * (i + 1) / count;
        if (finish < 0 && finish_s >= s - 75.0 && finish_s < next - 75.0) {
            s = finish_s;
            finish = i;
        }
        double x, z, dx, dz;
        lap_at(lap, s, &x, &z, &dx, &dz);
        Checkpoint c;
        c.x = (float)x;
        c.y = (float)field_height(field, x, z);
        c.z = (float)z;
        c.dx = (float)dx;
        c.dy = 0.0f;
        c.dz = (float)dz;
        c.radius = (float)(HALF_WIDTH + 7.0);
        c.rider_down = 0;
        out->push_back(c);
    }
    return finish;
}

// Nearest distance (ft) from (x, z) to either centre line.
double distance_to_track(const Field &field, double x, double z)
{
    int xi = (int)(x / SPACING + 0.5), zi = (int)(z / SPACING + 0.5);
    if (xi < 0 || zi < 0 || xi >= SAMPLES || zi >= SAMPLES)
        return 1e30;
    const Nearest &n = field.nearest[(size_t)zi * SAMPLES + xi];
    return n.path >= 0 ? n.distance - n.half_width : 1e30;
}

bool set_timing_and_write(const Path &lap, const Field &field, std::vector<Checkpoint> *lap_checkpoints)
{
    std::vector<Checkpoint> &laps = *lap_checkpoints;
    int finish = place_checkpoints(lap, field, &laps);
    if (finish < 0)
        return false;
    // The start straight's own checkpoint ends no line segment: the first
    // segment runs from the gates to the lap's first checkpoint.
    Checkpoint sc;
    sc.x = (float)(START_X1 - 120.0);
    sc.z = (float)START_Z;
    sc.y = (float)field_height(field, sc.x, sc.z);
    sc.dx = 1.0f, sc.dy = 0.0f, sc.dz = 0.0f;
    sc.radius = (float)(START_HALF_WIDTH + 6.0);
    sc.rider_down = 0;

    std::vector<Checkpoint> all = laps;
    all.push_back(sc);
    int start_cp = (int)all.size() - 1;
    std::vector<int> first, normal;
    first.push_back(start_cp + TRACK_NO_SEGMENT);
    for (int i = 0; i <= finish; i++)
        first.push_back(i);
    for (int i = finish + 1; i < (int)laps.size(); i++)
        normal.push_back(i);
    for (int i = 0; i <= finish; i++)
        normal.push_back(i);

    g_checkpoints = (Checkpoint *)mem_alloc_array_or_die(all.size(), sizeof(Checkpoint));
    memcpy(g_checkpoints, all.data(), all.size() * sizeof(Checkpoint));
    g_checkpoint_count = (int)all.size();
    std::vector<int> entries = first;
    entries.insert(entries.end(), normal.begin(), normal.end());
    g_lap_gates = (int *)mem_alloc_array_or_die(entries.size(), sizeof(int));
    memcpy(g_lap_gates, entries.data(), entries.size() * sizeof(int));
    g_first_lap_gate_count = (int)first.size();
    g_lap_gate_count = (int)normal.size();

    // Gates across the start straight, riders facing +x (angle -pi/2).
    g_start_gate_count = GATE_COUNT;
    for (int i = 0; i < GATE_COUNT; i++) {
        g_start_gate_pos[i][0] = (float)GATE_X;
        g_start_gate_pos[i][1] = 0.0f;
        g_start_gate_pos[i][2] = (float)(START_Z + (i - (GATE_COUNT - 1) * 0.5) * GATE_SPACING);
        g_start_gate_angle[i] = (float)(-PI / 2.0);
    }
    bool ok = track_write_timing_gates() && copy_written_file(FOLDER, "timing_gates");
    track_free_timing();
    g_start_gate_count = 0;
    return ok;
}

// Upright statue angle (<= -2 pi) that turns the model's x axis along (dx, dz).
float upright_angle_along(double dx, double dz)
{
    double a = det_atan2(-dz, dx);
    return (float)(a - 4.0 * PI);
}

bool write_scenery(const Path &lap, const Field &field)
{
    if (!track_scenery_create())
        return false;
    g_first_file_statue = 0;
    g_first_file_billboard = 0;
    Lcg rng{20240601u};

    // Trees in loose groups on the grass, well clear of the dirt.
    int trees = 0;
    const Point groves[] = {{110, 320}, {520, 460}, {880, 300}, {900, 620}, {560, 660}, {120, 880},
                            {500, 940}, {850, 930}, {300, 60},  {700, 60}};
    for (const Point &g : groves) {
        for (int k = 0; k < 6; k++) {
            double x = g.x + (rng.uniform() - 0.5) * 90.0, z = g.z + (rng.uniform() - 0.5) * 90.0;
            if (x < 20 || z < 20 || x > WORLD - 20 || z > WORLD - 20 || distance_to_track(field, x, z) < 30.0)
                continue;
            float angle = (float)(rng.uniform() * 2.0 * PI - 4.0 * PI);
            if (track_add_statue((float)x, 0.0f, (float)z, angle, "@scenery/tree.zm", "@scenery/tree.ppm",
                                 "@scenery/tree.shp") < 0)
                return false;
            trees++;
        }
    }
    // Banners along the straights, set back from the outer edge.
    const double banner_s[] = {0.06, 0.10, 0.22, 0.26, 0.40, 0.44, 0.58, 0.62, 0.75, 0.79, 0.93, 0.97};
    for (double f : banner_s) {
        double x, z, dx, dz;
        lap_at(lap, f * lap.length, &x, &z, &dx, &dz);
        for (int side : {1, -1}) {
            double bx = x - dz * side * (HALF_WIDTH + 9.0), bz = z + dx * side * (HALF_WIDTH + 9.0);
            if (distance_to_track(field, bx, bz) < 7.0)
                continue;
            if (track_add_statue((float)bx, 0.0f, (float)bz, upright_angle_along(dx, dz), "@scenery/banner.zm",
                                 "@scenery/banner.ppm", "@scenery/banner.shp") < 0)
                return false;
            break;
        }
    }
    // Bushes as tinted billboards.
    const char *const tints[] = {"#ffffff#", "#c8e0a0#", "#a0c878#", "#e0d890#"};
    for (int k = 0; k < 48; k++) {
        double x = 30 + rng.uniform() * (WORLD - 60), z = 30 + rng.uniform() * (WORLD - 60);
        if (distance_to_track(field, x, z) < 20.0) {
            rng.next();
            continue;
        }
        std::string name = std::string(tints[rng.next() % 4]) + "@" + FOLDER + "/bush.z7";
        if (name.compare(0, 8, "#ffffff#") == 0)
            name = name.substr(8);
        double size = 3.0 + rng.uniform() * 3.0;
        if (track_add_billboard((float)x, (float)(size * 0.45), (float)z, (float)size, 1.2f, name.c_str()) < 0)
            return false;
    }
    g_track_dir = FOLDER;
    bool ok = trees > 20 && track_write_statues() && copy_written_file(FOLDER, "statues") &&
              track_write_billboards() && copy_written_file(FOLDER, "billboards");
    track_scenery_free();
    return ok;
}

// The two lap checkpoints nearest to (x, z), nearest first.
void nearest_checkpoints(const std::vector<Checkpoint> &cps, double x, double z, int out[2])
{
    out[0] = out[1] = -1;
    double best[2] = {1e30, 1e30};
    for (int i = 0; i < (int)cps.size(); i++) {
        double d = (cps[(size_t)i].x - x) * (cps[(size_t)i].x - x) + (cps[(size_t)i].z - z) * (cps[(size_t)i].z - z);
        if (d < best[0]) {
            best[1] = best[0], out[1] = out[0];
            best[0] = d, out[0] = i;
        } else if (d < best[1]) {
            best[1] = d, out[1] = i;
        }
    }
}

std::string flaggers_text(const Path &lap, const std::vector<Checkpoint> &cps)
{
    std::string dir = std::string("@") + FOLDER + "/";
    // The start flagger walks off the straight after showing his boards.
    std::string out = format("[%f %f %f] [%f %f %f] %f %f %f\n", GATE_X + 30.0, 0.0, START_Z - START_HALF_WIDTH - 4.0,
                             GATE_X + 30.0, 0.0, START_Z - START_HALF_WIDTH - 18.0, 6.0, 0.5, 4.0);
    for (const char *name : {"flag-board.z7", "flag-sideways.z7", "flag-board.z7", "flag-green.z7", "flag-idle.z7"})
        out += dir + name + " ";
    out += "\n";
    double x, z, dx, dz;
    lap_at(lap, lap_s_near(lap, 350, 248), &x, &z, &dx, &dz);
    out += format("[%f %f %f] %f %f ", x + dz * (HALF_WIDTH + 5.0), 0.0, z - dx * (HALF_WIDTH + 5.0), 6.0, 0.5);
    for (const char *name : {"flag-idle.z7", "flag-halfway.z7", "flag-white.z7", "flag-chequer.z7"})
        out += dir + name + " ";
    out += "\n";
    // Marshals by the tabletop, the double, the whoops and the rhythm section,
    // each watching the two checkpoints nearest to it.
    const Point spots[] = {{470, 366}, {560, 552}, {520, 772}, {200, 500}};
    for (const Point &spot : spots) {
        lap_at(lap, lap_s_near(lap, spot.x, spot.z), &x, &z, &dx, &dz);
        double fx = x - dz * (HALF_WIDTH + 6.0), fz = z + dx * (HALF_WIDTH + 6.0);
        int watch[2];
        nearest_checkpoints(cps, fx, fz, watch);
        out += format("[%f %f %f] %f %f %d %d %d %d %s %s\n", fx, 0.0, fz, 6.0, 0.5, watch[0], watch[1], -1, -1,
                      (dir + "flag-idle.z7").c_str(), (dir + "flag-yellow.z7").c_str());
    }
    return out;
}

std::string lighting_text()
{
    std::string dir = std::string("@") + FOLDER + "/";
    return "sun_vector [0.450000 0.750000 0.480000]\n"
           "sun_color [1.000000 0.960000 0.880000]\n"
           "ambient [0.480000 0.500000 0.560000]\n"
           "global_ambient [0.220000 0.230000 0.260000]\n"
           "sky_n " + dir + "sky-n.ppm\n"
           "sky_e " + dir + "sky-e.ppm\n"
           "sky_s " + dir + "sky-s.ppm\n"
           "sky_w " + dir + "sky-w.ppm\n"
           "sky_u " + dir + "sky-u.ppm\n"
           "sky_env " + dir + "sky-env.ppm\n"
           "flare_element [0.000000 0.000000] [1.000000 0.950000 0.850000] 3.000000 " + dir + "flare.z7\n"
           "flare_element [0.400000 0.000000] [0.600000 0.700000 1.000000] 0.600000 " + dir + "flare.z7\n"
           "flare_element [0.800000 0.000000] [1.000000 0.800000 0.500000] 0.350000 " + dir + "flare.z7\n"
           "flare_vector [0.450000 0.750000 0.480000]\n"
           "fog [0.780000 0.840000 0.900000] 0.000700\n";
}

bool write_track_images()
{
    std::string dir = std::string(FOLDER) + "/";
    bool ok = write_game_file(dir + "grass.z6", tile_image(70, 125, 50, 14, 1)) &&
              write_game_file(dir + "grass2.z6", tile_image(85, 135, 55, 16, 2)) &&
              write_game_file(dir + "dirt.z6", tile_image(150, 110, 75, 18, 3)) &&
              write_game_file(dir + "packed.z6", tile_image(125, 92, 62, 12, 4)) &&
              write_game_file(dir + "sky-n.ppm", sky_image(false, 11)) &&
              write_game_file(dir + "sky-e.ppm", sky_image(false, 12)) &&
              write_game_file(dir + "sky-s.ppm", sky_image(false, 13)) &&
              write_game_file(dir + "sky-w.ppm", sky_image(false, 14)) &&
              write_game_file(dir + "sky-u.ppm", sky_image(true, 15)) &&
              write_game_file(dir + "sky-env.ppm", sky_image(false, 16)) &&
              write_game_file(dir + "flare.z7", flare_image()) && write_game_file(dir + "bush.z7", bush_image());
    const struct {
        const char *name;
        int r, g, b;
        bool raised;
    } flags[] = {
        {"flag-idle.z7", 240, 200, 40, false},   {"flag-yellow.z7", 250, 220, 0, true},
        {"flag-board.z7", 250, 250, 250, true},  {"flag-sideways.z7", 250, 250, 250, false},
        {"flag-green.z7", 30, 190, 60, true},    {"flag-halfway.z7", 40, 90, 220, true},
        {"flag-white.z7", 255, 255, 255, true},  {"flag-chequer.z7", 20, 20, 20, true},
    };
    for (const auto &f : flags)
        ok = ok && write_game_file(dir + f.name, flagger_image(f.r, f.g, f.b, f.raised));
    return ok;
}

bool write_archive_models()
{
    return write_member("startgate.zm", startgate_model()) && write_member("startgate.shp", startgate_shape()) &&
           write_member("startgate.ppm", startgate_texture()) &&
           write_member("scenery/tree.zm", tree_model()) && write_member("scenery/tree.shp", tree_shape()) &&
           write_member("scenery/tree.ppm", tree_texture()) &&
           write_member("scenery/banner.zm", banner_model()) &&
           write_member("scenery/banner.shp", banner_shape()) &&
           write_member("scenery/banner.ppm", banner_texture());
}

bool write_rabbithill()
{
    Path lap = lap_path();
    Path start = start_path();
    Features features = lap_features(lap);
    Field field = build_field(lap, start, features);
    std::string dir = std::string(FOLDER) + "/";
    if (!write_game_file(dir + "terrain.hf", terrain_hf(field)) ||
        !write_game_file(dir + "shadingx2.ppm", shading(field)) ||
        !write_game_file(dir + "texturelist", texturelist()) ||
        !write_game_file(dir + "tilemap", tilemap(field, features, lap.length)) || !write_map(field) ||
        !write_track_images() || !write_game_file(dir + "lighting", lighting_text()) ||
        !write_game_file(dir + "desc", "Rabbit Hill\n"))
        return false;

    g_track_dir = FOLDER;
    std::vector<Checkpoint> checkpoints;
    return set_timing_and_write(lap, field, &checkpoints) && write_scenery(lap, field) &&
           write_game_file(dir + "flaggers", flaggers_text(lap, checkpoints));
}

// ---- the test track's timing -------------------------------------------------------------------

// Heights of the test track (tools/gen_test_track.cpp) at world (x, z).
double test_track_height(double x, double z)
{
    int xi = (int)(x / 2.0 + 0.5), zi = (int)(z / 2.0 + 0.5);
    int dx = xi - 128, dz = zi - 100;
    int d2 = dx * dx + dz * dz;
    int bump = d2 < 3600 ? (3600 - d2) * 8 : 0;
    int v = 8000 + 80 * xi + 50 * zi + bump;
    v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
    return -5.0 + v * 40.0 / 65535.0;
}

// Gates and checkpoints on the test track's four dirt squares.
bool write_test_track_timing()
{
    const char *folder = "testtrack";
    const double cp[4][4] = {
        {192, 110, 0, 1}, {64, 192, -0.70710678, 0.70710678}, {320, 448, 1, 0}, {448, 320, 0, -1}};
    g_checkpoints = (Checkpoint *)mem_alloc_array_or_die(4, sizeof(Checkpoint));
    for (int i = 0; i < 4; i++) {
        Checkpoint &c = g_checkpoints[i];
        c.x = (float)cp[i][0];
        c.z = (float)cp[i][1];
        c.y = (float)test_track_height(cp[i][0], cp[i][1]);
        c.dx = (float)cp[i][2];
        c.dy = 0.0f;
        c.dz = (float)cp[i][3];
        c.radius = 30.0f;
        c.rider_down = 0;
    }
    g_checkpoint_count = 4;
    static const int entries[] = {0, 1, 2, 3, 0, 1, 2, 3};
    g_lap_gates = (int *)mem_alloc_array_or_die(8, sizeof(int));
    memcpy(g_lap_gates, entries, sizeof entries);
    g_first_lap_gate_count = 4;
    g_lap_gate_count = 4;
    g_start_gate_count = 8;
    for (int i = 0; i < 8; i++) {
        g_start_gate_pos[i][0] = (float)(164 + 4 * i);
        g_start_gate_pos[i][1] = 0.0f;
        g_start_gate_pos[i][2] = 80.0f;
        g_start_gate_angle[i] = 3.14159f;  // riders face +z (just below pi, so never wrapped)
    }
    g_track_dir = folder;
    bool ok = track_write_timing_gates() && copy_written_file(folder, "timing_gates");
    track_free_timing();
    g_start_gate_count = 0;
    return ok;
}

}  // namespace

bool datagen_group_default_track()
{
    bool ok = write_archive_models() && write_rabbithill() && write_test_track_timing();
    g_track_dir = nullptr;
    return ok;
}
