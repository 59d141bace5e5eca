// ".zm" reading, tangents, skinning, the model cache with levels of detail,
// the purge and the mesh2 export (no OpenGL context needed).
#include "gfx/model.h"
#include "tex_fixture.h"

#include <cmath>
#include <vector>
#include <zlib.h>

namespace {

// Loads a file of the given content; the model is the caller's.
Model *load_text(const std::string &content)
{
    // Each call writes under the same folder and file name and loads the result through the name
    // that gfx_put_file returns. Null comes back when the reader refuses the content.
    std::string name = gfx_put_file("zm", "m.zm", content);
    return model_load_file(name.c_str());
}

// Follows the next chain. A null model counts as 0, so a refused file and a wrong number of parts
// can be checked by the same comparison.
int part_count(const Model *m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// Three vertex records of position, normal and texture coordinates, then one triangle. A material
// line put before them must therefore end in "3 1", the vertex and triangle counts.
const char *TRIANGLE_RECORDS = "0 0 0  0 0 1  0 0\n"
                               "1 0 0  0 0 1  1 0\n"
                               "0 1 0  0 0 1  0 1\n"
                               "0 1 2\n";

// The material line reads shininess, alpha, red, green, blue, vertex count, triangle count. A
// headerless file has only the two counts and does not use this helper.
std::string triangle_part(const char *material)
{
    return std::string(material) + "\n" + TRIANGLE_RECORDS;
}

TEST(ModelRead, FormsAndFaults)
{
    struct Case {
        const char *what;
        std::string content;
        int parts;  // 0: the load fails
    } cases[] = {
        {"version 1", "ZM1\n" + triangle_part("32 0.5 0.1 0.2 0.3 3 1"), 1},
        {"version 1, two parts", "ZM1\n" + triangle_part("8 1 1 1 1 3 1") + triangle_part("-1 0.5 1 1 1 3 1"), 2},
        {"headerless", "3 1\n" + std::string(TRIANGLE_RECORDS), 1},
        {"version 3", "ZM3\n" + triangle_part("32 1 1 1 1 3 1"), 0},
        {"version 0", "ZM0\n" + triangle_part("32 1 1 1 1 3 1"), 0},
        {"header without number", "ZM\n" + triangle_part("32 1 1 1 1 3 1"), 0},
        {"empty file", "", 0},
        {"index = V", "ZM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 3\n", 0},
        {"negative index", "ZM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n-1 1 2\n", 0},
        {"bad second part keeps the first",
         "ZM1\n" + triangle_part("8 1 1 1 1 3 1") +
             "8 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 7\n",
         1},
        {"cut vertex record", "ZM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0\n", 0},
        {"infinite position", "ZM1\n32 1 1 1 1 3 1\n1e999 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n", 0},
        {"infinite material", "ZM1\n1e999 1 1 1 1 3 1\n" + std::string(TRIANGLE_RECORDS), 0},
        {"huge vertex count", "ZM1\n32 1 1 1 1 2000000000 1\n", 0},
        {"huge triangle count", "ZM1\n32 1 1 1 1 3 2000000000\n", 0},
        {"negative vertex count", "ZM1\n32 1 1 1 1 -3 1\n", 0},
        {"negative bone count", "ZM2\n-1 skel\n" + triangle_part("32 1 1 1 1 3 1"), 0},
        {"too many bones", "ZM2\n65 skel\n" + triangle_part("32 1 1 1 1 3 1"), 0},
        {"headerless huge count", "1500000 1\n", 0},
        {"headerless bad index", "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 9\n", 0},
    };
    // Every row goes the same way, including the refused ones, where model_free_parts receives
    // null. A fault in the first part gives 0, but a fault in the second leaves the first part
    // usable, so that row expects 1.
    for (const Case &c : cases) {
        Model *m = load_text(c.content);
        EXPECT_EQ(part_count(m), c.parts) << c.what;
        model_free_parts(m);
    }
}

TEST(ModelRead, MaterialAndVertexValues)
{
    // Three parts in file order: a normal one, a glowing one (-2) and a reflective one (-1), each
    // with its own alpha.
    Model *m = load_text("ZM1\n" + triangle_part("32 0.5 0.1 0.2 0.3 3 1") +
                         triangle_part("-2 0.25 1 0.5 0 3 1") + triangle_part("-1 0.75 0 0 1 3 1"));
    ASSERT_EQ(part_count(m), 3);
    EXPECT_EQ(m->shininess, 32.0f);
    EXPECT_EQ(m->colour[0], 0.1f);
    EXPECT_EQ(m->colour[3], 1.0f);  // normal parts are opaque whatever the alpha
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_EQ(m->weights, nullptr);
    EXPECT_EQ(m->display_list, 0u);  // no context
    // v is stored as 1 - v.
    EXPECT_EQ(m->texcoords[1], 1.0f);
    // Vertex 1 has v = 0 in the file, so 1 is stored; vertex 2 has v = 1 and ends up at 0.
    EXPECT_EQ(m->texcoords[3], 1.0f);
    EXPECT_EQ(m->texcoords[5], 0.0f);
    EXPECT_EQ(m->triangles[2], 2u);
    Model *glow = m->next;
    EXPECT_EQ(glow->shininess, MODEL_SHININESS_GLOWING);
    // Unlike the normal part, glowing and reflective parts keep the alpha from the file.
    EXPECT_EQ(glow->colour[3], 0.25f);
    EXPECT_EQ(m->next->next->colour[3], 0.75f);
    // The reflective third part marks the whole model.
    EXPECT_EQ(model_has_reflective_part(m), 1);
    model_free_parts(m);

    Model *plain = load_text("ZM1\n" + triangle_part("32 1 1 1 1 3 1"));
    EXPECT_EQ(model_has_reflective_part(plain), 0);
    model_free_parts(plain);

    // The headerless form carries no material, so the reader fills in shininess 32 and opaque
    // white.
    Model *old = load_text("3 1\n" + std::string(TRIANGLE_RECORDS));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->shininess, 32.0f);
    for (float c : old->colour)
        EXPECT_EQ(c, 1.0f);
    model_free_parts(old);
}

TEST(ModelRead, BoneWeightsAreNormalised)
{
    // With two bones each vertex record ends in two weights, which are divided by their sum: 1 and
    // 3 become 0.25 and 0.75. A sum of 0 cannot be divided by, so the first vertex gets equal
    // shares of 0.5.
    Model *m = load_text("ZM2\n2 rider_skeleton\n32 1 1 1 1 3 1\n"
                         "0 0 0 0 0 1 0 0 0 0\n"
                         "1 0 0 0 0 1 1 0 1 3\n"
                         "0 1 0 0 0 1 0 1 2 0\n"
                         "0 1 2\n");
    ASSERT_NE(m, nullptr);
    // Asserted before the loops, because weights and the second half of positions are there to
    // read only if the bones were accepted. With 3 vertices the current positions fill floats 0 to
    // 8 and the rest pose 9 to 17.
    ASSERT_EQ(m->bone_count, 2);
    const float expected[6] = {0.5f, 0.5f, 0.25f, 0.75f, 1.0f, 0.0f};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(m->weights[i], expected[i]) << i;
    // The rest pose is a copy of the positions read.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m->positions[9 + i], m->positions[i]);
    model_free_parts(m);
}

TEST(ModelTangents, HandednessAndDegenerateTriangles)
{
    Model *m = load_text("ZM1\n" + triangle_part("32 1 1 1 1 3 1"));
    ASSERT_NE(m, nullptr);
    // Stored uvs (0,1) (1,1) (0,0): T = +x, Bt = -y, whose cross product
    // opposes the face normal +z, so the tangent is turned around.
    for (int v = 0; v < 3; v++) {
        // The x component is -1 where T alone would give +1; that sign is what shows the turn.
        EXPECT_FLOAT_EQ(m->tangents[v * 3], -1.0f);
        EXPECT_FLOAT_EQ(m->tangents[v * 3 + 1], 0.0f);
    }
    model_free_parts(m);

    // All texture coordinates equal: a tiny tangent along the longer edge
    // (p2 - p0 = (0, 3, 4)), normalised afterwards.
    Model *d = load_text("ZM1\n32 1 1 1 1 3 1\n"
                         "0 0 0 0 0 1 0.5 0.5\n"
                         "1 0 0 0 0 1 0.5 0.5\n"
                         "0 3 4 0 0 1 0.5 0.5\n"
                         "0 1 2\n");
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->tangents[0], 0.0f);
    // The other edge, p1 - p0, has length 1 and this one length 5, so the result is (0, 3, 4) / 5
    // = (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(d->tangents[1], 0.6f);
    EXPECT_FLOAT_EQ(d->tangents[2], 0.8f);
    model_free_parts(d);
}

TEST(ModelSkin, TwoBones)
{
    // One vertex and no triangles are enough for skinning. The trailing weights 1 and 3 are
    // normalised to 0.25 and 0.75 on loading.
    Model *m = load_text("ZM2\n2 s\n32 1 1 1 1 1 0\n1 2 3  1 0 0  0 0  1 3\n");
    ASSERT_NE(m, nullptr);
    // For each bone the vertex has the origin subtracted, is rotated, and then has the bone
    // position added. Bone 1 takes (1, 2, 3) to (0, 2, 3), then (-2, 0, 3), then (-2, 5, 3). The
    // nine rotation values of a bone are stored column by column: the first three are the image of
    // the x axis.
    const float origins[6] = {0, 0, 0, 1, 0, 0};
    const float positions[6] = {10, 0, 0, 0, 5, 0};
    // Bone 1 maps (x, y, z) to (-y, x, z).
    const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};

    model_skin(m, origins, positions, rotations, 3);  // wrong bone count: untouched
    EXPECT_EQ(m->positions[0], 1.0f);

    model_skin(m, origins, positions, rotations, 2);
    // 0.25 * (11, 2, 3) + 0.75 * (-2, 5, 3)
    EXPECT_FLOAT_EQ(m->positions[0], 1.25f);
    // 0.25 * 2 + 0.75 * 5 = 4.25.
    EXPECT_FLOAT_EQ(m->positions[1], 4.25f);
    EXPECT_FLOAT_EQ(m->positions[2], 3.0f);
    // normal: 0.25 * (1, 0, 0) + 0.75 * (0, 1, 0), normalised
    EXPECT_NEAR(m->normals[0], 0.25 / std::sqrt(0.625), 1e-6);
    // Normals are only rotated, with no origin or position applied. The blend (0.25, 0.75, 0) has
    // length sqrt(0.0625 + 0.5625), hence the division.
    EXPECT_NEAR(m->normals[1], 0.75 / std::sqrt(0.625), 1e-6);
    EXPECT_NEAR(m->normals[2], 0.0, 1e-6);
    // Skinning again starts from the rest pose, not from the last result.
    model_skin(m, origins, positions, rotations, 2);
    // Starting from the previous result (1.25, 4.25, 3) would give 0.25 * 11.25 - 0.75 * 4.25 =
    // -0.375 here.
    EXPECT_FLOAT_EQ(m->positions[0], 1.25f);
    model_free_parts(m);
}

TEST(ModelExport, Mesh2IsByteExact)
{
    // The three normals differ and one position has a fraction and a negative value, so swapped
    // lists, lost signs or changed number formatting would alter the text.
    Model *m = load_text("ZM1\n32 1 1 1 1 3 1\n"
                         "0 0 0  0 0 1  0 0\n"
                         "1.5 0 -2  0 1 0  1 0.25\n"
                         "0 1 0  1 0 0  0 1\n"
                         "0 1 2\n");
    ASSERT_NE(m, nullptr);
    std::string path = test_make_dir("mesh2") + "/out.pov";
    VfsFile *f = vfs_open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(model_export_mesh2(m, f), 1);
    EXPECT_EQ(vfs_close(f), 1);
    // Numbers have six decimals and the last entry of a list has no comma. The texture coordinates
    // are written as stored, so 0.25 from the input appears as 0.75.
    EXPECT_EQ(test_read_file(path), "mesh2 {\n"
                                    "\tvertex_vectors {\n"
                                    "\t\t3\n"
                                    "\t\t<0.000000,0.000000,0.000000>,\n"
                                    "\t\t<1.500000,0.000000,-2.000000>,\n"
                                    "\t\t<0.000000,1.000000,0.000000>\n"
                                    "\t}\n"
                                    "\tnormal_vectors {\n"
                                    "\t\t3\n"
                                    "\t\t<0.000000,0.000000,1.000000>,\n"
                                    "\t\t<0.000000,1.000000,0.000000>,\n"
                                    "\t\t<1.000000,0.000000,0.000000>\n"
                                    "\t}\n"
                                    "\tuv_vectors {\n"
                                    "\t\t3\n"
                                    "\t\t<0.000000,1.000000>,\n"
                                    "\t\t<1.000000,0.750000>,\n"
                                    "\t\t<0.000000,0.000000>\n"
                                    "\t}\n"
                                    "\tface_indices {\n"
                                    "\t\t1\n"
                                    "\t\t<0,1,2>\n"
                                    "\t}\n"
                                    "}\n");
    model_free_parts(m);
}

// ---- cache ---------------------------------------------------------------------------

class ModelCache : public testing::Test {
protected:
    // The generation is a global that each test overwrites, so it is saved here for TearDown. The
    // file system state is reset so that no earlier test's files are still known.
    void SetUp() override
    {
        saved_generation_ = g_model_generation;
        vfs_reset_for_test();
    }
    void TearDown() override
    {
        // Everything these tests loaded is outside the next generation.
        g_model_generation = saved_generation_ + 1000;
        // The purge compares against the current generation, so it has to run between the change
        // above and the restore below. Models of generation 0 count as permanent and stay.
        model_purge_unused();
        g_model_generation = saved_generation_;
        g_lod_bias = 0;
        g_lod_scale = 1;
        vfs_reset_for_test();
    }
    int saved_generation_ = 0;
};

// Looks for the pointer itself in the global list, whose elements are Model pointers. The model is
// not dereferenced, so a test may ask about one that a purge has already removed.
bool cached(const Model *m)
{
    for (int i = 0; i < g_model_list.count; i++)
        if (*(Model **)array_get(&g_model_list, i) == m)
            return true;
    return false;
}

TEST_F(ModelCache, CaseMismatchGivesTheSameModel)
{
    g_model_generation = 501;
    std::string name = gfx_put_file("cache", "Crate.zm", "ZM1\n" + triangle_part("8 1 1 1 1 3 1"));
    Model *a = model_get(name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->generation, 501);
    std::string lower = name;
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    Model *b = model_get(lower.c_str());
    // The same pointer means that the differently spelled name found the cached entry and no
    // second copy was loaded.
    EXPECT_EQ(b, a);
    EXPECT_TRUE(gfx_console_has(("Warning: case mismatch on '" + lower + "'").c_str()));
    EXPECT_EQ(model_get("@cache/missing.zm"), nullptr);
    // The model keeps the name it was first loaded under, not the later lower-case spelling.
    EXPECT_STREQ(model_name(a), name.c_str());
}

TEST_F(ModelCache, PurgeKeepsPermanentAndCurrentModels)
{
    std::string body = "ZM1\n" + triangle_part("8 1 1 1 1 3 1");
    std::string n_perm = gfx_put_file("purge", "perm.zm", body);
    std::string n_a = gfx_put_file("purge", "a.zm", body);
    std::string n_b = gfx_put_file("purge", "b.zm", body);

    // Generation 0 marks what is loaded now as permanent. The stamp is taken from the global at
    // the time of model_get, so it must be set before the call.
    g_model_generation = 0;
    Model *perm = model_get(n_perm.c_str());
    g_model_generation = 601;  // track A
    Model *a = model_get(n_a.c_str());
    Model *b = model_get(n_b.c_str());
    // All models are either permanent or of the current generation 601, so nothing may go yet.
    model_purge_unused();
    EXPECT_TRUE(cached(perm) && cached(a) && cached(b));

    g_model_generation = 602;  // track B asks for b only
    // A cache hit also renews the stamp: b moves from 601 to 602 and survives the next purge,
    // while a stays at 601 and is dropped.
    EXPECT_EQ(model_get(n_b.c_str()), b);
    model_purge_unused();
    EXPECT_TRUE(cached(perm));
    EXPECT_FALSE(cached(a));
    EXPECT_TRUE(cached(b));
    EXPECT_EQ(b->generation, 602);
    EXPECT_EQ(perm->generation, 0);
}

void write_gzip(const std::string &path, const std::string &data)
{
    // A failing ASSERT leaves only this helper, and the calling test goes on without the file.
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, data.data(), (unsigned)data.size());
    gzclose(gz);
}

TEST_F(ModelCache, LevelsOfDetailFromTheListing)
{
    g_model_generation = 701;
    std::string body = "ZM1\n" + triangle_part("8 1 1 1 1 3 1");
    std::string base = gfx_put_file("lod", "pine.zm", body);  // "@lodN/pine.zm"
    // Cuts the leading "@" and the file name but keeps the slash: "@lodN/pine.zm" gives "lodN/".
    std::string folder = base.substr(1, base.size() - 1 - strlen("pine.zm"));
    // Two usable levels, one of them compressed, and three files that must not become levels: one
    // with unreadable content, one without a number after "_lod", and one belonging to another
    // base name.
    test_write_file(gfx_home_path(folder + "pine_lod4.zm"), body);
    write_gzip(gfx_home_path(folder + "pine_lod6.zm.gz"), body);
    test_write_file(gfx_home_path(folder + "pine_lod3.zm"), "not a model");
    test_write_file(gfx_home_path(folder + "pine_lodx.zm"), body);
    test_write_file(gfx_home_path(folder + "pinecone_lod2.zm"), body);
    // The levels are found through the file listing, so it has to be reset after the files are
    // written and before model_get.
    vfs_reset_for_test();

    Model *m = model_get(base.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lod_distance, 0.0f);
    Model *l1 = m->next_lod;
    ASSERT_NE(l1, nullptr);
    // The number in the file name is an exponent of two: level 4 starts at 2^4 = 16 and level 6 at
    // 2^6 = 64.
    EXPECT_EQ(l1->lod_distance, 16.0f);
    EXPECT_EQ(std::string(l1->name), "@" + folder + "pine_lod4.zm");
    Model *l2 = l1->next_lod;
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->lod_distance, 64.0f);
    // The level was stored as ".zm.gz", yet its name has no ".gz".
    EXPECT_EQ(std::string(l2->name), "@" + folder + "pine_lod6.zm");
    EXPECT_EQ(l2->next_lod, nullptr);
    // Levels are reached only through next_lod of the base model and have no entries of their own
    // in the cache list.
    EXPECT_FALSE(cached(l1) || cached(l2));

    // The rows fit distance * scale + bias compared with lod_distance, where reaching the limit is
    // enough. 40 * 0.5 = 20 gives l1, 32 * 2 = 64 gives l2 and 14 + 50 = 64 gives l2. The last row
    // shows that the bias is not scaled: 0 + 100 still picks l2.
    struct Case {
        float bias, scale, distance;
        const Model *level;
    } cases[] = {
        {0, 1, 10, m}, {0, 1, 16, l1}, {0, 1, 63, l1}, {0, 1, 64, l2},
        {0, 0.5f, 40, l1}, {0, 2, 32, l2}, {50, 1, 1, l1}, {50, 1, 14, l2},
        {100, 0.000001f, 0, l2},
    };
    // Camera and object share x = 5, so their distance is just the object's z.
    g_camera_pos[0] = 5;
    g_camera_pos[1] = 0;
    g_camera_pos[2] = 0;
    for (const Case &c : cases) {
        g_lod_bias = c.bias;
        g_lod_scale = c.scale;
        const float object[3] = {5, 0, c.distance};
        EXPECT_EQ(model_choose_lod(m, object), c.level)
            << "bias " << c.bias << " scale " << c.scale << " distance " << c.distance;
    }
    // TearDown resets the bias and scale but not the camera, so this is undone here.
    g_camera_pos[0] = 0;
}

TEST_F(ModelCache, PlainNamesHaveNoLevels)
{
    g_model_generation = 702;
    std::string body = "ZM1\n" + triangle_part("8 1 1 1 1 3 1");
    std::string name = gfx_put_file("plain", "rock.zm", body);
    // The 8 characters taken off are the "@" and "rock.zm". The sibling has a valid level name, so
    // only the way the model is requested can keep it out.
    test_write_file(gfx_home_path(name.substr(1, name.size() - 8) + "rock_lod4.zm"), body);
    vfs_reset_for_test();
    // Without the "@" this is an ordinary path to the same file; the model loads, but no levels
    // are looked up for it.
    std::string path = gfx_home_path(name.substr(1));
    Model *m = model_get(path.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->next_lod, nullptr);
}

}  // namespace
