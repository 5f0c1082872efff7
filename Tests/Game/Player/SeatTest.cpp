// Cab seats: taking a seat behind a door, the seat line, leaving beside the door (and a blocked exit), and
// the reset back to the start from a seat, a vehicle, the water or a death.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 60.f;

// A 100 m floor, the player standing at the origin and a door standing alone 3 m away: its seat 1.5 m up,
// its exit point on the floor 1.5 m beside it.
class SeatTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(5000, FTransform(FRotator(0, 30, 0), FVector(0, 0, 92)));

        Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(FVector(300, 0, 100)));
        Door->SeatLocation = FVector(300, 50, 150);
        Door->ExitLocation = FVector(300, -150, 0);
        Door->SeatYaw = 90.f;
        Door->TruckId = 4;
        Door->DriverSide = false;
        World->BeginPlay();
        Frames(5);
    }
    void TearDown() override { Destroy(); }
    ECollisionEnabled::Type CapsuleCollision() const { return Player->GetCapsuleComponent()->GetCollisionEnabled(); }
    EMovementMode Mode() const { return Player->GetCharacterMovement()->MovementMode; }

    ATalmoDoor* Door = nullptr;
};
}  // namespace

TEST_F(SeatTest, SeatPutsTheEyeAtTheSeatPointAndHoldsThePlayerStill)
{
    Player->ReachingRight = true;
    Player->SitInCab(Door);
    EXPECT_EQ(Player->Seat, Door);
    EXPECT_TRUE(Door->IsOpen);
    EXPECT_FALSE(Player->ReachingRight) << "both hands are released";
    EXPECT_EQ(Mode(), MOVE_None);
    EXPECT_EQ(CapsuleCollision(), ECollisionEnabled::NoCollision);
    EXPECT_EQ(Player->TimedMessage, FString("Caminhao 04 | passageiro. Mouse: olhar 360. F: sair."));
    EXPECT_NEAR(Controller->GetControlRotation().Pitch, -18.0, 1e-9);
    EXPECT_NEAR(Controller->GetControlRotation().Yaw, 90.0, 1e-9);
    // At once, before any tick: the camera drops its on-foot lead and eased height in the same call.
    EXPECT_LT(FVector::Dist(Player->Camera->GetComponentLocation(), Door->SeatLocation), 2.0);

    // Movement inputs are ignored while seated, and the disabled capsule does not fall from the seat height.
    for (int32 i = 0; i < 60; ++i)
    {
        Player->MoveForward(1.f);
        Player->MoveRight(1.f);
        World->Tick(Step);
    }
    // The camera sits on the capsule axis while seated, EyeHeightCm above the feet.
    const FVector Eye = Player->Camera->GetComponentLocation();
    EXPECT_NEAR(Eye.X, 300.0, 0.01);
    EXPECT_NEAR(Eye.Y, 50.0, 0.01);
    EXPECT_NEAR(Eye.Z, 150.0, 0.01);
    EXPECT_NEAR(FRotator::NormalizeAxis(Player->GetActorRotation().Yaw), 90.0, 1e-6);
}

// In VR the headset camera, wherever it stands in the play space, is moved onto the seat point, level.
TEST_F(SeatTest, VRSeatMovesTheHeadsetCameraOntoTheSeatPoint)
{
    Player->VRMode = true;
    Player->Camera->SetRelativeLocation(FVector(20, -10, 160));
    Player->SitInCab(Door);
    EXPECT_TRUE(Player->Camera->GetComponentLocation().Equals(Door->SeatLocation, 1e-6));
    EXPECT_NEAR(Controller->GetControlRotation().Pitch, 0.0, 1e-9);
    EXPECT_NEAR(Controller->GetControlRotation().Yaw, 90.0, 1e-9);
}

TEST_F(SeatTest, SeatLineNamesTheVehicleNumberAndRole)
{
    struct FCase
    {
        bool ReachStacker, DriverSide;
        int32 TruckId;
        const char* Line;
    };
    const FCase Cases[] = {
        {false, true, 12, "Caminhao 12 | motorista. Mouse: olhar 360. F: sair."},
        {false, false, 4, "Caminhao 04 | passageiro. Mouse: olhar 360. F: sair."},
        {true, true, 1, "Reach stacker 01 | operador. Mouse: olhar 360. F: sair."},
        {true, false, 1, "Reach stacker 01 | operador. Mouse: olhar 360. F: sair."},
    };
    for (const FCase& C : Cases)
    {
        Door->ReachStacker = C.ReachStacker;
        Door->DriverSide = C.DriverSide;
        Door->TruckId = C.TruckId;
        Player->SitInCab(Door);
        EXPECT_EQ(Player->TimedMessage, FString(C.Line));
        Player->Seat = nullptr;
    }
}

TEST_F(SeatTest, SeatRefusedWithoutDoorOrWhenSeatedOrDriving)
{
    ATalmoDoor* Other = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(FVector(-300, 0, 100)));
    Other->SeatLocation = FVector(-300, 0, 150);

    Player->TimedMessage = FString();
    Player->SitInCab(nullptr);
    EXPECT_EQ(Player->Seat, nullptr);
    EXPECT_EQ(Mode(), MOVE_Walking);

    Player->SitInCab(Door);
    const FVector Seated = Player->GetActorLocation();
    Player->TimedMessage = FString();
    Player->SitInCab(Other);
    EXPECT_EQ(Player->Seat, Door);
    EXPECT_FALSE(Other->IsOpen);
    EXPECT_TRUE(Player->TimedMessage.IsEmpty());
    EXPECT_EQ(Player->GetActorLocation(), Seated);

    Player->Seat = nullptr;
    ATalmoForklift* Vehicle = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 800, 0)));
    Player->Driving = Vehicle;
    Vehicle->Driver = Player;
    Player->SitInCab(Other);
    EXPECT_EQ(Player->Seat, nullptr);
    EXPECT_FALSE(Other->IsOpen);
    EXPECT_TRUE(Player->TimedMessage.IsEmpty());
}

TEST_F(SeatTest, CrouchedPlayerStandsUpBeforeTakingTheSeat)
{
    Player->Crouch();
    Frames(3);
    ASSERT_TRUE(Player->bIsCrouched);
    Player->SitInCab(Door);
    EXPECT_FALSE(Player->bIsCrouched);
    Frames(60);
    EXPECT_NEAR(Player->Camera->GetComponentLocation().Z, 150.0, 0.5) << "the eye eases back to standing height at the seat";
}

TEST_F(SeatTest, LeavingStandsBesideTheDoorAndWalksAgain)
{
    EXPECT_FALSE(Player->LeaveCab()) << "not seated";

    Player->SitInCab(Door);
    Door->IsOpen = false;
    ASSERT_TRUE(Player->LeaveCab());
    EXPECT_EQ(Player->Seat, nullptr);
    EXPECT_TRUE(Door->IsOpen);
    EXPECT_EQ(Player->GetActorLocation(), FVector(300, -150, 92));
    EXPECT_NEAR(Player->GetActorRotation().Yaw, 90.0, 1e-9);
    EXPECT_EQ(CapsuleCollision(), ECollisionEnabled::QueryAndPhysics);
    EXPECT_EQ(Mode(), MOVE_Walking);
    EXPECT_EQ(Player->TimedMessage, FString("Voce saiu da cabine. W A S D para caminhar."));

    for (int32 i = 0; i < 60; ++i)
    {
        Player->MoveForward(1.f);
        World->Tick(Step);
    }
    EXPECT_GT(FVector::Dist2D(Player->GetActorLocation(), FVector(300, -150, 0)), 100.0) << "walks off on the floor";
    EXPECT_NEAR(Player->GetActorLocation().Z, 92.0, 3.0) << "stands on the floor";
}

TEST_F(SeatTest, BlockedExitKeepsThePlayerSeated)
{
    Player->SitInCab(Door);
    const FVector Seated = Player->GetActorLocation();
    Door->IsOpen = false;
    Box(FVector(300, -150, 100), FVector(40, 40, 100));   // a wall where the exit capsule would stand

    EXPECT_FALSE(Player->LeaveCab());
    EXPECT_EQ(Player->Seat, Door);
    EXPECT_FALSE(Door->IsOpen);
    EXPECT_EQ(Player->GetActorLocation(), Seated);
    EXPECT_EQ(Mode(), MOVE_None);
    EXPECT_EQ(Player->TimedMessage, FString("Saida bloqueada. Abra a porta e tente novamente."));
}

TEST_F(SeatTest, ResetFromASeatReturnsToTheRecordedStart)
{
    Player->SitInCab(Door);
    Door->IsOpen = false;
    Frames(10);
    Player->Reset();
    EXPECT_EQ(Player->Seat, nullptr);
    EXPECT_FALSE(Door->IsOpen) << "the door keeps its state";
    EXPECT_EQ(Player->GetActorLocation(), Player->StartLocation);
    EXPECT_EQ(Player->StartLocation, FVector(0, 0, 92));
    EXPECT_NEAR(Controller->GetControlRotation().Yaw, 30.0, 1e-9);
    EXPECT_EQ(CapsuleCollision(), ECollisionEnabled::QueryAndPhysics);
    EXPECT_EQ(Mode(), MOVE_Walking);
    EXPECT_EQ(Player->TimedMessage, FString("De volta ao inicio."));
}

TEST_F(SeatTest, ResetClearsDeathAndEndsTheSwimAndItsDripping)
{
    Player->SetActorLocation(FVector(1000, 1000, 92));
    Player->IsDead = true;
    Player->Swimming = true;
    Player->WetTime = 0.f;
    Player->ReachingLeft = Player->ReachingRight = true;
    Player->Reset();
    EXPECT_FALSE(Player->IsDead);
    EXPECT_FALSE(Player->Swimming);
    EXPECT_EQ(Player->WetTime, 0.f);
    EXPECT_FALSE(Player->ReachingLeft);
    EXPECT_FALSE(Player->ReachingRight);
    EXPECT_EQ(Player->GetActorLocation(), FVector(0, 0, 92));
    EXPECT_EQ(Player->TimedMessage, FString("De volta ao inicio."));
}

// The vehicle is stopped before its exit, so only a blocked exit refuses: a forklift on the floor lets the
// driver out even at speed; one with no ground beside it keeps the driver, and the reset ends there.
TEST_F(SeatTest, ResetStopsTheDrivenVehicleAndEndsWhereItsExitRefuses)
{
    struct FCase
    {
        FVector VehicleAt;
        bool bExits;
    };
    const FCase Cases[] = {
        {FVector(800, 800, 0), true},
        {FVector(20000, 20000, 0), false},   // beyond the floor: no ground for an exit spot
    };
    for (const FCase& C : Cases)
    {
        ATalmoForklift* Vehicle = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(C.VehicleAt));
        Player->SetActorLocation(C.VehicleAt + FVector(0, 0, 150));
        Player->Driving = Vehicle;
        Vehicle->Driver = Player;
        Vehicle->Speed = 300.f;
        Player->IsDead = true;
        Player->TimedMessage = FString();

        Player->Reset();
        EXPECT_FALSE(Player->IsDead) << "done before the exit";
        EXPECT_EQ(Vehicle->Speed, 0.f);
        if (C.bExits)
        {
            EXPECT_EQ(Player->Driving, nullptr);
            EXPECT_EQ(Vehicle->Driver, nullptr);
            EXPECT_EQ(Player->GetActorLocation(), FVector(0, 0, 92));
            EXPECT_EQ(Player->TimedMessage, FString("De volta ao inicio."));
        }
        else
        {
            EXPECT_EQ(Player->Driving, Vehicle);
            EXPECT_EQ(Vehicle->Driver, Player);
            EXPECT_NE(Player->GetActorLocation(), FVector(0, 0, 92));
            EXPECT_NE(Player->TimedMessage, FString("De volta ao inicio."));
            Player->Driving = nullptr;
            Vehicle->Driver = nullptr;
        }
        Vehicle->Destroy();
    }
}

TEST(SeatRoster, PlayerSeatIsAVisibleDoorLink)
{
    const FProperty* P = ATalmoPlayer::StaticClass()->FindPropertyByName(FName("Seat"));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Kind, EPropertyKind::Object);
    EXPECT_EQ(P->GetPropertyClass(), ATalmoDoor::StaticClass());
    EXPECT_EQ(P->Flags, uint32(CPF_VisibleAnywhere));
}
