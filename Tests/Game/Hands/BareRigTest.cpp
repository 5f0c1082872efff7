// The hand solvers on a rig that no player owns: the shipped right hand-only mesh on a lone poseable component,
// its tables in an FHandRigStore. The same calls on a spawned player must pose the same bones bit for bit, so
// nothing of the pawn leaks into the solvers except through their inputs.
#include "Engine/Content/Asset.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

namespace
{
class BareRigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Mesh = LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/HandsOnly/SK_HandOnlyRight.SK_HandOnlyRight");
        ASSERT_NE(Mesh, nullptr);
        Arm = NewObject<UPoseableMeshComponent>(nullptr, UPoseableMeshComponent::StaticClass(), FName("BareArm"));
        Glove = NewObject<USkeletalMeshComponent>(nullptr, USkeletalMeshComponent::StaticClass(), FName("BareGlove"));
        Arm->SetSkeletalMesh(Mesh, true);
        Rig = Store.View(1, Arm, Glove);
        Hands::BuildHandRig(Rig, Mesh->GetRefSkeleton());
        In.HandOnlyRig = true;

        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        World->BeginPlay();
        ASSERT_TRUE(Player->HandOnlyRig);
        // The player's begin-play posed its hands once; the twist unwraps against that frame.
        Store.TwistAngle = Player->TwistAngle[1];
        Store.TwistAngleValid = Player->TwistAngleValid[1];
    }
    void TearDown() override { UWorld::DestroyWorld(World); }

    int32 Bone(const char* Name) const { return Mesh->GetRefSkeleton().FindBoneIndex(FName(Name)); }
    static void ExpectSamePose(const TArray<FTransform>& A, const TArray<FTransform>& B)
    {
        ASSERT_EQ(A.Num(), B.Num());
        for (int32 b = 0; b < A.Num(); ++b)
        {
            EXPECT_EQ(A[b].GetLocation(), B[b].GetLocation()) << b;
            EXPECT_EQ(A[b].GetRotation(), B[b].GetRotation()) << b;
        }
    }

    USkeletalMesh* Mesh = nullptr;
    UPoseableMeshComponent* Arm = nullptr;
    USkeletalMeshComponent* Glove = nullptr;
    FHandRigStore Store;
    FHandRigView Rig;
    FHandInputs In;
    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
    FVector Shoulder{-20, 0, 30}, Elbow{0, 0, 0}, Wrist{27.5856, 0, 0};
};
}  // namespace

TEST_F(BareRigTest, PoseSolverPosesTheBareRigAsItPosesThePlayers)
{
    // Open, half closed and a fist: the hand bone sits on the wrist point and a full closure is the fist.
    for (const float Closure : {0.f, 0.5f, 1.f})
    {
        Hands::SolveHandPose(Rig, In, Shoulder, Elbow, Wrist, FQuat::Identity, Closure);
        Player->SolveHandPose(1, Shoulder, Elbow, Wrist, FQuat::Identity, Closure);
        ExpectSamePose(Store.WorkPose, Player->HandWorkPose[1]);
    }
    EXPECT_TRUE(Store.WorkPose[Bone("Hand_1")].GetLocation().Equals(Wrist, 1e-9));
    const int32 Tip = Bone("Finger_3_3");
    const FQuat Local = Store.WorkPose[Mesh->GetRefSkeleton().GetParentIndex(Tip)].GetRotation().Inverse() * Store.WorkPose[Tip].GetRotation();
    EXPECT_NEAR(FMath::Abs(FQuat::Dot(Local.GetNormalized(), Store.ClosedRotations[Tip].GetNormalized())), 1.0, 1e-9);
    // The bones reach the component too, not only the work pose.
    EXPECT_TRUE(Arm->GetBoneTransformByName(FName("Finger_3_3"), EBoneSpaces::WorldSpace).Equals(Store.WorkPose[Tip], 1e-6));
}

TEST_F(BareRigTest, ClosureSearchOnTheBareRigMatchesThePlayers)
{
    const FQuat WristRotation = FRotator(10, 20, 5).Quaternion();
    const FVector At(40, 20, 120);
    Hands::SolveHandPose(Rig, In, FVector(0, 20, 140), FVector(20, 30, 120), At, WristRotation, 0.f);
    Player->SolveHandPose(1, FVector(0, 20, 140), FVector(20, 30, 120), At, WristRotation, 0.f);
    FTalmoGripTarget Handle;
    Handle.Valid = true;
    Handle.Profile.Axis = FVector(0, 1, 0);
    Handle.Transform = FTransform(WristRotation, At + WristRotation.RotateVector(FVector(7.8, 0, -3.6)));
    for (const bool bContact : {false, true})
    {
        Store.FitCacheValid = false;
        Player->FitCacheValid[1] = false;
        Store.FingerClearance = Player->FingerClearance[1] = 1000.f;
        Hands::FitFingers(Rig, In, Handle, 0.78f, At, WristRotation, FVector(0, 0, 1), Bone("Hand_1"), bContact, false, false);
        Player->FitFingers(1, Handle, 0.78f, At, WristRotation, FVector(0, 0, 1), Bone("Hand_1"), bContact, false, false);
        EXPECT_EQ(Store.FingerClearance, Player->FingerClearance[1]) << bContact;
        for (int32 d = 0; d < 5; ++d)
            for (int32 j = 0; j < 3; ++j) EXPECT_EQ(Store.FingerAmounts[d][j], Player->FingerAmounts[1][d][j]) << bContact << d << j;
        ExpectSamePose(Store.WorkPose, Player->HandWorkPose[1]);
        EXPECT_GT(Store.FingerAmounts[1][0], 0.f) << "the index closed onto the handle";
    }
}
