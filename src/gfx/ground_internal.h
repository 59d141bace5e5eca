// Shared between the ground, quadtree and decal source files and their tests;
// not part of the modules' interface.
#pragma once

#include "gfx/ground.h"

// Clip window of level t (0..5) for the record's camera sample: origin (cx,
// cz) in squares of 2^t tiles, and the number of squares per side it spans
// (4, or fewer when the field has fewer squares of that level). The origin is
// clamped so the window stays inside the field.
int ground_clip_window(const Terrain *t, int level, int sample_x, int sample_z, int *cx, int *cz);

// Flags far-field squares x0>>7..x1>>7 by z0>>7..z1>>7 (clamped) stale, and
// stamps every fresh window square of levels g_ground_texture_detail..5 whose
// sample range meets the inclusive rectangle with the frame counter.
void ground_stale_squares(Terrain *t, int x0, int z0, int x1, int z1);

// The dither threshold of the tint, 0..1, for sample (x, z) at `tick`.
float ground_tint_threshold(int x, int z, int32_t tick);

// Integer clamp.
inline int ground_clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline bool ground_bit(const uint8_t *bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void ground_set_bit(uint8_t *bits, int i) { bits[i >> 3] |= (uint8_t)(1 << (i & 7)); }
inline void ground_clear_bit(uint8_t *bits, int i) { bits[i >> 3] &= (uint8_t)~(1 << (i & 7)); }
