// Bump feedback for kinematic vehicles: level-placed contact bodies that bounce a truck's model or slide away
// when pushed, and the one routine vehicle ticks call after a blocked move.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

class UBoxComponent;
class ATalmoForklift;

// A box that answers impacts. As a suspension body (assigned to a truck) only its VisualRoot rings on a damped
// spring and the truck copies that bounce onto its model; as a sliding body the whole box slides away.
class ATalmoContactBody : public AActor
{
    TALMO_CLASS(ATalmoContactBody, AActor)

    ATalmoContactBody();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // One impact at Location by something moving at Velocity (cm/s); ignored during the cooldown or below 6 cm/s.
    void AddImpact(const FVector& Velocity, const FVector& Location);

    UBoxComponent* Collision = nullptr;     // root, "ContactCollision"
    USceneComponent* VisualRoot = nullptr;  // parent of the visible parts; the part that bounces
    bool Suspension = false;                // true: spring on VisualRoot; false: the body slides
    float MassKg = 180.f;                   // kg; scales a sliding body's shove
    FVector ContactVelocity;                // cm/s; the spring's velocity, or the sliding body's
    int32 ImpactCount = 0;                  // impacts accepted since begin-play

    // --- run-time state ---
    float ImpactCooldown = 0.f;             // s before another impact is accepted
};

TALMO_REFLECT(ATalmoContactBody)
{
    TALMO_PROPERTY(Collision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(VisualRoot, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Suspension, CPF_EditAnywhere);
    TALMO_PROPERTY(MassKg, CPF_EditAnywhere);
    TALMO_PROPERTY(ContactVelocity, CPF_VisibleAnywhere);
    TALMO_PROPERTY(ImpactCount, CPF_VisibleAnywhere);
}

// A vehicle's reaction to a blocked move against HitActor at Location, the vehicle moving at Velocity (cm/s):
// the truck's or the actor's own contact body reacts, a loose pallet is shoved (once per frame), or a simulated
// body gets an impulse.
void HandleContactHit(ATalmoForklift* Vehicle, AActor* HitActor, const FVector& Velocity, const FVector& Location);
