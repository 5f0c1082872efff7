// The broadphase trees' rebuild. Bullet stays out of this header: only Engine/Physics sources and the tree's
// own test include Bullet.
#pragma once

struct btDbvt;

namespace PhysicsSeam
{
// Rebuilds Tree top-down, exactly as the library's own top-down rebuild (threshold 128) does: the same nodes,
// bounds and links, and the same sequence of node allocations and frees, so the heap hands out the same
// addresses (the library's incremental passes order nodes by address). The library pairs the last 128 or
// fewer leaves of each branch by testing every pair again after each merge; this keeps each pair's cost and
// each leaf's cheapest partner, and looks again only where a merge changed them.
void RebuildTopDown(btDbvt& Tree);
}  // namespace PhysicsSeam
