// The hand rig set-up: the hand-only meshes go onto the arm components, and each hand's reference poses,
// target rotations, named poses, finger bone indices and bound skin samples are built once at begin-play.
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Hands/HandRigTables.h"
#include "Talmorune/Hands/HandSkinSamples.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"

#include "Engine/Content/Asset.h"
#include "Engine/Core/SameBits.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"

#include <cwchar>
#include <string>

namespace
{
// Quaternions are composed and conjugated without normalising: the tables' values pass through unchanged.
FQuat Conj(const FQuat& Q) { return FQuat(-Q.X, -Q.Y, -Q.Z, Q.W); }

FName BoneNameOf(const wchar_t* Name)
{
    std::string Narrow;
    for (const wchar_t* C = Name; C && *C; ++C) Narrow += static_cast<char>(*C);
    return FName(std::string_view(Narrow));
}

// The tables' names as names, made once: the rig compares them with every bone of every pose.
struct FTableNames
{
    TArray<FName> BoneRowBones;                     // HandRigBoneTable's, row by row
    TArray<FName> PoseRowPoses, PoseRowBones;       // HandPoseRotationTable's, row by row
};
const FTableNames& TableNames()
{
    static const FTableNames Names = [] {
        FTableNames N;
        for (const FHandRigBoneRow& Row : HandRigBoneTable) N.BoneRowBones.Add(FName(Row.BoneName));
        for (const FHandPoseRotationRow& Row : HandPoseRotationTable)
        {
            N.PoseRowPoses.Add(FName(Row.PoseName));
            N.PoseRowBones.Add(FName(Row.BoneName));
        }
        return N;
    }();
    return Names;
}

// Parent-local rotations of a pose given, per bone, the component-space rotation that acts after the
// bone's reference rotation: K[b] = Q[b] x R[b], local[b] = conj(K[parent]) x K[b].
template <typename RotationOf>
void ComposePose(const FReferenceSkeleton& Skeleton, const TArray<FTransform>& RefComponent, RotationOf&& TableRotation,
                 TArray<FQuat>& Scratch, TArray<FQuat>& OutLocal)
{
    const int32 B = Skeleton.GetNum();
    Scratch.SetNum(B);
    OutLocal.SetNum(B);
    for (int32 b = 0; b < B; ++b)
    {
        Scratch[b] = TableRotation(b) * RefComponent[b].Rotation;
        const int32 Parent = Skeleton.GetParentIndex(b);
        OutLocal[b] = Parent == INDEX_NONE ? Scratch[b] : Conj(Scratch[Parent]) * Scratch[b];
    }
}
}  // namespace

FHandSkinBinding MakeSkinBinding(const FReferenceSkeleton& Skeleton, const TArray<FTransform>& RefComponentPose, const FVector& Position,
                                 const FName (&BoneNames)[4], const float (&Weights)[4])
{
    FHandSkinBinding Binding;
    for (int32 k = 0; k < 4; ++k)
    {
        const int32 Bone = Skeleton.FindBoneIndex(BoneNames[k]);
        Binding.BoneIndices[k] = Bone;
        Binding.Weights[k] = Weights[k];
        if (Bone == INDEX_NONE || !RefComponentPose.IsValidIndex(Bone)) continue;
        const FTransform& Ref = RefComponentPose[Bone];
        const FVector Local = Conj(Ref.Rotation).RotateVector(Position - Ref.Translation);
        // A degenerate scale axis gives 0 on that axis instead of a division by (nearly) zero.
        const auto Inv = [](double S) { return FMath::Abs(S) <= static_cast<double>(1e-8f) ? 0.0 : 1.0 / S; };
        Binding.LocalOffsets[k] = FVector(Local.X * Inv(Ref.Scale3D.X), Local.Y * Inv(Ref.Scale3D.Y), Local.Z * Inv(Ref.Scale3D.Z));
    }
    return Binding;
}

FHandRigView FHandRigStore::View(int32 Hand, UPoseableMeshComponent* Arm, USkeletalMeshComponent* Glove)
{
    FHandRigView V;
    V.Hand = Hand;
    V.Arm = Arm;
    V.Glove = Glove;
    V.RefLocalPose = &RefLocalPose;
    V.RefComponentPose = &RefComponentPose;
    V.WorkPose = &WorkPose;
    V.FingerBones = &FingerBones;
    V.SkinBindings = SkinBindings;
    V.ClosedRotations = &ClosedRotations;
    V.WheelRotations = &WheelRotations;
    V.PoseRotations = &PoseRotations;
    V.GripState = &GripState;
    V.TwistAngle = &TwistAngle;
    V.TwistAngleValid = &TwistAngleValid;
    V.FingerClearance = &FingerClearance;
    V.FingerAmounts = FingerAmounts;
    V.FitCacheValid = &FitCacheValid;
    V.FitCacheHandPose = &FitCacheHandPose;
    V.FitCacheClosure = &FitCacheClosure;
    V.FitCacheIndexClosure = &FitCacheIndexClosure;
    V.FitMemo = &FitMemo;
    V.PoseMemo = &PoseMemo;
    V.FingerMemo = &FingerMemo;
    return V;
}

void Hands::BuildHandRig(const FHandRigView& Rig, const FReferenceSkeleton& Skeleton)
{
    const int32 h = Rig.Hand;
    const int32 B = Skeleton.GetNum();
    // The pose solve reads these tables: a solve remembered on the old ones says nothing of the new.
    if (Rig.PoseMemo) Rig.PoseMemo->Valid = false;
    if (Rig.FingerMemo) Rig.FingerMemo->Valid = false;

    TArray<FTransform>& Local = *Rig.RefLocalPose;
    Local = Skeleton.GetRefBonePose();

    TArray<FTransform>& Component = *Rig.RefComponentPose;
    Component.SetNum(B);
    for (int32 b = 0; b < B; ++b)
    {
        const int32 Parent = Skeleton.GetParentIndex(b);
        Component[b] = Parent == INDEX_NONE ? Local[b] : Local[b] * Component[Parent];
    }

    // First row of the bone table for this hand and bone name; none gives the identity.
    const FTableNames& Names = TableNames();
    const auto BoneRow = [&](int32 b) -> const FHandRigBoneRow* {
        const FName Name = Skeleton.GetBoneName(b);
        for (int32 r = 0; r < 2 * NumHandRigBones; ++r)
            if (HandRigBoneTable[r].Hand == h && Names.BoneRowBones[r] == Name) return &HandRigBoneTable[r];
        return nullptr;
    };
    TArray<FQuat> Scratch;
    ComposePose(Skeleton, Component, [&](int32 b) { const FHandRigBoneRow* R = BoneRow(b); return R ? R->Closed : FQuat::Identity; },
                Scratch, *Rig.ClosedRotations);
    ComposePose(Skeleton, Component, [&](int32 b) { const FHandRigBoneRow* R = BoneRow(b); return R ? R->Wheel : FQuat::Identity; },
                Scratch, *Rig.WheelRotations);

    for (const char* PoseName : HandPoseNames)
    {
        const FName Pose(PoseName);
        const auto PoseRow = [&](int32 b) {
            const FName Name = Skeleton.GetBoneName(b);
            for (int32 r = 0; r < HandPoseRotationTable.Num(); ++r)
                if (HandPoseRotationTable[r].Hand == h && Names.PoseRowPoses[r] == Pose && Names.PoseRowBones[r] == Name)
                    return HandPoseRotationTable[r].Rotation;
            return FQuat::Identity;
        };
        TArray<FQuat> Rotations;
        ComposePose(Skeleton, Component, PoseRow, Scratch, Rotations);
        (*Rig.PoseRotations)[Pose] = std::move(Rotations);
    }

    Rig.WorkPose->SetNum(B);

    TArray<int32>& Fingers = *Rig.FingerBones;
    Fingers.Reset();
    Fingers.Reserve(15);
    for (int32 i = 0; i < 15; ++i) Fingers.Add(INDEX_NONE);
    for (int32 d = 1; d <= 5; ++d)
        for (int32 j = 1; j <= 3; ++j)
            Fingers[3 * (d - 1) + (j - 1)] = Skeleton.FindBoneIndex(FName(FString::Printf("Finger_%d_%d", d, j)));

    for (const FHandSkinSample& Sample : HandSkinSamples)
    {
        if (Sample.Hand != h || Sample.Part < 0 || Sample.Part >= 6) continue;
        const FName Names[4] = {BoneNameOf(Sample.BoneNames[0]), BoneNameOf(Sample.BoneNames[1]), BoneNameOf(Sample.BoneNames[2]),
                                BoneNameOf(Sample.BoneNames[3])};
        const float Weights[4] = {Sample.Weights[0], Sample.Weights[1], Sample.Weights[2], Sample.Weights[3]};
        Rig.SkinBindings[Sample.Part].Add(MakeSkinBinding(Skeleton, Component, FVector(Sample.Position), Names, Weights));
    }
}

void ATalmoPlayer::SetupHandRig()
{
    // Both loads are made, so a missing left mesh does not hide a problem with the right one.
    USkeletalMesh* Left = LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/HandsOnly/SK_HandOnlyLeft.SK_HandOnlyLeft");
    USkeletalMesh* Right = LoadObject<USkeletalMesh>(nullptr, "/Game/Talmorune/HandsOnly/SK_HandOnlyRight.SK_HandOnlyRight");
    if (!Left || !Right) return;

    LeftArm->SetSkeletalMesh(Left, true);
    RightArm->SetSkeletalMesh(Right, true);
    HandOnlyRig = true;
    Hands::BuildHandRig(HandRig(0), Left->GetRefSkeleton());
    Hands::BuildHandRig(HandRig(1), Right->GetRefSkeleton());
}

FHandRigView ATalmoPlayer::HandRig(int32 Hand)
{
    const int32 h = Hand == 0 ? 0 : 1;
    FHandRigView V;
    V.Hand = h;
    V.Arm = h == 0 ? LeftArm : RightArm;
    V.Glove = h == 0 ? LeftHand : RightHand;
    V.RefLocalPose = &HandRefLocalPose[h];
    V.RefComponentPose = &HandRefComponentPose[h];
    V.WorkPose = &HandWorkPose[h];
    V.FingerBones = &HandFingerBones[h];
    V.SkinBindings = HandSkinBindings[h];
    V.ClosedRotations = &HandClosedRotations[h];
    V.WheelRotations = &HandWheelRotations[h];
    V.PoseRotations = &HandPoseRotations[h];
    V.GripState = &HandGripStates[h];
    V.TwistAngle = &TwistAngle[h];
    V.TwistAngleValid = &TwistAngleValid[h];
    V.FingerClearance = &FingerClearance[h];
    V.FingerAmounts = FingerAmounts[h];
    V.FitCacheValid = &FitCacheValid[h];
    V.FitCacheHandPose = &FitCacheHandPose[h];
    V.FitCacheClosure = &FitCacheClosure[h];
    V.FitCacheIndexClosure = &FitCacheIndexClosure[h];
    V.FitMemo = &FitMemo[h];
    V.PoseMemo = &HandPoseMemo[h];
    V.FingerMemo = &HandFingerMemo[h];
    return V;
}

FHandInputs ATalmoPlayer::HandInputs(int32 Hand) const
{
    const bool bLeft = Hand == 0;
    const UWorld* World = GetWorld();
    FHandInputs In;
    In.Now = World ? static_cast<float>(World->GetTimeSeconds()) : 0.f;
    In.WorldDeltaSeconds = World ? World->GetDeltaSeconds() : 0.f;
    In.CameraYaw = Camera->GetComponentRotation().Yaw;
    In.VRMode = VRMode;
    In.HandOnlyRig = HandOnlyRig;
    In.HandsPlaced = HandsPlaced;
    In.HandsShown = HandsShown;
    In.HandsOnWheel = HandsOnWheel;
    In.Driving = Driving;
    In.Held = bLeft ? HeldLeft : HeldRight;
    In.Pending = bLeft ? PendingLeft : PendingRight;
    In.Controller = bLeft ? LeftController : RightController;
    In.SelectedLever = SelectedLever;
    In.KeyReachTime = KeyReachTime;
    In.PoseName = PoseName;
    In.FingerOverrides = bLeft ? &LeftFingerOverrides : &RightFingerOverrides;
    In.IndexCurl = bLeft ? IndexCurlLeft : IndexCurlRight;
    // In the crane the hands go to the joysticks or their rest place on the console, not to a wheel.
    if (!ATalmoSTS73::GetPlayerHandTarget(this, bLeft, In.CabHand)) In.CabHand = GetCabHandTransform(bLeft);
    return In;
}

FQuat Hands::QuatOf(const FRotator& R)
{
    struct FKnown
    {
        FRotator Rotator;
        FQuat Quat;
    };
    // Room for a frame's worth: the view's yaw and both hands' rest, reach and inspection rotations.
    static FKnown Known[8];
    static int32 Num = 0, Next = 0;
    for (int32 i = 0; i < Num; ++i)
        if (SameBits(Known[i].Rotator, R)) return Known[i].Quat;
    FKnown& Slot = Known[Next];
    Next = (Next + 1) % 8;
    Num = FMath::Min(Num + 1, 8);
    Slot.Rotator = R;
    Slot.Quat = R.Quaternion();
    return Slot.Quat;
}
