// Read-only ground queries over the height grid, and the object grid.
#include "track/terrain.h"

#include "util/bucket.h"

#include <cmath>

GrowArray g_objgrid[OBJGRID_CELLS][OBJGRID_CELLS];

// Sample coordinates are kept within +-2^20 cells: far beyond any grid (the
// border heights continue there), small enough for exact int conversion, and
// NaN lands on the lower bound.
constexpr float QUERY_LIMIT = 1048576.0f;

static inline float clamp_coordinate(float u)
{
    u = u > -QUERY_LIMIT ? u : -QUERY_LIMIT;
    return u < QUERY_LIMIT ? u : QUERY_LIMIT;
}

static inline int floor_to_int(float u)
{
    int i = (int)u;
    return (float)i > u ? i - 1 : i;
}

static inline int clamp_index(int i, int last)
{
    i = i < 0 ? 0 : i;
    return i > last ? last : i;
}

static inline float sample_height(const Terrain *t, int x, int z)
{
    int last = t->samples - 1;
    return t->heights[(size_t)clamp_index(z, last) * (size_t)t->samples + (size_t)clamp_index(x, last)];
}

// The triangle under a point: base corner B and the corners A1, A2 with the
// weights along B->A1 and B->A2.
struct QueryTriangle {
    int bx, bz, a1x, a1z, a2x, a2z;
    float w1, w2;
};

static inline QueryTriangle select_triangle(const Terrain *t, float x, float z)
{
    float inv = t->inverse_spacing;
    float u = clamp_coordinate(x * inv);
    float v = clamp_coordinate(z * inv);
    int i = floor_to_int(u);
    int j = floor_to_int(v);
    float fv = v - (float)j;
    int o, h;
    float m;
    if ((i ^ j) & 1) {
        o = i;
        h = i + 1;
        m = u - (float)i;
    } else {
        o = i + 1;
        h = i;
        m = 1.0f - (u - (float)i);
    }
    QueryTriangle tri;
    if (m + fv <= 1.0f) {
        tri = {o, j, h, j, o, j + 1, m, fv};
    } else {
        tri = {h, j + 1, o, j + 1, h, j, 1.0f - m, 1.0f - fv};
    }
    return tri;
}

float terrain_height_at(const Terrain *t, float x, float z)
{
    if (!t->heights)
        return 0.0f;
    QueryTriangle tri = select_triangle(t, x, z);
    float hb = sample_height(t, tri.bx, tri.bz);
    float h1 = sample_height(t, tri.a1x, tri.a1z);
    float h2 = sample_height(t, tri.a2x, tri.a2z);
    // Weighted by the corners, so that a query at a sample returns the
    // sample itself (its weight is exactly 1, the others exactly 0).
    return (1.0f - tri.w1 - tri.w2) * hb + tri.w1 * h1 + tri.w2 * h2;
}

void terrain_normal_at(const Terrain *t, float x, float z, float out[3])
{
    if (!t->heights) {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
        return;
    }
    QueryTriangle tri = select_triangle(t, x, z);
    float s = t->spacing;
    float hb = sample_height(t, tri.bx, tri.bz);
    float e1[3] = {(float)tri.a1x * s - (float)tri.bx * s, sample_height(t, tri.a1x, tri.a1z) - hb,
                   (float)tri.a1z * s - (float)tri.bz * s};
    float e2[3] = {(float)tri.a2x * s - (float)tri.bx * s, sample_height(t, tri.a2x, tri.a2z) - hb,
                   (float)tri.a2z * s - (float)tri.bz * s};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    float sign = n[1] < 0.0f ? -1.0f : 1.0f;
    out[0] = n[0] * sign;
    out[1] = n[1] * sign;
    out[2] = n[2] * sign;
}

// Bounds a sample index range to one grid width beyond each side, so that a
// huge radius or a far-off point costs a bounded loop.
static int clamp_range(double value, int samples)
{
    if (!(value > -(double)samples))
        return -samples;
    if (value > 2.0 * samples)
        return 2 * samples;
    return (int)value;
}

// Samples per axis the disc may span and still be summed sample by sample.
static constexpr double AVERAGE_SPAN_MAX = 4096.0;
// Sample positions beyond this many cells from the origin are not summed.
static constexpr double AVERAGE_INDEX_MAX = 1073741824.0;

float terrain_average_height(const Terrain *t, float x, float z, float r)
{
    if (!t->heights)
        return 0.0f;
    float s = t->spacing;
    int n = t->samples;
    double lo_x = std::floor((double)((x - r) / s)), hi_x = std::ceil((double)((x + r) / s));
    double lo_z = std::floor((double)((z - r) / s)), hi_z = std::ceil((double)((z + r) / s));
    int64_t x0, x1, z0, z1;
    if (std::fabs(lo_x) <= AVERAGE_INDEX_MAX && std::fabs(hi_x) <= AVERAGE_INDEX_MAX &&
        std::fabs(lo_z) <= AVERAGE_INDEX_MAX && std::fabs(hi_z) <= AVERAGE_INDEX_MAX &&
        hi_x - lo_x <= AVERAGE_SPAN_MAX && hi_z - lo_z <= AVERAGE_SPAN_MAX) {
        // The disc where it is, however far outside the field: its samples
        // read the border heights, weighted by their own distances.
        x0 = (int64_t)lo_x;
        x1 = (int64_t)hi_x;
        z0 = (int64_t)lo_z;
        z1 = (int64_t)hi_z;
    } else {
        // A disc too large to sum (or a non-finite one): the field with a
        // margin of one field width.
        x0 = clamp_range(lo_x, n);
        x1 = clamp_range(hi_x, n);
        z0 = clamp_range(lo_z, n);
        z1 = clamp_range(hi_z, n);
    }
    float r2 = r * r;
    float outer = r + s;
    float outer2 = outer * outer;
    // Sums in double: a constant field averages to exactly its height.
    double total = 0.0, weighted = 0.0;
    for (int64_t zi = z0; zi <= z1; zi++) {
        float dz = (float)zi * s - z;
        int row = (int)(zi < 0 ? -1 : zi >= n ? n : zi);
        for (int64_t xi = x0; xi <= x1; xi++) {
            float dx = (float)xi * s - x;
            float d2 = dx * dx + dz * dz;
            float w;
            if (d2 < r2)
                w = 1.0f;
            else if (d2 < outer2)
                w = (outer - std::sqrt(d2)) / s;
            else
                continue;
            total += w;
            weighted += (double)w * sample_height(t, (int)(xi < 0 ? -1 : xi >= n ? n : xi), row);
        }
    }
    if (total != 0.0)
        return (float)(weighted / total);
    return sample_height(t, (int)(x0 < 0 ? -1 : x0 >= n ? n : x0), (int)(z0 < 0 ? -1 : z0 >= n ? n : z0));
}

static void normalise(float v[3])
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        v[0] = 0.0f;
        v[1] = 1.0f;
        v[2] = 0.0f;
        return;
    }
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void terrain_object_basis(float out[9], float x, float z, float angle)
{
    if (angle >= 3.25f || std::isnan(angle)) {
        for (int i = 0; i < 9; i++)
            out[i] = (i % 4 == 0) ? 1.0f : 0.0f;
        return;
    }
    // One foot must stay one foot in single precision.
    constexpr float POSITION_LIMIT = 4194304.0f;
    x = std::isfinite(x) ? std::fmax(-POSITION_LIMIT, std::fmin(x, POSITION_LIMIT)) : 0.0f;
    z = std::isfinite(z) ? std::fmax(-POSITION_LIMIT, std::fmin(z, POSITION_LIMIT)) : 0.0f;
    angle = std::isfinite(angle) ? angle : -7.0f;  // -inf: upright

    float right[3] = {std::cos(angle), 0.0f, -std::sin(angle)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    if (angle > -6.2831855f) {
        float h0 = terrain_height_at(g_terrain, x, z);
        float h1 = terrain_height_at(g_terrain, x + 1.0f, z);
        float h2 = terrain_height_at(g_terrain, x, z + 1.0f);
        float dx = (x + 1.0f) - x;
        float dz = (z + 1.0f) - z;
        up[0] = -(h1 - h0) * dz;
        up[1] = dx * dz;
        up[2] = -(h2 - h0) * dx;
        normalise(up);
    }
    float forward[3] = {right[1] * up[2] - right[2] * up[1], right[2] * up[0] - right[0] * up[2],
                        right[0] * up[1] - right[1] * up[0]};
    normalise(forward);
    right[0] = up[1] * forward[2] - up[2] * forward[1];
    right[1] = up[2] * forward[0] - up[0] * forward[2];
    right[2] = up[0] * forward[1] - up[1] * forward[0];
    normalise(up);
    for (int row = 0; row < 3; row++) {
        out[row * 3 + 0] = right[row];
        out[row * 3 + 1] = up[row];
        out[row * 3 + 2] = forward[row];
    }
}

// ---- object grid ---------------------------------------------------------------

int objgrid_create()
{
    return bucket_grid_create(g_objgrid);
}

void objgrid_free()
{
    bucket_grid_release(g_objgrid);
}

int objgrid_cell(float c)
{
    float k = ((c / g_terrain->world_size) - 0.125f) * 4.0f / 3.0f * 8.0f;
    if (!(k >= 0.0f))
        return 0;  // below the grid, and NaN
    if (k >= 7.0f)
        return 7;
    return (int)k;
}

void objgrid_insert_bound(int index, float x, float z, float radius)
{
    if (!(radius >= 0.0f))
        return;
    int x0 = objgrid_cell(x - radius), x1 = objgrid_cell(x + radius);
    int z0 = objgrid_cell(z - radius), z1 = objgrid_cell(z + radius);
    int32_t value = index;
    for (int row = z0; row <= z1; row++)
        for (int col = x0; col <= x1; col++)
            array_append(&g_objgrid[row][col], &value);
}

void objgrid_clear()
{
    bucket_grid_clear(g_objgrid);
}
