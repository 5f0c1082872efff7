#include "Engine/Physics/BroadphaseTree.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cstdint>
#include <new>

namespace PhysicsSeam
{
namespace
{
// Branches of at most this many leaves are paired bottom-up, as by the library's default.
constexpr int BottomUpLeaves = 128;

// A node as the library makes one: the free node it keeps if there is one, else a new one.
btDbvtNode* MakeNode(btDbvt& Tree)
{
    btDbvtNode* Node;
    if (Tree.m_free)
    {
        Node = Tree.m_free;
        Tree.m_free = nullptr;
    }
    else
    {
        Node = new (btAlignedAlloc(sizeof(btDbvtNode), 16)) btDbvtNode();
    }
    Node->parent = nullptr;
    Node->data = nullptr;
    Node->childs[1] = nullptr;
    return Node;
}

// The library keeps the last node let go for the next one made, and frees the one it kept before.
void LetGo(btDbvt& Tree, btDbvtNode* Node)
{
    btAlignedFree(Tree.m_free);
    Tree.m_free = Node;
}

// The leaves left to right; each inner node is let go after both its subtrees.
void TakeLeaves(btDbvt& Tree, btDbvtNode* Node, btAlignedObjectArray<btDbvtNode*>& Leaves)
{
    if (Node->isinternal())
    {
        TakeLeaves(Tree, Node->childs[0], Leaves);
        TakeLeaves(Tree, Node->childs[1], Leaves);
        LetGo(Tree, Node);
    }
    else
    {
        Leaves.push_back(Node);
    }
}

// What joining two volumes costs: the joined box's volume plus its edge lengths, in the library's order.
btScalar JoinCost(const btDbvtVolume& A, const btDbvtVolume& B)
{
    btDbvtVolume Joined;
    Merge(A, B, Joined);
    const btVector3 Edges = Joined.Lengths();
    return Edges.x() * Edges.y() * Edges.z() + Edges.x() + Edges.y() + Edges.z();
}

// Pairs Leaves[0..Count) into one subtree, left in Leaves[0]. Each round joins the cheapest pair, the first
// in the order (i, j), i < j, on a tie, as a scan of every pair finds it; the joined node takes the first
// one's place and the last leaf takes the second's. Cost[i][j] (i < j) holds each pair's cost and Best[i] /
// Partner[i] the cheapest j > i for each i, so a round looks again only at what it moved.
void PairBottomUp(btDbvt& Tree, btDbvtNode** Leaves, int Count)
{
    btScalar Cost[BottomUpLeaves][BottomUpLeaves];
    btScalar Best[BottomUpLeaves];
    int Partner[BottomUpLeaves];
    const auto CostOf = [&](int a, int b) -> btScalar& { return a < b ? Cost[a][b] : Cost[b][a]; };
    // The row's first strict minimum below infinity, as the scan finds it; none (-1) when every cost is infinite.
    const auto FindBest = [&](int i) {
        Best[i] = SIMD_INFINITY;
        Partner[i] = -1;
        for (int j = i + 1; j < Count; ++j)
            if (Cost[i][j] < Best[i])
            {
                Best[i] = Cost[i][j];
                Partner[i] = j;
            }
    };
    // A changed cost at column j of row i, kept where it is the first strict minimum.
    const auto Offer = [&](int i, int j) {
        const btScalar C = Cost[i][j];
        if (C < Best[i] || (C == Best[i] && Partner[i] >= 0 && j < Partner[i]))
        {
            Best[i] = C;
            Partner[i] = j;
        }
    };

    for (int i = 0; i < Count; ++i)
        for (int j = i + 1; j < Count; ++j) Cost[i][j] = JoinCost(Leaves[i]->volume, Leaves[j]->volume);
    for (int i = 0; i < Count; ++i) FindBest(i);

    while (Count > 1)
    {
        int First = -1, Second = -1;
        btScalar Min = SIMD_INFINITY;
        for (int i = 0; i < Count; ++i)
            if (Partner[i] >= 0 && Best[i] < Min)
            {
                Min = Best[i];
                First = i;
                Second = Partner[i];
            }
        if (First < 0)  // every pair's cost overflowed: the first two join
        {
            First = 0;
            Second = 1;
        }

        btDbvtNode* Pair[2] = {Leaves[First], Leaves[Second]};
        btDbvtNode* Joined = MakeNode(Tree);
        Merge(Pair[0]->volume, Pair[1]->volume, Joined->volume);
        Joined->childs[0] = Pair[0];
        Joined->childs[1] = Pair[1];
        Pair[0]->parent = Joined;
        Pair[1]->parent = Joined;
        const int Last = Count - 1;
        Leaves[First] = Joined;
        Leaves[Second] = Leaves[Last];
        --Count;

        // The last leaf's costs move with it to the second's place; the joined node's are new.
        if (Second != Last)
            for (int k = 0; k < Count; ++k)
                if (k != Second) CostOf(k, Second) = CostOf(k, Last);
        for (int k = 0; k < Count; ++k)
            if (k != First) CostOf(k, First) = JoinCost(Leaves[k]->volume, Joined->volume);

        for (int i = 0; i < Count; ++i)
        {
            const int P = Partner[i];
            if (i == First || i == Second || P == First || P == Second || P == Last)
            {
                FindBest(i);
                continue;
            }
            if (First > i) Offer(i, First);
            if (Second > i && Second < Count) Offer(i, Second);
        }
    }
}

// Splits Leaves[0..Count) at the middle of their bounds, along the axis that halves them most evenly, into a
// new inner node's two subtrees; made before them, as the library makes it.
btDbvtNode* BuildTopDown(btDbvt& Tree, btDbvtNode** Leaves, int Count)
{
    static const btVector3 Axes[] = {btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1)};
    if (Count <= 1) return Leaves[0];
    if (Count <= BottomUpLeaves)
    {
        PairBottomUp(Tree, Leaves, Count);
        return Leaves[0];
    }
    btDbvtVolume Bounds = Leaves[0]->volume;
    for (int i = 1; i < Count; ++i) Merge(Bounds, Leaves[i]->volume, Bounds);
    const btVector3 Middle = Bounds.Center();
    int Sides[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    for (int i = 0; i < Count; ++i)
    {
        const btVector3 Offset = Leaves[i]->volume.Center() - Middle;
        for (int Axis = 0; Axis < 3; ++Axis) ++Sides[Axis][btDot(Offset, Axes[Axis]) > 0 ? 1 : 0];
    }
    int BestAxis = -1;
    int BestImbalance = Count;
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        if (Sides[Axis][0] == 0 || Sides[Axis][1] == 0) continue;
        const int Imbalance = static_cast<int>(btFabs(btScalar(Sides[Axis][0] - Sides[Axis][1])));
        if (Imbalance < BestImbalance)
        {
            BestAxis = Axis;
            BestImbalance = Imbalance;
        }
    }
    int Split = Count / 2 + 1;
    if (BestAxis >= 0)
    {
        // In place: leaves on the near side (at or below the middle) to the front, the first far one swapped
        // with the last near one, as the library partitions.
        const btVector3& Axis = Axes[BestAxis];
        const auto Near = [&](const btDbvtNode* N) { return btDot(Axis, N->volume.Center() - Middle) <= 0; };
        int Begin = 0, End = Count;
        for (;;)
        {
            while (Begin != End && Near(Leaves[Begin])) ++Begin;
            if (Begin == End) break;
            while (Begin != End && !Near(Leaves[End - 1])) --End;
            if (Begin == End) break;
            --End;
            btDbvtNode* Swap = Leaves[Begin];
            Leaves[Begin] = Leaves[End];
            Leaves[End] = Swap;
            ++Begin;
        }
        Split = Begin;
    }
    btDbvtNode* Node = MakeNode(Tree);
    Node->volume = Bounds;
    Node->childs[0] = BuildTopDown(Tree, Leaves, Split);
    Node->childs[1] = BuildTopDown(Tree, Leaves + Split, Count - Split);
    Node->childs[0]->parent = Node;
    Node->childs[1]->parent = Node;
    return Node;
}
}  // namespace

void RebuildTopDown(btDbvt& Tree)
{
    if (!Tree.m_root) return;
    // The leaves' list is allocated as the library allocates its own, so the heap sees the same sequence.
    btAlignedObjectArray<btDbvtNode*> Leaves;
    Leaves.reserve(Tree.m_leaves);
    TakeLeaves(Tree, Tree.m_root, Leaves);
    Tree.m_root = BuildTopDown(Tree, &Leaves[0], Leaves.size());
}
}  // namespace PhysicsSeam
