// The camera manager's view from its target's camera, linear view-target blends, and mouse deprojection.
#include "Engine/Input/PlayerController.h"
#include "Engine/Object/Class.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

// Drives a player controller and its camera manager in a small world and reads back the resulting
// view. The pawn class here carries a camera 170 above its root that follows the control rotation.
// The fixture spawns two such pawns 1000 apart, gives the second a different lens and post
// process, and lets the controller possess the first. Each test sets controller state, ticks the
// world so that the view is brought up to date, and then compares the cached view or the mouse ray
// with worked numbers.
class ATestCameraPawn : public APawn
{
    TALMO_CLASS(ATestCameraPawn, APawn)

    ATestCameraPawn()
    {
        SetRootComponent(CreateDefaultSubobject<USceneComponent>(FName("Root")));
        Camera = CreateDefaultSubobject<UCameraComponent>(FName("Camera"));
        Camera->SetupAttachment(GetRootComponent());
        Camera->SetRelativeLocation(FVector(0, 0, 170));
        Camera->bUsePawnControlRotation = true;
    }
    UCameraComponent* Camera = nullptr;
};
TALMO_REFLECT_EMPTY(ATestCameraPawn)
IMPLEMENT_CLASS(ATestCameraPawn)

class CameraManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Pawn = World->SpawnActor<ATestCameraPawn>(FVector(100, 0, 0));
        Other = World->SpawnActor<ATestCameraPawn>(FVector(1100, 0, 0));
        // Other keeps its camera's own rotation, and its lens, tint and vignette differ from
        // Pawn's, so a blend between the two shows in each value.
        Other->Camera->bUsePawnControlRotation = false;
        Other->Camera->FieldOfView = 60.f;
        Other->Camera->PostProcess.ColorTint = FLinearColor(1, 0, 0, 1);
        Other->Camera->PostProcess.VignetteIntensity = 1.f;
        PC = World->SpawnActor<APlayerController>(FVector::ZeroVector);
        PC->Possess(Pawn);
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    // Returns the view cached by the camera manager, so a change to the controller shows here only
    // after a Tick.
    const FMinimalViewInfo& View() const { return PC->PlayerCameraManager->GetCameraCacheView(); }

    UWorld* World = nullptr;
    ATestCameraPawn* Pawn = nullptr;
    ATestCameraPawn* Other = nullptr;
    APlayerController* PC = nullptr;
};

TEST_F(CameraManagerTest, ViewComesFromThePossessedPawnsCamera)
{
    PC->SetControlRotation(FRotator(-20, 90, 0));
    World->Tick(0.016f);
    EXPECT_EQ(PC->GetViewTarget(), Pawn);
    EXPECT_TRUE(View().Location.Equals(FVector(100, 0, 170), 1e-3));
    EXPECT_TRUE(View().Rotation.Equals(FRotator(-20, 90, 0), 1e-3)) << View().Rotation.ToString();
    EXPECT_NEAR(Pawn->GetActorRotation().Yaw, 90.0, 1e-3) << "the pawn turns with the control yaw";
    EXPECT_NEAR(Pawn->GetActorRotation().Pitch, 0.0, 1e-3) << "but not with its pitch";
}

// A camera set once to a world rotation on a pawn that then turns with the control yaw would turn twice;
// the view update keeps the component itself on the control rotation, for the rays that aim along it.
TEST_F(CameraManagerTest, ControlRotatedCameraKeepsFacingTheControlRotationAsTheBodyTurns)
{
    PC->SetControlRotation(FRotator(0, -90, 0));
    World->Tick(0.016f);
    const FRotator Aim(-10, 140, 0);
    PC->SetControlRotation(Aim);
    // The body still faces -90, so this stores a relative yaw of 140 + 90 = 230. Once the body has
    // turned to 140, that stale offset would aim the camera at 370, that is 10, unless the view
    // update sets it again.
    Pawn->Camera->SetWorldRotation(Aim);
    World->Tick(0.016f);
    World->Tick(0.016f);
    EXPECT_NEAR(Pawn->GetActorRotation().Yaw, 140.0, 1e-3);
    EXPECT_TRUE(Pawn->Camera->GetForwardVector().Equals(Aim.Vector(), 1e-6)) << Pawn->Camera->GetForwardVector().ToString();
}

TEST_F(CameraManagerTest, LinearBlendToAnotherTargetCarriesItsPostProcess)
{
    World->Tick(0.1f);
    PC->SetViewTargetWithBlend(Other, 1.f, VTBlend_Linear);
    // Half of the one-second blend: X is 100 + 0.5 x 1000 = 600, and the field of view is midway
    // between 90 and 60.
    World->Tick(0.5f);
    // Tolerance: the blend is linear in time, so the halfway frame is exact up to float rounding.
    EXPECT_NEAR(View().Location.X, 600.0, 1e-3);
    EXPECT_NEAR(View().FOV, 75.f, 1e-3);
    EXPECT_NEAR(View().PostProcess.ColorTint.G, 0.5f, 1e-5);
    EXPECT_NEAR(View().PostProcess.VignetteIntensity, 0.5f, 1e-5);
    // Brings the elapsed time to 1.1 s, past the end of the blend; the view must stop at Other and
    // not overshoot.
    World->Tick(0.6f);
    EXPECT_EQ(PC->GetViewTarget(), Other);
    EXPECT_NEAR(View().Location.X, 1100.0, 1e-3);
    EXPECT_FLOAT_EQ(View().PostProcess.VignetteIntensity, 1.f);

    PC->SetViewTarget(Pawn);   // no blend: at once
    World->Tick(0.016f);
    EXPECT_NEAR(View().Location.X, 100.0, 1e-3);
}

TEST_F(CameraManagerTest, MouseDeprojectsThroughTheViewWhileTheCursorIsShown)
{
    PC->SetViewportSize(FIntPoint(1280, 720));
    PC->SetControlRotation(FRotator(0, 0, 0));
    World->Tick(0.016f);
    FVector Origin, Dir;
    PC->SetMouseLocation(640, 360);
    EXPECT_FALSE(PC->DeprojectMousePositionToWorld(Origin, Dir)) << "a hidden cursor has no position";
    PC->bShowMouseCursor = true;
    const struct
    {
        int32 X, Y;
        // At 90 degrees the half width equals the distance ahead, so the right edge is (1, 1, 0).
        // The top edge is 360 pixels up on the same scale of 640, which gives 0.5625, or 720/1280.
        // Screen Y grows downward, so Y 0 is up.
        FVector Expected;   // unnormalised, for a 90 degree horizontal field of view
    } Cases[] = {
        {640, 360, {1, 0, 0}},
        {1280, 360, {1, 1, 0}},
        {0, 360, {1, -1, 0}},
        {640, 0, {1, 0, 720.0 / 1280.0}},
    };
    for (const auto& C : Cases)
    {
        PC->SetMouseLocation(C.X, C.Y);
        ASSERT_TRUE(PC->DeprojectMousePositionToWorld(Origin, Dir));
        // The ray starts at the camera, 170 above the pawn, whichever pixel is asked for.
        EXPECT_TRUE(Origin.Equals(FVector(100, 0, 170), 1e-3));
        EXPECT_TRUE(Dir.Equals(C.Expected.GetSafeNormal(), 1e-6)) << C.X << "," << C.Y;
    }
}
