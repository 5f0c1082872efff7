// Queries in fields of rotated boxes: nearest-first walks and quick rejections must not lose or invent hits.
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

class QueryCullingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    UBoxComponent* Block(const FVector& At, const FVector& Extent, const FRotator& Rot = FRotator())
    {
        AActor* A = World->SpawnActor<AActor>(At, Rot);
        UBoxComponent* Box = NewObject<UBoxComponent>(A, nullptr, FName("Box"));
        Box->SetBoxExtent(Extent);
        Box->SetMobility(EComponentMobility::Static);
        Box->SetCollisionProfileName(FName("BlockAll"));
        Box->SetWorldTransform(FTransform(Rot, At));
        A->SetRootComponent(Box);
        Box->RegisterComponent();
        return Box;
    }
    UWorld* World = nullptr;
};

// Enough boxes in a row that the broadphase trees are rebuilt; from anywhere along the row, in either direction,
// a trace must stop at the neighbouring box, not at one found earlier in the walk.
TEST_F(QueryCullingTest, TracesAlongARowOfBoxesStopAtTheNeighbour)
{
    for (int32 i = 0; i < 200; ++i) Block(FVector(i * 100.0, (i % 3) * 10.0, 0), FVector(20, 40, 40), FRotator(0, (i % 5) * 4.0, 0));
    struct FCase
    {
        double StartX, EndX, ExpectX;   // the hit is on the face of the box centred next to StartX
    };
    const FCase Cases[] = {{50, 19950, 100}, {19950, 50, 19900}, {10050, 0, 10000}, {10050, 30000, 10100}, {-500, 5050, 0}};
    for (const FCase& C : Cases)
    {
        FHitResult Hit;
        ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(C.StartX, 10, 0), FVector(C.EndX, 10, 0), ECC_Visibility));
        // The boxes are turned by up to 16 degrees: the face lies within 35 cm of the centre.
        EXPECT_NEAR(Hit.GetComponent()->GetComponentLocation().X, C.ExpectX, 1e-3) << C.StartX << " to " << C.EndX;
        TArray<FHitResult> Multi;
        ASSERT_TRUE(World->LineTraceMultiByChannel(Multi, FVector(C.StartX, 10, 0), FVector(C.EndX, 10, 0), ECC_Visibility));
        ASSERT_EQ(Multi.Num(), 1);
        EXPECT_EQ(Multi[0].GetComponent(), Hit.GetComponent());
        FHitResult Swept;
        ASSERT_TRUE(World->SweepSingleByChannel(Swept, FVector(C.StartX, 10, 0), FVector(C.EndX, 10, 0), FQuat::Identity, ECC_WorldDynamic,
                                                FCollisionShape::MakeSphere(5)));
        EXPECT_EQ(Swept.GetComponent(), Hit.GetComponent());
    }
}

// A sphere slides past a box turned 30 degrees, parallel to one of its faces, so the sweep runs slanted to the
// world axes and to the box's bounds.
TEST_F(QueryCullingTest, SlantedSweepsPastARotatedBoxHitOnlyWhenTheyReachIt)
{
    const FRotator Yaw(0, 30, 0);
    Block(FVector::ZeroVector, FVector(100, 40, 50), Yaw);
    const FVector Along = Yaw.RotateVector(FVector(1, 0, 0));
    const FVector Side = Yaw.RotateVector(FVector(0, 1, 0));
    const float Radius = 20.f;
    struct FCase
    {
        double Clearance;  // cm between the sphere and the box face it passes
        bool bHit;
    };
    const FCase Cases[] = {{3.0, false}, {0.5, false}, {-0.5, true}, {-5.0, true}};
    for (const FCase& C : Cases)
    {
        const FVector Offset = Side * (40.0 + Radius + C.Clearance);
        FHitResult Hit;
        const bool bHit = World->SweepSingleByChannel(Hit, Offset - Along * 400, Offset + Along * 400, FQuat::Identity, ECC_WorldDynamic,
                                                      FCollisionShape::MakeSphere(Radius));
        EXPECT_EQ(bHit, C.bHit) << "clearance " << C.Clearance;
        // The sphere reaches the box's end face region, about 400 - 100 - radius along a 800 cm sweep.
        if (bHit && C.Clearance > -1.0)
        {
            EXPECT_GT(Hit.Time, 0.2f);
        }
    }
}

// Box overlaps are decided without contact points; they must agree with the penetration found at the start of a
// zero-length sweep, and touching is not overlapping.
TEST_F(QueryCullingTest, BoxOverlapsCountOnlyRealPenetration)
{
    Block(FVector::ZeroVector, FVector(50, 50, 50), FRotator(0, 20, 0));
    const FRotator Turn(0, 20, 0);
    struct FCase
    {
        FVector LocalCenter;  // in the static box's frame
        FRotator LocalRot;
        bool bOverlap;
    };
    const double Corner = 30.0 * FMath::Sqrt(2.0);  // half diagonal of the 30 cm query box turned 45 degrees
    const FCase Cases[] = {
        {FVector(80, 0, 0), FRotator(), false},                  // faces touch
        {FVector(79, 0, 0), FRotator(), true},                   // 1 cm in
        {FVector(50 + Corner + 0.3, 0, 0), FRotator(0, 45, 0), false},  // corner short of the face
        {FVector(50 + Corner - 1.0, 0, 0), FRotator(0, 45, 0), true},   // corner 1 cm in
        {FVector(80.5, 80.5, 0), FRotator(), false},             // diagonal neighbour, apart
        {FVector(79, 79, 79), FRotator(), true},                 // corners interlocked
    };
    for (const FCase& C : Cases)
    {
        const FVector At = Turn.RotateVector(C.LocalCenter);
        const FQuat Rot = (Turn + C.LocalRot).Quaternion();
        const FCollisionShape Shape = FCollisionShape::MakeBox(FVector(30, 30, 30));
        TArray<FOverlapResult> Overlaps;
        EXPECT_EQ(World->OverlapMultiByChannel(Overlaps, At, Rot, ECC_WorldDynamic, Shape), C.bOverlap) << C.LocalCenter.X << " " << C.LocalCenter.Y;
        EXPECT_EQ(World->OverlapBlockingTestByChannel(At, Rot, ECC_WorldDynamic, Shape), C.bOverlap);
        FHitResult Hit;
        EXPECT_EQ(World->SweepSingleByChannel(Hit, At, At, Rot, ECC_WorldDynamic, Shape), C.bOverlap);
    }
}
