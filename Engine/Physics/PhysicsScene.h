// FPhysicsScene: the world's collision and rigid-body scene (Bullet behind this seam; centimetres outside).
#pragma once

#include "Engine/World/CollisionTypes.h"
#include "Engine/World/HitResult.h"

class UWorld;
class UPrimitiveComponent;

class FPhysicsScene
{
public:
    explicit FPhysicsScene(UWorld* InWorld);
    ~FPhysicsScene();
    FPhysicsScene(const FPhysicsScene&) = delete;
    FPhysicsScene& operator=(const FPhysicsScene&) = delete;

    // One simulation step of the rigid bodies; simulated components take their new transforms.
    void Step(float DeltaSeconds);

    // Primitive life in the scene: created on registration, moved with its transform, removed on unregistration.
    void AddPrimitive(UPrimitiveComponent* Primitive);
    void RemovePrimitive(UPrimitiveComponent* Primitive);
    void UpdatePrimitiveTransform(UPrimitiveComponent* Primitive, ETeleportType Teleport);
    void RecreatePrimitive(UPrimitiveComponent* Primitive);

    // Sweeps Primitive's shape from its current pose by Delta (turning to NewRotation); fills OutHit with the
    // first blocking hit against primitives that block Primitive's object channel, honouring move-ignore actors.
    // Returns the fraction of Delta that can be travelled (1 when free).
    float SweepPrimitive(const UPrimitiveComponent* Primitive, const FVector& Delta, const FQuat& NewRotation, FHitResult& OutHit) const;

    UWorld* GetWorld() const { return World; }

private:
    UWorld* World;
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
};
