// ATalmoPlayer input: the bindings of keys, named mappings and Enhanced Input actions, and the small handlers.
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/World/SeaIncident.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Player/WindowToggle.h"
#include "Talmorune/Player/Tool.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Content/Asset.h"
#include "Engine/Input/EnhancedInput.h"
#include "Engine/Input/InputComponent.h"
#include "Engine/Input/PlayerController.h"
#include "Engine/Platform/PlatformMisc.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"

namespace
{
// Builds an object path from the short action name, so "Lift" becomes
// /Game/Talmorune/Input/IA_Lift.IA_Lift. The name appears twice because an object path is the
// package followed by the object inside it. A failed load gives null, which the callers test, so
// one absent asset costs its own bindings and no others.
UInputAction* LoadAction(const char* Name)
{
    return LoadObject<UInputAction>(nullptr, FString::Printf("/Game/Talmorune/Input/IA_%s.IA_%s", Name, Name));
}
}  // namespace

void ATalmoPlayer::SetupPlayerInputComponent(UInputComponent* Input)
{
    Super::SetupPlayerInputComponent(Input);
    if (!Input) return;
    BindWindowToggleKeys(this, Input);

    // Keys bound here; only the two W bindings let the key through to other bindings.
    Input->BindKey(EKeys::W, IE_Pressed, this, &ATalmoPlayer::OnForwardPressed).bConsumeInput = false;
    Input->BindKey(EKeys::W, IE_Released, this, &ATalmoPlayer::OnForwardReleased).bConsumeInput = false;
    Input->BindKey(EKeys::Escape, IE_Pressed, this, &ATalmoPlayer::OnEscapePressed);
    Input->BindKey(EKeys::F8, IE_Pressed, this, &ATalmoPlayer::CycleHandPose);
    Input->BindKey(EKeys::F6, IE_Pressed, this, &ATalmoPlayer::OnHandsTogglePressed);
    Input->BindKey(EKeys::F7, IE_Pressed, this, &ATalmoPlayer::OnCloseHandsPressed);
    Input->BindKey(EKeys::F7, IE_Released, this, &ATalmoPlayer::OnCloseHandsReleased);
    Input->BindAxis(FName("TalmoWrist"), this, &ATalmoPlayer::WristAxis);
    Input->BindAction(FName("TalmoGrabRight"), IE_DoubleClick, this, &ATalmoPlayer::OnGrabRightDoubleClick);
    Input->BindAction(FName("TalmoInteract"), IE_Pressed, this, &ATalmoPlayer::OnInteractAction);
    Input->BindAction(FName("TalmoEnter"), IE_Pressed, this, &ATalmoPlayer::OnEnterAction);
    Input->BindAction(FName("TalmoGrabRight"), IE_Pressed, this, &ATalmoPlayer::OnGrabRightPressed);
    Input->BindAction(FName("TalmoGrabRight"), IE_Released, this, &ATalmoPlayer::OnGrabRightReleased);
    Input->BindAction(FName("TalmoGrabLeft"), IE_Pressed, this, &ATalmoPlayer::OnGrabLeftPressed);
    Input->BindAction(FName("TalmoGrabLeft"), IE_Released, this, &ATalmoPlayer::OnGrabLeftReleased);
    Input->BindAction(FName("TalmoHelp"), IE_Pressed, this, &ATalmoPlayer::OnHelpPressed);
    Input->BindAction(FName("TalmoDebugGrip"), IE_Pressed, this, &ATalmoPlayer::OnDebugGripPressed);
    Input->BindKey(EKeys::P, IE_Pressed, this, &ATalmoPlayer::Reset);
    Input->BindKey(EKeys::V, IE_Pressed, this, &ATalmoPlayer::OnDockMonitorPressed);
    Input->BindKey(EKeys::Z, IE_Pressed, this, &ATalmoPlayer::OnSpreaderYawMinusPressed);
    Input->BindKey(EKeys::X, IE_Pressed, this, &ATalmoPlayer::OnSpreaderYawPlusPressed);
    // Z and X share one release handler, since releasing either sets the same zero slew.
    Input->BindKey(EKeys::Z, IE_Released, this, &ATalmoPlayer::OnSpreaderYawReleased);
    Input->BindKey(EKeys::X, IE_Released, this, &ATalmoPlayer::OnSpreaderYawReleased);
    Input->BindAction(FName("TalmoCrouch"), IE_Pressed, this, &ATalmoPlayer::OnCrouchPressed);
    Input->BindAction(FName("TalmoTool"), IE_Pressed, this, &ATalmoPlayer::OnToolAction);
    Input->BindAction(FName("TalmoBrake"), IE_Pressed, this, &ATalmoPlayer::OnBrakePressed);
    Input->BindAction(FName("TalmoBrake"), IE_Released, this, &ATalmoPlayer::OnBrakeReleased);

    UEnhancedInputComponent* Enhanced = Cast<UEnhancedInputComponent>(Input);
    // With a plain input component the keys and named mappings above still work, but no Enhanced
    // Input action is bound and no mapping context is added.
    if (!Enhanced) return;

    // Binds one handler that takes a value to several events of one action. Completed is listed
    // beside Triggered for the held axes because their handlers store the value they get: without
    // a last call at rest, a throttle or lever would keep its last value after the stick is let
    // go.
    const auto Bind = [Enhanced, this](const char* Name, std::initializer_list<ETriggerEvent> Events, void (ATalmoPlayer::*Handler)(const FInputActionValue&)) {
        if (UInputAction* Action = LoadAction(Name))
            for (ETriggerEvent E : Events) Enhanced->BindAction(Action, E, this, Handler);
    };
    // The same for handlers that take no value, one event per call.
    const auto BindPlain = [Enhanced, this](const char* Name, ETriggerEvent Event, void (ATalmoPlayer::*Handler)()) {
        if (UInputAction* Action = LoadAction(Name)) Enhanced->BindAction(Action, Event, this, Handler);
    };
    // The lever actions first; the name chooses the handler.
    for (const char* Lever : {"Lift", "Tilt"})
        Bind(Lever, {ETriggerEvent::Triggered, ETriggerEvent::Completed},
             FString(Lever).Equals("Lift", ESearchCase::IgnoreCase) ? &ATalmoPlayer::LiftAxis : &ATalmoPlayer::TiltAxis);
    // These share their handlers with the TalmoBrake mapping above, so a change to OnBrakePressed
    // affects both routes.
    BindPlain("Brake", ETriggerEvent::Started, &ATalmoPlayer::OnBrakePressed);
    BindPlain("Brake", ETriggerEvent::Completed, &ATalmoPlayer::OnBrakeReleased);
    BindPlain("ToolLeft", ETriggerEvent::Started, &ATalmoPlayer::OnToolLeft);
    BindPlain("ToolRight", ETriggerEvent::Started, &ATalmoPlayer::OnToolRight);
    // Look needs no Completed event, because its handler adds deltas to a pending sum instead of
    // storing a position.
    Bind("Look", {ETriggerEvent::Triggered}, &ATalmoPlayer::LookAxis);
    Bind("Forward", {ETriggerEvent::Triggered, ETriggerEvent::Completed}, &ATalmoPlayer::MoveForwardAction);
    Bind("Right", {ETriggerEvent::Triggered, ETriggerEvent::Completed}, &ATalmoPlayer::MoveRightAction);
    Bind("Turn", {ETriggerEvent::Triggered, ETriggerEvent::Completed}, &ATalmoPlayer::TurnAxis);
    Bind("IndexAmountLeft", {ETriggerEvent::Triggered, ETriggerEvent::Completed, ETriggerEvent::Canceled}, &ATalmoPlayer::OnIndexAmountLeft);
    Bind("IndexAmountRight", {ETriggerEvent::Triggered, ETriggerEvent::Completed, ETriggerEvent::Canceled}, &ATalmoPlayer::OnIndexAmountRight);
    Bind("GripAmountLeft", {ETriggerEvent::Triggered, ETriggerEvent::Completed}, &ATalmoPlayer::OnGripAmountLeft);
    Bind("GripAmountRight", {ETriggerEvent::Triggered, ETriggerEvent::Completed}, &ATalmoPlayer::OnGripAmountRight);
    BindPlain("GrabLeft", ETriggerEvent::Started, &ATalmoPlayer::OnGrabLeftPressed);
    BindPlain("GrabLeft", ETriggerEvent::Completed, &ATalmoPlayer::OnGrabLeftReleased);
    // An action can end as Canceled instead of Completed. Both lead to the release handler, so a
    // grab that was started still gets its release.
    BindPlain("GrabLeft", ETriggerEvent::Canceled, &ATalmoPlayer::OnGrabLeftReleased);
    BindPlain("GrabRight", ETriggerEvent::Started, &ATalmoPlayer::OnGrabRightPressed);
    BindPlain("GrabRight", ETriggerEvent::Completed, &ATalmoPlayer::OnGrabRightReleased);
    BindPlain("GrabRight", ETriggerEvent::Canceled, &ATalmoPlayer::OnGrabRightReleased);
    BindPlain("Interact", ETriggerEvent::Started, &ATalmoPlayer::OnInteractAction);
    BindPlain("Enter", ETriggerEvent::Started, &ATalmoPlayer::OnEnterAction);

    APlayerController* PC = Cast<APlayerController>(GetController());
    // Without a player controller Subsystem is null and the contexts are skipped, while the
    // bindings made above stay in place.
    if (UEnhancedInputLocalPlayerSubsystem* Subsystem = PC ? PC->GetEnhancedInputSubsystem() : nullptr)
    {
        if (UInputMappingContext* Quest = LoadObject<UInputMappingContext>(nullptr, "/Game/Talmorune/Input/IMC_Quest.IMC_Quest"))
            Subsystem->AddMappingContext(Quest, 0);
        // Both contexts are added whatever VRMode says. Desktop has priority 1 against 0 for
        // Quest, so its mappings are considered first where the two use the same key.
        if (UInputMappingContext* Desktop = LoadObject<UInputMappingContext>(nullptr, "/Game/Talmorune/Input/IMC_Desktop.IMC_Desktop"))
            Subsystem->AddMappingContext(Desktop, 1);
    }
}

void ATalmoPlayer::OnForwardPressed()
{
    // WHeld makes a repeated press count once until W is released. While an STS73 is driven the
    // press is dropped before any state changes, so it leaves no tap behind.
    if (IsDead || WHeld || Cast<ATalmoSTS73>(Driving)) return;
    WHeld = true;
    const double Now = GetWorld()->GetTimeSeconds();
    // The boat registers its own taps.
    if (ATalmoBoat* Boat = Cast<ATalmoBoat>(Driving)) Boat->RegisterForwardTap(Now);
    else if (Driving && BoostVehicle.Get() == Driving)
    {
        // Taps at 10.0 and 10.2 s give 0.2, a double tap if DoubleTapSeconds is at least that. The
        // reset value -1000 makes the gap huge: at 5 s it is 1005. The lower bound rejects a
        // stored time later than now.
        const double SinceLast = Now - LastVehicleWPressTime;
        // The result is assigned, not just switched on: a double tap with no driver, the engine
        // not running or the brake held stores false.
        if (SinceLast >= 0 && SinceLast <= DoubleTapSeconds)
            Driving->SpeedBoost = Driving->Driver && Driving->Ignition == ETalmoIgnition::Running && !Driving->BrakeHeld;
    }
    if (Driving || Seat || bIsCrouched)
    {
        // Driving, sitting or crouching ends the run and forgets the last walking tap, so the
        // first press after standing up cannot pair with an older one.
        Running = false;
        LastWPressTime = -1000;
    }
    else
    {
        const double SinceLast = Now - LastWPressTime;
        if (SinceLast >= 0 && SinceLast <= DoubleTapSeconds) Running = true;
        LastWPressTime = Now;
    }
    // Vehicle taps have their own clock, and BoostVehicle remembers which vehicle took the tap. A
    // tap in one vehicle followed by a quick tap in another therefore gives no boost. Both are
    // written after the test above, which needs the previous values.
    LastVehicleWPressTime = Driving ? Now : -1000;
    BoostVehicle = Driving;
}

// Ends what a double tap began, so running and boost last no longer than W is held. It has no
// early return, so WHeld is cleared even for a dead player and the next press is not blocked.
void ATalmoPlayer::OnForwardReleased()
{
    WHeld = false;
    Running = false;
    GetCharacterMovement()->MaxWalkSpeed = WalkSpeedCm;
    if (Driving) Driving->SpeedBoost = false;
}

void ATalmoPlayer::MoveForward(float Value)
{
    if (IsDead || ClimbingOut || IsSeaIncidentVictim(this) || Cast<ATalmoSTS73>(Driving)) return;
    if (Driving)
    {
        // Letting go or reversing ends the boost; a partial forward value such as 0.3 keeps it.
        if (Value <= 0.f) Driving->SpeedBoost = false;
        Driving->ThrottleInput = DriveInput(Value);
        return;
    }
    if (Seat) return;
    // Zero does not end the run here, only backward input does; letting go of W is handled by
    // OnForwardReleased.
    if (Value < 0.f) Running = false;
    AddMovementInput(WalkYaw().RotateVector(FVector(1, 0, 0)), Value);
}

// Mirrors MoveForward with the same refusals, but steers the vehicle or walks sideways, and leaves
// Running and SpeedBoost alone.
void ATalmoPlayer::MoveRight(float Value)
{
    if (IsDead || ClimbingOut || IsSeaIncidentVictim(this) || Cast<ATalmoSTS73>(Driving)) return;
    if (Driving)
    {
        Driving->SteeringInput = DriveInput(Value);
        return;
    }
    if (Seat) return;
    AddMovementInput(WalkYaw().RotateVector(FVector(0, 1, 0)), Value);
}

FRotator ATalmoPlayer::WalkYaw() const
{
    // In VR the head leads: the headset camera's world yaw, which snap turns also turn. On the desktop the view.
    double Yaw = GetActorRotation().Yaw;
    // VR without a camera falls through to the controller's yaw, and with no controller either the
    // actor's own yaw stands.
    if (VRMode && Camera) Yaw = Camera->GetComponentRotation().Yaw;
    else if (const AController* C = GetController()) Yaw = C->GetControlRotation().Yaw;
    // Pitch and roll are dropped, so looking down does not tilt the walking direction into the
    // ground. At yaw 90 the forward vector (1, 0, 0) becomes (0, 1, 0).
    return FRotator(0, Yaw, 0);
}

// Gates throttle and steering on HandsOnWheel. On the desktop with hands off, 0.005 returns 0,
// while 0.5 sets the flag and is passed on in the same call. The flag is not cleared here, so
// later small values pass too.
float ATalmoPlayer::DriveInput(float Value)
{
    // On the desktop the first real input puts the hands on the wheel; in VR only the cab controls do.
    if (!VRMode && FMath::Abs(Value) > 0.01f) HandsOnWheel = true;
    return HandsOnWheel ? Value : 0.f;
}

void ATalmoPlayer::MoveForwardAction(const FInputActionValue& Value) { MoveForward(Value.Get<float>()); }
void ATalmoPlayer::MoveRightAction(const FInputActionValue& Value) { MoveRight(Value.Get<float>()); }

void ATalmoPlayer::LookYawAxis(float Value)
{
    // The order matters: the STS73 is offered the delta before the VRMode test, so it gets it in
    // VR too, and a true result ends the handling here. The last argument is true for yaw and
    // false for pitch.
    if (IsDead || ATalmoSTS73::HandlePlayerMouseDelta(this, Value, true) || VRMode) return;
    const AController* C = GetController();
    if (!C || C->IsLookInputIgnored()) return;
    // Deltas are summed, not applied, so several events before the sum is used all count.
    PendingYaw += Value * MouseSensitivityYaw;
}

void ATalmoPlayer::LookPitchAxis(float Value)
{
    // The same gates as LookYawAxis, with false to mark the vertical delta.
    if (IsDead || ATalmoSTS73::HandlePlayerMouseDelta(this, Value, false) || VRMode) return;
    const AController* C = GetController();
    if (!C || C->IsLookInputIgnored()) return;
    PendingPitch += Value * MouseSensitivityPitch;
}

void ATalmoPlayer::LookAxis(const FInputActionValue& Value)
{
    const FVector2D V = Value.Get<FVector2D>();
    LookYawAxis(static_cast<float>(V.X));
    LookPitchAxis(static_cast<float>(V.Y));
}

void ATalmoPlayer::TurnAxis(const FInputActionValue& Value)
{
    if (!VRMode || IsDead) return;
    const float V = Value.Get<float>();
    if (FMath::Abs(V) < 0.25f) SnapTurnArmed = true;
    if (!SnapTurnArmed || FMath::Abs(V) <= 0.7f) return;
    // Turn about the headset, not the capsule.
    const FVector EyeBefore = Camera->GetComponentLocation();
    // Rotating the actor swings an off-centre headset around the actor's origin: 40 cm away, a 30
    // degree turn moves it about 21 cm. The old eye position must be read before the turn and the
    // new one after it, so that the offset cancels this shift.
    AddActorWorldRotation(FRotator(0, V > 0 ? 30 : -30, 0));
    AddActorWorldOffset(EyeBefore - Camera->GetComponentLocation());
    SnapTurnArmed = false;
}

void ATalmoPlayer::OnEscapePressed()
{
    // The world test keeps Escape from closing the application in an editor world. Passing false
    // asks for an orderly exit, not a forced one.
    if (GetWorld() && GetWorld()->IsGameWorld()) FPlatformMisc::RequestExit(false);
}

void ATalmoPlayer::CycleHandPose()
{
    if (VRMode || Driving) return;
    HandsShown = true;
    InspectClosure = 0.f;
    // The modulo wraps the last pose to the first: with five poses, 4 is followed by 0.
    PoseIndex = (PoseIndex + 1) % NumHandPoses;
    PoseName = HandPoseName(PoseIndex);
    ShowTimedMessage(FString("Pose: ") + PoseName.ToString() + " | F8: proxima | F7: fechar");
}

void ATalmoPlayer::OnHandsTogglePressed()
{
    if (IsDead || VRMode || Driving) return;
    // Closure and wrist roll are reset on both showing and hiding, so the hands reappear open and
    // unturned.
    InspectClosure = 0.f;
    WristRoll = 0.f;
    HandsShown = !HandsShown;
    ShowTimedMessage("F6: mostrar/guardar maos | Segure F7: fechar | Roda: girar antebracos");
}

void ATalmoPlayer::OnCloseHandsPressed()
{
    // Closing clears the pose name but leaves PoseIndex, so releasing F7 does not bring the pose
    // back and the next F8 continues from the old index.
    if (!HandsShown) return;
    InspectClosure = 1.f;
    PoseName = NAME_None;
}

void ATalmoPlayer::OnCloseHandsReleased() { InspectClosure = 0.f; }

void ATalmoPlayer::WristAxis(float Value)
{
    // The axis reports 0 every idle frame; only a notch acts (a lever pulse must not be cut short).
    if (Value == 0.f) return;
    // A selected lever takes the wheel before the wrists do, and the return keeps one notch from
    // doing both. Only the sign counts, so 3 gives full 1. Selection 1 is lift and any other
    // nonzero value is tilt.
    if (Driving && SelectedLever != 0)
    {
        // A pulse the cab controls let run out.
        LeverPulseTime = 0.25f;
        (SelectedLever == 1 ? Driving->LiftLeverInput : Driving->TiltLeverInput) = Value > 0.f ? 1.f : -1.f;
        return;
    }
    // Each unit adds 14 and the sum is held within 80 either way: from 70, one notch gives 84,
    // stored as 80.
    if (HandsShown || HeldLeft || HeldRight || ReachingLeft || ReachingRight)
        WristRoll = FMath::Clamp(WristRoll + 14.f * Value, -80.f, 80.f);
}

void ATalmoPlayer::OnHelpPressed() { HelpShown = !HelpShown; }

void ATalmoPlayer::OnDebugGripPressed() { DebugGrip = !DebugGrip; }

void ATalmoPlayer::OnCrouchPressed()
{
    if (VRMode || IsDead || Seat || Driving || Swimming || ClimbingOut) return;
    // Crouch and UnCrouch are requests that the character movement carries out, and standing up
    // can be refused under a low ceiling. The toggle therefore reads bIsCrouched instead of
    // keeping its own flag.
    if (bIsCrouched) UnCrouch();
    else Crouch();
}

void ATalmoPlayer::OnToolAction()
{
    if (IsDead) return;
    // The reach stacker claims the key for its twistlocks, so held tools do not react while it is
    // driven.
    if (ATalmoReach* Reach = Cast<ATalmoReach>(Driving))
    {
        Reach->OnTwistlockKey();
        return;
    }
    // The right hand goes first, but only with a torch. Any other right-hand item, or none, passes
    // the key to the tool in the left hand.
    ATalmoTool* Right = Cast<ATalmoTool>(HeldRight);
    if (Right && Right->IsTorch) Right->ToggleFlame();
    else if (ATalmoTool* Left = Cast<ATalmoTool>(HeldLeft)) Left->ToggleFlame();
}

void ATalmoPlayer::OnToolLeft()
{
    // A dead player yields a null tool, so one test covers death, an empty hand and a held item
    // that is not a tool.
    if (ATalmoTool* Tool = IsDead ? nullptr : Cast<ATalmoTool>(HeldLeft)) Tool->ToggleFlame();
}

void ATalmoPlayer::OnToolRight()
{
    if (ATalmoTool* Tool = IsDead ? nullptr : Cast<ATalmoTool>(HeldRight)) Tool->ToggleFlame();
}

void ATalmoPlayer::LiftAxis(const FInputActionValue& Value)
{
    // Stores the analog value as it comes, including the final zero that returns the lever to
    // neutral. WristAxis writes the same field as a timed pulse instead.
    if (Driving && Driving->UsesHydraulicLevers()) Driving->LiftLeverInput = Value.Get<float>();
}

void ATalmoPlayer::TiltAxis(const FInputActionValue& Value)
{
    if (Driving && Driving->UsesHydraulicLevers()) Driving->TiltLeverInput = Value.Get<float>();
}

// The reach stacker's docking monitor and spreader and the crane's and tow truck's double click act only
// while the player drives that machine.
void ATalmoPlayer::OnDockMonitorPressed()
{
    if (ATalmoReach* Reach = Cast<ATalmoReach>(Driving)) Reach->MonitorExpanded = !Reach->MonitorExpanded;
}
void ATalmoPlayer::OnSpreaderYawMinusPressed()
{
    // The value stays until a release, and the latest press wins: with Z held, pressing X changes
    // -1 to 1.
    if (ATalmoReach* Reach = Cast<ATalmoReach>(Driving)) Reach->SpreaderYawInput = -1.f;
}
void ATalmoPlayer::OnSpreaderYawPlusPressed()
{
    if (ATalmoReach* Reach = Cast<ATalmoReach>(Driving)) Reach->SpreaderYawInput = 1.f;
}
// Either key's release stops the slew, even while the other is still held.
void ATalmoPlayer::OnSpreaderYawReleased()
{
    if (ATalmoReach* Reach = Cast<ATalmoReach>(Driving)) Reach->SpreaderYawInput = 0.f;
}
void ATalmoPlayer::OnGrabRightDoubleClick()
{
    // On foot or in any other machine a double click does nothing more here, as casting a null
    // Driving also gives null.
    if (Cast<ATalmoSTS73>(Driving)) ATalmoSTS73::HandlePlayerClick(this);
    else if (Cast<ATalmoTowTruck>(Driving)) ClickCabControl();   // the panel counts the second click as a double click
}

// One control brakes in a vehicle and jumps or climbs on foot. BrakeHeld also makes
// OnForwardPressed refuse a boost.
void ATalmoPlayer::OnBrakePressed()
{
    if (Driving) Driving->BrakeHeld = true;
    else JumpOrClimb();
}

void ATalmoPlayer::OnBrakeReleased()
{
    if (Driving) Driving->BrakeHeld = false;
    else StopJumping();
}

// The four amounts are clamped to 0 to 1, so 1.2 is stored as 1 and a negative reading as 0. They
// are plain stored values; the grab events arrive separately.
void ATalmoPlayer::OnGripAmountLeft(const FInputActionValue& Value) { GripAmountLeft = FMath::Clamp(Value.Get<float>(), 0.f, 1.f); }
void ATalmoPlayer::OnGripAmountRight(const FInputActionValue& Value) { GripAmountRight = FMath::Clamp(Value.Get<float>(), 0.f, 1.f); }
void ATalmoPlayer::OnIndexAmountLeft(const FInputActionValue& Value) { IndexAmountLeft = FMath::Clamp(Value.Get<float>(), 0.f, 1.f); }
void ATalmoPlayer::OnIndexAmountRight(const FInputActionValue& Value) { IndexAmountRight = FMath::Clamp(Value.Get<float>(), 0.f, 1.f); }
