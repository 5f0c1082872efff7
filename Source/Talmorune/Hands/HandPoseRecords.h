// FHandPoseRecord: an authored grip of one hand on one kind of cab control, and the calibration set of them.
#pragma once

#include "Talmorune/Hands/GripProfile.h"

struct FHandPoseRecord
{
    int32 GripType = 0;         // the ETalmoGripType value the record serves
    int32 Hand = 0;             // 0 left, 1 right
    float WristLiftCm = 0.f;    // cm the wrist moves along its own up (Z) axis while the hand grips
    // Parent-relative rotation of each finger joint: index 3 x (digit - 1) + (joint - 1),
    // "Finger_1_1" (thumb, base) first, "Finger_5_3" (little finger tip) last.
    FQuat JointRotations[15];
    FQuat WristRotation;        // wrist rotation in the gripped control's frame
    FVector WristLocation;      // cm, wrist location in the gripped control's frame
};

inline constexpr int32 NumCalibrationHandPoses = 4;

// Left rim, right key, right rim, left lever; the first record matching grip type and hand applies.
extern const FHandPoseRecord CalibrationHandPoses[NumCalibrationHandPoses];

// The first calibration record serving that grip type and hand, or null.
const FHandPoseRecord* FindCalibrationHandPose(ETalmoGripType GripType, int32 Hand);
