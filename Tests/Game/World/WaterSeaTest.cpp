// The sea as the maps place it: one water surface over the open sea of Port and Workshop, its tiles, and
// both pier ladders usable by a swimmer in the loaded Port map.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/MapLoader.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/World/WaterSurface.h"

#include <gtest/gtest.h>

namespace
{
UWorld* LoadOrFail(const char* MapName)
{
    UWorld* World = UWorld::CreateWorld();
    FMapLoadResult Result;
    FString Error;
    if (LoadMap(World, MapName, Result, Error)) return World;
    ADD_FAILURE() << MapName << ": " << *Error;
    UWorld::DestroyWorld(World);
    return nullptr;
}

TArray<ATalmoWaterSurface*> Surfaces(const UWorld* World)
{
    TArray<ATalmoWaterSurface*> Out;
    for (TActorIterator<ATalmoWaterSurface> It(World); It; ++It) Out.Add(*It);
    return Out;
}
}  // namespace

TEST(WaterSea, OneSurfaceTiledOverTheOpenSeaInBothMaps)
{
    for (const char* MapName : {"Port", "Workshop"})
    {
        SCOPED_TRACE(MapName);
        UWorld* World = LoadOrFail(MapName);
        if (!World) continue;
        const TArray<ATalmoWaterSurface*> Found = Surfaces(World);
        ASSERT_EQ(Found.Num(), 1);
        const ATalmoWaterSurface* Water = Found[0];
        EXPECT_EQ(Water->SeaLevel, -115.f);
        ASSERT_EQ(Water->SwimExits.Num(), 2);
        EXPECT_EQ(Water->SwimExits[0], FVector(5260, -10280, -65));
        EXPECT_EQ(Water->SwimExits[1], FVector(990, -12275, -65));

        const UHierarchicalInstancedStaticMeshComponent* Tiles = Water->Tiles;
        ASSERT_NE(Tiles->GetStaticMesh(), nullptr);
        EXPECT_EQ(Tiles->GetInstanceCount(), 77);
        EXPECT_EQ(Tiles->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
        // The drawn surface lies at the sea level and covers the swimming rectangle edge to edge.
        const FBox Drawn = Tiles->GetLocalBounds().TransformBy(Tiles->GetComponentTransform());
        EXPECT_NEAR(Drawn.Max.Z, -115, 0.5);
        EXPECT_LE(Drawn.Min.X, -59500);
        EXPECT_GE(Drawn.Max.X, 50500);
        EXPECT_LE(Drawn.Min.Y, -79600);
        EXPECT_GE(Drawn.Max.Y, -9600);
        UWorld::DestroyWorld(World);
    }
}

TEST(WaterSea, BothPierLaddersTakeASwimmerOutInThePortMap)
{
    UWorld* World = LoadOrFail("Port");
    ASSERT_NE(World, nullptr);
    APlayerController* Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
    World->SetFirstPlayerController(Controller);
    ATalmoPlayer* Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, -20000, -100)));
    Controller->Possess(Player);
    World->BeginPlay();
    const ATalmoWaterSurface* Water = Surfaces(World)[0];

    // Each ladder from the open water beside it: west of the shore pier, east of the stern pier.
    const FVector Swimmers[] = {FVector(5080, -10280, 0), FVector(1170, -12275, 0)};
    for (int32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        FVector Start = Swimmers[i];
        Start.Z = Water->GetWaterHeight(Start) - 60;
        Player->SetActorLocation(Start, false, nullptr, ETeleportType::TeleportPhysics);
        Player->GetCharacterMovement()->SetMovementMode(MOVE_Falling);
        for (int32 f = 0; f < 30; ++f) World->Tick(1.f / 60.f);
        ASSERT_TRUE(Player->Swimming);
        ASSERT_TRUE(Player->TryClimbLadder()) << *Player->TimedMessage;
        for (int32 f = 0; f < 90; ++f) World->Tick(1.f / 60.f);
        EXPECT_FALSE(Player->Swimming);
        // Standing on the deck beside the exit.
        EXPECT_TRUE(Player->GetCharacterMovement()->IsMovingOnGround());
        EXPECT_NEAR(Player->GetActorLocation().Z, -65 + 90, 4.0);
        EXPECT_LT(FVector::Dist2D(Player->GetActorLocation(), Water->SwimExits[i]), 20.0);
    }
    EXPECT_EQ(Player->WaterExitCount, 2);
    UWorld::DestroyWorld(World);
}
