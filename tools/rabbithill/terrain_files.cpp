// The ground files of the folder: the inline height field, its sun-lit
// shading, the texture list, the tile map and the map overview.
#include "rabbithill/circuit.h"

#include "datagen.h"
#include "lib/noise.h"
#include "lib/picture.h"
#include "lib/text.h"

#include "gfx/image.h"
#include "track/terrain.h"

#include <cmath>

namespace {

// Heights go through the same quantise call as in lit_shading, so the shading is lit from the
// steps stored here. The height field only points into the samples vector, which must therefore
// outlive the write.
bool write_heights(const Field &field)
{
    std::vector<uint16_t> samples;
    samples.reserve(field.heights.size());
    for (double h : field.heights)
        samples.push_back(quantise(h));
    const TerrainHeightField hf{LEVELS, (float)SPACING, (float)MIN_HEIGHT, (float)MAX_HEIGHT, samples.data()};
    return datagen_write_game_file(folder_file("terrain.hf").c_str(),
                                   [&](VfsFile *f) { return terrain_write_inline(f, &hf) == 1; });
}

// The order matches the lines of texturelist, and tilemap stores these values as raw bytes, so
// reorder both together.
enum Tile { TILE_GRASS, TILE_GRASS2, TILE_DIRT, TILE_PACKED, TILE_COUNT };

std::string texturelist()
{
    return format("0.800000 8.000000 20.000000 %s/grass.z6\n", FOLDER) +
           format("0.800000 8.000000 20.000000 %s/grass2.z6\n", FOLDER) +
           format("1.000000 5.000000 15.000000 %s/dirt.z6\n", FOLDER) +
           format("1.050000 4.500000 14.000000 %s/packed.z6\n", FOLDER);
}

// Returns one byte per tile, row by row in z. TILE_GRASS is a zero byte, so the result must be
// handled by its length, not as a C string.
std::string tilemap(const Field &field, const Features &f, double lap_length)
{
    std::string out;
    out.reserve((size_t)TILES * TILES);
    for (int tz = 0; tz < TILES; tz++)
        for (int tx = 0; tx < TILES; tx++) {
            // The tile's centre is sample (2tx + 1, 2tz + 1).
            const Nearest &n = field.nearest[(size_t)(2 * tz + 1) * SAMPLES + (2 * tx + 1)];
            int tile;
            // A negative path means no path, hence grass. With a half width of 12, dirt reaches a
            // distance of 13.5.
            if (n.path >= 0 && n.distance <= n.half_width + 1.5) {
                // Only path 0 is tested, since mound_height needs a distance along the lap; fabs
                // treats left and right bends alike.
                bool worked = n.path == 0 && (mound_height(f, n.s, lap_length) > 0.4 ||
                                              fabs(n.curvature) * BERM_PER_CURVATURE > 1.5);
                tile = worked ? TILE_PACKED : TILE_DIRT;
            } else {
                // Integer division gives each 6 by 6 block one coarse value (tx 12 to 17 all give
                // 2), and the weaker per-tile grain frays the block edges.
                int g = noise_grain(tx / 6, tz / 6, 21, 8) + noise_grain(tx, tz, 22, 8) / 4;
                tile = g > 3 ? TILE_GRASS2 : TILE_GRASS;
            }
            out.push_back((char)tile);
        }
    return out;
}

// A 16-bit grey overview for the race HUD: dirt light, grass dark.
bool write_map(const Field &field)
{
    const int size = 128;
    std::vector<uint16_t> px((size_t)size * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Pixel 127 reads sample 510, so SAMPLES must be at least 511.
            const Nearest &n = field.nearest[(size_t)(y * 4 + 2) * SAMPLES + (x * 4 + 2)];
            bool dirt = n.path >= 0 && n.distance <= n.half_width + 1.0;
            // Both bytes of each grey are equal, so byte order cannot change it.
            px[(size_t)y * size + x] = dirt ? 0xE8E8 : 0x2C2C;
        }
    return datagen_write_game_file(folder_file("map.png").c_str(),
                                   [&](VfsFile *f) { return img_write_png_gray16_to(f, px.data(), size, size) == 1; });
}

}  // namespace

bool write_terrain_files(const Field &field, const Features &features, double lap_length)
{
    // The first failure stops the chain, leaving later files unwritten.
    return write_heights(field) && picture_to_game_file(folder_file("shadingx2.ppm").c_str(), lit_shading(field)) &&
           datagen_add_game_file(folder_file("texturelist"), texturelist()) &&
           datagen_add_game_file(folder_file("tilemap"), tilemap(field, features, lap_length)) && write_map(field);
}
