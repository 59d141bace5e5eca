// Collision shapes: sets of spheres read from ".shp" text files. Each file is
// read once into a name-keyed cache; users (a bike part, a statue) take a
// private copy into which the collision code writes the spheres' world
// positions every step, while the body-space centres stay in the cached shape
// that the copy points back to. Main thread only.
//
// ".shp" format (numbers separated by any white space): the sphere count N,
// then per sphere x y z (centre in the body frame, ft), radius (ft), friction,
// spring (lbf/ft) and damping (lbf*s/ft).
#pragma once

#include <cstdint>

// Largest sphere count a ".shp" file may give; bigger counts are refused
// before anything is allocated.
constexpr int SHAPE_MAX_SPHERES = 4096;

struct ShapeSphere {
    float x, y, z;      // centre, body frame (cached) or world (private copy), ft
    float radius;       // ft, >= 0
    float friction;     // coefficient against the ground and other shapes
    float spring;       // lbf/ft, >= 0, between two shapes only
    float damping;      // lbf*s/ft, >= 0
};

// One block holds the record, its spheres and its name.
struct CollisionShape {
    const char *name;               // the name it was requested by, exactly
    int32_t count;                  // spheres
    ShapeSphere *spheres;           // count entries, inside the same block
    const CollisionShape *source;   // NULL in a cached shape; in a copy the cached original
    float bound;                    // max |centre| + radius over the spheres, 0 without
    int32_t block_bytes;            // size of the whole block (record, spheres, name)
};

// The cached shape of file `name` (an "@" name or a path), read on the first
// request. NULL when the name fails the file-name check, the file cannot be
// opened, or its content is incomplete or out of range (count above
// SHAPE_MAX_SPHERES or negative, a negative radius, a negative spring or damping,
// a non-finite number; these give a console warning). Nothing is cached on
// failure, so a later request reads the file again. Cached shapes live until
// the program ends; never free one.
const CollisionShape *shape_load_cached(const char *name);

// A new private copy of the cached shape of `name` (the same block layout,
// its own spheres and name, source = the cached shape), or NULL when the
// shape cannot be loaded. One block from mem_alloc_or_die owned by the
// caller: release it with shape_free_copy or free().
CollisionShape *shape_load_copy(const char *name);

// Releases a private copy from shape_load_copy; NULL does nothing.
void shape_free_copy(CollisionShape *copy);

// The name the shape was loaded by.
const char *shape_get_name(const CollisionShape *shape);

// The bounding radius (ft) round the body origin: 0 for a shape without spheres.
float shape_get_bound_radius(const CollisionShape *shape);

// Test hook: forgets every cached shape (their blocks are freed; copies stay
// valid as blocks but their source pointers dangle). Never called by the game.
void shape_reset_cache_for_test();
