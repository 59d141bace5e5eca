// Set-up, snapshots and undo.
#include "editor_fixture.h"

namespace {

// Checks the editor's undo history by comparing the terrain with full copies taken at known
// moments. copy_of() stores heights and shading by value, so later strokes cannot alter a copy,
// and same() compares the raw bytes, so a restore that is merely close fails. The tests cover the
// snapshot made at set-up, the limit on kept snapshots, changes not yet in a snapshot, the edit
// lock, and freeing followed by a new set-up.
struct Copy {
    std::vector<float> heights;
    std::vector<uint8_t> shading;
};

Copy copy_of(const Terrain *t)
{
    const size_t n = (size_t)t->samples * t->samples;
    return {std::vector<float>(t->heights, t->heights + n), std::vector<uint8_t>(t->shading, t->shading + n * 3)};
}

bool same(const Copy &c, const Terrain *t)
{
    // The size comes from the terrain, so the copy must stem from one with the same number of
    // samples.
    const size_t n = (size_t)t->samples * t->samples;
    return std::memcmp(c.heights.data(), t->heights, n * sizeof(float)) == 0 &&
           std::memcmp(c.shading.data(), t->shading, n * 3) == 0;
}

}  // namespace

TEST_F(EditorTest, SetUpHoldsOneSnapshot)
{
    make(6, 2.0f, bumpy);
    EXPECT_STREQ(g_editor.status, "OK");
    EXPECT_EQ(g_editor.valid_count, 1);
    // The set-up snapshot is in slot 0 and the next one goes into slot 1.
    EXPECT_EQ(g_editor.write_index, 1);
    EXPECT_EQ(g_editor.view_centre_x, 128.0f);
    EXPECT_EQ(g_editor.selected_gradient, -1);
    // Slots are allocated as they are first used.
    EXPECT_NE(g_editor.undo[0].heights, nullptr);
    EXPECT_EQ(g_editor.undo[1].heights, nullptr);
    // Tiles 0 and 1 are plain, tile 2 is a transition.
    EXPECT_EQ(g_editor_settings.tile_max, 1.0);
    // The only snapshot is the present state, so there is nothing older to go back to.
    editor_undo();
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
}

TEST_F(EditorTest, TileSliderMaximumIsZeroWhenTileZeroIsNotPlain)
{
    make(6, 2.0f, bumpy);
    t()->tile_transitions[0] = (1 << 16) | (1 << 8);
    // The slider maximum is worked out during set-up, so the changed descriptor needs a new one.
    editor_init(nullptr, t());
    EXPECT_EQ(g_editor_settings.tile_max, 0.0);
}

TEST_F(EditorTest, UndoRestoresHeightsAndShadingByteForByte)
{
    make(6, 2.0f, bumpy);
    const Copy before = copy_of(t());
    g_editor.mode = EDITOR_RAISE;
    stroke(60.0f, 70.0f, 40);
    ASSERT_FALSE(same(before, t()));
    // Cleared after the stroke, so that only the undo can have set it again.
    t()->heights_modified = 0;
    editor_undo();
    EXPECT_STREQ(g_editor.status, "Undo!");
    EXPECT_TRUE(same(before, t()));
    // The online race start must see the change.
    EXPECT_EQ(t()->heights_modified, 1);
    editor_undo();
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    // An undo that is refused must leave the terrain untouched.
    EXPECT_TRUE(same(before, t()));
}

TEST_F(EditorTest, NineStrokesEightUndosGiveSevenRestores)
{
    make(6, 2.0f, bumpy);
    g_editor.mode = EDITOR_LOWER;
    std::vector<Copy> after;
    for (int k = 0; k < 9; k++) {
        stroke(20.0f + 20.0f * k, 100.0f, 1);
        after.push_back(copy_of(t()));
    }
    int restores = 0;
    for (int k = 0; k < 8; k++) {
        editor_undo();
        if (std::strcmp(g_editor.status, "Undo!") == 0) {
            // The first undo (k = 0) gives after[7], the state after stroke 8, and the seventh (k
            // = 6) gives after[1], the state after stroke 2. The eighth finds nothing older, so
            // the set-up state and the one after stroke 1 are out of reach.
            restores++;
            // Undo k+1 brings back the state after stroke 8 - k.
            EXPECT_TRUE(same(after[(size_t)(7 - k)], t())) << k;
        }
    }
    EXPECT_EQ(restores, 7);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    EXPECT_TRUE(same(after[1], t()));
}

TEST_F(EditorTest, UndoTakesPendingChangesFirstAndRespectsTheLock)
{
    make(6, 2.0f, bumpy);
    const Copy start = copy_of(t());
    g_editor.mode = EDITOR_GRADIENT_LINEAR_PAINT;
    ASSERT_EQ(editor_gradient_new(), 1);
    EditorProfilePoint *p = (EditorProfilePoint *)array_get(&editor_selected_gradient()->points, 1);
    // A raised profile point makes the brush really change the terrain.
    p->height = 9.0f;
    // Gradient brushes take no snapshot of their own.
    mouse(128.0f, 128.0f);
    editor_stroke_begin();
    editor_stroke_step();
    // The terrain now differs from the newest snapshot, and undo looks at this flag first.
    ASSERT_EQ(g_editor.modified, 1);
    const Copy painted = copy_of(t());

    t()->edit_lock = 1;
    editor_undo();
    EXPECT_TRUE(same(painted, t()));
    t()->edit_lock = 0;
    // There is still just the set-up snapshot. Because changes are pending, undo goes back to that
    // one instead of reporting that no levels are left.
    editor_undo();
    EXPECT_STREQ(g_editor.status, "Undo!");
    EXPECT_TRUE(same(start, t()));
}

TEST_F(EditorTest, FreeReleasesAndInitAgainStartsClean)
{
    make(6, 2.0f, bumpy);
    editor_gradient_new();
    editor_free();
    EXPECT_EQ(g_editor.reference_heights, nullptr);
    EXPECT_EQ(g_editor.gradients.count, 0);
    // A second free in a row must do no harm.
    editor_free();
    editor_init(nullptr, t());
    // The gradient made before the free must not come back with the new set-up.
    EXPECT_EQ(g_editor.gradients.count, 0);
    EXPECT_EQ(g_editor.valid_count, 1);
}
