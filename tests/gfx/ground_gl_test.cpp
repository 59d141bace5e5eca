// Ground textures and the terrain mesh with an OpenGL context (llvmpipe under
// Xvfb): the hardware methods against the Software method, and a picture of
// the generated default track. Set VANTARO_SHOTS to a folder to keep the
// pictures as PNG files.
#include "gfx/ground.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/quadtree.h"
#include "gfx/tex.h"
#include "platform/window.h"
#include "track/terrain_fixture.h"
#include "track/track.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;

bool have_display()
{
    const char *d = getenv("DISPLAY");
    return d && *d;
}

// Copies a generated track folder of the game folder into the install
// folder under its own name.
bool install_game_track(const char *name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path source = fs::path(VANTARO_GAME_DIR) / name;
    if (!fs::exists(source / "terrain.hf"))
        return false;
    fs::create_directories(install_folder_path() + name, ec);
    fs::copy(source, install_folder_path() + name, fs::copy_options::overwrite_existing | fs::copy_options::recursive,
             ec);
    return !ec;
}

class GroundGl : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!have_display())
            return;
        window_ = win_open_gl("ground test", WIDTH, HEIGHT, 24, 8, 24, 0, 0);
        if (window_) {
            glcaps_probe();
            glcaps_init_state(0);
        }
    }
    static void TearDownTestSuite()
    {
        win_close_gl(window_);
        window_ = nullptr;
    }
    void SetUp() override
    {
        if (!window_)
            GTEST_SKIP() << "no display";
        glViewport(0, 0, WIDTH, HEIGHT);
        // As the graphics start-up: a lighting file's fog reaches the GL.
        saved_loaders_ = g_track_loaders;
        g_track_loaders.fog = ground_apply_fog;
    }
    void TearDown() override { g_track_loaders = saved_loaders_; }
    static TovaWindow *window_;
    TrackLoaders saved_loaders_{};
};

TovaWindow *GroundGl::window_ = nullptr;

// Level 0 of a texture as RGB bytes.
std::vector<uint8_t> texture_pixels(int id, int edge)
{
    std::vector<uint8_t> px((size_t)edge * edge * 3);
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

TEST_F(GroundGl, HardwareMethodsMatchTheSoftwareMethod)
{
    ASSERT_TRUE(install_game_track("rabbithill"));
    // A block of the start straight: dirt, grass, the edge fringes and ruts.
    const int tx = 60, tz = 30, tiles = 8;
    std::vector<uint8_t> reference;
    for (int method : {TERRAIN_METHOD_SOFTWARE, TERRAIN_METHOD_HARDWARE_COPY, TERRAIN_METHOD_HARDWARE_DIRECT}) {
        SCOPED_TRACE(method);
        if (method == TERRAIN_METHOD_HARDWARE_DIRECT && !g_has_framebuffer_object)
            continue;
        TerrainPtr t = new_terrain();
        while (glGetError() != GL_NO_ERROR) {
        }
        ASSERT_EQ(terrain_load(t.get(), "@rabbithill", method), 1);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        ASSERT_EQ(t->ground_texture_method, method);
        ASSERT_EQ(g_ground_textures.ground_texture_size, 256);
        int id = g_ground_textures.clip_textures[3][0];
        ASSERT_NE(id, 0);
        g_ground_textures.composed_pieces = 0;
        ground_render_square(t.get(), id, tx, tz, tiles);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        EXPECT_GT(g_ground_textures.composed_pieces, tiles * tiles);  // decals too
        // The GL state is left as found.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], WIDTH);
        GLboolean mask;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(mask, GL_TRUE);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        std::vector<uint8_t> px = texture_pixels(id, 256);
        if (method == TERRAIN_METHOD_SOFTWARE) {
            reference = px;
            continue;
        }
        // Nearest sampling in software against the GPU's filtering, and
        // half a pixel between their shading grids: close, not equal.
        double diff = 0;
        int far = 0;
        for (size_t i = 0; i < px.size(); i++) {
            int d = std::abs((int)px[i] - (int)reference[i]);
            diff += d;
            far += d > 48;
        }
        diff /= (double)px.size();
        EXPECT_LT(diff, 12.0);
        EXPECT_LT(far, (int)px.size() / 20);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(GroundGl, CopyNeedsAWindowAsLargeAsASquare)
{
    ASSERT_TRUE(install_game_track("rabbithill"));
    TerrainPtr t = new_terrain();
    glViewport(0, 0, 200, 200);
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill", TERRAIN_METHOD_HARDWARE_COPY), 1);
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_SOFTWARE);
    EXPECT_NE(t->tile_images[0], nullptr);
    glViewport(0, 0, WIDTH, HEIGHT);
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill", TERRAIN_METHOD_HARDWARE_COPY), 1);
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_HARDWARE_COPY);
}

TEST_F(GroundGl, RelightedShadingReachesTheLowDetailTextures)
{
    ASSERT_TRUE(install_game_track("rabbithill"));
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill", TERRAIN_METHOD_HARDWARE_COPY), 1);
    ASSERT_EQ(g_ground_textures.low_detail_per_side, 2);  // U = 513
    for (int e = 0; e < GROUND_CLIP_SQUARES; e++)
        g_ground_textures.clip_rendered[0][e] = 1;
    g_ground_textures.frame_counter = 9;
    ground_relight_rect(t.get(), 460, 10, 470, 20);  // low-detail texture (1, 0)
    EXPECT_EQ(g_ground_textures.low_detail_stale[0], 1 << 1);
    ground_upload_low_detail(t.get(), 1);
    EXPECT_EQ(g_ground_textures.low_detail_stale[0], 0);
    EXPECT_EQ(g_ground_textures.low_detail_cursor, 2);
    EXPECT_NE(g_ground_textures.far_field_stale[0], 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // The texture holds the new shading (its pixel 32 + 12 is sample 460 + 12).
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_ground_textures.low_detail_textures[1]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    ASSERT_EQ(w, 128);
    std::vector<uint8_t> level((size_t)w * 512 * 3);
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    level.resize((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, level.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint8_t *shade = &t->shading[((size_t)15 * t->samples + 464) * 3];
    const uint8_t *texel = &level[((size_t)(15 + 32) * w + (464 - 448 + 32)) * 3];
    EXPECT_EQ(std::vector<int>(texel, texel + 3), std::vector<int>(shade, shade + 3));
}

TEST_F(GroundGl, IncompleteFramebufferFallsBackToCopy)
{
    if (!g_has_framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    ASSERT_TRUE(install_game_track("rabbithill"));
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill", TERRAIN_METHOD_HARDWARE_DIRECT), 1);
    // A depth texture cannot be a colour attachment.
    GLuint depth = 0;
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 256, 256, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    ground_render_square(t.get(), (int)depth, 60, 30, 8);
    EXPECT_EQ(t->ground_texture_method, TERRAIN_METHOD_HARDWARE_COPY);
    EXPECT_TRUE(console_contains("Framebuffer error"));
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
    while (glGetError() != GL_NO_ERROR) {
    }
    // The square itself is then copied from the window.
    ground_render_square(t.get(), g_ground_textures.clip_textures[3][0], 60, 30, 8);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glDeleteTextures(1, &depth);
}

struct Shot {
    std::vector<uint8_t> pixels;  // rows bottom to top
    int frames_to_complete = 0;
};

// A perspective camera at `eye` looking at `at`, the terrain drawn after the
// ground textures have caught up.
Shot take_shot(Terrain *t, const float eye[3], const float at[3], float fov_tan)
{
    Shot shot;
    float view[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    for (int i = 0; i < 3; i++)
        g_ground_textures.camera_position[i] = eye[i];
    for (int frame = 0; frame < 400; frame++) {
        ground_update_textures(t);
        shot.frames_to_complete = frame + 1;
        bool complete = true;
        for (int k = 0; k < GROUND_CLIP_LEVELS && complete; k++)
            for (int e = 0; e < 16; e++)
                complete = complete && g_ground_textures.clip_rendered[k][e];
        if (complete)
            break;
    }
    glViewport(0, 0, WIDTH, HEIGHT);
    glClearColor(0.55f, 0.7f, 0.9f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float aspect = (float)WIDTH / HEIGHT, near_plane = 0.5f;
    glFrustum(-fov_tan * aspect * near_plane, fov_tan * aspect * near_plane, -fov_tan * near_plane,
              fov_tan * near_plane, near_plane, 4000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Look-at with y up.
    float f[3] = {view[0], view[1], view[2]};
    float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float &c : f)
        c /= fl;
    float up[3] = {0, 1, 0};
    if (std::fabs(f[1]) > 0.99f)
        up[1] = 0, up[2] = -1;
    float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (float &c : s)
        c /= sl;
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const float m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_FOG);
    glDisable(GL_CULL_FACE);
    ground_draw_terrain(t, eye, view);
    glDisable(GL_FOG);
    shot.pixels.resize((size_t)WIDTH * HEIGHT * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, shot.pixels.data());
    return shot;
}

void keep(const Shot &shot, const char *name)
{
    const char *dir = getenv("VANTARO_SHOTS");
    if (dir && *dir)
        img_write_png_rgb((std::string(dir) + "/" + name).c_str(), shot.pixels.data(), WIDTH, HEIGHT);
}

// Pixels in a row range (0 = bottom) that are the clear colour, and those
// that look like dirt (red over green over blue, brown) or grass (green on top).
struct Census {
    int sky = 0, dirt = 0, grass = 0, total = 0;
};

Census census(const Shot &shot, int row0, int row1)
{
    Census c;
    for (int y = row0; y < row1; y++)
        for (int x = 0; x < WIDTH; x++) {
            const uint8_t *p = &shot.pixels[((size_t)y * WIDTH + x) * 3];
            c.total++;
            if (std::abs(p[0] - 140) < 3 && std::abs(p[1] - 178) < 3 && std::abs(p[2] - 229) < 3)
                c.sky++;
            else if (p[0] > p[1] && p[1] > p[2])
                c.dirt++;
            else if (p[1] > p[0] && p[1] > p[2])
                c.grass++;
        }
    return c;
}

TEST_F(GroundGl, PictureOfTheDefaultTrack)
{
    ASSERT_TRUE(install_game_track("rabbithill"));
    track_read_lighting((install_folder_path() + "rabbithill/lighting").c_str());
    TerrainPtr t = new_terrain();
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill", TERRAIN_METHOD_SOFTWARE), 1);

    // From above the start area: all ground, both dirt and grass, no holes.
    float above[3] = {300.0f, 260.0f, 200.0f}, below[3] = {300.0f, 0.0f, 201.0f};
    above[1] += terrain_height_at(t.get(), 300.0f, 200.0f);
    Shot top = take_shot(t.get(), above, below, 0.6f);
    keep(top, "rabbithill-above.png");
    Census c = census(top, 0, HEIGHT);
    EXPECT_EQ(c.sky, 0);
    EXPECT_GT(c.dirt, c.total / 20);
    EXPECT_GT(c.grass, c.total / 5);
    EXPECT_LE(top.frames_to_complete, 6 * 16 + 1);

    // From a rider's height on the start straight, looking along it.
    float x = 210.0f, z = 172.0f;
    float eye[3] = {x, terrain_height_at(t.get(), x, z) + 5.5f, z};
    float at[3] = {x + 100.0f, terrain_height_at(t.get(), x + 100.0f, z - 4.0f) + 1.0f, z - 4.0f};
    Shot rider = take_shot(t.get(), eye, at, 0.5f);
    keep(rider, "rabbithill-rider.png");
    // The lower half is ground (no holes), mostly dirt in front of the rider.
    Census low = census(rider, 0, HEIGHT / 2);
    EXPECT_EQ(low.sky, 0);
    EXPECT_GT(low.dirt, low.total / 4);
    EXPECT_GT(g_ground_textures.ground_polygons, 200);

    // On the lap where it leaves the start straight: ruts and fringes follow
    // the turn.
    float cx = 478.0f, cz = 162.0f;
    float corner_eye[3] = {cx, terrain_height_at(t.get(), cx, cz) + 5.5f, cz};
    float corner_at[3] = {cx + 77.0f, terrain_height_at(t.get(), cx + 77.0f, cz - 22.0f) + 1.0f, cz - 22.0f};
    Shot corner = take_shot(t.get(), corner_eye, corner_at, 0.5f);
    keep(corner, "rabbithill-corner.png");
    EXPECT_EQ(census(corner, 0, HEIGHT / 3).sky, 0);

    // Immediate mode draws the same picture as vertex arrays.
    int saved = g_opt_no_vertex_arrays;
    g_opt_no_vertex_arrays = 1;
    Shot immediate = take_shot(t.get(), eye, at, 0.5f);
    g_opt_no_vertex_arrays = saved;
    EXPECT_EQ(immediate.pixels, rider.pixels);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
