// The crane cab through real input only: F, E, the six held motion keys and the space bar through the
// controller, the reticle steered by smoothed mouse look and clicked, a double click, the settings menu by Tab
// and 1, and R against P in the cab, on foot and after a death. It runs while the player is dead too.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Render/InstancedStaticMeshComponent.h"
#include "Engine/Render/SceneCapture.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/SelfTests/MouseAim.h"

#include <cmath>

using namespace SelfTest;

namespace
{
// The rows' lambdas capture nothing, so whatever one row measures for a later one is kept in these
// file variables between frames.
FSelfTestState GState;
// A weak pointer reads as null once the crane is destroyed. Crane() dereferences it unchecked, so
// callers need a tested Get() first; the tick function makes that test before running any row
// after the first.
TWeakObjectPtr<ATalmoSTS73> GCrane;
FVector GStart, GPlace, GLiftAt;
FVector GState1, GState2;   // crane states: (crane x, TrolleyY, HoistHeight)
int32 GKey = 0;

// The held keys in order, with the state component each moves and its direction.
struct FHeldKey
{
    const FKey* Key;
    int32 Axis;     // 0 crane x, 1 trolley, 2 hoist
    float Sign;
};
const FHeldKey HeldKeys[6] = {{&EKeys::W, 1, -1.f}, {&EKeys::S, 1, 1.f}, {&EKeys::A, 0, -1.f},
                              {&EKeys::D, 0, 1.f},  {&EKeys::Up, 2, 1.f}, {&EKeys::Down, 2, -1.f}};

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }
ATalmoSTS73& Crane() { return *GCrane.Get(); }
FVector CraneState() { return FVector(Crane().GetActorLocation().X, Crane().TrolleyY, Crane().HoistHeight); }
// Treats the three axes as one 3D distance: differences of 0.06 on each give about 0.104 and
// already count as motion.
bool Unchanged(const FVector& A, const FVector& B) { return FVector::Dist(A, B) < 0.1; }
// Without an elevator both readings are the zero vector and would seem to agree with a crane at
// rest, so the carrying check asks for K.Elevator as well.
FVector LiftAt() { return Crane().Elevator ? Crane().Elevator->GetActorLocation() : FVector::ZeroVector; }
void Key(ATalmoPlayer& P, const FKey& K, bool bPressed) { SimulateKey(Cast<APlayerController>(P.GetController()), K, bPressed); }
FString KeyName(int32 i) { return HeldKeys[i].Key->GetFName().ToString(); }

void WriteReport()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetBoolField("passed", AllChecksPassed(GState.Checks));
    R->SetArrayField("checks", GState.Checks);
    SaveJsonReport(R, ReadSwitchValue("TalmoRevision75Report="));
    GState.Finish();
    EndTestRun();
}

void CheckCamerasAndSpreader(ATalmoPlayer& P)
{
    TActorIterator<ATalmoSTS73> It(P.GetWorld());
    GCrane = It ? *It : nullptr;
    AddCheck("operating_crane_exists", GCrane.Get() != nullptr);
    // Everything below dereferences the crane, so the run ends here with the one failed check in
    // its report.
    if (!GCrane.Get()) return WriteReport();
    ATalmoSTS73& K = Crane();
    GStart = P.GetActorLocation();
    AddCheck("two_independent_live_capture_components", K.Camera && K.AlignmentCamera75 && K.Camera != K.AlignmentCamera75);
    AddCheck("alignment_camera_is_attached_to_spreader", K.AlignmentCamera75 && K.AlignmentCamera75->GetAttachParent() == K.Head);
    // The centre is open when no steel piece covers the spreader's origin seen from above. Half a
    // piece's extent is taken as 50 times its scale: a beam at X = 600 with X scale 0.4 reaches 20
    // either way and clears the origin. A long beam centred on X = 0 must clear it in Y instead.
    // Rotation is not read, so the test holds for pieces lying along the axes.
    bool bOpen = K.HeadSteel->GetInstanceCount() == 4;
    for (int32 i = 0; i < K.HeadSteel->GetInstanceCount(); ++i)
    {
        FTransform T;
        K.HeadSteel->GetInstanceTransform(i, T);
        const FVector L = T.GetLocation(), S = T.GetScale3D();
        bOpen = bOpen && (std::fabs(L.X) > 50 * S.X || std::fabs(L.Y) > 50 * S.Y);
    }
    AddCheck("rectangular_spreader_has_open_centre", bOpen);
    // A missing container makes this false at once and the loop never runs, which keeps the null
    // pointer from being dereferenced. The distance ignores height, so the spreader may hang above
    // the container, but it must already be over it.
    bool bPins = K.DemoContainer != nullptr;
    for (int32 i = 0; i < 4 && bPins; ++i)
        bPins = FVector::Dist2D(K.GetSpreaderPinLocation(i), GetContainerTopCorner(K.DemoContainer, i)) < 0.1;
    AddCheck("four_pins_match_container_corner_spacing", bPins);
    Key(P, EKeys::F, true);
}

}  // namespace

void ATalmoPlayer::TickRevision75Test(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // GoTo takes a row's index, so HeldRow has to follow if a row is added or removed before the
    // key loop. Rows 4 to 6 repeat for each of the six keys.
    constexpr int32 HeldRow = 4, SpaceRow = 7, ReticleRow = 8;
    static const FRow Steps[] = {
        {"the crane, its two cameras and its spreader; F", 3.f, nullptr, [](ATalmoPlayer& P) { CheckCamerasAndSpreader(P); }},
        {"F released: seated; W with the power off", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::F, false);
             AddCheck("F_enters_operator_station", P.Driving == &Crane());
             // Taken before the press, so that any movement during the 0.3 s W stays down shows up
             // in the next row.
             GState1 = CraneState();
             Key(P, EKeys::W, true);
         }},
        {"W released: nothing moved; E", 0.3f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::W, false);
             AddCheck("W_is_blocked_while_system_off", Unchanged(CraneState(), GState1));
             Key(P, EKeys::E, true);
         }},
        {"E released: powered once; the right joystick raising; W held", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::E, false);
             ATalmoSTS73& K = Crane();
             AddCheck("one_E_press_powers_system_without_double_toggle", K.Ignition == ETalmoIgnition::Running);
             GState1 = CraneState();
             GLiftAt = LiftAt();
             // Puts the crane in the state of a right stick pushed halfway up, without using the
             // mouse. W is pressed in the same frame and has to take control away from it.
             K.HeldJoystick = 1;
             K.HoistCommand = 0.5f;
             K.JoystickDeflection[1].Y = 0.5;
             GKey = 0;
             Key(P, *HeldKeys[0].Key, true);
         }},
        {"the held key moved its axis its way; released", 0.35f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoSTS73& K = Crane();
             const FVector Now = CraneState();
             const FHeldKey& H = HeldKeys[GKey];
             // Just the first key follows the staged joystick. Both readings span the whole time W
             // was held, so a hoist that kept running on the old command would show as a height
             // change of 1 or more.
             if (GKey == 0)
                 AddCheck("keyboard_takeover_releases_previous_joystick_hoist_axis",
                          K.HeldJoystick == -1 && K.HoistCommand == 0.f && std::fabs(Now.Z - GState1.Z) < 1.0);
             // Multiplying by the sign makes the right direction positive: W has sign -1, so a
             // trolley going from 100 to 90 gives 10 and passes, while a move to 110 gives -10 and
             // fails. A motion of 5 or less fails too.
             const float Change = float(Now[H.Axis] - GState1[H.Axis]);
             AddCheck(FString::Printf("held_%s_moves_correct_axis_and_direction", *KeyName(GKey)), Change * H.Sign > 5.f);
             if (H.Axis == 0)
                 AddCheck("rail_keyboard_motion_carries_elevator",
                          K.Elevator && std::fabs((LiftAt().X - GLiftAt.X) - (Now.X - GState1.X)) < 0.1);
             Key(P, *H.Key, false);
         }},
        {"a moment after the release", 0.15f, nullptr, [](ATalmoPlayer&) { GState2 = CraneState(); }},
        {"still; the next key, or W with the space bar", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             // The reference was taken 0.15 s after the release, so running on until then is
             // allowed; movement in the 0.15 s after that is not.
             AddCheck(FString::Printf("released_%s_stops_motion", *KeyName(GKey)), Unchanged(CraneState(), GState2));
             GState1 = CraneState();
             // After the sixth key GKey becomes 6, past the end of HeldKeys, and the script falls
             // through to the space bar. The later rows do not read it.
             if (++GKey < int32(std::size(HeldKeys)))
             {
                 // Both references are renewed before the press, because A and D are judged on how
                 // far crane and elevator moved during their own hold.
                 GLiftAt = LiftAt();
                 Key(P, *HeldKeys[GKey].Key, true);
                 return GState.GoTo(HeldRow);
             }
             Key(P, EKeys::W, true);
             Key(P, EKeys::SpaceBar, true);
         }},
        {"W and space held: still", 0.3f, nullptr,
         [](ATalmoPlayer& P) {
             // GState1 dates from just before both keys went down, so even a short movement before
             // the brake took hold would be seen.
             AddCheck("held_space_blocks_movement_even_with_W_pressed", Unchanged(CraneState(), GState1));
             Key(P, EKeys::W, false);
             Key(P, EKeys::SpaceBar, false);
         }},
        {"mouse look onto SUBIR PLATAFORMA; click", 2.f, [](ATalmoPlayer& P) { SteerViewAt(P, Crane().Buttons[int32(ETalmoCraneCommand::HoistUp)]->GetComponentLocation()); },
         [](ATalmoPlayer& P) {
             const bool bOn = Crane().PickConsoleTarget(&P) == int32(ETalmoCraneCommand::HoistUp);
             AddCheck("reticle_ray_follows_normal_smoothed_mouse_look", bOn);
             // The row can also end by its time limit with the view still off the button; a click
             // would then test nothing, so the run stops.
             if (!bOn) return WriteReport();
             GState1 = CraneState();
             Key(P, EKeys::LeftMouseButton, true);
         },
         [](ATalmoPlayer& P) {
             // The first 0.3 s do not count, so a view that merely sweeps over the button early on
             // cannot trigger the click.
             return GState.TimeInStep > 0.3f && Crane().PickConsoleTarget(&P) == int32(ETalmoCraneCommand::HoistUp);
         }},
        {"click released: the hoist runs; a double click", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::LeftMouseButton, false);
             AddCheck("actual_reticle_mouse_click_starts_hoist_button", Crane().HoistCommand > 0.f && Crane().HoistHeight > GState1.Z);
             // The second press of a quick pair arrives as IE_DoubleClick and not as IE_Pressed.
             // Key() can say just pressed or released, so this event goes to the controller
             // directly.
             if (APlayerController* PC = Cast<APlayerController>(P.GetController()))
                 PC->InputKey(FInputKeyEventArgs(EKeys::LeftMouseButton, IE_DoubleClick, 1.f, 1));
         }},
        {"released: the hoist stopped; Tab", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::LeftMouseButton, false);
             AddCheck("rapid_double_click_event_also_stops_hoist_button", Crane().HoistCommand == 0.f);
             Key(P, EKeys::Tab, true);
         }},
        {"the menu is open; 1", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::Tab, false);
             AddCheck("Tab_opens_auxiliary_menu_outside_camera_screen", Crane().MenuOpen);
             Key(P, EKeys::One, true);
         }},
        {"fine speed on; Tab closes, R", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::One, false);
             AddCheck("auxiliary_numeric_key_enables_fine_speed", Crane().Fine);
             // Tab and R go down in one frame; the next row releases both and expects the operator
             // still seated at the place noted here.
             Key(P, EKeys::Tab, true);
             Key(P, EKeys::R, true);
             GPlace = P.GetActorLocation();
         }},
        {"R left the operator seated; P", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::Tab, false);
             Key(P, EKeys::R, false);
             AddCheck("R_does_not_exit_or_reset_crane_station", P.Driving == &Crane() && FVector::Dist(P.GetActorLocation(), GPlace) < 1.0);
             Key(P, EKeys::P, true);
         }},
        {"P left the cab for the start; a step aside, R", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::P, false);
             AddCheck("P_exits_station_and_returns_to_start", !P.Driving && FVector::Dist(P.GetActorLocation(), GStart) < 5.0);
             // The step of 75 is far beyond the tolerance of 5 around the start, so a reset by R
             // and a later reset by P can be told from staying put.
             P.SetActorLocation(GStart + FVector(75, 0, 0));
             GPlace = P.GetActorLocation();
             Key(P, EKeys::R, true);
         }},
        {"R left the walker; P", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::R, false);
             // Height is left out, since the walker was set down by hand and may still settle
             // vertically.
             AddCheck("R_does_not_reset_walking_player", FVector::Dist2D(P.GetActorLocation(), GPlace) < 1.0);
             Key(P, EKeys::P, true);
         }},
        {"P reset the walker; a fatal fall, R", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::P, false);
             AddCheck("P_resets_walking_player", FVector::Dist(P.GetActorLocation(), GStart) < 5.0);
             // A hand-made hit with upward normals, 90 below the player, stands in for the
             // landing, so death comes at once without a real fall.
             FHitResult Ground;
             Ground.Location = Ground.ImpactPoint = P.GetActorLocation() - FVector(0, 0, 90);
             Ground.Normal = Ground.ImpactNormal = FVector(0, 0, 1);
             P.DieFromFall(Ground);
             Key(P, EKeys::R, true);
         }},
        {"R left the game over; P", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::R, false);
             AddCheck("R_does_not_restart_game_over", P.IsDead);
             Key(P, EKeys::P, true);
         }},
        {"P restarted; report", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Key(P, EKeys::P, false);
             AddCheck("P_restarts_after_game_over", !P.IsDead && FVector::Dist(P.GetActorLocation(), GStart) < 5.0);
             WriteReport();
         }},
    };
    static_assert(std::size(Steps) == 19 && SpaceRow == 7 && ReticleRow == 8, "the script's rows by number");
    // The rows pass the cast controller straight to SimulateKey, so frames without a player
    // controller are left out.
    if (!GState.Run("TalmoRevision75Test", DeltaSeconds) || !Cast<APlayerController>(GetController())) return;
    // The rows' own times add up to about 11.9 s: 3.7 up to the first key, 3.9 for six keys, 4.3
    // for the rest. Reaching 45 s means the script is stuck.
    if (GState.TotalTime > 45.f)
    {
        AddCheck("input_test_finishes_before_timeout", false);
        return WriteReport();
    }
    // Row 0 is exempt because it is the one that finds the crane.
    if (GState.Step > 0 && !GCrane.Get()) return WriteReport();
    RunSteps(GState, Steps, *this);
}
