// The tow truck acceptance self-test and its previews. The test runs its whole script in one frame, the tow
// truck alone stepped at 1/60 s: doors and meshes, the panel's reach and who may use it, the engine and
// power-take-off interlocks, bed cycles, the emergency stop, the winch, a full recovery of the car behind the
// ramp, the same for every parked car of the known models, pause and return home, and a safe exit. Panel
// clicks go the user's way: the view turned onto the button and the cab click cast from it.
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/Paths.h"
#include "Engine/Content/StaticMesh.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/SelfTests/TowTestSteps.h"

#include <cmath>

using namespace SelfTest;

namespace
{
using A = ETalmoTowAction;
// Button numbers and ETalmoTowAction values are the same numbers: loops cast the index to an
// action and Index() casts back. Both counter arrays are sized by it.
constexpr int32 ButtonCount = 12;

FSelfTestState GState;
bool GOnce = false;
// Counts clicks whose ray landed on the intended button, refused ones included. GSuccessful counts
// only those whose command was also accepted, and the closing summary wants both above zero for
// each button.
int32 GExercised[ButtonCount] = {};
int32 GSuccessful[ButtonCount] = {};

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

int32 Index(A Action) { return static_cast<int32>(Action); }

FRotator Toward(const FVector& From, const FVector& To)
{
    FRotator R = (To - From).Rotation();
    // Roll is cleared so that the aimed view stays upright.
    R.Roll = 0;
    return R;
}


// A click on button i as the player makes it, with the click memory cleared so that no two clicks in this
// frame count as a repeat or a double click.
bool AimAtPanelButton(ATalmoPlayer& P, ATalmoTowTruck& T, A Button)
{
    const int32 i = Index(Button);
    AimDriverViewAt(P, T, T.GetPanelButtonLocation(i));
    // With -1 stored first, a later match can only come from this click and not from an earlier
    // one on the same button.
    T.LastRayButton = -1;
    T.LastClickResult = false;
    T.LastClickTime = -1000.0;
    T.LastCallTime = -1000.0;
    P.ClickCabControl();
    // The routing check is recorded only for an authorised driver. The case with the wrong seat
    // clicks too, and there the ray is allowed to go nowhere.
    if (T.IsDriverAtControls()) AddCheck(FString::Printf("actual_player_click_routes_button_%d", i), T.LastRayButton == i);
    if (T.LastRayButton == i)
    {
        ++GExercised[i];
        if (T.LastClickResult) ++GSuccessful[i];
    }
    return T.LastClickResult;
}

FVector RayToward(ATalmoTowTruck& T, const FVector& Point) { return (Point - T.GetDriverViewLocation()).GetSafeNormal(); }

FVector DoorCentre(const ATalmoDoor& D)
{
    // The centre of the mesh bounds swings with the door, while the actor's own location is the
    // hinge. The door checks compare the two.
    return D.DoorMesh->GetComponentTransform().TransformPosition(D.DoorMesh->GetLocalBounds().GetCenter());
}

// The door gets one big step of a second, since its checks look at the end position right after
// this call.
void TickDoor(ATalmoDoor& D) { D.Tick(1.f); }

bool SameTransform(const FTransform& X, const FTransform& Y, double Tol)
{
    const FQuat QX = X.GetRotation(), QY = Y.GetRotation();
    return X.GetLocation().Equals(Y.GetLocation(), Tol) && X.GetScale3D().Equals(Y.GetScale3D(), Tol) &&
           (QX.Equals(QY, Tol) || QX.Equals(FQuat(-QY.X, -QY.Y, -QY.Z, -QY.W), Tol));
}

// Call it with the bed stowed and PTO released, as Travel leaves them. The two waits are those of
// the bed cycles in phase E, which check that the ramp tip then rests on the ground.
void SlideTiltDown(ATalmoPlayer& P, ATalmoTowTruck& T)
{
    AimAtPanelButton(P, T, A::PTO);
    AimAtPanelButton(P, T, A::SlideOut);
    StepTowTruck(T, 5.2f);
    AimAtPanelButton(P, T, A::TiltUp);
    StepTowTruck(T, 5.3f);
}

// The phases run on one truck and each starts from the state the one before left: seat, engine,
// bed, cable and cargo. Moving or removing a step can therefore break checks much further down.
void RunScript(ATalmoPlayer& P, ATalmoTowTruck& T)
{
    UWorld* World = P.GetWorld();
    // Taken before the truck has driven anywhere. It holds for phases A to C; later phases read
    // the ModelRoot transform again because phase F moves the truck.
    const FTransform Model = T.ModelRoot->GetComponentTransform();
    ATalmoDoor* Door0 = T.Doors.IsValidIndex(0) ? T.Doors[0] : nullptr;
    ATalmoDoor* Door1 = T.Doors.IsValidIndex(1) ? T.Doors[1] : nullptr;

    // A. As built, on foot.
    AddCheck("all_articulated_meshes_loaded", T.Body->GetStaticMesh() && T.Cab->GetStaticMesh() && T.Deck->GetStaticMesh() &&
                                                  T.Drum->GetStaticMesh() && T.HookMesh->GetStaticMesh());
    AddCheck("two_interactive_cab_doors", T.Doors.Num() == 2);
    for (int32 i = 0; i < T.Doors.Num(); ++i)
    {
        ATalmoDoor& D = *T.Doors[i];
        // Positions are compared in the truck's model space, so the limits below hold wherever the
        // truck is parked and whichever way it faces. Taking the absolute Y lets one range serve
        // both sides.
        const FVector C0 = DoorCentre(D), L0 = Model.InverseTransformPosition(C0), A0 = D.GetActorLocation();
        AddCheck(FString::Printf("door_%d_mesh_on_actual_cab_side", i), L0.X > 150 && L0.X < 300 && FMath::Abs(L0.Y) > 90 &&
                                                                         FMath::Abs(L0.Y) < 125 && L0.Z > 170 && L0.Z < 230);
        D.Toggle();
        TickDoor(D);
        const FVector L1 = Model.InverseTransformPosition(DoorCentre(D));
        AddCheck(FString::Printf("door_%d_opens_outward_from_cabin", i), FMath::Abs(L1.Y) > FMath::Abs(L0.Y) + 30);
        // A hinged door keeps its origin in place, within 0.1, while the centre of its mesh
        // travels more than 30. A door that slid as a whole would fail the first half.
        AddCheck(FString::Printf("door_%d_opens_about_fixed_hinge", i),
                 FVector::Dist(D.GetActorLocation(), A0) < 0.1 && FVector::Dist(DoorCentre(D), C0) > 30);
        // The second toggle closes the door again and leaves the cab as it was for the phases that
        // follow.
        D.Toggle();
        TickDoor(D);
        AddCheck(FString::Printf("door_%d_returns_to_closed_position", i), FVector::Dist(DoorCentre(D), C0) < 0.1);
    }
    AddCheck("four_articulated_wheel_assemblies",
             T.RoadWheels.Num() == 4 && T.RoadWheels[0]->GetStaticMesh() && T.RoadWheels[3]->GetStaticMesh());
    const FVector View = T.GetDriverViewLocation();
    for (int32 i = 0; i < ButtonCount; ++i)
        AddCheck(FString::Printf("button_%d_click_target_near_driver", i), FVector::Dist(T.GetPanelButtonLocation(i), View) < 135);
    // The actions are called directly, without a ray, so the refusal has to come from the command
    // itself and not from a missed aim.
    for (int32 i = 0; i < ButtonCount; ++i)
        AddCheck(FString::Printf("on_foot_action_%d_rejected", i), !T.DoTowAction(static_cast<A>(i)));
    AddCheck("on_foot_panel_ray_rejected", !T.ClickPanelByRay(View, RayToward(T, T.GetPanelButtonLocation(0))));

    // B. A passenger.
    if (Door1) P.SetActorLocation(Door1->ExitLocation + FVector(0, 0, 92));
    // The player was put at the second door's exit point, 92 higher, and the seat taken must be
    // that door's without making the player the driver.
    const bool bPassenger = T.TryEnter(&P);
    AddCheck("passenger_can_enter", bPassenger && Door1 && P.Seat == Door1 && !P.Driving);
    for (int32 i = 0; i < ButtonCount; ++i)
        AddCheck(FString::Printf("passenger_action_%d_rejected", i), !T.DoTowAction(static_cast<A>(i)));
    // Engine and PTO are forced on so that neither can be the reason for a refusal. With both
    // satisfied, the bed may stay still only because nobody is driving.
    T.PTO = true;
    T.Ignition = ETalmoIgnition::Running;
    T.LiftLeverInput = T.TiltLeverInput = 1.f;
    const float Slide0 = T.Slide, Tilt0 = T.Tilt;
    StepTowTruck(T, 0.5f);
    // Exact comparison is intended: the bed must not have moved at all, and the tick must also
    // have zeroed both levers.
    AddCheck("passenger_keyboard_and_hydraulic_motion_blocked",
             T.Slide == Slide0 && T.Tilt == Tilt0 && T.LiftLeverInput == 0.f && T.TiltLeverInput == 0.f);
    // Undoes the forced state, since the refusal with the engine off is checked a few lines on and
    // phase C also begins with it off.
    T.PTO = false;
    T.Ignition = ETalmoIgnition::Off;
    AddCheck("passenger_panel_ray_rejected", !T.ClickPanelByRay(View, RayToward(T, T.GetPanelButtonLocation(0))));
    P.LeaveCab();
    for (ATalmoDoor* D : {Door0, Door1})
    {
        if (!D) continue;
        D->IsOpen = false;
        TickDoor(*D);
        AddCheck("door_exterior_visible_and_loaded", D->DoorMesh->GetStaticMesh() && D->DoorMesh->IsVisible() && !D->IsHidden());
    }
    AddCheck("hydraulics_refuse_with_engine_off", !T.DoTowAction(A::SlideOut));

    // C. The driver and the panel's geometry.
    if (Door0) P.SetActorLocation(Door0->ExitLocation + FVector(0, 0, 92));
    P.OnEnterAction();
    AddCheck("F_enters_driver_cabin_hands_lowered", P.Driving == &T && T.Driver == &P && !P.HandsOnWheel);
    // The click that follows uses the camera as it is left here, so the view has to be on the
    // wheel before it.
    if (UStaticMeshComponent* Wheel = T.FindPart(FName("SteeringWheel"))) AimDriverViewAt(P, T, Wheel->GetComponentLocation());
    P.ClickCabControl();
    AddCheck("actual_click_grips_wheel_before_transport", P.HandsOnWheel);
    for (int32 s = 0; s < 2; ++s)
    {
        // The ignition state is written directly and the truck is not stepped inside this loop, so
        // Starting cannot turn into Running halfway through the twelve buttons.
        T.Ignition = s == 0 ? ETalmoIgnition::Off : ETalmoIgnition::Starting;
        for (int32 i = 0; i < ButtonCount; ++i)
        {
            const bool bClicked = AimAtPanelButton(P, T, static_cast<A>(i));
            // The ray must reach the button and still change nothing. Every visible effect is
            // compared with its resting value, because a refused click that moved something would
            // otherwise pass.
            AddCheck(FString::Printf("engine_state_%d_blocks_button_%d", s, i), !bClicked && !T.PTO && !T.EmergencyStop && T.Slide == 0.f &&
                                                                               T.Tilt == 0.f && T.CablePaidOut == 0.f && !T.Cargo);
        }
    }
    T.Ignition = ETalmoIgnition::Off;
    for (int32 i = 0; i < ButtonCount; ++i)
        for (const float Y : {-8.f, 8.f})
            for (const float Z : {-2.5f, 2.5f})
            {
                // The corners are in the button's own space, 8 to each side and 2.5 up and down,
                // so a 16 by 5 area must answer at its edges.
                const FVector Corner = T.PanelButtons[i]->GetComponentTransform().TransformPosition(FVector(0, Y, Z));
                T.LastRayButton = -1;
                const bool bHit = T.ClickPanelByRay(View, RayToward(T, Corner));
                // Two results are told apart here: ClickPanelByRay says the ray met a button,
                // LastClickResult says the command was accepted. With the engine off the first
                // must be true and the second false.
                AddCheck(FString::Printf("button_%d_corner_%.0f_%.1f_clickable_engine_off", i, Y, Z),
                         bHit && T.LastRayButton == i && !T.LastClickResult);
            }
    // A point 4.25 below the centre lies 1.75 past the lower corners tested above, and there no
    // button may answer.
    const FVector Gap = T.PanelButtons[0]->GetComponentTransform().TransformPosition(FVector(0, 0, -4.25));
    AddCheck("gap_between_buttons_does_not_activate_command", !T.ClickPanelByRay(View, RayToward(T, Gap)));
    AddCheck("driver_authorized_at_controls", T.IsDriverAtControls());
    ATalmoDoor* Kept = P.Seat;
    // Only the seat is swapped while the truck's Driver still names the player, so the check shows
    // that Driver alone does not give access to the panel. The real seat is put back afterwards.
    P.Seat = Door1;
    AddCheck("stale_driver_with_passenger_seat_blocked", !T.IsDriverAtControls() && !AimAtPanelButton(P, T, A::Stop));
    P.Seat = Kept;
    const FVector Console = Model.TransformPosition(FVector(254, 23, 204));
    // The buttons' forward axis points away from the driver, so a button facing the eye gives a
    // dot product near -1. The limit -0.999 allows about 2.6 degrees, the -0.9 used for the single
    // buttons about 26.
    AddCheck("console_face_points_at_driver_eye",
             FVector::DotProduct(T.PanelButtons[0]->GetForwardVector(), (View - Console).GetSafeNormal()) < -0.999);
    for (int32 i = 0; i < ButtonCount; ++i)
        AddCheck(FString::Printf("tilted_button_%d_faces_driver", i),
                 FVector::DotProduct(T.PanelButtons[i]->GetForwardVector(), (View - T.GetPanelButtonLocation(i)).GetSafeNormal()) < -0.9);

    // D. Engine, power take-off and motion interlocks.
    T.ToggleIgnition();
    StepTowTruck(T, 1.f);
    AddCheck("engine_start_delay_completes", T.Ignition == ETalmoIgnition::Running);
    AddCheck("PTO_actual_panel_ray_routes_command", T.ClickPanelByRay(View, RayToward(T, T.GetPanelButtonLocation(0))) && T.PTO);
    AddCheck("extend_button_accepts_click", AimAtPanelButton(P, T, A::SlideOut));
    StepTowTruck(T, 1.f);
    const float S1 = T.Slide;
    AddCheck("retract_button_accepts_click", AimAtPanelButton(P, T, A::SlideIn));
    StepTowTruck(T, 1.f);
    // One second out must give more than 30 of travel, and one second back must return it to below
    // 0.2. The pair catches a swapped direction as well as a command that does nothing.
    AddCheck("extend_and_retract_move_opposite_directions", S1 > 30.f && T.Slide < 0.2f);
    AddCheck("tilt_button_accepts_click", AimAtPanelButton(P, T, A::TiltUp));
    StepTowTruck(T, 3.f);
    const float T1 = T.Tilt;
    AddCheck("level_button_accepts_click", AimAtPanelButton(P, T, A::TiltDown));
    StepTowTruck(T, 3.f);
    AddCheck("incline_and_level_move_opposite_directions", T1 > 5.f && T.Tilt < 0.1f);
    AimAtPanelButton(P, T, A::SlideIn);
    StepTowTruck(T, 2.f);
    AimAtPanelButton(P, T, A::SlideOut);
    StepTowTruck(T, 0.5f);
    const float S2 = T.Slide;
    // The engine is cut while the bed is sliding out. S2 was read just before, so whatever the bed
    // gains afterwards is motion that should have stopped.
    T.ToggleIgnition();
    StepTowTruck(T, 0.5f);
    AddCheck("turning_engine_off_stops_motion_and_disables_PTO", S2 > 0.f && FMath::Abs(T.Slide - S2) <= 0.01f && !T.PTO);
    for (int32 i = 0; i < ButtonCount; ++i)
        AddCheck(FString::Printf("engine_off_mid_operation_blocks_%d", i), !AimAtPanelButton(P, T, static_cast<A>(i)));
    T.TiltLeverInput = T.LiftLeverInput = 1.f;
    StepTowTruck(T, 0.5f);
    AddCheck("engine_off_blocks_keyboard_hydraulics", T.Slide == S2 && T.TiltLeverInput == 0.f && T.LiftLeverInput == 0.f);
    T.ToggleIgnition();
    StepTowTruck(T, 1.f);
    // The interrupted slide must be forgotten: the engine runs again, yet the bed stays exactly at
    // S2 until a new command is given.
    AddCheck("restarting_engine_does_not_resume_old_motion", T.Slide == S2 && !T.PTO);
    AimAtPanelButton(P, T, A::PTO);
    // Travel brings the bed home and ends with PTO released, so the PTO click after it engages it
    // again for the next slide.
    AimAtPanelButton(P, T, A::Travel);
    StepTowTruck(T, 2.f);
    AimAtPanelButton(P, T, A::PTO);
    AimAtPanelButton(P, T, A::SlideOut);
    StepTowTruck(T, 0.5f);
    const float S3 = T.Slide;
    Kept = P.Seat;
    // The seat is changed in mid-movement without leaving the cab, so the truck has to check the
    // driver while it moves and not only when a button is clicked.
    P.Seat = Door1;
    StepTowTruck(T, 0.5f);
    AddCheck("ongoing_motion_stops_when_driver_seat_lost", S3 > 0.f && FMath::Abs(T.Slide - S3) <= 0.01f);
    P.Seat = Kept;
    AimAtPanelButton(P, T, A::Travel);
    StepTowTruck(T, 2.f);
    AimAtPanelButton(P, T, A::PTO);
    FVector Before = T.GetActorLocation();
    T.ThrottleInput = 1.f;
    // The brake is released on purpose, so that the engaged PTO is the only thing left to hold the
    // truck against full throttle.
    T.BrakeHeld = false;
    StepTowTruck(T, 2.f);
    AddCheck("PTO_interlocks_driving", FVector::Dist(T.GetActorLocation(), Before) < 1.0);
    T.ThrottleInput = 0.f;

    // E. Bed cycles, emergency stop, cable.
    for (int32 k = 0; k < 10; ++k)
    {
        AimAtPanelButton(P, T, A::SlideOut);
        StepTowTruck(T, 5.2f);
        AimAtPanelButton(P, T, A::TiltUp);
        StepTowTruck(T, 5.3f);
        const double TipZ = T.GetRampTipLocation().Z;
        AddCheck(FString::Printf("cycle_%d_slide_and_ground_contact", k), T.IsBedAtGround() && TipZ >= -1.0 && TipZ < 6.0);
        // The tenth cycle stops with the bed on the ground, which the emergency stop, cable and
        // hook steps below rely on. That leaves ten ground checks but nine stow checks.
        if (k == 9) break;
        AimAtPanelButton(P, T, A::Travel);
        StepTowTruck(T, 11.f);
        AddCheck(FString::Printf("cycle_%d_stow_and_PTO_release", k), T.IsBedStowed() && !T.PTO);
        AimAtPanelButton(P, T, A::PTO);
    }
    AimAtPanelButton(P, T, A::Stop);
    const float S4 = T.Slide;
    StepTowTruck(T, 2.f);
    AddCheck("emergency_stops_and_rejects_commands", T.EmergencyStop && T.Slide == S4 && !T.DoTowAction(A::SlideIn));
    // After an emergency stop PTO is clicked before any other command; the same order is used
    // again when the winch is stopped in phase F.
    AimAtPanelButton(P, T, A::PTO);
    for (int32 i = 0; i < 5; ++i)
    {
        AimAtPanelButton(P, T, A::Cable);
        // The wait lets each pay-out finish before the button is clicked again, since a second
        // click on a movement still running pauses it. Reaching 1499 after five clicks means just
        // under 300 for each.
        StepTowTruck(T, 3.f);
    }
    StepTowTruck(T, 1.f);
    AddCheck("paid_out_15_metres", T.CablePaidOut >= 1499.f);
    AddCheck("attach_aligned_parked_car", AimAtPanelButton(P, T, A::Hook) && T.Cargo);

    // F. Load, drive and unload the hooked car.
    if (AActor* Car = T.Cargo)
    {
        // A hooked car that is not strapped must block the PTO click, which on a fully loaded
        // truck would prepare it for driving.
        AddCheck("cargo_not_secured_by_cable_alone", !T.Secured && !AimAtPanelButton(P, T, A::PTO));
        const FVector P0 = Car->GetActorLocation();
        AimAtPanelButton(P, T, A::Pull);
        StepTowTruck(T, 4.f);
        const double Pulled = FVector::Dist2D(Car->GetActorLocation(), P0);
        // In 4 s the car must cover between 140 and 180, an average of 35 to 45 a second. The
        // lower limit catches a stuck winch, the upper one a jump to the bed.
        AddCheck("winch_car_progresses_without_teleport", Pulled > 140 && Pulled < 180);
        AimAtPanelButton(P, T, A::Stop);
        const FVector Held = Car->GetActorLocation();
        StepTowTruck(T, 1.f);
        AddCheck("emergency_also_stops_winch", FVector::Dist(Car->GetActorLocation(), Held) < 0.1);
        AimAtPanelButton(P, T, A::PTO);
        AimAtPanelButton(P, T, A::Pull);
        StepTowTruck(T, 45.f);
        // Checked before the next click, to show that pulling the car all the way up does not
        // strap it by itself.
        AddCheck("69_car_fully_loaded_before_manual_straps", !T.Secured);
        AddCheck("69_PTO_click_prepares_loaded_vehicle_for_driving", AimAtPanelButton(P, T, A::PTO));
        // One PTO click has to do the whole sequence: strap, level, slide in and release the
        // drive. The 11 s are the same time the bed cycles allow for stowing.
        StepTowTruck(T, 11.f);
        AddCheck("69_PTO_automatically_secures_levels_retracts_and_releases_drive",
                 T.IsReadyToDrive() && T.Secured && !T.PTO && T.TieDowns->GetInstanceCount() == 4);
        AddCheck("car_onto_bed_and_four_straps", T.Secured && T.TieDowns->GetInstanceCount() == 4);
        AddCheck("car_above_original_floor", Car->GetActorLocation().Z > 95);
        AimAtPanelButton(P, T, A::Travel);
        StepTowTruck(T, 11.f);
        AddCheck("loaded_bed_stowed_for_transport", T.IsBedStowed() && !T.PTO && T.Secured);
        // The click must be accepted and yet leave the truck ready; the check after the half
        // second makes sure PTO did not engage again.
        AddCheck("69_PTO_cannot_relock_ready_loaded_truck", AimAtPanelButton(P, T, A::PTO));
        StepTowTruck(T, 0.5f);
        AddCheck("69_loaded_truck_still_ready_after_PTO_click", T.IsReadyToDrive());
        // The car's pose is kept relative to the deck. While the truck drives more than 150 in the
        // world this must stay the same within 0.1, so any slip of the load shows up.
        const FTransform R0 = Car->GetRootComponent()->GetComponentTransform().GetRelativeTransform(T.Deck->GetComponentTransform());
        const FQuat Q0 = T.RoadWheels[0]->GetRelativeTransform().GetRotation();
        const FVector P2 = T.GetActorLocation();
        // The hands are taken off first, so that the forward input has to grip the wheel as well
        // as set the throttle.
        P.HandsOnWheel = false;
        P.MoveForward(1.f);
        T.BrakeHeld = false;
        AddCheck("69_W_grips_wheel_and_accelerates_loaded_truck", P.HandsOnWheel && T.ThrottleInput == 1.f);
        StepTowTruck(T, 2.5f);
        AddCheck("loaded_vehicle_drives_forward", FVector::Dist2D(T.GetActorLocation(), P2) > 150);
        AddCheck("wheels_roll_while_driving", !T.RoadWheels[0]->GetRelativeTransform().GetRotation().Equals(Q0, 0.01));
        AddCheck("car_does_not_slide_during_transport",
                 SameTransform(Car->GetRootComponent()->GetComponentTransform().GetRelativeTransform(T.Deck->GetComponentTransform()), R0, 0.1));
        T.ThrottleInput = 0.f;
        T.BrakeHeld = true;
        StepTowTruck(T, 2.f);
        // Read after two seconds of braking, so the forward drive before it does not eat into the
        // distance reversed.
        const FVector P3 = T.GetActorLocation();
        T.ThrottleInput = -1.f;
        T.BrakeHeld = false;
        StepTowTruck(T, 2.f);
        // The displacement is projected on the truck's forward axis, so below -70 means at least
        // 70 backwards whatever the heading.
        AddCheck("loaded_vehicle_reverses", FVector::DotProduct(T.GetActorLocation() - P3, T.GetActorForwardVector()) < -70);
        T.ThrottleInput = 0.f;
        T.BrakeHeld = true;
        StepTowTruck(T, 2.f);
        SlideTiltDown(P, T);
        AddCheck("secured_car_cannot_unload", !AimAtPanelButton(P, T, A::Lower));
        // Releasing the straps has to come between the two Lower clicks: the first must be
        // refused, the second accepted.
        AimAtPanelButton(P, T, A::Straps);
        AddCheck("controlled_unload_starts", AimAtPanelButton(P, T, A::Lower));
        StepTowTruck(T, 50.f);
        // The car must be gone from Cargo, detached from any parent and within 5 of height 0,
        // which here is the ground.
        AddCheck("car_released_only_back_on_ground", !T.Cargo && !Car->GetAttachParentActor() && FMath::Abs(Car->GetActorLocation().Z) < 5);
        const UPrimitiveComponent* Root = Cast<UPrimitiveComponent>(Car->GetRootComponent());
        AddCheck("recovered_car_collision_restored", Root && Root->IsCollisionEnabled());
    }

    // G. The parked cars of the known models.
    AimAtPanelButton(P, T, A::Travel);
    StepTowTruck(T, 18.f);
    TArray<AStaticMeshActor*> Models;
    for (TActorIterator<AStaticMeshActor> It(World); It; ++It)
    {
        const UStaticMesh* Mesh = It->GetStaticMeshComponent() ? It->GetStaticMeshComponent()->GetStaticMesh() : nullptr;
        if (!Mesh) continue;
        const FString Name = Mesh->GetName();
        for (const char* Model : {"RAM1500", "BMW530i", "SM_RAM42_Parked", "SM_Sedan41_Parked"})
            if (Name.Contains(Model, ESearchCase::IgnoreCase))
            {
                Models.Add(*It);
                // Leaves the inner loop after the first match, so a mesh whose name fits two
                // patterns is not listed twice.
                break;
            }
    }
    for (AStaticMeshActor* Car : Models)
    {
        const FString N = Car->GetStaticMeshComponent()->GetStaticMesh()->GetName();
        // Comes before the move, because a component with static mobility cannot be relocated at
        // run time.
        Car->GetStaticMeshComponent()->SetMobility(EComponentMobility::Movable);
        // Each car is set 1100 behind the truck and turned the same way, in line with the winch.
        // The transform is read afresh since the truck has driven in phase F.
        Car->SetActorLocationAndRotation(T.ModelRoot->GetComponentTransform().TransformPosition(FVector(-1100, 0, 0)), T.GetActorRotation());
        SlideTiltDown(P, T);
        for (int32 i = 0; i < 4; ++i)
        {
            AimAtPanelButton(P, T, A::Cable);
            StepTowTruck(T, 3.f);
        }
        StepTowTruck(T, 1.f);
        AddCheck(N + "_engages_front_point", AimAtPanelButton(P, T, A::Hook) && T.Cargo == Car);
        AimAtPanelButton(P, T, A::Pull);
        StepTowTruck(T, 30.f);
        // Travel is the click that straps the car, so Secured is expected at once, before any time
        // is stepped.
        AddCheck(N + "_fits_and_secures", AimAtPanelButton(P, T, A::Travel) && T.Secured);
        StepTowTruck(T, 11.f);
        AddCheck(N + "_transport_stowed", T.IsBedStowed() && !T.PTO);
        SlideTiltDown(P, T);
        AimAtPanelButton(P, T, A::Straps);
        AimAtPanelButton(P, T, A::Lower);
        StepTowTruck(T, 30.f);
        AddCheck(N + "_unloads_on_ground", !T.Cargo && FMath::Abs(Car->GetActorLocation().Z) < 5);
        AimAtPanelButton(P, T, A::Travel);
        StepTowTruck(T, 18.f);
        // Shifts the finished car 600 aside and clears the spot behind the ramp for the next one,
        // where the hook check wants exactly that car.
        Car->AddActorWorldOffset(FVector(0, 600, 0));
    }

    // H. Pause and return home.
    const double Now = World->GetTimeSeconds();
    T.Speed = 0.f;
    T.PTO = T.EmergencyStop = false;
    T.LastClickTime = -1000.0;
    // PTO was cleared just above, so the incline button has to engage it by itself.
    AddCheck("68_engine_then_incline_without_PTO_click", AimAtPanelButton(P, T, A::TiltUp) && T.PTO);
    StepTowTruck(T, 2.f);
    AddCheck("68_single_click_keeps_inclining", T.Tilt > 1.f && T.ActiveAction == Index(A::TiltUp));
    const float T2 = T.Tilt, S5 = T.Slide;
    // AimAtPanelButton wipes the click memory, so this second click counts as a single one and
    // pauses instead of starting the return home.
    AddCheck("68_second_single_click_pauses", AimAtPanelButton(P, T, A::TiltUp) && T.Paused);
    StepTowTruck(T, 2.f);
    AddCheck("68_pause_holds_platform_in_place", T.Tilt == T2 && T.Slide == S5);
    AddCheck("68_third_single_click_resumes", AimAtPanelButton(P, T, A::TiltUp) && !T.Paused);
    StepTowTruck(T, 2.f);
    AddCheck("68_resume_continues_from_paused_pose", T.Tilt > T2);
    T.LastCallTime = -1000.0;
    // The double click is staged by storing an earlier click on the same button 0.1 s before Now.
    // AimAtPanelButton cannot be used for it, because it would erase that memory, so the camera is
    // aimed here by hand.
    T.LastClickTime = Now - 0.1;
    T.LastClickButton = Index(A::TiltUp);
    P.Camera->SetWorldLocationAndRotation(T.GetDriverViewLocation(), Toward(T.GetDriverViewLocation(), T.GetPanelButtonLocation(Index(A::TiltUp))));
    P.ClickCabControl();
    AddCheck("68_double_click_starts_return_home", T.LastClickResult && T.ActiveAction == Index(A::Travel) && !T.Paused);
    StepTowTruck(T, 15.f);
    AddCheck("68_double_click_returns_platform_and_cable_to_original", T.IsBedStowed() && T.CablePaidOut < 1.f && !T.PTO);
    // Slide, tilt and cable each go through start, pause, resume and double click. Every round
    // must end stowed, with the cable in and PTO off, as the next one starts from there.
    for (const A M : {A::SlideOut, A::TiltUp, A::Cable})
    {
        T.LastClickTime = -1000.0;
        AddCheck("68_movement_starts_directly_after_engine", AimAtPanelButton(P, T, M));
        StepTowTruck(T, 0.5f);
        AddCheck("68_movement_pauses_on_same_button", AimAtPanelButton(P, T, M) && T.Paused);
        const float Sl = T.Slide, Ti = T.Tilt, Ca = T.CablePaidOut;
        StepTowTruck(T, 1.f);
        AddCheck("68_paused_slide_tilt_and_cable_remain_fixed", T.Slide == Sl && T.Tilt == Ti && T.CablePaidOut == Ca);
        AddCheck("68_movement_resumes_on_same_button", AimAtPanelButton(P, T, M) && !T.Paused);
        StepTowTruck(T, 0.5f);
        T.LastCallTime = -1000.0;
        T.LastClickTime = Now - 0.1;
        T.LastClickButton = Index(M);
        // Calls the click handler directly with the staged time, leaving out the view and the ray,
        // which the incline case above has covered.
        AddCheck("68_double_click_for_each_movement_returns_home", T.OnPanelClick(static_cast<uint8>(M), Now));
        StepTowTruck(T, 15.f);
        AddCheck("68_home_after_each_movement", T.IsBedStowed() && T.CablePaidOut < 1.f && !T.PTO);
    }
    T.LastClickTime = -1000.0;
    AimAtPanelButton(P, T, A::SlideOut);
    StepTowTruck(T, 0.5f);
    AimAtPanelButton(P, T, A::SlideOut);
    // The engine goes off while the slide is paused, and the pause must be dropped with it: -1 in
    // ActiveAction stands for no action.
    T.ToggleIgnition();
    StepTowTruck(T, 0.5f);
    AddCheck("68_engine_off_cancels_paused_action", !T.PTO && !T.Paused && T.ActiveAction == -1);
    T.LastCallTime = -1000.0;
    AddCheck("68_double_click_cannot_reset_without_engine", !T.OnPanelClick(static_cast<uint8>(A::TiltUp), Now));

    // I. Exit and the per-button summary.
    T.ToggleIgnition();
    StepTowTruck(T, 1.f);
    AimAtPanelButton(P, T, A::Travel);
    StepTowTruck(T, 15.f);
    T.Speed = 0.f;
    const bool bExited = T.TryExit();
    // Leaving must also give the player's capsule its collision back, otherwise the player would
    // be outside but unable to stand or walk normally.
    AddCheck("driver_exits_without_becoming_trapped", bExited && !P.Driving && P.GetCapsuleComponent()->IsCollisionEnabled());
    for (int32 i = 0; i < ButtonCount; ++i)
    {
        AddCheck(FString::Printf("button_%d_exercised_by_real_player_click", i), GExercised[i] > 0);
        AddCheck(FString::Printf("button_%d_successful_function_by_click", i), GSuccessful[i] > 0);
    }

    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", AllChecksPassed(GState.Checks));
    Report->SetArrayField("checks", GState.Checks);
    FString Path = ReadSwitchValue("TalmoTow39Report=");
    // Without the switch the report goes to the project's saved folder.
    if (Path.IsEmpty()) Path = FPaths::ProjectSavedDir() + "tow39.json";
    SaveJsonReport(Report, Path);
}

// Uses the first door, the one phase C enters by to become the driver. If that door is missing the
// player is not moved and TryEnter is called from where they stand.
void SeatAtDoor(ATalmoPlayer& P, ATalmoTowTruck& T)
{
    if (!T.Doors.IsEmpty() && T.Doors[0]) P.SetActorLocation(T.Doors[0]->ExitLocation + FVector(0, 0, 92));
    T.TryEnter(&P);
}
}  // namespace

void ATalmoPlayer::TickTow39(float DeltaSeconds)
{
    const bool bTest = HasSwitch("TalmoTow39Test"), bCabin = HasSwitch("TalmoTow39CabinPreview"), bPreview = HasSwitch("TalmoTow39Preview");
    const bool bPanel = HasSwitch("TalmoTow66PanelPreview"), bSide = HasSwitch("TalmoTow66SidePreview");
    // Nothing happens before 3 s of world time, and GOnce keeps later frames from starting over.
    if (GOnce || !(bTest || bCabin || bPreview || bPanel || bSide) || GetWorld()->GetTimeSeconds() < 3.0) return;
    GOnce = true;
    TActorIterator<ATalmoTowTruck> It(GetWorld());
    if (!It) return;
    ATalmoTowTruck& T = **It;
    AController* C = GetController();
    const FTransform Model = T.ModelRoot->GetComponentTransform();
    // The panel view wins over the side view, and both return before the test, even if its switch
    // is given too.
    if (bPanel)
    {
        SeatAtDoor(*this, T);
        if (C) C->SetControlRotation(Toward(T.GetDriverViewLocation(), Model.TransformPosition(FVector(254, 23, 204))));
        ResetLookInput();
        return;
    }
    if (bSide)
    {
        const FVector Stand = Model.TransformPosition(FVector(250, HasSwitch("TalmoTow66Passenger") ? 440 : -440, 165));
        // The aim is worked out from Stand, so the actor is placed 78 lower to bring the eyes to
        // about that point. The Y of 440 picks the side of the truck.
        SetActorLocation(Stand - FVector(0, 0, 78));
        if (C) C->SetControlRotation(Toward(Stand, Model.TransformPosition(FVector(242, 0, 190))));
        ResetLookInput();
        return;
    }
    if (bPreview || bCabin)
    {
        const double Yaw = T.GetActorRotation().Yaw;
        SetActorLocation(T.GetActorLocation() + T.GetActorRotation().RotateVector(FVector(800, -720, -83)));
        if (C) C->SetControlRotation(FRotator(-7, Yaw + 138, 0));
        // The cabin view replaces the outside position just set by seating the player and turning
        // the view down to the controls.
        if (bCabin)
        {
            SeatAtDoor(*this, T);
            if (C) C->SetControlRotation(FRotator(-28, Yaw + 53, 0));
        }
        // Unlike the panel and side views, these two may be combined with the test, which then
        // starts from the placed player.
        if (!bTest) return;
    }
    GState.Run("TalmoTow39Test", DeltaSeconds);
    RunScript(*this, T);
    GState.Finish();
    EndTestRun();
}

namespace SelfTest
{
void StepTowTruck(ATalmoTowTruck& Truck, float Seconds)
{
    // Rounds up to whole ticks: 0.5 s gives 30, and any positive time gives at least one. Only the
    // truck is ticked, so neither the world clock nor the player advances.
    const int32 Ticks = static_cast<int32>(std::ceil(Seconds * 60.f));
    for (int32 i = 0; i < Ticks; ++i) Truck.Tick(1.f / 60.f);
}

void AimDriverViewAt(ATalmoPlayer& Player, ATalmoTowTruck& Truck, const FVector& Point)
{
    const FVector Eye = Truck.GetDriverViewLocation();
    const FRotator R = Toward(Eye, Point);
    // The control rotation and the camera are both set, because no player tick runs between aiming
    // and clicking that could bring the camera into line. Pending look input is cleared so it
    // cannot turn the view away again.
    if (AController* C = Player.GetController()) C->SetControlRotation(R);
    Player.ResetLookInput();
    Player.Camera->SetWorldLocationAndRotation(Eye, R);
}
}  // namespace SelfTest
