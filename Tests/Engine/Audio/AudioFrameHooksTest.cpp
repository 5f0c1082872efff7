// The audio frame hook hears from the first player's camera, or from the pawn when there is no camera manager.
#include "Engine/App/FrameHooks.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

namespace
{
// Bare actors have no root and so no place; give them one.
template <typename T>
T* SpawnAt(UWorld* World, const FVector& Location)
{
    T* Actor = World->SpawnActor<T>(FVector());
    USceneComponent* Root = NewObject<USceneComponent>(Actor, nullptr, FName("Root"));
    Actor->SetRootComponent(Root);
    Root->RegisterComponent();
    Actor->SetActorLocation(Location);
    return Actor;
}
}  // namespace

TEST(AudioFrameHooks, ListenerFollowsThePlayersViewElseThePawn)
{
    // Loopback output, so the test does not depend on sound hardware.
    FAudioDevice::Get().Initialize(true);
    UWorld* World = UWorld::CreateWorld();
    World->BeginPlay();
    APlayerController* PC = World->SpawnActor<APlayerController>(FVector());
    APawn* Pawn = SpawnAt<APawn>(World, FVector(-300, 40, 90));
    PC->Possess(Pawn);
    AActor* Target = SpawnAt<AActor>(World, FVector(500, 0, 200));
    ASSERT_NE(PC->PlayerCameraManager, nullptr);
    PC->PlayerCameraManager->SetViewTarget(Target);
    // The world is not ticked in this test, so the view is brought up to date by hand; otherwise
    // the location read next would not reflect the new target.
    PC->PlayerCameraManager->UpdateCamera(0.f);
    const FVector Camera = PC->PlayerCameraManager->GetCameraLocation();
    // A camera at the origin could match a listener that the hook had not moved, so the comparison
    // below would prove nothing.
    ASSERT_FALSE(Camera.IsNearlyZero());

    FFrameContext Frame;
    Frame.World = World;
    Frame.DeltaSeconds = 1.f / 60.f;
    RunFrameHooks(EFramePhase::Audio, Frame);
    EXPECT_TRUE(FAudioDevice::Get().GetListenerLocation().Equals(Camera));

    // The pointer is kept and cleared to force the pawn branch, then put back before the world is
    // destroyed, so teardown finds the controller as it was spawned.
    APlayerCameraManager* Manager = PC->PlayerCameraManager;
    PC->PlayerCameraManager = nullptr;
    RunFrameHooks(EFramePhase::Audio, Frame);
    EXPECT_TRUE(FAudioDevice::Get().GetListenerLocation().Equals(FVector(-300, 40, 90)));
    PC->PlayerCameraManager = Manager;
    UWorld::DestroyWorld(World);
}
