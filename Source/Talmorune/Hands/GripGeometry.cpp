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

float GripSurfaceDistance(const FTalmoGripProfile& Profile, const FVector& Point)
{
    const FVector D = Point - Profile.Center;
    const FVector A = UnitGripAxis(Profile.Axis);
    const float T = static_cast<float>(A | D);

    switch (Profile.Surface)
    {
    case ETalmoGripSurface::Sphere:
        return static_cast<float>(D.Size() - Profile.Radius);

    case ETalmoGripSurface::Torus:
    {
        const double Rho = (D - A * static_cast<double>(T)).Size();
        const float E = static_cast<float>(Rho) - Profile.RingRadius;
        return static_cast<float>(FMath::Sqrt(double(E) * E + double(T) * T) - Profile.Radius);
    }

    case ETalmoGripSurface::Box:
    {
        // The box's own axes are the grip frame's turned by PalmRotation; Radius does not thicken it.
        const FVector L = Profile.PalmRotation.Quaternion().UnrotateVector(D);
        const FVector Q = L.GetAbs() - Profile.BoxExtent;
        const FVector Outside(FMath::Max(Q.X, 0.0), FMath::Max(Q.Y, 0.0), FMath::Max(Q.Z, 0.0));
        return static_cast<float>(Outside.Size() + FMath::Min(Q.GetMax(), 0.0));
    }

    case ETalmoGripSurface::Capsule:
    default:
    {
        const float C = FMath::Max(-Profile.HalfLength, FMath::Min(Profile.HalfLength, T));
        return static_cast<float>((D - A * static_cast<double>(C)).Size() - Profile.Radius);
    }
    }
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
