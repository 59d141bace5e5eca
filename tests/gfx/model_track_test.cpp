// The generated default track loads its scenery through the real texture and
// model caches on a context.
#include "files/home.h"
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "tex_fixture.h"
#include "track/terrain.h"
#include "track/track.h"

#include <string>

namespace {

// Loads the generated track with the real texture and model loaders on an OpenGL context and
// checks that scenery, sky and ground tiles got their resources. The fixture points KT_HOME at the
// game folder and swaps two loader hooks; each test then sets generations, options and g_track_dir
// before it calls track_load. Results are read back from global arrays and console lines, so tests
// share state through globals. Teardown unloads the track before it puts the hooks and the folder
// back.
class TrackScenery : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        const char *old = getenv("KT_HOME");
        old_home_ = old ? old : "";
        setenv("KT_HOME", VANTARO_GAME_DIR, 1);
        home_reset_for_test();
        vfs_reset_for_test();
        saved_loaders_ = g_track_loaders;
        g_track_loaders.texture = tex_load;
        g_track_loaders.model = model_get;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped. Nothing was saved in that case, and
        // going on would write the blank saved_loaders_ over the hooks.
        if (IsSkipped())
            return;
        track_unload();
        g_track_dir = nullptr;
        g_track_loaders = saved_loaders_;
        // Both generations stand 1000 ahead just while the two purges run, after the track has
        // been unloaded.
        g_texture_generation += 1000;
        g_model_generation += 1000;
        tex_purge_unused();
        model_purge_unused();
        g_texture_generation -= 1000;
        g_model_generation -= 1000;
        setenv("KT_HOME", old_home_.c_str(), 1);
        home_reset_for_test();
        vfs_reset_for_test();
    }
    std::string old_home_;
    TrackLoaders saved_loaders_{};
};

TEST_F(TrackScenery, DefaultTrackGetsItsModelsAndTextures)
{
    g_texture_generation = 1301;
    g_model_generation = 1301;
    g_track_dir = "rabbithill";
    // The console is searched below, so lines from before this load must not be in it.
    con_clear();
    int saved_debug = g_debug_level;
    g_debug_level = 1;  // missing textures are reported
    int loaded = track_load();
    // Restored before the ASSERT, which leaves the test at once when it fails.
    g_debug_level = saved_debug;
    ASSERT_EQ(loaded, 1);
    ASSERT_GT(g_statues.count, 0);
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)array_get(&g_statues, i);
        EXPECT_NE(s->model, nullptr) << s->model_name;
        EXPECT_NE(s->texture, 0) << s->texture_name;
    }
    int textured = 0;
    for (int i = 0; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)array_get(&g_billboards, i);
        textured += b->texture != 0;
    }
    EXPECT_GT(textured, 0);
    for (int i = 0; i < TRACK_SKY_SIDES; i++)
        EXPECT_NE(g_sky_textures[i], 0) << i;
    EXPECT_NE(g_sky_env_texture, 0);
    EXPECT_GT(g_texture_memory, 0u);
    // Every file the track names exists and reads (normal and specular maps
    // are optional: their misses are only probes).
    EXPECT_FALSE(gfx_console_has("Warning"));
    // ADD_FAILURE doesn't stop the loop, so one run lists all the unexpected misses still held in
    // the console.
    for (int i = 0; i < CON_LINES; i++) {
        const char *line = g_console_lines[i];
        if (strstr(line, "Can't") && !strstr(line, "_norm.") && !strstr(line, "_spec."))
            ADD_FAILURE() << line;
    }
}

}  // namespace

namespace {

TEST_F(TrackScenery, HardwareGroundMethodTakesTileTexturesFromTheCache)
{
    g_texture_generation = 1302;
    g_model_generation = 1302;
    int saved_method = g_track_ground_method;
    g_track_ground_method = TERRAIN_METHOD_HARDWARE_COPY;
    // Copy needs a window (64 x 64 here) as large as a ground texture.
    int saved_size = g_ground_texture_size;
    g_ground_texture_size = 64;
    g_track_dir = "rabbithill";
    int loaded = track_load();
    g_track_ground_method = saved_method;
    g_ground_texture_size = saved_size;
    ASSERT_EQ(loaded, 1);
    ASSERT_GT(g_terrain->tile_count, 0);
    for (int i = 0; i < g_terrain->tile_count; i++) {
        EXPECT_NE(g_terrain->tile_textures[i], 0) << i;
        EXPECT_NE(tex_name_of(g_terrain->tile_textures[i]), nullptr) << i;
    }
    EXPECT_NE(g_ground_textures.clip_textures[0][0], 0);  // placeholders are real textures
}

}  // namespace
