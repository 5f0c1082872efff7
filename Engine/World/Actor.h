// AActor: an object placed in or spawned into the world, made of components under a root.
#pragma once

#include "Engine/World/SceneComponent.h"

class UWorld;
class APawn;
class UInputComponent;

// An actor's tags. Read like an array; every change goes through the members below, and each one counts in one
// revision for all actors: whatever a pass over the actors' tags found still holds while it and the world's
// membership revision stay the same.
class FActorTags
{
public:
    FActorTags() = default;
    FActorTags(const FActorTags&) = default;
    FActorTags& operator=(const FActorTags& Other) { Names = Other.Names; Changed(); return *this; }
    FActorTags& operator=(const TArray<FName>& Other) { Names = Other; Changed(); return *this; }

    const TArray<FName>& GetNames() const { return Names; }
    operator const TArray<FName>&() const { return Names; }
    int32 Num() const { return Names.Num(); }
    bool IsEmpty() const { return Names.IsEmpty(); }
    bool Contains(FName Tag) const { return Names.Contains(Tag); }
    int32 Find(FName Tag) const { return Names.Find(Tag); }
    const FName& operator[](int32 Index) const { return Names[Index]; }
    TArray<FName>::const_iterator begin() const { return Names.begin(); }
    TArray<FName>::const_iterator end() const { return Names.end(); }
    bool operator==(const TArray<FName>& Other) const { return Names == Other; }

    int32 Add(FName Tag) { Changed(); return Names.Add(Tag); }
    int32 AddUnique(FName Tag) { Changed(); return Names.AddUnique(Tag); }
    int32 Remove(FName Tag) { Changed(); return Names.Remove(Tag); }
    void RemoveAt(int32 Index) { Changed(); Names.RemoveAt(Index); }
    void Reset() { Changed(); Names.Reset(); }

    // Counts every call that may have changed some actor's tags, on any actor.
    static uint64 GetRevision() { return Revision; }

private:
    static void Changed() { ++Revision; }
    TArray<FName> Names;
    static inline uint64 Revision = 0;
};

class AActor : public UObject
{
    TALMO_CLASS(AActor, UObject)

    AActor();

    FTickFunction PrimaryActorTick;
    FActorTags Tags;

    // --- life ---
    UWorld* GetWorld() const override { return World; }
    virtual void OnConstruction(const FTransform& Transform) {}
    virtual void PostInitializeComponents() {}
    virtual void BeginPlay();
    virtual void EndPlay(EEndPlayReason Reason);
    virtual void Tick(float DeltaSeconds) {}
    // Marks the actor and its components for destruction (freed at the end of the frame); false when already going.
    bool Destroy();
    bool HasActorBegunPlay() const { return bActorHasBegunPlay; }
    bool IsActorBeingDestroyed() const { return IsPendingKill(); }
    void SetActorTickEnabled(bool bEnabled);
    bool IsActorTickEnabled() const { return PrimaryActorTick.IsTickFunctionEnabled(); }
    // This actor ticks after Other in every frame.
    void AddTickPrerequisiteActor(AActor* Other);
    void AddTickPrerequisiteComponent(UActorComponent* Other);
    // The engine's back-to-start operation; pawns override it.
    virtual void Reset() {}
    // Finishes a deferred spawn: runs construction, registers components and begins play.
    void FinishSpawning(const FTransform& Transform);

    // --- transform (through the root component) ---
    USceneComponent* GetRootComponent() const { return RootComponent; }
    void SetRootComponent(USceneComponent* NewRoot);
    FVector GetActorLocation() const;
    FRotator GetActorRotation() const;
    FQuat GetActorQuat() const;
    FVector GetActorScale3D() const;
    FTransform GetActorTransform() const;
    FVector GetActorForwardVector() const;
    FVector GetActorRightVector() const;
    FVector GetActorUpVector() const;
    bool SetActorLocation(const FVector& L, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    bool SetActorRotation(const FRotator& R, ETeleportType T = ETeleportType::None);
    bool SetActorRotation(const FQuat& Q, ETeleportType T = ETeleportType::None);
    bool SetActorLocationAndRotation(const FVector& L, const FRotator& R, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    bool SetActorLocationAndRotation(const FVector& L, const FQuat& Q, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    bool SetActorTransform(const FTransform& T, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType Teleport = ETeleportType::None);
    void SetActorScale3D(const FVector& S);
    void AddActorWorldOffset(const FVector& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void AddActorWorldRotation(const FRotator& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void AddActorLocalOffset(const FVector& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    void AddActorLocalRotation(const FRotator& D, bool bSweep = false, FHitResult* OutHit = nullptr, ETeleportType T = ETeleportType::None);
    virtual FVector GetVelocity() const;

    // --- attachment ---
    // Attaches this actor's root to Parent's root (or a socket of it).
    bool AttachToActor(AActor* Parent, const FAttachmentTransformRules& Rules, FName SocketName = NAME_None);
    bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules, FName SocketName = NAME_None);
    void DetachFromActor(const FDetachmentTransformRules& Rules);
    AActor* GetAttachParentActor() const;
    // Actors whose roots are attached to this actor's components (directly).
    void GetAttachedActors(TArray<AActor*>& Out, bool bResetArray = true) const;

    // --- components ---
    template <typename T>
    T* CreateDefaultSubobject(FName SubobjectName) { return NewObject<T>(this, T::StaticClass(), SubobjectName); }
    const TArray<UActorComponent*>& GetComponents() const { return OwnedComponents; }
    template <typename T>
    void GetComponents(TArray<T*>& Out, bool bIncludeFromChildActors = false) const
    {
        Out.Reset();
        for (UActorComponent* C : OwnedComponents)
            if (T* Typed = Cast<T>(C); Typed && !C->IsPendingKill()) Out.Add(Typed);
    }
    template <typename T>
    T* FindComponentByClass() const
    {
        for (UActorComponent* C : OwnedComponents)
            if (T* Typed = Cast<T>(C); Typed && !C->IsPendingKill()) return Typed;
        return nullptr;
    }
    UActorComponent* FindComponentByName(FName ComponentName) const;
    void RegisterAllComponents();

    // Bounds of the components (only the colliding ones when bOnlyCollidingComponents).
    FBox GetComponentsBoundingBox(bool bNonColliding = false) const;
    void GetActorBounds(bool bOnlyCollidingComponents, FVector& Origin, FVector& BoxExtent) const;

    // --- tags, owner, visibility, collision ---
    bool ActorHasTag(FName Tag) const { return Tags.Contains(Tag); }
    AActor* GetOwner() const { return Owner.Get(); }
    void SetOwner(AActor* NewOwner) { Owner = NewOwner; }
    void SetActorHiddenInGame(bool bNewHidden);
    bool IsHidden() const { return bHidden; }
    void SetActorEnableCollision(bool bEnable);
    bool GetActorEnableCollision() const { return bActorEnableCollision; }
    APawn* GetInstigator() const { return nullptr; }

    // --- what is made from the components ---
    // Names the components' state: a new number each time one was added, removed, registered or unregistered, had
    // its world transform, its mesh or its instances changed, or the root was replaced; never one another actor had.
    // While it (and GetGarbageEpoch, for components marked as garbage) reads the same, a box or a place made from
    // the components' list, transforms, meshes and instances stays true without visiting them.
    uint64 GetComponentsRevision() const { return ComponentsRevision; }
    // Called by the components on each of those changes.
    void NoteComponentsChanged() { ComponentsRevision = ++LastComponentsRevision; }

private:
    friend class UWorld;
    friend class UActorComponent;
    UWorld* World = nullptr;
    USceneComponent* RootComponent = nullptr;
    // Drawn from one count for every actor: an actor made again at a freed address never reads as the one it replaced.
    static inline uint64 LastComponentsRevision = 0;
    uint64 ComponentsRevision = ++LastComponentsRevision;
    TArray<UActorComponent*> OwnedComponents;
    TWeakObjectPtr<AActor> Owner;
    bool bHidden = false;
    bool bActorEnableCollision = true;
    bool bActorHasBegunPlay = false;
    bool bActorInitialized = false;
    // The last rotator a setter was given and its quaternion (three sines and cosines): parked vehicles are set to
    // the same rotation every frame.
    FQuat QuatOfSetRotator(const FRotator& R);
    FRotator SetRotator;
    FQuat SetQuat;
    bool bSetQuatValid = false;
};

TALMO_REFLECT_EMPTY(AActor)

inline void UActorComponent::NoteOwnerComponentsChanged() const
{
    if (Owner) Owner->NoteComponentsChanged();
}
