// USkeleton and USkeletalMesh: a bone hierarchy with its reference pose, and skinned geometry bound to it.
// Read from ".skel.json" files; the first detail level stays on the CPU for skinning and for the game's queries.
#pragma once

#include "Engine/Object/Class.h"

class UMaterialInterface;

struct FMeshBoneInfo
{
    FName Name;
    int32 ParentIndex = INDEX_NONE;  // -1 for a root; a parent always precedes its children
};

// Bone names, parents and reference local transforms (each relative to its parent bone).
class FReferenceSkeleton
{
public:
    int32 GetNum() const { return BoneInfo.Num(); }
    const TArray<FMeshBoneInfo>& GetRefBoneInfo() const { return BoneInfo; }
    const TArray<FTransform>& GetRefBonePose() const { return BonePose; }
    // Index of the bone of that name (case-insensitive), or INDEX_NONE.
    int32 FindBoneIndex(FName BoneName) const;
    FName GetBoneName(int32 BoneIndex) const { return BoneInfo.IsValidIndex(BoneIndex) ? BoneInfo[BoneIndex].Name : NAME_None; }
    int32 GetParentIndex(int32 BoneIndex) const { return BoneInfo.IsValidIndex(BoneIndex) ? BoneInfo[BoneIndex].ParentIndex : INDEX_NONE; }
    bool IsValidIndex(int32 BoneIndex) const { return BoneInfo.IsValidIndex(BoneIndex); }

    // Appends a bone; false when the name is taken or the parent is not an earlier bone.
    bool AddBone(FName Name, int32 ParentIndex, const FTransform& LocalPose);

private:
    TArray<FMeshBoneInfo> BoneInfo;
    TArray<FTransform> BonePose;
    std::unordered_map<FName, int32> NameToIndex;
};

// Component-space transforms from parent-local ones: Out[b] = Local[b] * Out[parent].
void FillComponentSpaceTransforms(const FReferenceSkeleton& Skeleton, const TArray<FTransform>& Local, TArray<FTransform>& Out);

class USkeleton : public UObject
{
    TALMO_CLASS(USkeleton, UObject)

    FReferenceSkeleton ReferenceSkeleton;
    const FReferenceSkeleton& GetReferenceSkeleton() const { return ReferenceSkeleton; }
};

TALMO_REFLECT_EMPTY(USkeleton)

inline constexpr int32 MAX_TOTAL_INFLUENCES = 4;

// Up to four bone influences of one vertex; unused slots have weight 0.
struct FSkinWeightInfo
{
    int32 InfluenceBones[MAX_TOTAL_INFLUENCES] = {0, 0, 0, 0};
    float InfluenceWeights[MAX_TOTAL_INFLUENCES] = {0, 0, 0, 0};
};

// A run of triangles drawn with one material slot.
struct FSkelMeshRenderSection
{
    int32 MaterialIndex = 0;
    int32 BaseIndex = 0;     // first index in Indices
    int32 NumTriangles = 0;
};

// One detail level in the mesh's component space at its reference pose.
struct FSkeletalMeshLODRenderData
{
    TArray<FVector> Positions;
    TArray<FVector> Normals;
    TArray<FVector2D> UVs;
    TArray<FSkinWeightInfo> SkinWeights;  // one per vertex, weights summing to 1
    TArray<uint32> Indices;               // triangles, three per face
    TArray<FSkelMeshRenderSection> Sections;

    int32 GetNumVertices() const { return Positions.Num(); }
};

struct FSkeletalMaterial
{
    FName MaterialSlotName;
    UMaterialInterface* MaterialInterface = nullptr;
};

class USkeletalMesh : public UObject
{
    TALMO_CLASS(USkeletalMesh, UObject)

    USkeleton* Skeleton = nullptr;
    TArray<FSkeletalMaterial> Materials;
    TArray<FSkeletalMeshLODRenderData> LODs;  // LODs[0] is the one skinned and drawn
    FString AssetPath;

    USkeleton* GetSkeleton() const { return Skeleton; }
    const FReferenceSkeleton& GetRefSkeleton() const;
    const TArray<FSkeletalMaterial>& GetMaterials() const { return Materials; }
    UMaterialInterface* GetMaterial(int32 Slot) const;
    int32 GetNumLODs() const { return LODs.Num(); }
    const FSkeletalMeshLODRenderData* GetLOD(int32 Index) const { return LODs.IsValidIndex(Index) ? &LODs[Index] : nullptr; }
    FString GetPathName() const { return AssetPath; }

    // Reference pose of every bone in component space (built once, after loading).
    const TArray<FTransform>& GetComponentSpaceRefPose() const { return RefComponentPose; }
    // Inverse of each bone's component-space reference transform: takes a reference-pose vertex into bone space.
    const TArray<FTransform>& GetRefBasesInvMatrix() const { return RefBasesInv; }
    // Bounds of the reference-pose vertices (invalid without vertices).
    FBox GetImportedBounds() const { return Bounds; }

    // Derives the component-space reference pose, its inverses and the bounds; call after editing bones or vertices.
    void CalculateRefPoseAndBounds();

private:
    TArray<FTransform> RefComponentPose;
    TArray<FTransform> RefBasesInv;
    FBox Bounds;
};

TALMO_REFLECT_EMPTY(USkeletalMesh)

// Reads a skeletal mesh file (".skel.json"); null with OutError naming the file, line and field when it is malformed.
UObject* LoadSkeletalMeshFile(const FString& AssetPath, const FString& FilePath, FString& OutError);
