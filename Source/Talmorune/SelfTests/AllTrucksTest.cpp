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
constexpr int32 Report = 99;
constexpr int32 Done = 100;
// The test floor's driving place: the road truck's ground clearance above the floor's top at height 0.
const FVector DrivingPlace(0, 50000, 205.575);

FSelfTestState GState;
int32 GIndex = 0;
TArray<TWeakObjectPtr<ATalmoTruck>> GTrucks;
TWeakObjectPtr<ATalmoTruck> GTruck;
FTransform GStart;
FVector GPoint;
float GYaw = 0.f;
ATalmoDoor* GDriverDoor = nullptr;
TWeakObjectPtr<ATalmoGrainReceiver> GReceiver;
FVector GReceiverLocal;
bool GPreviewEntered = false;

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

bool IsExactTruck(const AActor* A) { return A && A->GetClass() == ATalmoTruck::StaticClass(); }
float YawSince(const ATalmoTruck& T, float Yaw) { return static_cast<float>(FMath::UnwindDegrees(T.GetActorRotation().Yaw - Yaw)); }
void PutAtDoor(ATalmoPlayer& P, const ATalmoDoor& Door) { P.SetActorLocation(Door.ExitLocation + FVector(0, 0, 92)); }
bool HasMesh(const UStaticMeshComponent* C) { return C && C->GetStaticMesh(); }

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
    Floor->SetRootComponent(Box);
    Box->RegisterComponent();
    Box->SetBoxExtent(FVector(10000, 10000, 50), true);
    Box->SetCollisionProfileName(FName("BlockAll"));
    Floor->SetActorLocation(FVector(0, 50000, -50));
}

void NextTruck()
{
    ++GIndex;
    GState.GoTo(1);
}

void Preview(ATalmoPlayer& P)
{
    if (GPreviewEntered || P.GetWorld()->GetTimeSeconds() <= 2.0) return;
    const FString Value = ReadSwitchValue("TalmoPreviewTruckId=");
    const int32 Id = Value.IsEmpty() ? 4 : std::atoi(*Value);
    for (TActorIterator<ATalmoTruck> It(P.GetWorld()); It; ++It)
    {
        if (!IsExactTruck(*It)) continue;
        for (ATalmoDoor* D : It->Doors)
            if (D && D->TruckId == Id && D->DriverSide)
            {
                PutAtDoor(P, *D);
                GPreviewEntered = It->TryEnter(&P);
                break;
            }
    }
}
}  // namespace

void ATalmoPlayer::TickAllTrucksTest(float DeltaSeconds)
{
    if (HasSwitch("TalmoAllTrucksPreview"))
    {
        Preview(*this);
        return;
    }
    if (!HasSwitch("TalmoAllTrucksTest") || GState.Step == Done) return;
    GState.TimeInStep += DeltaSeconds;
    const float T = GState.TimeInStep;
    ATalmoTruck* Truck = GTruck.Get();
    // A truck that went away mid-drive is passed over.
    if (!Truck && GState.Step >= 2 && GState.Step < Report) NextTruck();

    switch (GState.Step)
    {
    case 0:
    {
        if (T <= 3.f) return;
        TArray<const USoundBase*> Sounds;
        int32 Jeeps = 0, Boats = 0;
        bool bNoneEmpty = true;
        for (TActorIterator<ATalmoTruck> It(GetWorld()); It; ++It)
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
            bNoneEmpty = bNoneEmpty && S;
        }
        AddCheck("six_jeeps_one_boat_three_different_engine_assets", Jeeps == 6 && Boats == 1 && Sounds.Num() == 3 && bNoneEmpty);
        GTrucks.Reset();
        for (TActorIterator<ATalmoTruck> It(GetWorld()); It; ++It)
            if (IsExactTruck(*It)) GTrucks.Add(*It);
        AddCheck("ten_drivable_trucks", GTrucks.Num() == 10);
        SpawnTestFloor(GetWorld());
        GState.GoTo(1);
        break;
    }
    case 1:
    {
        Truck = GTrucks.IsValidIndex(GIndex) ? GTrucks[GIndex].Get() : nullptr;
        if (!GTrucks.IsValidIndex(GIndex))
        {
            GState.GoTo(Report);
            return;
        }
        if (!Truck)
        {
            NextTruck();
            return;
        }
        GTruck = Truck;
        GStart = Truck->GetRootComponent()->GetComponentTransform();
        ResetDrivingInput(*this, *Truck);
        GReceiver = nullptr;

        const bool bTwoDoors = Truck->Doors.Num() == 2 && Truck->Doors[0] && Truck->Doors[1];
        AddCheck("two_functional_doors", bTwoDoors);
        if (!bTwoDoors)
        {
            NextTruck();
            return;
        }
        AddCheck("body_wheel_and_key_present", HasMesh(Truck->Body) && HasMesh(Truck->FindPart(FName("SteeringWheel"))) &&
                                                   HasMesh(Truck->FindPart(FName("IgnitionKey"))));
        GDriverDoor = Truck->Doors[0]->DriverSide ? Truck->Doors[0] : Truck->Doors[1];
        PutAtDoor(*this, *GDriverDoor);
        OnEnterAction();
        AddCheck("F_enters_at_actual_parking_place", Driving == Truck && Seat == GDriverDoor);
        if (Driving != Truck)
        {
            Reset();
            NextTruck();
            return;
        }
        AddCheck("F_exits_at_actual_parking_place", Truck->TryExit());
        if (Driving)
        {
            // Let the driver out somewhere open, then put the truck back.
            Truck->SetActorLocation(DrivingPlace);
            Truck->UpdateDoorsFollow();
            Truck->TryExit();
            BackToParking(*Truck);
            Reset();
            NextTruck();
            return;
        }
        const FVector Forward = Truck->GetActorForwardVector() * 3.0;
        const FQuat Rotation = Truck->GetActorQuat();
        AddCheck("parking_pose_allows_movement", Truck->CheckPose(Truck->GetActorLocation() + Forward, Rotation, nullptr) ||
                                                     Truck->CheckPose(Truck->GetActorLocation() - Forward, Rotation, nullptr));
        Truck->SetActorLocationAndRotation(DrivingPlace, FRotator::ZeroRotator);
        Truck->UpdateDoorsFollow();
        PutAtDoor(*this, *GDriverDoor);
        Truck->TryEnter(this);
        OnInteractAction();
        GState.GoTo(2);
        break;
    }
    case 2:
        if (T <= 3.2f) return;
        AddCheck("E_starts_engine_with_hand_gesture", Truck->Ignition == ETalmoIgnition::Running);
        AddCheck("engine_sound_assigned", Truck->EngineAudio && Truck->EngineAudio->Sound);
        PutHandsOnWheel();
        GPoint = Truck->GetActorLocation();
        GState.GoTo(3);
        break;
    case 3:
        MoveForward(1.f);
        if (T <= 2.5f) return;
        AddCheck("W_drives_forward", Truck->Speed > 150.f && FVector::Dist2D(Truck->GetActorLocation(), GPoint) > 180.0);
        AddCheck("camera_follows_cabin", FVector::Dist(Truck->GetDriverViewLocation(), Camera->GetComponentLocation()) < 4.0);
        GYaw = static_cast<float>(Truck->GetActorRotation().Yaw);
        GState.GoTo(4);
        break;
    case 4:
        MoveForward(1.f);
        MoveRight(1.f);
        if (T <= 1.4f) return;
        AddCheck("D_steers_right", YawSince(*Truck, GYaw) > 4.f);
        GYaw = static_cast<float>(Truck->GetActorRotation().Yaw);
        GState.GoTo(5);
        break;
    case 5:
        MoveForward(1.f);
        MoveRight(-1.f);
        if (T <= 2.f) return;
        AddCheck("A_steers_left", YawSince(*Truck, GYaw) < -4.f);
        MoveRight(0.f);
        OnBrakePressed();
        GState.GoTo(6);
        break;
    case 6:
        if (T <= 1.f) return;
        AddCheck("Space_brakes", FMath::Abs(Truck->Speed) < 1.f);
        OnBrakeReleased();
        GPoint = Truck->GetActorLocation();
        GState.GoTo(7);
        break;
    case 7:
        MoveForward(-1.f);
        if (T <= 2.5f) return;
        AddCheck("S_reverses", Truck->Speed < -100.f && FVector::Dist2D(Truck->GetActorLocation(), GPoint) > 100.0);
        ResetDrivingInput(*this, *Truck);
        OnForwardPressed();
        OnForwardReleased();
        OnForwardPressed();
        GState.GoTo(8);
        break;
    case 8:
    {
        MoveForward(1.f);
        if (T <= 0.2f) return;
        AddCheck("double_W_doubles_speed_limit", Truck->SpeedBoost && Truck->Driver && Truck->Ignition == ETalmoIgnition::Running &&
                                                     !Truck->BrakeHeld && Truck->ThrottleInput > 0.f && Truck->BoostMultiplier == 2.f);
        OnForwardReleased();
        ResetDrivingInput(*this, *Truck);
        const FTransform Frame = Truck->GetRootComponent()->GetComponentTransform();
        for (TActorIterator<ATalmoGrainReceiver> It(GetWorld()); It; ++It)
        {
            if (It->GetAttachParentActor() != Truck) continue;
            GReceiver = *It;
            It->AddGrain(1000.f);
            GReceiverLocal = Frame.InverseTransformPosition(It->GetActorLocation());
        }
        OnInteractAction();
        GState.GoTo(9);
        break;
    }
    case 9:
    {
        if (T <= 3.2f) return;
        AddCheck("E_turns_engine_off", Truck->Ignition == ETalmoIgnition::Off);
        const bool bExited = Truck->TryExit();
        AddCheck("F_exits_after_driving", bExited && !Seat && !Driving && GetCharacterMovement()->IsMovingOnGround());
        if (Driving) Reset();
        BackToParking(*Truck);
        if (ATalmoGrainReceiver* R = GReceiver.Get())
        {
            const FVector Local = Truck->GetRootComponent()->GetComponentTransform().InverseTransformPosition(R->GetActorLocation());
            AddCheck("grain_receiver_moves_with_truck", FVector::Dist(Local, GReceiverLocal) < 1.0);
            AddCheck("grain_capacity_and_fill_preserved", R->StoredLitres >= 1000.f && R->Grain && R->Grain->IsVisible());
        }
        ATalmoDoor* Passenger = PassengerDoor(*Truck);
        if (Passenger)
        {
            PutAtDoor(*this, *Passenger);
            Truck->TryEnter(this);
        }
        AddCheck("passenger_seat_preserved", Passenger && Seat == Passenger && !Driving);
        AddCheck("passenger_can_exit", LeaveCab());
        if (Seat) Reset();
        NextTruck();
        break;
    }
    case Report:
    {
        TSharedPtr<FJsonObject> R = MakeShared<FJsonObject>();
        R->SetArrayField("checks", GState.Checks);
        SaveJsonReport(R, ReadSwitchValue("TalmoAllTrucksReport="));
        GState.GoTo(Done);
        EndTestRun();
        break;
    }
    default:
        break;
    }
}
