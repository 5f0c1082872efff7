// One hand's rig as the hand solvers see it, and what the rest of the pawn tells them each frame. The
// solvers are plain functions of these two records, so they run on a rig that no player owns.
#pragma once

#include "Talmorune/Hands/GripState.h"
#include "Talmorune/Hands/HandRigTables.h"

class ATalmoForklift;
class ATalmoPickup;
class FReferenceSkeleton;
class UMotionControllerComponent;
class UPoseableMeshComponent;
class USkeletalMeshComponent;
struct FHandPoseRecord;
struct FTalmoGripTarget;

// One hand's rig: the components it poses and the storage its solvers keep from frame to frame. A view: the
// storage belongs to whoever made it (the player's per-hand members, or an FHandRigStore).
struct FHandRigView
{
    int32 Hand = 0;                                  // 0 left, 1 right
    UPoseableMeshComponent* Arm = nullptr;           // carries the hand-only mesh; its bones are set in world space
    USkeletalMeshComponent* Glove = nullptr;         // the glove: the placement the arm chain eases from
    // Built once per mesh (per-bone lists follow the hand-only mesh's bone order).
    TArray<FTransform>* RefLocalPose = nullptr;
    TArray<FTransform>* RefComponentPose = nullptr;
    TArray<FTransform>* WorkPose = nullptr;          // this frame's world transform of every bone
    TArray<int32>* FingerBones = nullptr;            // 15 bone indices "Finger_d_j" at 3(d-1)+(j-1), -1 if absent
    TArray<FHandSkinBinding>* SkinBindings = nullptr;  // six lists: thumb, index, middle, ring, little, palm
    TArray<FQuat>* ClosedRotations = nullptr;        // parent-local rotations of the fist
    TArray<FQuat>* WheelRotations = nullptr;         // parent-local rotations around a steering wheel
    TMap<FName, TArray<FQuat>>* PoseRotations = nullptr;  // parent-local rotations of each named pose
    // Solver state carried between frames.
    FHandGripState* GripState = nullptr;
    float* TwistAngle = nullptr;                     // rad, last unwrapped forearm twist
    bool* TwistAngleValid = nullptr;
    float* FingerClearance = nullptr;                // cm, least clearance of the last fit (negative inside)
    float (*FingerAmounts)[3] = nullptr;             // [5][3] joint amounts per digit from the last fit
    bool* FitCacheValid = nullptr;
    FTransform* FitCacheHandPose = nullptr;          // "Hand_1" relative to the grip at the last fit
    float* FitCacheClosure = nullptr;
    float* FitCacheIndexClosure = nullptr;
    FHandFitMemo* FitMemo = nullptr;
    FHandPoseMemo* PoseMemo = nullptr;               // none: every solve runs in full
    FHandFingerMemo* FingerMemo = nullptr;           // none: the finger rotations are worked out every solve
};

// Storage for one hand's rig outside a player: a rig for tests and benchmarks.
struct FHandRigStore
{
    TArray<FTransform> RefLocalPose, RefComponentPose, WorkPose;
    TArray<int32> FingerBones;
    TArray<FHandSkinBinding> SkinBindings[6];
    TArray<FQuat> ClosedRotations, WheelRotations;
    TMap<FName, TArray<FQuat>> PoseRotations;
    FHandGripState GripState;
    float TwistAngle = 0.f;
    bool TwistAngleValid = false;
    float FingerClearance = 0.f;
    float FingerAmounts[5][3] = {};
    bool FitCacheValid = false;
    FTransform FitCacheHandPose;
    float FitCacheClosure = 0.f, FitCacheIndexClosure = 0.f;
    FHandFitMemo FitMemo;
    FHandPoseMemo PoseMemo;
    FHandFingerMemo FingerMemo;

    FHandRigView View(int32 Hand, UPoseableMeshComponent* Arm, USkeletalMeshComponent* Glove);
};

// What the pawn tells one hand's solvers this frame.
struct FHandInputs
{
    float Now = 0.f;                              // world s
    float WorldDeltaSeconds = 0.f;                // the world's last step, s; the wrist's lift eases by it
    double CameraYaw = 0.0;                       // degrees; the desktop arm's elbow hangs in this frame
    bool VRMode = false;
    bool HandOnlyRig = false;                     // both hand-only meshes are on the arms and the rig is built
    bool HandsPlaced = false;                     // placed once; from then on the hands ease
    bool HandsShown = false;                      // the hand inspection is on
    bool HandsOnWheel = false;
    ATalmoForklift* Driving = nullptr;
    ATalmoPickup* Held = nullptr;                 // what this hand holds
    ATalmoPickup* Pending = nullptr;              // what this desktop hand reaches for
    const UMotionControllerComponent* Controller = nullptr;  // this hand's controller
    int32 SelectedLever = 0;                      // 0 none, 1 lift, 2 tilt
    float KeyReachTime = -1.f;                    // s since the ignition-key reach started, -1 idle
    FName PoseName;                               // the inspected pose's name
    const TArray<float>* FingerOverrides = nullptr;  // per-finger closure of this hand, -1 none
    float IndexCurl = 0.f;                        // this hand's index curl (VR trigger)
    FTransform CabHand;                           // this hand's wrist target on the cab's controls, world
};

namespace Hands
{
// FRotator::Quaternion of R, bit for bit. The hands ask for the same few rotations several times a frame (the
// view's yaw, each hand's rest and reach rotations), so the last ones asked are kept, found again by their bits.
FQuat QuatOf(const FRotator& R);

// What the hand is to take now, and where; not valid when nothing.
FTalmoGripTarget GetGripTarget(const FHandInputs& In, int32 Hand);

// Builds the rig's tables from a hand-only skeleton and the built-in tables and skin samples.
void BuildHandRig(const FHandRigView& Rig, const FReferenceSkeleton& Skeleton);

// One hand's arm chain: eases the glove toward the target, keeps the wrist in reach, finds the elbow.
void SolveArmChain(const FHandRigView& Rig, const FHandInputs& In, const FVector& Shoulder, const FVector& TargetLocation,
                   const FQuat& TargetRotation, double ViewYaw, bool bControllerDriven, float DeltaSeconds, FVector& OutShoulder,
                   FVector& OutElbow, FVector& OutWrist, FVector& OutEasedTarget, FQuat& OutRotation);

// Poses the three-bone arm mesh ("upper_arm", "forearm", "wrist") with the given reference pose of those bones.
void PoseThreeBoneArm(UPoseableMeshComponent* Arm, const TArray<FTransform>& ReferencePose, const FVector& Shoulder, const FVector& Elbow,
                      const FVector& Wrist, const FQuat& HandRotation);

// Poses one hand-only rig for the frame: wrist on the grip, two-bone arm, forearm twist, fingers, grip state.
void SolveHandPose(const FHandRigView& Rig, const FHandInputs& In, const FVector& Shoulder, const FVector& Elbow, const FVector& Wrist,
                   const FQuat& WristRotation, float ClosureAmount);

// Advances one hand's grip state after the bone pass of the pose solver.
void StepGripState(const FHandRigView& Rig, const FHandInputs& In, const FHandPoseRecord* Record, bool bCraneJoystickHold, bool bWheelGrip,
                   const FVector& WristPoint, const FQuat& WristRotation, float ClosureAmount, int32 HandBone, const FVector& PalmNormal);

// Closes each digit onto the grip surface by search and poses the finger bones; lowers the rig's clearance.
void FitFingers(const FHandRigView& Rig, const FHandInputs& In, const FTalmoGripTarget& Target, float ClosureAmount, const FVector& WristPoint,
                const FQuat& WristRotation, const FVector& PalmNormal, int32 HandBone, bool bContactGrip, bool bToolGrip,
                bool bCraneJoystickHold);
}  // namespace Hands
