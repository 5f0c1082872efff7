// UGameplayStatics: the common helpers game code calls with any object of a world: the player's controller,
// pawn and character, actors by class, the world's clocks, and sounds played or spawned at a place.
#pragma once

#include "Engine/Object/Object.h"

class AActor;
class ACharacter;
class APawn;
class APlayerCameraManager;
class APlayerController;
class UAudioComponent;
class USceneComponent;
class USoundAttenuation;
class USoundBase;
class UWorld;

// Where a sound spawned attached to a component is placed.
enum class EAttachLocation : uint8
{
    KeepRelativeOffset,  // Location and Rotation are relative to the attach point
    KeepWorldPosition,   // Location and Rotation are world values, kept as the parent moves on
    SnapToTarget,        // at the attach point; Location and Rotation are ignored
};

class UGameplayStatics
{
public:
    // --- players (one local player: index 0) ---
    static APlayerController* GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex);
    static APawn* GetPlayerPawn(const UObject* WorldContextObject, int32 PlayerIndex);
    // The player's pawn when it is a character; null otherwise.
    static ACharacter* GetPlayerCharacter(const UObject* WorldContextObject, int32 PlayerIndex);
    static APlayerCameraManager* GetPlayerCameraManager(const UObject* WorldContextObject, int32 PlayerIndex);

    // --- actors ---
    // Every live actor of ActorClass or a subclass, in the world's iteration order (OutActors is emptied first).
    static void GetAllActorsOfClass(const UObject* WorldContextObject, UClass* ActorClass, TArray<AActor*>& OutActors);
    // The first such actor, or null.
    static AActor* GetActorOfClass(const UObject* WorldContextObject, UClass* ActorClass);

    // --- time (seconds since the world began play; 0 without a world) ---
    static float GetTimeSeconds(const UObject* WorldContextObject);
    static float GetRealTimeSeconds(const UObject* WorldContextObject);
    static float GetWorldDeltaSeconds(const UObject* WorldContextObject);

    // --- sounds ---
    // Plays Sound once at Location, fire and forget. The attenuation is AttenuationSettings, else the sound's own;
    // with neither it is heard everywhere at full volume. Nothing plays without a world or a sound.
    static void PlaySoundAtLocation(const UObject* WorldContextObject, USoundBase* Sound, FVector Location, FRotator Rotation,
                                    float VolumeMultiplier = 1.f, float PitchMultiplier = 1.f, float StartTime = 0.f,
                                    USoundAttenuation* AttenuationSettings = nullptr, const AActor* OwningActor = nullptr);
    static void PlaySoundAtLocation(const UObject* WorldContextObject, USoundBase* Sound, FVector Location,
                                    float VolumeMultiplier = 1.f, float PitchMultiplier = 1.f, float StartTime = 0.f,
                                    USoundAttenuation* AttenuationSettings = nullptr, const AActor* OwningActor = nullptr);
    // Plays Sound unattenuated and unpanned, as interface sounds are.
    static void PlaySound2D(const UObject* WorldContextObject, USoundBase* Sound, float VolumeMultiplier = 1.f,
                            float PitchMultiplier = 1.f, float StartTime = 0.f);
    // A playing audio component at Location without an owner; with bAutoDestroy it destroys itself when the
    // sound ends or is stopped. Null when nothing plays.
    static UAudioComponent* SpawnSoundAtLocation(const UObject* WorldContextObject, USoundBase* Sound, FVector Location,
                                                 FRotator Rotation = FRotator(), float VolumeMultiplier = 1.f,
                                                 float PitchMultiplier = 1.f, float StartTime = 0.f,
                                                 USoundAttenuation* AttenuationSettings = nullptr, bool bAutoDestroy = true);
    // A playing audio component attached to AttachToComponent (at AttachPointName), owned by that component's
    // actor, so it follows the parent and ends with the actor. bStopWhenAttachedToDestroyed is kept for the
    // call's shape: the sound always ends with the actor. Null when nothing plays.
    static UAudioComponent* SpawnSoundAttached(USoundBase* Sound, USceneComponent* AttachToComponent, FName AttachPointName = NAME_None,
                                               FVector Location = FVector(), FRotator Rotation = FRotator(),
                                               EAttachLocation LocationType = EAttachLocation::KeepRelativeOffset,
                                               bool bStopWhenAttachedToDestroyed = false, float VolumeMultiplier = 1.f,
                                               float PitchMultiplier = 1.f, float StartTime = 0.f,
                                               USoundAttenuation* AttenuationSettings = nullptr, bool bAutoDestroy = true);

private:
    static UWorld* WorldOf(const UObject* WorldContextObject);
};
