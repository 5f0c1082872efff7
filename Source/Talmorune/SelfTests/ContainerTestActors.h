// Actors the reach stacker self-tests spawn: containers with the handling mesh, and plain blocking boxes.
#pragma once

#include "Engine/Core/Math.h"

class AActor;
class ATalmoContainer;
class UStaticMesh;
class UWorld;

namespace SelfTest
{
// The container mesh the handling tests give the containers they spawn.
UStaticMesh* LoadTestContainerMesh();
// A container at At, unrotated, showing Mesh (none keeps the class's own).
ATalmoContainer* SpawnTestContainer(UWorld* World, const FVector& At, UStaticMesh* Mesh);
// A plain actor whose root is a registered "BlockAll" box of that half extent, centred at At.
AActor* SpawnTestBlock(UWorld* World, const FVector& At, const FVector& HalfExtent);
}  // namespace SelfTest
