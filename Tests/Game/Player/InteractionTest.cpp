// The F, E and click roads: vehicles and doors in reach, the door toggle, pickups in and out of reach, the
// release of a hand, and the HUD lines that read the same state.
#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A flat floor and the player standing at the origin facing +X.
class InteractionTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    // Play is not started here, so a test can place its vehicles or doors first and then call
    // Begin, or call Begin and spawn into the running world.
    void SetUp() override { Create(); }
    void TearDown() override { Destroy(); }
    void Begin()
    {
        World->BeginPlay();
        Frames(2);
    }
    ATalmoDoor* DoorWithExitAt(const FVector& Exit)
    {
        // The actor stands 60 cm past the exit point and 100 cm up, so an exit at Y 120 has its
        // door at Y 180. The distances in these tests are those of the exit point, not of the
        // actor.
        ATalmoDoor* Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(Exit + FVector(0, 60, 100)));
        Door->ExitLocation = Exit;
        Door->SeatLocation = Exit + FVector(0, 80, 150);
        return Door;
    }
    // A 10 cm cube on the floor whose grip point lies near its centre.
    ATalmoPickup* PickupAt(const FVector& Location)
    {
        // Spawning is deferred so that the mesh and its scale are in place before the pickup's
        // BeginPlay, which reads the mesh name and starts the physics.
        ATalmoPickup* P = World->SpawnActorDeferred<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(Location));
        P->ItemMesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube.Cube"));
        P->ItemMesh->SetWorldScale3D(FVector(0.1, 0.1, 0.1));
        P->FinishSpawning(FTransform(Location));
        return P;
    }
    // Points the camera at a world point.
    void LookAt(const FVector& Target)
    {
        const FRotator R = (Target - Player->Camera->GetComponentLocation()).Rotation();
        // The control rotation and the camera are both turned, because the tests click right after
        // this call, with no frame in between to carry one over to the other.
        Controller->SetControlRotation(R);
        Player->Camera->SetWorldRotation(R);
    }
    // Compares the whole text. A message left by an earlier action matches too, so a test that
    // expects the same line twice has to clear it in between.
    bool Says(const char* Text) const { return Player->TimedMessage == Text; }
};
}  // namespace

TEST_F(InteractionTest, EnterWithNothingNearAsksToComeCloserToADoor)
{
    Begin();
    Player->OnEnterAction();
    EXPECT_TRUE(Says("Chegue perto de uma porta lateral e pressione F."));
    EXPECT_EQ(Player->Driving, nullptr);
}

TEST_F(InteractionTest, EnterTakesTheNearestVehicleStrictlyWithinReach)
{
    // Table: the vehicle root's distance on the ground plane, and whether F gets the player in. Height does
    // not count.
    struct FCase { double Distance; double Height; bool bEnters; };
    // 219 and 220 cm sit on the two sides of the limit, which itself is out of reach. With its 150
    // cm of height counted, the second case would be about 265 cm away, so getting in shows that
    // the distance is measured flat.
    for (const FCase& C : {FCase{219, 0, true}, FCase{219, 150, true}, FCase{220, 0, false}})
    {
        // The fixture has already made a world before the first case, so it must be destroyed
        // before SetUp makes another. The last one is left to the fixture's own TearDown.
        TearDown();  // a fresh world per case
        SetUp();
        ATalmoForklift* Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(C.Distance, 0, 92 + C.Height)));
        Begin();
        Player->OnEnterAction();
        EXPECT_EQ(Player->Driving == Forklift, C.bEnters) << C.Distance << " cm, " << C.Height << " cm up";
        // Player and vehicle point at each other, and both ends of the link must be set together
        // or not at all.
        EXPECT_EQ(Forklift->Driver == Player, C.bEnters);
    }
}

TEST_F(InteractionTest, EnterWhileDrivingLeavesTheVehicle)
{
    ATalmoForklift* Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(150, 0, 92)));
    Begin();
    Player->OnEnterAction();
    ASSERT_EQ(Player->Driving, Forklift);
    // At 150 cm the forklift would still be in reach, so leaving has to be decided before the
    // search for a vehicle, or this press would enter again.
    Player->OnEnterAction();
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Forklift->Driver, nullptr);
}

TEST_F(InteractionTest, InteractTogglesTheNearestDoorOrAsksForOne)
{
    Begin();
    Player->OnInteractAction();
    EXPECT_TRUE(Says("Aproxime-se da porta lateral de um veiculo."));

    ATalmoDoor* Far = DoorWithExitAt(FVector(0, 240, 0));
    Player->OnInteractAction();
    EXPECT_FALSE(Far->IsOpen) << "an exit point 240 cm away is out of reach";

    // With doors at 120 and 240 cm, the nearer one has to answer, and the second press must find
    // that same door again to close it.
    ATalmoDoor* Near = DoorWithExitAt(FVector(0, 120, 0));
    Player->OnInteractAction();
    EXPECT_TRUE(Near->IsOpen);
    EXPECT_TRUE(Says("Porta aberta. F para entrar ou sair."));
    // No frame has run since the press, so the clock read here still shows the time from which the
    // 0.65 s were counted.
    EXPECT_NEAR(Player->ArmRaiseUntil, World->GetTimeSeconds() + 0.65, 1e-4);
    Player->OnInteractAction();
    EXPECT_FALSE(Near->IsOpen);
    EXPECT_TRUE(Says("Porta fechada."));
}

TEST_F(InteractionTest, NearestDoorIsTheSeatWhenSeated)
{
    ATalmoDoor* Near = DoorWithExitAt(FVector(0, 100, 0));
    // At 3000 cm this door could not win by distance, so only the Seat field can make the search
    // return it.
    ATalmoDoor* Seat = DoorWithExitAt(FVector(3000, 0, 0));
    Begin();
    EXPECT_EQ(Player->FindNearestDoor(), Near);
    Player->Seat = Seat;
    EXPECT_EQ(Player->FindNearestDoor(), Seat);
    Player->Seat = nullptr;
}

TEST_F(InteractionTest, DesktopClickReachesForAPickupOnlyWithinEightyCentimetres)
{
    // Table: the pickup's distance ahead of the camera on the ground plane; 70 cm starts the reach, 90 cm asks
    // the player to come closer.
    struct FCase { double Ahead; bool bReaches; };
    for (const FCase& C : {FCase{70, true}, FCase{90, false}})
    {
        TearDown();  // a fresh world per case
        SetUp();
        Begin();
        const FVector Camera = Player->Camera->GetComponentLocation();
        ATalmoPickup* Pickup = PickupAt(FVector(Camera.X + C.Ahead, Camera.Y, 60));
        // The pickup's physics may move it during this frame, so the aim is taken afterwards from
        // where it really is.
        Frames(1);
        LookAt(Pickup->GetActorLocation());
        EXPECT_FALSE(Player->GrabWithHand(true)) << "the desktop left hand does nothing";
        EXPECT_EQ(Player->PendingLeft, nullptr);
        Player->GrabWithHand(false);
        EXPECT_EQ(Player->PendingRight == Pickup, C.bReaches) << C.Ahead << " cm";
        // The hand stretches out in both cases. What tells a real reach from a refused one is the
        // pending pickup, which stays null at 90 cm.
        EXPECT_TRUE(Player->ReachingRight);
        if (!C.bReaches) { EXPECT_TRUE(Says("Aproxime-se um pouco da bancada para alcancar o objeto.")); }
    }
}

TEST_F(InteractionTest, ClickAtAHeldPickupOrAtNothingAsksToPointAtOne)
{
    Begin();
    const FVector Camera = Player->Camera->GetComponentLocation();
    LookAt(Camera + FVector(100, 0, 0));
    Player->GrabWithHand(false);
    EXPECT_TRUE(Says("Aponte para uma ferramenta, caixa ou lanterna e segure o mouse para pegar."));

    ATalmoPickup* Pickup = PickupAt(FVector(Camera.X + 60, Camera.Y, 60));
    Frames(1);
    // At 60 cm and in the line of aim the pickup would otherwise be taken, so this flag is the
    // reason it is passed over.
    Pickup->Held = true;  // in the other hand
    // The first click left the very text expected below, so without clearing it the check would
    // pass even if the second click said nothing.
    Player->TimedMessage = FString();
    LookAt(Pickup->GetActorLocation());
    Player->GrabWithHand(false);
    EXPECT_TRUE(Says("Aponte para uma ferramenta, caixa ou lanterna e segure o mouse para pegar."));
    EXPECT_EQ(Player->PendingRight, nullptr);
}

TEST_F(InteractionTest, ReleaseEndsTheReachAndMarksTheGripReleased)
{
    Begin();
    const FVector Camera = Player->Camera->GetComponentLocation();
    ATalmoPickup* Pickup = PickupAt(FVector(Camera.X + 60, Camera.Y, 60));
    Frames(1);
    LookAt(Pickup->GetActorLocation());
    Player->OnGrabRightPressed();
    ASSERT_EQ(Player->PendingRight, Pickup);
    Player->OnGrabRightReleased();
    EXPECT_EQ(Player->PendingRight, nullptr);
    EXPECT_FALSE(Player->ReachingRight);
    // Index 1 is the right hand and index 0 the left.
    EXPECT_EQ(Player->HandGripStates[1].State, EGripState::GRIP_RELEASED);
    EXPECT_FLOAT_EQ(Player->HandGripStates[1].StateTime, static_cast<float>(World->GetTimeSeconds()));
    EXPECT_EQ(Player->HandGripStates[0].State, EGripState::GRIP_IDLE) << "the other hand is untouched";
}

TEST_F(InteractionTest, HudLinesFollowTheSeatTheVehicleAndTheDoorInReach)
{
    Begin();
    // An expired message no longer fills the bottom line, which then falls back to hints drawn
    // from the player's state, empty when there is nothing to tell.
    Player->TimedMessageExpiry = 0.f;  // the welcome message has gone
    EXPECT_EQ(ATalmoHUD::RoleLine(*Player), "PASSEIO A PE");
    EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), "");

    ATalmoDoor* Door = DoorWithExitAt(FVector(0, 100, 0));
    EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), "E para abrir a porta  |  F para entrar na cabine");
    // The id is padded to two digits, so 7 reads as 07.
    Door->TruckId = 7;
    Door->DriverSide = false;
    Player->Seat = Door;
    EXPECT_EQ(ATalmoHUD::RoleLine(*Player), "CAMINHAO 07 | PASSAGEIRO");
    EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), "F para sair da cabine. E abre / fecha a porta.");
    // DriverSide is still false here, yet the role becomes operator: a reach stacker's seat does
    // not go by the side of the door.
    Door->ReachStacker = true;
    EXPECT_EQ(ATalmoHUD::RoleLine(*Player), "REACH STACKER 07 | OPERADOR");
    Player->Seat = nullptr;

    // Table: signed speed in cm/s and the engine line it gives.
    ATalmoForklift* Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(3000, 0, 92)));
    struct FCase { float Speed; ETalmoIgnition Ignition; const char* Line; };
    // Speed turns into km/h by a factor of 0.036 and loses its sign, which picks the direction
    // word instead: -300 cm/s gives 10.8 and RE. At 1 cm/s the vehicle still counts as standing.
    for (const FCase& C : {FCase{-300.f, ETalmoIgnition::Running, "Motor: ligado | RE | 10.8 km/h"},
                           FCase{0.5f, ETalmoIgnition::Starting, "Motor: ligando | PARADO | 0.0 km/h"},
                           FCase{1.f, ETalmoIgnition::Off, "Motor: desligado | PARADO | 0.0 km/h"},
                           FCase{250.f, ETalmoIgnition::Running, "Motor: ligado | FRENTE | 9.0 km/h"}})
    {
        // Both fields are written directly and read with no frame in between, so the forklift's
        // own tick cannot change them first.
        Forklift->Speed = C.Speed;
        Forklift->Ignition = C.Ignition;
        EXPECT_EQ(ATalmoHUD::EngineLine(*Forklift), C.Line);
    }
    // Driving with no message: the vehicle's controls line; a forklift has no seat door, so on foot's role.
    Player->Driving = Forklift;
    // The door from above still has its exit 100 cm from the player, so this also shows that the
    // vehicle's controls go before the door hint.
    EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), Forklift->GetControlsHelp());
    EXPECT_EQ(ATalmoHUD::RoleLine(*Player), "PASSEIO A PE");
    Player->Driving = nullptr;
}
