// Collision shapes: the ".shp" reader, the shape cache and private copies.
#include "track/shape.h"

#include "files/vfs.h"
#include "util/util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Per program: the cached shapes (CollisionShape pointers), created on first use.
static GrowArray s_cache;
static int s_cache_created;

// Where the spheres and the name sit inside a block of `count` spheres.
static size_t spheres_offset()
{
    size_t a = alignof(ShapeSphere);
    return (sizeof(CollisionShape) + a - 1) / a * a;
}

static size_t block_size(int count, size_t name_length)
{
    return spheres_offset() + (size_t)count * sizeof(ShapeSphere) + name_length + 1;
}

// Points the record's sphere array and name at their places in its own block.
static void fix_block_pointers(CollisionShape *shape)
{
    char *base = (char *)shape;
    shape->spheres = (ShapeSphere *)(base + spheres_offset());
    shape->name = base + spheres_offset() + (size_t)shape->count * sizeof(ShapeSphere);
}

static bool sphere_is_sane(const ShapeSphere &s)
{
    const float v[7] = {s.x, s.y, s.z, s.radius, s.friction, s.spring, s.damping};
    for (float f : v)
        if (!std::isfinite(f))
            return false;
    return s.radius >= 0.0f && s.spring >= 0.0f && s.damping >= 0.0f;
}

// Reads the file into a new block; NULL on any failure (the file is closed).
static CollisionShape *read_shape(const char *name)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return nullptr;
    int count = 0;
    if (vfs_scanf(f, "%d", &count) != 1 || count < 0) {
        vfs_close(f);
        return nullptr;
    }
    if (count > SHAPE_MAX_SPHERES) {
        con_printf("Warning: shape file %.900s has too many spheres (%d)", name, count);
        vfs_close(f);
        return nullptr;
    }
    size_t name_length = strlen(name);
    size_t bytes = block_size(count, name_length);
    CollisionShape *shape = (CollisionShape *)mem_alloc_or_die(bytes);
    memset(shape, 0, bytes);
    shape->count = count;
    shape->block_bytes = (int32_t)bytes;
    fix_block_pointers(shape);
    memcpy((char *)shape->name, name, name_length + 1);

    float bound = 0.0f;
    for (int i = 0; i < count; i++) {
        ShapeSphere &s = shape->spheres[i];
        bool ok = vfs_scanf(f, "%f", &s.x) == 1 && vfs_scanf(f, "%f", &s.y) == 1 &&
                  vfs_scanf(f, "%f", &s.z) == 1 &&
                  vfs_scanf(f, "%f %f %f %f", &s.radius, &s.friction, &s.spring, &s.damping) == 4;
        if (!ok) {
            free(shape);
            vfs_close(f);
            return nullptr;
        }
        if (!sphere_is_sane(s)) {
            con_printf("Warning: bad sphere %d in shape file %.900s", i, name);
            free(shape);
            vfs_close(f);
            return nullptr;
        }
        float r = sqrtf(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius;
        if (r > bound)
            bound = r;
    }
    if (!std::isfinite(bound)) {
        con_printf("Warning: shape file %.900s is too large", name);
        free(shape);
        vfs_close(f);
        return nullptr;
    }
    shape->bound = bound;
    vfs_close(f);
    return shape;
}

const CollisionShape *shape_load_cached(const char *name)
{
    if (!name || !vfs_name_is_safe(name))
        return nullptr;
    if (!s_cache_created) {
        array_create(&s_cache, (int)sizeof(CollisionShape *));
        s_cache_created = 1;
    }
    for (int i = 0; i < s_cache.count; i++) {
        CollisionShape *cached = ((CollisionShape **)s_cache.items)[i];
        if (strcmp(cached->name, name) == 0)
            return cached;
    }
    CollisionShape *shape = read_shape(name);
    if (!shape)
        return nullptr;
    // A cache that cannot grow still hands the shape out; it is read again
    // on the next request.
    array_append(&s_cache, &shape);
    return shape;
}

CollisionShape *shape_load_copy(const char *name)
{
    const CollisionShape *cached = shape_load_cached(name);
    if (!cached)
        return nullptr;
    CollisionShape *copy = (CollisionShape *)mem_alloc_or_die((size_t)cached->block_bytes);
    memcpy(copy, cached, (size_t)cached->block_bytes);
    fix_block_pointers(copy);
    copy->source = cached;
    return copy;
}

void shape_free_copy(CollisionShape *copy)
{
    free(copy);
}

const char *shape_get_name(const CollisionShape *shape)
{
    return shape->name;
}

float shape_get_bound_radius(const CollisionShape *shape)
{
    return shape->bound;
}

void shape_reset_cache_for_test()
{
    for (int i = 0; i < s_cache.count; i++)
        free(((CollisionShape **)s_cache.items)[i]);
    array_release(&s_cache);
    s_cache_created = 0;
}
