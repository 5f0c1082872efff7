// Aiming the player's view as a mouse would: the look axes fed a share of the angle still to turn each frame,
// so the reticle converges on a point over a few frames through the ordinary smoothed mouse look.
#pragma once

#include "Engine/Core/Math.h"

class ATalmoPlayer;

namespace SelfTest
{
// To - From folded into [-180, 180] degrees.
double AngleDeltaDegrees(double From, double To);
// One frame's mouse-look input toward Target: 0.65 of the yaw and pitch still to turn, in mouse counts.
void SteerViewAt(ATalmoPlayer& Player, const FVector& Target);
}  // namespace SelfTest
