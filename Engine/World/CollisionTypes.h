// Collision channels, responses, query parameters and query shapes shared by the world's queries.
#pragma once

#include "Engine/Object/Object.h"

// Holds the vocabulary that collision queries and primitives share. A primitive answers each
// channel through a response container, while a query describes itself by its shape, its filter
// parameters and, when it searches by object type, a bit mask of channels. Channel values serve
// both as array indices and as bit positions, so their numbering ties the containers and the masks
// together.
class AActor;
class UPrimitiveComponent;

enum ECollisionChannel : uint8
{
    ECC_WorldStatic,
    ECC_WorldDynamic,
    ECC_Pawn,
    ECC_Visibility,
    ECC_Camera,
    ECC_PhysicsBody,
    ECC_Vehicle,
    ECC_Destructible,
    ECC_MAX
};

// Ignore is zero, so a response left out of an initialiser list means ignore, not block.
enum ECollisionResponse : uint8 { ECR_Ignore, ECR_Overlap, ECR_Block };

namespace ECollisionEnabled
{
enum Type : uint8 { NoCollision, QueryOnly, PhysicsOnly, QueryAndPhysics };
}

enum class ETeleportType : uint8 { None, TeleportPhysics, ResetPhysics };

// How a primitive answers each channel.
struct FCollisionResponseContainer
{
    // Blocks on all eight channels by default. The list must grow with the channel enum, because
    // an added channel without an entry here would start as ignored.
    ECollisionResponse Responses[ECC_MAX] = {ECR_Block, ECR_Block, ECR_Block, ECR_Block, ECR_Block, ECR_Block, ECR_Block, ECR_Block};

    void SetAllChannels(ECollisionResponse R)
    {
        for (auto& X : Responses) X = R;
    }
    // C indexes the array unchecked, so it must be below ECC_MAX.
    void SetResponse(ECollisionChannel C, ECollisionResponse R) { Responses[C] = R; }
    ECollisionResponse GetResponse(ECollisionChannel C) const { return Responses[C]; }
};

struct FCollisionResponseParams
{
    FCollisionResponseContainer CollisionResponse;
    static const FCollisionResponseParams DefaultResponseParam;
};

struct FCollisionQueryParams
{
    FName TraceTag;
    bool bTraceComplex = false;
    bool bReturnPhysicalMaterial = false;
    bool bReturnFaceIndex = false;
    bool bFindInitialOverlaps = true;
    bool bIgnoreTouches = false;
    TArray<const AActor*> IgnoredActors;
    TArray<const UPrimitiveComponent*> IgnoredComponents;

    FCollisionQueryParams() = default;
    FCollisionQueryParams(FName InTag, bool bInTraceComplex = false, const AActor* IgnoreActor = nullptr)
        : TraceTag(InTag), bTraceComplex(bInTraceComplex)
    {
        if (IgnoreActor) IgnoredActors.Add(IgnoreActor);
    }
    // Null is skipped and duplicates are dropped, so callers can pass an optional actor or add the
    // same one repeatedly.
    void AddIgnoredActor(const AActor* A) { if (A) IgnoredActors.AddUnique(A); }
    void AddIgnoredActors(const TArray<AActor*>& As) { for (const AActor* A : As) AddIgnoredActor(A); }
    void AddIgnoredComponent(const UPrimitiveComponent* C) { if (C) IgnoredComponents.AddUnique(C); }
    static const FCollisionQueryParams DefaultQueryParam;
};

// Object types a query looks for (by the primitives' own object channel).
struct FCollisionObjectQueryParams
{
    // One bit per channel, at the channel's own number; zero asks for no type and makes IsValid
    // false.
    uint32 ObjectTypesToQuery = 0;

    enum EInitType { AllObjects, AllStaticObjects, AllDynamicObjects };
    FCollisionObjectQueryParams() = default;
    explicit FCollisionObjectQueryParams(ECollisionChannel C) { AddObjectTypesToQuery(C); }
    // The static preset gives mask 1, the dynamic one 2 + 4 + 32 + 64 + 128 = 230, and all objects
    // 231. Visibility and Camera, bits 3 and 4, are in none of the presets.
    explicit FCollisionObjectQueryParams(EInitType T)
    {
        if (T == AllObjects || T == AllStaticObjects) AddObjectTypesToQuery(ECC_WorldStatic);
        if (T == AllObjects || T == AllDynamicObjects)
        {
            AddObjectTypesToQuery(ECC_WorldDynamic);
            AddObjectTypesToQuery(ECC_Pawn);
            AddObjectTypesToQuery(ECC_PhysicsBody);
            AddObjectTypesToQuery(ECC_Vehicle);
            AddObjectTypesToQuery(ECC_Destructible);
        }
    }
    // Adds to the mask without clearing it: ECC_Pawn is 2, so it sets bit 2, value 4.
    void AddObjectTypesToQuery(ECollisionChannel C) { ObjectTypesToQuery |= 1u << C; }
    bool HasType(ECollisionChannel C) const { return (ObjectTypesToQuery >> C) & 1u; }
    bool IsValid() const { return ObjectTypesToQuery != 0; }
};

// A query shape: a box (half extent), a sphere or a capsule (radius, half height including the caps), or a line.
struct FCollisionShape
{
    enum class EShape : uint8 { Line, Box, Sphere, Capsule };
    // A default-made shape is a line; the Make functions fill just the sizes their shape uses and
    // leave the others at zero.
    EShape ShapeType = EShape::Line;
    FVector HalfExtent;   // box
    float Radius = 0.f;   // sphere, capsule
    float HalfHeight = 0.f;  // capsule, cm from centre to the tip of a cap

    static FCollisionShape MakeBox(const FVector& HalfExtent)
    {
        FCollisionShape S;
        S.ShapeType = EShape::Box;
        S.HalfExtent = HalfExtent;
        return S;
    }
    static FCollisionShape MakeSphere(float Radius)
    {
        FCollisionShape S;
        S.ShapeType = EShape::Sphere;
        S.Radius = Radius;
        return S;
    }
    static FCollisionShape MakeCapsule(float Radius, float HalfHeight)
    {
        FCollisionShape S;
        S.ShapeType = EShape::Capsule;
        S.Radius = Radius;
        // The half height includes the cap, so it can't be less than the radius: radius 50 with
        // half height 30 becomes 50, which is a sphere.
        S.HalfHeight = FMath::Max(HalfHeight, Radius);
        return S;
    }
    bool IsLine() const { return ShapeType == EShape::Line; }
    FVector GetBox() const { return HalfExtent; }
    float GetSphereRadius() const { return Radius; }
    float GetCapsuleRadius() const { return Radius; }
    float GetCapsuleHalfHeight() const { return HalfHeight; }
};
