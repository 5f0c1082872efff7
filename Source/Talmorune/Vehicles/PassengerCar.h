// ATalmoPassengerCar: a drivable parked car (sedan, pickup, beetle) or the electric cart. The invisible car
// actor follows the static-mesh car placed in the level while parked and carries it while driven.
#pragma once

#include "Talmorune/Vehicles/Truck.h"

#include "Engine/Content/StaticMesh.h"
#include "Engine/World/StaticMeshComponent.h"

class ATalmoPassengerCar : public ATalmoTruck
{
    TALMO_CLASS(ATalmoPassengerCar, ATalmoTruck)

    ATalmoPassengerCar();

    void BeginPlay() override;
    void Tick(float DeltaSeconds) override;

    // --- vehicle interface ---
    bool TryEnter(ATalmoPlayer* Player) override;
    bool TryExit() override;
    void WriteControlsHelp(FString& Out) const override;
    FVector GetDriverViewLocation() const override;
    // One box from the parked body's bounds, 30 cm above its bottom to 6 cm below its top.
    bool CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const override;

    // The player's F key first: enters the car whose door point is nearest and under 80 cm. True when a car
    // was near, even if it refused the entry (the key is used up).
    static bool EnterNearestCar(ATalmoPlayer* Player);

    // World point beside the driver's (left) or passenger's door; the car's location without a visual car.
    FVector GetDoorPoint(bool bLeft) const;
    // One hand's rim target in the "SteeringWheel" part's frame.
    FTransform GetRimHandTarget(bool bLeftHand) const;
    // Places the car actor on the visual car (raised by GroundClearance) while nobody drives it.
    void SyncToParkedBody();
    // Driving or parked look of the visual car, interior wheel, key and road wheels.
    void SetDrivingVisuals(bool bDriving);
    // The visual car hangs on another actor (a tow truck's bed).
    bool IsAttachedElsewhere() const;

    // The model's name in the HUD role line: "SEDA BMW", "RAM 1500", "FUSCA" or "TRANSPORTE ELETRICO".
    const char* GetModelLabel() const;
    // Lateral distance of the door points and exit base from the car's centre line, cm.
    float GetDoorLateral() const;

    // --- settings placed on the car ---
    AStaticMeshActor* VisualCar = nullptr;             // the parked car in the level; without it the car is inert
    FName Kind = FName("Sedan");                       // "Sedan", "Pickup", "Beetle" or "ElectricCart"
    UStaticMesh* DrivingBody = nullptr;                // shown on the visual car while driven; none keeps the parked mesh
    UStaticMesh* InteriorSteeringMesh = nullptr;
    TArray<UStaticMesh*> WheelMeshes;                  // by wheel index
    TArray<FVector> WheelCenters;                      // wheel relative locations, cm, by index
    FVector SeatedEye = FVector(-25, -40, 119);        // driver's eye in the visual car's frame, cm
    FVector SteeringCenter = FVector(33, -42, 91);     // steering-wheel centre relative to ModelRoot, cm
    float WheelRadius = 35.f;                          // cm
    float ColumnAngle = 0.79f;                         // steering-column tilt about the car's y axis, radians

    // --- components ---
    TArray<UStaticMeshComponent*> AnimatedWheels;      // "CarRoadWheel0".."3"; 0 and 1 steer

    // --- run-time state ---
    UStaticMesh* ParkedBody = nullptr;                 // the visual car's own mesh, remembered at begin-play
    FVector ParkedBodyCenter = FVector::ZeroVector;    // visual car mesh local bounds: centre, cm
    FVector ParkedBodyExtent = FVector::ZeroVector;    // and half extents, cm
    float WheelSpin = 0.f;                             // road wheels' roll, radians, within (-2 pi, 2 pi)

protected:
    FName GetSteeringKind() const override { return Kind; }

private:
    // What the last sync read (the visual car's pose, the clearance) and what it left on the root. From the
    // same inputs on a root still holding what a sync left unchanged, a sync would write those bits again.
    struct FParkedSync
    {
        const AStaticMeshActor* Visual = nullptr;
        FTransform VisualPose;
        float Clearance = 0.f;
        FTransform Pose;                               // the root's world transform after it
        FVector Location, Scale;                       // and its relative bits
        FRotator Rotation;
        bool bKept = false;                            // the sync changed none of them
    };
    bool IsParkedSyncHeld(const USceneComponent* Root, const USceneComponent* VisualRoot) const;
    FParkedSync ParkedSync;
    mutable FCollisionQueryParams CarPoseParams;
};

TALMO_REFLECT(ATalmoPassengerCar)
{
    TALMO_PROPERTY(VisualCar, CPF_EditAnywhere);
    TALMO_PROPERTY(Kind, CPF_EditAnywhere);
    TALMO_PROPERTY(DrivingBody, CPF_EditAnywhere);
    TALMO_PROPERTY(InteriorSteeringMesh, CPF_EditAnywhere);
    TALMO_PROPERTY(WheelMeshes, CPF_EditAnywhere);
    TALMO_PROPERTY(WheelCenters, CPF_EditAnywhere);
    TALMO_PROPERTY(SeatedEye, CPF_EditAnywhere);
    TALMO_PROPERTY(SteeringCenter, CPF_EditAnywhere);
    TALMO_PROPERTY(WheelRadius, CPF_EditAnywhere);
    TALMO_PROPERTY(ColumnAngle, CPF_EditAnywhere);
    TALMO_PROPERTY(AnimatedWheels, CPF_VisibleAnywhere);
    TALMO_PROPERTY(ParkedBody, CPF_Transient);
}
