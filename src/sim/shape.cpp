// The shape cache and the ".shp" reader.
#include "sim/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/vfs.h"
#include "util/util.h"

// Per program: the cached shapes (CollisionShape pointers), by exact name.
static GrowArray s_shape_cache;
// Set once array_create has succeeded. While it is false, requests try the creation again and the
// shapes they load are not cached.
static bool s_shape_cache_created = false;

// Size of one block: the record, then its spheres, then the name with its terminator. Reader and
// copier both size through here, so their layouts agree. With seven floats to a sphere, 4096
// spheres take 114688 bytes, far from overflow.
static size_t shape_block_bytes(int32_t count, const char *name)
{
    return sizeof(CollisionShape) + static_cast<size_t>(count) * sizeof(ShapeSphere) +
           std::strlen(name) + 1;
}

// Points the record's sphere array and name at their places in its block.
static void shape_fix_pointers(CollisionShape *shape)
{
    // The name starts right after the last sphere, so count must be set before this runs.
    shape->spheres = reinterpret_cast<ShapeSphere *>(shape + 1);
    shape->name = reinterpret_cast<const char *>(shape->spheres + shape->count);
}

// The %f conversion accepts the words nan and inf, so a successful match alone does not prove a
// usable number.
static bool read_float(VfsFile *f, float *value)
{
    return vfs_scanf(f, "%f", value) == 1 && std::isfinite(*value);
}

static CollisionShape *shape_read(VfsFile *f, const char *name)
{
    int32_t count = 0;
    // The range is checked before count sizes the allocation. Zero passes and gives a shape with
    // no spheres and bound 0.
    if (vfs_scanf(f, "%d", &count) != 1 || count < 0 || count > SHAPE_MAX_SPHERES)
        return nullptr;
    auto *shape = static_cast<CollisionShape *>(mem_alloc_or_die(shape_block_bytes(count, name)));
    shape->count = count;
    shape->source = nullptr;
    shape_fix_pointers(shape);
    std::memcpy(const_cast<char *>(shape->name), name, std::strlen(name) + 1);
    float bound = 0;
    for (int32_t i = 0; i < count; i++) {
        ShapeSphere &s = shape->spheres[i];
        float rest[4];
        bool ok = read_float(f, &s.x) && read_float(f, &s.y) &&
                  read_float(f, &s.z) &&
                  vfs_scanf(f, "%f %f %f %f", &rest[0], &rest[1], &rest[2], &rest[3]) == 4;
        for (int k = 0; ok && k < 4; k++)
            ok = std::isfinite(rest[k]);
        // Spheres and name share the record's block, so one free releases everything read so far.
        if (!ok) {
            std::free(shape);
            return nullptr;
        }
        s.radius = rest[0];
        s.friction = rest[1];
        s.spring = rest[2];
        s.damping = rest[3];
        // A centre at (3, 4, 0) with radius 1 reaches 5 + 1 = 6 from the body origin.
        const float reach = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius;
        if (reach > bound)
            bound = reach;
    }
    shape->bound = bound;
    return shape;
}

const CollisionShape *shape_load_cached(const char *name)
{
    if (!name)
        return nullptr;
    if (!s_shape_cache_created)
        s_shape_cache_created = array_create(&s_shape_cache, sizeof(void *)) != 0;
    // A linear search on the exact spelling: two spellings of one path become two entries.
    for (int i = 0; i < s_shape_cache.count; i++) {
        auto *cached = *static_cast<CollisionShape **>(array_get(&s_shape_cache, i));
        if (std::strcmp(cached->name, name) == 0)
            return cached;
    }
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return nullptr;
    CollisionShape *shape = shape_read(f, name);
    vfs_close(f);
    if (shape && s_shape_cache_created)
        array_append(&s_shape_cache, &shape);  // an uncached shape is still usable
    return shape;
}

CollisionShape *shape_load_copy(const char *name)
{
    const CollisionShape *cached = shape_load_cached(name);
    if (!cached)
        return nullptr;
    const size_t bytes = shape_block_bytes(cached->count, cached->name);
    auto *copy = static_cast<CollisionShape *>(mem_alloc_or_die(bytes));
    // The raw copy still points at the cached block's spheres and name. Without the fix-up, world
    // positions written through the copy would overwrite the cached body-space centres.
    std::memcpy(copy, cached, bytes);
    shape_fix_pointers(copy);
    copy->source = cached;
    return copy;
}

const char *shape_get_name(const CollisionShape *shape)
{
    return shape->name;
}

float shape_get_bound_radius(const CollisionShape *shape)
{
    return shape->bound;
}
