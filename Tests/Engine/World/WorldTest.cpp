// The world's actor iteration order, tick order and component hierarchy.
#include "Engine/Content/StaticMesh.h"
#include "Engine/Object/Class.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
// Drives a real UWorld through spawning, destruction, ticking and attachment, and compares what it
// reports with exact expected lists. The test actors and components append their names through
// this shared pointer, so one array records the tick order across all of them. The fixture creates
// the world, then aims the pointer at its own log; teardown clears the pointer before the world
// goes. Each test therefore starts with a fresh world and an empty log.
TArray<FString>* GTickLog = nullptr;
}

class ATestTicker : public AActor
{
    TALMO_CLASS(ATestTicker, AActor)

    ATestTicker()
    {
        PrimaryActorTick.bCanEverTick = true;
        SetRootComponent(CreateDefaultSubobject<USceneComponent>(FName("Root")));
    }
    void Tick(float) override
    {
        // Logged before OnTick runs, so an actor whose callback changes the world is listed ahead
        // of anything that change causes.
        if (GTickLog) GTickLog->Add(GetName());
        if (OnTick) OnTick();
    }
    std::function<void()> OnTick;  // run after the tick is logged
};
TALMO_REFLECT_EMPTY(ATestTicker)
IMPLEMENT_CLASS(ATestTicker)

class UTestTickComponent : public UActorComponent
{
    TALMO_CLASS(UTestTickComponent, UActorComponent)

    UTestTickComponent() { PrimaryComponentTick.bCanEverTick = true; }
    void TickComponent(float) override
    {
        // The owner's name goes in front, so a component reads as "B.Sound" and cannot be mistaken
        // for its actor's own entry "B".
        if (GTickLog) GTickLog->Add(GetOwner()->GetName() + "." + GetName());
    }
};
TALMO_REFLECT_EMPTY(UTestTickComponent)
IMPLEMENT_CLASS(UTestTickComponent)

class WorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        GTickLog = &Log;
    }
    void TearDown() override
    {
        // The log is a member of the fixture and dies with it, so the global must not keep
        // pointing there.
        GTickLog = nullptr;
        UWorld::DestroyWorld(World);
    }
    // Fixed names let the tests write the expected order as literal lists.
    ATestTicker* Spawn(const char* Name)
    {
        FActorSpawnParameters P;
        P.Name = FName(Name);
        return World->SpawnActor<ATestTicker>(ATestTicker::StaticClass(), FTransform(), P);
    }
    UWorld* World = nullptr;
    TArray<FString> Log;
};

TEST_F(WorldTest, ActorsIterateInSpawnOrderAndSkipDestroyed)
{
    Spawn("A");
    ATestTicker* B = Spawn("B");
    Spawn("C");
    // Destroyed between two spawns, so the list must close over the gap and still put D last.
    B->Destroy();
    Spawn("D");
    TArray<FString> Seen;
    for (TActorIterator<ATestTicker> It(World); It; ++It) Seen.Add(It->GetName());
    EXPECT_EQ(Seen, (TArray<FString>{"A", "C", "D"}));
    EXPECT_EQ(World->FindActorByName(FName("b")), nullptr);
}

TEST_F(WorldTest, NameLookupFindsTheFirstLiveHolderOfAName)
{
    // An automatic name can equal one given before: the earlier actor answers to it until it is destroyed.
    ATestTicker* Auto = World->SpawnActor<ATestTicker>(ATestTicker::StaticClass());
    // Splits the automatic name after its underscore to predict the next one. For a name such as
    // "Ticker_7", Find gives 6, Left(7) keeps "Ticker_", Mid(7) leaves "7", and Next becomes
    // "Ticker_8".
    const FString Base = Auto->GetName().Left(Auto->GetName().Find("_", ESearchCase::CaseSensitive) + 1);
    const FString Next = Base + FString::FromInt(std::atoi(*Auto->GetName().Mid(Base.Len())) + 1);
    // Takes the predicted name by hand first, so that the automatic spawn after it produces a
    // second live actor of the same name.
    ATestTicker* Named = Spawn(*Next);
    ATestTicker* Clash = World->SpawnActor<ATestTicker>(ATestTicker::StaticClass());
    // Without this collision the lookups below would prove nothing, so the test stops here if the
    // prediction was wrong.
    ASSERT_EQ(Clash->GetName(), Next);
    EXPECT_EQ(World->FindActorByName(FName(Next)), Named);
    EXPECT_EQ(World->FindActorByName(Auto->GetFName()), Auto);
    Named->Destroy();
    // With the first holder gone, the lookup must fall through to the second live one, not report
    // the name as unused.
    EXPECT_EQ(World->FindActorByName(FName(Next)), Clash);
    Clash->Destroy();
    EXPECT_EQ(World->FindActorByName(FName(Next)), nullptr);
    // Zero seconds pass, but the tick still purges destroyed actors; the name is asked for again
    // only after that.
    World->Tick(0.f);
    ASSERT_NE(Spawn(*Next), nullptr) << "a name freed by destruction can be given again";
    EXPECT_NE(World->FindActorByName(FName(Next)), nullptr);
}

TEST_F(WorldTest, PrimitivesKeepRegistrationOrderThroughRemovals)
{
    TArray<UPrimitiveComponent*> Made;
    for (int32 i = 0; i < 5; ++i)
    {
        ATestTicker* A = Spawn(*FString::Printf("P%d", i));
        UBoxComponent* Box = NewObject<UBoxComponent>(A, nullptr, FName("Box"));
        Box->SetupAttachment(A->GetRootComponent());
        // The tickers' own roots are plain scene components, so these boxes are the only
        // primitives the list is expected to hold.
        Box->RegisterComponent();
        Made.Add(Box);
    }
    World->AddPrimitive(Made[2]);  // a second registration is no second entry
    World->RemovePrimitive(Made[1]);
    World->RemovePrimitive(Made[3]);
    // Removing a box that is no longer listed must leave the other entries alone.
    World->RemovePrimitive(Made[3]);
    // Boxes 1 and 3 leave 0, 2, 4 in their old order. A removal that moved the last entry into the
    // gap would give 0, 4, 2.
    EXPECT_EQ(World->GetPrimitives(), (TArray<UPrimitiveComponent*>{Made[0], Made[2], Made[4]}));
    World->AddPrimitive(Made[1]);
    World->RemovePrimitive(Made[0]);
    // A box added again joins at the end and does not get its old place back: 0, 2, 4, 1, and then
    // 2, 4, 1 once box 0 leaves.
    EXPECT_EQ(World->GetPrimitives(), (TArray<UPrimitiveComponent*>{Made[2], Made[4], Made[1]}));
}

TEST_F(WorldTest, ComponentCountsMoveWithEveryChangeTheyName)
{
    // Boxes kept from an actor's parts stand while the actor's components' revision, the garbage epoch and the
    // newest geometry revision all read the same: each change a box is made from must move one of them.
    ATestTicker* A = Spawn("Watched");
    ATestTicker* B = Spawn("Other");
    EXPECT_NE(A->GetComponentsRevision(), B->GetComponentsRevision()) << "one number names one actor's state";
    UStaticMeshComponent* Part = NewObject<UStaticMeshComponent>(A, nullptr, FName("Part"));
    Part->SetupAttachment(A->GetRootComponent());
    Part->RegisterComponent();
    UInstancedStaticMeshComponent* Grain = NewObject<UInstancedStaticMeshComponent>(A, nullptr, FName("Grain"));
    Grain->SetupAttachment(A->GetRootComponent());
    Grain->RegisterComponent();
    // Filled in by rows of the table below, whose lambdas capture them by reference; later rows
    // use what earlier ones made.
    UStaticMesh* Mesh = nullptr;
    UBoxComponent* Extra = nullptr;
    // The rows run in order and build on each other: an instance has to be added before index 0
    // can be moved or removed, and Extra has to exist before it is registered. Moving a row can
    // break those after it.
    const struct
    {
        const char* What;
        std::function<void()> Change;
        // False is as strict as true: that count must then stay exactly as it was.
        bool bRevision, bGarbage, bGeometry;
    } Cases[] = {
        {"nothing", [] {}, false, false, false},
        {"a part set where it stands", [&] { Part->SetRelativeLocation(Part->GetRelativeLocation()); }, false, false, false},
        {"a part moved", [&] { Part->SetRelativeLocation(FVector(0, 0, 10)); }, true, false, false},
        {"the actor moved", [&] { A->SetActorLocation(FVector(0, 0, 50)); }, true, false, false},
        {"another actor moved", [&] { B->SetActorLocation(FVector(0, 0, 50)); }, false, false, false},
        {"a mesh made", [&] { Mesh = NewObject<UStaticMesh>(); }, false, false, true},
        {"a part given the mesh", [&] { Part->SetStaticMesh(Mesh); }, true, false, false},
        {"given it again", [&] { Part->SetStaticMesh(Mesh); }, false, false, false},
        {"the mesh reshaped", [&] { Mesh->MarkGeometryChanged(); }, false, false, true},
        {"an instance added", [&] { Grain->AddInstance(FTransform(FVector(0, 0, 10))); }, true, false, false},
        {"an instance moved", [&] { Grain->UpdateInstanceTransform(0, FTransform(FVector(0, 0, 20))); }, true, false, false},
        {"an instance removed", [&] { Grain->RemoveInstance(0); }, true, false, false},
        {"the instances cleared", [&] { Grain->ClearInstances(); }, true, false, false},
        {"a component added", [&] { Extra = NewObject<UBoxComponent>(A, nullptr, FName("Extra")); }, true, false, false},
        {"registered", [&] { Extra->RegisterComponent(); }, true, false, false},
        {"unregistered", [&] { Extra->UnregisterComponent(); }, true, false, false},
        {"destroyed", [&] { Extra->DestroyComponent(); }, true, true, false},
        {"collected", [] { CollectGarbage(); }, false, true, false},
        {"the root replaced", [&] { A->SetRootComponent(Part); }, true, false, false},
        // Last: the part stays listed while marked, as a caller that skips DestroyComponent leaves it.
        {"a part marked as garbage", [&] { Part->MarkAsGarbage(); }, false, true, false},
    };
    for (const auto& C : Cases)
    {
        // Read anew before every change, so a row answers for its own effect and not for that of
        // earlier rows.
        const uint64 Revision = A->GetComponentsRevision(), Garbage = GetGarbageEpoch(), Geometry = UStaticMesh::GetLatestGeometryRevision();
        C.Change();
        EXPECT_EQ(A->GetComponentsRevision() != Revision, C.bRevision) << C.What;
        EXPECT_EQ(GetGarbageEpoch() != Garbage, C.bGarbage) << C.What;
        // Reshaping the mesh moves this count alone, even though Part uses that mesh, so comparing
        // only the actor's revision would miss the change.
        EXPECT_EQ(UStaticMesh::GetLatestGeometryRevision() != Geometry, C.bGeometry) << C.What;
    }
}

TEST_F(WorldTest, TicksFollowGroupsPrerequisitesAndOwners)
{
    ATestTicker* A = Spawn("A");
    ATestTicker* B = Spawn("B");
    ATestTicker* C = Spawn("C");
    C->PrimaryActorTick.TickGroup = TG_PostPhysics;
    // A was spawned before B, so spawn order alone would run A first; the prerequisite has to
    // reverse them.
    A->AddTickPrerequisiteActor(B);  // A after B
    UTestTickComponent* Comp = NewObject<UTestTickComponent>(B, UTestTickComponent::StaticClass(), FName("Sound"));
    Comp->RegisterComponent();
    World->BeginPlay();
    World->Tick(0.1f);
    // Prerequisites and owners tick first; otherwise spawn order; later groups after.
    EXPECT_EQ(Log, (TArray<FString>{"B", "A", "B.Sound", "C"}));
    // The float 0.1f differs from the double 0.1 by about 1.5e-9, so an exact comparison would
    // fail.
    EXPECT_NEAR(World->GetTimeSeconds(), 0.1, 1e-6);

    Log.Reset();
    // Switching off B's tick must neither hold A back, which waits on B, nor silence B's
    // component, which has a tick of its own.
    B->SetActorTickEnabled(false);
    World->Tick(0.1f);
    EXPECT_EQ(Log, (TArray<FString>{"A", "B.Sound", "C"}));
}

TEST_F(WorldTest, TicksSpawnedOrDestroyedDuringAFrameJoinOrLeaveAtTheNextGroup)
{
    ATestTicker* A = Spawn("A");
    ATestTicker* B = Spawn("B");
    ATestTicker* Late = Spawn("Late");
    // Spawned before New exists but put in a later group, so Late must still come last.
    Late->PrimaryActorTick.TickGroup = TG_PostUpdateWork;
    UTestTickComponent* Comp = NewObject<UTestTickComponent>(A, UTestTickComponent::StaticClass(), FName("Sound"));
    Comp->PrimaryComponentTick.TickGroup = TG_DuringPhysics;
    Comp->RegisterComponent();
    World->BeginPlay();
    ATestTicker* Spawned = nullptr;
    // Runs inside the World->Tick call below, while the locals it captures by reference are still
    // alive.
    A->OnTick = [&] {
        // Destroyed before its turn in this group, and a newcomer for a later group of this frame.
        World->DestroyActor(B);
        FActorSpawnParameters P;
        P.Name = FName("New");
        Spawned = World->SpawnActor<ATestTicker>(ATestTicker::StaticClass(), FTransform(), P);
        // Set only after the spawn has returned, yet early enough to count, because the group it
        // names has not started in this frame.
        Spawned->PrimaryActorTick.TickGroup = TG_PostPhysics;
        A->OnTick = nullptr;
    };
    World->Tick(0.1f);
    // Each group runs its own entries once, in order: B is passed over, New joins at the rebuild before its group.
    EXPECT_EQ(Log, (TArray<FString>{"A", "A.Sound", "New", "Late"}));
    Log.Reset();
    World->Tick(0.1f);
    // New was spawned last but keeps its place between A.Sound and Late, since groups outrank
    // spawn order.
    EXPECT_EQ(Log, (TArray<FString>{"A", "A.Sound", "New", "Late"}));
}

TEST_F(WorldTest, AttachmentKeepsWorldTransformAndCarriesChildren)
{
    ATestTicker* Parent = Spawn("Parent");
    ATestTicker* Child = Spawn("Child");
    Parent->SetActorLocationAndRotation(FVector(100, 0, 0), FRotator(0, 90, 0));
    Child->SetActorLocation(FVector(100, 50, 0));
    ASSERT_TRUE(Child->AttachToActor(Parent, FAttachmentTransformRules::KeepWorldTransform));
    EXPECT_TRUE(Child->GetActorLocation().Equals(FVector(100, 50, 0), 1e-6));
    // The child stands (0, 50, 0) from the parent in the world. Undoing the parent's 90 degree yaw
    // turns that into (50, 0, 0), so the check covers rotation as well as position.
    EXPECT_TRUE(Child->GetRootComponent()->GetRelativeLocation().Equals(FVector(50, 0, 0), 1e-6));
    Parent->SetActorLocation(FVector(0, 0, 0));
    // Only the parent's location changed. Its yaw still turns the child's relative (50, 0, 0) into
    // (0, 50, 0), now measured from the origin.
    EXPECT_TRUE(Child->GetActorLocation().Equals(FVector(0, 50, 0), 1e-6));
    TArray<AActor*> Attached;
    Parent->GetAttachedActors(Attached);
    EXPECT_EQ(Attached, (TArray<AActor*>{Child}));
    EXPECT_EQ(Child->GetAttachParentActor(), Parent);
    // An actor cannot be attached below its own child.
    EXPECT_FALSE(Parent->AttachToActor(Child, FAttachmentTransformRules::KeepWorldTransform));
}
