// UWorld: the actors of one level, the clock, the frame's tick order and the collision queries.
#pragma once

#include "Engine/World/Actor.h"

#include <unordered_map>

class FPhysicsScene;
class UPrimitiveComponent;
class APlayerController;
class AGameModeBase;

// Engine frame number, advanced once per frame by the world's tick.
extern uint64 GFrameCounter;

enum class ESpawnActorCollisionHandlingMethod : uint8 { Undefined, AlwaysSpawn, AdjustIfPossibleButAlwaysSpawn, DontSpawnIfColliding };

struct FActorSpawnParameters
{
    FName Name;
    AActor* Owner = nullptr;
    bool bDeferConstruction = false;
    ESpawnActorCollisionHandlingMethod SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
};

class UWorld : public UObject
{
    TALMO_CLASS(UWorld, UObject)

    UWorld();
    ~UWorld() override;

    // A new, empty world with its physics scene. Destroy with DestroyWorld.
    static UWorld* CreateWorld(FName Name = FName("World"));
    // Ends play, destroys every actor and frees the world.
    static void DestroyWorld(UWorld* World);

    UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }

    // --- actors ---
    AActor* SpawnActor(UClass* Class, const FTransform& Transform = FTransform(), const FActorSpawnParameters& Params = {});
    template <typename T>
    T* SpawnActor(UClass* Class, const FTransform& Transform = FTransform(), const FActorSpawnParameters& Params = {})
    {
        return Cast<T>(SpawnActor(Class ? Class : T::StaticClass(), Transform, Params));
    }
    template <typename T>
    T* SpawnActor(const FVector& Location, const FRotator& Rotation = FRotator(), const FActorSpawnParameters& Params = {})
    {
        return Cast<T>(SpawnActor(T::StaticClass(), FTransform(Rotation, Location), Params));
    }
    // Constructs the actor without running construction or begin-play; call AActor::FinishSpawning after setting it up.
    template <typename T>
    T* SpawnActorDeferred(UClass* Class, const FTransform& Transform, AActor* Owner = nullptr)
    {
        FActorSpawnParameters P;
        P.Owner = Owner;
        P.bDeferConstruction = true;
        return Cast<T>(SpawnActor(Class ? Class : T::StaticClass(), Transform, P));
    }
    bool DestroyActor(AActor* Actor);
    // Every actor in iteration order: actors loaded from the map in file order, then spawned ones in spawn order.
    // Destroyed actors stay in the list, marked pending kill, until the end of the frame.
    const TArray<AActor*>& GetActors() const { return Actors; }
    AActor* FindActorByName(FName Name) const;

    // --- play and time ---
    void BeginPlay();
    bool HasBegunPlay() const { return bBegunPlay; }
    // One frame: time advances, pre-physics ticks, the physics step, during/post-physics and post-update ticks,
    // then destroyed objects are freed.
    void Tick(float DeltaSeconds);
    double GetTimeSeconds() const { return TimeSeconds; }
    double GetRealTimeSeconds() const { return RealTimeSeconds; }
    float GetDeltaSeconds() const { return DeltaSeconds; }
    bool IsGameWorld() const { return true; }
    bool IsPaused() const { return false; }

    // --- game framework ---
    AGameModeBase* GetAuthGameMode() const { return GameMode; }
    void SetGameMode(AGameModeBase* Mode) { GameMode = Mode; }
    APlayerController* GetFirstPlayerController() const { return PlayerController; }
    void SetFirstPlayerController(APlayerController* PC) { PlayerController = PC; }

    // --- subsystems ---
    FPhysicsScene* GetPhysicsScene() const { return Physics.get(); }
    // Primitives registered in this world, in registration order (drawing and queries walk it).
    const TArray<UPrimitiveComponent*>& GetPrimitives() const
    {
        if (PrimitiveHoles > 0) CompactPrimitives();
        return Primitives;
    }
    void AddPrimitive(UPrimitiveComponent* P);
    void RemovePrimitive(UPrimitiveComponent* P);
    void MarkTickListDirty() { bTickListDirty = true; }
    // Counts the changes to which actors the world holds and which components they own: what a pass over them
    // found still holds while the count stays the same.
    uint32 GetMembershipRevision() const { return MembershipRevision; }
    void NoteMembershipChange() { ++MembershipRevision; }

    // --- collision queries (centimetres; see CollisionTypes.h) ---
    bool LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, ECollisionChannel Channel,
                                  const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
                                  const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    // Every overlap along the line up to and including the first blocking hit, nearest first.
    bool LineTraceMultiByChannel(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, ECollisionChannel Channel,
                                 const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
                                 const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    bool LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End, const FCollisionObjectQueryParams& ObjectParams,
                                     const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam) const;
    bool LineTraceMultiByObjectType(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FCollisionObjectQueryParams& ObjectParams,
                                    const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam) const;
    bool SweepSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rot, ECollisionChannel Channel,
                              const FCollisionShape& Shape, const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
                              const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    bool SweepMultiByChannel(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FQuat& Rot, ECollisionChannel Channel,
                             const FCollisionShape& Shape, const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
                             const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    bool SweepSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rot,
                                 const FCollisionObjectQueryParams& ObjectParams, const FCollisionShape& Shape,
                                 const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam) const;
    // Every hit of the object types along the whole sweep, nearest first.
    bool SweepMultiByObjectType(TArray<FHitResult>& OutHits, const FVector& Start, const FVector& End, const FQuat& Rot,
                                const FCollisionObjectQueryParams& ObjectParams, const FCollisionShape& Shape,
                                const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam) const;
    bool OverlapBlockingTestByChannel(const FVector& Pos, const FQuat& Rot, ECollisionChannel Channel, const FCollisionShape& Shape,
                                      const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
                                      const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    bool OverlapAnyTestByChannel(const FVector& Pos, const FQuat& Rot, ECollisionChannel Channel, const FCollisionShape& Shape,
                                 const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
                                 const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    // Every primitive overlapping the shape whose response to Channel is Overlap or Block (bBlockingHit for Block).
    bool OverlapMultiByChannel(TArray<FOverlapResult>& OutOverlaps, const FVector& Pos, const FQuat& Rot, ECollisionChannel Channel,
                               const FCollisionShape& Shape, const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
                               const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
    bool OverlapMultiByObjectType(TArray<FOverlapResult>& OutOverlaps, const FVector& Pos, const FQuat& Rot,
                                  const FCollisionObjectQueryParams& ObjectParams, const FCollisionShape& Shape,
                                  const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam) const;

private:
    void RebuildTickList();
    void RunTickGroup(ETickingGroup Group, float DeltaSeconds);
    void PurgeDestroyed();

    TArray<AActor*> Actors;
    // Live actors by name, so finding one (every named spawn does) costs the same for any number of actors.
    // An actor whose name was already taken is left out; NameClashes counts them, and only then does a
    // destroyed actor's name need a search for another holder.
    std::unordered_map<FName, AActor*> ActorsByName;
    int32 NameClashes = 0;
    // Registration order, with null where one was removed until the next read closes the gaps: adding and
    // removing cost the same for any number of primitives, and a whole map can come and go at once.
    void CompactPrimitives() const;
    mutable TArray<UPrimitiveComponent*> Primitives;
    mutable std::unordered_map<const UPrimitiveComponent*, int32> PrimitiveSlots;  // index in Primitives
    mutable int32 PrimitiveHoles = 0;
    struct FTickEntry
    {
        UObject* Object = nullptr;  // an actor or a component
        bool bActor = false;        // told once when the list is built, so a tick needs no class test
    };
    TArray<FTickEntry> TickList;  // sorted by group, then prerequisites, then actor order
    int32 TickGroupEnd[TG_NumGroups] = {};  // one past each group's last entry in TickList
    bool bTickListDirty = true;
    uint32 MembershipRevision = 0;
    bool bBegunPlay = false;
    bool bHasPendingKill = false;
    double TimeSeconds = 0;
    double RealTimeSeconds = 0;
    float DeltaSeconds = 0;
    std::unique_ptr<FPhysicsScene> Physics;
    AGameModeBase* GameMode = nullptr;
    APlayerController* PlayerController = nullptr;
};

TALMO_REFLECT_EMPTY(UWorld)

// Iterates the world's live actors of class T (and subclasses) in the world's iteration order.
template <typename T>
class TActorIterator
{
public:
    explicit TActorIterator(const UWorld* World, UClass* Class = T::StaticClass()) : Actors(&World->GetActors()), Filter(Class) { Advance(); }
    explicit operator bool() const { return Index < Actors->Num(); }
    T* operator*() const { return static_cast<T*>((*Actors)[Index]); }
    T* operator->() const { return **this; }
    TActorIterator& operator++()
    {
        ++Index;
        Advance();
        return *this;
    }

private:
    void Advance()
    {
        while (Index < Actors->Num() && (!IsValid((*Actors)[Index]) || !(*Actors)[Index]->IsA(Filter))) ++Index;
    }
    const TArray<AActor*>* Actors;
    UClass* Filter;
    int32 Index = 0;
};
