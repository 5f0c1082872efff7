// The truck: door entry and exit, the road speed model, the yaw model, the pose test's boxes and the driver
// carried with the cab.
#include "Engine/Core/SameBits.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/ContactFeedback.h"
#include "Talmorune/Vehicles/Truck.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A flat floor, the player on it and a truck standing on the floor 20 m away with one driver-side door on its
// left.
class TruckTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(20000);
        Truck = World->SpawnActor<ATalmoTruck>(ATalmoTruck::StaticClass(), FTransform(TruckAt));
        Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(TruckAt + FVector(60, -150, -60)));
        Door->ExitLocation = TruckAt + FVector(60, -230, -205.575);
        Door->SeatLocation = TruckAt + FVector(11, -63, 79.425);
        Door->TruckId = 4;
        Door->AttachToActor(Truck, FAttachmentTransformRules::KeepWorldTransform);
        Truck->Doors.Add(Door);
    }
    void TearDown() override { Destroy(); }
    void Begin()
    {
        World->BeginPlay();
        Frames(2);
    }
    // Puts the player at a ground-plane distance from the door's exit point and presses F.
    bool EnterFrom(double Distance, double Height = 0)
    {
        const FVector Exit = Door->ExitLocation;
        Player->SetActorLocation(FVector(Exit.X - Distance, Exit.Y, 92 + Height));
        return Truck->TryEnter(Player);
    }
    void DriveAway()
    {
        ASSERT_TRUE(EnterFrom(100));
        Truck->ToggleIgnition();
        Frames(60);
        ASSERT_EQ(Truck->Ignition, ETalmoIgnition::Running);
        Player->HandsOnWheel = true;
    }

    const FVector TruckAt = FVector(2000, 0, 205.575);
    ATalmoTruck* Truck = nullptr;
    ATalmoDoor* Door = nullptr;
};
}  // namespace

TEST_F(TruckTest, EntersOnlyWithinReachOfADoorExitPoint)
{
    Begin();
    EXPECT_FALSE(EnterFrom(240)) << "240 cm is out of reach";
    EXPECT_TRUE(EnterFrom(239, 120)) << "height does not count";
    EXPECT_EQ(Truck->Driver, Player);
    EXPECT_EQ(Player->Driving, Truck);
    EXPECT_EQ(Player->Seat, Door);
    EXPECT_FALSE(Door->IsOpen) << "the driver's door closes";
    EXPECT_EQ(Player->TimedMessage, Truck->GetControlsHelp());
}

TEST_F(TruckTest, EmptyDoorListOrPassengerDoor)
{
    Door->DriverSide = false;
    Begin();
    EXPECT_TRUE(EnterFrom(100));
    EXPECT_EQ(Truck->Driver, nullptr) << "a passenger does not drive";
    EXPECT_EQ(Player->Seat, Door);
    EXPECT_TRUE(Door->IsOpen);

    Truck->Doors.Reset();
    Player->Seat = nullptr;
    EXPECT_FALSE(EnterFrom(100));
}

TEST_F(TruckTest, ExitRefusedAboveFiveCentimetresPerSecond)
{
    Begin();
    ASSERT_TRUE(EnterFrom(100));
    Truck->Speed = 5.01f;
    EXPECT_FALSE(Truck->TryExit());
    EXPECT_EQ(Player->TimedMessage, "Pare o caminhao com Espaco antes de sair.");
    EXPECT_EQ(Player->Driving, Truck);
    Truck->Speed = -5.f;
    EXPECT_TRUE(Truck->TryExit());
    EXPECT_EQ(Truck->Driver, nullptr);
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Player->Seat, nullptr);
    EXPECT_TRUE(Door->IsOpen) << "leaving opens the door";
    EXPECT_TRUE(Truck->BrakeHeld);
}

TEST_F(TruckTest, SpeedFollowsThrottleBrakeAndReverseAtTheirRates)
{
    Begin();
    DriveAway();
    // Boosted full throttle: target 560 cm/s approached at 180 cm/s² (the boost lives while W is held).
    Player->WHeld = true;
    Truck->SpeedBoost = true;
    Truck->ThrottleInput = 1.f;
    Frames(60);
    EXPECT_NEAR(Truck->Speed, 180.f, 1.f);
    Truck->SpeedBoost = false;
    Frames(120);
    EXPECT_NEAR(Truck->Speed, 280.f, 0.5f) << "top forward speed without boost";
    // The brake brings 280 cm/s to rest at 400 cm/s²: 0.7 s.
    Truck->BrakeHeld = true;
    Frames(36);
    EXPECT_NEAR(Truck->Speed, 280.f - 400.f * 0.6f, 1.f);
    Frames(7);
    EXPECT_NEAR(Truck->Speed, 0.f, 0.01f);
    // Reverse from +200: brake to 0 at 220 cm/s², then on to -140 at 90 cm/s².
    Truck->BrakeHeld = false;
    Truck->Speed = 200.f;
    Truck->ThrottleInput = -1.f;
    Frames(30);
    EXPECT_NEAR(Truck->Speed, 200.f - 220.f * 0.5f, 1.f);
    Frames(60 + 120);
    EXPECT_NEAR(Truck->Speed, -140.f, 0.5f);
}

TEST_F(TruckTest, UndrivenTruckCoastsToRestAndLongFramesCountAsATenth)
{
    Begin();
    Truck->Speed = 180.f;
    World->Tick(0.5f);
    EXPECT_NEAR(Truck->Speed, 180.f - 180.f * 0.1f, 0.01f) << "a 0.5 s frame advances as 0.1 s";
    Frames(60);
    EXPECT_NEAR(Truck->Speed, 0.f, 0.01f);
}

TEST_F(TruckTest, YawRateFollowsTheBicycleModelAndCarriesTheDriversView)
{
    Truck->TrailerCollisionExtent = FVector(0, 0, 0);  // a tractor alone turns in the open
    Begin();
    DriveAway();
    Truck->Speed = 280.f;
    Truck->SteeringAngle = 30.f;
    Truck->SteeringInput = 1.f;
    const double YawBefore = Truck->GetActorRotation().Yaw;
    const double ControlYawBefore = Controller->GetControlRotation().Yaw;
    Truck->ThrottleInput = 1.f;
    Frames(60);
    // tan(30°) x 280 / 460 rad/s = 20.1 °/s.
    const double Turned = FRotator::NormalizeAxis(Truck->GetActorRotation().Yaw - YawBefore);
    EXPECT_NEAR(Turned, 20.1, 0.3);
    EXPECT_NEAR(FRotator::NormalizeAxis(Controller->GetControlRotation().Yaw - ControlYawBefore), Turned, 1e-3)
        << "the desktop driver's view turns with the cab";
    const FVector Eye = Truck->GetDriverViewLocation();
    EXPECT_NEAR(Player->GetActorLocation().X, Eye.X, 1e-3);
    EXPECT_NEAR(Player->GetActorLocation().Z, Eye.Z - (Player->EyeHeightCm - 90.0), 1e-3);
}

TEST_F(TruckTest, PoseTestUsesTheCabAndTrailerBoxesOnly)
{
    Begin();
    FHitResult Hit;
    const FQuat Q = Truck->GetActorQuat();
    EXPECT_TRUE(Truck->CheckPose(Truck->GetActorLocation(), Q, &Hit));
    // A wall behind the cab meets the trailer box; the same wall far out to the side meets nothing.
    AActor* Wall = Box(TruckAt + FVector(-1095, 0, 0), FVector(20, 300, 300), "BlockAllDynamic");
    Wall->GetRootComponent()->SetMobility(EComponentMobility::Movable);
    EXPECT_FALSE(Truck->CheckPose(Truck->GetActorLocation(), Q, &Hit));
    Wall->SetActorLocation(TruckAt + FVector(-1095, 2000, 0));
    EXPECT_TRUE(Truck->CheckPose(Truck->GetActorLocation(), Q, &Hit));
    // The player driving it and its doors never block it.
    ASSERT_TRUE(EnterFrom(100));
    EXPECT_TRUE(Truck->CheckPose(Truck->GetActorLocation(), Q, &Hit));
}

// Across the trailer, 11 m behind the cab, and across the drive wheels between trailer and cab: a machine's pose
// box and the walking player meet the truck there.
TEST_F(TruckTest, AParkedTruckIsSolidBehindItsCab)
{
    Begin();
    for (const double Behind : {1095.0, 330.0})
    {
        const FVector Beside = TruckAt + FVector(-Behind, 400, -120);
        FHitResult Hit;
        ASSERT_TRUE(World->SweepSingleByChannel(Hit, Beside, Beside - FVector(0, 800, 0), FQuat::Identity, ECC_Pawn,
                                                FCollisionShape::MakeBox(FVector(100, 60, 40)), FCollisionQueryParams()))
            << Behind;
        EXPECT_EQ(Hit.GetActor(), Truck) << Behind;
        EXPECT_NEAR(Hit.Location.Y, TruckAt.Y + 124 + 60, 1.0) << Behind << " cm behind: the box stops at the truck's side";
        Player->SetActorLocation(FVector(Beside.X, Beside.Y, 92));
        Player->SetActorLocation(FVector(Beside.X, TruckAt.Y, 92), true);
        EXPECT_GT(Player->GetActorLocation().Y, TruckAt.Y + 124) << Behind << " cm behind: the player walked into the truck";
    }
}

TEST_F(TruckTest, EnterRoadReachesTheTruckThroughItsDoorBeyondTheVehicleReach)
{
    Begin();
    const FVector Exit = Door->ExitLocation;
    Player->SetActorLocation(FVector(Exit.X - 100, Exit.Y, 92));
    ASSERT_GT(FVector::Dist2D(Player->GetActorLocation(), Truck->GetActorLocation()), 220.0);
    Player->OnEnterAction();
    EXPECT_EQ(Player->Driving, Truck);
    Player->OnEnterAction();  // F again leaves
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Player->Seat, nullptr);
}

TEST_F(TruckTest, ParkedTruckDoorsFollowEveryMoveAndEveryOverwrite)
{
    Begin();
    const FVector Exit = Door->ExitLocation;
    const FVector ExitLocal = Truck->GetActorTransform().InverseTransformPosition(Exit);
    Frames(5);
    EXPECT_EQ(Door->ExitLocation, Exit) << "parked, the points stay where they were written";

    // Someone else writes the door: the truck's next tick puts its points back.
    Door->ExitLocation = FVector::ZeroVector;
    Door->SeatYaw = 123.f;
    Frames(1);
    EXPECT_EQ(Door->ExitLocation, Exit);
    EXPECT_EQ(Door->SeatYaw, static_cast<float>(Truck->GetActorRotation().Yaw));

    // Turned and moved where it stands, the points come along.
    Truck->SetActorLocationAndRotation(TruckAt + FVector(300, 0, 0), FRotator(0, 90, 0));
    Frames(1);
    EXPECT_TRUE(Door->ExitLocation.Equals(Truck->GetActorTransform().TransformPosition(ExitLocal), 1e-6));
    EXPECT_NEAR(Door->SeatYaw, 90.f, 1e-4f);

    // New truck-local points are used at once.
    Truck->DoorExitPoints[0] += FVector(0, -40, 0);
    Frames(1);
    EXPECT_TRUE(Door->ExitLocation.Equals(Truck->GetActorTransform().TransformPosition(ExitLocal + FVector(0, -40, 0)), 1e-6));
}

// The wheel's turn is made again only when an input changes: after every change, one frame leaves on the wheel
// the very bits the turn made from scratch gives.
TEST_F(TruckTest, SteeringWheelTakesEveryChangeOfItsTurnAndEveryOverwrite)
{
    Begin();
    DriveAway();
    Truck->SteeringInput = 0.5f;
    Frames(400);   // the angle settles: it stops changing once within 1e-4 degrees of 15
    const float Settled = Truck->SteeringAngle;
    Frames(1);
    ASSERT_EQ(Truck->SteeringAngle, Settled);
    ASSERT_EQ(Truck->Speed, 0.f);

    USceneComponent* Wheel = Truck->FindPart(FName("SteeringWheel"));
    ASSERT_TRUE(Wheel);
    const auto TurnFromScratch = [&] { return GetSteeringWheelTransform(Truck, Truck->SteeringAngle * 1.15f).Rotator(); };
    const struct
    {
        const char* Change;
        std::function<void()> Apply;
        bool bTurnChanges;
    } Cases[] = {
        {"nothing", [] {}, false},
        {"someone else turns the wheel", [&] { Wheel->SetRelativeRotation(FRotator(5, 6, 7)); }, false},
        {"the column turns to face the back, so the turn flips", [&] { Truck->WheelPivot->SetRelativeRotation(FRotator(0, 180, 0)); }, true},
        {"the column turns back", [&] { Truck->WheelPivot->SetRelativeRotation(FRotator(0, 0, 0)); }, true},
        {"the driver steers the other way", [&] { Truck->SteeringInput = -0.5f; }, true},
    };
    for (const auto& C : Cases)
    {
        Frames(3);   // long enough to be skipping
        const FRotator Before = Wheel->GetRelativeRotation();
        C.Apply();
        Frames(1);
        EXPECT_TRUE(SameBits(Wheel->GetRelativeRotation(), TurnFromScratch())) << C.Change;
        EXPECT_EQ(!SameBits(Wheel->GetRelativeRotation(), Before), C.bTurnChanges) << C.Change;
    }
}

// The model copies the contact body's bounce: after every change of the bounce and every overwrite of the model,
// one frame leaves the model at the bounce's offset in the truck's frame, to the bit.
TEST_F(TruckTest, ModelFollowsTheContactBounceAndPutsBackAnOverwrite)
{
    FActorSpawnParameters Deferred;
    Deferred.bDeferConstruction = true;
    ATalmoContactBody* Contact = World->SpawnActor<ATalmoContactBody>(ATalmoContactBody::StaticClass(), FTransform(TruckAt), Deferred);
    Contact->Suspension = true;
    Contact->FinishSpawning(FTransform(TruckAt));
    Truck->ContactFeedback = Contact;
    Truck->SetActorRotation(FRotator(0, 30, 0));
    Begin();
    Frames(5);

    const auto BounceInTruck = [&] {
        return Truck->GetActorQuat().UnrotateVector(Contact->VisualRoot->GetComponentLocation() - Contact->GetActorLocation());
    };
    const struct
    {
        const char* Change;
        std::function<void()> Apply;
    } Cases[] = {
        {"nothing", [] {}},
        {"someone else moves the model", [&] { Truck->ModelRoot->SetRelativeLocation(FVector(0, 0, 40)); }},
        {"the body rings", [&] { Contact->VisualRoot->SetRelativeLocation(FVector(1.5, -0.5, -2)); }},
        {"it rings on", [] {}},
    };
    for (const auto& C : Cases)
    {
        Frames(3);   // long enough to be skipping while the model stands still
        C.Apply();
        Frames(1);
        EXPECT_TRUE(SameBits(Truck->ModelRoot->GetRelativeLocation(), BounceInTruck())) << C.Change;
    }
    EXPECT_GT(Truck->ModelRoot->GetRelativeLocation().Size(), 0.5) << "still ringing, so the last case moved the model";
}
