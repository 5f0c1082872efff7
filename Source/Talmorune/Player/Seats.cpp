// ATalmoPlayer: taking a cab seat behind a door or a vehicle's driver's seat, leaving them on foot, riding
// along with the vehicle, and the reset back to the start.
#include "Talmorune/Player/Player.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/World/SeaIncident.h"

#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Vehicles/Forklift.h"

namespace
{
constexpr float SeatPitchDesktop = -18.f;    // degrees: looking slightly down at the dashboard
constexpr double ExitRaiseCm = 92.0;         // a leaving player's capsule centre stands this high above the exit point
constexpr float ExitTestRadiusCm = 25.f;
constexpr float ExitTestHalfHeightCm = 89.f;

// Stands a crouched character up at once: seated and teleported players have no movement update that would
// finish the engine's deferred stand-up, and the seat placement needs the standing capsule.
void StandUp(ATalmoPlayer& Player)
{
    if (!Player.bIsCrouched) return;
    Player.UnCrouch();
    Player.GetCharacterMovement()->UnCrouch();
}

// What every seat asks of a player on foot: standing, no pending look, both hands free.
void GetReadyToSit(ATalmoPlayer& Player)
{
    StandUp(Player);
    Player.ResetLookInput();
    Player.ReleaseHand(true);
    Player.ReleaseHand(false);
}

// A seated body goes where its seat puts it: no movement mode (gravity would pull it off the seat every
// frame) and no collision.
void HoldBody(ATalmoPlayer& Player)
{
    UCharacterMovementComponent* Move = Player.GetCharacterMovement();
    Move->StopMovementImmediately();
    Move->DisableMovement();
    Player.GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::NoCollision);
}
}  // namespace

void ATalmoPlayer::SitInCab(ATalmoDoor* Door)
{
    if (!Door || Seat || Driving) return;

    GetReadyToSit(*this);
    Door->IsOpen = true;
    Seat = Door;
    HoldBody(*this);

    SetActorRotation(FRotator(0, Door->SeatYaw, 0));
    SetSeatView(FRotator(VRMode ? 0.f : SeatPitchDesktop, Door->SeatYaw, 0));
    PlaceEyeAt(Door->SeatLocation);

    const char* Vehicle = Door->ReachStacker ? "Reach stacker" : "Caminhao";
    const char* Role = Door->ReachStacker ? "operador" : (Door->DriverSide ? "motorista" : "passageiro");
    ShowTimedMessage(FString::Printf("%s %02d | %s. Mouse: olhar 360. F: sair.", Vehicle, Door->TruckId, Role));
}

bool ATalmoPlayer::LeaveCab()
{
    if (!Seat) return false;
    ResetLookInput();

    const FVector ExitPoint = Seat->ExitLocation + FVector(0, 0, ExitRaiseCm);
    FCollisionQueryParams Params(FName("TalmoLeaveCab"), false, this);
    if (GetWorld()->OverlapBlockingTestByChannel(ExitPoint, FQuat::Identity, ECC_Pawn,
                                                 FCollisionShape::MakeCapsule(ExitTestRadiusCm, ExitTestHalfHeightCm), Params))
    {
        ShowTimedMessage("Saida bloqueada. Abra a porta e tente novamente.");
        return false;
    }

    ATalmoDoor* Door = Seat;
    Door->IsOpen = true;
    Seat = nullptr;
    SetActorLocationAndRotation(ExitPoint, FRotator(0, Door->SeatYaw, 0), false, nullptr, ETeleportType::TeleportPhysics);
    GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    GetCharacterMovement()->SetMovementMode(MOVE_Walking);
    ShowTimedMessage("Voce saiu da cabine. W A S D para caminhar.");
    return true;
}

void ATalmoPlayer::TakeDriverSeat(ATalmoForklift* Vehicle)
{
    GetReadyToSit(*this);
    Driving = Vehicle;
    HandsShown = false;
    InspectClosure = 0.f;
    HandsOnWheel = false;
    KeyReachTime = -1.f;
    SelectedLever = 0;
    bUseControllerRotationYaw = false;
    HoldBody(*this);
}

void ATalmoPlayer::LeaveDriverSeat(const FVector& Spot)
{
    ClearDriverState();
    SetActorLocation(Spot, false, nullptr, ETeleportType::TeleportPhysics);
    GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    UCharacterMovementComponent* Move = GetCharacterMovement();
    Move->StopMovementImmediately();
    // Through no mode, so the base is dropped even when the movement was already walking.
    Move->SetMovementMode(MOVE_None);
    Move->SetMovementMode(MOVE_Walking);
    bUseControllerRotationYaw = !VRMode;
    ResetLookInput();
}

void ATalmoPlayer::LeaveDriverSeatHeld()
{
    ClearDriverState();
    bUseControllerRotationYaw = false;
    HoldBody(*this);
}

void ATalmoPlayer::ClearDriverState()
{
    Driving = nullptr;
    Seat = nullptr;
    HandsOnWheel = false;
    KeyReachTime = -1.f;
    SelectedLever = 0;
}

void ATalmoPlayer::PlaceEyeAt(const FVector& Eye)
{
    if (VRMode)
    {
        if (Camera) AddActorWorldOffset(Eye - Camera->GetComponentLocation());
        return;
    }
    // The seated eye at once: the camera drops its on-foot lead and eased height here, not a frame later.
    if (Camera) Camera->SetRelativeLocation(FVector(0, 0, EyeHeightCm));
    SetActorLocation(Eye - FVector(0, 0, EyeHeightCm - GetCapsuleComponent()->GetScaledCapsuleHalfHeight()));
}

void ATalmoPlayer::SetSeatView(const FRotator& View)
{
    if (AController* C = GetController()) C->SetControlRotation(View);
}

void ATalmoPlayer::RideAlong(const FVector& EyeBefore, const FVector& EyeAfter, double YawChange)
{
    if (!VRMode)
    {
        PlaceEyeAt(EyeAfter);
        if (AController* C = GetController())
        {
            FRotator Control = C->GetControlRotation();
            Control.Yaw += YawChange;
            C->SetControlRotation(Control);
        }
        return;
    }
    // The head-tracked camera keeps its place relative to the eye point: the body turns about the world
    // vertical, then moves by the eye's travel plus whatever the turn moved the camera.
    const FVector CameraBefore = Camera->GetComponentLocation();
    AddActorWorldRotation(FRotator(0, YawChange, 0));
    AddActorWorldOffset((EyeAfter - EyeBefore) + (CameraBefore - Camera->GetComponentLocation()));
}

void ATalmoPlayer::PutHandsOnWheel() { HandsOnWheel = true; }

void ATalmoPlayer::Reset()
{
    ClearDeath();
    ResetSeaIncidentForPlayer(this);
    if (Swimming || ClimbingOut)
    {
        LeaveWater();
        WetTime = 0.f;   // no dripping after a reset
    }
    if (Driving)
    {
        // Stopped first, so only a blocked exit refuses; its own message says why and the player stays.
        Driving->Speed = 0.f;
        if (!Driving->TryExit()) return;
    }

    StandUp(*this);
    ResetLookInput();
    ReleaseHand(true);
    ReleaseHand(false);

    // A seated passenger is taken out without the exit test; the door keeps its state.
    Seat = nullptr;
    GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);

    // A level with a crane resets to its cab's exit point.
    FVector Location = StartLocation;
    FRotator Rotation = StartRotation;
    ATalmoSTS73::GetCabStartPoint(GetWorld(), Location, Rotation);
    SetActorLocationAndRotation(Location, Rotation, false, nullptr, ETeleportType::TeleportPhysics);
    if (AController* C = GetController()) C->SetControlRotation(Rotation);
    GetCharacterMovement()->SetMovementMode(MOVE_Walking);
    ShowTimedMessage("De volta ao inicio.");
}
