// UWorld: spawning and destruction, begin-play, the frame's tick groups and the physics step.
#include "Engine/World/World.h"

#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/World/PrimitiveComponent.h"

// Holds a world's actors and drives the frame: Tick runs the pre-physics group, steps physics,
// runs the remaining groups and then purges what was destroyed. Destruction takes two stages:
// DestroyActor ends play, detaches and marks garbage, while the entry in Actors stays until
// PurgeDestroyed. Spawning, destroying and purging mark the tick list dirty, and the next group to
// run rebuilds it in prerequisite order. Names and primitives are indexed in maps, so their
// lookups need no scan.
IMPLEMENT_CLASS(UWorld)

uint64 GFrameCounter = 0;

UWorld::UWorld() = default;

UWorld::~UWorld() = default;

UWorld* UWorld::CreateWorld(FName Name)
{
    UWorld* W = NewObject<UWorld>(nullptr, UWorld::StaticClass(), Name);
    W->Physics = std::make_unique<FPhysicsScene>(W);
    return W;
}

void UWorld::DestroyWorld(UWorld* World)
{
    if (!World) return;
    // DestroyActor only marks an actor, so the array keeps its entries until the purge below.
    // Destroying the actors first lets their components unregister while the physics scene still
    // exists.
    for (int32 i = World->Actors.Num() - 1; i >= 0; --i)
        if (!World->Actors[i]->IsPendingKill()) World->DestroyActor(World->Actors[i]);
    World->PurgeDestroyed();
    World->Physics.reset();
    World->MarkAsGarbage();
    CollectGarbage();
}

AActor* UWorld::SpawnActor(UClass* Class, const FTransform& Transform, const FActorSpawnParameters& Params)
{
    if (!Class || !Class->IsChildOf(AActor::StaticClass())) return nullptr;
    // A requested name that a live actor holds makes the spawn fail before anything is created.
    if (!Params.Name.IsNone() && FindActorByName(Params.Name)) return nullptr;
    AActor* A = Cast<AActor>(NewObjectOfClass(this, Class, Params.Name));
    if (!A) return nullptr;
    A->World = this;
    if (Params.Owner) A->SetOwner(Params.Owner);
    Actors.Add(A);
    ++MembershipRevision;
    // The index keeps the first holder of a name. Later holders are only counted, which tells
    // DestroyActor whether looking for a successor is worthwhile.
    if (!ActorsByName.emplace(A->GetFName(), A).second) ++NameClashes;
    if (A->RootComponent) A->RootComponent->SetWorldTransform(Transform, false, nullptr, ETeleportType::TeleportPhysics);
    // A deferred actor is returned already placed at Transform if it has a root, but
    // FinishSpawning is left to the caller.
    if (!Params.bDeferConstruction) A->FinishSpawning(Transform);
    bTickListDirty = true;
    return A;
}

bool UWorld::DestroyActor(AActor* Actor)
{
    if (!Actor || Actor->IsPendingKill() || Actor->World != this) return false;
    if (Actor->HasActorBegunPlay()) Actor->EndPlay(EEndPlayReason::Destroyed);
    // Actors attached to this one stay in the world where they are.
    TArray<AActor*> Attached;
    // Gathered into a local array first, since detaching changes the attachments that would
    // otherwise be walked.
    Actor->GetAttachedActors(Attached);
    for (AActor* Child : Attached) Child->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    if (USceneComponent* Root = Actor->GetRootComponent()) Root->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
    for (UActorComponent* C : Actor->OwnedComponents)
    {
        C->UnregisterComponent();
        C->MarkAsGarbage();
    }
    Actor->MarkAsGarbage();
    // With three actors of one name, the index holds the first and NameClashes is 2. Destroying
    // the second or third only lowers the count to 1; destroying the first indexes the next live
    // holder in its place, which also leaves 1.
    if (const auto It = ActorsByName.find(Actor->GetFName()); It != ActorsByName.end() && It->second != Actor)
        --NameClashes;  // one of the unindexed holders of a taken name
    else if (It != ActorsByName.end())
    {
        ActorsByName.erase(It);
        if (NameClashes > 0)
            for (AActor* Other : Actors)
                if (Other != Actor && !Other->IsPendingKill() && Other->GetFName() == Actor->GetFName())
                {
                    ActorsByName.emplace(Other->GetFName(), Other);
                    --NameClashes;
                    break;
                }
    }
    bHasPendingKill = true;
    bTickListDirty = true;
    return true;
}

AActor* UWorld::FindActorByName(FName Name) const
{
    const auto It = ActorsByName.find(Name);
    return It != ActorsByName.end() && !It->second->IsPendingKill() ? It->second : nullptr;
}

void UWorld::BeginPlay()
{
    if (bBegunPlay) return;
    bBegunPlay = true;
    // Walks by index and reads Num() again each time, because a BeginPlay may spawn actors and
    // grow the array. Actors appended meanwhile are reached too.
    for (int32 i = 0; i < Actors.Num(); ++i)
    {
        AActor* A = Actors[i];
        if (!A->IsPendingKill() && !A->HasActorBegunPlay() && A->bActorInitialized) A->BeginPlay();
    }
}

void UWorld::AddPrimitive(UPrimitiveComponent* P)
{
    // The slot map refuses a primitive it already holds, so adding one twice changes nothing.
    if (P && PrimitiveSlots.emplace(P, Primitives.Num()).second) Primitives.Add(P);
}

void UWorld::RemovePrimitive(UPrimitiveComponent* P)
{
    const auto It = PrimitiveSlots.find(P);
    if (It == PrimitiveSlots.end()) return;
    // Leaves a null hole instead of shifting the array, so the slots stored for the other
    // primitives stay right. Readers of Primitives must expect nulls until it is compacted.
    Primitives[It->second] = nullptr;
    PrimitiveSlots.erase(It);
    ++PrimitiveHoles;
}

void UWorld::CompactPrimitives() const
{
    // Slides the survivors down in order and rewrites their slots: [A, null, B] becomes [A, B],
    // and B's slot goes from 2 to 1.
    int32 Kept = 0;
    for (int32 i = 0; i < Primitives.Num(); ++i)
        if (UPrimitiveComponent* P = Primitives[i])
        {
            Primitives[Kept] = P;
            PrimitiveSlots[P] = Kept++;
        }
    Primitives.SetNum(Kept);
    PrimitiveHoles = 0;
}

void UWorld::RebuildTickList()
{
    bTickListDirty = false;
    TickList.Reset();

    // Candidates in actor order: each actor, then its components.
    struct FCandidate
    {
        UObject* Object;
        const FTickFunction* Tick;
        UObject* Owner;  // a component's actor, which ticks first
    };
    TArray<FCandidate> Candidates;
    for (AActor* A : Actors)
    {
        if (A->IsPendingKill() || !A->bActorInitialized) continue;
        if (A->PrimaryActorTick.IsTickFunctionEnabled()) Candidates.Add({A, &A->PrimaryActorTick, nullptr});
        for (UActorComponent* C : A->OwnedComponents)
            if (C->IsRegistered() && !C->IsPendingKill() && C->PrimaryComponentTick.IsTickFunctionEnabled())
                Candidates.Add({C, &C->PrimaryComponentTick, A});
    }

    std::unordered_map<const UObject*, int32> IndexOf;
    for (int32 i = 0; i < Candidates.Num(); ++i) IndexOf[Candidates[i].Object] = i;
    // Collects the indices that must tick before i. An owner or prerequisite that is not a
    // candidate itself, such as a disabled one, imposes no order, and an object naming itself is
    // ignored.
    const auto Prereqs = [&](int32 i, TArray<int32>& Out) {
        Out.Reset();
        if (Candidates[i].Owner)
            if (auto It = IndexOf.find(Candidates[i].Owner); It != IndexOf.end()) Out.Add(It->second);
        for (const TWeakObjectPtr<UObject>& P : Candidates[i].Tick->Prerequisites)
            if (auto It = IndexOf.find(P.Get()); It != IndexOf.end() && It->second != i) Out.Add(It->second);
    };

    // A tick runs no earlier than the groups of its prerequisites.
    TArray<ETickingGroup> Group;
    for (const FCandidate& C : Candidates) Group.Add(C.Tick->TickGroup);
    TArray<int32> Scratch;
    // Groups only ever rise, so this settles even with a cycle. Take candidates C, B, A, where C
    // needs B, B needs A, and only A is in TG_PostPhysics: the first pass lifts B, the second
    // lifts C and the third changes nothing.
    for (int32 Pass = 0; Pass < Candidates.Num(); ++Pass)
    {
        bool bChanged = false;
        for (int32 i = 0; i < Candidates.Num(); ++i)
        {
            Prereqs(i, Scratch);
            for (int32 p : Scratch)
                if (Group[p] > Group[i]) { Group[i] = Group[p]; bChanged = true; }
        }
        if (!bChanged) break;
    }

    // Within a group: prerequisites first, otherwise actor order. Cycles are broken by actor order.
    TArray<uint8> State;  // 0 new, 1 visiting, 2 placed
    State.SetNumZeroed(Candidates.Num());
    const std::function<void(int32, ETickingGroup)> Visit = [&](int32 i, ETickingGroup G) {
        // An entry still being visited returns here, which ends the recursion on a cycle.
        // Prerequisites in an earlier group were placed when that group was visited.
        if (State[i] != 0 || Group[i] != G) return;
        State[i] = 1;
        // A separate array per call, as the recursion would overwrite a shared one while it is
        // being walked.
        TArray<int32> Local;
        Prereqs(i, Local);
        for (int32 p : Local) Visit(p, G);
        State[i] = 2;
        TickList.Add({Candidates[i].Object, Candidates[i].Owner == nullptr});
    };
    for (int32 G = 0; G < TG_NumGroups; ++G)
    {
        for (int32 i = 0; i < Candidates.Num(); ++i) Visit(i, static_cast<ETickingGroup>(G));
        // An exclusive end, and also the next group's start: groups of 3, 0, 2 and 1 entries give
        // 3, 3, 5 and 6.
        TickGroupEnd[G] = TickList.Num();
    }
}

void UWorld::RunTickGroup(ETickingGroup Group, float Delta)
{
    if (bTickListDirty) RebuildTickList();
    // The list stays as it is while the group runs: what a tick spawns, enables or destroys waits for the next
    // group's rebuild, and a destroyed object's entry is passed over.
    const int32 End = TickGroupEnd[Group];
    for (int32 i = Group == 0 ? 0 : TickGroupEnd[Group - 1]; i < End; ++i)
    {
        const FTickEntry& E = TickList[i];
        if (E.Object->IsPendingKill()) continue;
        if (E.bActor)
        {
            AActor* A = static_cast<AActor*>(E.Object);
            // Asked again although the list was filtered, because an earlier tick may have
            // disabled this one since the list was built.
            if (A->HasActorBegunPlay() && A->PrimaryActorTick.IsTickFunctionEnabled()) A->Tick(Delta);
        }
        else
        {
            UActorComponent* C = static_cast<UActorComponent*>(E.Object);
            if (C->IsRegistered() && C->PrimaryComponentTick.IsTickFunctionEnabled() && (!C->GetOwner() || C->GetOwner()->HasActorBegunPlay()))
                C->TickComponent(Delta);
        }
    }
}

void UWorld::Tick(float Delta)
{
    ++GFrameCounter;
    DeltaSeconds = Delta;
    TimeSeconds += Delta;
    RealTimeSeconds += Delta;
    RunTickGroup(TG_PrePhysics, Delta);
    if (Physics) Physics->Step(Delta);
    RunTickGroup(TG_DuringPhysics, Delta);
    RunTickGroup(TG_PostPhysics, Delta);
    RunTickGroup(TG_PostUpdateWork, Delta);
    PurgeDestroyed();
}

void UWorld::PurgeDestroyed()
{
    if (bHasPendingKill)
    {
        bHasPendingKill = false;
        // The entries must go before CollectGarbage frees the actors, or the array would keep
        // dangling pointers. The tick list points at the same objects, hence its rebuild before
        // the next group runs.
        Actors.RemoveAll([](AActor* A) { return A->IsPendingKill(); });
        ++MembershipRevision;
        bTickListDirty = true;
    }
    CollectGarbage();  // also frees destroyed components and other objects; returns at once when there are none
}
