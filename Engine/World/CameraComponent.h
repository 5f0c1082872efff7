// UCameraComponent: a view point with a field of view; FMinimalViewInfo: what one frame is drawn from.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/World/Actor.h"
#include "Engine/World/SceneComponent.h"

// Post-process settings a camera or the camera manager applies to its view.
struct FViewPostProcess
{
    FLinearColor ColorTint{1, 1, 1, 1};   // multiplies the final colour
    float VignetteIntensity = 0.f;        // 0 none, 1 strong darkening of the corners
    float Saturation = 1.f;
};

struct FMinimalViewInfo
{
    FVector Location;
    FRotator Rotation;
    float FOV = 90.f;             // horizontal field of view, degrees
    float AspectRatio = 16.f / 9.f;
    FViewPostProcess PostProcess;
};

class UCameraComponent : public USceneComponent
{
    TALMO_CLASS(UCameraComponent, USceneComponent)

    float FieldOfView = 90.f;          // degrees, horizontal
    float AspectRatio = 16.f / 9.f;
    bool bUsePawnControlRotation = false;  // the view turns with the owning pawn's control rotation
    bool bLockToHmd = false;               // in VR the headset drives the view
    FViewPostProcess PostProcess;

    void SetFieldOfView(float Fov) { FieldOfView = Fov; }
    void SetUsePawnControlRotation(bool b) { bUsePawnControlRotation = b; }
    // The view of this camera this frame (location, rotation with the control rotation when asked, FOV).
    virtual void GetCameraView(float DeltaTime, FMinimalViewInfo& Out) const;
};

TALMO_REFLECT_EMPTY(UCameraComponent)

// An actor that is one camera, spawned as a view target for a fixed or scripted view.
class ACameraActor : public AActor
{
    TALMO_CLASS(ACameraActor, AActor)

    ACameraActor();
    UCameraComponent* GetCameraComponent() const { return CameraComponent; }
    UCameraComponent* CameraComponent = nullptr;  // the root
};

TALMO_REFLECT(ACameraActor)
{
    TALMO_PROPERTY(CameraComponent, CPF_VisibleAnywhere);
}
