// UInstancedStaticMeshComponent: one static mesh drawn at many transforms in one instanced draw per section;
// UHierarchicalInstancedStaticMeshComponent is the same here (the grouping is an optimisation we do not need).
#pragma once

#include "Engine/World/StaticMeshComponent.h"

class UInstancedStaticMeshComponent : public UStaticMeshComponent
{
    TALMO_CLASS(UInstancedStaticMeshComponent, UStaticMeshComponent)

    // Adds an instance; the transform is relative to the component unless bWorldSpace. Returns its index.
    int32 AddInstance(const FTransform& InstanceTransform, bool bWorldSpace = false);
    // Removes one instance; later instances move down one index. False for an invalid index.
    bool RemoveInstance(int32 InstanceIndex);
    void ClearInstances();
    int32 GetInstanceCount() const { return PerInstanceTransforms.Num(); }
    // False (and OutTransform untouched) for an invalid index.
    bool GetInstanceTransform(int32 InstanceIndex, FTransform& OutTransform, bool bWorldSpace = false) const;
    // bMarkRenderStateDirty and bTeleport are accepted for callers' sake: instances are read every frame.
    bool UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewTransform, bool bWorldSpace = false,
                                 bool bMarkRenderStateDirty = false, bool bTeleport = false);
    void MarkRenderStateDirty() {}
    // Component-space instance transforms, in index order.
    const TArray<FTransform>& GetInstanceTransforms() const { return PerInstanceTransforms; }
    // Union of the mesh bounds at every instance (component space); invalid without instances or mesh.
    FBox GetLocalBounds() const override;
    // Instances farther than End from the view are not drawn (0: no limit); Start is kept for callers' sake.
    void SetCullDistances(int32 StartCullDistance, int32 EndCullDistance)
    {
        InstanceStartCullDistance = StartCullDistance;
        InstanceEndCullDistance = EndCullDistance;
    }

    int32 InstanceStartCullDistance = 0;  // cm
    int32 InstanceEndCullDistance = 0;    // cm; 0 draws at any distance

protected:
    TArray<FTransform> PerInstanceTransforms;  // relative to the component
};

// Reflected so that maps author a component's instances ("properties": {"PerInstanceTransforms": [...]}).
TALMO_REFLECT(UInstancedStaticMeshComponent)
{
    TALMO_PROPERTY(PerInstanceTransforms, CPF_EditAnywhere);
}

class UHierarchicalInstancedStaticMeshComponent : public UInstancedStaticMeshComponent
{
    TALMO_CLASS(UHierarchicalInstancedStaticMeshComponent, UInstancedStaticMeshComponent)
};

TALMO_REFLECT_EMPTY(UHierarchicalInstancedStaticMeshComponent)
