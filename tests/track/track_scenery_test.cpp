// Billboards, statues and flaggers: their files, writers and placement rules.
#include "track/track.h"

#include "gfx/glcaps.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Fake caches: the textures and models named here "load".
std::map<std::string, int> s_textures;
std::vector<std::string> s_texture_requests;
std::vector<std::string> s_models;
char s_model_storage;

int fake_texture(const char *name)
{
    s_texture_requests.push_back(name);
    auto it = s_textures.find(name);
    return it == s_textures.end() ? 0 : it->second;
}

Model *fake_model(const char *name)
{
    for (const std::string &m : s_models)
        if (m == name)
            return reinterpret_cast<Model *>(&s_model_storage);
    return nullptr;
}

class Scenery : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(track_scenery_create());
        s_textures.clear();
        s_texture_requests.clear();
        s_models.clear();
    }
    void TearDown() override
    {
        track_scenery_free();
        terrain_free(g_terrain);
        g_track_loaders = TrackLoaders{};
        g_shaders_enabled = 0;
        g_texture_units = 1;
        g_track_dir = nullptr;
        g_checkpoint_count = 0;
    }
    const Billboard &billboard(int i) { return *(const Billboard *)array_get(&g_billboards, i); }
    const Statue &statue(int i) { return *(const Statue *)array_get(&g_statues, i); }
};

TEST_F(Scenery, BillboardTintPrefix)
{
    g_track_loaders.texture = fake_texture;
    s_textures["@tree.png"] = 7;
    const struct {
        const char *name;
        uint8_t r, g, b;
        const char *texture_name;
        int texture;
    } cases[] = {
        {"#ff8000#@tree.png", 255, 128, 0, "@tree.png", 7},
        {"#00FFa0#@tree.png", 0, 255, 160, "@tree.png", 7},
        {"#ff80zz#@tree.png", 255, 255, 255, "#ff80zz#@tree.png", 0},
        {"#ff8000@tree.png", 255, 255, 255, "#ff8000@tree.png", 0},
        {"#ff80#@tree.png", 255, 255, 255, "#ff80#@tree.png", 0},
        {"@tree.png", 255, 255, 255, "@tree.png", 7},
        {nullptr, 255, 255, 255, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        int i = track_add_billboard(1.0f, 2.5f, 3.0f, 4.0f, 0.5f, c.name);
        ASSERT_GE(i, 0);
        const Billboard &b = billboard(i);
        EXPECT_EQ(b.tint[0], c.r);
        EXPECT_EQ(b.tint[1], c.g);
        EXPECT_EQ(b.tint[2], c.b);
        EXPECT_EQ(b.tint[3], 255);
        if (c.texture_name)
            EXPECT_STREQ(b.texture_name, c.texture_name);
        else
            EXPECT_EQ(b.texture_name, nullptr);
        EXPECT_EQ(b.texture, c.texture);
        EXPECT_FLOAT_EQ(b.y, 2.5f);  // no ground loaded: height 0 + offset
        EXPECT_FLOAT_EQ(b.height_offset, 2.5f);
    }
    EXPECT_EQ(g_billboard_sort.count, 2 * g_billboards.count);
}

TEST_F(Scenery, BillboardWriterKeepsNamesAndDropsGeneratedOnes)
{
    // Without a texture loader no billboard has a texture; names still count.
    track_add_billboard(0, 0, 0, 1, 1, "@generated.png");
    g_first_file_billboard = g_billboards.count;
    ASSERT_TRUE(trackfix::put("bbw/billboards", "[1 2 3] 4 0.5 #ff8000#@tree.png\n"
                                                "[4 0 6] 10 1 @banner.png\n"
                                                "[1e50 0 6] 10 1 @huge.png\n"
                                                "[1 0 1] 1 1 ../escape.png\n"
                                                "[7 1 8] 2 2 #ffffff#@white.png\n"));
    track_read_billboards("@bbw/billboards");
    ASSERT_EQ(g_billboards.count, g_first_file_billboard + 3);
    track_add_billboard(9, 9, 9, 9, 9, nullptr);  // no name: not written

    g_track_dir = "bbw";
    ASSERT_EQ(track_write_billboards(), 1);
    EXPECT_EQ(test_read_file(trackfix::home_path("bbw/billboards")),
              "[1.000000 2.000000 3.000000] 4.000000 0.500000 #ff8000#@tree.png\n"
              "[4.000000 0.000000 6.000000] 10.000000 1.000000 @banner.png\n"
              "[7.000000 1.000000 8.000000] 2.000000 2.000000 @white.png\n");
}

TEST_F(Scenery, StatueAngleRulesOnSlopedGround)
{
    ASSERT_TRUE(trackfix::put_track("slope", trackfix::small_track_files()));
    ASSERT_EQ(terrain_load(g_terrain, "@slope", TERRAIN_METHOD_SOFTWARE), 1);

    int unrotated = track_add_statue(64, 1, 64, 4.0f, nullptr, nullptr, nullptr);
    int upright = track_add_statue(64, 0, 64, -7.0f, nullptr, nullptr, nullptr);
    int on_ground = track_add_statue(64, 0, 64, 0.0f, nullptr, nullptr, nullptr);
    ASSERT_GE(unrotated, 0);
    ASSERT_GE(upright, 0);
    ASSERT_GE(on_ground, 0);

    const Statue &a = statue(unrotated);
    EXPECT_FLOAT_EQ(a.face_camera_distance, 16.0f);
    for (int i = 0; i < 9; i++)
        EXPECT_FLOAT_EQ(a.rotation[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_FLOAT_EQ(a.y, terrain_height_at(g_terrain, 64, 64) + 1.0f);
    EXPECT_GT(a.y, 1.0f);

    const Statue &b = statue(upright);
    EXPECT_FLOAT_EQ(b.face_camera_distance, 0.0f);
    EXPECT_NEAR(b.rotation[1], 0.0f, 1e-6f);  // up column (0, 1, 0)
    EXPECT_NEAR(b.rotation[4], 1.0f, 1e-6f);
    EXPECT_NEAR(b.rotation[7], 0.0f, 1e-6f);
    EXPECT_NEAR(b.rotation[0], cosf(-7.0f), 1e-5f);  // right column turned by -7 rad
    EXPECT_NEAR(b.rotation[6], -sinf(-7.0f), 1e-5f);

    // Any other angle stands on the ground normal, which leans against the slope.
    const Statue &c = statue(on_ground);
    EXPECT_LT(c.rotation[1], -0.01f);
    EXPECT_GT(c.rotation[4], 0.9f);

    // Moving a statue and placing it again follows the ground.
    Statue *moved = (Statue *)array_get(&g_statues, unrotated);
    moved->x = 200;
    track_place_statue(moved);
    EXPECT_FLOAT_EQ(moved->y, terrain_height_at(g_terrain, 200, 64) + 1.0f);
}

TEST_F(Scenery, StatuesKeepTheirNamesWhenNothingLoads)
{
    ASSERT_TRUE(trackfix::put("stw/fence.shp", "1 0 1 0 1 1 100 10"));
    ASSERT_TRUE(trackfix::put("stw/statues", "[1 0 2] 0.5 @stw/fence.zm @stw/fence.ppm @stw/fence.shp\n"
                                             "[3 1 4] 4 @stw/tree.zm null @stw/missing.shp\n"
                                             "[5 0 6] 1e40 @stw/bad.zm null null\n"
                                             "[7 0 8] 0 null @stw/only.ppm null\n"));
    track_add_statue(0, 0, 0, 0, "@startgate.zm", nullptr, nullptr);
    g_first_file_statue = g_statues.count;
    track_read_statues("@stw/statues");
    ASSERT_EQ(g_statues.count, g_first_file_statue + 3);

    const Statue &fence = statue(g_first_file_statue);
    ASSERT_NE(fence.shape, nullptr);
    EXPECT_EQ(fence.shape->count, 1);
    EXPECT_NE(fence.shape->source, nullptr);
    EXPECT_EQ(fence.model, nullptr);
    EXPECT_EQ(fence.texture, 0);
    const Statue &tree = statue(g_first_file_statue + 1);
    EXPECT_EQ(tree.shape, nullptr);  // missing shape: no collision, still a statue
    EXPECT_STREQ(tree.shape_name, "@stw/missing.shp");
    EXPECT_EQ(tree.texture_name, nullptr);

    g_track_dir = "stw";
    ASSERT_EQ(track_write_statues(), 1);
    EXPECT_EQ(test_read_file(trackfix::home_path("stw/statues")),
              "[1.000000 0.000000 2.000000] 0.500000 @stw/fence.zm @stw/fence.ppm @stw/fence.shp\n"
              "[3.000000 1.000000 4.000000] 4.000000 @stw/tree.zm null @stw/missing.shp\n"
              "[7.000000 0.000000 8.000000] 0.000000 null @stw/only.ppm null\n");
}

TEST_F(Scenery, StatueMapsFollowTextureThenModelName)
{
    g_track_loaders.texture = fake_texture;
    g_track_loaders.model = fake_model;
    s_models = {"@m/gate.zm"};
    s_textures = {{"@m/wall-repeat.png", 1}, {"@m/wall_norm-repeat.ppm", 2}, {"@m/gate_spec.png", 3},
                  {"@m/gate_spec.ppm", 4}, {"@m/plain.ppm", 5}, {"@m/plain_norm.seq", 6}};

    int a = track_add_statue(0, 0, 0, 0, "@m/gate.zm", "@m/wall-repeat.png", nullptr);
    EXPECT_EQ(statue(a).texture, 1);
    EXPECT_EQ(statue(a).normal_map, 2);
    EXPECT_EQ(statue(a).specular_map, 3);  // from the model name: .png before .ppm
    EXPECT_NE(statue(a).model, nullptr);

    int b = track_add_statue(0, 0, 0, 0, "@m/gate.zm", "@m/plain.ppm", nullptr);
    EXPECT_EQ(statue(b).texture, 5);
    EXPECT_EQ(statue(b).normal_map, 6);
    EXPECT_EQ(statue(b).specular_map, 3);

    // Shaders with one texture unit: no maps at all.
    g_shaders_enabled = 1;
    g_texture_units = 1;
    int c = track_add_statue(0, 0, 0, 0, "@m/gate.zm", "@m/plain.ppm", nullptr);
    EXPECT_EQ(statue(c).normal_map, 0);
    EXPECT_EQ(statue(c).specular_map, 0);
    g_texture_units = 2;
    int d = track_add_statue(0, 0, 0, 0, "@m/gate.zm", "@m/plain.ppm", nullptr);
    EXPECT_EQ(statue(d).normal_map, 6);
    EXPECT_EQ(statue(d).specular_map, 0);

    // Without a model nothing of the statue's textures is loaded.
    s_texture_requests.clear();
    int e = track_add_statue(0, 0, 0, 0, "@m/none.zm", "@m/plain.ppm", nullptr);
    EXPECT_EQ(statue(e).texture, 0);
    EXPECT_TRUE(s_texture_requests.empty());

    EXPECT_EQ(track_load_texture_variant("@m/wall-repeat.png", "-repeat.png", "_norm-repeat.ppm"), 2);
    EXPECT_EQ(track_load_texture_variant("@m/wall-repeat.png", ".ppm", "_norm.ppm"), 0);
}

TEST_F(Scenery, FlaggerCheckpointIndicesAreClamped)
{
    g_checkpoint_count = 20;
    ASSERT_TRUE(trackfix::put("flg/flaggers",
                              "[1 0 2] [5 0 6] 6 0.5 3.5 @s1.png @s2.png @s3.png @s4.png @s5.png\n"
                              "[10 1 10] 5 0.4 @l1.png @l2.png @l3.png @l4.png\n"
                              "[20 0 20] 5 0.4 300 -5 -1 7 @n.png @a.png\n"
                              "[30 0 30] 5 0.4 0 19 20 -2 @n.png @a.png\n"
                              "[40 0 40] 5 0.4 1 2 3\n"));
    track_read_flaggers("@flg/flaggers");
    EXPECT_EQ(g_start_flagger.billboard, 0);
    EXPECT_FLOAT_EQ(g_start_flagger.walk_time, 3.5f);
    EXPECT_FLOAT_EQ(g_start_flagger.end[2], 6.0f);
    EXPECT_EQ(g_lap_flagger.billboard, 1);
    ASSERT_EQ(g_flaggers.count, 2);
    const Flagger *f0 = (const Flagger *)array_get(&g_flaggers, 0);
    const Flagger *f1 = (const Flagger *)array_get(&g_flaggers, 1);
    EXPECT_EQ(f0->checkpoints[0], 19);
    EXPECT_EQ(f0->checkpoints[1], -1);
    EXPECT_EQ(f0->checkpoints[2], -1);
    EXPECT_EQ(f0->checkpoints[3], 7);
    EXPECT_EQ(f1->checkpoints[0], 0);
    EXPECT_EQ(f1->checkpoints[1], 19);
    EXPECT_EQ(f1->checkpoints[2], 19);
    EXPECT_EQ(f1->checkpoints[3], -1);
    EXPECT_EQ(g_billboards.count, 4);
    EXPECT_STREQ(billboard(f0->billboard).texture_name, "@n.png");
    EXPECT_FLOAT_EQ(billboard(1).y, 1.0f);

    // A missing file resets both single flaggers.
    track_read_flaggers("@flg/none");
    EXPECT_EQ(g_start_flagger.billboard, -1);
    EXPECT_EQ(g_lap_flagger.billboard, -1);
    EXPECT_FLOAT_EQ(g_start_flagger.walk_time, 1.0f);
}

TEST_F(Scenery, AddersReportArraysThatCannotTakeMore)
{
    track_scenery_free();
    EXPECT_EQ(track_add_billboard(0, 0, 0, 1, 1, "@x.png"), -1);
    EXPECT_EQ(track_add_statue(0, 0, 0, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(g_billboard_sort.count, 0);
    ASSERT_TRUE(track_scenery_create());
}

}  // namespace
