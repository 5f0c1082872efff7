// UPoseableMeshComponent: bone edits in component or world space, written back as parent-local transforms.
#include "Engine/Render/PoseableMeshComponent.h"

#include "Engine/Content/Material.h"
#include "Engine/Render/AnimSequence.h"
#include "Engine/Render/SkeletalMesh.h"

#include <cstring>

IMPLEMENT_CLASS(UPoseableMeshComponent)

namespace
{
uint64 Bits(double V)
{
    uint64 B;
    std::memcpy(&B, &V, sizeof(B));
    return B;
}
constexpr uint64 Magnitude = 0x7fffffffffffffffull, Exponent = 0x7ff0000000000000ull, One = 0x3ff0000000000000ull;
// Nonzero and finite: the magnitude's bits lie from the least subnormal's to the greatest finite value's.
bool NonzeroFinite(double V) { return (Bits(V) & Magnitude) - 1 < 0x7fefffffffffffffull; }
bool Finite(double V) { return (Bits(V) & Exponent) != Exponent; }

// A component that is only moved: its rotation the identity with positive zeros, its scale one.
bool IsMovedOnly(const FTransform& Component)
{
    const FQuat& C = Component.Rotation;
    const FVector& S = Component.Scale3D;
    return (Bits(C.X) | Bits(C.Y) | Bits(C.Z)) == 0 && Bits(C.W) == One && Bits(S.X) == One && Bits(S.Y) == One && Bits(S.Z) == One;
}

// A world transform in the frame of a component that is only moved, as the general relative transform gives it,
// without its arithmetic: that keeps each rotation component and subtracts the translation, bit for bit, as long
// as every value it adds zero products to is nonzero and finite (at a zero the sum's sign could differ, an
// infinity makes a NaN); false for those.
bool ToMovedComponent(const FTransform& World, const FTransform& Component, FTransform& Out)
{
    const FQuat& R = World.Rotation;
    const FVector V = World.Translation - Component.Translation;
    const FVector& S = World.Scale3D;
    if (!(NonzeroFinite(R.X) && NonzeroFinite(R.Y) && NonzeroFinite(R.Z) && NonzeroFinite(R.W) && NonzeroFinite(V.X) && NonzeroFinite(V.Y) &&
          NonzeroFinite(V.Z) && Finite(S.X) && Finite(S.Y) && Finite(S.Z)))
        return false;
    Out.Rotation = R;
    Out.Translation = V;
    Out.Scale3D = S;
    return true;
}

void WorldToComponent(const FTransform& World, const FTransform& Component, bool bMovedOnly, FTransform& Out)
{
    if (!bMovedOnly || !ToMovedComponent(World, Component, Out)) Out = World.GetRelativeTransform(Component);
}
}  // namespace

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
    FTransform Component = InTransform;
    if (Space == EBoneSpaces::WorldSpace)
    {
        const FTransform& ToWorld = GetComponentTransform();
        WorldToComponent(InTransform, ToWorld, IsMovedOnly(ToWorld), Component);
    }
    const int32 Parent = Ref.GetParentIndex(Index);
    BoneSpaceTransforms[Index] = Parent == INDEX_NONE ? Component : Component.GetRelativeTransform(ComponentBone(Parent));
    ComponentSpaceTransforms[Index] = Component;
    MarkBoneCurrent(Index);
    // The bones after this one follow it: composed again when next read (a rig sets its bones parents first,
    // so those are mostly set in turn before anyone reads them).
    MarkStaleAfter(Index);
    MarkPoseChanged();
}

void UPoseableMeshComponent::SetBoneTransformsInWorldSpace(const TArray<FTransform>& World, int32 Num)
{
    const int32 N = SkeletalMesh ? SkeletalMesh->GetRefSkeleton().GetNum() : 0;
    if (Num != N || World.Num() < N || BoneSpaceTransforms.Num() != N || ComponentSpaceTransforms.Num() != N || StaleBones.Num() != N)
    {
        for (int32 b = 0; b < Num && b < World.Num(); ++b) SetBoneTransformByIndex(b, World[b], EBoneSpaces::WorldSpace);
        return;
    }
    // Every bone in order, parents first: each parent read is the one just set, and when all are set none is stale.
    const FReferenceSkeleton& Ref = SkeletalMesh->GetRefSkeleton();
    const FTransform& ToWorld = GetComponentTransform();
    const bool bMovedOnly = IsMovedOnly(ToWorld);
    for (int32 b = 0; b < N; ++b)
    {
        FTransform& Component = ComponentSpaceTransforms[b];
        WorldToComponent(World[b], ToWorld, bMovedOnly, Component);
        const int32 Parent = Ref.GetParentIndex(b);
        BoneSpaceTransforms[b] = Parent == INDEX_NONE ? Component : Component.GetRelativeTransform(ComponentSpaceTransforms[Parent]);
        StaleBones[b] = 0;
        MarkPoseChanged();
    }
    FirstStaleBone = N;
    AllStaleFrom = N;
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
