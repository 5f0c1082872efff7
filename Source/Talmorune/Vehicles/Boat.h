// ATalmoBoat: the site's motor boat. Entered and left by proximity, driven with the road inputs, floating on the
// sea's waves on three damped springs, kept inside its stretch of sea and left only at the pier landings.
#pragma once

#include "Talmorune/Vehicles/Truck.h"

#include "Talmorune/World/WaterSurface.h"

class ATalmoBoat : public ATalmoTruck
{
    TALMO_CLASS(ATalmoBoat, ATalmoTruck)

    ATalmoBoat();

    void BeginPlay() override;
    // Drives and floats the boat every frame, with or without a driver; replaces the truck's frame.
    void Tick(float DeltaSeconds) override;

    // --- vehicle interface ---
    // Off -> Starting (0.8 s) -> Running; any other state -> Off. Toggles at most once per 0.25 s.
    void ToggleIgnition() override;
    bool TryEnter(ATalmoPlayer* Player) override;
    // Only at a landing within 300 cm, at rest, onto a free pier.
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    // The eye rides the hull's pitch and roll.
    FVector GetDriverViewLocation() const override;
    // Hull and motor boxes; any pose outside the sea rectangle is refused.
    bool CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const override;

    // A W press at world time WorldTime: two or three quick presses multiply the forward speed.
    void RegisterForwardTap(double WorldTime);

    // --- components ---
    USceneComponent* OutboardPivot = nullptr;       // turns the motor with the steering
    UStaticMeshComponent* Outboard = nullptr;       // motor housing
    UStaticMeshComponent* Propeller = nullptr;      // spins while the engine runs

    // --- settings placed on the boat ---
    TArray<FVector> Landings{FVector(5700, -10465, -65), FVector(-1500, -11970, -65)};  // pier points to disembark, world cm
    FVector2D WaterMin = FVector2D(-59200, -79300);  // lower corner of the sea rectangle the boat stays in, world cm
    FVector2D WaterMax = FVector2D(50200, -9900);
    ATalmoWaterSurface* Water = nullptr;             // the sea it floats on; found at begin-play

    // --- run-time state ---
    int32 ForwardTapCount = 0;                       // consecutive W presses within 0.32 s, 1..3
    double LastForwardTapTime = -1000;               // world s
    double LastIgnitionToggleTime = -1000;           // world s of the last accepted toggle
    float BoatIgnitionTimer = 0.f;                   // s left in Starting
    float PropellerAngle = 0.f;                      // degrees
    float HeaveVelocity = 0.f;                       // cm/s
    float PitchVelocity = 0.f;                       // degrees/s
    float RollVelocity = 0.f;                        // degrees/s

private:
    mutable FCollisionQueryParams BoatPoseParams;
};

TALMO_REFLECT(ATalmoBoat)
{
    TALMO_PROPERTY(OutboardPivot, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Outboard, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Propeller, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Landings, CPF_EditAnywhere);
    TALMO_PROPERTY(WaterMin, CPF_EditAnywhere);
    TALMO_PROPERTY(WaterMax, CPF_EditAnywhere);
    TALMO_PROPERTY(Water, CPF_VisibleAnywhere);
}
