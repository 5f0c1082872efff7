// UStaticMesh: geometry built from named primitives, with material slots, detail levels and collision.
#pragma once

#include "Engine/Object/Class.h"

class UMaterialInterface;

enum class EMeshPrimitive : uint8 { Box, Cylinder, Sphere, Capsule, Cone, Wedge };

// One primitive of a mesh in the mesh's own space. Size is the full extent of its local box
// (cylinder and cone: X and Y the diameters, Z the height, along +Z; capsule likewise; wedge: a box whose
// top face slopes down from -X to +X).
struct FMeshPrimitive
{
    EMeshPrimitive Shape = EMeshPrimitive::Box;
    FName Name;
    FTransform Transform;
    FVector Size{100, 100, 100};
    int32 Segments = 16;       // round shapes
    int32 MaterialSlot = 0;
    bool bCollides = true;     // part of the simple collision
};

struct FStaticMaterialSlot
{
    FName SlotName;
    UMaterialInterface* Material = nullptr;
};

enum class EMeshCollision : uint8
{
    None,     // no collision at all
    Simple,   // the primitives' own shapes (boxes, spheres, capsules; round shapes as convex hulls)
    Complex,  // the triangles
};

// Triangles for drawing and complex collision, per material slot, built once from the primitives.
struct FMeshSection
{
    int32 MaterialSlot = 0;
    TArray<FVector> Positions;
    TArray<FVector> Normals;
    TArray<FVector2D> UVs;
    TArray<uint32> Indices;
};

class UStaticMesh : public UObject
{
    TALMO_CLASS(UStaticMesh, UObject)

    TArray<FMeshPrimitive> Primitives;
    TArray<FStaticMaterialSlot> StaticMaterials;
    int32 NumLODs = 1;
    EMeshCollision Collision = EMeshCollision::Simple;
    FString AssetPath;

    int32 GetNumLODs() const { return NumLODs; }
    const TArray<FStaticMaterialSlot>& GetStaticMaterials() const { return StaticMaterials; }
    UMaterialInterface* GetMaterial(int32 Slot) const;
    FString GetPathName() const { return AssetPath; }
    // Bounds of every primitive, in mesh space.
    FBox GetBoundingBox() const;
    // Triangles of every primitive, grouped by material slot (built on first use).
    const TArray<FMeshSection>& GetSections() const;
    // Call after editing Primitives so sections and bounds are rebuilt.
    void MarkGeometryChanged();

private:
    mutable TArray<FMeshSection> Sections;
    mutable bool bSectionsBuilt = false;
};

TALMO_REFLECT_EMPTY(UStaticMesh)
