// Racing lines files: the first byte picks the robots' skill (and with it
// "lines_novice", "lines_amateur" or "lines_expert"), the rest is that file
// of the test track, read at the start of a short race of two robots that
// prune and plan on it and ride a few ticks; the race's end writes the table
// back as learning does.
#include "fuzz_support.h"
#include "race/lines.h"
#include "race/race.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_game_setup();
    fuzz_race_hooks();
    const int skill = data[0] % LINES_SKILLS;
    fuzz_home_write(std::string("testtrack/") + lines_file_name(skill), data + 1, size - 1);
    g_opt_learn = 1;
    fuzz_robot_race(2, skill, 8);
    race_shutdown();
    g_opt_learn = 0;
    return 0;
}
