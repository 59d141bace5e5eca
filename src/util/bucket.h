// Bucket grids: 8 x 8 lists of ascending int indices over a square (row = z
// cell, column = x cell), and the union of the lists of a block of cells as
// one ascending list without duplicates. The decal index and the object grid
// of statues are bucket grids. Main thread only.
#pragma once

#include "util/util.h"

#include <cstdint>

constexpr int BUCKET_GRID_CELLS = 8;

// Creates the 64 lists (int elements); 1 when all could be made, else 0
// (those made stay usable).
int bucket_grid_create(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS]);
// Releases the 64 lists (each left empty with no storage).
void bucket_grid_release(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS]);
// Empties the 64 lists; their storage stays.
void bucket_grid_clear(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS]);

// Inserts `value` into the ascending list `cell` after the entries not larger
// than it (an index inserted twice appears twice). A list that cannot grow
// is left unchanged.
void bucket_insert_sorted(GrowArray *cell, int32_t value);
// Removes the first entry equal to `value`; nothing when there is none.
void bucket_remove(GrowArray *cell, int32_t value);

// Merges the ascending lists `so_far` and `add` into `out` (emptied first)
// without duplicates; an entry that cannot be appended is dropped.
void bucket_merge(const GrowArray *so_far, const GrowArray *add, GrowArray *out);

// The union of the cells x0..x1 by z0..z1 (inclusive, each 0..7): a single
// cell is returned itself; otherwise the union is built in the two lists of
// `merge` (rows outer, columns inner) and the one holding it is returned. The
// result stays valid until the next query or change of the grid.
const GrowArray *bucket_query(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS], GrowArray merge[2], int x0,
                              int x1, int z0, int z1);
