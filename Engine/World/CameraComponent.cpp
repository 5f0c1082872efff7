// Camera view of a camera component.
#include "Engine/World/CameraComponent.h"

#include "Engine/Object/Class.h"
#include "Engine/World/GameFramework.h"

// Fills a view from a camera component's placement, lens and post-process settings; the camera
// actor has such a component as its root.
IMPLEMENT_CLASS(UCameraComponent)

void UCameraComponent::GetCameraView(float, FMinimalViewInfo& Out) const
{
    Out.Location = GetComponentLocation();
    Out.Rotation = GetComponentRotation();
    // Without a controller, GetControlRotation would return the actor's rotation and lose the
    // component's own turn.
    if (bUsePawnControlRotation)
        if (const APawn* Pawn = Cast<APawn>(GetOwner()); Pawn && Pawn->GetController()) Out.Rotation = Pawn->GetControlRotation();
    Out.FOV = FieldOfView;
    Out.AspectRatio = AspectRatio;
    Out.PostProcess = PostProcess;
}

IMPLEMENT_CLASS(ACameraActor)

ACameraActor::ACameraActor()
{
    CameraComponent = CreateDefaultSubobject<UCameraComponent>(FName("CameraComponent"));
    SetRootComponent(CameraComponent);
}
