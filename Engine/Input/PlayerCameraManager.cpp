// The camera manager's view, blend, rotation limits and fade.
#include "Engine/Input/PlayerCameraManager.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/Object/Class.h"
#include "Engine/World/GameFramework.h"

// Computes the player's view on each tick and keeps it in CameraCache for its readers. A change of
// view target takes effect at once or sets a pending target, which UpdateCamera blends towards and
// then makes the view target. Targets are held weakly, so each use must allow for one that is
// gone; OutgoingView stands in for a lost view target. The fade also advances in UpdateCamera,
// while the rotation limits act only when ProcessViewRotation is called. InitializeFor supplies
// the controller that serves as the fallback target.
IMPLEMENT_CLASS(APlayerCameraManager)

namespace
{
FLinearColor LerpColor(const FLinearColor& A, const FLinearColor& B, float T) { return A * (1.f - T) + B * T; }

void BlendView(const FMinimalViewInfo& From, const FMinimalViewInfo& To, float Alpha, FMinimalViewInfo& Out)
{
    Out.Location = FMath::Lerp(From.Location, To.Location, static_cast<double>(Alpha));
    // The difference is normalised so that the turn takes the short way. From yaw 350 to 10 it is
    // -340, which becomes 20; half way gives 360, normalised to 0.
    Out.Rotation = From.Rotation + (To.Rotation - From.Rotation).GetNormalized() * Alpha;
    Out.Rotation.Normalize();
    Out.FOV = FMath::Lerp(From.FOV, To.FOV, Alpha);
    Out.AspectRatio = FMath::Lerp(From.AspectRatio, To.AspectRatio, Alpha);
    Out.PostProcess.ColorTint = LerpColor(From.PostProcess.ColorTint, To.PostProcess.ColorTint, Alpha);
    Out.PostProcess.VignetteIntensity = FMath::Lerp(From.PostProcess.VignetteIntensity, To.PostProcess.VignetteIntensity, Alpha);
    Out.PostProcess.Saturation = FMath::Lerp(From.PostProcess.Saturation, To.PostProcess.Saturation, Alpha);
}
}  // namespace

APlayerCameraManager::APlayerCameraManager()
{
    SetRootComponent(CreateDefaultSubobject<USceneComponent>(FName("TransformComponent")));
    // The view is taken after every actor has moved in the frame.
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.TickGroup = TG_PostUpdateWork;
    // The view is still updated while the game is paused.
    PrimaryActorTick.bTickEvenWhenPaused = true;
}

void APlayerCameraManager::InitializeFor(APlayerController* PC)
{
    PCOwner = PC;
    SetOwner(PC);
    // A view target chosen before this call is kept.
    if (!ViewTarget.IsValid()) ViewTarget = PC;
}

void APlayerCameraManager::Tick(float DeltaSeconds) { UpdateCamera(DeltaSeconds); }

AActor* APlayerCameraManager::GetViewTarget() const
{
    // During a blend the new target is already reported as the view target.
    if (AActor* Pending = PendingTarget.Get()) return Pending;
    if (AActor* Target = ViewTarget.Get()) return Target;
    return PCOwner;
}

void APlayerCameraManager::SetViewTarget(AActor* NewTarget) { SetViewTargetWithBlend(NewTarget, 0.f); }

void APlayerCameraManager::SetViewTargetWithBlend(AActor* NewTarget, float BlendTime, EViewTargetBlendFunction, float, bool bInLockOutgoing)
{
    if (!NewTarget) NewTarget = PCOwner;
    // A zero or negative time cuts: any running blend is dropped, and CameraCache shows the new
    // target from the next update.
    if (BlendTime <= 0.f)
    {
        ViewTarget = NewTarget;
        PendingTarget.Reset();
        BlendTimeTotal = BlendTimeElapsed = 0.f;
        return;
    }
    // A new blend starts from what is on screen now.
    OutgoingView = CameraCache;
    // When a blend from A to B is interrupted by C, B becomes the outgoing target and C the
    // pending one.
    if (AActor* Pending = PendingTarget.Get()) ViewTarget = Pending;
    // With no blend running, asking for the target already in view starts none.
    if (ViewTarget.Get() == NewTarget && !PendingTarget.IsValid()) return;
    PendingTarget = NewTarget;
    BlendTimeTotal = BlendTime;
    BlendTimeElapsed = 0.f;
    bLockOutgoing = bInLockOutgoing;
}

void APlayerCameraManager::CalcViewOfActor(const AActor* Target, float DeltaTime, FMinimalViewInfo& Out, float FallbackFOV)
{
    if (!Target) return;
    // The first active camera in component order gives the view; later ones are not looked at.
    for (UActorComponent* C : Target->GetComponents())
        if (UCameraComponent* Cam = Cast<UCameraComponent>(C); Cam && Cam->IsActive() && !Cam->IsPendingKill())
        {
            // A camera that looks along its pawn's control rotation is turned to it, so that its forward
            // vector, which the game's aiming rays read, is the view the player sees even after the body
            // under it turned.
            if (const APawn* Pawn = Cast<APawn>(Target); Cam->bUsePawnControlRotation && Pawn && Pawn->GetController())
                if (const FRotator Control = Pawn->GetControlRotation(); !Cam->GetComponentRotation().Equals(Control, 1e-6))
                    Cam->SetWorldRotation(Control);
            Cam->GetCameraView(DeltaTime, Out);
            return;
        }
    // No camera: the actor's eyes, looking along its view rotation.
    Out = FMinimalViewInfo();
    Out.FOV = FallbackFOV;
    Out.Location = Target->GetActorLocation();
    if (const APawn* Pawn = Cast<APawn>(Target)) Out.Rotation = Pawn->GetViewRotation();
    else if (const AController* C = Cast<AController>(Target)) Out.Rotation = C->GetControlRotation();
    else Out.Rotation = Target->GetActorRotation();
    // A controller used as target looks along its control rotation, but from its pawn's location
    // when it has one.
    if (const AController* C = Cast<AController>(Target); C && C->GetPawn()) Out.Location = C->GetPawn()->GetActorLocation();
}

void APlayerCameraManager::UpdateCamera(float DeltaTime)
{
    FMinimalViewInfo Current;
    if (AActor* Target = ViewTarget.Get()) CalcViewOfActor(Target, DeltaTime, Current, DefaultFOV);
    else Current = OutgoingView;

    if (AActor* Pending = PendingTarget.Get())
    {
        // Unlocked, the blend's start follows the outgoing target as it moves. Locked, it stays at
        // the view stored when the blend was requested.
        if (!bLockOutgoing && ViewTarget.IsValid()) OutgoingView = Current;
        FMinimalViewInfo Incoming;
        CalcViewOfActor(Pending, DeltaTime, Incoming, DefaultFOV);
        BlendTimeElapsed += FMath::Max(DeltaTime, 0.f);
        // 0.5 s into a 2 s blend gives 0.25. The clamp makes a frame that overshoots the end land
        // exactly on the incoming view.
        const float Alpha = BlendTimeTotal > 0.f ? FMath::Clamp(BlendTimeElapsed / BlendTimeTotal, 0.f, 1.f) : 1.f;
        BlendView(OutgoingView, Incoming, Alpha, CameraCache);
        if (Alpha >= 1.f)
        {
            // The pending target is promoted only after the last blended view is written; the next
            // update then takes the branch without a blend.
            ViewTarget = Pending;
            PendingTarget.Reset();
            BlendTimeTotal = BlendTimeElapsed = 0.f;
        }
    }
    else
    {
        // A pending target destroyed during its blend leaves a stale pointer. Clearing it ends the
        // blend, and the view is again that of the view target.
        if (PendingTarget.IsStale()) PendingTarget.Reset();
        CameraCache = Current;
        // Stored on every update without a blend, so there is a recent view to fall back on if the
        // target disappears.
        OutgoingView = Current;
    }

    if (bFading)
    {
        FadeTimeRemaining = FMath::Max(FadeTimeRemaining - DeltaTime, 0.f);
        // T runs from 0 to 1 as the time runs out. A 2 s fade from 1 to 0 with 0.5 s left has T =
        // 0.75 and an amount of 0.25.
        const float T = FadeTime > 0.f ? 1.f - FadeTimeRemaining / FadeTime : 1.f;
        FadeAmount = static_cast<float>(FadeAlpha.X + (FadeAlpha.Y - FadeAlpha.X) * T);
        // Without the hold flag a finished fade clears the screen, even when it faded to 1. With
        // it, bFading stays set and each update gives the end value again.
        if (FadeTimeRemaining <= 0.f && !bHoldFadeWhenFinished) StopCameraFade();
    }
    // The manager's own transform follows the final view.
    if (USceneComponent* Root = GetRootComponent()) Root->SetWorldLocationAndRotation(CameraCache.Location, CameraCache.Rotation);
}

void APlayerCameraManager::ProcessViewRotation(float, FRotator& OutViewRotation, FRotator& OutDeltaRot)
{
    OutViewRotation += OutDeltaRot;
    // The delta is used up here, so a caller that passes the same variable again does not turn the
    // view twice.
    OutDeltaRot = FRotator::ZeroRotator;
    LimitViewPitch(OutViewRotation, ViewPitchMin, ViewPitchMax);
    LimitViewYaw(OutViewRotation, ViewYawMin, ViewYawMax);
    LimitViewRoll(OutViewRotation, ViewRollMin, ViewRollMax);
}

void APlayerCameraManager::LimitViewPitch(FRotator& ViewRotation, float InViewPitchMin, float InViewPitchMax) const
{
    // Normalising must come before the clamp: a pitch of 350 means -10 and lies within the default
    // limits, but clamped as it stands it would become 89.9.
    ViewRotation.Pitch = FMath::Clamp(FRotator::NormalizeAxis(ViewRotation.Pitch), static_cast<double>(InViewPitchMin),
                                      static_cast<double>(InViewPitchMax));
}

void APlayerCameraManager::LimitViewYaw(FRotator& ViewRotation, float InViewYawMin, float InViewYawMax) const
{
    // The default range is a whole turn: the yaw then stays as it is, however many turns it holds.
    if (InViewYawMax - InViewYawMin >= 359.99f) return;
    ViewRotation.Yaw = FMath::ClampAngle(ViewRotation.Yaw, InViewYawMin, InViewYawMax);
}

void APlayerCameraManager::LimitViewRoll(FRotator& ViewRotation, float InViewRollMin, float InViewRollMax) const
{
    ViewRotation.Roll = FMath::ClampAngle(ViewRotation.Roll, InViewRollMin, InViewRollMax);
}

void APlayerCameraManager::StartCameraFade(float FromAlpha, float ToAlpha, float Duration, FLinearColor Color, bool, bool bHoldWhenFinished)
{
    bFading = true;
    FadeColor = Color;
    FadeAlpha = FVector2D(FromAlpha, ToAlpha);
    // A duration of zero or less makes the next update go straight to the end value, and then
    // clear it unless it is held.
    FadeTime = FMath::Max(Duration, 0.f);
    FadeTimeRemaining = FadeTime;
    // The start value applies at once, without waiting for the next update.
    FadeAmount = FromAlpha;
    bHoldFadeWhenFinished = bHoldWhenFinished;
}

void APlayerCameraManager::StopCameraFade()
{
    bFading = false;
    FadeAmount = 0.f;
}
