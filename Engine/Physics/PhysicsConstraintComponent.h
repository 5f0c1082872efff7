// UPhysicsConstraintComponent: a joint between two primitives' bodies at this component's world transform.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/World/SceneComponent.h"

// Holds the settings and state of one joint. The limit, collision and projection setters write
// into Setup and then call Rebuild, which replaces a live joint and does nothing when there is
// none. Settings made before SetConstrainedComponents are therefore kept and go into the joint it
// creates. On a live joint each setter call costs a rebuild, so it is cheaper to configure first
// and join afterwards.
class UPrimitiveComponent;

enum ELinearConstraintMotion : uint8 { LCM_Free, LCM_Limited, LCM_Locked };
enum EAngularConstraintMotion : uint8 { ACM_Free, ACM_Limited, ACM_Locked };

class UPhysicsConstraintComponent : public USceneComponent
{
    TALMO_CLASS(UPhysicsConstraintComponent, USceneComponent)

    ~UPhysicsConstraintComponent() override;

    // Joins the two components (either may be null: the world) at this component's current world transform.
    void SetConstrainedComponents(UPrimitiveComponent* Component1, FName BoneName1, UPrimitiveComponent* Component2, FName BoneName2);
    void BreakConstraint();
    // Also true before a joint was ever made, or when SetConstrainedComponents made none, not just
    // after BreakConstraint.
    bool IsBroken() const { return Joint == nullptr; }
    UPrimitiveComponent* GetComponent1() const { return Component1.Get(); }
    UPrimitiveComponent* GetComponent2() const { return Component2.Get(); }

    // LinearLimit is one value shared by the three linear axes, and the last call wins: X with 10,
    // then Y with 20, leaves 20 for both. Motion is kept per axis.
    void SetLinearXLimit(ELinearConstraintMotion Motion, float Limit) { Setup.Linear[0] = Linear(Motion); Setup.LinearLimit = Limit; Rebuild(); }
    void SetLinearYLimit(ELinearConstraintMotion Motion, float Limit) { Setup.Linear[1] = Linear(Motion); Setup.LinearLimit = Limit; Rebuild(); }
    void SetLinearZLimit(ELinearConstraintMotion Motion, float Limit) { Setup.Linear[2] = Linear(Motion); Setup.LinearLimit = Limit; Rebuild(); }
    // Unlike the linear setters, each angular axis keeps its own limit.
    void SetAngularSwing1Limit(EAngularConstraintMotion Motion, float Deg) { Setup.Angular[0] = Angular(Motion); Setup.AngularLimit[0] = Deg; Rebuild(); }
    void SetAngularSwing2Limit(EAngularConstraintMotion Motion, float Deg) { Setup.Angular[1] = Angular(Motion); Setup.AngularLimit[1] = Deg; Rebuild(); }
    void SetAngularTwistLimit(EAngularConstraintMotion Motion, float Deg) { Setup.Angular[2] = Angular(Motion); Setup.AngularLimit[2] = Deg; Rebuild(); }
    void SetDisableCollision(bool bDisable) { Setup.bDisableCollision = bDisable; Rebuild(); }
    // Snaps a drifting body back when it strays beyond the tolerances (cm, degrees).
    void SetProjectionEnabled(bool bEnable) { Setup.bProjection = bEnable; Rebuild(); }
    void SetProjectionParams(float LinearAlpha, float AngularAlpha, float LinearTolerance, float AngularTolerance)
    {
        Setup.ProjectionLinearAlpha = LinearAlpha;
        Setup.ProjectionAngularAlpha = AngularAlpha;
        Setup.ProjectionLinearTolerance = LinearTolerance;
        Setup.ProjectionAngularTolerance = AngularTolerance;
        Rebuild();
    }
    const FPhysicsJointSetup& GetSetup() const { return Setup; }

protected:
    void OnUnregister() override;
    // The cast passes the number through unchanged (free 0, limited 1, locked 2), so both enums
    // here must keep the order of EMotion.
    static FPhysicsJointSetup::EMotion Linear(ELinearConstraintMotion M) { return FPhysicsJointSetup::EMotion(M); }
    static FPhysicsJointSetup::EMotion Angular(EAngularConstraintMotion M) { return FPhysicsJointSetup::EMotion(M); }
    void Rebuild();
    void DestroyJoint();

    FPhysicsJointSetup Setup;
    TWeakObjectPtr<UPrimitiveComponent> Component1, Component2;
    FPhysicsJoint* Joint = nullptr;
    FPhysicsScene* Scene = nullptr;
    FTransform JointFrame;  // world, when the components were set
};

TALMO_REFLECT_EMPTY(UPhysicsConstraintComponent)
