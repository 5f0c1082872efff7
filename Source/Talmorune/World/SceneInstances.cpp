// ATalmoSceneInstances: construction only; the level holds the instances.
#include "Talmorune/World/SceneInstances.h"

// Makes one instanced mesh component the actor's root, fixed in place and blocking everything, so
// these settings hold for the whole set.
IMPLEMENT_CLASS(ATalmoSceneInstances)

ATalmoSceneInstances::ATalmoSceneInstances()
{
    Instances = CreateDefaultSubobject<UHierarchicalInstancedStaticMeshComponent>(FName("SharedGeometry"));
    SetRootComponent(Instances);
    Instances->SetMobility(EComponentMobility::Static);
    Instances->SetCollisionProfileName(FName("BlockAll"));
}
