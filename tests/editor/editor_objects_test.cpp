// The object tools: gates and switch points, billboards, statues, decals.
#include "editor_fixture.h"

#include "gfx/decal.h"
#include "util/bucket.h"

#include <string>

namespace {

// Runs the object tools directly, without going through input events: a test places the mouse with
// mouse(x, z) in map feet, calls a press, drag, delete or place function, and reads the global
// object arrays back. A press picks an object and sets drag_kind, which the next drag call obeys,
// so the order of the calls matters. ObjectsTest builds gates, billboards and statues on flat
// ground at height 1. DecalTest, further down, loads a generated track instead, because its tests
// start from a track's decals and their bucket index.
class ObjectsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(track_scenery_create());
        ASSERT_TRUE(objgrid_create());
        make(6, 2.0f, [](int, int) { return 1.0f; });
        g_editor_settings.zoom = 3.0;  // pick unit 256/8*0.01 < 1: m = 1, r = 0.5
    }
    void TearDown() override
    {
        // The gate arrays come from calloc in gates(). The pointers are cleared after the free
        // because gates() frees whatever they hold before it allocates again.
        free(g_checkpoints);
        g_checkpoints = nullptr;
        g_checkpoint_count = 0;
        free(g_lap_gates);
        g_lap_gates = nullptr;
        g_first_lap_gate_count = g_lap_gate_count = 0;
        // Objects below these indices do not count as the file's own, so a value left over would
        // shield the next test's first objects from editing.
        g_first_file_billboard = g_first_file_statue = 0;
        objgrid_free();
        track_scenery_free();
        EditorTest::TearDown();
    }

    // Gates at the given positions, direction +x, radius 10; lap lists.
    void gates(const std::vector<std::pair<float, float>> &at, const std::vector<int> &first,
               const std::vector<int> &normal)
    {
        free(g_checkpoints);
        free(g_lap_gates);
        g_checkpoint_count = (int)at.size();
        g_checkpoints = (Checkpoint *)calloc(at.size(), sizeof(Checkpoint));
        for (size_t i = 0; i < at.size(); i++)
            g_checkpoints[i] = {at[i].first, 0, at[i].second, 1, 0, 0, 10, 0};
        // Both laps share one array: the first lap's entries come first and the normal lap's
        // follow directly after.
        g_first_lap_gate_count = (int)first.size();
        g_lap_gate_count = (int)normal.size();
        g_lap_gates = (int *)calloc(first.size() + normal.size(), sizeof(int));
        for (size_t i = 0; i < first.size(); i++)
            g_lap_gates[i] = first[i];
        for (size_t i = 0; i < normal.size(); i++)
            g_lap_gates[first.size() + i] = normal[i];
    }
    // Returns a copy of both laps joined, so a test can hold the state from before a call and
    // compare.
    std::vector<int> laps() { return std::vector<int>(g_lap_gates, g_lap_gates + g_first_lap_gate_count + g_lap_gate_count); }

    // Look an object up again after a delete, since the ones behind it move down by one index.
    static Billboard &bb(int i) { return *(Billboard *)array_get(&g_billboards, i); }
    static Statue &st(int i) { return *(Statue *)array_get(&g_statues, i); }
};

}  // namespace

TEST_F(ObjectsTest, GatePickPrefersAnEarlierHandleAndFallsBackToTheHalfDisc)
{
    // Gate 0's handle (10 ft along +x) lies on gate 1's position.
    gates({{50, 50}, {60, 50}}, {0, 1}, {0, 1});
    // The point is 0.1 ft from gate 0's handle and from gate 1's position, both within the 0.5 ft
    // reach. Gate 0 wins, with drag_kind 2 for its handle.
    mouse(60.1f, 50.0f);
    editor_gate_press();
    EXPECT_EQ(g_editor.selected_gate, 0);
    EXPECT_EQ(g_editor.drag_kind, 2);
    // About 5.4 ft from gate 0 and ahead of it, but on no handle or position: the gate is selected
    // and drag_kind 0 leaves nothing to drag.
    mouse(55.0f, 52.0f);  // inside gate 0's half disc
    editor_gate_press();
    EXPECT_EQ(g_editor.selected_gate, 0);
    EXPECT_EQ(g_editor.drag_kind, 0);
    mouse(45.0f, 50.0f);  // behind both
    editor_gate_press();
    EXPECT_EQ(g_editor.selected_gate, -1);

    // Handle drag: direction and radius from the mouse; a zero drag is refused.
    mouse(60.0f, 50.0f);
    editor_gate_press();
    ASSERT_EQ(g_editor.drag_kind, 2);
    // The mouse is 20 ft from the gate along +z. The direction keeps that length instead of being
    // scaled to 1, so dz and the radius both become 20.
    mouse(50.0f, 70.0f);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g_checkpoints[0].dz, 20.0f);
    EXPECT_FLOAT_EQ(g_checkpoints[0].radius, 20.0f);
    EXPECT_EQ(t()->heights_modified, 1);
    // On the gate's own position the direction would have zero length, so the last good one is
    // kept.
    mouse(50.0f, 50.0f);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g_checkpoints[0].radius, 20.0f);
    // Locked: nothing moves.
    t()->edit_lock = 1;
    mouse(51.0f, 52.0f);
    editor_gate_drag();
    EXPECT_FLOAT_EQ(g_checkpoints[0].radius, 20.0f);
}

TEST_F(ObjectsTest, SwitchPointsRoundTripAndALapKeepsOneSegmentEnd)
{
    // A plain number in a lap list is a gate that is a switch point there; 100000 added to it
    // means that it is not. Gate 2 is plain in the first lap and 100002 in the normal one, hence
    // "Mixed" below.
    gates({{10, 10}, {30, 10}, {50, 10}}, {0, 1, 2}, {1, 100002, 0});
    const std::vector<int> start = laps();
    g_editor.selected_gate = 1;
    EXPECT_STREQ(editor_gate_switch_text(), "Switch Point: Yes");
    editor_gate_clear_switch_point();
    // Clearing gate 1 turns its entry into 100001 in both laps, and setting it again restores the
    // plain 1.
    EXPECT_EQ(laps(), (std::vector<int>{0, 100001, 2, 100001, 100002, 0}));
    EXPECT_STREQ(editor_gate_switch_text(), "Switch Point: No");
    editor_gate_set_switch_point();
    EXPECT_EQ(laps(), start);
    g_editor.selected_gate = 2;
    EXPECT_STREQ(editor_gate_switch_text(), "Switch Point: Mixed");

    // Gate 0 is the only segment end of the normal lap once gate 1 is cleared.
    g_editor.selected_gate = 1;
    editor_gate_clear_switch_point();
    g_editor.selected_gate = 0;
    // Resets the status so that the message checked below must come from this call.
    editor_set_status("OK");
    const std::vector<int> kept = laps();
    editor_gate_clear_switch_point();
    // The first lap could spare gate 0, as gate 2 is still plain there, but the refusal leaves
    // both lists untouched.
    EXPECT_EQ(laps(), kept);
    EXPECT_STREQ(g_editor.status, "Every lap needs a switch point!");

    // Both laps name gate 0 alone, so gate 1 exists without being in any list.
    gates({{10, 10}, {30, 10}}, {0}, {0});
    g_editor.selected_gate = 1;
    EXPECT_STREQ(editor_gate_switch_text(), "Gate not referenced");
}

TEST_F(ObjectsTest, BillboardRowIsLaidAtTheSpacingAndRoostBillboardsStayOut)
{
    // Three stand-ins for the roost's billboards, then the file's.
    for (int k = 0; k < 3; k++)
        track_add_billboard(30.0f, 0, 30.0f, 1, 1, nullptr);
    // Indices 0 to 2 are now the roost's, and editing starts at 3.
    g_first_file_billboard = 3;
    // The "#ff8000#" prefix is split off as the tint, so the copy made below has 0x80 as its
    // second tint value and plain "tree.png" as its texture name.
    ASSERT_EQ(track_add_billboard(10.0f, 0.5f, 10.0f, 4.0f, 0.5f, "#ff8000#tree.png"), 3);
    g_editor.current_billboard = 0;
    // A click on a roost billboard finds nothing and lays nothing.
    mouse(30.0f, 30.0f);
    editor_billboard_press();
    EXPECT_EQ(g_billboards.count, 4);

    // 0.2 ft from billboard 3 is within reach, so the press selects it and loads its height into
    // the settings instead of laying a new one.
    mouse(10.2f, 10.0f);
    editor_billboard_press();
    EXPECT_EQ(g_editor.current_billboard, 3);
    EXPECT_EQ(g_editor_settings.height, 0.5);
    mouse(20.0f, 10.0f);
    editor_billboard_press();
    ASSERT_EQ(g_billboards.count, 5);
    EXPECT_EQ(g_editor.last_laid_billboard, 4);
    EXPECT_EQ(bb(4).tint[1], 0x80);
    // Ground height 1 plus the 0.5 taken over from billboard 3.
    EXPECT_FLOAT_EQ(bb(4).y, 1.5f);
    EXPECT_STREQ(bb(4).texture_name, "tree.png");
    // The mouse advances in steps of 0.125 ft, so a copy can land up to one step beyond the 2 ft
    // spacing; the 0.13 tolerance below covers that.
    for (float x = 20.0f; x <= 30.0f; x += 0.125f) {
        mouse(x, 10.0f);
        editor_billboard_drag();
    }
    // Drawn width 2 ft: a copy at 22, 24, 26, 28, 30.
    ASSERT_EQ(g_billboards.count, 10);
    for (int i = 5; i < 10; i++)
        EXPECT_NEAR(bb(i).x - bb(i - 1).x, 2.0f, 0.13f) << i;
    // The sort list holds two entries for each billboard and has to follow both laying and
    // deleting.
    EXPECT_EQ(g_billboard_sort.count, 2 * g_billboards.count);

    // Spacing 0 lays nothing.
    g_editor_settings.spacing = 0;
    // 10 ft from the last copy is far enough to lay another, so it is the zero spacing that stops
    // it.
    mouse(40.0f, 10.0f);
    editor_billboard_drag();
    EXPECT_EQ(g_billboards.count, 10);

    // Delete over a roost billboard: nothing; over a laid one: it goes and
    // the indices follow.
    mouse(30.0f, 30.0f);
    editor_billboard_delete();
    EXPECT_EQ(g_billboards.count, 10);
    // Both indices point at the last billboard. The one near x = 24 has a lower index, so after
    // its removal they must drop to 8 to stay on the same billboard.
    g_editor.current_billboard = 9;
    g_editor.last_laid_billboard = 9;
    mouse(24.0f, 10.0f);
    editor_billboard_delete();
    EXPECT_EQ(g_billboards.count, 9);
    EXPECT_EQ(g_editor.current_billboard, 8);
    EXPECT_EQ(g_editor.last_laid_billboard, 8);
    EXPECT_EQ(g_billboard_sort.count, 18);

    g_editor_settings.height = 2.0;
    editor_billboard_set_height();
    // The new height counts from the ground: 1 + 2 = 3.
    EXPECT_FLOAT_EQ(bb(8).y, 3.0f);
}

TEST_F(ObjectsTest, BillboardToolsWithNoBillboardsDoNothing)
{
    mouse(10.0f, 10.0f);
    editor_billboard_press();
    editor_billboard_drag();
    editor_billboard_delete();
    editor_billboard_set_height();
    EXPECT_EQ(g_billboards.count, 0);
    // With nothing to find the search returns -1, and the calls above have to cope with having no
    // current billboard.
    EXPECT_EQ(editor_billboard_find(10.0f, 10.0f, 5.0f), -1);
}

TEST_F(ObjectsTest, StatueRotationKeepsFixedAndUprightMeanings)
{
    track_add_statue(50, 0, 50, 4.0f, "a.zm", nullptr, nullptr);
    track_add_statue(80, 0, 80, -7.0f, "a.zm", nullptr, nullptr);
    // Handle of an angle-4 statue: (x - sin 4 * 4, z - cos 4 * 4).
    const float hx = 50.0f - std::sin(4.0f) * 4.0f, hz = 50.0f - std::cos(4.0f) * 4.0f;
    mouse(hx, hz);
    editor_statue_press();
    ASSERT_EQ(g_editor.current_statue, 0);
    ASSERT_EQ(g_editor.drag_kind, 2);
    mouse(40.0f, 50.0f);
    editor_statue_drag();
    // The handle of a fixed statue can be grabbed, but turning it leaves the angle exactly as it
    // was.
    EXPECT_EQ(st(0).angle, 4.0f);

    const float hx2 = 80.0f - std::sin(-7.0f) * 4.0f, hz2 = 80.0f - std::cos(-7.0f) * 4.0f;
    mouse(hx2, hz2);
    editor_statue_press();
    ASSERT_EQ(g_editor.current_statue, 1);
    ASSERT_EQ(g_editor.drag_kind, 2);
    mouse(80.0f, 76.0f);  // straight ahead in -z: theta = atan2(0, 4) = 0
    editor_statue_drag();
    // Heading 0 is stored as -4 pi, not 0. It is the same direction after whole turns, but the
    // offset keeps the statue's upright meaning in the angle.
    EXPECT_FLOAT_EQ(st(1).angle, -4.0f * 3.14159265f);
    EXPECT_EQ(t()->heights_modified, 1);

    // A position drag moves and places.
    mouse(80.0f, 80.0f);
    editor_statue_press();
    ASSERT_EQ(g_editor.drag_kind, 1);
    mouse(90.0f, 85.0f);
    editor_statue_drag();
    EXPECT_EQ(st(1).x, 90.0f);
    // The height is taken from the ground at the new place, which is 1 here.
    EXPECT_EQ(st(1).y, 1.0f);
}

TEST_F(ObjectsTest, InterpolateSpreadsARowOrRefuses)
{
    struct Case {
        const char *name;
        std::vector<const char *> models;
        int current;
        const char *status;
        bool moved;
    };
    const Case cases[] = {
        {"row", {"post.zm", "post.zm", "post.zm", "post.zm"}, 0, "OK", true},
        {"current at count - 2", {"post.zm", "post.zm", "post.zm"}, 1, "OK", false},
        {"no current", {"post.zm", "post.zm", "post.zm"}, -1, "OK", false},
        {"different model between", {"post.zm", "rock.zm", "post.zm", "post.zm"}, 0,
         "Bad match for interpolate!", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty scenery, so its statues are numbered from 0 again.
        track_scenery_free();
        ASSERT_TRUE(track_scenery_create());
        // The x positions 10, 13, 22, 37 are deliberately uneven, so an even row can come only
        // from the interpolation.
        for (size_t i = 0; i < c.models.size(); i++)
            track_add_statue(10.0f + 3.0f * (float)i * (float)i, 0, 20.0f, 0.0f, c.models[i], nullptr, nullptr);
        // The last one is placed at the row's end.
        st((int)c.models.size() - 1).x = 70.0f;
        st((int)c.models.size() - 1).z = 50.0f;
        g_editor.current_statue = c.current;
        editor_set_status("OK");
        const float x1 = st(1).x;
        editor_statue_interpolate();
        EXPECT_STREQ(g_editor.status, c.status);
        if (c.moved) {
            const int n = (int)c.models.size();
            for (int i = 1; i < n - 1; i++) {
                // With four statues from (10, 20) to (70, 50) the inner two land at (30, 30) and
                // (50, 40).
                EXPECT_FLOAT_EQ(st(i).x, 10.0f + 60.0f * (float)i / (float)(n - 1));
                EXPECT_FLOAT_EQ(st(i).z, 20.0f + 30.0f * (float)i / (float)(n - 1));
            }
        } else {
            EXPECT_EQ(st(1).x, x1);
        }
    }
}

TEST_F(ObjectsTest, DuplicateAndDeleteStatues)
{
    track_add_statue(10, 0, 10, 0.0f, "gate.zm", nullptr, nullptr);  // a start-gate statue
    g_first_file_statue = 1;
    track_add_statue(50, 2, 50, 1.0f, "post.zm", "post.png", nullptr);
    g_editor.current_statue = 1;
    mouse(60.0f, 50.0f);
    // The copy goes to the mouse and takes over the height offset and texture of the current
    // statue.
    editor_statue_duplicate();
    ASSERT_EQ(g_statues.count, 3);
    EXPECT_EQ(st(2).x, 60.0f);
    EXPECT_EQ(st(2).height_offset, 2.0f);
    EXPECT_STREQ(st(2).texture_name, "post.png");
    // Start-gate statues are not deleted.
    mouse(10.0f, 10.0f);
    editor_statue_delete_nearest();
    EXPECT_EQ(g_statues.count, 3);
    // The current statue lies behind the one about to be deleted, so its index must follow from 2
    // to 1.
    g_editor.current_statue = 2;
    mouse(50.0f, 50.0f);
    editor_statue_delete_nearest();
    ASSERT_EQ(g_statues.count, 2);
    EXPECT_EQ(st(1).x, 60.0f);
    EXPECT_EQ(g_editor.current_statue, 1);
    t()->edit_lock = 1;
    mouse(60.0f, 50.0f);
    editor_statue_delete_nearest();
    editor_statue_duplicate();
    EXPECT_EQ(g_statues.count, 2);
}

// ---- decals on the generated test track --------------------------------------------------

namespace {

// Decal tests need a loaded track, and at least one decal in it, because decal 0 serves as the
// pattern to copy. They are skipped when the generated track is missing.
class DecalTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        const std::string track = unique_track("editordecals");
        if (!install_generated_track(track))
            GTEST_SKIP() << "generated test track missing";
        t_ = new_terrain();
        ASSERT_EQ(terrain_load(t_.get(), ("@" + track).c_str(), TERRAIN_METHOD_SOFTWARE), 1);
        ASSERT_NE(t_->decals, nullptr);
        ASSERT_GT(t_->decals->count, 0);
        // The global terrain and the editor must both point at the loaded terrain, which t_ keeps
        // alive.
        g_terrain = t_.get();
        editor_init(nullptr, t_.get());
        g_editor_settings.zoom = 3.0;  // r = 0.5 ft
    }

    // The decal index as it stands equals one rebuilt from scratch.
    void expect_index_fresh()
    {
        // The buckets are copied first because the rebuild overwrites them in place. The
        // comparison is exact, so the order of decals inside a bucket has to match as well.
        std::vector<std::vector<int>> now;
        for (auto &row : t()->decal_buckets)
            for (GrowArray &b : row)
                now.emplace_back((int *)b.items, (int *)b.items + b.count);
        decal_index_rebuild(t());
        size_t k = 0;
        for (auto &row : t()->decal_buckets)
            for (GrowArray &b : row)
                ASSERT_EQ(now[k++], std::vector<int>((int *)b.items, (int *)b.items + b.count));
    }
    Decal &dc(int i) { return *(Decal *)array_get(t()->decals, i); }
    int count() { return t()->decals->count; }
};

}  // namespace

TEST_F(DecalTest, EveryOperationKeepsTheIndexEqualToARebuild)
{
    const int n0 = count();
    g_editor.current_decal = 0;
    g_editor_settings.orientation = EDITOR_DECAL_COPY;
    // An empty spot: a copy of decal 0 is laid there.
    mouse(20.0f, 480.0f);
    editor_decal_click();
    ASSERT_EQ(count(), n0 + 1);
    EXPECT_EQ(g_editor.current_decal, n0);
    EXPECT_EQ(dc(n0).angle, dc(0).angle);
    if (dc(0).pixels) {
        EXPECT_NE(dc(n0).pixels, dc(0).pixels);  // every decal owns its pixels
    }
    expect_index_fresh();

    // Painting: the next decal once the mouse is a spacing away.
    g_editor_settings.orientation = EDITOR_DECAL_FLOW;
    // The distance between painted decals is the spacing setting times the decal's size. The mouse
    // goes 1% further so that rounding cannot leave it short.
    const float step = (float)(g_editor_settings.decal_spacing * dc(n0).size);
    mouse(20.0f + step * 1.01f, 480.0f);
    editor_decal_drag();
    ASSERT_EQ(count(), n0 + 2);
    // Flow turns the decal along the stroke. Angle 0 faces -z, so a stroke along +x gives
    // atan2(-step, 0), which is -pi / 2.
    EXPECT_NEAR(dc(n0 + 1).angle, std::atan2(-step * 1.01f, 0.0f), 1e-5);
    expect_index_fresh();

    // Move, then rotate by the handle.
    mouse(dc(n0 + 1).x, dc(n0 + 1).z);
    editor_decal_click();
    ASSERT_EQ(g_editor.drag_kind, 1);
    mouse(100.0f, 400.0f);
    editor_decal_drag();
    EXPECT_EQ(dc(n0 + 1).x, 100.0f);
    expect_index_fresh();
    // The handle sits 4 ft ahead of the centre. At the flow angle of -pi / 2 that is about (104,
    // 400).
    const float hx = 100.0f - std::sin(dc(n0 + 1).angle) * 4.0f, hz = 400.0f - std::cos(dc(n0 + 1).angle) * 4.0f;
    mouse(hx, hz);
    editor_decal_click();
    ASSERT_EQ(g_editor.drag_kind, 2);
    mouse(100.0f, 396.0f);
    editor_decal_drag();
    EXPECT_NEAR(dc(n0 + 1).angle, 0.0f, 1e-6);
    // The stored cosine has to be updated along with the angle.
    EXPECT_NEAR(dc(n0 + 1).cos_angle, 1.0f, 1e-6);
    expect_index_fresh();

    // Chained: one spacing from the current decal toward the mouse; with the
    // mouse on its centre nothing.
    g_editor_settings.orientation = EDITOR_DECAL_RANDOM;
    mouse(100.0f, 300.0f);
    editor_decal_place(1);
    ASSERT_EQ(count(), n0 + 3);
    // The new decal lies one step from the current one at z = 400 toward the mouse at z = 300, not
    // at the mouse itself.
    EXPECT_NEAR(dc(n0 + 2).z, 400.0f - step, 1e-3);
    EXPECT_LE(std::fabs(dc(n0 + 2).angle), 3.1416f);
    expect_index_fresh();
    // With the mouse on the current decal's centre there is no direction to chain in.
    mouse(dc(n0 + 2).x, dc(n0 + 2).z);
    editor_decal_place(1);
    EXPECT_EQ(count(), n0 + 3);

    // Delete the one under the mouse; the current index follows.
    g_editor.current_decal = n0 + 2;
    // This is the centre of decal n0 + 1. A distance of 0 removes just that one, and the current
    // index drops from n0 + 2 to n0 + 1.
    mouse(100.0f, 400.0f);
    editor_decal_delete(0.0f);
    ASSERT_EQ(count(), n0 + 2);
    EXPECT_EQ(g_editor.current_decal, n0 + 1);
    expect_index_fresh();
}

TEST_F(DecalTest, WideDeleteTakesEverythingWithinFiftyFeet)
{
    g_editor.current_decal = 0;
    g_editor_settings.orientation = EDITOR_DECAL_COPY;
    for (int k = 0; k < 5; k++) {
        mouse(400.0f + 8.0f * k, 60.0f);
        // Passing 0 lays the decal at the mouse instead of chaining it. The five end up at x = 400
        // to 432, at most 20 ft from the point of the delete.
        editor_decal_place(0);
    }
    mouse(420.0f, 60.0f);
    // The track's own decals may lie within 50 ft too, so the expected loss is counted rather than
    // taken as five.
    int near = 0;
    for (int i = 0; i < count(); i++)
        if (std::hypot(dc(i).x - 420.0f, dc(i).z - 60.0f) < 50.0f)
            near++;
    const int before = count();
    editor_decal_delete(EDITOR_DECAL_WIDE_DELETE);
    EXPECT_EQ(count(), before - near);
    for (int i = 0; i < count(); i++)
        EXPECT_GE(std::hypot(dc(i).x - 420.0f, dc(i).z - 60.0f), 50.0f);
    // The current index must stay usable after many removals, or be 0 when no decal is left.
    EXPECT_GE(g_editor.current_decal, 0);
    EXPECT_LT(g_editor.current_decal, count() > 0 ? count() : 1);
    expect_index_fresh();
}

TEST_F(DecalTest, SpacingZeroLaysNothingWhilePainting)
{
    g_editor.current_decal = 0;
    g_editor_settings.decal_spacing = 0.0;
    // With drag_kind 0 no decal is being moved or turned, so the drag goes on to painting, where a
    // zero spacing must stop it.
    g_editor.drag_kind = 0;
    const int n = count();
    mouse(300.0f, 300.0f);
    editor_decal_drag();
    EXPECT_EQ(count(), n);
}
