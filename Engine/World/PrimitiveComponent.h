// UPrimitiveComponent: a scene component with geometry: collision, an optional rigid body, and drawing flags.
// Collision and physics members are implemented in Engine/Physics; drawing members in Engine/Render.
#pragma once

#include "Engine/World/SceneComponent.h"

class UMaterialInterface;
class UMaterialInstanceDynamic;
class UPhysicalMaterial;
struct FBodyInstance;  // Engine/Physics: the Bullet body behind a primitive
struct FCollisionGeometry;

enum class EDOFMode : uint8 { None, XYPlane, SixDOF };

// Rigid-body settings of a primitive; kept while it is not registered and applied when its body is made.
struct FBodySettings
{
    bool bSimulatePhysics = false;
    bool bEnableGravity = true;
    bool bOverrideMass = false;
    float MassInKg = 0.f;
    float LinearDamping = 0.01f;
    float AngularDamping = 0.f;
    bool bUseCCD = false;
    EDOFMode DOFMode = EDOFMode::SixDOF;
    int32 PositionIterations = 8;
    int32 VelocityIterations = 1;
    float MaxDepenetrationVelocity = 0.f;  // cm/s; 0 leaves the solver's own limit
    bool bWelded = false;                  // this primitive's shapes are part of its parent's body
};


// Whether a character may stand on (use as a movement base) or step up onto this primitive.
enum ECanBeCharacterBase : uint8 { ECB_No, ECB_Yes, ECB_Owner };

class UPrimitiveComponent : public USceneComponent
{
    TALMO_CLASS(UPrimitiveComponent, USceneComponent)

    UPrimitiveComponent();
    ~UPrimitiveComponent() override;

    // --- collision settings ---
    // Applies a named profile: "NoCollision", "BlockAll", "BlockAllDynamic", "OverlapAll", "OverlapAllDynamic",
    // "Pawn", "PhysicsActor", "CharacterMesh", "Vehicle", "Custom". Unknown names leave the settings as they are.
    void SetCollisionProfileName(FName Profile);
    FName GetCollisionProfileName() const { return CollisionProfileName; }
    void SetCollisionEnabled(ECollisionEnabled::Type NewType);
    ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
    bool IsCollisionEnabled() const { return CollisionEnabled != ECollisionEnabled::NoCollision; }
    bool IsQueryCollisionEnabled() const { return CollisionEnabled == ECollisionEnabled::QueryOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics; }
    bool IsPhysicsCollisionEnabled() const { return CollisionEnabled == ECollisionEnabled::PhysicsOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics; }
    void SetCollisionObjectType(ECollisionChannel Channel);
    ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
    void SetCollisionResponseToAllChannels(ECollisionResponse R);
    void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse R);
    ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const { return Responses.GetResponse(Channel); }
    const FCollisionResponseContainer& GetCollisionResponseToChannels() const { return Responses; }
    // Actors this component's swept moves pass through.
    void IgnoreActorWhenMoving(AActor* Actor, bool bShouldIgnore);
    const TArray<TWeakObjectPtr<AActor>>& GetMoveIgnoreActors() const { return MoveIgnoreActors; }
    void ClearMoveIgnoreActors() { MoveIgnoreActors.Reset(); }
    void SetCanEverAffectNavigation(bool) {}
    void SetGenerateOverlapEvents(bool b) { bGenerateOverlapEvents = b; }
    ECanBeCharacterBase CanCharacterStepUpOn = ECB_Yes;
    bool bGenerateOverlapEvents = false;
    bool bReturnMaterialOnMove = false;

    // --- queries against this component alone ---
    bool LineTraceComponent(FHitResult& OutHit, const FVector& Start, const FVector& End, const FCollisionQueryParams& Params) const;

    // --- rigid body ---
    void SetSimulatePhysics(bool bSimulate);
    void SetEnableGravity(bool bGravityEnabled);
    bool IsGravityEnabled() const;
    void SetMassOverrideInKg(FName BoneName, float MassInKg, bool bOverrideMass = true);
    float GetMass() const;
    void SetLinearDamping(float Damping);
    void SetAngularDamping(float Damping);
    float GetLinearDamping() const;
    float GetAngularDamping() const;
    void SetPhysicsLinearVelocity(const FVector& V, bool bAddToCurrent = false, FName BoneName = NAME_None);
    FVector GetPhysicsLinearVelocity(FName BoneName = NAME_None) const;
    void SetPhysicsAngularVelocityInDegrees(const FVector& V, bool bAddToCurrent = false, FName BoneName = NAME_None);
    FVector GetPhysicsAngularVelocityInDegrees(FName BoneName = NAME_None) const;
    void AddImpulse(const FVector& Impulse, FName BoneName = NAME_None, bool bVelChange = false);
    void AddImpulseAtLocation(const FVector& Impulse, const FVector& Location, FName BoneName = NAME_None);
    void AddForce(const FVector& Force, FName BoneName = NAME_None, bool bAccelChange = false);
    void WakeRigidBody(FName BoneName = NAME_None);
    void PutRigidBodyToSleep(FName BoneName = NAME_None);
    bool IsAnyRigidBodyAwake() const;
    void SetPhysMaterialOverride(UPhysicalMaterial* Material);
    void SetUseCCD(bool bInUseCCD);
    void SetConstraintMode(EDOFMode Mode);
    // Solver iterations and depenetration speed of this body (cm/s); applied when the body is created or now.
    void SetSolverIterations(int32 Position, int32 Velocity);
    void SetMaxDepenetrationVelocity(float CmPerSecond);
    FBodyInstance* GetBodyInstance() const { return Body; }
    UPhysicalMaterial* GetPhysMaterialOverride() const { return PhysMaterialOverride.Get(); }
    // Attaches to Parent keeping the world transform; this primitive's shapes become part of the parent's body.
    void WeldTo(USceneComponent* InParent, FName InSocketName = NAME_None);
    void UnWeld();
    bool IsWelded() const { return BodySettings.bWelded; }
    // The collision shapes in component space, scaled by the world scale (static meshes read their mesh here).
    virtual void GetCollisionGeometry(FCollisionGeometry& Out) const;
    FBodySettings BodySettings;

    // --- drawing ---
    bool bCastShadow = true;
    bool bOnlyOwnerSee = false;        // drawn only for the owning player's view
    bool bOwnerNoSee = false;          // drawn for every view but the owning player's
    bool bVisibleInSceneCaptureOnly = false;
    bool bHiddenInSceneCapture = false;
    bool bRenderCustomDepth = false;
    float BoundsScale = 1.f;
    void SetCastShadow(bool b) { bCastShadow = b; }
    void SetOnlyOwnerSee(bool b) { bOnlyOwnerSee = b; }
    void SetOwnerNoSee(bool b) { bOwnerNoSee = b; }
    void SetVisibleInSceneCaptureOnly(bool b) { bVisibleInSceneCaptureOnly = b; }
    void SetHiddenInSceneCapture(bool b) { bHiddenInSceneCapture = b; }
    void SetRenderCustomDepth(bool b) { bRenderCustomDepth = b; }
    void SetBoundsScale(float S) { BoundsScale = S; }
    // Actually drawn in the game view (visible, not hidden in game, owner not hidden).
    bool ShouldRender() const;

    virtual int32 GetNumMaterials() const { return 0; }
    virtual UMaterialInterface* GetMaterial(int32 Index) const { return nullptr; }
    virtual void SetMaterial(int32 Index, UMaterialInterface* Material) {}
    // A dynamic instance of the slot's material (or of Parent), set on that slot; null when the slot is empty.
    UMaterialInstanceDynamic* CreateDynamicMaterialInstance(int32 Index, UMaterialInterface* Parent = nullptr);
    UMaterialInstanceDynamic* CreateAndSetMaterialInstanceDynamic(int32 Index) { return CreateDynamicMaterialInstance(Index); }

    // Local-space bounds of the geometry (before the component's transform).
    virtual FBox GetLocalBounds() const { return FBox(FVector::ZeroVector, FVector::ZeroVector); }
    FBox GetWorldBounds() const override;

    // Rebuilds the physics shape after the geometry changed (a new mesh or box extent).
    void RecreatePhysicsState();

protected:
    void OnRegister() override;
    void OnUnregister() override;
    void OnUpdateTransform(ETeleportType T) override;
    // The physics scene decides what a repeat does to a body (a resting one keeps its pose, a simulated one wakes).
    bool ReactsToUnchangedTransform() const override { return Body != nullptr; }
    bool MoveComponentImpl(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit, ETeleportType T) override;
    bool IsSimulatingPhysicsImpl() const override;
    void OnMobilityChanged() override;

    FName CollisionProfileName = FName("BlockAllDynamic");
    ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
    ECollisionChannel ObjectType = ECC_WorldDynamic;
    FCollisionResponseContainer Responses;
    TArray<TWeakObjectPtr<AActor>> MoveIgnoreActors;
    FBodyInstance* Body = nullptr;  // owned by the physics scene while registered; set through SetBodyInstance
    void SetBodyInstance(FBodyInstance* B)
    {
        Body = B;
        NoteListenersChanged();
    }
    TWeakObjectPtr<UPhysicalMaterial> PhysMaterialOverride;
    // Takes the world transform the physics step computed, without pushing it back to the body.
    void SetWorldTransformFromPhysics(const FTransform& World);
    friend class FPhysicsScene;

private:
    // The last world bounds with what they were made from: turning eight corners is most of their cost, and
    // most components ask again without having moved.
    mutable FBox BoundsLocal;
    mutable uint64 BoundsRevision = 0;   // the transform revision BoundsWorld was made at
    mutable FBox BoundsWorld;
    mutable bool bBoundsValid = false;
};

TALMO_REFLECT_EMPTY(UPrimitiveComponent)
