// The hand pose solver on the shipped hand-only rig: where the arm, twist, wrist and hand bones go, the
// forearm twist and its unwrap, and the finger rule (closure by joint, overrides, VR index, held pickups).
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double Rad = UE_PI / 180.0;

double AngleBetween(const FQuat& A, const FQuat& B)
{
    return 2.0 * std::acos(FMath::Min(1.0, std::abs(FQuat::Dot(A.GetNormalized(), B.GetNormalized()))));
}

// The right arm straight along +X from the elbow, the upper arm coming down to it from behind and above.
class PoseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        World->BeginPlay();
        ASSERT_TRUE(Player->HandOnlyRig);
        Skeleton = &Player->RightArm->GetSkeletalMeshAsset()->GetRefSkeleton();
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    void Solve(const FQuat& WristRotation, float Closure)
    {
        Player->SolveHandPose(1, Shoulder, Elbow, Wrist, WristRotation, Closure);
    }
    const FTransform& Bone(const char* Name) const { return Player->HandWorkPose[1][Skeleton->FindBoneIndex(FName(Name))]; }
    FQuat Local(const char* Name) const
    {
        const int32 b = Skeleton->FindBoneIndex(FName(Name));
        return Player->HandWorkPose[1][Skeleton->GetParentIndex(b)].GetRotation().Inverse() * Player->HandWorkPose[1][b].GetRotation();
    }
    FQuat RefLocal(const char* Name) const { return Player->HandRefLocalPose[1][Skeleton->FindBoneIndex(FName(Name))].GetRotation(); }
    FQuat Closed(const char* Name) const { return Player->HandClosedRotations[1][Skeleton->FindBoneIndex(FName(Name))]; }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    const FReferenceSkeleton* Skeleton = nullptr;
    FVector Shoulder{-20, 0, 30}, Elbow{0, 0, 0}, Wrist{27.5856, 0, 0};
};
}  // namespace

TEST_F(PoseTest, ArmTwistWristAndHandBonesSitOnTheChain)
{
    Solve(FQuat::Identity, 0.f);
    EXPECT_TRUE(Bone("Arm_1").GetLocation().Equals(Shoulder, 1e-9));
    EXPECT_TRUE(Bone("Arm_2").GetLocation().Equals(Elbow, 1e-9));
    EXPECT_TRUE(Bone("Hand_1").GetLocation().Equals(Wrist, 1e-9));
    EXPECT_TRUE(Bone("Wrist").GetLocation().Equals(Wrist - FVector(1.7024, 0, 0), 1e-9));
    const char* Twists[3] = {"ForearmTwist0", "ForearmTwist1", "ForearmTwist2"};
    const double Shares[3] = {0.2, 0.5, 0.8};
    for (int32 i = 0; i < 3; ++i) EXPECT_TRUE(Bone(Twists[i]).GetLocation().Equals(Elbow + (Wrist - Elbow) * Shares[i], 1e-9)) << Twists[i];
    for (const char* Name : {"Arm_1", "Arm_2", "Wrist", "Hand_1", "ForearmTwist1"})
    {
        const FVector Ref = Player->HandRefComponentPose[1][Skeleton->FindBoneIndex(FName(Name))].GetScale3D();
        EXPECT_TRUE(Bone(Name).GetScale3D().Equals(Ref * 1.12, 1e-12)) << Name;
    }
    // The mesh carries the solved pose.
    EXPECT_TRUE(Player->RightArm->GetBoneTransformByName(FName("Hand_1"), EBoneSpaces::WorldSpace).GetLocation().Equals(Wrist, 1e-6));
}

TEST_F(PoseTest, TwistBeyondEightyDegreesTurnsTheForearmAndUnwraps)
{
    Solve(FQuat::Identity, 0.f);
    const FQuat ForearmStraight = Bone("Arm_2").GetRotation();
    Solve(FQuat(FVector(1, 0, 0), 100 * Rad), 0.f);
    EXPECT_NEAR(Player->TwistAngle[1], 100 * Rad, 1e-5);
    EXPECT_NEAR(AngleBetween(Bone("Arm_2").GetRotation(), ForearmStraight), 20 * Rad, 1e-5);
    // Turning on past half a revolution keeps counting instead of jumping back.
    for (const double Degrees : {170.0, 240.0, 300.0})
    {
        Solve(FQuat(FVector(1, 0, 0), Degrees * Rad), 0.f);
        EXPECT_NEAR(Player->TwistAngle[1], Degrees * Rad, 1e-4) << Degrees;
    }
}

TEST_F(PoseTest, LostTwistStartsAfreshInsteadOfStickingOrHanging)
{
    // An angle that went non-finite is not unwrapped against: the next frame counts from this frame's own twist
    // (an infinite angle would otherwise keep the unwrap loop turning for ever).
    Solve(FQuat(FVector(1, 0, 0), 30 * Rad), 0.f);
    const FQuat Forearm = Bone("Arm_2").GetRotation();
    for (const float Lost : {NAN, INFINITY, -INFINITY})
    {
        Player->TwistAngle[1] = Lost;
        Player->TwistAngleValid[1] = true;
        Solve(FQuat(FVector(1, 0, 0), 30 * Rad), 0.f);
        EXPECT_NEAR(Player->TwistAngle[1], 30 * Rad, 1e-5) << Lost;
        EXPECT_LT(AngleBetween(Bone("Arm_2").GetRotation(), Forearm), 1e-6) << Lost;
    }
}

TEST_F(PoseTest, FingersCloseByJointWithOverridesAndVRIndex)
{
    const auto Smooth = [](double Y, double T) {
        const double C = FMath::Clamp((Y - T) / (1 - T), 0.0, 1.0);
        return C * C * (3 - 2 * C);
    };
    // Closure 0.5 without a pose: base, middle and tip joints close by smoothstep of their delayed closure.
    Solve(FQuat::Identity, 0.5f);
    const char* Index[3] = {"Finger_2_1", "Finger_2_2", "Finger_2_3"};
    const double Delay[3] = {0.0, 0.1, 0.23};
    for (int32 j = 0; j < 3; ++j)
        EXPECT_LT(AngleBetween(Local(Index[j]), FQuat::Slerp(RefLocal(Index[j]), Closed(Index[j]), Smooth(0.5, Delay[j]))), 1e-6) << Index[j];

    struct FCase
    {
        float Override;
        float Closure;
        bool bVR;
        float IndexCurl;
        double IndexShare;   // of the way to the fist, base joint
        double MiddleShare;
    };
    const FCase Cases[] = {
        {-1.f, 1.f, false, 0.f, 1.0, 1.0},  // no override: the closure
        {0.f, 1.f, false, 0.f, 0.0, 1.0},   // 0 opens the index whatever the closure
        {2.f, 0.f, false, 0.f, 1.0, 0.0},   // 2 closes it fully
        {-1.f, 0.f, true, 1.f, 1.0, 0.0},   // in VR the index follows its own curl
    };
    for (const FCase& Case : Cases)
    {
        Player->RightFingerOverrides[1] = Case.Override;
        Player->VRMode = Case.bVR;
        Player->IndexCurlRight = Case.IndexCurl;
        Solve(FQuat::Identity, Case.Closure);
        EXPECT_LT(AngleBetween(Local("Finger_2_1"), FQuat::Slerp(RefLocal("Finger_2_1"), Closed("Finger_2_1"), Case.IndexShare)), 1e-6)
            << Case.Override << " " << Case.bVR;
        EXPECT_LT(AngleBetween(Local("Finger_3_1"), FQuat::Slerp(RefLocal("Finger_3_1"), Closed("Finger_3_1"), Case.MiddleShare)), 1e-6);
    }
    // An override array shorter than the digit number leaves that digit to the closure.
    Player->VRMode = false;
    Player->RightFingerOverrides = {-1.f, -1.f};
    Player->RightFingerOverrides.SetNum(2);
    Solve(FQuat::Identity, 1.f);
    EXPECT_LT(AngleBetween(Local("Finger_5_1"), Closed("Finger_5_1")), 1e-6);
}

TEST_F(PoseTest, HeldPickupTakesBoxOrPowerGripByItsCurl)
{
    ATalmoPickup* Pickup = World->SpawnActor<ATalmoPickup>(ATalmoPickup::StaticClass(), FTransform(FVector(30, 0, 0)));
    Player->HeldRight = Pickup;
    struct FCase
    {
        float Curl, Closure;
        const char* Pose;
        double Share;
    };
    const FCase Cases[] = {{0.4f, 0.4f, "BOX", 1.0}, {0.05f, 0.05f, "BOX", 0.5}, {0.8f, 0.4f, "POWER_GRIP", 0.5}};
    for (const FCase& Case : Cases)
    {
        Pickup->GripCurl = Case.Curl;
        Solve(FQuat::Identity, Case.Closure);
        const TArray<FQuat>& Pose = Player->HandPoseRotations[1][FName(Case.Pose)];
        for (const char* Name : {"Finger_1_2", "Finger_3_1", "Finger_4_3"})
        {
            const FQuat Expected = FQuat::Slerp(RefLocal(Name), Pose[Skeleton->FindBoneIndex(FName(Name))], Case.Share);
            EXPECT_LT(AngleBetween(Local(Name), Expected), 1e-6) << Case.Pose << " " << Case.Curl << " " << Name;
        }
    }
}
