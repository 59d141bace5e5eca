// The height brushes, Snap and the coarse interpolation.
#include "editor_fixture.h"

// The stroke's 640 steps make 20 brush applications, because the raise acts on one step in 32. The
// height still ends at exactly 4 rather than 23: the target is the height in the snapshot taken on
// press plus 2^strength, here 3 + 2^0 = 4, and repeated applications approach that target without
// adding up. Sample (32, 32) lies right under the mouse, since samples are 2 ft apart.
TEST_F(EditorTest, RaiseAtStrengthZeroHeldFiveSecondsRaisesByExactlyOne)
{
    make(6, 2.0f, [](int, int) { return 3.0f; });
    g_editor.mode = EDITOR_RAISE;
    g_editor_settings.strength = 0.0;
    stroke(64.0f, 64.0f, 5 * 128);
    EXPECT_EQ(h(32, 32), 4.0f);
    // The falloff never passes the target either.
    for (int j = 0; j < t()->samples; j++)
        for (int i = 0; i < t()->samples; i++)
            ASSERT_LE(h(i, j), 4.0f);
    EXPECT_EQ(t()->max_height, 4.0f);
    EXPECT_STREQ(g_editor.status, "Update needed!");
    EXPECT_GT(t()->error_pass.generation_wanted, 0);
}

// The step counter is seen through generation_wanted, which goes up by one per application, so the
// test needs no access to the counter itself.
TEST_F(EditorTest, PacingActsEvery32StepsAndSnapEvery16)
{
    make(6, 2.0f, [](int, int) { return 0.0f; });
    g_editor.mode = EDITOR_RAISE;
    g_editor_settings.strength = -3.0;
    const int before = t()->error_pass.generation_wanted;
    mouse(64.0f, 64.0f);
    editor_stroke_begin();
    for (int i = 0; i < 65; i++)
        editor_stroke_step();
    EXPECT_EQ(t()->error_pass.generation_wanted - before, 3);  // steps 0, 32, 64
    g_editor.mode = EDITOR_SNAP;
    // A new stroke has to restart the step count. If it ran on from 65, the 33 snap steps would be
    // numbers 65 to 97 and act just at 80 and 96, giving 5 in total instead of 6.
    editor_stroke_begin();
    for (int i = 0; i < 33; i++)
        editor_stroke_step();
    EXPECT_EQ(t()->error_pass.generation_wanted - before, 6);  // 0, 16, 32
}

// The raise targets lie above the present heights, and the submode accepts changes downwards, so
// nothing may be stored. Comparing bytes rather than values also catches a height that was
// rewritten with a tiny rounding difference.
TEST_F(EditorTest, LowerOnlyKeepsRaiseFromChangingAnything)
{
    make(6, 2.0f, bumpy);
    const std::vector<float> before(t()->heights, t()->heights + (size_t)t()->samples * t()->samples);
    g_editor.mode = EDITOR_RAISE;
    g_editor_settings.submode = EDITOR_SUBMODE_LOWER_ONLY;
    stroke(64.0f, 64.0f, 100);
    EXPECT_EQ(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0);
}

// The lock guards the stored heights and heights_modified, not the rest of the brush's work.
// stroke() sets the status to "OK" first, so the "Update needed!" expected at the end must come
// from the step itself.
TEST_F(EditorTest, EditLockStopsHeightsButNotTheRest)
{
    make(6, 2.0f, bumpy);
    const std::vector<float> before(t()->heights, t()->heights + (size_t)t()->samples * t()->samples);
    t()->edit_lock = 1;
    g_editor.mode = EDITOR_RAISE;
    stroke(64.0f, 64.0f, 1);
    EXPECT_EQ(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0);
    EXPECT_EQ(t()->heights_modified, 0);
    // Status, relighting and the generation still follow.
    EXPECT_STREQ(g_editor.status, "Update needed!");
}

// Smooth's running sums against the disc mean summed sample by sample.
TEST_F(EditorTest, SmoothMatchesTheBruteForceDiscMean)
{
    make(6, 2.0f, bumpy);
    g_editor.mode = EDITOR_SMOOTH;
    g_editor_settings.strength = 2.5;  // a = 5.66: radius 5 samples
    g_editor_settings.focus = 1.0;     // full weight inside the disc
    g_editor_settings.radius = 20.0;   // 20 px * 256/(768*2) = 3.33 ft
    // The expected means are taken from a copy of the reference heights, because the brush reads
    // its input there and not from the heights it is changing. Averaging live heights would mix
    // samples already smoothed into their neighbours' means.
    const std::vector<float> ref(g_editor.reference_heights,
                                 g_editor.reference_heights + (size_t)t()->samples * t()->samples);
    const int u = t()->samples;
    // Indices outside the grid repeat the border sample. Such samples still count, so the divisor
    // is the same at the corner as in the middle.
    auto at = [&](int i, int j) {
        i = i < 0 ? 0 : i >= u ? u - 1 : i;
        j = j < 0 ? 0 : j >= u ? u - 1 : j;
        return (double)ref[(size_t)j * u + i];
    };
    // Near the corner, so the clamping counts too.
    const float points[2][2] = {{3.0f, 2.0f}, {100.0f, 77.0f}};
    int checked = 0;
    for (const auto &p : points) {
        mouse(p[0], p[1]);
        editor_brush_apply();
        const double ro = 20.0 * editor_feet_per_pixel();
        for (int j = 0; j < u; j++)
            for (int i = 0; i < u; i++) {
                const double d = std::hypot(i * 2.0 - p[0], j * 2.0 - p[1]);
                if (d >= ro)
                    continue;
                double sum = 0;
                int count = 0;
                // The disc's rows run from -4 to 4, with half widths 3, 4, 4, 4, 5, 4, 4, 4, 3,
                // which makes 79 samples. Rows -5 and 5 would have half width 0 and add one sample
                // each; the brush's disc leaves them out, so the sum here must too.
                for (int m = -4; m <= 4; m++) {
                    const int w = (int)std::sqrt(25.0 - m * m);
                    for (int n = -w; n <= w; n++, count++)
                        sum += at(i + n, j + m);
                }
                ASSERT_NEAR(h(i, j), sum / count, 1e-4) << i << "," << j;
                checked++;
            }
    }
    // Guards against a loop that compares nothing. With a reach of 3.33 ft and samples 2 ft apart,
    // 8 samples fall inside the disc at each of the two points, 16 in total.
    EXPECT_GT(checked, 10);
}

TEST_F(EditorTest, SmudgeWaitsForTheMouseToMoveAFoot)
{
    make(6, 2.0f, bumpy);
    const std::vector<float> before(t()->heights, t()->heights + (size_t)t()->samples * t()->samples);
    g_editor.mode = EDITOR_SMUDGE;
    // The smudge point is placed by hand half a foot from the mouse, below the one-foot threshold,
    // so the first application must leave the heights as they are. The brush is applied directly,
    // without a stroke, to keep the pacing out of it.
    g_editor.smudge_x = 64.5f;
    g_editor.smudge_z = 64.0f;
    mouse(64.0f, 64.0f);
    editor_brush_apply();
    EXPECT_EQ(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0);
    // Three feet on: the smudge point trails one foot behind.
    mouse(67.5f, 64.0f);
    editor_brush_apply();
    EXPECT_FLOAT_EQ(g_editor.smudge_x, 66.5f);
    EXPECT_NE(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0);
}

// The cell size is 2^strength feet, and L is the number of doublings from the sample spacing to
// that size. With L = 0 the cell has no samples between its corners, so there is nothing to
// flatten. The second snap can start from the same heights because the first one changed none.
TEST_F(EditorTest, SnapOnOneCellLeavesItAndCoarserSnapsFlattenToTheCoarseGrid)
{
    make(6, 2.0f, bumpy);
    const std::vector<float> before(t()->heights, t()->heights + (size_t)t()->samples * t()->samples);
    g_editor.mode = EDITOR_SNAP;
    g_editor_settings.strength = 1.0;  // a = 2 = s: L = 0
    mouse(41.0f, 41.0f);
    editor_snap_apply();
    EXPECT_EQ(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0);
    g_editor_settings.strength = 3.0;  // a = 8: L = 2, cell of 4 samples
    editor_snap_apply();
    // Cell 20..24: its centre now lies on the coarse triangles.
    EXPECT_FLOAT_EQ(h(20, 20), before[20 * 129 + 20]);
    // Level 4 is 6 - 2, the grid of every fourth sample. Asking for the coarse height after the
    // snap is sound because the cell's corners keep their heights, as checked just above. Sample
    // (22, 22) is the middle of the cell that holds the mouse: 41 ft is sample 20.5, and the cell
    // starts at 20.
    EXPECT_FLOAT_EQ(h(22, 22), editor_lod_height_at_vertex(t(), 4, 22, 22));
    // Makes sure that the snap really moved the centre; otherwise a surface that happened to be
    // flat there would pass.
    EXPECT_NE(h(22, 22), before[22 * 129 + 22]);
}

TEST_F(EditorTest, LodHeightsAgreeWithTheTerrainQuery)
{
    make(6, 2.0f, bumpy);
    const Terrain *fine = t();
    // The full grid is the terrain's own mesh.
    for (int k = 0; k < 200; k++) {
        // Spreads the points over the field and off the sample lines. The largest x is 254 + 0.62
        // and the largest z 254 + 0.68, so they stay inside the 256 ft terrain and no clamping at
        // the edge enters the comparison.
        const float x = (float)((k * 37) % 255) + 0.31f * (k % 3), z = (float)((k * 53) % 255) + 0.17f * (k % 5);
        ASSERT_NEAR(editor_lod_height_at(fine, fine->levels, x, z), terrain_height_at(fine, x, z), 1e-4)
            << x << "," << z;
    }
    // One level coarser: the terrain made of every second sample.
    TerrainPtr coarse = new_terrain();
    // Five levels at 4 ft spacing cover the same 256 ft as six levels at 2 ft, so both surfaces
    // can be asked at the same world position. Odd fine samples fall between coarse ones: i = 1 is
    // 2 ft, halfway along a coarse edge, which tests the interpolation and not just the shared
    // samples.
    make_field(coarse.get(), 5, 4.0f, [&](int x, int z) { return h(2 * x, 2 * z); });
    for (int j = 0; j < fine->samples; j++)
        for (int i = 0; i < fine->samples; i++)
            ASSERT_NEAR(editor_lod_height_at_vertex(fine, fine->levels - 1, i, j),
                        terrain_height_at(coarse.get(), i * 2.0f, j * 2.0f), 1e-4)
                << i << "," << j;
}

TEST_F(EditorTest, OutOfRangeInputStoresNothingThatIsNotFinite)
{
    make(6, 2.0f, bumpy);
    const std::vector<float> before(t()->heights, t()->heights + (size_t)t()->samples * t()->samples);
    const float points[][2] = {{NAN, 10.0f}, {10.0f, INFINITY}, {1e30f, -1e30f}, {-1e9f, 5.0f}};
    for (int mode : {EDITOR_RAISE, EDITOR_SMOOTH, EDITOR_SMUDGE, EDITOR_TILEMAP_EDIT}) {
        g_editor.mode = mode;
        for (const auto &p : points) {
            // The smudge point is put back for each stroke so that one bad position can't carry
            // over into the next case.
            g_editor.smudge_x = 0.0f;
            g_editor.smudge_z = 0.0f;
            stroke(p[0], p[1], 1);
        }
    }
    // Far beyond the grid the border samples are not reached either.
    EXPECT_EQ(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0);
    // Snap works on the border cell nearest to a point outside.
    g_editor.mode = EDITOR_SNAP;
    // Snap may change the border cell here, so these strokes are checked for finite heights and
    // not for unchanged ones.
    for (const auto &p : points)
        stroke(p[0], p[1], 1);
    for (size_t i = 0; i < before.size(); i++)
        ASSERT_TRUE(std::isfinite(t()->heights[i])) << i;
    std::memcpy(t()->heights, before.data(), before.size() * sizeof(float));
    // The heights were put back without going through the editor, so the flag is set by hand
    // before the snapshot that brings the reference heights in line with them.
    g_editor.modified = 1;
    editor_snapshot();

    // An amount that overflows stores nothing.
    g_editor.mode = EDITOR_RAISE;
    // The two strengths overflow at different places: 2^2000 is already infinite as a double,
    // while 2^200 is a finite double that becomes infinite when narrowed to float.
    g_editor_settings.strength = 2000.0;
    stroke(64.0f, 64.0f, 1);
    g_editor_settings.strength = 200.0;  // 2^200 does not fit a float
    stroke(64.0f, 64.0f, 1);
    for (size_t i = 0; i < before.size(); i++)
        ASSERT_TRUE(std::isfinite(t()->heights[i])) << i;
    EXPECT_EQ(std::memcmp(before.data(), t()->heights, before.size() * sizeof(float)), 0);
}

// A centre that is not a number falls back to the middle of the 256 ft terrain, 128. A finite one
// is limited instead, here to one terrain width before the origin, -256.
TEST_F(EditorTest, ViewAndZoomAreClamped)
{
    make(6, 2.0f, bumpy);
    g_editor_settings.zoom = 1e9;
    g_editor.view_centre_x = NAN;
    g_editor.view_centre_z = -1e30f;
    editor_clamp_view();
    EXPECT_EQ(g_editor_settings.zoom, 24.0);
    EXPECT_EQ(g_editor.view_centre_x, 128.0f);
    EXPECT_EQ(g_editor.view_centre_z, -256.0f);
    g_editor_settings.zoom = -50;
    // editor_clamp_view isn't called again after the zoom is set to -50, so both functions must
    // limit the zoom themselves. At the lower limit the view is 8 terrain widths high, 2048 ft
    // over 768 pixels, and the pick unit is a hundredth of that height, 20.48 ft.
    EXPECT_FLOAT_EQ(editor_feet_per_pixel(), 256.0f * 8.0f / 768.0f);
    EXPECT_FLOAT_EQ(editor_pick_unit(), 256.0f * 8.0f * 0.01f);
}
