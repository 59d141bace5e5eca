// The mean height over a disc far outside the field: its samples read the
// border heights, weighted by their own distances to the point.
#include "terrain_fixture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The disc average written out plainly: every sample of the range at its own
// position, its height read at the clamped indices.
double reference_average(const Terrain *t, double x, double z, double r)
{
    double s = t->spacing;
    int n = t->samples;
    double total = 0, weighted = 0;
    for (long zi = (long)std::floor((z - r) / s); zi <= (long)std::ceil((z + r) / s); zi++)
        for (long xi = (long)std::floor((x - r) / s); xi <= (long)std::ceil((x + r) / s); xi++) {
            double d = std::hypot(xi * s - x, zi * s - z);
            double w = d < r ? 1.0 : d < r + s ? ((r + s) - d) / s : 0.0;
            long cx = xi < 0 ? 0 : xi >= n ? n - 1 : xi, cz = zi < 0 ? 0 : zi >= n ? n - 1 : zi;
            total += w;
            weighted += w * t->heights[(size_t)cz * n + (size_t)cx];
        }
    return weighted / total;
}

}  // namespace

TEST(TerrainAverageOutside, FarPointsFollowTheWeightedBorder)
{
    // Spacing 2, 65 samples: heights vary along every border.
    TerrainPtr t = new_terrain();
    make_field(t.get(), 6, 2.0f, [](int x, int z) { return 0.5f * (float)z - 0.25f * (float)x + 0.01f * (float)(x * z); });
    const float size = 2.0f * 64;
    struct Point {
        float x, z, r;
    };
    const Point points[] = {
        {10 * size, 40.3f, 6.0f},    // far east: the east column around row 20
        {-7 * size, 81.0f, 3.0f},    // far west
        {50.0f, 30 * size, 9.5f},    // far south
        {-5 * size, -5 * size, 4.0f},  // beyond a corner: the corner sample
        {1.5f * size, 20.0f, 2.0f},  // just past one field width
        {40.0f, 60.0f, 5.0f},        // inside, for comparison
    };
    for (const Point &p : points) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.z));
        EXPECT_NEAR(terrain_average_height(t.get(), p.x, p.z, p.r), reference_average(t.get(), p.x, p.z, p.r), 1e-3);
    }
}
