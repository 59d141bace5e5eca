// The auto pilot's part in the race's start-up.
#include "race/ai.h"
#include "race/race.h"

void ai_install_race_hooks()
{
    g_race_pieces.auto_pilot = 1;
    g_race_hooks.ai_drive = ai_drive;
}
