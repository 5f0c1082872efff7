// The rotation conversions and transform products give, bit for bit, what their plain forms compiled out of line
// give: over a table of awkward angles (zeros of both signs, whole turns, huge, infinite, NaN, subnormal) and over
// random transforms with flattened, negative and tiny scales. Equal bits, not near values: cached world transforms
// and the self-tests' reports depend on every bit staying as it was.
#include "Engine/Core/SameBits.h"
#include "Tests/Engine/Core/MathReference.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
FString Bits(const FQuat& Q) { return FString::Printf("(%a, %a, %a, %a)", Q.X, Q.Y, Q.Z, Q.W); }

TEST(MathExactness, RotatorQuaternionMatchesThePlainConversionOnAwkwardAngles)
{
    constexpr double Inf = std::numeric_limits<double>::infinity();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double Tiny = std::numeric_limits<double>::denorm_min();
    const double Angles[] = {0.0, -0.0, 360.0, -360.0, 720.0, -720.0, 359.99999999999994, -359.99999999999994, 180.0,
                             -180.0, 90.0, -90.0, 37.5, -1234.5, 1e300, -1e300, Inf, -Inf, NaN, -NaN, Tiny, -Tiny,
                             std::numeric_limits<double>::min(), -1e-310, 1e-300, 3600.0000001};
    for (const double P : Angles)
        for (const double Y : Angles)
            for (const double R : Angles)
            {
                const FRotator Rot(P, Y, R);
                const FQuat Got = Rot.Quaternion(), Want = MathReference::RotatorToQuat(Rot);
                ASSERT_TRUE(SameBits(Got, Want)) << FString::Printf("P=%a Y=%a R=%a", P, Y, R).Std() << " gave " << Bits(Got).Std()
                                                 << ", plainly " << Bits(Want).Std();
            }
}

TEST(MathExactness, InlineProductsMatchTheirPlainFormsOnRandomTransforms)
{
    FRandomStream Random(11);
    const auto Scalar = [&Random](double Range) {
        // Now and then a value an update meets at an edge: zero of either sign, below the inversion cut-off, or 1.
        switch (Random.RandRange(0, 9))
        {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return Random.FRandRange(-1e-8, 1e-8);
        case 3: return 1.0;
        default: return Random.FRandRange(-Range, Range);
        }
    };
    const auto Vector = [&](double Range) { return FVector(Scalar(Range), Scalar(Range), Scalar(Range)); };
    const auto Quat = [&]() {
        const FQuat Q(Scalar(1), Scalar(1), Scalar(1), Scalar(1));
        return Random.FRand() < 0.7 ? Q.GetNormalized() : Q;   // unnormalised ones too: products never normalise
    };
    const auto Transform = [&]() { return FTransform(Quat(), Vector(5000), Random.FRand() < 0.5 ? FVector(1, 1, 1) : Vector(3)); };
    for (int32 i = 0; i < 20000; ++i)
    {
        const FTransform A = Transform(), B = Transform();
        const FVector V = Vector(800);
        ASSERT_TRUE(SameBits(A.Rotation * B.Rotation, MathReference::Multiply(A.Rotation, B.Rotation))) << i;
        ASSERT_TRUE(SameBits(A.Rotation.RotateVector(V), MathReference::Rotate(A.Rotation, V))) << i;
        ASSERT_TRUE(SameBits(A * B, MathReference::Compose(A, B))) << i;
        ASSERT_TRUE(SameBits(A.Inverse(), MathReference::Inverse(A))) << i;
        ASSERT_TRUE(SameBits(A.GetRelativeTransform(B), MathReference::Relative(A, B))) << i;
        ASSERT_TRUE(SameBits(A.InverseTransformPosition(V), MathReference::InversePosition(A, V))) << i;
    }
}
}  // namespace
