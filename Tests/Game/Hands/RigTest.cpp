// The hand rig: its constant tables, the rig built from a skeleton (composition order, bones the tables do not
// name, finger indices, skin bindings) and the set-up with the shipped hand-only meshes.
#include "Engine/Content/Asset.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Hands/HandRigTables.h"
#include "Talmorune/Hands/HandSkinSamples.h"
#include "Talmorune/Player/Player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
bool SameRotation(const FQuat& A, const FQuat& B, double Tol)
{
    const auto Near = [Tol](const FQuat& P, const FQuat& Q) {
        return std::abs(P.X - Q.X) <= Tol && std::abs(P.Y - Q.Y) <= Tol && std::abs(P.Z - Q.Z) <= Tol && std::abs(P.W - Q.W) <= Tol;
    };
    return Near(A, B) || Near(A, FQuat(-B.X, -B.Y, -B.Z, -B.W));
}

const FHandRigBoneRow& BoneRow(int32 Hand, const char* Bone)
{
    for (const FHandRigBoneRow& Row : HandRigBoneTable)
        if (Row.Hand == Hand && FName(Row.BoneName) == FName(Bone)) return Row;
    static const FHandRigBoneRow None{};
    return None;
}

}  // namespace

TEST(HandRigTables, ShapesAndTheRowsOtherTablesCopy)
{
    EXPECT_EQ(HandPoseRotationTable.Num(), 572);
    for (int32 Hand = 0; Hand < 2; ++Hand)
        for (int32 b = 0; b < NumHandRigBones; ++b)
        {
            const FHandRigBoneRow& Row = HandRigBoneTable[Hand * NumHandRigBones + b];
            EXPECT_EQ(Row.Hand, Hand);
            EXPECT_EQ(FName(Row.BoneName), FName(HandRigBoneNames[b]));
        }
    // FIST and STEERING_WHEEL are the bone table's rotations value for value; HAND_OPEN is the identity to 1e-7.
    for (const FHandPoseRotationRow& Row : HandPoseRotationTable)
    {
        const FHandRigBoneRow& Bone = BoneRow(Row.Hand, Row.BoneName);
        const FName Pose(Row.PoseName);
        if (Pose == FName("FIST")) { EXPECT_EQ(Row.Rotation, Bone.Closed) << Row.BoneName; }
        if (Pose == FName("STEERING_WHEEL")) { EXPECT_EQ(Row.Rotation, Bone.Wheel) << Row.BoneName; }
        if (Pose == FName("HAND_OPEN")) { EXPECT_TRUE(SameRotation(Row.Rotation, FQuat::Identity, 1e-7)) << Row.BoneName; }
    }
}

TEST(HandRigTables, RightHandMirrorsTheLeftAndPowerGripWrapsLikeTheWheel)
{
    const auto Mirror = [](const FQuat& Q) { return FQuat(-Q.X, Q.Y, -Q.Z, Q.W); };
    const int32 PerHand = NumHandPoseNames * NumHandRigBones;
    for (int32 i = 0; i < PerHand; ++i)
    {
        const FHandPoseRotationRow& L = HandPoseRotationTable[i];
        const FHandPoseRotationRow& R = HandPoseRotationTable[PerHand + i];
        ASSERT_EQ(FName(L.PoseName), FName(R.PoseName));
        ASSERT_EQ(FName(L.BoneName), FName(R.BoneName));
        EXPECT_TRUE(SameRotation(Mirror(L.Rotation), R.Rotation, 2.4e-7)) << L.PoseName << " " << L.BoneName;
    }
    const auto Pose = [&](int32 Hand, const char* PoseName, const char* Bone) {
        for (const FHandPoseRotationRow& Row : HandPoseRotationTable)
            if (Row.Hand == Hand && FName(Row.PoseName) == FName(PoseName) && FName(Row.BoneName) == FName(Bone)) return Row.Rotation;
        return FQuat(0, 0, 0, 0);
    };
    for (int32 Hand = 0; Hand < 2; ++Hand)
        for (const char* Bone : {"Finger_4_1", "Finger_4_3", "Finger_5_2"})
        {
            EXPECT_EQ(Pose(Hand, "POWER_GRIP", Bone), BoneRow(Hand, Bone).Wheel);
            EXPECT_EQ(Pose(Hand, "DOOR_HANDLE", Bone), BoneRow(Hand, Bone).Wheel);
        }
    EXPECT_EQ(Pose(0, "POWER_GRIP", "Finger_3_2"), Pose(0, "DOOR_HANDLE", "Finger_3_2"));
    EXPECT_TRUE(SameRotation(Pose(0, "POINT", "Finger_2_1"), FQuat::Identity, 1e-9));
    EXPECT_EQ(Pose(0, "PRECISION_GRIP", "Finger_2_2"), FQuat(-0.026400924, 0.810232282, -0.03683576, 0.584354281));
}

TEST(HandRigBuild, TableRotationActsAfterTheReferenceAndUnnamedBonesKeepTheirs)
{
    // Root "Finger_2_1" turned 90 degrees about X; an unnamed child; then "Wrist", which the table holds at the
    // identity, under an unnamed root.
    FReferenceSkeleton Skeleton;
    const FQuat RefX(FVector(1, 0, 0), UE_PI / 2);
    Skeleton.AddBone(FName("Finger_2_1"), INDEX_NONE, FTransform(RefX));
    Skeleton.AddBone(FName("Extra"), 0, FTransform(FQuat(FVector(0, 1, 0), 0.3), FVector(3, 0, 0)));
    Skeleton.AddBone(FName("Root"), INDEX_NONE, FTransform(FQuat(FVector(0, 0, 1), 0.4)));
    // A bare rig: no player owns it.
    FHandRigStore Rig;
    Hands::BuildHandRig(Rig.View(0, nullptr, nullptr), Skeleton);

    const FQuat Qc = BoneRow(0, "Finger_2_1").Closed;
    const TArray<FQuat>& Closed = Rig.ClosedRotations;
    ASSERT_EQ(Closed.Num(), 3);
    // A root takes the composed rotation itself; the table acts about the component's axes after the reference.
    EXPECT_TRUE(SameRotation(Closed[0], Qc * RefX, 1e-12));
    EXPECT_FALSE(SameRotation(Closed[0], RefX * Qc, 1e-3));
    // The unnamed child keeps its component rotation, so relative to the turned parent it changes.
    const FQuat ChildComponent = Rig.RefComponentPose[1].Rotation;
    const FQuat Expected = FQuat(-(Qc * RefX).X, -(Qc * RefX).Y, -(Qc * RefX).Z, (Qc * RefX).W) * ChildComponent;
    EXPECT_TRUE(SameRotation(Closed[1], Expected, 1e-12));
    EXPECT_FALSE(SameRotation(Closed[1], Rig.RefLocalPose[1].Rotation, 1e-3));
    EXPECT_TRUE(SameRotation(Closed[2], FQuat(FVector(0, 0, 1), 0.4), 1e-12));
    EXPECT_TRUE(SameRotation(Rig.PoseRotations[FName("HAND_OPEN")][2], FQuat(FVector(0, 0, 1), 0.4), 1e-12));

    // The check the edge case names: Q = 90 degrees about Z after R = 90 degrees about X sends local X to Y.
    const FQuat Q(FVector(0, 0, 1), UE_PI / 2);
    EXPECT_TRUE((Q * RefX).RotateVector(FVector(1, 0, 0)).Equals(FVector(0, 1, 0), 1e-12));

    // FIST and STEERING_WHEEL build to exactly the closed and wheel rotations; all 13 poses are there.
    EXPECT_EQ(Rig.PoseRotations.size(), 13u);
    for (int32 b = 0; b < 3; ++b)
    {
        EXPECT_EQ(Rig.PoseRotations[FName("FIST")][b], Closed[b]);
        EXPECT_EQ(Rig.PoseRotations[FName("STEERING_WHEEL")][b], Rig.WheelRotations[b]);
    }
    // Lists follow the skeleton; the finger map always has 15 entries.
    EXPECT_EQ(Rig.WorkPose.Num(), 3);
    ASSERT_EQ(Rig.FingerBones.Num(), 15);
    EXPECT_EQ(Rig.FingerBones[3], 0);   // Finger_2_1
    EXPECT_EQ(Rig.FingerBones[7], -1);  // Finger_3_2 missing
}

TEST(HandRigBuild, SkinBindingOffsetsInvertTheBoneFrame)
{
    FReferenceSkeleton Skeleton;
    Skeleton.AddBone(FName("Hand_1"), INDEX_NONE, FTransform(FQuat(FVector(0, 0, 1), 0.7), FVector(60, 1, -2), FVector(1, 2, 0.5)));
    Skeleton.AddBone(FName("Thin"), 0, FTransform(FQuat::Identity, FVector(5, 0, 0), FVector(1e-9, 1, 1)));
    Skeleton.AddBone(FName("Small"), 0, FTransform(FQuat::Identity, FVector(6, 0, 0), FVector(2e-8, 1, 1)));
    TArray<FTransform> Component;
    FillComponentSpaceTransforms(Skeleton, Skeleton.GetRefBonePose(), Component);
    const FVector P(66.2, 4.3, 0.1);
    const FName Names[4] = {FName("Hand_1"), FName("Missing"), FName("Thin"), FName("Hand_1")};
    const float Weights[4] = {0.6f, 0.3f, 0.1f, 0.f};

    const FHandSkinBinding B = MakeSkinBinding(Skeleton, Component, P, Names, Weights);
    EXPECT_EQ(B.BoneIndices[0], 0);
    EXPECT_EQ(B.BoneIndices[1], -1);
    EXPECT_EQ(B.LocalOffsets[1], FVector(0, 0, 0));
    EXPECT_EQ(B.Weights[1], 0.3f);
    // A weight of 0 is copied and its offset computed like any other.
    EXPECT_EQ(B.BoneIndices[3], 0);
    EXPECT_EQ(B.Weights[3], 0.f);
    EXPECT_TRUE(Component[0].TransformPosition(B.LocalOffsets[0]).Equals(P, 1e-9));
    EXPECT_TRUE(Component[0].TransformPosition(B.LocalOffsets[3]).Equals(P, 1e-9));
    // A scale of 1e-9 gives 0 on that axis; 2e-8 still divides.
    EXPECT_EQ(B.LocalOffsets[2].X, 0.0);
    const FName SmallNames[4] = {FName("Small"), FName("Hand_1"), FName("Hand_1"), FName("Hand_1")};
    const float One[4] = {1.f, 0.f, 0.f, 0.f};
    const FHandSkinBinding S = MakeSkinBinding(Skeleton, Component, P, SmallNames, One);
    EXPECT_NEAR(S.LocalOffsets[0].X * Component[2].Scale3D.X, Component[2].Rotation.UnrotateVector(P - Component[2].Translation).X, 1e-6);
    EXPECT_NE(S.LocalOffsets[0].X, 0.0);
}

TEST(HandRigSetup, ShippedMeshesBuildBothHands)
{
    UWorld* World = UWorld::CreateWorld();
    ATalmoPlayer* Player = World->SpawnActor<ATalmoPlayer>(ATalmoPlayer::StaticClass(), FTransform(FVector(0, 0, 100)));
    World->BeginPlay();  // the player's begin-play runs the set-up once
    ASSERT_TRUE(Player->HandOnlyRig);
    EXPECT_EQ(Player->LeftArm->GetSkeletalMeshAsset(),
              LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/HandsOnly/SK_HandOnlyLeft.SK_HandOnlyLeft"));
    EXPECT_EQ(Player->RightArm->GetSkeletalMeshAsset(),
              LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/HandsOnly/SK_HandOnlyRight.SK_HandOnlyRight"));
    for (int32 h = 0; h < 2; ++h)
    {
        const int32 B = (h == 0 ? Player->LeftArm : Player->RightArm)->GetSkeletalMeshAsset()->GetRefSkeleton().GetNum();
        EXPECT_EQ(B, NumHandRigBones);
        EXPECT_EQ(Player->HandRefLocalPose[h].Num(), B);
        EXPECT_EQ(Player->HandRefComponentPose[h].Num(), B);
        EXPECT_EQ(Player->HandClosedRotations[h].Num(), B);
        EXPECT_EQ(Player->HandWheelRotations[h].Num(), B);
        EXPECT_EQ(Player->HandPoseRotations[h].size(), 13u);
        for (int32 i = 0; i < 15; ++i) EXPECT_GE(Player->HandFingerBones[h][i], 0) << i;
        // Every bound slot reproduces its sample's position through the bone's reference transform.
        int32 Sample = h * 960;
        for (int32 Part = 0; Part < 6; ++Part)
        {
            ASSERT_EQ(Player->HandSkinBindings[h][Part].Num(), 160);
            for (const FHandSkinBinding& Binding : Player->HandSkinBindings[h][Part])
            {
                const FVector P = HandSkinSamples[Sample++].Position;
                for (int32 k = 0; k < 4; ++k)
                {
                    ASSERT_GE(Binding.BoneIndices[k], 0);
                    EXPECT_TRUE(Player->HandRefComponentPose[h][Binding.BoneIndices[k]].TransformPosition(Binding.LocalOffsets[k]).Equals(P, 1e-9));
                }
            }
        }
    }
    UWorld::DestroyWorld(World);
}
