// UGameplayStatics: player, actor, time and sound helpers over the world of a context object.
#include "Engine/World/GameplayStatics.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/AudioDevice.h"
#include "Engine/Character/Character.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"

// Answers gameplay questions and starts sounds for callers that hold just some object of a world.
// Each helper given a context object resolves its world here, and a missing world yields null,
// zero, an empty list or silence rather than an error. The player getters build on one another,
// from controller to pawn to character. Sounds take one of two paths: one-shots go straight to the
// audio device and return nothing, while spawned sounds become audio components that the caller
// can keep controlling.
UWorld* UGameplayStatics::WorldOf(const UObject* WorldContextObject)
{
    return IsValid(WorldContextObject) ? WorldContextObject->GetWorld() : nullptr;
}

APlayerController* UGameplayStatics::GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex)
{
    UWorld* World = WorldOf(WorldContextObject);
    // There is a single player here, so an index other than 0 finds nobody.
    if (!World || PlayerIndex != 0) return nullptr;
    APlayerController* PC = World->GetFirstPlayerController();
    return IsValid(PC) ? PC : nullptr;
}

APawn* UGameplayStatics::GetPlayerPawn(const UObject* WorldContextObject, int32 PlayerIndex)
{
    APlayerController* PC = GetPlayerController(WorldContextObject, PlayerIndex);
    // IsValid on the result also filters out a pawn the controller still points to after it was
    // marked for destruction.
    APawn* Pawn = PC ? PC->GetPawn() : nullptr;
    return IsValid(Pawn) ? Pawn : nullptr;
}

ACharacter* UGameplayStatics::GetPlayerCharacter(const UObject* WorldContextObject, int32 PlayerIndex)
{
    return Cast<ACharacter>(GetPlayerPawn(WorldContextObject, PlayerIndex));
}

APlayerCameraManager* UGameplayStatics::GetPlayerCameraManager(const UObject* WorldContextObject, int32 PlayerIndex)
{
    APlayerController* PC = GetPlayerController(WorldContextObject, PlayerIndex);
    // Goes through the controller, so there is no camera manager without a valid player
    // controller.
    return PC && IsValid(PC->PlayerCameraManager) ? PC->PlayerCameraManager : nullptr;
}

void UGameplayStatics::GetAllActorsOfClass(const UObject* WorldContextObject, UClass* ActorClass, TArray<AActor*>& OutActors)
{
    // Emptied before the checks, so a failed call doesn't leave the caller with results from an
    // earlier one.
    OutActors.Reset();
    UWorld* World = WorldOf(WorldContextObject);
    if (!World || !ActorClass) return;
    // Actors already being destroyed can still be in the list until they are freed, hence the
    // validity test. IsA accepts subclasses too.
    for (AActor* Actor : World->GetActors())
        if (IsValid(Actor) && Actor->IsA(ActorClass)) OutActors.Add(Actor);
}

AActor* UGameplayStatics::GetActorOfClass(const UObject* WorldContextObject, UClass* ActorClass)
{
    UWorld* World = WorldOf(WorldContextObject);
    if (!World || !ActorClass) return nullptr;
    // Stops at the first match in the world's actor order, so with several matches the choice
    // depends on that order.
    for (AActor* Actor : World->GetActors())
        if (IsValid(Actor) && Actor->IsA(ActorClass)) return Actor;
    return nullptr;
}

float UGameplayStatics::GetTimeSeconds(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    // Zero is also what a missing world gives, so callers can't tell the two apart.
    return World ? static_cast<float>(World->GetTimeSeconds()) : 0.f;
}

float UGameplayStatics::GetRealTimeSeconds(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? static_cast<float>(World->GetRealTimeSeconds()) : 0.f;
}

float UGameplayStatics::GetWorldDeltaSeconds(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? World->GetDeltaSeconds() : 0.f;
}

void UGameplayStatics::PlaySoundAtLocation(const UObject* WorldContextObject, USoundBase* Sound, FVector Location, FRotator Rotation,
                                           float VolumeMultiplier, float PitchMultiplier, float StartTime,
                                           USoundAttenuation* AttenuationSettings, const AActor* OwningActor)
{
    // Rotation is dropped, as the one-shot path takes just a position.
    PlaySoundAtLocation(WorldContextObject, Sound, Location, VolumeMultiplier, PitchMultiplier, StartTime, AttenuationSettings, OwningActor);
}

void UGameplayStatics::PlaySoundAtLocation(const UObject* WorldContextObject, USoundBase* Sound, FVector Location,
                                           float VolumeMultiplier, float PitchMultiplier, float StartTime,
                                           USoundAttenuation* AttenuationSettings, const AActor* /*OwningActor*/)
{
    if (!Sound || !WorldOf(WorldContextObject)) return;
    // Settings passed by the caller win over the sound's own; when both are null the device gets
    // no attenuation.
    const USoundAttenuation* Attenuation = AttenuationSettings ? AttenuationSettings : Sound->AttenuationSettings;
    FAudioDevice::Get().PlayOneShot(Sound, Location, VolumeMultiplier, PitchMultiplier, StartTime,
                                    Attenuation ? &Attenuation->Attenuation : nullptr);
}

void UGameplayStatics::PlaySound2D(const UObject* WorldContextObject, USoundBase* Sound, float VolumeMultiplier,
                                   float PitchMultiplier, float StartTime)
{
    if (!Sound || !WorldOf(WorldContextObject)) return;
    // The origin is a mere placeholder, and the null attenuation is passed even when the sound has
    // settings of its own.
    FAudioDevice::Get().PlayOneShot(Sound, FVector(), VolumeMultiplier, PitchMultiplier, StartTime, nullptr);
}

namespace
{
// Plays a configured, registered component; null when nothing plays (an auto-destroying one is gone then).
UAudioComponent* StartSpawned(UAudioComponent* C, float StartTime)
{
    // Expects a component that is already configured, placed and registered.
    C->Play(StartTime);
    if (C->IsPlaying()) return C;
    // A silent component that isn't auto-destroying is still handed back, so the caller can play
    // it later.
    if (!C->IsPendingKill() && !C->bAutoDestroy) return C;
    // Play may already have destroyed the component, so it is destroyed here only if that hasn't
    // happened. Null keeps the caller from holding an object about to be freed.
    if (!C->IsPendingKill()) C->DestroyComponent();
    return nullptr;
}

void Configure(UAudioComponent* C, USoundBase* Sound, float Volume, float Pitch, USoundAttenuation* Attenuation, bool bAutoDestroy)
{
    // Must be set before RegisterComponent, which would otherwise call Activate before
    // StartSpawned plays from the requested start time.
    C->bAutoActivate = false;
    C->Sound = Sound;
    C->VolumeMultiplier = Volume;
    C->PitchMultiplier = Pitch;
    C->AttenuationSettings = Attenuation;
    C->bAutoDestroy = bAutoDestroy;
}
}  // namespace

UAudioComponent* UGameplayStatics::SpawnSoundAtLocation(const UObject* WorldContextObject, USoundBase* Sound, FVector Location,
                                                        FRotator Rotation, float VolumeMultiplier, float PitchMultiplier,
                                                        float StartTime, USoundAttenuation* AttenuationSettings, bool bAutoDestroy)
{
    UWorld* World = WorldOf(WorldContextObject);
    if (!Sound || !World) return nullptr;
    // With the world as outer the component has no owning actor, so the world is handed over
    // through SpawnWorld.
    UAudioComponent* C = NewObject<UAudioComponent>(World);
    C->SpawnWorld = World;
    Configure(C, Sound, VolumeMultiplier, PitchMultiplier, AttenuationSettings, bAutoDestroy);
    // Placed before registering and playing, so the sound doesn't start at the origin.
    C->SetWorldLocationAndRotation(Location, Rotation);
    C->RegisterComponent();
    return StartSpawned(C, StartTime);
}

UAudioComponent* UGameplayStatics::SpawnSoundAttached(USoundBase* Sound, USceneComponent* AttachToComponent, FName AttachPointName,
                                                      FVector Location, FRotator Rotation, EAttachLocation LocationType,
                                                      bool /*bStopWhenAttachedToDestroyed*/, float VolumeMultiplier,
                                                      float PitchMultiplier, float StartTime, USoundAttenuation* AttenuationSettings,
                                                      bool bAutoDestroy)
{
    if (!Sound || !IsValid(AttachToComponent) || !AttachToComponent->GetWorld()) return nullptr;
    AActor* Owner = AttachToComponent->GetOwner();
    // The owning actor as outer makes the component's constructor enter it in that actor's
    // component list. A parent without an owner falls back to the world, as in
    // SpawnSoundAtLocation.
    UAudioComponent* C = NewObject<UAudioComponent>(Owner ? static_cast<UObject*>(Owner) : AttachToComponent->GetWorld());
    if (!Owner) C->SpawnWorld = AttachToComponent->GetWorld();
    Configure(C, Sound, VolumeMultiplier, PitchMultiplier, AttenuationSettings, bAutoDestroy);
    switch (LocationType)
    {
    case EAttachLocation::KeepRelativeOffset:
        // Location and Rotation are offsets from the attach point here, so they are set once the
        // parent is in place.
        C->AttachToComponent(AttachToComponent, FAttachmentTransformRules::KeepRelativeTransform, AttachPointName);
        C->SetRelativeLocationAndRotation(Location, Rotation);
        break;
    case EAttachLocation::KeepWorldPosition:
        // Location and Rotation are in world space here, so the component is placed first and the
        // attachment then keeps that placement.
        C->SetWorldLocationAndRotation(Location, Rotation);
        C->AttachToComponent(AttachToComponent, FAttachmentTransformRules::KeepWorldTransform, AttachPointName);
        break;
    case EAttachLocation::SnapToTarget:
        // Sits exactly on the attach point; Location and Rotation are not used in this case.
        C->AttachToComponent(AttachToComponent, FAttachmentTransformRules::SnapToTargetNotIncludingScale, AttachPointName);
        break;
    }
    // Registered after attaching, so the component joins the world already in its final place.
    C->RegisterComponent();
    return StartSpawned(C, StartTime);
}
