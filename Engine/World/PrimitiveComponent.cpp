// UPrimitiveComponent collision settings, registration with the world and physics scene, swept moves.
#include "Engine/World/PrimitiveComponent.h"

#include "Engine/Core/SameBits.h"
#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/World/World.h"

// Keeps a component's collision settings and its rigid body in step with the world it is
// registered in. Registering builds the transform first, then enters the world's primitive list
// and the physics scene; unregistering undoes this in reverse. Setters that change how the shape
// collides end in RecreatePhysicsState, which does nothing until the component is registered, so
// settings made earlier take effect when the scene adds it. A swept move asks the physics scene
// how far the shape can go, then leaves the transform change to USceneComponent.
IMPLEMENT_CLASS(UPrimitiveComponent)

const FCollisionQueryParams FCollisionQueryParams::DefaultQueryParam;
const FCollisionResponseParams FCollisionResponseParams::DefaultResponseParam;

// Goes through the profile table so that Responses is filled to match the name, enabled state and
// object type the header already defaults to.
UPrimitiveComponent::UPrimitiveComponent() { SetCollisionProfileName(FName("BlockAllDynamic")); }

UPrimitiveComponent::~UPrimitiveComponent() = default;

namespace
{
struct FProfile
{
    const char* Name;
    ECollisionEnabled::Type Enabled;
    ECollisionChannel Object;
    ECollisionResponse All;
    // Channel exceptions to All.
    std::initializer_list<std::pair<ECollisionChannel, ECollisionResponse>> Except;
};

// Except is applied over All: "Pawn" blocks each channel but ECC_Visibility, which it ignores.
const FProfile Profiles[] = {
    {"NoCollision", ECollisionEnabled::NoCollision, ECC_WorldStatic, ECR_Ignore, {}},
    {"BlockAll", ECollisionEnabled::QueryAndPhysics, ECC_WorldStatic, ECR_Block, {}},
    {"BlockAllDynamic", ECollisionEnabled::QueryAndPhysics, ECC_WorldDynamic, ECR_Block, {}},
    {"OverlapAll", ECollisionEnabled::QueryOnly, ECC_WorldStatic, ECR_Overlap, {}},
    {"OverlapAllDynamic", ECollisionEnabled::QueryOnly, ECC_WorldDynamic, ECR_Overlap, {}},
    {"Pawn", ECollisionEnabled::QueryAndPhysics, ECC_Pawn, ECR_Block, {{ECC_Visibility, ECR_Ignore}}},
    {"PhysicsActor", ECollisionEnabled::QueryAndPhysics, ECC_PhysicsBody, ECR_Block, {}},
    {"CharacterMesh", ECollisionEnabled::QueryOnly, ECC_Pawn, ECR_Block, {{ECC_Pawn, ECR_Ignore}, {ECC_Vehicle, ECR_Ignore}, {ECC_Visibility, ECR_Ignore}}},
    {"Vehicle", ECollisionEnabled::QueryAndPhysics, ECC_Vehicle, ECR_Block, {}},
    {"Trigger", ECollisionEnabled::QueryOnly, ECC_WorldDynamic, ECR_Overlap, {}},
};
}  // namespace

void UPrimitiveComponent::SetCollisionProfileName(FName Profile)
{
    for (const FProfile& P : Profiles)
    {
        if (FName(P.Name) != Profile) continue;
        CollisionProfileName = FName(P.Name);
        CollisionEnabled = P.Enabled;
        ObjectType = P.Object;
        Responses.SetAllChannels(P.All);
        // Must follow SetAllChannels, which would overwrite these exceptions.
        for (const auto& [Channel, Response] : P.Except) Responses.SetResponse(Channel, Response);
        RecreatePhysicsState();
        return;
    }
    // "Custom" has no table row: it records the name and leaves the settings and the body alone.
    if (Profile == FName("Custom")) CollisionProfileName = Profile;
}

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
    if (CollisionEnabled == NewType) return;
    CollisionEnabled = NewType;
    RecreatePhysicsState();
}

void UPrimitiveComponent::SetCollisionObjectType(ECollisionChannel Channel)
{
    ObjectType = Channel;
    CollisionProfileName = FName("Custom");
    RecreatePhysicsState();
}

void UPrimitiveComponent::SetCollisionResponseToAllChannels(ECollisionResponse R)
{
    Responses.SetAllChannels(R);
    CollisionProfileName = FName("Custom");
    RecreatePhysicsState();
}

void UPrimitiveComponent::SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse R)
{
    // Returning here also keeps the profile name: a response the profile already gives does not
    // turn it into "Custom".
    if (Responses.GetResponse(Channel) == R) return;
    Responses.SetResponse(Channel, R);
    CollisionProfileName = FName("Custom");
    RecreatePhysicsState();
}

void UPrimitiveComponent::IgnoreActorWhenMoving(AActor* Actor, bool bShouldIgnore)
{
    if (!Actor) return;
    // Drops expired entries along with Actor's own, so the list holds no dead actors after a call
    // and adding an actor twice leaves one entry.
    MoveIgnoreActors.RemoveAll([Actor](const TWeakObjectPtr<AActor>& A) { return !A.IsValid() || A.Get() == Actor; });
    if (bShouldIgnore) MoveIgnoreActors.Add(Actor);
}

bool UPrimitiveComponent::ShouldRender() const
{
    if (!IsVisible() || bHiddenInGame) return false;
    const AActor* Owner = GetOwner();
    return !(Owner && Owner->IsHidden());
}


FBox UPrimitiveComponent::GetWorldBounds() const
{
    const FBox Local = GetLocalBounds();
    // The cache needs both keys: the revision tells that the component moved, the local box that
    // its geometry changed without a move.
    if (bBoundsValid && BoundsRevision == GetTransformRevision() && SameBox(Local, BoundsLocal)) return BoundsWorld;
    BoundsLocal = Local;
    BoundsRevision = GetTransformRevision();
    BoundsWorld = Local.TransformBy(GetComponentTransform());
    bBoundsValid = true;
    return BoundsWorld;
}

void UPrimitiveComponent::RecreatePhysicsState()
{
    if (!IsRegistered()) return;
    if (UWorld* W = GetWorld())
        if (FPhysicsScene* S = W->GetPhysicsScene()) S->RecreatePrimitive(this);
}

void UPrimitiveComponent::OnRegister()
{
    USceneComponent::OnRegister();
    if (UWorld* W = GetWorld())
    {
        // The base call has just built the world transform, so both the world and the physics
        // scene take in a primitive that already stands in its place.
        W->AddPrimitive(this);
        if (FPhysicsScene* S = W->GetPhysicsScene()) S->AddPrimitive(this);
    }
}

void UPrimitiveComponent::OnUnregister()
{
    if (UWorld* W = GetWorld())
    {
        if (FPhysicsScene* S = W->GetPhysicsScene()) S->RemovePrimitive(this);
        W->RemovePrimitive(this);
    }
    USceneComponent::OnUnregister();
}

void UPrimitiveComponent::OnUpdateTransform(ETeleportType T)
{
    // Without a body the physics scene has nothing to follow (most parts: drawn, not colliding).
    if (!Body || !IsRegistered()) return;
    if (UWorld* W = GetWorld())
        if (FPhysicsScene* S = W->GetPhysicsScene()) S->UpdatePrimitiveTransform(this, T);
}

void UPrimitiveComponent::OnMobilityChanged() { RecreatePhysicsState(); }

bool UPrimitiveComponent::MoveComponentImpl(const FVector& Delta, const FQuat& NewRotation, bool bSweep, FHitResult* OutHit, ETeleportType T)
{
    const UWorld* W = GetWorld();
    const FPhysicsScene* S = W ? W->GetPhysicsScene() : nullptr;
    // A move with no travel is not swept: a pure rotation is applied in full even with bSweep set.
    if (!bSweep || !S || !IsRegistered() || !IsQueryCollisionEnabled() || Delta.IsZero())
        return USceneComponent::MoveComponentImpl(Delta, NewRotation, false, OutHit, T);

    FHitResult Hit;
    const float Fraction = S->SweepPrimitive(this, Delta, NewRotation, Hit);
    if (OutHit) *OutHit = Hit;
    // Travel is cut to the free fraction while the rotation is applied whole: a Delta of 100 cm
    // with Fraction 0.25 moves 25 cm. OutHit is not passed on, because the base resets it and
    // would wipe the hit just stored.
    USceneComponent::MoveComponentImpl(Delta * Fraction, NewRotation, false, nullptr, T);
    // A sweep that started inside an obstacle and could not move at all reports failure.
    return !(Hit.bStartPenetrating && Fraction <= 0.f);
}
