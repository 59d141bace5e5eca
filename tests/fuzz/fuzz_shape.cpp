// Collision shape files.
#include "fuzz_support.h"
#include "sim/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("fuzz.shp", data, size);
    // A file that is refused gives null and ends the run; a loaded shape is freed within it.
    if (CollisionShape *shape = shape_load_copy("@fuzz.shp")) {
        shape_get_bound_radius(shape);
        shape_free_copy(shape);
    }
    return 0;
}
