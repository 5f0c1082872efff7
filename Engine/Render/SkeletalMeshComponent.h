// USkeletalMeshComponent: draws a skeletal mesh in a pose, plays one animation asset on it (rate, looping,
// scrubbing by position), answers bone and socket queries and skins the first detail level on the CPU.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/PrimitiveComponent.h"

class USkeletalMesh;
class UAnimationAsset;

// The frame a transform is read in.
enum ERelativeTransformSpace : uint8 { RTS_World, RTS_Actor, RTS_Component, RTS_ParentBoneSpace };

namespace EBoneSpaces
{
enum Type : uint8 { WorldSpace, ComponentSpace };
}

// When the pose advances and the bones refresh; the meshes of this engine always skin on demand, so the options
// differ only in whether the animation advances while the component is not rendered.
enum class EVisibilityBasedAnimTickOption : uint8
{
    AlwaysTickPoseAndRefreshBones,
    AlwaysTickPose,
    OnlyTickMontagesWhenNotRendered,
    OnlyTickPoseWhenRendered,
};

enum class EAnimationMode : uint8 { AnimationBlueprint, AnimationSingleNode, AnimationCustomMode };

class USkeletalMeshComponent : public UPrimitiveComponent
{
    TALMO_CLASS(USkeletalMeshComponent, UPrimitiveComponent)

    USkeletalMeshComponent();

    // --- settings ---
    EVisibilityBasedAnimTickOption VisibilityBasedAnimTickOption = EVisibilityBasedAnimTickOption::AlwaysTickPose;
    bool bCastDynamicShadow = true;
    EAnimationMode AnimationMode = EAnimationMode::AnimationBlueprint;

    // --- mesh ---
    // Replaces the mesh; with bReinitPose the pose restarts at the mesh's reference pose.
    void SetSkeletalMesh(USkeletalMesh* NewMesh, bool bReinitPose = true);
    void SetSkeletalMeshAsset(USkeletalMesh* NewMesh) { SetSkeletalMesh(NewMesh, true); }
    USkeletalMesh* GetSkeletalMeshAsset() const { return SkeletalMesh; }
    int32 GetNumMaterials() const override;
    UMaterialInterface* GetMaterial(int32 Index) const override;
    void SetMaterial(int32 Index, UMaterialInterface* Material) override;
    FBox GetLocalBounds() const override;

    // --- bones ---
    int32 GetNumBones() const;
    int32 GetBoneIndex(FName BoneName) const;                // INDEX_NONE when the mesh has no such bone
    FName GetBoneName(int32 BoneIndex) const;                 // none for an invalid index
    FName GetParentBone(FName BoneName) const;
    // World transform of a bone in the current pose; the component's transform for an invalid index.
    FTransform GetBoneTransform(int32 BoneIndex) const;
    // Bone transform composed with LocalToWorld instead of the component's transform.
    FTransform GetBoneTransform(int32 BoneIndex, const FTransform& LocalToWorld) const;
    FVector GetBoneLocation(FName BoneName, EBoneSpaces::Type Space = EBoneSpaces::WorldSpace) const;
    FQuat GetBoneQuaternion(FName BoneName, EBoneSpaces::Type Space = EBoneSpaces::WorldSpace) const;
    // Parent-local translation of a bone in the mesh's reference pose; zero for an invalid index.
    FVector GetRefPosePosition(int32 BoneIndex) const;
    FTransform GetRefPoseTransform(int32 BoneIndex) const;

    // Sockets are the mesh's bones. An unknown name gives the component's own transform (in RTS_Component: identity).
    FTransform GetSocketTransform(FName SocketName) const override { return GetSocketTransform(SocketName, RTS_World); }
    FTransform GetSocketTransform(FName SocketName, ERelativeTransformSpace Space) const;
    bool DoesSocketExist(FName SocketName) const override { return GetBoneIndex(SocketName) != INDEX_NONE; }

    // The current pose: every bone in component space, and parent-local.
    const TArray<FTransform>& GetComponentSpaceTransforms() const { return ComponentPose(); }
    const TArray<FTransform>& GetBoneSpaceTransforms() const { return BoneSpaceTransforms; }
    // Rebuilds component-space transforms from the parent-local pose (after the animation or a pose edit). The
    // bones are composed when first read, so a pose rewritten every frame and never read costs nothing.
    virtual void RefreshBoneTransforms();

    // --- animation: one asset played directly on the mesh ---
    void SetAnimationMode(EAnimationMode Mode) { AnimationMode = Mode; }
    EAnimationMode GetAnimationMode() const { return AnimationMode; }
    // Switches to single-animation mode and starts NewAnim at position 0 at the current play rate.
    void PlayAnimation(UAnimationAsset* NewAnim, bool bLooping);
    void SetAnimation(UAnimationAsset* NewAnim);
    UAnimationAsset* GetAnimation() const { return Animation; }
    void Play(bool bLooping);
    void Stop() { bPlaying = false; }
    bool IsPlaying() const { return bPlaying; }
    void SetPlayRate(float Rate) { PlayRate = Rate; }
    float GetPlayRate() const { return PlayRate; }
    bool IsLooping() const { return bLoopingAnim; }
    // Moves the animation to InPos seconds (clamped to its length, or wrapped when looping) and poses at once.
    // Notifies are not part of this engine; bFireNotifies is accepted for the callers' sake.
    void SetPosition(float InPos, bool bFireNotifies = true);
    float GetPosition() const { return Position; }
    float GetPlayLength() const;

    // --- skinning ---
    // LOD 0 vertices in component space for the current pose (reference positions without a pose).
    const TArray<FVector>& GetSkinnedPositions() const;
    const TArray<FVector>& GetSkinnedNormals() const;
    // Changes whenever the pose or mesh changed: the renderer re-uploads skinned vertices when it differs.
    uint32 GetPoseRevision() const { return PoseRevision; }

    void TickComponent(float DeltaTime) override;

protected:
    // Resets the parent-local pose to the mesh's reference pose.
    void InitPose();
    // Writes the animation's pose at Position into the parent-local pose.
    void ApplyAnimationPose();
    void MarkPoseChanged() { ++PoseRevision; }
    void UpdateSkinning() const;

    // The component-space pose, every bone composed: the way to read ComponentSpaceTransforms.
    const TArray<FTransform>& ComponentPose() const
    {
        if (FirstStaleBone < StaleBones.Num()) ComposeStaleBones();
        return ComponentSpaceTransforms;
    }
    // One bone in component space (Index valid), composing only it and its ancestors.
    const FTransform& ComponentBone(int32 Index) const;
    // After a bone was set directly: the bones after Index whose parent is Index or a later bone are composed
    // again from their parent-local transforms when read (a child of a bone set before Index keeps its value).
    void MarkStaleAfter(int32 Index);
    // Index now holds its value (set directly or composed).
    void MarkBoneCurrent(int32 Index) const
    {
        StaleBones[Index] = 0;
        AllStaleFrom = FMath::Max(AllStaleFrom, Index + 1);
    }
    // Composes every stale bone, parents before children.
    void ComposeStaleBones() const;

    USkeletalMesh* SkeletalMesh = nullptr;
    TArray<UMaterialInterface*> OverrideMaterials;  // null entries use the mesh's slot material
    UAnimationAsset* Animation = nullptr;

    // --- run-time state ---
    TArray<FTransform> BoneSpaceTransforms;       // parent-local pose
    // Pose in component space. A bone marked stale is BoneSpaceTransforms[b] * its parent's (a root: its own),
    // composed when read: the same products an eager pass would have made, since nothing they depend on
    // changes without marking the bone stale again.
    mutable TArray<FTransform> ComponentSpaceTransforms;
    mutable TArray<uint8> StaleBones;             // one per bone: 1 while ComponentSpaceTransforms[b] is stale
    mutable int32 FirstStaleBone = 0;             // no bone before this is stale
    mutable int32 AllStaleFrom = 0;               // every bone from this one on is stale (a rig set parents first
                                                  // after a refresh finds nothing to mark)
    float Position = 0.f;                         // animation time, s
    float PlayRate = 1.f;
    bool bPlaying = false;
    bool bLoopingAnim = false;
    uint32 PoseRevision = 1;
    const UAnimationAsset* PosedAnimation = nullptr;  // what SetPosition last posed, at which time and revision
    float PosedPosition = 0.f;
    uint32 PosedRevision = 0;
    mutable uint32 SkinnedRevision = 0;
    mutable TArray<FVector> SkinnedPositions;
    mutable TArray<FVector> SkinnedNormals;
    // One bone's reference-to-current transform as a 3x4 matrix (rotation and scale, then the translation) and
    // its rotation alone for the normals: a vertex's influence is then 9 products instead of two quaternion turns.
    struct FSkinMatrix
    {
        double M[3][4];
        double R[3][3];
    };
    mutable TArray<FSkinMatrix> SkinMatrices;
};

TALMO_REFLECT(USkeletalMeshComponent)
{
    TALMO_PROPERTY(SkeletalMesh, CPF_EditAnywhere);
    TALMO_PROPERTY(OverrideMaterials, CPF_EditAnywhere);
    TALMO_PROPERTY(Animation, CPF_EditAnywhere);
    TALMO_PROPERTY(bCastDynamicShadow, CPF_EditAnywhere);
}
