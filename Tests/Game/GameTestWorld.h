// The small world most game tests stand in: a static floor, a player controller and an ATalmoPlayer it
// possesses, ticked with a fixed 1/60 s step. Fixtures that place their own actors before the player (water,
// a pier, a machine), have no floor or no player, build it in steps with CreateWorld and AddPlayer.
#pragma once

#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/Canvas.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/HUD.h"
#include "Talmorune/Player/Player.h"

struct FGameTestWorld
{
    static constexpr float Step = 1.f / 60.f;

    UWorld* World = nullptr;
    AActor* Floor = nullptr;
    APlayerController* Controller = nullptr;
    ATalmoPlayer* Player = nullptr;

    // The floor's top is at z 0; the player stands on it at PlayerAt. Play has not begun.
    void Create(double FloorHalfSize = 5000, const FTransform& PlayerAt = FTransform(FVector(0, 0, 92)))
    {
        CreateWorld(FloorHalfSize);
        AddPlayer(PlayerAt);
    }
    // An empty world, with a square floor whose top is at z 0 when FloorHalfSize is above 0.
    void CreateWorld(double FloorHalfSize = 0)
    {
        World = UWorld::CreateWorld();
        if (FloorHalfSize > 0) Floor = Box(FVector(0, 0, -10), FVector(FloorHalfSize, FloorHalfSize, 10));
    }
    // The player at At, possessed by the first player controller unless bWithController is false (tests that
    // drive the player's members directly).
    ATalmoPlayer* AddPlayer(const FTransform& At, bool bWithController = true)
    {
        if (bWithController)
        {
            Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
            World->SetFirstPlayerController(Controller);
        }
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), At);
        if (Controller) Controller->Possess(Player);
        return Player;
    }
    // The game's HUD on the player controller, and OutCanvas, a canvas of its own to record frames on.
    ATalmoHUD* AddHUD(UCanvas*& OutCanvas) const
    {
        FActorSpawnParameters P;
        P.Owner = Controller;
        ATalmoHUD* Hud = World->SpawnActor<ATalmoHUD>(ATalmoHUD::StaticClass(), FTransform(), P);
        Controller->SetHUD(Hud);
        OutCanvas = NewObject<UCanvas>(Hud);
        return Hud;
    }
    void Destroy()
    {
        if (World) UWorld::DestroyWorld(World);
        World = nullptr;
    }
    // A static box blocking everything, centred at Center.
    AActor* Box(const FVector& Center, const FVector& HalfExtent, const char* Profile = "BlockAll") const
    {
        return Box(Center, HalfExtent, FRotator(), Profile);
    }
    AActor* Box(const FVector& Center, const FVector& HalfExtent, const FRotator& Rotation, const char* Profile = "BlockAll") const
    {
        AActor* A = World->SpawnActor<AActor>(AActor::StaticClass());
        UBoxComponent* B = NewObject<UBoxComponent>(A, UBoxComponent::StaticClass(), FName("Box"));
        A->SetRootComponent(B);
        B->SetBoxExtent(HalfExtent);
        B->SetMobility(EComponentMobility::Static);
        B->SetCollisionProfileName(FName(Profile));
        B->RegisterComponent();
        A->SetActorLocationAndRotation(Center, Rotation);
        return A;
    }
    void Frames(int32 N) const
    {
        for (int32 i = 0; i < N; ++i) World->Tick(Step);
    }
};
