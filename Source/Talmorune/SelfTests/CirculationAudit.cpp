// The circulation audit: in one frame, with the vehicles and barriers stepped at 0.05 s by the audit itself, the
// six barriers, the parked trucks' clearance and the jeeps' parking are checked, a barrier opens for a person and
// for a trailer and closes behind them, and one vehicle of each kind drives five routes across the site forward to
// their end and back in reverse.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Container.h"
#include "Talmorune/Machines/Loader.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/World/AutomaticBarrier.h"

using namespace SelfTest;

namespace
{
// StepBarriers turns seconds into steps with a factor of 20, which is 1 / 0.05, so the two have to
// change together.
constexpr float StepSeconds = 0.05f;

FSelfTestState GState;
bool GDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

struct FRoute
{
    const char* Name;
    FVector2D Start;
    float Yaw;        // degrees
    double Distance;  // cm
};
// A route is a start, a heading and a length along it: the first starts at X 7600 with yaw 0 and
// is done once the vehicle is past X 14100.
const FRoute Routes[] = {
    {"primary_weighbridge", {7600, 3400}, 0, 6500},    {"grain_weighbridge", {-1600, 12900}, 0, 7000},
    {"warehouse_to_yard", {2500, 3500}, 90, 4300},     {"entire_outer_yard", {12500, 7500}, 90, 19000},
    {"yard_to_quay_gate", {7700, -3000}, -90, 6000},
};

void StepBarriers(const TArray<ATalmoAutomaticBarrier*>& Barriers, float Seconds)
{
    // Part steps are rounded up, so 1.3 s gives 26 steps and 3 s gives 60; zero or negative time
    // gives none.
    const int32 Steps = Seconds > 0.f ? FMath::CeilToInt(Seconds * 20.0) : 0;
    for (int32 i = 0; i < Steps; ++i)
        for (ATalmoAutomaticBarrier* B : Barriers) B->Tick(StepSeconds);
}

bool PoseClearNear(const ATalmoTruck& Truck)
{
    const FQuat Q = Truck.GetActorQuat();
    // The pose is tried 3 cm ahead and 3 cm behind, and one clear result is enough, so a truck
    // standing close to something at one end still passes.
    const FVector Ahead = Truck.GetActorForwardVector() * 3.0;
    return Truck.CheckPose(Truck.GetActorLocation() + Ahead, Q, nullptr) || Truck.CheckPose(Truck.GetActorLocation() - Ahead, Q, nullptr);
}

// Drives V along the axis, one 0.05 s step of barriers and vehicle at a time, until Done says so or it is stuck.
template <class FDone>
double Drive(ATalmoForklift& V, const TArray<ATalmoAutomaticBarrier*>& Barriers, float Throttle, int32 MaxSteps, const FVector& Origin,
             const FVector& Axis, FDone Done)
{
    int32 Still = 0;
    double Progress = 0;
    for (int32 i = 0; i < MaxSteps; ++i)
    {
        const FVector Before = V.GetActorLocation();
        V.ThrottleInput = Throttle;
        // The barriers move before the vehicle, so the vehicle meets them at their new angle in
        // the same pass.
        StepBarriers(Barriers, StepSeconds);
        V.Tick(StepSeconds);
        // The dot product gives signed progress along the route; drifting sideways adds nothing to
        // it.
        Progress = (V.GetActorLocation() - Origin) | Axis;
        if (Done(Progress)) break;
        Still = FVector::Dist2D(V.GetActorLocation(), Before) < 0.01 ? Still + 1 : 0;
        // Still goes back to 0 as soon as the vehicle moves 0.01 cm or more, so giving up takes 26
        // motionless steps in a row, 1.3 s of the vehicle's time. A short wait is therefore not
        // taken for being stuck.
        if (Still > 25) break;
    }
    return Progress;
}

void DriveRoute(ATalmoPlayer& P, ATalmoForklift& V, const FRoute& R, const TArray<ATalmoAutomaticBarrier*>& Barriers)
{
    ATalmoTruck* Truck = Cast<ATalmoTruck>(&V);
    const double H = Truck ? Truck->GroundClearance : 91.0;
    V.SetActorEnableCollision(true);
    V.SetActorLocationAndRotation(FVector(R.Start.X, R.Start.Y, H), FRotator(0, R.Yaw, 0));
    // After the jump to the start, the truck's doors and the reach's boom parts are posed again
    // for the new place before the drive begins.
    if (Truck) Truck->UpdateDoorsFollow();
    if (ATalmoReach* Reach = Cast<ATalmoReach>(&V)) Reach->PoseBoomParts();
    V.SteeringInput = 0.f;
    V.Speed = 0.f;
    V.BrakeHeld = false;
    V.Ignition = ETalmoIgnition::Running;
    // The link between driver and vehicle is set by hand on both sides, without the boarding
    // handlers, so the same setup serves each kind of vehicle wherever the player stands. With no
    // movement mode and no capsule collision, the player neither falls nor blocks the route.
    V.Driver = &P;
    P.Driving = &V;
    P.Seat = nullptr;
    P.HandsOnWheel = true;
    P.GetCharacterMovement()->SetMovementMode(MOVE_None);
    P.GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::NoCollision);

    const FVector Axis = FRotator(0, R.Yaw, 0).Vector();
    const FVector Origin = V.GetActorLocation();
    const FString Name = V.GetClass()->GetName() + "_" + R.Name;
    // 4500 steps are 225 s, so the longest route, 19000 cm, needs an average of about 85 cm/s to
    // finish.
    const double Reached = Drive(V, Barriers, 1.f, 4500, Origin, Axis, [&](double Progress) { return Progress > R.Distance; });
    // A drive that ends up to 20 cm short still counts: on a 6500 cm route, more than 6480 is
    // enough.
    const bool bForward = Reached > R.Distance - 20.0;
    AddCheck(Name + "_forward", bForward);
    // The way back is tried from the far end, so a failed forward drive leaves no reverse check in
    // the report.
    if (bForward)
    {
        V.Speed = 0.f;
        const double Back = Drive(V, Barriers, -1.f, 6000, Origin, Axis, [](double Progress) { return Progress < 10.0; });
        AddCheck(Name + "_reverse", Back < 20.0);
    }
    V.Driver = nullptr;
    P.Driving = nullptr;
    V.ThrottleInput = V.SteeringInput = V.Speed = 0.f;
    V.Ignition = ETalmoIgnition::Off;
    // The vehicle goes back out of the site without collision, so the next route starts with the
    // road free of it.
    V.SetActorLocation(FVector(-70000, -70000, H));
    V.SetActorEnableCollision(false);
}

void CheckBarrier(ATalmoPlayer& P, const TArray<ATalmoAutomaticBarrier*>& Barriers, ATalmoTruck* Trailer)
{
    // The caller has to make sure that the list is not empty.
    ATalmoAutomaticBarrier& B = *Barriers[0];
    const FTransform Frame = B.GetActorTransform();
    // Places are given in the barrier's own frame, taken once, so the same numbers work however
    // the barrier is turned.
    const auto Local = [&](double X, double Y, double Z) { return Frame.TransformPosition(FVector(X, Y, Z)); };
    const FVector Away(-90000, -90000, 95);
    P.SetActorLocation(Local(B.PassageCenter, -500, 0));
    StepBarriers(Barriers, 1.3f);
    AddCheck("person_approach_opens_barrier", B.Angle > 85.f);
    P.SetActorLocation(Away);
    StepBarriers(Barriers, 3.f);
    AddCheck("closes_after_person_clears", B.Angle < 1.f);
    if (Trailer)
    {
        // Turned 90 degrees from the barrier, the trailer points along the passage, away from the
        // barrier, with its centre 1000 cm beyond it, so its tail is the nearest part.
        Trailer->SetActorLocationAndRotation(Local(B.PassageCenter, 1000, Trailer->GroundClearance), FRotator(0, B.GetActorRotation().Yaw + 90.0, 0));
        Trailer->Speed = 100.f;
        Trailer->SetActorEnableCollision(true);
        // The steps tick the barriers and not the trailer, so it stays in place in spite of its
        // speed of 100.
        StepBarriers(Barriers, 1.3f);
        AddCheck("trailer_tail_keeps_gate_open", B.Angle > 85.f);
        Trailer->SetActorLocation(FVector(-70000, -70000, 205.575));
        Trailer->Speed = 0.f;
        Trailer->SetActorEnableCollision(false);
        StepBarriers(Barriers, 3.f);
        AddCheck("closes_after_trailer_fully_clears", B.Angle < 1.f);
    }
    // The second approach is from the other side of the barrier: Y is 450 here and was -500
    // before.
    P.SetActorLocation(Local(B.PassageCenter, 450, 0));
    StepBarriers(Barriers, 1.3f);
    AddCheck("reopens_for_next_person", B.Angle > 85.f);
    P.SetActorLocation(Away);
}

void RunAudit(ATalmoPlayer& P)
{
    UWorld* World = P.GetWorld();
    TArray<ATalmoAutomaticBarrier*> Barriers;
    for (TActorIterator<ATalmoAutomaticBarrier> It(World); It; ++It) Barriers.Add(*It);
    AddCheck("six_automatic_barriers", Barriers.Num() == 6);

    TArray<ATalmoForklift*> Vehicles;
    // Runs parallel to Vehicles: entry K holds the parked transform of vehicle K. Boats are
    // skipped before both additions, which keeps the indexes matched.
    TArray<FTransform> Saved;
    int32 Jeeps = 0, ParkedJeeps = 0;
    ATalmoTruck* Trailer = nullptr;
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
    {
        ATalmoForklift* V = *It;
        if (V->IsA<ATalmoBoat>()) continue;
        Vehicles.Add(V);
        Saved.Add(V->GetActorTransform());
        if (V->IsA<ATalmoJeep>())
        {
            ++Jeeps;
            ParkedJeeps += V->Tags.Contains(FName("Parking31")) ? 1 : 0;
        }
        // The comparison is for the exact class, so types derived from the truck do not get a
        // parking check. It has to run in this loop, while the trucks still stand where they were
        // parked.
        if (V->GetClass() == ATalmoTruck::StaticClass())
        {
            ATalmoTruck* Truck = static_cast<ATalmoTruck*>(V);
            AddCheck(V->GetName() + "_parking_clear", PoseClearNear(*Truck));
            if (!Truck->Doors.IsEmpty() && Truck->Doors[0] && Truck->Doors[0]->TruckId == 5) Trailer = Truck;
        }
    }
    AddCheck("six_jeeps_two_new_parking_bays", Jeeps == 6 && ParkedJeeps == 2);

    for (int32 K = 0; K < Vehicles.Num(); ++K)
    {
        ATalmoForklift* V = Vehicles[K];
        if (ATalmoReach* Reach = Cast<ATalmoReach>(V); Reach && Reach->Cargo)
        {
            ATalmoContainer* Held = Reach->Cargo;
            // A container still attached would travel with the reach through its routes, so it is
            // detached where it is and the link is cleared on both sides.
            Held->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
            Held->Carrier = nullptr;
            Held->SetActorEnableCollision(false);
            Reach->Cargo = nullptr;
        }
        V->SetActorLocation(FVector(-70000, 5000.0 * K, Saved[K].GetLocation().Z));
        V->SetActorEnableCollision(false);
    }

    TArray<ATalmoForklift*> RouteVehicles;
    for (UClass* Class : {ATalmoTruck::StaticClass(), ATalmoJeep::StaticClass(), ATalmoForklift::StaticClass(), ATalmoLoader::StaticClass(),
                          ATalmoReach::StaticClass()})
    {
        // The trailer found above stands for the trucks; without it the first plain truck is taken
        // below, like the other kinds.
        if (Class == ATalmoTruck::StaticClass() && Trailer)
        {
            RouteVehicles.Add(Trailer);
            continue;
        }
        ATalmoForklift* const* First = nullptr;
        // The loop variable is a reference, so First points into the array and stays valid after
        // the loop. The exact class comparison keeps a jeep from being taken for a forklift, and a
        // kind with no vehicle is left out.
        for (ATalmoForklift* const& V : Vehicles)
            if (V->GetClass() == Class)
            {
                First = &V;
                break;
            }
        if (First) RouteVehicles.Add(*First);
    }

    if (!Barriers.IsEmpty()) CheckBarrier(P, Barriers, Trailer);
    for (ATalmoForklift* V : RouteVehicles)
        for (const FRoute& R : Routes) DriveRoute(P, *V, R, Barriers);

    // The parked transforms and collision return after the last route, before the player is reset
    // and the report is saved.
    for (int32 K = 0; K < Vehicles.Num(); ++K)
    {
        Vehicles[K]->SetActorTransform(Saved[K]);
        Vehicles[K]->SetActorEnableCollision(true);
    }
    P.Reset();

    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetArrayField("checks", GState.Checks);
    SaveJsonReport(Report, ReadSwitchValue("TalmoCirculationReport="));
    EndTestRun();
}
}  // namespace

void ATalmoPlayer::TickCirculationAudit(float /*DeltaSeconds*/)
{
    if (GDone || !HasSwitch("TalmoCirculationAudit") || GetWorld()->GetTimeSeconds() < 3.0) return;
    // Set before the audit starts, which then runs to its end within this one call.
    GDone = true;
    RunAudit(*this);
}
