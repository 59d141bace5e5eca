// Ground tiles and decals of the generated tracks. Tile images repeat
// seamlessly over their inner part (the game samples 1/16 .. 15/16 of a tile
// image), so neighbouring tiles of one kind join without seams. Like the rest
// of the generator, every number comes from +, -, *, / and square roots, so
// the bytes are the same on every machine.
#include "gen_ground.h"

#include "datagen.h"
#include "lib/picture.h"
#include "lib/vec.h"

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

struct Shade {
    double r, g, b;
};

// A tile image whose inner part is one period of `colour(u, v)` (u, v in
// pixels of the period).
template <typename F>
Picture tile_image(F colour)
{
    std::vector<uint8_t> px((size_t)TILE * TILE * 3);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            int u = ((x - BORDER) % INNER + INNER) % INNER, v = ((y - BORDER) % INNER + INNER) % INNER;
            Shade c = colour(u, v);
            uint8_t *p = &px[((size_t)y * TILE + x) * 3];
            p[0] = byte_of(c.r);
            p[1] = byte_of(c.g);
            p[2] = byte_of(c.b);
        }
    Picture pic(TILE, TILE, 3);
    pic.px = std::move(px);
    return pic;
}

// Grass: blades as short streaks of light and dark across a mottled base,
// with a few clover spots; `dry` moves it toward straw.
Shade grass(int u, int v, double dry, int seed)
{
    // Variation at the scale of a tile repeats tile after tile and shows as
    // a grid from afar, so most of it is finer than a quarter tile.
    double mottle = noise(u, v, 28, INNER, seed) * 0.25 + noise(u, v, 14, INNER, seed + 1) * 0.5;
    // Blades: a streak noise stretched along v (blades stand roughly upright
    // in the image; the ground texture turns them every which way).
    double blade = noise(u * 4.0, v * 0.5, 8, INNER * 4, seed + 2) * 0.7 +
                   noise(u * 8.0, v * 1.0, 8, INNER * 8, seed + 3) * 0.5;
    double speck = (hash3(u, v, seed + 4) & 255) / 255.0 - 0.5;
    double r = 62 + 30 * dry + mottle * 12 + blade * 18 + speck * 8;
    double g = 112 + 6 * dry + mottle * 14 + blade * 26 + speck * 9;
    double b = 42 + 8 * dry + mottle * 7 + blade * 9 + speck * 5;
    // Dark gaps between blades show the soil.
    if (blade < -0.55) {
        r *= 0.72;
        g *= 0.68;
        b *= 0.7;
    }
    return {r, g, b};
}

// Loose dirt: brown loam, clods with a lit side and a shadow side, pebbles.
Shade dirt(int u, int v, double packed, int seed)
{
    double base = noise(u, v, 56, INNER, seed) * 0.15 + noise(u, v, 28, INNER, seed + 7) * 0.2 +
                  noise(u, v, 14, INNER, seed + 1) * 0.35 + noise(u, v, 7, INNER, seed + 2) * 0.3;
    double grain = (hash3(u, v, seed + 3) & 255) / 255.0 - 0.5;
    double clod = noise(u, v, 7, INNER, seed + 4);
    double lit = noise(u - 1, v - 1, 7, INNER, seed + 4) - clod;  // slope toward the light
    double r = 122 - 16 * packed + base * 22 + grain * (20 - 10 * packed);
    double g = 91 - 12 * packed + base * 17 + grain * (16 - 8 * packed);
    double b = 60 - 6 * packed + base * 12 + grain * (12 - 6 * packed);
    double relief = (1.0 - packed) * (clod > 0.35 ? 1.0 : 0.3);
    r += lit * 70 * relief;
    g += lit * 55 * relief;
    b += lit * 40 * relief;
    // Scattered pebbles, light grey with a dark rim.
    uint32_t h = hash3(u / 3, v / 3, seed + 5);
    if ((h & 1023) < (uint32_t)(3 + 5 * packed)) {
        r = 146, g = 136, b = 120;
    }
    // Packed dirt: faint smooth streaks where tyres polished it.
    double polish = noise(u * 0.5, v * 6.0, 8, INNER * 6, seed + 6);
    if (packed > 0 && polish > 0.4) {
        r += 10, g += 8, b += 6;
    }
    return {r, g, b};
}

bool write_file(const std::string &name, const Picture &pic)
{
    return picture_to_game_file(name.c_str(), pic);
}

// ---- decal images (RGBA) ----------------------------------------------------------------

// u across (0..w), v along (0..h) the decal's long axis.
template <typename F>
Picture decal_image(int w, int h, F texel)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double a;
            Shade c = texel(x, y, &a);
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            p[0] = byte_of(c.r);
            p[1] = byte_of(c.g);
            p[2] = byte_of(c.b);
            p[3] = byte_of(a * 255.0);
        }
    Picture pic(w, h, 4);
    pic.px = std::move(px);
    return pic;
}

// A rut: a dark, damp groove with churned lighter lips, fading at both ends
// so chained ruts overlap without seams.
Picture rut_image()
{
    const int w = 32, h = 128;
    return decal_image(w, h, [](int x, int y, double *a) {
        double across = (x + 0.5) / w * 2.0 - 1.0;  // -1..1
        double along = (y + 0.5) / h;
        double end = smooth(std::fmin(1.0, std::fmin(along, 1.0 - along) * 5.0));
        double wobble = noise(x, y, 32, 128, 41) * 0.08;
        double d = std::fabs(across + wobble);
        // A soft groove: darkest in the middle, churned lighter lips.
        double groove = d < 0.55 ? smooth(1.0 - d / 0.55) : 0.0;
        double lip = d >= 0.5 && d < 1.0 ? smooth(1.0 - std::fabs(d - 0.72) / 0.28) : 0.0;
        double grain = (hash3(x, y, 42) & 255) / 255.0 - 0.5;
        double clods = noise(x, y, 4, 128, 43) * 0.5 + 0.5;
        Shade c = groove >= lip ? Shade{84 + grain * 14, 62 + grain * 10, 44 + grain * 8}
                              : Shade{150 + clods * 24, 116 + clods * 18, 82 + clods * 12};
        *a = std::fmin(1.0, groove * 0.8 + lip * 0.45) * end;
        return c;
    });
}

// A tyre mark: a narrow dark band with knobby tread blocks.
Picture tyre_image()
{
    const int w = 16, h = 128;
    return decal_image(w, h, [](int x, int y, double *a) {
        double across = (x + 0.5) / w * 2.0 - 1.0;
        double along = (y + 0.5) / h;
        double end = smooth(std::fmin(1.0, std::fmin(along, 1.0 - along) * 6.0));
        int row = y / 4;
        bool knob = ((y % 4) < 2) && (std::fabs(across - ((row & 1) ? 0.3 : -0.3)) < 0.35);
        double band = std::fabs(across) < 0.85 ? smooth(1.0 - std::fabs(across) / 0.85) * 0.6 + 0.4 : 0.0;
        *a = band * (knob ? 0.5 : 0.3) * end;
        return knob ? Shade{70, 52, 38} : Shade{92, 70, 50};
    });
}

// A grass fringe: across 0..1, grass on the outer side (u near 0) breaking
// into tufts over bare dirt toward the track (u near 1).
Picture fringe_image()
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
        return Shade{70 + blade * 22, 118 + blade * 30, 46 + blade * 10};
    });
}

// A soft patch of damp (dark) or dry (light) dirt that breaks up the repeat
// of the tiles.
Picture patch_image(bool damp)
{
    const int w = 64, h = 64;
    return decal_image(w, h, [damp](int x, int y, double *a) {
        double dx = (x + 0.5) / w * 2.0 - 1.0, dy = (y + 0.5) / h * 2.0 - 1.0;
        double r = std::sqrt(dx * dx + dy * dy) + noise(x, y, 16, 64, damp ? 61 : 62) * 0.35;
        double edge = r < 1.0 ? smooth(1.0 - r) : 0.0;
        double grain = (hash3(x, y, damp ? 63 : 64) & 255) / 255.0 - 0.5;
        *a = edge * (damp ? 0.45 : 0.35);
        return damp ? Shade{78 + grain * 12, 58 + grain * 9, 40 + grain * 6}
                    : Shade{168 + grain * 16, 134 + grain * 12, 96 + grain * 10};
    });
}

// ---- placement ----------------------------------------------------------------------------

constexpr double PI = 3.14159265358979323846;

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
    // Damp and dry patches scattered over the surface, under the ruts.
    const std::string damp = "@" + folder + "/dirt-damp.z7", dry = "@" + folder + "/dirt-dry.z7";
    walk(line, closed, 4.0, [&](double x, double z, double dx, double dz, double hw) {
        double off = (rng->uniform() - 0.5) * 1.8 * hw;
        double size = 3.0 + rng->uniform() * 7.0;
        double turn = rng->uniform() * 2.0 - 1.0;
        out->push_back({x - dz * off, z + dx * off, angle_of(dx + turn * dz, dz - turn * dx), size,
                        0.6 + rng->uniform() * 0.8, rng->uniform() < 0.55 ? damp : dry});
    });
    // Ruts: the racing lanes, chained every 7 ft with 10 ft decals.
    walk(line, closed, 7.0, [&](double x, double z, double dx, double dz, double hw) {
        double lanes[3] = {-0.45, 0.0, 0.4};
        for (double lane : lanes) {
            double off = lane * hw + (rng->uniform() - 0.5) * 1.2;
            double jitter = (rng->uniform() - 0.5) * 0.08;
            out->push_back({x - dz * off, z + dx * off, angle_of(dx + jitter * dz, dz - jitter * dx), 10.0,
                            0.2 + rng->uniform() * 0.06, rut});
        }
    });
    // Tyre marks: fresh lines weaving across the lanes.
    walk(line, closed, 9.0, [&](double x, double z, double dx, double dz, double hw) {
        for (int k = 0; k < 2; k++) {
            double off = (rng->uniform() - 0.5) * 1.4 * hw;
            double turn = (rng->uniform() - 0.5) * 0.25;
            out->push_back({x - dz * off, z + dx * off, angle_of(dx + turn * dz, dz - turn * dx), 12.0, 0.05,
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
           write_file(dir + "grass2.z6", tile_image([](int u, int v) { return grass(u, v, 0.08, 111); })) &&
           write_file(dir + "dirt.z6", tile_image([](int u, int v) { return dirt(u, v, 0.0, 121); })) &&
           write_file(dir + "packed.z6", tile_image([](int u, int v) { return dirt(u, v, 1.0, 131); }));
}

bool gen_ground_write_decals(const std::string &folder, const std::vector<GroundLinePoint> &lap, bool closed,
                             const std::vector<GroundLinePoint> &start)
{
    std::string dir = folder + "/";
    if (!write_file(dir + "rut.z7", rut_image()) || !write_file(dir + "tyre.z7", tyre_image()) ||
        !write_file(dir + "grass-edge.z7", fringe_image()) || !write_file(dir + "dirt-damp.z7", patch_image(true)) ||
        !write_file(dir + "dirt-dry.z7", patch_image(false)))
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
    return datagen_add_game_file(dir + "decals", text);
}
