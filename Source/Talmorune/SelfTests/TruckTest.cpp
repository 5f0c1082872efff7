// The road truck self-test: one truck driven through the player's own handlers from entry to passenger seat,
// with cab and trailer collision against spawned walls; and the two start switches that only seat the
// player as its driver.
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Truck.h"

using namespace SelfTest;

namespace
{
// Zero-based index into the Steps table below: fifteen rows, so the report is row 14. The first
// row and the check for a lost truck both jump here by this number.
constexpr int32 ReportRow = 14;  // the script's last row

// The script runs over many ticks and its row lambdas capture nothing, so whatever one row leaves
// for a later one goes through these variables.
FSelfTestState GState;
// Weak, so it reads null once the truck is destroyed; TickTruckTest uses that to cut the run
// short.
TWeakObjectPtr<ATalmoTruck> GTruck;
FTransform GStart;
// Where the current measurement began: the truck's location in the driving rows, the player's own
// location in the walking row.
FVector GPoint;
float GYaw = 0.f;
TWeakObjectPtr<AActor> GWall;
ATalmoDoor* GDriverDoor = nullptr;
bool GSeated = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

// The reach stacker and the boat are trucks by class but not road trucks.
bool IsRoadTruck(const ATalmoTruck* T) { return !T->IsA<ATalmoReach>() && !T->IsA<ATalmoBoat>(); }

// Signed turn since Yaw, positive to the right. Unwinding keeps it right across the ±180 seam:
// from 179 to -176 the raw difference is -355, which becomes 5.
float YawSince(const ATalmoTruck& T, float Yaw) { return static_cast<float>(FMath::UnwindDegrees(T.GetActorRotation().Yaw - Yaw)); }

// A character's location is the centre of its capsule, not its feet, hence the lift above the
// door's exit point.
void PutAtDoor(ATalmoPlayer& P, const ATalmoDoor& Door) { P.SetActorLocation(Door.ExitLocation + FVector(0, 0, 92)); }

// Stops the truck at once and puts it, with its doors, back where the test found it.
void ResetTruckTestInputs(ATalmoPlayer& P, ATalmoTruck& T)
{
    T.ThrottleInput = 0.f;
    T.SteeringInput = 0.f;
    // Speed is cleared along with the inputs; otherwise the truck would carry its old motion into
    // the next measurement from GStart.
    T.Speed = 0.f;
    T.BrakeHeld = false;
    T.SetActorTransform(GStart);
    T.UpdateDoorsFollow();
    P.PutHandsOnWheel();
}

// A blocking box across the truck's path, turned with the truck.
AActor* SpawnWall(UWorld* World, const FVector& At, const FRotator& Rotation, float HalfHeight)
{
    // A plain actor has no root component and so no place in the world. The box has to become the
    // root before the location and rotation at the end can take effect.
    AActor* Wall = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* Box = NewObject<UBoxComponent>(Wall, UBoxComponent::StaticClass(), FName("TruckTestWall"));
    Wall->SetRootComponent(Box);
    // A component created at run time takes no part in the world's collision until it is
    // registered.
    Box->RegisterComponent();
    // These are half sizes: the wall is 20 thick along the truck's path, 440 wide and twice
    // HalfHeight tall.
    Box->SetBoxExtent(FVector(10, 220, HalfHeight), true);
    Box->SetCollisionProfileName(FName("BlockAll"));
    Wall->SetActorLocationAndRotation(At, Rotation);
    return Wall;
}

// Does nothing when no wall stands, so the report row can call it whichever row the run came from.
void DestroyWall()
{
    if (AActor* Wall = GWall.Get()) Wall->Destroy();
    GWall = nullptr;
}

void WriteReport()
{
    int32 Passed = 0, Failed = 0;
    for (const TSharedPtr<FJsonValue>& V : GState.Checks)
    {
        // An entry that yields no object counts as failed, so a malformed check cannot raise the
        // passed count.
        const TSharedPtr<FJsonObject> O = V->AsObject();
        (O && O->GetBoolField("ok") ? Passed : Failed) += 1;
    }
    TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
    R->SetArrayField("checks", GState.Checks);
    R->SetNumberField("failed", Failed);
    R->SetNumberField("passed", Passed);
    FString Path = ReadSwitchValue("TalmoTruckReport=");
    if (Path.IsEmpty()) Path = "Evolution/TruckDriving/test.json";
    SaveJsonReport(R, Path);
}

// The start switches: seat the player once as driver of the first road truck with a driver door.
void SeatAsDriver(ATalmoPlayer& P, bool bPreview)
{
    // Until a seat is taken, each call tries again. GSeated is set after TryEnter without looking
    // at its result, so entry is attempted once.
    if (GSeated || P.GetWorld()->GetTimeSeconds() <= 1.5) return;
    ATalmoTruck* First = nullptr;
    for (TActorIterator<ATalmoTruck> It(P.GetWorld()); It; ++It)
        if (IsRoadTruck(*It))
        {
            // The search ends at the first road truck whatever its doors, and the door loop below
            // looks at that truck alone.
            First = *It;
            break;
        }
    if (!First) return;
    ATalmoDoor* Door = nullptr;
    for (ATalmoDoor* D : First->Doors)
        if (D && D->DriverSide)
        {
            Door = D;
            break;
        }
    if (!Door) return;
    PutAtDoor(P, *Door);
    First->TryEnter(&P);
    GSeated = true;
    if (bPreview) P.PutHandsOnWheel();   // the entry took them off
    // Negative pitch looks down: steeply in the preview, slightly in the plain start. The yaw
    // faces the view along the truck.
    P.SetSeatView(FRotator(bPreview ? -48.f : -12.f, First->GetActorRotation().Yaw, 0.f));
}
}  // namespace

void ATalmoPlayer::TickTruckTest(float DeltaSeconds)
{
    const bool bStart = HasSwitch("TalmoStartTruck");
    const bool bPreview = HasSwitch("TalmoTruckPreview");
    // Either start switch takes over the tick, so the scripted test below does not run alongside
    // it.
    if (bStart || bPreview)
    {
        SeatAsDriver(*this, bPreview);
        return;
    }
    using FRow = TStep<ATalmoPlayer>;
    static constexpr auto Forward = [](ATalmoPlayer& P) { P.MoveForward(1.f); };
    static constexpr auto Reverse = [](ATalmoPlayer& P) { P.MoveForward(-1.f); };
    // Each row holds its keys for its time in seconds, then its action checks the outcome and sets
    // up the next row. A check therefore judges the input given at the end of the row before, and
    // reordering rows breaks that chain.
    static const FRow Steps[] = {
        {"find the last road truck, enter at its driver door with F, press E", 2.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = nullptr;
             // There is no break, so the last road truck wins, unlike SeatAsDriver, which takes
             // the first.
             for (TActorIterator<ATalmoTruck> It(P.GetWorld()); It; ++It)
                 if (IsRoadTruck(*It)) Truck = *It;
             AddCheck("drivable_truck_exists", Truck != nullptr);
             // With no truck the run goes straight to the report, which then holds this one failed
             // check.
             if (!Truck) return GState.GoTo(ReportRow);
             GTruck = Truck;
             // Taken before anything moves the truck: each reset returns here, and both wall
             // checks measure their distance from it.
             GStart = Truck->GetRootComponent()->GetComponentTransform();
             GDriverDoor = nullptr;
             for (ATalmoDoor* D : Truck->Doors)
                 if (D && D->DriverSide) GDriverDoor = D;
             AddCheck("two_doors", Truck->Doors.Num() == 2);
             const UStaticMeshComponent* Wheel = Truck->FindPart(FName("SteeringWheel"));
             AddCheck("steering_wheel_mesh", Wheel && Wheel->GetStaticMesh());
             // Without a driver door there is nothing to enter; the checks that follow fail on their own.
             if (GDriverDoor) PutAtDoor(P, *GDriverDoor);
             P.OnEnterAction();
             // GDriverDoor is tested by itself because a null Seat would equal a null door and
             // pass.
             AddCheck("F_enters_driver", P.Driving == Truck && GDriverDoor && P.Seat == GDriverDoor);
             P.OnInteractAction();
         }},
        {"the key turns; W", 3.2f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("E_hand_turns_ignition", GTruck->Ignition == ETalmoIgnition::Running);
             GPoint = GTruck->GetActorLocation();
             P.MoveForward(1.f);
         }},
        {"W held: it moves, the camera rides, F is refused; D", 3.f, Forward,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("W_moves_forward", FVector::Dist2D(Truck->GetActorLocation(), GPoint) > 80.0 && Truck->Speed > 100.f);
             AddCheck("camera_follows_cab", FVector::Dist(Truck->GetDriverViewLocation(), P.Camera->GetComponentLocation()) < 3.0);
             // Speed is read before the exit attempt, so a refusal counts only if the truck was
             // really rolling at that moment.
             const bool bMoving = FMath::Abs(Truck->Speed) > 5.f;
             const bool bRefused = !Truck->TryExit();
             AddCheck("F_denied_while_moving", bMoving && bRefused && P.Driving == Truck);
             GYaw = static_cast<float>(Truck->GetActorRotation().Yaw);
             P.MoveRight(1.f);
         }},
        {"W and D held: it turns right; A", 2.f, [](ATalmoPlayer& P) { P.MoveForward(1.f); P.MoveRight(1.f); },
         [](ATalmoPlayer& P) {
             AddCheck("D_steers_right", YawSince(*GTruck, GYaw) > 4.f);
             P.MoveRight(-1.f);
             // The baseline is taken anew after the right turn. If the truck went from 0 to 30 and
             // then back to 20, the next row sees -10 and passes, though it still points right of
             // its first heading.
             GYaw = static_cast<float>(GTruck->GetActorRotation().Yaw);
         }},
        {"W and A held: it turns left; Space", 3.f, [](ATalmoPlayer& P) { P.MoveForward(1.f); P.MoveRight(-1.f); },
         [](ATalmoPlayer& P) {
             AddCheck("A_steers_left", YawSince(*GTruck, GYaw) < -4.f);
             P.OnBrakePressed();
         }},
        {"Space held: it stops; back to the start, S", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("Space_brakes_to_stop", FMath::Abs(Truck->Speed) < 1.f);
             P.OnBrakeReleased();
             ResetTruckTestInputs(P, *Truck);
             GPoint = Truck->GetActorLocation();
             P.MoveForward(-1.f);
         }},
        {"S held: it reverses; W", 2.5f, Reverse,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             // The dot product keeps only travel along the truck's nose: 150 straight back gives
             // -150, while sideways drift adds nothing.
             AddCheck("S_moves_reverse",
                      FVector::DotProduct(Truck->GetActorLocation() - GPoint, Truck->GetActorForwardVector()) < -80.0 && Truck->Speed < -80.f);
             // No reset here, because the next row needs the truck still rolling backwards. That
             // row lasts only 0.35 seconds and accepts a speed of at most 1, so a jump straight
             // into forward drive would fail it.
             P.MoveForward(1.f);
         }},
        {"W held: it brakes out of reverse first", 0.35f, Forward,
         [](ATalmoPlayer&) { AddCheck("direction_change_brakes_before_forward", GTruck->Speed <= 1.f); }},
        {"W held: then forward; a wall ahead", 2.f, Forward,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("forward_after_reverse", Truck->Speed > 20.f);
             ResetTruckTestInputs(P, *Truck);
             // The wall's near face is 390 ahead of the truck's location. After five seconds of
             // throttle the truck must be within 230 of its start, so one that passed through
             // would be too far away.
             GWall = SpawnWall(P.GetWorld(), Truck->GetActorLocation() + Truck->GetActorForwardVector() * 400.0, Truck->GetActorRotation(), 180.f);
             GPoint = Truck->GetActorLocation();
             P.MoveForward(1.f);
         }},
        {"W held into the wall: the cab stops there; a low wall behind the trailer, S", 5.f, Forward,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("cab_collision_blocks_without_tunneling",
                      FVector::Dist2D(Truck->GetActorLocation(), GStart.GetLocation()) < 230.0 && FMath::Abs(Truck->Speed) < 5.f);
             // GWall holds one wall, so the old one must go before the next is assigned, or
             // nothing would be left to destroy it by.
             DestroyWall();
             ResetTruckTestInputs(P, *Truck);
             // The near face is 1800 behind the truck's location. On level ground the top is 10
             // below that location, since the centre is lowered by 110 and the half height is 100.
             GWall = SpawnWall(P.GetWorld(), Truck->GetActorLocation() - Truck->GetActorForwardVector() * 1810.0 - FVector(0, 0, 110),
                               Truck->GetActorRotation(), 100.f);
             GPoint = Truck->GetActorLocation();
             P.MoveForward(-1.f);
         }},
        {"S held into it: the trailer stops there; E", 4.f, Reverse,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("trailer_collision_blocks_reverse",
                      FVector::Dist2D(Truck->GetActorLocation(), GStart.GetLocation()) < 110.0 && FMath::Abs(Truck->Speed) < 5.f);
             DestroyWall();
             ResetTruckTestInputs(P, *Truck);
             // Both axes are released through the player's handlers too, so no held key from the
             // collision rows carries over into switching off.
             P.MoveForward(0.f);
             P.MoveRight(0.f);
             P.OnInteractAction();
         }},
        {"the key turns off; W", 3.2f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("E_switches_off", GTruck->Ignition == ETalmoIgnition::Off);
             P.MoveForward(1.f);
         }},
        {"W held with the engine off: nothing; F leaves; W on foot", 1.5f, Forward,
         [](ATalmoPlayer& P) {
             AddCheck("engine_off_cannot_accelerate", FMath::Abs(GTruck->Speed) < 1.f);
             P.MoveForward(0.f);
             // The same call that had to be refused while rolling must succeed now that the truck
             // stands still.
             const bool bExited = GTruck->TryExit();
             AddCheck("F_exits_safely", bExited && !P.Driving && !P.Seat && P.GetCharacterMovement()->MovementMode == MOVE_Walking);
             GPoint = P.GetActorLocation();
             P.MoveForward(1.f);
         }},
        {"W held: the player walks; ride at the passenger door and leave", 1.f, Forward,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("walking_restored_after_exit", FVector::Dist2D(P.GetActorLocation(), GPoint) > 30.0);
             P.MoveForward(0.f);
             ResetTruckTestInputs(P, *Truck);
             // The first door, or the second when the first is the driver's; a truck with fewer doors has none.
             ATalmoDoor* Passenger = nullptr;
             if (Truck->Doors.Num() > 0) Passenger = Truck->Doors[0];
             if (Passenger && Passenger->DriverSide) Passenger = Truck->Doors.Num() > 1 ? Truck->Doors[1] : nullptr;
             if (Passenger)
             {
                 PutAtDoor(P, *Passenger);
                 Truck->TryEnter(&P);
             }
             // A passenger has a Seat but leaves Driving null; the driver's entry set both.
             AddCheck("passenger_does_not_drive", Passenger && P.Seat == Passenger && !P.Driving);
             AddCheck("passenger_can_exit", P.LeaveCab());
             bool bForklift = false;
             for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
                 if (!It->IsA<ATalmoTruck>()) bForklift = true;
             AddCheck("original_forklifts_preserved", bForklift);
         }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             // A run cut short during a collision row arrives with its wall still standing.
             DestroyWall();
             WriteReport();
             GState.Finish();
             EndTestRun();
         }},
    };
    // Adding or removing a row stops the build until ReportRow is changed to match.
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (!GState.Run("TalmoTruckTest", DeltaSeconds)) return;
    // A row whose truck went away (destroyed mid-run) writes what it has.
    if (!GTruck.Get() && GState.Step > 0 && GState.Step < ReportRow) GState.GoTo(ReportRow);
    // The lost-truck guard has to stay ahead of this call, because rows 1 to 13 use GTruck without
    // testing it. It skips row 0, where the truck is not yet chosen, and the report row, which
    // needs none.
    RunSteps(GState, Steps, *this);
}
