// The vehicle motion self-test: one machine of every class of the level is driven at a long invisible wall, at
// 35 degrees (it must slide along without entering it), head-on (it must stop before it) and in reverse (it must
// come away); the boat also rides the waves and slides along the real pier and backs off it.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"

using namespace SelfTest;

namespace
{
// These are positions in the Steps table below, counted from 0. A row put in before one of them
// shifts it, and the loop over the machines would then land on the wrong row.
constexpr int32 NextVehicleRow = 1;
constexpr int32 WavesRow = 5;
constexpr int32 ReportRow = 8;
constexpr double WallHalfThickness = 25.0;

FSelfTestState GState;
TArray<TWeakObjectPtr<ATalmoForklift>> GVehicles;
// Runs parallel to GVehicles: the entry at GIndex is where that machine stood before the test, and
// Park puts it back there.
TArray<FTransform> GStarts;
int32 GIndex = 0;
TWeakObjectPtr<ATalmoForklift> GVehicle;
TWeakObjectPtr<AActor> GWall;
double GWallY = 0;
FVector GPlacement, GReference;
bool GNoPenetration = true;
float GPitch[2], GRoll[2], GHeight[2];  // minimum, maximum over the waves

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

// Needs GVehicle set and alive, which holds from the row that picks the machine onward as long as
// that machine is not destroyed.
ATalmoForklift& V() { return *GVehicle.Get(); }
void VehicleCheck(const char* Name, bool bOk) { AddCheck(V().GetClass()->GetName() + "_" + Name, bOk); }

AActor* SpawnBox(UWorld* World, const FVector& HalfExtent, const FVector& At)
{
    AActor* Box = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* Shape = NewObject<UBoxComponent>(Box, UBoxComponent::StaticClass(), FName("MotionTestBox"));
    // A plain actor has no root component and so no position of its own. The box must become its
    // root before SetActorLocation can place it.
    Box->SetRootComponent(Shape);
    Shape->RegisterComponent();
    Shape->SetBoxExtent(HalfExtent, true);
    Shape->SetCollisionProfileName(FName("BlockAll"));
    Shape->SetHiddenInGame(true);
    Box->SetActorLocation(At);
    return Box;
}

// The player drives the machine by the links alone: it is never seated.
void Drive(ATalmoPlayer& P, ATalmoForklift& Vehicle)
{
    Vehicle.Driver = &P;
    P.Driving = &Vehicle;
    P.HandsOnWheel = true;
    Vehicle.Ignition = ETalmoIgnition::Running;
    Vehicle.ThrottleInput = 1.f;
    Vehicle.BrakeHeld = false;
}

// Undoes Drive. Both links between player and machine are cut and its speed cleared before it goes
// back to its start, so it does not roll on from there. HandsOnWheel is left as it is.
void Park(ATalmoPlayer& P, ATalmoForklift& Vehicle, const FTransform& Start)
{
    Vehicle.ThrottleInput = 0.f;
    Vehicle.Speed = 0.f;
    Vehicle.Ignition = ETalmoIgnition::Off;
    Vehicle.Driver = nullptr;
    P.Driving = nullptr;
    Vehicle.SetActorTransform(Start);
}

// Sets up one run. The wall lies along x and reaches 9000 cm to each side of its centre. A land
// machine at yaw 35 has 1975 cm to go in y to the near face and drifts about 2820 cm in x on the
// way, which still meets the wall well inside its length.
void PlaceMotionVehicle(ATalmoPlayer& P, float Yaw)
{
    ATalmoForklift& Vehicle = V();
    const bool bBoat = Vehicle.IsA<ATalmoBoat>();
    // Land machines keep the height of their own starting place, since their roots need not sit at
    // the same level.
    const FVector At = bBoat ? FVector(0, -18000, -90) : FVector(50000, 50000, GStarts[GIndex].GetLocation().Z);
    const FVector WallAt = bBoat ? FVector(2000, -16500, 350) : FVector(52000, 52000, 350);
    GWallY = WallAt.Y;
    if (AActor* Wall = GWall.Get()) Wall->SetActorLocation(WallAt);
    Vehicle.SetActorLocationAndRotation(At, FRotator(0, Yaw, 0));
    Vehicle.Speed = 0.f;
    Vehicle.SteeringInput = 0.f;
    Vehicle.SpeedBoost = false;
    Drive(P, Vehicle);
    GNoPenetration = true;
    // The start is the reference until the glancing run records a later one.
    GReference = At;
}

// How far the machine's body box reaches toward +y from its root.
double ReachTowardY(const ATalmoForklift& Vehicle)
{
    // Each half-axis of the box adds the part of its length that points along y. At yaw 35 a box
    // with half sizes 300 and 100 reaches 300 * 0.574 + 100 * 0.819, about 254 cm. The box is
    // taken as centred on the root.
    const FVector E = Vehicle.Collision->GetUnscaledBoxExtent() * Vehicle.Collision->GetComponentScale();
    const FQuat R = Vehicle.GetActorQuat();
    const FVector X = R.RotateVector(FVector(1, 0, 0)), Y = R.RotateVector(FVector(0, 1, 0)), Z = R.RotateVector(FVector(0, 0, 1));
    return FMath::Abs(X.Y) * E.X + FMath::Abs(Y.Y) * E.Y + FMath::Abs(Z.Y) * E.Z;
}

void Collect(ATalmoPlayer& P)
{
    UWorld* World = P.GetWorld();
    GWall = SpawnBox(World, FVector(9000, WallHalfThickness, 1200), FVector(30000, 30000, 350));
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
    {
        // Classes are compared exactly, so the boat counts apart from the forklift class it
        // derives from. The first machine met of each class is the one that gets tested.
        const bool bKnown = GVehicles.ContainsByPredicate([&](const TWeakObjectPtr<ATalmoForklift>& Seen) { return Seen->GetClass() == It->GetClass(); });
        if (bKnown) continue;
        GVehicles.Add(*It);
        GStarts.Add(It->GetRootComponent() ? It->GetRootComponent()->GetComponentTransform() : FTransform::Identity);
    }
    // The top of this slab is at height 0, and it covers 37000 to 67000 in x and y, so the land
    // runs at 50000 have ground on both sides of the wall.
    SpawnBox(World, FVector(15000, 15000, 5), FVector(52000, 52000, -5));
    AddCheck("six_vehicle_types", GVehicles.Num() == 6);
    // The player takes no part as a body: without a movement mode it does not fall, and without
    // capsule collision it cannot stand in a machine's way.
    P.GetCharacterMovement()->SetMovementMode(MOVE_None);
    P.GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::NoCollision);
}

void UpdateRange(float (&Range)[2], float Value)
{
    Range[0] = FMath::Min(Range[0], Value);
    Range[1] = FMath::Max(Range[1], Value);
}

// Without a report path nothing is written, but the run still ends.
void WriteReport()
{
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetArrayField("checks", GState.Checks);
    const FString Path = ReadSwitchValue("TalmoMotionReport=");
    if (!Path.IsEmpty()) SaveJsonReport(Report, Path);
    EndTestRun();
}
}  // namespace

// Rows 1 to 4 repeat for each machine, and the boat alone goes on through rows 5 to 7 before the
// loop moves to the next index. GReference is reused by the runs: each overwrites it with the
// point its own travel is measured from.
void ATalmoPlayer::TickMotionTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"the wall, one machine of each class, the test floor", 3.f, nullptr, [](ATalmoPlayer& P) { Collect(P); }},
        {"the next machine, 35 degrees to the wall at full throttle", 0.f, nullptr,
         [](ATalmoPlayer& P) {
             // This is how the loop ends. A machine that no longer exists ends it too, and those
             // after it are not run.
             if (GIndex >= GVehicles.Num() || !GVehicles[GIndex].IsValid()) return GState.GoTo(ReportRow);
             GVehicle = GVehicles[GIndex];
             PlaceMotionVehicle(P, 35.f);
         }},
        {"glancing run (20 s): it slides along the wall and never enters it; head-on", 20.f,
         [](ATalmoPlayer&) {
             ATalmoForklift& Vehicle = V();
             Vehicle.ThrottleInput = 1.f;
             Vehicle.SteeringInput = 0.f;
             const FVector Root = Vehicle.GetActorLocation();
             // The near face of a wall at y = 52000 is at 51975, and the box may reach 6 cm beyond
             // it, to 51981. One frame past that fails the whole run, since only
             // PlaceMotionVehicle sets the flag back.
             if (GWallY - WallHalfThickness + 6.0 < Root.Y + ReachTowardY(Vehicle)) GNoPenetration = false;
             // By about 12 s the machine should be at the wall. Measuring from here keeps the free
             // approach out of the result, so the 180 cm must be covered in the last 8 s.
             if (GState.TimeInStep > 11.9f && GState.TimeInStep < 12.f) GReference = Root;
         },
         [](ATalmoPlayer& P) {
             VehicleCheck("glancing_slides_along_wall", V().GetActorLocation().X - GReference.X > 180.0);
             VehicleCheck("no_wall_penetration", GNoPenetration);
             // Yaw 90 points along +y, square to the wall.
             PlaceMotionVehicle(P, 90.f);
         }},
        {"head-on run (20 s): it stops before the wall; reverse", 20.f,
         [](ATalmoPlayer&) {
             V().ThrottleInput = 1.f;
             V().SteeringInput = 0.f;
         },
         [](ATalmoPlayer&) {
             ATalmoForklift& Vehicle = V();
             VehicleCheck("head_on_stops_without_tunnelling",
                          Vehicle.GetActorLocation().Y < GWallY - WallHalfThickness && FMath::Abs(Vehicle.Speed) < 10.f);
             GReference = Vehicle.GetActorLocation();
             Vehicle.ThrottleInput = -1.f;
         }},
        {"reverse (4 s): it comes away; parked back; the boat goes on to the waves", 4.f, [](ATalmoPlayer&) { V().ThrottleInput = -1.f; },
         [](ATalmoPlayer& P) {
             ATalmoForklift& Vehicle = V();
             // The machine still faces +y, so reversing must lower its y, by more than 80 cm.
             VehicleCheck("reverses_away_without_sticking", GReference.Y - 80.0 > Vehicle.GetActorLocation().Y);
             Park(P, Vehicle, GStarts[GIndex]);
             // A land machine is finished here, so the index moves on. For the boat that happens
             // after the pier rows.
             if (!Vehicle.IsA<ATalmoBoat>())
             {
                 ++GIndex;
                 return GState.GoTo(NextVehicleRow);
             }
             // With the wall out of the way and the boat parked without driver or motor, the
             // motion in the next row comes from the waves and not from a run.
             if (AActor* Wall = GWall.Get()) Wall->SetActorLocation(FVector(30000, 30000, 350));
             Vehicle.SetActorLocationAndRotation(FVector(0, -18000, -90), FRotator::ZeroRotator);
             // Each range starts inside out, so the first sample replaces both ends: a pitch of 2
             // turns 999 and -999 into 2 and 2.
             for (float(*Range)[2] : {&GPitch, &GRoll, &GHeight})
             {
                 (*Range)[0] = 999.f;
                 (*Range)[1] = -999.f;
             }
             GState.GoTo(WavesRow);
         }},
        {"the boat left on the waves (14 s): it pitches, rolls and heaves; then along the pier", 14.f,
         [](ATalmoPlayer&) {
             // The first two seconds are left out, so that settling after the move does not widen
             // the ranges.
             if (GState.TimeInStep <= 2.f) return;
             const ATalmoForklift& Boat = V();
             // Pitch and roll are read from the model's rotation relative to its parent, while the
             // heave comes from the actor's own height.
             const FRotator Model = Boat.ModelRoot->GetRelativeRotation();
             UpdateRange(GPitch, static_cast<float>(Model.Pitch));
             UpdateRange(GRoll, static_cast<float>(Model.Roll));
             UpdateRange(GHeight, static_cast<float>(Boat.GetActorLocation().Z));
         },
         [](ATalmoPlayer& P) {
             AddCheck("boat_sustained_pitch_follows_waves", GPitch[1] - GPitch[0] > 1.f);
             AddCheck("boat_sustained_roll_follows_waves", GRoll[1] - GRoll[0] > 1.f);
             const float Heave = GHeight[1] - GHeight[0];
             // The upper bound matters as well: a boat that jumps or sinks would otherwise pass as
             // one that heaves.
             AddCheck("boat_heave_follows_waves", Heave > 15.f && Heave < 80.f);
             ATalmoForklift& Boat = V();
             GPlacement = FVector(6150, -10950, -90);
             // Yaw 135 points toward -x and +y, so sliding along the pier shows as falling x: from
             // 6150 it must get below 5970.
             Boat.SetActorLocationAndRotation(GPlacement, FRotator(0, 135, 0));
             Drive(P, Boat);
         }},
        {"along the pier (5 s): it slides along it; reverse", 5.f, [](ATalmoPlayer&) { V().ThrottleInput = 1.f; },
         [](ATalmoPlayer&) {
             AddCheck("boat_slides_along_actual_pier", GPlacement.X - 180.0 > V().GetActorLocation().X);
             GReference = V().GetActorLocation();
             V().ThrottleInput = -1.f;
         }},
        {"back from the pier (4 s): it comes away; parked back", 4.f, [](ATalmoPlayer&) { V().ThrottleInput = -1.f; },
         [](ATalmoPlayer& P) {
             // Any horizontal direction counts here, as the heading after the slide is not fixed
             // in advance.
             AddCheck("boat_reverses_from_actual_pier", FVector::Dist2D(V().GetActorLocation(), GReference) > 100.0);
             Park(P, V(), GStarts[GIndex]);
             ++GIndex;
             GState.GoTo(NextVehicleRow);
         }},
        {"the report", 0.f, nullptr, [](ATalmoPlayer&) { WriteReport(); }},
    };
    if (GState.Run("TalmoMotionTest", DeltaSeconds)) RunSteps(GState, Steps, *this);
}
