// FHitResult: what a trace, sweep or swept move found.
#pragma once

#include "Engine/Object/Object.h"

class AActor;
class UPrimitiveComponent;
class UMaterialInterface;

struct FHitResult
{
    bool bBlockingHit = false;
    bool bStartPenetrating = false;
    float Time = 1.f;                 // fraction of the way from TraceStart to TraceEnd; 1 when nothing was hit
    float Distance = 0.f;             // cm from TraceStart to Location
    float PenetrationDepth = 0.f;     // cm; with bStartPenetrating, moving along Normal by this much frees the shape
    FVector Location;                 // where the moving shape's centre stops (equals ImpactPoint for line traces)
    FVector ImpactPoint;              // the contact point on the hit surface
    FVector Normal;                   // for sweeps the moving shape's normal at contact, for traces the surface normal
    FVector ImpactNormal;             // the hit surface's own normal
    FVector TraceStart;
    FVector TraceEnd;
    int32 FaceIndex = INDEX_NONE;     // triangle of a complex (mesh) collision, else INDEX_NONE
    FName BoneName;
    TWeakObjectPtr<AActor> HitActor;
    TWeakObjectPtr<UPrimitiveComponent> Component;
    UMaterialInterface* PhysMaterialSource = nullptr;  // the render material of the hit face, when known

    AActor* GetActor() const { return HitActor.Get(); }
    UPrimitiveComponent* GetComponent() const { return Component.Get(); }
    bool IsValidBlockingHit() const { return bBlockingHit && !bStartPenetrating; }
    void Reset(float InTime = 1.f)
    {
        *this = FHitResult();
        Time = InTime;
    }
};

struct FOverlapResult
{
    TWeakObjectPtr<AActor> OverlapActor;
    TWeakObjectPtr<UPrimitiveComponent> Component;
    bool bBlockingHit = false;
    AActor* GetActor() const { return OverlapActor.Get(); }
    UPrimitiveComponent* GetComponent() const { return Component.Get(); }
};
