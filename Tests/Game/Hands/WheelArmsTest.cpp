// The driver's arms on the wheel of every wheeled family on the port: boarded, the wheel clicked and the
// grip locked, each glove holds the rim's upper half and each elbow hangs below its wrist and behind the
// wheel's centre, so the sleeves never rise over the wheel and hide it; and neither sleeve passes through the
// rim, with the wheel straight or turned to either lock.
#include "Engine/Content/MapLoader.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/SelfTests/GripMeasure.h"
#include "Talmorune/Vehicles/PassengerCar.h"

#include "Tests/Game/GameTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
std::string KindOf(const ATalmoForklift& V)
{
    if (const ATalmoPassengerCar* Car = Cast<ATalmoPassengerCar>(&V)) return Car->Kind.c_str();
    return *V.GetClass()->GetName();
}

class WheelArmsTest : public ::testing::Test, protected FGameTestWorld
{
protected:
    void SetUp() override
    {
        CreateWorld();
        FMapLoadResult Result;
        FString Error;
        ASSERT_TRUE(LoadMap(World, "Port", Result, Error)) << *Error;
        AddPlayer(FTransform(FVector(0, 0, 5000)));
        World->BeginPlay();
    }
    void TearDown() override { Destroy(); }
};
}  // namespace

TEST_F(WheelArmsTest, GlovesHoldTheUpperRimAndElbowsHangBelowItWhileTheSleevesClearIt)
{
    std::map<std::string, ATalmoForklift*> Families;
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
        if (!It->IsA<ATalmoSTS73>() && It->FindPart(FName("SteeringWheel"))) Families.emplace(KindOf(**It), *It);
    ASSERT_GE(Families.size(), 8u);
    for (const auto& [Kind, V] : Families)
    {
        Player->SetActorLocation(GripMeasure::DriverEntryPoint(*V), false, nullptr, ETeleportType::TeleportPhysics);
        ASSERT_TRUE(V->TryEnter(Player)) << Kind;
        const UStaticMeshComponent* Wheel = V->FindPart(FName("SteeringWheel"));
        const FVector Eye = V->GetDriverViewLocation();
        const FRotator Aim = (Wheel->GetComponentLocation() - Eye).Rotation();
        Controller->SetControlRotation(Aim);
        Player->ResetLookInput();
        Player->Camera->SetWorldLocationAndRotation(Eye, Aim);
        Player->ClickCabControl();
        ASSERT_TRUE(Player->HandsOnWheel) << Kind;
        Frames(120);

        // Seen from the eye in the vehicle's frame: the wheel's centre C, each glove's wrist W and elbow E.
        const FTransform& Frame = V->GetActorTransform();
        const FVector C = Frame.InverseTransformPosition(Wheel->GetComponentLocation());
        const FVector EyeLocal = Frame.InverseTransformPosition(Eye);
        const auto Elevation = [&](const FVector& P) {
            const FVector D = P - EyeLocal;
            return FMath::RadiansToDegrees(std::atan2(D.Z, FVector(D.X, D.Y, 0).Size()));
        };
        for (int32 h = 0; h < 2; ++h)
        {
            const UPoseableMeshComponent* Arm = h == 0 ? Player->LeftArm : Player->RightArm;
            const FVector E = Frame.InverseTransformPosition(Arm->GetBoneLocationByName(FName("Arm_2"), EBoneSpaces::WorldSpace));
            const FVector W = Frame.InverseTransformPosition(Arm->GetBoneLocationByName(FName("Hand_1"), EBoneSpaces::WorldSpace));
            const std::string What = Kind + (h == 0 ? " left" : " right");
            EXPECT_EQ(Player->HandGripStates[h].State, EGripState::GRIP_LOCKED) << What;
            EXPECT_GT(W.Z, C.Z) << What << ": the glove holds the rim's lower half";
            EXPECT_LT(E.X, C.X) << What << ": the elbow lies ahead of the wheel's centre";
            EXPECT_LT(E.Z, W.Z) << What << ": the forearm rises from the glove";
            EXPECT_LT(Elevation(E), Elevation(W)) << What << ": the sleeve rises above the glove in the driver's view";
            EXPECT_GT(GripMeasure::MeshGap(*Player, h, 1, Player->GetGripTarget(h)), 0.f) << What << ": the sleeve passes through the rim";
        }
        for (const float Steer : {1.f, -1.f})
        {
            V->SteeringInput = Steer;
            Frames(90);
            for (int32 h = 0; h < 2; ++h)
                EXPECT_GT(GripMeasure::MeshGap(*Player, h, 1, Player->GetGripTarget(h)), 0.f)
                    << Kind << (h == 0 ? " left" : " right") << " at " << V->SteeringAngle << " degrees: the sleeve passes through the rim";
        }
        V->SteeringInput = 0.f;
        Player->LeaveDriverSeat(GripMeasure::DriverEntryPoint(*V));
        V->Driver = nullptr;
    }
}
