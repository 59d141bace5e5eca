// Deterministic integer noise for painted textures and placement: the same
// values on every machine and run.
#pragma once

#include <cstdint>

// A hash of a lattice point and a seed.
uint32_t noise_hash(uint32_t x, uint32_t y, uint32_t seed);

// A grain value in -amplitude..amplitude for pixel (x, y).
int noise_grain(int x, int y, int seed, int amplitude);

// Value noise 0..255 on a lattice of `cell` pixels that repeats every
// `period_x` x `period_y` pixels (multiples of `cell`), smoothly interpolated
// in 1/256 steps.
int noise_value(int x, int y, int cell, int period_x, int period_y, uint32_t seed);

// Three octaves of noise_value (cells `cell`, cell/2, cell/4), still 0..255.
int noise_fractal(int x, int y, int cell, int period_x, int period_y, uint32_t seed);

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
