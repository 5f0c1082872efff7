// The layered engine sound of land vehicles and machines: idle and load recordings cross-faded by engine load,
// and a starter one-shot when the key is turned. Added at run time by EnsureEngineAudio, never placed.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/ActorComponent.h"

class ATalmoForklift;
class UAudioComponent;
class USoundBase;
struct FProperty;

// A sound profile: how one vehicle family sounds.
struct FTalmoEngineProfile
{
    FName Profile;             // "Sedan", "Pickup", "Beetle", "ElectricCart", "Jeep", "Loader", "Reach", "Truck", "Forklift"
    FString RecordingBase;     // recordings "<base>_Idle" and "<base>_Load"
    float ProfileGain = 1.f;
    FString StarterRecording;
};

// The profile of a vehicle family, named by its class ("ATalmoJeep"; "ATalmoPassengerCar" with its Kind).
// None for a class that is no vehicle.
bool GetEngineProfile(FName FamilyClass, FName Kind, FTalmoEngineProfile& Out);

// The vehicle family of an actor: the C++ name of its nearest class among the passenger car, jeep, loader,
// reach stacker, truck and forklift; none for anything else.
FName GetEngineFamily(const AActor* Actor);

class UTalmoEngineAudio40 : public UActorComponent
{
    TALMO_CLASS(UTalmoEngineAudio40, UActorComponent)

    UTalmoEngineAudio40();

    void BeginPlay() override;
    void TickComponent(float DeltaTime) override;

    // A new audio layer on the vehicle's root: spatialised within 160 cm, falling off over 1800 cm, not started.
    UAudioComponent* CreateLayerComponent(const char* Name, USoundBase* Sound);

    ATalmoForklift* GetVehicle() const { return Vehicle; }

    FName Profile;
    UAudioComponent* Idle = nullptr;       // the vehicle's own EngineAudio
    UAudioComponent* Load = nullptr;       // "Engine40Load"
    UAudioComponent* Starter = nullptr;    // "Engine40Starter"
    USoundBase* IdleSound = nullptr;
    USoundBase* LoadSound = nullptr;       // none for the forklift and electric-cart profiles
    float SmoothedLoad = 0.f;              // 0..1

    // --- run-time state ---
    float SmoothedPitch = 1.f;
    int32 LastIgnition = -1;               // the ignition seen last tick; -1 so the first tick sees a change
    float ProfileGain = 1.f;

private:
    ATalmoForklift* Vehicle = nullptr;
    const FProperty* ForwardLimitProperty = nullptr;  // the truck family's top speed, read each tick
};

TALMO_REFLECT(UTalmoEngineAudio40)
{
    TALMO_PROPERTY(Profile, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Idle, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Load, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Starter, CPF_VisibleAnywhere);
    TALMO_PROPERTY(IdleSound, CPF_VisibleAnywhere);
    TALMO_PROPERTY(LoadSound, CPF_VisibleAnywhere);
    TALMO_PROPERTY(SmoothedLoad, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Vehicle, CPF_None);
}

// Gives every vehicle of World except boats its engine-sound component; works at most every 2 s of world time.
void EnsureEngineAudio(UWorld* World);
