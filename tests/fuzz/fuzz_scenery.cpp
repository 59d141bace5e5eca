// Scenery and lighting files: the first byte picks billboards, statues,
// flaggers or lighting, the rest is the file.
#include "fuzz_support.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const names[] = {"billboards", "statues", "flaggers", "lighting"};
    int which = data[0] % 4;
    std::string name = std::string("fz/") + names[which];
    fuzz_write(name, data + 1, size - 1);
    std::string at = "@" + name;
    track_scenery_create();
    switch (which) {
    case 0:
        track_read_billboards(at.c_str());
        break;
    case 1:
        track_read_statues(at.c_str());
        break;
    case 2:
        track_read_flaggers(at.c_str());
        break;
    default:
        track_read_lighting(at.c_str());
        break;
    }
    track_scenery_free();
    return 0;
}
