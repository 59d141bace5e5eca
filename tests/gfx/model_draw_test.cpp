// Drawing models: display lists, vertex arrays and immediate mode give the
// same pixels; which parts each pass draws; environment coordinates.
#include "gfx/model.h"
#include "gfx/tex.h"
#include "tex_fixture.h"

#include <cmath>
#include <vector>

namespace {

// Two lit triangles with different normals and a glowing and a reflective
// part after them.
const char *SCENE = "ZM1\n"
                    "16 1 0.5 0.5 0.5 6 2\n"
                    "-0.9 -0.9 0  0 0 1      0 0\n"
                    " 0.1 -0.9 0  0 0 1      1 0\n"
                    "-0.9  0.6 0  0 0 1      0 1\n"
                    " 0.0  0.0 0  0.6 0 0.8  0 0\n"
                    " 0.9  0.1 0  0 0.6 0.8  1 0\n"
                    " 0.2  0.9 0  0.6 0.6 0.5 0 1\n"
                    "0 1 2\n"
                    "3 4 5\n"
                    "-2 0.5 1 0.2 0 3 1\n"
                    "-0.9 0.7 0  0 0 1  0 0\n"
                    "-0.5 0.7 0  0 0 1  1 0\n"
                    "-0.7 0.95 0 0 0 1  0 1\n"
                    "0 1 2\n"
                    "-1 1 1 1 1 3 1\n"
                    "0.5 -0.9 0  0 0 1  0 0\n"
                    "0.9 -0.9 0  0 0 1  1 0\n"
                    "0.7 -0.5 0  0 0 1  0 1\n"
                    "0 1 2\n";

class ModelDraw : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        saved_shaders_ = g_shaders_enabled;
        g_shaders_enabled = 0;
        g_opt_no_vertex_arrays = 0;
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const float light[4] = {0.3f, 0.4f, 1, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        const float white[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        // What a glowing part restores afterwards.
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    }
    void TearDown() override
    {
        g_shaders_enabled = saved_shaders_;
        g_opt_no_vertex_arrays = 0;
        glDisable(GL_LIGHTING);
    }
    std::vector<uint8_t> render(Model *m)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const float zero[3] = {0, 0, 0};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        model_draw_simple(m, zero, zero, identity);
        glFinish();
        std::vector<uint8_t> px(64 * 64 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    int saved_shaders_ = 0;
};

TEST_F(ModelDraw, ThreeSubmissionPathsGiveTheSamePixels)
{
    std::string name = gfx_put_file("draw", "scene.zm", SCENE);
    Model *m = model_load_file(name.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->display_list, 0u);          // normal part
    EXPECT_EQ(m->next->display_list, 0u);    // glowing, no shaders
    EXPECT_EQ(m->next->next->display_list, 0u);

    std::vector<uint8_t> listed = render(m);
    uint32_t saved = m->display_list;
    m->display_list = 0;
    std::vector<uint8_t> arrays = render(m);
    g_opt_no_vertex_arrays = 1;
    std::vector<uint8_t> immediate = render(m);
    m->display_list = saved;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    int lit = 0;
    for (size_t i = 0; i < listed.size(); i += 4)
        lit += listed[i] || listed[i + 1] || listed[i + 2];
    EXPECT_GT(lit, 500);
    EXPECT_TRUE(listed == arrays);
    EXPECT_TRUE(listed == immediate);
    // The reflective part (lower right) is not drawn by this pass.
    const uint8_t *corner = &listed[(6 * 64 + 53) * 4];
    EXPECT_EQ(corner[0] | corner[1] | corner[2], 0);
    model_free_parts(m);
}

TEST_F(ModelDraw, PassesCountTheirParts)
{
    std::string name = gfx_put_file("draw", "count.zm", SCENE);
    Model *m = model_load_file(name.c_str());
    ASSERT_NE(m, nullptr);
    const float zero[3] = {0, 0, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    g_stat_model_triangles = 0;
    g_stat_model_vertices = 0;
    model_draw_simple(m, zero, zero, identity);
    EXPECT_EQ(g_stat_model_triangles, 3);  // the normal and the glowing part
    EXPECT_EQ(g_stat_model_vertices, 9);
    // The glow leaves the ambient light as it found it.
    float ambient[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    EXPECT_NEAR(ambient[0], 0.2f, 1e-6);
    g_stat_model_triangles = 0;
    const float camera[3] = {0, 0, 5};
    model_draw_reflective_simple(m, camera, zero, identity);
    EXPECT_EQ(g_stat_model_triangles, 1);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);
    model_free_parts(m);
}

TEST(ModelEnv, ReflectionAroundTheZenith)
{
    std::string name = gfx_put_file("env", "chrome.zm", "ZM1\n-1 1 1 1 1 1 0\n0 0 0  0 1 0  0.3 0.3\n");
    Model *m = model_load_file(name.c_str());
    ASSERT_NE(m, nullptr);
    const float origin[3] = {0, 0, 0};
    // Looking straight down at an upward normal reflects to the zenith.
    const float above[3] = {0, 1, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_env_texcoords(m, above, origin, identity);
    EXPECT_FLOAT_EQ(m->texcoords[0], 0.5f);
    EXPECT_FLOAT_EQ(m->texcoords[1], 0.5f);
    // From (-1, 1, 0) the reflection leaves at 45 degrees toward +x.
    const float side[3] = {-1, 1, 0};
    model_env_texcoords(m, side, origin, identity);
    EXPECT_NEAR(m->texcoords[0], 0.625, 1e-6);
    EXPECT_NEAR(m->texcoords[1], 0.5, 1e-6);
    // The same world geometry with the object turned about y gives the same
    // coordinates (object x is world -z here).
    const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    model_env_texcoords(m, side, origin, turned);
    EXPECT_NEAR(m->texcoords[0], 0.625, 1e-6);
    EXPECT_NEAR(m->texcoords[1], 0.5, 1e-6);
    model_free_parts(m);
}

}  // namespace

namespace {

// Shininess outside what OpenGL takes is held at its limits, so no error is
// raised and no earlier part's shininess is left in place.
TEST_F(ModelDraw, ShininessStaysInsideTheLimits)
{
    std::string name = gfx_put_file("draw", "shiny.zm",
                                    "ZM1\n"
                                    "200 1 1 1 1 3 1\n"
                                    "-0.9 -0.9 0  0 0 1  0 0\n"
                                    " 0.9 -0.9 0  0 0 1  1 0\n"
                                    " 0.0  0.9 0  0 0 1  0 1\n"
                                    "0 1 2\n"
                                    "0.01 1 1 1 1 3 1\n"
                                    "-0.9 -0.9 0  0 0 1  0 0\n"
                                    " 0.9 -0.9 0  0 0 1  1 0\n"
                                    " 0.0  0.9 0  0 0 1  0 1\n"
                                    "0 1 2\n");
    Model *m = model_load_file(name.c_str());
    ASSERT_NE(m, nullptr);
    struct Case {
        Model *part;
        float expected;
    } cases[] = {{m, 128.0f}, {m->next, 0.125f}};
    for (const Case &c : cases) {
        Model *rest = c.part->next;
        c.part->next = nullptr;  // draw this part alone
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 7);
        while (glGetError() != GL_NO_ERROR) {
        }
        render(c.part);
        c.part->next = rest;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.expected;
        float shininess = -1;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(shininess, c.expected);
    }
    model_free_parts(m);
}

}  // namespace
