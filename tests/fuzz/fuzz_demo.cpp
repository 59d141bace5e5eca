// Demo files: the header, track and rider lines and the frames after them,
// as the playback opens and reads a ".ktdemo"; then the race that plays it on
// the generated test track for a few ticks, a skip and a rewind (a demo of
// another track is only read: loading a large track per input would make the
// harness slow). The first byte picks file seeks or accurate skips.
#include "files/vfs.h"
#include "fuzz_support.h"
#include "race/demo.h"
#include "race/race.h"
#include "util/util.h"

#include <cstring>

// Reads the demo as the playback does; 1 when it names the test track.
static int read_frames()
{
    if (!demo_playback_open())
        return 0;
    const int test_track = g_demo_track && strcmp(g_demo_track, "testtrack") == 0;
    uint8_t frame[4096];
    const int bytes = demo_frame_size(g_demo_version) * g_demo_rider_count;
    for (int i = 0; i < 64 && bytes > 0 && bytes <= (int)sizeof frame; i++)
        if (demo_read(frame, bytes) < bytes)
            break;
    demo_playback_close();
    return test_track;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_game_setup();
    fuzz_race_hooks();
    fuzz_home_write("demos/fuzz.ktdemo", data + 1, size - 1);
    g_demo_file_arg = str_pool_intern("@demos/fuzz.ktdemo");
    g_demo_accurate_skip = data[0] & 1;
    if (!read_frames())
        return 0;
    int32_t kinds[RACE_MAX_SLOTS] = {};
    g_race_tick = 0;
    // A demo of many riders costs a bike each: a few ticks only.
    if (race_start(kinds, 1, 0, 0, 2, 0)) {
        for (int t = 0; t < 4; t++)
            race_tick();
        demo_seek(0.25);
        race_tick();
        demo_seek(-0.125);
        race_tick();
    }
    race_shutdown();
    return 0;
}
