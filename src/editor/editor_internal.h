// Shared between the editor's source files and its tests only; not part of
// the module's interface.
#pragma once

#include "editor/editor.h"

#include <cstdint>

struct Terrain;

// The editor's own random generator (tile variants, random decal angles), so
// the race's generator stays untouched. Seeded by editor_init.
uint32_t editor_random();
void editor_random_seed(uint32_t seed);

// A random value 0..32767, the range the decal angles are scaled from.
int editor_random15();

// Floor / ceiling of v clamped to lo..hi before the conversion (NaN gives lo).
int editor_floor_clamped(double v, int lo, int hi);
int editor_ceil_clamped(double v, int lo, int hi);
inline int editor_clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Stores height v at sample (i, j) when it lies inside the grid, the edit
// lock is clear and v is finite: sets heights-modified and the editor's
// unsaved flag, widens the stored extremes. 1 when stored.
int editor_store_height(Terrain *t, int i, int j, float v);

// Reference height of sample (i, j), indices clamped.
float editor_reference_at(const Terrain *t, int i, int j);

// After a height tool: modified flag, "Update needed!", relight of the
// inclusive sample rectangle, heights generation + 1.
void editor_heights_changed(Terrain *t, int x0, int z0, int x1, int z1);
