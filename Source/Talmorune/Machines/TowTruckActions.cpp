// ATalmoTowTruck: the twelve panel actions, the travel sequence, the bed queries and the per-frame tick with the
// drive interlock, the bed hydraulics and the levers.
#include "Talmorune/Machines/TowTruck.h"

#include "Talmorune/Player/Player.h"

#include "Engine/Render/SceneCapture.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"

namespace
{
// Caps the step used for wheels, bed, cable and winch, so a long frame moves the slide at most 4
// cm, the tilt 0.4 degrees and the cable 11 cm. The base vehicle tick still gets the full frame
// time.
constexpr float MaxFrameSeconds = 0.1f;
constexpr float SlideRate = 40.f;     // cm/s
constexpr float TiltRate = 4.f;       // degrees/s
constexpr float CableRate = 110.f;    // cm/s
constexpr float MaxSlide = 200.f;
constexpr float MaxTilt = 20.f;
constexpr float MaxCable = 1600.f;
// Turns travelled distance into wheel rotation: 47.5 cm of travel is one radian.
constexpr float WheelRadius = 47.5f;  // cm

}  // namespace

// Makes each target equal to the present position, so nothing is left to move when the hydraulics
// run again. This differs from a pause, which keeps the targets. PTO, the Stop latch and the
// straps are left alone.
void ATalmoTowTruck::FreezeBed()
{
    SlideTarget = Slide;
    TiltTarget = Tilt;
    CableTarget = CablePaidOut;
    Paused = false;
    ActiveAction = -1;
    WinchDirection = 0.f;
    PreparingTravel = false;
}

// The limit falls as the bed slides out: the formula gives 27.4 degrees at Slide 0, capped to 20,
// and about 14.8 degrees at Slide 200.
float ATalmoTowTruck::GetTiltLimit() const
{
    return FMath::Min(static_cast<float>(FMath::RadiansToDegrees(FMath::Atan2(108.0, Slide + 208.0))), MaxTilt);
}

// The position limits match those that end the travel sequence in Tick, so a finished sequence
// also satisfies this check. A hooked car must be strapped and within 1 cm of its end position;
// the paid-out cable counts only when no car is hooked.
bool ATalmoTowTruck::IsReadyToDrive() const
{
    if (PTO || EmergencyStop || Paused || Slide >= 0.2f || Tilt >= 0.1f) return false;
    return Cargo ? (Secured && CargoPosition >= CargoEnd - 1.f) : CablePaidOut < 1.f;
}

bool ATalmoTowTruck::IsHydraulicMotionPending() const
{
    // Tilt is compared with the reachable goal, not the raw target. At Slide 200 a target of 20
    // stops near 14.8 degrees, and without the Min that movement would count as pending forever.
    return FMath::Abs(Slide - SlideTarget) > 0.2f || FMath::Abs(Tilt - FMath::Min(TiltTarget, GetTiltLimit())) > 0.1f ||
           FMath::Abs(CablePaidOut - CableTarget) > 1.f || WinchDirection != 0.f || PreparingTravel;
}

bool ATalmoTowTruck::IsBedAtGround() const
{
    // The root sits 175 cm above ground level, so -170 accepts a ramp edge up to 5 cm above the
    // ground.
    return Slide > 195.f && Tilt > 13.5f && GetRampTipLocation().Z - GetActorLocation().Z < -170.0;
}

bool ATalmoTowTruck::IsBedStowed() const { return Slide < 0.2f && Tilt < 0.1f; }

FVector ATalmoTowTruck::GetRampTipLocation() const
{
    return Deck->GetComponentTransform().TransformPosition(FVector(-458, 0, 108));
}

// Only sets targets and flags; Tick does the moving over later frames and releases the PTO at the
// end. Both refusals come before the first change, so a refused call leaves the state as it was.
bool ATalmoTowTruck::PrepareTravel()
{
    if (FMath::Abs(Speed) > 1.f)
    {
        Tell("Pare o caminhao antes de preparar a plataforma.");
        return false;
    }
    if (Cargo && CargoPosition < CargoEnd - 1.f)
    {
        Tell("Carro ainda fora da posicao: conclua PUXAR ou DESCER antes de viajar.");
        return false;
    }
    // With a car hooked the cable holds its present length; without one the target becomes 0 below
    // and the cable winds in.
    CableTarget = CablePaidOut;
    Paused = false;
    EmergencyStop = false;
    PTO = true;
    if (Cargo) Secured = true;
    else CableTarget = 0.f;
    WinchDirection = 0.f;
    TiltTarget = 0.f;
    SlideTarget = 0.f;
    PreparingTravel = true;
    ActiveAction = static_cast<int32>(ETalmoTowAction::Travel);
    Tell("PREPARANDO VIAGEM: prendendo carga, nivelando e recolhendo. Aguarde liberar W/S.");
    return true;
}

bool ATalmoTowTruck::DoTowAction(ETalmoTowAction Action)
{
    if (!IsDriverAtControls()) return false;
    if (Ignition != ETalmoIgnition::Running)
    {
        Tell("Painel bloqueado: ligue o motor do caminhao e aguarde a partida.");
        return false;
    }
    // Handled ahead of the PTO and speed checks, so Stop also works while the truck rolls or the
    // PTO is off.
    if (Action == ETalmoTowAction::Stop)
    {
        FreezeBed();
        EmergencyStop = true;
        Tell("PARADA: movimentos interrompidos. Clique PTO para rearmar.");
        return true;
    }
    const bool bLoaded = Cargo && CargoPosition >= CargoEnd - 1.f;
    // Must precede the general gate below, which refuses every action while the Stop latch is set;
    // otherwise the latch could not be cleared from here.
    if (Action == ETalmoTowAction::PTO)
    {
        if (FMath::Abs(Speed) > 1.f)
        {
            Tell("Pare o caminhao e ligue o motor primeiro.");
            return false;
        }
        // With a loaded car this click clears the Stop latch too, because PrepareTravel resets it.
        if (bLoaded) return PrepareTravel();
        // Stop has already frozen the targets, so rearming does not resume the interrupted
        // movement.
        if (EmergencyStop)
        {
            EmergencyStop = false;
            PTO = true;
            Tell("Hidraulica rearmada.");
            return true;
        }
        // With the bed out or loose cable, switching off would leave the truck held by the drive
        // interlock, so the click starts the travel sequence instead.
        if (PTO && (!IsBedStowed() || (!Cargo && CablePaidOut > 1.f))) return PrepareTravel();
        FreezeBed();
        PTO = !PTO;
        Tell(PTO ? "PTO ligado, freio aplicado. Painel habilitado." : "PTO desligado. Pronto para dirigir.");
        return true;
    }

    // A stationary truck engages the PTO by itself on any action that gets here, unless Stop is
    // latched.
    if (!PTO && !EmergencyStop && FMath::Abs(Speed) < 1.f) PTO = true;
    if (!PTO || EmergencyStop || FMath::Abs(Speed) >= 1.f)
    {
        Tell("Operacao bloqueada: pare o caminhao e ligue o motor.");
        return false;
    }

    switch (Action)
    {
    case ETalmoTowAction::SlideOut:
    case ETalmoTowAction::SlideIn:
    case ETalmoTowAction::TiltUp:
    case ETalmoTowAction::TiltDown:
        if (Cargo && !Secured && WinchDirection != 0.f)
        {
            Tell("Pare o cabo antes de mover a plataforma.");
            return false;
        }
        // SlideIn also levels the bed, since Tick retracts only below 0.2 degrees of tilt.
        if (Action == ETalmoTowAction::SlideOut) SlideTarget = MaxSlide;
        else if (Action == ETalmoTowAction::SlideIn) SlideTarget = TiltTarget = 0.f;
        else if (Action == ETalmoTowAction::TiltUp)
        {
            TiltTarget = MaxTilt;
            // Tick permits tilt only from 30 cm of slide, so a stowed bed is first sent out to 32.
            // A target further out is kept.
            SlideTarget = FMath::Max(SlideTarget, 32.f);
        }
        else TiltTarget = 0.f;
        return true;
    case ETalmoTowAction::Cable:
        if (Cargo)
        {
            Tell("Cabo engatado: use PUXAR ou DESCER.");
            return false;
        }
        // Adds to the target, not to the length already paid out, so quick clicks accumulate: 300,
        // 600 and so on, with the sixth from zero capped at 1600.
        CableTarget = FMath::Min(CableTarget + 300.f, MaxCable);
        return true;
    case ETalmoTowAction::Hook:
        if (Cargo)
        {
            // Body x grows toward the loaded end, so a car more than 3 cm past its hooking
            // position still counts as being on its way up.
            if (WinchDirection != 0.f || CargoPosition > CargoStart + 3.f)
            {
                Tell("Descarregue completamente antes de desengatar.");
                return false;
            }
            ReleaseCargo();
            return true;
        }
        if (!IsBedAtGround())
        {
            Tell("Deslize e incline ate a ponta da rampa tocar o solo.");
            return false;
        }
        if (AActor* Car = FindHookCandidate())
        {
            HookCargo(Car);
            Tell("Gancho conectado ao ponto frontal. PUXAR para carregar.");
            return true;
        }
        Tell("Alinhe um carro atras da rampa e solte cabo suficiente (CABO +3m).");
        return false;
    case ETalmoTowAction::Pull:
    case ETalmoTowAction::Lower:
        if (!Cargo || Secured || !IsBedAtGround())
        {
            Tell("Engate um carro, solte cintas e apoie a rampa no solo.");
            return false;
        }
        {
            // Both positions are measured afresh from the current poses, because the bed may have
            // moved since the last winch run. The car's bounds end at deck x 85: with a half
            // length of 230 its centre stops at deck x -145, then converted to body x.
            const FTransform Body = ModelRoot->GetComponentTransform();
            const FVector Centre = Cargo->GetActorLocation() + Cargo->GetActorQuat().RotateVector(CargoCentre);
            CargoPosition = static_cast<float>(Body.InverseTransformPosition(Centre).X);
            CargoEnd = static_cast<float>(
                Body.InverseTransformPosition(Deck->GetComponentTransform().TransformPosition(FVector(85 - CargoHalfExtent.X, 0, 117))).X);
            // Identity means not recorded. Clearing it keeps Tick from putting the car back at its
            // old loaded place.
            CargoDeckTransform = FTransform::Identity;
        }
        WinchDirection = Action == ETalmoTowAction::Pull ? 1.f : -1.f;
        Tell(Action == ETalmoTowAction::Pull ? "Guincho recolhendo cabo..." : "Guincho liberando o carro lentamente...");
        return true;
    case ETalmoTowAction::Straps:
        if (!Cargo || WinchDirection != 0.f || CargoPosition < CargoEnd - 1.f)
        {
            Tell("Carregue o carro completamente primeiro.");
            return false;
        }
        Secured = !Secured;
        Tell(Secured ? "Quatro cintas apertadas. Carro fixado para transporte." : "Cintas soltas. Apoie a rampa antes de descarregar.");
        return true;
    case ETalmoTowAction::Travel:
        return PrepareTravel();
    default:
        return false;
    }
}

bool ATalmoTowTruck::ShouldRunHydraulics() const
{
    // A pause only suspends the steps and leaves the targets, so movement continues once it is
    // lifted.
    return IsDriverAtControls() && PTO && !EmergencyStop && Ignition == ETalmoIgnition::Running && FMath::Abs(Speed) < 1.f && !Paused;
}

void ATalmoTowTruck::Tick(float DeltaSeconds)
{
    const float Dt = FMath::Min(DeltaSeconds, MaxFrameSeconds);

    // 1. Drive interlock: braked and without throttle until the bed, cable and load allow driving.
    if (IsReadyToDrive()) Super::Tick(DeltaSeconds);
    else
    {
        // The driver's own inputs are overridden just for the base tick and then restored, so they
        // apply again once the interlock opens.
        const bool SavedBrake = BrakeHeld;
        const float SavedThrottle = ThrottleInput;
        BrakeHeld = true;
        ThrottleInput = 0.f;
        Super::Tick(DeltaSeconds);
        BrakeHeld = SavedBrake;
        ThrottleInput = SavedThrottle;
    }

    // 2. Without the driver or the engine the bed holds and the levers let go.
    if (!IsDriverAtControls() || Ignition != ETalmoIgnition::Running)
    {
        // Runs on every such frame, so movements do not resume when the driver returns. Leaving
        // the controls keeps the PTO engaged; only a stopped engine drops it.
        FreezeBed();
        LiftLeverInput = TiltLeverInput = 0.f;
        if (Ignition != ETalmoIgnition::Running) PTO = false;
    }

    // 3. Road wheels: spin about the axle, then the steering yaw on the front pair.
    WheelSpin = static_cast<float>(FMath::Fmod(WheelSpin + Speed * Dt / WheelRadius, 2.0 * UE_PI));
    for (int32 i = 0; i < RoadWheels.Num(); ++i)
    {
        const FQuat Spin(FVector(0, 1, 0), WheelSpin);
        const FQuat Steer(FVector(0, 0, 1), i < 2 ? FMath::DegreesToRadians(SteeringAngle) : 0.0);
        // The right-hand rotation applies first. In the other order the steered axle would itself
        // turn with the spin.
        RoadWheels[i]->SetRelativeRotation(Steer * Spin);
    }

    // 4. Hydraulics.
    if (ShouldRunHydraulics())
    {
        // The lever sets how far the target leads the bed, not the speed: at Tilt 5, half lever
        // gives a target of 15. Using either lever cancels the travel sequence.
        if (FMath::Abs(LiftLeverInput) > 0.01f)
        {
            TiltTarget = FMath::Clamp(Tilt + MaxTilt * LiftLeverInput, 0.f, MaxTilt);
            if (LiftLeverInput > 0.f) SlideTarget = FMath::Max(SlideTarget, 32.f);
            PreparingTravel = false;
        }
        if (FMath::Abs(TiltLeverInput) > 0.01f)
        {
            PreparingTravel = false;
            SlideTarget = FMath::Clamp(Slide + 120.f * TiltLeverInput, 0.f, MaxSlide);
        }
        const float Limit = GetTiltLimit();
        const float NewSlide = FMath::FStepToWithoutSnap(Slide, SlideTarget, SlideRate * Dt);
        // A retraction waits until the bed is level: a tilted bed would drag its ramp edge.
        if (NewSlide >= Slide || Tilt < 0.2f) Slide = NewSlide;
        // Below 30 cm of slide the bed is driven level. As it slides further out the falling limit
        // lowers the tilt with it.
        const float TiltGoal = Slide >= 30.f ? FMath::Min(TiltTarget, Limit) : 0.f;
        Tilt = FMath::FStepToWithoutSnap(Tilt, TiltGoal, TiltRate * Dt);
        CablePaidOut = FMath::FStepToWithoutSnap(CablePaidOut, CableTarget, CableRate * Dt);
        // A loaded car keeps its cable out, so the cable length matters only without one. The
        // drive interlock opens on the next tick, as it is checked at the start.
        if (PreparingTravel && Slide < 0.2f && Tilt < 0.1f && (Cargo || CablePaidOut < 1.f))
        {
            PTO = false;
            PreparingTravel = false;
            Tell("Plataforma travada. PTO desligado. WASD para dirigir.");
        }
    }

    // 5. The hooked car: winch step or the loaded carriage.
    if (Cargo)
    {
        // While the winch is not stepping, a loaded car is put back at its recorded place on the
        // deck each frame, so it follows the bed's slide and tilt.
        if (ShouldRunHydraulics() && WinchDirection != 0.f) StepWinch(Dt);
        else if (CargoPosition >= CargoEnd - 1.f && !IsIdentityTransform(CargoDeckTransform))
            Cargo->GetRootComponent()->SetRelativeTransform(CargoDeckTransform);
        RecordLoadedCargo();
    }

    // 6.
    if (ActiveAction != -1 && !Paused && !IsHydraulicMotionPending()) ActiveAction = -1;

    // 7-8.
    UpdateTowVisuals();
    // Captures one frame in four to limit rendering cost, after the visuals have been updated.
    if (Driver && GFrameCounter % 4 == 0) WorkCamera->CaptureScene();
}
