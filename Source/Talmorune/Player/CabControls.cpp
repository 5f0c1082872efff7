// The driven vehicle's cab controls: the click on the wheel, the key or a lever, the right hand's reach for
// the ignition key, and where each hand belongs while seated.
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Machines/TowTruck.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Hands/GripGeometry.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Vehicles/Forklift.h"

#include "Engine/Input/PlayerController.h"
#include "Engine/Render/SkeletalMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"

namespace
{
constexpr double ClickReachCm = 130.0;          // a control counts only strictly between 0 and this along the ray
constexpr double PickRadiusCm = 9.0;
constexpr double WheelPickMarginCm = 3.0;       // beyond the rim's outer edge
constexpr double LeverPickHeightCm = 20.0;      // levers are picked at their knob, up the part's own Z
constexpr float EarliestTurnSeconds = 0.35f;
constexpr float TurnedEndSeconds = 1.15f;
constexpr float GiveUpSeconds = 2.5f;
constexpr double KeyToleranceSquared = 16.0;    // the right hand within 4 cm of its target

const char* const ReachMessage = "Alcancando a chave...";

// A capsule grip along the control's own Z axis, the palm turned onto it.
FTalmoGripProfile MakeControlProfile(ETalmoGripType Type, float CenterZ, float Radius)
{
    FTalmoGripProfile P;
    P.Type = Type;
    P.Surface = ETalmoGripSurface::Capsule;
    P.Center = FVector(0, 0, CenterZ);
    P.Axis = FVector(0, 0, 1);
    P.PalmRotation = FRotator(0, 0, -90);
    P.Radius = Radius;
    return P;
}

const FTalmoGripProfile& KeyProfile()
{
    static const FTalmoGripProfile P = MakeControlProfile(ETalmoGripType::Precision, 2.f, 0.7f);
    return P;
}

const FTalmoGripProfile& LeverProfile()
{
    static const FTalmoGripProfile P = MakeControlProfile(ETalmoGripType::Lever, 18.f, 1.6f);
    return P;
}

const FName& SteeringWheelName() { static const FName N("SteeringWheel"); return N; }
const FName& IgnitionKeyName() { static const FName N("IgnitionKey"); return N; }
const FName& LiftLeverName() { static const FName N("ControlLever_Lift"); return N; }
const FName& TiltLeverName() { static const FName N("ControlLever_Tilt"); return N; }
}  // namespace

void ATalmoPlayer::ClickCabControl()
{
    if (!Driving) return;
    const FVector RayStart = Camera->GetComponentLocation();
    const FVector RayDir = Camera->GetForwardVector();
    if (ATalmoTowTruck* Tow = Cast<ATalmoTowTruck>(Driving))
    {
        // With the cursor shown (windowed desktop play) the panel is clicked where the mouse points, not where the
        // camera looks; a failed deprojection falls back to the camera ray.
        FVector PanelStart = RayStart, PanelDir = RayDir;
        const APlayerController* PC = Cast<APlayerController>(GetController());
        FVector MouseStart, MouseDir;
        if (PC && PC->bShowMouseCursor && !VRMode && PC->DeprojectMousePositionToWorld(MouseStart, MouseDir))
        {
            PanelStart = MouseStart;
            PanelDir = MouseDir;
        }
        if (Tow->ClickPanelByRay(PanelStart, PanelDir)) return;
    }
    if (ATalmoReach* Reach = Cast<ATalmoReach>(Driving); Reach && Reach->HitsDockMonitor(RayStart, RayDir))
    {
        Reach->MonitorExpanded = !Reach->MonitorExpanded;
        return;
    }

    // Earlier candidates win ties: a later one must score strictly lower.
    const FName* const Candidates[] = {&SteeringWheelName(), &IgnitionKeyName(), &LiftLeverName(), &TiltLeverName()};
    int32 Winner = -1;
    double BestScore = 1.0;
    for (int32 i = 0; i < 4; ++i)
    {
        const UStaticMeshComponent* Part = Driving->FindPart(*Candidates[i]);
        if (!Part) continue;
        const FTransform& PartTransform = Part->GetComponentTransform();
        const bool bLever = Candidates[i]->ToString().StartsWith("Control", ESearchCase::IgnoreCase);
        const FVector PickPoint = bLever ? PartTransform.GetLocation() + PartTransform.GetUnitAxis(EAxis::Z) * LeverPickHeightCm
                                         : PartTransform.GetLocation();
        double Radius = PickRadiusCm;
        if (i == 0)
        {
            const FTalmoSteeringWheelParams Wheel = GetSteeringWheelParams(Driving);
            Radius = Wheel.RingRadius + Wheel.Radius + WheelPickMarginCm;
        }
        const double T = FVector::DotProduct(PickPoint - RayStart, RayDir);
        if (!(T > 0.0 && T < ClickReachCm)) continue;
        const double Score = FVector::Dist(PickPoint, RayStart + RayDir * T) / Radius;
        if (Score < BestScore)
        {
            BestScore = Score;
            Winner = i;
        }
    }

    switch (Winner)
    {
    case 0:
        HandsOnWheel = !HandsOnWheel;
        SelectedLever = 0;
        ShowTimedMessage(HandsOnWheel ? "Maos no volante. WASD: dirigir." : "Volante solto.");
        return;
    case 1:
        if (KeyReachTime >= 0.f) return;  // a reach already runs
        KeyReachTime = 0.f;
        KeyTurned = false;
        ShowTimedMessage(ReachMessage);
        return;
    case 2:
    case 3:
    {
        const int32 Lever = Winner - 1;  // 1 lift, 2 tilt
        SelectedLever = SelectedLever == Lever ? 0 : Lever;
        ShowTimedMessage("Roda do mouse: mover alavanca. Clique no volante para retornar.");
        return;
    }
    default:
        ShowTimedMessage("Aponte a mira para o volante, a chave ou uma alavanca e clique.");
    }
}

void ATalmoPlayer::StartKeyReach()
{
    if (!Driving || KeyReachTime >= 0.f) return;
    KeyReachTime = 0.f;
    KeyTurned = false;
    ShowTimedMessage(ReachMessage);
}

void ATalmoPlayer::TickKeyReach(float DeltaSeconds)
{
    if (!Driving)
    {
        KeyReachTime = -1.f;
        SelectedLever = 0;
        return;
    }
    if (LeverPulseTime > 0.f)
    {
        LeverPulseTime -= DeltaSeconds;
        if (LeverPulseTime <= 0.f)
        {
            Driving->LiftLeverInput = 0.f;
            Driving->TiltLeverInput = 0.f;
        }
    }
    if (KeyReachTime < 0.f) return;
    KeyReachTime += DeltaSeconds;
    if (KeyTurned)
    {
        if (KeyReachTime > TurnedEndSeconds) KeyReachTime = -1.f;
        return;
    }
    if (KeyReachTime > EarliestTurnSeconds)
    {
        const FVector Target = GetCabHandTransform(false).GetLocation();
        if (FVector::DistSquared(RightHand->GetComponentLocation(), Target) < KeyToleranceSquared)
        {
            Driving->ToggleIgnition();
            KeyTurned = true;
            if (KeyReachTime > TurnedEndSeconds) KeyReachTime = -1.f;
            return;
        }
    }
    if (KeyReachTime > GiveUpSeconds)
    {
        KeyReachTime = -1.f;
        ShowTimedMessage("Nao foi possivel alcancar a chave.");
    }
}

FTransform ATalmoPlayer::GetCabHandTransform(bool bLeftHand) const
{
    if (!Driving) return FTransform();

    // Hands on a wheel the vehicle does not have stay at the seated rest instead of the rim's place at the origin.
    FTransform Pose;
    if (HandsOnWheel && Driving->FindPart(SteeringWheelName()))
    {
        Pose = Driving->GetSteeringGripTransform(bLeftHand);
    }
    else
    {
        const FQuat Frame = Driving->GetActorQuat();
        const double Side = bLeftHand ? -25.0 : 25.0;
        const FVector Rest = Driving->GetDriverViewLocation() + Frame.RotateVector(FVector(22, Side, -59));
        const FQuat Rotation = Frame * FRotator(-65, 0, bLeftHand ? -12 : 12).Quaternion();
        Pose = FTransform(Rotation, Rest);
    }

    // A control in use takes its hand off the base pose: the left hand the levers, the right hand the key.
    const FName* Control = nullptr;
    const FTalmoGripProfile* Profile = nullptr;
    if (bLeftHand)
    {
        const int32 Lever = LeftHandLever(*Driving, SelectedLever);
        if (Lever != 0) Control = Lever == 1 ? &LiftLeverName() : &TiltLeverName();
        Profile = &LeverProfile();
    }
    else if (KeyReachTime >= 0.f)
    {
        Control = &IgnitionKeyName();
        Profile = &KeyProfile();
    }
    if (Control)
    {
        if (const UStaticMeshComponent* Part = Driving->FindPart(*Control))
            return ComputeGripHandTransform(*Profile, Part->GetComponentTransform(), bLeftHand);
    }
    return Pose;
}
