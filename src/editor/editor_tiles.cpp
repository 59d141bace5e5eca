// Tilemap Edit: tiles painted by their transition descriptors, with the
// neighbours' corners fixed so that transitions stay continuous.
#include "editor/editor_internal.h"

#include "gfx/ground.h"

#include <cmath>

// Corner bits in the order of out[]: 8, 4, 2, 1.
static const int kCornerBits[4] = {8, 4, 2, 1};

// A set bit in the low byte picks the type in bits 8 to 15 for its corner, a clear bit the type in
// bits 16 to 23. Descriptor 0x020509 has bits 8 and 1 set and gives 5, 2, 2, 5. An unknown tile or
// a negative descriptor gives -1 for all four.
void editor_tile_corner_types(const Terrain *t, int tile, int out[4])
{
    const int d = (tile >= 0 && tile < t->tile_count) ? t->tile_transitions[tile] : -1;
    for (int c = 0; c < 4; c++) {
        if (d < 0) {
            out[c] = -1;
            continue;
        }
        out[c] = (d & kCornerBits[c]) ? (d >> 8) & 255 : (d >> 16) & 255;
    }
}

static int tiles_per_side(const Terrain *t) { return 1 << t->levels; }

// Changes the masked corners to type, keeps the others, and takes the first tile whose four
// corners match. If no tile matches, the map stays as it is.
void editor_tile_set_corners(Terrain *t, int x, int z, int type, int mask)
{
    if (!t || !t->tile_map)
        return;
    const int n = tiles_per_side(t);
    // A cell off the map borrows the corners of the nearest edge cell for the search, but the
    // write below tests the unclamped x and z, so the edge cell is not changed in its place.
    const int cx = editor_clamp_int(x, 0, n - 1), cz = editor_clamp_int(z, 0, n - 1);
    int current[4];
    editor_tile_corner_types(t, t->tile_map[(size_t)cz * n + cx], current);
    bool all = true;
    for (int c = 0; c < 4; c++)
        if ((mask & kCornerBits[c]) && current[c] != type)
            all = false;
    // Leaving here keeps a tile that already fits; the search would replace it with the lowest
    // numbered tile of the same corners.
    if (all)
        return;
    int wanted[4];
    for (int c = 0; c < 4; c++)
        wanted[c] = (mask & kCornerBits[c]) ? type : current[c];
    for (int k = 0; k < t->tile_count; k++) {
        int have[4];
        editor_tile_corner_types(t, k, have);
        if (have[0] == wanted[0] && have[1] == wanted[1] && have[2] == wanted[2] && have[3] == wanted[3]) {
            if (x >= 0 && z >= 0 && x < n && z < n && !t->edit_lock) {
                t->heights_modified = 1;
                t->tile_map[(size_t)z * n + x] = (uint8_t)k;
            }
            return;
        }
    }
}

void editor_tile_paint(Terrain *t, int tx, int tz, int tile)
{
    if (!t || !t->tile_map || t->tile_count < 1)
        return;
    const int T = editor_clamp_int(tile, 0, t->tile_count - 1);
    const int key = t->tile_transitions[T];
    int count = 0;
    for (int k = 0; k < t->tile_count; k++)
        if (t->tile_transitions[k] == key)
            count++;
    int pick = T;
    if (count > 1) {
        int nth = (int)(editor_random() % (uint32_t)count);
        // nth drops only on a tile with the same descriptor. With three such tiles and nth 1, the
        // first brings it to 0 and the second is picked.
        for (int k = 0; k < t->tile_count; k++)
            if (t->tile_transitions[k] == key && nth-- == 0) {
                pick = k;
                break;
            }
    }
    const int n = tiles_per_side(t);
    if (tx >= 0 && tz >= 0 && tx < n && tz < n && !t->edit_lock) {
        t->heights_modified = 1;
        t->tile_map[(size_t)tz * n + tx] = (uint8_t)pick;
    }
    // Each row is the step in x and z and the mask of the neighbour's corners that touch the
    // painted tile. The tile at -1, -1 touches with one corner, bit 1; the tile at 1, 0 with its
    // whole near side, 8 + 2 = 10.
    static const int kNeighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                          {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    for (const auto &nb : kNeighbours)
        editor_tile_set_corners(t, tx + nb[0], tz + nb[1], pick, nb[2]);
}

void editor_tilemap_apply()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || !t->tile_map)
        return;
    const double r = g_editor_settings.radius * editor_feet_per_pixel();
    const double px = e.mouse_x, pz = e.mouse_z, s = t->spacing;
    if (!std::isfinite(px) || !std::isfinite(pz) || !std::isfinite(r))
        return;
    const int u = t->samples;
    const int i0 = editor_floor_clamped((px - r) / s, 0, u - 2);
    const int i1 = editor_ceil_clamped((px + r) / s, 0, u - 2);
    const int j0 = editor_floor_clamped((pz - r) / s, 0, u - 2);
    const int j1 = editor_ceil_clamped((pz + r) / s, 0, u - 2);
    ground_relight_rect(t, i0, j0, i1, j1);
    const int tile = editor_floor_clamped(g_editor_settings.tile, 0, TERRAIN_MAX_TILES - 1);
    // A tile spans two sample steps, so its centre has odd indices and i / 2 is its number. From
    // i0 = 4 to i1 = 9 the loop visits 5 and 7, tiles 2 and 3; the distance test then makes the
    // brush round.
    for (int j = j0 | 1; j < j1; j += 2)
        for (int i = i0 | 1; i < i1; i += 2) {
            const double dx = i * s - px, dz = j * s - pz;
            if (std::sqrt(dx * dx + dz * dz) <= r)
                editor_tile_paint(t, i / 2, j / 2, tile);
        }
}
