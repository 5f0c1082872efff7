// The physics handle: a drive in the physics scene whose target eases toward the caller's target every frame.
#include "Engine/Physics/PhysicsHandleComponent.h"

#include "Engine/World/PrimitiveComponent.h"
#include "Engine/World/World.h"

// Holds one component through a drive registered with the physics scene by the address of the
// Drive member. Grabbing fills Drive and adds it, each tick eases its Target toward
// TargetTransform and copies in the current stiffness and damping, and releasing removes it.
// Because the scene is given a pointer, Drive has to be removed before this object goes away.
IMPLEMENT_CLASS(UPhysicsHandleComponent)

UPhysicsHandleComponent::UPhysicsHandleComponent()
{
    PrimaryComponentTick.bCanEverTick = true;
    PrimaryComponentTick.TickGroup = TG_PrePhysics;
}

UPhysicsHandleComponent::~UPhysicsHandleComponent()
{
    if (Scene && Drive.Component.IsValid()) Scene->RemoveDrive(&Drive);
}

bool UPhysicsHandleComponent::GrabComponentAtLocation(UPrimitiveComponent* Component, FName BoneName, const FVector& Location)
{
    if (!Component) return false;
    bRotationConstrained = false;
    const bool bOk = GrabComponentAtLocationWithRotation(Component, BoneName, Location, Component->GetComponentRotation());
    // The grab above sets bRotate to true, so it can only be cleared afterwards.
    Drive.bRotate = false;
    return bOk;
}

bool UPhysicsHandleComponent::GrabComponentAtLocationWithRotation(UPrimitiveComponent* Component, FName, const FVector& Location, const FRotator& Rotation)
{
    // Runs before the checks, so a failed grab still drops what was held. It must also precede the
    // reset of Drive below, which was registered until now.
    ReleaseComponent();
    UWorld* W = GetWorld();
    // A body that does not simulate is held too: the drive moves it only while it simulates. A component without
    // a physics body (no mesh, no collision) has nothing to hold.
    if (!Component || !Component->GetBodyInstance() || !W || !W->GetPhysicsScene()) return false;
    Scene = W->GetPhysicsScene();
    Grabbed = Component;
    const FTransform Grab(Rotation.Quaternion(), Location);
    const FTransform BodyWorld(Component->GetComponentQuat(), Component->GetComponentLocation());
    Drive = FPhysicsDrive();
    Drive.Component = Component;
    // The grab point is stored relative to the body: an unrotated body at X 100 grabbed at X 110
    // gives an offset of 10 along X.
    Drive.GrabInBody = Grab.GetRelativeTransform(BodyWorld);
    Drive.bRotate = true;
    TargetTransform = Grab;
    CurrentTransform = Grab;
    Drive.Target = Grab;
    PushSettings();
    Scene->AddDrive(&Drive);
    Component->WakeRigidBody();
    return true;
}

void UPhysicsHandleComponent::ReleaseComponent()
{
    if (Scene) Scene->RemoveDrive(&Drive);
    if (UPrimitiveComponent* C = Grabbed.Get()) C->WakeRigidBody();
    Grabbed = nullptr;
    Drive.Component = nullptr;
}

void UPhysicsHandleComponent::PushSettings()
{
    Drive.LinearStiffness = LinearStiffness;
    Drive.LinearDamping = LinearDamping;
    Drive.AngularStiffness = AngularStiffness;
    Drive.AngularDamping = AngularDamping;
    Drive.bSoftLinear = bSoftLinearConstraint;
    Drive.bSoftAngular = bSoftAngularConstraint;
}

void UPhysicsHandleComponent::TickComponent(float DeltaTime)
{
    if (!Grabbed.IsValid())
    {
        // Only a handle whose held object has gone needs releasing; one that holds nothing just
        // returns.
        if (Drive.Component.IsStale() || Grabbed.IsStale()) ReleaseComponent();
        return;
    }
    if (bInterpolateTarget && InterpolationSpeed > 0.f)
    {
        // At speed 50 a step of 0.01 s covers half the remaining way; from 0.02 s up the clamp
        // gives 1 and the target is reached at once, never overshot.
        const double Alpha = FMath::Clamp(double(DeltaTime * InterpolationSpeed), 0.0, 1.0);
        CurrentTransform.SetLocation(FMath::Lerp(CurrentTransform.GetLocation(), TargetTransform.GetLocation(), Alpha));
        CurrentTransform.SetRotation(FQuat::Slerp(CurrentTransform.GetRotation(), TargetTransform.GetRotation(), Alpha).GetNormalized());
    }
    else
    {
        CurrentTransform = TargetTransform;
    }
    Drive.Target = CurrentTransform;
    PushSettings();
}

void UPhysicsHandleComponent::EndPlay(EEndPlayReason Reason)
{
    ReleaseComponent();
    Super::EndPlay(Reason);
}

void UPhysicsHandleComponent::OnUnregister() { ReleaseComponent(); }
