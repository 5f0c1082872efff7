// ATalmoBoat: proximity boarding, the tap boost, the water speed model, the hull springs on four wave samples,
// the sea-rectangle pose test and disembarking at the piers.
#include "Talmorune/Vehicles/Boat.h"

#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/VehicleMotion.h"
#include "Talmorune/World/WaterSurface.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/Sound.h"
#include "Engine/Content/Asset.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>
#include <cstring>

// Drives and floats a boat that one player can board near a pier. Tick is the centre: it turns the
// inputs, ignition and tap count into a speed and a steering angle, moves the hull level through
// CheckPose, then lets springs chase the wave heights and tilts the model alone. ToggleIgnition
// and RegisterForwardTap only change state that Tick acts on later. TryEnter clears the tap and
// ignition history, and TryExit shuts everything down once it has found a free standing place.
// Heave, pitch and roll velocities carry over from frame to frame.
IMPLEMENT_CLASS(ATalmoBoat)

namespace
{
const FVector BoxExtent(300, 123, 48);
constexpr float MaxFrameSeconds = 0.1f;
constexpr float StartingSeconds = 0.8f;
constexpr double ToggleGapSeconds = 0.25;
constexpr double TapWindowSeconds = 0.32;
constexpr float ExitSpeedLimit = 5.f;        // cm/s
constexpr double LandingReachCm = 300.0;
constexpr float MaxSteerDegrees = 32.f;
constexpr float WallFriction = 0.18f;
constexpr float DefaultSeaLevel = -115.f;
const FName SteeringWheelName("SteeringWheel");

// A relative rotator is kept exactly as given, so the same bits again would only repeat the transform update of a
// part whose parent has already carried it this frame: the outboard and the propeller stand still against the
// hull far more often than they turn.
void TurnUnlessThere(USceneComponent* Part, const FRotator& Rotation)
{
    // Comparing bits errs towards an extra update: 0 and -0 count as different, so a real turn
    // cannot be missed.
    const FRotator Now = Part->GetRelativeRotation();
    if (std::memcmp(&Now, &Rotation, sizeof(FRotator)) != 0) Part->SetRelativeRotation(Rotation);
}
}  // namespace

ATalmoBoat::ATalmoBoat()
{
    Collision->SetBoxExtent(BoxExtent);
    Body->SetRelativeLocation(FVector(0, 0, -25));
    DriverEyeLocal = FVector(15, -35, 130);
    WheelPivot->SetRelativeLocation(FVector(65, -35, 87));
    WheelPivot->SetRelativeRotation(FRotator(45, 0, 0));
    ForwardLimit = 350.f;
    ReverseLimit = 140.f;
    Wheelbase = 250.f;
    SteeringRimRadius = 22.f;
    if (UStaticMeshComponent* Wheel = FindPart(SteeringWheelName))
    {
        Wheel->SetRelativeLocation(FVector::ZeroVector);
        Wheel->SetRelativeScale3D(FVector(1, 1, 1));
    }
    if (UStaticMeshComponent* Key = FindPart(FName("IgnitionKey"))) Key->SetRelativeLocation(FVector(40, -10, 95));

    OutboardPivot = CreateDefaultSubobject<USceneComponent>(FName("OutboardPivot"));
    OutboardPivot->SetupAttachment(ModelRoot);
    OutboardPivot->SetRelativeLocation(FVector(-305, 0, 10));
    Outboard = CreateDefaultSubobject<UStaticMeshComponent>(FName("Outboard"));
    Outboard->SetupAttachment(OutboardPivot);
    Outboard->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Propeller = CreateDefaultSubobject<UStaticMeshComponent>(FName("Propeller"));
    Propeller->SetupAttachment(OutboardPivot);
    Propeller->SetRelativeLocation(FVector(-25, 0, -83));
    Propeller->SetCollisionEnabled(ECollisionEnabled::NoCollision);
}

void ATalmoBoat::BeginPlay()
{
    Super::BeginPlay();
    EngineAudio->SetSound(LoadObject<USoundBase>(nullptr, "/Game/Talmorune/Evolution/Audio/EngineBoat32.EngineBoat32"));
    Collision->SetBoxExtent(BoxExtent, true);
    TActorIterator<ATalmoWaterSurface> It(GetWorld());
    // Null when the level has no water surface; Tick then computes the waves itself around
    // DefaultSeaLevel.
    Water = It ? *It : nullptr;
}

void ATalmoBoat::WriteControlsHelp(FString& Out) const
{
    Out.Std().assign("LANCHA | E: motor | WASD: navegar | WW: x2 / WWW: x3 (segure W) | Espaco: frear | F: embarcar/sair no pier");
}

FVector ATalmoBoat::GetDriverViewLocation() const
{
    return ModelRoot->GetComponentTransform().TransformPosition(DriverEyeLocal);
}

bool ATalmoBoat::TryEnter(ATalmoPlayer* Player)
{
    if (!ATalmoForklift::TryEnter(Player)) return false;
    SpeedBoost = false;
    LastForwardTapTime = LastIgnitionToggleTime = -1000;
    ForwardTapCount = 0;
    Player->ShowTimedMessage(GetControlsHelp());
    return true;
}

void ATalmoBoat::ToggleIgnition()
{
    if (!Driver) return;
    const double Now = GetWorld()->GetTimeSeconds();
    // A refused press leaves the stored time alone, so hammering the key cannot extend the wait.
    if (Now - LastIgnitionToggleTime < ToggleGapSeconds) return;
    LastIgnitionToggleTime = Now;
    if (Ignition == ETalmoIgnition::Off)
    {
        Ignition = ETalmoIgnition::Starting;
        BoatIgnitionTimer = StartingSeconds;
        Driver->ShowTimedMessage("Ligando o motor de popa...");
        return;
    }
    // Also reached from Starting, which cancels the start. Speed is kept: Tick lets the boat coast
    // down at 90 cm/s².
    Ignition = ETalmoIgnition::Off;
    EngineAudio->Stop();
    Driver->ShowTimedMessage("Motor desligado. Espaco: frear.");
}

void ATalmoBoat::RegisterForwardTap(double WorldTime)
{
    // The window runs between neighbouring taps, not from the first one. Presses at 10.0, 10.2 and
    // 10.4 s count 1, 2, 3, and a fourth at 10.6 s stays at 3.
    const double Since = WorldTime - LastForwardTapTime;
    LastForwardTapTime = WorldTime;
    if (Since >= 0 && Since <= TapWindowSeconds)
    {
        ForwardTapCount = FMath::Min(ForwardTapCount + 1, 3);
        // Taps are counted even with the engine off or the brake held, but such a tap leaves the
        // boost off.
        SpeedBoost = ForwardTapCount >= 2 && Driver && Ignition == ETalmoIgnition::Running && !BrakeHeld;
        return;
    }
    // A first tap, a late one, or time that went back.
    ForwardTapCount = 1;
    SpeedBoost = false;
}

bool ATalmoBoat::CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    // Leaving the sea rectangle is refused before any physics query, so OutHit is not written in
    // this case. The edges themselves are allowed.
    if (Location.X < WaterMin.X || Location.X > WaterMax.X || Location.Y < WaterMin.Y || Location.Y > WaterMax.Y) return false;

    FCollisionQueryParams& Params = BoatPoseParams;
    static const FName TalmoBoatPoseName("TalmoBoatPose");
    Params.TraceTag = TalmoBoatPoseName;
    // The parameters are a member reused between calls, so the ignore list is rebuilt each time;
    // otherwise a former driver would stay ignored.
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    if (Driver) Params.AddIgnoredActor(Driver);

    static const struct { FVector Center, Extent; } Boxes[2] = {
        {FVector(0, 0, 18), FVector(299, 122, 30)},      // hull
        {FVector(-314, 0, -40), FVector(30, 32, 65)},    // outboard motor
    };
    // Each box is swept from its place in the current pose to its place in the wanted one, but
    // holds the wanted rotation all the way.
    const FTransform Now = GetActorTransform();
    const UWorld* World = GetWorld();
    for (const auto& Box : Boxes)
    {
        const FVector From = Now.TransformPosition(Box.Center);
        const FVector To = Location + Rotation.RotateVector(Box.Center);
        const FCollisionShape Shape = FCollisionShape::MakeBox(Box.Extent);
        FHitResult Hit;
        const bool bHit = World->SweepSingleByChannel(Hit, From, To, Rotation, ECC_Pawn, Shape, Params) && Hit.bBlockingHit;
        // A box that starts inside something may still move out of it along the hit normal.
        const bool bSweepBlocks = bHit && (!Hit.bStartPenetrating || FVector::DotProduct(To - From, Hit.Normal) <= 0);
        // The overlap test covers the end pose, including a box that was moving out of an obstacle
        // but has not cleared it. When this test alone refuses, OutHit receives whatever the sweep
        // left, which need not be a blocking hit.
        if (bSweepBlocks || World->OverlapBlockingTestByChannel(To, Rotation, ECC_Pawn, Shape, Params))
        {
            if (OutHit) *OutHit = Hit;
            return false;
        }
    }
    return true;
}

// Tries the landings in order and takes the first that is near, has level ground and leaves room
// for the player's capsule. Nothing about the boat or the player changes until a place has passed
// every test, so a refusal leaves the driver seated.
bool ATalmoBoat::TryExit()
{
    ATalmoPlayer* Player = Driver;
    if (!Player) return false;
    if (FMath::Abs(Speed) > ExitSpeedLimit)
    {
        Player->ShowTimedMessage("Pare a lancha com Espaco antes de desembarcar.");
        return false;
    }

    UCapsuleComponent* Capsule = Player->GetCapsuleComponent();
    const float R = Capsule->GetScaledCapsuleRadius();
    const float H = Capsule->GetScaledCapsuleHalfHeight();
    const UWorld* World = GetWorld();
    static const FName TalmoBoatLandingName("TalmoBoatLanding");
    FCollisionQueryParams TraceParams(TalmoBoatLandingName, false, this);
    TraceParams.AddIgnoredActor(Player);
    // Only the player is ignored here, unlike in the ground trace, so the boat's own hull counts
    // as an obstacle to standing.
    const FCollisionQueryParams StandParams(TalmoBoatLandingName, false, Player);
    const FVector Here = GetActorLocation();
    for (const FVector& P : Landings)
    {
        if (FVector::Dist2D(P, Here) > LandingReachCm) continue;
        FHitResult Ground;
        // The ground may slope up to about 45 degrees and must lie within 25 cm of the landing's
        // height: for a landing at Z -65, from -90 to -40.
        if (!World->LineTraceSingleByChannel(Ground, P + FVector(0, 0, 150), P - FVector(0, 0, 100), ECC_Visibility, TraceParams) ||
            Ground.ImpactNormal.Z < 0.7 || FMath::Abs(Ground.ImpactPoint.Z - P.Z) > 25.0)
            continue;
        // The capsule's centre goes half its height above the ground, plus 3 cm so that it does
        // not touch the floor in the overlap test.
        const FVector T(Ground.ImpactPoint.X, Ground.ImpactPoint.Y, Ground.ImpactPoint.Z + H + 3.0);
        if (World->OverlapBlockingTestByChannel(T, FQuat::Identity, ECC_Pawn, FCollisionShape::MakeCapsule(R, H), StandParams)) continue;

        Driver = nullptr;
        Player->LeaveDriverSeat(T);
        ThrottleInput = SteeringInput = 0.f;
        Speed = 0.f;
        BrakeHeld = true;
        SpeedBoost = false;
        Ignition = ETalmoIgnition::Off;
        EngineAudio->Stop();
        Player->ShowTimedMessage("Desembarque concluido no pier. WASD: caminhar.");
        return true;
    }
    Player->ShowTimedMessage("Aproxime-se de um dos dois pieres para desembarcar. Nao e possivel sair em mar aberto.");
    return false;
}

void ATalmoBoat::Tick(float DeltaSeconds)
{
    // Goes straight to the actor's Tick, because the truck's frame would drive the vehicle a
    // second time.
    AActor::Tick(DeltaSeconds);
    // A long hitch is cut to 0.1 s, which bounds both the distance moved and the number of spring
    // steps below.
    const float Dt = FMath::Min(DeltaSeconds, MaxFrameSeconds);

    if (Ignition == ETalmoIgnition::Starting)
    {
        BoatIgnitionTimer -= Dt;
        if (BoatIgnitionTimer <= 0.f)
        {
            Ignition = ETalmoIgnition::Running;
            EngineAudio->Play(0.f);
        }
    }

    // Speed: the tap count multiplies forward throttle only; an opposite push first brakes to rest.
    const bool bActive = Driver && Ignition == ETalmoIgnition::Running;
    // M scales both top speed and acceleration. Three taps at full throttle give 1050 cm/s gained
    // at 360 cm/s², about 2.9 s, the same time as 350 cm/s at 120 cm/s².
    const float M = (ThrottleInput > 0.f && SpeedBoost) ? static_cast<float>(FMath::Clamp(ForwardTapCount, 1, 3)) : 1.f;
    float Target = 0.f;
    if (bActive && !BrakeHeld) Target = ThrottleInput >= 0.f ? ThrottleInput * M * ForwardLimit : ThrottleInput * ReverseLimit;
    // At 350 cm/s with full reverse, the target -140 has the opposite sign, so the boat first
    // slows to 0 at 240 cm/s². At rest the product is 0 and reverse throttle takes hold.
    const bool bReversing = Target * Speed < 0.f;
    if (bReversing) Target = 0.f;
    const float Rate = BrakeHeld ? 600.f : bReversing ? 240.f : bActive ? 120.f * M : 90.f;
    Speed = FMath::FInterpConstantTo(Speed, Target, Dt, Rate);

    const float SteerTarget = bActive ? SteeringInput * MaxSteerDegrees : 0.f;
    SteeringAngle = FMath::FInterpTo(SteeringAngle, SteerTarget, Dt, 6.f);

    // Move: the displacement follows the mid-step heading.
    const FVector EyeBefore = GetDriverViewLocation();
    // Taken before the move, together with the eye position, because CarryDriver needs the old
    // pose at the end of the frame.
    const FRotator RotationBefore = GetActorRotation();
    // Turn rate in radians per second, as for a car with this wheelbase: at 350 cm/s and 32
    // degrees, 350 / 250 x 0.625 = 0.87, about 50 degrees per second. At rest it is 0, and going
    // astern reverses it.
    const double TurnRate = Speed / Wheelbase * FMath::Tan(FMath::DegreesToRadians(static_cast<double>(SteeringAngle)));
    const FVector Direction = FRotator(0, RotationBefore.Yaw + Dt * 28.647888 * TurnRate, 0).Vector();
    const float YawDelta = static_cast<float>(Dt * 57.295776 * TurnRate);
    const FTalmoMoveResult Move = MoveVehicleStep(this, Direction * (Speed * Dt), YawDelta, Dt, WallFriction,
        [this](const FVector& L, const FQuat& Q, FHitResult* Hit) { return CheckPose(L, Q, Hit); }, 0.f);
    // A boat that barely moved loses speed at 850 cm/s²; one still sliding along an obstacle loses
    // far less, for instance 65 cm/s² at an ImpactFactor of 1.
    if (Move.Blocked) Speed = FMath::FInterpConstantTo(Speed, 0.f, Dt, Move.MovedDistance >= 0.01f ? Move.ImpactFactor * 45.f + 20.f : 850.f);

    // Floating: four water samples under the hull's corners give the targets of three damped springs.
    const FVector L = GetActorLocation();
    // Location and yaw are read again after the move, since a blocked step can end elsewhere than
    // asked.
    const double Yaw = GetActorRotation().Yaw;
    const double YawRad = FMath::DegreesToRadians(Yaw);
    const FVector F(std::cos(YawRad), std::sin(YawRad), 0), Rt(-std::sin(YawRad), std::cos(YawRad), 0);
    const float Time = static_cast<float>(GetWorld()->GetTimeSeconds());
    const auto HeightAt = [&](const FVector& P) {
        return Water ? Water->GetWaterHeight(P) : WaveHeight(static_cast<float>(P.X), static_cast<float>(P.Y), Time) + DefaultSeaLevel;
    };
    const float HFL = HeightAt(L + F * 230.0 - Rt * 90.0), HFR = HeightAt(L + F * 230.0 + Rt * 90.0);
    const float HRL = HeightAt(L - F * 230.0 - Rt * 90.0), HRR = HeightAt(L - F * 230.0 + Rt * 90.0);
    const float Zt = (HFL + HFR + HRL + HRR) / 4.f + 25.f;
    // Half the sum is the bow's mean height less the stern's, over the 460 cm between the samples.
    // A bow 46 cm higher gives about 5.7 degrees.
    const float Pt = FMath::Clamp(static_cast<float>(FMath::RadiansToDegrees(std::atan2((HFL + HFR - HRL - HRR) / 2.f, 460.f))), -8.f, 8.f);
    // Lean grows with the square of speed: at full steering it is 0.49 degrees at 350 cm/s and
    // 4.41 at 1050, just inside the limit.
    const float Lean = FMath::Clamp(Speed * Speed * SteeringAngle * 1.25e-7f, -4.5f, 4.5f);
    const float RollTarget = FMath::Clamp(Lean - static_cast<float>(FMath::RadiansToDegrees(std::atan2((HFR + HRR - HFL - HRL) / 2.f, 180.f))), -9.f, 9.f);

    // Keeps each spring step to about 1/90 s, so a slow frame does not make the springs overshoot:
    // 1/60 s gives 2 steps, 0.1 s gives 9. The minimum of 1 avoids dividing by zero when Dt is 0.
    const int32 N = FMath::Max(static_cast<int32>(std::ceil(90.f * Dt)), 1);
    const float H = Dt / static_cast<float>(N);
    float Z = static_cast<float>(L.Z);
    // Pitch and roll have no fields of their own; the model's relative rotation, written below,
    // holds them between frames.
    const FRotator Tilt = ModelRoot->GetRelativeRotation();
    float P = static_cast<float>(Tilt.Pitch), Q = static_cast<float>(Tilt.Roll);
    for (int32 i = 0; i < N; ++i)
    {
        // Velocity is updated before position, which keeps the springs steady. Each pair is a
        // squared frequency and its damping: 14.44 = 3.8² and 6.688 = 2 x 0.88 x 3.8, so heave
        // settles with very little overshoot. Pitch and roll follow the same pattern with ratios
        // 0.85 and 0.82.
        HeaveVelocity += ((Zt - Z) * 14.44f - HeaveVelocity * 6.688f) * H;
        Z += HeaveVelocity * H;
        PitchVelocity += ((Pt - P) * 12.25f - PitchVelocity * 5.95f) * H;
        P += PitchVelocity * H;
        RollVelocity += ((RollTarget - Q) * 20.25f - RollVelocity * 7.38f) * H;
        Q += RollVelocity * H;
    }
    // The collision box stays level; only the model tilts.
    SetActorLocationAndRotation(FVector(L.X, L.Y, Z), FRotator(0, Yaw, 0));
    ModelRoot->SetRelativeRotation(FRotator(P, 0, Q));

    TurnUnlessThere(OutboardPivot, FRotator(0, -SteeringAngle, 0));
    // The remainder keeps the angle under 360 so that it does not lose precision over a long run.
    // At rest the propeller turns 600 degrees per second, at 350 cm/s 3400.
    if (Ignition == ETalmoIgnition::Running) PropellerAngle = std::fmod(PropellerAngle + (FMath::Abs(Speed) * 8.f + 600.f) * Dt, 360.f);
    TurnUnlessThere(Propeller, FRotator(0, 0, PropellerAngle));
    if (UStaticMeshComponent* Wheel = FindPart(SteeringWheelName))
        Wheel->SetRelativeRotation(GetSteeringWheelTransform(this, SteeringAngle * 1.15f));

    const float B = (SpeedBoost && bActive && !BrakeHeld && ThrottleInput > 0.f) ? BoostMultiplier : 1.f;
    const float Load = FMath::Clamp(FMath::Abs(Speed) / FMath::Max(B * ForwardLimit, 1.f), 0.f, 1.f);
    const float Throttle = FMath::Abs(ThrottleInput);
    // The pitch target runs from 0.88 at idle to 1.36 at full throttle and load; the volume target
    // from 0.6 to 0.93.
    EngineAudio->SetPitchMultiplier(FMath::FInterpTo(EngineAudio->PitchMultiplier, Throttle * 0.1f + Load * 0.38f + 0.88f, Dt, 3.5f));
    EngineAudio->SetVolumeMultiplier(FMath::FInterpTo(EngineAudio->VolumeMultiplier, Throttle * 0.08f + Load * 0.25f + 0.6f, Dt, 4.f));

    // Must come after the hull has moved and tilted, so that the new eye position can be set
    // against the old one.
    if (Driver) CarryDriver(EyeBefore, RotationBefore);
}
