// The boat keyboard self-test: the motor boat boarded, started, driven, turned, braked, reversed and stopped
// through simulated keys only, so the real bindings and the boat's own key handling run. Also a preview that
// puts the player aboard at the mooring.
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Boat.h"

using namespace SelfTest;

namespace
{
constexpr int32 Report = 99;
constexpr int32 Done = 100;
const FVector Mooring(5700, -10665, 0);

FSelfTestState GState;
TWeakObjectPtr<ATalmoBoat> GBoat;
FVector GRecordedLocation;
double GRecordedYaw = 0.0;
bool GPreviewDone = false;

void AddCheck(const FString& Name, bool bOk) { AppendObjectCheck(GState, Name, bOk, false); }

ATalmoBoat* FirstBoat(UWorld* World)
{
    TActorIterator<ATalmoBoat> It(World);
    return It ? *It : nullptr;
}

double Horizontal(const FVector& A, const FVector& B) { return FVector::Dist2D(A, B); }
double YawSince(const ATalmoBoat& Boat, double Yaw) { return FMath::FindDeltaAngleDegrees(Yaw, Boat.GetActorRotation().Yaw); }
}  // namespace

void ATalmoPlayer::TickBoatKeyboardTest(float DeltaSeconds)
{
    if (HasSwitch("TalmoBoatControlsPreview"))
    {
        if (GPreviewDone || GetWorld()->GetTimeSeconds() <= 2.0) return;
        ATalmoBoat* Boat = FirstBoat(GetWorld());
        if (!Boat || Boat->Landings.Num() == 0) return;
        SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
        GPreviewDone = Boat->TryEnter(this);
        return;
    }
    if (!HasSwitch("TalmoBoatKeyboardTest") || GState.Step == Done) return;
    APlayerController* PC = Cast<APlayerController>(GetController());
    if (!PC) return;
    GState.TimeInStep += DeltaSeconds;
    const float T = GState.TimeInStep;
    const auto Press = [PC](const FKey& Key) { SimulateKey(PC, Key, true); };
    const auto Release = [PC](const FKey& Key) { SimulateKey(PC, Key, false); };
    ATalmoBoat* Boat = GBoat.Get();
    if (GState.Step > 0 && GState.Step < Report && !Boat)
    {
        GState.GoTo(Report);  // the boat went away mid-run: report what was recorded
    }

    switch (GState.Step)
    {
    case 0:
        if (T <= 3.f) return;
        Boat = FirstBoat(GetWorld());
        GBoat = Boat;
        AddCheck("boat_at_original_mooring",
                 Boat && FVector::Dist2D(Boat->GetActorLocation(), Mooring) < 5.0);
        if (!Boat)
        {
            GState.GoTo(Report);
            return;
        }
        if (Boat->Landings.Num() > 0) SetActorLocation(Boat->Landings[0] + FVector(0, 0, 95));
        Press(EKeys::F);
        GState.GoTo(1);
        break;
    case 1:
        if (T <= 0.15f) return;
        Release(EKeys::F);
        AddCheck("F_keyboard_boards", Driving == Boat);
        Press(EKeys::E);
        GState.GoTo(2);
        break;
    case 2:
        if (T <= 0.15f) return;
        Release(EKeys::E);
        GState.GoTo(3);
        break;
    case 3:
        if (T <= 1.2f) return;
        AddCheck("E_keyboard_starts_once", Boat->Ignition == ETalmoIgnition::Running);
        GRecordedLocation = Boat->GetActorLocation();
        Press(EKeys::W);
        GState.GoTo(4);
        break;
    case 4:
        if (T <= 3.5f) return;
        AddCheck("W_keyboard_accelerates", Boat->Speed > 250.f && Boat->ThrottleInput > 0.9f);
        AddCheck("leaves_actual_pier_without_teleport", Horizontal(Boat->GetActorLocation(), GRecordedLocation) > 300.0);
        GRecordedYaw = Boat->GetActorRotation().Yaw;
        Press(EKeys::D);
        GState.GoTo(5);
        break;
    case 5:
        if (T <= 1.5f) return;
        AddCheck("D_keyboard_turns_right", YawSince(*Boat, GRecordedYaw) > 8.0);
        Release(EKeys::D);
        Press(EKeys::A);
        GRecordedYaw = Boat->GetActorRotation().Yaw;
        GState.GoTo(6);
        break;
    case 6:
        if (T <= 2.f) return;
        AddCheck("A_keyboard_turns_left", YawSince(*Boat, GRecordedYaw) < -8.0);
        Release(EKeys::A);
        Release(EKeys::W);
        Press(EKeys::SpaceBar);
        GState.GoTo(7);
        break;
    case 7:
        if (T <= 2.f) return;
        AddCheck("Space_keyboard_brakes", FMath::Abs(Boat->Speed) < 1.f);
        Release(EKeys::SpaceBar);
        GRecordedLocation = Boat->GetActorLocation();
        Press(EKeys::S);
        GState.GoTo(8);
        break;
    case 8:
        if (T <= 2.5f) return;
        AddCheck("S_keyboard_reverses", Boat->Speed < -80.f && Horizontal(Boat->GetActorLocation(), GRecordedLocation) > 100.0);
        Release(EKeys::S);
        Press(EKeys::SpaceBar);
        GState.GoTo(9);
        break;
    case 9:
        if (T <= 1.5f) return;
        Release(EKeys::SpaceBar);
        Press(EKeys::E);
        GState.GoTo(10);
        break;
    case 10:
        if (T <= 0.15f) return;
        Release(EKeys::E);
        GState.GoTo(11);
        break;
    case 11:
        if (T <= 0.4f) return;
        AddCheck("E_keyboard_stops_once", Boat->Ignition == ETalmoIgnition::Off);
        GState.GoTo(Report);
        break;
    case Report:
    {
        TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
        Json->SetArrayField("checks", GState.Checks);
        SaveJsonReport(Json, ReadSwitchValue("TalmoBoatKeyboardReport="));
        EndTestRun();
        GState.GoTo(Done);
        break;
    }
    default:
        break;
    }
}
