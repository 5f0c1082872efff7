// The reach stacker handling self-test: both machines in turn, driven from the seat through the player's own
// handlers: entry, ignition, driving, braking, boom, telescope and spreader, locking only when aligned, stopped
// and running, carrying, refusing to unlock in the air or to let the driver out, the load's sweep, setting it
// down, stacking, and delivery onto a truck bed that carries it away. Also the start-seated mode.
#include "Engine/Input/EnhancedInput.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/ContainerTestActors.h"
#include "Talmorune/SelfTests/Harness.h"

#include <algorithm>
#include <cmath>

using namespace SelfTest;

namespace
{
constexpr int32 FirstMachineRow = 1;  // where the second machine starts
constexpr int32 ReportRow = 18;       // the script's last row
constexpr int32 RepeatCycles = 10;

FSelfTestState GState;
// Sorted by ReachId in the first row; GMachineIndex walks through it, and the check names carry
// the index plus one.
TArray<TWeakObjectPtr<ATalmoReach>> GMachines;
int32 GMachineIndex = 0;
// Goes from 0 to 9 in the repeat row and returns to 0 after it, so checks outside that row are
// named with cycle0.
int32 GCycle = 0;
TWeakObjectPtr<ATalmoContainer> GTest;
TWeakObjectPtr<ATalmoContainer> GStackBase;
FVector GSavedLocation;
// Serves in turn as yaw, boom angle, boom length and spreader yaw. Each row leaves here the
// starting value for the next one, so the driving and boom rows cannot be reordered on their own.
float GSaved = 0.f;
bool GSeated = false;

const FTransform StartPose(FRotator(), FVector(0, -3000, 205));
// Matches the start pose with the reset boom: 650 cm at -1.49 degrees puts the spreader about 485
// ahead of the machine's origin. Changing one of these values without the others breaks the
// aligned pickup.
const FVector ContainerSpot(485, -3000, 137.55);
const FVector CarriedParking(3100, -4300, 137.55);
const FVector DrivingParking(2000, -3000, 137.55);
const FVector MachineParking(3200, -3000, 205);
constexpr float ResetBoomAngle = -1.49f, ResetBoomLength = 650.f;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }
void AddReachCheck(const char* Name, bool bOk) { AddCheck(FString::Printf("machine%d_cycle%d_%s", GMachineIndex + 1, GCycle, Name), bOk); }

// Dereferences without a check. The lost test at the end of TickReachTest keeps the rows that use
// it from running when the machine or the container is gone.
ATalmoReach& Machine() { return *GMachines[GMachineIndex].Get(); }
ATalmoContainer& TestContainer() { return *GTest.Get(); }

void ZeroInputs(ATalmoReach& R)
{
    R.SpreaderYawInput = R.TiltLeverInput = R.LiftLeverInput = R.SteeringInput = R.ThrottleInput = R.Speed = 0.f;
    R.BrakeHeld = false;
}

// Stopped, at the start pose, with the spreader aligned over a container at the container spot.
void ResetReachTestMachine()
{
    ATalmoReach& R = Machine();
    ZeroInputs(R);
    R.SetActorTransform(StartPose, false, nullptr, ETeleportType::TeleportPhysics);
    // The doors are brought along after the teleport, since EnterAtFirstDoor places the player by
    // a door's ExitLocation.
    R.UpdateDoorsFollow();
    R.BoomAngle = ResetBoomAngle;
    R.BoomLength = ResetBoomLength;
    R.SpreaderYaw = 0.f;
    R.PoseBoomParts();
}

// Detaches first, so that a container still fixed to a machine or bed does not follow its old
// parent. It clears neither Carrier nor Cargo; a caller moving a held load must end that link
// itself.
void PlaceContainer(ATalmoContainer& C, const FVector& At)
{
    C.DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    C.SetActorLocationAndRotation(At, FRotator(), false, nullptr, ETeleportType::TeleportPhysics);
}

// Where the spreader stands from an unrotated machine at the origin.
FVector SpreaderOffset(const ATalmoReach& R, float Angle)
{
    return R.ComputeSpreaderTransform(FTransform::Identity, Angle, ResetBoomLength, 0.f).GetLocation();
}

// Unwinding keeps the difference within half a turn: from 179 to -178 degrees reads as 3 to the
// right, not 357 to the left.
double YawSince(const ATalmoReach& R) { return FMath::UnwindDegrees(R.GetActorRotation().Yaw - GSaved); }

// The first machine is entered by the player's F handler, which is itself checked; the second goes
// straight through TryEnter. Both then press E, and the next row waits 3.2 s for the engine.
void EnterAtFirstDoor(ATalmoPlayer& P, ATalmoReach& R, bool bWithF)
{
    if (!R.Doors.IsEmpty() && R.Doors[0]) P.SetActorLocation(R.Doors[0]->ExitLocation + FVector(0, 0, 92));
    if (bWithF)
    {
        P.OnEnterAction();
        AddReachCheck("F_enters", P.Driving == &R);
    }
    else
        R.TryEnter(&P);
    P.OnInteractAction();
}

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetArrayField("checks", GState.Checks);
    R->SetBoolField("passed", GState.AllPassed);
    FString Path = ReadSwitchValue("TalmoReachReport=");
    if (Path.IsEmpty()) Path = "Evolution/ReachHandling/test.json";
    SaveJsonReport(R, Path);
}

// The start-seated mode: the player at the wheel of machine 1, once.
void SeatInReachOne(ATalmoPlayer& P)
{
    // GSeated is set only when machine 1 was found, so the search is repeated each frame until it
    // succeeds.
    if (GSeated || P.GetWorld()->GetTimeSeconds() <= 1.5) return;
    for (TActorIterator<ATalmoReach> It(P.GetWorld()); It; ++It)
    {
        if (It->ReachId != 1) continue;
        if (!It->Doors.IsEmpty() && It->Doors[0]) P.SetActorLocation(It->Doors[0]->ExitLocation + FVector(0, 0, 92));
        It->TryEnter(&P);
        if (AController* C = P.GetController()) C->SetControlRotation(FRotator(8, It->GetActorRotation().Yaw, 0));
        GSeated = true;
        return;
    }
}
}  // namespace

void ATalmoPlayer::TickReachTest(float DeltaSeconds)
{
    if (HasSwitch("TalmoStartReach"))
    {
        SeatInReachOne(*this);
        return;
    }
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"both machines, sorted; the containers counted; machine 1 emptied and reset; F, E", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             UWorld* World = P.GetWorld();
             TArray<ATalmoReach*> Found;
             for (TActorIterator<ATalmoReach> It(World); It; ++It) Found.Add(*It);
             // The iterator's order is not relied on; sorting makes machine 1 of the check names
             // the one with the lower id in each run.
             std::stable_sort(Found.begin(), Found.end(), [](const ATalmoReach* A, const ATalmoReach* B) { return A->ReachId < B->ReachId; });
             int32 Containers = 0;
             for (TActorIterator<ATalmoContainer> It(World); It; ++It) ++Containers;
             GMachineIndex = 0;
             AddReachCheck("two_operable_reaches", Found.Num() == 2);
             AddReachCheck("35_separate_containers", Containers == 35);
             if (Found.Num() != 2) return GState.GoTo(ReportRow);
             GMachines.Reset();
             for (ATalmoReach* R : Found) GMachines.Add(R);
             ATalmoReach& R = Machine();
             R.InitialCargo = nullptr;
             // The link between machine and load has two ends, Carrier and Cargo, and both are
             // cleared. The load is then parked far from the start pose so it does not disturb the
             // test container.
             if (ATalmoContainer* Held = R.Cargo)
             {
                 Held->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
                 Held->Carrier = nullptr;
                 Held->SetActorLocation(CarriedParking, false, nullptr, ETeleportType::TeleportPhysics);
                 R.Cargo = nullptr;
             }
             ResetReachTestMachine();
             GTest = SpawnTestContainer(World, ContainerSpot, LoadTestContainerMesh());
             EnterAtFirstDoor(P, R, true);
         }},
        {"the engine runs; the load parked aside, the boom up a little", 3.2f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach& R = Machine();
             AddReachCheck("E_ignition", R.Ignition == ETalmoIgnition::Running);
             // Moves the container from 485 to 2000 ahead of the start, out from under the
             // spreader, before the driving rows begin.
             PlaceContainer(TestContainer(), DrivingParking);
             R.BoomAngle = 10.f;
             R.PoseBoomParts();
             P.PutHandsOnWheel();
             GSavedLocation = R.GetActorLocation();
         }},
        {"W", 2.f, [](ATalmoPlayer& P) { P.MoveForward(1.f); },
         [](ATalmoPlayer&) {
             AddReachCheck("W_forward", FVector::DistSquared2D(Machine().GetActorLocation(), GSavedLocation) > 3600.0);
             GSaved = static_cast<float>(Machine().GetActorRotation().Yaw);
         }},
        {"W and D", 1.5f, [](ATalmoPlayer& P) { P.MoveForward(1.f); P.MoveRight(1.f); },
         [](ATalmoPlayer&) {
             AddReachCheck("D_turns_right", YawSince(Machine()) > 2.0);
             GSaved = static_cast<float>(Machine().GetActorRotation().Yaw);
         }},
        {"W and A", 3.f, [](ATalmoPlayer& P) { P.MoveForward(1.f); P.MoveRight(-1.f); },
         [](ATalmoPlayer& P) {
             // GSaved was renewed when D ended, so A must turn the machine more than 2 degrees
             // left of that heading, not of the original one.
             AddReachCheck("A_turns_left", YawSince(Machine()) < -2.0);
             P.MoveRight(0.f);
         }},
        {"S; Space", 4.f, [](ATalmoPlayer& P) { P.MoveForward(-1.f); },
         [](ATalmoPlayer& P) {
             AddReachCheck("S_reverse", Machine().Speed < -40.f);
             // The brake stays pressed through the next row, which gives it 1 s to bring the speed
             // below 1 before the release.
             P.OnBrakePressed();
         }},
        {"Space held; reset over the container, boom at 10", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             AddReachCheck("Space_stops", FMath::Abs(Machine().Speed) < 1.f);
             P.OnBrakeReleased();
             ResetReachTestMachine();
             PlaceContainer(TestContainer(), ContainerSpot);
             // Starting at 10 degrees leaves travel both ways for the raise and lower rows, each
             // of which must move the boom by more than 3 degrees.
             Machine().BoomAngle = 10.f;
             Machine().PoseBoomParts();
             GSaved = Machine().BoomAngle;
         }},
        {"T", 1.f, [](ATalmoPlayer& P) { P.LiftAxis(FInputActionValue(1.f)); },
         [](ATalmoPlayer& P) {
             P.LiftAxis(FInputActionValue(0.f));
             AddReachCheck("T_raises_boom", Machine().BoomAngle > GSaved + 3.f);
             GSaved = Machine().BoomAngle;
         }},
        {"G", 1.f, [](ATalmoPlayer& P) { P.LiftAxis(FInputActionValue(-1.f)); },
         [](ATalmoPlayer& P) {
             P.LiftAxis(FInputActionValue(0.f));
             AddReachCheck("G_lowers_boom", Machine().BoomAngle < GSaved - 3.f);
             GSaved = Machine().BoomLength;
         }},
        {"Y", 1.f, [](ATalmoPlayer& P) { P.TiltAxis(FInputActionValue(1.f)); },
         [](ATalmoPlayer& P) {
             P.TiltAxis(FInputActionValue(0.f));
             AddReachCheck("Y_extends", Machine().BoomLength > GSaved + 40.f);
             GSaved = Machine().BoomLength;
         }},
        {"U", 1.f, [](ATalmoPlayer& P) { P.TiltAxis(FInputActionValue(-1.f)); },
         [](ATalmoPlayer& P) {
             P.TiltAxis(FInputActionValue(0.f));
             AddReachCheck("U_retracts", Machine().BoomLength < GSaved - 40.f);
             GSaved = Machine().SpreaderYaw;
         }},
        {"X; reset over the container, Q", 0.6f, [](ATalmoPlayer& P) { P.OnSpreaderYawPlusPressed(); },
         [](ATalmoPlayer& P) {
             P.OnSpreaderYawReleased();
             AddReachCheck("X_rotates", Machine().SpreaderYaw > GSaved + 6.f);
             // X has just turned the spreader, so the reset is needed to line it up again before
             // Q; the pickup is then checked from both the machine's and the container's side.
             ResetReachTestMachine();
             P.OnToolAction();
             AddReachCheck("Q_aligned_pickup", Machine().Cargo == GTest.Get() && TestContainer().Carrier == &Machine());
         }},
        {"lift the load; no unlock in the air, no exit; its sweep meets a post beside it", 1.f,
         [](ATalmoPlayer&) { Machine().LiftLeverInput = 1.f; },
         [](ATalmoPlayer& P) {
             ATalmoReach& R = Machine();
             ATalmoContainer& C = TestContainer();
             R.LiftLeverInput = 0.f;
             // The container was picked up at 137.55, so passing 160 means it rose by more than 22
             // cm with the boom.
             AddReachCheck("load_follows_lift", C.GetActorLocation().Z > 160.0);
             AddReachCheck("cannot_unlock_airborne", !R.ReleaseContainer() && R.Cargo == &C);
             AddReachCheck("cannot_exit_with_suspended_load", !R.TryExit());
             // The post stands 500 cm to the side of the load's centre and 100 ahead, in the way
             // of a 300 cm forward move. Requiring the hit to be this very post keeps some other
             // obstacle from passing the check.
             AActor* Post = SpawnTestBlock(P.GetWorld(), C.GetActorLocation() + FVector(100, 500, 0), FVector(20, 20, 50));
             FHitResult Hit;
             const bool bFree = R.CheckPose(R.GetActorLocation() + FVector(300, 0, 0), R.GetActorQuat(), &Hit);
             AddReachCheck("cargo_sweep_blocks_side_obstacle", !bFree && Hit.GetActor() == Post);
             // Removed before the next row drives with the load.
             Post->Destroy();
             GSavedLocation = C.GetActorLocation();
         }},
        {"S with the load", 1.5f, [](ATalmoPlayer& P) { P.MoveForward(-1.f); },
         [](ATalmoPlayer& P) {
             AddReachCheck("load_follows_travel", FVector::DistSquared2D(TestContainer().GetActorLocation(), GSavedLocation) > 625.0);
             P.MoveForward(0.f);
             ZeroInputs(Machine());
         }},
        {"lower it to the ground; Q", 2.5f, [](ATalmoPlayer&) { Machine().LiftLeverInput = -1.f; },
         [](ATalmoPlayer& P) {
             ATalmoReach& R = Machine();
             ATalmoContainer& C = TestContainer();
             R.LiftLeverInput = 0.f;
             float Top = 0.f;
             AActor* Support = nullptr;
             AddReachCheck("four_corner_support_on_ground", C.FindFourCornerSupport(&R, Top, Support));
             P.OnToolAction();
             AddReachCheck("Q_releases_ground", !R.Cargo && !C.Carrier);
             // A container still at the pickup height of 137.55 would be 4.1 cm off and fail, so
             // this shows it was really set down, without a jump.
             AddReachCheck("ground_drop_no_jump", FMath::Abs(C.GetActorLocation().Z - 133.45) < 4.0);
         }},
        {"ten cycles, one a frame: pick, no release with the boom up, put", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach& R = Machine();
             ATalmoContainer& C = TestContainer();
             ZeroInputs(R);
             PlaceContainer(C, ContainerSpot);
             ResetReachTestMachine();
             P.OnToolAction();
             AddReachCheck("repeat_pick", R.Cargo == &C);
             if (R.Cargo)
             {
                 // Three degrees more lift the load about 34 cm at this boom length, enough that
                 // release must be refused. The angle is then put back and the same call must
                 // succeed.
                 R.BoomAngle += 3.f;
                 R.PoseBoomParts();
                 AddReachCheck("repeat_no_air_release", !R.ReleaseContainer());
                 R.BoomAngle = ResetBoomAngle;
                 R.PoseBoomParts();
                 AddReachCheck("repeat_put", R.ReleaseContainer());
             }
             // Going to its own step repeats this row on the next frame. The last pass has GCycle
             // at 9; the increment then makes 10 and lets the script go on.
             if (++GCycle < RepeatCycles) return GState.GoTo(GState.Step);
             GCycle = 0;
         }},
        {"refusals: moving, engine off, misaligned; the bottom of a stack; pick the top, set it on the base", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach& R = Machine();
             ATalmoContainer& C = TestContainer();
             PlaceContainer(C, ContainerSpot);
             ResetReachTestMachine();
             // Each refusal changes one condition and restores it before the next: speed, engine,
             // then a 40 cm offset. That way a refusal can be put down to the condition under
             // test.
             R.Speed = 20.f;
             P.OnToolAction();
             AddReachCheck("reject_lock_while_moving", !R.Cargo);
             R.Speed = 0.f;
             R.Ignition = ETalmoIgnition::Off;
             P.OnToolAction();
             AddReachCheck("reject_lock_engine_off", !R.Cargo);
             R.Ignition = ETalmoIgnition::Running;
             C.AddActorWorldOffset(FVector(40, 0, 0));
             P.OnToolAction();
             AddReachCheck("reject_misaligned_pick", !R.Cargo);
             C.AddActorWorldOffset(FVector(-40, 0, 0));

             ATalmoContainer* Base = SpawnTestContainer(P.GetWorld(), ContainerSpot, C.Mesh ? C.Mesh->GetStaticMesh() : nullptr);
             GStackBase = Base;
             if (!Base) return;
             // Sets the test container on top of the new one. With the base at 137.55 the upper
             // centre comes to 397.05.
             C.SetActorLocation(Base->GetActorLocation() + FVector(0, 0, 259.5), false, nullptr, ETeleportType::TeleportPhysics);
             AddReachCheck("reject_bottom_of_stack", Base->IsCovered());
             const FVector Top = C.GetActorLocation();
             // Solves the boom angle that brings the spreader to the top container: its centre
             // sits at 154.45 plus 650 times the sine of the angle. For 397.05 that gives about
             // 21.9 degrees. The clamp keeps asin within its domain.
             R.BoomAngle = static_cast<float>(FMath::RadiansToDegrees(std::asin(FMath::Clamp((Top.Z - 154.45) / 650.0, -1.0, 1.0))));
             const FVector Offset = SpreaderOffset(R, R.BoomAngle);
             // A raised boom reaches less far, about 438 cm at 21.9 degrees instead of 485, so the
             // machine has to move up by some 47 cm to stay over the stack.
             R.SetActorLocation(FVector(Top.X - Offset.X, Top.Y - Offset.Y, 205), false, nullptr, ETeleportType::TeleportPhysics);
             R.PoseBoomParts();
             P.OnToolAction();
             AddReachCheck("pick_top_of_stack", R.Cargo == &C);
             AddReachCheck("release_on_container", R.ReleaseContainer() && C.Support == Base);
         }},
        {"deliver onto the truck bed; the truck carries it; out of the cab; next machine", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoReach& R = Machine();
             ATalmoContainer& C = TestContainer();
             if (ATalmoContainer* Base = GStackBase.Get()) Base->Destroy();
             // Starts the delivery from a known state even if the stacking checks failed and the
             // container is still held or attached.
             C.DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
             C.Carrier = nullptr;
             ResetReachTestMachine();
             PlaceContainer(C, ContainerSpot);
             P.OnToolAction();
             R.BoomAngle = 9.5f;
             R.PoseBoomParts();
             AActor* Bed = nullptr;
             for (AActor* A : P.GetWorld()->GetActors())
                 if (IsValid(A) && A->ActorHasTag(FName("TalmoFlatbedSupport")))
                 {
                     Bed = A;
                     break;
                 }
             AddReachCheck("actual_truck_bed_exists", Bed != nullptr);
             // Every later check in this row needs the bed, so the script goes to the report, and
             // a second machine is not tested.
             if (!Bed) return GState.GoTo(ReportRow);

             R.SetActorRotation(FRotator());
             R.SpreaderYaw = 0.f;
             R.BoomAngle = 10.558f;
             // The angle is set first because the offset depends on it; the machine is then placed
             // so that the spreader hangs over the bed's origin in X and Y.
             const FVector Offset = SpreaderOffset(R, R.BoomAngle);
             const FVector BedAt = Bed->GetActorLocation();
             R.SetActorLocation(FVector(BedAt.X - Offset.X, BedAt.Y - Offset.Y, 205), false, nullptr, ETeleportType::TeleportPhysics);
             R.PoseBoomParts();
             // Shifts the held load 100 cm so that it is only partly over the bed, and release
             // must be refused. The shift is not undone by hand: posing the boom again is relied
             // on to bring the load back.
             C.AddActorWorldOffset(FVector(100, 0, 0));
             AddReachCheck("reject_partial_bed_support", !R.ReleaseContainer());
             R.PoseBoomParts();
             AddReachCheck("truck_deposit_support", R.ReleaseContainer());
             AddReachCheck("truck_deposit_attaches_to_bed", C.Support == Bed && C.GetAttachParentActor() == Bed);
             FHitResult Hit;
             // Tried after the release, when the load no longer belongs to the machine: it must be
             // able to back 100 cm off without meeting the container it has just set down.
             AddReachCheck("machine_can_withdraw_after_release", R.CheckPose(R.GetActorLocation() - FVector(100, 0, 0), R.GetActorQuat(), &Hit));
             GSavedLocation = C.GetActorLocation();
             // Moves the bed's parent rather than the bed, so the check covers the whole chain
             // from truck to bed to container, to within 1 cm. The truck is moved back afterwards.
             if (AActor* Truck = Bed->GetAttachParentActor())
             {
                 Truck->AddActorWorldOffset(FVector(0, 50, 0));
                 AddReachCheck("cargo_follows_truck", FVector::DistSquared(C.GetActorLocation(), GSavedLocation + FVector(0, 50, 0)) < 1.0);
                 Truck->AddActorWorldOffset(FVector(0, -50, 0));
             }

             // This empties GTest. A replacement has to be spawned within this same row, or the
             // lost check on the next frame would send the script to the report.
             C.Destroy();
             ZeroInputs(R);
             R.SetActorTransform(StartPose, false, nullptr, ETeleportType::TeleportPhysics);
             R.UpdateDoorsFollow();
             AddReachCheck("F_exit_after_delivery", R.TryExit());
             // Parks the finished machine away from the start pose, which the next machine is
             // about to take.
             R.SetActorLocation(MachineParking, false, nullptr, ETeleportType::TeleportPhysics);
             R.UpdateDoorsFollow();
             R.PoseBoomParts();

             // The index goes up before Machine() is used again, so the reset and entry below act
             // on the second machine. When none is left the script reports.
             if (++GMachineIndex >= GMachines.Num() || !GMachines[GMachineIndex].Get()) return GState.GoTo(ReportRow);
             ResetReachTestMachine();
             GTest = SpawnTestContainer(P.GetWorld(), ContainerSpot, LoadTestContainerMesh());
             EnterAtFirstDoor(P, Machine(), false);
             GState.GoTo(FirstMachineRow);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             WriteReport();
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoReachTest", DeltaSeconds)) return;
    // A machine or test container that went away mid-run ends the script with what it has.
    const bool bLost = GMachines.IsValidIndex(GMachineIndex) ? !GMachines[GMachineIndex].Get() || !GTest.Get() : true;
    // The first row is left out because the list is still empty then and bLost is true; the report
    // row is left out because the index may already be past the end.
    if (bLost && GState.Step > 0 && GState.Step < ReportRow) GState.GoTo(ReportRow);
    RunSteps(GState, Steps, *this);
}
