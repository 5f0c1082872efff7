// World transforms and bounds made again only when what they come from changed: an actor or a part put back
// where it stands, a child held at a socket, relative rotations, a primitive's world bounds and a text's bounds.
#include "Engine/Core/SameBits.h"
#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsScene.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/Render/TextRender.h"
#include "Engine/World/World.h"

#include <gtest/gtest.h>

namespace
{
TArray<FString>* GUpdateLog = nullptr;
}

// A component with one socket placed by the test, as a bone of a posed mesh would be.
class UTestSocketComponent : public USceneComponent
{
    TALMO_CLASS(UTestSocketComponent, USceneComponent)
public:
    FTransform Socket;   // relative to the component
    FTransform GetSocketTransform(FName SocketName) const override { return Socket * GetComponentTransform(); }
    bool DoesSocketExist(FName SocketName) const override { return true; }
};
TALMO_REFLECT_EMPTY(UTestSocketComponent)
IMPLEMENT_CLASS(UTestSocketComponent)

// Logs its name each time it is told its transform was updated, repeats included.
class UTestLoggedComponent : public USceneComponent
{
    TALMO_CLASS(UTestLoggedComponent, USceneComponent)
protected:
    void OnUpdateTransform(ETeleportType T) override
    {
        if (GUpdateLog) GUpdateLog->Add(GetName());
    }
    bool ReactsToUnchangedTransform() const override { return true; }
};
TALMO_REFLECT_EMPTY(UTestLoggedComponent)
IMPLEMENT_CLASS(UTestLoggedComponent)

class ATestTransformActor : public AActor
{
    TALMO_CLASS(ATestTransformActor, AActor)
public:
    ATestTransformActor()
    {
        Root = CreateDefaultSubobject<UTestSocketComponent>(FName("Root"));
        SetRootComponent(Root);
        Arm = CreateDefaultSubobject<UTestLoggedComponent>(FName("Arm"));
        Arm->SetupAttachment(Root);
        Arm->SetRelativeLocationAndRotation(FVector(50, 0, 10), FRotator(10, 20, 30));
        Hand = CreateDefaultSubobject<UTestLoggedComponent>(FName("Hand"));
        Hand->SetupAttachment(Arm);
        Hand->SetRelativeLocation(FVector(30, 5, 0));
    }
    UTestSocketComponent* Root = nullptr;
    UTestLoggedComponent* Arm = nullptr;
    UTestLoggedComponent* Hand = nullptr;
};
TALMO_REFLECT_EMPTY(ATestTransformActor)
IMPLEMENT_CLASS(ATestTransformActor)

// A parked machine: a kinematic root with a kinematic step, and below a body without collision a boom with a
// socket (a part hangs there), a capture on movement and a part that later takes a static body.
class ATestRigActor : public AActor
{
    TALMO_CLASS(ATestRigActor, AActor)
public:
    ATestRigActor()
    {
        Root = Part(FName("Root"), nullptr, FVector(), "BlockAllDynamic");
        SetRootComponent(Root);
        Step = Part(FName("Step"), Root, FVector(80, 0, -30), "BlockAllDynamic");
        Shell = Part(FName("Shell"), Root, FVector(0, 0, 40), "NoCollision");
        Boom = CreateDefaultSubobject<UTestSocketComponent>(FName("Boom"));
        Boom->SetupAttachment(Shell);
        Boom->SetRelativeLocationAndRotation(FVector(-30, 0, 60), FRotator(20, 0, 0));
        Boom->Socket = FTransform(FVector(200, 0, 0));
        Held = Part(FName("Held"), Boom, FVector(0, 0, -10), "NoCollision", FName("Grip"));
        Eye = CreateDefaultSubobject<USceneCaptureComponent2D>(FName("Eye"));
        Eye->SetupAttachment(Shell);
        Eye->bCaptureOnMovement = true;
        Late = Part(FName("Late"), Shell, FVector(0, 60, 0), "NoCollision");
        Late->SetMobility(EComponentMobility::Static);
    }
    UBoxComponent* Part(FName Name, USceneComponent* Parent, const FVector& At, const char* Profile, FName Socket = NAME_None)
    {
        UBoxComponent* B = CreateDefaultSubobject<UBoxComponent>(Name);
        B->SetBoxExtent(FVector(40, 30, 20));
        B->SetCollisionProfileName(FName(Profile));
        if (Parent) B->SetupAttachment(Parent, Socket);
        B->SetRelativeLocation(At);
        return B;
    }
    UBoxComponent *Root = nullptr, *Step = nullptr, *Shell = nullptr, *Held = nullptr, *Late = nullptr;
    UTestSocketComponent* Boom = nullptr;
    USceneCaptureComponent2D* Eye = nullptr;
};
TALMO_REFLECT_EMPTY(ATestRigActor)
IMPLEMENT_CLASS(ATestRigActor)

class ATestCrateActor : public AActor
{
    TALMO_CLASS(ATestCrateActor, AActor)
public:
    ATestCrateActor()
    {
        Box = CreateDefaultSubobject<UBoxComponent>(FName("Box"));
        Box->SetBoxExtent(FVector(20, 20, 20));
        SetRootComponent(Box);
        Lid = CreateDefaultSubobject<UBoxComponent>(FName("Lid"));
        Lid->SetBoxExtent(FVector(20, 20, 2));
        Lid->SetCollisionProfileName(FName("NoCollision"));
        Lid->SetupAttachment(Box);
        Lid->SetRelativeLocation(FVector(0, 0, 22));
    }
    UBoxComponent* Box = nullptr;
    UBoxComponent* Lid = nullptr;
};
TALMO_REFLECT_EMPTY(ATestCrateActor)
IMPLEMENT_CLASS(ATestCrateActor)

namespace
{
class TransformUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        GUpdateLog = &Log;
    }
    void TearDown() override
    {
        GUpdateLog = nullptr;
        UWorld::DestroyWorld(World);
    }
    UWorld* World = nullptr;
    TArray<FString> Log;
};

TEST_F(TransformUpdateTest, ActorPutBackInPlaceKeepsItsTransformsAndStillTellsEachComponent)
{
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform(FRotator(0, 37, 0), FVector(100, -20, 5)));
    // The first put-backs may settle the rotator's last bits (a quaternion round trip); then each is a pure repeat.
    for (int32 i = 0; i < 4; ++i) A->SetActorLocationAndRotation(A->GetActorLocation(), A->GetActorRotation());
    const FTransform ArmBefore = A->Arm->GetComponentTransform();
    const FTransform HandBefore = A->Hand->GetComponentTransform();
    Log.Reset();
    A->SetActorLocationAndRotation(A->GetActorLocation(), A->GetActorRotation());
    EXPECT_TRUE(SameBits(A->Arm->GetComponentTransform(), ArmBefore));
    EXPECT_TRUE(SameBits(A->Hand->GetComponentTransform(), HandBefore));
    // In the order a full update visits them (the root is no logged component).
    EXPECT_EQ(Log, (TArray<FString>{"Arm", "Hand"}));
    // A real move still carries the children.
    A->SetActorLocation(A->GetActorLocation() + FVector(0, 0, 100));
    EXPECT_NEAR(A->Hand->GetComponentLocation().Z - HandBefore.GetLocation().Z, 100, 1e-9);
}

// A part whose children are all quiet is left with them on a repeat; a part that reacts joining below one of
// them later (a grandchild of the part the repeat starts at) is told of the next repeat all the same.
TEST_F(TransformUpdateTest, PartThatReactsJoiningBelowQuietChildrenIsToldOfTheNextPutBack)
{
    AActor* A = World->SpawnActor<AActor>(FVector(40, 10, 0), FRotator(0, 15, 0));
    USceneComponent* Root = NewObject<USceneComponent>(A, nullptr, FName("Root"));
    A->SetRootComponent(Root);
    Root->RegisterComponent();
    USceneComponent* Panel = NewObject<USceneComponent>(A, nullptr, FName("Panel"));
    Panel->SetupAttachment(Root);
    Panel->SetRelativeLocation(FVector(0, 30, 0));
    Panel->RegisterComponent();
    for (int32 i = 0; i < 3; ++i) A->SetActorLocation(A->GetActorLocation());
    UTestLoggedComponent* Lamp = NewObject<UTestLoggedComponent>(A, nullptr, FName("Lamp"));
    Lamp->SetupAttachment(Panel);
    Lamp->RegisterComponent();
    Log.Reset();
    A->SetActorLocation(A->GetActorLocation());
    EXPECT_EQ(Log, (TArray<FString>{"Lamp"}));
}

TEST_F(TransformUpdateTest, PartSetToItsOwnRelativePlaceKeepsTransformsAndStillTellsEachComponent)
{
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform(FRotator(0, 37, 0), FVector(100, -20, 5)));
    const FVector Place = A->Arm->GetRelativeLocation();
    const FQuat Turn = A->Arm->GetRelativeRotation().Quaternion();
    for (int32 i = 0; i < 3; ++i) A->Arm->SetRelativeLocationAndRotation(Place, Turn);
    const FTransform HandBefore = A->Hand->GetComponentTransform();
    Log.Reset();
    A->Arm->SetRelativeLocationAndRotation(Place, Turn);
    A->Arm->SetRelativeScale3D(A->Arm->GetRelativeScale3D());
    EXPECT_TRUE(SameBits(A->Hand->GetComponentTransform(), HandBefore));
    EXPECT_EQ(Log, (TArray<FString>{"Arm", "Hand", "Arm", "Hand"}));
    // A new relative value still moves the children.
    A->Arm->SetRelativeLocation(Place + FVector(0, 0, 10));
    EXPECT_NEAR(A->Hand->GetComponentLocation().Z - HandBefore.GetLocation().Z, 10, 1e-9);
}

TEST_F(TransformUpdateTest, ChildAtASocketFollowsTheSocketWhenItsParentIsPutBack)
{
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform(FVector(0, 0, 0)));
    auto* Held = NewObject<UTestLoggedComponent>(A, nullptr, FName("Held"));
    Held->SetupAttachment(A->Root, FName("Grip"));
    Held->RegisterComponent();
    A->SetActorLocation(A->GetActorLocation());
    // The socket moves without its component moving (a bone posed by the hands, say).
    A->Root->Socket = FTransform(FVector(0, 40, 0));
    A->SetActorLocation(A->GetActorLocation());
    EXPECT_TRUE(Held->GetComponentLocation().Equals(FVector(0, 40, 0), 1e-9));
}

TEST_F(TransformUpdateTest, RelativeRotationTakesEachNewRotatorBitForBit)
{
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform());
    // Equal as numbers but not as bits (-0 and 0), then an ordinary turn: each must be converted anew.
    for (const FRotator& R : {FRotator(0, 0, 0), FRotator(-0.0, -0.0, -0.0), FRotator(15, -30, 45), FRotator(0, 0, 0)})
    {
        A->Root->SetRelativeRotation(R);   // a root: its world rotation is its relative one as it stands
        EXPECT_TRUE(SameBits(A->Root->GetComponentQuat(), R.Quaternion())) << R.Pitch << " " << R.Yaw << " " << R.Roll;
    }
}

TEST_F(TransformUpdateTest, AnySequenceOfSettersLeavesEveryWorldTransformAsAFullRecompositionWould)
{
    // Root > Arm > Hand, Root > Side > Tip, and Held > Nail at the root's socket: changes below, above and beside
    // the part set, values set again as they stand, and a socket that moves under a parent put back.
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform(FRotator(0, 37, 0), FVector(100, -20, 5)));
    const auto Add = [&](const char* Name, USceneComponent* Parent, FName Socket) {
        auto* C = NewObject<UTestLoggedComponent>(A, nullptr, FName(Name));
        C->SetupAttachment(Parent, Socket);
        C->SetRelativeLocationAndRotation(FVector(7, -3, 2), FRotator(20, -10, 5));
        C->RegisterComponent();
        return C;
    };
    UTestLoggedComponent* Side = Add("Side", A->Root, NAME_None);
    Add("Tip", Side, NAME_None);
    UTestLoggedComponent* Held = Add("Held", A->Root, FName("Grip"));
    Add("Nail", Held, NAME_None);
    const TArray<USceneComponent*> Parts{A->Root, A->Arm, A->Hand, Side, Side->GetAttachChildren()[0], Held, Held->GetAttachChildren()[0]};

    // The world transforms composed afresh from every relative transform, parents first.
    const auto Composed = [&](USceneComponent* C, auto&& Self) -> FTransform {
        USceneComponent* Parent = C->GetAttachParent();
        if (!Parent) return C->GetRelativeTransform();
        const FTransform ParentWorld = Self(Parent, Self);
        return C->GetRelativeTransform() * (C->GetAttachSocketName().IsNone() ? ParentWorld : A->Root->Socket * ParentWorld);
    };
    // Every logged component at or below C, in the order an update visits them.
    const auto Visited = [](USceneComponent* C, TArray<FString>& Out, auto&& Self) -> void {
        if (C->IsA(UTestLoggedComponent::StaticClass())) Out.Add(C->GetName());
        for (USceneComponent* Child : C->GetAttachChildren()) Self(Child, Out, Self);
    };

    FRandomStream Random(7);
    for (int32 Step = 0; Step < 300; ++Step)
    {
        USceneComponent* Part = Parts[Random.RandRange(0, Parts.Num() - 1)];
        const bool bSame = Random.FRand() < 0.5;
        const int32 Action = Random.RandRange(0, 4);
        Log.Reset();
        switch (Action)
        {
        case 0: Part->SetRelativeLocation(bSame ? Part->GetRelativeLocation() : Random.VRand() * 30.0); break;
        case 1: Part->SetRelativeRotation(bSame ? Part->GetRelativeRotation() : FRotator(Random.FRandRange(-80, 80), Random.FRandRange(-180, 180), 0)); break;
        case 2: Part->SetRelativeScale3D(bSame ? Part->GetRelativeScale3D() : FVector(Random.FRandRange(0.5, 2))); break;
        case 3: Part->SetWorldLocation(bSame ? Part->GetComponentLocation() : Part->GetComponentLocation() + Random.VRand() * 10.0); break;
        default:
            Part = A->Root;
            if (!bSame) A->Root->Socket = FTransform(FRotator(0, Random.FRandRange(-90, 90), 0), Random.VRand() * 20.0);
            A->SetActorLocationAndRotation(A->GetActorLocation(), A->GetActorRotation());
            break;
        }
        for (USceneComponent* C : Parts)
            ASSERT_TRUE(SameBits(C->GetComponentTransform(), Composed(C, Composed))) << "step " << Step << ", " << C->GetName().Std();
        TArray<FString> Expected;
        Visited(Part, Expected, Visited);
        ASSERT_EQ(Log, Expected) << "step " << Step;
    }
}

TEST_F(TransformUpdateTest, RotatorsReadAndWrittenAsQuaternionsFollowEachNewQuaternionBitForBit)
{
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform(FVector(10, 0, 0)));
    // Repeats, a quaternion and its negation (one rotation, other bits), -0 against 0, and a return to an earlier one.
    const FQuat Turn = FRotator(15, -30, 45).Quaternion();
    const FQuat Quats[] = {Turn, Turn, FQuat(-Turn.X, -Turn.Y, -Turn.Z, -Turn.W), FQuat(0, 0, 0, 1), FQuat(-0.0, 0, 0, 1),
                           FRotator(0, 90, 0).Quaternion(), Turn};
    for (const FQuat& Q : Quats)
    {
        A->Arm->SetRelativeRotation(Q);
        EXPECT_TRUE(SameBits(A->Arm->GetRelativeRotation(), Q.Rotator())) << Q.X << " " << Q.W;
        A->SetActorRotation(Q);   // a root: its relative rotation is the world one it was given
        EXPECT_TRUE(SameBits(A->Root->GetRelativeRotation(), Q.Rotator())) << Q.X << " " << Q.W;
        for (USceneComponent* C : {static_cast<USceneComponent*>(A->Root), static_cast<USceneComponent*>(A->Arm), static_cast<USceneComponent*>(A->Hand)})
            EXPECT_TRUE(SameBits(C->GetComponentRotation(), C->GetComponentQuat().Rotator())) << C->GetName().Std();
        EXPECT_TRUE(SameBits(A->GetActorRotation(), A->Root->GetComponentQuat().Rotator()));
    }
}

// A part set to a world place keeps the relative transform it was given last time only while the place and the
// parent (its socket included) stand as they stood: after a new place, a moved parent or a moved socket, it is
// what the parent gives afresh, bit for bit.
TEST_F(TransformUpdateTest, WorldPlaceUnderAParentFollowsAMovedParentAndAMovedSocket)
{
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform(FRotator(0, 37, 0), FVector(100, -20, 5)));
    auto* Held = NewObject<UTestLoggedComponent>(A, nullptr, FName("Held"));
    Held->SetupAttachment(A->Root, FName("Grip"));
    Held->RegisterComponent();
    FTransform Place(FRotator(10, -50, 5), FVector(40, 60, 80));
    const auto Check = [&](USceneComponent* C, const FTransform& ParentWorld, const char* What) {
        // What the move hands on: the place reached by the delta from where the part stands, and the new turn.
        FTransform Moved = C->GetComponentTransform();
        Moved.SetLocation(Moved.GetLocation() + (Place.GetLocation() - Moved.GetLocation()));
        Moved.SetRotation(Place.GetRotation());
        const FTransform Fresh = Moved.GetRelativeTransform(ParentWorld);
        C->SetWorldLocationAndRotation(Place.GetLocation(), Place.GetRotation());
        EXPECT_TRUE(SameBits(C->GetRelativeLocation(), Fresh.GetLocation())) << What;
        EXPECT_TRUE(SameBits(C->GetRelativeRotation(), Fresh.GetRotation().Rotator())) << What;
        EXPECT_TRUE(SameBits(C->GetRelativeScale3D(), Fresh.GetScale3D())) << What;
    };
    for (int32 i = 0; i < 2; ++i) Check(A->Arm, A->Root->GetComponentTransform(), "set twice");
    Place = FTransform(FRotator(-20, 70, 0), FVector(-30, 10, 90));
    Check(A->Arm, A->Root->GetComponentTransform(), "a new place");
    A->SetActorLocation(FVector(300, 10, 5));
    Check(A->Arm, A->Root->GetComponentTransform(), "parent moved");
    A->Arm->SetRelativeLocation(FVector(1, 2, 3));
    Check(A->Arm, A->Root->GetComponentTransform(), "relative place written in between");
    for (int32 i = 0; i < 2; ++i) Check(Held, A->Root->Socket * A->Root->GetComponentTransform(), "at the socket");
    A->Root->Socket = FTransform(FRotator(0, 30, 0), FVector(0, 25, 0));
    Check(Held, A->Root->Socket * A->Root->GetComponentTransform(), "socket moved");
}

// Rotators handed to the actor's setters: a repeat, -0 against 0 (other bits, other quaternion), a new one and a
// return to the first each give the root exactly what a fresh conversion gives.
TEST_F(TransformUpdateTest, ActorRotatorSettersTakeEachRotatorBitForBit)
{
    auto* A = World->SpawnActor<ATestTransformActor>(ATestTransformActor::StaticClass(), FTransform(FVector(10, 0, 0)));
    const FRotator Turn(15, -30, 45);
    for (const FRotator& R : {Turn, Turn, FRotator(0, 0, 0), FRotator(-0.0, -0.0, -0.0), FRotator(0, 90, 0), Turn})
    {
        A->SetActorRotation(R);
        EXPECT_TRUE(SameBits(A->Root->GetRelativeRotation(), R.Quaternion().Rotator())) << R.Pitch << " " << R.Yaw << " " << R.Roll;
        A->SetActorLocationAndRotation(FVector(10, 0, 0), R);
        EXPECT_TRUE(SameBits(A->Root->GetRelativeRotation(), R.Quaternion().Rotator())) << R.Pitch << " " << R.Yaw << " " << R.Roll;
    }
}

TEST_F(TransformUpdateTest, WorldBoundsFollowAChangedShapeAndAMove)
{
    AActor* A = World->SpawnActor<AActor>(FVector(0, 0, 0), FRotator());
    UBoxComponent* Box = NewObject<UBoxComponent>(A, nullptr, FName("Box"));
    Box->SetBoxExtent(FVector(10, 20, 30));
    A->SetRootComponent(Box);
    Box->RegisterComponent();
    EXPECT_TRUE(Box->GetWorldBounds().Max.Equals(FVector(10, 20, 30), 1e-9));
    Box->SetBoxExtent(FVector(40, 20, 30));   // the same place, a new shape
    EXPECT_TRUE(Box->GetWorldBounds().Max.Equals(FVector(40, 20, 30), 1e-9));
    Box->SetWorldLocation(FVector(100, 0, 0));
    EXPECT_TRUE(Box->GetWorldBounds().Min.Equals(FVector(60, -20, -30), 1e-9));
}

TEST_F(TransformUpdateTest, TextBoundsFollowTheTextWhetherSetOrWrittenDirectly)
{
    AActor* A = World->SpawnActor<AActor>(FVector(0, 0, 0), FRotator());
    UTextRenderComponent* Label = NewObject<UTextRenderComponent>(A, nullptr, FName("Label"));
    A->SetRootComponent(Label);
    Label->RegisterComponent();
    Label->SetText("AB");
    const FBox Short = Label->GetLocalBounds();
    Label->SetText("ABABAB");
    const FBox Long = Label->GetLocalBounds();
    EXPECT_GT(Long.GetSize().Y, Short.GetSize().Y * 2);
    Label->WorldSize *= 2;   // settings are public: a direct write counts too
    EXPECT_NEAR(Label->GetLocalBounds().GetSize().Z, Long.GetSize().Z * 2, 1e-3);
    Label->Text = "AB";
    Label->WorldSize /= 2;
    EXPECT_TRUE(Label->GetLocalBounds().Max.Equals(Short.Max, 1e-9));
}
// Parts found where they stand are not told again unless they react to that (a body, a capture), and below a
// quiet part nothing is visited. Every transform, bound, capture request and the whole physics state (poses,
// activation, broadphase sets and bookkeeping) must come out bit for bit as when every part is told, frame by
// frame: while a parked machine and a wall are set to where they stand, a boom turns and stops, a socket moves,
// a quiet part takes a static body, a capture is attached, a part is moved to another parent, the capture leaves
// and comes back, the machine drives off, and a resting crate is put back in place (which wakes it).
TEST(QuietRepeatTest, SkippingQuietPartsLeavesEveryStateBitForBitAsTellingEveryPart)
{
    const auto Run = [](bool bSkip) {
        USceneComponent::bSkipQuietRepeats = bSkip;
        UWorld* World = UWorld::CreateWorld();
        World->BeginPlay();
        const auto Static = [World](const FVector& At, const FVector& Extent) {
            AActor* A = World->SpawnActor<AActor>(At, FRotator());
            UBoxComponent* B = NewObject<UBoxComponent>(A, nullptr, FName("Box"));
            B->SetBoxExtent(Extent);
            B->SetMobility(EComponentMobility::Static);
            B->SetCollisionProfileName(FName("BlockAll"));
            A->SetRootComponent(B);
            B->RegisterComponent();
            return A;
        };
        Static(FVector(0, 0, -50), FVector(5000, 5000, 50));
        AActor* Wall = Static(FVector(600, 300, 100), FVector(10, 200, 100));
        auto* Rig = World->SpawnActor<ATestRigActor>(ATestRigActor::StaticClass(), FTransform(FRotator(0, 30, 0), FVector(0, 0, 60)));
        auto* Crate = World->SpawnActor<ATestCrateActor>(ATestCrateActor::StaticClass(), FTransform(FVector(-300, 0, 40)));
        Crate->Box->SetCollisionProfileName(FName("PhysicsActor"));
        Crate->Box->SetSimulatePhysics(true);
        USceneCaptureComponent2D* Lamp = nullptr;

        TArray<uint64> Out;
        FVector Place(0, 0, 60);
        FRotator BoomTurn(20, 0, 0);
        for (int32 Frame = 0; Frame < 320; ++Frame)
        {
            Rig->Eye->OnCaptured();
            if (Lamp) Lamp->OnCaptured();
            if (Frame >= 40 && Frame < 50) BoomTurn.Pitch += 3;
            if (Frame == 70) Rig->Boom->Socket = FTransform(FRotator(0, 15, 0), FVector(180, 20, 0));
            if (Frame == 100) Rig->Late->SetCollisionProfileName(FName("BlockAll"));
            if (Frame == 130)
            {
                Lamp = NewObject<USceneCaptureComponent2D>(Rig, nullptr, FName("Lamp"));
                Lamp->bCaptureOnMovement = true;
                Lamp->SetupAttachment(Rig->Held);
                Lamp->RegisterComponent();
            }
            if (Frame == 160) Rig->Held->AttachToComponent(Rig->Shell, FAttachmentTransformRules::KeepWorldTransform);
            // The capture leaves and joins again under a part that was quiet without it, either way of attaching.
            if (Frame == 180 || Frame == 210) Lamp->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
            if (Frame == 185) Lamp->AttachToComponent(Rig->Held, FAttachmentTransformRules::KeepWorldTransform);
            if (Frame == 215) Lamp->SetupAttachment(Rig->Held);
            if (Frame >= 250 && Frame < 270) Place.X += 4;
            if (Frame == 200)
            {
                EXPECT_FALSE(Crate->Box->IsAnyRigidBodyAwake()) << "the crate must have come to rest for its put-back to matter";
                Crate->SetActorLocation(Crate->GetActorLocation());
                EXPECT_TRUE(Crate->Box->IsAnyRigidBodyAwake());
            }
            const FVector WallAt = Frame >= 220 && Frame < 225 ? FVector(600, 300 + Frame - 219, 100) : Wall->GetActorLocation();

            Rig->SetActorLocationAndRotation(Place, FRotator(0, 30, 0));
            Rig->Boom->SetRelativeRotation(BoomTurn);
            Rig->Shell->SetRelativeLocation(FVector(0, 0, 40));
            Wall->SetActorLocation(WallAt);
            World->Tick(1.f / 60.f);

            uint64 H = 1469598103934665603ull;
            const auto Mix = [&H](const void* Data, size_t Size) {
                for (size_t i = 0; i < Size; ++i) H = (H ^ static_cast<const uint8*>(Data)[i]) * 1099511628211ull;
            };
            const uint64 Physics = World->GetPhysicsScene()->GetStateDigest();
            Mix(&Physics, sizeof(Physics));
            for (AActor* A : {static_cast<AActor*>(Rig), static_cast<AActor*>(Crate), Wall})
            {
                TArray<USceneComponent*> Parts;
                A->GetRootComponent()->GetChildrenComponents(true, Parts);
                Parts.Insert(A->GetRootComponent(), 0);
                for (const USceneComponent* C : Parts)
                {
                    const FTransform& T = C->GetComponentTransform();
                    Mix(&T, sizeof(T));
                    const FBox Bounds = C->GetWorldBounds();
                    Mix(&Bounds.Min, sizeof(FVector));
                    Mix(&Bounds.Max, sizeof(FVector));
                }
            }
            for (const USceneCaptureComponent2D* C : {Rig->Eye, Lamp})
            {
                const bool bPending = C && C->IsCapturePending();
                Mix(&bPending, sizeof(bPending));
            }
            Out.Add(H);
        }
        UWorld::DestroyWorld(World);
        USceneComponent::bSkipQuietRepeats = true;
        return Out;
    };
    const TArray<uint64> Full = Run(false);
    const TArray<uint64> Skipping = Run(true);
    ASSERT_EQ(Full.Num(), Skipping.Num());
    for (int32 i = 0; i < Full.Num(); ++i) ASSERT_EQ(Full[i], Skipping[i]) << "frame " << i;
}
}  // namespace
