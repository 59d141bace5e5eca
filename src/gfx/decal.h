// The decal index: 8 x 8 buckets over the world, each holding the ascending
// indices of the decals (Terrain::decals) whose bounding box touches it, and
// rectangle queries answered with the sorted, duplicate-free union of the
// buckets involved. Every change flags the ground textures under the decal
// as stale. Main thread only; only for a record whose decal array exists.
#pragma once

struct Terrain;
struct GrowArray;

// Adds decal `index` to every bucket its box touches (keeping each bucket
// ascending) after flagging the textures under it. A bucket that cannot grow
// is skipped.
void decal_index_insert(Terrain *t, int index);

// Removes the first entry equal to `index` from those buckets after flagging
// the textures under it. Other indices are not renumbered.
void decal_index_remove(Terrain *t, int index);

// Empties every bucket (storage stays) and inserts decals 0 .. count-1.
void decal_index_rebuild(Terrain *t);

// The sorted distinct indices of the decals whose buckets meet the world
// rectangle x0..x1 by z0..z1. The array belongs to the record and stays valid
// until the next query or index change.
const GrowArray *decal_query_rect(Terrain *t, float x0, float z0, float x1, float z1);

// Flags the far-field and clip-grid ground textures under the decal's box.
void decal_invalidate_textures(Terrain *t, int index);
