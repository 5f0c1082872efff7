// APlayerCameraManager: the player's final view each frame, from its view target (the target's active
// camera component, else its eyes), blended linearly while the view target changes; the view-rotation
// limits applied to the control rotation; a screen fade.
#pragma once

#include "Engine/World/CameraComponent.h"
#include "Engine/World/Actor.h"

class APlayerController;

enum EViewTargetBlendFunction : uint8 { VTBlend_Linear, VTBlend_Cubic, VTBlend_EaseIn, VTBlend_EaseOut, VTBlend_EaseInOut };

class APlayerCameraManager : public AActor
{
    TALMO_CLASS(APlayerCameraManager, AActor)

    APlayerCameraManager();

    // --- settings ---
    float ViewPitchMin = -89.9f;   // degrees; the control rotation's pitch is kept within [min, max]
    float ViewPitchMax = 89.9f;
    float ViewYawMin = 0.f;        // a yaw range narrower than a full turn limits the yaw too
    float ViewYawMax = 359.998f;
    float ViewRollMin = -89.9f;
    float ViewRollMax = 89.9f;
    float DefaultFOV = 90.f;       // degrees, when the view target has no camera

    void InitializeFor(APlayerController* PC);
    APlayerController* GetOwningPlayerController() const { return PCOwner; }

    // --- view target ---
    void SetViewTarget(AActor* NewTarget);
    // Blends from the current view to NewTarget's over BlendTime seconds (at once when 0); only the linear
    // blend is used here, the other functions blend linearly too.
    void SetViewTargetWithBlend(AActor* NewTarget, float BlendTime = 0.f, EViewTargetBlendFunction BlendFunc = VTBlend_Linear,
                                float BlendExp = 0.f, bool bLockOutgoing = false);
    AActor* GetViewTarget() const;
    bool IsBlending() const { return PendingTarget.IsValid() && BlendTimeTotal > 0.f; }

    // --- the view ---
    // Recomputes the final view; called every frame after the actors moved.
    void UpdateCamera(float DeltaTime);
    // The final view of the last update; the renderer draws from it.
    const FMinimalViewInfo& GetCameraCacheView() const { return CameraCache; }
    FVector GetCameraLocation() const { return CameraCache.Location; }
    FRotator GetCameraRotation() const { return CameraCache.Rotation; }
    float GetFOVAngle() const { return CameraCache.FOV; }
    // The view an actor gives as a view target.
    static void CalcViewOfActor(const AActor* Target, float DeltaTime, FMinimalViewInfo& Out, float FallbackFOV);

    // Applies DeltaRot to ViewRotation and the pitch, yaw and roll limits.
    void ProcessViewRotation(float DeltaTime, FRotator& OutViewRotation, FRotator& OutDeltaRot);
    void LimitViewPitch(FRotator& ViewRotation, float InViewPitchMin, float InViewPitchMax) const;
    void LimitViewYaw(FRotator& ViewRotation, float InViewYawMin, float InViewYawMax) const;
    void LimitViewRoll(FRotator& ViewRotation, float InViewRollMin, float InViewRollMax) const;

    // --- fade: the screen covered by FadeColor at FadeAmount (0 clear, 1 covered) ---
    void StartCameraFade(float FromAlpha, float ToAlpha, float Duration, FLinearColor Color, bool bShouldFadeAudio = false,
                         bool bHoldWhenFinished = false);
    void StopCameraFade();
    float FadeAmount = 0.f;
    FLinearColor FadeColor = FLinearColor::Black;

    void Tick(float DeltaSeconds) override;

private:
    APlayerController* PCOwner = nullptr;
    TWeakObjectPtr<AActor> ViewTarget;
    TWeakObjectPtr<AActor> PendingTarget;
    FMinimalViewInfo OutgoingView;    // the last view of the outgoing target, used once it is gone
    float BlendTimeTotal = 0.f;
    float BlendTimeElapsed = 0.f;
    bool bLockOutgoing = false;
    FMinimalViewInfo CameraCache;
    // fade state
    FVector2D FadeAlpha;              // from, to
    float FadeTime = 0.f;
    float FadeTimeRemaining = 0.f;
    bool bHoldFadeWhenFinished = false;
    bool bFading = false;
};

TALMO_REFLECT_EMPTY(APlayerCameraManager)
