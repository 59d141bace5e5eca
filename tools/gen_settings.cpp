// The default settings of a fresh install: the game folder's "config", read
// only while the player has no settings file of their own in the home
// folder (which the game writes at its first shutdown), so that New Race,
// Start at once puts the player on the grid against a field of robots.
// Only the keys that differ from the built-in defaults are written.
#include "datagen.h"

#include <cstdio>
#include <string>

namespace {

// Gate 1 is the player's; behind it robots on every kind of bike.
constexpr const char *kRobotKinds[] = {"Robot (2 stroke)", "Robot (4 stroke)", "Robot"};
constexpr int kRobots = 9;
constexpr int kLaps = 3;

}  // namespace

bool datagen_generate()
{
    std::string text;
    char line[64];
    std::snprintf(line, sizeof line, "laps=%f\n", (double)kLaps);
    text += line;
    text += "slot00=Human\n";
    for (int i = 0; i < kRobots; i++) {
        std::snprintf(line, sizeof line, "slot%02d=%s\n", i + 1, kRobotKinds[i % 3]);
        text += line;
    }
    return datagen_add_game_file("config", text);
}
