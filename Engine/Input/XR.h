// Head-mounted display queries and motion controllers. No XR runtime exists on this machine: the display is
// neither enabled nor connected, and motion controllers are posed by whoever drives them (tests).
#pragma once

#include "Engine/World/SceneComponent.h"

enum class EHMDTrackingOrigin : uint8 { Floor, Eye, Stage, LocalFloor };

class UHeadMountedDisplayFunctionLibrary
{
public:
    static bool IsHeadMountedDisplayEnabled();
    static bool IsHeadMountedDisplayConnected();
    static void SetTrackingOrigin(EHMDTrackingOrigin Origin);
    static EHMDTrackingOrigin GetTrackingOrigin();
};

// A tracked hand controller. Its pose is relative to its parent (the tracking origin); SetTrackedPose moves
// it there and marks it tracked, as a runtime would each frame.
class UMotionControllerComponent : public USceneComponent
{
    TALMO_CLASS(UMotionControllerComponent, USceneComponent)

    FName MotionSource = FName("LeftGrip");   // "LeftGrip" or "RightGrip"
    bool bTracked = false;

    void SetTrackingMotionSource(FName Source) { MotionSource = Source; }
    FName GetTrackingMotionSource() const { return MotionSource; }
    bool IsTracked() const { return bTracked; }
    void SetTrackedPose(const FVector& RelativeLocation, const FRotator& RelativeRotation);
    void SetTracked(bool bNewTracked) { bTracked = bNewTracked; }
};

TALMO_REFLECT_EMPTY(UMotionControllerComponent)
