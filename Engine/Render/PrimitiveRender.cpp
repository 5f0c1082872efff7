// Drawing members of UPrimitiveComponent (placeholder until materials land).
#include "Engine/World/PrimitiveComponent.h"

UMaterialInstanceDynamic* UPrimitiveComponent::CreateDynamicMaterialInstance(int32, UMaterialInterface*) { return nullptr; }
