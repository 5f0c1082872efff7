// Passenger cars: door-point entry by kind, the parked/driven pairing with the visual car, the exit search
// around the body, the speed limits, the pose box and a car carried by a tow truck.
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/PassengerCar.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A flat floor, the player, and a 440 x 180 x 140 cm box car parked at the origin facing +X, begun play.
class PassengerCarTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override { Build("Sedan"); }
    // Builds the scene in the order the car needs: meshes first, then the visual car, then the car
    // with its fields set before BeginPlay. The two frames afterwards let the parked car settle on
    // its visual car before a test reads its pose.
    void Build(const char* Kind)
    {
        Create(20000, FTransform(FVector(-25, -400, 92)));

        ParkedMesh = NewObject<UStaticMesh>();
        FMeshPrimitive Box;
        Box.Size = FVector(440, 180, 140);
        // Raised by half its height, so the box spans Z 0 to 140 and the body stands on the floor.
        Box.Transform = FTransform(FVector(0, 0, 70));
        ParkedMesh->Primitives.Add(Box);
        ParkedMesh->MarkGeometryChanged();
        DrivingMesh = NewObject<UStaticMesh>();
        // Both meshes hold the same box, so the pointer alone tells which one the visual car is
        // showing.
        DrivingMesh->Primitives.Add(Box);
        DrivingMesh->MarkGeometryChanged();

        Visual = World->SpawnActor<AStaticMeshActor>(AStaticMeshActor::StaticClass(), FTransform(FVector(0, 0, 0)));
        Visual->GetStaticMeshComponent()->SetStaticMesh(ParkedMesh);
        // Spawned 5 m off on both axes, so finding the car at the origin later proves that it was
        // brought to its visual car.
        Car = World->SpawnActor<ATalmoPassengerCar>(ATalmoPassengerCar::StaticClass(), FTransform(FVector(500, 500, 0)));
        Car->VisualCar = Visual;
        Car->Kind = FName(Kind);
        Car->DrivingBody = DrivingMesh;
        World->BeginPlay();
        Frames(2);
    }
    void TearDown() override { Destroy(); }
    // Enters from the driver's door, starts the engine and takes the wheel.
    void EnterAndStart()
    {
        // For the sedan this is Y -139 - 30 = -169, well inside the 80 cm reach of the door.
        Player->SetActorLocation(Car->GetDoorPoint(true) - FVector(0, 30, 0));
        // A failed ASSERT returns from this helper alone; the calling test carries on, so its
        // later failures may stem from here.
        ASSERT_TRUE(ATalmoPassengerCar::EnterNearestCar(Player));
        ASSERT_EQ(Player->Driving, Car);
        Car->ToggleIgnition();
        // One second of frames, enough for the ignition to get from the toggle to Running.
        Frames(60);
        ASSERT_EQ(Car->Ignition, ETalmoIgnition::Running);
        Player->HandsOnWheel = true;
    }

    UStaticMesh* ParkedMesh = nullptr;
    UStaticMesh* DrivingMesh = nullptr;
    AStaticMeshActor* Visual = nullptr;
    ATalmoPassengerCar* Car = nullptr;
};
}  // namespace

TEST_F(PassengerCarTest, ParkedCarFollowsItsVisualCarWithTheBodyBounds)
{
    EXPECT_TRUE(Car->GetActorLocation().Equals(FVector(0, 0, 75), 1e-3)) << "raised by the ground clearance";
    // Not measured from the raised car's origin, which would give 70 - 75 = -5.
    EXPECT_TRUE(Car->ParkedBodyCenter.Equals(FVector(0, 0, 70), 1e-6));
    EXPECT_TRUE(Car->ParkedBodyExtent.Equals(FVector(220, 90, 70), 1e-6));
    EXPECT_EQ(Car->ParkedBody, ParkedMesh);
    for (const UStaticMeshComponent* Wheel : Car->AnimatedWheels) EXPECT_FALSE(Wheel->IsVisible());

    // While parked, the visual car leads: moving it must bring the car along, with the clearance
    // still added on Z.
    Visual->SetActorLocationAndRotation(FVector(300, 40, 0), FRotator(0, 90, 0));
    Frames(1);
    EXPECT_TRUE(Car->GetActorLocation().Equals(FVector(300, 40, 75), 1e-3));
    EXPECT_NEAR(Car->GetActorRotation().Yaw, 90.0, 1e-3);
}

// A parked car is put on its visual car only when something moved: after every move of either and every change
// of the clearance, one frame puts it back where a sync from scratch puts it.
TEST_F(PassengerCarTest, ParkedCarStandsOnItsVisualCarAfterEveryMove)
{
    // The cases run in order on the same car and their changes add up, so the expected pose is
    // worked out from the visual car and clearance as they stand after each one.
    const struct
    {
        const char* Change;
        std::function<void()> Apply;
    } Cases[] = {
        {"nothing", [] {}},
        {"someone else moves the car", [&] { Car->SetActorLocation(FVector(900, 30, 12)); }},
        {"someone else turns the car", [&] { Car->SetActorRotation(FRotator(0, -40, 0)); }},
        {"the visual car turns where it stands", [&] { Visual->SetActorRotation(FRotator(0, 25, 0)); }},
        {"the visual car moves", [&] { Visual->SetActorLocation(FVector(-120, 60, 0)); }},
        {"the clearance changes", [&] { Car->GroundClearance = 82.f; }},
    };
    for (const auto& C : Cases)
    {
        Frames(3);   // parked long enough to be skipping
        C.Apply();
        Frames(1);
        // A sync from anywhere lands within rounding of the target; from the target it lands on it.
        EXPECT_TRUE(Car->GetActorLocation().Equals(Visual->GetActorLocation() + FVector(0, 0, Car->GroundClearance), 1e-9)) << C.Change;
        EXPECT_TRUE(Car->GetActorQuat().Equals(Visual->GetActorQuat(), 1e-12)) << C.Change;
    }
}

TEST_F(PassengerCarTest, DoorPointsAndControlsLineByKind)
{
    struct FCase
    {
        const char* Kind;
        // Distance from the car's centre line to a door point. The car stands at the origin facing
        // +X, so the driver's door is at -Y and the passenger's at +Y.
        double Lateral;
        const char* Label;
    };
    const FCase Cases[] = {
        {"Pickup", 150, "RAM 1500 |"},
        {"Beetle", 110, "FUSCA |"},
        {"Sedan", 139, "SEDA BMW |"},
        {"Hatch", 139, "SEDA BMW |"},
        {"ElectricCart", 139, "TRANSPORTE ELETRICO | F entrar/sair | E ligar/desligar"},
    };
    for (const FCase& C : Cases)
    {
        // No frame runs between this write and the checks, so the door points and the help line
        // must read the kind when called.
        Car->Kind = FName(C.Kind);
        EXPECT_TRUE(Car->GetDoorPoint(true).Equals(FVector(-25, -C.Lateral, 92), 1e-6)) << C.Kind;
        EXPECT_TRUE(Car->GetDoorPoint(false).Equals(FVector(-25, C.Lateral, 92), 1e-6)) << C.Kind;
        EXPECT_TRUE(Car->GetControlsHelp().StartsWith(C.Label, ESearchCase::CaseSensitive)) << C.Kind << ": " << *Car->GetControlsHelp();
    }
}

TEST_F(PassengerCarTest, FTakesTheCarOnlyCloserThan80cmToADoor)
{
    const FVector Door = Car->GetDoorPoint(true);
    // The limit is exclusive: exactly 80 cm fails and 79 cm passes. The player is put at the door
    // point's own height, so the whole offset lies along Y.
    Player->SetActorLocation(Door - FVector(0, 80, 0));
    EXPECT_FALSE(ATalmoPassengerCar::EnterNearestCar(Player)) << "80 cm goes on to the other roads";
    EXPECT_EQ(Player->Driving, nullptr);

    Player->SetActorLocation(Door - FVector(0, 79, 0));
    EXPECT_TRUE(ATalmoPassengerCar::EnterNearestCar(Player));
    EXPECT_EQ(Player->Driving, Car);
    // Entering reverses the pairing: the visual car now hangs on the car and is carried by it,
    // where the parked car followed the visual one.
    EXPECT_EQ(Visual->GetAttachParentActor(), Car);
    EXPECT_EQ(Visual->GetStaticMeshComponent()->GetStaticMesh(), DrivingMesh);
    for (const UStaticMeshComponent* Wheel : Car->AnimatedWheels) EXPECT_TRUE(Wheel->IsVisible());
    EXPECT_EQ(Player->TimedMessage, Car->GetControlsHelp());
    EXPECT_NEAR(Controller->GetControlRotation().Pitch, -8.0, 1e-3);
    // The car's origin is at Z 75, so the eye sits 44 cm above it and 40 cm towards the driver's
    // side.
    EXPECT_TRUE(Car->GetDriverViewLocation().Equals(FVector(-25, -40, 119), 1e-3));
    EXPECT_FALSE(ATalmoPassengerCar::EnterNearestCar(Player)) << "a driver's F goes on to the exit";
}

TEST_F(PassengerCarTest, SpeedLimitsWithBoostAndInReverse)
{
    EnterAndStart();
    Player->WHeld = true;  // the boost holds while W is held
    Car->SpeedBoost = true;
    Car->ThrottleInput = 1.f;
    Frames(600);
    EXPECT_NEAR(Car->Speed, 1240.f, 0.5f) << "620 x 2 with the boost";
    Car->SteeringInput = 1.f;
    Frames(10);
    // Index 0 is a front wheel and index 2 a rear one; reordering the wheel array would break
    // these checks.
    const FRotator Front = Car->AnimatedWheels[0]->GetRelativeRotation();
    const FRotator Rear = Car->AnimatedWheels[2]->GetRelativeRotation();
    EXPECT_NEAR(Front.Yaw, Car->SteeringAngle, 0.01) << "front wheels steer";
    EXPECT_NEAR(Rear.Yaw, 0.0, 0.01);

    Car->SteeringInput = 0.f;
    Car->SpeedBoost = false;
    Car->ThrottleInput = -1.f;
    // Fifteen seconds, to brake from +1240 through zero and settle at the reverse limit.
    Frames(900);
    EXPECT_NEAR(Car->Speed, -200.f, 0.5f);
}

TEST_F(PassengerCarTest, BodyBoxStopsTheCarAtAWall)
{
    // The second vector holds half sizes, so the near face stands at X 600 - 20 = 580.
    Box(FVector(600, 0, 100), FVector(20, 400, 100));
    EnterAndStart();
    Car->ThrottleInput = 1.f;
    Frames(300);
    // The body is 440 long, so its nose is 220 ahead of the origin. The pose box reaches 217,
    // which lets the nose pass the face at 580 by up to 3 cm; the limit adds 0.5 of slack.
    const double Front = Visual->GetActorLocation().X + 220;
    EXPECT_LE(Front, 583.5) << "the pose box is 3 cm shorter than the body at each end";
    EXPECT_GE(Front, 570.0) << "it stops close to the wall";
    // The throttle is still held against the wall, hence the wide tolerance.
    EXPECT_NEAR(Car->Speed, 0.f, 60.f);
}

TEST_F(PassengerCarTest, LeavingFindsTheFreeSideAndParksTheCar)
{
    EnterAndStart();
    Car->Speed = 6.f;
    EXPECT_FALSE(Car->TryExit());
    EXPECT_EQ(Player->TimedMessage, "Pare o carro com Espaco antes de sair.");
    Car->Speed = 0.f;

    // A wall along the driver's side of the car.
    Box(FVector(0, -160, 100), FVector(600, 40, 100));
    ASSERT_TRUE(Car->TryExit());
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Car->Driver, nullptr);
    EXPECT_GT(Player->GetActorLocation().Y, 100.0) << "out on the passenger side";
    // Leaving must undo what entering did: visual car detached, parked mesh back, animated wheels
    // hidden. Otherwise the parked car could not follow its visual car again.
    EXPECT_EQ(Visual->GetAttachParentActor(), nullptr);
    EXPECT_EQ(Visual->GetStaticMeshComponent()->GetStaticMesh(), ParkedMesh);
    for (const UStaticMeshComponent* Wheel : Car->AnimatedWheels) EXPECT_FALSE(Wheel->IsVisible());
    EXPECT_TRUE(Car->BrakeHeld);
    EXPECT_EQ(Player->TimedMessage, "Voce saiu do carro. WASD para caminhar.");
}

TEST_F(PassengerCarTest, BoxedInCarRefusesTheExit)
{
    EnterAndStart();
    // The walls begin 130 cm from the centre line and cover both door points at 139. The lane
    // ahead of and behind the car stays open, yet the exit must still be refused.
    Box(FVector(0, -210, 100), FVector(800, 80, 100));
    Box(FVector(0, 210, 100), FVector(800, 80, 100));
    EXPECT_FALSE(Car->TryExit());
    EXPECT_EQ(Player->Driving, Car);
    EXPECT_EQ(Player->TimedMessage, "Portas bloqueadas. Afaste o carro dos obstaculos antes de sair.");
}

TEST_F(PassengerCarTest, CarOnATowTruckCannotBeEnteredAndStaysStill)
{
    // A plain box far below the floor stands in for the truck: being attached to another actor is
    // what marks the car as carried, and at this depth the box touches nothing.
    AActor* Bed = Box(FVector(0, 0, -500), FVector(10, 10, 10));
    // Running and moving beforehand, so the single frame after the attachment has to clear both.
    Car->Ignition = ETalmoIgnition::Running;
    Car->Speed = 300.f;
    Visual->AttachToActor(Bed, FAttachmentTransformRules::KeepWorldTransform);
    Frames(1);
    EXPECT_EQ(Car->Ignition, ETalmoIgnition::Off);
    EXPECT_EQ(Car->Speed, 0.f);

    const FVector Before = Car->GetActorLocation();
    Player->SetActorLocation(Car->GetDoorPoint(true) - FVector(0, 30, 0));
    // True here means the key press was handled, not that the player got in; the null Driving and
    // the message below tell the two apart.
    EXPECT_TRUE(ATalmoPassengerCar::EnterNearestCar(Player)) << "the key is used up";
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Player->TimedMessage, "Este carro esta no guincho. Descarregue e desengate antes de entrar.");
    Frames(30);
    EXPECT_TRUE(Car->GetActorLocation().Equals(Before, 1e-6));
}

TEST_F(PassengerCarTest, FKeyEntersAndLeavesAndTheHudNamesTheModel)
{
    Car->Kind = FName("Beetle");
    // The beetle's passenger door is at Y 110, so the player stands at 150, 40 cm from it.
    // Entering by that side still makes the player the driver.
    Player->SetActorLocation(Car->GetDoorPoint(false) + FVector(0, 40, 0));
    Player->OnEnterAction();
    ASSERT_EQ(Player->Driving, Car);
    EXPECT_EQ(ATalmoHUD::RoleLine(*Player), "FUSCA | MOTORISTA");
    // The same key now leaves. The engine was not started, so the car is at rest and the exit is
    // not refused for speed.
    Player->OnEnterAction();
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Player->TimedMessage, "Voce saiu do carro. WASD para caminhar.");
}
