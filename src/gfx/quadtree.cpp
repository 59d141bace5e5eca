// Node errors of the terrain quadtree, computed in time slices.
#include "gfx/quadtree.h"

#include "gfx/ground_internal.h"

#include <cmath>
#include <cstring>

// One triangle of a node square: the samples of row r (z = z0 + r) run from
// x0 + first(r) to x0 + last(r); the plane is c0 + cx*(x - x0) + cz*(z - z0).
struct ErrorTriangle {
    // The three numbers r, x and z are offsets in samples from (x0, z0); S in the kinds below is
    // size.
    int x0, z0, size;
    int kind;           // 0: x <= S-r, 1: x >= S-r, 2: x >= r, 3: x <= r
    float c0, cx, cz;
};

// The diagonal sample belongs to both triangles of a pair. With size 4, row 1 runs 0..3 for kind 0
// and 3..4 for kind 1.
static inline int row_first(const ErrorTriangle &tri, int r)
{
    switch (tri.kind) {
    case 1: return tri.size - r;
    case 2: return r;
    default: return 0;
    }
}

static inline int row_last(const ErrorTriangle &tri, int r)
{
    switch (tri.kind) {
    case 0: return tri.size - r;
    case 3: return r;
    default: return tri.size;
    }
}

// The node's two triangles, split by the diagonal the mesh uses for it.
static void node_triangles(const Terrain *t, int level, int x, int z, ErrorTriangle out[2])
{
    int s = (t->samples - 1) >> level;
    int x0 = x * s, z0 = z * s;
    const float *h = t->heights;
    size_t u = (size_t)t->samples;
    float ha = h[(size_t)z0 * u + (size_t)x0];
    float hb = h[(size_t)z0 * u + (size_t)(x0 + s)];
    float hc = h[(size_t)(z0 + s) * u + (size_t)x0];
    float hd = h[(size_t)(z0 + s) * u + (size_t)(x0 + s)];
    float fs = (float)s;
    for (int i = 0; i < 2; i++) {
        out[i].x0 = x0;
        out[i].z0 = z0;
        out[i].size = s;
    }
    // Neighbours along x or z differ in parity, so their diagonals alternate.
    if (((x ^ z) & 1) == 0) {
        // Diagonal from (x0+S, z0) to (x0, z0+S).
        out[0].kind = 0;
        out[0].c0 = ha;
        out[0].cx = (hb - ha) / fs;
        out[0].cz = (hc - ha) / fs;
        out[1].kind = 1;
        // This triangle touches b, c and d but not a, so c0 is the plane extended to (x0, z0). At
        // offset (S, 0) the sum gives hb + hc - hd + hd - hc = hb.
        out[1].c0 = hb + hc - hd;
        out[1].cx = (hd - hc) / fs;
        out[1].cz = (hd - hb) / fs;
    } else {
        // Diagonal from (x0, z0) to (x0+S, z0+S).
        out[0].kind = 2;
        out[0].c0 = ha;
        out[0].cx = (hb - ha) / fs;
        out[0].cz = (hd - hb) / fs;
        out[1].kind = 3;
        out[1].c0 = ha;
        out[1].cx = (hd - hc) / fs;
        out[1].cz = (hc - ha) / fs;
    }
}

static float row_error(const Terrain *t, const ErrorTriangle &tri, int r, float max)
{
    const float *row = t->heights + (size_t)(tri.z0 + r) * (size_t)t->samples + tri.x0;
    float base = tri.c0 + tri.cz * (float)r;
    int last = row_last(tri, r);
    for (int i = row_first(tri, r); i <= last; i++) {
        float d = std::fabs(row[i] - (base + tri.cx * (float)i));
        max = d > max ? d : max;
    }
    return max;
}

// Scans one triangle from row *row on. False when the budget ran out; *row
// and *max then hold where to resume.
static bool scan_triangle(const Terrain *t, const ErrorTriangle &tri, int *row, float *max,
                          int32_t *budget)
{
    int r = *row;
    float m = *max;
    // Setup costs 10 units once per triangle. A resumed triangle starts at row 1 or later and
    // isn't charged again.
    if (r == 0)
        *budget -= 10;
    for (; r <= tri.size; r++) {
        m = row_error(t, tri, r, m);
        if (r < tri.size) {
            // The row to come is paid for before it is scanned, and the budget is tested only
            // after a row is done, so a call makes progress even with a budget of 0. A kind 0
            // triangle of size 4 costs 10 + 3 + 2 + 1 + 0 = 16.
            int next = row_last(tri, r + 1) - row_first(tri, r + 1) + 1;
            *budget -= next - 1;
            if (*budget < 0) {
                *row = r + 1;
                *max = m;
                return false;
            }
        }
    }
    *row = 0;
    *max = m;
    return true;
}

static float next_error(const Terrain *t, int level, int x, int z)
{
    int side = 1 << level;
    // Nodes outside the field count as 0 and so don't raise the maxima in store_node_error.
    if (x < 0 || z < 0 || x >= side || z >= side)
        return 0.0f;
    return t->node_errors_next[quadtree_level_offset(level) + z * side + x];
}

static void store_node_error(Terrain *t, int level, int x, int z, float e)
{
    int n = t->levels;
    float tau = t->detail_threshold;
    if (!(tau > 0.0f) || !std::isfinite(tau))
        tau = 0.125f;
    // The stored value is a squared radius, so that refinement can compare it with a squared
    // distance and needs no root. With e = 1, tau = 0.125 and a node edge of 128, own is 8 + 90.5
    // = 98.5.
    float half_diagonal = t->world_size * std::ldexp(1.0f, -level) * 0.70710677f;
    float own = e / tau + half_diagonal;
    float stored = own * own;
    if (level < n) {
        // The eight nodes of the next finer level that share an edge with the block of four
        // children.
        static const int offsets[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1},
                                          {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
        int cx = 2 * x, cz = 2 * z;
        float m = 0.0f;
        for (const auto &o : offsets) {
            float v = next_error(t, level + 1, cx + o[0], cz + o[1]);
            m = v > m ? v : m;
        }
        // The centre of such a neighbour lies (0.5, 1.5) child edges from this node's centre, a
        // distance of sqrt(10)/2 edges. Adding that to the neighbour's radius makes this node's
        // circle enclose the neighbour's, so it is split whenever the neighbour is. The factor
        // slightly above 0.5 leaves room for rounding.
        float inherited = std::ldexp(1.0f, -(level + 1)) * t->world_size * 3.1622777f * 0.5004883f +
                          std::sqrt(m);
        inherited *= inherited;
        stored = inherited > stored ? inherited : stored;
        for (int c = 0; c < 4; c++) {
            float v = next_error(t, level + 1, cx + (c & 1), cz + (c >> 1));
            stored = v > stored ? v : stored;
        }
    }
    t->node_errors_next[quadtree_level_offset(level) + z * (1 << level) + x] = stored;
}

// Puts the pass cursor at the first node of the coarsest level.
static void restart_pass(const Terrain *t, TerrainErrorPass *p)
{
    p->level = t->levels;
    p->node_x = 0;
    p->node_z = 0;
    p->half_done = 0;
    p->row = 0;
    p->running_max = 0.0f;
}

int quadtree_compute_errors(Terrain *t, int budget)
{
    TerrainErrorPass *p = &t->error_pass;
    if (!t->heights || !t->node_errors || !t->node_errors_next)
        return 1;
    if (!p->in_work) {
        if (p->generation == p->generation_wanted)
            return 1;
        p->generation = p->generation_wanted;
        p->in_work = 1;
        restart_pass(t, p);
    }
    p->budget = budget;
    // The loops start from the saved cursor, not from zero. Levels run from finest to root because
    // store_node_error reads the finished values of level + 1.
    for (; p->level >= 0; p->level--) {
        int side = 1 << p->level;
        for (; p->node_z < side; p->node_z++) {
            for (; p->node_x < side; p->node_x++) {
                ErrorTriangle tri[2];
                node_triangles(t, p->level, p->node_x, p->node_z, tri);
                for (; p->half_done < 2; p->half_done++) {
                    if (!scan_triangle(t, tri[p->half_done], &p->row, &p->running_max, &p->budget))
                        return 0;
                }
                store_node_error(t, p->level, p->node_x, p->node_z, p->running_max);
                // running_max spans both triangles of a node, so it is cleared here and not
                // between them.
                p->half_done = 0;
                p->running_max = 0.0f;
            }
            // Resetting after the loop, not before it, lets a resumed call continue in the middle
            // of a row.
            p->node_x = 0;
        }
        p->node_z = 0;
    }
    // Refinement reads node_errors, so it sees the previous complete pass until this swap.
    float *swap = t->node_errors;
    t->node_errors = t->node_errors_next;
    t->node_errors_next = swap;
    p->in_work = 0;
    restart_pass(t, p);
    return 1;
}
