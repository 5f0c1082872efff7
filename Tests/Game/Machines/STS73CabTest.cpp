// The ship-to-shore crane's cab (entry box, one F per frame, exit test, field of view, joystick drag), its
// twistlocks (alignment tolerances, choice of container, release onto a support) and its live monitors.
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A quay floor with its top at z 0, the player on it and the crane at its port place (origin (-3000, -8000, 0)),
// so the cab box centre is at world (-2700, -13810, 3209.5).
class STS73CabTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        CreateWorld();
        Floor = Box(FVector(-3000, -8000, -10), FVector(20000, 9000, 10));
        AddPlayer(FTransform(FVector(-3000, -3000, 92)), false);
        Crane = World->SpawnActor<ATalmoSTS73>(ATalmoSTS73::StaticClass(), FTransform(FVector(-3000, -8000, 0)));
        World->BeginPlay();
    }
    void TearDown() override { Destroy(); }

    bool EnterFrom(const FVector& CabOffset)
    {
        Player->SetActorLocation(FVector(-2700, -13810, 3209.5) + CabOffset);
        return ATalmoSTS73::HandlePlayerEnterKey(Player);
    }
    void PowerOn()
    {
        Crane->ToggleIgnition();
        ASSERT_EQ(Crane->Ignition, ETalmoIgnition::Running);
    }

    ATalmoSTS73* Crane = nullptr;
};

TEST_F(STS73CabTest, EntryNeedsThePlayerInsideTheCabBox)
{
    struct FRow
    {
        FVector Offset;
        bool bEnters;
    };
    const FRow Rows[] = {{{150, 0, 0}, true}, {{151, 0, 0}, false}, {{0, -200, 0}, true}, {{0, 201, 0}, false},
                         {{0, 0, 140}, true}, {{0, 0, -141}, false}};
    for (const FRow& Row : Rows)
    {
        Crane->Driver = nullptr;
        Player->Driving = nullptr;
        ++GFrameCounter;
        EXPECT_EQ(EnterFrom(Row.Offset), Row.bEnters) << Row.Offset.X << " " << Row.Offset.Y << " " << Row.Offset.Z;
        EXPECT_EQ(Crane->Driver == Player, Row.bEnters);
    }
}

TEST_F(STS73CabTest, SwimmingOrSeatedPlayersDoNotEnter)
{
    Player->Swimming = true;
    ++GFrameCounter;
    EXPECT_FALSE(EnterFrom(FVector(0, 0, 0)));
    Player->Swimming = false;
    Player->Driving = Crane;   // driving something else already is refused by the entry itself
    EXPECT_FALSE(Crane->TryEnter(Player));
    EXPECT_EQ(Crane->Driver, nullptr);
}

TEST_F(STS73CabTest, TwoPressesInOneFrameEnterOnceAndExitRestoresTheView)
{
    Player->Camera->SetFieldOfView(80.f);
    ++GFrameCounter;
    ASSERT_TRUE(EnterFrom(FVector(0, 0, 0)));
    EXPECT_TRUE(ATalmoSTS73::HandlePlayerEnterKey(Player));
    EXPECT_EQ(Player->Driving, Crane) << "the second delivery of the same press must not leave the cab";
    EXPECT_FLOAT_EQ(Player->Camera->FieldOfView, 95.f);
    EXPECT_TRUE(Player->PrimaryActorTick.Prerequisites.Contains(TWeakObjectPtr<UObject>(Crane)));

    ++GFrameCounter;
    EXPECT_TRUE(ATalmoSTS73::HandlePlayerEnterKey(Player));
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Crane->Driver, nullptr);
    EXPECT_FLOAT_EQ(Player->Camera->FieldOfView, 80.f);
    EXPECT_NEAR(FVector::Dist(Player->GetActorLocation(), FVector(-2700, -13705, 3209.5)), 0, 0.01);
    EXPECT_FALSE(Player->PrimaryActorTick.Prerequisites.Contains(TWeakObjectPtr<UObject>(Crane)));
}

TEST_F(STS73CabTest, BlockedExitKeepsTheDriverAndStopsMotion)
{
    ++GFrameCounter;
    ASSERT_TRUE(EnterFrom(FVector(0, 0, 0)));
    PowerOn();
    Crane->GantryCommand = 1.f;
    Box(FVector(-2700, -13705, 3209.5), FVector(30, 30, 30));
    EXPECT_FALSE(Crane->TryExit());
    EXPECT_EQ(Crane->Driver, Player);
    EXPECT_EQ(Crane->Message, FString("Acesso bloqueado. Afaste o obstaculo antes de sair."));
    EXPECT_EQ(Crane->GantryCommand, 0.f);
}

TEST_F(STS73CabTest, JoystickDragDeflectsWithPowerAndIsSwallowedWithout)
{
    ++GFrameCounter;
    ASSERT_TRUE(EnterFrom(FVector(0, 0, 0)));
    Crane->GripJoysticks(1);
    EXPECT_TRUE(ATalmoSTS73::HandlePlayerMouseDelta(Player, 50.f, true)) << "power off: swallowed";
    EXPECT_EQ(Crane->JoystickDeflection[1].X, 0.0);
    EXPECT_EQ(Crane->TrolleyCommand, 0.f);

    PowerOn();
    Crane->GripJoysticks(1);
    EXPECT_TRUE(ATalmoSTS73::HandlePlayerMouseDelta(Player, 50.f, true));
    EXPECT_NEAR(Crane->JoystickDeflection[1].X, 0.4, 1e-6);
    EXPECT_NEAR(Crane->TrolleyCommand, -0.4f, 1e-6);
    EXPECT_TRUE(ATalmoSTS73::HandlePlayerMouseDelta(Player, 500.f, false));
    EXPECT_FLOAT_EQ(Crane->HoistCommand, 1.f) << "clamped to a full deflection";

    EXPECT_TRUE(ATalmoSTS73::HandlePlayerRelease(Player));
    EXPECT_EQ(Crane->HeldJoystick, -1);
    EXPECT_EQ(Crane->TrolleyCommand, 0.f);
    EXPECT_TRUE(Crane->HandsOnJoysticks);
    EXPECT_FALSE(ATalmoSTS73::HandlePlayerMouseDelta(Player, 10.f, true)) << "no joystick held: the mouse looks";
}

TEST_F(STS73CabTest, CabStartPointComesFromTheFirstCraneOnly)
{
    FVector L(1, 2, 3);
    FRotator R(4, 5, 6);
    ATalmoSTS73::GetCabStartPoint(World, L, R);
    EXPECT_NEAR(FVector::Dist(L, FVector(-2700, -13705, 3209.5)), 0, 0.01);
    EXPECT_EQ(R, FRotator(0, -90, 0));

    UWorld* Empty = UWorld::CreateWorld();
    L = FVector(1, 2, 3);
    R = FRotator(4, 5, 6);
    ATalmoSTS73::GetCabStartPoint(Empty, L, R);
    EXPECT_EQ(L, FVector(1, 2, 3));
    EXPECT_EQ(R, FRotator(4, 5, 6));
    UWorld::DestroyWorld(Empty);
}

// The spreader's pins span 596 x 220 cm, the container's corners 1192 x 220 in its own frame; a container
// scaled to half its length along Y puts its corners under the pins when it is turned 90 degrees from the head.
class STS73SpreaderTest : public STS73CabTest
{
protected:
    // The head resting at Drop + 129.55 over a container whose origin is at floor height + 129.55 + Lift.
    ATalmoContainer* AddContainer(const FVector& Offset, double Lift = 0)
    {
        const FVector At(-3000 + Offset.X, -12900 + Offset.Y, 129.55 + Lift + Offset.Z);
        return World->SpawnActor<ATalmoContainer>(ATalmoContainer::StaticClass(),
                                                  FTransform(FRotator(0, 90, 0).Quaternion(), At, FVector(1, 0.5, 1)));
    }
    void HeadAt(double Hoist)
    {
        Crane->HoistHeight = float(Hoist);
        Crane->ApplySpreaderPose();
    }
};

TEST_F(STS73SpreaderTest, LockNeedsPinsWithinFiveAndHeadWithinFourCentimetres)
{
    struct FRow
    {
        FVector Offset;
        bool bLocks;
    };
    const FRow Rows[] = {{{4.999, 0, 0}, true}, {{5.1, 0, 0}, false}, {{0, 0, 3.999}, true}, {{0, 0, -3.999}, true}, {{0, 0, 4.1}, false}};
    for (const FRow& Row : Rows)
    {
        HeadAt(259.1);
        ATalmoContainer* C = AddContainer(Row.Offset);
        EXPECT_EQ(Crane->LockTwistlocks(), Row.bLocks) << Row.Offset.X << " " << Row.Offset.Z;
        EXPECT_EQ(Crane->Cargo == C, Row.bLocks);
        EXPECT_EQ(C->ActorHasTag(FName("STS73Held")), Row.bLocks);
        if (!Row.bLocks)
        {
            EXPECT_EQ(Crane->Message, FString("ALINHE E APOIE OS QUATRO CANTOS | use velocidade fina"));
        }
        Crane->Cargo = nullptr;
        C->Destroy();
    }
}

TEST_F(STS73SpreaderTest, AnyAxisCommandBlocksLockAndRelease)
{
    HeadAt(259.1);
    AddContainer(FVector(0, 0, 0));
    Crane->GantryCommand = 1.f;
    EXPECT_FALSE(Crane->LockTwistlocks());
    Crane->GantryCommand = 0.f;
    ASSERT_TRUE(Crane->LockTwistlocks());
    Crane->HoistCommand = 1.f;
    EXPECT_FALSE(Crane->UnlockTwistlocks());
    EXPECT_EQ(Crane->Message, FString("APOIE A CARGA E PARE ANTES DE DESTRAVAR"));
    EXPECT_NE(Crane->Cargo, nullptr);
}

TEST_F(STS73SpreaderTest, NearestFreeContainerWithin180IsFound)
{
    HeadAt(259.1);
    EXPECT_EQ(Crane->FindCraneContainer(), nullptr);
    AddContainer(FVector(180, 0, 0));
    EXPECT_EQ(Crane->FindCraneContainer(), nullptr) << "180 cm is not closer than 180";
    ATalmoContainer* Near = AddContainer(FVector(0, 60, 0));
    AddContainer(FVector(0, -90, 0));
    EXPECT_EQ(Crane->FindCraneContainer(), Near);
    EXPECT_EQ(GetContainerTopCorner(nullptr, 2), FVector(0, 0, 0));
}

TEST_F(STS73SpreaderTest, ReleaseSetsTheContainerDownAndRidesOnlyTaggedSupports)
{
    for (const bool bFlatbed : {false, true})
    {
        Floor->Tags.Reset();
        if (bFlatbed) Floor->Tags.Add(FName("TalmoFlatbedSupport"));
        HeadAt(259.1);
        ATalmoContainer* C = AddContainer(FVector(0, 0, 0));
        ASSERT_TRUE(Crane->LockTwistlocks());
        ASSERT_TRUE(Crane->UnlockTwistlocks());
        EXPECT_EQ(Crane->Cargo, nullptr);
        EXPECT_EQ(C->Support, Floor);
        EXPECT_FALSE(C->ActorHasTag(FName("STS73Held")));
        EXPECT_NEAR(C->GetActorLocation().Z, 129.95, 0.01);
        EXPECT_EQ(C->GetAttachParentActor(), bFlatbed ? Floor : nullptr);
        C->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
        C->Destroy();
    }
}

TEST_F(STS73CabTest, LiveCamerasCaptureEveryFifthFrameOnlyWithADriver)
{
    if (!Crane->CameraFeed) GTEST_SKIP() << "no render targets without a renderer";
    for (int32 i = 0; i < 10; ++i) Crane->UpdateLiveCameras(1.f / 60.f);
    EXPECT_EQ(Crane->CameraCaptureCount, 0);
    EXPECT_EQ(Crane->CaptureTimer, 0.f);
    Crane->Driver = Player;
    Player->Driving = Crane;
    for (int32 i = 0; i < 10; ++i) Crane->UpdateLiveCameras(1.f / 60.f);
    EXPECT_EQ(Crane->CameraCaptureCount, 2);
    EXPECT_EQ(Crane->AlignmentCaptureCount, 2);
}
}  // namespace

TEST_F(STS73CabTest, LockedDesktopGripSitsOnTheCranesHandPlace)
{
    // The crane has no wheel: a locked grip must take the crane's own place for each hand, as the unlocked
    // hands do, never the steering-grip transform of a cab it does not have.
    ++GFrameCounter;
    ASSERT_TRUE(EnterFrom(FVector(0, 0, 0)));
    PowerOn();
    Crane->GripJoysticks(1);
    for (int32 h = 0; h < 2; ++h) Player->HandGripStates[h].State = EGripState::GRIP_LOCKED;
    Player->UpdateHandsAndArms(1.f / 60.f);
    for (int32 h = 0; h < 2; ++h)
    {
        FTransform Place;
        ASSERT_TRUE(ATalmoSTS73::GetPlayerHandTarget(Player, h == 0, Place));
        const USceneComponent* Glove = h == 0 ? Player->LeftHand : Player->RightHand;
        EXPECT_LT(FVector::Dist(Glove->GetComponentLocation(), Place.GetLocation()), 1e-6) << h;
    }
}

TEST_F(STS73CabTest, JoystickGripLocksOnlyOnceTheGloveIsOnItsStick)
{
    // The sticks are taken from the hands' rest place on the console, farther than the hands ease in the grip's
    // short wait before it locks; a grip locked early would replay the wrist short of the stick for good.
    if (!Player->HandOnlyRig) GTEST_SKIP() << "the hand-only meshes did not load";
    ++GFrameCounter;
    ASSERT_TRUE(EnterFrom(FVector(0, 0, 0)));
    Frames(30);
    Crane->GripJoysticks(0);
    double GloveAtLock[2] = {-1, -1};
    for (int32 Frame = 0; Frame < 180; ++Frame)
    {
        Frames(1);
        for (int32 h = 0; h < 2; ++h)
        {
            if (GloveAtLock[h] >= 0 || Player->HandGripStates[h].State != EGripState::GRIP_LOCKED) continue;
            FTransform Place;
            ASSERT_TRUE(ATalmoSTS73::GetPlayerHandTarget(Player, h == 0, Place));
            const USceneComponent* Glove = h == 0 ? Player->LeftHand : Player->RightHand;
            GloveAtLock[h] = FVector::Dist(Glove->GetComponentLocation(), Place.GetLocation());
        }
    }
    for (int32 h = 0; h < 2; ++h)
    {
        ASSERT_GE(GloveAtLock[h], 0.0) << "hand " << h << " never locked";
        EXPECT_LT(GloveAtLock[h], 2.0) << h;
        // The replayed wrist stays where the hand arrived: near the crane's wrist place for that stick (the glove
        // 7 cm ahead of the wrist along the hand), within the 2 cm the lock allows and the arm's last easing.
        FTransform Place;
        ATalmoSTS73::GetPlayerHandTarget(Player, h == 0, Place);
        const FVector Replayed = (Player->HandGripStates[h].WristRelative * Player->GetGripTarget(h).Transform).GetLocation();
        EXPECT_LT(FVector::Dist(Replayed, Place.GetLocation() - Place.GetRotation().GetForwardVector() * 7.0), 3.5) << h;
    }
}
