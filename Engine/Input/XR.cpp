// XR without a runtime: queries answer "no display"; controllers hold the pose they are given.
#include "Engine/Input/XR.h"

#include "Engine/Object/Class.h"

// Registers the motion controller class and answers headset queries without a device: both checks
// return false, and the tracking origin is only remembered in one process-wide variable, without
// moving any component.
IMPLEMENT_CLASS(UMotionControllerComponent)

namespace
{
EHMDTrackingOrigin GTrackingOrigin = EHMDTrackingOrigin::Eye;
}

bool UHeadMountedDisplayFunctionLibrary::IsHeadMountedDisplayEnabled() { return false; }
bool UHeadMountedDisplayFunctionLibrary::IsHeadMountedDisplayConnected() { return false; }
void UHeadMountedDisplayFunctionLibrary::SetTrackingOrigin(EHMDTrackingOrigin Origin) { GTrackingOrigin = Origin; }
EHMDTrackingOrigin UHeadMountedDisplayFunctionLibrary::GetTrackingOrigin() { return GTrackingOrigin; }

void UMotionControllerComponent::SetTrackedPose(const FVector& InLocation, const FRotator& InRotation)
{
    SetRelativeLocationAndRotation(InLocation, InRotation);
    // Setting a pose never clears this mark; SetTracked(false) does.
    bTracked = true;
}
