// Ground tiles and decals of the generated tracks. Tile images repeat
// seamlessly over their inner part (the game samples 1/16 .. 15/16 of a tile
// image), so neighbouring tiles of one kind join without seams. Like the rest
// of the generator, every number comes from +, -, *, / and square roots, so
// the bytes are the same on every machine.
#include "gen_ground.h"

#include "datagen.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int TILE = 128;           // tile image edge
constexpr int INNER = TILE * 7 / 8;  // the part the game samples: the pattern's period
constexpr int BORDER = TILE / 16;

uint32_t hash3(int x, int y, int seed)
{
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// -1..1 per lattice point.
double lattice(int x, int y, int seed)
{
    return (double)(hash3(x, y, seed) & 0xffff) / 32767.5 - 1.0;
}

double smooth(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// Value noise with cells of `cell` pixels, periodic over `period` pixels
// (period a multiple of cell).
double noise(double x, double y, int cell, int period, int seed)
{
    int cells = period / cell;
    double fx = x / cell, fy = y / cell;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    double tx = smooth(fx - ix), ty = smooth(fy - iy);
    auto at = [&](int a, int b) { return lattice(((a % cells) + cells) % cells, ((b % cells) + cells) % cells, seed); };
    double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

uint8_t byte_of(double v)
{
    return (uint8_t)(v < 0.0 ? 0 : (v > 255.0 ? 255 : (int)(v + 0.5)));
}

struct Rgb {
    double r, g, b;
};

// A tile image whose inner part is one period of `colour(u, v)` (u, v in
// pixels of the period).
template <typename F>
std::string tile_image(F colour)
{
    std::vector<uint8_t> px((size_t)TILE * TILE * 3);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            int u = ((x - BORDER) % INNER + INNER) % INNER, v = ((y - BORDER) % INNER + INNER) % INNER;
            Rgb c = colour(u, v);
            uint8_t *p = &px[((size_t)y * TILE + x) * 3];
            p[0] = byte_of(c.r);
            p[1] = byte_of(c.g);
            p[2] = byte_of(c.b);
        }
    return datagen_predictive_image(TILE, TILE, 3, px);
}

// Grass: blades as short streaks of light and dark across a mottled base,
// with a few clover spots; `dry` moves it toward straw.
Rgb grass(int u, int v, double dry, int seed)
{
    double mottle = noise(u, v, 28, INNER, seed) * 0.6 + noise(u, v, 14, INNER, seed + 1) * 0.4;
    // Blades: a streak noise stretched along v (blades stand roughly upright
    // in the image; the ground texture turns them every which way).
    double blade = noise(u * 4.0, v * 0.5, 8, INNER * 4, seed + 2) * 0.7 +
                   noise(u * 8.0, v * 1.0, 8, INNER * 8, seed + 3) * 0.5;
    double speck = (hash3(u, v, seed + 4) & 255) / 255.0 - 0.5;
    double clover = noise(u, v, 16, INNER, seed + 5) > 0.55 ? 1.0 : 0.0;
    double r = 62 + 40 * dry + mottle * 14 + blade * 20 + speck * 14;
    double g = 112 + 8 * dry + mottle * 16 + blade * 28 + speck * 16 + clover * 10;
    double b = 42 + 10 * dry + mottle * 8 + blade * 10 + speck * 8;
    // Dark gaps between blades show the soil.
    if (blade < -0.55) {
        r *= 0.72;
        g *= 0.68;
        b *= 0.7;
    }
    return {r, g, b};
}

// Loose dirt: brown loam, clods with a lit side and a shadow side, pebbles.
Rgb dirt(int u, int v, double packed, int seed)
{
    double base = noise(u, v, 56, INNER, seed) * 0.5 + noise(u, v, 14, INNER, seed + 1) * 0.35 +
                  noise(u, v, 7, INNER, seed + 2) * 0.25;
    double grain = (hash3(u, v, seed + 3) & 255) / 255.0 - 0.5;
    double clod = noise(u, v, 7, INNER, seed + 4);
    double lit = noise(u - 1, v - 1, 7, INNER, seed + 4) - clod;  // slope toward the light
    double r = 142 - 22 * packed + base * 22 + grain * (26 - 14 * packed);
    double g = 104 - 18 * packed + base * 17 + grain * (20 - 10 * packed);
    double b = 70 - 12 * packed + base * 12 + grain * (16 - 8 * packed);
    double relief = (1.0 - packed) * (clod > 0.35 ? 1.0 : 0.3);
    r += lit * 70 * relief;
    g += lit * 55 * relief;
    b += lit * 40 * relief;
    // Scattered pebbles, light grey with a dark rim.
    uint32_t h = hash3(u / 3, v / 3, seed + 5);
    if ((h & 1023) < (uint32_t)(6 + 10 * packed)) {
        r = 170, g = 160, b = 145;
    }
    // Packed dirt: faint smooth streaks where tyres polished it.
    double polish = noise(u * 0.5, v * 6.0, 8, INNER * 6, seed + 6);
    if (packed > 0 && polish > 0.4) {
        r += 10, g += 8, b += 6;
    }
    return {r, g, b};
}

bool write_file(const std::string &name, const std::string &bytes)
{
    VfsFile *f = datagen_open_game_file(name.c_str());
    if (!f)
        return false;
    bool ok = vfs_write(f, bytes.data(), bytes.size()) == bytes.size();
    return datagen_close(f) && ok;
}

// ---- decal images (RGBA) ----------------------------------------------------------------

// u across (0..w), v along (0..h) the decal's long axis.
template <typename F>
std::string decal_image(int w, int h, F texel)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double a;
            Rgb c = texel(x, y, &a);
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            p[0] = byte_of(c.r);
            p[1] = byte_of(c.g);
            p[2] = byte_of(c.b);
            p[3] = byte_of(a * 255.0);
        }
    return datagen_predictive_image(w, h, 4, px);
}

// A rut: a dark, damp groove with churned lighter lips, fading at both ends
// so chained ruts overlap without seams.
std::string rut_image()
{
    const int w = 32, h = 128;
    return decal_image(w, h, [](int x, int y, double *a) {
        double across = (x + 0.5) / w * 2.0 - 1.0;  // -1..1
        double along = (y + 0.5) / h;
        double end = smooth(std::fmin(1.0, std::fmin(along, 1.0 - along) * 5.0));
        double wobble = noise(x, y, 16, 128, 41) * 0.25;
        double d = std::fabs(across + wobble);
        double groove = d < 0.45 ? 1.0 - d / 0.45 : 0.0;
        double lip = d >= 0.45 && d < 0.9 ? 1.0 - std::fabs(d - 0.65) / 0.25 : 0.0;
        lip = lip < 0 ? 0 : lip;
        double grain = (hash3(x, y, 42) & 255) / 255.0 - 0.5;
        Rgb c = groove > lip ? Rgb{78 + grain * 20, 56 + grain * 14, 38 + grain * 10}
                             : Rgb{160 + grain * 30, 122 + grain * 24, 84 + grain * 18};
        *a = std::fmin(1.0, groove * 1.1 + lip * 0.7) * end * 0.85;
        return c;
    });
}

// A tyre mark: a narrow dark band with knobby tread blocks.
std::string tyre_image()
{
    const int w = 16, h = 128;
    return decal_image(w, h, [](int x, int y, double *a) {
        double across = (x + 0.5) / w * 2.0 - 1.0;
        double along = (y + 0.5) / h;
        double end = smooth(std::fmin(1.0, std::fmin(along, 1.0 - along) * 6.0));
        int row = y / 6;
        bool knob = ((y % 6) < 3) && (std::fabs(across - ((row & 1) ? 0.35 : -0.35)) < 0.3);
        double band = std::fabs(across) < 0.8 ? 1.0 : 0.0;
        *a = band * (knob ? 0.75 : 0.35) * end;
        return knob ? Rgb{60, 44, 32} : Rgb{96, 72, 52};
    });
}

// A grass fringe: across 0..1, grass on the outer side (u near 0) breaking
// into tufts over bare dirt toward the track (u near 1).
std::string fringe_image()
{
    const int w = 64, h = 64;
    return decal_image(w, h, [](int x, int y, double *a) {
        double across = (x + 0.5) / w;
        double edge = 0.45 + noise(0, y, 8, 64, 51) * 0.18 + noise(0, y, 4, 64, 52) * 0.08;
        double tuft = noise(x * 2.0, y * 0.6, 8, 128, 53);
        double blade = noise(x * 4.0, y * 0.5, 8, 256, 54);
        double g = across < edge ? 1.0 : (tuft > 0.3 + (across - edge) * 2.5 ? 1.0 : 0.0);
        double along = (y + 0.5) / h;
        double end = smooth(std::fmin(1.0, std::fmin(along, 1.0 - along) * 4.0));
        double fade = across < 0.1 ? across / 0.1 : 1.0;  // melt into the grass tile
        *a = g * end * fade;
        return Rgb{70 + blade * 22, 118 + blade * 30, 46 + blade * 10};
    });
}

// ---- placement ----------------------------------------------------------------------------

constexpr double PI = 3.14159265358979323846;

// atan from arithmetic and square roots (two half-angle reductions and a
// short series).
double det_atan(double x)
{
    bool invert = x > 1.0 || x < -1.0;
    if (invert)
        x = 1.0 / x;
    for (int i = 0; i < 2; i++)
        x = x / (1.0 + std::sqrt(1.0 + x * x));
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

struct Lcg {
    uint32_t state;
    double uniform()
    {
        state = state * 1664525u + 1013904223u;
        return (double)(state >> 8) / 16777216.0;
    }
};

// Walks a centre line in steps of `step` feet, giving position, unit tangent
// and half width.
template <typename F>
void walk(const std::vector<GroundLinePoint> &line, bool closed, double step, F visit)
{
    size_t n = line.size();
    if (n < 2)
        return;
    size_t segments = closed ? n : n - 1;
    double carry = 0.0;
    for (size_t i = 0; i < segments; i++) {
        const GroundLinePoint &a = line[i], &b = line[(i + 1) % n];
        double ex = b.x - a.x, ez = b.z - a.z, l = std::sqrt(ex * ex + ez * ez);
        if (!(l > 0.0))
            continue;
        double dx = ex / l, dz = ez / l;
        double s = carry;
        for (; s < l; s += step) {
            double t = s / l;
            visit(a.x + ex * t, a.z + ez * t, dx, dz, a.half_width + (b.half_width - a.half_width) * t);
        }
        carry = s - l;
    }
}

struct DecalLine {
    double x, z, angle, size, aspect;
    std::string image;
};

// The decal's long axis points along world (sin a, cos a).
double angle_of(double dx, double dz)
{
    return det_atan2(dx, dz);
}

void track_decals(const std::vector<GroundLinePoint> &line, bool closed, Lcg *rng, std::vector<DecalLine> *out,
                  const std::string &folder)
{
    const std::string rut = "@" + folder + "/rut.z7", tyre = "@" + folder + "/tyre.z7";
    const std::string fringe = "@" + folder + "/grass-edge.z7";
    // Ruts: the racing lanes, chained every 7 ft with 10 ft decals.
    walk(line, closed, 7.0, [&](double x, double z, double dx, double dz, double hw) {
        double lanes[3] = {-0.45, 0.0, 0.4};
        for (double lane : lanes) {
            double off = lane * hw + (rng->uniform() - 0.5) * 1.2;
            double jitter = (rng->uniform() - 0.5) * 0.08;
            out->push_back({x - dz * off, z + dx * off, angle_of(dx + jitter * dz, dz - jitter * dx), 10.0,
                            0.14 + rng->uniform() * 0.04, rut});
        }
    });
    // Tyre marks: fresh lines weaving across the lanes.
    walk(line, closed, 9.0, [&](double x, double z, double dx, double dz, double hw) {
        for (int k = 0; k < 2; k++) {
            double off = (rng->uniform() - 0.5) * 1.4 * hw;
            double turn = (rng->uniform() - 0.5) * 0.25;
            out->push_back({x - dz * off, z + dx * off, angle_of(dx + turn * dz, dz - turn * dx), 12.0, 0.06,
                            tyre});
        }
    });
    // Grass fringes on both edges, the grass side outward.
    walk(line, closed, 5.0, [&](double x, double z, double dx, double dz, double hw) {
        for (int side = -1; side <= 1; side += 2) {
            double off = side * (hw + 1.5);
            // Image u grows along the decal's x axis, (cos a, -sin a) = (dz,
            // -dx) for a = atan2(dx, dz), so u = 0 (the grass) lies toward
            // (-dz, dx), the side of positive offsets; the other side turns
            // the decal round.
            double a = angle_of(dx, dz) + (side > 0 ? 0.0 : PI);
            out->push_back({x - dz * off, z + dx * off, a, 6.0, 0.9, fringe});
        }
    });
}

}  // namespace

bool gen_ground_write_tiles(const std::string &folder)
{
    std::string dir = folder + "/";
    return write_file(dir + "grass.z6", tile_image([](int u, int v) { return grass(u, v, 0.0, 101); })) &&
           write_file(dir + "grass2.z6", tile_image([](int u, int v) { return grass(u, v, 0.6, 111); })) &&
           write_file(dir + "dirt.z6", tile_image([](int u, int v) { return dirt(u, v, 0.0, 121); })) &&
           write_file(dir + "packed.z6", tile_image([](int u, int v) { return dirt(u, v, 1.0, 131); }));
}

bool gen_ground_write_decals(const std::string &folder, const std::vector<GroundLinePoint> &lap, bool closed,
                             const std::vector<GroundLinePoint> &start)
{
    std::string dir = folder + "/";
    if (!write_file(dir + "rut.z7", rut_image()) || !write_file(dir + "tyre.z7", tyre_image()) ||
        !write_file(dir + "grass-edge.z7", fringe_image()))
        return false;
    Lcg rng{20261219u};
    std::vector<DecalLine> decals;
    track_decals(lap, closed, &rng, &decals, folder);
    track_decals(start, false, &rng, &decals, folder);
    std::string text;
    char line[512];
    for (const DecalLine &d : decals) {
        snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.size, d.aspect, d.image.c_str());
        text += line;
    }
    return write_file(dir + "decals", text);
}
