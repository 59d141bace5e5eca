// Collision shapes: rigid parts approximated by sets of spheres, read from
// ".shp" text files and cached by name. Each user holds a private copy whose
// sphere centres the collision code overwrites with world positions; the
// body-space centres stay in the cached shape (the copy's source).
// Main thread only.
#pragma once

#include <cstdint>

// One sphere: centre in the body's own frame, ft; radius, ft; friction
// coefficient; spring lbf/ft and damping lbf*s/ft against other shapes.
struct ShapeSphere {
    float x, y, z;
    float radius;
    float friction;
    float spring;
    float damping;
};

// A shape and its spheres and name, held in one block.
struct CollisionShape {
    const char *name;              // the file name exactly as requested
    int32_t count;                 // number of spheres
    ShapeSphere *spheres;          // body space (cached) or world (copy)
    const CollisionShape *source;  // NULL when cached; the cached shape in a copy
    float bound;                   // largest |centre| + radius, 0 without spheres
};

// Most spheres a shape file may declare.
constexpr int32_t SHAPE_MAX_SPHERES = 4096;

// The cached shape of `name`, read on first request: "%d" sphere count, then
// per sphere x, y, z and radius, friction, spring, damping. NULL (nothing
// cached, so a later request tries again) when the file cannot be opened, a
// value is missing or not finite, or the count is negative or above
// SHAPE_MAX_SPHERES. Cached shapes live until the program ends.
const CollisionShape *shape_load_cached(const char *name);

// A new private copy of the cached shape of `name` (one block from
// mem_alloc_or_die, released with free()), or NULL when it cannot be loaded.
CollisionShape *shape_load_copy(const char *name);

// The shape's name, as requested when it was loaded.
const char *shape_get_name(const CollisionShape *shape);

// The bounding radius about the body origin, ft.
float shape_get_bound_radius(const CollisionShape *shape);
