// Small track folders written by the track tests into the home folder.
#pragma once

#include "test_support.h"

#include <cstdint>
#include <map>
#include <string>

namespace trackfix {

// The home folder's path of the "@" name `name` ("@" left out).
inline std::string home_path(const std::string &name)
{
    return test_temp_root() + "/data/Vantaro/" + name;
}

// Writes the home-folder file `name` (no "@"): true on success.
inline bool put(const std::string &name, const std::string &data)
{
    return test_write_file(home_path(name), data);
}

// The files of a 6-level track (129 x 129 samples, spacing 2 ft, 256 ft wide)
// whose ground rises along x from 0 to 10 ft; heights inline.
inline std::map<std::string, std::string> small_track_files()
{
    std::map<std::string, std::string> files;
    const int u = 129;
    std::string hf = "6 2.000000 0.000000 10.000000\n:";
    for (int z = 0; z < u; z++)
        for (int x = 0; x < u; x++) {
            uint32_t v = (uint32_t)x * 65535u / (uint32_t)(u - 1);
            hf.push_back((char)(v & 255));
            hf.push_back((char)(v >> 8));
        }
    files["terrain.hf"] = hf;
    files["shading.ppm"] = "P6\n129 129\n255\n" + std::string((size_t)u * u * 3, (char)128);
    files["texturelist"] = "dirt.ppm\ngrass.ppm\n";
    files["tilemap"] = std::string(64 * 64, '\0');
    return files;
}

// Writes `files` into the home-folder track folder `dir`.
inline bool put_track(const std::string &dir, const std::map<std::string, std::string> &files)
{
    bool ok = true;
    for (const auto &f : files)
        ok = put(dir + "/" + f.first, f.second) && ok;
    return ok;
}

}  // namespace trackfix
