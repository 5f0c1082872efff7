// The placed fleet: every road truck of both maps stands on the ground at its clearance with room to move,
// its two cab doors lead the F key to it from exit points a player fits on, and the jeep waits by the start.
#include "Engine/Content/MapLoader.h"
#include "Engine/World/GameFramework.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/GrainReceiver.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/Vehicles/Truck.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// The player's capsule and the F key's reach for a vehicle's root (ground plane).
constexpr float PlayerRadius = 18.f;
constexpr float PlayerHalfHeight = 90.f;
constexpr double VehicleReach = 220.0;

std::string Name(const AActor* A) { return A ? *A->GetName() : "nothing"; }

// Static pieces only: ground is what the site laid, never a parked vehicle.
FCollisionQueryParams StaticOnly(UWorld* W)
{
    FCollisionQueryParams P;
    for (TActorIterator<AActor> It(W); It; ++It)
        if (!It->IsA<AStaticMeshActor>()) P.AddIgnoredActor(*It);
    return P;
}

TArray<ATalmoTruck*> RoadTrucks(UWorld* W)
{
    TArray<ATalmoTruck*> Out;
    for (TActorIterator<ATalmoTruck> It(W); It; ++It)
        if (It->GetClass() == ATalmoTruck::StaticClass()) Out.Add(*It);
    return Out;
}

class TruckFleetTest : public ::testing::Test
{
protected:
    static UWorld* Load(const char* MapName)
    {
        UWorld* World = UWorld::CreateWorld();
        FMapLoadResult Result;
        FString Error;
        if (LoadMap(World, MapName, Result, Error)) return World;
        ADD_FAILURE() << MapName << ": " << *Error;
        UWorld::DestroyWorld(World);
        return nullptr;
    }
    static void SetUpTestSuite()
    {
        Maps[0] = Load("Port");
        Maps[1] = Load("Workshop");
    }
    static void TearDownTestSuite()
    {
        for (UWorld*& W : Maps)
        {
            if (W) UWorld::DestroyWorld(W);
            W = nullptr;
        }
    }
    void SetUp() override
    {
        if (!Maps[0] || !Maps[1]) GTEST_SKIP() << "a map did not load";
    }
    static UWorld* Maps[2];
};
UWorld* TruckFleetTest::Maps[2] = {nullptr, nullptr};
const char* const MapNames[2] = {"Port", "Workshop"};

TEST_F(TruckFleetTest, EveryTruckStandsOnTheGroundAtItsClearanceWithRoomToMove)
{
    for (int32 m = 0; m < 2; ++m)
    {
        UWorld* W = Maps[m];
        const FCollisionQueryParams Ground = StaticOnly(W);
        for (ATalmoTruck* T : RoadTrucks(W))
        {
            SCOPED_TRACE(std::string(MapNames[m]) + " " + Name(T));
            const FVector At = T->GetActorLocation();
            FHitResult Hit;
            ASSERT_TRUE(W->LineTraceSingleByChannel(Hit, At, At - FVector(0, 0, 400), ECC_Visibility, Ground));
            // The move step keeps the origin at the clearance above what it stands on: 1 cm for authoring.
            EXPECT_NEAR(At.Z - Hit.ImpactPoint.Z, T->GroundClearance, 1.0) << "on " << Name(Hit.GetActor());
            EXPECT_GT(Hit.ImpactNormal.Z, 0.99);
            FHitResult Block;
            EXPECT_TRUE(T->CheckPose(At, T->GetActorQuat(), &Block)) << "blocked by " << Name(Block.GetActor());
            const FVector Step = T->GetActorForwardVector() * 3.0;
            EXPECT_TRUE(T->CheckPose(At + Step, T->GetActorQuat(), nullptr) || T->CheckPose(At - Step, T->GetActorQuat(), nullptr));
        }
    }
}

TEST_F(TruckFleetTest, DoorsLeadTheEnterKeyToTheirOwnTruckFromFreeExitPoints)
{
    for (int32 m = 0; m < 2; ++m)
    {
        UWorld* W = Maps[m];
        const FCollisionQueryParams Ground = StaticOnly(W);
        TArray<ATalmoDoor*> AllDoors;
        for (TActorIterator<ATalmoDoor> It(W); It; ++It) AllDoors.Add(*It);
        std::set<int32> Ids;
        for (ATalmoTruck* T : RoadTrucks(W))
        {
            SCOPED_TRACE(std::string(MapNames[m]) + " " + Name(T));
            ASSERT_EQ(T->Doors.Num(), 2);
            ASSERT_TRUE(T->Doors[0] && T->Doors[1]);
            // The first door is the driver's; both carry the truck's own number.
            EXPECT_TRUE(T->Doors[0]->DriverSide);
            EXPECT_FALSE(T->Doors[1]->DriverSide);
            EXPECT_EQ(T->Doors[0]->TruckId, T->Doors[1]->TruckId);
            EXPECT_TRUE(Ids.insert(T->Doors[0]->TruckId).second) << "TruckId " << T->Doors[0]->TruckId << " used twice";
            for (ATalmoDoor* Door : T->Doors)
            {
                SCOPED_TRACE(Name(Door));
                EXPECT_EQ(Door->GetAttachParentActor(), T);
                const FVector Exit = Door->ExitLocation;
                FHitResult Hit;
                ASSERT_TRUE(W->LineTraceSingleByChannel(Hit, Exit + FVector(0, 0, 100), Exit - FVector(0, 0, 100), ECC_Visibility, Ground));
                EXPECT_NEAR(Hit.ImpactPoint.Z, Exit.Z, 2.0);
                // A player put there (92 cm up, as the tests do) overlaps nothing, parked vehicles included.
                const FVector Stand(Exit.X, Exit.Y, Hit.ImpactPoint.Z + PlayerHalfHeight + 2.f);
                EXPECT_FALSE(W->OverlapBlockingTestByChannel(Stand, FQuat::Identity, ECC_Pawn,
                                                             FCollisionShape::MakeCapsule(PlayerRadius, PlayerHalfHeight)));
                // F goes to a vehicle whose root is in reach before any door: none may be, and this door is the nearest.
                for (TActorIterator<ATalmoForklift> It(W); It; ++It)
                {
                    EXPECT_GT(FVector::Dist2D(It->GetActorLocation(), Exit), VehicleReach) << Name(*It) << " takes F first";
                }
                for (const ATalmoDoor* Other : AllDoors)
                {
                    if (Other == Door) continue;
                    EXPECT_GT(FVector::Dist2D(Other->ExitLocation, Exit), 1.0) << Name(Other);
                }
                const ATalmoDoor* Nearest = nullptr;
                for (const ATalmoDoor* Other : AllDoors)
                    if (!Nearest || FVector::DistSquared2D(Other->ExitLocation, Exit) < FVector::DistSquared2D(Nearest->ExitLocation, Exit))
                        Nearest = Other;
                EXPECT_EQ(Nearest, Door);
            }
        }
    }
}

TEST_F(TruckFleetTest, PortHoldsTenTrucksTheTrailerTruckAndTheJeepByTheStart)
{
    UWorld* Port = Maps[0];
    const TArray<ATalmoTruck*> Trucks = RoadTrucks(Port);
    EXPECT_EQ(Trucks.Num(), 10);
    int32 TrailerTrucks = 0;
    for (const ATalmoTruck* T : Trucks)
        if (T->Doors.Num() > 0 && T->Doors[0] && T->Doors[0]->TruckId == 5) ++TrailerTrucks;
    EXPECT_EQ(TrailerTrucks, 1);
    // The truck test drives the last truck-family vehicle met (reach stackers and boats aside): it must be a
    // road truck with its two doors, not a machine included after the trucks.
    const ATalmoTruck* Last = nullptr;
    for (TActorIterator<ATalmoTruck> It(Port); It; ++It)
        if (!It->IsA<ATalmoReach>() && !It->IsA<ATalmoBoat>()) Last = *It;
    ASSERT_TRUE(Last);
    EXPECT_EQ(Last->GetClass(), ATalmoTruck::StaticClass()) << Name(Last);
    EXPECT_EQ(Last->Doors.Num(), 2) << Name(Last);
    // The walking test seats the player at the map's first door: a road truck's cab, not a machine's.
    TActorIterator<ATalmoDoor> FirstDoor(Port);
    ASSERT_TRUE(FirstDoor);
    const AActor* Cab = FirstDoor->GetAttachParentActor();
    EXPECT_TRUE(Cab && Cab->GetClass() == ATalmoTruck::StaticClass()) << Name(*FirstDoor) << " on " << Name(Cab);

    // Receivers ride on a truck's bed: attached, on the trailer deck, inside its footprint.
    int32 Receivers = 0;
    for (TActorIterator<ATalmoGrainReceiver> It(Port); It; ++It)
    {
        const ATalmoTruck* T = Cast<ATalmoTruck>(It->GetAttachParentActor());
        if (!T) continue;
        ++Receivers;
        const FVector Local = T->GetActorTransform().InverseTransformPosition(It->GetActorLocation());
        EXPECT_NEAR(Local.Z, T->TrailerCollisionCenter.Z + T->TrailerCollisionExtent.Z, 2.0) << Name(*It);
        EXPECT_LE(FMath::Abs(Local.X - T->TrailerCollisionCenter.X) + It->HalfSize.Y, T->TrailerCollisionExtent.X + 1.0) << Name(*It);
        EXPECT_LE(It->HalfSize.X, T->TrailerCollisionExtent.Y) << Name(*It);
    }
    EXPECT_GT(Receivers, 0);

    const ATalmoJeep* Jeep = nullptr;
    for (TActorIterator<ATalmoJeep> It(Port); It; ++It)
        if (FVector::Dist2D(It->GetActorLocation(), FVector(7300, 24700, 0)) < 1.0) Jeep = *It;
    ASSERT_TRUE(Jeep) << "no jeep at (7300, 24700)";
    const APlayerStart* Start = nullptr;
    for (TActorIterator<APlayerStart> It(Port); It; ++It) Start = *It;
    ASSERT_TRUE(Start);
    // The player starts within the F reach of the jeep.
    const FVector ToJeep = Jeep->GetActorLocation() - Start->GetActorLocation();
    EXPECT_LT(ToJeep.Size2D(), VehicleReach);
    FHitResult Block;
    EXPECT_TRUE(Jeep->CheckPose(Jeep->GetActorLocation(), Jeep->GetActorQuat(), &Block)) << "blocked by " << Name(Block.GetActor());
}
}  // namespace
