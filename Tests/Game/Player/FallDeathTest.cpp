// Fall death: the fatal height and the fall's apex, the states that never kill, the puppet's placement on
// open ground and on ledges, the death camera's timing, the death screen and undoing it all.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/Canvas.h"
#include "Engine/Render/Font.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Player.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
constexpr float Step = 1.f / 60.f;

// Flat ground (top at z 0) around the origin, a player controller with the HUD, and the player standing.
class FallDeathTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(2000);
        Hud = AddHUD(Canvas);
        World->BeginPlay();
        Frames(20);
    }
    void TearDown() override { Destroy(); }
    // Lets the player fall from a capsule bottom at BottomZ, starting with an upward speed, until it lands.
    void FallFrom(double BottomZ, double UpSpeed = 0)
    {
        Player->SetActorLocation(FVector(0, 0, BottomZ + 90), false, nullptr, ETeleportType::TeleportPhysics);
        UCharacterMovementComponent* Move = Player->GetCharacterMovement();
        Move->Velocity = FVector(0, 0, UpSpeed);
        Move->SetMovementMode(MOVE_Falling);
        for (int32 i = 0; i < 300 && Move->IsFalling(); ++i) World->Tick(Step);
    }
    FHitResult GroundHit(const FVector& Point) const
    {
        FHitResult Hit;
        Hit.bBlockingHit = true;
        Hit.ImpactPoint = Point;
        Hit.Location = Point;
        return Hit;
    }
    void Record(int32 W, int32 H)
    {
        Canvas->Init(W, H);
        Hud->PostRender(Canvas);
    }

    ATalmoHUD* Hud = nullptr;
    UCanvas* Canvas = nullptr;
};
}  // namespace

TEST_F(FallDeathTest, LandingAboveTheFatalHeightKills)
{
    // The threshold itself, measured in the player's single-precision fall fields.
    struct FCase
    {
        float Drop;
        bool bDies;
    };
    for (const FCase& C : {FCase{300.1f, false}, FCase{300.2f, true}})
    {
        Player->FallTracking = true;
        Player->FallStartZ = C.Drop;
        Player->Landed(GroundHit(FVector(0, 0, 0)));
        EXPECT_EQ(Player->IsDead, C.bDies) << C.Drop;
        EXPECT_FLOAT_EQ(Player->FallHeight, C.Drop);
        EXPECT_FALSE(Player->FallTracking);
        Player->ClearDeath();
    }

    // Real falls onto the ground; the movement's own landing reports them.
    FallFrom(200);
    EXPECT_FALSE(Player->IsDead);
    EXPECT_NEAR(Player->FallHeight, 200, 1.0);
    FallFrom(500);
    EXPECT_TRUE(Player->IsDead);
    EXPECT_NEAR(Player->FallHeight, 500, 1.0);
    EXPECT_EQ(Player->GetCharacterMovement()->MovementMode, MOVE_None);
}

TEST_F(FallDeathTest, AJumpMeasuresTheFallFromItsApex)
{
    // From 270 cm, rising 40 cm (v^2 / 2g at 280 cm/s) first: a 310 cm fall.
    FallFrom(270, 280);
    EXPECT_NEAR(Player->FallHeight, 310, 2.0);
    EXPECT_TRUE(Player->IsDead);
}

TEST_F(FallDeathTest, FallsWhileSeatedSwimmingOrClimbingNeverKill)
{
    ATalmoDoor* Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(FVector(500, 0, 100)));
    const char* States[] = {"seated", "swimming", "climbing out"};
    for (int32 i = 0; i < 3; ++i)
    {
        Player->Seat = i == 0 ? Door : nullptr;
        Player->Swimming = i == 1;
        Player->ClimbingOut = i == 2;
        Player->GetCharacterMovement()->SetMovementMode(MOVE_Walking);
        Player->GetCharacterMovement()->SetMovementMode(MOVE_Falling);
        EXPECT_FALSE(Player->FallTracking) << States[i];
        Player->FallTracking = true;   // a fall that started before the state
        Player->TickDeath(Step);
        EXPECT_FALSE(Player->FallTracking) << States[i];
        Player->FallTracking = true;
        Player->FallStartZ = 5000.f;
        Player->Landed(GroundHit(FVector(0, 0, 0)));
        EXPECT_FALSE(Player->IsDead) << States[i];
    }
}

TEST_F(FallDeathTest, DeathFreezesThePlayerAndLaysThePuppetBehindIt)
{
    Player->SetActorRotation(FRotator(0, 30, 0));
    Player->WHeld = Player->Running = true;
    Player->PendingYaw = 12;
    Player->DieFromFall(GroundHit(FVector(0, 0, 0)));
    ASSERT_TRUE(Player->IsDead);
    EXPECT_FALSE(Player->WHeld || Player->Running);
    EXPECT_EQ(Player->PendingYaw, 0);
    EXPECT_EQ(Player->GetCharacterMovement()->MovementMode, MOVE_None);
    EXPECT_TRUE(Player->LeftHand->bHiddenInGame && Player->RightHand->bHiddenInGame);
    EXPECT_TRUE(Player->LeftArm->bHiddenInGame && Player->RightArm->bHiddenInGame);
    const FRotator View = Controller->GetControlRotation();
    EXPECT_NEAR(View.Pitch, -65, 1e-3);
    EXPECT_NEAR(View.Roll, 12, 1e-3);

    AActor* Body = Player->FallBody74;
    ASSERT_NE(Body, nullptr);
    EXPECT_TRUE(Body->IsHidden()) << "the puppet waits for the death camera";
    const FVector Behind = -FRotator(0, 30, 0).Vector() * 65.0 + FVector(0, 0, 1);
    EXPECT_LT((Body->GetActorLocation() - Behind).Size(), 1e-3);
    EXPECT_NEAR(FRotator::NormalizeAxis(Body->GetActorRotation().Yaw - (30 - 90)), 0, 1e-3);
    TArray<UStaticMeshComponent*> Parts;
    Body->GetComponents(Parts);
    EXPECT_EQ(Parts.Num(), 31) << "seven round parts and eight limbs of three";
    for (UStaticMeshComponent* Part : Parts)
    {
        EXPECT_FALSE(Part->IsCollisionEnabled());
        EXPECT_NE(Part->GetStaticMesh(), nullptr);
        EXPECT_NE(Part->GetMaterial(0), nullptr);
    }

    // Dead already: a second fatal landing changes nothing.
    Frames(10);
    const float Time = Player->DeathTime;
    Player->FallTracking = true;
    Player->FallStartZ = 2000.f;
    Player->Landed(GroundHit(FVector(0, 0, 0)));
    Player->DieFromFall(GroundHit(FVector(300, 0, 0)));
    EXPECT_EQ(Player->FallBody74, Body);
    EXPECT_EQ(Player->DeathTime, Time);
}

TEST_F(FallDeathTest, OnALedgeThePuppetTakesThePoseThatFits)
{
    struct FCase
    {
        double BeamWidth;   // along X; the beam runs along Y with its top at z 500
        double PlayerYaw;
        FVector Offset;     // expected place relative to the impact point
        double Yaw;         // expected puppet yaw
    };
    const FCase Cases[] = {
        {140, 90, FVector(0, -65, 1), 0},   // the first pose, 65 cm behind, fits along the beam
        {140, 0, FVector(0, 0, 1), 0},      // behind is off the beam: on the impact point, turned along it
        {100, 90, FVector(0, 0, 1), 90},    // nothing fits: on the impact point with the player's yaw
    };
    double X = 5000;
    for (const FCase& C : Cases)
    {
        Box(FVector(X, 0, 490), FVector(C.BeamWidth / 2, 600, 10));
        Player->SetActorRotation(FRotator(0, C.PlayerYaw, 0));
        Player->DieFromFall(GroundHit(FVector(X, 0, 500)));
        ASSERT_NE(Player->FallBody74, nullptr);
        const AActor* Body = Player->FallBody74;
        EXPECT_LT((Body->GetActorLocation() - FVector(X, 0, 500) - C.Offset).Size(), 1e-3) << C.BeamWidth << " " << C.PlayerYaw;
        EXPECT_NEAR(FRotator::NormalizeAxis(Body->GetActorRotation().Yaw - C.Yaw), 0, 1e-3) << C.BeamWidth << " " << C.PlayerYaw;
        Player->ClearDeath();
        X += 3000;
    }
}

TEST_F(FallDeathTest, DeathCameraLooksDownOnThePuppetFromOneSecondOn)
{
    Player->DieFromFall(GroundHit(FVector(0, 0, 0)));
    for (int32 i = 0; i < 80; ++i)
    {
        World->Tick(Step);
        ASSERT_EQ(Player->FallCamera74 != nullptr, Player->DeathTime >= 1.05f) << "at " << Player->DeathTime << " s";
    }
    const ACameraActor* Cam = Cast<ACameraActor>(Player->FallCamera74);
    ASSERT_NE(Cam, nullptr);
    const AActor* Body = Player->FallBody74;
    EXPECT_FALSE(Body->IsHidden());
    EXPECT_EQ(Controller->GetViewTarget(), Cam);
    EXPECT_EQ(Cam->GetCameraComponent()->FieldOfView, 65.f);
    // Open ground: nothing stops the camera on its way to the wanted point.
    const FTransform Pose = Body->GetActorTransform();
    const FVector Target = Pose.TransformPosition(FVector(0, -20, 15));
    const FVector Wanted = Target + Pose.TransformVector(FVector(175, 175, 190));
    EXPECT_LT((Cam->GetActorLocation() - Wanted).Size(), 1e-3);
    EXPECT_GT(Cam->GetActorForwardVector() | (Target - Wanted).GetSafeNormal(), 0.9999);
    EXPECT_NEAR(Cam->GetActorRotation().Roll, 0, 1e-6);

    // A roof over the puppet stops the camera below it.
    Player->ClearDeath();
    Box(FVector(0, 0, 150), FVector(400, 400, 5));
    Player->DieFromFall(GroundHit(FVector(0, 0, 0)));
    Frames(70);
    ASSERT_NE(Player->FallCamera74, nullptr);
    EXPECT_LT(Player->FallCamera74->GetActorLocation().Z, 145.0 - 8.0 + 0.5);
}

TEST_F(FallDeathTest, DeathScreenFlashesRedThenShowsTheText)
{
    Player->DieFromFall(GroundHit(FVector(0, 0, 0)));
    struct FCase
    {
        float Time;
        float Red;      // opacity of the red flash
        bool bText;
    };
    for (const FCase& C : {FCase{0.f, 0.88f, false}, FCase{1.f, 0.375f, false}, FCase{1.7f, 0.f, false}, FCase{2.5f, 0.f, true}})
    {
        Player->DeathTime = C.Time;
        Record(1280, 720);
        ASSERT_GT(Canvas->GetItems().Num(), 0);
        const FCanvasItem& Flash = Canvas->GetItems()[0];
        EXPECT_EQ(Flash.Type, ECanvasItemType::Tile);
        EXPECT_EQ(Flash.Size, FVector2D(1280, 720));
        EXPECT_NEAR(Flash.Color.A, C.Red, 1e-5) << C.Time;
        EXPECT_EQ(Canvas->FindText("NUVRA KL  |  EXPLORAR"), nullptr) << "the death screen replaces the HUD";
        const FCanvasItem* Dead = Canvas->FindText("VOCÊ MORREU");
        EXPECT_EQ(Dead != nullptr, C.bText) << C.Time;
        EXPECT_EQ(Canvas->FindText("P: REINICIAR") != nullptr, C.bText) << C.Time;
        if (!Dead) continue;
        float W = 0, H = 0;
        Hud->GetTextSize("VOCÊ MORREU", W, H, UEngineFonts::GetLargeFont(), 3.3f);
        EXPECT_NEAR(Dead->Position.X, (1280 - W) / 2, 1e-3);
        EXPECT_NEAR(Dead->Position.Y, 0.77 * 720, 1e-3);
        EXPECT_EQ(Canvas->GetItems().Num(), 4) << "flash, band and two lines";
    }
    Player->ClearDeath();
    Record(1280, 720);
    EXPECT_NE(Canvas->FindText("NUVRA KL  |  EXPLORAR"), nullptr);
}

TEST_F(FallDeathTest, ClearDeathUndoesTheDeathAndLeavesTheLivingAlone)
{
    Player->DieFromFall(GroundHit(FVector(0, 0, 0)));
    Frames(70);
    AActor* Body = Player->FallBody74;
    AActor* Cam = Player->FallCamera74;
    ASSERT_TRUE(Body && Cam);
    Player->ClearDeath();
    EXPECT_FALSE(Player->IsDead);
    EXPECT_EQ(Player->DeathTime, 0.f);
    EXPECT_EQ(Controller->GetViewTarget(), Player);
    EXPECT_FALSE(Player->LeftHand->bHiddenInGame || Player->RightHand->bHiddenInGame || Player->LeftArm->bHiddenInGame);
    EXPECT_TRUE(Body->IsPendingKill() && Cam->IsPendingKill());
    EXPECT_EQ(Player->FallBody74, nullptr);
    EXPECT_EQ(Player->FallCamera74, nullptr);

    // Alive: only the fall fields are cleared.
    ACameraActor* Other = World->SpawnActor<ACameraActor>(ACameraActor::StaticClass());
    Controller->SetViewTarget(Other);
    Player->LeftHand->SetHiddenInGame(true);
    Player->FallTracking = true;
    Player->FallStartZ = 250.f;
    Player->FallHeight = 120.f;
    Player->ClearDeath();
    EXPECT_EQ(Controller->GetViewTarget(), Other);
    EXPECT_TRUE(Player->LeftHand->bHiddenInGame);
    EXPECT_FALSE(Player->FallTracking);
    EXPECT_EQ(Player->FallStartZ, 0.f);
    EXPECT_EQ(Player->FallHeight, 0.f);
}
