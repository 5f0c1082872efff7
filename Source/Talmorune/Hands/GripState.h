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

class AActor;

// The actor is a ship-to-shore crane (its class or one derived from it), told by class name so the hands
// need not include the crane.
bool IsShipToShoreCrane(const AActor* Actor);
