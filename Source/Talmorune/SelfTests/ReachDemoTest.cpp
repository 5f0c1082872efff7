// The reach stacker delivery self-test: reach stacker 1 holds its container in the air over a truck bed; the
// player starts it, lowers the load straight down onto the bed, releases it with Q, backs away and gets out.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/EnhancedInput.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

using namespace SelfTest;

namespace
{
// The jump target for a run that cannot go on. The static_assert ties it to the table's length, so
// adding a row without changing it does not compile.
constexpr int32 ReportRow = 5;  // the script's last row
constexpr float LowerTimeout = 8.f;  // s of lowering before the checks are taken as they stand

FSelfTestState GState;
TWeakObjectPtr<ATalmoReach> GReach;
TWeakObjectPtr<ATalmoContainer> GContainer;
// Holds two things in turn: the container's place before lowering, then the machine's place before
// it backs away.
FVector GSaved;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

// Valid only between the first row and the report. The guard before RunSteps jumps to the report
// when the machine or its container is gone, so the rows in between can use the reference.
ATalmoReach& Reach() { return *GReach.Get(); }

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetBoolField("passed", GState.AllPassed);
    R->SetArrayField("checks", GState.Checks);
    SaveJsonReport(R, "Evolution/ReachHandling/source_delivery.json");
}
}  // namespace

void ATalmoPlayer::TickReachDemoTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"find reach stacker 1 holding its load; in at its first door, E", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach* Found = nullptr;
             for (TActorIterator<ATalmoReach> It(P.GetWorld()); It; ++It)
                 if (It->ReachId == 1) Found = *It;
             AddCheck("source_reach_exists", Found != nullptr);
             if (Found) AddCheck("original_suspended_container_locked", Found->Cargo != nullptr);
             // Without the machine or its load the remaining rows have nothing to work on, so the
             // script goes straight to the report with the failed check in it.
             if (!Found || !Found->Cargo) return GState.GoTo(ReportRow);
             GReach = Found;
             GContainer = Found->Cargo;
             if (!Found->Doors.IsEmpty() && Found->Doors[0]) P.SetActorLocation(Found->Doors[0]->ExitLocation + FVector(0, 0, 92));
             Found->TryEnter(&P);
             P.OnInteractAction();
         }},
        {"the engine runs", 3.2f, nullptr,
         [](ATalmoPlayer&) {
             AddCheck("source_ignition_works", Reach().Ignition == ETalmoIgnition::Running);
             GSaved = GContainer->GetActorLocation();
         }},
        {"G held until the load rests on four corners; Q; look at the load", LowerTimeout,
         [](ATalmoPlayer&) { Reach().LiftLeverInput = -1.f; },
         [](ATalmoPlayer& P) {
             ATalmoReach& R = Reach();
             R.LiftLeverInput = 0.f;
             AddCheck("G_reaches_actual_truck_bed", R.Supported);
             // The squared limit of 4 allows less than 2 cm of sideways drift while the load goes
             // down. Height is left out, since the load is meant to lose it.
             AddCheck("vertical_lower_keeps_lateral_alignment", FVector::DistSquared2D(GContainer->GetActorLocation(), GSaved) < 4.0);
             P.OnToolAction();
             // Read after Q, because the check is about the support the container has once it is
             // released: an actor with the flatbed tag.
             const AActor* Support = GContainer->Support;
             AddCheck("Q_deposits_on_source_truck", !R.Cargo && Support && Support->ActorHasTag(FName("TalmoFlatbedSupport")));
             if (AController* C = P.GetController())
                 C->SetControlRotation((GContainer->GetActorLocation() - P.Camera->GetComponentLocation()).Rotation());
             // From here GSaved is the machine's place; the next row asks for more than 30 cm of
             // travel from it, 900 being the square.
             GSaved = R.GetActorLocation();
         },
         [](ATalmoPlayer&) { return Reach().Supported; }},
        {"S held: it backs away; Space", 2.f, [](ATalmoPlayer& P) { P.MoveForward(-1.f); },
         [](ATalmoPlayer& P) {
             AddCheck("S_withdraws_without_sticking", FVector::DistSquared2D(Reach().GetActorLocation(), GSaved) > 900.0);
             P.MoveForward(0.f);
             P.OnBrakePressed();
         }},
        {"release the brake; F", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             P.OnBrakeReleased();
             // The exit is tried before the movement mode is read, and both must hold: the machine
             // lets the driver go and the player is walking again.
             const bool bExited = Reach().TryExit();
             AddCheck("F_exits_after_original_delivery", bExited && P.GetCharacterMovement()->MovementMode == MOVE_Walking);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             WriteReport();
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoReachDemoTest", DeltaSeconds)) return;
    // The first row is exempt because it is the one that sets the pointers, and the report row
    // because jumping to itself would serve nothing.
    if ((!GReach.Get() || !GContainer.Get()) && GState.Step > 0 && GState.Step < ReportRow) GState.GoTo(ReportRow);
    RunSteps(GState, Steps, *this);
}
