// Physical materials: the default surface and how two surfaces' values combine.
#include "Engine/Physics/PhysicalMaterial.h"

// Creates one shared default surface on first use and reduces two surfaces' values to a single
// contact value.
IMPLEMENT_CLASS(UPhysicalMaterial)

UPhysicalMaterial* UPhysicalMaterial::GetDefault()
{
    static UPhysicalMaterial* Default = NewObject<UPhysicalMaterial>(nullptr, UPhysicalMaterial::StaticClass(), FName("DefaultPhysicalMaterial"));
    return Default;
}

float UPhysicalMaterial::Combine(float A, EFrictionCombineMode ModeA, float B, EFrictionCombineMode ModeB)
{
    // Enumerator order is the precedence, so swapping the two surfaces changes nothing: Min with
    // 0.2 against Multiply with 0.5 gives 0.1.
    switch (ModeA > ModeB ? ModeA : ModeB)
    {
    case EFrictionCombineMode::Average: return 0.5f * (A + B);
    case EFrictionCombineMode::Min: return FMath::Min(A, B);
    case EFrictionCombineMode::Multiply: return A * B;
    case EFrictionCombineMode::Max: return FMath::Max(A, B);
    }
    return 0.5f * (A + B);
}

