// Tile painting with transition tiles.
#include "editor_fixture.h"

namespace {

// Every grid point between tiles: all tiles that touch it name the same type.
void expect_corners_agree(const Terrain *t)
{
    // Both loops stop one short of the edge because each point needs a neighbour on its high-x and
    // high-z side. With 64 tiles a side that makes 63 * 63 points.
    const int n = 1 << t->levels;
    for (int z = 0; z + 1 < n; z++)
        for (int x = 0; x + 1 < n; x++) {
            // The point at the high-x high-z corner of tile (x, z).
            int a[4], b[4], c[4], d[4];
            // The shared point is corner 3 of this tile, corner 2 of the next in x, corner 1 of
            // the next in z and corner 0 of the diagonal one.
            editor_tile_corner_types(t, t->tile_map[z * n + x], a);
            editor_tile_corner_types(t, t->tile_map[z * n + x + 1], b);
            editor_tile_corner_types(t, t->tile_map[(z + 1) * n + x], c);
            editor_tile_corner_types(t, t->tile_map[(z + 1) * n + x + 1], d);
            // Corner order: 8 lowx-lowz, 4 highx-lowz, 2 lowx-highz, 1 highx-highz.
            ASSERT_EQ(a[3], b[2]) << x << "," << z;
            ASSERT_EQ(a[3], c[1]) << x << "," << z;
            ASSERT_EQ(a[3], d[0]) << x << "," << z;
        }
}

}  // namespace

TEST_F(EditorTest, CornerTypesFollowTheDescriptor)
{
    make(6, 2.0f, bumpy);
    int c[4];
    // The tile for a mask sits at 1 + mask, here tile 7. Bits 4 and 2 give type 1 to corners 1 and
    // 2, and the other two stay type 0.
    editor_tile_corner_types(t(), 1 + 6, c);  // mask 6 = 4 | 2
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(c[2], 1);
    EXPECT_EQ(c[3], 0);
    // A tile number past the table gives -1 instead of a type.
    editor_tile_corner_types(t(), 99, c);
    EXPECT_EQ(c[0], -1);
}

TEST_F(EditorTest, PaintingTwoTypesKeepsSharedCornersInAgreement)
{
    make(6, 2.0f, bumpy);
    uint32_t seed = 12345;
    for (int k = 0; k < 300; k++) {
        // The fixed seed and the unsigned wrap-around give the same 300 paints on every run.
        seed = seed * 1103515245u + 12345u;
        // Keeping to 20 by 20 tiles makes the paints meet and overlap often, which is where
        // corners could come to disagree.
        const int tx = (int)((seed >> 8) % 20), tz = (int)((seed >> 16) % 20);
        editor_tile_paint(t(), tx, tz, (int)((seed >> 4) & 1));
        expect_corners_agree(t());
        // A fatal assertion in the helper only leaves the helper, so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
    // Painting tiles raises this flag too, although no height changed.
    EXPECT_EQ(t()->heights_modified, 1);
}

TEST_F(EditorTest, TilemapEditPaintsTheTilesUnderTheBrush)
{
    make(6, 2.0f, bumpy);
    g_editor.mode = EDITOR_TILEMAP_EDIT;
    g_editor_settings.tile = 1;
    g_editor_settings.radius = 30;  // 30 * 1/6 = 5 ft
    mouse(41.0f, 41.0f);            // the centre of tile (10, 10)
    editor_stroke_begin();
    editor_stroke_step();
    EXPECT_EQ(t()->tile_map[10 * 64 + 10], 1);
    // Tile (30, 30) is far outside the brush and keeps its type.
    EXPECT_EQ(t()->tile_map[30 * 64 + 30], 0);
    expect_corners_agree(t());
}

TEST_F(EditorTest, TileNumberIsClampedAndTheLockHoldsTiles)
{
    make(6, 2.0f, bumpy);
    editor_tile_paint(t(), 5, 5, 200);  // beyond the table: its last tile
    // 200 is clamped to 15, the last of the 16 tiles.
    EXPECT_EQ(t()->tile_map[5 * 64 + 5], 15);
    std::vector<uint8_t> before(t()->tile_map, t()->tile_map + 64 * 64);
    // The lock must hold for a whole-tile paint and for a change of single corners; the comparison
    // below covers both calls.
    t()->edit_lock = 1;
    editor_tile_paint(t(), 20, 20, 1);
    editor_tile_set_corners(t(), 21, 20, 1, 5);
    EXPECT_EQ(std::memcmp(before.data(), t()->tile_map, before.size()), 0);
}

TEST_F(EditorTest, VariantTilesArePickedEvenly)
{
    make(6, 2.0f, bumpy);
    // Tiles 16 and 17: variants of tile 1 (same descriptor).
    t()->tile_count = 18;
    // Equal descriptors make the three tiles interchangeable, so a paint of type 1 may pick any of
    // them.
    t()->tile_transitions[16] = t()->tile_transitions[17] = t()->tile_transitions[1];
    int seen[18] = {};
    for (int k = 0; k < 300; k++) {
        editor_tile_paint(t(), 30, 30, 1);
        seen[t()->tile_map[30 * 64 + 30]]++;
    }
    for (int v : {1, 16, 17}) {
        // An even pick gives about 100 of the 300 paints to each; 60 leaves room for chance.
        EXPECT_GT(seen[v], 60) << v;
    }
    // The sum shows that no tile outside the three variants was ever picked.
    EXPECT_EQ(seen[1] + seen[16] + seen[17], 300);
}

TEST_F(EditorTest, PaintingAnUnknownTypeLeavesTheNeighbours)
{
    make(6, 2.0f, bumpy);
    t()->tile_count = 17;
    t()->tile_transitions[16] = (9 << 16) | (9 << 8);  // a type no tile blends with
    std::vector<uint8_t> before(t()->tile_map, t()->tile_map + 64 * 64);
    editor_tile_paint(t(), 10, 10, 16);
    EXPECT_EQ(t()->tile_map[10 * 64 + 10], 16);
    // Putting the painted tile into the old copy lets one comparison of the whole map show that
    // nothing else changed.
    before[10 * 64 + 10] = 16;
    EXPECT_EQ(std::memcmp(before.data(), t()->tile_map, before.size()), 0);
}
