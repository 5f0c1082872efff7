// UPoseableMeshComponent: bone edits in component or world space, written back as parent-local transforms.
#include "Engine/Render/PoseableMeshComponent.h"

#include "Engine/Content/Material.h"
#include "Engine/Render/AnimSequence.h"
#include "Engine/Render/SkeletalMesh.h"

IMPLEMENT_CLASS(UPoseableMeshComponent)

UPoseableMeshComponent::UPoseableMeshComponent()
{
    PrimaryComponentTick.bCanEverTick = false;
}

void UPoseableMeshComponent::SetBoneTransformByName(FName BoneName, const FTransform& InTransform, EBoneSpaces::Type Space)
{
    SetBoneTransformByIndex(GetBoneIndex(BoneName), InTransform, Space);
}

void UPoseableMeshComponent::SetBoneTransformByIndex(int32 Index, const FTransform& InTransform, EBoneSpaces::Type Space)
{
    if (!SkeletalMesh || !BoneSpaceTransforms.IsValidIndex(Index) || !ComponentSpaceTransforms.IsValidIndex(Index)) return;
    const FReferenceSkeleton& Ref = SkeletalMesh->GetRefSkeleton();
    const FTransform Component = Space == EBoneSpaces::WorldSpace ? InTransform.GetRelativeTransform(GetComponentTransform()) : InTransform;
    const int32 Parent = Ref.GetParentIndex(Index);
    BoneSpaceTransforms[Index] = Parent == INDEX_NONE ? Component : Component.GetRelativeTransform(ComponentBone(Parent));
    ComponentSpaceTransforms[Index] = Component;
    MarkBoneCurrent(Index);
    // The bones after this one follow it: composed again when next read (a rig sets its bones parents first,
    // so those are mostly set in turn before anyone reads them).
    MarkStaleAfter(Index);
    MarkPoseChanged();
}

void UPoseableMeshComponent::SetBoneLocationByName(FName BoneName, const FVector& InLocation, EBoneSpaces::Type Space)
{
    FTransform T = GetBoneTransformByName(BoneName, Space);
    T.SetLocation(InLocation);
    SetBoneTransformByName(BoneName, T, Space);
}

void UPoseableMeshComponent::SetBoneRotationByName(FName BoneName, const FRotator& InRotation, EBoneSpaces::Type Space)
{
    FTransform T = GetBoneTransformByName(BoneName, Space);
    T.SetRotation(InRotation.Quaternion());
    SetBoneTransformByName(BoneName, T, Space);
}

void UPoseableMeshComponent::SetBoneScaleByName(FName BoneName, const FVector& InScale3D, EBoneSpaces::Type Space)
{
    FTransform T = GetBoneTransformByName(BoneName, Space);
    T.SetScale3D(InScale3D);
    SetBoneTransformByName(BoneName, T, Space);
}

FTransform UPoseableMeshComponent::GetBoneTransformByName(FName BoneName, EBoneSpaces::Type Space) const
{
    const int32 Index = GetBoneIndex(BoneName);
    if (Space == EBoneSpaces::ComponentSpace)
        return ComponentSpaceTransforms.IsValidIndex(Index) ? ComponentBone(Index) : FTransform::Identity;
    return GetBoneTransform(Index);
}

void UPoseableMeshComponent::ResetBoneTransformByName(FName BoneName)
{
    const int32 Index = GetBoneIndex(BoneName);
    if (!SkeletalMesh || !BoneSpaceTransforms.IsValidIndex(Index)) return;
    BoneSpaceTransforms[Index] = SkeletalMesh->GetRefSkeleton().GetRefBonePose()[Index];
    RefreshBoneTransforms();
}
