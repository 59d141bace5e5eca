// "edinfo" and "track.pov".
#include "editor_fixture.h"

#include "files/vfs.h"
#include "gfx/model.h"

#include <string>

namespace {

// Gives each test a track folder of its own and a flat terrain at height 1. The editor is set up
// inside make(), before track_path names the folder, so a test that wants edinfo read must write
// the file and then call editor_init again. The path is set last because the terrain it is stored
// in doesn't exist before make().
class FilesTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        vfs_reset_for_test();
        make(6, 2.0f, [](int, int) { return 1.0f; });
        track_ = unique_track("edfiles");
        std::snprintf(t()->track_path, sizeof t()->track_path, "@%s", track_.c_str());
    }
    void TearDown() override
    {
        vfs_reset_for_test();
        EditorTest::TearDown();
    }
    std::string home(const char *file) { return home_folder_path() + track_ + "/" + file; }

    // The arrays hold untyped items, so the casts here must match what is appended:
    // EditorProfilePoint for points and uint8_t for segment types. The two arrays run in parallel,
    // with item i of both belonging to the same profile point.
    static EditorGradient &grad(int i) { return *(EditorGradient *)array_get(&g_editor.gradients, i); }
    static EditorProfilePoint &pt(int g, int i) { return *(EditorProfilePoint *)array_get(&grad(g).points, i); }
    static int type(int g, int i) { return *(uint8_t *)array_get(&grad(g).segment_types, i); }

    std::string track_;
};

}  // namespace

// Writes two gradients, reads them into a fresh editor and writes them again. The second write
// must give the same bytes, which shows that six decimals lose nothing further once a value has
// been through the file.
TEST_F(FilesTest, EdinfoRoundTrip)
{
    editor_gradient_new();
    grad(0).start_x = 12.25f;
    grad(0).start_z = -3.5f;
    grad(0).end_x = 100.125f;
    grad(0).end_z = 7.0f;
    editor_profile_set_segment_type(0);
    editor_gradient_new();
    EditorProfilePoint mid = {20.5f, 3.0625f};
    const uint8_t curve = EDITOR_SEGMENT_CURVE;
    // A new gradient has points at 0 and 50, so the appended point gets index 2. Swapping it with
    // index 1 gives 0, 20.5, 50. The swap moves points and not types, which is why the type at
    // index 1 is set separately afterwards.
    array_append(&grad(1).points, &mid);
    array_append(&grad(1).segment_types, &curve);
    std::swap(pt(1, 1), pt(1, 2));  // kept in ascending order
    *(uint8_t *)array_get(&grad(1).segment_types, 1) = EDITOR_SEGMENT_CURVE;
    pt(1, 1).height = 0.123456f;
    ASSERT_EQ(editor_write_edinfo(), 1);
    const std::string text = test_read_file(home("edinfo"));
    // The 52 characters are the whole first line without its line ending, so the check doesn't
    // depend on what follows it.
    EXPECT_EQ(text.substr(0, 52), "add_gradient 12.250000 -3.500000 100.125000 7.000000");

    // Read back by a new set-up.
    const EditorGradient a = grad(1);
    // The points are copied out because a is a shallow copy whose items still belong to the
    // editor, and the editor_init below replaces the editor's gradients.
    std::vector<EditorProfilePoint> pts((EditorProfilePoint *)a.points.items,
                                        (EditorProfilePoint *)a.points.items + a.points.count);
    editor_init(nullptr, t());
    ASSERT_EQ(g_editor.gradients.count, 2);
    // After reading, the last gradient in the file is the selected one.
    EXPECT_EQ(g_editor.selected_gradient, 1);
    EXPECT_EQ(grad(0).end_x, 100.125f);
    ASSERT_EQ(grad(1).points.count, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(pt(1, i).distance, pts[(size_t)i].distance, 1e-6);
        EXPECT_NEAR(pt(1, i).height, pts[(size_t)i].height, 1e-6);
    }
    EXPECT_EQ(type(1, 1), EDITOR_SEGMENT_CURVE);
    EXPECT_EQ(type(1, 0), EDITOR_SEGMENT_LINE);
    // And written again, byte for byte.
    ASSERT_EQ(editor_write_edinfo(), 1);
    EXPECT_EQ(test_read_file(home("edinfo")), text);
}

// Runs edinfo texts through editor_init, most of them damaged in one way. A line that can't be
// used is dropped by itself and the reading goes on. A point belongs to the latest accepted
// gradient, so when "add_gradient nan 2 3 4" is refused, the good point after it has no owner and
// is dropped as well.
TEST_F(FilesTest, EdinfoLinesTable)
{
    struct Case {
        const char *name;
        std::string text;
        // An add_point line gives type, distance, height, while the pairs here hold distance
        // first: "add_point 1 5 6" is expected as {5, 1}. In the table {} means no gradient at all
        // and {{}} means one gradient without points.
        std::vector<std::vector<std::pair<float, int>>> gradients;  // (distance, type) per point
    };
    const Case cases[] = {
        {"point before any gradient", "add_point 0 1 2\n", {}},
        {"three numbers", "add_gradient 1 2 3\n", {}},
        {"keyword glued to more", "add_gradientx 1 2 3 4\nadd_points 0 1 1\n", {}},
        {"bare keyword", "add_gradient\n", {}},
        {"leading blanks, curve", "   \tadd_gradient 1 2 3 4\nadd_point 1 5 6\n", {{{5.0f, 1}}}},
        {"other type numbers are Line", "add_gradient 1 2 3 4\nadd_point 7 5 6\n", {{{5.0f, 0}}}},
        {"gradient without points", "add_gradient 0 0 1 1\n", {{}}},
        {"not finite gradient", "add_gradient nan 2 3 4\nadd_point 0 1 1\n", {}},
        {"not finite point", "add_gradient 0 0 1 1\nadd_point 0 inf 3\nadd_point 0 2 nan\n", {{}}},
        {"short point", "add_gradient 0 0 1 1\nadd_point 1 2\n", {{}}},
        {"sorted, first of equal distances kept",
         "add_gradient 0 0 10 0\nadd_point 1 10 1\nadd_point 0 0 0\nadd_point 0 10 5\nadd_point 0 4 5\n",
         {{{0.0f, 0}, {4.0f, 0}, {10.0f, 1}}}},
        {"two gradients, other lines ignored",
         "# a comment\nadd_gradient 0 0 1 1\nadd_point 0 0 0\nrubbish\nadd_gradient 5 5 6 6\nadd_point 0 1 1\nadd_point 0 2 2\n",
         {{{0.0f, 0}}, {{1.0f, 0}, {2.0f, 0}}}},
        {"long line", "add_gradient 1 2 3 4" + std::string(1500, ' ') + "9 9\nadd_point 0 3 3\n", {{{3.0f, 0}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_write_file(home("edinfo"), c.text));
        // The cases overwrite the same file, so the file layer is reset and the editor set up
        // again to make each result come from its own text.
        vfs_reset_for_test();
        editor_init(nullptr, t());
        ASSERT_EQ(g_editor.gradients.count, (int)c.gradients.size());
        for (size_t g = 0; g < c.gradients.size(); g++) {
            ASSERT_EQ(grad((int)g).points.count, (int)c.gradients[g].size());
            // A dropped or sorted point must take its type along, or the parallel arrays would no
            // longer match.
            ASSERT_EQ(grad((int)g).segment_types.count, (int)c.gradients[g].size());
            for (size_t i = 0; i < c.gradients[g].size(); i++) {
                EXPECT_EQ(pt((int)g, (int)i).distance, c.gradients[g][i].first);
                EXPECT_EQ(type((int)g, (int)i), c.gradients[g][i].second);
            }
        }
        // Two points were given at distance 10, with heights 1 and 5. Distance and type alone
        // don't fully tell which one stayed; the height 1 shows that it was the first.
        if (c.name == std::string("sorted, first of equal distances kept")) {
            EXPECT_EQ(pt(0, 2).height, 1.0f);
        }
        EXPECT_STREQ(g_editor.status, "OK");
    }
}

TEST_F(FilesTest, GeneratedTestTrackOpensWithItsGradient)
{
    const std::string track = unique_track("edgen");
    if (!install_generated_track(track))
        GTEST_SKIP() << "generated test track missing";
    TerrainPtr loaded = new_terrain();
    ASSERT_EQ(terrain_load(loaded.get(), ("@" + track).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    editor_init(nullptr, loaded.get());
    ASSERT_EQ(g_editor.gradients.count, 1);
    EXPECT_EQ(grad(0).points.count, 3);
    EXPECT_EQ(type(0, 1), EDITOR_SEGMENT_CURVE);
    // The terrain is a local that is gone before TearDown runs, so the editor is shut down here
    // while its terrain still exists. TearDown then calls editor_free a second time.
    editor_free();
}

// A leading @ and the extension are dropped, and characters that can't stand in an identifier
// become underscores. Of a path, the last slash and what follows it are used, so "@models/rock.zm"
// gives "_rock" and "@deep/er/9.png" gives "_9". A bare name starting with a digit gets an
// underscore in front. A dot inside a folder name, as in "a.b/noext", doesn't start an extension.
TEST_F(FilesTest, IdentifiersOfFileNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"@models/rock.zm", "_rock"}, {"tree.png", "tree"},      {"9lives.zm", "_9lives"},
        {"@x-y z.png", "x_y_z"},      {"a.b/noext", "_noext"},   {"@deep/er/9.png", "_9"},
        {"plain", "plain"},           {"", ""},
    };
    const std::string path = home("idents");
    for (const auto &c : cases) {
        VfsFile *f = vfs_open(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        editor_pov_write_ident(f, c.first);
        // The file must be closed before it is read back. The next case opens the same path with
        // "wb", which starts it empty again.
        ASSERT_EQ(vfs_close(f), 1);
        EXPECT_EQ(test_read_file(path), c.second) << c.first;
    }
}

// Compares the whole exported file. The scene holds a model used twice, a missing model, a quote
// in a texture name and billboard names that collide, so the sharing, skipping, escaping and
// renaming show in one text.
TEST_F(FilesTest, GoldenTrackPov)
{
    const char *zm = "ZM1\n32 1 1 1 1 3 1\n0 0 0  0 0 1  0 0\n1.5 0 -2  0 1 0  1 0.25\n0 1 0  1 0 0  0 1\n0 1 2\n";
    const std::string rock = "@" + track_ + "/models/rock.zm", post = "@" + track_ + "/9post.zm";
    ASSERT_TRUE(test_write_file(home("models/rock.zm"), zm));
    ASSERT_TRUE(test_write_file(home("9post.zm"), zm));
    vfs_reset_for_test();
    ASSERT_TRUE(track_scenery_create());
    const int saved_generation = g_model_generation;
    g_model_generation = 4242;
    // Statues get their models through this hook. It has to be set before the first statue is
    // added, and is cleared again at the end of the test.
    g_track_loaders.model = model_get;

    // The y given is a height above the ground. The terrain is flat at 1, so 0.5 is exported as
    // 1.5.
    track_add_statue(10, 0.5f, 20, 4.0f, rock.c_str(), "@models/rock.ppm", nullptr);
    track_add_statue(30, 0, 40, 4.0f, "missing.zm", nullptr, nullptr);  // no model: not exported
    track_add_statue(50, 0, 60, 4.0f, rock.c_str(), nullptr, nullptr);
    track_add_statue(70, 1, 80, 4.0f, post.c_str(), "say\"hi.png", nullptr);
    track_add_billboard(1, 0, 1, 1, 1, "roost.png");  // generated: not exported
    // Billboards below this index count as generated, so the one already added at index 0 is left
    // out and the export starts at index 1.
    g_first_file_billboard = 1;
    // "a-b.png" and "a_b.png" both turn into the identifier a_b. The first keeps it and the second
    // becomes a_b_2. The fourth billboard added from here on names "a-b.png" again and reuses a_b.
    // The one without a texture is skipped.
    track_add_billboard(5, 2, 6, 4, 0.5f, "a-b.png");
    track_add_billboard(7, 0, 8, 4, 0.5f, nullptr);
    track_add_billboard(9, 0, 10, 4, 0.5f, "a_b.png");
    track_add_billboard(11, 0, 12, 4, 0.5f, "a-b.png");
    // Set by hand, apart from the real heights, to pin the height field: its vertical scale is 6 -
    // (-2) = 8 and its offset is -2.
    t()->min_height = -2.0f;
    t()->max_height = 6.0f;

    // The mesh blocks as the model writer gives them.
    const std::string mesh_path = home("mesh");
    VfsFile *m = vfs_open(mesh_path.c_str(), "wb");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(model_export_mesh2(((Statue *)array_get(&g_statues, 0))->model, m), 1);
    ASSERT_EQ(vfs_close(m), 1);
    const std::string mesh = test_read_file(mesh_path);

    ASSERT_EQ(editor_export_pov(), 1);
    // The model's declaration appears once per model, though two statues use the rock. Both files
    // hold the same model text, so the same mesh string serves for both declarations.
    const std::string expected =
        "#declare _rock = " + mesh + "#declare _9post = " + mesh +
        "#declare statues = union {\n"
        "\tobject {\n\t\t_rock\n"
        "\t\ttexture { uv_mapping pigment { image_map { ppm \"models/rock.ppm\"} } scale <1,-1,1> }\n"
        "\t\tmatrix <1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000,0,0,0>\n"
        "\t\ttranslate <10.000000,1.500000,20.000000>\n\t}\n"
        "\tobject {\n\t\t_rock\n"
        "\t\tmatrix <1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000,0,0,0>\n"
        "\t\ttranslate <50.000000,1.000000,60.000000>\n\t}\n"
        "\tobject {\n\t\t_9post\n"
        "\t\ttexture { uv_mapping pigment { image_map { png \"say\\\"hi.png\"} } scale <1,-1,1> }\n"
        "\t\tmatrix <1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000,0,0,0>\n"
        "\t\ttranslate <70.000000,2.000000,80.000000>\n\t}\n"
        "}\n"
        "#declare billboards = union {\n"
        "object {\n\ta_b()\n\ttranslate <5.000000,3.000000,6.000000>\n}\n"
        "object {\n\ta_b_2()\n\ttranslate <9.000000,1.000000,10.000000>\n}\n"
        "object {\n\ta_b()\n\ttranslate <11.000000,1.000000,12.000000>\n}\n"
        "}\n"
        "#declare ground = height_field {\n\tpng \"terrain.png\"\n"
        "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <256.000000,8.000000,256.000000>\n"
        "\ttranslate <0,-2.000000,0>\n}\n";
    EXPECT_EQ(test_read_file(home("track.pov")), expected);

    g_track_loaders = TrackLoaders{};
    track_scenery_free();
    g_first_file_billboard = 0;
    // The generation is moved far past the one the test's models were loaded under, so that the
    // purge sees them as unused. The saved value is put back afterwards.
    g_model_generation = 4242 + 1000;
    model_purge_unused();
    g_model_generation = saved_generation;
}

TEST_F(FilesTest, TrackPovWithoutStatuesAndTheFailures)
{
    ASSERT_TRUE(track_scenery_create());
    ASSERT_EQ(editor_export_pov(), 1);
    const std::string text = test_read_file(home("track.pov"));
    // Without statues their union is left out completely, while the billboards' union is written
    // even when empty.
    EXPECT_EQ(text.substr(0, 40), "#declare billboards = union {\n}\n#declare");

    // Edited since the last save: the height field would be stale.
    g_editor.mode = EDITOR_RAISE;
    stroke(50.0f, 50.0f, 1);
    EXPECT_EQ(editor_export_pov(), 0);
    EXPECT_STREQ(g_editor.status, "Save first");
    // Cleared by hand so that the next export gets past the "Save first" check and fails where
    // this part wants it to, at opening the file.
    g_editor.unsaved = 0;

    // A folder the file layer refuses.
    std::snprintf(t()->track_path, sizeof t()->track_path, "@../outside");
    con_clear();
    EXPECT_EQ(editor_export_pov(), 0);
    EXPECT_TRUE(console_contains("Can't open 'track.pov'"));
    EXPECT_EQ(editor_write_edinfo(), 0);
    EXPECT_TRUE(console_contains("Can't open 'edinfo'"));
    track_scenery_free();
}

// Follows the user's order: edit, a refused export, save, then an export that works. The save has
// to clear the unsaved mark for the second export to run.
TEST_F(FilesTest, SaveThenExportOnTheGeneratedTrack)
{
    const std::string track = unique_track("edsave");
    if (!install_generated_track(track))
        GTEST_SKIP() << "generated test track missing";
    TerrainPtr loaded = new_terrain();
    ASSERT_EQ(terrain_load(loaded.get(), ("@" + track).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
    ASSERT_TRUE(track_scenery_create());
    // The global points into the local string, so it is set back to nullptr before the test ends.
    // TearDown restores g_terrain but not this one.
    g_track_dir = track.c_str();
    g_terrain = loaded.get();
    editor_init(nullptr, loaded.get());
    g_editor.mode = EDITOR_RAISE;
    stroke(200.0f, 200.0f, 1);
    EXPECT_EQ(editor_export_pov(), 0);
    EXPECT_STREQ(g_editor.status, "Save first");
    editor_save();
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_EQ(editor_export_pov(), 1);
    const std::string folder = home_folder_path() + track + "/";
    EXPECT_NE(test_read_file(folder + "track.pov").find("#declare ground"), std::string::npos);
    EXPECT_NE(test_read_file(folder + "edinfo").find("add_gradient 60.000000"), std::string::npos);
    EXPECT_FALSE(test_read_file(folder + "terrain.png").empty());
    editor_free();
    g_track_dir = nullptr;
    track_scenery_free();
}
