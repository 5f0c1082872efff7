// The front loader's grain: what it scoops and when, pour and spill rates, delivery into the receiver under
// the lip, spill patches and their limit, and the heap in the bucket with its kernels.
#include "Talmorune/Machines/GrainPile.h"
#include "Talmorune/Machines/GrainReceiver.h"
#include "Talmorune/Machines/Loader.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float T = 1.f / 60.f;

// A loader on a flat floor facing +X with its driver in and the engine running; the grain steps are then
// called directly with the state each case sets, so the frame's own step does not add to them.
class LoaderGrainTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(20000, FTransform(FVector(0, 200, 92)));
        Loader = World->SpawnActor<ATalmoLoader>(ATalmoLoader::StaticClass(), FTransform(FVector(0, 0, 210)));
        World->BeginPlay();
        Frames(2);
        ASSERT_TRUE(Loader->TryEnter(Player));
        Loader->ToggleIgnition();
        Frames(60);
        ASSERT_EQ(Loader->Ignition, ETalmoIgnition::Running);
    }
    void TearDown() override { Destroy(); }

    FVector Tip() const { return Loader->BucketPivot->GetComponentTransform().TransformPosition(FVector(185, 0, -100)); }
    // A pile whose footprint holds the bucket tip at 0.8 of its radius, its base DropCm below the floor.
    ATalmoGrainPile* PileAtTip(double DropCm = 0)
    {
        const FVector At = Tip() + FVector(400, 0, 0);
        ATalmoGrainPile* Pile = World->SpawnActor<ATalmoGrainPile>(FVector(At.X, At.Y, -DropCm));
        Pile->Radius = FVector2D(500, 500);
        return Pile;
    }
    // The bucket at Angle, posed, and a receiver whose floor lies FloorBelowLip cm under the lip.
    ATalmoGrainReceiver* ReceiverUnderLip(float Angle, double FloorBelowLip)
    {
        Loader->BucketAngle = Angle;
        Loader->PoseArticulation();
        const FVector L = Loader->GetBucketLipPoint();
        return World->SpawnActor<ATalmoGrainReceiver>(FVector(L.X, L.Y, L.Z - FloorBelowLip));
    }
    // Pushing the bucket forward by MoveCm in this frame with the throttle held.
    void Push(float MoveCm)
    {
        Loader->TickMoveDistance = MoveCm;
        Loader->ThrottleInput = 1.f;
        Loader->UpdateGrainFlow(T);
    }

    ATalmoLoader* Loader = nullptr;
};
}  // namespace

TEST_F(LoaderGrainTest, ScoopTakesSixteenLitresPerCmUpToTheRateAndTheRoom)
{
    ATalmoGrainPile* Pile = PileAtTip();
    struct FCase
    {
        float MoveCm, LoadBefore, Taken;
        const char* Why;
    };
    const FCase Cases[] = {
        {1.f, 0.f, 16.f, "16 litres per cm pushed"},
        {100.f * T, 0.f, 1600.f * T, "100 cm/s fills at the 1600 litres per second cap"},
        {220.f * T, 0.f, 1600.f * T, "pushing faster does not scoop faster"},
        {1.f, 2990.f, 10.f, "only the bucket's room is taken"},
        {1.f, 3000.f, 0.f, "a full bucket takes nothing"},
    };
    for (const FCase& C : Cases)
    {
        Loader->LoadLitres = C.LoadBefore;
        const double Before = Pile->RemainingLitres;
        Push(C.MoveCm);
        EXPECT_NEAR(Loader->LoadLitres, C.LoadBefore + C.Taken, 1e-3) << C.Why;
        EXPECT_NEAR(Before - Pile->RemainingLitres, C.Taken, 1e-3) << C.Why;
    }
    // The whole bucket at the cap takes 1.875 s.
    Loader->LoadLitres = 0.f;
    int32 Frames = 0;
    while (Loader->LoadLitres < Loader->CapacityLitres && Frames < 1000)
    {
        Push(100.f * T);
        ++Frames;
    }
    EXPECT_EQ(Frames, 113) << "1.875 s at 60 frames a second, rounded up";
    EXPECT_EQ(Loader->LoadLitres, 3000.f);
}

TEST_F(LoaderGrainTest, PileRunsDryWithoutGoingNegative)
{
    ATalmoGrainPile* Pile = PileAtTip();
    Pile->RemainingLitres = 10.0;
    Push(1.f);
    EXPECT_FLOAT_EQ(Loader->LoadLitres, 10.f);
    EXPECT_EQ(Pile->RemainingLitres, 0.0);
    Push(1.f);
    EXPECT_FLOAT_EQ(Loader->LoadLitres, 10.f);
    EXPECT_EQ(Pile->RemainingLitres, 0.0);
}

TEST_F(LoaderGrainTest, ScoopNeedsAPushLowLevelBucketInsideTheHeap)
{
    struct FCase
    {
        float MoveCm, Throttle, Boom, Bucket;
        double PileDrop;  // cm the pile's base lies below the floor: negative raises it above the tip
        bool bRunning, bScoops;
        const char* Why;
    };
    const FCase Cases[] = {
        {1.f, 1.f, 0.f, 0.f, 0, true, true, "pushing in"},
        {0.f, 1.f, 0.f, 0.f, 0, true, false, "standing still"},
        {1.f, 0.05f, 0.f, 0.f, 0, true, false, "throttle released"},
        {1.f, 1.f, 16.f, 0.f, 0, true, false, "boom at 16 degrees"},
        {1.f, 1.f, 15.9f, 0.f, 0, true, true, "boom just below 16"},
        {1.f, 1.f, 0.f, -15.f, 0, true, false, "bucket dumped to -15"},
        {1.f, 1.f, 0.f, 35.f, 0, true, false, "bucket curled to 35"},
        {1.f, 1.f, 0.f, 34.f, 0, true, true, "bucket curled to 34"},
        {1.f, 1.f, 0.f, 0.f, 1000, true, false, "tip more than 125 cm above the heap"},
        {1.f, 1.f, 0.f, 0.f, -300, true, false, "tip more than 50 cm below the pile's base"},
        {1.f, 1.f, 0.f, 0.f, 0, false, false, "engine off"},
    };
    for (const FCase& C : Cases)
    {
        Loader->BoomAngle = C.Boom;
        Loader->BucketAngle = C.Bucket;
        Loader->PoseArticulation();
        ATalmoGrainPile* Pile = PileAtTip(C.PileDrop);
        Loader->Ignition = C.bRunning ? ETalmoIgnition::Running : ETalmoIgnition::Off;
        Loader->LoadLitres = 0.f;
        Loader->TickMoveDistance = C.MoveCm;
        Loader->ThrottleInput = C.Throttle;
        Loader->UpdateGrainFlow(T);
        EXPECT_EQ(Loader->LoadLitres > 0.f, C.bScoops) << C.Why;
        Pile->Destroy();
    }
}

TEST_F(LoaderGrainTest, PourRateFollowsTheBucketAngleAndHeaping)
{
    struct FCase
    {
        float Bucket, Load, Acceleration, LitresPerSecond;
        const char* Why;
    };
    const FCase Cases[] = {
        {-30.f, 1000.f, 0.f, 1000.f, "tipped to dump"},
        {-10.f, 2900.f, 0.f, 2.4f, "heaped, tilted to -10"},
        {-20.f, 2900.f, 0.f, 8.f, "heaped, tilted to -20: 14.4 capped to 8"},
        {-20.f, 2760.f, 0.f, 0.f, "filled to 92 percent: not heaped"},
        {0.f, 2900.f, -260.f, 0.96f, "heaped and level under hard braking"},
        {0.f, 2900.f, 100.f, 0.f, "heaped and level, gentle acceleration"},
        {10.f, 2900.f, 260.f, 0.f, "heaped and curled back"},
        {-10.f, 1000.f, 0.f, 0.f, "not heaped, tilted to -10"},
    };
    for (const FCase& C : Cases)
    {
        Loader->BucketAngle = C.Bucket;
        Loader->PoseArticulation();
        Loader->LoadLitres = C.Load;
        Loader->LoaderAcceleration = C.Acceleration;
        Loader->TickMoveDistance = 0.f;
        const float Spilled = Loader->SpilledLitres;
        Loader->UpdateGrainFlow(T);
        // Litres are floats: near 3000 they resolve to a quarter of a millilitre.
        EXPECT_NEAR(C.Load - Loader->LoadLitres, C.LitresPerSecond * T, 5e-4) << C.Why;
        EXPECT_NEAR(Loader->SpilledLitres - Spilled, C.LitresPerSecond * T, 5e-4) << C.Why << ": over bare floor all of it spills";
        EXPECT_EQ(Loader->GrainStream->IsVisible(), C.LitresPerSecond > 0.f) << C.Why;
    }
    // The last litres run out without going negative.
    Loader->BucketAngle = -30.f;
    Loader->LoadLitres = 5.f;
    Loader->UpdateGrainFlow(T);
    EXPECT_EQ(Loader->LoadLitres, 0.f);
}

TEST_F(LoaderGrainTest, DumpDeliversIntoTheReceiverUnderTheLip)
{
    ATalmoGrainReceiver* Bed = ReceiverUnderLip(-30.f, 100);
    Loader->LoadLitres = 3000.f;
    for (int32 i = 0; i < 60; ++i) Loader->UpdateGrainFlow(T);
    EXPECT_NEAR(Bed->StoredLitres, 1000.f, 0.05f) << "1000 litres per second";
    EXPECT_FLOAT_EQ(Loader->DeliveredLitres, Bed->StoredLitres);
    EXPECT_NEAR(Loader->LoadLitres, 2000.f, 0.05f);
    EXPECT_EQ(Loader->SpilledLitres, 0.f);
    EXPECT_TRUE(Loader->GetSpillPatches().IsEmpty());
    EXPECT_TRUE(Bed->Grain->IsVisible());

    // The stream lands on the layer's top.
    FTransform Last;
    ASSERT_TRUE(Loader->GrainStream->GetInstanceTransform(0, Last, true));
    const double LayerTop = Bed->GetActorLocation().Z + Bed->StoredLitres * 1000.0 / (4 * 112.0 * 740.0);
    const FVector L = Loader->GetBucketLipPoint();
    EXPECT_LE(Last.GetLocation().Z, L.Z + 1e-3);
    EXPECT_GE(Last.GetLocation().Z, LayerTop - 1e-3);

    // A full bed refuses the rest: it spills onto its layer as a patch.
    Bed->StoredLitres = Bed->CapacityLitres;
    const float Delivered = Loader->DeliveredLitres;
    Loader->UpdateGrainFlow(T);
    EXPECT_EQ(Loader->DeliveredLitres, Delivered);
    EXPECT_NEAR(Loader->SpilledLitres, 1000.f * T, 1e-3);
    ASSERT_EQ(Loader->GetSpillPatches().Num(), 1);
    EXPECT_NEAR(Loader->GetSpillPatches()[0]->GetComponentLocation().Z, Bed->GetActorLocation().Z + 12000.0 * 1000.0 / (4 * 112.0 * 740.0), 1e-2);
}

TEST_F(LoaderGrainTest, ReceiverTakesGrainOnlyFromALipAboveItsBed)
{
    struct FCase
    {
        double FloorBelowLip, OffsideCm;
        bool bDelivers;
        const char* Why;
    };
    const FCase Cases[] = {
        {11, 0, true, "11 cm above the floor"},
        {5, 0, false, "5 cm above the floor"},
        {1600, 0, false, "1600 cm above the floor"},
        {1599, 0, true, "just under 1600 cm"},
        {100, 113, false, "beside the bed's width"},
    };
    for (const FCase& C : Cases)
    {
        ATalmoGrainReceiver* Bed = ReceiverUnderLip(-30.f, C.FloorBelowLip);
        Bed->AddActorWorldOffset(FVector(C.OffsideCm, 0, 0));
        Loader->LoadLitres = 100.f;
        Loader->UpdateGrainFlow(T);
        EXPECT_EQ(Bed->StoredLitres > 0.f, C.bDelivers) << C.Why;
        Bed->Destroy();
        World->Tick(0.f);  // let the destroyed bed leave the world
    }
}

TEST_F(LoaderGrainTest, SpillOverBareGroundLandsUnderTheLip)
{
    Loader->BucketAngle = -30.f;
    Loader->PoseArticulation();
    const FVector L = Loader->GetBucketLipPoint();
    Loader->LoadLitres = 1000.f;
    Loader->UpdateGrainFlow(T);
    ASSERT_EQ(Loader->GetSpillPatches().Num(), 1);
    const FVector Patch = Loader->GetSpillPatches()[0]->GetComponentLocation();
    EXPECT_NEAR(Patch.X, L.X, 1e-3);
    EXPECT_NEAR(Patch.Y, L.Y, 1e-3);
    EXPECT_NEAR(Patch.Z, 0.0, 1e-2) << "on the floor's top";
    EXPECT_FALSE(Loader->GetSpillPatches()[0]->IsCollisionEnabled());
    EXPECT_EQ(Loader->DeliveredLitres, 0.f);
    EXPECT_NEAR(Loader->SpilledLitres, 1000.f * T, 1e-3);
}

TEST_F(LoaderGrainTest, SpillsJoinNearbyPatchesAndNeverExceedThirtyTwo)
{
    // The patch's size grows with the cube root of its litres.
    auto Width = [](float Litres) { return 0.02 * std::cbrt(Litres * 1989.4368); };

    Loader->AddSpillPatch(FVector(1000, 1000, 0), 100.f);
    Loader->AddSpillPatch(FVector(1060, 1050, 40), 25.f);  // 78 cm away in the plane: joins
    ASSERT_EQ(Loader->GetSpillPatches().Num(), 1);
    EXPECT_NEAR(Loader->GetSpillPatches()[0]->GetComponentScale().X, Width(125.f), 1e-6);
    EXPECT_NEAR(Loader->GetSpillPatches()[0]->GetComponentScale().Z, Width(125.f) * 0.16, 1e-6);
    EXPECT_TRUE(Loader->GetSpillPatches()[0]->GetComponentLocation().Equals(FVector(1000, 1000, 0))) << "a patch never moves";

    Loader->AddSpillPatch(FVector(1100, 1000, 0), 1.f);  // exactly 100 cm: a new patch
    ASSERT_EQ(Loader->GetSpillPatches().Num(), 2);

    for (int32 i = 2; i < 32; ++i) Loader->AddSpillPatch(FVector(1000 + 300 * i, 1000, 0), 1.f);
    ASSERT_EQ(Loader->GetSpillPatches().Num(), 32);
    // The 33rd, 150 cm from every patch, joins the nearest one.
    Loader->AddSpillPatch(FVector(1000 + 300 * 5, 1150, 0), 9.f);
    EXPECT_EQ(Loader->GetSpillPatches().Num(), 32);
    EXPECT_NEAR(Loader->GetSpillPatches()[5]->GetComponentScale().X, Width(10.f), 1e-6);
    EXPECT_NEAR(Loader->GetSpillPatches()[6]->GetComponentScale().X, Width(1.f), 1e-6);
}

TEST_F(LoaderGrainTest, BucketHeapGrowsWithTheLoadAndItsKernelsFollowAtTheirRate)
{
    const UInstancedStaticMeshComponent* Kernels = Loader->SurfaceKernels;
    ASSERT_EQ(Kernels->GetInstanceCount(), 1800);
    ASSERT_EQ(Loader->KernelOffsets.Num(), 1800);
    EXPECT_EQ(Loader->GrainStream->GetInstanceCount(), 48);
    double MeanSquare = 0;
    for (const FVector2D& O : Loader->KernelOffsets)
    {
        EXPECT_LE(O.Size(), 0.4925 + 1e-6);
        MeanSquare += O.SizeSquared() / 1800.0;
    }
    EXPECT_NEAR(MeanSquare, 0.4925 * 0.4925 / 2, 0.01) << "spread evenly over the disc";
    EXPECT_FALSE(Kernels->IsVisible());
    EXPECT_FALSE(Loader->BucketGrain->IsVisible());

    // Another loader lays the same kernels.
    ATalmoLoader* Other = World->SpawnActor<ATalmoLoader>(ATalmoLoader::StaticClass(), FTransform(FVector(3000, 3000, 210)));
    EXPECT_EQ(Other->KernelOffsets, Loader->KernelOffsets);

    // A trace of grain stays hidden; a full bucket is the whole heap.
    struct FCase
    {
        float Load;
        bool bVisible;
        FVector Scale;
    };
    const FCase Cases[] = {{0.1f, false, FVector(0)}, {3000.f, true, FVector(1.6, 3.3, 1.45)}, {6000.f, true, FVector(1.6, 3.3, 1.45)}};
    for (const FCase& C : Cases)
    {
        Loader->LoadLitres = C.Load;
        Loader->UpdateBucketGrainSurface(T);
        EXPECT_EQ(Loader->BucketGrain->IsVisible(), C.bVisible) << C.Load;
        EXPECT_EQ(Kernels->IsVisible(), C.bVisible) << C.Load;
        if (C.bVisible)
        {
            EXPECT_TRUE(Loader->BucketGrain->GetRelativeScale3D().Equals(C.Scale, 1e-5)) << C.Load;
        }
    }

    // A small change of load waits for the 0.04 s repositioning; the kernels then sit on the new heap.
    Loader->LoadLitres = 1500.f;
    for (int32 i = 0; i < 5; ++i) Loader->UpdateBucketGrainSurface(0.04f);  // settled, just repositioned
    FTransform Before, After;
    Kernels->GetInstanceTransform(0, Before);
    Loader->LoadLitres = 1503.f;  // a fill change of 0.1 percent
    Loader->UpdateBucketGrainSurface(0.01f);
    Kernels->GetInstanceTransform(0, After);
    EXPECT_TRUE(After.Equals(Before, 0.0)) << "not yet repositioned";
    Loader->UpdateBucketGrainSurface(0.03f);
    Kernels->GetInstanceTransform(0, After);
    EXPECT_FALSE(After.Equals(Before, 1e-6)) << "repositioned after 0.04 s";
    Loader->LoadLitres = 1600.f;  // 3.3 percent: at once
    Kernels->GetInstanceTransform(0, Before);
    Loader->UpdateBucketGrainSurface(0.001f);
    Kernels->GetInstanceTransform(0, After);
    EXPECT_FALSE(After.Equals(Before, 1e-6));
}

TEST_F(LoaderGrainTest, DrivingIntoThePileFillsTheBucketAndStopsAtTheRim)
{
    // Through the real tick: the loader drives toward a pile ahead, the pose test holds its root outside the
    // footprint while the bucket, 5 m ahead of it, cuts into the heap.
    ATalmoGrainPile* Pile = World->SpawnActor<ATalmoGrainPile>(FVector(1800, 0, 0));
    Pile->Radius = FVector2D(800, 800);
    Player->PutHandsOnWheel();
    Loader->ThrottleInput = 1.f;
    int32 Frame = 0;
    float Peak = 0.f;
    for (float Previous = 0.f; Frame < 60 * 8; ++Frame)
    {
        World->Tick(T);
        Loader->ThrottleInput = 1.f;
        Peak = FMath::Max(Peak, (Loader->LoadLitres - Previous) / T);
        Previous = Loader->LoadLitres;
    }
    EXPECT_GT(Loader->LoadLitres, 2999.f) << "full, but for what the abrupt stop at the rim shook out";
    EXPECT_NEAR(2000000.0 - Pile->RemainingLitres, Loader->LoadLitres + Loader->SpilledLitres, 0.01) << "no grain is lost or made";
    EXPECT_LE(Peak, 1600.f + 0.1f);
    EXPECT_GT(Pile->GetFootprintDistance(Loader->GetActorLocation()), 1.0) << "held at the rim";
    EXPECT_LT(Loader->GetActorLocation().X, 1800 - 800);
    EXPECT_NEAR(Loader->GetActorLocation().Y, 0.0, 1e-3) << "no slide along the rim";

    // Stopped at the rim, the throttle held: nothing more is scooped even after tipping some out.
    Loader->LoadLitres = 2000.f;
    for (int32 i = 0; i < 60; ++i) World->Tick(T);
    EXPECT_EQ(Loader->LoadLitres, 2000.f);
}
