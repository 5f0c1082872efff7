// UCharacterMovementComponent: walking, falling, flying and swimming of a character's capsule by swept moves.
#pragma once

#include "Engine/Object/Class.h"
#include "Engine/Physics/PhysicsSettings.h"
#include "Engine/World/ActorComponent.h"
#include "Engine/World/HitResult.h"

// Holds the settings and state that move a character's capsule, and answers questions about them.
// MovementMode is the hub: the ground, falling, swimming and flying queries compare against it and
// look at neither the velocity nor the floor. Other code can write the settings, Velocity and the
// mode directly, while the acceleration, the movement base and the slope limits sit behind
// accessors. The frame's time comes in through TickComponent, and the mode-specific steps take a
// time slice together with an iteration count.
class ACharacter;
class UCapsuleComponent;
class UPrimitiveComponent;

enum EMovementMode : uint8 { MOVE_None, MOVE_Walking, MOVE_NavWalking, MOVE_Falling, MOVE_Swimming, MOVE_Flying, MOVE_Custom };

// The floor under a walking character.
struct FFindFloorResult
{
    bool bBlockingHit = false;
    bool bWalkableFloor = false;
    bool bLineTrace = false;
    float FloorDist = 0.f;  // cm from the capsule's bottom to the floor
    FHitResult HitResult;
    // Both flags are needed: a slope too steep to stand on can block the capsule (bBlockingHit
    // true, bWalkableFloor false) and must not count as floor.
    bool IsWalkableFloor() const { return bBlockingHit && bWalkableFloor; }
    // Assigning a fresh object resets HitResult too, and covers a field added later as long as it
    // has a default initializer.
    void Clear() { *this = FFindFloorResult(); }
};

struct FNavAgentProperties
{
    // Off by default, so CanEverCrouch() is false until this is set, for instance through
    // GetNavAgentPropertiesRef().
    bool bCanCrouch = false;
    bool bCanJump = true;
    bool bCanWalk = true;
    bool bCanSwim = true;
    bool bCanFly = false;
};

class UCharacterMovementComponent : public UActorComponent
{
    TALMO_CLASS(UCharacterMovementComponent, UActorComponent)

    UCharacterMovementComponent();

    // --- settings (cm, s) ---
    float MaxWalkSpeed = 600.f;
    float MaxWalkSpeedCrouched = 300.f;
    float MaxFlySpeed = PhysicsDefaults::MaxFlySpeed;
    float MaxSwimSpeed = 300.f;
    float MaxAcceleration = PhysicsDefaults::MaxAcceleration;
    float BrakingDecelerationWalking = PhysicsDefaults::BrakingDecelerationWalking;
    float BrakingDecelerationFalling = 0.f;
    float BrakingDecelerationFlying = PhysicsDefaults::BrakingDecelerationFlying;
    float BrakingDecelerationSwimming = 0.f;
    float GroundFriction = PhysicsDefaults::GroundFriction;
    float BrakingFriction = 0.f;             // used instead of GroundFriction when bUseSeparateBrakingFriction
    float BrakingFrictionFactor = PhysicsDefaults::BrakingFrictionFactor;
    bool bUseSeparateBrakingFriction = false;
    float FluidFriction = 0.3f;              // flying and swimming
    float MaxStepHeight = PhysicsDefaults::MaxStepHeight;
    float JumpZVelocity = PhysicsDefaults::JumpZVelocity;
    float AirControl = PhysicsDefaults::AirControl;
    float GravityScale = 1.f;
    float PerchRadiusThreshold = 0.f;
    bool bOrientRotationToMovement = false;
    // At 360 deg/s a half turn takes 0.5 s; the two zero components give no turning rate about the
    // other axes.
    FRotator RotationRate{0, 360, 0};        // deg/s, with bOrientRotationToMovement
    bool bCanWalkOffLedges = true;
    bool bCanWalkOffLedgesWhenCrouched = false;
    bool bCrouchMaintainsBaseLocation = true;
    FNavAgentProperties NavAgentProps;
    EMovementMode DefaultLandMovementMode = MOVE_Walking;

    // --- state ---
    FVector Velocity;
    // Until a mode is set, the ground, falling, swimming and flying queries all return false.
    EMovementMode MovementMode = MOVE_None;
    uint8 CustomMovementMode = 0;
    FFindFloorResult CurrentFloor;
    bool bWantsToCrouch = false;

    // Hands out the live struct, so a write through the reference shows in the next
    // CanEverCrouch() call.
    FNavAgentProperties& GetNavAgentPropertiesRef() { return NavAgentProps; }
    // Stores the value unchecked and does nothing else: H is not clamped, and the capsule is not
    // resized here.
    void SetCrouchedHalfHeight(float H) { CrouchedHalfHeight = H; }
    float GetCrouchedHalfHeight() const { return CrouchedHalfHeight; }
    float CrouchedHalfHeight = PhysicsDefaults::CrouchedHalfHeight;
    // The Z of a unit normal is the cosine of the surface's slope (60 degrees gives 0.5), so this
    // limit and the angle describe one threshold and have to change together.
    void SetWalkableFloorZ(float Z);
    void SetWalkableFloorAngle(float Degrees);
    float GetWalkableFloorZ() const { return WalkableFloorZ; }
    float GetWalkableFloorAngle() const { return WalkableFloorAngle; }

    void SetMovementMode(EMovementMode NewMode, uint8 NewCustomMode = 0);
    bool IsFalling() const { return MovementMode == MOVE_Falling; }
    // Both walking modes count as ground; code that tests for MOVE_Walking alone misses
    // MOVE_NavWalking.
    bool IsMovingOnGround() const { return MovementMode == MOVE_Walking || MovementMode == MOVE_NavWalking; }
    bool IsSwimming() const { return MovementMode == MOVE_Swimming; }
    bool IsFlying() const { return MovementMode == MOVE_Flying; }
    bool IsCrouching() const;
    bool CanEverCrouch() const { return NavAgentProps.bCanCrouch; }
    // Clears the velocity but leaves Acceleration and MovementMode as they are, so a falling
    // character is still falling afterwards.
    void StopMovementImmediately() { Velocity = FVector::ZeroVector; }
    void DisableMovement() { SetMovementMode(MOVE_None); }
    FVector GetLastUpdateVelocity() const { return LastUpdateVelocity; }
    FVector GetCurrentAcceleration() const { return Acceleration; }
    float GetMaxSpeed() const;
    float GetMaxAcceleration() const { return MaxAcceleration; }
    // Worked out on each call, so a new GravityScale counts from the next one: 0.5 halves gravity,
    // 0 removes it and a negative scale reverses it.
    float GetGravityZ() const { return PhysicsDefaults::GravityZ * GravityScale; }
    // Null when there is no base or the base has been destroyed, so test the result on each use.
    UPrimitiveComponent* GetMovementBase() const { return MovementBase.Get(); }
    ACharacter* GetCharacterOwner() const { return CharacterOwner; }
    bool DoJump();
    void Crouch();
    void UnCrouch();

    // Finds the floor below the capsule at Location (a sweep down by the step height and a little more).
    void FindFloor(const FVector& Location, FFindFloorResult& OutFloor) const;
    bool IsWalkable(const FHitResult& Hit) const;

    void BeginPlay() override;
    void TickComponent(float DeltaTime) override;

protected:
    void OnRegister() override;

    void PerformMovement(float DeltaTime);
    void StartNewPhysics(float DeltaTime, int32 Iterations);
    void PhysWalking(float DeltaTime, int32 Iterations);
    void PhysFalling(float DeltaTime, int32 Iterations);
    // The speed limit and braking come in as arguments because flying and swimming have separate
    // settings for both.
    void PhysFluid(float DeltaTime, int32 Iterations, float MaxSpeedValue, float BrakingDeceleration);
    void CalcVelocity(float DeltaTime, float Friction, bool bFluid, float BrakingDeceleration, float MaxSpeedValue);
    void ApplyVelocityBraking(float DeltaTime, float Friction, float BrakingDeceleration);
    bool SafeMove(const FVector& Delta, const FQuat& Rotation, FHitResult& OutHit);
    void SlideAlongSurface(const FVector& Delta, float Time, const FVector& Normal, FHitResult& Hit, bool bHandleImpact);
    bool StepUp(const FVector& Delta, const FHitResult& Hit);
    bool CanStepUp(const FHitResult& Hit) const;
    void MoveAlongFloor(const FVector& InVelocity, float DeltaSeconds);
    void AdjustFloorHeight();
    bool IsValidLandingSpot(const FVector& Location, const FHitResult& Hit) const;
    void ProcessLanded(const FHitResult& Hit, float RemainingTime, int32 Iterations);
    void FollowMovementBase();
    void SetBase(UPrimitiveComponent* NewBase);
    bool IsWithinEdgeTolerance(const FVector& CapsuleLocation, const FVector& TestImpactPoint, float CapsuleRadius) const;
    void PhysicsRotation(float DeltaTime);

    ACharacter* CharacterOwner = nullptr;
    UCapsuleComponent* UpdatedComponent = nullptr;
    FVector Acceleration;
    FVector LastUpdateVelocity;
    float WalkableFloorZ = PhysicsDefaults::WalkableFloorZ;
    float WalkableFloorAngle = PhysicsDefaults::WalkableFloorAngle;
    // Held weakly, so standing on a component does not keep it alive.
    TWeakObjectPtr<UPrimitiveComponent> MovementBase;
    FTransform LastBaseTransform;
    bool bJustTeleported = false;
    float StandingHalfHeight = PhysicsDefaults::CapsuleHalfHeight;  // unscaled, restored when standing up
};

TALMO_REFLECT(UCharacterMovementComponent)
{
    // Only the four settings registered here are exposed as editable properties; another public
    // setting needs its own line.
    TALMO_PROPERTY(MaxWalkSpeed, CPF_EditAnywhere);
    TALMO_PROPERTY(MaxAcceleration, CPF_EditAnywhere);
    TALMO_PROPERTY(JumpZVelocity, CPF_EditAnywhere);
    TALMO_PROPERTY(GravityScale, CPF_EditAnywhere);
}
