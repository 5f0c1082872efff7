// The command audit: the desktop keys and mouse reach the player and the vehicles through the real input
// mappings (help, reset, hand and grip inspection, every cab door, entering and leaving, the ignition key, the
// forklift's levers, and no left-hand grab on the desktop). Every command is a simulated key event.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Truck.h"

using namespace SelfTest;

namespace
{
// Limit for the whole run. The waits in the table add up to 9.4 s plus 0.7 s per door, so 20 doors
// need about 23.4 s plus frame time, well below it.
constexpr float TimeoutSeconds = 120.f;
const char* const ReportPath = "Evolution/Audit10/command_results.txt";

// Rows share what they learn through these globals: one row presses a key, and the next row, after
// its wait, checks the effect and presses the next key. A value to compare against must therefore
// be stored before the key that changes it.
FSelfTestState GState;
// Weak pointers do not keep the doors alive, so an entry can turn null between two rows while the
// list keeps its length.
TArray<TWeakObjectPtr<ATalmoDoor>> GDoors;
int32 GDoorIndex = 0;
TWeakObjectPtr<ATalmoForklift> GForklift;
bool GHelpBefore = false;
float GLeverBefore = 0.f;

void Check(bool bOk, const char* Text) { AppendResultLine(GState, bOk, Text); }

APlayerController* ControllerOf(ATalmoPlayer& P) { return Cast<APlayerController>(P.GetController()); }


// Null has two meanings here: the index has passed the last door, or the door at that index was
// destroyed. The door row tells them apart by comparing GDoorIndex with the list's size.
ATalmoDoor* CurrentDoor() { return GDoors.IsValidIndex(GDoorIndex) ? GDoors[GDoorIndex].Get() : nullptr; }

// Leaving a cab counts only when both the seat and the vehicle links are cleared and the movement
// component is back on the ground.
bool WalkingFree(ATalmoPlayer& P) { return !P.Seat && !P.Driving && P.GetCharacterMovement()->IsMovingOnGround(); }

// Turns the view (and the camera at once) toward the lever's grip, 20 cm up its handle, so the click's trace
// leaves along it this frame.
void AimAtLever(ATalmoPlayer& P, const char* Part)
{
    ATalmoForklift* Forklift = GForklift.Get();
    const UStaticMeshComponent* Lever = Forklift ? Forklift->FindPart(FName(Part)) : nullptr;
    AController* C = P.GetController();
    // Without the lever or a controller the view stays as it was, and the click that follows goes
    // wherever the player was already looking.
    if (!Lever || !C) return;
    // The offset is in the lever's own space, so the aim point follows the handle when the lever
    // or the forklift is tilted or turned.
    const FVector Point = Lever->GetComponentTransform().TransformPosition(FVector(0, 0, 20));
    C->SetControlRotation((Point - P.Camera->GetComponentLocation()).Rotation());
    P.Camera->SetWorldRotation(C->GetControlRotation());
}

void EndAudit()
{
    // The report goes to disk before the run is ended, and AllPassed becomes the status the run
    // ends with.
    SaveTextReport(GState.ReportText, ReportPath);
    GState.Finish();
    EndTestRunWithStatus(GState.AllPassed);
}
}  // namespace

void ATalmoPlayer::TickCommandAudit(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    // Row numbers used as jump targets, counted from 0 in the table below. Inserting or removing a
    // row ahead of a target means changing its number too.
    static constexpr int32 DoorRow = 9;
    static constexpr int32 ForkliftRow = 14;
    static const FRow Steps[] = {
        {"collect the doors and the forklift; H", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             GDoors.Reset();
             for (TActorIterator<ATalmoDoor> It(P.GetWorld()); It; ++It) GDoors.Add(*It);
             GForklift = nullptr;
             // Trucks derive from the forklift class, so this iterator also visits them. The first
             // actor that is not a truck is taken.
             for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
                 if (!It->IsA<ATalmoTruck>())
                 {
                     GForklift = *It;
                     break;
                 }
             GHelpBefore = P.HelpShown;
             Tap(P, EKeys::H);
         }},
        {"help toggled; H back; 80 cm off the start, P", 0.1f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.HelpShown != GHelpBefore, "H toggles help");
             // The second tap puts help back to the state it had before the audit.
             Tap(P, EKeys::H);
             P.SetActorLocation(P.StartLocation + FVector(80, 0, 0));
             Tap(P, EKeys::P);
         }},
        {"back at the start; F6", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             const FVector Off = P.GetRootComponent()->GetComponentLocation() - P.StartLocation;
             // Compares squared horizontal distance, so the player must be within 1 cm of the
             // start. Height is ignored, and the 80 cm shift would give 6400 if the key did
             // nothing.
             Check(Off.X * Off.X + Off.Y * Off.Y < 1.0, "R restores starting position");
             Tap(P, EKeys::F6);
         }},
        {"hands shown; F7 held", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.HandsShown, "F6 opens hand inspection");
             Press(P, EKeys::F7);
         }},
        {"hands closed; F7 released, F8", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             // F7 was pressed in the row before and not released, so this reads the closure while
             // the key is still down. The release below is what the next row checks.
             Check(P.InspectClosure == 1.f, "F7 closes inspected hands");
             Release(P, EKeys::F7);
             Tap(P, EKeys::F8);
         }},
        {"hands open on a named pose; one wheel notch", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.InspectClosure == 0.f && !P.PoseName.IsNone(), "release F7 opens and F8 cycles pose");
             SimulateWheelNotch(ControllerOf(P));
         }},
        {"the wrist rolled; F10", 0.1f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.WristRoll > 0.f, "mouse wheel rotates wrist");
             Tap(P, EKeys::F10);
         }},
        {"grip inspection on; F10", 0.1f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.DebugGrip, "F10 enables grip inspection");
             Tap(P, EKeys::F10);
         }},
        {"grip inspection off; F6", 0.1f, nullptr,
         [](ATalmoPlayer& P) {
             Check(!P.DebugGrip, "F10 disables grip inspection");
             Tap(P, EKeys::F6);
         }},
        {"at the next door, closed: E; after the last, into the running forklift: E", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             if (ATalmoDoor* Door = CurrentDoor())
             {
                 P.SetActorLocation(Door->ExitLocation + FVector(0, 0, 92));
                 // Forced closed because the next two rows expect the first E to open the door and
                 // the second to close it.
                 Door->IsOpen = false;
                 Tap(P, EKeys::E);
                 return;
             }
             // With three doors and door 1 destroyed, 1 < 3 holds and the row runs again for door
             // 2. At index 3 the test fails and the forklift's turn comes.
             if (GDoorIndex < GDoors.Num())  // a door that went away
             {
                 ++GDoorIndex;
                 return GState.GoTo(DoorRow);
             }
             // The jump below happens even without a forklift. The rows there test the pointer
             // first, so its absence is reported as failed checks.
             if (ATalmoForklift* Forklift = GForklift.Get())
             {
                 P.SetActorLocation(Forklift->GetRootComponent()->GetComponentLocation() + FVector(140, 0, 2));
                 // Entry is a direct call because the F key is tested on the doors. The ignition
                 // is then set to Running so that the E tap has an engine to turn off.
                 Forklift->TryEnter(&P);
                 Forklift->Ignition = ETalmoIgnition::Running;
                 Tap(P, EKeys::E);
             }
             GState.GoTo(ForkliftRow);
         }},
        {"the door opened; E", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Check(CurrentDoor() && CurrentDoor()->IsOpen, "E opens current cabin door");
             Tap(P, EKeys::E);
         }},
        {"the door closed; F", 0.15f, nullptr,
         [](ATalmoPlayer& P) {
             Check(CurrentDoor() && !CurrentDoor()->IsOpen, "E closes current cabin door");
             Tap(P, EKeys::F);
         }},
        {"seated at the door; F", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Check(CurrentDoor() && P.Seat == CurrentDoor(), "F enters selected cabin");
             Tap(P, EKeys::F);
         }},
        {"out and walking; the next door", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Check(WalkingFree(P), "F exits cabin and restores walking");
             // If F did not get the player out, the cab is left by a direct call, so one failed
             // door does not keep the next one from being tested.
             if (P.Seat) P.LeaveCab();
             ++GDoorIndex;
             GState.GoTo(DoorRow);
         }},
        {"the key gesture turned the engine off; E", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             Check(GForklift.Get() && GForklift->Ignition == ETalmoIgnition::Off, "E turns running engine off through key gesture");
             Tap(P, EKeys::E);
         }},
        {"and on again; click the lift lever", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             Check(GForklift.Get() && GForklift->Ignition == ETalmoIgnition::Running, "E starts engine through key gesture");
             AimAtLever(P, "ControlLever_Lift");
             Tap(P, EKeys::LeftMouseButton);
         }},
        {"lift lever selected; one wheel notch", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.SelectedLever == 1, "mouse selects lift lever");
             // Taken before the wheel notch, because the next row only asks whether the forks
             // ended up higher than this.
             GLeverBefore = GForklift.Get() ? GForklift->ForkHeight : 0.f;
             SimulateWheelNotch(ControllerOf(P));
         }},
        {"the forks rose; click the tilt lever", 0.3f, nullptr,
         [](ATalmoPlayer& P) {
             Check(GForklift.Get() && GForklift->ForkHeight > GLeverBefore, "wheel operates selected lift lever");
             AimAtLever(P, "ControlLever_Tilt");
             Tap(P, EKeys::LeftMouseButton);
         }},
        {"tilt lever selected; one wheel notch", 0.2f, nullptr,
         [](ATalmoPlayer& P) {
             Check(P.SelectedLever == 2, "mouse selects tilt lever");
             GLeverBefore = GForklift.Get() ? GForklift->MastTilt : 0.f;
             SimulateWheelNotch(ControllerOf(P));
         }},
        {"the mast tilted; stop and leave; right mouse held", 0.3f, nullptr,
         [](ATalmoPlayer& P) {
             Check(GForklift.Get() && GForklift->MastTilt > GLeverBefore, "wheel operates selected tilt lever");
             if (ATalmoForklift* Forklift = GForklift.Get())
             {
                 // The forklift is brought to a standstill before the exit is asked for, and the
                 // player has to be out of it for the right mouse check that follows.
                 Forklift->Speed = 0.f;
                 Forklift->TryExit();
             }
             Press(P, EKeys::RightMouseButton);
         }},
        {"the left hand took nothing; release, report and exit", 0.3f, nullptr,
         [](ATalmoPlayer& P) {
             // Covers a finished grab as well as one still pending, after the button has been down
             // for 0.3 s.
             Check(!P.HeldLeft && !P.PendingLeft, "right mouse does not grab with left hand on desktop");
             Release(P, EKeys::RightMouseButton);
             EndAudit();
         }},
    };
    // The forklift rows run from 14 to 20, which makes 21 in all. A row added or removed breaks
    // the build until the constants are looked at again, but DoorRow is not part of this sum.
    static_assert(std::size(Steps) == ForkliftRow + 7, "the forklift's seven rows end the script");
    if (!GState.Run("TalmoCommandAudit", DeltaSeconds)) return;
    if (GState.TotalTime > TimeoutSeconds)
    {
        // The failure is added before EndAudit so that it reaches the saved report and the exit
        // status.
        Check(false, "command audit timeout");
        return EndAudit();
    }
    RunSteps(GState, Steps, *this);
}
