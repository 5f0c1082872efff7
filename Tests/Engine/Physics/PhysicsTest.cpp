// Collision queries, swept moves, rigid bodies, materials, handles, constraints and determinism in small worlds.
#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsConstraintComponent.h"
#include "Engine/Physics/PhysicsHandleComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

class APhysTestBox : public AActor
{
    TALMO_CLASS(APhysTestBox, AActor)
    APhysTestBox()
    {
        Box = CreateDefaultSubobject<UBoxComponent>(FName("Box"));
        Box->SetBoxExtent(FVector(50, 50, 50));
        SetRootComponent(Box);
    }
    UBoxComponent* Box = nullptr;
};
TALMO_REFLECT_EMPTY(APhysTestBox)
IMPLEMENT_CLASS(APhysTestBox)

class PhysicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // A box of the given half extent; static ones use the "BlockAll" profile.
    APhysTestBox* Box(const FVector& Center, const FVector& Extent, bool bStatic = true, const char* Profile = nullptr)
    {
        APhysTestBox* A = World->SpawnActor<APhysTestBox>(Center);
        A->Box->SetBoxExtent(Extent);
        if (bStatic) A->Box->SetMobility(EComponentMobility::Static);
        A->Box->SetCollisionProfileName(FName(Profile ? Profile : (bStatic ? "BlockAll" : "BlockAllDynamic")));
        return A;
    }
    APhysTestBox* Floor() { return Box(FVector(0, 0, -50), FVector(5000, 5000, 50)); }
    // Builds and runs Scene (which returns the scene's state digest after each frame) once in a world whose step
    // does all of its work and once in one that skips what stands still: the two must agree frame by frame.
    template <class FScene>
    void ExpectSkipsChangeNothing(FScene&& Scene)
    {
        const auto Digests = [&](bool bSkip) {
            UWorld::DestroyWorld(World);
            World = UWorld::CreateWorld();
            World->BeginPlay();
            World->GetPhysicsScene()->SetSkipAtRest(bSkip);
            return Scene();
        };
        const TArray<uint64> Full = Digests(false);
        const TArray<uint64> Skipping = Digests(true);
        ASSERT_EQ(Full.Num(), Skipping.Num());
        for (int32 i = 0; i < Full.Num(); ++i) ASSERT_EQ(Full[i], Skipping[i]) << "frame " << i;
    }
    void Run(float Seconds, float Dt = 1.f / 60.f)
    {
        for (float T = 0; T < Seconds - 1e-4f; T += Dt) World->Tick(Dt);
    }
    UWorld* World = nullptr;
};

TEST_F(PhysicsTest, LineTraceHitsWhatItsChannelBlocksAndMissesIgnored)
{
    APhysTestBox* Wall = Box(FVector(500, 0, 0), FVector(10, 200, 200));
    APhysTestBox* Pawnish = Box(FVector(300, 0, 0), FVector(10, 200, 200), false, "Pawn");
    FHitResult Hit;
    // Pawns ignore Visibility, so the trace passes through to the wall.
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), ECC_Visibility));
    EXPECT_EQ(Hit.GetActor(), Wall);
    EXPECT_NEAR(Hit.ImpactPoint.X, 490, 0.05);
    EXPECT_NEAR(Hit.Time, 0.49, 1e-3);
    EXPECT_NEAR(Hit.Distance, 490, 0.05);
    EXPECT_NEAR(Hit.ImpactNormal.X, -1, 1e-3);
    EXPECT_EQ(Hit.GetComponent()->Mobility, EComponentMobility::Static);
    // On the Pawn channel the pawn box blocks first.
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), ECC_Pawn));
    EXPECT_EQ(Hit.GetActor(), Pawnish);
    // Ignored actors are passed through.
    FCollisionQueryParams Params;
    Params.AddIgnoredActor(Pawnish);
    ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), ECC_Pawn, Params));
    EXPECT_EQ(Hit.GetActor(), Wall);
    // Nothing along the line: time 1 and no hit.
    EXPECT_FALSE(World->LineTraceSingleByChannel(Hit, FVector(0, 0, 0), FVector(-1000, 0, 0), ECC_Visibility));
    EXPECT_EQ(Hit.Time, 1.f);
    // By object type: only static objects.
    ASSERT_TRUE(World->LineTraceSingleByObjectType(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), FCollisionObjectQueryParams(ECC_WorldStatic)));
    EXPECT_EQ(Hit.GetActor(), Wall);
    // A run-time response change is seen by the next query.
    Wall->Box->SetCollisionResponseToChannel(ECC_Visibility, ECR_Ignore);
    EXPECT_FALSE(World->LineTraceSingleByChannel(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), ECC_Visibility));
}

TEST_F(PhysicsTest, LineTraceAlongTheSeamOfTwoFloorTilesHitsOne)
{
    // A narrow strip and a wide tile meeting at y -5600, far from the origin (the site's gate and yard): a trace
    // straight down the shared face lies on both boxes' boundaries and must land on one of them.
    Box(FVector(-4236.5, -5610, -20), FVector(18763.5, 10, 20));
    Box(FVector(4728.5, -5335, -20), FVector(9798.5, 265, 20));
    for (const double X : {7635.0, 7700.0, 7765.0})
    {
        FHitResult Hit;
        EXPECT_TRUE(World->LineTraceSingleByChannel(Hit, FVector(X, -5600, 80), FVector(X, -5600, -90), ECC_Visibility)) << X;
        EXPECT_NEAR(Hit.ImpactPoint.Z, 0.0, 0.01) << X;
    }
}

TEST_F(PhysicsTest, MultiTraceReportsOverlapsUpToTheFirstBlock)
{
    APhysTestBox* Trigger = Box(FVector(200, 0, 0), FVector(10, 100, 100), false, "OverlapAllDynamic");
    APhysTestBox* Wall = Box(FVector(500, 0, 0), FVector(10, 100, 100));
    Box(FVector(800, 0, 0), FVector(10, 100, 100));
    TArray<FHitResult> Hits;
    EXPECT_TRUE(World->LineTraceMultiByChannel(Hits, FVector(0, 0, 0), FVector(1000, 0, 0), ECC_Visibility));
    ASSERT_EQ(Hits.Num(), 2);
    EXPECT_EQ(Hits[0].GetActor(), Trigger);
    EXPECT_FALSE(Hits[0].bBlockingHit);
    EXPECT_EQ(Hits[1].GetActor(), Wall);
    EXPECT_TRUE(Hits[1].bBlockingHit);
}

TEST_F(PhysicsTest, MultiSweepByObjectTypeReportsEveryObjectOfThoseTypes)
{
    // Two physics bodies one behind the other and a static wall between them: an object-type sweep for
    // physics bodies reports both (nearest first) and never the wall.
    APhysTestBox* Near = Box(FVector(200, 0, 0), FVector(10, 50, 50), false, "PhysicsActor");
    Box(FVector(300, 0, 0), FVector(10, 200, 200));
    APhysTestBox* Far = Box(FVector(400, 0, 0), FVector(10, 50, 50), false, "PhysicsActor");
    TArray<FHitResult> Hits;
    ASSERT_TRUE(World->SweepMultiByObjectType(Hits, FVector(0, 0, 0), FVector(1000, 0, 0), FQuat::Identity,
                                              FCollisionObjectQueryParams(ECC_PhysicsBody), FCollisionShape::MakeSphere(2.5f)));
    ASSERT_EQ(Hits.Num(), 2);
    EXPECT_EQ(Hits[0].GetActor(), Near);
    EXPECT_EQ(Hits[1].GetActor(), Far);
    EXPECT_NEAR(Hits[0].Distance, 187.5, 0.05);
    // A line trace by object type does the same.
    ASSERT_TRUE(World->LineTraceMultiByObjectType(Hits, FVector(0, 0, 0), FVector(1000, 0, 0), FCollisionObjectQueryParams(ECC_PhysicsBody)));
    ASSERT_EQ(Hits.Num(), 2);
    EXPECT_EQ(Hits[1].GetActor(), Far);
    EXPECT_FALSE(World->SweepMultiByObjectType(Hits, FVector(0, 0, 0), FVector(-1000, 0, 0), FQuat::Identity,
                                               FCollisionObjectQueryParams(ECC_PhysicsBody), FCollisionShape::MakeSphere(2.5f)));
    EXPECT_TRUE(Hits.IsEmpty());
}

TEST_F(PhysicsTest, SweepStopsAtWallAndStartPenetrationReportsPushOut)
{
    Box(FVector(500, 0, 0), FVector(10, 200, 200));
    FHitResult Hit;
    const FCollisionShape Shape = FCollisionShape::MakeBox(FVector(50, 50, 50));
    ASSERT_TRUE(World->SweepSingleByChannel(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), FQuat::Identity, ECC_WorldDynamic, Shape));
    EXPECT_FALSE(Hit.bStartPenetrating);
    EXPECT_NEAR(Hit.Location.X, 440, 0.5);  // wall face at 490 minus the half extent
    EXPECT_NEAR(Hit.Normal.X, -1, 1e-2);
    EXPECT_NEAR(Hit.ImpactNormal.X, -1, 1e-3);

    // Sphere and capsule sweeps stop at their radius.
    ASSERT_TRUE(World->SweepSingleByChannel(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeSphere(30)));
    EXPECT_NEAR(Hit.Location.X, 460, 0.5);
    ASSERT_TRUE(World->SweepSingleByChannel(Hit, FVector(0, 0, 0), FVector(1000, 0, 0), FQuat::Identity, ECC_Pawn, FCollisionShape::MakeCapsule(34, 88)));
    EXPECT_NEAR(Hit.Location.X, 456, 0.5);

    // Starting 10 cm inside the wall: time 0, depth 10 and a normal that leads out.
    ASSERT_TRUE(World->SweepSingleByChannel(Hit, FVector(450, 0, 0), FVector(1000, 0, 0), FQuat::Identity, ECC_WorldDynamic, Shape));
    EXPECT_TRUE(Hit.bStartPenetrating);
    EXPECT_EQ(Hit.Time, 0.f);
    EXPECT_NEAR(Hit.PenetrationDepth, 10, 0.5);
    EXPECT_NEAR(Hit.Normal.X, -1, 1e-2);
    EXPECT_TRUE(World->OverlapBlockingTestByChannel(FVector(450, 0, 0), FQuat::Identity, ECC_WorldDynamic, Shape));
    // Just touching is not overlapping.
    EXPECT_FALSE(World->OverlapBlockingTestByChannel(FVector(439.9, 0, 0), FQuat::Identity, ECC_WorldDynamic, Shape));
}

TEST_F(PhysicsTest, OverlapMultiReportsEveryPrimitiveWithBlockingFlag)
{
    APhysTestBox* Trigger = Box(FVector(0, 0, 0), FVector(100, 100, 100), false, "OverlapAllDynamic");
    APhysTestBox* Solid = Box(FVector(150, 0, 0), FVector(100, 100, 100));
    TArray<FOverlapResult> Overlaps;
    EXPECT_TRUE(World->OverlapMultiByChannel(Overlaps, FVector(100, 0, 0), FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeSphere(20)));
    ASSERT_EQ(Overlaps.Num(), 2);
    for (const FOverlapResult& O : Overlaps) EXPECT_EQ(O.bBlockingHit, O.GetActor() == Solid) << O.GetActor()->GetName();
    EXPECT_TRUE(Overlaps.ContainsByPredicate([&](const FOverlapResult& O) { return O.GetActor() == Trigger; }));
}

TEST_F(PhysicsTest, SweptActorMoveStopsAtFirstBlockingHitAndHonoursIgnores)
{
    APhysTestBox* Wall = Box(FVector(500, 0, 0), FVector(10, 200, 200));
    APhysTestBox* Mover = Box(FVector(0, 0, 0), FVector(50, 50, 50), false);
    FHitResult Hit;
    Mover->SetActorLocation(FVector(1000, 0, 0), true, &Hit);
    EXPECT_TRUE(Hit.bBlockingHit);
    EXPECT_EQ(Hit.GetActor(), Wall);
    EXPECT_NEAR(Mover->GetActorLocation().X, 440, 0.5);
    EXPECT_LT(Mover->GetActorLocation().X, 440.0);  // never ends touching
    // Teleports do not sweep; a move-ignored actor does not block.
    Mover->SetActorLocation(FVector(0, 0, 0));
    Mover->Box->IgnoreActorWhenMoving(Wall, true);
    Mover->SetActorLocation(FVector(1000, 0, 0), true, &Hit);
    EXPECT_FALSE(Hit.bBlockingHit);
    EXPECT_NEAR(Mover->GetActorLocation().X, 1000, 1e-6);
}

// A mover placed 10 cm into a wall: a swept move reports the start penetration with its depth and push-out
// normal and stays put when it leads further in, and moves freely when it leads out.
TEST_F(PhysicsTest, SweptMoveStartingInsideAWallReportsPenetrationAndOnlyMovesOut)
{
    APhysTestBox* Wall = Box(FVector(500, 0, 0), FVector(10, 200, 200));
    APhysTestBox* Mover = Box(FVector(0, 0, 0), FVector(50, 50, 50), false);
    const FVector Inside(450, 0, 0);  // the mover's face at 500, the wall's near face at 490
    struct FCase
    {
        FVector Delta;
        bool bBlocked;
    };
    const FCase Cases[] = {{FVector(100, 0, 0), true}, {FVector(30, 40, 0), true}, {FVector(-100, 0, 0), false}, {FVector(-60, 20, 0), false}};
    for (const FCase& C : Cases)
    {
        Mover->SetActorLocation(Inside);
        FHitResult Hit;
        Mover->SetActorLocation(Inside + C.Delta, true, &Hit);
        const FVector Reached = Mover->GetActorLocation();
        if (C.bBlocked)
        {
            EXPECT_TRUE(Hit.bBlockingHit) << C.Delta.ToString();
            EXPECT_TRUE(Hit.bStartPenetrating);
            EXPECT_EQ(Hit.GetActor(), Wall);
            EXPECT_EQ(Hit.Time, 0.f);
            EXPECT_NEAR(Hit.PenetrationDepth, 10, 0.5);
            EXPECT_NEAR(Hit.Normal.X, -1, 1e-2);
            // Never deeper into the wall than where it started.
            EXPECT_LE(Reached.X, Inside.X + 1e-6) << C.Delta.ToString();
        }
        else
        {
            EXPECT_FALSE(Hit.bBlockingHit) << C.Delta.ToString();
            EXPECT_TRUE(Reached.Equals(Inside + C.Delta, 1e-6)) << Reached.ToString();
        }
    }
    // Moving along the reported normal by the reported depth frees the mover.
    Mover->SetActorLocation(Inside);
    FHitResult Hit;
    Mover->SetActorLocation(Inside + FVector(100, 0, 0), true, &Hit);
    ASSERT_TRUE(Hit.bStartPenetrating);
    const FVector Freed = Inside + Hit.Normal * (Hit.PenetrationDepth + 0.2);
    FCollisionQueryParams NotSelf;
    NotSelf.AddIgnoredActor(Mover);
    EXPECT_FALSE(World->OverlapBlockingTestByChannel(Freed, FQuat::Identity, ECC_WorldDynamic, FCollisionShape::MakeBox(FVector(50, 50, 50)), NotSelf));
}

TEST_F(PhysicsTest, SimulatedBoxRestsOnFloor)
{
    Floor();
    APhysTestBox* Crate = Box(FVector(0, 0, 200), FVector(25, 25, 25), false, "PhysicsActor");
    Crate->Box->SetSimulatePhysics(true);
    Run(3.f);
    EXPECT_NEAR(Crate->GetActorLocation().Z, 25, 1.0);
    EXPECT_LT(Crate->GetVelocity().Size(), 1.0);
    EXPECT_NEAR(Crate->Box->GetMass(), 125.f, 0.5f);  // 50 cm cube at 1 g/cm^3
    Crate->Box->SetMassOverrideInKg(NAME_None, 20.f);
    EXPECT_NEAR(Crate->Box->GetMass(), 20.f, 1e-3f);
}

TEST_F(PhysicsTest, SlidingDistanceFollowsFrictionCombine)
{
    // A box launched at 300 cm/s slides d = v^2 / (2 mu g): the combined friction sets how far.
    struct FCase { EFrictionCombineMode Mode; float Mu; };
    const FCase Cases[] = {{EFrictionCombineMode::Min, 0.2f}, {EFrictionCombineMode::Average, 0.45f}, {EFrictionCombineMode::Max, 0.7f}};
    for (const FCase& C : Cases)
    {
        UWorld::DestroyWorld(World);
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Floor();
        APhysTestBox* Crate = Box(FVector(0, 0, 25.2), FVector(25, 25, 25), false, "PhysicsActor");
        UPhysicalMaterial* M = NewObject<UPhysicalMaterial>(Crate);
        M->Friction = 0.2f;
        M->Restitution = 0.f;
        M->FrictionCombineMode = C.Mode;
        Crate->Box->SetPhysMaterialOverride(M);
        Crate->Box->SetSimulatePhysics(true);
        Crate->Box->SetLinearDamping(0.f);
        Run(0.3f);
        Crate->Box->SetPhysicsLinearVelocity(FVector(300, 0, 0));
        const double X0 = Crate->GetActorLocation().X;
        Run(3.f);
        const double Expected = 300.0 * 300.0 / (2.0 * C.Mu * 980.0);
        EXPECT_NEAR(Crate->GetActorLocation().X - X0, Expected, Expected * 0.15) << int(C.Mode);
    }
}

TEST_F(PhysicsTest, PhysicsHandleHoldsAndCarriesABody)
{
    Floor();
    APhysTestBox* Crate = Box(FVector(0, 0, 25), FVector(25, 25, 25), false, "PhysicsActor");
    Crate->Box->SetSimulatePhysics(true);
    UPhysicsHandleComponent* Handle = NewObject<UPhysicsHandleComponent>(Crate, nullptr, FName("Handle"));
    Handle->RegisterComponent();
    Handle->LinearStiffness = 18000.f;
    Handle->LinearDamping = 350.f;
    Handle->AngularStiffness = 12000.f;
    Handle->AngularDamping = 220.f;
    Handle->InterpolationSpeed = 25.f;
    ASSERT_TRUE(Handle->GrabComponentAtLocationWithRotation(Crate->Box, NAME_None, FVector(0, 0, 25), FRotator()));
    EXPECT_EQ(Handle->GetGrabbedComponent(), Crate->Box);
    Handle->SetTargetLocationAndRotation(FVector(100, 50, 150), FRotator(0, 30, 0));
    Run(1.5f);
    EXPECT_TRUE(Crate->GetActorLocation().Equals(FVector(100, 50, 150), 1.0)) << Crate->GetActorLocation().ToString();
    EXPECT_NEAR(Crate->GetActorRotation().Yaw, 30, 1.0);
    Handle->ReleaseComponent();
    EXPECT_EQ(Handle->GetGrabbedComponent(), nullptr);
    Run(2.f);
    EXPECT_LT(Crate->GetActorLocation().Z, 30.0);  // dropped back to the floor
}

// A body that does not simulate can be grabbed: it stays where it is, and follows the handle once it simulates.
TEST_F(PhysicsTest, PhysicsHandleHoldsABodyThatDoesNotSimulate)
{
    Floor();
    APhysTestBox* Crate = Box(FVector(0, 0, 125), FVector(25, 25, 25), false, "PhysicsActor");
    UPhysicsHandleComponent* Handle = NewObject<UPhysicsHandleComponent>(Crate, nullptr, FName("Handle"));
    Handle->RegisterComponent();
    ASSERT_TRUE(Handle->GrabComponentAtLocationWithRotation(Crate->Box, NAME_None, FVector(0, 0, 125), FRotator()));
    EXPECT_EQ(Handle->GetGrabbedComponent(), Crate->Box);
    Handle->SetTargetLocationAndRotation(FVector(80, 0, 125), FRotator());
    Run(0.5f);
    EXPECT_TRUE(Crate->GetActorLocation().Equals(FVector(0, 0, 125), 1e-3)) << "a body that does not simulate is not driven";
    Crate->Box->SetSimulatePhysics(true);
    Run(1.5f);
    EXPECT_TRUE(Crate->GetActorLocation().Equals(FVector(80, 0, 125), 2.0)) << Crate->GetActorLocation().ToString();
}

TEST_F(PhysicsTest, LockedConstraintCarriesBodyWithKinematicPartner)
{
    Floor();
    APhysTestBox* Tine = Box(FVector(0, 0, 100), FVector(50, 10, 2), false, "BlockAllDynamic");
    APhysTestBox* Load = Box(FVector(0, 0, 120), FVector(40, 40, 15), false, "PhysicsActor");
    Load->Box->SetSimulatePhysics(true);
    UPhysicsConstraintComponent* Joint = NewObject<UPhysicsConstraintComponent>(Tine, nullptr, FName("Joint"));
    Joint->RegisterComponent();
    Joint->SetWorldLocation(Load->GetActorLocation());
    Joint->SetProjectionEnabled(true);
    Joint->SetConstrainedComponents(Tine->Box, NAME_None, Load->Box, NAME_None);
    for (int32 i = 0; i < 120; ++i)
    {
        Tine->SetActorLocation(FVector(i * 2.0, 0, 100 + i * 0.5));
        World->Tick(1.f / 60.f);
    }
    EXPECT_TRUE(Load->GetActorLocation().Equals(Tine->GetActorLocation() + FVector(0, 0, 20), 1.0)) << Load->GetActorLocation().ToString();
    // Broken, the load falls; destroying its partner afterwards is safe.
    Joint->BreakConstraint();
    EXPECT_TRUE(Joint->IsBroken());
    Tine->SetActorLocation(FVector(0, 1000, 100));
    Run(1.5f);
    EXPECT_LT(Load->GetActorLocation().Z, 20.0);
    Tine->Destroy();
    Run(0.1f);
}

TEST_F(PhysicsTest, DestroyingAConstrainedComponentIsSafe)
{
    APhysTestBox* A = Box(FVector(0, 0, 100), FVector(10, 10, 10), false);
    APhysTestBox* B = Box(FVector(0, 0, 130), FVector(10, 10, 10), false, "PhysicsActor");
    B->Box->SetSimulatePhysics(true);
    UPhysicsConstraintComponent* Joint = NewObject<UPhysicsConstraintComponent>(A, nullptr, FName("Joint"));
    Joint->RegisterComponent();
    Joint->SetConstrainedComponents(A->Box, NAME_None, B->Box, NAME_None);
    B->Destroy();
    Run(0.2f);
    Joint->BreakConstraint();
    A->Destroy();
    Run(0.1f);
}

TEST_F(PhysicsTest, KinematicBoxPushesSimulatedBox)
{
    Floor();
    APhysTestBox* Pusher = Box(FVector(-100, 0, 30), FVector(25, 50, 25), false, "BlockAllDynamic");
    APhysTestBox* Crate = Box(FVector(0, 0, 25), FVector(25, 25, 25), false, "PhysicsActor");
    Crate->Box->SetSimulatePhysics(true);
    Run(0.2f);
    for (int32 i = 0; i < 120; ++i)
    {
        Pusher->AddActorWorldOffset(FVector(2, 0, 0));
        World->Tick(1.f / 60.f);
    }
    // The pusher travelled 240 cm; the crate stays ahead of its face.
    EXPECT_GT(Crate->GetActorLocation().X, Pusher->GetActorLocation().X + 45.0);
    EXPECT_GT(Crate->GetActorLocation().X, 150.0);
}

TEST_F(PhysicsTest, KinematicBodyMovedAfterRestingIsFoundAndBearsLoadsWhereItWent)
{
    Floor();
    APhysTestBox* Platform = Box(FVector(0, 0, 100), FVector(100, 100, 10), false, "BlockAllDynamic");
    Run(0.3f);   // long enough at rest for the step to skip its bounds and velocities
    Platform->SetActorLocation(FVector(400, 0, 100));
    const auto TopAt = [this](double X) {
        FHitResult Hit;
        return World->LineTraceSingleByChannel(Hit, FVector(X, 0, 300), FVector(X, 0, -10), ECC_Visibility) ? Hit.ImpactPoint.Z : -1.0;
    };
    EXPECT_NEAR(TopAt(400), 110, 0.01);
    EXPECT_NEAR(TopAt(0), 0, 0.01);
    APhysTestBox* Crate = Box(FVector(400, 0, 160), FVector(25, 25, 25), false, "PhysicsActor");
    Crate->Box->SetSimulatePhysics(true);
    Run(1.f);
    EXPECT_NEAR(TopAt(480), 110, 0.01);   // beside the crate
    EXPECT_NEAR(Crate->GetActorLocation().Z, 135, 1.0);   // resting on the platform, not on the floor under it
}

// The body takes every pose its primitive is given: a turn in place, a move without a turn, and a pose it held
// before.
TEST_F(PhysicsTest, KinematicBodyTakesEveryPoseItsPrimitiveIsGiven)
{
    APhysTestBox* Bar = Box(FVector(0, 0, 100), FVector(200, 20, 10), false, "BlockAllDynamic");
    const auto Blocks = [this](double X, double Y) {
        FHitResult Hit;
        return World->LineTraceSingleByChannel(Hit, FVector(X, Y, 300), FVector(X, Y, -10), ECC_Visibility);
    };
    struct FCase
    {
        FVector At;
        double Yaw;
        FVector2D On, Off;   // a point under the bar and one clear of it
    };
    const FCase Cases[] = {
        {FVector(0, 0, 100), 0, {150, 0}, {0, 150}},   {FVector(0, 0, 100), 90, {0, 150}, {150, 0}},
        {FVector(500, 0, 100), 90, {500, 150}, {0, 150}}, {FVector(0, 0, 100), 90, {0, 150}, {500, 150}},
        {FVector(0, 0, 100), 0, {150, 0}, {0, 150}},
    };
    for (const FCase& C : Cases)
    {
        Bar->SetActorLocationAndRotation(C.At, FRotator(0, C.Yaw, 0));
        World->Tick(1.f / 60.f);
        EXPECT_TRUE(Blocks(C.On.X, C.On.Y)) << "at " << C.At.X << " yaw " << C.Yaw;
        EXPECT_FALSE(Blocks(C.Off.X, C.Off.Y)) << "at " << C.At.X << " yaw " << C.Yaw;
    }
}

TEST_F(PhysicsTest, XYPlaneModeKeepsBodyLevel)
{
    Floor();
    APhysTestBox* Crate = Box(FVector(0, 0, 25), FVector(25, 25, 25), false, "PhysicsActor");
    Crate->Box->SetSimulatePhysics(true);
    Crate->Box->SetConstraintMode(EDOFMode::XYPlane);
    Crate->Box->AddImpulseAtLocation(FVector(0, 0, 5e4), FVector(20, 0, 25));
    Crate->Box->SetPhysicsLinearVelocity(FVector(100, 0, 300));
    Run(0.5f);
    EXPECT_NEAR(Crate->GetActorLocation().Z, 25, 0.5);
    EXPECT_NEAR(Crate->GetActorRotation().Pitch, 0, 0.1);
    EXPECT_NEAR(Crate->GetActorRotation().Roll, 0, 0.1);
    EXPECT_GT(Crate->GetActorLocation().X, 5.0);
}

TEST_F(PhysicsTest, SteppingTheSameWorldTwiceGivesTheSameTransforms)
{
    const auto RunOnce = [this]() {
        UWorld::DestroyWorld(World);
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Floor();
        TArray<APhysTestBox*> Boxes;
        for (int32 i = 0; i < 12; ++i)
        {
            APhysTestBox* B = Box(FVector((i % 3) * 30.0, (i / 3) * 10.0, 30 + i * 55.0), FVector(20, 20, 20), false, "PhysicsActor");
            B->SetActorRotation(FRotator(i * 7.0, i * 13.0, 0));
            B->Box->SetSimulatePhysics(true);
            Boxes.Add(B);
        }
        Run(2.f);
        uint64 Hash = 1469598103934665603ull;
        for (APhysTestBox* B : Boxes)
        {
            const FTransform T = B->GetActorTransform();
            const double V[7] = {T.Translation.X, T.Translation.Y, T.Translation.Z, T.Rotation.X, T.Rotation.Y, T.Rotation.Z, T.Rotation.W};
            for (double D : V)
            {
                uint64 Bits;
                std::memcpy(&Bits, &D, sizeof(Bits));
                Hash = (Hash ^ Bits) * 1099511628211ull;
            }
        }
        return Hash;
    };
    EXPECT_EQ(RunOnce(), RunOnce());
}

TEST_F(PhysicsTest, ABodyRestingOnTheFloorFallsAsleepAndWakesWhenPushed)
{
    Floor();
    APhysTestBox* Crate = Box(FVector(0, 0, 60), FVector(20, 20, 20), false, "PhysicsActor");
    Crate->Box->SetSimulatePhysics(true);
    Run(1.f);
    EXPECT_TRUE(Crate->Box->IsAnyRigidBodyAwake()) << "still settling";
    Run(4.f);
    EXPECT_FALSE(Crate->Box->IsAnyRigidBodyAwake()) << "a body at rest sleeps, so a still yard costs nothing";
    EXPECT_NEAR(Crate->GetActorLocation().Z, 20, 0.5);
    Crate->Box->AddImpulse(FVector(0, 0, 500), NAME_None, true);
    EXPECT_TRUE(Crate->Box->IsAnyRigidBodyAwake());
}

// A map's actors join the broadphase in one batch; the crates must come to rest where they do when the
// bodies are added one by one (the broadphase's tree differs, so the contacts' order, and with it the last
// bits, may differ), the queries must answer the same, and a body removed again inside the batch must leave
// nothing behind.
TEST_F(PhysicsTest, BodiesAddedInABatchBehaveAsIfAddedOneByOne)
{
    struct FOutcome
    {
        TArray<FTransform> Rest;
        TArray<int32> TraceHits;  // the index of the box each trace hits, in spawn order
    };
    const auto Build = [this](bool bBatch) {
        UWorld::DestroyWorld(World);
        World = UWorld::CreateWorld();
        World->BeginPlay();
        if (bBatch) World->GetPhysicsScene()->BeginAddBatch();
        TArray<APhysTestBox*> All;
        // Floor tiles in spatial order, as a map lists them, with crates dropped on them.
        for (int32 i = 0; i < 400; ++i) All.Add(Box(FVector((i % 20) * 100.0, (i / 20) * 100.0, -50), FVector(50, 50, 50)));
        APhysTestBox* Gone = Box(FVector(500, 500, 300), FVector(40, 40, 40));
        TArray<APhysTestBox*> Crates;
        for (int32 i = 0; i < 12; ++i)
        {
            APhysTestBox* B = Box(FVector(100 + (i % 4) * 350.0, 150 + (i / 4) * 500.0, 24 + i * 10.0), FVector(25, 25, 25), false, "PhysicsActor");
            B->SetActorRotation(FRotator(0, i * 17.0, i * 3.0));
            B->Box->SetSimulatePhysics(true);
            Crates.Add(B);
            All.Add(B);
        }
        World->DestroyActor(Gone);
        if (bBatch) World->GetPhysicsScene()->EndAddBatch();
        Run(3.f);
        FOutcome Out;
        for (APhysTestBox* B : Crates) Out.Rest.Add(B->GetActorTransform());
        for (int32 i = 0; i < 40; ++i)
        {
            FHitResult Hit;
            const FVector From(i * 50.0 - 100, i * 47.0 - 50, 400);
            World->LineTraceSingleByChannel(Hit, From, From + FVector(0, 0, -800), ECC_Visibility);
            Out.TraceHits.Add(Hit.GetComponent() ? All.Find(Cast<APhysTestBox>(Hit.GetComponent()->GetOwner())) : INDEX_NONE);
        }
        return Out;
    };
    const FOutcome OneByOne = Build(false);
    const FOutcome Batched = Build(true);
    ASSERT_EQ(OneByOne.Rest.Num(), Batched.Rest.Num());
    for (int32 i = 0; i < OneByOne.Rest.Num(); ++i)
    {
        EXPECT_LT(FVector::Dist(OneByOne.Rest[i].Translation, Batched.Rest[i].Translation), 0.1) << "crate " << i;
        EXPECT_LT(OneByOne.Rest[i].Rotation.AngularDistance(Batched.Rest[i].Rotation), 0.002) << "crate " << i;
        EXPECT_NEAR(Batched.Rest[i].Translation.Z, 25, 1.0) << "crate " << i << " rests on the tiles";
    }
    EXPECT_EQ(OneByOne.TraceHits, Batched.TraceHits);
    int32 Hits = 0;
    for (int32 Hit : Batched.TraceHits) Hits += Hit != INDEX_NONE;
    EXPECT_GT(Hits, 30);
}

// The step skips what bodies standing still would redo (their bounds, velocities and predicted poses); the whole
// simulation state must stay bit for bit what the full work gives, frame by frame: while crates settle and fall
// asleep on the floor and on a resting platform, while a second platform moves and stops again, and after a
// sleeping crate is woken, and after bodies leave and join.
TEST_F(PhysicsTest, SkippingBodiesAtRestLeavesTheStateBitForBitAsTheFullStep)
{
    ExpectSkipsChangeNothing([this] {
        Floor();
        Box(FVector(0, 0, 100), FVector(100, 100, 10), false, "BlockAllDynamic");
        APhysTestBox* Lift = Box(FVector(400, 0, 60), FVector(80, 80, 10), false, "BlockAllDynamic");
        TArray<APhysTestBox*> Crates;
        for (const FVector& At : {FVector(0, 0, 150), FVector(30, 20, 210), FVector(400, 0, 110), FVector(-300, 0, 40), FVector(-300, 100, 25)})
        {
            APhysTestBox* C = Box(At, FVector(20, 20, 20), false, "PhysicsActor");
            C->SetActorRotation(FRotator(0, At.X * 0.1, 0));
            C->Box->SetSimulatePhysics(true);
            Crates.Add(C);
        }
        TArray<uint64> Out;
        for (int32 Frame = 0; Frame < 420; ++Frame)
        {
            if (Frame >= 240 && Frame < 270) Lift->SetActorLocation(FVector(400, (Frame - 239) * 2.0, 60));
            if (Frame == 330) Crates[3]->Box->AddImpulse(FVector(0, 80, 150), NAME_None, true);
            // One body leaves (moved first in the same frame, so it goes with a pose the step has not seen) and
            // later one joins: each changes the world's order of objects.
            if (Frame == 300) Lift->SetActorLocation(FVector(400, 70, 60));
            if (Frame == 300) World->DestroyActor(Lift);
            if (Frame == 310) Box(FVector(-100, 300, 30), FVector(30, 30, 30), false, "BlockAllDynamic");
            World->Tick(1.f / 60.f);
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        EXPECT_FALSE(Crates[4]->Box->IsAnyRigidBodyAwake()) << "the scene must hold sleeping bodies for the skips to matter";
        return Out;
    });
}

// The solver's rows in line, resting bodies side by side (eight at a time with AVX, four with SSE), against the
// library's own rows: ten crates of different sizes fall on the floor at angles (landing on edges and corners
// before they settle), one is then pushed so hard that it slides (its friction rows held at their limits), one is
// thrown up (its contacts pushing nothing while they last), and one is pushed into another (a row with two moving
// bodies: the group is solved row by row again).
TEST_F(PhysicsTest, SolvingRowsInLineLeavesTheStateBitForBitAsTheLibrarysRows)
{
    // Ten crates: a batch of eight lanes and one of two, with SSE the first in two halves. The floor comes after
    // the first three, so their rows push the first body and the others' the second: rows of both in one step.
    const auto Scene = [this] {
        TArray<APhysTestBox*> Crates;
        for (int32 i = 0; i < 10; ++i)
        {
            if (i == 3) Floor();
            APhysTestBox* C = Box(FVector(i * 150.0, (i % 3) * 40.0, 40 + i * 15), FVector(15 + i * 3, 20, 10 + (i % 4) * 5), false, "PhysicsActor");
            C->SetActorRotation(FRotator(i * 11.0, i * 23.0, (i % 2) * 17.0));
            C->Box->SetSimulatePhysics(true);
            Crates.Add(C);
        }
        TArray<uint64> Out;
        for (int32 Frame = 0; Frame < 360; ++Frame)
        {
            if (Frame == 120) Crates[0]->Box->AddImpulse(FVector(0, 900, 0), NAME_None, true);
            if (Frame == 150) Crates[1]->Box->AddImpulse(FVector(0, 0, 250), NAME_None, true);
            if (Frame == 180) Crates[2]->Box->AddImpulse(FVector(700, 0, 0), NAME_None, true);
            World->Tick(1.f / 60.f);
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        EXPECT_GT(Crates[0]->GetActorLocation().Y, 60.0) << "the pushed crate must have slid";
        return Out;
    };
    for (const bool bAvx : {true, false})
    {
        if (!FPhysicsScene::UseAvxSolverLanes(bAvx)) continue;   // a machine without AVX runs the SSE lanes alone
        SCOPED_TRACE(bAvx ? "eight lanes with AVX" : "four lanes with SSE");
        ExpectSkipsChangeNothing(Scene);
    }
    FPhysicsScene::UseAvxSolverLanes(true);
}

// Swept contacts: a small crate with continuous collision thrown at a thin wall faster than a substep's travel
// across it, beside one resting with continuous collision on. The step hands the library only the bodies that move
// far enough for a swept contact, and must end where the library's own pass does.
TEST_F(PhysicsTest, SweptContactsLeaveTheStateBitForBitAsTheLibrarysPass)
{
    ExpectSkipsChangeNothing([this] {
        Floor();
        Box(FVector(400, 0, 100), FVector(2, 200, 100));
        APhysTestBox* Fast = Box(FVector(0, 0, 40), FVector(8, 8, 8), false, "PhysicsActor");
        APhysTestBox* Resting = Box(FVector(0, 150, 8), FVector(8, 8, 8), false, "PhysicsActor");
        for (APhysTestBox* C : {Fast, Resting})
        {
            C->Box->SetUseCCD(true);
            C->Box->SetSimulatePhysics(true);
        }
        TArray<uint64> Out;
        for (int32 Frame = 0; Frame < 120; ++Frame)
        {
            if (Frame == 30) Fast->Box->AddImpulse(FVector(6000, 0, 0), NAME_None, true);
            World->Tick(1.f / 60.f);
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        EXPECT_LT(Fast->GetActorLocation().X, 400.0) << "the thrown crate must not pass through the wall";
        return Out;
    });
}

// Compound bodies against each other and against single shapes, through the compound pairs that make each part's
// bounds once a pass, against the library's own: six tools of welded parts (boxes, a sphere, a capsule) fall on a
// bench of welded boards and on the floor, one onto another, and one is thrown off the bench again (its parts'
// pairs are let go as their bounds part); a rack of ten parts falls on the floor (with a tree over its parts, it
// goes through the library's own pass).
TEST_F(PhysicsTest, CompoundPairsLeaveTheStateBitForBitAsTheLibrarysPairs)
{
    ExpectSkipsChangeNothing([this] {
        Floor();
        const auto Weld = [this](APhysTestBox* Root, int32 Kind, const FVector& Offset, const FVector& Extent, const FRotator& Rot, bool bStatic) {
            UShapeComponent* S = nullptr;
            const FName Name(*FString::Printf("Part%d", Root->GetComponents().Num()));
            if (Kind == 0)
            {
                auto* Box = NewObject<UBoxComponent>(Root, nullptr, Name);
                Box->SetBoxExtent(Extent);
                S = Box;
            }
            else if (Kind == 1)
            {
                auto* Sphere = NewObject<USphereComponent>(Root, nullptr, Name);
                Sphere->SetSphereRadius(static_cast<float>(Extent.X));
                S = Sphere;
            }
            else
            {
                auto* Capsule = NewObject<UCapsuleComponent>(Root, nullptr, Name);
                Capsule->SetCapsuleSize(static_cast<float>(Extent.X), static_cast<float>(Extent.Z));
                S = Capsule;
            }
            if (bStatic) S->SetMobility(EComponentMobility::Static);
            S->SetCollisionProfileName(FName(bStatic ? "BlockAll" : "PhysicsActor"));
            S->SetWorldTransform(FTransform(Rot, Offset) * Root->Box->GetComponentTransform());
            S->RegisterComponent();
            S->WeldTo(Root->Box);
        };
        APhysTestBox* Bench = Box(FVector(0, 0, 80), FVector(150, 60, 4));
        for (int32 i = 0; i < 4; ++i) Weld(Bench, 0, FVector(i < 2 ? -140 : 140, i % 2 ? -50 : 50, -40), FVector(4, 4, 38), FRotator(), true);
        Weld(Bench, 0, FVector(0, 0, -60), FVector(140, 4, 4), FRotator(), true);
        TArray<APhysTestBox*> Tools;
        for (int32 t = 0; t < 6; ++t)
        {
            const FVector At = t < 5 ? FVector(-110 + t * 55, (t % 2) * 20 - 10, 100 + t * 4) : FVector(-110, -10, 125);
            APhysTestBox* Tool = Box(At, FVector(18, 3, 3), false, "PhysicsActor");
            Tool->SetActorRotation(FRotator(0, t * 37.0, t % 3 ? 0.0 : 4.0));
            Weld(Tool, 0, FVector(20, 0, 2), FVector(4, 7, 5), FRotator(0, 0, 15.0 * t), false);
            if (t % 2) Weld(Tool, 1, FVector(-20, 0, 0), FVector(4, 0, 0), FRotator(), false);
            if (t % 3 == 0) Weld(Tool, 2, FVector(0, 0, 5), FVector(2, 0, 6), FRotator(0, 90, 0), false);
            Tool->Box->SetSimulatePhysics(true);
            Tools.Add(Tool);
        }
        // A rack of more parts than a compound takes without a tree over them.
        APhysTestBox* Rack = Box(FVector(250, 0, 30), FVector(30, 30, 2), false, "PhysicsActor");
        Rack->SetActorRotation(FRotator(3, 20, 2));
        for (int32 i = 0; i < 9; ++i) Weld(Rack, i % 3 == 2 ? 1 : 0, FVector((i % 3) * 20 - 20, (i / 3) * 20 - 20, -8), FVector(4, 4, 6), FRotator(0, i * 10.0, 0), false);
        Rack->Box->SetSimulatePhysics(true);
        TArray<uint64> Out;
        for (int32 Frame = 0; Frame < 300; ++Frame)
        {
            if (Frame == 150) Tools[2]->Box->AddImpulse(FVector(0, 500, 150), NAME_None, true);
            World->Tick(1.f / 60.f);
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        EXPECT_GT(Tools[0]->GetActorLocation().Z, 80.0) << "the first tool must rest on the bench";
        EXPECT_LT(Tools[2]->GetActorLocation().Z, 60.0) << "the thrown tool must have left the bench";
        EXPECT_LT(Rack->GetActorLocation().Z, 25.0) << "the rack must have come down on its feet";
        return Out;
    });
}

// Bodies with no contact and no joint that stand still (held in a plane against gravity, or without gravity) are
// left out of their solver groups while the solver would hand them back what they hold; they must be solved again
// the moment anything the solver reads of them changes: a force, gravity, their plane, their pose, their velocity.
// Around them the skipping step runs the island pass itself: 130 crates rest on the floor, so its groups split
// once past 128 contacts, and joints sit in several islands (two loads on one moving kinematic tine, a pair of
// crates held together, one joint broken on the way).
TEST_F(PhysicsTest, SkippingLoneBodiesStandingStillLeavesTheStateBitForBitAsTheFullStep)
{
    ExpectSkipsChangeNothing([this] {
        Floor();
        const auto Join = [this](APhysTestBox* A, APhysTestBox* B) {
            UPhysicsConstraintComponent* Joint = NewObject<UPhysicsConstraintComponent>(A, nullptr, FName("Joint"));
            Joint->RegisterComponent();
            Joint->SetWorldLocation(B->GetActorLocation());
            Joint->SetConstrainedComponents(A->Box, NAME_None, B->Box, NAME_None);
            return Joint;
        };
        APhysTestBox* Tine = Box(FVector(-600, 0, 100), FVector(150, 10, 2), false, "BlockAllDynamic");
        TArray<UPhysicsConstraintComponent*> Joints;
        for (const double X : {-700.0, -500.0})
        {
            APhysTestBox* Load = Box(FVector(X, 0, 120), FVector(40, 40, 15), false, "PhysicsActor");
            Load->Box->SetSimulatePhysics(true);
            Joints.Add(Join(Tine, Load));
        }
        APhysTestBox* PairA = Box(FVector(-600, 300, 25), FVector(25, 25, 25), false, "PhysicsActor");
        APhysTestBox* PairB = Box(FVector(-540, 300, 25), FVector(25, 25, 25), false, "PhysicsActor");
        PairA->Box->SetSimulatePhysics(true);
        PairB->Box->SetSimulatePhysics(true);
        Joints.Add(Join(PairA, PairB));
        TArray<APhysTestBox*> Lone;
        for (int32 i = 0; i < 130; ++i)
        {
            APhysTestBox* C = Box(FVector((i % 13) * 80.0, (i / 13) * 80.0, 21), FVector(20, 20, 20), false, "PhysicsActor");
            C->Box->SetSimulatePhysics(true);
            if (i % 20 != 7) continue;
            APhysTestBox* L = Box(FVector(i * 10.0, -400, 300 + i), FVector(30, 20, 10), false, "PhysicsActor");
            L->SetActorRotation(FRotator(0, i * 3.0, 0));
            L->Box->SetSimulatePhysics(true);
            if (Lone.Num() % 2) L->Box->SetEnableGravity(false);
            else L->Box->SetConstraintMode(EDOFMode::XYPlane);
            Lone.Add(L);
        }
        TArray<uint64> Out;
        for (int32 Frame = 0; Frame < 300; ++Frame)
        {
            // Awake without moving: still left out.
            if (Frame % 90 == 0)
                for (APhysTestBox* L : Lone) L->Box->WakeRigidBody();
            if (Frame >= 40 && Frame < 44) Lone[0]->Box->AddForce(FVector(2e4, 0, 0));
            if (Frame == 60) Lone[1]->Box->SetEnableGravity(true);
            if (Frame == 70) Lone[2]->Box->SetConstraintMode(EDOFMode::SixDOF);
            if (Frame == 80) Lone[3]->SetActorLocationAndRotation(FVector(0, -700, 320), FRotator(0, 33, 0), false, nullptr, ETeleportType::TeleportPhysics);
            if (Frame == 100) Lone[4]->Box->SetPhysicsAngularVelocityInDegrees(FVector(0, 0, 45));
            if (Frame == 110) Lone[5]->Box->SetMassOverrideInKg(NAME_None, 3.f);
            if (Frame < 150) Tine->SetActorLocation(FVector(-600, 0, 100 + 40 * std::sin(Frame * 0.1)));
            if (Frame == 200) Joints[1]->BreakConstraint();
            World->Tick(1.f / 60.f);
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        EXPECT_GT(Lone[0]->GetActorLocation().X, 80.0) << "the pushed body must have moved";
        EXPECT_LT(Lone[1]->GetActorLocation().Z, 300.0) << "the body given gravity must have fallen";
        return Out;
    });
}

// A kinematic body moved by the least step its position can take: the step walks it there over two substeps, and
// the halfway pose of the first rounds back onto the start, so that substep finds it at rest; the second must not
// carry that over and save the velocity of the last hundredth of a micrometre as the full step does.
TEST_F(PhysicsTest, SkippingKeepsTheSecondSubstepOfAMoveTooSmallToShowInTheFirst)
{
    ExpectSkipsChangeNothing([this] {
        Floor();
        // 1 m is an even float: 1 m + 1/2 ulp rounds to it, 1 m + 1 ulp does not.
        APhysTestBox* Slider = Box(FVector(100, 0, 60), FVector(20, 20, 20), false, "BlockAllDynamic");
        TArray<uint64> Out;
        for (int32 Frame = 0; Frame < 90; ++Frame)
        {
            if (Frame == 60) Slider->SetActorLocation(FVector(100 + 100 * std::ldexp(1.0, -23), 0, 60));
            World->Tick(1.f / 60.f);   // two substeps
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        return Out;
    });
}

// The same with every simulated body asleep on the static floor, where the step also passes over the islands
// (nothing to solve, nothing to wake), until a kinematic paddle moves into one crate and wakes it (the solver then
// takes the paddle for one of its bodies, which the island passes must undo).
TEST_F(PhysicsTest, SkippingSleepingIslandsLeavesTheStateBitForBitAsTheFullStep)
{
    ExpectSkipsChangeNothing([this] {
        Floor();
        APhysTestBox* Paddle = Box(FVector(-100, 0, 30), FVector(20, 100, 30), false, "BlockAllDynamic");
        TArray<APhysTestBox*> Crates;
        for (const FVector& At : {FVector(0, 0, 30), FVector(0, 150, 25), FVector(250, 0, 40)})
        {
            APhysTestBox* C = Box(At, FVector(20, 20, 20), false, "PhysicsActor");
            C->SetActorRotation(FRotator(0, At.Y * 0.1, 0));
            C->Box->SetSimulatePhysics(true);
            Crates.Add(C);
        }
        TArray<uint64> Out;
        bool bAllSlept = false;
        for (int32 Frame = 0; Frame < 480; ++Frame)
        {
            if (Frame == 350) bAllSlept = !Crates[0]->Box->IsAnyRigidBodyAwake() && !Crates[1]->Box->IsAnyRigidBodyAwake() && !Crates[2]->Box->IsAnyRigidBodyAwake();
            if (Frame >= 360 && Frame < 380) Paddle->SetActorLocation(FVector(-100 + (Frame - 359) * 4.0, 0, 30));
            World->Tick(1.f / 60.f);
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        EXPECT_TRUE(bAllSlept) << "every crate must sleep before the paddle moves, or the islands are never skipped";
        EXPECT_TRUE(Crates[0]->Box->IsAnyRigidBodyAwake()) << "the paddle must wake the crate it pushes";
        EXPECT_GT(Crates[0]->GetActorLocation().X, 10.0);
        return Out;
    });
}

// What a substep finds at rest carries into the next step too, so each way a kinematic body is written between
// steps must undo that finding: a teleport to a turned pose (no walk, but new bounds and a new velocity save), a
// plain move (walked), the same pose again (nothing to undo), a turn the walk cannot show, each on a body a crate
// rests on (the solver touches it) and on a bare one, with frames of one and of two substeps.
TEST_F(PhysicsTest, SkippingCarriesRestIntoTheNextStepOnlyForBodiesLeftAlone)
{
    struct FTouch
    {
        int32 Frame;
        int32 Body;
        FVector Location;
        double Yaw;
        ETeleportType Teleport;
    };
    const FTouch Touches[] = {
        {150, 0, FVector(0, 0, 60), 23.0, ETeleportType::TeleportPhysics},
        {170, 1, FVector(300, 40, 60), 11.0, ETeleportType::TeleportPhysics},
        {190, 1, FVector(300, 40, 60), 11.0, ETeleportType::None},
        {210, 2, FVector(-290, 0, 60), 47.0, ETeleportType::None},
        {230, 0, FVector(5, 0, 60), 23.0, ETeleportType::ResetPhysics},
        {251, 2, FVector(-290, 0, 61), 80.0, ETeleportType::TeleportPhysics},
        // A turn too small for the walk's interpolation (the body stays at the start, so each substep finds it at
        // rest), then within one frame a move away and back onto that turned pose: no walk follows (the body stands
        // where the frame began), but it now stands off the pose its last velocity save was made from.
        {270, 2, FVector(-290, 0, 61), 80.045, ETeleportType::None},
        {275, 2, FVector(-290, 20, 61), 80.045, ETeleportType::None},
        {275, 2, FVector(-290, 0, 61), 80.045, ETeleportType::None},
    };
    ExpectSkipsChangeNothing([&] {
        Floor();
        TArray<APhysTestBox*> Platforms;
        for (const FVector& At : {FVector(0, 0, 60), FVector(300, 0, 60), FVector(-300, 0, 60)})
        {
            APhysTestBox* P = Box(At, FVector(80, 80, 10), false, "BlockAllDynamic");
            P->SetActorRotation(FRotator(2.3, At.X * 0.037 + 7, 1.1));
            Platforms.Add(P);
        }
        for (const FVector& At : {FVector(0, 0, 95), FVector(300, 0, 95)})
        {
            APhysTestBox* C = Box(At, FVector(20, 20, 20), false, "PhysicsActor");
            C->Box->SetSimulatePhysics(true);
        }
        TArray<uint64> Out;
        for (int32 Frame = 0; Frame < 320; ++Frame)
        {
            for (const FTouch& T : Touches)
                if (T.Frame == Frame) Platforms[T.Body]->SetActorLocationAndRotation(T.Location, FRotator(3.1, T.Yaw, 1.7), false, nullptr, T.Teleport);
            // Past the first second, frames of one substep and of two alternate in runs of three.
            World->Tick(Frame < 60 || (Frame / 3) % 2 ? 1.f / 60.f : 1.f / 120.f);
            Out.Add(World->GetPhysicsScene()->GetStateDigest());
        }
        return Out;
    });
}
