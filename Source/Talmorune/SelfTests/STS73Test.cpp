// The ship-to-shore crane's operating cycle in the live level: F into the cab, power and twistlocks by real
// clicks on the console, the demonstration container from the ship to a flatbed truck and back, then the
// command interface, the joystick drag, rail travel end to end and the exit, stepped at 0.05 s. Its preview
// stages a view of the crane and can export the two monitor feeds with a screenshot.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Render/HUD.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Truck.h"

#include <cmath>

using namespace SelfTest;

namespace
{
using C = ETalmoCraneCommand;
constexpr float CraneStep = 0.05f;   // s, the crane's fixed step
// Rows with this limit end through AssistedDone; if the crane never arrives, it is the 190 s limit
// on the whole run that stops them.
constexpr float NoTimeOut = 1e9f;    // rows that wait only for the crane's assisted run

FSelfTestState GState;
TWeakObjectPtr<ATalmoSTS73> GCrane;
// Where the container stood on the ship before it was first picked up; the round trip must bring
// it back to within 3 cm.
FVector GDemoStart;

// Preview state.
float GPreviewClock = 0.f;
bool GStaged = false, GShotsDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

ATalmoSTS73& Crane() { return *GCrane.Get(); }
// Passes on the crane's answer, false for a refused command. The motion commands work as toggles:
// a first one latches the axis, the same one again stops it.
bool Command(C Code) { return Crane().ExecuteCraneCommand(int32(Code)); }
// Ticks the crane alone, inside the current frame and regardless of its length: 10 steps are 0.5 s
// of crane time. Other actors get no tick of their own meanwhile.
void StepCrane(int32 Times)
{
    for (int32 i = 0; i < Times; ++i) Crane().Tick(CraneStep);
}
// The first second is ignored, so the row cannot end right after the command. The null test
// matters because this is asked while waiting, when the crane may be gone.
bool AssistedDone() { return GCrane.Get() && !GCrane->Assisted && GState.TimeInStep > 1.f; }
APlayerController* PlayerControllerOf(const ATalmoPlayer& P) { return Cast<APlayerController>(P.GetController()); }

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetBoolField("passed", AllChecksPassed(GState.Checks));
    R->SetArrayField("checks", GState.Checks);
    SaveJsonReport(R, ReadSwitchValue("TalmoSTS73Report="));
    GState.Finish();
    EndTestRun();
}

// Turns the view to Target as the mouse would and presses the left button: the player's click handler then
// takes the console button under the view's centre.
void AimAndClick(ATalmoPlayer& P, const USceneComponent* Target)
{
    // Returns without a click if there is nothing to aim at; the following row's check then
    // reports the failure.
    if (!Target || !P.Camera) return;
    const FRotator Aim = (Target->GetComponentLocation() - P.Camera->GetComponentLocation()).Rotation();
    // The controller's rotation, the pending look input and the camera are all brought into line,
    // so the press below meets a view already on the button in this same frame.
    if (AController* Controller = P.GetController()) Controller->SetControlRotation(Aim);
    P.ResetLookInput();
    P.Camera->SetWorldRotation(Aim);
    SimulateKey(PlayerControllerOf(P), EKeys::LeftMouseButton, true);
}
void ReleaseClick(ATalmoPlayer& P) { SimulateKey(PlayerControllerOf(P), EKeys::LeftMouseButton, false); }
const USceneComponent* ButtonOf(C Code)
{
    // The command code doubles as the button's index. An index out of range gives null, which
    // AimAndClick accepts.
    const int32 i = int32(Code);
    return Crane().Buttons.IsValidIndex(i) ? Crane().Buttons[i] : nullptr;
}

// Steps the crane until Done answers true or Limit steps have run.
template <class TDone>
void StepUntil(TDone Done, int32 Limit)
{
    // Done is asked before each step, so a condition that already holds costs no step. Running out
    // of steps is not reported; the checks after the call have to notice it.
    for (int32 i = 0; i < Limit && !Done(); ++i) Crane().Tick(CraneStep);
}

double HeadX() { return Crane().Head->GetComponentLocation().X; }

// The command interface, the joystick drag, full rail travel and the exit, in one frame.
void DirectSequence(ATalmoPlayer& P)
{
    ATalmoSTS73& K = Crane();

    // Reused further down as the reference height for other checks, hence not const.
    float Hoist = K.HoistHeight;
    Command(C::HoistUp);
    // One step is needed before the height can change; the command by itself just sets
    // HoistCommand.
    StepCrane(1);
    AddCheck("single_click_latches_motion", K.HoistCommand == 1.f && K.HoistHeight > Hoist);
    Command(C::HoistUp);
    AddCheck("second_click_pauses_motion", K.HoistCommand == 0.f);
    Command(C::Stop);
    AddCheck("stop_cancels_all_axes_and_auto",
             K.StopLatched && !K.Assisted && K.GantryCommand == 0.f && K.TrolleyCommand == 0.f && K.HoistCommand == 0.f);

    Command(C::Power);
    Command(C::Power);
    // Holding the right stick is set directly, so the yaw input that normally turns the view goes
    // to the stick. A positive yaw of 60 must drive the trolley in the negative direction.
    K.HeldJoystick = 1;
    P.LookYawAxis(60.f);
    AddCheck("mouse_delta_controls_held_joystick", K.TrolleyCommand < -0.1f);
    K.ReleaseJoystick();
    AddCheck("releasing_joystick_stops_axis", K.TrolleyCommand == 0.f && K.HeldJoystick == -1);

    const FVector Before = K.GetActorLocation();
    const FVector LiftBefore = K.Elevator ? K.Elevator->GetActorLocation() : FVector::ZeroVector;
    // One step between two equal commands gives a single 0.05 s of travel. It has to exceed 1 cm,
    // and the elevator must cover the same distance to within 0.1.
    Command(C::RailRight);
    StepCrane(1);
    Command(C::RailRight);
    const float Moved = float(K.GetActorLocation().X - Before.X);
    const double LiftMoved = K.Elevator ? K.Elevator->GetActorLocation().X - LiftBefore.X : 0.0;
    AddCheck("gantry_travel_moves_frame_cabin_and_elevator", Moved > 1.f && K.Elevator && std::fabs(LiftMoved - Moved) < 0.1);
    // The same single step the other way must cancel the first one, which also leaves the crane in
    // place for what follows.
    Command(C::RailLeft);
    StepCrane(1);
    Command(C::RailLeft);
    AddCheck("gantry_returns_without_teleport", FVector::Dist(K.GetActorLocation(), Before) < 0.1);

    // The selection was set to 0 on the way to the truck, so three commands go 0, 1, 2 and back to
    // 0.
    Command(C::NextTruck);
    AddCheck("truck_selection_cycles_three_stops", K.SelectedTruck == 1);
    Command(C::NextTruck);
    Command(C::NextTruck);
    AddCheck("truck_selection_wraps_to_first", K.SelectedTruck == 0);

    // Rail travel to the far end with the seated rear view: the eye rides with the cab.
    K.StopAllMotion();
    Hoist = K.HoistHeight;
    const FVector RunStart = K.GetActorLocation();
    const float Trolley = K.TrolleyY;
    // The camera's offset from the driver's eye point at the start; Drift keeps the largest
    // departure from it over the run, so a brief slip counts even if it corrects itself.
    const FVector EyeOffset = P.Camera->GetComponentLocation() - K.GetDriverViewLocation();
    // Yaw 90 is the opposite of the -90 that faces the window, so the operator looks backwards
    // during the run.
    if (AController* Controller = P.GetController()) Controller->SetControlRotation(FRotator(-12, 90, 0));
    Command(C::RailLeft);
    double Drift = 0;
    // 1600 steps are 80 s of crane time, run in full without an early stop. Whether that reached
    // the far end is judged later from FarX.
    for (int32 i = 0; i < 1600; ++i)
    {
        K.Tick(CraneStep);
        Drift = FMath::Max(Drift, FVector::Dist(P.Camera->GetComponentLocation() - K.GetDriverViewLocation(), EyeOffset));
    }
    K.StopAllMotion();
    const double FarX = HeadX();
    // Nothing here commands the hoist, so a rise of more than 50 must come from the crane lifting
    // the spreader over the ship by itself.
    AddCheck("low_spreader_rises_when_ship_structure_blocks_rail_travel", K.HoistHeight - Hoist > 50.f);
    AddCheck("seated_rear_view_follows_cab_without_positional_drift", Drift < 0.05);
    AddCheck("trolley_and_four_rope_instances_stay_intact", K.Trolley->GetInstanceCount() == 1 && K.Ropes->GetInstanceCount() == 4);

    Hoist = K.HoistHeight;
    StepCrane(10);
    // The height is compared for exact equality: after StopAllMotion not even a tiny hoist step is
    // tolerated, while the rail position may differ by 0.01.
    AddCheck("released_controls_leave_spreader_and_crane_stationary", K.HoistHeight == Hoist && std::fabs(HeadX() - FarX) <= 0.01);

    Command(C::RailRight);
    // At most 98.5 s of crane time for the way back, a little more than the 80 s spent going out.
    StepUntil([&] { return HeadX() >= RunStart.X; }, 1970);
    K.StopAllMotion();
    // Brings the spreader back over the ship's container, allowing up to 90 s, so that the lock is
    // tried from a positioned spreader and not from wherever the rail run stopped.
    K.StartAssistedPositioning(K.ShipTop, 0.f);
    StepUntil([&] { return !K.Assisted; }, 1800);
    const bool bLocked = K.LockTwistlocks();
    AddCheck("existing_demo_container_can_be_picked_up_after_full_rail_travel", bLocked);
    // With the container locked on, 20 steps of hoisting, 1 s, lift it before the rail run.
    // Without it the run continues empty and the loaded check below fails.
    if (bLocked)
    {
        Command(C::HoistUp);
        StepCrane(20);
        K.StopAllMotion();
    }

    Command(C::RailRight);
    // The goal of 710 lies 10 beyond the 700 that the checks ask for, so stopping exactly at the
    // goal still passes.
    StepUntil([&] { return HeadX() >= 710; }, 1700);
    K.StopAllMotion();
    const double EndX = HeadX();
    // From -12500 to 700 is 13200 cm, the 132 m in the name. The trolley must also end within 0.1
    // of where it was before the first run, although the assisted positioning came in between.
    AddCheck("manual_rail_travel_reaches_both_ends_of_the_132m_ship", FarX <= -12500 && EndX >= 700 && std::fabs(K.TrolleyY - Trolley) <= 0.1f);
    AddCheck("loaded_spreader_reaches_other_ship_end_with_container_attached", bLocked && K.Cargo == K.DemoContainer && EndX >= 700);

    // Complex tracing tests the meshes' triangles and not their simplified shapes, so the two rays
    // below judge the detailed geometry.
    const FCollisionQueryParams Complex(FName("STS73TestBase"), true);
    FHitResult Hit;
    // A vertical ray from 155 down to 25 must hit nothing here; the same ray at X = -20500 must
    // hit something, which also shows that such a ray is able to find a base.
    AddCheck("middle_portainer_base_removed_from_collision",
             !P.GetWorld()->LineTraceSingleByChannel(Hit, FVector(-6500, -7100, 155), FVector(-6500, -7100, 25), ECC_Pawn, Complex));
    AddCheck("parked_portainer_has_collision_at_far_end",
             P.GetWorld()->LineTraceSingleByChannel(Hit, FVector(-20500, -7100, 155), FVector(-20500, -7100, 25), ECC_Pawn, Complex));

    // TryExit performs the exit as well as answering whether it worked, so it has to come last:
    // the checks before it need the operator seated.
    AddCheck("exit_walkway_is_clear", K.TryExit());
    AddCheck("exited_operator_has_walking_and_collision", !P.Driving && P.GetCharacterMovement()->MovementMode == MOVE_Walking);
}

// The visual report of one crane's monitor cameras.
void WriteVisualReport(const ATalmoSTS73& K, const FString& Path)
{
    const bool bFeeds = K.CameraFeed && K.StatusFeed;
    // Needs the alignment camera to exist; it is dereferenced here without a test, and again for
    // the facing direction.
    const FVector CameraAt = K.AlignmentCamera75->GetComponentLocation();
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    // The verdict rests on more than five captures from each camera and on both feeds. Position
    // and direction are reported beside it and do not change it.
    R->SetBoolField("passed", K.CameraCaptureCount > 5 && K.AlignmentCaptureCount > 5 && bFeeds);
    R->SetNumberField("left_frames", K.CameraCaptureCount);
    R->SetNumberField("right_frames", K.AlignmentCaptureCount);
    R->SetBoolField("right_camera_tracks_head", FVector::Dist(CameraAt, K.Head->GetComponentLocation() + FVector(0, 0, 125)) < 0.1);
    // A dot product above 0.999 allows about 2.5 degrees off straight down.
    R->SetBoolField("right_camera_faces_down", FVector::DotProduct(K.AlignmentCamera75->GetForwardVector(), FVector(0, 0, -1)) > 0.999);
    R->SetStringField("right_feed", "live_scene_only_no_text");
    SaveJsonReport(R, Path);
}

void StagePreview(ATalmoPlayer& P, ATalmoSTS73& K)
{
    AController* Controller = P.GetController();
    const auto Stand = [&](const FVector& Eye, const FVector& Direction) {
        P.GetCharacterMovement()->StopMovementImmediately();
        // Eye is where the view should be; the player's own location is put 80 below it.
        P.SetActorLocation(Eye - FVector(0, 0, 80));
        if (Controller) Controller->SetControlRotation(Direction.Rotation());
    };
    const auto HideHud = [&] {
        if (const APlayerController* PC = PlayerControllerOf(P)) if (AHUD* Hud = PC->GetHUD<AHUD>()) Hud->bShowHUD = false;
    };
    if (HasSwitch("STS74SeatView"))
    {
        // Both points are given in the crane's space and transformed first, so the view stays the
        // same relative to the cab wherever the crane stands.
        const FVector P1 = K.GetActorTransform().TransformPosition(FVector(180, -5630, 3310));
        const FVector P2 = K.GetActorTransform().TransformPosition(FVector(300, -5810, 3180));
        Stand(P1, P2 - P1);
        HideHud();
    }
    else if (HasSwitch("STS78QuayView"))
    {
        P.GetCharacterMovement()->StopMovementImmediately();
        // World coordinates this time: this view does not follow the crane.
        P.SetActorLocation(FVector(-3300, -3100, 9620));
        P.Camera->SetFieldOfView(87.f);
        if (Controller) Controller->SetControlRotation(FVector(-7100, -7100, -9200).Rotation());
        HideHud();
    }
    else if (HasSwitch("STS73Overview"))
    {
        P.GetCharacterMovement()->StopMovementImmediately();
        P.SetActorLocation(FVector(6500, -11000, 2520));
        if (Controller) Controller->SetControlRotation(FVector(-7500, 3150, -2400).Rotation());
    }
    else
    {
        K.TryEnter(&P);
        K.ToggleIgnition();
        K.CameraMode = 0;
        if (HasSwitch("STS76GripPreview"))
        {
            K.GripJoysticks(0);
            // Gripping also makes the left stick the one held by the mouse. Releasing it leaves
            // both hands on the sticks with no axis being driven.
            K.ReleaseJoystick();
        }
        if (HasSwitch("STS74AuxMenu")) K.ClickSettingsMenu(0.5f, 0.92f);
        // Later switches win: the panel view replaces the rear view if both are given, and a zoom
        // further down replaces either.
        FRotator View(-20, -90, 0);
        if (HasSwitch("STS79RearView")) View = FRotator(-12, 90, 0);
        if (HasSwitch("STS77PanelView")) View = FRotator(-47, -90, 0);
        if (Controller) Controller->SetControlRotation(View);
        const bool bRight = HasSwitch("STS76RightZoom");
        if ((bRight || HasSwitch("STS76LeftZoom")) && K.StickPivots.Num() == 2)
        {
            P.Camera->SetFieldOfView(42.f);
            const USceneComponent* Pivot = K.StickPivots[bRight ? 1 : 0];
            // Aims at a point 21 cm up the chosen stick, seen from the driver's eye. With both
            // zoom switches set, the right one is taken.
            const FVector Grip = Pivot->GetComponentLocation() + Pivot->GetUpVector() * 21.0;
            if (Controller) Controller->SetControlRotation((Grip - K.GetDriverViewLocation()).Rotation());
        }
    }
    // Drops look input gathered so far, which would otherwise be added to the staged direction.
    P.ResetLookInput();
}

void TickPreview(ATalmoPlayer& P, float DeltaSeconds)
{
    GPreviewClock += DeltaSeconds;
    UWorld* World = P.GetWorld();
    // GStaged is set once a crane has been found, so a level without one yet is searched again on
    // the next frame.
    if (GPreviewClock > 3.f && !GStaged)
        if (TActorIterator<ATalmoSTS73> It(World); It)
        {
            StagePreview(P, **It);
            GStaged = true;
        }
    const FString Shot = ReadSwitchValue("TalmoSTS73Shot=");
    // At least 5 s may pass between staging and the picture. Without a path for the shot this
    // block is skipped, GShotsDone stays false and the preview remains open.
    if (GPreviewClock > 8.f && !GShotsDone && !Shot.IsEmpty())
    {
        // Finds the last separator of either kind: "out/cab.png" gives index 3 and the folder
        // "out". With no separator the folder is empty and the feeds are written under their bare
        // names.
        int32 Slash = -1;
        for (int32 i = 0; i < Shot.Len(); ++i)
            if (Shot[i] == '/' || Shot[i] == '\\') Slash = i;
        const FString Folder = Slash >= 0 ? Shot.Left(Slash) : FString();
        const FString Visual = ReadSwitchValue("Talmo75VisualReport=");
        for (TActorIterator<ATalmoSTS73> It(World); It; ++It)
        {
            if (!Visual.IsEmpty()) WriteVisualReport(**It, Visual);
            const auto Export = [&](UTextureRenderTarget2D* Feed, const char* Name) {
                if (Feed) ExportRenderTargetToPNG(Feed, Folder.IsEmpty() ? FString(Name) : Folder + "/" + Name);
            };
            Export(It->CameraFeed, "STS73_Camera.png");
            Export(It->StatusFeed, "STS73_Status.png");
        }
        CaptureShot(Shot);
        GShotsDone = true;
    }
    // Leaves about 2 s between requesting the shot and ending the run.
    if (GShotsDone && GPreviewClock > 10.f)
    {
        GShotsDone = false;   // one exit request
        // Clearing GShotsDone alone would let the export block start again, so the clock goes far
        // below its 8 s threshold. At this size a float cannot register a frame's delta, so it
        // stays there.
        GPreviewClock = -1e9f;
        EndTestRun();
    }
}
}  // namespace

void ATalmoPlayer::TickSTS73Test(float DeltaSeconds)
{
    if (HasSwitch("TalmoSTS73Preview"))
    {
        TickPreview(*this, DeltaSeconds);
        return;
    }
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"find the one crane and its flatbeds; commands refused from outside; F", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             int32 Cranes = 0;
             for (TActorIterator<ATalmoSTS73> It(P.GetWorld()); It; ++It)
             {
                 // GCrane ends up as the last crane found; the check after the loop is what makes
                 // sure that there is exactly one.
                 ++Cranes;
                 GCrane = *It;
             }
             AddCheck("one_separated_operational_gantry", Cranes == 1);
             if (!GCrane.Get()) return WriteReport();
             ATalmoSTS73& K = Crane();
             AddCheck("three_reused_flatbed_trucks", K.Flatbeds.Num() == 3);
             AddCheck("two_physical_monitors_twenty_buttons_two_sticks", K.Screens.Num() == 2 && K.Buttons.Num() == 20 && K.Sticks.Num() == 2);
             // The player is still on foot, so the crane has to refuse this.
             AddCheck("outside_operator_commands_are_blocked", !Command(C::HoistUp));
             const FVector Cab = K.GetActorTransform().TransformPosition(FVector(300, -5705, 3209.5));
             AddCheck("starts_inside_control_cabin", FVector::Dist(P.GetActorLocation(), Cab) < 8.0);
             SimulateKey(PlayerControllerOf(P), EKeys::F, true);
         }},
        {"F released: seated; SUBIR refused unpowered; click LIGAR", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             SimulateKey(PlayerControllerOf(P), EKeys::F, false);
             ATalmoSTS73& K = Crane();
             // The link is stored on both sides, in the player and in the crane, and the two must
             // agree.
             const bool bSeated = P.Driving == &K && K.Driver == &P;
             AddCheck("actual_F_enters_crane_station", bSeated);
             if (!bSeated) return WriteReport();
             const bool bAccepted = Command(C::HoistUp);
             AddCheck("power_off_blocks_motion", !bAccepted && K.HoistCommand == 0.f);
             AimAndClick(P, ButtonOf(C::Power));
         }},
        {"click released: powered; IR AO NAVIO", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             ReleaseClick(P);
             ATalmoSTS73& K = Crane();
             AddCheck("actual_click_powers_system", K.Ignition == ETalmoIgnition::Running);
             // Taken before the spreader first moves, while the container still stands where the
             // level put it.
             GDemoStart = K.DemoContainer ? K.DemoContainer->GetActorLocation() : FVector::ZeroVector;
             Command(C::GoToShip);
             // Read right after the command, so the assisted run must start within the call;
             // AssistedDone then waits for this flag to clear.
             AddCheck("ship_positioning_moves_continuously", K.Assisted);
         }},
        {"over the ship: corners aligned; click PRENDER", NoTimeOut, nullptr,
         [](ATalmoPlayer& P) {
             const bool bAligned = Crane().MeasureCornerAlignment(Crane().DemoContainer);
             AddCheck("four_corners_align_on_ship", bAligned);
             // A misaligned spreader could not lock the container, and the rows after this one all
             // depend on the lock.
             if (!bAligned) return WriteReport();
             AimAndClick(P, ButtonOf(C::LockToggle));
         },
         [](ATalmoPlayer&) { return AssistedDone(); }},
        {"click released: locked; lifted, unlock in the air refused; IR AO CAMINHAO 1", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             ReleaseClick(P);
             ATalmoSTS73& K = Crane();
             AddCheck("actual_click_locks_container", K.Cargo && K.Cargo == K.DemoContainer);
             if (!K.Cargo) return WriteReport();
             Command(C::HoistUp);
             // Half a second of lift between two toggles leaves the container hanging still, which
             // is the state in which the unlock must be refused.
             StepCrane(10);
             Command(C::HoistUp);
             AddCheck("airborne_unlock_is_refused", !Command(C::UnlockCargo));
             K.SelectedTruck = 0;
             Command(C::GoToTruck);
         }},
        {"over the truck: the load hangs and is supported; click SOLTAR", NoTimeOut, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoSTS73& K = Crane();
             const ATalmoContainer* Cargo = K.Cargo;
             AddCheck("cargo_continuously_follows_spreader",
                      Cargo && std::fabs(Cargo->GetActorLocation().Z - (K.Head->GetComponentLocation().Z - ATalmoSTS73::CargoDrop)) < 1.0);
             float Top = 0.f;
             AActor* Support = nullptr;
             // Just the answer counts here; Top and Support are filled in by the call and not
             // read.
             AddCheck("container_supported_on_flatbed", Cargo && Cargo->FindFourCornerSupport(&K, Top, Support));
             AimAndClick(P, ButtonOf(C::LockToggle));
         },
         [](ATalmoPlayer&) { return AssistedDone(); }},
        {"click released: on the truck, riding with it; picked back; IR AO NAVIO", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             ReleaseClick(P);
             ATalmoSTS73& K = Crane();
             ATalmoContainer* Box = K.DemoContainer;
             AddCheck("actual_click_releases_to_flatbed", !K.Cargo && Box && Box->Support);
             if (K.Cargo || !Box) return WriteReport();
             ATalmoTruck* Truck = K.Flatbeds.Num() > 0 ? K.Flatbeds[0] : nullptr;
             const FVector TruckAt = Truck ? Truck->GetActorLocation() : FVector::ZeroVector;
             const FVector BoxAt = Box->GetActorLocation();
             // The container's position is read straight after the truck is moved, with no tick in
             // between, so it has to follow within the move itself.
             if (Truck) Truck->SetActorLocation(TruckAt + FVector(30, 0, 0));
             AddCheck("deposited_container_follows_truck", Truck && FVector::Dist(Box->GetActorLocation(), BoxAt + FVector(30, 0, 0)) < 1.0);
             // The truck goes back first, because the spreader still hangs over the old spot and
             // could not pick the container up 30 cm away.
             if (Truck) Truck->SetActorLocation(TruckAt);
             Command(C::LockToggle);
             AddCheck("container_can_be_picked_back_from_truck", K.Cargo != nullptr);
             Command(C::GoToShip);
         }},
        {"over the ship again: click SOLTAR", NoTimeOut, nullptr, [](ATalmoPlayer& P) { AimAndClick(P, ButtonOf(C::LockToggle)); },
         [](ATalmoPlayer&) { return AssistedDone(); }},
        {"click released: back on the ship; the direct sequence; report", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             ReleaseClick(P);
             ATalmoSTS73& K = Crane();
             AddCheck("container_returns_to_ship_and_releases",
                      !K.Cargo && K.DemoContainer && FVector::Dist(K.DemoContainer->GetActorLocation(), GDemoStart) < 3.0);
             // Relies on the state reached here: operator seated, system on, no cargo and the
             // container back on the ship.
             DirectSequence(P);
             WriteReport();
         }},
    };
    if (HasSwitch("TalmoSTS73Preview") || !GState.Run("TalmoSTS73Test", DeltaSeconds)) return;
    if (!PlayerControllerOf(*this)) return;
    // Assisted runs take real frames and count towards this limit, whereas the minutes of crane
    // time in DirectSequence pass within a single frame.
    if (GState.TotalTime > 190.f)
    {
        AddCheck("full_cycle_completes_before_timeout", false);
        return WriteReport();
    }
    // A crane that went away mid-run ends the cycle with what it has.
    if (GState.Step > 0 && !GCrane.Get()) return WriteReport();
    RunSteps(GState, Steps, *this);
}
