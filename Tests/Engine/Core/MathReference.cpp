// Plain out-of-line forms of the rotation and transform products (see MathReference.h).
#include "Tests/Engine/Core/MathReference.h"

namespace MathReference
{
namespace
{
// Writes out quaternion and transform arithmetic term by term, as the values that other code is
// compared with bit for bit. The order of the operations is therefore part of the result, and
// regrouping a sum can change its last bit. Compose scales, rotates and then moves; Inverse,
// Relative and InversePosition undo that with the conjugate rotation and SafeInv, which turns a
// scale within 1e-8 of zero into 0 instead of a huge or infinite factor.
double SafeInv(double V) { return std::fabs(V) <= 1.e-8 ? 0.0 : 1.0 / V; }
FVector SafeInv(const FVector& V) { return {SafeInv(V.X), SafeInv(V.Y), SafeInv(V.Z)}; }
}  // namespace

FQuat RotatorToQuat(const FRotator& Rot)
{
    // Whole turns go first, then degrees become half angles in radians: 450 leaves 90, which gives
    // pi/4. An infinite angle becomes NaN here.
    const double P = std::fmod(Rot.Pitch, 360.0) * (std::numbers::pi / 180.0) * 0.5;
    const double Y = std::fmod(Rot.Yaw, 360.0) * (std::numbers::pi / 180.0) * 0.5;
    const double R = std::fmod(Rot.Roll, 360.0) * (std::numbers::pi / 180.0) * 0.5;
    const double SP = std::sin(P), CP = std::cos(P);
    const double SY = std::sin(Y), CY = std::cos(Y);
    const double SR = std::sin(R), CR = std::cos(R);
    return {CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY, CR * CP * SY - SR * SP * CY, CR * CP * CY + SR * SP * SY};
}

// The product turns by B first and then by A, which is why Compose passes the parent first.
FQuat Multiply(const FQuat& A, const FQuat& B)
{
    return {A.W * B.X + A.X * B.W + A.Y * B.Z - A.Z * B.Y, A.W * B.Y - A.X * B.Z + A.Y * B.W + A.Z * B.X,
            A.W * B.Z + A.X * B.Y - A.Y * B.X + A.Z * B.W, A.W * B.W - A.X * B.X - A.Y * B.Y - A.Z * B.Z};
}

FVector Rotate(const FQuat& Q, const FVector& V)
{
    const FVector Axis(Q.X, Q.Y, Q.Z);
    const FVector T = (Axis ^ V) * 2.0;
    return V + T * Q.W + (Axis ^ T);
}

FTransform Compose(const FTransform& Child, const FTransform& Parent)
{
    FTransform R;
    R.Rotation = Multiply(Parent.Rotation, Child.Rotation);
    R.Scale3D = Child.Scale3D * Parent.Scale3D;
    R.Translation = Rotate(Parent.Rotation, Parent.Scale3D * Child.Translation) + Parent.Translation;
    return R;
}

FTransform Inverse(const FTransform& T)
{
    const FQuat InvR(-T.Rotation.X, -T.Rotation.Y, -T.Rotation.Z, T.Rotation.W);
    const FVector InvS = SafeInv(T.Scale3D);
    return FTransform(InvR, InvS * Rotate(InvR, -T.Translation), InvS);
}

FTransform Relative(const FTransform& T, const FTransform& Other)
{
    const FVector InvS = SafeInv(Other.Scale3D);
    const FQuat InvR(-Other.Rotation.X, -Other.Rotation.Y, -Other.Rotation.Z, Other.Rotation.W);
    FTransform R;
    R.Scale3D = T.Scale3D * InvS;
    R.Rotation = Multiply(InvR, T.Rotation);
    // Undoes Compose backwards. With a parent at (0,0,100), yaw 90 and scale 2, (0,20,100) becomes
    // (0,20,0), then (20,0,0), then (10,0,0).
    R.Translation = Rotate(InvR, T.Translation - Other.Translation) * InvS;
    return R;
}

FVector InversePosition(const FTransform& T, const FVector& V)
{
    const FQuat InvR(-T.Rotation.X, -T.Rotation.Y, -T.Rotation.Z, T.Rotation.W);
    return Rotate(InvR, V - T.Translation) * SafeInv(T.Scale3D);
}
}  // namespace MathReference
