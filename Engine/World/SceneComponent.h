// USceneComponent: a component with a transform, attached in a hierarchy under its actor's root.
#pragma once

#include "Engine/Core/SameBits.h"
#include "Engine/World/ActorComponent.h"
#include "Engine/World/CollisionTypes.h"
#include "Engine/World/HitResult.h"

namespace EComponentMobility
{
enum Type : uint8 { Static, Stationary, Movable };
}

enum class EAttachmentRule : uint8 { KeepRelative, KeepWorld, SnapToTarget };

struct FAttachmentTransformRules
{
    EAttachmentRule LocationRule, RotationRule, ScaleRule;
    bool bWeldSimulatedBodies = false;

    FAttachmentTransformRules(EAttachmentRule Rule, bool bWeld)
        : LocationRule(Rule), RotationRule(Rule), ScaleRule(Rule), bWeldSimulatedBodies(bWeld) {}
    FAttachmentTransformRules(EAttachmentRule L, EAttachmentRule R, EAttachmentRule S, bool bWeld)
        : LocationRule(L), RotationRule(R), ScaleRule(S), bWeldSimulatedBodies(bWeld) {}

    static const FAttachmentTransformRules KeepRelativeTransform;
    static const FAttachmentTransformRules KeepWorldTransform;
    static const FAttachmentTransformRules SnapToTargetNotIncludingScale;
    static const FAttachmentTransformRules SnapToTargetIncludingScale;
};

enum class EDetachmentRule : uint8 { KeepRelative, KeepWorld };

struct FDetachmentTransformRules
{
    EDetachmentRule LocationRule, RotationRule, ScaleRule;
    static const FDetachmentTransformRules KeepRelativeTransform;
    static const FDetachmentTransformRules KeepWorldTransform;
};

class USceneComponent : public UActorComponent
{
    TALMO_CLASS(USceneComponent, UActorComponent)

    USceneComponent();

    // --- transform ---
    FVector GetRelativeLocation() const { return RelativeLocation; }
    FRotator GetRelativeRotation() const { return RelativeRotation; }
    FVector GetRelativeScale3D() const { return RelativeScale3D; }
    FTransform GetRelativeTransform() const { return FTransform(GetRelativeQuat(), RelativeLocation, RelativeScale3D); }
    void SetRelativeLocation(const FVector& L, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetRelativeRotation(const FRotator& R, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetRelativeRotation(const FQuat& Q, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetRelativeLocationAndRotation(const FVector& L, const FRotator& R, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetRelativeLocationAndRotation(const FVector& L, const FQuat& Q, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetRelativeScale3D(const FVector& S);
    void SetRelativeTransform(const FTransform& T, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType Teleport = ETeleportType::None);
    void AddRelativeLocation(const FVector& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void AddRelativeRotation(const FRotator& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void AddLocalOffset(const FVector& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void AddLocalRotation(const FRotator& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);

    const FTransform& GetComponentTransform() const { return ComponentToWorld; }
    FVector GetComponentLocation() const { return ComponentToWorld.GetLocation(); }
    FRotator GetComponentRotation() const { return WorldRotator.Of(ComponentToWorld.GetRotation()); }
    FQuat GetComponentQuat() const { return ComponentToWorld.GetRotation(); }
    FVector GetComponentScale() const { return ComponentToWorld.GetScale3D(); }
    FVector GetForwardVector() const { return ComponentToWorld.GetUnitAxis(EAxis::X); }
    FVector GetRightVector() const { return ComponentToWorld.GetUnitAxis(EAxis::Y); }
    FVector GetUpVector() const { return ComponentToWorld.GetUnitAxis(EAxis::Z); }

    // World-space setters. With bSweep a primitive moves until its first blocking hit (see UPrimitiveComponent).
    void SetWorldLocation(const FVector& L, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetWorldRotation(const FRotator& R, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetWorldRotation(const FQuat& Q, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetWorldLocationAndRotation(const FVector& L, const FRotator& R, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetWorldLocationAndRotation(const FVector& L, const FQuat& Q, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void SetWorldScale3D(const FVector& S);
    void SetWorldTransform(const FTransform& T, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType Teleport = ETeleportType::None);
    void AddWorldOffset(const FVector& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void AddWorldRotation(const FRotator& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);

    // Moves by Delta in world space and turns to NewRotation; returns false when a sweep was blocked at once.
    bool MoveComponent(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);

    // Location, rotation and scale taken as world values instead of relative to the parent.
    void SetUsingAbsoluteLocation(bool b) { bAbsoluteLocation = b; UpdateComponentToWorld(); }
    void SetUsingAbsoluteRotation(bool b) { bAbsoluteRotation = b; UpdateComponentToWorld(); }
    void SetUsingAbsoluteScale(bool b) { bAbsoluteScale = b; UpdateComponentToWorld(); }
    bool IsUsingAbsoluteLocation() const { return bAbsoluteLocation; }
    bool IsUsingAbsoluteRotation() const { return bAbsoluteRotation; }

    // --- attachment ---
    // Attaches below Parent (optionally at a socket); with KeepWorld rules the world transform stays.
    bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules, FName SocketName = NAME_None);
    // Constructor-time attachment: keeps the relative transform.
    void SetupAttachment(USceneComponent* Parent, FName SocketName = NAME_None);
    void DetachFromComponent(const FDetachmentTransformRules& Rules);
    USceneComponent* GetAttachParent() const { return AttachParent; }
    FName GetAttachSocketName() const { return AttachSocketName; }
    const TArray<USceneComponent*>& GetAttachChildren() const { return AttachChildren; }
    void GetChildrenComponents(bool bIncludeAllDescendants, TArray<USceneComponent*>& Out) const;
    bool IsAttachedTo(const USceneComponent* Other) const;

    // Sockets: the world transform of a named socket or bone; the component's own transform when unknown.
    virtual FTransform GetSocketTransform(FName SocketName) const;
    virtual bool DoesSocketExist(FName SocketName) const { return false; }
    FVector GetSocketLocation(FName SocketName) const { return GetSocketTransform(SocketName).GetLocation(); }
    FRotator GetSocketRotation(FName SocketName) const { return GetSocketTransform(SocketName).Rotator(); }

    // --- visibility ---
    void SetVisibility(bool bNewVisibility, bool bPropagateToChildren = false);
    void SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren = false);
    bool IsVisible() const { return bVisible; }
    bool bHiddenInGame = false;

    // --- mobility ---
    EComponentMobility::Type Mobility = EComponentMobility::Movable;
    void SetMobility(EComponentMobility::Type M) { Mobility = M; OnMobilityChanged(); }
    bool IsSimulatingPhysics() const { return IsSimulatingPhysicsImpl(); }

    // Recomputes the world transform from the parent and the relative transform, for this component and its children.
    void UpdateComponentToWorld(ETeleportType T = ETeleportType::None);

    // Off, every part below a setter is told of the transform it already had, as a full update would tell it
    // (tests compare the two).
    static bool bSkipQuietRepeats;

    // The component's bounds in world space; scene components without geometry report a point.
    virtual FBox GetWorldBounds() const { return FBox(GetComponentLocation(), GetComponentLocation()); }
    // Names the world transform's state: a new number each time it changed, never one another component had.
    // While it reads the same, ComponentToWorld holds the same bits, so whatever was made from a part's place stays
    // true without comparing the transform itself.
    uint64 GetTransformRevision() const { return TransformRevision; }

protected:
    // Hook for primitives: a sweeping move. The base class moves without collision.
    virtual bool MoveComponentImpl(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit, ETeleportType T);
    // Called after the world transform changed (physics bodies and drawing follow it here).
    virtual void OnUpdateTransform(ETeleportType T) {}
    // Whether OnUpdateTransform does anything when the world transform came out as it stood (a physics body
    // re-posed or woken, a capture marked pending). Every override of OnUpdateTransform that acts on such a
    // repeat says so here, and calls NoteListenersChanged() when its answer changes.
    virtual bool ReactsToUnchangedTransform() const { return false; }
    // Every cached answer of HasQuietSubtree is stale: a part was attached or detached, built for the first
    // time, or gained or lost what reacts to an unchanged transform.
    static void NoteListenersChanged() { ++ListenersEpoch; }
    virtual void OnVisibilityChanged() {}
    virtual void OnMobilityChanged() {}
    virtual bool IsSimulatingPhysicsImpl() const { return false; }
    void OnRegister() override;

    // World transform from a world-space value, relative to the parent's socket.
    void SetWorldTransformNoSweep(const FTransform& World, ETeleportType T);
    FTransform GetParentToWorld() const;

    // RelativeRotation as a quaternion. The conversion's sines are the largest share of a transform update and
    // most components never turn, so it is made again only when the rotator's bits changed (whoever wrote it).
    const FQuat& GetRelativeQuat() const
    {
        if (!bRelativeQuatValid || !SameBits(RelativeQuatOf, RelativeRotation)) MakeRelativeQuat();
        return RelativeQuat;
    }

    FVector RelativeLocation;
    FRotator RelativeRotation;
    FVector RelativeScale3D{1, 1, 1};
    FTransform ComponentToWorld;
    bool bAbsoluteLocation = false;
    bool bAbsoluteRotation = false;
    bool bAbsoluteScale = false;
    bool bVisible = true;
    USceneComponent* AttachParent = nullptr;
    FName AttachSocketName;
    TArray<USceneComponent*> AttachChildren;

private:
    // Makes ComponentToWorld from the relative transform and the parent; true when it came out different.
    bool RebuildComponentToWorld();
    // Recomputes this component's world transform when asked (bRecompute), when its relative transform changed
    // since it was built or when it hangs at a socket; its children likewise, and each of them also when this one's
    // world transform came out different. A component skipped would have come out bit for bit as it stands
    // (parked vehicles and resting parts are set to where they already stand every frame). Every component below
    // is told, in the order a full recomputation visits them: their physics bodies react either way.
    void PropagateTransform(bool bRecompute, ETeleportType T);
    // Built from the relative transform as it stands and not hung at a socket.
    bool HoldsBuilt() const
    {
        return bBuilt && AttachSocketName.IsNone() && SameBits(BuiltLocation, RelativeLocation) &&
               SameBits(BuiltRotation, RelativeRotation) && SameBits(BuiltScale, RelativeScale3D);
    }
    // True when a visit that finds this part where it stands changes nothing here or below: it was built, hangs
    // at no socket, and neither it nor any part below reacts to an unchanged transform. Relative transforms are
    // written only by setters that update at once, so a built part always holds the bits it was built from.
    bool HasQuietSubtree() const { return QuietEpoch == ListenersEpoch ? bQuietSubtree : FindQuietSubtree(); }
    // Whether every child has a quiet subtree (this part itself may react).
    bool HasQuietChildren() const
    {
        if (QuietEpoch != ListenersEpoch) FindQuietSubtree();
        return bQuietChildren;
    }
    bool FindQuietSubtree() const;
    // After a setter wrote the relative transform.
    void UpdateUnlessCurrent(ETeleportType T);

    // A quaternion's rotator (two arc tangents and an arc sine), kept for the last quaternion converted: parked
    // vehicles and resting parts are set to, and asked for, the same rotation every frame.
    struct FRotatorOfQuat
    {
        FQuat Quat;
        FRotator Rotator;
        bool bValid = false;
        const FRotator& Of(const FQuat& Q);
    };
    FRotatorOfQuat RelativeRotator;    // for rotations written as quaternions
    mutable FRotatorOfQuat WorldRotator;

    FVector BuiltLocation;             // the relative transform ComponentToWorld was last made from
    FRotator BuiltRotation;
    FVector BuiltScale;
    bool bBuilt = false;
    mutable bool bQuietSubtree = false;   // HasQuietSubtree's answer, valid while QuietEpoch is ListenersEpoch
    mutable bool bQuietChildren = false;  // HasQuietChildren's, likewise
    mutable uint32 QuietEpoch = 0;
    static uint32 ListenersEpoch;
    uint64 TransformRevision = 0;      // see GetTransformRevision; 0 until first built
    mutable FRotator RelativeQuatOf;   // the rotator RelativeQuat was made from
    mutable FQuat RelativeQuat;
    mutable bool bRelativeQuatValid = false;
    void MakeRelativeQuat() const;
    // The last world transform set below a parent, the parent's world transform then, and the relative transform
    // they gave: a part set to the same place under a parent that stayed put (every frame, for most) gets it again.
    FTransform RelativeOfWorldIn, RelativeOfParentIn, RelativeOfWorld;
    bool bRelativeOfWorldValid = false;
};

TALMO_REFLECT_EMPTY(USceneComponent)
