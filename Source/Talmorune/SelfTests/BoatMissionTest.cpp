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
// The first row jumps here when no boat is found, and the guard before RunSteps jumps here when
// the boat is lost, so this index has to keep pointing at the report row. The table has 15 rows,
// indexes 0 to 14; adding or removing one means changing this number, or the static_assert below
// the table stops the build.
constexpr int32 ReportRow = 14;   // the script's last row

FSelfTestState GState;
// Filled by the first row and read by the later ones. The pointer is weak, so a boat destroyed
// during the run reads as null here instead of dangling.
TWeakObjectPtr<ATalmoBoat> GBoat;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

void Look(ATalmoPlayer& Player, double Pitch, double Yaw)
{
    if (AController* C = Player.GetController()) C->SetControlRotation(FRotator(Pitch, Yaw, 0));
}

// The actor's location is the capsule's centre, so the scaled half height is taken off it. With a
// half height of 90 at scale 1, a centre at Z 698 gives feet at 608.
double FeetHeight(const ATalmoPlayer& Player)
{
    const UCapsuleComponent* Capsule = Player.GetCapsuleComponent();
    return Player.GetActorLocation().Z - Capsule->GetUnscaledCapsuleHalfHeight() * Capsule->GetComponentScale().Z;
}

// The move is not swept, so nothing between the old and the new place can stop the boat, and the
// teleport flag keeps physics from turning the jump into velocity.
void PlaceBoat(ATalmoBoat& Boat, const FVector& Location, double Yaw)
{
    Boat.SetActorLocationAndRotation(Location, FRotator(0, Yaw, 0), false, nullptr, ETeleportType::TeleportPhysics);
}

// A walking leg's input: looking level along Yaw with W held.
template <int Yaw>
void WalkToward(ATalmoPlayer& Player)
{
    // Yaw is a template argument, so each heading becomes a plain function that takes just the
    // player, the same shape as Forward, and can stand in the table's input column.
    Look(Player, 0, Yaw);
    Player.MoveForward(1.f);
}
// The leg ends, passed or timed out: W let go; true when the mark was passed within the leg's Limit.
bool EndLeg(ATalmoPlayer& Player, float Limit)
{
    // Limit has to repeat the time in the leg's own row. A leg that passes its mark after 8 s of
    // 12 gives true; one that used up its 12 s gives false. W is let go in both cases, so the next
    // leg starts without leftover input.
    Player.MoveForward(0.f);
    return GState.TimeInStep < Limit;
}
}  // namespace

void ATalmoPlayer::TickBoatMissionTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static constexpr auto Forward = [](ATalmoPlayer& P) { P.MoveForward(1.f); };
    // An action first checks what its own row's input built up, then sets the scene for the row
    // after it. The two quick taps are therefore made at the end of one row and their double speed
    // is checked at the end of the next. Moving a row breaks the check that follows it.
    static const FRow Steps[] = {
        {"at 3 s: board the boat from its first landing, E", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = nullptr;
             if (TActorIterator<ATalmoBoat> It(P.GetWorld()); It) Boat = *It;
             GBoat = Boat;
             AddCheck("boat_present", Boat != nullptr);
             // The later rows use the boat without testing for null, so a level without one goes
             // straight to the report with boat_present recorded as failed.
             if (!Boat) return GState.GoTo(ReportRow);
             if (Boat->Landings.Num() > 0) P.SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
             AddCheck("boarding", Boat->TryEnter(&P));
             P.OnInteractAction();
         }},
        {"the motor runs; out on open water, one W tap", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             AddCheck("E_ignition_hand_interaction", Boat->Ignition == ETalmoIgnition::Running);
             PlaceBoat(*Boat, FVector(0, -18000, -90), 0);
             Boat->Speed = 0.f;
             Boat->BrakeHeld = false;
             P.WHeld = false;
             // The previous press is put far in the past, so the tap below counts as a first one
             // and not as the second of a pair.
             P.LastVehicleWPressTime = -1000;
             P.OnForwardPressed();
         }},
        {"W held: single speed; a new tap after the long hold", 4.f, Forward,
         [](ATalmoPlayer& P) {
             AddCheck("single_W_350cm_s", FMath::Abs(GBoat->Speed - 350.f) < 5.f);
             // This press comes 4 s after the last one. The next row checks that it started a new
             // count, with ForwardTapCount at 1 and no boost.
             P.OnForwardReleased();
             P.OnForwardPressed();
         }},
        {"W held: still single; two quick taps", 3.5f, Forward,
         [](ATalmoPlayer& P) {
             AddCheck("long_pause_new_single_W_resets", !GBoat->SpeedBoost && GBoat->ForwardTapCount == 1);
             // The first of these presses follows a 3.5 s hold and starts the count again; the
             // second comes in the same frame and makes it a double tap.
             P.OnForwardReleased();
             P.OnForwardPressed();
             P.OnForwardReleased();
             P.OnForwardPressed();
         }},
        {"W held: double speed; release, the boat stopped", 3.5f, Forward,
         [](ATalmoPlayer& P) {
             AddCheck("double_W_700cm_s", FMath::Abs(GBoat->Speed - 700.f) < 5.f);
             P.OnForwardReleased();
             // The speed is zeroed directly instead of braking, so the triple run has to build its
             // speed from rest.
             GBoat->Speed = 0.f;
             GBoat->ThrottleInput = 0.f;
         }},
        {"three quick taps", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             for (int32 Tap = 0; Tap < 3; ++Tap)
             {
                 P.OnForwardReleased();
                 P.OnForwardPressed();
             }
         }},
        {"W held: triple speed; release, brake", 4.f, Forward,
         [](ATalmoPlayer& P) {
             AddCheck("triple_W_1050cm_s", FMath::Abs(GBoat->Speed - 1050.f) < 5.f);
             P.OnForwardReleased();
             GBoat->BrakeHeld = true;
         }},
        {"the brake stops it; brake off", 2.2f, nullptr,
         [](ATalmoPlayer&) {
             // The boat has to lose at least 1044 cm/s in the 2.2 s of this row, an average of
             // about 475 cm/s per second.
             AddCheck("space_brakes_triple_speed", FMath::Abs(GBoat->Speed) < 1.f);
             GBoat->BrakeHeld = false;
         }},
        {"S held: reverse speed; no exit on open water, the exit at the stern pier; stand at the ship's stairs",
         2.f, [](ATalmoPlayer& P) { P.MoveForward(-1.f); },
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             // Reverse speed is negative: -140 gives a difference of 0, and values between -145
             // and -135 pass.
             AddCheck("reverse_140cm_s", FMath::Abs(Boat->Speed + 140.f) < 5.f);
             // The boat is at rest with its brake on for both exit attempts, so what differs
             // between the refused one and the granted one is the boat's place.
             Boat->Speed = 0.f;
             Boat->ThrottleInput = 0.f;
             Boat->BrakeHeld = true;
             AddCheck("open_water_exit_blocked", !Boat->TryExit());
             PlaceBoat(*Boat, FVector(700, -12030, -90), 180);
             AddCheck("stern_pier_exit", Boat->TryExit());
             P.SetActorLocation(FVector(610, -12297, 30));
             // Speed left over from the exit would carry into the first walking leg, so the player
             // is brought to rest at the foot of the stairs.
             P.GetCharacterMovement()->StopMovementImmediately();
             Look(P, 0, 180);
         }},
        {"walk up the 37 stairs (12 s at most)", 12.f, WalkToward<180>,
         [](ATalmoPlayer& P) {
             const bool bInTime = EndLeg(P, 12.f);
             // The feet may be between 596 and 620. The way down aims at -65, so the two marks are
             // 673 cm apart, about 18.2 cm for each of the 37 stairs.
             AddCheck("walk_up_37_stairs", bInTime && FMath::Abs(FeetHeight(P) - 608.0) <= 12.0);
         },
         [](ATalmoPlayer& P) { return P.GetActorLocation().X < -885; }},
        {"through the guardrail opening onto the deck (6 s at most)", 6.f, WalkToward<-90>,
         [](ATalmoPlayer& P) {
             const bool bInTime = EndLeg(P, 6.f);
             // This compares the capsule's centre, not the feet, with 650.
             AddCheck("cross_actual_guardrail_opening_to_deck", bInTime && P.GetActorLocation().Z > 650.0);
         },
         [](ATalmoPlayer& P) { return P.GetActorLocation().Y < -12650; }},
        {"back from the deck to the stairs (6 s at most)", 6.f, WalkToward<90>,
         [](ATalmoPlayer& P) {
             const bool bInTime = EndLeg(P, 6.f);
             AddCheck("return_from_deck_to_stair", bInTime && P.GetActorLocation().Z > 650.0);
         },
         [](ATalmoPlayer& P) { return P.GetActorLocation().Y > -12297; }},
        {"down to the stern pier (12 s at most)", 12.f, WalkToward<0>,
         [](ATalmoPlayer& P) {
             const bool bInTime = EndLeg(P, 12.f);
             AddCheck("walk_down_to_stern_pier", bInTime && FMath::Abs(FeetHeight(P) + 65.0) <= 14.0);
         },
         [](ATalmoPlayer& P) { return P.GetActorLocation().X > 610; }},
        {"over to the boat and board it (3 s at most)", 3.f, WalkToward<90>,
         [](ATalmoPlayer& P) {
             // The result of the leg is not used: even after a timeout the player tries to board,
             // and the boarding itself is the check.
             EndLeg(P, 3.f);
             AddCheck("reboard_after_deck_walk", GBoat->TryEnter(&P));
         },
         [](ATalmoPlayer& P) { return P.GetActorLocation().Y > -12225; }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveChecksReport(GState, ReadSwitchValue("TalmoBoatMissionReport="));
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (HasSwitch("TalmoShipAccessPreview"))
    {
        // The preview returns whether or not it has placed the player yet, so with its switch set
        // the mission does not run.
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        SetActorLocation(FVector(770, -12260, 35));
        Look(*this, 16, 180);
        GPreviewDone = true;
        return;
    }
    if (!GState.Run("TalmoBoatMissionTest", DeltaSeconds)) return;
    // Row 0 has yet to find the boat and the report row does not need it, so the guard covers rows
    // 1 to 13. It has to come before RunSteps, whose rows dereference GBoat.
    if (GState.Step > 0 && GState.Step < ReportRow && !GBoat.Get()) GState.GoTo(ReportRow);   // the boat went away mid-run
    RunSteps(GState, Steps, *this);
}
