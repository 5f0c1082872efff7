// Pawn and controller basics.
#include "Engine/World/GameFramework.h"

#include "Engine/Object/Class.h"

// Links pawns and controllers and carries input between them. Possessing sets both pointers, and
// look input then turns the controller's rotation rather than the pawn. Movement input adds up in
// the pawn until it is consumed.
IMPLEMENT_CLASS(APawn)
IMPLEMENT_CLASS(AController)
IMPLEMENT_CLASS(AGameModeBase)
IMPLEMENT_CLASS(APlayerStart)

FRotator APawn::GetControlRotation() const { return Controller ? Controller->GetControlRotation() : GetActorRotation(); }

void APawn::AddMovementInput(const FVector& WorldDirection, float ScaleValue, bool bForce)
{
    // bForce overrides the controller's ignore count, but zero input is still dropped.
    if (ScaleValue == 0.f || WorldDirection.IsZero()) return;
    if (!bForce && Controller && Controller->IsMoveInputIgnored()) return;
    PendingMovementInput += WorldDirection * ScaleValue;
}

FVector APawn::ConsumeMovementInputVector()
{
    // Moves the sum out and clears it, so input is not applied twice; the copy stays readable as
    // the last input.
    LastMovementInput = PendingMovementInput;
    PendingMovementInput = FVector::ZeroVector;
    return LastMovementInput;
}

void APawn::AddControllerYawInput(float Val)
{
    if (Val != 0.f && Controller && !Controller->IsLookInputIgnored())
    {
        FRotator R = Controller->GetControlRotation();
        R.Yaw += Val;
        Controller->SetControlRotation(R);
    }
}

void APawn::AddControllerPitchInput(float Val)
{
    if (Val != 0.f && Controller && !Controller->IsLookInputIgnored())
    {
        FRotator R = Controller->GetControlRotation();
        R.Pitch += Val;
        Controller->SetControlRotation(R);
    }
}

AController::AController() {}

void AController::Possess(APawn* InPawn)
{
    if (!InPawn || Pawn == InPawn) return;
    if (Pawn) UnPossess();
    // The old controller must let go before PossessedBy, since its UnPossess clears the pawn's
    // Controller and would wipe the new link.
    if (AController* Old = InPawn->GetController()) Old->UnPossess();
    Pawn = InPawn;
    // Starts the view facing the way the pawn already faces.
    ControlRotation = InPawn->GetActorRotation();
    InPawn->PossessedBy(this);
    OnPossess(InPawn);
}

void AController::UnPossess()
{
    if (!Pawn) return;
    Pawn->UnPossessed();
    Pawn = nullptr;
}

APlayerStart::APlayerStart()
{
    SetRootComponent(CreateDefaultSubobject<USceneComponent>(FName("Root")));
}
