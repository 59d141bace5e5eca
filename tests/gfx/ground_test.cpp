// Ground textures without OpenGL: relighting, tint, the deform brush, the
// clip-grid scroll, invalidation, Software composition and the span routines.
#include "gfx/ground_internal.h"
#include "gfx/quadtree.h"
#include "track/terrain_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Copies the global g_terrain_light when constructed and writes it back on destruction. A test
// that declares one first can therefore change the light freely, and a failed ASSERT that returns
// early still leaves the old light for the next test.
struct LightGuard {
    TerrainLight saved = g_terrain_light;
    ~LightGuard() { g_terrain_light = saved; }
};

// A field with shading and shadows as a load leaves them.
TerrainPtr lit_terrain(int levels, float spacing, const std::function<float(int, int)> &fn, int shadow = 0)
{
    // With levels = 6 the grid has 129 x 129 samples, which is where the literal 129 row strides
    // in the tests come from. Shading takes three bytes per sample and shadows one, so the two
    // buffers are indexed differently.
    TerrainPtr t = new_terrain();
    make_field(t.get(), levels, spacing, fn);
    size_t u = (size_t)t->samples;
    t->shading = (uint8_t *)malloc(u * u * 3);
    memset(t->shading, 128, u * u * 3);
    t->shadows = (uint8_t *)malloc(u * u);
    memset(t->shadows, shadow, u * u);
    t->ground_texture_method = TERRAIN_METHOD_SOFTWARE;
    return t;
}

// Each expected byte is 127.5 * (ambient + lit share), rounded and the same in every channel. The
// lit share is the cosine between normal and sun, cut off at 0, times 1 - shadow / 255. With
// shadow 51 that is 127.5 * 0.8 = 102. In the last case the cosine is -1, so only the ambient part
// remains: 0.2 * 127.5 = 25.5, stored as 26.
TEST(TerrainLight, RelightTable)
{
    LightGuard guard;
    struct Case {
        const char *name;
        float slope;  // height change per foot along x
        int shadow;
        float sun[3];
        float ambient;
        int expected;
    } cases[] = {
        {"flat, sun overhead", 0.0f, 0, {0, 1, 0}, 0.0f, 128},      // round(127.5)
        {"flat, fully shadowed", 0.0f, 255, {0, 1, 0}, 0.0f, 0},
        {"flat, shadowed with ambient", 0.0f, 255, {0, 1, 0}, 0.4f, 51},
        {"flat, half shadow", 0.0f, 51, {0, 1, 0}, 0.0f, 102},      // 0.8 * 127.5
        {"tilted 45 degrees away", 1.0f, 0, {0, 1, 0}, 0.0f, 90},   // cos 45 * 127.5
        {"tilted toward the sun", 1.0f, 0, {-0.70710678f, 0.70710678f, 0}, 0.0f, 128},
        {"sun below the slope", 1.0f, 0, {0.70710678f, -0.70710678f, 0}, 0.2f, 26},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_terrain_light = {{c.sun[0], c.sun[1], c.sun[2]}, {1, 1, 1}, {c.ambient, c.ambient, c.ambient}};
        // Samples are 2 feet apart, so the height at column x is x * 2 * slope; slope 1 rises one
        // foot per foot, a 45 degree tilt along x. Sample (40, 50) is well inside the grid, so no
        // border handling enters the result.
        TerrainPtr t = lit_terrain(6, 2.0f, [&](int x, int) { return (float)x * 2.0f * c.slope; }, c.shadow);
        uint8_t rgb[3];
        ground_light_sample(t.get(), 40, 50, rgb);
        EXPECT_EQ(rgb[0], c.expected);
        EXPECT_EQ(rgb[2], c.expected);
    }
    // The rectangle form stores it and clamps the rectangle to the grid.
    g_terrain_light = {{0, 1, 0}, {1, 1, 1}, {0, 0, 0}};
    TerrainPtr t = lit_terrain(6, 2.0f, [](int, int) { return 1.0f; });
    // The filler 7 differs from the relit value 128, so the checks below can tell written samples
    // from untouched ones. The rectangle's upper corner is inclusive: sample (3, 2) changes, while
    // (4, 2) and (0, 3) keep the 7.
    memset(t->shading, 7, (size_t)t->samples * t->samples * 3);
    ground_relight_rect(t.get(), -5, -5, 3, 2);
    EXPECT_EQ(t->shading[0], 128);
    EXPECT_EQ(t->shading[(2 * 129 + 3) * 3], 128);
    EXPECT_EQ(t->shading[(2 * 129 + 4) * 3], 7);
    EXPECT_EQ(t->shading[(3 * 129) * 3], 7);
}

TEST(GroundTint, DitherUsesUnsignedArithmetic)
{
    EXPECT_EQ(ground_tint_threshold(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(ground_tint_threshold(1, 0, 0), 454.0f / 4095.0f);
    // Large sums wrap like 32-bit unsigned values instead of overflowing.
    EXPECT_EQ(ground_tint_threshold(2147483647, 1, 0), ground_tint_threshold(0, 0, INT32_MIN));
    // Only the range is checked here: whatever the wrapped sum comes to, the threshold has to stay
    // within 0 to 1.
    float m = ground_tint_threshold(123456, 7, 2000000000);
    EXPECT_GE(m, 0.0f);
    EXPECT_LE(m, 1.0f);
}

TEST(GroundTint, PullsTowardTheLitColourPlusTheOffset)
{
    LightGuard guard;
    g_terrain_light = {{0, 1, 0}, {1, 1, 1}, {0, 0, 0}};
    TerrainPtr t = lit_terrain(6, 2.0f, [](int, int) { return 0.0f; });
    const int offset[3] = {-32, 0, 40};
    // The flat, fully lit colour is 128, so the target is 128 plus the offset: 96, 128 and 168.
    // Strength 1 lands exactly on it.
    ground_tint_sample(t.get(), 10, 10, 1.0f, offset);
    const uint8_t *s = &t->shading[(10 * 129 + 10) * 3];
    EXPECT_EQ(s[0], 96);
    EXPECT_EQ(s[1], 128);
    EXPECT_EQ(s[2], 168);
    // Strength 0.5 goes half way from the stored value to the new target. Red is already at 96 and
    // stays; blue goes from 168 half way to 96, giving 132. The second call therefore depends on
    // the result of the first.
    ground_tint_sample(t.get(), 10, 10, 0.5f, (const int[3]){-32, 0, -32});
    EXPECT_EQ(s[0], 96);
    EXPECT_EQ(s[2], 132);
    // Outside the grid: nothing.
    ground_tint_sample(t.get(), -1, 500, 1.0f, offset);
}

TEST(GroundDeform, ConservesTheAmountAndRespectsTheEditLock)
{
    LightGuard guard;
    g_terrain_light = {{0, 1, 0}, {1, 1, 1}, {0, 0, 0}};
    TerrainPtr t = lit_terrain(6, 2.0f, [](int x, int z) { return (float)(x + z) * 0.01f; });
    size_t n = (size_t)t->samples * t->samples;
    std::vector<float> before(t->heights, t->heights + n);
    // The limits are set to the field's real extremes, 0 at sample (0, 0) and (128 + 128) * 0.01 =
    // 2.56 at the opposite corner, so that a later change of min_height can only come from the
    // brush.
    t->min_height = 0.0f;
    t->max_height = 2.56f;
    // The position is in feet and falls between samples: 100.7 / 2 = 50.35 and 60.3 / 2 = 30.15.
    // The amount is shared out over the samples around that point.
    ground_deform_brush(t.get(), 100.7f, 60.3f, 0.5f);
    double sum = 0;
    int nearest = (30 * 129) + 50;  // (50.35, 30.15) rounds to sample (50, 30)
    float largest = 0;
    int largest_at = -1;
    for (size_t i = 0; i < n; i++) {
        float d = t->heights[i] - before[i];
        sum += d;
        if (d > largest) {
            largest = d;
            largest_at = (int)i;
        }
    }
    // The amount is the total of all height changes, not the height of the peak. The tolerance
    // leaves room for rounding when small shares are added to float heights.
    EXPECT_NEAR(sum, 0.5, 1e-5);
    EXPECT_EQ(largest_at, nearest);
    EXPECT_EQ(t->heights_modified, 1);
    // Dug ground darkens (the red channel most weakly).
    const uint8_t *s = &t->shading[nearest * 3];
    EXPECT_LT(s[2], 128);
    EXPECT_LE(s[2], s[0]);

    // A negative amount digs: the maximum stays, the minimum widens.
    ground_deform_brush(t.get(), 2.0f, 2.0f, -3.0f);
    // The brush centre is sample (1, 1), which starts at a height of only 0.02, so its share of
    // the -3 takes it below the old minimum of 0.
    EXPECT_LT(t->min_height, 0.0f);

    // Locked: heights stay, shading is still retinted.
    TerrainPtr locked = lit_terrain(6, 2.0f, [](int, int) { return 1.0f; });
    locked->edit_lock = 1;
    ground_deform_brush(locked.get(), 64.0f, 64.0f, 2.0f);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(locked->heights[i], 1.0f);
    EXPECT_EQ(locked->heights_modified, 0);
    // Position 64 feet is sample 32 on both axes. The + 2 picks blue, since red is the channel
    // that darkens least.
    EXPECT_LT(locked->shading[(32 * 129 + 32) * 3 + 2], 128);

    // Far outside the grid, not finite, or zero: nothing at all.
    TerrainPtr quiet = lit_terrain(6, 2.0f, [](int, int) { return 1.0f; });
    std::vector<uint8_t> shading(quiet->shading, quiet->shading + n * 3);
    // The grid spans 0 to 256 feet. -4.5 is 2.25 samples before the first column and 263 is 3.5
    // samples past the last, both beyond the brush's reach of 2 samples; -1, used further down, is
    // only half a sample out.
    for (float x : {-4.5f, 263.0f, NAN, INFINITY})
        ground_deform_brush(quiet.get(), x, 10.0f, 1.0f);
    ground_deform_brush(quiet.get(), 10.0f, 10.0f, NAN);
    ground_deform_brush(quiet.get(), 10.0f, 10.0f, 0.0f);
    EXPECT_EQ(quiet->heights_modified, 0);
    EXPECT_EQ(memcmp(shading.data(), quiet->shading, n * 3), 0);
    // Just outside (within 2 samples) the border samples still take a share.
    ground_deform_brush(quiet.get(), -1.0f, 10.0f, 1.0f);
    EXPECT_EQ(quiet->heights_modified, 1);
}

// ---- the clip grid ----------------------------------------------------------------

TEST(GroundClip, WindowsStayInsideSmallFields)
{
    // A field of level 6 has 2^(6 - k) squares per side at clip level k, and the window is at most
    // 4 squares wide. The origin is limited so that the window ends inside the field, for example
    // at 64 - 4 = 60 for level 0.
    TerrainPtr t = new_terrain();
    make_field(t.get(), 6, 1.0f, [](int, int) { return 0.0f; });
    struct Case {
        int level, sample, size, origin;
    } cases[] = {
        {0, 64, 4, 30},         // ((64 - 1) >> 1) - 1
        {0, 1000000, 4, 60},    // clamped to 2^6 - 4
        {0, -1000000, 4, 0},
        {4, 64, 4, 0},          // 2^(6-4) = 4 squares: the window is the field
        {5, 64, 2, 0},          // only 2 squares of level 5
        {5, -1000000, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level * 1000 + c.sample);
        // Neither start value is a valid origin, so an output that is never written makes the
        // checks fail.
        int cx = -1, cz = -1;
        EXPECT_EQ(ground_clip_window(t.get(), c.level, c.sample, c.sample, &cx, &cz), c.size);
        EXPECT_EQ(cx, c.origin);
        EXPECT_EQ(cz, c.origin);
    }
}

// A loaded generated track, Software method, no OpenGL (texture ids faked).
class GroundTrack : public testing::Test {
protected:
    void SetUp() override
    {
        track_ = unique_track("groundtrack");
        if (!install_generated_track(track_))
            GTEST_SKIP() << "generated test track missing";
        t_ = new_terrain();
        ASSERT_EQ(terrain_load(t_.get(), ("@" + track_).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
        // The ids are written after the load, so the tests see these values whatever the load left
        // there. Each is different (square 5 of level 2 is 1037), which lets the scroll test
        // follow a texture as it moves between squares.
        for (int k = 0; k < GROUND_CLIP_LEVELS; k++)
            for (int i = 0; i < GROUND_CLIP_SQUARES; i++)
                g_ground_textures.clip_textures[k][i] = 1000 + 16 * k + i;
    }
    // Runs one frame with the camera at (x, z) in feet; the camera height is left alone.
    // ground_update_textures also refreshes camera_sample_x and camera_sample_z, which the tests
    // pass on to ground_clip_window.
    void frame(float x, float z)
    {
        g_ground_textures.camera_position[0] = x;
        g_ground_textures.camera_position[2] = z;
        ground_update_textures(t_.get());
    }
    std::string track_;
    TerrainPtr t_;
};

TEST_F(GroundTrack, FirstFramesRenderTheFarFieldThenCoarseLevelsFirst)
{
    // The first frame does two jobs, the far field and one square of the coarsest level, so it
    // already counts toward the 96 frames expected at the end.
    frame(128.0f, 128.0f);
    EXPECT_EQ(g_ground_textures.far_field_stale[0] & 1, 0);
    EXPECT_EQ(g_ground_textures.clip_rendered[5][0], 1);
    int frames = 1;
    // Only squares inside each level's window are required. The row stride in clip_rendered is 4
    // even when the window is smaller, hence j * 4 + i.
    auto complete = [&]() {
        for (int k = 0; k < GROUND_CLIP_LEVELS; k++) {
            int cx, cz;
            int size = ground_clip_window(t_.get(), k, g_ground_textures.camera_sample_x,
                                          g_ground_textures.camera_sample_z, &cx, &cz);
            for (int j = 0; j < size; j++)
                for (int i = 0; i < size; i++)
                    if (!g_ground_textures.clip_rendered[k][j * 4 + i])
                        return false;
        }
        return true;
    };
    // The cap turns an update that never completes into a failed frame count instead of an endless
    // loop.
    while (!complete() && frames < 200) {
        frame(128.0f, 128.0f);
        frames++;
    }
    // n = 7: level 5 has a 4 x 4 field, so 16 squares per level.
    EXPECT_EQ(frames, 6 * 16);
}

TEST_F(GroundTrack, ScrollKeepsTheSquaresThatStayInTheWindow)
{
    // One square is rendered per frame and 6 * 16 = 96 are needed, so 200 frames leave all of them
    // rendered before the camera moves.
    for (int i = 0; i < 200; i++)
        frame(100.0f, 100.0f);
    int level = 2;
    int cx, cz;
    ground_clip_window(t_.get(), level,
                       g_ground_textures.camera_sample_x, g_ground_textures.camera_sample_z, &cx, &cz);
    int32_t before[16];
    memcpy(before, g_ground_textures.clip_textures[level], sizeof before);
    // One square of level 2 is 8 samples.
    g_ground_textures.camera_position[0] = 100.0f + 8.0f * t_->spacing;
    g_ground_textures.camera_position[2] = 100.0f;
    // With rendering held back, squares that scroll into view keep clip_rendered at 0 and can be
    // counted. The setting is global, so it goes back to 0 right after the update.
    g_ground_texture_detail = 6;  // render nothing, only scroll
    ground_update_textures(t_.get());
    g_ground_texture_detail = 0;
    int nx, nz;
    ground_clip_window(t_.get(), level,
                       g_ground_textures.camera_sample_x, g_ground_textures.camera_sample_z, &nx, &nz);
    ASSERT_EQ(nx, cx + 1);
    ASSERT_EQ(nz, cz);
    int unrendered = 0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int e = j * 4 + i;
            unrendered += !g_ground_textures.clip_rendered[level][e];
            // The window moved one square toward +x, so each square takes over what its right
            // neighbour held. In row 1, square 4 now has the texture of old square 5, and square 7
            // receives the texture of old square 4, which left the window.
            if (i < 3) {
                EXPECT_EQ(g_ground_textures.clip_textures[level][e], before[e + 1]);
                EXPECT_EQ(g_ground_textures.clip_rendered[level][e], 1);
            } else {
                EXPECT_EQ(g_ground_textures.clip_textures[level][e], before[j * 4]);  // reused
            }
        }
    // One column of four squares came into view; the other twelve must not be rendered again.
    EXPECT_EQ(unrendered, 4);
    // A forced refresh leaves every square to be rendered again.
    ground_refresh_all(t_.get());
    // Without this the update would render a square straight away and its flag would no longer be
    // 0.
    g_ground_texture_detail = 6;
    ground_update_textures(t_.get());
    g_ground_texture_detail = 0;
    for (int k = 0; k < GROUND_CLIP_LEVELS; k++)
        for (int e = 0; e < 16; e++)
            ASSERT_EQ(g_ground_textures.clip_rendered[k][e], 0);
}

TEST_F(GroundTrack, InvalidationStampsStaleSquaresOnce)
{
    for (int i = 0; i < 200; i++)
        frame(100.0f, 100.0f);
    int cx, cz;
    ground_clip_window(t_.get(), 0,
                       g_ground_textures.camera_sample_x, g_ground_textures.camera_sample_z, &cx, &cz);
    // A level 0 square is 2 samples wide, so the window's first square starts at sample cx * 2.
    // The sample sx + 1 lies in its middle, away from the borders shared with neighbouring
    // squares.
    int sx = cx * 2, sz = cz * 2;
    // The stamp is the frame counter at the time of the change, and 0 stands for a fresh square,
    // so the counter must not be 0 here.
    g_ground_textures.frame_counter = 40;
    int stamp = 40;
    ground_invalidate_rect(t_.get(), sx + 1, sz + 1, sx + 1, sz + 1);
    EXPECT_EQ(g_ground_textures.clip_stale[0][0], stamp);
    EXPECT_NE(g_ground_textures.far_field_stale[0] & 1, 0);
    // Moving the counter on to 45 makes a stamp that was wrongly renewed differ from the first
    // one.
    g_ground_textures.frame_counter += 5;
    ground_invalidate_rect(t_.get(), sx + 1, sz + 1, sx + 1, sz + 1);
    EXPECT_EQ(g_ground_textures.clip_stale[0][0], stamp);  // already stale: keeps its stamp
    // The next frame renders it (after the far field) and it is fresh again.
    frame(100.0f, 100.0f);
    EXPECT_EQ(g_ground_textures.clip_stale[0][0], 0);
}

TEST_F(GroundTrack, SoftwareSquareShowsTilesDecalsAndShading)
{
    int edge = g_ground_textures.ground_texture_size;
    // The Software method composes into g_ground_textures.scratch, which the test reads directly,
    // so texture id 0 and a missing OpenGL context do not matter.
    ground_render_square(t_.get(), 0, 0, 0, 8);
    // Every pixel got a tile colour (the test track's tiles all have images).
    int black = 0;
    for (int i = 0; i < edge * edge; i++) {
        const uint8_t *p = &g_ground_textures.scratch[i * 3];
        black += p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
    EXPECT_EQ(black, 0);
    // There is one piece for each of the 8 x 8 tiles. Decals count as pieces too, so this also
    // shows that none lies in this block.
    EXPECT_EQ(g_ground_textures.composed_pieces, 64);
    // A tile without an image stays black.
    int tile = t_->tile_map[0];
    uint8_t *saved = t_->tile_images[tile];
    t_->tile_images[tile] = nullptr;
    ground_render_square(t_.get(), 0, 0, 0, 1);
    for (int i = 0; i < edge * edge * 3; i++)
        ASSERT_EQ(g_ground_textures.scratch[i], 0);
    t_->tile_images[tile] = saved;

    // The arrow decal (16 x 32 feet at (100.5, 200.25)) shows in its block.
    ASSERT_NE(t_->decals, nullptr);
    const Decal *d = (const Decal *)array_get(t_->decals, 0);
    ASSERT_NE(d->pixels, nullptr);
    // Starting 8 tiles before the decal's own tile puts it near the middle of the 16-tile block.
    int tx = (int)(d->x / t_->tile_size) - 8, tz = (int)(d->z / t_->tile_size) - 8;
    ground_render_square(t_.get(), 0, tx, tz, 16);
    // The picture is copied because the next render overwrites scratch.
    std::vector<uint8_t> with(g_ground_textures.scratch, g_ground_textures.scratch + edge * edge * 3);
    Decal *mutable_d = (Decal *)array_get(t_->decals, 0);
    float size = mutable_d->size;
    mutable_d->size = 0.001f;  // below a pixel: skipped, no division by zero
    ground_render_square(t_.get(), 0, tx, tz, 16);
    mutable_d->size = size;
    EXPECT_NE(memcmp(with.data(), g_ground_textures.scratch, with.size()), 0);
}

// ---- spans -------------------------------------------------------------------------

TEST(GroundSpans, GoldenValuesOnBothPaths)
{
    // Shading: a 2 x 2 grid, 128 on the left column, 0 / 255 on the right.
    const uint8_t shading[12] = {128, 128, 128, 0, 64, 255, 128, 128, 128, 0, 64, 255};
    struct ShadeCase {
        int32_t sx;
        uint8_t pixel;
        uint8_t plain[3], mmx[3];
    } shade_cases[] = {
        {0, 200, {200, 200, 200}, {200, 200, 200}},
        {128, 200, {100, 150, 255}, {99, 150, 255}},
        {64, 100, {75, 87, 124}, {75, 87, 125}},
        {255, 255, {0, 127, 255}, {0, 127, 255}},
    };
    // A shading value of 128 leaves a pixel unchanged, and sx carries 8 fraction bits. At sx = 128
    // red shading is half way between 128 and 0, so 200 * 64 / 128 = 100, while blue comes to
    // about 298 and is limited to 255. The MMX routine rounds differently and may be one off, so
    // it has its own expected column.
    for (const ShadeCase &c : shade_cases) {
        SCOPED_TRACE(c.sx);
        uint8_t a[3] = {c.pixel, c.pixel, c.pixel}, b[3] = {c.pixel, c.pixel, c.pixel};
        ground_shade_span_bilinear(a, 1, shading, 2, c.sx, 0, 0);
        mmx_shade_span_bilinear(b, 1, shading, 2, c.sx, 0, 0);
        EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(c.plain, c.plain + 3));
        EXPECT_EQ(std::vector<int>(b, b + 3), std::vector<int>(c.mmx, c.mmx + 3));
    }
    // Blending: a 2 x 1 image, opaque red, then half-transparent white.
    const uint8_t image[8] = {255, 0, 0, 255, 255, 255, 255, 128};
    uint8_t a[9], b[9];
    for (int i = 0; i < 9; i++)
        a[i] = b[i] = 100;
    // Positions are 16.16 fixed point: a step of 0x8000 is half a texel, so the three pixels read
    // texels 0, 0 and 1. The last blends white at alpha 128 over 100: 100 + 155 * 128 / 255 is
    // about 177.8, cut to 177.
    ground_blend_span_nearest(a, 3, image, 2, 1, 0, 0, 0x8000, 0);
    mmx_blend_span_nearest(b, 3, image, 2, 1, 0, 0, 0x8000, 0);
    EXPECT_EQ(std::vector<int>(a, a + 9), (std::vector<int>{255, 0, 0, 255, 0, 0, 177, 177, 177}));
    EXPECT_EQ(std::vector<int>(b, b + 9), (std::vector<int>{255, 0, 0, 255, 0, 0, 177, 177, 177}));
    for (int i = 0; i < 9; i++)
        a[i] = b[i] = 100;
    // Bilinear halfway between the texels (u = 1.0 texel after the half-texel shift).
    ground_blend_span_bilinear(a, 3, image, 2, 1, 0x8000, 0x8000, 0x8000, 0);
    mmx_blend_span_bilinear(b, 3, image, 2, 1, 0x8000, 0x8000, 0x8000, 0);
    EXPECT_EQ(std::vector<int>(a, a + 9), (std::vector<int>{255, 0, 0, 216, 120, 120, 177, 177, 177}));
    EXPECT_EQ(std::vector<int>(b, b + 9), (std::vector<int>{255, 0, 0, 215, 119, 119, 177, 176, 176}));
}

TEST(GroundSpans, DecalBlitCoversItsQuad)
{
    // A 4 x 4 opaque green image onto an axis-aligned 8 x 8 quad at (4, 4).
    std::vector<uint8_t> image(4 * 4 * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i + 1] = 200;
        image[i + 3] = 255;
    }
    std::vector<uint8_t> dst(16 * 16 * 3, 10);
    const float corners[8] = {4, 4, 12, 4, 12, 12, 4, 12};
    // The scales are image texels per destination pixel: 4 texels over 8 pixels is 0.5 along each
    // axis.
    const float sx[2] = {0.5f, 0.0f}, sy[2] = {0.0f, 0.5f};
    decal_blit(dst.data(), 16, image.data(), 4, 4, corners, sx, sy);
    int covered = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The quad's left and top edges are included and its right and bottom edges are not,
            // so pixels 4 to 11 are covered on each axis, 8 x 8 = 64 in all.
            bool in = x >= 4 && x < 12 && y >= 4 && y < 12;
            const uint8_t *p = &dst[(y * 16 + x) * 3];
            ASSERT_EQ(p[1], in ? 200 : 10) << x << " " << y;
            covered += in;
        }
    EXPECT_EQ(covered, 64);
    // A quad partly off the square is clipped, not written past it.
    std::vector<uint8_t> small(4 * 4 * 3, 10);
    // This quad reaches past all four sides of the 4 x 4 destination, so every pixel has to turn
    // green.
    const float off[8] = {-8, -8, 20, -8, 20, 20, -8, 20};
    decal_blit(small.data(), 4, image.data(), 4, 4, off, sx, sy);
    for (size_t i = 1; i < small.size(); i += 3)
        EXPECT_EQ(small[i], 200);
}

TEST(QuadtreeErrors, DetailThresholdZeroFallsBack)
{
    TerrainPtr t = new_terrain();
    // The ridge, one sample wide, gives some nodes a real height error; a flat field would not
    // exercise the threshold with anything but zeros.
    make_field(t.get(), 6, 1.0f, [](int x, int) { return x == 3 ? 1.0f : 0.0f; });
    size_t nodes = (size_t)terrain_node_count(6);
    t->node_errors = (float *)calloc(nodes, sizeof(float));
    t->node_errors_next = (float *)calloc(nodes, sizeof(float));
    // The field was not loaded from a track, so the error pass is set up by hand, and both node
    // arrays need one float for each node.
    t->error_pass.generation_wanted = 1;
    t->error_pass.level = 6;
    t->detail_threshold = 0.0f;
    quadtree_compute_errors(t.get(), QUADTREE_BUDGET_ALL);
    // Dividing an error by a threshold of 0 would leave infinity or NaN here, and isfinite rejects
    // both.
    for (size_t i = 0; i < nodes; i++)
        ASSERT_TRUE(std::isfinite(t->node_errors[i]));
}

}  // namespace
