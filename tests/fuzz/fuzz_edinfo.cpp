// The editor's files: a bundle of "edinfo", "billboards", "statues" and
// "timing_gates" for the test track (in the home folder, in front of the
// shipped files), read into the loaded track and the editor set up on it;
// then "edinfo", "track.pov" and the object files written as the editor's
// save does (the terrain files are left out: writing them costs most of an
// input and they have harnesses of their own).
#include "editor/editor.h"
#include "fuzz_support.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string home = fuzz_game_setup();
    static bool loaded = false;
    if (!loaded) {
        g_track_dir = "testtrack";
        if (!track_load()) {
            fprintf(stderr, "the test track does not load\n");
            exit(1);
        }
        loaded = true;
    }
    g_editor_settings.window_width = 1024;
    g_editor_settings.window_height = 768;
    fuzz_unpack_at(data, size, home + "testtrack");
    track_scenery_free();
    track_scenery_create();
    track_read_billboards("@testtrack/billboards");
    track_read_statues("@testtrack/statues");
    track_free_timing();
    track_read_timing_gates("@testtrack/timing_gates");
    editor_init(nullptr, g_terrain);
    editor_write_edinfo();
    editor_export_pov();
    track_write_billboards();
    track_write_statues();
    track_write_timing_gates();
    editor_free();
    return 0;
}
