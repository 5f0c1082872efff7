// UPoseableMeshComponent: a skeletal mesh whose bones are set one by one by code (the arm and hand rigs)
// instead of by an animation. Edits keep the children's parent-local transforms, so children follow.
#pragma once

#include "Engine/Render/SkeletalMeshComponent.h"

class UPoseableMeshComponent : public USkeletalMeshComponent
{
    TALMO_CLASS(UPoseableMeshComponent, USkeletalMeshComponent)

    UPoseableMeshComponent();

    // Places the bone at InTransform in the given space; unknown names change nothing.
    void SetBoneTransformByName(FName BoneName, const FTransform& InTransform, EBoneSpaces::Type Space);
    // The same for a bone known by its index (a rig that looked its bones up once); an invalid index changes nothing.
    void SetBoneTransformByIndex(int32 BoneIndex, const FTransform& InTransform, EBoneSpaces::Type Space);
    // Bones 0 to Num - 1 placed at World's transforms in world space: the state that many SetBoneTransformByIndex
    // calls in bone order leave, in one pass.
    void SetBoneTransformsInWorldSpace(const TArray<FTransform>& World, int32 Num);
    void SetBoneLocationByName(FName BoneName, const FVector& InLocation, EBoneSpaces::Type Space);
    void SetBoneRotationByName(FName BoneName, const FRotator& InRotation, EBoneSpaces::Type Space);
    void SetBoneScaleByName(FName BoneName, const FVector& InScale3D, EBoneSpaces::Type Space);
    // The bone's current transform in the given space; identity (component space) or the component's
    // transform (world space) for an unknown name.
    FTransform GetBoneTransformByName(FName BoneName, EBoneSpaces::Type Space) const;
    FVector GetBoneLocationByName(FName BoneName, EBoneSpaces::Type Space) const { return GetBoneTransformByName(BoneName, Space).GetLocation(); }
    FRotator GetBoneRotationByName(FName BoneName, EBoneSpaces::Type Space) const { return GetBoneTransformByName(BoneName, Space).Rotator(); }
    FVector GetBoneScaleByName(FName BoneName, EBoneSpaces::Type Space) const { return GetBoneTransformByName(BoneName, Space).GetScale3D(); }
    // Returns the bone to its reference parent-local transform.
    void ResetBoneTransformByName(FName BoneName);

    // The pose is posed by hand: an animation never overrides it.
    void TickComponent(float DeltaTime) override {}
};

TALMO_REFLECT_EMPTY(UPoseableMeshComponent)
