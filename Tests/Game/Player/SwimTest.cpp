// Swimming: water entry over the open sea, buoyancy at the wave surface, the pier-ladder climb (by F, Space
// and swimming towards it) and the drops that drip after leaving the water.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/World/WaterSurface.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
const FVector Ladder(5260, -10280, -65);   // the water surface's first exit, on the shore pier's deck

// The sea with its surface and the shore pier (deck top at z -65, west edge at x 5200, so the ladder's exit
// is 60 cm in from the open water); the player is placed by each test.
class SwimTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        CreateWorld();
        Water = World->SpawnActor<ATalmoWaterSurface>(ATalmoWaterSurface::StaticClass());
        Box(FVector(5700, -10309, -115), FVector(500, 231, 50));
        AddPlayer(FTransform(FVector(0, -20000, 400)));
        World->BeginPlay();
    }
    void TearDown() override { Destroy(); }

    // Drops the player into the sea at (X, Y) and swims it in place until it floats.
    void SwimAt(double X, double Y)
    {
        Player->SetActorLocation(FVector(X, Y, Water->GetWaterHeight(FVector(X, Y, 0)) - 60), false, nullptr, ETeleportType::TeleportPhysics);
        Player->GetCharacterMovement()->SetMovementMode(MOVE_Falling);
        Frames(1);
        ASSERT_TRUE(Player->Swimming);
    }
    UCharacterMovementComponent* Move() const { return Player->GetCharacterMovement(); }

    ATalmoWaterSurface* Water = nullptr;
};
}  // namespace

TEST_F(SwimTest, FallIntoOpenSeaStartsSwimmingBelowTheSurface)
{
    // Falling from 400 cm at (0, -20000) with a tool in the right hand: the first frame that ends more than
    // 40 cm under the local surface (checked before the frame's move) starts the swim, never earlier.
    ATalmoPickup* Tool = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(Player->GetActorLocation()));
    Player->HeldRight = Tool;
    bool bWasAbove = false;
    for (int32 i = 0; i < 300 && !Player->Swimming; ++i)
    {
        const FVector L = Player->GetActorLocation();
        bWasAbove = L.Z >= Water->GetWaterHeight(L) - 40.f;
        Frames(1);
        if (Player->Swimming)
        {
            EXPECT_FALSE(bWasAbove) << "entered while still " << L.Z - Water->GetWaterHeight(L) << " cm from the surface";
        }
    }
    ASSERT_TRUE(Player->Swimming);
    EXPECT_EQ(Player->WaterEntryCount, 1);
    EXPECT_EQ(Player->HeldRight, nullptr);   // the tool is let go on entering the water
    EXPECT_EQ(Move()->MovementMode, MOVE_Flying);
    EXPECT_EQ(Move()->MaxFlySpeed, 180.f);
    EXPECT_EQ(Move()->BrakingDecelerationFlying, 260.f);
    ASSERT_NE(Player->SwimAudio, nullptr);
    EXPECT_EQ(Player->SwimAudio->GetFName(), FName("SwimmingWaterAudio"));
    EXPECT_EQ(Player->TimedMessage,
              FString("NADANDO | WASD: nadar | Mouse: olhar | Aproxime-se da escadinha e aperte F ou Espaco para subir."));
}

TEST_F(SwimTest, NoSwimOutsideTheSeaOnADeckOrWithoutWater)
{
    // Y -9500 lies beyond the sea's edge at -9600: the player falls past the surface and keeps falling.
    Player->SetActorLocation(FVector(0, -9500, 0), false, nullptr, ETeleportType::TeleportPhysics);
    Frames(120);
    EXPECT_LT(Player->GetActorLocation().Z, -400);
    EXPECT_FALSE(Player->Swimming);

    // Standing on the pier deck, well above the water.
    Player->SetActorLocation(FVector(5700, -10300, 30), false, nullptr, ETeleportType::TeleportPhysics);
    Frames(120);
    EXPECT_TRUE(Move()->IsMovingOnGround());
    EXPECT_FALSE(Player->Swimming);

    // A level without a water surface.
    World->DestroyActor(Water);
    Player->SwimWater = nullptr;
    Frames(1);
    Player->SetActorLocation(FVector(0, -20000, -300), false, nullptr, ETeleportType::TeleportPhysics);
    Move()->SetMovementMode(MOVE_Falling);
    Frames(30);
    EXPECT_FALSE(Player->Swimming);
    EXPECT_EQ(Player->WaterEntryCount, 0);
}

TEST_F(SwimTest, BuoyancyHoldsTheCapsuleBelowTheWavesAtBoundedSpeed)
{
    SwimAt(0, -20000);
    // The vertical speed written each frame: 4/s times the gap to 65 cm below the surface, capped at 90 cm/s.
    struct FCase
    {
        float Below;   // cm of the capsule centre under the surface
        float Speed;
    };
    for (const FCase& C : {FCase{300, 90}, FCase{75, 40}, FCase{65, 0}, FCase{50, -60}, FCase{-100, -90}})
    {
        FVector L = Player->GetActorLocation();
        L.Z = Water->GetWaterHeight(L) - C.Below;
        Player->SetActorLocation(L, false, nullptr, ETeleportType::TeleportPhysics);
        Player->TickSwimming(0.f);
        EXPECT_NEAR(Move()->Velocity.Z, C.Speed, 1e-3) << C.Below;
    }

    // Left alone from 3 m down, the swimmer rises no faster than the cap and settles under the waves.
    Player->SetActorLocation(Player->GetActorLocation() - FVector(0, 0, 300), false, nullptr, ETeleportType::TeleportPhysics);
    double Fastest = 0;
    for (int32 i = 0; i < 600; ++i)
    {
        const double Z = Player->GetActorLocation().Z;
        Frames(1);
        Fastest = FMath::Max(Fastest, FMath::Abs(Player->GetActorLocation().Z - Z) / Step);
    }
    EXPECT_LE(Fastest, 90.0 + 1e-3);
    EXPECT_GT(Fastest, 60.0);
    // The waves move the target by up to about 37 cm/s; at a rate of 4/s the capsule lags them by under 12 cm.
    const FVector L = Player->GetActorLocation();
    EXPECT_NEAR(L.Z, Water->GetWaterHeight(L) - 65.f, 12.0);
    EXPECT_NEAR(L.X, 0, 1.0);
    EXPECT_TRUE(Player->Swimming);
    EXPECT_GT(Player->SwimTime, 9.f);
}

TEST_F(SwimTest, LadderClimbNeedsReachAndAFreeDeck)
{
    struct FCase
    {
        const char* Name;
        double Distance;   // from the ladder, towards the open water (-X)
        bool bBlockDeck;
        bool bClimbs;
    };
    const FCase Cases[] = {
        {"out of reach", 250, false, false},
        {"in reach", 240, false, true},
        {"deck blocked", 150, true, false},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        AActor* Crate = C.bBlockDeck ? Box(Ladder + FVector(0, 0, 60), FVector(40, 40, 60)) : nullptr;
        SwimAt(Ladder.X - C.Distance, Ladder.Y);
        Frames(30);
        const int32 Exits = Player->WaterExitCount;
        EXPECT_EQ(Player->TryClimbLadder(), C.bClimbs);
        EXPECT_EQ(Player->ClimbingOut, C.bClimbs);
        if (!C.bClimbs)
        {
            EXPECT_EQ(Player->TimedMessage, FString("Nade ate a escadinha de um dos pieres para sair da agua."));
            EXPECT_TRUE(Player->Swimming);
            EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), FString("NADANDO | WASD: nadar | F ou Espaco: subir pela escadinha do pier"));
        }
        else
        {
            EXPECT_EQ(Player->TimedMessage, FString("Subindo pela escadinha do pier..."));
            EXPECT_EQ(ATalmoHUD::BottomMessage(*Player), FString("Subindo ao pier..."));   // over the fresh timed message
            const FVector Target = Player->ClimbTarget;
            EXPECT_NEAR(Target.Z, Ladder.Z + 90 + 3, 0.01);
            EXPECT_EQ(Player->GetCapsuleComponent()->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
            Frames(55);  // 0.917 s: still climbing, above the start and short of the deck
            EXPECT_TRUE(Player->ClimbingOut);
            EXPECT_GT(Player->GetActorLocation().Z, Player->ClimbStart.Z);
            int32 ClimbFrames = 55;
            while (Player->ClimbingOut && ClimbFrames < 70)
            {
                Frames(1);
                ++ClimbFrames;
            }
            // 0.95 s: 57 frames, or 58 when the summed float frame times fall just short of 0.95.
            EXPECT_GE(ClimbFrames, 57);
            EXPECT_LE(ClimbFrames, 58);
            EXPECT_FALSE(Player->ClimbingOut);
            EXPECT_FALSE(Player->Swimming);
            // On the landing point; the walking move of the same frame may already settle it toward the deck 3 cm below.
            EXPECT_NEAR(FVector::Dist(Player->GetActorLocation(), Target), 0.0, 3.0);
            EXPECT_EQ(Player->WaterExitCount, Exits + 1);
            EXPECT_EQ(Move()->MovementMode, MOVE_Walking);
            EXPECT_EQ(Player->GetCapsuleComponent()->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
            EXPECT_EQ(Player->TimedMessage, FString("Voce saiu da agua. Escorrendo agua por alguns segundos. WASD: caminhar."));
            Frames(30);
            EXPECT_TRUE(Move()->IsMovingOnGround());   // standing on the deck
            EXPECT_NEAR(Player->GetActorLocation().Z, Ladder.Z + 90, 4.0);
        }
        if (Crate) World->DestroyActor(Crate);
        Player->LeaveWater();
        Player->WetTime = 0.f;
        Frames(1);
    }
}

TEST_F(SwimTest, SwimmingTowardsALadderClimbsByItself)
{
    struct FCase
    {
        const char* Name;
        FVector Push;
        bool bAuto;
        bool bClimbs;
    };
    const FCase Cases[] = {
        {"towards", FVector(1, 0, 0), true, true},
        {"alongside", FVector(0, 1, 0), true, false},   // dot 0 is not above 0.45
        {"away", FVector(-1, 0, 0), true, false},
        {"auto-climb off", FVector(1, 0, 0), false, false},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        Player->LadderAutoClimb = C.bAuto;
        SwimAt(Ladder.X - 190, Ladder.Y);
        Frames(20);
        bool bClimbed = false;
        for (int32 i = 0; i < 3 && !bClimbed; ++i)
        {
            Player->AddMovementInput(C.Push, 1.f);
            Frames(1);
            bClimbed = Player->ClimbingOut;
        }
        EXPECT_EQ(bClimbed, C.bClimbs);
        Player->LeaveWater();
        Player->WetTime = 0.f;
        Frames(1);
    }
}

TEST_F(SwimTest, DropsDripForEightSecondsAndShrinkAtTheEnd)
{
    SwimAt(0, -20000);
    // Out of the water onto the pier deck (left at sea, the player would fall straight back in).
    Player->SetActorLocation(FVector(5700, -10300, 30), false, nullptr, ETeleportType::TeleportPhysics);
    Player->LeaveWater();
    EXPECT_EQ(Player->WetTime, 8.f);
    Frames(1);
    UInstancedStaticMeshComponent* Drops = Player->WaterDrops;
    ASSERT_NE(Drops, nullptr);
    EXPECT_EQ(Drops->GetFName(), FName("WetDrippingDrops"));
    EXPECT_EQ(Drops->GetInstanceCount(), 20);
    EXPECT_EQ(Player->DropAges.Num(), 20);
    EXPECT_TRUE(Drops->IsVisible());

    const auto DropScaleZ = [&] {
        FTransform T;
        Drops->GetInstanceTransform(7, T, true);
        return T.GetScale3D().Z;
    };
    Frames(300);   // 5 s in, 3 s left: full size
    EXPECT_NEAR(DropScaleZ(), 0.012, 1e-5);
    // Every drop hangs in front of the camera, within a metre of the eye.
    FTransform T;
    Drops->GetInstanceTransform(3, T, true);
    EXPECT_LT(FVector::Dist(T.GetLocation(), Player->Camera->GetComponentLocation()), 100.0);
    Frames(120);   // 1 s left: half size
    EXPECT_NEAR(DropScaleZ(), 0.006, 2e-4);   // k = WetTime / 2 with about 1 s left
    Frames(70);
    EXPECT_EQ(Player->WetTime, 0.f);
    EXPECT_FALSE(Drops->IsVisible());
}

TEST_F(SwimTest, SpaceJumpsOnGroundAndNeverWhileSwimming)
{
    Player->SetActorLocation(FVector(5700, -10300, 30), false, nullptr, ETeleportType::TeleportPhysics);
    Frames(60);
    ASSERT_TRUE(Move()->IsMovingOnGround());
    Player->JumpOrClimb();
    Frames(3);
    Player->StopJumping();
    EXPECT_GT(Move()->Velocity.Z, 100.0);
    Frames(120);

    SwimAt(0, -20000);
    Frames(30);
    Player->JumpOrClimb();
    Frames(3);
    EXPECT_LE(Move()->Velocity.Z, 90.0 + 1e-3);
    EXPECT_TRUE(Player->Swimming);
    EXPECT_EQ(Player->TimedMessage, FString("Nade ate a escadinha de um dos pieres para sair da agua."));
}
