// The small world of the reach stacker tests: a floor, the player 30 m aside, and a reach stacker standing on
// the floor at the origin facing +X, whose spreader hangs at (800, 0, 694) with the default boom.
#pragma once

#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/Reach.h"

#include "Talmorune/Player/Player.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

class ReachTestWorld : public ::testing::Test
{
protected:
    static constexpr float Step = 1.f / 60.f;
    static constexpr double RootZ = 205.0;
    static inline const FVector SpreaderAt{800, 0, 694};

    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Box(FVector(0, 0, -10), FVector(20000, 20000, 10));
        Controller = World->SpawnActor<APlayerController>(APlayerController::StaticClass());
        World->SetFirstPlayerController(Controller);
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, -3000, 92)));
        Controller->Possess(Player);
        Reach = World->SpawnActor<ATalmoReach>(ATalmoReach::StaticClass(), FTransform(FVector(0, 0, RootZ)));
    }
    void TearDown() override { UWorld::DestroyWorld(World); }
    // A static box blocking everything, centred at Center.
    AActor* Box(const FVector& Center, const FVector& HalfExtent) const
    {
        AActor* A = World->SpawnActor<AActor>(AActor::StaticClass());
        UBoxComponent* B = NewObject<UBoxComponent>(A, UBoxComponent::StaticClass(), FName("Box"));
        A->SetRootComponent(B);
        B->SetBoxExtent(HalfExtent);
        B->SetMobility(EComponentMobility::Static);
        B->SetCollisionProfileName(FName("BlockAll"));
        B->RegisterComponent();
        A->SetActorLocation(Center);
        return A;
    }
    void Frames(int32 N) const
    {
        for (int32 i = 0; i < N; ++i) World->Tick(Step);
    }
    void Begin()
    {
        World->BeginPlay();
        Frames(1);
    }
    // Seats the player as the driver with the engine running (or not).
    void Drive(bool bRunning = true)
    {
        Reach->Driver = Player;
        Player->Driving = Reach;
        Reach->Ignition = bRunning ? ETalmoIgnition::Running : ETalmoIgnition::Off;
    }
    // A free container whose top centre lies Below cm under the spreader's pins, shifted by Offset, turned by Yaw.
    ATalmoContainer* ContainerUnderSpreader(double Below = 0, double Yaw = 0, const FVector& Offset = FVector::ZeroVector)
    {
        const FVector Pins =
            Reach->ComputeSpreaderTransform(Reach->GetActorTransform(), Reach->BoomAngle, Reach->BoomLength, Reach->SpreaderYaw).GetLocation();
        const FVector Top = Pins + Offset - FVector(0, 0, Below);
        return World->SpawnActor<ATalmoContainer>(ATalmoContainer::StaticClass(),
                                                  FTransform(FRotator(0, Yaw, 0), Top - FVector(0, 0, ATalmoContainer::HalfHeight)));
    }

    UWorld* World = nullptr;
    APlayerController* Controller = nullptr;
    ATalmoPlayer* Player = nullptr;
    ATalmoReach* Reach = nullptr;
};
