// How much a session of robot races digs the start of a track: races of
// robots back to back on one loaded track (a restart keeps the dug ground),
// with the auto pilot, roost and the ground brush wired as the game wires
// them, and after each race the largest height change and the area changed
// by more than a foot over the start gates, the start straight and the
// first corner.
//
//   track_wear [races] [robots] [laps] [roost rate] [erosion] [track]
//   defaults:   5       40       3      1000         1         rabbithill
#include "bench_support.h"
#include "../tests/track_wear.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "gfx/ground.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/roost.h"
#include "track/discover.h"
#include "track/terrain.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace {

const char *s_track = "rabbithill";

}  // namespace

int main(int argc, char **argv)
{
    const int races = argc > 1 ? atoi(argv[1]) : 5;
    const int robots = std::clamp(argc > 2 ? atoi(argv[2]) : 40, 1, 40);
    const int laps = argc > 3 ? atoi(argv[3]) : 3;
    g_roost_frequency = argc > 4 ? atoi(argv[4]) : 1000;
    g_erode = argc > 5 ? (float)atof(argv[5]) : 1.0f;
    if (argc > 6)
        s_track = argv[6];

    std::error_code ec;
    const fs::path home = fs::temp_directory_path() / ("vantaro-track-wear-" + std::to_string(::getpid()));
    fs::create_directories(home, ec);
    setenv("KT_HOME", bench_game_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    vfs_reset_for_test();
    physics_world_create();
    collide_objects_create();
    if (discover_tracks(0) <= 0 || !track_is_discovered(s_track)) {
        fprintf(stderr, "track '%s' not found\n", s_track);
        return 1;
    }
    g_race_hooks.chosen_track = [] { return s_track; };
    ground_set_tick_source(&g_race_tick);
    roost_set_deform_hook(ground_deform_brush);
    g_race_pieces.demos = g_race_pieces.roost = 1;
    ai_install_race_hooks();

    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int i = 0; i < robots; i++)
        kinds[i] = RACE_KIND_ROBOT;
    std::vector<std::array<float, 2>> area;
    std::vector<float> before;
    printf("track %s, %d robots, %d laps, roost %d, erosion %.3f\n", s_track, robots, laps, g_roost_frequency,
           (double)g_erode);
    for (int r = 0; r < races; r++) {
        if (race_start(kinds, 0, 0, 0, laps, 0) == 0) {
            fprintf(stderr, "race_start failed\n");
            return 1;
        }
        if (area.empty()) {
            area = track_wear_start_area();
            before = track_wear_heights(area);
        }
        const int budget = 128 * 60 * 12;
        int t = 0;
        for (; t < budget; t++) {
            race_tick();
            bool done = true;
            for (int i = 0; i < robots; i++)
                if (g_race_bikes[i] && !g_race_bikes[i]->finished)
                    done = false;
            if (done)
                break;
        }
        int over_foot = 0;
        const float worst = track_wear_largest_change(before, track_wear_heights(area), 1.0f, &over_foot);
        printf("race %d: %.1f s, largest change %.3f ft, %d of %zu sq ft changed by more than 1 ft\n", r + 1,
               t / 128.0, (double)worst, over_foot, area.size());
        fflush(stdout);
    }
    race_shutdown();
    track_unload();
    fs::remove_all(home, ec);
    return 0;
}
