// ATalmoPassengerCar: the parked/driven pairing with the visual car, door-point entry, the exit search around
// the body, the body's pose box and the rolling road wheels.
#include "Talmorune/Vehicles/PassengerCar.h"

#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/World/SeaIncident.h"

#include "Engine/Audio/AudioComponent.h"
#include "Engine/Core/SameBits.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"

#include <cmath>

// Pairs a driving actor with a separate visible car and swaps which of them leads. Parked, the
// actor is placed on the visual car by SyncToParkedBody; driven, the visual car is attached to the
// actor and follows it. TryEnter and TryExit make the switch, and their order matters: sync before
// boarding, then put the driver down and detach before syncing again. BeginPlay measures the
// parked mesh, and CheckPose and the exit search use that size. Without a visual car, ticking,
// boarding and leaving do nothing.
IMPLEMENT_CLASS(ATalmoPassengerCar)

namespace
{
constexpr double DoorReachCm = 80.0;
constexpr float ExitSpeedLimit = 5.f;   // cm/s
constexpr float TwoPi = 6.2831853f;
const FName SteeringWheelName("SteeringWheel");
const FName IgnitionKeyName("IgnitionKey");
const FName ElectricCartKind("ElectricCart");
}  // namespace

ATalmoPassengerCar::ATalmoPassengerCar()
{
    // The model root is lowered by this same 75, which puts the model's origin at the height of
    // the visual car's origin; BeginPlay repeats it with the value then in force.
    GroundClearance = 75.f;
    ForwardLimit = 620.f;
    ReverseLimit = 200.f;
    Wheelbase = 298.f;
    BoostMultiplier = 2.f;
    Collision->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    ModelRoot->SetRelativeLocation(FVector(0, 0, -75));
    // The inherited parts are hidden, since the visual car is what the player sees. BeginPlay and
    // SetDrivingVisuals later show or hide the few that are still used.
    for (UStaticMeshComponent* Part : Parts)
        if (Part) Part->SetVisibility(false, true);
    for (int32 i = 0; i < 4; ++i)
    {
        UStaticMeshComponent* Wheel = CreateDefaultSubobject<UStaticMeshComponent>(FName(FString::Printf("CarRoadWheel%d", i)));
        Wheel->SetupAttachment(ModelRoot);
        Wheel->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        Wheel->SetVisibility(false);
        AnimatedWheels.Add(Wheel);
    }
}

const char* ATalmoPassengerCar::GetModelLabel() const
{
    if (Kind == ElectricCartKind) return "TRANSPORTE ELETRICO";
    if (Kind == FName("Pickup")) return "RAM 1500";
    if (Kind == FName("Beetle")) return "FUSCA";
    return "SEDA BMW";
}

// Sideways distance from the car's centre line to its door points. Entry measures the player
// against it and the exit search starts from it, so changing it moves both. Kinds not named here,
// the electric cart among them, use 139.
float ATalmoPassengerCar::GetDoorLateral() const
{
    if (Kind == FName("Pickup")) return 150.f;
    if (Kind == FName("Beetle")) return 110.f;
    return 139.f;
}

void ATalmoPassengerCar::BeginPlay()
{
    Super::BeginPlay();
    Collision->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Body->SetVisibility(false, true);
    ModelRoot->SetRelativeLocation(FVector(0, 0, -GroundClearance));
    if (!VisualCar) return;

    UStaticMeshComponent* VisualMesh = VisualCar->GetStaticMeshComponent();
    // Driving may swap the mesh, so the parked one is kept for SetDrivingVisuals to put back.
    ParkedBody = VisualMesh->GetStaticMesh();
    VisualMesh->SetMobility(EComponentMobility::Movable);
    // The local bounds become a centre and half sizes: X from -200 to 220 gives a centre of 10 and
    // a half length of 210. The centre matters because the mesh need not be centred on its origin.
    const FBox Bounds = VisualMesh->GetLocalBounds();
    ParkedBodyCenter = (Bounds.Min + Bounds.Max) * 0.5;
    ParkedBodyExtent = (Bounds.Max - Bounds.Min) * 0.5;
    Collision->SetBoxExtent(ParkedBodyExtent, true);

    WheelPivot->SetRelativeLocation(SteeringCenter);
    WheelPivot->SetRelativeRotation(FQuat(FVector(0, 1, 0), ColumnAngle));
    if (UStaticMeshComponent* Wheel = FindPart(SteeringWheelName))
    {
        Wheel->SetRelativeLocation(FVector::ZeroVector);
        // A rim radius of 18 leaves the default wheel at its own size, and 21.6 scales it by 1.2.
        // A car with its own interior wheel mesh goes back to scale 1 below.
        Wheel->SetRelativeScale3D(FVector(SteeringRimRadius / 18.f));
        Wheel->SetVisibility(false, true);
        if (InteriorSteeringMesh)
        {
            Wheel->SetStaticMesh(InteriorSteeringMesh);
            Wheel->SetRelativeScale3D(FVector(1, 1, 1));
        }
    }
    if (UStaticMeshComponent* Key = FindPart(IgnitionKeyName))
    {
        Key->SetRelativeLocation(SteeringCenter + FVector(-9, 18, -2));
        Key->SetVisibility(false, true);
    }
    for (int32 i = 0; i < AnimatedWheels.Num(); ++i)
    {
        // Either array may hold fewer than four entries; wheels without one keep the mesh or place
        // they already have.
        if (WheelMeshes.IsValidIndex(i)) AnimatedWheels[i]->SetStaticMesh(WheelMeshes[i]);
        if (WheelCenters.IsValidIndex(i)) AnimatedWheels[i]->SetRelativeLocation(WheelCenters[i]);
    }
    SyncToParkedBody();
}

void ATalmoPassengerCar::WriteControlsHelp(FString& Out) const
{
    if (Kind == ElectricCartKind)
        Out.Std().assign("TRANSPORTE ELETRICO | F entrar/sair | E ligar/desligar | WASD dirigir | Espaco freio | Clique no volante");
    else
        Out.SetPrintf("%s | F entrar/sair | E motor | WASD dirigir | Espaco freio | W duplo x2 | Clique volante/chave", GetModelLabel());
}

FVector ATalmoPassengerCar::GetDoorPoint(bool bLeft) const
{
    if (!VisualCar) return GetActorLocation();
    const double D = GetDoorLateral();
    // The point is in the visual car's frame, level with the seat along X, with left at negative
    // Y. Using the visual car keeps doors right even while a tow truck carries it and this actor
    // stays behind.
    return VisualCar->GetActorTransform().TransformPosition(FVector(SeatedEye.X, bLeft ? -D : D, 92));
}

FVector ATalmoPassengerCar::GetDriverViewLocation() const
{
    if (!VisualCar) return Super::GetDriverViewLocation();
    return VisualCar->GetActorTransform().TransformPosition(SeatedEye);
}

FTransform ATalmoPassengerCar::GetRimHandTarget(bool bLeftHand) const
{
    // The leading :: selects the free function; without it the name would find this member
    // instead.
    return ::GetRimHandTarget(this, bLeftHand);
}

bool ATalmoPassengerCar::IsParkedSyncHeld(const USceneComponent* Root, const USceneComponent* VisualRoot) const
{
    // The last sync may stand in for a new one only if its inputs, the visual car, its pose and
    // the clearance, and its results on the root are all bit for bit the same. A root with a
    // parent is excluded, because its relative values then depend on that parent.
    const FParkedSync& S = ParkedSync;
    return S.bKept && S.Visual == VisualCar && SameBits(S.Clearance, GroundClearance) && !Root->GetAttachParent() &&
           SameBits(S.VisualPose, VisualRoot->GetComponentTransform()) && SameBits(S.Pose, Root->GetComponentTransform()) &&
           SameBits(S.Location, Root->GetRelativeLocation()) && SameBits(S.Rotation, Root->GetRelativeRotation()) &&
           SameBits(S.Scale, Root->GetRelativeScale3D());
}

void ATalmoPassengerCar::SyncToParkedBody()
{
    // With a driver aboard the visual car is attached to this actor, so following it would have
    // the actor chase its own child.
    if (!VisualCar || Driver) return;
    USceneComponent* Root = GetRootComponent();
    const USceneComponent* VisualRoot = VisualCar->GetRootComponent();
    // A parked car stands on its visual car every frame: nothing to do while both stay where they were.
    if (Root && VisualRoot && IsParkedSyncHeld(Root, VisualRoot)) return;
    FParkedSync Before;
    // Only the root's own values are filled in, as they are all that is compared after the move.
    if (Root) Before = {nullptr, FTransform(), 0.f, Root->GetComponentTransform(), Root->GetRelativeLocation(), Root->GetRelativeScale3D(), Root->GetRelativeRotation()};
    SetActorLocationAndRotation(VisualCar->GetActorLocation() + FVector(0, 0, GroundClearance), VisualCar->GetActorRotation(),
                                false, nullptr, ETeleportType::TeleportPhysics);
    if (!Root || !VisualRoot) return;
    FParkedSync& S = ParkedSync;
    S = {VisualCar, VisualRoot->GetComponentTransform(), GroundClearance, Root->GetComponentTransform(), Root->GetRelativeLocation(),
         Root->GetRelativeScale3D(), Root->GetRelativeRotation()};
    // The result is kept only when the move changed nothing. After the visual car shifts, the
    // first sync moves the root and leaves this false, the second finds no change and sets it, and
    // later frames skip the work.
    S.bKept = SameBits(Before.Pose, S.Pose) && SameBits(Before.Location, S.Location) && SameBits(Before.Rotation, S.Rotation) &&
              SameBits(Before.Scale, S.Scale);
}

void ATalmoPassengerCar::SetDrivingVisuals(bool bDriving)
{
    if (!VisualCar) return;
    // A car without a driving mesh keeps its parked one while driven.
    VisualCar->GetStaticMeshComponent()->SetStaticMesh(bDriving && DrivingBody ? DrivingBody : ParkedBody);
    if (UStaticMeshComponent* Wheel = FindPart(SteeringWheelName)) Wheel->SetVisibility(bDriving, true);
    if (UStaticMeshComponent* Key = FindPart(IgnitionKeyName)) Key->SetVisibility(bDriving, true);
    for (UStaticMeshComponent* Wheel : AnimatedWheels) Wheel->SetVisibility(bDriving, true);
}

bool ATalmoPassengerCar::IsAttachedElsewhere() const
{
    if (!VisualCar) return false;
    const AActor* Parent = VisualCar->GetAttachParentActor();
    // Being attached to this actor is the normal driven state, so only a different parent counts.
    return Parent && Parent != this;
}

// True means that a free car was within reach, not that the player is now aboard; TryEnter may
// still refuse and explain why.
bool ATalmoPassengerCar::EnterNearestCar(ATalmoPlayer* Player)
{
    if (!Player || Player->Driving || Player->Seat) return false;
    const FVector Here = Player->GetActorLocation();
    ATalmoPassengerCar* Nearest = nullptr;
    // Starting at the reach makes one comparison do both jobs: doors at 75 and 60 cm give the one
    // at 60, and a door at exactly 80 is out of reach.
    double Best = DoorReachCm;
    for (TActorIterator<ATalmoPassengerCar> It(Player->GetWorld()); It; ++It)
    {
        ATalmoPassengerCar* Car = *It;
        if (Car->Driver) continue;
        for (const bool bLeft : {true, false})
        {
            const double D = FVector::Dist(Car->GetDoorPoint(bLeft), Here);
            if (D < Best)
            {
                Best = D;
                Nearest = Car;
            }
        }
    }
    if (!Nearest) return false;
    Nearest->TryEnter(Player);
    return true;
}

bool ATalmoPassengerCar::TryEnter(ATalmoPlayer* Player)
{
    if (!VisualCar || Driver || !Player || Player->Driving || Player->Seat) return false;
    if (IsAttachedElsewhere())
    {
        Player->ShowTimedMessage("Este carro esta no guincho. Descarregue e desengate antes de entrar.");
        return false;
    }
    // The actor must stand on the visual car before boarding, because SyncToParkedBody does
    // nothing once there is a driver and the attachment below freezes whatever offset exists at
    // that moment.
    SyncToParkedBody();
    if (!ATalmoForklift::TryEnter(Player)) return false;

    VisualCar->AttachToActor(this, FAttachmentTransformRules::KeepWorldTransform);
    SetDrivingVisuals(true);
    SpeedBoost = false;
    Player->SetSeatView(FRotator(-8, GetActorRotation().Yaw, 0));
    Player->ShowTimedMessage(GetControlsHelp());
    return true;
}

// Refuses while the car moves, then tries up to 4 * 4 * 2 = 32 spots around it and takes the first
// that passes. Nothing is changed before a spot is found, so a refusal leaves the driver seated
// and the car as it was.
bool ATalmoPassengerCar::TryExit()
{
    ATalmoPlayer* Player = Driver;
    if (!Player || !VisualCar) return false;
    if (FMath::Abs(Speed) > ExitSpeedLimit)
    {
        Player->ShowTimedMessage("Pare o carro com Espaco antes de sair.");
        return false;
    }

    UCapsuleComponent* Capsule = Player->GetCapsuleComponent();
    const float R = Capsule->GetScaledCapsuleRadius();
    const float H = Capsule->GetScaledCapsuleHalfHeight();
    const FCollisionShape StandShape = FCollisionShape::MakeCapsule(R, H);
    // The swept capsule is 1 cm shorter at each end than the standing one, which gives it a little
    // more room over uneven ground.
    const FCollisionShape SweepShape = FCollisionShape::MakeCapsule(R, H - 1.f);
    FCollisionQueryParams Params(FName("TalmoCarExit"), false, Player);
    // The visual car is not ignored, so its body can rule out a spot that cuts into it.
    Params.AddIgnoredActor(this);
    const UWorld* World = GetWorld();
    const FTransform Visual = VisualCar->GetActorTransform();
    const double BaseZ = Visual.GetLocation().Z;
    const FVector Forward = GetActorForwardVector();
    const FVector Right = GetActorRightVector();
    const double D = GetDoorLateral();

    bool bFound = false;
    FVector Stand;
    // Tried in order: beside the seat, 50 further forward, 100 behind the origin, and 50 past half
    // the body length. With a door distance of 139 each place is tried at 139, 159, 189 and 229 to
    // the side, left before right.
    for (const double Along : {double(SeatedEye.X), SeatedEye.X + 50.0, -100.0, ParkedBodyExtent.X + 50.0})
    {
        for (const double Lateral : {D, D + 20.0, D + 50.0, D + 90.0})
        {
            for (const double Side : {-1.0, 1.0})
            {
                const FVector P = Visual.TransformPosition(FVector(Along, Side * Lateral, 0));
                FHitResult Ground;
                // The ground must be within 35 cm of the car's origin height and no steeper than
                // about 32 degrees. With the car at 0, a kerb at 15 passes, while a ledge at 40 is
                // refused.
                if (!World->LineTraceSingleByChannel(Ground, P + FVector(0, 0, 150), P - FVector(0, 0, 100), ECC_Visibility, Params) ||
                    Ground.ImpactNormal.Z < 0.85 || FMath::Abs(Ground.ImpactPoint.Z - BaseZ) > 35.0)
                    continue;
                // The capsule's centre goes its half height plus 3 cm above the ground, so the
                // standing test does not touch the floor itself: a half height of 90 on ground at
                // 0 gives 93.
                const FVector S(P.X, P.Y, Ground.ImpactPoint.Z + H + 3.0);
                if (World->OverlapBlockingTestByChannel(S, FQuat::Identity, ECC_Pawn, StandShape, Params)) continue;
                bool bFree = false;
                // Room to stand is not enough: the player must also be able to move 90 cm outward,
                // forward or back, or they could be shut in between the car and a wall.
                for (const FVector& Dir : {Right * Side, Forward, -Forward})
                {
                    FHitResult Out;
                    if (!World->SweepSingleByChannel(Out, S, S + Dir * 90.0, FQuat::Identity, ECC_Pawn, SweepShape, Params))
                    {
                        bFree = true;
                        break;
                    }
                }
                if (!bFree) continue;
                Stand = S;
                bFound = true;
                break;
            }
            if (bFound) break;
        }
        if (bFound) break;
    }
    if (!bFound)
    {
        Player->ShowTimedMessage("Portas bloqueadas. Afaste o carro dos obstaculos antes de sair.");
        return false;
    }

    // The driver is put down before the sync further on, which returns early while Driver is set.
    PutDriverDown(Stand);
    ThrottleInput = SteeringInput = LiftLeverInput = TiltLeverInput = 0.f;
    BrakeHeld = true;
    SpeedBoost = false;
    // Detaching comes before the sync too, or the visual car would move along with the actor being
    // placed on it.
    VisualCar->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    SetDrivingVisuals(false);
    SyncToParkedBody();
    Player->ShowTimedMessage("Voce saiu do carro. WASD para caminhar.");
    return true;
}

bool ATalmoPassengerCar::CheckPose(const FVector& Location, const FQuat& Rotation, FHitResult* OutHit) const
{
    FCollisionQueryParams& Params = CarPoseParams;
    Params.TraceTag = FName("TalmoCarPose");
    Params.IgnoredActors.Reset();
    // The actor, its visual car and its driver move together, so none of them may block the pose.
    Params.AddIgnoredActor(this);
    if (VisualCar) Params.AddIgnoredActor(VisualCar);
    if (Driver) Params.AddIgnoredActor(Driver);

    // The box is trimmed and raised so that low steps pass beneath it. With a body centre and half
    // height of 75 and a clearance of 75, its half height is 57 and its centre 12 above the actor,
    // so it runs from 30 to 144 above the visual car's origin instead of 0 to 150.
    const FVector Extent(ParkedBodyExtent.X - 3, ParkedBodyExtent.Y - 4, FMath::Max(ParkedBodyExtent.Z - 18, 25.0));
    const FVector Center(ParkedBodyCenter.X, ParkedBodyCenter.Y, ParkedBodyCenter.Z - GroundClearance + 12);
    const FCollisionShape Shape = FCollisionShape::MakeBox(Extent);
    const FVector From = GetActorTransform().TransformPosition(Center);
    const FVector To = Location + Rotation.RotateVector(Center);
    const UWorld* World = GetWorld();
    FHitResult Hit;
    const bool bSwept = World->SweepSingleByChannel(Hit, From, To, Rotation, ECC_Pawn, Shape, Params) && Hit.bBlockingHit;
    // The sweep catches obstacles on the way, and the overlap test checks the end pose by itself.
    // When only the overlap refuses the pose, OutHit receives the sweep's result, which is not a
    // blocking hit.
    if (bSwept || World->OverlapBlockingTestByChannel(To, Rotation, ECC_Pawn, Shape, Params))
    {
        if (OutHit) *OutHit = Hit;
        return false;
    }
    return true;
}

void ATalmoPassengerCar::Tick(float DeltaSeconds)
{
    if (!VisualCar) return;
    if (IsAttachedElsewhere())
    {
        // Carried by a tow truck: kept stopped and switched off.
        if (Ignition != ETalmoIgnition::Off)
        {
            Ignition = ETalmoIgnition::Off;
            EngineAudio->Stop();
        }
        // Returning here also skips the sync, so this actor stays put while the car is carried and
        // joins it again on the first tick after release.
        Speed = 0.f;
        return;
    }
    // The sync runs before the base tick, so that tick works from where the parked car now stands.
    SyncToParkedBody();
    Super::Tick(DeltaSeconds);
    // A car held by a sea incident leaves the tick here, with its collision setting and wheels
    // untouched.
    if (IsHeldBySeaIncident(this)) return;
    Collision->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    if (!Driver) return;

    // Distance over radius gives radians: 10 cm on a 32 cm wheel adds about 0.31. The remainder
    // keeps its sign, so reversing counts down towards -TwoPi. The floor of 1 prevents division by
    // a zero radius.
    WheelSpin = std::fmod(WheelSpin + DeltaSeconds * Speed / FMath::Max(WheelRadius, 1.f), TwoPi);
    const FQuat Spin(FVector(0, 1, 0), WheelSpin);
    const FQuat Steer(FVector(0, 0, 1), FMath::DegreesToRadians(static_cast<double>(SteeringAngle)));
    // Steer * Spin rolls the wheel about its axle first and then turns the axle; the other order
    // would tumble the steering axis with the roll. Only the first two wheels steer.
    for (int32 i = 0; i < AnimatedWheels.Num(); ++i) AnimatedWheels[i]->SetRelativeRotation(i < 2 ? Steer * Spin : Spin);
}
