// UActorComponent registration and ticking state.
#include "Engine/World/ActorComponent.h"

#include "Engine/Object/Class.h"
#include "Engine/World/World.h"

// Carries a component from construction through registration and play to destruction. The
// constructor enters it in its owner's list, registering and unregistering switch its part in the
// world on and off, and destroying undoes it all before marking garbage. Each step also bumps the
// owner's revision or marks the world's tick list dirty, so results cached from the old state are
// dropped.
IMPLEMENT_CLASS(UActorComponent)

UActorComponent::UActorComponent()
{
    Owner = Cast<AActor>(GetOuter());
    if (!Owner) return;
    Owner->OwnedComponents.Add(this);
    Owner->NoteComponentsChanged();
    if (UWorld* W = Owner->GetWorld()) W->NoteMembershipChange();
}

UWorld* UActorComponent::GetWorld() const { return Owner ? Owner->GetWorld() : UObject::GetWorld(); }

void UActorComponent::RegisterComponent()
{
    if (bRegistered || IsPendingKill()) return;
    bRegistered = true;
    NoteOwnerComponentsChanged();
    PrimaryComponentTick.bEnabled = PrimaryComponentTick.bStartWithTickEnabled;
    OnRegister();
    if (bAutoActivate && !bIsActive) Activate();
    if (UWorld* W = GetWorld())
    {
        W->MarkTickListDirty();
        // Registered after its actor began play, so it begins here; the flag stops a second
        // BeginPlay when a playing component is unregistered and registered again.
        if (Owner && Owner->HasActorBegunPlay() && !bHasBegunPlay) BeginPlay();
    }
}

void UActorComponent::UnregisterComponent()
{
    if (!bRegistered) return;
    OnUnregister();
    bRegistered = false;
    NoteOwnerComponentsChanged();
    if (UWorld* W = GetWorld()) W->MarkTickListDirty();
}

void UActorComponent::DestroyComponent()
{
    if (IsPendingKill()) return;
    // EndPlay comes first, while the component is still registered and listed by its owner.
    if (bHasBegunPlay) EndPlay(EEndPlayReason::Destroyed);
    UnregisterComponent();
    if (Owner)
    {
        if (Owner->RootComponent == this) Owner->RootComponent = nullptr;
        Owner->OwnedComponents.Remove(this);
        Owner->NoteComponentsChanged();
        if (UWorld* W = Owner->GetWorld()) W->NoteMembershipChange();
    }
    MarkAsGarbage();
}

void UActorComponent::SetComponentTickEnabled(bool bEnabled)
{
    if (PrimaryComponentTick.bEnabled == bEnabled) return;
    PrimaryComponentTick.bEnabled = bEnabled;
    if (UWorld* W = GetWorld()) W->MarkTickListDirty();
}
