// The steering-wheel hands test: every vehicle of the level with a steering wheel is boarded through its own
// entry, the wheel is clicked, and both hands must lock on the rim with every finger touching it; the wheel is
// then turned left and right ten times with the hands kept on it, and the driver gets out again. Per-hand
// metrics and pictures of the hands on the wheel go with the report.
#include "Engine/Audio/AudioComponent.h"
#include "Engine/Audio/Sound.h"
#include "Engine/Character/CharacterMovementComponent.h"
#include "Engine/Platform/Paths.h"
#include "Engine/Render/PoseableMeshComponent.h"
#include "Engine/World/CameraComponent.h"
#include "Engine/World/StaticMeshComponent.h"
#include "Engine/World/World.h"
#include "Talmorune/Hands/GripTarget.h"
#include "Talmorune/Hands/SteeringGrip.h"
#include "Talmorune/Machines/Reach.h"
#include "Talmorune/Machines/STS73.h"
#include "Talmorune/Player/Door.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/GripMeasure.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/EngineAudio40.h"
#include "Talmorune/Vehicles/Jeep.h"
#include "Talmorune/Vehicles/PassengerCar.h"

using namespace SelfTest;

namespace
{
enum EStep : int32
{
    Survey,
    Board,
    StraightWheel,
    Turning,
    Done,
};
constexpr int32 TurnsPerVehicle = 10;

FSelfTestState GState;
TArray<TWeakObjectPtr<ATalmoForklift>> GVehicles;
int32 GIndex = 0;
int32 GTurn = 0;
TArray<TSharedPtr<FJsonValue>> GMetrics;
TArray<FString> GShotsTaken;   // shared by both picture switches: each name once per run

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, true); }

const FName& WheelPart()
{
    static const FName Name("SteeringWheel");
    return Name;
}

ATalmoForklift* Current() { return GVehicles.IsValidIndex(GIndex) ? GVehicles[GIndex].Get() : nullptr; }

// A passenger car goes by its model; every other vehicle by its class.
FString KindName(const ATalmoForklift& V)
{
    if (const ATalmoPassengerCar* Car = Cast<ATalmoPassengerCar>(&V)) return Car->Kind.ToString();
    return V.GetClass()->GetName();
}

// The view and the camera turned to Aim; the camera stays where the boarding put it.
void Aim(ATalmoPlayer& P, const FRotator& View)
{
    if (AController* C = P.GetController()) C->SetControlRotation(View);
    P.ResetLookInput();
    P.Camera->SetWorldRotation(View);
}

FRotator TowardWheel(const ATalmoForklift& V)
{
    const UStaticMeshComponent* Wheel = V.FindPart(WheelPart());
    const FVector To = Wheel ? Wheel->GetComponentLocation() : V.GetActorLocation();
    return (To - V.GetDriverViewLocation()).Rotation();
}

void Shoot(ATalmoPlayer& P, const char* FolderSwitch, const FString& Name, const FRotator& View)
{
    const FString Folder = ReadSwitchValue(FolderSwitch);
    if (Folder.IsEmpty() || GShotsTaken.Contains(Name)) return;
    Aim(P, View);
    CaptureShot(FPaths::Combine(Folder, Name + ".png"));
    GShotsTaken.Add(Name);
}

void WriteReport()
{
    TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
    Report->SetBoolField("passed", AllChecksPassed(GState.Checks));
    Report->SetNumberField("vehicles", GVehicles.Num());
    Report->SetArrayField("checks", GState.Checks);
    Report->SetArrayField("metrics", GMetrics);
    SaveJsonReport(Report, ReadSwitchValue("TalmoWheel44Report="));
    GState.GoTo(Done);
    GState.Finish();
    EndTestRun();
}

// Moves on to the next vehicle; past the last one the report ends the run.
void NextVehicle()
{
    ++GIndex;
    if (GIndex >= GVehicles.Num()) return WriteReport();
    GState.GoTo(Board);
}

// The rim's top point follows the wheel's turn to the side the vehicle steers.
bool RimTopFollowsSteering(const ATalmoForklift& V)
{
    const UStaticMeshComponent* Wheel = V.FindPart(WheelPart());
    if (!Wheel || FMath::Abs(V.SteeringAngle) <= 1.f) return false;
    const FTalmoSteeringWheelParams Params = GetSteeringWheelParams(&V);
    const FQuat Parent = Wheel->GetAttachParent() ? Wheel->GetAttachParent()->GetComponentQuat() : FQuat::Identity;
    const FVector Column = Parent.RotateVector(Params.Axis).GetSafeNormal();
    FVector Up = V.GetActorUpVector();
    Up = (Up - Column * (Up | Column)).GetSafeNormal();
    const FVector Rest = Up * Params.RingRadius;
    // The part's relative turn, taken about the column in the parent's frame.
    const FVector Actual = Parent.RotateVector(Wheel->GetRelativeRotation().Quaternion().RotateVector(Parent.UnrotateVector(Rest)));
    const double Side = (Actual - Rest) | V.GetActorRightVector();
    return Side != 0.0 && (Side > 0.0) == (V.SteeringAngle > 0.f);
}

bool UsesOwnRecording(const USoundBase* Sound, const UAudioComponent* Layer, const char* Recording)
{
    return Sound && Sound->GetName().Contains(Recording, ESearchCase::IgnoreCase) && Layer && Layer->Sound == Sound;
}

void CheckVehicleGrip(ATalmoPlayer& P, ATalmoForklift& V, bool bMetrics)
{
    const FString Prefix = V.GetName() + FString::Printf("_turn%d", GTurn);
    if (GTurn > 0) AddCheck(Prefix + "_rim_top_matches_actual_steering_direction", RimTopFollowsSteering(V));
    if (const ATalmoPassengerCar* Car = Cast<ATalmoPassengerCar>(&V); Car && Car->Kind == FName("Beetle"))
    {
        const UTalmoEngineAudio40* Audio = V.FindComponentByClass<UTalmoEngineAudio40>();
        AddCheck(Prefix + "_Fusca_uses_owner_VW1300_idle", Audio && UsesOwnRecording(Audio->IdleSound, Audio->Idle, "Beetle51_Idle"));
        AddCheck(Prefix + "_Fusca_uses_owner_VW1300_load", Audio && UsesOwnRecording(Audio->LoadSound, Audio->Load, "Beetle51_Load"));
    }
    const UStaticMeshComponent* Wheel = V.FindPart(WheelPart());
    const FTransform WheelWorld = Wheel ? Wheel->GetComponentTransform() : V.GetActorTransform();
    for (int32 Hand = 0; Hand < 2; ++Hand)
    {
        const UPoseableMeshComponent* Arm = Hand == 0 ? P.LeftArm : P.RightArm;
        const FVector Target = (GetRimHandTarget(&V, Hand == 0) * WheelWorld).GetLocation();
        const double WristError = FVector::Dist(Target, Arm->GetBoneLocationByName(FName("Hand_1"), EBoneSpaces::WorldSpace));
        const FString HandPrefix = Prefix + FString::Printf("_hand%d", Hand);
        AddCheck(HandPrefix + "_locked_and_anchored", P.HandGripStates[Hand].State == EGripState::GRIP_LOCKED && WristError < 0.1);
        if (!bMetrics) continue;
        // Without a grip target every digit counts as having no samples.
        const FTalmoGripTarget Grip = P.GetGripTarget(Hand);
        TArray<TSharedPtr<FJsonValue>> GapValues;
        for (int32 Digit = 0; Digit < 5; ++Digit)
        {
            const double Gap = Grip.Valid ? GripMeasure::PartGap(P, Hand, Digit, Grip) : GripMeasure::NoSamples;
            AddCheck(HandPrefix + FString::Printf("_digit%d_contact", Digit), Gap > -0.5 && Gap < 0.8);
            GapValues.Add(MakeShared<FJsonValueNumber>(Gap));
        }
        TSharedPtr<FJsonObject> Metric = MakeShared<FJsonObject>();
        Metric->SetStringField("vehicle", V.GetName());
        Metric->SetStringField("kind", KindName(V));
        Metric->SetNumberField("side", Hand);
        Metric->SetNumberField("wrist_error_cm", WristError);
        Metric->SetArrayField("skin_gaps_cm", GapValues);
        GMetrics.Add(MakeShared<FJsonValueObject>(Metric));
    }
}

// Step 1: the vehicle at the index is boarded through its own entry and its wheel clicked.
void BoardVehicle(ATalmoPlayer& P)
{
    if (GIndex >= GVehicles.Num()) return WriteReport();
    ATalmoForklift* V = Current();
    if (!V) return NextVehicle();   // gone since the survey: nothing of it to check
    const FString Name = V->GetName();
    P.SetActorLocation(GripMeasure::DriverEntryPoint(*V), false, nullptr, ETeleportType::TeleportPhysics);
    const bool bEntered = V->TryEnter(&P);
    AddCheck(Name + "_enter", bEntered && P.Driving == V);
    if (!bEntered)
    {
        ++GIndex;
        return GState.GoTo(Board);
    }
    const UStaticMeshComponent* Wheel = V->FindPart(WheelPart());
    if (Cast<ATalmoJeep>(V))
    {
        const FTransform& Frame = V->GetActorTransform();
        const UStaticMeshComponent* Key = V->FindPart(FName("IgnitionKey"));
        AddCheck(Name + "_left_driver_eye", Frame.InverseTransformPosition(V->GetDriverViewLocation()).Y < -30.0);
        AddCheck(Name + "_left_steering_wheel", Wheel && Frame.InverseTransformPosition(Wheel->GetComponentLocation()).Y < -30.0);
        AddCheck(Name + "_left_ignition_key", Key && Frame.InverseTransformPosition(Key->GetComponentLocation()).Y < 0.0);
    }
    AddCheck(Name + "_hands_lowered_before_click", !P.HandsOnWheel);
    const FRotator View = TowardWheel(*V);
    Aim(P, View);
    P.Camera->SetWorldLocationAndRotation(V->GetDriverViewLocation(), View);
    P.ClickCabControl();
    AddCheck(Name + "_actual_click_grips", P.HandsOnWheel);
    V->Ignition = ETalmoIgnition::Running;
    V->BrakeHeld = true;
    V->ThrottleInput = 0.f;
    V->SteeringInput = 0.f;
    GTurn = 0;
    GState.GoTo(StraightWheel);
}

void StraightWheelCheck(ATalmoPlayer& P)
{
    ATalmoForklift* V = Current();
    if (!V) return NextVehicle();
    CheckVehicleGrip(P, *V, true);
    const FString Kind = KindName(*V);
    FRotator View = TowardWheel(*V);
    View.Pitch += 10.0;
    if (Kind.Equals("Beetle", ESearchCase::IgnoreCase)) View = FRotator(-18, V->GetActorRotation().Yaw, 0);
    Shoot(P, "TalmoWheel44Shots=", Kind, View);
    V->SteeringInput = 1.f;
}

// Step 3: one turn of the wheel; after the tenth the driver gets out and the next vehicle follows.
void Turn(ATalmoPlayer& P)
{
    ATalmoForklift* V = Current();
    if (!V) return NextVehicle();
    ++GTurn;
    CheckVehicleGrip(P, *V, false);
    if (GTurn <= 2)
    {
        FRotator View = TowardWheel(*V);
        View.Pitch += 10.0;
        Shoot(P, "TalmoWheel51Shots=", KindName(*V) + FString::Printf("_turn%d", GTurn), View);
    }
    V->SteeringInput = GTurn % 2 == 1 ? -1.f : 1.f;
    if (GTurn < TurnsPerVehicle) return GState.GoTo(Turning);

    V->Speed = 0.f;
    V->ThrottleInput = 0.f;
    V->SteeringInput = 0.f;
    V->Ignition = ETalmoIgnition::Off;
    const bool bExited = V->TryExit();
    const ATalmoReach* Reach = Cast<ATalmoReach>(V);
    if (Reach && Reach->Cargo)
        AddCheck(V->GetName() + "_exit_interlock_preserves_suspended_container", !bExited && P.Driving == V);
    else
        AddCheck(V->GetName() + "_exit_to_clear_floor", bExited);
    if (!bExited)
    {
        // Out by hand where the player stands, so that the next vehicle can be boarded.
        V->Driver = nullptr;
        P.LeaveDriverSeat(P.GetActorLocation());
    }
    NextVehicle();
}
}  // namespace

void ATalmoPlayer::TickWheel44Test(float DeltaSeconds)
{
    TickImage50Test(DeltaSeconds);
    TickPaths52Test(DeltaSeconds);

    using FRow = TStep<ATalmoPlayer>;
    static const FRow Steps[] = {
        {"list every vehicle with a steering wheel but the crane, then board the first", 3.f, nullptr,
         [](ATalmoPlayer& P) {
             for (TActorIterator<ATalmoForklift> It(P.GetWorld()); It; ++It)
                 if (!It->IsA<ATalmoSTS73>() && It->FindPart(WheelPart())) GVehicles.Add(*It);
             AddCheck("all_vehicle_families_found", GVehicles.Num() >= 24);
             BoardVehicle(P);
         }},
        {"board the vehicle through its own entry, aim at the wheel and click it", 0.f, nullptr, BoardVehicle},
        {"the straight wheel: both hands locked, every finger on the rim; steer right", 2.f, nullptr, StraightWheelCheck},
        {"one turn: the rim follows the steering, the hands stay locked; steer the other way", 0.25f, nullptr, Turn},
    };
    if (!HasSwitch("TalmoWheel44Test")) return;
    if (!GState.Run("TalmoWheel44Test", DeltaSeconds)) return;
    RunSteps(GState, Steps, *this);
}
