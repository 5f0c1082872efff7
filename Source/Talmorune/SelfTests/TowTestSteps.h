// What the tow truck self-tests share: stepping the truck alone, and turning the driver's view onto a point.
#pragma once

#include "Engine/Core/Math.h"

class ATalmoPlayer;
class ATalmoTowTruck;

namespace SelfTest
{
// The tow truck's own tick, ceil(Seconds x 60) times at 1/60 s inside this frame; nothing else advances.
void StepTowTruck(ATalmoTowTruck& Truck, float Seconds);
// The controller and the camera turned from the driver's eye toward Point (no roll), the look input reset.
void AimDriverViewAt(ATalmoPlayer& Player, ATalmoTowTruck& Truck, const FVector& Point);
}  // namespace SelfTest
