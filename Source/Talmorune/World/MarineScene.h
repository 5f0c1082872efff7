// The marine scene's own rotation helper, shared by the fish and seahorse animation and its tests.
#pragma once

#include "Engine/Core/Math.h"

// The quaternion of FRotator(Pitch, Yaw, 0), bit for bit: the same formula with the roll's sine and cosine fixed
// at sin 0 = 0 and cos 0 = 1, and no remainder taken of an angle already inside (-360, 360), whose remainder is
// itself. The marine life rewrites about a hundred instances at once, so the two unused sincos and remainders of
// each are most of that frame's cost.
FQuat MarineTurn(double Pitch, double Yaw);
