// The forklift limit audit: the workshop forklift driven through its whole control range with simulated keys,
// each control checked against its configured stop. Ends through the Escape binding it presses.
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/Vehicles/Truck.h"

using namespace SelfTest;

namespace
{
// The script has rows 0 to 14, so 15 is the first index without a row. The tick returns early on
// it, which makes it the resting state after a failure.
constexpr int32 Finished = 15;   // past the script's last row

FSelfTestState GState;
TWeakObjectPtr<ATalmoForklift> GForklift;
// Where the current drive began. It is taken again before reversing, so each distance check
// measures its own run.
FVector GRecorded;

void AppendLimitAuditLine(bool bOk, const FString& Text) { AppendResultLine(GState, bOk, Text); }
void SaveLimitAuditResults() { SaveTextReport(GState.ReportText, "Evolution/Audit10/limit_results.txt"); }

// A check with no PASS form: the audit could not run to its end.
void FailAndExit(const FString& Text)
{
    // The failure is appended before the file is saved, so the saved text includes it. The step
    // moves to Finished so that no row runs again if the tick is called before the program ends.
    AppendLimitAuditLine(false, Text);
    SaveLimitAuditResults();
    GState.GoTo(Finished);
    EndTestRunWithStatus(false);
}

// The truck is a kind of forklift to the iterator and has to be ruled out by class. Returns null
// when trucks are all there is.
ATalmoForklift* FindForklift(UWorld* World)
{
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
        if (!It->IsA(ATalmoTruck::StaticClass())) return *It;
    return nullptr;
}
}  // namespace

// A key pressed at the end of one row is held through the next row's wait, and that row checks the
// effect before releasing it. The wait of a row is therefore the time the previous row's key acts,
// and rows cannot be reordered or retimed alone.
void ATalmoPlayer::TickLimitAudit(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"at 3 s: the workshop forklift to the origin, enter it running, press W", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = FindForklift(P.GetWorld());
             if (!F) return FailAndExit("forklift available");
             GForklift = F;
             // A zero rotation makes the forklift face along +X, which the distance checks rely
             // on: driving forward must raise X and reversing must lower it.
             F->SetActorLocationAndRotation(FVector(0, 0, 91), FRotator(0, 0, 0), false, nullptr, ETeleportType::TeleportPhysics);
             P.SetActorLocation(FVector(0, 140, 93), false, nullptr, ETeleportType::TeleportPhysics);
             F->TryEnter(&P);
             F->Ignition = ETalmoIgnition::Running;
             // Taken after the forklift is placed and entered but before W goes down, so the move
             // to the origin does not count as distance driven.
             GRecorded = F->GetActorLocation();
             Press(P, EKeys::W);
         }},
        {"W held: forward maximum; release W, press Space", 2.4f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = GForklift.Get();
             AppendLimitAuditLine(F->Speed > 199.f && F->ThrottleInput > 0.9f, "W reaches configured forward maximum");
             // Position is checked apart from speed, so a speed value that rises while the vehicle
             // stands still does not pass. From X = 0 it has to be beyond 200 after the 2.4 s.
             AppendLimitAuditLine(F->GetActorLocation().X > GRecorded.X + 200.0, "W actually advances vehicle");
             Release(P, EKeys::W);
             Press(P, EKeys::SpaceBar);
         }},
        {"Space held: it stops; release Space, press S", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = GForklift.Get();
             AppendLimitAuditLine(FMath::Abs(F->Speed) < 1.f, "Space brakes from forward maximum");
             Release(P, EKeys::SpaceBar);
             // Recorded after braking, so the reverse run is measured from where the forklift came
             // to rest.
             GRecorded = F->GetActorLocation();
             Press(P, EKeys::S);
         }},
        {"S held: reverse maximum; release S, press Space", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = GForklift.Get();
             AppendLimitAuditLine(F->Speed < -99.f && F->ThrottleInput < -0.9f, "S reaches configured reverse maximum");
             // If the reverse began at X = 300, the forklift must now be below 220.
             AppendLimitAuditLine(F->GetActorLocation().X < GRecorded.X - 80.0, "S actually reverses vehicle");
             Release(P, EKeys::S);
             Press(P, EKeys::SpaceBar);
         }},
        {"Space held; release Space, press D", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             // No check here: Space, held since the row before, gets its half second to brake the
             // reverse run before steering begins.
             Release(P, EKeys::SpaceBar);
             Press(P, EKeys::D);
         }},
        {"D held: the wheel turns right; release D, press A", 0.6f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = GForklift.Get();
             // Input and angle are both required, positive to the right, so the key has to reach
             // the input and the input has to turn the wheel. The A row asks for the same with the
             // signs turned.
             AppendLimitAuditLine(F->SteeringInput > 0.9f && F->SteeringAngle > 30.f, "D steers wheel right through input mapping");
             Release(P, EKeys::D);
             Press(P, EKeys::A);
         }},
        {"A held: the wheel turns left; release A", 0.8f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = GForklift.Get();
             AppendLimitAuditLine(F->SteeringInput < -0.9f && F->SteeringAngle < -30.f, "A steers wheel left through input mapping");
             Release(P, EKeys::A);
         }},
        {"nothing held: the wheel comes back; press T", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = GForklift.Get();
             // The input must be back at zero almost exactly, while the angle may still be up to 2
             // off, as the wheel needs time to swing back.
             AppendLimitAuditLine(FMath::Abs(F->SteeringInput) < 0.01f && FMath::Abs(F->SteeringAngle) < 2.f,
                                  "release A D returns steering toward neutral");
             Press(P, EKeys::T);
         }},
        {"T held: the forks reach the top", 6.5f, nullptr,
         [](ATalmoPlayer&) { AppendLimitAuditLine(FMath::Abs(GForklift->ForkHeight - 190.f) <= 0.1f, "T reaches upper lift stop"); }},
        {"T held on: they stay there; release T, press Y", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             // T has been held since before the previous row, another half second past the stop.
             // The 0.01 above 190 allows for rounding.
             AppendLimitAuditLine(GForklift->ForkHeight <= 190.01f, "holding T cannot exceed lift limit");
             Release(P, EKeys::T);
             Press(P, EKeys::Y);
         }},
        {"Y held: the mast tilts to its forward stop; release Y, press U", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             // The two mast stops are not symmetrical, +8 here and -5 for U. The U row therefore
             // covers a travel of 13 and waits longer, 2 s against 1.5 s.
             AppendLimitAuditLine(FMath::Abs(GForklift->MastTilt - 8.f) <= 0.1f, "Y reaches positive mast tilt stop");
             Release(P, EKeys::Y);
             Press(P, EKeys::U);
         }},
        {"U held: the mast tilts to its back stop; release U, mast upright, press G", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             // Adding 5 measures the distance from -5: a tilt of -4.95 gives 0.05 and passes, -4.8
             // gives 0.2 and fails.
             AppendLimitAuditLine(FMath::Abs(GForklift->MastTilt + 5.f) <= 0.1f, "U reaches negative mast tilt stop");
             Release(P, EKeys::U);
             // Set directly instead of driven back with a key, so the lowering that follows starts
             // with the mast upright.
             GForklift->MastTilt = 0.f;
             Press(P, EKeys::G);
         }},
        {"G held: the forks reach the bottom", 6.5f, nullptr,
         [](ATalmoPlayer&) { AppendLimitAuditLine(GForklift->ForkHeight < 0.1f, "G reaches lower lift stop"); }},
        {"G held on: they stay there; release G, leave, press Escape", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoForklift* F = GForklift.Get();
             // Only the lower bound is needed, since the row before has already seen the forks
             // below 0.1.
             AppendLimitAuditLine(F->ForkHeight >= 0.f, "holding G cannot lower through floor");
             Release(P, EKeys::G);
             F->Speed = 0.f;
             F->TryExit();
             AppendLimitAuditLine(P.Driving == nullptr, "F exits after full mechanical cycle");
             // Saved before Escape is pressed, because that key is expected to close the program
             // and nothing after it can be counted on to run.
             SaveLimitAuditResults();
             Press(P, EKeys::Escape);
             Release(P, EKeys::Escape);
         }},
        {"the simulator should have closed", 2.f, nullptr, [](ATalmoPlayer&) { FailAndExit("Escape closes simulator"); }},
    };
    static_assert(std::size(Steps) == Finished, "the script ends where the audit is finished");
    // Without the second test the tick would go on to a step that has no row once a failure has
    // moved it to Finished.
    if (!HasSwitch("TalmoLimitAudit") || GState.Step == Finished) return;
    // The audit advances the step's clock itself; the waits in the table are measured against it.
    GState.TimeInStep += DeltaSeconds;
    // Every row after the first drives the forklift the first one found.
    if (GState.Step > 0 && !GForklift.Get()) return FailAndExit("forklift available");
    RunSteps(GState, Steps, *this);
}
