// Simple collision shapes as components: boxes, spheres and capsules, drawn by nothing.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/PrimitiveComponent.h"

class UShapeComponent : public UPrimitiveComponent
{
    TALMO_CLASS(UShapeComponent, UPrimitiveComponent)
    UShapeComponent();

protected:
    // Rebuilds the body after a size change; overlaps are not tracked as events, so the flag only gates that.
    void ShapeChanged(bool bUpdateOverlaps);
};
TALMO_REFLECT_EMPTY(UShapeComponent)

class UBoxComponent : public UShapeComponent
{
    TALMO_CLASS(UBoxComponent, UShapeComponent)

    void SetBoxExtent(const FVector& InExtent, bool bUpdateOverlaps = true);
    FVector GetUnscaledBoxExtent() const { return BoxExtent; }
    FVector GetScaledBoxExtent() const { return BoxExtent * GetComponentScale().GetAbs(); }
    FBox GetLocalBounds() const override { return FBox(-BoxExtent, BoxExtent); }
    void GetCollisionGeometry(FCollisionGeometry& Out) const override;

    FVector BoxExtent{32, 32, 32};  // half size, cm
};
TALMO_REFLECT(UBoxComponent) { TALMO_PROPERTY(BoxExtent, CPF_EditAnywhere); }

class USphereComponent : public UShapeComponent
{
    TALMO_CLASS(USphereComponent, UShapeComponent)

    void SetSphereRadius(float InRadius, bool bUpdateOverlaps = true);
    float GetUnscaledSphereRadius() const { return SphereRadius; }
    // Scaled by the smallest axis of the world scale.
    float GetScaledSphereRadius() const { return SphereRadius * static_cast<float>(GetComponentScale().GetAbs().GetMin()); }
    FBox GetLocalBounds() const override { return FBox(FVector(-SphereRadius), FVector(SphereRadius)); }
    void GetCollisionGeometry(FCollisionGeometry& Out) const override;

    float SphereRadius = 32.f;  // cm
};
TALMO_REFLECT(USphereComponent) { TALMO_PROPERTY(SphereRadius, CPF_EditAnywhere); }

class UCapsuleComponent : public UShapeComponent
{
    TALMO_CLASS(UCapsuleComponent, UShapeComponent)

    // Half height runs from the centre to the tip of a cap and is never below the radius.
    void SetCapsuleSize(float InRadius, float InHalfHeight, bool bUpdateOverlaps = true);
    void SetCapsuleRadius(float InRadius, bool bUpdateOverlaps = true) { SetCapsuleSize(InRadius, CapsuleHalfHeight, bUpdateOverlaps); }
    void SetCapsuleHalfHeight(float InHalfHeight, bool bUpdateOverlaps = true) { SetCapsuleSize(CapsuleRadius, InHalfHeight, bUpdateOverlaps); }
    float GetUnscaledCapsuleRadius() const { return CapsuleRadius; }
    float GetUnscaledCapsuleHalfHeight() const { return CapsuleHalfHeight; }
    // Radius scales with the smaller of X and Y, half height with Z.
    float GetShapeScale() const;
    float GetScaledCapsuleRadius() const;
    float GetScaledCapsuleHalfHeight() const;
    void GetScaledCapsuleSize(float& OutRadius, float& OutHalfHeight) const
    {
        OutRadius = GetScaledCapsuleRadius();
        OutHalfHeight = GetScaledCapsuleHalfHeight();
    }
    FBox GetLocalBounds() const override { return FBox(FVector(-CapsuleRadius, -CapsuleRadius, -CapsuleHalfHeight), FVector(CapsuleRadius, CapsuleRadius, CapsuleHalfHeight)); }
    void GetCollisionGeometry(FCollisionGeometry& Out) const override;

    float CapsuleRadius = 22.f;      // cm
    float CapsuleHalfHeight = 44.f;  // cm
};
TALMO_REFLECT(UCapsuleComponent)
{
    TALMO_PROPERTY(CapsuleRadius, CPF_EditAnywhere);
    TALMO_PROPERTY(CapsuleHalfHeight, CPF_EditAnywhere);
}
