// Robot races on the generated tracks from the shipped racing lines.
#include "ai_race_fixture.h"

const char *RobotRace::s_track = "rabbithill";

TEST_F(RobotRace, Explore)
{
    const char *track = getenv("AI_TRACK") ? getenv("AI_TRACK") : "testtrack";
    const int laps = getenv("AI_LAPS") ? atoi(getenv("AI_LAPS")) : 1;
    const int skill = getenv("AI_SKILL") ? atoi(getenv("AI_SKILL")) : 2;
    RaceRun run = run_race(track, kMixedRobots, 8, laps, skill, 128 * 600, true);
    printf("finished %d ticks %d rec %d\n", run.all_finished, run.ticks, run.max_recovery_ticks);
    for (int t : run.lap_ticks)
        printf("lap %d\n", t);
}
