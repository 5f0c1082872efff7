// USkeletalMeshComponent: pose from the reference skeleton or the playing animation, bone queries, CPU skinning.
#include "Engine/Render/SkeletalMeshComponent.h"

#include "Engine/Content/Material.h"
#include "Engine/Render/AnimSequence.h"
#include "Engine/Render/SkeletalMesh.h"
#include "Engine/World/Actor.h"

#include <cstring>

// Holds a skeletal mesh's pose as parent-local transforms, composes component-space transforms
// from them on demand, and skins the first LOD on the CPU. Mesh changes, animation and scrubbing
// write the local transforms, then RefreshBoneTransforms marks the bones stale. Bone queries
// compose just the bone asked for and its stale ancestors, while ComposeStaleBones brings all of
// them up to date in one pass. PoseRevision ties the parts together: skinned vertices are kept
// until it differs from the revision they were built for. TickComponent moves the play position
// through SetPosition, which samples the animation.
IMPLEMENT_CLASS(USkeletalMeshComponent)

USkeletalMeshComponent::USkeletalMeshComponent()
{
    // The animation advances in the component's tick.
    PrimaryComponentTick.bCanEverTick = true;
    PrimaryComponentTick.TickGroup = TG_PrePhysics;
    SetCollisionProfileName(FName("CharacterMesh"));
}

void USkeletalMeshComponent::SetSkeletalMesh(USkeletalMesh* NewMesh, bool bReinitPose)
{
    // Has to be worked out before the assignment below, because GetNumBones still reads the old
    // mesh here. Only the bone counts are compared.
    const bool bBonesDiffer = !NewMesh || !SkeletalMesh || NewMesh->GetRefSkeleton().GetNum() != GetNumBones();
    SkeletalMesh = NewMesh;
    // A pose kept across meshes must at least fit the new skeleton.
    if (bReinitPose || bBonesDiffer) InitPose();
    // A playing or paused animation is sampled again at its current position, over whichever pose
    // was kept or reset above.
    if (Animation && SkeletalMesh) ApplyAnimationPose();
    // Comes last, since the steps before it change only the local transforms.
    RefreshBoneTransforms();
}

// Goes back to the reference pose, or empties the pose when there is no mesh. With empty arrays
// the index checks in the bone queries fail and they return their fallbacks.
void USkeletalMeshComponent::InitPose()
{
    if (!SkeletalMesh)
    {
        BoneSpaceTransforms.Reset();
        ComponentSpaceTransforms.Reset();
        StaleBones.Reset();
        MarkPoseChanged();
        return;
    }
    // Only local transforms are set here. RefreshBoneTransforms has to follow, as it does in
    // SetSkeletalMesh, to size the component-space arrays and mark them stale.
    BoneSpaceTransforms = SkeletalMesh->GetRefSkeleton().GetRefBonePose();
    MarkPoseChanged();
}

// Composes nothing itself, so several pose changes in a row cost little; the first query
// afterwards pays for the bones it needs.
void USkeletalMeshComponent::RefreshBoneTransforms()
{
    if (!SkeletalMesh)
    {
        ComponentSpaceTransforms.Reset();
        StaleBones.Reset();
        return;
    }
    // Both arrays get the same length, so an index valid in ComponentSpaceTransforms is also valid
    // in StaleBones.
    const int32 N = FMath::Min(SkeletalMesh->GetRefSkeleton().GetNum(), BoneSpaceTransforms.Num());
    ComponentSpaceTransforms.SetNum(N);
    StaleBones.SetNum(N);
    for (uint8& Stale : StaleBones) Stale = 1;
    // No bone below FirstStaleBone is stale, and every bone from AllStaleFrom on is. Zero for both
    // means the whole skeleton is stale.
    FirstStaleBone = 0;
    AllStaleFrom = 0;
    MarkPoseChanged();
}

// Composes one bone, recursing through its parents until it meets a root or a current bone. In a
// chain 0, 1, 2 with only 0 current, asking for 2 composes 1 and then 2; other branches stay
// stale. Index must be valid. Though const, it writes to the cached transforms.
const FTransform& USkeletalMeshComponent::ComponentBone(int32 Index) const
{
    if (Index >= FirstStaleBone && StaleBones[Index])
    {
        const int32 Parent = SkeletalMesh->GetRefSkeleton().GetParentIndex(Index);
        if (Parent == INDEX_NONE) ComponentSpaceTransforms[Index] = BoneSpaceTransforms[Index];
        else ComponentSpaceTransforms[Index] = BoneSpaceTransforms[Index] * ComponentBone(Parent);
        MarkBoneCurrent(Index);
    }
    return ComponentSpaceTransforms[Index];
}

void USkeletalMeshComponent::ComposeStaleBones() const
{
    const FReferenceSkeleton& Ref = SkeletalMesh->GetRefSkeleton();
    const int32 N = StaleBones.Num();
    // Ascending order means a parent is already current when its child reads it, so no recursion
    // is needed.
    for (int32 b = FirstStaleBone; b < N; ++b)
    {
        if (!StaleBones[b]) continue;
        const int32 Parent = Ref.GetParentIndex(b);
        ComponentSpaceTransforms[b] = Parent == INDEX_NONE ? BoneSpaceTransforms[b] : BoneSpaceTransforms[b] * ComponentSpaceTransforms[Parent];
        StaleBones[b] = 0;
    }
    // Both at N records that no stale bone is left.
    FirstStaleBone = N;
    AllStaleFrom = N;
}

// Called for a changed bone to mark what depends on it; the bone itself is not marked.
void USkeletalMeshComponent::MarkStaleAfter(int32 Index)
{
    const FReferenceSkeleton& Ref = SkeletalMesh->GetRefSkeleton();
    // Bones from AllStaleFrom on are stale already and need no visit.
    const int32 End = FMath::Min(StaleBones.Num(), AllStaleFrom);
    // A descendant's parent is at Index or later, so one comparison finds all of them without
    // walking the chains. It may also catch unrelated bones: for Index 2, a bone 5 under bone 3 is
    // marked even if 3 hangs from 0. That costs an extra composition but gives the same result.
    for (int32 b = Index + 1; b < End; ++b)
        if (Ref.GetParentIndex(b) >= Index)
        {
            StaleBones[b] = 1;
            FirstStaleBone = FMath::Min(FirstStaleBone, b);
        }
}

int32 USkeletalMeshComponent::GetNumMaterials() const
{
    // Overrides can reach past the mesh's slots: two slots and an override at index 4 give 5.
    return FMath::Max(SkeletalMesh ? SkeletalMesh->GetMaterials().Num() : 0, OverrideMaterials.Num());
}

UMaterialInterface* USkeletalMeshComponent::GetMaterial(int32 Index) const
{
    // A null override counts as none, so SetMaterial with null brings the mesh's own material
    // back.
    if (OverrideMaterials.IsValidIndex(Index) && OverrideMaterials[Index]) return OverrideMaterials[Index];
    return SkeletalMesh ? SkeletalMesh->GetMaterial(Index) : nullptr;
}

void USkeletalMeshComponent::SetMaterial(int32 Index, UMaterialInterface* Material)
{
    if (Index < 0) return;
    if (OverrideMaterials.Num() <= Index) OverrideMaterials.SetNum(Index + 1);
    OverrideMaterials[Index] = Material;
}

FBox USkeletalMeshComponent::GetLocalBounds() const
{
    if (!SkeletalMesh) return FBox(FVector::ZeroVector, FVector::ZeroVector);
    // The reference bounds widened by the bones' reach: a posed limb stays inside without re-measuring per frame.
    FBox B = SkeletalMesh->GetImportedBounds();
    for (const FTransform& T : ComponentPose())
        B += T.GetLocation();
    // Still invalid when there are neither vertices nor bones to enclose.
    if (!B.IsValid) return FBox(FVector::ZeroVector, FVector::ZeroVector);
    // Scales about the centre, not the origin. A side from 0 to 10 with BoundsScale 2 has centre 5
    // and half-size 10, so it becomes -5 to 15.
    const FVector C = B.GetCenter();
    const FVector E = B.GetExtent() * static_cast<double>(BoundsScale);
    return FBox(C - E, C + E);
}

int32 USkeletalMeshComponent::GetNumBones() const
{
    return SkeletalMesh ? SkeletalMesh->GetRefSkeleton().GetNum() : 0;
}

int32 USkeletalMeshComponent::GetBoneIndex(FName BoneName) const
{
    return SkeletalMesh ? SkeletalMesh->GetRefSkeleton().FindBoneIndex(BoneName) : INDEX_NONE;
}

FName USkeletalMeshComponent::GetBoneName(int32 BoneIndex) const
{
    return SkeletalMesh ? SkeletalMesh->GetRefSkeleton().GetBoneName(BoneIndex) : NAME_None;
}

FName USkeletalMeshComponent::GetParentBone(FName BoneName) const
{
    if (!SkeletalMesh) return NAME_None;
    const FReferenceSkeleton& Ref = SkeletalMesh->GetRefSkeleton();
    // Needs no checks in between: an unknown bone or a root gives INDEX_NONE, which GetBoneName
    // turns into NAME_None.
    return Ref.GetBoneName(Ref.GetParentIndex(Ref.FindBoneIndex(BoneName)));
}

FTransform USkeletalMeshComponent::GetBoneTransform(int32 BoneIndex) const
{
    return GetBoneTransform(BoneIndex, GetComponentTransform());
}

FTransform USkeletalMeshComponent::GetBoneTransform(int32 BoneIndex, const FTransform& LocalToWorld) const
{
    // An unknown bone falls back to the component's own transform.
    if (!ComponentSpaceTransforms.IsValidIndex(BoneIndex)) return LocalToWorld;
    return ComponentBone(BoneIndex) * LocalToWorld;
}

FVector USkeletalMeshComponent::GetBoneLocation(FName BoneName, EBoneSpaces::Type Space) const
{
    const int32 Index = GetBoneIndex(BoneName);
    // The fallback depends on the space: an unknown bone gives the zero vector in component space,
    // but the component's location otherwise.
    if (Space == EBoneSpaces::ComponentSpace)
        return ComponentSpaceTransforms.IsValidIndex(Index) ? ComponentBone(Index).GetLocation() : FVector::ZeroVector;
    return GetBoneTransform(Index).GetLocation();
}

FQuat USkeletalMeshComponent::GetBoneQuaternion(FName BoneName, EBoneSpaces::Type Space) const
{
    const int32 Index = GetBoneIndex(BoneName);
    if (Space == EBoneSpaces::ComponentSpace)
        return ComponentSpaceTransforms.IsValidIndex(Index) ? ComponentBone(Index).GetRotation() : FQuat::Identity;
    return GetBoneTransform(Index).GetRotation();
}

FVector USkeletalMeshComponent::GetRefPosePosition(int32 BoneIndex) const
{
    return GetRefPoseTransform(BoneIndex).GetLocation();
}

// The reference transform relative to the parent bone, not to the component, and unaffected by the
// current pose.
FTransform USkeletalMeshComponent::GetRefPoseTransform(int32 BoneIndex) const
{
    if (!SkeletalMesh) return FTransform::Identity;
    const TArray<FTransform>& Pose = SkeletalMesh->GetRefSkeleton().GetRefBonePose();
    return Pose.IsValidIndex(BoneIndex) ? Pose[BoneIndex] : FTransform::Identity;
}

// Sockets are looked up as bone names. An unknown name counts as the component's origin, so in
// world space it yields the component transform.
FTransform USkeletalMeshComponent::GetSocketTransform(FName SocketName, ERelativeTransformSpace Space) const
{
    const int32 Index = GetBoneIndex(SocketName);
    const FTransform Component = ComponentSpaceTransforms.IsValidIndex(Index) ? ComponentBone(Index) : FTransform::Identity;
    switch (Space)
    {
    case RTS_Component:
        return Component;
    case RTS_ParentBoneSpace:
    {
        const int32 Parent = SkeletalMesh ? SkeletalMesh->GetRefSkeleton().GetParentIndex(Index) : INDEX_NONE;
        // A root bone has no parent to be relative to and is returned in component space.
        if (!ComponentSpaceTransforms.IsValidIndex(Parent)) return Component;
        return Component.GetRelativeTransform(ComponentBone(Parent));
    }
    case RTS_Actor:
    {
        const FTransform World = Component * GetComponentTransform();
        const AActor* OwnerActor = GetOwner();
        const USceneComponent* Root = OwnerActor ? OwnerActor->GetRootComponent() : nullptr;
        return Root ? World.GetRelativeTransform(Root->GetComponentTransform()) : World;
    }
    case RTS_World:
    default:
        return Component * GetComponentTransform();
    }
}

void USkeletalMeshComponent::PlayAnimation(UAnimationAsset* NewAnim, bool bLooping)
{
    // The order matters: SetAnimation rewinds and clears bPlaying, so Play has to come after it.
    SetAnimationMode(EAnimationMode::AnimationSingleNode);
    SetAnimation(NewAnim);
    Play(bLooping);
}

void USkeletalMeshComponent::SetAnimation(UAnimationAsset* NewAnim)
{
    Animation = NewAnim;
    Position = 0.f;
    bPlaying = false;
    // The first frame is applied at once instead of waiting for a tick. With a null animation the
    // bones keep their last pose.
    if (Animation && SkeletalMesh)
    {
        ApplyAnimationPose();
        RefreshBoneTransforms();
    }
}

void USkeletalMeshComponent::Play(bool bLooping)
{
    // Continues from the current Position without rewinding.
    bLoopingAnim = bLooping;
    bPlaying = Animation != nullptr;
}

float USkeletalMeshComponent::GetPlayLength() const
{
    return Animation ? Animation->GetPlayLength() : 0.f;
}

void USkeletalMeshComponent::SetPosition(float InPos, bool /*bFireNotifies*/)
{
    const float Length = GetPlayLength();
    if (!std::isfinite(InPos)) InPos = 0.f;
    if (bLoopingAnim && Length > 0.f)
    {
        // Fmod keeps the sign of its first argument, so a negative result is lifted by one length.
        // With length 2, 5 becomes 1 and -0.5 becomes 1.5.
        InPos = static_cast<float>(FMath::Fmod(InPos, Length));
        if (InPos < 0.f) InPos += Length;
    }
    else
    {
        InPos = FMath::Clamp(InPos, 0.f, Length);
    }
    Position = InPos;
    if (Animation && SkeletalMesh)
    {
        // A grip scrubbed to where it already stands: the same tracks over the same untouched pose give the same
        // bones (animations are content, fixed once loaded), so the pose and its revision stay.
        if (Animation == PosedAnimation && std::memcmp(&Position, &PosedPosition, sizeof(float)) == 0 && PoseRevision == PosedRevision) return;
        ApplyAnimationPose();
        RefreshBoneTransforms();
        PosedAnimation = Animation;
        PosedPosition = Position;
        // Read after RefreshBoneTransforms has marked the pose changed, so it is the revision of
        // the pose just applied. A later change to the pose makes the comparison above fail and
        // the animation is sampled again.
        PosedRevision = PoseRevision;
    }
}

// Writes local transforms only; its callers follow it with RefreshBoneTransforms.
void USkeletalMeshComponent::ApplyAnimationPose()
{
    if (!Animation || !SkeletalMesh) return;
    const FReferenceSkeleton& Ref = SkeletalMesh->GetRefSkeleton();
    // A pose of the wrong size is replaced by the reference pose, so GetBonePose receives one
    // transform per bone.
    if (BoneSpaceTransforms.Num() != Ref.GetNum()) BoneSpaceTransforms = Ref.GetRefBonePose();
    Animation->GetBonePose(Position, Ref, BoneSpaceTransforms);
}

void USkeletalMeshComponent::TickComponent(float DeltaTime)
{
    if (!bPlaying || !Animation || !SkeletalMesh) return;
    // Returns before the position advances, so playback pauses while the component is not
    // rendered.
    if (VisibilityBasedAnimTickOption == EVisibilityBasedAnimTickOption::OnlyTickPoseWhenRendered && !ShouldRender()) return;
    // At rate 0 the pose only moves when scrubbed: nothing to redo.
    if (PlayRate == 0.f) return;
    const float Length = GetPlayLength();
    float Next = Position + DeltaTime * PlayRate;
    // Ends a one-shot animation at either end, as a negative PlayRate runs towards 0. With length
    // 2, a step from 1.9 to 2.1 stops at 2, and the pose for 2 is still applied below. Looping
    // positions are wrapped by SetPosition.
    if (!bLoopingAnim && (Next >= Length || Next <= 0.f))
    {
        Next = FMath::Clamp(Next, 0.f, Length);
        bPlaying = false;
    }
    SetPosition(Next, true);
}

const TArray<FVector>& USkeletalMeshComponent::GetSkinnedPositions() const
{
    UpdateSkinning();
    return SkinnedPositions;
}

const TArray<FVector>& USkeletalMeshComponent::GetSkinnedNormals() const
{
    UpdateSkinning();
    return SkinnedNormals;
}

void USkeletalMeshComponent::UpdateSkinning() const
{
    // Positions and normals are built together, so asking for both in one pose skins once.
    if (SkinnedRevision == PoseRevision) return;
    SkinnedRevision = PoseRevision;
    const FSkeletalMeshLODRenderData* LOD = SkeletalMesh ? SkeletalMesh->GetLOD(0) : nullptr;
    if (!LOD)
    {
        SkinnedPositions.Reset();
        SkinnedNormals.Reset();
        return;
    }
    const TArray<FTransform>& InvRef = SkeletalMesh->GetRefBasesInvMatrix();
    const TArray<FTransform>& Pose = ComponentPose();
    const int32 NumBones = FMath::Min(InvRef.Num(), Pose.Num());
    // Each bone's reference-to-current transform, applied to reference-pose vertices.
    SkinMatrices.SetNum(NumBones);
    for (int32 b = 0; b < NumBones; ++b)
    {
        // In the reference pose the two factors cancel out. A bone that moved from height 10 to 13
        // without turning gives a shift of 3 up.
        const FTransform T = InvRef[b] * Pose[b];
        FSkinMatrix& S = SkinMatrices[b];
        for (int32 c = 0; c < 3; ++c)
        {
            // Column c of a matrix is where the transform sends axis c. Doing this once per bone
            // leaves plain multiplications for each vertex. M carries scale and translation for
            // positions, while R leaves both out for normals.
            const FVector Axis(c == 0, c == 1, c == 2);
            const FVector Scaled = T.TransformVector(Axis), Turned = T.TransformVectorNoScale(Axis);
            for (int32 r = 0; r < 3; ++r) S.M[r][c] = Scaled[r], S.R[r][c] = Turned[r];
        }
        const FVector Move = T.GetTranslation();
        for (int32 r = 0; r < 3; ++r) S.M[r][3] = Move[r];
    }

    const int32 NumVerts = LOD->GetNumVertices();
    SkinnedPositions.SetNum(NumVerts);
    SkinnedNormals.SetNum(NumVerts);
    for (int32 v = 0; v < NumVerts; ++v)
    {
        const FVector& P = LOD->Positions[v];
        const FVector N = LOD->Normals.IsValidIndex(v) ? LOD->Normals[v] : FVector(0, 0, 1);
        const FSkinWeightInfo* W = LOD->SkinWeights.IsValidIndex(v) ? &LOD->SkinWeights[v] : nullptr;
        FVector OutP(0, 0, 0), OutN(0, 0, 0);
        double Total = 0;
        if (W)
        {
            for (int32 k = 0; k < MAX_TOTAL_INFLUENCES; ++k)
            {
                const double Weight = W->InfluenceWeights[k];
                const int32 Bone = W->InfluenceBones[k];
                // Skips unused slots and bones for which no matrix was built.
                if (Weight <= 0 || Bone < 0 || Bone >= NumBones) continue;
                const FSkinMatrix& S = SkinMatrices[Bone];
                OutP.X += (S.M[0][0] * P.X + S.M[0][1] * P.Y + S.M[0][2] * P.Z + S.M[0][3]) * Weight;
                OutP.Y += (S.M[1][0] * P.X + S.M[1][1] * P.Y + S.M[1][2] * P.Z + S.M[1][3]) * Weight;
                OutP.Z += (S.M[2][0] * P.X + S.M[2][1] * P.Y + S.M[2][2] * P.Z + S.M[2][3]) * Weight;
                OutN.X += (S.R[0][0] * N.X + S.R[0][1] * N.Y + S.R[0][2] * N.Z) * Weight;
                OutN.Y += (S.R[1][0] * N.X + S.R[1][1] * N.Y + S.R[1][2] * N.Z) * Weight;
                OutN.Z += (S.R[2][0] * N.X + S.R[2][1] * N.Y + S.R[2][2] * N.Z) * Weight;
                // Counts only the weights actually used, and the division below makes up for
                // skipped ones. If 0.25 of the weight is skipped, the sum is divided by 0.75 and
                // the vertex is not pulled towards the origin.
                Total += Weight;
            }
        }
        // A vertex without usable influences stays where the reference pose put it.
        SkinnedPositions[v] = Total > 0 ? OutP / Total : P;
        // A blend of differently turned normals is shorter than 1, so it is normalised again.
        SkinnedNormals[v] = Total > 0 ? OutN.GetSafeNormal() : N;
    }
}
