// ATalmoTruck: door entry, the road driving model, the pose test of its boxes and carrying the driver.
#include "Talmorune/Vehicles/Truck.h"
#include "Talmorune/World/SeaIncident.h"

#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/ContactFeedback.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/Vehicles/VehicleMotion.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Core/SameBits.h"
#include "Engine/Content/Asset.h"
#include "Engine/Audio/Sound.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

#include <cmath>
#include <cstring>

IMPLEMENT_CLASS(ATalmoTruck)

namespace
{
constexpr double DoorReachSquaredCm = 240.0 * 240.0;
constexpr float ExitSpeedLimit = 5.f;         // cm/s; faster than this the driver may not leave
constexpr float MaxFrameSeconds = 0.1f;       // a longer frame advances the truck as this one
constexpr float StartingSeconds = 0.8f;
constexpr float WallFriction = 0.36f;
constexpr float MaxSteerDegrees = 30.f;
constexpr float SteerRate = 7.f;              // 1/s
constexpr float SteeringWheelRatio = 1.15f;   // steering-wheel turn per degree of road-wheel angle

bool IsFinitePose(const FTransform& T)
{
    const FQuat& Q = T.Rotation;
    const FVector &L = T.Translation, &S = T.Scale3D;
    for (const double V : {Q.X, Q.Y, Q.Z, Q.W, L.X, L.Y, L.Z, S.X, S.Y, S.Z})
        if (!std::isfinite(V)) return false;
    return true;
}
}  // namespace

const UTalmoEngineAudio40* ATalmoTruck::FindEngineSound() const
{
    const UTalmoEngineAudio40* Found = EngineSoundFound.Get();
    if (EngineSoundSearchedAt != GetComponents().Num() || (!Found && EngineSoundFound.IsStale()))
    {
        Found = FindComponentByClass<UTalmoEngineAudio40>();
        EngineSoundFound = Found;
        EngineSoundSearchedAt = GetComponents().Num();
    }
    return Found;
}

ATalmoTruck::ATalmoTruck()
{
    SteeringRimRadius = 23.4f;
    Collision->SetBoxExtent(CabCollisionExtent);
    ModelRoot->SetRelativeLocation(FVector::ZeroVector);
    Body = CreateDefaultSubobject<UStaticMeshComponent>(FName("TruckBody"));
    Body->SetupAttachment(ModelRoot);
    Body->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    WheelPivot = CreateDefaultSubobject<USceneComponent>(FName("TruckWheelPivot"));
    WheelPivot->SetupAttachment(ModelRoot);
    if (UStaticMeshComponent* Wheel = ATalmoForklift::FindPart(FName("SteeringWheel"))) Wheel->SetupAttachment(WheelPivot);
}

void ATalmoTruck::BeginPlay()
{
    AActor::BeginPlay();
    UseFamilySteeringWheel(this);
    TineLeft->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    TineRight->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    for (UStaticMeshComponent* Part : Parts)
    {
        if (!Part) continue;
        const FName Name = Part->GetFName();
        if (Name != FName("SteeringWheel") && Name != FName("IgnitionKey")) Part->SetHiddenInGame(true, true);
        Part->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    }
    EngineAudio->SetSound(LoadObject<USoundBase>(nullptr, "/Game/Talmorune/Evolution/Audio/EngineTruck32.EngineTruck32"));
    Collision->SetBoxExtent(CabCollisionExtent, true);
    // The body only draws the trailer and the tractor's chassis under it, and the cab box is the truck's one
    // solid part: the other machines and the player would go through a parked truck behind its cab. A road
    // truck gets a solid box as wide and as high as its trailer box, from the trailer's rear end to the cab box
    // (the drive wheels stand between the two). The truck's own moves ignore it with the rest of the truck.
    if (GetClass() == ATalmoTruck::StaticClass() && TrailerCollisionExtent.GetMin() > 0)
    {
        const double Rear = TrailerCollisionCenter.X - TrailerCollisionExtent.X;
        const double Front = FMath::Max(-CabCollisionExtent.X, TrailerCollisionCenter.X + TrailerCollisionExtent.X);
        UBoxComponent* Trailer = NewObject<UBoxComponent>(this, UBoxComponent::StaticClass(), FName("TrailerCollision"));
        Trailer->SetupAttachment(Collision);
        Trailer->SetRelativeLocation(FVector(0.5 * (Rear + Front), TrailerCollisionCenter.Y, TrailerCollisionCenter.Z));
        Trailer->SetBoxExtent(FVector(0.5 * (Front - Rear), TrailerCollisionExtent.Y, TrailerCollisionExtent.Z));
        Trailer->SetCollisionProfileName(FName("BlockAll"));
        Trailer->CanCharacterStepUpOn = ECB_No;
        Trailer->RegisterComponent();
    }
    if (ContactFeedback) AddTickPrerequisiteActor(ContactFeedback);

    // The engine's inverse gives 0 on an axis whose scale is (nearly) 0.
    const FTransform T = GetActorTransform();
    for (const ATalmoDoor* Door : Doors)
    {
        // An unset entry keeps a placeholder so the caches stay aligned with Doors.
        DoorSeatPoints.Add(Door ? T.InverseTransformPosition(Door->SeatLocation) : FVector::ZeroVector);
        DoorExitPoints.Add(Door ? T.InverseTransformPosition(Door->ExitLocation) : FVector::ZeroVector);
        DoorHandlePoints.Add(Door ? T.InverseTransformPosition(Door->HandleLocation) : FVector::ZeroVector);
    }
    TArray<AActor*> Attached;
    GetAttachedActorsDeep(Attached);
    for (AActor* A : Attached) Collision->IgnoreActorWhenMoving(A, true);
}

void ATalmoTruck::GetAttachedActorsDeep(TArray<AActor*>& Out) const
{
    // Breadth first into one array; an attachment tree holds no actor twice.
    GetAttachedActors(Out);
    for (int32 i = 0; i < Out.Num(); ++i) Out[i]->GetAttachedActors(Out, false);
}

void ATalmoTruck::UpdateDoorsFollow()
{
    if (Doors.IsEmpty() && DoorsWritten.IsEmpty()) return;   // no doors to follow (a jeep, a car, a machine)
    const FTransform T = GetActorTransform();
    // A parked truck's doors already hold what this would write: the same pose, the same cached points, and
    // nobody wrote the doors since.
    if (AreDoorsFollowing(T)) return;
    const float Yaw = static_cast<float>(GetActorRotation().Yaw);
    DoorsWritten.Reset();
    for (int32 i = 0; i < Doors.Num() && i < DoorSeatPoints.Num(); ++i)
    {
        ATalmoDoor* Door = Doors[i];
        if (!Door) continue;
        Door->SeatLocation = T.TransformPosition(DoorSeatPoints[i]);
        Door->ExitLocation = T.TransformPosition(DoorExitPoints[i]);
        Door->HandleLocation = T.TransformPosition(DoorHandlePoints[i]);
        Door->SeatYaw = Yaw;
        DoorsWritten.Add({Door, DoorSeatPoints[i], DoorExitPoints[i], DoorHandlePoints[i], Door->SeatLocation, Door->ExitLocation,
                          Door->HandleLocation, Yaw});
    }
    DoorsFollowPose = T;
    bDoorsFollowing = true;
}

bool ATalmoTruck::AreDoorsFollowing(const FTransform& T) const
{
    if (!bDoorsFollowing || !SameBits(T, DoorsFollowPose)) return false;
    int32 Written = 0;
    for (int32 i = 0; i < Doors.Num() && i < DoorSeatPoints.Num(); ++i)
    {
        const ATalmoDoor* Door = Doors[i];
        if (!Door) continue;
        if (Written >= DoorsWritten.Num()) return false;
        const FDoorFollow& W = DoorsWritten[Written++];
        if (W.Door != Door || !SameBits(W.SeatPoint, DoorSeatPoints[i]) || !SameBits(W.ExitPoint, DoorExitPoints[i]) ||
            !SameBits(W.HandlePoint, DoorHandlePoints[i]) || !SameBits(W.Seat, Door->SeatLocation) || !SameBits(W.Exit, Door->ExitLocation) ||
            !SameBits(W.Handle, Door->HandleLocation) || !SameBits(W.Yaw, Door->SeatYaw))
            return false;
    }
    return Written == DoorsWritten.Num();
}

void ATalmoTruck::WriteControlsHelp(FString& Out) const
{
    Out.Std().assign("F: entrar/sair | E: motor | WASD: dirigir | W duplo e segurar: x2 | Espaco: freio | Mouse: olhar/volante");
}

FVector ATalmoTruck::GetDriverViewLocation() const
{
    return GetRootComponent() ? GetActorTransform().TransformPosition(DriverEyeLocal) : DriverEyeLocal;
}

UStaticMeshComponent* ATalmoTruck::FindPart(FName Name) const
{
    static const FName SteeringWheelName("SteeringWheel");
    static const FName IgnitionKeyName("IgnitionKey");
    if (Name != SteeringWheelName && Name != IgnitionKeyName) return nullptr;
    return ATalmoForklift::FindPart(Name);
}

void ATalmoTruck::ToggleIgnition()
{
    if (!Driver) return;
    if (Ignition != ETalmoIgnition::Off)
    {
        Ignition = ETalmoIgnition::Off;
        EngineAudio->Stop();
        Driver->ShowTimedMessage("Motor desligado. Espaco: freio.");
        return;
    }
    Ignition = ETalmoIgnition::Starting;
    TruckIgnitionTimer = StartingSeconds;
    const UTalmoEngineAudio40* Sound = FindEngineSound();
    static const FName ElectricCartName("ElectricCart");
    const bool bElectric = Sound && Sound->Profile == ElectricCartName;
    Driver->ShowTimedMessage(bElectric ? "Ligando transporte eletrico..." : "Ligando o caminhao...");
}

bool ATalmoTruck::TryEnter(ATalmoPlayer* Player)
{
    if (!Player || Driver || Player->Seat || Player->Driving || Doors.IsEmpty()) return false;

    const FVector Here = Player->GetActorLocation();
    ATalmoDoor* Door = nullptr;
    double Best = DoorReachSquaredCm;
    for (ATalmoDoor* D : Doors)
    {
        if (!D) continue;
        const double X = D->ExitLocation.X - Here.X, Y = D->ExitLocation.Y - Here.Y;
        const double Dist = X * X + Y * Y;
        if (Dist < Best)
        {
            Best = Dist;
            Door = D;
        }
    }
    if (!Door) return false;

    Player->SitInCab(Door);
    if (Player->Seat != Door) return false;
    if (!Door->DriverSide) return true;  // a passenger; the truck stays undriven

    Player->TakeDriverSeat(this);
    Driver = Player;
    ThrottleInput = SteeringInput = LiftLeverInput = TiltLeverInput = 0.f;
    BrakeHeld = false;
    Door->IsOpen = false;
    Player->ShowTimedMessage(GetControlsHelp());
    return true;
}

bool ATalmoTruck::TryExit()
{
    ATalmoPlayer* Player = Driver;
    if (!Player) return false;
    if (FMath::Abs(Speed) > ExitSpeedLimit)
    {
        Player->ShowTimedMessage("Pare o caminhao com Espaco antes de sair.");
        return false;
    }
    ATalmoDoor* Door = Player->Seat;   // the driver leaves it with the driver's seat
    if (!ATalmoForklift::TryExit() && !(ActorHasTag(FName("AllTrucks30")) && TryWideExit())) return false;

    if (Door) Door->IsOpen = true;
    ThrottleInput = SteeringInput = 0.f;
    BrakeHeld = true;
    return true;
}

bool ATalmoTruck::TryWideExit()
{
    const FTransform T = GetActorTransform();
    FVector Stand;
    for (const double Along : {80.0, 150.0, 230.0, -180.0})
        for (const double Lateral : {190.0, 240.0, 300.0, 360.0})
            for (const float Side : {-1.f, 1.f})
            {
                if (!FindExitSpot(T.TransformPosition(FVector(Along, Side * Lateral, 0)), Side, 500.f, Stand)) continue;
                PutDriverDown(Stand);
                BrakeHeld = true;
                return true;
            }
    return false;
}

bool ATalmoTruck::CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    // The parameters are rebuilt in place every call: the test runs several times per sub-step.
    FCollisionQueryParams& Params = PoseParams;
    static const FName TalmoTruckPoseName("TalmoTruckPose");
    Params.TraceTag = TalmoTruckPoseName;
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    if (Driver) Params.AddIgnoredActor(Driver);
    GetAttachedActorsDeep(AttachedScratch);
    for (const AActor* A : AttachedScratch) Params.AddIgnoredActor(A);

    const FTransform Now = GetActorTransform();
    const FVector Cab = CabCollisionExtent - FVector(1, 1, 1);
    const struct { FVector Center, Extent; } Boxes[3] = {
        {FVector::ZeroVector, Cab}, {TrailerCollisionCenter, TrailerCollisionExtent}, {ChassisCollisionCenter, ChassisCollisionExtent}};
    const UWorld* World = GetWorld();
    for (const auto& Box : Boxes)
    {
        if (Box.Extent.GetMin() <= 0) continue;
        const FVector From = Now.TransformPosition(Box.Center);
        const FVector To = Location + Rotation.RotateVector(Box.Center);
        const FCollisionShape Shape = FCollisionShape::MakeBox(Box.Extent);
        FHitResult Hit;
        if (World->SweepSingleByChannel(Hit, From, To, Rotation, ECC_Pawn, Shape, Params) && Hit.bBlockingHit)
        {
            if (OutHit) *OutHit = Hit;
            return false;
        }
        if (World->OverlapBlockingTestByChannel(To, Rotation, ECC_Pawn, Shape, Params))
        {
            if (OutHit) *OutHit = Hit;
            return false;
        }
    }
    return true;
}

void ATalmoTruck::Tick(float DeltaSeconds)
{
    if (CheckVehicleForSeaIncident(this)) return;
    AActor::Tick(DeltaSeconds);
    const float Dt = FMath::Min(DeltaSeconds, MaxFrameSeconds);

    if (Ignition == ETalmoIgnition::Starting)
    {
        TruckIgnitionTimer -= Dt;
        if (TruckIgnitionTimer <= 0.f)
        {
            Ignition = ETalmoIgnition::Running;
            EngineAudio->Play(0.f);
        }
    }

    const bool bDriven = Driver && Ignition == ETalmoIgnition::Running;
    const bool bBoosting = SpeedBoost && Driver && Ignition == ETalmoIgnition::Running && ThrottleInput > 0.f;
    float Target = 0.f;
    if (bDriven && Driver->HandsOnWheel && !BrakeHeld)
        Target = ThrottleInput >= 0.f ? ThrottleInput * ForwardLimit * (SpeedBoost && ThrottleInput > 0.f ? BoostMultiplier : 1.f)
                                      : ThrottleInput * ReverseLimit;
    const bool bReversing = Speed * Target < 0.f;
    if (bReversing) Target = 0.f;
    const float Rate = BrakeHeld ? 400.f : bReversing ? 220.f : !bDriven ? 180.f : bBoosting ? 90.f * BoostMultiplier : 90.f;
    Speed = FMath::FInterpConstantTo(Speed, Target, Dt, Rate);

    const float SteerTarget = (Driver && Driver->HandsOnWheel) ? SteeringInput * MaxSteerDegrees : 0.f;
    if ((SteerTarget - SteeringAngle) * (SteerTarget - SteeringAngle) >= 1e-8f)
        SteeringAngle += (SteerTarget - SteeringAngle) * FMath::Clamp(SteerRate * Dt, 0.f, 1.f);

    const double K = FMath::Tan(FMath::DegreesToRadians(static_cast<double>(SteeringAngle))) * Speed / Wheelbase;
    const float YawDelta = static_cast<float>(Dt * 57.29578 * K);
    // A still vehicle that its last still step left in place stays there: at rest the step only follows the
    // ground, and the ground under a parked vehicle does not move (a vehicle carried by another is moved, and
    // so steps again). Parked vehicles then cost nothing per frame.
    const bool bStill = Speed == 0.f && YawDelta == 0.f;
    // Where it was settled to the bit it is within the tolerance too (a finite pose); the compare is the cheaper.
    const auto IsWhereSettled = [this](const FTransform& T) {
        return (bSettledPoseFinite && SameBits(T, SettledPose)) || T.Equals(SettledPose, 1e-4);
    };
    const bool bStep = !bStill || !bSettled || !IsWhereSettled(GetActorTransform());
    // The pose before the move, read only where the move or the driver needs it.
    FVector EyeBefore, Direction;
    FRotator RotationBefore;
    if (bStep || Driver)
    {
        EyeBefore = GetDriverViewLocation();
        RotationBefore = GetActorRotation();
    }
    if (bStep) Direction = FRotator(0, RotationBefore.Yaw + Dt * 28.647888 * K, 0).Vector();
    if (bStep)
    {
        const FTransform Before = GetActorTransform();
        const FTalmoMoveResult Move = MoveVehicleStep(this, Direction * (Speed * Dt), YawDelta, Dt, WallFriction,
            [this](const FVector& L, const FQuat& Q, FHitResult* Hit) { return CheckPose(L, Q, Hit); }, GroundClearance);
        bSettled = bStill && !Move.Blocked && GetActorTransform().Equals(Before, 1e-4);
        SettledPose = GetActorTransform();
        bSettledPoseFinite = IsFinitePose(SettledPose);
        if (Move.Blocked)
        {
            HandleContactHit(this, Move.Hit.GetActor(), Direction * Speed, Move.Hit.ImpactPoint);
            Speed = FMath::FInterpConstantTo(Speed, 0.f, Dt, Move.MovedDistance >= 0.01f ? 30.f + 65.f * Move.ImpactFactor : 900.f);
        }
    }
    UpdateDoorsFollow();

    FollowContactBounce();
    PoseSteeringWheel();

    const UTalmoEngineAudio40* Sound = FindEngineSound();
    static const FName ElectricCartName("ElectricCart");
    if (!IsA<ATalmoJeep>() && !(Sound && Sound->Profile == ElectricCartName))
    {
        const float F = bBoosting && !BrakeHeld ? BoostMultiplier : 1.f;
        const float Load = FMath::Clamp(FMath::Abs(Speed) / FMath::Max(ForwardLimit * F, 1.f), 0.f, 1.f);
        const float Throttle = FMath::Abs(ThrottleInput);
        EngineAudio->SetPitchMultiplier(FMath::FInterpTo(EngineAudio->PitchMultiplier, 0.78f + 0.35f * Load + 0.09f * Throttle, Dt, 3.5f));
        EngineAudio->SetVolumeMultiplier(FMath::FInterpTo(EngineAudio->VolumeMultiplier, 0.6f + 0.27f * Load + 0.07f * Throttle, Dt, 4.f));
    }
    if (Driver) CarryDriver(EyeBefore, RotationBefore);
}

void ATalmoTruck::FollowContactBounce()
{
    if (!ContactFeedback || !ContactFeedback->VisualRoot || !ContactFeedback->GetRootComponent()) return;
    const FVector Offset = ContactFeedback->VisualRoot->GetComponentLocation() - ContactFeedback->GetRootComponent()->GetComponentLocation();
    const FVector Local = GetActorQuat().UnrotateVector(Offset);
    // The set rewrites the rotation through its quaternion too, so only a set seen to change nothing is one
    // that would change nothing again.
    if (bBounceKept && SameBits(Local, BounceWritten) && SameBits(ModelRoot->GetRelativeLocation(), BounceWritten) &&
        SameBits(ModelRoot->GetRelativeRotation(), BounceRotationWritten))
        return;
    const FVector LocationBefore = ModelRoot->GetRelativeLocation();
    const FRotator RotationBefore = ModelRoot->GetRelativeRotation();
    ModelRoot->SetRelativeLocation(Local);
    BounceWritten = ModelRoot->GetRelativeLocation();
    BounceRotationWritten = ModelRoot->GetRelativeRotation();
    bBounceKept = SameBits(LocationBefore, BounceWritten) && SameBits(RotationBefore, BounceRotationWritten) && SameBits(Local, BounceWritten);
}

void ATalmoTruck::PoseSteeringWheel()
{
    static const FName SteeringWheelName("SteeringWheel");
    UStaticMeshComponent* Wheel = FindPart(SteeringWheelName);
    if (!Wheel) return;
    FWheelTurn& W = WheelTurn;
    const float Angle = SteeringAngle * SteeringWheelRatio;
    const USceneComponent* Parent = Wheel->GetAttachParent();
    const USceneComponent* Root = GetRootComponent();
    const FName Kind = GetSteeringKind();
    // What the turn is made of: the family (the class and a car's model), the angle, and the flip test's
    // column and root rotations.
    const bool bSameInputs = W.bMade && W.Wheel == Wheel && W.Parent == Parent && W.Root == Root && SameBits(W.Angle, Angle) &&
                             W.Kind == Kind && (!Parent || SameBits(W.ParentQuat, Parent->GetComponentQuat())) &&
                             (!Root || SameBits(W.RootQuat, Root->GetComponentQuat()));
    if (!bSameInputs)
    {
        const FQuat Turn = GetSteeringWheelTransform(this, Angle);
        W.bSet = W.bSet && W.Wheel == Wheel && SameBits(Turn, W.Turn);
        W.Wheel = Wheel;
        W.Parent = Parent;
        W.Root = Root;
        W.ParentQuat = Parent ? Parent->GetComponentQuat() : FQuat::Identity;
        W.RootQuat = Root ? Root->GetComponentQuat() : FQuat::Identity;
        W.Angle = Angle;
        W.Kind = Kind;
        W.Turn = Turn;
        W.bMade = true;
    }
    // Setting the same turn writes the rotator it made last time; the wheel holding that, nothing changes.
    if (W.bSet && SameBits(Wheel->GetRelativeRotation(), W.Held)) return;
    Wheel->SetRelativeRotation(W.Turn);
    W.Held = Wheel->GetRelativeRotation();
    W.bSet = true;
}

void ATalmoTruck::CarryDriver(const FVector& EyeBefore, const FRotator& RotationBefore)
{
    Driver->RideAlong(EyeBefore, GetDriverViewLocation(), FRotator::NormalizeAxis(GetActorRotation().Yaw - RotationBefore.Yaw));
}
