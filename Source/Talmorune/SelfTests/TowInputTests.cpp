// The tow truck's steps: the panel input test drives the panel through injected keys and mouse clicks in real
// time: F into the cab, E for the engine, clicks on the tilt button that start, pause and resume the bed, a
// native double click that sends it home, and a click with the engine off that moves nothing.
#include "Engine/Input/Keys.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/Paths.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"

using namespace SelfTest;

namespace
{
constexpr int32 ReportRow = 12;    // the script's last row
constexpr float PanelTimeout = 50.f;  // s of total time

FSelfTestState GPanel;
TWeakObjectPtr<ATalmoTowTruck> GTow;
float GTilt = 0.f, GSlide = 0.f;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GPanel, Name, bOk, true); }

ATalmoTowTruck& Tow() { return *GTow.Get(); }

APlayerController* PlayerControllerOf(ATalmoPlayer& P) { return Cast<APlayerController>(P.GetController()); }

void TapKey(ATalmoPlayer& P, const FKey& Key)
{
    SimulateKey(PlayerControllerOf(P), Key, true);
    SimulateKey(PlayerControllerOf(P), Key, false);
}

// The view from the driver's eye onto the tilt button, so that the click's centre ray meets it.
void AimAtTiltButton(ATalmoPlayer& P)
{
    const FVector Eye = Tow().GetDriverViewLocation();
    const FVector To = Tow().GetPanelButtonLocation(static_cast<int32>(ETalmoTowAction::TiltUp));
    FRotator R = (To - Eye).Rotation();
    R.Roll = 0;
    PlayerControllerOf(P)->SetControlRotation(R);
    P.ResetLookInput();
    P.Camera->SetWorldLocationAndRotation(Eye, R);
}

void SaveTow68Report()
{
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetBoolField("passed", AllChecksPassed(GPanel.Checks));
    R->SetArrayField("checks", GPanel.Checks);
    FString Path = ReadSwitchValue("TalmoTow68InputReport=");
    if (Path.IsEmpty()) Path = FPaths::ProjectSavedDir() + "tow68_input.json";
    SaveJsonReport(R, Path);
    GPanel.Finish();
    EndTestRun();
}
}  // namespace

void ATalmoPlayer::TickTowTests(float DeltaSeconds) { TickTow68InputTest(DeltaSeconds); }

void ATalmoPlayer::TickTow68InputTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FKey Click = EKeys::LeftMouseButton;
    static const FRow Steps[] = {
        {"find the tow truck; at its first door, F", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             TActorIterator<ATalmoTowTruck> It(P.GetWorld());
             if (!It)
             {
                 AddCheck("tow_truck_exists", false);
                 return GPanel.GoTo(ReportRow);
             }
             GTow = *It;
             PlayerControllerOf(P)->bShowMouseCursor = false;
             if (!It->Doors.IsEmpty() && It->Doors[0]) P.SetActorLocation(It->Doors[0]->ExitLocation + FVector(0, 0, 92));
             TapKey(P, EKeys::F);
         }},
        {"E", 0.5f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("F_key_enters_actual_driver_seat", P.Driving == &Tow() && Tow().IsDriverAtControls());
             TapKey(P, EKeys::E);
         }},
        {"aim at the tilt button", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("E_key_starts_actual_engine_without_PTO", Tow().Ignition == ETalmoIgnition::Running && !Tow().PTO);
             AimAtTiltButton(P);
         }},
        {"first click", 0.2f, nullptr, [](ATalmoPlayer& P) { TapKey(P, Click); }},
        {"the bed inclines with the PTO on by itself; second click", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("single_mouse_click_incline_automatically_enables_PTO_and_moves", Tow().PTO && Tow().Tilt > 1.f && !Tow().Paused);
             GTilt = Tow().Tilt;
             GSlide = Tow().Slide;
             AimAtTiltButton(P);
             TapKey(P, Click);
         }},
        {"paused and holding; third click", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("second_mouse_click_pauses_and_holds",
                      Tow().Paused && FMath::Abs(Tow().Tilt - GTilt) <= 0.15f && FMath::Abs(Tow().Slide - GSlide) <= 1.f);
             AimAtTiltButton(P);
             TapKey(P, Click);
         }},
        {"inclining again; fourth click", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("third_mouse_click_resumes_inclining", !Tow().Paused && Tow().Tilt > GTilt + 0.5f);
             AimAtTiltButton(P);
             TapKey(P, Click);
         }},
        {"a native double click", 0.1f, nullptr,
         [](ATalmoPlayer& P) {
             PlayerControllerOf(P)->InputKey(FInputKeyEventArgs(Click, IE_DoubleClick, 1.f, 1));
             PlayerControllerOf(P)->InputKey(FInputKeyEventArgs(Click, IE_Released, 0.f, 1));
         }},
        {"the bed is on its way home", 0.4f, nullptr,
         [](ATalmoPlayer&) {
             AddCheck("native_double_click_event_requests_original_pose",
                      Tow().ActiveAction == static_cast<int32>(ETalmoTowAction::Travel) && !Tow().Paused);
         }},
        {"home; E switches the engine off", 13.f, nullptr,
         [](ATalmoPlayer& P) {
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
             AddCheck("actual_mouse_click_does_not_move_with_engine_off",
                      Tow().Ignition == ETalmoIgnition::Off && Tow().IsBedStowed() && !Tow().PTO);
         }},
        {"report and exit", 0.f, nullptr, [](ATalmoPlayer&) { SaveTow68Report(); }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GPanel.Run("TalmoTow68InputTest", DeltaSeconds)) return;
    if (!PlayerControllerOf(*this)) return;
    if (GPanel.TotalTime > PanelTimeout)
    {
        AddCheck("input_sequence_completed_before_timeout", false);
        return SaveTow68Report();
    }
    if (!GTow.Get() && GPanel.Step > 0 && GPanel.Step < ReportRow) GPanel.GoTo(ReportRow);
    RunSteps(GPanel, Steps, *this);
}
