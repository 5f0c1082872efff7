// ACharacter: a pawn with a capsule root, a skeletal mesh and character movement (walking, falling, flying, swimming).
#pragma once

#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/World/GameFramework.h"

class UCapsuleComponent;
class USkeletalMeshComponent;

class ACharacter : public APawn
{
    TALMO_CLASS(ACharacter, APawn)

    ACharacter();

    UCapsuleComponent* GetCapsuleComponent() const { return CapsuleComponent; }
    USkeletalMeshComponent* GetMesh() const { return Mesh; }
    UCharacterMovementComponent* GetCharacterMovement() const { return CharacterMovement; }

    // Jumping happens in the next movement update while on the ground.
    virtual void Jump();
    virtual void StopJumping();
    virtual bool CanJump() const;
    bool bPressedJump = false;

    // Crouching happens in the next movement update; standing up waits for room above.
    virtual void Crouch(bool bClientSimulation = false);
    virtual void UnCrouch(bool bClientSimulation = false);
    bool CanCrouch() const;
    bool bIsCrouched = false;

    // The movement found the ground after falling (Hit is the landing contact).
    virtual void Landed(const FHitResult& Hit) {}
    virtual void OnMovementModeChanged(EMovementMode PrevMovementMode, uint8 PreviousCustomMode = 0) {}
    // Called after the capsule shrank or grew; HalfHeightAdjust is the change in half height (cm).
    virtual void OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) {}
    virtual void OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) {}

    FVector GetVelocity() const override;
    float BaseEyeHeight = 64.f;         // cm above the capsule centre
    float CrouchedEyeHeight = 32.f;

    static const FName CapsuleComponentName;
    static const FName MeshComponentName;
    static const FName CharacterMovementComponentName;

protected:
    UCapsuleComponent* CapsuleComponent = nullptr;
    USkeletalMeshComponent* Mesh = nullptr;
    UCharacterMovementComponent* CharacterMovement = nullptr;
};

TALMO_REFLECT(ACharacter)
{
    TALMO_PROPERTY(CapsuleComponent, CPF_VisibleAnywhere);
    TALMO_PROPERTY(Mesh, CPF_VisibleAnywhere);
    TALMO_PROPERTY(CharacterMovement, CPF_VisibleAnywhere);
}
