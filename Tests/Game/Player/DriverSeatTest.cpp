// The driver's seat that every vehicle and machine shares: a driver seated through a vehicle's entry stays
// at the driver's view, held, and leaves it on foot with the driver's state cleared.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/Vehicles/Jeep.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct FVehicleCase
{
    const char* Name;
    UClass* (*Class)();
    double Z;   // root height standing on the floor
};

void PrintTo(const FVehicleCase& Case, std::ostream* Out) { *Out << Case.Name; }

const FVehicleCase VehicleCases[] = {
    {"forklift", &ATalmoForklift::StaticClass, 91.0},
    {"jeep", &ATalmoJeep::StaticClass, 90.0},
};

// A floor at z 0 and the vehicle, placed before the player as a level places them (so the vehicle ticks
// first), the player standing 150 cm beside it.
class DriverSeatTest : public ::testing::TestWithParam<FVehicleCase>, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        CreateWorld(20000);
        Vehicle = World->SpawnActor<ATalmoForklift>(GetParam().Class(), FTransform(FVector(0, 0, GetParam().Z)));
        AddPlayer(FTransform(FVector(0, 150, 92)));
        World->BeginPlay();
        Frames(2);
    }
    void TearDown() override { Destroy(); }

    ATalmoForklift* Vehicle = nullptr;
};
}  // namespace

// A seated body with its movement left on falls every frame and is put back by the vehicle's tick, so the
// view sinks below the driver's eye. Held, the camera stays on it to rounding, frame after frame.
TEST_P(DriverSeatTest, SeatedDriverStaysAtTheDriversViewFor4Seconds)
{
    ASSERT_TRUE(Vehicle->TryEnter(Player));
    EXPECT_EQ(Player->GetCharacterMovement()->MovementMode, MOVE_None);
    double Worst = 0.0;
    for (int32 i = 0; i < 240; ++i)
    {
        World->Tick(Step);
        Worst = FMath::Max(Worst, FVector::Dist(Player->Camera->GetComponentLocation(), Vehicle->GetDriverViewLocation()));
    }
    EXPECT_LT(Worst, 0.01) << "cm between the camera and the driver's eye, worst frame";
    EXPECT_EQ(Player->GetCharacterMovement()->Velocity, FVector::ZeroVector);
}

TEST_P(DriverSeatTest, TakingTheSeatStartsAFreshDriverAndLeavingEndsIt)
{
    Player->HandsOnWheel = Player->HandsShown = true;
    Player->KeyReachTime = 0.5f;
    Player->SelectedLever = 2;
    Player->Crouch();
    Frames(3);
    ASSERT_TRUE(Player->bIsCrouched);

    ASSERT_TRUE(Vehicle->TryEnter(Player));
    EXPECT_EQ(Player->Driving, Vehicle);
    EXPECT_FALSE(Player->bIsCrouched) << "seated standing, so the eye height is the standing one";
    EXPECT_FALSE(Player->HandsOnWheel);
    EXPECT_FALSE(Player->HandsShown);
    EXPECT_EQ(Player->KeyReachTime, -1.f);
    EXPECT_EQ(Player->SelectedLever, 0);
    EXPECT_FALSE(Player->bUseControllerRotationYaw);
    EXPECT_FALSE(Player->GetCapsuleComponent()->IsCollisionEnabled());

    Player->PutHandsOnWheel();
    Player->SelectedLever = 1;
    ASSERT_TRUE(Vehicle->TryExit());
    EXPECT_EQ(Player->Driving, nullptr);
    EXPECT_EQ(Vehicle->Driver, nullptr);
    EXPECT_FALSE(Player->HandsOnWheel);
    EXPECT_EQ(Player->SelectedLever, 0);
    EXPECT_TRUE(Player->bUseControllerRotationYaw);
    EXPECT_EQ(Player->GetCapsuleComponent()->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
    EXPECT_EQ(Player->GetCharacterMovement()->MovementMode, MOVE_Walking);
    Frames(30);
    EXPECT_NEAR(Player->GetActorLocation().Z, 92.0, 3.0) << "stands on the floor beside the vehicle";
}

INSTANTIATE_TEST_SUITE_P(Vehicles, DriverSeatTest, ::testing::ValuesIn(VehicleCases),
                         [](const ::testing::TestParamInfo<FVehicleCase>& Info) { return std::string(Info.param.Name); });

// The crane's cab takes the same seat: its tick puts the operator's eye at the cab view before the player ticks,
// and a body left to fall would sink below it again within the frame.
TEST(DriverSeat, CraneOperatorStaysAtTheCabViewFor4Seconds)
{
    FGameTestWorld W;
    W.CreateWorld();
    W.Box(FVector(-3000, -8000, -10), FVector(20000, 9000, 10));
    W.AddPlayer(FTransform(FVector(-3000, -3000, 92)), false);
    ATalmoSTS73* Crane = W.World->SpawnActor<ATalmoSTS73>(ATalmoSTS73::StaticClass(), FTransform(FVector(-3000, -8000, 0)));
    W.World->BeginPlay();
    W.Player->SetActorLocation(FVector(-2700, -13810, 3209.5));   // inside the cab box
    ASSERT_TRUE(Crane->TryEnter(W.Player));
    double Worst = 0.0;
    for (int32 i = 0; i < 240; ++i)
    {
        W.World->Tick(FGameTestWorld::Step);
        Worst = FMath::Max(Worst, FVector::Dist(W.Player->Camera->GetComponentLocation(), Crane->GetDriverViewLocation()));
    }
    EXPECT_LT(Worst, 0.01) << "cm between the camera and the cab view, worst frame";
    W.Destroy();
}
