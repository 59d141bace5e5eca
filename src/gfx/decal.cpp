// The decal index over the record's 64 buckets.
#include "gfx/decal.h"

#include "gfx/ground_internal.h"

#include <cmath>
#include <cstring>

static void decal_box(const Decal *d, float *ex, float *ez)
{
    *ex = std::fabs(d->sin_angle * d->size / 2) + std::fabs(d->cos_angle * d->aspect * d->size / 2);
    *ez = std::fabs(d->cos_angle * d->size / 2) + std::fabs(d->sin_angle * d->aspect * d->size / 2);
}

static int bucket_of(const Terrain *t, float c)
{
    float k = std::floor(c / t->world_size * (float)TERRAIN_DECAL_BUCKETS);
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
    int32_t value = index;
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++) {
            GrowArray *b = &t->decal_buckets[z][x];
            int32_t *items = (int32_t *)b->items;
            int at = 0;
            while (at < b->count && items[at] <= value)
                at++;
            if (!array_append(b, &value))
                continue;
            items = (int32_t *)b->items;
            memmove(items + at + 1, items + at, (size_t)(b->count - 1 - at) * sizeof(int32_t));
            items[at] = value;
        }
}

void decal_index_remove(Terrain *t, int index)
{
    const Decal *d = (const Decal *)array_get(t->decals, index);
    if (!d)
        return;
    decal_invalidate_textures(t, index);
    BucketRange r = decal_buckets(t, d);
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++) {
            GrowArray *b = &t->decal_buckets[z][x];
            const int32_t *items = (const int32_t *)b->items;
            for (int i = 0; i < b->count; i++)
                if (items[i] == index) {
                    array_remove_at(b, i);
                    break;
                }
        }
}

void decal_index_rebuild(Terrain *t)
{
    for (int z = 0; z < TERRAIN_DECAL_BUCKETS; z++)
        for (int x = 0; x < TERRAIN_DECAL_BUCKETS; x++)
            t->decal_buckets[z][x].count = 0;
    if (!t->decals)
        return;
    for (int i = 0; i < t->decals->count; i++)
        decal_index_insert(t, i);
}

const GrowArray *decal_query_rect(Terrain *t, float x0, float z0, float x1, float z1)
{
    int bx0 = bucket_of(t, x0), bx1 = bucket_of(t, x1);
    int bz0 = bucket_of(t, z0), bz1 = bucket_of(t, z1);
    if (bx0 == bx1 && bz0 == bz1)
        return &t->decal_buckets[bz0][bx0];
    GrowArray *result = &t->decal_merge[0];
    GrowArray *other = &t->decal_merge[1];
    result->count = 0;
    other->count = 0;
    for (int z = bz0; z <= bz1; z++)
        for (int x = bx0; x <= bx1; x++) {
            const GrowArray *b = &t->decal_buckets[z][x];
            const int32_t *a = (const int32_t *)result->items;
            const int32_t *c = (const int32_t *)b->items;
            int i = 0, j = 0;
            other->count = 0;
            while (i < result->count || j < b->count) {
                int32_t v;
                if (j >= b->count || (i < result->count && a[i] < c[j]))
                    v = a[i++];
                else if (i >= result->count || c[j] < a[i])
                    v = c[j++];
                else {
                    v = a[i++];
                    j++;
                }
                array_append(other, &v);
            }
            GrowArray *swap = result;
            result = other;
            other = swap;
        }
    return result;
}
