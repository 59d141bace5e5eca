// Height, normal and average queries, the object basis and the object grid.
#include "terrain_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

// h = 3 + x/4 - z/2 in world feet, with spacing 2: every sample and every
// dyadic query point is exact in single precision.
float plane(float x, float z)
{
    return 3.0f + 0.25f * x - 0.5f * z;
}

TerrainPtr plane_terrain()
{
    TerrainPtr t = new_terrain();
    make_field(t.get(), 6, 2.0f, [](int x, int z) { return plane(2.0f * x, 2.0f * z); });
    return t;
}

TerrainPtr random_terrain(unsigned seed, int levels = 6, float spacing = 2.0f)
{
    TerrainPtr t = new_terrain();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> height(-20.0f, 20.0f);
    make_field(t.get(), levels, spacing, [&](int, int) { return height(rng); });
    return t;
}

float sample(const Terrain *t, int x, int z)
{
    return t->heights[(size_t)z * t->samples + x];
}

TEST(TerrainHeight, PlaneIsReproducedWithItsNormal)
{
    TerrainPtr t = plane_terrain();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 256 * 64 - 1);
    for (int i = 0; i < 2000; i++) {
        // Points on a 1/64-foot lattice inside the field.
        float x = coord(rng) / 64.0f, z = coord(rng) / 64.0f;
        ASSERT_EQ(terrain_height_at(t.get(), x, z), plane(x, z)) << x << "," << z;
        float n[3];
        terrain_normal_at(t.get(), x, z, n);
        // s^2 * (-dh/dx, 1, -dh/dz)
        ASSERT_EQ(n[0], -0.25f * 4.0f);
        ASSERT_EQ(n[1], 4.0f);
        ASSERT_EQ(n[2], 0.5f * 4.0f);
    }
}

TEST(TerrainHeight, SamplesAreExactAndCellsAreContinuous)
{
    TerrainPtr t = random_terrain(11);
    const float s = t->spacing;
    for (int z = 0; z < t->samples; z += 5)
        for (int x = 0; x < t->samples; x += 3)
            ASSERT_EQ(terrain_height_at(t.get(), x * s, z * s), sample(t.get(), x, z));

    // Crossing a diagonal, a cell edge or a corner never jumps: approach each
    // from both sides.
    const float eps = 1e-3f;
    const float max_step = 40.0f * 2.0f * eps / s * 4.0f;  // far above any slope * distance
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> along(0.0f, 1.0f);
    for (int j = 0; j < 40; j++)
        for (int i = 0; i < 40; i++) {
            float f = along(rng);
            // A point on the cell's diagonal.
            float u = ((i ^ j) & 1) ? i + 1 - f : i + f;
            float v = j + f;
            float a = terrain_height_at(t.get(), (u - eps) * s, v * s);
            float b = terrain_height_at(t.get(), (u + eps) * s, v * s);
            ASSERT_NEAR(a, b, max_step) << "diagonal of " << i << "," << j;
            // A point on the cell's left edge.
            float c = terrain_height_at(t.get(), (i - eps) * s, (j + f) * s);
            float d = terrain_height_at(t.get(), (i + eps) * s, (j + f) * s);
            ASSERT_NEAR(c, d, max_step) << "edge of " << i << "," << j;
            // On the diagonal itself both triangles agree with the line
            // between its two ends.
            int x0 = ((i ^ j) & 1) ? i + 1 : i;
            int x1 = ((i ^ j) & 1) ? i : i + 1;
            float expect = sample(t.get(), x0, j) + f * (sample(t.get(), x1, j + 1) - sample(t.get(), x0, j));
            ASSERT_NEAR(terrain_height_at(t.get(), u * s, v * s), expect, 1e-3f);
        }
}

TEST(TerrainHeight, TieOnTheDiagonalTakesTheFirstTriangle)
{
    // Cell (0, 0) has an even sum: corner column o = 1, its first triangle is
    // (1,0), (0,0), (1,1). Raise (0,1), which only the second one uses.
    TerrainPtr t = new_terrain();
    make_field(t.get(), 6, 1.0f, [](int x, int z) { return x == 0 && z == 1 ? 8.0f : 0.0f; });
    float n[3];
    terrain_normal_at(t.get(), 0.5f, 0.5f, n);  // m + fv = 1
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[2], 0.0f);
    terrain_normal_at(t.get(), 0.25f, 0.75f, n);  // inside the second triangle
    EXPECT_NE(n[0], 0.0f);
    EXPECT_EQ(terrain_height_at(t.get(), 0.5f, 0.5f), 0.0f);
}

TEST(TerrainHeight, FlatNormalAndOutsidePoints)
{
    TerrainPtr flat = new_terrain();
    make_field(flat.get(), 6, 3.0f, [](int, int) { return 5.0f; });
    float n[3];
    terrain_normal_at(flat.get(), 17.3f, 40.1f, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 9.0f);
    EXPECT_EQ(n[2], 0.0f);

    TerrainPtr t = random_terrain(5);
    const float s = t->spacing;
    const int last = t->samples - 1;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, z;
        int sx, sz;  // the border sample the answer must equal
    } cases[] = {
        {-1000.0f, 7.0f * s, 0, 7},
        {1.0e6f, 9.0f * s, last, 9},
        {12.0f * s, -5.0e4f, 12, 0},
        {3.0f * s, 1.0e30f, 3, last},
        {-inf, -inf, 0, 0},
        {inf, inf, last, last},
        {nan, 4.0f * s, 0, 4},
        {nan, nan, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        EXPECT_EQ(terrain_height_at(t.get(), c.x, c.z), sample(t.get(), c.sx, c.sz));
        terrain_normal_at(t.get(), c.x, c.z, n);
        EXPECT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]));
        EXPECT_TRUE(std::isfinite(terrain_average_height(t.get(), c.x, c.z, 2.0f)));
    }

    TerrainPtr none = new_terrain();
    EXPECT_EQ(terrain_height_at(none.get(), 1.0f, 1.0f), 0.0f);
}

TEST(TerrainAverage, ConstantFieldAndWeights)
{
    TerrainPtr flat = new_terrain();
    make_field(flat.get(), 6, 2.0f, [](int, int) { return -7.25f; });
    for (float r : {0.0f, 0.5f, 3.0f, 40.0f, 1.0e9f})
        for (float x : {0.0f, 13.7f, 255.0f, -30.0f})
            EXPECT_FLOAT_EQ(terrain_average_height(flat.get(), x, 101.1f, r), -7.25f) << r << " " << x;

    // Spacing 1, heights 1 except (10,10) = 4 and (11,10) = 8. At (10.5, 10)
    // with r = 0.5 both are on the ring's inner edge (weight 1) and the four
    // samples of rows 9 and 11 are sqrt(1.25) away (weight 1.5 - sqrt(1.25)).
    TerrainPtr t = new_terrain();
    make_field(t.get(), 6, 1.0f, [](int x, int z) {
        return z == 10 && x == 10 ? 4.0f : (z == 10 && x == 11 ? 8.0f : 1.0f);
    });
    float w = 1.5f - std::sqrt(1.25f);
    EXPECT_NEAR(terrain_average_height(t.get(), 10.5f, 10.0f, 0.5f), (12.0f + 4 * w) / (2 + 4 * w), 1e-5f);
    // Radius 0 on a sample gives that sample.
    EXPECT_EQ(terrain_average_height(t.get(), 11.0f, 10.0f, 0.0f), 8.0f);
    // Radius 0 between samples weighs them by (s - d) / s.
    EXPECT_NEAR(terrain_average_height(t.get(), 10.25f, 10.0f, 0.0f), (0.75f * 4 + 0.25f * 8) / 1.0f, 1e-5f);
}

TEST(TerrainObjectBasis, Rules)
{
    TerrainPtr t = plane_terrain();
    Terrain *saved = g_terrain;
    g_terrain = t.get();
    float m[9];

    for (float a : {3.25f, 10.0f, std::numeric_limits<float>::quiet_NaN()}) {
        terrain_object_basis(m, 10.0f, 10.0f, a);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(m[i], i % 4 == 0 ? 1.0f : 0.0f);
    }

    // Upright, turned by the angle: right (cos, 0, -sin), up y, forward (sin, 0, cos).
    const float a = -6.5f;
    terrain_object_basis(m, 10.0f, 10.0f, a);
    EXPECT_NEAR(m[0], std::cos(a), 1e-6f);
    EXPECT_NEAR(m[6], -std::sin(a), 1e-6f);
    EXPECT_NEAR(m[4], 1.0f, 1e-6f);
    EXPECT_NEAR(m[2], std::sin(a), 1e-6f);
    EXPECT_NEAR(m[8], std::cos(a), 1e-6f);

    // On the slope the up column is the ground normal and the basis is a rotation.
    for (float angle : {0.0f, 1.0f, -2.5f, 3.2f}) {
        terrain_object_basis(m, 40.0f, 60.0f, angle);
        float len = std::sqrt(0.25f * 0.25f + 1.0f + 0.5f * 0.5f);
        EXPECT_NEAR(m[1], -0.25f / len, 1e-5f);
        EXPECT_NEAR(m[4], 1.0f / len, 1e-5f);
        EXPECT_NEAR(m[7], 0.5f / len, 1e-5f);
        for (int c = 0; c < 3; c++)
            for (int d = 0; d < 3; d++) {
                float dot = m[c] * m[d] + m[3 + c] * m[3 + d] + m[6 + c] * m[6 + d];
                EXPECT_NEAR(dot, c == d ? 1.0f : 0.0f, 1e-5f);
            }
        float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                    m[2] * (m[3] * m[7] - m[4] * m[6]);
        EXPECT_NEAR(det, 1.0f, 1e-5f);
    }

    // Bad positions still give a rotation.
    terrain_object_basis(m, std::numeric_limits<float>::quiet_NaN(), 1.0e30f, 0.5f);
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v));
    g_terrain = saved;
}

TEST(ObjectGrid, CellsAndInsertion)
{
    TerrainPtr t = plane_terrain();  // W = 256
    Terrain *saved = g_terrain;
    g_terrain = t.get();
    const float w = t->world_size;
    struct Cell { float c; int k; } cells[] = {
        {0.0f, 0}, {0.125f * w, 0}, {0.2f * w, 0}, {0.5f * w, 4}, {0.8f * w, 7}, {0.875f * w, 7},
        {2.0f * w, 7}, {-w, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Cell &c : cells)
        EXPECT_EQ(objgrid_cell(c.c), c.k) << c.c;

    ASSERT_EQ(objgrid_create(), 1);
    objgrid_insert_bound(0, 0.5f * w, 0.5f * w, 10.0f * w);  // covers the whole world
    objgrid_insert_bound(1, 0.5f * w, 0.5f * w, -1.0f);      // no collision shape
    objgrid_insert_bound(2, 0.5f * w, 0.5f * w, 1.0f);
    objgrid_insert_bound(3, 0.52f * w, 0.5f * w, 1.0f);
    int total = 0;
    for (int z = 0; z < OBJGRID_CELLS; z++)
        for (int x = 0; x < OBJGRID_CELLS; x++) {
            const GrowArray &cell = g_objgrid[z][x];
            ASSERT_GE(cell.count, 1);
            EXPECT_EQ(((int32_t *)cell.items)[0], 0);
            total += cell.count;
        }
    EXPECT_EQ(total, 64 + 4 + 2);  // index 2 straddles four cells, index 3 two
    EXPECT_EQ(g_objgrid[4][4].count, 3);
    EXPECT_EQ(((int32_t *)g_objgrid[4][4].items)[2], 3);
    objgrid_clear();
    EXPECT_EQ(g_objgrid[4][4].count, 0);
    objgrid_free();
    g_terrain = saved;
}

}  // namespace
