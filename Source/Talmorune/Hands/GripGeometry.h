// Grip surface geometry: the signed distance to a grip profile's surface and the hand's transform on a grip.
#pragma once

#include "Talmorune/Hands/GripProfile.h"

// Signed distance (cm) from Point, given in the grip frame, to the profile's surface: negative inside.
// Callers bring a world point into the grip frame with the carrying mesh's inverse world transform.
float GripSurfaceDistance(const FTalmoGripProfile& Profile, const FVector& Point);

// A profile's surface made ready for many distance queries: the unit axis and the box's rotation are worked
// out once. Distance gives exactly what GripSurfaceDistance gives for the same profile and point.
struct FGripSurface
{
    FGripSurface() = default;
    explicit FGripSurface(const FTalmoGripProfile& Profile);
    float Distance(const FVector& Point) const;
    // For the least distance over many points: Key grows with the distance, and FromKey(Key(p)) equals
    // Distance(p), so the least distance is FromKey of the least key, with one square root instead of one
    // per point.
    double Key(const FVector& Point) const;
    float FromKey(double Key) const;
    // Key for a surface of the given kind, for loops that choose the kind once.
    template <ETalmoGripSurface Kind>
    double KeyOf(const FVector& Point) const;

    ETalmoGripSurface Surface = ETalmoGripSurface::Capsule;
    FVector Center;
    FVector Axis;        // unit, or zero when the profile's axis is too short
    FQuat BoxRotation;   // box surfaces only
    FVector BoxExtent;
    float Radius = 0.f, HalfLength = 0.f, RingRadius = 0.f;
};

// World transform of one hand's wrist on a grip carried by a mesh at ObjectTransform. The palm turns by
// PalmRotation inside the mesh's frame; the hand sits 3.8 cm behind and Radius + 2.1 cm above the grip point
// along its own axes, plus that hand's offset, in world centimetres (the mesh's scale moves only the grip
// point). Scale is always 1.
FTransform ComputeGripHandTransform(const FTalmoGripProfile& Profile, const FTransform& ObjectTransform, bool bLeftHand);

// Inline: the closure search measures hundreds of thousands of points a frame.
inline float FGripSurface::Distance(const FVector& Point) const
{
    const FVector D = Point - Center;
    const float T = static_cast<float>(Axis | D);

    switch (Surface)
    {
    case ETalmoGripSurface::Sphere:
        return static_cast<float>(D.Size() - Radius);

    case ETalmoGripSurface::Torus:
    {
        const double Rho = (D - Axis * static_cast<double>(T)).Size();
        const float E = static_cast<float>(Rho) - RingRadius;
        return static_cast<float>(FMath::Sqrt(double(E) * E + double(T) * T) - Radius);
    }

    case ETalmoGripSurface::Box:
    {
        // The box's own axes are the grip frame's turned by PalmRotation; Radius does not thicken it.
        const FVector L = BoxRotation.UnrotateVector(D);
        const FVector Q = L.GetAbs() - BoxExtent;
        const FVector Outside(FMath::Max(Q.X, 0.0), FMath::Max(Q.Y, 0.0), FMath::Max(Q.Z, 0.0));
        return static_cast<float>(Outside.Size() + FMath::Min(Q.GetMax(), 0.0));
    }

    case ETalmoGripSurface::Capsule:
    default:
    {
        const float C = FMath::Max(-HalfLength, FMath::Min(HalfLength, T));
        return static_cast<float>((D - Axis * static_cast<double>(C)).Size() - Radius);
    }
    }
}

template <ETalmoGripSurface Kind>
inline double FGripSurface::KeyOf(const FVector& Point) const
{
    const FVector D = Point - Center;
    if constexpr (Kind == ETalmoGripSurface::Sphere)
        return D.SizeSquared();
    else if constexpr (Kind == ETalmoGripSurface::Torus)
    {
        const float T = static_cast<float>(Axis | D);
        const double Rho = (D - Axis * static_cast<double>(T)).Size();
        const float E = static_cast<float>(Rho) - RingRadius;
        return double(E) * E + double(T) * T;
    }
    else if constexpr (Kind == ETalmoGripSurface::Box)
        return Distance(Point);
    else
    {
        const float T = static_cast<float>(Axis | D);
        const float C = FMath::Max(-HalfLength, FMath::Min(HalfLength, T));
        return (D - Axis * static_cast<double>(C)).SizeSquared();
    }
}

inline double FGripSurface::Key(const FVector& Point) const
{
    switch (Surface)
    {
    case ETalmoGripSurface::Sphere: return KeyOf<ETalmoGripSurface::Sphere>(Point);
    case ETalmoGripSurface::Torus: return KeyOf<ETalmoGripSurface::Torus>(Point);
    case ETalmoGripSurface::Box: return KeyOf<ETalmoGripSurface::Box>(Point);
    case ETalmoGripSurface::Capsule:
    default: return KeyOf<ETalmoGripSurface::Capsule>(Point);
    }
}

inline float FGripSurface::FromKey(double K) const
{
    // Size() is the square root of SizeSquared(), so these are the distances' own last steps.
    return Surface == ETalmoGripSurface::Box ? static_cast<float>(K) : static_cast<float>(FMath::Sqrt(K) - Radius);
}
