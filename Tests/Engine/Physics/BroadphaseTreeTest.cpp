// The broadphase tree's rebuild against the library's own: the same tree, node for node and bit for bit, made
// with the same allocations and frees in the same order.
#include "Engine/Physics/BroadphaseTree.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// Every allocation and free the library's aligned allocator sees while a test runs, by what it was: a node
// of the tree before the rebuild (by its place in a walk), the how-manieth allocation of the rebuild, or null.
struct FHeapLog
{
    static inline FHeapLog* Current = nullptr;
    std::map<void*, std::string> Known;
    std::vector<std::string> Events;
    int32_t Made = 0;

    static void* Allocate(size_t Size, int Alignment)
    {
        void* P = std::aligned_alloc(size_t(Alignment), (Size + size_t(Alignment) - 1) / size_t(Alignment) * size_t(Alignment));
        if (Current)
        {
            Current->Known[P] = "made " + std::to_string(Current->Made++);
            Current->Events.push_back("alloc " + std::to_string(Size));
        }
        return P;
    }
    static void Free(void* P)
    {
        if (Current) Current->Events.push_back("free " + (P ? (Current->Known.count(P) ? Current->Known[P] : std::string("unknown")) : std::string("null")));
        std::free(P);
    }
};

void NameNodes(const btDbvtNode* N, FHeapLog& Log)
{
    Log.Known[const_cast<btDbvtNode*>(N)] = "old " + std::to_string(Log.Known.size());
    if (N->isinternal())
    {
        NameNodes(N->childs[0], Log);
        NameNodes(N->childs[1], Log);
    }
}

// The first difference between two trees, or empty: shape, leaves' data, bounds bit for bit (all four
// floats of each corner), parent links.
std::string Difference(const btDbvtNode* A, const btDbvtNode* B, const std::string& Path)
{
    if (A->isleaf() != B->isleaf()) return Path + ": leaf against inner node";
    if (std::memcmp(A->volume.Mins().m_floats, B->volume.Mins().m_floats, sizeof(btVector3)) != 0 ||
        std::memcmp(A->volume.Maxs().m_floats, B->volume.Maxs().m_floats, sizeof(btVector3)) != 0)
        return Path + ": other bounds";
    if (A->isleaf()) return A->data == B->data ? std::string() : Path + ": other leaf";
    for (int i = 0; i < 2; ++i)
    {
        if (A->childs[i]->parent != A || B->childs[i]->parent != B) return Path + ": child's parent link";
        const std::string D = Difference(A->childs[i], B->childs[i], Path + char('0' + i));
        if (!D.empty()) return D;
    }
    return std::string();
}

enum class ELayout
{
    Scattered,   // boxes of every size anywhere
    Grid,        // equal boxes on a grid: ties in every cost and centres on every split
    Stacked,     // equal boxes at one place: no axis splits them
};

btDbvtVolume BoxAt(ELayout Layout, int i, std::mt19937& Rng)
{
    const auto Uniform = [&](float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(Rng); };
    switch (Layout)
    {
    case ELayout::Scattered:
    {
        const btVector3 C(Uniform(-500, 500), Uniform(-500, 500), Uniform(0, 40));
        const btVector3 E(Uniform(0.1f, 20), Uniform(0.1f, 20), Uniform(0.1f, 8));
        return btDbvtVolume::FromCE(C, E);
    }
    case ELayout::Grid: return btDbvtVolume::FromCE(btVector3(float(i % 25) * 4, float(i / 25 % 25) * 4, float(i / 625) * 4), btVector3(1, 1, 1));
    case ELayout::Stacked: return btDbvtVolume::FromCE(btVector3(3, 2, 1), btVector3(1, 2, 3));
    }
    return btDbvtVolume();
}

// Builds the tree by insertion, as the broadphase does, then takes out every seventh leaf so that the tree
// keeps a free node and has holes.
void Grow(btDbvt& Tree, ELayout Layout, int Count, unsigned Seed)
{
    std::mt19937 Rng(Seed);
    std::vector<btDbvtNode*> Leaves;
    for (int i = 0; i < Count; ++i) Leaves.push_back(Tree.insert(BoxAt(Layout, i, Rng), reinterpret_cast<void*>(intptr_t(i + 1))));
    for (int i = 3; i < Count; i += 7) Tree.remove(Leaves[size_t(i)]);
}
}  // namespace

// Trees of many sizes and layouts, rebuilt by the library and by ours, once and then again after more leaves
// join: the two must match node for node, and the heap must have seen the same calls in the same order.
TEST(BroadphaseTreeTest, RebuildMatchesTheLibrarysNodeForNodeAndAllocationForAllocation)
{
    // Installed before the trees are made and taken out after they are gone: each block goes back to its own
    // allocator, whatever assertion ends the test.
    struct FInstall
    {
        FInstall() { btAlignedAllocSetCustomAligned(&FHeapLog::Allocate, &FHeapLog::Free); }
        ~FInstall() { btAlignedAllocSetCustomAligned(nullptr, nullptr); }
    } Install;
    struct FCase
    {
        ELayout Layout;
        int Leaves;
    };
    const FCase Cases[] = {{ELayout::Scattered, 1},   {ELayout::Scattered, 2},   {ELayout::Scattered, 3},   {ELayout::Scattered, 140},
                           {ELayout::Scattered, 600}, {ELayout::Grid, 150},      {ELayout::Grid, 1300},     {ELayout::Stacked, 2},
                           {ELayout::Stacked, 129},   {ELayout::Stacked, 400}};
    for (const FCase& C : Cases)
    {
        const std::string Name = std::to_string(int(C.Layout)) + "/" + std::to_string(C.Leaves);
        btDbvt Library, Ours;
        Grow(Library, C.Layout, C.Leaves, 7u);
        Grow(Ours, C.Layout, C.Leaves, 7u);
        ASSERT_EQ(Difference(Library.m_root, Ours.m_root, "r"), "") << Name << ": the grown trees differ";
        for (int Round = 0; Round < 2; ++Round)
        {
            FHeapLog Logs[2];
            for (int Side = 0; Side < 2; ++Side)
            {
                btDbvt& Tree = Side == 0 ? Library : Ours;
                NameNodes(Tree.m_root, Logs[Side]);
                if (Tree.m_free) Logs[Side].Known[Tree.m_free] = "kept free node";
                FHeapLog::Current = &Logs[Side];
                if (Side == 0)
                    Tree.optimizeTopDown();
                else
                    PhysicsSeam::RebuildTopDown(Tree);
                FHeapLog::Current = nullptr;
            }
            EXPECT_EQ(Difference(Library.m_root, Ours.m_root, "r"), "") << Name << " round " << Round;
            EXPECT_EQ(Logs[0].Events, Logs[1].Events) << Name << " round " << Round;
            EXPECT_EQ(Library.m_root->parent, nullptr);
            EXPECT_EQ(Ours.m_root->parent, nullptr);
            // More leaves join the rebuilt trees before the next round.
            std::mt19937 Rng(11u);
            for (int i = 0; i < C.Leaves / 3 + 1; ++i)
            {
                const btDbvtVolume Box = BoxAt(C.Layout, i * 5 + 2, Rng);
                Library.insert(Box, reinterpret_cast<void*>(intptr_t(10000 + i)));
                Ours.insert(Box, reinterpret_cast<void*>(intptr_t(10000 + i)));
            }
        }
    }
}
