// Pickups: the tool profiles chosen by mesh name, taking an object into a hand, the handle that pulls it onto
// the glove, the 65 cm drop and the release.
#include "Engine/Content/Asset.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/PhysicsHandleComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Tool.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A floor, a glove with a left and a right grip point under it, and a 10 cm box pickup resting on the floor.
class PickupTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        // No player is made: a bare actor with a scene component plays the glove, so the tests can
        // move it at will.
        CreateWorld(2000);

        GloveActor = World->SpawnActor<AActor>(AActor::StaticClass(), FTransform(FVector(0, 0, 60)));
        Glove = NewObject<USceneComponent>(GloveActor, USceneComponent::StaticClass(), FName("Glove"));
        GloveActor->SetRootComponent(Glove);
        Glove->RegisterComponent();
        LeftGrip = MakeGrip("LeftGrip");
        RightGrip = MakeGrip("RightGrip");

        Item = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(FVector(0, 0, 5)));
        // The mesh, its scale and the offsets must be set before BeginPlay below, which reads the
        // mesh name and turns on the physics.
        Item->ItemMesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, "/Engine/BasicShapes/Cube"));
        Item->ItemMesh->SetWorldScale3D(FVector(0.1));
        // Distinct hand offsets, so the hand the object settles onto tells which offset was used.
        Item->GripProfile.LeftOffset = FVector(0, 0, 6);
        Item->GripProfile.RightOffset = FVector(0, 0, -6);
        World->BeginPlay();
        // Gives the box time to come to rest, so that leftover motion does not disturb the tests.
        Frames(30);
    }
    void TearDown() override { Destroy(); }

    // Both grips hang at the same place under the same glove and differ only in name, so nothing
    // in their position can tell the left hand from the right.
    USceneComponent* MakeGrip(const char* Name)
    {
        USceneComponent* Grip = NewObject<USceneComponent>(GloveActor, USceneComponent::StaticClass(), FName(Name));
        Grip->SetupAttachment(Glove);
        Grip->SetRelativeLocation(FVector(10, 0, -3));
        Grip->RegisterComponent();
        return Grip;
    }
    // Distance from the wrist frame the item wants for that hand to the glove itself, not to the
    // grip point. It is near zero once the object has settled in that hand.
    double HandGap(bool bLeft) const { return (Item->GetHandGripTransform(bLeft).GetLocation() - Glove->GetComponentLocation()).Size(); }

    AActor* GloveActor = nullptr;
    USceneComponent* Glove = nullptr;
    USceneComponent* LeftGrip = nullptr;
    USceneComponent* RightGrip = nullptr;
    ATalmoPickup* Item = nullptr;
};
}  // namespace

// The profile lookup is static and needs no world, hence a plain TEST without the fixture.
TEST(PickupProfile, MeshNameChoosesTheFirstToolRow)
{
    struct FCase
    {
        const char* Name;
        FVector Center;
        float Radius;
        ETalmoGripType Type;
        ETalmoGripSurface Surface;
    };
    // Rows that leave the type or surface alone are compared with this untouched profile, so the
    // table stays right if the defaults change.
    const FTalmoGripProfile Default;
    // Matching ignores case and finds the word anywhere in the name, as tOrCh and Hacksaw show.
    // The two names holding two tool words fix the order of the rows: torch before saw, and wrench
    // before saw.
    const FCase Cases[] = {
        {"SM_tOrCh_Blue", FVector(4, 0, 0), 3.7f, Default.Type, Default.Surface},
        {"SM_Hacksaw", FVector(-9.8, 0, 1.6), 1.6f, ETalmoGripType::Handle, ETalmoGripSurface::Capsule},
        {"SM_TorchSaw", FVector(4, 0, 0), 3.7f, Default.Type, Default.Surface},          // torch comes first
        {"SM_SawWrench", FVector(13, 0, 0), 1.4f, Default.Type, Default.Surface},        // wrench before saw
        {"SM_Machete", FVector(-10, 0, 0), 1.75f, ETalmoGripType::Handle, ETalmoGripSurface::Box},
        {"SM_RULER_30", FVector(5, 0, 0), 0.5f, ETalmoGripType::Precision, ETalmoGripSurface::Box},
        {"None", Default.Center, Default.Radius, Default.Type, Default.Surface},
    };
    for (const FCase& C : Cases)
    {
        FTalmoGripProfile P;
        ATalmoPickup::AdjustProfileForMeshName(C.Name, P);
        EXPECT_EQ(P.Center, C.Center) << C.Name;
        EXPECT_EQ(P.Radius, C.Radius) << C.Name;
        EXPECT_EQ(P.Type, C.Type) << C.Name;
        EXPECT_EQ(P.Surface, C.Surface) << C.Name;
    }

    // Fields a row does not name keep their values.
    FTalmoGripProfile Saw;
    // An unusual value set beforehand, which would be lost if the lookup reset the profile instead
    // of changing single fields.
    Saw.RightOffset = FVector(1, 2, 3);
    ATalmoPickup::AdjustProfileForMeshName("SM_Saw", Saw);
    EXPECT_EQ(Saw.Axis, FVector(0, 0, 1));
    EXPECT_EQ(Saw.PalmRotation, FRotator(0, 0, -90));
    EXPECT_EQ(Saw.BoxExtent, Default.BoxExtent);
    EXPECT_EQ(Saw.RightOffset, FVector(1, 2, 3));
    FTalmoGripProfile Ruler;
    ATalmoPickup::AdjustProfileForMeshName("SM_Ruler", Ruler);
    EXPECT_EQ(Ruler.HalfLength, Default.HalfLength);
    EXPECT_EQ(Ruler.BoxExtent, FVector(1.6, 8, 0.15));
}

TEST_F(PickupTest, BeginPlaySimulatesWithItsMassAndReadsTheMeshName)
{
    EXPECT_TRUE(Item->ItemMesh->IsSimulatingPhysics());
    EXPECT_NEAR(Item->ItemMesh->GetMass(), 1.2f, 1e-4);
    EXPECT_EQ(Item->GripProfile.Center, FVector::ZeroVector) << "a cube is no tool";

    // The world is already in play, so BeginPlay runs inside this call, before a mesh could be
    // assigned.
    ATalmoTool* Wrench = World->SpawnActor<ATalmoTool>(ATalmoTool::StaticClass(), FTransform(FVector(200, 0, 5)));
    ASSERT_NE(Wrench, nullptr);
    EXPECT_EQ(Wrench->GripProfile.Center, FVector::ZeroVector) << "a tool without a mesh keeps the default profile";

    FActorSpawnParameters Deferred;
    // Holds back construction and BeginPlay until FinishSpawning, so the wrench mesh assigned in
    // between is the one whose name is read.
    Deferred.bDeferConstruction = true;
    ATalmoTool* Real = World->SpawnActor<ATalmoTool>(ATalmoTool::StaticClass(), FTransform(FVector(300, 0, 5)), Deferred);
    UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, "/Game/Talmorune/Evolution/Geometry/SM_Wrench");
    ASSERT_NE(Mesh, nullptr) << "the workshop's wrench mesh";
    Real->ItemMesh->SetStaticMesh(Mesh);
    Real->FinishSpawning(FTransform(FVector(300, 0, 5)));
    // The same centre as the wrench row in the profile table, reached here through a real asset's
    // name.
    EXPECT_EQ(Real->GripProfile.Center, FVector(13, 0, 0));
}

TEST_F(PickupTest, HeldObjectSettlesWithThatHandsWristOnTheGlove)
{
    struct FCase
    {
        USceneComponent* Grip;
        bool bLeft;
    };
    for (const FCase& C : {FCase{LeftGrip, true}, FCase{RightGrip, false}})
    {
        // The glove is turned as well as moved, so the rotation check further down cannot pass
        // with an object that merely kept its own orientation.
        GloveActor->SetActorLocationAndRotation(FVector(20, 10, 60), FRotator(10, 30, 0));
        Item->AttachToGrip(C.Grip);
        ASSERT_TRUE(Item->Held) << C.Grip->GetName();
        // The item follows the component the grip is attached to, not the grip point.
        EXPECT_EQ(Item->GripParent.Get(), Glove);
        Frames(90);
        // The handle's soft pull leaves the object sagging a fraction of a centimetre under gravity.
        EXPECT_LT(HandGap(C.bLeft), 0.5) << C.Grip->GetName();
        // The two wrists lie 12 cm apart, at +6 and -6, so with one within 0.5 cm of the glove the
        // other is at least 11.5 cm off. Using the wrong offset would swap the two results.
        EXPECT_GT(HandGap(!C.bLeft), 10.0) << "the other hand's offset differs by 12 cm";
        const FQuat Wrist = Item->GetHandGripTransform(C.bLeft).GetRotation();
        // The angle is in radians: 0.02 is a little over one degree.
        EXPECT_LT(Wrist.AngularDistance(Glove->GetComponentQuat()), 0.02) << "the wrist frame turns onto the glove";
        // An item that is still held refuses a new grip, so it must be let go and left to settle
        // before the next hand takes it.
        Item->Release();
        Frames(60);
    }
}

TEST_F(PickupTest, DropsOnlyWhenTheGloveIsMoreThan65cmAway)
{
    struct FCase
    {
        double Pull;
        bool bStaysHeld;
    };
    for (const FCase& C : {FCase{64, true}, FCase{66, false}})
    {
        GloveActor->SetActorLocation(FVector(0, 0, 60));
        Item->AttachToGrip(RightGrip);
        Frames(90);
        // The jump below adds to whatever gap is left here. Under 0.5 cm, a pull of 64 gives at
        // most 64.5 and one of 66 at least 65.5, so both cases stay on their own side of 65.
        ASSERT_LT(HandGap(false), 0.5);
        // The object lags behind by the pull in the frame the glove jumps, before the handle moves it.
        GloveActor->SetActorLocation(FVector(C.Pull, 0, 60));
        // A single frame only: with more, the handle would have time to draw the object in and
        // close the gap being tested.
        Frames(1);
        EXPECT_EQ(Item->Held, C.bStaysHeld) << "pulled " << C.Pull << " cm";
        // Lets go of the item that stayed held at 64 cm. For the one already dropped it is a
        // repeated release, which changes nothing.
        Item->Release();
        Frames(60);
    }
}

TEST_F(PickupTest, ReleaseKeepsATenthOfTheMotion)
{
    Item->AttachToGrip(RightGrip);
    Frames(30);
    Item->ItemMesh->SetPhysicsLinearVelocity(FVector(300, -100, 50));
    Item->ItemMesh->SetPhysicsAngularVelocityInDegrees(FVector(0, 0, 180));
    // Release follows the two velocity writes with no frame in between, so neither gravity nor the
    // handle alters them: 300, -100, 50 becomes 30, -10, 5, and 180 degrees per second becomes 18.
    Item->Release();
    EXPECT_FALSE(Item->Held);
    EXPECT_FALSE(Item->GripParent.IsValid());
    EXPECT_EQ(Item->GripConstraint->GetGrabbedComponent(), nullptr);
    EXPECT_LT((Item->ItemMesh->GetPhysicsLinearVelocity() - FVector(30, -10, 5)).Size(), 1e-3);
    EXPECT_LT((Item->ItemMesh->GetPhysicsAngularVelocityInDegrees() - FVector(0, 0, 18)).Size(), 1e-3);
    // A body left asleep would hang in the air where the hand let go of it.
    EXPECT_TRUE(Item->ItemMesh->IsAnyRigidBodyAwake());
    // Scaling again would leave only 3, -1, 0.5, so the second call must notice that nothing is
    // held.
    Item->Release();  // a second release changes nothing
    EXPECT_LT((Item->ItemMesh->GetPhysicsLinearVelocity() - FVector(30, -10, 5)).Size(), 1e-3);
}

TEST_F(PickupTest, AttachRefusesWithoutAGloveOrWhileHeld)
{
    Item->AttachToGrip(nullptr);
    EXPECT_FALSE(Item->Held);

    // It carries a valid grip name, so the missing parent is the only thing that can make the
    // pickup refuse it.
    USceneComponent* Loose = NewObject<USceneComponent>(GloveActor, USceneComponent::StaticClass(), FName("RightGrip"));
    Loose->RegisterComponent();   // a grip point hanging on nothing
    Item->AttachToGrip(Loose);
    EXPECT_FALSE(Item->Held);
    EXPECT_EQ(Item->GripConstraint->GetGrabbedComponent(), nullptr);

    ATalmoPickup* Plain = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(FVector(100, 0, 5)));
    Plain->AttachToGrip(RightGrip);
    EXPECT_FALSE(Plain->Held) << "a pickup without a mesh has no body to grab";

    Item->AttachToGrip(RightGrip);
    ASSERT_TRUE(Item->Held);
    AActor* Other = World->SpawnActor<AActor>(AActor::StaticClass());
    USceneComponent* OtherGlove = NewObject<USceneComponent>(Other, USceneComponent::StaticClass(), FName("Other"));
    Other->SetRootComponent(OtherGlove);
    OtherGlove->RegisterComponent();
    // This grip is complete, with a name and a glove of its own, so the refusal can only come from
    // the item being held already.
    USceneComponent* OtherGrip = NewObject<USceneComponent>(Other, USceneComponent::StaticClass(), FName("LeftGrip"));
    OtherGrip->SetupAttachment(OtherGlove);
    OtherGrip->RegisterComponent();
    Item->AttachToGrip(OtherGrip);
    EXPECT_EQ(Item->GripParent.Get(), Glove) << "a held object stays in its hand";
}

TEST_F(PickupTest, ToolPowerGripsSitBackAlongTheHand)
{
    struct FCase
    {
        const char* Mesh;
        ETalmoGripSurface Surface;   // overrides the row's surface when Torus
        FVector Shift;               // in the hand's frame
    };
    const FCase Cases[] = {
        {"SM_Wrench", ETalmoGripSurface::Capsule, FVector(-4, 0, -0.5)},
        {"SM_Torch", ETalmoGripSurface::Capsule, FVector(-2.5, 0, -0.5)},
        {"SM_Ruler", ETalmoGripSurface::Box, FVector(0, 0, 0)},          // precision grip
        {"SM_Wrench", ETalmoGripSurface::Torus, FVector(0, 0, 0)},       // ring grip
    };
    // Turned about all three axes, so a shift applied along the world's axes instead of the hand's
    // would not match the table.
    const FTransform Pose(FRotator(20, 40, -10), FVector(50, -30, 40));
    for (const FCase& C : Cases)
    {
        ATalmoPickup* Plain = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), Pose);
        ATalmoTool* Tool = World->SpawnActor<ATalmoTool>(ATalmoTool::StaticClass(), Pose);
        // The cast gives both entries one pointer type, which the braced list needs for its
        // element type to be deduced.
        for (ATalmoPickup* P : {Plain, static_cast<ATalmoPickup*>(Tool)})
        {
            ATalmoPickup::AdjustProfileForMeshName(C.Mesh, P->GripProfile);
            if (C.Surface == ETalmoGripSurface::Torus) P->GripProfile.Surface = C.Surface;
            // The two actors share one pose, and the comparison holds only while neither moves, so
            // physics is switched off and the pose set once more.
            P->ItemMesh->SetSimulatePhysics(false);
            P->SetActorTransform(Pose);
        }
        for (const bool bLeft : {false, true})
        {
            const FTransform Base = Plain->GetHandGripTransform(bLeft);
            const FTransform Shifted = Tool->GetHandGripTransform(bLeft);
            // Turning the world-space difference back by the plain pickup's wrist rotation
            // expresses it in the hand's frame, where the wrench reads -4, 0, -0.5 for either
            // hand.
            const FVector Local = Base.GetRotation().UnrotateVector(Shifted.GetLocation() - Base.GetLocation());
            EXPECT_LT((Local - C.Shift).Size(), 1e-4) << C.Mesh << " left " << bLeft;
            // The tool may slide the hand but not turn it.
            EXPECT_LT(Base.GetRotation().AngularDistance(Shifted.GetRotation()), 1e-6);
        }
    }
}
