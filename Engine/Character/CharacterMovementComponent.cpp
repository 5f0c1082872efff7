// Character movement: input to acceleration, velocity with friction and braking, and the swept moves of the
// capsule per mode: walking (floor finding, step-up, sliding, ledges), falling (air control, landing),
// flying and swimming; crouching and the moving base the character stands on.
#include "Engine/Character/CharacterMovementComponent.h"

#include "Engine/Character/Character.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

// Turns the owner's pending input into an acceleration in each tick, then carries the capsule
// along with its base, applies crouch and jump requests, runs the physics of the current mode and
// turns the character. The mode functions share Velocity, Acceleration and CurrentFloor, cut the
// frame into short steps and sweep the capsule through SafeMove, leaving obstacles to StepUp and
// SlideAlongSurface. When walking turns to falling or back in mid-frame, StartNewPhysics gets the
// unused time. OnRegister has to find the owner and its capsule first; until then TickComponent
// does nothing.
IMPLEMENT_CLASS(UCharacterMovementComponent)

namespace
{
constexpr float MinFloorDist = 1.9f;     // the capsule hovers between these heights above the floor (cm)
constexpr float MaxFloorDist = 2.4f;
constexpr float SweepEdgeReject = 0.15f; // floor contacts this close to the capsule's rim do not count (cm)
constexpr float BrakeToStopVelocity = 10.f;
constexpr float MaxSimulationTimeStep = 0.05f;
// Together with MaxSimulationTimeStep this limits one update to 8 * 0.05 = 0.4 s of movement. Time
// beyond that in a very long frame is dropped, not caught up later.
constexpr int32 MaxSimulationIterations = 8;
constexpr float MinTickTime = 1e-6f;
constexpr float KindaSmall = 1e-4f;
constexpr float WallStandOffCm = 0.1f;  // how far a capsule stuck against the wall it slides along steps off it
}  // namespace

UCharacterMovementComponent::UCharacterMovementComponent()
{
    PrimaryComponentTick.bCanEverTick = true;
    PrimaryComponentTick.TickGroup = TG_PrePhysics;
}

void UCharacterMovementComponent::OnRegister()
{
    // An owner that is not an ACharacter gives null here, so UpdatedComponent is null too and
    // TickComponent returns at once.
    CharacterOwner = Cast<ACharacter>(GetOwner());
    UpdatedComponent = CharacterOwner ? CharacterOwner->GetCapsuleComponent() : nullptr;
}

void UCharacterMovementComponent::BeginPlay()
{
    Super::BeginPlay();
    // A mode set before play began is kept. Otherwise the default mode is entered, and if that is
    // a ground mode the floor is searched for right away.
    if (MovementMode == MOVE_None) SetMovementMode(DefaultLandMovementMode);
}

void UCharacterMovementComponent::SetWalkableFloorZ(float Z)
{
    // The limit is stored twice, as the Z of a floor normal and as an angle, and both setters
    // update the pair. IsWalkable reads just the Z value. A Z of 0.5 gives 60 degrees; a lower Z
    // allows steeper floors.
    WalkableFloorZ = FMath::Clamp(Z, 0.f, 1.f);
    WalkableFloorAngle = float(FMath::RadiansToDegrees(FMath::Acos(WalkableFloorZ)));
}

void UCharacterMovementComponent::SetWalkableFloorAngle(float Degrees)
{
    WalkableFloorAngle = FMath::Clamp(Degrees, 0.f, 90.f);
    WalkableFloorZ = float(FMath::Cos(FMath::DegreesToRadians(WalkableFloorAngle)));
}

bool UCharacterMovementComponent::IsCrouching() const { return CharacterOwner && CharacterOwner->bIsCrouched; }

float UCharacterMovementComponent::GetMaxSpeed() const
{
    switch (MovementMode)
    {
    case MOVE_Walking:
    case MOVE_NavWalking: return IsCrouching() ? MaxWalkSpeedCrouched : MaxWalkSpeed;
    // The crouched speed applies on the ground alone, so a crouched character in the air is held
    // to the full walking speed.
    case MOVE_Falling: return MaxWalkSpeed;
    case MOVE_Swimming: return MaxSwimSpeed;
    case MOVE_Flying: return MaxFlySpeed;
    default: return 0.f;
    }
}

void UCharacterMovementComponent::SetMovementMode(EMovementMode NewMode, uint8 NewCustomMode)
{
    // The custom number has a meaning for MOVE_Custom alone. Clearing it otherwise keeps the
    // comparison below from seeing a change where there is none.
    if (NewMode != MOVE_Custom) NewCustomMode = 0;
    if (MovementMode == NewMode && CustomMovementMode == NewCustomMode) return;
    const EMovementMode Prev = MovementMode;
    const uint8 PrevCustom = CustomMovementMode;
    MovementMode = NewMode;
    CustomMovementMode = NewCustomMode;
    // MovementMode is already the new one at this point, and it has to be: FindFloor looks further
    // down when IsMovingOnGround is true.
    if (IsMovingOnGround() && UpdatedComponent)
    {
        Velocity.Z = 0;
        FindFloor(UpdatedComponent->GetComponentLocation(), CurrentFloor);
        AdjustFloorHeight();
        SetBase(CurrentFloor.IsWalkableFloor() ? CurrentFloor.HitResult.GetComponent() : nullptr);
    }
    else
    {
        // Off the ground there is no floor and no base; a base left set here would go on carrying
        // the character through FollowMovementBase.
        CurrentFloor.Clear();
        SetBase(nullptr);
    }
    if (MovementMode == MOVE_None)
    {
        Velocity = FVector::ZeroVector;
        if (CharacterOwner) CharacterOwner->bPressedJump = false;
    }
    // Called last, so that a handler sees the new mode with its floor, base and velocity already
    // in place.
    if (CharacterOwner) CharacterOwner->OnMovementModeChanged(Prev, PrevCustom);
}

bool UCharacterMovementComponent::DoJump()
{
    if (!CharacterOwner || !CharacterOwner->CanJump()) return false;
    // An upward speed greater than JumpZVelocity is kept instead of being cut down to it. The
    // switch to falling has to follow, because PhysWalking sets Velocity.Z to 0 in each of its
    // steps.
    Velocity.Z = FMath::Max(float(Velocity.Z), JumpZVelocity);
    SetMovementMode(MOVE_Falling);
    return true;
}

void UCharacterMovementComponent::TickComponent(float DeltaTime)
{
    if (!CharacterOwner || !UpdatedComponent) return;
    // Consumed before the early return below, so input is also taken while the mode is MOVE_None.
    FVector Input = CharacterOwner->ConsumeMovementInputVector();
    if (CharacterOwner->bUseControllerRotationYaw && CharacterOwner->GetController())
    {
        const FRotator Control = CharacterOwner->GetControlRotation();
        FRotator R = CharacterOwner->GetActorRotation();
        // Yaw follows the controller and pitch does so on request, but roll stays as it was. Pitch
        // is not followed unless yaw is.
        R.Yaw = Control.Yaw;
        if (CharacterOwner->bUseControllerRotationPitch) R.Pitch = Control.Pitch;
        CharacterOwner->SetActorRotation(R);
    }
    if (MovementMode == MOVE_None || DeltaTime <= 0.f)
    {
        Acceleration = FVector::ZeroVector;
        return;
    }
    if (!IsFlying() && !IsSwimming()) Input.Z = 0;
    // Clamping to length 1 keeps a diagonal from being faster: (1, 1, 0) becomes about (0.71,
    // 0.71, 0). Shorter input stays short, and CalcVelocity uses the ratio to MaxAcceleration to
    // lower the top speed as well.
    Acceleration = Input.GetClampedToMaxSize(1.0) * MaxAcceleration;
    PerformMovement(DeltaTime);
    LastUpdateVelocity = Velocity;
}

void UCharacterMovementComponent::PerformMovement(float DeltaTime)
{
    // The base comes first, so the character's own move starts from where the base has carried it.
    FollowMovementBase();
    // Crouching is settled before jumping because CanJump refuses a crouched character. UnCrouch
    // may find no room, in which case the wish stays unmet and is tried again in the next update.
    if (bWantsToCrouch && !IsCrouching()) Crouch();
    else if (!bWantsToCrouch && IsCrouching()) UnCrouch();
    // The request is cleared here only if the jump took place. A refused one waits until
    // StopJumping, a landing or a switch to MOVE_None removes it.
    if (CharacterOwner->bPressedJump && DoJump()) CharacterOwner->bPressedJump = false;
    bJustTeleported = false;
    StartNewPhysics(DeltaTime, 0);
    PhysicsRotation(DeltaTime);
    // Stored after the move, so the next FollowMovementBase sees just what the base has moved
    // since now.
    if (UPrimitiveComponent* Base = MovementBase.Get()) LastBaseTransform = Base->GetComponentTransform();
}

void UCharacterMovementComponent::StartNewPhysics(float DeltaTime, int32 Iterations)
{
    // The step count is handed on when the mode changes. Walking and falling that keep passing the
    // leftover time to each other therefore still end after 8 steps in all.
    if (DeltaTime < MinTickTime || Iterations >= MaxSimulationIterations) return;
    switch (MovementMode)
    {
    case MOVE_Walking:
    case MOVE_NavWalking: PhysWalking(DeltaTime, Iterations); break;
    case MOVE_Falling: PhysFalling(DeltaTime, Iterations); break;
    case MOVE_Flying: PhysFluid(DeltaTime, Iterations, MaxFlySpeed, BrakingDecelerationFlying); break;
    case MOVE_Swimming: PhysFluid(DeltaTime, Iterations, MaxSwimSpeed, BrakingDecelerationSwimming); break;
    default: break;
    }
}

void UCharacterMovementComponent::CalcVelocity(float DeltaTime, float Friction, bool bFluid, float BrakingDeceleration, float MaxSpeedValue)
{
    Friction = FMath::Max(0.f, Friction);
    const bool bZeroAcceleration = Acceleration.IsZero();
    // Part of the stick gives part of the speed.
    if (!bZeroAcceleration) MaxSpeedValue *= float(FMath::Min(Acceleration.Size() / FMath::Max(MaxAcceleration, 1e-3f), 1.0));
    // The 1 percent margin keeps small rounding errors at full speed from counting as too fast:
    // with a limit of 600, braking starts above 606.
    const bool bOverMax = Velocity.SizeSquared() > FMath::Square(MaxSpeedValue * 1.01);
    if (bZeroAcceleration || bOverMax)
    {
        const FVector OldVelocity = Velocity;
        ApplyVelocityBraking(DeltaTime, bUseSeparateBrakingFriction ? BrakingFriction : Friction, BrakingDeceleration);
        // Braking from above the limit can end below it. If the acceleration still points along
        // the old motion, the speed is put on the limit: with a limit of 300, a drop from 310 to
        // 290 becomes 300.
        if (bOverMax && Velocity.SizeSquared() < FMath::Square(double(MaxSpeedValue)) && (Acceleration | OldVelocity) > 0)
            Velocity = OldVelocity.GetSafeNormal() * MaxSpeedValue;
    }
    else
    {
        // Friction turns the velocity toward the acceleration's direction.
        const FVector AccelDir = Acceleration.GetSafeNormal();
        const double VelSize = Velocity.Size();
        // Blends toward a velocity of the same speed along the acceleration. With a friction of 8
        // and a step of 0.05 s it goes 0.4 of the way; the cap at 1 stops it from overshooting.
        // Falling passes a friction of 0, so in the air just the acceleration below can steer.
        Velocity = Velocity - (Velocity - AccelDir * VelSize) * FMath::Min(double(DeltaTime * Friction), 1.0);
    }
    // Drag acts with and without input. The cap at 1 keeps a long step from turning the velocity
    // around.
    if (bFluid) Velocity = Velocity * (1.0 - FMath::Min(double(Friction * DeltaTime), 1.0));
    if (!bZeroAcceleration)
    {
        // A speed that is still above the limit becomes the cap for this step. The acceleration
        // can then turn it but not raise it, and braking brings it down gradually instead of the
        // clamp cutting it at once.
        const double NewMax = Velocity.SizeSquared() > FMath::Square(MaxSpeedValue * 1.01) ? Velocity.Size() : MaxSpeedValue;
        Velocity += Acceleration * DeltaTime;
        Velocity = Velocity.GetClampedToMaxSize(NewMax);
    }
}

void UCharacterMovementComponent::ApplyVelocityBraking(float DeltaTime, float Friction, float BrakingDeceleration)
{
    if (Velocity.IsZero() || DeltaTime < MinTickTime) return;
    Friction = FMath::Max(0.f, Friction * FMath::Max(0.f, BrakingFrictionFactor));
    BrakingDeceleration = FMath::Max(0.f, BrakingDeceleration);
    const bool bZeroFriction = Friction == 0.f;
    const bool bZeroBraking = BrakingDeceleration == 0.f;
    if (bZeroFriction && bZeroBraking) return;
    const FVector OldVel = Velocity;
    // Sub-stepped so the result hardly depends on the frame rate.
    const float MaxTimeStep = 1.f / 33.f;
    float Remaining = DeltaTime;
    // The direction is taken once from the starting velocity, so this part of the braking is
    // constant over the sub-steps, while the friction part shrinks with the speed.
    const FVector RevAccel = bZeroBraking ? FVector::ZeroVector : Velocity.GetSafeNormal() * -BrakingDeceleration;
    while (Remaining >= MinTickTime)
    {
        // A step of 0.05 s is longer than 1/33 s, so it is halved into 0.025 and 0.025. Without
        // friction the deceleration is constant and one step gives the same result, so no split is
        // needed.
        const float Dt = (Remaining > MaxTimeStep && !bZeroFriction) ? FMath::Min(MaxTimeStep, Remaining * 0.5f) : Remaining;
        Remaining -= Dt;
        Velocity = Velocity + (Velocity * -Friction + RevAccel) * Dt;
        // The velocity no longer points along its starting direction, so braking has passed
        // through zero. Stop here, or the character would begin to move backwards.
        if ((Velocity | OldVel) <= 0.0)
        {
            Velocity = FVector::ZeroVector;
            return;
        }
    }
    // Removes the last creep. With braking, anything up to 10 cm/s becomes a full stop; with
    // friction alone, which shrinks the speed without reaching zero, the threshold is 0.01 cm/s.
    if (Velocity.SizeSquared() <= KindaSmall || (!bZeroBraking && Velocity.SizeSquared() <= FMath::Square(BrakeToStopVelocity))) Velocity = FVector::ZeroVector;
}

bool UCharacterMovementComponent::SafeMove(const FVector& Delta, const FQuat& Rotation, FHitResult& OutHit)
{
    // Callers reuse their hit result from move to move. The reset keeps the contact of an earlier
    // move from being taken for one of this move.
    if (Delta.IsNearlyZero(1e-6))
    {
        OutHit.Reset(1.f);
        return true;
    }
    bool bMoved = UpdatedComponent->MoveComponent(Delta, Rotation, true, &OutHit);
    if (OutHit.bStartPenetrating)
    {
        // Push out of what we are stuck in, then try the move again.
        const FVector Out = OutHit.Normal * (OutHit.PenetrationDepth + 0.125);
        // Moved without a sweep, since a sweep would start inside the same obstacle again. There
        // is a single retry; if that also starts in penetration, OutHit still says so and StepUp,
        // for example, reverts.
        UpdatedComponent->MoveComponent(Out, Rotation, false, nullptr, ETeleportType::TeleportPhysics);
        bMoved = UpdatedComponent->MoveComponent(Delta, Rotation, true, &OutHit);
    }
    return bMoved;
}

bool UCharacterMovementComponent::IsWalkable(const FHitResult& Hit) const
{
    // The small allowance lets a slope exactly at the limit pass despite rounding.
    return Hit.IsValidBlockingHit() && Hit.ImpactNormal.Z >= WalkableFloorZ - 1e-4;
}

bool UCharacterMovementComponent::IsWithinEdgeTolerance(const FVector& CapsuleLocation, const FVector& TestImpactPoint, float CapsuleRadius) const
{
    // Measures how far the contact lies from the capsule's vertical axis, ignoring height. With a
    // radius of 34 the limit is 33.85, so a contact at 33.9 counts as a touch on the side and not
    // as floor underneath.
    const double DistSq = (TestImpactPoint - CapsuleLocation).SizeSquared2D();
    const double Reduced = FMath::Max(double(SweepEdgeReject + KindaSmall), double(CapsuleRadius - SweepEdgeReject));
    return DistSq < Reduced * Reduced;
}

void UCharacterMovementComponent::FindFloor(const FVector& Location, FFindFloorResult& OutFloor) const
{
    OutFloor.Clear();
    if (!UpdatedComponent) return;
    const UWorld* W = GetWorld();
    if (!W) return;
    const float Radius = UpdatedComponent->GetScaledCapsuleRadius();
    const float HalfHeight = UpdatedComponent->GetScaledCapsuleHalfHeight();
    // On the ground the search reaches a full step below the capsule: with a MaxStepHeight of 45
    // it is about 47.4 cm, against 42.6 cm in other modes. This is what lets PhysWalking follow
    // stairs and ramps downward instead of falling off each edge.
    const float HeightCheckAdjust = IsMovingOnGround() ? MaxFloorDist + KindaSmall : -MaxFloorDist;
    const float SweepDist = FMath::Max(MaxFloorDist, MaxStepHeight + HeightCheckAdjust);
    // Reused: the floor is looked for every frame, and a new ignore list would be allocated each time.
    static FCollisionQueryParams Params(FName("FindFloor"));
    // The parameters are shared by the calls from all characters, so the one ignored by the
    // previous call has to be dropped before this owner is added.
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(CharacterOwner);
    FCollisionResponseParams Response;
    Response.CollisionResponse = UpdatedComponent->GetCollisionResponseToChannels();
    const ECollisionChannel Channel = UpdatedComponent->GetCollisionObjectType();

    // A slightly thinner and shorter capsule swept down finds the floor without catching walls.
    float ShrinkHeight = (HalfHeight - Radius) * 0.1f;
    // The shorter capsule's bottom starts ShrinkHeight above the real one, so the sweep is
    // lengthened by as much. A radius of 34 and half height of 88 give 5.4 cm.
    float TraceDist = SweepDist + ShrinkHeight;
    FHitResult Hit;
    bool bHit = W->SweepSingleByChannel(Hit, Location, Location - FVector(0, 0, TraceDist), FQuat::Identity, Channel,
                                        FCollisionShape::MakeCapsule(Radius - SweepEdgeReject, HalfHeight - ShrinkHeight), Params, Response);
    if (bHit && (Hit.bStartPenetrating || !IsWithinEdgeTolerance(Location, Hit.ImpactPoint, Radius)))
    {
        // Touching at the rim or inside something: retry thinner.
        const float ThinRadius = FMath::Max(0.f, Radius - SweepEdgeReject * 2 - KindaSmall);
        // Shortened far more this time, so the sweep starts well above the feet and is less likely
        // to begin inside the floor. If it hits nothing, the result stays empty and no line is
        // traced.
        ShrinkHeight = (HalfHeight - Radius) * 0.9f;
        TraceDist = SweepDist + ShrinkHeight;
        bHit = W->SweepSingleByChannel(Hit, Location, Location - FVector(0, 0, TraceDist), FQuat::Identity, Channel,
                                       FCollisionShape::MakeCapsule(ThinRadius, FMath::Max(HalfHeight - ShrinkHeight, ThinRadius)), Params, Response);
    }
    if (bHit && !Hit.bStartPenetrating)
    {
        OutFloor.bBlockingHit = true;
        OutFloor.HitResult = Hit;
        // Takes the extra sweep length off again, giving the gap below the real capsule. With a
        // TraceDist of 52.8 and a ShrinkHeight of 5.4, a hit at 0.143 is about 7.55 - 5.4 = 2.15
        // cm. A negative value means the capsule reaches into the floor.
        OutFloor.FloorDist = FMath::Max(-MaxFloorDist, float(Hit.Time * TraceDist - ShrinkHeight));
        // A hit that fails this test stays recorded as blocking but not walkable, unless the line
        // trace below replaces it.
        if (IsWalkable(Hit) && IsWithinEdgeTolerance(Location, Hit.ImpactPoint, Radius))
        {
            OutFloor.bWalkableFloor = true;
            return;
        }
    }
    if (!bHit) return;
    // The sweep found something it cannot stand on; a line down the middle may still find floor.
    FHitResult LineHit;
    // The line starts at the capsule's centre, so the half height is added here and taken off
    // again when the distance is worked out. A hit at time 0 would mean that the centre itself is
    // inside something.
    const float LineDist = SweepDist + HalfHeight;
    if (W->LineTraceSingleByChannel(LineHit, Location, Location - FVector(0, 0, LineDist), Channel, Params, Response) && LineHit.Time > 0.f)
    {
        const float Dist = FMath::Max(-MaxFloorDist, float(LineHit.Time * LineDist - HalfHeight));
        if (IsWalkable(LineHit) && Dist <= SweepDist)
        {
            OutFloor.bBlockingHit = true;
            OutFloor.bWalkableFloor = true;
            // Marks a floor measured at one point below the centre. MoveAlongFloor and StepUp then
            // do not use its normal or contact point as if the capsule rested there.
            OutFloor.bLineTrace = true;
            OutFloor.FloorDist = Dist;
            OutFloor.HitResult = LineHit;
        }
    }
}

void UCharacterMovementComponent::AdjustFloorHeight()
{
    if (!CurrentFloor.IsWalkableFloor() || !UpdatedComponent) return;
    const float OldDist = CurrentFloor.FloorDist;
    if (OldDist >= MinFloorDist && OldDist <= MaxFloorDist) return;
    // Aims for the middle of the allowed gap, 2.15 cm: a distance of 1.0 moves the capsule up by
    // 1.15, one of 3.0 moves it down by 0.85. Inside the band nothing moves, which avoids constant
    // small corrections.
    const float MoveDist = 0.5f * (MinFloorDist + MaxFloorDist) - OldDist;
    const double OldZ = UpdatedComponent->GetComponentLocation().Z;
    FHitResult Hit;
    SafeMove(FVector(0, 0, MoveDist), UpdatedComponent->GetComponentQuat(), Hit);
    // The sweep may be stopped early, so the distance really moved is added and not the one asked
    // for.
    CurrentFloor.FloorDist += float(UpdatedComponent->GetComponentLocation().Z - OldZ);
}

bool UCharacterMovementComponent::CanStepUp(const FHitResult& Hit) const
{
    if (!Hit.IsValidBlockingHit() || MovementMode == MOVE_Falling) return false;
    const UPrimitiveComponent* C = Hit.GetComponent();
    if (!C) return true;
    // ACharacter sets this on its capsule and mesh, so characters do not step up onto one another.
    if (C->CanCharacterStepUpOn == ECB_No) return false;
    if (C->CanCharacterStepUpOn == ECB_Owner && C->GetOwner() != CharacterOwner) return false;
    return true;
}

bool UCharacterMovementComponent::StepUp(const FVector& Delta, const FHitResult& InHit)
{
    // Stepping is three moves: up, forward by Delta, and down again. If one of the checks on the
    // way fails, the capsule goes back to where it began and false tells the caller to slide
    // instead.
    if (!CanStepUp(InHit) || MaxStepHeight <= 0.f) return false;
    const FVector OldLocation = UpdatedComponent->GetComponentLocation();
    const FQuat Rot = UpdatedComponent->GetComponentQuat();
    const float Radius = UpdatedComponent->GetScaledCapsuleRadius();
    const float HalfHeight = UpdatedComponent->GetScaledCapsuleHalfHeight();
    const double InitialImpactZ = InHit.ImpactPoint.Z;
    double FloorBaseZ = OldLocation.Z - HalfHeight;
    double FloorPointZ = FloorBaseZ;
    float UpHeight = MaxStepHeight;
    if (IsMovingOnGround() && CurrentFloor.IsWalkableFloor())
    {
        const float FloorDist = FMath::Max(0.f, CurrentFloor.FloorDist);
        FloorBaseZ -= FloorDist;
        // The capsule already hovers above the floor, so that gap is taken off the lift. With a
        // step height of 45 and a gap of 2.15 it rises 42.85, which puts its bottom 45 above the
        // floor.
        UpHeight = FMath::Max(MaxStepHeight - FloorDist, 0.f);
        const bool bHitVerticalFace = !IsWithinEdgeTolerance(InHit.Location, InHit.ImpactPoint, Radius);
        // The height the step is measured from. The floor's own contact point is used when it came
        // from a capsule sweep and the obstacle was not met with the capsule's side; otherwise it
        // is the capsule's bottom less the gap.
        FloorPointZ = (!CurrentFloor.bLineTrace && !bHitVerticalFace) ? CurrentFloor.HitResult.ImpactPoint.Z : FloorPointZ - CurrentFloor.FloorDist;
    }
    // Above the step height it is a wall. (The contact point of a side-on sweep may lie anywhere along the
    // touching edge, so a low point does not refuse the step; the step-down below checks the real height.)
    if (InitialImpactZ > FloorBaseZ + MaxStepHeight && InHit.ImpactNormal.Z < -KindaSmall) return false;

    const auto Revert = [&]() { UpdatedComponent->SetWorldLocation(OldLocation, false, nullptr, ETeleportType::TeleportPhysics); return false; };
    FHitResult Hit;
    SafeMove(FVector(0, 0, UpHeight), Rot, Hit);
    if (Hit.bStartPenetrating) return Revert();
    // A low ceiling can cut the lift short, so the way down is based on the height really gained.
    const double Raised = UpdatedComponent->GetComponentLocation().Z - OldLocation.Z;
    SafeMove(Delta, Rot, Hit);
    if (Hit.bBlockingHit)
    {
        if (Hit.bStartPenetrating) return Revert();
        const FVector Before = UpdatedComponent->GetComponentLocation();
        SlideAlongSurface(Delta, 1.f - Hit.Time, Hit.Normal, Hit, true);
        const double Moved = (UpdatedComponent->GetComponentLocation() - OldLocation).Size2D();
        (void)Before;
        // Less than 1 percent of the wanted horizontal distance means that the raised capsule is
        // blocked as well, and the step has gained nothing.
        if (Moved < Delta.Size2D() * 0.01) return Revert();
    }
    // Goes 4.8 cm further down than it went up, enough to reach past the hover gap and touch the
    // floor again.
    SafeMove(FVector(0, 0, -(Raised + MaxFloorDist * 2)), Rot, Hit);
    if (Hit.bStartPenetrating) return Revert();
    if (Hit.IsValidBlockingHit())
    {
        const double DeltaZ = Hit.ImpactPoint.Z - FloorPointZ;
        if (DeltaZ > MaxStepHeight) return Revert();
        if (!IsWalkable(Hit))
        {
            // A surface too steep to stand on is refused if the move runs against it or if the
            // capsule would end higher than it started. Otherwise steep slopes could be climbed by
            // stepping.
            if ((Delta | Hit.ImpactNormal) < 0.0) return Revert();
            if (Hit.Location.Z > OldLocation.Z) return Revert();
        }
        if (!IsWithinEdgeTolerance(Hit.Location, Hit.ImpactPoint, Radius)) return Revert();
        if (DeltaZ > 0.0 && !CanStepUp(Hit)) return Revert();
    }
    if (IsMovingOnGround())
    {
        FindFloor(UpdatedComponent->GetComponentLocation(), CurrentFloor);
    }
    bJustTeleported |= false;
    return true;
}

void UCharacterMovementComponent::SlideAlongSurface(const FVector& Delta, float Time, const FVector& InNormal, FHitResult& Hit, bool)
{
    if (!Hit.bBlockingHit) return;
    const FQuat Rot = UpdatedComponent->GetComponentQuat();
    // Turns a surface into the wall a walker should feel: a normal of (0.8, 0, 0.6) that is too
    // steep to walk on becomes (1, 0, 0). In the other modes normals stay as they are.
    const auto Constrain = [&](FVector N, const FHitResult& H) {
        if (IsMovingOnGround())
        {
            // No climbing steep surfaces and no pushing down into the floor while walking.
            if (N.Z > 0.0 && !IsWalkable(H)) N = N.GetSafeNormal2D();
            else if (N.Z < -KindaSmall) N = N.GetSafeNormal2D();
        }
        return N;
    };
    const FVector Normal = Constrain(InNormal, Hit);
    // Takes out the part of the move that goes into the surface and keeps the untravelled share.
    // Delta (10, 10, 0) against the normal (-1, 0, 0) with Time 0.5 leaves (0, 5, 0). A head-on
    // hit leaves nothing, and the slide ends below.
    FVector SlideDelta = (Delta - Normal * (Delta | Normal)) * Time;
    if ((SlideDelta | Delta) <= 0.0) return;
    const FVector FirstNormal = Normal;
    SafeMove(SlideDelta, Rot, Hit);
    if (Hit.IsValidBlockingHit() && Hit.Time <= 0.f && FMath::Abs(Hit.Normal | SlideDelta.GetSafeNormal()) < 0.05f)
    {
        // Resting against the wall it slides along, the capsule can meet a wall parallel to the slide at the very
        // start of the move (a glancing stop leaves it only a hair's breadth off): step off the first wall by
        // the pull-back distance and slide again, or a walker brushing a rail stands stuck against it.
        UpdatedComponent->MoveComponent(FirstNormal * WallStandOffCm, Rot, true, nullptr);
        SafeMove(SlideDelta, Rot, Hit);
    }
    if (!Hit.IsValidBlockingHit()) return;
    // A second wall: slide along the crease, or along the new wall if it does not lead back into the first.
    const FVector Normal2 = Constrain(Hit.Normal, Hit);
    FVector NewDelta;
    if ((FirstNormal | Normal2) <= 0.0)
    {
        // The crease is the one direction that leads into neither wall. Two upright walls have a
        // vertical crease, so a horizontal slide has no part along it and the character stops in
        // the corner.
        const FVector Crease = (Normal2 ^ FirstNormal).GetSafeNormal();
        NewDelta = Crease * (SlideDelta | Crease) * (1.f - Hit.Time);
    }
    else
    {
        NewDelta = (SlideDelta - Normal2 * (SlideDelta | Normal2)) * (1.f - Hit.Time);
        // A slide that would lead back against the original move is dropped, which keeps the
        // capsule from bouncing between two walls.
        if ((NewDelta | Delta) <= 0.0) NewDelta = FVector::ZeroVector;
    }
    if (IsMovingOnGround()) NewDelta.Z = 0;
    if (!NewDelta.IsNearlyZero(1e-4)) SafeMove(NewDelta, Rot, Hit);
}

void UCharacterMovementComponent::MoveAlongFloor(const FVector& InVelocity, float DeltaSeconds)
{
    if (!CurrentFloor.IsWalkableFloor()) return;
    const FVector Delta(InVelocity.X * DeltaSeconds, InVelocity.Y * DeltaSeconds, 0);
    const auto RampDelta = [&](const FVector& D, const FHitResult& Floor) {
        const FVector N = Floor.ImpactNormal;
        // Picks the Z that keeps the move in the floor's plane while X and Y stay the same, so
        // slopes do not change the horizontal speed. With the normal (-0.6, 0, 0.8), a move of
        // (10, 0, 0) gets a Z of 6 / 0.8 = 7.5.
        if (N.Z < 1.0 - KindaSmall && N.Z > KindaSmall && IsWalkable(Floor)) return FVector(D.X, D.Y, -(N | D) / N.Z);
        return D;
    };
    const FQuat Rot = UpdatedComponent->GetComponentQuat();
    FHitResult Hit;
    SafeMove(CurrentFloor.bLineTrace ? Delta : RampDelta(Delta, CurrentFloor.HitResult), Rot, Hit);
    float Applied = 0.f;
    if (Hit.IsValidBlockingHit())
    {
        Applied = Hit.Time;
        if (Hit.Time > 0.f && Hit.Normal.Z > KindaSmall && IsWalkable(Hit))
        {
            // Onto another walkable ramp.
            const float Remaining = 1.f - Hit.Time;
            SafeMove(RampDelta(Delta * Remaining, Hit), Rot, Hit);
            // Converts the second hit time into a share of the whole move. A first hit at 0.25 and
            // a second at 0.5 of the rest give 0.5 * 0.75 + 0.25 = 0.625, which leaves 0.375 for
            // stepping or sliding.
            Applied = Hit.Time * Remaining + (1.f - Remaining);
        }
        if (Hit.IsValidBlockingHit())
        {
            // A step is tried first. StepUp restores the position when it fails, so the slide
            // starts from the point of contact.
            if (!(CanStepUp(Hit) && StepUp(Delta * (1.f - Applied), Hit))) SlideAlongSurface(Delta, 1.f - Applied, Hit.Normal, Hit, true);
        }
    }
}

void UCharacterMovementComponent::PhysWalking(float DeltaTime, int32 Iterations)
{
    float Remaining = DeltaTime;
    while (Remaining >= MinTickTime && Iterations < MaxSimulationIterations && IsMovingOnGround())
    {
        ++Iterations;
        const float Dt = FMath::Min(Remaining, MaxSimulationTimeStep);
        Remaining -= Dt;
        // Position and floor are saved before the move, so a step over a forbidden ledge can be
        // undone.
        const FVector OldLocation = UpdatedComponent->GetComponentLocation();
        const FFindFloorResult OldFloor = CurrentFloor;
        Velocity.Z = 0;
        CalcVelocity(Dt, GroundFriction, false, BrakingDecelerationWalking, GetMaxSpeed());
        MoveAlongFloor(Velocity, Dt);
        if (!IsMovingOnGround())
        {
            StartNewPhysics(Remaining, Iterations);
            return;
        }
        // The move was made along the old floor, so the floor under the new position has to be
        // found before the height can be adjusted or a ledge noticed.
        FindFloor(UpdatedComponent->GetComponentLocation(), CurrentFloor);
        if (CurrentFloor.IsWalkableFloor())
        {
            AdjustFloorHeight();
            SetBase(CurrentFloor.HitResult.GetComponent());
        }
        else
        {
            const bool bMayLeave = bCanWalkOffLedges && (!IsCrouching() || bCanWalkOffLedgesWhenCrouched);
            if (!bMayLeave)
            {
                // Stay on the ledge.
                UpdatedComponent->SetWorldLocation(OldLocation, false, nullptr, ETeleportType::TeleportPhysics);
                CurrentFloor = OldFloor;
                // Without this the old speed would carry straight into the next step over the same
                // ledge. The continue also skips the velocity calculation at the end of the loop.
                Velocity = FVector::ZeroVector;
                continue;
            }
            SetMovementMode(MOVE_Falling);
            StartNewPhysics(Remaining, Iterations);
            return;
        }
        if (!bJustTeleported && Dt > 0.f)
        {
            // The speed comes from the distance really covered: a walker who wanted 30 cm in 0.05
            // s but got 10 before a wall has 200 cm/s, not 600. Z is dropped because height gained
            // on ramps and steps is not vertical speed.
            Velocity = (UpdatedComponent->GetComponentLocation() - OldLocation) / Dt;
            Velocity.Z = 0;
        }
    }
}

bool UCharacterMovementComponent::IsValidLandingSpot(const FVector& Location, const FHitResult& Hit) const
{
    if (!Hit.bBlockingHit) return false;
    const float Radius = UpdatedComponent->GetScaledCapsuleRadius();
    const float HalfHeight = UpdatedComponent->GetScaledCapsuleHalfHeight();
    if (!Hit.bStartPenetrating)
    {
        if (!IsWalkable(Hit)) return false;
        // The contact has to lie on the rounded bottom, below the centre of the lower half sphere.
        // Higher contacts are on the capsule's side.
        if (Hit.ImpactPoint.Z >= Hit.Location.Z - HalfHeight + Radius) return false;
        if (!IsWithinEdgeTolerance(Hit.Location, Hit.ImpactPoint, Radius)) return false;
    }
    else if (Hit.Normal.Z < KindaSmall)
    {
        return false;
    }
    FFindFloorResult Floor;
    // FindFloor chooses its reach from MovementMode. The field is written directly because
    // SetMovementMode would also change the velocity, floor and base and call the owner's handler.
    // Falling is put back afterwards, which is the mode PhysFalling calls this in.
    const_cast<UCharacterMovementComponent*>(this)->MovementMode = MOVE_Walking;  // floor search as if standing
    FindFloor(Location, Floor);
    const_cast<UCharacterMovementComponent*>(this)->MovementMode = MOVE_Falling;
    return Floor.IsWalkableFloor();
}

void UCharacterMovementComponent::ProcessLanded(const FHitResult& Hit, float RemainingTime, int32 Iterations)
{
    // A jump pressed in the air does not carry over to the landing. It is cleared before Landed,
    // so a handler that asks for a new jump keeps its request for the next update.
    CharacterOwner->bPressedJump = false;
    CharacterOwner->Landed(Hit);
    // Landed may already have chosen another mode, and that choice is respected.
    if (IsFalling()) SetMovementMode(DefaultLandMovementMode);
    StartNewPhysics(RemainingTime, Iterations);
}

void UCharacterMovementComponent::PhysFalling(float DeltaTime, int32 Iterations)
{
    float Remaining = DeltaTime;
    const FQuat Rot = UpdatedComponent->GetComponentQuat();
    while (Remaining >= MinTickTime && Iterations < MaxSimulationIterations && IsFalling())
    {
        ++Iterations;
        const float Dt = FMath::Min(Remaining, MaxSimulationTimeStep);
        Remaining -= Dt;
        const FVector OldVelocity = Velocity;
        // Steering in the air is weak; a little stronger when nearly still.
        float Control = AirControl;
        if (Control != 0.f && Velocity.SizeSquared2D() < FMath::Square(25.0)) Control = FMath::Min(1.f, Control * 2.f);
        // CalcVelocity reads the member, so it is scaled for that call and then restored. The
        // later steps and PhysicsRotation need the full value.
        const FVector SavedAccel = Acceleration;
        Acceleration = FVector(Acceleration.X, Acceleration.Y, 0) * Control;
        // Taken out so that the speed limit and braking act on horizontal motion alone; otherwise
        // a fast fall would use up the limit. Gravity is then added to the saved vertical speed.
        Velocity.Z = 0;
        CalcVelocity(Dt, 0.f, false, BrakingDecelerationFalling, MaxWalkSpeed);
        Acceleration = SavedAccel;
        Velocity.Z = OldVelocity.Z + GetGravityZ() * Dt;
        Velocity.Z = FMath::Max(Velocity.Z, -4000.0);
        // The mean of the old and new velocity gives the exact path under constant gravity. From
        // rest at -980 cm/s2, 0.05 s gives -49 cm/s and a drop of 1.225 cm, the same as half of g
        // times t squared.
        const FVector Delta = (OldVelocity + Velocity) * 0.5 * Dt;
        FHitResult Hit;
        SafeMove(Delta, Rot, Hit);
        if (!Hit.bBlockingHit) continue;
        const FVector Here = UpdatedComponent->GetComponentLocation();
        if (IsValidLandingSpot(Here, Hit))
        {
            // The part of the step not used before the contact is given back. With a hit at 0.4 of
            // a 0.05 s step, 0.03 s of walking is added to the remaining time.
            ProcessLanded(Hit, Remaining + Dt * (1.f - Hit.Time), Iterations);
            return;
        }
        // Deflect along what we hit.
        const FVector N = Hit.Normal;
        // Removes just the speed into the surface: a ceiling ends the rise but leaves the sideways
        // motion, and a steep slope turns the fall along itself.
        if ((Velocity | N) < 0.0) Velocity -= N * (Velocity | N);
        const FVector Slide = (Delta - N * (Delta | N)) * (1.f - Hit.Time);
        if ((Slide | Delta) > 0.0)
        {
            SafeMove(Slide, Rot, Hit);
            if (Hit.bBlockingHit && IsValidLandingSpot(UpdatedComponent->GetComponentLocation(), Hit))
            {
                // The slide has used up the rest of this step, so unlike above no part of Dt is
                // given back.
                ProcessLanded(Hit, Remaining, Iterations);
                return;
            }
        }
    }
}

void UCharacterMovementComponent::PhysFluid(float DeltaTime, int32 Iterations, float MaxSpeedValue, float BrakingDeceleration)
{
    float Remaining = DeltaTime;
    const EMovementMode Mode = MovementMode;
    const FQuat Rot = UpdatedComponent->GetComponentQuat();
    while (Remaining >= MinTickTime && Iterations < MaxSimulationIterations && MovementMode == Mode)
    {
        ++Iterations;
        const float Dt = FMath::Min(Remaining, MaxSimulationTimeStep);
        Remaining -= Dt;
        const FVector OldLocation = UpdatedComponent->GetComponentLocation();
        // Half the fluid friction is passed, and CalcVelocity uses it both for turning the
        // velocity and as drag.
        CalcVelocity(Dt, 0.5f * FluidFriction, true, BrakingDeceleration, MaxSpeedValue);
        const FVector Delta = Velocity * Dt;
        FHitResult Hit;
        SafeMove(Delta, Rot, Hit);
        if (Hit.bBlockingHit && Hit.Time < 1.f)
        {
            bool bStepped = false;
            // Steps up just at nearly upright faces, and not when the move climbs at 30 degrees or
            // more, since the sine of that angle is 0.5.
            if (FMath::Abs(Hit.ImpactNormal.Z) < 0.2 && Delta.GetSafeNormal().Z < 0.5 && CanStepUp(Hit))
            {
                const double Z = UpdatedComponent->GetComponentLocation().Z;
                bStepped = StepUp(Delta * (1.f - Hit.Time), Hit);
                (void)Z;
            }
            if (!bStepped) SlideAlongSurface(Delta, 1.f - Hit.Time, Hit.Normal, Hit, true);
        }
        // As in walking, the speed follows from the real displacement, but Z is kept because
        // vertical motion is part of this mode.
        if (Dt > 0.f) Velocity = (UpdatedComponent->GetComponentLocation() - OldLocation) / Dt;
    }
}

void UCharacterMovementComponent::Crouch()
{
    if (!CanEverCrouch() || IsCrouching() || !UpdatedComponent) return;
    // In the other modes the wish stays in bWantsToCrouch and is tried again in each update until
    // the character walks or falls.
    if (!IsMovingOnGround() && !IsFalling()) return;
    const float OldHalf = UpdatedComponent->GetUnscaledCapsuleHalfHeight();
    const float Radius = UpdatedComponent->GetUnscaledCapsuleRadius();
    // A capsule cannot be shorter than the sphere its radius describes.
    const float NewHalf = FMath::Max(CrouchedHalfHeight, Radius);
    StandingHalfHeight = OldHalf;
    const float Adjust = OldHalf - NewHalf;
    const float ScaledAdjust = Adjust * float(FMath::Abs(UpdatedComponent->GetComponentScale().Z));
    UpdatedComponent->SetCapsuleSize(Radius, NewHalf);
    // The capsule shrinks around its centre, which lifts the bottom. Going from 88 to 44 at scale
    // 1 raises it by 44, so on the ground the capsule moves down by 44 to keep the feet in place.
    // In the air the centre stays and the feet are drawn up.
    if (bCrouchMaintainsBaseLocation && IsMovingOnGround())
    {
        FHitResult Hit;
        UpdatedComponent->MoveComponent(FVector(0, 0, -ScaledAdjust), UpdatedComponent->GetComponentQuat(), true, &Hit, ETeleportType::TeleportPhysics);
    }
    // Set before the handler is called, so that IsCrouching is already true inside it.
    CharacterOwner->bIsCrouched = true;
    CharacterOwner->OnStartCrouch(Adjust, ScaledAdjust);
}

void UCharacterMovementComponent::UnCrouch()
{
    if (!IsCrouching() || !UpdatedComponent) return;
    const float Radius = UpdatedComponent->GetUnscaledCapsuleRadius();
    const float CrouchedHalf = UpdatedComponent->GetUnscaledCapsuleHalfHeight();
    const float Adjust = StandingHalfHeight - CrouchedHalf;
    const float ScaleZ = float(FMath::Abs(UpdatedComponent->GetComponentScale().Z));
    const float ScaledAdjust = Adjust * ScaleZ;
    FVector Standing = UpdatedComponent->GetComponentLocation();
    // The reverse of the shift in Crouch: on the ground the centre goes up so that the taller
    // capsule keeps its feet where they are.
    if (bCrouchMaintainsBaseLocation && IsMovingOnGround()) Standing.Z += ScaledAdjust;
    // Stand only where the full capsule fits.
    static const FName UnCrouchName("UnCrouch");
    FCollisionQueryParams Params(UnCrouchName, false, CharacterOwner);
    FCollisionResponseParams Response;
    Response.CollisionResponse = UpdatedComponent->GetCollisionResponseToChannels();
    const float ScaledRadius = UpdatedComponent->GetScaledCapsuleRadius();
    // The test capsule is 0.1 cm smaller, so merely touching a wall or the floor does not count as
    // blocked. If there is no room, nothing has changed yet and PerformMovement tries again in the
    // next update.
    if (GetWorld()->OverlapBlockingTestByChannel(Standing, UpdatedComponent->GetComponentQuat(), UpdatedComponent->GetCollisionObjectType(),
                                                 FCollisionShape::MakeCapsule(ScaledRadius - 0.1f, StandingHalfHeight * ScaleZ - 0.1f), Params, Response))
        return;
    UpdatedComponent->SetCapsuleSize(Radius, StandingHalfHeight);
    UpdatedComponent->SetWorldLocation(Standing, false, nullptr, ETeleportType::TeleportPhysics);
    CharacterOwner->bIsCrouched = false;
    CharacterOwner->OnEndCrouch(Adjust, ScaledAdjust);
}

void UCharacterMovementComponent::SetBase(UPrimitiveComponent* NewBase)
{
    if (MovementBase.Get() == NewBase) return;
    MovementBase = NewBase;
    // Motion starts counting from now, so what the base did before the character stepped on it is
    // not applied.
    if (NewBase) LastBaseTransform = NewBase->GetComponentTransform();
}

void UCharacterMovementComponent::FollowMovementBase()
{
    UPrimitiveComponent* Base = MovementBase.Get();
    if (!Base || Base->Mobility == EComponentMobility::Static) return;
    const FTransform Now = Base->GetComponentTransform();
    if (Now.Equals(LastBaseTransform, 1e-6)) return;
    // Ride along: the same place relative to the base, turned with its yaw.
    const FVector Loc = UpdatedComponent->GetComponentLocation();
    // Taken without scale, so a scaled base does not distort the distance. If the base turns by 90
    // degrees in yaw, a character 100 cm out along its X axis is carried round with it and turned
    // by the same 90 degrees.
    const FVector Rel = LastBaseTransform.InverseTransformPositionNoScale(Loc);
    const FVector NewLoc = Now.TransformPositionNoScale(Rel);
    const double DeltaYaw = FMath::FindDeltaAngleDegrees(LastBaseTransform.Rotator().Yaw, Now.Rotator().Yaw);
    FHitResult Hit;
    FRotator R = UpdatedComponent->GetComponentRotation();
    R.Yaw += DeltaYaw;
    // Swept, so a wall can hold the character back while the base moves on. The new transform is
    // stored all the same, so the missed distance is not made up later.
    UpdatedComponent->MoveComponent(NewLoc - Loc, R.Quaternion(), true, &Hit);
    LastBaseTransform = Now;
}

void UCharacterMovementComponent::PhysicsRotation(float DeltaTime)
{
    // Without horizontal input there is no direction to turn to, and the character keeps facing
    // the way it did.
    if (!bOrientRotationToMovement || Acceleration.SizeSquared2D() < 1e-4) return;
    FRotator Current = UpdatedComponent->GetComponentRotation();
    const double Desired = Acceleration.Rotation().Yaw;
    const double Step = RotationRate.Yaw * DeltaTime;
    const double Delta = FMath::FindDeltaAngleDegrees(Current.Yaw, Desired);
    // Turns by the shorter way, at most one step per update: from 170 to -170 degrees the
    // difference is 20, not -340. At a rate of 540 degrees per second and 0.016 s, the step is
    // 8.64 degrees.
    Current.Yaw += FMath::Clamp(Delta, -Step, Step);
    UpdatedComponent->SetWorldRotation(Current);
}
