// A whole track folder (a bundle): terrain, timing gates, scenery and
// lighting through the track load, then the unload.
#include "fuzz_support.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_unpack(data, size, "fz") == 0)
        return 0;
    g_track_dir = "fz";
    track_load();
    track_unload();
    return 0;
}
