// The decal index over the record's 64 buckets.
#include "gfx/decal.h"

#include "gfx/ground_internal.h"
#include "util/bucket.h"

#include <cmath>
#include <cstring>

// Half extents of the upright box round the turned quad, whose sides are aspect * size and size;
// each axis sums the projections of both half sides. Size 10, aspect 2 and angle 0 give ex = 10
// and ez = 5.
static void decal_box(const Decal *d, float *ex, float *ez)
{
    *ex = std::fabs(d->sin_angle * d->size / 2) + std::fabs(d->cos_angle * d->aspect * d->size / 2);
    *ez = std::fabs(d->cos_angle * d->size / 2) + std::fabs(d->sin_angle * d->aspect * d->size / 2);
}

static int bucket_of(const Terrain *t, float c)
{
    float k = std::floor(c / t->world_size * (float)TERRAIN_DECAL_BUCKETS);
    // The negated test also catches NaN, and both limits are tested as floats because converting
    // an out-of-range float to int is undefined. Positions off the world land in the border
    // buckets. With 8 buckets, c = 300 in a world of 1024 feet gives floor(2.34) = 2.
    if (!(k >= 0.0f))
        return 0;
    if (k >= (float)(TERRAIN_DECAL_BUCKETS - 1))
        return TERRAIN_DECAL_BUCKETS - 1;
    return (int)k;
}

// A sample coordinate from world feet, bounded so that far-off boxes stay
// representable.
static int sample_round(float v, float spacing)
{
    float s = std::round(v / spacing);
    if (!(s > -1.0e9f))
        return -1000000000;
    if (s > 1.0e9f)
        return 1000000000;
    return (int)s;
}

void decal_invalidate_textures(Terrain *t, int index)
{
    const Decal *d = (const Decal *)array_get(t->decals, index);
    if (!d)
        return;
    float ex, ez;
    decal_box(d, &ex, &ez);
    int sx0 = sample_round(d->x - ex, t->spacing), sx1 = sample_round(d->x + ex, t->spacing);
    int sz0 = sample_round(d->z - ez, t->spacing), sz1 = sample_round(d->z + ez, t->spacing);
    // Bypasses ground_invalidate_rect, which under the hardware methods flags only the low-detail
    // textures, and those hold shading without decals.
    ground_stale_squares(t, sx0, sz0, sx1, sz1);
}

struct BucketRange {
    int x0, x1, z0, z1;
};

static BucketRange decal_buckets(const Terrain *t, const Decal *d)
{
    float ex, ez;
    decal_box(d, &ex, &ez);
    return {bucket_of(t, d->x - ex), bucket_of(t, d->x + ex), bucket_of(t, d->z - ez),
            bucket_of(t, d->z + ez)};
}

void decal_index_insert(Terrain *t, int index)
{
    const Decal *d = (const Decal *)array_get(t->decals, index);
    if (!d)
        return;
    decal_invalidate_textures(t, index);
    BucketRange r = decal_buckets(t, d);
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++)
            bucket_insert_sorted(&t->decal_buckets[z][x], index);
}

void decal_index_remove(Terrain *t, int index)
{
    // The buckets are worked out again from the decal's present fields, so a decal must be removed
    // before it is moved, turned or resized, or entries stay behind in its old buckets.
    const Decal *d = (const Decal *)array_get(t->decals, index);
    if (!d)
        return;
    decal_invalidate_textures(t, index);
    BucketRange r = decal_buckets(t, d);
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++)
            bucket_remove(&t->decal_buckets[z][x], index);
}

void decal_index_rebuild(Terrain *t)
{
    // Cleared before the null test, so a record without decals keeps no old indices.
    bucket_grid_clear(t->decal_buckets);
    if (!t->decals)
        return;
    for (int i = 0; i < t->decals->count; i++)
        decal_index_insert(t, i);
}

const GrowArray *decal_query_rect(Terrain *t, float x0, float z0, float x1, float z1)
{
    // Works in whole buckets, so the result can include decals that lie outside the rectangle
    // itself.
    return bucket_query(t->decal_buckets, t->decal_merge, bucket_of(t, x0), bucket_of(t, x1), bucket_of(t, z0),
                        bucket_of(t, z1));
}
