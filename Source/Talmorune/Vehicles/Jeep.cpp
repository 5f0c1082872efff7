// ATalmoJeep: proximity entry and exit, its one-box pose test, the ground pre-snap, its engine law and the
// road wheels.
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/Vehicles/VehicleMotion.h"
#include "Talmorune/World/SeaIncident.h"

#include "Talmorune/Player/Player.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/Sound.h"
#include "Engine/Content/Asset.h"
#include "Engine/Core/SameBits.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

// Builds a drivable vehicle on the forklift class by replacing its dimensions, cab layout, pose
// test and engine sound law. In a normal frame Tick first eases the body toward the ground, then
// runs the base tick, and last derives sound and wheel pose from the Speed that tick leaves, so
// the order matters. The ground trace and the pose test share one query-parameter object, refilled
// before each use.
IMPLEMENT_CLASS(ATalmoJeep)

namespace
{
// 360 / (2 x pi x 37.5): 100 cm of travel turns a wheel by about 152.8 degrees.
constexpr float WheelDegreesPerCm = 1.5278873f;   // a road wheel of 37.5 cm radius
}  // namespace

ATalmoJeep::ATalmoJeep()
{
    Collision->SetBoxExtent(BodyExtent);
    Body->SetRelativeLocation(FVector(0, 0, -90));
    ForwardLimit = 280.f;
    ReverseLimit = 140.f;
    Wheelbase = 205.f;
    BoostMultiplier = 3.f;
    GroundClearance = RideHeight;
    DriverEyeLocal = FVector(-40, -38, 65);
    SteeringRimRadius = 18.5f;
    WheelPivot->SetRelativeLocation(FVector(-20, -38, 23));
    WheelPivot->SetRelativeRotation(FRotator::ZeroRotator);
    if (UStaticMeshComponent* Wheel = FindPart(FName("SteeringWheel")))
    {
        Wheel->SetRelativeLocation(FVector::ZeroVector);
        Wheel->SetRelativeScale3D(FVector(1, 1, 1));
    }
    if (UStaticMeshComponent* Key = FindPart(FName("IgnitionKey"))) Key->SetRelativeLocation(FVector(15, -22, 16));
    for (int32 i = 0; i < 4; ++i)
    {
        UStaticMeshComponent* W = CreateDefaultSubobject<UStaticMeshComponent>(FName(FString::Printf("JeepRoadWheel_%d", i)));
        W->SetupAttachment(ModelRoot);
        W->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        // Indices 0 and 1 are the front axle and even indices the +Y side; Tick relies on this
        // order. The axles lie 100 + 105 = 205 cm apart, matching Wheelbase.
        W->SetRelativeLocation(FVector(i < 2 ? 100 : -105, i % 2 == 0 ? 79 : -79, -52.5));
        RoadWheels.Add(W);
    }
}

void ATalmoJeep::BeginPlay()
{
    // Placed values for these are replaced: the jeep's cab is fixed.
    DriverEyeLocal = FVector(-40, -38, 65);
    WheelPivot->SetRelativeLocation(FVector(-20, -38, 23));
    if (UStaticMeshComponent* Key = FindPart(FName("IgnitionKey"))) Key->SetRelativeLocation(FVector(15, -22, 16));
    Super::BeginPlay();
    Collision->SetBoxExtent(BodyExtent, true);
    EngineAudio->SetSound(LoadObject<USoundBase>(nullptr, "/Game/Talmorune/Evolution/Audio/EngineJeep32.EngineJeep32"));
}

void ATalmoJeep::WriteControlsHelp(FString& Out) const
{
    Out.Std().assign("JIPE | F: entrar/sair | E: motor | WASD: dirigir | W duplo e segurar: x3 | Espaco: freio | Mouse: olhar");
}

bool ATalmoJeep::TryEnter(ATalmoPlayer* Player)
{
    if (!ATalmoForklift::TryEnter(Player)) return false;
    SpeedBoost = false;
    Player->ShowTimedMessage(GetControlsHelp());
    return true;
}

bool ATalmoJeep::TryExit()
{
    // Cleared before the base call, so the boost ends even when the exit is refused.
    SpeedBoost = false;
    return ATalmoForklift::TryExit();
}

// Returns a reference to one shared object, so finish a query before calling this again with
// another tag.
const FCollisionQueryParams& ATalmoJeep::QueryParams(FName Tag) const
{
    // Rebuilt in place for every query, so the pose tests and the pre-snap allocate nothing per frame.
    PoseParams.TraceTag = Tag;
    PoseParams.IgnoredActors.Reset();
    PoseParams.AddIgnoredActor(this);
    PoseParams.AddIgnoredActor(Driver);
    return PoseParams;
}

bool ATalmoJeep::CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    static const FName TalmoJeepPoseName("TalmoJeepPose");
    const FCollisionQueryParams& Params = QueryParams(TalmoJeepPoseName);
    const FCollisionShape Shape = FCollisionShape::MakeBox(FVector(173, 91, 64));
    const UWorld* World = GetWorld();
    FHitResult Hit;
    // The sweep holds the target rotation along the whole path; the overlap test then checks the
    // destination itself. When only the overlap fails, OutHit carries no blocking hit, so callers
    // cannot count on a contact point.
    const bool bSwept = World->SweepSingleByChannel(Hit, GetActorLocation(), Location, Rotation, ECC_Pawn, Shape, Params) && Hit.bBlockingHit;
    if (bSwept || World->OverlapBlockingTestByChannel(Location, Rotation, ECC_Pawn, Shape, Params))
    {
        if (OutHit) *OutHit = Hit;
        return false;
    }
    return true;
}

void ATalmoJeep::Tick(float DeltaSeconds)
{
    if (CheckVehicleForSeaIncident(this)) return;
    // Pre-snap: ease onto walkable ground close below before the move step follows it.
    const FVector Here = GetActorLocation();
    const UPrimitiveComponent* RestGround = PreSnapGround.Get();
    // The trace is skipped only while the jeep is driverless, its last trace found static ground
    // and moved nothing, and neither jeep nor ground has changed by a bit since.
    const bool bRested = bPreSnapRested && !Driver && RestGround && RestGround->Mobility == EComponentMobility::Static &&
                         SameBits(Here, PreSnapFrom) &&
                         SameBits(RestGround->GetComponentTransform(), PreSnapGroundPose);
    if (!bRested)
    {
        static const FName TalmoJeepSnapName("TalmoJeepSnap");
        const FCollisionQueryParams& Params = QueryParams(TalmoJeepSnapName);
        FHitResult Ground;
        bool bMoved = false;
        const bool bHit = GetWorld()->LineTraceSingleByChannel(Ground, Here + FVector(0, 0, 45), Here - FVector(0, 0, 160), ECC_Visibility, Params);
        // A normal Z above 0.85 accepts slopes up to about 31.8 degrees.
        if (bHit && Ground.bBlockingHit && Ground.ImpactNormal.Z > 0.85)
        {
            const float Wanted = static_cast<float>(Ground.ImpactPoint.Z) + RideHeight;
            const float Z = static_cast<float>(Here.Z);
            const float Gap = FMath::Abs(Wanted - Z);
            // Gaps of 45 cm or more are left alone, and gaps within the tolerance count as rest.
            // For a 10 cm gap and a 1/60 s frame, the step is 10 x 12 / 60 = 2 cm.
            bMoved = Gap < 45.f && Gap > GroundRestToleranceCm;
            if (bMoved) SetActorLocation(FVector(Here.X, Here.Y, FMath::FInterpTo(Z, Wanted, DeltaSeconds, 12.f)));
        }
        UPrimitiveComponent* Found = bHit ? Ground.GetComponent() : nullptr;
        bPreSnapRested = !bMoved && !Driver && Found && Found->Mobility == EComponentMobility::Static;
        PreSnapFrom = Here;
        PreSnapGround = Found;
        if (Found) PreSnapGroundPose = Found->GetComponentTransform();
    }

    Super::Tick(DeltaSeconds);

    const bool bBoosting = SpeedBoost && Driver && Ignition == ETalmoIgnition::Running && !BrakeHeld && ThrottleInput > 0.f;
    // Load is the share of the current top speed: with ForwardLimit 280, 420 cm/s gives 420 / 840
    // = 0.5 under boost but clamps to 1 without it. The inner Max prevents division by zero.
    const float Load = FMath::Clamp(FMath::Abs(Speed) / FMath::Max(ForwardLimit * (bBoosting ? BoostMultiplier : 1.f), 1.f), 0.f, 1.f);
    const float Throttle = FMath::Abs(ThrottleInput);
    // Half load at full throttle aims for pitch 0.84 + 0.16 + 0.1 = 1.1, eased from the
    // component's present value.
    EngineAudio->SetPitchMultiplier(FMath::FInterpTo(EngineAudio->PitchMultiplier, 0.84f + 0.32f * Load + 0.1f * Throttle, DeltaSeconds, 4.f));
    EngineAudio->SetVolumeMultiplier(FMath::FInterpTo(EngineAudio->VolumeMultiplier, 0.98f + 0.26f * Load + 0.08f * Throttle, DeltaSeconds, 4.f));

    RoadWheelRoll = FMath::Fmod(RoadWheelRoll + DeltaSeconds * Speed * WheelDegreesPerCm, 360.f);
    // The first two wheels also take the steering angle; even-numbered ones are rolled 180 degrees
    // to face the opposite side.
    for (int32 i = 0; i < RoadWheels.Num(); ++i)
    {
        // The rotator is kept as given: a wheel that holds it already (a parked jeep's) is left alone.
        const FRotator Roll(RoadWheelRoll, i < 2 ? SteeringAngle : 0.f, i % 2 == 0 ? 180.f : 0.f);
        if (!SameBits(Roll, RoadWheels[i]->GetRelativeRotation())) RoadWheels[i]->SetRelativeRotation(Roll);
    }
}
