// The test track: a small (n = 7) track folder "testtrack" with inline
// heights, shading, a tile table with its tile images, a tile map, shadows and
// decals, its timing gates, a description and lighting. Everything is computed with integer
// arithmetic, so every run writes the same bytes.
#include "datagen.h"
#include "lib/picture.h"

#include "track/terrain.h"
#include "track/track.h"

#include <string>
#include <vector>

namespace {

constexpr int LEVELS = 7;
// Two sample steps per tile plus the closing edge: 128 * 2 + 1. With samples 2.0 apart the track
// is 512 units wide and a tile covers 4.
constexpr int SAMPLES = (2 << LEVELS) + 1;  // 257
constexpr int TILES = 1 << LEVELS;          // 128 per side

const char *const FOLDER = "testtrack/";

// Converting one operand to std::string makes the + a string concatenation, as FOLDER is a plain
// pointer.
bool write_text(const char *name, const std::string &text)
{
    return datagen_add_game_file(FOLDER + std::string(name), text);
}

bool write_with(const char *name, const std::function<bool(VfsFile *)> &write)
{
    return datagen_write_game_file((FOLDER + std::string(name)).c_str(), write);
}

bool write_picture(const char *name, const Picture &pic)
{
    return picture_to_game_file((FOLDER + std::string(name)).c_str(), pic);
}

// A square tile image with a base colour and a small grain.
Picture tile_picture(int size, int r, int g, int b, int grain)
{
    Picture pic(size, size, 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // n runs from -8 to 8, so n * grain / 8 shifts a channel by at most grain either way.
            // Base colours need that much room within 0 to 255: dirt's blue of 60 with grain 24
            // stays within 36 to 84.
            int n = ((x * 37 + y * 91 + x * y * 13) % 17) - 8;
            pic.set(x, y, r + n * grain / 8, g + n * grain / 8, b + n * grain / 8);
        }
    return pic;
}

// A plane rising with x and z, plus a round hill of radius 60 samples centred on sample (128,
// 100). At the centre the hill adds 3600 * 8 = 28800, giving 8000 + 10240 + 5000 + 28800 = 52040.
// The clamp keeps the result within 16 bits, because the caller casts it to uint16_t.
int height_sample(int x, int z)
{
    int dx = x - 128, dz = z - 100;
    int d2 = dx * dx + dz * dz;
    int bump = d2 < 3600 ? (3600 - d2) * 8 : 0;
    int v = 8000 + 80 * x + 50 * z + bump;
    return v < 0 ? 0 : (v > 65535 ? 65535 : v);
}

// Heights of the samples nearest to world (x, z), as the game reads them.
double height_at(double x, double z)
{
    // Adding 0.5 before the truncating cast rounds to the nearest sample, which works for
    // coordinates from zero up. World (192, 110) becomes sample (96, 55), whose value 22838 gives
    // a height of about 8.94.
    int v = height_sample((int)(x / 2.0 + 0.5), (int)(z / 2.0 + 0.5));
    // The offset -5, the span of 40 and the spacing of 2.0 above repeat the numbers in the
    // TerrainHeightField of datagen_generate(). Change them together, or the checkpoints leave the
    // ground.
    return -5.0 + v * 40.0 / 65535.0;
}

// Gates and checkpoints on the four dirt squares.
bool write_timing()
{
    // The first checkpoint is centred on the gate row, so that the whole
    // row rides straight through it.
    const double cp[4][4] = {
        {178, 110, 0, 1}, {64, 192, 0, 1}, {320, 448, 1, 0}, {448, 320, 0, -1}};
    Checkpoint checkpoints[4];
    for (int i = 0; i < 4; i++) {
        Checkpoint &c = checkpoints[i];
        c.x = (float)cp[i][0];
        c.z = (float)cp[i][1];
        c.y = (float)height_at(cp[i][0], cp[i][1]);
        c.dx = (float)cp[i][2];
        c.dy = 0.0f;
        c.dz = (float)cp[i][3];
        c.radius = 40.0f;
        c.rider_down = 0;
    }
    static const int lap[] = {0, 1, 2, 3};
    float gate_pos[8][3], gate_angle[8];
    for (int i = 0; i < 8; i++) {
        gate_pos[i][0] = (float)(164 + 4 * i);
        gate_pos[i][1] = 0.0f;
        gate_pos[i][2] = 80.0f;
        gate_angle[i] = 3.14159f;  // riders face +z (just below pi, so never wrapped)
    }
    TrackTiming timing{gate_pos, gate_angle, 8, checkpoints, 4, lap, 4, lap, 4};
    return write_with("timing_gates", [&](VfsFile *f) { return track_write_timing_to(f, timing) == 1; });
}

}  // namespace

bool datagen_generate()
{
    // Rows follow z and x runs fastest. The field below takes a raw pointer into this vector, so
    // the vector must stay alive and unresized until terrain.hf has been written.
    std::vector<uint16_t> heights;
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++)
            heights.push_back((uint16_t)height_sample(x, z));
    const TerrainHeightField field{LEVELS, 2.0f, -5.0f, 35.0f, heights.data()};

    Picture shading(SAMPLES, SAMPLES, 3);
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++)
            shading.set(x, z, 112 + (x * 7 + z * 3) % 32, 128, 120 + x % 16);

    // One channel: a disc of value 90 with a radius of 20 samples around (60, 180), and 255
    // elsewhere.
    Picture shadows(SAMPLES, SAMPLES, 1);
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++) {
            int dx = x - 60, dz = z - 180;
            *shadows.at(x, z) = dx * dx + dz * dz < 400 ? 90 : 255;
        }

    // One raw byte per tile, in squares of 32 by 32 tiles. The values 0 to 3 select the tile
    // table's entries in order. Zero bytes are part of the data, so this string has to be written
    // by its size and not as a C string.
    std::string tilemap;
    for (int z = 0; z < TILES; z++)
        for (int x = 0; x < TILES; x++)
            tilemap.push_back((char)((x / 32 + z / 32) % 4));

    // Each "addtile" ends an entry, and the order grass, dirt, grass-dirt, mud gives the numbers 0
    // to 3 used by the tile map. Moving an entry changes the ground under the whole track,
    // including the checkpoints.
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

    Picture arrow(8, 8, 4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // The shaft is columns 3 and 4 in every row. The rows above y = 3 widen it: 8 pixels
            // at y = 0, 6 at y = 1 and 4 at y = 2. Other pixels get alpha 0.
            bool on = x >= 3 && x <= 4 ? true : (y < 4 && x >= 3 - (3 - y) && x <= 4 + (3 - y));
            arrow.set(x, y, 250, 250, 240, on ? 255 : 0);
        }

    static const char decals[] =
        "[100.500000 200.250000] 0.500000 16.000000 2.000000 @testtrack/arrow.z7\n"
        "[300.000000 50.000000] 0.000000 8.000000 1.000000 @testtrack/missing.z7\n";

    // The chain stops at the first failed write. The main program then exits before copying
    // anything, so a partly written track stays in the staging folder.
    return write_with("terrain.hf", [&](VfsFile *f) { return terrain_write_inline(f, &field) == 1; }) &&
           write_picture("shadingx2.ppm", shading) && write_picture("shadows.pgm", shadows) &&
           write_text("tilemap", tilemap) && write_text("tileinfo", tileinfo) &&
           write_picture("grass.z6", tile_picture(16, 60, 140, 50, 16)) &&
           write_picture("dirt.z6", tile_picture(16, 140, 100, 60, 24)) &&
           write_picture("grass-dirt-0110.z6", tile_picture(16, 100, 120, 55, 20)) &&
           write_picture("mud.ppm", tile_picture(8, 90, 70, 50, 4)) && write_picture("arrow.z7", arrow) &&
           write_text("decals", decals) && write_timing() && write_text("desc", "Test Track\n") &&
           // A lighting file without sky lines: the game's default sky box.
           write_text("lighting", "sun_vector [0.300000 0.800000 0.500000]\n"
                                  "sun_color [1.000000 0.970000 0.900000]\n"
                                  "ambient [0.500000 0.500000 0.550000]\n"
                                  "fog [0.800000 0.850000 0.900000] 0.001000\n") &&
           write_text("edinfo", "add_gradient 60.000000 200.000000 200.000000 200.000000\nadd_point 0 0.000000 0.000000\nadd_point 1 70.000000 4.000000\nadd_point 0 140.000000 0.000000\n");
}
