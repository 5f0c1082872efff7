// Cab doors: the constant-speed swing toward open or closed, doors carried by the actor they hang on, and
// the door's side of a click (the hand's reach point in the leaf's frame, the toggle and its message).
#include "Engine/Content/Asset.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include <gtest/gtest.h>

namespace
{
// Rotations are kept as rotators without a quaternion round trip, so angles compare to round-off.
constexpr double AngleTol = 1e-9;

// A world with a door and no player. BeginPlay is left to each test, because a door's parent and
// pose have to be settled before it. Most tests then call Door->Tick themselves, so the leaf turns
// by exactly the frame time they pass.
class DoorTest : public ::testing::Test
{
protected:
    void SetUp() override { World = UWorld::CreateWorld(); }
    void TearDown() override { UWorld::DestroyWorld(World); }

    // The fixed location (100, 200, 50) is the origin from which the click test works out its hit
    // point. OpenAngle is written after the spawn, so it replaces whatever the constructor set.
    ATalmoDoor* SpawnDoor(const FRotator& Rotation = FRotator(), float OpenAngle = 78.f)
    {
        ATalmoDoor* Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(Rotation, FVector(100, 200, 50)));
        Door->OpenAngle = OpenAngle;
        return Door;
    }
    // Relative to the parent, if there is one: for a free door this is the world yaw, for a door
    // on a cab the angle against the cab.
    double Yaw(const ATalmoDoor* Door) const { return Door->GetRootComponent()->GetRelativeRotation().Yaw; }

    UWorld* World = nullptr;
};
}  // namespace

// BeginPlay is not called here, so these values are what construction alone leaves behind.
TEST_F(DoorTest, ConstructedClosedWithDefaultsAndABlockingMovableLeaf)
{
    ATalmoDoor* Door = SpawnDoor();
    ASSERT_NE(Door->DoorMesh, nullptr);
    EXPECT_EQ(Door->GetRootComponent(), Door->DoorMesh);
    EXPECT_EQ(Door->DoorMesh->GetName(), FString("DoorMesh"));
    // The swing turns this component at run time, which a static one would not allow.
    EXPECT_EQ(Door->DoorMesh->Mobility, EComponentMobility::Movable);
    EXPECT_EQ(Door->DoorMesh->GetCollisionProfileName(), FName("BlockAll"));
    EXPECT_EQ(Door->DoorMesh->GetStaticMesh(), nullptr);
    EXPECT_TRUE(Door->PrimaryActorTick.bCanEverTick);
    EXPECT_FALSE(Door->IsOpen);
    EXPECT_EQ(Door->OpenAngle, 78.f);
    EXPECT_EQ(Door->SeatYaw, 90.f);
    EXPECT_EQ(Door->TruckId, 0);
    EXPECT_TRUE(Door->DriverSide);
    EXPECT_FALSE(Door->ReachStacker);
}

// Each row: the closed yaw, the open angle, and the yaw after every 0.1 s frame once opened (95 deg/s).
TEST_F(DoorTest, SwingsAtConstantSpeedAndLandsExactlyOnTheTarget)
{
    struct FCase
    {
        double ClosedYaw;
        float OpenAngle;
        int32 Frames;         // frames until the leaf stands at the target
        double Target;        // normalised target yaw
    };
    const FCase Cases[] = {
        {0, 78, 9, 78},       // 8 frames of 9.5 degrees, then the last 2 degrees
        {0, -75, 8, -75},     // the other way
        {0, 0, 0, 0},         // open, yet nothing visible changes
        {170, 78, 9, -112},   // through 180 the short way, not back around 282 degrees
    };
    // All rows share one world, so each row spawns its own door and destroys it at the end.
    for (const FCase& C : Cases)
    {
        ATalmoDoor* Door = SpawnDoor(FRotator(0, C.ClosedYaw, 0), C.OpenAngle);
        World->BeginPlay();
        Door->Toggle();
        const double Sign = C.OpenAngle >= 0 ? 1.0 : -1.0;
        for (int32 i = 1; i <= C.Frames; ++i)
        {
            Door->Tick(0.1f);
            // Before the last frame the leaf has made i full steps of 95 * 0.1 = 9.5 degrees. From
            // 170 the yaw is 179.5 after one frame and 189, normalised to -171, after two. The
            // last frame is shorter than a full step: for -75, seven steps reach -66.5 and 8.5
            // degrees remain.
            const double Expected = i < C.Frames ? FRotator::NormalizeAxis(C.ClosedYaw + Sign * 9.5 * i) : C.Target;
            ASSERT_NEAR(Yaw(Door), Expected, AngleTol) << "open angle " << C.OpenAngle << " frame " << i;
        }
        // One frame more than needed: the leaf must stand on the target exactly, hence EXPECT_EQ
        // without a tolerance. For the row with open angle 0 the loop above does not run, and this
        // is its only tick.
        Door->Tick(0.1f);
        EXPECT_EQ(Yaw(Door), C.Target) << "no overshoot, open angle " << C.OpenAngle;
        EXPECT_EQ(Door->GetRootComponent()->GetRelativeRotation().Pitch, 0.0);
        Door->Destroy();
    }
}

TEST_F(DoorTest, ToggleTwiceInAFrameStaysAndToggleMidSwingReturnsFromThere)
{
    ATalmoDoor* Door = SpawnDoor();
    World->BeginPlay();

    // Toggle only flips the state and the leaf moves in Tick, so two calls before a tick cancel
    // out.
    Door->Toggle();
    Door->Toggle();
    Door->Tick(0.1f);
    EXPECT_FALSE(Door->IsOpen);
    EXPECT_EQ(Yaw(Door), 0.0);

    Door->Toggle();
    for (int32 i = 0; i < 4; ++i) Door->Tick(0.1f);
    EXPECT_NEAR(Yaw(Door), 38.0, AngleTol);
    // Reversing in mid-swing starts from the current 38 degrees, not from the fully open 78: one
    // step back gives 38 - 9.5 = 28.5.
    Door->Toggle();
    Door->Tick(0.1f);
    EXPECT_NEAR(Yaw(Door), 28.5, AngleTol);
    Door->Tick(0.f);
    EXPECT_NEAR(Yaw(Door), 28.5, AngleTol) << "a zero frame time moves nothing";
    // The remaining 28.5 degrees are exactly three steps of 9.5.
    for (int32 i = 0; i < 3; ++i) Door->Tick(0.1f);
    EXPECT_EQ(Yaw(Door), 0.0);
}

// A door at rest skips its step; whatever the step reads must wake it again.
TEST_F(DoorTest, DoorAtRestFollowsALeafMovedByOthersAndANewClosedRotation)
{
    ATalmoDoor* Door = SpawnDoor();
    World->BeginPlay();
    // Lets the door come to rest first, so that the changes below have to wake it.
    for (int32 i = 0; i < 3; ++i) Door->Tick(0.1f);
    ASSERT_EQ(Yaw(Door), 0.0);

    // Turns the leaf behind the door's back, without a toggle. The next tick must notice it and
    // step from 40 to 30.5.
    Door->GetRootComponent()->SetRelativeRotation(FRotator(0, 40, 0));
    Door->Tick(0.1f);
    EXPECT_NEAR(Yaw(Door), 30.5, AngleTol) << "a leaf set aside swings back";
    // Three full steps leave 2 degrees, the fourth lands on 0 and the fifth finds the door at rest
    // again.
    for (int32 i = 0; i < 5; ++i) Door->Tick(0.1f);
    ASSERT_EQ(Yaw(Door), 0.0);

    Door->ClosedRotation = FRotator(0, -20, 0);
    Door->Tick(0.1f);
    EXPECT_NEAR(Yaw(Door), -9.5, AngleTol) << "a new closed rotation is followed";
    // Half the frame time gives half the step: 95 * 0.05 = 4.75, from -9.5 to -14.25.
    Door->Tick(0.05f);
    EXPECT_NEAR(Yaw(Door), -14.25, AngleTol) << "a shorter frame steps less";
}

TEST_F(DoorTest, OneSecondTickOpensFullyAndTheReflectedToggleFlips)
{
    ATalmoDoor* Door = SpawnDoor();
    World->BeginPlay();
    // Finds Toggle by name through the class's reflection data, and so fails if the function is no
    // longer reflected. It takes no arguments, hence the null parameter block.
    const FFunction* Toggle = ATalmoDoor::StaticClass()->FindFunctionByName(FName("Toggle"));
    ASSERT_NE(Toggle, nullptr);
    Toggle->Invoke(Door, nullptr);
    EXPECT_TRUE(Door->IsOpen);
    // One second allows 95 degrees, more than the 78 needed, so a single tick must stop at the
    // target.
    World->Tick(1.f);
    EXPECT_EQ(Yaw(Door), 78.0) << "the world ticks the door";
}

TEST_F(DoorTest, DoorOnAPlainActorSwingsRelativeToItAndMovesWithIt)
{
    AActor* Cab = World->SpawnActor<AActor>(AActor::StaticClass(), FTransform(FRotator(0, 90, 0), FVector(1000, 0, 0)));
    USceneComponent* CabRoot = NewObject<USceneComponent>(Cab, USceneComponent::StaticClass(), FName("Root"));
    Cab->SetRootComponent(CabRoot);
    CabRoot->RegisterComponent();
    // The plain actor has only now been given a root component, so its transform is set again for
    // the root to hold.
    Cab->SetActorTransform(FTransform(FRotator(0, 90, 0), FVector(1000, 0, 0)));

    ATalmoDoor* Door = SpawnDoor(FRotator(0, 100, 0));
    // Attached before play begins. Keeping the world transform turns the door's world yaw of 100
    // into 100 - 90 = 10 against the cab, which becomes its closed yaw.
    Door->AttachToActor(Cab, FAttachmentTransformRules::KeepWorldTransform);
    World->BeginPlay();
    EXPECT_NEAR(Door->ClosedRotation.Yaw, 10.0, 1e-6) << "the closed pose is relative to the cab";

    Door->Toggle();
    Door->Tick(1.f);
    // 10 closed plus 78 open is 88 against the cab, and 90 + 88 = 178 in the world.
    EXPECT_NEAR(Yaw(Door), 88.0, 1e-6);
    EXPECT_NEAR(FRotator::NormalizeAxis(Door->GetActorRotation().Yaw), 178.0, 1e-6);

    // No tick follows before the check: the leaf's world yaw changes through the attachment alone,
    // from 178 to 0 + 88.
    Cab->SetActorLocationAndRotation(FVector(2000, 500, 0), FRotator(0, 0, 0));
    EXPECT_NEAR(FRotator::NormalizeAxis(Door->GetActorRotation().Yaw), 88.0, 1e-6) << "the cab carries the open leaf";
    Door->Toggle();
    Door->Tick(1.f);
    EXPECT_NEAR(FRotator::NormalizeAxis(Door->GetActorRotation().Yaw), 10.0, 1e-6);
}

TEST_F(DoorTest, ClickReachesForThePointInTheLeafFrameAndTogglesWithItsMessage)
{
    APlayerController* Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
    World->SetFirstPlayerController(Controller);
    ATalmoPlayer* Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 92)));
    Controller->Possess(Player);
    ATalmoDoor* Door = SpawnDoor(FRotator(0, 90, 0));
    Door->SetActorScale3D(FVector(2, 1, 0));   // a flattened leaf: its Z axis carries no information
    World->BeginPlay();
    // Moves the world clock off zero, so the check of ArmRaiseUntil shows that it counts from the
    // current time.
    World->Tick(0.5f);

    // Both flags are set beforehand to show that the click clears them.
    Player->ReachingLeft = Player->ReachingRight = true;
    // 40 cm along the leaf's X (world +Y at yaw 90), 10 cm along its Y (world -X), 7 cm up.
    Door->ToggleByClick(*Player, FVector(100 - 10, 200 + 40, 57));
    EXPECT_TRUE(Door->IsOpen);
    EXPECT_EQ(Player->DoorReachTarget.Get(), Door);
    // The leaf's scale is divided out: 40 cm along X at scale 2 gives 20, and 10 cm along Y at
    // scale 1 stays 10. Z has scale 0, so the 7 cm must come out as 0 and not as a division by
    // zero.
    EXPECT_NEAR(Player->DoorReachPoint.X, 20.0, 1e-6);
    EXPECT_NEAR(Player->DoorReachPoint.Y, 10.0, 1e-6);
    EXPECT_EQ(Player->DoorReachPoint.Z, 0.0);
    EXPECT_NEAR(Player->ArmRaiseUntil, World->GetTimeSeconds() + 0.65, 1e-5);
    EXPECT_FALSE(Player->ReachingLeft);
    EXPECT_FALSE(Player->ReachingRight);
    EXPECT_EQ(Player->TimedMessage, FString("Porta aberta. Clique para fechar; F: entrar."));

    // No time has passed since the first click, yet the door closes: ToggleByClick itself does not
    // wait for the arm, unlike TryClickDoor.
    Door->ToggleByClick(*Player, Door->GetActorLocation());
    EXPECT_FALSE(Door->IsOpen);
    EXPECT_EQ(Player->TimedMessage, FString("Porta fechada. Clique para abrir."));
}

namespace
{
// A desktop player looking along +X and a 4 cm thick door leaf (a scaled cube) standing across the view.
class DoorClickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
        World->SetFirstPlayerController(Controller);
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 92)));
        Controller->Possess(Player);
        Player->GetCharacterMovement()->GravityScale = 0.f;   // no floor: the player hangs still
        Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(FRotator(), FVector(0, 0, 0), FVector(0.04, 1, 2)));
        Door->DoorMesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube.Cube"));
        World->BeginPlay();
        // Turns the view along +X and ticks once, so the camera has its pose before PlaceFaceAt
        // reads it.
        Controller->SetControlRotation(FRotator());
        World->Tick(0.1f);
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    // Puts the door's near face Distance cm ahead of the camera.
    void PlaceFaceAt(double Distance)
    {
        const FVector Eye = Player->Camera->GetComponentLocation();
        // The leaf is centred on its origin, so half its 4 cm thickness is added to bring the near
        // face to Distance.
        Door->SetActorLocation(FVector(Eye.X + Distance + 2.0, Eye.Y, Eye.Z));
    }

    UWorld* World = nullptr;
    APlayerController* Controller = nullptr;
    ATalmoPlayer* Player = nullptr;
    ATalmoDoor* Door = nullptr;
};
}  // namespace

TEST_F(DoorClickTest, DesktopClickReaches220CmAndASecondClickIsSwallowed)
{
    // 1 cm beyond the reach, then 1 cm within it, to pin the limit from both sides.
    PlaceFaceAt(221.0);
    EXPECT_FALSE(Player->TryClickDoor(false));
    EXPECT_FALSE(Door->IsOpen);

    PlaceFaceAt(219.0);
    ASSERT_TRUE(Player->TryClickDoor(false));
    EXPECT_TRUE(Door->IsOpen);
    EXPECT_EQ(Player->DoorReachTarget.Get(), Door);
    // The face lies 2 cm before the centre, and -2 / 0.04 = -50 once the scale is divided out.
    EXPECT_NEAR(Player->DoorReachPoint.X, -50.0, 1e-3) << "the near face of the unit cube, in the leaf's frame";
    EXPECT_EQ(Player->TimedMessage, FString("Porta aberta. Clique para fechar; F: entrar."));

    World->Tick(0.5f);
    // True means that the click was used up, not that the door moved: IsOpen stays as it was.
    EXPECT_TRUE(Player->TryClickDoor(false)) << "within 0.65 s the click is swallowed";
    EXPECT_TRUE(Door->IsOpen);

    // 0.5 + 0.2 = 0.7 s since the first click, just past the 0.65 s wait.
    World->Tick(0.2f);
    PlaceFaceAt(100.0);   // the leaf swung; stand it back across the view
    // The door is still open and would swing away on the next tick, so the click follows without
    // one.
    Door->GetRootComponent()->SetRelativeRotation(FRotator());
    EXPECT_TRUE(Player->TryClickDoor(false));
    EXPECT_FALSE(Door->IsOpen);
    EXPECT_EQ(Player->TimedMessage, FString("Porta fechada. Clique para abrir."));
}

TEST_F(DoorClickTest, ClickRefusedWhileHoldingSeatedOrDriving)
{
    // Well within reach, so a refusal below can only come from the player's state.
    PlaceFaceAt(100.0);
    ATalmoPickup* Tool = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(FVector(0, 3000, 0)));
    ATalmoPickup* ATalmoPlayer::*Hands[] = {&ATalmoPlayer::HeldLeft, &ATalmoPlayer::HeldRight, &ATalmoPlayer::PendingLeft,
                                           &ATalmoPlayer::PendingRight};
    // One hand slot is filled at a time and emptied again, so each of the four has to refuse the
    // click by itself.
    for (ATalmoPickup* ATalmoPlayer::*Hand : Hands)
    {
        Player->*Hand = Tool;
        EXPECT_FALSE(Player->TryClickDoor(false));
        Player->*Hand = nullptr;
    }
    // The door merely serves as an actor at hand to make Seat non-null.
    Player->Seat = Door;
    EXPECT_FALSE(Player->TryClickDoor(false));
    Player->Seat = nullptr;
    Player->Driving = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, -3000, 0)));
    EXPECT_FALSE(Player->TryClickDoor(false));
    Player->Driving = nullptr;
    EXPECT_FALSE(Door->IsOpen);
    // The same door at the same distance, with each state cleared again, shows that nothing else
    // blocked the clicks above.
    EXPECT_TRUE(Player->TryClickDoor(false)) << "free hands reach the door";
}
