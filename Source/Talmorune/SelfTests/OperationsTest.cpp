// The loader operations self-test: the grain hall's entry floor and clearance, the double-tap run on foot,
// and the front loader driven end to end: boarding, start, driving in and out of the hall, braking, boom and
// bucket limits, a full scoop from the grain pile, delivery into a truck bed, spill, the bucket heap and its
// kernels, a trickle from a heaped bucket, a curled load while reversing, and leaving the cab.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/EnhancedInput.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/GrainPile.h"
#include "Talmorune/Machines/GrainReceiver.h"
#include "Talmorune/Machines/Loader.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

#include <utility>

using namespace SelfTest;

namespace
{
// Index counted from zero, and the target of both early jumps to the report. A row added or
// removed below moves it, and the static_assert stops the build until the number agrees.
constexpr int32 ReportRow = 16;  // the script's last row

// The row lambdas capture nothing, so whatever one row hands to a later one goes through these
// file-level variables.
FSelfTestState GState;
// Weak pointers, so an actor destroyed during the run reads as null instead of dangling.
TWeakObjectPtr<ATalmoLoader> GLoader;
TWeakObjectPtr<ATalmoGrainReceiver> GReceiver;
// Several rows reuse this, so a row has to finish its comparison before storing the next baseline,
// as the delivery row does with the receiver's litres.
float GSaved = 0.f;      // an x position, a bucket height or a litre count, as the row says
double GSavedSum = 0.0;  // the piles' litres before the scoop
// The loader's spill total at the start of a phase. The total carries over from earlier phases, so
// later rows judge the change against this value.
float GSavedSpill = 0.f;
// Nothing resets these counters. They are right because the survey runs once, from the first row.
int32 GMissingFloor = 0, GNonZeroFloor = 0, GBlockedSweeps = 0;

// 595 and 30. The loops in SurveyEntry spell out their own bounds and the check names repeat the
// totals, so a change to the grid, the lanes or the shapes has to be made in all of these places.
constexpr int32 FloorSamples = 17 * 35, VehicleSweeps = 3 * 5 * 2;
// The floor is at height 0 and the loader's actor origin rides at 210, which is why the driving
// checks compare Z with 210.
const FVector EntryParking(10000, 12000, 210);
const FVector EntryPoint(10000, 12190, 95);
const FVector OutsideHall(5300, 17900, 210);
const FVector InsideHall(4100, 17900, 210);
const FVector PileApproach(3300, 17900, 210);
// Yaw 180 points the loader along negative X, so driving in lowers X and reversing out raises it.
const FRotator FacingIn(0, 180, 0);

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

// Dereferences without a test. It may be called only once the first row has set GLoader; after
// that the tick function checks the pointer before it runs any row that uses it.
ATalmoLoader& Loader() { return *GLoader.Get(); }

// Speed is the loader's own field and a teleport leaves it alone, so it is zeroed here to keep
// motion from the previous phase out of the next. Throttle and brake stay as they were, and
// callers set those themselves.
void PlaceLoader(const FVector& At, const FRotator& Rotation)
{
    Loader().SetActorLocationAndRotation(At, Rotation);
    Loader().Speed = 0.f;
}

// The hall entry: floor samples across it, and every vehicle shape swept through it both ways.
void SurveyEntry(ATalmoPlayer& P)
{
    UWorld* World = P.GetWorld();
    FCollisionQueryParams Params(FName("TalmoOperationsSurvey"), false, &P);
    // With the player and the forklifts ignored, one standing in the entry counts neither as floor
    // nor as an obstacle.
    for (TActorIterator<ATalmoForklift> It(World); It; ++It) Params.AddIgnoredActor(*It);
    for (int32 i = 0; i < 35; ++i)
        for (int32 j = 0; j <= 16; ++j)
        {
            // The grid runs from X 4900 down to 4100 in steps of 50, and from Y 21200 down to
            // 14400 in steps of 200.
            const double X = 4900 - 50 * j, Y = 21200 - 200 * i;
            FHitResult Hit;
            // Each trace falls from 100 above the floor to 100 below it and stops at the first
            // surface. A sill 3 high gives an impact Z of 3 and counts as non-zero, while a sample
            // with no hit counts only as missing.
            if (!World->LineTraceSingleByChannel(Hit, FVector(X, Y, 100), FVector(X, Y, -100), ECC_Visibility, Params) || !Hit.bBlockingHit)
                ++GMissingFloor;
            else if (FMath::Abs(Hit.ImpactPoint.Z) > 0.05)
                ++GNonZeroFloor;
        }
    AddCheck("entry_floor_supported_and_level_595_samples", GMissingFloor == 0 && GNonZeroFloor == 0);

    // Extents are half sizes and Z is the box centre, so the first box has its underside at
    // 205.575 - 199 = 6.575. Every box starts above the floor, so a level floor does not block a
    // sweep but a raised edge can. The longest box starts farther out because its nose reaches 609
    // ahead of its centre.
    const struct
    {
        FVector Extent;
        double Z, FromX, ToX;
    } Shapes[] = {{{174, 142, 199}, 205.575, 5000, 4000},
                  {{609, 124, 46.5}, 85, 6095, 5095},
                  {{249, 163, 189}, 210, 5000, 4000},
                  {{124, 63, 75}, 91, 5000, 4000},
                  {{173, 91, 64}, 90, 5000, 4000}};
    const FQuat Yaw = FRotator(0, 180, 0).Quaternion();
    for (const double Lane : {18600.0, 18200.0, 17800.0})
        for (const auto& S : Shapes)
        {
            const FVector A(S.FromX, Lane, S.Z), B(S.ToX, Lane, S.Z);
            // Each sweep adds at most one to the count, however many things stand in its way. A
            // half turn leaves a box's outline unchanged, so one rotation serves both directions.
            for (const auto& [From, To] : {std::pair{A, B}, std::pair{B, A}})
            {
                FHitResult Hit;
                if (World->SweepSingleByChannel(Hit, From, To, Yaw, ECC_Pawn, FCollisionShape::MakeBox(S.Extent), Params) && Hit.bBlockingHit)
                    ++GBlockedSweeps;
            }
        }
    AddCheck("entry_30_vehicle_shape_sweeps_clear", GBlockedSweeps == 0);
}

// The bucket grain's offset stays inside the settle clamp of 2.5.
bool SettleBounded()
{
    // The extra 0.01 absorbs rounding. Each axis is tested by itself, so an offset of 2.5 on both
    // passes although its length is about 3.54.
    const FVector2D O = Loader().GrainSettleOffset;
    return FMath::Abs(O.X) <= 2.51 && FMath::Abs(O.Y) <= 2.51;
}

// Adds up every pile in the world, so the before and after difference holds whichever pile the
// bucket draws from.
double PileLitres(UWorld* World)
{
    double Sum = 0.0;
    for (TActorIterator<ATalmoGrainPile> It(World); It; ++It) Sum += It->RemainingLitres;
    return Sum;
}

// The brake stays held after this returns. A later row that wants to drive has to clear BrakeHeld
// as well as set the throttle.
void Brake()
{
    Loader().ThrottleInput = 0.f;
    Loader().BrakeHeld = true;
}

// Writes nothing unless the command line names a report path. Rows that were jumped over leave no
// entries, so passed and failed add up to the checks that ran, not to the full script.
void WriteReport()
{
    const FString Path = ReadSwitchValue("TalmoOperationsReport=");
    if (Path.IsEmpty()) return;
    int32 Failed = 0;
    // An entry that is not a JSON object counts as failed, and passed is derived from the total,
    // so the two always add up.
    for (const TSharedPtr<FJsonValue>& V : GState.Checks)
        if (const TSharedPtr<FJsonObject> O = V->AsObject(); !O || !O->GetBoolField("ok")) ++Failed;
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetArrayField("checks", GState.Checks);
    R->SetNumberField("failed", Failed);
    R->SetNumberField("passed", GState.Checks.Num() - Failed);
    R->SetNumberField("floor_samples", FloorSamples);
    R->SetNumberField("missing_floor", GMissingFloor);
    R->SetNumberField("nonzero_floor", GNonZeroFloor);
    R->SetNumberField("vehicle_sweeps", VehicleSweeps);
    R->SetNumberField("blocked_sweeps", GBlockedSweeps);
    SaveJsonReport(R, Path);
}
}  // namespace

void ATalmoPlayer::TickOperationsTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // Each row first checks what the row before it set in motion, then sets up and starts the next
    // action. Rows therefore depend on their order, and moving one breaks the baseline or pose its
    // neighbour expects.
    static const FRow Steps[] = {
        {"survey the hall entry; W taps on foot; find the loader and a receiver; F at the loader, E", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             SurveyEntry(P);
             const float Walk = P.WalkSpeedCm;
             const auto Speed = [&P] { return P.GetCharacterMovement()->MaxWalkSpeed; };
             P.WHeld = false;
             // A press time far in the past keeps the first tap from pairing with an earlier one.
             // The second tap comes in the same tick, where world time stands still, so it falls
             // inside the double-tap window.
             P.LastWPressTime = -1000;
             P.OnForwardPressed();
             P.UpdateWalkSpeed();
             AddCheck("single_W_walks_normally", !P.Running && FMath::Abs(Speed() - Walk) <= 1e-8);
             P.OnForwardReleased();
             P.OnForwardPressed();
             P.UpdateWalkSpeed();
             AddCheck("double_W_doubles_walking_speed", P.Running && FMath::Abs(Speed() - 2.f * Walk) <= 1e-8);
             P.OnForwardReleased();
             P.UpdateWalkSpeed();
             AddCheck("release_restores_walk_speed", !P.Running && FMath::Abs(Speed() - Walk) <= 1e-8);
             // Backdating the last press by 0.6 seconds imitates a slow second tap without waiting
             // for it.
             P.LastWPressTime = P.GetWorld()->GetTimeSeconds() - 0.6;
             P.OnForwardPressed();
             AddCheck("slow_taps_do_not_sprint", !P.Running);
             P.OnForwardReleased();

             ATalmoLoader* Found = nullptr;
             // If there are several loaders, the last one visited is used, whereas the receiver is
             // the first one found.
             for (TActorIterator<ATalmoLoader> It(P.GetWorld()); It; ++It) Found = *It;
             TActorIterator<ATalmoGrainReceiver> Receiver(P.GetWorld());
             AddCheck("one_operational_loader", Found != nullptr);
             AddCheck("receiving_truck_present", static_cast<bool>(Receiver));
             // The later rows cannot work without both actors, so the script goes straight to the
             // report, which then carries the failed presence check.
             if (!Found || !Receiver) return GState.GoTo(ReportRow);
             // Has to be set before PlaceLoader, which reaches the loader through this pointer.
             GLoader = Found;
             GReceiver = *Receiver;
             PlaceLoader(EntryParking, FRotator());
             P.SetActorLocation(EntryPoint);
             const bool bEntered = Found->TryEnter(&P);
             AddCheck("F_enters_loader", bEntered && P.Driving == Found);
             P.OnInteractAction();
         }},
        {"the engine runs; full throttle from outside the hall", 2.1f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("engine_start_completes", Loader().Ignition == ETalmoIgnition::Running);
             P.PutHandsOnWheel();
             PlaceLoader(OutsideHall, FacingIn);
             Loader().ThrottleInput = 1.f;
             GSaved = static_cast<float>(Loader().GetActorLocation().X);
         }},
        {"W: it drives into the hall over a flat floor; Space", 9.f, nullptr,
         [](ATalmoPlayer&) {
             const FVector At = Loader().GetActorLocation();
             AddCheck("W_drives_loader_forward", Loader().Speed > 150.f && At.X < GSaved - 200.0);
             // From X 5300 this takes more than 1000 of travel. A curb under the wheels would show
             // as a height away from 210.
             AddCheck("grain_hall_entry_crossed_without_curb", At.X < 4300.0 && FMath::Abs(At.Z - 210.0) < 1.0);
             Brake();
         }},
        {"Space: it stops; reverse from inside the hall", 1.f, nullptr,
         [](ATalmoPlayer&) {
             AddCheck("Space_brakes_loader", FMath::Abs(Loader().Speed) < 1.f);
             PlaceLoader(InsideHall, FacingIn);
             Loader().BrakeHeld = false;
             Loader().ThrottleInput = -1.f;
         }},
        {"S: it reverses out; Space, T raises the boom", 6.f, nullptr,
         [](ATalmoPlayer& P) {
             const FVector At = Loader().GetActorLocation();
             AddCheck("S_drives_loader_reverse", Loader().Speed < -50.f);
             AddCheck("grain_hall_exit_reverses_without_snagging", At.X > 4700.0 && FMath::Abs(At.Z - 210.0) < 1.0);
             Brake();
             P.LiftAxis(FInputActionValue(1.f));
             // Read before the boom has had a tick to move, so it is the lowered height that the
             // next row measures the rise from.
             GSaved = static_cast<float>(Loader().BucketPivot->GetComponentLocation().Z);
         }},
        {"T: the bucket rises with the boom; G", 5.5f, nullptr,
         [](ATalmoPlayer& P) {
             // The pivot's world height is checked along with the angle, so an angle that changes
             // without moving the bucket fails.
             AddCheck("T_raises_actual_bucket", Loader().BoomAngle >= 79.f && Loader().BucketPivot->GetComponentLocation().Z > GSaved + 240.0);
             P.LiftAxis(FInputActionValue(-1.f));
         }},
        {"G: the boom comes down to its limit; Y", 5.5f, nullptr,
         [](ATalmoPlayer& P) {
             // Exact equality works only because the limit pins the angle to its end value. The
             // bucket's 45 and -75 checks rely on the same thing.
             AddCheck("G_lowers_and_stops_at_ground_limit", Loader().BoomAngle == 0.f);
             P.LiftAxis(FInputActionValue(0.f));
             P.TiltAxis(FInputActionValue(1.f));
         }},
        {"Y: the bucket curls to its limit; U", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("Y_curls_bucket_with_limit", Loader().BucketAngle == 45.f);
             P.TiltAxis(FInputActionValue(-1.f));
         }},
        {"U: the bucket tips to its limit; half throttle toward the pile", 4.7f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("U_tips_bucket_with_limit", Loader().BucketAngle == -75.f);
             P.TiltAxis(FInputActionValue(0.f));
             // Angles written directly do not move the parts until PoseArticulation applies them,
             // so the bucket is posed level before the drive into the pile.
             Loader().BucketAngle = 0.f;
             Loader().BoomAngle = 0.f;
             Loader().PoseArticulation();
             PlaceLoader(PileApproach, FacingIn);
             Loader().BrakeHeld = false;
             Loader().ThrottleInput = 0.5f;
             GSavedSum = PileLitres(P.GetWorld());
         }},
        {"into the pile: a full bucket, no climbing; tip it over the truck bed", 16.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoLoader& L = Loader();
             const double Sum = PileLitres(P.GetWorld());
             const FVector At = L.GetActorLocation();
             AddCheck("approach_from_outside_collects_real_grain_quantity", L.LoadLitres > 2999.f && L.LoadLitres <= L.CapacityLitres);
             AddCheck("loader_does_not_climb_grain_pile", FMath::Abs(At.Z - 210.0) < 10.0);
             AddCheck("loaded_grain_is_visible", L.BucketGrain->IsVisible() && L.BucketGrain->GetRelativeScale3D().Z > 1.2);
             AddCheck("chassis_cannot_drive_through_pile", At.X > 1700.0);
             // What the piles lost must equal what is in the bucket plus what was spilled. If they
             // drop by 3050 with 3000 loaded and 50 spilled, the difference is 0; 2 litres are
             // allowed for rounding.
             AddCheck("scooping_conserves_grain_volume", FMath::Abs(GSavedSum - Sum - L.LoadLitres - L.SpilledLitres) < 2.0);
             Brake();
             L.Speed = 0.f;
             L.BoomAngle = 67.f;
             L.BucketAngle = -30.f;
             L.PoseArticulation();
             // Rotation zero, then the lip over the receiver's origin in x and y.
             L.SetActorLocationAndRotation(FVector(0, 0, 210), FRotator());
             L.PoseArticulation();
             // The lip's offset from the actor does not change when the loader only moves, so
             // subtracting it from the bed position puts the lip over the bed. With an offset of
             // 300 and a bed at X 8000, the actor goes to 7700.
             const FVector Lip = L.GetBucketLipPoint() - L.GetActorLocation();
             const FVector Bed = GReceiver->Origin->GetComponentLocation();
             L.SetActorLocation(FVector(Bed.X - Lip.X, Bed.Y - Lip.Y, 210));
             L.PoseArticulation();
             GSaved = GReceiver->StoredLitres;
         }},
        {"the load pours into the bed; the same tipped bucket off target", 3.5f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoLoader& L = Loader();
             AddCheck("tipping_delivers_to_actual_truck_bed", GReceiver->StoredLitres > GSaved + 2500.f && L.DeliveredLitres > 2500.f);
             AddCheck("bucket_empties_after_delivery", L.LoadLitres < 1.f);
             AddCheck("received_grain_becomes_visible", GReceiver->Grain->IsVisible());
             GSaved = GReceiver->StoredLitres;
             // The bucket is still raised and tipped from the delivery, so only the position
             // differs and the litres have to go to spill instead of the truck.
             L.LoadLitres = 1000.f;
             L.SetActorLocation(EntryParking);
             L.PoseArticulation();
         }},
        {"off target it spills; a curled partial load at rest", 1.5f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoLoader& L = Loader();
             AddCheck("off_target_dump_does_not_fill_truck", FMath::Abs(GReceiver->StoredLitres - GSaved) <= 1.f);
             AddCheck("off_target_grain_is_recorded_as_spill", L.SpilledLitres >= 999.f);
             L.BucketAngle = 20.f;
             L.BoomAngle = 25.f;
             L.Speed = 0.f;
             L.LoadLitres = 1500.f;
             Brake();
             GSavedSpill = L.SpilledLitres;
         }},
        {"the partial load stays, its heap and kernels show it; a full bucket tipped to -15", 1.5f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoLoader& L = Loader();
             AddCheck("partial_load_stays_put_when_stationary",
                      FMath::Abs(L.LoadLitres - 1500.f) <= 0.1f && FMath::Abs(L.SpilledLitres - GSavedSpill) <= 0.1f);
             AddCheck("surface_has_1800_instanced_kernels", L.SurfaceKernels->GetInstanceCount() == 1800 && L.SurfaceKernels->IsVisible());
             // Volume goes with the product of the three scales, so the heap may change shape and
             // still pass. The full product is 7.656; half a load should give about 3.828, which
             // the factor turns into 0.5.
             const FVector S = L.BucketGrain->GetRelativeScale3D();
             // 1 / (1.6 x 3.3 x 1.45): the full heap's scale product.
             AddCheck("partial_visual_volume_matches_half_capacity", FMath::Abs(S.X * S.Y * S.Z * 0.13061650557250912 - 0.5) <= 0.005);
             AddCheck("settling_motion_is_bounded", SettleBounded());
             L.LoadLitres = 3000.f;
             L.BucketAngle = -15.f;
             GSavedSpill = L.SpilledLitres;
         }},
        {"the heaped bucket trickles; curl it and reverse", 1.2f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoLoader& L = Loader();
             AddCheck("full_mildly_tipped_bucket_trickles", L.SpilledLitres > GSavedSpill + 5.f && L.GrainStream->IsVisible());
             // Load and new spill together must still make 3000: if 20 litres trickled out, 2980
             // must remain.
             AddCheck("trickle_deducts_exactly_from_load", FMath::Abs(L.SpilledLitres + L.LoadLitres - GSavedSpill - 3000.f) < 0.1f);
             // Curling the bucket back ends the tipped pose before the baselines below are taken,
             // so any later loss would come from reversing.
             L.BucketAngle = 20.f;
             L.ThrottleInput = -1.f;
             L.BrakeHeld = false;
             P.PutHandsOnWheel();
             GSaved = L.LoadLitres;
             GSavedSpill = L.SpilledLitres;
         }},
        {"reversing keeps the curled load; Space", 2.f, nullptr,
         [](ATalmoPlayer&) {
             ATalmoLoader& L = Loader();
             AddCheck("loaded_bucket_reverses_normally", L.Speed < -50.f);
             AddCheck("curled_load_is_retained_during_reverse",
                      FMath::Abs(L.LoadLitres - GSaved) <= 0.1f && FMath::Abs(L.SpilledLitres - GSavedSpill) <= 0.1f);
             AddCheck("reverse_settling_remains_anatomically_bounded", SettleBounded());
             Brake();
         }},
        {"F: out of the cab, walking", 1.5f, nullptr,
         [](ATalmoPlayer& P) {
             const bool bExited = Loader().TryExit();
             AddCheck("F_exits_loader_with_walking_restored",
                      bExited && !P.Driving && P.GetCharacterMovement()->MovementMode == MOVE_Walking);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             // The report is saved before the run is ended, while the collected checks are still
             // at hand.
             WriteReport();
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoOperationsTest", DeltaSeconds)) return;
    // A loader or receiver that went away mid-run ends the script with what it has.
    if ((!GLoader.Get() || !GReceiver.Get()) && GState.Step > 0 && GState.Step < ReportRow) GState.GoTo(ReportRow);
    RunSteps(GState, Steps, *this);
}
