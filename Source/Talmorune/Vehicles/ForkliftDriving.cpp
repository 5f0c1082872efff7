// The forklift's frame: steering, speed with boost and brake, ground following at a fixed ride height, blocked
// moves and pallet pushes, forks and mast with their own collision check, the engine loop, carrying the driver,
// and posing the moving parts.
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/World/SeaIncident.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/ContactFeedback.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/Pallet.h"
#include "Talmorune/Vehicles/VehicleMotion.h"

namespace
{
const FVector BodyExtent{124, 63, 75};
const FVector ModelOffset{0, 0, -90};                 // ModelRoot below the centre of Collision
constexpr float SteerLockDegrees = 35.f;
constexpr float SteerSmoothingRate = 7.f;             // 1/s
constexpr float ForwardTopSpeed = 200.f;              // cm/s at full throttle, before the boost
constexpr float ReverseTopSpeed = 100.f;
constexpr float Acceleration = 110.f;                 // cm/s²
constexpr float BrakeDeceleration = 300.f;
constexpr float CoastDeceleration = 300.f;            // extra loss without driver or engine
constexpr float YawPerSteerAndSpeed = 0.1882353f;     // degrees per s per (input x cm/s)
constexpr float GroundProbeUp = 20.f, GroundProbeDown = 160.f;
constexpr float MaxRideStep = 15.f;                   // cm the ground may differ from the ride height
constexpr float ForkSpeed = 32.f;                     // cm/s at full lever
constexpr float TiltSpeed = 8.f;                      // degrees/s at full lever
constexpr float MaxForkHeight = 190.f;
constexpr float MinTilt = -5.f, MaxTilt = 8.f;
constexpr float WheelRollPerCm = 1.6370223f;          // degrees per cm for a 35 cm wheel radius
constexpr float WallFriction = 0.38f;
constexpr float ReleasedPalletClearSquared = 320.f * 320.f;

// Rotation about the model's Y axis: positive tilts the mast top forward and the fork tips down.
FQuat MastTiltQuat(float Degrees)
{
    return FQuat(FVector(0, 1, 0), FMath::DegreesToRadians(Degrees));
}

}  // namespace

bool ATalmoForklift::IsPalletAheadWhileReversing(const AActor* Pallet) const
{
    if (ThrottleInput >= 0.f || !Pallet) return false;
    const double Along = GetActorForwardVector() | (Pallet->GetActorLocation() - GetActorLocation());
    return ThrottleInput * Along < 0.0;
}

const FCollisionQueryParams& ATalmoForklift::BodyIgnoreSet() const
{
    BodyParams.IgnoredActors.Reset();
    BodyParams.AddIgnoredActor(this);
    BodyParams.AddIgnoredActor(Driver);
    BodyParams.AddIgnoredActor(Load);
    BodyParams.AddIgnoredActor(ReleasedLoad.Get());
    if (ThrottleInput < 0.f)
        for (ATalmoPallet* Pallet : ATalmoPallet::GetAllPallets())
            if (Pallet->GetWorld() == GetWorld() && IsPalletAheadWhileReversing(Pallet)) BodyParams.AddIgnoredActor(Pallet);
    return BodyParams;
}

const FCollisionQueryParams& ATalmoForklift::GroundIgnoreSet() const
{
    GroundParams.IgnoredActors.Reset();
    GroundParams.AddIgnoredActor(this);
    GroundParams.AddIgnoredActor(Driver);
    GroundParams.AddIgnoredActor(Load);
    return GroundParams;
}

void ATalmoForklift::Tick(float DeltaSeconds)
{
    if (CheckVehicleForSeaIncident(this)) return;
    const float Dt = DeltaSeconds;
    Super::Tick(Dt);
    UWorld* World = GetWorld();

    // A released pallet turns solid again once the forklift drives forward or has left it behind.
    if (ATalmoPallet* Released = ReleasedLoad.Get())
    {
        if (ThrottleInput > 0.01f || FVector::DistSquared2D(Released->GetActorLocation(), GetActorLocation()) > ReleasedPalletClearSquared)
        {
            Collision->IgnoreActorWhenMoving(Released, false);
            Released->Collision->SetCollisionResponseToChannel(ECC_Vehicle, ECR_Block);
            for (UBoxComponent* Box : Released->Structure) Box->SetCollisionResponseToChannel(ECC_Vehicle, ECR_Block);
            ReleasedLoad.Reset();
        }
    }

    {
        const float Diff = SteeringInput * SteerLockDegrees - SteeringAngle;
        SteeringAngle = Diff * Diff < 1e-8f ? SteeringInput * SteerLockDegrees : SteeringAngle + Diff * FMath::Min(SteerSmoothingRate * Dt, 1.f);
    }

    if (Ignition == ETalmoIgnition::Starting)
    {
        IgnitionTimer -= Dt;
        if (IgnitionTimer <= 0.f)
        {
            Ignition = ETalmoIgnition::Running;
            EngineAudio->Play(0.f);
        }
    }

    // Speed: the target needs a running engine, hands on the wheel and the brake free.
    const bool bDrivable = Driver && Ignition == ETalmoIgnition::Running;
    float TargetSpeed = 0.f;
    if (bDrivable && Driver->HandsOnWheel && !BrakeHeld)
        TargetSpeed = ThrottleInput >= 0.f ? ForwardTopSpeed * GetBoostFactor() * ThrottleInput : ReverseTopSpeed * ThrottleInput;
    const bool bBoostRate = SpeedBoost && Driver && Ignition == ETalmoIgnition::Running && ThrottleInput > 0.f;
    const float Rate = BrakeHeld ? BrakeDeceleration : Acceleration * (bBoostRate ? BoostMultiplier : 1.f);
    Speed = FMath::FStepTo(Speed, TargetSpeed, Rate * Dt);
    if (!bDrivable) Speed = FMath::FStepTo(Speed, 0.f, CoastDeceleration * Dt);

    const FVector EyeBefore = GetDriverViewLocation();
    const FVector L0 = GetActorLocation();
    const FRotator R0 = GetActorRotation();

    // The yaw rate follows the raw steering input, not the smoothed wheel angle.
    const float YawDelta = SteeringInput * Speed * Dt * YawPerSteerAndSpeed;
    FRotator R1 = R0;
    R1.Yaw += YawDelta;
    FQuat Q1 = R1.Quaternion();
    FVector Heading = Q1.GetForwardVector();
    FVector T = L0 + Heading * (Speed * Dt);

    // Ground: the origin rides 91 cm above a flat enough floor; without one the forklift stops at the edge.
    {
        FHitResult Ground;
        const bool bHit = World->LineTraceSingleByChannel(Ground, T + FVector(0, 0, GroundProbeUp), T - FVector(0, 0, GroundProbeDown),
                                                          ECC_Visibility, GroundIgnoreSet());
        if (bHit && Ground.ImpactNormal.Z > 0.85 && FMath::Abs(Ground.ImpactPoint.Z + RideHeight - L0.Z) < MaxRideStep)
        {
            T.Z = Ground.ImpactPoint.Z + RideHeight;
        }
        else
        {
            if (TryStartSeaIncidentAt(this, T)) return;
            Speed = 0.f;
            T = L0;
        }
    }

    const float S = Speed;
    const FVector PushVelocity = Heading * (FMath::Sign(ThrottleInput) * FMath::Max(90.f * FMath::Abs(ThrottleInput), FMath::Abs(S)));
    const FVector BodyVelocity = Heading * S;

    const ATalmoPallet* const Released = ReleasedLoad.Get();
    for (ATalmoPallet* Pallet : ATalmoPallet::GetAllPallets())
    {
        if (Pallet->GetWorld() != World) continue;
        const bool bIgnore = IsPalletAheadWhileReversing(Pallet) || Pallet == Released || Pallet == Load;
        Collision->IgnoreActorWhenMoving(Pallet, bIgnore);
    }

    const FCollisionShape BodyShape = FCollisionShape::MakeBox(BodyExtent);
    AActor* J = SweepAgainstPallets(T, Q1, ForkHeight, MastTilt, true);
    FHitResult BodyHit;
    const bool bBodyBlocked = World->SweepSingleByChannel(BodyHit, L0, T, Q1, ECC_Pawn, BodyShape, BodyIgnoreSet());
    const auto IsPallet = [](const AActor* A) { return A && A->IsA(ATalmoPallet::StaticClass()); };
    const bool bPalletMet = IsPallet(J) || IsPallet(BodyHit.GetActor());

    if (!bPalletMet && (J || bBodyBlocked || !OverlapCandidatePose(T, Q1)))
    {
        // A wall, rack or vehicle: slide along it in sub-steps and lose speed by how squarely it was met.
        const FTalmoMoveResult Result = MoveVehicleStep(
            this, T - L0, YawDelta, Dt, WallFriction,
            [this](const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) { return CheckForkliftPlacement(Location, Rotation, OutHit); },
            0.f);
        if (AActor* HitActor = Result.Hit.GetActor()) J = HitActor;
        HandleContactHit(this, J, BodyVelocity, Result.Hit.ImpactPoint);
        Speed = FMath::FStepTo(Speed, 0.f, Dt * (Result.MovedDistance < 0.01f ? 900.f : 30.f + 65.f * Result.ImpactFactor));
    }
    else
    {
        // Nothing has moved since J was found, so the tines' second look would find the same actor.
        if (AActor* W = J)
        {
            HandleContactHit(this, W, IsPallet(W) ? PushVelocity : BodyVelocity, T + Heading * 200.0);
            Speed = 0.f;
            T = L0;
            R1 = R0;
            Q1 = R0.Quaternion();
        }
        // Without a pallet met, this branch is reached only when the pose was just found free and nothing moved since.
        if (!bPalletMet || OverlapCandidatePose(T, Q1))
        {
            FHitResult MoveHit;
            SetActorLocationAndRotation(T, Q1, true, &MoveHit);
            if (MoveHit.bBlockingHit)
            {
                AActor* HitActor = MoveHit.GetActor();
                HandleContactHit(this, HitActor, IsPallet(HitActor) ? PushVelocity : BodyVelocity, MoveHit.ImpactPoint);
                Speed = 0.f;
            }
        }
        else
        {
            FHitResult Hit;
            if (World->SweepSingleByChannel(Hit, L0, T, Q1, ECC_Pawn, BodyShape, BodyIgnoreSet()) && Hit.GetActor())
            {
                AActor* HitActor = Hit.GetActor();
                HandleContactHit(this, HitActor, IsPallet(HitActor) ? PushVelocity : BodyVelocity, Hit.ImpactPoint);
            }
            else
            {
                OverlapScratch.Reset();
                World->OverlapMultiByChannel(OverlapScratch, T, Q1, ECC_Pawn, BodyShape, BodyIgnoreSet());
                for (const FOverlapResult& O : OverlapScratch)
                {
                    if (!O.bBlockingHit) continue;
                    AActor* HitActor = O.GetActor();
                    HandleContactHit(this, HitActor, IsPallet(HitActor) ? PushVelocity : BodyVelocity, T);
                    break;
                }
            }
            Speed = 0.f;
        }
    }

    // Forks and mast move only for a driver with the engine running, and stop where they would enter something.
    if (bDrivable)
    {
        const float OldFork = ForkHeight;
        const float OldTilt = MastTilt;
        if (LiftLeverInput > 0.f) UpdatePalletEngagement();
        ForkHeight = FMath::Clamp(ForkHeight + Dt * LiftLeverInput * ForkSpeed, 0.f, MaxForkHeight);
        MastTilt = FMath::Clamp(MastTilt + Dt * TiltLeverInput * TiltSpeed, MinTilt, MaxTilt);
        if ((ForkHeight != OldFork || MastTilt != OldTilt) && SweepAgainstPallets(GetActorLocation(), GetActorQuat(), ForkHeight, MastTilt, false))
        {
            ForkHeight = OldFork;
            MastTilt = OldTilt;
        }
    }

    WheelRollAngle = static_cast<float>(FMath::Fmod(WheelRollAngle + Dt * Speed * WheelRollPerCm, 360.0));

    PoseForkliftParts();
    UpdatePalletEngagement();

    // The engine-sound component owns the loop when it carries the forklift profile.
    static const FName ForkliftProfile("Forklift");
    const UTalmoEngineAudio40* Sound = FindEngineSound();
    if (!Sound || Sound->Profile != ForkliftProfile)
    {
        EngineAudio->SetPitchMultiplier(0.85f + FMath::Abs(Speed) * 0.0033333334f + FMath::Abs(ThrottleInput) * 0.08f);
        EngineAudio->SetVolumeMultiplier(0.55f + FMath::Abs(Speed) * 0.0022222223f);
    }

    // The driver rides along: the eye follows the seat, the view turns with the forklift.
    if (Driver) Driver->RideAlong(EyeBefore, GetDriverViewLocation(), FRotator::NormalizeAxis(GetActorRotation().Yaw - R0.Yaw));
}

const UTalmoEngineAudio40* ATalmoForklift::FindEngineSound() const
{
    // Each entry names its component's object, so one destroyed and another made at its address shows.
    const TArray<UActorComponent*>& Components = GetComponents();
    bool bSame = bEngineSoundFound && Components.Num() == EngineSoundComponents.Num();
    for (int32 i = 0; bSame && i < Components.Num(); ++i) bSame = EngineSoundComponents[i] == TWeakObjectPtr<UActorComponent>(Components[i]);
    // Destruction is for good: a component passed over for it stays passed over, so only the one found can change.
    if (bSame && (!EngineSound || !EngineSound->IsPendingKill())) return EngineSound;
    EngineSoundComponents.Reset();
    for (UActorComponent* C : Components) EngineSoundComponents.Add(TWeakObjectPtr<UActorComponent>(C));
    EngineSound = FindComponentByClass<UTalmoEngineAudio40>();
    bEngineSoundFound = true;
    return EngineSound;
}

AActor* ATalmoForklift::SweepAgainstPallets(const FVector& Location, const FQuat& Rotation, float InForkHeight, float InMastTilt,
                                            bool bOtherPallets) const
{
    const FCollisionQueryParams& Params = BodyIgnoreSet();
    const FQuat Tilt = MastTiltQuat(InMastTilt);
    const FQuat TineRotation = Rotation * Tilt;
    const FCollisionShape Shape = FCollisionShape::MakeBox(TineExtent);
    for (const float Y : {-TineY, TineY})
    {
        const FVector Local = ModelOffset + MastPivot + Tilt.RotateVector(FVector(87.5, Y, InForkHeight - 30.1));
        OverlapScratch.Reset();
        GetWorld()->OverlapMultiByChannel(OverlapScratch, Location + Rotation.RotateVector(Local), TineRotation, ECC_Pawn, Shape, Params);
        for (const FOverlapResult& O : OverlapScratch)
        {
            AActor* A = O.GetActor();
            if (!O.bBlockingHit || !A || A == Load) continue;
            if (!bOtherPallets && A->IsA(ATalmoPallet::StaticClass())) continue;
            return A;
        }
    }
    return nullptr;
}

bool ATalmoForklift::OverlapCandidatePose(const FVector& Location, const FQuat& Rotation) const
{
    return !GetWorld()->OverlapBlockingTestByChannel(Location, Rotation, ECC_Pawn, FCollisionShape::MakeBox(BodyExtent), BodyIgnoreSet());
}

bool ATalmoForklift::CheckForkliftPlacement(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    UWorld* World = GetWorld();
    FHitResult Hit;
    if (World->SweepSingleByChannel(Hit, GetActorLocation(), Location, Rotation, ECC_Pawn, FCollisionShape::MakeBox(BodyExtent), BodyIgnoreSet()))
    {
        if (OutHit) *OutHit = Hit;
        return false;
    }
    if (!OverlapCandidatePose(Location, Rotation)) return false;

    if (SweepAgainstPallets(Location, Rotation, ForkHeight, MastTilt, true))
    {
        // Report what the tines would run into on their way to the candidate pose.
        const FTransform Candidate(Rotation, Location);
        const FTransform Current = GetActorTransform();
        const FCollisionShape Shape = FCollisionShape::MakeBox(TineExtent);
        for (const UBoxComponent* Tine : {TineLeft, TineRight})
        {
            const FTransform& From = Tine->GetComponentTransform();
            const FTransform To = From.GetRelativeTransform(Current) * Candidate;
            FHitResult TineHit;
            if (World->SweepSingleByChannel(TineHit, From.GetLocation(), To.GetLocation(), To.GetRotation(), ECC_Pawn, Shape, BodyIgnoreSet()))
            {
                if (OutHit) *OutHit = TineHit;
                break;
            }
        }
        return false;
    }

    FHitResult Ground;
    if (!World->LineTraceSingleByChannel(Ground, Location + FVector(0, 0, GroundProbeUp), Location - FVector(0, 0, GroundProbeDown), ECC_Visibility,
                                         GroundIgnoreSet()))
        return false;
    return Ground.ImpactNormal.Z >= 0.85 && FMath::Abs(Ground.ImpactPoint.Z + RideHeight - Location.Z) <= MaxRideStep;
}

void ATalmoForklift::PoseForkliftParts()
{
    static const FName MastName("Mast"), CarriageName("Fork_Carriage"), ForkLeftName("Fork_Left"), ForkRightName("Fork_Right");
    static const FName WheelNames[4] = {FName("Wheel_FL"), FName("Wheel_FR"), FName("Wheel_RL"), FName("Wheel_RR")};
    static const FName SteeringWheelName("SteeringWheel"), LiftLeverName("ControlLever_Lift"), TiltLeverName("ControlLever_Tilt");
    static const FName KeyName("IgnitionKey"), AcceleratorName("AcceleratorPedal"), BrakeName("BrakePedal");

    const FQuat Tilt = MastTiltQuat(MastTilt);
    const auto TineLocation = [&](float Y) { return MastPivot + Tilt.RotateVector(FVector(87.5, Y, ForkHeight - 30.1)); };
    TineLeft->SetRelativeLocationAndRotation(TineLocation(TineY), Tilt);
    TineRight->SetRelativeLocationAndRotation(TineLocation(-TineY), Tilt);

    if (UStaticMeshComponent* Mast = FindPart(MastName)) Mast->SetRelativeRotation(Tilt);
    const struct
    {
        FName Name;
        FVector Rest;
    } Forks[] = {{CarriageName, {122, 0, 4.7}}, {ForkLeftName, {132, TineY, 4.7}}, {ForkRightName, {132, -TineY, 4.7}}};
    for (const auto& Fork : Forks)
        if (UStaticMeshComponent* Part = FindPart(Fork.Name))
            Part->SetRelativeLocationAndRotation(MastPivot + Tilt.RotateVector(Fork.Rest - MastPivot + FVector(0, 0, ForkHeight)), Tilt);

    // The rear wheels (the last two) steer.
    for (int32 i = 0; i < 4; ++i)
        if (UStaticMeshComponent* Wheel = FindPart(WheelNames[i]))
            Wheel->SetRelativeRotation(FRotator(WheelRollAngle, i >= 2 ? SteeringInput * -32.f : 0.f, 0));
    if (UStaticMeshComponent* Wheel = FindPart(SteeringWheelName)) Wheel->SetRelativeRotation(GetSteeringWheelTransform(this, SteeringAngle));
    if (UStaticMeshComponent* Lever = FindPart(LiftLeverName)) Lever->SetRelativeRotation(FRotator(LiftLeverInput * 18.f, 0, 0));
    if (UStaticMeshComponent* Lever = FindPart(TiltLeverName)) Lever->SetRelativeRotation(FRotator(TiltLeverInput * 18.f, 0, 0));
    if (UStaticMeshComponent* Key = FindPart(KeyName))
    {
        const float Roll = Ignition == ETalmoIgnition::Starting ? 65.f : (Ignition == ETalmoIgnition::Running ? 35.f : 0.f);
        Key->SetRelativeRotation(FRotator(0, 0, Roll));
    }
    if (UStaticMeshComponent* Pedal = FindPart(AcceleratorName)) Pedal->SetRelativeRotation(FRotator(FMath::Abs(ThrottleInput) * -12.f, 0, 0));
    if (UStaticMeshComponent* Pedal = FindPart(BrakeName)) Pedal->SetRelativeRotation(FRotator(BrakeHeld ? -14.f : 0.f, 0, 0));
}
