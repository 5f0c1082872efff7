// Implementations of the rotation conversions, interpolation and angle helpers.
#include "Engine/Core/Math.h"

#include <random>

// Defines the shared vector, rotation and colour constants, then the angle, random number, vector,
// rotation, transform and box code. Quaternions are the hub: rotators become quaternions to turn
// vectors, to invert and to supply a matrix's axes, and both quaternions and matrices convert back
// to rotators. Rotators and the FMath angle helpers work in degrees, the quaternion angles in
// radians. The FMath random functions draw from one shared generator, while an FRandomStream
// advances its own Seed.
const FVector FVector::ZeroVector{0, 0, 0};
const FVector FVector::OneVector{1, 1, 1};
const FVector FVector::UpVector{0, 0, 1};
const FVector FVector::DownVector{0, 0, -1};
const FVector FVector::ForwardVector{1, 0, 0};
const FVector FVector::BackwardVector{-1, 0, 0};
const FVector FVector::RightVector{0, 1, 0};
const FVector FVector::LeftVector{0, -1, 0};
const FVector2D FVector2D::ZeroVector{0, 0};
const FRotator FRotator::ZeroRotator{0, 0, 0};
const FQuat FQuat::Identity{0, 0, 0, 1};
const FTransform FTransform::Identity{};
const FLinearColor FLinearColor::White{1, 1, 1, 1};
const FLinearColor FLinearColor::Black{0, 0, 0, 1};
const FLinearColor FLinearColor::Red{1, 0, 0, 1};
const FLinearColor FLinearColor::Green{0, 1, 0, 1};
const FLinearColor FLinearColor::Blue{0, 0, 1, 1};
const FLinearColor FLinearColor::Yellow{1, 1, 0, 1};
const FLinearColor FLinearColor::Transparent{0, 0, 0, 0};
const FLinearColor FLinearColor::Gray{0.5f, 0.5f, 0.5f, 1};
const FColor FColor::White{255, 255, 255};
const FColor FColor::Black{0, 0, 0};
const FColor FColor::Red{255, 0, 0};
const FColor FColor::Green{0, 255, 0};
const FColor FColor::Blue{0, 0, 255};
const FColor FColor::Yellow{255, 255, 0};
const FColor FColor::Cyan{0, 255, 255};
const FColor FColor::Orange{243, 156, 18};
const FColor FColor::Transparent{0, 0, 0, 0};

namespace FMath
{
// Folds an angle into the range above -180 up to and including 180: 270 gives -90, and -180 gives
// 180. fmod keeps the sign and leaves less than one turn, so a single correction is enough.
double UnwindDegrees(double A)
{
    A = std::fmod(A, 360.0);
    if (A > 180.0) A -= 360.0;
    else if (A <= -180.0) A += 360.0;
    return A;
}

// The shortest signed turn from A1 to A2: 350 to 10 is -340, which becomes 20. Unlike
// UnwindDegrees, a difference of exactly -180 stays negative.
double FindDeltaAngleDegrees(double A1, double A2)
{
    double D = std::fmod(A2 - A1, 360.0);
    if (D > 180.0) D -= 360.0;
    else if (D < -180.0) D += 360.0;
    return D;
}

// The allowed arc runs upward from MinDeg to MaxDeg and may cross zero. With 350 and 10 the half
// width is 10 and the centre 0, so an angle of 30 lies 30 from the centre and comes back as 10.
double ClampAngle(double Angle, double MinDeg, double MaxDeg)
{
    const double MaxDelta = FRotator::ClampAxis(MaxDeg - MinDeg) * 0.5;
    const double RangeCenter = FRotator::ClampAxis(MinDeg + MaxDelta);
    // Measuring from the centre with the wrapped difference sends an angle outside the arc to the
    // nearer end.
    const double DeltaFromCenter = UnwindDegrees(Angle - RangeCenter);
    if (DeltaFromCenter > MaxDelta) return UnwindDegrees(RangeCenter + MaxDelta);
    if (DeltaFromCenter < -MaxDelta) return UnwindDegrees(RangeCenter - MaxDelta);
    return UnwindDegrees(Angle);
}

double GetRangePct(double MinV, double MaxV, double Value)
{
    const double Div = MaxV - MinV;
    // A range of no width cannot be divided by, so it acts as a step: 0 below MaxV, 1 from there
    // on.
    if (IsNearlyZero(Div)) return Value >= MaxV ? 1.0 : 0.0;
    // Not clamped, so values outside the range give results below 0 or above 1. A reversed range
    // works too: from 10 to 0, the value 2.5 gives -7.5 / -10 = 0.75.
    return (Value - MinV) / Div;
}

double GetMappedRangeValueClamped(double InA, double InB, double OutA, double OutB, double Value)
{
    // Clamping the fraction rather than the output also works when OutA is larger than OutB.
    // Mapping 0..10 to 100..200, the value 15 gives 1.5, clamped to 1, hence 200.
    const double Pct = Clamp(GetRangePct(InA, InB, Value), 0.0, 1.0);
    return Lerp(OutA, OutB, Pct);
}

namespace
{
std::mt19937& Generator()
{
    // Created on first use with a fixed seed, so the draws repeat from run to run until RandInit
    // gives another seed.
    static std::mt19937 G(12345u);
    return G;
}
}  // namespace

void RandInit(uint32 Seed) { Generator().seed(Seed); }
double FRand() { return std::uniform_real_distribution<double>(0.0, 1.0)(Generator()); }
double FRandRange(double Lo, double Hi) { return Lo + (Hi - Lo) * FRand(); }
// Both ends are included. An empty or reversed range returns Lo without drawing, because the
// distribution requires its lower bound not to exceed its upper one.
int32 RandRange(int32 Lo, int32 Hi) { return Hi <= Lo ? Lo : std::uniform_int_distribution<int32>(Lo, Hi)(Generator()); }
}  // namespace FMath

double FRandomStream::FRand()
{
    // Linear congruential step, the same sequence on every machine.
    Seed = Seed * 196314165u + 907633515u;
    // Dropping the low eight bits of a 32-bit seed leaves 24 bits, so the result runs from 0 up to
    // but not including 1. The low bits of such a generator repeat with short periods, which is
    // why the high ones are used.
    return static_cast<double>(Seed >> 8) / static_cast<double>(1u << 24);
}

int32 FRandomStream::RandRange(int32 Lo, int32 Hi)
{
    // Returns before FRand, so the stream does not advance in this case.
    if (Hi <= Lo) return Lo;
    // The added one makes Hi reachable. For 3..5 the range is 3, and a draw of 0.9 gives 2.7, cut
    // to 2, hence 5. The count must fit in int32.
    const int32 Range = Hi - Lo + 1;
    return Lo + FMath::Min(static_cast<int32>(FRand() * Range), Range - 1);
}

FVector FRandomStream::VRand()
{
    // Draws points in a cube until one falls inside the unit ball. Normalising any cube point
    // would favour the corners; rejecting those outside the ball makes all directions equally
    // likely. The number of draws used therefore varies from call to call.
    for (;;)
    {
        const FVector V(FRandRange(-1, 1), FRandRange(-1, 1), FRandRange(-1, 1));
        const double S = V.SizeSquared();
        // The lower bound rejects points so near the centre that dividing by their length would be
        // imprecise or impossible.
        if (S > 1e-4 && S <= 1.0) return V / std::sqrt(S);
    }
}

FVector FVector::GetSafeNormal(double Tol, const FVector& ResultIfZero) const
{
    const double S = SizeSquared();
    // A vector of exactly unit length comes back bit for bit, without the square root.
    if (S == 1.0) return *this;
    // Tol is compared with the squared length: a Tol of 1e-8 rejects lengths below 1e-4.
    if (S < Tol) return ResultIfZero;
    return *this / std::sqrt(S);
}

// Judges only the horizontal length, so (0, 0, 5) returns ResultIfZero however long it is.
// Otherwise Z is dropped and the XY part gets unit length.
FVector FVector::GetSafeNormal2D(double Tol, const FVector& ResultIfZero) const
{
    const double S = SizeSquared2D();
    if (S < Tol) return ResultIfZero;
    const double Inv = 1.0 / std::sqrt(S);
    return {X * Inv, Y * Inv, 0};
}

bool FVector::Normalize(double Tol)
{
    // When this fails, the vector is left unchanged.
    const double S = SizeSquared();
    if (S < Tol) return false;
    *this /= std::sqrt(S);
    return true;
}

FVector FVector::GetClampedToMaxSize(double MaxSize) const
{
    // Catches zero and negative limits before the squaring below, which would turn a negative
    // limit into a positive one.
    if (MaxSize < UE_KINDA_SMALL_NUMBER) return FVector();
    const double S = SizeSquared();
    // Only vectors over the limit need the square root. (30, 40, 0) limited to 10 is scaled by 10
    // / 50 = 0.2 to (6, 8, 0).
    if (S > MaxSize * MaxSize) return *this * (MaxSize / std::sqrt(S));
    return *this;
}

FVector FVector::GetClampedToMaxSize2D(double MaxSize) const
{
    // Only the horizontal part is limited; Z passes through here and below.
    if (MaxSize < UE_KINDA_SMALL_NUMBER) return {0, 0, Z};
    const double S = SizeSquared2D();
    if (S > MaxSize * MaxSize)
    {
        const double K = MaxSize / std::sqrt(S);
        return {X * K, Y * K, Z};
    }
    return *this;
}

FRotator FVector::Rotation() const
{
    // Pitch is the elevation over the horizontal length and yaw the heading, so the vector's
    // length does not matter. A direction cannot tell roll, which stays 0. (0, 0, 5) gives pitch
    // 90 and yaw 0.
    return {FMath::RadiansToDegrees(std::atan2(Z, std::sqrt(X * X + Y * Y))), FMath::RadiansToDegrees(std::atan2(Y, X)), 0};
}

FRotator FVector::ToOrientationRotator() const { return Rotation(); }
FQuat FVector::ToOrientationQuat() const { return Rotation().Quaternion(); }

FVector2D FVector2D::GetSafeNormal(double Tol) const
{
    const double S = SizeSquared();
    if (S < Tol) return {};
    return *this / std::sqrt(S);
}

namespace
{
// The conversion written out in full, for rotators with an infinite or NaN axis: there the NaN that comes out
// depends on which operand each product takes first, so they keep this very code.
[[gnu::noinline]] FQuat QuaternionOfAnyRotator(double Pitch, double Yaw, double Roll)
{
    const double P = FMath::DegreesToRadians(std::fmod(Pitch, 360.0)) * 0.5;
    const double Y = FMath::DegreesToRadians(std::fmod(Yaw, 360.0)) * 0.5;
    const double R = FMath::DegreesToRadians(std::fmod(Roll, 360.0)) * 0.5;
    const double SP = std::sin(P), CP = std::cos(P);
    const double SY = std::sin(Y), CY = std::cos(Y);
    const double SR = std::sin(R), CR = std::cos(R);
    return {CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY, CR * CP * SY - SR * SP * CY, CR * CP * CY + SR * SP * SY};
}

// Sine and cosine of half a finite axis angle folded into one turn. Most axes are exactly zero and most others lie
// within one turn, where the fold would hand the angle back unchanged: both skip the library calls and give the very
// bits the calls would (a zero of either sign stays that zero through the scaling and the sine; its cosine is 1).
inline void HalfAxisSinCos(double Degrees, double& S, double& C)
{
    if (Degrees == 0.0)
    {
        S = Degrees;
        C = 1.0;
        return;
    }
    // Folding may negate the quaternion but keeps the rotation: 450 becomes 90, so the half angle
    // is 45 instead of 225, which flips the sign of both sine and cosine.
    const double Folded = FMath::Abs(Degrees) < 360.0 ? Degrees : std::fmod(Degrees, 360.0);
    const double Half = FMath::DegreesToRadians(Folded) * 0.5;
    S = std::sin(Half);
    C = std::cos(Half);
}
}  // namespace

// Rotator <-> quaternion. Yaw turns about +Z (+X toward +Y), pitch raises +X toward +Z (a turn about -Y),
// roll lowers +Y toward -Z (a turn about -X); roll applies first, then pitch, then yaw.
FQuat FRotator::Quaternion() const
{
    if (!std::isfinite(Pitch) || !std::isfinite(Yaw) || !std::isfinite(Roll)) return QuaternionOfAnyRotator(Pitch, Yaw, Roll);
    // Finite sines and cosines: every product is exact whichever operand comes first.
    double SP, CP, SY, CY, SR, CR;
    HalfAxisSinCos(Pitch, SP, CP);
    HalfAxisSinCos(Yaw, SY, CY);
    HalfAxisSinCos(Roll, SR, CR);
    // These are the same products as in QuaternionOfAnyRotator, so a change of convention must be
    // made in both. A yaw of 90 alone gives (0, 0, 0.7071, 0.7071).
    return {CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY, CR * CP * SY - SR * SP * CY, CR * CP * CY + SR * SP * SY};
}

FRotator::FRotator(const FQuat& Q) { *this = Q.Rotator(); }

FRotator FQuat::Rotator() const
{
    // For a unit quaternion this is half the sine of the pitch, so it lies within -0.5..0.5 and
    // reaches the ends when looking straight down or up.
    const double SingularityTest = Z * X - W * Y;
    const double YawY = 2.0 * (W * Z + X * Y);
    const double YawX = 1.0 - 2.0 * (Y * Y + Z * Z);
    // Corresponds to a pitch sine of 0.999999, about 89.92 degrees.
    constexpr double Threshold = 0.4999995;
    FRotator R;
    R.Yaw = FMath::RadiansToDegrees(std::atan2(YawY, YawX));
    if (SingularityTest < -Threshold)
    {
        R.Pitch = -90.0;
        // Looking straight up or down, yaw and roll turn about the same line and only their
        // combination is fixed. Yaw keeps the value found above and roll takes up the rest.
        R.Roll = FRotator::NormalizeAxis(-R.Yaw - 2.0 * FMath::RadiansToDegrees(std::atan2(X, W)));
    }
    else if (SingularityTest > Threshold)
    {
        R.Pitch = 90.0;
        R.Roll = FRotator::NormalizeAxis(R.Yaw - 2.0 * FMath::RadiansToDegrees(std::atan2(X, W)));
    }
    else
    {
        R.Pitch = FMath::RadiansToDegrees(FMath::Asin(2.0 * SingularityTest));
        R.Roll = FMath::RadiansToDegrees(std::atan2(-2.0 * (W * X + Y * Z), 1.0 - 2.0 * (X * X + Y * Y)));
    }
    return R;
}

bool FRotator::Equals(const FRotator& R, double Tol) const
{
    // The differences are wrapped before comparing, so 359 and -1 count as equal. The axes are
    // compared one by one, so two different sets of angles for the same rotation are not.
    return FMath::Abs(NormalizeAxis(Pitch - R.Pitch)) <= Tol && FMath::Abs(NormalizeAxis(Yaw - R.Yaw)) <= Tol &&
           FMath::Abs(NormalizeAxis(Roll - R.Roll)) <= Tol;
}

bool FRotator::IsNearlyZero(double Tol) const { return Equals(ZeroRotator, Tol); }

FRotator FRotator::GetNormalized() const { return {NormalizeAxis(Pitch), NormalizeAxis(Yaw), NormalizeAxis(Roll)}; }

FRotator FRotator::Clamp() const { return {ClampAxis(Pitch), ClampAxis(Yaw), ClampAxis(Roll)}; }

double FRotator::ClampAxis(double A)
{
    // fmod keeps the sign of A, so a negative remainder needs one more turn: -450 leaves -90,
    // which becomes 270.
    A = std::fmod(A, 360.0);
    if (A < 0.0) A += 360.0;
    return A;
}

// The direction of the rotated +X axis. Roll turns about that axis and so has no effect on it.
FVector FRotator::Vector() const
{
    const double P = FMath::DegreesToRadians(Pitch), Y = FMath::DegreesToRadians(Yaw);
    const double CP = std::cos(P);
    return {CP * std::cos(Y), CP * std::sin(Y), std::sin(P)};
}

// Each call converts the rotator again; to turn many vectors, convert once and use the quaternion.
FVector FRotator::RotateVector(const FVector& V) const { return Quaternion().RotateVector(V); }
FVector FRotator::UnrotateVector(const FVector& V) const { return Quaternion().UnrotateVector(V); }
// Goes through the quaternion because negating the three angles would not undo turns that are
// applied in a fixed order.
FRotator FRotator::GetInverse() const { return Quaternion().Inverse().Rotator(); }

// Axis must have unit length, since nothing here normalises it; another length would give a
// quaternion that is not a pure rotation.
FQuat::FQuat(const FVector& Axis, double AngleRad)
{
    const double S = std::sin(AngleRad * 0.5);
    X = Axis.X * S;
    Y = Axis.Y * S;
    Z = Axis.Z * S;
    W = std::cos(AngleRad * 0.5);
}

FQuat FQuat::GetNormalized() const
{
    const double S = X * X + Y * Y + Z * Z + W * W;
    // A quaternion too short to define a rotation becomes Identity instead of being divided by
    // almost nothing.
    if (S < UE_SMALL_NUMBER) return Identity;
    const double K = 1.0 / std::sqrt(S);
    return {X * K, Y * K, Z * K, W * K};
}

bool FQuat::Equals(const FQuat& Q, double Tol) const
{
    // q and -q are the same rotation.
    const auto Near = [Tol](const FQuat& A, const FQuat& B) {
        return FMath::Abs(A.X - B.X) <= Tol && FMath::Abs(A.Y - B.Y) <= Tol && FMath::Abs(A.Z - B.Z) <= Tol &&
               FMath::Abs(A.W - B.W) <= Tol;
    };
    return Near(*this, Q) || Near(*this, FQuat(-Q.X, -Q.Y, -Q.Z, -Q.W));
}

void FQuat::ToAxisAndAngle(FVector& Axis, double& AngleRad) const
{
    AngleRad = GetAngle();
    // For a unit quaternion this is the sine of half the angle, the length of (X, Y, Z). Max keeps
    // rounding in W from producing the root of a negative number.
    const double S = std::sqrt(FMath::Max(1.0 - W * W, 0.0));
    // With almost no rotation the axis is undefined, so +X stands in and the division is avoided.
    Axis = S >= 1e-4 ? FVector(X / S, Y / S, Z / S) : FVector(1, 0, 0);
}

double FQuat::AngularDistance(const FQuat& Q) const
{
    // The absolute value treats q and -q as the same rotation. From Identity to a yaw of 90 the
    // product is 0.7071, whose arc cosine is 45 degrees, doubled to 90. Min guards against
    // rounding above 1.
    const double D = FMath::Abs(Dot(*this, Q));
    return 2.0 * FMath::Acos(FMath::Min(D, 1.0));
}

FQuat FQuat::Slerp(const FQuat& A, const FQuat& B, double Alpha)
{
    double Cos = Dot(A, B);
    FQuat B2 = B;
    // Negating B keeps its rotation but makes the blend take the shorter way round.
    if (Cos < 0) { Cos = -Cos; B2 = FQuat(-B.X, -B.Y, -B.Z, -B.W); }
    double S0, S1;
    // Nearly equal rotations would divide by a sine close to zero, so they use plain linear
    // weights, which differ very little at such small angles.
    if (Cos < 0.9999)
    {
        const double Omega = std::acos(Cos);
        const double InvSin = 1.0 / std::sin(Omega);
        S0 = std::sin((1.0 - Alpha) * Omega) * InvSin;
        S1 = std::sin(Alpha * Omega) * InvSin;
    }
    else
    {
        S0 = 1.0 - Alpha;
        S1 = Alpha;
    }
    // Restores unit length, which the linear weights do not preserve exactly. Alpha is not
    // clamped, so values outside 0..1 extrapolate.
    return FQuat(S0 * A.X + S1 * B2.X, S0 * A.Y + S1 * B2.Y, S0 * A.Z + S1 * B2.Z, S0 * A.W + S1 * B2.W).GetNormalized();
}

FQuat FQuat::FindBetweenNormals(const FVector& A, const FVector& B)
{
    const double NormAB = 1.0;
    // For unit vectors at angle t, this is 1 + cos t and the cross product has length sin t. Both
    // are the half-angle values times 2 cos(t/2), a factor that normalising removes. +X to +Y
    // gives (0, 0, 1, 1), which becomes a 90 degree turn about Z.
    double W = NormAB + (A | B);
    FQuat R;
    if (W >= 1e-6 * NormAB)
    {
        R = FQuat(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X, W);
    }
    else
    {
        // Opposite vectors: turn half a revolution about any axis perpendicular to A.
        W = 0.0;
        // Both candidates are perpendicular to A, but either can vanish: the first for A along Y,
        // the second for A along X. Comparing X with Y picks one that does not.
        R = FMath::Abs(A.X) > FMath::Abs(A.Y) ? FQuat(-A.Z, 0.0, A.X, W) : FQuat(0.0, -A.Z, A.Y, W);
    }
    return R.GetNormalized();
}

FQuat FQuat::FindBetweenVectors(const FVector& A, const FVector& B)
{
    // FindBetweenNormals takes unit length for granted, so both inputs are normalised first.
    return FindBetweenNormals(A.GetSafeNormal(), B.GetSafeNormal());
}

FRotationMatrix::FRotationMatrix(const FRotator& R)
{
    const FQuat Q = R.Quaternion();
    AxisX = Q.GetAxisX();
    AxisY = Q.GetAxisY();
    AxisZ = Q.GetAxisZ();
}

FRotationMatrix FRotationMatrix::MakeFromX(const FVector& XAxis)
{
    const FVector NewX = XAxis.GetSafeNormal();
    // The reference direction must not be parallel to the given axis, or the cross product below
    // vanishes. World up serves unless the axis is nearly vertical; then world X does.
    const FVector Up = FMath::Abs(NewX.Z) < (1.0 - UE_KINDA_SMALL_NUMBER) ? FVector(0, 0, 1) : FVector(1, 0, 0);
    const FVector NewY = (Up ^ NewX).GetSafeNormal();
    return {NewX, NewY, NewX ^ NewY};
}

// Keeps the given direction as Y and chooses the other two freely, so world Y does not give the
// identity: X becomes (0, 0, 1) and Z becomes (-1, 0, 0).
FRotationMatrix FRotationMatrix::MakeFromY(const FVector& YAxis)
{
    const FVector NewY = YAxis.GetSafeNormal();
    const FVector Up = FMath::Abs(NewY.Z) < (1.0 - UE_KINDA_SMALL_NUMBER) ? FVector(0, 0, 1) : FVector(1, 0, 0);
    const FVector NewZ = (Up ^ NewY).GetSafeNormal();
    return {NewY ^ NewZ, NewY, NewZ};
}

// A vertical input uses world X as reference, so world Z yields X = (0, -1, 0) and Y = (1, 0, 0).
FRotationMatrix FRotationMatrix::MakeFromZ(const FVector& ZAxis)
{
    const FVector NewZ = ZAxis.GetSafeNormal();
    const FVector Up = FMath::Abs(NewZ.Z) < (1.0 - UE_KINDA_SMALL_NUMBER) ? FVector(0, 0, 1) : FVector(1, 0, 0);
    const FVector NewX = (Up ^ NewZ).GetSafeNormal();
    return {NewX, NewZ ^ NewX, NewZ};
}

// In the two-axis builders the first axis keeps its direction and the second only fixes the plane.
// X (1, 0, 0) with Y (1, 1, 0) gives Z (0, 0, 1) and straightens Y to (0, 1, 0). The inputs must
// not be parallel, as their cross product would vanish.
FRotationMatrix FRotationMatrix::MakeFromXY(const FVector& XAxis, const FVector& YAxis)
{
    const FVector NewX = XAxis.GetSafeNormal();
    const FVector NewZ = (NewX ^ YAxis.GetSafeNormal()).GetSafeNormal();
    return {NewX, NewZ ^ NewX, NewZ};
}

FRotationMatrix FRotationMatrix::MakeFromXZ(const FVector& XAxis, const FVector& ZAxis)
{
    const FVector NewX = XAxis.GetSafeNormal();
    // The operand order of each cross product (Z ^ X = Y, X ^ Y = Z, Y ^ Z = X) keeps the basis
    // right-handed; swapping the operands would mirror it.
    const FVector NewY = (ZAxis.GetSafeNormal() ^ NewX).GetSafeNormal();
    return {NewX, NewY, NewX ^ NewY};
}

FRotationMatrix FRotationMatrix::MakeFromYX(const FVector& YAxis, const FVector& XAxis)
{
    const FVector NewY = YAxis.GetSafeNormal();
    const FVector NewZ = (XAxis.GetSafeNormal() ^ NewY).GetSafeNormal();
    return {NewY ^ NewZ, NewY, NewZ};
}

FRotationMatrix FRotationMatrix::MakeFromYZ(const FVector& YAxis, const FVector& ZAxis)
{
    const FVector NewY = YAxis.GetSafeNormal();
    const FVector NewX = (NewY ^ ZAxis.GetSafeNormal()).GetSafeNormal();
    return {NewX, NewY, NewX ^ NewY};
}

FRotationMatrix FRotationMatrix::MakeFromZX(const FVector& ZAxis, const FVector& XAxis)
{
    // Here Z is exact, and the X axis stored is recomputed from Y and Z rather than taken from the
    // argument.
    const FVector NewZ = ZAxis.GetSafeNormal();
    const FVector NewY = (NewZ ^ XAxis.GetSafeNormal()).GetSafeNormal();
    return {NewY ^ NewZ, NewY, NewZ};
}

FRotationMatrix FRotationMatrix::MakeFromZY(const FVector& ZAxis, const FVector& YAxis)
{
    const FVector NewZ = ZAxis.GetSafeNormal();
    const FVector NewX = (YAxis.GetSafeNormal() ^ NewZ).GetSafeNormal();
    return {NewX, NewZ ^ NewX, NewZ};
}

FRotator FRotationMatrix::Rotator() const
{
    const FVector X = AxisX, Y = AxisY, Z = AxisZ;
    FRotator R(FMath::RadiansToDegrees(std::atan2(X.Z, std::sqrt(X.X * X.X + X.Y * X.Y))),
               FMath::RadiansToDegrees(std::atan2(X.Y, X.X)), 0);
    // Pitch and yaw come from the X axis alone. This is where the Y axis would point with no roll;
    // the angle of the real Y and Z axes against it gives the roll.
    const FVector SYAxis = FRotationMatrix(R).AxisY;
    R.Roll = FMath::RadiansToDegrees(std::atan2(Z | SYAxis, Y | SYAxis));
    return R;
}

FQuat FRotationMatrix::ToQuat() const
{
    // Rows of the rotation matrix as the engine stores it: the axes.
    const double M[3][3] = {{AxisX.X, AxisX.Y, AxisX.Z}, {AxisY.X, AxisY.Y, AxisY.Z}, {AxisZ.X, AxisZ.Y, AxisZ.Z}};
    // For a rotation the trace is 4W² - 1, so a positive trace means W is above one half in size
    // and can be divided by without losing precision.
    const double Trace = M[0][0] + M[1][1] + M[2][2];
    FQuat Q;
    if (Trace > 0.0)
    {
        // S is 1 / (4W). With identity axes the trace is 3, S is 0.25, W is 1 and the differences
        // below are zero.
        const double S = 0.5 / std::sqrt(Trace + 1.0);
        Q.W = 0.25 / S;
        Q.X = (M[1][2] - M[2][1]) * S;
        Q.Y = (M[2][0] - M[0][2]) * S;
        Q.Z = (M[0][1] - M[1][0]) * S;
    }
    else
    {
        // W may be near zero here, so the largest diagonal element selects the largest of X, Y and
        // Z to divide by instead. j and k follow i cyclically, which keeps the signs right.
        int i = 0;
        if (M[1][1] > M[0][0]) i = 1;
        if (M[2][2] > M[i][i]) i = 2;
        const int Next[3] = {1, 2, 0};
        const int j = Next[i], k = Next[j];
        double S = std::sqrt(M[i][i] - M[j][j] - M[k][k] + 1.0);
        double Qv[4];
        Qv[i] = 0.5 * S;
        S = 0.5 / S;
        Qv[3] = (M[j][k] - M[k][j]) * S;
        Qv[j] = (M[i][j] + M[j][i]) * S;
        Qv[k] = (M[i][k] + M[k][i]) * S;
        Q = FQuat(Qv[0], Qv[1], Qv[2], Qv[3]);
    }
    // Takes out the length error left by axes that are not exactly perpendicular or of unit
    // length.
    return Q.GetNormalized();
}

FVector FTransform::GetUnitAxis(EAxis A) const
{
    return Rotation.RotateVector(A == EAxis::X ? FVector(1, 0, 0) : (A == EAxis::Y ? FVector(0, 1, 0) : FVector(0, 0, 1)));
}

FVector FTransform::GetScaledAxis(EAxis A) const
{
    const double S = A == EAxis::X ? Scale3D.X : (A == EAxis::Y ? Scale3D.Y : Scale3D.Z);
    // A negative scale reverses the axis, and a zero scale gives a zero vector.
    return GetUnitAxis(A) * S;
}

bool FTransform::Equals(const FTransform& O, double Tol) const
{
    // One tolerance serves for quaternion components, distances and scale factors alike, though
    // their units differ.
    return Rotation.Equals(O.Rotation, Tol) && Translation.Equals(O.Translation, Tol) && Scale3D.Equals(O.Scale3D, Tol);
}

FBox& FBox::operator+=(const FVector& P)
{
    if (!IsValid)
    {
        // The first point becomes both corners, so whatever Min and Max held before cannot widen
        // the box.
        Min = Max = P;
        IsValid = true;
    }
    else
    {
        Min = {FMath::Min(Min.X, P.X), FMath::Min(Min.Y, P.Y), FMath::Min(Min.Z, P.Z)};
        Max = {FMath::Max(Max.X, P.X), FMath::Max(Max.Y, P.Y), FMath::Max(Max.Z, P.Z)};
    }
    return *this;
}

FBox& FBox::operator+=(const FBox& B)
{
    // An invalid box adds nothing. For a valid one its two extreme corners are enough, since both
    // boxes are aligned to the axes.
    if (B.IsValid)
    {
        *this += B.Min;
        *this += B.Max;
    }
    return *this;
}

bool FBox::Intersect(const FBox& B) const
{
    if (!IsValid || !B.IsValid) return false;
    // The boxes must overlap on all three axes. Equality counts, so 0..10 and 10..20 touch and
    // intersect.
    return Min.X <= B.Max.X && B.Min.X <= Max.X && Min.Y <= B.Max.Y && B.Min.Y <= Max.Y && Min.Z <= B.Max.Z && B.Min.Z <= Max.Z;
}

FBox FBox::TransformBy(const FTransform& T) const
{
    if (!IsValid) return {};
    FBox R;
    // The three bits of i choose the corner: 5 is Max.X, Min.Y, Max.Z. All eight are needed
    // because a rotation can make any corner the extreme one. The result encloses the turned box
    // and may be larger: a 2 by 2 square yawed by 45 degrees needs about 2.83 by 2.83.
    for (int i = 0; i < 8; ++i)
        R += T.TransformPosition(FVector(i & 1 ? Max.X : Min.X, i & 2 ? Max.Y : Min.Y, i & 4 ? Max.Z : Min.Z));
    return R;
}
