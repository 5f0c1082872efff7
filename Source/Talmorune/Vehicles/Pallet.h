// ATalmoPallet: a simulated wooden pallet with five cement bags that forklifts pick up, carry and set down.
// It is carried (on the tines), grounded (gliding flat on the ground floor) or free (a plain rigid body).
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

class UBoxComponent;
class UStaticMeshComponent;
class UInstancedStaticMeshComponent;
class UPhysicsConstraintComponent;
class UPhysicalMaterial;

class ATalmoPallet : public AActor
{
    TALMO_CLASS(ATalmoPallet, AActor)

    ATalmoPallet();
    ~ATalmoPallet() override;

    // Every pallet alive, in creation order (filter by world); saves walking all actors per frame.
    static const TArray<ATalmoPallet*>& GetAllPallets();

    void OnConstruction(const FTransform& Transform) override;
    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // Switches between the resting physics and the ground glide (planar, low friction, damped).
    void SetGrounded(bool bNewGrounded);
    // Per-frame floor test: a pallet lying flat on the ground floor snaps to its rest height and glides.
    void UpdatePalletSupport();

    UBoxComponent* Collision = nullptr;                     // root; the simulated body
    UStaticMeshComponent* Wood = nullptr;                   // the visible pallet
    UInstancedStaticMeshComponent* Bags = nullptr;          // the five cement bags
    bool Carried = false;                                   // on a forklift's tines (set by the engagement)
    UPhysicsConstraintComponent* SurfaceSupport = nullptr;  // pins a set-down pallet to the surface it was set on
    float MassKg = 150.f;                                   // kg, given to the body at begin-play
    UPhysicalMaterial* GripMaterial = nullptr;              // made at begin-play for the body and its boxes
    TArray<UBoxComponent*> Structure;                       // welded collision pieces of the pallet and its load

    // --- run-time state ---
    bool Grounded = false;                                  // flat on the ground floor, gliding
    uint64 LastShoveFrame = ~uint64(0);                     // engine frame of the last shove by a vehicle
    FTransform SupportCheckedPose;                          // where the last support test found the pallet grounded
    bool bSupportChecked = false;

    static constexpr float RestHeight = 24.2f;              // cm from the surface to the centre of Collision
    static inline const FVector BodyExtent{55, 45, 8.5};

protected:
    // Constructor step: the next "PalletStructure_%02d" box, its location lowered by 24 cm.
    UBoxComponent* AddStructureBox(const FVector& Location, const FVector& HalfExtent);
    // Friction and damping of the grounded or resting state, pushed to the body.
    void ApplySurfaceState(bool bGroundedState);
};

TALMO_REFLECT(ATalmoPallet)
{
    TALMO_PROPERTY(Collision, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Wood, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Bags, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Carried, CPF_VisibleAnywhere);
    TALMO_PROPERTY(SurfaceSupport, CPF_VisibleAnywhere);
    TALMO_PROPERTY(MassKg, CPF_EditAnywhere);
    TALMO_PROPERTY(GripMaterial, CPF_Transient);
    TALMO_PROPERTY(Structure, CPF_None);
}
