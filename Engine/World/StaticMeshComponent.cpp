// UStaticMeshComponent: the mesh, per-slot material overrides and bounds; AStaticMeshActor: placed scenery.
#include "Engine/World/StaticMeshComponent.h"

#include "Engine/Content/Material.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Object/Class.h"

// Ties a mesh asset to a primitive component. A slot's material comes from the component's
// override first and from the mesh otherwise, and the local bounds are the mesh's box. Swapping
// the mesh rebuilds the physics state, and the placed actor wraps one such component as its root.
IMPLEMENT_CLASS(UStaticMeshComponent)
IMPLEMENT_CLASS(AStaticMeshActor)

UStaticMeshComponent::UStaticMeshComponent() = default;

bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
    if (NewMesh == StaticMesh) return false;
    StaticMesh = NewMesh;
    NoteOwnerComponentsChanged();
    // The body's shape is the mesh's collision.
    RecreatePhysicsState();
    return true;
}

int32 UStaticMeshComponent::GetNumMaterials() const
{
    // Overrides may reach past the mesh's slots: 2 slots and an override set at index 4 give 5.
    return FMath::Max(StaticMesh ? StaticMesh->GetStaticMaterials().Num() : 0, OverrideMaterials.Num());
}

UMaterialInterface* UStaticMeshComponent::GetMaterial(int32 Index) const
{
    if (OverrideMaterials.IsValidIndex(Index) && OverrideMaterials[Index]) return OverrideMaterials[Index];
    return StaticMesh ? StaticMesh->GetMaterial(Index) : nullptr;
}

void UStaticMeshComponent::SetMaterial(int32 Index, UMaterialInterface* Material)
{
    if (Index < 0) return;
    if (OverrideMaterials.Num() <= Index) OverrideMaterials.SetNum(Index + 1);
    // A null Material is stored as well, which hands the slot back to the mesh's own material.
    OverrideMaterials[Index] = Material;
}

FBox UStaticMeshComponent::GetLocalBounds() const
{
    if (StaticMesh)
        if (const FBox B = StaticMesh->GetBoundingBox(); B.IsValid) return B;
    // Without a mesh, or with an invalid box, the bounds are a point at the local origin.
    return FBox(FVector::ZeroVector, FVector::ZeroVector);
}

AStaticMeshActor::AStaticMeshActor()
{
    StaticMeshComponent = CreateDefaultSubobject<UStaticMeshComponent>(FName("StaticMeshComponent"));
    // Placed scenery: it does not move and blocks everything.
    StaticMeshComponent->Mobility = EComponentMobility::Static;
    StaticMeshComponent->SetCollisionProfileName(FName("BlockAll"));
    SetRootComponent(StaticMeshComponent);
}
