// Box, sphere and capsule components: their sizes and the collision shapes they give the physics scene.
#include "Engine/Physics/ShapeComponents.h"

#include "Engine/Object/Class.h"
#include "Engine/Physics/CollisionGeometry.h"

// Sizes of the box, sphere and capsule components and the single collision element each one gives.
// A setter stores the new size and calls ShapeChanged, which rebuilds the physics state; an
// unchanged size returns early and spares the rebuild. Sizes are stored unscaled, and the world
// scale is applied when the geometry is gathered.
IMPLEMENT_CLASS(UShapeComponent)
IMPLEMENT_CLASS(UBoxComponent)
IMPLEMENT_CLASS(USphereComponent)
IMPLEMENT_CLASS(UCapsuleComponent)

UShapeComponent::UShapeComponent() { bHiddenInGame = true; }

void UShapeComponent::ShapeChanged(bool) { RecreatePhysicsState(); }

void UBoxComponent::SetBoxExtent(const FVector& InExtent, bool bUpdateOverlaps)
{
    if (BoxExtent == InExtent) return;
    BoxExtent = InExtent;
    ShapeChanged(bUpdateOverlaps);
}

void UBoxComponent::GetCollisionGeometry(FCollisionGeometry& Out) const
{
    FCollisionElement& E = Out.Elements.Emplace_GetRef();
    E.Type = FCollisionElement::EType::Box;
    E.HalfExtent = GetScaledBoxExtent();
}

void USphereComponent::SetSphereRadius(float InRadius, bool bUpdateOverlaps)
{
    if (SphereRadius == InRadius) return;
    SphereRadius = InRadius;
    ShapeChanged(bUpdateOverlaps);
}

void USphereComponent::GetCollisionGeometry(FCollisionGeometry& Out) const
{
    FCollisionElement& E = Out.Elements.Emplace_GetRef();
    E.Type = FCollisionElement::EType::Sphere;
    E.Radius = GetScaledSphereRadius();
}

// Negative radii become 0 and the half height is raised to the radius: (50, 20) is stored as (50,
// 50). A raised half height stays when the radius shrinks again.
void UCapsuleComponent::SetCapsuleSize(float InRadius, float InHalfHeight, bool bUpdateOverlaps)
{
    InRadius = FMath::Max(InRadius, 0.f);
    InHalfHeight = FMath::Max(InHalfHeight, InRadius);
    // Compared after clamping, so repeating (50, 20) does not rebuild.
    if (CapsuleRadius == InRadius && CapsuleHalfHeight == InHalfHeight) return;
    CapsuleRadius = InRadius;
    CapsuleHalfHeight = InHalfHeight;
    ShapeChanged(bUpdateOverlaps);
}

// Smallest of all three axes, signs ignored: (2, 3, -0.5) gives 0.5. The scaled radius and half
// height do not use it.
float UCapsuleComponent::GetShapeScale() const
{
    const FVector S = GetComponentScale().GetAbs();
    return static_cast<float>(FMath::Min(S.X, FMath::Min(S.Y, S.Z)));
}

float UCapsuleComponent::GetScaledCapsuleRadius() const
{
    const FVector S = GetComponentScale().GetAbs();
    return CapsuleRadius * static_cast<float>(FMath::Min(S.X, S.Y));
}

float UCapsuleComponent::GetScaledCapsuleHalfHeight() const
{
    // Scaling can flatten the capsule, so the radius limit is applied again: 22 by 44 at scale (2,
    // 2, 0.5) has radius 44, and its half height of 22 is raised to 44.
    return FMath::Max(CapsuleHalfHeight * static_cast<float>(FMath::Abs(GetComponentScale().Z)), GetScaledCapsuleRadius());
}

void UCapsuleComponent::GetCollisionGeometry(FCollisionGeometry& Out) const
{
    FCollisionElement& E = Out.Elements.Emplace_GetRef();
    E.Type = FCollisionElement::EType::Capsule;
    E.Radius = GetScaledCapsuleRadius();
    E.HalfHeight = GetScaledCapsuleHalfHeight();
}
