// The terrain's level-of-detail quadtree: per-node errors computed in time
// slices after the heights change. Level k (0 = root .. n) has 2^k x 2^k
// nodes; node (x, z) of level k has index (4^k - 1)/3 + z*2^k + x. Main thread
// only.
#pragma once

struct Terrain;

// Budget that finishes a pass in one call.
constexpr int QUADTREE_BUDGET_ALL = 2147483647;

// Continues the node-error pass of `t` (or starts one when the heights
// generation wanted is newer than the one computed) with `budget` work units.
// 1 when the errors are current; 0 when the budget ran out (the position is
// kept and the next call resumes there). A pass that is running when the
// generation changes is finished first; the new pass follows.
int quadtree_compute_errors(Terrain *t, int budget);

// Index offset of the first node of level k: (4^k - 1)/3.
inline int quadtree_level_offset(int level) { return (int)(((1LL << (2 * level)) - 1) / 3); }
