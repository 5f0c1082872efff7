// The pose solver's reuse of its last work: a solve skipped, or finger rotations taken from the last solve, must
// leave the rig bit for bit as a full solve would. Two identical worlds run the same steps, one player solving
// with its memos and one without; after every step both rigs must hold the same bits.
#include "Engine/Core/SameBits.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
struct FSide
{
    FSide()
    {
        World = UWorld::CreateWorld();
        Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
        World->BeginPlay();
    }
    ~FSide() { UWorld::DestroyWorld(World); }

    void Solve(bool bRemember, const FVector& Wrist, float Closure)
    {
        FHandRigView Rig = Player->HandRig(1);
        if (!bRemember) Rig.PoseMemo = nullptr, Rig.FingerMemo = nullptr;
        Hands::SolveHandPose(Rig, Player->HandInputs(1), FVector(-20, 0, 30), FVector(0, 0, 0), Wrist, FQuat::Identity, Closure);
    }

    UWorld* World = nullptr;
    ATalmoPlayer* Player = nullptr;
};

// One change between solves, made alike on both sides.
struct FPoseMemoCase
{
    const char* Name;
    std::function<void(ATalmoPlayer&)> Change;
    FVector Wrist{27.5856, 0, 0};
    float Closure = 0.3f;
};
}  // namespace

// Each case: three settled solves, the change, then three more. The remembered side must match the full one
// after every solve, and a settled solve with nothing changed must skip (the pose's revision stays).
TEST(PoseMemo, SkippedAndReusedSolvesLeaveTheRigAsAFullSolve)
{
    const FPoseMemoCase Cases[] = {
        {"nothing", [](ATalmoPlayer&) {}},
        {"wrist moved", [](ATalmoPlayer&) {}, FVector(27.5, 1.0, 0.5)},
        {"closure changed", [](ATalmoPlayer&) {}, FVector(27.5856, 0, 0), 0.7f},
        {"finger override", [](ATalmoPlayer& P) { P.RightFingerOverrides[1] = 0.9f; }},
        {"pose inspected", [](ATalmoPlayer& P) { P.HandsShown = true; P.PoseName = ATalmoPlayer::HandPoseName(2); }},
        {"VR index curl", [](ATalmoPlayer& P) { P.VRMode = true; P.IndexCurlRight = 0.8f; }},
        {"twist written", [](ATalmoPlayer& P) { P.TwistAngle[1] = 2.5f; }},
        {"clearance written", [](ATalmoPlayer& P) { P.FingerClearance[1] = -3.f; }},
        {"work pose written", [](ATalmoPlayer& P) { P.HandWorkPose[1][3].Translation.X += 1.0; }},
        {"bone reset", [](ATalmoPlayer& P) { P.RightArm->ResetBoneTransformByName(FName("Finger_2_1")); }},
        {"player moved", [](ATalmoPlayer& P) { P.SetActorLocation(FVector(3, 4, 100)); }},
        {"arm moved", [](ATalmoPlayer& P) { P.RightArm->SetRelativeLocation(FVector(1, 2, 3)); }},
        {"grip released", [](ATalmoPlayer& P) { P.HandGripStates[1].Release(0.f); }},
    };
    for (const FPoseMemoCase& C : Cases)
    {
        FSide Remembered, Full;
        const auto Expect = [&](int32 Step) {
            ATalmoPlayer& A = *Remembered.Player;
            ATalmoPlayer& B = *Full.Player;
            EXPECT_TRUE(SameBits(A.RightArm->GetBoneSpaceTransforms(), B.RightArm->GetBoneSpaceTransforms())) << C.Name << " step " << Step;
            EXPECT_TRUE(SameBits(A.RightArm->GetComponentSpaceTransforms(), B.RightArm->GetComponentSpaceTransforms())) << C.Name << " step " << Step;
            EXPECT_TRUE(SameBits(A.HandWorkPose[1], B.HandWorkPose[1])) << C.Name << " step " << Step;
            EXPECT_TRUE(SameBits(A.RightArm->GetComponentTransform(), B.RightArm->GetComponentTransform())) << C.Name << " step " << Step;
            EXPECT_TRUE(SameBits(A.RightArm->GetRelativeLocation(), B.RightArm->GetRelativeLocation())) << C.Name << " step " << Step;
            EXPECT_TRUE(SameBits(A.TwistAngle[1], B.TwistAngle[1])) << C.Name << " step " << Step;
            EXPECT_TRUE(SameBits(A.FingerClearance[1], B.FingerClearance[1])) << C.Name << " step " << Step;
            EXPECT_EQ(A.HandGripStates[1].State, B.HandGripStates[1].State) << C.Name << " step " << Step;
        };
        int32 Step = 0;
        for (; Step < 3; ++Step)
        {
            Remembered.Solve(true, FVector(27.5856, 0, 0), 0.3f);
            Full.Solve(false, FVector(27.5856, 0, 0), 0.3f);
            Expect(Step);
        }
        const uint32 Settled = Remembered.Player->RightArm->GetPoseRevision();
        Remembered.Solve(true, FVector(27.5856, 0, 0), 0.3f);
        Full.Solve(false, FVector(27.5856, 0, 0), 0.3f);
        EXPECT_EQ(Remembered.Player->RightArm->GetPoseRevision(), Settled) << C.Name << ": a settled solve runs again";

        C.Change(*Remembered.Player);
        C.Change(*Full.Player);
        for (; Step < 7; ++Step)
        {
            Remembered.Solve(true, C.Wrist, C.Closure);
            Full.Solve(false, C.Wrist, C.Closure);
            Expect(Step);
        }
    }
}

// The finger rotations are reused across solves whose arm moves; the fingers must follow each change of what
// they are worked out from, and a rebuilt rig must not take rotations worked out on the old tables.
TEST(PoseMemo, FingerRotationsFollowTheirInputsWhileTheArmMoves)
{
    FSide Remembered, Full;
    const auto Step = [&](const char* What, const FVector& Wrist, float Closure) {
        Remembered.Solve(true, Wrist, Closure);
        Full.Solve(false, Wrist, Closure);
        EXPECT_TRUE(SameBits(Remembered.Player->HandWorkPose[1], Full.Player->HandWorkPose[1])) << What;
    };
    for (int32 i = 0; i < 3; ++i) Step("closure 0.4, arm moving", FVector(27.0 - i, 0.5 * i, 0), 0.4f);
    Step("closure 0.6", FVector(25, 1, 0), 0.6f);
    Remembered.Player->LeftFingerOverrides[0] = 0.2f;   // the other hand's overrides are not this hand's
    Step("other hand's override", FVector(24, 1, 0), 0.6f);
    Remembered.Player->RightFingerOverrides[4] = 1.f;
    Full.Player->RightFingerOverrides[4] = 1.f;
    Step("little finger override", FVector(23, 1, 0), 0.6f);
    // A rig rebuilt with other tables: the fist of the remembered side's rig is changed and rebuilt alike on both.
    for (FSide* S : {&Remembered, &Full})
    {
        Hands::BuildHandRig(S->Player->HandRig(1), S->Player->RightArm->GetSkeletalMeshAsset()->GetRefSkeleton());
        for (FQuat& Q : S->Player->HandClosedRotations[1]) Q = FQuat(FVector(0, 1, 0), 0.5);
    }
    Step("rebuilt rig", FVector(23, 1, 0), 0.6f);
}

// The reference frames of the hand and arm bones are kept per rig table: a reference place that moves must
// give the frames of the new place, as in a rig that had it from the start.
TEST(PoseMemo, ReferenceFramesFollowTheRigsReferencePose)
{
    FSide Moved, FromStart;
    const auto MoveForearmPlace = [](ATalmoPlayer& P) {
        const int32 Forearm = P.RightArm->GetSkeletalMeshAsset()->GetRefSkeleton().FindBoneIndex(FName("Arm_2"));
        ASSERT_NE(Forearm, INDEX_NONE);
        P.HandRefComponentPose[1][Forearm].Translation += FVector(0.5, 1.5, -1.0);
    };
    const FVector Wrist(26, 1, 0);
    for (int32 i = 0; i < 2; ++i) Moved.Solve(false, Wrist, 0.3f);
    const TArray<FTransform> Before = Moved.Player->HandWorkPose[1];
    MoveForearmPlace(*Moved.Player);
    Moved.Solve(false, Wrist, 0.3f);
    EXPECT_FALSE(SameBits(Moved.Player->HandWorkPose[1], Before)) << "the arm bones keep the frames of the old place";
    MoveForearmPlace(*FromStart.Player);
    for (int32 i = 0; i < 3; ++i) FromStart.Solve(false, Wrist, 0.3f);
    EXPECT_TRUE(SameBits(Moved.Player->HandWorkPose[1], FromStart.Player->HandWorkPose[1]));
}

TEST(PoseMemo, KeptRotatorQuaternionsAreTheRotatorsOwnBits)
{
    // More rotators than are kept, asked in turns and again, with rotators equal in value but not in bits (signed
    // zeros) and a NaN: each answer must be the quaternion its own bits give.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    TArray<FRotator> Asked;
    for (int32 i = 0; i < 11; ++i) Asked.Add(FRotator(-80, 33.5 + i, 8 * (i % 2 ? 1 : -1)));
    Asked.Add(FRotator(0, 0, 0));
    Asked.Add(FRotator(-0.0, 0, -0.0));
    Asked.Add(FRotator(0, -0.0, 0));
    Asked.Add(FRotator(NaN, 10, 0));
    for (int32 Round = 0; Round < 3; ++Round)
        for (int32 i = 0; i < Asked.Num(); ++i)
        {
            // Each one asked twice in a row as well, where a kept answer is certain to be taken.
            const FRotator& R = Asked[(i * (Round + 1)) % Asked.Num()];
            for (int32 Again = 0; Again < 2; ++Again)
                ASSERT_TRUE(SameBits(Hands::QuatOf(R), R.Quaternion())) << "round " << Round << " rotator " << i << " " << R.ToString();
        }
}
