// The timing gates file of a track.
#include "fuzz_support.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("fz/timing_gates", data, size);
    track_read_timing_gates("@fz/timing_gates");
    track_free_timing();
    return 0;
}
