// UStaticMeshComponent: draws a static mesh and collides with its collision; materials can be overridden per slot.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"
#include "Engine/World/PrimitiveComponent.h"

class UStaticMesh;

class UStaticMeshComponent : public UPrimitiveComponent
{
    TALMO_CLASS(UStaticMeshComponent, UPrimitiveComponent)

    UStaticMeshComponent();

    bool SetStaticMesh(UStaticMesh* NewMesh);
    UStaticMesh* GetStaticMesh() const { return StaticMesh; }
    int32 GetNumMaterials() const override;
    UMaterialInterface* GetMaterial(int32 Index) const override;
    void SetMaterial(int32 Index, UMaterialInterface* Material) override;
    FBox GetLocalBounds() const override;
    const TArray<UMaterialInterface*>& GetOverrideMaterials() const { return OverrideMaterials; }

protected:
    UStaticMesh* StaticMesh = nullptr;
    TArray<UMaterialInterface*> OverrideMaterials;  // null entries use the mesh's slot material
};

TALMO_REFLECT(UStaticMeshComponent)
{
    TALMO_PROPERTY(StaticMesh, CPF_EditAnywhere);
    TALMO_PROPERTY(OverrideMaterials, CPF_EditAnywhere);
}

// An actor that is one static mesh (the placed scenery of maps).
class AStaticMeshActor : public AActor
{
    TALMO_CLASS(AStaticMeshActor, AActor)

    AStaticMeshActor();
    UStaticMeshComponent* GetStaticMeshComponent() const { return StaticMeshComponent; }
    UStaticMeshComponent* StaticMeshComponent = nullptr;
};

TALMO_REFLECT(AStaticMeshActor)
{
    TALMO_PROPERTY(StaticMeshComponent, CPF_VisibleAnywhere);
}
