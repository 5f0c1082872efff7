// ANuvraCityInstances: the residential condominium scene's repeated geometry, one mesh drawn at many
// transforms. It blocks nothing; content scripts may replace its mesh and instances at once.
#pragma once

#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

class UStaticMesh;

class ANuvraCityInstances : public AActor
{
    TALMO_CLASS(ANuvraCityInstances, AActor)

    ANuvraCityInstances();

    // Removes every instance, takes Mesh (null clears it) and adds one instance per transform, in order,
    // each relative to the component.
    void SetInstances(UStaticMesh* Mesh, const TArray<FTransform>& Transforms);

    UHierarchicalInstancedStaticMeshComponent* GetInstances() const { return Instances; }

private:
    UHierarchicalInstancedStaticMeshComponent* Instances = nullptr;  // the root, "CityInstances"
};

TALMO_REFLECT(ANuvraCityInstances)
{
    TALMO_PROPERTY(Instances, CPF_VisibleAnywhere);
    B.template Function<&ANuvraCityInstances::SetInstances>("SetInstances", {"Mesh", "Transforms"});
}
