/*
 * Integer hashes give per-pixel grain directly, and lattice values that noise_value blends and
 * noise_fractal layers. Unsigned arithmetic wraps, so equal inputs give equal results.
 */
#include "lib/noise.h"

static uint32_t mix(uint32_t h)
{
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

uint32_t noise_hash(uint32_t x, uint32_t y, uint32_t seed)
{
    return mix(x * 73856093u ^ y * 19349663u ^ seed * 83492791u);
}

int noise_grain(int x, int y, int seed, int amplitude)
{
    // Amplitude 3 takes the hash modulo 7, giving 0..6, then shifts it to -3..3.
    return (int)(noise_hash((uint32_t)x, (uint32_t)y, (uint32_t)seed) % (uint32_t)(2 * amplitude + 1)) - amplitude;
}

// The lattice values of noise_value, from a hash of their own.
static uint32_t lattice_hash(uint32_t x, uint32_t y, uint32_t seed)
{
    return mix(x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu);
}

int noise_value(int x, int y, int cell, int period_x, int period_y, uint32_t seed)
{
    int cx = period_x / cell, cy = period_y / cell;
    int gx = x / cell, gy = y / cell;
    // Position within the cell in 1/256 steps: x = 2 in a cell of 8 gives 64, which the smoothstep
    // turns into 40.
    int fx = (x % cell) * 256 / cell, fy = (y % cell) * 256 / cell;
    // Smoothstep in fixed point: f² (3 − 2f).
    fx = fx * fx * (768 - 2 * fx) / 65536;
    fy = fy * fy * (768 - 2 * fy) / 65536;
    auto v = [&](int i, int j) {
        // The modulo joins the last lattice column to the first, so the pattern tiles.
        return (int)(lattice_hash((uint32_t)((gx + i) % cx), (uint32_t)((gy + j) % cy), seed) & 255);
    };
    int top = v(0, 0) * (256 - fx) + v(1, 0) * fx;
    int bottom = v(0, 1) * (256 - fx) + v(1, 1) * fx;
    // Both blends weigh to 256, hence the shift by 16.
    return (top * (256 - fy) + bottom * fy) >> 16;
}

int noise_fractal(int x, int y, int cell, int period_x, int period_y, uint32_t seed)
{
    int a = noise_value(x, y, cell, period_x, period_y, seed);
    int b = noise_value(x, y, cell / 2, period_x, period_y, seed + 1);
    int c = noise_value(x, y, cell / 4, period_x, period_y, seed + 2);
    // The weights sum to 7, keeping 0..255; `cell` must be at least 4 so that cell / 4 is not
    // zero.
    return (a * 4 + b * 2 + c) / 7;
}
