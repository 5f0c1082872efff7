// ATalmoPickup: a loose, simulated object a hand can take. While held it hangs on its own physics handle,
// whose target follows the holding hand's glove; it drops when it lags more than 65 cm behind.
#pragma once

#include "Engine/World/Actor.h"
#include "Talmorune/Hands/GripProfile.h"

class UPhysicsHandleComponent;
class UStaticMeshComponent;

class ATalmoPickup : public AActor
{
    TALMO_CLASS(ATalmoPickup, AActor)

    ATalmoPickup();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // Takes the object into the hand whose grip point is Grip (the player's LeftGrip or RightGrip). Does nothing
    // when already held, without a grip, when the grip hangs on no component or the handle cannot grab.
    void AttachToGrip(USceneComponent* Grip);
    // Lets go: the object keeps a tenth of its motion and falls free.
    void Release();
    // The world transform that hand's wrist takes to hold the object in its present pose.
    FTransform GetHandGripTransform(bool bLeftHand) const;

    // The profile row for a mesh asset name: the first tool name it contains (any case) adjusts Profile.
    static void AdjustProfileForMeshName(const FString& MeshName, FTalmoGripProfile& Profile);

    // --- settings placed on the pickup ---
    FTalmoGripProfile GripProfile;                       // how a hand holds it; adjusted at begin-play by the mesh name
    UPhysicsHandleComponent* GripConstraint = nullptr;   // "PhysicalGrip": carries the object while held
    UStaticMeshComponent* ItemMesh = nullptr;            // the simulated body; root
    FString ItemName = "Objeto de inspecao";             // shown by the HUD's pick-up hint
    float GripCurl = 1.f;                                // finger closure of the holding hand, 0..1
    float ItemMassKg = 1.2f;                             // kg, given to ItemMesh at begin-play

    // --- run-time state ---
    bool Held = false;                                   // a hand holds the object
    TWeakObjectPtr<USceneComponent> GripParent;          // the glove the holding grip point hangs on

    static constexpr float DropDistanceCm = 65.f;        // lag behind the glove beyond which the object drops
};

TALMO_REFLECT(ATalmoPickup)
{
    const uint32 Setting = CPF_EditAnywhere | CPF_BlueprintReadWrite;
    TALMO_PROPERTY(GripProfile, Setting);
    TALMO_PROPERTY(GripConstraint, CPF_VisibleAnywhere);
    TALMO_PROPERTY(ItemMesh, CPF_VisibleAnywhere | CPF_BlueprintReadOnly);
    TALMO_PROPERTY(ItemName, Setting);
    TALMO_PROPERTY(Held, CPF_VisibleAnywhere | CPF_BlueprintReadOnly);
    TALMO_PROPERTY(GripCurl, Setting);
    TALMO_PROPERTY(ItemMassKg, Setting);
}
