// Vector math with the engine's conventions: centimetres, Z up, X forward, Y right (left-handed),
// angles in degrees, positive yaw turns +X toward +Y, positive pitch raises +X toward +Z.
#pragma once

#include "Engine/Core/String.h"

#include <cmath>
#include <numbers>
#include <type_traits>

inline constexpr double UE_PI = std::numbers::pi;
inline constexpr double UE_SMALL_NUMBER = 1.e-8;
inline constexpr double UE_KINDA_SMALL_NUMBER = 1.e-4;

enum class EAxis : uint8 { None, X, Y, Z };

struct FVector;
struct FRotator;
struct FQuat;

namespace FMath
{
template <typename T> constexpr T Min(T A, T B) { return A < B ? A : B; }
template <typename T> constexpr T Max(T A, T B) { return A > B ? A : B; }
template <typename T> constexpr T Clamp(T V, T Lo, T Hi) { return V < Lo ? Lo : (V > Hi ? Hi : V); }
template <typename T> constexpr T Abs(T V) { return V < T(0) ? -V : V; }
template <typename T> constexpr T Square(T V) { return V * V; }
template <typename T> constexpr T Cube(T V) { return V * V * V; }
template <typename T> constexpr T Sign(T V) { return V > T(0) ? T(1) : (V < T(0) ? T(-1) : T(0)); }
template <typename T, typename U> constexpr T Lerp(const T& A, const T& B, U Alpha) { return A + (B - A) * Alpha; }

inline double Sqrt(double V) { return std::sqrt(V); }
inline double InvSqrt(double V) { return 1.0 / std::sqrt(V); }
inline double Sin(double V) { return std::sin(V); }
inline double Cos(double V) { return std::cos(V); }
inline double Tan(double V) { return std::tan(V); }
inline double Asin(double V) { return std::asin(Clamp(V, -1.0, 1.0)); }
inline double Acos(double V) { return std::acos(Clamp(V, -1.0, 1.0)); }
inline double Atan(double V) { return std::atan(V); }
inline double Atan2(double Y, double X) { return std::atan2(Y, X); }
inline double Exp(double V) { return std::exp(V); }
inline double Pow(double A, double B) { return std::pow(A, B); }
inline double Loge(double V) { return std::log(V); }
inline double Fmod(double A, double B) { return std::fmod(A, B); }
inline int32 FloorToInt(double V) { return static_cast<int32>(std::floor(V)); }
inline int32 CeilToInt(double V) { return static_cast<int32>(std::ceil(V)); }
inline int32 RoundToInt(double V) { return static_cast<int32>(std::floor(V + 0.5)); }
inline int32 TruncToInt(double V) { return static_cast<int32>(V); }
inline double Frac(double V) { return V - std::floor(V); }
inline constexpr double DegreesToRadians(double D) { return D * (UE_PI / 180.0); }
inline constexpr double RadiansToDegrees(double R) { return R * (180.0 / UE_PI); }
inline bool IsNearlyZero(double V, double Tol = UE_SMALL_NUMBER) { return Abs(V) <= Tol; }
inline bool IsNearlyEqual(double A, double B, double Tol = UE_SMALL_NUMBER) { return Abs(A - B) <= Tol; }
inline double SmoothStep(double A, double B, double X)
{
    if (X < A) return 0.0;
    if (X >= B) return 1.0;
    const double T = (X - A) / (B - A);
    return T * T * (3.0 - 2.0 * T);
}

// Moving a value toward a target, in the precision of the value: a float stays float all the way, so a
// float caller gets the same result as its own float arithmetic would. Each snaps onto Target once the
// squared gap is below UE_SMALL_NUMBER, unless it says otherwise.
namespace Detail
{
template <typename T> T InterpTo(T Current, T Target, T DeltaTime, T Speed)
{
    if (Speed <= T(0)) return Target;
    const T Gap = Target - Current;
    if (Gap * Gap < T(UE_SMALL_NUMBER)) return Target;
    return Current + Gap * Clamp(DeltaTime * Speed, T(0), T(1));
}
template <typename T> T InterpConstantTo(T Current, T Target, T DeltaTime, T Speed)
{
    const T Gap = Target - Current;
    if (Gap * Gap < T(UE_SMALL_NUMBER)) return Target;
    const T Step = Max(Speed * DeltaTime, T(0));
    return Current + Clamp(Gap, -Step, Step);
}
}  // namespace Detail

// Moves Current toward Target by the share Speed x DeltaTime of the gap, at most all of it (exponential
// ease); Speed 0 or less jumps to Target. All-float arguments take the float form.
inline double FInterpTo(double Current, double Target, double DeltaTime, double Speed) { return Detail::InterpTo(Current, Target, DeltaTime, Speed); }
template <typename T>
    requires std::is_same_v<T, float>
T FInterpTo(T Current, T Target, T DeltaTime, T Speed)
{
    return Detail::InterpTo(Current, Target, DeltaTime, Speed);
}
// Moves Current toward Target at a constant rate of Speed units per second; Speed 0 or less holds it
// (outside the snap). All-float arguments take the float form.
inline double FInterpConstantTo(double Current, double Target, double DeltaTime, double Speed)
{
    return Detail::InterpConstantTo(Current, Target, DeltaTime, Speed);
}
template <typename T>
    requires std::is_same_v<T, float>
T FInterpConstantTo(T Current, T Target, T DeltaTime, T Speed)
{
    return Detail::InterpConstantTo(Current, Target, DeltaTime, Speed);
}
// Moves Current toward Target by MaxStep, landing exactly on Target once it is within MaxStep (Current plus
// the gap can round off it), so a value stepped this way reaches its target and stays there.
inline float FStepTo(float Current, float Target, float MaxStep)
{
    const float Gap = Target - Current;
    if (Gap * Gap < float(UE_SMALL_NUMBER) || Abs(Gap) <= MaxStep) return Target;
    return Current + (Gap > 0.f ? MaxStep : -MaxStep);
}
// Moves Current toward Target by at most MaxStep, but leaves it where it is inside the snap band (a gap
// below 1e-4) instead of snapping onto Target.
inline float FStepToWithoutSnap(float Current, float Target, float MaxStep)
{
    const float Gap = Target - Current;
    if (Gap * Gap < float(UE_SMALL_NUMBER)) return Current;
    return Current + Clamp(Gap, -MaxStep, MaxStep);
}

// Angle folded into (-180, 180].
double UnwindDegrees(double A);
// Shortest signed turn from A1 to A2, in [-180, 180].
double FindDeltaAngleDegrees(double A1, double A2);
// Clamps an angle into the arc [Min, Max] (degrees), taking the nearer end when outside.
double ClampAngle(double Angle, double MinDeg, double MaxDeg);
double GetMappedRangeValueClamped(double InA, double InB, double OutA, double OutB, double Value);
double GetRangePct(double MinV, double MaxV, double Value);

// The process-wide random source; seeded with RandInit (a fixed seed at start-up).
void RandInit(uint32 Seed);
double FRand();  // [0, 1)
double FRandRange(double Lo, double Hi);
int32 RandRange(int32 Lo, int32 Hi);  // inclusive
}  // namespace FMath

// A seeded random stream for content that must come out the same every run.
class FRandomStream
{
public:
    explicit FRandomStream(int32 InSeed = 0) { Initialize(InSeed); }
    void Initialize(int32 InSeed) { Seed = static_cast<uint32>(InSeed); }
    double FRand();  // [0, 1)
    double FRandRange(double Lo, double Hi) { return Lo + (Hi - Lo) * FRand(); }
    int32 RandRange(int32 Lo, int32 Hi);
    FVector VRand();

private:
    uint32 Seed = 0;
};

struct FVector
{
    double X = 0, Y = 0, Z = 0;

    constexpr FVector() = default;
    constexpr FVector(double InX, double InY, double InZ) : X(InX), Y(InY), Z(InZ) {}
    explicit constexpr FVector(double V) : X(V), Y(V), Z(V) {}

    static const FVector ZeroVector, OneVector, UpVector, DownVector, ForwardVector, BackwardVector, RightVector, LeftVector;

    constexpr FVector operator+(const FVector& V) const { return {X + V.X, Y + V.Y, Z + V.Z}; }
    constexpr FVector operator-(const FVector& V) const { return {X - V.X, Y - V.Y, Z - V.Z}; }
    constexpr FVector operator-() const { return {-X, -Y, -Z}; }
    constexpr FVector operator*(double S) const { return {X * S, Y * S, Z * S}; }
    constexpr FVector operator/(double S) const { return {X / S, Y / S, Z / S}; }
    constexpr FVector operator*(const FVector& V) const { return {X * V.X, Y * V.Y, Z * V.Z}; }
    constexpr FVector operator/(const FVector& V) const { return {X / V.X, Y / V.Y, Z / V.Z}; }
    FVector& operator+=(const FVector& V) { X += V.X; Y += V.Y; Z += V.Z; return *this; }
    FVector& operator-=(const FVector& V) { X -= V.X; Y -= V.Y; Z -= V.Z; return *this; }
    FVector& operator*=(double S) { X *= S; Y *= S; Z *= S; return *this; }
    FVector& operator/=(double S) { X /= S; Y /= S; Z /= S; return *this; }
    FVector& operator*=(const FVector& V) { X *= V.X; Y *= V.Y; Z *= V.Z; return *this; }
    constexpr bool operator==(const FVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
    constexpr bool operator!=(const FVector& V) const { return !(*this == V); }
    // Dot product.
    constexpr double operator|(const FVector& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
    // Cross product.
    constexpr FVector operator^(const FVector& V) const { return {Y * V.Z - Z * V.Y, Z * V.X - X * V.Z, X * V.Y - Y * V.X}; }
    double& operator[](int32 I) { return I == 0 ? X : (I == 1 ? Y : Z); }
    double operator[](int32 I) const { return I == 0 ? X : (I == 1 ? Y : Z); }

    static constexpr double DotProduct(const FVector& A, const FVector& B) { return A | B; }
    static constexpr FVector CrossProduct(const FVector& A, const FVector& B) { return A ^ B; }
    static double Dist(const FVector& A, const FVector& B) { return (A - B).Size(); }
    static double Distance(const FVector& A, const FVector& B) { return (A - B).Size(); }
    static constexpr double DistSquared(const FVector& A, const FVector& B) { return (A - B).SizeSquared(); }
    static double Dist2D(const FVector& A, const FVector& B) { return (A - B).Size2D(); }
    static constexpr double DistSquared2D(const FVector& A, const FVector& B) { return (A - B).SizeSquared2D(); }

    double Size() const { return std::sqrt(SizeSquared()); }
    constexpr double SizeSquared() const { return X * X + Y * Y + Z * Z; }
    double Size2D() const { return std::sqrt(SizeSquared2D()); }
    constexpr double SizeSquared2D() const { return X * X + Y * Y; }
    double Length() const { return Size(); }
    bool IsNearlyZero(double Tol = UE_KINDA_SMALL_NUMBER) const
    {
        return FMath::Abs(X) <= Tol && FMath::Abs(Y) <= Tol && FMath::Abs(Z) <= Tol;
    }
    constexpr bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
    bool Equals(const FVector& V, double Tol = UE_KINDA_SMALL_NUMBER) const
    {
        return FMath::Abs(X - V.X) <= Tol && FMath::Abs(Y - V.Y) <= Tol && FMath::Abs(Z - V.Z) <= Tol;
    }
    // Unit vector, or the zero vector (ResultIfZero) when too short to normalise.
    FVector GetSafeNormal(double Tol = UE_SMALL_NUMBER) const { return GetSafeNormal(Tol, FVector(0, 0, 0)); }
    FVector GetSafeNormal(double Tol, const FVector& ResultIfZero) const;
    FVector GetSafeNormal2D(double Tol = UE_SMALL_NUMBER) const { return GetSafeNormal2D(Tol, FVector(0, 0, 0)); }
    FVector GetSafeNormal2D(double Tol, const FVector& ResultIfZero) const;
    FVector GetUnsafeNormal() const { return *this / Size(); }
    bool Normalize(double Tol = UE_SMALL_NUMBER);
    FVector GetClampedToMaxSize(double MaxSize) const;
    FVector GetClampedToMaxSize2D(double MaxSize) const;
    FVector GetAbs() const { return {FMath::Abs(X), FMath::Abs(Y), FMath::Abs(Z)}; }
    double GetMax() const { return FMath::Max(X, FMath::Max(Y, Z)); }
    double GetMin() const { return FMath::Min(X, FMath::Min(Y, Z)); }
    double GetAbsMax() const { return GetAbs().GetMax(); }
    // The direction as a rotator (pitch and yaw; roll 0).
    FRotator Rotation() const;
    FRotator ToOrientationRotator() const;
    FQuat ToOrientationQuat() const;
    FString ToString() const { return FString::Printf("X=%.3f Y=%.3f Z=%.3f", X, Y, Z); }
};

inline constexpr FVector operator*(double S, const FVector& V) { return V * S; }

struct FVector2D
{
    double X = 0, Y = 0;
    constexpr FVector2D() = default;
    constexpr FVector2D(double InX, double InY) : X(InX), Y(InY) {}
    static const FVector2D ZeroVector;
    constexpr FVector2D operator+(const FVector2D& V) const { return {X + V.X, Y + V.Y}; }
    constexpr FVector2D operator-(const FVector2D& V) const { return {X - V.X, Y - V.Y}; }
    constexpr FVector2D operator*(double S) const { return {X * S, Y * S}; }
    constexpr FVector2D operator/(double S) const { return {X / S, Y / S}; }
    constexpr FVector2D operator*(const FVector2D& V) const { return {X * V.X, Y * V.Y}; }
    constexpr bool operator==(const FVector2D& V) const { return X == V.X && Y == V.Y; }
    FVector2D& operator+=(const FVector2D& V) { X += V.X; Y += V.Y; return *this; }
    double Size() const { return std::sqrt(X * X + Y * Y); }
    constexpr double SizeSquared() const { return X * X + Y * Y; }
    FVector2D GetSafeNormal(double Tol = UE_SMALL_NUMBER) const;
};

struct FVector4
{
    double X = 0, Y = 0, Z = 0, W = 0;
    constexpr FVector4() = default;
    constexpr FVector4(double InX, double InY, double InZ, double InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    constexpr bool operator==(const FVector4& V) const { return X == V.X && Y == V.Y && Z == V.Z && W == V.W; }
    double& operator[](int32 I) { return I == 0 ? X : (I == 1 ? Y : (I == 2 ? Z : W)); }
    double operator[](int32 I) const { return I == 0 ? X : (I == 1 ? Y : (I == 2 ? Z : W)); }
};

struct FIntPoint
{
    int32 X = 0, Y = 0;
    constexpr FIntPoint() = default;
    constexpr FIntPoint(int32 InX, int32 InY) : X(InX), Y(InY) {}
    constexpr bool operator==(const FIntPoint& P) const { return X == P.X && Y == P.Y; }
};

struct FRotator
{
    double Pitch = 0, Yaw = 0, Roll = 0;

    constexpr FRotator() = default;
    constexpr FRotator(double InPitch, double InYaw, double InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll) {}
    explicit FRotator(const FQuat& Q);

    static const FRotator ZeroRotator;

    constexpr FRotator operator+(const FRotator& R) const { return {Pitch + R.Pitch, Yaw + R.Yaw, Roll + R.Roll}; }
    constexpr FRotator operator-(const FRotator& R) const { return {Pitch - R.Pitch, Yaw - R.Yaw, Roll - R.Roll}; }
    constexpr FRotator operator*(double S) const { return {Pitch * S, Yaw * S, Roll * S}; }
    FRotator& operator+=(const FRotator& R) { Pitch += R.Pitch; Yaw += R.Yaw; Roll += R.Roll; return *this; }
    constexpr bool operator==(const FRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
    constexpr bool operator!=(const FRotator& R) const { return !(*this == R); }
    FRotator& Add(double DPitch, double DYaw, double DRoll) { Pitch += DPitch; Yaw += DYaw; Roll += DRoll; return *this; }

    // Same orientation within Tol degrees per axis (angles compared after folding).
    bool Equals(const FRotator& R, double Tol = UE_KINDA_SMALL_NUMBER) const;
    bool IsNearlyZero(double Tol = UE_KINDA_SMALL_NUMBER) const;
    // Each axis folded into (-180, 180].
    FRotator GetNormalized() const;
    void Normalize() { *this = GetNormalized(); }
    // Each axis folded into [0, 360).
    FRotator Clamp() const;
    static double NormalizeAxis(double A) { return FMath::UnwindDegrees(A); }
    static double ClampAxis(double A);

    FQuat Quaternion() const;
    // Unit forward (+X) direction of this rotation.
    FVector Vector() const;
    FVector RotateVector(const FVector& V) const;
    FVector UnrotateVector(const FVector& V) const;
    FRotator GetInverse() const;
    FVector Euler() const { return {Roll, Pitch, Yaw}; }
    static FRotator MakeFromEuler(const FVector& E) { return {E.Y, E.Z, E.X}; }
    FString ToString() const { return FString::Printf("P=%.3f Y=%.3f R=%.3f", Pitch, Yaw, Roll); }
};

// Rotation quaternion. A * B applies B first, then A.
struct FQuat
{
    double X = 0, Y = 0, Z = 0, W = 1;

    constexpr FQuat() = default;
    constexpr FQuat(double InX, double InY, double InZ, double InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    // Rotation by AngleRad radians about Axis (unit), right-handed in XYZ coordinates: +Z turns +X toward +Y.
    FQuat(const FVector& Axis, double AngleRad);
    explicit FQuat(const FRotator& R) { *this = R.Quaternion(); }

    static const FQuat Identity;

    FQuat operator*(const FQuat& Q) const
    {
        return {W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y, W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
                W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W, W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z};
    }
    FQuat& operator*=(const FQuat& Q) { *this = *this * Q; return *this; }
    constexpr bool operator==(const FQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
    FVector operator*(const FVector& V) const { return RotateVector(V); }

    FVector RotateVector(const FVector& V) const
    {
        const FVector Q(X, Y, Z);
        const FVector T = (Q ^ V) * 2.0;
        return V + T * W + (Q ^ T);
    }
    FVector UnrotateVector(const FVector& V) const { return Inverse().RotateVector(V); }
    FQuat Inverse() const { return {-X, -Y, -Z, W}; }
    FQuat GetNormalized() const;
    void Normalize() { *this = GetNormalized(); }
    double Size() const { return std::sqrt(X * X + Y * Y + Z * Z + W * W); }
    bool Equals(const FQuat& Q, double Tol = UE_KINDA_SMALL_NUMBER) const;
    bool IsIdentity(double Tol = UE_SMALL_NUMBER) const { return Equals(Identity, Tol); }
    FRotator Rotator() const;
    FVector Euler() const { return Rotator().Euler(); }
    static FQuat MakeFromEuler(const FVector& E) { return FRotator::MakeFromEuler(E).Quaternion(); }
    FVector GetAxisX() const { return RotateVector(FVector(1, 0, 0)); }
    FVector GetAxisY() const { return RotateVector(FVector(0, 1, 0)); }
    FVector GetAxisZ() const { return RotateVector(FVector(0, 0, 1)); }
    FVector GetForwardVector() const { return GetAxisX(); }
    FVector GetRightVector() const { return GetAxisY(); }
    FVector GetUpVector() const { return GetAxisZ(); }
    FVector Vector() const { return GetAxisX(); }
    double GetAngle() const { return 2.0 * FMath::Acos(W); }
    void ToAxisAndAngle(FVector& Axis, double& AngleRad) const;
    // Angle in radians between the two orientations.
    double AngularDistance(const FQuat& Q) const;
    static double Dot(const FQuat& A, const FQuat& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W; }
    static FQuat Slerp(const FQuat& A, const FQuat& B, double Alpha);
    // The shortest rotation taking unit A onto unit B.
    static FQuat FindBetweenNormals(const FVector& A, const FVector& B);
    static FQuat FindBetweenVectors(const FVector& A, const FVector& B);
};

// An orthonormal basis built from one or two given axes; the rotation of frames made from directions.
struct FRotationMatrix
{
    FVector AxisX{1, 0, 0}, AxisY{0, 1, 0}, AxisZ{0, 0, 1};

    FRotationMatrix() = default;
    explicit FRotationMatrix(const FRotator& R);
    FRotationMatrix(const FVector& X, const FVector& Y, const FVector& Z) : AxisX(X), AxisY(Y), AxisZ(Z) {}

    static FRotationMatrix MakeFromX(const FVector& X);
    static FRotationMatrix MakeFromY(const FVector& Y);
    static FRotationMatrix MakeFromZ(const FVector& Z);
    static FRotationMatrix MakeFromXY(const FVector& X, const FVector& Y);
    static FRotationMatrix MakeFromXZ(const FVector& X, const FVector& Z);
    static FRotationMatrix MakeFromYX(const FVector& Y, const FVector& X);
    static FRotationMatrix MakeFromYZ(const FVector& Y, const FVector& Z);
    static FRotationMatrix MakeFromZX(const FVector& Z, const FVector& X);
    static FRotationMatrix MakeFromZY(const FVector& Z, const FVector& Y);

    FRotator Rotator() const;
    FQuat ToQuat() const;
    FVector GetScaledAxis(EAxis A) const { return A == EAxis::X ? AxisX : (A == EAxis::Y ? AxisY : AxisZ); }
    FVector GetUnitAxis(EAxis A) const { return GetScaledAxis(A).GetSafeNormal(); }
    FVector TransformVector(const FVector& V) const { return AxisX * V.X + AxisY * V.Y + AxisZ * V.Z; }
};

namespace FMath
{
// 1/V, with components of magnitude below 1e-8 taken as 0 (a flattened axis stays flat instead of exploding).
inline double SafeInv(double V) { return Abs(V) <= UE_SMALL_NUMBER ? 0.0 : 1.0 / V; }
inline FVector SafeInv(const FVector& V) { return {SafeInv(V.X), SafeInv(V.Y), SafeInv(V.Z)}; }
}  // namespace FMath

// Rotation, translation and per-axis scale. A point p maps to Rotation(Scale3D * p) + Translation.
// A * B applies A first, then B (a child's relative transform times its parent's world transform).
struct FTransform
{
    FQuat Rotation;
    FVector Translation;
    FVector Scale3D{1, 1, 1};

    FTransform() = default;
    explicit FTransform(const FVector& InTranslation) : Translation(InTranslation) {}
    explicit FTransform(const FQuat& InRotation) : Rotation(InRotation) {}
    explicit FTransform(const FRotator& InRotation) : Rotation(InRotation.Quaternion()) {}
    FTransform(const FQuat& InRotation, const FVector& InTranslation, const FVector& InScale = FVector(1, 1, 1))
        : Rotation(InRotation), Translation(InTranslation), Scale3D(InScale) {}
    FTransform(const FRotator& InRotation, const FVector& InTranslation, const FVector& InScale = FVector(1, 1, 1))
        : Rotation(InRotation.Quaternion()), Translation(InTranslation), Scale3D(InScale) {}

    static const FTransform Identity;

    // Inline, as are the quaternion products below it: a transform update composes one per part visited.
    FTransform operator*(const FTransform& Parent) const
    {
        FTransform R;
        R.Rotation = Parent.Rotation * Rotation;
        R.Scale3D = Scale3D * Parent.Scale3D;
        R.Translation = Parent.Rotation.RotateVector(Parent.Scale3D * Translation) + Parent.Translation;
        return R;
    }
    // Scale components with magnitude below 1e-8 invert to 0.
    FTransform Inverse() const
    {
        const FQuat InvR = Rotation.Inverse();
        const FVector InvS = FMath::SafeInv(Scale3D);
        return FTransform(InvR, InvS * InvR.RotateVector(-Translation), InvS);
    }
    // This transform expressed in Other's frame.
    FTransform GetRelativeTransform(const FTransform& Other) const
    {
        const FVector InvS = FMath::SafeInv(Other.Scale3D);
        const FQuat InvR = Other.Rotation.Inverse();
        FTransform R;
        R.Scale3D = Scale3D * InvS;
        R.Rotation = InvR * Rotation;
        R.Translation = InvR.RotateVector(Translation - Other.Translation) * InvS;
        return R;
    }

    FVector TransformPosition(const FVector& V) const { return Rotation.RotateVector(Scale3D * V) + Translation; }
    FVector TransformPositionNoScale(const FVector& V) const { return Rotation.RotateVector(V) + Translation; }
    FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(Scale3D * V); }
    FVector TransformVectorNoScale(const FVector& V) const { return Rotation.RotateVector(V); }
    FVector InverseTransformPosition(const FVector& V) const { return Rotation.UnrotateVector(V - Translation) * FMath::SafeInv(Scale3D); }
    FVector InverseTransformPositionNoScale(const FVector& V) const { return Rotation.UnrotateVector(V - Translation); }
    FVector InverseTransformVector(const FVector& V) const { return Rotation.UnrotateVector(V) * FMath::SafeInv(Scale3D); }
    FVector InverseTransformVectorNoScale(const FVector& V) const { return Rotation.UnrotateVector(V); }
    FQuat TransformRotation(const FQuat& Q) const { return Rotation * Q; }
    FQuat InverseTransformRotation(const FQuat& Q) const { return Rotation.Inverse() * Q; }

    FVector GetLocation() const { return Translation; }
    FVector GetTranslation() const { return Translation; }
    FQuat GetRotation() const { return Rotation; }
    FRotator Rotator() const { return Rotation.Rotator(); }
    FVector GetScale3D() const { return Scale3D; }
    void SetLocation(const FVector& V) { Translation = V; }
    void SetTranslation(const FVector& V) { Translation = V; }
    void SetRotation(const FQuat& Q) { Rotation = Q; }
    void SetScale3D(const FVector& S) { Scale3D = S; }
    FVector GetUnitAxis(EAxis A) const;
    FVector GetScaledAxis(EAxis A) const;
    bool Equals(const FTransform& O, double Tol = UE_KINDA_SMALL_NUMBER) const;
};

struct FLinearColor
{
    float R = 0, G = 0, B = 0, A = 1;
    constexpr FLinearColor() = default;
    constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.f) : R(InR), G(InG), B(InB), A(InA) {}
    static const FLinearColor White, Black, Red, Green, Blue, Yellow, Transparent, Gray;
    constexpr FLinearColor operator*(float S) const { return {R * S, G * S, B * S, A * S}; }
    constexpr FLinearColor operator+(const FLinearColor& C) const { return {R + C.R, G + C.G, B + C.B, A + C.A}; }
    constexpr bool operator==(const FLinearColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
    FLinearColor CopyWithNewOpacity(float NewA) const { return {R, G, B, NewA}; }
};

struct FColor
{
    uint8 R = 0, G = 0, B = 0, A = 255;
    constexpr FColor() = default;
    constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : R(InR), G(InG), B(InB), A(InA) {}
    static const FColor White, Black, Red, Green, Blue, Yellow, Cyan, Orange, Transparent;
    constexpr bool operator==(const FColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
    // Exact channels divided by 255 (no gamma).
    FLinearColor ReinterpretAsLinear() const { return {R / 255.f, G / 255.f, B / 255.f, A / 255.f}; }
};

// Axis-aligned box; IsValid is false for the empty box.
struct FBox
{
    FVector Min, Max;
    bool IsValid = false;

    FBox() = default;
    FBox(const FVector& InMin, const FVector& InMax) : Min(InMin), Max(InMax), IsValid(true) {}
    static FBox BuildAABB(const FVector& Center, const FVector& Extent) { return FBox(Center - Extent, Center + Extent); }

    FBox& operator+=(const FVector& P);
    FBox& operator+=(const FBox& B);
    FVector GetCenter() const { return (Min + Max) * 0.5; }
    FVector GetExtent() const { return (Max - Min) * 0.5; }
    FVector GetSize() const { return Max - Min; }
    void GetCenterAndExtents(FVector& C, FVector& E) const { C = GetCenter(); E = GetExtent(); }
    FBox ExpandBy(double W) const { return FBox(Min - FVector(W), Max + FVector(W)); }
    FBox ExpandBy(const FVector& W) const { return FBox(Min - W, Max + W); }
    FBox ShiftBy(const FVector& D) const { return FBox(Min + D, Max + D); }
    bool IsInside(const FVector& P) const { return P.X > Min.X && P.X < Max.X && P.Y > Min.Y && P.Y < Max.Y && P.Z > Min.Z && P.Z < Max.Z; }
    bool IsInsideOrOn(const FVector& P) const { return P.X >= Min.X && P.X <= Max.X && P.Y >= Min.Y && P.Y <= Max.Y && P.Z >= Min.Z && P.Z <= Max.Z; }
    bool Intersect(const FBox& B) const;
    // The bounding box of this box's eight corners under T.
    FBox TransformBy(const FTransform& T) const;
};
