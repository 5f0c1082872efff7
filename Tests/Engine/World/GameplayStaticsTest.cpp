// UGameplayStatics' world helpers: actors by class, the player's controller, pawn and camera, and the clocks.
#include "Engine/Character/Character.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/World/GameplayStatics.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a fresh world that has begun play, plus a plain actor in it to pass as the
// context object. The tests spawn or change actors and then query the statics through that actor,
// so the helpers have to find the world from it. Context is spawned before the tests' own actors,
// so it comes first in a query for AActor.
class GameplayStaticsWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        World->BeginPlay();
        Context = World->SpawnActor<AActor>(FVector());
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    UWorld* World = nullptr;
    AActor* Context = nullptr;
};
}  // namespace

TEST_F(GameplayStaticsWorld, AllActorsOfClassIncludesSubclassesInOrderAndSkipsDestroyed)
{
    APawn* First = World->SpawnActor<APawn>(FVector());
    APawn* Doomed = World->SpawnActor<APawn>(FVector());
    APawn* Last = World->SpawnActor<APawn>(FVector());
    // No tick follows, so the queries below must leave the actor out as soon as it is destroyed.
    Doomed->Destroy();

    TArray<AActor*> Found{Context};  // emptied first
    UGameplayStatics::GetAllActorsOfClass(Context, APawn::StaticClass(), Found);
    EXPECT_EQ(Found, (TArray<AActor*>{First, Last}));
    UGameplayStatics::GetAllActorsOfClass(Context, AActor::StaticClass(), Found);
    EXPECT_EQ(Found, (TArray<AActor*>{Context, First, Last}));
    EXPECT_EQ(UGameplayStatics::GetActorOfClass(Context, APawn::StaticClass()), First);

    // Found still holds three actors here, so the empty result shows that a null class clears the
    // array too.
    UGameplayStatics::GetAllActorsOfClass(Context, nullptr, Found);
    EXPECT_TRUE(Found.IsEmpty());
    UGameplayStatics::GetAllActorsOfClass(nullptr, AActor::StaticClass(), Found);
    EXPECT_TRUE(Found.IsEmpty());
}

TEST_F(GameplayStaticsWorld, PlayerHelpersFollowTheFirstPlayerController)
{
    EXPECT_EQ(UGameplayStatics::GetPlayerController(Context, 0), nullptr);
    EXPECT_EQ(UGameplayStatics::GetPlayerPawn(Context, 0), nullptr);

    APlayerController* PC = World->SpawnActor<APlayerController>(FVector());
    APawn* Pawn = World->SpawnActor<APawn>(FVector(100, 0, 0));
    PC->Possess(Pawn);
    EXPECT_EQ(UGameplayStatics::GetPlayerController(Context, 0), PC);
    // With one controller spawned, index 1 is past the end and gives null.
    EXPECT_EQ(UGameplayStatics::GetPlayerController(Context, 1), nullptr);
    EXPECT_EQ(UGameplayStatics::GetPlayerPawn(Context, 0), Pawn);
    EXPECT_EQ(UGameplayStatics::GetPlayerCharacter(Context, 0), nullptr);  // a plain pawn is no character
    EXPECT_EQ(UGameplayStatics::GetPlayerCameraManager(Context, 0), PC->PlayerCameraManager);

    // The controller stays, so only the pawn lookup turns null.
    Pawn->Destroy();
    EXPECT_EQ(UGameplayStatics::GetPlayerPawn(Context, 0), nullptr);

    ACharacter* Body = World->SpawnActor<ACharacter>(FVector());
    PC->Possess(Body);
    EXPECT_EQ(UGameplayStatics::GetPlayerCharacter(Context, 0), Body);
}

TEST_F(GameplayStaticsWorld, ClocksReadTheContextsWorld)
{
    // Two ticks tell the clocks apart: time adds up to 0.5, while the delta stays at the last
    // step, 0.25.
    World->Tick(0.25f);
    World->Tick(0.25f);
    EXPECT_FLOAT_EQ(UGameplayStatics::GetTimeSeconds(Context), 0.5f);
    EXPECT_FLOAT_EQ(UGameplayStatics::GetWorldDeltaSeconds(Context), 0.25f);
    EXPECT_EQ(UGameplayStatics::GetTimeSeconds(nullptr), 0.f);
}
