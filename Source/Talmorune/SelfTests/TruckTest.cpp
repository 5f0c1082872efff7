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
constexpr int32 Report = 99;
constexpr int32 Done = 100;

FSelfTestState GState;
TWeakObjectPtr<ATalmoTruck> GTruck;
FTransform GStart;
FVector GPoint;
float GYaw = 0.f;
TWeakObjectPtr<AActor> GWall;
ATalmoDoor* GDriverDoor = nullptr;
bool GSeated = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

// The reach stacker and the boat are trucks by class but not road trucks.
bool IsRoadTruck(const ATalmoTruck* T) { return !T->IsA<ATalmoReach>() && !T->IsA<ATalmoBoat>(); }

float YawSince(const ATalmoTruck& T, float Yaw) { return static_cast<float>(FMath::UnwindDegrees(T.GetActorRotation().Yaw - Yaw)); }

void PutAtDoor(ATalmoPlayer& P, const ATalmoDoor& Door) { P.SetActorLocation(Door.ExitLocation + FVector(0, 0, 92)); }

// Stops the truck at once and puts it, with its doors, back where the test found it.
void ResetTruckTestInputs(ATalmoPlayer& P, ATalmoTruck& T)
{
    T.ThrottleInput = 0.f;
    T.SteeringInput = 0.f;
    T.Speed = 0.f;
    T.BrakeHeld = false;
    T.SetActorTransform(GStart);
    T.UpdateDoorsFollow();
    P.HandsOnWheel = true;
}

// A blocking box across the truck's path, turned with the truck.
AActor* SpawnWall(UWorld* World, const FVector& At, const FRotator& Rotation, float HalfHeight)
{
    AActor* Wall = World->SpawnActor<AActor>(AActor::StaticClass());
    UBoxComponent* Box = NewObject<UBoxComponent>(Wall, UBoxComponent::StaticClass(), FName("TruckTestWall"));
    Wall->SetRootComponent(Box);
    Box->RegisterComponent();
    Box->SetBoxExtent(FVector(10, 220, HalfHeight), true);
    Box->SetCollisionProfileName(FName("BlockAll"));
    Wall->SetActorLocationAndRotation(At, Rotation);
    return Wall;
}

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
    if (GSeated || P.GetWorld()->GetTimeSeconds() <= 1.5) return;
    ATalmoTruck* First = nullptr;
    for (TActorIterator<ATalmoTruck> It(P.GetWorld()); It; ++It)
        if (IsRoadTruck(*It))
        {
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
    P.HandsOnWheel = bPreview;
    if (AController* C = P.GetController())
        C->SetControlRotation(FRotator(bPreview ? -48.f : -12.f, First->GetActorRotation().Yaw, 0.f));
}
}  // namespace

void ATalmoPlayer::TickTruckTest(float DeltaSeconds)
{
    const bool bStart = HasSwitch("TalmoStartTruck");
    const bool bPreview = HasSwitch("TalmoTruckPreview");
    if (bStart || bPreview)
    {
        SeatAsDriver(*this, bPreview);
        return;
    }
    if (!HasSwitch("TalmoTruckTest") || GState.Step == Done) return;
    GState.TimeInStep += DeltaSeconds;
    const float T = GState.TimeInStep;
    ATalmoTruck* Truck = GTruck.Get();

    if (Truck)
    {
        switch (GState.Step)
        {
        case 2: case 7: case 8: case 9: case 12: case 13: MoveForward(1.f); break;
        case 3: MoveForward(1.f); MoveRight(1.f); break;
        case 4: MoveForward(1.f); MoveRight(-1.f); break;
        case 6: case 10: MoveForward(-1.f); break;
        default: break;
        }
    }
    // A step whose truck went away (destroyed mid-run) writes what it has.
    if (!Truck && GState.Step > 0 && GState.Step < Report) GState.GoTo(Report);

    const auto Next = [] { GState.GoTo(GState.Step + 1); };
    switch (GState.Step)
    {
    case 0:
    {
        if (T <= 2.f) return;
        for (TActorIterator<ATalmoTruck> It(GetWorld()); It; ++It)
            if (IsRoadTruck(*It)) Truck = *It;
        AddCheck("drivable_truck_exists", Truck != nullptr);
        if (!Truck)
        {
            GState.GoTo(Report);
            return;
        }
        GTruck = Truck;
        GStart = Truck->GetRootComponent()->GetComponentTransform();
        GDriverDoor = nullptr;
        for (ATalmoDoor* D : Truck->Doors)
            if (D && D->DriverSide) GDriverDoor = D;
        AddCheck("two_doors", Truck->Doors.Num() == 2);
        const UStaticMeshComponent* Wheel = Truck->FindPart(FName("SteeringWheel"));
        AddCheck("steering_wheel_mesh", Wheel && Wheel->GetStaticMesh());
        // Without a driver door there is nothing to enter; the checks that follow fail on their own.
        if (GDriverDoor) PutAtDoor(*this, *GDriverDoor);
        OnEnterAction();
        AddCheck("F_enters_driver", Driving == Truck && GDriverDoor && Seat == GDriverDoor);
        OnInteractAction();
        Next();
        break;
    }
    case 1:
        if (T <= 3.2f) return;
        AddCheck("E_hand_turns_ignition", Truck->Ignition == ETalmoIgnition::Running);
        GPoint = Truck->GetActorLocation();
        MoveForward(1.f);
        Next();
        break;
    case 2:
    {
        if (T <= 3.f) return;
        AddCheck("W_moves_forward", FVector::Dist2D(Truck->GetActorLocation(), GPoint) > 80.0 && Truck->Speed > 100.f);
        AddCheck("camera_follows_cab", FVector::Dist(Truck->GetDriverViewLocation(), Camera->GetComponentLocation()) < 3.0);
        const bool bMoving = FMath::Abs(Truck->Speed) > 5.f;
        const bool bRefused = !Truck->TryExit();
        AddCheck("F_denied_while_moving", bMoving && bRefused && Driving == Truck);
        GYaw = static_cast<float>(Truck->GetActorRotation().Yaw);
        MoveRight(1.f);
        Next();
        break;
    }
    case 3:
        if (T <= 2.f) return;
        AddCheck("D_steers_right", YawSince(*Truck, GYaw) > 4.f);
        MoveRight(-1.f);
        GYaw = static_cast<float>(Truck->GetActorRotation().Yaw);
        Next();
        break;
    case 4:
        if (T <= 3.f) return;
        AddCheck("A_steers_left", YawSince(*Truck, GYaw) < -4.f);
        OnBrakePressed();
        Next();
        break;
    case 5:
        if (T <= 1.f) return;
        AddCheck("Space_brakes_to_stop", FMath::Abs(Truck->Speed) < 1.f);
        OnBrakeReleased();
        ResetTruckTestInputs(*this, *Truck);
        GPoint = Truck->GetActorLocation();
        MoveForward(-1.f);
        Next();
        break;
    case 6:
        if (T <= 2.5f) return;
        AddCheck("S_moves_reverse",
                 FVector::DotProduct(Truck->GetActorLocation() - GPoint, Truck->GetActorForwardVector()) < -80.0 && Truck->Speed < -80.f);
        MoveForward(1.f);
        Next();
        break;
    case 7:
        if (T <= 0.35f) return;
        AddCheck("direction_change_brakes_before_forward", Truck->Speed <= 1.f);
        Next();
        break;
    case 8:
        if (T <= 2.f) return;
        AddCheck("forward_after_reverse", Truck->Speed > 20.f);
        ResetTruckTestInputs(*this, *Truck);
        GWall = SpawnWall(GetWorld(), Truck->GetActorLocation() + Truck->GetActorForwardVector() * 400.0, Truck->GetActorRotation(), 180.f);
        GPoint = Truck->GetActorLocation();
        MoveForward(1.f);
        Next();
        break;
    case 9:
        if (T <= 5.f) return;
        AddCheck("cab_collision_blocks_without_tunneling",
                 FVector::Dist2D(Truck->GetActorLocation(), GStart.GetLocation()) < 230.0 && FMath::Abs(Truck->Speed) < 5.f);
        DestroyWall();
        ResetTruckTestInputs(*this, *Truck);
        GWall = SpawnWall(GetWorld(), Truck->GetActorLocation() - Truck->GetActorForwardVector() * 1810.0 - FVector(0, 0, 110),
                          Truck->GetActorRotation(), 100.f);
        GPoint = Truck->GetActorLocation();
        MoveForward(-1.f);
        Next();
        break;
    case 10:
        if (T <= 4.f) return;
        AddCheck("trailer_collision_blocks_reverse",
                 FVector::Dist2D(Truck->GetActorLocation(), GStart.GetLocation()) < 110.0 && FMath::Abs(Truck->Speed) < 5.f);
        DestroyWall();
        ResetTruckTestInputs(*this, *Truck);
        MoveForward(0.f);
        MoveRight(0.f);
        OnInteractAction();
        Next();
        break;
    case 11:
        if (T <= 3.2f) return;
        AddCheck("E_switches_off", Truck->Ignition == ETalmoIgnition::Off);
        MoveForward(1.f);
        Next();
        break;
    case 12:
    {
        if (T <= 1.5f) return;
        AddCheck("engine_off_cannot_accelerate", FMath::Abs(Truck->Speed) < 1.f);
        MoveForward(0.f);
        const bool bExited = Truck->TryExit();
        AddCheck("F_exits_safely", bExited && !Driving && !Seat && GetCharacterMovement()->MovementMode == MOVE_Walking);
        GPoint = GetActorLocation();
        MoveForward(1.f);
        Next();
        break;
    }
    case 13:
    {
        if (T <= 1.f) return;
        AddCheck("walking_restored_after_exit", FVector::Dist2D(GetActorLocation(), GPoint) > 30.0);
        MoveForward(0.f);
        ResetTruckTestInputs(*this, *Truck);
        // The first door, or the second when the first is the driver's; a truck with fewer doors has none.
        ATalmoDoor* Passenger = nullptr;
        if (Truck->Doors.Num() > 0) Passenger = Truck->Doors[0];
        if (Passenger && Passenger->DriverSide) Passenger = Truck->Doors.Num() > 1 ? Truck->Doors[1] : nullptr;
        if (Passenger)
        {
            PutAtDoor(*this, *Passenger);
            Truck->TryEnter(this);
        }
        AddCheck("passenger_does_not_drive", Passenger && Seat == Passenger && !Driving);
        AddCheck("passenger_can_exit", LeaveCab());
        bool bForklift = false;
        for (TActorIterator<ATalmoForklift> It(GetWorld()); It; ++It)
            if (!It->IsA<ATalmoTruck>()) bForklift = true;
        AddCheck("original_forklifts_preserved", bForklift);
        GState.GoTo(Report);
        break;
    }
    case Report:
        DestroyWall();
        WriteReport();
        GState.GoTo(Done);
        EndTestRun();
        break;
    default:
        break;
    }
}
