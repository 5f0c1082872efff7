// ATalmoPlayer interaction: the F, E and click roads, the release of a hand, the nearest-door search and the
// interaction trace. Each road offers its input to the most specific owner first; the first taker ends it.
#include "Talmorune/Player/Player.h"
#include "Talmorune/World/SeaIncident.h"

#include "Talmorune/Machines/CraneElevator70.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Pickup.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/PassengerCar.h"
#include "Talmorune/Vehicles/Truck.h"

#include "Engine/Input/XR.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/World.h"

namespace
{
constexpr double VehicleReachCm = 220.0;         // F enters a vehicle whose root is nearer than this (ground plane)
constexpr double DoorReachCm = 240.0;            // F and E find a door whose exit point is nearer than this
constexpr float DoorArmRaiseSeconds = 0.65f;
constexpr double DesktopReachCm = 150.0;
constexpr double VRReachCm = 30.0;
constexpr double VRNearPickupCm = 18.0;          // a VR grip takes a pickup this close even unaimed
constexpr double DesktopGripReachSquaredCm = 6400.0;   // 80 cm from the camera in the ground plane
constexpr double ProbeRadiusCm = 2.5;
constexpr float DoorClickReachCm = 220.f;
constexpr float DoorClickReachVRCm = 75.f;

double GroundDistanceSquared(const FVector& A, const FVector& B)
{
    const double X = A.X - B.X, Y = A.Y - B.Y;
    return X * X + Y * Y;
}

// True when a visibility trace from From to To, ignoring the player, is clear or stops on Target.
bool LineOfSightTo(const UWorld* World, const AActor* Player, const FVector& From, const FVector& To, const AActor* Target)
{
    FHitResult Hit;
    const FCollisionQueryParams Params(FName("TalmoTrace"), false, Player);
    if (!World->LineTraceSingleByChannel(Hit, From, To, ECC_Visibility, Params)) return true;
    return Hit.GetActor() == Target;
}
}  // namespace

void ATalmoPlayer::OnEnterAction()
{
    if (IsDead) return;
    if (ATalmoSTS73::HandlePlayerEnterKey(this)) return;
    if (HandleSeaIncidentEnterKey(this)) return;
    if (Swimming)
    {
        TryClimbLadder();
        return;
    }
    // Not climbing out: the passenger cars take F at their doors.
    if (!ClimbingOut && ATalmoPassengerCar::EnterNearestCar(this)) return;
    if (ClimbingOut)
    {
        TryClimbLadder();
        return;
    }
    if (Driving)
    {
        Driving->TryExit();
        return;
    }
    if (Seat)
    {
        LeaveCab();
        return;
    }

    const FVector Here = GetActorLocation();
    ATalmoForklift* NearestVehicle = nullptr;
    double Best = VehicleReachCm * VehicleReachCm;
    for (TActorIterator<ATalmoForklift> It(GetWorld()); It; ++It)
    {
        const double D = GroundDistanceSquared(It->GetActorLocation(), Here);
        if (D < Best)
        {
            Best = D;
            NearestVehicle = *It;
        }
    }
    if (NearestVehicle)
    {
        NearestVehicle->TryEnter(this);
        return;
    }

    ATalmoDoor* Door = FindNearestDoor();
    if (!Door)
    {
        ShowTimedMessage("Chegue perto de uma porta lateral e pressione F.");
        return;
    }
    // A door on a truck reaches the truck even when its root is out of the vehicle reach; a door on nothing
    // only seats the player.
    if (ATalmoTruck* Truck = Cast<ATalmoTruck>(Door->GetAttachParentActor())) Truck->TryEnter(this);
    else SitInCab(Door);
}

void ATalmoPlayer::OnInteractAction()
{
    if (IsDead) return;
    // One E press reaches the crane's power from here and from its own key poll: it toggles once.
    if (ATalmoSTS73* Crane = Cast<ATalmoSTS73>(Driving))
    {
        Crane->TogglePowerOncePerFrame();
        return;
    }
    if (ATalmoCraneElevator70::TryPressElevatorButton(this)) return;
    if (IsSeaIncidentVictim(this)) return;
    if (Driving)
    {
        // The boat has no key to reach for: E takes the wheel and starts or stops it at once.
        if (ATalmoBoat* Boat = Cast<ATalmoBoat>(Driving))
        {
            HandsOnWheel = true;
            KeyReachTime = -1.f;
            Boat->ToggleIgnition();
            return;
        }
        // Every other vehicle's key is reached for by the right hand, which turns it.
        StartKeyReach();
        return;
    }
    ATalmoDoor* Door = FindNearestDoor();
    if (!Door)
    {
        ShowTimedMessage("Aproxime-se da porta lateral de um veiculo.");
        return;
    }
    Door->IsOpen = !Door->IsOpen;
    ArmRaiseUntil = static_cast<float>(GetWorld()->GetTimeSeconds()) + DoorArmRaiseSeconds;
    ShowTimedMessage(Door->IsOpen ? "Porta aberta. F para entrar ou sair." : "Porta fechada.");
}

void ATalmoPlayer::OnGrabLeftPressed() { GrabWithHand(true); }
void ATalmoPlayer::OnGrabRightPressed() { GrabWithHand(false); }
void ATalmoPlayer::OnGrabLeftReleased() { ReleaseHand(true); }
void ATalmoPlayer::OnGrabRightReleased() { ReleaseHand(false); }

bool ATalmoPlayer::GrabWithHand(bool bLeft)
{
    if (IsDead) return false;
    if (ATalmoSTS73::HandlePlayerClick(this)) return true;
    if (ATalmoCraneElevator70::TryPressElevatorButton(this)) return true;
    if (Driving)
    {
        ClickCabControl();
        return true;
    }
    if (bLeft && !VRMode) return false;
    if (TryClickDoor(bLeft)) return true;
    if (!VRMode)
    {
        HandsShown = false;
        ReachingLeft = false;
        PendingLeft = nullptr;
    }

    (bLeft ? ReachingLeft : ReachingRight) = true;
    (bLeft ? ReachTimeLeft : ReachTimeRight) = 0.f;
    if (bLeft ? HeldLeft : HeldRight) return false;

    USceneComponent* From = VRMode ? static_cast<USceneComponent*>(bLeft ? LeftController : RightController) : Camera;
    ATalmoPickup* Candidate = FindPickupCandidate(From, VRMode ? VRReachCm : DesktopReachCm);
    if (!Candidate || Candidate->Held)
    {
        ShowTimedMessage("Aponte para uma ferramenta, caixa ou lanterna e segure o mouse para pegar.");
        return false;
    }
    if (VRMode)
    {
        Candidate->AttachToGrip(bLeft ? LeftGrip : RightGrip);
        (bLeft ? HeldLeft : HeldRight) = Candidate;
        return true;
    }
    const FVector GripPoint = Candidate->GetHandGripTransform(bLeft).GetLocation();
    if (GroundDistanceSquared(GripPoint, Camera->GetComponentLocation()) >= DesktopGripReachSquaredCm)
    {
        ShowTimedMessage("Aproxime-se um pouco da bancada para alcancar o objeto.");
        return false;
    }
    (bLeft ? PendingLeft : PendingRight) = Candidate;
    return true;
}

ATalmoPickup* ATalmoPlayer::FindPickupCandidate(USceneComponent* From, double Reach) const
{
    const UWorld* World = GetWorld();
    const FHitResult Aimed = InteractionTrace(From, static_cast<float>(Reach));
    if (ATalmoPickup* P = Cast<ATalmoPickup>(Aimed.GetActor())) return P;

    const FVector Start = From->GetComponentLocation();
    const FVector End = Start + From->GetForwardVector() * Reach;
    TArray<FHitResult> Hits;
    const FCollisionQueryParams Params(FName("TalmoTrace"), false, this);
    World->SweepMultiByObjectType(Hits, Start, End, FQuat::Identity, FCollisionObjectQueryParams(ECC_PhysicsBody),
                                  FCollisionShape::MakeSphere(ProbeRadiusCm), Params);
    ATalmoPickup* Best = nullptr;
    double BestDistance = 0;
    for (const FHitResult& Hit : Hits)
    {
        ATalmoPickup* P = Cast<ATalmoPickup>(Hit.GetActor());
        if (!P || P->Held || (Best && Hit.Distance >= BestDistance)) continue;
        if (!LineOfSightTo(World, this, Start, Hit.Location, P)) continue;
        Best = P;
        BestDistance = Hit.Distance;
    }
    if (Best || !VRMode) return Best;

    double BestSquared = VRNearPickupCm * VRNearPickupCm;
    for (TActorIterator<ATalmoPickup> It(const_cast<UWorld*>(World)); It; ++It)
    {
        ATalmoPickup* P = *It;
        if (P->Held) continue;
        const double D = FVector::DistSquared(P->GetActorLocation(), Start);
        if (D >= BestSquared || !LineOfSightTo(World, this, Start, P->GetActorLocation(), P)) continue;
        Best = P;
        BestSquared = D;
    }
    return Best;
}

void ATalmoPlayer::ReleaseHand(bool bLeft)
{
    if (ATalmoSTS73::HandlePlayerRelease(this)) return;
    HandGripStates[bLeft ? 0 : 1].Release(static_cast<float>(GetWorld()->GetTimeSeconds()));
    (bLeft ? PendingLeft : PendingRight) = nullptr;
    (bLeft ? ReachingLeft : ReachingRight) = false;
    ATalmoPickup*& Held = bLeft ? HeldLeft : HeldRight;
    if (Held)
    {
        Held->Release();
        Held = nullptr;
    }
}

bool ATalmoPlayer::TryClickDoor(bool bLeft)
{
    if (Driving || Seat || HeldLeft || HeldRight || PendingLeft || PendingRight) return false;
    // A click while the hand is still on a door is swallowed.
    if (DoorReachTarget.IsValid() && GetWorld()->GetTimeSeconds() < ArmRaiseUntil) return true;

    const USceneComponent* Probe = VRMode ? static_cast<USceneComponent*>(bLeft ? LeftController : RightController) : Camera;
    const float Reach = VRMode ? DoorClickReachVRCm : DoorClickReachCm;
    FHitResult Hit = InteractionTrace(Probe, Reach);
    // A door in a cab is found through the truck's own collision.
    if (const ATalmoTruck* Truck = Cast<ATalmoTruck>(Hit.GetActor()))
    {
        FCollisionQueryParams Params(FName("TalmoDoorClick"), true, this);
        Params.AddIgnoredActor(Truck);
        const FVector Start = Probe->GetComponentLocation();
        GetWorld()->LineTraceSingleByChannel(Hit, Start, Start + Probe->GetForwardVector() * Reach, ECC_Visibility, Params);
    }
    ATalmoDoor* Door = Cast<ATalmoDoor>(Hit.GetActor());
    if (!Door) return false;
    Door->ToggleByClick(*this, Hit.ImpactPoint);
    return true;
}

ATalmoDoor* ATalmoPlayer::FindNearestDoor() const
{
    if (Seat) return Seat;
    const FVector Here = GetActorLocation();
    ATalmoDoor* Nearest = nullptr;
    double Best = DoorReachCm * DoorReachCm;
    for (TActorIterator<ATalmoDoor> It(GetWorld()); It; ++It)
    {
        const double D = GroundDistanceSquared(It->ExitLocation, Here);
        if (D < Best)
        {
            Best = D;
            Nearest = *It;
        }
    }
    return Nearest;
}

FHitResult ATalmoPlayer::InteractionTrace(const USceneComponent* From, float Distance) const
{
    FHitResult Hit;
    if (!From) return Hit;
    // The HUD's pickup hint traces every frame: the parameters are refilled in place, never reallocated.
    thread_local FCollisionQueryParams Params;
    Params.TraceTag = FName("TalmoTrace");
    Params.bTraceComplex = true;
    Params.IgnoredActors.Reset();
    Params.AddIgnoredActor(this);
    Params.AddIgnoredActor(HeldLeft);
    Params.AddIgnoredActor(HeldRight);
    const FVector Start = From->GetComponentLocation();
    GetWorld()->LineTraceSingleByChannel(Hit, Start, Start + From->GetForwardVector() * Distance, ECC_Visibility, Params);
    return Hit;
}
