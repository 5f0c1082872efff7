// The constraint component: builds its joint in the physics scene and rebuilds it when its settings change.
#include "Engine/Physics/PhysicsConstraintComponent.h"

#include "Engine/World/PrimitiveComponent.h"
#include "Engine/World/World.h"

// Owns at most one joint in the physics scene. SetConstrainedComponents replaces it and records
// the components and the world frame; Rebuild recreates it from those records after a setting
// changes. BreakConstraint, unregistering and destruction all go through DestroyJoint.
IMPLEMENT_CLASS(UPhysicsConstraintComponent)

UPhysicsConstraintComponent::~UPhysicsConstraintComponent() { DestroyJoint(); }

void UPhysicsConstraintComponent::DestroyJoint()
{
    if (Joint && Scene) Scene->DestroyJoint(Joint);
    Joint = nullptr;
}

void UPhysicsConstraintComponent::SetConstrainedComponents(UPrimitiveComponent* InComponent1, FName, UPrimitiveComponent* InComponent2, FName)
{
    // Must run before Scene is reassigned below, since the old joint is destroyed through the
    // scene that made it.
    DestroyJoint();
    Component1 = InComponent1;
    Component2 = InComponent2;
    JointFrame = FTransform(GetComponentQuat(), GetComponentLocation());
    UWorld* W = GetWorld();
    Scene = W ? W->GetPhysicsScene() : nullptr;
    if (!Scene || (!InComponent1 && !InComponent2) || InComponent1 == InComponent2) return;
    Joint = Scene->CreateJoint(InComponent1, InComponent2, JointFrame, Setup);
}

void UPhysicsConstraintComponent::BreakConstraint() { DestroyJoint(); }

void UPhysicsConstraintComponent::Rebuild()
{
    if (!Joint || !Scene) return;
    Scene->DestroyJoint(Joint);
    // The stored JointFrame is reused, so moving this component after joining does not shift the
    // joint.
    Joint = Scene->CreateJoint(Component1.Get(), Component2.Get(), JointFrame, Setup);
}

void UPhysicsConstraintComponent::OnUnregister() { DestroyJoint(); }
