// One hand's grip target: pickups first, then the driven vehicle's lever, key and wheel, and the VR distance check.
#include "Engine/Input/XR.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

#include <gtest/gtest.h>

namespace
{
// A player driving a forklift, and two pickups within reach; nothing ticks.
class GripTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass());
        Forklift = World->SpawnActor<ATalmoForklift>(ATalmoForklift::StaticClass(), FTransform(FVector(300, 0, 91)));
        A = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(FVector(50, 0, 100)));
        B = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(FVector(60, 0, 100)));
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    void Drive()
    {
        Player->Driving = Forklift;
        Forklift->Driver = Player;
    }
    UObject* Part(const char* Name) const { return Forklift->FindPart(FName(Name)); }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    ATalmoForklift* Forklift = nullptr;
    ATalmoPickup* A = nullptr;
    ATalmoPickup* B = nullptr;
};
}  // namespace

TEST_F(GripTargetTest, PickupsComeFirstHeldBeforePending)
{
    EXPECT_FALSE(Player->GetGripTarget(0).Valid);
    EXPECT_FALSE(Player->GetGripTarget(1).Valid);

    A->GripProfile.Radius = 2.2f;
    Player->HeldLeft = A;
    Player->PendingLeft = B;
    Player->PendingRight = B;
    Drive();
    Player->HandsOnWheel = true;
    Player->SelectedLever = 1;

    const FTalmoGripTarget Left = Player->GetGripTarget(0);
    ASSERT_TRUE(Left.Valid);
    EXPECT_EQ(Left.Object.Get(), A);
    EXPECT_EQ(Left.Profile.Radius, 2.2f);
    EXPECT_TRUE(Left.Transform.Equals(A->ItemMesh->GetComponentTransform(), 0));
    EXPECT_EQ(Player->GetGripTarget(1).Object.Get(), B);
    EXPECT_EQ(Player->GetGripTarget(7).Object.Get(), B) << "any hand but 0 is the right hand";
}

TEST_F(GripTargetTest, LeftHandTakesTheLeverTheInputsName)
{
    Drive();
    struct FCase
    {
        int32 Selected;
        float Lift, Tilt;
        const char* Expected;   // null: the lever case does not apply and the wheel is not held
    };
    // A moving lever wins over the selection and the lift lever over the tilt lever, as for the wrist's target.
    const FCase Cases[] = {
        {1, 0.f, 0.5f, "ControlLever_Lift"},
        {1, 0.f, 0.f, "ControlLever_Lift"},
        {2, 0.5f, 0.f, "ControlLever_Lift"},
        {2, 0.f, 0.5f, "ControlLever_Tilt"},
        {0, 0.f, -0.5f, "ControlLever_Tilt"},
        {0, -0.5f, 0.f, "ControlLever_Lift"},
        {0, 0.011f, 0.f, "ControlLever_Lift"},
        {0, 0.01f, 0.f, nullptr},   // the threshold is strict
        {0, 0.f, 0.f, nullptr},
    };
    for (const FCase& C : Cases)
    {
        Player->SelectedLever = C.Selected;
        Forklift->LiftLeverInput = C.Lift;
        Forklift->TiltLeverInput = C.Tilt;
        const FTalmoGripTarget T = Player->GetGripTarget(0);
        if (!C.Expected)
        {
            EXPECT_FALSE(T.Valid) << C.Selected << " " << C.Lift << " " << C.Tilt;
            continue;
        }
        ASSERT_NE(Part(C.Expected), nullptr) << C.Expected;
        EXPECT_TRUE(T.Valid);
        EXPECT_EQ(T.Object.Get(), Part(C.Expected)) << C.Selected << " " << C.Lift << " " << C.Tilt;
        EXPECT_EQ(T.Profile.Type, ETalmoGripType::Lever);
        EXPECT_EQ(T.Profile.Center, FVector(0, 0, 18));
        EXPECT_EQ(T.Profile.HalfLength, 3.f);
        // The wrist goes to the lever the fingers close on: nearer to it than to the other lever.
        const char* Other = FName(C.Expected) == FName("ControlLever_Lift") ? "ControlLever_Tilt" : "ControlLever_Lift";
        const FVector Wrist = Player->GetCabHandTransform(true).GetLocation();
        EXPECT_LT(FVector::Dist(Wrist, T.Transform.GetLocation()), FVector::Dist(Wrist, Forklift->FindPart(FName(Other))->GetComponentLocation()))
            << C.Selected << " " << C.Lift << " " << C.Tilt;
        EXPECT_EQ(T.Profile.Radius, 1.6f);
    }
}

TEST_F(GripTargetTest, RightHandTakesTheKeyDuringTheReachElseTheWheel)
{
    Drive();
    Player->KeyReachTime = 0.f;
    const FTalmoGripTarget Key = Player->GetGripTarget(1);
    ASSERT_TRUE(Key.Valid);
    EXPECT_EQ(Key.Object.Get(), Part("IgnitionKey"));
    EXPECT_EQ(Key.Profile.Type, ETalmoGripType::Precision);
    EXPECT_EQ(Key.Profile.Radius, 0.7f);
    EXPECT_EQ(Key.Profile.HalfLength, 1.f);

    Player->KeyReachTime = -1.f;
    EXPECT_FALSE(Player->GetGripTarget(1).Valid) << "hands off the wheel";
    Player->HandsOnWheel = true;
    const FTalmoGripTarget Wheel = Player->GetGripTarget(1);
    ASSERT_TRUE(Wheel.Valid);
    const FTalmoSteeringWheelParams P = GetSteeringWheelParams(Forklift);
    EXPECT_EQ(Wheel.Object.Get(), Part("SteeringWheel"));
    EXPECT_EQ(Wheel.Profile.Surface, ETalmoGripSurface::Torus);
    EXPECT_EQ(Wheel.Profile.RingRadius, P.RingRadius);
    EXPECT_EQ(Wheel.Profile.Radius, P.Radius);
    EXPECT_EQ(Wheel.Profile.Axis, P.Axis);
    EXPECT_EQ(Wheel.Profile.HalfLength, 6.f);
}

TEST_F(GripTargetTest, VrWheelTargetNeedsTheControllerAtTheRim)
{
    Drive();
    Player->HandsOnWheel = true;
    Player->VRMode = true;
    const FVector Rim = Forklift->GetSteeringGripTransform(true).GetLocation();
    UMotionControllerComponent* Controller = Player->LeftController;

    EXPECT_TRUE(Player->GetGripTarget(0).Valid) << "an untracked controller skips the check";
    Controller->SetTracked(true);
    // At the limit, a hair inside it: the controller's place goes through its attachment and back.
    Controller->SetWorldLocation(Rim + FVector(0, 0, 3.5 - 1e-6));
    EXPECT_TRUE(Player->GetGripTarget(0).Valid);
    Controller->SetWorldLocation(Rim + FVector(0, 0, 3.51));
    const FTalmoGripTarget Far = Player->GetGripTarget(0);
    EXPECT_FALSE(Far.Valid);
    EXPECT_EQ(Far.Profile.Type, ETalmoGripType::SteeringWheel);
    EXPECT_EQ(Far.Object.Get(), Part("SteeringWheel"));

    // A lever is never withdrawn by distance, and outside VR distance plays no part.
    Player->SelectedLever = 1;
    EXPECT_TRUE(Player->GetGripTarget(0).Valid);
    Player->SelectedLever = 0;
    Player->VRMode = false;
    EXPECT_TRUE(Player->GetGripTarget(0).Valid);
}
