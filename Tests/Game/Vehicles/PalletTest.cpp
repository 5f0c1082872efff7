// Pallets: the rest on the ground floor and the glide, free bodies above it, and the forklift's pick-up,
// carrying, set-down on the floor and on a raised surface, and backing out of a pallet just set down.
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/PhysicalMaterial.h"
#include "Engine/Physics/PhysicsConstraintComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/Vehicles/Pallet.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A floor at z 0, a driven forklift at the origin facing +X with the engine running, and a pallet lying on the
// floor with its pockets around the tines.
class PalletTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        Create(3000, FTransform(FVector(0, 200, 92)));
        Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(0, 0, 91)));
        Pallet = World->SpawnActor<ATalmoPallet>(ATalmoPallet::StaticClass(), FTransform(FVector(200, 0, ATalmoPallet::RestHeight)));
        World->BeginPlay();
        ASSERT_TRUE(Forklift->TryEnter(Player));
        Forklift->Ignition = ETalmoIgnition::Running;
        Player->HandsOnWheel = true;
    }
    void TearDown() override { Destroy(); }
    // Holds the lift lever until the forks pass Height (or 10 s pass).
    void LiftTo(float Height, float Lever = 1.f)
    {
        Forklift->LiftLeverInput = Lever;
        for (int32 i = 0; i < 600 && (Lever > 0 ? Forklift->ForkHeight < Height : Forklift->ForkHeight > Height); ++i) Frames(1);
        Forklift->LiftLeverInput = 0.f;
    }

    ATalmoForklift* Forklift = nullptr;
    ATalmoPallet* Pallet = nullptr;
};
}  // namespace

TEST(PalletRoster, ClassAndStructure)
{
    EXPECT_EQ(UClass::FindByPath("/Script/Talmorune.TalmoPallet"), ATalmoPallet::StaticClass());
    UWorld* World = UWorld::CreateWorld();
    ATalmoPallet* P = World->SpawnActor<ATalmoPallet>(ATalmoPallet::StaticClass(), FTransform(FVector(0, 0, 300)));
    ASSERT_EQ(P->Structure.Num(), 21);
    EXPECT_EQ(P->Structure[7]->GetFName(), FName("PalletStructure_07"));
    EXPECT_EQ(P->Structure[20]->GetRelativeLocation(), FVector(0, 0, 13));
    EXPECT_EQ(P->Structure[13]->GetRelativeLocation(), FVector(51, 0, -13.5));
    EXPECT_EQ(P->Structure[19]->GetRelativeLocation(), FVector(0, 37.5, -22.8));
    EXPECT_EQ(P->Bags->GetInstanceCount(), 5);
    EXPECT_EQ(P->LastShoveFrame, ~uint64(0));
    UWorld::DestroyWorld(World);
}

TEST_F(PalletTest, RestsOnTheGroundFloorAndGlidesFlat)
{
    // Dropped 2.5 cm above its rest height it snaps down at once.
    Pallet->SetActorLocationAndRotation(FVector(-600, 0, ATalmoPallet::RestHeight + 2.5), FRotator(1, 20, -1), false, nullptr, ETeleportType::TeleportPhysics);
    Frames(1);
    EXPECT_TRUE(Pallet->Grounded);
    EXPECT_NEAR(Pallet->GetActorLocation().Z, ATalmoPallet::RestHeight, 0.2);
    EXPECT_NEAR(Pallet->GetActorRotation().Pitch, 0.0, 0.05);
    EXPECT_NEAR(Pallet->GetActorRotation().Roll, 0.0, 0.05);
    EXPECT_NEAR(Pallet->GetActorRotation().Yaw, 20.0, 0.5);
    EXPECT_EQ(Pallet->GripMaterial->Friction, 0.22f);
    EXPECT_EQ(Pallet->Collision->BodySettings.DOFMode, EDOFMode::XYPlane);

    // Shoved with a spin about a horizontal axis, it slides but neither tips nor rises.
    Pallet->Collision->SetPhysicsLinearVelocity(FVector(150, 0, 80));
    Pallet->Collision->SetPhysicsAngularVelocityInDegrees(FVector(90, 0, 0));
    Frames(20);
    EXPECT_LT(Pallet->GetActorLocation().X, -600.0 + 150.0 * 20 / 60);
    EXPECT_GT(Pallet->GetActorLocation().X, -600.0 + 5.0);
    EXPECT_NEAR(Pallet->GetActorLocation().Z, ATalmoPallet::RestHeight, 0.25);
    EXPECT_NEAR(Pallet->GetActorRotation().Roll, 0.0, 0.5);
}

TEST_F(PalletTest, FreeBodyAboveTheGroundFloor)
{
    // On a platform whose top is 60 cm up: the floor window (-12..12) does not see it.
    Box(FVector(-800, 0, 30), FVector(100, 100, 30));
    Pallet->SetActorLocation(FVector(-800, 0, 60 + ATalmoPallet::RestHeight), false, nullptr, ETeleportType::TeleportPhysics);
    Frames(30);
    EXPECT_FALSE(Pallet->Grounded);
    EXPECT_EQ(Pallet->Collision->BodySettings.DOFMode, EDOFMode::SixDOF);
    EXPECT_EQ(Pallet->GripMaterial->Friction, 0.8f);
    EXPECT_NEAR(Pallet->GetActorLocation().Z, 60 + ATalmoPallet::RestHeight, 1.0) << "it rests on the platform as a rigid body";
}

TEST_F(PalletTest, LiftingWithTheForksAtTheFloorNeverPicksUp)
{
    // Both tines are in the pockets; a lever pulse too short to raise the forks past 1 cm picks nothing up.
    Forklift->LiftLeverInput = 1.f;
    Frames(1);   // 0.53 cm
    Forklift->LiftLeverInput = 0.f;
    Frames(1);
    EXPECT_EQ(Forklift->Load, nullptr);
    EXPECT_FALSE(Pallet->Carried);
}

TEST_F(PalletTest, EmptyForksRiseWhenNoPalletIsOverThem)
{
    Pallet->SetActorLocation(FVector(200, 400, ATalmoPallet::RestHeight), false, nullptr, ETeleportType::TeleportPhysics);
    LiftTo(40.f);
    EXPECT_EQ(Forklift->Load, nullptr);
    EXPECT_GE(Forklift->ForkHeight, 40.f);
}

TEST_F(PalletTest, PickUpCarrySetDownAndBackOut)
{
    LiftTo(60.f);
    ASSERT_EQ(Forklift->Load, Pallet);
    EXPECT_TRUE(Pallet->Carried);
    Frames(10);
    // Carried, the pallet's underside sits on the tine tops: the tines' top face is 8.2 cm above the floor at 0.
    EXPECT_NEAR(Pallet->GetActorLocation().Z, ATalmoPallet::RestHeight + Forklift->ForkHeight - (12.25 - 8.2), 3.0);
    EXPECT_FALSE(Pallet->Grounded);

    // Lowering while the load hangs in the air keeps it on the forks.
    Forklift->LiftLeverInput = -1.f;
    Frames(1);
    EXPECT_EQ(Forklift->Load, Pallet);

    LiftTo(0.f, -1.f);
    EXPECT_EQ(Forklift->Load, nullptr);
    EXPECT_FALSE(Pallet->Carried);
    EXPECT_EQ(Forklift->ReleasedLoad.Get(), Pallet);
    EXPECT_EQ(Pallet->Collision->GetCollisionResponseToChannel(ECC_Vehicle), ECR_Ignore);
    Frames(30);
    EXPECT_TRUE(Pallet->Grounded) << "set down on the ground floor it rests and glides";
    EXPECT_NEAR(Pallet->GetActorLocation().Z, ATalmoPallet::RestHeight, 0.2);

    // Backing out is never blocked by the pallet just set down, and leaves it where it is.
    const FVector Set = Pallet->GetActorLocation();
    Forklift->ThrottleInput = -1.f;
    Frames(90);
    EXPECT_LT(Forklift->GetActorLocation().X, -90.0);
    EXPECT_LT(FVector::Dist2D(Pallet->GetActorLocation(), Set), 2.0);
    EXPECT_EQ(Forklift->ReleasedLoad.Get(), Pallet) << "still within 320 cm";

    // W makes it solid to the tines again.
    Forklift->ThrottleInput = 0.5f;
    Frames(1);
    EXPECT_FALSE(Forklift->ReleasedLoad.IsValid());
    EXPECT_EQ(Pallet->Collision->GetCollisionResponseToChannel(ECC_Vehicle), ECR_Block);
    EXPECT_EQ(Pallet->Structure[4]->GetCollisionResponseToChannel(ECC_Vehicle), ECR_Block);
}

TEST_F(PalletTest, SetDownOnARaisedSurfaceStaysFreeAndPinned)
{
    LiftTo(90.f);
    ASSERT_EQ(Forklift->Load, Pallet);
    // A table under the carried pallet, its top 60 cm up, clear of the forklift's body and below the tines.
    AActor* Table = Box(FVector(205, 0, 30), FVector(50, 60, 30));
    LiftTo(58.f, -1.f);
    ASSERT_EQ(Forklift->Load, nullptr) << "released once its corners stand on the table";
    EXPECT_FALSE(Pallet->SurfaceSupport->IsBroken());
    EXPECT_EQ(Pallet->SurfaceSupport->GetComponent1(), Table->GetRootComponent());
    Frames(30);
    EXPECT_FALSE(Pallet->Grounded);
    EXPECT_EQ(Pallet->Collision->GetLinearDamping(), 15.f);
    EXPECT_EQ(Pallet->Collision->GetAngularDamping(), 10.f);

    // Pinned horizontally to the table.
    const FVector Set = Pallet->GetActorLocation();
    EXPECT_NEAR(Set.Z, 60 + ATalmoPallet::RestHeight, 1.0);
    Pallet->Collision->WakeRigidBody();
    Pallet->Collision->SetPhysicsLinearVelocity(FVector(200, 100, 0));
    Frames(30);   // unpinned, the push slides it about 8 cm
    EXPECT_LT(FVector::Dist2D(Pallet->GetActorLocation(), Set), 1.0);
}

TEST_F(PalletTest, LoweringOntoAPalletThatIsNotTheLoadIsNotBlockedByIt)
{
    Pallet->SetActorLocation(FVector(200, 400, ATalmoPallet::RestHeight), false, nullptr, ETeleportType::TeleportPhysics);
    LiftTo(40.f);
    ASSERT_EQ(Forklift->Load, nullptr);
    // Back under the raised tines, its bag stack reaching into their way down.
    Pallet->SetActorLocation(FVector(200, 0, ATalmoPallet::RestHeight), false, nullptr, ETeleportType::TeleportPhysics);
    LiftTo(0.f, -1.f);
    EXPECT_EQ(Forklift->ForkHeight, 0.f);
    EXPECT_EQ(Forklift->Load, nullptr);
}
