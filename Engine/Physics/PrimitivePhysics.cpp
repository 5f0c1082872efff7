// Rigid-body members of UPrimitiveComponent (placeholder until the Bullet scene lands: no bodies).
#include "Engine/World/PrimitiveComponent.h"

void UPrimitiveComponent::SetSimulatePhysics(bool) {}
void UPrimitiveComponent::SetEnableGravity(bool) {}
bool UPrimitiveComponent::IsGravityEnabled() const { return true; }
void UPrimitiveComponent::SetMassOverrideInKg(FName, float, bool) {}
float UPrimitiveComponent::GetMass() const { return 0.f; }
void UPrimitiveComponent::SetLinearDamping(float) {}
void UPrimitiveComponent::SetAngularDamping(float) {}
float UPrimitiveComponent::GetLinearDamping() const { return 0.01f; }
float UPrimitiveComponent::GetAngularDamping() const { return 0.f; }
void UPrimitiveComponent::SetPhysicsLinearVelocity(const FVector&, bool, FName) {}
FVector UPrimitiveComponent::GetPhysicsLinearVelocity(FName) const { return FVector::ZeroVector; }
void UPrimitiveComponent::SetPhysicsAngularVelocityInDegrees(const FVector&, bool, FName) {}
FVector UPrimitiveComponent::GetPhysicsAngularVelocityInDegrees(FName) const { return FVector::ZeroVector; }
void UPrimitiveComponent::AddImpulse(const FVector&, FName, bool) {}
void UPrimitiveComponent::AddImpulseAtLocation(const FVector&, const FVector&, FName) {}
void UPrimitiveComponent::AddForce(const FVector&, FName, bool) {}
void UPrimitiveComponent::WakeRigidBody(FName) {}
void UPrimitiveComponent::PutRigidBodyToSleep(FName) {}
bool UPrimitiveComponent::IsAnyRigidBodyAwake() const { return false; }
void UPrimitiveComponent::SetPhysMaterialOverride(UPhysicalMaterial*) {}
void UPrimitiveComponent::SetUseCCD(bool) {}
void UPrimitiveComponent::SetConstraintMode(EDOFMode) {}
void UPrimitiveComponent::SetSolverIterations(int32, int32) {}
void UPrimitiveComponent::SetMaxDepenetrationVelocity(float) {}
bool UPrimitiveComponent::IsSimulatingPhysicsImpl() const { return false; }
bool UPrimitiveComponent::LineTraceComponent(FHitResult& OutHit, const FVector&, const FVector&, const FCollisionQueryParams&) const
{
    OutHit.Reset(1.f);
    return false;
}
