// The forklift limit audit: the workshop forklift driven through its whole control range with simulated keys,
// each control checked against its configured stop. Ends through the Escape binding it presses.
#include "Engine/Input/PlayerController.h"
#include "Engine/World/World.h"
#include "Talmorune/Player/Player.h"
#include "Talmorune/SelfTests/Harness.h"
#include "Talmorune/Vehicles/Forklift.h"
#include "Talmorune/Vehicles/Truck.h"

using namespace SelfTest;

namespace
{
constexpr int32 Finished = 15;

FSelfTestState GState;
TWeakObjectPtr<ATalmoForklift> GForklift;
FVector GRecorded;

void AppendLimitAuditLine(bool bOk, const FString& Text) { AppendResultLine(GState, bOk, Text); }
void SaveLimitAuditResults() { SaveTextReport(GState.ReportText, "Evolution/Audit10/limit_results.txt"); }

// A check with no PASS form: the audit could not run to its end.
void FailAndExit(const FString& Text)
{
    AppendLimitAuditLine(false, Text);
    SaveLimitAuditResults();
    GState.GoTo(Finished);
    EndTestRunWithStatus(false);
}

ATalmoForklift* FindForklift(UWorld* World)
{
    for (TActorIterator<ATalmoForklift> It(World); It; ++It)
        if (!It->IsA(ATalmoTruck::StaticClass())) return *It;
    return nullptr;
}
}  // namespace

void ATalmoPlayer::TickLimitAudit(float DeltaSeconds)
{
    if (!HasSwitch("TalmoLimitAudit") || GState.Step == Finished) return;
    GState.TimeInStep += DeltaSeconds;
    const float T = GState.TimeInStep;
    APlayerController* PC = Cast<APlayerController>(GetController());
    const auto Press = [PC](const FKey& Key) { SimulateKey(PC, Key, true); };
    const auto Release = [PC](const FKey& Key) { SimulateKey(PC, Key, false); };
    ATalmoForklift* F = GForklift.Get();
    if (GState.Step > 0 && !F)
    {
        FailAndExit("forklift available");
        return;
    }

    switch (GState.Step)
    {
    case 0:
        if (T <= 3.f) return;
        F = FindForklift(GetWorld());
        if (!F)
        {
            FailAndExit("forklift available");
            return;
        }
        GForklift = F;
        F->SetActorLocationAndRotation(FVector(0, 0, 91), FRotator(0, 0, 0), false, nullptr, ETeleportType::TeleportPhysics);
        SetActorLocation(FVector(0, 140, 93), false, nullptr, ETeleportType::TeleportPhysics);
        F->TryEnter(this);
        F->Ignition = ETalmoIgnition::Running;
        GRecorded = F->GetActorLocation();
        Press(EKeys::W);
        break;
    case 1:
        if (T <= 2.4f) return;
        AppendLimitAuditLine(F->Speed > 199.f && F->ThrottleInput > 0.9f, "W reaches configured forward maximum");
        AppendLimitAuditLine(F->GetActorLocation().X > GRecorded.X + 200.0, "W actually advances vehicle");
        Release(EKeys::W);
        Press(EKeys::SpaceBar);
        break;
    case 2:
        if (T <= 1.f) return;
        AppendLimitAuditLine(FMath::Abs(F->Speed) < 1.f, "Space brakes from forward maximum");
        Release(EKeys::SpaceBar);
        GRecorded = F->GetActorLocation();
        Press(EKeys::S);
        break;
    case 3:
        if (T <= 1.5f) return;
        AppendLimitAuditLine(F->Speed < -99.f && F->ThrottleInput < -0.9f, "S reaches configured reverse maximum");
        AppendLimitAuditLine(F->GetActorLocation().X < GRecorded.X - 80.0, "S actually reverses vehicle");
        Release(EKeys::S);
        Press(EKeys::SpaceBar);
        break;
    case 4:
        if (T <= 0.5f) return;
        Release(EKeys::SpaceBar);
        Press(EKeys::D);
        break;
    case 5:
        if (T <= 0.6f) return;
        AppendLimitAuditLine(F->SteeringInput > 0.9f && F->SteeringAngle > 30.f, "D steers wheel right through input mapping");
        Release(EKeys::D);
        Press(EKeys::A);
        break;
    case 6:
        if (T <= 0.8f) return;
        AppendLimitAuditLine(F->SteeringInput < -0.9f && F->SteeringAngle < -30.f, "A steers wheel left through input mapping");
        Release(EKeys::A);
        break;
    case 7:
        if (T <= 0.5f) return;
        AppendLimitAuditLine(FMath::Abs(F->SteeringInput) < 0.01f && FMath::Abs(F->SteeringAngle) < 2.f,
                             "release A D returns steering toward neutral");
        Press(EKeys::T);
        break;
    case 8:
        if (T <= 6.5f) return;
        AppendLimitAuditLine(FMath::Abs(F->ForkHeight - 190.f) <= 0.1f, "T reaches upper lift stop");
        break;
    case 9:
        if (T <= 0.5f) return;
        AppendLimitAuditLine(F->ForkHeight <= 190.01f, "holding T cannot exceed lift limit");
        Release(EKeys::T);
        Press(EKeys::Y);
        break;
    case 10:
        if (T <= 1.5f) return;
        AppendLimitAuditLine(FMath::Abs(F->MastTilt - 8.f) <= 0.1f, "Y reaches positive mast tilt stop");
        Release(EKeys::Y);
        Press(EKeys::U);
        break;
    case 11:
        if (T <= 2.f) return;
        AppendLimitAuditLine(FMath::Abs(F->MastTilt + 5.f) <= 0.1f, "U reaches negative mast tilt stop");
        Release(EKeys::U);
        F->MastTilt = 0.f;
        Press(EKeys::G);
        break;
    case 12:
        if (T <= 6.5f) return;
        AppendLimitAuditLine(F->ForkHeight < 0.1f, "G reaches lower lift stop");
        break;
    case 13:
        if (T <= 0.5f) return;
        AppendLimitAuditLine(F->ForkHeight >= 0.f, "holding G cannot lower through floor");
        Release(EKeys::G);
        F->Speed = 0.f;
        F->TryExit();
        AppendLimitAuditLine(Driving == nullptr, "F exits after full mechanical cycle");
        SaveLimitAuditResults();
        SimulateKey(PC, EKeys::Escape, true);
        SimulateKey(PC, EKeys::Escape, false);
        break;
    case 14:
        if (T <= 2.f) return;
        FailAndExit("Escape closes simulator");
        return;
    default:
        return;
    }
    GState.GoTo(GState.Step + 1);
}
