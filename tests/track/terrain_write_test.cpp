// The inline "terrain.hf" writer against terrain_load.
#include "track/terrain.h"

#include "files/vfs.h"
#include "terrain_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Writes height fields with terrain_write_inline and checks both outcomes: a good field must come
// back from terrain_load with exact heights, and a field with an unusable header or no samples
// must give result 0 and no bytes. Both tests go through this helper, which returns the bytes of
// the file and stores the writer's result in *result, or -1 when the file could not be opened.
std::string written(const TerrainHeightField &field, int *result)
{
    std::string path = test_make_dir("hf") + "/terrain.hf";
    VfsFile *f = vfs_open(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    *result = f ? terrain_write_inline(f, &field) : -1;
    EXPECT_EQ(vfs_close(f), 1);
    return test_read_file(path);
}

TEST(TerrainWrite, InlineHeightsLoadBackSampleForSample)
{
    const int levels = 6, u = terrain_samples_for_levels(levels);
    std::vector<uint16_t> samples((size_t)u * u);
    // The x, z and x * z terms make a swapped axis or a shifted row show up. The mask wraps into
    // 16 bits: x = z = 128 gives 311808, stored as 49664.
    for (int z = 0; z < u; z++)
        for (int x = 0; x < u; x++)
            samples[(size_t)z * u + x] = (uint16_t)((x * 509 + z * 1031 + x * z * 7) & 0xffff);
    const TerrainHeightField field{levels, 1.5f, -2.0f, 10.0f, samples.data()};
    int result = 0;
    std::string hf = written(field, &result);
    ASSERT_EQ(result, 1);
    // The cut is at the first ':', which ends the text header; the binary samples after it may
    // hold that byte too.
    EXPECT_EQ(hf.substr(0, hf.find(':') + 1), "6 1.500000 -2.000000 10.000000\n:");

    std::string track = unique_track("written");
    write_track(track, {
                           {"terrain.hf", hf},
                           {"shadingx2.ppm", ppm_bytes(u, u, [](int, int, int) { return 128; })},
                           {"texturelist", "grass.png\n"},
                           {"tilemap", std::string(64 * 64, '\0')},
                       });
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), ("@" + track).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    ASSERT_EQ(t->samples, u);
    EXPECT_FLOAT_EQ(t->spacing, 1.5f);
    const float scale = (10.0f - -2.0f) * TERRAIN_HEIGHT_QUANTUM;
    // The comparison is exact, so the loader must compute low + sample * scale in float just as
    // here.
    for (size_t i = 0; i < samples.size(); i++)
        ASSERT_EQ(t->heights[i], -2.0f + (float)samples[i] * scale) << i;
}

TEST(TerrainWrite, HeadersTheLoadRefusesAreNotWritten)
{
    std::vector<uint16_t> samples((size_t)terrain_samples_for_levels(TERRAIN_MAX_LEVELS + 1) * 4, 0);
    const float inf = 1.0f / 0.0f;
    const TerrainHeightField bad[] = {
        {TERRAIN_MIN_LEVELS - 1, 1, 0, 1, samples.data()}, {TERRAIN_MAX_LEVELS + 1, 1, 0, 1, samples.data()},
        {6, 0, 0, 1, samples.data()},    {6, -1, 0, 1, samples.data()},
        {6, 1, -inf, 1, samples.data()}, {6, 1, 0, inf, samples.data()},
        {6, 1, 0, 1, nullptr},
    };
    for (const TerrainHeightField &field : bad) {
        int result = -1;
        EXPECT_EQ(written(field, &result), "") << field.levels << " " << field.spacing;
        EXPECT_EQ(result, 0);
    }
}

}  // namespace
