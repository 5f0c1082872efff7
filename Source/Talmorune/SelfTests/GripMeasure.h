// Where a hand's skin lies against a grip: the skinned position of a bound sample on the arm mesh's current
// bones, and each part's least distance to the grip surface, as the steering-grip tests measure them.
#pragma once

#include "Engine/Core/Math.h"

class ATalmoForklift;
class ATalmoPlayer;
class UPoseableMeshComponent;
struct FHandSkinBinding;
struct FTalmoGripTarget;

namespace GripMeasure
{
// The distance reported for a part without bound samples, cm.
inline constexpr float NoSamples = 1000.f;

// The sample's world position: the weighted sum of its valid slots' bones (current world transforms of the
// arm mesh) applied to their offsets.
FVector SkinPoint(const UPoseableMeshComponent& Arm, const FHandSkinBinding& Sample);

// A world point in the target's frame: translation removed, rotation undone, each axis divided by the scale
// (0 on an axis whose scale is 1e-8 or less).
FVector IntoGripFrame(const FTransform& Target, const FVector& World);

// The least signed distance (cm, negative inside) from the grip surface to any of the hand's skin samples
// of that part (0 thumb .. 4 little finger, 5 palm); NoSamples when the part has none.
float PartGap(const ATalmoPlayer& Player, int32 Hand, int32 Part, const FTalmoGripTarget& Target);

// The least signed distance (cm) from the grip surface to the arm mesh's own skinned vertices of one material
// slot (0 the glove, 1 the sleeve); NoSamples when the slot draws nothing.
float MeshGap(const ATalmoPlayer& Player, int32 Hand, int32 Slot, const FTalmoGripTarget& Target);

// The least signed distance (cm) from the grip surface to any skinned vertex of the arm mesh, glove and sleeve
// alike; NoSamples when the mesh has no skinned vertices (nothing is drawn).
float ArmGap(const ATalmoPlayer& Player, int32 Hand, const FTalmoGripTarget& Target);

// Where a player stands to board the vehicle as its driver: a car's driver door point, a truck's driver-side
// door exit, else the vehicle's own place.
FVector DriverEntryPoint(const ATalmoForklift& Vehicle);
}  // namespace GripMeasure
