// ATalmoSceneInstances: the port's shared repeated geometry, one mesh drawn at many transforms, solid for
// the player and the vehicles.
#pragma once

#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"

class ATalmoSceneInstances : public AActor
{
    TALMO_CLASS(ATalmoSceneInstances, AActor)

    ATalmoSceneInstances();

    UHierarchicalInstancedStaticMeshComponent* Instances = nullptr;  // the root, "SharedGeometry"
};

TALMO_REFLECT(ATalmoSceneInstances) { TALMO_PROPERTY(Instances, CPF_VisibleAnywhere); }
