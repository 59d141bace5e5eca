// Robot races on the generated tracks from the shipped racing lines.
#include "ai_race_fixture.h"

const char *RobotRace::s_track = "rabbithill";

TEST_F(RobotRace, Explore)
{
    const char *track = getenv("AI_TRACK") ? getenv("AI_TRACK") : "testtrack";
    RaceRun run = run_race(track, kMixedRobots, 8, 1, 2, 128 * 200, true);
    printf("finished %d ticks %d rec %d\n", run.all_finished, run.ticks, run.max_recovery_ticks);
    for (int t : run.lap_ticks)
        printf("lap %d\n", t);
}
