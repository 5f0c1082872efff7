// UPhysicalMaterial: surface friction and bounce of a body, combined with the other body's at each contact.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsSettings.h"

// How two surfaces' values combine. When the two materials disagree the later mode in this list wins.
enum class EFrictionCombineMode : uint8 { Average, Min, Multiply, Max };

class UPhysicalMaterial : public UObject
{
    TALMO_CLASS(UPhysicalMaterial, UObject)

    float Friction = PhysicsDefaults::SurfaceFriction;         // sliding (kinetic) friction coefficient
    float StaticFriction = 0.f;                                // at rest; the solver uses the larger of the two
    float Restitution = PhysicsDefaults::SurfaceRestitution;   // 0 no bounce, 1 fully elastic
    EFrictionCombineMode FrictionCombineMode = EFrictionCombineMode::Average;
    bool bOverrideFrictionCombineMode = false;
    EFrictionCombineMode RestitutionCombineMode = EFrictionCombineMode::Average;
    bool bOverrideRestitutionCombineMode = false;
    float Density = 1.f;  // g/cm^3, for bodies without a mass override

    // The engine's default surface (friction 0.7, restitution 0.3, average combine).
    static UPhysicalMaterial* GetDefault();
    // Contacts already touching take the new values at the next physics step; nothing else to do.
    void UpdatePhysicalMaterial() {}
    static float Combine(float A, EFrictionCombineMode ModeA, float B, EFrictionCombineMode ModeB);
};

TALMO_REFLECT(UPhysicalMaterial)
{
    TALMO_PROPERTY(Friction, CPF_EditAnywhere);
    TALMO_PROPERTY(StaticFriction, CPF_EditAnywhere);
    TALMO_PROPERTY(Restitution, CPF_EditAnywhere);
}
