// AActor: life, transform through the root, attachment, components and bounds.
#include "Engine/World/Actor.h"

#include "Engine/Core/SameBits.h"
#include "Engine/Object/Class.h"
#include "Engine/World/PrimitiveComponent.h"
#include "Engine/World/World.h"

// Takes an actor from spawning into play and out again, and passes movement, attachment and bounds
// queries on to its components. The actor's transform is that of RootComponent: without a root the
// getters return neutral values and the setters change nothing. FinishSpawning runs the start-up
// steps once, in a fixed order, and begins play itself when the world is already playing. Changes
// to tick settings mark the world's tick list dirty.
IMPLEMENT_CLASS(AActor)

AActor::AActor() { World = Cast<UWorld>(GetOuter()); }

void AActor::BeginPlay()
{
    // Set before the components begin, so code they run already finds the actor in play.
    bActorHasBegunPlay = true;
    // Copy: a component's begin-play may add components.
    const TArray<UActorComponent*> Components = OwnedComponents;
    // The conditions are tested as each component's turn comes, because an earlier one's
    // begin-play may have started, unregistered or killed a later one.
    for (UActorComponent* C : Components)
        if (C->IsRegistered() && !C->HasBegunPlay() && !C->IsPendingKill()) C->BeginPlay();
}

void AActor::EndPlay(EEndPlayReason Reason)
{
    bActorHasBegunPlay = false;
    for (UActorComponent* C : OwnedComponents)
        if (C->HasBegunPlay()) C->EndPlay(Reason);
}

bool AActor::Destroy() { return World ? World->DestroyActor(this) : false; }

void AActor::SetActorTickEnabled(bool bEnabled)
{
    if (PrimaryActorTick.bEnabled == bEnabled) return;
    PrimaryActorTick.bEnabled = bEnabled;
    if (World) World->MarkTickListDirty();
}

void AActor::AddTickPrerequisiteActor(AActor* Other)
{
    if (!Other || Other == this) return;
    // The prerequisite is held weakly, so it does not keep the other actor alive, and adding the
    // same one twice leaves a single entry.
    PrimaryActorTick.Prerequisites.AddUnique(TWeakObjectPtr<UObject>(Other));
    if (World) World->MarkTickListDirty();
}

void AActor::AddTickPrerequisiteComponent(UActorComponent* Other)
{
    if (!Other) return;
    PrimaryActorTick.Prerequisites.AddUnique(TWeakObjectPtr<UObject>(Other));
    if (World) World->MarkTickListDirty();
}

void AActor::FinishSpawning(const FTransform& Transform)
{
    // Later calls return here, so construction and registration cannot run twice and a second
    // Transform is ignored.
    if (bActorInitialized) return;
    bActorInitialized = true;
    // The root is placed before OnConstruction, so construction code already reads the spawn
    // transform from the actor.
    if (RootComponent) RootComponent->SetWorldTransform(Transform, false, nullptr, ETeleportType::TeleportPhysics);
    OnConstruction(Transform);
    // Registration follows OnConstruction, so components added to the actor there are registered
    // too.
    RegisterAllComponents();
    PostInitializeComponents();
    // This overwrites any SetActorTickEnabled call made earlier in spawning; from here on such
    // calls last.
    PrimaryActorTick.bEnabled = PrimaryActorTick.bStartWithTickEnabled;
    if (World)
    {
        World->MarkTickListDirty();
        if (World->HasBegunPlay() && !bActorHasBegunPlay) BeginPlay();
    }
}

void AActor::SetRootComponent(USceneComponent* NewRoot)
{
    // Only the pointer changes here: neither the old root nor the new one is attached, detached or
    // moved.
    RootComponent = NewRoot;
    NoteComponentsChanged();
}

void AActor::RegisterAllComponents()
{
    // Parents first, so a child's world transform is right when it registers.
    const TArray<UActorComponent*> Components = OwnedComponents;
    if (RootComponent) RootComponent->UpdateComponentToWorld(ETeleportType::TeleportPhysics);
    // The loop walks a copy, so registering a component may add others to the actor; those are not
    // in the copy and are not registered by this loop.
    for (UActorComponent* C : Components)
        if (!C->IsRegistered() && !C->IsPendingKill()) C->RegisterComponent();
}

FVector AActor::GetActorLocation() const { return RootComponent ? RootComponent->GetComponentLocation() : FVector::ZeroVector; }
FRotator AActor::GetActorRotation() const { return RootComponent ? RootComponent->GetComponentRotation() : FRotator::ZeroRotator; }
FQuat AActor::GetActorQuat() const { return RootComponent ? RootComponent->GetComponentQuat() : FQuat::Identity; }
FVector AActor::GetActorScale3D() const { return RootComponent ? RootComponent->GetComponentScale() : FVector::OneVector; }
FTransform AActor::GetActorTransform() const { return RootComponent ? RootComponent->GetComponentTransform() : FTransform::Identity; }
// The direction axes come from the rotation alone, so the actor's scale does not affect them.
FVector AActor::GetActorForwardVector() const { return GetActorQuat().GetAxisX(); }
FVector AActor::GetActorRightVector() const { return GetActorQuat().GetAxisY(); }
FVector AActor::GetActorUpVector() const { return GetActorQuat().GetAxisZ(); }

bool AActor::SetActorLocation(const FVector& L, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (!RootComponent) return false;
    // MoveComponent takes an offset, so the target becomes a difference from the current location;
    // passing the current rotation leaves it unchanged.
    const FVector Delta = L - GetActorLocation();
    RootComponent->MoveComponent(Delta, GetActorQuat(), bSweep, OutHit, T);
    // An unswept move reports true. A swept one reports whether it arrived: aimed at X = 100 but
    // stopped at X = 60, it is off by 40 and returns false, though the actor stays at 60.
    return !bSweep || (GetActorLocation() - L).IsNearlyZero(1e-3);
}

FQuat AActor::QuatOfSetRotator(const FRotator& R)
{
    // Keeps the last conversion, so setting the same rotator repeatedly converts it once. There is
    // one entry: alternating between two rotators converts each time. The result depends on R
    // alone, so turning the actor by other means does not make it stale.
    if (!bSetQuatValid || !SameBits(R, SetRotator))
    {
        SetRotator = R;
        SetQuat = R.Quaternion();
        bSetQuatValid = true;
    }
    return SetQuat;
}

bool AActor::SetActorRotation(const FRotator& R, ETeleportType T) { return SetActorRotation(QuatOfSetRotator(R), T); }

bool AActor::SetActorRotation(const FQuat& Q, ETeleportType T)
{
    if (!RootComponent) return false;
    // A zero offset turns the root in place, without a sweep.
    RootComponent->MoveComponent(FVector::ZeroVector, Q, false, nullptr, T);
    return true;
}

bool AActor::SetActorLocationAndRotation(const FVector& L, const FRotator& R, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    return SetActorLocationAndRotation(L, QuatOfSetRotator(R), bSweep, OutHit, T);
}

bool AActor::SetActorLocationAndRotation(const FVector& L, const FQuat& Q, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (!RootComponent) return false;
    RootComponent->MoveComponent(L - GetActorLocation(), Q, bSweep, OutHit, T);
    // The result covers the location only, by the same test as SetActorLocation.
    return !bSweep || (GetActorLocation() - L).IsNearlyZero(1e-3);
}

bool AActor::SetActorTransform(const FTransform& T, bool bSweep, FHitResult* OutHit, ETeleportType Teleport)
{
    if (!RootComponent) return false;
    // Unlike SetActorLocation, the result says only that there was a root; a caller that sweeps
    // must look at OutHit or the new location to learn whether the move was cut short.
    RootComponent->SetWorldTransform(T, bSweep, OutHit, Teleport);
    return true;
}

void AActor::SetActorScale3D(const FVector& S)
{
    if (RootComponent) RootComponent->SetWorldScale3D(S);
}

void AActor::AddActorWorldOffset(const FVector& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (RootComponent) RootComponent->AddWorldOffset(D, bSweep, OutHit, T);
}

void AActor::AddActorWorldRotation(const FRotator& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (RootComponent) RootComponent->AddWorldRotation(D, bSweep, OutHit, T);
}

void AActor::AddActorLocalOffset(const FVector& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (RootComponent) RootComponent->AddLocalOffset(D, bSweep, OutHit, T);
}

void AActor::AddActorLocalRotation(const FRotator& D, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    if (RootComponent) RootComponent->AddLocalRotation(D, bSweep, OutHit, T);
}

FVector AActor::GetVelocity() const
{
    // Velocity is read from the root's physics, so a root that is not a primitive component gives
    // zero even while the actor is being moved.
    if (const UPrimitiveComponent* P = Cast<UPrimitiveComponent>(RootComponent)) return P->GetPhysicsLinearVelocity();
    return FVector::ZeroVector;
}

bool AActor::AttachToActor(AActor* Parent, const FAttachmentTransformRules& Rules, FName SocketName)
{
    if (!Parent || !Parent->RootComponent || !RootComponent) return false;
    return RootComponent->AttachToComponent(Parent->RootComponent, Rules, SocketName);
}

bool AActor::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules, FName SocketName)
{
    return RootComponent && Parent && RootComponent->AttachToComponent(Parent, Rules, SocketName);
}

void AActor::DetachFromActor(const FDetachmentTransformRules& Rules)
{
    if (RootComponent) RootComponent->DetachFromComponent(Rules);
}

AActor* AActor::GetAttachParentActor() const
{
    const USceneComponent* Parent = RootComponent ? RootComponent->GetAttachParent() : nullptr;
    return Parent ? Parent->GetOwner() : nullptr;
}

void AActor::GetAttachedActors(TArray<AActor*>& Out, bool bResetArray) const
{
    // With bResetArray false the results are added to what Out already holds, without duplicates.
    if (bResetArray) Out.Reset();
    for (const UActorComponent* C : OwnedComponents)
    {
        const USceneComponent* S = Cast<USceneComponent>(C);
        if (!S) continue;
        // Children of every scene component count, not just the root's, but only one level down:
        // actors attached to those actors are not collected.
        for (USceneComponent* Child : S->GetAttachChildren())
        {
            AActor* ChildOwner = Child->GetOwner();
            // A child counts only when it is the root of another actor. This leaves out the
            // actor's own component hierarchy and single components lent by other actors.
            if (ChildOwner && ChildOwner != this && ChildOwner->GetRootComponent() == Child && !ChildOwner->IsPendingKill())
                Out.AddUnique(ChildOwner);
        }
    }
}

UActorComponent* AActor::FindComponentByName(FName ComponentName) const
{
    for (UActorComponent* C : OwnedComponents)
        if (C->GetFName() == ComponentName) return C;
    return nullptr;
}

FBox AActor::GetComponentsBoundingBox(bool bNonColliding) const
{
    // The box stays invalid when no component qualifies, which GetActorBounds relies on to choose
    // its fallback.
    FBox Box;
    for (const UActorComponent* C : OwnedComponents)
    {
        const UPrimitiveComponent* P = Cast<UPrimitiveComponent>(C);
        if (!P || !P->IsRegistered() || P->IsPendingKill()) continue;
        if (!bNonColliding && !P->IsCollisionEnabled()) continue;
        Box += P->GetWorldBounds();
    }
    return Box;
}

void AActor::GetActorBounds(bool bOnlyCollidingComponents, FVector& Origin, FVector& BoxExtent) const
{
    // The flag is inverted: asking for colliding components only means not including the
    // non-colliding ones.
    const FBox Box = GetComponentsBoundingBox(!bOnlyCollidingComponents);
    if (Box.IsValid)
    {
        Origin = Box.GetCenter();
        BoxExtent = Box.GetExtent();
    }
    else
    {
        // With nothing to measure, the bounds shrink to a point at the actor's location.
        Origin = GetActorLocation();
        BoxExtent = FVector::ZeroVector;
    }
}

void AActor::SetActorHiddenInGame(bool bNewHidden) { bHidden = bNewHidden; }

void AActor::SetActorEnableCollision(bool bEnable)
{
    if (bActorEnableCollision == bEnable) return;
    // Stored before the loop, so physics state recreated there can read the new value.
    bActorEnableCollision = bEnable;
    for (UActorComponent* C : OwnedComponents)
        if (UPrimitiveComponent* P = Cast<UPrimitiveComponent>(C)) P->RecreatePhysicsState();
}
