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
