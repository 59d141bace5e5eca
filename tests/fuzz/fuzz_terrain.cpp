// The terrain files of a track folder (a bundle: terrain.hf, shading,
// tile list, tile map, shadows, decals, tile images), loaded the Software
// way, then queried.
#include "fuzz_support.h"
#include "track/terrain.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_unpack(data, size, "fz") == 0)
        return 0;
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    terrain_free(t);
    if (terrain_load(t, "@fz", TERRAIN_METHOD_SOFTWARE)) {
        for (float x : {-1.0e6f, -3.0f, 0.0f, 17.5f, 1.0e6f})
            for (float z : {-2.0f, 9.25f, 3.0e5f}) {
                float normal[3];
                terrain_height_at(t, x, z);
                terrain_normal_at(t, x, z, normal);
                terrain_average_height(t, x, z, 3.0f);
            }
    }
    terrain_free(t);
    free(t);
    return 0;
}
