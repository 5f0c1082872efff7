// Actors the reach stacker self-tests spawn.
#include "Talmorune/SelfTests/ContainerTestActors.h"

#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"

namespace SelfTest
{
// A failed load gives null, which SpawnTestContainer accepts by leaving the container's mesh
// alone.
UStaticMesh* LoadTestContainerMesh() { return LoadObject<UStaticMesh>(nullptr, "/Game/Talmorune/ReachHandling/SM_Container.SM_Container"); }

ATalmoContainer* SpawnTestContainer(UWorld* World, const FVector& At, UStaticMesh* Mesh)
{
    ATalmoContainer* C = World->SpawnActor<ATalmoContainer>(ATalmoContainer::StaticClass(), FTransform(At));
    if (C && C->Mesh && Mesh) C->Mesh->SetStaticMesh(Mesh);
    return C;
}

AActor* SpawnTestBlock(UWorld* World, const FVector& At, const FVector& HalfExtent)
{
    AActor* Block = World->SpawnActor<AActor>(AActor::StaticClass());
    // A plain AActor has no root component, so the box must become the root before
    // SetActorLocation has anything to move.
    UBoxComponent* Box = NewObject<UBoxComponent>(Block, UBoxComponent::StaticClass(), FName("TestBlock"));
    Block->SetRootComponent(Box);
    // Extent and collision profile are set before RegisterComponent, so the physics body is
    // created with the right size and blocking from the start.
    Box->SetBoxExtent(HalfExtent, false);
    Box->SetCollisionProfileName(FName("BlockAll"));
    Box->RegisterComponent();
    Block->SetActorLocation(At);
    return Block;
}
}  // namespace SelfTest
