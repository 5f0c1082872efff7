// UPhysicsHandleComponent: holds a simulated body at a moving target with a soft linear and angular pull.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/World/ActorComponent.h"

class UPrimitiveComponent;

class UPhysicsHandleComponent : public UActorComponent
{
    TALMO_CLASS(UPhysicsHandleComponent, UActorComponent)

    UPhysicsHandleComponent();
    ~UPhysicsHandleComponent() override;

    // Pull strengths are accelerations: stiffness 1/s^2, damping 1/s (independent of the body's mass).
    float LinearStiffness = 750.f;
    float LinearDamping = 200.f;
    float AngularStiffness = 1500.f;
    float AngularDamping = 500.f;
    float InterpolationSpeed = 50.f;  // 1/s: how fast the pulled-to target follows the set target
    bool bSoftLinearConstraint = true;
    bool bSoftAngularConstraint = true;
    bool bInterpolateTarget = true;
    bool bRotationConstrained = true;

    // Grabs Component's body at a world location and rotation; false when it has no simulated body.
    bool GrabComponentAtLocationWithRotation(UPrimitiveComponent* Component, FName BoneName, const FVector& Location, const FRotator& Rotation);
    bool GrabComponentAtLocation(UPrimitiveComponent* Component, FName BoneName, const FVector& Location);
    void ReleaseComponent();
    UPrimitiveComponent* GetGrabbedComponent() const { return Grabbed.Get(); }
    void SetTargetLocation(const FVector& L) { TargetTransform.SetLocation(L); }
    void SetTargetRotation(const FRotator& R) { TargetTransform.SetRotation(R.Quaternion()); }
    void SetTargetLocationAndRotation(const FVector& L, const FRotator& R) { SetTargetLocation(L); SetTargetRotation(R); }
    void GetTargetLocationAndRotation(FVector& OutL, FRotator& OutR) const { OutL = TargetTransform.GetLocation(); OutR = TargetTransform.Rotator(); }
    void SetLinearStiffness(float V) { LinearStiffness = V; }
    void SetLinearDamping(float V) { LinearDamping = V; }
    void SetAngularStiffness(float V) { AngularStiffness = V; }
    void SetAngularDamping(float V) { AngularDamping = V; }
    void SetInterpolationSpeed(float V) { InterpolationSpeed = V; }

    void TickComponent(float DeltaTime) override;
    void EndPlay(EEndPlayReason Reason) override;

protected:
    void OnUnregister() override;
    void PushSettings();

    TWeakObjectPtr<UPrimitiveComponent> Grabbed;
    FTransform TargetTransform;    // as set by the caller
    FTransform CurrentTransform;   // interpolated toward the target
    FPhysicsDrive Drive;
    FPhysicsScene* Scene = nullptr;
};

TALMO_REFLECT(UPhysicsHandleComponent)
{
    TALMO_PROPERTY(LinearStiffness, CPF_EditAnywhere);
    TALMO_PROPERTY(LinearDamping, CPF_EditAnywhere);
    TALMO_PROPERTY(AngularStiffness, CPF_EditAnywhere);
    TALMO_PROPERTY(AngularDamping, CPF_EditAnywhere);
    TALMO_PROPERTY(InterpolationSpeed, CPF_EditAnywhere);
}
