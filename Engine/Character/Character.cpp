// ACharacter: its components, jump and crouch requests and the velocity it reports.
#include "Engine/Character/Character.h"

#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/SkeletalMeshComponent.h"

// Builds the character from a capsule as root, a skeletal mesh attached to it and a movement
// component, then passes requests to that component. Jump and crouch calls here move nothing: they
// set flags which the movement component reads in its next update, where it also asks CanJump and
// writes bIsCrouched. The reported velocity is read straight from the component, or is zero
// without one.
IMPLEMENT_CLASS(ACharacter)

const FName ACharacter::CapsuleComponentName("CollisionCylinder");
const FName ACharacter::MeshComponentName("CharacterMesh0");
const FName ACharacter::CharacterMovementComponentName("CharMoveComp");

ACharacter::ACharacter()
{
    CapsuleComponent = CreateDefaultSubobject<UCapsuleComponent>(CapsuleComponentName);
    CapsuleComponent->SetCapsuleSize(PhysicsDefaults::CapsuleRadius, PhysicsDefaults::CapsuleHalfHeight);
    CapsuleComponent->SetCollisionProfileName(FName("Pawn"));
    CapsuleComponent->CanCharacterStepUpOn = ECB_No;
    SetRootComponent(CapsuleComponent);

    CharacterMovement = CreateDefaultSubobject<UCharacterMovementComponent>(CharacterMovementComponentName);

    Mesh = CreateDefaultSubobject<USkeletalMeshComponent>(MeshComponentName);
    Mesh->SetupAttachment(CapsuleComponent);
    Mesh->SetCollisionProfileName(FName("CharacterMesh"));
    Mesh->CanCharacterStepUpOn = ECB_No;
}

void ACharacter::Jump() { bPressedJump = true; }
void ACharacter::StopJumping() { bPressedJump = false; }

bool ACharacter::CanJump() const
{
    // Asked by DoJump during the movement update, after crouching has been handled there. A jump
    // requested while crouched is refused but stays pending in bPressedJump, and can go ahead in
    // the update in which the character stands up.
    return CharacterMovement && CharacterMovement->IsMovingOnGround() && !bIsCrouched && CharacterMovement->NavAgentProps.bCanJump;
}

bool ACharacter::CanCrouch() const { return !bIsCrouched && CharacterMovement && CharacterMovement->CanEverCrouch(); }

void ACharacter::Crouch(bool)
{
    if (CharacterMovement && CanCrouch()) CharacterMovement->bWantsToCrouch = true;
}

void ACharacter::UnCrouch(bool)
{
    if (CharacterMovement) CharacterMovement->bWantsToCrouch = false;
}

FVector ACharacter::GetVelocity() const { return CharacterMovement ? CharacterMovement->Velocity : FVector::ZeroVector; }
