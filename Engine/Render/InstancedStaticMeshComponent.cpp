// Instance bookkeeping of instanced static meshes; the renderer draws the instances in one batch per section.
#include "Engine/Render/InstancedStaticMeshComponent.h"

#include "Engine/Content/StaticMesh.h"

IMPLEMENT_CLASS(UInstancedStaticMeshComponent)
IMPLEMENT_CLASS(UHierarchicalInstancedStaticMeshComponent)

// Every change of the instances is told to the owner: boxes kept from its parts are made from them. A map's authored
// instances are written before the component registers, which tells it too.
int32 UInstancedStaticMeshComponent::AddInstance(const FTransform& InstanceTransform, bool bWorldSpace)
{
    NoteOwnerComponentsChanged();
    return PerInstanceTransforms.Add(bWorldSpace ? InstanceTransform.GetRelativeTransform(GetComponentTransform()) : InstanceTransform);
}

bool UInstancedStaticMeshComponent::RemoveInstance(int32 InstanceIndex)
{
    if (!PerInstanceTransforms.IsValidIndex(InstanceIndex)) return false;
    PerInstanceTransforms.RemoveAt(InstanceIndex);
    NoteOwnerComponentsChanged();
    return true;
}

void UInstancedStaticMeshComponent::ClearInstances()
{
    PerInstanceTransforms.Reset();
    NoteOwnerComponentsChanged();
}

bool UInstancedStaticMeshComponent::GetInstanceTransform(int32 InstanceIndex, FTransform& OutTransform, bool bWorldSpace) const
{
    if (!PerInstanceTransforms.IsValidIndex(InstanceIndex)) return false;
    const FTransform& Local = PerInstanceTransforms[InstanceIndex];
    OutTransform = bWorldSpace ? Local * GetComponentTransform() : Local;
    return true;
}

bool UInstancedStaticMeshComponent::UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewTransform, bool bWorldSpace,
                                                            bool, bool)
{
    if (!PerInstanceTransforms.IsValidIndex(InstanceIndex)) return false;
    PerInstanceTransforms[InstanceIndex] = bWorldSpace ? NewTransform.GetRelativeTransform(GetComponentTransform()) : NewTransform;
    NoteOwnerComponentsChanged();
    return true;
}

FBox UInstancedStaticMeshComponent::GetLocalBounds() const
{
    FBox Result;
    if (!StaticMesh) return Result;
    const FBox MeshBox = StaticMesh->GetBoundingBox();
    if (!MeshBox.IsValid) return Result;
    for (const FTransform& T : PerInstanceTransforms) Result += MeshBox.TransformBy(T);
    return Result;
}
