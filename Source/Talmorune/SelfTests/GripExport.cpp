// The grip and rig export of the hands steering grip test: wrist on its rim target, the lock, each digit's skin
// against the rim, and for the pick-up every bone, skin sample and the wrist's place on the wheel.
#include "Talmorune/SelfTests/GripExport.h"

#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/HandRigTables.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/GripMeasure.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/PassengerCar.h"

using namespace SelfTest;

namespace
{
// Far above the 0.1 cm limit of the wrist check, so an arm without the bone fails that check and
// the number in the metrics shows why.
constexpr float NoWristBone = 999.f;   // cm, the wrist error of an arm without a "Hand_1" bone

void AddCheck(FGripExportSink& Sink, const FString& Name, bool bOk) { AppendObjectCheck(Sink.State, Name, bOk, true); }

TSharedPtr<FJsonValue> Number(double V) { return MakeShared<FJsonValueNumber>(V); }
TSharedPtr<FJsonValue> Array(TArray<TSharedPtr<FJsonValue>> Items) { return MakeShared<FJsonValueArray>(std::move(Items)); }
TSharedPtr<FJsonValue> Quat(const FQuat& Q) { return Array({Number(Q.X), Number(Q.Y), Number(Q.Z), Number(Q.W)}); }

// The last bone in skeleton order whose name holds "Hand_1", any case; INDEX_NONE without one.
int32 WristBone(const FReferenceSkeleton& Skeleton)
{
    int32 Found = INDEX_NONE;
    for (int32 b = 0; b < Skeleton.GetNum(); ++b)
        if (Skeleton.GetBoneName(b).ToString().Contains("Hand_1", ESearchCase::IgnoreCase)) Found = b;
    return Found;
}

// Every bone with its parent, its pose relative to the parent and to the rim target, and its open and closed
// rotations.
TArray<TSharedPtr<FJsonValue>> RigBones(const ATalmoPlayer& Player, int32 Hand, const UPoseableMeshComponent& Arm,
                                        const FReferenceSkeleton& Skeleton, const FTransform& Target)
{
    const auto WorldOf = [&](int32 b) { return Arm.GetBoneTransformByName(Skeleton.GetBoneName(b), EBoneSpaces::WorldSpace); };
    TArray<TSharedPtr<FJsonObject>> Bones;
    for (int32 b = 0; b < Skeleton.GetNum(); ++b)
    {
        // INDEX_NONE for a root bone. It is written to the export as it is and also selects the
        // world pose as that bone's "local".
        const int32 Parent = Skeleton.GetParentIndex(b);
        const FTransform World = WorldOf(b);
        TSharedPtr<FJsonObject> Bone = MakeShared<FJsonObject>();
        Bone->SetStringField("name", Skeleton.GetBoneName(b).ToString());
        Bone->SetNumberField("parent", Parent);
        Bone->SetObjectField("local", MakeJsonTransform(Parent == INDEX_NONE ? World : World.GetRelativeTransform(WorldOf(Parent))));
        // Relative to the rim target, so the numbers do not depend on where the car stands in the
        // level or how it is turned.
        Bone->SetObjectField("wrist", MakeJsonTransform(World.GetRelativeTransform(Target)));
        Bones.Add(Bone);
    }
    const TArray<FTransform>& Open = Player.HandRefLocalPose[Hand];
    const TArray<FQuat>& Closed = Player.HandClosedRotations[Hand];
    TArray<TSharedPtr<FJsonValue>> Out;
    // The bones were added in skeleton order, so index b here is the same bone as in the two pose
    // arrays, and the exported parent numbers are positions in this very list.
    for (int32 b = 0; b < Bones.Num(); ++b)
    {
        // The pose arrays may be shorter than the skeleton; a bone beyond their end gets the
        // identity rotation, so every entry has both fields.
        Bones[b]->SetField("open_q", Quat(Open.IsValidIndex(b) ? Open[b].Rotation : FQuat::Identity));
        Bones[b]->SetField("closed_q", Quat(Closed.IsValidIndex(b) ? Closed[b] : FQuat::Identity));
        Out.Add(MakeShared<FJsonValueObject>(Bones[b]));
    }
    return Out;
}

// Every bound skin sample, thumb to palm, in binding order: its bones, weights and offsets.
TArray<TSharedPtr<FJsonValue>> SkinSamples(const ATalmoPlayer& Player, int32 Hand)
{
    TArray<TSharedPtr<FJsonValue>> Out;
    for (int32 Part = 0; Part < 6; ++Part)
        for (const FHandSkinBinding& Sample : Player.HandSkinBindings[Hand][Part])
        {
            TArray<TSharedPtr<FJsonValue>> Bones, Weights, Points;
            // All four influences are written, including those with zero weight, so the three
            // arrays stay parallel: entry k of bones, weights and points belongs together.
            for (int32 k = 0; k < 4; ++k)
            {
                Bones.Add(Number(Sample.BoneIndices[k]));
                Weights.Add(Number(Sample.Weights[k]));
                TSharedPtr<FJsonObject> Point = MakeShared<FJsonObject>();
                Point->SetField("v", MakeJsonVector(Sample.LocalOffsets[k]));
                Points.Add(MakeShared<FJsonValueObject>(Point));
            }
            TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
            Entry->SetNumberField("digit", Part);
            Entry->SetArrayField("bones", Bones);
            Entry->SetArrayField("weights", Weights);
            Entry->SetArrayField("points", Points);
            Out.Add(MakeShared<FJsonValueObject>(Entry));
        }
    return Out;
}
}  // namespace

TSharedPtr<FJsonValue> MakeJsonVector(const FVector& V) { return Array({Number(V.X), Number(V.Y), Number(V.Z)}); }

TSharedPtr<FJsonObject> MakeJsonTransform(const FTransform& T)
{
    TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
    Out->SetField("p", MakeJsonVector(T.GetTranslation()));
    Out->SetField("s", MakeJsonVector(T.GetScale3D()));
    Out->SetField("q", Quat(T.GetRotation()));
    return Out;
}

// Runs for one position of the wheel, which the caller names through Sink.Turn. The lock and wrist
// checks are made for each hand every time; the skin gaps and the metrics follow with the wheel
// straight. Nothing is moved here, so the hands must already be posed when it is called.
void ExportGrip42(ATalmoPlayer& Player, ATalmoPassengerCar& Car, bool bStraight, FGripExportSink& Sink)
{
    const FString Kind = Car.Kind.ToString();
    const UStaticMeshComponent* Wheel = Car.FindPart(FName("SteeringWheel"));
    // Without a steering wheel part the identity stands in, and the rim target is then taken as a
    // world position as it is.
    const FTransform WheelWorld = Wheel ? Wheel->GetComponentTransform() : FTransform::Identity;
    const bool bExportRig = Car.Kind == FName("Pickup") && HasSwitch("TalmoGrip42Export");
    for (int32 h = 0; h < 2; ++h)
    {
        const UPoseableMeshComponent* Arm = h == 0 ? Player.LeftArm : Player.RightArm;
        const USkeletalMesh* Mesh = Arm ? Arm->GetSkeletalMeshAsset() : nullptr;
        // Missing arm, missing mesh and missing bone all end as INDEX_NONE. That one value guards
        // the distance below, where Arm and Mesh are dereferenced.
        const int32 Wrist = Mesh ? WristBone(Mesh->GetRefSkeleton()) : INDEX_NONE;
        const FTransform RimTarget = GetRimHandTarget(&Car, h == 0);
        // The rim target is in the wheel's space and is applied first, then the wheel's world
        // transform. As the wheel turns, the target moves round with it, and the wrist is measured
        // against the moved point.
        const FTransform Target = RimTarget * WheelWorld;
        const float WristError =
            Wrist == INDEX_NONE ? NoWristBone
                                : static_cast<float>(FVector::Dist(Target.GetLocation(),
                                                                   Arm->GetBoneLocationByName(Mesh->GetRefSkeleton().GetBoneName(Wrist), EBoneSpaces::WorldSpace)));
        // For the right hand on a pick-up with the turn counter at 0 this gives
        // "Pickup_turn0_hand1". The counter has to change between calls for the same car, or the
        // check names repeat.
        const FString Prefix = FString::Printf("%s_turn%d_hand%d", *Kind, Sink.Turn, h);
        AddCheck(Sink, Prefix + "_locked", Player.HandGripStates[h].State == EGripState::GRIP_LOCKED);
        // The error is in centimetres, so 0.1 is the 1 mm of the name.
        AddCheck(Sink, Prefix + "_wrist_follows_rim_under_1mm", WristError < 0.1f);
        // A turned wheel ends here: it adds two checks per hand and no metrics object.
        if (!bStraight) continue;

        TSharedPtr<FJsonObject> Metrics = MakeShared<FJsonObject>();
        Metrics->SetStringField("car", Kind);
        Metrics->SetNumberField("side", h);
        Metrics->SetNumberField("wrist_error_cm", WristError);
        const FTalmoGripTarget Grip = Player.GetGripTarget(h);
        TArray<TSharedPtr<FJsonValue>> Gaps;
        // The five digits only. The palm is the sixth part of the skin bindings: it is exported
        // with the samples but has no contact check.
        for (int32 d = 0; d < 5; ++d)
        {
            const float Gap = GripMeasure::PartGap(Player, h, d, Grip);
            // A negative gap means skin inside the rim. Up to half a centimetre of overlap or 0.8
            // cm of air is accepted, both ends excluded: 0.3 passes, -0.6 fails.
            AddCheck(Sink, Prefix + FString::Printf("_digit%d_contacts_rim", d), Gap > -0.5f && Gap < 0.8f);
            Gaps.Add(Number(Gap));
        }
        Metrics->SetArrayField("skin_min_gap_by_digit_cm", Gaps);
        // Testing Mesh covers Arm too, since Mesh is null whenever Arm is.
        if (bExportRig && Mesh)
        {
            Metrics->SetArrayField("rig_bones", RigBones(Player, h, *Arm, Mesh->GetRefSkeleton(), Target));
            Metrics->SetArrayField("skin_samples", SkinSamples(Player, h));
            // The target before the wheel's world transform is applied, so it is the wrist's place
            // in wheel space and holds for any wheel angle.
            Metrics->SetObjectField("wrist_in_wheel", MakeJsonTransform(RimTarget));
        }
        Sink.Metrics.Add(MakeShared<FJsonValueObject>(Metrics));
    }
}
