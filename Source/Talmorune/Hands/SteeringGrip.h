// Steering-wheel grip: the rim's shape, the wheel's turn and each hand's place on the rim, per vehicle family.
#pragma once

#include "Talmorune/Hands/HandPoseRecords.h"

class ATalmoForklift;

// The rim as a torus in the local frame of the vehicle's "SteeringWheel" part.
struct FTalmoSteeringWheelParams
{
    FVector Center;             // cm, centre of the rim
    FVector Axis{0, 0, 1};      // unit steering-column axis, (sin t, 0, cos t) for the column tilt t
    float RingRadius = 0.f;     // cm, radius of the rim's centre line
    float Radius = 0.f;         // cm, half the rim's thickness
};

// Steering-wheel families; the value selects the record pair 2f, 2f + 1 of SteeringHandPoses.
enum class ETalmoSteeringFamily : int32
{
    PickupCar,
    BeetleCar,
    PassengerCar,   // every other passenger car ("Sedan", "ElectricCart")
    Jeep,
    RoadTruck,      // a truck of no other family
    ReachStacker,
    LoaderOrBoat,
    OtherVehicle,   // not a truck: the forklift itself, the ship-to-shore crane
    TowTruck,
};

inline constexpr int32 NumSteeringFamilies = 9;

// The families' names in the steering-grip file, in family order.
extern const char* const SteeringFamilyKeys[NumSteeringFamilies];

// Two records per family, left hand first. Each hand's place on the rim and its finger joints are fitted to
// the hand mesh and read from the steering-grip file on first use; a missing or bad file is reported once and
// the built-in records stay.
const FHandPoseRecord* SteeringHandPoses();
// The records as built in, before the steering-grip file is read.
extern const FHandPoseRecord BuiltInSteeringHandPoses[2 * NumSteeringFamilies];

// What the steering-grip file gives of one record.
struct FSteeringGrip
{
    FVector WristLocation;      // cm, as the record's
    FQuat WristRotation;
    FQuat Joints[15];           // the record's joint order
};
struct FSteeringGrips
{
    FSteeringGrip Records[2 * NumSteeringFamilies];
};

// The steering-grip file: Content/Talmorune/HandsOnly/SteeringGrips.json.
FString SteeringGripsFilePath();

// Reads {"families": {"PickupCar": {"left": {"wristLocation": [x, y, z], "wristRotation": [x, y, z, w],
// "joints": [15 x [x, y, z, w]]}, "right": {...}}, ... all nine}}. Rotations are normalised; false, with
// "File:line: what is wrong" in OutError and Out untouched, on any error.
bool ParseSteeringGrips(const FString& Text, const FString& FileName, FSteeringGrips& Out, FString& OutError);
bool LoadSteeringGrips(const FString& Path, FSteeringGrips& Out, FString& OutError);

// The vehicle's family, from its class and, for a passenger car, its Kind. Vehicle must not be null.
ETalmoSteeringFamily GetSteeringFamily(const ATalmoForklift* Vehicle);

FTalmoSteeringWheelParams GetSteeringWheelParams(const ATalmoForklift* Vehicle);

// The name (for MakePartMeshPath) of the wheel the vehicle's family draws: each is built on its family's rim
// above, at the part scale the vehicle draws it with, so the hands close on the rim that is drawn.
const char* GetSteeringWheelMeshName(const ATalmoForklift* Vehicle);
// Puts that wheel on the vehicle's "SteeringWheel" part; at begin-play, once the vehicle's kind is known.
void UseFamilySteeringWheel(ATalmoForklift* Vehicle);

// Relative rotation of the "SteeringWheel" part for a turn of AngleDegrees about its column. The angle is
// reversed when the column leans toward the vehicle's front, so a positive angle always turns the same way
// as seen by the driver.
FQuat GetSteeringWheelTransform(const ATalmoForklift* Vehicle, float AngleDegrees);

// The authored steering-wheel pose of the vehicle's family for hand 0 (left) or 1 (right).
const FHandPoseRecord* GetHandPoseRecord(const ATalmoForklift* Vehicle, int32 Hand);

// One hand's transform on the rim in the "SteeringWheel" part's local frame; the identity without the part.
FTransform GetRimHandTarget(const ATalmoForklift* Vehicle, bool bLeftHand);
// The same for the wrist placement of the given record.
FTransform GetRimHandTarget(const ATalmoForklift* Vehicle, const FHandPoseRecord& Record);
// The rotation about the part's Y axis that swings the poses, authored for a column tilt of 0.3 rad, to the
// family's tilt.
FQuat GetRimSwing(const ATalmoForklift* Vehicle);
