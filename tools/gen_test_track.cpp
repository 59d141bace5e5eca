// The test track: a small (n = 7) track folder "testtrack" with inline
// heights, shading, a tile table with its tile images, a tile map, shadows and
// decals. Everything is computed with integer arithmetic, so every run writes
// the same bytes.
#include "datagen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int LEVELS = 7;
constexpr int SAMPLES = (2 << LEVELS) + 1;  // 257
constexpr int TILES = 1 << LEVELS;          // 128 per side

bool write_file(const char *name, const std::string &bytes)
{
    std::string path = std::string("testtrack/") + name;
    VfsFile *f = datagen_open_game_file(path.c_str());
    if (!f)
        return false;
    bool ok = vfs_write(f, bytes.data(), bytes.size()) == bytes.size();
    return datagen_close(f) && ok;
}


// A square tile image with a base colour and a small grain.
std::vector<uint8_t> tile_pixels(int size, int r, int g, int b, int grain)
{
    std::vector<uint8_t> px((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int n = ((x * 37 + y * 91 + x * y * 13) % 17) - 8;
            uint8_t *p = &px[((size_t)y * size + x) * 3];
            p[0] = (uint8_t)(r + n * grain / 8);
            p[1] = (uint8_t)(g + n * grain / 8);
            p[2] = (uint8_t)(b + n * grain / 8);
        }
    return px;
}

int height_sample(int x, int z)
{
    int dx = x - 128, dz = z - 100;
    int d2 = dx * dx + dz * dz;
    int bump = d2 < 3600 ? (3600 - d2) * 8 : 0;
    int v = 8000 + 80 * x + 50 * z + bump;
    return v < 0 ? 0 : (v > 65535 ? 65535 : v);
}

}  // namespace

bool datagen_group_test_track()
{
    // Heights inside "terrain.hf", right after the ':' that follows the header.
    std::string hf = "7 2.000000 -5.000000 35.000000 :";
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++) {
            int v = height_sample(x, z);
            hf.push_back((char)(v & 255));
            hf.push_back((char)(v >> 8));
        }

    std::string shading = "P6\n" + std::to_string(SAMPLES) + " " + std::to_string(SAMPLES) + "\n255\n";
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++) {
            shading.push_back((char)(112 + (x * 7 + z * 3) % 32));
            shading.push_back((char)128);
            shading.push_back((char)(120 + x % 16));
        }

    std::string shadows = "P5\n" + std::to_string(SAMPLES) + " " + std::to_string(SAMPLES) + "\n255\n";
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++) {
            int dx = x - 60, dz = z - 180;
            shadows.push_back((char)(dx * dx + dz * dz < 400 ? 90 : 255));
        }

    std::string tilemap;
    for (int z = 0; z < TILES; z++)
        for (int x = 0; x < TILES; x++)
            tilemap.push_back((char)((x / 32 + z / 32) % 4));

    static const char tileinfo[] =
        "texture @testtrack/grass.z6\n"
        "friction 0.9 30\n"
        "friction 1.2 5\n"
        "roll_resist 4 12 10\n"
        "roost texture=@roost.png count=12 r=120 g=100 b=80 fade_a=-256\n"
        "addtile\n"
        "texture @testtrack/dirt.z6\n"
        "friction 1.1 1\n"
        "roost count=20 dig=2\n"
        "roost splash=1\n"
        "addtile\n"
        "texture @testtrack/grass-dirt-0110.z6\n"
        "addtile\n"
        "texture @testtrack/mud.ppm\n"
        "friction 0.5 10\n"
        "roll_resist 8 20 1\n"
        "addtile\n";

    std::string mud = "P6\n8 8\n255\n";
    for (uint8_t v : tile_pixels(8, 90, 70, 50, 4))
        mud.push_back((char)v);

    std::vector<uint8_t> arrow((size_t)8 * 8 * 4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            uint8_t *p = &arrow[((size_t)y * 8 + x) * 4];
            bool on = x >= 3 && x <= 4 ? true : (y < 4 && x >= 3 - (3 - y) && x <= 4 + (3 - y));
            p[0] = 250;
            p[1] = 250;
            p[2] = 240;
            p[3] = on ? 255 : 0;
        }

    static const char decals[] =
        "[100.500000 200.250000] 0.500000 16.000000 2.000000 @testtrack/arrow.z7\n"
        "[300.000000 50.000000] 0.000000 8.000000 1.000000 @testtrack/missing.z7\n";

    return write_file("terrain.hf", hf) && write_file("shadingx2.ppm", shading) &&
           write_file("shadows.pgm", shadows) && write_file("tilemap", tilemap) &&
           write_file("tileinfo", std::string(tileinfo)) &&
           write_file("grass.z6", datagen_predictive_image(16, 16, 3, tile_pixels(16, 60, 140, 50, 16))) &&
           write_file("dirt.z6", datagen_predictive_image(16, 16, 3, tile_pixels(16, 140, 100, 60, 24))) &&
           write_file("grass-dirt-0110.z6",
                      datagen_predictive_image(16, 16, 3, tile_pixels(16, 100, 120, 55, 20))) &&
           write_file("mud.ppm", mud) && write_file("arrow.z7", datagen_predictive_image(8, 8, 4, arrow)) &&
           write_file("decals", std::string(decals));
}
