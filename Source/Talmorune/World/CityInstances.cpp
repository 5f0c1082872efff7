// ANuvraCityInstances: construction and the script call that replaces the instance set.
#include "Talmorune/World/CityInstances.h"

#include "Engine/Content/StaticMesh.h"

// Sets up one static, collision-free instanced mesh component as the actor's root, then swaps its
// mesh and refills its instances on request.
IMPLEMENT_CLASS(ANuvraCityInstances)

ANuvraCityInstances::ANuvraCityInstances()
{
    Instances = CreateDefaultSubobject<UHierarchicalInstancedStaticMeshComponent>(FName("CityInstances"));
    SetRootComponent(Instances);
    Instances->SetMobility(EComponentMobility::Static);
    Instances->SetCollisionProfileName(FName("NoCollision"));
    Instances->SetCanEverAffectNavigation(false);
}

void ANuvraCityInstances::SetInstances(UStaticMesh* Mesh, const TArray<FTransform>& Transforms)
{
    // AddInstance only appends, so without this a second call would keep the earlier transforms;
    // an empty array leaves no instances.
    Instances->ClearInstances();
    Instances->SetStaticMesh(Mesh);
    for (const FTransform& T : Transforms) Instances->AddInstance(T, false);
}
