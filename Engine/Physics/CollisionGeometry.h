// The collision shapes of one primitive in its own space, with the component's world scale already applied.
#pragma once

#include "Engine/Core/Math.h"

class UPrimitiveComponent;

struct FCollisionElement
{
    enum class EType : uint8 { Box, Sphere, Capsule, Cylinder, Cone, Convex };
    EType Type = EType::Box;
    FTransform Local;              // rotation and translation in the component's space (no scale)
    FVector HalfExtent;            // box and cylinder half extents; cone: radius in X, half height in Z
    float Radius = 0.f;            // sphere, capsule
    float HalfHeight = 0.f;        // capsule, centre to the tip of a cap
    TArray<FVector> Points;        // convex hull points in the element's space
    int32 MaterialSlot = 0;
    const UPrimitiveComponent* Component = nullptr;  // the welded child that owns it; null for the primitive itself
};

struct FCollisionGeometry
{
    TArray<FCollisionElement> Elements;
    // Complex collision: triangles in component space, three indices each, and each triangle's material slot.
    TArray<FVector> Vertices;
    TArray<int32> Indices;
    TArray<int32> TriangleSlots;

    bool IsEmpty() const { return Elements.IsEmpty() && Indices.IsEmpty(); }
    void Reset()
    {
        Elements.Reset();
        Vertices.Reset();
        Indices.Reset();
        TriangleSlots.Reset();
    }
};
