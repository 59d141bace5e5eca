// Loading and saving track folders.
#include "files/vfs.h"
#include "gfx/decal.h"
#include "gfx/ground.h"
#include "gfx/image.h"
#include "platform/log.h"
#include "terrain_fixture.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A complete n = 6 track: inline heights, shading, one tile, tile map.
std::map<std::string, std::string> small_track()
{
    // Level 6 means 129 samples and 64 tiles per side. The header gives spacing 1.5 and heights
    // from -2 to 10. The largest sample, at (128, 128), is 128 * 500 = 64000, so the modulo does
    // not wrap within this field.
    const int u = terrain_samples_for_levels(6);
    return {
        {"terrain.hf", inline_heights(6, "1.5 -2 10", [](int x, int z) { return (x * 300 + z * 200) % 65536; })},
        {"shadingx2.ppm", ppm_bytes(u, u, [](int x, int z, int c) { return (x + 2 * z + c) & 255; })},
        {"texturelist", "grass.png\n"},
        {"tilemap", std::string(64 * 64, '\0')},
    };
}

// Writes the files under a fresh track name and loads them in the constructor. The result is kept
// in `ok` rather than asserted, so that a test can also look at the record after a failed load.
struct LoadedTrack {
    std::string name;
    TerrainPtr t = new_terrain();
    int ok = 0;
    LoadedTrack(const std::map<std::string, std::string> &files, int method = 1,
                const char *stem = "track")
        : name(unique_track(stem))
    {
        write_track(name, files);
        ok = terrain_load(t.get(), ("@" + name).c_str(), method);
    }
};

// The state after terrain_free or a failed load: no arrays left in the record, and the shared
// ground texture state back at its defaults. The ASSERT in the loop leaves only this helper, not
// the test that called it.
void expect_freed(const Terrain *t)
{
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->shading, nullptr);
    EXPECT_EQ(t->shadows, nullptr);
    EXPECT_EQ(t->tile_map, nullptr);
    EXPECT_EQ(t->node_errors, nullptr);
    EXPECT_EQ(t->decals, nullptr);
    EXPECT_EQ(t->tile_count, 0);
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_NONE);
    EXPECT_EQ(g_ground_textures.ground_texture_size, 128);
    EXPECT_EQ(g_ground_textures.camera_sample_x, GROUND_NO_CAMERA_SAMPLE);
    for (int i = 0; i < TERRAIN_MAX_TILES; i++)
        ASSERT_EQ(t->tile_images[i], nullptr);
}

// Reads the generator's own file, not the copy installed for the test, so it serves as the
// reference for what was loaded or left untouched.
std::string read_generated(const char *name)
{
    return test_read_file(std::string(VANTARO_GAME_DIR) + "/testtrack/" + name);
}

// The bytes after a netpbm header of three numbers.
std::string netpbm_body(const std::string &file)
{
    // Skips four fields, the magic and the three numbers, as in "P6 257 257 255". Comment lines in
    // the header are not handled; their words would count as fields.
    size_t at = 0;
    for (int fields = 0; fields < 4; fields++) {
        while (at < file.size() && isspace((unsigned char)file[at]))
            at++;
        while (at < file.size() && !isspace((unsigned char)file[at]))
            at++;
    }
    // Skips exactly one separator byte. Skipping all white space here could eat the first body
    // bytes, as a sample may have the value of a space or a line feed.
    return file.substr(at + 1);
}

// Gives each test its own installed copy of the generated track under a new name, so what one test
// saves does not change what another loads. Skipping in SetUp also keeps the test body from
// running.
class GeneratedTrack : public testing::Test {
protected:
    std::string track;
    void SetUp() override
    {
        track = unique_track("gen");
        if (!install_generated_track(track))
            GTEST_SKIP() << "the data generator's test track is missing";
    }
    std::string path() const { return "@" + track; }
};

TEST_F(GeneratedTrack, LoadsEveryFile)
{
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    // Level 7 gives 2^8 + 1 = 257 samples. The 256 steps of 2 make a world size of 512, and 2^7 =
    // 128 tiles per side make each tile 4 wide.
    EXPECT_EQ(t->levels, 7);
    EXPECT_EQ(t->samples, 257);
    EXPECT_EQ(t->spacing, 2.0f);
    EXPECT_EQ(t->world_size, 512.0f);
    EXPECT_EQ(t->tile_size, 4.0f);
    EXPECT_EQ(t->min_height, -5.0f);
    EXPECT_EQ(t->stored_min_height, -5.0f);
    EXPECT_EQ(t->max_height, 35.0f);
    // The generator's sample (0, 0) is 8000 and (128, 100) is 52040.
    EXPECT_NEAR(t->heights[0], -5.0f + 8000.0f * 40.0f / 65535.0f, 1e-4f);
    // Heights are stored row by row, so (x, z) is at z * 257 + x. A 16-bit sample maps linearly
    // onto the height range: 52040 gives -5 + 52040 * 40 / 65535, about 26.76.
    EXPECT_NEAR(t->heights[100 * 257 + 128], -5.0f + 52040.0f * 40.0f / 65535.0f, 1e-4f);

    std::string shading = netpbm_body(read_generated("shadingx2.ppm"));
    ASSERT_EQ(shading.size(), 257u * 257u * 3u);
    EXPECT_EQ(memcmp(t->shading, shading.data(), shading.size()), 0);
    std::string shadows = netpbm_body(read_generated("shadows.pgm"));
    ASSERT_EQ(shadows.size(), 257u * 257u);
    // Shadows are kept inverted, so 255 in the file becomes 0 in memory. Every 97th sample is
    // compared.
    for (size_t i = 0; i < shadows.size(); i += 97)
        ASSERT_EQ(t->shadows[i], 255 - (uint8_t)shadows[i]);
    std::string tilemap = read_generated("tilemap");
    EXPECT_EQ(memcmp(t->tile_map, tilemap.data(), tilemap.size()), 0);

    ASSERT_EQ(t->tile_count, 4);
    const int widths[] = {16, 16, 16, 8};
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(t->tile_images[i], nullptr) << i;
        EXPECT_EQ(t->tile_image_width[i], widths[i]);
        EXPECT_EQ(t->tile_images[i][3], 255);
    }
    // Three numbers packed into one int, at bits 16, 8 and 0: 0, 1 and 6 give 262.
    EXPECT_EQ(t->tile_transitions[2], (0 << 16) | (1 << 8) | 6);
    EXPECT_EQ(t->friction_values[0][0], 1.2f);
    EXPECT_EQ(t->friction_speeds[0][1], 30.0f);
    EXPECT_EQ(t->roost_types[1][1].mode, 2);

    ASSERT_NE(t->decals, nullptr);
    // The second decal's image is missing, yet the decal stays in the list with its name and null
    // pixels.
    ASSERT_EQ(t->decals->count, 2);
    const Decal *d0 = (const Decal *)array_get(t->decals, 0);
    const Decal *d1 = (const Decal *)array_get(t->decals, 1);
    EXPECT_EQ(d0->x, 100.5f);
    EXPECT_EQ(d0->z, 200.25f);
    EXPECT_EQ(d0->width, 8);
    EXPECT_NE(d0->pixels, nullptr);
    EXPECT_NEAR(d0->sin_angle, std::sin(0.5f), 1e-6f);
    EXPECT_EQ(d1->pixels, nullptr);
    EXPECT_STREQ(d1->name, "@testtrack/missing.z7");
    // The query returns indices into the decal list, not decals; this rectangle covers nearly the
    // whole 512 wide field.
    const GrowArray *all = decal_query_rect(t.get(), 0.0f, 0.0f, 511.0f, 511.0f);
    ASSERT_EQ(all->count, 2);
    EXPECT_EQ(((int32_t *)all->items)[0], 0);
    EXPECT_EQ(((int32_t *)all->items)[1], 1);

    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_SOFTWARE);
    EXPECT_EQ(g_ground_textures.ground_texture_size, 256);
    // The load has already finished one pass of mesh errors, so nothing is left in work.
    EXPECT_EQ(t->error_pass.generation, 1);
    EXPECT_EQ(t->error_pass.in_work, 0);
    EXPECT_EQ(g_ground_textures.far_field_stale[0] & 0x0f, 0x0f);  // F = 2: four squares
    EXPECT_EQ(g_ground_textures.low_detail_textures, nullptr);
    EXPECT_EQ(g_ground_textures.camera_sample_x, GROUND_NO_CAMERA_SAMPLE);
    EXPECT_EQ(t->heights_modified, 0);
}

TEST_F(GeneratedTrack, MethodChoice)
{
    // The load reads this global, so it is set before each load and put back at the end for the
    // tests that follow.
    int saved = g_ground_texture_size;
    g_ground_texture_size = 1024;
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_HARDWARE_DIRECT), 1);
    // The direct method asked for at size 1024 ends as the software method at size 256. Below, the
    // copy method asked for at size 128 is kept as it is.
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_SOFTWARE);
    EXPECT_EQ(g_ground_textures.ground_texture_size, 256);
    EXPECT_TRUE(console_contains("Terrain texture rendering with TexSubImage"));

    g_ground_texture_size = 128;
    // Loads into a record that already holds a track, so the software method's pixels from the
    // first load must be gone afterwards.
    ASSERT_EQ(terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_HARDWARE_COPY), 1);
    EXPECT_TRUE(console_contains("Terrain texture rendering with CopyTexSubImage"));
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_HARDWARE_COPY);
    EXPECT_EQ(g_ground_textures.ground_texture_size, 128);
    EXPECT_EQ(g_ground_textures.low_detail_per_side, 1);
    ASSERT_NE(g_ground_textures.low_detail_textures, nullptr);
    // The array is made by the load, but its entry is still 0, which is not the name of any OpenGL
    // texture object.
    EXPECT_EQ(g_ground_textures.low_detail_textures[0], 0);
    EXPECT_EQ(g_ground_textures.low_detail_scale, 1.0f / 512.0f);  // 256 + 64 samples need 512 pixels
    // Hardware methods keep no tile or decal pixels; decals keep their names.
    EXPECT_EQ(t->tile_images[0], nullptr);
    ASSERT_EQ(t->decals->count, 2);
    EXPECT_EQ(((const Decal *)array_get(t->decals, 0))->pixels, nullptr);
    g_ground_texture_size = saved;
}

// A program without the ground drawing (the data tools, a headless race) loads
// the same ground: images kept as pixels, and nothing of the drawing's made.
TEST_F(GeneratedTrack, LoadWithoutTheGroundDrawing)
{
    TerrainPtr drawn = new_terrain();
    ASSERT_EQ(terrain_load(drawn.get(), path().c_str(), TERRAIN_METHOD_HARDWARE_COPY), 1);
    const size_t u = (size_t)drawn->samples;
    // Copies, because terrain_free below releases the arrays they come from. The tile map has 2^(2
    // * 7) = 16384 bytes, one per tile.
    std::vector<float> heights(drawn->heights, drawn->heights + u * u);
    std::vector<uint8_t> tiles(drawn->tile_map, drawn->tile_map + ((size_t)1 << (2 * drawn->levels)));
    terrain_free(drawn.get());

    const TerrainGroundSteps saved = g_terrain_ground;
    // A value-initialised set of steps stands for a program that has not registered the ground
    // drawing. The test entry registered the real ones, so they are put back at the end.
    g_terrain_ground = TerrainGroundSteps{};
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_HARDWARE_COPY), 1);
    // The copy method was asked for, but without the drawing the load falls back to software,
    // which is why the tile images below keep their pixels.
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_SOFTWARE);
    EXPECT_EQ(memcmp(t->heights, heights.data(), heights.size() * sizeof(float)), 0);
    EXPECT_EQ(memcmp(t->tile_map, tiles.data(), tiles.size()), 0);
    EXPECT_NE(t->tile_images[0], nullptr);
    ASSERT_NE(t->decals, nullptr);
    EXPECT_EQ(t->decals->count, 2);
    EXPECT_EQ(t->error_pass.generation, 0);  // no mesh errors computed
    EXPECT_EQ(g_ground_textures.far_field_stale, nullptr);
    EXPECT_EQ(g_ground_textures.node_bits, nullptr);
    EXPECT_EQ(g_ground_textures.ground_texture_size, 128);
    // Freed while the steps are still empty, since terrain_free has to work without the drawing as
    // well.
    terrain_free(t.get());
    expect_freed(t.get());
    g_terrain_ground = saved;
}

TEST_F(GeneratedTrack, DebugLogCountsTextureMemoryAtEachStage)
{
    std::string log_path = test_make_dir("terrainlog") + "/log.txt";
    // The log is process-wide state: it is reset before the directive so that this test's file is
    // the one in use, and again afterwards so that later tests do not write to it.
    log_reset_for_test();
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());
    int saved = g_debug_level;
    g_debug_level = 1;
    TerrainPtr t = new_terrain();
    int ok = terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_HARDWARE_COPY);
    // The debug level and the log are restored before the first ASSERT, so a failed load does not
    // leave them changed for other tests. Closing the log also comes before the file is read.
    g_debug_level = saved;
    log_close_file();
    log_reset_for_test();
    ASSERT_EQ(ok, 1);
    std::string text = test_read_file(log_path);
    const char *const stages[] = {
        "bytes texture memory used before ground tiles loaded\n",
        "bytes texture memory used after ground tiles loaded\n",
        "1x1 low detail textures needed for 257x257 field\n",
        "bytes texture memory used after low detail ground textures\n",
    };
    // Each search starts where the previous stage was found, so the messages must come in this
    // order and not merely be present.
    size_t at = 0;
    for (const char *stage : stages) {
        size_t found = text.find(stage, at);
        ASSERT_NE(found, std::string::npos) << stage << " in\n" << text;
        at = found;
    }
}

TEST_F(GeneratedTrack, SaveAndLoadRoundTrip)
{
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    // A fixed seed repeats the same bumps on every run. They reach from -3 to 20, so heights may
    // leave the old range of -5 to 35 and the save has to work out a new one.
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> bump(-3.0f, 20.0f);
    const size_t n = 257 * 257;
    for (size_t i = 0; i < n; i += 7)
        t->heights[i] += bump(rng);
    // These two bytes test the doubling in "shading.ppm": 201 * 2 = 402 is capped at 255, while 3
    // becomes 6. Only "shadingx2.ppm" can bring 201 back.
    t->shading[5] = 201;
    t->shading[6] = 3;
    t->tile_map[77] = 3;
    ASSERT_EQ(terrain_save(t.get()), 1);

    // The save goes to the home folder; the install copy is untouched.
    std::string home = home_folder_path() + track + "/";
    for (const char *f : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals"})
        EXPECT_TRUE(fs::exists(home + f)) << f;
    // A finished save leaves no temporary files beside the real ones.
    for (const auto &entry : fs::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_EQ(test_read_file(install_folder_path() + track + "/terrain.hf"), read_generated("terrain.hf"));
    std::string hf = test_read_file(home + "terrain.hf");
    // A colon would announce heights inside "terrain.hf" itself; the save puts them in
    // "terrain.png" instead.
    EXPECT_EQ(hf.find(':'), std::string::npos);
    EXPECT_EQ(hf.back(), '\n');
    std::string doubled = netpbm_body(test_read_file(home + "shading.ppm"));
    ASSERT_EQ(doubled.size(), n * 3);
    EXPECT_EQ((uint8_t)doubled[5], 255);
    EXPECT_EQ((uint8_t)doubled[6], 6);

    TerrainPtr back = new_terrain();
    // The same "@" path now finds the saved files, as the home folder is searched before the
    // install folder.
    ASSERT_EQ(terrain_load(back.get(), path().c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    // One step of a 16-bit sample. The range is at most 55 - (-8) = 63 here, so a step is below
    // 0.001; the extra one percent leaves room for float rounding.
    float quantum = (t->max_height - t->min_height) / 65535.0f;
    EXPECT_NEAR(back->min_height, t->min_height, 1e-6f);  // "%f" in the header
    for (size_t i = 0; i < n; i++)
        ASSERT_NEAR(back->heights[i], t->heights[i], quantum * 1.01f) << i;
    // Exact equality, with 201 intact, shows that the load prefers "shadingx2.ppm" to the capped
    // "shading.ppm".
    EXPECT_EQ(memcmp(back->shading, t->shading, n * 3), 0);
    EXPECT_EQ(memcmp(back->tile_map, t->tile_map, 128 * 128), 0);
    // The save writes no shadows file, so this one still comes from the install folder: the search
    // is made per file, not per track folder.
    EXPECT_EQ(memcmp(back->shadows, t->shadows, n), 0);
    ASSERT_EQ(back->decals->count, 2);
    for (int i = 0; i < 2; i++) {
        const Decal *a = (const Decal *)array_get(t->decals, i);
        const Decal *b = (const Decal *)array_get(back->decals, i);
        EXPECT_STREQ(a->name, b->name);
        // Decals are saved as text with six decimals, hence a tolerance instead of equality.
        EXPECT_NEAR(a->x, b->x, 1e-5f);
        EXPECT_NEAR(a->angle, b->angle, 1e-5f);
        EXPECT_NEAR(a->aspect, b->aspect, 1e-5f);
    }
}

TEST_F(GeneratedTrack, FlatFieldSavesZeros)
{
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    // With every height equal the range is zero, so scaling samples by it would divide by zero.
    // The samples must be 0 and the header alone must carry 4.5.
    for (size_t i = 0; i < 257 * 257; i++)
        t->heights[i] = 4.5f;
    ASSERT_EQ(terrain_save(t.get()), 1);
    // The save also updates the height range of the record in memory, not only the one in the
    // file.
    EXPECT_EQ(t->min_height, 4.5f);
    EXPECT_EQ(t->stored_min_height, 4.5f);
    EXPECT_EQ(t->max_height, 4.5f);
    uint16_t *s = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(img_read_png_gray16((path() + "/terrain.png").c_str(), &s, &w, &h), 1);
    EXPECT_EQ(w, 257);
    for (int i = 0; i < w * h; i++)
        ASSERT_EQ(s[i], 0);
    free(s);
    TerrainPtr back = new_terrain();
    ASSERT_EQ(terrain_load(back.get(), path().c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    EXPECT_EQ(back->heights[1234], 4.5f);

    // A non-finite height must not make the saved track unloadable.
    t->heights[0] = std::nanf("");
    t->heights[1] = 9.0f;
    // The range is taken from the finite heights, 4.5 to 9. The non-finite one is stored as the
    // minimum and so reads back as 4.5.
    ASSERT_EQ(terrain_save(t.get()), 1);
    EXPECT_EQ(t->max_height, 9.0f);
    ASSERT_EQ(terrain_load(back.get(), path().c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    EXPECT_EQ(back->heights[0], 4.5f);
    EXPECT_NEAR(back->heights[1], 9.0f, 1e-4f);
}

TEST_F(GeneratedTrack, FailedSavesAreReported)
{
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), path().c_str(), TERRAIN_METHOD_SOFTWARE), 1);

    // Files where the track folder should be, in every search folder:
    // nothing can be created, nothing is changed.
    std::string blocked = unique_track("blocked");
    ASSERT_TRUE(test_write_file(home_folder_path() + blocked, "home"));
    ASSERT_TRUE(test_write_file(install_folder_path() + blocked, "install"));
    // The save takes its target from track_path, so changing it redirects the loaded record
    // without another load.
    snprintf(t->track_path, sizeof t->track_path, "@%s", blocked.c_str());
    con_clear();
    EXPECT_EQ(terrain_save(t.get()), 0);
    EXPECT_TRUE(console_contains("Can't open 'terrain.hf'"));
    EXPECT_EQ(test_read_file(home_folder_path() + blocked), "home");
    EXPECT_EQ(test_read_file(install_folder_path() + blocked), "install");

    // A folder in the way of the last file: the failure is reported and no
    // temporary file is left behind.
    snprintf(t->track_path, sizeof t->track_path, "@%s", track.c_str());
    // Writing a file below "decals" makes a folder of that name, which the finished file cannot
    // replace.
    ASSERT_TRUE(test_write_file(home_folder_path() + track + "/decals/keep", "x"));
    con_clear();
    EXPECT_EQ(terrain_save(t.get()), 0);
    EXPECT_TRUE(console_contains("Error writing 'decals'"));
    for (const auto &entry : fs::directory_iterator(home_folder_path() + track)) {
        std::string file = entry.path().filename().string();
        // The files written before the failure stay in place; a save that fails late is not rolled
        // back.
        EXPECT_TRUE(file == "decals" || file == "terrain.hf" || file == "terrain.png" ||
                    file == "shading.ppm" || file == "shadingx2.ppm" || file == "tilemap")
            << file;
    }
    EXPECT_EQ(test_read_file(install_folder_path() + track + "/terrain.hf"), read_generated("terrain.hf"));

    TerrainPtr none = new_terrain();
    // A record that has not loaded a track cannot be saved.
    EXPECT_EQ(terrain_save(none.get()), 0);
}

TEST(TerrainLoad, FailureTable)
{
    // Takes the map by value, so each case changes its own copy of the base. Null content removes
    // the file. Content is a C string and therefore ends at its first zero byte.
    auto with = [](std::map<std::string, std::string> files, const std::string &name, const char *content) {
        if (content)
            files[name] = content;
        else
            files.erase(name);
        return files;
    };
    const int u = terrain_samples_for_levels(6);
    auto base = small_track();
    auto one_short = base;
    one_short["terrain.hf"].pop_back();
    // Levels 6 to 11 are valid, so 5 and 12 lie just outside. In "huge spacing" 1e38 itself fits
    // in a float, but the world size of 4096 * 1e38 does not. Messages that start with a slash are
    // only the tail of a path, because the track name differs from case to case.
    struct Case {
        const char *label;
        std::map<std::string, std::string> files;
        const char *message;  // console text, or nullptr for a log-only failure
    } cases[] = {
        {"no terrain.hf", with(base, "terrain.hf", nullptr), "/terrain.hf'"},
        {"n = 5", with(base, "terrain.hf", "5 1 0 1 :"), "Bad height field parameters"},
        {"n = 12", with(base, "terrain.hf", "12 1 0 1 :"), "Bad height field parameters"},
        {"spacing 0", with(base, "terrain.hf", "6 0 0 1 :"), "Bad height field parameters"},
        {"spacing negative", with(base, "terrain.hf", "6 -2 0 1 :"), "Bad height field parameters"},
        {"infinite height", with(base, "terrain.hf", "6 1 0 1e999 :"), "Bad height field parameters"},
        {"huge spacing", with(base, "terrain.hf", "11 1e38 0 1 :"), "Bad height field parameters"},
        {"three fields", with(base, "terrain.hf", "6 1 0"), "Error reading heights"},
        // A body cut short, by one byte or all of it, at the smallest and
        // the largest field.
        {"one byte short", one_short, "Height field cut short"},
        {"level 11 without data", with(base, "terrain.hf", "11 2.0 0.0 10.0\n:"), "Height field cut short"},
        {"text header", with(base, "terrain.hf", "levels six"), "Error reading heights"},
        {"no shading", with(base, "shadingx2.ppm", nullptr), "/shading.ppm'"},
        {"bad shading", with(base, "shadingx2.ppm", "P9 1 1 255\n"), "Error reading shading"},
        {"small shading", with(base, "shadingx2.ppm", ppm_bytes(u - 1, u, [](int, int, int) { return 1; }).c_str()),
         "Bad shading dimensions (128x129)"},
        {"no tiles file", with(base, "texturelist", nullptr), "/texturelist'"},
        {"zero tiles", with(base, "texturelist", "\n\n"), "No ground tiles"},
        {"tileinfo without addtile", with(base, "tileinfo", "texture @grass.png\n"), "No ground tiles"},
        {"no tilemap", with(base, "tilemap", nullptr), "/tilemap'"},
        {"bad shadows", with(base, "shadows.pgm", "P5 x"), "Error reading shadows"},
        {"small shadows", with(base, "shadows.pgm", pgm_bytes(u, 4, [](int, int) { return 0; }).c_str()), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, so that a message left by an earlier one cannot satisfy the
        // check.
        con_clear();
        LoadedTrack track(c.files);
        EXPECT_EQ(track.ok, 0);
        if (c.message) {
            EXPECT_TRUE(console_contains(c.message)) << c.message;
        }
        // Several cases fail late, such as a missing tile map after heights and shading were read;
        // what was loaded by then must be released too.
        expect_freed(track.t.get());
    }
    // The base itself loads, and a second load into the same record works.
    LoadedTrack good(base);
    ASSERT_EQ(good.ok, 1);
    EXPECT_EQ(good.t->levels, 6);
    EXPECT_EQ(terrain_load(good.t.get(), ("@" + good.name).c_str(), 1), 1);
    // A name that leads out of the search folders is refused, and the track the record held before
    // is freed as well.
    EXPECT_EQ(terrain_load(good.t.get(), "@../outside", 1), 0);
    expect_freed(good.t.get());
}

TEST(TerrainLoad, SmallestFieldSizes)
{
    LoadedTrack track(small_track(), TERRAIN_METHOD_HARDWARE_COPY);
    ASSERT_EQ(track.ok, 1);
    const Terrain *t = track.t.get();
    EXPECT_EQ(t->samples, 129);
    EXPECT_EQ(g_ground_textures.low_detail_per_side, 1);
    EXPECT_EQ(ground_far_field_count(t->levels), 1);
    EXPECT_EQ(g_ground_textures.far_field_stale[0] & 1, 1);
    EXPECT_EQ(g_ground_textures.low_detail_scale, 1.0f / 256.0f);  // 128 + 64 samples
    EXPECT_EQ(t->decals, nullptr);
    EXPECT_EQ(t->tile_count, 1);
    // Column 3 of row 2 holds 3 * 300 + 2 * 200 = 1300, which is -2 + 1300 * 12 / 65535, about
    // -1.76.
    EXPECT_NEAR(t->heights[129 * 2 + 3], -2.0f + (900 + 400) * 12.0f / 65535.0f, 1e-5f);
}

TEST(TerrainLoad, HeightSources)
{
    const int u = terrain_samples_for_levels(6);
    // Heights in a smaller "terrain.png": the last column and row repeat.
    std::string name = unique_track("png");
    auto png_files = small_track();
    // Without a colon the heights come from "terrain.png". A range of 0 to 65535 makes each height
    // equal to its sample, so the checks below can use sample values directly.
    png_files["terrain.hf"] = "6 1 0 65535\n";
    write_track(name, png_files);
    std::vector<uint16_t> samples(100 * 90);
    for (int z = 0; z < 90; z++)
        for (int x = 0; x < 100; x++)
            samples[(size_t)z * 100 + x] = (uint16_t)(x + 500 * z);
    ASSERT_EQ(img_write_png_gray16((install_folder_path() + name + "/terrain.png").c_str(), samples.data(),
                                   100, 90),
              1);
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), ("@" + name).c_str(), 1), 1);
    EXPECT_NEAR(t->heights[5 * u + 7], 7 + 2500, 0.01f);
    // The image is 100 by 90 and the field 129 by 129, so column 120 reads column 99 and, below,
    // row 120 reads row 89.
    EXPECT_NEAR(t->heights[5 * u + 120], 99 + 2500, 0.01f);
    EXPECT_NEAR(t->heights[120 * u + 7], 7 + 500 * 89, 0.01f);
    EXPECT_NEAR(t->heights[(size_t)u * u - 1], 99 + 500 * 89, 0.01f);

    // No readable "terrain.png": every height is the minimum.
    auto no_png = small_track();
    no_png["terrain.hf"] = "6 1 -3 9\n";
    LoadedTrack flat(no_png);
    ASSERT_EQ(flat.ok, 1);
    EXPECT_EQ(flat.t->heights[777], -3.0f);
}

TEST(TerrainLoad, ShadingTileMapAndShadows)
{
    const int u = terrain_samples_for_levels(6);
    auto files = small_track();
    // With "shadingx2.ppm" gone the load falls back to "shading.ppm", whose values are halved with
    // the fraction dropped: 255 becomes 127 and 7 becomes 3.
    files.erase("shadingx2.ppm");
    files["shading.ppm"] = ppm_bytes(u, u, [](int x, int, int c) { return c == 0 ? 255 : x & 255; });
    files["texturelist"] = std::string("a.png\n") + "b.png\nc.png\nd.png\ne.png\nf.png\ng.png\nh.png\ni.png\nj.png\n";
    std::string map(64 * 64, '\x05');
    // The list has ten tiles, so 200 is beyond the last one and is limited to 9. The byte has to
    // be read as unsigned for that.
    map[10] = (char)200;
    files["tilemap"] = map.substr(0, 100);  // short: the rest reads as tile 0
    files["shadows.pgm"] = pgm_bytes(u, u, [](int x, int) { return x == 3 ? 200 : 255; });
    LoadedTrack track(files);
    ASSERT_EQ(track.ok, 1);
    const Terrain *t = track.t.get();
    EXPECT_EQ(t->shading[0], 127);  // "shading.ppm" is halved
    EXPECT_EQ(t->shading[3 * 7 + 1], 3);
    EXPECT_EQ(t->tile_count, 10);
    EXPECT_EQ(t->tile_map[10], 9);
    EXPECT_EQ(t->tile_map[11], 5);
    EXPECT_EQ(t->tile_map[100], 0);
    // Inverted as on every load: 255 - 200 = 55.
    EXPECT_EQ(t->shadows[3], 55);
    EXPECT_EQ(t->shadows[4], 0);
}

TEST(TerrainLoad, DecalsKeepNamesAndDropBadNumbers)
{
    auto files = small_track();
    files["decal.z7"] = std::string("Z7 1 1\n") + "abcd";
    std::string track = unique_track("decals");
    // Six lines give three decals. The infinite coordinate drops only its own line, but the line
    // that is no decal ends the reading, so the well-formed [70 80] after it is not loaded.
    files["decals"] = "[ 10 20 ] 0 4 1 @" + track + "/decal.z7\n"
                      "[1e999 5] 0 4 1 @" + track + "/decal.z7\n"
                      "  [30 40] 1.5 2 3 @../../etc/passwd\n"
                      "[50 60] 0 1 1 @" + track + "/gone.z7\n"
                      "not a decal\n"
                      "[70 80] 0 1 1 @" + track + "/decal.z7\n";
    write_track(track, files);
    TerrainPtr t = new_terrain();
    con_clear();
    ASSERT_EQ(terrain_load(t.get(), ("@" + track).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    ASSERT_EQ(t->decals->count, 3);
    const Decal *d[3];
    for (int i = 0; i < 3; i++)
        d[i] = (const Decal *)array_get(t->decals, i);
    EXPECT_NE(d[0]->pixels, nullptr);
    EXPECT_EQ(d[0]->pixels[3], 'd');
    EXPECT_STREQ(d[1]->name, "@../../etc/passwd");
    // The refused name is not opened, yet the decal is kept so that a save does not lose it.
    EXPECT_EQ(d[1]->pixels, nullptr);
    EXPECT_TRUE(console_contains("Warning: bad file name '@../../etc/passwd'"));
    EXPECT_TRUE(console_contains("Warning: bad decal values"));
    EXPECT_EQ(d[2]->pixels, nullptr);
    EXPECT_EQ(d[2]->x, 50.0f);

    ASSERT_EQ(terrain_save(t.get()), 1);
    std::string saved = test_read_file(home_folder_path() + track + "/decals");
    // Numbers come back with six decimals and without the extra spaces of the input, while names
    // are written unchanged, even the refused one and the one whose image is missing.
    EXPECT_NE(saved.find("[10.000000 20.000000] 0.000000 4.000000 1.000000 @" + track + "/decal.z7\n"),
              std::string::npos);
    EXPECT_NE(saved.find("@../../etc/passwd\n"), std::string::npos);
    EXPECT_NE(saved.find("/gone.z7\n"), std::string::npos);
}

TEST(TerrainLoad, FreeAndPerFrameCallsAreSafeWithoutATrack)
{
    TerrainPtr t = new_terrain();
    // These calls must cope with a record whose arrays are still null, and terrain_free must
    // accept one that holds nothing.
    ground_update_step(t.get());
    ground_refresh_all(t.get());
    terrain_free(t.get());
    expect_freed(t.get());
    EXPECT_EQ(terrain_open_track_file("@nothing-here", "terrain.hf", "rb", 0), nullptr);
}

}  // namespace
