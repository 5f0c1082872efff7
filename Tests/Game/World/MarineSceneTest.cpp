// The marine life's fast rotation: the same quaternion bits as the rotator's own conversion.
#include "Talmorune/World/MarineScene.h"

#include "Engine/Core/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
void ExpectSameAsRotator(double Pitch, double Yaw)
{
    const FQuat Fast = MarineTurn(Pitch, Yaw);
    const FQuat Full = FRotator(Pitch, Yaw, 0).Quaternion();
    EXPECT_TRUE(SameBits(Fast, Full)) << "pitch " << Pitch << " yaw " << Yaw << ": " << Fast.X << " " << Fast.Y << " " << Fast.Z
                                      << " " << Fast.W << " against " << Full.X << " " << Full.Y << " " << Full.Z << " " << Full.W;
}
}  // namespace

// Signed zeros, the edges of the remainder's range (where the angle itself and its remainder part), the turns
// past it, and what is not a number.
TEST(MarineSceneTest, TurnMatchesRotatorOnEdgeAngles)
{
    const double Inf = std::numeric_limits<double>::infinity();
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double Angles[] = {0.0, -0.0, 1e-300, -1e-300, 90.0, -90.0, 180.0, -180.0, 359.99999999999994, -359.99999999999994,
                             360.0, -360.0, 360.00000000000006, 720.0, -1080.5, 2345.678, 1e17, -1e17, Inf, -Inf, NaN};
    for (double P : Angles)
        for (double Y : Angles) ExpectSameAsRotator(P, Y);
}

// The fish's own range: small pitches and yaws that grow with the scene's time, as the float angles they are.
TEST(MarineSceneTest, TurnMatchesRotatorOverTheFishRange)
{
    for (int32 i = 0; i < 20000; ++i)
    {
        const float T = 0.0137f * i;
        const double Pitch = 3.f * std::sin(i + T);
        const double Yaw = 5.f * std::sin(i + 3.f * T) + FMath::RadiansToDegrees(2.399f * (i % 18) + 0.2f * T) + 90.f;
        ExpectSameAsRotator(Pitch, Yaw);
        ExpectSameAsRotator(0, 47.f * (i % 8) + 20.f * std::sin(0.3f * T));
    }
}

// The remainder against the library's own: both signs at and beside whole turns (where a rounded quotient lands on
// the next turn), zeros, the edge of the exact range and beyond it, and a sweep over the fish's angles.
TEST(MarineSceneTest, RemainderMatchesFmod)
{
    const auto Expect = [](double A) {
        const double Fast = MarineRemainder(A), Full = std::fmod(A, 360.0);
        EXPECT_TRUE(SameBits(Fast, Full)) << std::hexfloat << A << ": " << Fast << " against " << Full;
    };
    const double Inf = std::numeric_limits<double>::infinity();
    for (const double A : {0.0, 360.0, 4294967295.0, 4294967296.0, 1e300, Inf, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min()})
    {
        Expect(A);
        Expect(-A);
    }
    for (int32 Turn = 1; Turn < 5000; Turn += 7)
        for (const double A : {360.0 * Turn, std::nextafter(360.0 * Turn, 0.0), std::nextafter(360.0 * Turn, Inf), 360.0 * Turn + 180.0})
        {
            Expect(A);
            Expect(-A);
        }
    for (int32 i = 0; i < 200000; ++i) Expect(FMath::RadiansToDegrees(0.00731 * i) * (i % 2 ? -1.0 : 1.0) + 90.0);
}
