// The boat mission self-test: boarding and ignition, the one, two and three W tap speeds, braking, reverse,
// the refused exit on open water and the exit at the stern pier, then a walk up the ship's stairs onto its deck
// and back down to the boat. Drives the player's own handlers. Also a preview at the foot of the ship access.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"

using namespace SelfTest;

namespace
{
constexpr int32 Report = 99;
constexpr int32 Done = 100;

FSelfTestState GState;
TWeakObjectPtr<ATalmoBoat> GBoat;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

void Look(ATalmoPlayer& Player, double Pitch, double Yaw)
{
    if (AController* C = Player.GetController()) C->SetControlRotation(FRotator(Pitch, Yaw, 0));
}

double FeetHeight(const ATalmoPlayer& Player)
{
    const UCapsuleComponent* Capsule = Player.GetCapsuleComponent();
    return Player.GetActorLocation().Z - Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z;
}

void PlaceBoat(ATalmoBoat& Boat, const FVector& Location, double Yaw)
{
    Boat.SetActorLocationAndRotation(Location, FRotator(0, Yaw, 0), false, nullptr, ETeleportType::TeleportPhysics);
}
}  // namespace

void ATalmoPlayer::TickBoatMissionTest(float DeltaSeconds)
{
    if (HasSwitch("TalmoShipAccessPreview"))
    {
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        SetActorLocation(FVector(770, -12260, 35));
        Look(*this, 16, 180);
        GPreviewDone = true;
        return;
    }
    if (!HasSwitch("TalmoBoatMissionTest") || GState.Step == Done) return;
    GState.TimeInStep += DeltaSeconds;
    const float T = GState.TimeInStep;
    ATalmoBoat* Boat = GBoat.Get();
    if (GState.Step > 0 && GState.Step < Report && !Boat) GState.GoTo(Report);  // the boat went away mid-run

    // A walking leg: ends when the player has passed the mark or the leg's time is up.
    const auto WalkLeg = [this, T](double Yaw, bool bPassed, float Limit, auto&& Record, int32 Next) {
        Look(*this, 0, Yaw);
        MoveForward(1.f);
        if (!bPassed && T <= Limit) return;
        MoveForward(0.f);
        Record(T < Limit);
        GState.GoTo(Next);
    };
    const FVector P = GetActorLocation();

    switch (GState.Step)
    {
    case 0:
        if (T <= 3.f) return;
        Boat = nullptr;
        if (TActorIterator<ATalmoBoat> It(GetWorld()); It) Boat = *It;
        GBoat = Boat;
        AddCheck("boat_present", Boat != nullptr);
        if (!Boat)
        {
            GState.GoTo(Report);
            return;
        }
        if (Boat->Landings.Num() > 0) SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
        AddCheck("boarding", Boat->TryEnter(this));
        OnInteractAction();
        GState.GoTo(1);
        break;
    case 1:
        if (T <= 2.f) return;
        AddCheck("E_ignition_hand_interaction", Boat->Ignition == ETalmoIgnition::Running);
        PlaceBoat(*Boat, FVector(0, -18000, -90), 0);
        Boat->Speed = 0.f;
        Boat->BrakeHeld = false;
        WHeld = false;
        LastVehicleWPressTime = -1000;
        OnForwardPressed();
        GState.GoTo(2);
        break;
    case 2:
        MoveForward(1.f);
        if (T <= 4.f) return;
        AddCheck("single_W_350cm_s", FMath::Abs(Boat->Speed - 350.f) < 5.f);
        OnForwardReleased();
        OnForwardPressed();
        GState.GoTo(3);
        break;
    case 3:
        MoveForward(1.f);
        if (T <= 3.5f) return;
        AddCheck("long_pause_new_single_W_resets", !Boat->SpeedBoost && Boat->ForwardTapCount == 1);
        OnForwardReleased();
        OnForwardPressed();
        OnForwardReleased();
        OnForwardPressed();
        GState.GoTo(4);
        break;
    case 4:
        MoveForward(1.f);
        if (T <= 3.5f) return;
        AddCheck("double_W_700cm_s", FMath::Abs(Boat->Speed - 700.f) < 5.f);
        OnForwardReleased();
        Boat->Speed = 0.f;
        Boat->ThrottleInput = 0.f;
        GState.GoTo(5);
        break;
    case 5:
        if (T <= 0.5f) return;
        for (int32 Tap = 0; Tap < 3; ++Tap)
        {
            OnForwardReleased();
            OnForwardPressed();
        }
        GState.GoTo(6);
        break;
    case 6:
        MoveForward(1.f);
        if (T <= 4.f) return;
        AddCheck("triple_W_1050cm_s", FMath::Abs(Boat->Speed - 1050.f) < 5.f);
        OnForwardReleased();
        Boat->BrakeHeld = true;
        GState.GoTo(7);
        break;
    case 7:
        if (T <= 2.2f) return;
        AddCheck("space_brakes_triple_speed", FMath::Abs(Boat->Speed) < 1.f);
        Boat->BrakeHeld = false;
        GState.GoTo(8);
        break;
    case 8:
        MoveForward(-1.f);
        if (T <= 2.f) return;
        AddCheck("reverse_140cm_s", FMath::Abs(Boat->Speed + 140.f) < 5.f);
        Boat->Speed = 0.f;
        Boat->ThrottleInput = 0.f;
        Boat->BrakeHeld = true;
        AddCheck("open_water_exit_blocked", !Boat->TryExit());
        PlaceBoat(*Boat, FVector(700, -12030, -90), 180);
        AddCheck("stern_pier_exit", Boat->TryExit());
        SetActorLocation(FVector(610, -12297, 30));
        GetCharacterMovement()->StopMovementImmediately();
        Look(*this, 0, 180);
        GState.GoTo(9);
        break;
    case 9:
        WalkLeg(180, P.X < -885, 12.f, [&](bool bInTime) {
            AddCheck("walk_up_37_stairs", bInTime && FMath::Abs(FeetHeight(*this) - 608.0) <= 12.0);
        }, 10);
        break;
    case 10:
        WalkLeg(-90, P.Y < -12650, 6.f, [&](bool bInTime) {
            AddCheck("cross_actual_guardrail_opening_to_deck", bInTime && GetActorLocation().Z > 650.0);
        }, 11);
        break;
    case 11:
        WalkLeg(90, P.Y > -12297, 6.f, [&](bool bInTime) {
            AddCheck("return_from_deck_to_stair", bInTime && GetActorLocation().Z > 650.0);
        }, 12);
        break;
    case 12:
        WalkLeg(0, P.X > 610, 12.f, [&](bool bInTime) {
            AddCheck("walk_down_to_stern_pier", bInTime && FMath::Abs(FeetHeight(*this) + 65.0) <= 14.0);
        }, 13);
        break;
    case 13:
        WalkLeg(90, P.Y > -12225, 3.f, [&](bool) { AddCheck("reboard_after_deck_walk", Boat->TryEnter(this)); }, Report);
        break;
    case Report:
    {
        TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
        Json->SetArrayField("checks", GState.Checks);
        SaveJsonReport(Json, ReadSwitchValue("TalmoBoatMissionReport="));
        EndTestRun();
        GState.GoTo(Done);
        break;
    }
    default:
        break;
    }
}
