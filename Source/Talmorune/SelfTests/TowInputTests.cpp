// The tow truck's steps. The panel input test drives the panel through injected keys and mouse clicks in real
// time: F into the cab, E for the engine, clicks on the tilt button that start, pause and resume the bed, a
// native double click that sends it home, and a click with the engine off that moves nothing. The transport
// input test recovers the beetle with panel clicks, drives it away on the bed with the keys and unloads it.
#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/Paths.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/PassengerCar.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/SelfTests/TowTestSteps.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// Plays two scripted tests of the tow truck on the player's tick, each a static table of rows that
// a step runner works through. A row waits its seconds, then its function checks what the previous
// row's input brought about and gives the next input, so the rows depend on their order. The
// lambdas capture nothing: what one row leaves for a later one sits in the G variables, a separate
// set for each test. Both scripts close with a report that ends the run; a timeout writes it
// early, and a lost actor jumps to its row.
constexpr int32 ReportRow = 12;    // the script's last row
// The waits of the rows add up to 25.2 s, so the limit leaves about as much again for a run that
// lags.
constexpr float PanelTimeout = 50.f;  // s of total time

FSelfTestState GPanel;
// Filled by the first row. The pointer is weak, so it turns null when the truck is destroyed, and
// the tick tests for that before it lets a row run.
TWeakObjectPtr<ATalmoTowTruck> GTow;
float GTilt = 0.f, GSlide = 0.f;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GPanel, Name, bOk, true); }

// Dereferences without a test, so it may be called only after the first row has found the truck
// and while the truck lives. The jump ahead of RunSteps keeps rows 1 to 11 within that rule.
ATalmoTowTruck& Tow() { return *GTow.Get(); }

APlayerController* PlayerControllerOf(ATalmoPlayer& P) { return Cast<APlayerController>(P.GetController()); }

// Press and release go out in the same call, so the key has no held time. The transport rows that
// must hold a key across frames use Key() instead.
void TapKey(ATalmoPlayer& P, const FKey& Key)
{
    SimulateKey(PlayerControllerOf(P), Key, true);
    SimulateKey(PlayerControllerOf(P), Key, false);
}

void AimAtButton(ATalmoPlayer& P, ATalmoTowTruck& T, ETalmoTowAction Button)
{
    // The action's enum value doubles as the index of its button on the panel, so the two orders
    // have to stay in step.
    AimDriverViewAt(P, T, T.GetPanelButtonLocation(static_cast<int32>(Button)));
}

void AimAtTiltButton(ATalmoPlayer& P) { AimAtButton(P, Tow(), ETalmoTowAction::TiltUp); }

// "passed" and "checks" at the switch's path, or under the saved-data folder; then the test ends the run.
void SaveTowReport(FSelfTestState& State, const char* ReportSwitch, const char* DefaultName)
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    // The verdict is taken from the checks gathered so far, so a failure has to be appended before
    // this function is called, as the timeouts do.
    R->SetBoolField("passed", AllChecksPassed(State.Checks));
    R->SetArrayField("checks", State.Checks);
    FString Path = ReadSwitchValue(ReportSwitch);
    // Without a path from the switch the report goes to the saved-data folder under the test's own
    // name, so the two tests do not overwrite each other there.
    if (Path.IsEmpty()) Path = FPaths::ProjectSavedDir() + DefaultName;
    SaveJsonReport(R, Path);
    State.Finish();
    EndTestRun();
}

void SaveTow68Report() { SaveTowReport(GPanel, "TalmoTow68InputReport=", "tow68_input.json"); }
}  // namespace

void ATalmoPlayer::TickTowTests(float DeltaSeconds)
{
    // The player's tick calls the tests one after the other. The panel and transport tests return
    // at once while Run on their own state refuses, so they cost next to nothing in normal play.
    TickTow68InputTest(DeltaSeconds);
    TickTow69InputTest(DeltaSeconds);
    TickTow39(DeltaSeconds);
}

void ATalmoPlayer::TickTow68InputTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FKey Click = EKeys::LeftMouseButton;
    // Built once and kept for the whole program, so a lambda here must not capture the player or a
    // local by reference; the runner passes the current player in.
    static const FRow Steps[] = {
        {"find the tow truck; at its first door, F", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             TActorIterator<ATalmoTowTruck> It(P.GetWorld());
             if (!It)
             {
                 AddCheck("tow_truck_exists", false);
                 // Jumping straight to the report skips the rows that call Tow(), which would
                 // dereference a null pointer. The failed check added above makes the report fail.
                 return GPanel.GoTo(ReportRow);
             }
             GTow = *It;
             PlayerControllerOf(P)->bShowMouseCursor = false;
             // The capsule's centre goes 92 cm above the exit point. With the standing half height
             // of 90 cm that leaves the feet 2 cm clear of it, instead of starting inside the
             // ground.
             if (!It->Doors.IsEmpty() && It->Doors[0]) P.SetActorLocation(It->Doors[0]->ExitLocation + FVector(0, 0, 92));
             TapKey(P, EKeys::F);
         }},
        {"E", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             // Both halves matter: the player must know the truck as the vehicle driven, and the
             // truck must count the driver as being at its controls.
             AddCheck("F_key_enters_actual_driver_seat", P.Driving == &Tow() && Tow().IsDriverAtControls());
             TapKey(P, EKeys::E);
         }},
        {"aim at the tilt button", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             // The PTO has to be off here, or the later check that the first click switches it on
             // by itself would prove nothing.
             AddCheck("E_key_starts_actual_engine_without_PTO", Tow().Ignition == ETalmoIgnition::Running && !Tow().PTO);
             AimAtTiltButton(P);
         }},
        {"first click", 0.2f, nullptr, [](ATalmoPlayer& P) { TapKey(P, Click); }},
        {"the bed inclines with the PTO on by itself; second click", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("single_mouse_click_incline_automatically_enables_PTO_and_moves", Tow().PTO && Tow().Tilt > 1.f && !Tow().Paused);
             // Tilt and slide are noted just before the click that pauses the bed. The next two
             // rows measure against these values.
             GTilt = Tow().Tilt;
             GSlide = Tow().Slide;
             AimAtTiltButton(P);
             TapKey(P, Click);
         }},
        {"paused and holding; third click", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             // Holding is judged with a small tolerance, since the values were read before the
             // pausing click took effect. A bed noted at a tilt of 10.0 may stand between 9.85 and
             // 10.15 here.
             AddCheck("second_mouse_click_pauses_and_holds",
                      Tow().Paused && FMath::Abs(Tow().Tilt - GTilt) <= 0.15f && FMath::Abs(Tow().Slide - GSlide) <= 1.f);
             AimAtTiltButton(P);
             TapKey(P, Click);
         }},
        {"inclining again; fourth click", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             // Measured from the tilt before the pause, and by more than the pause tolerance: from
             // 10.0 the bed must pass 10.5, so the drift allowed while holding cannot be taken for
             // resumed motion.
             AddCheck("third_mouse_click_resumes_inclining", !Tow().Paused && Tow().Tilt > GTilt + 0.5f);
             AimAtTiltButton(P);
             TapKey(P, Click);
         }},
        {"a native double click", 0.1f, nullptr,
         [](ATalmoPlayer& P) {
             // The double click is sent as its own event type, not as two taps, and needs its own
             // release. With the plain click that ended the row before, the controller sees press,
             // release, double click, release, the order in which a mouse delivers them.
             PlayerControllerOf(P)->InputKey(FInputKeyEventArgs(Click, IE_DoubleClick, 1.f, 1));
             PlayerControllerOf(P)->InputKey(FInputKeyEventArgs(Click, IE_Released, 0.f, 1));
         }},
        {"the bed is on its way home", 0.4f, nullptr,
         [](ATalmoPlayer&) {
             // Looked at 0.4 s after the event, while the return is still under way; whether it
             // finishes is left to the next row.
             AddCheck("native_double_click_event_requests_original_pose",
                      Tow().ActiveAction == static_cast<int32>(ETalmoTowAction::Travel) && !Tow().Paused);
         }},
        {"home; E switches the engine off", 13.f, nullptr,
         [](ATalmoPlayer& P) {
             // The 13 s wait covers the whole way home. The check comes before E, so the bed must
             // have arrived, and the PTO gone off, with the engine still running.
             AddCheck("double_click_finishes_with_platform_level_retracted_and_cable_home",
                      Tow().IsBedStowed() && Tow().CablePaidOut < 1.f && !Tow().PTO);
             TapKey(P, EKeys::E);
         }},
        {"a click with the engine off", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             AimAtTiltButton(P);
             TapKey(P, Click);
         }},
        {"nothing moved", 1.f, nullptr,
         [](ATalmoPlayer&) {
             // The ignition is part of the check, as a bed that stays put proves something only if
             // the last E did switch the engine off.
             AddCheck("actual_mouse_click_does_not_move_with_engine_off",
                      Tow().Ignition == ETalmoIgnition::Off && Tow().IsBedStowed() && !Tow().PTO);
         }},
        {"report and exit", 0.f, nullptr, [](ATalmoPlayer&) { SaveTow68Report(); }},
    };
    // The table has 13 rows and the report is at index 12. A row added or removed without changing
    // ReportRow stops the build here, where the jumps would otherwise land on the wrong row.
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GPanel.Run("TalmoTow68InputTest", DeltaSeconds)) return;
    if (!PlayerControllerOf(*this)) return;
    if (GPanel.TotalTime > PanelTimeout)
    {
        // The failed check goes in before the report is written, so a run that stalls cannot pass
        // on the checks it managed. The return keeps the rows from running after the report.
        AddCheck("input_sequence_completed_before_timeout", false);
        return SaveTow68Report();
    }
    // Step 0 is left out because the truck has not been looked for yet, and the report row because
    // it does not touch the truck.
    if (!GTow.Get() && GPanel.Step > 0 && GPanel.Step < ReportRow) GPanel.GoTo(ReportRow);
    RunSteps(GPanel, Steps, *this);
}

namespace
{
constexpr int32 TransportReportRow = 8;  // the script's last row
constexpr float TransportTimeout = 45.f;  // s of total time

FSelfTestState GTransport;
TWeakObjectPtr<ATalmoTowTruck> GCarrier;
// The mesh actor that shows the beetle, not the passenger car that owns it; hooking, loading and
// position checks all work on this actor.
TWeakObjectPtr<AStaticMeshActor> GCar;
FVector GDeparture, GDestination, GPickup, GDrop;
double GYawBefore = 0.0;
FTransform GOnDeck = FTransform::Identity;

void AddTransportCheck(const FString& Name, bool bOk) { AppendObjectCheck(GTransport, Name, bOk, true); }

ATalmoTowTruck& Carrier() { return *GCarrier.Get(); }
AStaticMeshActor& Car() { return *GCar.Get(); }

// A click on the button as the user makes it, with the click memory cleared so that clicks in one frame are
// never taken as repeats or double clicks.
bool ClickPanelButton(ATalmoPlayer& P, ETalmoTowAction Button)
{
    // ClickCabControl is called directly instead of through a mouse event, so the truck's answer
    // can be read in the same frame and returned to the check.
    ATalmoTowTruck& T = Carrier();
    T.LastClickTime = -1000.0;
    T.LastCallTime = -1000.0;
    AimAtButton(P, T, Button);
    P.ClickCabControl();
    return T.LastClickResult;
}

// The beetle's pose in the deck's own frame. Driving and turning change both world poses but not
// this one, so a difference means that the beetle slid.
FTransform CarOnDeck() { return Car().GetRootComponent()->GetComponentTransform().GetRelativeTransform(Carrier().Deck->GetComponentTransform()); }

// Within 0.1 in each translation and scale component, and as rotations of either sign.
bool SameOnDeck(const FTransform& A, const FTransform& B)
{
    const FQuat QA = A.GetRotation(), QB = B.GetRotation();
    // A quaternion and its negative describe the same rotation: (0, 0, 0, 1) and (0, 0, 0, -1)
    // both mean no turn. Comparing one sign alone could report a slide where there is none.
    const bool bRotation = QA.Equals(QB, 0.1) || QA.Equals(FQuat(-QB.X, -QB.Y, -QB.Z, -QB.W), 0.1);
    return A.GetLocation().Equals(B.GetLocation(), 0.1) && A.GetScale3D().Equals(B.GetScale3D(), 0.1) && bRotation;
}

void Key(ATalmoPlayer& P, const FKey& K, bool bPressed) { SimulateKey(PlayerControllerOf(P), K, bPressed); }

void SaveTow69Report() { SaveTowReport(GTransport, "TalmoTow69InputReport=", "tow69_input.json"); }
}  // namespace

void ATalmoPlayer::TickTow69InputTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    using A = ETalmoTowAction;
    static const FRow Steps[] = {
        {"find the tow truck and the beetle; at the first door, F", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             TActorIterator<ATalmoTowTruck> Truck(P.GetWorld());
             AStaticMeshActor* Beetle = nullptr;
             // The search ends at the first beetle that has a visual actor; a beetle without one
             // is passed over.
             for (TActorIterator<ATalmoPassengerCar> It(P.GetWorld()); It && !Beetle; ++It)
                 if (It->Kind == FName("Beetle")) Beetle = It->VisualCar;
             if (!Truck || !Beetle)
             {
                 AddTransportCheck("tow_and_fusca_exist", false);
                 return GTransport.GoTo(TransportReportRow);
             }
             GCarrier = *Truck;
             GCar = Beetle;
             PlayerControllerOf(P)->bShowMouseCursor = false;
             if (!Truck->Doors.IsEmpty() && Truck->Doors[0]) P.SetActorLocation(Truck->Doors[0]->ExitLocation + FVector(0, 0, 92));
             TapKey(P, EKeys::F);
         }},
        {"E", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             AddTransportCheck("F_enters_driver_seat", P.Driving == &Carrier() && Carrier().IsDriverAtControls());
             TapKey(P, EKeys::E);
         }},
        {"the beetle behind the ramp, loaded and secured by panel clicks; W", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTowTruck& T = Carrier();
             AStaticMeshActor& C = Car();
             AddTransportCheck("E_starts_engine", T.Ignition == ETalmoIgnition::Running);
             // A component has to be movable before its actor can be moved at run time, so the
             // mobility is changed ahead of the placement.
             C.GetStaticMeshComponent()->SetMobility(EComponentMobility::Movable);
             if (!C.ActorHasTag(FName("Towable39"))) C.Tags.Add(FName("Towable39"));
             // The offset is given in the model root's frame, so the beetle lands on the truck's
             // long axis, 11 m along its negative X, whichever way the truck faces.
             C.SetActorLocationAndRotation(T.ModelRoot->GetComponentTransform().TransformPosition(FVector(-1100, 0, 0)), T.GetActorRotation());
             GPickup = C.GetActorLocation();
             AddTransportCheck("extend_by_panel_click", ClickPanelButton(P, A::SlideOut));
             // Only the truck is advanced, so the whole loading fits into one frame of the game:
             // the 45 s of pulling below are 2700 ticks of 1/60 s.
             StepTowTruck(T, 5.2f);
             AddTransportCheck("incline_by_panel_click", ClickPanelButton(P, A::TiltUp));
             StepTowTruck(T, 5.3f);
             // Five clicks with 3 s after each give the cable 15 s of truck time in all before the
             // hook is tried.
             for (int32 i = 0; i < 5; ++i)
             {
                 ClickPanelButton(P, A::Cable);
                 StepTowTruck(T, 3.f);
             }
             // The click is evaluated first, so the cargo is compared after the hook has had its
             // chance to take the beetle.
             AddTransportCheck("hook_actual_fusca", ClickPanelButton(P, A::Hook) && T.Cargo == &C);
             AddTransportCheck("pull_fusca_onto_bed", ClickPanelButton(P, A::Pull));
             StepTowTruck(T, 45.f);
             AddTransportCheck("fusca_loaded_before_manual_straps", T.Cargo == &C && !T.Secured && C.GetActorLocation().Z > 90.0);
             AddTransportCheck("PTO_click_prepares_departure_with_fusca", ClickPanelButton(P, A::PTO));
             StepTowTruck(T, 11.f);
             AddTransportCheck("PTO_secures_fusca_stows_bed_and_releases_drive",
                               T.IsReadyToDrive() && T.Secured && !T.PTO && T.TieDowns->GetInstanceCount() == 4);
             // A second PTO click on a truck that is loaded and ready must leave it ready, with
             // the PTO still off.
             ClickPanelButton(P, A::PTO);
             StepTowTruck(T, 0.5f);
             AddTransportCheck("PTO_does_not_relock_ready_loaded_truck", T.IsReadyToDrive() && !T.PTO);
             GDeparture = T.GetActorLocation();
             GOnDeck = CarOnDeck();
             // Hands and brake are released by hand so that the next row can show that W itself
             // brings the hands to the wheel.
             P.HandsOnWheel = false;
             T.BrakeHeld = false;
             Key(P, EKeys::W, true);
         }},
        {"W held: it drives with the beetle still on the bed; Space", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTowTruck& T = Carrier();
             AddTransportCheck("actual_W_key_drives_loaded_tow_truck",
                               P.HandsOnWheel && T.Speed > 10.f && FVector::Dist2D(T.GetActorLocation(), GDeparture) > 150.0);
             AddTransportCheck("fusca_follows_without_sliding", SameOnDeck(CarOnDeck(), GOnDeck));
             Key(P, EKeys::W, false);
             Key(P, EKeys::SpaceBar, true);
         }},
        {"Space held: it stops; W and D", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::SpaceBar, false);
             AddTransportCheck("space_stops_loaded_truck", FMath::Abs(Carrier().Speed) < 1.f);
             GYawBefore = Carrier().GetActorRotation().Yaw;
             Key(P, EKeys::W, true);
             Key(P, EKeys::D, true);
         }},
        {"W and D held: truck and beetle turn together; Space", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             // Unwinding brings the difference into the half turn either side of zero. From 179 to
             // -178 degrees the raw difference is -357, but the truck turned by 3.
             const double Turned = FMath::UnwindDegrees(Carrier().GetActorRotation().Yaw - GYawBefore);
             AddTransportCheck("actual_D_key_turns_truck_and_fusca_together", FMath::Abs(Turned) > 1.0 && SameOnDeck(CarOnDeck(), GOnDeck));
             Key(P, EKeys::W, false);
             Key(P, EKeys::D, false);
             Key(P, EKeys::SpaceBar, true);
         }},
        {"unload at the destination by panel clicks; W", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTowTruck& T = Carrier();
             AStaticMeshActor& C = Car();
             Key(P, EKeys::SpaceBar, false);
             AddTransportCheck("arrival_is_away_from_pickup", FVector::Dist2D(T.GetActorLocation(), GDeparture) > 200.0);
             ClickPanelButton(P, A::SlideOut);
             StepTowTruck(T, 5.2f);
             ClickPanelButton(P, A::TiltUp);
             StepTowTruck(T, 5.3f);
             AddTransportCheck("straps_release_at_destination", ClickPanelButton(P, A::Straps) && !T.Secured);
             AddTransportCheck("DESCER_unloads_at_destination", ClickPanelButton(P, A::Lower));
             StepTowTruck(T, 50.f);
             // Unloaded means several things at once: the truck has let go of its cargo, nothing
             // holds the beetle as a parent, it stands within 5 cm of height zero, and it is over
             // 2 m from where it was picked up.
             AddTransportCheck("fusca_detached_and_supported_on_new_ground",
                               !T.Cargo && !C.GetAttachParentActor() && FMath::Abs(C.GetActorLocation().Z) < 5.0 &&
                                   FVector::Dist2D(C.GetActorLocation(), GPickup) > 200.0);
             AddTransportCheck("unloaded_fusca_collision_restored", C.GetStaticMeshComponent()->IsCollisionEnabled());
             ClickPanelButton(P, A::Travel);
             StepTowTruck(T, 15.f);
             // Both places are noted after the bed has returned, so the last checks measure just
             // the drive away.
             GDrop = C.GetActorLocation();
             GDestination = T.GetActorLocation();
             Key(P, EKeys::W, true);
         }},
        {"W held: the truck leaves the beetle where it was set down", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             AddTransportCheck("truck_drives_away_after_unloading", FVector::Dist2D(Carrier().GetActorLocation(), GDestination) > 100.0);
             AddTransportCheck("fusca_remains_at_chosen_drop_location", FVector::Dist(Car().GetActorLocation(), GDrop) < 1.0);
             Key(P, EKeys::W, false);
         }},
        {"report and exit", 0.f, nullptr, [](ATalmoPlayer&) { SaveTow69Report(); }},
    };
    static_assert(std::size(Steps) == TransportReportRow + 1, "the report is the last row");
    if (!GTransport.Run("TalmoTow69InputTest", DeltaSeconds)) return;
    if (!PlayerControllerOf(*this)) return;
    if (GTransport.TotalTime > TransportTimeout)
    {
        AddTransportCheck("transport_sequence_finishes_before_timeout", false);
        return SaveTow69Report();
    }
    // Most rows use the truck, the beetle or both through unchecked references, so losing either
    // one sends the script to its report.
    if ((!GCarrier.Get() || !GCar.Get()) && GTransport.Step > 0 && GTransport.Step < TransportReportRow) GTransport.GoTo(TransportReportRow);
    RunSteps(GTransport, Steps, *this);
}
