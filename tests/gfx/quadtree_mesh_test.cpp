// The terrain mesh drawn into a triangle sink, without OpenGL: the fans tile
// the field without cracks, the full split matches the height query, culling
// and the texture binding.
#include "gfx/ground.h"
#include "gfx/quadtree.h"
#include "track/terrain_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// Draws terrain through a recording sink instead of OpenGL and checks the resulting triangles and
// texture binds. mesh_terrain builds a field with its errors computed, draw installs the sink for
// one ground_draw_terrain call, and the callbacks turn fans into separate triangles in a Recorder.
// The tests then study x and z as a flat tiling, and y against the height query. Node bits, clip
// textures and the frame counter live in the global g_ground_textures, so a terrain must be built
// before a test fills in its textures.
struct Triangle {
    float p[3][3];
};

struct Recorder {
    std::vector<Triangle> triangles;
    std::vector<std::pair<int, int>> binds;  // texture, level
    int fans = 0;
};

void record_bind(void *context, int texture, int level)
{
    ((Recorder *)context)->binds.push_back({texture, level});
}

// Corners are packed as x, y, z, and the second array is ignored. Vertex 0 is shared by all
// triangles of a fan: 5 vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4). Fewer than 3 vertices
// count as a fan but add no triangle.
void record_fan(void *context, const float *p, const float *, int count)
{
    Recorder *r = (Recorder *)context;
    r->fans++;
    for (int i = 1; i + 1 < count; i++) {
        Triangle t;
        for (int k = 0; k < 3; k++) {
            t.p[0][k] = p[k];
            t.p[1][k] = p[3 * i + k];
            t.p[2][k] = p[3 * (i + 1) + k];
        }
        r->triangles.push_back(t);
    }
}

// A record ready to draw: heights, current errors, node bits.
TerrainPtr mesh_terrain(int levels, float spacing, const std::function<float(int, int)> &fn)
{
    TerrainPtr t = new_terrain();
    make_field(t.get(), levels, spacing, fn);
    size_t nodes = (size_t)terrain_node_count(levels);
    t->node_errors = (float *)calloc(nodes, sizeof(float));
    t->node_errors_next = (float *)calloc(nodes, sizeof(float));
    // One bit per node, rounded up to whole bytes: 9 nodes would take (9 + 7) / 8 = 2.
    g_ground_textures.node_bits = (uint8_t *)calloc((nodes + 7) / 8, 1);
    t->detail_threshold = 0.125f;
    t->error_pass.generation_wanted = 1;
    t->error_pass.level = levels;
    // The bounds start far outside the test heights, so the first sample replaces both. A flat
    // field ends with both equal.
    float lo = 1e30f, hi = -1e30f;
    size_t u = (size_t)t->samples;
    for (size_t i = 0; i < u * u; i++) {
        lo = std::fmin(lo, t->heights[i]);
        hi = std::fmax(hi, t->heights[i]);
    }
    t->min_height = lo;
    t->max_height = hi;
    quadtree_compute_errors(t.get(), QUADTREE_BUDGET_ALL);
    return t;
}

Recorder draw(Terrain *t, float x, float y, float z, float vx, float vy, float vz)
{
    Recorder r;
    QuadtreeSink sink = {record_bind, record_fan, &r};
    quadtree_set_sink(&sink);
    const float eye[3] = {x, y, z}, view[3] = {vx, vy, vz};
    ground_draw_terrain(t, eye, view);
    // The sink and its Recorder are locals of this function, so the pointer must be cleared before
    // they go.
    quadtree_set_sink(nullptr);
    return r;
}

// Twice the signed area of a triangle's ground projection.
double area2(const Triangle &t)
{
    // Corners (0, 0), (0, 1), (1, 0) in x, z give 0 * 0 - 1 * 1 = -1, the sign the mesh is
    // expected to have. The casts make the products double, which keeps whole-number coordinates
    // exact.
    return ((double)t.p[1][0] - t.p[0][0]) * ((double)t.p[2][2] - t.p[0][2]) -
           ((double)t.p[2][0] - t.p[0][0]) * ((double)t.p[1][2] - t.p[0][2]);
}

// Tells whether (x, z) lies strictly inside the triangle's ground projection; a point on an edge
// is in neither neighbour. w1 receives the weight of p[2] and w2 that of p[1]. With corners (0,
// 0), (0, 1), (1, 0), the point (0.25, 0.5) gives w1 = 0.25 and w2 = 0.5, so it is inside.
bool contains(const Triangle &t, double x, double z, double *w1, double *w2)
{
    double a = area2(t);
    double b1 = (((double)t.p[2][0] - t.p[0][0]) * (z - t.p[0][2]) - (x - t.p[0][0]) * ((double)t.p[2][2] - t.p[0][2]));
    double b2 = ((x - t.p[0][0]) * ((double)t.p[1][2] - t.p[0][2]) - ((double)t.p[1][0] - t.p[0][0]) * (z - t.p[0][2]));
    // Barycentric weights of corners 2 and 1 (signs follow the orientation).
    *w2 = -b1 / a;
    *w1 = -b2 / a;
    return *w1 > 0 && *w2 > 0 && *w1 + *w2 < 1;
}

// No triangle edge passes through a vertex of the mesh: a vertex inside an
// edge is a T-junction, where a crack opens.
int t_junctions(const std::vector<Triangle> &tris)
{
    // Whole-number keys make the lookup exact, which needs a field whose vertices lie on whole
    // coordinates, as with spacing 1.
    std::set<std::pair<int, int>> vertices;
    for (const Triangle &t : tris)
        for (const auto &p : t.p)
            vertices.insert({(int)p[0], (int)p[2]});
    int found = 0;
    for (const Triangle &t : tris)
        for (int e = 0; e < 3; e++) {
            int ax = (int)t.p[e][0], az = (int)t.p[e][2];
            int bx = (int)t.p[(e + 1) % 3][0], bz = (int)t.p[(e + 1) % 3][2];
            int dx = bx - ax, dz = bz - az;
            // g is the number of unit steps along the edge: (0, 0) to (4, 4) gives 4, and (1, 1),
            // (2, 2), (3, 3) are looked up. With g of 0 or 1 the loop doesn't run, so there is no
            // division by zero.
            int g = std::abs(dx) > std::abs(dz) ? std::abs(dx) : std::abs(dz);
            // Fan edges run along an axis or a diagonal.
            for (int k = 1; k < g; k++)
                if (vertices.count({ax + dx / g * k, az + dz / g * k}))
                    found++;
        }
    return found;
}

TEST(QuadtreeMesh, RandomFieldsAndCamerasTileTheFieldWithoutCracks)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-20.0f, 150.0f), height(0.0f, 20.0f);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        std::vector<float> hs(129 * 129);
        float roughness = round * 2.0f;
        // Round 0 is the bare sine wave; the noise then grows by up to 4 a round, reaching 20 in
        // round 5.
        for (size_t i = 0; i < hs.size(); i++)
            hs[i] = std::sin((float)(i % 129) * 0.2f) * 5.0f + height(rng) * roughness / 10.0f;
        TerrainPtr t = mesh_terrain(6, 1.0f, [&](int x, int z) { return hs[(size_t)z * 129 + x]; });
        // The camera may stand outside the field, but it looks straight down, so the whole field
        // is expected to be drawn.
        Recorder r = draw(t.get(), pos(rng), 40.0f, pos(rng), 0.0f, -1.0f, 0.0f);
        ASSERT_GT(r.triangles.size(), 16u);
        EXPECT_EQ(t_junctions(r.triangles), 0);
        double total = 0;
        for (const Triangle &tri : r.triangles) {
            EXPECT_LT(area2(tri), 0.0);  // one winding, no folded triangles
            total += std::fabs(area2(tri)) / 2;
        }
        EXPECT_DOUBLE_EQ(total, 128.0 * 128.0);
        // The area sum alone would miss an overlap that makes up for a gap of the same size.
        // Random points, kept off the outer border, must each fall in exactly one triangle.
        std::uniform_real_distribution<double> in(0.013, 127.987);
        for (int k = 0; k < 300; k++) {
            double x = in(rng), z = in(rng), w1, w2;
            int hits = 0;
            for (const Triangle &tri : r.triangles)
                hits += contains(tri, x, z, &w1, &w2);
            ASSERT_EQ(hits, 1) << x << " " << z;
        }
        // The statistics count every fan vertex but the centres.
        EXPECT_EQ(g_ground_textures.ground_polygons, (int)r.triangles.size() + r.fans);
    }
}

TEST(QuadtreeMesh, FullSplitIsTheHeightQueryMesh)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> height(-4.0f, 4.0f);
    std::vector<float> hs(129 * 129);
    for (float &h : hs)
        h = height(rng);
    TerrainPtr t = mesh_terrain(6, 2.0f, [&](int x, int z) { return hs[(size_t)z * 129 + x]; });
    size_t nodes = (size_t)terrain_node_count(6);
    // Overwrites the errors mesh_terrain computed with huge ones, so nodes split down to the
    // finest level wherever the camera is.
    for (size_t i = 0; i < nodes; i++)
        t->node_errors[i] = 1e30f;
    Recorder r = draw(t.get(), 100.0f, 30.0f, 100.0f, 0.0f, -1.0f, 0.0f);
    // 129 samples a side make 64 x 64 finest squares, each two samples wide and drawn as 8
    // triangles.
    ASSERT_EQ(r.triangles.size(), 64u * 64u * 8u);
    std::uniform_real_distribution<double> w(0.0, 1.0);
    // A step of 7 shares no factor with the 8 triangles of a fan, so the samples pass through all
    // positions in it.
    for (size_t i = 0; i < r.triangles.size(); i += 7) {
        const Triangle &tri = r.triangles[i];
        // Scaling b by 1 - a keeps a + b at most 1, so the point stays in the triangle: a = 0.75
        // leaves b at most 0.25.
        double a = w(rng), b = w(rng) * (1 - a);
        double x = tri.p[0][0] + a * (tri.p[1][0] - tri.p[0][0]) + b * (tri.p[2][0] - tri.p[0][0]);
        double z = tri.p[0][2] + a * (tri.p[1][2] - tri.p[0][2]) + b * (tri.p[2][2] - tri.p[0][2]);
        double y = tri.p[0][1] + a * (tri.p[1][1] - tri.p[0][1]) + b * (tri.p[2][1] - tri.p[0][1]);
        ASSERT_NEAR(y, terrain_height_at(t.get(), (float)x, (float)z), 1e-4) << x << " " << z;
    }
}

TEST(QuadtreeMesh, FlatFieldSplitsByDistanceAndCullsBehindTheCamera)
{
    TerrainPtr t = mesh_terrain(7, 1.0f, [](int, int) { return 0.0f; });
    Recorder down = draw(t.get(), 128.0f, 10.0f, 128.0f, 0.0f, -1.0f, 0.0f);
    // Finest fans (half size 1) only near the camera.
    float farthest = 0;
    for (const Triangle &tri : down.triangles) {
        // Measured from the fan's centre as |dx| + |dz|, so in a fan of half size 1 a side's
        // middle is 1 away and a corner 1 + 1 = 2.
        float size = std::fabs(tri.p[1][0] - tri.p[0][0]) + std::fabs(tri.p[1][2] - tri.p[0][2]);
        if (size <= 2.0f)
            farthest = std::fmax(farthest, std::hypot(tri.p[0][0] - 128.0f, tri.p[0][2] - 128.0f));
    }
    EXPECT_GT(farthest, 2.0f);
    EXPECT_LT(farthest, 60.0f);
    // Looking along +x from the middle: only nodes reaching ahead are drawn,
    // so nothing lies wholly behind the coarsest drawn node (64 samples).
    Recorder ahead = draw(t.get(), 128.0f, 10.0f, 128.0f, 1.0f, 0.0f, 0.0f);
    ASSERT_GT(ahead.triangles.size(), 0u);
    EXPECT_LT(ahead.triangles.size(), down.triangles.size());
    for (const Triangle &tri : ahead.triangles)
        EXPECT_GT(std::fmax(std::fmax(tri.p[0][0], tri.p[1][0]), tri.p[2][0]), 64.0f);
}

TEST(QuadtreeMesh, BindsOnlyOnChangeAndFallsBackToTheFarField)
{
    TerrainPtr t = mesh_terrain(6, 1.0f, [](int x, int) { return (float)x * 0.1f; });
    g_ground_textures.far_field_textures = (int32_t *)calloc(1, sizeof(int32_t));
    g_ground_textures.far_field_textures[0] = 77;
    for (int k = 0; k < GROUND_CLIP_LEVELS; k++)
        for (int i = 0; i < GROUND_CLIP_SQUARES; i++)
            g_ground_textures.clip_textures[k][i] = 100 + 16 * k + i;
    // Nothing rendered yet: every fan uses the far field, bound once.
    Recorder r = draw(t.get(), 64.0f, 20.0f, 64.0f, 0.0f, -1.0f, 0.0f);
    ASSERT_EQ(r.binds.size(), 1u);
    EXPECT_EQ(r.binds[0], std::make_pair(77, QUADTREE_FAR_FIELD_LEVEL));
    // With the level-5 squares rendered they replace the far field.
    for (int i = 0; i < GROUND_CLIP_SQUARES; i++)
        g_ground_textures.clip_rendered[5][i] = 1;
    r = draw(t.get(), 64.0f, 20.0f, 64.0f, 0.0f, -1.0f, 0.0f);
    for (const auto &b : r.binds)
        EXPECT_EQ(b.second, 5);
    // A repeated neighbour would mean a bind without a change. The same pair may still return
    // later in the list.
    for (size_t i = 1; i < r.binds.size(); i++)
        EXPECT_NE(r.binds[i], r.binds[i - 1]);
    EXPECT_EQ(g_ground_textures.frame_counter, 2);
    // The counter goes up by one per draw. From the largest 32-bit value it must restart at 1,
    // neither overflowing nor passing through 0.
    g_ground_textures.frame_counter = 2147483647;
    draw(t.get(), 64.0f, 20.0f, 64.0f, 0.0f, -1.0f, 0.0f);
    EXPECT_EQ(g_ground_textures.frame_counter, 1);
}

}  // namespace
