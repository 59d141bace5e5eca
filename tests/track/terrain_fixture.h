// Helpers of the terrain tests: records on the heap, in-memory height fields
// and track folders written into the test process's search folders.
#pragma once

#include "test_support.h"
#include "track/terrain.h"
#include "util/util.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct TerrainDeleter {
    void operator()(Terrain *t) const
    {
        terrain_free(t);
        free(t);
    }
};
using TerrainPtr = std::unique_ptr<Terrain, TerrainDeleter>;

// A zeroed record with no track loaded (the record is too big for the stack).
inline TerrainPtr new_terrain()
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    terrain_free(t);
    return TerrainPtr(t);
}

// Gives `t` an n-level height field of spacing s with heights fn(x, z) per
// sample, as a load would (heights, sizes, spacing).
inline void make_field(Terrain *t, int levels, float spacing, const std::function<float(int, int)> &fn)
{
    terrain_free(t);
    t->levels = levels;
    t->samples = terrain_samples_for_levels(levels);
    t->spacing = spacing;
    t->inverse_spacing = 1.0f / spacing;
    t->world_size = 2.0f * (float)(1 << levels) * spacing;
    t->tile_size = 2.0f * spacing;
    size_t u = (size_t)t->samples;
    t->heights = (float *)malloc(u * u * sizeof(float));
    for (size_t z = 0; z < u; z++)
        for (size_t x = 0; x < u; x++)
            t->heights[z * u + x] = fn((int)x, (int)z);
}

inline std::string home_folder_path()
{
    return test_temp_root() + "/data/Vantaro/";
}

inline std::string install_folder_path()
{
    return test_temp_root() + "/install/";
}

// A fresh track folder name for one test.
inline std::string unique_track(const char *stem)
{
    static int counter;
    return std::string(stem) + std::to_string(++counter);
}

// Writes each (file name, bytes) into the install folder's track folder.
inline void write_track(const std::string &track, const std::map<std::string, std::string> &files)
{
    for (const auto &f : files)
        test_write_file(install_folder_path() + track + "/" + f.first, f.second);
}

// Copies the generated test track ("testtrack" of the game folder) into the
// install folder under `track` (its tile and decal images stay reachable as
// "@testtrack/..."). False when the generator's output is missing.
inline bool install_generated_track(const std::string &track)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path source = fs::path(VANTARO_GAME_DIR) / "testtrack";
    if (!fs::exists(source / "terrain.hf"))
        return false;
    for (const std::string &dest : {std::string("testtrack"), track}) {
        fs::create_directories(install_folder_path() + dest, ec);
        fs::copy(source, install_folder_path() + dest,
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
        if (ec)
            return false;
    }
    return true;
}

inline bool console_contains(const char *text)
{
    for (int i = 0; i < CON_LINES; i++)
        if (strstr(g_console_lines[i], text))
            return true;
    return false;
}

// Bytes of a binary PPM / PGM of a w x h image.
inline std::string ppm_bytes(int w, int h, const std::function<int(int, int, int)> &fn)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int z = 0; z < h; z++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                s.push_back((char)fn(x, z, c));
    return s;
}

inline std::string pgm_bytes(int w, int h, const std::function<int(int, int)> &fn)
{
    std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int z = 0; z < h; z++)
        for (int x = 0; x < w; x++)
            s.push_back((char)fn(x, z));
    return s;
}

// A "terrain.hf" with inline heights v(x, z) for n levels.
inline std::string inline_heights(int levels, const char *header_rest,
                                  const std::function<int(int, int)> &v)
{
    int u = terrain_samples_for_levels(levels);
    std::string s = std::to_string(levels) + " " + header_rest + " :";
    for (int z = 0; z < u; z++)
        for (int x = 0; x < u; x++) {
            int value = v(x, z);
            s.push_back((char)(value & 255));
            s.push_back((char)(value >> 8));
        }
    return s;
}
