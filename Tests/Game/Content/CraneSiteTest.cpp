// The crane as the CraneCab map places it: the start in its cab, its elevator carried by gantry travel, the
// upper walkway from the elevator's top landing to the cab, the demonstration container the spreader can lock
// on the ship, and the three flatbed trucks a container is set on and rides with.
#include "Engine/Content/MapLoader.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/CraneElevator70.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Truck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The "include" list of a map file as written.
std::string IncludesOf(const char* Map)
{
    const FString Path = GetMapFilePath(FString(Map));
    std::ifstream In(*Path);
    std::stringstream Text;
    Text << In.rdbuf();
    const std::string S = Text.str();
    const size_t From = S.find("\"include\"");
    const size_t To = S.find(']', From);
    return From == std::string::npos || To == std::string::npos ? std::string() : S.substr(From, To - From);
}

class CraneSiteTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        World = UWorld::CreateWorld();
        FMapLoadResult Result;
        FString Error;
        if (!LoadMap(World, "CraneCab", Result, Error))
        {
            ADD_FAILURE() << "CraneCab: " << *Error;
            UWorld::DestroyWorld(World);
            World = nullptr;
            return;
        }
        if (!World->HasBegunPlay()) World->BeginPlay();
    }
    static void TearDownTestSuite()
    {
        if (World) UWorld::DestroyWorld(World);
        World = nullptr;
    }
    void SetUp() override
    {
        if (!World) GTEST_SKIP() << "the CraneCab map did not load";
        TActorIterator<ATalmoSTS73> C(World);
        TActorIterator<ATalmoCraneElevator70> E(World);
        ASSERT_TRUE(C && E);
        Crane = *C;
        Lift = *E;
    }

    // A walker's feet point one cm above the floor at elevator-frame (X, Y) on the upper level.
    FVector UpperPoint(double X, double Y, double AboveTop) const
    {
        return Lift->GetActorTransform().TransformPosition(FVector(X, Y, Lift->TopZ + AboveTop));
    }

    // Runs the crane in 0.05 s steps until its assisted program ends; false when it never does.
    bool RunAssisted()
    {
        for (int32 i = 0; i < 3000 && Crane->Assisted; ++i) Crane->Tick(0.05f);
        return !Crane->Assisted;
    }

    static UWorld* World;
    ATalmoSTS73* Crane = nullptr;
    ATalmoCraneElevator70* Lift = nullptr;
};
UWorld* CraneSiteTest::World = nullptr;
}  // namespace

// CraneCab is Port started in the cab: the crane, its flatbed trucks and every area Port has, so what the crane
// tests find there is what a player finds on Port.
TEST(CraneCabMap, IncludesExactlyPortsAreas)
{
    EXPECT_EQ(IncludesOf("CraneCab"), IncludesOf("Port"));
}

TEST_F(CraneSiteTest, StartsInTheCabWithTheElevatorAndThreeTaggedFlatbedsLinked)
{
    TActorIterator<APlayerStart> Start(World);
    ASSERT_TRUE(Start);
    FVector Cab;
    FRotator Yaw;
    ATalmoSTS73::GetCabStartPoint(World, Cab, Yaw);
    EXPECT_LT(FVector::Dist(Start->GetActorLocation(), Cab), 1.0);
    EXPECT_NEAR(Start->GetActorRotation().Yaw, Yaw.Yaw, 0.01);

    EXPECT_EQ(Crane->Elevator, Lift);
    EXPECT_EQ(Lift->GetAttachParentActor(), Crane);
    ASSERT_EQ(Crane->Flatbeds.Num(), 3);
    for (ATalmoTruck* Truck : Crane->Flatbeds)
    {
        ASSERT_NE(Truck, nullptr);
        EXPECT_TRUE(Truck->ActorHasTag(FName("TalmoFlatbedSupport"))) << *Truck->GetName();
    }
}

TEST_F(CraneSiteTest, UpperWalkwayCarriesAWalkerFromTheTopLandingIntoTheCab)
{
    // Every 25 cm of the walkway's centre line, from its landward end into the cab, is floor at the landing's
    // height; and a standing player's capsule passes along the walking line without touching anything.
    int32 Misses = 0;
    for (double X = 245; X >= -6850; X -= 25)
    {
        FHitResult Hit;
        const bool bHit = World->LineTraceSingleByChannel(Hit, UpperPoint(X, 230, 30), UpperPoint(X, 230, -30), ECC_Visibility);
        if (!bHit || std::fabs(Hit.ImpactPoint.Z - UpperPoint(X, 230, 0).Z) > 0.5) ++Misses;
    }
    EXPECT_EQ(Misses, 0);

    FHitResult Block;
    const FCollisionShape Capsule = FCollisionShape::MakeCapsule(18, 90);
    EXPECT_FALSE(World->SweepSingleByChannel(Block, UpperPoint(150, 200, 92), UpperPoint(-6850, 200, 92), FQuat::Identity, ECC_Pawn, Capsule))
        << "the walking line is blocked by " << (Block.GetActor() ? *Block.GetActor()->GetName() : "?");
    EXPECT_TRUE(Lift->IsOnSupportedFloor(UpperPoint(-3000, 230, 2)));
}

TEST_F(CraneSiteTest, AStandingPlayerWalksFromTheCabDoorPastTheSeatToTheConsole)
{
    // Crane-local points: the cab's start, beside the seat, in front of the console.
    const FVector Path[] = {{300, -5705, 3209.5}, {220, -5705, 3209.5}, {220, -5915, 3209.5}, {300, -5915, 3209.5}};
    const FCollisionShape Capsule = FCollisionShape::MakeCapsule(18, 89);
    for (int32 i = 0; i + 1 < int32(std::size(Path)); ++i)
    {
        FHitResult Hit;
        const FVector From = Crane->GetActorTransform().TransformPosition(Path[i]);
        const FVector To = Crane->GetActorTransform().TransformPosition(Path[i + 1]);
        EXPECT_FALSE(World->SweepSingleByChannel(Hit, From, To, FQuat::Identity, ECC_Pawn, Capsule))
            << "leg " << i << " blocked by " << (Hit.GetComponent() ? *Hit.GetComponent()->GetName() : "?");
    }
}

TEST_F(CraneSiteTest, GantryTravelTakesTheElevatorAndWalkwayAlong)
{
    const FVector Home = Crane->GetActorLocation();
    const FVector LiftHome = Lift->GetActorLocation();
    Crane->SetActorLocation(Home + FVector(-900, 0, 0));
    EXPECT_LT(FVector::Dist(Lift->GetActorLocation(), LiftHome + FVector(-900, 0, 0)), 0.01);
    FHitResult Hit;
    EXPECT_TRUE(World->LineTraceSingleByChannel(Hit, UpperPoint(-3000, 230, 30), UpperPoint(-3000, 230, -30), ECC_Visibility));
    Crane->SetActorLocation(Home);
}

TEST_F(CraneSiteTest, DemoContainerLocksOnTheShipAndRidesTheFlatbedItIsSetOn)
{
    ATalmoPlayer* Operator = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(-2700, -13705, 3209.5)));
    ASSERT_TRUE(Crane->TryEnter(Operator));
    Crane->ToggleIgnition();
    ATalmoContainer* Box = Crane->DemoContainer;
    ASSERT_NE(Box, nullptr);

    ASSERT_TRUE(Crane->ExecuteCraneCommand(int32(ETalmoCraneCommand::GoToShip)));
    ASSERT_TRUE(RunAssisted());
    float Offset = -1;
    EXPECT_TRUE(Crane->MeasureCornerAlignment(Box, &Offset)) << "pins off the corners by " << Offset << " cm";
    ASSERT_TRUE(Crane->LockTwistlocks());

    Crane->SelectedTruck = 0;
    ASSERT_TRUE(Crane->ExecuteCraneCommand(int32(ETalmoCraneCommand::GoToTruck)));
    ASSERT_TRUE(RunAssisted());
    ATalmoTruck* Truck = Crane->Flatbeds[0];
    ASSERT_TRUE(Crane->UnlockTwistlocks());
    EXPECT_EQ(Box->GetAttachParentActor(), Truck);
    const FVector Before = Box->GetActorLocation();
    Truck->SetActorLocation(Truck->GetActorLocation() + FVector(30, 0, 0));
    EXPECT_LT(FVector::Dist(Box->GetActorLocation(), Before + FVector(30, 0, 0)), 0.01);
    Truck->SetActorLocation(Truck->GetActorLocation() - FVector(30, 0, 0));
    // The bed stands where the truck position sets the container down, so the spreader still holds its corners.
    EXPECT_TRUE(Crane->LockTwistlocks());
    ASSERT_TRUE(Crane->UnlockTwistlocks());
    Crane->TryExit();

    // The flatbed is one of the site's road trucks: driven away, it takes the container along, and its own load
    // does not block its move.
    ASSERT_EQ(Truck->GetClass(), ATalmoTruck::StaticClass());
    ASSERT_EQ(Truck->Doors.Num(), 2);
    const FVector Exit = Truck->Doors[0]->ExitLocation;
    Operator->SetActorLocation(Exit + FVector(0, 0, 92));
    ASSERT_TRUE(Truck->TryEnter(Operator));
    Truck->ToggleIgnition();
    for (int32 i = 0; i < 60; ++i) World->Tick(1.f / 60.f);
    ASSERT_EQ(Truck->Ignition, ETalmoIgnition::Running);
    Operator->HandsOnWheel = true;
    const FVector Start = Truck->GetActorLocation();
    const FVector OnBed = Truck->GetActorTransform().InverseTransformPosition(Box->GetActorLocation());
    Truck->ThrottleInput = 1.f;
    for (int32 i = 0; i < 120; ++i) World->Tick(1.f / 60.f);
    EXPECT_GT(Truck->GetActorLocation().X - Start.X, 150.0) << "speed " << Truck->Speed;
    // Attached, the container keeps its place on the bed to the hundredth of a centimetre.
    EXPECT_LT(FVector::Dist(Truck->GetActorTransform().InverseTransformPosition(Box->GetActorLocation()), OnBed), 0.01);
}
