// Bucket grids of ascending index lists and their union queries.
#include "util/bucket.h"

#include <cstring>

// Tries each cell even after one fails, so every list has its fields set and bucket_grid_release
// can take the whole grid whatever the result.
int bucket_grid_create(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS])
{
    int ok = 1;
    for (int z = 0; z < BUCKET_GRID_CELLS; z++)
        for (int x = 0; x < BUCKET_GRID_CELLS; x++)
            if (!array_create(&grid[z][x], (int)sizeof(int32_t)))
                ok = 0;
    return ok;
}

void bucket_grid_release(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS])
{
    for (int z = 0; z < BUCKET_GRID_CELLS; z++)
        for (int x = 0; x < BUCKET_GRID_CELLS; x++)
            array_release(&grid[z][x]);
}

void bucket_grid_clear(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS])
{
    for (int z = 0; z < BUCKET_GRID_CELLS; z++)
        for (int x = 0; x < BUCKET_GRID_CELLS; x++)
            grid[z][x].count = 0;
}

// Finds the slot first, then lets array_append make room at the end. With 2, 5, 9 and value 5, at
// is 2, the count becomes 4, and one entry (9) moves up.
void bucket_insert_sorted(GrowArray *cell, int32_t value)
{
    const int32_t *items = (const int32_t *)cell->items;
    int at = 0;
    while (at < cell->count && items[at] <= value)
        at++;
    if (!array_append(cell, &value))
        return;
    // The append may have moved the block, so the pointer is read again; items may be stale here.
    int32_t *grown = (int32_t *)cell->items;
    memmove(grown + at + 1, grown + at, (size_t)(cell->count - 1 - at) * sizeof(int32_t));
    grown[at] = value;
}

void bucket_remove(GrowArray *cell, int32_t value)
{
    const int32_t *items = (const int32_t *)cell->items;
    for (int i = 0; i < cell->count; i++)
        if (items[i] == value) {
            array_remove_at(cell, i);
            return;
        }
}

// Walks both lists with one cursor each; 1, 4 and 4, 6 give 1, 4, 6. out must be neither input,
// since its count is zeroed before they are read.
void bucket_merge(const GrowArray *so_far, const GrowArray *add, GrowArray *out)
{
    out->count = 0;
    const int32_t *a = (const int32_t *)so_far->items;
    const int32_t *b = (const int32_t *)add->items;
    int i = 0, j = 0;
    while (i < so_far->count || j < add->count) {
        int32_t v;
        if (j >= add->count || (i < so_far->count && a[i] < b[j])) {
            v = a[i++];
        } else if (i >= so_far->count || b[j] < a[i]) {
            v = b[j++];
        } else {
            // Equal heads are written once, and both cursors advance.
            v = a[i++];
            j++;
        }
        array_append(out, &v);
    }
}

const GrowArray *bucket_query(GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS], GrowArray merge[2], int x0,
                              int x1, int z0, int z1)
{
    if (x0 == x1 && z0 == z1)
        return &grid[z0][x0];
    int current = 0;
    merge[0].count = 0;
    merge[1].count = 0;
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            // The union so far is read from one list and written to the other, then the roles
            // swap, so no merge overwrites its own input.
            bucket_merge(&merge[current], &grid[z][x], &merge[1 - current]);
            current = 1 - current;
        }
    return &merge[current];
}
