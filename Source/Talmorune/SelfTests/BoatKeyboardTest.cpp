// The boat keyboard self-test: the motor boat boarded, started, driven, turned, braked, reversed and stopped
// through simulated keys only, so the real bindings and the boat's own key handling run. Also a preview that
// puts the player aboard at the mooring.
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"

using namespace SelfTest;

namespace
{
// Counted from 0 in the Steps table. It is also where the run jumps when the boat is missing, so a
// report is still written.
constexpr int32 ReportRow = 12;   // the script's last row
// Compared in the horizontal plane, so the height given here has no effect.
const FVector Mooring(5700, -10665, 0);

FSelfTestState GState;
TWeakObjectPtr<ATalmoBoat> GBoat;
// Start of the leg being measured: first the pier, later the spot where the boat stopped before
// reversing.
FVector GRecordedLocation;
double GRecordedYaw = 0.0;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

// Null when the world holds no boat; both callers test for that.
ATalmoBoat* FirstBoat(UWorld* World)
{
    TActorIterator<ATalmoBoat> It(World);
    return It ? *It : nullptr;
}

double Horizontal(const FVector& A, const FVector& B) { return FVector::Dist2D(A, B); }
// The shortest signed turn from the recorded heading: from 350 to 2 degrees is 12, not -348.
// Positive is to the right.
double YawSince(const ATalmoBoat& Boat, double Yaw) { return FMath::FindDeltaAngleDegrees(Yaw, Boat.GetActorRotation().Yaw); }

}  // namespace

void ATalmoPlayer::TickBoatKeyboardTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"at 3 s: the boat at its mooring; stand on its first landing, press F", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = FirstBoat(P.GetWorld());
             GBoat = Boat;
             AddCheck("boat_at_original_mooring", Boat && FVector::Dist2D(Boat->GetActorLocation(), Mooring) < 5.0);
             // Jumps to the report with the failed mooring check already recorded, as the
             // following rows would have no boat to read.
             if (!Boat) return GState.GoTo(ReportRow);
             // With no landing listed the player stays where he is. F is pressed all the same, and
             // the next row records whether he got aboard.
             if (Boat->Landings.Num() > 0) P.SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
             // Keys are let go in a later row than the one that presses them, so they stay down
             // over the wait between, as a real key would.
             Press(P, EKeys::F);
         }},
        {"release F: aboard; press E", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::F);
             AddCheck("F_keyboard_boards", P.Driving == GBoat.Get());
             Press(P, EKeys::E);
         }},
        {"release E", 0.15f, nullptr, [](ATalmoPlayer& P) { Release(P, EKeys::E); }},
        {"the motor runs; press W", 1.2f, nullptr,
         [](ATalmoPlayer& P) {
             // E also stops the motor, so one held press taken for two would not leave it running.
             AddCheck("E_keyboard_starts_once", GBoat->Ignition == ETalmoIgnition::Running);
             GRecordedLocation = GBoat->GetActorLocation();
             // W stays down through both turns and is let go just before braking.
             Press(P, EKeys::W);
         }},
        {"W held: it speeds away from the pier; press D", 3.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             AddCheck("W_keyboard_accelerates", Boat->Speed > 250.f && Boat->ThrottleInput > 0.9f);
             AddCheck("leaves_actual_pier_without_teleport", Horizontal(Boat->GetActorLocation(), GRecordedLocation) > 300.0);
             // Heading at the start of the right turn; it is taken again before the left turn, so
             // the two are measured separately.
             GRecordedYaw = Boat->GetActorRotation().Yaw;
             Press(P, EKeys::D);
         }},
        {"W and D held: it turns right; release D, press A", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("D_keyboard_turns_right", YawSince(*GBoat, GRecordedYaw) > 8.0);
             // D goes up before A goes down, so the two steering keys do not work against each
             // other.
             Release(P, EKeys::D);
             Press(P, EKeys::A);
             GRecordedYaw = GBoat->GetActorRotation().Yaw;
         }},
        {"W and A held: it turns left; release A and W, press Space", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("A_keyboard_turns_left", YawSince(*GBoat, GRecordedYaw) < -8.0);
             Release(P, EKeys::A);
             // The throttle is let go before Space is pressed, so the brake is not tested against
             // a driving motor.
             Release(P, EKeys::W);
             Press(P, EKeys::SpaceBar);
         }},
        {"Space held: it stops; release Space, press S", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("Space_keyboard_brakes", FMath::Abs(GBoat->Speed) < 1.f);
             Release(P, EKeys::SpaceBar);
             // Taken at standstill, so the distance checked in the next row comes from reversing
             // alone.
             GRecordedLocation = GBoat->GetActorLocation();
             Press(P, EKeys::S);
         }},
        {"S held: it reverses; release S, press Space", 2.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoBoat* Boat = GBoat.Get();
             AddCheck("S_keyboard_reverses", Boat->Speed < -80.f && Horizontal(Boat->GetActorLocation(), GRecordedLocation) > 100.0);
             Release(P, EKeys::S);
             // The boat is braked for 1.5 s before E is pressed, so the motor is not switched off
             // while running astern.
             Press(P, EKeys::SpaceBar);
         }},
        {"Space held; release Space, press E", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             Release(P, EKeys::SpaceBar);
             Press(P, EKeys::E);
         }},
        {"release E", 0.15f, nullptr, [](ATalmoPlayer& P) { Release(P, EKeys::E); }},
        {"the motor is off", 0.4f, nullptr, [](ATalmoPlayer&) { AddCheck("E_keyboard_stops_once", GBoat->Ignition == ETalmoIgnition::Off); }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveChecksReport(GState, ReadSwitchValue("TalmoBoatKeyboardReport="));
             GState.Finish();
             EndTestRun();
         }},
    };
    // Fails the build when a row is added or removed without changing ReportRow; otherwise the
    // jumps above would land on the wrong row.
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (HasSwitch("TalmoBoatControlsPreview"))
    {
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        ATalmoBoat* Boat = FirstBoat(GetWorld());
        if (!Boat || Boat->Landings.Num() == 0) return;
        SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
        // Holds TryEnter's result, so the preview tries again on later ticks until the player is
        // aboard.
        GPreviewDone = Boat->TryEnter(this);
        return;
    }
    // The keys are simulated through the player's controller. Until there is one, the function
    // returns before GState.Run, so the script does not start without it.
    if (!HasSwitch("TalmoBoatKeyboardTest") || !Cast<APlayerController>(GetController())) return;
    if (!GState.Run("TalmoBoatKeyboardTest", DeltaSeconds)) return;
    // The boat went away mid-run: report what was recorded.
    if (GState.Step > 0 && GState.Step < ReportRow && !GBoat.Get()) GState.GoTo(ReportRow);
    // The rows after the first read through GBoat without a test and depend on the guard above.
    // The first row is exempt, since it is the one that finds the boat.
    RunSteps(GState, Steps, *this);
}
