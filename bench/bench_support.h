// What the benchmarks share: where the generated game data is.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

// $VANTARO_GAME_DIR when set, else the game folder of the build this
// benchmark belongs to (build/game beside build/bench).
inline std::filesystem::path bench_game_dir()
{
    if (const char *env = std::getenv("VANTARO_GAME_DIR"))
        return env;
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "game";
}
