// One hand's grip target, from held and pending pickups, the crane's joysticks and
// the driven vehicle's lever, key and steering wheel, in that order.
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/HandRig.h"
#include "Talmorune/Machines/STS73.h"

#include "Engine/Input/XR.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/Vehicles/Forklift.h"

namespace
{
FTalmoGripProfile LeverProfile()
{
    FTalmoGripProfile P;
    P.Type = ETalmoGripType::Lever;
    P.Surface = ETalmoGripSurface::Capsule;
    P.Center = FVector(0, 0, 18);
    P.Axis = FVector(0, 0, 1);
    P.Radius = 1.6f;
    P.HalfLength = 3.f;
    return P;
}

FTalmoGripProfile KeyProfile()
{
    FTalmoGripProfile P;
    P.Type = ETalmoGripType::Precision;
    P.Surface = ETalmoGripSurface::Capsule;
    P.Center = FVector(0, 0, 2);
    P.Axis = FVector(0, 0, 1);
    P.Radius = 0.7f;
    P.HalfLength = 1.f;
    return P;
}

FTalmoGripProfile WheelProfile(const FTalmoSteeringWheelParams& Wheel)
{
    FTalmoGripProfile P;
    P.Type = ETalmoGripType::SteeringWheel;
    P.Surface = ETalmoGripSurface::Torus;
    P.Center = Wheel.Center;
    P.Axis = Wheel.Axis;
    P.Radius = Wheel.Radius;
    P.RingRadius = Wheel.RingRadius;
    return P;
}

bool IsCrane(const ATalmoForklift* Vehicle)
{
    static const FName CraneClass("TalmoSTS73");
    for (const UClass* C = Vehicle->GetClass(); C; C = C->GetSuperClass())
    {
        if (C->GetFName() == CraneClass) return true;
    }
    return false;
}

// A target on one of the vehicle's part meshes; none when the vehicle has no such part.
FTalmoGripTarget PartTarget(ATalmoForklift* Vehicle, FName PartName, const FTalmoGripProfile& Profile)
{
    FTalmoGripTarget Target;
    if (USceneComponent* Part = Vehicle->FindPart(PartName))
    {
        Target.Valid = true;
        Target.Object = Part;
        Target.Profile = Profile;
        Target.Transform = Part->GetComponentTransform();
    }
    return Target;
}
}  // namespace

int32 LeftHandLever(const ATalmoForklift& Vehicle, int32 SelectedLever)
{
    constexpr float Moving = 0.01f;
    if (FMath::Abs(Vehicle.LiftLeverInput) > Moving || SelectedLever == 1) return 1;
    if (FMath::Abs(Vehicle.TiltLeverInput) > Moving || SelectedLever == 2) return 2;
    return 0;
}

FTalmoGripTarget Hands::GetGripTarget(const FHandInputs& In, int32 Hand)
{
    ATalmoForklift* const Driving = In.Driving;
    static const FName LiftLever("ControlLever_Lift"), TiltLever("ControlLever_Tilt"), IgnitionKey("IgnitionKey"),
        SteeringWheel("SteeringWheel");
    const bool bLeft = Hand == 0;

    // A pickup in or reaching for the hand wins over every control, also while driving.
    ATalmoPickup* Pickup = In.Held;
    if (!Pickup)
    {
        Pickup = In.Pending;
    }
    if (Pickup)
    {
        FTalmoGripTarget Target;
        Target.Valid = true;
        Target.Object = Pickup;
        Target.Profile = Pickup->GripProfile;
        Target.Transform = Pickup->ItemMesh->GetComponentTransform();
        return Target;
    }

    if (!Driving)
    {
        return FTalmoGripTarget();
    }
    if (IsCrane(Driving))
    {
        // In the crane the hands take only its joysticks; its levers, key and wheel are never considered.
        if (const ATalmoSTS73* Crane = Cast<ATalmoSTS73>(Driving)) return Crane->GetJoystickGripTarget(bLeft);
        return FTalmoGripTarget();
    }

    if (bLeft)
    {
        const float Lift = FMath::Abs(Driving->LiftLeverInput);
        const float Tilt = FMath::Abs(Driving->TiltLeverInput);
        if (In.SelectedLever != 0 || Lift + Tilt > 0.01f)
        {
            const FName Lever = LeftHandLever(*Driving, In.SelectedLever) == 2 ? TiltLever : LiftLever;
            return PartTarget(Driving, Lever, LeverProfile());
        }
    }
    else if (In.KeyReachTime >= 0.f)
    {
        return PartTarget(Driving, IgnitionKey, KeyProfile());
    }

    if (!In.HandsOnWheel)
    {
        return FTalmoGripTarget();
    }
    FTalmoGripTarget Target = PartTarget(Driving, SteeringWheel, WheelProfile(GetSteeringWheelParams(Driving)));

    // In VR the wheel counts only while the controller is at the hand's place on the rim. With the hands on
    // the wheel and no lever or key in force, that place is the vehicle's steering-grip transform.
    if (In.VRMode && Target.Valid)
    {
        const UMotionControllerComponent* Controller = In.Controller;
        if (Controller && Controller->IsTracked())
        {
            const FVector RimPoint = Driving->GetSteeringGripTransform(bLeft).GetLocation();
            if (FVector::Dist(RimPoint, Controller->GetComponentLocation()) > 3.5)
            {
                Target.Valid = false;
            }
        }
    }
    return Target;
}

FTalmoGripTarget ATalmoPlayer::GetGripTarget(int32 Hand) const
{
    return Hands::GetGripTarget(HandInputs(Hand == 0 ? 0 : 1), Hand);
}
