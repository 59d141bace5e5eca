// Demo files: the header, track and rider lines, and the frames read after
// them, as the playback opens and reads a ".ktdemo".
#include "files/vfs.h"
#include "fuzz_support.h"
#include "race/demo.h"
#include "util/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    fuzz_write("demos/fuzz.ktdemo", data, size);
    g_demo_file_arg = str_pool_intern("@demos/fuzz.ktdemo");
    if (demo_playback_open()) {
        uint8_t frame[4096];
        const int bytes = demo_frame_size(g_demo_version) * g_demo_rider_count;
        for (int i = 0; i < 64 && bytes > 0 && bytes <= (int)sizeof frame; i++)
            if (demo_read(frame, bytes) < bytes)
                break;
        demo_playback_close();
    }
    return 0;
}
