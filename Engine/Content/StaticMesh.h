// UStaticMesh: geometry built from named primitives, with material slots, detail levels and collision.
#pragma once

#include "Engine/Object/Class.h"

class UMaterialInterface;

// Plane: a square in the local XY plane at z 0 facing +Z (Size.Z ignored; as simple collision a box of no thickness).
enum class EMeshPrimitive : uint8 { Box, Cylinder, Sphere, Capsule, Cone, Wedge, Plane };

// One primitive of a mesh in the mesh's own space. Size is the full extent of its local box, centred on the
// primitive's origin (cylinder and cone: X and Y the diameters, Z the height, along +Z, the cone's tip at +Z;
// capsule likewise, its caps' height the smaller radius; wedge: a box whose top face slopes from full height
// at -X down to 0 at +X).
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
// Each triangle (A, B, C) faces outward: (B - A) ^ (C - A) points out of the solid. Normals are per vertex
// (smooth around round shapes, flat on faces), UVs run 0..1 across each face or around each round shape.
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
    // Bounds of every primitive's local box, in mesh space (invalid for a mesh without primitives).
    FBox GetBoundingBox() const;
    // Triangles of every primitive, grouped by material slot (built on first use).
    const TArray<FMeshSection>& GetSections() const;
    // Call after editing Primitives so sections and bounds are rebuilt.
    void MarkGeometryChanged();
    // Names the state of the geometry: a new number at each MarkGeometryChanged, never one another mesh had, so a
    // box kept from GetBoundingBox stays right while it reads the same.
    uint64 GetGeometryRevision() const { return GeometryRevision; }
    // The newest geometry revision handed out: while it reads the same, no mesh's geometry changed (and no mesh was
    // made), so boxes kept from many meshes stay right without asking each of them.
    static uint64 GetLatestGeometryRevision();

private:
    static uint64 NewGeometryRevision();
    uint64 GeometryRevision = NewGeometryRevision();
    mutable TArray<FMeshSection> Sections;
    mutable bool bSectionsBuilt = false;
    mutable FBox Bounds;
    mutable bool bBoundsBuilt = false;
};

TALMO_REFLECT_EMPTY(UStaticMesh)

// Appends the triangles of one primitive (in mesh space) to Section.
void AppendPrimitiveTriangles(const FMeshPrimitive& Primitive, FMeshSection& Section);

// The built-in "/Engine/BasicShapes/" meshes by name ("Cube", "Sphere", "Cylinder", "Cone", "Plane"); null for others.
UStaticMesh* GetBasicShapeMesh(const FString& Name);

// Reads a mesh file (".mesh.json"); null with OutError naming the file, line and field when it is malformed.
UObject* LoadStaticMeshFile(const FString& AssetPath, const FString& FilePath, FString& OutError);
