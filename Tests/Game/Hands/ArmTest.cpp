// The arm chain and the hands-and-arms update: shoulder advance and reach, the elbow's two-bone solution,
// the wrist bend limit, easing, the three-bone arm posing, the hand targets and the pickup take-over.
#include "Engine/Content/Asset.h"
#include "Engine/Input/XR.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double Deg = 180.0 / UE_PI;

class ArmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        World->BeginPlay();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    struct FChain
    {
        FVector Shoulder, Elbow, Wrist, Eased;
        FQuat Rotation;
    };
    FChain Solve(int32 Hand, const FVector& S, const FVector& T, const FQuat& R, bool bController, float Dt = 1.f)
    {
        FChain C;
        Player->SolveArmChain(Hand, S, T, R, 0.0, bController, Dt, C.Shoulder, C.Elbow, C.Wrist, C.Eased, C.Rotation);
        return C;
    }
    // Elbow distance along and off the shoulder-wrist line.
    static void ElbowFoot(const FChain& C, double& Along, double& Off)
    {
        const FVector U = (C.Wrist - C.Shoulder).GetSafeNormal();
        Along = (C.Elbow - C.Shoulder) | U;
        Off = ((C.Elbow - C.Shoulder) - U * Along).Size();
    }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
};
}  // namespace

TEST_F(ArmTest, FarTargetAdvancesTheShoulderAndKeepsTheArmBent)
{
    // A tracked controller on foot: no easing, the wide 70 degree wrist limit, the 16 cm first advance.
    Player->VRMode = true;
    Player->HandsPlaced = false;
    const FChain C = Solve(1, FVector(0, 0, 0), FVector(97, 0, 0), FQuat::Identity, true);
    // 16 cm first, then the wrist is placed 60 cm out and the first pass follows 1 cm more, to 59 cm.
    EXPECT_NEAR(C.Shoulder.X, 17.0, 1e-6);
    EXPECT_NEAR((C.Wrist - C.Shoulder).Size(), 59.0, 1e-6);
    double Along, Off;
    ElbowFoot(C, Along, Off);
    EXPECT_NEAR(Along, 35.84, 0.01);
    EXPECT_NEAR(Off, 14.99, 0.01);
    EXPECT_NEAR((C.Elbow - C.Shoulder).Size(), 38.8528, 1e-3);
    EXPECT_NEAR((C.Wrist - C.Elbow).Size(), 27.5856, 1e-3);
    // The elbow bends out to the hand's side and down.
    EXPECT_GT(C.Elbow.Y, 0.0);
    EXPECT_LT(C.Elbow.Z, 0.0);
}

TEST_F(ArmTest, CloseTargetIsPushedOutToTheShortestReach)
{
    Player->VRMode = true;
    Player->HandsPlaced = false;
    // The wrist 8 cm from the shoulder goes out to 11.4 cm along the same line, and the glove moves with it.
    Solve(0, FVector(0, 0, 0), FVector(15, 0, 0), FQuat::Identity, true);
    EXPECT_TRUE(Player->LeftHand->GetComponentLocation().Equals(FVector(18.4, 0, 0), 1e-5));
}

TEST_F(ArmTest, WristBendLimitTurnsTheHandTowardTheForearm)
{
    Player->HandsPlaced = false;
    const FQuat Bent = FRotator(-60, 0, 0).Quaternion();
    struct FCase
    {
        bool bVR;
        double MaxDegrees;
    };
    for (const FCase Case : {FCase{false, 25.0}, FCase{true, 70.0}})
    {
        Player->VRMode = Case.bVR;
        const FChain C = Solve(1, FVector(0, 0, 0), FVector(45, 10, -20), Bent, Case.bVR);
        const double Bend = std::acos(FMath::Clamp((C.Wrist - C.Elbow).GetSafeNormal() | C.Rotation.GetForwardVector(), -1.0, 1.0)) * Deg;
        EXPECT_LE(Bend, Case.MaxDegrees + 0.5) << Case.bVR;
        if (!Case.bVR) { EXPECT_FALSE(C.Rotation.Equals(Bent, 1e-3)) << "the desktop hand was turned"; }
    }
}

TEST_F(ArmTest, PlacedHandsEaseATenthOfTheWayPerFrame)
{
    Player->HandsPlaced = true;
    Player->VRMode = false;
    Player->RightHand->SetWorldLocationAndRotation(FVector(40, 20, -20), FQuat::Identity);
    const FChain C = Solve(1, FVector(0, 0, 0), FVector(50, 20, -20), FQuat::Identity, false, 1.f / 60.f);
    EXPECT_TRUE(C.Eased.Equals(FVector(41, 20, -20), 1e-5));
}

TEST_F(ArmTest, ThreeBoneArmFollowsTheChain)
{
    USkeletalMesh* ArmMesh = LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/V2/Arms/SK_ArmLeft.SK_ArmLeft");
    ASSERT_NE(ArmMesh, nullptr);
    Player->LeftArm->SetSkeletalMesh(ArmMesh, true);
    Player->LeftArmReferencePose = {FTransform::Identity, FTransform::Identity, FTransform::Identity};
    const FVector S(0, 0, 0), E(30, -10, -20), W(50, -5, -10);
    const FQuat Q = FRotator(-20, 10, 5).Quaternion();
    Player->PoseThreeBoneArm(0, S, E, W, Q);
    const auto Bone = [&](const char* Name) { return Player->LeftArm->GetBoneTransformByName(FName(Name), EBoneSpaces::WorldSpace); };
    EXPECT_TRUE(Bone("upper_arm").GetLocation().Equals(S, 1e-6));
    EXPECT_TRUE(Bone("forearm").GetLocation().Equals(E, 1e-6));
    EXPECT_TRUE(Bone("wrist").GetLocation().Equals(W, 1e-6));
    EXPECT_TRUE(Bone("upper_arm").GetRotation().GetForwardVector().Equals((E - S).GetSafeNormal(), 1e-6));
    EXPECT_TRUE(Bone("forearm").GetRotation().GetForwardVector().Equals((W - E).GetSafeNormal(), 1e-6));
    EXPECT_TRUE(Bone("wrist").GetRotation().Equals(Q, 1e-6));
}

TEST_F(ArmTest, DesktopHandTargetsOnFoot)
{
    const FVector V = Player->Camera->GetComponentLocation();
    const double Yaw = Player->Camera->GetComponentRotation().Yaw;
    const FQuat YawQ = FRotator(0, Yaw, 0).Quaternion();
    const auto Update = [&] {
        Player->HandsPlaced = false;
        Player->UpdateHandsAndArms(1.f);
    };

    Update();
    EXPECT_TRUE(Player->LeftHand->GetComponentLocation().Equals(V + YawQ.RotateVector(FVector(5, -24, -68)), 1e-6));
    EXPECT_TRUE(Player->RightHand->GetComponentLocation().Equals(V + YawQ.RotateVector(FVector(5, 24, -68)), 1e-6));

    // A held grab makes the right hand reach forward in the camera's frame; the left stays at rest.
    Player->ReachingRight = true;
    Update();
    EXPECT_TRUE(Player->RightHand->GetComponentLocation().Equals(V + Player->Camera->GetComponentQuat().RotateVector(FVector(60, 18, -12)), 1e-6));
    EXPECT_TRUE(Player->LeftHand->GetComponentLocation().Equals(V + YawQ.RotateVector(FVector(5, -24, -68)), 1e-6));
    Player->ReachingRight = false;

    // A door clicked 100 cm away: the right hand reaches for it, pulled in to 75 cm at the same height; the
    // left hand never raises toward a door.
    ATalmoDoor* Door = World->SpawnActor<ATalmoDoor>(ATalmoDoor::StaticClass(), FTransform(V + YawQ.RotateVector(FVector(100, 0, -30))));
    Player->DoorReachTarget = Door;
    Player->DoorReachPoint = FVector(0, 0, 0);
    Player->ArmRaiseUntil = static_cast<float>(World->GetTimeSeconds()) + 0.65f;
    Update();
    const FVector Right = Player->RightHand->GetComponentLocation();
    EXPECT_NEAR(FVector::Dist2D(Right, V), 75.0, 1e-6);
    EXPECT_NEAR(Right.Z, V.Z - 30.0, 1e-6);
    EXPECT_TRUE(Player->LeftHand->GetComponentLocation().Equals(V + YawQ.RotateVector(FVector(5, -24, -68)), 1e-6));
}

TEST_F(ArmTest, VRArmHidesAfterInactivityWithoutTracking)
{
    Player->VRMode = true;
    Player->LeftController->SetTracked(false);
    Player->LastHandActivity[0] = static_cast<float>(World->GetTimeSeconds()) - 0.5f;
    Player->UpdateHandsAndArms(1.f / 60.f);
    EXPECT_FALSE(Player->LeftArm->IsVisible());
    Player->GripAmountLeft = 0.2f;
    Player->UpdateHandsAndArms(1.f / 60.f);
    EXPECT_TRUE(Player->LeftArm->IsVisible());
    // With the hand-only rig the glove stays hidden.
    EXPECT_FALSE(Player->LeftHand->IsVisible());
}

TEST_F(ArmTest, PendingPickupIsTakenInTheCallThatReachesIt)
{
    ATalmoPickup* Pickup = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(Player->Camera->GetComponentLocation() + FVector(40, 10, -40)));
    Player->PendingRight = Pickup;
    Player->ReachTimeRight = 0.f;
    Player->HandsPlaced = false;
    Player->UpdateHandsAndArms(1.f);
    EXPECT_FLOAT_EQ(Player->ReachTimeRight, 1.f);
    EXPECT_EQ(Player->PendingRight, nullptr);
    EXPECT_EQ(Player->HeldRight, Pickup);
    EXPECT_EQ(Player->TimedMessage, FString("Objeto na mao. Roda do mouse: girar o punho. Solte para largar."));
}
