// The terrain's level-of-detail mesh: a restricted quadtree of triangle fans
// over the height grid, per-node errors computed in time slices after the
// heights change, and the per-frame refinement and drawing. Level k (0 = root
// .. n) has 2^k x 2^k nodes; node (x, z) of level k has index (4^k - 1)/3 +
// z*2^k + x. Main thread only.
#pragma once

#include <cstdint>

struct Terrain;

// Budget that finishes a pass in one call.
constexpr int QUADTREE_BUDGET_ALL = 2147483647;
// Texture level of the far field (levels 0..5 are clip levels).
constexpr int QUADTREE_FAR_FIELD_LEVEL = 6;

// Continues the node-error pass of `t` (or starts one when the heights
// generation wanted is newer than the one computed) with `budget` work units.
// 1 when the errors are current; 0 when the budget ran out (the position is
// kept and the next call resumes there). A pass that is running when the
// generation changes is finished first; the new pass follows. A detail
// threshold that is not finite and positive counts as 0.125.
int quadtree_compute_errors(Terrain *t, int budget);

// Index offset of the first node of level k: (4^k - 1)/3.
inline int quadtree_level_offset(int level) { return (int)(((1LL << (2 * level)) - 1) / 3); }

// Draws the whole terrain for this frame from the record's camera position
// and view direction: refinement, culling, fans with the node textures. Sets
// the ground polygon count and advances the frame counter (wrapping to 1).
void quadtree_draw_terrain(Terrain *t);

// Flags the nodes below (level, x, z) that are split this frame.
void quadtree_refine_node(Terrain *t, int level, int x, int z);
// Culls and draws one node and the split nodes below it.
void quadtree_draw_node(Terrain *t, int level, int x, int z);
// Binds the ground texture of `texture_level` (0..5 clip, 6 far field)
// covering the node, only when it differs from the last bound this frame.
void quadtree_bind_node_texture(Terrain *t, int level, int x, int z, int texture_level);
// Emits one fan of the node from direction `start` over `count` directions
// (through the sink below: vertex arrays, or immediate mode with
// g_opt_no_vertex_arrays).
void quadtree_emit_fan_arrays(Terrain *t, int level, int x, int z, int start, int count, int texture_level);
void quadtree_emit_fan_immediate(Terrain *t, int level, int x, int z, int start, int count,
                                 int texture_level);

// 1 when node (level, x, z) is flagged split this frame.
int quadtree_node_split(const Terrain *t, int level, int x, int z);

// Where the mesh goes. OpenGL by default; tests and tools install their own.
// `fan` gets `count` vertices (the centre first): positions x, y, z in feet
// and texture coordinates s, t. `bind` is called only when the texture or its
// level changes.
struct QuadtreeSink {
    void (*bind)(void *context, int texture, int texture_level);
    void (*fan)(void *context, const float *positions, const float *texcoords, int count);
    void *context;
};
// Installs `sink` (copied); NULL restores OpenGL.
void quadtree_set_sink(const QuadtreeSink *sink);
