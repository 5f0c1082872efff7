// USceneComponent transforms, attachment and visibility.
#include "Engine/World/SceneComponent.h"

#include "Engine/Core/SameBits.h"
#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"


// Holds each component's place as relative location, rotation and scale, and derives
// ComponentToWorld from them and the parent. World setters and swept relative setters go through
// MoveComponent, which a subclass may cut short; the result is turned back into relative values.
// Unswept relative setters write those values directly. Both ways end in PropagateTransform, which
// rebuilds the world transform, tells the component and walks down to its children. Bitwise caches
// and "quiet" subtree answers cut repeated work, so code that changes links or what reacts to
// repeats must call NoteListenersChanged.
IMPLEMENT_CLASS(USceneComponent)

const FAttachmentTransformRules FAttachmentTransformRules::KeepRelativeTransform(EAttachmentRule::KeepRelative, false);
const FAttachmentTransformRules FAttachmentTransformRules::KeepWorldTransform(EAttachmentRule::KeepWorld, false);
// The mixed rule: location and rotation go to the target, while the scale keeps its world value.
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetNotIncludingScale(EAttachmentRule::SnapToTarget, EAttachmentRule::SnapToTarget, EAttachmentRule::KeepWorld, false);
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetIncludingScale(EAttachmentRule::SnapToTarget, false);
const FDetachmentTransformRules FDetachmentTransformRules::KeepRelativeTransform{EDetachmentRule::KeepRelative, EDetachmentRule::KeepRelative, EDetachmentRule::KeepRelative};
const FDetachmentTransformRules FDetachmentTransformRules::KeepWorldTransform{EDetachmentRule::KeepWorld, EDetachmentRule::KeepWorld, EDetachmentRule::KeepWorld};

// One count shared by all components; FindQuietSubtree copies it into QuietEpoch to mark when its
// answer was made.
uint32 USceneComponent::ListenersEpoch = 1;
// When false, PropagateTransform tells each part and visits each child even if nothing moved.
bool USceneComponent::bSkipQuietRepeats = true;

USceneComponent::USceneComponent() {}

// A forced rebuild, so relative values set before registration are in the world transform by the
// time a subclass goes on with its own registration.
void USceneComponent::OnRegister() { UpdateComponentToWorld(ETeleportType::TeleportPhysics); }

// Identity for a root, which makes its relative and world values the same.
FTransform USceneComponent::GetParentToWorld() const
{
    if (!AttachParent) return FTransform::Identity;
    return AttachSocketName.IsNone() ? AttachParent->GetComponentTransform() : AttachParent->GetSocketTransform(AttachSocketName);
}

// Keeps the source rotator beside the quaternion, so a later write to RelativeRotation can be told
// from the value converted here.
void USceneComponent::MakeRelativeQuat() const
{
    RelativeQuatOf = RelativeRotation;
    RelativeQuat = RelativeRotation.Quaternion();
    bRelativeQuatValid = true;
}

// Remembers one conversion. The reference points into the cache and its value changes when another
// quaternion is converted, so callers copy it at once. Equal bits in give equal bits out, which
// lets a repeated setter be recognised as no change.
const FRotator& USceneComponent::FRotatorOfQuat::Of(const FQuat& Q)
{
    if (!bValid || !SameBits(Quat, Q))
    {
        Quat = Q;
        Rotator = Q.Rotator();
        bValid = true;
    }
    return Rotator;
}

void USceneComponent::UpdateComponentToWorld(ETeleportType T) { PropagateTransform(true, T); }

// Recomputes ComponentToWorld and returns whether its bits changed; the first build counts as a
// change whatever the result. The caller uses the answer to decide whether children must be
// rebuilt too.
bool USceneComponent::RebuildComponentToWorld()
{
    const bool bWasBuilt = bBuilt;
    // The inputs are recorded as they are used, so PropagateTransform can later see that nothing
    // was written since.
    BuiltLocation = RelativeLocation;
    BuiltRotation = RelativeRotation;
    BuiltScale = RelativeScale3D;
    bBuilt = true;
    // An unbuilt part is never quiet, so being built for the first time can change the answers its
    // ancestors hold.
    if (!bWasBuilt) NoteListenersChanged();
    const FTransform Relative(GetRelativeQuat(), RelativeLocation, RelativeScale3D);
    FTransform World;
    if (!AttachParent)
    {
        World = Relative;
    }
    else
    {
        // The parent's own transform read in place; a socket's is made by the parent.
        FTransform Socket;
        const FTransform* Parent = &AttachParent->ComponentToWorld;
        if (!AttachSocketName.IsNone())
        {
            Socket = AttachParent->GetSocketTransform(AttachSocketName);
            Parent = &Socket;
        }
        // The relative transform applies first, then the parent's: at relative (10,0,0) under an
        // unrotated parent at (100,0,0) with scale 2, the part lands at (120,0,0). The absolute
        // flags then put single pieces back to the stored value, so with bAbsoluteLocation it
        // stands at (10,0,0).
        World = Relative * *Parent;
        if (bAbsoluteLocation) World.SetLocation(RelativeLocation);
        if (bAbsoluteRotation) World.SetRotation(Relative.Rotation);
        if (bAbsoluteScale) World.SetScale3D(RelativeScale3D);
    }
    // Compared before ComponentToWorld is overwritten on the next line, since the old value is
    // needed.
    const bool bChanged = !bWasBuilt || !SameBits(World, ComponentToWorld);
    ComponentToWorld = World;
    // Drawn from one count for every component: a component made again at a freed address never reads as the
    // one it replaced.
    static uint64 LastTransformRevision = 0;
    // Moves on only with a real change, so caches keyed on it, such as UPrimitiveComponent's world
    // bounds, survive a rebuild that gives the same bits.
    if (bChanged) TransformRevision = ++LastTransformRevision;
    return bChanged;
}

// Takes a change down the tree, parents before children because each child reads its parent's
// finished ComponentToWorld. bRecompute forces this part's rebuild; children are handed bMoved in
// its place. Setting a built, socketless part to the location it already has therefore rebuilds
// nothing, and OnUpdateTransform runs only if the part reacts to repeats.
void USceneComponent::PropagateTransform(bool bRecompute, ETeleportType T)
{
    // Unless told to, a part is made again only when it no longer holds the bits it was built from or hangs at a
    // socket (a bone may have moved since): built from these very bits under a parent where it was, the world
    // transform would come out as it stands.
    const bool bMoved = (bRecompute || !HoldsBuilt()) && RebuildComponentToWorld();
    // Where it stood, a part told again does nothing unless it reacts to repeats, and below a quiet child
    // nothing would come out different: most parts visited stand still under a parked vehicle's setter.
    const bool bSkip = !bMoved && bSkipQuietRepeats;
    if (!bSkip || ReactsToUnchangedTransform()) OnUpdateTransform(T);
    // Every child quiet: none would be visited (a resting body's welded parts, a parked vehicle's panels).
    if (bSkip && HasQuietChildren()) return;
    for (USceneComponent* Child : AttachChildren)
        if (!bSkip || !Child->HasQuietSubtree()) Child->PropagateTransform(bMoved, T);
}

// Works out whether a repeat could pass this subtree by: the part must be built, hang at no
// socket, not react to unchanged transforms, and have only quiet children. The two answers are
// stored apart because a part with a body may react itself while everything below it is quiet.
bool USceneComponent::FindQuietSubtree() const
{
    // Every child is asked, so each holds its answer for the visits that reach it.
    bool bChildrenQuiet = true;
    // The call stands left of &&, so one child that is not quiet does not stop its siblings from
    // being asked.
    for (const USceneComponent* Child : AttachChildren) bChildrenQuiet = Child->HasQuietSubtree() && bChildrenQuiet;
    bQuietChildren = bChildrenQuiet;
    bQuietSubtree = bChildrenQuiet && bBuilt && AttachSocketName.IsNone() && !ReactsToUnchangedTransform();
    QuietEpoch = ListenersEpoch;
    return bQuietSubtree;
}

// Stores a world transform as relative values and lets the normal update derive ComponentToWorld
// from them again. Under an unrotated, unscaled parent at (100,0,0), a world location of (150,0,0)
// is stored as (50,0,0).
void USceneComponent::SetWorldTransformNoSweep(const FTransform& World, ETeleportType T)
{
    if (!AttachParent)
    {
        RelativeLocation = World.GetLocation();
        RelativeRotation = RelativeRotator.Of(World.GetRotation());
        RelativeScale3D = World.GetScale3D();
    }
    else
    {
        const FTransform Parent = GetParentToWorld();
        // With the same target under the same parent the earlier result is reused, so the relative
        // values keep their bits and the update below finds nothing to rebuild.
        if (!bRelativeOfWorldValid || !SameBits(World, RelativeOfWorldIn) || !SameBits(Parent, RelativeOfParentIn))
        {
            RelativeOfWorldIn = World;
            RelativeOfParentIn = Parent;
            RelativeOfWorld = World.GetRelativeTransform(Parent);
            bRelativeOfWorldValid = true;
        }
        const FTransform& Rel = RelativeOfWorld;
        // Absolute pieces are stored as world values, since RebuildComponentToWorld reads them
        // back that way.
        RelativeLocation = bAbsoluteLocation ? World.GetLocation() : Rel.GetLocation();
        RelativeRotation = RelativeRotator.Of(bAbsoluteRotation ? World.GetRotation() : Rel.GetRotation());
        RelativeScale3D = bAbsoluteScale ? World.GetScale3D() : Rel.GetScale3D();
    }
    UpdateUnlessCurrent(T);
}

// The unforced update: a part still holding the values it was built from is not rebuilt, unless it
// hangs at a socket.
void USceneComponent::UpdateUnlessCurrent(ETeleportType T) { PropagateTransform(false, T); }

// The plain move: nothing is swept, the hit is reset to a clear one with Time 1, and the move
// succeeds. Delta is a world offset, whereas NewRotation is the final world rotation; the world
// scale is carried over from ComponentToWorld.
bool USceneComponent::MoveComponentImpl(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (OutHit) OutHit->Reset(1.f);
    FTransform World = ComponentToWorld;
    World.SetLocation(World.GetLocation() + Delta);
    World.SetRotation(NewRotation);
    SetWorldTransformNoSweep(World, T);
    return true;
}

// Hands over to the virtual MoveComponentImpl, where UPrimitiveComponent puts its sweep.
bool USceneComponent::MoveComponent(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    return MoveComponentImpl(Delta, NewRotation, bSweep, OutHit, T);
}

void USceneComponent::SetWorldLocation(const FVector& L, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    // Targets become offsets because a sweep works along a path: from (10,0,0) to (30,0,0) the
    // Delta is (20,0,0).
    MoveComponent(L - GetComponentLocation(), GetComponentQuat(), bSweep, OutHit, T);
}

void USceneComponent::SetWorldRotation(const FRotator& R, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    SetWorldRotation(R.Quaternion(), bSweep, OutHit, T);
}

void USceneComponent::SetWorldRotation(const FQuat& Q, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    // The Delta is zero, so a primitive turns without a sweep whatever bSweep says.
    MoveComponent(FVector::ZeroVector, Q, bSweep, OutHit, T);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& L, const FRotator& R, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    SetWorldLocationAndRotation(L, R.Quaternion(), bSweep, OutHit, T);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& L, const FQuat& Q, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    MoveComponent(L - GetComponentLocation(), Q, bSweep, OutHit, T);
}

// The scale given is the world scale: under a parent of scale 2, a world scale of 6 is stored as
// relative 3, unless bAbsoluteScale is set.
void USceneComponent::SetWorldScale3D(const FVector& S)
{
    FTransform W = ComponentToWorld;
    W.SetScale3D(S);
    SetWorldTransformNoSweep(W, ETeleportType::None);
}

void USceneComponent::SetWorldTransform(const FTransform& T, bool bSweep, FHitResult* OutHit, ETeleportType Teleport)
{
    // MoveComponent carries only location and rotation, so a new scale is applied first, in place;
    // the move then reads it back from ComponentToWorld and a sweep runs with it. The tolerance
    // spares a second walk down the tree when the scale is the same.
    if (!T.GetScale3D().Equals(GetComponentScale(), 1e-9))
    {
        FTransform Scaled = ComponentToWorld;
        Scaled.SetScale3D(T.GetScale3D());
        SetWorldTransformNoSweep(Scaled, Teleport);
    }
    MoveComponent(T.GetLocation() - GetComponentLocation(), T.GetRotation(), bSweep, OutHit, Teleport);
}

void USceneComponent::AddWorldOffset(const FVector& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    MoveComponent(D, GetComponentQuat(), bSweep, OutHit, T);
}

void USceneComponent::AddWorldRotation(const FRotator& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    // D on the left turns about the world axes; AddLocalRotation puts it on the right to turn
    // about the component's own.
    MoveComponent(FVector::ZeroVector, D.Quaternion() * GetComponentQuat(), bSweep, OutHit, T);
}

// Relative setters go through the same move, so a sweeping primitive stops at obstacles here too.
void USceneComponent::SetRelativeLocation(const FVector& L, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    const FQuat Q = GetRelativeQuat();   // a copy: the move rewrites the rotation it is handed
    SetRelativeLocationAndRotation(L, Q, bSweep, OutHit, T);
}

void USceneComponent::SetRelativeRotation(const FRotator& R, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (!bSweep)
    {
        // Kept exactly as given (no quaternion round trip), so a relative rotator reads back unchanged.
        RelativeRotation = R;
        UpdateUnlessCurrent(T);
        return;
    }
    SetRelativeLocationAndRotation(RelativeLocation, R.Quaternion(), bSweep, OutHit, T);
}

void USceneComponent::SetRelativeRotation(const FQuat& Q, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    SetRelativeLocationAndRotation(RelativeLocation, Q, bSweep, OutHit, T);
}

void USceneComponent::SetRelativeLocationAndRotation(const FVector& L, const FRotator& R, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (!bSweep)
    {
        if (OutHit) OutHit->Reset(1.f);
        RelativeLocation = L;
        RelativeRotation = R;
        UpdateUnlessCurrent(T);
        return;
    }
    SetRelativeLocationAndRotation(L, R.Quaternion(), bSweep, OutHit, T);
}

void USceneComponent::SetRelativeLocationAndRotation(const FVector& L, const FQuat& Q, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (!bSweep)
    {
        if (OutHit) OutHit->Reset(1.f);
        RelativeLocation = L;
        // The cached conversion gives the same rotator for the same quaternion, so a repeated call
        // leaves the stored bits alone.
        RelativeRotation = RelativeRotator.Of(Q);
        UpdateUnlessCurrent(T);
        return;
    }
    // A sweep needs a world path, so the relative target is first placed in the world. With an
    // unrotated, unscaled parent at (100,0,0), L of (20,0,0) and the part now at (110,0,0), the
    // Delta is (10,0,0).
    const FTransform Parent = GetParentToWorld();
    const FTransform DesiredWorld = FTransform(Q, L, RelativeScale3D) * Parent;
    MoveComponent(DesiredWorld.GetLocation() - GetComponentLocation(), DesiredWorld.GetRotation(), bSweep, OutHit, T);
}

void USceneComponent::SetRelativeScale3D(const FVector& S)
{
    RelativeScale3D = S;
    UpdateUnlessCurrent(ETeleportType::None);
}

void USceneComponent::SetRelativeTransform(const FTransform& T, bool bSweep, FHitResult* OutHit, ETeleportType Teleport)
{
    RelativeScale3D = T.GetScale3D();
    SetRelativeLocationAndRotation(T.GetLocation(), T.GetRotation(), bSweep, OutHit, Teleport);
}

void USceneComponent::AddRelativeLocation(const FVector& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    // D is measured along the parent's axes, as RelativeLocation is.
    SetRelativeLocation(RelativeLocation + D, bSweep, OutHit, T);
}

void USceneComponent::AddRelativeRotation(const FRotator& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    // D on the left turns about the parent's axes, after the present relative rotation.
    SetRelativeRotation(D.Quaternion() * GetRelativeQuat(), bSweep, OutHit, T);
}

void USceneComponent::AddLocalOffset(const FVector& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    // D is turned but not scaled: (10,0,0) moves 10 cm along the component's own X axis whatever
    // its scale.
    AddWorldOffset(GetComponentQuat().RotateVector(D), bSweep, OutHit, T);
}

void USceneComponent::AddLocalRotation(const FRotator& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    MoveComponent(FVector::ZeroVector, GetComponentQuat() * D.Quaternion(), bSweep, OutHit, T);
}

// Relinks the component and rewrites its relative values piece by piece as Rules ask. Take a part
// at world (150,0,0) with no parent, attached to an unrotated, unscaled parent at (100,0,0):
// KeepWorld stores (50,0,0), SnapToTarget stores zero, and KeepRelative keeps (150,0,0), which
// puts it at (250,0,0).
bool USceneComponent::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules, FName SocketName)
{
    // Attaching to one's own descendant would close a loop, and the walks up and down the tree
    // would not end.
    if (!Parent || Parent == this || Parent->IsAttachedTo(this)) return false;
    const FTransform OldWorld = ComponentToWorld;
    // Unlinking first also keeps the child from being listed twice when it is attached again to
    // the same parent.
    if (AttachParent) AttachParent->AttachChildren.Remove(this);
    AttachParent = Parent;
    AttachSocketName = SocketName;
    Parent->AttachChildren.Add(this);
    NoteListenersChanged();

    // Read after the new parent and socket are set, since it depends on both.
    const FTransform ParentWorld = GetParentToWorld();
    const FTransform RelToParent = OldWorld.GetRelativeTransform(ParentWorld);
    switch (Rules.LocationRule)
    {
    case EAttachmentRule::KeepRelative: break;
    case EAttachmentRule::KeepWorld: RelativeLocation = RelToParent.GetLocation(); break;
    case EAttachmentRule::SnapToTarget: RelativeLocation = FVector::ZeroVector; break;
    }
    switch (Rules.RotationRule)
    {
    case EAttachmentRule::KeepRelative: break;
    case EAttachmentRule::KeepWorld: RelativeRotation = RelToParent.Rotator(); break;
    case EAttachmentRule::SnapToTarget: RelativeRotation = FRotator::ZeroRotator; break;
    }
    switch (Rules.ScaleRule)
    {
    case EAttachmentRule::KeepRelative: break;
    case EAttachmentRule::KeepWorld: RelativeScale3D = RelToParent.GetScale3D(); break;
    case EAttachmentRule::SnapToTarget: RelativeScale3D = FVector::OneVector; break;
    }
    // Forced, because the parent has changed even where the relative values have not.
    UpdateComponentToWorld(ETeleportType::TeleportPhysics);
    return true;
}

// Keeps the relative values as they are and reads them against the new parent, so the world place
// may change.
void USceneComponent::SetupAttachment(USceneComponent* Parent, FName SocketName)
{
    if (!Parent || Parent == this) return;
    if (AttachParent) AttachParent->AttachChildren.Remove(this);
    AttachParent = Parent;
    AttachSocketName = SocketName;
    Parent->AttachChildren.Add(this);
    NoteListenersChanged();
    UpdateComponentToWorld();
}

void USceneComponent::DetachFromComponent(const FDetachmentTransformRules& Rules)
{
    if (!AttachParent) return;
    // Saved while still attached; without a parent the relative values are read as world values. A
    // part at relative (50,0,0) under an unrotated, unscaled parent at (100,0,0) ends at (150,0,0)
    // with KeepWorld and at (50,0,0) with KeepRelative.
    const FTransform OldWorld = ComponentToWorld;
    AttachParent->AttachChildren.Remove(this);
    AttachParent = nullptr;
    AttachSocketName = NAME_None;
    NoteListenersChanged();
    if (Rules.LocationRule == EDetachmentRule::KeepWorld) RelativeLocation = OldWorld.GetLocation();
    if (Rules.RotationRule == EDetachmentRule::KeepWorld) RelativeRotation = OldWorld.Rotator();
    if (Rules.ScaleRule == EDetachmentRule::KeepWorld) RelativeScale3D = OldWorld.GetScale3D();
    UpdateComponentToWorld(ETeleportType::TeleportPhysics);
}

// Walks with its own stack instead of recursion. Out is emptied first and leaves out this
// component; without bIncludeAllDescendants nothing more is pushed, so the direct children are all
// it gets.
void USceneComponent::GetChildrenComponents(bool bIncludeAllDescendants, TArray<USceneComponent*>& Out) const
{
    Out.Reset();
    TArray<const USceneComponent*> Stack{this};
    while (!Stack.IsEmpty())
    {
        const USceneComponent* C = Stack.Pop();
        for (USceneComponent* Child : C->AttachChildren)
        {
            Out.Add(Child);
            if (bIncludeAllDescendants) Stack.Add(Child);
        }
    }
}

// Looks through the ancestors alone: a component is not attached to itself, and null gives false.
bool USceneComponent::IsAttachedTo(const USceneComponent* Other) const
{
    for (const USceneComponent* P = AttachParent; P; P = P->AttachParent)
        if (P == Other) return true;
    return false;
}

// There are no sockets at this level, so any name gives the component's own transform.
FTransform USceneComponent::GetSocketTransform(FName SocketName) const { return ComponentToWorld; }

// OnVisibilityChanged runs only on a real change, but the children are visited either way, since
// one may differ from its parent. Propagating overwrites each descendant's own flag.
void USceneComponent::SetVisibility(bool bNewVisibility, bool bPropagateToChildren)
{
    if (bVisible != bNewVisibility)
    {
        bVisible = bNewVisibility;
        OnVisibilityChanged();
    }
    if (bPropagateToChildren)
        for (USceneComponent* Child : AttachChildren) Child->SetVisibility(bNewVisibility, true);
}

// Works as SetVisibility does, on a separate flag: showing a component again here does not undo a
// SetVisibility(false).
void USceneComponent::SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren)
{
    if (bHiddenInGame != bNewHidden)
    {
        bHiddenInGame = bNewHidden;
        OnVisibilityChanged();
    }
    if (bPropagateToChildren)
        for (USceneComponent* Child : AttachChildren) Child->SetHiddenInGame(bNewHidden, true);
}
