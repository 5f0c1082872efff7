// Placeholder scene until the Bullet scene lands: nothing collides and nothing simulates.
#include "Engine/Physics/PhysicsScene.h"

struct FPhysicsScene::FImpl
{
};

FPhysicsScene::FPhysicsScene(UWorld* InWorld) : World(InWorld), Impl(std::make_unique<FImpl>()) {}
FPhysicsScene::~FPhysicsScene() = default;
void FPhysicsScene::Step(float) {}
void FPhysicsScene::AddPrimitive(UPrimitiveComponent*) {}
void FPhysicsScene::RemovePrimitive(UPrimitiveComponent*) {}
void FPhysicsScene::UpdatePrimitiveTransform(UPrimitiveComponent*, ETeleportType) {}
void FPhysicsScene::RecreatePrimitive(UPrimitiveComponent*) {}
float FPhysicsScene::SweepPrimitive(const UPrimitiveComponent*, const FVector&, const FQuat&, FHitResult& OutHit) const
{
    OutHit.Reset(1.f);
    return 1.f;
}
