// ATalmoSeaIncident: a land vehicle driven off the quay sinks, its driver escapes into 4 s of air and a shark
// ends it until the reset; the actor also carries the marine scene (fish, algae, splash, shark, blood, body).
// The free functions are the hooks the vehicles and the player call; each finds the one incident itself.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"
#include "Talmorune/TalmoTypes.h"

class AHUD;
class ACameraActor;
class ATalmoForklift;
class ATalmoPlayer;
class ATalmoWaterSurface;
class UInstancedStaticMeshComponent;
class UPointLightComponent;
class UStaticMeshComponent;

class ATalmoSeaIncident : public AActor
{
    TALMO_CLASS(ATalmoSeaIncident, AActor)

    ATalmoSeaIncident();
    ~ATalmoSeaIncident() override;

    // Every incident alive, in creation order (filter by world): the hooks run in every vehicle tick.
    static const TArray<ATalmoSeaIncident*>& GetAllIncidents();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // Takes Vehicle and its driver at Location (where it left the quay); false when one runs or there is no driver.
    bool StartSeaIncident(ATalmoForklift* Vehicle, const FVector& Location);
    // A driven land vehicle at Location stands over open sea: inside the sea rectangle with nothing under it
    // down to 650 cm but the sea bed.
    bool IsOverOpenSea(ATalmoForklift* Vehicle, const FVector& Location) const;
    // The driver leaves the sinking cab (F, or forced by time or depth).
    void EscapeSinkingCabin();
    void DrawSeaIncidentHud(AHUD* Hud, float Width, float Height) const;
    // Gives the vehicle back on its last land transform and the player back to walking; the props go to rest.
    void ResetSeaIncident();
    // Plays "/Game/Talmorune/MarineLife/Audio/<Name>" at the actor; nothing when the sound is missing.
    void PlayMarineSound(const char* Name, float Volume);
    // Fish and seahorses, rewritten every 0.1 s around the anchors or, during an incident, around the victim.
    void AnimateMarineLife(float DeltaTime);

    // --- marine scene components ---
    USceneComponent* MarineScene = nullptr;             // root
    TArray<UInstancedStaticMeshComponent*> Fish;        // five schools of 18
    UInstancedStaticMeshComponent* Seahorses = nullptr;
    UInstancedStaticMeshComponent* Algae = nullptr;
    UInstancedStaticMeshComponent* Splash = nullptr;
    UInstancedStaticMeshComponent* Bubbles = nullptr;
    UInstancedStaticMeshComponent* Blood = nullptr;
    UStaticMeshComponent* Shark = nullptr;
    UStaticMeshComponent* Tail = nullptr;               // on Shark
    UStaticMeshComponent* Jaw = nullptr;                // on Shark
    UStaticMeshComponent* Operator = nullptr;           // the victim's body during the attack
    TArray<UStaticMeshComponent*> Limbs;                // 0..7 arm and leg segments, 8..9 hands, 10..11 feet
    UPointLightComponent* UnderwaterLight = nullptr;

    // --- reflected state ---
    ETalmoSeaIncident Phase = ETalmoSeaIncident::Idle;
    ATalmoForklift* Vehicle = nullptr;                  // the vehicle taken
    ATalmoPlayer* Victim = nullptr;                     // its driver when taken
    ATalmoWaterSurface* Water = nullptr;                // the sea, found at begin-play
    ACameraActor* AttackCamera = nullptr;               // spawned for the attack on the desktop

    // --- run-time state ---
    struct FSafeTransform
    {
        TWeakObjectPtr<ATalmoForklift> Vehicle;
        FTransform Transform;
    };
    float IncidentTime = 0.f;                           // s since the start
    float AirTime = 0.f;                                // s since the escape
    float AttackTime = 0.f;                             // s since the attack began
    bool SplashStarted = false;                         // the vehicle reached the water
    float ApproachTime = 0.f;                           // s of the shark's approach so far
    TArray<FSafeTransform> LastSafeTransforms;          // each land vehicle's last transform on the land side
    int32 NextSafeTransform = 0;                        // the entry after the last one written: vehicles tick in the same order each frame
    FTransform SinkStart;                               // start transform, location where it left the quay
    FTransform RestoreTransform;                        // where the vehicle returns on reset
    FVector SinkOffset;                                 // horizontal drift of the sinking vehicle, cm
    FVector EscapePoint;                                // the driver's eye point, world cm
    FVector SinkDirection;                              // unit forward of the vehicle on the ground plane
    FVector SharkStart, SharkTarget;
    FVector SplashCenter;
    float LandRideHeight = 0.f;                         // cm, height of the vehicle on land, 80..260
    float SplashTime = 99.f;                            // s since the splash began
    float MarineAnimTimer = 0.f;                        // s toward the next fish step
    TArray<FTransform> AttachedOffsets;                 // attached actors relative to the vehicle
    TArray<TWeakObjectPtr<AActor>> AttachedActors;      // actors attached to the vehicle, and its load

private:
    static TArray<ATalmoSeaIncident*>& Registry();
    // The running-phase part of the tick: sinking, escape, shark, attack camera and the underwater view.
    void TickIncident(float Dt);
    // Splash drops and bubbles, once the vehicle has reached the water.
    void AnimateSplashAndBubbles(float Dt);
    void AnimateSharkAndBlood();
    // Algae gather around where the vehicle left the quay.
    void MoveAlgaeTo(const FVector& Location);
    // Hides the incident props and straightens the shark.
    void RestMarineScene();
    void ApplyUnderwaterView() const;

    mutable FCollisionQueryParams SeaParams{FName("TalmoSeaIncident")};
    mutable TArray<AActor*> AttachedScratch;
};

TALMO_REFLECT(ATalmoSeaIncident)
{
    TALMO_PROPERTY(Fish, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Seahorses, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Algae, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Splash, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Bubbles, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Blood, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Shark, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Tail, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Jaw, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Operator, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Limbs, CPF_VisibleAnywhere);
    TALMO_PROPERTY(UnderwaterLight, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Phase, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Vehicle, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Victim, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Water, CPF_VisibleAnywhere);
    TALMO_PROPERTY(AttackCamera, CPF_VisibleAnywhere);
}

// The first sea incident of World; null for a null world or a level without one.
ATalmoSeaIncident* FindSeaIncident(UWorld* World);
// First call of every land vehicle's tick: true while the incident owns Vehicle (the caller returns at once).
// Records the vehicle's last land transform and starts the incident over open sea.
bool CheckVehicleForSeaIncident(ATalmoForklift* Vehicle);
// True while a running incident owns Vehicle: what a vehicle's tick adds after its parent's does nothing then.
bool IsHeldBySeaIncident(const ATalmoForklift* Vehicle);
// The forklift found no ground at Location: true when the incident took it (the caller abandons its move).
bool TryStartSeaIncidentAt(ATalmoForklift* Vehicle, const FVector& Location);
// Player is the victim of a running incident: its movement, E, Space and swimming do nothing.
bool IsSeaIncidentVictim(const ATalmoPlayer* Player);
// F for the victim: escapes while sinking, and is consumed in every running phase.
bool HandleSeaIncidentEnterKey(ATalmoPlayer* Player);
// Drawn last by the player's HUD when Player is the victim.
void DrawSeaIncidentOverlay(AHUD* Hud, const ATalmoPlayer* Player, float Width, float Height);
// The player's reset: resets the incident when Player is its victim.
void ResetSeaIncidentForPlayer(ATalmoPlayer* Player);
// The struggling body and its limbs at AttackTime; all hidden once the attack is 2.4 s old.
void AnimateIncidentOperator(ATalmoSeaIncident* Incident, float AttackTime);
