// ATalmoPlayer: taking a cab seat behind a door, leaving it on foot, and the reset back to the start.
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
}  // namespace

void ATalmoPlayer::SitInCab(ATalmoDoor* Door)
{
    if (!Door || Seat || Driving) return;

    StandUp(*this);
    ResetLookInput();
    ReleaseHand(true);
    ReleaseHand(false);

    Door->IsOpen = true;
    Seat = Door;

    UCharacterMovementComponent* Move = GetCharacterMovement();
    Move->StopMovementImmediately();
    Move->DisableMovement();
    UCapsuleComponent* Capsule = GetCapsuleComponent();
    Capsule->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    const FRotator Facing(0, Door->SeatYaw, 0);
    SetActorRotation(Facing);
    if (AController* C = GetController()) C->SetControlRotation(FRotator(VRMode ? 0.f : SeatPitchDesktop, Door->SeatYaw, 0));

    // The eye goes to the seat point: in VR the headset camera is moved there, on the desktop the feet
    // go EyeHeightCm below it.
    if (VRMode)
        AddActorWorldOffset(Door->SeatLocation - Camera->GetComponentLocation());
    else
        SetActorLocation(Door->SeatLocation - FVector(0, 0, EyeHeightCm - Capsule->GetScaledCapsuleHalfHeight()));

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
