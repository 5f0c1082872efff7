// The game framework shells: pawns, controllers, the game mode and the player start.
#pragma once

#include "Engine/World/Actor.h"

class AController;
class UInputComponent;

class APawn : public AActor
{
    TALMO_CLASS(APawn, AActor)

    AController* GetController() const { return Controller; }
    bool IsLocallyControlled() const { return Controller != nullptr; }
    // Called when a player controller takes this pawn, with the controller's input component to bind to.
    virtual void SetupPlayerInputComponent(UInputComponent* PlayerInputComponent) {}
    virtual void PossessedBy(AController* NewController) { Controller = NewController; }
    virtual void UnPossessed() { Controller = nullptr; }
    // The controller's rotation, or the actor's when there is none.
    FRotator GetControlRotation() const;
    virtual FRotator GetViewRotation() const { return GetControlRotation(); }
    // Movement input accumulated for the movement component this frame (world space).
    virtual void AddMovementInput(const FVector& WorldDirection, float ScaleValue = 1.f, bool bForce = false);
    FVector GetPendingMovementInputVector() const { return PendingMovementInput; }
    FVector ConsumeMovementInputVector();
    FVector GetLastMovementInputVector() const { return LastMovementInput; }
    void AddControllerYawInput(float Val);
    void AddControllerPitchInput(float Val);

    bool bUseControllerRotationPitch = false;
    bool bUseControllerRotationYaw = true;
    bool bUseControllerRotationRoll = false;
    UInputComponent* InputComponent = nullptr;

protected:
    AController* Controller = nullptr;
    FVector PendingMovementInput;
    FVector LastMovementInput;
};

TALMO_REFLECT_EMPTY(APawn)

class AController : public AActor
{
    TALMO_CLASS(AController, AActor)

    AController();
    virtual void Possess(APawn* InPawn);
    virtual void UnPossess();
    APawn* GetPawn() const { return Pawn; }
    template <typename T> T* GetPawn() const { return Cast<T>(Pawn); }
    virtual FRotator GetControlRotation() const { return ControlRotation; }
    virtual void SetControlRotation(const FRotator& NewRotation) { ControlRotation = NewRotation; }
    // Look input is ignored while the count is above zero.
    void SetIgnoreLookInput(bool bNewLookInput) { IgnoreLookInput = FMath::Max(IgnoreLookInput + (bNewLookInput ? 1 : -1), 0); }
    void ResetIgnoreLookInput() { IgnoreLookInput = 0; }
    bool IsLookInputIgnored() const { return IgnoreLookInput > 0; }
    void SetIgnoreMoveInput(bool bNewMoveInput) { IgnoreMoveInput = FMath::Max(IgnoreMoveInput + (bNewMoveInput ? 1 : -1), 0); }
    bool IsMoveInputIgnored() const { return IgnoreMoveInput > 0; }
    virtual bool IsLocalPlayerController() const { return false; }
    // Receives the HUD spawned for this controller at start-up; player controllers keep it.
    virtual void SetHUD(AActor* NewHUD) {}

protected:
    virtual void OnPossess(APawn* InPawn) {}
    APawn* Pawn = nullptr;
    FRotator ControlRotation;
    int32 IgnoreLookInput = 0;
    int32 IgnoreMoveInput = 0;
};

TALMO_REFLECT_EMPTY(AController)

class AGameModeBase : public AActor
{
    TALMO_CLASS(AGameModeBase, AActor)

    UClass* DefaultPawnClass = nullptr;        // null: the engine's default pawn
    UClass* HUDClass = nullptr;                // null: the engine's plain HUD
    UClass* PlayerControllerClass = nullptr;   // null: the engine's player controller
};

TALMO_REFLECT_EMPTY(AGameModeBase)

// Where the player's pawn starts: the first player start of the map.
class APlayerStart : public AActor
{
    TALMO_CLASS(APlayerStart, AActor)
    APlayerStart();
};

TALMO_REFLECT_EMPTY(APlayerStart)
