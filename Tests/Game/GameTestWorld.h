// The small world most game tests stand in: a static floor, a player controller and an ATalmoPlayer it
// possesses, ticked with a fixed 1/60 s step.
#pragma once

#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"

struct FGameTestWorld
{
    static constexpr float Step = 1.f / 60.f;

    UWorld* World = nullptr;
    APlayerController* Controller = nullptr;
    ATalmoPlayer* Player = nullptr;

    // The floor's top is at z 0; the player stands on it at (X, Y). Play has not begun.
    void Create(double FloorHalfSize = 5000, const FVector& PlayerAt = FVector(0, 0, 92))
    {
        World = UWorld::CreateWorld();
        Box(FVector(0, 0, -10), FVector(FloorHalfSize, FloorHalfSize, 10));
        Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
        World->SetFirstPlayerController(Controller);
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(PlayerAt));
        Controller->Possess(Player);
    }
    void Destroy()
    {
        if (World) UWorld::DestroyWorld(World);
        World = nullptr;
    }
    // A static box blocking everything, centred at Center.
    AActor* Box(const FVector& Center, const FVector& HalfExtent, const char* Profile = "BlockAll") const
    {
        AActor* A = World->SpawnActor<AActor>(AActor::StaticClass());
        UBoxComponent* B = NewObject<UBoxComponent>(A, UBoxComponent::StaticClass(), FName("Box"));
        A->SetRootComponent(B);
        B->SetBoxExtent(HalfExtent);
        B->SetMobility(EComponentMobility::Static);
        B->SetCollisionProfileName(FName(Profile));
        B->RegisterComponent();
        A->SetActorLocation(Center);
        return A;
    }
    void Frames(int32 N) const
    {
        for (int32 i = 0; i < N; ++i) World->Tick(Step);
    }
};
