// Collision shape files. The cache is emptied after each input, so that every
// input is parsed (a cached name would be served without reading it).
#include "fuzz_support.h"
#include "track/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("fuzz.shp", data, size);
    if (CollisionShape *shape = shape_load_copy("@fuzz.shp")) {
        shape_get_bound_radius(shape);
        shape_free_copy(shape);
    }
    shape_reset_cache_for_test();
    return 0;
}
