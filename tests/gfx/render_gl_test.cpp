// The world frame with an OpenGL context (llvmpipe under Xvfb): the sky
// cube's faces, a lens flare seen and hidden, and the start grid of 40
// robots on the generated track. Set VANTARO_SHOTS to a folder to keep the
// grid picture as a PNG file.
#include "gfx/bikegfx.h"
#include "gfx/camera.h"
#include "gfx/glcaps.h"
#include "gfx/ground.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/render.h"
#include "gfx/tex.h"
#include "platform/window.h"
#include "race/race_fixture.h"
#include "shell/view.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Size of the window, the viewport and every frame read back; pixel indexing and project both rely
// on it.
constexpr int WIDTH = 320, HEIGHT = 180;

// Opened by the first test that needs it and then shared, so the tests in this file draw into the
// same context and inherit its state.
TovaWindow *s_window;

// An unset or empty DISPLAY gives false, which the fixtures turn into a skip. The capability probe
// runs once, right after the window opens, because it needs the context. After a failed open the
// pointer stays null and the next call tries again.
bool open_window()
{
    const char *d = getenv("DISPLAY");
    if (!d || !*d)
        return false;
    if (!s_window) {
        s_window = win_open_gl("render test", WIDTH, HEIGHT, 24, 8, 24, 0, 0);
        if (s_window) {
            glcaps_probe();
            glcaps_init_state(0);
        }
    }
    return s_window != nullptr;
}

// OpenGL delivers the bottom row first, so y = 0 is the bottom of the picture and HEIGHT - 1 the
// top.
std::vector<uint8_t> read_frame()
{
    std::vector<uint8_t> px((size_t)WIDTH * HEIGHT * 3);
    // Rows are packed without padding, which the index calculation in pixel takes for granted.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// Points into the caller's buffer, so it is valid only while that vector lives. Pixel (1, 1)
// starts at byte 963, which is (320 + 1) * 3.
const uint8_t *pixel(const std::vector<uint8_t> &px, int x, int y) { return &px[((size_t)y * WIDTH + x) * 3]; }

// A one-colour 4 x 4 texture.
int solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    // Every mip level is filled with the same colour, so the result does not depend on the level
    // the renderer samples.
    std::vector<uint8_t> block(img_mip_chain_pixels(4, 4) * 3);
    for (size_t i = 0; i < block.size(); i += 3) {
        block[i] = r;
        block[i + 1] = g;
        block[i + 2] = b;
    }
    return tex_upload_mip_chain(block.data(), 4, 4, 3, 0, 0);
}

// Projects a world point with the camera; false behind it.
bool project(const float eye[3], const float basis[9], const float p[3], float *px, float *py)
{
    // The columns of the basis are the camera's right, up and backward axes, so points ahead have
    // a negative z. A point straight ahead lands on (160, 90), with y growing upwards as in
    // read_frame. The view half extents come from the projection set last.
    const float u[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const float x = u[0] * basis[0] + u[1] * basis[3] + u[2] * basis[6];
    const float y = u[0] * basis[1] + u[1] * basis[4] + u[2] * basis[7];
    const float z = u[0] * basis[2] + u[1] * basis[5] + u[2] * basis[8];
    // Points less than a quarter unit ahead are dropped as well, which keeps the division by -z
    // away from zero.
    if (z >= -0.25f)
        return false;
    *px = (x / -z + g_view_half_width) / (2 * g_view_half_width) * WIDTH;
    *py = (y / -z + g_view_half_height) / (2 * g_view_half_height) * HEIGHT;
    return true;
}

// Gives each test a known start: no track folder, default render settings and a viewport over the
// whole window.
class RenderGl : public testing::Test {
protected:
    void SetUp() override
    {
        if (!open_window())
            GTEST_SKIP() << "no display";
        g_track_dir = nullptr;
        g_render_settings = RenderSettings();
        glViewport(0, 0, WIDTH, HEIGHT);
    }
    void TearDown() override { g_render_settings = RenderSettings(); }
};

TEST_F(RenderGl, SkyFacesByDirection)
{
    const uint8_t colours[TRACK_SKY_SIDES][3] = {
        {200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}};
    int saved[TRACK_SKY_SIDES];
    for (int f = 0; f < TRACK_SKY_SIDES; f++) {
        // The sky textures are globals, so the old numbers are kept and put back once the coloured
        // ones are deleted.
        saved[f] = g_sky_textures[f];
        g_sky_textures[f] = solid_texture(colours[f][0], colours[f][1], colours[f][2]);
    }
    // The free camera's angles: yaw 0 looks along +z (south face), pi along
    // -z (north), pi/2 along +x (east), -pi/2 along -x (west), pitch up.
    struct Case {
        // The upward case uses 1.5 radians, about 86 degrees, which still leaves the upper face at
        // the centre of the view.
        float pitch, yaw;
        int face;
    } cases[] = {{0, 3.14159265f, 0}, {0, 1.5707963f, 1}, {0, 0, 2}, {0, -1.5707963f, 3}, {1.5f, 0, 4}};
    const float eye[3] = {0, 10, 0};
    for (const Case &c : cases) {
        float basis[9];
        camera_rotation_from_yaw_pitch(basis, c.pitch, c.yaw);
        render_set_projection(WIDTH, HEIGHT, 90);
        render_scene(eye, basis, 90, -1);
        const auto px = read_frame();
        // The centre pixel lies on the view axis and so shows the face looked at; a tolerance of 2
        // allows for colour rounding.
        const uint8_t *p = pixel(px, WIDTH / 2, HEIGHT / 2);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[k], colours[c.face][k], 2) << "face " << c.face << " channel " << k;
    }
    for (int f = 0; f < TRACK_SKY_SIDES; f++) {
        tex_delete(g_sky_textures[f]);
        g_sky_textures[f] = saved[f];
    }
}

// What is drawn after the world frame lies over it even where the world
// holds something nearer than the overlay plane at distance 1 (the rider's
// own handlebar): a quad at distance 1 drawn in the state the frame leaves
// covers a nearer one.
TEST_F(RenderGl, TheWorldFrameLeavesOverlaysUncutByItsDepth)
{
    const float eye[3] = {0, 10, 0}, basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    render_set_projection(WIDTH, HEIGHT, 90);
    render_scene(eye, basis, 90, -1);
    auto quad = [](float z, float r, float g, float b) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor3f(r, g, b);
        glBegin(GL_QUADS);
        glVertex3f(-0.5f * -z, -0.5f * -z, z);
        glVertex3f(0.5f * -z, -0.5f * -z, z);
        glVertex3f(0.5f * -z, 0.5f * -z, z);
        glVertex3f(-0.5f * -z, 0.5f * -z, z);
        glEnd();
    };
    // The near object writes its depth as the world's objects do.
    const GLboolean test = glIsEnabled(GL_DEPTH_TEST);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glDepthFunc(GL_LEQUAL);
    quad(-0.3f, 0, 0, 1);
    if (test)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc((GLenum)func);
    quad(-1.0f, 1, 0, 0);
    const auto px = read_frame();
    const uint8_t *p = pixel(px, WIDTH / 2, HEIGHT / 2);
    EXPECT_GT(p[0], 240);
    EXPECT_LT(p[2], 15);
    glEnable(GL_TEXTURE_2D);
}

TEST_F(RenderGl, FlareSeenInFrontOfTheSkyAndHiddenBehindAnObject)
{
    ASSERT_EQ(g_lens_flares.count, 0);
    if (!g_lens_flares.items) {
        ASSERT_TRUE(array_create(&g_lens_flares, (int)sizeof(LensFlare)));
    }
    LensFlare f{};
    f.kind = 1;
    f.position[2] = -1;  // straight ahead of a camera looking along -z
    f.element_count = 1;
    f.size[0] = 0.1f;
    f.colour[0][0] = f.colour[0][1] = f.colour[0][2] = 1;
    ASSERT_TRUE(array_append(&g_lens_flares, &f));
    const float eye[3] = {0, 0, 0}, basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    render_set_projection(WIDTH, HEIGHT, 90);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_lens_flares(eye, basis);
    EXPECT_FLOAT_EQ(render_flare_visibility(0), 1.0f);

    // A dark quad 5 ft ahead covers the sun.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_2D);
    // A quad of grey level `v` 5 ft ahead, over the whole view.
    auto quad_ahead = [](float v) {
        glDisable(GL_CULL_FACE);
        glColor3f(v, v, v);
        glBegin(GL_QUADS);
        glVertex3f(-2, -2, -5);
        glVertex3f(2, -2, -5);
        glVertex3f(2, 2, -5);
        glVertex3f(-2, 2, -5);
        glEnd();
        glEnable(GL_CULL_FACE);
    };
    quad_ahead(0.1f);
    render_lens_flares(eye, basis);
    EXPECT_FLOAT_EQ(render_flare_visibility(0), 0.0f);
    // A white object near the camera passes the colour test but not the depth.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    quad_ahead(1.0f);
    render_lens_flares(eye, basis);
    EXPECT_FLOAT_EQ(render_flare_visibility(0), 0.0f);
    // Near the window's edge the flare fades.
    LensFlare *lf = (LensFlare *)g_lens_flares.items;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float m = std::min(g_view_half_width, g_view_half_height) / 32;
    lf->position[0] = g_view_half_width - m / 2;
    render_lens_flares(eye, basis);
    EXPECT_NEAR(render_flare_visibility(0), 0.5f, 0.02f);
    // Its element is added as visibility x element colour: a second element
    // mirrored through the view's centre lands on black.
    lf->element_count = 2;
    lf->ab[1][1] = -1;
    lf->size[1] = 0.05f;
    lf->colour[1][0] = 1.0f;
    lf->colour[1][1] = 0.5f;
    lf->colour[1][2] = 0.25f;
    const int white = solid_texture(255, 255, 255);
    lf->texture[1] = white;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, WIDTH / 4, HEIGHT);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 1, 1, 1);
    render_lens_flares(eye, basis);
    const float v = render_flare_visibility(0);
    EXPECT_NEAR(v, 0.5f, 0.02f);
    const auto px = read_frame();
    float mx, my;
    const float mirrored[3] = {-lf->position[0], 0, -1};
    ASSERT_TRUE(project(eye, basis, mirrored, &mx, &my));
    const uint8_t *p = pixel(px, (int)mx, (int)my);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(p[k], v * lf->colour[1][k] * 255, 3) << "channel " << k;
    tex_delete(white);
    g_render_settings.lens_flare = 0;
    render_lens_flares(eye, basis);
    EXPECT_FLOAT_EQ(render_flare_visibility(0), 0.0f);
    g_lens_flares.count = 0;
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
}

// The console is a ring and g_console_next is the slot to be written next. Adding CON_LINES - 1
// steps back one slot without going negative: from slot 0 it reaches the last one.
std::string last_console_line()
{
    return g_console_lines[(g_console_next + CON_LINES - 1) % CON_LINES];
}

TEST_F(RenderGl, ScreenshotsNumberedAfterTheHomeFolderAndFailuresSaySo)
{
    const std::string data = test_make_dir("shots");
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv.
    const std::string old = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string home = data + "/Vantaro/";
    // Only the name matters: a file numbered 007 makes the next screenshot 008, although its
    // content is no picture.
    ASSERT_TRUE(test_write_file(home + "screenshot007.png", "x"));
    vfs_reset_for_test();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(render_save_screenshot(), 1);
    EXPECT_EQ(last_console_line(), "Saved \"screenshot008.png\"");
    // A PNG file begins with one non-text byte followed by the letters PNG, so the comparison
    // starts at the second byte.
    EXPECT_EQ(test_read_file(home + "screenshot008.png").substr(1, 3), "PNG");
    // Nothing to read back: the save fails and says so.
    glViewport(0, 0, 0, 0);
    EXPECT_EQ(render_save_screenshot(), 0);
    glViewport(0, 0, WIDTH, HEIGHT);
    EXPECT_EQ(last_console_line(), "Can't save screenshot009.png");
    // The failed attempt has used up number 009, so the next success is 010.
    EXPECT_EQ(render_save_screenshot(), 1);
    EXPECT_EQ(last_console_line(), "Saved \"screenshot010.png\"");
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    setenv("XDG_DATA_HOME", old.c_str(), 1);
    vfs_reset_for_test();
}

class RenderGrid : public RaceTest {
protected:
    void SetUp() override
    {
        if (!open_window())
            GTEST_SKIP() << "no display";
        g_track_loaders.texture = tex_load;
        g_track_loaders.model = model_get;
        g_track_loaders.fog = ground_apply_fog;
        RaceTest::SetUp();
        g_render_settings = RenderSettings();
        glViewport(0, 0, WIDTH, HEIGHT);
    }
    void TearDown() override
    {
        if (!s_window)
            return;
        RaceTest::TearDown();
        g_track_loaders = TrackLoaders();
    }
};


// The generated track's sky shows its sun where the lighting puts it: a
// rider looking at the sun sees the flare, one looking away does not.
TEST_F(RenderGrid, TheSunOfTheGeneratedTrackShowsItsFlare)
{
    ASSERT_TRUE(start({RACE_KIND_ROBOT}));
    ASSERT_EQ(g_lens_flares.count, 1);
    const LensFlare *flare = (const LensFlare *)g_lens_flares.items;
    ASSERT_EQ(flare->kind, 1);
    float p[3];
    frame_position(g_race_bikes[0], p);
    const float eye[3] = {p[0], p[1] + 3, p[2]};
    const float *sun = g_lighting.sun;
    struct Case {
        const char *what;
        float toward;  // +1 at the sun, -1 away from it
        bool seen;
    } cases[] = {{"at the sun", 1, true}, {"away from it", -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float target[3] = {eye[0] + c.toward * sun[0] * 50, eye[1] + std::fabs(sun[1]) * 50 * (c.toward > 0 ? 1 : 0.2f),
                                 eye[2] + c.toward * sun[2] * 50};
        float basis[9];
        view_look_at(eye, target, basis);
        render_set_projection(WIDTH, HEIGHT, 90);
        render_scene(eye, basis, 90, -1);
        EXPECT_EQ(render_flare_visibility(0), c.seen ? 1.0f : 0.0f);
        if (c.seen) {
            // The flare brightens the sky round the sun.
            const auto px = read_frame();
            const uint8_t *centre = pixel(px, WIDTH / 2, HEIGHT / 2);
            EXPECT_GT(centre[0] + centre[1] + centre[2], 3 * 235);
        }
    }
}

TEST_F(RenderGrid, FortyRobotsAtTheGate)
{
    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int i = 0; i < 40; i++)
        kinds[i] = RACE_KIND_ROBOT;
    ASSERT_TRUE(race_start(kinds, 0, 0, 0, 2, 0));
    for (int i = 0; i < 64; i++)
        race_tick();
    // Behind the middle of the grid, looking over it.
    float centre[3] = {0, 0, 0}, ahead[3] = {0, 0, 0};
    int bikes = 0;
    for (int s = 0; s < RACE_MAX_SLOTS; s++)
        if (Bike *b = g_race_bikes[s]) {
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            const dReal *r = dBodyGetRotation(bike_get_frame_body(b));
            for (int k = 0; k < 3; k++) {
                centre[k] += (float)p[k];
                // ODE stores a rotation as three rows of four values, so r[k * 4 + 2] runs down
                // the third column. A bike faces along the negative of that axis, hence the
                // subtraction.
                ahead[k] -= (float)r[k * 4 + 2];
            }
            bikes++;
        }
    // Also guards the division by bikes below.
    ASSERT_EQ(bikes, 40);
    for (int k = 0; k < 3; k++)
        centre[k] /= bikes;
    // Only the ground part of the summed direction is normalised, so the 45 behind and the 10
    // ahead are true horizontal distances. The camera looks down 14 over a run of 55, about 14
    // degrees.
    const float al = std::sqrt(ahead[0] * ahead[0] + ahead[2] * ahead[2]);
    const float eye[3] = {centre[0] - ahead[0] / al * 45, centre[1] + 14, centre[2] - ahead[2] / al * 45};
    const float target[3] = {centre[0] + ahead[0] / al * 10, centre[1], centre[2] + ahead[2] / al * 10};
    float basis[9];
    view_look_at(eye, target, basis);

    // Drawing leaves every body exactly as it was.
    std::vector<dReal> before, after;
    // Copies the values, since ODE returns pointers into the live bodies and two saved pointers
    // would compare equal whatever happened. Each body adds 21 numbers: 3 for position, 12 for
    // rotation and 3 for each velocity. Empty slots are passed over.
    auto snapshot = [](std::vector<dReal> *out) {
        out->clear();
        for (Bike *b : g_race_bikes)
            for (int i = 0; b && i < BIKE_BODY_COUNT; i++) {
                const dReal *p = dBodyGetPosition(b->bodies[i]), *r = dBodyGetRotation(b->bodies[i]);
                const dReal *v = dBodyGetLinearVel(b->bodies[i]), *w = dBodyGetAngularVel(b->bodies[i]);
                out->insert(out->end(), p, p + 3);
                out->insert(out->end(), r, r + 12);
                out->insert(out->end(), v, v + 3);
                out->insert(out->end(), w, w + 3);
            }
    };
    snapshot(&before);
    render_set_projection(WIDTH, HEIGHT, 90);
    render_scene(eye, basis, 90, -1);
    const auto with = read_frame();
    snapshot(&after);
    ASSERT_EQ(before.size(), after.size());
    // Compared byte by byte, so even a change in the last bit counts.
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(dReal)), 0);
    const char *dir = getenv("VANTARO_SHOTS");
    // Written before the picture checks, so the file is there to look at when they fail.
    if (dir && *dir)
        img_write_png_rgb((std::string(dir) + "/grid.png").c_str(), with.data(), WIDTH, HEIGHT);

    // The same frame without the riders: what changed are the bikes, each
    // inside its projected box.
    Bike *saved[RACE_MAX_SLOTS];
    // Clearing the table only hides the bikes from the renderer; they still exist, and the saved
    // pointers go back before any check could leave the test.
    std::copy(g_race_bikes, g_race_bikes + RACE_MAX_SLOTS, saved);
    std::fill(g_race_bikes, g_race_bikes + RACE_MAX_SLOTS, nullptr);
    render_scene(eye, basis, 90, -1);
    const auto without = read_frame();
    std::copy(saved, saved + RACE_MAX_SLOTS, g_race_bikes);

    std::vector<uint8_t> inside((size_t)WIDTH * HEIGHT, 0);
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        Bike *b = g_race_bikes[s];
        if (!b)
            continue;
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        // The box starts inside out, so a bike with all corners behind the camera marks no pixel.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        // Each bit of c picks one side of the box: c = 5 takes +4.5 in x, -2.5 in height and +4.5
        // in z.
        for (int c = 0; c < 8; c++) {
            const float q[3] = {(float)p[0] + (c & 1 ? 4.5f : -4.5f), (float)p[1] + (c & 2 ? 5.0f : -2.5f),
                                (float)p[2] + (c & 4 ? 4.5f : -4.5f)};
            float px, py;
            if (!project(eye, basis, q, &px, &py))
                continue;
            x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
        }
        // One spare pixel on each side allows for rounding, and the limits keep the indices within
        // the picture.
        for (int y = std::max(0, (int)y0 - 1); y <= std::min(HEIGHT - 1, (int)y1 + 1); y++)
            for (int x = std::max(0, (int)x0 - 1); x <= std::min(WIDTH - 1, (int)x1 + 1); x++)
                inside[(size_t)y * WIDTH + x] = 1;
    }
    int changed = 0, outside = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            const uint8_t *a = pixel(with, x, y), *b = pixel(without, x, y);
            // The sum over three channels must exceed 24, an average of 8 each, so slight shading
            // differences are not counted.
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24) {
                changed++;
                if (!inside[(size_t)y * WIDTH + x])
                    outside++;
            }
        }
    // One fiftieth of the picture is 1152 pixels.
    EXPECT_GT(changed, WIDTH * HEIGHT / 50) << "the riders cover a good part of the view";
    // Allows 2 percent of the changed pixels plus ten, so 2000 changed pixels may have up to 49
    // outside.
    EXPECT_LT(outside, changed / 50 + 10) << "changed pixels outside the bikes' boxes";
    // The top row is sky: blue above red and green.
    int sky = 0;
    for (int x = 0; x < WIDTH; x++) {
        const uint8_t *p = pixel(with, x, HEIGHT - 1);
        sky += p[2] > p[0] && p[2] >= p[1] && p[2] > 150;
    }
    EXPECT_GT(sky, WIDTH * 9 / 10);
    EXPECT_GT(g_stat_model_triangles, 0);

    // Looking away from the grid no rider costs a triangle.
    const float away[3] = {eye[0] - (target[0] - eye[0]), eye[1], eye[2] - (target[2] - eye[2])};
    view_look_at(eye, away, basis);
    render_scene(eye, basis, 90, -1);
    // Read before the next render_scene replaces it. The comparison is with a frame without riders
    // rather than with zero, because scenery models may be in view on this side.
    const int with_riders = g_stat_model_triangles;
    std::fill(g_race_bikes, g_race_bikes + RACE_MAX_SLOTS, nullptr);
    render_scene(eye, basis, 90, -1);
    std::copy(saved, saved + RACE_MAX_SLOTS, g_race_bikes);
    EXPECT_EQ(with_riders, g_stat_model_triangles);
}

}  // namespace
