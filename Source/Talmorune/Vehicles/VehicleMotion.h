// The shared kinematic move of every land vehicle and the boat: small sub-steps tested by the vehicle's own
// pose test, ground following, wall sliding with friction, and the ground snap under a candidate pose.
#pragma once

#include "Engine/World/HitResult.h"

#include <memory>
#include <type_traits>

class AActor;

// Ground found this close to a vehicle's present height is the height it already stands at. The ground traces land
// a few float steps apart depending on where they start, so following them exactly would move a parked vehicle
// every frame by a hundred-thousandth of a centimetre; this keeps it still and its ride within 10 µm of the ground.
constexpr double GroundRestToleranceCm = 1e-3;

// What one frame's move did.
struct FTalmoMoveResult
{
    bool Blocked = false;        // some sub-step's full move (translation and turn) was refused by the pose test
    float MovedDistance = 0.f;   // cm travelled on the ground plane, summed over the sub-steps
    float ImpactFactor = 0.f;    // 0..1, largest share of a sliding sub-step's motion that pointed into the wall
    FHitResult Hit;              // the last blocking hit the pose test reported; empty (time 1) when none
};

// The vehicle's pose test: true when the vehicle may stand at (Location, Rotation); when it refuses and OutHit
// is given, it fills OutHit with what blocked. A non-owning reference to any callable of that shape, so the
// per-frame move allocates nothing; the callable must outlive the call it is passed to.
class FTalmoPoseCheck
{
public:
    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, FTalmoPoseCheck>)
    FTalmoPoseCheck(F&& Fn)
        : Callable(const_cast<void*>(static_cast<const void*>(std::addressof(Fn)))),
          Invoke([](void* C, const FVector& L, const FQuat& Q, FHitResult* H) -> bool {
              return (*static_cast<std::remove_reference_t<F>*>(C))(L, Q, H);
          })
    {
    }
    bool operator()(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
    {
        return Invoke(Callable, Location, Rotation, OutHit);
    }

private:
    void* Callable;
    bool (*Invoke)(void*, const FVector&, const FQuat&, FHitResult*);
};

// Advances Vehicle by one frame's translation Delta (world cm) and yaw change YawDelta (degrees) in sub-steps of at
// most one degree and 1.5 cm, placing it only at poses PoseCheck accepts. RideHeight above 0 follows the ground
// (origin that far above it, climbing up to 35 cm, sinking at most 80 cm/s); WallFriction slows a slide along walls.
FTalmoMoveResult MoveVehicleStep(AActor* Vehicle, const FVector& Delta, float YawDelta, float DeltaSeconds, float WallFriction,
                                 FTalmoPoseCheck PoseCheck, float RideHeight);

// The ground under Vehicle standing at (Location, Rotation): the highest static, walkable, non-grain surface found
// by five vertical traces over its footprint, between MaxStep + 3 cm above and 80 cm below its present ground
// level. On true Location.Z is that ground plus RideHeight; on false Location is unchanged.
bool SnapVehicleToGround(AActor* Vehicle, FVector& Location, const FQuat& Rotation, float RideHeight, float MaxStep);
