// ATalmoJeep: the port's small open jeep. A truck with a compact body and one-box pose test, a short
// wheelbase, a triple boost and four rolling road wheels, boarded and left by standing near it.
#pragma once

#include "Talmorune/Vehicles/Truck.h"

class ATalmoJeep : public ATalmoTruck
{
    TALMO_CLASS(ATalmoJeep, ATalmoTruck)

    ATalmoJeep();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    bool TryEnter(ATalmoPlayer* Player) override;
    // Clears the boost, then the forklift's exit; the front loader leaves the same way.
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    bool CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const override;

    TArray<UStaticMeshComponent*> RoadWheels;   // "JeepRoadWheel_0".."_3": front left, front right, rear left, rear right
    float RoadWheelRoll = 0.f;                  // degrees, the sign of the motion, within (-360, 360)

    static inline const FVector BodyExtent{174, 92, 65};
    static constexpr float RideHeight = 90.f;

private:
    // The queries' parameters tagged Tag, ignoring the jeep and its driver.
    const FCollisionQueryParams& QueryParams(FName Tag) const;
    mutable FCollisionQueryParams PoseParams;
    // The last pre-snap of an unoccupied jeep that found static ground and left the jeep where it stood: from
    // where it looked, and the ground's pose. From the same point over the same ground it finds the same.
    bool bPreSnapRested = false;
    FVector PreSnapFrom;
    TWeakObjectPtr<UPrimitiveComponent> PreSnapGround;
    FTransform PreSnapGroundPose;
};

TALMO_REFLECT(ATalmoJeep)
{
    TALMO_PROPERTY(RoadWheels, CPF_VisibleAnywhere);
}
