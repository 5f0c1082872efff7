// Collision queries in steady state allocate nothing: the scene's buffers and the callers' result arrays are
// reused.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Tests/Support/AllocationCounter.h"

#include <LinearMath/btAlignedAllocator.h>
#include <gtest/gtest.h>

#include <cstdlib>

class QueryAllocationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    UBoxComponent* Place(const FVector& At, const FVector& Extent, const char* Profile, bool bStatic, const FRotator& Rot = FRotator())
    {
        AActor* A = World->SpawnActor<AActor>(At, Rot);
        UBoxComponent* Box = NewObject<UBoxComponent>(A, nullptr, FName("Box"));
        Box->SetBoxExtent(Extent);
        if (bStatic) Box->SetMobility(EComponentMobility::Static);
        Box->SetCollisionProfileName(FName(Profile));
        Box->SetWorldTransform(FTransform(Rot, At));
        A->SetRootComponent(Box);
        Box->RegisterComponent();
        return Box;
    }

    // Allocations made by the second of two identical calls of Query (the first may grow the buffers).
    template <class FQuery>
    int64 SteadyAllocations(FQuery&& Query)
    {
        Query();
        const FAllocationCounter Counter;
        for (int32 i = 0; i < 3; ++i) Query();
        return Counter.Count();
    }
    UWorld* World = nullptr;
};

// Overlapping triggers in front of walls, so multi queries collect several hits to sort, keep and trim, and
// overlaps find several primitives of both kinds.
TEST_F(QueryAllocationTest, RepeatedQueriesAllocateNothing)
{
    for (int32 i = 0; i < 4; ++i) Place(FVector(100 + i * 30, 0, 0), FVector(20, 100, 100), "OverlapAllDynamic", false);
    Place(FVector(400, 0, 0), FVector(20, 100, 100), "BlockAll", true, FRotator(0, 10, 0));
    Place(FVector(500, 0, 0), FVector(20, 100, 100), "BlockAll", true);
    UBoxComponent* Mover = Place(FVector(-200, 0, 0), FVector(30, 30, 30), "BlockAllDynamic", false);
    UBoxComponent* Wall = Place(FVector(-200, 300, 0), FVector(50, 50, 50), "BlockAll", true);

    const FVector Start(0, 10, 0), End(1000, 10, 0);
    TArray<FHitResult> Hits;
    TArray<FOverlapResult> Overlaps;
    FHitResult Hit;
    struct FCase
    {
        const char* Name;
        TFunction<void()> Query;
    };
    const FCase Cases[] = {
        {"line multi", [&] { World->LineTraceMultiByChannel(Hits, Start, End, ECC_Visibility); }},
        {"line single", [&] { World->LineTraceSingleByChannel(Hit, Start, End, ECC_Visibility); }},
        {"sphere multi", [&] { World->SweepMultiByChannel(Hits, Start, End, FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeSphere(20)); }},
        {"box single", [&] { World->SweepSingleByChannel(Hit, Start, End, FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeBox(FVector(20))); }},
        {"box overlap", [&] { World->OverlapMultiByChannel(Overlaps, FVector(150, 0, 0), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeBox(FVector(60))); }},
        {"sphere overlap", [&] { World->OverlapMultiByChannel(Overlaps, FVector(150, 0, 0), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeSphere(60)); }},
        {"component trace", [&] { Wall->LineTraceComponent(Hit, FVector(-200, 0, 0), FVector(-200, 600, 0), FCollisionQueryParams()); }},
        {"swept move", [&] {
             Mover->SetWorldLocation(FVector(-200, 0, 0));
             Mover->SetWorldLocation(FVector(-200, 600, 0), true, &Hit);
         }},
    };
    for (const FCase& C : Cases) EXPECT_EQ(SteadyAllocations(C.Query), 0) << C.Name;

    // The queries did find what the test relies on: several hits in order, trimmed at the first block.
    ASSERT_TRUE(World->LineTraceMultiByChannel(Hits, Start, End, ECC_Visibility));
    ASSERT_EQ(Hits.Num(), 5);
    for (int32 i = 1; i < Hits.Num(); ++i) EXPECT_LT(Hits[i - 1].Time, Hits[i].Time);
    EXPECT_TRUE(Hits.Last().bBlockingHit);
    World->OverlapMultiByChannel(Overlaps, FVector(150, 0, 0), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeBox(FVector(60)));
    EXPECT_EQ(Overlaps.Num(), 4);  // every trigger, none of them blocking
}

// Hits at the same time come in the order their primitives were created, whatever order the walk found them in;
// overlaps, all at time 0, likewise.
TEST_F(QueryAllocationTest, EqualTimeHitsKeepCreationOrder)
{
    TArray<UBoxComponent*> Created;
    // Same centre and depth, so the trace meets all four near faces at bit-identical times.
    const double Side[] = {50, 30, 60, 40};
    for (double S : Side) Created.Add(Place(FVector(120, 0, 0), FVector(20, S, S), "OverlapAllDynamic", false));
    UBoxComponent* Nearer = Place(FVector(50, 0, 0), FVector(5, 50, 50), "OverlapAllDynamic", false);
    TArray<FHitResult> Hits;
    World->LineTraceMultiByChannel(Hits, FVector(0, 0, 0), FVector(1000, 0, 0), ECC_Visibility);
    ASSERT_EQ(Hits.Num(), 5);
    EXPECT_EQ(Hits[0].GetComponent(), Nearer);
    for (int32 i = 0; i < Created.Num(); ++i) EXPECT_EQ(Hits[i + 1].GetComponent(), Created[i]) << i;
    TArray<FOverlapResult> Overlaps;
    World->OverlapMultiByChannel(Overlaps, FVector(120, 0, 0), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeSphere(10));
    ASSERT_EQ(Overlaps.Num(), 4);
    for (int32 i = 0; i < Created.Num(); ++i) EXPECT_EQ(Overlaps[i].GetComponent(), Created[i]) << i;
}

// The trees are rebuilt where they drifted: a query after bodies were added rebuilds them, and the step that
// moves the bodies that stood still into the fixed tree rebuilds them again, so that the next frame's first
// query does no rebuild of its own. The library's aligned allocator sees each rebuild's blocks (its new nodes
// and its list of leaves).
TEST_F(QueryAllocationTest, TheStepLeavesTheTreesRebuiltForTheNextQuery)
{
    // Counted, and laid out as the library's default lays a block out (the address malloc gave stored just before
    // the aligned one), so that blocks made before the count and freed during it, or the other way, go back right.
    static int64 BlocksMade = 0;
    struct FCounting
    {
        static void* Allocate(size_t Size, int Alignment)
        {
            ++BlocksMade;
            char* Real = static_cast<char*>(std::malloc(Size + sizeof(void*) + size_t(Alignment) - 1));
            void* Aligned = btAlignPointer(Real + sizeof(void*), size_t(Alignment));
            static_cast<void**>(Aligned)[-1] = Real;
            return Aligned;
        }
        static void Free(void* P)
        {
            if (P) std::free(static_cast<void**>(P)[-1]);
        }
    };
    const auto BlocksMadeBy = [](const TFunction<void()>& Query) {
        BlocksMade = 0;
        btAlignedAllocSetCustomAligned(&FCounting::Allocate, &FCounting::Free);
        Query();
        btAlignedAllocSetCustomAligned(nullptr, nullptr);
        return BlocksMade;
    };

    for (int32 i = 0; i < 64; ++i) Place(FVector(i % 8 * 100, i / 8 * 100, 0), FVector(30, 30, 30), "BlockAll", true);
    FHitResult Hit;
    const auto Trace = [&] { World->LineTraceSingleByChannel(Hit, FVector(-50, 10, 0), FVector(900, 10, 0), ECC_Visibility); };
    EXPECT_GT(BlocksMadeBy(Trace), 0) << "the boxes were added one by one: the first query rebuilds the trees";
    EXPECT_EQ(BlocksMadeBy(Trace), 0);
    for (int32 i = 0; i < 4; ++i) World->Tick(1.f / 60.f);
    EXPECT_EQ(BlocksMadeBy(Trace), 0) << "the steps moved the standing boxes into the fixed tree and rebuilt it";
    ASSERT_TRUE(Hit.bBlockingHit);
    EXPECT_NEAR(Hit.ImpactPoint.X, -30, 1e-3);
}
