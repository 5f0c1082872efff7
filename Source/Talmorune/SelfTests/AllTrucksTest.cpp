// The fleet self-test: the engine sounds of jeeps, boat and trucks, then every road truck entered and left at
// its own parking place and driven through the whole routine on a test floor far from the port; and the
// preview that seats the player in the truck of a chosen number.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/Sound.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Physics/ShapeComponents.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Machines/GrainReceiver.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/Vehicles/Truck.h"

#include <cstdlib>

using namespace SelfTest;

namespace
{
// Both are positions in the Steps table, counted from 0. A row added before the truck routine
// means changing TruckRow by hand, because the static_assert below guards ReportRow alone.
constexpr int32 TruckRow = 1;    // the first row of each truck's routine
constexpr int32 ReportRow = 10;  // the script's last row
// The test floor's driving place: the road truck's ground clearance above the floor's top at height 0.
const FVector DrivingPlace(0, 50000, 205.575);

FSelfTestState GState;
int32 GIndex = 0;
// Weak, because the run lasts many ticks and a truck destroyed meanwhile must read as null.
// StartTruck skips such an entry.
TArray<TWeakObjectPtr<ATalmoTruck>> GTrucks;
TWeakObjectPtr<ATalmoTruck> GTruck;
// The parking pose, taken before the truck is first moved; BackToParking depends on it.
FTransform GStart;
// Where the current driving leg began. It is recorded anew before the forward leg and before the
// reverse leg.
FVector GPoint;
float GYaw = 0.f;
// A plain pointer is enough here: StartTruck sets it and reads it within the same call, and no
// later row uses it.
ATalmoDoor* GDriverDoor = nullptr;
TWeakObjectPtr<ATalmoGrainReceiver> GReceiver;
// The receiver's place in the truck's own frame, which must stay the same when the truck is
// carried back to its parking place.
FVector GReceiverLocal;
bool GPreviewEntered = false;

// Stamps the entry with the truck under test. The fleet checks come before a truck is chosen and
// so carry "None". Once the run is finished nothing more is added.
void AddCheck(const FString& Name, bool bOk)
{
    if (GState.IsFinished()) return;
    const ATalmoTruck* T = GTruck.Get();
    TSharedPtr<FJsonObject> Check = MakeShared<FJsonObject>();
    Check->SetStringField("truck", T ? T->GetName() : FString("None"));
    Check->SetStringField("name", Name);
    Check->SetBoolField("ok", bOk);
    GState.Checks.Add(MakeShared<FJsonValueObject>(Check));
}

// Jeeps and boats are found by the truck iterator too, so the class is compared exactly; IsA would
// let them into the road-truck routine.
bool IsExactTruck(const AActor* A) { return A && A->GetClass() == ATalmoTruck::StaticClass(); }
// Unwinding keeps the difference within half a turn: from 179 to -177 degrees the raw -356 becomes
// 4. Positive is a right turn.
float YawSince(const ATalmoTruck& T, float Yaw) { return static_cast<float>(FMath::UnwindDegrees(T.GetActorRotation().Yaw - Yaw)); }
// Reads the door's exit point as it stands, so a truck that has just been moved needs
// UpdateDoorsFollow before this call.
void PutAtDoor(ATalmoPlayer& P, const ATalmoDoor& Door) { P.SetActorLocation(Door.ExitLocation + FVector(0, 0, 92)); }
bool HasMesh(const UStaticMeshComponent* C) { return C && C->GetStaticMesh(); }

// Clears the player's inputs as well as the truck's own fields, speed included, so the truck
// stands at once instead of rolling into the next leg.
void ResetDrivingInput(ATalmoPlayer& P, ATalmoTruck& T)
{
    P.MoveForward(0.f);
    P.MoveRight(0.f);
    P.OnForwardReleased();
    T.Speed = 0.f;
    T.SteeringInput = 0.f;
    T.ThrottleInput = 0.f;
    T.BrakeHeld = false;
}

void BackToParking(ATalmoTruck& T)
{
    T.SetActorTransform(GStart);
    T.UpdateDoorsFollow();
}

// The first door unless it is the driver's, else the second; none when the truck lacks it.
ATalmoDoor* PassengerDoor(const ATalmoTruck& T)
{
    // The second door is returned without a look at its side, and it may be null, so callers must
    // test the result.
    if (T.Doors.Num() == 0) return nullptr;
    if (T.Doors[0] && !T.Doors[0]->DriverSide) return T.Doors[0];
    return T.Doors.Num() > 1 ? T.Doors[1] : nullptr;
}

// A looping wave of the expected name lasting longer than 4 s.
bool IsEngineLoop(const USoundBase* S, const char* Expected)
{
    return S && S->IsA<USoundWave>() && S->GetName().Equals(Expected, ESearchCase::IgnoreCase) && S->IsLooping() &&
           S->GetDuration() > 4.f;
}

void SpawnTestFloor(UWorld* World)
{
    AActor* Floor = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* Box = NewObject<UBoxComponent>(Floor, UBoxComponent::StaticClass(), FName("AllTrucksFloor"));
    // The box becomes the root before the actor is moved, because an actor takes its position from
    // its root component.
    Floor->SetRootComponent(Box);
    Box->RegisterComponent();
    // These are half-sizes: the slab measures 20000 by 20000 by 100, and with its centre at height
    // -50 its top lies at 0, the level DrivingPlace is measured from.
    Box->SetBoxExtent(FVector(10000, 10000, 50), true);
    Box->SetCollisionProfileName(FName("BlockAll"));
    Floor->SetActorLocation(FVector(0, 50000, -50));
}

// Jumps back to the first truck row instead of moving on, which is how a few rows serve the whole
// fleet. StartTruck leaves the loop when the index passes the end of the list.
void NextTruck()
{
    ++GIndex;
    GState.GoTo(TruckRow);
}

// The engine sounds of the jeeps, the boat and the trucks; the trucks to drive; the test floor.
void CheckFleet(ATalmoPlayer& P)
{
    TArray<const USoundBase*> Sounds;
    int32 Jeeps = 0, Boats = 0;
    bool bNoneEmpty = true;
    for (TActorIterator<ATalmoTruck> It(P.GetWorld()); It; ++It)
    {
        const char* Expected = nullptr;
        if (It->IsA<ATalmoJeep>())
        {
            Expected = "EngineJeep32";
            ++Jeeps;
        }
        else if (It->IsA<ATalmoBoat>())
        {
            Expected = "EngineBoat32";
            ++Boats;
        }
        else if (IsExactTruck(*It)) Expected = "EngineTruck32";
        else continue;
        const USoundBase* S = It->EngineAudio ? It->EngineAudio->Sound : nullptr;
        AddCheck(It->GetName() + "_distinct_loop32", IsEngineLoop(S, Expected));
        Sounds.AddUnique(S);
        // A missing sound enters the list as a null entry of its own, so two real sounds plus a
        // null would also count as three. This flag rules that out.
        bNoneEmpty = bNoneEmpty && S;
    }
    AddCheck("six_jeeps_one_boat_three_different_engine_assets", Jeeps == 6 && Boats == 1 && Sounds.Num() == 3 && bNoneEmpty);
    // Filled after the sound checks, in iterator order; GIndex walks this list from 0.
    GTrucks.Reset();
    for (TActorIterator<ATalmoTruck> It(P.GetWorld()); It; ++It)
        if (IsExactTruck(*It)) GTrucks.Add(*It);
    AddCheck("ten_drivable_trucks", GTrucks.Num() == 10);
    SpawnTestFloor(P.GetWorld());
}

// The next truck in and out at its parking place, then on the test floor with its engine starting; a truck that
// cannot take part is passed over.
void StartTruck(ATalmoPlayer& P)
{
    if (!GTrucks.IsValidIndex(GIndex)) return GState.GoTo(ReportRow);
    ATalmoTruck* Truck = GTrucks[GIndex].Get();
    if (!Truck) return NextTruck();
    GTruck = Truck;
    GStart = Truck->GetRootComponent()->GetComponentTransform();
    ResetDrivingInput(P, *Truck);
    // Forgets the previous truck's receiver, or FinishTruck would measure it against this truck.
    GReceiver = nullptr;

    // Both doors must be non-null because the driver's door is picked below by reading through
    // them. A truck that fails stays in the report with its failed check and is passed over.
    const bool bTwoDoors = Truck->Doors.Num() == 2 && Truck->Doors[0] && Truck->Doors[1];
    AddCheck("two_functional_doors", bTwoDoors);
    if (!bTwoDoors) return NextTruck();
    AddCheck("body_wheel_and_key_present", HasMesh(Truck->Body) && HasMesh(Truck->FindPart(FName("SteeringWheel"))) &&
                                               HasMesh(Truck->FindPart(FName("IgnitionKey"))));
    GDriverDoor = Truck->Doors[0]->DriverSide ? Truck->Doors[0] : Truck->Doors[1];
    PutAtDoor(P, *GDriverDoor);
    // Goes through the player's own action, which is what is being tested here. Later boardings
    // call TryEnter directly, as they merely set the scene.
    P.OnEnterAction();
    AddCheck("F_enters_at_actual_parking_place", P.Driving == Truck && P.Seat == GDriverDoor);
    // The action may have seated him nowhere or in some other vehicle, so the player is reset
    // before the next truck.
    if (P.Driving != Truck)
    {
        P.Reset();
        return NextTruck();
    }
    AddCheck("F_exits_at_actual_parking_place", Truck->TryExit());
    // The recovery follows the player's actual state and not TryExit's result, which is merely
    // recorded above.
    if (P.Driving)
    {
        // Let the driver out somewhere open, then put the truck back.
        Truck->SetActorLocation(DrivingPlace);
        Truck->UpdateDoorsFollow();
        Truck->TryExit();
        BackToParking(*Truck);
        P.Reset();
        return NextTruck();
    }
    // Tries the pose 3 units ahead and, if that is blocked, 3 units behind. One free direction is
    // enough, since a truck may be parked against something.
    const FVector Forward = Truck->GetActorForwardVector() * 3.0;
    const FQuat Rotation = Truck->GetActorQuat();
    AddCheck("parking_pose_allows_movement", Truck->CheckPose(Truck->GetActorLocation() + Forward, Rotation, nullptr) ||
                                                 Truck->CheckPose(Truck->GetActorLocation() - Forward, Rotation, nullptr));
    // One place serves the whole fleet because FinishTruck returns a truck to its parking place
    // before the next one starts. The doors must follow before the player is put beside one.
    Truck->SetActorLocationAndRotation(DrivingPlace, FRotator::ZeroRotator);
    Truck->UpdateDoorsFollow();
    PutAtDoor(P, *GDriverDoor);
    Truck->TryEnter(&P);
    P.OnInteractAction();
}

// The engine off, out, the truck back at its place with its load; a passenger's seat and exit; the next truck.
void FinishTruck(ATalmoPlayer& P)
{
    // Not tested for null: the tick function passes over a lost truck before it lets this row run.
    ATalmoTruck* Truck = GTruck.Get();
    AddCheck("E_turns_engine_off", Truck->Ignition == ETalmoIgnition::Off);
    // Must come before the truck is taken back, so that the driver steps out onto the test floor
    // and the check below can find him on the ground.
    const bool bExited = Truck->TryExit();
    AddCheck("F_exits_after_driving", bExited && !P.Seat && !P.Driving && P.GetCharacterMovement()->IsMovingOnGround());
    if (P.Driving) P.Reset();
    BackToParking(*Truck);
    // A truck without an attached receiver skips both checks instead of failing them.
    if (ATalmoGrainReceiver* R = GReceiver.Get())
    {
        // The truck has just jumped from the test floor to its parking place. A receiver that came
        // along keeps its local position to within 1 unit, while one left behind would be far off.
        const FVector Local = Truck->GetRootComponent()->GetComponentTransform().InverseTransformPosition(R->GetActorLocation());
        AddCheck("grain_receiver_moves_with_truck", FVector::Dist(Local, GReceiverLocal) < 1.0);
        AddCheck("grain_capacity_and_fill_preserved", R->StoredLitres >= 1000.f && R->Grain && R->Grain->IsVisible());
    }
    ATalmoDoor* Passenger = PassengerDoor(*Truck);
    if (Passenger)
    {
        PutAtDoor(P, *Passenger);
        Truck->TryEnter(&P);
    }
    // A passenger has a seat but is not driving. A truck without a passenger door fails here, as
    // nobody was seated.
    AddCheck("passenger_seat_preserved", Passenger && P.Seat == Passenger && !P.Driving);
    AddCheck("passenger_can_exit", P.LeaveCab());
    // The next truck must begin with a player who is not seated, even if leaving the cab failed.
    if (P.Seat) P.Reset();
    NextTruck();
}

void Preview(ATalmoPlayer& P)
{
    if (GPreviewEntered || P.GetWorld()->GetTimeSeconds() <= 2.0) return;
    const FString Value = ReadSwitchValue("TalmoPreviewTruckId=");
    // Without a value the truck numbered 4 is used. Text that does not start with a number reads
    // as 0.
    const int32 Id = Value.IsEmpty() ? 4 : std::atoi(*Value);
    for (TActorIterator<ATalmoTruck> It(P.GetWorld()); It; ++It)
    {
        if (!IsExactTruck(*It)) continue;
        for (ATalmoDoor* D : It->Doors)
            if (D && D->TruckId == Id && D->DriverSide)
            {
                PutAtDoor(P, *D);
                // Keeps TryEnter's result, so a refused entry is tried again on the next tick.
                GPreviewEntered = It->TryEnter(&P);
                break;
            }
    }
}
}  // namespace

void ATalmoPlayer::TickAllTrucksTest(float DeltaSeconds)
{
    using FRow = TStep<ATalmoPlayer>;
    static constexpr auto Forward = [](ATalmoPlayer& P) { P.MoveForward(1.f); };
    static const FRow Steps[] = {
        {"at 3 s: the fleet's engine sounds, the ten trucks, the test floor", 3.f, nullptr, [](ATalmoPlayer& P) { CheckFleet(P); }},
        {"each truck in turn: F in and out at its parking place, then on the test floor, E", 0.f, nullptr,
         [](ATalmoPlayer& P) { StartTruck(P); }},
        {"the engine runs; hands on the wheel", 3.2f, nullptr,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("E_starts_engine_with_hand_gesture", Truck->Ignition == ETalmoIgnition::Running);
             AddCheck("engine_sound_assigned", Truck->EngineAudio && Truck->EngineAudio->Sound);
             P.PutHandsOnWheel();
             GPoint = Truck->GetActorLocation();
         }},
        {"W held: it drives, the camera rides", 2.5f, Forward,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             // Speed and ground covered are both required. The distance is measured flat, so
             // settling on the suspension does not count as driving.
             AddCheck("W_drives_forward", Truck->Speed > 150.f && FVector::Dist2D(Truck->GetActorLocation(), GPoint) > 180.0);
             AddCheck("camera_follows_cabin", FVector::Dist(Truck->GetDriverViewLocation(), P.Camera->GetComponentLocation()) < 4.0);
             GYaw = static_cast<float>(Truck->GetActorRotation().Yaw);
         }},
        {"W and D held: it turns right", 1.4f, [](ATalmoPlayer& P) { P.MoveForward(1.f); P.MoveRight(1.f); },
         [](ATalmoPlayer&) {
             AddCheck("D_steers_right", YawSince(*GTruck, GYaw) > 4.f);
             // A fresh baseline for the left turn. Measured from the old heading, the left turn
             // would first have to undo the right one.
             GYaw = static_cast<float>(GTruck->GetActorRotation().Yaw);
         }},
        {"W and A held: it turns left; Space", 2.f, [](ATalmoPlayer& P) { P.MoveForward(1.f); P.MoveRight(-1.f); },
         [](ATalmoPlayer& P) {
             AddCheck("A_steers_left", YawSince(*GTruck, GYaw) < -4.f);
             P.MoveRight(0.f);
             P.OnBrakePressed();
         }},
        {"Space held: it stops", 1.f, nullptr,
         [](ATalmoPlayer& P) {
             AddCheck("Space_brakes", FMath::Abs(GTruck->Speed) < 1.f);
             P.OnBrakeReleased();
             GPoint = GTruck->GetActorLocation();
         }},
        {"S held: it reverses; stopped, a double W", 2.5f, [](ATalmoPlayer& P) { P.MoveForward(-1.f); },
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("S_reverses", Truck->Speed < -100.f && FVector::Dist2D(Truck->GetActorLocation(), GPoint) > 100.0);
             // The reverse motion is wiped before the double press, so the boost is tried from a
             // standstill.
             ResetDrivingInput(P, *Truck);
             // Press, release and press fall in the same tick, so no time passes between the two
             // presses. The second one stays held into the next row, which looks for the boost.
             P.OnForwardPressed();
             P.OnForwardReleased();
             P.OnForwardPressed();
         }},
        {"W held: the boost is on; stopped, grain into its receiver, E", 0.2f, Forward,
         [](ATalmoPlayer& P) {
             ATalmoTruck* Truck = GTruck.Get();
             AddCheck("double_W_doubles_speed_limit", Truck->SpeedBoost && Truck->Driver && Truck->Ignition == ETalmoIgnition::Running &&
                                                          !Truck->BrakeHeld && Truck->ThrottleInput > 0.f && Truck->BoostMultiplier == 2.f);
             P.OnForwardReleased();
             ResetDrivingInput(P, *Truck);
             const FTransform Frame = Truck->GetRootComponent()->GetComponentTransform();
             for (TActorIterator<ATalmoGrainReceiver> It(P.GetWorld()); It; ++It)
             {
                 // Just the receivers attached directly to this truck are filled; with several,
                 // the last one found is remembered for FinishTruck.
                 if (It->GetAttachParentActor() != Truck) continue;
                 GReceiver = *It;
                 It->AddGrain(1000.f);
                 GReceiverLocal = Frame.InverseTransformPosition(It->GetActorLocation());
             }
             P.OnInteractAction();
         }},
        {"the engine is off: F out, back to its place; the passenger's seat; the next truck", 3.2f, nullptr,
         [](ATalmoPlayer& P) { FinishTruck(P); }},
        {"report and exit", 0.f, nullptr,
         [](ATalmoPlayer&) {
             SaveChecksReport(GState, ReadSwitchValue("TalmoAllTrucksReport="));
             GState.Finish();
             EndTestRun();
         }},
    };
    static_assert(std::size(Steps) == ReportRow + 1, "the report is the last row");
    if (HasSwitch("TalmoAllTrucksPreview"))
    {
        Preview(*this);
        return;
    }
    if (!GState.Run("TalmoAllTrucksTest", DeltaSeconds)) return;
    // A truck that went away mid-drive is passed over.
    if (!GTruck.Get() && GState.Step > TruckRow && GState.Step < ReportRow) NextTruck();
    // Rows after StartTruck read through GTruck without a test and rely on the guard just above.
    // That guard leaves out StartTruck's own row, where GTruck may still hold the previous truck.
    RunSteps(GState, Steps, *this);
}
