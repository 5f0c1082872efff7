// Grip surface distances by surface shape, and the wrist placement on a grip.
#include "Talmorune/Hands/GripGeometry.h"

namespace
{
// The profile's axis at unit length; an axis too short to normalise gives no axis at all.
FVector UnitGripAxis(const FVector& Axis)
{
    const double S = Axis.SizeSquared();
    if (S == 1.0)
    {
        return Axis;
    }
    if (S >= static_cast<double>(1e-8f))
    {
        return Axis / FMath::Sqrt(S);
    }
    return FVector::ZeroVector;
}
}  // namespace

FGripSurface::FGripSurface(const FTalmoGripProfile& Profile)
    : Surface(Profile.Surface), Center(Profile.Center), Axis(UnitGripAxis(Profile.Axis)), BoxExtent(Profile.BoxExtent),
      Radius(Profile.Radius), HalfLength(Profile.HalfLength), RingRadius(Profile.RingRadius)
{
    if (Surface == ETalmoGripSurface::Box) BoxRotation = Profile.PalmRotation.Quaternion();
}

float FGripSurface::Distance(const FVector& Point) const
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

double FGripSurface::Key(const FVector& Point) const
{
    const FVector D = Point - Center;
    switch (Surface)
    {
    case ETalmoGripSurface::Sphere:
        return D.SizeSquared();
    case ETalmoGripSurface::Torus:
    {
        const float T = static_cast<float>(Axis | D);
        const double Rho = (D - Axis * static_cast<double>(T)).Size();
        const float E = static_cast<float>(Rho) - RingRadius;
        return double(E) * E + double(T) * T;
    }
    case ETalmoGripSurface::Box:
        return Distance(Point);
    case ETalmoGripSurface::Capsule:
    default:
    {
        const float T = static_cast<float>(Axis | D);
        const float C = FMath::Max(-HalfLength, FMath::Min(HalfLength, T));
        return (D - Axis * static_cast<double>(C)).SizeSquared();
    }
    }
}

float FGripSurface::FromKey(double K) const
{
    // Size() is the square root of SizeSquared(), so these are the distances' own last steps.
    return Surface == ETalmoGripSurface::Box ? static_cast<float>(K) : static_cast<float>(FMath::Sqrt(K) - Radius);
}

float GripSurfaceDistance(const FTalmoGripProfile& Profile, const FVector& Point)
{
    return FGripSurface(Profile).Distance(Point);
}

FTransform ComputeGripHandTransform(const FTalmoGripProfile& Profile, const FTransform& ObjectTransform, bool bLeftHand)
{
    // Not renormalised: the product of two unit rotations stays unit up to rounding.
    const FQuat Rotation = ObjectTransform.GetRotation() * Profile.PalmRotation.Quaternion();
    const FVector GripPoint = ObjectTransform.TransformPosition(Profile.Center + Profile.GripPointOffset);
    const FVector& Offset = bLeftHand ? Profile.LeftOffset : Profile.RightOffset;
    const FVector HandOffset(Offset.X - 3.8, Offset.Y, Offset.Z + Profile.Radius + 2.1);
    return FTransform(Rotation, GripPoint + Rotation.RotateVector(HandOffset), FVector(1, 1, 1));
}
