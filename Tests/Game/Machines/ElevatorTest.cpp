// The crane access elevator: the inside and doorway tests, button presses, the trip with its speed profile,
// the carried rider and the landing gates.
#include "Talmorune/Machines/CraneElevator70.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float Step = 1.f / 60.f;

// A ground plane, the player on it and an elevator whose frame is at (1000, 0, 0), begun play.
class ElevatorTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        CreateWorld(20000);
        Elevator = World->SpawnActor<ATalmoCraneElevator70>(ATalmoCraneElevator70::StaticClass(), FTransform(FVector(1000, 0, 0)));
        AddPlayer(FTransform(FVector(0, 0, 92)));
        World->BeginPlay();
    }
    void TearDown() override { Destroy(); }

    // Puts the player's feet at a cabin-frame point.
    void PlaceFeet(const FVector& CabinPoint)
    {
        const double Half = Player->GetCapsuleComponent()->GetScaledCapsuleHalfHeight();
        Player->SetActorLocation(Elevator->CabinToWorld(CabinPoint) + FVector(0, 0, Half), false, nullptr, ETeleportType::TeleportPhysics);
    }
    // Presses button Index with a ray from 60 cm in front of it along -x of the frame.
    bool Press(int32 Index)
    {
        const FVector Target = Elevator->GetButtonLocation(Index);
        return Elevator->PressButtonByRay(Player, Target + FVector(-60, 0, 0), FVector(1, 0, 0));
    }

    ATalmoCraneElevator70* Elevator = nullptr;
};
}  // namespace

TEST_F(ElevatorTest, InsideTestEdges)
{
    struct FCase
    {
        FVector Feet;
        bool Inside;
    };
    const FCase Cases[] = {
        {{74, 0, 21}, true}, {{75, 0, 0}, false}, {{0, 0, 22}, false}, {{-74, 69, 0}, true},
        {{0, 70, 0}, false}, {{0, -69.9, -21.9}, true}, {{0, 0, -22}, false},
    };
    for (const FCase& C : Cases)
    {
        PlaceFeet(C.Feet);
        EXPECT_EQ(Elevator->IsRiderInside(Player), C.Inside) << *C.Feet.ToString();
    }
    PlaceFeet(FVector(0, 0, 1));
    Player->Swimming = true;
    EXPECT_FALSE(Elevator->IsRiderInside(Player)) << "a swimmer is never inside";
    Player->Swimming = false;
    EXPECT_FALSE(Elevator->IsRiderInside(nullptr));
}

TEST_F(ElevatorTest, CabinButtonFromOutsideIsHitButRefused)
{
    PlaceFeet(FVector(0, 260, 0));  // on the bottom landing, outside the gate
    EXPECT_TRUE(Press(0));
    EXPECT_EQ(Elevator->LastPressedButton, 0);
    EXPECT_FALSE(Elevator->LastPressAccepted);
    EXPECT_EQ(Player->TimedMessage, FString("Entre completamente na cabine para usar SUBIR e DESCER."));
    EXPECT_FALSE(Elevator->Departing);
    EXPECT_FALSE(Elevator->Moving);

    // A ray that misses every button is no press at all.
    EXPECT_FALSE(Elevator->PressButtonByRay(Player, Elevator->GetButtonLocation(0) + FVector(0, 0, 500), FVector(1, 0, 0)));
    EXPECT_EQ(Elevator->GetButtonLocation(4), FVector::ZeroVector);
}

TEST_F(ElevatorTest, DoorwayInterlockRefusesTrips)
{
    // On the door line: counted inside, so SUBIR is taken, but the doorway refuses the trip.
    PlaceFeet(FVector(0, 67, 0));
    ASSERT_TRUE(Elevator->IsRiderInside(Player));
    EXPECT_TRUE(Press(0));
    EXPECT_FALSE(Elevator->LastPressAccepted);
    EXPECT_EQ(Player->TimedMessage, FString("Entre completamente na cabine ou afaste-se da porta."));

    // Between the cabin and the gate.
    PlaceFeet(FVector(0, 150, 0));
    EXPECT_FALSE(Elevator->RequestLanding(1, Player));
    EXPECT_EQ(Player->TimedMessage, FString("Entre completamente na cabine ou afaste-se da porta."));
    EXPECT_FALSE(Elevator->Departing);

    // Beyond the gate the call is accepted and the cabin leaves empty.
    PlaceFeet(FVector(0, 180, 0));
    EXPECT_TRUE(Elevator->RequestLanding(1, Player));
    EXPECT_TRUE(Elevator->Departing);
    EXPECT_FALSE(Elevator->Rider.IsValid());
}

TEST_F(ElevatorTest, RequestsWhileBusyAndAtTheLandingItself)
{
    PlaceFeet(FVector(0, 0, 0));
    EXPECT_TRUE(Elevator->RequestLanding(0, Player)) << "already at the bottom: the doors only reopen";
    EXPECT_EQ(Player->TimedMessage, FString("Elevador alinhado: porta aberta para desembarcar."));
    EXPECT_FALSE(Elevator->Departing);

    EXPECT_TRUE(Press(0));
    EXPECT_TRUE(Elevator->LastPressAccepted);
    EXPECT_EQ(Player->TimedMessage, FString("SUBINDO | Porta travada durante o percurso."));
    for (int32 Button = 0; Button < 4; ++Button)
    {
        EXPECT_TRUE(Press(Button));
        EXPECT_FALSE(Elevator->LastPressAccepted) << Button;
        EXPECT_EQ(Player->TimedMessage, FString("Elevador em movimento. Aguarde o patamar.")) << Button;
    }
    EXPECT_FALSE(Elevator->RequestLanding(0, nullptr));
}

TEST_F(ElevatorTest, LowerIndexWinsWhenTwoButtonsOverlapTheRay)
{
    PlaceFeet(FVector(0, 0, 0));
    // Upward through both cabin buttons: DESCER (1) is nearer, SUBIR (0) has the lower index.
    const FVector Start = Elevator->CabinToWorld(FVector(83, 101, 100));
    EXPECT_TRUE(Elevator->PressButtonByRay(Player, Start, FVector(0, 0, 3)));
    EXPECT_EQ(Elevator->LastPressedButton, 0);
}

TEST_F(ElevatorTest, FullTripCarriesTheRiderWithTheSpeedProfile)
{
    PlaceFeet(FVector(10, -20, 0.5));
    for (int32 i = 0; i < 10; ++i) World->Tick(Step);  // settle on the cabin floor
    ASSERT_TRUE(Elevator->IsRiderInside(Player));
    ASSERT_TRUE(Elevator->RequestLanding(1, Player));
    EXPECT_EQ(Elevator->Rider.Get(), Player);
    const FVector Offset = Elevator->RiderOffset;

    float MaxSpeed = 0.f, PrevSpeed = 0.f;
    bool bGatesShutWhileMoving = true;
    int32 Frames = 0;
    for (; Frames < 60 * 60 && (Elevator->Departing || Elevator->Moving); ++Frames)
    {
        const float Left = Elevator->TopZ - Elevator->Height;
        World->Tick(Step);
        if (!Elevator->Moving) continue;
        const float V = Elevator->CarSpeed;
        MaxSpeed = FMath::Max(MaxSpeed, V);
        // The acceleration bound and the stopping bound, with float rounding.
        EXPECT_LE(V - PrevSpeed, 120.f * Step + 1e-3f);
        // The speed follows the stopping bound one frame late: at most one step of deceleration above it. In
        // the last metre the frame steps lag further behind the steep curve, and the step is clamped to the gap.
        if (Left > 100.f)
        {
            EXPECT_LE(V, std::sqrt(240.f * Left) + 120.f * Step + 1e-3f);
        }
        PrevSpeed = V;
        const FVector Rider = Elevator->Carriage->GetComponentTransform().InverseTransformPosition(Player->GetActorLocation());
        EXPECT_LT((Rider - Offset).Size(), 0.01) << "the rider keeps its place in the cabin";
        bGatesShutWhileMoving &= Elevator->Gates[0]->GetRelativeLocation().X > -27.6 && Elevator->Gates[1]->GetRelativeLocation().X > -27.6;
    }
    ASSERT_FALSE(Elevator->Moving) << "the trip ends";
    EXPECT_TRUE(bGatesShutWhileMoving);
    EXPECT_NEAR(MaxSpeed, 160.f, 0.01f) << "a 31 m trip reaches the cruise speed";
    EXPECT_EQ(Elevator->Height, Elevator->TopZ);
    // 3109.5 cm: about 1.4 s each way at 120 cm/s², 18 s of cruise, the door closing before.
    EXPECT_NEAR(Frames * Step, 0.71f + 1.33f * 2 + (3109.5f - 2 * 106.7f) / 160.f, 1.5f);
    EXPECT_FALSE(Elevator->Rider.IsValid());
    EXPECT_EQ(Player->TimedMessage, FString("Patamar alinhado. Aguarde a porta abrir e saia pela passarela."));
    UCharacterMovementComponent* Move = Player->GetCharacterMovement();
    EXPECT_EQ(Move->MovementMode, MOVE_Walking);
    EXPECT_EQ(Move->GetMovementBase(), Elevator->Floor);

    for (int32 i = 0; i < 60; ++i) World->Tick(Step);
    EXPECT_EQ(Elevator->DoorOpen, 1.f);
    EXPECT_LT(Elevator->Gates[1]->GetRelativeLocation().X, -80.0) << "the top gate opens with the cabin there";
    EXPECT_GT(Elevator->LandingRight[1]->GetRelativeLocation().X, 80.0);
    EXPECT_NEAR(Elevator->Gates[0]->GetRelativeLocation().X, -27.5, 1e-6) << "the bottom gate stays shut";
    EXPECT_NEAR(Elevator->Doors[1]->GetRelativeLocation().X, 82.5, 1e-6);
    EXPECT_NEAR(Player->GetActorLocation().Z - Elevator->CabinToWorld(FVector::ZeroVector).Z,
                Player->GetCapsuleComponent()->GetScaledCapsuleHalfHeight(), 3.0) << "standing on the cabin floor (the capsule hovers a little)";
}

TEST_F(ElevatorTest, EmptyCabinCalledAwayLeavesTheCallerBehind)
{
    PlaceFeet(FVector(0, 260, 0));
    ASSERT_TRUE(Press(3));  // the top landing's call, pressed from below
    EXPECT_TRUE(Elevator->LastPressAccepted);
    EXPECT_FALSE(Elevator->Rider.IsValid());
    const FVector Before = Player->GetActorLocation();
    for (int32 i = 0; i < 60 * 30 && (Elevator->Departing || Elevator->Moving); ++i) World->Tick(Step);
    EXPECT_EQ(Elevator->Height, Elevator->TopZ);
    EXPECT_LT((Player->GetActorLocation() - Before).Size2D(), 1.0);
}

// Standing doors are placed once: a leaf moved by others, or the doors' opening, places them again.
TEST_F(ElevatorTest, StandingDoorsFollowWhatMovedThem)
{
    const auto Frames = [this](int32 N) {
        for (int32 i = 0; i < N; ++i) World->Tick(Step);
    };
    Frames(3);
    const FVector Gate = Elevator->Gates[0]->GetRelativeLocation();
    const FVector Door = Elevator->Doors[1]->GetRelativeLocation();
    Elevator->Gates[0]->SetRelativeLocation(FVector(1, 2, 3));
    Elevator->Doors[1]->SetRelativeScale3D(FVector(2, 2, 2));
    Elevator->Gates[0]->SetRelativeScale3D(FVector(2, 2, 2));
    Elevator->UpdateElevatorDoors();
    EXPECT_EQ(Elevator->Gates[0]->GetRelativeLocation(), Gate);
    EXPECT_EQ(Elevator->Gates[0]->GetRelativeScale3D(), FVector(0.54, 0.045, 2.2));

    Elevator->DoorOpen = 0.5f;
    Elevator->UpdateElevatorDoors();
    EXPECT_NEAR(Elevator->Doors[1]->GetRelativeLocation().X, Door.X - 27.5, 1e-9) << "half open";
    EXPECT_NEAR(Elevator->Gates[0]->GetRelativeLocation().X, Gate.X + 27.5, 1e-9) << "the cabin's landing gate with it";
    Elevator->Height = 500.f;
    Elevator->UpdateElevatorDoors();
    EXPECT_NEAR(Elevator->Gates[0]->GetRelativeLocation().X, -27.5, 1e-9) << "the cabin left: its landing gate closes";
}

TEST_F(ElevatorTest, SupportedFloorRegions)
{
    struct FCase
    {
        FVector Local;  // elevator frame
        bool Supported;
    };
    const float Top = Elevator->TopZ;
    const FCase Cases[] = {
        {{0, 0, 8}, true},                 // the cabin
        {{0, 114, 130}, true},             // cabin (|z| < 130) and landing
        {{0, 300, 8}, true},               // bottom landing
        {{0, 300, Top}, true},             // top landing
        {{0, 350, 8}, false},              // past the landing
        {{-3000, 230, Top + 50}, true},    // upper walkway
        {{-3000, 230, 8}, false},
        {{-7000, 100, Top}, true},         // tip cabin
        {{-7140, 230, Top}, false},
        {{500, 0, 500}, false},
    };
    for (const FCase& C : Cases)
        EXPECT_EQ(Elevator->IsOnSupportedFloor(Elevator->GetActorTransform().TransformPosition(C.Local)), C.Supported)
            << *C.Local.ToString();
}

TEST_F(ElevatorTest, BuildIsIdempotentAndPlacesTheLandingButtons)
{
    const int32 Count = Elevator->FixedYellow->GetInstanceCount();
    Elevator->Build();
    EXPECT_EQ(Elevator->FixedYellow->GetInstanceCount(), Count);
    EXPECT_EQ(Elevator->CabinGlass->GetInstanceCount(), 5);
    EXPECT_EQ(Elevator->Buttons[2]->GetRelativeLocation(), FVector(88, 205, Elevator->BottomZ + 125));
    EXPECT_EQ(Elevator->Buttons[3]->GetRelativeLocation(), FVector(88, 148, Elevator->TopZ + 125));
    // Height is clamped into the landings by a build.
    Elevator->Height = 99999.f;
    Elevator->Build();
    EXPECT_EQ(Elevator->Height, Elevator->TopZ);
    EXPECT_EQ(Elevator->Carriage->GetRelativeLocation().Z, Elevator->TopZ);
}

TEST_F(ElevatorTest, PlayerPressAimsWithTheCamera)
{
    PlaceFeet(FVector(0, 300, 0));
    World->Tick(Step);
    const FVector Eye = Player->Camera->GetComponentLocation();
    Player->Camera->SetWorldRotation((Elevator->GetButtonLocation(2) - Eye).Rotation());
    EXPECT_TRUE(ATalmoCraneElevator70::TryPressElevatorButton(Player));
    EXPECT_EQ(Elevator->LastPressedButton, 2);
    EXPECT_TRUE(Elevator->LastPressAccepted) << "the cabin is already at the bottom: the doors stay open";

    Player->Camera->SetWorldRotation(FRotator(0, 180, 0));  // looking away
    EXPECT_FALSE(ATalmoCraneElevator70::TryPressElevatorButton(Player));
    EXPECT_FALSE(ATalmoCraneElevator70::TryPressElevatorButton(nullptr));
}
