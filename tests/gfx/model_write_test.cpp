// The text-model writer against the game's own model reader.
#include "gfx/model.h"

#include "files/vfs.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Frees the model however the test ends, including the early return of a failed ASSERT.
struct Loaded {
    Model *model = nullptr;
    ~Loaded() { model_free_parts(model); }
};

// Uses EXPECT because ASSERT needs a function that returns void; after a failed write the path is
// still returned and the load that follows fails.
std::string save(const std::string &text)
{
    std::string path = test_make_dir("zm") + "/m.zm";
    EXPECT_TRUE(test_write_file(path, text));
    return path;
}

// Counts by following the next links, so a null model has 0 parts.
int parts_of(const Model *m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// Writes two linked parts to a file and compares what the reader returns with the input arrays. A
// vertex is ten numbers here: position, normal, two texture coordinates and one weight for each of
// the two bones.
TEST(ModelWrite, SkinnedPartsReadBackValueForValue)
{
    // Two parts of two bones; values exact in binary at two decimals.
    const std::vector<double> a = {0.5, 1.25, -2, 0, 1, 0, 0.25, 0.75, 1, 0,
                                   -1.5, 0, 3.5, 1, 0, 0, 1, 0, 0.5, 0.5,
                                   2, -0.25, 0, 0, 0, -1, 0, 1, 0, 1};
    const std::vector<uint32_t> ta = {0, 1, 2};
    const std::vector<double> b = {1, 1, 1, 0, 0, 1, 0.5, 0.5, 0.25, 0.75};
    const std::vector<uint32_t> tb = {0, 0, 0};
    // Shininess comes first, then the colour, the vertex count and the triangle count. The -1 of
    // the second part must read back as MODEL_SHININESS_REFLECTIVE.
    ModelTextPart parts[2] = {
        {24, {0.25, 0.5, 0.75, 1}, 3, 1, a.data(), ta.data()},
        {-1, {1, 1, 1, 0.5}, 1, 1, b.data(), tb.data()},
    };
    const ModelTextStyle style{3, 2, 1};
    std::string path = test_make_dir("zm") + "/rider.zm";
    VfsFile *f = vfs_open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(model_write_text(f, parts, 2, 2, "rider", style), 1);
    // The close is checked too, because buffered data may reach the file only then and the reader
    // opens it next.
    ASSERT_EQ(vfs_close(f), 1);

    Loaded l;
    l.model = model_load_file(path.c_str());
    ASSERT_NE(l.model, nullptr);
    ASSERT_EQ(parts_of(l.model), 2);
    const Model *m = l.model;
    EXPECT_EQ(m->bone_count, 2);
    EXPECT_FLOAT_EQ(m->shininess, 24);
    EXPECT_FLOAT_EQ(m->colour[0], 0.25f);
    EXPECT_FLOAT_EQ(m->colour[1], 0.5f);
    EXPECT_FLOAT_EQ(m->colour[2], 0.75f);
    ASSERT_EQ(m->vertex_count, 3);
    ASSERT_EQ(m->triangle_count, 1);
    for (int v = 0; v < 3; v++) {
        const double *in = &a[(size_t)v * 10];
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(m->positions[v * 3 + k], (float)in[k]) << v;
            EXPECT_FLOAT_EQ(m->normals[v * 3 + k], (float)in[3 + k]) << v;
        }
        EXPECT_FLOAT_EQ(m->texcoords[v * 2], (float)in[6]);
        // The second texture coordinate is flipped on the way in: the first vertex has 0.75 in the
        // text and 0.25 in the model.
        EXPECT_FLOAT_EQ(m->texcoords[v * 2 + 1], 1.0f - (float)in[7]);
        EXPECT_FLOAT_EQ(m->weights[v * 2], (float)in[8]);
        EXPECT_FLOAT_EQ(m->weights[v * 2 + 1], (float)in[9]);
    }
    EXPECT_EQ(m->triangles[0], 0u);
    EXPECT_EQ(m->triangles[2], 2u);
    EXPECT_FLOAT_EQ(m->next->shininess, MODEL_SHININESS_REFLECTIVE);
    EXPECT_FLOAT_EQ(m->next->colour[3], 0.5f);
    EXPECT_FLOAT_EQ(m->next->weights[1], 0.75f);
}

TEST(ModelWrite, NumberStyles)
{
    // The -0.0001 tells the styles apart: four decimals keep it, while the shorter style rounds it
    // to a plain 0 without a minus sign.
    const std::vector<double> v = {0.1, -0.0001, 2, 0, 1, 0, 0, 1};
    const std::vector<uint32_t> t = {0, 0, 0};
    ModelTextPart part{16, {0.3, 0.3, 0.3, 1}, 1, 1, v.data(), t.data()};
    // The header line puts the fourth colour value ahead of the other three, so {0.3, 0.3, 0.3, 1}
    // appears as 1 0.3 0.3 0.3 after the shininess, followed by the two counts.
    EXPECT_EQ(model_text(&part, 1, 0, nullptr, ModelTextStyle{4, 4, 0}),
              "ZM1\n16.0000 1.0000 0.3000 0.3000 0.3000 1 1\n"
              "0.1000 -0.0001 2.0000 0.0000 1.0000 0.0000 0.0000 1.0000\n0 0 0\n");
    EXPECT_EQ(model_text(&part, 1, 0, nullptr, ModelTextStyle{3, 2, 1}),
              "ZM1\n16 1 0.3 0.3 0.3 1 1\n0.1 0 2 0 1 0 0 1\n0 0 0\n");
    // The shortened numbers must still be readable, not just match the expected string.
    Loaded l;
    l.model = model_load_file(save(model_text(&part, 1, 0, nullptr, ModelTextStyle{3, 2, 1})).c_str());
    ASSERT_NE(l.model, nullptr);
    EXPECT_EQ(l.model->bone_count, 0);
    EXPECT_FLOAT_EQ(l.model->positions[0], 0.1f);
}

TEST(ModelWrite, ModelsTheReaderWouldRefuseGiveNoText)
{
    const std::vector<double> v = {0, 0, 0, 0, 1, 0, 0, 0};
    // With one vertex the only valid index is 0, so the 1 in the middle is out of range.
    const std::vector<uint32_t> bad_index = {0, 1, 0};
    const std::vector<uint32_t> t = {0, 0, 0};
    // The NaN is the very last number, so a check that stops before the end of the vertex data
    // would miss it.
    const std::vector<double> nan_v = {0, 0, 0, 0, 1, 0, 0, 0.0 / 0.0};
    const ModelTextStyle style{4, 4, 0};
    ModelTextPart index_outside{1, {1, 1, 1, 1}, 1, 1, v.data(), bad_index.data()};
    ModelTextPart not_finite{1, {1, 1, 1, 1}, 1, 1, nan_v.data(), t.data()};
    ModelTextPart ok{1, {1, 1, 1, 1}, 1, 1, v.data(), t.data()};
    EXPECT_EQ(model_text(&index_outside, 1, 0, nullptr, style), "");
    EXPECT_EQ(model_text(&not_finite, 1, 0, nullptr, style), "");
    EXPECT_EQ(model_text(&ok, 1, MODEL_MAX_BONES + 1, "x", style), "");
    // The text is separated by blanks, so a name with a space in it would read as two fields.
    EXPECT_EQ(model_text(&ok, 1, 1, "two words", style), "");
    EXPECT_EQ(model_write_text(nullptr, &ok, 1, 0, nullptr, style), 0);
}

}  // namespace
