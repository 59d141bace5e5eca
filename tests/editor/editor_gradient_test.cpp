// Gradients: profile curves, linear and radial values, the gradient brushes
// and the placement and profile-edit tools.
#include "editor_fixture.h"

namespace {

// Replaces the selected gradient's profile.
void set_points(const std::vector<EditorProfilePoint> &pts, const std::vector<uint8_t> &types)
{
    EditorGradient *g = editor_selected_gradient();
    // Setting the counts to 0 empties both arrays together before they are refilled. The caller
    // must have a gradient selected, give one type per point, and list the points in ascending
    // distance, as nothing is sorted here.
    g->points.count = g->segment_types.count = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        array_append(&g->points, &pts[i]);
        array_append(&g->segment_types, &types[i]);
    }
}

}  // namespace

// The view starts at the middle of the 256 ft terrain, so the gradient starts at 128. It runs 50
// ft along x to 178, and the profile's last distance, 50, matches that length.
TEST_F(EditorTest, NewGradientStartsAtTheViewCentreWithAFlatProfile)
{
    make(6, 2.0f, bumpy);
    EXPECT_EQ(editor_profile_value(3.0f), 0.0f);  // none selected
    ASSERT_EQ(editor_gradient_new(), 1);
    const EditorGradient *g = editor_selected_gradient();
    EXPECT_EQ(g->start_x, 128.0f);
    EXPECT_EQ(g->end_x, 178.0f);
    ASSERT_EQ(g->points.count, 2);
    EXPECT_EQ(((EditorProfilePoint *)array_get(&g->points, 1))->distance, 50.0f);
    EXPECT_EQ(g_editor.selected_gradient, 0);
}

// Type i belongs to the stretch from point i to point i + 1, so the last type has no stretch of
// its own. The list gives joins from Line to Curve, Curve to Curve, Curve to Line and Line to
// Curve.
TEST_F(EditorTest, ProfileJoinsAreContinuousInValueAndSlope)
{
    make(6, 2.0f, bumpy);
    editor_gradient_new();
    set_points({{0, 0}, {10, 4}, {25, 1}, {40, 6}, {55, 2}, {70, 2}},
               {EDITOR_SEGMENT_LINE, EDITOR_SEGMENT_CURVE, EDITOR_SEGMENT_CURVE, EDITOR_SEGMENT_LINE,
                EDITOR_SEGMENT_CURVE, EDITOR_SEGMENT_LINE});
    const float joins[] = {10, 25, 40, 55};
    const float e = 1e-3f;
    for (float d : joins) {
        const float left = editor_profile_value(d - e), right = editor_profile_value(d + e);
        EXPECT_NEAR(left, right, 0.02f) << d;
        // The slopes are measured from two values on the same side of the join. A difference taken
        // across the join would average both slopes and hide a kink.
        const float sl = (editor_profile_value(d - e) - editor_profile_value(d - 2 * e)) / e;
        const float sr = (editor_profile_value(d + 2 * e) - editor_profile_value(d + e)) / e;
        EXPECT_NEAR(sl, sr, 0.05f) << d;
    }
    // The points themselves and the outside.
    EXPECT_FLOAT_EQ(editor_profile_value(25.0f), 1.0f);
    // Outside its points the profile keeps the height of the nearest end: 0 before the start and 2
    // after the end.
    EXPECT_FLOAT_EQ(editor_profile_value(-5.0f), 0.0f);
    EXPECT_FLOAT_EQ(editor_profile_value(100.0f), 2.0f);
    // Next to a Line the slope is the line's.
    EXPECT_FLOAT_EQ(editor_profile_slope(1), 0.4f);
    // The last stretch is a curve between two points of height 2, so the slope at its end is (2 -
    // 2) / 15 = 0.
    EXPECT_FLOAT_EQ(editor_profile_slope(5), 0.0f);
}

TEST_F(EditorTest, LinearAndRadialDistances)
{
    make(6, 2.0f, bumpy);
    editor_gradient_new();
    EditorGradient *g = editor_selected_gradient();
    g->start_x = 100;
    g->start_z = 100;
    g->end_x = 100;
    g->end_z = 200;
    // Value = distance.
    set_points({{0, 0}, {1000, 1000}}, {EDITOR_SEGMENT_LINE, EDITOR_SEGMENT_LINE});
    // The axis runs along z from (100, 100), so the point is 40 ft along it; the 30 ft to the side
    // don't count. The profile is far longer than the axis, which keeps its end value out of the
    // results.
    EXPECT_NEAR(editor_gradient_linear_value(130, 140), 40.0f, 1e-4);
    // Behind the start, only the sideways distance from the axis counts: 3 ft, not the 5.83 ft to
    // the start point. Ahead of it the distance is measured from the start, sqrt(3² + 5²).
    EXPECT_NEAR(editor_gradient_radial_value(103, 95), 3.0f, 1e-4);               // behind the start
    EXPECT_NEAR(editor_gradient_radial_value(103, 105), std::sqrt(34.0f), 1e-4);  // ahead
    // A zero-length axis measures distance 0 everywhere.
    g->end_x = g->start_x;
    g->end_z = g->start_z;
    // The profile falls from 7 at distance 0, so another distance would show as another value. A
    // division by the zero axis length would give a result that compares equal to nothing.
    set_points({{0, 7}, {10, 0}}, {EDITOR_SEGMENT_LINE, EDITOR_SEGMENT_LINE});
    EXPECT_EQ(editor_gradient_linear_value(150, 20), 7.0f);
    EXPECT_EQ(editor_gradient_radial_value(150, 20), 7.0f);
}

// One application moves the height by 2^-1 of the way from the reference height to the profile's:
// half of 10 - 2 is 4, so 2 goes to 6 and then to 10. The reference isn't renewed between the two
// direct calls. With a snapshot in between, the second step would cover half of the remaining 4
// and stop at 8.
TEST_F(EditorTest, GradientBrushAtStrengthMinusOneHalvesTheWayEachTime)
{
    make(6, 2.0f, [](int, int) { return 2.0f; });
    g_editor.mode = EDITOR_GRADIENT_LINEAR_PAINT;
    g_editor_settings.strength = -1.0;
    g_editor_settings.focus = 1.0;
    editor_gradient_new();
    set_points({{0, 10}, {50, 10}}, {EDITOR_SEGMENT_LINE, EDITOR_SEGMENT_LINE});
    mouse(140.0f, 128.0f);
    editor_brush_apply();
    EXPECT_FLOAT_EQ(h(70, 64), 6.0f);
    editor_brush_apply();
    EXPECT_FLOAT_EQ(h(70, 64), 10.0f);
    // Without a gradient the brush does nothing at all.
    g_editor.selected_gradient = -1;
    editor_set_status("OK");
    editor_brush_apply();
    EXPECT_STREQ(g_editor.status, "OK");
}

// Samples that lie on a straight line add no points, so flat ground needs just the two ends. They
// keep the gradient's full length of 50.
TEST_F(EditorTest, SetFromTerrainOnFlatGroundLeavesOneLine)
{
    make(6, 2.0f, [](int, int) { return 5.0f; });
    editor_gradient_new();
    editor_gradient_set_from_terrain();
    const EditorGradient *g = editor_selected_gradient();
    ASSERT_EQ(g->points.count, 2);
    EXPECT_EQ(((EditorProfilePoint *)g->points.items)[1].distance, 50.0f);
    EXPECT_EQ(((EditorProfilePoint *)g->points.items)[1].height, 5.0f);
    EXPECT_EQ(((uint8_t *)g->segment_types.items)[0], EDITOR_SEGMENT_LINE);
}

TEST_F(EditorTest, SetFromTerrainFollowsAHill)
{
    make(6, 2.0f, [](int x, int) { return (float)(10.0 * std::exp(-(x - 75) * (x - 75) / 40.0)); });
    editor_gradient_new();  // 128 -> 178 along x
    EditorGradient *g = editor_selected_gradient();
    // Moving the start makes the axis 58 ft long while the profile still ends at 50. Setting from
    // the terrain must therefore measure the axis anew, and the loop below checks it nearly to the
    // end, beyond distance 50. The hill's top is at sample 75, which is 150 ft.
    g->start_x = 120;
    editor_gradient_set_from_terrain();
    EXPECT_GT(g->points.count, 4);
    for (float x = 121; x < 177; x += 3.3f)
        EXPECT_NEAR(editor_gradient_linear_value(x, 128.0f), terrain_height_at(t(), x, 128.0f), 0.3f) << x;
}

// The copy is moved at right angles to the axis: this one runs along x, so z goes from 128 to 118.
// The copy becomes the selected gradient, which is why it is fetched after the call.
TEST_F(EditorTest, CopyGradientMovesTenFeetSideways)
{
    make(6, 2.0f, bumpy);
    editor_gradient_copy();
    EXPECT_STREQ(g_editor.status, "No gradient selected");
    editor_gradient_new();
    set_points({{0, 1}, {20, 3}, {50, 0}}, {EDITOR_SEGMENT_CURVE, EDITOR_SEGMENT_LINE, EDITOR_SEGMENT_LINE});
    editor_gradient_copy();
    ASSERT_EQ(g_editor.gradients.count, 2);
    const EditorGradient *c = editor_selected_gradient();
    EXPECT_EQ(g_editor.selected_gradient, 1);
    EXPECT_FLOAT_EQ(c->start_x, 128.0f);
    EXPECT_FLOAT_EQ(c->start_z, 118.0f);
    ASSERT_EQ(c->points.count, 3);
    EXPECT_EQ(((EditorProfilePoint *)c->points.items)[1].height, 3.0f);
    EXPECT_EQ(((uint8_t *)c->segment_types.items)[0], EDITOR_SEGMENT_CURVE);
}

// While the profile is flat, the ends move freely and the length follows on release. Once it has a
// shape, its length is fixed and the mouse can do no more than turn the axis.
TEST_F(EditorTest, PlacementMovesAndTurnsAndRefusesADegenerateTurn)
{
    make(6, 2.0f, bumpy);
    editor_gradient_new();  // (128,128) -> (178,128)
    EditorGradient *g = editor_selected_gradient();
    mouse(128.2f, 128.0f);
    editor_gradient_place_press();
    EXPECT_EQ(g_editor.drag_kind, 1);
    mouse(100.0f, 90.0f);
    editor_gradient_place_drag();  // unshaped: only the start moves
    EXPECT_EQ(g->start_x, 100.0f);
    EXPECT_EQ(g->end_x, 178.0f);
    editor_gradient_place_release();
    // The profile's length is brought up to date on release, not during the drag: 178 - 100 = 78
    // and 128 - 90 = 38 give about 86.76.
    EXPECT_NEAR(((EditorProfilePoint *)g->points.items)[1].distance, std::hypot(78.0f, 38.0f), 1e-3);

    // Shaped: the end turns about the start keeping the profile length.
    ((EditorProfilePoint *)g->points.items)[1].height = 2.0f;
    const float len = ((EditorProfilePoint *)g->points.items)[1].distance;
    mouse(g->end_x, g->end_z);
    editor_gradient_place_press();
    ASSERT_EQ(g_editor.drag_kind, 2);
    mouse(100.0f, 150.0f);
    editor_gradient_place_drag();
    EXPECT_NEAR(g->end_x, 100.0f, 1e-3);
    // The mouse gives the direction and not the distance. It is 60 ft from the start, yet the end
    // lands the full profile length of about 86.76 ft away, at z = 176.76.
    EXPECT_NEAR(g->end_z, 90.0f + len, 1e-3);
    const float ex = g->end_x, ez = g->end_z;
    mouse(100.0f, 90.0f);  // on the start: no direction
    // With the mouse exactly on the start there is no direction to turn to, so the end must stay
    // where the last good drag left it.
    editor_gradient_place_drag();
    EXPECT_EQ(g->end_x, ex);
    EXPECT_EQ(g->end_z, ez);
}

TEST_F(EditorTest, ProfileEditInsertsMovesAndDeletesPastANeighbour)
{
    make(6, 2.0f, bumpy);
    editor_gradient_new();  // start (128,128), points 0 and 50
    EditorGradient *g = editor_selected_gradient();
    g_editor_settings.granularity = 0.5;
    // The profile is drawn along the axis, with height measured to the side towards smaller z: 148
    // - 128 = 20 is the distance and 128 - 125 = 3 the height.
    mouse(148.0f, 125.0f);  // distance 20, height 3
    editor_profile_pick_or_insert();
    ASSERT_EQ(g->points.count, 3);
    EXPECT_EQ(g_editor.selected_point, 1);
    EXPECT_EQ(g_editor.drag_kind, 1);
    mouse(158.2f, 123.9f);
    editor_profile_drag();
    // Both values are rounded to the granularity of 0.5: the mouse gives distance 30.2 and height
    // 4.1, stored as 30 and 4.
    EXPECT_EQ(((EditorProfilePoint *)g->points.items)[1].distance, 30.0f);
    EXPECT_EQ(((EditorProfilePoint *)g->points.items)[1].height, 4.0f);
    editor_profile_set_segment_type(EDITOR_SEGMENT_CURVE);
    EXPECT_EQ(((uint8_t *)g->segment_types.items)[1], EDITOR_SEGMENT_CURVE);
    // Past the last point: deleted with its segment type.
    mouse(190.0f, 123.0f);
    // The mouse is at distance 62, past the last point at 50. Keeping the point would break the
    // ascending order, so it is removed, and the selection and the drag end with it.
    editor_profile_drag();
    EXPECT_EQ(g->points.count, 2);
    EXPECT_EQ(g->segment_types.count, 2);
    EXPECT_EQ(g_editor.selected_point, -1);
    EXPECT_EQ(g_editor.drag_kind, 0);
    // The end point only takes a height.
    mouse(178.0f, 128.0f);
    editor_profile_pick_or_insert();
    ASSERT_EQ(g_editor.selected_point, 1);
    mouse(170.0f, 120.0f);
    editor_profile_drag();
    // The mouse is at distance 42 and height 8. The end keeps distance 50, so the profile stays as
    // long as the axis, and takes just the height.
    EXPECT_EQ(((EditorProfilePoint *)g->points.items)[1].distance, 50.0f);
    EXPECT_EQ(((EditorProfilePoint *)g->points.items)[1].height, 8.0f);
}
