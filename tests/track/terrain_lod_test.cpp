// The node errors of the terrain quadtree and the decal index.
#include "gfx/decal.h"
#include "gfx/ground.h"
#include "gfx/quadtree.h"
#include "terrain_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// A record prepared like a load does before the first error pass.
TerrainPtr lod_terrain(const std::function<float(int, int)> &fn, int levels = 6)
{
    TerrainPtr t = new_terrain();
    // make_field begins with terrain_free, so the error arrays may only be attached to the record
    // after it.
    make_field(t.get(), levels, 1.0f, fn);
    size_t nodes = (size_t)terrain_node_count(levels);
    t->node_errors = (float *)calloc(nodes, sizeof(float));
    t->node_errors_next = (float *)calloc(nodes, sizeof(float));
    t->detail_threshold = 0.125f;
    // The zeroed record stands at generation 0, so wanting 1 marks its errors as out of date and
    // makes the first call start a pass.
    t->error_pass.generation_wanted = 1;
    // The pass starts at the finest level and works upwards, because a parent's error has to cover
    // those of its children.
    t->error_pass.level = levels;
    return t;
}

float node_error(const Terrain *t, int level, int x, int z)
{
    // Levels lie one after another, each stored row by row with 1 << level nodes per row. Node
    // (10, 20) of level 6 is at the level's offset + 20 * 64 + 10 = offset + 1290.
    return t->node_errors[quadtree_level_offset(level) + z * (1 << level) + x];
}

TEST(QuadtreeErrors, FlatFieldAndOneSpike)
{
    TerrainPtr flat = lod_terrain([](int, int) { return 3.0f; });
    ASSERT_EQ(quadtree_compute_errors(flat.get(), QUADTREE_BUDGET_ALL), 1);
    // W = 128: a finest node's half diagonal is 2 * 0.70710677.
    float own = 128.0f / 64.0f * 0.70710677f;
    // A flat field has no height error, which leaves the half diagonal alone. Errors are stored
    // squared: 128 / 64 * 0.7071 is about 1.414, stored as about 2.
    EXPECT_EQ(node_error(flat.get(), 6, 10, 20), own * own);
    EXPECT_EQ(flat->error_pass.generation, 1);
    // A budget of 5 is far too small for a pass, yet the result is 1, because the generation
    // already matches the wanted one.
    EXPECT_EQ(quadtree_compute_errors(flat.get(), 5), 1);  // already current

    // A spike inside node (5, 5) of the finest level.
    TerrainPtr spike = lod_terrain([](int x, int z) { return x == 11 && z == 11 ? 5.0f : 0.0f; });
    quadtree_compute_errors(spike.get(), QUADTREE_BUDGET_ALL);
    // The height error is divided by the detail threshold before the half diagonal is added: 5 /
    // 0.125 = 40, plus 1.414 gives 41.414, stored as about 1715. Finest node 5 spans samples 10 to
    // 12, so sample 11 is inside it and on no border shared with a neighbour.
    float e = 5.0f / 0.125f + own;
    EXPECT_EQ(node_error(spike.get(), 6, 5, 5), e * e);
    EXPECT_EQ(node_error(spike.get(), 6, 20, 20), own * own);
}

TEST(QuadtreeErrors, ParentsCoverTheirChildren)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> h(0.0f, 30.0f);
    TerrainPtr t = lod_terrain([&](int, int) { return h(rng); });
    quadtree_compute_errors(t.get(), QUADTREE_BUDGET_ALL);
    // Stops at level 5, as level 6 has no children. Bit 0 of c picks the child's column and bit 1
    // its row: c = 2 is child (2x, 2z + 1).
    for (int level = 0; level < 6; level++)
        for (int z = 0; z < (1 << level); z++)
            for (int x = 0; x < (1 << level); x++)
                for (int c = 0; c < 4; c++)
                    ASSERT_GE(node_error(t.get(), level, x, z),
                              node_error(t.get(), level + 1, 2 * x + (c & 1), 2 * z + (c >> 1)));
}

TEST(QuadtreeErrors, SlicedPassEqualsOnePass)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> h(-10.0f, 10.0f);
    // Six levels have 2 * 64 + 1 = 129 samples a side. The random heights are kept here so that
    // several records can be built from the same field.
    std::vector<float> heights(129 * 129);
    for (float &v : heights)
        v = h(rng);
    auto field = [&](int x, int z) { return heights[(size_t)z * 129 + x]; };
    TerrainPtr once = lod_terrain(field);
    TerrainPtr sliced = lod_terrain(field);
    quadtree_compute_errors(once.get(), QUADTREE_BUDGET_ALL);
    int calls = 0;
    // A result of 0 means the budget ran out before the pass ended, so `calls` counts the
    // unfinished slices.
    while (!quadtree_compute_errors(sliced.get(), 1000))
        calls++;
    EXPECT_GT(calls, 10);
    size_t nodes = (size_t)terrain_node_count(6);
    // Compared byte for byte: cutting the pass into slices may not change even the rounding of a
    // value.
    EXPECT_EQ(memcmp(once->node_errors, sliced->node_errors, nodes * sizeof(float)), 0);

    // Heights changed while a pass runs: that pass ends for the old
    // generation, then a new one starts, and the result matches the new heights.
    TerrainPtr changing = lod_terrain(field);
    EXPECT_EQ(quadtree_compute_errors(changing.get(), 1000), 0);
    // `field` reads this vector by reference, so records built from here on get the halved
    // heights, while `changing` needs the copy below.
    for (float &v : heights)
        v *= 0.5f;
    for (size_t i = 0; i < heights.size(); i++)
        changing->heights[i] = heights[i];
    changing->error_pass.generation_wanted = 2;
    while (!quadtree_compute_errors(changing.get(), 1000)) {
    }
    // The loop ended although generation 2 was wanted: a result of 1 says that a pass has ended,
    // not that the errors are current. The errors of this pass may mix old and new heights, so
    // they are not compared.
    EXPECT_EQ(changing->error_pass.generation, 1);
    EXPECT_EQ(changing->error_pass.in_work, 0);
    while (!quadtree_compute_errors(changing.get(), 1000)) {
    }
    EXPECT_EQ(changing->error_pass.generation, 2);
    TerrainPtr fresh = lod_terrain(field);
    quadtree_compute_errors(fresh.get(), QUADTREE_BUDGET_ALL);
    EXPECT_EQ(memcmp(fresh->node_errors, changing->node_errors, nodes * sizeof(float)), 0);

    // The per-frame step advances the same pass.
    TerrainPtr stepped = lod_terrain(field);
    // Both conditions are needed, since in_work is still 0 before the first step. The upper bound
    // turns a pass that never ends into a failed check instead of a hang.
    for (int i = 0; i < 100000 && (stepped->error_pass.in_work || stepped->error_pass.generation != 1); i++)
        ground_update_step(stepped.get());
    EXPECT_EQ(stepped->error_pass.in_work, 0);
    EXPECT_EQ(memcmp(fresh->node_errors, stepped->node_errors, nodes * sizeof(float)), 0);
    stepped->error_pass.generation_wanted = 2;
    // Unlike the single step, this one call has to bring the errors up to the wanted generation.
    ground_refresh_all(stepped.get());
    EXPECT_EQ(stepped->error_pass.generation, 2);
    EXPECT_EQ(g_ground_textures.camera_sample_x, GROUND_NO_CAMERA_SAMPLE);
}

// ---- decal index ------------------------------------------------------------------

struct DecalWorld {
    TerrainPtr t = new_terrain();
    DecalWorld()
    {
        // Has to come first, because make_field calls terrain_free on the record before the decal
        // arrays are attached.
        make_field(t.get(), 6, 1.0f, [](int, int) { return 0.0f; });  // W = 128, buckets of 16
        t->decals = (GrowArray *)calloc(1, sizeof(GrowArray));
        array_create(t->decals, sizeof(Decal));
        array_create(&t->decal_merge[0], sizeof(int32_t));
        array_create(&t->decal_merge[1], sizeof(int32_t));
        for (auto &row : t->decal_buckets)
            for (GrowArray &b : row)
                array_create(&b, sizeof(int32_t));
        // One byte is enough, as these tests use a single far field texture.
        g_ground_textures.far_field_stale = (uint8_t *)calloc(1, 1);
        g_ground_textures.camera_sample_x = GROUND_NO_CAMERA_SAMPLE;
        g_ground_textures.camera_sample_z = GROUND_NO_CAMERA_SAMPLE;
    }
    int add(float x, float z, float size, float aspect = 1.0f, float angle = 0.0f)
    {
        Decal d = {};
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = aspect;
        d.angle = angle;
        // The sine and cosine are stored beside the angle and have to agree with it.
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        array_append(t->decals, &d);
        // Returns the decal's index, which is what the buckets hold. The decal is not in any
        // bucket until decal_index_insert or decal_index_rebuild is called.
        return t->decals->count - 1;
    }
    std::vector<int> bucket(int x, int z) const
    {
        // The buckets are stored row first, so the arguments swap places here.
        const GrowArray &b = t->decal_buckets[z][x];
        return std::vector<int>((int32_t *)b.items, (int32_t *)b.items + b.count);
    }
    std::vector<int> query(float x0, float z0, float x1, float z1)
    {
        const GrowArray *r = decal_query_rect(t.get(), x0, z0, x1, z1);
        // Copies the indices, because the returned array can be one of the record's own buckets,
        // which later changes to the index would alter.
        return std::vector<int>((int32_t *)r->items, (int32_t *)r->items + r->count);
    }
};

TEST(DecalIndex, BucketsAndQueries)
{
    DecalWorld w;
    int a = w.add(40.0f, 40.0f, 0.0f);   // size 0: one bucket
    int b = w.add(32.0f, 32.0f, 8.0f);   // straddles four buckets
    int c = w.add(-50.0f, 500.0f, 1.0f); // outside: the border bucket
    // Buckets are 16 wide, so 40 falls into bucket 2. Decal b lies on the edge at 32 and reaches
    // into buckets 1 and 2 on both axes. For c, -50 is clamped to bucket 0 and 500 / 16 = 31 to
    // bucket 7.
    decal_index_rebuild(w.t.get());
    EXPECT_EQ(w.bucket(2, 2), (std::vector<int>{a, b}));
    EXPECT_EQ(w.bucket(1, 1), (std::vector<int>{b}));
    EXPECT_EQ(w.bucket(1, 2), (std::vector<int>{b}));
    EXPECT_EQ(w.bucket(0, 7), (std::vector<int>{c}));
    // The rectangle covers buckets 1 and 2 on both axes, so b is found four times but has to be
    // listed once, in ascending order.
    EXPECT_EQ(w.query(20.0f, 20.0f, 40.0f, 40.0f), (std::vector<int>{a, b}));
    EXPECT_EQ(w.query(-1000.0f, -1000.0f, 1000.0f, 1000.0f), (std::vector<int>{a, b, c}));
    // A single bucket is answered with the bucket itself.
    EXPECT_EQ(decal_query_rect(w.t.get(), 33.0f, 33.0f, 40.0f, 40.0f), &w.t->decal_buckets[2][2]);

    // Insertion keeps buckets ascending; removal takes the first match only.
    decal_index_insert(w.t.get(), a);
    EXPECT_EQ(w.bucket(2, 2), (std::vector<int>{a, a, b}));
    decal_index_remove(w.t.get(), a);
    EXPECT_EQ(w.bucket(2, 2), (std::vector<int>{a, b}));
    decal_index_remove(w.t.get(), c);
    // The decal has already left its bucket, so this second removal finds no match and has to
    // leave the other buckets alone.
    decal_index_remove(w.t.get(), c);
    EXPECT_EQ(w.bucket(0, 7), (std::vector<int>{}));
    EXPECT_EQ(w.bucket(2, 2), (std::vector<int>{a, b}));
    // A rebuild starts from the decal list, not from the old buckets. Removal changed only the
    // index, so c returns, and a is not entered twice.
    decal_index_rebuild(w.t.get());
    EXPECT_EQ(w.bucket(2, 2), (std::vector<int>{a, b}));
    EXPECT_EQ(w.bucket(0, 7), (std::vector<int>{c}));
}

TEST(DecalIndex, ChangesFlagTheGroundTexturesStale)
{
    DecalWorld w;
    // The frame counter is the stamp written into a clip square when it becomes stale, and 0 means
    // not stale. An unusual value makes the stamp easy to recognise.
    g_ground_textures.frame_counter = 77;
    // Replaces the no-camera value set by DecalWorld, as the clip squares have a position only
    // relative to a camera sample.
    g_ground_textures.camera_sample_x = 0;
    g_ground_textures.camera_sample_z = 0;
    int d = w.add(3.0f, 3.0f, 0.0f);
    decal_index_insert(w.t.get(), d);
    EXPECT_EQ(g_ground_textures.far_field_stale[0] & 1, 1);
    // Level 0 squares are 2 samples wide: sample 3 touches squares 1 and 2.
    EXPECT_EQ(g_ground_textures.clip_stale[0][1 * 4 + 1], 77);
    EXPECT_EQ(g_ground_textures.clip_stale[0][2 * 4 + 2], 0);  // [4, 6] does not reach 3
    EXPECT_EQ(g_ground_textures.clip_stale[0][0], 0);
    // An already stale square keeps its stamp.
    g_ground_textures.frame_counter = 90;
    decal_index_remove(w.t.get(), d);
    EXPECT_EQ(g_ground_textures.clip_stale[0][1 * 4 + 1], 77);
    // Level 5 was flagged by the insertion as well, and the removal at frame 90 has left that
    // stamp unchanged too.
    EXPECT_EQ(g_ground_textures.clip_stale[5][0], 77);
}

}  // namespace
