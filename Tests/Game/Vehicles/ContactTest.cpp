// Contact bodies: the suspension spring, the sliding shove, the impact cooldown, and the routing of a vehicle's
// blocked move to contact bodies, pallets and simulated bodies.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Vehicles/ContactFeedback.h"
#include "Talmorune/Vehicles/Pallet.h"

#include <gtest/gtest.h>

namespace
{
// Bodies are stepped by calling their own Tick, so the world clock stands still in those tests.
// The pallet test ticks the world instead, because it needs the physics simulation.
class ContactTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // The spawn is deferred because the world has already begun play and the body shapes itself
    // while spawning: a sliding one must come out raised, with a lowered box. Setting Suspension
    // or MassKg after FinishSpawning would be too late for that.
    ATalmoContactBody* Body(bool bSuspension, float MassKg = 180.f, const FVector& At = FVector(0, 0, 200))
    {
        FActorSpawnParameters Deferred;
        Deferred.bDeferConstruction = true;
        ATalmoContactBody* B = World->SpawnActor<ATalmoContactBody>(ATalmoContactBody::StaticClass(), FTransform(At), Deferred);
        B->Suspension = bSuspension;
        B->MassKg = MassKg;
        B->FinishSpawning(FTransform(At));
        return B;
    }

    UWorld* World = nullptr;
};
}  // namespace

TEST_F(ContactTest, SuspensionKicksAlongTheImpactAndDownThenRingsOut)
{
    ATalmoContactBody* B = Body(true);
    // The hit at 150 cm/s gives 0.07 x 150 = 10.5 along its direction and 0.04 x 150 = 6 downward.
    B->AddImpact(FVector(150, 0, 0), FVector(100, 0, 200));
    EXPECT_NEAR(B->ContactVelocity.X, 10.5, 1e-9);
    EXPECT_NEAR(B->ContactVelocity.Z, -6.0, 1e-9);
    EXPECT_EQ(B->ImpactCount, 1);

    double Largest = 0;
    // Four seconds of ticks. The swing must stay within 3.5 cm at every step, not just at the end,
    // and the largest value is kept so that a body that never moved cannot pass.
    for (int32 i = 0; i < 240; ++i)
    {
        B->Tick(1.f / 60.f);
        Largest = FMath::Max(Largest, B->VisualRoot->GetRelativeLocation().Size());
        ASSERT_LE(B->VisualRoot->GetRelativeLocation().Size(), 3.5 + 1e-9);
    }
    EXPECT_GT(Largest, 0.1) << "the visible root did swing";
    EXPECT_LT(B->VisualRoot->GetRelativeLocation().Size(), 0.01) << "and came back to rest";
    EXPECT_EQ(B->GetActorLocation(), FVector(0, 0, 200)) << "a suspension body never moves itself";
}

TEST_F(ContactTest, ImpactsWithinTheCooldownOrTooSlowAreIgnored)
{
    struct FCase
    {
        float Gap;
        int32 Count;
    };
    // The two gaps bracket the cooldown: 0.2 s is still inside it, 0.3 s is past it.
    for (const FCase& C : {FCase{0.2f, 1}, FCase{0.3f, 2}})
    {
        // A fresh body for each case keeps the earlier impacts out of its count.
        ATalmoContactBody* B = Body(true);
        B->AddImpact(FVector(50, 0, 0), FVector::ZeroVector);
        // One tick carries the whole gap. The world is not ticked, so the cooldown has to run on
        // the time given to the body's own Tick.
        B->Tick(C.Gap);
        B->AddImpact(FVector(50, 0, 0), FVector::ZeroVector);
        EXPECT_EQ(B->ImpactCount, C.Count) << C.Gap << " s apart";
    }
    ATalmoContactBody* B = Body(true);
    B->AddImpact(FVector(5.9, 0, 0), FVector::ZeroVector);
    EXPECT_EQ(B->ImpactCount, 0) << "below 6 cm/s";
    EXPECT_EQ(B->ContactVelocity, FVector::ZeroVector);
}

TEST_F(ContactTest, SlidingBodyShoveScalesWithMassAndIsCapped)
{
    struct FCase
    {
        float MassKg;
        double Speed;
        double Received;
    };
    // The factors fit 500 / mass held to at most 2: 2000 kg gives 0.25, 500 kg gives 1, and 180 kg
    // would give 2.78 but gets 2. The cap of 85 cm/s comes after the factor, since 280 x 2 = 560.
    const FCase Cases[] = {
        {180, 280, 85},   // 280 x 2, limited to 85
        {2000, 200, 50},  // factor 0.25
        {500, 40, 40},
    };
    for (const FCase& C : Cases)
    {
        ATalmoContactBody* B = Body(false, C.MassKg, FVector(0, 0, 48));
        B->AddImpact(FVector(0, C.Speed, 0), FVector::ZeroVector);
        EXPECT_NEAR(B->ContactVelocity.Y, C.Received, 1e-6) << C.MassKg << " kg at " << C.Speed;
        EXPECT_NEAR(B->ContactVelocity.X, 0, 1e-9);
    }
}

TEST_F(ContactTest, SlidingBodyLiftsOffTheFloorSlidesAndStopsAtAWall)
{
    // Half height 47 about z 50 puts the box between 3 and 97, so a level sweep does not catch on
    // a floor at z 0. The visible root is lowered by the same 2 cm to make up for the raise.
    ATalmoContactBody* B = Body(false, 180.f, FVector(0, 0, 48));
    EXPECT_NEAR(B->GetActorLocation().Z, 50, 1e-9) << "raised 2 cm off the floor";
    EXPECT_NEAR(B->Collision->GetUnscaledBoxExtent().Z, 47, 1e-9);
    EXPECT_NEAR(B->VisualRoot->GetComponentLocation().Z, 48, 1e-9) << "the visible parts stay where they stood";

    AActor* Wall = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* WallBox = NewObject<UBoxComponent>(Wall, UBoxComponent::StaticClass(), FName("Wall"));
    Wall->SetRootComponent(WallBox);
    WallBox->SetBoxExtent(FVector(20, 300, 100));
    WallBox->SetMobility(EComponentMobility::Static);
    WallBox->SetCollisionProfileName(FName("BlockAll"));
    WallBox->RegisterComponent();
    Wall->SetActorLocation(FVector(130, 0, 100));  // face at x 110, 10 cm ahead of the body's front

    B->AddImpact(FVector(280, 0, 0), FVector::ZeroVector);
    // Two seconds at rate 5 leave 85 x e^-10, about 0.004 cm/s, so the body would be at rest by
    // now even without the wall.
    for (int32 i = 0; i < 120; ++i) B->Tick(1.f / 60.f);
    // 85 cm/s easing out at rate 5 would carry it about 17 cm: the wall stops it first.
    EXPECT_NEAR(B->GetActorLocation().X + 100, 110, 0.2) << "slid up to the wall and no further (swept moves stop a hair short)";
    EXPECT_LT(B->ContactVelocity.Size(), 0.1) << "and came to rest";
    EXPECT_NEAR(B->GetActorLocation().Z, 50, 1e-9);
}

TEST_F(ContactTest, BlockedMovesReachTheRightBody)
{
    ATalmoContactBody* Parent = Body(true);
    // A plain actor has no root of its own, and attaching works through root components, so the
    // bumper needs one before AttachToActor.
    AActor* Bumper = World->SpawnActor<AActor>(AActor::StaticClass(), FTransform(FVector(0, 0, 200)));
    USceneComponent* BumperRoot = NewObject<USceneComponent>(Bumper, USceneComponent::StaticClass(), FName("Root"));
    Bumper->SetRootComponent(BumperRoot);
    BumperRoot->RegisterComponent();
    Bumper->AttachToActor(Parent, FAttachmentTransformRules::KeepWorldTransform);

    // A hit without an actor must simply be ignored. The count of 1 below therefore comes from the
    // bumper alone.
    HandleContactHit(nullptr, nullptr, FVector(100, 0, 0), FVector::ZeroVector);
    HandleContactHit(nullptr, Bumper, FVector(100, 0, 0), FVector::ZeroVector);
    EXPECT_EQ(Parent->ImpactCount, 1) << "an actor attached to a contact body passes the impact on";

    ATalmoContactBody* Direct = Body(false, 180.f, FVector(500, 0, 48));
    HandleContactHit(nullptr, Direct, FVector(0, 30, 0), FVector::ZeroVector);
    EXPECT_EQ(Direct->ImpactCount, 1);
    // A 180 kg body takes the factor 2, so 30 cm/s arrives as 60, below the cap.
    EXPECT_NEAR(Direct->ContactVelocity.Y, 60, 1e-6);

    // A simulated body gets 100 x the velocity as an impulse.
    AActor* Crate = World->SpawnActor<AActor>(AActor::StaticClass(), FTransform(FVector(-500, 0, 300)));
    UBoxComponent* CrateBox = NewObject<UBoxComponent>(Crate, UBoxComponent::StaticClass(), FName("Crate"));
    Crate->SetRootComponent(CrateBox);
    CrateBox->SetCollisionProfileName(FName("PhysicsActor"));
    CrateBox->SetSimulatePhysics(true);
    CrateBox->SetEnableGravity(false);
    CrateBox->RegisterComponent();
    // The mass comes from the physics body and is not assumed. The impulse is 100 x 20 = 2000, so
    // the velocity gained is 2000 / Mass; the tolerance is 0.1 % of that.
    const double Mass = CrateBox->GetMass();
    ASSERT_GT(Mass, 0);
    // The hit point is the centre of the crate, so the impulse pushes it without spinning it. The
    // velocity is read straight away, with no world tick between.
    HandleContactHit(nullptr, Crate, FVector(0, 20, 0), Crate->GetActorLocation());
    EXPECT_NEAR(CrateBox->GetPhysicsLinearVelocity().Y, 2000 / Mass, 1e-3 * (2000 / Mass));
}

TEST_F(ContactTest, PalletIsShovedOncePerFrameTowardSeventyPercentOfTheVehicleAndNeverWhileCarried)
{
    AActor* Floor = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* FloorBox = NewObject<UBoxComponent>(Floor, UBoxComponent::StaticClass(), FName("Floor"));
    Floor->SetRootComponent(FloorBox);
    FloorBox->SetBoxExtent(FVector(2000, 2000, 10));
    FloorBox->SetMobility(EComponentMobility::Static);
    FloorBox->SetCollisionProfileName(FName("BlockAll"));
    FloorBox->RegisterComponent();
    // The box is 10 cm in half height, so its top lies at z 0, the level from which the pallet's
    // RestHeight is used below.
    Floor->SetActorLocation(FVector(0, 0, -10));

    ATalmoPallet* Pallet = World->SpawnActor<ATalmoPallet>(FVector(0, 0, ATalmoPallet::RestHeight));
    for (int32 i = 0; i < 30; ++i) World->Tick(1.f / 60.f);  // settle
    Pallet->Carried = true;
    HandleContactHit(nullptr, Pallet, FVector(100, 0, 0), Pallet->GetActorLocation());
    EXPECT_NE(Pallet->LastShoveFrame, GFrameCounter) << "a carried pallet is never shoved";

    Pallet->Carried = false;
    HandleContactHit(nullptr, Pallet, FVector(100, 0, 0), Pallet->GetActorLocation());
    // The frame counter has not moved since the call above, so LastShoveFrame already equals it
    // and the hit is dropped. Without this rule, a vehicle that reports several contacts in one
    // frame would push several times.
    HandleContactHit(nullptr, Pallet, FVector(100, 0, 0), Pallet->GetActorLocation());  // same frame: ignored
    EXPECT_EQ(Pallet->LastShoveFrame, GFrameCounter);
    // The push shows up as motion only once physics has stepped. The wanted speed is 0.7 x 100 =
    // 70 cm/s.
    World->Tick(1.f / 60.f);
    // Wanted 70 cm/s; the frame's push gains about 0.8 of it before friction and damping take their share.
    const double Speed = Pallet->Collision->GetPhysicsLinearVelocity().X;
    EXPECT_GT(Speed, 20);
    EXPECT_LT(Speed, 70) << "never past the wanted velocity";
}
