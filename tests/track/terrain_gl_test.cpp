// The terrain and track files with an OpenGL context (llvmpipe under Xvfb):
// the textures they make through the texture manager.
#include "files/vfs.h"
#include "gfx/ground.h"
#include "gfx/tex.h"
#include "gfx/tex_fixture.h"
#include "terrain_fixture.h"
#include "track/track.h"
#include "track_fixture.h"

#include <GL/gl.h>
#include <string>
#include <vector>

namespace {

// Repeats one byte for all three channels of each pixel, so the picture is a uniform grey: ppm(4,
// 4, 90) is the header followed by 4 * 4 * 3 = 48 bytes of 90.
std::string ppm(int w, int h, int value)
{
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
           std::string((size_t)w * h * 3, (char)value);
}

// Sets the ground texture size for one test (the test window is 64 x 64).
struct SizeGuard {
    // The member initialiser runs before the constructor body, so the old size is saved before it
    // is overwritten. The destructor restores it on every way out of a test, including the early
    // return of a failed ASSERT.
    int saved = g_ground_texture_size;
    explicit SizeGuard(int size) { g_ground_texture_size = size; }
    ~SizeGuard() { g_ground_texture_size = saved; }
};

class TerrainGl : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be checked again
        // here before going on.
        if (IsSkipped())
            return;
        // The default emitter texture of every tile.
        ASSERT_TRUE(test_write_file(home_folder_path() + "roost.png", ppm(4, 4, 90)));
    }
};

TEST_F(TerrainGl, EveryEmitterStartsWithTheRoostTexture)
{
    // The checks below compare texture ids, so they rely on the texture manager giving the same id
    // when the same name is loaded again.
    int roost = tex_load("@roost.png");
    ASSERT_NE(roost, 0);
    std::string track = unique_track("glroost");
    write_track(track, {{"grass.ppm", ppm(4, 4, 20)},
                        {"spray.ppm", ppm(4, 4, 40)}});
    std::string folder = track + "/";
    // Three emitters are asked for, but only the second "roost" line names a texture. The first
    // "addtile" closes the tile with those settings; the second follows without any, and its
    // emitters are expected to be back at the default.
    write_track(track, {{"texturelist", folder + "grass.ppm\n"},
                        {"tileinfo", "texture @" + folder + "grass.ppm\n"
                                     "roost count=3\n"
                                     "roost texture=@" + folder + "spray.ppm\n"
                                     "addtile\n"
                                     "addtile\n"}});
    TerrainPtr t = new_terrain();
    // No terrain_load runs in this test, so the method is set by hand before the two readers are
    // called.
    t->ground_texture_method = TERRAIN_METHOD_HARDWARE_COPY;

    VfsFile *f = vfs_open(("@" + folder + "texturelist").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    terrain_read_texturelist(t.get(), f);
    vfs_close(f);
    ASSERT_EQ(t->tile_count, 1);
    for (int i = 0; i < TERRAIN_ROOST_TYPES; i++)
        EXPECT_EQ(t->roost_types[0][i].texture, roost) << i;

    f = vfs_open(("@" + folder + "tileinfo").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    terrain_read_tileinfo(t.get(), f);
    vfs_close(f);
    // Two tiles, not three: the tile that came from the texturelist is not counted on top of the
    // two "addtile" lines.
    ASSERT_EQ(t->tile_count, 2);
    EXPECT_EQ(t->roost_types[0][0].texture, roost);   // a "roost" line without texture=
    EXPECT_EQ(t->roost_types[0][1].texture, tex_load(("@" + folder + "spray.ppm").c_str()));
    EXPECT_EQ(t->roost_types[0][2].texture, roost);   // unused emitters too
    for (int i = 0; i < TERRAIN_ROOST_TYPES; i++)
        EXPECT_EQ(t->roost_types[1][i].texture, roost) << i;
}

TEST_F(TerrainGl, FreeDeletesTheGroundTexturesItMade)
{
    std::string track = unique_track("glfree");
    ASSERT_TRUE(trackfix::put_track(track, trackfix::small_track_files()));
    TerrainPtr t = new_terrain();
    // Copy needs a window as large as a ground texture.
    SizeGuard size(64);
    ASSERT_EQ(terrain_load(t.get(), ("@" + track).c_str(), TERRAIN_METHOD_HARDWARE_COPY), 1);
    // The ids are copied out first, because the checks after terrain_free still need them.
    std::vector<GLuint> made;
    for (int k = 0; k < GROUND_CLIP_LEVELS; k++)
        for (int i = 0; i < GROUND_CLIP_SQUARES; i++)
            made.push_back((GLuint)g_ground_textures.clip_textures[k][i]);
    made.push_back((GLuint)g_ground_textures.far_field_textures[0]);   // F = 1
    made.push_back((GLuint)g_ground_textures.low_detail_textures[0]);  // L = 1
    // glIsTexture is true only for a name that has been bound and not deleted. Without this check,
    // the one after the free would also pass for ids that never were textures.
    for (GLuint id : made)
        ASSERT_TRUE(glIsTexture(id)) << id;
    // The deleter of `t` calls terrain_free again at the end of the test, so freeing a record that
    // is already freed has to work.
    terrain_free(t.get());
    for (GLuint id : made)
        EXPECT_FALSE(glIsTexture(id)) << id;
}

TEST_F(TerrainGl, DirectMethodMakesAFramebufferObject)
{
    if (!g_has_framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    std::string track = unique_track("glfbo");
    ASSERT_TRUE(trackfix::put_track(track, trackfix::small_track_files()));
    int saved = g_ground_texture_size;
    // 512 is larger than the 64 x 64 test window, which the direct method can use because it does
    // not draw the texture in the window.
    g_ground_texture_size = 512;
    // Clears older console lines, so that the message looked for below must come from this load.
    con_clear();
    TerrainPtr t = new_terrain();
    int ok = terrain_load(t.get(), ("@" + track).c_str(), TERRAIN_METHOD_HARDWARE_DIRECT);
    // Restored before the first ASSERT after the load, since a failed ASSERT returns at once and
    // would leave 512 set for later tests.
    g_ground_texture_size = saved;
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_HARDWARE_DIRECT);
    EXPECT_EQ(g_ground_textures.ground_texture_size, 512);  // no 256 limit with framebuffer objects
    EXPECT_TRUE(gfx_console_has("Terrain texture rendering with framebuffer objects"));
    // Kept in a local because terrain_free sets the global to 0, while the last check asks the
    // driver about the old name.
    GLuint fbo = g_ground_textures.framebuffer_object;
    ASSERT_NE(fbo, 0u);
    ASSERT_NE(g_ground_textures.low_detail_textures, nullptr);
    terrain_free(t.get());
    EXPECT_EQ(g_ground_textures.framebuffer_object, 0u);
    EXPECT_FALSE(g_gl_procs.glIsFramebufferEXT(fbo));
}

GLint texture_parameter(int id, GLenum what)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    // glGetTexParameteriv writes nothing when it fails, so -1 then reaches the caller and matches
    // none of the values expected in the tests.
    GLint v = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    // Leaves no texture bound, so a query does not affect later GL calls that work on the bound
    // texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

TEST_F(TerrainGl, PlaceholderFiltersFollowTheMethod)
{
    std::string track = unique_track("glfilter");
    ASSERT_TRUE(trackfix::put_track(track, trackfix::small_track_files()));
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), ("@" + track).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    // Samples the first square of clip level 0, square 15 of clip level 5 and the far field, so
    // near, distant and far field placeholders are all covered.
    int ids[] = {g_ground_textures.clip_textures[0][0], g_ground_textures.clip_textures[5][15],
                 g_ground_textures.far_field_textures[0]};
    for (int id : ids) {
        ASSERT_NE(id, 0);
        EXPECT_EQ(texture_parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    }

    // Hardware/Copy replaces level 0 only: the driver regenerates the other
    // levels, or they are not sampled at all.
    SizeGuard size(64);
    ASSERT_EQ(terrain_load(t.get(), ("@" + track).c_str(), TERRAIN_METHOD_HARDWARE_COPY), 1);
    // The ids are read again, as those in `ids` belong to the software load. The fourth texture is
    // made directly by the test and is not stored in g_ground_textures.
    int copy_ids[] = {g_ground_textures.clip_textures[0][0], g_ground_textures.clip_textures[5][15],
                      g_ground_textures.far_field_textures[0],
                      ground_make_placeholder_texture(t.get(), 8, 100)};
    for (int id : copy_ids) {
        ASSERT_NE(id, 0);
        if (g_has_generate_mipmap) {
            EXPECT_EQ(texture_parameter(id, GL_GENERATE_MIPMAP_SGIS), GL_TRUE);
            EXPECT_EQ(texture_parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
        } else {
            EXPECT_EQ(texture_parameter(id, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        }
    }
    // Index 3 is the placeholder made by this test, which therefore deletes it itself.
    GLuint extra = (GLuint)copy_ids[3];
    glDeleteTextures(1, &extra);
}

TEST_F(TerrainGl, LightingFileSetsTheGlFog)
{
    // As the graphics start-up: the lighting's fog goes to the ground drawing.
    const TrackLoaders saved = g_track_loaders;
    // Puts ground_apply_fog into the global loader table, through which the lighting reader passes
    // the fog on. The table is restored in the last line; only EXPECT checks stand in between, and
    // these do not return early.
    g_track_loaders.fog = ground_apply_fog;
    // Starts from a mode and a density that differ from the expected ones, so the checks cannot
    // pass on values left over in the GL state.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_DENSITY, 1.0f);
    std::string track = unique_track("glfog");
    write_track(track, {{"lighting", "fog [0.5 0.25 0.125] 0.01\n"}});
    track_read_lighting(("@" + track + "/lighting").c_str());
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_EXP);
    GLfloat density = 0.0f, colour[4] = {};
    glGetFloatv(GL_FOG_DENSITY, &density);
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_FLOAT_EQ(density, 0.01f);
    EXPECT_FLOAT_EQ(colour[0], 0.5f);
    EXPECT_FLOAT_EQ(colour[1], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.125f);
    // The file gives three colour components; the fourth is expected to be filled in as 1.
    EXPECT_FLOAT_EQ(colour[3], 1.0f);

    // A file without fog gives density 0 (no fog).
    write_track(track, {{"lighting", "ambient [0.3 0.3 0.3]\n"}});
    // GL still holds the 0.01 of the first file here, so the reader has to hand on a zero density
    // rather than skip the fog when the file has none.
    track_read_lighting(("@" + track + "/lighting").c_str());
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_EQ(density, 0.0f);
    g_track_loaders = saved;
}

}  // namespace
