// The marine scene's own rotation helper, shared by the fish and seahorse animation and its tests.
#pragma once

#include "Engine/Core/Math.h"

// The quaternion of FRotator(Pitch, Yaw, 0), bit for bit: the same formula with the roll's sine and cosine fixed
// at sin 0 = 0 and cos 0 = 1, and each angle's remainder by MarineRemainder. The marine life rewrites about a
// hundred instances at once, so the unused sincos and the library remainders are much of that frame's cost.
FQuat MarineTurn(double Pitch, double Yaw);

// A pitch with the sine and cosine of its half angle, for many turns that share one pitch.
struct FMarinePitch
{
    double Angle, Sin, Cos;
};
FMarinePitch MarinePitch(double Pitch);
FQuat MarineTurn(const FMarinePitch& Pitch, double Yaw);

// std::fmod(Degrees, 360.0), bit for bit (signed zeros and NaNs included), in a few exact steps.
double MarineRemainder(double Degrees);
