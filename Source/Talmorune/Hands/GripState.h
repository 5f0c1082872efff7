// Each hand's grip state machine record: approach, contact, closing and the locked grip it replays.
#pragma once

#include "Engine/Object/Object.h"
#include "Talmorune/TalmoTypes.h"

enum class EGripState : uint8
{
    GRIP_IDLE = 0,      // no grip
    GRIP_APPROACH = 1,  // a new grip target was taken; the hand travels to it
    GRIP_CONTACT = 2,   // the hand arrived; short wait
    GRIP_CLOSING = 3,   // the fingers close (record blend or closure search)
    GRIP_LOCKED = 4,    // the captured grip is replayed
    GRIP_RELEASED = 5,  // the grip ended; idle after 0.18 s without a target
};

inline constexpr int32 NumFingerJoints = 15;

struct FHandGripState
{
    EGripState State = EGripState::GRIP_IDLE;
    TWeakObjectPtr<UObject> Target;          // the gripped object or control this state belongs to
    uint8 GripType = 0;                      // ETalmoGripType of that target when it was taken
    FTransform WristRelative;                // wrist relative to the target's transform, captured on lock
    FQuat JointRotations[NumFingerJoints];   // parent-relative finger rotations, thumb base first; written on lock
    float StateTime = 0.f;                   // world s of the last state entry or release
    float WristLiftCm = 0.f;                 // current lift of the wrist along its own up axis, cm
    int32 FitRuns = 0;                       // frames spent closing by search (never reset)

    FHandGripState()
    {
        for (FQuat& Q : JointRotations) Q = FQuat(0, 0, 0, 0);
    }

    // Ends the grip: released now, no target. Shared by the hand release and a dropped pickup.
    void Release(float Now)
    {
        State = EGripState::GRIP_RELEASED;
        Target = nullptr;
        StateTime = Now;
    }
};

// What the finger closure search last ran on, in the world frame it works in. When none of it has changed bit
// for bit the search would return what it returned then, so its stored amounts are used without searching.
struct FHandFitMemo
{
    bool Valid = false;
    FTransform Hand;         // world transform of "Hand_1"
    FTransform Grip;         // world transform of the grip's frame
    FVector WristPoint;
    FQuat WristRotation;
    float Closure = 0.f, IndexClosure = 0.f;
    uint8 Flags = 0;         // contact, tool, crane joystick hold, VR
};

class USkeletalMesh;

// What one hand's pose solve read with nothing to take (undriven, nothing held or pending), and what it left: the
// solve reads then only its arguments, a few inputs, the rig's tables and the state below. When all of it is bit
// for bit what a solve found and left unchanged, solving again would write what the rig already holds.
struct FHandPoseMemo
{
    struct FKey
    {
        FTransform ArmWorld, ParentWorld;      // the arm component and the component it hangs from
        FVector ArmRelativeLocation, ArmRelativeScale;
        FRotator ArmRelativeRotation;
        FVector Shoulder, Elbow, Wrist;        // the solve's arguments
        FQuat WristRotation;
        const USkeletalMesh* Mesh;
        float Closure, IndexCurl, TwistAngle, FingerClearance;
        float Overrides[8];                    // this hand's per-finger closures, -1 none
        int32 NumOverrides;
        FName PoseName;
        uint32 PoseRevision;                   // the arm's: any other edit of its bones or mesh changes it
        bool VRMode, HandsShown, TwistAngleValid, FitCacheValid;
    };
    bool Valid = false;                        // the last solve left Key's state as it found it
    FKey Key{};                                // as the last solve left it
    TArray<FTransform> Work;                   // the bone pass's result it left
};

// The finger bones' parent-local rotations of the pose solve's bone pass, and what they were worked out from:
// the closure, the per-finger overrides, the pose label and its gain. They depend on nothing else (the rig's
// tables aside), so equal inputs take the rotations worked out last time.
struct FHandFingerMemo
{
    struct FKey
    {
        const void* LabelPose;                 // the named pose's rotations; none: toward the fist or the wheel
        float Closure, IndexCurl, GripCurl;    // GripCurl: the held object's, where the pose's gain reads it
        float Overrides[8];                    // this hand's per-finger closures, -1 none
        int32 NumOverrides, NumBones;
        uint8 Gain;
        bool VRMode, Resting;
    };
    bool Valid = false;
    FKey Key{};
    TArray<FQuat> Local;                       // per bone; the finger bones' entries hold their rotations
};

class AActor;

// The actor is a ship-to-shore crane (its class or one derived from it), told by class name so the hands
// need not include the crane.
bool IsShipToShoreCrane(const AActor* Actor);
