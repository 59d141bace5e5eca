// The five shader programs on Mesa's software renderer: they build, switch by
// slot, and draw what the fixed-function pipeline (or the formulas) give.
#include "gfx/glcaps.h"
#include "gfx/shader.h"
#include "platform/log.h"
#include "platform/window.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Window and viewport side in pixels. The centre pixel and its view ray follow from it.
constexpr int SIZE = 64;

// One colour with channels from 0 to 1, kept in double so that expected values can be worked out
// without 8-bit rounding.
struct Rgb {
    double r, g, b;
};

// Each test gets its own window, context and open frame, so GL state set by one does not reach the
// next. Process-wide state, such as the log and the change counter, does carry over, and the tests
// reset it themselves.
class Shaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *d = getenv("DISPLAY");
        if (!d || !*d)
            GTEST_SKIP() << "no display";
        // A skip or failed assertion here keeps the test body from running, but gtest still calls
        // TearDown, so w and frame must stay null until they are really obtained.
        w = win_open_gl("shaders", SIZE, SIZE, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
        glcaps_probe();
        ASSERT_TRUE(g_shaders_enabled && g_has_vertex_shader);
        frame = win_begin_frame(w);
        ASSERT_NE(frame, nullptr);
        glViewport(0, 0, SIZE, SIZE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With an identity modelview, eye and object coordinates are the same, and a square from
        // -1 to 1 fills the viewport at any depth between 1 and 1000.
        glOrtho(-1, 1, -1, 1, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        // glDisable(GL_FOG) governs only the fixed-function pipeline; a program can still read the
        // fog state. Density 0 makes an exponential fog factor exp(0) = 1, which leaves colours
        // alone.
        glFogf(GL_FOG_DENSITY, 0.0f);
    }
    void TearDown() override
    {
        // Null after a skip or a failed window: there is no context to clean up.
        if (!w)
            return;
        // Programs and textures belong to the context, so they go before the window is closed.
        shader_delete_programs();
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        if (frame)
            win_end_frame(w);
        win_close_gl(w);
    }

    // Uploads one RGBA image and leaves it bound to `unit`. Unit 0 is active again on return, so a
    // later glEnable(GL_TEXTURE_2D) applies to unit 0. TearDown deletes the texture.
    GLuint texture(int unit, int width, int height, const unsigned char *rgba)
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        textures.push_back(t);
        g_gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, t);
        // The default minification filter wants mipmaps, and with level 0 alone the texture would
        // be incomplete. Nearest filtering also returns exact texel values, with no blend of
        // neighbours.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        g_gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
        return t;
    }

    // A square facing the viewer far down the view axis, with its tangent
    // along +x in texture coordinate set 1.
    void draw_quad()
    {
        // Clearing colour and depth lets a test draw the same square repeatedly and compare the
        // results: nothing of the previous draw is left.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        glNormal3f(0, 0, 1);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        glBegin(GL_QUADS);
        for (const auto &c : corners) {
            glTexCoord2f((c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f);
            // glVertex takes the attributes current at that moment, so both coordinate sets must
            // come before it.
            g_gl_procs.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, 1, 0, 0);
            glVertex3f(c[0], c[1], -500);
        }
        glEnd();
    }

    // Reads pixel (32, 32), whose centre lies at x = y = 1/64, not exactly 0. Against a distance
    // of 500 that tilts the view ray by about 0.00003, so it counts as the axis itself.
    Rgb centre_pixel()
    {
        unsigned char px[3];
        glReadPixels(SIZE / 2, SIZE / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
        return {px[0] / 255.0, px[1] / 255.0, px[2] / 255.0};
    }

    // The direction points towards the light; w = 0 makes it directional. GL transforms it by the
    // modelview matrix of the moment, here the identity. The call also sets the global ambient to
    // 0.2, so a test wanting another value must set it afterwards.
    void light(const float direction[3], const float diffuse[4], const float ambient[4],
               const float specular[4])
    {
        const float pos[4] = {direction[0], direction[1], direction[2], 0};
        glLightfv(GL_LIGHT0, GL_POSITION, pos);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
        const float model_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    }

    void material(const float ambient[4], const float diffuse[4], const float specular[4], float shininess)
    {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
    }

    TovaWindow *w = nullptr;
    FrameInfo *frame = nullptr;
    std::vector<GLuint> textures;
};

// A macro, so that a failure reports the line of the test. The arguments are evaluated several
// times and should be plain variables.
#define EXPECT_RGB_NEAR(got, want, tol)      \
    do {                                     \
        EXPECT_NEAR((got).r, (want).r, tol); \
        EXPECT_NEAR((got).g, (want).g, tol); \
        EXPECT_NEAR((got).b, (want).b, tol); \
    } while (0)

TEST_F(Shaders, AllFiveBuildAndSwitchBySlot)
{
    ASSERT_EQ(shader_build_programs(), 1);
    // Slots run from 1 to 5; slot 0 stands for the fixed-function pipeline and has no program, and
    // 6 is just past the end.
    EXPECT_EQ(shader_get_program(0), 0u);
    EXPECT_EQ(shader_get_program(6), 0u);
    std::set<unsigned> programs;
    for (int slot = 1; slot <= 5; slot++) {
        EXPECT_NE(shader_get_program(slot), 0u) << slot;
        programs.insert(shader_get_program(slot));
    }
    // The set drops duplicates, so a size of 5 means that no two slots share a program.
    EXPECT_EQ(programs.size(), 5u);
    EXPECT_EQ(shader_current(), 0);

    // Choosing the active slot again costs no change, and slots out of range are ignored: the
    // count goes 1, 1, stays at 1 for 6, -1 and 1000, then reaches 2 on the return to slot 0.
    g_stat_shader_changes = 0;
    shader_use(3);
    shader_use(3);
    EXPECT_EQ(g_stat_shader_changes, 1);
    GLhandleARB current = g_gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    EXPECT_EQ((unsigned)current, shader_get_program(3));
    shader_use(6);
    shader_use(-1);
    shader_use(1000);
    EXPECT_EQ(shader_current(), 3);
    EXPECT_EQ(g_stat_shader_changes, 1);
    shader_use(0);
    EXPECT_EQ(g_stat_shader_changes, 2);
    EXPECT_EQ(g_gl_procs.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Shaders, FailedCompileDeletesEveryProgram)
{
    std::string log_path = test_make_dir("shader") + "/log.txt";
    log_reset_for_test();
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());
    ASSERT_EQ(shader_build_programs(), 1);
    // Slot 2 is active when slot 1 fails to compile, so the test also shows that the failure
    // returns to the fixed-function pipeline.
    shader_use(2);
    EXPECT_EQ(shader_compile_link(1, "void main() { this is not glsl }", "void main() {}", "broken"), 0);
    for (int slot = 0; slot <= 5; slot++)
        EXPECT_EQ(shader_get_program(slot), 0u) << slot;
    EXPECT_EQ(shader_current(), 0);
    EXPECT_EQ(shader_compile_link(7, "", "", "out of range"), 0);
    // The log is closed before it is read back, so that buffered text has reached the file.
    log_close_file();
    std::string text = test_read_file(log_path);
    EXPECT_NE(text.find("vertex shader status for broken:\n"), std::string::npos) << text;
    log_reset_for_test();

    // Everything builds again afterwards.
    EXPECT_EQ(shader_build_programs(), 1);
}

TEST_F(Shaders, LitMatchesFixedFunctionLighting)
{
    ASSERT_EQ(shader_build_programs(), 1);
    const unsigned char white[4] = {255, 255, 255, 255};
    // White under GL_MODULATE multiplies by 1, so the pixel shows the lighting alone.
    texture(0, 1, 1, white);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // A unit vector: 0.09 + 0.16 + 0.75 = 1. With the normal (0, 0, 1) its z component is the
    // diffuse cosine.
    const float dir[3] = {0.3f, 0.4f, 0.8660254f};
    const float l_diffuse[4] = {0.9f, 0.8f, 0.7f, 1};
    const float l_ambient[4] = {0.1f, 0.2f, 0.3f, 1};
    const float none[4] = {0, 0, 0, 1};
    light(dir, l_diffuse, l_ambient, none);
    const float m_ambient[4] = {0.5f, 0.4f, 0.3f, 1};
    const float m_diffuse[4] = {0.6f, 0.7f, 0.8f, 1};
    material(m_ambient, m_diffuse, none, 10);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    shader_use(SHADER_LIT);
    draw_quad();
    Rgb lit = centre_pixel();
    shader_use(0);
    draw_quad();
    Rgb fixed = centre_pixel();
    // The tolerance of 2.5 / 255 allows two steps of an 8-bit channel for rounding.
    EXPECT_RGB_NEAR(lit, fixed, 2.5 / 255);

    // The fixed-function lighting equation for this light and material.
    const double ndl = 0.8660254;
    // Ambient adds the global 0.2 to the light's own. Red is 0.5 * 0.3 + 0.54 * 0.866 = 0.618, and
    // the other channels also stay below 1, so clamping hides no difference.
    Rgb want = {0.5 * (0.2 + 0.1) + 0.6 * 0.9 * ndl, 0.4 * (0.2 + 0.2) + 0.7 * 0.8 * ndl,
                0.3 * (0.2 + 0.3) + 0.8 * 0.7 * ndl};
    EXPECT_RGB_NEAR(lit, want, 2.5 / 255);

    // A flat normal map leaves the lighting as it was.
    const unsigned char flat[4] = {128, 128, 255, 255};
    texture(1, 1, 1, flat);
    shader_use(SHADER_NORM_LIT);
    draw_quad();
    Rgb norm = centre_pixel();
    shader_use(0);
    EXPECT_RGB_NEAR(norm, want, 2.5 / 255);

    // Light from behind: only the ambient term is left.
    const float behind[3] = {0, 0, -1};
    // The cosine is -1 here and must be clamped to 0; otherwise the diffuse term would be
    // subtracted from the ambient one.
    light(behind, l_diffuse, l_ambient, none);
    shader_use(SHADER_LIT);
    draw_quad();
    Rgb dark = centre_pixel();
    shader_use(0);
    Rgb ambient_only = {0.5 * 0.3, 0.4 * 0.4, 0.3 * 0.5};
    EXPECT_RGB_NEAR(dark, ambient_only, 2.5 / 255);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Shaders, SpecularMapAlphaGivesTheExponent)
{
    ASSERT_EQ(shader_build_programs(), 1);
    const unsigned char white[4] = {255, 255, 255, 255};
    const unsigned char flat[4] = {128, 128, 255, 255};
    texture(0, 1, 1, white);
    texture(1, 1, 1, flat);
    const float dir[3] = {0.6f, 0.0f, 0.8f};
    const float none[4] = {0, 0, 0, 0};
    const float one[4] = {1, 1, 1, 1};
    light(dir, none, none, one);
    const float model_none[4] = {0, 0, 0, 0};
    // Must follow light(), which sets the global ambient to 0.2. With ambient and diffuse at zero
    // the pixel holds the specular term alone, and its colour comes from the map, since the
    // material's specular is zero too.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_none);
    material(none, none, none, 2.0f);

    // The normal of the flat map as the program sees it.
    double m = 128 / 255.0 * 2 - 1;
    double len = std::sqrt(m * m * 2 + 1);
    double nx = m / len, nz = 1 / len;
    // The view ray at the centre runs straight down the axis; its reflection
    // about n is (0,0,-1) - 2 (n.(0,0,-1)) n.
    double rx = 2 * nz * nx, rz = -1 + 2 * nz * nz;
    // The light has no y component, so the reflection's y is not needed. The result is about
    // 0.805, where unequal exponents give clearly different colours.
    double rdl = rx * 0.6 + rz * 0.8;

    struct Case {
        unsigned char alpha;
        double exponent;
    } cases[] = {
        {255, 2.0},                          // alpha 1: the material's shininess
        {8, 8 / 255.0 * 128 + 0.125},
        {128, 128 / 255.0 * 128 + 0.125},  // close to the 64.125 of alpha 0.5
    };
    for (const Case &c : cases) {
        const unsigned char specular[4] = {200, 150, 100, c.alpha};
        texture(2, 1, 1, specular);
        shader_use(SHADER_NORM_SPEC_LIT);
        draw_quad();
        Rgb got = centre_pixel();
        shader_use(0);
        // Red comes to about 130 of 255 for exponent 2 and 81 for alpha 8 (exponent 4.14); for
        // alpha 128 it is practically black.
        double k = std::pow(rdl, c.exponent);
        Rgb want = {200 / 255.0 * k, 150 / 255.0 * k, 100 / 255.0 * k};
        SCOPED_TRACE((int)c.alpha);
        EXPECT_RGB_NEAR(got, want, 3.0 / 255);
    }
}

TEST_F(Shaders, EnvMatrixTurnsReflectionsIntoWorldDirections)
{
    ASSERT_EQ(shader_build_programs(), 1);
    // 3 x 3 sky texture; texel (i, j) has red 40 + 80 i and green 40 + 80 j.
    unsigned char sky[3 * 3 * 4];
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            unsigned char *p = sky + (j * 3 + i) * 4;
            p[0] = (unsigned char)(40 + 80 * i);
            p[1] = (unsigned char)(40 + 80 * j);
            p[2] = 7;
            p[3] = 255;
        }
    texture(0, 3, 3, sky);
    const unsigned char flat[4] = {128, 128, 255, 255};
    texture(1, 1, 1, flat);

    // The reflection at the centre is the eye's back axis (0,0,1).
    struct Case {
        float basis[9];
        int texel_i, texel_j;
    } cases[] = {
        // Identity: back is world +z; polar coordinate (0.5, 0.75).
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 2},
        // Camera turned so that its back axis is world +x: (0.75, 0.5). A
        // transposed upload would give world -x, texel (0, 1).
        {{0, 0, 1, 0, 1, 0, -1, 0, 0}, 2, 1},
    };
    for (int slot : {SHADER_ENV, SHADER_NORM_ENV}) {
        for (const Case &c : cases) {
            shader_set_envmat(c.basis);
            // Setting the matrix must leave no program active.
            EXPECT_EQ(shader_current(), 0);
            shader_use(slot);
            draw_quad();
            Rgb got = centre_pixel();
            shader_use(0);
            Rgb want = {(40 + 80 * c.texel_i) / 255.0, (40 + 80 * c.texel_j) / 255.0, 7 / 255.0};
            SCOPED_TRACE("slot " + std::to_string(slot) + " texel " + std::to_string(c.texel_i));
            EXPECT_RGB_NEAR(got, want, 1.5 / 255);
        }
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
