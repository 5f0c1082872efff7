// Drawing members of UPrimitiveComponent: dynamic material instances on a slot.
#include "Engine/Content/Material.h"
#include "Engine/World/PrimitiveComponent.h"

UMaterialInstanceDynamic* UPrimitiveComponent::CreateDynamicMaterialInstance(int32 Index, UMaterialInterface* Parent)
{
    UMaterialInterface* Current = GetMaterial(Index);
    // A slot that already holds a dynamic instance keeps it, so repeated calls do not stack instances.
    if (!Parent)
        if (UMaterialInstanceDynamic* Existing = Cast<UMaterialInstanceDynamic>(Current)) return Existing;
    UMaterialInterface* Source = Parent ? Parent : Current;
    if (!Source) return nullptr;
    UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(Source, this);
    SetMaterial(Index, Instance);
    return Instance;
}
